// fixed_columns: the fixed columns of a simplex run and the guard that puts back
// what a run changes outside its own records (see fixed_columns.h).
//
// The bound scan marks every structural or range column j with
// u_j - l_j < 1e-10 as fixed (mark 2) and counts the free columns, the fixed
// ones and the nonzeros of the others.  Setting the F fixed columns aside
// saves their bounds and the right-hand side, puts both bounds of each at 0
// and moves its value into the right-hand side and the objective offset:
//   b' = b - sum_j l_j a_j,   z0' = z0 + sum_j c_j l_j.
// Putting them back restores bounds and right-hand side and, when the basic
// solution is kept, adds l_j to the basic value of each basic fixed column.
#include "simplex/shared/fixed_columns.h"

#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/driver.h"

namespace {


template <class T> T *alloc_n(Environment *env, int64_t n) {
  return static_cast<T *>(mem_alloc(env->allocator, sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
}
template <class T> void free_p(Environment *env, T **p) { mem_free(env->allocator, reinterpret_cast<void **>(p)); }

// The row of a range column (its single entry).
inline int range_row(const ProblemData *d, int k) { return d->matind[d->matbeg[k]]; }

}  // namespace

int spx_check_bounds(Environment *env, vrnlp *lp, int32_t *marks) {
  BasisHeader *bh = lp->basis_header;
  if (bh->scan_valid) return 0;
  const ProblemData *d = lp->data;
  const int n = d->ncols_ext;
  WorkCounter *wc = env_counter(env);
  for (int j = 0; j < d->nlogical_end; ++j) marks[j] = 0;
  int64_t nz = d->nlogical_end - n;
  int freec = 0, fixedc = 0, bad = -1;
  for (int j = 0; j < n; ++j) {
    double l = d->lb[j], u = d->ub[j];
    nz += d->matcnt[j];
    if (l <= -kInf && u >= kInf) {
      ++freec;
    } else if (u < kInf && u - l < 1e-10) {
      if (u - l < -1e-10) {
        if (bad < 0) bad = j;
      } else {
        marks[j] = 2;
        ++fixedc;
        nz -= d->matcnt[j];
      }
    }
  }
  clk_charge(wc, 4 * static_cast<uint64_t>(n) + static_cast<uint64_t>(d->nlogical_end));
  if (bad >= 0 && lp->probtype != 4 && lp->probtype != 9 && lp->probtype != 12) {
    char buf[64];
    const char *name = bad < d->ncols ? util_col_name_or_default(d->colname, d->ncols, bad, buf)
                                      : util_row_name_or_default(d->rowname, d->nrows, range_row(d, bad), buf);
    msg_printf(env, env->channel_ptr[1], "Warning:  Bounds on '%s' contradictory.\n", name);
  }
  bh->scan_nzsum = nz;
  bh->scan_count_a = freec;
  bh->scan_count_b = fixedc;
  bh->scan_valid = 1;
  bh->mark = 0;
  return bad >= 0 ? ISTAT_BOUNDS_INFEASIBLE : 0;
}

int spx_shift_fixed_columns(Environment *env, vrnlp *lp, double *lower, double *upper, double *rhs, double offset) {
  BasisHeader *bh = lp->basis_header;
  const ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  bh->saved_objoffset = offset;
  const int F = bh->scan_count_b;
  int st = 0;
  if (F == 0) {
    bh->mark = 1;
  } else {
    if (!(bh->saved_capacity >= F && F >= bh->saved_capacity - 200 && bh->saved_cols && bh->saved_lb &&
          bh->saved_ub && bh->saved_rhs)) {
      free_p(env, &bh->saved_cols);
      free_p(env, &bh->saved_lb);
      free_p(env, &bh->saved_ub);
      free_p(env, &bh->saved_rhs);
      bh->mark = 0;
      int cap = F > 2147483547 ? F : F + 100;
      bh->saved_cols = alloc_n<int32_t>(env, cap);
      bh->saved_lb = alloc_n<double>(env, cap);
      bh->saved_ub = alloc_n<double>(env, cap);
      bh->saved_rhs = alloc_n<double>(env, d->nrows);
      if (!bh->saved_cols || !bh->saved_lb || !bh->saved_ub || !bh->saved_rhs) {
        free_p(env, &bh->saved_cols);
        free_p(env, &bh->saved_lb);
        free_p(env, &bh->saved_ub);
        free_p(env, &bh->saved_rhs);
        bh->saved_capacity = 0;
        bh->mark = 0;
        st = 1001;
      } else {
        bh->saved_capacity = cap;
      }
    }
    if (!st) {
      if (!bh->mark) {
        int k = 0;
        for (int j = 0; j < d->ncols_ext && k < F; ++j)
          if (bh->colmark[j] == 2) {
            bh->saved_cols[k] = j;
            bh->saved_lb[k] = lower[j];
            bh->saved_ub[k] = upper[j];
            ++k;
          }
        clk_charge(wc, 2 * static_cast<uint64_t>(d->ncols_ext));
      }
      std::memcpy(bh->saved_rhs, rhs, sizeof(double) * static_cast<size_t>(d->nrows));
      double cost = 0;
      int64_t work = 2 * static_cast<int64_t>(d->nrows);
      for (int k = 0; k < F; ++k) {
        int j = bh->saved_cols[k];
        lower[j] = upper[j] = 0;
        double v = bh->saved_lb[k];
        if (v != 0) {
          for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) rhs[d->matind[q]] -= v * d->matval[q];
          work += 3 * static_cast<int64_t>(d->matcnt[j]);
        }
        cost += d->obj[j] * v;
        work += 8;
      }
      bh->saved_objoffset += cost;
      bh->mark = 1;
      clk_charge(wc, static_cast<uint64_t>(work));
    }
  }
  if (lp->dual_state) lp->dual_state->cleared_b = 0;
  return st;
}

void spx_restore_saved_bounds(vrnlp *lp, int mode, WorkCounter *counter) {
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  if (!bh || !si || bh->scan_count_b == 0 || !bh->saved_cols || !bh->saved_lb || !bh->saved_ub || !bh->saved_rhs ||
      !bh->mark)
    return;
  ProblemData *d = lp->data;
  const int F = bh->scan_count_b;
  for (int k = 0; k < F; ++k) {
    int j = bh->saved_cols[k];
    d->lb[j] = bh->saved_lb[k];
    d->ub[j] = bh->saved_ub[k];
  }
  std::memcpy(d->rhs, bh->saved_rhs, sizeof(double) * static_cast<size_t>(d->nrows));
  int64_t work = 5 * static_cast<int64_t>(F) + 2 * static_cast<int64_t>(d->nrows);
  bool add_back = mode <= 0 || lp->solnstat == 1 || lp->solnstat == 5 || (lp->solnstat == 3 && si->method == 2 && mode < 3);
  if (add_back && (si->dfeas == 1 || si->method != 2) && si->head && si->xbasic) {
    bool any = true;
    if (2 * F < d->nrows) {
      any = false;
      for (int k = 0; k < F && !any; ++k) any = si->cstat[bh->saved_cols[k]] == 1;
      work += 2 * static_cast<int64_t>(F);
    }
    if (any)
      for (int i = 0; i < d->nrows; ++i) {
        int j = si->head[i];
        if (j < d->ncols_ext && bh->colmark[j] == 2) si->xbasic[i] += d->lb[j];
        work += 3;
      }
  }
  bh->saved_objoffset = d->objoffset;
  clk_charge(counter, static_cast<uint64_t>(work));
}

SimplexRunGuard::SimplexRunGuard(Environment *e, vrnlp *p) : env(e), lp(p) {
  LpParams *q = e->lp_params;
  advind = q->advind;
  h1017 = q->pi_dense_recompute;
  h1120 = q->basis_head_sort;
  h1137 = q->factor_stop_poll;
  random_state = util_get_random_state(e);
  util_reset_random(e);
}

void SimplexRunGuard::restore_bounds(int mode) {
  if (!bounds_shifted) return;
  spx_restore_saved_bounds(lp, mode, env_counter(env));
  bounds_shifted = false;
}

SimplexRunGuard::~SimplexRunGuard() {
  // No run may leave the model's bounds and right-hand sides changed.
  restore_bounds(env->lp_params->pi_dense_recompute);
  LpParams *q = env->lp_params;
  q->advind = advind;
  q->pi_dense_recompute = h1017;
  q->basis_head_sort = h1120;
  q->factor_stop_poll = h1137;
  util_set_random_state(env, random_state);
}
