// mip_starts: the MIP-start store and its operations (see mip_starts.h).
#include "problem/mip_data/mip_starts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "problem/model/addition.h"
#include "problem/model/api_check.h"
#include "problem/model/artificial.h"
#include "problem/model/change_cache.h"
#include "problem/model/capacity.h"
#include "problem/model/change.h"
#include "problem/model/column_form.h"
#include "problem/mip_data/general_constraints.h"
#include "problem/model/deletion.h"
#include "problem/model/destroy.h"
#include "problem/model/invalidation.h"
#include "problem/mip_data/sos_measures.h"
#include "problem/mip_data/lazy_constraints.h"
#include "problem/mip_data/holder.h"
#include "problem/mip_data/solution_pool.h"
#include "problem/mip_data/pool_filters.h"
#include "problem/mip_data/indicators.h"
#include "problem/mip_data/queries.h"
#include "problem/mip_data/sos_sets.h"
#include "problem/mip_data/type_changes.h"
#include "problem/mip_data/user_cuts.h"
#include "problem/model/names.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "problem/quadratic/q_data.h"
#include "problem/quadratic/q_load.h"
#include "problem/model/query.h"
#include "problem/mip_data/set_variables.h"
#include "problem/quadratic/quadratic_constraint_queries.h"
#include "problem/model/solution.h"
#include "problem/model/start.h"
#include "problem/model/superbasics.h"
#include "problem/model/predicates.h"
#include "problem/model/problem_record.h"
#include "runtime/runtime.h"
#include "problem/model/services.h"

namespace {

// Returned when the problem has no store at all. An empty store is a different case: its starts
// fail the index range check instead, and the name queries answer VRNERR_NO_NAMES for both.
constexpr int kNoMipStart = 3020;

// Tolerates a null problem and a problem without MIP data, so callers test one result for every
// way of having no starts.
MipStartStore *store_of(const vrnlp *lp) { return lp && lp->mip ? lp->mip->starts : nullptr; }

// A slot's index list may be the store's shared identity array, which the store itself owns.
// Freeing it here would leave other users of that array dangling, so only the slot's pointer is
// dropped. Both pointers end up null, so a slot can be released twice without harm.
void free_slot_arrays(Environment *env, MipStartStore *s, int k) {
  if (s->indices[k] != s->identity) mem_free(env->allocator, &s->indices[k]);
  s->indices[k] = nullptr;
  mem_free(env->allocator, &s->values[k]);
}

// A new empty store with the identity array for n columns; null with 1001.
MipStartStore *new_store(Environment *env, int n, int *status) {
  auto *s = static_cast<MipStartStore *>(mem_calloc(env->allocator, 1, sizeof(MipStartStore)));
  if (s && n > 0) {
    s->identity = mem_alloc_n<int32_t>(env, n);
    // The free also nulls s, so a failed identity array falls into the same no-memory exit as a
    // failed store.
    if (!s->identity) mem_free(env->allocator, &s);
  }
  if (!s) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  for (int j = 0; j < n; ++j) s->identity[j] = j;
  s->identity_length = std::max(n, 0);
  clk_charge(env_counter(env), static_cast<uint64_t>(std::max(n, 0)));
  return s;
}

// Grows the five per-slot arrays to cap slots (new slots zero).
int grow_slots(Environment *env, MipStartStore *s, int64_t cap) {
  // Slot counts are kept as int32_t, so a larger request is refused before anything is resized.
  if (cap > 2147483647LL) return VRNERR_OVERFLOW;
  if (cap <= s->capacity) return 0;
  Allocator *a = env->allocator;
  if (!mem_resize_n(a, &s->effort, cap) || !mem_resize_n(a, &s->indices, cap) || !mem_resize_n(a, &s->values, cap) ||
      !mem_resize_n(a, &s->entry_count, cap) || !mem_resize_n(a, &s->entry_capacity, cap))
    return VRNERR_NO_MEMORY;
  // The null pointers matter: freeing the store walks every slot up to capacity, not just up to
  // count. Effort -1 means no level has been set.
  for (int64_t k = s->capacity; k < cap; ++k) {
    s->effort[k] = -1;
    s->indices[k] = nullptr;
    s->values[k] = nullptr;
    s->entry_count[k] = s->entry_capacity[k] = 0;
  }
  // Raised only after all five arrays have grown, so capacity never claims a slot that one of them
  // lacks.
  s->capacity = static_cast<int32_t>(cap);
  return 0;
}

// The merge of one start's entries with new ones, made aside: a later value
// for the same column wins, the result is in ascending column order.  mark
// (one int per column, all -1 on entry and on return) maps a column to its
// place in the merged lists.
struct Merged {
  // Both arrays belong to whoever holds this struct until they are moved into a store slot. They
  // are null after a failed merge.
  int32_t *ind = nullptr;
  double *val = nullptr;
  int32_t count = 0;
};

// Old entries go in first and new ones second, which is what lets a new value win. Old {1:5, 4:2}
// with new {4:7, 0:3} gives columns {1, 4, 0} and values {5, 7, 3}, then after sorting columns {0,
// 1, 4} and values {3, 5, 7}. Neither input is modified, and out may hold arrays longer than count
// when columns repeat.
int merge_entries(Environment *env, int32_t *mark, const int32_t *old_ind, const double *old_val, int old_count,
                  const int *new_ind, const double *new_val, int64_t new_count, Merged *out) {
  // The sum is taken in 64 bits, and at least one element is requested so that an empty merge
  // still yields real arrays rather than null, which would read as out of memory.
  const int64_t room = std::max<int64_t>(static_cast<int64_t>(old_count) + new_count, 1);
  out->ind = mem_alloc_n<int32_t>(env, room);
  out->val = mem_alloc_n<double>(env, room);
  if (!out->ind || !out->val) {
    mem_free(env->allocator, &out->ind);
    mem_free(env->allocator, &out->val);
    return VRNERR_NO_MEMORY;
  }
  int k = 0;
  auto put = [&](int j, double v) {
    // A mark of 0 or more is the place this column already has, so the value is overwritten there
    // and k does not grow.
    if (mark[j] >= 0) {
      out->val[mark[j]] = v;
      return;
    }
    mark[j] = k;
    out->ind[k] = j;
    out->val[k++] = v;
  };
  for (int q = 0; q < old_count; ++q) put(old_ind[q], old_val[q]);
  for (int64_t q = 0; q < new_count; ++q) put(new_ind[q], new_val[q]);
  // Only the touched columns are reset, which restores the all -1 state without a pass over all
  // columns. It happens before the sort allocates, so mark is also correct when that allocation
  // fails.
  for (int q = 0; q < k; ++q) mark[out->ind[q]] = -1;
  // Ascending column order: sort the places by column, values along.
  bool sorted = true;
  // Columns are distinct by now, so strict ascent is the right test. Input already in order skips
  // the two scratch arrays.
  for (int q = 1; q < k && sorted; ++q) sorted = out->ind[q - 1] < out->ind[q];
  if (!sorted) {
    int32_t *order = mem_alloc_n<int32_t>(env, std::max(k, 1));
    double *tmp = mem_alloc_n<double>(env, std::max(k, 1));
    if (!order || !tmp) {
      mem_free(env->allocator, &order);
      mem_free(env->allocator, &tmp);
      mem_free(env->allocator, &out->ind);
      mem_free(env->allocator, &out->val);
      return VRNERR_NO_MEMORY;
    }
    for (int q = 0; q < k; ++q) order[q] = q;
    const int32_t *ix = out->ind;
    std::sort(order, order + k, [ix](int32_t a, int32_t b) { return ix[a] < ix[b]; });
    // The values must be gathered first, because the next loop overwrites order, turning each
    // place into its column number. With columns {1, 4, 0} the order {2, 0, 1} becomes {0, 1, 4}.
    for (int q = 0; q < k; ++q) tmp[q] = out->val[order[q]];
    for (int q = 0; q < k; ++q) order[q] = out->ind[order[q]];
    std::memcpy(out->ind, order, static_cast<size_t>(k) * sizeof(int32_t));
    std::memcpy(out->val, tmp, static_cast<size_t>(k) * sizeof(double));
    mem_free(env->allocator, &order);
    mem_free(env->allocator, &tmp);
  }
  out->count = k;
  return 0;
}

// The entries of start k of a caller's layout.
void entries_of(int count, int64_t nzcnt, const int64_t *beg, int k, int64_t *first, int64_t *n) {
  // The last start has no following begin, so its end is nzcnt. With two starts, nzcnt 5 and
  // begins {0, 2}, start 0 gets entries 0 and 1, and start 1 gets entries 2 to 4.
  if (nzcnt < 1 || !beg) {
    *first = 0;
    *n = 0;
    return;
  }
  *first = beg[k];
  *n = (k + 1 < count ? beg[k + 1] : nzcnt) - beg[k];
}

// The checks of a caller's entry layout: begins ascending inside the entries
// and every column index in range, always; values under the data check.
// Every given effort level is one of VRN_MIPSTART_AUTO .. VRN_MIPSTART_NOCHECK,
// or -1 (no level); the root reads no other.
bool effort_levels_known(int count, const int *effort) {
  // A null array passes, as effort is optional for the callers.
  for (int k = 0; effort && k < count; ++k)
    if (effort[k] < -1 || effort[k] > VRN_MIPSTART_NOCHECK) return false;
  return true;
}

int check_entries(Environment *env, vrnlp *lp, int count, int64_t nzcnt, const int64_t *beg, const int *ind,
                  const double *val) {
  // Without entries the layout arrays are not looked at, so they may be null.
  if (nzcnt < 1) return 0;
  const int n = lp->data->ncols;
  int st = api_check_block_structure(env, 'c', n, count, nzcnt, beg, ind);
  if (!st && api_data_check_on(env)) st = api_check_sparse_matrix_repeats_ok(env, 'c', n, count, nzcnt, beg, ind, val);
  return st;
}

// The merged entries of the changed starts, made aside.
struct ChangeSet {
  Merged *merged = nullptr;
  int count = 0;
};

// Also serves a half-built or fully committed set: the merged array is zeroed when made and
// committed entries are nulled, so only lists still owned here are released.
void free_change_set(Environment *env, ChangeSet *c) {
  for (int k = 0; k < c->count; ++k) {
    mem_free(env->allocator, &c->merged[k].ind);
    mem_free(env->allocator, &c->merged[k].val);
  }
  mem_free(env->allocator, &c->merged);
  c->count = 0;
}

// Builds the merged entries of every listed start of s (current entries plus
// the caller's) into c; the store is not touched.
int prepare_change(Environment *env, vrnlp *lp, MipStartStore *s, int count, const int *starts, int64_t nzcnt,
                   const int64_t *beg, const int *ind, const double *val, ChangeSet *c) {
  // The column count sizes mark, which is indexed directly by the caller's column numbers. The
  // entries must therefore have passed check_entries before this is called.
  const int n = lp->data->ncols;
  c->merged = static_cast<Merged *>(mem_calloc(env->allocator, static_cast<size_t>(count), sizeof(Merged)));
  int32_t *mark = mem_alloc_n<int32_t>(env, std::max(n, 1));
  if (!c->merged || !mark) {
    mem_free(env->allocator, &mark);
    mem_free(env->allocator, &c->merged);
    return VRNERR_NO_MEMORY;
  }
  // Set only once the merged array exists, since free_change_set uses it as the loop bound.
  c->count = count;
  for (int j = 0; j < n; ++j) mark[j] = -1;
  // A start listed twice takes both lists in order: the later copy merges
  // into the earlier one's result.
  int st = 0;
  uint64_t work = 0;
  for (int k = 0; k < count && !st; ++k) {
    int64_t first = 0, len = 0;
    entries_of(count, nzcnt, beg, k, &first, &len);
    const int t = starts[k];
    const int32_t *oi = s->indices[t];
    const double *ov = s->values[t];
    int oc = s->entry_count[t];
    // Searching backwards finds the latest earlier mention of the same start. With starts {2, 2},
    // the second pass builds on merged[0] instead of the stored entries, so merged[1] holds the
    // effect of both lists.
    for (int p = k - 1; p >= 0; --p)
      if (starts[p] == t) {
        oi = c->merged[p].ind;
        ov = c->merged[p].val;
        oc = c->merged[p].count;
        break;
      }
    st = merge_entries(env, mark, oi, ov, oc, ind + first, val + first, len, &c->merged[k]);
    work += 3u * static_cast<uint64_t>(n) + 4u * static_cast<uint64_t>(oc + len);
  }
  clk_charge(env_counter(env), work);
  mem_free(env->allocator, &mark);
  // One failed merge discards all of them, so the caller sees either a complete set or none.
  if (st) free_change_set(env, c);
  return st;
}

// Commits a prepared change: each listed start takes its merged lists.
void commit_change(Environment *env, MipStartStore *s, int count, const int *starts, ChangeSet *c) {
  // Nothing here allocates, so a commit cannot fail halfway. For a start listed twice, the second
  // round frees the lists installed by the first. That is fine because merged[k] holds copies, and
  // the last one already contains the earlier changes.
  for (int k = 0; k < count; ++k) {
    const int t = starts[k];
    free_slot_arrays(env, s, t);
    s->indices[t] = c->merged[k].ind;
    s->values[t] = c->merged[k].val;
    s->entry_count[t] = s->entry_capacity[t] = c->merged[k].count;
    // Ownership has moved to the store, so the pointers are cleared before free_change_set runs;
    // otherwise it would free the lists just installed.
    c->merged[k].ind = nullptr;
    c->merged[k].val = nullptr;
  }
  free_change_set(env, c);
}

void set_levels(Environment *env, MipStartStore *s, int count, const int *starts, const int *effort) {
  for (int k = 0; k < count; ++k) {
    const int t = starts[k];
    // A given -1 does not keep the old level: a start at level 3 that is passed -1 ends at 0.
    // Without an effort array, levels stay as they are, except that a stored -1 also becomes 0.
    if (effort) s->effort[t] = effort[k];
    if (s->effort[t] == -1) s->effort[t] = 0;
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(count));
}

}  // namespace

// ---------------------------------------------------------------------------
// Accessors

MipStartStore *mip_start_store(const vrnlp *lp) { return lp_is_valid(lp) ? store_of(lp) : nullptr; }
int mip_start_store_count(const MipStartStore *s) { return s ? s->count : 0; }
// A missing store or an index out of range counts as no entries.
int mip_start_nonzero_count(const MipStartStore *s, int i) {
  return s && i >= 0 && i < s->count ? s->entry_count[i] : 0;
}
// Unlike the count accessors, this one and the setter check neither the store nor the index; the
// caller must pass an existing start. The level comes back raw, so -1 is visible here although
// mip_get_mip_starts reports it as 0.
int mip_start_effort_level(const MipStartStore *s, int i) { return s->effort[i]; }
void mip_set_start_effort_level(MipStartStore *s, int i, int level) { s->effort[i] = level; }
// Hands back the previous value so that a caller can restore it afterwards.
int mip_set_starts_only(MipStartStore *s, int value) {
  const int old = s->starts_only;
  s->starts_only = value;
  return old;
}
bool mip_has_mip_start_names(const vrnlp *lp) {
  const MipStartStore *s = mip_start_store(lp);
  return s && s->names;
}
bool mip_problem_has_mip_starts(const vrnlp *lp) { return mip_start_store_count(mip_start_store(lp)) > 0; }

// The result points either into the name set or at buffer, so it lasts only as long as the one it
// came from. The buffer must hold 24 characters. Defaults are 1-based: index 0 gives "m1".
const char *mip_start_name(vrnlp *lp, int i, char *buffer) {
  const MipStartStore *s = mip_start_store(lp);
  const char *name = s && s->names ? util_get_name(s->names, i) : nullptr;
  if (name) return name;
  std::snprintf(buffer, 24, "m%d", i + 1);
  return buffer;
}

// ---------------------------------------------------------------------------
// Life cycle

void mip_free_mip_starts(Environment *env, MipStartStore **starts_p) {
  if (!starts_p || !*starts_p) return;
  MipStartStore *s = *starts_p;
  // Runs to capacity; slots past count hold null pointers, so they cost nothing. It must come
  // before the pointer arrays and identity are freed, since each slot's list is compared with
  // identity.
  for (int k = 0; k < s->capacity; ++k) free_slot_arrays(env, s, k);
  Allocator *a = env->allocator;
  mem_free(a, &s->effort);
  mem_free(a, &s->indices);
  mem_free(a, &s->values);
  mem_free(a, &s->entry_count);
  mem_free(a, &s->entry_capacity);
  mem_free(a, &s->identity);
  util_free_name_set(a, &s->names);
  // Also clears the caller's pointer, which is how a problem returns to having no store.
  mem_free(a, starts_p);
}

int mip_reset_mip_start_store(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->mip) return VRNERR_NULL_POINTER;
  int st = 0;
  // The new store is made before the old one is freed, so running out of memory leaves the
  // existing starts in place.
  MipStartStore *s = new_store(env, lp->data->ncols, &st);
  if (!s) return st;
  mip_free_mip_starts(env, &lp->mip->starts);
  lp->mip->starts = s;
  return 0;
}

// Adopts the four caller arrays instead of copying them. They must come from env's allocator and
// hold count elements, because the store later resizes and frees them. On failure they are
// untouched and still belong to the caller.
int mip_build_mip_start_store(Environment *env, int ncols, int count, int32_t *effort, int32_t **indices,
                              double **values, int32_t *entry_count, MipStartStore **out) {
  *out = nullptr;
  int st = 0;
  MipStartStore *s = new_store(env, ncols, &st);
  if (!s) return st;
  s->entry_capacity = mem_alloc_n<int32_t>(env, std::max(count, 1));
  if (!s->entry_capacity) {
    mem_free_ptr(env->allocator, &s->identity);
    mem_free(env->allocator, &s);
    return VRNERR_NO_MEMORY;
  }
  // Each adopted list is taken to be exactly full. This is a separate array because the store
  // frees entry_count and entry_capacity independently.
  for (int k = 0; k < count; ++k) s->entry_capacity[k] = entry_count[k];
  s->count = s->capacity = count;
  s->effort = effort;
  s->indices = indices;
  s->values = values;
  s->entry_count = entry_count;
  *out = s;
  return 0;
}

// The store takes ownership of names and releases any set it had. Null simply removes the names.
void mip_set_mip_start_names(Environment *env, MipStartStore *s, NameSet *names) {
  util_free_name_set(env->allocator, &s->names);
  s->names = names;
}

int mip_copy_single_mip_start(Environment *env, vrnlp *lp, int count, const int *ind, const double *val) {
  int st = env_check_problem(env, lp);
  if (!st) st = lp_check_mip(lp);
  if (!st) st = lp_prepare_query(env, lp);
  if (st) return st;
  // The MIP data must exist from here on, since the next statement goes through lp->mip.
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) return st;
  // This replaces the starts rather than appending: the new start gets index 0 and effort 0, and
  // earlier names go with the old store.
  mip_free_mip_starts(env, &lp->mip->starts);
  const int64_t zero = 0;
  return mip_add_mip_starts(env, lp, 1, count, &zero, ind, val, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Adding and changing

int mip_add_mip_starts(Environment *env, vrnlp *lp, int count, int64_t nzcnt, const int64_t *beg, const int *ind,
                       const double *val, const int *effort, const char *const *names) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // The checks up to the name array come before the store is created, so bad arguments leave the
  // problem as it was.
  if (count < 0 || nzcnt < 0) return VRNERR_BAD_ARGUMENT;
  if (!effort_levels_known(count, effort)) return VRNERR_BAD_ARGUMENT;
  if (api_data_check_on(env) && (st = api_check_name_array(env, count, names))) return st;
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) return st;
  MipStartStore *s = lp->mip->starts;
  // Remembers that the store came from this call, so the failure path can remove it again instead
  // of leaving an empty one behind.
  bool made = false;
  if (!s) {
    if (!(s = new_store(env, lp->data->ncols, &st))) return st;
    lp->mip->starts = s;
    made = true;
  }
  // Adding zero starts still leaves an empty store in place, so later queries no longer report
  // that there is none.
  if (count == 0) return 0;
  if (nzcnt > 0 && (!beg || !ind || !val)) st = VRNERR_NULL_POINTER;
  if (!st) st = check_entries(env, lp, count, nzcnt, beg, ind, val);
  const int old = s->count;
  // Slots: the store grows by doubling; the new starts' entries are merged
  // aside (a column given twice keeps its later value) and stored at the end.
  if (!st) {
    // Three starts into an empty store ask for 7 slots; two more fit in those. With 6 stored and 3
    // added, want is 9 and the store grows to 18. The sum is formed in 64 bits so that the limit
    // test itself cannot overflow.
    const int64_t want = static_cast<int64_t>(old) + count;
    if (want > 2147483647LL) st = VRNERR_OVERFLOW;
    else if (s->capacity == 0) st = grow_slots(env, s, 2 * static_cast<int64_t>(count) + 1);
    else if (s->capacity < want) st = grow_slots(env, s, 2 * want);
    clk_charge(env_counter(env), 7u * static_cast<uint64_t>(count));
  }
  Merged *merged = nullptr;
  int32_t *mark = nullptr;
  if (!st) {
    const int n = lp->data->ncols;
    // Zeroed, so the cleanup below can free every element even when the loop stopped early.
    merged = static_cast<Merged *>(mem_calloc(env->allocator, static_cast<size_t>(count), sizeof(Merged)));
    mark = mem_alloc_n<int32_t>(env, std::max(n, 1));
    if (!merged || !mark) st = VRNERR_NO_MEMORY;
    for (int j = 0; !st && j < n; ++j) mark[j] = -1;
    uint64_t work = 3u * static_cast<uint64_t>(count);
    for (int k = 0; k < count && !st; ++k) {
      int64_t first = 0, len = 0;
      entries_of(count, nzcnt, beg, k, &first, &len);
      // With no old entries the merge only removes repeated columns and sorts the rest.
      st = merge_entries(env, mark, nullptr, nullptr, 0, ind + first, val + first, len, &merged[k]);
      work += 3u * static_cast<uint64_t>(n) + 4u * static_cast<uint64_t>(len);
    }
    clk_charge(env_counter(env), work);
  }
  // Names: the set is made (with default names for the older starts) when a
  // name is given, and grows by defaults otherwise; a failure takes back what
  // this call appended.
  NameSet *made_names = nullptr;
  bool any_name = false;
  // Any non-null pointer counts, even one to an empty string. Such a start then gets its default
  // name below, but the name set is made all the same.
  for (int k = 0; names && k < count; ++k) any_name = any_name || names[k];
  if (!st && any_name && !s->names) {
    // Kept apart from the store until success. The older starts must be named first so that the
    // new names land at the same indices as their starts.
    made_names = util_create_name_set(env->allocator, std::max(old, 1), 17 * static_cast<int64_t>(std::max(old, 1)),
                                      'm', 1, &st);
    if (made_names && old > 0) st = util_add_names(env->allocator, made_names, old, nullptr);
  }
  NameSet *target = made_names ? made_names : s->names;
  // A start without a name is named by its 1-based index.
  const char **given = nullptr;
  char *defaults = nullptr;
  if (!st && target) {
    given = static_cast<const char **>(mem_calloc(env->allocator, static_cast<size_t>(count), sizeof(char *)));
    // Sixteen bytes per name are enough: the longest default, "m" with a ten-digit number, takes
    // 12 with its terminator.
    defaults = static_cast<char *>(mem_alloc(env->allocator, 16 * static_cast<size_t>(count)));
    if (!given || !defaults) st = VRNERR_NO_MEMORY;
    for (int k = 0; !st && k < count; ++k) {
      if (names && names[k] && names[k][0]) {
        given[k] = names[k];
      } else {
        // With 2 starts stored, the second new one (k = 1) becomes "m4".
        std::snprintf(defaults + 16 * k, 16, "m%d", old + k + 1);
        given[k] = defaults + 16 * k;
      }
    }
    if (!st) st = util_add_names(env->allocator, target, count, given);
  }
  mem_free(env->allocator, &given);
  mem_free(env->allocator, &defaults);
  if (st) {
    // Only names this call appended to an existing set are cut off. A set made here is not yet in
    // the store and is freed whole. Slots gained by growing stay, being empty and beyond count.
    if (target == s->names && s->names && util_count_names(s->names) > old) util_truncate_names(s->names, old);
    util_free_name_set(env->allocator, &made_names);
    for (int k = 0; merged && k < count; ++k) {
      mem_free(env->allocator, &merged[k].ind);
      mem_free(env->allocator, &merged[k].val);
    }
    mem_free(env->allocator, &merged);
    mem_free(env->allocator, &mark);
    if (made) mip_free_mip_starts(env, &lp->mip->starts);
    return st;
  }
  // Nothing from here on can fail. The merged lists move into slots old to old + count - 1, and
  // count is raised only once those slots are filled.
  for (int k = 0; k < count; ++k) {
    const int t = old + k;
    s->indices[t] = merged[k].ind;
    s->values[t] = merged[k].val;
    s->entry_count[t] = s->entry_capacity[t] = merged[k].count;
    s->effort[t] = effort ? effort[k] : 0;
    if (s->effort[t] == -1) s->effort[t] = 0;
  }
  s->count = old + count;
  if (made_names) s->names = made_names;
  // Frees just the outer array; the lists inside now belong to the store.
  mem_free(env->allocator, &merged);
  mem_free(env->allocator, &mark);
  return 0;
}

// Merges entries into existing starts and sets their levels. Columns the caller does not mention
// keep their values: a start holding {1:5, 2:6} given {1:8, 3:2} becomes {1:8, 2:6, 3:2}.
int mip_change_mip_starts(Environment *env, vrnlp *lp, int count, const int *starts, int64_t nzcnt,
                          const int64_t *beg, const int *ind, const double *val, const int *effort) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  MipStartStore *s = mip_start_store(lp);
  if (!s) return kNoMipStart;
  if (count == 0) return 0;
  if (count < 0 || nzcnt < 0) return VRNERR_BAD_ARGUMENT;
  // Two call forms are accepted: all three entry arrays, or none of them together with effort
  // levels and no entries, which changes levels alone. A partial set of arrays is an error.
  const bool all = beg && ind && val, none = !beg && !ind && !val;
  if (!starts || !(all || (none && effort && nzcnt <= 0))) return VRNERR_NULL_POINTER;
  if (!effort_levels_known(count, effort)) return VRNERR_BAD_ARGUMENT;
  // Start indices are checked always, in both directions.
  for (int k = 0; k < count; ++k)
    if (starts[k] < 0 || starts[k] >= s->count) return VRNERR_INDEX_RANGE;
  // All checks and the merging come before the first write to the store, so an error return leaves
  // every start as it was.
  if (all && (st = check_entries(env, lp, count, nzcnt, beg, ind, val))) return st;
  if (all && nzcnt > 0) {
    ChangeSet c;
    if ((st = prepare_change(env, lp, s, count, starts, nzcnt, beg, ind, val, &c))) return st;
    commit_change(env, s, count, starts, &c);
  }
  set_levels(env, s, count, starts, effort);
  return 0;
}

// ---------------------------------------------------------------------------
// Queries

int mip_num_mip_starts(Environment *env, vrnlp *lp, int *status) {
  const int st = lp_prepare_query(env, lp);
  if (status) *status = st;
  // A failure also gives 0, so status is what tells it from a problem without starts.
  return st ? 0 : mip_start_store_count(mip_start_store(lp));
}

int mip_get_mip_starts(Environment *env, vrnlp *lp, int64_t *nzcnt, int64_t *beg, int *ind, double *val,
                       int *effort, int64_t space, int64_t *surplus, int begin, int end) {
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const MipStartStore *s = mip_start_store(lp);
  if (!s) return kNoMipStart;
  if (!util_check_begin_end(env, "VRNgetmipstarts", begin, end, 0, s->count)) return VRNERR_INDEX_RANGE;
  // Passing none of the three arrays asks for the size, and optionally the levels, without copying
  // entries.
  const bool all = beg && ind && val, none = !beg && !ind && !val;
  if (!surplus || !(all || none)) return VRNERR_NULL_POINTER;
  int64_t needed = 0;
  for (int k = begin; k <= end; ++k) needed += s->entry_count[k];
  *surplus = space - needed;
  // Nothing is copied when the space is too small. Starts needing 10 entries with space 4 give
  // surplus -6, and the caller can retry with 10. nzcnt stays 0 in that case.
  if (*surplus < 0) return VRNERR_NEGATIVE_SURPLUS;
  if (effort)
    for (int k = begin; k <= end; ++k) effort[k - begin] = s->effort[k] == -1 ? 0 : s->effort[k];
  if (all) {
    int64_t at = 0;
    for (int k = begin; k <= end; ++k) {
      // Begins are relative to the first start returned, and no closing begin is written; the last
      // start ends at nzcnt.
      beg[k - begin] = at;
      const int c = s->entry_count[k];
      if (c > 0) {
        std::memcpy(ind + at, s->indices[k], static_cast<size_t>(c) * sizeof(int));
        std::memcpy(val + at, s->values[k], static_cast<size_t>(c) * sizeof(double));
      }
      at += c;
    }
  }
  if (nzcnt) *nzcnt = needed;
  return 0;
}

int mip_get_mip_start_names(Environment *env, vrnlp *lp, char **names, char *buffer, int64_t space,
                            int64_t *surplus, int begin, int end) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const MipStartStore *s = mip_start_store(lp);
  if (!s || !s->names) return VRNERR_NO_NAMES;
  if (!util_check_begin_end(env, "VRNgetmipstartname", begin, end, 0, s->count)) return VRNERR_INDEX_RANGE;
  return util_get_names(s->names, names, buffer, space, surplus, begin, end);
}

int mip_find_mip_start_index(Environment *env, vrnlp *lp, const char *name, int *index) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // Without named starts (no store, or a store without names): 1219.
  const MipStartStore *s = mip_start_store(lp);
  if (!s || !s->names) return VRNERR_NO_NAMES;
  if (!name || !index) return VRNERR_NULL_POINTER;
  const int k = util_find_name(s->names, name);
  if (k < 0) return VRNERR_NAME_NOT_FOUND;
  *index = k;
  return 0;
}

// Picks the columns whose type is not continuous. Types "CBI" with x {0.5, 1, 3} give count 2, ind
// {1, 2} and val {1, 3}. Null ind and val just count, and a problem without column types yields 0.
int mip_discrete_part(Environment *env, vrnlp *lp, const double *x, int n, int *count, int *ind, double *val) {
  const ProblemData *d = lp->data;
  char *types = nullptr;
  const char *t = d->ctype;
  if (t && d->sos) {
    // SOS members are flagged in a copy, so the problem's own type array stays unchanged.
    types = mem_alloc_n<char>(env, std::max(n, 1));
    if (!types) return VRNERR_NO_MEMORY;
    std::memcpy(types, d->ctype, static_cast<size_t>(n));
    mip_flag_sos_members(types, d->sos, env_counter(env));
    t = types;
  }
  int k = 0;
  for (int j = 0; t && j < n; ++j) {
    if (t[j] == 'C' || t[j] == 'c') continue;
    if (ind) ind[k] = j;
    if (val) val[k] = x[j];
    ++k;
  }
  *count = k;
  mem_free(env->allocator, &types);
  return 0;
}

// ---------------------------------------------------------------------------
// Deletions

int mip_delete_mip_starts(Environment *env, vrnlp *lp, int begin, int end) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  MipStartStore *s = mip_start_store(lp);
  if (!s) return kNoMipStart;
  if (end < begin || begin < 0 || end >= s->count) return VRNERR_INDEX_RANGE;
  // Deleting every start drops the store and its names, so the next delete reports that there is
  // none.
  if (begin == 0 && end == s->count - 1) {
    mip_free_mip_starts(env, &lp->mip->starts);
    return 0;
  }
  for (int k = begin; k <= end; ++k) free_slot_arrays(env, s, k);
  const int gone = end - begin + 1;
  // Deleting 1 to 2 of five starts moves slots 3 and 4 down to 1 and 2, then clears 3 and 4,
  // leaving a count of 3.
  for (int k = end + 1; k < s->count; ++k) {
    const int t = k - gone;
    s->effort[t] = s->effort[k];
    s->indices[t] = s->indices[k];
    s->values[t] = s->values[k];
    s->entry_count[t] = s->entry_count[k];
    s->entry_capacity[t] = s->entry_capacity[k];
  }
  // The moved-from slots still hold copies of the pointers. Without this reset two slots would own
  // the same lists, and they would be freed twice.
  for (int k = s->count - gone; k < s->count; ++k) {
    s->effort[k] = -1;
    s->indices[k] = nullptr;
    s->values[k] = nullptr;
    s->entry_count[k] = s->entry_capacity[k] = 0;
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(gone) + 5u * static_cast<uint64_t>(s->count - end - 1));
  s->count -= gone;
  if (s->names) util_delete_name_range(env->allocator, s->names, begin, end);
  return 0;
}

// On input a nonzero flag marks a start for deletion; on return each flag is the start's new
// index, or -1 if it is gone. Flags {0, 1, 0} come back as {0, -1, 1}.
int mip_delete_mip_start_set(Environment *env, vrnlp *lp, int *flags) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  MipStartStore *s = mip_start_store(lp);
  if (!s) return kNoMipStart;
  if (!flags) return VRNERR_NULL_POINTER;
  if (s->count == 0) return 0;
  int kept = 0;
  for (int k = 0; k < s->count; ++k) {
    if (flags[k] != 0) {
      free_slot_arrays(env, s, k);
      flags[k] = -1;
      continue;
    }
    if (kept != k) {
      s->effort[kept] = s->effort[k];
      s->indices[kept] = s->indices[k];
      s->values[kept] = s->values[k];
      s->entry_count[kept] = s->entry_count[k];
      s->entry_capacity[kept] = s->entry_capacity[k];
      s->indices[k] = nullptr;
      s->values[k] = nullptr;
    }
    flags[k] = kept++;
  }
  // Slots from kept up to the old count are reset before count shrinks, so everything past count
  // is empty again.
  const int old = s->count;
  for (int k = kept; k < old; ++k) {
    s->effort[k] = -1;
    s->indices[k] = nullptr;
    s->values[k] = nullptr;
    s->entry_count[k] = s->entry_capacity[k] = 0;
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(old) + 3u * static_cast<uint64_t>(kept));
  s->count = kept;
  // Names go from the highest index down, so removing one does not shift those still to be
  // removed.
  if (s->names)
    for (int k = old - 1; k >= 0; --k)
      if (flags[k] < 0) util_delete_name(env->allocator, s->names, k);
  if (kept == 0) mip_free_mip_starts(env, &lp->mip->starts);
  return 0;
}

// Renames the columns of every start in place and drops entries of deleted columns. With map {0,
// -1, 1}, entries {1:9, 2:4} become {1:4}. A start that loses all its entries stays as an empty
// start, so indices and names do not move.
void mip_starts_delete_column_set(MipStartStore *s, int ncols, const int *map, WorkCounter *counter) {
  if (!s) return;
  uint64_t work = 0;
  for (int k = 0; k < s->count; ++k) {
    int32_t *ix = s->indices[k];
    double *v = s->values[k];
    const int c = s->entry_count[k];
    int kept = 0;
    for (int q = 0; q < c; ++q) {
      const int j = ix[q];
      const int t = j >= 0 && j < ncols ? map[j] : -1;
      if (t < 0) continue;
      // kept never passes q, so this writes only over entries already read.
      ix[kept] = t;
      v[kept++] = v[q];
    }
    work += 2 + 3u * static_cast<uint64_t>(c) + 4u * static_cast<uint64_t>(kept);
    s->entry_count[k] = kept;
  }
  clk_charge(counter, work);
}

// Flattens the source's starts into one caller-style layout and goes through the normal add. They
// are therefore appended to those dst already has, and their columns are checked against dst's
// column count.
int mip_copy_mip_starts(Environment *env, vrnlp *dst, vrnlp *src) {
  const MipStartStore *s = mip_start_store(src);
  if (!s || s->count == 0) return 0;
  const int count = s->count;
  int64_t nz = 0;
  for (int k = 0; k < count; ++k) nz += s->entry_count[k];
  int64_t *beg = mem_alloc_n<int64_t>(env, count + 1);
  int *ind = mem_alloc_n<int>(env, std::max<int64_t>(nz, 1));
  double *val = mem_alloc_n<double>(env, std::max<int64_t>(nz, 1));
  int *effort = mem_alloc_n<int>(env, count);
  const char **names = s->names ? mem_alloc_n<const char *>(env, count) : nullptr;
  int st = 0;
  if (!beg || !ind || !val || !effort || (s->names && !names)) st = VRNERR_NO_MEMORY;
  int64_t p = 0;
  for (int k = 0; !st && k < count; ++k) {
    beg[k] = p;
    for (int e = 0; e < s->entry_count[k]; ++e, ++p) {
      ind[p] = s->indices[k][e];
      val[p] = s->values[k][e];
    }
    effort[k] = s->effort[k];
    if (names) names[k] = util_get_name(s->names, k);
  }
  if (!st) beg[count] = p;
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(nz) + 3 * static_cast<uint64_t>(count));
  // Taken before the add, because copied start k lands at index before + k.
  const int before = mip_num_mip_starts(env, dst);
  if (!st) st = mip_add_mip_starts(env, dst, count, nz, beg, ind, val, effort, names);
  // The add reads -1 as 0: a start rebuilt from solutions stays one.
  MipStartStore *d = mip_start_store(dst);
  for (int k = 0; !st && d && k < count; ++k)
    if (s->effort[k] == -1) d->effort[before + k] = -1;
  mem_free(env->allocator, &beg);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  mem_free(env->allocator, &effort);
  mem_free(env->allocator, &names);
  return st;
}

namespace {

// The problem record keeps its MIP model data in step through its table (services.h).
[[maybe_unused]] const bool kMipDataUpkeepInstalled = [] {
  // Runs once during static initialisation; the constant exists only to trigger this assignment.
  // It lets the problem record reach the copy through a function pointer instead of calling this
  // code directly.
  lp_mip_data_upkeep.copy_mip_starts = mip_copy_mip_starts;
  return true;
}();

}  // namespace
