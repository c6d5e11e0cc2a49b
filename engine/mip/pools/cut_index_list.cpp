// cut_index_list: the index lists of the cut pool (format in cut_index_list.h): a
// growable array of positions in the pool's shared cut set, doubled when full.
// The cut set itself (the shared set of a pool, the cut at a position) belongs
// to the cut pool (mip/pools/cut_pool.h).
#include "mip/pools/cut_index_list.h"
#include "mip/pools/cut_pool.h"

#include <algorithm>
#include <cstring>

#include "runtime/runtime.h"

namespace {

bool grow_index(Environment *env, CutIndexList *list, int64_t capacity) {
  if (capacity > INT32_MAX) return false;
  size_t bytes = sizeof(int32_t) * static_cast<size_t>(std::max<int64_t>(capacity, 1));
  // The environment's realloc takes no null block: a first array is allocated.
  auto *index = static_cast<int32_t *>(list->index ? mem_realloc(env->allocator, list->index, bytes)
                                                   : mem_alloc(env->allocator, bytes));
  if (index == nullptr) return false;
  list->index = index;
  list->capacity = static_cast<int32_t>(capacity);
  return true;
}

}  // namespace

int cut_cutlist_create(Environment *env, int capacity, CutPool *pool, CutIndexList **list_p) {
  cut_cutlist_free(env, list_p);
  auto *list = static_cast<CutIndexList *>(mem_calloc(env->allocator, 1, sizeof(CutIndexList)));
  if (list == nullptr) return VRNERR_NO_MEMORY;
  if (!grow_index(env, list, std::max(capacity, 1))) {
    mem_free(env->allocator, &list);
    return VRNERR_NO_MEMORY;
  }
  list->set = cut_pool_shared_set(pool);
  *list_p = list;
  return 0;
}

void cut_cutlist_free(Environment *env, CutIndexList **list_p) {
  if (list_p == nullptr || *list_p == nullptr) return;
  mem_free(env->allocator, &(*list_p)->index);
  mem_free(env->allocator, list_p);
}

void cut_cutlist_clear(CutIndexList *list) {
  if (list) list->count = 0;
}

int cut_cutlist_append(Environment *env, CutIndexList *list, int position) {
  if (list->count >= list->capacity &&
      !grow_index(env, list, std::max<int64_t>(2 * static_cast<int64_t>(list->capacity), list->count + 1)))
    return VRNERR_NO_MEMORY;
  list->index[list->count++] = position;
  return 0;
}

int cut_cutlist_copy(Environment *env, CutIndexList *dst, const CutIndexList *src) {
  int n = src->count;
  if (dst->capacity < n && !grow_index(env, dst, std::max<int64_t>(2 * static_cast<int64_t>(dst->capacity), n)))
    return VRNERR_NO_MEMORY;
  if (n > 0) std::memcpy(dst->index, src->index, sizeof(int32_t) * n);
  dst->count = n;
  dst->set = src->set;
  clk_charge(env_counter(env), static_cast<uint64_t>(n));
  return 0;
}

int cut_cutlist_remove_at(Environment *, CutIndexList *list, int i) {
  if (list == nullptr || i < 0 || i >= list->count) return VRNERR_INDEX_RANGE;
  std::memmove(list->index + i, list->index + i + 1, sizeof(int32_t) * (list->count - i - 1));
  --list->count;
  return 0;
}

int cut_cutlist_get(const CutIndexList *list, int i, Cut **cut) {
  *cut = nullptr;
  if (list == nullptr || i < 0 || i >= list->count) return VRNERR_INDEX_RANGE;
  // The set a node's list names is the local-cut set every search thread adds
  // to: an insertion may grow (move) its entry array under its write lock, so
  // the entry is read under its read lock.  The record stays where it is (a
  // shared set never frees its records while it exists).
  CutSet *set = list->set;
  if (set == nullptr) return cut_cutset_get(set, list->index[i], cut);
  thr_rwlock_read(nullptr, &set->lock);
  const int st = cut_cutset_get(set, list->index[i], cut);
  thr_rwlock_unlock(&set->lock);
  return st;
}

int cut_cutlist_count(const CutIndexList *list) { return list ? list->count : 0; }

bool cut_cutlist_contains(const CutIndexList *list, int position, WorkCounter *counter) {
  if (list == nullptr) return false;
  int i = 0;
  while (i < list->count && list->index[i] != position) ++i;
  clk_charge(counter ? counter : clk_get_discard_counter(), static_cast<uint64_t>(std::min(i + 1, list->count)));
  return i < list->count;
}

int64_t cut_cutlist_memory(const CutIndexList *list) {
  return list ? 4 * static_cast<int64_t>(list->capacity) + 12 : 0;
}

void cut_cutlist_rebind(CutIndexList *list, CutPool *pool) {
  if (list) list->set = cut_pool_shared_set(pool);
}

int cut_cutlist_position(const CutIndexList *list, int i, int *position) {
  *position = -1;
  if (list == nullptr || i < 0 || i >= list->count) return VRNERR_INDEX_RANGE;
  *position = list->index[i];
  return 0;
}

int cut_cutlist_remove_positions(Environment *env, CutIndexList *list, int n, const int *entries) {
  if (n <= 0) return 0;
  for (int k = 0; k < n; ++k)
    if (entries[k] < 0 || entries[k] >= list->count || (k > 0 && entries[k] <= entries[k - 1]))
      return VRNERR_INDEX_RANGE;
  int w = 0, k = 0;
  for (int i = 0; i < list->count; ++i) {
    if (k < n && entries[k] == i) {
      ++k;
      continue;
    }
    list->index[w++] = list->index[i];
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(n) + static_cast<uint64_t>(list->count));
  list->count = w;
  return 0;
}

unsigned char *cut_cutlist_pack(Environment *env, const CutIndexList *list, unsigned char *buffer) {
  const int32_t n = list ? list->count : 0;
  std::memcpy(buffer, &n, 4);
  if (n > 0) std::memcpy(buffer + 4, list->index, 4 * static_cast<size_t>(n));
  std::memset(buffer + 4 + 4 * static_cast<size_t>(n), 0, 8);
  clk_charge(env_counter(env), static_cast<uint64_t>(n) + 3);
  return buffer + 12 + 4 * static_cast<size_t>(n);
}

CutIndexList *cut_cutlist_unpack(Environment *env, const unsigned char **cursor, int *status) {
  int32_t n = 0;
  std::memcpy(&n, *cursor, 4);
  CutIndexList *list = nullptr;
  if (n < 0 || cut_cutlist_create(env, std::max(n, 1), nullptr, &list) != 0) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  if (n > 0) std::memcpy(list->index, *cursor + 4, 4 * static_cast<size_t>(n));
  list->count = n;
  list->set = nullptr;
  *cursor += 12 + 4 * static_cast<size_t>(n);
  clk_charge(env_counter(env), static_cast<uint64_t>(n) + 3);
  *status = 0;
  return list;
}
