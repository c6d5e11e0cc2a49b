// lpinfo: creation, growth and release of the variable table and the scratch
// lists of the generated-parser LP reader.
#include "files/lpinfo.h"

#include <cstring>

#include "files/probfile.h"
#include "files/qprw.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Builds, enlarges, empties and frees the four tables the LP reader fills while parsing, and turns
// collected quadratic objective terms into column form. Each table is a zeroed struct with
// parallel arrays that share one capacity, which is stored only once every array has that size.
// The grow functions take their new size from grown_capacity and resize through grow_array, so the
// tables follow one rule. Memory comes from the environment's allocator, or the default one when
// env is null, so a table must be grown and freed with the same environment that created it.
Allocator *alloc_of(Environment *env) { return env ? env->allocator : mem_default_allocator(); }

// The common growth rule: 1.2 c + 100, the int maximum near the limit; 0 when
// no growth is possible.
int32_t grown_capacity(int32_t c) {
  double d = c;
  // The comparison is done in double, before any conversion, so 1.2 c + 100 can't exceed the
  // int32_t range: past 2147483547 the added 100 would do so.
  int64_t g = (d > 1789569705.8333335 || 1.2 * d > 2147483547.0) ? 2147483647 : static_cast<int64_t>(1.2 * d + 100.0);
  return g > c ? static_cast<int32_t>(g) : 0;
}

// Reallocates *p from old to n entries, the new ones set to fill.
template <class T>
bool grow_array(Allocator *a, T **p, int32_t old, int32_t n, T fill) {
  size_t want = static_cast<size_t>(n) * sizeof(T);
  void *q = *p ? mem_realloc(a, *p, want) : mem_alloc(a, want);
  if (!q) return false;
  *p = static_cast<T *>(q);
  for (int32_t k = old; k < n; ++k) (*p)[k] = fill;
  return true;
}

// A zeroed array of n entries.
template <class T>
T *zeroed(Allocator *a, int32_t n) {
  return static_cast<T *>(mem_calloc(a, static_cast<size_t>(n), sizeof(T)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Variable table

VarInfo *lpf_new_var_info(Environment *env, int32_t capacity, int *status) {
  // The struct is zeroed first, so count starts at 0 and members not yet set are null if a later
  // step fails.
  Allocator *a = alloc_of(env);
  if (capacity < 1) capacity = 1;
  int st = VRNERR_NO_MEMORY;
  auto *t = static_cast<VarInfo *>(mem_calloc(a, 1, sizeof(VarInfo)));
  if (t) {
    t->obj = zeroed<double>(a, capacity);
    t->lb = zeroed<double>(a, capacity);
    // The upper bounds and types have nonzero defaults, so they are allocated plain and filled
    // below, once all four arrays are known to exist.
    t->ub = static_cast<double *>(mem_alloc(a, static_cast<size_t>(capacity) * sizeof(double)));
    t->ctype = static_cast<char *>(mem_alloc(a, static_cast<size_t>(capacity)));
    if (t->obj && t->lb && t->ub && t->ctype) {
      for (int32_t k = 0; k < capacity; ++k) t->ub[k] = 1e20;
      std::memset(t->ctype, 'C', static_cast<size_t>(capacity));
      int nst = 0;
      t->names = util_create_name_set(a, capacity, 17 * static_cast<int64_t>(capacity), '?', 1, &nst);
      // A status from the name set replaces the out-of-memory default, but a 0 doesn't, so a null
      // result never comes with status 0.
      if (!t->names && nst) st = nst;
    }
    // Also reached when an array allocation failed; names is then still null from the zeroed
    // struct and control falls through to the cleanup.
    if (t->names) {
      util_set_name_entry_step(t->names, 60000);
      util_set_name_byte_step(t->names, 1020000);
      util_set_name_growth_mode(t->names, 0);
      t->capacity = capacity;
      *status = 0;
      return t;
    }
    lpf_free_var_info(env, &t);
  }
  *status = st;
  return nullptr;
}

// Takes the address of the caller's pointer; a null table is a no-op, so it can follow a failed
// creation or a release.
void lpf_free_var_info(Environment *env, VarInfo **table) {
  if (!table || !*table) return;
  Allocator *a = alloc_of(env);
  VarInfo *t = *table;
  mem_free(a, &t->obj);
  mem_free(a, &t->lb);
  mem_free(a, &t->ub);
  mem_free(a, &t->ctype);
  util_free_name_set(a, &t->names);
  mem_free(a, table);
}

// Resizes the four arrays only; the name set is left alone. The new entries must get the same
// defaults as in lpf_new_var_info, since the parser relies on them for new variables.
void lpf_grow_var_info(Environment *env, VarInfo *t, int *status) {
  int32_t n = grown_capacity(t->capacity);
  if (!n) {
    *status = VRNERR_LIMITS_TOO_BIG;
    return;
  }
  Allocator *a = alloc_of(env);
  int32_t c = t->capacity;
  // The chain stops at the first failure, when earlier arrays may already be longer. Capacity
  // still has the old value, which holds for all four, and a later call resizes them again from
  // there.
  bool ok = grow_array(a, &t->obj, c, n, 0.0) && grow_array(a, &t->lb, c, n, 0.0) &&
            grow_array(a, &t->ub, c, n, 1e20) && grow_array(a, &t->ctype, c, n, 'C');
  if (!ok) {
    *status = VRNERR_NO_MEMORY;
    return;
  }
  t->capacity = n;
  *status = 0;
}

void lpf_release_var_info(Environment *env, VarInfo **table, int32_t *count, double **obj, double **lb, double **ub,
                          char **ctype, NameSet **names, int32_t *capacity) {
  if (!table || !*table) return;
  VarInfo *t = *table;
  if (count) *count = t->count;
  if (capacity) *capacity = t->capacity;
  // Moves ownership: nulling the source keeps the final free from releasing an array the caller
  // now owns. With a null destination the array stays in the table and is freed with it, as
  // happens to ctype when all variables are continuous.
  auto take = [](auto **dst, auto **src) {
    if (dst) {
      *dst = *src;
      *src = nullptr;
    }
  };
  take(obj, &t->obj);
  take(lb, &t->lb);
  take(ub, &t->ub);
  take(ctype, &t->ctype);
  take(names, &t->names);
  lpf_free_var_info(env, table);
}

// ---------------------------------------------------------------------------
// Linear terms

LinInfo *lpf_new_lin_info(Environment *env, int32_t capacity, int *status) {
  Allocator *a = alloc_of(env);
  if (capacity < 1) capacity = 1;
  auto *t = static_cast<LinInfo *>(mem_calloc(a, 1, sizeof(LinInfo)));
  // The arrays are allocated left to right and the chain stops at the first null, so the cleanup
  // below sees only valid or null pointers.
  if (t && (t->ind = zeroed<int32_t>(a, capacity)) && (t->val = zeroed<double>(a, capacity))) {
    t->capacity = capacity;
    *status = 0;
    return t;
  }
  lpf_free_lin_info(env, &t);
  *status = VRNERR_NO_MEMORY;
  return nullptr;
}

void lpf_free_lin_info(Environment *env, LinInfo **table) {
  if (!table || !*table) return;
  Allocator *a = alloc_of(env);
  mem_free(a, &(*table)->ind);
  mem_free(a, &(*table)->val);
  mem_free(a, table);
}

// Only the count is cleared; arrays and capacity stay for the next construct, and old entries are
// simply overwritten.
void lpf_reset_lin_info(LinInfo *t) {
  if (t) t->count = 0;
}

void lpf_grow_lin_info(Environment *env, LinInfo *t, int *status) {
  int32_t n = grown_capacity(t->capacity);
  if (!n) {
    *status = VRNERR_LIMITS_TOO_BIG;
    return;
  }
  Allocator *a = alloc_of(env);
  int32_t c = t->capacity;
  if (!grow_array(a, &t->ind, c, n, 0) || !grow_array(a, &t->val, c, n, 0.0)) {
    *status = VRNERR_NO_MEMORY;
    return;
  }
  t->capacity = n;
  *status = 0;
}

// ---------------------------------------------------------------------------
// Breakpoints

PwlInfo *lpf_new_pwl_info(Environment *env, int32_t capacity, int *status) {
  Allocator *a = alloc_of(env);
  if (capacity < 1) capacity = 1;
  auto *t = static_cast<PwlInfo *>(mem_calloc(a, 1, sizeof(PwlInfo)));
  if (t && (t->x = zeroed<double>(a, capacity)) && (t->y = zeroed<double>(a, capacity))) {
    t->capacity = capacity;
    *status = 0;
    return t;
  }
  lpf_free_pwl_info(env, &t);
  *status = VRNERR_NO_MEMORY;
  return nullptr;
}

void lpf_free_pwl_info(Environment *env, PwlInfo **table) {
  if (!table || !*table) return;
  Allocator *a = alloc_of(env);
  mem_free(a, &(*table)->x);
  mem_free(a, &(*table)->y);
  mem_free(a, table);
}

void lpf_reset_pwl_info(PwlInfo *t) {
  if (t) t->count = 0;
}

void lpf_grow_pwl_info(Environment *env, PwlInfo *t, int *status) {
  int32_t n = grown_capacity(t->capacity);
  if (!n) {
    *status = VRNERR_LIMITS_TOO_BIG;
    return;
  }
  Allocator *a = alloc_of(env);
  int32_t c = t->capacity;
  if (!grow_array(a, &t->x, c, n, 0.0) || !grow_array(a, &t->y, c, n, 0.0)) {
    *status = VRNERR_NO_MEMORY;
    return;
  }
  t->capacity = n;
  *status = 0;
}

// ---------------------------------------------------------------------------
// Quadratic terms

QuadInfo *lpf_new_quad_info(Environment *env, int32_t capacity, int *status) {
  Allocator *a = alloc_of(env);
  if (capacity < 1) capacity = 1;
  auto *t = static_cast<QuadInfo *>(mem_calloc(a, 1, sizeof(QuadInfo)));
  if (t && (t->ind1 = zeroed<int32_t>(a, capacity)) && (t->ind2 = zeroed<int32_t>(a, capacity)) &&
      (t->val = zeroed<double>(a, capacity))) {
    t->capacity = capacity;
    *status = 0;
    return t;
  }
  lpf_free_quad_info(env, &t);
  *status = VRNERR_NO_MEMORY;
  return nullptr;
}

void lpf_free_quad_info(Environment *env, QuadInfo **table) {
  if (!table || !*table) return;
  Allocator *a = alloc_of(env);
  mem_free(a, &(*table)->ind1);
  mem_free(a, &(*table)->ind2);
  mem_free(a, &(*table)->val);
  mem_free(a, table);
}

void lpf_reset_quad_info(QuadInfo *t) {
  if (t) t->count = 0;
}

void lpf_grow_quad_info(Environment *env, QuadInfo *t, int *status) {
  int32_t n = grown_capacity(t->capacity);
  if (!n) {
    *status = VRNERR_LIMITS_TOO_BIG;
    return;
  }
  Allocator *a = alloc_of(env);
  int32_t c = t->capacity;
  if (!grow_array(a, &t->ind1, c, n, 0) || !grow_array(a, &t->ind2, c, n, 0) || !grow_array(a, &t->val, c, n, 0.0)) {
    *status = VRNERR_NO_MEMORY;
    return;
  }
  t->capacity = n;
  *status = 0;
}

// Needs out->ncols set beforehand. With no terms it returns 0 and leaves the image's quadratic
// arrays untouched.
int lpf_quadratic_objective_image(Environment *env, Allocator *a, int64_t count, const int32_t *ind1,
                                  const int32_t *ind2, const double *val, ProblemImage *out,
                                  const char *const *colnames) {
  if (count <= 0) return 0;
  int64_t m = 0;
  // Counts the entries exactly: a square needs one, a mixed term two. Terms (0,0,4) and (0,1,6)
  // give m = 3.
  for (int64_t k = 0; k < count; ++k) m += ind1[k] == ind2[k] ? 1 : 2;
  // Keeps m times 8 bytes below 2^63, so the sizes below can't overflow.
  if (m > 1152921504599999999LL) return VRNERR_LIMITS_TOO_BIG;
  auto *rows = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(m) * sizeof(int32_t)));
  auto *cols = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(m) * sizeof(int32_t)));
  auto *vals = static_cast<double *>(mem_alloc(a, static_cast<size_t>(m) * sizeof(double)));
  int st = rows && cols && vals ? 0 : VRNERR_NO_MEMORY;
  if (!st) {
    int64_t t = 0;
    for (int64_t k = 0; k < count; ++k) {
      const int32_t i = ind1[k], j = ind2[k];
      const double v = val[k];
      if (i == j) {
        rows[t] = i;
        cols[t] = j;
        vals[t++] = v;
      } else {
        // The two halves add up to the original coefficient: (0,1,6) is stored as (0,1,3) and
        // (1,0,3).
        rows[t] = i;
        cols[t] = j;
        vals[t++] = v / 2;
        rows[t] = j;
        cols[t] = i;
        vals[t++] = v / 2;
      }
    }
    st = qp_assemble_columns(env, m, out->ncols, &out->qbeg, &out->qcnt, &out->qind, &out->qval, &out->qnz, rows,
                                cols, vals, colnames, "objective", 0);
  }
  // The triplets are only input to the assembly, so they are released on success and failure
  // alike.
  mem_free(a, &rows);
  mem_free(a, &cols);
  mem_free(a, &vals);
  return st;
}
