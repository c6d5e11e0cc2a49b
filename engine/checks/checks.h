// checks: modeling assistance: the hook, its warning state and printer.
//
// With VRN_PARAM_DATACHECK at 2 and the hook installed on the environment (a
// root environment installs it when it is created), every optimizer-like API
// call runs the model checks before its body and the solution checks after
// it.  Each finding is handed, as an IssueReport, to the hook in the
// environment's modeling-assistance slot, which prints it as a numbered
// warning on the warning channel, at most hidden parameter 1157 times per code
// between two before-hooks.
#pragma once

#include <cstdint>

#include "virnolib.h"  // the codes of the message table (VRNMI_*)

struct Environment;
struct ModelingWarningState;
struct vrnlp;

// One finding handed to the hook: the code and its data record (one of the
// *IssueData records below, chosen by the code), read only during the call.
struct IssueReport {
  int32_t code;   // a VRNMI_* code
  void *data;     // the code's data record
};

// Codes 1001 to 1030, 1043 to 1046: a number crossing a threshold.
struct NumberIssueData {
  int32_t first;      // quadratic constraint of codes 1017, 1018; else -1
  int32_t second;     // row or constraint (column j of codes 1011, 1012, 1046); -1 unused
  int32_t third;      // column (row index k of a quadratic-objective entry); -1 unused
  double threshold;   // the threshold crossed
  double value;       // the value as stored, sign included
};
// Codes 1033 to 1035: condition numbers of bases in one class.
struct KappaIssueData {
  int64_t count;      // bases of the class
  int64_t total;      // bases estimated
  double threshold;   // lower end of the class
};
// Code 1036: a decimal part that is a simple fraction rounded to single precision.
struct SinglePrecisionIssueData {
  double single_value;   // the fraction in single precision, widened
  double exact_value;    // the fraction in double precision
  int32_t numerator;
  int32_t denominator;
  int32_t column;        // -1 unused
  int32_t row;           // row or constraint index, -1 unused
  int32_t column2;       // second column of a quadratic entry, -1 unused
  int32_t kind;          // 1 to 11: where the number sits (objective, bounds, matrix, ...)
};
// Codes 1037, 1038: a MIP solution optimal only through the relative gap.
struct GapIssueData {
  double relative;   // VRN_PARAM_EPGAP
  double absolute;   // VRN_PARAM_EPAGAP
  double offset;     // objective constant
};
// Code 1039: a chain of symmetry-breaking inequalities.
struct ChainIssueData {
  int32_t length;    // links of the chain
  int32_t first;     // first column
  int32_t second;    // second column
  int32_t last;      // last column
};
// Codes 1040, 1041: a binary's coefficient in a row.
struct BigMIssueData {
  int32_t row;
  int32_t column;
  double value;
};
// Code 1042: a binary linked with another column in a two-entry row.
struct LinkIssueData {
  int32_t row;
  int32_t binary;    // the binary column
  int32_t other;     // the other column
  double ratio;      // larger of the two coefficient ratios
};
// Code 1047: a row whose fractional coefficients scale to integers.
struct FractionIssueData {
  int32_t whole;        // integer part w of the factor
  int32_t numerator;    // n
  int32_t denominator;  // d; the factor is (max(d,1) w + n) / max(d,1)
  int32_t row;
};
// Code 1048: a row with a wide range of coefficient magnitudes.
struct RangeIssueData {
  int32_t row;
  double largest;    // largest magnitude
  double smallest;   // smallest magnitude
};

// The codes of the message table are the public header's VRNMI_* (1001 to
// 1048).

// What the solution checks read of the last MIP solve: the MIP optimizer's
// units fill the entries once when the library is loaded
// (mip/records/kappa_stats.cpp, mip/records/last_run.cpp); a null entry is a
// build without that service, and the check concerned reports nothing.
struct MipAnalysisServices {
  // Bases estimated in the node LPs, then the suspicious, unstable and
  // ill-posed ones among them; 1269 without statistics.
  int (*kappa_counts)(Environment *env, vrnlp *lp, int64_t counts[4]);
  // The best objective bound of the last run in the problem's sense.
  int (*best_objective)(Environment *env, vrnlp *lp, double *objval);
};
extern MipAnalysisServices mip_analysis_services;

// A new warning state (46 zeroed issue counters); 1001 when out of memory, with
// nothing allocated and *out untouched.
int chk_create_state(Environment *env, ModelingWarningState **out);
// Frees the state and nulls *state_p (null ignored).
void chk_free_state(Environment *env, ModelingWarningState **state_p);
// The hook a root environment installs in its modeling-assistance slot: prints
// one warning under the per-code limit and counts it; 1200 for an unknown code.
int chk_report_issue(Environment *env, IssueReport *report, void *handle);
// Whether modeling assistance is on: the hook is installed and
// VRN_PARAM_DATACHECK is 2.
bool chk_is_enabled(Environment *env);
// The model checks run before an optimizer and the solution checks after it
// (0 also when modeling assistance is off; 1009 without a problem).
int chk_run_checks_before_solve(Environment *env, vrnlp *lp);
int chk_run_checks_after_solve(Environment *env, vrnlp *lp);
// Renders one row or column of lp for a warning into buffer (256 bytes at
// least; a short name takes up to 272): kind 1 variable, 2 constraint, 3
// quadratic constraint, 4 indicator, 5 lazy constraint, 6 user cut.  Returns
// buffer.
char *chk_format_name(vrnlp *lp, int kind, int64_t index, char *buffer);
