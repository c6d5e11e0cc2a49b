// update_impl: the Forrest-Tomlin update of the factor (template).
//
// When the basis column at position p is replaced by the entering column a, U
// loses its column p and the row r paired with p; the spike (a after L and the
// etas) becomes the new column p behind the used end of the U column file; the
// row eta y / pivot, y = row p of U's inverse (the U-row), is appended to the eta
// file, which makes the spike's entry at r the unit diagonal and clears row r in
// the old columns; the pair (p, r) then moves in the U order until U is upper
// triangular again (a rotation to the end when it is near the end, else a chase
// of a few swaps).  The driver also decides by a cost rule whether refactoring
// has become cheaper than updating; then, or when the update runs out of room,
// it puts the entering column into the head and leaves the refactorization to
// its caller (ISTAT_REFACTOR_WANTED), whose entry for the method recomputes
// what depends on the basis.
#pragma once

#include "problem/problem.h"
#include "lu/eta_impl.h"
#include "lu/ftran_impl.h"
#include "lu/urow_impl.h"
#include "runtime/runtime.h"

namespace luk {

// Exchanges the pairs (column, row) at U steps i and j.
template <class Tr> inline void swap_steps(FactorOf<Tr> *f, int i, int j) {
  if (i == j) return;
  int ci = f->u_step_col[i], cj = f->u_step_col[j];
  f->u_step_col[i] = cj;
  f->u_step_col[j] = ci;
  f->col_u_step[cj] = i;
  f->col_u_step[ci] = j;
  int ri = f->u_step_row[i], rj = f->u_step_row[j];
  f->u_step_row[i] = rj;
  f->u_step_row[j] = ri;
  f->row_u_step[rj] = i;
  f->row_u_step[ri] = j;
}

// Moves the pair at step k to step d > k; steps k+1 .. d move down by one.
template <class Tr> inline void rotate_steps(FactorOf<Tr> *f, int k, int d) {
  int c = f->u_step_col[k], r = f->u_step_row[k];
  for (int s = k; s < d; ++s) {
    int cs = f->u_step_col[s + 1], rs = f->u_step_row[s + 1];
    f->u_step_col[s] = cs;
    f->col_u_step[cs] = s;
    f->u_step_row[s] = rs;
    f->row_u_step[rs] = s;
  }
  f->u_step_col[d] = c;
  f->col_u_step[c] = d;
  f->u_step_row[d] = r;
  f->row_u_step[r] = d;
}

// The new column p, the permutation and the new entries of the row file:
// 0, or 1 when the row file ran out of room.
template <class Tr> int place_spike(FactorOf<Tr> *f, int p, int r, WorkCounter *wc) {
  using P = typename Tr::Pos;
  const int m = f->dim;
  auto &sp = f->spike_vec;
  const int s = sp.count;
  int k = f->row_u_step[r];
  int64_t work = 0;
  // 1. The new column behind the used end.
  P used = f->u_col_used;
  f->u_col_start[p] = used;
  int D = k, E = k;
  for (int e = 0; e < s; ++e) {
    int i = sp.indices[e];
    if (i == r) continue;
    f->u_col_index[used] = i;
    f->u_col_value[used] = sp.values[e];
    ++used;
    f->u_row_count[i] += 1;
    int st = f->row_u_step[i];
    if (st > D) D = st;
    if (st > E) {
      int cj = f->u_step_col[st];
      if (f->u_col_end[cj] == f->u_col_start[cj]) E = st;
    }
  }
  f->u_col_end[p] = used;
  f->u_col_used = used;
  int b = f->u_empty_steps;
  if (static_cast<int64_t>(m - k) < 10 * static_cast<int64_t>(s)) {
    // 2. Short rotation to the last step.
    rotate_steps<Tr>(f, k, m - 1);
    if (k < b) f->u_empty_steps = b - 1;
    work += 5 * static_cast<int64_t>(s) + 6 * static_cast<int64_t>(m - 1 - k);
  } else {
    work += 6 * static_cast<int64_t>(s);
    if (D < b) {
      f->u_empty_steps = --b;
      swap_steps<Tr>(f, k, b);
    } else {
      if (k < E) {
        swap_steps<Tr>(f, k, E);
        k = E;
      }
      if (k < b) {
        f->u_empty_steps = --b;
        swap_steps<Tr>(f, k, b);
        k = b;
      }
      if (D > k) {
        int c = f->u_step_col[D];
        int64_t len = static_cast<int64_t>(f->u_col_end[c] - f->u_col_start[c]);
        while (static_cast<int64_t>(D - k) > 2 * len) {
          int a = k;
          for (P q = f->u_col_start[c]; q < f->u_col_end[c]; ++q) {
            int st = f->row_u_step[f->u_col_index[q]];
            if (st > a) a = st;
          }
          work += 2 * len + 2;
          swap_steps<Tr>(f, k, D);
          D = a;
          c = f->u_step_col[D];
          len = static_cast<int64_t>(f->u_col_end[c] - f->u_col_start[c]);
        }
        if (D > k) {
          rotate_steps<Tr>(f, k, D);
          work += 6 * static_cast<int64_t>(D - k);
        }
      }
    }
  }
  // 4. The new entries into the row file.
  P Ep = f->u_row_used;
  P old_used = Ep;
  int32_t *ri = f->row_index;
  auto *rv = f->row_value;
  int64_t inserted = 0;
  int result = 0;
  for (P q = f->u_col_start[p]; q < f->u_col_end[p]; ++q) {
    int i = f->u_col_index[q];
    P e = f->u_row_end[i];
    if (e <= Ep && ri[e] == -1) {
      ri[e] = p;
      rv[e] = f->u_col_value[q];
      f->u_row_end[i] = e + 1;
      ++inserted;
      continue;
    }
    int cnt = f->u_row_count[i];
    if (Ep >= f->u_row_capacity - 2 * static_cast<P>(cnt)) {
      result = 1;
      break;
    }
    P dst = Ep + 1;
    for (P t = f->u_row_start[i]; t < f->u_row_end[i]; ++t) {
      ri[dst] = ri[t];
      rv[dst] = rv[t];
      ri[t] = -1;
      ++dst;
    }
    ri[dst] = p;
    rv[dst] = f->u_col_value[q];
    f->u_row_start[i] = Ep + 1;
    f->u_row_end[i] = dst + 1;
    Ep += 2 * static_cast<P>(cnt) + 1;
    ++inserted;
  }
  f->u_row_used = Ep;
  work += 6 * inserted + (5 * static_cast<int64_t>(Ep - old_used)) / 2;
  if (work > 0) clk_charge(wc, static_cast<uint64_t>(work));
  return result;
}

// The update proper: 0 success, 1 failure (the caller refactors).
template <class Tr>
int apply_update(Environment *env, FactorOf<Tr> *f, int p, int64_t *update_reserve, double *row_mult, double pivot) {
  using V = typename Tr::Value;
  using P = typename Tr::Pos;
  WorkCounter *wc = counter_of(env);
  const int m = f->dim;
  int r = f->u_step_row[f->col_u_step[p]];
  int u = f->updates;
  f->updates = u + 1;
  auto fail = [&]() {
    clk_charge(wc, 1);
    return 1;
  };
  if (u >= f->etas.eta_capacity || (u >= 100 && f->etas.unstable)) return fail();
  int k = f->u_row_vec.count;
  if (eta_reserve<Tr>(env, &f->etas, static_cast<P>(k))) return fail();
  P s = static_cast<P>(f->spike_vec.count);
  if (f->u_col_used >= f->u_col_limit - s) return fail();
  if (f->u_col_used + s >= f->u_col_capacity) {
    int64_t G = *update_reserve;
    double rho = (static_cast<double>(f->u_col_used + s - f->u_col_capacity) + static_cast<double>(G)) * 1.2 + 1.0;
    if (f->etas.interval_auto) {
      if (u < 100) rho = rho / (u + 1) * 100.0;
    } else if (u < f->etas.eta_capacity) {
      rho = rho / (u + 1) * f->etas.eta_capacity;
    }
    int64_t nres = rho > static_cast<double>(f->position_cap) ? static_cast<int64_t>(f->position_cap)
                                                               : static_cast<int64_t>(rho);
    int64_t grow = nres - G;
    int64_t cap = f->u_col_capacity;
    int64_t N = grow > static_cast<int64_t>(Tr::pos_max) - cap ? static_cast<int64_t>(Tr::pos_max) : cap + grow;
    auto restore = [&]() {
      *update_reserve = G;
      f->position_cap = static_cast<P>(G < static_cast<int64_t>(Tr::pos_max) ? G : Tr::pos_max);
      return fail();
    };
    if (N <= static_cast<int64_t>(f->u_col_used + s)) return restore();
    *update_reserve = nres;
    if (!realloc_array(env, &f->u_col_value, N) || !realloc_array(env, &f->u_col_index, N)) return restore();
    f->u_col_capacity = static_cast<P>(N);
  }
  int64_t work = 0;
  // 5. Column p out of the row file.
  for (P q = f->u_col_start[p]; q < f->u_col_end[p]; ++q) {
    int i = f->u_col_index[q];
    P st = f->u_row_start[i];
    P t = st + static_cast<P>(first_equal(f->row_index + st, f->u_row_end[i] - st, p));
    work += static_cast<int64_t>(t - st);
    P last = f->u_row_end[i] - 1;
    f->row_index[t] = f->row_index[last];
    f->row_value[t] = f->row_value[last];
    f->row_index[last] = -1;
    f->u_row_end[i] = last;
    f->u_row_count[i] -= 1;
    work += 11;
  }
  // 6. Row r out of the column file.
  for (P q = f->u_row_start[r]; q < f->u_row_end[r]; ++q) {
    int j = f->row_index[q];
    f->row_index[q] = -1;
    P st = f->u_col_start[j];
    P t = st + static_cast<P>(first_equal(f->u_col_index + st, f->u_col_end[j] - st, r));
    work += static_cast<int64_t>(t - st);
    P last = f->u_col_end[j] - 1;
    f->u_col_index[t] = f->u_col_index[last];
    f->u_col_value[t] = f->u_col_value[last];
    f->u_col_end[j] = last;
    work += 9;
  }
  f->u_row_count[r] = 0;
  f->u_row_end[r] = f->u_row_start[r];
  if (work > 0) clk_charge(wc, static_cast<uint64_t>(work));
  // 8. The row eta.
  eta_append<Tr>(&f->etas, r, &f->u_row_vec, wc, pivot);
  // 9. The new column; rebuild the row file when it ran out of room.
  if (place_spike<Tr>(f, p, r, wc)) {
    int64_t newlen = static_cast<int64_t>(f->u_col_end[p] - f->u_col_start[p]);
    bool grow = true;
    if (!f->growth_a && f->row_capacity > f->u_row_capacity + 1) {
      int64_t nl = static_cast<int64_t>(f->row_capacity - f->u_row_capacity - 1);
      int32_t *ga = alloc_array<int32_t>(env, nl);
      V *gb = alloc_array<V>(env, nl);
      if (!ga || !gb) {
        free_array(env, &ga);
        free_array(env, &gb);
        return fail();
      }
      P off = f->u_row_capacity + 1;
      std::memcpy(ga, f->row_index + off, sizeof(int32_t) * static_cast<size_t>(nl));
      std::memcpy(gb, f->row_value + off, sizeof(V) * static_cast<size_t>(nl));
      f->growth_a = ga;
      f->growth_b = gb;
      f->l_index = ga;
      f->l_value = gb;
      for (int t = 0; t < m; ++t) {
        f->l_start[t] -= off;
        f->l_end[t] -= off;
      }
      f->u_row_capacity = f->row_capacity - 1;
      clk_charge(wc, static_cast<uint64_t>(3 * nl + 2 * static_cast<int64_t>(m)));
      if (newlen < static_cast<int64_t>(f->row_capacity - f->u_row_used)) {
        if (!f->compressed) *row_mult *= 1.1;
        grow = false;
      }
    }
    if (grow) {
      double nc = (static_cast<double>(newlen) + static_cast<double>(f->row_capacity)) * 1.1;
      P ncap;
      if (nc > Tr::size_bound) {
        ncap = Tr::pos_max;
      } else {
        ncap = static_cast<P>(nc);
        if (!f->compressed) *row_mult *= 1.1;
      }
      bool l_in_file = f->l_index == f->row_index;
      free_array(env, &f->row_index);
      free_array(env, &f->row_value);
      // The kernels write a sentinel at the used end: one index slot more.
      f->row_index = alloc_array<int32_t>(env, static_cast<int64_t>(ncap) + 1);
      f->row_value = alloc_array<V>(env, static_cast<int64_t>(ncap));
      if (l_in_file) {
        f->l_index = f->row_index;
        f->l_value = f->row_value;
      }
      if (!f->row_index || !f->row_value) {
        free_array(env, &f->row_index);
        free_array(env, &f->row_value);
        f->row_capacity = 0;
        f->u_row_capacity = 0;
        if (l_in_file) {
          f->l_index = nullptr;
          f->l_value = nullptr;
        }
        f->factored = 0;
        f->factor_kept = 0;
        return fail();
      }
      f->row_capacity = ncap;
      f->u_row_capacity = ncap - 1;
    }
    build_row_file<Tr>(f, m, wc);
  }
  clk_charge(wc, 1);
  return 0;
}

// A refactorization in place of the update factors the basis after the pivot:
// the entering column stands at the leaving position.
inline void enter_into_head(vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  if (si && si->head && bh->pivot_row >= 0 && bh->entering >= 0) si->head[bh->pivot_row] = bh->entering;
}

// The update driver (lu_update_factor and its twins).
template <class Tr> int update_factor(Environment *env, vrnlp *lp, double pricing_weight, LuReport *report) {
  WorkCounter *wc = counter_of(env);
  FactorOf<Tr> *f = body<Tr>(lp->factor);
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  ProblemData *d = lp->data;
  int p = bh->pivot_row;
  int r = f->u_step_row[f->col_u_step[p]];
  PackedVector a;
  util_get_matrix_column(lp, bh->entering, &a);
  int u = f->updates;
  solve_u_row<Tr>(f, p, wc);
  if (f->spike_vec.count == 0) ftran_spike<Tr>(f, &a, wc);
  f->fill += static_cast<double>(f->u_row_vec.count) - static_cast<double>(f->u_col_end[p] - f->u_col_start[p]) -
             static_cast<double>(f->u_row_end[r] - f->u_row_start[r]) + static_cast<double>(f->spike_vec.count);
  if (f->etas.interval_auto) {
    double prev = f->avg_cost;
    double F = pricing_weight;
    // R: the refactor estimate, with basis_nnz taken before this pivot.
    double R = 2.0 * d->nrows + 0.1 * static_cast<double>(bh->scan_nzsum);
    if (f->basis_nnz_at_factor > 0)
      R = 2.0 * d->nrows +
          static_cast<double>(f->basis_nnz) * static_cast<double>(f->lu_nnz_at_factor) /
              static_cast<double>(f->basis_nnz_at_factor) +
          0.1 * static_cast<double>(bh->scan_nzsum);
    // The leaving column: the BasisHeader's leaving variable when the caller
    // recorded it (the head at p may already hold the entering column).
    int leaving = bh->leaving >= 0 ? bh->leaving : si->head[p];
    PackedVector old;
    util_get_matrix_column(lp, leaving, &old);
    f->basis_nnz += a.count - old.count;
    f->avg_cost = (F * R + f->solve_cost) / (u + 1);
    if (f->avg_cost > prev && u > 60) {
      enter_into_head(lp);
      if (report) report->refactor = LU_REFACTOR_BY_RULE;
      return ISTAT_REFACTOR_WANTED;
    }
    f->solve_cost += f->fill;
  }
  double pivot = bh->pivot_values ? bh->pivot_values[p] : 1.0;
  int res = apply_update<Tr>(env, f, p, &d->lu_hint_b, &d->rfilemul, pivot);
  d->lu_hint_a = f->etas.entry_capacity;
  if (res == 0) {
    if (report) report->age_bias = 1;
    clk_charge(wc, 1);
    f->u_row_position = -1;
    f->u_row_vec.count = 0;
    f->spike_vec.count = 0;
    return 0;
  }
  enter_into_head(lp);
  if (report) report->refactor = LU_REFACTOR_NO_ROOM;
  return ISTAT_REFACTOR_WANTED;
}

// The stability test of the pivot before the update.
template <class Tr> void check_pivot_stability(vrnlp *lp, int drop, int *status, WorkCounter *wc, double pivot) {
  using V = typename Tr::Value;
  FactorOf<Tr> *f = body<Tr>(lp->factor);
  BasisHeader *bh = lp->basis_header;
  bool had_urow = f->u_row_vec.count > 0;
  bool had_spike = f->spike_vec.count > 0;
  int p = bh->pivot_row;
  solve_u_row<Tr>(f, p, wc);
  bool fail = false;
  double ap = pivot < 0 ? -pivot : pivot;
  // A NaN pivot (or a NaN in the vectors) fails every test below.
  if (!(ap > 1e-13)) {
    fail = true;
  } else {
    double mu;
    if constexpr (std::is_same<V, double>::value)
      mu = util_max_abs_packed_vector(&f->u_row_vec, wc);
    else
      mu = util_max_abs_packed_vector_q(&f->u_row_vec, wc);
    if (!(mu <= 1e8 * ap)) {
      fail = true;
    } else {
      if (!had_spike) {
        PackedVector a;
        util_get_matrix_column(lp, bh->entering, &a);
        ftran_spike<Tr>(f, &a, wc);
      }
      double ms;
      if constexpr (std::is_same<V, double>::value)
        ms = util_max_abs_packed_vector(&f->spike_vec, wc);
      else
        ms = util_max_abs_packed_vector_q(&f->spike_vec, wc);
      if (!(ms <= 1e8)) fail = true;
    }
  }
  if (fail) *status = ISTAT_PIVOT_REJECTED;
  if (*status != 0) eta_mark_unstable<Tr>(&f->etas);
  if (*status != 0 || drop) {
    if (!had_urow) {
      f->u_row_vec.count = 0;
      f->u_row_position = -1;
    }
    if (!had_spike) f->spike_vec.count = 0;
  }
}

}  // namespace luk
