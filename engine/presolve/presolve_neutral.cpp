// presolve_neutral: the neutral answers of the postsolves that other areas own
// (weak definitions, replaced by the owners' own): the mixed-integer, QP and
// quadratic-constraint postsolves and the mixed-integer presolve's var-GCD
// records are not available yet.
#include "presolve/preint.h"
#include "presolve/presolve.h"

#include "runtime/error.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int mip_unpresolve(Environment *, vrnlp *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int qp_uncrush_solution(Environment *, vrnlp *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int qc_uncrush_solution(Environment *, vrnlp *) { return VRNERR_UNSUPPORTED_OPERATION; }
// Without the mixed-integer presolve no column has a lattice of values.
NEUTRAL const VarGcdPair *pre_vargcd_pairs(const VarGcdRecord *) { return nullptr; }
