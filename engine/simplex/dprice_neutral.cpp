// dprice_neutral: the neutral answers of the dual pricing hooks, in this one
// place until the pricing unit defines them: no record is created, nothing is
// chosen and the norm hooks do nothing.
#include "simplex/dprice.h"

// Gives the dual pricing hooks weak fallback definitions, so a program links without a full
// pricing unit, and an ordinary definition of the same function takes precedence at link time.
// Hooks with a result report success with 0, and most others leave their arguments untouched.
#define NEUTRAL __attribute__((weak))

NEUTRAL int spx_init_dual_full_pricing(Environment *, vrnlp *) { return 0; }
NEUTRAL void spx_free_dual_full_pricing(Environment *, vrnlp *) {}
// Unlike its neighbours this one does real work: it sets up the dual norm record through
// spx_init_dual_norms and passes on that function's 1001 when memory runs out.
NEUTRAL int spx_init_dual_norms_keep_copy(Environment *env, vrnlp *lp) { return spx_init_dual_norms(env, lp); }
NEUTRAL void spx_free_dual_norms(Environment *, vrnlp *) {}
NEUTRAL void spx_dual_pricing_reset(DualState *) {}
NEUTRAL void spx_dual_pricing_rows_changed(Environment *, DualState *, vrnlp *, int, const int32_t *) {}
NEUTRAL void spx_dual_phase1_columns_changed(Environment *, DualState *, vrnlp *, int, const int32_t *) {}
// Both outputs are written before the 0 is returned. Position 0 and column 0 are valid choices, so
// -1 has to stand for none.
NEUTRAL int spx_dual_choose_leaving(Environment *, DualState *, vrnlp *, int *row, int *column) {
  *row = -1;
  *column = -1;
  return 0;
}
NEUTRAL void spx_dual_entering_ftran(DualState *, WorkVector *, vrnlp *, int, const PackedVector *,
                                     const WorkVector *, WorkCounter *) {}
NEUTRAL void spx_dual_update_norms(DualState *, int, const WorkVector *, int, const PackedVector *,
                                   const WorkVector *, vrnlp *, WorkCounter *) {}
NEUTRAL void spx_subtract_column_from_rhs(vrnlp *, int, WorkCounter *, double) {}
NEUTRAL int spx_steep_entering_ftran(DualNormData *, WorkVector *, vrnlp *, int, const PackedVector *,
                                     const WorkVector *, WorkCounter *) {
  return 0;
}
NEUTRAL void spx_steep_update_norms(DualNormData *, int, const WorkVector *, int, const PackedVector *,
                                    const WorkVector *, vrnlp *, WorkCounter *) {}
NEUTRAL void spx_steep_update_norms_slack(DualNormData *, const WorkVector *, int, const PackedVector *, vrnlp *,
                                          WorkCounter *) {}
