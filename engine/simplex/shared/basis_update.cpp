// basis_update: the basis update (see basis_update.h).
//
// With leaving position p, entering column q, pivot alpha_p of q's FTRAN:
//   dual step t = d_q / alpha_p (y += t rho_p, d_j += t alpha_rj over the pivot row),
//   primal step s = (B - x_p) / alpha_p toward the leaving bound B
//   (x_B += s alpha, x_q = v - s).
// In the dual simplex the pivot row r is minus row p of B^-1 A in the row
// copy's signs, so the dual step -d_q / r_q zeroes d_q through d += y r.  The
// bound flips of its ratio test move the basic values by B^-1 (-sum a_j
// delta_j); in dual phase 1 the same sum carries the changes of the columns'
// positions on their auxiliary boxes, whose right-hand side is
// -sum a_j aux_j.
#include "simplex/shared/basis_update.h"

#include <algorithm>
#include <cmath>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/services.h"
#include "simplex/dual/pricing.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/factor_repair.h"
#include "simplex/shared/perturbation.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"
#include "simplex/shared/row_copy.h"
#include "simplex/dual/ratio.h"
#include "simplex/shared/ratio_record.h"

namespace {

constexpr double kExcluded = 1e37;

// The DualState when the solve is the dual simplex, else null.
inline DualState *dual_of(const vrnlp *lp) {
  return lp->solinfo && lp->solinfo->method == 2 ? lp->dual_state : nullptr;
}

// Basic cost and bounds that column q brings to a basis position.
void entering_basic_data(const vrnlp *lp, int q, double *cost, double *lo, double *up) {
  const ProblemData *d = lp->data;
  const PrimalState *ps = lp->primal_state;
  const SolutionInfo *si = lp->solinfo;
  const DualState *ds = dual_of(lp);
  *cost = 0;
  *lo = 0;
  *up = kInf;
  if (q >= d->nlogical_end) {
    *up = 0;
    return;
  }
  if (q >= d->ncols_ext) {
    // A slack: its working cost in the dual simplex (perturbed or shifted).
    if (ds) *cost = d->objsen * ds->working_costs[q];
    return;
  }
  *cost = d->objsen * (ds ? ds->working_costs[q] : d->obj[q]);
  if (si->method == 1 && ps) {
    *lo = ps->lower[q];
    *up = ps->upper[q];
  } else if (ds && ds->phase == 2 && d->alt_lb && d->alt_ub && q < d->ncols) {
    *lo = d->alt_lb[q];
    *up = d->alt_ub[q];
  } else {
    *lo = d->lb[q];
    *up = d->ub[q];
  }
}

// The bound of side status (0 lower, 2 upper) of a structural column.
inline double bound_of(const vrnlp *lp, int j, int status) {
  const PrimalState *ps = lp->primal_state;
  bool primal = lp->solinfo->method == 1 && ps;
  if (status == 2) return primal ? ps->upper[j] : lp->data->ub[j];
  return primal ? ps->lower[j] : lp->data->lb[j];
}

// The phase-1 changes of the auxiliary values (see spx_collect_phase1_changes),
// with the pivot row whose columns are treated after a step that went the
// wrong way.
void collect_phase1(PackedVector *changes, vrnlp *lp, int p, int q, WorkCounter *wc, double step, double tol,
                    const WorkVector *prow) {
  DualState *ds = lp->dual_state;
  const int N = lp->data->nlogical_end;
  double *aux = ds->phase1_box;
  auto treat = [&](int j) {
    const double old = aux[j];
    opt_phase1_column_flags(lp, j, tol);
    if (aux[j] != old) util_append_packed_vector(changes, j, aux[j] - old);
  };
  if (p < 0) {
    if (q >= 0 && q < N) treat(q);
    clk_charge(wc, 3);
    return;
  }
  if (step < -10 * tol) {
    changes->count = 0;
    const int listed = prow && prow->listed > 0 ? prow->listed : 0;
    for (int t = 0; t < listed; ++t) {
      const int j = prow->positions[t];
      if (j < N) treat(j);
    }
    clk_charge(wc, 3 * static_cast<uint64_t>(listed));
    return;
  }
  if (!ds->ratio) return;
  // The taken columns are written behind the vector's entries, sorted, and
  // replaced in place by the changes (never more of them than columns read).
  const int base = changes->count;
  int32_t *cols = changes->indices + base;
  const int k = spx_ratio_flip_columns(ds->ratio, cols, wc);
  std::sort(cols, cols + k);
  int w = base;
  for (int e = 0; e < k; ++e) {
    const int j = cols[e];
    if (j >= N) continue;
    const double old = aux[j];
    opt_phase1_column_flags(lp, j, tol);
    if (aux[j] != old) {
      changes->indices[w] = j;
      changes->values[w] = aux[j] - old;
      ++w;
    }
  }
  changes->count = w;
  clk_charge(wc, 3 * static_cast<uint64_t>(k));
}

}  // namespace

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

void spx_recompute_basic_values(vrnlp *lp, double *values, WorkCounter *counter) {
  lu_ftran_dense_of_variant(lp->factor, values, lp->basis_header->xb, counter);
  if (DualState *ds = dual_of(lp)) {
    spx_dual_pricing_reset(ds);
    ds->solve_mark = lp->basis_header->refactor_count;
  }
}

void spx_update_basic_values(Environment *env, vrnlp *lp, WorkVector *w, int p, PackedVector *flips, double t,
                             double v) {
  WorkCounter *wc = env_counter(env);
  SolutionInfo *si = lp->solinfo;
  DualState *ds = lp->dual_state;
  double *x = si->xbasic;
  const int m = lp->data->nrows;
  // b and c count the changed positions; -1 when a vector keeps no list.
  int b = 0, c = 0;
  if (w) {
    if (w->listed >= 0) {
      if (t != 0)
        for (int k = 0; k < w->listed; ++k) {
          const int i = w->positions[k];
          x[i] += t * w->values[i];
        }
      clk_charge(wc, 2 * static_cast<uint64_t>(w->listed));
      b = w->listed;
    } else {
      if (t != 0)
        for (int i = 0; i < w->dimension; ++i) x[i] += t * w->values[i];
      clk_charge(wc, 2 * static_cast<uint64_t>(w->dimension));
      b = -1;
    }
    if (p >= 0) x[p] = v;
  }
  // The flipped columns: x_B += B^-1 (-sum a_j delta_j).
  if (flips && flips->count > 0 && ds) {
    util_neg_matrix_times_packed(lp, &ds->row_vector, flips, ds->int_work, wc);
    lu_ftran_of_variant(lp->factor, &ds->row_work, &ds->row_vector, wc);
    util_add_work_vector(x, &ds->row_work, wc);
    c = ds->row_work.listed;
  }
  if (!dual_of(lp)) return;
  // The dual pricing hears of the changed rows, or is reset when they are
  // many.
  if (b >= 0 && c >= 0 && (c < 1 || m > 3 * (b + c))) {
    if (b > 0) spx_dual_pricing_rows_changed(env, ds, lp, b, w->positions);
    if (c > 0) spx_dual_pricing_rows_changed(env, ds, lp, c, ds->row_work.positions);
  } else {
    spx_dual_pricing_reset(ds);
  }
}

void spx_update_reduced_costs(Environment *env, vrnlp *lp, int q, PackedVector *flips, int p, int l, double y,
                              double leaving_rc, double, int prev, PackedVector *changes, double *duals,
                              PackedVector *rho, double *dj, WorkVector *r) {
  SolutionInfo *si = lp->solinfo;
  PrimalState *ps = lp->primal_state;
  if (si->method == 1 && ps) {
    spx_primal_pricing_after_pivot(env, ps, q, p, l, prev, y, leaving_rc, y, changes, lp, duals,
                                   p >= 0 ? rho : nullptr, dj, r);
    return;
  }
  WorkCounter *wc = env_counter(env);
  const int N = lp->data->nlogical_end;
  DualState *ds = dual_of(lp);
  const bool phase1 = ds && ds->phase == 1;
  if (p < 0) {
    if (q >= 0 && q < N && (prev != 3 || si->cstat[q] == 2)) {
      dj[q] = -dj[q];
      if (phase1) spx_dual_phase1_columns_changed(env, ds, lp, 1, &q);
    }
  } else {
    if (y != 0 && r && r->listed > 0) {
      const int listed = r->listed;
      int t = 0;
      if (r->dimension >= 65536) {
        // The listed columns lie scattered over more than the cache holds:
        // their loads are started ahead.
        for (; t + 16 < listed; ++t) {
          const int f = r->positions[t + 16];
          __builtin_prefetch(r->values + f);
          __builtin_prefetch(dj + f, 1);
          const int j = r->positions[t];
          dj[j] += y * r->values[j];
        }
      }
      for (; t < listed; ++t) {
        const int j = r->positions[t];
        dj[j] += y * r->values[j];
      }
      if (phase1) spx_dual_phase1_columns_changed(env, ds, lp, r->listed, r->positions);
    }
    if (q >= 0) {
      dj[q] = kExcluded;
      if (l >= 0 && l < N) {
        dj[l] = lp->basis_header->colmark[l] == 2 ? kExcluded : leaving_rc;
        if (phase1) spx_dual_phase1_columns_changed(env, ds, lp, 1, &l);
      }
    }
  }
  if (flips && flips->count > 0) {
    for (int e = 0; e < flips->count; ++e) dj[flips->indices[e]] = -dj[flips->indices[e]];
    clk_charge(wc, 2 * static_cast<uint64_t>(flips->count));
  }
}

void spx_collect_phase1_changes(PackedVector *changes, vrnlp *lp, int p, int q, WorkCounter *counter, double step,
                                double tolerance) {
  if (!lp->dual_state || !lp->dual_state->phase1_box) return;
  collect_phase1(changes, lp, p, q, counter, step, tolerance, &lp->dual_state->pivot_row);
}

namespace {

// The vectors of an update its caller did not pass: the entering column's
// FTRAN (the dual pricing forms it with its norm-update vector), and for the
// dual the leaving row's BTRAN and the pivot row.
void form_missing_vectors(vrnlp *lp, int p, int q, bool dual, DualState *ds, BasisHeader *bh, SolutionInfo *si,
                          WorkCounter *wc, WorkVector **column_io, PackedVector **rho_io, WorkVector **prow_io) {
  WorkVector *&column = *column_io;
  PackedVector *&rho = *rho_io;
  WorkVector *&prow = *prow_io;
  if (q >= 0 && !column) {
    if (dual) {
      // The dual pricing forms the column, with its norm-update vector when
      // its record keeps one.
      spx_dual_entering_ftran(ds, &bh->work, lp, q, rho, prow, wc);
    } else {
      PackedVector a;
      util_get_matrix_column(lp, q, &a);
      lu_ftran_entering_of_variant(lp->factor, &bh->work, &a, wc);
    }
    column = &bh->work;
  }
  if (dual && p >= 0) {
    if (!rho) {
      lu_btran_leaving_row_of_variant(lp->factor, &ds->leaving_row, p, wc);
      if (ds->leaving_row.count > 0) rho = &ds->leaving_row;
    }
    if (!prow) {
      prow = &ds->pivot_row;
      if (rho) {
        spx_compute_pivot_row(prow, rho, lp->row_copy, si->cstat, nullptr, wc);
      } else {
        util_clear_work_vector(prow, wc);
        prow->listed = 0;
      }
    }
  }
}

// The iteration counters of an update: iterations, phase-1 iterations and
// degenerate steps (a primal step within the feasibility tolerance, a dual
// step within the optimality tolerance).
void count_iteration(SolutionInfo *si, const BasisHeader *bh, const PrimalState *ps, const DualState *ds, int kind,
                     int phase, bool primal, bool dual, int p, int q, int l, int sigma, int N, int n, double degeneracy,
                     double delta) {
  if (kind == 1 || kind == 2) {
    si->itcnt += 1;
    if (phase == 1) si->phase1_cnt += 1;
    if (primal && q >= 0 && l >= 0 && l < N && !(l < n && bh->colmark[l] == 2)) {
      double lim = ps->shift.perturbed ? ps->shift.magnitude : ps->feas_tol;
      if (degeneracy < lim) si->degenerate_cnt += 1;
    }
    // A bound flip has no entering reduced cost: only a pivot can be a
    // degenerate dual step.
    if (dual && p >= 0 && sigma != 3 && q >= 0 && q < N) {
      double lim = ds->perturbation.perturbed ? ds->perturbation.magnitude : ds->opt_tol;
      if (std::fabs(delta) < lim) si->degenerate_cnt += 1;
    }
  }
}

// The phase objective after an update: moved by the objective change the
// caller measured when that is small, else computed again.
void update_phase_objective(vrnlp *lp, const ProblemData *d, SolutionInfo *si, const PrimalState *ps,
                            const DualState *ds, bool primal, bool dual, double *objective_change, WorkCounter *wc) {
  double *dz = objective_change;
  if (primal) {
    if (!dz || *dz > 1e-6) {
      si->objval = spx_compute_phase_objective(lp, 1, ps->phase, wc);
    } else {
      si->objval += (d->objsen > 0 || ps->phase == 1) ? *dz : -*dz;
      if (ps->phase == 1 && si->objval < 0) si->objval = spx_compute_phase_objective(lp, 1, 1, wc);
    }
  } else if (dual) {
    const int ph = ds->phase;
    if (!dz || *dz < -1e-6) {
      si->objval = opt_dual_objective(lp, 1, ph, wc);
    } else {
      si->objval += (d->objsen < 0 || ph == 1) ? -*dz : *dz;
      if (ph == 1 && si->objval < 0) si->objval = opt_dual_objective(lp, 1, 1, wc);
    }
  } else if (dz && *dz >= -1e-6) {
    si->objval += d->objsen < 0 ? -*dz : *dz;
  } else {
    si->objval = spx_compute_phase_objective(lp, 1, 2, wc);
  }
}

}  // namespace

int spx_update_basis(Environment *env, vrnlp *lp, int p, int sigma, int q, PackedVector *flips,
                     double *objective_change, WorkVector *column, PackedVector *row_vector, WorkVector *pivot_row) {
  WorkCounter *wc = env_counter(env);
  ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  PrimalState *ps = lp->primal_state;
  DualState *ds = dual_of(lp);
  const int N = d->nlogical_end, n = d->ncols_ext;
  const int kind = si->method;
  const bool primal = kind == 1 && ps;
  const bool dual = ds != nullptr;
  // Record the pivot.
  bh->entering = q;
  bh->pivot_row = p;
  bh->leaving = p >= 0 ? si->head[p] : -1;
  const int l = bh->leaving;
  // Phase (read first: the entering value of dual phase 1 depends on it).
  const int phase = primal ? ps->phase : (dual ? ds->phase : 2);
  const bool dual_phase1 = dual && phase == 1;
  // The entering column's current value.
  double v = 0;
  int prev = q >= 0 ? si->cstat[q] : -1;
  if (q >= 0) {
    if (dual_phase1) {
      v = q < N ? ds->phase1_box[q] : 0.0;
    } else {
      int at = spx_superbasic_find(&si->primal_superbasics, q);
      if (at >= 0)
        v = si->primal_superbasics.values[at];
      else if (q < n && (prev == 0 || prev == 2))
        v = bound_of(lp, q, prev);
    }
  }
  // Missing vectors.
  PackedVector *rho = row_vector;
  WorkVector *prow = pivot_row;
  form_missing_vectors(lp, p, q, dual, ds, bh, si, wc, &column, &rho, &prow);
  double t = 0, dual_step = 0, leaving_rc = 0, alpha = 1.0, degeneracy = 0, newv = v, s_dual = 0, delta = 0;
  if (p < 0 && q >= 0) {
    // Bound flip.
    if (!dual_phase1) {
      t = v;
      if (q < n && (sigma == 0 || sigma == 2)) t = v - bound_of(lp, q, sigma);
    }
    newv = v - t;
  } else if (p >= 0) {
    // Pivot.
    if (!(primal && phase == 1)) {
      int at = spx_superbasic_find(&si->dual_superbasics, p);
      if (at >= 0) s_dual = si->dual_superbasics.values[at];
    }
    dual_step = s_dual;
    if (q >= 0) {
      alpha = column->values[p];
      if (alpha == 0) {
        alpha = 1e-13;
        column->values[p] = alpha;
      }
      delta = prev == 2 ? -si->dj[q] : si->dj[q];
      if (prow && q < N && std::fabs(prow->values[q]) > 1e-10)
        dual_step = -si->dj[q] / prow->values[q];
      else
        dual_step = delta / alpha;
      leaving_rc = sigma == 2 ? dual_step - s_dual : -(dual_step - s_dual);
      double x = si->xbasic[p];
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
  // Error estimates.
  bh->error_dual += std::fabs(1e-13 * dual_step * alpha);
  bh->error_primal += std::fabs(1e-13 * t * alpha);
  // Superbasic lists.
  if (q >= 0) spx_superbasic_remove_column(&si->primal_superbasics, q);
  if (p >= 0) spx_superbasic_remove_column(&si->dual_superbasics, p);
  // Pricing hooks of a pivot: weights, then the pivot row they form.
  if (p >= 0 && q >= 0 && ps && (primal || dual)) {
    if (q < n && bh->colmark[q] == 33) {
      bh->colmark[q] = 0;
      ps->rejected_count -= 1;
    }
    spx_primal_update_weights(env, ps, lp, p, l, q, column, &rho, &prow);
    if (primal && !rho) {
      PackedVector *own = ps->full_pricing ? &ps->full_pricing->row_vector : &ps->row_work;
      lu_btran_leaving_row_of_variant(lp->factor, own, p, wc);
      rho = own;
    }
    if (primal && !prow && ps->full_pricing) {
      spx_compute_pivot_row(&ps->full_pricing->pivot_row, rho, lp->row_copy, si->cstat, nullptr, wc);
      prow = &ps->full_pricing->pivot_row;
    }
  }
  if (p >= 0 && q >= 0 && dual) {
    if (ds->row_marks[p] == 33) {
      ds->row_marks[p] = 0;
      ds->rejected_count -= 1;
    } else if (ds->row_marks[p] == 32) {
      ds->row_marks[p] = 0;
    }
    spx_dual_update_norms(ds, q, column, p, rho, prow, lp, wc);
  }
  // Flips of the dual ratio test.
  if (flips && flips->count > 0) {
    for (int e = 0; e < flips->count; ++e) {
      int j = flips->indices[e];
      si->cstat[j] = 2 - si->cstat[j];
      spx_refresh_column_keys(lp, j);
    }
    spx_row_copy_negate_columns(lp, flips->count, flips->indices,
                                lp->dual_state ? lp->dual_state->int_work : nullptr, wc);
    clk_charge(wc, 2 * static_cast<uint64_t>(flips->count));
  }
  // Statuses, head and factor.
  int st = 0;
  bool recompute_x = false, recompute_d = false, d_pending = true;
  if (p < 0 && q >= 0) {
    if (!(prev == 3 && sigma != 2)) spx_row_copy_negate_column(lp, q, wc);
    si->cstat[q] = sigma;
    spx_refresh_column_keys(lp, q);
  } else if (p >= 0 && q < 0) {
    int j = si->head[p];
    if (dual)
      si->work_a[p] = j < N ? d->objsen * ds->working_costs[j] : 0.0;
    else
      si->work_a[p] = j < n ? d->objsen * d->obj[j] : 0.0;
  } else if (p >= 0) {
    si->cstat[l] = sigma;
    si->cstat[q] = 1;
    si->head[p] = q;
    entering_basic_data(lp, q, &si->work_a[p], &si->work_b[p], &si->work_c[p]);
    if (primal && phase == 1) {
      si->xbasic[p] = newv;
      spx_set_phase1_row(lp, p);
    }
    if (dual && ds->perturbation.perturbed && l < N) {
      // The leaving column's cost is perturbed as it leaves; its reduced cost
      // carries the perturbation.
      si->dj[l] = leaving_rc;
      spx_perturb_dual_column(&ds->perturbation, env, lp, l);
      leaving_rc = si->dj[l];
    }
    spx_row_copy_remove_column(lp, q, wc);
    spx_row_copy_add_column(lp, l, wc);
    spx_refresh_column_keys(lp, q);
    spx_refresh_column_keys(lp, l);
    bh->pivot_values[p] = alpha;
    st = spx_update_factor(env, lp);
    if (st) {
      lu_drop_update_vectors_of_variant(lp->factor);
      return st;
    }
    if (lu_update_count_of_variant(lp->factor) == 0) {
      bh->refactor_count += 1;
      if (kind == 1)
        recompute_d = true;
      else if (kind == 2) {
        // The dual's refactorization recomputed the duals and reduced costs
        // of the new basis.
        recompute_x = true;
        d_pending = false;
        if (!dual) recompute_d = true;
      } else
        recompute_x = recompute_d = true;
    }
  }
  // Counters.
  count_iteration(si, bh, ps, ds, kind, phase, primal, dual, p, q, l, sigma, N, n, degeneracy, delta);
  bool x_pending = true;
  PackedVector *changes = nullptr;
  // The flip list the basic values move by (with its deltas as values).
  PackedVector *moves = dual ? flips : nullptr;
  // Phase-1 bookkeeping of the primal (the phase stays 1).
  if (primal && phase == 1 && ps->phase == 1 && p >= 0 && q >= 0) {
    if (!recompute_x && !recompute_d) {
      // The dual step over the phase-1 cost of the entering variable's position.
      double delta1 = (prev == 2 ? -si->dj[q] : si->dj[q]) + si->work_a[p];
      dual_step = delta1 / alpha;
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
      auto redo = [&](int i) {
        double old = si->work_a[i];
        spx_set_phase1_row(lp, i);
        double ch = si->work_a[i] - old;
        if (ch > 1e-10 || ch < -1e-10) util_append_packed_vector(changes, i, ch);
      };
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
  // Phase-1 bookkeeping of the dual (the phase stays 1): the reduced
  // costs move now, the columns whose position on their box changed are
  // collected with the change of their auxiliary value, and the basic values
  // move by those changes below.
  if (dual_phase1 && ds->phase == 1) {
    const double ratio_step = ds->ratio ? ds->ratio->result_step : dual_step;
    if (d_pending) {
      spx_update_reduced_costs(env, lp, q, flips, p, l, dual_step, leaving_rc, delta, prev, nullptr, si->pi, rho,
                               si->dj, prow);
      d_pending = false;
    } else if (recompute_d) {
      spx_recompute_reduced_costs(lp, si->dj, si->pi, wc);
      recompute_d = false;
    }
    moves = flips ? flips : &ds->bound_flips;
    moves->count = 0;
    const double tol = ds->phase1_dual_tol;
    if (p >= 0 && q >= 0) {
      int cols[2], k = 0;
      if (q < N) {
        opt_phase1_column_flags(lp, q, tol);
        cols[k++] = q;
      }
      if (l < N) {
        opt_phase1_column_flags(lp, l, tol);
        cols[k++] = l;
        t += ds->phase1_box[l] / alpha;
        newv -= ds->phase1_box[l] / alpha;
      }
      if (k > 0) spx_dual_phase1_columns_changed(env, ds, lp, k, cols);
    }
    collect_phase1(moves, lp, p, q, wc, ratio_step, tol, prow);
    if (moves->count > 0) spx_dual_phase1_columns_changed(env, ds, lp, moves->count, moves->indices);
  } else if (dual && !recompute_x && flips && flips->count > 0) {
    spx_fill_flip_deltas(flips, lp, wc);
  }
  // Basic values.
  if (recompute_x) {
    if (dual && ds->phase == 1)
      opt_phase1_rhs(lp, bh->xb, wc);
    else
      spx_compute_basic_rhs(lp, bh->xb, wc);
    lu_ftran_dense_of_variant(lp->factor, si->xbasic, bh->xb, wc);
    if (dual) {
      spx_dual_pricing_reset(ds);
      ds->solve_mark = bh->refactor_count;
    }
  } else if (dual) {
    spx_update_basic_values(env, lp, q >= 0 ? column : nullptr, p, moves, t, newv);
  } else if (x_pending && !recompute_d && q >= 0) {
    spx_update_basic_values(env, lp, column, p, nullptr, t, newv);
  }
  // Reduced costs.
  if (recompute_d) {
    if (primal && phase == 1) spx_set_primal_phase(lp, 1, wc, ps->feas_tol);
    spx_recompute_reduced_costs(lp, si->dj, si->pi, wc);
  } else if (d_pending) {
    spx_update_reduced_costs(env, lp, q, flips, p, l, dual_step, leaving_rc, delta, prev, changes, si->pi,
                             primal ? rho : (p >= 0 ? rho : nullptr), si->dj, prow);
  }
  // Phase objective.
  update_phase_objective(lp, d, si, ps, ds, primal, dual, objective_change, wc);
  clk_charge(wc, 10);
  lu_drop_update_vectors_of_variant(lp->factor);
  return 0;
}
