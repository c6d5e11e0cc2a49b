// load_neutral: weak stand-ins for the services that the problem object calls in
// areas built elsewhere.  A factor object made by nobody is a bare record, so
// freeing releases the record and a reset clears its factored flags.
#include "load_neutral.h"

#include "env.h"
#include "load.h"
#include "lu.h"
#include "mem.h"

#define NEUTRAL __attribute__((weak))

namespace {
void free_bare_factor(Environment *env, vrnlp *lp) {
  if (env && lp && lp->factor) mem_free(env->allocator, &lp->factor);
}
void reset_bare_factor(vrnlp *lp) {
  if (lp && lp->factor) {
    lp->factor->factored = 0;
    lp->factor->factor_kept = 0;
  }
}
}  // namespace

NEUTRAL void lu_free_factor_q_nnz(Environment *env, vrnlp *lp) { free_bare_factor(env, lp); }
NEUTRAL void lu_free_factor_q_dim(Environment *env, vrnlp *lp) { free_bare_factor(env, lp); }
NEUTRAL void lu_reset_factor_q_nnz(Environment *, vrnlp *lp) { reset_bare_factor(lp); }
NEUTRAL void lu_reset_factor_q_dim(Environment *, vrnlp *lp) { reset_bare_factor(lp); }
