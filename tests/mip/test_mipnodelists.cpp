// The lists a search node carries: bound-change lists (merge rule, growth,
// application, flat layout), implication lists, local-cut lists, the node data
// record that owns them, and their bounds-checked reading: a truncated or
// inconsistent pack is refused, a shortage of memory while reading leaves
// nothing behind, and neither moves the read cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mip/mipbdchg.h"
#include "mip/mipcutlist.h"
#include "mip/mipnodedata.h"
#include "mip/mipnodelists.h"
#include "runtime/env.h"
#include "runtime/intstatus.h"
#include "runtime/error.h"
#include "test_support.h"

namespace {

// The environment's allocator replaced by a failing one for the object's life.
struct AllocatorSwap {
  Environment *env;
  // Holds the real allocator for the destructor to put back.
  Allocator *saved;
  vtest::FailingAllocator fa;
  // Members are initialised in declaration order, so saved reads the real allocator before the
  // body replaces it. The budget is the number of allocations that succeed before one fails: 0
  // fails the first, 1 the second.
  explicit AllocatorSwap(Environment *e, int budget) : env(e), saved(e->allocator), fa(budget) {
    env->allocator = &fa.base;
  }
  // Keep the swap in an inner scope that ends before the lists are freed, so that memory taken
  // from the real allocator also goes back to it.
  ~AllocatorSwap() { env->allocator = saved; }
};

struct Entry {
  int column;
  char sense;
  double value;
};

// Copies the list's three parallel arrays into one vector. A null list gives an empty vector, so
// it compares equal to an empty list.
std::vector<Entry> entries(const BoundChangeList *l) {
  std::vector<Entry> v;
  for (int i = 0; l && i < l->count; ++i) v.push_back({l->column[i], l->sense[i], l->value[i]});
  return v;
}

// Order counts as well as content. The size check comes first because it leaves the helper on a
// mismatch and so keeps the indexing below in range; the calling test still runs on.
void expect_entries(const BoundChangeList *l, const std::vector<Entry> &want) {
  std::vector<Entry> got = entries(l);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].column, want[i].column) << i;
    EXPECT_EQ(got[i].sense, want[i].sense) << i;
    EXPECT_EQ(got[i].value, want[i].value) << i;
  }
}

// The buffer has exactly the announced size, and the end pointer returned by the packing must land
// on its last byte plus one. This ties the size function and the writer together.
std::vector<unsigned char> pack_bdchg(const BoundChangeList *l) {
  std::vector<unsigned char> b(mip_bdchg_packed_size(l));
  unsigned char *end = mip_bdchg_pack(l, b.data());
  EXPECT_EQ(end, b.data() + b.size());
  return b;
}

// A len below the vector's size presents a truncated pack without copying. The cursor only points
// into the vector, which must outlive it and must not be resized meanwhile.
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
  // Eleven adds leave seven entries. The three lower bounds of column 3 (2, 1, 4) end as one 4,
  // the two upper bounds (9, 7) as one 7, and a merged entry keeps the position of its first add.
  expect_entries(l, {{3, 'L', 4.0}, {3, 'U', 7.0}, {5, 'L', 1.0}, {5, 'L', 1.0}, {6, 'B', 2.5},
                     {8, 'U', 3.0}, {8, 'U', 5.0}});
  int lo = 0, up = 0;
  // The results are positions in the list, not column numbers, and -1 stands for no entry of that
  // kind.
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
  // The hundred adds use distinct columns, so nothing can merge and they fill exactly the room
  // made by the first one. The next add must then grow to 100 + 100.
  for (int j = 0; j < 100; ++j) ASSERT_EQ(mip_bdchg_add(env, l, j, 'U', 'B', 0.0), 0);
  EXPECT_EQ(l->capacity, 100);
  ASSERT_EQ(mip_bdchg_add(env, l, 100, 'U', 'B', 0.0), 0);
  EXPECT_EQ(l->capacity, 200);
  EXPECT_EQ(l->count, 101);
  // Reserving below the count keeps the count; the entries survive.
  ASSERT_EQ(mip_bdchg_reserve(env, l, 0), 0);
  // Reserve can also shrink: the capacity falls from 200 to the 101 entries in use, never below
  // them.
  EXPECT_EQ(l->capacity, 101);
  EXPECT_EQ(l->column[100], 100);
  mip_bdchg_clear(l);
  // With no entries left the same request still keeps room for one, so the capacity does not reach
  // 0.
  ASSERT_EQ(mip_bdchg_reserve(env, l, 0), 0);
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
    // Growth has to replace the column, sense and value arrays together. With one of them already
    // obtained when the failure comes, the list must go on using its old arrays and old capacity.
    EXPECT_EQ(mip_bdchg_add(env, l, 100, 'L', 'B', 1.0), ISTAT_SEARCH_NO_MEMORY);
  }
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
  // Entries of magnitude 1e20 mean no bound and produce no list entry. That leaves lower bounds
  // for columns 0 and 1 and an upper bound for column 3.
  double lower[] = {0.5, 3.0, -1e20, -1e20};
  double upper[] = {1e20, 1e20, 1e20, 6.0};
  ASSERT_EQ(mip_bdchg_merge_bounds(env, l, lower, upper, ctype, 4), 0);
  // Column 1's entry is tightened and its array entry consumed; the rest are
  // appended in column order.
  expect_entries(l, {{1, 'L', 3.0}, {2, 'U', 0.0}, {0, 'L', 0.5}, {3, 'U', 6.0}});
  // The merge writes to the caller's arrays: a bound that went into an existing entry is reset to
  // -1e20, so the appending step does not add it a second time.
  EXPECT_EQ(lower[1], -1e20);
  const int fix[] = {2, 3};
  // Fixing appends 'B' entries at 0 and does not merge them with the upper bounds already held for
  // columns 2 and 3, so the list may name a column more than once.
  ASSERT_EQ(mip_bdchg_fix_zero(env, l, 2, fix), 0);
  expect_entries(l, {{1, 'L', 3.0}, {2, 'U', 0.0}, {0, 'L', 0.5}, {3, 'U', 6.0}, {2, 'B', 0.0}, {3, 'B', 0.0}});
  BoundChangeList *c = mip_bdchg_clone(env, l, &st);
  ASSERT_EQ(st, 0);
  // A clone is sized to its six entries, without the margin of 100 that appending adds.
  EXPECT_EQ(c->capacity, 6);
  expect_entries(c, entries(l));
  // Cloning null gives an empty list and not null, with no arrays allocated. The copy below
  // therefore has to make room in the target itself.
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
  ASSERT_EQ(mip_bdchg_add(env, l, 1, 'U', 'S', 6.0), 0);  // min: stays 4
  ASSERT_EQ(mip_bdchg_add(env, l, -1, 'L', 'C', 9.0), 0);  // negative column skipped
  ASSERT_EQ(mip_bdchg_add(env, l, 2, 'B', 'I', 3.0), 0);
  double lower[] = {0, 0, 0}, upper[] = {1, 10, 10};
  // Column 0's lower bound rises from 0 to 1. Column 1's upper bound goes from 10 to 4 and stays
  // there at the 6, since the two 'S' entries were never merged and the tighter one must win here.
  // The 'B' entry sets both bounds of column 2 to 3. Column -1 would index before the arrays.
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
  // A null list packs like an empty one, as a bare four-byte count of 0.
  EXPECT_EQ(mip_bdchg_packed_size(nullptr), 4u);
  BoundChangeList *l = mip_bdchg_create(env, &st);
  EXPECT_EQ(mip_bdchg_packed_size(l), 4u);
  ASSERT_EQ(mip_bdchg_add(env, l, 7, 'L', 'B', 1.0), 0);
  ASSERT_EQ(mip_bdchg_add(env, l, 9, 'U', 'C', -2.75), 0);
  ASSERT_EQ(mip_bdchg_add(env, l, 11, 'B', 'S', 0.0), 0);
  std::vector<unsigned char> b = pack_bdchg(l);
  // Each entry takes 4 + 1 + 8 = 13 bytes, so three entries and the count make 43.
  ASSERT_EQ(b.size(), 13u * 3 + 4);
  // count | columns | senses | values, little-endian.
  EXPECT_EQ(b[0], 3);
  // The count fills bytes 0 to 3, the columns 4 to 15 and the senses 16 to 18. The values
  // therefore start at byte 19, which is not aligned for a double.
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
  // Null alone is no sign of failure: a reader must look at the status, which is 0 here and
  // nonzero for a refused pack.
  EXPECT_EQ(mip_bdchg_unpack(env, &cz, &st), nullptr);
  EXPECT_EQ(st, 0);
  // The four count bytes are still consumed, so whatever follows in the same buffer can be read
  // next.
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
  // Tries each proper prefix of the 30 bytes. Lengths 0 to 3 cut the count itself, and the longer
  // ones cut one of the arrays.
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
  // Byte 3 is the count's top byte, so the count becomes 0x7f000002, still positive. At 13 bytes
  // an entry the needed size no longer fits in 32 bits, so the range check must not be computed in
  // that width.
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
  // Each budget lets one more allocation succeed before the failure, so the read is stopped at
  // four different stages.
  for (int budget = 0; budget < 4; ++budget) {
    AllocatorSwap swap(env, budget);
    PackCursor c = cursor_over(b, b.size());
    EXPECT_EQ(mip_bdchg_unpack(env, &c, &st), nullptr) << budget;
    // Reading reports a shortage with a different code from the one mip_bdchg_add returns when
    // growth fails.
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
    // Values above 2^40 do not fit in 32 bits, so a pack that narrowed the implication numbers
    // would fail the comparison below.
    l->implication[i] = (int64_t{1} << 40) + i;
    l->value[i] = 0.5 * i - 1;
    l->row[i] = 10 + i;
  }
  // The arrays were filled directly, so the count must be set by hand before the size and the
  // packing can see the entries.
  l->count = 5;
  std::vector<unsigned char> b(mip_implist_packed_size(l));
  // An entry takes 8 bytes for the implication, 8 for the value and 4 for the row; five entries
  // and the count make 104.
  ASSERT_EQ(b.size(), 20u * 5 + 4);
  EXPECT_EQ(mip_implist_pack(l, b.data()), b.data() + b.size());
  int st = -1;
  PackCursor c = cursor_over(b, b.size());
  NodeImplicationList *r = mip_implist_unpack(env, &c, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(c.pos, c.end);
  EXPECT_EQ(r->count, 5);
  // The pack stores no capacity. The reader makes its own from the count, and 5 rounds up to 8
  // again.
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
  // Sets the sign bit in the count's top byte and leaves the low byte at 5, so the count is
  // negative while the bytes behind it are intact.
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
  // These adds repeat implication 4, which is already in the list, and the count still reaches
  // 101: pending entries are appended without merging. The last add finds 100 places full and
  // grows to 200.
  for (int i = 1; i < 101; ++i) ASSERT_EQ(mip_pendimp_add(env, p, i, 0.0), 0);
  EXPECT_EQ(mip_pendimp_count(p), 101);
  EXPECT_EQ(p->capacity, 200);
  EXPECT_EQ(p->implication[100], 100);
  // The first entry has survived the regrowth.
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
  EXPECT_EQ(l->row_capacity, 5);
  ASSERT_EQ(mip_nodecuts_add(env, l, 47, 7), 0);
  EXPECT_EQ(mip_nodecuts_count(l), 3);
  EXPECT_TRUE(mip_nodecuts_contains(l, 41, nullptr));
  EXPECT_FALSE(mip_nodecuts_contains(l, 42, nullptr));
  // A non-null owner stands in for a live cut set: it must not reach the bytes.
  l->cuts->set = reinterpret_cast<CutSet *>(l);
  std::vector<unsigned char> b(mip_nodecuts_packed_size(l));
  // The 40 bytes are a count with three four-byte numbers (16), a second count with three more
  // (16), and eight bytes in the owner's place.
  ASSERT_EQ(b.size(), 40u);
  EXPECT_EQ(mip_nodecuts_pack(l, b.data()), b.data() + b.size());
  // The owner's eight bytes are written as zeros, so the packed form does not depend on where the
  // cut set lies in memory.
  for (size_t k = 32; k < 40; ++k) EXPECT_EQ(b[k], 0) << k;
  l->cuts->set = nullptr;
  int st = -1;
  PackCursor c = cursor_over(b, b.size());
  LocalCutList *r = mip_nodecuts_unpack(env, &c, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(c.pos, c.end);
  EXPECT_EQ(r->cuts->set, nullptr);
  // The rows are there but the recorded capacity is 0. The next add must therefore regrow the
  // array, as the add of cut 50 below does, rather than trust the count.
  EXPECT_EQ(r->row_capacity, 0);
  ASSERT_EQ(mip_nodecuts_count(r), 3);
  EXPECT_EQ(r->cuts->index[2], 47);
  EXPECT_EQ(r->row[0], 5);
  EXPECT_EQ(r->row[2], 7);
  // Without a cut pool, attaching leaves no owner, and no entry finds a cut.
  mip_nodecuts_attach(r, nullptr);
  EXPECT_EQ(r->cuts->set, nullptr);
  // Starts as a meaningless non-null pointer, so the null seen after the failed call proves that
  // the call cleared it. It is never dereferenced.
  Cut *cut = reinterpret_cast<Cut *>(&st);
  EXPECT_NE(mip_nodecuts_get(r, 0, &cut), 0);
  EXPECT_EQ(cut, nullptr);
  // Index 3 is one past the last of the three entries and gets the range error.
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
  // Byte 16 follows the first count (4 bytes) and its three numbers (12), so it is the low byte of
  // the second count: 3 against 2. Accepting that would leave rows and cuts of different lengths.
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
  // Four budgets again stop the read at four stages, now for a list whose cuts and rows are held
  // separately.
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
  mip_nodecuts_scan_rows(l, 8, 4, &extra, &beyond, nullptr);
  // This is a flag and not a count: two cuts sit at row 4 or later, in rows 5 and 7, yet the
  // result is 1.
  EXPECT_EQ(beyond, 1);
  EXPECT_EQ(extra, 1);  // two cuts from row 4 on, four rows
  // Six rows less the first four leave two, matched by the two cuts at row 4 or later, so no extra
  // row is reported.
  mip_nodecuts_scan_rows(l, 6, 4, &extra, &beyond, nullptr);
  EXPECT_EQ(extra, 0);
  // A null list counts as having no cuts, so the same two rows now belong to none and are reported
  // as extra.
  mip_nodecuts_scan_rows(nullptr, 6, 4, &extra, &beyond, nullptr);
  EXPECT_EQ(beyond, 0);
  EXPECT_EQ(extra, 1);
  // The flags are indexed by the old row number, so the array must reach the highest row in the
  // list, here 7.
  int flags[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  // Rows below 4 keep their number. The others are numbered on from 4 in list order, so 5 becomes
  // 4 and 7 becomes 5, and the flag of each old row is cleared. Row 2 keeps its flag.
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
  ASSERT_EQ(mip_implist_create(env, &d->implications), 0);
  ASSERT_EQ(mip_nodecuts_create(env, 2, nullptr, &d->local_cuts), 0);
  ASSERT_EQ(mip_nodecuts_add(env, d->local_cuts, 9, 4), 0);
  // The record was empty when created and now holds lists, so it no longer counts as empty.
  EXPECT_FALSE(mip_nodedata_is_empty(d));
  // Cuts, implications (empty), first list, second list.
  size_t n = mip_nodecuts_packed_size(d->local_cuts) + mip_implist_packed_size(d->implications) +
             mip_bdchg_packed_size(d->changes) + mip_bdchg_packed_size(d->changes2);
  // The sizes are 24 for one cut, 4 for the empty implication list, 17 for one bound change and 30
  // for two, 75 bytes in all.
  std::vector<unsigned char> b(n);
  // Each writer returns where the next one starts. Nothing between the parts names them or gives
  // their length, so the reader must take them in this same order.
  unsigned char *p = mip_nodecuts_pack(d->local_cuts, b.data());
  p = mip_implist_pack(d->implications, p);
  p = mip_bdchg_pack(d->changes, p);
  p = mip_bdchg_pack(d->changes2, p);
  ASSERT_EQ(p, b.data() + b.size());
  MipNodeData *r = nullptr;
  ASSERT_EQ(mip_nodedata_create(env, &r), 0);
  PackCursor c = cursor_over(b, b.size());
  // One cursor runs through all four reads, each leaving it at the start of the next part. The
  // status is checked after each read, since a refused part leaves the cursor where it was and the
  // following read would take the wrong bytes.
  r->local_cuts = mip_nodecuts_unpack(env, &c, &st);
  ASSERT_EQ(st, 0);
  r->implications = mip_implist_unpack(env, &c, &st);
  ASSERT_EQ(st, 0);
  r->changes = mip_bdchg_unpack(env, &c, &st);
  ASSERT_EQ(st, 0);
  r->changes2 = mip_bdchg_unpack(env, &c, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(c.pos, c.end);
  // An empty list does not come back as it went in: the source record holds a list with no
  // entries, the one read back holds null. Code using a record read from a pack must allow for
  // both.
  EXPECT_EQ(r->implications, nullptr);
  expect_entries(r->changes, entries(d->changes));
  expect_entries(r->changes2, entries(d->changes2));
  ASSERT_EQ(mip_nodecuts_count(r->local_cuts), 1);
  EXPECT_EQ(r->local_cuts->cuts->index[0], 9);
  EXPECT_EQ(r->local_cuts->row[0], 4);
  // The lists are not freed one by one because the record owns them and releases them with itself.
  // The second record shows that a missing implication list is accepted.
  mip_nodedata_free(env, &d);
  mip_nodedata_free(env, &r);
  EXPECT_EQ(d, nullptr);
}
