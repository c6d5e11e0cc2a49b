// hash: chained hash index over caller-owned keys addressed by dense indices.
//
// Slot i of the entry array stands for index i; a used slot sits in the chain of
// its bucket (doubly linked, newest at the head).  Growth keeps every entry
// findable: the entry array is resized, its chain pointers are moved with it,
// and when the capacity calls for more buckets every used entry is rehashed in
// index order.
#include "runtime/hash.h"

#include <cstddef>
#include <cstring>

#include "runtime/error.h"
#include "runtime/mem.h"

// The size adds up from two chain pointers, an 8-byte key and two 32-bit integers: 8 + 8 + 8 + 4 +
// 4.
static_assert(sizeof(HashEntry) == 32, "hash entries are 32 bytes");

namespace {

// Bucket counts; the zero ends the table.
constexpr int32_t kPrimes[] = {1021,     8191,     65521,     131071,    262139,    524287,
                               1048573,  2097143,  4194301,   8388593,   16777213,  33554393,
                               67108859, 134217689, 268435399, 536870909, 1073741788, 0};

// The range test has to come first, since callers pass indices that may be negative or beyond the
// array. An index field of -1 marks a free slot.
inline bool slot_used(const HashTable *t, int32_t index) {
  return index >= 0 && index < t->capacity && t->entries[index].index != -1;
}

// Bucket of a key with the caller's function, folded into range so that a
// misbehaving function cannot corrupt the table.
inline int32_t bucket_of(const HashTable *t, const void *key_addr, const void *extra) {
  // The function receives the address of the key, not its value, so one table type can serve
  // pointer and integer keys.
  int32_t b = t->hash(t->user, key_addr, t->bucket_count, extra);
  if (b < 0 || b >= t->bucket_count) {
    // With 1021 buckets a result of 1025 becomes 4, and -5 stays -5 under % and then becomes 1016.
    b %= t->bucket_count;
    if (b < 0) b += t->bucket_count;
  }
  return b;
}

// The bucket is stored in the entry so that it can later be unlinked without hashing its key
// again.
void link_at_head(HashTable *t, HashEntry *e, int32_t bucket) {
  e->bucket = bucket;
  e->prev = nullptr;
  e->next = t->buckets[bucket];
  if (e->next) e->next->prev = e;
  t->buckets[bucket] = e;
}

// An entry without a predecessor is the head of its chain, so the bucket's head pointer has to
// move on instead. The entry must be linked when this is called.
void unlink_entry(HashTable *t, HashEntry *e) {
  if (e->prev)
    e->prev->next = e->next;
  else
    t->buckets[e->bucket] = e->next;
  if (e->next) e->next->prev = e->prev;
  e->prev = nullptr;
  e->next = nullptr;
}

// Zeroed memory is not enough for free slots: an index of 0 would count as used.
void clear_slots(HashEntry *entries, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) {
    entries[i].prev = nullptr;
    entries[i].next = nullptr;
    entries[i].key.i64 = 0;
    entries[i].index = -1;
    entries[i].bucket = 0;
  }
}

// Re-points a chain pointer that pointed into an entry array at old_base to the
// same slot of the array at new_base.
inline HashEntry *relocate(HashEntry *p, uintptr_t old_base, HashEntry *new_base) {
  if (p == nullptr) return nullptr;
  return new_base + (reinterpret_cast<uintptr_t>(p) - old_base) / sizeof(HashEntry);
}

// Needed only when the array moved and the buckets stay as they are. Chain order is kept, and
// t->entries must already be the new array.
void relocate_chains(HashTable *t, uintptr_t old_base, int32_t old_capacity) {
  for (int32_t i = 0; i < old_capacity; ++i) {
    HashEntry *e = &t->entries[i];
    if (e->index == -1) continue;
    e->prev = relocate(e->prev, old_base, t->entries);
    e->next = relocate(e->next, old_base, t->entries);
  }
  for (int32_t b = 0; b < t->bucket_count; ++b) t->buckets[b] = relocate(t->buckets[b], old_base, t->entries);
}

// Grows the table so that slot `index` exists.
int grow_for(Allocator *a, HashTable *t, int32_t index) {
  if (index < t->capacity) return 0;
  // Rejected here so that index + 1 below cannot overflow.
  if (index == INT32_MAX) return VRNERR_LIMITS_TOO_BIG;
  int32_t c = t->capacity;
  // The larger of twice the capacity and index + 1 is taken: from capacity 100, index 100 gives
  // 200 and index 500 gives 501. Beyond 1073741823 doubling would overflow, so INT32_MAX is used.
  int32_t doubled = c > 1073741823 ? INT32_MAX : 2 * c;
  int32_t n = doubled > index + 1 ? doubled : index + 1;

  // The old address is kept as an integer because the old array may be gone after the
  // reallocation, while the chains still hold pointers into it.
  uintptr_t old_base = reinterpret_cast<uintptr_t>(t->entries);
  void *block = mem_realloc(a, t->entries, sizeof(HashEntry) * static_cast<size_t>(n));
  if (block == nullptr) return VRNERR_NO_MEMORY;
  t->entries = static_cast<HashEntry *>(block);
  t->capacity = n;
  clear_slots(t->entries, c, n);
  bool moved = reinterpret_cast<uintptr_t>(block) != old_base;

  int32_t buckets = util_hash_bucket_count(n);
  if (buckets <= t->bucket_count) {
    if (moved) relocate_chains(t, old_base, c);
    return 0;
  }
  void *heads = mem_realloc(a, t->buckets, sizeof(HashEntry *) * static_cast<size_t>(buckets));
  if (heads == nullptr) {
    // The larger entry array stays; the chains keep the old bucket count.
    if (moved) relocate_chains(t, old_base, c);
    return VRNERR_NO_MEMORY;
  }
  t->buckets = static_cast<HashEntry **>(heads);
  t->bucket_count = buckets;
  std::memset(t->buckets, 0, sizeof(HashEntry *) * static_cast<size_t>(buckets));
  // Relinking overwrites both chain pointers of each used entry, so no relocation is needed on
  // this path. Entries do not keep the extra argument, so the hash gets null for it here and must
  // still yield the bucket that lookups will use.
  for (int32_t i = 0; i < c; ++i) {
    HashEntry *e = &t->entries[i];
    if (e->index == -1) continue;
    link_at_head(t, e, bucket_of(t, &e->key, nullptr));
  }
  return 0;
}

// Equal keys at different indices are not detected; both stay in the table. If growth fails the
// key is not inserted, though the entry array may already be larger.
int insert_key(Allocator *a, HashTable *t, const HashEntry &proto, int32_t index, const void *extra) {
  if (t == nullptr) return VRNERR_NULL_POINTER;
  if (index < 0) return VRNERR_LIMITS_TOO_BIG;
  int status = grow_for(a, t, index);
  if (status != 0) return status;
  // Taken only after growth, which can move the array.
  HashEntry *e = &t->entries[index];
  if (e->index != -1) unlink_entry(t, e);   // a used slot is replaced, never cross-linked
  e->key = proto.key;
  e->index = index;
  link_at_head(t, e, bucket_of(t, &e->key, extra));
  return 0;
}

// Returns the index of the first match from the head of the chain, or -1. Among equal keys this is
// normally the newest, but after a rehash in index order it is the highest index.
int32_t find_key(const HashTable *t, const void *key_addr, const void *extra) {
  if (t == nullptr) return -1;
  int32_t b = bucket_of(t, key_addr, extra);
  for (const HashEntry *e = t->buckets[b]; e != nullptr; e = e->next)
    if (t->equal(t->user, &e->key, key_addr)) return e->index;
  return -1;
}

// Changes the key of a used slot and moves it to another chain only if the bucket differs; a free
// or out-of-range slot is ignored.
void rekey(HashTable *t, const HashEntry &proto, int32_t index, const void *extra) {
  if (t == nullptr || !slot_used(t, index)) return;
  HashEntry *e = &t->entries[index];
  int32_t b = bucket_of(t, &proto.key, extra);
  e->key = proto.key;
  if (b == e->bucket) return;
  unlink_entry(t, e);
  link_at_head(t, e, b);
}

}  // namespace

// Picks the first table value above 0.35 times the capacity, or the last one if none is. Capacity
// 2917 gives 1020.95 and so 1021 buckets; 2918 gives 1021.3 and so 8191.
int32_t util_hash_bucket_count(int64_t capacity) {
  int k = 0;
  while (kPrimes[k + 1] != 0 && kPrimes[k] != INT32_MAX && 0.35 * static_cast<double>(capacity) >= kPrimes[k]) ++k;
  return kPrimes[k];
}

// A negative capacity is reported as VRNERR_NO_MEMORY, like a failed allocation. The status
// pointer may be null.
HashTable *util_create_hash_table(Allocator *a, void *user, HashFunction hash, HashEqualFunction equal,
                                  int32_t capacity, int32_t kind, int *status) {
  int st = VRNERR_NO_MEMORY;
  HashTable *t = nullptr;
  if (capacity >= 0) {
    t = static_cast<HashTable *>(mem_calloc(a, 1, sizeof(HashTable)));
    if (t != nullptr) {
      t->user = user;
      t->hash = hash;
      t->equal = equal;
      t->kind = kind;
      t->capacity = capacity;
      t->bucket_count = util_hash_bucket_count(capacity);
      t->buckets = static_cast<HashEntry **>(mem_calloc(a, static_cast<size_t>(t->bucket_count), sizeof(HashEntry *)));
      // At least one entry is requested even for capacity 0, so a null result can be read as
      // failure.
      t->entries = static_cast<HashEntry *>(
          mem_calloc(a, static_cast<size_t>(capacity > 0 ? capacity : 1), sizeof(HashEntry)));
      if (t->buckets != nullptr && t->entries != nullptr) {
        clear_slots(t->entries, 0, capacity);
        st = 0;
      } else {
        util_free_hash_table(a, &t);
      }
    }
  }
  if (status) *status = st;
  return t;
}

// The arrays go first because they are reached through the table. Keys behind stored pointers are
// not touched.
void util_free_hash_table(Allocator *a, HashTable **table_p) {
  if (table_p == nullptr || *table_p == nullptr) return;
  HashTable *t = *table_p;
  mem_free_ptr(a, &t->buckets);
  mem_free_ptr(a, &t->entries);
  mem_free_ptr(a, table_p);
}

// Passes the address of the local pointer, matching the address of the key field that stored
// entries are hashed by.
int32_t util_find_hash(const HashTable *t, const void *key) { return find_key(t, &key, nullptr); }

int32_t util_find_hash_args(const HashTable *t, const void *key, const void *extra) {
  return find_key(t, &key, extra);
}

// The key address covers only four bytes here, so the hash and equality functions must read no
// more than an int32_t from it.
int32_t util_find_hash_int3(const HashTable *t, int32_t key, int32_t a1, int32_t a2, int32_t a3) {
  const int32_t extra[3] = {a1, a2, a3};
  return find_key(t, &key, extra);
}

int32_t util_find_hash_int1(const HashTable *t, int32_t key, int32_t a1) {
  const int32_t extra[1] = {a1};
  return find_key(t, &key, extra);
}

namespace {
inline HashEntry ptr_proto(const void *key) {
  HashEntry proto{};
  proto.key.ptr = key;
  return proto;
}
inline HashEntry int_proto(int32_t key) {
  HashEntry proto{};
  // Clears all eight bytes first, so the half not covered by the 32-bit key is defined.
  proto.key.i64 = 0;
  proto.key.i32 = key;
  return proto;
}
}  // namespace

int util_insert_hash(Allocator *a, HashTable *t, const void *key, int32_t index) {
  return insert_key(a, t, ptr_proto(key), index, nullptr);
}

int util_insert_hash_args(Allocator *a, HashTable *t, const void *key, int32_t index, const void *extra) {
  return insert_key(a, t, ptr_proto(key), index, extra);
}

int util_insert_hash_int(Allocator *a, HashTable *t, int32_t key, int32_t index) {
  return insert_key(a, t, int_proto(key), index, nullptr);
}

int util_insert_hash_int_b(Allocator *a, HashTable *t, int32_t key, int32_t index) {
  return insert_key(a, t, int_proto(key), index, nullptr);
}

// Makes room for the index without using the slot. A negative index is accepted as nothing to do,
// whereas insertion reports it as an error.
int util_reserve_hash(Allocator *a, HashTable *t, int32_t index) {
  if (t == nullptr) return VRNERR_NULL_POINTER;
  if (index < 0) return 0;
  return grow_for(a, t, index);
}

// Works from the stored bucket and chain pointers, so neither the key nor the caller's functions
// are consulted. Capacity does not shrink.
void util_remove_hash(HashTable *t, int32_t index) {
  if (t == nullptr || !slot_used(t, index)) return;
  HashEntry *e = &t->entries[index];
  unlink_entry(t, e);
  e->index = -1;
}

// Frees every slot from first upwards; zero or a negative value empties the table. The storage is
// kept for reuse.
void util_truncate_hash(HashTable *t, int32_t first) {
  if (t == nullptr) return;
  for (int32_t i = first > 0 ? first : 0; i < t->capacity; ++i) util_remove_hash(t, i);
}

// Gives an entry a new index without hashing its key: the copy takes over the source's place in
// the chain. Room for the target is made first, so the call can grow the table or fail even when
// the source is free, in which case the target keeps its entry.
int util_move_hash(Allocator *a, HashTable *t, int32_t from, int32_t to) {
  if (t == nullptr) return VRNERR_NULL_POINTER;
  if (to < 0) return VRNERR_LIMITS_TOO_BIG;
  int status = grow_for(a, t, to);
  if (status != 0) return status;
  if (from == to || !slot_used(t, from)) return 0;
  // This must precede the copy: if both entries are neighbours in one chain, unlinking the target
  // updates the source's pointers.
  if (slot_used(t, to)) util_remove_hash(t, to);   // the target slot must not stay cross-linked
  HashEntry *src = &t->entries[from];
  HashEntry *dst = &t->entries[to];
  *dst = *src;
  dst->index = to;
  // The neighbours, or the bucket head, still point at the source slot and have to be turned to
  // the copy.
  if (dst->prev)
    dst->prev->next = dst;
  else
    t->buckets[dst->bucket] = dst;
  if (dst->next) dst->next->prev = dst;
  src->prev = nullptr;
  src->next = nullptr;
  src->index = -1;
  return 0;
}

// Replaces the key in place without relinking, so the new key must hash to the same bucket, as
// when equal key data has moved in memory. For a key with another hash use util_rekey_hash, or
// lookups will search the wrong chain.
void util_set_hash_key(HashTable *t, const void *key, int32_t index) {
  if (t != nullptr && slot_used(t, index)) t->entries[index].key.ptr = key;
}

void util_set_hash_int_key(HashTable *t, int32_t key, int32_t index) {
  if (t != nullptr && slot_used(t, index)) t->entries[index].key = int_proto(key).key;
}

void util_set_hash_int_key_b(HashTable *t, int32_t key, int32_t index) { util_set_hash_int_key(t, key, index); }

void util_set_hash_long_key(HashTable *t, int64_t key, int32_t index) {
  if (t != nullptr && slot_used(t, index)) t->entries[index].key.i64 = key;
}

void util_rekey_hash(HashTable *t, const void *key, int32_t index) { rekey(t, ptr_proto(key), index, nullptr); }

void util_rekey_hash_args(HashTable *t, const void *key, int32_t index, const void *extra) {
  rekey(t, ptr_proto(key), index, extra);
}

void util_rekey_hash_int(HashTable *t, int32_t key, int32_t index, const void *extra) {
  rekey(t, int_proto(key), index, extra);
}

void util_rekey_hash_int_b(HashTable *t, int32_t key, int32_t index, const void *extra) {
  rekey(t, int_proto(key), index, extra);
}
