// densefac_impl: the dense kernel of the square factorization (template).
//
// When the active submatrix left by the sparse phase has become dense, its
// n = m - s0 rows and columns (found through the count-bucket lists) are copied
// into an n x n row-major matrix and factored by Gaussian elimination with
// partial pivoting inside the current row: step j takes the element of largest
// magnitude of row j among the columns not yet pivoted (the diagonal first, a
// later one only when strictly larger).  The L columns go below the existing L
// area, the U rows to the front of the row file, and the step arrays of the
// factor are continued, so that the sparse kernel completes the factorization as
// if it had pivoted those steps itself.  A row whose best element does not reach
// the absolute tolerance gets no pivot (status 1256); a NaN is never a pivot.
#pragma once

#include "problem/problem.h"
#include "lu/luint.h"

namespace luk {

template <class Tr>
int dense_factor(Environment *env, vrnlp *lp, int s0, LuListNode **col_heads, LuListNode **row_heads,
                 typename Tr::Pos *row_capacity, double tau, typename Tr::Pos *used_end, typename Tr::Pos *l_top,
                 typename Tr::Pos *fill, double *pivotal, typename Tr::Pos *active, int32_t *col_done,
                 int32_t *row_done, int32_t *colmap, int32_t *perm, int marks_only) {
  using V = typename Tr::Value;
  using P = typename Tr::Pos;
  FactorOf<Tr> *f = body<Tr>(lp->factor);
  ProblemData *d = lp->data;
  WorkCounter *wc = counter_of(env);
  Work work;
  const int m = d->nrows;
  const int n = m - s0;
  int status = 0;
  // 1. Size checks and the estimate.
  if (static_cast<int64_t>(Tr::pos_max) / (n + 1) < n) return ISTAT_CAPACITY_EXCEEDED;
  *pivotal += (2.0 * n * n * static_cast<double>(n)) / 3.0;
  // 2. The dense matrix: the U column file's values when they suffice.
  int64_t nn = static_cast<int64_t>(n) * n;
  V *a = nullptr;
  bool own = false;
  if (f->u_col_value && static_cast<int64_t>(f->u_col_capacity) >= nn) {
    a = f->u_col_value;
    for (int64_t q = 0; q < nn; ++q) a[q] = 0;
  } else {
    a = calloc_array<V>(env, nn);
    if (!a) return ISTAT_DENSE_NO_MEMORY;
    own = true;
  }
  auto A = [a, n](int i, int k) -> V & { return a[static_cast<int64_t>(i) * n + k]; };
  // 3. Columns.
  int k = 0;
  for (int b = 0; b <= n; ++b)
    for (LuListNode *nd = col_heads[b]; nd; nd = nd->next) {
      int c = nd->index < 0 ? -1 - nd->index : nd->index;
      if (k < n) {
        f->u_step_col[s0 + k] = c;
        colmap[c] = k;
      }
      ++k;
    }
  work.add(n + 1 + 2 * static_cast<int64_t>(k));
  // 4. Rows.
  int i = 0;
  int64_t entries = 0;
  for (int b = 0; b <= n; ++b)
    for (LuListNode *nd = row_heads[b]; nd; nd = nd->next) {
      int r = nd->index < 0 ? -1 - nd->index : nd->index;
      if (i < n) {
        f->l_step_row[s0 + i] = r;
        P st = f->u_row_start[r];
        for (int t = 0; t < f->u_row_count[r]; ++t) {
          int c = f->row_index[st + t];
          A(i, colmap[c]) = f->row_value[st + t];
        }
        entries += f->u_row_count[r];
      }
      ++i;
    }
  work.add(4 * entries + n + 1 + 4 * static_cast<int64_t>(i));
  auto finish = [&](int st) {
    if (own) mem_free(env->allocator, static_cast<void *>(&a));
    work.charge(wc);
    return st;
  };
  if (k != n || i != n) return finish(kSingular);
  if (static_cast<double>(n) * static_cast<double>(n - 1) > Tr::size_bound) return finish(ISTAT_CAPACITY_EXCEEDED);
  // 5. Room for at most n(n-1) L and U entries between the used end and the L top.
  int64_t need = static_cast<int64_t>(n) * (n - 1);
  if (static_cast<int64_t>(*l_top) - static_cast<int64_t>(*used_end) < need) {
    int32_t *ri = f->row_index;
    V *rv = f->row_value;
    P to = 0;
    int64_t moved = 0;
    P s = 0;
    P ue = *used_end;
    while (s < ue) {
      int32_t h = ri[s];
      if (h < 0) {
        ++s;
        continue;
      }
      int c = f->u_row_count[h];
      f->u_row_start[h] = to;
      for (int t = 0; t < c; ++t) {
        ri[to + t] = ri[s + 1 + t];
        rv[to + t] = rv[s + 1 + t];
      }
      to += c;
      moved += c;
      s += c + 1;
    }
    for (P q = to; q < ue; ++q) ri[q] = -1;
    *used_end = to;
    work.add(2 * static_cast<int64_t>(ue) + 4 * moved);
    int64_t short_by = need - (static_cast<int64_t>(*l_top) - static_cast<int64_t>(*used_end));
    if (short_by > 0) {
      P old = *row_capacity;
      if (static_cast<int64_t>(old) > static_cast<int64_t>(Tr::pos_max) - short_by)
        return finish(ISTAT_CAPACITY_EXCEEDED);
      P ncap = static_cast<P>(old + short_by);
      bool ok1 = realloc_array(env, &f->row_value, static_cast<int64_t>(ncap));
      bool ok2 = realloc_array(env, &f->row_index, static_cast<int64_t>(ncap) + 1);
      f->l_index = f->row_index;
      f->l_value = f->row_value;
      if (!ok1 || !ok2) return finish(ISTAT_DENSE_NO_MEMORY);
      ri = f->row_index;
      rv = f->row_value;
      P g = static_cast<P>(short_by);
      for (P q = old - 1; q > *l_top; --q) {
        ri[q + g] = ri[q];
        rv[q + g] = rv[q];
      }
      int64_t lmoved = static_cast<int64_t>(old - 1 - *l_top);
      for (int t = 0; t < s0; ++t) f->l_start[t] += g;
      *l_top += g;
      *row_capacity = ncap;
      if (old != 0 && !f->compressed)
        d->rfilemul = d->rfilemul * (static_cast<double>(ncap) / static_cast<double>(old));
      work.add(4 * lmoved + s0);
    }
  }
  // 6. Elimination.
  *fill += *l_top;
  for (int t = 0; t < n; ++t) perm[t] = t;
  int32_t *ri = f->row_index;
  V *rv = f->row_value;
  P cursor = *l_top;
  int64_t lentries_total = 0;
  for (int j = 0; j < n; ++j) {
    V mu = -1;
    int vcol = j;
    for (int c = j; c < n; ++c) {
      V av = vabs(A(j, c));
      if (av > mu) {
        mu = av;
        vcol = c;
      }
    }
    if (!(mu >= static_cast<V>(tau))) {
      status = kSingular;
      continue;
    }
    P lo = cursor + 1;
    int cnt = 0;
    for (int r = j + 1; r < n; ++r) {
      V x = A(r, vcol);
      if (x != 0) {
        ri[cursor] = r;
        rv[cursor] = -x;
        --cursor;
        ++cnt;
      }
    }
    f->l_count[s0 + j] = cnt;
    f->l_start[s0 + j] = cnt ? cursor + 1 : lo;
    row_done[f->l_step_row[s0 + j]] = 1;
    std::swap(perm[j], perm[vcol]);
    if (vcol != j)
      for (int r = 0; r < j; ++r) std::swap(A(r, j), A(r, vcol));
    V rho = static_cast<V>(1) / A(j, vcol);
    if (vcol != j)
      for (int r = j; r < n; ++r) A(r, vcol) = A(r, j);
    A(j, j) = rho;
    for (int c = j + 1; c < n; ++c) A(j, c) = A(j, c) * rho;
    for (P q = cursor + 1; q < cursor + 1 + cnt; ++q) {
      int r = ri[q];
      V w = rv[q];
      for (int c = j + 1; c < n; ++c) A(r, c) = A(j, c) * w + A(r, c);
    }
    work.add(static_cast<int64_t>(cnt) * (2 * (n - j) + 1));
    lentries_total += cnt;
  }
  for (int t = 0; t < n; ++t) colmap[t] = f->u_step_col[s0 + t];
  for (int t = 0; t < n; ++t) f->u_step_col[s0 + t] = colmap[perm[t]];
  work.add(4 * static_cast<int64_t>(n) * (n + 1) + 13 * static_cast<int64_t>(n));
  // 7. Store L.
  if (status == 0) {
    for (int t = 0; t < n; ++t) f->pivot_inverse[s0 + t] = A(t, t);
    for (int t = 0; t < n; ++t) {
      V piv = f->pivot_inverse[s0 + t];
      for (P q = f->l_start[s0 + t]; q < f->l_start[s0 + t] + f->l_count[s0 + t]; ++q) {
        rv[q] = rv[q] * piv;
        ri[q] = f->l_step_row[s0 + ri[q]];
      }
    }
    work.add(lentries_total + 3 * static_cast<int64_t>(n - 1) + 2 * lentries_total + 2 * static_cast<int64_t>(n));
    *l_top = cursor;
  }
  *fill -= *l_top;
  // 8. Done flags.
  if (status == kSingular || marks_only) {
    for (int t = 0; t < n; ++t)
      if (row_done[f->l_step_row[s0 + t]]) col_done[f->u_step_col[s0 + t]] = 1;
    work.add(3 * static_cast<int64_t>(n));
    if (marks_only || status) return finish(status);
  }
  // 9. Store U.
  *fill -= *used_end;
  P ue = *used_end;
  int64_t uentries = 0;
  for (int t = 0; t < n; ++t) {
    int row = f->l_step_row[s0 + t];
    f->u_row_start[row] = ue;
    int c = 0;
    for (int kk = t + 1; kk < n; ++kk) {
      V x = A(t, kk);
      if (x != 0) {
        ri[ue] = f->u_step_col[s0 + kk];
        rv[ue] = x;
        ++ue;
        ++c;
      }
    }
    f->u_row_count[row] = c;
    uentries += c;
  }
  *used_end = ue;
  work.add(5 * static_cast<int64_t>(n) + 2 * uentries);
  *fill += *used_end + n - *active;
  *active = 0;
  return finish(0);
}

}  // namespace luk
