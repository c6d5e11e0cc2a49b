// object_impl: the factor object of a problem (template).
//
// The object lives across factorizations: the constructor creates it (or
// reinitialises it, keeping its arrays), every factorization starts from a
// reset, and the free releases it with everything it owns.  All per-position
// arrays come from one block; the row file, the U column file, the L row copy,
// the eta arrays and the growth buffers grow separately and survive resets, so a
// refactorization allocates nothing in the common case.
#pragma once

#include <algorithm>

#include "problem/problem.h"
#include "lu/eta_impl.h"
#include "runtime/runtime.h"

namespace luk {

// The update-room floor for the refactorization interval: min(m, 50) * k + 1
// with k = 100 in automatic mode (the long form of the rule, with its overflow
// bound).
template <class Tr> int64_t update_room_floor(int m, int interval, int automatic) {
  if (automatic) return m < 50 ? static_cast<int64_t>(m) * 100 + 1 : 5001;
  int64_t k = interval;
  int64_t a;
  if (static_cast<double>(m) * static_cast<double>(k) + 1.0 > Tr::size_bound)
    a = Tr::pos_max;
  else
    a = static_cast<int64_t>(m) * k + 1;
  int64_t b = m < 50 ? static_cast<int64_t>(m) * k + 1 : 50 * k + 1;
  return a < b ? a : b;
}

// position_cap, the eta entry limit and the two reserves of the problem.
template <class Tr> void set_update_limits(FactorOf<Tr> *f, ProblemData *d) {
  using P = typename Tr::Pos;
  int m = f->dim;
  f->position_cap = Tr::position_cap;
  int c = f->etas.eta_capacity > 0 ? f->etas.eta_capacity : 0;
  double prod = static_cast<double>(m) * static_cast<double>(c) + 1.0;
  P limit = prod > Tr::eta_limit_bound ? f->position_cap : static_cast<P>(static_cast<int64_t>(m) * c + 1);
  f->etas.entry_limit = limit;
  if (d->lu_hint_a > static_cast<int64_t>(limit)) d->lu_hint_a = limit;
  if (d->lu_hint_b > static_cast<int64_t>(f->position_cap)) d->lu_hint_b = f->position_cap;
}

template <class Tr> void reset_body(Environment *env, FactorOf<Tr> *f) {
  f->factored = 0;
  f->factor_kept = 0;
  f->l_columns_only = 0;
  eta_clear<Tr>(&f->etas);
  f->col_singletons = 0;
  f->row_singletons = 0;
  f->u_empty_steps = 0;
  f->basis_nnz_at_factor = 0;
  f->lu_nnz_at_factor = 0;
  f->u_row_vec.count = 0;
  f->spike_vec.count = 0;
  f->u_row_position = -1;
  f->u_col_used = 0;
  f->u_row_capacity = 0;
  f->u_row_used = 0;
  if (f->growth_a || f->growth_b) {
    free_array(env, &f->growth_a);
    free_array(env, &f->growth_b);
    f->l_index = f->row_index;
    f->l_value = f->row_value;
  }
}

template <class Tr> void free_body(Environment *env, FactorOf<Tr> **fp) {
  FactorOf<Tr> *f = *fp;
  if (!f) return;
  reset_body<Tr>(env, f);
  util_free_int_heap(env, &f->heap);
  f->step_bits = nullptr;  // on the block
  eta_free<Tr>(env, &f->etas);
  free_array(env, &f->u_col_index);
  free_array(env, &f->u_col_value);
  free_array(env, &f->lrow_start);
  free_array(env, &f->lrow_end);
  free_array(env, &f->lrow_index);
  free_array(env, &f->lrow_value);
  free_array(env, &f->row_index);
  free_array(env, &f->row_value);
  f->l_index = nullptr;
  f->l_value = nullptr;
  free_array(env, &f->block);
  mem_free(env->allocator, static_cast<void *>(fp));
  *fp = nullptr;
}

template <class Tr> void free_factor(Environment *env, vrnlp *lp) {
  if (!lp || !lp->factor) return;
  FactorOf<Tr> *f = body<Tr>(lp->factor);
  free_body<Tr>(env, &f);
  lp->factor = nullptr;
}

template <class Tr> void reset_factor(Environment *env, vrnlp *lp) {
  if (!lp || !lp->factor) return;
  reset_body<Tr>(env, body<Tr>(lp->factor));
}

// Lays the per-position arrays of a new object on one block.
template <class Tr> int carve_block(Environment *env, FactorOf<Tr> *f, int m) {
  using V = typename Tr::Value;
  using P = typename Tr::Pos;
  size_t packed = std::is_same<V, double>::value ? util_packed_vector_bytes(m) : util_packed_vector_bytes_q(m);
  size_t total = 0;
  if (!mem_add_size(&total, 4, sizeof(V), static_cast<size_t>(7) * m, packed, static_cast<size_t>(2),
                    sizeof(P), static_cast<size_t>(6) * m, sizeof(int32_t), static_cast<size_t>(10) * m))
    return kNoMemory;
  // Each piece on its own 16-byte boundary.
  size_t need = 7 * round16(sizeof(V) * m) + 2 * packed + 6 * round16(sizeof(P) * m) +
                10 * round16(sizeof(int32_t) * m);
  if (need > total) total = need;
  // The words of the pending-step set, for a dimension the set takes.
  const size_t bits = m <= kStepSetLimit ? round16(sizeof(uint64_t) * step_set_words(m)) : 0;
  total += bits;
  char *b = static_cast<char *>(mem_alloc(env->allocator, total ? total : 1));
  if (!b) return kNoMemory;
  f->block = b;
  auto take = [&b](size_t bytes) {
    char *p = b;
    b += round16(bytes);
    return p;
  };
  f->pivot_inverse = reinterpret_cast<V *>(take(sizeof(V) * m));
  f->work_step = reinterpret_cast<V *>(take(sizeof(V) * m));
  f->work_a = reinterpret_cast<V *>(take(sizeof(V) * m));
  f->work_b = reinterpret_cast<V *>(take(sizeof(V) * m));
  f->work_c = reinterpret_cast<V *>(take(sizeof(V) * m));
  f->work_d = reinterpret_cast<V *>(take(sizeof(V) * m));
  f->work_e = reinterpret_cast<V *>(take(sizeof(V) * m));
  char *urow = b;
  b += packed;
  char *spike = b;
  b += packed;
  if constexpr (std::is_same<V, double>::value) {
    util_attach_packed_vector(&f->u_row_vec, urow, m);
    util_attach_packed_vector(&f->spike_vec, spike, m);
  } else {
    util_attach_packed_vector_q(&f->u_row_vec, urow, m);
    util_attach_packed_vector_q(&f->spike_vec, spike, m);
  }
  f->l_start = reinterpret_cast<P *>(take(sizeof(P) * m));
  f->l_end = reinterpret_cast<P *>(take(sizeof(P) * m));
  f->l_count = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * m));
  f->u_row_start = reinterpret_cast<P *>(take(sizeof(P) * m));
  f->u_row_end = reinterpret_cast<P *>(take(sizeof(P) * m));
  f->u_row_count = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * m));
  f->l_step_row = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * m));
  f->u_step_col = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * m));
  f->u_step_row = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * m));
  f->col_u_step = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * m));
  f->row_u_step = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * m));
  f->u_col_start = reinterpret_cast<P *>(take(sizeof(P) * m));
  f->u_col_end = reinterpret_cast<P *>(take(sizeof(P) * m));
  f->u_col_count = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * m));
  f->col_marks = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * m));
  f->row_marks = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * m));
  f->step_bits = bits ? reinterpret_cast<uint64_t *>(take(bits)) : nullptr;
  return 0;
}

// The constructor of this variant (lu_alloc_factor_d_nnz and its twins).
template <class Tr> int alloc_factor(Environment *env, vrnlp *lp) {
  using P = typename Tr::Pos;
  using V = typename Tr::Value;
  ProblemData *d = lp->data;
  int m = d->nrows;
  int interval = 0, automatic = 0;
  lp_get_refactor_interval(env, &interval, &automatic);
  int64_t w = update_room_floor<Tr>(m, interval, automatic);
  if (d->lu_hint_a < w) d->lu_hint_a = w;
  if (d->lu_hint_b < w) d->lu_hint_b = w;

  // A factor of another variant is released by its own variant first.
  if (lp->factor && (lp->factor->extended != Tr::extended || lp->factor->positions32 != Tr::positions32))
    lu_free_factor_of_variant(env, lp);
  FactorOf<Tr> *f = lp->factor ? body<Tr>(lp->factor) : nullptr;
  // An object built for another row count cannot serve this one: its arrays
  // are as long as the dimension it was built for.
  if (f && f->dim != m) {
    free_body<Tr>(env, &f);
    lp->factor = nullptr;
  }
  int st = 0;
  if (f && lp_has_factor(lp) && env->lp_params->advind != 0) {
    // Keep path: the factorization stays, the eta file is sized for the interval.
    f->refactor_votes = 0;
    st = eta_size_etas<Tr>(env, &f->etas, interval, automatic);
    if (st == 0) {
      set_update_limits<Tr>(f, d);
      st = eta_size_entries<Tr>(env, &f->etas, static_cast<P>(d->lu_hint_a));
    }
    if (st) free_factor<Tr>(env, lp);
    return st;
  }
  bool fresh = false;
  if (f) {
    reset_body<Tr>(env, f);
  } else {
    f = static_cast<FactorOf<Tr> *>(mem_calloc(env->allocator, 1, sizeof(FactorOf<Tr>)));
    if (!f) return kNoMemory;
    f->extended = Tr::extended;
    f->positions32 = Tr::positions32;
    lp->factor = f;
    fresh = true;
  }
  f->factored = 0;
  f->factor_kept = 0;
  f->dim = m;
  f->dense_threshold = 0.5;
  f->compressed = 0;
  f->l_columns_only = 0;
  f->col_singletons = 0;
  f->row_singletons = 0;
  f->u_empty_steps = 0;
  f->basis_nnz_at_factor = 0;
  f->lu_nnz_at_factor = 0;
  f->u_row_vec.count = 0;
  f->spike_vec.count = 0;
  f->u_row_position = -1;
  f->heap.count = 0;
  f->updates = 0;
  f->refactor_votes = 0;
  f->refresh_mark = 0;
  f->avg_cost = 0;
  f->fill = 0;
  f->solve_cost = 0;
  f->prev_updates = 0;
  f->col_singletons_first = 1;
  f->position_cap = 0;
  f->u_col_used = 0;
  f->u_row_capacity = 0;
  f->u_row_used = 0;
  f->basis_nnz = 0;
  f->l_nnz = 0;
  if (!fresh) {
    st = eta_size_etas<Tr>(env, &f->etas, interval, automatic);
    if (st == 0) {
      set_update_limits<Tr>(f, d);
      if (f->etas.entry_capacity != 0) st = eta_size_entries<Tr>(env, &f->etas, static_cast<P>(d->lu_hint_a));
    }
    eta_clear<Tr>(&f->etas);
    if (st) free_factor<Tr>(env, lp);
    return st;
  }
  f->u_col_capacity = 0;
  f->u_col_limit = 0;
  f->row_capacity = 0;
  f->lrow_capacity = 0;
  eta_init<Tr>(&f->etas);
  st = carve_block<Tr>(env, f, m);
  if (st == 0) st = util_init_int_heap(env, &f->heap, m);
  if (st == 0) st = eta_size<Tr>(env, &f->etas, interval, automatic, m);
  if (st) {
    free_factor<Tr>(env, lp);
    return st;
  }
  set_update_limits<Tr>(f, d);
  eta_clear<Tr>(&f->etas);
  std::memset(f->col_marks, 0, sizeof(int32_t) * m);
  std::memset(f->row_marks, 0, sizeof(int32_t) * m);
  if (f->step_bits) std::memset(f->step_bits, 0, sizeof(uint64_t) * step_set_words(m));
  for (int i = 0; i < m; ++i) {
    f->work_a[i] = 0;
    f->work_b[i] = 0;
    f->work_c[i] = 0;
    f->work_d[i] = 0;
  }
  f->l_index = nullptr;
  f->l_value = nullptr;
  if (m > 0) clk_charge(counter_of(env), 6 * static_cast<uint64_t>(m));
  (void)sizeof(V);
  return 0;
}

template <class Tr> void reset_unless_kept(Environment *env, vrnlp *lp) {
  if (!lp || !lp->factor) return;
  FactorOf<Tr> *f = body<Tr>(lp->factor);
  if (f->factor_kept)
    f->factored = 0;
  else
    reset_body<Tr>(env, f);
}

inline void keep_factor(vrnlp *lp) {
  if (!lp || !lp->factor) return;
  lp->factor->factor_kept = lp->factor->factored;
}

// The refactor vote: a random draw only where the answer depends on one.
template <class Tr> int should_refactor(Environment *env, vrnlp *lp) {
  if (!lp || !lp->factor) return 0;
  FactorOf<Tr> *f = body<Tr>(lp->factor);
  int u = f->updates;
  int v = f->refactor_votes;
  int answer = 0;
  if (v < 20) {
    if (u > 1)
      answer = 1;
    else if (u == 1)
      answer = util_random_double(env) > 0.5;
  } else if (u >= 1) {
    answer = util_random_double(env) > 0.95;
  }
  if (answer && u < 20) f->refactor_votes = v + 1;
  return answer;
}

template <class Tr> void set_unit_row_vector(LuFactor *lf, int position) {
  FactorOf<Tr> *f = body<Tr>(lf);
  f->u_row_vec.count = 1;
  f->u_row_vec.indices[0] = f->u_step_row[f->col_u_step[position]];
  f->u_row_vec.values[0] = 1.0;
  // The vector is the U-row of this position from now on: a solve for another
  // position must not take it for its own.
  f->u_row_position = position;
}

template <class Tr> void set_limits_of(vrnlp *lp) {
  if (!lp || !lp->factor) return;
  set_update_limits<Tr>(body<Tr>(lp->factor), lp->data);
}

// Copies count elements from src into *dst, growing *dst to cap elements first
// when have < cap; charges a unit per 4 bytes copied.
template <class T> bool copy_grow(Environment *env, T **dst, int64_t have, int64_t cap, const T *src, int64_t count,
                                  Work *w) {
  if (!*dst || have < cap) {
    if (!realloc_array(env, dst, cap)) return false;
  }
  if (count > 0) {
    std::memcpy(*dst, src, sizeof(T) * static_cast<size_t>(count));
    w->add(static_cast<int64_t>(sizeof(T)) * count / 4);
  }
  return true;
}

// The body copy: every scalar, every per-position array and every file; L is
// duplicated into the destination's own storage at the source's offsets.
template <class Tr> int copy_body(Environment *env, vrnlp *lp, FactorOf<Tr> *t, const FactorOf<Tr> *s) {
  using V = typename Tr::Value;
  using P = typename Tr::Pos;
  Work w;
  int m = s->dim;
  int st = 0;
  // The destination's own U row file extent, before its scalars are replaced.
  const int64_t t_used = t->row_index ? static_cast<int64_t>(t->u_row_used) : -1;
  const int64_t t_top = t->row_index ? static_cast<int64_t>(t->u_row_capacity) : -1;
  t->factored = s->factored;
  t->factor_kept = s->factor_kept;
  t->dense_threshold = s->dense_threshold;
  t->compressed = s->compressed;
  t->l_columns_only = s->l_columns_only;
  t->col_singletons = s->col_singletons;
  t->row_singletons = s->row_singletons;
  t->u_empty_steps = s->u_empty_steps;
  t->pivotal_count = s->pivotal_count;
  t->u_row_position = s->u_row_position;
  t->refresh_mark = s->refresh_mark;
  t->updates = s->updates;
  t->refactor_votes = s->refactor_votes;
  t->avg_cost = s->avg_cost;
  t->fill = s->fill;
  t->solve_cost = s->solve_cost;
  t->prev_updates = s->prev_updates;
  t->col_singletons_first = s->col_singletons_first;
  t->basis_nnz_at_factor = s->basis_nnz_at_factor;
  t->lu_nnz_at_factor = s->lu_nnz_at_factor;
  t->position_cap = s->position_cap;
  t->u_col_used = s->u_col_used;
  t->u_row_capacity = s->u_row_capacity;
  t->u_row_used = s->u_row_used;
  t->basis_nnz = s->basis_nnz;
  t->l_nnz = s->l_nnz;
  t->heap.count = 0;
  // Per-position arrays (the zero-between-calls scratch is zero in both).
  auto cp = [&w, m](auto *dst, const auto *src) {
    if (m > 0) {
      std::memcpy(dst, src, sizeof(*src) * static_cast<size_t>(m));
      w.add(static_cast<int64_t>(sizeof(*src)) * m / 4);
    }
  };
  cp(t->pivot_inverse, s->pivot_inverse);
  cp(t->l_start, s->l_start);
  cp(t->l_end, s->l_end);
  cp(t->l_count, s->l_count);
  cp(t->u_col_start, s->u_col_start);
  cp(t->u_col_end, s->u_col_end);
  cp(t->u_col_count, s->u_col_count);
  cp(t->u_row_start, s->u_row_start);
  cp(t->u_row_end, s->u_row_end);
  cp(t->u_row_count, s->u_row_count);
  cp(t->l_step_row, s->l_step_row);
  cp(t->u_step_col, s->u_step_col);
  cp(t->col_u_step, s->col_u_step);
  cp(t->u_step_row, s->u_step_row);
  cp(t->row_u_step, s->row_u_step);
  // The kept U-row and spike travel with their counts.
  t->u_row_vec.count = s->u_row_vec.count;
  t->spike_vec.count = s->spike_vec.count;
  if (s->u_row_vec.count > 0) {
    std::memcpy(t->u_row_vec.indices, s->u_row_vec.indices, sizeof(int32_t) * s->u_row_vec.count);
    std::memcpy(t->u_row_vec.values, s->u_row_vec.values, sizeof(V) * s->u_row_vec.count);
  }
  if (s->spike_vec.count > 0) {
    std::memcpy(t->spike_vec.indices, s->spike_vec.indices, sizeof(int32_t) * s->spike_vec.count);
    std::memcpy(t->spike_vec.values, s->spike_vec.values, sizeof(V) * s->spike_vec.count);
  }
  // Row file: the U part (index slots 0 .. u_row_capacity, values 0 .. u_row_used)
  // and, while L lives there, the L area above it.  Every U entry lies in the
  // slots 0 .. u_row_used (an update may fill slot u_row_used itself); above it
  // up to u_row_capacity every index slot is free (-1) in any factor.  So only
  // the used slots are copied, and the free ones are written where the
  // destination's own file may hold anything else: its used slots, the slots
  // above its own U part and any slot its grown arrays add.  The charge is that
  // of the whole U part.
  bool l_in_file = s->growth_a == nullptr && s->row_index != nullptr && s->l_index == s->row_index;
  if (s->row_index && s->row_value) {
    if (!t->row_index || !t->row_value || t->row_capacity < s->row_capacity) {
      if (!realloc_array(env, &t->row_index, static_cast<int64_t>(s->row_capacity) + 1) ||
          !realloc_array(env, &t->row_value, static_cast<int64_t>(s->row_capacity))) {
        st = kNoMemory;
        goto done;
      }
      t->row_capacity = s->row_capacity;
    }
    int64_t ni = static_cast<int64_t>(s->u_row_capacity) + 1;
    if (ni > static_cast<int64_t>(s->row_capacity) + 1) ni = static_cast<int64_t>(s->row_capacity) + 1;
    int64_t nv = static_cast<int64_t>(s->u_row_used);
    if (nv > s->row_capacity) nv = s->row_capacity;
    int64_t nu = static_cast<int64_t>(s->u_row_used) + 1;
    if (nu > ni) nu = ni;
    int64_t nuv = nu < static_cast<int64_t>(s->row_capacity) ? nu : static_cast<int64_t>(s->row_capacity);
    if (nu > 0) std::memcpy(t->row_index, s->row_index, sizeof(int32_t) * static_cast<size_t>(nu));
    if (nuv > 0) std::memcpy(t->row_value, s->row_value, sizeof(V) * static_cast<size_t>(nuv));
    const int64_t low_end = t_used + 1 < ni ? t_used + 1 : ni;
    if (low_end > nu) std::fill(t->row_index + nu, t->row_index + low_end, -1);
    const int64_t high_begin = t_top + 1 > nu ? t_top + 1 : nu;
    if (ni > high_begin) std::fill(t->row_index + high_begin, t->row_index + ni, -1);
    w.add((4 * ni + static_cast<int64_t>(sizeof(V)) * nv) / 4);
    if (l_in_file) {
      int64_t lo = static_cast<int64_t>(s->u_row_capacity) + 1;
      int64_t hi = s->row_capacity;
      if (hi > lo) {
        std::memcpy(t->row_index + lo, s->row_index + lo, sizeof(int32_t) * static_cast<size_t>(hi - lo));
        std::memcpy(t->row_value + lo, s->row_value + lo, sizeof(V) * static_cast<size_t>(hi - lo));
        w.add((hi - lo) * static_cast<int64_t>(4 + sizeof(V)) / 4);
      }
    }
  }
  // L: the destination's own copy, never the source's storage.
  free_array(env, &t->growth_a);
  free_array(env, &t->growth_b);
  if (s->growth_a && s->growth_b) {
    // The buffers hold L from offset 0 to the end of its last column (the row
    // file's extent says nothing of them once an update moved L out of it).
    int64_t nl = 0;
    for (int k = 0; k < m; ++k)
      if (s->l_end[k] > s->l_start[k] && static_cast<int64_t>(s->l_end[k]) > nl) nl = s->l_end[k];
    w.add(2 * static_cast<int64_t>(m));
    t->growth_a = alloc_array<int32_t>(env, nl);
    t->growth_b = alloc_array<V>(env, nl);
    if (!t->growth_a || !t->growth_b) {
      st = kNoMemory;
      goto done;
    }
    if (nl > 0) {
      std::memcpy(t->growth_a, s->growth_a, sizeof(int32_t) * static_cast<size_t>(nl));
      std::memcpy(t->growth_b, s->growth_b, sizeof(V) * static_cast<size_t>(nl));
      w.add(nl * static_cast<int64_t>(4 + sizeof(V)) / 4);
    }
    t->l_index = t->growth_a;
    t->l_value = t->growth_b;
  } else {
    t->l_index = t->row_index;
    t->l_value = t->row_value;
  }
  // L row copy: a factored source's rows use its first l_nnz entries (the rest
  // is room left by an earlier, larger L); only those are copied, the charge is
  // that of the whole copy.
  if (s->lrow_index && s->lrow_value && s->lrow_capacity > 0) {
    int64_t used = s->lrow_capacity;
    if (s->factored && !s->l_columns_only && static_cast<int64_t>(s->l_nnz) < used)
      used = s->l_nnz < 0 ? 0 : static_cast<int64_t>(s->l_nnz);
    if (!copy_grow(env, &t->lrow_index, t->lrow_capacity, s->lrow_capacity, s->lrow_index, used, &w) ||
        !copy_grow(env, &t->lrow_value, t->lrow_capacity, s->lrow_capacity, s->lrow_value, used, &w)) {
      st = kNoMemory;
      goto done;
    }
    const int64_t cap = s->lrow_capacity;
    const int64_t vb = static_cast<int64_t>(sizeof(V));
    w.add(4 * cap / 4 - 4 * used / 4 + vb * cap / 4 - vb * used / 4);
    if (t->lrow_capacity < s->lrow_capacity) t->lrow_capacity = s->lrow_capacity;
  } else {
    free_array(env, &t->lrow_index);
    free_array(env, &t->lrow_value);
    t->lrow_capacity = 0;
  }
  if (s->lrow_start && s->lrow_end) {
    if (!copy_grow(env, &t->lrow_start, t->lrow_start ? m : 0, m, s->lrow_start, m, &w) ||
        !copy_grow(env, &t->lrow_end, t->lrow_end ? m : 0, m, s->lrow_end, m, &w)) {
      st = kNoMemory;
      goto done;
    }
  } else {
    free_array(env, &t->lrow_start);
    free_array(env, &t->lrow_end);
  }
  // U column file.
  if (s->u_col_index && s->u_col_value && s->u_col_capacity > 0) {
    if (!copy_grow(env, &t->u_col_index, t->u_col_capacity, s->u_col_capacity, s->u_col_index,
                   static_cast<int64_t>(s->u_col_used), &w) ||
        !copy_grow(env, &t->u_col_value, t->u_col_capacity, s->u_col_capacity, s->u_col_value,
                   static_cast<int64_t>(s->u_col_used), &w)) {
      st = kNoMemory;
      goto done;
    }
    if (t->u_col_capacity < s->u_col_capacity) t->u_col_capacity = s->u_col_capacity;
    t->u_col_limit = s->u_col_limit;
  } else {
    free_array(env, &t->u_col_index);
    free_array(env, &t->u_col_value);
    t->u_col_capacity = 0;
    t->u_col_limit = s->u_col_limit;
  }
  st = eta_copy<Tr>(env, &t->etas, &s->etas);
  if (st == 0) lp->data->lu_hint_a = t->etas.entry_capacity;
done:
  w.charge(counter_of(env));
  (void)sizeof(P);
  return st;
}

// The destination problem's factor becomes a copy of the source factor (of this
// variant): a factor of another variant or dimension is replaced first.
template <class Tr> int copy_factor(Environment *env, vrnlp *dst, const LuFactor *src) {
  if (!env || !dst || !dst->data || !src) return 1003;
  const FactorOf<Tr> *s = body<Tr>(src);
  if (dst->data->nrows != s->dim) return 1003;
  if (dst->factor && (dst->factor->extended != src->extended || dst->factor->positions32 != src->positions32 ||
                      dst->factor->dim != s->dim))
    lu_free_factor_of_variant(env, dst);
  if (!dst->factor) {
    int st = alloc_factor<Tr>(env, dst);
    if (st) return st;
  }
  FactorOf<Tr> *t = body<Tr>(dst->factor);
  if (t == s) return 0;
  return copy_body<Tr>(env, dst, t, s);
}

}  // namespace luk
