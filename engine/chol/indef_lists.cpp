// indef_lists: the small containers of the indefinite factorization: growable
// lists of supernode indices (update and wait lists), bit sets over supernodes
// from which the lists are rebuilt in ascending order, and the binary search in
// a sorted int array.
#include <cstring>

#include "chol/indef.h"
#include "runtime/runtime.h"

namespace {

// Holds int32 indices in arrays with their own count and capacity; replacing an array drops its
// contents, while appending keeps them and doubles the room. To merge lists, a caller pours them
// into a bit set, which ignores duplicates and counts its members, then reads the set back into a
// list in ascending order. That list can then be given to the clearing routine, which flips just
// those bits back.
constexpr int64_t kListStart = 16;

// Replaces the list's items by an array of `capacity` entries (contents dropped).
bool reallocate_items(Environment *env, SupernodeList *list, int64_t capacity) {
  mem_free(env->allocator, &list->items);
  list->capacity = 0;
  if (capacity > INT64_MAX / static_cast<int64_t>(sizeof(int32_t))) return false;
  list->items = mem_alloc_n<int32_t>(env, capacity);
  if (!list->items) return false;
  list->capacity = capacity;
  return true;
}

}  // namespace

int chol_list_create(Environment *env, SupernodeList **out) {
  *out = nullptr;
  auto *list = static_cast<SupernodeList *>(mem_calloc(env->allocator, 1, sizeof(SupernodeList)));
  if (!list) return VRNERR_NO_MEMORY;
  if (!reallocate_items(env, list, kListStart)) {
    mem_free(env->allocator, &list);
    return VRNERR_NO_MEMORY;
  }
  *out = list;
  return 0;
}

void chol_list_free(Environment *env, SupernodeList **list) {
  if (!list || !*list) return;
  mem_free(env->allocator, &(*list)->items);
  mem_free(env->allocator, list);
}

// src must be another list, because dst is emptied before src is read. The copy has no spare room:
// five items give capacity 5, and the next append doubles it to 10.
int chol_list_copy(Environment *env, SupernodeList *dst, const SupernodeList *src) {
  dst->count = 0;
  if (!reallocate_items(env, dst, src->count)) return VRNERR_NO_MEMORY;
  dst->capacity = src->count;
  if (src->count > 0) std::memcpy(dst->items, src->items, sizeof(int32_t) * static_cast<size_t>(src->count));
  dst->count = src->count;
  return 0;
}

int chol_list_reset(Environment *env, SupernodeList *list, int64_t capacity) {
  list->count = 0;
  if (capacity == list->capacity) return 0;
  return reallocate_items(env, list, capacity > kListStart ? capacity : kListStart) ? 0 : VRNERR_NO_MEMORY;
}

void chol_list_get(const SupernodeList *list, int32_t **items, int32_t *count) {
  *items = list->items;
  *count = list->count;
}

// Returns 0 when the last item equals value and −1 otherwise, also for an empty list, so a caller
// can chain it with an append to skip a repeat.
int chol_list_last_differs(const SupernodeList *list, int32_t value) {
  return list->count > 0 && list->items[list->count - 1] == value ? 0 : -1;
}

int chol_list_append(Environment *env, SupernodeList *list, int32_t value) {
  if (list->count >= list->capacity) {
    // A list of no room (the copy of an empty list) starts again at 16 entries.
    const int64_t grown = list->capacity > 0 ? 2 * list->capacity : kListStart;
    if (grown > INT64_MAX / static_cast<int64_t>(sizeof(int32_t)) || grown > INT32_MAX) return VRNERR_NO_MEMORY;
    if (!mem_resize_n(env->allocator, &list->items, grown)) return VRNERR_NO_MEMORY;
    list->capacity = grown;
  }
  list->items[list->count++] = value;
  return 0;
}

void chol_list_add_to_set(const SupernodeList *list, SupernodeSet *set, WorkCounter *counter) {
  for (int32_t i = 0; i < list->count; ++i) chol_set_add(set, list->items[i]);
  clk_charge(counter, static_cast<uint64_t>(list->count));
}

int chol_list_from_set(Environment *env, SupernodeList *list, const SupernodeSet *set, int32_t range,
                       WorkCounter *counter) {
  // Equal counts are taken to mean equal contents. That holds when the set was filled from this
  // same list, free of duplicates, and gained nothing new since; the list then keeps its order.
  if (set->members == list->count) return 0;
  list->count = 0;
  if (set->members != list->capacity &&
      !reallocate_items(env, list, set->members > kListStart ? set->members : kListStart))
    return VRNERR_NO_MEMORY;
  // Whole bytes are read: range 20 covers bytes 0 to 2, so indices 0 to 23. A member in a later
  // byte would be left out.
  int64_t last = range / 8;
  if (last >= set->byte_size) last = set->byte_size - 1;
  uint64_t units = 0;
  for (int64_t b = 0; b <= last; ++b) {
    ++units;
    const uint8_t byte = set->bytes[b];
    if (!byte) continue;
    units += 8;
    for (int bit = 0; bit < 8; ++bit)
      if (byte & (1u << bit)) {
        const int st = chol_list_append(env, list, static_cast<int32_t>(b * 8 + bit));
        if (st) return st;
      }
  }
  clk_charge(counter, units);
  return 0;
}

int chol_set_create(Environment *env, SupernodeSet **out, int32_t range) {
  *out = nullptr;
  auto *set = static_cast<SupernodeSet *>(mem_calloc(env->allocator, 1, sizeof(SupernodeSet)));
  if (!set) return VRNERR_NO_MEMORY;
  // The extra byte makes index range itself valid: range 16 gives 3 bytes, indices 0 to 23.
  const int64_t bytes = (range < 0 ? 0 : range) / 8 + 1;
  set->bytes = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(bytes), 1));
  if (!set->bytes) {
    mem_free(env->allocator, &set);
    return VRNERR_NO_MEMORY;
  }
  set->byte_size = bytes;
  *out = set;
  return 0;
}

void chol_set_clear(SupernodeSet *set, int32_t range, const int32_t *list, int32_t length, WorkCounter *counter) {
  (void)range;
  if (list && 8 * static_cast<int64_t>(length) < set->byte_size) {
    // XOR flips bits, so the list must name each member exactly once; a repeated index would set
    // its bit again. With 100 bytes, 12 items take this path (96 < 100) and 13 take the memset.
    for (int32_t i = 0; i < length; ++i) set->bytes[list[i] / 8] ^= static_cast<uint8_t>(1u << (list[i] % 8));
    clk_charge(counter, static_cast<uint64_t>(length));
  } else {
    std::memset(set->bytes, 0, static_cast<size_t>(set->byte_size));
    clk_charge(counter, static_cast<uint64_t>(set->byte_size / 8));
  }
  set->members = 0;
}

void chol_set_free(Environment *env, SupernodeSet **set) {
  if (!set || !*set) return;
  mem_free(env->allocator, &(*set)->bytes);
  mem_free(env->allocator, set);
}

// k must lie inside the set's bytes. Index 19 is bit 3 of byte 2; members grows only if that bit
// was clear, so it counts distinct indices.
void chol_set_add(SupernodeSet *set, int32_t k) {
  const uint8_t bit = static_cast<uint8_t>(1u << (k % 8));
  if (!(set->bytes[k / 8] & bit)) {
    set->bytes[k / 8] |= bit;
    ++set->members;
  }
}

// Returns the index of a match, or else the place where value would be inserted. In {2, 5, 9},
// value 6 probes 5, then 9, and returns 2 with *not_found = 1; length 0 returns 0.
int32_t chol_binary_search(int32_t value, const int32_t *sorted, int32_t length, int *not_found,
                           WorkCounter *counter) {
  int32_t lo = 0, hi = length - 1;
  uint64_t probes = 0;
  while (lo <= hi) {
    ++probes;
    const int32_t mid = lo + (hi - lo) / 2;
    if (sorted[mid] == value) {
      *not_found = 0;
      clk_charge(counter, probes);
      return mid;
    }
    if (sorted[mid] < value)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  *not_found = 1;
  clk_charge(counter, probes);
  return lo;
}
