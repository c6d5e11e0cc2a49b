// mipheur2: the node heuristic driver and the propagation-based dives (see
// mipheur2.h).
#include "heur/mipheur2.h"

#include <algorithm>
#include <cmath>

#include "cuts/cuts.h"
#include "heur/heurmgr.h"
#include "heur/mipheur.h"
#include "mip/mipbbusr.h"
#include "mip/mipincumbent.h"
#include "mip/miplog.h"
#include "mip/mipobject.h"
#include "mip/mipsearch.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Runs the primal heuristics at a node in a fixed order and turns their outcome into statuses the
// search can act on. The root entry calls the driver, which sends nearly every heuristic through
// the dispatcher and ends early on a nonzero status. Success counts, the fail streak and the
// random state live in the search record, so one call shapes which methods the next one tries. The
// root entry finally separates stop statuses from errors.
constexpr int kMethodMap[5] = {3, 4, 5, 6, 7};
constexpr int kLooseMap[4] = {14, 15, 16, 17};

// A cutoff of 1e75 or more means that no solution is known yet.
bool no_incumbent(const MipObject *mip) { return mip_incumbent_cutoff_unlocked(mip->incumbent) >= 1e75; }

// The MIP object's binary and general-integer counts, counted on first use.
void count_integer_columns(Environment *env, MipObject *mip, const vrnlp *problem) {
  // A negative count means not counted yet. Without column types both counts become 0, so a
  // problem that has columns does not pass as all integer.
  if (mip->binary_count >= 0 && mip->integer_count >= 0) return;
  const ProblemData *d = problem->data;
  int b = 0, g = 0;
  for (int j = 0; d->ctype && j < d->ncols; ++j) {
    b += d->ctype[j] == 'B';
    g += d->ctype[j] == 'I';
  }
  mip->binary_count = b;
  mip->integer_count = g;
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols));
}

}  // namespace

int heur_run_node_heuristics(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                             MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int at_root,
                             int64_t pump_block, int gate, int thread_slot, int worker_arg, int log_open_adjust,
                             int64_t log_iter_offset) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->incumbent) return 0;
  WorkCounter *counter = env_counter(env);
  const MipParams *mp = env->mip_params;
  HeuristicScheduleState &state = rec->heuristic_schedule;
  if (at_root) rec->skip_lp_heuristics = 0;
  // The message timer of the root.
  Stopwatch timer;
  clk_init_stopwatch(&timer);
  const bool timed = at_root && mip->mode == 0 && rec->display > 0;
  if (timed) clk_start_stopwatch(env, &timer);
  else clk_clear_stopwatch(&timer);

  int st = 0;
  uint64_t type_work = 0;
  // One dispatcher call; true when the driver must end.
  auto run = [&](int id, const double *point, int *got) {
    double obj = 1e75;
    *got = 0;
    st = heur_run_heuristic(env, mip->heuristic_stats, id, mip, problem, nullptr, node_lp, node_ctx, lp_ctx, node,
                            point, thread_slot, worker_arg, log_open_adjust, log_iter_offset, got, &obj, -1);
    // A later success overwrites the objective, so the caller gets the value of the last solution
    // found in this call.
    if (*got) {
      *found = 1;
      *objective = obj;
      state.fail_streak = 0;
      if (timed) clk_mark_stopwatch_ticks(env, &timer);
    }
    return st != 0;
  };
  // The impact dive, called directly: its own line and termination question.
  auto run_impact = [&]() {
    int dive_found = 0;
    double obj = 1e75;
    {
      // The inner block ends the source tag and the guard before the status is judged. finish
      // takes the dive's status and may replace it.
      HeurSourceScope source(HEUR_SOURCE_IMPACT_DIVE);
      HeurNodeGuard guard(env, mip, problem, node_lp, node_ctx, lp_ctx);
      st = guard.status();
      if (!st) st = heur_impact_dive(env, mip, problem, node_lp, node_ctx, lp_ctx, node, &dive_found, &obj, thread_slot);
      st = guard.finish(st);
    }
    // Running into the deterministic time limit ends only the dive; the driver goes on with the
    // next heuristic.
    if (env_is_dettime_limit_status(st)) st = 0;
    if (st) return true;
    if (dive_found) {
      *found = 1;
      *objective = obj;
      state.fail_streak = 0;
      if (rec->display >= 3) {
        const double sense = problem->data->objsen < 0 ? -1.0 : 1.0;
        mip_log_found_incumbent_message(env, &rec->clock, sense, obj);
      }
    }
    if (dive_found || mp->pool_heuristic_bound) st = heur_check_termination(env, problem, mip, rec->solution_limit);
    return st != 0;
  };
  int got = 0;

  // A test filter: one id alone at the root, nothing elsewhere.
  if (const int only = heur_test_filter()) {
    if (at_root) {
      if (only == HEUR_SOURCE_IMPACT_DIVE) run_impact();
      else run(only, only == 8 ? rec->lp_x : nullptr, &got);
    }
    return st;
  }

  // Thinning after many fruitless calls.
  if (rec->heuristic_frequency == 0) {
    const int64_t stride = std::max<int64_t>(rec->seqnum_stride, 1);
    const int64_t m = rec->node_counter / stride;
    const int64_t s = state.fail_streak;
    // The tests add up: a streak of 25 needs m divisible by 20 and 40, so m = 60 closes the gate
    // and m = 80 leaves it alone. From 41 on all four apply, which only multiples of 400 pass. A
    // closed gate still lets the fixed list run.
    if ((s >= 11 && m % 20 != 0) || (s >= 21 && m % 40 != 0) || (s >= 31 && m % 80 != 0) ||
        (s >= 41 && m % 100 != 0))
      gate = 0;
  }

  // The loop body runs once; break serves as the jump to the bookkeeping below, which must run on
  // early ends too.
  do {
    // The fixed list.
    if (!rec->skip_lp_heuristics && run(2, nullptr, &got)) break;
    if (run(3, nullptr, &got)) break;
    bool integral_model = gate != 0 || rec->heuristic_frequency != 0;
    if (!integral_model) {
      count_integer_columns(env, mip, problem);
      integral_model = mip->binary_count + mip->integer_count == problem->data->ncols;
    }
    if (integral_model && run(8, rec->lp_x, &got)) break;
    if (at_root && mp->mipemphasis == 3 && cut_farkas_level(mip) != -1 && run(9, nullptr, &got)) break;
    if (!rec->skip_lp_heuristics && at_root && pump_block == 0 && !lp_is_qcp(problem) && mp->fpheur >= 1 &&
        run(10, nullptr, &got))
      break;
    if (gate == 0) break;

    // The methods, drawn at nodes with probabilities that follow success.
    double p[5] = {0, 0, 0, 0, 0};
    const int64_t total = state.success[1] + state.success[2] + state.success[3] + state.success[4];
    // The weights sum to 1, and the added 3 keeps a method without successes alive. With no
    // success each gets 3/12 = 0.25; with six for the first alone it gets 9/18 = 0.5 and the
    // others 3/18. They are fixed before the loop, so a success counts from the next call on.
    for (int i = 1; i <= 4; ++i)
      p[i] = static_cast<double>(state.success[i] + 3) / static_cast<double>(total + 12);
    HeurLcg rng(&state.rng_state);
    bool stop = false;
    for (int i = 1; i <= 4 && !stop; ++i) {
      // The number is drawn before any skip, even at the root where it decides nothing, so the
      // sequence does not depend on which methods are skipped.
      const double r = rng.next();
      if (timed && clk_ticks_interval_passed(env, &timer, -1)) {
        msg_printf(env, env->channel_ptr[2], "Heuristic still looking.\n");
        msg_flush_channel(env, env->channel_ptr[2]);
        msg_flush_channel(env, env->channel_ptr[3]);
      }
      if (!at_root && !(p[i] > r)) continue;
      // This limit also holds at the root. A skipped method counts neither as success nor as
      // failure.
      if (i == 4 && rec->fractional_count > 200) continue;
      stop = run(kMethodMap[i], nullptr, &got);
      if (got) state.success[i] += 1;
      else state.fail_streak += 1;
    }
    if (stop) break;

    // The root extras, while there is no incumbent.
    if (at_root) {
      if (no_incumbent(mip) && run(12, nullptr, &got)) break;
      if (no_incumbent(mip) && run(13, nullptr, &got)) break;
      for (int id : kLooseMap)
        if (!stop && no_incumbent(mip)) stop = run(id, nullptr, &got);
      if (stop) break;
      if (no_incumbent(mip) && mp->impact_dive) {
        const ProblemData *d = problem->data;
        bool binary = d->ctype != nullptr;
        int j = 0;
        for (; binary && j < d->ncols; ++j)
          if (d->ctype[j] != 'B') binary = false;
        type_work += static_cast<uint64_t>(j);
        if (binary && run_impact()) break;
      }
      if (mp->heuristic_id_33 && no_incumbent(mip) && run(33, nullptr, &got)) break;
    }

    // The local search and integer diving.
    const int bit = at_root ? 2 : 4;
    if (mp->local_search_bits & bit) {
      if ((no_incumbent(mip) || (mp->local_search_target != 0 && mp->local_search_mode != 0)) &&
          run(34, nullptr, &got))
        break;
      if (no_incumbent(mip) && (mp->local_search_mode == 0 || mp->local_search_mode == 1)) {
        // The second attempt runs with parameter 2185 set to 2; the scope object must live until
        // the run returns.
        HeurParamScope mode(env, 2185, static_cast<int32_t>(2));
        if (run(34, nullptr, &got)) break;
      }
    }
    if (at_root && !rec->skip_lp_heuristics) {
      bool dive = false;
      switch (mp->integer_diving) {
        case 0: dive = !lp_is_qcp(problem) && mp->fpheur >= 0 && no_incumbent(mip); break;
        case 1: dive = no_incumbent(mip); break;
        case 2: dive = true; break;
        default: dive = false;
      }
      if (dive && run(18, nullptr, &got)) break;
    }
  } while (false);

  // Failures after a success in the same call have raised the streak again, so it is cleared once
  // more here.
  if (*found) state.fail_streak = 0;
  // The root call starts with the flag cleared and leaves the configured value for the node calls
  // that follow.
  if (at_root) rec->skip_lp_heuristics = mp->skip_submip_schedules;
  clk_charge(counter, type_work);
  return st;
}

int heur_split_stop_status(int status, int has_incumbent, int *stop) {
  *stop = 0;
  // These cases must come before the range test, since 108, 114 and 132 also lie within 101 to
  // 132. For example, 108 with an incumbent gives stop 107 and returns 0, while 1001 comes back as
  // an error with stop 0.
  switch (status) {
    case 0: return 0;
    case 108: *stop = has_incumbent ? 107 : 108; return 0;
    case 132: *stop = has_incumbent ? 131 : 132; return 0;
    case 114: *stop = has_incumbent ? 113 : 114; return 0;
    case 204: *stop = has_incumbent ? 203 : 204; return 0;
    default: break;
  }
  if (status >= 101 && status <= 132) {
    *stop = status;
    return 0;
  }
  return status;
}

int heur_root_round(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *node_ctx,
                    MipCallbackData *lp_ctx, int64_t round, int *found, int *stop) {
  *found = 0;
  *stop = 0;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->incumbent || rec->heuristic_frequency == -1) return 0;
  double objective = 1e75;
  MipNode *node = rec->current_node;
  // The gate is passed as 0, so only the fixed list runs here, and the pump heuristic 10 only in
  // round 0.
  int st = heur_run_node_heuristics(env, mip, problem, node_lp, node_ctx, lp_ctx, node, found, &objective, 1, round,
                                    0, 0, 1, 1, 0);
  const int only = heur_test_filter();
  if (!st && !*found && round == 0 && !lp_is_qcp(problem) && no_incumbent(mip) && (only == 0 || only == 37)) {
    st = heur_run_heuristic(env, mip->heuristic_stats, 37, mip, problem, nullptr, node_lp, node_ctx, lp_ctx, node,
                            nullptr, 0, 1, 1, 0, found, &objective, -1);
  }
  // The incumbent is looked up after the heuristics, so a solution found just now already selects
  // the matching stop status.
  return heur_split_stop_status(st, mip_incumbent_exists(mip->incumbent, nullptr), stop);
}
