// doptutil_neutral: neutral answers of the dual simplex services that the
// primal simplex and the factorization call, kept in this one place until the
// dual simplex defines them.  They are weak definitions, so that the owner's
// own definition replaces them.  The factorization entries factor the basis and
// load the basic data as their contracts say.
#include "lpopt/doptutil.h"

#include "lpopt/dualopt.h"
#include "lu/lu.h"
#include "problem/load.h"
#include "runtime/env.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int opt_refactor_and_recompute(Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  return lu_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
}

NEUTRAL void opt_load_basic_costs_bounds(vrnlp *lp, const double *lower, const double *upper, WorkCounter *) {
  ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  if (!si || !si->head) return;
  for (int k = 0; k < d->nrows; ++k) {
    int j = si->head[k];
    bool structural = j < d->ncols_ext;
    if (si->work_a) si->work_a[k] = structural && d->obj ? d->obj[j] * d->objsen : 0.0;
    if (si->work_b) si->work_b[k] = structural ? lower[j] : 0.0;
    if (si->work_c) si->work_c[k] = structural ? upper[j] : (j < d->nlogical_end ? 1e20 : 0.0);
  }
}

NEUTRAL void opt_recompute_reduced_costs(Environment *, vrnlp *, WorkCounter *) {}
NEUTRAL double opt_dual_objective(vrnlp *lp, int, WorkCounter *) { return lp->solinfo ? lp->solinfo->objval : 0.0; }
NEUTRAL void opt_set_dual_phase2(vrnlp *lp) {
  if (lp->dual_state) lp->dual_state->phase = 2;
}
NEUTRAL int opt_start_dual(Environment *, vrnlp *) { return 0; }
