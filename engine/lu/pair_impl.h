// pair_impl: the paired solves of the pricing (template).
//
// The dual simplex needs x = B^-1 a (the entering column, whose spike the
// update consumes) and t = B^-1 w only where x is nonzero; the primal pricing
// needs a row of B^-1 together with B^-T d.  Each pair is solved in one pass over
// L, the eta file and U, both vectors moving together wherever the first one is
// nonzero; the second moves alone only while it matters (always in the dense
// forms, above the pair threshold 1e-7 in the hypersparse ones).  Scratch of the
// forward pair: work_c / work_d hold a / w by row, work_b / work_a by L step;
// of the transpose pair: work_a / work_c (A, A2 by position, then Y, Y2 by row),
// work_b / work_d (Z, Z2 by L step) and row_marks as the second list.
#pragma once

#include "lu/btran_impl.h"
#include "lu/eta_impl.h"
#include "lu/ftran_impl.h"

namespace luk {

// ---------------------------------------------------------------------------
// Forward pair

template <class Tr, bool Counted> struct PairF {
  using V = typename Tr::Value;
  FactorOf<Tr> *f;
  WorkVector *x;
  double *t;
  int64_t *c1, *c2;
  Work w;
  int m, nL, nU;
  V *ra, *rw;   // row values of a, w
  V *sa, *sw;   // step values of a, w
  int32_t *cm, *rm;
  int32_t *list;
  int nl = 0;
  // The packed-companion body of the extended variants charges by its own
  // rules (see ftran_pair_from_dense); cs_a counts a's column-singleton steps
  // listed by its scatter.
  bool packed = false;
  int64_t cs_a = 0;

  void init(FactorOf<Tr> *fac, WorkVector *xv, double *tv, int64_t *k1, int64_t *k2) {
    f = fac;
    x = xv;
    t = tv;
    c1 = k1;
    c2 = k2;
    m = f->dim;
    nL = f->col_singletons;
    nU = f->u_empty_steps;
    ra = f->work_c;
    rw = f->work_d;
    sa = f->work_b;
    sw = f->work_a;
    cm = f->col_marks;
    rm = f->row_marks;
    list = f->spike_vec.indices;
  }

  // Propagates a row value along L column k into a row array; returns entries.
  int64_t lprop(int k, V v, V *rows) {
    auto b = f->l_start[k], en = f->l_end[k];
    for (auto q = b; q < en; ++q) rows[f->l_index[q]] += f->l_value[q] * v;
    return static_cast<int64_t>(en - b);
  }
  int64_t lprop2(int k, V va, V vw) {
    auto b = f->l_start[k], en = f->l_end[k];
    for (auto q = b; q < en; ++q) {
      int r = f->l_index[q];
      V l = f->l_value[q];
      ra[r] += l * va;
      rw[r] += l * vw;
    }
    return static_cast<int64_t>(en - b);
  }

  // The L stage over [from, m) with a dense or listed record of a's steps.
  void l_stage(int s_a, int s_w, bool listed) {
    double lnz = static_cast<double>(f->l_nnz);
    int lo = s_a < s_w ? s_a : s_w;
    int hi = s_a < s_w ? s_w : s_a;
    bool a_first = s_a < s_w;
    int64_t single = 0, single_listed = 0, shared = 0;
    for (int k = lo; k < hi && k < m; ++k) {
      ++single;
      int i = f->l_step_row[k];
      if (a_first) {
        V va = ra[i];
        if (va == 0) continue;
        ra[i] = 0;
        int64_t e = lprop(k, va, ra);
        if (Counted) (void)e;
        sa[k] = f->pivot_inverse[k] * va;
        if (listed) {
          cm[k] = 1;
          list[nl++] = k;
          ++single_listed;
        }
      } else {
        V vw = rw[i];
        if (vw == 0) continue;
        rw[i] = 0;
        int64_t e = lprop(k, vw, rw);
        if (Counted) *c2 += e + 1;
        sw[k] = f->pivot_inverse[k] * vw;
      }
    }
    for (int k = hi; k < m; ++k) {
      ++shared;
      int i = f->l_step_row[k];
      V va = ra[i];
      if (va != 0) {
        V vw = rw[i];
        ra[i] = 0;
        rw[i] = 0;
        int64_t e = lprop2(k, va, vw);
        if (Counted) *c1 += e + 1;
        sa[k] = f->pivot_inverse[k] * va;
        sw[k] = f->pivot_inverse[k] * vw;
        if (listed) {
          cm[k] = 1;
          list[nl++] = k;
        }
      } else {
        V vw = rw[i];
        if (vw == 0) continue;
        rw[i] = 0;
        int64_t e = lprop(k, vw, rw);
        if (Counted) *c2 += e + 1;
        sw[k] = f->pivot_inverse[k] * vw;
      }
    }
    int64_t srange = hi < m ? hi - lo : (m > lo ? m - lo : 0);
    (void)srange;
    if (listed && a_first)
      w.add(2 * single + (Counted ? 7 : 6) * single_listed + share_d(3.0, lnz, single_listed, m) + 1);
    else
      w.add((Counted ? 4 : 3) * single + share_d(3.0, lnz, single, m) + 1);
    w.add((Counted ? 10 : (listed ? 9 : 8)) * shared + share_d(3.0, lnz, shared, m) + 1);
  }

  // The dense U stage of both from step `from` (no tolerance).
  void u_dense(int from) {
    double unz = unz_of<Tr>(f);
    int64_t swept = 0, listed_below = 0;
    // The factor's arrays and the outputs in locals: the stores of a step go to
    // the step values, x and t only.
    const UColumnFile<Tr> u(f);
    V *const a_val = sa;
    V *const w_val = sw;
    double *const xv = x->values;
    int32_t *const xp = x->positions;
    double *const tv = t;
    int listed = x->listed;
    auto step = [&](int s) {
      ++swept;
      int row = u.step_row[s];
      V va = a_val[row], vw = w_val[row];
      int j = u.step_col[s];
      if (va != 0) {
        a_val[row] = 0;
        w_val[row] = 0;
        auto b = u.start[j], en = u.end[j];
        for (auto q = b; q < en; ++q) {
          int i = u.index[q];
          V uq = u.value[q];
          a_val[i] -= uq * va;
          w_val[i] -= uq * vw;
        }
        if (Counted) *c1 += static_cast<int64_t>(en - b);
        xv[j] = static_cast<double>(va);
        xp[listed++] = j;
        tv[j] = static_cast<double>(vw);
      } else if (vw != 0) {
        w_val[row] = 0;
        auto b = u.start[j], en = u.end[j];
        for (auto q = b; q < en; ++q) w_val[u.index[q]] -= u.value[q] * vw;
        if (Counted) *c2 += static_cast<int64_t>(en - b);
      }
    };
    int at = from;
    if (m >= 32768) {
      // Past 32768 rows the U columns and the step values lie scattered over
      // more than the cache holds: the extents of the step 16 ahead, the
      // first entries of the step 8 ahead and the step values of the step 12
      // ahead are loaded ahead so that their cache misses overlap.  The loads
      // do not test the step values first: the test's own misses and its
      // mispredicted branch cost more than the loads of a step that stays
      // empty.  They change no value and no charge.
      for (; at - 16 >= nU; --at) {
        const int j16 = u.step_col[at - 16];
        __builtin_prefetch(u.start + j16);
        __builtin_prefetch(u.end + j16);
        const auto q8 = u.start[u.step_col[at - 8]];
        __builtin_prefetch(u.index + q8);
        __builtin_prefetch(u.value + q8);
        const int r12 = u.step_row[at - 12];
        __builtin_prefetch(a_val + r12);
        __builtin_prefetch(w_val + r12);
        step(at);
      }
    }
    for (; at >= nU; --at) step(at);
    x->listed = listed;
    int lim = nU < m ? nU : m;
    for (int s = 0; s < lim; ++s) {
      int row = f->u_step_row[s];
      if (sa[row] != 0) {
        int j = f->u_step_col[s];
        push_x(x, j, sa[row]);
        t[j] = static_cast<double>(sw[row]);
        sa[row] = 0;
        ++listed_below;
      }
      sw[row] = 0;
    }
    if (Counted)
      w.add(8 * swept + share_d(3.0, unz, swept, m) + 1 + 4 * static_cast<int64_t>(lim) + 12 * listed_below);
    else
      w.add(8 * swept + 1 + 13 * listed_below + 5 * static_cast<int64_t>(lim) + share_d(3.0, unz, swept + 1, m));
  }

  // Spike from a's step values: dense scan of every step or the listed steps.
  void spike_dense() {
    auto &sp = f->spike_vec;
    int kept = 0;
    for (int k = 0; k < m; ++k) {
      V v = sa[k];
      if (v == 0) continue;
      if (vabs(v) > static_cast<V>(Tr::drop)) {
        sp.indices[kept] = k;
        sp.values[kept] = v;
        ++kept;
      } else {
        sa[k] = 0;
      }
    }
    sp.count = kept;
  }
  void spike_listed() {
    auto &sp = f->spike_vec;
    int kept = 0;
    for (int q = 0; q < nl; ++q) {
      int k = list[q];
      cm[k] = 0;
      V v = sa[k];
      if (vabs(v) > static_cast<V>(Tr::drop)) {
        sp.indices[kept] = k;
        sp.values[kept] = v;
        ++kept;
      } else {
        sa[k] = 0;
      }
    }
    sp.count = kept;
  }

  // The plain path with w already in the L stage (s_w its first step).
  void plain_rest(const PackedVector *a, int s_w, bool dense_a) {
    int s_a = m;
    int na = a->count;
    for (int e = 0; e < na; ++e) {
      int i = a->indices[e];
      V v = static_cast<V>(a->values[e]);
      int k = f->l_count[i];
      if (k < nL) {
        sa[k] = v * f->pivot_inverse[k];
        if (!dense_a) {
          cm[k] = 1;
          list[nl++] = k;
          ++cs_a;
        }
      } else {
        ra[i] = v;
        if (k < s_a) s_a = k;
      }
    }
    l_stage(s_a, s_w, !dense_a);
    w.charge(wcounter);
    if (dense_a) {
      int64_t T = eta_ftran_dense_pair_impl<Tr, false>(&f->etas, sw, sa, nullptr, nullptr, nullptr, wcounter);
      if (Counted) *c1 += T;
      spike_dense();
      if (packed)
        w.add(6 * static_cast<int64_t>(na) + m + 2 * static_cast<int64_t>(f->spike_vec.count));
      else
        w.add(5 * static_cast<int64_t>(na) + (Counted ? 3 : 4) * static_cast<int64_t>(m));
    } else {
      int64_t T = eta_ftran_dense_pair_impl<Tr, true>(&f->etas, sw, sa, cm, list, &nl, wcounter);
      if (Counted) *c1 += T;
      int nlist = nl;
      spike_listed();
      if (packed)
        w.add(6 * static_cast<int64_t>(na) + 3 * static_cast<int64_t>(nlist) + 2 * cs_a +
              2 * static_cast<int64_t>(f->spike_vec.count));
      else
        w.add((Counted ? 5 : 6) * static_cast<int64_t>(na) + 4 * static_cast<int64_t>(nlist));
    }
    u_dense(m - 1);
  }

  WorkCounter *wcounter = nullptr;
};

// packed: w is the companion packed from a dense array by ftran_pair_from_dense
// (only the charges depend on it, and only in the extended variants).
template <class Tr, bool Counted>
void ftran_pair_core(FactorOf<Tr> *f, WorkVector *x, const PackedVector *a, double *t, const PackedVector *wv,
                     int64_t *c1, int64_t *c2, WorkCounter *wc, bool packed = false) {
  using V = typename Tr::Value;
  PairF<Tr, Counted> S;
  int64_t d1 = 0, d2 = 0;
  S.init(f, x, t, c1 ? c1 : &d1, c2 ? c2 : &d2);
  S.wcounter = wc;
  S.packed = Tr::packed_pair_charges && packed && !Counted;
  int64_t cs_w = 0;  // w's column-singleton steps listed by its scatter (hypersparse path)
  util_clear_work_vector(x, wc);
  x->listed = 0;
  const int m = S.m, nL = S.nL, nU = S.nU;
  const int na = a->count, nw = wv->count;
  const V drop = static_cast<V>(Tr::drop);
  const V thr = static_cast<V>(Tr::pair_threshold);
  bool hyper = !f->l_columns_only && 20 * static_cast<int64_t>(na > nw ? na : nw) < m;
  if (!hyper) {
    int s_w = m;
    for (int e = 0; e < nw; ++e) {
      int i = wv->indices[e];
      V v = static_cast<V>(wv->values[e]);
      int k = f->l_count[i];
      if (k < nL) {
        S.sw[k] = v * f->pivot_inverse[k];
        if (Counted) *S.c2 += 1;
      } else {
        S.rw[i] = v;
        if (k < s_w) s_w = k;
      }
    }
    S.w.add((S.packed ? 6 : 5) * static_cast<int64_t>(nw));
    bool dense_a = f->l_columns_only || 10 * static_cast<int64_t>(na) >= m;
    S.plain_rest(a, s_w, dense_a);
    S.w.charge(wc);
    return;
  }
  // Hypersparse path.  The pending L steps, smallest first, in the step set
  // when the factor has one, else in the min-heap.
  IntHeap *h = &f->heap;
  h->count = 0;
  PendingSteps<false> lpend(f, h->items);
  double lnz = static_cast<double>(f->l_nnz);
  double unz = unz_of<Tr>(f);
  int32_t *cm = S.cm, *rm = S.rm, *list = S.list;
  for (int e = 0; e < nw; ++e) {
    int i = wv->indices[e];
    V v = static_cast<V>(wv->values[e]);
    int k = f->l_count[i];
    if (k < nL) {
      S.sw[k] = v * f->pivot_inverse[k];
      cm[k] = 1;
      list[S.nl++] = k;
      ++cs_w;
      if (Counted) *S.c2 += 1;
    } else {
      S.rw[i] = v;
      rm[i] = 1;
      lpend.push(k);
    }
  }
  for (int e = 0; e < na; ++e) {
    int i = a->indices[e];
    V v = static_cast<V>(a->values[e]);
    int k = f->l_count[i];
    if (k < nL) {
      S.sa[k] = v * f->pivot_inverse[k];
      if (!cm[k]) {
        cm[k] = 1;
        list[S.nl++] = k;
      }
    } else {
      S.ra[i] = v;
      if (!rm[i]) {
        rm[i] = 1;
        lpend.push(k);
      }
    }
  }
  if (S.packed)
    S.w.add(5 * static_cast<int64_t>(nw) + 2 * cs_w + 6 * static_cast<int64_t>(na));
  else
    S.w.add(6 * static_cast<int64_t>(na + nw));
  // L heap phase.
  auto step_both = [&](int k, bool mark_rows) -> bool {
    int i = f->l_step_row[k];
    V va = S.ra[i], vw = S.rw[i];
    auto b = f->l_start[k], en = f->l_end[k];
    if (va != 0) {
      S.ra[i] = 0;
      S.rw[i] = 0;
      for (auto q = b; q < en; ++q) {
        int r = f->l_index[q];
        V l = f->l_value[q];
        S.ra[r] += l * va;
        S.rw[r] += l * vw;
        if (mark_rows && !rm[r]) {
          rm[r] = 1;
          lpend.push(f->l_count[r]);
        }
      }
      if (Counted) *S.c1 += static_cast<int64_t>(en - b) + 1;
      S.sa[k] = f->pivot_inverse[k] * va;
      S.sw[k] = f->pivot_inverse[k] * vw;
    } else if (vw != 0) {
      S.rw[i] = 0;
      for (auto q = b; q < en; ++q) {
        int r = f->l_index[q];
        S.rw[r] += f->l_value[q] * vw;
        if (mark_rows && !rm[r]) {
          rm[r] = 1;
          lpend.push(f->l_count[r]);
        }
      }
      if (Counted) *S.c2 += static_cast<int64_t>(en - b) + 1;
      S.sw[k] = f->pivot_inverse[k] * vw;
    } else {
      return false;
    }
    if (!cm[k]) {
      cm[k] = 1;
      list[S.nl++] = k;
    }
    return true;
  };
  int64_t listed_h = 0;
  while (lpend.n > 0) {
    int k = lpend.pop();
    rm[f->l_step_row[k]] = 0;
    if (step_both(k, true)) ++listed_h;
    if (!(lpend.n > 0 && 10 * static_cast<int64_t>(lpend.n) <= m - lpend.top())) break;
  }
  S.w.add(12 * listed_h + share_d(5.0, lnz, listed_h, m) + 1);
  if (lpend.n > 0) {
    int start = lpend.top();
    int64_t pending = lpend.n;
    lpend.drain([&](int k) { rm[f->l_step_row[k]] = 0; });
    int64_t swept = 0, listed_s = 0;
    for (int k = start; k < m; ++k) {
      ++swept;
      if (step_both(k, false)) ++listed_s;
    }
    S.w.add((Counted ? 10 : 2) * swept + (Counted ? 0 : 10) * listed_s + share_d(4.0, lnz, listed_s, m) +
            3 * pending + 1);
  }
  S.w.charge(wc);
  {
    int64_t e = eta_ftran_list_pair<Tr>(&f->etas, S.sa, S.sw, cm, list, &S.nl, wc);
    if (Counted) *S.c1 += e;
  }
  // Spike and the U-step list.
  auto &sp = f->spike_vec;
  int32_t *items = h->items;
  int front = 0, parked = 0, kept = 0, top = -1;
  int nl = S.nl;
  for (int q = 0; q < nl; ++q) {
    int k = list[q];
    int s = f->row_u_step[k];
    V va = S.sa[k];
    bool go = false;
    if (vabs(va) > drop) {
      sp.indices[kept] = k;
      sp.values[kept] = va;
      ++kept;
      go = true;
    } else {
      S.sa[k] = 0;
      if (vabs(S.sw[k]) > thr) {
        go = true;
      } else {
        S.sw[k] = 0;
        cm[k] = 0;
      }
    }
    if (go) {
      if (s < nU)
        items[m - 1 - parked++] = s;
      else
        items[front++] = s;
      if (s > top) top = s;
    }
  }
  sp.count = kept;
  S.w.add((Counted ? 7 : (S.packed ? 6 : 5)) * static_cast<int64_t>(nl));
  if (top < 0) {
    S.w.charge(wc);
    return;
  }
  if (static_cast<int64_t>(top) + 1 > 30 * static_cast<int64_t>(front)) {
    // The pending U steps, largest first, in the step set when the factor has
    // one, else in the heap (its count in a local until the heap is left).
    PendingSteps<true> pend(f, items);
    for (int q = 0; q < front; ++q) pend.push(items[q]);
    int &hn = pend.n;
    int64_t written = 0, wonly = 0, taken = 0;
    int64_t ent_both = 0, ent_w = 0;
    while (hn > 0) {
      int s = pend.pop();
      ++taken;
      int row = f->u_step_row[s];
      int j = f->u_step_col[s];
      cm[row] = 0;
      V va = S.sa[row], vw = S.sw[row];
      S.sa[row] = 0;
      S.sw[row] = 0;
      auto b = f->u_col_start[j], en = f->u_col_end[j];
      bool both = vabs(va) > drop;
      bool wo = !both && vabs(vw) > thr;
      if (both || wo) {
        if (static_cast<double>(en - b) > s / 20.0) {
          S.sa[row] = va;
          S.sw[row] = vw;
          cm[row] = 1;
          pend.push(s);
          break;
        }
        if (both) {
          push_x(x, j, va);
          t[j] = static_cast<double>(vw);
          ++written;
          ent_both += static_cast<int64_t>(en - b);
          if (Counted) *S.c1 += static_cast<int64_t>(en - b);
        } else {
          ++wonly;
          ent_w += static_cast<int64_t>(en - b);
          if (Counted) *S.c2 += static_cast<int64_t>(en - b);
        }
        // The column's entries, with a's values updated only when a passes
        // (one loop for each case, no test per entry).
        auto scatter = [&](auto with_a) {
          for (auto q = b; q < en; ++q) {
            int i = f->u_col_index[q];
            V u = f->u_col_value[q];
            if constexpr (decltype(with_a)::value) S.sa[i] -= u * va;
            S.sw[i] -= u * vw;
            if (!cm[i]) {
              cm[i] = 1;
              int ss = f->row_u_step[i];
              if (ss < nU)
                items[m - 1 - parked++] = ss;
              else
                pend.push(ss);
            }
          }
        };
        if (both)
          scatter(std::true_type{});
        else
          scatter(std::false_type{});
      }
      if (!(hn > 0 && 20 * static_cast<int64_t>(hn) < pend.top())) break;
    }
    if (Counted)
      S.w.add(static_cast<int64_t>(front) + 9 * taken + 5 * ent_both + 4 * ent_w);
    else
      S.w.add(11 * written + 8 * wonly + share_d(6.0, unz, written, m) + share_d(5.0, unz, wonly, m) + 2 +
              static_cast<int64_t>(front));
    h->count = 0;
    if (hn > 0) {
      int cont = pend.top();
      const int left = hn;
      pend.drain([&](int q) { cm[f->u_step_row[q]] = 0; });
      hn = left;
      for (int q = 0; q < parked; ++q) cm[f->u_step_row[items[m - 1 - q]]] = 0;
      S.w.add(3 * static_cast<int64_t>(hn + parked));
      S.u_dense(cont);
    } else {
      for (int q = 0; q < parked; ++q) {
        int s = items[m - 1 - q];
        int row = f->u_step_row[s];
        cm[row] = 0;
        V va = S.sa[row];
        if (vabs(va) > drop) {
          int j = f->u_step_col[s];
          push_x(x, j, va);
          t[j] = static_cast<double>(S.sw[row]);
        }
        S.sa[row] = 0;
        S.sw[row] = 0;
      }
      S.w.add((Counted ? 10 : 12) * static_cast<int64_t>(parked));
    }
  } else {
    for (int q = 0; q < front; ++q) cm[f->u_step_row[items[q]]] = 0;
    for (int q = 0; q < parked; ++q) cm[f->u_step_row[items[m - 1 - q]]] = 0;
    S.w.add(3 * static_cast<int64_t>(front) + (Counted || S.packed ? 3 : 2) * parked);
    S.u_dense(top);
  }
  S.w.charge(wc);
}

// w dense by row (w may be t); the pair with a dense or listed a.
template <class Tr>
void ftran_pair_dense(FactorOf<Tr> *f, double *t, double *wd, WorkVector *x, const PackedVector *a, WorkCounter *wc) {
  using V = typename Tr::Value;
  PairF<Tr, false> S;
  int64_t d1 = 0, d2 = 0;
  S.init(f, x, t, &d1, &d2);
  S.wcounter = wc;
  const int m = S.m, nL = S.nL;
  int s_w = m;
  bool in_place = t == wd;
  for (int i = 0; i < m; ++i) {
    double v = wd[i];
    if (vabs(v) > static_cast<double>(Tr::drop)) {
      int k = f->l_count[i];
      if (k < nL) {
        S.sw[k] = static_cast<V>(v) * f->pivot_inverse[k];
      } else {
        S.rw[i] = static_cast<V>(v);
        if (k < s_w) s_w = k;
      }
    }
    if (in_place) wd[i] = 0;
  }
  S.w.add((in_place ? 4 : 3) * static_cast<int64_t>(m));
  util_clear_work_vector(x, wc);
  x->listed = 0;
  bool dense_a = 10 * static_cast<int64_t>(a->count) >= m;
  S.plain_rest(a, s_w, dense_a);
  S.w.charge(wc);
}

// w dense, packed into the spike's buffers first, then the pair.
template <class Tr>
void ftran_pair_from_dense(FactorOf<Tr> *f, double *t, double *wd, WorkVector *x, const PackedVector *a,
                           WorkCounter *wc) {
  using V = typename Tr::Value;
  const int m = f->dim;
  auto &sp = f->spike_vec;
  // The packed w reads the spike's buffers before the solve writes the spike.
  PackedVector pw;
  pw.indices = sp.indices;
  double *vals;
  if constexpr (std::is_same<V, double>::value)
    vals = sp.values;
  else
    vals = reinterpret_cast<double *>(f->work_e);
  pw.values = vals;
  int c = 0;
  if (t == wd) {
    for (int i = 0; i < m; ++i)
      if (wd[i] != 0) {
        pw.indices[c] = i;
        vals[c] = wd[i];
        ++c;
        wd[i] = 0;
      }
  } else {
    for (int i = 0; i < m; ++i)
      if (vabs(wd[i]) > static_cast<double>(Tr::drop)) {
        pw.indices[c] = i;
        vals[c] = wd[i];
        ++c;
      }
  }
  pw.count = c;
  if (m > 0) clk_charge(wc, 2 * static_cast<uint64_t>(m));
  if constexpr (std::is_same<V, double>::value) {
    // The values share the spike's value array: copy them aside for the solve.
    double *copy = reinterpret_cast<double *>(f->work_e);
    std::memcpy(copy, vals, sizeof(double) * static_cast<size_t>(c));
    pw.values = copy;
  }
  ftran_pair_core<Tr, false>(f, x, a, t, &pw, nullptr, nullptr, wc, true);
}

// ---------------------------------------------------------------------------
// Transpose pair: r = row p of B^-1 and w = B^-T d.

// One pair solve on btran_row_pair's stack: the locals its stages share
// (the factor, the two vectors and their work arrays, the lists of the rows
// kept, the heap, the work count, where the L-transpose sweep starts) and the
// stages, with the helpers more than one stage calls.
template <class Tr, bool Counted> struct BtranPairRun {
  using V = typename Tr::Value;
  FactorOf<Tr> *f;
  PackedVector *r;
  int p;
  double *wout;
  const WorkVector *d;
  int64_t *c1, *c2;
  WorkCounter *wc;
  Work &w;
  int m, nL;
  V drop, thr;
  double lnz, unz;
  V *A, *A2, *Z, *Z2;
  int32_t *cm, *l1, *l2;
  int n1, n2;
  IntHeap *h;
  int32_t *items;
  int parked, start2;

  // The U-transpose stage: both vectors through Uᵀ, by the heap of the marked
  // steps while few are left, then by a sweep; the rows kept are listed in
  // l1 (the row vector) and l2 (the pair).
  void u_transpose() {
    // U-transpose stage.
    A[p] = 1.0;
    cm[p] = 1;
    int s0 = f->col_u_step[p];
    // The marked positions are collected in the heap's item array first.
    items = h->items;
    int ncol = 0;
    items[ncol++] = p;
    int nd = d->listed;
    for (int q = 0; q < (nd >= 0 ? nd : m); ++q) {
      int i = nd >= 0 ? d->positions[q] : q;
      double v = d->values[i];
      if (nd < 0 && v == 0) continue;
      A2[i] = static_cast<V>(v);
      if (!cm[i]) {
        cm[i] = 1;
        items[ncol++] = i;
        int s = f->col_u_step[i];
        if (s < s0) s0 = s;
      }
    }
    w.add(6 + 5 * static_cast<int64_t>(nd >= 0 ? nd : 0));
    auto store = [&](int s, bool with_marks, int64_t *stored, int64_t *keptx, int64_t *eu, int64_t *ew) -> bool {
      int j = f->u_step_col[s];
      V xv = A[j], uv = A2[j];
      A[j] = 0;
      A2[j] = 0;
      int row = f->u_step_row[s];
      auto b = f->u_row_start[row], en = f->u_row_end[row];
      if (vabs(xv) > drop) {
        Z[row] = xv;
        Z2[row] = uv;
        l1[n1++] = row;
        l2[n2++] = row;
        for (auto q = b; q < en; ++q) {
          int i = f->row_index[q];
          V a = f->row_value[q];
          A[i] -= a * xv;
          A2[i] -= a * uv;
          if (with_marks && !cm[i]) {
            cm[i] = 1;
            heap_push_min(h, f->col_u_step[i]);
          }
        }
        *c1 += static_cast<int64_t>(en - b) + (with_marks ? 1 : 0);
        *eu += static_cast<int64_t>(en - b);
        ++*keptx;
        ++*stored;
        return true;
      }
      if (vabs(uv) > thr) {
        Z2[row] = uv;
        l2[n2++] = row;
        for (auto q = b; q < en; ++q) {
          int i = f->row_index[q];
          A2[i] -= f->row_value[q] * uv;
          if (with_marks && !cm[i]) {
            cm[i] = 1;
            heap_push_min(h, f->col_u_step[i]);
          }
        }
        *c2 += static_cast<int64_t>(en - b) + (with_marks ? 1 : 0);
        *ew += static_cast<int64_t>(en - b);
        ++*stored;
        return true;
      }
      return false;
    };
    int start = s0;
    bool sweep = true;
    int64_t cleared = 0;
    if (m - s0 > 30) {
      int pushed = ncol;
      // Push the collected steps (the positions were listed in items[0..ncol)).
      for (int q = 0; q < ncol; ++q) {
        int pos = items[q];
        heap_push_min(h, f->col_u_step[pos]);
      }
      int64_t stored = 0, keptx = 0, eu = 0, ew = 0;
      while (h->count > 0) {
        int s = heap_pop_min(h);
        cm[f->u_step_col[s]] = 0;
        bool st = store(s, true, &stored, &keptx, &eu, &ew);
        if (st && (h->count == 0 || 10 * static_cast<int64_t>(h->count) >= h->items[0])) break;
      }
      if (Counted)
        w.add(pushed + 9 * stored + 11 * keptx + 5 * eu + 4 * ew);
      else
        w.add(pushed + 13 * stored + 2 * keptx + share_d(5.0, unz, stored, m) + 1);
      if (h->count > 0) {
        start = h->items[0];
        for (int q = 0; q < h->count; ++q) cm[f->u_step_col[h->items[q]]] = 0;
        cleared = h->count;
        h->count = 0;
      } else {
        sweep = false;
      }
    } else {
      for (int q = 0; q < ncol; ++q) cm[items[q]] = 0;
      cleared = ncol;
    }
    if (sweep) {
      int64_t stored = 0, keptx = 0, eu = 0, ew = 0;
      int before2 = n2;
      int64_t swept = 0;
      for (int s = start; s < m; ++s) {
        ++swept;
        store(s, false, &stored, &keptx, &eu, &ew);
      }
      int64_t app2 = n2 - before2;
      if (Counted)
        w.add(3 * cleared + 3 * swept + 3 * ew + 4 * eu + 5 * app2 + 7 * keptx);
      else
        w.add(3 * cleared + 3 * swept + 7 * app2 + share_d(3.0, unz, app2, m) + 1);
    } else {
      w.add(3 * cleared);
    }
  }

  // A row of the result.
  void put(int row, V v) {
    r->indices[r->count] = row;
    r->values[r->count] = static_cast<double>(v);
    r->count += 1;
  }

  // The L-transpose stage in dense form from step tstep down, with the row's
  // values read from Y and the work arrays cleared.
  void dense_pair(int tstep) {
    V *Y = A, *Y2 = A2;
    int k = tstep;
    int64_t n12 = 0, n3 = 0;
    if (k >= nL && Z[k] != 0) {
      for (; k >= nL && Z2[k] == 0; --k) {
        ++n12;
        V xv = f->pivot_inverse[k] * Z[k];
        for (auto q = f->l_start[k]; q < f->l_end[k]; ++q) xv += f->l_value[q] * Y[f->l_index[q]];
        Z[k] = 0;
        if (xv != 0) {
          int row = f->l_step_row[k];
          r->indices[r->count++] = row;
          Y[row] = xv;
        }
        if (Counted) *c1 += static_cast<int64_t>(f->l_end[k] - f->l_start[k]) + 1;
      }
    } else {
      for (; k >= nL && Z[k] == 0; --k) {
        ++n12;
        V uv = f->pivot_inverse[k] * Z2[k];
        for (auto q = f->l_start[k]; q < f->l_end[k]; ++q) uv += f->l_value[q] * Y2[f->l_index[q]];
        Z2[k] = 0;
        int row = f->l_step_row[k];
        Y2[row] = uv;
        wout[row] = static_cast<double>(uv);
        if (Counted) *c2 += static_cast<int64_t>(f->l_end[k] - f->l_start[k]) + 1;
      }
    }
    for (; k >= nL; --k) {
      ++n3;
      V xv = f->pivot_inverse[k] * Z[k];
      V uv = f->pivot_inverse[k] * Z2[k];
      for (auto q = f->l_start[k]; q < f->l_end[k]; ++q) {
        int i = f->l_index[q];
        V l = f->l_value[q];
        xv += l * Y[i];
        uv += l * Y2[i];
      }
      Z[k] = 0;
      Z2[k] = 0;
      int row = f->l_step_row[k];
      if (xv != 0) {
        r->indices[r->count++] = row;
        Y[row] = xv;
      }
      Y2[row] = uv;
      wout[row] = static_cast<double>(uv);
      if (Counted) *c1 += static_cast<int64_t>(f->l_end[k] - f->l_start[k]) + 1;
    }
    // Values of the row from Y, then Y and Y2 cleared.
    for (int q = 0; q < r->count; ++q) r->values[q] = static_cast<double>(Y[r->indices[q]]);
    for (int kk = tstep; kk >= nL; --kk) {
      int row = f->l_step_row[kk];
      Y[row] = 0;
      Y2[row] = 0;
    }
    for (int kk = 0; kk < nL; ++kk) {
      V xv = Z[kk], uv = Z2[kk];
      Z[kk] = 0;
      Z2[kk] = 0;
      int row = f->l_step_row[kk];
      if (xv != 0) put(row, f->pivot_inverse[kk] * xv);
      wout[row] = static_cast<double>(f->pivot_inverse[kk] * uv);
    }
    int64_t range = tstep >= nL ? tstep - nL + 1 : 0;
    if (Counted)
      w.add(8 * n12 + 10 * n3 + 3 * range + 7 * static_cast<int64_t>(nL) + share_f(3.0, lnz, n12, m) +
            share_f(4.0, lnz, n3, m) + 2);
    else
      w.add(12 * range + 8 * static_cast<int64_t>(nL) + share_f(3.0, lnz, n12, m) + share_f(4.0, lnz, n3, m) + 2);
  }

  // The eta and L-transpose stages: dense when L is held by columns only or
  // the vector is dense enough, else by lists and a sweep.
  void l_transpose() {
    // Eta and L-transpose stages.
    r->count = 0;
    if (f->l_columns_only || 20 * static_cast<int64_t>(n1) >= m) {
      for (int q = 0; q < n2; ++q) l2[q] = 0;
      w.add(n2 / 2);
      if (Counted) {
        *c1 += eta_btran_dense_impl<Tr, true>(&f->etas, Z, wc);
        *c2 += eta_btran_dense_impl<Tr, true>(&f->etas, Z2, wc);
      } else {
        eta_btran_dense_impl<Tr, false>(&f->etas, Z, wc);
        eta_btran_dense_impl<Tr, false>(&f->etas, Z2, wc);
      }
      int tstep = m - 1;
      while (tstep >= 0 && Z[tstep] == 0 && Z2[tstep] == 0) --tstep;
      w.add(2 * static_cast<int64_t>(m - 1 - tstep));
      dense_pair(tstep);
      w.charge(wc);
      return;
    }
    if (list_form()) return;
    sweep();
  }

  // Both vectors through one row of L (the first only when first_too), the
  // rows met marked and queued when with_marks; the entries of the row.
  int64_t lrow_both(int k, V xv, V uv, bool with_marks, bool first_too) {
    auto b = f->lrow_start[k], en = f->lrow_end[k];
    for (auto q = b; q < en; ++q) {
      int j = f->lrow_index[q];
      V a = f->lrow_value[q];
      if (first_too) Z[j] += a * xv;
      Z2[j] += a * uv;
      if (with_marks && !cm[j]) {
        cm[j] = 1;
        if (j < nL)
          items[m - 1 - parked++] = j;
        else
          heap_push_max(h, j);
      }
    }
    return static_cast<int64_t>(en - b);
  }

  // The parked steps below the column singletons, emitted and cleared.
  void emit_parked() {
    for (int q = 0; q < parked; ++q) {
      int j = items[m - 1 - q];
      cm[j] = 0;
      int row = f->l_step_row[j];
      if (vabs(Z[j]) > drop) put(row, Z[j]);
      wout[row] = static_cast<double>(Z2[j]);
      Z[j] = 0;
      Z2[j] = 0;
    }
    w.add((Counted ? 8 : 9) * static_cast<int64_t>(parked));
  }

  // The list form: the listed steps through the etas, then by the heap while
  // few steps are left.  True when the solve ended here (dense after the
  // etas, or nothing left for the sweep).
  bool list_form() {
    // List form.
    int G = 0;
    for (int q = 0; q < n1; ++q) {
      items[G++] = l1[q];
      cm[l1[q]] = 1;
    }
    for (int q = 0; q < n2; ++q) {
      int k = l2[q];
      l2[q] = 0;
      if (!cm[k]) {
        cm[k] = 1;
        items[G++] = k;
      }
    }
    w.add(3 * static_cast<int64_t>(n1) + 4 * static_cast<int64_t>(n2));
    if (Counted) {
      *c1 += eta_btran_list_impl<Tr, true>(&f->etas, Z, cm, items, &G, wc);
      *c2 += eta_btran_list_impl<Tr, true>(&f->etas, Z2, cm, items, &G, wc);
    } else {
      eta_btran_list_impl<Tr, false>(&f->etas, Z, cm, items, &G, wc);
      eta_btran_list_impl<Tr, false>(&f->etas, Z2, cm, items, &G, wc);
    }
    double lhs = 20.0 * G * static_cast<double>(m - nL);
    double rhs = static_cast<double>(m) * static_cast<double>(m);
    if (!(lhs < rhs)) {
      int top = -1;
      for (int q = 0; q < G; ++q) {
        cm[items[q]] = 0;
        if (items[q] > top) top = items[q];
      }
      w.add(2 * static_cast<int64_t>(G));
      dense_pair(top);
      w.charge(wc);
      return true;
    }
    parked = 0;
    h->count = 0;
    for (int q = 0; q < G; ++q) {
      int k = items[q];
      Z[k] = Z[k] * f->pivot_inverse[k];
      Z2[k] = Z2[k] * f->pivot_inverse[k];
      if (k < nL)
        items[m - 1 - parked++] = k;
      else
        heap_push_max(h, k);
    }
    w.add((Counted ? 5 : 4) * static_cast<int64_t>(G) + 2 * parked);
    start2 = -1;
    if (h->count == 0) {
      emit_parked();
      w.charge(wc);
      return true;
    }
    if (static_cast<int64_t>(h->items[0]) > 30 * static_cast<int64_t>(h->count)) {
      int64_t keptx = 0, ualone = 0, taken = 0, ex = 0, eu = 0;
      while (h->count > 0) {
        int k = heap_pop_max(h);
        ++taken;
        cm[k] = 0;
        V xv = Z[k], uv = Z2[k];
        Z[k] = 0;
        Z2[k] = 0;
        int row = f->l_step_row[k];
        if (vabs(xv) > drop) {
          put(row, xv);
          wout[row] = static_cast<double>(uv);
          int64_t e = lrow_both(k, xv, uv, true, true);
          ex += e;
          *c1 += e + 1;
          ++keptx;
        } else if (vabs(uv) > thr) {
          wout[row] = static_cast<double>(uv);
          int64_t e = lrow_both(k, xv, uv, true, false);
          eu += e;
          *c2 += e + 1;
          ++ualone;
        }
        if (!(h->count > 0 && 10 * static_cast<int64_t>(h->count) < h->items[0])) break;
      }
      if (Counted)
        w.add(8 * taken + 6 * ex + 4 * eu);
      else
        w.add(10 * keptx + 7 * ualone + share_f(6.0, lnz, keptx, m) + share_f(5.0, lnz, ualone, m) + 2);
      if (h->count == 0) {
        emit_parked();
        w.charge(wc);
        return true;
      }
      start2 = h->items[0];
      for (int q = 0; q < h->count; ++q) cm[items[q]] = 0;
      for (int q = 0; q < parked; ++q) cm[items[m - 1 - q]] = 0;
      w.add(2 * static_cast<int64_t>(h->count + parked));
      h->count = 0;
    } else {
      start2 = h->items[0];
      for (int q = 0; q < h->count; ++q) cm[items[q]] = 0;
      for (int q = 0; q < parked; ++q) cm[items[m - 1 - q]] = 0;
      h->count = 0;
    }
    return false;
  }

  // The sweep of the L-transpose stage from start2 down, then the column
  // singletons.
  void sweep() {
    // Sweep.
    int64_t steps = 0, below = 0, keptx = 0, ualone = 0, ex = 0, eu = 0;
    for (int k = start2; k >= nL; --k) {
      ++steps;
      V xv = Z[k], uv = Z2[k];
      if (xv == 0 && uv == 0) continue;
      Z[k] = 0;
      Z2[k] = 0;
      int row = f->l_step_row[k];
      if (vabs(xv) > drop) {
        put(row, xv);
        wout[row] = static_cast<double>(uv);
        int64_t e = lrow_both(k, xv, uv, false, true);
        ex += e;
        *c1 += e + 1;
        ++keptx;
      } else if (vabs(uv) > thr) {
        wout[row] = static_cast<double>(uv);
        int64_t e = lrow_both(k, xv, uv, false, false);
        eu += e;
        *c2 += e + 1;
        ++ualone;
      }
    }
    int lim = start2 < nL - 1 ? start2 : nL - 1;
    for (int k = lim; k >= 0; --k) {
      ++below;
      V xv = Z[k], uv = Z2[k];
      Z[k] = 0;
      Z2[k] = 0;
      int row = f->l_step_row[k];
      if (vabs(xv) > drop) put(row, xv);
      wout[row] = static_cast<double>(uv);
    }
    if (Counted)
      w.add(10 * steps + 6 * below + 4 * ex + 3 * eu);
    else
      w.add(9 * steps + 8 * below + share_f(3.0, lnz, ualone, m) + share_f(4.0, lnz, keptx, m) + 2);
    w.charge(wc);
  }
};

template <class Tr, bool Counted>
void btran_row_pair(FactorOf<Tr> *f, PackedVector *r, int p, double *wout, const WorkVector *d, int64_t *c1,
                    int64_t *c2, WorkCounter *wc) {
  using V = typename Tr::Value;
  Work w;
  const int m = f->dim;
  const int nL = f->col_singletons;
  const V drop = static_cast<V>(Tr::drop);
  const V thr = static_cast<V>(Tr::pair_threshold);
  const double lnz = static_cast<double>(f->l_nnz);
  const double unz = unz_of<Tr>(f);
  int64_t d1 = 0, d2 = 0;
  if (!c1) c1 = &d1;
  if (!c2) c2 = &d2;
  if (Counted) {
    *c1 = 0;
    *c2 = 0;
  }
  for (int i = 0; i < m; ++i) wout[i] = 0;
  w.add(m);
  V *A = f->work_a, *A2 = f->work_c, *Z = f->work_b, *Z2 = f->work_d;
  int32_t *cm = f->col_marks;
  int32_t *l1 = r->indices;
  int32_t *l2 = f->row_marks;
  IntHeap *h = &f->heap;
  h->count = 0;
  BtranPairRun<Tr, Counted> run{f,   r, p,  wout, d,  c1, c2, wc, w,  m, nL, drop,    thr, lnz,
                                 unz, A, A2, Z,   Z2, cm, l1, l2, 0, 0, h,  nullptr, 0,   -1};
  run.u_transpose();
  run.l_transpose();
}

}  // namespace luk
