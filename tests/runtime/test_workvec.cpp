// Tests of PackedVector and WorkVector: results, the list-or-dense switch of
// each WorkVector operation and the work charged on each path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "test_support.h"
#include "runtime/workvec.h"

namespace {

using vtest::FailingEnv;

// A work vector over test-owned storage with the given values and list.
struct TestVector {
  // The positions array gets one slot more than the dimension, and slots outside the list hold -1.
  // The listed count is passed apart from the list, so a test can pair stored values with a count
  // of -1.
  TestVector(const std::vector<double> &vals, const std::vector<int> &list, int listed)
      : values(vals), positions(vals.size() + 1, -1) {
    for (size_t k = 0; k < list.size(); ++k) positions[k] = list[k];
    v.dimension = static_cast<int>(vals.size());
    v.listed = listed;
    v.positions = positions.data();
    v.values = values.data();
  }
  std::vector<double> values;
  std::vector<int> positions;
  // Holds raw pointers into the two vectors above, so a plain copy of a TestVector would still
  // point at the storage of its source.
  WorkVector v{};
};

// D = 9 with nonzeros only at the listed positions (the first L of {1, 4, 7, 2, 5, 8}).
TestVector nine(int L) {
  std::vector<double> vals(9, 0.0);
  const int order[] = {1, 4, 7, 2, 5, 8};
  std::vector<int> list;
  for (int k = 0; k < L && k < 6; ++k) {
    vals[order[k]] = 1.0 + order[k];
    list.push_back(order[k]);
  }
  return TestVector(vals, list, L);
}

}  // namespace

TEST(WorkVectorTest, BlockSizesAndAttachLayoutAgree) {
  EXPECT_EQ(util_work_vector_bytes(0), 0u);
  // Each array is rounded up to a multiple of 16 bytes: five ints take 20 bytes and get 32, five
  // doubles take 40 and get 48.
  EXPECT_EQ(util_work_vector_bytes(5), 32u + 48u);
  EXPECT_EQ(util_packed_vector_bytes(4), 16u + 32u);
  EXPECT_EQ(util_packed_vector_bytes(7), 32u + 64u);
  // The extended values take 16 bytes each, so five of them fill 80 bytes with no padding after
  // the 32 for the indices.
  EXPECT_EQ(util_packed_vector_bytes_q(5), 32u + 80u);

  alignas(16) unsigned char block[256];
  WorkVector w;
  util_attach_work_vector(&w, block, 5);
  EXPECT_EQ(w.dimension, 5);
  // Attaching does not vouch for the contents of the block, so the count is -1: no usable list,
  // and operations must go over all values.
  EXPECT_EQ(w.listed, -1);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(w.positions), block);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(w.values), block + 32);

  PackedVector p;
  util_attach_packed_vector(&p, block, 4);
  EXPECT_EQ(p.count, 0);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(p.values), block + 16);
  PackedVectorQ q;
  util_attach_packed_vector_q(&q, block, 5);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(q.values), block + 32);
  // The last value of each layout ends exactly at the block size.
  EXPECT_EQ(reinterpret_cast<unsigned char *>(q.values + 5), block + util_packed_vector_bytes_q(5));

  // With a null block the values pointer must be null too, not an offset of 32 counted from null.
  util_attach_work_vector(&w, nullptr, 5);
  EXPECT_EQ(w.positions, nullptr);
  EXPECT_EQ(w.values, nullptr);
  EXPECT_EQ(w.listed, -1);
  util_attach_packed_vector(&p, nullptr, 3);
  EXPECT_EQ(p.indices, nullptr);
}

TEST(WorkVectorTest, AllocateAndFree) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  for (int n : {0, 1, 100}) {
    WorkVector w;
    ASSERT_EQ(util_alloc_work_vector(env, &w, n), 0);
    EXPECT_EQ(w.dimension, n);
    // Unlike an attached vector, an allocated one starts with an empty list instead of -1. That is
    // correct only because its values are all zero, which the next check confirms. A length of 0
    // is a valid request.
    EXPECT_EQ(w.listed, 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(w.values[i], 0.0);
    util_free_work_vector(env, &w);
    EXPECT_EQ(w.values, nullptr);
    EXPECT_EQ(w.positions, nullptr);
    EXPECT_EQ(w.dimension, 0);

    PackedVector p;
    ASSERT_EQ(util_alloc_packed_vector(env, &p, n), 0);
    EXPECT_EQ(p.count, 0);
    util_free_packed_vector(env, &p);
    EXPECT_EQ(p.indices, nullptr);
  }
  util_free_packed_vector(env, nullptr);

  WorkVector w;
  // A negative length gives the same status, 1001, as an allocation that fails, and leaves the
  // vector empty.
  EXPECT_EQ(util_alloc_work_vector(env, &w, -1), 1001);
  EXPECT_EQ(w.values, nullptr);
  EXPECT_EQ(w.dimension, 0);
  PackedVector p;
  EXPECT_EQ(util_alloc_packed_vector(env, &p, -2), 1001);
  EXPECT_EQ(p.indices, nullptr);
}

TEST(WorkVectorTest, AllocationFailureLeavesVectorEmpty) {
  for (int budget : {0, 1}) {
    FailingEnv fe(budget);
    WorkVector w;
    // Both pointers must be null after the failure, whichever budget was given, so no half-built
    // vector is left. The listed count is 0, not -1.
    EXPECT_EQ(util_alloc_work_vector(&fe.env, &w, 10), 1001);
    EXPECT_EQ(w.positions, nullptr);
    EXPECT_EQ(w.values, nullptr);
    EXPECT_EQ(w.dimension, 0);
    EXPECT_EQ(w.listed, 0);
  }
  for (int budget : {0, 1}) {
    FailingEnv fe(budget);
    PackedVector p;
    EXPECT_EQ(util_alloc_packed_vector(&fe.env, &p, 10), 1001);
    EXPECT_EQ(p.indices, nullptr);
    EXPECT_EQ(p.values, nullptr);
    EXPECT_EQ(p.count, 0);
  }
}

TEST(WorkVectorTest, ClearSwitchesAtAThirdOfTheDimension) {
  struct Case {
    int L;
    uint64_t charge;
  } cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 9}, {6, 9}, {-1, 9}};
  for (const Case &c : cases) {
    TestVector t = nine(c.L < 0 ? 6 : c.L);
    t.v.listed = c.L;
    WorkCounter counter{0, 0};
    util_clear_work_vector(&t.v, &counter);
    EXPECT_EQ(counter.count, c.charge) << "L=" << c.L;
    EXPECT_EQ(t.v.listed, 0);
    for (double x : t.values) EXPECT_EQ(x, 0.0);
  }
  // An empty list touches nothing, not even stray values outside the list.
  TestVector t = nine(0);
  // Breaks the rule that every nonzero is listed, on purpose: the stray value survives the list
  // path and would be wiped by the dense one, so it shows which path ran.
  t.values[3] = 5.0;
  WorkCounter counter{0, 0};
  util_clear_work_vector(&t.v, &counter);
  EXPECT_EQ(t.values[3], 5.0);
  // With a list of 2 out of 9 only the listed positions are zeroed.
  TestVector u = nine(2);
  u.values[3] = 5.0;
  util_clear_work_vector(&u.v, &counter);
  EXPECT_EQ(u.values[3], 5.0);
  EXPECT_EQ(u.values[1], 0.0);
}

// Every reduction and update over D = 9: result equal to the dense
// computation, charge of the path the switch takes.
TEST(WorkVectorTest, OperationsChargeThePathTheirSwitchTakes) {
  struct Case {
    int L;
    // Costs per listed position are 2 for sum of squares and scale, 4 for axpy, and 3 for add, add
    // abs and dot; copy costs 9 plus 3 per position. At L = 6 the list cost 3 * 6 equals the dense
    // cost 2 * 9, so for that row only copy and scale tell the two paths apart by their charge.
    uint64_t sumsq, axpy, add, add_abs, copy, scale, dot;
  } cases[] = {
      // L/2 < 9/3 for sum of squares and axpy; L/2 <= 9/3 for the others.
      {2, 4, 8, 6, 6, 9 + 6, 4, 6},
      {5, 10, 20, 15, 15, 9 + 15, 10, 15},
      {6, 9, 18, 18, 18, 9 + 18, 12, 18},
      {-1, 9, 18, 18, 18, 18, 9, 18},
  };
  for (const Case &c : cases) {
    TestVector t = nine(c.L < 0 ? 6 : c.L);
    t.v.listed = c.L;
    // Negates the values at even positions, so that add abs has to give a result different from
    // plain add.
    for (int i = 0; i < 9; ++i)
      if (t.values[i] != 0.0 && i % 2 == 0) t.values[i] = -t.values[i];
    std::vector<double> y0(9);
    // Multiples of one half are exact in binary, as are the products and sums below, so the
    // updates can be compared with EXPECT_EQ.
    for (int i = 0; i < 9; ++i) y0[i] = 0.5 * i - 1.0;

    double want_ss = 0, want_dot = 0;
    for (int i = 0; i < 9; ++i) {
      want_ss += t.values[i] * t.values[i];
      want_dot += t.values[i] * y0[i];
    }
    WorkCounter k{0, 0};
    EXPECT_DOUBLE_EQ(util_sum_squares_work_vector(&t.v, &k), want_ss);
    EXPECT_EQ(k.count, c.sumsq) << "sum of squares L=" << c.L;

    k.count = 0;
    EXPECT_DOUBLE_EQ(util_dot_work_vector(&t.v, y0.data(), &k), want_dot);
    EXPECT_EQ(k.count, c.dot) << "dot L=" << c.L;

    std::vector<double> y = y0;
    // The operations add to the counter and do not reset it, so it is zeroed before each one.
    k.count = 0;
    util_axpy_work_vector(y.data(), &t.v, &k, 2.0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(y[i], y0[i] + 2.0 * t.values[i]);
    EXPECT_EQ(k.count, c.axpy) << "axpy L=" << c.L;

    y = y0;
    k.count = 0;
    util_add_work_vector(y.data(), &t.v, &k);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(y[i], y0[i] + t.values[i]);
    EXPECT_EQ(k.count, c.add) << "add L=" << c.L;

    y = y0;
    k.count = 0;
    util_add_abs_work_vector(y.data(), &t.v, &k);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(y[i], y0[i] + std::fabs(t.values[i]));
    EXPECT_EQ(k.count, c.add_abs) << "add abs L=" << c.L;

    y = y0;
    k.count = 0;
    // The target starts with nonzeros at unlisted positions, and these must become zero. This is
    // why the list path also pays 9 for the whole target: L = 2 costs 9 + 6 = 15.
    util_copy_work_vector(y.data(), &t.v, &k);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(y[i], t.values[i]);
    EXPECT_EQ(k.count, c.copy) << "copy L=" << c.L;

    // Scaling changes the vector in place, so it comes last; the checks above need the original
    // values.
    const std::vector<double> before = t.values;
    k.count = 0;
    util_scale_work_vector(&t.v, &k, -3.0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(t.values[i], -3.0 * before[i]);
    EXPECT_EQ(k.count, c.scale) << "scale L=" << c.L;
  }
}

TEST(WorkVectorTest, MaxAbsUsesTheListUpToHalfTheDimension) {
  // D = 10: a stray value outside the list is seen only on the dense path.
  for (int L : {0, 3, 5, 6, 10, -1}) {
    std::vector<double> vals(10, 0.0);
    std::vector<int> list;
    for (int k = 0; k < L; ++k) {
      vals[k] = -(k + 1.0);
      list.push_back(k);
    }
    // Position 9 is outside the list for every L from 0 to 9. For L = 10 it is a listed position,
    // and for L = -1 there is no list, so no stray value is planted.
    int stray = L >= 0 && L < 10 ? 9 : 0;
    if (L >= 0 && L < 10) vals[stray] = 100.0;
    TestVector t(vals, list, L);
    WorkCounter k{0, 0};
    double m = util_max_abs_work_vector(&t.v, &k);
    bool list_path = L >= 0 && L <= 5;
    if (list_path) {
      // Listed values are -1 to -L, so the largest magnitude is L. At L = 5 the list cost 2 * 5
      // equals the dense cost 10, and only the result, 5 and not 100, shows that the list was
      // used.
      EXPECT_EQ(m, static_cast<double>(L)) << L;
      EXPECT_EQ(k.count, 2u * static_cast<uint64_t>(L));
    } else {
      double want = 0.0;
      for (double x : vals) want = std::fmax(want, std::fabs(x));
      EXPECT_EQ(m, want) << L;
      EXPECT_EQ(k.count, 10u);
    }
  }
}

TEST(WorkVectorTest, RelistFindsNonzerosInOrderIncludingNaN) {
  // Negative zero compares equal to zero and is left out. NaN compares unequal to zero and is
  // kept, as is the tiny -1e-300, since no tolerance applies.
  std::vector<double> vals = {0.0, 2.0, -0.0, std::numeric_limits<double>::quiet_NaN(), 0.0, -1e-300, 0.0};
  TestVector t(vals, {}, -1);
  WorkCounter k{0, 0};
  EXPECT_EQ(util_relist_work_vector(&t.v, &k), t.values.data());
  ASSERT_EQ(t.v.listed, 3);
  EXPECT_EQ(t.positions[0], 1);
  EXPECT_EQ(t.positions[1], 3);
  EXPECT_EQ(t.positions[2], 5);
  // One unit for each of the 7 positions scanned plus one for each of the 3 found.
  EXPECT_EQ(k.count, 3u + 7u);
}

TEST(WorkVectorTest, PushAppendsToTheList) {
  TestVector t(std::vector<double>(5, 0.0), {}, 0);
  util_push_work_vector(&t.v, 3, 1.5);
  util_push_work_vector(&t.v, 0, -2.0);
  EXPECT_EQ(t.v.listed, 2);
  // The list keeps the order of the pushes and is not sorted by position.
  EXPECT_EQ(t.positions[0], 3);
  EXPECT_EQ(t.positions[1], 0);
  EXPECT_EQ(t.values[3], 1.5);
}

TEST(WorkVectorTest, PartitionPutsFlaggedPositionsFirst) {
  struct Case {
    std::vector<int> list;
    std::vector<int> flags;   // by position
    std::vector<int> after;
    int flagged;
    uint64_t charge;
  } cases[] = {
      {{}, {0}, {}, 0, 0},
      {{0}, {0}, {0}, 0, 0},
      {{0}, {1}, {0}, 1, 2},
      {{0, 1, 2, 3}, {0, 1, 0, 1}, {3, 1, 2, 0}, 2, 8},
      {{0, 1, 2}, {1, 1, 1}, {0, 1, 2}, 3, 6},
      {{0, 1, 2}, {0, 0, 0}, {0, 1, 2}, 0, 4},
      // l stops at slot 0 (position 4), r walks from slot 4 down to slot 2
      // (position 0); exchange, l = r = 1; l advances to slot 2, r stays at
      // slot 1: l >= r, 2 flagged, charge 2 * (5 + 2 - 1) - 2.
      {{4, 2, 0, 1, 3}, {1, 0, 1, 0, 0}, {0, 2, 4, 1, 3}, 2, 10},
  };
  for (const Case &c : cases) {
    std::vector<double> vals(c.flags.size(), 0.0);
    TestVector t(vals, c.list, static_cast<int>(c.list.size()));
    WorkCounter k{0, 0};
    int got = util_partition_work_vector(&t.v, c.flags.data(), &k);
    EXPECT_EQ(got, c.flagged);
    EXPECT_EQ(std::vector<int>(t.positions.begin(), t.positions.begin() + c.list.size()), c.after);
    EXPECT_EQ(k.count, c.charge);
    // The return value is the boundary: slots below it hold flagged positions and the other listed
    // slots hold unflagged ones.
    for (int s = 0; s < static_cast<int>(c.list.size()); ++s)
      EXPECT_EQ(c.flags[t.positions[s]] != 0, s < got);
  }
}

namespace {

struct TestPacked {
  TestPacked(std::vector<int> idx, std::vector<double> val) : indices(idx), values(val) {
    // Adds 8 spare slots so that appends, copies and gathers have room to write. The count is
    // taken from the argument, not from the padded array.
    indices.resize(indices.size() + 8);
    values.resize(values.size() + 8);
    p.count = static_cast<int>(idx.size());
    p.indices = indices.data();
    p.values = values.data();
  }
  // Reads the current count, so the result follows edits made through p and leaves out the spare
  // slots.
  std::vector<int> entries_idx() const { return std::vector<int>(indices.begin(), indices.begin() + p.count); }
  std::vector<double> entries_val() const {
    return std::vector<double>(values.begin(), values.begin() + p.count);
  }
  std::vector<int> indices;
  std::vector<double> values;
  PackedVector p{};
};

}  // namespace

TEST(PackedVectorTest, EntryEditing) {
  TestPacked t({}, {});
  util_set_unit_packed_vector(&t.p, 6);
  EXPECT_EQ(t.entries_idx(), std::vector<int>{6});
  EXPECT_EQ(t.entries_val(), std::vector<double>{1.0});
  util_append_packed_vector(&t.p, 2, -3.0);
  util_append_packed_vector(&t.p, 9, 4.0);
  // The 0 is a slot, not an index. The last entry moves into the gap, so 6, 2, 9 becomes 9, 2 and
  // the order is not kept.
  util_remove_packed_entry(&t.p, 0);
  EXPECT_EQ(t.entries_idx(), (std::vector<int>{9, 2}));
  EXPECT_EQ(t.entries_val(), (std::vector<double>{4.0, -3.0}));
  util_clear_packed_vector(&t.p);
  EXPECT_EQ(t.p.count, 0);

  TestPacked d({}, {});
  WorkCounter k{0, 0};
  TestPacked s({1, 5, 3}, {1.0, 5.0, 3.0});
  util_copy_packed_vector(&d.p, &s.p, &k);
  EXPECT_EQ(d.entries_idx(), (std::vector<int>{1, 5, 3}));
  EXPECT_EQ(d.entries_val(), (std::vector<double>{1.0, 5.0, 3.0}));
  // A copy costs 4 per entry, here 4 * 3.
  EXPECT_EQ(k.count, 12u);
}

TEST(PackedVectorTest, CutRangeAndRenumberKeepSurvivorOrder) {
  TestPacked t({7, 2, 4, 5, 3, 9}, {7.0, 2.0, 4.0, 5.0, 3.0, 9.0});
  WorkCounter k{0, 0};
  // Both ends of the range are removed, and indices above it move down by its length of 3: 7
  // becomes 4 and 9 becomes 6, while 2 stays.
  util_cut_range_packed_vector(&t.p, 3, 5, &k);
  EXPECT_EQ(t.entries_idx(), (std::vector<int>{4, 2, 6}));
  EXPECT_EQ(t.entries_val(), (std::vector<double>{7.0, 2.0, 9.0}));
  // One unit for each of the 6 entries looked at plus 4 for each of the 3 that stay.
  EXPECT_EQ(k.count, 6u + 4u * 3u);

  TestPacked r({0, 3, 1, 4}, {10.0, 13.0, 11.0, 14.0});
  // Both arrays are read by old index, not by slot. The entries with indices 1 and 4 go, and index
  // 3 becomes new_index[3] = 2.
  const int deleted[] = {0, -1, 0, 0, -1};
  const int new_index[] = {0, -1, 1, 2, -1};
  k.count = 0;
  util_renumber_packed_vector(&r.p, deleted, new_index, &k);
  EXPECT_EQ(r.entries_idx(), (std::vector<int>{0, 2}));
  EXPECT_EQ(r.entries_val(), (std::vector<double>{10.0, 13.0}));
  EXPECT_EQ(k.count, 4u * 4u + 4u * 2u);
}

TEST(PackedVectorTest, DropSmallReportsLargestAndSmallestSurvivors) {
  TestPacked t({0, 1, 2, 3, 4}, {1e-12, -3.0, 0.5, -1e-9, 2.0});
  WorkCounter k{0, 0};
  double smallest = 0;
  // An entry whose magnitude equals the tolerance is dropped too, so -1e-9 goes along with 1e-12.
  // The return value is the largest magnitude left, and the smallest one comes back through the
  // pointer.
  EXPECT_EQ(util_drop_small_packed_vector(&t.p, &smallest, &k, 1e-9), 3.0);
  EXPECT_EQ(smallest, 0.5);
  EXPECT_EQ(t.entries_idx(), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(k.count, 5u + 12u);

  TestPacked all({0, 1}, {1e-7, -1e-8});
  k.count = 0;
  EXPECT_EQ(util_drop_small_packed_vector(&all.p, &smallest, &k, 1e-7), 0.0);
  // With no survivor the smallest magnitude is reported as 1e75 and the largest as 0.0, so a
  // caller must not read 1e75 as a real entry.
  EXPECT_EQ(smallest, 1e75);
  EXPECT_EQ(all.p.count, 0);
  EXPECT_EQ(k.count, 2u);
  TestPacked none({3}, {4.0});
  // The pointer for the smallest magnitude is optional and may be null.
  EXPECT_EQ(util_drop_small_packed_vector(&none.p, nullptr, &k, 0.0), 4.0);
}

TEST(PackedVectorTest, ScatterGatherAndReductions) {
  WorkCounter k{0, 0};
  TestPacked t({4, 1, 3}, {2.0, -5.0, 0.5});
  EXPECT_EQ(util_max_index_packed_vector(&t.p, &k), 4);
  EXPECT_EQ(k.count, 3u);
  TestPacked e({}, {});
  // An empty vector has no index to report, so the result is -1, one below the smallest valid
  // index.
  EXPECT_EQ(util_max_index_packed_vector(&e.p, &k), -1);
  EXPECT_EQ(util_max_abs_packed_vector(&e.p, &k), 0.0);

  std::vector<double> y(5, 1.0);
  k.count = 0;
  util_add_packed_vector(y.data(), &t.p, &k);
  EXPECT_EQ(y, (std::vector<double>{1.0, -4.0, 1.0, 1.5, 3.0}));
  // The three calls build on each other in y. Position 1 goes from 1 to -4 by the add, to 6 by
  // adding -2 * -5, and is then overwritten with -5 by the plain scatter. Positions 0 and 2 have
  // no entry and stay 1.
  util_scatter_add_packed_vector(y.data(), &t.p, &k, -2.0);
  EXPECT_EQ(y, (std::vector<double>{1.0, 6.0, 1.0, 0.5, -1.0}));
  util_scatter_packed_vector(y.data(), &t.p, &k);
  EXPECT_EQ(y, (std::vector<double>{1.0, -5.0, 1.0, 0.5, 2.0}));
  EXPECT_EQ(k.count, 27u);

  k.count = 0;
  // After the scatter y holds the entries' own values at their indices, so the dot product equals
  // the sum of squares, 29.25.
  EXPECT_EQ(util_dot_packed_vector(&t.p, y.data(), &k), 2.0 * 2.0 + 25.0 + 0.25);
  EXPECT_EQ(util_sum_squares_packed_vector(&t.p, &k), 4.0 + 25.0 + 0.25);
  EXPECT_EQ(util_max_abs_packed_vector(&t.p, &k), 5.0);
  util_scale_packed_vector(&t.p, &k, 2.0);
  EXPECT_EQ(t.entries_val(), (std::vector<double>{4.0, -10.0, 1.0}));
  EXPECT_EQ(k.count, 9u + 3u + 3u + 3u);

  const double x[] = {0.0, 3.0, -0.0, std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0};
  TestPacked g({}, {});
  k.count = 0;
  util_gather_packed_vector(&g.p, x, 6, &k);
  EXPECT_EQ(g.entries_idx(), (std::vector<int>{1, 3, 5}));
  // NaN is unequal even to itself, so this value cannot be checked by comparing the whole value
  // list.
  EXPECT_TRUE(std::isnan(g.values[1]));
  // One unit for each of the 6 positions scanned plus 2 for each of the 3 entries stored.
  EXPECT_EQ(k.count, 6u + 6u);
}

TEST(PackedVectorTest, ExtendedPrecisionScatterAndMaximum) {
  // 1 + 1e-17 is 1 in double precision but not in extended precision.
  TestPacked t({0, 2}, {1e-17, 1.0});
  // The test relies on long double having more precision than double; otherwise the tiny addend
  // would vanish and y[0] would remain exactly 1.
  std::vector<long double> y = {1.0L, 0.0L, 2.0L};
  WorkCounter k{0, 0};
  util_scatter_add_packed_vector_q(y.data(), &t.p, &k, 1.0);
  EXPECT_NE(y[0], 1.0L);
  EXPECT_EQ(static_cast<double>(y[0]), 1.0);
  EXPECT_EQ(y[2], 3.0L);
  EXPECT_EQ(k.count, 6u);

  std::vector<long double> vals = {-2.5L, 1.0L, 0.25L};
  std::vector<int> idx = {0, 1, 2};
  PackedVectorQ q{3, idx.data(), vals.data()};
  k.count = 0;
  EXPECT_EQ(util_max_abs_packed_vector_q(&q, &k), 2.5);
  EXPECT_EQ(k.count, 3u);
  util_clear_packed_vector_q(&q);
  EXPECT_EQ(q.count, 0);
}
