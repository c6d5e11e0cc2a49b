// eta_impl: the eta file of the Forrest-Tomlin updates (template).
//
// An eta e with pivot position p and entries (i_1, v_1) .. (i_k, v_k) maps x to
// x' equal to x except x'[p] = v_1 x[i_1] + .. + v_k x[i_k] (forward); the
// transposed eta sets t = x[p], x'[p] = 0, then x'[i_j] += v_j t.  Positions are
// L steps.  Forward solves apply the etas in append order between L and U;
// transpose solves apply the transposed etas in reverse between U and L.  Sums
// run in entry order.  Every operation here is exactly what the update, the
// solves and the factor object ask of the file; apply operations charge the work
// counter given last.
#pragma once

#include "lu/luint.h"

namespace luk {

// No arrays, empty, automatic interval, the variant's initial entry limit.
template <class Tr> void eta_init(EtaOf<Tr> *e) {
  std::memset(static_cast<void *>(e), 0, sizeof(*e));
  e->eta_capacity = -1;
  e->interval_auto = 1;
  e->entry_limit = Tr::position_cap;
}

// Entries held: the start of the entry after the last eta.
template <class V, class P> inline P eta_total(const EtaListT<V, P> *e) {
  return e->eta_count > 0 ? e->eta_start[e->eta_count] : 0;
}

// Per-eta arrays for c etas (c < 0: none).
template <class Tr> int eta_size_etas(Environment *env, EtaOf<Tr> *e, int c, int automatic) {
  using P = typename Tr::Pos;
  if (c < 0) {
    free_array(env, &e->eta_pivot);
    free_array(env, &e->eta_start);
    e->eta_capacity = -1;
    e->interval_auto = 1;
    e->eta_count = 0;
    return 0;
  }
  if (c == e->eta_capacity) return 0;
  if (e->eta_capacity >= 0 && e->eta_pivot && e->eta_start) {
    bool ok1 = realloc_array(env, &e->eta_pivot, static_cast<int64_t>(c) + 1);
    bool ok2 = ok1 && realloc_array(env, &e->eta_start, static_cast<int64_t>(c) + 1);
    if (!ok1 || !ok2) {
      // A shrunk first array stays in its new block; keep every array at least
      // eta_capacity + 1 long.
      if (ok1 && c < e->eta_capacity) e->eta_capacity = c;
      if (e->eta_count > e->eta_capacity) e->eta_count = e->eta_capacity > 0 ? e->eta_capacity : 0;
      return kNoMemory;
    }
    e->eta_capacity = c;
    e->interval_auto = automatic;
    if (e->eta_count > c) e->eta_count = c;
    return 0;
  }
  free_array(env, &e->eta_pivot);
  free_array(env, &e->eta_start);
  e->eta_pivot = alloc_array<int32_t>(env, static_cast<int64_t>(c) + 1);
  e->eta_start = alloc_array<P>(env, static_cast<int64_t>(c) + 1);
  if (!e->eta_pivot || !e->eta_start) {
    free_array(env, &e->eta_pivot);
    free_array(env, &e->eta_start);
    e->eta_capacity = -1;
    e->interval_auto = 1;
    e->eta_count = 0;
    return kNoMemory;
  }
  e->eta_capacity = c;
  e->eta_count = 0;
  e->eta_start[0] = 0;
  e->interval_auto = automatic;
  return 0;
}

// first_eta for n positions.
template <class Tr> int eta_size_first_eta(Environment *env, EtaOf<Tr> *e, int n) {
  if (n <= 0) {
    free_array(env, &e->first_eta);
    e->first_eta_length = 0;
    return 0;
  }
  if (n == e->first_eta_length) return 0;
  if (e->first_eta_length != 0 && e->first_eta) {
    if (!realloc_array(env, &e->first_eta, n)) {
      if (n < e->first_eta_length) {
        // the array keeps its old, longer block
      }
      return kNoMemory;
    }
    e->first_eta_length = n;
    return 0;
  }
  free_array(env, &e->first_eta);
  e->first_eta = alloc_array<int32_t>(env, n);
  if (!e->first_eta) {
    e->first_eta_length = 0;
    return kNoMemory;
  }
  e->first_eta_length = n;
  return 0;
}

// first_eta for n positions, then the per-eta arrays for c etas.
template <class Tr> int eta_size(Environment *env, EtaOf<Tr> *e, int c, int automatic, int n) {
  int st = eta_size_first_eta<Tr>(env, e, n);
  if (st) return st;
  return eta_size_etas<Tr>(env, e, c, automatic);
}

// Entry arrays for n entries (lowered to the entry limit).
template <class Tr> int eta_size_entries(Environment *env, EtaOf<Tr> *e, typename Tr::Pos n) {
  using V = typename Tr::Value;
  if (n <= 0) {
    free_array(env, &e->entry_index);
    free_array(env, &e->entry_value);
    e->entry_capacity = 0;
    e->eta_count = 0;
    return 0;
  }
  if (n == e->entry_capacity) return 0;
  if (n > e->entry_limit) n = e->entry_limit;
  if (e->entry_capacity != 0 && e->entry_index && e->entry_value) {
    bool ok1 = realloc_array(env, &e->entry_index, n);
    bool ok2 = ok1 && realloc_array(env, &e->entry_value, n);
    if (!ok1 || !ok2) {
      if (ok1 && n < e->entry_capacity) {
        // the index array shrank: the entries beyond n are gone with it
        e->entry_capacity = n;
        if (eta_total(e) >= n) e->eta_count = 0;
      }
      return kNoMemory;
    }
    e->entry_capacity = n;
    if (eta_total(e) >= n) e->eta_count = 0;
    return 0;
  }
  free_array(env, &e->entry_index);
  free_array(env, &e->entry_value);
  e->entry_index = alloc_array<int32_t>(env, n);
  e->entry_value = alloc_array<V>(env, n);
  if (!e->entry_index || !e->entry_value) {
    free_array(env, &e->entry_index);
    free_array(env, &e->entry_value);
    e->entry_capacity = 0;
    e->eta_count = 0;
    return kNoMemory;
  }
  e->entry_capacity = n;
  e->eta_count = 0;
  return 0;
}

template <class Tr> void eta_free(Environment *env, EtaOf<Tr> *e) {
  free_array(env, &e->eta_pivot);
  free_array(env, &e->eta_start);
  free_array(env, &e->entry_index);
  free_array(env, &e->entry_value);
  free_array(env, &e->first_eta);
  e->eta_capacity = -1;
  e->interval_auto = 1;
  e->eta_count = 0;
  e->entry_capacity = 0;
  e->first_eta_length = 0;
}

template <class Tr> inline void eta_clear(EtaOf<Tr> *e) {
  e->eta_count = 0;
  e->unstable = 0;
}

// Room for k more entries (plus the spare slot of a trivial row): 0 room, 1 none.
template <class Tr> int eta_reserve(Environment *env, EtaOf<Tr> *e, typename Tr::Pos k) {
  using P = typename Tr::Pos;
  P total = eta_total(e);
  if (total > Tr::pos_max - k) return 1;
  P need = total + k;
  if (need < e->entry_capacity) return 0;
  if (need > e->entry_limit) return 1;
  P grown = e->entry_capacity;
  if (e->eta_count >= 5) {
    double est = static_cast<double>(need) * 1.2;
    if (e->interval_auto == 1) {
      if (e->eta_count < 100) est = est / (e->eta_count + 1) * 100.0;
    } else {
      est = est / (e->eta_count + 1) * e->eta_capacity;
    }
    P t = est >= static_cast<double>(Tr::pos_max) ? Tr::pos_max : static_cast<P>(est);
    grown = t > need ? t : need;
  }
  if (grown <= need) grown = (need > Tr::pos_max - k - 1) ? Tr::pos_max : need + k + 1;
  if (grown > e->entry_limit) grown = e->entry_limit;
  // The append needs one slot beyond the committed entries for a trivial row.
  if (grown <= need) return 1;
  P before = e->entry_capacity;
  if (eta_size_entries<Tr>(env, e, grown) != 0) {
    e->entry_limit = before;
    return 1;
  }
  return 0;
}

// Appends the eta of one update: pivot position p, the row (count k), the pivot
// value x.  A trivial row (the single entry (p, x)) stores no eta.
template <class Tr, class Row> void eta_append(EtaOf<Tr> *e, int p, const Row *row, WorkCounter *counter, double x) {
  using V = typename Tr::Value;
  using P = typename Tr::Pos;
  int k = row->count;
  e->last_row_count = k;
  P base = eta_total(e);
  if (k == 1 && row->indices[0] == p && static_cast<V>(row->values[0]) == static_cast<V>(x)) {
    e->entry_index[base] = p;
    e->entry_value[base] = static_cast<V>(1.0);
    e->last_appended = 0;
    return;
  }
  e->last_appended = 1;
  V r = static_cast<V>(1.0) / static_cast<V>(x);
  for (int j = 0; j < k; ++j) {
    e->entry_index[base + j] = row->indices[j];
    e->entry_value[base + j] = static_cast<V>(row->values[j]) * r;
  }
  int64_t work = 5 * static_cast<int64_t>(k);
  if (e->eta_count > 0) {
    for (int j = 0; j < k; ++j) {
      int i = row->indices[j];
      if (e->first_eta[i] > e->eta_count) e->first_eta[i] = e->eta_count;
    }
  } else {
    for (int i = 0; i < e->first_eta_length; ++i) e->first_eta[i] = kBigInt;
    for (int j = 0; j < k; ++j) e->first_eta[row->indices[j]] = 0;
    work += e->first_eta_length;
  }
  e->eta_pivot[e->eta_count] = p;
  e->eta_count += 1;
  e->eta_start[e->eta_count] = base + k;
  if (work > 0) clk_charge(counter, static_cast<uint64_t>(work));
}

// The row of the last append as a view (count, indices, values).
template <class Tr> void eta_last_row(const EtaOf<Tr> *e, int *count, const int32_t **indices,
                                      const typename Tr::Value **values) {
  typename Tr::Pos s = e->eta_start[e->eta_count - e->last_appended];
  *count = e->last_row_count;
  *indices = e->entry_index + s;
  *values = e->entry_value + s;
}
template <class Tr> inline void eta_hide_last(EtaOf<Tr> *e) { e->eta_count -= e->last_appended; }
template <class Tr> inline void eta_restore_last(EtaOf<Tr> *e) { e->eta_count += e->last_appended; }
template <class Tr> inline void eta_mark_unstable(EtaOf<Tr> *e) { e->unstable = 1; }

// Copy (the destination ends with the source's etas).
template <class Tr> int eta_copy(Environment *env, EtaOf<Tr> *d, const EtaOf<Tr> *s) {
  using V = typename Tr::Value;
  using P = typename Tr::Pos;
  Work w;
  d->eta_count = s->eta_count;
  if (s->eta_capacity < 0) {
    free_array(env, &d->eta_pivot);
    free_array(env, &d->eta_start);
    d->eta_capacity = -1;
    d->interval_auto = 1;
    d->eta_count = 0;
  } else if (d->eta_capacity != s->eta_capacity || !d->eta_pivot) {
    int count = s->eta_count;
    int st = eta_size_etas<Tr>(env, d, s->eta_capacity, s->interval_auto);
    d->eta_count = count;
    if (st) return st;
  }
  d->interval_auto = s->interval_auto;
  d->unstable = s->unstable;
  d->last_row_count = s->last_row_count;
  d->last_appended = s->last_appended;
  d->entry_limit = s->entry_limit > d->entry_capacity ? s->entry_limit : d->entry_capacity;
  if (d->entry_capacity < s->entry_capacity) {
    P want = s->entry_capacity < d->entry_limit ? s->entry_capacity : d->entry_limit;
    int count = d->eta_count;
    int st = eta_size_entries<Tr>(env, d, want);
    d->eta_count = count;
    if (st) return st;
  }
  if (d->first_eta_length != s->first_eta_length) {
    int st = eta_size_first_eta<Tr>(env, d, s->first_eta_length);
    if (st) return st;
  }
  if (s->eta_count > 0 && s->eta_capacity >= 0) {
    int c = s->eta_count;
    std::memcpy(d->eta_pivot, s->eta_pivot, sizeof(int32_t) * (c + 1));
    std::memcpy(d->eta_start, s->eta_start, sizeof(P) * (c + 1));
    w.add((c + 1) * static_cast<int64_t>(sizeof(int32_t) + sizeof(P)) / 4);
    if (s->first_eta_length > 0) {
      std::memcpy(d->first_eta, s->first_eta, sizeof(int32_t) * s->first_eta_length);
      w.add(s->first_eta_length);
    }
    P t = s->eta_start[c];
    // The slot after the entries may hold the entry of a trivial last row.
    P t_copy = t < s->entry_capacity ? t + 1 : t;
    if (t_copy > 0) {
      std::memcpy(d->entry_index, s->entry_index, sizeof(int32_t) * t_copy);
      std::memcpy(d->entry_value, s->entry_value, sizeof(V) * t_copy);
      w.add(static_cast<int64_t>(t) * static_cast<int64_t>(sizeof(int32_t) + sizeof(V)) / 4);
    }
  } else if (s->eta_capacity >= 0 && d->eta_start) {
    d->eta_start[0] = 0;
  }
  w.charge(counter_of(env));
  return 0;
}

// ---- Forward application

// Dense: every eta in order.  Work 3 T + 4 eta_count.
template <class Tr> void eta_ftran_dense(const EtaOf<Tr> *e, typename Tr::Value *x, WorkCounter *counter) {
  using V = typename Tr::Value;
  int c = e->eta_count;
  if (c <= 0) return;
  for (int q = 0; q < c; ++q) {
    V sum = 0;
    for (auto s = e->eta_start[q]; s < e->eta_start[q + 1]; ++s) sum += e->entry_value[s] * x[e->entry_index[s]];
    x[e->eta_pivot[q]] = sum;
  }
  int64_t t = e->eta_start[c];
  clk_charge(counter, static_cast<uint64_t>(3 * t + 4 * static_cast<int64_t>(c)));
}

// The first eta a list must pass (f) and the scan's charge.
template <class Tr> int eta_first_of_list(const EtaOf<Tr> *e, const int32_t *list, int n, int64_t *work) {
  int64_t t = eta_total(e);
  if (static_cast<int64_t>(n) >= 2 * t) return 0;
  int f = kBigInt;
  int j = 0;
  for (; j < n; ++j) {
    int fe = e->first_eta[list[j]];
    if (fe < f) f = fe;
    if (f == 0) break;
  }
  *work += 2 * static_cast<int64_t>(j);
  return f;
}

// With a list: from the first eta that touches a listed position; pivots that
// become nonzero are marked and listed.  Counted returns sum (entries + 1).
template <class Tr, bool Counted>
int64_t eta_ftran_list_impl(const EtaOf<Tr> *e, typename Tr::Value *x, int32_t *marks, int32_t *list, int *n,
                            WorkCounter *counter) {
  using V = typename Tr::Value;
  int c = e->eta_count;
  if (c <= 0) return 0;
  int64_t work = 0;
  int f = eta_first_of_list<Tr>(e, list, *n, &work);
  int64_t count = 0;
  int applied = 0;
  int len = *n;
  for (int q = f; q < c; ++q) {
    V sum = 0;
    auto b = e->eta_start[q], en = e->eta_start[q + 1];
    for (auto s = b; s < en; ++s) sum += e->entry_value[s] * x[e->entry_index[s]];
    int p = e->eta_pivot[q];
    x[p] = sum;
    if (!marks[p] && sum != 0) {
      marks[p] = 1;
      list[len++] = p;
    }
    ++applied;
    count += static_cast<int64_t>(en - b) + 1;
  }
  *n = len;
  work += 3 * static_cast<int64_t>(e->eta_start[c]) + (Counted ? 4 : 5) * static_cast<int64_t>(applied);
  clk_charge(counter, static_cast<uint64_t>(work));
  return Counted ? count : 0;
}

// Pair, dense: every eta on x and y.  Work 5 eta_count + 4 T; returns T.
template <class Tr, bool Listed>
int64_t eta_ftran_dense_pair_impl(const EtaOf<Tr> *e, typename Tr::Value *x, typename Tr::Value *y, int32_t *marks,
                                  int32_t *list, int *n, WorkCounter *counter) {
  using V = typename Tr::Value;
  int c = e->eta_count;
  if (c <= 0) return 0;
  int len = Listed ? *n : 0;
  for (int q = 0; q < c; ++q) {
    V sx = 0, sy = 0;
    for (auto s = e->eta_start[q]; s < e->eta_start[q + 1]; ++s) {
      V v = e->entry_value[s];
      int i = e->entry_index[s];
      sx += v * x[i];
      sy += v * y[i];
    }
    int p = e->eta_pivot[q];
    x[p] = sx;
    y[p] = sy;
    if (Listed && !marks[p] && sy != 0) {
      marks[p] = 1;
      list[len++] = p;
    }
  }
  if (Listed) *n = len;
  int64_t t = e->eta_start[c];
  clk_charge(counter, static_cast<uint64_t>((Listed ? 6 : 5) * static_cast<int64_t>(c) + 4 * t));
  return t;
}

// Pair with a list from the first eta of the list; returns the entries applied.
template <class Tr>
int64_t eta_ftran_list_pair(const EtaOf<Tr> *e, typename Tr::Value *x, typename Tr::Value *y, int32_t *marks,
                            int32_t *list, int *n, WorkCounter *counter) {
  using V = typename Tr::Value;
  int c = e->eta_count;
  if (c <= 0) return 0;
  int64_t work = 0;
  int f = eta_first_of_list<Tr>(e, list, *n, &work);
  int len = *n;
  int applied = 0;
  for (int q = f; q < c; ++q) {
    V sx = 0, sy = 0;
    for (auto s = e->eta_start[q]; s < e->eta_start[q + 1]; ++s) {
      V v = e->entry_value[s];
      int i = e->entry_index[s];
      sx += v * x[i];
      sy += v * y[i];
    }
    int p = e->eta_pivot[q];
    x[p] = sx;
    y[p] = sy;
    if (!marks[p] && (sx != 0 || sy != 0)) {
      marks[p] = 1;
      list[len++] = p;
    }
    ++applied;
  }
  *n = len;
  int64_t t = e->eta_start[c];
  work += 4 * t + 6 * static_cast<int64_t>(applied);
  clk_charge(counter, static_cast<uint64_t>(work));
  return f <= c ? static_cast<int64_t>(e->eta_start[c] - e->eta_start[f < c ? f : c]) : 0;
}

// ---- Backward application

// Dense, from the last eta whose pivot value is nonzero down to the first.
template <class Tr, bool Counted>
int64_t eta_btran_dense_impl(const EtaOf<Tr> *e, typename Tr::Value *x, WorkCounter *counter) {
  using V = typename Tr::Value;
  int c = e->eta_count;
  if (c <= 0) return 0;
  int last = c - 1;
  int64_t passed = 0;
  while (last >= 0 && x[e->eta_pivot[last]] == 0) {
    --last;
    ++passed;
  }
  int64_t applied = 0;
  for (int q = last; q >= 0; --q) {
    int p = e->eta_pivot[q];
    V t = x[p];
    if (t != 0) {
      x[p] = 0;
      for (auto s = e->eta_start[q]; s < e->eta_start[q + 1]; ++s) {
        int i = e->entry_index[s];
        x[i] = e->entry_value[s] * t + x[i];
      }
      applied += static_cast<int64_t>(e->eta_start[q + 1] - e->eta_start[q]);
    }
  }
  int64_t total = e->eta_start[c];
  int64_t work = 3 * total + 3 * static_cast<int64_t>(last + 1) + (Counted ? 2 : 1) * passed;
  clk_charge(counter, static_cast<uint64_t>(work));
  return Counted ? applied : 0;
}

// With a list: every eta from the last down; touched positions are listed.
template <class Tr, bool Counted>
int64_t eta_btran_list_impl(const EtaOf<Tr> *e, typename Tr::Value *x, int32_t *marks, int32_t *list, int *n,
                            WorkCounter *counter) {
  using V = typename Tr::Value;
  int c = e->eta_count;
  if (c <= 0) return 0;
  int len = *n;
  int64_t applied = 0;
  for (int q = c - 1; q >= 0; --q) {
    int p = e->eta_pivot[q];
    V t = x[p];
    if (t != 0) {
      x[p] = 0;
      for (auto s = e->eta_start[q]; s < e->eta_start[q + 1]; ++s) {
        int i = e->entry_index[s];
        x[i] = e->entry_value[s] * t + x[i];
        if (!marks[i]) {
          marks[i] = 1;
          list[len++] = i;
        }
      }
      applied += static_cast<int64_t>(e->eta_start[q + 1] - e->eta_start[q]);
    }
  }
  *n = len;
  int64_t total = e->eta_start[c];
  clk_charge(counter, static_cast<uint64_t>(3 * static_cast<int64_t>(c) + 4 * total));
  return Counted ? applied : 0;
}

}  // namespace luk
