// dualopt: the dual simplex state (see dualopt.h).
#include "lpopt/dualopt.h"

#include <cstring>

#include "problem/load.h"
#include "problem/ouris.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/param.h"
#include "simplex/dprice.h"
#include "simplex/ratio.h"

namespace {

inline int64_t round16(int64_t b) { return (b + 15) & ~int64_t{15}; }

template <class T> bool alloc_into(Environment *env, T **p, int64_t n) {
  *p = static_cast<T *>(mem_alloc(env->allocator, sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
  return *p != nullptr;
}
template <class T> void free_p(Environment *env, T **p) { mem_free(env->allocator, reinterpret_cast<void **>(p)); }

void free_pricing(Environment *env, DualState *ds) {
  if (ds->full_pricing) {
    if (ds->row_list == ds->full_pricing->row_list) ds->row_list = nullptr, ds->row_list_size = 0;
    free_p(env, &ds->full_pricing);
  }
  if (ds->dual_norms) {
    if (ds->row_list == ds->dual_norms->row_list) ds->row_list = nullptr, ds->row_list_size = 0;
    free_p(env, &ds->dual_norms);
  }
}

}  // namespace

void opt_free_dual_state(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->dual_state) return;
  DualState *ds = lp->dual_state;
  free_pricing(env, ds);
  spx_ratio_state_free(env, &ds->ratio);
  util_free_packed_vector(env, &ds->leaving_row);
  util_free_work_vector(env, &ds->pivot_row);
  util_free_work_vector(env, &ds->row_work);
  util_free_packed_vector(env, &ds->row_vector);
  util_free_packed_vector(env, &ds->bound_flips);
  free_p(env, &ds->int_work);
  free_p(env, &ds->phase1_box);
  free_p(env, &ds->infeasible_side);
  free_p(env, &ds->feasible_side);
  free_p(env, &ds->cost_keys);
  free_p(env, &ds->working_costs);
  free_p(env, &ds->row_marks);
  free_p(env, &ds->unbounded_direction);
  mem_free(env->allocator, reinterpret_cast<void **>(&lp->dual_state));
}

int opt_init_dual_state(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, ns = d->ncols_ext, n = d->nlogical_end;
  const int iw = n > m ? n : m;
  WorkCounter *wc = env_counter(env);
  const LpParams *P = env->lp_params;
  int off = P->hidden_1054 == 0;
  DualState *ds = lp->dual_state;
  bool fresh = ds == nullptr;
  int64_t head = round16(sizeof(DualState));
  int64_t bias_bytes = spx_bias_buffer_bytes(m);
  int64_t heap_bytes = static_cast<int64_t>(util_candidate_heap_bytes(ns > 0 ? ns : 1));
  if (fresh) {
    if (bias_bytes < 0) return 1001;
    char *b = static_cast<char *>(mem_calloc(env->allocator, 1, static_cast<size_t>(head + bias_bytes + heap_bytes)));
    if (!b) return 1001;
    ds = reinterpret_cast<DualState *>(b);
    lp->dual_state = ds;
    spx_init_bias(&ds->bias, b + head, m, m, d->ncols, off, wc);
    util_init_candidate_heap(&ds->heap, b + head + bias_bytes, ns, &ds->bias.weights);
    ds->ratio = nullptr;
  } else {
    spx_init_bias(&ds->bias, nullptr, m, m, d->ncols, off, wc);
    util_init_candidate_heap(&ds->heap, nullptr, ns, &ds->bias.weights);
  }
  ds->heap.mode = 2;
  ds->phase = ds->stop_in_phase1 = ds->pricing_mode = ds->hold_basic_values = 0;
  ds->cleared_a = ds->cleared_b = 0;
  ds->cleared_int = 0;
  ds->recompute_pending = 2100000000;
  ds->phase1_feas_tol = 1e-7;
  ds->feas_tol = ds->opt_tol = ds->phase1_dual_tol_base = ds->phase1_dual_tol = 0;
  ds->leaving_row.count = ds->bound_flips.count = ds->row_vector.count = 0;
  spx_init_shift_record(&ds->perturbation, env);
  spx_init_progress(&ds->progress, env, lp);
  ds->ratio_mode = P->hidden_1051;
  ds->norms_from_start = 0;
  ds->solve_mark = -1;
  free_p(env, &ds->unbounded_direction);
  int st = 0;
  if (!fresh) {
    if (ds->rejected_count != 0)
      for (int i = 0; i < m; ++i) ds->row_marks[i] = 0;
    util_clear_work_vector(&ds->row_work, wc);
    util_clear_work_vector(&ds->pivot_row, wc);
  } else {
    ds->rejected_count = 0;
    ds->costs_valid = 0;
    if (!alloc_into(env, &ds->row_marks, m) || !alloc_into(env, &ds->working_costs, n) ||
        !alloc_into(env, &ds->cost_keys, n) || !alloc_into(env, &ds->phase1_box, n) ||
        !alloc_into(env, &ds->feasible_side, n) || !alloc_into(env, &ds->infeasible_side, n) ||
        !alloc_into(env, &ds->int_work, iw) || util_alloc_packed_vector(env, &ds->bound_flips, n > 0 ? n : 1) ||
        util_alloc_packed_vector(env, &ds->row_vector, m > 0 ? m : 1) ||
        util_alloc_work_vector(env, &ds->row_work, m > 0 ? m : 1) ||
        util_alloc_work_vector(env, &ds->pivot_row, n > 0 ? n : 1) ||
        util_alloc_packed_vector(env, &ds->leaving_row, m > 0 ? m : 1))
      st = 1001;
    if (!st) ds->ratio = spx_ratio_state_create(env, n > 0 ? n : 1, &st);
    if (!st) {
      std::memset(ds->row_marks, 0, sizeof(int32_t) * static_cast<size_t>(m > 0 ? m : 1));
      std::memset(ds->int_work, 0, sizeof(int32_t) * static_cast<size_t>(iw > 0 ? iw : 1));
      clk_charge(wc, static_cast<uint64_t>(m + iw));
    }
  }
  if (!st) {
    int64_t bound = 0;
    if (ds->ratio_mode == 2) {
      bound = 9223372036800000000LL;
    } else if (ds->ratio_mode == -1) {
      if (P->advind && (lp_has_basis(lp) || lp_has_dual_start(lp))) {
        bound = 0;
      } else {
        int64_t k = ns - d->ncols;
        for (int j = 0; j < d->ncols; ++j)
          if (d->lb[j] > -1e20 && d->ub[j] < 1e20) ++k;
        clk_charge(wc, 2 * static_cast<uint64_t>(d->ncols));
        if (k <= n / 2) {
          bound = 0;
        } else {
          int nz = 0;
          double big = 0;
          for (int j = 0; j < d->ncols; ++j)
            if (d->obj[j] != 0) {
              ++nz;
              double a = d->obj[j] < 0 ? -d->obj[j] : d->obj[j];
              if (a > big) big = a;
            }
          clk_charge(wc, static_cast<uint64_t>(d->ncols));
          bound = (nz >= 2 && big < 1e9) ? m : ds->ratio->sorted_below_iteration;
        }
      }
    }
    ds->ratio->sorted_below_iteration = bound;
    if (!ds->costs_valid) {
      for (int j = 0; j < ns; ++j) ds->working_costs[j] = d->obj[j];
      for (int j = ns; j < n; ++j) ds->working_costs[j] = 0;
      clk_charge(wc, static_cast<uint64_t>(ns + n));
    }
  }
  if (st) opt_free_dual_state(env, lp);
  return st;
}

void opt_load_dual_settings(Environment *env, vrnlp *lp, int mode) {
  const LpParams *P = env->lp_params;
  BasisHeader *bh = lp->basis_header;
  DualState *ds = lp->dual_state;
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  bh->itlim = P->itlim;
  bh->nrows_seen = m;
  bh->tilim = P->tilim;
  bh->singtol = P->singtol;
  bh->singlim = P->singlim;
  int level = m < 10 ? 0 : m < 100 ? 1 : m < 1000 ? 2 : m < 10000 ? 3 : 4;
  if (P->singlim != 0 && P->singlim <= level) level = P->singlim - 1;
  bh->row_level = level;
  // The factorization fixes the duals of repaired rows beyond the same level.
  bh->fix_threshold = level;
  bh->objlim = d->objsen == -1 ? -P->objllim : P->objulim;
  ds->feas_tol = P->eprhs;
  ds->opt_tol = P->epopt;
  ds->phase1_dual_tol_base = ds->phase1_dual_tol = P->epopt < d->dual_itol ? P->epopt : d->dual_itol;
  if (lp->start && P->advind) ds->norms_from_start = 1;
  ds->pricing_mode = mode;
}

void opt_invalidate_dual_costs(vrnlp *lp) {
  if (lp && lp->dual_state) lp->dual_state->costs_valid = 0;
}

// ===========================================================================
// The dual simplex iteration.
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
// is pivoted under a relaxed tolerance when every row has been refused.
#include <algorithm>
#include <cmath>

#include "lpopt/build.h"
#include "lpopt/crossover.h"
#include "lpopt/dopivot.h"
#include "lpopt/doptutil.h"
#include "lpopt/gates.h"
#include "lpopt/lpdriver.h"
#include "lu/lu.h"
#include "problem/freezer.h"
#include "problem/quality.h"
#include "runtime/callback.h"
#include "runtime/envlimits.h"
#include "runtime/message.h"
#include "runtime/util.h"
#include "simplex/baseupd.h"
#include "simplex/poptutil.h"
#include "simplex/price.h"
#include "simplex/pprice.h"
#include "simplex/primopt.h"
#include "simplex/sbclean.h"
#include "simplex/simputil.h"
#include "simplex/simpstate.h"
#include "problem/superbas.h"

namespace {

constexpr double kInf = 1e20;
constexpr int32_t kSentinel = 2100000000;
constexpr int kUp = 'I', kDown = 'D';

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }
vrnchannel *warnings(Environment *env) { return env->channel_ptr[1]; }
bool display(Environment *env) { return env->lp_params->simdisplay != 0; }
bool stop_status(int st) { return st == 10 || st == 11 || st == 13 || st == 25; }
bool tolerances_met(Environment *env, vrnlp *lp) { return lp_tolerances_still_met(env, lp) != 0; }

// The row list of the rejections of one search: the pricing record's integer
// array when one is lent, else the DualState's own work array.
int32_t *rejection_list(DualState *ds) { return ds->row_list ? ds->row_list : ds->int_work; }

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
  // 1. Leaving status and step limit.
  double limit = 1e75;
  const int sigma = opt_dual_leaving_status(lp, row, direction, &limit);
  // 2. Row r of B^-1, counted on the sampling iterations of the norm-update choice.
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
  // 3. The ratio test forms the pivot row afresh.
  util_clear_work_vector(&ds->pivot_row, wc);
  RatioTestState *rs = ds->ratio;
  rs->harris_tolerance = ds->phase1_dual_tol;
  rs->pivot_tolerance = bh->tol;
  // 4. Ratio test of the phase.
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
  // 5. No entering variable: the row proves the problem infeasible (a dual ray).
  if (st == 2) {
    lp->solnstat = VRN_STAT_INFEASIBLE;
    si->dfeas = 1;
    si->pfeas = 0;
    return 0;
  }
  if (st == 9003) {
    if (!force) {
      *step = rs->result_step;
      return 9003;
    }
  } else if (st) {
    return st;
  }
  // 6.
  const int q = rs->result_index;
  *step = rs->result_step;
  // 7. Objective cut-off without pivoting.  The new dual objective is the
  // running one moved by the ratio test's objective change.
  const int sense = lp->data->objsen;
  if (P->hidden_1017 > 2 && tolerances_met(env, lp) && !force && ds->phase == 2 &&
      ds->perturbation.shift_count == 0 && !ds->perturbation.perturbed) {
    const double z = si->objval + sense * rs->result_objective_change;
    if (sense * z > bh->objlim) {
      si->objval = z;
      return 0;
    }
  }
  // 8. Entering column and pivot check.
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
        return 9003;
      }
    }
    if (column->values[row] == 0) {
      column->values[row] = 1e-13;
      if (column->listed >= 0) util_push_work_vector(column, row, 1e-13);
    }
  }
  // 9. The basis change with everything it moves.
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
  // 2. A phase-1 problem that is already dual feasible needs no pricing.
  const bool done1 = ds->phase == 1 && si->objval < m * ds->opt_tol && opt_is_dual_feasible(lp, wc, ds->phase1_dual_tol);
  if (!done1) {
    // 3.
    if (ds->recompute_pending && !ds->hold_basic_values) {
      ds->recompute_pending = 0;
      opt_recompute_basic_values(lp, wc);
    }
    if (spx_dual_choose_leaving(env, ds, lp, row, column)) return 0;
  }
  // 4. No candidate: confirm on a fresh factorization and without rejections.
  bool refreshed = false;
  if (!(P->hidden_1017 > 0 && tolerances_met(env, lp) && ds->rejected_count == 0 && ds->phase == 2)) {
    if (lu_update_count_of_variant(lp->factor) > 0) {
      int st = opt_refactor_and_recompute(env, lp);
      if (st && st != 9002) return st;
      refreshed = true;
    }
    if (ds->rejected_count != 0) {
      spx_clear_rejected_marks(lp, wc);
      refreshed = true;
    }
  }
  const double opt_tol0 = ds->opt_tol;
  if (ds->phase == 2 && !ds->perturbation.perturbed && bh->nrepairs == 0 && !opt_is_dual_feasible(lp, wc, ds->opt_tol)) {
    // 5. Dual feasibility lost on the fresh data: a wider optimality tolerance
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
    opt_recompute_basic_values(lp, wc);
    if (spx_dual_choose_leaving(env, ds, lp, row, column)) return 0;
  } else if (ds->phase == 1 && !opt_is_dual_feasible(lp, wc, ds->opt_tol)) {
    // 6. Phase 1 ends with dual infeasibilities left: tighter boxes, or a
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
  // 7. Conclusion of the phase.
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
  opt_switch_to_steepest_edge(env, lp);
  opt_recompute_basic_values(lp, wc);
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
  // 1.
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
  // 2. Rows in turn until one pivots.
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
      if (st != 9003) {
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
    // 3. A column moves to its other bound instead.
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
    // 4. Final pivot: every row refused, or the best accepted under the
    // halved tolerance.
    if (bh->markowitz < 0.1) {
      const double old = spx_raise_markowitz_threshold(&bh->markowitz);
      if (bh->markowitz - old > 0.01) {
        if (display(env)) msg_printf(env, warnings(env), "Markowitz threshold set to %g\n", bh->markowitz);
        spx_mark_bias_stale(&ds->bias);
      }
    }
    const double tau = ds->phase == 1 ? ds->phase1_feas_tol : ds->feas_tol;
    if (lu_should_refactor_of_variant(env, lp) || (best.row < 0 && tau < bh->infeas_floor)) {
      if (lu_update_count_of_variant(lp->factor) > 0) {
        int st = opt_refactor_and_recompute(env, lp);
        if (st && st != 9002) {
          code = st;
          goto finish;
        }
      }
      opt_recompute_basic_values(lp, wc);
      bh->infeas_floor = 0;
      code = 9003;
      goto finish;
    }
    if (ds->phase == 2 && si->itcnt > bh->shift_mark && !opt_is_dual_feasible(lp, wc, ds->opt_tol)) {
      spx_shift_dual_infeasibilities(&ds->perturbation, lp, wc);
      opt_choose_dual_phase(lp, 0, wc, ds->opt_tol);
      if (ds->phase == 1) {
        bh->shift_mark = si->itcnt;
        code = 9003;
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
  // 5. Exit.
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
    if (ds->phase == 1 || P->hidden_1017 == 0 || bh->infeas_floor > tau || exit_infeasibility < 5e-4) {
      lp->solnstat = 0;
      si->pfeas = si->dfeas = 0;
      const bool had_updates = lu_update_count_of_variant(lp->factor) > 0;
      if (had_updates) {
        int st = opt_refactor_and_recompute(env, lp);
        if (st && st != 9002) return st;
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
      if (phase0 == 1 || ds->phase == 1) return 9003;
      spx_raise_feasibility_tolerance(lp, &ds->feas_tol, wc);
      int dir = 0;
      double inf = 0;
      opt_dual_row_infeasibility(lp, exit_row, &dir, &inf);
      if (exit_row >= 0 && inf > ds->feas_tol * 0.9999999999) {
        double s = 0;
        return opt_dual_pivot(env, lp, exit_row, 0, dir, &s, inf);
      }
      return 9003;
    }
  }
  return code;
}

// ===========================================================================
// The dual simplex driver and its conclusion.
//
// The driver scales the problem, builds the records and the starting basis,
// and runs the iteration loop under the iteration, time, objective and user
// limits.  Every end of the loop goes through the conclusion, which either
// finishes the run or sends it back into the loop after cleaning up
// superbasics, removing the perturbation (possibly with primal iterations on
// the problem's own costs), restoring loosened tolerances or freeing the rows
// whose duals a singularity repair fixed.  An optimum that misses the
// unscaled tolerances is solved once more without scaling.

namespace {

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
    if (st != 9003) return st;
    if (tries >= retry_cap) return 1256;
  }
}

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
  if ((env->lp_params->hidden_1017 == 0 || !tolerances_met(env, lp)) &&
      (lu_update_count_of_variant(lp->factor) > 0 || si->itcnt == base)) {
    const int st = opt_refactor_and_recompute(env, lp);
    if (st && st != 9002) return st;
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

// The objective limit in phase 2 without superbasics: a dual objective past
// it ends the run with the limit status (after a check on a fresh
// factorization unless the tolerances still hold).  *stop is set when the
// loop must end.  0 or a refactorization error.
int objective_limit_test(Environment *env, vrnlp *lp, bool *stop) {
  WorkCounter *wc = env_counter(env);
  const LpParams *P = env->lp_params;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const DualState *ds = lp->dual_state;
  const int sense = lp->data->objsen;
  *stop = false;
  if (!(ds->phase == 2 && si->dual_superbasics.count == 0 && si->primal_superbasics.count == 0 &&
        sense * si->objval > bh->objlim))
    return 0;
  if (lp->solnstat == VRN_STAT_INFEASIBLE) {
    *stop = true;
    return 0;
  }
  if (!(P->hidden_1017 > 0 && tolerances_met(env, lp))) {
    if (lu_update_count_of_variant(lp->factor) > 0) {
      const int st = opt_refactor_and_recompute(env, lp);
      if (st && st != 9002) return st;
      opt_recompute_basic_values(lp, wc);
    }
    si->objval = opt_dual_objective(lp, 1, 2, wc);
    if (!(ds->phase == 2 && sense * si->objval > bh->objlim)) return 0;
    lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, wc);
  }
  lp->solnstat = VRN_STAT_ABORT_OBJ_LIM;
  si->dfeas = 1;
  si->pfeas = 0;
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
  if (!ds->stop_in_phase1 && lu_update_count_of_variant(lp->factor) == 0 && P->hidden_1054 > 2 &&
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
  if (loose && (ds->perturbation.perturbed || ds->perturbation.shift_count > 0)) bh->objlim = *loose;
  bool at_limit = false;
  st = objective_limit_test(env, lp, &at_limit);
  if (st) return st;
  *end = at_limit || lp->solnstat != 0;
  return 0;
}

// What one driver call keeps across the entries of its iteration loop.
struct DualCall {
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  Stopwatch *sw = nullptr;
  WorkCounter *wc = nullptr;
  int *stop = nullptr;          // the stop flag (the crossover and the primal iterations may set it)
  int pricing = 0;              // the caller's pricing mode
  int64_t carried_it = 0;       // total iteration count carried into the run
  double objlim = 1e75;         // objective limit of the set-up, minimisation form
  int loop_entries = 0;         // entries of the iteration loop in this run
  bool iterated = false;        // an iteration, or the refactor after the loop, was made
  bool callback_stop = false;   // the LP callback asked to stop
  int h1137_0 = 0;              // hidden parameter 1137 at entry
  int64_t tolerance_mark = -1;  // iteration count at the first conclusion
  bool crossover_left_work = false;
  // Conclusion state of the call.
  double clean_tol = 1e-10;     // clean-up tolerance; grows tenfold while dual superbasics remain
  int analyses = 0;             // primal-switch analyses; -1 once the switch was taken
  int restores = 0;             // tolerance restores
  int freed_rows = 0;           // fixed-row frees
  int box_reruns = 0;           // reruns of an unbounded end that left boxed columns on the wrong side
  bool polished = false;        // the optimum was priced once under the tight tolerance
};

// The largest dual infeasibility of the nonbasic columns that take part in
// the dual tests (signed reduced costs; a free column counts |d|).
double worst_dual_infeasibility(const vrnlp *lp, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  const int n = d->ncols_ext, N = d->nlogical_end;
  double worst = 0;
  for (int j = 0; j < N; ++j) {
    const int s = si->cstat[j];
    if (s == 1 || (j < n && bh->colmark[j] == 2) || si->dj[j] >= 1e37) continue;
    const double v = s == 3 ? -std::fabs(si->dj[j]) : si->dj[j];
    if (-v > worst) worst = -v;
  }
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
  if (C.h1137_0 == 0) P->hidden_1137 = -1;
  if (lp->solinfo->itcnt == C.carried_it) spx_compute_dual_norms(env, lp, ds->norms_from_start, C.stop);
  spx_progress_reference(&ds->progress, lp);
  const double L = C.objlim;
  *loose_limit = C.loop_entries > 0 && L < kInf ? L + (std::fabs(L) + 1) * P->eprhs : L;
  C.loop_entries += 1;
  return 0;
}

// The iteration loop from its entry to its exit; *code receives the code the
// conclusion is entered with (0, an abort code or an error).
void run_loop(DualCall &C, int *code) {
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
  if (P->simdisplay == 1) {
    opt_log_dual_iteration(env, lp);
    log_refactors = bh->refactor_count;
    log_phase = ds->phase;
  }
  for (;;) {
    // 17.
    poll = env_check_termination(env);
    if (si->itcnt >= bh->itlim || (C.stop && *C.stop) || C.callback_stop || poll) {
      limit_exit = true;
      break;
    }
    // 18. - 22. The pivot batch, an iteration, the objective limit.
    bool end = false;
    st = iteration_pass(env, lp, C.sw, &loose, &C.iterated, &end);
    if (st) {
      *code = st;
      return;
    }
    if (end) break;
    if (ds->pricing_mode == 6 && si->itcnt - C.carried_it >= 100) opt_switch_to_steepest_edge(env, lp);
    if (ds->pricing_mode == 0 && (bh->refactor_count != choice_refactors || ds->phase != choice_phase)) {
      opt_adapt_norm_update_method(env, lp);
      choice_refactors = bh->refactor_count;
      choice_phase = ds->phase;
    }
    // 23.
    if (P->hidden_1004 > 0 && si->itcnt > 0 && si->itcnt % P->hidden_1004 == 0 && si->itcnt != last_snapshot) {
      last_snapshot = si->itcnt;
      spx_write_basis_snapshot(env, lp, 'x');
    }
    // 24.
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
    if (P->callbacks.lp.func && env_call_lp_callback(env, lp, VRN_CALLBACK_DUAL) != 0) C.callback_stop = true;
  }
  if (!limit_exit) return;
  // 25. Left on a limit or a stop request.
  bool refactored = false;
  st = stopped_loop_code(env, lp, C.carried_it, poll, C.callback_stop, &refactored, code);
  if (refactored) C.iterated = true;
  if (st) {
    si->available = 0;
    *code = st;
  }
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
  if (!lp_has_factor(lp) || (P->hidden_1017 > 0 && tolerances_met(env, lp) && lu_update_count_of_variant(lp->factor) > 0)) {
    int st = lu_factor_basis(env, lp, &bh->markowitz, si->itcnt > 0 ? 1 : 0, nullptr, bh->singtol);
    if (st && st != 9002) {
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
    st = spx_primal_cleanup_iterations(env, lp, C.sw, C.stop ? C.stop : &stopf);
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

// The conclusion, entered with the loop's code: 0 with *rerun set to go back
// to the loop entry, or the final code of the run.
int conclude(DualCall &C, int c, bool *rerun) {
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
  // 1. Abort codes become the status.
  if (stop_status(c)) {
    take_stop_status(lp, c);
    c = 0;
  }
  // 2.
  bh->objlim = C.objlim;
  // 3. Superbasics left from the start.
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
  // 4.
  spx_mark_iteration(&C.tolerance_mark, si->itcnt);
  // 5. The perturbation and the shifts are removed before a result stands.
  if (ds && (ds->perturbation.perturbed || ds->perturbation.shift_count > 0)) {
    const int status0 = lp->solnstat;
    spx_remove_perturbation(&ds->progress, env, lp);
    if (!(c != 0 || status0 == VRN_STAT_ABORT_USER || status0 == VRN_STAT_INFEASIBLE || C.crossover_left_work)) {
      lp->solnstat = 0;
      si->pfeas = si->dfeas = 0;
      bool to_primal = false;
      if (C.analyses != -1 && status0 == VRN_STAT_OPTIMAL) {
        if (P->hidden_1096 == 1) {
          C.analyses = -1;
          to_primal = true;
        } else if (P->hidden_1096 == 0) {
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
  // 6. Loosened tolerances put back once.
  if (opt_restore_dual_tolerances(env, lp, &C.restores, c)) return again();
  if (c != 0) return c;
  // Polish: an optimum whose reduced costs still miss their sign by more than
  // a small fraction of the optimality tolerance (left by the removal of the
  // perturbation, within the tolerance) is priced once more by primal
  // iterations under that fraction, so that the objective is the optimum to
  // more digits; the dual then confirms it.
  if (lp->solnstat == VRN_STAT_OPTIMAL && ds && ds->phase == 2 && !C.polished && C.analyses != -1 &&
      !C.crossover_left_work) {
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
  // 7. Rows fixed by singularity repairs.
  if (bh->nrepairs > bh->row_level && ds &&
      (lp->solnstat == VRN_STAT_OPTIMAL || lp->solnstat == VRN_STAT_UNBOUNDED) && check_fixed_rows(C) == 1)
    return again();
  return 0;
}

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

}  // namespace

int opt_prepare_dual_from_primal(Environment *env, vrnlp *lp, int pricing_mode) {
  if (pricing_mode < 0 || pricing_mode > 6) return 1257;
  int st = opt_init_dual_state(env, lp);
  if (st) return st;
  opt_load_dual_settings(env, lp, pricing_mode);
  return make_iteration_records(env, lp);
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
  if (si->itcnt == base) spx_compute_dual_norms(env, lp, ds->norms_from_start, sf);
  spx_progress_reference(&ds->progress, lp);
  bool callback_stop = false;
  int poll = 0;
  bool limit_exit = false;
  int64_t passes = 0;
  for (;;) {
    if (ds->stop_in_phase1 && ds->phase == 1) break;
    if (P->callbacks.lp.func && env_call_lp_callback(env, lp, VRN_CALLBACK_DUAL) != 0) callback_stop = true;
    poll = env_check_termination(env);
    ++passes;
    if (si->itcnt >= bh->itlim || *sf || callback_stop || poll) {
      limit_exit = true;
      break;
    }
    bool iterated = false, end = false;
    st = iteration_pass(env, lp, stopwatch, nullptr, &iterated, &end);
    if (st || end) break;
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

int opt_dual_simplex(Environment *env, vrnlp *lp, long long it, long long ph1, long long third, Stopwatch *stopwatch,
                     int rule, double *markowitz, int stop, int *retry, int extended) {
  if (rule < 0 || rule > 6) return 1257;
  LpParams *P = env->lp_params;
  WorkCounter *wc = env_counter(env);
  SimplexRunGuard guard(env, lp);
  // The factorization keeps the order of the basis head during the run: the
  // norms and values by position stay where they are.
  P->hidden_1120 = -1;
  ProblemData *d = lp->data;
  int status = 0;
  int stop_flag = stop;
  // 2. LP symmetry aggregation on a problem without a status and without an
  // advanced start; a basis it leaves is the start of this run.
  if (lp->solnstat == 0 && (!lp->start || P->advind == 0)) {
    int64_t a = 0, b = 0;
    status = opt_lp_symmetry(env, lp, 2, &a, &b);
    if (status) return status;
    it += a;
    ph1 += b;
    if (lp->solnstat != 0) return 0;
    if (a > 0) P->advind = 1;
  }
  // 3.
  int64_t tolerance_mark = -1;
  spx_sync_tolerance_caps(&tolerance_mark, env, lp);
  // 4.
  if (lp_has_primal_superbasics(lp) && P->advind != 0 && display(env))
    msg_printf(env, results(env), "%lld primal superbasics exist.\n",
               static_cast<long long>(lp->solinfo->primal_superbasics.count));
  // 5. - 6. Sifting first on very wide problems without a usable start (and
  // with a column of more than two entries): its basis is the start of this
  // run, and its counts are carried.
  if (spx_sifting_first_applies(env, lp)) {
    bool dense_column = false;
    for (int j = 0; j < d->ncols && !dense_column; ++j) dense_column = d->matcnt[j] > 2;
    clk_charge(wc, 3 * static_cast<uint64_t>(d->ncols));
    if (dense_column) {
      status = spx_sift_first(env, lp, stopwatch, 2);
      if (status) return status;
      if (const SolutionInfo *sifted = lp->solinfo) {
        it += sifted->itcnt;
        ph1 += sifted->phase1_cnt;
        third += sifted->degenerate_cnt;
      }
      P->advind = 1;
    }
  }
  // 7.
  lp_invalidate(env, lp, LPCHG_DUAL_PASS, wc);
  opt_reset_batch_phase(env, lp);
  const int h1137_0 = P->hidden_1137;
  if (P->hidden_1137 == 0) P->hidden_1137 = 1;
  RestartRecord rr;
  rr.scale_mode = P->scaind;
  const int64_t itlim0 = P->itlim;
  bool built = false;
  bool start_crossover = false;  // the crossover left work for the end of the run
  int code = 0;
  for (;;) {  // one pass per restart
    // 8. Records.
    P->hidden_1017 = guard.h1017;
    lp_scale_problem(env, lp, rr.scale_mode);
    status = lp_init_basis_header(env, lp, d->nrows, *markowitz);
    if (!status) status = extended ? lu_alloc_factor_extended(env, lp) : lu_alloc_factor(env, lp);
    if (!status) status = lp_init_solution_info(env, lp, 2);
    if (!status) status = opt_init_dual_state(env, lp);
    if (status) return status;
    opt_reset_batch_phase(env, lp);
    // 9. Settings and carried counters.
    opt_load_dual_settings(env, lp, rule);
    SolutionInfo *si = lp->solinfo;
    BasisHeader *bh = lp->basis_header;
    DualState *ds = lp->dual_state;
    si->itcnt = it;
    si->phase1_cnt = ph1;
    si->degenerate_cnt = third;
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
    // 10. Bounds, fixed columns and the starting basis.
    status = spx_check_bounds(env, lp, bh->colmark);
    if (status) {
      bh->scan_valid = 0;
      bh->scan_count_b = 0;
      opt_free_dual_state(env, lp);
      if (status == 9022) {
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
    // 11. Start values without a basis: the crossover makes the basis.
    if (!lp_has_basis(lp) && lp_has_primal_start(lp) && lp_has_dual_start(lp) && P->advind != 0) {
      if (!stop_flag) {
        if (h1137_0 == 0) P->hidden_1137 = -1;
        int left = 0;
        status = opt_dual_crossover(env, lp, &left);
        start_crossover = C.crossover_left_work = left == 1;
        ds = lp->dual_state;
        if (ds) ds->costs_valid = 0;
        lp_clear_solution_mark(lp);
        spx_reset_row_copy(lp);
        if (status) return status;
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
    // 12. Row copy, pricing record, ratio test, perturbation from the start.
    if (lp->solnstat == 0) {
      status = make_iteration_records(env, lp);
      if (!status && P->perind && rr.state == 0) {
        status = opt_start_dual(env, lp);
        if (!status) spx_start_dual_perturbation(&ds->perturbation, env, lp);
      }
      code = status;
      status = 0;
    }
    // 13 to 25 with the conclusion after each end of the loop.
    if (lp->solnstat == 0 && code == 0) {
      for (;;) {
        run_loop(C, &code);
        bool rerun = false;
        code = conclude(C, code, &rerun);
        if (!rerun) break;
      }
    } else if (code != 0) {
      bool rerun = false;
      code = conclude(C, code, &rerun);
    }
    rr.restores = C.restores;
    rr.freed_rows = C.freed_rows;
    tolerance_mark = C.tolerance_mark;
    si = lp->solinfo;
    bh = lp->basis_header;
    ds = lp->dual_state;
    // 26. Final values.
    if (si && lp_has_factor(lp) && !lp_is_error_status(code)) {
      if (!C.iterated) opt_recompute_basic_values(lp, wc);
      si->available = 1;
    }
    // 27. - 28. Duals, reduced costs with the fixed columns, and the
    // objective.  The recompute of the reduced costs solves for the duals
    // itself; without it the duals of an updated factor are solved alone.
    if (lp->solnstat == VRN_STAT_ABORT_OBJ_LIM && P->hidden_1017 == 2) P->hidden_1017 = 1;
    const bool simplex_status = lp->solnstat != 0 && si && si->head;
    if (simplex_status) {
      if (P->hidden_1017 > 1 && tolerances_met(env, lp)) {
        opt_set_fixed_column_duals(lp, si->dj, 1, wc);
      } else {
        if (lp_has_factor(lp) && ds)
          opt_recompute_reduced_costs(lp, si->dj, si->pi, wc);
        else if (P->hidden_1017 < 2 && lp_has_factor(lp) && lu_update_count_of_variant(lp->factor) > 0)
          lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, wc);
        opt_set_fixed_column_duals(lp, si->dj, 0, wc);
        if (ds && ds->phase == 2 && lp->solnstat != VRN_STAT_OPTIMAL) si->objval = opt_dual_objective(lp, 1, 2, wc);
      }
      // An optimum reports the objective of its primal solution, c'x, which
      // the dual objective matches within the tolerances: the value does not
      // depend on which simplex finished the basis.
      if (lp->solnstat == VRN_STAT_OPTIMAL && ds && ds->phase == 2) si->objval = spx_compute_phase_objective(lp, 1, 2, wc);
    }
    *markowitz = bh->markowitz;
    if (ds) {
      bh->feastol_used = ds->feas_tol;
      bh->opttol_used = ds->opt_tol;
    }
    // 29. Quality check, the fixed columns put back.
    if (!(P->hidden_1017 != 0 && tolerances_met(env, lp)) && simplex_status) spx_measure_infeasibilities(env, lp);
    guard.restore_bounds(P->hidden_1017);
    // 30. The unscaled re-solve.
    double kappa = 0;
    if (code == 0 && P->hidden_1017 == 0 && lp->solnstat == VRN_STAT_OPTIMAL_INFEAS && retry && *retry &&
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
      lp_invalidate(env, lp, LPCHG_DUAL_PASS, wc);
      continue;
    }
    break;
  }
  // 31. Store.
  SolutionInfo *si = lp->solinfo;
  DualState *ds = lp->dual_state;
  if ((code == 0 && si && lp_has_lp_simplex_status(lp)) || (code == 1001 && built && si)) {
    const double *norms = nullptr;
    double *kept = nullptr;
    if (ds && ds->dual_norms && ds->dual_norms->norms_valid && d->nrows > 0) {
      // The norms live in the state that code 1001 frees first.
      kept = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(d->nrows)));
      if (kept) {
        std::memcpy(kept, ds->dual_norms->norms, sizeof(double) * static_cast<size_t>(d->nrows));
        norms = kept;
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
    } else if (!st && code == 1001 && P->hidden_1004 != 0) {
      spx_write_basis_snapshot(env, lp, 'X');
    }
  }
  // 32.
  msg_flush_channel(results(env));
  if (start_crossover) {
    const int st = spx_install_start_solution(env, lp);
    if (st) {
      lp->solnstat = 0;
      if (!lp_is_error_status(code)) code = st;
      if (lp->solinfo) lp->solinfo->pfeas = lp->solinfo->dfeas = 0;
    }
  }
  // 33.
  si = lp->solinfo;
  if (si && lp_has_lp_simplex_status(lp) && si->dual_superbasics.count > 0 && display(env))
    msg_printf(env, results(env), "Dual superbasis exists (%lld).\n", static_cast<long long>(si->dual_superbasics.count));
  if (lp->factor) lu_drop_update_vectors_of_variant(lp->factor);
  spx_adjust_tolerance_caps(tolerance_mark, env, lp);
  if (code == 9022) {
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
  opt_free_dual_state(env, lp);
  return code;
}

int opt_store_unbounded_direction(Environment *env, vrnlp *lp) {
  DualState *ds = lp->dual_state;
  const ProblemData *d = lp->data;
  if (!ds || !lp->solinfo) return 0;
  if (!ds->unbounded_direction &&
      !alloc_into(env, &ds->unbounded_direction, d->ncols))
    return 1001;
  const SolutionInfo *si = lp->solinfo;
  double *z = ds->unbounded_direction;
  for (int j = 0; j < d->ncols; ++j) z[j] = si->cstat[j] == 1 ? 0.0 : ds->phase1_box[j];
  for (int k = 0; k < d->nrows; ++k)
    if (si->head[k] < d->ncols) z[si->head[k]] = si->xbasic[k];
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(d->ncols) + 2 * static_cast<uint64_t>(d->nrows));
  return 0;
}

int opt_dualopt_internal(Environment *env, vrnlp *lp, Stopwatch *stopwatch) { return opt_solve_lp(env, lp, 2, stopwatch); }
