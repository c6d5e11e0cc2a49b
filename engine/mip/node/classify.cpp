// classify: the judgement of a solved node LP (see classify.h).
#include "mip/node/classify.h"

#include "mip/node/fractional.h"
#include "mip/node/lazy.h"
#include "mip/records/best_bound.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

bool lp_optimal(int s) { return s == VRN_STAT_OPTIMAL || s == VRN_STAT_OPTIMAL_INFEAS; }
bool lp_at_objective_limit(int s) { return s == VRN_STAT_ABORT_OBJ_LIM || s == 22; }

}  // namespace

bool mip_lp_status_infeasible(const vrnlp *lp) { return lp && lp->solnstat == VRN_STAT_INFEASIBLE; }

int mip_classify_node_lp(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *holder, void *,
                         const char *ctype, double cutoff, const SosSetStore *sos, const IndicatorSet *indicators,
                         int *outcome) {
  MipSearchRecord *s = holder->search;
  const int ls = node_lp->solnstat;
  if (mip_lp_status_infeasible(node_lp)) {
    *outcome = MIP_STATE_INFEASIBLE;
    return 0;
  }
  if (lp_at_objective_limit(ls) || s->lp_objective >= cutoff) {
    *outcome = MIP_STATE_CUTOFF;
    return 0;
  }
  if (mip && mip->best_bound && mip_best_bound(mip->best_bound) >= cutoff) {
    *outcome = MIP_STATE_CUTOFF;
    return 0;
  }
  if (!lp_optimal(ls)) {
    *outcome = MIP_STATE_UNSOLVED;
    s->fractional_count = 1;
    return 0;
  }
  int st = mip_collect_fractional(env, node_lp, s, ctype, sos, indicators, 0);
  if (st) return st;
  // The product columns of a linearised objective are checked at the LP's
  // point: a violated relation makes the point no candidate as it stands.
  if (mip && mip->quad_problem && node_lp->data->ncols == mip->quad_problem->data->ncols && s->lp_x) {
    if ((st = lp_get_x(env, node_lp, s->lp_x, 0, node_lp->data->ncols - 1))) return st;
    s->product_violation = cut_check_product_values(env, mip->quad_problem, s) ? 0 : 1;
  }
  if (s->fractional_count > 0 || s->sos_infeasibility_count > 0 || s->indicator_infeasibility_count > 0) {
    *outcome = MIP_STATE_FRACTIONAL;
    return 0;
  }
  // An integral solution is still branched when the search record forces a
  // branching or a product term of the objective is violated: one rule for
  // both flags.
  *outcome = MIP_STATE_INTEGRAL;
  if (s->forced_branch || s->product_violation) *outcome = MIP_STATE_FRACTIONAL;
  return 0;
}
