// urow_impl: the U row file and the U-row solve (template).
//
// The factorization leaves U by columns (the U column file: per basis position
// its entries (U row, value) above the unit diagonal).  The U row file is the
// row-wise copy in the slots 0 .. u_row_capacity of the row file arrays: U row i
// at u_row_start[i] .. u_row_end[i]-1, entries (basis position, value), -1 in a
// free slot.  Rows get room to grow (twice their count plus one) unless the file
// would not hold that.  The U-row of a basis position p is the row p of U's
// inverse, y with y^T U = e_p^T, indexed by U row; it is computed once per pivot
// and kept in u_row_vec for the stability test, the leaving-row solve and the
// update.
#pragma once

#include "lu/luint.h"

namespace luk {

// Builds the U row file from the U column file (with m positions).
template <class Tr> void build_row_file(FactorOf<Tr> *f, int m, WorkCounter *counter) {
  using P = typename Tr::Pos;
  if (m <= 0) {
    f->u_row_used = f->u_row_capacity;
    return;
  }
  int64_t total = 0;
  for (int i = 0; i < m; ++i) total += f->u_row_count[i];
  P cap = f->u_row_capacity;
  bool packed = total > (static_cast<int64_t>(cap) - m) / 2;
  P *start = f->u_row_end;
  start[0] = 0;
  for (int i = 1; i < m; ++i)
    start[i] = start[i - 1] + (packed ? f->u_row_count[i - 1] : 2 * f->u_row_count[i - 1] + 1);
  for (int i = 0; i < m; ++i) f->u_row_start[i] = start[i];
  P last = start[m - 1] + f->u_row_count[m - 1];
  f->u_row_used = last < cap ? last : cap;
  for (int64_t s = 0; s <= static_cast<int64_t>(cap); ++s) f->row_index[s] = -1;
  // The files in restricted locals: the row file and the row ends are written,
  // the column file only read, and no two of them share storage.
  const P *__restrict col_start = f->u_col_start;
  const P *__restrict col_end = f->u_col_end;
  const int32_t *__restrict col_index = f->u_col_index;
  const auto *__restrict col_value = f->u_col_value;
  P *__restrict row_end = f->u_row_end;
  int32_t *__restrict row_index = f->row_index;
  auto *__restrict row_value = f->row_value;
  for (int j = 0; j < m; ++j) {
    for (P s = col_start[j], en = col_end[j]; s < en; ++s) {
      P slot = row_end[col_index[s]]++;
      row_index[slot] = j;
      row_value[slot] = col_value[s];
    }
  }
  clk_charge(counter, static_cast<uint64_t>(7 * static_cast<int64_t>(m) + static_cast<int64_t>(cap) + 1 + 6 * total));
}

// Row p of U's inverse into u_row_vec (cached for p); returns its count.
template <class Tr, bool Counted = false> int solve_u_row(FactorOf<Tr> *f, int p, WorkCounter *counter) {
  using V = typename Tr::Value;
  if (f->u_row_vec.count > 0 && f->u_row_position == p) return f->u_row_vec.count;
  const int m = f->dim;
  int d = f->col_u_step[p];
  int r = f->u_step_row[d];
  auto &out = f->u_row_vec;
  if (f->u_row_end[r] == f->u_row_start[r]) {
    out.count = 1;
    out.indices[0] = r;
    out.values[0] = 1.0;
    f->u_row_position = p;
    return 1;
  }
  V *wa = f->work_a;
  int32_t *marks = f->col_marks;
  IntHeap *h = &f->heap;
  int cnt = 0;
  wa[p] = 1.0;
  double unz = unz_of<Tr>(f);
  int64_t work = 0;
  int start = d;
  bool sweep = true;
  if (static_cast<float>(m - d) > 50.0f) {
    h->count = 0;
    heap_push_min(h, d);
    marks[p] = 1;
    int64_t kept = 0, popped = 0;
    for (;;) {
      int s = heap_pop_min(h);
      ++popped;
      int j = f->u_step_col[s];
      marks[j] = 0;
      V v = wa[j];
      wa[j] = 0;
      if (vabs(v) <= static_cast<V>(Tr::drop)) {
        if (h->count == 0) break;
        continue;
      }
      int row = f->u_step_row[s];
      out.indices[cnt] = row;
      out.values[cnt] = v;
      ++cnt;
      ++kept;
      for (auto q = f->u_row_start[row]; q < f->u_row_end[row]; ++q) {
        int jj = f->row_index[q];
        wa[jj] -= f->row_value[q] * v;
        if (!marks[jj]) {
          marks[jj] = 1;
          heap_push_min(h, f->col_u_step[jj]);
        }
      }
      if (h->count == 0 || 50 * static_cast<int64_t>(h->count) >= h->items[0]) break;
    }
    int64_t cleared = 0;
    if (h->count > 0) {
      start = h->items[0];
      for (int q = 0; q < h->count; ++q) marks[f->u_step_col[h->items[q]]] = 0;
      cleared = h->count;
      h->count = 0;
    } else {
      sweep = false;
    }
    work += 5 * kept + 4 * (popped - 1) + 1 + 3 * cleared + share_d(Counted ? 5.0 : 4.0, unz, kept, m);
  }
  if (sweep) {
    int64_t kept = 0;
    for (int s = start; s < m; ++s) {
      int j = f->u_step_col[s];
      V v = wa[j];
      if (v == 0) continue;
      wa[j] = 0;
      if (vabs(v) <= static_cast<V>(Tr::drop)) continue;
      int row = f->u_step_row[s];
      out.indices[cnt] = row;
      out.values[cnt] = v;
      ++cnt;
      ++kept;
      for (auto q = f->u_row_start[row]; q < f->u_row_end[row]; ++q) wa[f->row_index[q]] -= f->row_value[q] * v;
    }
    work += 5 * kept + 2 * static_cast<int64_t>(m - start) + 1 + share_d(3.0, unz, kept, m);
  }
  out.count = cnt;
  f->u_row_position = p;
  if (work > 0) clk_charge(counter, static_cast<uint64_t>(work));
  return cnt;
}

}  // namespace luk
