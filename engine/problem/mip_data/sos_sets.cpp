// sos_sets: the special ordered sets of a problem: building, appending,
// deleting and renaming sets.
#include "problem/mip_data/sos_sets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/model/api_check.h"
#include "problem/mip_data/holder.h"
#include "problem/model/change_cache.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "runtime/runtime.h"

namespace {

// Null entries and empty strings do not count as names, so a call that brings only those does not
// make an unnamed store create a name set.
bool any_name_given(int n, const char *const *names) {
  if (!names) return false;
  for (int i = 0; i < n; ++i)
    if (names[i] && names[i][0]) return true;
  return false;
}

// Sorts the members of sets first .. count - 1 by ascending weight and tests
// that adjacent weights differ by at least 1e-10 (3010 otherwise).
int sort_and_test(SosSetStore *s, int first, WorkCounter *counter) {
  for (int k = first; k < s->count; ++k) {
    int64_t b = s->begins[k], n = s->begins[k + 1] - b;
    util_sort_double_int(n, s->weights + b, s->members + b, counter);
    // After the sort, nearly equal weights are neighbours, so comparing neighbours is enough: 1,
    // 5, 1 sorts to 1, 1, 5 and fails. Sets already sorted stay sorted; on failure the callers
    // free the store or cut the new sets off.
    for (int64_t p = b + 1; p < b + n; ++p)
      if (std::fabs(s->weights[p] - s->weights[p - 1]) < 1e-10) return VRNERR_UNIQUE_WEIGHTS;
    clk_charge(counter, static_cast<uint64_t>(n) + 2);
  }
  return 0;
}

// The data check of the set arguments (sparse matrix over the columns, set
// types, names).
// The shape of the sets (begins, member indices, types) and their names are
// checked whatever the data-check setting, so nothing out of range is ever
// stored; the weights' values and repeated members only under the data check.
int check_sets(Environment *env, vrnlp *lp, int count, int64_t total, const char *types, const int64_t *begins,
               const int *members, const double *weights, const char *const *names) {
  int st = api_check_block_structure(env, 'c', lp->data->ncols, count, total, begins, members);
  if (!st) st = api_check_sos_types(env, count, types);
  if (!st) st = api_check_name_array(env, count, names);
  if (!st && api_data_check_on(env))
    st = api_check_sparse_matrix(env, 'c', lp->data->ncols, count, total, begins, members, weights);
  return st;
}

// mip_store_sos_sets and mip_append_sos_sets call this first, so even a count of 0 there leaves
// the problem with a column type array.
int ensure_ctypes(Environment *env, vrnlp *lp) { return lp->data->ctype ? 0 : mip_create_ctypes(env, lp); }

// Creates the name set of the store for cap sets and gives the first n sets
// their default names.
int create_names(Environment *env, SosSetStore *s, int cap, int n) {
  // With n = 0 the name set stays empty for the caller to fill; otherwise the null name list makes
  // util_add_names supply default names.
  int st = 0;
  s->names = util_create_name_set(env->allocator, cap, 17 * static_cast<int64_t>(cap), 's', 0, &st);
  if (!s->names) return st ? st : VRNERR_NO_MEMORY;
  return n > 0 ? util_add_names(env->allocator, s->names, n, nullptr) : 0;
}

template <class T>
bool grow(Environment *env, T **p, int64_t n) {
  // The caller's pointer changes only on success, so after a failure the store still holds its old
  // array. A size below 1 is raised to one element.
  void *q = mem_realloc(env->allocator, *p, static_cast<size_t>(n < 1 ? 1 : n) * sizeof(T));
  if (!q) return false;
  *p = static_cast<T *>(q);
  return true;
}

}  // namespace

void mip_free_sos_store(Environment *env, SosSetStore **slot) {
  if (!slot || !*slot) return;
  SosSetStore *s = *slot;
  mem_free(env->allocator, &s->types);
  mem_free(env->allocator, &s->begins);
  mem_free(env->allocator, &s->members);
  mem_free(env->allocator, &s->weights);
  util_free_name_set(env->allocator, &s->names);
  mem_free(env->allocator, slot);
}

int mip_copy_sos_store(Environment *env, const SosSetStore *from, SosSetStore **out) {
  *out = nullptr;
  // A source without sets is valid: *out stays null with status 0, so only the status tells a
  // failure from an empty result.
  if (!from || from->count <= 0) return 0;
  auto *s = static_cast<SosSetStore *>(mem_calloc(env->allocator, 1, sizeof(SosSetStore)));
  if (!s) return VRNERR_NO_MEMORY;
  const int n = from->count;
  const int64_t total = from->begins[n];
  s->count = n;
  s->types = mem_alloc_n<char>(env, n);
  s->begins = mem_alloc_n<int64_t>(env, static_cast<int64_t>(n) + 1);
  s->members = mem_alloc_n<int32_t>(env, total + 1);
  s->weights = mem_alloc_n<double>(env, total + 1);
  int st = (!s->types || !s->begins || !s->members || !s->weights) ? VRNERR_NO_MEMORY : 0;
  if (!st) {
    std::memcpy(s->types, from->types, static_cast<size_t>(n));
    std::memcpy(s->begins, from->begins, sizeof(int64_t) * (static_cast<size_t>(n) + 1));
    std::memcpy(s->members, from->members, sizeof(int32_t) * static_cast<size_t>(total));
    // The source may lack weights, but a finished copy always has them.
    if (from->weights) {
      std::memcpy(s->weights, from->weights, sizeof(double) * static_cast<size_t>(total));
    } else {
      // Members weigh 1, 2, 3, ... in their order within each set.
      for (int k = 0; k < n; ++k)
        for (int64_t q = s->begins[k]; q < s->begins[k + 1]; ++q)
          s->weights[q] = static_cast<double>(q + 1 - s->begins[k]);
    }
  }
  if (!st && from->names) {
    const int c = util_count_names(from->names);
    // The copy takes over the source's prefix and byte capacity, and the names go in by ascending
    // index so that each stays with its set.
    s->names = util_create_name_set(env->allocator, std::max(c, 1), std::max<int64_t>(from->names->byte_capacity, 1),
                                    from->names->prefix, 0, &st);
    for (int i = 0; i < c && !st; ++i) {
      const char *name = util_get_name(from->names, i);
      st = util_add_names(env->allocator, s->names, 1, &name);
    }
  }
  if (st) {
    mip_free_sos_store(env, &s);
    return st;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(2 * n + 1) + 3 * static_cast<uint64_t>(total));
  *out = s;
  return 0;
}

int mip_store_sos_sets(Environment *env, vrnlp *lp, int count, int64_t total, const char *types,
                       const int64_t *begins, const int *members, const double *weights, const char *const *names) {
  int st = ensure_ctypes(env, lp);
  if (st || count == 0) return st;
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) return st;
  WorkCounter *counter = env_counter(env);
  // begins need not start at 0: begins 4, 6 with total 9 describe 5 members and are stored as 0,
  // 2, 5. The closing entry is added here, since the caller's array is read for count entries
  // only.
  int64_t first = begins[0];
  int64_t k = total - first;
  auto *s = static_cast<SosSetStore *>(mem_calloc(env->allocator, 1, sizeof(SosSetStore)));
  if (!s) return VRNERR_NO_MEMORY;
  s->types = mem_alloc_n<char>(env, count);
  s->begins = mem_alloc_n<int64_t>(env, static_cast<int64_t>(count) + 1);
  s->members = mem_alloc_n<int32_t>(env, k + 1);
  s->weights = mem_alloc_n<double>(env, k + 1);
  if (!s->types || !s->begins || !s->members || !s->weights) {
    mip_free_sos_store(env, &s);
    return VRNERR_NO_MEMORY;
  }
  s->count = count;
  std::memcpy(s->types, types, static_cast<size_t>(count));
  if (k > 0) {
    std::memcpy(s->members, members + first, static_cast<size_t>(k) * sizeof(int32_t));
    std::memcpy(s->weights, weights + first, static_cast<size_t>(k) * sizeof(double));
  }
  for (int i = 0; i < count; ++i) s->begins[i] = begins[i] - first;
  s->begins[count] = k;
  clk_charge(counter, static_cast<uint64_t>(count + 12 * k) / 4 + 2u * static_cast<uint64_t>(count + 1));
  st = sort_and_test(s, 0, counter);
  if (!st && any_name_given(count, names)) {
    st = create_names(env, s, count, 0);
    if (!st) st = util_add_names(env->allocator, s->names, count, names);
  }
  if (st) {
    mip_free_sos_store(env, &s);
    return st;
  }
  // The store is attached only once every step has worked. The slot must be empty here, as nothing
  // in this function frees an older store: mip_copy_sos clears it first, and mip_append_sos_sets
  // comes here only when it is null.
  lp->data->sos = s;
  lp_update_problem_type(lp);
  return 0;
}

int mip_copy_sos(Environment *env, vrnlp *lp, int count, int64_t total, const char *types, const int64_t *begins,
                 const int *members, const double *weights, const char *const *names) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // The old sets go first, so a count of 0 removes them all, and mip_store_sos_sets later finds
  // the slot empty.
  mip_free_sos_store(env, &lp->data->sos);
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  if (count == 0) return 0;
  if ((st = ensure_ctypes(env, lp))) return st;
  if (count < 0 || total < 0) return VRNERR_BAD_ARGUMENT;
  // Members and weights may be null when begins[0] is not below total, because then there are no
  // members to read.
  if (!types || !begins || (begins[0] < total && (!members || !weights))) return VRNERR_NULL_POINTER;
  if ((st = check_sets(env, lp, count, total, types, begins, members, weights, names))) return st;
  return mip_store_sos_sets(env, lp, count, total, types, begins, members, weights, names);
}

int mip_append_sos_sets(Environment *env, vrnlp *lp, int count, int64_t total, const char *types,
                        const int64_t *begins, const int *members, const double *weights, const char *const *names) {
  int st = ensure_ctypes(env, lp);
  if (st) return st;
  SosSetStore *s = lp->data->sos;
  if (!s) return mip_store_sos_sets(env, lp, count, total, types, begins, members, weights, names);
  int n = s->count;
  int64_t m = s->begins[n];
  int64_t k = total - begins[0];
  // Larger arrays alone change nothing, since count and begins still describe the old sets, so a
  // failure part way through needs no undoing.
  if (!grow(env, &s->types, static_cast<int64_t>(n) + count) ||
      !grow(env, &s->begins, static_cast<int64_t>(n) + count + 1) || !grow(env, &s->members, m + k + 1) ||
      !grow(env, &s->weights, m + k + 1))
    return VRNERR_NO_MEMORY;
  // The new sets are written behind the old ones and become part of the store
  // only when every step succeeded, so that a failure keeps the old sets.
  std::memcpy(s->types + n, types, static_cast<size_t>(count));
  if (k > 0) {
    std::memcpy(s->members + m, members + begins[0], static_cast<size_t>(k) * sizeof(int32_t));
    std::memcpy(s->weights + m, weights + begins[0], static_cast<size_t>(k) * sizeof(double));
  }
  // Shifts the new begins behind the old members: with 2 sets and 5 members stored, begins 0, 2
  // and total 3 give the entries 5 and 7 and the closing 8.
  for (int i = 0; i < count; ++i) s->begins[n + i] = m + begins[i] - begins[0];
  s->begins[n + count] = m + k;
  WorkCounter *counter = env_counter(env);
  // Raised before the test, because sort_and_test runs up to s->count.
  s->count = n + count;
  st = sort_and_test(s, n, counter);
  // A store names all of its sets or none. If it has names, the new sets need entries even when
  // none were given; if not, the old sets first get default names, so that the new names land at
  // the right index.
  if (!st && (s->names || any_name_given(count, names))) {
    if (!s->names) st = create_names(env, s, n + count, n);
    if (!st) st = util_add_names(env->allocator, s->names, count, names);
    if (st && s->names) util_truncate_names(s->names, n);
  }
  if (st) {
    // Lowering the count and restoring the closing entry hides the new sets; the next append
    // writes over their data.
    s->count = n;
    s->begins[n] = m;
    return st;
  }
  lp_update_problem_type(lp);
  return 0;
}

int mip_add_sos(Environment *env, vrnlp *lp, int count, int64_t total, const char *types, const int64_t *begins,
                const int *members, const double *weights, const char *const *names) {
  int st = lp_prepare_query(env, lp);
  if (st || count == 0) return st;
  if (count < 0 || total < 0) return VRNERR_BAD_ARGUMENT;
  if (!types || !begins || (total > 0 && (!members || !weights))) return VRNERR_NULL_POINTER;
  if ((st = check_sets(env, lp, count, total, types, begins, members, weights, names))) return st;
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  return mip_append_sos_sets(env, lp, count, total, types, begins, members, weights, names);
}

int mip_delete_sos_range(Environment *env, vrnlp *lp, int begin, int end) {
  // The range is inclusive and must lie within the stored sets: 0 <= begin <= end < count.
  SosSetStore *s = lp->data->sos;
  if (!s) return 0;
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  lp_annotations_delete_range(lp, 3, begin, end);
  // Deleting every set frees the store, so the problem goes back to having none.
  if (begin == 0 && end == s->count - 1) {
    mip_free_sos_store(env, &lp->data->sos);
    return 0;
  }
  if (s->names) util_delete_name_range(env->allocator, s->names, begin, end);
  int removed = end - begin + 1;
  // When the last sets go, lowering the count is enough: begins[begin] already closes the sets
  // that stay.
  if (end == s->count - 1) {
    s->count = begin;
    return 0;
  }
  // Closes a gap of from - to members. With begins 0, 2, 5, 9 and set 1 deleted, from is 5, to is
  // 2 and tail is 4: the last 4 members move down by 3 and begins become 0, 2, 6. The ranges can
  // overlap, hence memmove.
  int64_t from = s->begins[end + 1], to = s->begins[begin], tail = s->begins[s->count] - from;
  std::memmove(s->members + to, s->members + from, static_cast<size_t>(tail) * sizeof(int32_t));
  std::memmove(s->weights + to, s->weights + from, static_cast<size_t>(tail) * sizeof(double));
  std::memmove(s->types + begin, s->types + end + 1, static_cast<size_t>(s->count - end - 1));
  // Runs up to the old count so that the closing entry moves too; in ascending order each entry is
  // read before it is overwritten.
  for (int i = end + 1; i <= s->count; ++i) s->begins[i - removed] = s->begins[i] - (from - to);
  s->count -= removed;
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(tail) + 3u * static_cast<uint64_t>(s->count));
  return 0;
}

int mip_delete_sos_set(Environment *env, vrnlp *lp, int *flags) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  SosSetStore *s = lp->data->sos;
  if (!s || s->count == 0) return 0;
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  int kept = 0;
  int64_t q = 0, moved = 0;
  // Packs the kept sets in place and turns flags into a map: nonzero on entry means delete, and on
  // return a deleted set has -1 and a kept one its new index, so 0, 1, 0 becomes 0, -1, 1. kept
  // never passes i and q never passes k, so nothing is overwritten before it is read.
  for (int i = 0; i < s->count; ++i) {
    int64_t b = s->begins[i], e = s->begins[i + 1];
    if (flags[i]) {
      flags[i] = -1;
      continue;
    }
    flags[i] = kept;
    s->types[kept] = s->types[i];
    s->begins[kept] = q;
    for (int64_t k = b; k < e; ++k) {
      s->members[q] = s->members[k];
      s->weights[q++] = s->weights[k];
    }
    moved += e - b;
    ++kept;
  }
  int old = s->count;
  s->begins[kept] = q;
  // Names go from the last index down, so that a deletion does not shift the indices still to be
  // deleted.
  if (s->names)
    for (int i = old - 1; i >= 0; --i)
      if (flags[i] < 0) util_delete_name(env->allocator, s->names, i);
  s->count = kept;
  lp_annotations_compact(lp, 3, flags);
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(old) + 4u * static_cast<uint64_t>(moved) +
                                   (s->names ? static_cast<uint64_t>(old) : 0u));
  // Freed last, because the lines above still read s.
  if (kept == 0) mip_free_sos_store(env, &lp->data->sos);
  return 0;
}

int mip_change_sos_names(Environment *env, vrnlp *lp, int count, const int *indices, const char *const *names) {
  SosSetStore *s = lp->data->sos;
  int st = 0;
  // Indices and names are checked whatever the data-check setting, as every name
  // change does: an index outside the sets must never reach the name store.
  if ((st = api_check_index_range(env, 'r', s ? s->count : 0, count, indices)) ||
      (st = api_check_name_array(env, count, names)))
    return st;
  lp_invalidate(env, lp, LPCHG_NAMES, env_counter(env));
  if (!s || s->count == 0) return 0;
  if (!s->names) {
    // Naming any set of an unnamed store first gives all sets default names, so the sets not
    // listed have one too. If that fails, the new name set is dropped and the store is unnamed
    // again.
    if ((st = create_names(env, s, s->count, s->count))) {
      util_free_name_set(env->allocator, &s->names);
      return st;
    }
    if ((st = util_index_name_set(env->allocator, s->names))) return st;
  }
  return util_change_names(env->allocator, s->names, count, indices, names);
}

int mip_delete_sos_names(Environment *env, vrnlp *lp) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  if ((st = lp_prepare_query(env, lp))) return st;
  // Only the names go; the sets stay, and a later mip_change_sos_names or an append with names
  // creates a name set again.
  if (lp->data->sos) util_free_name_set(env->allocator, &lp->data->sos->names);
  return 0;
}
