// The lists a search node carries: bound-change lists (merge rule, growth,
// application, flat layout), implication lists, local-cut lists, the node data
// record that owns them, and their bounds-checked reading: a truncated or
// inconsistent pack is refused, a shortage of memory while reading leaves
// nothing behind, and neither moves the read cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "mip/records/bound_changes.h"
#include "mip/structure/implications.h"
#include "mip/tree/node.h"
#include "mip/records/search_record.h"
#include "mip_fixture.h"
#include "mip/pools/cut_index_list.h"
#include "mip/tree/node_data.h"
#include "mip/tree/node_lists.h"
#include "problem/model/destroy.h"
#include "problem/model/query.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "runtime/intstatus.h"
#include "runtime/error.h"
#include "test_support.h"

namespace {

// The environment's allocator replaced by a failing one for the object's life.
struct AllocatorSwap {
  Environment *env;
  Allocator *saved;
  vtest::FailingAllocator fa;
  // The budget is the number of allocations that still succeed: with 1, the first request is
  // served and the second fails. The environment's own allocator is saved before the body
  // overwrites the pointer, which the member order guarantees.
  explicit AllocatorSwap(Environment *e, int budget) : env(e), saved(e->allocator), fa(budget) {
    env->allocator = &fa.base;
  }
  // Lists in these tests are created and freed through the environment's own allocator, so the
  // swap has to end before they are freed. That is why each swap sits in an inner block or a loop
  // body.
  ~AllocatorSwap() { env->allocator = saved; }
};

struct Entry {
  int column;
  char sense;
  double value;
};

// Copies the list into plain structs, so that a result can be compared with a literal table or
// with another list. A null list gives an empty vector because the loop condition tests the
// pointer first.
std::vector<Entry> entries(const BoundChangeList *l) {
  std::vector<Entry> v;
  for (int i = 0; l && i < l->count; ++i) v.push_back({l->column[i], l->sense[i], l->value[i]});
  return v;
}

void expect_entries(const BoundChangeList *l, const std::vector<Entry> &want) {
  std::vector<Entry> got = entries(l);
  // A size mismatch leaves this helper at once, so the loop below never indexes past the shorter
  // vector; the calling test still goes on. Values are compared exactly, since they are stored and
  // copied rather than computed.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].column, want[i].column) << i;
    EXPECT_EQ(got[i].sense, want[i].sense) << i;
    EXPECT_EQ(got[i].value, want[i].value) << i;
  }
}

// Ties the two halves of the packing contract together: the size function decides the buffer, and
// the end pointer returned by the pack function must land exactly on it. The check is an EXPECT
// because a fatal assertion cannot be used in a function that returns a value.
std::vector<unsigned char> pack_bdchg(const BoundChangeList *l) {
  std::vector<unsigned char> b(mip_bdchg_packed_size(l));
  unsigned char *end = mip_bdchg_pack(l, b.data());
  EXPECT_EQ(end, b.data() + b.size());
  return b;
}

// The cursor borrows the vector's bytes, so the vector must outlive it. A len below b.size()
// imitates a truncated pack; a larger one would break the bounds the reader relies on.
PackCursor cursor_over(const std::vector<unsigned char> &b, size_t len) {
  return PackCursor{b.data(), b.data() + len};
}

}  // namespace

// --- bound-change lists -------------------------------------------------------

TEST(MipBoundChanges, MergeRuleTightensIntegerAndContinuousAppendsTheRest) {
  vtest::TestEnv env;
  int st = -1;
  BoundChangeList *l = mip_bdchg_create(env, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->count, 0);
  EXPECT_EQ(l->capacity, 0);
  EXPECT_EQ(mip_bdchg_add(env, l, 3, 'L', 'I', 2.0), 0);
  EXPECT_EQ(l->capacity, 100);  // the first append grows to count + 100
  // For an integer column a second 'L' does not add an entry. The stored 2 meets 1 and stays, then
  // meets 4 and rises; likewise the 'U' entry falls from 9 to 7.
  EXPECT_EQ(mip_bdchg_add(env, l, 3, 'L', 'I', 1.0), 0);  // looser: kept at 2
  EXPECT_EQ(mip_bdchg_add(env, l, 3, 'L', 'I', 4.0), 0);  // tighter: raised
  EXPECT_EQ(mip_bdchg_add(env, l, 3, 'U', 'I', 9.0), 0);
  EXPECT_EQ(mip_bdchg_add(env, l, 3, 'U', 'I', 7.0), 0);
  EXPECT_EQ(mip_bdchg_add(env, l, 5, 'L', 'B', 1.0), 0);  // binary: appended
  EXPECT_EQ(mip_bdchg_add(env, l, 5, 'L', 'B', 1.0), 0);
  EXPECT_EQ(mip_bdchg_add(env, l, 6, 'B', 'C', 1.5), 0);
  EXPECT_EQ(mip_bdchg_add(env, l, 6, 'B', 'C', 2.5), 0);  // 'B' overwrites the 'B' entry
  EXPECT_EQ(mip_bdchg_add(env, l, 8, 'U', 'S', 3.0), 0);  // semi-continuous: appended
  EXPECT_EQ(mip_bdchg_add(env, l, 8, 'U', 'S', 5.0), 0);
  // Eleven additions leave seven entries: 1.0, 4.0 and 7.0 were merged into column 3's two entries
  // and 2.5 into column 6's. The repeated entries of columns 5 and 8 stay separate, and
  // first-insertion order is kept.
  expect_entries(l, {{3, 'L', 4.0}, {3, 'U', 7.0}, {5, 'L', 1.0}, {5, 'L', 1.0}, {6, 'B', 2.5},
                     {8, 'U', 3.0}, {8, 'U', 5.0}});
  int lo = 0, up = 0;
  // The results are positions in the list, not bound values: column 3 has its lower entry at 0 and
  // its upper entry at 1. A column with no entry gives -1 for both.
  mip_bdchg_find(l, 3, &lo, &up, nullptr);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(up, 1);
  mip_bdchg_find(l, 4, &lo, &up, nullptr);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(up, -1);
  mip_bdchg_free(env, &l);
  EXPECT_EQ(l, nullptr);
}

TEST(MipBoundChanges, GrowthAndReserve) {
  vtest::TestEnv env;
  int st = 0;
  BoundChangeList *l = mip_bdchg_create(env, &st);
  // The first addition sets the capacity to 0 + 100, so the hundredth still fits. The next one
  // finds the list full at count 100 and grows it to 100 + 100 = 200.
  for (int j = 0; j < 100; ++j) ASSERT_EQ(mip_bdchg_add(env, l, j, 'U', 'B', 0.0), 0);
  EXPECT_EQ(l->capacity, 100);
  ASSERT_EQ(mip_bdchg_add(env, l, 100, 'U', 'B', 0.0), 0);
  EXPECT_EQ(l->capacity, 200);
  EXPECT_EQ(l->count, 101);
  // Reserving below the count keeps the count; the entries survive.
  ASSERT_EQ(mip_bdchg_reserve(env, l, 0), 0);
  // Reserve sets the capacity exactly and can shrink the arrays: the request of 0 is raised to the
  // count, so 200 becomes 101.
  EXPECT_EQ(l->capacity, 101);
  EXPECT_EQ(l->column[100], 100);
  mip_bdchg_clear(l);
  ASSERT_EQ(mip_bdchg_reserve(env, l, 0), 0);
  // With no entries left, the request of 0 ends at 1, so a reserve never leaves the list with zero
  // capacity.
  EXPECT_EQ(l->capacity, 1);
  EXPECT_EQ(l->count, 0);
  mip_bdchg_free(env, &l);
}

TEST(MipBoundChanges, GrowthFailureLeavesTheListUnchanged) {
  vtest::TestEnv env;
  int st = 0;
  BoundChangeList *l = mip_bdchg_create(env, &st);
  for (int j = 0; j < 100; ++j) ASSERT_EQ(mip_bdchg_add(env, l, j, 'L', 'B', 1.0), 0);
  {
    AllocatorSwap swap(env, 1);  // the second of the three arrays fails
    EXPECT_EQ(mip_bdchg_add(env, l, 100, 'L', 'B', 1.0), ISTAT_SEARCH_NO_MEMORY);
  }
  // One array had already been given its new block when the next request failed. Count and
  // capacity must still describe the old size, since not all three arrays can hold more than 100
  // entries, and the old entries must remain readable.
  EXPECT_EQ(l->count, 100);
  EXPECT_EQ(l->capacity, 100);
  EXPECT_EQ(l->column[99], 99);
  mip_bdchg_free(env, &l);
}

TEST(MipBoundChanges, MergeBoundsFixZeroCopyClone) {
  vtest::TestEnv env;
  int st = 0;
  BoundChangeList *l = mip_bdchg_create(env, &st);
  ASSERT_EQ(mip_bdchg_add(env, l, 1, 'L', 'I', 2.0), 0);
  ASSERT_EQ(mip_bdchg_add(env, l, 2, 'U', 'B', 0.0), 0);
  const char ctype[] = {'C', 'I', 'B', 'I'};
  double lower[] = {0.5, 3.0, -1e20, -1e20};
  double upper[] = {1e20, 1e20, 1e20, 6.0};
  // Values of -1e20 and 1e20 mean there is nothing to merge, so column 2 adds no entry. Column 1's
  // lower bound 3 beats the stored 2 and replaces it in place; 0.5 for column 0 and 6 for column 3
  // find no entry of their own and go to the end.
  ASSERT_EQ(mip_bdchg_merge_bounds(env, l, lower, upper, ctype, 4), 0);
  // Column 1's entry is tightened and its array entry consumed; the rest are
  // appended in column order.
  expect_entries(l, {{1, 'L', 3.0}, {2, 'U', 0.0}, {0, 'L', 0.5}, {3, 'U', 6.0}});
  // The merge writes to the caller's arrays: a bound that went into an existing entry is reset to
  // -1e20. Code that still needs the bounds afterwards has to keep its own copy.
  EXPECT_EQ(lower[1], -1e20);
  const int fix[] = {2, 3};
  // Fixing appends a 'B' entry at 0 for each listed column and leaves the earlier 'U' entries of
  // columns 2 and 3 in place. The result depends on the list being applied in order, with the
  // later 'B' last.
  ASSERT_EQ(mip_bdchg_fix_zero(env, l, 2, fix), 0);
  expect_entries(l, {{1, 'L', 3.0}, {2, 'U', 0.0}, {0, 'L', 0.5}, {3, 'U', 6.0}, {2, 'B', 0.0}, {3, 'B', 0.0}});
  BoundChangeList *c = mip_bdchg_clone(env, l, &st);
  ASSERT_EQ(st, 0);
  // A clone is sized to the count, 6, and does not take over the spare room of its source, whose
  // capacity came from growing by 100.
  EXPECT_EQ(c->capacity, 6);
  expect_entries(c, entries(l));
  // Cloning a null list gives an empty list rather than null, with its arrays not yet allocated.
  // The copy that follows therefore also covers a destination that has to get its arrays first.
  BoundChangeList *e = mip_bdchg_clone(env, nullptr, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(e->count, 0);
  EXPECT_EQ(e->column, nullptr);
  ASSERT_EQ(mip_bdchg_copy(env, e, l), 0);
  expect_entries(e, entries(l));
  mip_bdchg_free(env, &l);
  mip_bdchg_free(env, &c);
  mip_bdchg_free(env, &e);
}

TEST(MipBoundChanges, ApplyToArraysActsInListOrder) {
  vtest::TestEnv env;
  int st = 0;
  BoundChangeList *l = mip_bdchg_create(env, &st);
  ASSERT_EQ(mip_bdchg_add(env, l, 0, 'L', 'B', 1.0), 0);
  ASSERT_EQ(mip_bdchg_add(env, l, 1, 'U', 'S', 4.0), 0);
  // Type 'S' is appended, not merged, so both upper bounds reach the apply step. It takes the
  // minimum each time: 10, then 4, then still 4 when 6 arrives.
  ASSERT_EQ(mip_bdchg_add(env, l, 1, 'U', 'S', 6.0), 0);  // min: stays 4
  ASSERT_EQ(mip_bdchg_add(env, l, -1, 'L', 'C', 9.0), 0);  // negative column skipped
  // A 'B' entry sets both sides at once, so column 2 goes from [0, 10] to [3, 3].
  ASSERT_EQ(mip_bdchg_add(env, l, 2, 'B', 'I', 3.0), 0);
  double lower[] = {0, 0, 0}, upper[] = {1, 10, 10};
  mip_bdchg_apply_arrays(l, lower, upper, nullptr);
  EXPECT_EQ(lower[0], 1.0);
  EXPECT_EQ(upper[1], 4.0);
  EXPECT_EQ(lower[2], 3.0);
  EXPECT_EQ(upper[2], 3.0);
  mip_bdchg_free(env, &l);
}

TEST(MipBoundChanges, FlatLayoutRoundTrip) {
  vtest::TestEnv env;
  int st = 0;
  // A null list and an empty one take the same four bytes, a zero count, so a reader cannot tell
  // them apart.
  EXPECT_EQ(mip_bdchg_packed_size(nullptr), 4u);
  BoundChangeList *l = mip_bdchg_create(env, &st);
  EXPECT_EQ(mip_bdchg_packed_size(l), 4u);
  ASSERT_EQ(mip_bdchg_add(env, l, 7, 'L', 'B', 1.0), 0);
  ASSERT_EQ(mip_bdchg_add(env, l, 9, 'U', 'C', -2.75), 0);
  ASSERT_EQ(mip_bdchg_add(env, l, 11, 'B', 'S', 0.0), 0);
  std::vector<unsigned char> b = pack_bdchg(l);
  // An entry takes 13 bytes: 4 for the column, 1 for the sense and 8 for the value. Three entries
  // and the count give 43.
  ASSERT_EQ(b.size(), 13u * 3 + 4);
  // count | columns | senses | values, little-endian.
  EXPECT_EQ(b[0], 3);
  // Columns fill bytes 4 to 15 and senses 16 to 18, so the values start at byte 19. That is no
  // multiple of 8, so they have to be copied out bytewise rather than read through a double
  // pointer.
  EXPECT_EQ(b[4], 7);
  EXPECT_EQ(b[16], 'L');
  EXPECT_EQ(b[18], 'B');
  PackCursor c = cursor_over(b, b.size());
  BoundChangeList *r = mip_bdchg_unpack(env, &c, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(c.pos, c.end);
  EXPECT_EQ(r->capacity, 3);
  expect_entries(r, entries(l));
  // An empty list reads as no list.
  mip_bdchg_clear(l);
  std::vector<unsigned char> z = pack_bdchg(l);
  PackCursor cz = cursor_over(z, z.size());
  // Null comes back both for an empty list and for a refused pack. The status tells them apart,
  // and so does the cursor, which here has moved past the four count bytes.
  EXPECT_EQ(mip_bdchg_unpack(env, &cz, &st), nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(cz.pos, cz.end);
  mip_bdchg_free(env, &l);
  mip_bdchg_free(env, &r);
}

TEST(MipBoundChanges, BadPacksAreRefusedWithTheCursorUnchanged) {
  vtest::TestEnv env;
  int st = 0;
  BoundChangeList *l = mip_bdchg_create(env, &st);
  ASSERT_EQ(mip_bdchg_add(env, l, 7, 'L', 'B', 1.0), 0);
  ASSERT_EQ(mip_bdchg_add(env, l, 9, 'U', 'C', -2.75), 0);
  std::vector<unsigned char> b = pack_bdchg(l);
  // Two entries make 30 bytes, and each shorter prefix is tried. Below 4 bytes the count itself is
  // cut off; from 4 to 29 the count reads as 2 but the 26 bytes it calls for are not all there.
  for (size_t len = 0; len < b.size(); ++len) {
    PackCursor c = cursor_over(b, len);
    EXPECT_EQ(mip_bdchg_unpack(env, &c, &st), nullptr) << len;
    EXPECT_EQ(st, MIP_STATUS_BAD_PACK) << len;
    EXPECT_EQ(c.pos, b.data()) << len;
  }
  std::vector<unsigned char> neg = b;
  neg[0] = 0xff, neg[1] = 0xff, neg[2] = 0xff, neg[3] = 0xff;  // -1
  PackCursor cn = cursor_over(neg, neg.size());
  EXPECT_EQ(mip_bdchg_unpack(env, &cn, &st), nullptr);
  EXPECT_EQ(st, MIP_STATUS_BAD_PACK);
  EXPECT_EQ(cn.pos, neg.data());
  std::vector<unsigned char> huge = b;
  // Only the top byte changes, so the count becomes 0x7f000002, about 2.1 billion. It is still
  // positive, so a sign test does not catch it; the comparison with the remaining bytes does,
  // before any memory is requested for it.
  huge[3] = 0x7f;  // a count far beyond the bytes
  PackCursor ch = cursor_over(huge, huge.size());
  EXPECT_EQ(mip_bdchg_unpack(env, &ch, &st), nullptr);
  EXPECT_EQ(st, MIP_STATUS_BAD_PACK);
  mip_bdchg_free(env, &l);
}

TEST(MipBoundChanges, MemoryShortageWhileReadingLeavesNothing) {
  vtest::TestEnv env;
  int st = 0;
  BoundChangeList *l = mip_bdchg_create(env, &st);
  ASSERT_EQ(mip_bdchg_add(env, l, 7, 'L', 'B', 1.0), 0);
  std::vector<unsigned char> b = pack_bdchg(l);
  // Even three successful allocations are not enough, so the read makes at least four, which fits
  // one list record and its three arrays. Each budget stops it one step later, and each time the
  // cursor has to be back at the start so that the read can be repeated.
  for (int budget = 0; budget < 4; ++budget) {
    AllocatorSwap swap(env, budget);
    PackCursor c = cursor_over(b, b.size());
    EXPECT_EQ(mip_bdchg_unpack(env, &c, &st), nullptr) << budget;
    EXPECT_EQ(st, VRNERR_NO_MEMORY) << budget;
    EXPECT_EQ(c.pos, b.data()) << budget;
  }
  mip_bdchg_free(env, &l);
}

// --- implication lists ----------------------------------------------------------

TEST(MipImplicationLists, CapacityRoundsUpToFourAndPacksExactly) {
  vtest::TestEnv env;
  NodeImplicationList *l = nullptr;
  ASSERT_EQ(mip_implist_create(env, &l), 0);
  EXPECT_EQ(mip_implist_packed_size(l), 4u);
  ASSERT_EQ(mip_implist_reserve(env, l, 5), 0);
  EXPECT_EQ(l->capacity, 8);
  for (int i = 0; i < 5; ++i) {
    // These numbers lie above 2^40, so a pack or copy that narrowed them to 32 bits would lose
    // them.
    l->implication[i] = (int64_t{1} << 40) + i;
    l->value[i] = 0.5 * i - 1;
    l->row[i] = 10 + i;
  }
  // The arrays were filled directly and reserve sets only the capacity, so the count has to be set
  // by hand before packing.
  l->count = 5;
  std::vector<unsigned char> b(mip_implist_packed_size(l));
  // An entry takes 20 bytes, two 8-byte numbers and a 4-byte row, so five entries and the count
  // give 104. The unused room up to capacity 8 is not packed.
  ASSERT_EQ(b.size(), 20u * 5 + 4);
  EXPECT_EQ(mip_implist_pack(l, b.data()), b.data() + b.size());
  int st = -1;
  PackCursor c = cursor_over(b, b.size());
  NodeImplicationList *r = mip_implist_unpack(env, &c, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(c.pos, c.end);
  EXPECT_EQ(r->count, 5);
  EXPECT_EQ(r->capacity, 8);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r->implication[i], l->implication[i]);
    EXPECT_EQ(r->value[i], l->value[i]);
    EXPECT_EQ(r->row[i], l->row[i]);
  }
  NodeImplicationList *copy = nullptr;
  ASSERT_EQ(mip_implist_create(env, &copy), 0);
  ASSERT_EQ(mip_implist_copy(env, copy, r), 0);
  EXPECT_EQ(copy->count, 5);
  EXPECT_EQ(copy->capacity, 8);
  EXPECT_EQ(copy->row[4], 14);
  // Truncations, a negative count and memory shortage are refused in place.
  for (size_t len = 0; len < b.size(); ++len) {
    PackCursor t = cursor_over(b, len);
    EXPECT_EQ(mip_implist_unpack(env, &t, &st), nullptr);
    EXPECT_EQ(st, MIP_STATUS_BAD_PACK);
    EXPECT_EQ(t.pos, b.data());
  }
  std::vector<unsigned char> neg = b;
  // Setting the top bit of the count's last byte turns 5 into a negative number, while the bytes
  // behind it stay complete.
  neg[3] = 0x80;
  PackCursor cn = cursor_over(neg, neg.size());
  EXPECT_EQ(mip_implist_unpack(env, &cn, &st), nullptr);
  EXPECT_EQ(st, MIP_STATUS_BAD_PACK);
  for (int budget = 0; budget < 4; ++budget) {
    AllocatorSwap swap(env, budget);
    PackCursor t = cursor_over(b, b.size());
    EXPECT_EQ(mip_implist_unpack(env, &t, &st), nullptr);
    EXPECT_EQ(st, VRNERR_NO_MEMORY);
    EXPECT_EQ(t.pos, b.data());
  }
  mip_implist_free(env, &l);
  mip_implist_free(env, &r);
  mip_implist_free(env, &copy);
  EXPECT_EQ(l, nullptr);
}

TEST(MipImplicationLists, PendingListGrowsByOneHundred) {
  vtest::TestEnv env;
  PendingImplicationList *p = nullptr;
  ASSERT_EQ(mip_pendimp_create(env, &p), 0);
  ASSERT_EQ(mip_pendimp_add(env, p, 4, 1.0), 0);
  EXPECT_EQ(p->capacity, 100);  // count + 100, rounded up to 4
  // These hundred additions include implication 4 a second time, and the total of 101 shows that
  // duplicates are kept. The last one finds the list full at 100 and takes the capacity to 200.
  for (int i = 1; i < 101; ++i) ASSERT_EQ(mip_pendimp_add(env, p, i, 0.0), 0);
  EXPECT_EQ(mip_pendimp_count(p), 101);
  EXPECT_EQ(p->capacity, 200);
  EXPECT_EQ(p->implication[100], 100);
  EXPECT_EQ(p->implication[0], 4);
  mip_pendimp_clear(p);
  EXPECT_EQ(mip_pendimp_count(p), 0);
  mip_pendimp_free(env, &p);
}

// --- local-cut lists -------------------------------------------------------------

TEST(MipLocalCuts, PackHoldsNoAddressAndReadsBackWithoutOwner) {
  vtest::TestEnv env;
  LocalCutList *l = nullptr;
  ASSERT_EQ(mip_nodecuts_create(env, 1, nullptr, &l), 0);
  EXPECT_EQ(mip_nodecuts_packed_size(l), 4u);
  ASSERT_EQ(mip_nodecuts_add(env, l, 40, 5), 0);
  ASSERT_EQ(mip_nodecuts_add(env, l, 41, 6), 0);  // the rows grow to 2c + 1
  // 5 is 2 * 2 + 1, so c already counts the cut being added.
  EXPECT_EQ(l->row_capacity, 5);
  ASSERT_EQ(mip_nodecuts_add(env, l, 47, 7), 0);
  EXPECT_EQ(mip_nodecuts_count(l), 3);
  EXPECT_TRUE(mip_nodecuts_contains(l, 41, nullptr));
  EXPECT_FALSE(mip_nodecuts_contains(l, 42, nullptr));
  // A non-null owner stands in for a live cut set: it must not reach the bytes.
  l->cuts->set = reinterpret_cast<CutSet *>(l);
  std::vector<unsigned char> b(mip_nodecuts_packed_size(l));
  // The pack holds a count and three 4-byte numbers, then a second count and three more, 32 bytes
  // in all, followed by eight bytes in the owner's place. Those eight are written as zero whatever
  // the pointer holds, because an address means nothing to a later reader.
  ASSERT_EQ(b.size(), 40u);
  EXPECT_EQ(mip_nodecuts_pack(l, b.data()), b.data() + b.size());
  for (size_t k = 32; k < 40; ++k) EXPECT_EQ(b[k], 0) << k;
  l->cuts->set = nullptr;
  int st = -1;
  PackCursor c = cursor_over(b, b.size());
  LocalCutList *r = mip_nodecuts_unpack(env, &c, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(c.pos, c.end);
  EXPECT_EQ(r->cuts->set, nullptr);
  // A list read back reports no spare room although it holds three rows. The addition further down
  // must therefore move the rows to a new array and keep the ones already there.
  EXPECT_EQ(r->row_capacity, 0);
  ASSERT_EQ(mip_nodecuts_count(r), 3);
  EXPECT_EQ(r->cuts->index[2], 47);
  EXPECT_EQ(r->row[0], 5);
  EXPECT_EQ(r->row[2], 7);
  // Without a cut pool, attaching leaves no owner, and no entry finds a cut.
  mip_nodecuts_attach(r, nullptr);
  EXPECT_EQ(r->cuts->set, nullptr);
  // The pointer starts out non-null on purpose: finding null afterwards proves that the failed
  // lookup cleared it.
  Cut *cut = reinterpret_cast<Cut *>(&st);
  EXPECT_NE(mip_nodecuts_get(r, 0, &cut), 0);
  EXPECT_EQ(cut, nullptr);
  // Position 3 is one past the last of the three entries, so it gives the range error rather than
  // the result for an entry without a cut.
  EXPECT_EQ(mip_nodecuts_get(r, 3, &cut), VRNERR_INDEX_RANGE);
  // A read-back list takes further cuts (its rows regrow).
  ASSERT_EQ(mip_nodecuts_add(env, r, 50, 8), 0);
  EXPECT_EQ(r->row[3], 8);
  EXPECT_EQ(r->row[0], 5);
  mip_nodecuts_free(env, &l);
  mip_nodecuts_free(env, &r);
}

TEST(MipLocalCuts, BadPacksAndShortageAreRefusedInPlace) {
  vtest::TestEnv env;
  LocalCutList *l = nullptr;
  ASSERT_EQ(mip_nodecuts_create(env, 8, nullptr, &l), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(mip_nodecuts_add(env, l, 10 * i, i), 0);
  std::vector<unsigned char> b(mip_nodecuts_packed_size(l));
  mip_nodecuts_pack(l, b.data());
  int st = 0;
  for (size_t len = 0; len < b.size(); ++len) {
    PackCursor c = cursor_over(b, len);
    EXPECT_EQ(mip_nodecuts_unpack(env, &c, &st), nullptr) << len;
    EXPECT_EQ(st, MIP_STATUS_BAD_PACK) << len;
    EXPECT_EQ(c.pos, b.data()) << len;
  }
  std::vector<unsigned char> mismatch = b;
  // Byte 16 is the low byte of the second count: it follows the first count and three 4-byte
  // numbers. The length is still right, so only comparing the two counts, 3 and 2, reveals the
  // damage.
  mismatch[16] = 2;  // the second count disagrees with the first
  PackCursor cm = cursor_over(mismatch, mismatch.size());
  EXPECT_EQ(mip_nodecuts_unpack(env, &cm, &st), nullptr);
  EXPECT_EQ(st, MIP_STATUS_BAD_PACK);
  EXPECT_EQ(cm.pos, mismatch.data());
  std::vector<unsigned char> neg = b;
  neg[3] = 0xff;
  PackCursor cn = cursor_over(neg, neg.size());
  EXPECT_EQ(mip_nodecuts_unpack(env, &cn, &st), nullptr);
  EXPECT_EQ(st, MIP_STATUS_BAD_PACK);
  for (int budget = 0; budget < 4; ++budget) {
    AllocatorSwap swap(env, budget);
    PackCursor c = cursor_over(b, b.size());
    EXPECT_EQ(mip_nodecuts_unpack(env, &c, &st), nullptr) << budget;
    EXPECT_EQ(st, VRNERR_NO_MEMORY) << budget;
    EXPECT_EQ(c.pos, b.data()) << budget;
  }
  mip_nodecuts_free(env, &l);
}

TEST(MipLocalCuts, RowScanAndRenumbering) {
  vtest::TestEnv env;
  LocalCutList *l = nullptr;
  ASSERT_EQ(mip_nodecuts_create(env, 4, nullptr, &l), 0);
  ASSERT_EQ(mip_nodecuts_add(env, l, 1, 2), 0);
  ASSERT_EQ(mip_nodecuts_add(env, l, 2, 5), 0);
  ASSERT_EQ(mip_nodecuts_add(env, l, 3, 7), 0);
  int extra = -1, beyond = -1;
  // The cuts sit in rows 2, 5 and 7, and two of these are at or above row 4. The first result is a
  // flag, 1 although two cuts qualify; the other is set when rows 4 to 7 are not all accounted for
  // by cuts.
  mip_nodecuts_scan_rows(l, 8, 4, &extra, &beyond, nullptr);
  EXPECT_EQ(beyond, 1);
  EXPECT_EQ(extra, 1);  // two cuts from row 4 on, four rows
  // Rows 4 and 5 are two rows for two cuts, so nothing is left over. A null list has no cuts, so
  // the same two rows then count as extra.
  mip_nodecuts_scan_rows(l, 6, 4, &extra, &beyond, nullptr);
  EXPECT_EQ(extra, 0);
  mip_nodecuts_scan_rows(nullptr, 6, 4, &extra, &beyond, nullptr);
  EXPECT_EQ(beyond, 0);
  EXPECT_EQ(extra, 1);
  int flags[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  // Cuts from row 4 on get consecutive numbers starting at 4, so 5 becomes 4 and 7 becomes 5,
  // while row 2 keeps its number. The flags of the old rows 5 and 7 are cleared; the flag of row
  // 2, below the start, is left alone.
  mip_nodecuts_renumber_rows(l, flags, 4, nullptr);
  EXPECT_EQ(l->row[0], 2);
  EXPECT_EQ(l->row[1], 4);
  EXPECT_EQ(l->row[2], 5);
  EXPECT_EQ(flags[5], 0);
  EXPECT_EQ(flags[7], 0);
  EXPECT_EQ(flags[2], 1);
  mip_nodecuts_free(env, &l);
}

// --- node data, in node-file order ----------------------------------------------

TEST(MipNodeData, ListsRoundTripInNodeFileOrder) {
  vtest::TestEnv env;
  MipNodeData *d = nullptr;
  ASSERT_EQ(mip_nodedata_create(env, &d), 0);
  EXPECT_TRUE(mip_nodedata_is_empty(d));
  EXPECT_TRUE(mip_nodedata_is_empty(nullptr));
  int st = 0;
  d->changes = mip_bdchg_create(env, &st);
  d->changes2 = mip_bdchg_create(env, &st);
  ASSERT_EQ(mip_bdchg_add(env, d->changes, 1, 'L', 'B', 1.0), 0);
  ASSERT_EQ(mip_bdchg_add(env, d->changes2, 2, 'U', 'C', 0.25), 0);
  ASSERT_EQ(mip_bdchg_add(env, d->changes2, 3, 'L', 'S', -7.5), 0);
  // This list is left empty on purpose. It packs to a bare zero count, and on reading gives null
  // where the source record has a list.
  ASSERT_EQ(mip_implist_create(env, &d->implications), 0);
  ASSERT_EQ(mip_nodecuts_create(env, 2, nullptr, &d->local_cuts), 0);
  ASSERT_EQ(mip_nodecuts_add(env, d->local_cuts, 9, 4), 0);
  EXPECT_FALSE(mip_nodedata_is_empty(d));
  // Cuts, implications (empty), first list, second list.
  size_t n = mip_nodecuts_packed_size(d->local_cuts) + mip_implist_packed_size(d->implications) +
             mip_bdchg_packed_size(d->changes) + mip_bdchg_packed_size(d->changes2);
  std::vector<unsigned char> b(n);
  // Each pack call returns the place where the next list begins. Nothing in the bytes names a
  // list, so the reading below has to follow the same order with one shared cursor. Here the parts
  // are 24, 4, 17 and 30 bytes, 75 in all.
  unsigned char *p = mip_nodecuts_pack(d->local_cuts, b.data());
  p = mip_implist_pack(d->implications, p);
  p = mip_bdchg_pack(d->changes, p);
  p = mip_bdchg_pack(d->changes2, p);
  ASSERT_EQ(p, b.data() + b.size());
  MipNodeData *r = nullptr;
  ASSERT_EQ(mip_nodedata_create(env, &r), 0);
  PackCursor c = cursor_over(b, b.size());
  r->local_cuts = mip_nodecuts_unpack(env, &c, &st);
  ASSERT_EQ(st, 0);
  r->implications = mip_implist_unpack(env, &c, &st);
  ASSERT_EQ(st, 0);
  r->changes = mip_bdchg_unpack(env, &c, &st);
  ASSERT_EQ(st, 0);
  r->changes2 = mip_bdchg_unpack(env, &c, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(c.pos, c.end);
  EXPECT_EQ(r->implications, nullptr);
  expect_entries(r->changes, entries(d->changes));
  expect_entries(r->changes2, entries(d->changes2));
  ASSERT_EQ(mip_nodecuts_count(r->local_cuts), 1);
  EXPECT_EQ(r->local_cuts->cuts->index[0], 9);
  EXPECT_EQ(r->local_cuts->row[0], 4);
  mip_nodedata_free(env, &d);
  mip_nodedata_free(env, &r);
  EXPECT_EQ(d, nullptr);
}

namespace {

// y0, y1, y2 integers in [0, 10], s0, s1 binary; the rows force
//   I0: s0 = 1 => y0 <= 2   (y0 + 8 s0 <= 10)
//   I1: s1 = 0 => y1 >= 6   (y1 + 6 s1 >= 6)
//   I2: s0 = 0 => y2 <= 3   (y2 - 7 s0 <= 3)
//   I3: s1 = 1 => y0 <= 5   (y0 + 5 s1 <= 10)
// and the store holds exactly these four implications (entries 0 .. 3).
struct Impl {
  // Reads as: when column source equals value, column target is bounded by bound on the side given
  // by sense. The first table line says that column 3 at 1 forces column 0 to at most 2.
  int source, value, target;
  char sense;
  double bound;
};
// The position in this table is also the entry number in the store, and the tests below use it for
// both. Reordering the lines would change the meaning of their entry numbers.
const Impl kImpl[] = {{3, 1, 0, 'U', 2}, {4, 0, 1, 'L', 6}, {3, 0, 2, 'U', 3}, {4, 1, 0, 'U', 5}};
constexpr int kCols = 5;

struct ImplicationModel : miptest::DenseMip {
  ImplicationModel()
      : miptest::DenseMip({0, 0, 0, 0, 0}, {10, 10, 10, 1, 1}, "IIIBB",
                          {{1, 0, 0, 8, 0}, {0, 1, 0, 0, 6}, {0, 0, 1, -7, 0}, {1, 0, 0, 0, 5}}, "LGLL",
                          {10, 6, 3, 10}) {
    prepare();
    implications();
    // Adding in table order makes store entry e the same as kImpl[e]. The count of 4 afterwards
    // confirms that the store held nothing before and that none of the four was merged or dropped.
    for (const Impl &i : kImpl)
      EXPECT_EQ(mip_add_implication(environment(), store(), object()->lower_bounds, object()->upper_bounds, i.source,
                                    i.target, i.bound, 'I', i.sense, i.value, 0),
                0);
    EXPECT_EQ(mip_implications_count(store()), 4);
  }
  ImplicationStore *store() const { return static_cast<ImplicationStore *>(object()->implications.current); }
  // Repeats the four rows of the constructor, without bounds or integrality; the caller has to
  // supply integer points inside the box. The two must be changed together.
  bool feasible(const std::vector<double> &x) const {
    return x[0] + 8 * x[3] <= 10 && x[1] + 6 * x[4] >= 6 && x[2] - 7 * x[3] <= 3 && x[0] + 5 * x[4] <= 10;
  }
};

// The count as the test makes it: per integer column and direction the
// strongest interpolated implied bound h - (h - D) w (w = 1 - s for a source
// value 1, s for 0; D the node bound, only bounds tighter than it) is taken;
// it counts when x violates it by more than 0.01 and the distance u of the
// node bound to h lies in (0, 0.75 w') with w' the distance of h to the bound
// the node's implication rows (else the global bound) give.
int expected_count(const double *x, const double *nlb, const double *nub, const std::vector<std::pair<int, double>> &rows) {
  double glo[3] = {0, 0, 0}, ghi[3] = {10, 10, 10};
  // A row the node already has replaces the global bound on its side. With I0 recorded at 3, the
  // upper limit for y0 becomes 3 instead of 10, which shrinks the distance that u is compared
  // with.
  for (const auto &[e, v] : rows) (kImpl[e].sense == 'U' ? ghi : glo)[kImpl[e].target] = v;
  int count = 0;
  for (int k = 0; k < 3; ++k) {
    if (!(nub[k] - nlb[k] > 1e-10)) continue;
    for (char dir : {'L', 'U'}) {
      const double D = dir == 'U' ? nub[k] : nlb[k];
      // The search starts 1e-6 inside the node bound, so a candidate that barely improves on it is
      // not picked and pick stays at -1.
      double best = dir == 'U' ? D - 1e-6 : D + 1e-6;
      int pick = -1;
      for (int e = 0; e < 4; ++e) {
        const Impl &i = kImpl[e];
        if (i.target != k || i.sense != dir) continue;
        if (dir == 'U' ? i.bound >= D - 1e-10 : i.bound <= D + 1e-10) continue;
        const double w = i.value == 1 ? 1 - x[i.source] : x[i.source];
        // With the source at its trigger value w is 0 and v is the full implied bound; at the
        // other end w is 1 and v is the node bound. For I0 with node bound 3 and s0 = 0.9, w = 0.1
        // and v = 2 + 0.1 = 2.1.
        const double v = i.bound - (i.bound - D) * w;
        if (dir == 'U' ? v < best : v > best) best = v, pick = e;
      }
      if (pick < 0 || !((dir == 'U' ? x[k] - best : best - x[k]) > 0.01)) continue;
      const double h = kImpl[pick].bound;
      const double u = dir == 'U' ? nub[k] - h : h - nlb[k];
      const double wprime = dir == 'U' ? ghi[k] - h : h - glo[k];
      // With y0's node bound at 3, u = 3 - 2 = 1 and w' = 10 - 2 = 8, and 1 < 6 counts. At the
      // global bound 10, u is 8 and fails. With a row at 3 already present, w' is 1 and 1 < 0.75
      // fails too.
      if (u > 0 && u < 0.75 * wprime && u < 1e6) ++count;
    }
  }
  return count;
}

struct CountCase {
  const char *what;
  std::vector<double> x, nlb, nub;
  std::vector<std::pair<int, double>> rows;  // the node's implication rows: entry, bound
  bool cached;
};

TEST(MipImplicationRows, CountOfViolatedImplicationsMatchesTheRule) {
  const CountCase cases[] = {
      {"the node bounds are the global ones", {3, 2, 3, 0.9, 0.5}, {0, 0, 0, 0, 0}, {10, 10, 10, 1, 1}, {}, true},
      {"tighter node bounds on y0 and y1", {3, 4.2, 3, 0.9, 0.5}, {0, 4, 0, 0, 0}, {3, 10, 10, 1, 1}, {}, true},
      {"a row of the node already uses y0's bound", {3, 4.2, 3, 0.9, 0.5}, {0, 4, 0, 0, 0}, {3, 10, 10, 1, 1},
       {{0, 3.0}}, true},
      {"y1 fixed by the node", {3, 4.2, 3, 0.9, 0.5}, {0, 4.2, 0, 0, 0}, {3, 4.2, 10, 1, 1}, {}, true},
      {"points that satisfy the bounds", {2, 6, 3, 1, 0}, {0, 4, 0, 0, 0}, {3, 10, 10, 1, 1}, {}, true},
      {"y2 below a bound well inside the node's", {1, 5, 6, 0.2, 0.5}, {0, 0, 0, 0, 0}, {10, 10, 9, 1, 1}, {}, true},
      {"the node's bounds are not cached", {3, 4.2, 3, 0.9, 0.5}, {0, 4, 0, 0, 0}, {3, 10, 10, 1, 1}, {}, false},
  };
  int nonzero = 0;
  for (const CountCase &c : cases) {
    SCOPED_TRACE(c.what);
    ImplicationModel m;
    Environment *env = m.environment();
    MipSearchRecord search{};
    MipNode node{};
    node.seqnum = 7;
    search.current_node = &node;
    search.cached_node[0] = search.cached_node[1] = -1;
    std::vector<double> x = c.x, lo = c.nlb, hi = c.nub;
    search.lp_x = x.data();
    // The current node has sequence number 7. A slot marked 3 holds another node's bounds, so they
    // must not be used and the expected count is 0.
    search.cached_node[1] = c.cached ? 7 : 3;
    search.cached_lower[1] = lo.data();
    search.cached_upper[1] = hi.data();
    if (!c.rows.empty()) {
      ASSERT_EQ(mip_implist_create(env, &search.implications), 0);
      ASSERT_EQ(mip_implist_reserve(env, search.implications, static_cast<int>(c.rows.size())), 0);
      for (const auto &[e, v] : c.rows) {
        NodeImplicationList *l = search.implications;
        l->implication[l->count] = e;
        l->value[l->count] = v;
        l->row[l->count++] = -1;
      }
    }
    int count = -1;
    ASSERT_EQ(mip_implications_count_violated(env, m.record(), m.object(), &search, &count), 0);
    const int want = c.cached ? expected_count(c.x.data(), c.nlb.data(), c.nub.data(), c.rows) : 0;
    EXPECT_EQ(count, want);
    nonzero += want > 0;
    mip_implist_free(env, &search.implications);
  }
  // Guards the table itself: if its points were changed so that all counts became 0, the
  // comparisons above would still pass without testing the rule.
  EXPECT_GE(nonzero, 2) << "the table must hold nodes with violated implications";
}

// Rows for the selected pending entries: appended from the LP's row count in
// selection order, recorded in the node's implication list, and each holds at
// every feasible integer point of the node's box.
TEST(MipImplicationRows, SelectedRowsHoldInTheNodeBox) {
  ImplicationModel m;
  Environment *env = m.environment();
  // The rows go into a copy of the problem, as into a node LP.
  int status = 0;
  vrnlp *lp = lp_clone_problem(env, m.record(), &status);
  ASSERT_NE(lp, nullptr);
  MipSearchRecord search{};
  // The node box, which the pending values refer to: y0 in [0, 3], y1 in [4, 10] and y2 in [0, 8],
  // with both binaries free.
  const double nlb[kCols] = {0, 4, 0, 0, 0}, nub[kCols] = {3, 10, 8, 1, 1};
  // Pending: I0 at y0's node bound 3, I1 at y1's 4, I2 at y2's 8, I3 at 3 (no row: not tighter).
  NodeImplicationList *pending = nullptr;
  ASSERT_EQ(mip_implist_create(env, &pending), 0);
  ASSERT_EQ(mip_implist_reserve(env, pending, 4), 0);
  const double at[4] = {3, 4, 8, 3};
  for (int e = 0; e < 4; ++e) {
    pending->implication[e] = e;
    pending->value[e] = at[e];
    pending->row[e] = -1;
  }
  pending->count = 4;
  const int m0 = lp->data->nrows;
  // The order differs from the pending list on purpose, so the checks below can tell selection
  // order from list order. Entry 3 is not selected.
  const int selection[3] = {2, 0, 1};
  ASSERT_EQ(mip_implications_add_selected_rows(env, m.record(), m.object(), lp, &search, pending, 3, selection), 0);
  ASSERT_NE(search.implications, nullptr);
  ASSERT_EQ(search.implications->count, 3);
  ASSERT_EQ(lp->data->nrows, m0 + 3);
  for (int q = 0; q < 3; ++q) {
    EXPECT_EQ(search.implications->implication[q], selection[q]);
    EXPECT_EQ(search.implications->value[q], at[selection[q]]);
    EXPECT_EQ(search.implications->row[q], m0 + q);
  }
  // Each row against every integer point of the box that the model allows.
  const int n = kCols;
  std::vector<int> ind(n);
  std::vector<double> val(n);
  int checked = 0, tight = 0;
  for (int r = m0; r < m0 + 3; ++r) {
    int64_t nz = 0, beg = 0, surplus = 0;
    ASSERT_EQ(lp_get_rows(env, lp, &nz, &beg, ind.data(), val.data(), n, &surplus, r, r), 0);
    double rhs = 0;
    char sense = 0;
    ASSERT_EQ(lp_get_rhs(env, lp, &rhs, r, r), 0);
    ASSERT_EQ(lp_get_sense(env, lp, &sense, r, r), 0);
    // Even the row for I1, a lower bound, is stored as less-or-equal. From y1 >= 6 - 2 s1 it
    // becomes, up to scaling, -y1 - 2 s1 <= -6.
    EXPECT_EQ(sense, 'L');
    std::vector<double> x(n);
    double most = -1e300;
    // Fixes one column per level and tests the row once all five are set. The box has 4 * 7 * 9 *
    // 2 * 2 = 1008 integer points, few enough to try them all for each row.
    std::function<void(int)> walk = [&](int j) {
      if (j == n) {
        if (!m.feasible(x)) return;
        double a = 0;
        for (int64_t q = 0; q < nz; ++q) a += val[q] * x[ind[q]];
        EXPECT_LE(a, rhs + 1e-9) << "row " << r;
        most = std::max(most, a);
        ++checked;
        return;
      }
      for (double v = nlb[j]; v <= nub[j]; v += 1) {
        x[j] = v;
        walk(j + 1);
      }
    };
    walk(0);
    // Validity alone would also accept a row that is far too weak. Reaching the right-hand side at
    // some allowed point shows that it could not be tightened by lowering that side.
    if (std::fabs(most - rhs) <= 1e-9) ++tight;
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(tight, 3) << "each row is met with equality at some point of the box";
  mip_implist_free(env, &pending);
  mip_implist_free(env, &search.implications);
  lp_free_problem(env, &lp);
}

// Reconciling the node's implication rows with a target list.
TEST(MipImplicationRows, ReconcileKeepsMatchesAndReplacesWeakerRows) {
  ImplicationModel m;
  Environment *env = m.environment();
  struct Case {
    const char *what;
    std::vector<std::pair<int, double>> current, target;
    // At 0, any change of bound replaces a row, and rows the target lacks are removed. At 1, a row
    // stays while its s(v) is close enough: for I0, 3 to 2.96 gives 0.96 of the old value and is
    // kept, 3 to 2.5 gives 0.5 and is replaced. Rows missing from the target also stay then, as I1
    // does in the sixth case.
    int replace_weaker;
    std::vector<int> add;      // target positions to add
    std::vector<int> deleted;  // rows flagged
    std::vector<int> kept;     // implications left in the current list
  };
  // I0 is 'U' with bound 2: s(v) = v - 2.  I1 is 'L' with bound 6: s(v) = 6 - v.
  const Case cases[] = {
      {"equal lists change nothing", {{0, 3}, {1, 4}}, {{0, 3}, {1, 4}}, 0, {}, {}, {0, 1}},
      {"a current row the target lacks goes", {{0, 3}, {1, 4}}, {{1, 4}}, 0, {}, {10}, {1}},
      {"a new implication is added", {{0, 3}}, {{0, 3}, {2, 8}}, 0, {1}, {}, {0}},
      {"another bound replaces the row", {{0, 3}}, {{0, 2.96}}, 0, {0}, {10}, {}},
      {"a bound within 95 % keeps the row", {{0, 3}, {1, 4}}, {{0, 2.96}, {1, 4.05}}, 1, {}, {}, {0, 1}},
      {"a clearly tighter bound replaces it", {{0, 3}, {1, 4}}, {{0, 2.5}}, 1, {0}, {10}, {1}},
      {"no current rows: all are added", {}, {{3, 7}, {0, 3}}, 0, {0, 1}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MipSearchRecord search{};
    NodeImplicationList *target = nullptr;
    ASSERT_EQ(mip_implist_create(env, &target), 0);
    ASSERT_EQ(mip_implist_reserve(env, target, 4), 0);
    for (const auto &[e, v] : c.target) {
      target->implication[target->count] = e;
      target->value[target->count] = v;
      target->row[target->count++] = -1;
    }
    if (!c.current.empty()) {
      ASSERT_EQ(mip_implist_create(env, &search.implications), 0);
      ASSERT_EQ(mip_implist_reserve(env, search.implications, 4), 0);
      for (const auto &[e, v] : c.current) {
        NodeImplicationList *l = search.implications;
        l->implication[l->count] = e;
        l->value[l->count] = v;
        // Rows are numbered from 10, so a flagged row can be told from a list position: flag 10
        // means the first current entry. The 16 flags cover these numbers.
        l->row[l->count] = 10 + l->count;
        ++l->count;
      }
    }
    int add = -1, removed = -1, selection[4] = {-1, -1, -1, -1};
    std::vector<int> flags(16, 0);
    ASSERT_EQ(mip_implications_reconcile(env, m.object(), &search, target, &add, selection, &removed, flags.data(),
                                         nullptr, c.replace_weaker),
              0);
    // The selection holds positions in the target list, not implication numbers. The max keeps the
    // range valid if the count was left at its starting -1.
    EXPECT_EQ(std::vector<int>(selection, selection + std::max(add, 0)), c.add);
    std::vector<int> deleted;
    for (int r = 0; r < 16; ++r)
      if (flags[r]) deleted.push_back(r);
    EXPECT_EQ(deleted, c.deleted);
    EXPECT_EQ(removed, static_cast<int>(c.deleted.size()));
    std::vector<int> kept;
    // Without current rows the list pointer may still be null; the count then has to read as 0 so
    // that the loop does not touch it.
    for (int q = 0; q < mip_implist_count(search.implications); ++q)
      kept.push_back(static_cast<int>(search.implications->implication[q]));
    EXPECT_EQ(kept, c.kept);
    mip_implist_free(env, &target);
    mip_implist_free(env, &search.implications);
    // The map belongs to the search record and not to its implication list, so freeing the list
    // does not release it. Each case starts with a new record, so it has to go here.
    mem_free(env->allocator, &search.implication_map);
  }
}

}  // namespace
