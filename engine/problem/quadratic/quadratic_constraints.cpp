// quadratic_constraints: the store of quadratic constraints: appending with normalisation,
// freeing, resetting.
//
// Normalisation of the quadratic part sorts the terms by (column, row) after
// putting every term below the diagonal (row >= column); terms that meet at one
// position are summed in their input order.  The linear part sums repeated
// columns into their first occurrence.
#include "problem/quadratic/quadratic_constraints.h"

#include <algorithm>
#include <cstring>

#include "problem/model/capacity.h"
#include "runtime/runtime.h"

namespace {

Allocator *alloc_of(Environment *env) { return env ? env->allocator : mem_default_allocator(); }

WorkCounter *counter_of(Environment *env) { return env ? env_counter(env) : clk_get_default_counter(); }

// Room for n constraints: the items array grows to floor((n + 10) * 1.2)
// entries when n reaches its capacity; slots from count on are null.
int ensure_capacity(Environment *env, QconstrSet *set, int64_t n) {
  if (n < set->capacity) return 0;
  double grown = (static_cast<double>(n) + 10.0) * 1.2;
  int64_t cap = grown > 2147483647.0 ? n : static_cast<int64_t>(grown);
  if (cap > 2147483647) return VRNERR_LIMITS_TOO_BIG;
  Allocator *a = alloc_of(env);
  size_t bytes = static_cast<size_t>(cap) * sizeof(Qconstr *);
  auto *items = static_cast<Qconstr **>(set->items ? mem_realloc(a, set->items, bytes) : mem_alloc(a, bytes));
  if (!items) return VRNERR_NO_MEMORY;
  for (int64_t k = set->capacity; k < cap; ++k) items[k] = nullptr;
  set->items = items;
  set->capacity = static_cast<int32_t>(cap);
  return 0;
}

// Sorts the quadratic terms into (column, row) order, ties in input order, and
// sums the terms at one position; with the symmetric flag every off-diagonal
// pair must come twice with equal values.  The term count of c is updated.
int normalise_quadratic(Environment *env, Qconstr *c, int symmetric) {
  int64_t n = c->qnz;
  if (n == 0) return 0;
  for (int64_t k = 0; k < n; ++k)
    if (c->qrow[k] < c->qcol[k]) std::swap(c->qrow[k], c->qcol[k]);
  Allocator *a = alloc_of(env);
  auto *pos = static_cast<int64_t *>(mem_alloc(a, static_cast<size_t>(n) * sizeof(int64_t)));
  auto *copy = static_cast<double *>(mem_alloc(a, static_cast<size_t>(n) * sizeof(double)));
  if (!pos || !copy) {
    mem_free(a, &pos);
    mem_free(a, &copy);
    return VRNERR_NO_MEMORY;
  }
  for (int64_t k = 0; k < n; ++k) pos[k] = k;
  const int32_t *row = c->qrow, *col = c->qcol;
  std::sort(pos, pos + n, [&](int64_t x, int64_t y) {
    if (col[x] != col[y]) return col[x] < col[y];
    if (row[x] != row[y]) return row[x] < row[y];
    return x < y;
  });
  // Apply the permutation through the copy, one array after the other.
  // The indices go through the copy as doubles (exact for every int32).
  for (int64_t k = 0; k < n; ++k) copy[k] = c->qval[pos[k]];
  for (int64_t k = 0; k < n; ++k) c->qval[k] = copy[k];
  for (int64_t k = 0; k < n; ++k) copy[k] = c->qrow[pos[k]];
  for (int64_t k = 0; k < n; ++k) c->qrow[k] = static_cast<int32_t>(copy[k]);
  for (int64_t k = 0; k < n; ++k) copy[k] = c->qcol[pos[k]];
  for (int64_t k = 0; k < n; ++k) c->qcol[k] = static_cast<int32_t>(copy[k]);
  mem_free(a, &pos);
  mem_free(a, &copy);
  int32_t *r = c->qrow, *q = c->qcol;
  double *v = c->qval;
  if (symmetric) {
    for (int64_t k = 0; k < n;) {
      bool same_next = k + 1 < n && r[k + 1] == r[k] && q[k + 1] == q[k];
      if (r[k] == q[k]) {
        if (same_next) return VRNERR_Q_NOT_SYMMETRIC;
        k += 1;
      } else {
        if (!same_next || !(v[k + 1] == v[k])) return VRNERR_Q_NOT_SYMMETRIC;
        k += 2;
      }
    }
  }
  int64_t kept = 0;
  for (int64_t k = 0; k < n; ++k) {
    if (kept > 0 && r[kept - 1] == r[k] && q[kept - 1] == q[k]) {
      v[kept - 1] += v[k];
      continue;
    }
    r[kept] = r[k];
    q[kept] = q[k];
    v[kept++] = v[k];
  }
  c->qnz = kept;
  clk_charge(counter_of(env), 6u * static_cast<uint64_t>(n));
  return 0;
}

// Sums repeated columns of the linear part into their first occurrence.
int normalise_linear(Environment *env, Qconstr *c) {
  if (c->linnz == 0) return 0;
  int32_t m = 0;
  for (int32_t k = 0; k < c->linnz; ++k) m = std::max(m, c->linind[k]);
  Allocator *a = alloc_of(env);
  auto *map = static_cast<int64_t *>(mem_alloc(a, (static_cast<size_t>(m) + 1) * sizeof(int64_t)));
  if (!map) return VRNERR_NO_MEMORY;
  int64_t kept = lp_merge_duplicate_entries(c->linind, c->linval, 0, c->linnz, 0, map, counter_of(env));
  c->linnz = static_cast<int32_t>(kept);
  mem_free(a, &map);
  return 0;
}

}  // namespace

void qc_free_qconstr(Environment *env, Qconstr **slot) {
  if (!slot || !*slot) return;
  Allocator *a = alloc_of(env);
  Qconstr *c = *slot;
  mem_free(a, &c->linind);
  mem_free(a, &c->linval);
  mem_free(a, &c->qrow);
  mem_free(a, &c->qcol);
  mem_free(a, &c->qval);
  mem_free(a, slot);
}

void qc_free_qconstr_set(Environment *env, QconstrSet **slot) {
  if (!slot || !*slot) return;
  Allocator *a = alloc_of(env);
  QconstrSet *set = *slot;
  for (int32_t k = 0; k < set->count; ++k) qc_free_qconstr(env, &set->items[k]);
  mem_free(a, &set->items);
  util_free_name_set(a, &set->names);
  mem_free(a, slot);
}

int qc_reset_qconstr_set(Environment *env, QconstrSet **slot) {
  qc_free_qconstr_set(env, slot);
  *slot = static_cast<QconstrSet *>(mem_calloc(alloc_of(env), 1, sizeof(QconstrSet)));
  return *slot ? 0 : VRNERR_NO_MEMORY;
}

int qc_ensure_qconstr_capacity(Environment *env, QconstrSet *set, int n) { return ensure_capacity(env, set, n); }

int qc_append_qconstr(Environment *env, QconstrSet *set, int symmetric, int linnz, int64_t qnz, double rhs,
                      char sense, const int *linind, const double *linval, const int *qrow, const int *qcol,
                      const double *qval, const char *name) {
  if (!set) return VRNERR_NULL_POINTER;
  if (linnz < 0 || qnz < 0) return VRNERR_NO_MEMORY;
  if (qnz > 2147483647) return VRNERR_LIMITS_TOO_BIG;
  int st = ensure_capacity(env, set, static_cast<int64_t>(set->count) + 1);
  if (st) return st;
  Allocator *a = alloc_of(env);
  auto *c = static_cast<Qconstr *>(mem_calloc(a, 1, sizeof(Qconstr)));
  if (!c) return VRNERR_NO_MEMORY;
  c->linnz = linnz;
  c->qnz = qnz;
  c->rhs = rhs;
  c->sense = sense;
  bool ok = true;
  if (linnz > 0) {
    c->linind = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(linnz) * sizeof(int32_t)));
    c->linval = static_cast<double *>(mem_alloc(a, static_cast<size_t>(linnz) * sizeof(double)));
    ok = c->linind && c->linval;
    if (ok) {
      std::memcpy(c->linind, linind, static_cast<size_t>(linnz) * sizeof(int32_t));
      std::memcpy(c->linval, linval, static_cast<size_t>(linnz) * sizeof(double));
    }
  }
  if (ok && qnz > 0) {
    c->qrow = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(qnz) * sizeof(int32_t)));
    c->qcol = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(qnz) * sizeof(int32_t)));
    c->qval = static_cast<double *>(mem_alloc(a, static_cast<size_t>(qnz) * sizeof(double)));
    ok = c->qrow && c->qcol && c->qval;
    if (ok) {
      std::memcpy(c->qrow, qrow, static_cast<size_t>(qnz) * sizeof(int32_t));
      std::memcpy(c->qcol, qcol, static_cast<size_t>(qnz) * sizeof(int32_t));
      std::memcpy(c->qval, qval, static_cast<size_t>(qnz) * sizeof(double));
    }
  }
  st = ok ? 0 : VRNERR_NO_MEMORY;
  if (!st) st = normalise_quadratic(env, c, symmetric);
  if (!st) st = normalise_linear(env, c);
  if (!st && name && !set->names) {
    set->names = util_create_name_set(a, set->count, 17 * static_cast<int64_t>(set->count), 'q', 1, &st);
    if (set->names && set->count > 0) st = util_add_names(a, set->names, set->count, nullptr);
    if (st) util_free_name_set(a, &set->names);
  }
  if (!st && set->names) st = util_add_names(a, set->names, 1, name ? &name : nullptr);
  if (st) {
    qc_free_qconstr(env, &c);
    return st;
  }
  set->items[set->count++] = c;
  return 0;
}
