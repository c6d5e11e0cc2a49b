// checks_int: the model and solution checks of modeling assistance, inside the
// checks area.  Each check reads the problem (made consistent by the hook
// that runs it), hands every finding to the hook of the environment's
// modeling-assistance slot through chk_report and ignores the hook's answer.
#pragma once

#include <cstdint>

#include "checks/checks.h"

struct Environment;
struct vrnlp;

// Hands one finding to the hook of env's modeling-assistance slot (nothing
// without a hook); the hook's answer is ignored.
void chk_report(Environment *env, int32_t code, void *data);

// Before the optimizer, in the order the before hook runs them.  0, 1001, or
// the status of a query.
int chk_check_large_small_numbers(Environment *env, vrnlp *lp);
int chk_check_qconstr_numbers(Environment *env, vrnlp *lp);
int chk_check_indicator_numbers(Environment *env, vrnlp *lp);
int chk_check_lazy_numbers(Environment *env, vrnlp *lp);
int chk_check_bigm(Environment *env, vrnlp *lp);
int chk_check_single_precision(Environment *env, vrnlp *lp);
int chk_check_symmetry_chains(Environment *env, vrnlp *lp);
int chk_check_fractions(Environment *env, vrnlp *lp);
int chk_check_wide_ranges(Environment *env, vrnlp *lp);

// After the optimizer; they never fail.
void chk_check_condition_numbers(Environment *env, vrnlp *lp);
void chk_check_gap_tolerances(Environment *env, vrnlp *lp);
// The gap warning of a MIP solution optimal within the tolerances: relative
// and absolute tolerance, objective offset, incumbent value z and best bound
// b; 1037, 1038 or 0.
int32_t chk_gap_tolerance_code(double rel, double abs, double offset, double z, double b);

// One row of the single-precision fraction table: p/q in double and in single
// precision.
struct SinglePrecisionFraction {
  double exact;      // p/q
  float single;      // p/q rounded to single precision
  int32_t numerator;
  int32_t denominator;
};
// The row whose single-precision value the decimal part of v matches (and whose
// exact value it does not), or null.
const SinglePrecisionFraction *chk_single_precision_match(double v);

// The model's numbers as the user gave them, read from the stored arrays: a
// problem that a simplex left scaled in place holds them multiplied by its
// factors, which these accessors take out again (no copy, no change).
struct ChkUnscaled {
  const double *row = nullptr;   // row factors while the data is scaled, else null
  const double *col = nullptr;   // column factors while the data is scaled, else null
  double coef(double v, int i, int j) const { return v * (row ? row[i] : 1.0) * (col ? col[j] : 1.0); }
  double obj(double v, int j) const { return col ? v * col[j] : v; }
  double rhs(double v, int i) const { return row ? v * row[i] : v; }
  double bound(double v, int j) const { return col && v > -1e20 && v < 1e20 ? v / col[j] : v; }
};
ChkUnscaled chk_unscaled(const vrnlp *lp);
