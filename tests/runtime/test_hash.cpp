// Hash index: bucket sizing, growth, removal, moves, truncation and re-keying.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/hash.h"
#include "test_support.h"
#include "runtime/mem.h"
#include "runtime/nameset.h"

namespace {

// int32 keys hashed by value; `spread` 0 puts every key into bucket 0 (one chain).
struct IntHasher {
  int spread = 1;
};

// The unsigned casts keep the bucket in range for a negative key too: with 1021 buckets, key -1
// becomes 4294967295 % 1021 = 107, where a signed remainder would give -1. Equal keys must land in
// the same bucket, which holds here because only the value and the bucket count enter the result.
int32_t int_hash(void *user, const void *key, int32_t buckets, const void *) {
  int32_t k = *static_cast<const int32_t *>(key);
  if (static_cast<IntHasher *>(user)->spread == 0) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(k) % static_cast<uint32_t>(buckets));
}

int int_equal(void *, const void *k1, const void *k2) {
  return *static_cast<const int32_t *>(k1) == *static_cast<const int32_t *>(k2);
}


// Each test gets its own hasher and table. The table keeps the address of `hasher`, so a test sets
// `spread` before it inserts anything; changing it later would send lookups to a different bucket
// than the one the entries were linked into.
class HashTest : public ::testing::Test {
 protected:
  Allocator *a = mem_default_allocator();
  IntHasher hasher;
  HashTable *t = nullptr;

  // A fatal assertion in here leaves only this helper, not the calling test. Calling it a second
  // time needs the first table freed beforehand, since `t` is overwritten.
  void make(int32_t capacity) {
    int status = -1;
    t = util_create_hash_table(a, &hasher, int_hash, int_equal, capacity, 7, &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(t, nullptr);
  }
  int32_t find(int32_t key) { return util_find_hash_int1(t, key, 0); }
  void TearDown() override { util_free_hash_table(a, &t); }
};

}  // namespace

// The rows sit on both sides of each step and fit a limit of 20/7 entries per bucket: 1021 * 20 /
// 7 = 2917.1, so 2917 stays at 1021 and 2918 moves on; 8191 * 20 / 7 = 23402.9 gives the next
// step.
TEST(HashBucketsTest, BucketCountFollowsTheLoadFactor) {
  struct Case {
    int64_t capacity;
    int32_t buckets;
  } cases[] = {{0, 1021},       {2917, 1021},     {2918, 8191},       {23402, 8191},
               {23403, 65521},  {5001, 8191},     {2147483647, 1073741788}};
  for (const Case &c : cases) EXPECT_EQ(util_hash_bucket_count(c.capacity), c.buckets) << c.capacity;

  Allocator *a = mem_default_allocator();
  IntHasher h;
  int status = 0;
  // Creation has to arrive at the same bucket counts as the sizing function, while the capacity is
  // kept exactly as asked and not rounded up.
  for (const Case &c : {Case{2917, 1021}, Case{2918, 8191}}) {
    HashTable *t = util_create_hash_table(a, &h, int_hash, int_equal, static_cast<int32_t>(c.capacity), 3, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(t->bucket_count, c.buckets);
    EXPECT_EQ(t->capacity, c.capacity);
    EXPECT_EQ(t->kind, 3);
    util_free_hash_table(a, &t);
    EXPECT_EQ(t, nullptr);
  }
  EXPECT_EQ(util_create_hash_table(a, &h, int_hash, int_equal, -1, 0, &status), nullptr);
  EXPECT_EQ(status, 1001);
  // A null address for the table pointer is accepted as well.
  util_free_hash_table(a, nullptr);
}

// Entries are addressed by index, so one key may stand at several indices. The newest one hides
// the older ones: key 5 is found at 2, and removing index 2 uncovers index 0 again.
TEST_F(HashTest, FindReturnsTheEntryEnteredLast) {
  make(10);
  EXPECT_EQ(util_find_hash(nullptr, nullptr), -1);
  EXPECT_EQ(find(5), -1);
  ASSERT_EQ(util_insert_hash_int(a, t, 5, 0), 0);
  ASSERT_EQ(util_insert_hash_int_b(a, t, 6, 1), 0);
  ASSERT_EQ(util_insert_hash_int(a, t, 5, 2), 0);   // equal key at another index
  EXPECT_EQ(find(5), 2);
  EXPECT_EQ(find(6), 1);
  util_remove_hash(t, 2);
  EXPECT_EQ(find(5), 0);
  util_remove_hash(t, 2);   // a free slot: nothing
  util_remove_hash(t, 99);  // beyond the capacity: nothing
  EXPECT_EQ(find(5), 0);
}

TEST_F(HashTest, GrowthKeepsEveryEntryFindable) {
  make(100);
  for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(util_insert_hash_int(a, t, 1000 + i, i), 0);
  // Index 5000 is far past twice the old capacity, so the table grows to exactly index + 1 = 5001.
  // That exceeds 2917, so the buckets go from 1021 to 8191 and the 100 older entries must be
  // linked anew.
  ASSERT_EQ(util_insert_hash_int(a, t, 77777, 5000), 0);
  EXPECT_EQ(t->capacity, 5001);
  EXPECT_EQ(t->bucket_count, 8191);
  for (int32_t i = 0; i < 100; ++i) EXPECT_EQ(find(1000 + i), i);
  EXPECT_EQ(find(77777), 5000);

  // Growth by doubling from a tiny table: the entry array moves many times
  // while the bucket count stays, then the buckets grow twice.
  util_free_hash_table(a, &t);
  make(1);
  // 30000 lies beyond 23402, the largest capacity served by 8191 buckets, so the run passes
  // through 1021, 8191 and 65521.
  const int32_t n = 30000;
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(util_insert_hash_int(a, t, 7 * i + 3, i), 0);
  EXPECT_GE(t->capacity, n);
  EXPECT_EQ(t->bucket_count, util_hash_bucket_count(t->capacity));
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(find(7 * i + 3), i);
  // The keys have the form 7 * i + 3, so 1 was never entered.
  EXPECT_EQ(find(1), -1);
}

// With every entry in bucket 0, a rehash that relinked the chain in the wrong order would bring an
// older duplicate to the front. Key 7 is entered at 7, 57, ... 2957, and 2957 must be the answer.
// Holding 3000 entries takes the capacity past 2917, so at least one rebucketing happens.
TEST_F(HashTest, GrowthWithOneLongChainKeepsItsOrder) {
  hasher.spread = 0;
  make(2);
  for (int32_t i = 0; i < 3000; ++i) ASSERT_EQ(util_insert_hash_int(a, t, i % 50, i), 0);
  // Each key was entered 60 times; the last entry wins after every rehash.
  for (int32_t k = 0; k < 50; ++k) EXPECT_EQ(find(k), 2950 + k);
}

TEST_F(HashTest, IndicesThatCannotBeHeldGive1012) {
  make(4);
  // Index INT32_MAX would need a capacity of 2^31, which an int32 cannot hold. The refusal comes
  // before any growth, as the unchanged capacity below shows.
  EXPECT_EQ(util_insert_hash_int(a, t, 1, INT32_MAX), 1012);
  EXPECT_EQ(util_reserve_hash(a, t, INT32_MAX), 1012);
  EXPECT_EQ(util_insert_hash_int(a, t, 1, -1), 1012);
  EXPECT_EQ(t->capacity, 4);
  // The argument is an index to make room for, not a count: index 9 needs 10 slots. A smaller
  // index later never shrinks the table.
  ASSERT_EQ(util_reserve_hash(a, t, 9), 0);
  EXPECT_EQ(t->capacity, 10);
  ASSERT_EQ(util_reserve_hash(a, t, 3), 0);
  EXPECT_EQ(t->capacity, 10);
}

TEST(HashFailureTest, FailedGrowthLeavesTheTableAsItWas) {
  vtest::FailingAllocator fa;
  Allocator *a = &fa.base;
  IntHasher h;
  int status = 0;
  HashTable *t = util_create_hash_table(a, &h, int_hash, int_equal, 50, 0, &status);
  ASSERT_EQ(status, 0);
  for (int32_t i = 0; i < 50; ++i) ASSERT_EQ(util_insert_hash_int(a, t, i * 11, i), 0);
  // Both calls below need a larger table, since 5000 and 6000 lie beyond capacity 50. The growth
  // has to fail before any entry is touched: index 3 must still answer for key 33, and 999 must
  // not be found.
  fa.set_failing(true);
  EXPECT_EQ(util_insert_hash_int(a, t, 999, 5000), 1001);
  EXPECT_EQ(util_move_hash(a, t, 3, 6000), 1001);
  EXPECT_EQ(t->capacity, 50);
  for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(util_find_hash_int1(t, i * 11, 0), i);
  EXPECT_EQ(util_find_hash_int1(t, 999, 0), -1);
  fa.set_failing(false);
  EXPECT_EQ(util_insert_hash_int(a, t, 999, 5000), 0);
  EXPECT_EQ(util_find_hash_int1(t, 999, 0), 5000);
  // The table is released while the allocator still works, so the creation below starts from a
  // clean state with failing switched on.
  util_free_hash_table(a, &t);

  fa.set_failing(true);
  EXPECT_EQ(util_create_hash_table(a, &h, int_hash, int_equal, 10, 0, &status), nullptr);
  EXPECT_EQ(status, 1001);
}

TEST_F(HashTest, TruncationDropsTheTailOnly) {
  make(20);
  for (int32_t i = 0; i < 20; ++i) ASSERT_EQ(util_insert_hash_int(a, t, 100 + i, i), 0);
  // The argument is the number of leading indices to keep: 0 to 11 stay, 12 to 19 are unlinked
  // from their chains.
  util_truncate_hash(t, 12);
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(find(100 + i), i);
  for (int32_t i = 12; i < 20; ++i) EXPECT_EQ(find(100 + i), -1);
  // The freed slots can be entered again.
  ASSERT_EQ(util_insert_hash_int(a, t, 555, 15), 0);
  EXPECT_EQ(find(555), 15);
  util_truncate_hash(t, 0);
  EXPECT_EQ(find(100), -1);
  EXPECT_EQ(find(555), -1);
}

// Both entries for 42 share a chain, with index 1 ahead of index 0. Moving 0 to 5 only changes
// which slot stands at that place, so 1 still wins until it is removed.
TEST_F(HashTest, MoveKeepsTheChainPosition) {
  make(8);
  ASSERT_EQ(util_insert_hash_int(a, t, 42, 0), 0);
  ASSERT_EQ(util_insert_hash_int(a, t, 42, 1), 0);   // heads the chain
  ASSERT_EQ(util_insert_hash_int(a, t, 43, 2), 0);
  ASSERT_EQ(util_move_hash(a, t, 0, 5), 0);
  EXPECT_EQ(find(42), 1);   // a move to the chain head would make this 5
  util_remove_hash(t, 1);
  EXPECT_EQ(find(42), 5);
  EXPECT_EQ(t->entries[0].index, -1);
  // A move beyond the capacity grows the table first.
  ASSERT_EQ(util_move_hash(a, t, 2, 100), 0);
  EXPECT_GE(t->capacity, 101);
  EXPECT_EQ(find(43), 100);
  EXPECT_EQ(find(42), 5);
  // Moving a free slot changes nothing.
  ASSERT_EQ(util_move_hash(a, t, 3, 4), 0);
  EXPECT_EQ(t->entries[4].index, -1);
}

TEST_F(HashTest, RekeyToAnotherBucketMovesTheEntry) {
  make(8);
  ASSERT_EQ(util_insert_hash_int(a, t, 10, 0), 0);
  ASSERT_EQ(util_insert_hash_int(a, t, 11, 1), 0);
  // Capacity 8 gives 1021 buckets, so 10 and 500 fall into different ones and the entry has to
  // change chains. Later 500 + 1021 hashes to 500 again and only the key changes.
  util_rekey_hash_int(t, 500, 0, nullptr);
  EXPECT_EQ(find(10), -1);
  EXPECT_EQ(find(500), 0);
  EXPECT_EQ(find(11), 1);
  // Same bucket (500 + bucket count): replaced in place.
  util_rekey_hash_int_b(t, 500 + t->bucket_count, 0, nullptr);
  EXPECT_EQ(find(500), -1);
  EXPECT_EQ(find(500 + t->bucket_count), 0);
  util_set_hash_int_key(t, 11, 1);   // same key again: still found
  EXPECT_EQ(find(11), 1);
}

TEST(HashNameKeysTest, PointerKeysCompareByText) {
  Allocator *a = mem_default_allocator();
  int status = 0;
  HashTable *t = util_create_hash_table(a, nullptr, util_name_hash, util_name_equal, 4, 0, &status);
  ASSERT_EQ(status, 0);
  // The table stores the pointers and not the text, so these strings must outlive their entries.
  std::string s1 = "alpha", s2 = "beta";
  ASSERT_EQ(util_insert_hash(a, t, s1.c_str(), 0), 0);
  ASSERT_EQ(util_insert_hash(a, t, s2.c_str(), 1), 0);
  std::string probe = "alpha";
  EXPECT_EQ(util_find_hash(t, probe.c_str()), 0);
  EXPECT_EQ(util_find_hash(t, "gamma"), -1);
  // A copy of the text at another address replaces the stored pointer.
  std::string copy = "beta";
  util_set_hash_key(t, copy.c_str(), 1);
  EXPECT_EQ(t->entries[1].key.ptr, copy.c_str());
  EXPECT_EQ(util_find_hash(t, "beta"), 1);
  std::string renamed = "delta";
  util_rekey_hash(t, renamed.c_str(), 1);
  EXPECT_EQ(util_find_hash(t, "beta"), -1);
  EXPECT_EQ(util_find_hash(t, "delta"), 1);
  util_free_hash_table(a, &t);
}

TEST(HashNameKeysTest, NameHashIsTheSigned31Recurrence) {
  const char *name = "ab\xe9";
  // h = 31 * (31 * 'a' + 'b') + (signed char)0xe9, unsigned 32-bit.
  uint32_t h = 31u * (31u * 97u + 98u) + static_cast<uint32_t>(-23);
  EXPECT_EQ(util_name_hash(nullptr, &name, 1021, nullptr), static_cast<int32_t>(h % 1021u));
  const char *empty = "";
  EXPECT_EQ(util_name_hash(nullptr, &empty, 1021, nullptr), 0);
}
