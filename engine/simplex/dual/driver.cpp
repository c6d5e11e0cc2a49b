// driver: the dual simplex driver.
//
// One run scales the problem, builds its records (basis header, factor,
// SolutionInfo, DualState), sets the fixed columns aside and installs the
// starting basis; start values without basis statuses go first through the
// crossover the caller hands in (the dual crossover of the LP driver).  With
// the row copy, the pricing record of the pricing mode and the ratio-test
// record made (and the perturbation from the start when asked for), the
// iteration loop and its conclusion (loop.cpp) run until the conclusion
// lets the run end.  The basic values of an optimum are solved once more from
// their residual; then the duals and the reduced costs are refreshed with the
// fixed columns, the objective is the dual objective (or c'x with the primal
// as the method reported, when primal iterations after a switch were the
// run's last), the infeasibilities are measured and the bounds are put back.
// An optimum that misses the unscaled tolerances is solved once more without
// scaling from its basis (with an iteration cap on a badly conditioned one),
// and when that re-solve stops, once more scaled from where it stopped.  The
// result is stored as the problem's next start with the dual norms; an
// unbounded result keeps the state with its ray for the ray query, any other
// finished run sets the state aside for the problem's next run.
#include "simplex/shared/state_predicates.h"
#include "simplex/dual/driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/basic_solution_check.h"
#include "simplex/shared/starting_basis.h"
#include "simplex/shared/pivot_batches.h"
#include "simplex/dual/services.h"
#include "simplex/dual/pricing.h"
#include "simplex/dual/loop.h"
#include "simplex/primal/state.h"
#include "simplex/shared/row_copy.h"
#include "simplex/primal/driver.h"
#include "simplex/shared/ratio_record.h"
#include "simplex/shared/fixed_columns.h"
#include "simplex/shared/solution_store.h"

namespace {

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }
bool display(Environment *env) { return env->lp_params->simdisplay != 0; }
bool stop_status(int st) { return st == 10 || st == 11 || st == 13 || st == 25; }
bool tolerances_met(Environment *env, vrnlp *lp) { return lp_tolerances_still_met(env, lp) != 0; }

// Settings of the first solve that a re-solve without scaling puts back.
struct RestartRecord {
  int state = 0;              // 0 first solve, 1 unscaled re-solve, 2 scaled re-solve after it
  int scale_mode = 0;
  int64_t iteration_cap = 0;  // iteration limit of the unscaled re-solve, 0 none
  double markowitz = 0;
  double feas_tol = 0, opt_tol = 0, phase1_dual_tol = 0, phase1_dual_tol_base = 0;
  double phase1_feas_tol = 0;
  int restores = 0, freed_rows = 0;
};

// The records the iterations work on besides the DualState: the row copy,
// the pricing record of the state's pricing mode and the ratio-test record.
// 0, 1001 or 1257.
int make_iteration_records(Environment *env, vrnlp *lp) {
  DualState *ds = lp->dual_state;
  const int mode = ds->pricing_mode;
  int st = spx_build_row_copy(env, lp);
  if (st) return st;
  if (mode == 1 || mode == 6)
    st = spx_init_dual_full_pricing(env, lp);
  else if (mode >= 0 && mode <= 5)
    st = spx_init_dual_norms(env, lp);
  else
    st = 1257;
  if (!st) st = spx_ratio_state_load_dual(env, ds->ratio, lp);
  return st;
}

// The end of a pass: its final values (those of an optimum refined once), the
// duals, the reduced costs with the fixed columns and the objective, the
// tolerances used, and the quality check with the fixed columns put back.
void finish_pass(Environment *env, vrnlp *lp, LpParams *P, WorkCounter *wc, SimplexRunGuard &guard,
                 const DualCall &C, int code, double *markowitz, SolutionInfo *si, BasisHeader *bh, DualState *ds) {
  if (si && lp_has_factor(lp) && !lp_is_error_status(code)) {
    if (!C.iterated) opt_recompute_basic_values(lp, wc);
    if (lp->solnstat == VRN_STAT_OPTIMAL && ds && ds->phase == 2) spx_refine_basic_values(env, lp, wc);
    si->available = 1;
  }
  // Duals, reduced costs with the fixed columns, and the
  // objective.  The recompute of the reduced costs solves for the duals
  // itself; without it the duals of an updated factor are solved alone.
  if (lp->solnstat == VRN_STAT_ABORT_OBJ_LIM && P->pi_dense_recompute == 2) P->pi_dense_recompute = 1;
  const bool simplex_status = lp->solnstat != 0 && si && si->head;
  if (simplex_status) {
    if (P->pi_dense_recompute > 1 && tolerances_met(env, lp)) {
      opt_set_fixed_column_duals(lp, si->dj, 1, wc);
    } else {
      if (lp_has_factor(lp) && ds)
        opt_recompute_reduced_costs(lp, si->dj, si->pi, wc);
      else if (P->pi_dense_recompute < 2 && lp_has_factor(lp) && lu_update_count_of_variant(lp->factor) > 0)
        lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, wc);
      opt_set_fixed_column_duals(lp, si->dj, 0, wc);
      if (ds && ds->phase == 2) si->objval = opt_dual_objective(lp, 1, 2, wc);
    }
    // A run whose last iterations were the primal's after a switch (the
    // dual only confirmed the basis) is reported as the primal's, with the
    // primal objective c'x; any other run reports the dual objective.
    const bool optimal = lp->solnstat == VRN_STAT_OPTIMAL || lp->solnstat == VRN_STAT_OPTIMAL_INFEAS;
    if (optimal && C.primal_last_it >= 0 && si->itcnt == C.primal_last_it) {
      si->method = 1;
      if (ds && ds->phase == 2) si->objval = spx_compute_phase_objective(lp, 1, 2, wc);
    }
  }
  *markowitz = bh->markowitz;
  if (ds) {
    bh->feastol_used = ds->feas_tol;
    bh->opttol_used = ds->opt_tol;
  }
  // Quality check, the fixed columns put back.
  if (!(P->pi_dense_recompute != 0 && tolerances_met(env, lp)) && simplex_status) spx_measure_infeasibilities(env, lp);
  guard.restore_bounds(P->pi_dense_recompute);
}

}  // namespace

int opt_prepare_dual_from_primal(Environment *env, vrnlp *lp, int pricing_mode) {
  if (pricing_mode < 0 || pricing_mode > 6) return 1257;
  int st = opt_init_dual_state(env, lp);
  if (st) return st;
  opt_load_dual_settings(env, lp, pricing_mode);
  return make_iteration_records(env, lp);
}

int opt_dual_simplex(Environment *env, vrnlp *lp, long long it, long long ph1, long long third, Stopwatch *stopwatch,
                     int rule, double *markowitz, int stop, int *retry, int extended, SimplexCrossover crossover) {
  if (rule < 0 || rule > 6) return 1257;
  LpParams *P = env->lp_params;
  WorkCounter *wc = env_counter(env);
  SimplexRunGuard guard(env, lp);
  // The factorization keeps the order of the basis head during the run: the
  // norms and values by position stay where they are.
  P->basis_head_sort = -1;
  ProblemData *d = lp->data;
  int status = 0;
  int stop_flag = stop;
  // (The LP symmetry aggregation and sifting first are the LP driver's: their
  // basis and counters come in as the start of the run.)
  // The tolerance caps of the run.
  int64_t tolerance_mark = -1;
  spx_sync_tolerance_caps(&tolerance_mark, env, lp);
  // Primal superbasics carried in from the start are reported.
  if (lp_has_primal_superbasics(lp) && P->advind != 0 && display(env))
    msg_printf(env, results(env), "%lld primal superbasics exist.\n",
               static_cast<long long>(lp->solinfo->primal_superbasics.count));
  // A dual pass begins: what it invalidates goes, and no pivot batch ran yet.
  lp_invalidate(env, lp, LPCHG_DUAL_PASS, wc);
  opt_reset_batch_phase(env, lp);
  const int h1137_0 = P->factor_stop_poll;
  if (P->factor_stop_poll == 0) P->factor_stop_poll = 1;
  RestartRecord rr;
  bool ray_unproven = false;  // the final status 3 of a pass rests on a ray its proof test refused
  rr.scale_mode = P->scaind;
  const int64_t itlim0 = P->itlim;
  bool built = false;
  bool start_crossover = false;  // the crossover left work for the end of the run
  int code = 0;
  // The crossover's pushes and exchanges of the passes before a restart: the
  // restart's solution record starts from them as it does from the iterations.
  int64_t cross[4] = {0, 0, 0, 0};
  auto keep_crossover_counts = [&cross](const SolutionInfo *ended) {
    cross[0] = ended->cross_ppush;
    cross[1] = ended->cross_pexch;
    cross[2] = ended->cross_dpush;
    cross[3] = ended->cross_dexch;
  };
  for (;;) {  // one pass per restart
    // Records.
    P->pi_dense_recompute = guard.h1017;
    lp_scale_problem(env, lp, rr.scale_mode);
    status = lp_init_basis_header(env, lp, d->nrows, *markowitz);
    if (!status) status = extended ? lu_alloc_factor_extended(env, lp) : lu_alloc_factor(env, lp);
    if (!status) status = lp_init_solution_info(env, lp, 2);
    if (!status) status = opt_init_dual_state(env, lp);
    if (status) return status;
    opt_reset_batch_phase(env, lp);
    // Settings and carried counters.
    opt_load_dual_settings(env, lp, rule);
    SolutionInfo *si = lp->solinfo;
    BasisHeader *bh = lp->basis_header;
    DualState *ds = lp->dual_state;
    si->itcnt = it;
    si->phase1_cnt = ph1;
    si->degenerate_cnt = third;
    si->cross_ppush = cross[0];
    si->cross_pexch = cross[1];
    si->cross_dpush = cross[2];
    si->cross_dexch = cross[3];
    if (rr.state == 1) {
      ds->phase1_feas_tol = rr.phase1_feas_tol;
      ds->phase1_dual_tol = rr.phase1_dual_tol;
      if (rr.iteration_cap > 0) bh->itlim = rr.iteration_cap;
    } else if (rr.state == 2) {
      ds->feas_tol = rr.feas_tol;
      ds->opt_tol = rr.opt_tol;
      ds->phase1_dual_tol = rr.phase1_dual_tol;
      ds->phase1_dual_tol_base = rr.phase1_dual_tol_base;
    }
    // Bounds, fixed columns and the starting basis.
    status = spx_check_bounds(env, lp, bh->colmark);
    if (status) {
      bh->scan_valid = 0;
      bh->scan_count_b = 0;
      opt_free_dual_state(env, lp);
      if (status == ISTAT_BOUNDS_INFEASIBLE) {
        lp->solnstat = VRN_STAT_INFEASIBLE;
        si->available = 0;
        si->pfeas = si->dfeas = 0;
        return 0;
      }
      return status;
    }
    status = spx_shift_fixed_columns(env, lp, d->lb, d->ub, d->rhs, d->objoffset);
    if (status) return status;
    guard.bounds_shifted = true;
    opt_build_starting_basis(env, lp, si->cstat, si->head, P->advind);
    built = true;
    DualCall C;
    C.env = env;
    C.lp = lp;
    C.sw = stopwatch;
    C.wc = wc;
    C.stop = &stop_flag;
    C.pricing = rule;
    C.carried_it = si->itcnt;
    C.objlim = bh->objlim;
    C.h1137_0 = h1137_0;
    C.tolerance_mark = tolerance_mark;
    C.restores = rr.restores;
    C.freed_rows = rr.freed_rows;
    C.crossover_left_work = start_crossover;
    // Start values without a basis: the crossover makes the basis.
    if (!lp_has_basis(lp) && lp_has_primal_start(lp) && lp_has_dual_start(lp) && P->advind != 0) {
      if (!stop_flag) {
        if (crossover) {
          if (h1137_0 == 0) P->factor_stop_poll = -1;
          int left = 0;
          status = crossover(env, lp, &left);
          start_crossover = C.crossover_left_work = left == 1;
          ds = lp->dual_state;
          if (ds) ds->costs_valid = 0;
          lp_clear_solution_mark(lp);
          spx_reset_row_copy(lp);
          if (status) return status;
        }
      } else {
        lu_reset_factor_of_variant(env, lp);
        lp->solnstat = VRN_STAT_ABORT_USER;
        si->pfeas = si->dfeas = 0;
      }
    } else if (stop_flag) {
      lu_reset_factor_of_variant(env, lp);
      lp->solnstat = VRN_STAT_ABORT_USER;
      si->pfeas = si->dfeas = 0;
    }
    code = 0;
    // Row copy, pricing record, ratio test, perturbation from the start.
    if (lp->solnstat == 0) {
      status = make_iteration_records(env, lp);
      if (!status && P->perind && rr.state == 0) {
        status = opt_start_dual(env, lp);
        if (!status) spx_start_dual_perturbation(&ds->perturbation, env, lp);
      }
      code = status;
      status = 0;
    }
    // The iteration loop, with the conclusion after each end of the loop.
    if (lp->solnstat == 0 && code == 0) {
      for (;;) {
        opt_dual_run_loop(C, &code);
        bool rerun = false;
        code = opt_dual_conclude(C, code, &rerun);
        if (!rerun) break;
      }
      ray_unproven = C.proof_failed;
    } else if (code != 0) {
      bool rerun = false;
      code = opt_dual_conclude(C, code, &rerun);
    }
    rr.restores = C.restores;
    rr.freed_rows = C.freed_rows;
    tolerance_mark = C.tolerance_mark;
    si = lp->solinfo;
    bh = lp->basis_header;
    ds = lp->dual_state;
    finish_pass(env, lp, P, wc, guard, C, code, markowitz, si, bh, ds);
    // The unscaled re-solve.
    double kappa = 0;
    if (code == 0 && P->pi_dense_recompute == 0 && lp->solnstat == VRN_STAT_OPTIMAL_INFEAS && retry && *retry &&
        rr.state == 0 && lp_is_scaled(lp) && si && ds && lp_estimate_kappa(env, lp, &kappa) == 0) {
      const double *norms = ds->dual_norms && ds->dual_norms->norms_valid ? ds->dual_norms->norms : nullptr;
      if ((P->dpriind == 2 || P->dpriind == 3) && P->dpriind != rule) norms = nullptr;
      if (spx_store_solution(env, lp, norms) == 0) {
        rr.state = 1;
        rr.markowitz = *markowitz;
        const double z = std::fabs(si->objval) + 1;
        const int64_t cap = static_cast<int64_t>(1.025 * static_cast<double>(si->itcnt)) + 20;
        rr.iteration_cap = kappa * z >= 1e11 && cap < itlim0 ? cap : 0;
        rr.feas_tol = ds->feas_tol;
        rr.opt_tol = ds->opt_tol;
        rr.phase1_dual_tol = ds->phase1_dual_tol;
        rr.phase1_dual_tol_base = ds->phase1_dual_tol_base;
        rr.phase1_feas_tol = ds->phase1_feas_tol;
        rr.scale_mode = -1;
        rr.restores = rr.freed_rows = 0;
        P->advind = 1;
        rule = ds->pricing_mode;
        it = si->itcnt;
        ph1 = si->phase1_cnt;
        third = si->degenerate_cnt;
        keep_crossover_counts(si);
        lp_invalidate(env, lp, LPCHG_DUAL_PASS, wc);
        continue;
      }
    }
    if (rr.state == 1 && (stop_status(lp->solnstat) || code == 1256)) {
      rr.state = 2;
      if (retry) *retry = 0;
      rr.scale_mode = P->scaind;
      *markowitz = rr.markowitz;
      code = 0;
      it = si->itcnt;
      ph1 = si->phase1_cnt;
      third = si->degenerate_cnt;
      keep_crossover_counts(si);
      lp_invalidate(env, lp, LPCHG_DUAL_PASS, wc);
      continue;
    }
    break;
  }
  // Store.
  SolutionInfo *si = lp->solinfo;
  DualState *ds = lp->dual_state;
  if ((code == 0 && si && lp_has_lp_simplex_status(lp)) || (code == 1001 && built && si)) {
    const double *norms = nullptr;
    double *kept = nullptr;
    if (ds && ds->dual_norms && ds->dual_norms->norms_valid && d->nrows > 0) {
      if (code == 1001) {
        // The norms live in the state that code 1001 frees first.
        kept = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(d->nrows)));
        if (kept) {
          std::memcpy(kept, ds->dual_norms->norms, sizeof(double) * static_cast<size_t>(d->nrows));
          norms = kept;
        }
      } else {
        norms = ds->dual_norms->norms;
      }
    }
    if (code == 1001) {
      guard.restore_bounds(0);
      lp_free_basis_header(env, lp);
      opt_free_dual_state(env, lp);
      lu_free_factor_of_variant(env, lp);
    }
    const int st = spx_store_solution(env, lp, norms);
    mem_free(env->allocator, reinterpret_cast<void **>(&kept));
    if (st && code == 0) {
      lp->solnstat = 0;
      si->pfeas = si->dfeas = 0;
      code = st;
    } else if (!st && code == 1001 && P->basis_snapshot_interval != 0) {
      spx_write_basis_snapshot(env, lp, 'X');
    }
  }
  // The log is flushed; a crossover stopped on its way wrote its point into
  // the start, which the run installs as its solution.
  msg_flush_channel(results(env));
  if (start_crossover) {
    const int st = spx_install_start_solution(env, lp);
    if (st) {
      lp->solnstat = 0;
      if (!lp_is_error_status(code)) code = st;
      if (lp->solinfo) lp->solinfo->pfeas = lp->solinfo->dfeas = 0;
    }
  }
  // Dual superbasics left are reported; the update vectors go and the
  // tolerance caps follow the run's iterations.
  si = lp->solinfo;
  if (si && lp_has_lp_simplex_status(lp) && si->dual_superbasics.count > 0 && display(env))
    msg_printf(env, results(env), "Dual superbasis exists (%lld).\n", static_cast<long long>(si->dual_superbasics.count));
  if (lp->factor) lu_drop_update_vectors_of_variant(lp->factor);
  spx_adjust_tolerance_caps(tolerance_mark, env, lp);
  if (code == ISTAT_BOUNDS_INFEASIBLE) {
    lp->solnstat = VRN_STAT_INFEASIBLE;
    if (si) si->available = 0;
    code = 0;
  }
  // An unbounded result keeps the state with its direction for the ray query.
  ds = lp->dual_state;
  if (code == 0 && ds && lp->solnstat == VRN_STAT_UNBOUNDED && ds->phase == 1) {
    code = opt_store_unbounded_direction(env, lp);
    if (code == 0) return 0;
  }
  // A finished run sets its state aside for the next run on the problem.
  if (code == 0)
    opt_set_aside_dual_state(env, lp);
  else
    opt_free_dual_state(env, lp);
  // An infeasibility whose ray proved nothing in the user's units, also on a
  // fresh factor, is no verdict: the primal simplex goes on from the basis
  // reached (stored as the start), and its phase 1 tests its own proof.
  if (code == 0 && ray_unproven && lp->solnstat == VRN_STAT_INFEASIBLE && lp->solinfo) {
    const SolutionInfo *end = lp->solinfo;
    const int advind = P->advind;
    P->advind = 1;
    int primal_retry = retry ? *retry : 0;
    code = spx_primal_simplex(env, lp, end->itcnt, end->phase1_cnt, end->degenerate_cnt, stopwatch, P->ppriind,
                              markowitz, 0, &primal_retry, extended, nullptr);
    P->advind = advind;
    if (retry) *retry = primal_retry;
  }
  return code;
}
