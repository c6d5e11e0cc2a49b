// candidates: the variant-neutral entries of the candidate kernel.  Each runs
// the member of the variant that lu_select_variant reports; a 32-bit factor
// whose positions overflow (9023) is widened to 64-bit positions and the call
// made again; 9023 of a 64-bit factor becomes 1001.
#include "lu/lu.h"
#include "lu/luint.h"
#include "runtime/runtime.h"

namespace {

// Runs call on the variant in use and repeats it at most once. A 32-bit run that reports
// ISTAT_CAPACITY_EXCEEDED in round 0 has its factor widened and runs again as round 1. If that run
// overflows too, round > 0 ends the loop with 1001, so the loop can't go on forever.
template <class Fn> int with_widening(Environment *env, vrnlp *lp, Fn call) {
  for (int round = 0;; ++round) {
    int extended = 0, narrow = 1;
    // The variant is asked for inside the loop, since the widening below changes the factor and
    // with it the entry that must be called next.
    lu_select_variant(env, lp, &extended, &narrow);
    int st = call(extended, narrow);
    if (st != ISTAT_CAPACITY_EXCEEDED) return st;
    if (!narrow || round > 0) return 1001;
    // A failed widening ends the call with its own status; the kernel is not tried again on the
    // old factor.
    int ws = lu_alloc_factor_wide(env, lp);
    if (ws) return ws;
  }
}

}  // namespace

// Expands to one call picked from four suffixed twins: _q for extended values, _d for double, _dim
// for 32-bit and _nnz for 64-bit positions. The names narrow and extended must be in scope where
// it is used. Just the selected branch of the conditional runs.
#define LU_PICK(name, ...)                                                                      \
  (narrow ? (extended ? name##_q_dim(__VA_ARGS__) : name##_d_dim(__VA_ARGS__))                  \
          : (extended ? name##_q_nnz(__VA_ARGS__) : name##_d_nnz(__VA_ARGS__)))

// The null test comes first because lu_select_variant is handed env and lp before a variant body
// can check them.
int lu_factor_candidate_basis(Environment *env, vrnlp *lp, int *count, int *list, int *res2_count, int *res2,
                              double weight_bound, double tolerance, double weight_floor, int res1_count, int *res1,
                              double *growth_measure, int *out_pivots, const double *row_weights,
                              double *col_weights, double *markowitz, int repair, double *ratio_out, int first_pass,
                              LuReport *report) {
  if (!env || !lp) return 1004;
  // The capture is by reference, so a second round passes the same pointers and works on whatever
  // the first one left behind them.
  return with_widening(env, lp, [&](int extended, int narrow) {
    return LU_PICK(lu_factor_candidate_basis, env, lp, count, list, res2_count, res2, weight_bound, tolerance,
                   weight_floor, res1_count, res1, growth_measure, out_pivots, row_weights, col_weights, markowitz,
                   repair, ratio_out, first_pass, report);
  });
}

int lu_factor_candidate_rows(Environment *env, vrnlp *lp, int *count, int *list, int *res2_count, int *res2,
                             double weight_bound, double tolerance, double weight_floor, int res1_count, int *res1,
                             double *growth_measure, int *out_pivots, const double *row_weights, double *col_weights,
                             double *markowitz, int repair, double *ratio_out, int first_pass, const int *row_mask,
                             int batch, int *row_marks, LuReport *report) {
  if (!env || !lp) return 1004;
  return with_widening(env, lp, [&](int extended, int narrow) {
    return LU_PICK(lu_factor_candidate_rows, env, lp, count, list, res2_count, res2, weight_bound, tolerance,
                   weight_floor, res1_count, res1, growth_measure, out_pivots, row_weights, col_weights, markowitz,
                   repair, ratio_out, first_pass, row_mask, batch, row_marks, report);
  });
}

// The threshold comes by value here, unlike the pointer of the two entries above, so a raise made
// during the run does not reach the caller.
int lu_pivot_masked_rows(Environment *env, vrnlp *lp, int *count, int *list, const double *row_weights,
                         double *col_weights, double markowitz, double tolerance, int *row_marks, const int *row_mask,
                         LuReport *report) {
  if (!env || !lp) return 1004;
  return with_widening(env, lp, [&](int extended, int narrow) {
    return LU_PICK(lu_pivot_masked_rows, env, lp, count, list, row_weights, col_weights, markowitz, tolerance,
                   row_marks, row_mask, report);
  });
}

// Doesn't go through with_widening, which would widen the factor of the problem itself. A second
// run is possible because the body sets row_flags anew from the row senses before it reads them.
int lu_find_dependent_equalities(Environment *env, vrnlp *lp, int *count, int *row_flags, double *values,
                                 double tolerance, LuReport *report) {
  if (!env || !lp) return 1004;
  int extended = 0, narrow = 1;
  lu_select_variant(env, lp, &extended, &narrow);
  // The search runs on a factor of its own, so the problem's factor keeps its
  // width; a 32-bit search that overflows is made again with 64-bit positions.
  int st = LU_PICK(lu_find_dependent_equalities, env, lp, count, row_flags, values, tolerance, report);
  // The repeat keeps the value type and changes just the position width. An overflow that remains,
  // or one of a 64-bit first run, leaves as 1001.
  if (st == ISTAT_CAPACITY_EXCEEDED && narrow)
    st = extended ? lu_find_dependent_equalities_q_nnz(env, lp, count, row_flags, values, tolerance, report)
                  : lu_find_dependent_equalities_d_nnz(env, lp, count, row_flags, values, tolerance, report);
  return st == ISTAT_CAPACITY_EXCEEDED ? 1001 : st;
}

// Goes straight to the double, 64-bit twin without asking for the variant, and hands back its
// status unmapped.
int lu_find_dependent_equalities_reference(Environment *env, vrnlp *lp, int *count, int *row_flags, double *values,
                                           double tolerance, LuReport *report) {
  return lu_find_dependent_equalities_d_nnz(env, lp, count, row_flags, values, tolerance, report);
}
