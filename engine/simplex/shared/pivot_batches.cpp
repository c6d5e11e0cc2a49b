// pivot_batches: pivot batches of the simplex on tall, very sparse LPs (see
// pivot_batches.h).
//
// Dual pass.  The candidates are the primal infeasible basis positions, sorted
// by ascending e * x_a (e the entry count of the basic column, x_a its value).
// For each candidate t in that order the row rho_t of B0^-1 (B0 the basis of
// the factorization the pass starts from) and the pivot row alpha_t = rho_t N
// are formed, the bound-flipping ratio test picks the entering column q, and
// the pivot is made in the head, the statuses, the row copy and the reduced
// costs (d += delta alpha, delta = -d_q / alpha_q); bound flips (phase 2) and
// changed auxiliary values (phase 1) move the basic values through one solve
// with B0.  The column B0^-1 a_q gives the pivot element at t and marks every
// position it touches; a marked position is never taken later in the pass, so
// that rho_t is still row t of the inverse of the basis as the pass changed
// it (a pivot at p with column q changes row i of the inverse only where
// (B^-1 a_q)_i is not 0).  A candidate whose ratio test finds no entering
// column has no defined dual step and is left to the iterations.
#include "simplex/shared/pivot_batches.h"

#include <cmath>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/basis_update.h"
#include "simplex/dual/services.h"
#include "simplex/dual/pricing.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/perturbation.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"
#include "simplex/primal/callback.h"
#include "simplex/shared/row_copy.h"
#include "simplex/dual/ratio.h"
#include "simplex/shared/progress.h"
#include "simplex/primal/ratio.h"

namespace {

constexpr int kMinCandidates = 200;     // fewer candidates and a pass makes no pivot
constexpr int64_t kRepeatPivots = 2000; // an exhausted list after this many pivots asks for another pass
constexpr double kPivotTol = 1e-8;      // smallest accepted pivot element
constexpr double kStepTol = -1e-10;     // a dual step times the row's largest entry below this is refused

inline int column_count(vrnlp *lp, int j) {
  PackedVector a;
  util_get_matrix_column(lp, j, &a);
  return a.count;
}

bool call_lp_callback(Environment *env, vrnlp *lp) {
  return env_call_lp_callback(env, lp, VRN_CALLBACK_PRIMAL, spx_primal_callback_info, nullptr) != 0;
}

}  // namespace

void opt_reset_batch_phase(Environment *, vrnlp *lp) {
  if (lp && lp->basis_header) lp->basis_header->batch_phase = -1;
}

int opt_batch_should_stop(Environment *env, vrnlp *lp, int64_t *last_count) {
  const int64_t it = lp->solinfo->itcnt;
  if (it > *last_count) {
    *last_count = it;
    if (call_lp_callback(env, lp)) return 1;
  }
  if (it >= lp->basis_header->itlim) return 1;
  return env_check_termination(env) != 0 ? 1 : 0;
}

bool opt_batch_size_gate(Environment *env, vrnlp *lp) {
  int st = 0;
  const int64_t nz = lp_get_numnz(env, lp, &st);
  if (st || nz < 0) return false;
  const int64_t rows = lp->data->nrows, cols = lp->data->ncols;
  return rows / (nz / (cols + 1) + 1) >= 500;
}

namespace {

// Infeasibility of basis position a under the dual's current phase: the
// auxiliary box problem in phase 1 (every finite bound counts as 0), the
// basic bounds in phase 2.
inline double position_infeasibility(const DualState *ds, const SolutionInfo *si, int a) {
  const double x = si->xbasic[a], l = si->work_b[a], u = si->work_c[a];
  if (ds->phase == 1) {
    if (u < kInf && x > 0) return x;
    if (l > -kInf) return -x;
    return 0.0;
  }
  if (u < kInf && x > u) return x - u;
  if (l > -kInf && x < l) return l - x;
  return 0.0;
}

// x_B += B0^-1 (-sum of the listed columns times their values): the change of
// the basic values when nonbasic columns move by the listed amounts.
void move_basic_values(vrnlp *lp, DualState *ds, const PackedVector *moves, WorkCounter *wc) {
  if (moves->count == 0) return;
  util_neg_matrix_times_packed(lp, &ds->row_vector, moves, ds->int_work, wc);
  lu_ftran_of_variant(lp->factor, &ds->row_work, &ds->row_vector, wc);
  util_add_work_vector(lp->solinfo->xbasic, &ds->row_work, wc);
  util_clear_work_vector(&ds->row_work, wc);
}

}  // namespace

int opt_dual_pivot_batch(Environment *env, vrnlp *lp, Stopwatch *stopwatch) {
  if (!opt_batch_size_gate(env, lp)) return 0;
  DualState *ds = lp->dual_state;
  if (!ds || !lp->solinfo || !lp->basis_header || !lp->factor) return 0;
  const int mode = ds->pricing_mode;
  if (mode != 0 && mode != 1 && mode != 4 && mode != 5) return 0;
  WorkCounter *wc = env_counter(env);
  RatioTestState *rs = ds->ratio;
  const int flipping = rs->bound_flipping;
  // Basic values pending since a reset are made before the candidates are read.
  if (ds->recompute_pending != 0 && ds->hold_basic_values == 0) {
    ds->recompute_pending = 0;
    opt_recompute_basic_values(lp, wc);
  }
  for (;;) {
    lp->basis_header->batch_phase = ds->phase;
    if (ds->phase == 1) rs->bound_flipping = 0;
    int repeat = 0;
    const int st = opt_dual_pivot_batch_pass(env, lp, stopwatch, &repeat);
    if (flipping) rs->bound_flipping = 1;
    if (st) return st;
    if (!repeat) return 0;
  }
}

int opt_dual_pivot_batch_pass(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int *repeat) {
  *repeat = 0;
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  DualState *ds = lp->dual_state;
  RatioTestState *rs = ds->ratio;
  const LpParams *P = env->lp_params;
  const int m = d->nrows, N = d->nlogical_end;
  const int sense = d->objsen;
  int *head = si->head, *cstat = si->cstat;
  // One block for the candidate list and the position marks.
  int *block = static_cast<int *>(mem_calloc(env->allocator, 2 * static_cast<size_t>(m > 0 ? m : 1), sizeof(int)));
  double *merit = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(m > 0 ? m : 1)));
  if (!block || !merit) {
    mem_free(env->allocator, reinterpret_cast<void **>(&block));
    mem_free(env->allocator, reinterpret_cast<void **>(&merit));
    return 1001;
  }
  int *cand = block, *mark = block + m;
  const double tol = ds->phase == 1 ? ds->phase1_feas_tol : ds->feas_tol;
  // Candidates: the positions above the feasibility tolerance, merit e * x_a.
  int nc = 0;
  for (int a = 0; a < m; ++a) {
    if (position_infeasibility(ds, si, a) <= tol) continue;
    merit[nc] = column_count(lp, head[a]) * si->xbasic[a];
    cand[nc++] = a;
  }
  util_sort_index_by_double(nc, merit, cand, wc);
  mem_free(env->allocator, reinterpret_cast<void **>(&merit));
  if (nc < kMinCandidates) {
    clk_charge(wc, 3 * static_cast<uint64_t>(m));
    mem_free(env->allocator, reinterpret_cast<void **>(&block));
    return 0;
  }
  clk_charge(wc, 4 * static_cast<uint64_t>(m));
  int64_t pivots = 0, last_count = si->itcnt;
  bool exhausted = true;
  uint64_t work_units = 0;
  PackedVector *flips = &ds->bound_flips;
  for (int k = 0; k < nc; ++k) {
    const int t = cand[k];
    work_units += 2;
    if (opt_batch_should_stop(env, lp, &last_count) ||
        (ds->phase == 2 && sense * si->objval > bh->objlim)) {
      exhausted = false;
      break;
    }
    if (mark[t] || position_infeasibility(ds, si, t) <= tol ||
        spx_superbasic_find(&si->dual_superbasics, t) >= 0)
      continue;
    int dir = 0;
    double inf = 0, limit = 1e75;
    opt_dual_row_infeasibility(lp, t, &dir, &inf);
    const int sigma = opt_dual_leaving_status(lp, t, dir, &limit);
    lu_btran_leaving_row_of_variant(lp->factor, &ds->leaving_row, t, wc);
    util_clear_work_vector(&ds->pivot_row, wc);
    rs->harris_tolerance = ds->phase1_dual_tol;
    rs->pivot_tolerance = kPivotTol;
    const int rst = ds->phase == 1
                        ? spx_dual_ratio_test_phase1(env, rs, lp, dir, &ds->leaving_row, &ds->pivot_row, limit, inf, nullptr)
                        : spx_dual_ratio_test(env, rs, lp, dir, &ds->leaving_row, &ds->pivot_row, limit, inf, nullptr);
    // A refused test, a step the wrong way, or no entering column (the dual
    // step is not defined): the candidate is left to the iterations.
    if (rst != 0 || rs->result_step * rs->result_max_magnitude < kStepTol) continue;
    const int q = rs->result_index;
    if (q < 0) continue;
    const double aq = ds->pivot_row.values[q];
    // Entering column against the pass's factorization: its entry at t is the
    // pivot element, its positions are marked.
    PackedVector a;
    util_get_matrix_column(lp, q, &a);
    WorkVector *col = &bh->work;
    util_clear_work_vector(col, wc);
    lu_ftran_entering_of_variant(lp->factor, col, &a, wc);
    bh->pivot_row = t;
    bh->entering = q;
    int pst = 0;
    lu_check_pivot_stability_of_variant(lp, 1, &pst, wc, col->values[t]);
    lu_drop_update_vectors_of_variant(lp->factor);
    if (pst || !(std::fabs(col->values[t]) >= kPivotTol)) {
      util_clear_work_vector(col, wc);
      continue;
    }
    const int L = col->listed;
    if (L >= 0) {
      for (int i = 0; i < L; ++i) mark[col->positions[i]] = 1;
      work_units += 2 * static_cast<uint64_t>(L);
    } else {
      for (int i = 0; i < m; ++i)
        if (col->values[i] != 0) mark[i] = 1;
      work_units += 2 * static_cast<uint64_t>(m);
    }
    mark[t] = 1;
    util_clear_work_vector(col, wc);
    // The pivot in the reduced costs, statuses, head and row copy.
    const double delta = -si->dj[q] / aq;
    const WorkVector *alpha = &ds->pivot_row;
    if (alpha->listed >= 0) {
      for (int e = 0; e < alpha->listed; ++e) {
        const int j = alpha->positions[e];
        si->dj[j] += delta * alpha->values[j];
      }
    } else {
      for (int j = 0; j < N; ++j)
        if (alpha->values[j] != 0) si->dj[j] += delta * alpha->values[j];
    }
    const int v = head[t];
    si->dj[q] = 1e37;
    if (v < N) si->dj[v] = sigma == 2 ? delta : -delta;
    cstat[v] = sigma;
    cstat[q] = 1;
    head[t] = q;
    spx_row_copy_remove_column(lp, q, wc);
    spx_row_copy_add_column(lp, v, wc);
    if (ds->perturbation.perturbed && v < d->ncols_total) spx_perturb_dual_column(&ds->perturbation, env, lp, v);
    // Bound flips (phase 2) or the auxiliary values of phase 1, moved into
    // the basic values.
    flips->count = 0;
    if (ds->phase == 2) {
      flips->count = spx_ratio_copy_flip_list(rs, flips->indices, wc);
      for (int e = 0; e < flips->count; ++e) {
        const int J = flips->indices[e];
        cstat[J] = 2 - cstat[J];
        si->dj[J] = -si->dj[J];
        spx_refresh_column_keys(lp, J);
      }
      work_units += 3 * static_cast<uint64_t>(flips->count);
      if (flips->count > 0) {
        spx_fill_flip_deltas(flips, lp, wc);
        spx_row_copy_negate_columns(lp, flips->count, flips->indices, ds->int_work, wc);
        move_basic_values(lp, ds, flips, wc);
      }
    } else {
      spx_collect_phase1_changes(flips, lp, t, q, wc, rs->result_step, ds->phase1_dual_tol);
      move_basic_values(lp, ds, flips, wc);
    }
    si->objval += ds->phase == 2 ? sense * rs->result_objective_change : rs->result_objective_change;
    // One iteration per eight pivots (the first, the ninth, ...).
    if (pivots % 8 == 0) {
      si->itcnt += 1;
      if (ds->phase == 1) si->phase1_cnt += 1;
      bh->entering = q;
      bh->leaving = v;
      if (P->simdisplay >= 2)
        opt_log_dual_iteration_detail(env, lp);
      else if (P->simdisplay == 1 && si->itcnt == 1)
        opt_log_dual_iteration(env, lp);
    }
    ++pivots;
  }
  flips->count = 0;
  clk_charge(wc, work_units);
  mem_free(env->allocator, reinterpret_cast<void **>(&block));
  const int limit = env_check_work_limit(env);
  if (limit) return limit;
  if (pivots >= kRepeatPivots && exhausted) *repeat = 1;
  // Fresh factorization and data.
  spx_superbasic_drop_nonfree(&si->primal_superbasics, cstat, wc);
  spx_refresh_dual_keys(lp, wc);
  opt_load_basic_costs_bounds(lp, d->lb, d->ub, wc);
  int st = opt_refactor_and_recompute(env, lp);
  if (st && st != ISTAT_BASIS_REPAIRED) return st;
  if (ds->phase == 1) {
    if (si->objval >= m * ds->opt_tol) {
      opt_choose_dual_phase(lp, 1, wc, ds->opt_tol);
    } else {
      opt_reset_phase1_columns(lp, ds->phase1_dual_tol, 1, wc);
    }
  } else {
    spx_compute_basic_rhs(lp, bh->xb, wc);
  }
  spx_recompute_basic_values(lp, si->xbasic, wc);
  ds->recompute_pending = 0;
  spx_dual_pricing_reset(ds);
  st = spx_check_progress(&ds->progress, env, lp);
  if (st) return st;
  if (P->simdisplay == 1 && pivots > 0) opt_log_dual_iteration(env, lp);
  if (P->simdisplay != 0 && stopwatch && clk_ticks_interval_passed(env, stopwatch, -1))
    clk_print_elapsed(env, env->channel_ptr[2], "Elapsed time = ", stopwatch, si->itcnt, "iterations");
  return 0;
}

// ---------------------------------------------------------------------------
// Primal pass.  The candidates are the attractive nonbasic columns (d_j <
// -opt_tol, or |d_j| > opt_tol for a free or superbasic column), sorted by
// ascending d_j / ((e_j + 1e-4) w_j), w_j the pricing weight.  Each is solved
// against the pass's factorization, ratio-tested and pivoted into the head
// and the basic values.  A column with an entry in a row of the support of
// an earlier leaving row of B^-1 is skipped (row marks, at hidden parameter
// 1054 >= 2), and so is one whose column touches a position whose variable at
// the start of the pivots has left the basis since (head copy): the columns
// taken stay exact for the basis as the pass changed it.

namespace {

// The value of nonbasic column q on its working bound or in the superbasic list.
double nonbasic_primal_value(vrnlp *lp, int q) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const PrimalState *ps = lp->primal_state;
  const int s = si->cstat[q];
  if (q >= d->ncols_ext) return 0.0;
  if (s == 2) return ps->upper[q];
  if (s == 0) return ps->lower[q];
  const int at = spx_superbasic_find(&si->primal_superbasics, q);
  return at >= 0 ? si->primal_superbasics.values[at] : 0.0;
}

}  // namespace

int opt_primal_pivot_batch(Environment *env, vrnlp *lp, Stopwatch *stopwatch) {
  if (!opt_batch_size_gate(env, lp)) return 0;
  PrimalState *ps = lp->primal_state;
  if (!ps) return 0;
  const int rule = ps->pricing_rule;
  if (rule != -1 && rule != 0 && rule != 1 && rule != 3 && rule != 4) return 0;
  const bool had_copy = lp->row_copy != nullptr;
  if (had_copy) spx_invalidate_row_copy(lp);
  RatioTestState *rs = ps->ratio_state;
  rs->bound_flipping = 0;
  for (;;) {
    lp->basis_header->batch_phase = ps->phase;
    int repeat = 0;
    int st = opt_primal_pivot_batch_pass(env, lp, stopwatch, &repeat);
    if (st) {
      if (had_copy) spx_build_row_copy(env, lp);
      rs->bound_flipping = 1;
      return st;
    }
    if (!repeat) break;
  }
  if (had_copy) {
    int st = spx_build_row_copy(env, lp);
    if (st && spx_build_row_copy(env, lp)) {
      rs->bound_flipping = 1;
      return st;
    }
  }
  SolutionInfo *si = lp->solinfo;
  ps->dj_refresh = SPX_STALE;
  spx_recompute_reduced_costs(lp, si->dj, si->pi, env_counter(env));
  rs->bound_flipping = 1;
  return 0;
}

int opt_primal_pivot_batch_pass(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int *repeat) {
  *repeat = 0;
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  PrimalState *ps = lp->primal_state;
  const LpParams *P = env->lp_params;
  const int m = d->nrows, N = d->nlogical_end, total = d->ncols_total;
  // One block: candidate list over the columns, head copy and row marks.
  int *block = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(N) + 2 * static_cast<size_t>(m) + 1,
                                             sizeof(int)));
  if (!block) return 1001;
  int *cand = block, *head0 = block + N, *mark = block + N + m;
  auto release = [&]() { mem_free(env->allocator, reinterpret_cast<void **>(&block)); };
  // Duals from the basic costs.
  lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, wc);
  // Candidates and their merits.
  double *merit = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(N > 0 ? N : 1)));
  if (!merit) {
    release();
    return 1001;
  }
  const double *dev = ps->devex_pricing ? ps->devex_pricing->weights : nullptr;
  const SteepestEdgeData *se = ps->steepest_pricing;
  int nc = 0;
  for (int j = 0; j < N; ++j) {
    const int s = si->cstat[j];
    if (s == 1) continue;
    double dj = 0;
    spx_primal_reduced_cost(lp, j, &dj, si->pi, wc);
    si->dj[j] = dj;
    if (s == 3 ? !(std::fabs(dj) > ps->opt_tol) : !(dj < -ps->opt_tol)) continue;
    const double e = (j < d->ncols_ext ? d->matcnt[j] : 1) + 1e-4;
    double w = 1.0;
    if (dev) w = dev[j];
    else if (se && se->computed && se->computed[j]) w = se->norms[j];
    merit[j] = (s == 3 ? -std::fabs(dj) : dj) / (e * w);
    cand[nc++] = j;
  }
  // Ascending merit.
  util_sort_index_by_double(nc, merit, cand, wc);
  mem_free(env->allocator, reinterpret_cast<void **>(&merit));
  if (nc < kMinCandidates) {
    clk_charge(wc, 4 * static_cast<uint64_t>(N));
    release();
    return 0;
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(m) + 4 * static_cast<uint64_t>(N));
  // Head copy, row marks, row vector.
  for (int i = 0; i < m; ++i) head0[i] = si->head[i];
  PackedVector rowv{};
  if (util_alloc_packed_vector(env, &rowv, m > 0 ? m : 1)) {
    release();
    return 1001;
  }
  RatioTestState *rs = ps->ratio_state;
  const int sense = d->objsen;
  int64_t pivots = 0, last_count = si->itcnt;
  bool exhausted = true;
  uint64_t units = 0;
  for (int k = 0; k < nc; ++k) {
    const int q = cand[k];
    units += 2;
    // Stops.
    if (opt_batch_should_stop(env, lp, &last_count) || (ps->phase == 2 && bh->objlim > sense * si->objval)) {
      exhausted = false;
      break;
    }
    if (si->cstat[q] == 1) continue;
    // Row conflicts with the supports of earlier leaving rows.
    PackedVector a;
    util_get_matrix_column(lp, q, &a);
    if (P->pricing_bias_level >= 2) {
      bool hit = false;
      for (int t = 0; t < a.count && !hit; ++t) hit = mark[a.indices[t]] != 0;
      units += 2 * static_cast<uint64_t>(a.count);
      if (hit) continue;
    }
    // Direction, range and the column.
    int dir = 'I';
    double slope = 0, range = 0;
    spx_entering_direction(lp, q, &dir, &slope);
    spx_entering_range(lp, q, dir, &range);
    lu_ftran_entering_of_variant(lp->factor, &bh->work, &a, wc);
    // A position whose starting variable has left the basis.
    bool stale = false;
    const WorkVector &col = bh->work;
    if (col.listed >= 0) {
      for (int t = 0; t < col.listed && !stale; ++t) {
        const int i = col.positions[t];
        stale = col.values[i] != 0 && head0[i] < total && si->cstat[head0[i]] != 1;
      }
      units += 2 * static_cast<uint64_t>(col.listed);
    } else {
      for (int i = 0; i < m && !stale; ++i) stale = col.values[i] != 0 && head0[i] < total && si->cstat[head0[i]] != 1;
      units += 2 * static_cast<uint64_t>(m);
    }
    if (stale) {
      lu_drop_update_vectors_of_variant(lp->factor);
      util_clear_work_vector(&bh->work, wc);
      continue;
    }
    // Ratio test.
    rs->harris_tolerance = ps->ratio_feas_tol;
    rs->pivot_tolerance = kPivotTol;
    int st = ps->phase == 1 ? spx_primal_ratio_test_phase1(env, rs, lp, dir, &bh->work, slope, range)
                            : spx_primal_ratio_test(env, rs, lp, dir, &bh->work, q, slope, range);
    const int p = rs->result_index;
    bool take = st == 0;
    // The leaving row and the pivot test.
    if (take && p >= 0) {
      lu_btran_leaving_row_of_variant(lp->factor, &rowv, p, wc);
      bh->pivot_row = p;
      bh->entering = q;
      int chk = 0;
      const double ap = std::fabs(bh->work.values[p]);
      lu_check_pivot_stability_of_variant(lp, 0, &chk, wc, ap);
      if (chk || ap < kPivotTol) take = false;
    }
    // Step.
    const double theta = rs->result_step;
    const int s = rs->result_bound_status;
    if (take && P->pricing_bias_level == 3 && std::fabs(theta) < 1e-6) take = false;
    if (!take) {
      lu_drop_update_vectors_of_variant(lp->factor);
      util_clear_work_vector(&bh->work, wc);
      continue;
    }
    const double th = dir == 'D' ? -theta : theta;
    util_axpy_work_vector(si->xbasic, &bh->work, wc, -th);
    // Bound flip or pivot.
    int leaving = q;
    if (p < 0) {
      si->cstat[q] = s;
    } else {
      const double v = nonbasic_primal_value(lp, q);
      leaving = si->head[p];
      si->cstat[leaving] = s;
      si->cstat[q] = 1;
      si->head[p] = q;
      si->xbasic[p] = th + v;
      // 6.10 Rows of the support of the leaving row of B^-1.
      if (P->pricing_bias_level >= 2) {
        for (int t = 0; t < rowv.count; ++t) mark[rowv.indices[t]] = 1;
        units += 2 * static_cast<uint64_t>(rowv.count);
      }
    }
    lu_drop_update_vectors_of_variant(lp->factor);
    util_clear_work_vector(&bh->work, wc);
    // 6.11 Objective.
    si->objval += ps->phase == 1 ? rs->result_objective_change : sense * rs->result_objective_change;
    // 6.12 One iteration per eight pivots.
    if (pivots % 8 == 0) {
      si->itcnt += 1;
      if (ps->phase == 1) si->phase1_cnt += 1;
      bh->entering = q;
      bh->leaving = leaving;
      if (P->simdisplay >= 2)
        spx_log_primal_detail(env, lp);
      else if (P->simdisplay == 1 && si->itcnt == 1)
        spx_log_primal_line(env, lp);
    }
    ++pivots;
  }
  util_free_packed_vector(env, &rowv);
  clk_charge(wc, units);
  // Deterministic time.
  const int limit = env_check_work_limit(env);
  if (limit) {
    release();
    return limit;
  }
  // Another pass?
  if (pivots >= kRepeatPivots && exhausted) *repeat = 1;
  release();
  // Fresh factorization and basic values.
  spx_superbasic_drop_nonfree(&si->primal_superbasics, si->cstat, wc);
  int st = spx_refactor_primal(env, lp);
  if (st) return st;
  // Phase data.
  if (ps->phase == 1) {
    if (100 * ps->feas_tol > si->objval) {
      spx_set_primal_phase(lp, 1, wc, ps->feas_tol);
    } else {
      for (int i = 0; i < m; ++i) spx_set_phase1_row(lp, i);
      clk_charge(wc, static_cast<uint64_t>(m));
    }
  } else {
    spx_set_phase2_costs(lp, wc);
    ps->dj_refresh = SPX_STALE;
  }
  // Keys and log.
  spx_refresh_primal_keys(lp, wc);
  if (P->simdisplay == 1 && pivots > 0) spx_log_primal_line(env, lp);
  if (P->simdisplay != 0 && stopwatch && clk_ticks_interval_passed(env, stopwatch, -1))
    clk_print_elapsed(env, env->channel_ptr[2], "Elapsed time = ", stopwatch, si->itcnt, "iterations");
  return 0;
}
