// btran_impl: transpose solves B^T y = c (template).
//
// Three stages in this order: the U-transpose stage from c (by basis position)
// to z by L step, through the U row file (sparse or heap-driven); the transposed
// etas in reverse order; the L-transpose stage from z to y by row, either dense
// (dot products over the L columns, always when L is kept by columns only) or
// list-driven through the L row copy with a max-heap of pending steps.  Values of
// magnitude at most the drop tolerance are neither stored nor propagated where a
// stage keeps values; the eta stage skips exact zeros only.  Scratch: work_a
// (A by position, then Y by row), work_b (Z by L step), col_marks, the heap,
// work_step; all zero-between-calls scratch is left zero.
#pragma once

#include "lu/eta_impl.h"
#include "lu/urow_impl.h"

namespace luk {

// The result of a transpose solve: a packed vector by row.
struct BtranOut {
  PackedVector *y;
  void put(int row, double v) {
    y->indices[y->count] = row;
    y->values[y->count] = v;
    y->count += 1;
  }
};

// U-transpose stage of a packed right-hand side (positions, values) into Z with
// the nonzero steps listed in list; returns their number.
template <class Tr>
int btran_u_stage(FactorOf<Tr> *f, int n, const int32_t *pos, const double *val, int32_t *list, Work &w) {
  using V = typename Tr::Value;
  const int m = f->dim;
  const V drop = static_cast<V>(Tr::drop);
  V *A = f->work_a;
  V *Z = f->work_b;
  int32_t *cm = f->col_marks;
  IntHeap *h = &f->heap;
  double unz = unz_of<Tr>(f);
  int nl = 0;
  int start = m;
  bool sweep = true;
  if (static_cast<int64_t>(m) <= 30 * static_cast<int64_t>(n)) {
    for (int e = 0; e < n; ++e) {
      A[pos[e]] = static_cast<V>(val[e]);
      int s = f->col_u_step[pos[e]];
      if (s < start) start = s;
    }
    w.add(4 * static_cast<int64_t>(n));
  } else {
    h->count = 0;
    for (int e = 0; e < n; ++e) {
      A[pos[e]] = static_cast<V>(val[e]);
      cm[pos[e]] = 1;
      int s = f->col_u_step[pos[e]];
      if (s < start) start = s;
    }
    if (static_cast<int64_t>(m - start) > 20 * static_cast<int64_t>(n)) {
      // The pending U steps, smallest first, in the step set when the factor
      // has one, else in the min-heap.
      PendingSteps<false> pend(f, h->items);
      for (int e = 0; e < n; ++e) pend.push(f->col_u_step[pos[e]]);
      w.add(7 * static_cast<int64_t>(n));
      int64_t kept = 0;
      for (;;) {
        if (pend.n == 0) break;
        int s = pend.pop();
        int j = f->u_step_col[s];
        V v = A[j];
        A[j] = 0;
        cm[j] = 0;
        if (vabs(v) <= drop) continue;
        int r = f->u_step_row[s];
        Z[r] = v;
        list[nl++] = r;
        ++kept;
        for (auto q = f->u_row_start[r]; q < f->u_row_end[r]; ++q) {
          int i = f->row_index[q];
          A[i] -= f->row_value[q] * v;
          if (!cm[i]) {
            cm[i] = 1;
            pend.push(f->col_u_step[i]);
          }
        }
        if (pend.n == 0 || 10 * static_cast<int64_t>(pend.n) >= pend.top()) break;
      }
      if (pend.n > 0) {
        start = pend.top();
        const int left = pend.n;
        pend.drain([&](int q) { cm[f->u_step_col[q]] = 0; });
        w.add(3 * static_cast<int64_t>(left));
      } else {
        sweep = false;
      }
      w.add(10 * kept + share_d(4.0, unz, kept, m) + 1);
    } else {
      for (int e = 0; e < n; ++e) cm[pos[e]] = 0;
      w.add(6 * static_cast<int64_t>(n) + 3 * static_cast<int64_t>(n));
    }
  }
  if (sweep) {
    int64_t kept = 0;
    // The U row file in locals: the stores of the sweep go to A, Z and the list.
    const int32_t *step_col = f->u_step_col;
    const int32_t *step_row = f->u_step_row;
    const auto *row_start = f->u_row_start;
    const auto *row_end = f->u_row_end;
    const int32_t *row_index = f->row_index;
    const V *row_value = f->row_value;
    auto step = [&](int s) {
      int j = step_col[s];
      V v = A[j];
      if (v == 0) return;
      A[j] = 0;
      if (vabs(v) <= drop) return;
      int r = step_row[s];
      Z[r] = v;
      list[nl++] = r;
      ++kept;
      for (auto q = row_start[r], en = row_end[r]; q < en; ++q) A[row_index[q]] -= row_value[q] * v;
    };
    int s = start;
    if (m >= 32768) {
      // Past 32768 rows A lies scattered over more than the cache holds, and
      // most steps of a sweep find a zero: the value of the step 16 ahead is
      // loaded ahead so that the misses overlap.
      for (; s + 16 < m; ++s) {
        __builtin_prefetch(A + step_col[s + 16]);
        step(s);
      }
    }
    for (; s < m; ++s) step(s);
    w.add(3 * static_cast<int64_t>(m - start) + 5 * kept + share_d(3.0, unz, kept, m) + 1);
  }
  return nl;
}

// Eta and L-transpose stages from Z (with nl listed steps in list) into out.
template <class Tr, bool Counted>
void btran_l_stage(FactorOf<Tr> *f, int32_t *list, int nl, BtranOut out, int64_t *count, Work &w, WorkCounter *wc) {
  using V = typename Tr::Value;
  const int m = f->dim;
  const int nL = f->col_singletons;
  const V drop = static_cast<V>(Tr::drop);
  const double lnz = static_cast<double>(f->l_nnz);
  V *Z = f->work_b;
  V *Y = f->work_a;
  int32_t *cm = f->col_marks;
  IntHeap *h = &f->heap;
  int32_t *items = h->items;
  out.y->count = 0;
  if (f->l_columns_only || 10 * static_cast<int64_t>(nl) >= m) {
    if (Counted)
      *count += eta_btran_dense_impl<Tr, true>(&f->etas, Z, wc);
    else
      eta_btran_dense_impl<Tr, false>(&f->etas, Z, wc);
    int t = last_nonzero_down(Z, m - 1, 0);
    w.add(m - 1 - t);
    int first = out.y->count;
    int64_t loop = 0;
    for (int k = t; k >= nL; --k) {
      ++loop;
      V v = f->pivot_inverse[k] * Z[k];
      auto b = f->l_start[k], en = f->l_end[k];
      for (auto q = b; q < en; ++q) v += f->l_value[q] * Y[f->l_index[q]];
      if (Counted) *count += static_cast<int64_t>(en - b) + 1;
      Z[k] = 0;
      if (vabs(v) > drop) {
        int row = f->l_step_row[k];
        Y[row] = v;
        out.y->indices[out.y->count++] = row;
      }
    }
    if (Counted)
      w.add(7 * loop + share_f(3.0, lnz, loop, m) + 1);
    else
      w.add(5 * loop + share_f(3.0, lnz, loop, m) + 1);
    for (int q = first; q < out.y->count; ++q) {
      int row = out.y->indices[q];
      out.y->values[q] = static_cast<double>(Y[row]);
      Y[row] = 0;
    }
    w.add(4 * static_cast<int64_t>(out.y->count - first));
    for (int k = first_nonzero_up(Z, 0, nL); k < nL; k = first_nonzero_up(Z, k + 1, nL)) {
      V v = Z[k];
      Z[k] = 0;
      if (vabs(v) > drop) out.put(f->l_step_row[k], static_cast<double>(f->pivot_inverse[k] * v));
    }
    w.add((Counted ? 2 : 3) * static_cast<int64_t>(nL));
    return;
  }
  // List form: the steps into the heap's item array, marked.
  for (int q = 0; q < nl; ++q) {
    items[q] = list[q];
    cm[list[q]] = 1;
  }
  w.add(3 * static_cast<int64_t>(nl));
  if (Counted)
    *count += eta_btran_list_impl<Tr, true>(&f->etas, Z, cm, items, &nl, wc);
  else
    eta_btran_list_impl<Tr, false>(&f->etas, Z, cm, items, &nl, wc);
  int start = -1;
  int parked = 0;
  // The pending L steps, largest first, in the step set when the factor has
  // one, else in the heap (its count in a local while the heap is in use; the
  // IntHeap's own count is set to 0 when the heap is filled and stays there).
  PendingSteps<true> pend(f, items);
  int &hn = pend.n;
  // The L row copy in locals: the stores of the stage go to Z, the marks, the
  // heap and the result only.
  const auto *lrow_start = f->lrow_start;
  const auto *lrow_end = f->lrow_end;
  const int32_t *lrow_index = f->lrow_index;
  const V *lrow_value = f->lrow_value;
  const int32_t *step_row = f->l_step_row;
  auto propagate = [&](int k, V v, bool with_marks) {
    auto b = lrow_start[k], en = lrow_end[k];
    for (auto q = b; q < en; ++q) {
      int j = lrow_index[q];
      Z[j] += lrow_value[q] * v;
      if (with_marks && !cm[j]) {
        cm[j] = 1;
        if (j < nL)
          items[m - 1 - parked++] = j;
        else
          pend.push(j);
      }
    }
    return static_cast<int64_t>(en - b);
  };
  auto emit_parked = [&]() {
    for (int q = 0; q < parked; ++q) {
      int j = items[m - 1 - q];
      cm[j] = 0;
      if (vabs(Z[j]) > drop) out.put(f->l_step_row[j], static_cast<double>(Z[j]));
      Z[j] = 0;
    }
    w.add((Counted ? 5 : 7) * static_cast<int64_t>(parked));
  };
  if (static_cast<int64_t>(m) > 30 * static_cast<int64_t>(nl)) {
    h->count = 0;
    for (int q = 0; q < nl; ++q) {
      int k = items[q];
      Z[k] = f->pivot_inverse[k] * Z[k];
      if (k < nL)
        items[m - 1 - parked++] = k;
      else
        pend.push(k);
    }
    w.add((Counted ? 5 : 4) * static_cast<int64_t>(nl) + 2 * parked);
    if (hn == 0) {
      emit_parked();
      return;
    }
    if (static_cast<int64_t>(pend.top()) > 30 * static_cast<int64_t>(nl)) {
      int64_t kept = 0, used = 0;
      while (hn > 0) {
        int k = pend.pop();
        cm[k] = 0;
        V v = Z[k];
        Z[k] = 0;
        if (vabs(v) > drop) {
          out.put(f->l_step_row[k], static_cast<double>(v));
          int64_t e = propagate(k, v, true);
          used += e;
          if (Counted) *count += e + 1;
          ++kept;
        }
        if (!(hn > 0 && 20 * static_cast<int64_t>(hn) < pend.top())) break;
      }
      if (Counted)
        w.add(9 * kept + 4 * used);
      else
        w.add(9 * kept + share_f(6.0, lnz, kept, m) + 1);
      if (hn == 0) {
        emit_parked();
        return;
      }
      start = pend.top();
      const int left = hn;
      pend.drain([&](int k) { cm[k] = 0; });
      for (int q = 0; q < parked; ++q) cm[items[m - 1 - q]] = 0;
      w.add(2 * static_cast<int64_t>(left + parked));
    } else {
      start = pend.top();
      pend.drain([&](int k) { cm[k] = 0; });
      for (int q = 0; q < parked; ++q) cm[items[m - 1 - q]] = 0;
    }
  } else {
    for (int q = 0; q < nl; ++q) {
      int k = items[q];
      cm[k] = 0;
      Z[k] = f->pivot_inverse[k] * Z[k];
      if (k > start) start = k;
    }
    w.add((Counted ? 3 : 4) * static_cast<int64_t>(nl));
  }
  // Sweep from start down (a step's value is final once the sweep reaches it:
  // propagation only goes to lower steps).  The steps below nL propagate
  // nothing and are mostly zero, so their runs of zeros are passed at once.
  int64_t kept = 0, kept_below = 0;
  const int64_t swept = start >= nL ? static_cast<int64_t>(start - nL + 1) : 0;
  int32_t *out_index = out.y->indices;
  double *out_value = out.y->values;
  int out_count = out.y->count;
  for (int k = start; k >= nL; --k) {
    V v = Z[k];
    if (v == 0) continue;
    Z[k] = 0;
    if (vabs(v) > drop) {
      out_index[out_count] = step_row[k];
      out_value[out_count] = static_cast<double>(v);
      ++out_count;
      int64_t e = propagate(k, v, false);
      if (Counted) *count += e + 1;
      ++kept;
    }
  }
  int lim = start < nL - 1 ? start : nL - 1;
  const int64_t below = lim >= 0 ? static_cast<int64_t>(lim + 1) : 0;
  for (int k = last_nonzero_down(Z, lim, 0); k >= 0; k = last_nonzero_down(Z, k - 1, 0)) {
    V v = Z[k];
    Z[k] = 0;
    if (vabs(v) > drop) {
      out_index[out_count] = step_row[k];
      out_value[out_count] = static_cast<double>(v);
      ++out_count;
      ++kept_below;
    }
  }
  out.y->count = out_count;
  if (Counted)
    w.add(swept + 4 * kept + 4 * below);
  else
    w.add(2 * swept + 5 * kept + share_f(3.0, lnz, kept, m) + 1 + 2 * below + 3 * kept_below);
}

// lu_btran: c by position into y by row (y may be c).
template <class Tr> void btran(FactorOf<Tr> *f, PackedVector *y, const PackedVector *c, WorkCounter *wc) {
  Work w;
  int n = c->count;
  // The entries are read before the result's arrays are written.
  int nl = btran_u_stage<Tr>(f, n, c->indices, c->values, y->indices, w);
  int64_t dummy = 0;
  btran_l_stage<Tr, false>(f, y->indices, nl, BtranOut{y}, &dummy, w, wc);
  w.charge(wc);
}

template <class Tr> void btran_unit(FactorOf<Tr> *f, PackedVector *y, int p, WorkCounter *wc) {
  Work w;
  int32_t pos = p;
  double one = 1.0;
  int nl = btran_u_stage<Tr>(f, 1, &pos, &one, y->indices, w);
  int64_t dummy = 0;
  btran_l_stage<Tr, false>(f, y->indices, nl, BtranOut{y}, &dummy, w, wc);
  w.charge(wc);
}

// The U-row of p (kept for the update) scattered into Z, then the L stage.
template <class Tr, bool Counted>
void btran_leaving_row(FactorOf<Tr> *f, PackedVector *y, int p, int64_t *count, WorkCounter *wc) {
  using V = typename Tr::Value;
  Work w;
  auto &ur = f->u_row_vec;
  bool cached = ur.count > 0 && f->u_row_position == p;
  solve_u_row<Tr, Counted>(f, p, wc);
  V *Z = f->work_b;
  for (int e = 0; e < ur.count; ++e) Z[ur.indices[e]] = ur.values[e];
  w.add(3 * static_cast<int64_t>(ur.count));
  if (Counted && !cached) {
    // The U rows propagated along by the U-row solve.
    for (int e = 0; e < ur.count; ++e) {
      int r = ur.indices[e];
      *count += static_cast<int64_t>(f->u_row_end[r] - f->u_row_start[r]);
    }
  }
  // The list: the U-row's steps, copied so that the cached U-row stays intact.
  int32_t *list = y->indices;
  for (int e = 0; e < ur.count; ++e) list[e] = ur.indices[e];
  int64_t dummy = 0;
  btran_l_stage<Tr, Counted>(f, list, ur.count, BtranOut{y}, Counted ? count : &dummy, w, wc);
  w.charge(wc);
}

// Dense B^T y = c (y may be c): dot products over the U column file, the etas in
// reverse, the dense L-transpose.
template <class Tr> void btran_dense(FactorOf<Tr> *f, double *y, const double *c, WorkCounter *wc) {
  using V = typename Tr::Value;
  Work w;
  const int m = f->dim;
  const int nL = f->col_singletons;
  const int nU = f->u_empty_steps;
  V *ws = f->work_step;
  if (y != c) {
    std::memcpy(y, c, sizeof(double) * static_cast<size_t>(m));
    w.add(2 * static_cast<int64_t>(m));
  }
  int s = 0;
  while (s < m && y[f->u_step_col[s]] == 0) {
    ws[f->u_step_row[s]] = 0;
    ++s;
  }
  int64_t before = s;
  for (; s < nU; ++s) {
    ws[f->u_step_row[s]] = static_cast<V>(y[f->u_step_col[s]]);
    ++before;
  }
  int64_t dots = 0;
  {
    // The U column file in locals: the stores of the sweep go to ws only.
    const UColumnFile<Tr> u(f);
    for (; s < m; ++s) {
      int j = u.step_col[s];
      V v = static_cast<V>(y[j]);
      for (auto q = u.start[j], en = u.end[j]; q < en; ++q) v -= u.value[q] * ws[u.index[q]];
      ws[u.step_row[s]] = v;
      ++dots;
    }
  }
  w.add(5 * dots + 4 * before + share_d(3.0, unz_of<Tr>(f), dots, m) + 1);
  w.charge(wc);
  eta_btran_dense_impl<Tr, false>(&f->etas, ws, wc);
  int t = m - 1;
  while (t >= 0 && ws[t] == 0) {
    y[f->l_step_row[t]] = 0;
    --t;
  }
  w.add(3 * static_cast<int64_t>(m - 1 - t));
  int64_t loop = t >= nL ? t - nL + 1 : 0;
  if (f->l_columns_only) {
    for (int k = t; k >= nL; --k) {
      V v = f->pivot_inverse[k] * ws[k];
      for (auto q = f->l_start[k]; q < f->l_end[k]; ++q) v += f->l_value[q] * static_cast<V>(y[f->l_index[q]]);
      y[f->l_step_row[k]] = static_cast<double>(v);
    }
  } else {
    for (int k = t; k >= nL; --k) ws[k] = ws[k] * f->pivot_inverse[k];
    // The L row copy in locals: the stores of the sweep go to y and ws only.
    const auto *lrow_start = f->lrow_start;
    const auto *lrow_end = f->lrow_end;
    const int32_t *lrow_index = f->lrow_index;
    const V *lrow_value = f->lrow_value;
    const int32_t *step_row = f->l_step_row;
    for (int k = t; k >= nL; --k) {
      V v = ws[k];
      y[step_row[k]] = static_cast<double>(v);
      if (v != 0)
        for (auto q = lrow_start[k], en = lrow_end[k]; q < en; ++q) ws[lrow_index[q]] += lrow_value[q] * v;
    }
  }
  w.add(6 * loop + share_f(3.0, static_cast<double>(f->l_nnz), loop, m) + 1);
  int lim = t < nL - 1 ? t : nL - 1;
  for (int k = 0; k < nL; ++k) {
    if (k <= lim)
      y[f->l_step_row[k]] = static_cast<double>(f->pivot_inverse[k] * ws[k]);
    else
      y[f->l_step_row[k]] = 0;
  }
  w.add(4 * static_cast<int64_t>(nL));
  w.charge(wc);
}

// Adds a row of the basis inverse into y (by row).  After an update the row is
// that of the last update's position, built from its row eta times t; right
// after a factorization it is the plain row of position p (t is not used).
template <class Tr> void add_binv_row(FactorOf<Tr> *f, int p, double t, double *y, WorkCounter *wc) {
  using V = typename Tr::Value;
  Work w;
  const int m = f->dim;
  const int nL = f->col_singletons;
  const V drop = static_cast<V>(Tr::drop);
  const double lnz = static_cast<double>(f->l_nnz);
  V *Z = f->work_b;
  V *Y = f->work_a;
  int32_t *cm = f->col_marks;
  // The step list lives in row_marks (zero between calls) and is cleared after use.
  int32_t *list = f->row_marks;
  int nl = 0;
  if (f->updates > 0) {
    int cnt;
    const int32_t *idx;
    const V *val;
    eta_last_row<Tr>(&f->etas, &cnt, &idx, &val);
    for (int e = 0; e < cnt; ++e) {
      Z[idx[e]] = val[e] * static_cast<V>(t);
      list[nl++] = idx[e];
    }
    w.add(cnt);
    eta_hide_last<Tr>(&f->etas);
  } else {
    int32_t pos = p;
    double one = 1.0;
    nl = btran_u_stage<Tr>(f, 1, &pos, &one, list, w);
  }
  const int listed0 = nl;
  auto add = [&](int row, V v) { y[row] += static_cast<double>(v); };
  if (f->l_columns_only || 10 * static_cast<int64_t>(nl) >= m) {
    eta_btran_dense_impl<Tr, false>(&f->etas, Z, wc);
    int tt = last_nonzero_down(Z, m - 1, 0);
    w.add(m - 1 - tt);
    int64_t loop = 0;
    for (int k = tt; k >= nL; --k) {
      ++loop;
      V v = f->pivot_inverse[k] * Z[k];
      for (auto q = f->l_start[k]; q < f->l_end[k]; ++q) v += f->l_value[q] * Y[f->l_index[q]];
      Z[k] = 0;
      int row = f->l_step_row[k];
      Y[row] = v;
      add(row, v);
    }
    for (int k = tt; k >= nL; --k) Y[f->l_step_row[k]] = 0;
    for (int k = 0; k < nL; ++k) {
      V v = Z[k];
      Z[k] = 0;
      add(f->l_step_row[k], f->pivot_inverse[k] * v);
    }
    w.add(8 * loop + 5 * static_cast<int64_t>(nL) + share_f(3.0, lnz, loop, m) + 1);
  } else {
    IntHeap *h = &f->heap;
    int32_t *items = h->items;
    for (int q = 0; q < nl; ++q) {
      items[q] = list[q];
      cm[list[q]] = 1;
    }
    w.add(3 * static_cast<int64_t>(nl));
    eta_btran_list_impl<Tr, false>(&f->etas, Z, cm, items, &nl, wc);
    int parked = 0;
    h->count = 0;
    for (int q = 0; q < nl; ++q) {
      int k = items[q];
      Z[k] = f->pivot_inverse[k] * Z[k];
      if (k < nL)
        items[m - 1 - parked++] = k;
      else
        heap_push_max(h, k);
    }
    w.add(4 * static_cast<int64_t>(nl) + 2 * parked);
    int start = -1;
    int64_t taken = 0, kept = 0;
    while (h->count > 0) {
      int k = heap_pop_max(h);
      ++taken;
      cm[k] = 0;
      V v = Z[k];
      Z[k] = 0;
      if (vabs(v) > drop) {
        add(f->l_step_row[k], v);
        ++kept;
        for (auto q = f->lrow_start[k]; q < f->lrow_end[k]; ++q) {
          int j = f->lrow_index[q];
          Z[j] += f->lrow_value[q] * v;
          if (!cm[j]) {
            cm[j] = 1;
            if (j < nL)
              items[m - 1 - parked++] = j;
            else
              heap_push_max(h, j);
          }
        }
      }
      if (!(h->count > 0 && 20 * static_cast<int64_t>(h->count) < h->items[0])) break;
    }
    w.add(2 * taken + 4 * kept + share_f(4.0, lnz, kept, m) + 1);
    if (h->count == 0) {
      for (int q = 0; q < parked; ++q) {
        int j = items[m - 1 - q];
        cm[j] = 0;
        if (vabs(Z[j]) > drop) add(f->l_step_row[j], Z[j]);
        Z[j] = 0;
      }
      w.add(5 * static_cast<int64_t>(parked));
    } else {
      start = h->items[0];
      for (int q = 0; q < h->count; ++q) cm[items[q]] = 0;
      for (int q = 0; q < parked; ++q) cm[items[m - 1 - q]] = 0;
      w.add(2 * static_cast<int64_t>(h->count + parked));
      h->count = 0;
      int64_t swept = 0, kept2 = 0;
      for (int k = start; k >= nL; --k) {
        ++swept;
        V v = Z[k];
        if (v == 0) continue;
        Z[k] = 0;
        if (vabs(v) > drop) {
          add(f->l_step_row[k], v);
          ++kept2;
          for (auto q = f->lrow_start[k]; q < f->lrow_end[k]; ++q) Z[f->lrow_index[q]] += f->lrow_value[q] * v;
        }
      }
      const int lim = start < nL - 1 ? start : nL - 1;
      const int64_t below = lim >= 0 ? static_cast<int64_t>(lim + 1) : 0;
      for (int k = last_nonzero_down(Z, lim, 0); k >= 0; k = last_nonzero_down(Z, k - 1, 0)) {
        V v = Z[k];
        Z[k] = 0;
        if (vabs(v) > drop) add(f->l_step_row[k], v);
      }
      w.add(2 * swept + 4 * kept2 + share_f(3.0, lnz, kept2, m) + 1 + 2 * below);
    }
  }
  if (f->updates > 0) eta_restore_last<Tr>(&f->etas);
  for (int q = 0; q < listed0; ++q) list[q] = 0;
  w.charge(wc);
}

}  // namespace luk
