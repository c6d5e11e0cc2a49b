// neutral: the neutral answers of the quadratically constrained optimizer's
// services that are not built yet: the MIP's linearised quadratic objective
// holds no matrix.  Each definition is a weak stand-in (runtime/neutral.h).
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

NEUTRAL int qc_has_mip_quadratic_matrix(const vrnlp *) { return 0; }
NEUTRAL int64_t qc_mip_quadratic_entry_count(const vrnlp *) { return 0; }
