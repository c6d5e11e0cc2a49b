// solve: the node-LP solve and its adaptive configuration (see
// solve.h).
#include "mip/node/solve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "lpopt/lpopt.h"
#include "mip/records/incumbent.h"
#include "mip/records/kappa_stats.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/node/slack_rounding.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr int64_t kNoBudget = 9223372036800000000LL;

// The nine node-LP configurations: method and the pricing value it sets.
struct NodeLpConfig {
  int32_t method;    // 2 dual simplex (sets VRN_PARAM_DPRIIND), 1 primal (sets VRN_PARAM_PPRIIND)
  int32_t pricing;   // the value set
};

constexpr NodeLpConfig kConfigs[MIP_NODE_LP_KINDS] = {
    {2, 5}, {2, 6}, {2, 4}, {2, 2}, {1, 1}, {1, -1}, {1, 4}, {1, 3}, {1, 2},
};

bool is_fatal(int status) {
  const int s = std::abs(status);
  return s == VRNERR_NO_MEMORY || s == 1027 || s == 5002 || s == 1018 || s == 9034 || s == 1807;
}

// Hidden barrier parameter: the tightening factor of the barrier's accuracy
// target (0 lets the barrier choose its own).
constexpr int kBarrierTightenParam = 3037;

bool lp_optimal(int s) { return s == VRN_STAT_OPTIMAL || s == VRN_STAT_OPTIMAL_INFEAS; }
bool lp_at_objective_limit(int s) { return s == VRN_STAT_ABORT_OBJ_LIM || s == 22; }
bool lp_unbounded(int s) { return s == VRN_STAT_UNBOUNDED || s == VRN_STAT_INForUNBD || s == 21; }

// The parameters a node-LP solve changes for its duration.
struct SolveParams {
  int32_t advind, preind, reduce;
  int64_t itlim;
  double objulim, objllim;
};

SolveParams save(const LpParams *P) {
  return {P->advind, P->preind, P->reduce, P->itlim, P->objulim, P->objllim};
}

void restore(LpParams *P, const SolveParams &s) {
  P->advind = s.advind;
  P->preind = s.preind;
  P->reduce = s.reduce;
  P->itlim = s.itlim;
  P->objulim = s.objulim;
  P->objllim = s.objllim;
}

// The simplex iterations of the last solve, and the barrier or sifting
// iterations by kind; 0 when the LP reports no solution information.
int64_t simplex_iterations(Environment *env, vrnlp *lp) {
  int ist = 0;
  const int64_t its = lp_get_itcnt(env, lp, &ist);
  return ist == 0 && its > 0 ? its : 0;
}

int64_t barrier_iterations(Environment *env, vrnlp *lp) {
  int ist = 0;
  const int64_t its = lp_get_baritcnt(env, lp, &ist);
  return ist == 0 && its > 0 ? its : 0;
}

int64_t sifting_iterations(Environment *env, vrnlp *lp) {
  int ist = 0;
  const int64_t its = lp_get_siftitcnt(env, lp, &ist);
  return ist == 0 && its > 0 ? its : 0;
}

// The settings a barrier pass of a node solve runs under (no advanced start,
// presolve on, primal reductions on, the barrier's own accuracy and
// dense-column choices), saved on entry and put back on every way out.
struct BarrierPassSettings {
  LpParams *P;
  BarrierParams *B;
  int32_t advind, preind, reduce, barcrossalg, second_rhs, dense_mode;
  double start_share;
  explicit BarrierPassSettings(Environment *env)
      : P(env->lp_params), B(env->bar_params), advind(P->advind), preind(P->preind), reduce(P->reduce),
        barcrossalg(B->barcrossalg), second_rhs(B->second_rhs_choice), dense_mode(B->bar_dense_mode),
        start_share(B->unassigned_3032) {
    P->advind = 0;
    P->preind = 1;
    P->reduce |= 1;
    if (B->unassigned_3032 == 0) B->unassigned_3032 = 0.01;
    B->second_rhs_choice = 1;
    B->bar_dense_mode = 3;
  }
  ~BarrierPassSettings() {
    P->advind = advind;
    P->preind = preind;
    P->reduce = reduce;
    B->barcrossalg = barcrossalg;
    B->second_rhs_choice = second_rhs;
    B->bar_dense_mode = dense_mode;
    B->unassigned_3032 = start_share;
  }
  BarrierPassSettings(const BarrierPassSettings &) = delete;
  BarrierPassSettings &operator=(const BarrierPassSettings &) = delete;
};

bool quadratic_objective(const vrnlp *lp) { return lp_is_qp(lp) || lp_has_qp_data(lp); }

// The barrier pass: a one-iteration dual probe from a basis the LP holds
// (enough when the basis is still optimal), else the barrier under its node
// settings, finished by the simplex of the crossover setting when the barrier
// left no basis.
int barrier_pass(Environment *env, vrnlp *lp, int64_t *iterations) {
  LpParams *P = env->lp_params;
  const bool qcp = lp_is_qcp(lp) != 0;
  if (lp_has_basis(lp) && !qcp && P->advind) {
    const int64_t itlim = P->itlim;
    P->itlim = 1;
    int st = opt_dual_internal(env, lp, nullptr);
    P->itlim = itlim;
    if (st < 0) st = -st;
    if (st || lp_optimal(lp->solnstat)) {
      *iterations = st == 0 ? simplex_iterations(env, lp) : 0;
      return st;
    }
  }
  const BarrierPassSettings settings(env);
  const int crossover = settings.barcrossalg;
  // A node QP is finished by the primal crossover; a QCP (a node QCP with a
  // quadratic objective among them) has no crossover: its barrier answer is
  // final.
  if (quadratic_objective(lp) && !qcp && env->bar_params->barcrossalg == 0) env->bar_params->barcrossalg = 1;
  int st = opt_hybbar_internal(env, lp, nullptr, 0);
  if (st < 0) st = -st;
  *iterations = st == 0 ? barrier_iterations(env, lp) : 0;
  const int ls = lp->solnstat;
  if (st == 0 && !lp_has_basis(lp) && ls != VRN_STAT_ABORT_USER && ls != VRN_STAT_ABORT_TIME_LIM &&
      ls != VRN_STAT_ABORT_DETTIME_LIM && !qcp && !lp_has_node_qcp(lp) && crossover != -1) {
    P->advind = 1;
    st = crossover == 1 ? opt_primal_internal(env, lp, nullptr) : opt_dual_internal(env, lp, nullptr);
    if (st < 0) st = -st;
  }
  return st;
}

int automatic_lp_job(Environment *env, OptimizerJob *job) {
  return opt_lp_optimize(env, static_cast<vrnlp *>(job->problem), nullptr);
}

// The LP optimizer's automatic choice for lp (LPMETHOD 0 on entry).  A race
// of the concurrent optimizer runs on the threads of the caller's team; a
// solve outside any team (the root of a search that has not started its
// workers yet) that the choice sends to the concurrent optimizer gets a team
// of the general thread count for that solve, deterministic unless the
// parallel mode is opportunistic, so that the race has threads to run on.
// The choice made here is handed to the LP optimizer as its method, so that
// it is not made twice.
int automatic_lp_pass(Environment *env, vrnlp *lp) {
  int mode = -1;
  const int threads = env->thread_context ? 1 : thr_get_thread_count(env, PAR_KIND_GENERAL, &mode);
  if (threads < 2) return opt_lp_optimize(env, lp, nullptr);
  int chosen = 0;
  const int st = opt_choose_lp_method(env, lp, 1, &chosen);
  if (st) return st;
  if (chosen != 6) {
    env->lp_params->lpmethod = chosen;
    return opt_lp_optimize(env, lp, nullptr);
  }
  OptimizerJob job{lp, 1, nullptr};
  return thr_run_on_new_team(env, &job, automatic_lp_job, threads, mode != -1);
}

// One pass of the solve loop by method (0 the LP optimizer's automatic
// choice, 1 primal simplex, 2 dual simplex, 3 network extraction followed by
// the dual simplex, 4 barrier, 5 sifting, 6 concurrent); the iterations it
// made, counted only when the pass succeeded.
int run_pass(Environment *env, vrnlp *lp, int method, int64_t *iterations) {
  LpParams *P = env->lp_params;
  int st = 0;
  *iterations = 0;
  switch (method) {
    case 0:
      if (lp_is_qcp(lp)) {
        const BarrierPassSettings settings(env);
        st = opt_hybbar_internal(env, lp, nullptr, 0);
      } else if (lp_has_node_qcp(lp)) {
        const int32_t lpmethod = P->lpmethod;
        P->lpmethod = 2;
        st = opt_lp_optimize(env, lp, nullptr);
        P->lpmethod = lpmethod;
      } else if (quadratic_objective(lp)) {
        // A node QP takes the dual simplex of the QP kind.
        st = opt_dual_internal(env, lp, nullptr);
      } else {
        // Every other LP goes to the LP optimizer's automatic choice: on
        // several threads a node LP of at least 1,000 rows or columns races
        // the simplex against the barrier (a deterministic team sizes the
        // race by its size, not by the threads idle at that moment), else a
        // simplex.  The barrier's accuracy target is not tightened for it
        // (factor 1.0) unless the user set that factor.
        const int32_t lpmethod = P->lpmethod;
        const double tighten = env->bar_params->bar_tighten_factor;
        P->lpmethod = 0;
        st = prm_set_double_if_default(env, kBarrierTightenParam, nullptr, 1.0, nullptr);
        if (st == 0) st = automatic_lp_pass(env, lp);
        P->lpmethod = lpmethod;
        env->bar_params->bar_tighten_factor = tighten;
      }
      if (st < 0) st = -st;
      if (st == 0) *iterations = simplex_iterations(env, lp) + barrier_iterations(env, lp);
      break;
    case 1: case 2: case 3:
      st = method == 1 ? opt_primal_internal(env, lp, nullptr)
         : method == 3 ? opt_network_internal(env, lp, nullptr, 'd')
                       : opt_dual_internal(env, lp, nullptr);
      if (st < 0) st = -st;
      if (st == 0) *iterations = simplex_iterations(env, lp);
      break;
    case 4:
      st = barrier_pass(env, lp, iterations);
      break;
    case 5:
      st = opt_sift_optimize(env, lp, nullptr);
      if (st < 0) st = -st;
      if (st == 0) *iterations = sifting_iterations(env, lp);
      break;
    default:
      st = opt_concurrent_optimize(env, lp, nullptr, 1);
      if (st < 0) st = -st;
      if (st == 0) *iterations = simplex_iterations(env, lp) + barrier_iterations(env, lp);
      break;
  }
  // The presolve a pass leaves on the LP goes with it: the next pass starts
  // from the LP itself.
  pre_discard_presolve(env, lp);
  clk_charge(env_counter(env), 1);
  return st;
}

double config_cost(const MipObject *mip, int i, double prior) {
  const double n = static_cast<double>(mip->lp_solves[i]) + prior;
  return n > 0 ? static_cast<double>(mip->lp_work[i]) / n : 1e75;
}

double config_iterations(const MipObject *mip, int i) {
  return mip->lp_solves[i] > 0 ? static_cast<double>(mip->lp_iterations[i]) / static_cast<double>(mip->lp_solves[i])
                               : 1e75;
}

// Sets the pricing value of configuration i (when the user left that pricing
// parameter automatic).  Dual value 6 lies beyond the public range: it is
// stored directly.
void apply_config(Environment *env, const MipSearchRecord *s, int i) {
  LpParams *P = env->lp_params;
  const NodeLpConfig &c = kConfigs[i];
  if (c.method == 2 && s->auto_dual_pricing) P->dpriind = c.pricing;
  if (c.method == 1 && s->auto_primal_pricing) P->ppriind = c.pricing;
}

// The barrier and network displays stay silent during a node solve, as the
// simplex and sifting displays do for the whole run, except at the MIP
// display level 5, which shows the node LPs' logs.
struct SilentDisplays {
  Environment *env;
  int32_t bardisplay, netdisplay;
  explicit SilentDisplays(Environment *e)
      : env(e), bardisplay(e->bar_params->bardisplay), netdisplay(e->net_params->netdisplay) {
    if (env->mip_params->mipdisplay >= 5) return;
    env->bar_params->bardisplay = 0;
    env->net_params->netdisplay = 0;
  }
  ~SilentDisplays() {
    env->bar_params->bardisplay = bardisplay;
    env->net_params->netdisplay = netdisplay;
  }
  SilentDisplays(const SilentDisplays &) = delete;
  SilentDisplays &operator=(const SilentDisplays &) = delete;
};

// The profiling callback sees every node solve begin (2) and end (3), on
// every way out of the solve.
struct ProfiledSolve {
  Environment *env;
  explicit ProfiledSolve(Environment *e) : env(e) { env_call_profile_callback(env, 2); }
  ~ProfiledSolve() { env_call_profile_callback(env, 3); }
  ProfiledSolve(const ProfiledSolve &) = delete;
  ProfiledSolve &operator=(const ProfiledSolve &) = delete;
};

void record_config(Environment *env, MipObject *mip, int i, int64_t work, int64_t iterations, int64_t solves) {
  thr_rwlock_write(env, &mip->lock);
  mip->lp_solves[i] += solves;
  mip->lp_work[i] += work;
  mip->lp_iterations[i] += iterations;
  thr_rwlock_unlock(&mip->lock);
}

// Grows a saved-basis array of the search record to hold `need` entries; its
// contents need not survive.  False when out of memory (the array then holds
// nothing and its capacity is 0).
bool grow_trial_array(Environment *env, int32_t **array, int32_t *capacity, int need) {
  if (*capacity >= need && *array) return true;
  const int grown = std::max({need, 1, *capacity * 2});
  mem_free(env->allocator, array);
  *capacity = 0;
  *array = mem_alloc_n<int32_t>(env, grown);
  if (!*array) return false;
  *capacity = grown;
  return true;
}

// Copies the node LP's basis into the search record's saved basis (kept over
// the search, grown as the LP gains rows) before a primal trial; 1001 when
// out of memory, else the status of reading the basis.
int save_trial_basis(Environment *env, MipSearchRecord *s, vrnlp *lp) {
  if (!grow_trial_array(env, &s->trial_column_status, &s->trial_column_capacity, lp->data->ncols) ||
      !grow_trial_array(env, &s->trial_row_status, &s->trial_row_capacity, lp->data->nrows))
    return VRNERR_NO_MEMORY;
  return lp_get_basis(env, lp, s->trial_column_status, s->trial_row_status);
}

std::atomic<NodeLpPassHook> g_node_lp_pass_hook{nullptr};
std::atomic<NodeLpStatusHook> g_node_lp_status_hook{nullptr};

// A node QP's end that says nothing about the node: neither optimal nor
// infeasible, not at the objective limit, not unbounded and not a limit or a
// stop (a numerically best end, or no status at all).
bool qp_end_inconclusive(int s) {
  return !lp_optimal(s) && s != VRN_STAT_INFEASIBLE && !lp_at_objective_limit(s) && !lp_unbounded(s) &&
         s != VRN_STAT_ABORT_IT_LIM && s != VRN_STAT_ABORT_TIME_LIM && s != VRN_STAT_ABORT_DETTIME_LIM &&
         s != VRN_STAT_ABORT_USER;
}

// Whether the rows and bounds of lp admit a point, decided by the dual
// simplex on a copy of them with a zero objective and no objective limit:
// *infeasible 1 when they do not, 0 when they do or the solve says nothing.
// The quadratic objective plays no part in feasibility, so a node QP whose
// own solve ended without a verdict is infeasible exactly when this LP is.
int node_rows_infeasible(Environment *env, MipObject *mip, vrnlp *lp, int *infeasible) {
  *infeasible = 0;
  const ProblemData *d = lp->data;
  int st = 0;
  vrnlp *c = lp_create_problem(env, &st, "nodefeas");
  if (!c) return st ? st : VRNERR_NO_MEMORY;
  double *zero = mem_alloc_n<double>(env, std::max(d->ncols, 1));
  if (!zero) {
    lp_free_problem(env, &c);
    return VRNERR_NO_MEMORY;
  }
  std::fill(zero, zero + std::max(d->ncols, 1), 0.0);
  LpParams *P = env->lp_params;
  const int32_t scaind = P->scaind, preind = P->preind, advind = P->advind;
  const double objllim = P->objllim, objulim = P->objulim;
  P->scaind = -1;
  st = lp_copy_lp(env, c, d->ncols, d->nrows, d->objsen, zero, d->rhs, d->sense, d->matbeg, d->matcnt, d->matind,
                  d->matval, d->lb, d->ub, d->rngval, nullptr, nullptr);
  if (!st) st = lp_copy_scale_factors(env, c, lp);
  P->scaind = scaind;
  mem_free_env(env, &zero);
  if (!st) {
    P->preind = 0;
    P->advind = 0;
    P->objllim = -1e75;
    P->objulim = 1e75;
    int64_t its = 0;
    st = run_pass(env, c, 2, &its);
    mip_count_other_iterations(mip, its);
    P->preind = preind;
    P->advind = advind;
    P->objllim = objllim;
    P->objulim = objulim;
    if (!st) *infeasible = c->solnstat == VRN_STAT_INFEASIBLE;
  }
  lp_free_problem(env, &c);
  return is_fatal(st) ? std::abs(st) : 0;
}

}  // namespace

void mip_reset_lp_failure(NodeLpFailure *f) {
  if (!f) return;
  f->code = 0;
  f->method = -1;
}

bool mip_lp_failure_holds(const NodeLpFailure *f) { return f && f->code != 0; }

void mip_set_node_lp_pass_hook(NodeLpPassHook hook) { g_node_lp_pass_hook.store(hook, std::memory_order_release); }

void mip_set_node_lp_status_hook(NodeLpStatusHook hook) {
  g_node_lp_status_hook.store(hook, std::memory_order_release);
}

int mip_solve_node_lp(Environment *env, MipObject *mip, vrnlp *lp, MipHolder *holder, void *, const char *ctype,
                      int method, NodeLpFailure *failure, int64_t *iterations, int64_t *work, double *objective,
                      double *x) {
  const ProfiledSolve profiled(env);
  const SilentDisplays silent(env);
  LpParams *P = env->lp_params;
  const SolveParams saved = save(P);
  WorkCounter *counter = env_counter(env);
  const uint64_t work0 = counter->count;
  MipSearchRecord *search = holder ? holder->search : nullptr;
  const ProblemData *d = lp->data;
  const double sense = d->objsen < 0 ? -1.0 : 1.0;
  if (search) {
    ++search->node_lp_solve_calls;
    search->node_lp_peak_rows = std::max(search->node_lp_peak_rows, lp->data->nrows);
  }

  // 3. The cutoff of the incumbent holder.
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  double cutoff = 1e75;
  if (h) cutoff = env->mip_params->pool_limit_only == 3 ? mip_incumbent_cutoff_unlocked(h) : mip_get_cutoff(env, h);
  mip_reset_lp_failure(failure);

  // 5. The search's iteration budget, counted from the iterations the search
  // had when this run took it up (a resumed search gets its budget afresh):
  // node-LP and other counted iterations spend it alike.
  bool lowered = false;
  if (search && search->search_iteration_budget < kNoBudget && mip) {
    int64_t remaining = search->search_iteration_budget - (mip_search_iteration_count(mip) - search->iteration_base);
    if (remaining < P->itlim) {
      P->itlim = std::max<int64_t>(remaining, 0);
      lowered = true;
    }
  }

  int st = 0;
  int passes = 0;
  // 6. An LP that holds an optimal solution is not solved again.  An optimal
  // status alone is not enough: a change of scaling (the node LP unscaled for
  // a heuristic, a clone) keeps the status but leaves no solution to read, and
  // such an LP (one whose columns are all fixed by a neighbourhood, say) is
  // solved again from its basis.
  bool holds_optimal = lp_optimal(lp->solnstat);
  if (holds_optimal) {
    int pm = -1, type = 0, pf = 0, df = 0;
    holds_optimal = lp_get_solninfo(env, lp, &pm, &type, &pf, &df) == 0 && type != 0;
    if (!holds_optimal) lp->solnstat = 0;
  }
  if (!holds_optimal) {
    // 7. Nothing to solve while an integer column is still free (hidden switch).
    if (env->mip_params->root_heuristics_first && d->ctype) {
      for (int j = 0; j < d->ncols; ++j) {
        if (d->ctype[j] != 'C' && d->ub[j] - d->lb[j] > 1e-10) {
          clk_charge(counter, 2 * static_cast<uint64_t>(j + 1));
          if (objective) *objective = -1e37;
          restore(P, saved);
          if (work) *work += static_cast<int64_t>(counter->count - work0);
          return 0;
        }
      }
      clk_charge(counter, 2 * static_cast<uint64_t>(d->ncols));
    }
    // 8. The objective limit of the cutoff.
    if (cutoff < 1e75) {
      if (sense > 0) P->objulim = cutoff;
      else P->objllim = -cutoff;
    }
    if (env->mip_params->node_lp_presolve) P->advind = 0;
    // A node QP is solved unpresolved: its basis carries over from node to
    // node (the first solve, without a basis, would otherwise take the
    // presolve road of the QP simplex).
    if (lp_has_qp_data(lp)) P->preind = 0;
    // 10. The solve loop.  A node that carries quadratic constraints is
    // solved by the barrier alone, without a crossover of its own.
    const bool qcp = lp_is_qcp(lp) != 0;
    int m = method >= 0 && method <= 6 ? method : 2;
    if (qcp && m != 0) m = 4;
    if (qcp && !(m == 0 || (m == 4 && env->bar_params->barcrossalg != 1 && env->bar_params->barcrossalg != 2))) {
      restore(P, saved);
      if (work) *work += static_cast<int64_t>(counter->count - work0);
      return VRNERR_NOT_FOR_QCP;
    }
    bool retried = false;
    for (;;) {
      int64_t its = 0;
      st = run_pass(env, lp, m, &its);
      ++passes;
      // A caller that counts no node solve (a heuristic's LP, a re-solve for
      // a status) leaves the iterations to the other counted iterations.
      if (iterations) *iterations += its;
      else mip_count_other_iterations(mip, its);
      if (NodeLpPassHook hook = g_node_lp_pass_hook.load(std::memory_order_acquire)) hook(env->sub_mip_depth, its);
      if (NodeLpStatusHook hook = g_node_lp_status_hook.load(std::memory_order_acquire); hook && !st)
        lp->solnstat = hook(env->sub_mip_depth, lp->solnstat, quadratic_objective(lp));
      const int ls = lp->solnstat;
      if (st) break;
      if (ls == VRN_STAT_INForUNBD && P->reduce >= 2) {
        P->reduce -= 2;
        continue;
      }
      if (ls == VRN_STAT_UNBOUNDED && env->mip_params->node_lp_presolve && P->preind) {
        P->preind = 0;
        continue;
      }
      if (ls == VRN_STAT_UNBOUNDED && m != 1 && !qcp) {
        m = 1;
        continue;
      }
      // An unusable end (numerical trouble) is tried once more by the primal
      // simplex from a fresh start.
      if (!retried && !qcp && !lp_optimal(ls) && ls != VRN_STAT_INFEASIBLE && !lp_at_objective_limit(ls) &&
          !lp_unbounded(ls) && ls != VRN_STAT_ABORT_IT_LIM && ls != VRN_STAT_ABORT_TIME_LIM &&
          ls != VRN_STAT_ABORT_DETTIME_LIM && ls != VRN_STAT_ABORT_USER) {
        retried = true;
        m = 1;
        P->advind = 0;
        continue;
      }
      break;
    }
    // 11. Slack rounding of an optimal LP solution.
    if (!st && lp->solnstat == VRN_STAT_OPTIMAL && ctype && search && !lp_has_qp_data(lp) && !lp_is_qcp(lp))
      st = mip_slack_round_node_lp(env, lp, ctype, search->integrality_tolerance);
    // Sorting the outcome.
    if (st) {
      if (is_fatal(st)) {
        restore(P, saved);
        if (work) *work += static_cast<int64_t>(counter->count - work0);
        return std::abs(st);
      }
      if (failure) {
        failure->code = std::abs(st);
        failure->method = -1;
      }
      st = 0;
    }
    // A node QP that ended without a verdict: infeasible when its rows and
    // bounds admit no point (then it is closed as infeasible, soundly);
    // otherwise it stays unsolved, and its objective bounds nothing (below).
    if (!st && quadratic_objective(lp) && !lp_is_qcp(lp) && qp_end_inconclusive(lp->solnstat)) {
      int infeasible = 0;
      st = node_rows_infeasible(env, mip, lp, &infeasible);
      if (st) {
        restore(P, saved);
        if (work) *work += static_cast<int64_t>(counter->count - work0);
        return st;
      }
      if (infeasible) lp->solnstat = VRN_STAT_INFEASIBLE;
    }
    const int ls = lp->solnstat;
    if (ls == VRN_STAT_ABORT_IT_LIM && lowered) st = MIP_STATUS_ITERATION_BUDGET;
    else if (ls == VRN_STAT_ABORT_TIME_LIM) st = 108;
    else if (ls == VRN_STAT_ABORT_DETTIME_LIM) st = 132;
    else if (ls == VRN_STAT_ABORT_USER) st = 114;
    else if (!lp_optimal(ls) && ls != VRN_STAT_INFEASIBLE && !lp_at_objective_limit(ls) && failure &&
             failure->code == 0) {
      int pm = -1, type = 0, pf = 0, df = 0;
      lp_get_solninfo(env, lp, &pm, &type, &pf, &df);
      if (type != 0) {
        failure->code = ls;
        failure->method = pm;
      }
    }
  }

  // 12. The condition number of the final basis, when sampled.
  if (st == 0 && search && mip && mip->kappa) mip_kappa_sample(env, search->kappa_stats, mip->kappa, lp);

  // 13. Outputs.
  if (st == 0 && (objective || x)) {
    const int ls = lp->solnstat;
    if (lp_optimal(ls)) {
      double z = 0;
      int q = lp_get_objval(env, lp, &z);
      if (!q && x) q = lp_get_x(env, lp, x, 0, d->ncols - 1);
      if (q) st = q;
      else if (objective) *objective = sense * z;
    } else if (objective && !lp_at_objective_limit(ls)) {
      int pm = -1, type = 0, pf = 0, df = 0;
      lp_get_solninfo(env, lp, &pm, &type, &pf, &df);
      // A dual-feasible end still bounds the node; otherwise the objective the
      // caller set (the node's bound) stands.
      // A node QP's end without a verdict bounds nothing, whatever its flags
      // say.
      double z = 0;
      if (lp_unbounded(ls)) *objective = -1e37;
      else if (quadratic_objective(lp) && qp_end_inconclusive(ls)) {
      } else if (type != 0 && df && !lp_get_objval(env, lp, &z)) *objective = sense * z;
    } else if (objective && env->mip_params->pool_limit_only != 0) {
      *objective = cutoff;
    }
  }
  (void)passes;
  restore(P, saved);
  if (work) *work += static_cast<int64_t>(counter->count - work0);
  return st;
}

int mip_choose_node_lp_config(Environment *env, MipObject *mip, const MipHolder *holder, int first, int last,
                              double *average_iterations, double prior, double *cost) {
  const MipSearchRecord *s = holder->search;
  const LpParams *P = env->lp_params;
  int best = -1, second = -1;
  double best_cost = 1e75, second_cost = 1e75;
  for (int i = first; i <= last; ++i) {
    const NodeLpConfig &c = kConfigs[i];
    const bool may_set = c.method == 2 ? s->auto_dual_pricing : s->auto_primal_pricing;
    const int value = may_set ? c.pricing : (c.method == 2 ? P->dpriind : P->ppriind);
    if (!s->auto_node_algorithm && c.method != s->node_algorithm) continue;
    if (P->memoryemphasis && value == 2 && may_set) continue;
    const double k = config_cost(mip, i, prior);
    if (k < best_cost) {
      best_cost = k;
      best = i;
    }
    if (i != 3 && i != 8 && k < second_cost) {
      second_cost = k;
      second = i;
    }
  }
  if ((best == 3 || best == 8) && second >= 0 && config_iterations(mip, second) < 20) {
    best = second;
    best_cost = second_cost;
  }
  if (cost) *cost = best >= 0 ? best_cost : 1e75;
  if (average_iterations) *average_iterations = best >= 0 ? config_iterations(mip, best) : 1e75;
  return best;
}

int mip_solve_node_lp_adaptive(Environment *env, MipObject *mip, vrnlp *lp, MipHolder *holder, void *callback_data,
                               const char *ctype, NodeLpFailure *failure, int64_t *iterations, int64_t *work,
                               double *objective, double *x) {
  MipSearchRecord *s = holder->search;
  LpParams *P = env->lp_params;
  WorkCounter *counter = env_counter(env);
  const uint64_t work0 = counter->count;
  int64_t its_local = 0;
  int64_t *its = iterations ? iterations : &its_local;
  const int64_t its0 = *its;
  const bool dual_norms = lp->start && lp->start->ndnorm > 0;
  const bool primal_norms = lp->start && lp->start->npnorm > 0;
  int h = s->node_algorithm;

  // 2, 3. The best measured dual and primal configurations.
  double A = 1e75, C = 1e75;
  int dual = mip_choose_node_lp_config(env, mip, holder, 0, 3, &A, 0.0, &C);
  if (dual >= 0) apply_config(env, s, dual);
  int primal = mip_choose_node_lp_config(env, mip, holder, 4, 8, nullptr, 0.0, nullptr);
  if (primal >= 0) apply_config(env, s, primal);

  // 4. The exploring choice; its prior grows with the nodes this pass of the
  // search processed.
  const double N = static_cast<double>(mip->counters[0]);
  const double prior = std::sqrt(N / 10.0) + 10.0;
  int explored = -1;
  bool trial = false;
  if (s->auto_node_algorithm) {
    if (lp_is_qcp(lp) || env->mip_params->root_heuristics_first || A >= 1e75 || A < 200) {
      explored = mip_choose_node_lp_config(env, mip, holder, 0, 3, nullptr, prior, nullptr);
    } else {
      explored = mip_choose_node_lp_config(env, mip, holder, 0, 8, nullptr, prior, nullptr);
      trial = true;
    }
  } else if (h == 1) {
    explored = mip_choose_node_lp_config(env, mip, holder, 4, 8, nullptr, prior, nullptr);
  } else if (h == 2) {
    explored = mip_choose_node_lp_config(env, mip, holder, 0, 3, nullptr, prior, nullptr);
  }
  if (explored >= 0) {
    h = kConfigs[explored].method;
    apply_config(env, s, explored);
  }

  int st = 0;
  if (trial && h != 2 && C < 1e75) {
    // 5. A primal trial, limited to 1.2 times the best dual configuration's
    // average work; its limit counts from its own start and the run's limit
    // still holds (the frame only tightens).
    bool saved = false;
    if (lp_has_basis(lp)) {
      const int q = save_trial_basis(env, s, lp);
      if (q) {
        if (work) *work += static_cast<int64_t>(counter->count - work0);
        return q;
      }
      saved = true;
    }
    const double ticks = C * std::ldexp(1.0, -20) * 1.2;
    const uint64_t trial_work0 = counter->count;
    const int64_t trial_its0 = *its;
    st = env_push_limits_with(env, 1e75, std::min(P->dettilim, ticks));
    if (!st) {
      st = mip_solve_node_lp(env, mip, lp, holder, callback_data, ctype, h, failure, its, nullptr, objective, x);
      env_pop_limits(env);
    }
    int pm = -1, type = 0, pf = 0, df = 0;
    lp_get_solninfo(env, lp, &pm, &type, &pf, &df);
    if (st == 0 && type != 0 && lp->solnstat != VRN_STAT_ABORT_DETTIME_LIM) {
      if (N > 0)
        record_config(env, mip, explored, static_cast<int64_t>(counter->count - trial_work0), *its - trial_its0, 1);
    } else if (is_fatal(st)) {
      if (work) *work += static_cast<int64_t>(counter->count - work0);
      return st;
    } else {
      // A failed trial counts ten times its cost; the node LP is solved again
      // by the best dual configuration from the saved basis.
      record_config(env, mip, explored, 10 * static_cast<int64_t>(counter->count - trial_work0),
                    10 * (*its - trial_its0), 1);
      int again = mip_choose_node_lp_config(env, mip, holder, 0, 3, nullptr, 0.0, nullptr);
      if (again >= 0) apply_config(env, s, again);
      if (saved) lp_copy_basis(env, lp, s->trial_column_status, s->trial_row_status);
      st = mip_solve_node_lp(env, mip, lp, holder, callback_data, ctype, 2, failure, its, nullptr, objective, x);
    }
    if (work) *work += static_cast<int64_t>(counter->count - work0);
    return st;
  }

  // 6, 7. The solve and its measurement.
  st = mip_solve_node_lp(env, mip, lp, holder, callback_data, ctype, h, failure, its, nullptr, objective, x);
  if (st == 0 && explored >= 0 && N > 0) {
    const int64_t w = static_cast<int64_t>(counter->count - work0), it = *its - its0;
    record_config(env, mip, explored, w, it, 1);
    // Configurations that share their norms are measured together.
    if (primal_norms && (explored == 7 || explored == 8)) record_config(env, mip, explored == 7 ? 8 : 7, w, it, 1);
    if (dual_norms && (explored == 2 || explored == 3)) record_config(env, mip, explored == 2 ? 3 : 2, w, it, 1);
  }
  if (work) *work += static_cast<int64_t>(counter->count - work0);
  return st;
}
