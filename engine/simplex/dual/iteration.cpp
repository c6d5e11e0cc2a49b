// iteration: one iteration of the dual simplex.
//
// The iteration works on the problem's own records: the SolutionInfo's basic
// values, basic costs and bounds by position, signed reduced costs (negated at
// the upper bound, 1e37 for basic columns) and duals; the DualState's working
// costs and keys, pricing record, ratio-test record and vectors; the basis
// header and the factor.  One pass chooses a leaving row whose basic variable
// violates a bound (in phase 1 the auxiliary box problem, where every finite
// bound counts as 0), solves for that row of B^-1, lets the ratio test form
// the pivot row from the row copy and choose the entering column with its
// bound flips, checks the pivot and hands it to the basis update, which moves
// values, reduced costs, norms, factor and pricing along.  Rows whose pivots
// are too small are refused for the rest of the search and the best of them
// is pivoted under a relaxed tolerance when every row has been refused.  When
// no row is left, the end of the phase is confirmed on a fresh factorization
// without refused rows before it stands: optimal, unbounded (no dual feasible
// basis) or phase 2 entered; a row without entering column (a dual ray, the
// problem infeasible) is checked the same way.
#include "simplex/shared/state_predicates.h"
#include "simplex/dual/driver.h"

#include <algorithm>
#include <cmath>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/basis_update.h"
#include "simplex/dual/services.h"
#include "simplex/dual/pricing.h"
#include "simplex/primal/state.h"
#include "simplex/shared/row_copy.h"
#include "simplex/dual/ratio.h"
#include "simplex/shared/tolerances.h"

namespace {

constexpr int kUp = 'I', kDown = 'D';

vrnchannel *warnings(Environment *env) { return env->channel_ptr[1]; }
bool display(Environment *env) { return env->lp_params->simdisplay != 0; }
bool tolerances_met(Environment *env, vrnlp *lp) { return lp_tolerances_still_met(env, lp) != 0; }

// The row list of the rejections of one search: the pricing record's integer
// array when one is lent, else the DualState's own work array.
int32_t *rejection_list(DualState *ds) { return ds->row_list ? ds->row_list : ds->int_work; }

// The basic values straight after the phase choice, with nothing written
// since: the choice has just made the right-hand side of the phase it chose
// into the basis header from the bounds, statuses and boxes that stand, so
// the values are solved from it, and the work that opt_recompute_basic_values
// charges for making it again is charged all the same.
void basic_values_after_phase_choice(vrnlp *lp, WorkCounter *counter) {
  const DualState *ds = lp->dual_state;
  SolutionInfo *si = lp->solinfo;
  if (ds->phase == 1 || si->itcnt != 0) clk_charge(counter, ds->choice_rhs_units);
  spx_recompute_basic_values(lp, si->xbasic, counter);
}

}  // namespace

void opt_recompute_basic_values(vrnlp *lp, WorkCounter *counter) {
  const DualState *ds = lp->dual_state;
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  if (ds && ds->phase == 1)
    opt_phase1_rhs(lp, bh->xb, counter);
  else if (si->itcnt != 0)
    spx_compute_basic_rhs(lp, bh->xb, counter);
  spx_recompute_basic_values(lp, si->xbasic, counter);
}

int opt_dual_leaving_status(const vrnlp *lp, int row, int direction, double *limit) {
  *limit = 1e75;
  const SolutionInfo *si = lp->solinfo;
  const int k = spx_superbasic_find(&si->dual_superbasics, row);
  if (k < 0) {
    // The bound the variable leaves at.  In phase 1 the auxiliary box gives
    // a variable without that bound one of its own; it then leaves at the
    // bound it has (free: status 3), where its reduced cost marks it dual
    // infeasible with the same auxiliary value.
    const bool has_lower = si->work_b[row] > -kInf, has_upper = si->work_c[row] < kInf;
    if (direction == kUp) return has_lower ? 0 : has_upper ? 2 : 3;
    return has_upper ? 2 : has_lower ? 0 : 3;
  }
  const double v = si->dual_superbasics.values[k];
  int status;
  if (v < 0) {
    status = 2;
    if (direction == kUp) *limit = -v;
  } else {
    status = 0;
    if (direction == kDown) *limit = v;
  }
  // A slack has no upper bound to leave at.
  if (si->head[row] >= lp->data->ncols_ext) status = 0;
  return status;
}

void opt_dual_row_infeasibility(const vrnlp *lp, int row, int *direction, double *infeasibility) {
  *direction = 0;
  *infeasibility = 0;
  if (row < 0) return;
  const DualState *ds = lp->dual_state;
  const SolutionInfo *si = lp->solinfo;
  const double x = si->xbasic[row];
  if (ds->phase == 1) {
    *infeasibility = std::fabs(x);
    *direction = x < 0 ? kUp : kDown;
    return;
  }
  const double l = si->work_b[row], u = si->work_c[row];
  const int k = spx_superbasic_find(&si->dual_superbasics, row);
  if (k < 0) {
    if (x >= l) {
      *direction = kDown;
      *infeasibility = x - u;
    } else {
      *direction = kUp;
      *infeasibility = l - x;
    }
    return;
  }
  if (si->dual_superbasics.values[k] >= 0) {
    const double dd = l - x;
    *infeasibility = std::fabs(dd);
    *direction = dd > 0 ? kUp : kDown;
  } else {
    const double dd = x - u;
    *infeasibility = std::fabs(dd);
    *direction = dd > 0 ? kDown : kUp;
  }
}

int opt_dual_pivot(Environment *env, vrnlp *lp, int row, int force, int direction, double *step,
                   double infeasibility) {
  WorkCounter *wc = env_counter(env);
  DualState *ds = lp->dual_state;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const LpParams *P = env->lp_params;
  // Leaving status and step limit.
  double limit = 1e75;
  const int sigma = opt_dual_leaving_status(lp, row, direction, &limit);
  // Row r of B^-1, counted on the sampling iterations of the norm-update choice.
  DualNormData *dn = ds->dual_norms;
  const bool sampling = dn && spx_is_sampling_iteration(lp);
  if (sampling) {
    int64_t count = 0;
    lu_btran_leaving_row_counted_of_variant(lp->factor, &ds->leaving_row, row, &count, wc);
    dn->btran_work += count;
    dn->btran_samples += 1;
  } else {
    lu_btran_leaving_row_of_variant(lp->factor, &ds->leaving_row, row, wc);
  }
  // The ratio test forms the pivot row afresh.
  util_clear_work_vector(&ds->pivot_row, wc);
  RatioTestState *rs = ds->ratio;
  rs->harris_tolerance = ds->phase1_dual_tol;
  rs->pivot_tolerance = bh->tol;
  // Ratio test of the phase.
  int64_t sample = 0;
  int st;
  if (ds->phase == 1) {
    st = spx_dual_ratio_test_phase1(env, rs, lp, direction, &ds->leaving_row, &ds->pivot_row, limit, infeasibility,
                                    sampling ? &sample : nullptr);
  } else {
    rs->bound_flipping = ds->ratio_mode != 0 ? 1 : 0;
    st = spx_dual_ratio_test(env, rs, lp, direction, &ds->leaving_row, &ds->pivot_row, limit, infeasibility,
                             sampling ? &sample : nullptr);
  }
  if (sampling) {
    dn->pivot_row_samples += 1;
    dn->pivot_row_work += sample;
    dn->pivot_row_length += ds->pivot_row.listed > 0 ? ds->pivot_row.listed : 0;
  }
  // No entering variable: the row proves the problem infeasible (a dual ray).
  if (st == 2) {
    lp->solnstat = VRN_STAT_INFEASIBLE;
    si->dfeas = 1;
    si->pfeas = 0;
    return 0;
  }
  if (st == ISTAT_PIVOT_REJECTED) {
    if (!force) {
      *step = rs->result_step;
      return ISTAT_PIVOT_REJECTED;
    }
  } else if (st) {
    return st;
  }
  // The entering column and the step.
  const int q = rs->result_index;
  *step = rs->result_step;
  // Objective cut-off without pivoting.  The new dual objective is the
  // current one moved by the ratio test's objective change.  The running
  // objective is an update carried over many iterations (and over runs on a
  // warm basis), so a cut-off it suggests is confirmed on the dual objective
  // computed from the current duals before the run stops on it.  The cut-off
  // is taken only where the loop's limit test stops on it (no superbasics):
  // otherwise the same row would come back to the same cut-off pass after
  // pass, and the loop would never end.
  const int sense = lp->data->objsen;
  if (P->pi_dense_recompute > 2 && tolerances_met(env, lp) && !force && opt_dual_objective_is_bound(lp) &&
      ds->perturbation.shift_count == 0 && !ds->perturbation.perturbed) {
    const double z = si->objval + sense * rs->result_objective_change;
    if (sense * z > bh->objlim) {
      const double base = opt_dual_objective(lp, 1, 2, wc);
      const double fresh = base + sense * rs->result_objective_change;
      si->objval = base;
      if (sense * fresh > bh->objlim) {
        si->objval = fresh;
        ds->objval_from_step = 1;
        return 0;
      }
    }
  }
  // Entering column and pivot check.
  WorkVector *column = nullptr;
  if (q >= 0) {
    column = &bh->work;
    spx_dual_entering_ftran(ds, column, lp, q, &ds->leaving_row, &ds->pivot_row, wc);
    if (!force) {
      bh->pivot_row = row;
      bh->entering = q;
      int pst = 0;
      lu_check_pivot_stability_of_variant(lp, 0, &pst, wc, column->values[row]);
      if (pst) {
        lu_drop_update_vectors_of_variant(lp->factor);
        return pst;
      }
      if (std::fabs(column->values[row]) < bh->tol) {
        lu_drop_update_vectors_of_variant(lp->factor);
        return ISTAT_PIVOT_REJECTED;
      }
    }
    if (column->values[row] == 0) {
      column->values[row] = 1e-13;
      if (column->listed >= 0) util_push_work_vector(column, row, 1e-13);
    }
  }
  // The basis change with everything it moves.
  PackedVector *flips = nullptr;
  if (ds->phase == 2) {
    ds->bound_flips.count = spx_ratio_copy_flip_list(rs, ds->bound_flips.indices, wc);
    flips = &ds->bound_flips;
  }
  double dz = rs->result_objective_change;
  return spx_update_basis(env, lp, row, sigma, q, flips, &dz, column, &ds->leaving_row, &ds->pivot_row);
}

int opt_dual_select_row(Environment *env, vrnlp *lp, int *row, int *column) {
  *row = *column = -1;
  WorkCounter *wc = env_counter(env);
  DualState *ds = lp->dual_state;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const LpParams *P = env->lp_params;
  const int m = lp->data->nrows;
  // A phase-1 problem that is already dual feasible needs no pricing.
  const bool done1 = ds->phase == 1 && si->objval < m * ds->opt_tol && opt_is_dual_feasible(lp, wc, ds->phase1_dual_tol);
  if (!done1) {
    // Basic values recomputed when pending, then the leaving-row choice.
    if (ds->recompute_pending && !ds->hold_basic_values) {
      ds->recompute_pending = 0;
      opt_recompute_basic_values(lp, wc);
    }
    if (spx_dual_choose_leaving(env, ds, lp, row, column)) return 0;
  }
  // No candidate: confirm on a fresh factorization and without rejections.
  bool refreshed = false;
  if (!(P->pi_dense_recompute > 0 && tolerances_met(env, lp) && ds->rejected_count == 0 && ds->phase == 2)) {
    if (lu_update_count_of_variant(lp->factor) > 0) {
      int st = opt_refactor_and_recompute(env, lp);
      if (st && st != ISTAT_BASIS_REPAIRED) return st;
      refreshed = true;
    }
    if (ds->rejected_count != 0) {
      spx_clear_rejected_marks(lp, wc);
      refreshed = true;
    }
  }
  const double opt_tol0 = ds->opt_tol;
  if (ds->phase == 2 && !ds->perturbation.perturbed && bh->nrepairs == 0 && !opt_is_dual_feasible(lp, wc, ds->opt_tol)) {
    // Dual feasibility lost on the fresh data: a wider optimality tolerance
    // from the residual, or phase 1 again.
    spx_raise_optimality_tolerance(lp, &ds->opt_tol, wc);
    bh->counter_a += 1;
    if (bh->counter_a > 2 && ds->opt_tol <= opt_tol0 + 1e-10) {
      ds->opt_tol = opt_tol0;
      spx_loosen_tolerance(&ds->opt_tol);
    }
    if (ds->opt_tol > opt_tol0) {
      ds->phase1_dual_tol *= ds->opt_tol / opt_tol0;
      util_reset_candidate_heap(&ds->heap);
    }
    spx_compute_basic_rhs(lp, bh->xb, wc);
    spx_raise_feasibility_tolerance(lp, &ds->feas_tol, wc);
    opt_choose_dual_phase(lp, 0, wc, ds->opt_tol);
    basic_values_after_phase_choice(lp, wc);
    if (spx_dual_choose_leaving(env, ds, lp, row, column)) return 0;
  } else if (ds->phase == 1 && !opt_is_dual_feasible(lp, wc, ds->opt_tol)) {
    // Phase 1 ends with dual infeasibilities left: tighter boxes, or a
    // wider optimality tolerance once the box tolerance is at its floor.
    spx_raise_optimality_tolerance(lp, &ds->opt_tol, wc);
    if (!opt_is_dual_feasible(lp, wc, ds->opt_tol)) {
      if (ds->phase1_dual_tol <= 1e-13)
        spx_loosen_tolerance(&ds->opt_tol);
      else
        spx_tighten_tolerance(&ds->phase1_dual_tol);
      opt_reset_phase1_columns(lp, ds->phase1_dual_tol, 1, wc);
      spx_recompute_basic_values(lp, si->xbasic, wc);
      spx_raise_feasibility_tolerance(lp, &ds->phase1_feas_tol, wc);
      if (spx_dual_choose_leaving(env, ds, lp, row, column)) return 0;
    }
  } else if (ds->phase == 2 && refreshed) {
    opt_recompute_basic_values(lp, wc);
    if (spx_dual_choose_leaving(env, ds, lp, row, column)) {
      bh->counter_a += 1;
      const double old = ds->feas_tol;
      spx_raise_feasibility_tolerance(lp, &ds->feas_tol, wc);
      if (bh->counter_a > 2 && ds->feas_tol <= old + 1e-10) {
        ds->feas_tol = old;
        spx_loosen_tolerance(&ds->feas_tol);
      }
      return 0;
    }
  }
  // Conclusion of the phase.
  if (ds->phase == 2) {
    lp->solnstat = VRN_STAT_OPTIMAL;
    si->pfeas = si->dfeas = 1;
    return 0;
  }
  opt_choose_dual_phase(lp, 1, wc, ds->opt_tol);
  if (ds->phase == 1) {
    lp->solnstat = VRN_STAT_UNBOUNDED;
    si->pfeas = si->dfeas = 0;
    return 0;
  }
  // The switch touches only the pricing record.
  opt_switch_to_steepest_edge(env, lp);
  basic_values_after_phase_choice(lp, wc);
  if (spx_dual_choose_leaving(env, ds, lp, row, column)) return 0;
  lp->solnstat = VRN_STAT_OPTIMAL;
  si->pfeas = si->dfeas = 1;
  return 0;
}

namespace {

// A refused leaving row kept as the candidate of the forced pivot.
struct RefusedRow {
  int row = -1;
  double rel = -1, size = -1, step = -1e75;
};

// |pivot row at q| over the ratio test's largest row magnitude.
double relative_size(const DualState *ds, int q) {
  const double ref = ds->ratio->result_max_magnitude;
  const double a = std::fabs(ds->pivot_row.values[q]);
  return ref > 0 ? a / ref : a;
}

}  // namespace

int opt_dual_iterate(Environment *env, vrnlp *lp, int row, int column) {
  WorkCounter *wc = env_counter(env);
  DualState *ds = lp->dual_state;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const LpParams *P = env->lp_params;
  int32_t *list = rejection_list(ds);
  int listed = 0;
  // The rejections and the shift limit at entry, and the best refused row.
  int r0 = ds->rejected_count;
  const int64_t shift_limit0 = ds->perturbation.shift_limit;
  bool unlimited_shift_tried = false;
  RefusedRow best;
  double accepted_rel = -1;  // relative size of the pivot that succeeded without force
  int r = row, c = column;
  int code = 0;
  int exit_row = row;
  double exit_infeasibility = 0;
  bool forced_pivot = false;
  int64_t looked = 0;
  // Rows in turn until one pivots.
  while (r >= 0) {
    ++looked;
    int dir = 0;
    double inf = 0;
    opt_dual_row_infeasibility(lp, r, &dir, &inf);
    exit_row = r;
    exit_infeasibility = inf;
    double rel = 0, size = 0, stp = -1e75;
    bool has_entering = false;
    if (inf > bh->infeas_floor) {
      double s = 0;
      int st = opt_dual_pivot(env, lp, r, 0, dir, &s, inf);
      if (st == 0) {
        const int q = ds->ratio->result_index;
        accepted_rel = q < 0 ? 1e75 : relative_size(ds, q);
        goto finish;
      }
      if (st != ISTAT_PIVOT_REJECTED) {
        code = st;
        goto finish;
      }
      const int q = ds->ratio->result_index;
      has_entering = q >= 0;
      if (has_entering) {
        size = std::fabs(ds->pivot_row.values[q]);
        rel = relative_size(ds, q);
      }
      stp = s;
    }
    // 2.3 The row is refused for the rest of this search.
    ds->rejected_count += 1;
    ds->row_marks[r] = 33;
    list[listed++] = r;
    // 2.4 The best refused row.
    if (best.row < 0) {
      if (has_entering) best = {r, rel, size, stp};
    } else {
      const bool replace = rel > 2 * best.rel || (rel >= 0.99 * best.rel && size > 2 * best.size) ||
                           (rel >= 0.99 * best.rel && rel <= 2 * best.rel && size >= 0.99 * best.size &&
                            size <= 2 * best.size && stp > best.step);
      if (replace && has_entering) best = {r, rel, size, stp};
      if (bh->tol > 1e-9) bh->tol = std::max(0.5 * bh->tol, 1e-9);
      if (bh->tol <= best.size && bh->tol <= best.rel) {
        forced_pivot = true;
        break;
      }
    }
    // 2.5 The next row.
    spx_dual_choose_leaving(env, ds, lp, &r, &c);
    // 2.6 Nothing left: the rejections of earlier searches are dropped once,
    // then the shift limit lifted once.
    if (r < 0 && c < 0) {
      if (r0 >= 1) {
        spx_clear_rejected_marks(lp, wc);
        for (int k = 0; k < listed; ++k) ds->row_marks[list[k]] = 33;
        ds->rejected_count = listed;
        r0 = 0;
        clk_charge(wc, 2 * static_cast<uint64_t>(listed));
        spx_dual_choose_leaving(env, ds, lp, &r, &c);
      } else if (ds->perturbation.enabled && ds->perturbation.shift_count >= ds->perturbation.shift_limit &&
                 !unlimited_shift_tried) {
        unlimited_shift_tried = true;
        for (int k = 0; k < listed; ++k) ds->row_marks[list[k]] = 0;
        ds->rejected_count -= listed;
        clk_charge(wc, 2 * static_cast<uint64_t>(listed));
        listed = 0;
        ds->perturbation.shift_limit = SPX_SHIFT_UNLIMITED;
        spx_dual_choose_leaving(env, ds, lp, &r, &c);
      }
    }
  }
  if (!forced_pivot && r < 0 && c >= 0) {
    // A column moves to its other bound instead.
    const int s = si->cstat[c];
    double d = si->dj[c];
    const ProblemData *pd = lp->data;
    const bool slack = c >= pd->ncols_ext;
    if (s == 3) {
      if (slack || pd->ub[c] >= kInf || (d >= 0 && pd->lb[c] > -kInf)) {
        code = spx_update_basis(env, lp, -1, 0, c, nullptr, &d, nullptr, nullptr, nullptr);
      } else {
        double md = -d;
        code = spx_update_basis(env, lp, -1, 2, c, nullptr, &md, nullptr, nullptr, nullptr);
      }
    } else {
      double md = -d;
      code = spx_update_basis(env, lp, -1, 2 - s, c, nullptr, &md, nullptr, nullptr, nullptr);
    }
    exit_row = -1;
    goto finish;
  }
  {
    // Final pivot: every row refused, or the best accepted under the
    // halved tolerance.
    if (bh->markowitz < 0.1) {
      const double old = lu_raise_markowitz_threshold(&bh->markowitz);
      if (bh->markowitz - old > 0.01) {
        if (display(env)) msg_printf(env, warnings(env), "Markowitz threshold set to %g\n", bh->markowitz);
        spx_mark_bias_stale(&ds->bias);
      }
    }
    const double tau = ds->phase == 1 ? ds->phase1_feas_tol : ds->feas_tol;
    if (lu_should_refactor_of_variant(env, lp) || (best.row < 0 && tau < bh->infeas_floor)) {
      if (lu_update_count_of_variant(lp->factor) > 0) {
        int st = opt_refactor_and_recompute(env, lp);
        if (st && st != ISTAT_BASIS_REPAIRED) {
          code = st;
          goto finish;
        }
      }
      opt_recompute_basic_values(lp, wc);
      bh->infeas_floor = 0;
      code = ISTAT_PIVOT_REJECTED;
      goto finish;
    }
    if (ds->phase == 2 && si->itcnt > bh->shift_mark && !opt_is_dual_feasible(lp, wc, ds->opt_tol)) {
      spx_shift_dual_infeasibilities(&ds->perturbation, lp, wc);
      opt_choose_dual_phase(lp, 0, wc, ds->opt_tol);
      if (ds->phase == 1) {
        bh->shift_mark = si->itcnt;
        code = ISTAT_PIVOT_REJECTED;
        goto finish;
      }
    }
    const int prow = best.row >= 0 ? best.row : row;
    int dir = 0;
    double inf = 0;
    opt_dual_row_infeasibility(lp, prow, &dir, &inf);
    exit_row = prow;
    exit_infeasibility = inf;
    double s = 0;
    if (prow >= 0) code = opt_dual_pivot(env, lp, prow, 1, dir, &s, inf);
  }
finish:
  // Exit.
  si->diverging_index = exit_row >= 0 ? si->head[exit_row] : -1;
  ds->perturbation.shift_limit = shift_limit0;
  if (listed > 0) {
    double t = accepted_rel >= 0 ? accepted_rel : best.rel;
    bh->tol = t >= 0 ? std::min(1e-7, std::max(1e-9, t)) : 1e-9;
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(looked));
  if (code == 0 && lp->solnstat == VRN_STAT_INFEASIBLE) {
    // Verification of an apparent infeasibility.
    const double tau = ds->phase == 1 ? ds->phase1_feas_tol : ds->feas_tol;
    if (ds->phase == 1 || P->pi_dense_recompute == 0 || bh->infeas_floor > tau || exit_infeasibility < 5e-4) {
      lp->solnstat = 0;
      si->pfeas = si->dfeas = 0;
      const bool had_updates = lu_update_count_of_variant(lp->factor) > 0;
      if (had_updates) {
        int st = opt_refactor_and_recompute(env, lp);
        if (st && st != ISTAT_BASIS_REPAIRED) return st;
      }
      if (had_updates || tau < bh->infeas_floor) opt_recompute_basic_values(lp, wc);
      const int phase0 = ds->phase;
      if (phase0 == 1) {
        bh->counter_b += 1;
        const double old = ds->phase1_feas_tol;
        spx_raise_feasibility_tolerance(lp, &ds->phase1_feas_tol, wc);
        if (bh->counter_b > 2 && ds->phase1_feas_tol <= old + 1e-10) ds->phase1_feas_tol = 2 * old;
      }
      opt_choose_dual_phase(lp, 1, wc, ds->opt_tol);
      if (phase0 == 1 || ds->phase == 1) return ISTAT_PIVOT_REJECTED;
      spx_raise_feasibility_tolerance(lp, &ds->feas_tol, wc);
      int dir = 0;
      double inf = 0;
      opt_dual_row_infeasibility(lp, exit_row, &dir, &inf);
      if (exit_row >= 0 && inf > ds->feas_tol * 0.9999999999) {
        double s = 0;
        return opt_dual_pivot(env, lp, exit_row, 0, dir, &s, inf);
      }
      return ISTAT_PIVOT_REJECTED;
    }
  }
  return code;
}
