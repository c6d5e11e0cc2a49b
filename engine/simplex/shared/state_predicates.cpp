// state_predicates: predicates on the simplex state a problem holds (see state_predicates.h).
#include "simplex/shared/state_predicates.h"

#include "simplex/dual/driver.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/pricing.h"
#include "simplex/shared/perturbation.h"
#include "simplex/primal/state.h"
#include "simplex/shared/row_copy.h"

// A result of 0 means either looser tolerances or missing data: a null argument, no basis header,
// or neither simplex state.
int lp_tolerances_still_met(Environment *env, const vrnlp *lp) {
  if (!lp || !lp->basis_header || !env || !env->lp_params) return 0;
  const LpParams *p = env->lp_params;
  const BasisHeader *bh = lp->basis_header;
  if (bh->feastol_used > p->eprhs || bh->opttol_used > p->epopt) return 0;
  double f, o;
  // With both states present the primal one decides, and the dual tolerances are not compared.
  if (lp->primal_state) {
    f = lp->primal_state->feas_tol;
    o = lp->primal_state->opt_tol;
  } else if (lp->dual_state) {
    f = lp->dual_state->feas_tol;
    o = lp->dual_state->opt_tol;
  } else {
    return 0;
  }
  // Unlike the exact header test above, this one allows 1e-10: with eprhs 1e-6, a feas_tol of
  // 1.00005e-6 passes here, while the same feastol_used fails there.
  if (bh->markowitz - 1e-10 > p->epmrk || o - 1e-10 > p->epopt || f - 1e-10 > p->eprhs) return 0;
  return 1;
}

int lp_is_perturbed(const vrnlp *lp) {
  if (!lp) return 0;
  if (lp->primal_state && lp->primal_state->shift.perturbed) return 1;
  if (lp->dual_state && lp->dual_state->perturbation.perturbed) return 1;
  // A null service entry or a null record counts as unperturbed.
  if (lp->qp_simplex_state && spx_qp_state_services.perturbation) {
    const ShiftRecord *r = spx_qp_state_services.perturbation(lp);
    if (r && r->perturbed) return 1;
  }
  return 0;
}

int lp_has_dual_steep_norms(const vrnlp *lp) {
  return lp && lp->dual_state && lp->dual_state->dual_norms && lp->dual_state->dual_norms->norms_valid;
}
