// services: the dual simplex utilities (see services.h).
//
// Dual feasibility: every nonbasic column j not marked fixed has signed
// reduced cost d_j >= -tol (|d_j| <= tol for a free or superbasic one).  A
// basis that is not dual feasible enters phase 1 on the auxiliary box
// problem: every dual infeasible column gets the box position a_j = +1 (at its
// lower bound or superbasic) or -1 (at its upper bound), a dual feasible
// superbasic one -1, the others 0, and the phase-1 right-hand side is
// r = -sum_j a_j A_j (slacks through their coefficient).  The phase objective
// is, in phase 1, the sum of the dual infeasibilities sum max(0, -d_j) (|d_j|
// for a free or superbasic column), unscaled on request; in phase 2 the dual
// objective
//   z = sense (pi'b + sum_{j at l} d_j l_j - sum_{j at u} d_j u_j
//              + superbasic terms) + offset,
// with the fixed columns in the offset while they are set aside.  Basic costs
// by position are sense times the working cost less the dual superbasic
// value, basic bounds the problem's (0 and infinity for a slack); reduced
// costs are d = key - pi'A over the signed columns with pi = B^-T c_B.  A
// refactorization that repaired a singularity moves a double factor to
// extended precision once, reloads keys and basic data and decides the phase
// again.
#include "simplex/dual/services.h"

#include <cmath>
#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/column_scans.h"
#include "simplex/dual/pricing.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/factor_repair.h"
#include "simplex/primal/state.h"
#include "simplex/shared/row_copy.h"
#include "simplex/shared/progress.h"
#include "simplex/shared/tolerances.h"

namespace {

// The sum of dual infeasibilities of the SolutionInfo's reduced costs over
// the nonbasic columns: unmarked structural columns add -d for d < 0, a free
// or superbasic column |d|; slacks alike.  With column and row scale factors
// (cs, rs; null for none) each term is unscaled.  No work is charged.
double dual_infeasibility_sum(const vrnlp *lp, const double *cs, const double *rs) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  const int n = d->ncols_ext, N = d->nlogical_end;
  const int32_t *st = si->cstat;
  const double *dj = si->dj;
  const int32_t *mark = bh && bh->colmark ? bh->colmark : nullptr;
  auto term = [&](int j) {
    const double v = dj[j];
    return st[j] == 3 ? std::fabs(v) : (v < 0 ? -v : 0.0);
  };
  double z = 0;
  // The structural columns, then the slacks, each in increasing order.
  const int ns = n < N ? (n > 0 ? n : 0) : N;
  auto add_structural = [&](int j) {
    double t = term(j);
    if (cs && j < d->ncols) t *= cs[j];
    z += t;
    return false;
  };
  if (mark)
    spx_scan_blocks(0, ns, [&](int j) {
      return static_cast<bool>(static_cast<int>(st[j] != 1) & static_cast<int>(mark[j] == 0) &
                               static_cast<int>(!(term(j) == 0)));
    }, add_structural);
  else
    spx_scan_blocks(0, ns, [&](int j) {
      return static_cast<bool>(static_cast<int>(st[j] != 1) & static_cast<int>(!(term(j) == 0)));
    }, add_structural);
  spx_scan_blocks(ns, N, [&](int j) {
    return static_cast<bool>(static_cast<int>(st[j] != 1) & static_cast<int>(!(term(j) == 0)));
  }, [&](int j) {
    double t = term(j);
    if (rs) t /= rs[d->slackrow[j - n]];
    z += t;
    return false;
  });
  return z;
}

double running_objective(const vrnlp *lp, bool phase1) {
  double x = lp->solinfo->objval;
  if (phase1 && x < 0) x = dual_infeasibility_sum(lp, nullptr, nullptr);
  return x;
}

bool in_phase1(const vrnlp *lp) { return lp->dual_state && lp->dual_state->phase == 1; }

}  // namespace

void opt_log_dual_iteration(Environment *env, vrnlp *lp) {
  const long long it = static_cast<long long>(lp->solinfo->itcnt);
  if (!in_phase1(lp)) {
    spx_log_iteration_line(env, it, "Dual objective    ", lp->solinfo->objval);
    return;
  }
  spx_log_iteration_line(env, it, lp_is_scaled(lp) ? "Scaled dual infeas" : "Dual infeasibility",
                         running_objective(lp, true));
}

void opt_log_dual_iteration_detail(Environment *env, vrnlp *lp) {
  IterationDetail detail;
  detail.header = "\nIteration      Dual Objective            In Variable           Out Variable\n";
  detail.phase1 = in_phase1(lp);
  detail.objective = running_objective(lp, detail.phase1);
  detail.artificial_tag_on_moves = true;
  detail.superbasic_move = true;
  spx_log_iteration_detail(env, lp, detail);
}

// ---------------------------------------------------------------------------
// Dual feasibility, the phase decision and the phase-1 auxiliary data.

namespace {

constexpr int32_t kSentinel = 2100000000;

inline bool marked_fixed(const vrnlp *lp, int j) {
  const BasisHeader *bh = lp->basis_header;
  return bh && bh->colmark && bh->colmark[j] == 2;
}

}  // namespace

int opt_is_dual_feasible(vrnlp *lp, WorkCounter *counter, double x) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const int n = d->ncols_ext, N = d->nlogical_end;
  const int32_t *cstat = si->cstat;
  const double *dj = si->dj;
  const BasisHeader *bh = lp->basis_header;
  const int32_t *mark = bh && bh->colmark ? bh->colmark : nullptr;
  // The structural columns, then the slacks; the scan stops at the first
  // column found infeasible and charges the columns it looked at (two units
  // a structural column, one a slack).
  const int ns = n < N ? (n > 0 ? n : 0) : N;
  const int fs = spx_first_dual_infeasible(cstat, mark, dj, 0, ns, x, true);
  if (fs < ns) {
    clk_charge(counter, 2 * static_cast<uint64_t>(fs + 1));
    return 0;
  }
  const int fl = spx_first_dual_infeasible(cstat, nullptr, dj, ns, N, x, false);
  const int looked = fl < N ? fl + 1 : (N > ns ? N : ns);
  clk_charge(counter, 2 * static_cast<uint64_t>(ns) + static_cast<uint64_t>(looked - ns));
  return fl < N ? 0 : 1;
}

void opt_phase1_column_flags(vrnlp *lp, int j, double x) {
  DualState *ds = lp->dual_state;
  const SolutionInfo *si = lp->solinfo;
  ds->feasible_side[j] = ds->infeasible_side[j] = 0;
  ds->phase1_box[j] = 0;
  const int s = si->cstat[j];
  if (s == 1 || marked_fixed(lp, j)) return;
  const double v = si->dj[j];
  if (s == 3) {
    if (v < -x) {
      ds->infeasible_side[j] = 1;
      ds->phase1_box[j] = 1;
    } else {
      ds->feasible_side[j] = 1;
      ds->phase1_box[j] = -1;
    }
    return;
  }
  if (v < -x) {
    ds->infeasible_side[j] = 1;
    ds->phase1_box[j] = s == 2 ? -1 : 1;
  } else {
    ds->feasible_side[j] = 1;
  }
}

void opt_phase1_rhs(vrnlp *lp, double *rhs, WorkCounter *counter) {
  clk_charge(counter, opt_fill_phase1_rhs(lp, rhs));
}

uint64_t opt_fill_phase1_rhs(vrnlp *lp, double *rhs) {
  const ProblemData *d = lp->data;
  const DualState *ds = lp->dual_state;
  const int m = d->nrows, n = d->ncols_ext, N = d->nlogical_end;
  for (int i = 0; i < m; ++i) rhs[i] = 0;
  int64_t work = m;
  for (int j = 0; j < n; ++j) {
    work += 2;
    const double a = ds->phase1_box[j];
    if (a == 0) continue;
    PackedVector col;
    util_get_matrix_column(lp, j, &col);
    for (int k = 0; k < col.count; ++k) rhs[col.indices[k]] -= a * col.values[k];
    work += 3 * static_cast<int64_t>(col.count);
  }
  for (int j = n; j < N; ++j) {
    work += 4;
    const double a = ds->phase1_box[j];
    if (a != 0) rhs[d->slackrow[j - n]] -= d->slackcoef[j - n] * a;
  }
  return static_cast<uint64_t>(work);
}

void opt_reset_phase1_columns(vrnlp *lp, double tolerance, uint64_t units_per_column, WorkCounter *counter) {
  const int N = lp->data->nlogical_end;
  for (int j = 0; j < N; ++j) opt_phase1_column_flags(lp, j, tolerance);
  clk_charge(counter, units_per_column * static_cast<uint64_t>(N));
  const uint64_t units = opt_fill_phase1_rhs(lp, lp->basis_header->xb);
  lp->dual_state->choice_rhs_units = units;
  clk_charge(counter, units);
}

double opt_dual_objective(vrnlp *lp, int flag, int phase, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const int m = d->nrows, n = d->ncols_ext, N = d->nlogical_end;
  if (phase == 1) {
    const bool unscale = flag == 0 && lp_is_scaled(lp);
    const double z = dual_infeasibility_sum(lp, unscale ? d->colscale_applied : nullptr,
                                            unscale ? d->rowscale_applied : nullptr);
    clk_charge(counter, 3 * static_cast<uint64_t>(N));
    return z;
  }
  if (lp->factor && lu_update_count_of_variant(lp->factor) > 0) {
    lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, counter);
  }
  double z = 0;
  for (int i = 0; i < m; ++i) z += si->pi[i] * d->rhs[i];
  // The sum starts at +0 and so never becomes -0: a term that is exactly
  // zero (a column at a zero bound) leaves it as it is and is passed over.
  const int32_t *st = si->cstat;
  const BasisHeader *bh0 = lp->basis_header;
  const int32_t *mark = bh0 && bh0->colmark ? bh0->colmark : nullptr;
  const double *lb = d->lb, *ub = d->ub, *dj = si->dj;
  auto adds = [&](int j) {
    const int s = st[j];
    const int at_lower = static_cast<int>(s == 0) & static_cast<int>(lb[j] > -kInf);
    const int at_upper = static_cast<int>(s == 2) & static_cast<int>(ub[j] < kInf);
    const int lower_term = at_lower & static_cast<int>(!(dj[j] * lb[j] == 0));
    const int upper_term = at_upper & static_cast<int>(!(dj[j] * ub[j] == 0));
    int hit = lower_term | (~at_lower & upper_term);
    if (mark) hit &= static_cast<int>(mark[j] != 2);
    return static_cast<bool>(hit & 1);
  };
  spx_scan_blocks(0, n, adds, [&](int j) {
    if (st[j] == 0) z += dj[j] * lb[j];
    else z -= dj[j] * ub[j];
    return false;
  });
  // Primal superbasics sit at their listed values, dual superbasics add the
  // bound their reduced cost points to.
  z += spx_superbasic_dot(&si->primal_superbasics, si->dj, n, counter);
  z += spx_superbasic_bound_dot(&si->dual_superbasics, si->head, n, d->lb, d->ub, counter);
  clk_charge(counter, 2 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m));
  // The basis header's offset holds the fixed columns set aside with it.
  const BasisHeader *bh = lp->basis_header;
  return d->objsen * z + (bh && bh->mark ? bh->saved_objoffset : d->objoffset);
}

double opt_choose_dual_phase(vrnlp *lp, int flag, WorkCounter *counter, double x) {
  DualState *ds = lp->dual_state;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  if (opt_is_dual_feasible(lp, counter, x)) {
    ds->choice_rhs_units = spx_fill_basic_rhs(lp, bh->xb);
    clk_charge(counter, ds->choice_rhs_units);
    ds->phase = 2;
    ds->recompute_pending = kSentinel;
    si->objval = opt_dual_objective(lp, 1, 2, counter);
    return si->objval;
  }
  double c = ds->phase1_dual_tol;
  if (ds->phase == 2 && flag == 0) {
    // Dual feasibility was lost in phase 2: a tighter phase-1 tolerance, or
    // a looser optimality tolerance once that is at its floor.
    if (ds->phase1_dual_tol_base > 1e-13)
      spx_tighten_tolerance(&ds->phase1_dual_tol_base);
    else
      spx_loosen_tolerance(&ds->opt_tol);
    c = ds->phase1_dual_tol_base;
    ds->phase1_dual_tol = c;
  }
  opt_reset_phase1_columns(lp, c, 3, counter);
  ds->phase = 1;
  ds->recompute_pending = kSentinel;
  si->objval = opt_dual_objective(lp, 1, 1, counter);
  return si->objval;
}

void opt_set_dual_phase2(Environment *env, vrnlp *lp) {
  if (!lp->dual_state) return;
  if (lp->basis_header && lp->basis_header->xb && lp->solinfo)
    spx_compute_basic_rhs(lp, lp->basis_header->xb, env_counter(env));
  lp->dual_state->phase = 2;
}

// ---------------------------------------------------------------------------
// Basic data, reduced costs and refactoring.

void opt_load_basic_costs_bounds(vrnlp *lp, const double *lower, const double *upper, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const DualState *ds = lp->dual_state;
  if (!si || !si->head) return;
  const int n = d->ncols_ext, N = d->nlogical_end;
  const double *wcost = ds && ds->working_costs ? ds->working_costs : d->obj;
  for (int k = 0; k < d->nrows; ++k) {
    const int j = si->head[k];
    if (si->work_a) si->work_a[k] = j < N && (j < n || wcost != d->obj) ? d->objsen * wcost[j] : 0.0;
    double l = 0, u = 0;
    if (j < n) {
      l = lower[j];
      u = upper[j];
    } else if (j < N) {
      u = kInf;
    }
    if (si->work_b) si->work_b[k] = l;
    if (si->work_c) si->work_c[k] = u;
  }
  if (si->work_a) spx_superbasic_subtract_from(&si->dual_superbasics, si->work_a, counter);
  clk_charge(counter, 5 * static_cast<uint64_t>(d->nrows));
}

void opt_recompute_reduced_costs(vrnlp *lp, double *dj, double *pi, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const DualState *ds = lp->dual_state;
  if (!ds || !ds->cost_keys || !si || !lp->factor) return;
  if (lp->row_copy) {
    spx_compute_reduced_costs(lp, pi, dj, ds->cost_keys, counter);
    return;
  }
  // Without the row-wise copy: column by column over the signed columns.
  const int m = d->nrows, N = d->nlogical_end;
  lu_btran_dense_of_variant(lp->factor, pi, si->work_a, counter);
  int64_t work = 2 * static_cast<int64_t>(m) + 2 * static_cast<int64_t>(N);
  for (int j = 0; j < N; ++j) {
    const int s = si->cstat[j];
    if (s == 1) {
      dj[j] = ds->cost_keys[j];
      continue;
    }
    PackedVector a;
    util_get_matrix_column(lp, j, &a);
    double t = 0;
    for (int k = 0; k < a.count; ++k) t += pi[a.indices[k]] * a.values[k];
    dj[j] = ds->cost_keys[j] - (s == 2 ? -t : t);
    work += 3 * static_cast<int64_t>(a.count);
  }
  clk_charge(counter, static_cast<uint64_t>(work));
}

int opt_refactor_and_recompute(Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  DualState *ds = lp->dual_state;
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  int st = spx_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
  if (!ds) return st;
  const bool repaired = st == ISTAT_BASIS_REPAIRED;
  if (repaired) {
    int ext = 0, p32 = 0;
    lu_select_variant(env, lp, &ext, &p32);
    if (env->lp_params->extended_factor == 0 && !ext) {
      // Singularities on a double factor: once more in extended precision.
      st = lu_alloc_factor_extended(env, lp);
      if (!st && lp->factor->extended) st = spx_alloc_row_copy_accumulator(env, lp);
      if (st) return st;
      st = spx_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
      if (st && st != ISTAT_BASIS_REPAIRED) return st;
    }
    spx_refresh_dual_keys(lp, wc);
    opt_load_basic_costs_bounds(lp, lp->data->lb, lp->data->ub, wc);
  } else if (st) {
    return st;
  }
  if (si) opt_recompute_reduced_costs(lp, si->dj, si->pi, wc);
  if (repaired && si) {
    opt_choose_dual_phase(lp, 1, wc, ds->opt_tol);
    spx_progress_reference(&ds->progress, lp);
  }
  return 0;
}

int opt_start_dual(Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  DualState *ds = lp->dual_state;
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  if (!ds || !si || !bh) return 0;
  if (!lp_has_factor(lp) || (si->itcnt > 0 && lu_update_count_of_variant(lp->factor) > 0)) {
    int st = spx_factor_basis(env, lp, &bh->markowitz, si->itcnt > 0 ? 1 : 0, nullptr, bh->singtol);
    if (st && st != ISTAT_BASIS_REPAIRED) return st;
  }
  if (!ds->costs_valid) spx_refresh_dual_keys(lp, wc);
  opt_load_basic_costs_bounds(lp, lp->data->lb, lp->data->ub, wc);
  opt_recompute_reduced_costs(lp, si->dj, si->pi, wc);
  if (bh->flip_on_start || bh->dual_crash_pending) {
    // The request of the dual driver or of the dual crash, taken once: boxed
    // columns whose reduced costs are on the wrong side move to their other
    // bound, which makes them dual feasible without a phase 1.
    bh->flip_on_start = 0;
    bh->dual_crash_pending = 0;
    const ProblemData *d = lp->data;
    const int n = d->ncols_ext;
    int32_t count = 0;
    const int32_t *mark = bh->colmark;
    const double *lb = d->lb, *ub = d->ub;
    const double below = -ds->opt_tol;
    // A flip changes only its own column, which the scan has passed.
    auto wrong_side = [&](int j) {
      const int s = si->cstat[j];
      return static_cast<bool>(static_cast<int>(s == 0 || s == 2) & static_cast<int>(mark[j] != 2) &
                               static_cast<int>(!(lb[j] <= -1e20)) & static_cast<int>(!(ub[j] >= 1e20)) &
                               static_cast<int>(!(si->dj[j] >= below)));
    };
    spx_scan_blocks(0, n, wrong_side, [&](int j) {
      si->cstat[j] = 2 - si->cstat[j];
      si->dj[j] = -si->dj[j];
      spx_refresh_column_keys(lp, j);
      ds->bound_flips.indices[count++] = j;
      return false;
    });
    ds->bound_flips.count = count;
    clk_charge(wc, 3 * static_cast<uint64_t>(n));
    if (count > 0 && lp->row_copy)
      spx_row_copy_negate_columns(lp, count, ds->bound_flips.indices, ds->int_work, wc);
  }
  opt_choose_dual_phase(lp, 1, wc, ds->opt_tol);
  return 0;
}

// ---------------------------------------------------------------------------
// Pricing: the steepest-edge switch and the sampled norm-update choice.

void opt_switch_to_steepest_edge(Environment *env, vrnlp *lp) {
  DualState *ds = lp->dual_state;
  if (!ds || ds->pricing_mode != 6 || !ds->full_pricing) return;
  const int m = lp->data->nrows;
  ds->pricing_mode = 4;
  DualNormData *r = ds->dual_norms ? ds->dual_norms : spx_alloc_dual_norm_record(env, ds, m);
  if (!r) {
    msg_printf(env, env->channel_ptr[1], "Not enough memory for steepest-edge.\n");
    ds->pricing_mode = 1;
    return;
  }
  ds->dual_norms = r;
  r->type = 4;
  r->approximate = 0;
  for (int i = 0; i < m; ++i) r->norms[i] = 1.0;
  clk_charge(env_counter(env), static_cast<uint64_t>(m));
  ds->recompute_pending = kSentinel;
  ds->hold_basic_values = 0;
  r->norms_valid = 1;
  // Steepest edge prices by the norm record alone: the full-pricing record
  // is released, and its row list with it.
  DualFullPricing *f = ds->full_pricing;
  if (ds->row_list == f->row_list) {
    ds->row_list = r->row_list;
    ds->row_list_size = 0;
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&ds->full_pricing));
  if (env->lp_params->simdisplay != 0 && lp->solinfo && lp->solinfo->itcnt != 0)
    msg_printf(env, env->channel_ptr[2], "Switched to steepest-edge.\n");
}

int spx_is_sampling_iteration(const vrnlp *lp) {
  const DualState *ds = lp->dual_state;
  if (!ds || !ds->dual_norms || ds->dual_norms->type != 0) return 0;
  const ProblemData *d = lp->data;
  if (d->unit_structure == 1) return 0;
  const double rows = static_cast<double>(d->nrows) + 1e-10;
  if (!(rows >= 5000) || static_cast<double>(d->ncols) / rows > 10) return 0;
  const int64_t every = ds->dual_norms->approximate ? 101 : 23;
  return lp->solinfo && lp->solinfo->itcnt % every == 0 ? 1 : 0;
}

void opt_adapt_norm_update_method(Environment *env, vrnlp *lp) {
  DualState *ds = lp->dual_state;
  if (!ds || !ds->dual_norms || ds->dual_norms->type != 0) return;
  DualNormData *r = ds->dual_norms;
  const int64_t T = r->approximate ? 15 : 50;
  if (r->pivot_row_samples < T || r->paired_samples < T || r->btran_samples < T) return;
  const double N1 = static_cast<double>(r->paired_samples), N2 = static_cast<double>(r->btran_samples),
               N3 = static_cast<double>(r->pivot_row_samples);
  const double W1a = static_cast<double>(r->paired_work_a), W1b = static_cast<double>(r->paired_work_b);
  const double R = ((0.2 * W1a + W1b) / N1) /
                   (W1a / N1 + 1e-10 + static_cast<double>(r->btran_work) / N2 +
                    static_cast<double>(r->pivot_row_work) / N3 + static_cast<double>(r->pivot_row_length) / N3);
  r->ratios[r->ratio_count] = R;
  if (++r->ratio_count > 2) {
    r->ratio_count = 0;
    r->ratios_filled = 1;
  }
  if (r->ratios_filled) {
    if (!r->approximate) {
      if (r->ratios[0] > 1.35 && r->ratios[1] > 1.35 && r->ratios[2] > 1.35) r->approximate = 1;
    } else if (r->ratios[0] < 0.5 && r->ratios[1] < 0.5 && r->ratios[2] < 0.5) {
      r->approximate = 0;
      const int m = lp->data->nrows;
      for (int i = 0; i < m; ++i) r->tau[i] = 0;
      clk_charge(env_counter(env), static_cast<uint64_t>(m));
    }
  }
  r->paired_samples = r->btran_samples = r->pivot_row_samples = 0;
  r->paired_work_a = r->paired_work_b = r->btran_work = r->pivot_row_work = r->pivot_row_length = 0;
}

// ---------------------------------------------------------------------------
// Fixed columns and the tolerance restore.

void opt_set_fixed_column_duals(vrnlp *lp, double *dj, int flag, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  if (!si || !si->head || !dj) return;
  const int cnt = bh && bh->saved_cols ? bh->scan_count_b : 0;
  const int64_t work = d->nrows + spx_fixed_reduced_costs(lp, dj, flag, true, cnt);
  clk_charge(counter, static_cast<uint64_t>(work));
}

int opt_restore_dual_tolerances(Environment *env, vrnlp *lp, int *restores, int code) {
  DualState *ds = lp->dual_state;
  if (code != 0 || !ds || *restores > 0) return 0;
  const LpParams *P = env->lp_params;
  const int status = lp->solnstat;
  bool act = false;
  if (status == 1)
    act = ds->feas_tol > P->eprhs || ds->opt_tol > P->epopt;
  else if (status == 2)
    act = ds->phase1_feas_tol > 1e-7;
  if (!act) return 0;
  ds->feas_tol = P->eprhs;
  ds->phase1_feas_tol = std::fmin(1e-7, ds->phase1_feas_tol);
  ds->opt_tol = P->epopt;
  ds->recompute_pending = kSentinel;
  ds->hold_basic_values = 0;
  *restores += 1;
  ds->phase1_dual_tol_base = std::fmin(P->epopt, ds->phase1_dual_tol_base);
  ds->phase1_dual_tol = std::fmin(ds->phase1_dual_tol_base, ds->phase1_dual_tol);
  lp->solnstat = 0;
  if (lp->solinfo) lp->solinfo->pfeas = lp->solinfo->dfeas = 0;
  return 1;
}
