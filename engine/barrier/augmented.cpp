// augmented: the barrier on the augmented (indefinite) system for quadratic
// objectives that the normal equations do not take.  This build has no such
// barrier: the dispatcher's outcome is 1811 (unsupported operation).
#include "barrier/barrier.h"
#include "runtime/runtime.h"

NEUTRAL int bar_run_augmented_barrier(Environment *, vrnlp *, double *, double *, double *, double *, double *, int *,
                                      int *, int64_t *, int *) {
  return VRNERR_UNSUPPORTED_OPERATION;
}
