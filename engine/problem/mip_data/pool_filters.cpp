// pool_filters: the filter set of a problem's solution pool and the bodies of
// the filter API.
#include "problem/mip_data/pool_filters.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "problem/model/api_check.h"
#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/solution_pool.h"
#include "problem/model/predicates.h"
#include "runtime/runtime.h"
#include "problem/model/services.h"

namespace {

// Keeps the filters that accept or reject solutions for a problem's solution pool, each bounding a
// weighted distance from reference values, a linear expression or the objective. The set hangs in
// the problem's pool holder, so problems that share a holder share the filters. The add bodies run
// common checks, create the set on demand, build a filter as one memory block and append it; the
// readers check the index and copy terms out under the read lock. Appending, deleting and column
// renumbering take the write lock. When columns are deleted, filter terms and stored pool vectors
// are both brought to the new numbering.
PoolFilterSet *set_of(const vrnlp *lp) { return lp && lp->pool_holder ? lp->pool_holder->pool_filters : nullptr; }

// NaN: 1225; infinite: 1233.
int check_finite(int n, const double *v) {
  // An absent array passes, which lets callers hand over optional weights or references without
  // testing them first.
  if (!v) return 0;
  for (int i = 0; i < n; ++i) {
    if (std::isnan(v[i])) return VRNERR_NAN;
    // DBL_MAX itself still passes; an infinity is the value that exceeds it.
    if (std::fabs(v[i]) > DBL_MAX) return VRNERR_DBL_MAX;
  }
  return 0;
}

// The common entry of the two adds (range: the range filter's): problem
// checks, the data check, the index check and the filter set (made without a
// type string when absent).
int add_entry(Environment *env, vrnlp *lp, double lower, double upper, int count, const int *indices,
              const double *a, const double *b, bool arrays_given, bool range, PoolFilterSet **set) {
  // The order of the tests decides which status a caller sees when several things are wrong at
  // once: problem state first, then count, then missing arrays, then their contents.
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp_is_mip(lp)) return VRNERR_NOT_MIP;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (count < 0) return VRNERR_BAD_ARGUMENT;
  // The caller decides which arrays are required and passes the result in, so a filter with count
  // 0 still needs non-null pointers.
  if (!arrays_given) return VRNERR_NULL_POINTER;
  if (env->lp_params->datacheck) {
    // The bounds are tested for NaN alone, so an infinite lower or upper is accepted as an open
    // side.
    if (std::isnan(lower) || std::isnan(upper)) return VRNERR_NAN;
    if ((st = check_finite(count, a)) || (st = check_finite(count, b))) return st;
  }
  // The pool reads each solution at the filter's columns: a range filter's
  // indices are checked whatever the data-check setting (a diversity
  // filter's fail its binary-column test when they lie outside).
  if ((env->lp_params->datacheck || range) && (st = api_check_index_range(env, 'c', lp->data->ncols, count, indices)))
    return st;
  if (!lp->pool_holder) return VRNERR_NO_PROBLEM;
  // When a set already exists this test is passed over even with a capacity below 1. The call
  // below then returns 0 with a null set, which is why both add bodies test the set again after a
  // zero status.
  if (!lp->pool_holder->pool_filters && env->mip_params->solnpoolcapacity < 1) return VRNERR_NO_SOLNPOOL;
  return mip_pool_filters_get_or_create(set, env, lp, 0);
}

// Reader entry: the set and a checked index.
int reader_entry(Environment *env, vrnlp *lp, int index, PoolFilterSet **set) {
  // Unlike the adds, reading does not require a mixed-integer problem and creates nothing: a
  // problem without a set reports VRNERR_NO_SOLNPOOL.
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp->pool_holder) return VRNERR_NO_PROBLEM;
  *set = lp->pool_holder->pool_filters;
  if (!*set) return VRNERR_NO_SOLNPOOL;
  if (index < 0 || index >= (*set)->count) return VRNERR_INDEX_RANGE;
  return 0;
}

// Releases what the set owns but neither the set record nor its lock, which the caller disposes of
// afterwards.
void free_set_contents(Environment *env, PoolFilterSet *set) {
  for (int i = 0; i < set->count; ++i) mip_pool_free_filter(env, &set->filters[i]);
  mem_free(env->allocator, &set->filters);
  util_free_name_set(env->allocator, &set->names);
  mem_free(env->allocator, &set->types);
}

// Removes filter i (write lock held): freed, name deleted, later ones shifted.
void delete_one(Environment *env, PoolFilterSet *set, int i) {
  // Freeing comes first because the shift then overwrites this slot. Deleting filter 1 of 4 moves
  // filters 2 and 3 down to 1 and 2, and old slot 3 becomes null.
  mip_pool_free_filter(env, &set->filters[i]);
  for (int k = i + 1; k < set->count; ++k) set->filters[k - 1] = set->filters[k];
  set->filters[--set->count] = nullptr;
  // Names are matched to filters by position, so the name at the same index has to go too, or
  // every later filter would take its neighbour's name.
  if (set->names) util_delete_name(env->allocator, set->names, i);
  ++set->deleted_count;
}

// Drops the terms of -1 entries of map (or renumbers them), keeping order.
void renumber(PoolFilter *f, const int *map, int first, int last, uint64_t *work) {
  // Terms are compacted in place. This works because kept never runs ahead of t, so no term is
  // overwritten before it has been read.
  int kept = 0;
  for (int t = 0; t < f->count; ++t) {
    int j = f->indices[t];
    int nj;
    // Without a map, the deleted range closes up: with first 2 and last 4, column 1 stays 1,
    // column 3 gives -1 and column 6 becomes 3.
    if (map) nj = map[j];
    else nj = j < first ? j : j > last ? j - (last - first + 1) : -1;
    *work += 3;
    if (nj < 0) continue;
    f->indices[kept] = nj;
    // Weights and reference values are optional arrays parallel to the indices; those present must
    // move together with their index, or a value would be paired with the wrong column.
    if (f->weights) f->weights[kept] = f->weights[t];
    if (f->reference) f->reference[kept] = f->reference[t];
    ++kept;
    if (f->kind == MIP_POOL_RNG_FILTER) *work += 4;
  }
  // The block keeps its original size; the shorter count is all that hides the dropped tail.
  f->count = kept;
}

// The write lock covers the whole pass, so a getter holding the read lock cannot copy a filter
// whose terms are half renumbered. Work is summed locally and charged once, after the unlock.
void renumber_all(Environment *env, PoolFilterSet *set, const int *map, int first, int last) {
  thr_rwlock_write(env, &set->lock);
  uint64_t work = 0;
  for (int i = 0; i < set->count; ++i) {
    renumber(set->filters[i], map, first, last, &work);
    ++work;
  }
  thr_rwlock_unlock(&set->lock);
  clk_charge(env_counter(env), work);
}

}  // namespace

// ---------------------------------------------------------------------------
// The set

int mip_pool_filters_get_or_create(PoolFilterSet **out, Environment *env, vrnlp *lp, int with_types) {
  *out = nullptr;
  // A pool capacity below 1 is not an error here: the caller gets status 0 and a null set and has
  // to test for it.
  if (env->mip_params->solnpoolcapacity < 1) return 0;
  if (!lp_is_valid(lp) || !lp->pool_holder) return VRNERR_NO_PROBLEM;
  // The set is attached to the holder and takes its column count and sense from there, not from
  // the problem passed in, which may be a different one.
  vrnlp *holder = lp->pool_holder;
  // An existing set is returned as it is, so with_types has an effect just when the set is
  // created.
  if (holder->pool_filters) {
    *out = holder->pool_filters;
    return 0;
  }
  auto *set = static_cast<PoolFilterSet *>(mem_calloc(env->allocator, 1, sizeof(PoolFilterSet)));
  if (!set) return VRNERR_NO_MEMORY;
  set->column_count = holder->data->ncols;
  set->objective_sense = holder->data->objsen;
  set->integrality_tolerance = env->mip_params->epint;
  set->last_intensity = -1;
  set->last_phase = -1;
  int st = 0;
  if (with_types) {
    int k = 0;
    st = mip_pool_build_types(env, holder, &set->types, &k);
  }
  // The lock is initialized last, so the failure path below has memory to free but no lock to
  // destroy.
  if (!st) st = thr_init_rwlock(env, &set->lock);
  if (st) {
    mem_free(env->allocator, &set->types);
    mem_free(env->allocator, &set);
    return st;
  }
  // The set is published on the holder after every step has succeeded, so a failed creation leaves
  // the holder without a set.
  holder->pool_filters = set;
  *out = set;
  return 0;
}

// Same as the call above but with a type string; the add functions ask for a set without one.
int mip_pool_filters_create(PoolFilterSet **out, Environment *env, vrnlp *lp) {
  return mip_pool_filters_get_or_create(out, env, lp, 1);
}

// A null slot or an empty one is accepted. The contents go first, then the lock, then the record
// that holds them both.
void mip_pool_filters_free(Environment *env, PoolFilterSet **set_p) {
  if (!set_p || !*set_p) return;
  free_set_contents(env, *set_p);
  thr_destroy_rwlock(&(*set_p)->lock);
  mem_free(env->allocator, set_p);
}

void mip_pool_filters_drop_types(Environment *env, PoolFilterSet *set) {
  if (set) mem_free(env->allocator, &set->types);
}

// Puts the run markers back to the values a new set starts with; filters, names and types stay.
void mip_pool_filters_reset_run(PoolFilterSet *set) {
  if (!set) return;
  set->last_intensity = -1;
  set->last_phase = -1;
  set->deleted_count = 0;
}

// Without a set the answer is -1, which separates that case from a new set, whose zeroed record
// gives phase 0.
int mip_pool_filters_current_phase(const vrnlp *lp) {
  const PoolFilterSet *s = set_of(lp);
  return s ? s->current_phase : -1;
}

int mip_pool_filters_phase2_started(const vrnlp *lp) {
  const PoolFilterSet *s = set_of(lp);
  return s && s->progress == 2;
}

int mip_pool_filters_count(const PoolFilterSet *set) { return set ? set->count : 0; }

void mip_pool_filters_set_integrality_tolerance(PoolFilterSet *set, double value) {
  if (set) set->integrality_tolerance = value;
}

// ---------------------------------------------------------------------------
// Filter records

namespace {

// Builds the record and its arrays in a single allocation, laid out as header, indices, then a,
// then b. A null a or b takes no space and leaves its pointer null. The input arrays are copied,
// so the caller keeps its own.
PoolFilter *make_filter(Environment *env, int kind, int count, const int *indices, const double *a, const double *b,
                        double lower, double upper, int *status) {
  const int n = std::max(count, 0);
  // Header and index array are each rounded up to a multiple of 16 so that the doubles after them
  // stay aligned. With 3 terms the indices need 12 bytes and occupy 16; each double array then
  // takes 24.
  const size_t head = (sizeof(PoolFilter) + 15) / 16 * 16;
  const size_t ints = (sizeof(int32_t) * n + 15) / 16 * 16;
  const size_t dbl = sizeof(double) * n;
  const size_t bytes = head + ints + (a ? dbl : 0) + (b ? dbl : 0);
  auto *block = static_cast<unsigned char *>(mem_alloc(env->allocator, bytes));
  if (!block) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  auto *f = reinterpret_cast<PoolFilter *>(block);
  f->kind = kind;
  f->count = n;
  f->indices = reinterpret_cast<int32_t *>(block + head);
  unsigned char *p = block + head + ints;
  f->weights = a ? reinterpret_cast<double *>(p) : nullptr;
  if (a) p += dbl;
  f->reference = b ? reinterpret_cast<double *>(p) : nullptr;
  // With no terms the copies are skipped, so the input pointers are not read.
  if (n) {
    std::copy_n(indices, n, f->indices);
    if (a) std::memcpy(f->weights, a, dbl);
    if (b) std::memcpy(f->reference, b, dbl);
  }
  f->lower = lower;
  f->upper = upper;
  *status = 0;
  return f;
}

}  // namespace

// Weights may be null, which makes each term count with weight 1 when the filter is evaluated and
// when it is read back.
PoolFilter *mip_pool_make_div_filter(Environment *env, int count, const int *indices, const double *weights,
                                     const double *reference, double lower, double upper, int *status) {
  return make_filter(env, MIP_POOL_DIV_FILTER, count, indices, weights, reference, lower, upper, status);
}

// With no terms the values pointer is dropped; such a filter is evaluated on the objective value
// instead of on a sum.
PoolFilter *mip_pool_make_rng_filter(Environment *env, int count, const int *indices, const double *values,
                                     double lower, double upper, int *status) {
  return make_filter(env, MIP_POOL_RNG_FILTER, count, indices, count > 0 ? values : nullptr, nullptr, lower, upper,
                     status);
}

// One release is enough because the index, weight and reference arrays lie inside the filter's own
// block.
void mip_pool_free_filter(Environment *env, PoolFilter **filter_p) { mem_free(env->allocator, filter_p); }

// Computes one number for the solution and tests it against the closed interval from lower to
// upper. For a diversity filter with reference 1, 0 and solution values 0, 1 the unweighted
// distance is 2, so a lower bound of 3 rejects it and a lower bound of 2 accepts it. x must cover
// every column the filter names.
int mip_pool_filter_accepts(const PoolFilter *f, const double *x, double objective, uint64_t *work) {
  double v;
  if (f->kind == MIP_POOL_RNG_FILTER) {
    // A range filter without terms bounds the objective, and no work is counted for it.
    if (f->count == 0) {
      v = objective;
    } else {
      v = 0;
      for (int t = 0; t < f->count; ++t) v += f->weights[t] * x[f->indices[t]];
      *work += 2 * static_cast<uint64_t>(f->count);
    }
  } else {
    // Without reference values there is no distance to measure, so the solution is accepted
    // whatever the bounds.
    if (!f->reference) return 1;
    v = 0;
    for (int t = 0; t < f->count; ++t) {
      const double d = std::fabs(x[f->indices[t]] - f->reference[t]);
      v += f->weights ? f->weights[t] * d : d;
    }
    *work += (f->weights ? 4 : 3) * static_cast<uint64_t>(f->count);
  }
  // Written as a negated rejection, so values equal to a bound pass, and so does a NaN, since both
  // comparisons are then false.
  return !(v < f->lower || v > f->upper);
}

// Adds the filter at the end and keeps names in step. Ownership depends on how far it gets: if
// growing the array fails, the filter is not in the set and still belongs to the caller; if a name
// step fails, the status is nonzero but the filter is already in the set, which owns it.
int mip_pool_filters_append(Environment *env, PoolFilterSet *set, PoolFilter *filter, const char *name) {
  thr_rwlock_write(env, &set->lock);
  if (set->count == set->capacity) {
    // Stops before the doubling below would overflow a 32-bit int.
    if (set->capacity >= (1 << 30)) {
      thr_rwlock_unlock(&set->lock);
      return VRNERR_NO_MEMORY;
    }
    // Capacity runs 1, 2, 4, 8 and so on, so repeated adds seldom reallocate.
    const int cap = set->capacity ? 2 * set->capacity : 1;
    const size_t bytes = sizeof(PoolFilter *) * static_cast<size_t>(cap);
    auto *a = static_cast<PoolFilter **>(set->filters ? mem_realloc(env->allocator, set->filters, bytes)
                                                      : mem_alloc(env->allocator, bytes));
    if (!a) {
      thr_rwlock_unlock(&set->lock);
      return VRNERR_NO_MEMORY;
    }
    for (int i = set->capacity; i < cap; ++i) a[i] = nullptr;
    set->filters = a;
    set->capacity = cap;
  }
  // Number of filters that were there before this one; if names start now, that many entries must
  // come before the new name.
  const int before = set->count;
  set->filters[set->count++] = filter;
  int st = 0;
  // The name set is created when the first named filter arrives. Until then unnamed filters cost
  // nothing, and readers treat a null name set as having no names.
  if (name && !set->names) {
    set->names = util_create_name_set(env->allocator, std::max(set->count, 1),
                                      17 * static_cast<int64_t>(std::max(set->count, 1)), 'f', 1, &st);
    // Earlier filters need entries so that name i belongs to filter i. If the third filter is the
    // first with a name, before is 2: one entry is added for filter 0, one for filter 1, and the
    // new name lands at index 2.
    if (!st && before > 0) {
      const char *first = "defobj";
      st = util_add_names(env->allocator, set->names, 1, &first);
      if (!st && before > 1) st = util_add_names(env->allocator, set->names, before - 1, nullptr);
    }
  }
  // Once a name set exists each new filter gets an entry, a null list standing in for a missing
  // name; otherwise later names would slip out of position.
  if (!st && set->names) {
    const char *n = name;
    st = name ? util_add_names(env->allocator, set->names, 1, &n) : util_add_names(env->allocator, set->names, 1,
                                                                                      nullptr);
  }
  thr_rwlock_unlock(&set->lock);
  return st;
}

// ---------------------------------------------------------------------------
// API bodies

int mip_pool_add_div_filter(Environment *env, vrnlp *lp, double lower, double upper, int count, const int *indices,
                            const double *weights, const double *reference, const char *name) {
  PoolFilterSet *set = nullptr;
  // Indices and reference are required, weights are optional. The index check inside depends on
  // the data-check setting, so the loop below tests the range again before using an index on the
  // type string.
  int st = add_entry(env, lp, lower, upper, count, indices, weights, reference, indices && reference, false, &set);
  if (st) return st;
  if (!set) return VRNERR_NO_SOLNPOOL;
  const char *ct = lp->data->ctype;
  if (!ct) return VRNERR_NOT_MIP;
  for (int i = 0; i < count; ++i)
    if (indices[i] < 0 || indices[i] >= lp->data->ncols || ct[indices[i]] != 'B') return VRNERR_FILTER_VARIABLE_TYPE;
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(count));
  PoolFilter *f = mip_pool_make_div_filter(env, count, indices, weights, reference, lower, upper, &st);
  if (!f) return st;
  st = mip_pool_filters_append(env, set, f, name);
  // Frees the filter unless it became the last one in the set. After a failed name step the set
  // already points at it, and freeing it here would leave a dangling entry.
  if (st && (set->count == 0 || set->filters[set->count - 1] != f)) mip_pool_free_filter(env, &f);
  return st;
}

int mip_pool_add_rng_filter(Environment *env, vrnlp *lp, double lower, double upper, int count, const int *indices,
                            const double *values, const char *name) {
  PoolFilterSet *set = nullptr;
  // The reference slot is null because a range filter has just one value per column, and passing
  // true forces the index check even with data checking off.
  int st = add_entry(env, lp, lower, upper, count, indices, values, nullptr, indices && values, true, &set);
  if (st) return st;
  if (!set) return VRNERR_NO_SOLNPOOL;
  PoolFilter *f = mip_pool_make_rng_filter(env, count, indices, values, lower, upper, &st);
  if (!f) return st;
  st = mip_pool_filters_append(env, set, f, name);
  // Same ownership test as for diversity filters: after a failure, f is released here just when
  // the append did not place it.
  if (st && (set->count == 0 || set->filters[set->count - 1] != f)) mip_pool_free_filter(env, &f);
  return st;
}

int mip_pool_delete_filters(Environment *env, vrnlp *lp, int first, int last) {
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp->pool_holder) return VRNERR_NO_PROBLEM;
  PoolFilterSet *set = lp->pool_holder->pool_filters;
  if (!set) return VRNERR_NO_SOLNPOOL;
  thr_rwlock_write(env, &set->lock);
  // The range is checked under the lock, since the count it is compared with can change outside
  // it. An empty range with first above last is an error, not a no-op.
  if (first > last || first < 0 || last >= set->count) {
    thr_rwlock_unlock(&set->lock);
    return VRNERR_INDEX_RANGE;
  }
  // Going from last to first keeps the remaining indices valid, since each removal shifts just the
  // filters after it.
  for (int i = last; i >= first; --i) delete_one(env, set, i);
  thr_rwlock_unlock(&set->lock);
  return 0;
}

int mip_pool_delete_filter_set(Environment *env, vrnlp *lp, int *flags) {
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp->pool_holder) return VRNERR_NO_PROBLEM;
  PoolFilterSet *set = lp->pool_holder->pool_filters;
  if (!set) return VRNERR_NO_SOLNPOOL;
  if (!flags) return VRNERR_NULL_POINTER;
  // The count before any deletion is the required length of flags, and it is kept because the
  // set's own count shrinks in the loop.
  const int n = set->count;
  for (int i = n - 1; i >= 0; --i) {
    // The value 1 alone marks a deletion; another nonzero value keeps the filter.
    if (flags[i] != 1) continue;
    thr_rwlock_write(env, &set->lock);
    delete_one(env, set, i);
    thr_rwlock_unlock(&set->lock);
  }
  int next = 0;
  // Rewrites flags into a map from old to new index: 0, 1, 0, 1, 0 becomes 0, -1, 1, -1, 2.
  for (int i = 0; i < n; ++i) flags[i] = flags[i] == 1 ? -1 : next++;
  return 0;
}

// There is no status to return, so an invalid problem, a failed preparation and a missing set all
// give 0.
int mip_pool_num_filters(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || lp_prepare_query(env, lp)) return 0;
  return mip_pool_filters_count(set_of(lp));
}

int mip_pool_filter_type(Environment *env, vrnlp *lp, int *type, int index) {
  PoolFilterSet *set = nullptr;
  int st = reader_entry(env, lp, index, &set);
  // The output is written on success alone and must not be null.
  if (!st) *type = set->filters[index]->kind;
  return st;
}

namespace {

// Copies min(space, count) terms; surplus = space - count; 1207 when short.
int copy_terms(const PoolFilter *f, int *indices, double *a, double a_default, const double *a_src, double *b,
               double b_default, const double *b_src, int space, int *surplus) {
  // A negative space copies nothing, but it is still used as given for the surplus.
  const int k = std::min(std::max(space, 0), f->count);
  for (int t = 0; t < k; ++t) {
    if (indices) indices[t] = f->indices[t];
    if (a) a[t] = a_src ? a_src[t] : a_default;
    if (b) b[t] = b_src ? b_src[t] : b_default;
  }
  // With space 2 and 5 terms, two terms are copied, the surplus is -3 and the short status is
  // returned. Calling with space 0 thus tells a caller how much room it needs.
  if (surplus) *surplus = space - f->count;
  return space < f->count ? VRNERR_NEGATIVE_SURPLUS : 0;
}

}  // namespace

int mip_pool_get_div_filter(Environment *env, vrnlp *lp, double *lower, double *upper, int *count, int *indices,
                            double *weights, double *reference, int space, int *surplus, int index) {
  PoolFilterSet *set = nullptr;
  int st = reader_entry(env, lp, index, &set);
  if (st) return st;
  thr_rwlock_read(env, &set->lock);
  const PoolFilter *f = set->filters[index];
  // The kind is tested before an output is touched, so asking for a filter of the other kind
  // changes nothing the caller passed.
  if (f->kind != MIP_POOL_DIV_FILTER) {
    st = VRNERR_BAD_ARGUMENT;
  } else {
    if (lower) *lower = f->lower;
    if (upper) *upper = f->upper;
    if (count) *count = f->count;
    // Arrays the filter does not have are filled with defaults, 1.0 for each weight and 1e20 for
    // each reference value.
    st = copy_terms(f, indices, weights, 1.0, f->weights, reference, 1e20, f->reference, space, surplus);
  }
  thr_rwlock_unlock(&set->lock);
  return st;
}

int mip_pool_get_rng_filter(Environment *env, vrnlp *lp, double *lower, double *upper, int *count, int *indices,
                            double *values, int space, int *surplus, int index) {
  PoolFilterSet *set = nullptr;
  int st = reader_entry(env, lp, index, &set);
  if (st) return st;
  thr_rwlock_read(env, &set->lock);
  const PoolFilter *f = set->filters[index];
  if (f->kind != MIP_POOL_RNG_FILTER) {
    st = VRNERR_BAD_ARGUMENT;
  } else {
    if (lower) *lower = f->lower;
    if (upper) *upper = f->upper;
    if (count) *count = f->count;
    // The linear coefficients are stored in the weights array; a range filter has no reference
    // values to return.
    st = copy_terms(f, indices, values, 1.0, f->weights, nullptr, 0.0, nullptr, space, surplus);
  }
  thr_rwlock_unlock(&set->lock);
  return st;
}

int mip_pool_get_filter(Environment *env, vrnlp *lp, int *type, double *lower, double *upper, int *count, int *indices,
                        double *weights, double *reference, int space, int *surplus, int index) {
  // Set up front so that the surplus is defined even when the index or the problem is rejected
  // before a getter runs.
  if (surplus) *surplus = 0;
  int kind = 0;
  int st = mip_pool_filter_type(env, lp, &kind, index);
  if (st) return st;
  if (type) *type = kind;
  if (kind == MIP_POOL_DIV_FILTER)
    return mip_pool_get_div_filter(env, lp, lower, upper, count, indices, weights, reference, space, surplus, index);
  // The coefficients come back through weights, and reference is left untouched for this kind.
  return mip_pool_get_rng_filter(env, lp, lower, upper, count, indices, weights, space, surplus, index);
}

int mip_pool_filter_name(Environment *env, vrnlp *lp, char *buffer, int64_t space, int64_t *surplus, int index) {
  PoolFilterSet *set = nullptr;
  int st = reader_entry(env, lp, index, &set);
  if (st) return st;
  // A set whose filters were all added without names has no name set, and that is reported as its
  // own status; the default names are given by mip_pool_filter_name_or_default.
  if (!set->names) return VRNERR_NO_NAMES;
  return util_copy_name(set->names, buffer, space, surplus, index);
}

int mip_pool_filter_index(Environment *env, vrnlp *lp, const char *name, int *index) {
  *index = -1;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp->pool_holder) return VRNERR_NO_PROBLEM;
  PoolFilterSet *set = lp->pool_holder->pool_filters;
  if (!set) return VRNERR_NO_SOLNPOOL;
  // Searching an unnamed set is an ordinary miss, unlike the name getter, which reports that there
  // are no names.
  if (!set->names) return VRNERR_NAME_NOT_FOUND;
  *index = util_find_name(set->names, name);
  return *index < 0 ? VRNERR_NAME_NOT_FOUND : 0;
}

int mip_pool_has_filter_names(const vrnlp *lp) {
  const PoolFilterSet *s = lp_is_valid(lp) ? set_of(lp) : nullptr;
  return s && s->names;
}

// The result may point into the name set or at buffer, so use it before either changes. Index 0
// without a name gives "f1"; buffer must hold UTIL_DEFAULT_NAME_BYTES.
const char *mip_pool_filter_name_or_default(const vrnlp *lp, int index, char *buffer) {
  const PoolFilterSet *s = lp_is_valid(lp) ? set_of(lp) : nullptr;
  const char *n = s && s->names ? util_get_name(s->names, index) : nullptr;
  if (n) return n;
  std::snprintf(buffer, UTIL_DEFAULT_NAME_BYTES, "f%d", index + 1);
  return buffer;
}

namespace {

// The pool side of a column deletion (new_index: the new number of each
// column, -1 for a deleted one; null for the range first..last): a valid pool's
// vectors keep the kept columns with the objective after them; a stale pool
// stays stale at level 1.
void shift_pool_columns(Environment *env, vrnlp *lp, int first, int last, const int *new_index) {
  // Acts just for a problem that is its own holder, because a derived problem's column numbers do
  // not match the stored vectors.
  SolutionPool *p = lp && lp->pool_holder == lp ? lp->solution_pool : nullptr;
  if (!p) return;
  // Vectors of a stale pool are left as they are, so no work is spent on shifting them.
  if (p->model_change_level > 0) {
    p->model_change_level = 1;
    return;
  }
  const int n = p->column_count;
  // Vectors longer than the columns the deletion knows cannot follow it.
  if (new_index && n > lp->data->ncols) {
    p->model_change_level = 1;
    return;
  }
  // One test for both forms of deletion: with a map a column stays when its new index is not
  // negative, without one when it lies outside first..last.
  auto keep = [&](int j) { return new_index ? new_index[j] >= 0 : j < first || j > last; };
  // A range starting past the last pool column leaves the vectors as they are, so neither the lock
  // nor the centroid is touched.
  if (!new_index && first >= n) return;
  mip_pool_write_lock(env, p);
  uint64_t work = 0;
  int kept = 0, noncontinuous = 0;
  for (int s = 0; s < p->count; ++s) {
    // Each vector holds n column values and then the objective. Deleting columns 1 and 2 of 4
    // turns a, b, c, d, obj into a, d, obj. Compacting in place works because k never passes j.
    double *v = p->slots[s];
    int k = 0;
    for (int j = 0; j < n; ++j)
      if (keep(j)) v[k++] = v[j];
    // Must follow the column loop, when k is the new length; the objective is read from its old
    // place at n.
    v[k] = v[n];
    work += 3u * static_cast<uint64_t>(k + 1);
  }
  // The type string follows the columns, so that the duplicate test still
  // reads one letter per column.
  for (int j = 0; j < n; ++j)
    if (keep(j)) {
      // The same keep test as for the vectors, so letter i still describes value i. The count of
      // non-continuous columns is rebuilt on the way.
      p->types[kept] = p->types[j];
      noncontinuous += p->types[kept++] != 'C';
    }
  // Set after all vectors and types are compacted, and before the unlock, so whoever takes the
  // lock next finds length and contents in agreement.
  p->column_count = kept;
  p->noncontinuous_count = noncontinuous;
  // It was computed for the old columns, so it is dropped rather than shifted.
  mem_free(env->allocator, &p->centroid);
  mip_pool_unlock(env, p);
  clk_charge(env_counter(env), work);
}

}  // namespace

// ---------------------------------------------------------------------------
// Columns deleted

// Only the problem that holds the pool data renumbers it: a derived problem's
// columns are not the filters' columns.
void mip_pool_delete_column_range(Environment *env, vrnlp *lp, int first, int last) {
  PoolFilterSet *set = lp && lp->pool_holder == lp ? lp->pool_filters : nullptr;
  // A null map selects the range form of the renumbering; an empty range does nothing.
  if (set && first <= last) renumber_all(env, set, nullptr, first, last);
  if (first <= last) shift_pool_columns(env, lp, first, last, nullptr);
}

void mip_pool_delete_column_set(Environment *env, vrnlp *lp, const int *, const int *new_index) {
  PoolFilterSet *set = lp && lp->pool_holder == lp ? lp->pool_filters : nullptr;
  // The 0 and -1 are an empty range that goes unread when a map is given. The map must number the
  // kept columns in their old order, because the pool vectors are closed up in that order.
  if (set && new_index) renumber_all(env, set, new_index, 0, -1);
  if (new_index) shift_pool_columns(env, lp, 0, -1, new_index);
}

namespace {

// The problem record keeps its MIP model data in step through its table (services.h).
[[maybe_unused]] const bool kMipDataUpkeepInstalled = [] {
  // Runs during static initialization, so the problem record can call these functions through its
  // table without depending on this code directly.
  lp_mip_data_upkeep.pool_filters_free = mip_pool_filters_free;
  lp_mip_data_upkeep.pool_filters_drop_types = mip_pool_filters_drop_types;
  return true;
}();

}  // namespace
