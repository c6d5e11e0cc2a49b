// chol_neutral: the neutral answers of the indefinite factorization of Q
// (chol/cholq.h), for a build without the Cholesky and LDL' factorizations:
// no problem holds Q, so the augmented-system factor cannot be built (1811)
// and the indefinite reformulation adds nothing; the augmented factor's own
// numeric engine (chol/augfactor.h) is not there, so only the IndefFactor
// road factors K (1811 otherwise).  Each definition is a weak
// stand-in (runtime/neutral.h).
#include "chol/augfactor.h"
#include "chol/cholq.h"
#include "runtime/runtime.h"

NEUTRAL int chol_factor_q_augmented(Environment *, vrnlp *) { return VRNERR_UNSUPPORTED_OPERATION; }

NEUTRAL void chol_count_augmented_parts(const vrnlp *, WorkCounter *, int *v, int *w, int *c, int64_t *nz) {
  *v = *w = *c = 0;
  *nz = 0;
}

NEUTRAL int bar_factor_augmented_own(Environment *, vrnlp *, const AugmentedStateView *, AugmentedFactor *, int,
                                     int) {
  return VRNERR_UNSUPPORTED_OPERATION;
}
