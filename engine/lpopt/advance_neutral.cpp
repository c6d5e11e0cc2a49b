// advance_neutral: the neutral answer of the dual crash basis, in this one
// place until its owner defines it (a weak definition): it reports 9001, no
// basis built, and the dispatch goes on to the slack basis.
#include "lpopt/build.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int opt_build_dual_crash_basis(Environment *, vrnlp *, int32_t *, int32_t *) { return 9001; }
