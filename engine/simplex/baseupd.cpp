// baseupd: the basis update (see baseupd.h).
//
// With leaving position p, entering column q, pivot alpha_p of q's FTRAN:
//   dual step t = d_q / alpha_p (y += t rho_p, d_j += t alpha_rj over the pivot row),
//   primal step s = (B - x_p) / alpha_p toward the leaving bound B
//   (x_B += s alpha, x_q = v - s).
#include "simplex/baseupd.h"

#include <cmath>

#include "lpopt/doptutil.h"
#include "lpopt/dualopt.h"
#include "lu/lu.h"
#include "problem/load.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/workvec.h"
#include "simplex/perturb.h"
#include "simplex/poptutil.h"
#include "simplex/pprice.h"
#include "simplex/price.h"
#include "simplex/ratio.h"
#include "simplex/superbas.h"

namespace {

// Applies one simplex step, a basis exchange or a bound flip, to the solver data of an LP.
// spx_update_basis reads old statuses, values and reduced costs first, derives the primal step t
// and the dual step from them, and only then overwrites statuses, head, factor, values, reduced
// costs and objective. Column, row vector and pivot row all describe the basis before the step, so
// missing ones are formed ahead of the factor update. After a fresh factorization the flags
// recompute_x and recompute_d select a full recomputation in place of an incremental move.
constexpr double kInf = 1e20;

// Basic cost and bounds that column q brings to a basis position.
void entering_basic_data(const vrnlp *lp, int q, double *cost, double *lo, double *up) {
  const ProblemData *d = lp->data;
  const PrimalState *ps = lp->primal_state;
  const SolutionInfo *si = lp->solinfo;
  *cost = 0;
  *lo = 0;
  *up = kInf;
  // Column indices run structural, logical, artificial. From nlogical_end on the variable is fixed
  // to [0, 0]; a logical keeps cost 0 and [0, 1e20] from the defaults above.
  if (q >= d->nlogical_end) {
    *up = 0;
    return;
  }
  if (q >= d->ncols_ext) return;
  *cost = d->objsen * (si->method == 2 && lp->dual_state ? lp->dual_state->working_costs[q] : d->obj[q]);
  // The primal method works on its own bound arrays. bound_of makes the same choice, so both
  // helpers agree on a column's bounds.
  if (si->method == 1 && ps) {
    *lo = ps->lower[q];
    *up = ps->upper[q];
  } else {
    *lo = d->lb[q];
    *up = d->ub[q];
  }
}

// The bound of side status (0 lower, 2 upper) of a structural column.
inline double bound_of(const vrnlp *lp, int j, int status) {
  // Any status other than 2 yields the lower bound, and j must be below ncols_ext; callers test
  // both before calling.
  const PrimalState *ps = lp->primal_state;
  bool primal = lp->solinfo->method == 1 && ps;
  if (status == 2) return primal ? ps->upper[j] : lp->data->ub[j];
  return primal ? ps->lower[j] : lp->data->lb[j];
}

}  // namespace

// The primal record does the work when there is no dual state, when that state has no cost_keys,
// or under method 1. If that side is chosen but no primal state exists, the dual branch still
// runs.
void spx_recompute_reduced_costs(vrnlp *lp, double *dj, double *y, WorkCounter *counter) {
  PrimalState *ps = lp->primal_state;
  DualState *ds = lp->dual_state;
  bool primal_side = !ds || !ds->cost_keys || lp->solinfo->method == 1;
  if (primal_side && ps) {
    if (ps->devex_pricing)
      spx_devex_recompute(ps->devex_pricing, y, lp, dj, counter);
    else if (ps->steepest_pricing)
      spx_steepest_recompute(ps->steepest_pricing, y, lp, dj, counter);
    else if (ps->full_pricing)
      spx_full_recompute(ps->full_pricing, y, lp, dj, counter);
    else if (ps->partial_pricing)
      spx_partial_recompute(ps->partial_pricing, lp, y, counter);
    ps->dj_refresh = 0;
  } else if (ds) {
    opt_recompute_reduced_costs(lp, dj, y, counter);
  }
}

// Solves from what basis_header->xb already holds; the right-hand side is not built here. Step 14
// fills xb with spx_compute_basic_rhs before the same solve.
void spx_recompute_basic_values(vrnlp *lp, double *values, WorkCounter *counter) {
  lu_ftran_dense_of_variant(lp->factor, values, lp->basis_header->xb, counter);
}

int spx_update_basis(Environment *env, vrnlp *lp, int p, int sigma, int q, PackedVector *flips,
                     double *objective_change, WorkVector *column, PackedVector *row_vector, WorkVector *pivot_row) {
  WorkCounter *wc = env_counter(env);
  ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  PrimalState *ps = lp->primal_state;
  const int N = d->nlogical_end, n = d->ncols_ext;
  const int kind = si->method;
  const bool primal = kind == 1 && ps;
  // 1. Record the pivot.
  bh->entering = q;
  bh->pivot_row = p;
  bh->leaving = p >= 0 ? si->head[p] : -1;
  // Kept in a local because step 11 overwrites head[p] with q.
  const int l = bh->leaving;
  // 2. The entering column's current value.
  double v = 0;
  // The old status is needed after cstat[q] changes: it fixes the sign of dj[q] and is handed to
  // the primal pricing.
  int prev = q >= 0 ? si->cstat[q] : -1;
  if (q >= 0) {
    // A superbasic entry takes precedence over the bound. A column with neither an entry nor
    // status 0 or 2 starts from v = 0.
    int at = spx_superbasic_find(&si->primal_superbasics, q);
    if (at >= 0)
      v = si->primal_superbasics.values[at];
    else if (q < n && (prev == 0 || prev == 2))
      v = bound_of(lp, q, prev);
  }
  // 3. Missing vectors.
  if (q >= 0 && !column) {
    // This solve must use the factor of the old basis, so it cannot move below step 11.
    PackedVector a;
    util_get_matrix_column(lp, q, &a);
    lu_ftran_entering_of_variant(lp->factor, &bh->work, &a, wc);
    column = &bh->work;
  }
  // 4. Phase.
  int phase = primal ? ps->phase : (kind == 2 && lp->dual_state ? lp->dual_state->phase : 2);
  double t = 0, dual_step = 0, leaving_rc = 0, alpha = 1.0, degeneracy = 0, newv = v, s_dual = 0;
  if (p < 0 && q >= 0) {
    // 5. Bound flip.
    t = v;
    // Example: a column at lower bound 0 flips to upper bound 5, so t = 0 - 5 = -5 and newv = 0 -
    // (-5) = 5. For any other status t = v, which puts the column at 0.
    if (q < n && (sigma == 0 || sigma == 2)) t = v - bound_of(lp, q, sigma);
    newv = v - t;
  } else if (p >= 0) {
    // 6. Pivot.
    if (!(primal && phase == 1)) {
      int at = spx_superbasic_find(&si->dual_superbasics, p);
      if (at >= 0) s_dual = si->dual_superbasics.values[at];
    }
    // Without an entering column this stays the dual step, and t stays 0.
    dual_step = s_dual;
    if (q >= 0) {
      alpha = column->values[p];
      // The substitute is stored in the column too, so the divisions below and the later users of
      // the column see the same nonzero pivot.
      if (alpha == 0) {
        alpha = 1e-13;
        column->values[p] = alpha;
      }
      // Reduced costs of columns at their upper bound are stored negated, like their row copy
      // entries; status 2 therefore turns the sign back.
      double delta = prev == 2 ? -si->dj[q] : si->dj[q];
      // The row entry carries the same stored sign as dj[q], so no status test is needed. With
      // this quotient, adding dual_step times the row brings dj[q] to exactly the zero a basic
      // column should have, up to rounding.
      if (pivot_row && q < N && std::fabs(pivot_row->values[q]) > 1e-10)
        dual_step = -si->dj[q] / pivot_row->values[q];
      else
        dual_step = delta / alpha;
      // Turns the leaving variable's dual value into the stored sign for its new side. With
      // dual_step = -2 and s_dual = 0, status 0 gives 2 and status 2 gives -2.
      leaving_rc = sigma == 2 ? dual_step - s_dual : -(dual_step - s_dual);
      double x = si->xbasic[p];
      // Example: x = 7, B = 4 and alpha = 1.5 give t = -2, since 7 + (-2) * 1.5 = 4; a column
      // entering from v = 0 gets newv = 2. Logicals, other statuses and dual phase 1 aim at 0
      // instead.
      if (l < n && (sigma == 0 || sigma == 2) && !(kind == 2 && phase == 1)) {
        double B = primal ? bound_of(lp, l, sigma) : (sigma == 2 ? si->work_c[p] : si->work_b[p]);
        t = (B - x) / alpha;
        degeneracy = std::fabs(B - x);
      } else {
        t = -x / alpha;
        degeneracy = std::fabs(x);
      }
      newv = v - t;
      if (primal && ps->shift.perturbed) newv += spx_perturb_primal_column(&ps->shift, env, lp, q);
    }
  }
  // 7. Error estimates.
  bh->error_dual += std::fabs(1e-13 * dual_step * alpha);
  bh->error_primal += std::fabs(1e-13 * t * alpha);
  // 8. Superbasic lists.
  if (q >= 0) spx_superbasic_remove_column(&si->primal_superbasics, q);
  // Both lists were read above for v and s_dual, so entries may go only now.
  if (p >= 0) spx_superbasic_remove_column(&si->dual_superbasics, p);
  // 9. Pricing hooks of a pivot: weights, then the pivot row they form.
  PackedVector *rho = row_vector;
  WorkVector *prow = pivot_row;
  if (p >= 0 && q >= 0 && primal) {
    // Mark 33 goes together with rejected_count: a marked column that enters the basis must lose
    // the mark and be taken off the count.
    if (q < n && bh->colmark[q] == 33) {
      bh->colmark[q] = 0;
      ps->rejected_count -= 1;
    }
    // The hook receives the addresses of rho and prow and may supply either one; the code below
    // fills in only what is still null.
    spx_primal_update_weights(env, ps, lp, p, l, q, column, &rho, &prow);
    if (!rho) {
      PackedVector *own = ps->full_pricing ? &ps->full_pricing->row_vector : &ps->row_work;
      lu_btran_leaving_row_of_variant(lp->factor, own, p, wc);
      rho = own;
    }
    if (!prow && ps->full_pricing) {
      spx_compute_pivot_row(&ps->full_pricing->pivot_row, rho, lp->row_copy, si->cstat, nullptr, wc);
      prow = &ps->full_pricing->pivot_row;
    }
  }
  // 10. Flips of the dual ratio test.
  if (flips && flips->count > 0) {
    for (int e = 0; e < flips->count; ++e) {
      int j = flips->indices[e];
      // Swaps the two bounds: 2 - 0 = 2 and 2 - 2 = 0.
      si->cstat[j] = 2 - si->cstat[j];
      spx_refresh_column_keys(lp, j);
    }
    spx_row_copy_negate_columns(lp, flips->count, flips->indices,
                                lp->dual_state ? lp->dual_state->int_work : nullptr, wc);
    clk_charge(wc, 2 * static_cast<uint64_t>(flips->count));
  }
  // 11. Statuses, head and factor.
  int st = 0;
  bool recompute_x = false, recompute_d = false;
  if (p < 0 && q >= 0) {
    // The sign stays only when a column of status 3 goes to a status other than 2. Step 15 negates
    // dj[q] under the equivalent test; change both together, or row entries and reduced costs
    // disagree in sign.
    if (!(prev == 3 && sigma != 2)) spx_row_copy_negate_column(lp, q, wc);
    si->cstat[q] = sigma;
    spx_refresh_column_keys(lp, q);
  } else if (p >= 0 && q < 0) {
    int j = si->head[p];
    // The variable stays basic, so head and factor are untouched; only its basic cost returns to
    // the objective coefficient.
    si->work_a[p] = j < n ? d->objsen * d->obj[j] : 0.0;
  } else if (p >= 0) {
    si->cstat[l] = sigma;
    si->cstat[q] = 1;
    si->head[p] = q;
    entering_basic_data(lp, q, &si->work_a[p], &si->work_b[p], &si->work_c[p]);
    if (primal && phase == 1) {
      // The entering value and the bounds of q must be in place at p before its phase-1 row is
      // set.
      si->xbasic[p] = newv;
      spx_set_phase1_row(lp, p);
    }
    spx_row_copy_remove_column(lp, q, wc);
    spx_row_copy_add_column(lp, l, wc);
    spx_refresh_column_keys(lp, q);
    spx_refresh_column_keys(lp, l);
    bh->pivot_values[p] = alpha;
    st = lu_update_factor_of_variant(env, lp);
    // On this exit statuses, head and row copy already describe the new basis, while counters,
    // reduced costs and objective do not. Callers must not treat the LP as unchanged.
    if (st) {
      lu_drop_update_vectors_of_variant(lp->factor);
      return st;
    }
    // An update count of 0 right after an update means the factor was built anew.
    if (lu_update_count_of_variant(lp->factor) == 0) {
      bh->refactor_count += 1;
      if (kind == 1)
        recompute_d = true;
      else if (kind == 2)
        recompute_x = true;
      else
        recompute_x = recompute_d = true;
    }
  }
  // 12. Counters.
  if (kind == 1 || kind == 2) {
    si->itcnt += 1;
    if (phase == 1) si->phase1_cnt += 1;
    // Counts a step as degenerate when the leaving variable was closer to its target than the
    // limit, for example 1e-9 away with a limit of 1e-6. Artificials and columns marked 2 are left
    // out.
    if (primal && q >= 0 && l >= 0 && l < N && !(l < n && bh->colmark[l] == 2)) {
      double lim = ps->shift.perturbed ? ps->shift.magnitude : ps->feas_tol;
      if (degeneracy < lim) si->degenerate_cnt += 1;
    }
  }
  // Cleared once step 13 has moved the basic values, so that step 14 does not add t * alpha a
  // second time.
  bool x_pending = true;
  PackedVector *changes = nullptr;
  // 13. Phase-1 bookkeeping of the primal (the phase stays 1).
  if (primal && phase == 1 && ps->phase == 1 && p >= 0 && q >= 0) {
    if (!recompute_x && !recompute_d) {
      // The dual step over the phase-1 cost of the entering variable's position.
      double delta = (prev == 2 ? -si->dj[q] : si->dj[q]) + si->work_a[p];
      // Example: a signed reduced cost of -2, a new cost of 1 and alpha = 0.5 give -1 / 0.5 = -2,
      // where step 6 alone would give -4.
      dual_step = delta / alpha;
    }
    if (!recompute_d) {
      for (int tt = 0; tt < column->listed; ++tt) {
        int i = column->positions[tt];
        if (i != p) si->xbasic[i] += t * column->values[i];
      }
      si->xbasic[p] = newv;
      x_pending = false;
      changes = &ps->phase1_changes;
      changes->count = 0;
      const RatioTestState *rs = ps->ratio_state;
      // Resets the phase-1 row of position i from its moved value and records the cost difference
      // for the primal pricing; differences within 1e-10 are dropped.
      auto redo = [&](int i) {
        double old = si->work_a[i];
        spx_set_phase1_row(lp, i);
        double ch = si->work_a[i] - old;
        if (ch > 1e-10 || ch < -1e-10) util_append_packed_vector(changes, i, ch);
      };
      // Normally just the positions the ratio test listed as passed are redone. A clearly negative
      // step falls back to every listed position except p, whose row was set in step 11.
      if (rs->result_step >= -10 * ps->ratio_feas_tol) {
        for (int e = 0; e < rs->passed_count; ++e) redo(rs->flip_list[e]);
        clk_charge(wc, 3 * static_cast<uint64_t>(rs->passed_count));
      } else {
        for (int tt = 0; tt < column->listed; ++tt)
          if (column->positions[tt] != p) redo(column->positions[tt]);
        clk_charge(wc, 2 * static_cast<uint64_t>(column->listed));
      }
    }
  }
  // 14. Basic values.
  if (recompute_x) {
    spx_compute_basic_rhs(lp, bh->xb, wc);
    lu_ftran_dense_of_variant(lp->factor, si->xbasic, bh->xb, wc);
  } else if (x_pending && !recompute_d && q >= 0) {
    if (t != 0)
      for (int tt = 0; tt < column->listed; ++tt) {
        int i = column->positions[tt];
        si->xbasic[i] += t * column->values[i];
      }
    // The loop above also moved position p, which now belongs to q, so its value is replaced last.
    if (p >= 0) si->xbasic[p] = newv;
    clk_charge(wc, 2 * static_cast<uint64_t>(column->listed));
  }
  // 15. Reduced costs.
  if (recompute_d) {
    // Basic costs enter the reduced costs, so the phase-1 setup comes first.
    if (primal && phase == 1) spx_set_primal_phase(lp, 1, wc, ps->feas_tol);
    spx_recompute_reduced_costs(lp, si->dj, si->pi, wc);
  } else if (primal) {
    spx_primal_pricing_after_pivot(env, ps, q, p, l, prev, dual_step, leaving_rc, dual_step, changes, lp, si->pi,
                                   p >= 0 ? rho : nullptr, si->dj, prow);
  } else if (q >= 0) {
    if (p < 0) {
      if (q < N && (prev != 3 || si->cstat[q] == 2)) si->dj[q] = -si->dj[q];
    } else {
      if (dual_step != 0 && prow)
        for (int tt = 0; tt < prow->listed; ++tt) {
          int j = prow->positions[tt];
          si->dj[j] += dual_step * prow->values[j];
        }
      // 1e37 takes the place of a reduced cost for the now basic q, and below for a leaving column
      // marked 2.
      si->dj[q] = 1e37;
      if (l < N) si->dj[l] = bh->colmark[l] == 2 ? 1e37 : leaving_rc;
    }
  }
  // 16. Phase objective.
  double *dz = objective_change;
  if (primal) {
    // A primal step should not worsen its objective, so a change above 1e-6 is discarded and the
    // value computed afresh. The dual branch mirrors this with -1e-6.
    if (!dz || *dz > 1e-6) {
      si->objval = spx_compute_phase_objective(lp, 1, ps->phase, wc);
    } else {
      // The change is reversed only for a phase-2 maximization: objsen = -1 and a change of -4
      // raise objval by 4. The phase-1 sum cannot be negative, so a negative result is recomputed.
      si->objval += (d->objsen > 0 || ps->phase == 1) ? *dz : -*dz;
      if (ps->phase == 1 && si->objval < 0) si->objval = spx_compute_phase_objective(lp, 1, 1, wc);
    }
  } else if (dz && *dz >= -1e-6) {
    si->objval += d->objsen < 0 ? -*dz : *dz;
  } else {
    si->objval = spx_compute_phase_objective(lp, 1, 2, wc);
  }
  clk_charge(wc, 10);
  lu_drop_update_vectors_of_variant(lp->factor);
  return 0;
}
