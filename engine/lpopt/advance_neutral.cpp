// advance_neutral: the neutral answers of the builders of advanced bases and
// of the dual crash, in this one place until their owners define them (weak
// definitions): each reports 9001, no basis built, and the dispatch goes on
// to the next builder.
#include "lpopt/build.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int opt_build_advanced_basis(Environment *, vrnlp *, int32_t *, int32_t *) { return 9001; }
NEUTRAL int opt_build_primal_superbasis(Environment *, vrnlp *, int32_t *, int32_t *) { return 9001; }
NEUTRAL int opt_build_dual_superbasis(Environment *, vrnlp *, int32_t *, int32_t *) { return 9001; }
NEUTRAL int opt_build_dual_crash_basis(Environment *, vrnlp *, int32_t *, int32_t *) { return 9001; }
