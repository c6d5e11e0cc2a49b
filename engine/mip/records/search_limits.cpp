// search_limits: the limit check and the node-keep test of the search (see
// search_limits.h).
#include "mip/records/search_limits.h"

#include <algorithm>

#include "mip/records/best_bound.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The gap is closed for the bound y: the incumbent's gap test or its cutoff
// settles it (or, without incumbent pruning, its record's cutoff), or y is
// infinite.
bool gap_closed(Environment *env, MipObject *mip, double y) {
  const MipParams *p = env->mip_params;
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  // While the pool gathers solutions the search goes on up to the pool's gap
  // bound (and without a pool gap to the end of the tree).
  if (p->pool_hold > 0)
    return (p->solnpoolgap < 1e75 || p->solnpoolagap < 1e75) && h && mip_incumbent_exists(h, nullptr) &&
           y > mip_incumbent_pruning_bound(h);
  if (p->pool_heuristic_bound) return false;
  if (y >= 1e75) return true;
  if (!h || !mip_incumbent_exists(h, nullptr)) return false;
  if (!mip_incumbent_gap_closed(env, h, y, nullptr)) return true;
  if (y >= mip_get_cutoff(env, h)) return true;
  double record_cutoff = 1e75;
  mip_incumbent_record(h, &record_cutoff);
  return p->incumbent_reductions == 0 && y >= record_cutoff;
}

// The MIP form of a stop status of the termination poll.
int stop_status(int lp_status, bool incumbent) {
  int s = env_map_stop_status_to_mip(lp_status);
  if (s == lp_status) s = 114;
  return incumbent ? s - 1 : s;
}

}  // namespace

int mip_node_keep_test(Environment *env, MipObject *mip, double x) { return gap_closed(env, mip, x) ? 0 : 1; }

int mip_check_search_limits(Environment *env, vrnlp *lp, MipObject *mip, void *, int, int *had_incumbent) {
  IncumbentHolder *h = mip->incumbent;
  const bool incumbent = h && mip_incumbent_exists(h, nullptr);
  if (had_incumbent) *had_incumbent = incumbent ? 1 : 0;
  // The bound the passes before a restart proved holds for this pass too.
  const double y = std::max(mip->best_bound ? mip_bound_without_limit(mip->best_bound) : -1e75, mip->restart_bound);
  const MipParams *M = env->mip_params;
  // Once a solution is known, the polish-after times end the search (polishing
  // then starts).
  const bool known = h && mip_incumbent_or_history_exists(h);
  if (known && (M->polishaftertime < 1e75 || M->polishafterdettime < 1e75))
    env_tighten_limits(env, M->polishaftertime, M->polishafterdettime);
  const int term = env_check_termination(env);
  if (term) return stop_status(term, incumbent);
  // Populate: the populate limit counts every solution the pools have seen.
  const int phase = lp ? mip_pool_filters_current_phase(lp) : -1;
  if ((phase == 1 || phase == 2) && mip->working_pool) {
    const SolutionPool *w = mip->working_pool;
    if (static_cast<int64_t>(w->count) + w->replaced_count + w->inherited_count >= M->populatelim) return 128;
  }
  if (gap_closed(env, mip, y)) {
    const double capped = mip->best_bound ? std::max(mip_best_bound(mip->best_bound), mip->restart_bound) : y;
    if (capped != y && !gap_closed(env, mip, capped)) return -5;
    if (capped >= 1e75) return incumbent ? 101 : 103;
    if (phase == 2) return M->solnpoolgap < 1e75 || M->solnpoolagap < 1e75 ? 130 : 129;
    double record_cutoff = 1e75;
    if (h) mip_incumbent_record(h, &record_cutoff);
    return capped >= record_cutoff ? 101 : 102;
  }
  const MipSearchRecord *s = nullptr;
  if (lp && lp->mip) s = lp->mip->search;
  const int64_t solution_limit = s ? s->solution_limit : env->mip_params->intsollim;
  const int64_t node_limit = s ? s->node_limit : env->mip_params->nodelim;
  const int64_t iteration_limit = s ? s->search_iteration_budget : env->mip_params->search_iteration_budget;
  if (phase != 1 && phase != 2 && h && mip_incumbent_update_count(h) >= solution_limit) return 104;
  if (known && mip_incumbent_update_count(h) >= M->polishafterintsol) return 104;
  int64_t nodes = 0, iterations = 0;
  if (known || iteration_limit < 9223372036800000000LL || node_limit < 9223372036800000000LL) {
    thr_rwlock_read(env, &mip->lock);
    nodes = mip->counters[0] + mip->summary.carried_nodes;
    iterations = mip_search_iteration_count(mip);
    thr_rwlock_unlock(&mip->lock);
    // A resumed search counts its limits from where this run took it up.
    if (s) {
      nodes -= s->node_base;
      iterations -= s->iteration_base;
    }
  }
  if (iterations >= iteration_limit) return incumbent ? 203 : 204;
  if (nodes >= node_limit) return incumbent ? 105 : 106;
  if (known && nodes >= M->polishafternode) return 105;
  return 0;
}
