// callback: the items the primal simplex answers to its LP callback (see callback.h).
#include "simplex/primal/callback.h"

#include <cmath>
#include <cstdint>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/primal/state.h"

namespace {

// The sum of the dual infeasibilities of the nonbasic variables from the
// reduced costs of the current duals (the reduced costs the primal keeps may be
// stale under partial pricing): phase-2 costs in phase 2, zero costs beside the
// basic ones in phase 1; a free or superbasic variable counts |d|, any other
// the part of d on its infeasible side.  Set-aside fixed columns are skipped.
double dual_infeasibility(vrnlp *lp, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const PrimalState *ps = lp->primal_state;
  const BasisHeader *bh = lp->basis_header;
  const int n = d->ncols_ext, N = d->nlogical_end;
  const double *y = si->pi;
  const bool scaled = lp_is_scaled(lp);
  const double *cs = d->colscale_applied, *rs = d->rowscale_applied;
  double z = 0;
  uint64_t work = 0;
  for (int j = 0; j < N; ++j) {
    const int s = si->cstat[j];
    if (s == 1) continue;
    if (j < n && bh->colmark && bh->colmark[j] != 0) continue;
    double v;
    if (j < n) {
      v = ps->phase == 2 ? d->obj[j] * d->objsen : 0.0;
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) v -= d->matval[q] * y[d->matind[q]];
      work += 2 * static_cast<uint64_t>(d->matcnt[j]) + 1;
    } else {
      v = -y[d->slackrow[j - n]] * d->slackcoef[j - n];
      work += 1;
    }
    if (s == 2) v = -v;
    double t = s == 3 ? std::fabs(v) : (v < 0 ? -v : 0.0);
    if (t == 0 || !scaled) {
      z += t;
      continue;
    }
    if (j < n) {
      if (j < d->ncols) t *= cs[j];
    } else {
      t /= rs[d->slackrow[j - n]];
    }
    z += t;
  }
  clk_charge(wc, work);
  return z;
}

}  // namespace

int spx_primal_callback_info(Environment *env, CallbackInfoData *data, int, int which, void *result) {
  vrnlp *lp = data->problem;
  if (!lp || !lp->solinfo || !lp->primal_state || !lp->basis_header || !lp->solinfo->head) return 1006;
  const SolutionInfo *si = lp->solinfo;
  const PrimalState *ps = lp->primal_state;
  WorkCounter *wc = env_counter(env);
  switch (which) {
    case 1:
      *static_cast<double *>(result) = ps->phase == 1 ? spx_compute_phase_objective(lp, 0, 1, wc) : si->objval;
      return 0;
    case 3:
      *static_cast<double *>(result) = spx_compute_phase_objective(lp, 0, 1, wc);
      return 0;
    case 4:
      *static_cast<double *>(result) = dual_infeasibility(lp, wc);
      return 0;
    case 5:
      *static_cast<int64_t *>(result) = ps->phase == 2 ? 1 : 0;
      return 0;
    case 7:
    case 20:
      *static_cast<int64_t *>(result) = si->itcnt;
      return 0;
    default:
      return 1003;
  }
}
