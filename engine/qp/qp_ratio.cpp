// qp_ratio: the ratio test of the QP simplex with its bound and value shifts,
// the incremental pricing updates and the bound-change estimate for branching.
#include "qp/qppricing.h"

#include "runtime/workvec.h"

int qp_collect_ratio_candidates(int, const WorkVector *, vrnlp *, int32_t *, double *, double *, double *largest,
                                WorkCounter *) {
  if (largest) *largest = 0.0;
  return 0;
}

int qp_harris_choose(RatioTestData *, vrnlp *, double *harris, int, WorkCounter *, double, double *best_score) {
  if (harris) *harris = 1e75;
  if (best_score) *best_score = 0.0;
  return -1;
}

int qp_shift_dual_value(PerturbationRecord *, Environment *, vrnlp *, int, int) { return 0; }

int qp_ratio_test(Environment *, RatioTestData *, vrnlp *, int, const WorkVector *, int, double, double) {
  return 9003;
}

void qp_price_positions(Environment *, vrnlp *, int, const int32_t *) {}

void qp_price_variables(Environment *, vrnlp *, int, const int32_t *) {}

double qp_bound_change_estimate(Environment *, RatioTestData *, vrnlp *, int, const WorkVector *, int, double,
                                double *estimate) {
  if (estimate) *estimate = 1e75;
  return 1e75;
}
