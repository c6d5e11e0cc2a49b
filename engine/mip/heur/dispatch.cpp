// dispatch: the heuristic dispatcher (see dispatch.h).
#include "mip/heur/dispatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "mip/heur/farkas_rounding.h"
#include "mip/records/heur_stats.h"
#include "mip/heur/common.h"
#include "mip/heur/dive_propagate.h"
#include "mip/heur/rounding.h"
#include "mip/heur/node_submip.h"
#include "mip/heur/local_search.h"
#include "mip/heur/feasibility_pump.h"
#include "mip/heur/submip.h"
#include "mip/heur/fix_propagate.h"
#include "mip/heur/integer_dive.h"
#include "mip/node/callback_invoke.h"
#include "mip/tree/node.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/benders_services.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Runs per id over the process (tests read them).
std::atomic<int64_t> g_runs[HEUR_ID_COUNT + 1];
// Runs, successes and work per id of the searches at depth 0.
std::atomic<int64_t> g_top_runs[HEUR_ID_COUNT + 1], g_top_found[HEUR_ID_COUNT + 1];
// The arrays have one slot more than there are ids, so an id from 1 up indexes them directly.
std::atomic<uint64_t> g_top_work[HEUR_ID_COUNT + 1];

// Large values are capped before the cast, because converting a double beyond the int range is
// undefined.
int to_int(double v) { return v >= 2147483647.0 ? 2147483647 : static_cast<int>(v); }

// Work done since the MIP object was created. A counter at or below the start gives 0 instead of
// wrapping around in the unsigned subtraction.
uint64_t mip_work_units(Environment *env, const MipObject *mip) {
  const uint64_t now = env_counter(env)->count;
  const uint64_t start = static_cast<uint64_t>(mip->created_work);
  return now > start ? now - start : 0;
}

// Runs the heuristic of the id table with its fixed arguments.
int run_table_entry(Environment *env, int id, MipObject *mip, vrnlp *problem, vrnlp *aux, vrnlp *node_lp,
                    MipHolder *holder, MipCallbackData *data, MipNode *node, const double *point, int thread_slot,
                    int worker_arg, int log_open_adjust, int64_t log_iter_offset, int *found, double *objective,
                    int start_index, double budget) {
  const int n = problem->data->ncols;
  MipSearchRecord *rec = holder ? holder->search : nullptr;
  const MipParams *mp = env->mip_params;
  // The work cap of the neighbourhood ids: min(W / 10, B / 10) in units.
  const uint64_t W = mip_work_units(env, mip);
  // An unlimited budget becomes the largest unsigned value, so only the search's own work caps the
  // run. With W = 1000 and a budget of 500 units the cap is 50; without a budget limit it is 100.
  const uint64_t Bu = budget >= 1e75 ? ~0ULL : clk_units_from_ticks(budget);
  const uint64_t cap = std::min(W / 10, Bu / 10);
  vrnlp *user = aux ? aux : problem;
  auto neighbourhood = [&](int kind, int free_cols, int sub_cols) {
    return heur_run_neighbourhood(env, mip, problem, user, node_lp, holder, data, node, kind, id, free_cols, sub_cols,
                                  cap, found, objective, thread_slot, worker_arg, log_open_adjust, log_iter_offset,
                                  start_index);
  };
  switch (id) {
    case 2: return heur_slack_aware_rounding(env, mip, problem, node_lp, holder, data, node, found, objective,
                                             thread_slot);
    case 3: case 4: case 5: case 6:
      // Ids 3 to 6 become method 0 to 3.
      return heur_method_dive(env, mip, problem, node_lp, holder, data, node, found, objective, id - 3, thread_slot);
    case 7: return heur_fix_and_resolve_dive(env, mip, problem, node_lp, holder, data, node, found, objective,
                                             thread_slot);
    case 8: return heur_fix_and_propagate(env, mip, problem, node_lp, holder, data, node, point, 1, found, objective,
                                          thread_slot);
    case 9: return heur_farkas_rounding(env, mip, problem, node_lp, holder, data, node, found, objective,
                                        thread_slot);
    case 10: return heur_feasibility_pump(env, mip, problem, node_lp, holder, data, node, found, objective,
                                          thread_slot);
    case 11: case 12: case 13: {
      const int selector = id == 11 ? 2100000000 : id == 12 ? -1 : 1;
      return heur_fix_and_propagate_from_bounds(env, mip, problem, node_lp, holder, data, node, selector, found,
                                                objective, thread_slot, start_index);
    }
    case 14: case 15: case 16: case 17:
      // Ids 14 to 17 pass -1, 0, 1 and 2 here.
      return heur_fixprop_heuristic(env, mip, problem, node_lp, holder, data, node, id - 15, 25, 100, 0, 1, 0, found,
                                    objective, nullptr, thread_slot);
    case 18: return heur_integer_dive(env, mip, problem, node_lp, holder, data, node, found, objective, thread_slot);
    // Ids 19 to 22 share one kind and differ only in the column limit: for n = 100 it is 100, 33,
    // 20 and 2. The division truncates, so below 50 columns id 22 passes 0.
    case 19: return neighbourhood(0, n, 2100000000);
    case 20: return neighbourhood(0, n / 3, 2100000000);
    case 21: return neighbourhood(0, n / 5, 2100000000);
    case 22: return neighbourhood(0, n / 50, 2100000000);
    case 23: return neighbourhood(1, 2100000000, 2100000000);
    case 24: return neighbourhood(2, n, 2100000000);
    case 26: return neighbourhood(4, 2100000000, 2100000000);
    case 27: return neighbourhood(5, n, 2100000000);
    case 28: return heur_node_submip(env, mip, problem, node_lp, holder, data, node, found, objective, 1,
                                     thread_slot);
    case 29: return heur_local_branching(env, mip, problem, node_lp, holder, data, node, found, objective,
                                         thread_slot, log_open_adjust, log_iter_offset);
    case 30: return heur_evolve_solutions(env, mip, problem, user, node_lp, holder, data, node, found, objective,
                                          thread_slot, worker_arg, log_open_adjust, log_iter_offset);
    case 31: return heur_three_solution_agreement(env, mip, problem, user, node_lp, holder, data, node, found,
                                                  objective, thread_slot, worker_arg, log_open_adjust,
                                                  log_iter_offset);
    case 32: {
      const double dn = n;
      // The first term of each minimum rules on large problems, the second on small ones. For n =
      // 10000 the limits are 8500 (below 9800) and 2700 (below 5000).
      return neighbourhood(8, std::min(to_int(0.8 * dn + 500), to_int(0.98 * dn)),
                           std::min(to_int(0.25 * dn + 200), to_int(0.5 * dn)));
    }
    case 33: return heur_propagation_dive(env, mip, problem, node_lp, holder, data, node, found, objective,
                                          thread_slot);
    case 34: {
      // A later node halves the target and the rounds of the local search.
      double target = mp->local_search_target;
      int64_t rounds = mp->local_search_rounds;
      if (node && node->seqnum != 0) {
        target *= 0.5;
        // Values below 1 are not halved but replaced by -2. A positive count rounds down, so 5
        // becomes 2 and 1 becomes 0.
        rounds = rounds < 1 ? -2 : rounds / 2;
      }
      return heur_local_search(env, mip, problem, node_lp, holder, data, target, node, rounds, 0, 0, 0, found,
                               objective, thread_slot);
    }
    case 35: return heur_run_feasibility_submip(env, problem, holder, mip, rec, node_lp, data, node, -1, 0, 1,
                                                thread_slot, found, objective);
    case 36:
      // The service is optional; without it the outputs are set as for a run that found nothing.
      if (!mip_benders_services.heuristic) {
        if (found) *found = 0;
        if (objective) *objective = 1e75;
        return 0;
      }
      return mip_benders_services.heuristic(env, mip, problem, aux, holder, rec, thread_slot, found, objective);
    case 37: return heur_integral_fixing_submip(env, problem, holder, mip, rec, node_lp, data, node, thread_slot,
                                                found, objective);
    default: return 0;   // ids 1 and 25: the slot is kept, nothing runs
  }
}

}  // namespace

int64_t heur_dispatch_runs(int id) { return id >= 1 && id <= HEUR_ID_COUNT ? g_runs[id].load() : 0; }

// The three values are loaded one after another, so a tally taken while a heuristic finishes may
// mix old and new counts.
HeurDispatchTally heur_dispatch_tally(int id) {
  if (id < 1 || id > HEUR_ID_COUNT) return HeurDispatchTally{0, 0, 0};
  return HeurDispatchTally{g_top_runs[id].load(), g_top_found[id].load(), g_top_work[id].load()};
}

// Returns the ticks a run may use: 0 means do not run, 1e75 means no limit. Otherwise the budget
// grows with the search's work and the id's success rate, and shrinks by the work already spent.
double heur_work_budget(Environment *env, HeuristicStats *stats, int id, MipObject *mip) {
  if (id < 1 || id > HEUR_ID_COUNT || !mip) return 0.0;
  const MipParams *mp = env->mip_params;
  double f = mp->polish_effort_factor;
  // A negative factor counts by its size and skips the branch that lifts the limit: -2 gives f = 2
  // even when heurfreq is positive.
  if (f < 0) {
    f = -f;
  } else if (mp->heurfreq > 0 || (id == 19 && mp->rinsheur > 0) || id == 36 || id == 37) {
    f = 1e75;
  }
  if (f >= 1e75) {
    // Id 37 stays bounded even where the others run without a limit.
    if (id == 37) return 4.0 * clk_ticks_from_units(static_cast<uint64_t>(std::max<int64_t>(mip->timing_words[2], 0)));
    return 1e75;
  }
  if (!stats) return 0.0;
  // One read lock covers all four values, so they belong to the same state of the statistics; the
  // arithmetic needs no lock.
  thr_rwlock_read(env, &stats->lock);
  const int64_t A = stats->slot[0].work_units;
  const int64_t s = stats->slot[id].n_found, u = stats->slot[id].n_fruitless;
  const int64_t H = stats->slot[id].work_units;
  thr_rwlock_unlock(&stats->lock);
  const int64_t r = s + u;
  const double W = clk_ticks_from_units(mip_work_units(env, mip));
  const double N = static_cast<double>(mip->counters[0]);
  // The fixed allowance fades as counters[0] grows: half the factor is left at 1000, a quarter at
  // 3000.
  const double T = mp->heuristic_work_factor / (N / 1000.0 + 1.0);
  // The success weight lies between 1 and 4. An id never counted starts at 4, no success in 9 runs
  // gives 1 + 3 * 1 / 10 = 1.3, and successes alone keep it at 4.
  const double S = 1.0 + 3.0 * static_cast<double>(s + 1) / static_cast<double>(r + 1);
  const double tA = clk_ticks_from_units(static_cast<uint64_t>(std::max<int64_t>(A, 0)));
  const double tH = clk_ticks_from_units(static_cast<uint64_t>(std::max<int64_t>(H, 0)));
  // Two allowances apply and the smaller wins: a wider one charged with the work of all ids, and a
  // narrower one charged with this id's own work.
  double B = std::min((7629.39453125 * T + 0.2 * S * W) * f - tA, (1907.3486328125 * T + 0.05 * S * W) * f - tH);
  // A run must be able to afford twice the id's average cost so far, or it is not started. With 40
  // ticks over 4 counted runs, a budget below 20 becomes 0, as does a negative one.
  const double M = r > 0 ? 2.0 * tH / static_cast<double>(r) : 9.5367431640625;
  if (B < M) B = 0.0;
  return B;
}

int heur_run_heuristic(Environment *env, HeuristicStats *stats, int id, MipObject *mip, vrnlp *problem,
                       vrnlp *aux_problem, vrnlp *node_lp, MipHolder *node_ctx, MipCallbackData *lp_ctx,
                       MipNode *node, const double *point, int thread_slot, int worker_arg, int log_open_adjust,
                       int64_t log_iter_offset, int *found, double *objective, int start_index) {
  int got = 0;
  double obj = 1e75;
  // Both outputs are written on every exit, and a deterministic limit status reaches the caller as
  // 0.
  auto finish = [&](int st) {
    if (found) *found = got;
    if (objective) *objective = obj;
    return env_is_dettime_limit_status(st) ? 0 : st;
  };
  // An id outside the table runs nothing and touches no slot.
  if (id < 1 || id > HEUR_ID_COUNT || !env || !stats || !mip || !problem || !node_lp) return finish(0);
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  WorkCounter *counter = env_counter(env);
  const double budget = heur_work_budget(env, stats, id, mip);
  int st = 0;
  // The three-solution agreement returns at once, charging nothing, between
  // incumbent updates: no limit frame and no copy of the node LP for it then.
  const bool idle = id == 31 && !heur_three_solution_agreement_due(mip, rec);
  if (budget > 0 && !idle) {
    // A failed push returns at once, before the pop below, so frames stay paired.
    if ((st = env_push_limits_with(env, 1e75, budget))) return finish(st);
    g_runs[id].fetch_add(1, std::memory_order_relaxed);
    const uint64_t start = counter->count;
    {
      // The inner block ends the source scope and the guard before the bookkeeping. If the guard
      // reports an error the heuristic is skipped, yet guard.finish still runs.
      HeurSourceScope source(id);
      HeurNodeGuard guard(env, mip, problem, node_lp, node_ctx, lp_ctx);
      st = guard.status();
      if (!st)
        st = run_table_entry(env, id, mip, problem, aux_problem, node_lp, node_ctx, lp_ctx, node, point,
                             thread_slot, worker_arg, log_open_adjust, log_iter_offset, &got, &obj, start_index,
                             budget);
      // The node LP goes back (without any deadline: the release lifts them).
      st = guard.finish(st);
    }
    // A run stopped by its own budget is not an error. Clearing the status here lets its work
    // enter the statistics below; otherwise the budget would never be charged for it.
    if (env_is_dettime_limit_status(st)) st = 0;
    if (env->sub_mip_depth == 0) {
      g_top_runs[id].fetch_add(1, std::memory_order_relaxed);
      if (got) g_top_found[id].fetch_add(1, std::memory_order_relaxed);
      g_top_work[id].fetch_add(counter->count - start, std::memory_order_relaxed);
    }
    if (!st) {
      const uint64_t w = counter->count - start;
      thr_rwlock_write(env, &stats->lock);
      // Slot 0 collects the sum over all ids, which heur_work_budget reads as the shared
      // consumption. Runs ending in a real error are left out of both slots.
      for (int k : {id, 0}) {
        HeuristicStatSlot &slot = stats->slot[k];
        if (got) slot.n_found += 1;
        else if (w != 0) slot.n_fruitless += 1;
        slot.work_units += static_cast<int64_t>(w);
      }
      thr_rwlock_unlock(&stats->lock);
    }
    // Popped before the termination checks, so these no longer run under the heuristic's budget.
    env_pop_limits_with(env);
  }
  // A new incumbent: its line, then the question whether the search may stop.
  const int64_t limit = rec ? rec->solution_limit : env->mip_params->intsollim;
  if (got) {
    // Its line, message and incumbent file were posted by the offer.
    const int stop = heur_check_termination(env, problem, mip, limit);
    // An error from the heuristic takes precedence over the stop status.
    if (!st) st = stop;
  } else if (env->mip_params->pool_heuristic_bound) {
    // With this parameter set the check happens even if nothing was found, including when the
    // budget was 0 and no heuristic ran.
    const int stop = heur_check_termination(env, problem, mip, limit);
    if (!st) st = stop;
  }
  return finish(st);
}
