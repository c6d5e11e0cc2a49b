// neutral: the neutral answers of the quadratically constrained optimizer's
// services that are not built yet: the MIP's linearised quadratic objective
// holds no matrix, and no quadratic constraint has a factor (every factor
// column is empty).  Each definition is a weak stand-in (runtime/neutral.h).
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

NEUTRAL int qc_has_mip_quadratic_matrix(const vrnlp *) { return 0; }
NEUTRAL int64_t qc_mip_quadratic_entry_count(const vrnlp *) { return 0; }

// No constraint has a factor here: every factor column is empty and ordinary.
NEUTRAL int qc_get_factor_column(const Qconstr *c, int, int *count, int *, double *, WorkCounter *) {
  if (count) *count = 0;
  return c ? c->factor_dim : 0;
}
