// callback: the items the dual simplex answers to the LP callback (see
// callback.h).
#include "simplex/dual/callback.h"

#include <cstdint>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/services.h"
#include "simplex/dual/driver.h"

namespace {

// The sum of the bound violations of the basic variables: x - u above the
// upper bound, l - x below the lower one; a basic slack counts -x when x < 0
// and an artificial |x|.  Unscaled.
double primal_infeasibility(const vrnlp *lp, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const int m = d->nrows, n = d->ncols_ext;
  const bool scaled = lp_is_scaled(lp);
  const double *cs = d->colscale_applied, *rs = d->rowscale_applied;
  double z = 0;
  for (int i = 0; i < m; ++i) {
    const int j = si->head[i];
    const double x = si->xbasic[i];
    double v = 0;
    if (j < n) {
      if (d->lb[j] > -kInf && x < d->lb[j])
        v = d->lb[j] - x;
      else if (d->ub[j] < kInf && x > d->ub[j])
        v = x - d->ub[j];
      if (scaled && v != 0 && j < d->ncols) v /= cs[j];
    } else {
      v = j < d->nlogical_end ? (x < 0 ? -x : 0) : (x < 0 ? -x : x);
      if (scaled && v != 0) v *= rs[d->slackrow[j - n]];
    }
    z += v;
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(m));
  return z;
}

}  // namespace

int opt_dual_callback_info(Environment *env, CallbackInfoData *data, int, int which, void *result) {
  vrnlp *lp = data->problem;
  if (!lp || !lp->solinfo || !lp->dual_state || !lp->basis_header || !lp->solinfo->head) return 1006;
  const SolutionInfo *si = lp->solinfo;
  const DualState *ds = lp->dual_state;
  WorkCounter *wc = env_counter(env);
  switch (which) {
    case 2:
      *static_cast<double *>(result) = ds->phase == 1 ? opt_dual_objective(lp, 0, 1, wc) : si->objval;
      return 0;
    case 3:
      *static_cast<double *>(result) = primal_infeasibility(lp, wc);
      return 0;
    case 4:
      *static_cast<double *>(result) = opt_dual_objective(lp, 0, 1, wc);
      return 0;
    case 6:
      *static_cast<int64_t *>(result) = ds->phase == 2 ? 1 : 0;
      return 0;
    case 7:
    case 20:
      *static_cast<int64_t *>(result) = si->itcnt;
      return 0;
    default:
      return 1003;
  }
}

