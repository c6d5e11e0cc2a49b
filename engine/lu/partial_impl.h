// partial_impl: the analyse-only runs of the square kernel (template).
//
// Both entries run the kernel in its marks-only mode (no assembly of L and U,
// no pivot-ratio test), where what matters is which rows and columns could be
// pivoted:
//   - the dependent-row search factors the equality rows over all structural
//     columns on a temporary factor (rows outside the mask count as pivoted);
//     an equality row left without a pivot depends on the others.  Its
//     right-hand side pushed through the L columns of the pivots taken is its
//     residual against the rows it depends on;
//   - the partial factorization of a column list reports the pivoted columns
//     and rows on the problem's own factor (the independent subset).
// They share a reduced form of the driver's recovery: one compression retry
// after memory shortage, the dense kernel off after its memory shortage, and
// up to ten plain reruns of anything else; the threshold is never raised and
// nothing is repaired.  The fronts widen a 32-bit variant whose positions
// overflow and map the overflow of a 64-bit one to 1001.
#pragma once

#include "lu/driver_impl.h"
#include "lu/kernel_impl.h"
#include "lu/object_impl.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace luk {

// Kernel runs over columns[0..n-1] with the row mask until one succeeds or the
// recovery gives up.  A singular outcome (1256) counts as success with
// *singular set; *row_done / *col_done then point at the kernel's marks, and
// *block at the scratch block the caller frees.
template <class Tr>
int partial_retry_loop(Environment *env, vrnlp *lp, const int *columns, int n, double markowitz, double tolerance,
                       const int *row_mask, int **block, int **row_done, int **col_done, bool *singular) {
  ProblemData *d = lp->data;
  const double rmult0 = d->rfilemul, cmult0 = d->cfilemul;
  bool compressed_already = false;
  int64_t retries = 0;
  *singular = false;
  int st;
  for (;;) {
    st = factor_square<Tr>(env, lp, columns, n, block, row_done, markowitz, tolerance, 1e60, col_done, 1, row_mask,
                           nullptr, &d->cfilemul, &d->rfilemul);
    if (st == 0) break;
    if (st == kSingular) {
      *singular = true;
      st = 0;
      break;
    }
    if (st == 11 || st == 13 || st == 25 || st == ISTAT_THREAD_ABORT || st == ISTAT_CAPACITY_EXCEEDED)
      return st;
    if (st == kNoMemory) {
      if (compressed_already || d->rfilemul != rmult0 || d->cfilemul != cmult0 || !(d->rfilemul > 1.1)) return st;
      msg_printf(env, warning_channel(env), "Compressing row and column files.\n");
      compressed_already = true;
      d->rfilemul = 1.1;
      d->cfilemul = 1.1;
      body<Tr>(lp->factor)->compressed = 1;
      continue;
    }
    if (st == ISTAT_DENSE_NO_MEMORY) {
      msg_printf(env, warning_channel(env), "Not enough memory for dense factorization.\n");
      body<Tr>(lp->factor)->dense_threshold = 10.0;
      continue;
    }
    if (retries >= 10) break;
    ++retries;
  }
  if (retries > 0) clk_charge(counter_of(env), static_cast<uint64_t>(retries));
  return st;
}

// The dependent-row search of one variant (lu_find_dependent_rows_d_nnz and its
// twins); the arguments and results of lu_find_dependent_rows, with 9023
// passed through.
template <class Tr>
int find_dependent_rows(Environment *env, vrnlp *lp, int *count, int *row_flags, double *values, double tolerance) {
  using V = typename Tr::Value;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!count || !row_flags || !values) return VRNERR_NULL_POINTER;
  WorkCounter *wc = counter_of(env);
  ProblemData *d = lp->data;
  const int m = d->nrows;
  const int c = d->ncols;
  // The problem's own factor is set aside for the whole search.
  LuFactor *own = lp->factor;
  lp->factor = nullptr;
  Work w;
  // One block: the column list, the row mask (equality rows) and the outcome by row.
  int *cols = alloc_array<int>(env, static_cast<int64_t>(c) + 2 * static_cast<int64_t>(m));
  double *range = nullptr;
  int *block = nullptr, *row_done = nullptr, *col_done = nullptr;
  bool singular = false;
  int st = 0;
  int flagged = 0;
  int *mask = cols ? cols + c : nullptr;
  int *outcome = cols ? cols + c + m : nullptr;
  int equalities = 0;
  if (!cols) {
    st = kNoMemory;
    goto done;
  }
  for (int i = 0; i < m; ++i) {
    mask[i] = d->sense[i] == 'E' ? 1 : 0;
    equalities += mask[i];
  }
  if (equalities == 0) {
    for (int i = 0; i < m; ++i) row_flags[i] = 0;
    *count = 0;
    goto done;
  }
  st = alloc_factor<Tr>(env, lp);
  if (st) goto done;
  for (int j = 0; j < c; ++j) cols[j] = j;
  st = partial_retry_loop<Tr>(env, lp, cols, c, 0.01, tolerance, mask, &block, &row_done, &col_done, &singular);
  if (st) goto done;
  // Rows outside the mask are marked done by the kernel: only equality rows
  // without a pivot are flagged.
  for (int i = 0; i < m; ++i) {
    outcome[i] = row_done[i];
    flagged += outcome[i] == 0 ? 1 : 0;
  }
  w.add(4 * static_cast<int64_t>(m));
  if (flagged > 0) {
    const FactorOf<Tr> *f = body<Tr>(lp->factor);
    const int ncm = d->ncols_ext;  // structural and range columns
    range = alloc_array<double>(env, ncm);
    if (!range) {
      st = kNoMemory;
      goto done;
    }
    for (int j = 0; j < ncm; ++j) range[j] = d->ub[j] - d->lb[j];
    w.add(3 * static_cast<int64_t>(ncm));
    // The right-hand side through the L columns of the pivots taken, in pivot
    // order; each product is rounded to double before it is added.
    for (int i = 0; i < m; ++i) values[i] = d->rhs ? d->rhs[i] : 0.0;
    w.add(2 * static_cast<int64_t>(m));
    const int steps = equalities - flagged;
    for (int k = 0; k < steps; ++k) {
      const double x = values[f->l_step_row[k]];
      const auto b = f->l_start[k];
      const auto e = b + f->l_count[k];
      if (x != 0)
        for (auto q = b; q < e; ++q) values[f->l_index[q]] += static_cast<double>(f->l_value[q] * x);
    }
    w.add(6 * static_cast<int64_t>(steps) + share_f(3.0, static_cast<double>(f->l_nnz), steps, f->dim) + 1);
    // A residual that a column left in the row can absorb within its bound
    // range does not make the row dependent.
    const double t = 100.0 * env->lp_params->eprhs;
    for (int i = 0; i < m; ++i) {
      if (outcome[i] != 0 || !(std::fabs(values[i]) > t)) continue;
      const int k = f->u_row_count[i];
      const auto s0 = f->u_row_start[i];
      const V share = static_cast<V>(std::fabs(values[i]) / (k + 1));
      for (int q = 0; q < k; ++q) {
        const V a = vabs(f->row_value[s0 + q]);
        const int j = cols[f->row_index[s0 + q]];
        if (a > static_cast<V>(1e-10) && a * static_cast<V>(range[j]) > share) {
          outcome[i] = 1;
          break;
        }
      }
    }
    w.add(2 * static_cast<int64_t>(m) + share_d(2.0, unz_of<Tr>(f), m - flagged, f->dim) + 1);
  }
  for (int i = 0; i < m; ++i) row_flags[i] = outcome[i] == 0 ? 1 : 0;
  *count = flagged;
done:
  w.charge(wc);
  if (block) mem_free(env->allocator, static_cast<void *>(&block));
  free_array(env, &range);
  free_array(env, &cols);
  if (lp->factor) free_factor<Tr>(env, lp);
  lp->factor = own;
  return st;
}

// The partial factorization of one variant (lu_factor_columns_partial and its
// twins); the arguments and results of lu_factor_columns_partial_of_variant,
// with 9023 passed through.
template <class Tr>
int factor_columns_partial(Environment *env, vrnlp *lp, int n, const int *columns, int *col_marks, int *row_marks,
                           double markowitz, double tolerance, const int *row_mask) {
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp->factor || lp->factor->extended != Tr::extended || lp->factor->positions32 != Tr::positions32)
    return kNoFactor;
  if (n < 0) return VRNERR_BAD_ARGUMENT;
  if (n > 0 && !columns) return VRNERR_NULL_POINTER;
  ProblemData *d = lp->data;
  const int m = d->nrows;
  for (int q = 0; q < n; ++q)
    if (columns[q] < 0 || columns[q] >= d->ncols_total) return VRNERR_INDEX_RANGE;
  if (lp->factor->dim != m) {
    int st = alloc_factor<Tr>(env, lp);
    if (st) return st;
  }
  int *block = nullptr, *row_done = nullptr, *col_done = nullptr;
  bool singular = false;
  int st = partial_retry_loop<Tr>(env, lp, columns, n, markowitz, tolerance, row_mask, &block, &row_done, &col_done,
                                  &singular);
  if (st == 0) {
    int64_t copied = 0;
    if (col_marks) {
      for (int q = 0; q < n; ++q) col_marks[q] = col_done[q];
      copied += n;
    }
    if (row_marks) {
      for (int i = 0; i < m; ++i) row_marks[i] = row_done[i];
      copied += m;
    }
    if (copied > 0) clk_charge(counter_of(env), 2 * static_cast<uint64_t>(copied));
  }
  if (block) mem_free(env->allocator, static_cast<void *>(&block));
  // A masked singular run leaves the kernel's partial state marked as a
  // factorization; no solve may take it for one.
  if (lp->factor) reset_factor<Tr>(env, lp);
  if (st == 0 && singular) st = ISTAT_BASIS_REPAIRED;
  return st;
}

// The fronts over a narrow (32-bit) and a wide (64-bit) variant of one
// precision: the variant is the problem factor's own (for the search, without
// a factor the one the hidden parameters select); 9023 of the narrow one is
// answered by the wide one, 9023 of the wide one is 1001.
template <class Narrow, class Wide>
int dependent_rows_front(Environment *env, vrnlp *lp, int *count, int *row_flags, double *values, double tolerance) {
  int narrow = 1;
  if (lp && lp->factor)
    narrow = lp->factor->positions32;
  else
    narrow = env->lp_params->factor_wide_positions <= 0;
  int st = narrow ? find_dependent_rows<Narrow>(env, lp, count, row_flags, values, tolerance)
                  : find_dependent_rows<Wide>(env, lp, count, row_flags, values, tolerance);
  if (st == ISTAT_CAPACITY_EXCEEDED && narrow)
    st = find_dependent_rows<Wide>(env, lp, count, row_flags, values, tolerance);
  return st == ISTAT_CAPACITY_EXCEEDED ? kNoMemory : st;
}

template <class Narrow, class Wide>
int columns_partial_front(Environment *env, vrnlp *lp, int n, const int *columns, int *col_marks, int *row_marks,
                          double markowitz, double tolerance, const int *row_mask) {
  const bool narrow = lp->factor->positions32 != 0;
  int st = narrow ? factor_columns_partial<Narrow>(env, lp, n, columns, col_marks, row_marks, markowitz, tolerance,
                                                   row_mask)
                  : factor_columns_partial<Wide>(env, lp, n, columns, col_marks, row_marks, markowitz, tolerance,
                                                 row_mask);
  if (st == ISTAT_CAPACITY_EXCEEDED && narrow) {
    free_factor<Narrow>(env, lp);
    st = alloc_factor<Wide>(env, lp);
    if (st) return st;
    st = factor_columns_partial<Wide>(env, lp, n, columns, col_marks, row_marks, markowitz, tolerance, row_mask);
  }
  return st == ISTAT_CAPACITY_EXCEEDED ? kNoMemory : st;
}

}  // namespace luk
