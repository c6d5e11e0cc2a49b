// polish: solution polishing (see polish.h).
#include "mip/driver/polish.h"
#include "mip/records/status.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "mip/search/sequential.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t kNoCount = 9223372036800000000LL;

// The member of a stop pair that has a solution.
int with_solution(int s, int64_t open_nodes) {
  switch (s) {
    case MIPST_OPTIMAL_TOL: return open_nodes == 0 ? MIPST_OPTIMAL : s;
    case MIPST_NODE_LIM_INFEAS: return MIPST_NODE_LIM_FEAS;
    case MIPST_TIME_LIM_INFEAS: return MIPST_TIME_LIM_FEAS;
    case MIPST_ABORT_INFEAS: return MIPST_ABORT_FEAS;
    case MIPST_DETTIME_LIM_INFEAS: return MIPST_DETTIME_LIM_FEAS;
    case 204: return 203;
    default: return s;
  }
}

// The status text of s with its first letter in upper case.
const char *status_text(Environment *env, int s, char *buffer) {
  lp_get_stat_string(env, s, buffer);
  if (buffer[0] >= 'a' && buffer[0] <= 'z') buffer[0] = static_cast<char>(buffer[0] - 'a' + 'A');
  return buffer;
}

// The reason of a polish-after start for the announcement.
const char *start_reason(Environment *env, int s, char *buffer, size_t size) {
  switch (s) {
    case MIPST_OPTIMAL_TOL: return " (PolishAfterEpGap, PolishAfterEpAGap)";
    case MIPST_SOL_LIM: return " (PolishAfterIntSol)";
    case MIPST_NODE_LIM_FEAS: return " (PolishAfterNode)";
    case MIPST_TIME_LIM_FEAS: return " (PolishAfterTime)";
    case MIPST_DETTIME_LIM_FEAS: return " (PolishAfterDetTime)";
    case 203: return " (PolishAfterIteration)";
    default: {
      char text[512];
      std::snprintf(buffer, size, " (%s)", status_text(env, s, text));
      return buffer;
    }
  }
}

// The announcement on the results channel; the messages charge no work.
// Returns s mapped to its member with a solution when an incumbent exists.
int announce(Environment *env, int64_t open_nodes, bool incumbent, bool by_time, int s) {
  clk_push_counter(env->counters, clk_get_default_counter());
  if (incumbent) s = with_solution(s, open_nodes);
  VRNCHANNELptr results = env->channel_ptr[2];
  char text[512];
  if (by_time) {
    const double t = env->mip_params->polishtime;
    msg_printf(env, results, "\n%s.\n", status_text(env, s, text));
    msg_printf(env, results,
               t >= 1000000 ? "Spending an additional %.4e seconds polishing solution.\n\n"
                            : "Spending an additional %.0f seconds polishing solution.\n\n",
               t);
  } else {
    char reason[600];
    msg_printf(env, results, "\nStarting condition for polishing reached");
    msg_printf(env, results, "%s", start_reason(env, s, reason, sizeof reason));
    msg_printf(env, results, ".\n");
    msg_printf(env, results, "Starting solution polishing.\n\n");
  }
  clk_pop_counter(env->counters);
  return s;
}

// What polishing changes, saved on entry and put back on every exit.
struct PolishSaved {
  MipParams mip;
  double tilim = 0, dettilim = 0;
  int64_t checkpoint = 0;
  int64_t carried_nodes = 0;
  int32_t restart_allowed = 0;
  double pool_absolute = 0, pool_relative = 0;
  int64_t rins_frequency = 0, population_frequency = 0;  // the search record's
};

void save(Environment *env, MipObject *mip, PolishSaved *v) {
  std::memcpy(&v->mip, env->mip_params, sizeof(MipParams));
  v->tilim = env->lp_params->tilim;
  v->dettilim = env->lp_params->dettilim;
  v->checkpoint = mip->summary.restart_node_limit;
  v->carried_nodes = mip->summary.carried_nodes;
  v->restart_allowed = mip->restart_allowed;
  if (mip->working_pool) {
    v->pool_absolute = mip->working_pool->absolute_tolerance;
    v->pool_relative = mip->working_pool->relative_tolerance;
  }
}

void restore(Environment *env, MipObject *mip, const PolishSaved *v) {
  std::memcpy(env->mip_params, &v->mip, sizeof(MipParams));
  env->lp_params->tilim = v->tilim;
  env->lp_params->dettilim = v->dettilim;
  mip->summary.restart_node_limit = v->checkpoint;
  mip->summary.carried_nodes = v->carried_nodes;
  mip->restart_allowed = v->restart_allowed;
  if (mip->working_pool) {
    mip->working_pool->absolute_tolerance = v->pool_absolute;
    mip->working_pool->relative_tolerance = v->pool_relative;
  }
  // The run's own limits again: the polish deadline or the polish-after times
  // end with polishing.
  env_set_limits(env, v->tilim, v->dettilim);
}

}  // namespace

int mip_polish_start_test(Environment *env, vrnlp *lp, int s) {
  if (!mip_polish_takes_search(env, s)) return s;
  lp->solnstat = s;
  return 0;
}

int mip_polish_solution(Environment *env, vrnlp *orig, vrnlp *lp, MipObject *mip, Stopwatch *run, Stopwatch *search,
                        MipSearchOutcome *outcome) {
  MipParams *M = env->mip_params;
  const int s = outcome->mip_status;
  if (!mip_polish_takes_search(env, s)) return 0;
  const bool by_time = !mip_polish_after_active(env);
  const bool display = M->mipdisplay != 0;
  // Nothing to polish: the search kept for polishing goes.
  if (!mip_incumbent_or_history_exists(mip->incumbent)) {
    mip_free_suspended_search(env, mip);
    if (!(M->polishtime > 0)) return 0;
    const MipObject *om = orig && orig->mip ? orig->mip->mip_object : nullptr;
    const bool start_values = om && om->incumbent && mip_incumbent_has_values(om->incumbent);
    outcome->mip_status = start_values ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
    if (display) {
      clk_push_counter(env->counters, clk_get_default_counter());
      msg_printf(env, env->channel_ptr[2],
                 start_values ? "\nTrouble polishing MIP start.\n\n"
                              : "\nPolishing requested, but no solution to polish.\n\n");
      clk_pop_counter(env->counters);
    }
    return 0;
  }
  MipSearchRecord *rec = lp->mip ? lp->mip->search : nullptr;
  if (!rec) {
    mip_free_suspended_search(env, mip);
    return VRNERR_NULL_POINTER;
  }
  // The search stopped between nodes stays in the MIP object: polishing takes
  // up its tree and node LP where it stopped.  Without it, it searches once
  // more from the root.
  const bool kept = mip->suspended_search != nullptr;
  const bool incumbent = mip_incumbent_exists(mip->incumbent, nullptr) ||
                         (orig && orig->mip && orig->mip->mip_object &&
                          mip_incumbent_exists(orig->mip->mip_object->incumbent, nullptr));
  int reported = s;
  if (display) reported = announce(env, outcome->nodes_left, incumbent, by_time, s);

  PolishSaved saved;
  save(env, mip, &saved);
  // Polishing settings: RINS and the evolution of the solutions at every node,
  // a node line at every node when the interval is set, no restart.
  M->rinsheur = 1;
  M->population_submip_frequency = 1;
  if (M->mipinterval > 0) M->mipinterval = 1;
  M->restart_checkpoint_step = -1;
  mip->summary.restart_node_limit = -1;
  mip->restart_allowed = 0;
  M->polish_effort_factor = 1e75;
  // The search taken up keeps its record: its heuristic frequencies change
  // there (a search from the root copies them from the parameters).
  if (kept) {
    saved.rins_frequency = rec->rins_frequency;
    saved.population_frequency = rec->population_submip_frequency;
    rec->rins_frequency = 1;
    rec->population_submip_frequency = 1;
  }
  if (by_time) {
    // Every limit lifted but the polish deadline.
    M->nodelim = kNoCount;
    M->intsollim = kNoCount;
    M->search_iteration_budget = kNoCount;
    M->epgap = 0;
    M->epagap = 0;
    if (mip->working_pool) {
      mip->working_pool->relative_tolerance = 0;
      mip->working_pool->absolute_tolerance = 0;
    }
    env_set_limits(env, clk_stopwatch_seconds(env, &rec->clock) + M->polishtime, 1e75);
  } else {
    // The polish-after conditions are met: the run goes on to the ordinary limits.
    M->polishafterepagap = 0;
    M->polishafterepgap = 0;
    M->polishafternode = kNoCount;
    M->polishafterintsol = kNoCount;
    M->polishaftertime = 1e75;
    M->polishafterdettime = 1e75;
    env_set_limits(env, env->lp_params->tilim, env->lp_params->dettilim);
    // The node limit and the iteration budget count over both searches: the
    // search taken up counts from where the call took the run up.
  }
  // The nodes of the first search count toward the node limit of a search
  // from the root.
  if (!kept) mip->summary.carried_nodes += outcome->nodes;

  MipSearchOutcome polished{};
  mip->search_in_progress = 1;
  const int st = mip_branch_and_bound(env, lp, mip, orig, run, search, &polished);
  mip->search_in_progress = 0;
  // A search polishing stopped stays no longer: a later run starts afresh.
  mip_free_suspended_search(env, mip);
  restore(env, mip, &saved);
  if (MipSearchRecord *now = kept && lp->mip ? lp->mip->search : nullptr) {
    now->rins_frequency = saved.rins_frequency;
    now->population_submip_frequency = saved.population_frequency;
  }

  // The search taken up counts its nodes and iterations on from the first.
  if (!kept) {
    polished.nodes += outcome->nodes;
    polished.iterations += outcome->iterations;
  }
  outcome->nodes = polished.nodes;
  outcome->iterations = polished.iterations;
  outcome->incumbents += polished.incumbents;
  outcome->nodes_left = polished.nodes_left;
  // Both searches prove their bounds on the same problem.
  outcome->best_bound = std::max(outcome->best_bound, polished.best_bound);
  if (polished.mip_status == MIPST_OPTIMAL) outcome->best_bound = polished.best_bound;
  const int p = polished.mip_status;
  const bool time_stop = p == MIPST_TIME_LIM_FEAS || p == MIPST_TIME_LIM_INFEAS || p == MIPST_DETTIME_LIM_FEAS ||
                         p == MIPST_DETTIME_LIM_INFEAS;
  outcome->mip_status = by_time && time_stop ? reported : p;
  return st;
}
