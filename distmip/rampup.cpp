// rampup: the race before the distributed tree search.  Every worker
// solves the whole problem with its own strategy and seed, in rounds of a
// growing deterministic work budget B (work units = ticks x 2^20, counted on
// each worker's own clock from the start of its run); after each round the
// master decides from the workers' bounds, incumbents and open-node counts
// whether the problem is settled, a limit is reached, or a winner's tree is to
// be continued by the distributed search.
//
// Worker ramp-up states: 0 in play (running, or paused at the budget), 1
// stopped at a limit, 2 aborted, 3 finished, 4 failed or ignored.  Values are
// in minimization form (times the objective sense); 1e75 stands for none.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "distmip/master.h"
#include "mip/mip.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double DMIP_INF = DMIP_INFINITY;
constexpr int64_t DMIP_LONG_INF = DMIP_NO_LIMIT;
// The start leaves all limits but the solution limit alone.
constexpr int RAMPUP_SKIP_FLAGS = DMIP_SKIP_TIME | DMIP_SKIP_DETTIME | DMIP_SKIP_NODES | DMIP_SKIP_ITERATIONS;

constexpr int32_t RAMPUP_IN_PLAY = DMIP_RAMPUP_IN_PLAY;
constexpr int32_t RAMPUP_AT_LIMIT = DMIP_RAMPUP_LIMIT;
constexpr int32_t RAMPUP_ABORTED = DMIP_RAMPUP_ABORTED;
constexpr int32_t RAMPUP_FINISHED = DMIP_RAMPUP_FINISHED;
constexpr int32_t RAMPUP_FAILED = DMIP_RAMPUP_FAILED;

const ParamValueEntry DEFAULT_STRATEGY_PARAMS[] = {{0, 0, 0, 0, 0.0}};

const RemoteOnlyTable *remote_table(VRNENVptr h) { return dmip_remote_table(h); }

int remote_cancel(DistMipSolver *s) { return dmip_remote_cancel(s->env, s->request); }

int remote_stop(DistMipSolver *s) {
  const RemoteOnlyTable *t = remote_table(s->env);
  if (!t || !t->stop_run) return VRNERR_UNSUPPORTED_OPERATION;
  return t->stop_run(s->env, s->request);
}




int int_param(Environment *env, int number, int fallback) {
  int32_t v = fallback;
  return prm_get_int(env, number, &v) == 0 ? v : fallback;
}
int64_t long_param(Environment *env, int number, int64_t fallback) {
  int64_t v = fallback;
  return prm_get_long(env, number, &v) == 0 ? v : fallback;
}
double double_param(Environment *env, int number, double fallback) {
  double v = fallback;
  return prm_get_double(env, number, &v) == 0 ? v : fallback;
}

int64_t units(double ticks) { return static_cast<int64_t>(clk_units_from_ticks(ticks)); }

int group_set_double(DistMipMaster *m, int which, double value) {
  const RemoteOnlyTable *t = m->solver_count > 0 ? remote_table(m->solvers[0].env) : nullptr;
  if (!t || !t->group_set_double) return VRNERR_UNSUPPORTED_OPERATION;
  return t->group_set_double(m->worker_group, which, value);
}

// The ramp-up state a finished run's status leads to.
int32_t state_of_status(int status) {
  switch (status) {
    case 101: case 102: case 103: case 104: case 115: case 118: case 119:
      return RAMPUP_FINISHED;
    case 105: case 106: case 107: case 108: case 111: case 112: case 131: case 132: case 203: case 204:
      return RAMPUP_AT_LIMIT;
    case 113: case 114:
      return RAMPUP_ABORTED;
    default:
      return RAMPUP_FAILED;
  }
}

// Whether the value a lies at or below c (both in minimization form, c finite)
// within the tolerance a cutoff is applied with.
bool at_or_below(double a, double c) { return c < DMIP_INF && a <= c + 1e-10 + 1e-10 * std::fabs(c); }

// Statuses with which a finished worker settles the problem.
bool status_settles(int status) {
  return status == 101 || status == 102 || status == 103 || status == 115 || status == 118 || status == 119;
}

void sleep_ms(int ms) {
  if (ms <= 0) return;
  timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// 10. The pause between polling passes (milliseconds): the setting, or
// adaptive: short once some worker has paused or is done.
int pause_of(const DistMipMaster *m, int setting) {
  if (setting != -1) return setting;
  return m->paused.count > 0 || m->done.count > 0 ? std::min(m->running.count, 10)
                                                  : std::min(10 * m->running.count, 1000);
}

// Makes the ramp-up's bound visible in the problem's MIP object, counts at 0.
void publish_bound(DistMipMaster *m, double bound) { mip_publish_outside_progress(m->env, m->lp, bound, 0, 0, 0); }

// The informational callback of the problem's MIP object; nonzero asks to stop.
int inform(DistMipMaster *m) { return mip_call_outside_info_callback(m->env, m->lp); }

// The master channel a worker channel of kind k (results, warning, error, log) echoes to.
vrnchannel *master_channel(Environment *env, int k) {
  static const int place[4] = {2, 1, 0, 3};   // the environment keeps error, warning, results, log
  return env->channel_ptr[place[k]];
}

// A worker whose call failed with `status` is out of the race; one whose
// worker is gone is lost as well (its node, the pinned root, stays).  0, or the
// failure of taking it out of the run.
int out_of_race(DistMipMaster *m, DistMipSolver *s, int status) {
  s->rampup_state = RAMPUP_FAILED;
  int gone = 0;
  return dmip_solver_gone(m, s, status, 0, &gone);
}

// Joins a solver whose run ended, prints its line and raises the clock target.
int join_and_report(DistMipMaster *m, DistMipSolver *s, int64_t *clock_target, int *status_out) {
  int status = 0;
  const int st = dmip_solver_collect(m->env, s, &status, nullptr);
  if (status_out) *status_out = st ? -1 : status;
  dmip_log_printf(m, "Ramp-up : worker %d terminated with lpstat %d", s->number, st ? st : status);
  // The run's work (from the start of its request) is the master clock's
  // target; it is taken here, so the search does not charge it again.
  *clock_target = std::max(*clock_target, std::max(s->charged_ticks, s->ticks_used));
  s->charged_ticks = 0;
  s->ticks_used = 0;
  return st;
}

// The relative gap s x (a - b) / (|a| + 1e-10) of an incumbent a and a bound
// b, 0 when its size is at most 1e-10 or |a - b| at most 1e-8.
double relative_gap(double s, double a, double b) {
  if (std::fabs(a - b) <= 1e-8) return 0.0;
  const double g = s * (a - b) / (std::fabs(a) + 1e-10);
  return std::fabs(g) <= 1e-10 ? 0.0 : g;
}

}  // namespace

// The built-in strategy table: "default" for every worker, then the end entry.
const RampupStrategy dmip_rampup_strategies[] = {
    {"default", DEFAULT_STRATEGY_PARAMS, 1.0, 2100000000, 0},
    {"end_of_strategies", nullptr, -1.0, -1, 0},
};

int dmip_status_is_failure(int status) {
  return status == 109 || status == 110 || status == 116 || status == 117;
}

void dmip_forward_message(void *channel, const char *text) {
  msg_write_string(nullptr, static_cast<vrnchannel *>(channel), text);
}

void dmip_advance_master_clock(DistMipMaster *m, int64_t target, int64_t *last_target) {
  if (target <= *last_target) return;
  if (m->work) m->work->count += static_cast<uint64_t>(target - *last_target);
  *last_target = target;
}

int dmip_assign_strategies(DistMipMaster *m, DistMipSolver *solvers, const RampupStrategy *table, const int *list,
                           int count, int *assigned, int *seed) {
  int k = 0;
  while (table[k].max_workers >= 0) ++k;
  *assigned = 0;
  if (k == 0 || count <= 0) return 0;
  int64_t *a = mem_alloc_n<int64_t>(m->env, k);
  double *priority = mem_alloc_n<double>(m->env, k);
  int *order = mem_alloc_n<int>(m->env, k);
  char *capped = mem_alloc_n<char>(m->env, k);
  auto release = [&]() {
    mem_free(m->env->allocator, &a);
    mem_free(m->env->allocator, &priority);
    mem_free(m->env->allocator, &order);
    mem_free(m->env->allocator, &capped);
  };
  if (!a || !priority || !order || !capped) {
    release();
    return VRNERR_NO_MEMORY;
  }
  for (int s = 0; s < k; ++s) {
    a[s] = 0;
    priority[s] = 0;
    capped[s] = 0;
  }
  double largest = 0;
  for (int s = 0; s < k; ++s) largest = std::max(largest, table[s].weight);
  // 1. Capping passes.
  double total = 0;
  int64_t rest = count;
  for (bool again = true; again;) {
    again = false;
    total = 0;
    rest = count;
    for (int s = 0; s < k; ++s) {
      if (capped[s]) rest -= a[s];
      else total += table[s].weight;
    }
    for (int s = 0; s < k; ++s) {
      if (capped[s] || total <= 0) continue;
      if (static_cast<int64_t>(std::floor(table[s].weight * static_cast<double>(rest) / total)) >= table[s].max_workers) {
        a[s] = table[s].max_workers;
        capped[s] = 1;
        again = true;
      }
    }
  }
  // 2. Proportional shares and priorities.
  const double h = 2 * largest;
  int64_t sum = 0;
  int uncapped = 0;
  for (int s = 0; s < k; ++s) {
    if (!capped[s]) {
      a[s] = total > 0 ? static_cast<int64_t>(std::floor(table[s].weight * static_cast<double>(rest) / total)) : 0;
      priority[s] = table[s].weight - static_cast<double>(a[s]) * h;
      order[uncapped++] = s;
    }
    sum += a[s];
  }
  // 3. Extra workers for the heaviest strategies that got none.
  if (sum < count) {
    for (int i = 0; i < uncapped; ++i)
      for (int j = i + 1; j < uncapped; ++j)
        if (priority[order[j]] > priority[order[i]]) std::swap(order[i], order[j]);
    for (int i = 0; i < uncapped && sum < count; ++i) {
      if (priority[order[i]] <= 0) continue;
      ++a[order[i]];
      ++sum;
    }
  }
  // 4. Settings of each strategy's workers.
  int next = 0;
  for (int s = 0; s < k; ++s) {
    for (int64_t w = 0; w < a[s] && next < count; ++w) {
      DistMipSolver *sv = &solvers[list[next++]];
      int st = VRNLsetintparam(sv->env, 1124, *seed + static_cast<int>(w));
      for (const ParamValueEntry *e = table[s].params; e && e->kind != 0 && !st; ++e) {
        if (e->kind == 1) {
          if (prm_is_at_default(m->env, e->number)) st = VRNLsetintparam(sv->env, e->number, e->int_value);
        } else if (e->kind == 4) {
          if (prm_is_at_default(m->env, e->number)) st = VRNLsetlongparam(sv->env, e->number, e->long_value);
        } else if (e->kind == 2) {
          if (prm_is_at_default(m->env, e->number)) st = VRNLsetdblparam(sv->env, e->number, e->double_value);
        } else {
          break;
        }
      }
      if (!st) st = VRNLsetintparam(sv->env, 2159, 1);
      if (st) {
        release();
        return st;
      }
      if (sv->keeps_all_opt == 2) sv->keeps_all_opt = table[s].keeps_all_opt;
      ++*assigned;
    }
    *seed += 10000;
  }
  release();
  return 0;
}

int dmip_collect_rampup_result(DistMipMaster *m, DistMipSolver *s) {
  double ticks = 0;
  int st = VRNLgetdettime(s->env, &ticks);
  if (st) return st;
  // The cutoff the run ended under, as the worker holds it (its own settings
  // and the best known objectives taken together): its bound holds up to it.
  double cutoff = 0;
  if (VRNLgetdblparam(s->env, m->objsen > 0 ? 2007 : 2006, &cutoff) == 0 && std::fabs(cutoff) < DMIP_INF &&
      m->objsen * cutoff < dmip_solver_cutoff(m, s))
    s->last_cutoff = cutoff;
  double bound = 0;
  st = VRNLgetbestobjval(s->env, s->lp, &bound);
  if (st == VRNERR_NO_SOLN) {
    s->bound = -DMIP_INF;
  } else if (st) {
    return st;
  } else {
    s->bound = dmip_bound_under_cutoff(m, s, bound * m->objsen);
    // A claim of infeasibility is weighed by the round's decision against the
    // incumbents; only a finite bound holds for the whole problem here.
    if (s->bound < DMIP_INF) m->best_bound = std::max(m->best_bound, s->bound);
  }
  st = dmip_solver_harvest(m, s->number);
  if (st) return st;
  int feasible = 0;
  st = VRNLsolninfo(s->env, s->lp, nullptr, nullptr, &feasible, nullptr);
  if (st) return st;
  if (feasible) {
    double objective = 0;
    if (VRNLgetobjval(s->env, s->lp, &objective) == 0) {
      s->incumbent = std::min(s->incumbent, objective * m->objsen);
      s->reported_incumbent = std::min(s->reported_incumbent, objective * m->objsen);
    }
  }
  s->open_nodes = VRNLgetnodeleftcnt(s->env, s->lp);
  return 0;
}

int dmip_stop_rampup_solvers(DistMipMaster *m, int64_t *clock_target) {
  int result = 0;
  for (DistMipSolver *s = m->paused.head; s; s = s->next) {
    if (!s->request) continue;
    int st = remote_stop(s);
    if (st) st = remote_cancel(s);
    if (st && !result) result = st;
  }
  while (m->paused.head) {
    DistMipSolver *s = m->paused.head;
    dmip_list_remove(&m->paused, s);
    int status = 0;
    int st = join_and_report(m, s, clock_target, &status);
    s->rampup_state = state_of_status(status);
    // A worker that is gone by now only leaves the race.
    if (st) {
      const int dropped = out_of_race(m, s, st);
      if (dropped) st = dropped;
      else if (s->lost) st = 0;
    }
    if (st && !result) result = st;
    dmip_list_append(&m->done, s);
  }
  return result;
}

namespace {

// What the race of dmip_rampup does after a decision: poll the workers again
// or leave the race.
enum class RaceStep { kGoOn, kEnd };

// The locals of dmip_rampup that its stages share: the run's own by reference,
// and the budgets and switches of the race its set-up makes.
struct RampupFrame {
  DistMipMaster *&m;
  RampupResult *&result;
  Environment *&env;
  const int &n;
  int &duration;
  double &rampup_tilim;
  double &rampup_dettilim;
  int64_t &threshold;
  int &status;
  double *&x;
  int *&polled;
  bool &echo_installed;
  int64_t &clock_target;
  int64_t &last_target;
  VRNCHANNELptr (&echoed)[4];
  int polling_pause = -1;
  double rampup_clock = 0;
  int64_t budget = 0;
  int64_t increment = 0;
  double ticks_before = 0;
  double epgap = 0;
  double epagap = 0;
  bool poll_first = false;
  bool aborted = false;
  void prepare_rampup();
  RaceStep decide_round();
  void poll_workers();
};

// The ramp-up's set-up (steps 3 to 13): the settings of every worker, the
// strategies, the budgets, the time left, the echo of worker 0, every worker
// started, and the room for the values a paused worker reports.
void RampupFrame::prepare_rampup() {
  // 3-4.
  const double first_budget = double_param(env, 2171, 0);
  const double first_increment = double_param(env, 2172, 0);
  polling_pause = int_param(env, 2173, -1);
  dmip_log_printf(m, "Starting ramp-up.\n");
  double rampup_dettime = 0;
  clk_get_dettime(env, &rampup_dettime);
  rampup_clock = clk_now(env);
  *result = RampupResult{-1, -1, 0, 0, -DMIP_INF, DMIP_INF, 0};
  budget = 0;
  increment = 0;
  int assigned = 0;
  // 5. Defaults, the master's changed settings and its cutoff on every worker.
  for (int i = 0; i < n && !status; ++i) status = VRNLsetdefaults(m->solvers[i].env);
  if (!status) status = dmip_copy_changed_params(m, env);
  if (!status && std::fabs(m->cutoff) < DMIP_INF) status = dmip_broadcast_cutoff(m, m->cutoff);
  // 6. Strategies and the machines' ramp-up settings.
  int seed = int_param(env, 1124, 0);
  if (!status) {
    int *list = mem_alloc_n<int>(env, std::max(n, 1));
    if (!list) status = VRNERR_NO_MEMORY;
    int listed = 0;
    if (!status) {
      dmip_list_rampup_workers(m->vmconfig, m->workers, list, &listed);
      for (int i = 0; i < listed && i < n; ++i) {
        m->solvers[i].keeps_all_opt = dmip_worker_keeps_all_opt(m->workers, i);
        m->solvers[i].unlikely_winner = dmip_worker_unlikely_winner(m->workers, i);
      }
      status = dmip_assign_strategies(m, m->solvers, dmip_rampup_strategies, list, listed, &assigned, &seed);
      for (int i = 0; i < listed && i < n; ++i)
        if (m->solvers[i].unlikely_winner == 2) m->solvers[i].unlikely_winner = 0;
    }
    mem_free(env->allocator, &list);
    if (!status) status = dmip_apply_machine_settings(env, m->vmconfig, m->workers, 1, &seed, 1);
  }
  // 7.
  if (threshold == -1) threshold = std::max<int64_t>(50, 2 * static_cast<int64_t>(assigned));
  // 8. Budgets in work units.
  budget = units(first_budget == 0 ? 10000 : first_budget);
  ticks_before = rampup_dettime - m->start_dettime;
  if (m->dettime_limit < DMIP_INF) budget = std::min(budget, units(std::max(0.0, m->dettime_limit - ticks_before)));
  if (rampup_dettilim < DMIP_INF) budget = std::min(budget, units(rampup_dettilim));
  budget += units(1);
  increment = units(first_increment == 0 ? 5000 : first_increment);
  if (!status) {
    const DistMipRoundLimits limits = {DMIP_LONG_INF, budget, DMIP_INF, 0, 0, increment};
    dmip_set_round_limits(m, &limits);
  }
  // 9. The time left for the ramp-up.
  if (!status && (m->time_limit < DMIP_INF || rampup_tilim < DMIP_INF)) {
    const double left = std::min(rampup_tilim, m->time_limit - (clk_now(env) - m->start_time));
    status = group_set_double(m, 1039, left + 0.001);
  }
  // 10. The machines' search settings on top.
  if (!status) status = dmip_apply_machine_settings(env, m->vmconfig, m->workers, 0, &seed, 0);
  // 11. Workers that keep all optimal solutions give up the reductions that lose some.
  if (!status && duration == 1) {
    for (int i = 0; i < assigned && i < n && !status; ++i) {
      DistMipSolver *s = &m->solvers[i];
      if (s->keeps_all_opt != 1) continue;
      VRNINT reduce = 0, symmetry = 0;
      status = VRNLgetintparam(s->env, 1057, &reduce);
      if (!status) status = VRNLgetintparam(s->env, 2059, &symmetry);
      if (!status && (reduce == 2 || reduce == 3)) status = VRNLsetintparam(s->env, 1057, reduce == 2 ? 0 : 1);
      if (!status && symmetry != 0) status = VRNLsetintparam(s->env, 2059, 0);
    }
    if (!status) status = dmip_broadcast_no_reductions(m, m->quadratic);
  }
  // 12. Worker 0 echoes its messages on the master's channels.
  if (!status && n > 0) {
    DistMipSolver *w0 = &m->solvers[0];
    status = VRNLgetchannels(w0->env, &echoed[0], &echoed[1], &echoed[2], &echoed[3]);
    echo_installed = status == 0;
    for (int k = 0; k < 4 && !status; ++k)
      status = VRNLaddfuncdest(w0->env, echoed[k], master_channel(env, k), dmip_forward_message);
    static const int displays[6] = {1043, 2012, 1019, 3010, 5005, 1076};
    for (int k = 0; k < 6 && !status; ++k) status = VRNLsetintparam(w0->env, displays[k], int_param(env, displays[k], 0));
  }
  // 13. Start every worker.
  if (!status) {
    for (int i = 0; i < n; ++i) {
      DistMipSolver *s = &m->solvers[i];
      s->rampup_state = RAMPUP_FAILED;
      s->incumbent = s->reported_incumbent = DMIP_INF;
      s->bound = -DMIP_INF;
      s->open_nodes = 0;
      s->progress_flag = 0;
    }
    ++m->super_nodes;
    status = dmip_start_all_solvers(m, RAMPUP_SKIP_FLAGS);
    for (DistMipSolver *s = m->running.head; s; s = s->next) s->rampup_state = RAMPUP_IN_PLAY;
  }
  epgap = double_param(env, 2009, 1e-4);
  epagap = double_param(env, 2008, 1e-6);
  // Room for the incumbent values a paused worker reports.
  x = status ? nullptr : mem_alloc_n<double>(env, std::max(m->ncols, 1));
  polled = status ? nullptr : mem_alloc_n<int>(env, std::max(n, 1));
  if (!status && (!x || !polled)) status = VRNERR_NO_MEMORY;
  poll_first = m->running.count > 0;
  aborted = false;
}

// A decision of the race, once every run has paused or ended: the master's
// clock, the scan of the workers, the candidates and whether a worker has
// won or the race ends, and the paused workers sent on to the new budget.
RaceStep RampupFrame::decide_round() {
  // 1. The master's clock follows the budget while no worker is done.
  if (m->done.count == 0) {
    clock_target = std::max(clock_target, budget);
    dmip_advance_master_clock(m, clock_target, &last_target);
  }
  int flag = 0;
  status = dmip_install_best_candidate(m, &flag);
  if (status) return RaceStep::kEnd;
  // 2. Scan.
  int in_play = 0, finished = 0, failed = 0;
  double h = result->best_incumbent;
  for (int i = 0; i < n; ++i) {
    const DistMipSolver *s = &m->solvers[i];
    if (s->rampup_state == RAMPUP_IN_PLAY) ++in_play;
    if (s->rampup_state == RAMPUP_FINISHED) ++finished;
    if (s->rampup_state == RAMPUP_FAILED) ++failed;
    else h = std::min(h, s->incumbent);
  }
  result->best_incumbent = h;
  int decided = -1, winner = -1;
  if (failed == n) {
    decided = h < DMIP_INF ? 116 : 117;
    result->winner = -1;
    result->best_bound = -DMIP_INF;
  } else {
    // 3. Candidates.
    int b = -1, c = -1;
    int disregarded = 0;   // finished workers whose finish settles nothing (set aside or out)
    for (int i = 0; i < n; ++i) {
      DistMipSolver *s = &m->solvers[i];
      if (s->rampup_state == RAMPUP_FAILED) continue;
      const bool none_found = s->rampup_state == RAMPUP_FINISHED && s->last_status == 103;
      if (h < DMIP_INF && none_found && s->bound < DMIP_INF && at_or_below(s->bound, h)) {
        // Its search found nothing below its cutoff, the bound it proved,
        // and the incumbent lies at or above it: the incumbent is optimal
        // when it meets the bound or is within the gaps of it; otherwise
        // the worker, with no tree left, is out of the race.
        const double proved = s->bound;
        int settled = 0;
        if (at_or_below(h, proved)) settled = 101;
        else if (relative_gap(1, h, proved) <= epgap || std::fabs(h - proved) <= epagap) settled = 102;
        if (settled) {
          result->winner = i;
          result->status = settled;
          result->nodes_left = 0;
          result->winner_flag = s->progress_flag;
          result->best_bound = std::max(result->best_bound, std::min(proved, h));
        } else {
          ++disregarded;
        }
        continue;
      }
      // Without an incumbent, a 103 proves the problem infeasible only
      // under a cutoff no tighter than the master's (a machine's own
      // setting may cut off more): otherwise the worker is out.
      const double master_cutoff = std::fabs(m->cutoff) < DMIP_INF ? m->objsen * m->cutoff : DMIP_INF;
      if (h >= DMIP_INF && none_found && s->bound < DMIP_INF && !at_or_below(master_cutoff, s->bound)) {
        ++disregarded;
        continue;
      }
      if (h < DMIP_INF && (s->bound >= DMIP_INF || none_found)) {
        if (!result->disagreement_reported) {
          dmip_log_printf(m, "Ramp-up : workers disagree on feasibility.");
          dmip_log_printf(m, "Ramp-up : disregard worker %d claiming infeasibility.", s->number);
          result->disagreement_reported = 1;
        }
        // A finished worker set aside ends nothing: the others go on.
        if (s->rampup_state == RAMPUP_FINISHED) ++disregarded;
        continue;
      }
      if (b < 0 || s->bound >= m->solvers[b].bound) b = i;
      if (s->unlikely_winner == 0 && (c < 0 || s->bound >= m->solvers[c].bound)) c = i;
      if (s->rampup_state != RAMPUP_FINISHED) continue;
      if (status_settles(s->last_status)) {
        result->winner = i;
        result->status = s->last_status;
        result->nodes_left = 0;
        result->winner_flag = s->progress_flag;
        result->best_bound = std::max(result->best_bound, s->bound);
      } else if (result->winner < 0) {
        result->winner = i;
        result->status = s->last_status;
        result->nodes_left = s->open_nodes;
        result->winner_flag = s->progress_flag;
      }
    }
    finished -= disregarded;
    if (finished > 0 || result->winner >= 0) {
      // 4.
      if (result->winner >= 0) decided = result->status;
      else decided = h < DMIP_INF ? 116 : 117;
    } else {
      // 5. No worker finished.
      int at_limit = -1;
      for (int i = 0; i < n && at_limit < 0; ++i)
        if (m->solvers[i].rampup_state == RAMPUP_AT_LIMIT) at_limit = i;
      winner = b;
      if (in_play == 0 && at_limit >= 0) {
        winner = at_limit;
        decided = m->solvers[at_limit].last_status;
      } else {
        const double bb = b >= 0 ? m->solvers[b].bound : -DMIP_INF;
        const double budget_ticks = clk_ticks_from_units(static_cast<uint64_t>(budget));
        if (h < DMIP_INF && h <= bb + 1e-10) decided = 101;
        else if (h < DMIP_INF && (relative_gap(1, h, bb) <= epgap || std::fabs(h - bb) <= epagap))
          decided = 102;
        else if (m->time_limit < DMIP_INF && clk_now(env) - m->start_time > m->time_limit)
          decided = h < DMIP_INF ? 107 : 108;
        else if (m->dettime_limit < DMIP_INF && budget_ticks + ticks_before > m->dettime_limit)
          decided = h < DMIP_INF ? 131 : 132;
        else if (m->incumbent_count >= m->solution_limit)
          decided = 104;
        else if (b >= 0 && m->solvers[b].open_nodes >= threshold && m->solvers[b].progress_flag)
          decided = 0;
        else if (c >= 0 && m->solvers[c].open_nodes >= threshold && m->solvers[c].progress_flag) {
          decided = 0;
          winner = c;
        } else if (rampup_tilim < DMIP_INF && clk_now(env) - rampup_clock > rampup_tilim)
          decided = 0;
        else if (rampup_dettilim < DMIP_INF && budget_ticks > rampup_dettilim)
          decided = 0;
        else if (m->terminate && *m->terminate)
          decided = 114;
        else if (in_play == 0 && disregarded > 0)
          // Only workers whose finish settles nothing are left.
          decided = h < DMIP_INF ? 116 : 117;
        else if (in_play == 0)
          // Every worker left was aborted by its own run: nothing can go on.
          decided = h < DMIP_INF ? 113 : 114;
        else {
          budget += increment;
          if (rampup_dettilim < DMIP_INF) budget = units(0.001) + std::min(budget, units(rampup_dettilim));
          increment = std::min(static_cast<int64_t>(1.1 * static_cast<double>(increment)), units(100000));
        }
      }
      if (decided >= 0) {
        result->status = decided;
        if (winner >= 0) {
          const DistMipSolver *w = &m->solvers[winner];
          result->winner = winner;
          result->nodes_left = w->open_nodes;
          result->winner_flag = w->progress_flag;
          result->best_bound = std::max(result->best_bound, w->bound);
        }
      }
    }
  }
  if (decided >= 0) result->status = decided;
  // 6. What a callback sees.
  publish_bound(m, result->best_bound);
  // 7. A decided ramp-up ends.
  if (decided >= 0 && dmip_status_is_failure(decided)) return RaceStep::kEnd;
  if (inform(m)) {
    result->status = 114;
    decided = 114;
  }
  if (decided >= 0) {
    status = dmip_stop_rampup_solvers(m, &clock_target);
    if (!status && result->winner >= 0) {
      const DistMipSolver *w = &m->solvers[result->winner];
      m->total_iterations += VRNLgetmipitcnt(w->env, w->lp);
    }
    return RaceStep::kEnd;
  }
  // 8. The paused workers continue to the new budget.
  while (m->paused.head) {
    DistMipSolver *s = m->paused.head;
    dmip_list_remove(&m->paused, s);
    const RemoteOnlyTable *t = remote_table(s->env);
    int st = t && t->set_best_objective && t->continue_run ? 0 : VRNERR_UNSUPPORTED_OPERATION;
    if (!st) st = t->set_best_objective(s->env, s->lp, m->objsen * result->best_incumbent);
    // The worker cuts its search off at that objective.
    if (!st && result->best_incumbent < dmip_solver_cutoff(m, s))
      s->last_cutoff = m->objsen * result->best_incumbent;
    if (!st) st = t->continue_run(s->env, s->request, budget, DMIP_INF);
    if (st) {
      if (const int dropped = out_of_race(m, s, st)) status = dropped;
      dmip_list_append(&m->done, s);
    } else {
      dmip_list_append(&m->running, s);
    }
  }
  if (aborted) return RaceStep::kEnd;
  return RaceStep::kGoOn;
}

// The race's polls until no worker runs: an abort cancels and harvests every
// run; a sweep of polls is acted on in worker order once every run has
// paused or ended.
void RampupFrame::poll_workers() {
  // 9. Poll until no worker runs.
  while (m->running.count > 0 && !status) {
    if (m->terminate && *m->terminate) {
      // Abort: every run is cancelled, joined and harvested.
      aborted = true;
      m->status = 114;
      dmip_list_move_all(&m->paused, &m->running);
      for (DistMipSolver *s = m->running.head; s; s = s->next)
        if (s->request) remote_cancel(s);
      while (m->running.head) {
        DistMipSolver *s = m->running.head;
        dmip_list_remove(&m->running, s);
        int st = join_and_report(m, s, &clock_target, nullptr);
        if (!st) st = dmip_solver_harvest(m, s->number);
        if (st) {
          const int dropped = out_of_race(m, s, st);
          if (dropped && !status) status = dropped;
          dmip_list_append(&m->done, s);
        }
      }
      break;
    }
    // One sweep of polls.  In deterministic mode nothing is acted on while
    // some run still goes: the sweep's outcomes are taken in worker order
    // once every run has paused or ended, so that timing decides nothing.
    bool still_running = false;
    for (DistMipSolver *s = m->running.head; s; s = s->next) {
      int kind = 0;
      polled[s->number] = dmip_solver_poll(s, &kind) ? -1 : kind;
      still_running = still_running || polled[s->number] == 1;
    }
    if (still_running && !m->opportunistic) {
      sleep_ms(pause_of(m, polling_pause));
      continue;
    }
    for (DistMipSolver *s = m->running.head, *next = nullptr; s; s = next) {
      next = s->next;
      const int kind = polled[s->number];
      if (kind < 0) {
        dmip_list_remove(&m->running, s);
        s->rampup_state = RAMPUP_FAILED;
        dmip_list_append(&m->done, s);
        continue;
      }
      if (kind == 1) continue;
      dmip_list_remove(&m->running, s);
      if (kind == 2) {
        const RemoteOnlyTable *t = remote_table(s->env);
        RemoteProgress p{};
        int st = t && t->read_progress ? 0 : VRNERR_UNSUPPORTED_OPERATION;
        if (!st) st = t->read_progress(s->env, s->request, &p, x, x ? m->ncols : 0);
        if (!st) {
          s->progress_word = p.word;
          s->progress_flag = p.flag;
          s->open_nodes = p.nodes_left;
          // A bound at the far infinity is the run's claim that nothing
          // is left to find; only "no bound" (-1e75) keeps the old one.
          const double reported = p.bound * m->objsen;
          if (reported > -DMIP_INF) s->bound = dmip_bound_under_cutoff(m, s, reported);
          const double value = p.incumbent * m->objsen;
          if (value < DMIP_INF && value != s->incumbent) {
            IncumbentCandidate cand{value, s->number, value * m->objsen, nullptr, 0};
            if (dmip_candidates_would_accept(&m->cands, &cand) && p.x_count > 0) {
              const int len = m->presolved ? m->uncrush_length : m->ncols;
              cand.x = mem_alloc_n<double>(env, len);
              cand.length = len;
              if (!cand.x) st = VRNERR_NO_MEMORY;
              else if (m->presolved) st = post_uncrush_x(env, m->lp, cand.x, x, len);
              else std::memcpy(cand.x, x, sizeof(double) * static_cast<size_t>(len));
              if (!st) st = dmip_candidates_push(env, &m->cands, 1, &cand);
              else mem_free(env->allocator, &cand.x);
            }
            s->incumbent = std::min(s->incumbent, value);
            s->reported_incumbent = std::min(s->reported_incumbent, value);
          }
        }
        if (st) {
          if (const int dropped = out_of_race(m, s, st)) status = dropped;
          dmip_list_append(&m->done, s);
        } else {
          dmip_list_append(&m->paused, s);
        }
        continue;
      }
      int run_status = 0;
      int st = join_and_report(m, s, &clock_target, &run_status);
      if (!st) st = dmip_collect_rampup_result(m, s);
      s->rampup_state = state_of_status(run_status);
      if (st) {
        if (const int dropped = out_of_race(m, s, st)) status = dropped;
      }
      dmip_list_append(&m->done, s);
    }
    if (m->running.count == 0) break;
    sleep_ms(pause_of(m, polling_pause));
  }
}

}  // namespace

int dmip_rampup(DistMipMaster *m, RampupResult *result, int *duration_out) {
  Environment *env = m->env;
  const int n = m->solver_count;
  // 1. Start marks; the four settings are resolved into locals (the
  // environment keeps its values on every path).
  const double start_seconds = clk_stopwatch_seconds(env, m->run_clock);
  const double start_ticks = clk_stopwatch_ticks(env, m->run_clock);
  int duration = int_param(env, 2163, 0);
  double rampup_tilim = double_param(env, 2165, DMIP_INF);
  double rampup_dettilim = double_param(env, 2164, DMIP_INF);
  int64_t threshold = long_param(env, 2176, 0);
  // 2. Resolve the duration.
  if (duration == 0) {
    duration = rampup_tilim >= DMIP_INF && rampup_dettilim >= DMIP_INF && (threshold == 0 || threshold >= DMIP_LONG_INF)
                   ? 2
                   : 1;
  }
  if (duration == 2) {
    rampup_tilim = rampup_dettilim = DMIP_INF;
    threshold = DMIP_LONG_INF;
  } else if (duration == 1 && threshold == 0) {
    threshold = rampup_tilim < DMIP_INF || rampup_dettilim < DMIP_INF ? DMIP_LONG_INF : -1;
  }
  int status = 0;
  double *x = nullptr;
  int *polled = nullptr;   // per worker: what its poll in the current sweep reported (-1 failed)
  bool echo_installed = false;
  int64_t clock_target = 0, last_target = 0;
  VRNCHANNELptr echoed[4] = {nullptr, nullptr, nullptr, nullptr};
  if (duration == -1) {
    *result = RampupResult{0, 0, -1, 0, -DMIP_INF, DMIP_INF, 0};
  } else {
    RampupFrame rp{m,      result, env,    n,              duration,     rampup_tilim, rampup_dettilim, threshold,
                   status, x,      polled, echo_installed, clock_target, last_target,  echoed};
    bool &poll_first = rp.poll_first;
    rp.prepare_rampup();
    while (!status) {
      if (!poll_first) {
        if (rp.decide_round() == RaceStep::kEnd) break;
      }
      poll_first = false;
      rp.poll_workers();
    }
  }
  // Finish.
  if (status) {
    dmip_list_move_all(&m->running, &m->paused);
    dmip_stop_rampup_solvers(m, &clock_target);
  }
  m->done = DistMipSolverList{nullptr, nullptr, 0};
  mem_free(env->allocator, &x);
  mem_free(env->allocator, &polled);
  int flag = 0;
  const int installed = dmip_install_best_candidate(m, &flag);
  dmip_advance_master_clock(m, clock_target, &last_target);
  // A worker 0 that is gone took its echo with it.
  if (echo_installed && !m->solvers[0].lost) {
    for (int k = 0; k < 4; ++k) {
      const int st = VRNLdelfuncdest(m->solvers[0].env, echoed[k], master_channel(env, k), dmip_forward_message);
      int gone = 0;
      const int kept = st ? dmip_solver_gone(m, &m->solvers[0], st, 0, &gone) : 0;
      if (st && !gone && !status) status = st;
      if (kept && !status) status = kept;
      if (gone) break;
    }
  }
  const double seconds = clk_stopwatch_seconds(env, m->run_clock) - start_seconds;
  const double ticks = clk_stopwatch_ticks(env, m->run_clock) - start_ticks;
  if (int_param(env, 2012, 0) >= 1) {
    if (duration == -1) {
      dmip_log_printf(m, "Skipped ramp-up.\n");
    } else {
      msg_printf(env, master_channel(env, 0), "\n");
      dmip_log_printf(m, "Ramp-up finished (winner: %d).", result->winner);
      dmip_log_printf(m, "Ramp-up time = %.2f sec. (%.2f ticks)", seconds, ticks);
    }
  }
  if (duration_out) *duration_out = duration;
  return status ? status : installed;
}
