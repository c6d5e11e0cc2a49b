// dopivot: pivot batches of the simplex on tall, very sparse LPs (see
// dopivot.h).
//
// Dual pass.  The candidates are the primal infeasible basis positions, sorted
// by ascending e * x_a (e the entry count of the basic column, x_a its value).
// For each candidate t in that order the row rho_t of B0^-1 (B0 the basis of
// the factorization the pass starts from) and the pivot row alpha_t = rho_t N
// are formed, the bound-flipping ratio test picks the entering column q, and
// the pivot is made in the head, the statuses and the reduced costs (d -= theta
// alpha).  The column B0^-1 a_q gives the pivot element at t and marks every
// position it touches; a marked position is never taken later in the pass, so
// that rho_t is still row t of the inverse of the basis as the pass changed
// it (a pivot at p with column q changes row i of the inverse only where
// (B^-1 a_q)_i is not 0).  A candidate whose ratio test finds no entering
// column has no defined dual step and is left to the iterations.
#include "lpopt/dopivot.h"

#include <cmath>

#include "lpopt/dualopt.h"
#include "lu/lu.h"
#include "problem/load.h"
#include "problem/query.h"
#include "runtime/callback.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/mem.h"
#include "runtime/param.h"
#include "runtime/sort.h"
#include "runtime/util.h"
#include "runtime/workvec.h"
#include "simplex/baseupd.h"
#include "simplex/poptutil.h"
#include "simplex/pprice.h"
#include "simplex/price.h"
#include "simplex/ratio.h"
#include "simplex/superbas.h"

namespace {

constexpr double kInfBound = 1e20;
constexpr int kMinCandidates = 200;     // fewer candidates and a pass makes no pivot
constexpr int64_t kRepeatPivots = 2000; // an exhausted list after this many pivots asks for another pass
constexpr double kPivotTol = 1e-8;      // smallest accepted pivot element
constexpr double kStepTol = -1e-10;     // a dual step times the row's largest entry below this is refused

// Infeasibility of basis position a under the working bounds (0 when feasible).
inline double position_infeasibility(const DualBatchWork *w, const int *head, int a) {
  const int j = head[a];
  const double x = w->xb[a];
  if (w->up[j] < kInfBound && x > w->up[j]) return x - w->up[j];
  if (w->lo[j] > -kInfBound && x < w->lo[j]) return w->lo[j] - x;
  return 0.0;
}

inline int column_count(vrnlp *lp, int j) {
  PackedVector a;
  util_get_matrix_column(lp, j, &a);
  return a.count;
}

bool call_lp_callback(Environment *env, vrnlp *lp) { return env_call_lp_callback(env, lp, VRN_CALLBACK_PRIMAL) != 0; }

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

int opt_dual_pivot_batch(Environment *env, vrnlp *lp, Stopwatch *stopwatch, DualBatchWork *work) {
  if (!opt_batch_size_gate(env, lp)) return 0;
  const int mode = lp->dual_state ? lp->dual_state->pricing_mode : 0;
  if (mode != 0 && mode != 1 && mode != 4 && mode != 5) return 0;
  for (;;) {
    lp->basis_header->batch_phase = work->phase;
    int repeat = 0;
    int st = opt_dual_pivot_batch_pass(env, lp, stopwatch, work, &repeat);
    if (st) return st;
    if (!repeat) return 0;
  }
}

int opt_dual_pivot_batch_pass(Environment *env, vrnlp *lp, Stopwatch *stopwatch, DualBatchWork *work, int *repeat) {
  *repeat = 0;
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const LpParams *P = env->lp_params;
  const int m = d->nrows;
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
  // Candidates: the positions above the feasibility tolerance, merit e * x_a.
  int nc = 0;
  for (int a = 0; a < m; ++a) {
    if (position_infeasibility(work, head, a) <= work->feas_tol) continue;
    merit[a] = column_count(lp, head[a]) * work->xb[a];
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
  for (int k = 0; k < nc; ++k) {
    const int t = cand[k];
    work_units += 2;
    if (opt_batch_should_stop(env, lp, &last_count)) {
      exhausted = false;
      break;
    }
    if (mark[t]) continue;
    const double delta = position_infeasibility(work, head, t);
    if (delta <= work->feas_tol) continue;
    const int v = head[t];
    const int s = work->up[v] < kInfBound && work->xb[t] > work->up[v] ? 1 : -1;
    lu_btran_leaving_row_of_variant(lp->factor, work->rho, t, wc);
    work->pivot_row(work->owner);
    const int q = work->ratio_test(work->owner, s, delta);
    if (q < 0) {
      // No entering column (the dual step is not defined: an unbounded ray
      // along this row, or only unusable pivots): the candidate is not taken,
      // its flips are not made; the iterations look at it again.
      work->clear_pivot_row(work->owner);
      continue;
    }
    const double aq = work->alpha[q];
    double theta = work->d[q] / aq;
    double amax = 0;
    for (int i = 0; i < *work->nalpha; ++i) amax = std::fmax(amax, std::fabs(work->alpha[work->alist[i]]));
    if (s * theta * amax < kStepTol) {
      work->clear_pivot_row(work->owner);
      continue;
    }
    // Entering column against the pass's factorization: its entry at t is the
    // pivot element, its positions are marked.
    PackedVector a;
    util_get_matrix_column(lp, q, &a);
    lu_ftran_of_variant(lp->factor, work->col, &a, wc);
    const double piv = work->col->values[t];
    if (!(std::fabs(piv) >= kPivotTol) || std::fabs(piv - aq) > 1e-7 * (1.0 + std::fabs(aq))) {
      util_clear_work_vector(work->col, wc);
      work->clear_pivot_row(work->owner);
      continue;
    }
    const int L = work->col->listed;
    if (L >= 0) {
      for (int i = 0; i < L; ++i) mark[work->col->positions[i]] = 1;
      work_units += 2 * static_cast<uint64_t>(L);
    } else {
      for (int i = 0; i < m; ++i)
        if (work->col->values[i] != 0) mark[i] = 1;
      work_units += 2 * static_cast<uint64_t>(m);
    }
    mark[t] = 1;
    util_clear_work_vector(work->col, wc);
    if (s * theta < 0) {
      // A reduced cost on the wrong side within the tolerance: shifted to 0.
      work->cost[q] -= work->d[q];
      work->d[q] = 0;
      theta = 0;
      *work->shifts += 1;
    }
    work->apply_flips(work->owner);
    for (int i = 0; i < *work->nalpha; ++i) {
      const int j = work->alist[i];
      work->d[j] -= theta * work->alpha[j];
    }
    work_units += 2 * static_cast<uint64_t>(*work->nalpha);
    work->clear_pivot_row(work->owner);
    work->d[q] = 0;
    work->d[v] = -theta;
    const bool fixed = work->up[v] - work->lo[v] <= 0;
    int sv = fixed ? 0 : (s > 0 ? 2 : 0);
    if (!fixed && work->lo[v] <= -kInfBound && work->up[v] >= kInfBound) sv = 3;
    cstat[v] = sv;
    cstat[q] = 1;
    head[t] = q;
    work->xb[t] = 0;  // recomputed after the pass
    // One iteration per eight pivots (the first, the ninth, ...).
    if (pivots % 8 == 0) {
      si->itcnt += 1;
      if (work->phase == 1) si->phase1_cnt += 1;
      bh->entering = q;
      bh->leaving = v;
      if (P->simdisplay >= 2 || (P->simdisplay == 1 && si->itcnt == 1)) work->log_line(work->owner);
    }
    ++pivots;
  }
  clk_charge(wc, work_units);
  const int limit = env_check_work_limit(env);
  if (limit) {
    mem_free(env->allocator, reinterpret_cast<void **>(&block));
    return limit;
  }
  if (pivots >= kRepeatPivots && exhausted) *repeat = 1;
  // Fresh factorization and data; the weights of the positions whose row of
  // the inverse changed are computed anew.
  int st = work->refresh(work->owner);
  if (st) {
    mem_free(env->allocator, reinterpret_cast<void **>(&block));
    return st;
  }
  bh->refactor_count += 1;
  if (!work->unit_weights && pivots > 0) {
    uint64_t units = 0;
    for (int i = 0; i < m; ++i) {
      if (!mark[i]) continue;
      lu_btran_unit_of_variant(lp->factor, work->rho, i, wc);
      double nrm = 0;
      for (int k = 0; k < work->rho->count; ++k) nrm += work->rho->values[k] * work->rho->values[k];
      work->w[i] = nrm > 1e-4 ? nrm : 1e-4;
      units += static_cast<uint64_t>(work->rho->count) + 2;
    }
    clk_charge(wc, units);
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&block));
  if (P->simdisplay == 1 && pivots > 0) work->log_line(work->owner);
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
  // 1. One block: candidate list over the columns, head copy and row marks.
  int *block = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(N) + 2 * static_cast<size_t>(m) + 1,
                                             sizeof(int)));
  if (!block) return 1001;
  int *cand = block, *head0 = block + N, *mark = block + N + m;
  auto release = [&]() { mem_free(env->allocator, reinterpret_cast<void **>(&block)); };
  // 2. Duals from the basic costs.
  lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, wc);
  // 3. Candidates and their merits.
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
  // 4. Ascending merit.
  util_sort_index_by_double(nc, merit, cand, wc);
  mem_free(env->allocator, reinterpret_cast<void **>(&merit));
  if (nc < kMinCandidates) {
    clk_charge(wc, 4 * static_cast<uint64_t>(N));
    release();
    return 0;
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(m) + 4 * static_cast<uint64_t>(N));
  // 5. Head copy, row marks, row vector.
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
    // 6.1, 6.2 Stops.
    if (opt_batch_should_stop(env, lp, &last_count) || (ps->phase == 2 && bh->objlim > sense * si->objval)) {
      exhausted = false;
      break;
    }
    if (si->cstat[q] == 1) continue;
    // 6.3 Row conflicts with the supports of earlier leaving rows.
    PackedVector a;
    util_get_matrix_column(lp, q, &a);
    if (P->hidden_1054 >= 2) {
      bool hit = false;
      for (int t = 0; t < a.count && !hit; ++t) hit = mark[a.indices[t]] != 0;
      units += 2 * static_cast<uint64_t>(a.count);
      if (hit) continue;
    }
    // 6.4 Direction, range and the column.
    int dir = 'I';
    double slope = 0, range = 0;
    spx_entering_direction(lp, q, &dir, &slope);
    spx_entering_range(lp, q, dir, &range);
    lu_ftran_entering_of_variant(lp->factor, &bh->work, &a, wc);
    // 6.5 A position whose starting variable has left the basis.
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
    // 6.6 Ratio test.
    rs->harris_tolerance = ps->ratio_feas_tol;
    rs->pivot_tolerance = kPivotTol;
    int st = ps->phase == 1 ? spx_primal_ratio_test_phase1(env, rs, lp, dir, &bh->work, slope, range)
                            : spx_primal_ratio_test(env, rs, lp, dir, &bh->work, q, slope, range);
    const int p = rs->result_index;
    bool take = st == 0;
    // 6.7 The leaving row and the pivot test.
    if (take && p >= 0) {
      lu_btran_leaving_row_of_variant(lp->factor, &rowv, p, wc);
      bh->pivot_row = p;
      bh->entering = q;
      int chk = 0;
      const double ap = std::fabs(bh->work.values[p]);
      lu_check_pivot_stability_of_variant(lp, 0, &chk, wc, ap);
      if (chk || ap < kPivotTol) take = false;
    }
    // 6.8 Step.
    const double theta = rs->result_step;
    const int s = rs->result_bound_status;
    if (take && P->hidden_1054 == 3 && std::fabs(theta) < 1e-6) take = false;
    if (!take) {
      lu_drop_update_vectors_of_variant(lp->factor);
      util_clear_work_vector(&bh->work, wc);
      continue;
    }
    const double th = dir == 'D' ? -theta : theta;
    util_axpy_work_vector(si->xbasic, &bh->work, wc, -th);
    // 6.9 Bound flip or pivot.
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
      if (P->hidden_1054 >= 2) {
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
  // 7. Deterministic time.
  const int limit = env_check_work_limit(env);
  if (limit) {
    release();
    return limit;
  }
  // 8. Another pass?
  if (pivots >= kRepeatPivots && exhausted) *repeat = 1;
  release();
  // 9. Fresh factorization and basic values.
  spx_superbasic_drop_nonfree(&si->primal_superbasics, si->cstat, wc);
  int st = spx_refactor_primal(env, lp);
  if (st) return st;
  // 10. Phase data.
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
  // 11. Keys and log.
  spx_refresh_primal_keys(lp, wc);
  if (P->simdisplay == 1 && pivots > 0) spx_log_primal_line(env, lp);
  if (P->simdisplay != 0 && stopwatch && clk_ticks_interval_passed(env, stopwatch, -1))
    clk_print_elapsed(env, env->channel_ptr[2], "Elapsed time = ", stopwatch, si->itcnt, "iterations");
  return 0;
}
