// ftran_impl: forward solves B x = a (template).
//
// Three stages in this order: the L stage from a (by row) to a vector by L step,
// the eta stage (the row etas of the updates in append order), the U stage from
// that vector to x (by basis position).  The vector after the first two stages
// is the spike that the update consumes.  Each stage is dense, list-driven or
// heap-driven (hypersparse) depending on the count of nonzeros against m: a
// short right-hand side is carried through L by a min-heap of pending steps and
// through U by a max-heap, each giving way to a plain sweep once the pending
// steps are dense enough.  Values of magnitude at most the drop tolerance are
// dropped where a stage tests them; the eta stage skips exact zeros only.
// Scratch: work_a (by U row / L step), work_b (by row), col_marks, row_marks,
// the heap and the spike's index array, all left as found.
#pragma once

#include "lu/eta_impl.h"

namespace luk {

// The L and eta stage of a packed right-hand side into work_a (by L step);
// the nonzero steps are listed in list (marked in col_marks).  Counted adds
// (entries + 1) of every L column and eta applied to *count.
template <class Tr, bool Counted>
void ftran_l_eta(FactorOf<Tr> *f, const PackedVector *a, int32_t *list, int *nlist, int64_t *count, Work &w,
                 WorkCounter *wc) {
  using V = typename Tr::Value;
  const int m = f->dim;
  const int nL = f->col_singletons;
  const double lnz = static_cast<double>(f->l_nnz);
  V *wa = f->work_a;
  V *wb = f->work_b;
  int32_t *cm = f->col_marks;
  int32_t *rm = f->row_marks;
  const int32_t *step_of_row = f->l_count;
  IntHeap *h = &f->heap;
  int nl = 0;
  h->count = 0;
  const int n = a->count;
  bool hyper = !f->l_columns_only && static_cast<double>(m) > 50.0 * n;
  int start = m;
  bool sweep = true;
  // Scatters the right-hand side: column-singleton steps are solved at once and
  // listed; every other entry goes to wb by row and is handed to `later` with
  // its row and step.
  auto scatter = [&](auto &&later) {
    for (int e = 0; e < n; ++e) {
      int i = a->indices[e];
      V v = static_cast<V>(a->values[e]);
      int k = step_of_row[i];
      if (k < nL) {
        wa[k] = v * f->pivot_inverse[k];
        cm[k] = 1;
        list[nl++] = k;
      } else {
        wb[i] = v;
        later(i, k);
      }
    }
  };
  if (hyper) {
    // The pending L steps, smallest first, in the step set when the factor
    // has one, else in the min-heap.
    PendingSteps<false> pend(f, h->items);
    scatter([&](int i, int k) {
      if (!rm[i]) {
        rm[i] = 1;
        pend.push(k);
      }
    });
    w.add(6 * static_cast<int64_t>(n));
    int64_t listed = 0, lcol_entries = 0;
    while (pend.n > 0) {
      int k = pend.pop();
      int i = f->l_step_row[k];
      rm[i] = 0;
      V v = wb[i];
      if (v != 0) {
        wb[i] = 0;
        auto b = f->l_start[k], en = f->l_end[k];
        for (auto q = b; q < en; ++q) {
          int r = f->l_index[q];
          wb[r] += f->l_value[q] * v;
          if (!rm[r]) {
            rm[r] = 1;
            pend.push(step_of_row[r]);
          }
        }
        if (Counted) {
          *count += static_cast<int64_t>(en - b) + 1;
          lcol_entries += static_cast<int64_t>(en - b) + 1;
        }
        wa[k] = f->pivot_inverse[k] * v;
        cm[k] = 1;
        list[nl++] = k;
        ++listed;
      }
      if (pend.n == 0 || !(50 * static_cast<int64_t>(pend.n) < m - pend.top())) break;
    }
    if (Counted)
      w.add(10 * listed + 4 * lcol_entries);
    else
      w.add(9 * listed + share_d(4.0, lnz, listed, m) + 1);
    if (pend.n > 0) {
      start = pend.top();
      const int left = pend.n;
      pend.drain([&](int k) { rm[f->l_step_row[k]] = 0; });
      w.add(3 * static_cast<int64_t>(left));
    } else {
      sweep = false;
    }
  } else {
    scatter([&](int, int k) {
      if (k < start) start = k;
    });
    w.add(6 * static_cast<int64_t>(n));
  }
  if (sweep && start < m) {
    int first_listed = nl;
    int64_t listed = 0;
    for (int k = start; k < m; ++k) {
      int i = f->l_step_row[k];
      V v = wb[i];
      if (v == 0) continue;
      auto b = f->l_start[k], en = f->l_end[k];
      for (auto q = b; q < en; ++q) wb[f->l_index[q]] += f->l_value[q] * v;
      if (Counted) *count += static_cast<int64_t>(en - b) + 1;
      wa[k] = v * f->pivot_inverse[k];
      list[nl++] = k;
      ++listed;
    }
    for (int q = first_listed; q < nl; ++q) {
      int k = list[q];
      cm[k] = 1;
      wb[f->l_step_row[k]] = 0;
    }
    w.add(5 * listed + 2 * static_cast<int64_t>(m - start) + share_d(3.0, lnz, listed, m) + 1 + 3 * listed);
  } else if (sweep) {
    w.add(1);
  }
  w.charge(wc);
  if (Counted)
    *count += eta_ftran_list_impl<Tr, true>(&f->etas, wa, cm, list, &nl, wc);
  else
    eta_ftran_list_impl<Tr, false>(&f->etas, wa, cm, list, &nl, wc);
  *nlist = nl;
}

// Appends basis position j with value v to x.
template <class V> inline void push_x(WorkVector *x, int j, V v) {
  x->values[j] = static_cast<double>(v);
  x->positions[x->listed++] = j;
}

// The dense U stage from step a down (values in work_a by U row).
template <class Tr, bool Counted>
void ftran_u_dense(FactorOf<Tr> *f, WorkVector *x, int a, int64_t *count, Work &w) {
  using V = typename Tr::Value;
  const int m = f->dim;
  const int nU = f->u_empty_steps;
  const V drop = static_cast<V>(Tr::drop);
  V *wa = f->work_a;
  // The factor's arrays in locals: the stores below go to work_a and x only.
  const UColumnFile<Tr> u(f);
  double *xv = x->values;
  int32_t *xp = x->positions;
  int listed = x->listed;
  int64_t swept = 0, appended = 0;
  for (int s = a; s >= nU; --s) {
    ++swept;
    int row = u.step_row[s];
    V v = wa[row];
    wa[row] = 0;
    if (vabs(v) > drop) {
      int j = u.step_col[s];
      auto b = u.start[j], en = u.end[j];
      for (auto q = b; q < en; ++q) wa[u.index[q]] -= u.value[q] * v;
      if (Counted) *count += static_cast<int64_t>(en - b) + 1;
      xv[j] = static_cast<double>(v);
      xp[listed++] = j;
      ++appended;
    }
  }
  int tail_end = a < nU - 1 ? a : nU - 1;
  int64_t tail = 0, tail_app = 0;
  for (int s = 0; s <= tail_end; ++s) {
    ++tail;
    int row = u.step_row[s];
    V v = wa[row];
    wa[row] = 0;
    if (vabs(v) > drop) {
      int j = u.step_col[s];
      xv[j] = static_cast<double>(v);
      xp[listed++] = j;
      ++tail_app;
    }
  }
  x->listed = listed;
  double unz = unz_of<Tr>(f);
  if (Counted)
    w.add(2 * swept + 5 * appended + share_d(3.0, unz, appended, m) + 1 + 6 * tail);
  else
    w.add(3 * swept + 5 * appended + share_d(3.0, unz, appended, m) + 1 + 3 * tail + 3 * tail_app);
  (void)m;
}

// The hypersparse U stage; the passing values are in work_a by U row, marked in
// col_marks, their U steps listed in the heap's item array (np of them, top the
// largest).  Returns the step where the dense stage continues, or -1.
template <class Tr, bool Counted>
int ftran_u_sparse(FactorOf<Tr> *f, WorkVector *x, int np, int top, int64_t *count, Work &w) {
  using V = typename Tr::Value;
  const int m = f->dim;
  const int nU = f->u_empty_steps;
  const V drop = static_cast<V>(Tr::drop);
  V *wa = f->work_a;
  int32_t *cm = f->col_marks;
  IntHeap *h = &f->heap;
  int32_t *items = h->items;
  if (top < nU) {
    for (int q = 0; q < np; ++q) {
      int s = items[q];
      int row = f->u_step_row[s];
      cm[row] = 0;
      V v = wa[row];
      if (vabs(v) > drop) push_x(x, f->u_step_col[s], v);
      wa[row] = 0;
    }
    w.add(8 * static_cast<int64_t>(np));
    return -1;
  }
  if (static_cast<int64_t>(top) > 30 * static_cast<int64_t>(np)) {
    // The pending U steps, largest first, in the step set when the factor
    // has one, else in the heap (its count in a local until the heap is left).
    PendingSteps<true> pend(f, items);
    int &hn = pend.n;
    int parked = 0;
    for (int q = 0; q < np; ++q) {
      int s = items[q];
      if (s < nU)
        items[m - 1 - parked++] = s;
      else
        pend.push(s);
    }
    w.add(3 * static_cast<int64_t>(np) + 2 * parked);
    int64_t appended = 0;
    double unz = unz_of<Tr>(f);
    const UColumnFile<Tr> u(f);
    const int32_t *row_step = f->row_u_step;
    while (hn > 0) {
      int s = pend.pop();
      int row = u.step_row[s];
      cm[row] = 0;
      V v = wa[row];
      wa[row] = 0;
      if (vabs(v) > drop) {
        int j = u.step_col[s];
        auto b = f->u_col_start[j], en = f->u_col_end[j];
        // en - b >= s / 20 in exact arithmetic (no division on the way).
        if (20 * static_cast<int64_t>(en - b) >= static_cast<int64_t>(s)) {
          wa[row] = v;
          cm[row] = 1;
          pend.push(s);
          break;
        }
        push_x(x, j, v);
        ++appended;
        for (auto q = b; q < en; ++q) {
          int i = u.index[q];
          wa[i] -= u.value[q] * v;
          if (!cm[i]) {
            cm[i] = 1;
            int ss = row_step[i];
            if (ss < nU)
              items[m - 1 - parked++] = ss;
            else
              pend.push(ss);
          }
        }
        if (Counted) *count += static_cast<int64_t>(en - b) + 1;
      }
      if (!(hn > 0 && 20 * static_cast<int64_t>(hn) < pend.top())) break;
    }
    w.add(11 * appended + share_d(5.0, unz, appended, m) + 1);
    h->count = 0;
    if (hn > 0) {
      int cont = pend.top();
      const int left = hn;
      pend.drain([&](int q) { cm[f->u_step_row[q]] = 0; });
      for (int q = 0; q < parked; ++q) cm[f->u_step_row[items[m - 1 - q]]] = 0;
      w.add(3 * static_cast<int64_t>(left + parked));
      return cont;
    }
    for (int q = 0; q < parked; ++q) {
      int s = items[m - 1 - q];
      int row = f->u_step_row[s];
      cm[row] = 0;
      V v = wa[row];
      if (vabs(v) > drop) push_x(x, f->u_step_col[s], v);
      wa[row] = 0;
    }
    w.add(8 * static_cast<int64_t>(parked));
    return -1;
  }
  for (int q = 0; q < np; ++q) cm[f->u_step_row[items[q]]] = 0;
  w.add(3 * static_cast<int64_t>(np));
  return top;
}

// Mode of the packed FTRAN members.
enum FtranMode { kFtranPlain = 0, kFtranEntering = 1 };

// lu_ftran, lu_ftran_entering and the counted member.
template <class Tr, int Mode, bool Counted>
int ftran_packed(FactorOf<Tr> *f, WorkVector *x, const PackedVector *a, int64_t *count, WorkCounter *wc) {
  using V = typename Tr::Value;
  Work w;
  const V drop = static_cast<V>(Tr::drop);
  util_clear_work_vector(x, wc);
  x->listed = 0;
  int32_t *list = f->spike_vec.indices;
  int nl = 0;
  int64_t dummy = 0;
  ftran_l_eta<Tr, Counted>(f, a, list, &nl, Counted ? count : &dummy, w, wc);
  V *wa = f->work_a;
  int32_t *cm = f->col_marks;
  int32_t *items = f->heap.items;
  int top = -1;
  auto &spike = f->spike_vec;
  int kept = 0;
  if (f->l_columns_only) {
    for (int q = 0; q < nl; ++q) {
      int k = list[q];
      cm[k] = 0;
      V v = wa[k];
      if (vabs(v) > drop) {
        int s = f->row_u_step[k];
        if (s > top) top = s;
        if (Mode == kFtranEntering) {
          spike.indices[kept] = k;
          spike.values[kept] = v;
          ++kept;
        }
      } else {
        wa[k] = 0;
      }
    }
    w.add((Mode == kFtranEntering ? 5 : 4) * static_cast<int64_t>(nl));
  } else {
    int np = 0;
    for (int q = 0; q < nl; ++q) {
      int k = list[q];
      V v = wa[k];
      if (vabs(v) > drop) {
        int s = f->row_u_step[k];
        items[np++] = s;
        if (s > top) top = s;
        if (Mode == kFtranEntering) {
          spike.indices[kept] = k;
          spike.values[kept] = v;
          ++kept;
        }
      } else {
        wa[k] = 0;
        cm[k] = 0;
      }
    }
    w.add((Mode == kFtranEntering ? 6 : 4) * static_cast<int64_t>(nl));
    if (np > 0) top = ftran_u_sparse<Tr, Counted>(f, x, np, top, Counted ? count : &dummy, w);
  }
  spike.count = Mode == kFtranEntering ? kept : 0;
  if (top >= 0) ftran_u_dense<Tr, Counted>(f, x, top, Counted ? count : &dummy, w);
  w.charge(wc);
  return x->listed;
}

// Only the spike of a.
template <class Tr> void ftran_spike(FactorOf<Tr> *f, const PackedVector *a, WorkCounter *wc) {
  using V = typename Tr::Value;
  Work w;
  int32_t *list = f->spike_vec.indices;
  int nl = 0;
  int64_t dummy = 0;
  ftran_l_eta<Tr, false>(f, a, list, &nl, &dummy, w, wc);
  V *wa = f->work_a;
  int32_t *cm = f->col_marks;
  int kept = 0;
  for (int q = 0; q < nl; ++q) {
    int k = list[q];
    V v = wa[k];
    if (vabs(v) > static_cast<V>(Tr::drop)) {
      f->spike_vec.indices[kept] = k;
      f->spike_vec.values[kept] = v;
      ++kept;
    }
    wa[k] = 0;
    cm[k] = 0;
  }
  f->spike_vec.count = kept;
  w.add(3 * static_cast<int64_t>(nl) + 2 * kept);
  w.charge(wc);
}

// Dense B x = a (x may be a).  The work array of the L stage is x itself.
template <class Tr> void ftran_dense(FactorOf<Tr> *f, double *x, const double *a, WorkCounter *wc) {
  using V = typename Tr::Value;
  Work w;
  const int m = f->dim;
  const int nL = f->col_singletons;
  const int nU = f->u_empty_steps;
  const V drop = static_cast<V>(Tr::drop);
  V *ws = f->work_step;
  // The L stage accumulates in x itself (double in every variant); the values
  // by step and everything after them are in the factor's precision.
  if (x != a) {
    std::memcpy(x, a, sizeof(double) * static_cast<size_t>(m));
    w.add(2 * static_cast<int64_t>(m));
  }
  l_stage_dense(f, x, ws, nL, m, drop);
  w.add(4 * static_cast<int64_t>(m) + share_d(3.0, static_cast<double>(f->l_nnz), m - nL, m) + 1);
  w.charge(wc);
  eta_ftran_dense<Tr>(&f->etas, ws, wc);
  u_stage_dense(f, ws, x, nU, m, drop);
  w.add(4 * static_cast<int64_t>(m - nU) + 1 + share_d(3.0, unz_of<Tr>(f), m - nU, m) + 3 * static_cast<int64_t>(nU));
  w.charge(wc);
}

// Reach counts: a forward pass over the pattern of L and U, sums capped at m.
template <class Tr> void ftran_reach_counts(FactorOf<Tr> *f, double *out, const double *in, WorkCounter *wc) {
  using V = typename Tr::Value;
  Work w;
  const int m = f->dim;
  const int nL = f->col_singletons;
  const int nU = f->u_empty_steps;
  if (out != in) {
    std::memcpy(out, in, sizeof(double) * static_cast<size_t>(m));
    w.add(2 * static_cast<int64_t>(m));
  }
  V h = static_cast<V>(m);
  V *s = f->work_step;
  for (int k = 0; k < nL; ++k) s[k] = static_cast<V>(out[f->l_step_row[k]]);
  for (int k = nL; k < m; ++k) {
    V x = static_cast<V>(out[f->l_step_row[k]]);
    s[k] = x;
    for (auto q = f->l_start[k]; q < f->l_end[k]; ++q) {
      int i = f->l_index[q];
      V t = static_cast<V>(out[i]) + x;
      out[i] = static_cast<double>(t < h ? t : h);
    }
  }
  for (int t = m - 1; t >= nU; --t) {
    int j = f->u_step_col[t];
    V x = s[f->u_step_row[t]];
    for (auto q = f->u_col_start[j]; q < f->u_col_end[j]; ++q) {
      int i = f->u_col_index[q];
      V v = s[i] + x;
      s[i] = v < h ? v : h;
    }
    out[j] = static_cast<double>(x);
  }
  for (int t = 0; t < nU && t < m; ++t) out[f->u_step_col[t]] = static_cast<double>(s[f->u_step_row[t]]);
  w.add(3 * static_cast<int64_t>(nL) + 5 * static_cast<int64_t>(m - nL) +
        share_d(3.0, static_cast<double>(f->l_nnz), m - nL, m) + 1 + 5 * static_cast<int64_t>(m - nU) +
        share_d(3.0, unz_of<Tr>(f), m - nU, m) + 4 * static_cast<int64_t>(nU) + 1);
  w.charge(wc);
}

}  // namespace luk
