// loop: the iteration loop of a dual simplex run and its conclusion.
//
// The loop makes iterations under the iteration limit, the termination check
// (time and work limits, the user's stop), the LP callback and the objective
// limit: at each phase start on a fresh factorization the pivot batch, then
// one iteration (a leaving row chosen and pivoted on, again while the pivot
// asks for another choice), then the progress check, which may perturb,
// tighten tolerances or refactor.  Pricing mode 6 turns to steepest edge
// after 100 iterations; mode 0 chooses between its two norm-update ways after
// every refactorization and phase change.  A loop left on a limit or a stop
// request refactors (unless the tolerances of the stored solution still hold)
// and takes the stop as the solution status: dual feasible in phase 2,
// nothing in phase 1.
//
// Every end of the loop goes through the conclusion, which either finishes
// the run or sends it back into the loop: superbasics left from the start are
// cleaned up; the perturbation and the cost shifts are removed, and when that
// leaves dual infeasibilities the primal simplex may finish on the problem's
// own costs (hidden parameter 1096, or the analysis that weighs the basic
// variables at a bound against the dual feasible columns); loosened
// tolerances are put back once; an optimum whose reduced costs still miss
// their sign by more than a thousandth of the optimality tolerance is priced
// once more by primal iterations; an unbounded end with boxed columns still on
// the wrong side is retried; the rows whose duals a singularity repair fixed
// are freed once, and their violations reported.  The clean-up of the primal
// simplex runs the same loop without the conclusion (opt_dual_loop_for_primal).
#include "simplex/shared/state_predicates.h"
#include "simplex/dual/loop.h"

#include <atomic>
#include <algorithm>
#include <cmath>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/pivot_batches.h"
#include "simplex/shared/column_scans.h"
#include "simplex/dual/services.h"
#include "simplex/shared/factor_repair.h"
#include "simplex/dual/callback.h"
#include "simplex/dual/pricing.h"
#include "simplex/dual/driver.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"
#include "simplex/shared/row_copy.h"
#include "simplex/primal/driver.h"
#include "simplex/shared/superbasic_cleanup.h"
#include "simplex/shared/solution_store.h"

namespace {

std::atomic<DualIterationHook> g_dual_iteration_hook{nullptr};

constexpr int32_t kSentinel = 2100000000;

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }
vrnchannel *warnings(Environment *env) { return env->channel_ptr[1]; }
bool display(Environment *env) { return env->lp_params->simdisplay != 0; }
bool stop_status(int st) { return st == 10 || st == 11 || st == 13 || st == 25; }
bool tolerances_met(Environment *env, vrnlp *lp) { return lp_tolerances_still_met(env, lp) != 0; }

// One iteration: a row is chosen and pivoted on, again while the pivot asks
// for another choice; a basis whose every choice keeps being refused is left
// as it is (1256).  0 (a status may be set) or an error.
int iterate_once(Environment *env, vrnlp *lp) {
  const int retry_cap = 10 * lp->data->nrows + 1000;
  for (int tries = 0;; ++tries) {
    int r = -1, c = -1;
    int st = opt_dual_select_row(env, lp, &r, &c);
    if (st || lp->solnstat != 0) return st;
    st = opt_dual_iterate(env, lp, r, c);
    if (st != ISTAT_PIVOT_REJECTED) return st;
    if (tries >= retry_cap) return 1256;
  }
}

// Consecutive passes of an iteration loop that made no iteration and did not
// end it, after which the run is taken as stalled: such a pass leaves the
// basis as it was, so the next one would find the same row and the same end.
int64_t stalled_pass_cap(const vrnlp *lp) { return 1000 + 10 * static_cast<int64_t>(lp->data->nrows); }

// The status of a run ended by a limit or a stop request: in phase 2 the
// basis is dual feasible, in phase 1 nothing is.
void take_stop_status(vrnlp *lp, int code) {
  lp->solnstat = code;
  SolutionInfo *si = lp->solinfo;
  if (!si || !lp->dual_state) return;
  if (lp->dual_state->phase == 1) {
    si->pfeas = si->dfeas = 0;
  } else {
    si->dfeas = 1;
    si->pfeas = 0;
  }
}

// An iteration loop left on a limit or a stop request (poll: the termination
// check's answer).  Unless the tolerances still hold, the factor is made
// afresh with the values, when it was updated or no iteration was made since
// the loop's base count (*refactored then).  0 with the code of the stop in
// *code (an abort status, or the poll's error), or the factorization's error.
int stopped_loop_code(Environment *env, vrnlp *lp, int64_t base, int poll, bool callback_stop, bool *refactored,
                      int *code) {
  const SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  *refactored = false;
  if (poll && lp_is_error_status(poll)) {
    *code = poll;
    return 0;
  }
  if ((env->lp_params->pi_dense_recompute == 0 || !tolerances_met(env, lp)) &&
      (lu_update_count_of_variant(lp->factor) > 0 || si->itcnt == base)) {
    const int st = opt_refactor_and_recompute(env, lp);
    if (st && st != ISTAT_BASIS_REPAIRED) return st;
    opt_recompute_basic_values(lp, env_counter(env));
    *refactored = true;
  }
  if (callback_stop)
    *code = VRN_STAT_ABORT_USER;
  else if (si->itcnt < bh->itlim)
    *code = poll ? poll : VRN_STAT_ABORT_USER;
  else
    *code = VRN_STAT_ABORT_IT_LIM;
  return 0;
}

// The dual objective passed the objective limit: the run ends with the
// limit status, dual feasible and not primal feasible.
void take_objective_limit(vrnlp *lp) {
  lp->solnstat = VRN_STAT_ABORT_OBJ_LIM;
  lp->solinfo->dfeas = 1;
  lp->solinfo->pfeas = 0;
}

// The objective limit in phase 2 without superbasics: a dual objective past
// it ends the run with the limit status (after a check on a fresh
// factorization unless the tolerances still hold).  A cut-off the pivot
// found without pivoting ends the run as it is: the pivot took it only on a
// bound the loop stops on (opt_dual_objective_is_bound), over duals computed
// afresh, under the limit in force, and it left the basis as it was, so a
// pass that went on would find the same row and the same cut-off again.
// *stop is set when the loop must end.  0 or a refactorization error.
int objective_limit_test(Environment *env, vrnlp *lp, bool *stop) {
  WorkCounter *wc = env_counter(env);
  const LpParams *P = env->lp_params;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  DualState *ds = lp->dual_state;
  const int sense = lp->data->objsen;
  *stop = false;
  const bool from_step = ds->objval_from_step != 0;
  ds->objval_from_step = 0;
  if (from_step && lp->solnstat == 0) {
    take_objective_limit(lp);
    *stop = true;
    return 0;
  }
  if (!(opt_dual_objective_is_bound(lp) && sense * si->objval > bh->objlim))
    return 0;
  if (lp->solnstat == VRN_STAT_INFEASIBLE) {
    *stop = true;
    return 0;
  }
  if (P->pi_dense_recompute > 0 && tolerances_met(env, lp)) {
    // The factorization is trusted, the running objective is not: it is an
    // update carried over many iterations (and over runs on a warm basis),
    // and a stop on a value past the limit that the current duals do not
    // prove would close a node that holds solutions below the cutoff.
    si->objval = opt_dual_objective(lp, 1, 2, wc);
    if (!(sense * si->objval > bh->objlim)) return 0;
  } else {
    if (lu_update_count_of_variant(lp->factor) > 0) {
      const int st = opt_refactor_and_recompute(env, lp);
      if (st && st != ISTAT_BASIS_REPAIRED) return st;
      opt_recompute_basic_values(lp, wc);
    }
    si->objval = opt_dual_objective(lp, 1, 2, wc);
    if (!(ds->phase == 2 && sense * si->objval > bh->objlim)) return 0;
    lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, wc);
  }
  take_objective_limit(lp);
  *stop = true;
  return 0;
}

// One pass of an iteration loop after its limit checks: the pivot batch at
// a phase start on a fresh factorization (not while the primal's clean-up
// stops in phase 1), one iteration, then the objective limit, loosened to
// *loose while a perturbation or shift is in force when given.  0 with *end
// set when the loop ends (a status, or the limit), or an error; *iterated is
// set when an iteration was made.
int iteration_pass(Environment *env, vrnlp *lp, Stopwatch *sw, const double *loose, bool *iterated, bool *end) {
  const LpParams *P = env->lp_params;
  BasisHeader *bh = lp->basis_header;
  const SolutionInfo *si = lp->solinfo;
  const DualState *ds = lp->dual_state;
  *end = false;
  const int64_t before = si->itcnt;
  int st = 0;
  if (!ds->stop_in_phase1 && lu_update_count_of_variant(lp->factor) == 0 && P->pricing_bias_level > 2 &&
      bh->batch_phase < ds->phase) {
    bh->batch_phase = ds->phase;
    st = opt_dual_pivot_batch(env, lp, sw);
    if (si->itcnt != before) *iterated = true;
    if (st) return st;
  }
  // Choose a row and pivot on it, again while the pivot asks for it.
  st = iterate_once(env, lp);
  if (si->itcnt != before) *iterated = true;
  if (st) return st;
  if (DualIterationHook hook = g_dual_iteration_hook.load(std::memory_order_acquire)) hook(lp);
  if (loose && (ds->perturbation.perturbed || ds->perturbation.shift_count > 0)) bh->objlim = *loose;
  bool at_limit = false;
  st = objective_limit_test(env, lp, &at_limit);
  if (st) return st;
  *end = at_limit || lp->solnstat != 0;
  return 0;
}

// The largest dual infeasibility of the nonbasic columns that take part in
// the dual tests (signed reduced costs; a free column counts |d|).
double worst_dual_infeasibility(const vrnlp *lp, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  const int n = d->ncols_ext, N = d->nlogical_end;
  const int32_t *st = si->cstat, *mark = bh->colmark;
  const double *dj = si->dj;
  double worst = 0;
  // The largest grows only, so a column below the largest at the start of
  // its block cannot raise it.
  auto missed = [&](int j) {
    const double v = st[j] == 3 ? -std::fabs(dj[j]) : dj[j];
    return -v;
  };
  auto raise = [&](int j) {
    const double m = missed(j);
    if (m > worst) worst = m;
    return false;
  };
  const int ns = n < N ? (n > 0 ? n : 0) : N;
  spx_scan_blocks(0, ns, [&](int j) {
    return static_cast<bool>(static_cast<int>(st[j] != 1) & static_cast<int>(mark[j] != 2) &
                             static_cast<int>(!(dj[j] >= 1e37)) & static_cast<int>(missed(j) > worst));
  }, raise);
  spx_scan_blocks(ns, N, [&](int j) {
    return static_cast<bool>(static_cast<int>(st[j] != 1) & static_cast<int>(!(dj[j] >= 1e37)) &
                             static_cast<int>(missed(j) > worst));
  }, raise);
  clk_charge(wc, 2 * static_cast<uint64_t>(N));
  return worst;
}

// A nonbasic boxed column still counted in the phase-1 problem: a bound flip
// makes it dual feasible, so an unbounded conclusion is not yet proven.
bool wrong_sided_boxed_column(const vrnlp *lp) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const DualState *ds = lp->dual_state;
  for (int j = 0; j < d->ncols_ext; ++j) {
    if (si->cstat[j] == 1 || lp->basis_header->colmark[j] == 2 || ds->phase1_box[j] == 0) continue;
    if (d->lb[j] > -kInf && d->ub[j] < kInf) return true;
  }
  return false;
}

// Loop entry: the dual is started on the current basis, the norms are made
// on the first entry of a run, and the progress monitor gets its reference.
// The loosened objective limit applies from the second entry on.
int enter_loop(DualCall &C, double *loose_limit) {
  Environment *env = C.env;
  vrnlp *lp = C.lp;
  LpParams *P = env->lp_params;
  DualState *ds = lp->dual_state;
  // Every entry starts dual feasible on the boxed columns: a wrong-sided
  // one costs a bound flip here instead of dual phase-1 iterations.
  lp->basis_header->flip_on_start = 1;
  int st = opt_start_dual(env, lp);
  if (st) return st;
  // A cut-off belongs to the pass that found it, never to a later entry.
  lp->dual_state->objval_from_step = 0;
  if (C.h1137_0 == 0) P->factor_stop_poll = -1;
  if (lp->solinfo->itcnt == C.carried_it) spx_compute_dual_norms(env, lp, ds->norms_from_start, C.stop);
  spx_progress_reference(&ds->progress, lp);
  const double L = C.objlim;
  *loose_limit = C.loop_entries > 0 && L < kInf ? L + (std::fabs(L) + 1) * P->eprhs : L;
  C.loop_entries += 1;
  return 0;
}

// Over the nonbasic variables with tolerance e: the dual infeasibilities
// left after the perturbation is removed.
struct DualCount {
  int64_t bad = 0, good = 0, excluded = 0;
};

DualCount count_dual_infeasibilities(vrnlp *lp, double e, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  DualCount c;
  const int n = d->ncols_ext, N = d->nlogical_end;
  for (int j = 0; j < N; ++j) {
    const int s = si->cstat[j];
    if (s == 1) continue;
    if (j < n && bh->colmark[j] == 2) {
      ++c.excluded;
      continue;
    }
    const double v = si->dj[j];
    if (s == 3) {
      if (std::fabs(v) <= e) ++c.good;
      else ++c.bad;
    } else if (-v > e) {
      ++c.bad;
    } else if (std::fabs(v) <= e) {
      ++c.good;
    }
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(n) + static_cast<uint64_t>(N - n));
  return c;
}

// The analysis of hidden parameter 1096 = 0 after the perturbation was
// removed from an optimal basis: true when the primal simplex should finish.
bool analyse_primal_switch(DualCall &C, int *code) {
  Environment *env = C.env;
  vrnlp *lp = C.lp;
  WorkCounter *wc = C.wc;
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  DualState *ds = lp->dual_state;
  const LpParams *P = env->lp_params;
  if (!lp_has_factor(lp) || (P->pi_dense_recompute > 0 && tolerances_met(env, lp) &&
      lu_update_count_of_variant(lp->factor) > 0)) {
    int st = spx_factor_basis(env, lp, &bh->markowitz, si->itcnt > 0 ? 1 : 0, nullptr, bh->singtol);
    if (st && st != ISTAT_BASIS_REPAIRED) {
      *code = st;
      return false;
    }
  }
  if (!ds->costs_valid) spx_refresh_dual_keys(lp, wc);
  opt_load_basic_costs_bounds(lp, lp->data->lb, lp->data->ub, wc);
  opt_recompute_reduced_costs(lp, si->dj, si->pi, wc);
  const DualCount c = count_dual_infeasibilities(lp, ds->opt_tol, wc);
  if (c.bad == 0) return false;
  const int m = lp->data->nrows;
  int64_t at_bound = 0;
  for (int i = 0; i < m; ++i) {
    const double x = si->xbasic[i], l = si->work_b[i], u = si->work_c[i];
    if ((u < kInf && std::fabs(x - u) <= ds->feas_tol) || (l > -kInf && std::fabs(x - l) <= ds->feas_tol)) ++at_bound;
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(m));
  C.analyses += 1;
  const double n_all = static_cast<double>(lp->data->nlogical_end);
  const double A = static_cast<double>(at_bound) / C.analyses * (n_all - m - static_cast<double>(c.excluded));
  const double B = static_cast<double>(m) * static_cast<double>(c.good - 10);
  if (A < B) {
    C.analyses = -1;
    return true;
  }
  return false;
}

// Primal iterations on the problem's own costs from the current basis, under
// optimality tolerance opt_tol, then the dual state put back for the next
// loop entry.  0 or a status.
int switch_to_primal(DualCall &C, double opt_tol) {
  Environment *env = C.env;
  vrnlp *lp = C.lp;
  WorkCounter *wc = C.wc;
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  DualState *ds = lp->dual_state;
  const LpParams *P = env->lp_params;
  ds->feas_tol = P->eprhs;
  ds->phase1_dual_tol_base = std::min(ds->opt_tol, ds->phase1_dual_tol_base);
  ds->phase1_feas_tol = std::min(ds->phase1_feas_tol, 1e-7);
  ds->phase1_dual_tol = std::min(ds->phase1_dual_tol, ds->phase1_dual_tol_base);
  const double lim = bh->objlim;
  DualNormData *detached = nullptr;
  if (ds->dual_norms && ds->dual_norms->type != 2 && ds->dual_norms->type != 3) {
    detached = ds->dual_norms;
    ds->dual_norms = nullptr;
  }
  si->method = 1;
  int st = spx_setup_primal_state(env, lp, 1);
  if (!st) {
    PrimalState *ps = lp->primal_state;
    spx_reset_primal_weights(lp, wc);
    spx_compute_basic_rhs(lp, bh->xb, wc);
    lu_ftran_dense_of_variant(lp->factor, si->xbasic, bh->xb, wc);
    spx_set_phase2_costs(lp, wc);
    spx_refresh_primal_keys(lp, wc);
    si->objval = spx_compute_phase_objective(lp, 1, ps->phase, wc);
    bh->entering = bh->leaving = bh->pivot_row = -1;
    ps->phase2_only = 1;
    ps->opt_tol = opt_tol;
    ps->feas_tol = ds->feas_tol;
    ps->phase1_opt_tol = ps->ratio_feas_tol = 0.01 * ds->feas_tol;
    ps->dj_refresh = kSentinel;
    int stopf = C.stop ? *C.stop : 0;
    const int64_t before = si->itcnt;
    st = spx_primal_cleanup_iterations(env, lp, C.sw, C.stop ? C.stop : &stopf);
    // The run is reported as the primal's when these iterations are its last.
    if (si->itcnt > before) C.primal_last_it = si->itcnt;
  }
  if (detached) {
    ds->dual_norms = detached;
    detached->norms_valid = 0;
    const int nfs = ds->norms_from_start;
    ds->norms_from_start = 1;
    spx_compute_dual_norms(env, lp, 1, nullptr);
    ds->norms_from_start = nfs;
  }
  si->method = 2;
  bh->objlim = lim;
  lp->solnstat = 0;
  spx_free_primal_state(env, lp);
  if (st) return st;
  spx_compute_basic_rhs(lp, bh->xb, wc);
  opt_restore_dual_tolerances(env, lp, &C.restores, 0);
  if (!lp->row_copy) return spx_build_row_copy(env, lp);
  return 0;
}

// The rows whose duals a singularity repair fixed: 0 finish, 1 rerun with the
// rows freed.
int check_fixed_rows(DualCall &C) {
  Environment *env = C.env;
  vrnlp *lp = C.lp;
  DualState *ds = lp->dual_state;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const double tau = ds->phase == 1 ? ds->phase1_feas_tol : ds->feas_tol;
  int64_t marked = 0, violations = 0;
  for (int i = 0; i < d->nrows; ++i) {
    if (ds->row_marks[i] != 32) continue;
    ds->row_marks[i] = 0;
    ++marked;
    const double v = si->xbasic[i], l = si->work_b[i], u = si->work_c[i];
    double reported = 0;
    if (l > -kInf && v < -tau)
      reported = v;
    else if (u < kInf && -v < -tau)
      reported = -v;
    else
      continue;
    ++violations;
    if (display(env)) {
      char name[64];
      const int j = si->head[i];
      const int row = j < d->ncols ? i : (j < d->ncols_ext ? d->matind[d->matbeg[j]] : d->slackrow[j - d->ncols_ext]);
      msg_printf(env, warnings(env),
                 lp_is_scaled(lp) ? "Scaled reduced cost of fixed row '%.255s' %g\n" : "Reduced cost of fixed row '%.255s' %g\n",
                 util_row_name_or_default(d->rowname, d->nrows, row, name), reported);
    }
  }
  clk_charge(C.wc, 3 * static_cast<uint64_t>(d->nrows));
  if (marked == 0) return 0;
  if (violations == 0) {
    if (display(env)) msg_printf(env, warnings(env), "Fixed rows satisfy optimality criteria.\n");
    return 0;
  }
  if (C.freed_rows == 0) {
    C.freed_rows += 1;
    if (display(env)) msg_printf(env, warnings(env), "Attempting to free fixed rows.\n");
    lp->solnstat = 0;
    si->pfeas = si->dfeas = 0;
    ds->recompute_pending = kSentinel;
    ds->hold_basic_values = 0;
    return 1;
  }
  if (display(env))
    msg_printf(env, warnings(env), "There are %lld violations to optimality.\n", static_cast<long long>(violations));
  lp->solnstat = VRN_STAT_NUM_BEST;
  si->pfeas = si->dfeas = ds->phase == 2 ? 1 : 0;
  return 0;
}

}  // namespace

bool opt_dual_objective_is_bound(const vrnlp *lp) {
  const SolutionInfo *si = lp->solinfo;
  return lp->dual_state->phase == 2 && si->dual_superbasics.count == 0 && si->primal_superbasics.count == 0;
}

void opt_dual_run_loop(DualCall &C, int *code) {
  Environment *env = C.env;
  vrnlp *lp = C.lp;
  LpParams *P = env->lp_params;
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  DualState *ds = lp->dual_state;
  *code = 0;
  double loose = C.objlim;
  int st = enter_loop(C, &loose);
  if (st) {
    *code = st;
    return;
  }
  int64_t log_refactors = -1, choice_refactors = bh->refactor_count, last_snapshot = -1;
  int log_phase = -1, choice_phase = ds->phase;
  int poll = 0;
  bool limit_exit = false;
  const int64_t idle_cap = stalled_pass_cap(lp);
  int64_t idle_passes = 0;
  if (P->simdisplay == 1) {
    opt_log_dual_iteration(env, lp);
    log_refactors = bh->refactor_count;
    log_phase = ds->phase;
  }
  for (;;) {
    // Limits and stop requests end the loop.
    poll = env_check_termination(env);
    if (si->itcnt >= bh->itlim || (C.stop && *C.stop) || C.callback_stop || poll) {
      limit_exit = true;
      break;
    }
    // The pivot batch, an iteration, the objective limit.
    bool end = false;
    const int64_t pass_start = si->itcnt;
    st = iteration_pass(env, lp, C.sw, &loose, &C.iterated, &end);
    if (st) {
      *code = st;
      return;
    }
    if (end) break;
    // A run that keeps passing without an iteration has stalled: it ends
    // with the best basis it has instead of going round for ever.
    idle_passes = si->itcnt != pass_start ? 0 : idle_passes + 1;
    if (idle_passes >= idle_cap) {
      take_stop_status(lp, VRN_STAT_NUM_BEST);
      break;
    }
    if (ds->pricing_mode == 6 && si->itcnt - C.carried_it >= 100) opt_switch_to_steepest_edge(env, lp);
    if (ds->pricing_mode == 0 && (bh->refactor_count != choice_refactors || ds->phase != choice_phase)) {
      opt_adapt_norm_update_method(env, lp);
      choice_refactors = bh->refactor_count;
      choice_phase = ds->phase;
    }
    // A basis snapshot every hidden-parameter-1004 iterations.
    if (P->basis_snapshot_interval > 0 && si->itcnt > 0 && si->itcnt % P->basis_snapshot_interval == 0 && si->itcnt != last_snapshot) {
      last_snapshot = si->itcnt;
      spx_write_basis_snapshot(env, lp, 'x');
    }
    // The elapsed-time line, then the progress check.
    if (display(env) && C.sw && clk_ticks_interval_passed(env, C.sw, -1))
      clk_print_elapsed(env, results(env), "Elapsed time = ", C.sw, si->itcnt, "iterations");
    st = spx_check_progress(&ds->progress, env, lp);
    if (st) {
      *code = st;
      return;
    }
    if (P->simdisplay >= 2) {
      opt_log_dual_iteration_detail(env, lp);
    } else if (P->simdisplay == 1 && (bh->refactor_count != log_refactors || ds->phase != log_phase)) {
      opt_log_dual_iteration(env, lp);
      log_refactors = bh->refactor_count;
      log_phase = ds->phase;
    }
    if (P->callbacks.lp.func && env_call_lp_callback(env, lp, VRN_CALLBACK_DUAL, opt_dual_callback_info, nullptr) != 0) C.callback_stop = true;
  }
  if (!limit_exit) return;
  // Left on a limit or a stop request.
  bool refactored = false;
  st = stopped_loop_code(env, lp, C.carried_it, poll, C.callback_stop, &refactored, code);
  if (refactored) C.iterated = true;
  if (st) {
    si->available = 0;
    *code = st;
  }
}

namespace {

// Whether the ray of a dual status 3 proves the problem infeasible in the
// user's units: the proof test of spx_infeasibility_proof_holds on the row of
// the basis inverse at the position the ray left from, signed by the side its
// basic value misses.  0 or 1001.
int ray_proof_holds(DualCall &C, bool *holds) {
  vrnlp *lp = C.lp;
  const SolutionInfo *si = lp->solinfo;
  const int m = lp->data->nrows;
  *holds = true;
  int p = -1;
  for (int k = 0; k < m && p < 0; ++k)
    if (si->head[k] == si->diverging_index) p = k;
  clk_charge(C.wc, static_cast<uint64_t>(m));
  if (p < 0 || !lp_has_factor(lp)) return 0;
  double *costs = mem_alloc_n<double>(C.env, m);
  if (!costs) return VRNERR_NO_MEMORY;
  for (int k = 0; k < m; ++k) costs[k] = 0.0;
  costs[p] = si->xbasic[p] < si->work_b[p] ? -1.0 : 1.0;
  const double zero_tol = lp->basis_header ? lp->basis_header->tol : 1e-9;
  const int st = spx_infeasibility_proof_holds(C.env, lp, costs, zero_tol, holds);
  mem_free_env(C.env, &costs);
  return st;
}

}  // namespace

int opt_dual_conclude(DualCall &C, int c, bool *rerun) {
  Environment *env = C.env;
  vrnlp *lp = C.lp;
  LpParams *P = env->lp_params;
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  DualState *ds = lp->dual_state;
  *rerun = false;
  auto again = [&]() {
    si->pfeas = si->dfeas = -1;
    *rerun = true;
    return 0;
  };
  // Abort codes become the status.
  if (stop_status(c)) {
    take_stop_status(lp, c);
    c = 0;
  }
  // The objective limit of the set-up is back in force.
  bh->objlim = C.objlim;
  // Superbasics left from the start.
  if (c == 0 && lp->solnstat == VRN_STAT_OPTIMAL) {
    bool ran = false;
    if (si->dual_superbasics.count > 0) {
      c = spx_clean_dual_superbasics(env, lp, -C.clean_tol);
      ran = true;
      if (si->dual_superbasics.count > 0) C.clean_tol = std::min(10 * C.clean_tol, ds->opt_tol);
    }
    if (!lp_is_error_status(c) && si->primal_superbasics.count > 0) {
      c = spx_clean_primal_superbasics(env, lp, -C.clean_tol);
      ran = true;
      if (si->dual_superbasics.count > 0) C.clean_tol = std::min(10 * C.clean_tol, ds->opt_tol);
    }
    if (ran && !lp_is_error_status(c)) {
      lp->solnstat = 0;
      return again();
    }
  }
  // The iteration count of the run's first end, for the tolerance caps.
  spx_mark_iteration(&C.tolerance_mark, si->itcnt);
  // The perturbation and the shifts are removed before a result stands.
  if (ds && (ds->perturbation.perturbed || ds->perturbation.shift_count > 0)) {
    const int status0 = lp->solnstat;
    spx_remove_perturbation(&ds->progress, env, lp);
    if (!(c != 0 || status0 == VRN_STAT_ABORT_USER || status0 == VRN_STAT_INFEASIBLE || C.crossover_left_work)) {
      lp->solnstat = 0;
      si->pfeas = si->dfeas = 0;
      bool to_primal = false;
      if (C.analyses != -1 && status0 == VRN_STAT_OPTIMAL) {
        if (P->perturbed_dual_cleanup == 1) {
          C.analyses = -1;
          to_primal = true;
        } else if (P->perturbed_dual_cleanup == 0) {
          int acode = 0;
          to_primal = analyse_primal_switch(C, &acode);
          if (acode) {
            c = acode;
            goto restore;
          }
        }
      }
      if (!to_primal) return again();
      {
        int st = switch_to_primal(C, ds->opt_tol);
        if (st) {
          c = st;
          goto restore;
        }
      }
      return again();
    }
  }
restore:
  // Loosened tolerances put back once.
  if (opt_restore_dual_tolerances(env, lp, &C.restores, c)) return again();
  if (c != 0) return c;
  // Polish: an optimum whose reduced costs still miss their sign by more than
  // a small fraction of the optimality tolerance (left by the removal of the
  // perturbation, within the tolerance) is priced once more by primal
  // iterations under that fraction, so that the objective is the optimum to
  // more digits; the dual then confirms it.  Primal iterations that finished
  // the run after the perturbation was removed stopped under the full
  // optimality tolerance, so their optimum is polished as well.
  if (lp->solnstat == VRN_STAT_OPTIMAL && ds && ds->phase == 2 && !C.polished && !C.crossover_left_work) {
    C.polished = true;
    const double tight = 1e-3 * P->epopt;
    if (worst_dual_infeasibility(lp, C.wc) > tight) {
      lp->solnstat = 0;
      si->pfeas = si->dfeas = 0;
      const int st = switch_to_primal(C, tight);
      if (st) return st;
      return again();
    }
  }
  if (lp->solnstat == VRN_STAT_UNBOUNDED && ds && ds->phase == 1 && C.box_reruns < 3 &&
      wrong_sided_boxed_column(lp)) {
    clk_charge(C.wc, 3 * static_cast<uint64_t>(lp->data->ncols_ext));
    C.box_reruns += 1;
    lp->solnstat = 0;
    return again();
  }
  // An infeasibility whose ray proves nothing in the user's units (its row
  // leaves room for a point within EPRHS there) is no verdict yet: the basis
  // is refactored and the loop runs once more under the feasibility
  // tolerance; a ray that fails again is left to the primal simplex from this
  // basis (the driver's end).
  if (lp->solnstat == VRN_STAT_INFEASIBLE && ds && ds->phase == 2 && C.proof_checks < 2) {
    bool holds = true;
    const int st = ray_proof_holds(C, &holds);
    if (st) return st;
    if (!holds) {
      C.proof_checks += 1;
      if (C.proof_checks == 1) {
        if (lu_update_count_of_variant(lp->factor) > 0) {
          const int rst = opt_refactor_and_recompute(env, lp);
          if (rst && rst != ISTAT_BASIS_REPAIRED) return rst;
          opt_recompute_basic_values(lp, C.wc);
        }
        ds->feas_tol = std::min(ds->feas_tol, P->eprhs);
        lp->solnstat = 0;
        return again();
      }
      C.proof_failed = true;
    }
  }
  // Rows fixed by singularity repairs.
  if (bh->nrepairs > bh->row_level && ds &&
      (lp->solnstat == VRN_STAT_OPTIMAL || lp->solnstat == VRN_STAT_UNBOUNDED) && check_fixed_rows(C) == 1)
    return again();
  return 0;
}

int opt_dual_loop_for_primal(Environment *env, vrnlp *lp, int64_t base, Stopwatch *stopwatch, int *stop) {
  if (!lp->dual_state || !lp->solinfo || !lp->factor || !lp->basis_header) return 0;
  DualState *ds = lp->dual_state;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  LpParams *P = env->lp_params;
  WorkCounter *wc = env_counter(env);
  const int stop0 = stop ? *stop : 0;
  int local_stop = stop0;
  int *sf = stop ? stop : &local_stop;
  int st = opt_start_dual(env, lp);
  if (st) return st;
  lp->dual_state->objval_from_step = 0;
  if (si->itcnt == base) spx_compute_dual_norms(env, lp, ds->norms_from_start, sf);
  spx_progress_reference(&ds->progress, lp);
  bool callback_stop = false;
  int poll = 0;
  bool limit_exit = false;
  int64_t passes = 0, idle_passes = 0;
  const int64_t idle_cap = stalled_pass_cap(lp);
  for (;;) {
    if (ds->stop_in_phase1 && ds->phase == 1) break;
    if (P->callbacks.lp.func && env_call_lp_callback(env, lp, VRN_CALLBACK_DUAL, opt_dual_callback_info, nullptr) != 0) callback_stop = true;
    poll = env_check_termination(env);
    ++passes;
    if (si->itcnt >= bh->itlim || *sf || callback_stop || poll) {
      limit_exit = true;
      break;
    }
    bool iterated = false, end = false;
    st = iteration_pass(env, lp, stopwatch, nullptr, &iterated, &end);
    if (st || end) break;
    idle_passes = iterated ? 0 : idle_passes + 1;
    if (idle_passes >= idle_cap) {
      take_stop_status(lp, VRN_STAT_NUM_BEST);
      break;
    }
    st = spx_check_progress(&ds->progress, env, lp);
    if (st) break;
    if (P->simdisplay >= 2) opt_log_dual_iteration_detail(env, lp);
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(passes));
  if (!st && limit_exit) {
    bool refactored = false;
    int code = 0;
    st = stopped_loop_code(env, lp, base, poll, callback_stop, &refactored, &code);
    if (!st) {
      if (stop_status(code))
        take_stop_status(lp, code);
      else
        st = code;
    }
  }
  if (stop) *stop = stop0;
  return st;
}

void opt_set_dual_iteration_hook(DualIterationHook hook) {
  g_dual_iteration_hook.store(hook, std::memory_order_release);
}
