// sifting_bounds: finite and tightened column bounds for the sifting optimizer,
// computed on the problem itself (the model is not changed).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

// Bounds for the N columns (structural and range) of lp in lower/upper: the
// model bounds, infinite ones replaced by finite bounds that the rows imply,
// then each column tightened from its rows and the sign of its cost.  0 or
// 1001 (the outputs are then not meaningful).
int pre_implied_bounds_for_sifting(Environment *env, vrnlp *lp, double *lower, double *upper);

// Activity bounds of every row of lp under the given column bounds, each
// finite bound widened outward by one or two ulps: the finite parts of the
// largest and smallest activity and the counts of infinite contributions.
void pre_compute_activity_bounds_of_problem(const vrnlp *lp, const double *lower, const double *upper,
                                            double *max_act, double *min_act, int *max_inf, int *min_inf,
                                            WorkCounter *counter);

// One bound of column col set to x (ignored when |x| >= 1e10) with the
// activities of its rows updated and the rows queued (mark 0 -> appended;
// every touched row's mark becomes 2).
void pre_set_bound_and_propagate(double *max_act, double *min_act, int *max_inf, int *min_inf, const int64_t *beg,
                                 const int64_t *end, double x, const int32_t *rows, const double *vals,
                                 int *queue_len, int *queue, signed char *marks, int col, double *bounds,
                                 int upper, WorkCounter *counter);
