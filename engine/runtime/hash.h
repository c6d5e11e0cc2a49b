// hash: a hash index from caller-owned keys to dense integer indices.
//
// Entries live in an array addressed by index, so an entry can be removed, moved
// to another index or re-keyed in constant time, and the table can be cut back to
// a prefix of indices.  Each bucket holds a doubly linked chain; new entries go
// to the head of their chain, so a lookup of a key entered several times finds
// the one entered last.  The bucket count comes from a fixed prime table and
// grows so that 0.35 x capacity stays below it.
//
// The hash and equality functions get the address of a key: for pointer keys a
// `void *const *`, for int32 keys a `const int32_t *`, for int64 keys a
// `const int64_t *`.  The variants with extra hash arguments pass a pointer to
// those arguments as `extra` (null in the plain variants).  A rehash during
// growth has no extra arguments and passes null: a table whose hash needs them
// must be created with room for every index it will hold (or accept null).
#pragma once

#include <cstdint>

struct Allocator;

// Bucket of a key: a value in 0 .. buckets - 1.
typedef int32_t (*HashFunction)(void *user, const void *key, int32_t buckets, const void *extra);
// Nonzero when the two keys are equal.
typedef int (*HashEqualFunction)(void *user, const void *key1, const void *key2);

// One slot of the entry array (32 bytes).
struct HashEntry {
  HashEntry *prev;    // previous entry of the chain; null at the head
  HashEntry *next;    // next entry of the chain; null at the end
  union {
    const void *ptr;  // pointer key
    int32_t i32;      // int32 key
    int64_t i64;      // int64 key
  } key;              // the stored key (one 64-bit word)
  int32_t index;      // the index this slot stands for; -1 while the slot is free
  int32_t bucket;     // bucket whose chain holds the entry
};

struct HashTable {
  void *user;                  // first argument of both functions
  HashFunction hash;           // key -> bucket
  HashEqualFunction equal;     // key equality
  int32_t capacity;            // entry slots (indices 0 .. capacity - 1)
  int32_t bucket_count;        // a value of the prime table
  HashEntry **buckets;         // head of each chain, null when empty
  HashEntry *entries;          // capacity slots, slot i for index i
  int32_t kind;                // tag given at creation, kept for the caller
};

// Bucket count for a capacity: 1021, raised through the prime table while
// 0.35 x capacity reaches the current value.
int32_t util_hash_bucket_count(int64_t capacity);

// A new table with every slot free; null and *status = 1001 when memory fails
// or the capacity is negative.
HashTable *util_create_hash_table(Allocator *a, void *user, HashFunction hash, HashEqualFunction equal,
                                  int32_t capacity, int32_t kind, int *status);
// Frees buckets, entries and the record; nulls *table_p; null ignored.
void util_free_hash_table(Allocator *a, HashTable **table_p);

// Index stored with a key equal to `key` (first in chain order); -1 when none or
// for a null table.
int32_t util_find_hash(const HashTable *t, const void *key);
int32_t util_find_hash_args(const HashTable *t, const void *key, const void *extra);
int32_t util_find_hash_int3(const HashTable *t, int32_t key, int32_t a1, int32_t a2, int32_t a3);
int32_t util_find_hash_int1(const HashTable *t, int32_t key, int32_t a1);

// Enters key with index (the slot must be free); grows the table when index does
// not fit.  0, 1001, or 1012 when the index cannot be held.
int util_insert_hash(Allocator *a, HashTable *t, const void *key, int32_t index);
int util_insert_hash_args(Allocator *a, HashTable *t, const void *key, int32_t index, const void *extra);
int util_insert_hash_int(Allocator *a, HashTable *t, int32_t key, int32_t index);
int util_insert_hash_int_b(Allocator *a, HashTable *t, int32_t key, int32_t index);

// Grows the table so that index fits; 0, 1001, 1012.
int util_reserve_hash(Allocator *a, HashTable *t, int32_t index);
// Unlinks the entry of index (when used) and frees its slot.
void util_remove_hash(HashTable *t, int32_t index);
// Removes every used entry with an index >= first.
void util_truncate_hash(HashTable *t, int32_t first);
// Moves the entry of `from` to slot `to` (growing for it), keeping its chain
// position; `from` becomes free.  0, 1001, 1012.
int util_move_hash(Allocator *a, HashTable *t, int32_t from, int32_t to);

// Replaces the stored key of index without rehashing (the new key must hash and
// compare like the old one).
void util_set_hash_key(HashTable *t, const void *key, int32_t index);
void util_set_hash_int_key(HashTable *t, int32_t key, int32_t index);
void util_set_hash_int_key_b(HashTable *t, int32_t key, int32_t index);
void util_set_hash_long_key(HashTable *t, int64_t key, int32_t index);

// Stores a new key for index: same bucket, key replaced in place; other bucket,
// the entry moves to the head of its new chain.
void util_rekey_hash(HashTable *t, const void *key, int32_t index);
void util_rekey_hash_args(HashTable *t, const void *key, int32_t index, const void *extra);
void util_rekey_hash_int(HashTable *t, int32_t key, int32_t index, const void *extra);
void util_rekey_hash_int_b(HashTable *t, int32_t key, int32_t index, const void *extra);
