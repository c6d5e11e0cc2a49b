// runs: the budgeted runs of the solvers.  A solver works on one node at a
// time: the master prepares the solver's problem for the node, sets the run's
// budget and limits, starts an asynchronous MIP optimization through the
// remote-only table, polls it, extends or stops it at its budget, and collects
// it when it has finished; a harvest takes the solver's incumbent into the
// candidates.
#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "distmip/master.h"
#include "presolve/presolve.h"
#include "problem/problem.h"

// The cancel entry is looked up in slot 0 of the remote group on each call and cast to its
// signature. A null handle or an empty slot gives VRNERR_UNSUPPORTED_OPERATION before the request
// is touched.
int dmip_remote_cancel(VRNCENVptr h, RemoteRequest *request) {
  ApiSlot slot = h ? api_slot(h, API_FAMILY_VRNL, API_GROUP_REMOTE, 0) : nullptr;
  if (!slot) return VRNERR_UNSUPPORTED_OPERATION;
  return reinterpret_cast<RemoteCancelFunc>(slot)(h, request);
}

// State 0 means the request has ended and 2 that the run is paused at its budget; the wait cycle
// takes other values as still running. *state_p is left alone when the slot is missing.
int dmip_remote_poll(VRNCENVptr h, RemoteRequest *request, int *state_p) {
  ApiSlot slot = h ? api_slot(h, API_FAMILY_VRNL, API_GROUP_REMOTE, 1) : nullptr;
  if (!slot) return VRNERR_UNSUPPORTED_OPERATION;
  return reinterpret_cast<RemotePollFunc>(slot)(h, request, state_p);
}

// Finished statuses let dmip_solver_collect release the node and let dmip_solver_start take a new
// one. Codes outside this set keep the node, and the next start resumes it. A code may be in
// neither this set nor the limit set, such as 120, and is then resumed as well.
int dmip_status_is_finished(int status) {
  switch (status) {
    case 0: case 101: case 102: case 103: case 109: case 110: case 115: case 116: case 117: case 118:
    case 119: case 129: case 130:
      return 1;
    default:
      return 0;
  }
}

// Limit statuses mark a run that a limit cut short. The wait cycle does not restart such a solver
// in the same cycle, and its idle time is booked apart from that of a solver without work. No code
// is in both sets.
int dmip_status_is_limit(int status) {
  switch (status) {
    case 104: case 105: case 106: case 107: case 108: case 111: case 112: case 113: case 114: case 128:
    case 131: case 132:
      return 1;
    default:
      return 0;
  }
}

namespace {

// Smallest gain, in minimization form, by which a paused run's objective must beat the solver's
// cutoff to count as an improvement.
constexpr double kImprovement = 1e-10;
constexpr double kOpportunisticStepCap = 30.0;          // seconds
constexpr int64_t kDeterministicStepCap = 30000000000LL;  // work units
constexpr double kSecondsStepLimit = 100.0;
constexpr int64_t kTicksStepLimit = int64_t{1} << 50;
// The pause between sweeps: short after a sweep that the master acted on (a
// run paused or ended, a budget was extended, a run stopped), doubling while
// sweeps find every run still going, up to 100 ms.  A run's pause or end is so
// taken within about a millisecond of its event when runs are short, while
// long runs are polled ten times a second.  Nothing is slept while paused
// solvers wait for the master.
constexpr unsigned kFirstSweepPauseMicros = 1000;
constexpr unsigned kSweepPauseMicros = 100000;

// Without a run clock the elapsed time reads as 0, so the limits below are passed on undiminished.
double run_seconds(const DistMipMaster *m) {
  return m->run_clock ? clk_stopwatch_seconds(m->env, m->run_clock) : 0.0;
}
double run_ticks(const DistMipMaster *m) {
  return m->run_clock ? clk_stopwatch_ticks(m->env, m->run_clock) : 0.0;
}

// Deletes the rows of the previous node, resets the bounds to the root and
// applies the node's bound changes, rows and user cuts.
int prepare_for_node(Environment *env, DistMipSolver *s, const DistMipNode *node) {
  const DistMipMaster *m = s->master;
  const int rows = VRNLgetnumrows(s->env, s->lp);
  int st = 0;
  // Rows from index m->nrows on belong to the previous node. With m->nrows = 100 and 103 rows
  // present, rows 100 to 102 go and the root's rows stay.
  if (rows > m->nrows) st = VRNLdelrows(s->env, s->lp, m->nrows, rows - 1);
  // Both root bound vectors go in before the node's own changes. In the other order the reset
  // would wipe out the node's branching, and without it the last node's bounds would remain.
  if (!st && m->ncols > 0) st = VRNLchgbds(s->env, s->lp, m->ncols, m->col_index, m->lower_tags, m->root_lb);
  if (!st && m->ncols > 0) st = VRNLchgbds(s->env, s->lp, m->ncols, m->col_index, m->upper_tags, m->root_ub);
  if (!st && node->nbounds > 0)
    st = VRNLchgbds(s->env, s->lp, node->nbounds, node->bound_index, node->bound_type, node->bound_value);
  if (!st && node->rows) {
    // The node's row blocks are flattened into one block held by a temporary node, so that a
    // single call adds them. The temporary is freed whether or not the add succeeded.
    DistMipNode *flat = nullptr;
    st = dmip_flatten_rows(env, node->rows, &flat);
    if (!st && flat) {
      const DistMipRowBlock *b = flat->rows;
      st = VRNLaddrows(s->env, s->lp, 0, b->count, b->nnz, b->rhs, b->sense, b->beg, b->ind, b->val, nullptr,
                       nullptr);
    }
    dmip_node_free(env, &flat);
  }
  if (!st && node->user_cuts) {
    st = VRNLfreeusercuts(s->env, s->lp);
    DistMipNode *flat = nullptr;
    if (!st) st = dmip_flatten_rows(env, node->user_cuts, &flat);
    if (!st && flat) {
      const DistMipRowBlock *b = flat->rows;
      st = VRNLaddusercuts(s->env, s->lp, b->count, b->nnz, b->rhs, b->sense, b->beg, b->ind, b->val, nullptr);
    }
    dmip_node_free(env, &flat);
  }
  return st;
}

// The remaining limits of the run on the solver itself, unless masked.
int set_solver_limits(DistMipSolver *s, int skip_mask) {
  const DistMipMaster *m = s->master;
  int st = 0;
  if (!(skip_mask & DMIP_SKIP_TIME) && m->time_limit < DMIP_INFINITY) {
    const double left = m->time_limit - run_seconds(m);
    st = VRNLsetdblparam(s->env, 1039, left > 0 ? left : 0.0);
  }
  if (!st && !(skip_mask & DMIP_SKIP_DETTIME) && m->dettime_limit < DMIP_INFINITY) {
    const double left = m->dettime_limit - run_ticks(m);
    st = VRNLsetdblparam(s->env, 1127, left > 0 ? left : 0.0);
  }
  if (!st && !(skip_mask & DMIP_SKIP_NODES) && m->node_limit < DMIP_NO_LIMIT) {
    const int64_t left = m->node_limit - m->nodes_done;
    st = VRNLsetlongparam(s->env, 2017, left > 0 ? left : 0);
  }
  if (!st && !(skip_mask & DMIP_SKIP_SOLUTIONS) && m->solution_limit < DMIP_NO_LIMIT) {
    int64_t left = m->solution_limit - m->incumbent_count;
    if (left < 0) left = 0;
    // The solution limit is sent just when at most one more solution is allowed. With a limit of 5
    // and 4 incumbents, left is 1 and is sent; with 3 incumbents, left is 2 and the solver's
    // setting is not changed.
    if (left <= 1) st = VRNLsetlongparam(s->env, 2015, left);
  }
  if (!st && !(skip_mask & DMIP_SKIP_ITERATIONS) && m->iteration_limit < DMIP_NO_LIMIT) {
    const int64_t left = m->iteration_limit - m->iterations;
    st = VRNLsetlongparam(s->env, 2133, left > 0 ? left : 0);
  }
  return st;
}

// Reads the solver's own deterministic clock in work units, with a negative reading taken as 0.
// Start and collect each read it, and the difference is the work charged to the run.
int read_units(DistMipSolver *s, int64_t *units) {
  double ticks = 0.0;
  const int st = VRNLgetdettime(s->env, &ticks);
  if (st) return st;
  *units = static_cast<int64_t>(clk_units_from_ticks(ticks > 0 ? ticks : 0.0));
  return 0;
}

}  // namespace

// Starts or resumes the solver's run without waiting for it. Success with *started = 0 means the
// solver had no node left to work on, so callers must test the flag before they put it on the
// running list.
int dmip_solver_start(Environment *env, DistMipSolver *s, int *started, int skip_mask) {
  *started = 0;
  const RemoteOnlyTable *t = dmip_remote_table(s->env);
  // A status that is set but not finished means the last run stopped partway through its node. The
  // problem is then left as it is, since preparing it again would change the rows and bounds of a
  // search to be continued.
  const bool resume = s->last_status >= 0 && !dmip_status_is_finished(s->last_status);
  if (!resume && !s->node) {
    DistMipNode *node = nullptr;
    int st = dmip_heap_pop_live(&s->local_heap, s->master, &node);
    if (st) return st;
    if (!node) return 0;
    s->node = node;   // held by the solver from here on, also when the preparation fails
    st = prepare_for_node(env, s, node);
    if (st) return st;
  }
  if (!t || !t->set_budget || !t->mipopt_start) return VRNERR_UNSUPPORTED_OPERATION;
  // A tick budget of 0 or less stands for no limit, which is why dmip_solver_collect never lets a
  // used-up budget fall to 0.
  const int64_t units = s->limits.tick_budget > 0 ? s->limits.tick_budget : DMIP_NO_LIMIT;
  int st = t->set_budget(s->env, units, s->limits.seconds_budget);
  if (st) return st;
  // The clock is read before the optimization starts, as dmip_solver_collect subtracts this value
  // to find the run's work.
  st = read_units(s, &s->start_ticks);
  if (st) return st;
  s->start_wall = clk_wall_seconds();
  s->started_cutoff = s->last_cutoff;
  // While the run is open its status is -1, so the search ignores the bound of the earlier run and
  // relies on the node's own bound.
  s->last_status = -1;
  st = set_solver_limits(s, skip_mask);
  if (st) return st;
  st = t->mipopt_start(s->env, s->lp, &s->request);
  if (st) return st;
  *started = 1;
  return 0;
}

// Joins the request, reads the run's figures, and charges its work and time to the budgets.
// Without both a node and a request it returns 0 and leaves the outputs untouched, so status_out
// must be initialized by a caller that reads it.
int dmip_solver_collect(Environment *env, DistMipSolver *s, int *status_out, int64_t *iteration_total) {
  if (!s->node || !s->request) return 0;
  const RemoteOnlyTable *t = dmip_remote_table(s->env);
  if (!t || !t->join) return VRNERR_UNSUPPORTED_OPERATION;
  int st = t->join(s->env, &s->request);
  // The handle is cleared even when the join failed, so no later step cancels or joins the same
  // request again.
  s->request = nullptr;
  if (st) return st;
  int64_t units = 0;
  st = read_units(s, &units);
  if (st) return st;
  const int64_t nodes = VRNLgetnodecnt(s->env, s->lp);
  const int64_t left = VRNLgetnodeleftcnt(s->env, s->lp);
  const int64_t iterations = VRNLgetmipitcnt(s->env, s->lp);
  const int status = VRNLgetstat(s->env, s->lp);
  s->last_status = status;
  if (dmip_status_is_failure(status)) s->failure = status;
  s->stopped_by_limit = dmip_status_is_limit(status) ? 1 : 0;
  // A run cut off before its first node has proved nothing, so its bound is minus infinity. The
  // search takes the larger of this and the node's bound, so the node's bound still holds.
  if (s->stopped_by_limit && nodes <= 0) {
    s->bound = -DMIP_INFINITY;
  } else {
    double value = 0.0;
    st = VRNLgetbestobjval(s->env, s->lp, &value);
    if (st == VRNERR_NO_SOLN) {
      s->bound = -DMIP_INFINITY;
    } else if (st) {
      return st;
    } else {
      // The bound is turned into minimization form and capped at the cutoff. For a maximization
      // with value 50 and cutoff 45, it is min(-50, -45) = -50.
      s->bound = dmip_bound_under_cutoff(s->master, s, s->master->objsen * value);
    }
  }
  if (units > s->start_ticks) {
    const int64_t d = units - s->start_ticks;
    // What is left of the budget is kept at 1 or more, since 0 would mean no limit at the next
    // start. A budget of 1000 after 1200 units of work becomes 1, while a budget of 0 stays
    // unlimited.
    if (s->limits.tick_budget != 0) s->limits.tick_budget = s->limits.tick_budget - d > 0 ? s->limits.tick_budget - d : 1;
    // Work adds up over all runs of the solver in a cycle. The search charges the master with the
    // largest such sum and then resets it.
    s->charged_ticks += d;
  }
  const double now = clk_wall_seconds();
  if (now > s->start_wall) {
    const double b = s->limits.seconds_budget - (now - s->start_wall);
    s->limits.seconds_budget = b > 0 ? b : 0.0;
  }
  if (dmip_status_is_finished(status)) {
    // Pinned nodes are not freed here; the solver just lets go of its pointer. An unpinned node
    // belongs to the solver and ends with its run.
    if (s->node && !s->node->pinned) dmip_node_free(env, &s->node);
    s->node = nullptr;
    if (nodes <= 1) ++s->short_runs;
    ++s->total_runs;
    s->total_nodes += nodes;
    s->total_iterations += iterations;
    if (iteration_total) *iteration_total += iterations;
    s->run_nodes = s->run_left = s->run_iterations = 0;
  } else {
    // Figures of an unfinished run replace the earlier ones and stay out of the totals until its
    // node is finished or the solver is dropped. Adding them at each stop would count the same
    // nodes repeatedly.
    s->run_nodes = nodes;
    s->run_left = left;
    s->run_iterations = iterations;
  }
  if (status_out) *status_out = status;
  return 0;
}

// Drives the started runs until both the running and the paused list are empty, or until a failure
// ends the loop. Each round first decides about paused solvers, then polls the running ones and
// acts on what it found. Solvers move between the two lists as they pause, go on, end or restart.
int dmip_wait_cycle(DistMipSolver *solvers, DistMipMaster *m) {
  Environment *env = m->env;
  const int n = m->solver_count;
  // Per solver: idle mark (0 none, 1 idle, 2 stopped at a limit), the run
  // clock's seconds when it was set, and whether its request was cancelled.
  int32_t *idle = mem_alloc_n<int32_t>(env, n);
  double *idle_at = mem_alloc_n<double>(env, n);
  int32_t *cancelled = mem_alloc_n<int32_t>(env, n);
  if (!idle || !idle_at || !cancelled) {
    mem_free(env->allocator, &idle);
    mem_free(env->allocator, &idle_at);
    mem_free(env->allocator, &cancelled);
    return VRNERR_NO_MEMORY;
  }
  for (int i = 0; i < n; ++i) {
    idle[i] = 0;
    idle_at[i] = 0.0;
    cancelled[i] = 0;
  }
  // The first mark and its time stay, so later sweeps that find the solver idle again do not
  // shorten its measured idle time.
  auto set_idle = [&](int i, int mark) {
    if (idle[i] == 0) {
      idle[i] = mark;
      idle_at[i] = run_seconds(m);
    }
  };
  const bool deterministic = !m->opportunistic;
  bool terminated = false;
  bool restart = true;
  bool improved = false;
  int st = 0;
  // Poll states of one sweep, kept so that a deterministic master acts on a
  // sweep only once no request runs any more.
  int32_t *state = mem_alloc_n<int32_t>(env, n);
  int32_t *swept = mem_alloc_n<int32_t>(env, n);   // in `running` when the sweep is acted on
  if (!state || !swept) st = VRNERR_NO_MEMORY;
  unsigned pause = kFirstSweepPauseMicros;

  while (!st && (m->running.count > 0 || m->paused.count > 0)) {
    bool acted = false;
    // 1. Paused solvers.
    if (!terminated && m->terminate && *m->terminate) terminated = true;
    if (terminated) {
      m->status = 114;
      // On termination paused runs join the running list, because each one must still be cancelled
      // and then seen to end by the polls. The cancelled mark keeps later rounds from cancelling
      // the same request twice.
      dmip_list_move_all(&m->paused, &m->running);
      for (DistMipSolver *s = m->running.head; s && !st; s = s->next) {
        if (cancelled[s->number] || !s->request) continue;
        cancelled[s->number] = 1;
        st = dmip_remote_cancel(s->env, s->request);
      }
      if (st) break;
    } else if (m->paused.count > 0) {
      // All solvers are looked at, not just the paused ones, as a harvest also raises the count.
      // Once set, improved holds for the rest of the cycle, so solvers that pause later are
      // stopped too.
      for (int i = 0; i < n; ++i)
        if (solvers[i].improvements > 0) improved = true;
      bool extend = false;
      if (!improved && !m->solver_failed) {
        bool all_progress = true, step_exceeds = false;
        for (DistMipSolver *s = m->paused.head; s; s = s->next) {
          // Progress means a run finished in this cycle or more nodes than at the end of the
          // previous cycle.
          if (!(s->runs_finished > 0 || s->run_nodes > s->reported_nodes)) all_progress = false;
          if (deterministic ? s->limits.tick_step > kDeterministicStepCap
                            : s->limits.seconds_step > kOpportunisticStepCap)
            step_exceeds = true;
        }
        const bool all_paused = m->paused.count == dmip_live_solvers(m);
        // Paused runs get more budget when one of them has made no progress, or when every live
        // solver is paused and no step is over the cap. With all progressing and a first step of
        // 10e9 units, they are extended by 10e9, then by 20e9; the step is then 40e9, above 30e9,
        // so they are stopped for rebalancing.
        extend = !all_progress || (all_paused && !step_exceeds);
      }
      while (m->paused.head && !st) {
        DistMipSolver *s = m->paused.head;
        const RemoteOnlyTable *t = dmip_remote_table(s->env);
        if (extend) {
          int64_t add_units = 0;
          double add_seconds = 0.0;
          DistMipRoundLimits *l = &s->limits;
          if (!deterministic) {
            // Steps double until they reach the limit, after which a fixed amount is added. A step
            // of 64 seconds adds 64 and becomes 128, and from then on each extension adds 100.
            if (l->seconds_step < kSecondsStepLimit) {
              add_seconds = l->seconds_step;
              l->seconds_step *= 2;
            } else {
              add_seconds = kSecondsStepLimit;
            }
            l->seconds_budget += add_seconds;
          } else {
            if (l->tick_step < kTicksStepLimit) {
              add_units = l->tick_step;
              l->tick_step *= 2;
            } else {
              add_units = kTicksStepLimit;
            }
            l->tick_budget += add_units;
          }
          st = t && t->extend_budget ? t->extend_budget(s->env, s->request, add_units, add_seconds)
                                     : VRNERR_UNSUPPORTED_OPERATION;
        } else {
          // After one solver has been stopped, none that finishes later in this cycle takes
          // another node, so the cycle can drain and the search can share out the nodes.
          restart = false;
          st = t && t->stop_run ? t->stop_run(s->env, s->request) : VRNERR_UNSUPPORTED_OPERATION;
        }
        // Extended or stopped, the solver goes back to the running list, where a later poll sees
        // its next pause or its end. One whose worker is gone is put on neither list.
        dmip_list_remove(&m->paused, s);
        int gone = 0;
        if (st) st = dmip_solver_gone(m, s, st, 1, &gone);
        if (!gone) dmip_list_append(&m->running, s);
        acted = true;
      }
      if (st) break;
    }

    // 2. Running solvers: one sweep of polls.
    bool still_running = false;
    for (DistMipSolver *s = m->running.head; s && !st; s = s->next) {
      int polled = 1;
      st = dmip_remote_poll(s->env, s->request, &polled);
      state[s->number] = polled;
      if (polled != 0 && polled != 2) still_running = true;
    }
    if (st) break;
    // A deterministic master waits until no run is going, then handles the solvers by number. The
    // order in which the workers happened to pause or end therefore has no effect on the result.
    if (!deterministic || !still_running) {
      // Act on the sweep in worker order.
      for (int i = 0; i < n; ++i) swept[i] = 0;
      // Membership is recorded before the lists are changed below. Without the copy, moving or
      // restarting solvers would disturb the walk over the sweep.
      for (DistMipSolver *r = m->running.head; r; r = r->next) swept[r->number] = 1;
      for (int i = 0; i < n && !st; ++i) {
        DistMipSolver *s = &solvers[i];
        if (!swept[i]) {
          if (!s->node && !s->request) set_idle(i, 1);
          continue;
        }
        if (state[i] == 0 || state[i] == 2) acted = true;
        if (state[i] == 2) {
          dmip_list_remove(&m->running, s);
          dmip_list_append(&m->paused, s);
          const RemoteOnlyTable *t = dmip_remote_table(s->env);
          RemoteProgress p{};
          st = t && t->read_progress ? t->read_progress(s->env, s->request, &p, nullptr, 0)
                                     : VRNERR_UNSUPPORTED_OPERATION;
          if (st) {
            int gone = 0;
            dmip_list_remove(&m->paused, s);
            st = dmip_solver_gone(m, s, st, 1, &gone);
            if (!gone) dmip_list_append(&m->paused, s);
            if (st || !gone) break;
            state[i] = 1;
            continue;
          }
          s->run_nodes = p.nodes;
          s->run_left = p.nodes_left;
          // A better objective becomes the new mark to beat, so the same solution is not counted
          // again at the next pause. When minimizing with a mark of 100, an objective of 99 counts
          // once, and afterwards 99 is the mark.
          if (m->objsen * p.objective < m->objsen * s->started_cutoff - kImprovement) {
            s->started_cutoff = p.objective;
            ++s->improvements;
            improved = true;
          }
        } else if (state[i] == 0) {
          dmip_list_remove(&m->running, s);
          st = dmip_solver_collect(env, s, nullptr, &m->total_iterations);
          if (!st) {
            if (s->stopped_by_limit) {
              // A solver stopped by a limit keeps its node for the next cycle, or for the
              // balancing, and is not restarted here. Its solution is still harvested.
              set_idle(i, 2);
              st = dmip_solver_harvest(m, i);
            } else {
              st = dmip_solver_harvest(m, i);
              ++s->runs_finished;
              if (!st && s->failure) {
                m->solver_failed = 1;
              } else if (!st && restart && !terminated) {
                int started = 0;
                // A free solver goes straight on to the next node of its local heap, using what is
                // left of its budget for the cycle.
                st = dmip_solver_start(env, s, &started, 0);
                if (!st && started) dmip_list_append(&m->running, s);
              }
            }
          }
          // A worker that is gone leaves the run; its node goes to the others.
          int gone = 0;
          // When the worker is gone and dropping it succeeds, st becomes 0 and the cycle goes on
          // with the others. An error from a connected worker stays in st and ends the loop.
          if (st) st = dmip_solver_gone(m, s, st, 1, &gone);
          if (st) break;
          if (!gone && !s->node && !s->request) set_idle(i, 1);
        }
        state[i] = 1;
      }
    }
    if (st) break;
    if (m->paused.count == 0 && m->running.count > 0) {
      if (acted) pause = kFirstSweepPauseMicros;
      usleep(pause);
      pause = std::min(2 * pause, kSweepPauseMicros);
    }
  }

  if (!st) {
    while (m->paused.head && !st) {
      DistMipSolver *s = m->paused.head;
      const RemoteOnlyTable *t = dmip_remote_table(s->env);
      st = t && t->stop_run ? t->stop_run(s->env, s->request) : VRNERR_UNSUPPORTED_OPERATION;
      dmip_list_remove(&m->paused, s);
      int gone = 0;
      if (st) st = dmip_solver_gone(m, s, st, 1, &gone);
      if (!gone) dmip_list_append(&m->running, s);
    }
  }
  const double end = run_seconds(m);
  for (int i = 0; i < n; ++i) {
    // The node counts are kept as the baseline for the progress test of the next cycle.
    solvers[i].reported_nodes = solvers[i].run_nodes;
    if (!idle[i]) continue;
    const double d = end - idle_at[i];
    if (d <= 0) continue;
    // Idle time of solvers without work goes to sync_time, that of solvers stopped by a limit to
    // wait_time.
    if (idle[i] == 1) m->sync_time += d;
    else m->wait_time += d;
  }
  Allocator *a = env->allocator;
  mem_free(a, &idle);
  mem_free(a, &idle_at);
  mem_free(a, &cancelled);
  mem_free(a, &state);
  mem_free(a, &swept);
  return st;
}

// Reads the solver's incumbent and, if the candidate list would take it, copies the solution out,
// pushes it and tightens the solver's cutoff. No feasible solution, or one that is not wanted, is
// a success without effect.
int dmip_solver_harvest(DistMipMaster *m, int worker) {
  Environment *env = m->env;
  DistMipSolver *s = &m->solvers[worker];
  int st = 0;
  // Zero means the root's work has not been recorded yet. The search sizes its first budget from
  // the largest such value.
  if (s->root_ticks == 0) {
    double ticks = 0.0, seconds = 0.0;
    st = VRNLEgetrootticks(s->env, s->lp, &ticks, &seconds);
    if (st) return st;
    s->root_ticks = ticks;
    s->root_seconds = seconds;
  }
  int pfeas = 0;
  st = VRNLsolninfo(s->env, s->lp, nullptr, nullptr, &pfeas, nullptr);
  if (st) return st;
  if (!pfeas) return 0;
  double objective = 0.0;
  st = VRNLgetobjval(s->env, s->lp, &objective);
  if (st) return st;
  IncumbentCandidate c{};
  // The candidate's objective is stored in minimization form, whereas its cutoff below keeps the
  // solver's own sense.
  c.objective = m->objsen * objective;
  c.worker = worker;
  // The test comes before the allocation and the transfer of the vector, so a candidate that would
  // be refused costs neither.
  if (!dmip_candidates_would_accept(&m->cands, &c)) return 0;
  st = VRNLgetcutoff(s->env, s->lp, &c.cutoff);
  if (st) return st;
  const int length = lp_get_numcols(env, m->lp);
  c.length = length;
  c.x = mem_alloc_n<double>(env, length);
  if (!c.x) return VRNERR_NO_MEMORY;
  // Solvers work on the presolved problem when there is one. Its solution is read into the shared
  // uncrush_x buffer and mapped back to the columns of m->lp.
  if (m->presolved && m->uncrush_x) {
    st = VRNLgetx(s->env, s->lp, m->uncrush_x, 0, m->ncols - 1);
    if (!st) st = post_uncrush_x(env, m->lp, c.x, m->uncrush_x, length);
  } else {
    st = VRNLgetx(s->env, s->lp, c.x, 0, m->ncols - 1);
  }
  if (st) {
    mem_free(env->allocator, &c.x);
    return st == VRNERR_NO_INT_X ? 0 : st;
  }
  // After a successful push the candidate list holds the vector, so it is freed here on failure
  // alone.
  st = dmip_candidates_push(env, &m->cands, 1, &c);
  if (st) {
    mem_free(env->allocator, &c.x);
    return st;
  }
  st = VRNLsetdblparam(s->env, m->objsen > 0 ? 2007 : 2006, c.cutoff);
  if (st) return st;
  // Recorded after the parameter call has succeeded, so last_cutoff matches what the solver really
  // uses.
  s->last_cutoff = c.cutoff;
  ++s->improvements;
  return 0;
}

// Gives the cutoff in minimization form, with an infinite one of either sign read as none. A
// maximization cutoff of 40 gives -40; multiplying minus infinity or infinity by the sense could
// give the wrong sign.
double dmip_solver_cutoff(const DistMipMaster *m, const DistMipSolver *s) {
  return std::fabs(s->last_cutoff) < DMIP_INFINITY ? m->objsen * s->last_cutoff : DMIP_INFINITY;
}

double dmip_bound_under_cutoff(const DistMipMaster *m, const DistMipSolver *s, double bound) {
  return std::min(std::min(bound, DMIP_INFINITY), dmip_solver_cutoff(m, s));
}

// A handle without a table or a connection test counts as connected. Its errors are then returned
// as failures and do not drop the solver.
int dmip_worker_connected(VRNCENVptr h) {
  const RemoteOnlyTable *t = dmip_remote_table(h);
  return !t || !t->connected || t->connected(h) ? 1 : 0;
}

int dmip_live_solvers(const DistMipMaster *m) {
  int live = 0;
  for (int i = 0; i < m->solver_count; ++i)
    if (!m->solvers[i].lost) ++live;
  return live;
}

namespace {

// The worker group made anew of the solvers still in the run (none when no
// solver is left).
int regroup(DistMipMaster *m) {
  const RemoteOnlyTable *t = m->solver_count > 0 ? dmip_remote_table(m->solvers[0].env) : nullptr;
  if (!t || !t->group_create || !t->group_free) return VRNERR_UNSUPPORTED_OPERATION;
  // The old group goes first, even when nobody is left, so that it cannot keep addressing a lost
  // worker.
  if (m->worker_group) t->group_free(&m->worker_group);
  const int live = dmip_live_solvers(m);
  if (live == 0) return 0;
  VRNENVptr *envs = mem_alloc_n<VRNENVptr>(m->env, live);
  if (!envs) return VRNERR_NO_MEMORY;
  int k = 0;
  for (int i = 0; i < m->solver_count; ++i)
    if (!m->solvers[i].lost) envs[k++] = m->solvers[i].env;
  const int st = t->group_create(envs, live, &m->worker_group);
  mem_free(m->env->allocator, &envs);
  return st;
}

}  // namespace

// Takes a solver out of the run once; a second call returns 0. With give_back set, its nodes move
// to the master's heap for the others, and the worker group is rebuilt at the end.
int dmip_drop_solver(DistMipMaster *m, DistMipSolver *s, int status, int give_back) {
  if (s->lost) return 0;
  Environment *env = m->env;
  // Set before regroup runs, since the live count and the new group leave out solvers by this
  // flag.
  s->lost = 1;
  // The first loss decides the status that the search returns if no solver and no incumbent
  // remain.
  if (!m->lost_status) m->lost_status = status ? status : VRNERR_SYSCALL;
  msg_printf(env, env->channel_ptr[1],
             "Warning: distributed MIP worker %d is lost (error %d) and left out of the run.\n", s->number, status);
  // A request of a worker that is gone ends at once.
  if (s->request) {
    const RemoteOnlyTable *t = dmip_remote_table(s->env);
    dmip_remote_cancel(s->env, s->request);
    if (t && t->join) t->join(s->env, &s->request);
    s->request = nullptr;
  }
  s->last_status = -1;
  s->bound = -DMIP_INFINITY;
  // Counts of the unfinished run are added now, as no later collection will do it.
  s->total_nodes += s->run_nodes;
  s->total_iterations += s->run_iterations;
  s->run_nodes = s->run_left = s->run_iterations = 0;
  int st = 0;
  if (give_back) {
    // Its node and the nodes queued for it are the others' to search.
    if (s->node) {
      DistMipNode *node = s->node;
      s->node = nullptr;
      st = dmip_heap_push(env, &m->node_heap, &node);
      if (node && !node->pinned) dmip_node_free(env, &node);
    }
    while (!st && s->local_heap.length > 0) {
      DistMipNode *node = nullptr;
      st = dmip_heap_pop_live(&s->local_heap, m, &node);
      if (!st && node) st = dmip_heap_push(env, &m->node_heap, &node);
      if (node && !node->pinned) dmip_node_free(env, &node);
    }
  }
  // The group is rebuilt even if handing back a node failed; that earlier failure is the one
  // returned.
  const int grouped = regroup(m);
  return st ? st : grouped;
}

// Sorts an error into a lost worker or a failure of its own. *gone = 0 with result 0 means the
// solver is still connected, and the caller's status would be replaced by 0, so callers invoke
// this with a nonzero status.
int dmip_solver_gone(DistMipMaster *m, DistMipSolver *s, int status, int give_back, int *gone) {
  *gone = 0;
  if (s->lost) {
    *gone = 1;
    return 0;
  }
  if (status == 0 || dmip_worker_connected(s->env)) return 0;
  *gone = 1;
  return dmip_drop_solver(m, s, status, give_back);
}

int dmip_drop_gone_solvers(DistMipMaster *m, int give_back) {
  for (int i = 0; i < m->solver_count; ++i) {
    DistMipSolver *s = &m->solvers[i];
    if (s->lost || dmip_worker_connected(s->env)) continue;
    const int st = dmip_drop_solver(m, s, VRNERR_SYSCALL, give_back);
    if (st) return st;
  }
  return 0;
}
