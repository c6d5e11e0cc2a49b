// dprice_neutral: neutral answers of the dual steepest-edge record's creation
// and norm computation, kept in this one place until the dual pricing defines
// them.  They are weak definitions, so that the owner's own definition
// replaces them.  Without the record no dual norms are carried: the set-up
// creates none and the closing store hands none to the start.
#include "simplex/dprice.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int spx_init_dual_norms(Environment *, vrnlp *) { return 0; }

NEUTRAL void spx_compute_dual_norms(Environment *, vrnlp *, int, int *) {}
