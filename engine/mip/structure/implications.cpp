// implications: the implication store (see implications.h).
//
// Add rules: a bound of magnitude 1e75 or more is ignored; a full store (count
// at limit) drops the implication silently; an integer or binary target rounds
// the bound toward the feasible side (ceil(b - 1e-5) for 'L', floor(b + 1e-5)
// for 'U'); the partner rule is checked before the duplicate test; a duplicate
// key tightens the stored bound instead of adding an entry.
#include "mip/structure/implications.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/records/object.h"
#include "runtime/runtime.h"

namespace {

// One magnitude marks an entry as dead everywhere: deletion stores it with the sign of a bound
// that restricts nothing, compaction unlinks entries that carry it, and the add rule refuses
// incoming bounds of that size, so a live entry never starts out looking deleted.
constexpr double kDeleted = 1e75;

bool deleted(double b) { return std::fabs(b) >= kDeleted; }

// The index stores slot numbers, not keys, so hashing reads the key fields out of the store's
// arrays. A candidate must therefore be written into its slot before it is looked up. The
// arithmetic wraps modulo 2^32. Source 1, value 0, target 2, sense 'U' (85) gives 1, 255, 65027,
// 16581970, which is bucket 18 of 64.
int32_t key_hash(void *user, const void *key, int32_t buckets, const void *) {
  const auto *s = static_cast<const ImplicationStore *>(user);
  const int32_t e = *static_cast<const int32_t *>(key);
  uint32_t h = static_cast<uint32_t>(s->source[e]);
  h = h * 255u + static_cast<uint32_t>(s->source_value[e]);
  h = h * 255u + static_cast<uint32_t>(s->target[e]);
  h = h * 255u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(s->sense[e])));
  return static_cast<int32_t>(h % static_cast<uint32_t>(buckets));
}

// Compares exactly the four fields that key_hash mixes; bound and tag stay out, so entries
// differing only in those count as the same implication.
int key_equal(void *user, const void *k1, const void *k2) {
  const auto *s = static_cast<const ImplicationStore *>(user);
  const int32_t a = *static_cast<const int32_t *>(k1), b = *static_cast<const int32_t *>(k2);
  return s->source[a] == s->source[b] && s->source_value[a] == s->source_value[b] && s->target[a] == s->target[b] &&
         s->sense[a] == s->sense[b];
}

int64_t nodes_of(const ImplicationStore *s) {
  return static_cast<int64_t>(s->column_count) + s->row_count;
}

void free_arrays(Environment *env, ImplicationStore *s) {
  Allocator *a = env->allocator;
  mem_free(a, &s->partner);
  mem_free(a, &s->heads[0]);
  mem_free(a, &s->heads[1]);
  mem_free(a, &s->next_by_source);
  mem_free(a, &s->next_by_target);
  mem_free(a, &s->source);
  mem_free(a, &s->source_value);
  mem_free(a, &s->sense);
  mem_free(a, &s->target);
  mem_free(a, &s->bound);
  mem_free(a, &s->tag);
  mem_free(a, &s->walk_begin);
  mem_free(a, &s->walk);
  s->walk_capacity = 0;
  s->walk_ready = 0;
}

// Reallocates the eight per-entry arrays to k entries; false when one failed
// (those that succeeded are kept, larger).
bool resize_entries(Environment *env, ImplicationStore *s, int64_t k) {
  Allocator *a = env->allocator;
  bool ok = mem_resize_n(a, &s->next_by_source, k);
  // The call stands before "&& ok" so that it runs even after an earlier failure. The caller
  // raises capacity only when all eight succeeded, so after a partial failure each array still
  // holds at least the old capacity.
  ok = mem_resize_n(a, &s->next_by_target, k) && ok;
  ok = mem_resize_n(a, &s->source, k) && ok;
  ok = mem_resize_n(a, &s->source_value, k) && ok;
  ok = mem_resize_n(a, &s->sense, k) && ok;
  ok = mem_resize_n(a, &s->target, k) && ok;
  ok = mem_resize_n(a, &s->bound, k) && ok;
  ok = mem_resize_n(a, &s->tag, k) && ok;
  return ok;
}

void reset_heads_block(ImplicationStore *s, WorkCounter *counter) {
  const int64_t nodes = nodes_of(s);
  for (int64_t j = 0; j < nodes; ++j) s->heads[0][j] = s->heads[1][j] = -1;
  if (s->partner)
    for (int j = 0; j < s->column_count; ++j) s->partner[j] = -1;
  // The charge depends on the sizes alone, with or without a partner array: 10 columns and 4 rows
  // cost 5 + 28 = 33.
  clk_charge(counter, static_cast<uint64_t>(s->column_count / 2) + 2 * static_cast<uint64_t>(nodes));
}

// The next entry of a list whose head is at node j: by source when the list's
// first entry has source j, else by target.
bool is_source_list(const ImplicationStore *s, int64_t first, int node) { return s->source[first] == node; }

// Lays the target lists out in walk / walk_begin in their list order (deleted
// entries still linked included, as a walk over the links meets them).  The
// copy is bookkeeping beside the lists and charges no work; when memory runs
// out it stays unbuilt and readers walk the links.
void lay_out_target_lists(Environment *env, ImplicationStore *s) {
  // Cleared first, so that every early return below leaves readers on the links instead of on a
  // half-built layout.
  s->walk_ready = 0;
  const int64_t nodes = nodes_of(s);
  Allocator *a = env->allocator;
  if (!s->walk_begin && !(s->walk_begin = mem_alloc_n<int64_t>(env, 2 * nodes + 1))) return;
  // An entry sits in at most one target list, so count bounds the total length of all of them.
  if (s->walk_capacity < s->count) {
    if (!mem_resize_n(a, &s->walk, s->count)) return;
    s->walk_capacity = s->count;
  }
  int64_t pos = 0;
  for (int v = 0; v < 2; ++v) {
    int64_t *begin = s->walk_begin + v * nodes;
    for (int64_t j = 0; j < nodes; ++j) {
      // Set before the list is examined: an empty list or a source list gets the start of its
      // successor, which reads as a range of length zero.
      begin[j] = pos;
      const int64_t first = s->heads[v][j];
      // Both kinds of list share the heads. In a source list the first entry's target is another
      // node, so this test keeps source lists out of the layout.
      if (first < 0 || s->target[first] != j) continue;
      for (int64_t e = first; e >= 0; e = s->next_by_target[e]) {
        if (pos >= s->walk_capacity) return;  // not reached: an entry sits in one target list
        ImplicationWalkEntry &w = s->walk[pos++];
        w.bound = s->bound[e];
        w.source = s->source[e];
        w.source_value = s->source_value[e];
        w.tag = s->tag[e];
        w.unused = 0;
        w.entry = e;
      }
    }
  }
  // The closing position lets a reader take the end of any list from the next start, the last one
  // included. With 3 nodes the 'U' lists start at indices 0 to 2, the 'L' lists at 3 to 5, and
  // index 6 closes the last.
  s->walk_begin[2 * nodes] = pos;
  s->walk_ready = 1;
}

// The laid-out target lists of src onto s, whose lists are copies of src's: a
// layout matching src's lists matches the copied ones entry for entry, so it is
// copied rather than walked again.  Bookkeeping that charges no work, as the
// layout; when memory runs out it stays unbuilt.
void copy_target_lists(Environment *env, ImplicationStore *s, const ImplicationStore *src) {
  s->walk_ready = 0;
  const int64_t nodes = nodes_of(s);
  if (!s->walk_begin && !(s->walk_begin = mem_alloc_n<int64_t>(env, 2 * nodes + 1))) return;
  if (s->walk_capacity < s->count) {
    if (!mem_resize_n(env->allocator, &s->walk, s->count)) return;
    s->walk_capacity = s->count;
  }
  const int64_t used = src->walk_begin[2 * nodes];
  if (used > s->walk_capacity) return;  // not reached: an entry sits in one target list
  // Starts are positions and each walk entry names a slot, not a pointer, so both arrays hold for
  // the copy as they are, its slots being numbered like the source's.
  std::memcpy(s->walk_begin, src->walk_begin, sizeof(int64_t) * static_cast<size_t>(2 * nodes + 1));
  if (used > 0) std::memcpy(s->walk, src->walk, sizeof(ImplicationWalkEntry) * static_cast<size_t>(used));
  s->walk_ready = 1;
}

}  // namespace

int mip_create_implications(Environment *env, ImplicationStore **out, int rows, int columns, int64_t capacity,
                            int64_t limit) {
  *out = nullptr;
  // The zeroed record matters on the failure path: pointers not yet allocated are null when
  // free_arrays runs, and count and all flags start at 0.
  auto *s = static_cast<ImplicationStore *>(mem_calloc(env->allocator, 1, sizeof(ImplicationStore)));
  if (!s) return VRNERR_NO_MEMORY;
  s->row_count = rows;
  s->column_count = columns;
  // At least 1, because growth doubles the capacity and doubling 0 would never make room.
  s->capacity = std::max<int64_t>(capacity, 1);
  s->limit = limit;
  const int64_t nodes = static_cast<int64_t>(columns) + rows;
  s->partner = mem_alloc_n<int32_t>(env, std::max(columns, 1));
  s->heads[0] = mem_alloc_n<int64_t>(env, std::max<int64_t>(nodes, 1));
  s->heads[1] = mem_alloc_n<int64_t>(env, std::max<int64_t>(nodes, 1));
  // Sizes of at least 1 were requested above, so a model without columns or rows does not ask for
  // an empty block; a null pointer here is taken as failure.
  if (!s->partner || !s->heads[0] || !s->heads[1] || !resize_entries(env, s, s->capacity)) {
    free_arrays(env, s);
    mem_free(env->allocator, &s);
    return VRNERR_NO_MEMORY;
  }
  reset_heads_block(s, env_counter(env));
  *out = s;
  return 0;
}

int mip_create_implications_indexed(Environment *env, ImplicationStore **out, int rows, int columns) {
  const double per = env->mip_params ? env->mip_params->implications_per_column : 20.0;
  const double product = static_cast<double>(columns) * per;
  // Converting a double beyond the int64_t range is undefined, so a huge product is capped first.
  // With the default of 20 per column, 1000 columns give a limit of 20000 entries and a starting
  // capacity of 100; 50 columns start at 10.
  const int64_t limit =
      product >= 9.2233720368e18 ? INT64_C(9223372036800000000) : static_cast<int64_t>(product);
  int st = mip_create_implications(env, out, rows, columns, std::max(10, columns / 10), limit);
  if (st) return st;
  // A store whose index could not be built is released again, while the index's status is what the
  // caller gets.
  if ((st = mip_implications_build_index(env, *out))) mip_free_implications(env, out);
  return st;
}

int mip_setup_implications(Environment *env, MipObject *mip, int rows, int columns) {
  // Runs before the creation, so a failure below leaves the slot empty rather than holding the
  // earlier store.
  mip_set_implication_store(env, mip, nullptr);
  ImplicationStore *s = nullptr;
  int st = mip_create_implications_indexed(env, &s, rows, columns);
  if (st) return st;
  mip_set_implication_store(env, mip, s);
  return 0;
}

int mip_copy_implications(Environment *env, ImplicationStore **out, const ImplicationStore *src) {
  *out = nullptr;
  auto *s = static_cast<ImplicationStore *>(mem_calloc(env->allocator, 1, sizeof(ImplicationStore)));
  if (!s) return VRNERR_NO_MEMORY;
  *s = *src;
  // The record copy has just taken over the source's pointers. They must all be nulled before
  // anything can fail, or free_arrays on the error path would release arrays that the source still
  // uses.
  s->partner = nullptr;
  s->heads[0] = s->heads[1] = nullptr;
  s->next_by_source = s->next_by_target = nullptr;
  s->source = s->source_value = s->target = s->tag = nullptr;
  s->sense = nullptr;
  s->bound = nullptr;
  // The source's index cannot be shared: its callbacks were given the source store and would read
  // keys from there. The copy adds without merging duplicates until an index is built for it.
  s->duplicate_index = nullptr;
  s->walk_begin = nullptr;
  s->walk = nullptr;
  s->walk_capacity = 0;
  s->walk_ready = 0;
  const int64_t nodes = std::max<int64_t>(nodes_of(src), 1);
  bool ok = true;
  // A source whose partner array was trimmed away yields a copy without one.
  if (src->partner) {
    s->partner = mem_alloc_n<int32_t>(env, std::max(src->column_count, 1));
    ok = s->partner != nullptr;
  }
  s->heads[0] = mem_alloc_n<int64_t>(env, nodes);
  s->heads[1] = mem_alloc_n<int64_t>(env, nodes);
  // Sized by the source's capacity, not its count, because the capacity field was copied with the
  // record and must describe these arrays.
  ok = ok && s->heads[0] && s->heads[1] && resize_entries(env, s, src->capacity);
  if (!ok) {
    free_arrays(env, s);
    mem_free(env->allocator, &s);
    return VRNERR_NO_MEMORY;
  }
  const size_t c = static_cast<size_t>(src->count);
  if (src->partner) std::memcpy(s->partner, src->partner, 4 * static_cast<size_t>(src->column_count));
  std::memcpy(s->heads[0], src->heads[0], 8 * static_cast<size_t>(nodes_of(src)));
  std::memcpy(s->heads[1], src->heads[1], 8 * static_cast<size_t>(nodes_of(src)));
  std::memcpy(s->next_by_source, src->next_by_source, 8 * c);
  std::memcpy(s->next_by_target, src->next_by_target, 8 * c);
  std::memcpy(s->source, src->source, 4 * c);
  std::memcpy(s->source_value, src->source_value, 4 * c);
  std::memcpy(s->sense, src->sense, c);
  std::memcpy(s->target, src->target, 4 * c);
  std::memcpy(s->bound, src->bound, 8 * c);
  std::memcpy(s->tag, src->tag, 4 * c);
  // Bytes per node are 16 for the two heads. The 37 per entry are 8 + 8 for the links, 4 + 4 + 4
  // for source, value and target, 1 for the sense and 8 for the bound.
  const uint64_t bytes = (src->partner ? 4u * static_cast<uint64_t>(src->column_count) : 0) +
                         16u * static_cast<uint64_t>(nodes_of(src)) + 37u * c;
  clk_charge(env_counter(env), bytes / 4);
  if (src->walk_ready) copy_target_lists(env, s, src);
  *out = s;
  return 0;
}

void mip_free_implications(Environment *env, ImplicationStore **store_p) {
  if (!store_p || !*store_p) return;
  ImplicationStore *s = *store_p;
  util_free_hash_table(env->allocator, &s->duplicate_index);
  free_arrays(env, s);
  mem_free(env->allocator, store_p);
}

void mip_clear_implications(ImplicationStore *s, WorkCounter *counter) {
  if (!s) return;
  // Entry-by-entry clearing costs 7 per entry. With 100 columns and 50 rows the threshold is 250:
  // 35 entries (245) are cleared singly, 36 (252) take the block reset.
  if (7 * s->count < 2 * static_cast<int64_t>(s->column_count) + s->row_count) {
    // Goes over slots, not links, so entries that compaction has unlinked are covered too. Every
    // head and partner that an add can set belongs to the source or target of some slot, so
    // resetting those empties the store completely.
    for (int64_t e = 0; e < s->count; ++e) {
      const int src = s->source[e], t = s->target[e];
      s->heads[0][src] = s->heads[1][src] = -1;
      s->heads[0][t] = s->heads[1][t] = -1;
      if (s->partner && t < s->column_count) s->partner[t] = -1;
    }
    clk_charge(counter, 7 * static_cast<uint64_t>(s->count));
  } else {
    reset_heads_block(s, counter);
  }
  // Must go together with the count: slots are reused from 0, and a leftover slot number in the
  // index would be compared by the fields of whatever entry is written there next.
  if (s->duplicate_index) util_truncate_hash(s->duplicate_index, 0);
  s->count = 0;
  s->walk_ready = 0;
}

int mip_implications_build_index(Environment *env, ImplicationStore *s) {
  if (s->duplicate_index) return 0;
  // Room for the entries present (at least 64); the index grows with the
  // store.  Equal keys share a bucket for any bucket count, and entries go in
  // at increasing indices, so a lookup finds the same entry at any size.
  const int64_t cap = std::min<int64_t>(std::max<int64_t>(64, s->count), 2147483647);
  int st = 0;
  s->duplicate_index =
      util_create_hash_table(env->allocator, s, key_hash, key_equal, static_cast<int32_t>(cap), 0, &st);
  if (!s->duplicate_index) return st ? st : VRNERR_NO_MEMORY;
  // Entries already present are entered so that later adds find them.
  for (int64_t e = 0; e < s->count && e < 2147483647; ++e) {
    const int32_t k = static_cast<int32_t>(e);
    // Of several entries with equal keys only the lowest slot is indexed, and that is the one a
    // later duplicate tightens.
    if (util_find_hash_int1(s->duplicate_index, k, 0) >= 0) continue;
    if ((st = util_insert_hash_int(env->allocator, s->duplicate_index, k, k))) return st;
  }
  return 0;
}

// From here on, adds append a repeated key as an entry of its own until the index is built again.
void mip_implications_drop_index(Environment *env, ImplicationStore *s) {
  if (s) util_free_hash_table(env->allocator, &s->duplicate_index);
}

int mip_add_implication(Environment *env, ImplicationStore *s, const double *lower, const double *upper, int source,
                        int target, double bound, char target_type, char sense, int source_value, int tag) {
  // Written as a negated "less than" so that a NaN bound, for which every comparison is false, is
  // ignored as well.
  if (!s || !(std::fabs(bound) < kDeleted)) return 0;
  s->walk_ready = 0;
  // The limit is consulted only when the arrays are full, so entries up to the starting capacity
  // fit even under a smaller limit. Capacity 10 with limit 35 grows to 20, then 35, and then
  // further adds are dropped. A failed resize leaves count and capacity as they were.
  if (s->count >= s->capacity) {
    if (s->count >= s->limit) return 0;
    const int64_t k = std::min(2 * s->capacity, s->limit);
    if (!resize_entries(env, s, k)) return VRNERR_NO_MEMORY;
    s->capacity = k;
  }
  // Rounding comes before the partner rule and the merge because both use the final bound: 'U' 0.4
  // on an integer becomes 0 and can make a partner. The 1e-5 absorbs noise, so 'L' 2.000001 stays
  // 2 while 'L' 2.3 becomes 3.
  if (target_type == 'I' || target_type == 'B')
    bound = sense == 'L' ? std::ceil(bound - 1e-5) : std::floor(bound + 1e-5);
  // The slot is filled before it is claimed, since the lookup reads the key from it. A duplicate
  // returns without raising count, and the next add overwrites the slot.
  const int64_t e = s->count;
  s->source[e] = source;
  s->source_value[e] = source_value;
  s->sense[e] = sense;
  s->target[e] = target;
  s->bound[e] = bound;
  s->tag[e] = tag;
  s->next_by_source[e] = s->next_by_target[e] = -1;
  const int m = s->column_count;
  // Tested before the merge so that a repeat counts as well: a key stored with bound 5 and added
  // again with 0 still records its partner. Without the bound arrays no partner is recorded.
  if (s->partner && source < m && target < m && source_value == 0 && sense == 'U' && bound == 0.0 && lower &&
      upper && lower[target] == 0.0 && upper[target] < 1e10 && s->partner[target] < 0)
    s->partner[target] = source;
  if (s->duplicate_index && e < 2147483647) {
    const int32_t k = static_cast<int32_t>(e);
    const int32_t old = util_find_hash_int1(s->duplicate_index, k, 0);
    if (old >= 0) {
      // Keeps the stronger bound: 'U' 4 met by 'U' 3 becomes 3, 'L' 4 met by 'L' 3 stays 4. The
      // stored tag is kept. The changed bound may now be out of place in its list, hence the
      // cleared order flag.
      s->bound[old] = sense == 'L' ? std::max(s->bound[old], bound) : std::min(s->bound[old], bound);
      s->ordered = 0;
      return 0;
    }
  }
  // A row source gets no source list; such an entry is reached through its target list or by its
  // slot.
  if (source < m) {
    s->next_by_source[e] = s->heads[source_value][source];
    s->heads[source_value][source] = e;
  }
  // The same heads array is indexed by source value for source lists and by sense for target
  // lists. New entries go in front, so an unordered list runs from newest to oldest.
  const int list = sense == 'U' ? 0 : 1;
  s->next_by_target[e] = s->heads[list][target];
  s->heads[list][target] = e;
  s->count = e + 1;
  s->ordered = 0;
  // Also switches ordering back on after a failed attempt in compaction cleared the flag.
  if (target < m) s->order_wanted = 1;
  if (s->duplicate_index && e < 2147483647) {
    const int32_t k = static_cast<int32_t>(e);
    int st = util_insert_hash_int(env->allocator, s->duplicate_index, k, k);
    if (st) return st;
  }
  return 0;
}

int mip_implications_absorb(Environment *env, ImplicationStore *s, ImplicationStore *o, const double *lower,
                            const double *upper, const char *types) {
  for (int64_t e = 0; e < o->count; ++e) {
    const int t = o->target[e];
    // Row targets, and all targets when no types are given, count as continuous, so their bounds
    // are not rounded.
    const char ty = types && t < o->column_count ? types[t] : 'C';
    // Deleted entries drop out here by themselves, as their 1e75 bound is ignored by the add.
    int st = mip_add_implication(env, s, lower, upper, o->source[e], t, o->bound[e], ty, o->sense[e],
                                 o->source_value[e], o->tag[e]);
    if (st) return st;
  }
  clk_charge(env_counter(env), 8 * static_cast<uint64_t>(o->count));
  mip_clear_implications(o, env_counter(env));
  return 0;
}

namespace {

void unlink_and_order(Environment *env, ImplicationStore *s) {
  WorkCounter *counter = env_counter(env);
  const int64_t nodes = nodes_of(s);
  const int m = s->column_count;
  // 1. Unlinking the deleted entries.
  if (s->has_deleted) {
    uint64_t w = 0;
    for (int v = 0; v < 2; ++v) {
      for (int64_t j = 0; j < nodes; ++j) {
        w += 2;
        int64_t first = s->heads[v][j];
        if (first < 0) continue;
        // The kind of list is settled by its first entry before anything is unlinked, and one link
        // array then serves the whole list. An entry deleted through its target list is found here
        // in its source list too, because both passes look at the bound.
        int64_t *next = is_source_list(s, first, static_cast<int>(j)) ? s->next_by_source : s->next_by_target;
        int64_t *link = &s->heads[v][j];
        // link points at the pointer that leads to the current entry. After an unlink it stays
        // put, so the successor is tested next and runs of deleted entries vanish, even at the
        // head. Slots and count do not change.
        while (*link >= 0) {
          w += 2;
          const int64_t e = *link;
          if (deleted(s->bound[e])) *link = next[e];
          else link = &next[e];
        }
      }
    }
    clk_charge(counter, w);
    s->has_deleted = 0;
  }
  // 2. Ordering.
  if (s->ordered || !s->order_wanted) return;
  uint64_t w = 0;
  int64_t longest = 0;
  // Measures the longest column target list first, so one pair of scratch arrays serves every
  // sort. Row target lists are not sorted.
  for (int j = 0; j < m; ++j) {
    w += 6;
    for (int v = 0; v < 2; ++v) {
      int64_t first = s->heads[v][j];
      if (first < 0 || is_source_list(s, first, j)) continue;
      int64_t len = 0;
      for (int64_t e = first; e >= 0; e = s->next_by_target[e]) ++len;
      w += static_cast<uint64_t>(len);
      longest = std::max(longest, len);
    }
  }
  int64_t *ids = nullptr;
  double *keys = nullptr;
  if (longest > 1) {
    ids = mem_alloc_n<int64_t>(env, longest);
    keys = mem_alloc_n<double>(env, longest);
    if (!ids || !keys) {
      mem_free(env->allocator, &ids);
      mem_free(env->allocator, &keys);
      // Nothing has been relinked yet, so the lists keep their previous order, while the unlinking
      // above stands.
      s->order_wanted = 0;
      clk_charge(counter, w + 6 * static_cast<uint64_t>(m));
      return;
    }
  }
  for (int j = 0; j < m; ++j) {
    for (int v = 0; v < 2; ++v) {
      const int64_t first = s->heads[v][j];
      if (first < 0) continue;
      if (is_source_list(s, first, j)) {
        // Stable split: column targets first, then row targets.
        int64_t col_head = -1, *col_tail = &col_head, row_head = -1, *row_tail = &row_head;
        // Two chains are built in one pass over the links: targets c1, r1, c2, r2 come out as c1,
        // c2, r1, r2.
        for (int64_t e = first; e >= 0;) {
          const int64_t nx = s->next_by_source[e];
          w += 4;
          if (s->target[e] < m) {
            *col_tail = e;
            col_tail = &s->next_by_source[e];
          } else {
            *row_tail = e;
            row_tail = &s->next_by_source[e];
          }
          e = nx;
        }
        *row_tail = -1;
        *col_tail = row_head;
        // If there were no column targets, col_tail still pointed at col_head, which has therefore
        // just received the row chain.
        s->heads[v][j] = col_head;
      } else if (longest > 1) {
        int64_t len = 0;
        bool in_order = true;
        for (int64_t e = first; e >= 0; e = s->next_by_target[e]) {
          ids[len] = e;
          keys[len] = s->bound[e];
          // Puts the tightest bound first. A 'U' list 3, 5, 4 fails at 4 < 5 and is sorted to 3,
          // 4, 5; equal neighbours count as ordered, and lists already in order skip the sort.
          if (len > 0 && (v == 0 ? keys[len] < keys[len - 1] : keys[len] > keys[len - 1])) in_order = false;
          ++len;
        }
        w += 4 * static_cast<uint64_t>(len);
        if (!in_order) {
          if (v == 0) util_sort_double_long(len, keys, ids, counter);
          else util_sort_double_long_desc(len, keys, ids, counter);
          // The sort carried the slots along with their bounds, so relinking follows ids. A list
          // found out of order has at least two entries, and the last one needs its link reset to
          // end the list.
          s->heads[v][j] = ids[0];
          for (int64_t k = 0; k + 1 < len; ++k) s->next_by_target[ids[k]] = ids[k + 1];
          s->next_by_target[ids[len - 1]] = -1;
          w += 3 * static_cast<uint64_t>(len);
        }
      }
    }
  }
  w += 6 * static_cast<uint64_t>(m);
  clk_charge(counter, w);
  mem_free(env->allocator, &ids);
  mem_free(env->allocator, &keys);
  s->ordered = 1;
}

}  // namespace

// The layout is made last so that it shows the lists after unlinking and ordering. It is also
// built when ordering ran out of memory, and then follows the old order.
void mip_implications_compact(Environment *env, ImplicationStore *s) {
  if (!s || s->count == 0) return;
  unlink_and_order(env, s);
  lay_out_target_lists(env, s);
}

namespace {

void delete_target_lists(ImplicationStore *s, int node, WorkCounter *counter) {
  uint64_t w = 0;
  bool any = false;
  for (int v = 0; v < 2; ++v) {
    int64_t first = s->heads[v][node];
    // A list read as a source list describes what this node implies for others and must not be
    // touched.
    if (first < 0 || is_source_list(s, first, node)) continue;
    for (int64_t e = first; e >= 0; e = s->next_by_target[e]) {
      // The sign makes the bound vacuous for its sense. The whole list gets the same value, so it
      // remains ordered by bound and the ordered flag can stand.
      s->bound[e] = v == 1 ? -kDeleted : kDeleted;
      w += 2;
      any = true;
    }
  }
  if (any) {
    s->has_deleted = 1;
    s->walk_ready = 0;
  }
  clk_charge(counter, w);
}

}  // namespace

void mip_implications_delete_column_target(ImplicationStore *s, int column, WorkCounter *counter) {
  if (!s) return;
  delete_target_lists(s, column, counter);
  // Clears only the column's role as target; partner entries that name it as the binary stay.
  if (s->partner) s->partner[column] = -1;
}

void mip_implications_delete_row_target(ImplicationStore *s, int row, WorkCounter *counter) {
  if (!s) return;
  // Row nodes follow the columns: with 10 columns, row 3 is node 13. Rows have no partner entry to
  // clear.
  delete_target_lists(s, s->column_count + row, counter);
}

void mip_implications_shift_row(ImplicationStore *s, int row, WorkCounter *counter, double x) {
  if (!s) return;
  const int node = s->column_count + row;
  uint64_t w = 0;
  s->walk_ready = 0;
  // Adds link source lists for column sources only, so a row node's heads are target lists and
  // need no test of their kind.
  for (int64_t e = s->heads[1][node]; e >= 0; e = s->next_by_target[e]) {
    // Lower bounds at or below 1e-10 stay put, and the others never drop below 0: 5 shifted by 2
    // becomes 7, shifted by -7 becomes 0.
    if (s->bound[e] > 1e-10 && !deleted(s->bound[e])) s->bound[e] = std::max(0.0, s->bound[e] + x);
    w += 2;
  }
  for (int64_t e = s->heads[0][node]; e >= 0; e = s->next_by_target[e]) {
    // Upper bounds from 1e20 on count as infinite and are not moved, which also passes over
    // deleted entries. One pushed to that size no longer restricts the row and is marked deleted.
    if (s->bound[e] < 1e20) {
      const double b = s->bound[e] + x;
      if (b >= 1e20) {
        s->bound[e] = kDeleted;
        s->has_deleted = 1;
      } else {
        s->bound[e] = b;
      }
    }
    w += 2;
  }
  s->ordered = 0;
  clk_charge(counter, w);
}

void mip_implications_trim(Environment *env, ImplicationStore *s) {
  if (!s) return;
  if (s->partner) {
    bool any = false;
    for (int j = 0; j < s->column_count && !any; ++j) any = s->partner[j] >= 0;
    clk_charge(env_counter(env), static_cast<uint64_t>(s->column_count));
    // Once the array is gone, later adds record no partners and mip_implications_choose_partners
    // returns 1.
    if (!any) mem_free(env->allocator, &s->partner);
  }
  util_free_hash_table(env->allocator, &s->duplicate_index);
}

// Hands out the store's own array, not a copy.
int32_t *mip_implications_partner_array(const ImplicationStore *s) { return s ? s->partner : nullptr; }

// Deleted entries still count, even after compaction has unlinked them, so code that goes over
// slots has to check the bound.
int64_t mip_implications_count(const ImplicationStore *s) { return s ? s->count : 0; }

void mip_implication_get(const ImplicationStore *s, int64_t e, int32_t *source, int32_t *value, int32_t *target,
                         char *sense, double *bound, int32_t *tag) {
  if (!s || e < 0) return;
  mip_implication_fields(s, e, source, value, target, sense, bound);
  if (tag) *tag = s->tag[e];
}

// A counting sort over slots, deleted entries included. Counts are stored one place to the right
// so that summing them gives each group's start: targets 2, 0, 2 with 3 columns give 0, 1, 0, 2
// and then 0, 1, 1, 3.
void mip_implications_by_target(const ImplicationStore *s, int64_t *begin, int64_t *entries, WorkCounter *counter) {
  const int m = s->column_count;
  for (int j = 0; j <= m; ++j) begin[j] = 0;
  for (int64_t e = 0; e < s->count; ++e)
    if (s->source[e] < m && s->target[e] < m) ++begin[s->target[e] + 1];
  for (int j = 0; j < m; ++j) begin[j + 1] += begin[j];
  // Filling by a running position per target keeps slot order inside a group.
  for (int64_t e = 0; e < s->count; ++e)
    if (s->source[e] < m && s->target[e] < m) entries[begin[s->target[e]]++] = e;
  // Filling has moved each start to its group's end, which is the next group's start. In the
  // example 1, 1, 3, 3 shifts back to 0, 1, 1, 3.
  for (int j = m; j > 0; --j) begin[j] = begin[j - 1];
  begin[0] = 0;
  clk_charge(counter, 5 * static_cast<uint64_t>(s->count) + 2 * static_cast<uint64_t>(m));
}

void mip_implications_apply_fixed(const ImplicationStore *s, int column, double *lower, double *upper,
                                  WorkCounter *counter) {
  if (!s) return;
  // Expects the column to be fixed already: upper bound 0 means value 0, anything else is read as
  // 1.
  const int v = upper[column] != 0.0 ? 1 : 0;
  uint64_t w = 0;
  int64_t e = s->heads[v][column];
  // A list headed by another source is a target list of this column and implies nothing for
  // others.
  if (e >= 0 && s->source[e] != column) e = -1;
  for (; e >= 0; e = s->next_by_source[e]) {
    w += 5;
    const int t = s->target[e];
    if (t >= s->column_count || deleted(s->bound[e])) continue;
    // Bounds only tighten. The lower one may pass the upper one, which is not tested here.
    if (s->sense[e] == 'L') lower[t] = std::max(lower[t], s->bound[e]);
    else upper[t] = std::min(upper[t], s->bound[e]);
  }
  clk_charge(counter, w);
}

int mip_implications_choose_partners(const ImplicationStore *s, const double *x, const char *types,
                                     const double *lower, const double *upper, int32_t *out, int n,
                                     WorkCounter *counter) {
  if (!s || !lower || !upper || !s->partner || !out) return 1;
  uint64_t w = 0;
  const int m = s->column_count;
  for (int i = 0; i < n && i < m; ++i) {
    w += 5;
    const double u = upper[i];
    // No partner for binaries, for columns whose lower bound is not 0, or for those with an upper
    // bound near 0; the last also keeps the division by u below sound.
    if (types[i] == 'B' || std::fabs(lower[i]) > 1e-10 || u < 1e-10) {
      out[i] = -1;
      continue;
    }
    int p = s->partner[i];
    // 2.0 lies above any value a binary takes, so without a recorded partner the first suitable
    // source is accepted.
    double c = p >= 0 ? x[p] : 2.0;
    int64_t e = s->heads[0][i];
    if (e >= 0 && s->source[e] == i) e = -1;
    for (; e >= 0; e = s->next_by_target[e]) {
      w += 3;
      const int src = s->source[e];
      if (s->source_value[e] == 0 && s->sense[e] == 'U' && s->bound[e] == 0.0 && src < n) {
        const double xs = x[src];
        // Looks for the smallest source value that still covers x[i] / u. With x[i] = 3 and u = 10
        // the ratio is 0.3: among sources at 0.2, 0.5 and 0.4 the first fails and 0.4 wins. The
        // recorded partner is the starting choice and does not have to pass the ratio test.
        if (xs < c && x[i] / u - 1e-10 < xs) {
          c = xs;
          p = src;
        }
      }
    }
    out[i] = p;
  }
  // Columns from n on get no partner, so out needs room for all columns, not just n.
  for (int i = std::min(n, m); i < m; ++i) {
    out[i] = -1;
    ++w;
  }
  clk_charge(counter, w);
  return 0;
}
