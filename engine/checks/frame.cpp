// frame: the frame of modeling assistance (see checks.h): the warning state
// of a root environment, the hooks run around every optimizer-like call, the
// warning printer with its message table and per-code limit, the rendering of
// names in warnings and the unscaled view of the model the checks read.  The
// model checks have a unit each; the two solution checks run after the
// optimizer (condition numbers of bases, MIP gap tolerances) are in
// solution_checks.cpp.
//
// None of this is charged to the environment's deterministic clock: both hooks
// run their whole work on an uncounted counter.
#include "checks/checks.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "checks/checks_int.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// The warning state of a root environment: the warnings of each code printed
// since the last before-hook, and the problem whose names the printer uses.
struct ModelingWarningState {
  // Allocated separately by chk_create_state and owned by this state, so it must be freed before
  // the state itself.
  int64_t *counters;   // [46] one per message-table row, in table order
  // Null until the first before-hook runs. It is borrowed, not owned: chk_free_state leaves the
  // problem alone, and stored_name tests it with lp_is_valid before reading a name from it.
  vrnlp *problem;      // problem examined by the last before-hook, or null
};

// The empty initializer is a constant one, so every entry is already null before any start-up code
// of another unit runs, and an entry filled while the library loads is not overwritten here.
MipAnalysisServices mip_analysis_services{};

namespace {

// Sizes the message table, the counter array and the reset in the before-hook, so it must equal
// the number of table rows. Codes 1001 to 1030 give 30 rows and 1033 to 1048 give 16, together 46.
// If it were larger than the table, the tail would hold zero codes and break the sort order that
// issue_row relies on.
constexpr int kIssueCount = 46;

// A format carries neither the final period nor the newline, because print_issue adds both. The
// conversions must agree in number, type and order with the arguments print_issue passes for that
// code; the compiler can't check this, since the format is assembled at run time.
struct ModelingIssue {
  int32_t code;
  const char *format;
};

// The message table, sorted by code (a row's position is its counter).
constexpr ModelingIssue kIssues[kIssueCount] = {
    {1001, "Detected objective coefficient >= VRN_INFBOUND at %s"},
    {1002, "Detected objective coefficient <= VRN_MINBOUND at %s"},
    {1003, "Detected lower bound > VRN_INFBOUND at %s"},
    {1004, "Detected lower bound <= VRN_MINBOUND at %s"},
    {1005, "Detected upper bound > VRN_INFBOUND at %s"},
    {1006, "Detected upper bound <= VRN_MINBOUND at %s"},
    {1007, "Detected righthand side >= VRN_INFBOUND at %s"},
    {1008, "Detected righthand side <= VRN_MINBOUND at %s"},
    {1009, "Detected nonzero >= VRN_INFBOUND at %s, %s"},
    {1010, "Detected nonzero <= VRN_MINBOUND at %s, %s"},
    {1011, "Detected quadratic objective coefficient >= VRN_INFBOUND at %s, %s"},
    {1012, "Detected quadratic objective coefficient <= VRN_MINBOUND at %s, %s"},
    {1013, "Detected righthand side >= VRN_INFBOUND at quadratic %s"},
    {1014, "Detected righthand side <= VRN_MINBOUND at quadratic %s"},
    {1015, "Detected linear nonzero >= VRN_INFBOUND at quadratic %s, %s"},
    {1016, "Detected linear nonzero <= VRN_MINBOUND at quadratic %s, %s"},
    {1017, "Detected quadratic nonzero >= VRN_INFBOUND at quadratic %s, %s, %s"},
    {1018, "Detected quadratic nonzero <= VRN_MINBOUND at quadratic %s, %s, %s"},
    {1019, "Detected nonzero >= VRN_INFBOUND at indicator %s, %s"},
    {1020, "Detected nonzero <= VRN_MINBOUND at indicator %s, %s"},
    {1021, "Detected righthand side >= VRN_INFBOUND at indicator %s"},
    {1022, "Detected righthand side <= VRN_MINBOUND at indicator %s"},
    {1023, "Detected nonzero >= VRN_INFBOUND at lazy %s, %s"},
    {1024, "Detected nonzero <= VRN_MINBOUND at lazy %s, %s"},
    {1025, "Detected righthand side >= VRN_INFBOUND at lazy %s"},
    {1026, "Detected righthand side <= VRN_MINBOUND at lazy %s"},
    {1027, "Detected nonzero >= VRN_INFBOUND at user cut %s, %s"},
    {1028, "Detected nonzero <= VRN_MINBOUND at user cut %s, %s"},
    {1029, "Detected righthand side >= VRN_INFBOUND at user cut %s"},
    {1030, "Detected righthand side <= VRN_MINBOUND at user cut %s"},
    {1033, "Detected %6.2f%% (%lld) suspicious condition number(s) >= %g"},
    {1034, "Detected %6.2f%% (%lld) unstable condition number(s) >= %g"},
    {1035, "Detected %6.2f%% (%lld) ill-posed condition number(s) >= %g"},
    {1036, "Decimal part of coefficient for %s in %s looks like %d/%d in single precision"},
    {1037, "Solution optimal within relative optimality tolerance of %g, but non optimal if objective offset of value "
           "%g is removed"},
    {1038, "Solution optimal within relative optimality tolerance of %g, but non optimal within absolute optimality "
           "tolerance of value %g"},
    {1039, "Chain of symmetry breaking inequalities of length %lld: (%s, %s, ..., %s)"},
    {1040, "In %s, %s has a coefficient %g times larger than second largest"},
    {1041, "In %s, where %s has a coefficient of %g, consider using an indicator"},
    {1042, "In %s, binary %s is linked with %s having ratio %g"},
    {1043, "Detected righthand side <= VRN_FEAS_TOL at %s"},
    {1044, "Detected objective coefficient <= VRN_OPT_TOL at %s"},
    {1045, "Detected nonzero <= VRN_CANCEL_TOL at %s, %s"},
    {1046, "Detected quadratic objective coefficient <= VRN_OPT_TOL at %s, %s"},
    {1047, "Decimal part of coefficients in %s are fractions and can be scaled with %d/%d"},
    {1048, "Detected constraint with wide range of coefficients. In %s the ratio of largest and smallest (in absolute "
           "value) coefficients is %g"},
};

// Names reach at most 272 bytes, so a rendered argument built from two of them, as in "variable
// 'x' and variable 'y'", still fits.
constexpr size_t kLine = 1024;   // bytes of the line format and of each rendered argument
constexpr size_t kName = 400;    // bytes of one rendered name (chk_format_name writes at most 272)

// The row of a code by binary search, -1 when it is not in the table.
int issue_row(int32_t code) {
  // A search is needed because the codes have a gap: 1031 and 1032 are not in the table, so code -
  // 1001 is not the row. Code 1030 sits in row 29 and code 1033 in row 30, while a lookup of 1031
  // ends with lo above hi and gives -1.
  int lo = 0, hi = kIssueCount - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (kIssues[mid].code == code) return mid;
    if (kIssues[mid].code < code) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

// The stored name of item index of a kind, or null without one.
const char *stored_name(vrnlp *lp, int kind, int64_t index) {
  // The range test comes before the narrowing to int below. An unused index of -1 also ends here,
  // and the caller then prints the bare number instead of a name.
  if (!lp || !lp_is_valid(lp) || index < 0 || index > INT32_MAX) return nullptr;
  const ProblemData *d = lp->data;
  const int i = static_cast<int>(index);
  switch (kind) {
    case 1:
      return lp_has_col_names(lp) && i < d->ncols ? d->colname[i] : nullptr;
    case 2:
      return lp_has_row_names(lp) && i < d->nrows ? d->rowname[i] : nullptr;
    case 3:
      return lp->qconstrs && lp->qconstrs->names ? util_get_name(lp->qconstrs->names, i) : nullptr;
    case 4: {
      if (!mip_has_indicator_names(lp) || i >= mip_num_indicators(nullptr, lp)) return nullptr;
      char spare[24];
      // The result may point into the local buffer spare, which dies on return. That case is
      // reported as no name, and the caller writes its own text with the index.
      const char *s = mip_indicator_name(lp, i, spare);
      return s == spare ? nullptr : s;
    }
    case 5:
    case 6: {
      const auto *set = static_cast<const UserRowSet *>(kind == 5 ? d->lazycons : d->usercuts);
      return set && set->names ? util_get_name(set->names, i) : nullptr;
    }
    default:
      return nullptr;
  }
}

// Appends the bytes of name to text (length *len) while the text is shorter
// than 252 bytes, then replaces the last character begun (UTF-8: the last byte
// whose two top bits are not 10) by "...".
void append_cut_name(char *text, size_t *len, const char *name) {
  // Copying starts at *len, so a prefix already in text counts towards the 252 bytes. With the
  // prefix "variable 12 " (12 bytes), 240 bytes of the name are copied.
  size_t n = *len;
  for (const char *p = name; *p && n < 252; ++p) text[n++] = *p;
  // Stepping back over continuation bytes and then over the lead byte removes one whole character,
  // so the cut never leaves half a UTF-8 sequence. If a two-byte character fills bytes 250 and
  // 251, last goes from 252 to 250 and the dots start there. The bound *len keeps the prefix
  // intact.
  size_t last = n;
  while (last > *len && (static_cast<unsigned char>(text[last - 1]) & 0xC0) == 0x80) --last;
  if (last > *len) --last;
  // The four bytes include the terminating zero. As last is at most 252, the text ends within 256
  // bytes.
  std::memcpy(text + last, "...", 4);
  *len = last + 3;
}

// A column of a chain warning: 'name', or "variable j" without a name.
void format_chain_column(vrnlp *lp, int64_t j, char *buffer) {
  const char *name = stored_name(lp, 1, j);
  // Unlike chk_format_name, a named column gets no leading word, since the chain message lists
  // bare names. A name of 256 bytes or more is cut and printed without quotes.
  if (!name) {
    std::snprintf(buffer, kLine, "%s %lld", "variable", static_cast<long long>(j));
  } else if (std::strlen(name) < 256) {
    std::snprintf(buffer, kLine, "'%s'", name);
  } else {
    size_t len = 0;
    append_cut_name(buffer, &len, name);
  }
}

// The two texts of message 1036 for its kind.
void single_precision_texts(vrnlp *lp, const SinglePrecisionIssueData *r, char *first, char *second) {
  char a[kName], b[kName];
  // The first text says which number is meant: a pair of columns for the quadratic kinds 8 and 11,
  // the right-hand side for 5, 6 and 9, and a single column for the rest.
  switch (r->kind) {
    case 8:
    case 11:
      chk_format_name(lp, 1, r->column, a);
      chk_format_name(lp, 1, r->column2, b);
      std::snprintf(first, kLine, "%s and %s", a, b);
      break;
    case 5:
    case 6:
    case 9:
      std::snprintf(first, kLine, "%s", "right-hand side");
      break;
    default:
      chk_format_name(lp, 1, r->column, first);
      break;
  }
  // The second text says where the number sits. Kinds 6 to 8 share the quadratic constraint and 9
  // and 10 the indicator, both looked up through r->row; kind 11 falls to the default, the
  // quadratic objective.
  switch (r->kind) {
    case 1: {
      const char *objname = lp && lp_is_valid(lp) ? lp->data->objname : nullptr;
      std::snprintf(second, kLine, "%s", objname && *objname ? objname : "objective");
      break;
    }
    case 2:
      std::snprintf(second, kLine, "%s", "lower bound");
      break;
    case 3:
      std::snprintf(second, kLine, "%s", "upper bound");
      break;
    case 4:
    case 5:
      chk_format_name(lp, 2, r->row, second);
      break;
    case 6:
    case 7:
    case 8:
      chk_format_name(lp, 3, r->row, a);
      std::snprintf(second, kLine, "%s %s", "quadratic", a);
      break;
    case 9:
    case 10:
      chk_format_name(lp, 4, r->row, a);
      std::snprintf(second, kLine, "%s %s", "indicator", a);
      break;
    default:
      std::snprintf(second, kLine, "%s", "quadratic objective");
      break;
  }
}

// The names a number code prints, in message order: (kind, index) pairs.
int number_names(int32_t code, const NumberIssueData *r, int kinds[3], int64_t idx[3]) {
  auto set = [&](int k, int kind, int64_t i) {
    kinds[k] = kind;
    idx[k] = i;
  };
  // The number of pairs returned must equal the number of %s in the message of the code, because
  // print_issue chooses its argument count from it.
  if ((code >= 1001 && code <= 1006) || code == 1044) {
    set(0, 1, r->third);
    return 1;
  }
  if (code == 1007 || code == 1008 || code == 1043) {
    set(0, 2, r->second);
    return 1;
  }
  if (code == 1009 || code == 1010 || code == 1045) {
    set(0, 2, r->second);
    set(1, 1, r->third);
    return 2;
  }
  if (code == 1011 || code == 1012 || code == 1046) {
    set(0, 1, r->second);
    set(1, 1, r->third);
    return 2;
  }
  if (code == 1013 || code == 1014) {
    set(0, 3, r->second);
    return 1;
  }
  if (code == 1015 || code == 1016) {
    set(0, 3, r->second);
    set(1, 1, r->third);
    return 2;
  }
  if (code == 1017 || code == 1018) {
    set(0, 3, r->first);
    set(1, 1, r->second);
    set(2, 1, r->third);
    return 3;
  }
  // Indicator, lazy-constraint and user-cut codes: pairs (coefficient, rhs).
  const int kind = code <= 1022 ? 4 : code <= 1026 ? 5 : 6;
  // The twelve codes 1019 to 1030 form three groups of four in the same order. Code 1024 gives 5 %
  // 4 = 1, a coefficient with a column to name; code 1029 gives 10 % 4 = 2, a right-hand side that
  // names the constraint only.
  const int offset = (code - 1019) % 4;   // 0, 1 coefficient; 2, 3 right-hand side
  set(0, kind, r->second);
  if (offset >= 2) return 1;
  set(1, 1, r->third);
  return 2;
}

// Prints the warning of a report whose code sits in row `row` of the table.
void print_issue(Environment *env, vrnlp *lp, int row, const IssueReport *report) {
  vrnchannel *out = env->channel_ptr[1];
  const int32_t code = kIssues[row].code;
  char line[kLine];
  // The message is formatted in two passes. This one fills in the code and copies the table format
  // as plain text through %s, so its own conversions, including the %% of codes 1033 to 1035, stay
  // untouched until msg_printf interprets the line with the real arguments.
  int n = std::snprintf(line, kLine, "VIRNO Warning %5d: ", static_cast<int>(code));
  std::snprintf(line + n, kLine - static_cast<size_t>(n), "%s.\n", kIssues[row].format);
  char s[3][kLine];
  if (code <= 1030 || (code >= 1043 && code <= 1046)) {
    const auto *r = static_cast<const NumberIssueData *>(report->data);
    int kinds[3];
    int64_t idx[3];
    const int names = number_names(code, r, kinds, idx);
    for (int k = 0; k < names; ++k) chk_format_name(lp, kinds[k], idx[k], s[k]);
    if (names == 1) msg_printf(env, out, line, s[0]);
    else if (names == 2) msg_printf(env, out, line, s[0], s[1]);
    else msg_printf(env, out, line, s[0], s[1], s[2]);
    return;
  }
  switch (code) {
    case 1033:
    case 1034:
    case 1035: {
      const auto *r = static_cast<const KappaIssueData *>(report->data);
      // Three bases out of 40 give 7.5, printed as "  7.50%" with the count 3 in parentheses.
      const double percent = 100.0 * static_cast<double>(r->count) / static_cast<double>(r->total);
      msg_printf(env, out, line, percent, static_cast<long long>(r->count), r->threshold);
      return;
    }
    case 1036: {
      const auto *r = static_cast<const SinglePrecisionIssueData *>(report->data);
      single_precision_texts(lp, r, s[0], s[1]);
      msg_printf(env, out, line, s[0], s[1], static_cast<int>(r->numerator), static_cast<int>(r->denominator));
      return;
    }
    case 1037:
    case 1038: {
      const auto *r = static_cast<const GapIssueData *>(report->data);
      // Both messages start with the relative tolerance and differ in the second value: the
      // objective offset for 1037, the absolute tolerance for 1038.
      msg_printf(env, out, line, r->relative, code == 1037 ? r->offset : r->absolute);
      return;
    }
    case 1039: {
      const auto *r = static_cast<const ChainIssueData *>(report->data);
      format_chain_column(lp, r->first, s[0]);
      format_chain_column(lp, r->second, s[1]);
      format_chain_column(lp, r->last, s[2]);
      msg_printf(env, out, line, static_cast<long long>(r->length), s[0], s[1], s[2]);
      return;
    }
    case 1040:
    case 1041: {
      const auto *r = static_cast<const BigMIssueData *>(report->data);
      chk_format_name(lp, 2, r->row, s[0]);
      chk_format_name(lp, 1, r->column, s[1]);
      msg_printf(env, out, line, s[0], s[1], r->value);
      return;
    }
    case 1042: {
      const auto *r = static_cast<const LinkIssueData *>(report->data);
      chk_format_name(lp, 2, r->row, s[0]);
      chk_format_name(lp, 1, r->binary, s[1]);
      chk_format_name(lp, 1, r->other, s[2]);
      msg_printf(env, out, line, s[0], s[1], s[2], r->ratio);
      return;
    }
    case 1047: {
      const auto *r = static_cast<const FractionIssueData *>(report->data);
      // A denominator of 0 or 1 means a whole factor and prints as 1. With whole 2, numerator 1
      // and denominator 3 the message shows 7/3; with whole 5, numerator 0 and denominator 0 it
      // shows 5/1.
      const int d = r->denominator > 1 ? r->denominator : 1;
      chk_format_name(lp, 2, r->row, s[0]);
      msg_printf(env, out, line, s[0], d * r->whole + r->numerator, d);
      return;
    }
    // A new table row outside the number codes needs a case of its own above; otherwise its data
    // would be read here as a RangeIssueData.
    default: {   // 1048
      const auto *r = static_cast<const RangeIssueData *>(report->data);
      chk_format_name(lp, 2, r->row, s[0]);
      msg_printf(env, out, line, s[0], r->largest / r->smallest);
      return;
    }
  }
}

// The hook and handle of env's modeling-assistance slot.
void slot_of(Environment *env, CallbackFn *hook, void **handle) {
  *hook = nullptr;
  *handle = nullptr;
  // Without an environment or its parameters the hook stays null, which callers take as "not
  // installed". This is why chk_is_enabled may read env->lp_params once it has seen a hook.
  if (env && env->lp_params) env_get_aux_lp_callback(env, hook, handle);
}

// Steps 2 to 4 of both hooks: whether the checks run, and on which problem.
// Returns the status, *run false when modeling assistance is off.
int effective_problem(Environment *env, vrnlp *lp, vrnlp **out, bool *run) {
  *run = false;
  // This test comes first, so a call without a problem is no error while modeling assistance is
  // off.
  if (!chk_is_enabled(env)) return 0;
  vrnlp *r = lp;
  // The checks run on the problem that lp_resolve_fixed puts in r, which can differ from the one
  // passed in. It is then prepared for queries, and a failure there is returned with *run still
  // false.
  if (!lp || !lp_resolve_fixed(lp, &r) || !r) return VRNERR_NO_PROBLEM;
  const int st = lp_prepare_query(env, r);
  if (st) return st;
  *out = r;
  *run = true;
  return 0;
}

}  // namespace

// The state is zeroed, so its problem starts as null. *out is written only after both allocations
// succeeded, and a failure of the second one releases the first.
int chk_create_state(Environment *env, ModelingWarningState **out) {
  auto *state = static_cast<ModelingWarningState *>(mem_calloc(env->allocator, 1, sizeof(ModelingWarningState)));
  if (!state) return VRNERR_NO_MEMORY;
  state->counters = static_cast<int64_t *>(mem_calloc(env->allocator, kIssueCount, sizeof(int64_t)));
  if (!state->counters) {
    mem_free(env->allocator, &state);
    return VRNERR_NO_MEMORY;
  }
  *out = state;
  return 0;
}

void chk_free_state(Environment *env, ModelingWarningState **state_p) {
  if (!state_p || !*state_p) return;
  // The counters go first, because their pointer is stored in the state that the next line frees.
  mem_free(env->allocator, &(*state_p)->counters);
  mem_free(env->allocator, state_p);
}

bool chk_is_enabled(Environment *env) {
  CallbackFn hook;
  void *handle;
  slot_of(env, &hook, &handle);
  // The order matters: a non-null hook proves that env and its parameters exist, so the right side
  // is not evaluated without them.
  return hook && env->lp_params->datacheck == 2;
}

void chk_report(Environment *env, int32_t code, void *data) {
  CallbackFn hook;
  void *handle;
  slot_of(env, &hook, &handle);
  if (!hook) return;
  // The slot holds a generic function pointer, so it is cast back to the hook's real signature for
  // the call. The report lives on this stack frame, and a hook must not keep its address.
  IssueReport report{code, data};
  (void)reinterpret_cast<int (*)(Environment *, IssueReport *, void *)>(hook)(env, &report, handle);
}

// The row found by issue_row serves both as message and as counter index. A null report and an
// unknown code are errors even without a state, while a known code without a state or environment
// is dropped quietly with 0.
int chk_report_issue(Environment *env, IssueReport *report, void *handle) {
  if (!report) return VRNERR_NULL_POINTER;
  const int row = issue_row(report->code);
  if (row < 0) return VRNERR_INDEX_RANGE;
  auto *state = static_cast<ModelingWarningState *>(handle);
  if (!state || !state->counters || !env) return 0;
  // The limit is read for each finding, so a changed parameter takes effect at once. A limit of 0
  // or less prints nothing, not even the closing notice.
  const int64_t limit = env->lp_params->assist_report_limit;
  if (state->counters[row] >= limit) return 0;
  print_issue(env, state->problem, row, report);
  state->counters[row] += 1;
  // The notice follows the last permitted warning. With a limit of 10, the tenth finding prints
  // its warning and then this notice, and the eleventh returns at the test above. Equality makes
  // it appear once, as the counter rises by one per printed warning.
  if (state->counters[row] == limit) {
    char line[kLine];
    std::snprintf(line, kLine,
                  "VIRNO Warning %5d: Too many warnings of this type have been detected.  All further warnings of "
                  "this type will be ignored.\n",
                  static_cast<int>(report->code));
    msg_printf(env, env->channel_ptr[1], "%s", line);
  }
  return 0;
}

char *chk_format_name(vrnlp *lp, int kind, int64_t index, char *buffer) {
  // Only kind 1 is a variable; the other kinds all read "constraint", and words such as
  // "quadratic" or "lazy" come from the message or the caller.
  const char *word = kind == 1 ? "variable" : "constraint";
  const char *name = stored_name(lp, kind, index);
  if (!name) {
    std::snprintf(buffer, 256, "%s %lld", word, static_cast<long long>(index));
  } else if (std::strlen(name) < 256) {
    // The longest case is "constraint '" with 12 bytes, a name of 255, the closing quote and the
    // terminating zero: 269 bytes, within the 272 allowed.
    std::snprintf(buffer, 256 + 16, "%s '%s'", word, name);
  } else {
    // A long name is cut, so the index is printed before it to keep the item identifiable when
    // several names share the same beginning.
    int n = std::snprintf(buffer, 256, "%s %lld ", word, static_cast<long long>(index));
    size_t len = static_cast<size_t>(n);
    append_cut_name(buffer, &len, name);
  }
  return buffer;
}

int chk_run_checks_before_solve(Environment *env, vrnlp *lp) {
  // Declared before anything else so that resolving and preparing the problem is left uncounted as
  // well, on every return path.
  ClkUncountedScope uncounted(env);
  vrnlp *r = nullptr;
  bool run = false;
  int st = effective_problem(env, lp, &r, &run);
  if (st || !run) return st;
  CallbackFn hook;
  void *handle;
  slot_of(env, &hook, &handle);
  // The handle is a ModelingWarningState only when the slot holds the built-in hook. Another hook
  // may keep anything behind its handle, so it is neither reset nor written to.
  if (hook == reinterpret_cast<CallbackFn>(chk_report_issue) && handle) {
    auto *state = static_cast<ModelingWarningState *>(handle);
    std::memset(state->counters, 0, kIssueCount * sizeof(int64_t));
    // Set to the resolved problem, the same one the checks examine, so the indices in their
    // findings and the names the printer looks up belong together.
    state->problem = r;
  }
  using Check = int (*)(Environment *, vrnlp *);
  // The list order is the order in which warnings appear. The first check that returns a non-zero
  // status ends the run, and that status goes to the caller; findings alone do not, as chk_report
  // discards the hook's answer.
  for (Check check : {chk_check_large_small_numbers, chk_check_bigm, chk_check_single_precision,
                      chk_check_symmetry_chains, chk_check_fractions, chk_check_wide_ranges}) {
    st = check(env, r);
    if (st) return st;
  }
  return 0;
}

int chk_run_checks_after_solve(Environment *env, vrnlp *lp) {
  ClkUncountedScope uncounted(env);
  vrnlp *r = nullptr;
  bool run = false;
  const int st = effective_problem(env, lp, &r, &run);
  if (st || !run) return st;
  // The counters are not reset here, so these findings count on from the last before-hook. Both
  // checks return nothing, and the only failures of this function come from effective_problem.
  chk_check_condition_numbers(env, r);
  chk_check_gap_tolerances(env, r);
  return 0;
}

ChkUnscaled chk_unscaled(const vrnlp *lp) {
  ChkUnscaled u;
  // Both factor arrays must be present, otherwise the view stays empty and its accessors return
  // the stored values unchanged. The view borrows the arrays, so it must not outlive them or be
  // used after the problem's scaling changes.
  if (lp_is_scaled(lp) && lp->data->rowscale && lp->data->colscale) {
    u.row = lp->data->rowscale;
    u.col = lp->data->colscale;
  }
  return u;
}
