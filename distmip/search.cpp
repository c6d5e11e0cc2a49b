// search: the distributed tree search, run in cycles by the master.
//
// A cycle takes in what the solvers found (their bounds and incumbents), keeps
// the global best bound and incumbent, decides whether the search is over,
// redistributes open nodes, gives every solver with work a budgeted run and
// waits until each run finished or used up its budget.  All values are in
// minimization form (times the objective sense); 1e75 stands for none.
//
// Determinism: in deterministic mode a cycle's budget is counted in work units
// of the solvers' own clocks and the master is charged the largest work any
// solver did, so ticks, nodes and incumbents repeat at any machine load.
#include <algorithm>
#include <cmath>

#include "distmip/master.h"
#include "mip/mip.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double DMIP_INF = DMIP_INFINITY;
constexpr int64_t DMIP_LONG_INF = DMIP_NO_LIMIT;
constexpr double SOLUTIONS_PRINT_LIMIT = 99999; // from here the count is printed in %.1e

int group_set_double(DistMipMaster *m, int which, double value) {
  const RemoteOnlyTable *t = m->solver_count > 0 ? dmip_remote_table(m->solvers[0].env) : nullptr;
  if (!t || !t->group_set_double) return VRNERR_UNSUPPORTED_OPERATION;
  return t->group_set_double(m->worker_group, which, value);
}

int group_set_long(DistMipMaster *m, int which, int64_t value) {
  const RemoteOnlyTable *t = m->solver_count > 0 ? dmip_remote_table(m->solvers[0].env) : nullptr;
  if (!t || !t->group_set_long) return VRNERR_UNSUPPORTED_OPERATION;
  return t->group_set_long(m->worker_group, which, value);
}

// Cancels and collects every open request after a failed start.
void abandon_runs(DistMipMaster *m) {
  for (int i = 0; i < m->solver_count; ++i) {
    DistMipSolver *s = &m->solvers[i];
    if (s->request) dmip_remote_cancel(s->env, s->request);
  }
  for (int i = 0; i < m->solver_count; ++i) {
    DistMipSolver *s = &m->solvers[i];
    if (s->node && s->request) dmip_solver_collect(m->env, s, nullptr, &m->total_iterations);
  }
  m->running.head = m->running.tail = nullptr;
  m->running.count = 0;
}


// The end of a search that has no solver left (every worker was lost): the
// candidates found so far are taken in, and the search ends with the status
// the limits and bounds decide, else the failure status of a search with (109)
// or without an incumbent; without one the failure that lost the workers is
// returned.
int end_without_solvers(DistMipMaster *m) {
  int accepted = 0;
  const int st = dmip_install_best_candidate(m, &accepted);
  if (st) return st;
  m->best_bound = std::min(m->best_bound, m->incumbent);
  if (m->incumbent >= DMIP_INF) return m->lost_status ? m->lost_status : VRNERR_SYSCALL;
  if (!m->status && !dmip_check_termination(m)) m->status = 109;
  return 0;
}

// Runs an operation on the worker group; when it fails because workers are
// gone, they leave the run and the operation is made again on the others.
template <class Op>
int on_group(DistMipMaster *m, Op op) {
  if (dmip_live_solvers(m) == 0) return 0;
  int st = op();
  while (st) {
    const int before = dmip_live_solvers(m);
    const int dropped = dmip_drop_gone_solvers(m, 1);
    if (dropped) return dropped;
    const int after = dmip_live_solvers(m);
    if (after == before) return st;   // a failure of its own
    if (after == 0) return 0;          // the next cycle ends the search
    st = op();
  }
  return 0;
}

// Charges the master's work counter with the largest work a solver did in
// the cycle whose runs were collected last (the balancing does it for every
// cycle that goes on; a search that ends at its termination test charges its
// last cycle here, so the master's ticks hold every cycle of the search).
void charge_last_cycle(DistMipMaster *m) {
  int64_t charge = 0;
  for (int i = 0; i < m->solver_count; ++i) {
    charge = std::max(charge, m->solvers[i].charged_ticks);
    m->solvers[i].charged_ticks = 0;
  }
  if (charge > 0 && m->work) clk_charge(m->work, static_cast<uint64_t>(charge));
}

// Makes the search's figures visible in the problem's MIP object (what a
// callback and the queries read) and asks the informational callback; *stop
// is set when it asks to end.
int publish_and_inform(DistMipMaster *m, int *stop) {
  mip_publish_outside_progress(m->env, m->lp, m->best_bound, m->node_count, m->iterations, m->nodes_left);
  *stop = mip_call_outside_info_callback(m->env, m->lp) != 0;
  return 0;
}

// The line every tenth cycle: run-clock seconds and ticks, and the pool's count.
void print_elapsed(DistMipMaster *m) {
  char suffix[64] = "";
  int pool_status = 0;
  const SolutionPool *pool = m->lp ? mip_problem_pool(m->lp, &pool_status) : nullptr;
  if (pool) {
    const double count = static_cast<double>(mip_pool_num_solutions(pool)) + mip_pool_num_replaced(pool) +
                         mip_pool_inherited_count(pool);
    if (count >= SOLUTIONS_PRINT_LIMIT) snprintf(suffix, sizeof suffix, ", solutions = %.1e", count);
    else snprintf(suffix, sizeof suffix, ", solutions = %d", static_cast<int>(count));
  }
  dmip_log_printf(m, "Elapsed time = %.2f sec. (%.2f ticks%s)", clk_stopwatch_seconds(m->env, m->run_clock),
                  clk_stopwatch_ticks(m->env, m->run_clock), suffix);
}

double param_double(Environment *env, int number, double fallback) {
  double v = fallback;
  return prm_get_double(env, number, &v) == 0 ? v : fallback;
}

// The relative gap s x (a - b) / (|a| + 1e-10) of an incumbent a and a bound
// b, 0 when its size is at most 1e-10 or |a - b| at most 1e-8.
double relative_gap(double s, double a, double b) {
  if (std::fabs(a - b) <= 1e-8) return 0.0;
  const double g = s * (a - b) / (std::fabs(a) + 1e-10);
  return std::fabs(g) <= 1e-10 ? 0.0 : g;
}

}  // namespace

int dmip_check_termination(DistMipMaster *m) {
  const bool feasible = m->incumbent < DMIP_INF;
  int status = 0;
  if (m->solver_failed) {
    for (int i = 0; i < m->solver_count; ++i) {
      const int f = m->solvers[i].failure;
      if (!f) continue;
      status = f;
      if (feasible && f == 110) status = 109;
      if (feasible && f == 117) status = 116;
      break;
    }
  }
  if (!status && feasible) {
    const double gap_rel = param_double(m->env, 2009, 1e-4);
    const double gap_abs = param_double(m->env, 2008, 1e-6);
    if (m->incumbent <= m->best_bound + 1e-10) status = 101;
    else if (relative_gap(1, m->incumbent, m->best_bound) <= gap_rel ||
             gap_abs >= std::fabs(m->incumbent - m->best_bound))
      status = 102;
  }
  if (!status && m->time_limit < DMIP_INF && clk_now(m->env) - m->start_time > m->time_limit)
    status = feasible ? 107 : 108;
  if (!status && m->dettime_limit < DMIP_INF) {
    double ticks = 0;
    if (clk_get_dettime(m->env, &ticks) == 0 && ticks - m->start_dettime > m->dettime_limit)
      status = feasible ? 131 : 132;
  }
  if (!status && m->node_limit < DMIP_LONG_INF && m->node_limit <= m->node_count) status = feasible ? 105 : 106;
  if (!status && m->incumbent_count >= m->solution_limit) status = 104;
  const bool iterations_out =
      !status && m->iteration_limit < DMIP_LONG_INF && m->iteration_limit <= m->iterations;
  if (iterations_out) status = feasible ? 203 : 204;
  if ((!status || iterations_out) && m->terminate && *m->terminate) status = feasible ? 113 : 114;
  if (status) m->status = status;
  return status;
}

int dmip_tree_search(DistMipMaster *m, int64_t tick_budget, Stopwatch *search_clock, double time_slice) {
  (void)search_clock;
  Environment *env = m->env;
  const int n = m->solver_count;
  dmip_log_header(m);
  bool first = true;
  double max_root_ticks = 0, max_root_seconds = 0;
  const double factor = param_double(env, 2168, 1.0);
  for (;;) {
    // Workers found gone since the last cycle leave the run, their work goes
    // to the others; with none left the search ends with what it found.
    int st = dmip_drop_gone_solvers(m, 1);
    if (st) return st;
    if (dmip_live_solvers(m) == 0) {
      charge_last_cycle(m);
      return end_without_solvers(m);
    }
    // 1-3. The cycle's bound: what is left in the heaps and the solvers' runs.
    double cycle_bound = std::min(std::min(m->incumbent, dmip_heap_best_bound(&m->node_heap)), DMIP_INF);
    if (m->cycles > 0 && m->cycles % 10 == 0) print_elapsed(m);
    for (int i = 0; i < n; ++i) {
      DistMipSolver *s = &m->solvers[i];
      max_root_ticks = std::max(max_root_ticks, s->root_ticks);
      max_root_seconds = std::max(max_root_seconds, s->root_seconds);
      if (s->node && !s->lost) {
        st = dmip_solver_harvest(m, i);
        int gone = 0;
        if (st) st = dmip_solver_gone(m, s, st, 1, &gone);
        if (st) return st;
      }
      double b;
      if (s->node && !s->lost) {
        const double run_bound = s->last_status < 0 ? -DMIP_INF : s->bound;
        b = std::min(dmip_heap_best_bound(&s->local_heap), std::max(s->node->bound, run_bound));
      } else {
        b = s->local_heap.length > 0 ? dmip_heap_best_bound(&s->local_heap) : cycle_bound;
      }
      cycle_bound = std::min(cycle_bound, b);
    }
    // A node given back by a solver lost on the way counts with the heap.
    cycle_bound = std::min(cycle_bound, dmip_heap_best_bound(&m->node_heap));
    m->best_bound = std::max(m->best_bound, cycle_bound);
    // 5. The best candidate becomes the incumbent when it improves on it.
    int accepted = 0;
    st = dmip_install_best_candidate(m, &accepted);
    if (st) return st;
    m->best_bound = std::min(m->best_bound, m->incumbent);
    // 7. Prune the heaps after a new incumbent.
    if (m->incumbent_count > m->pruned_at) {
      const double prune = std::min(m->objsen * m->cutoff,
                                    m->incumbent + 1e-10 + 1e-10 * std::fabs(m->incumbent));
      dmip_heap_prune(env, &m->node_heap, prune);
      for (int i = 0; i < n; ++i) dmip_heap_prune(env, &m->solvers[i].local_heap, prune);
      m->pruned_at = m->incumbent_count;
    }
    const int flag = accepted || (first && m->incumbent < DMIP_INF);
    // 9. A tighter cutoff goes to every solver.
    if (m->cutoff != m->sent_cutoff) {
      st = on_group(m, [&] { return group_set_double(m, m->objsen >= 0 ? 2007 : 2006, m->cutoff); });
      if (st) return st;
      m->sent_cutoff = m->cutoff;
      for (int i = 0; i < n; ++i) m->solvers[i].last_cutoff = m->cutoff;
    }
    // 10-11. Decided, or the termination test decides.
    if (m->status || dmip_check_termination(m)) {
      charge_last_cycle(m);
      if (flag) dmip_log_progress(m, 1);
      return 0;
    }
    // 12. Redistribute; no open node left ends the search.
    int done = 0;
    st = dmip_balance(m, &done, search_clock, flag);
    if (st) return st;
    if (done) return 0;
    int stop = 0;
    st = publish_and_inform(m, &stop);
    if (st) return st;
    if (stop) return 114;
    // 14. The cycle's budget.
    DistMipRoundLimits limits = {DMIP_LONG_INF, 0, DMIP_INF, 0, 0, 0};
    if (m->opportunistic) {
      if (time_slice < 0.5) time_slice = std::max(0.5, max_root_seconds * factor);
      limits.seconds_budget = time_slice;
      limits.seconds_step = time_slice;
    } else {
      if (tick_budget == 0) tick_budget = static_cast<int64_t>(std::ceil(1048576.0 * max_root_ticks * factor));
      int64_t budget = tick_budget;
      if (budget == 0) budget = static_cast<int64_t>(std::ceil(factor * 1e10));
      limits.tick_budget = budget;
      limits.tick_step = budget;
    }
    for (int i = 0; i < n; ++i) m->solvers[i].limits = limits;
    // 15. The remaining limits, through the group.
    if (m->time_limit < DMIP_INF)
      st = on_group(m, [&] {
        return group_set_double(m, 1039, std::max(0.0, m->time_limit - clk_stopwatch_seconds(env, m->run_clock)));
      });
    if (!st && m->dettime_limit < DMIP_INF)
      st = on_group(m, [&] {
        return group_set_double(m, 1127, std::max(0.0, m->dettime_limit - clk_stopwatch_ticks(env, m->run_clock)));
      });
    if (!st && m->node_limit < DMIP_LONG_INF)
      st = on_group(m, [&] { return group_set_long(m, 2017, std::max<int64_t>(0, m->node_limit - m->nodes_done)); });
    if (!st && m->solution_limit < DMIP_LONG_INF) {
      const int64_t rest = std::max<int64_t>(0, m->solution_limit - m->incumbent_count);
      if (rest <= 1) st = on_group(m, [&] { return group_set_long(m, 2015, rest); });
    }
    if (!st && m->iteration_limit < DMIP_LONG_INF)
      st = on_group(m, [&] {
        return group_set_long(m, 2133, std::max<int64_t>(0, m->iteration_limit - m->iterations));
      });
    // 16. Start every solver with work.
    m->running = DistMipSolverList{nullptr, nullptr, 0};
    m->paused = DistMipSolverList{nullptr, nullptr, 0};
    for (int i = 0; i < n && !st; ++i) {
      DistMipSolver *s = &m->solvers[i];
      if (s->lost) continue;
      s->improvements = 0;
      s->runs_finished = 0;
      s->mark = s->local_heap.length;
      int started = 0;
      st = dmip_solver_start(env, s, &started, DMIP_SKIP_ALL);
      int gone = 0;
      if (st) st = dmip_solver_gone(m, s, st, 1, &gone);
      if (!st && started) dmip_list_append(&m->running, s);
    }
    if (st) {
      abandon_runs(m);
      return st;
    }
    // 17-18. Wait, then collect the runs still open.
    st = dmip_wait_cycle(m->solvers, m);
    if (st) return st;
    for (int i = 0; i < n; ++i) {
      DistMipSolver *s = &m->solvers[i];
      if (!s->node || !s->request) continue;
      st = dmip_solver_collect(env, s, nullptr, &m->total_iterations);
      int gone = 0;
      if (st) st = dmip_solver_gone(m, s, st, 1, &gone);
      if (st) return st;
    }
    ++m->cycles;
    first = false;
  }
}
