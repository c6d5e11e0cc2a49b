// error: the status table and the common report.
//
// The table is data: one row per public status code, sorted by code, searched by
// bisection over its whole length.  The report builds its line in a local buffer
// and hands it to the printer with the format "%s", so placeholders in a text are
// printed as they stand.
#include "runtime/error.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/intstatus.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "runtime/sort.h"

// Turns status codes into messages and prints them. err_text finds the bare text in the table,
// format_line wraps it in the common prefix and ending, and the public functions differ in where
// the line goes: a channel, the environment's message buffer or a buffer of the caller. A report
// prefers the line already printed for a code when the bare text still holds placeholders. The
// rows have to stay in ascending order of code, because the bisection would otherwise miss some of
// them.
const ErrorEntry err_table[] = {
    {1001, "Out of memory"},
    {1002, "No environment"},
    {1003, "Bad argument to Callable Library routine."},
    {1004, "Null pointer for required data"},
    {1006, "Error during callback"},
    {1009, "No problem exists"},
    {1012, "Problem size limits too large"},
    {1013, "Bad parameter number to VIRNO parameter routine"},
    {1014, "Parameter value too small"},
    {1015, "Parameter value too big"},
    {1017, "Not available for mixed-integer problems"},
    {1018, "Not available for quadratic programs"},
    {1019, "Cannot clone a cloned environment"},
    {1020, "Thread limit exceeded"},
    {1021, "Cannot close a child environment"},
    {1022, "Unknown problem type. Problem not changed"},
    {1023, "Not a single problem"},
    {1024, "Not a MILP or fixed MILP"},
    {1026, "String parameter is too long"},
    {1027, "Decompression of unpresolved problem failed"},
    {1028, "Bad parameter name to VIRNO parameter routine"},
    {1029, "Not a MIQP or fixed MIQP"},
    {1031, "Not available for QCP"},
    {1051, "No channel pointer supplied to message routine"},
    {1052, "No file pointer found for message routine"},
    {1053, "No function pointer found for message routine"},
    {1101, "Presolve determines problem is infeasible or unbounded"},
    {1103, "No presolved problem created"},
    {1106, "Aborted during presolve"},
    {1107, "Not enough memory to build basis for original LP"},
    {1108, "Can't copy SOS info from original MIP"},
    {1109, "Can't copy priority order info from original MIP"},
    {1110, "Not enough memory to recover solution for original MIP"},
    {1111, "Not enough memory to compute solution to original QP"},
    {1112, "Not enough memory to build start for original LP"},
    {1114, "Could not load unpresolved basis for original LP"},
    {1115, "Failed to find basis in presolved LP"},
    {1117, "Presolve determines problem is infeasible"},
    {1118, "Presolve determines problem is unbounded"},
    {1119, "The feature is not available for solving dual formulation"},
    {1120, "Can't uncrush solution form"},
    {1121, "Can't crush solution form"},
    {1122, "Bad presolve parameter setting"},
    {1123, "Time limit exceeded during presolve"},
    {1124, "Deterministic time limit exceeded during presolve"},
    {1200, "Index is outside range of valid values"},
    {1201, "Column index %lld out of range"},
    {1203, "Row index %lld out of range"},
    {1205, "%s: 'begin' value %lld is less than %lld"},
    {1206, "%s: 'end' value %lld is greater than %lld"},
    {1207, "Insufficient array length"},
    {1208, "Array length too long"},
    {1209, "Unable to create default names"},
    {1210, "Name not found"},
    {1211, "rhs has no coefficient in obj"},
    {1212, "Unsupported constraint type was used."},
    {1213, "ill defined piecewise linear function"},
    {1215, "Illegal sense entry %lld"},
    {1217, "No solution exists"},
    {1219, "No names exist"},
    {1221, "Only fixed variables are pivoted out"},
    {1222, "Duplicate entry or entries"},
    {1223, "No barrier solution exists"},
    {1224, "Null pointer %lld in name array"},
    {1225, "Numeric entry is not a double precision number (NaN)"},
    {1226, "Array entry %lld not ascending"},
    {1227, "Count entry %lld negative or larger than allowed"},
    {1228, "Count entry %lld specifies overlapping entries"},
    {1229, "Illegal bound change specified by entry %lld"},
    {1230, "Node index %d out of range"},
    {1231, "Arc index %lld out of range"},
    {1232, "No dual solution exists"},
    {1233, "Numeric entry is %s"},
    {1234, "Creation of parallel thread failed."},
    {1235, "Failed to convert string encoding"},
    {1236, "Control character in string"},
    {1251, "Index must correspond to a basic variable"},
    {1252, "Optimal solution required"},
    {1253, "Invalid status entry %lld for basis specification"},
    {1254, "Unbounded solution required"},
    {1255, "Incompatible with superbasis"},
    {1256, "Basis singular"},
    {1257, "Incorrect usage of pricing indicator"},
    {1258, "No LU factorization exists"},
    {1260, "Sensitivity analysis not available for current status"},
    {1261, "No basic solution exists"},
    {1262, "No basis exists"},
    {1263, "Strong branching aborted"},
    {1264, "No norms available"},
    {1265, "Dual unbounded solution required"},
    {1266, "Time limit reached in strong branching"},
    {1267, "Illegal pivot"},
    {1268, "Time limit reached in computing condition number"},
    {1269, "No kappa statistics are available"},
    {1270, "Deterministic time limit reached in strong branching"},
    {1292, "Invalid choice of optimization method"},
    {1421, "File name not specified"},
    {1422, "Could not open file '%s' for writing"},
    {1423, "Could not open file '%s' for reading"},
    {1424, "Invalid filetype"},
    {1425, "XML parsing error at line %lld: %s"},
    {1426, "Low-level file I/O error"},
    {1427, "LP syntax error on line %d near '%s'"},
    {1431, "Too many rows"},
    {1432, "Too many columns"},
    {1433, "Too many coefficients"},
    {1434, "Line %lld: Couldn't convert '%s' to a number"},
    {1435, "Line %lld: Exponent '%s' out of range"},
    {1436, "Max or Min missing"},
    {1437, "Line %lld: Illegal quadratic constraint sense"},
    {1438, "Line %lld: Illegal lazy constraint or user cut"},
    {1439, "Line %lld: Illegal indicator constraint"},
    {1441, "Line %lld: No NAME section"},
    {1442, "Line %lld: Unrecognized SOS type: %c%c"},
    {1443, "Column '%s' has repeated row '%s'"},
    {1444, "%s '%s' has repeated row '%s'"},
    {1445, "Row '%s' repeats"},
    {1446, "Column '%s' repeats"},
    {1447, "Line %lld: %s '%s' repeats"},
    {1448, "Line %lld: '%s' is not a row name"},
    {1449, "Line %lld: '%s' is not a column name"},
    {1453, "Line %lld: No row sense"},
    {1454, "Line %lld: 'FX' bound type illegal when prior bound given"},
    {1455, "Line %lld: 'FR' bound type illegal when prior bound given"},
    {1456, "Line %lld: 'BV' bound type illegal when prior bound given"},
    {1457, "Line %lld: Unrecognized bound type '%s'"},
    {1458, "Line %lld: Repeated upper bound"},
    {1459, "Line %lld: Repeated lower bound"},
    {1460, "Line %lld: Bound type missing"},
    {1462, "Line %lld: Unrecognized section marker. Expecting ENDATA"},
    {1463, "Line %lld: Magnitude exceeds integer limit %d"},
    {1464, "Line %lld: Identifier/name too long to process"},
    {1465, "Line %lld: Line longer than limit of %d bytes"},
    {1471, "Line %lld: No ROWS section"},
    {1472, "Line %lld: No COLUMNS section"},
    {1473, "Line %lld: Unrecognized section marker. Expecting RANGES, BOUNDS, QMATRIX, or ENDATA"},
    {1474, "Line %lld: 'RANGES' section out of order"},
    {1475, "Line %lld: Unrecognized section marker. Expecting QMATRIX or ENDATA"},
    {1476, "Line %lld: No objective row found"},
    {1477, "%lld Row repeats messages not printed"},
    {1478, "%lld Column repeats messages not printed"},
    {1479, "Line %lld: %s %s repeats"},
    {1480, "Line %lld: 'INTORG' found while reading integers"},
    {1481, "Line %lld: 'INTEND' found while not reading integers"},
    {1482, "Line %lld: 'SOSORG' found while reading a SOS"},
    {1483, "Line %lld: 'SOSEND' found while not reading a SOS"},
    {1484, "Too many rim vectors"},
    {1485, "Too many rim nonzeros"},
    {1486, "Line %lld: No row name"},
    {1487, "Line %lld: Unrecognized objective sense '%s'"},
    {1530, "Inconsistent network file"},
    {1531, "Not a min-cost flow problem"},
    {1532, "Incorrect row identifier"},
    {1537, "Illegal character"},
    {1538, "Unexpected end of network file"},
    {1550, "Basis missing some basic variables"},
    {1551, "Line %lld: Unrecognized basis marker '%s'"},
    {1552, "ENDATA missing"},
    {1553, "Line %lld: Wrong number of entries"},
    {1554, "Superbases are not allowed"},
    {1555, "%lld %s basic variable(s)"},
    {1556, "Vector solution does not exist"},
    {1560, "File '%s' is not a SAV file"},
    {1561, "Not enough data in SAV file"},
    {1562, "Unable to write SAV file to disk"},
    {1563, "File '%s' has an incompatible format. Try setting reverse flag"},
    {1564, "SAV file data could not be interpreted"},
    {1602, "Lines %lld,%lld: Adjacent signs"},
    {1603, "Line %lld: RHS sense in objective"},
    {1604, "Lines %lld,%lld: Adjacent sign and sense"},
    {1605, "Line %lld: Illegal quadratic term in a constraint"},
    {1606, "Lines %lld,%lld: Adjacent sign and quadratic character"},
    {1607, "Line %lld: Expected '+' or '-', found '%c'"},
    {1608, "Line %lld: Expected '+','-' or sense, found '%c'"},
    {1609, "Line %lld: Expected identifier first"},
    {1610, "Line %lld: Expected RHS coefficient"},
    {1611, "Line %lld: Expected number first"},
    {1612, "Line %lld: Expected quadratic exponent"},
    {1613, "Line %lld: Quadratic exponent must be 2"},
    {1614, "Line %lld: Expected ^ or *"},
    {1615, "Line %lld: Expected number, found '%c'"},
    {1616, "Line %lld: Expected identifier, found '%c'"},
    {1617, "Line %lld: '%s' not valid identifier"},
    {1618, "Line %lld: Exponent '%s' not %s with number"},
    {1619, "Line %lld: Missing or incorrect divisor for Q terms"},
    {1621, "Line %lld: No bound sense"},
    {1622, "Line %lld: Invalid bound sense"},
    {1623, "Line %lld: Missing bound number"},
    {1650, "Number not representable in exponential notation"},
    {1660, "Line %lld:  Not enough entries"},
    {1661, "Line %lld:  Missing or invalid header"},
    {1719, "No conflict is available."},
    {1720, "Infeasibility not reproduced."},
    {1730, "Mixed problem sets cannot be tuned."},
    {1801, "Could not open temporary file"},
    {1802, "Failure on temporary file read"},
    {1803, "Failure on temporary file write"},
    {1804, "Calling routines not allowed in informational callback"},
    {1805, "MIP dynamic search incompatible with control callbacks"},
    {1806, "Problem is not member of this environment"},
    {1807, "Incompatible parameters"},
    {1808, "Creation of lock failed"},
    {1809, "Creation of synchronization primitive failed"},
    {1810, "32-bit overflow"},
    {1811, "Attempt to invoke unsupported operation."},
    {1812, "Protocol error."},
    {1813, "Unspecified operating system error."},
    {1814, "Failed to load dynamic library."},
    {1815, "Could not find function in dynamically loadable library."},
    {1816, "Attempt to create multiple problems in a remote environment."},
    {2000, "No Benders decomposition available"},
    {2001, "(Benders not converging)"},
    {2002, "Invalid Benders decomposition"},
    {2004, "problem not compatible with Benders"},
    {2005, "Failure to solve MIP subproblem"},
    {3003, "Not a mixed-integer problem"},
    {3006, "Negative priority entry %lld"},
    {3007, "Illegal direction entry %lld"},
    {3009, "Illegal sostype entry %lld"},
    {3010, "Set does not have unique weights"},
    {3012, "Line %lld: Unrecognized direction '%c%c'"},
    {3015, "No user-defined SOSs exist"},
    {3016, "No priority order exists"},
    {3018, "Magnitude of variable %s: %g exceeds integer limit %d"},
    {3019, "Failure to solve MIP subproblem"},
    {3020, "No MIP start exists"},
    {3021, "Illegal ctype entry %lld"},
    {3023, "Integer feasible solution values are unavailable"},
    {3024, "No solution pool exists"},
    {3301, "Line %lld: Missing SOS type"},
    {3412, "Current problem has no tree"},
    {3413, "Tree memory limit exceeded"},
    {3414, "Diversity filter has non-binary variable(s)"},
    {3504, "No callback info on disk/compressed nodes"},
    {3700, "Failed to bind threads to the specified cores."},
    {4005, "Bad permutation vector from external ordering algorithm"},
    {5002, "Q in '%s' is not positive semi-definite"},
    {5004, "Not a quadratic program"},
    {5011, "Duplicate entry for pair '%s' and '%s'"},
    {5012, "Q is not symmetric"},
    {5014, "Q is not indefinite"},
    {6002, "Illegal quadratic constraint sense"},
};

// Derived from the array, so a new row needs no second edit; it only has to go in at its place in
// the order.
const size_t err_table_count = sizeof(err_table) / sizeof(err_table[0]);

namespace {

// Size of the local line buffers, and also the size that err_get_error_string assumes for the
// caller's buffer.
constexpr size_t kLineBytes = 1024;

// Presolve outcomes that the common report keeps silent.
bool is_silent_presolve_outcome(int s) {
  // Infeasible, unbounded, aborted and out-of-time presolve results are outcomes of a run;
  // err_report_to_channel prints them only when a parameter asks for it.
  return s == 1101 || s == 1106 || s == 1117 || s == 1118 || s == 1123 || s == 1124;
}

// Writes "VIRNO Error %5d: " + text + ".\n" into buf; false (prefix only) without text.
// A text that already ends in a period gets no second one.
bool format_line(int code, char *buf, size_t size) {
  // The code is padded to five places, so 1001 gives "VIRNO Error  1001: Out of memory." with two
  // spaces before the number. The prefix takes at most 25 characters, and size must be larger than
  // that, since the space left is computed below by an unsigned subtraction.
  int n = std::snprintf(buf, size, "VIRNO Error %5d: ", code);
  const char *text = err_text(code);
  // The prefix stays in buf on this path, so a caller that gets false has to overwrite the buffer
  // or ignore it.
  if (!text) return false;
  if (n < 0) n = 0;
  size_t len = std::strlen(text);
  // Code 1003 has a text that ends in a period and keeps just that one, while 1001 has none and
  // gets one added.
  const char *stop = (len > 0 && text[len - 1] == '.') ? "" : ".";
  // The text goes in as an argument, not as the format, so a placeholder such as %lld in it is
  // copied and never looks for a value.
  std::snprintf(buf + n, size - static_cast<size_t>(n), "%s%s\n", text, stop);
  return true;
}

}  // namespace

// Gives the negative, zero or positive answer that bisection needs. Only the codes are compared,
// which is why the search key can carry a null text.
int err_compare_codes(const void *a, const void *b) {
  return static_cast<const ErrorEntry *>(a)->code - static_cast<const ErrorEntry *>(b)->code;
}

// Null for a code that has no row, for example 1005. A text that is found belongs to the static
// table, so it stays valid for the whole run and must not be freed.
const char *err_text(int status) {
  ErrorEntry key = {status, nullptr};
  // The bounds are the first and the last row, both inclusive, hence the count less one.
  const void *hit = util_bsearch(&key, err_table, 0, err_table_count - 1, sizeof(ErrorEntry), err_compare_codes);
  return hit ? static_cast<const ErrorEntry *>(hit)->text : nullptr;
}

void err_report_to_channel(Environment *env, vrnchannel *channel, int *status) {
  int s = *status;
  // A status of zero or below prints nothing and only has its sign turned: -1001 becomes 1001 and
  // 0 stays 0. A caller can thus pass on a negated code to keep it silent and still get the
  // positive code back. Positive codes are left as they are, whether a line is printed or not.
  if (s <= 0) {
    *status = -s;
    return;
  }
  // Has to come before the parameter, the counters and the printed line are read from env.
  if (!lp_env_is_valid(env)) return;
  if (is_silent_presolve_outcome(s)) {
    int32_t print = 0;
    // A parameter that cannot be read counts as switched off, so these outcomes stay silent in
    // that case too.
    if (prm_get_int(env, PRM_PRESOLVE_OUTCOME_MESSAGES, &print) != 0 || print == 0) return;
  }
  // This status only tells that the thread team was cancelled, so it is passed on without a line.
  if (s == ISTAT_THREAD_ABORT) return;
  // Printing is not deterministic work: charge it to the thread's discard counter.
  clk_push_counter(env->counters, clk_get_discard_counter());
  char line[kLineBytes];
  // A text with placeholders is filled by the routine that met the error,
  // which prints its line and passes the status on; when that status comes
  // back to be reported, the line as printed (column, value, limit filled
  // in) stands for the bare text.
  const char *text = err_text(s);
  // Code 1201, "Column index %lld out of range", is looked up among the printed lines, while 1001
  // has no placeholder and goes straight to format_line. When no line was recorded for the code,
  // the bare text is printed with its placeholder visible.
  const char *printed = text && std::strchr(text, '%') ? err_printed_line(env, s) : nullptr;
  if (printed)
    msg_printf(env, channel, "%s", printed);
  else if (format_line(s, line, sizeof line))
    msg_printf(env, channel, "%s", line);
  else
    msg_printf(env, channel, "VIRNO Error %5d:  Unknown error code.\n", s);
  // Each path since the push arrives here. A return added in between would leave the discard
  // counter installed, and later work of the run would no longer be counted.
  clk_pop_counter(env->counters);
}

// The environment is checked before its channel is read. The null channel in the other case is
// never printed to, because the callee returns early for a status of zero or below and for an
// invalid environment.
void err_report(Environment *env, int *status) {
  if (*status > 0 && lp_env_is_valid(env)) {
    err_report_to_channel(env, env->channel_ptr[0], status);
    return;
  }
  err_report_to_channel(env, nullptr, status);
}

// The line is built in the environment's own buffer, so it lasts only until the next message is
// formatted there, and a caller that needs it longer has to copy it. env is dereferenced without a
// test and must not be null. For an unknown code the second print starts at the beginning of the
// buffer and replaces the prefix that format_line left.
const char *err_format_message(Environment *env, int code) {
  char *buf = env->message_buffer;
  if (!format_line(code, buf, sizeof env->message_buffer))
    std::snprintf(buf, sizeof env->message_buffer, "Unknown error code %d.\n", code);
  return buf;
}

// Joins detail directly to the text, so any space or punctuation between them has to be part of
// detail. Example: code 1814 with the detail " (x)" gives "Failed to load dynamic library (x)."
// after the prefix. It shares the message buffer with err_format_message, so each call overwrites
// the result of the other.
const char *err_format_message_detail(Environment *env, int code, const char *detail) {
  char *buf = env->message_buffer;
  const size_t size = sizeof env->message_buffer;
  const char *text = err_text(code);
  int n = text ? std::snprintf(buf, size, "VIRNO Error %5d: ", code)
               : std::snprintf(buf, size, "Unknown error code %d", code);
  // A failed or cut-off prefix is dropped and writing starts at the beginning, which keeps used
  // below size for the subtractions that follow.
  if (n < 0 || static_cast<size_t>(n) >= size) n = 0;
  size_t used = static_cast<size_t>(n);
  if (text) {
    size_t len = std::strlen(text);
    // The text's own period is taken off so that it does not land in front of the detail; the
    // closing print adds one at the very end.
    if (len > 0 && text[len - 1] == '.') --len;
    // Leaves at least one byte for the terminator. The copy below writes none itself, so the last
    // print has to run even without a detail.
    if (len > size - used - 1) len = size - used - 1;
    std::memcpy(buf + used, text, len);
    used += len;
  }
  // With a null detail just the period and the newline are added; an unknown code 7 then reads
  // "Unknown error code 7." and a newline.
  std::snprintf(buf + used, size - used, "%s.\n", detail ? detail : "");
  return buf;
}

// The caller's buffer must hold at least 1024 bytes. A null answer means that the code has no
// text; the buffer has been written to even then and holds the bare prefix.
char *err_get_error_string(int code, char *buffer) {
  return format_line(code, buffer, kLineBytes) ? buffer : nullptr;
}

// A recorded line counts only for the code it was printed with: one recorded for 1201 is not
// returned for 1203. The test for a positive code keeps a recorded code of zero from matching.
const char *err_printed_line(const Environment *env, int code) {
  return env && code > 0 && env->printed_error_code == code ? env->printed_error_line : nullptr;
}

// Example: a count of 3000000000 prints the line of code 1810 and returns 2147483647. The caller
// gets no status, only the limit value, so it cannot tell a clamped count from one that is exactly
// at the limit. With an invalid environment the count is clamped without a message.
int err_clamp_count_to_int(Environment *env, int64_t count) {
  if (count >= INT_MIN && count <= INT_MAX) return static_cast<int>(count);
  if (lp_env_is_valid(env)) {
    // As in the common report, the work of printing goes to the discard counter so that it does
    // not change the run's deterministic time; the pop below has to match this push.
    clk_push_counter(env->counters, clk_get_discard_counter());
    char line[kLineBytes];
    // The result needs no test because 1810 has a row in the table.
    format_line(1810, line, sizeof line);
    msg_printf(env, env->channel_ptr[0], "%s", line);
    clk_pop_counter(env->counters);
  }
  // Only counts outside the int range arrive here, so the sign alone decides which limit applies.
  return count > 0 ? INT_MAX : INT_MIN;
}
