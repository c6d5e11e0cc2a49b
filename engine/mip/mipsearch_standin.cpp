// mipsearch_standin: plain stand-ins of the node-side services of the tree
// search (bound-change lists, per-node work arrays, child branches, the
// best-bound tracker, node bounds, the node store and the run record) that the
// search records of this directory call.  Their full implementations are
// developed separately; each definition here is weak and gives way to them, and
// this file is dropped when they are merged.  The stand-ins keep the documented
// behaviour of the calls the search records make, without the work charges,
// packing or node storage of the full versions.
#include <algorithm>
#include <cstring>

#include "mip/mipbdchg.h"
#include "mip/mipbestbound.h"
#include "mip/mipnode.h"
#include "mip/mipnodebounds.h"
#include "mip/mipnodelists.h"
#include "mip/mipobject.h"
#include "mip/miprun.h"
#include "mip/mipsearch.h"
#include "mip/mipservices.h"
#include "mip/miptmp.h"
#include "mip/miptree.h"
#include "mip/mipqueue.h"
#include "problem/uchange.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"

// Bound changes are kept in growing parallel arrays, with repeated changes of a column merged
// where its type allows, and are then applied either to a problem or to the search's own bound
// arrays. Child branches own two such lists and a cut set, so growing, resetting and freeing a
// branch array must respect that ownership. Column-length work arrays circulate through free
// lists: a get pops a block or allocates one, and a put pushes it back. The best bound is the
// minimum over a shared value, the tracker's slots and a limit. The node store, queue and most
// run-record calls do nothing or return a fixed answer.
#define STANDIN __attribute__((weak))

// --- bound-change lists ------------------------------------------------------

STANDIN BoundChangeList *mip_bdchg_create(Environment *env, int *status) {
  // Zeroed memory is a valid empty list: count and capacity are 0 and the arrays are null, so the
  // first append allocates them.
  auto *l = static_cast<BoundChangeList *>(mem_calloc(env->allocator, 1, sizeof(BoundChangeList)));
  if (status) *status = l ? 0 : VRNERR_NO_MEMORY;
  return l;
}

// Accepts a null pointer or an already empty handle, so callers can free lists that were never
// made. The arrays go before the record that holds their addresses.
STANDIN void mip_bdchg_free(Environment *env, BoundChangeList **list_p) {
  if (!list_p || !*list_p) return;
  BoundChangeList *l = *list_p;
  mem_free(env->allocator, &l->column);
  mem_free(env->allocator, &l->sense);
  mem_free(env->allocator, &l->value);
  mem_free(env->allocator, list_p);
}

// Moves the list into new arrays of exactly k entries, even when the old ones were large enough.
// Pointers obtained earlier from mip_bdchg_arrays are therefore stale after a successful call.
STANDIN int mip_bdchg_reserve(Environment *env, BoundChangeList *l, int k) {
  // A request below the current count is raised to it, so no stored change is cut off; the floor
  // of 1 avoids an empty allocation.
  k = std::max(std::max(k, 1), l->count);
  auto *c = static_cast<int32_t *>(mem_alloc_array(env, k, sizeof(int32_t)));
  auto *s = static_cast<char *>(mem_alloc_array(env, k, 1));
  auto *v = static_cast<double *>(mem_alloc_array(env, k, sizeof(double)));
  // The list is untouched until all three allocations have succeeded, so a failure leaves its old
  // contents usable.
  if (!c || !s || !v) {
    mem_free(env->allocator, &c);
    mem_free(env->allocator, &s);
    mem_free(env->allocator, &v);
    return VRNERR_NO_MEMORY;
  }
  // A new list has null arrays, which must not be passed to memcpy even for zero bytes.
  if (l->count) {
    std::memcpy(c, l->column, sizeof(int32_t) * l->count);
    std::memcpy(s, l->sense, static_cast<size_t>(l->count));
    std::memcpy(v, l->value, sizeof(double) * l->count);
  }
  mem_free(env->allocator, &l->column);
  mem_free(env->allocator, &l->sense);
  mem_free(env->allocator, &l->value);
  l->column = c;
  l->sense = s;
  l->value = v;
  l->capacity = k;
  return 0;
}

// Keeps the arrays and their capacity, so refilling the list needs no allocation until it outgrows
// them.
STANDIN void mip_bdchg_clear(BoundChangeList *l) {
  if (l) l->count = 0;
}
STANDIN int mip_bdchg_count(const BoundChangeList *l) { return l ? l->count : 0; }
// Lends out the list's own arrays; they stay owned by the list, and an add or merge that has to
// grow it replaces them.
STANDIN void mip_bdchg_arrays(const BoundChangeList *l, int32_t **column, char **sense, double **value) {
  *column = l ? l->column : nullptr;
  *sense = l ? l->sense : nullptr;
  *value = l ? l->value : nullptr;
}

// Reports the first 'L' and the first 'U' entry of the column, or -1 where there is none. A 'B'
// entry sets neither index, and a null list gives -1 for both.
STANDIN void mip_bdchg_find(const BoundChangeList *l, int column, int *lower_index, int *upper_index, WorkCounter *) {
  *lower_index = *upper_index = -1;
  for (int i = 0; l && i < l->count && (*lower_index < 0 || *upper_index < 0); ++i) {
    if (l->column[i] != column) continue;
    if (l->sense[i] == 'L' && *lower_index < 0) *lower_index = i;
    if (l->sense[i] == 'U' && *upper_index < 0) *upper_index = i;
  }
}

namespace {

int append(Environment *env, BoundChangeList *l, int column, char sense, double value) {
  // Growth leaves room for 99 further entries: a full list of 100 asks for 200. A failed reserve
  // is reported as 9012, not as the code the reserve returned.
  if (l->count >= l->capacity && mip_bdchg_reserve(env, l, l->count + 100)) return 9012;
  l->column[l->count] = column;
  l->sense[l->count] = sense;
  l->value[l->count] = value;
  ++l->count;
  return 0;
}

}  // namespace

// Looks for an entry with the same column and sense before appending. An 'L' and a 'B' change of
// one column thus remain separate entries.
STANDIN int mip_bdchg_add(Environment *env, BoundChangeList *l, int column, char sense, char ctype, double value) {
  for (int i = 0; i < l->count; ++i) {
    if (l->column[i] != column || l->sense[i] != sense) continue;
    // A repeated fixing replaces the earlier value; the latest one wins, whatever the column type.
    if (sense == 'B') {
      l->value[i] = value;
      return 0;
    }
    // For types 'C' and 'I' the tighter bound is kept: 'L' 2 followed by 'L' 5 leaves 5, and 'U' 7
    // followed by 'U' 4 leaves 4. With another type the loop runs on and the change is appended,
    // so such a column can have several entries of one sense.
    if (ctype == 'C' || ctype == 'I') {
      l->value[i] = sense == 'L' ? std::max(l->value[i], value) : std::min(l->value[i], value);
      return 0;
    }
  }
  return append(env, l, column, sense, value);
}

// Folds dense bound arrays into the list, where values at or beyond 1e20 in size mean no bound.
// Both arrays are also scratch space: a bound merged into an existing entry is overwritten with
// its infinite value, so callers must not expect the arrays back unchanged.
STANDIN int mip_bdchg_merge_bounds(Environment *env, BoundChangeList *l, double *lower, double *upper,
                                   const char *ctype, int ncols) {
  for (int i = 0; i < l->count; ++i) {
    const int j = l->column[i];
    if (j < 0 || j >= ncols || !ctype || (ctype[j] != 'I' && ctype[j] != 'C')) continue;
    if (l->sense[i] == 'L' && lower[j] > -1e20) {
      l->value[i] = std::max(l->value[i], lower[j]);
      // Marks the bound as used, so the second loop does not append it again. With an entry 'L' 1
      // on column 3 and lower[3] = 2, the entry becomes 2, lower[3] becomes -1e20, and no second
      // entry appears.
      lower[j] = -1e20;
    } else if (l->sense[i] == 'U' && upper[j] < 1e20) {
      l->value[i] = std::min(l->value[i], upper[j]);
      upper[j] = 1e20;
    }
  }
  // What is left had no matching entry or belongs to a column of another type. A failure here
  // returns with the earlier merges and appends already in the list.
  for (int j = 0; j < ncols; ++j) {
    if (lower[j] > -1e20 && append(env, l, j, 'L', lower[j])) return 9012;
    if (upper[j] < 1e20 && append(env, l, j, 'U', upper[j])) return 9012;
  }
  return 0;
}

// --- node bounds ---------------------------------------------------------------

STANDIN int mip_set_lower_bound(Environment *env, vrnlp *lp, int column, double value) {
  return lp_chg_bounds(env, lp, 1, &column, "L", &value);
}

STANDIN int mip_set_upper_bound(Environment *env, vrnlp *lp, int column, double value) {
  return lp_chg_bounds(env, lp, 1, &column, "U", &value);
}

// Sends the changes to the problem one at a time, in list order, skipping negative columns. The
// first nonzero status ends the loop, and changes made before it are not undone.
STANDIN int mip_apply_bound_changes(Environment *env, vrnlp *lp, int count, const int32_t *columns,
                                    const char *senses, const double *values, const IndicatorSet *, IndicatorWork *,
                                    BoundChangeList *) {
  int st = 0;
  for (int i = 0; i < count && !st; ++i) {
    if (columns[i] < 0) continue;
    st = lp_tighten_bounds(env, lp, 1, &columns[i], &senses[i], &values[i]);
  }
  return st;
}

// Intersects the changes with the search's bound arrays instead of changing a problem; without
// both arrays it does nothing.
STANDIN int mip_apply_bound_changes_search(Environment *, MipObject *mip, int count, const int32_t *columns,
                                           const char *senses, const double *values, const IndicatorSet *,
                                           IndicatorWork *, BoundChangeList *) {
  if (!mip->lower_bounds || !mip->upper_bounds) return 0;
  for (int i = 0; i < count; ++i) {
    const int j = columns[i];
    if (j < 0) continue;
    // Bounds move inward only. A 'B' change passes both tests: value 1 on a column with bounds 0
    // and 1 gives max(0, 1) = 1 and min(1, 1) = 1, which fixes it.
    if (senses[i] == 'L' || senses[i] == 'B') mip->lower_bounds[j] = std::max(mip->lower_bounds[j], values[i]);
    if (senses[i] == 'U' || senses[i] == 'B') mip->upper_bounds[j] = std::min(mip->upper_bounds[j], values[i]);
  }
  return 0;
}

// The fractional list is kept as the caller left it.
STANDIN int mip_collect_fractional(Environment *, vrnlp *, MipSearchRecord *, const char *, const SosSetStore *,
                                   const IndicatorSet *, int) {
  return 0;
}

// --- per-node work arrays ---------------------------------------------------------

STANDIN int mip_tmp_create(Environment *env, MipSearchRecord *search, int rows, int columns, int sos_sets) {
  auto *p = static_cast<TempArrayPool *>(mem_calloc(env->allocator, 1, sizeof(TempArrayPool)));
  if (!p) return VRNERR_NO_MEMORY;
  p->rows = rows;
  p->columns = columns;
  p->sos_sets = sos_sets;
  // Block sizes are fixed here for the pool's lifetime; with 1000 columns, a block of doubles has
  // 8000 bytes and one of ints 4000. The free lists start empty, so nothing is allocated until the
  // first get.
  p->block_bytes[0] = 8 * static_cast<int64_t>(columns);
  p->block_bytes[1] = p->block_bytes[2] = 4 * static_cast<int64_t>(columns);
  p->block_bytes[3] = 4 * static_cast<int64_t>(sos_sets);
  p->block_bytes[4] = 8 * static_cast<int64_t>(columns);
  search->temp_arrays = p;
  return 0;
}

namespace {

void free_list(Environment *env, TempFreeBlock *b) {
  while (b) {
    // The link is stored inside the block itself, so it must be read before the block is freed.
    TempFreeBlock *next = b->next;
    mem_free(env->allocator, &b);
    b = next;
  }
}

void *get_block(Environment *env, TempFreeBlock **list, int64_t bytes, int64_t want) {
  // A pool serves one size per list; any other count gets null, the same answer as a failed
  // allocation.
  if (want != bytes) return nullptr;
  if (*list) {
    // A recycled block still holds old data, with its first bytes overwritten by the list link, so
    // the caller must initialise it.
    TempFreeBlock *b = *list;
    *list = b->next;
    return b;
  }
  // At least 8 bytes, because a returned block must hold the link: one column of ints would need
  // just 4.
  return mem_alloc(env->allocator, static_cast<size_t>(std::max<int64_t>(bytes, 8)));
}

void put_block(TempFreeBlock **list, void **block, int64_t bytes, int64_t given) {
  // A block of another size stays with the caller, whose pointer is not cleared. An accepted block
  // belongs to the pool and the caller's pointer becomes null.
  if (!*block || given != bytes) return;
  auto *b = static_cast<TempFreeBlock *>(*block);
  b->next = *list;
  *list = b;
  *block = nullptr;
}

}  // namespace

STANDIN void mip_tmp_free(Environment *env, TempArrayPool **pool_p) {
  if (!pool_p || !*pool_p) return;
  TempArrayPool *p = *pool_p;
  // Frees the blocks that were put back; those still on loan are on no list and remain the
  // borrower's.
  for (TempFreeBlock *b : {p->col_doubles, p->col_ints, p->col_ints2, p->sos_ints, p->col_words}) free_list(env, b);
  mem_free(env->allocator, pool_p);
}

STANDIN double *mip_tmp_get_col_doubles(Environment *env, TempArrayPool *p, int64_t count) {
  return static_cast<double *>(get_block(env, &p->col_doubles, p->block_bytes[0], 8 * count));
}
STANDIN void mip_tmp_put_col_doubles(TempArrayPool *p, double **block, int64_t count) {
  if (p) put_block(&p->col_doubles, reinterpret_cast<void **>(block), p->block_bytes[0], 8 * count);
}
STANDIN int32_t *mip_tmp_get_col_ints(Environment *env, TempArrayPool *p, int64_t count) {
  return static_cast<int32_t *>(get_block(env, &p->col_ints, p->block_bytes[1], 4 * count));
}
STANDIN void mip_tmp_put_col_ints(TempArrayPool *p, int32_t **block, int64_t count) {
  if (p) put_block(&p->col_ints, reinterpret_cast<void **>(block), p->block_bytes[1], 4 * count);
}

// --- node lists, nodes and child branches ----------------------------------------
// Only the full node code makes these records; the stand-ins free the record.

STANDIN void mip_nodecuts_free(Environment *env, LocalCutList **list_p) { mem_free(env->allocator, list_p); }
STANDIN void mip_implist_free(Environment *env, NodeImplicationList **list_p) { mem_free(env->allocator, list_p); }
STANDIN void mip_pendimp_free(Environment *env, PendingImplicationList **list_p) {
  mem_free(env->allocator, list_p);
}
STANDIN void brn_free_node(Environment *env, MipNode **node_p) { mem_free(env->allocator, node_p); }

// Ensures at least n entries, growing to exactly n. On failure the old array and capacity stay as
// they were.
STANDIN int brn_grow_child_branches(Environment *env, ChildBranch **array, int *capacity, int n) {
  if (n < 0) return VRNERR_NO_MEMORY;
  if (n <= *capacity && *array) {
    *capacity = std::max(*capacity, n);
    return 0;
  }
  auto *a = static_cast<ChildBranch *>(mem_alloc_array(env, std::max(n, 1), sizeof(ChildBranch)));
  if (!a) return VRNERR_NO_MEMORY;
  const int old = *array ? *capacity : 0;
  // The bytewise copy hands the nested lists and cut sets over to the new array, so the old array
  // is later freed without freeing them.
  if (old) std::memcpy(a, *array, sizeof(ChildBranch) * static_cast<size_t>(old));
  // New entries begin as kind 'N' with -1 markers and null lists, which the reset and free
  // routines accept.
  for (int i = old; i < n; ++i) {
    std::memset(&a[i], 0, sizeof(ChildBranch));
    a[i].kind = 'N';
    a[i].column = a[i].position = -1;
    a[i].seqnum = -1;
    a[i].distance = a[i].extra_distance = -1.0;
  }
  mem_free(env->allocator, array);
  *array = a;
  *capacity = n;
  return 0;
}

STANDIN void brn_init_child_branch(Environment *, ChildBranch *b, char kind, int column, int position, int64_t seqnum,
                                   double value, double objective, double estimate) {
  b->kind = kind;
  b->column = column;
  b->position = position;
  b->seqnum = seqnum;
  b->value = value;
  b->objective = objective;
  b->estimate = estimate;
  b->user_handle = nullptr;
  // The lists are emptied but not freed, so a reused branch keeps their capacity.
  if (b->bound_changes) b->bound_changes->count = 0;
  if (b->implied_changes) b->implied_changes->count = 0;
}

// n must cover the entries that own lists or cut sets, since those past it are not released.
STANDIN void brn_free_child_branches(Environment *env, ChildBranch **array, int n) {
  if (!array || !*array) return;
  for (int i = 0; i < n; ++i) {
    mip_bdchg_free(env, &(*array)[i].bound_changes);
    mip_bdchg_free(env, &(*array)[i].implied_changes);
    cut_free_cutset(&(*array)[i].constraints);
  }
  mem_free(env->allocator, array);
}

// --- the node store -------------------------------------------------------------
// Only the full tree code makes a store: without one nothing is open.

STANDIN void mip_free_node_store(Environment *env, MipObject *mip) { mem_free(env->allocator, &mip->node_store); }
STANDIN int64_t mip_prune_tree(Environment *, NodeStore *, MipObject *, double) { return 0; }
STANDIN void mip_tree_refresh_best_bound(NodeStore *, WorkCounter *) {}
STANDIN bool mip_tree_is_empty(const NodeStore *) { return true; }
STANDIN int mip_queue_rekey(Environment *, MipObject *) { return 0; }

// --- the best-bound tracker -----------------------------------------------------------

STANDIN BestBoundTracker *mip_create_best_bound_tracker(Environment *env, int *status) {
  auto *t = static_cast<BestBoundTracker *>(mem_calloc(env->allocator, 1, sizeof(BestBoundTracker)));
  if (status) *status = t ? 0 : VRNERR_NO_MEMORY;
  if (t) {
    // With the shared value at -1e75 and the limit at 1e75, a new tracker reports -1e75 until a
    // bound is set.
    t->shared_value = -1e75;
    t->limit = 1e75;
  }
  return t;
}

STANDIN void mip_free_best_bound_tracker(Environment *env, BestBoundTracker **tracker_p) {
  if (!tracker_p || !*tracker_p) return;
  mem_free(env->allocator, &(*tracker_p)->slots);
  mem_free(env->allocator, tracker_p);
}

// Takes the smallest of all values: shared 10, slots 8 and 12 and limit 9 give 8. The tracker must
// not be null.
STANDIN double mip_best_bound(const BestBoundTracker *t) {
  double b = t->shared_value;
  for (int k = 0; k < t->slot_count; ++k)
    if (t->slots[k] < b) b = t->slots[k];
  return t->limit < b ? t->limit : b;
}

// Overwrites the shared value, even with a lower one, and returns the argument, which can exceed
// what mip_best_bound reports when a slot or the limit is smaller.
STANDIN double mip_set_best_bound(BestBoundTracker *t, double value) {
  t->shared_value = value;
  return value;
}

// --- the run record --------------------------------------------------------------------

STANDIN void mip_report_incumbent(Environment *, RunRecord *, int64_t, double) {}
STANDIN void mip_set_run_horizon(Environment *, RunRecord *, double) {}
// A missing record reads as 0, and the matching setter ignores it.
STANDIN int64_t mip_get_fixing_count(Environment *, RunRecord *record) {
  return record ? record->fixing_node_count : 0;
}
STANDIN void mip_set_fixing_count(Environment *, RunRecord *record, int64_t value) {
  if (record) record->fixing_node_count = value;
}
