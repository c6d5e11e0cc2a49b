// The starting points of the LP barrier, the vector norms, and the dependent
// equality rows after the least-squares start.
#include <cmath>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

int bar_compute_start(Environment *, BarrierWorkspace *, int *) { return VRNERR_UNSUPPORTED_OPERATION; }
double bar_constant_start(Environment *, BarrierWorkspace *) { return 1.0; }
double bar_cone_constant_start(Environment *, BarrierWorkspace *) { return 1.0; }
double bar_start_gap_ratio(const BarrierProblemData *, BarrierIterate *, BarrierSolverState *, WorkCounter *) {
  return 1.0;
}
double bar_norm1(const double *, int64_t, WorkCounter *) { return 0.0; }
double bar_norm_inf(const double *, int64_t, WorkCounter *) { return 0.0; }
double bar_norm_inf_pair(int64_t, int64_t, int32_t, const double *, const double *, WorkCounter *) { return 0.0; }
double bar_norm1_range(const double *v, int64_t first, int64_t last) {
  double s = 0.0;
  for (int64_t k = first; k < last; ++k) s += std::fabs(v[k]);
  return s;
}
double bar_norm_inf_range(const double *v, int64_t first, int64_t last) {
  double s = 0.0;
  for (int64_t k = first; k < last; ++k) s = std::fmax(s, std::fabs(v[k]));
  return s;
}
int bar_drop_dependent_rows(Environment *, BarrierWorkspace *) { return 0; }
