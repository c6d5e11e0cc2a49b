// gates_neutral: the neutral answers of the gated services (see gates.h), each
// in this one place until its owner defines it: the symmetry aggregation finds
// nothing to aggregate.  Every answer reports success so that the LP driver
// goes on with the simplex run.
#include "lpopt/gates.h"
#include "runtime/runtime.h"

NEUTRAL int opt_lp_symmetry(Environment *, vrnlp *, int, int64_t *iterations, int64_t *phase1) {
  if (iterations) *iterations = 0;
  if (phase1) *phase1 = 0;
  return 0;
}
