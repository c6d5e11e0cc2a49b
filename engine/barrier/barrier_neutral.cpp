// barrier_neutral: the answers of the barrier parts not built yet, each a weak
// stand-in (runtime/neutral.h).  The barrier on the augmented (indefinite)
// system, for quadratic objectives the normal equations do not take: the
// dispatcher's outcome is 1811 (unsupported operation).
#include "barrier/barrier.h"
#include "runtime/runtime.h"

NEUTRAL int bar_run_augmented_barrier(Environment *, vrnlp *, double *, double *, double *, double *, double *, int *,
                                      int *, int64_t *, int *) {
  return VRNERR_UNSUPPORTED_OPERATION;
}
