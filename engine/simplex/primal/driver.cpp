// driver: the primal simplex driver and its iteration.
//
// A pass scales the problem, sets the fixed columns aside, builds the starting
// basis and iterates: price (the rule's record), ratio test (Harris with bound
// shifting), pivot check and basis update, progress check with perturbation.
// At the end the perturbation and shifts are removed and the iterations resume
// until the unperturbed problem reaches its status; the fixed columns are put
// back and the basis is stored as the problem's next start.  Whatever a run
// changes in the problem and the environment (the fixed-column shift of the
// bounds and right-hand sides, parameters, the random state) is put back on
// every way out, errors included.
#include "simplex/primal/driver.h"

#include <cmath>
#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/basis_update.h"
#include "simplex/shared/basic_solution_check.h"
#include "simplex/shared/starting_basis.h"
#include "simplex/shared/pivot_batches.h"
#include "simplex/dual/services.h"
#include "simplex/dual/driver.h"
#include "simplex/primal/state.h"
#include "simplex/primal/callback.h"
#include "simplex/primal/pricing.h"
#include "simplex/shared/row_copy.h"
#include "simplex/shared/progress.h"
#include "simplex/primal/ratio.h"
#include "simplex/shared/superbasic_cleanup.h"
#include "simplex/shared/fixed_columns.h"
#include "simplex/shared/solution_store.h"
#include "simplex/shared/tolerances.h"
#include "simplex/shared/state_predicates.h"

namespace {

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }
vrnchannel *warnings(Environment *env) { return env->channel_ptr[1]; }
bool display(Environment *env) { return env->lp_params->simdisplay != 0; }

bool tolerances_met(Environment *env, vrnlp *lp) { return lp_tolerances_still_met(env, lp) != 0; }


bool stop_status(int st) { return st == 10 || st == 11 || st == 13 || st == 25; }

// The LP callback under the callback lock; true when it asks to stop.
bool call_lp_callback(Environment *env, vrnlp *lp) {
  return env_call_lp_callback(env, lp, VRN_CALLBACK_PRIMAL, spx_primal_callback_info, nullptr) != 0;
}

// A tolerance raised to cover the current residual (optimality: the dual
// residual, else the primal one), the event counted in *counter_word; from the
// third event on, a raise that gains no more than 1e-10 is replaced by one
// loosening step, so that a basis which keeps drifting out of the tolerance
// is eventually accepted.
void raise_or_loosen_tolerance(vrnlp *lp, double *tol, bool opt, int32_t *counter_word, WorkCounter *wc) {
  const double old = *tol;
  *counter_word += 1;
  if (opt)
    spx_raise_optimality_tolerance(lp, tol, wc);
  else
    spx_raise_feasibility_tolerance(lp, tol, wc);
  if (*counter_word >= 3 && *tol - old <= 1e-10) {
    *tol = old;
    spx_loosen_tolerance(tol);
  }
}

// Reduced costs recomputed after a refresh of the factor when it holds updates.
int refresh_and_recompute(Environment *env, vrnlp *lp) {
  if (lu_update_count_of_variant(lp->factor) > 0) {
    int st = spx_refactor_primal(env, lp);
    if (st) return st;
  }
  SolutionInfo *si = lp->solinfo;
  spx_recompute_reduced_costs(lp, si->dj, si->pi, env_counter(env));
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- iteration

int spx_primal_pivot(Environment *env, vrnlp *lp, int forced, int dir, double *dz, double d) {
  WorkCounter *wc = env_counter(env);
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  PrimalState *ps = lp->primal_state;
  const int q = bh->entering;
  *dz = 0;
  PackedVector a;
  util_get_matrix_column(lp, q, &a);
  if (spx_sample_pricing_costs(lp)) {
    int64_t cnt = 0;
    lu_ftran_entering_counted_of_variant(lp->factor, &bh->work, &a, &cnt, wc);
    spx_sample_ftran_cost(lp, static_cast<double>(cnt));
  } else {
    lu_ftran_entering_of_variant(lp->factor, &bh->work, &a, wc);
  }
  double range;
  spx_entering_range(lp, q, dir, &range);
  RatioTestState *rs = ps->ratio_state;
  rs->harris_tolerance = ps->ratio_feas_tol;
  rs->pivot_tolerance = 1e-8;
  int st = ps->phase == 1 ? spx_primal_ratio_test_phase1(env, rs, lp, dir, &bh->work, d, range)
                          : spx_primal_ratio_test(env, rs, lp, dir, &bh->work, q, d, range);
  *dz = rs->result_objective_change;
  int p = rs->result_index;
  bh->pivot_row = p;
  if (st == ISTAT_PIVOT_REJECTED) {
    if (!forced) {
      lu_drop_update_vectors_of_variant(lp->factor);
      return ISTAT_PIVOT_REJECTED;
    }
    st = 0;
  } else if (st == 2) {
    lp->solnstat = 2;
    si->pfeas = 1;
    si->dfeas = 0;
    si->diverging_index = q;
    lu_drop_update_vectors_of_variant(lp->factor);
    return 0;
  } else if (st) {
    lu_drop_update_vectors_of_variant(lp->factor);
    return st;
  }
  if (p >= 0 && !forced) {
    int chk = 0;
    lu_check_pivot_stability_of_variant(lp, 0, &chk, wc, std::fabs(bh->work.values[p]));
    if (chk) {
      lu_drop_update_vectors_of_variant(lp->factor);
      return ISTAT_PIVOT_REJECTED;
    }
    if (env->lp_params->pi_dense_recompute >= 3 && tolerances_met(env, lp) && ps->phase == 2 &&
        ps->shift.shift_count == 0 && !ps->shift.perturbed) {
      int sense = lp->data->objsen;
      double z = si->objval + sense * *dz;
      if (bh->objlim > sense * z) {
        si->objval = z;
        lu_drop_update_vectors_of_variant(lp->factor);
        return 0;
      }
    }
  }
  int status = p >= 0 ? rs->result_bound_status : rs->result_bound_status;
  st = spx_update_basis(env, lp, p, status, q, nullptr, dz, &bh->work, nullptr, nullptr);
  if (st) lu_drop_update_vectors_of_variant(lp->factor);
  return st;
}

int spx_primal_price(Environment *env, vrnlp *lp, int *entering) {
  WorkCounter *wc = env_counter(env);
  PrimalState *ps = lp->primal_state;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const LpParams *p = env->lp_params;
  *entering = -1;
  if (ps->dj_refresh == SPX_STALE) spx_recompute_reduced_costs(lp, si->dj, si->pi, wc);
  double T = lp->data->nrows * ps->feas_tol;
  if (!(ps->phase == 1 && si->objval < T && spx_basis_within_bounds(lp, wc, ps->ratio_feas_tol))) {
    if (spx_primal_choose_entering(env, ps, lp, entering)) return 0;
  }
  bool refreshed = false;
  if (!(p->pi_dense_recompute != 0 && tolerances_met(env, lp) && ps->rejected_count == 0 && ps->phase == 2)) {
    if (lu_update_count_of_variant(lp->factor) > 0) {
      int st = spx_refactor_primal(env, lp);
      if (st) return st;
      refreshed = true;
    }
    if (ps->rejected_count != 0) {
      spx_clear_rejected_marks(lp, wc);
      refreshed = true;
    }
  }
  if (ps->phase == 2) {
    if (lp_is_perturbed(lp) || bh->nrepairs > 0 || spx_basis_within_bounds(lp, wc, ps->feas_tol)) {
      if (refreshed) {
        spx_recompute_reduced_costs(lp, si->dj, si->pi, wc);
        if (spx_primal_choose_entering(env, ps, lp, entering)) {
          raise_or_loosen_tolerance(lp, &ps->opt_tol, true, &bh->counter_a, wc);
          return 0;
        }
      }
    } else {
      if (!refreshed) spx_compute_basic_rhs(lp, bh->xb, wc);
      raise_or_loosen_tolerance(lp, &ps->feas_tol, false, &bh->counter_a, wc);
      spx_raise_optimality_tolerance(lp, &ps->opt_tol, wc);
      spx_set_primal_phase(lp, 0, wc, ps->feas_tol);
      spx_recompute_reduced_costs(lp, si->dj, si->pi, wc);
      if (spx_primal_choose_entering(env, ps, lp, entering)) return 0;
    }
  } else if (!spx_basis_within_bounds(lp, wc, ps->feas_tol)) {
    if (!refreshed) spx_compute_basic_rhs(lp, bh->xb, wc);
    spx_raise_feasibility_tolerance(lp, &ps->feas_tol, wc);
    if (!spx_basis_within_bounds(lp, wc, ps->feas_tol)) {
      if (ps->ratio_feas_tol <= 1e-13)
        spx_loosen_tolerance(&ps->feas_tol);
      else
        spx_tighten_tolerance(&ps->ratio_feas_tol);
    }
    for (int i = 0; i < lp->data->nrows; ++i) spx_set_phase1_row(lp, i);
    clk_charge(wc, static_cast<uint64_t>(lp->data->nrows));
    spx_recompute_reduced_costs(lp, si->dj, si->pi, wc);
    spx_raise_optimality_tolerance(lp, &ps->phase1_opt_tol, wc);
    if (spx_primal_choose_entering(env, ps, lp, entering)) return 0;
  }
  // Conclusion.
  if (ps->phase == 2) {
    lp->solnstat = 1;
    si->pfeas = si->dfeas = 1;
    return 0;
  }
  spx_set_primal_phase(lp, 0, wc, ps->feas_tol);
  if (ps->phase == 1) {
    lp->solnstat = 3;
    si->pfeas = si->dfeas = 0;
    return 0;
  }
  spx_switch_primal_pricing(env, lp);
  spx_recompute_reduced_costs(lp, si->dj, si->pi, wc);
  if (spx_primal_choose_entering(env, ps, lp, entering)) return 0;
  lp->solnstat = 1;
  si->pfeas = si->dfeas = 1;
  return 0;
}

int spx_primal_iterate(Environment *env, vrnlp *lp, int j) {
  WorkCounter *wc = env_counter(env);
  PrimalState *ps = lp->primal_state;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  RatioTestState *rs = ps->ratio_state;
  const int64_t saved_limit = ps->shift.shift_limit;
  int k = 0, fallback = -1;
  double score = -1;
  bool acceptable_seen = false, list_mode = false;
  int ncall = 0;                // rejections of this call, kept in the rejection list
  int list_pos = 0, list_end = 0;
  double dz = 0;
  int st = 0;
  int dir;
  double d;
  auto finish = [&](int result) {
    ps->shift.shift_limit = saved_limit;
    return result;
  };
  for (;;) {
    si->diverging_index = -1;
    bh->entering = j;
    spx_entering_direction(lp, j, &dir, &d);
    bool attempted = false;
    if (std::fabs(d) > bh->opttol_used) {
      attempted = true;
      st = spx_primal_pivot(env, lp, 0, dir, &dz, d);
      if (st != ISTAT_PIVOT_REJECTED) break;
    }
    // Reject j for this pricing cycle.
    if (ps->rejection_list && ncall < 36) ps->rejection_list[ncall] = j;
    ++ncall;
    ps->rejected_count += 1;
    bh->colmark[j] = 33;
    spx_refresh_column_keys(lp, j);
    si->dj[j] = 1e37;
    spx_primal_pricing_changed(env, ps, lp, 1, &j);
    clk_charge(wc, 3);
    int r = attempted ? rs->result_index : -1;
    double mag = r >= 0 ? std::fabs(bh->work.values[r]) : 0;
    double rel = r >= 0 && rs->result_max_magnitude > 0 ? mag / rs->result_max_magnitude : 0;
    bool acceptable = r >= 0 && mag >= 1e-8 && rel >= 1e-8;
    if (!acceptable_seen) {
      if (acceptable) {
        fallback = j;
        score = rs->result_objective_change;
        acceptable_seen = true;
      } else if (rel > score) {
        fallback = j;
        score = rel;
      }
    } else if (acceptable && rs->result_objective_change < score) {
      fallback = j;
      score = rs->result_objective_change;
    }
    ++k;
    int next = -1;
    if (k < ps->rejection_capacity) {
      if (list_mode) {
        while (list_pos < list_end) {
          int c = ps->rejection_list[list_pos++];
          if (bh->colmark[c] == 33) {
            next = c;
            break;
          }
        }
      } else {
        spx_primal_choose_entering(env, ps, lp, &next);
      }
    }
    if (next >= 0) {
      j = next;
      continue;
    }
    // Recovery.
    double old = bh->markowitz;
    if (bh->markowitz < 0.1) {
      bh->markowitz = 0.1;
      if (bh->markowitz - old > 0.01 && display(env))
        msg_printf(env, warnings(env), "Markowitz threshold set to %g\n", bh->markowitz);
    }
    if (acceptable_seen && !list_mode && ps->shift.enabled && ps->shift.shift_count >= ps->shift.shift_limit &&
        ps->rejection_list) {
      // Undo this call's rejections and retry them with unlimited shifting.
      list_end = ncall < 36 ? ncall : 36;
      for (int e = 0; e < list_end; ++e) {
        int c = ps->rejection_list[e];
        if (bh->colmark[c] == 33) {
          bh->colmark[c] = 0;
          ps->rejected_count -= 1;
        }
        spx_refresh_column_keys(lp, c);
        spx_primal_reduced_cost(lp, c, &si->dj[c], si->pi, wc);
        spx_primal_pricing_changed(env, ps, lp, 1, &c);
      }
      clk_charge(wc, 2 * static_cast<uint64_t>(list_end));
      list_pos = 0;
      ncall = 0;
      ps->shift.shift_limit = SPX_SHIFT_UNLIMITED;
      fallback = -1;
      score = -1;
      acceptable_seen = false;
      list_mode = true;
      k = 0;
      if (list_pos < list_end) {
        j = ps->rejection_list[list_pos++];
        continue;
      }
    }
    ps->shift.shift_limit = saved_limit;
    bool advised = lu_should_refactor_of_variant(env, lp) != 0;
    if (advised || (fallback < 0 && lu_update_count_of_variant(lp->factor) > 0)) {
      st = spx_refactor_primal(env, lp);
      if (st) return finish(st);
      spx_recompute_reduced_costs(lp, si->dj, si->pi, wc);
      return finish(ISTAT_PIVOT_REJECTED);
    }
    if (ps->phase == 2 && si->itcnt > bh->shift_mark && !spx_basis_within_bounds(lp, wc, ps->feas_tol)) {
      spx_shift_primal_infeasibilities(&ps->shift, lp, wc);
      spx_set_primal_phase(lp, 0, wc, ps->feas_tol);
      if (ps->phase == 1) {
        bh->shift_mark = si->itcnt;
        return finish(ISTAT_PIVOT_REJECTED);
      }
    }
    if (fallback < 0) {
      // Nothing to force: a fresh start of the pricing cycle.
      spx_clear_rejected_marks(lp, wc);
      spx_recompute_reduced_costs(lp, si->dj, si->pi, wc);
      return finish(ISTAT_PIVOT_REJECTED);
    }
    j = fallback;
    bh->entering = j;
    if (bh->colmark[j] == 33) {
      bh->colmark[j] = 0;
      ps->rejected_count -= 1;
    }
    spx_refresh_column_keys(lp, j);
    spx_primal_reduced_cost(lp, j, &si->dj[j], si->pi, wc);
    spx_entering_direction(lp, j, &dir, &d);
    spx_primal_pricing_changed(env, ps, lp, 1, &j);
    st = spx_primal_pivot(env, lp, 1, dir, &dz, d);
    break;
  }
  ps->shift.shift_limit = saved_limit;
  if (st == 0 && lp->solnstat == 2) {
    bool stands = ps->phase == 2 && env->lp_params->pi_dense_recompute != 0 && bh->opttol_used <= ps->opt_tol &&
                  std::fabs(d) >= 0.0005;
    if (stands) return 0;
    lp->solnstat = 0;
    si->pfeas = si->dfeas = 0;
    const bool refreshed = lu_update_count_of_variant(lp->factor) > 0;
    st = refresh_and_recompute(env, lp);
    if (st) return st;
    if (ps->phase == 1) {
      bh->counter_b += 1;
      double old = ps->phase1_opt_tol;
      spx_raise_optimality_tolerance(lp, &ps->phase1_opt_tol, wc);
      if (bh->counter_b >= 3 && ps->phase1_opt_tol - old <= 1e-10) ps->phase1_opt_tol = 2 * old;
    } else if (!spx_basis_within_bounds(lp, wc, ps->feas_tol)) {
      // The fresh basic values of a phase-2 ray leave the bounds: the basis
      // has drifted, as the pricing step treats it.  Falling back to phase 1
      // at once would let the phase-1 step undo the last phase-2 step (a
      // huge step whose FTRAN entries below the ratio test's zero still move
      // some basic value by more than the tolerance) and the two alternate
      // for ever; the drift count makes a repeated drift loosen feas_tol
      // until the basis counts as feasible and the ray can be confirmed.
      if (!refreshed) spx_compute_basic_rhs(lp, bh->xb, wc);
      raise_or_loosen_tolerance(lp, &ps->feas_tol, false, &bh->counter_a, wc);
    }
    spx_set_primal_phase(lp, 0, wc, ps->feas_tol);
    if (ps->phase == 1) return ISTAT_PIVOT_REJECTED;
    spx_recompute_reduced_costs(lp, si->dj, si->pi, wc);
    spx_raise_optimality_tolerance(lp, &ps->opt_tol, wc);
    int q = bh->entering;
    if (si->cstat[q] == 1) return ISTAT_PIVOT_REJECTED;
    spx_primal_reduced_cost(lp, q, &si->dj[q], si->pi, wc);
    spx_entering_direction(lp, q, &dir, &d);
    if (d >= -0.9999999999999 * ps->opt_tol) return ISTAT_PIVOT_REJECTED;
    bh->entering = q;
    st = spx_primal_pivot(env, lp, 0, dir, &dz, d);
    if (st == 0 && lp->solnstat == 2) {
      // A second unbounded ray in a row under fresh factors: accepted.
      return 0;
    }
  }
  return st;
}

// ---------------------------------------------------------------- driver

namespace {

// One iteration of the loops: price and iterate, again while the iteration
// asks for a new price (9003); a status or the problem's solution status ends it.
int price_and_iterate(Environment *env, vrnlp *lp) {
  for (;;) {
    int q = -1;
    int status = spx_primal_price(env, lp, &q);
    if (status || lp->solnstat != 0 || q < 0) return status;
    status = spx_primal_iterate(env, lp, q);
    if (status != ISTAT_PIVOT_REJECTED) return status;
  }
}


// The locals of a run the stages of a pass share (on the run's stack).
struct PrimalRun {
  Environment *env;
  vrnlp *lp;
  WorkCounter *wc;
  LpParams *P;
  SimplexRunGuard &guard;
  ProblemData *d;
  Stopwatch *stopwatch;
  double *markowitz;
  int extended;
  SimplexCrossover crossover;
  int h1137_0;
  int &scale_mode;
  int &rule;
  int &stop;
  int64_t &it_in, &ph1_in, &third_in;
  int64_t &ppush, &pexch, &dpush, &dexch;
  bool &built;
  bool &start_crossover;
};

// What the set-up of a pass leaves for its iterations.
struct PassStart {
  BasisHeader *bh = nullptr;
  SolutionInfo *si = nullptr;
  PrimalState *ps = nullptr;
  double objlim0 = 0;
  int last_phase = 0;
  int64_t last_factor_count = -1;
};

// The set-up of a pass: the records, the settings and carried counters, the
// bounds with the fixed columns set aside, the starting basis, the crossover
// from start values, the pricing record and ratio-test tolerances, and the
// perturbation from the start.  0, or the status that ends the run.
int start_pass(PrimalRun &run, PassStart *out) {
  Environment *env = run.env;
  vrnlp *lp = run.lp;
  WorkCounter *wc = run.wc;
  LpParams *P = run.P;
  SimplexRunGuard &guard = run.guard;
  ProblemData *d = run.d;
  double *markowitz = run.markowitz;
  int &rule = run.rule;
  int &stop = run.stop;
  const int h1137_0 = run.h1137_0;
  SimplexCrossover crossover = run.crossover;
  const int extended = run.extended;
  int &scale_mode = run.scale_mode;
  int64_t &it_in = run.it_in, &ph1_in = run.ph1_in, &third_in = run.third_in;
  int64_t &ppush = run.ppush, &pexch = run.pexch, &dpush = run.dpush, &dexch = run.dexch;
  bool &built = run.built;
  bool &start_crossover = run.start_crossover;
  int status = 0;
  do {
    // Records.
    P->pi_dense_recompute = guard.h1017;
    lp_scale_problem(env, lp, scale_mode);
    status = lp_init_basis_header(env, lp, d->nrows, *markowitz);
    if (!status) status = extended ? lu_alloc_factor_extended(env, lp) : lu_alloc_factor(env, lp);
    if (!status) status = lp_init_solution_info(env, lp, 1);
    if (!status) status = spx_alloc_primal_state(env, lp);
    if (status) break;
    BasisHeader *bh = out->bh = lp->basis_header;
    SolutionInfo *si = out->si = lp->solinfo;
    PrimalState *ps = out->ps = lp->primal_state;
    opt_reset_batch_phase(env, lp);
    bh->rejection_class = d->nrows < 100 ? 5 : d->nrows < 500 ? 10 : d->nrows < 1000 ? 15 : d->nrows < 5000 ? 20
                          : d->nrows < 10000 ? 25 : d->nrows < 100000 ? 30 : 35;
    // Settings and carried counters.
    spx_load_primal_settings(env, lp, rule);
    si->itcnt = it_in;
    si->phase1_cnt = ph1_in;
    si->degenerate_cnt = third_in;
    si->cross_ppush = ppush;
    si->cross_pexch = pexch;
    si->cross_dpush = dpush;
    si->cross_dexch = dexch;
    out->objlim0 = bh->objlim;
    // Bounds.
    status = spx_check_bounds(env, lp, bh->colmark);
    if (status) {
      bh->scan_valid = 0;
      bh->scan_count_b = 0;
      break;
    }
    status = spx_shift_fixed_columns(env, lp, d->lb, d->ub, d->rhs, d->objoffset);
    if (status) break;
    guard.bounds_shifted = true;
    std::memcpy(ps->lower, d->lb, sizeof(double) * static_cast<size_t>(d->ncols_ext));
    std::memcpy(ps->upper, d->ub, sizeof(double) * static_cast<size_t>(d->ncols_ext));
    std::memcpy(ps->rhs, d->rhs, sizeof(double) * static_cast<size_t>(d->nrows));
    clk_charge(wc, 4 * static_cast<uint64_t>(d->ncols_ext) + 2 * static_cast<uint64_t>(d->nrows));
    // Starting basis.
    opt_build_starting_basis(env, lp, si->cstat, si->head, P->advind);
    built = true;
    // Crossover from start values.
    if (!lp_has_basis(lp) && lp_has_primal_start(lp) && lp_has_dual_start(lp) && P->advind != 0) {
      if (!stop) {
        if (crossover) {
          if (h1137_0 == 0) P->factor_stop_poll = -1;
          int flag = 0;
          status = crossover(env, lp, &flag);
          start_crossover = flag == 1;
          si->bounds_modified = 0;
          if (status) break;
        }
      } else {
        lu_reset_factor_of_variant(env, lp);
        lp->solnstat = 13;
        si->pfeas = si->dfeas = 0;
      }
    }
    // Pricing record and ratio-test tolerances.
    if (lp->solnstat == 0) {
      status = spx_make_pricing_record(env, lp, ps->pricing_rule);
      if (status) break;
      if (P->ppriind == 0 && ps->pricing_rule == 1) ps->pricing_rule = 0;
      spx_ratio_state_load_primal(env, ps->ratio_state, lp);
    }
    out->last_phase = ps->phase;
    out->last_factor_count = -1;
    // Perturbation from the start.
    if (lp->solnstat == 0 && P->perind) {
      status = spx_primal_restart(env, lp);
      if (status) break;
      spx_start_primal_perturbation(&ps->shift, env, lp);
    }
  } while (false);
  return status;
}

// The iterations of a pass from a restart point, until a limit, a stop
// request, a status of the problem or an error; 0 or that error.
int iterate(PrimalRun &run, BasisHeader *bh, SolutionInfo *si, PrimalState *ps, double slack_lim, int *poll_out,
            bool *callback_stop_out, int *last_phase_out, int64_t *last_factor_count_out) {
  Environment *env = run.env;
  vrnlp *lp = run.lp;
  LpParams *P = run.P;
  ProblemData *d = run.d;
  Stopwatch *stopwatch = run.stopwatch;
  int &stop = run.stop;
  int &poll = *poll_out;
  bool &callback_stop = *callback_stop_out;
  int &last_phase = *last_phase_out;
  int64_t &last_factor_count = *last_factor_count_out;
  WorkCounter *wc = run.wc;
  int status = 0;
  for (;;) {
    poll = env_check_termination(env);
    if (si->itcnt >= bh->itlim || stop || callback_stop || poll) break;
    if (lu_update_count_of_variant(lp->factor) == 0 && P->pricing_bias_level >= 2 &&
        bh->batch_phase < ps->phase) {
      bh->batch_phase = ps->phase;
      const int64_t factors = bh->factor_count;
      status = opt_primal_pivot_batch(env, lp, stopwatch);
      if (status) break;
      spx_init_primal_norms(env, lp, nullptr, 0);
      if (bh->factor_count != factors) last_factor_count = bh->factor_count;
    }
    status = price_and_iterate(env, lp);
    if (status) break;
    if (ps->shift.perturbed || ps->shift.shift_count > 0) bh->objlim = slack_lim;
    if (ps->phase == 2 && lp->solnstat != 2) {
      int sense = d->objsen;
      if (sense * si->objval < bh->objlim) {
        if (P->pi_dense_recompute > 0 && tolerances_met(env, lp)) {
          lp->solnstat = 12;
          si->pfeas = 1;
          si->dfeas = 0;
        } else {
          if (lu_update_count_of_variant(lp->factor) > 0) {
            status = spx_refactor_primal(env, lp);
            if (status) break;
          }
          si->objval = spx_compute_phase_objective(lp, 1, ps->phase, wc);
          if (ps->phase == 2 && sense * si->objval < bh->objlim) {
            lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, wc);
            lp->solnstat = 12;
            si->pfeas = 1;
            si->dfeas = 0;
          }
        }
      }
    }
    if (lp->solnstat != 0) break;
    if (lu_update_count_of_variant(lp->factor) == 0 && ps->pricing_rule == 0) spx_switch_primal_pricing(env, lp);
    if (P->basis_snapshot_interval > 0 && si->itcnt > 0 && si->itcnt % P->basis_snapshot_interval == 0)
      spx_write_basis_snapshot(env, lp, 'x');
    if (P->simdisplay != 0 && stopwatch && clk_ticks_interval_passed(env, stopwatch, -1))
      clk_print_elapsed(env, results(env), "Elapsed time = ", stopwatch, si->itcnt, "iterations");
    status = spx_check_progress(&ps->progress, env, lp);
    if (status) break;
    if (P->simdisplay >= 2) {
      spx_log_primal_detail(env, lp);
    } else if (P->simdisplay == 1 && (bh->factor_count != last_factor_count || ps->phase != last_phase)) {
      spx_log_primal_line(env, lp);
      last_factor_count = bh->factor_count;
    }
    last_phase = ps->phase;
    if (call_lp_callback(env, lp)) callback_stop = true;
  }
  return status;
}

// What a check at the end of a pass asks of the pass.
enum class PassStep { kGoOn, kRestart, kStop };

// The restart point of a pass: the restart, the iteration cap of the unscaled
// retry, fresh weights and norms while the pass has not iterated, the progress
// reference and the objective limit, slackened from the second time on (into
// *slack_lim_out).  0, or the status that ends the run.
int restart_point(PrimalRun &run, BasisHeader *bh, SolutionInfo *si, PrimalState *ps, int retry_mode,
                  int64_t iteration_cap, bool *first_restart_io, double *slack_lim_out) {
  Environment *env = run.env;
  vrnlp *lp = run.lp;
  WorkCounter *wc = run.wc;
  LpParams *P = run.P;
  const int h1137_0 = run.h1137_0;
  const int64_t it_in = run.it_in;
  int &stop = run.stop;
  bool &first_restart = *first_restart_io;
  int status = 0;
  do {
    status = spx_primal_restart(env, lp);
    if (status) break;
    if (h1137_0 == 0) P->factor_stop_poll = -1;
    if (retry_mode == 1) {
      double kappa = 0;
      if (lp_estimate_kappa(env, lp, &kappa) == 0 && kappa * (std::fabs(si->objval) + 1) > 1e11)
        bh->itlim = iteration_cap;
    }
    if (si->itcnt == it_in) {
      spx_reset_primal_weights(lp, wc);
      spx_init_primal_norms(env, lp, &stop, P->advind);
    }
    spx_progress_reference(&ps->progress, lp);
    // Objective limit, slackened from the second time on.
    double L = bh->objlim;
    double slack_lim = (!first_restart && L < kInf) ? L - (std::fabs(L) + 1) * P->eprhs : L;
    first_restart = false;
    *slack_lim_out = slack_lim;
  } while (false);
  return status;
}

// The iterations stopped on a limit or a stop request: the values and duals
// refreshed, and the limit's status taken as the problem's (0), or the status
// that ends the run.
int conclude_stopped_loop(PrimalRun &run, BasisHeader *bh, SolutionInfo *si, PrimalState *ps, bool callback_stop,
                          int poll) {
  Environment *env = run.env;
  vrnlp *lp = run.lp;
  WorkCounter *wc = run.wc;
  LpParams *P = run.P;
  int status = 0;
  do {
    if (!(P->pi_dense_recompute != 0 && tolerances_met(env, lp))) {
      status = refresh_and_recompute(env, lp);
      if (status) break;
    }
    lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, wc);
    int code = callback_stop ? 13 : (si->itcnt >= bh->itlim ? 10 : (poll ? poll : 13));
    if (!stop_status(code)) {
      status = code;
      break;
    }
    lp->solnstat = code;
    si->pfeas = ps->phase == 2 ? 1 : 0;
    si->dfeas = 0;
  } while (false);
  return status;
}

// The perturbation and shifts removed before a status is accepted: the pass
// resumes at its restart point, after the dual clean-up of what the removal
// left when that is asked for.
void resume_unperturbed(PrimalRun &run, SolutionInfo *si, int before, int *dual_choice_evals_io) {
  Environment *env = run.env;
  vrnlp *lp = run.lp;
  WorkCounter *wc = run.wc;
  LpParams *P = run.P;
  Stopwatch *stopwatch = run.stopwatch;
  int &stop = run.stop;
  int &dual_choice_evals = *dual_choice_evals_io;
  lp->solnstat = 0;
  si->pfeas = si->dfeas = -1;
  bool dual_cleanup = false;
  if (dual_choice_evals >= 0 && before == 1 && P->perturbed_dual_cleanup != -1) {
    if (P->perturbed_dual_cleanup == 1) {
      dual_cleanup = true;
      dual_choice_evals = -1;
    }
  }
  if (dual_cleanup) {
    // The dual clean-up prices out the dual infeasibilities the
    // removal left with dual iterations from this basis, as long as
    // the basis stays dual feasible; the primal then resumes.
    si->method = 2;
    if (opt_prepare_dual_from_primal(env, lp, 5) == 0) {
      lp->dual_state->stop_in_phase1 = 1;
      opt_dual_loop_for_primal(env, lp, si->itcnt, stopwatch, &stop);
    }
    opt_free_dual_state(env, lp);
    si->method = 1;
    lp->solnstat = 0;
    spx_reset_primal_weights(lp, wc);
  }
}

// An end of phase 1 whose proof of infeasibility fails in the user's
// units (its duals leave room for a point within EPRHS there) is no
// verdict yet: the basis is refactored and phase 1 resumes once under
// tightened tolerances; a proof that fails again calls for the unscaled
// retry.
// kStop when an error ends the run (in *status_out), kRestart when phase 1
// resumes, kGoOn when the status stands.
PassStep review_infeasibility_proof(PrimalRun &run, SolutionInfo *si, PrimalState *ps, int retry_mode,
                                    const int *unscaled_retry, int *status_out, bool *proof_retried_io,
                                    bool *unscaled_feasible_io, bool *proof_accepted_io, int *restore_count_io) {
  Environment *env = run.env;
  vrnlp *lp = run.lp;
  WorkCounter *wc = run.wc;
  LpParams *P = run.P;
  int &status = *status_out;
  bool &proof_retried = *proof_retried_io;
  bool &unscaled_feasible = *unscaled_feasible_io;
  bool &proof_accepted = *proof_accepted_io;
  int &restore_count = *restore_count_io;
  bool holds = true;
  status = spx_infeasibility_proof_holds(env, lp, si->work_a, ps->phase1_opt_tol, &holds);
  if (status) return PassStep::kStop;
  if (!holds && !proof_retried) {
    proof_retried = true;
    if (lu_update_count_of_variant(lp->factor) > 0) {
      status = spx_refactor_primal(env, lp);
      if (status) return PassStep::kStop;
    }
    ps->feas_tol = std::min(ps->feas_tol, P->eprhs);
    ps->phase1_opt_tol = std::min(ps->phase1_opt_tol, 1e-9);
    spx_tighten_tolerance(&ps->ratio_feas_tol);
    ps->dj_refresh = SPX_STALE;
    lp->solnstat = 0;
    si->pfeas = si->dfeas = 0;
    return PassStep::kRestart;
  }
  unscaled_feasible = !holds;
  const bool retry_ahead = P->pi_dense_recompute == 0 && *unscaled_retry && retry_mode == 0 && lp_is_scaled(lp);
  if (!holds && !retry_ahead && !proof_accepted) {
    // No retry left to show it: a point within EPRHS in the user's
    // units is not excluded, so the basis is taken as feasible within
    // its largest violation and phase 2 goes on (the measured
    // infeasibility then marks the optimum, status 5); the tolerance
    // restore would take that back and is spent.
    proof_accepted = true;
    ps->feas_tol = std::max(ps->feas_tol, 1.01 * spx_largest_basic_violation(lp, wc));
    restore_count = std::max(restore_count, 1);
    ps->dj_refresh = SPX_STALE;
    lp->solnstat = 0;
    si->pfeas = si->dfeas = 0;
    return PassStep::kRestart;
  }
  return PassStep::kGoOn;
}

// The columns dropped after repeated singularities, priced again: true when
// the pass resumes to reinclude them.
bool review_dropped_columns(Environment *env, vrnlp *lp, WorkCounter *wc, ProblemData *d, BasisHeader *bh,
                            SolutionInfo *si, PrimalState *ps, int *reinclude_count_out) {
  int &reinclude_count = *reinclude_count_out;
  if (lp->solnstat == 1 || lp->solnstat == 3) {
    int dropped = 0, violations = 0;
    double tol = ps->phase == 1 ? ps->phase1_opt_tol : ps->opt_tol;
    for (int j = 0; j < d->ncols_ext; ++j) {
      if (bh->colmark[j] != 32) continue;
      bh->colmark[j] = 0;
      ++dropped;
      double v;
      spx_primal_reduced_cost(lp, j, &v, si->pi, wc);
      if (si->cstat[j] == 3) v = -std::fabs(v);
      si->dj[j] = v;
      spx_refresh_column_keys(lp, j);
      if (v < -tol) {
        ++violations;
        if (display(env)) {
          char buf[64];
          msg_printf(env, warnings(env),
                     lp_is_scaled(lp) ? "Scaled reduced cost of dropped variable '%.255s' = %g\n"
                                      : "Reduced cost of dropped variable '%.255s' = %g\n",
                     util_col_name_or_default(d->colname, d->ncols, j, buf), v);
        }
      }
    }
    if (dropped > 0 && violations == 0) {
      if (display(env)) msg_printf(env, warnings(env), "Dropped variables satisfy optimality criteria.\n");
    } else if (violations > 0 && reinclude_count == 0) {
      reinclude_count = 1;
      if (display(env)) msg_printf(env, results(env), "Attempting to reinclude dropped variables.\n");
      lp->solnstat = 0;
      si->pfeas = si->dfeas = 0;
      ps->dj_refresh = SPX_STALE;
      return true;
    } else if (violations > 0) {
      if (display(env))
        msg_printf(env, results(env), "There are %lld violations to optimality.\n",
                   static_cast<long long>(violations));
      lp->solnstat = 6;
      si->pfeas = si->dfeas = ps->phase == 2 ? 1 : 0;
    }
  } else {
    bh->scan_valid = 0;
  }
  return false;
}

// The final values of a pass, the tolerances it used, its infeasibilities
// measured and the fixed columns put back.
void finish_pass(PrimalRun &run, BasisHeader *bh, SolutionInfo *si, PrimalState *ps) {
  Environment *env = run.env;
  vrnlp *lp = run.lp;
  WorkCounter *wc = run.wc;
  LpParams *P = run.P;
  SimplexRunGuard &guard = run.guard;
  double *markowitz = run.markowitz;
  const int64_t it_in = run.it_in;
  // Final values of the pass; those of an optimum refined once (a badly
  // conditioned final basis leaves residuals far above the data's rounding).
  if (lp_has_factor(lp)) {
    if (lp->solnstat == VRN_STAT_OPTIMAL && ps->phase == 2) spx_refine_basic_values(env, lp, wc);
    if (!(si->itcnt == it_in && (ps->devex_pricing || ps->full_pricing || ps->steepest_pricing) && !lp->row_copy)) {
      if (si->itcnt == it_in) spx_recompute_reduced_costs(lp, si->dj, si->pi, wc);
      si->available = 1;
    }
    if (lp->solnstat == 12 && P->pi_dense_recompute == 2) P->pi_dense_recompute = 1;
    if (lp->solnstat != 0) {
      if (P->pi_dense_recompute > 1 && tolerances_met(env, lp)) {
        spx_primal_reduced_costs(lp, si->dj, 1, wc);
      } else {
        spx_primal_reduced_costs(lp, si->dj, 0, wc);
        si->objval = spx_compute_phase_objective(lp, 1, ps->phase, wc);
      }
    }
  }
  *markowitz = bh->markowitz;
  bh->feastol_used = ps->feas_tol;
  bh->opttol_used = ps->opt_tol;
  if (!(P->pi_dense_recompute != 0 && tolerances_met(env, lp))) spx_measure_infeasibilities(env, lp);
  guard.restore_bounds(P->pi_dense_recompute);
}

}  // namespace

int spx_primal_simplex(Environment *env, vrnlp *lp, int64_t it_in, int64_t ph1_in, int64_t third_in,
                       Stopwatch *stopwatch, int rule, double *markowitz, int stop, int *unscaled_retry,
                       int extended, SimplexCrossover crossover) {
  WorkCounter *wc = env_counter(env);
  LpParams *P = env->lp_params;
  SimplexRunGuard guard(env, lp);
  ProblemData *d = lp->data;
  int scale_mode = P->scaind;
  const int advind0 = P->advind;
  const int h1137_0 = P->factor_stop_poll;
  int status = 0;
  bool built = false;
  int64_t mark = -1;
  double cleanup_tol = 1e-10;
  int dual_choice_evals = 0;
  int restore_count = 0, reinclude_count = 0;
  int retry_mode = 0;
  int64_t iteration_cap = 0;
  int64_t ppush = 0, pexch = 0, dpush = 0, dexch = 0;
  bool start_crossover = false;
  if (lp->solinfo) {
    ppush = lp->solinfo->cross_ppush;
    pexch = lp->solinfo->cross_pexch;
    dpush = lp->solinfo->cross_dpush;
    dexch = lp->solinfo->cross_dexch;
  }
  // (The LP symmetry aggregation and sifting first are the LP driver's: their
  // basis and counters come in as the start of the run.)  The factorization
  // keeps the head's order, the tolerance caps of the run are set, and dual
  // superbasics carried in from the start are reported.
  if (P->basis_head_sort == 0) P->basis_head_sort = -1;
  spx_sync_tolerance_caps(&mark, env, lp);
  if (lp->solinfo && lp->solinfo->dual_superbasics.count > 0 && P->advind != 0 && P->simdisplay != 0)
    msg_printf(env, results(env), "%lld dual superbasics exist.\n",
               static_cast<long long>(lp->solinfo->dual_superbasics.count));
  // Feasibility-first start.
  if (P->feasibility_first_start >= 0 && P->preind != 0 && P->reduce == 3 &&
      (P->advind == 0 || (!lp_has_basis(lp) && !lp_has_primal_start(lp)))) {
    int produced = 0;
    int64_t ph = 0;
    status = opt_feasibility_start(env, lp, &rule, &stop, &ph, markowitz, &produced);
    if (status) return status;
    if (produced) {
      P->advind = 1;
      it_in += ph;
      ph1_in += ph;
    }
  }
  // A primal pass begins: what it invalidates goes, and no pivot batch ran yet.
  lp_invalidate(env, lp, LPCHG_PRIMAL_PASS, wc);
  opt_reset_batch_phase(env, lp);
  if (P->factor_stop_poll == 0) P->factor_stop_poll = 1;
  // A retry carries the counters of the pass that ends into the next one.
  auto next_pass = [&](const SolutionInfo *ended) {
    it_in = ended->itcnt;
    ph1_in = ended->phase1_cnt;
    third_in = ended->degenerate_cnt;
    ppush = ended->cross_ppush;
    pexch = ended->cross_pexch;
    dpush = ended->cross_dpush;
    dexch = ended->cross_dexch;
    lp_invalidate(env, lp, LPCHG_PRIMAL_PASS, wc);
  };
  PrimalRun run{env, lp, wc, P, guard, d, stopwatch, markowitz, extended, crossover, h1137_0,
                scale_mode, rule, stop, it_in, ph1_in, third_in, ppush, pexch, dpush, dexch, built,
                start_crossover};
  for (;;) {  // one pass per retry
    PassStart start;
    status = start_pass(run, &start);
    if (status) break;
    BasisHeader *bh = start.bh;
    SolutionInfo *si = start.si;
    PrimalState *ps = start.ps;
    const double objlim0 = start.objlim0;
    int last_phase = start.last_phase;
    int64_t last_factor_count = start.last_factor_count;
    bool first_restart = true;
    int removals = 0;
    bool polished = false, released = false, unscaled_feasible = false, proof_retried = false,
         proof_accepted = false;
    double polish_tol = 0;
    bool callback_stop = false;
    int poll = 0;
    // Restart point.
    for (;;) {
      if (lp->solnstat == 0) {
        double slack_lim = 0;
        status = restart_point(run, bh, si, ps, retry_mode, iteration_cap, &first_restart, &slack_lim);
        if (status) break;
        // Iterations.
        status = iterate(run, bh, si, ps, slack_lim, &poll, &callback_stop, &last_phase, &last_factor_count);
        if (status) break;
        if (lp->solnstat == 0) {
          // The loop stopped on a limit or a stop request.
          status = conclude_stopped_loop(run, bh, si, ps, callback_stop, poll);
          if (status) break;
        }
      }
      // Exit of a pass.
      bh->objlim = objlim0;
      if (stop_status(lp->solnstat)) break;
      // Superbasic clean-up.
      if ((lp->solnstat == 2 && si->dual_superbasics.count > 0) ||
          (lp->solnstat == 1 && (si->primal_superbasics.count > 0 || si->dual_superbasics.count > 0))) {
        if (lp->solnstat == 1) status = spx_clean_primal_superbasics(env, lp, -cleanup_tol);
        if (!status) status = spx_clean_dual_superbasics(env, lp, -cleanup_tol);
        if (status) break;
        if (si->primal_superbasics.count > 0 || si->dual_superbasics.count > 0)
          cleanup_tol = std::min(10 * cleanup_tol, ps->opt_tol);
        lp->solnstat = 0;
        continue;
      }
      // Perturbation and shifts removed before the status is accepted.
      spx_mark_iteration(&mark, si->itcnt);
      int before = lp->solnstat;
      bool was_perturbed = ps->shift.perturbed || ps->shift.shift_count > 0;
      if (was_perturbed && ++removals > 20) ps->shift.enabled = 0;  // shifts may not come back forever
      if (was_perturbed) {
        spx_remove_perturbation(&ps->progress, env, lp);
        if (lp->solnstat != 13 && !start_crossover) {
          resume_unperturbed(run, si, before, &dual_choice_evals);
          continue;  // resume at R, unperturbed
        }
      }
      // Polish: an optimal basis whose reduced costs still miss the sign by
      // more than a small fraction of EPOPT is priced once more under that
      // fraction, so that the objective is the optimum to more digits.
      // Partial pricing keeps the reduced costs of the sections it priced
      // only (the others are made at the end of the pass), so its optimum is
      // not polished and its reduced costs are not read.
      if (status == 0 && lp->solnstat == 1 && !polished && ps->phase == 2) {
        polished = true;
        double tight = 1e-3 * P->epopt;
        double worst = 0;
        const int N = ps->partial_pricing ? 0 : d->nlogical_end;
        for (int j = 0; j < N; ++j) {
          if (si->cstat[j] == 1 || bh->colmark[j] != 0 || si->dj[j] >= 1e37) continue;
          double v = si->cstat[j] == 3 ? -std::fabs(si->dj[j]) : si->dj[j];
          if (v < worst) worst = v;
        }
        if (worst < -tight) {
          polish_tol = ps->opt_tol;
          ps->opt_tol = tight;
          lp->solnstat = 0;
          si->pfeas = si->dfeas = 0;
          continue;
        }
      }
      if (polish_tol > 0) {
        ps->opt_tol = polish_tol;
        polish_tol = 0;
      }
      // Tolerance restore.
      if (status == 0 && restore_count <= 0 &&
          ((lp->solnstat == 3 && ps->phase1_opt_tol > 1e-7) ||
           (lp->solnstat == 1 && (P->eprhs < ps->feas_tol || P->epopt < ps->opt_tol)))) {
        ps->feas_tol = P->eprhs;
        ps->feas_tol_cap = std::min(ps->feas_tol_cap, P->eprhs);
        ps->opt_tol = P->epopt;
        ps->phase1_opt_tol = std::min(1e-7, ps->phase1_opt_tol);
        ps->dj_refresh = SPX_STALE;
        restore_count += 1;
        ps->ratio_feas_tol = std::min(ps->ratio_feas_tol, ps->feas_tol_cap);
        lp->solnstat = 0;
        si->pfeas = si->dfeas = 0;
        continue;
      }
      // An end of phase 1 whose violating basic columns could sit at the bounds
      // they violate with every row still met is no proof of infeasibility:
      // they leave the basis there and the iterations resume (once a pass);
      // rows met in the user's units only call for the unscaled retry.
      if (status == 0 && lp->solnstat == 3 && ps->phase == 1 && !released) {
        released = true;
        int count = 0;
        status = spx_release_near_feasible_basics(env, lp, &count);
        if (status) break;
        if (count > 0) {
          lp->solnstat = 0;
          si->pfeas = si->dfeas = 0;
          continue;
        }
        unscaled_feasible = count < 0;
      }
      // An end of phase 1 whose proof of infeasibility fails in the user's
      // units is no verdict yet (review_infeasibility_proof).
      if (status == 0 && lp->solnstat == 3 && ps->phase == 1 && !unscaled_feasible) {
        const PassStep step = review_infeasibility_proof(run, si, ps, retry_mode, unscaled_retry, &status,
                                                         &proof_retried, &unscaled_feasible, &proof_accepted,
                                                         &restore_count);
        if (step == PassStep::kStop) break;
        if (step == PassStep::kRestart) continue;
      }
      // Columns dropped after repeated singularities.
      if (bh->nrepairs > bh->fix_threshold && review_dropped_columns(env, lp, wc, d, bh, si, ps, &reinclude_count))
        continue;
      break;
    }
    if (status && status != ISTAT_BOUNDS_INFEASIBLE) break;
    finish_pass(run, bh, si, ps);
    // Retries: unscaled after an optimum infeasible in the user's units, or
    // after an infeasibility that those units do not show.
    if (P->pi_dense_recompute == 0 && (lp->solnstat == 5 || (lp->solnstat == 3 && unscaled_feasible)) &&
        *unscaled_retry && retry_mode == 0 && lp_is_scaled(lp)) {
      status = spx_store_solution(env, lp, nullptr);
      if (status) break;
      iteration_cap = static_cast<int64_t>(1.025 * static_cast<double>(si->itcnt)) + 20;
      if (iteration_cap >= P->itlim) iteration_cap = P->itlim;
      scale_mode = -1;
      P->advind = 1;
      rule = ps->pricing_rule;
      restore_count = 0;
      retry_mode = 1;
      next_pass(si);
      continue;
    }
    if (retry_mode == 1 && (stop_status(lp->solnstat) || status == 1256)) {
      *unscaled_retry = 0;
      scale_mode = P->scaind;
      retry_mode = 2;
      status = 0;
      next_pass(si);
      continue;
    }
    break;
  }
  // Final steps.
  SolutionInfo *si = lp->solinfo;
  if (status == 0 && si && lp_has_lp_simplex_status(lp)) {
    int st = spx_store_solution(env, lp, nullptr);
    if (st) {
      lp->solnstat = 0;
      si->pfeas = si->dfeas = 0;
      status = st;
    }
  } else if (status == 1001 && built && si) {
    guard.restore_bounds(0);
    lp_free_basis_header(env, lp);
    spx_free_primal_state(env, lp);
    lu_free_factor_of_variant(env, lp);
    if (spx_store_solution(env, lp, nullptr) == 0 && P->basis_snapshot_interval != 0) {
      spx_superbasic_clear(&si->primal_superbasics, wc);
      spx_write_basis_snapshot(env, lp, 'X');
    }
  }
  if (lp->primal_state && lp->primal_state->partial_pricing && lp->basis_header) {
    // The saved bounds of the fixed columns go back before the scan is
    // dropped: a run that left its pass early (a limit met in a pivot batch or
    // a factorization) still has them set aside, and without the scan's mark
    // the guard would leave the model with the shifted bounds.
    guard.restore_bounds(P->pi_dense_recompute);
    lp->basis_header->scan_valid = 0;
    lp->basis_header->mark = 0;
  }
  msg_flush_channel(results(env));
  if (start_crossover) {
    int st = spx_install_start_solution(env, lp);
    if (st) {
      lp->solnstat = 0;
      if (!status) status = st;
    }
    if (lp->solinfo) lp->solinfo->pfeas = lp->solinfo->dfeas = 0;
  }
  if (lp->solinfo && lp_has_lp_simplex_status(lp) && lp->solinfo->primal_superbasics.count > 0 && display(env))
    msg_printf(env, results(env), "Primal superbasis exists (%lld).\n",
               static_cast<long long>(lp->solinfo->primal_superbasics.count));
  spx_adjust_tolerance_caps(mark, env, lp);
  if (status == ISTAT_BOUNDS_INFEASIBLE) {
    lp->solnstat = 3;
    if (lp->solinfo) lp->solinfo->available = 0;
    status = 0;
  }
  // A limit or a stop request met while a basis was factored (the factor
  // polls the limits on its first pass) ends the run with that status as the
  // solution status, as one met between iterations does: the run has no
  // solution to give.
  if (stop_status(status)) {
    lp->solnstat = status;
    if (lp->solinfo) {
      lp->solinfo->pfeas = lp->solinfo->dfeas = 0;
      lp->solinfo->available = 0;
    }
    status = 0;
  }
  (void)advind0;
  return status;
}

int spx_primal_cleanup_iterations(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int *stop) {
  WorkCounter *wc = env_counter(env);
  PrimalState *ps = lp->primal_state;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const int stop0 = *stop;
  int status = 0, poll = 0;
  bool cb_stop = false;
  for (;;) {
    if (ps->phase2_only && ps->phase == 1) break;
    if (call_lp_callback(env, lp)) cb_stop = true;
    poll = env_check_termination(env);
    if (si->itcnt >= bh->itlim || *stop || cb_stop || poll) break;
    status = price_and_iterate(env, lp);
    if (status || lp->solnstat != 0) break;
    if (lu_update_count_of_variant(lp->factor) == 0 && ps->pricing_rule == 0) spx_switch_primal_pricing(env, lp);
    status = spx_check_progress(&ps->progress, env, lp);
    if (status) break;
    if (env->lp_params->simdisplay >= 2) spx_log_primal_detail(env, lp);
    (void)stopwatch;
  }
  if (!status && lp->solnstat == 0 && !(ps->phase2_only && ps->phase == 1)) {
    status = refresh_and_recompute(env, lp);
    if (!status) {
      lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, wc);
      int code = cb_stop ? 13 : (si->itcnt >= bh->itlim ? 10 : (poll ? poll : 13));
      if (stop_status(code)) {
        lp->solnstat = code;
        si->pfeas = ps->phase == 2;
        si->dfeas = 0;
      } else {
        status = code;
      }
    }
  }
  if (ps->rejected_count >= 1)
    for (int j = 0; j < lp->data->nlogical_end; ++j)
      if (bh->colmark[j] == 33 || bh->colmark[j] == 32) bh->colmark[j] = 0;
  *stop = stop0;
  return status;
}
