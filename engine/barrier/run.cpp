// The LP barrier's run: set-up or warm restart, the iteration loop, solution
// output and crossover ratios.
#include "barrier/barrier.h"
#include "runtime/runtime.h"

int bar_run_lp_barrier(Environment *, vrnlp *, BarrierWorkspace *, double *, double *, double *, double *,
                       double *, int *, int *, int64_t *, int *, int *ratio_flag, double *, double *, double *) {
  if (ratio_flag) *ratio_flag = 0;
  return VRNERR_UNSUPPORTED_OPERATION;
}

int bar_iterate(Environment *, BarrierWorkspace *, int, double *, int *, int *, int64_t *, int *) {
  return VRNERR_UNSUPPORTED_OPERATION;
}
