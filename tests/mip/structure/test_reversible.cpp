// Reversible arrays: recording once per index, undo and the values it took
// away, the marked prefix under rewrites, stale positions after a reset, and a
// random sequence against a plain model of the same rules.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "mip/structure/reversible.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// The tests write through mip_revarray_set and then read both the caller's vector and the array's
// own slots, since undo puts the old values straight back into that vector. Rev ties the two
// together: entry i starts at 10 * i, so a restored value shows which index it came from. The
// vector must keep its storage while the array is in use, and env is declared first so that it
// outlives the release in the destructor.
struct Rev {
  vtest::TestEnv env;
  std::vector<double> values;
  ReversibleArray a{};
  explicit Rev(int n) : values(static_cast<size_t>(n)) {
    for (int i = 0; i < n; ++i) values[static_cast<size_t>(i)] = 10.0 * i;
    mip_revarray_init(&a);
    EXPECT_EQ(mip_revarray_setup(env, &a, n, values.data()), 0);
  }
  ~Rev() { mip_revarray_release(env, &a); }
};

TEST(ReversibleArray, ThreeWritesRecordOnceAndUndoRestoresTheFirstValue) {
  Rev r(5);
  mip_revarray_set(&r.a, 3, 1.0);
  mip_revarray_set(&r.a, 3, 2.0);
  mip_revarray_set(&r.a, 3, 3.0);
  EXPECT_EQ(r.a.changed_count, 1);
  EXPECT_EQ(mip_revarray_prior_value(&r.a, 3), 30.0);
  EXPECT_EQ(mip_revarray_prior_value(&r.a, 2), 20.0);
  WorkCounter c{};
  mip_revarray_undo(&r.a, &c);
  EXPECT_EQ(r.values[3], 30.0);
  EXPECT_EQ(r.a.undone_count, 1);
  EXPECT_EQ(r.a.changed_index[0], 3);
  // Undo leaves the value it removed, 3.0, in the slot that held 30.0, so a caller can still read
  // it afterwards.
  EXPECT_EQ(r.a.saved_value[0], 3.0);
  EXPECT_EQ(c.count, 2u);
  EXPECT_EQ(mip_revarray_prior_value(&r.a, 3), 30.0);
  mip_revarray_undo(&r.a, &c);   // nothing recorded
  EXPECT_EQ(r.a.undone_count, 0);
  EXPECT_EQ(c.count, 2u);
}

TEST(ReversibleArray, ResetForgetsRecordsDespiteStalePositions) {
  Rev r(4);
  mip_revarray_set(&r.a, 2, 5.0);
  mip_revarray_reset(&r.a);
  EXPECT_EQ(r.a.position[2], 0);                       // stale
  EXPECT_EQ(mip_revarray_prior_value(&r.a, 2), 5.0);   // unrecorded: the live value
  // The stale position of index 2 now points at a live slot, so a lookup must also check which
  // index the slot holds; otherwise it would return 0.0, the value saved for index 0.
  mip_revarray_set(&r.a, 0, 1.0);                      // slot 0 now holds index 0
  EXPECT_EQ(mip_revarray_prior_value(&r.a, 2), 5.0);
  mip_revarray_set(&r.a, 2, 6.0);
  EXPECT_EQ(r.a.changed_count, 2);
  WorkCounter c{};
  mip_revarray_undo(&r.a, &c);
  // Not 20: the reset made 5.0 the value to return to.
  EXPECT_EQ(r.values[2], 5.0);
  EXPECT_EQ(r.values[0], 0.0);
}

TEST(ReversibleArray, ChangedMarkedEntryLeavesThePrefix) {
  Rev r(6);
  for (int i : {0, 1, 2}) mip_revarray_set(&r.a, i, 1.0);
  mip_revarray_mark(&r.a);
  mip_revarray_set(&r.a, 1, 1.0);   // same value: stays
  EXPECT_EQ(r.a.mark, 3);
  // Index 0 trades slots with the last marked entry, index 2, and the mark drops from 3 to 2; both
  // positions have to follow the swap.
  mip_revarray_set(&r.a, 0, 7.0);
  EXPECT_EQ(r.a.mark, 2);
  EXPECT_EQ(r.a.changed_index[2], 0);
  EXPECT_EQ(r.a.position[0], 2);
  EXPECT_EQ(r.a.changed_index[0], 2);
  EXPECT_EQ(r.a.position[2], 0);
  mip_revarray_set(&r.a, 0, 8.0);   // slot 2 is outside the prefix
  EXPECT_EQ(r.a.mark, 2);
  mip_revarray_set(&r.a, 4, 9.0);
  WorkCounter c{};
  mip_revarray_undo(&r.a, &c);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.values[static_cast<size_t>(i)], 10.0 * i);
  // Slots mark .. undone_count-1: the entries changed after the mark, with the
  // values the undo took away.
  std::map<int, double> after;
  // Here slots 2 and 3, read after the undo because only then do they hold 8.0 and 9.0.
  for (int k = r.a.mark; k < r.a.undone_count; ++k) after[r.a.changed_index[k]] = r.a.saved_value[k];
  EXPECT_EQ(after, (std::map<int, double>{{0, 8.0}, {4, 9.0}}));
}

TEST(ReversibleArray, RandomSequencesMatchAPlainModel) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    Rev r(12);
    const std::vector<double> start = r.values;
    std::map<int, double> first;   // index -> value before its first write
    std::map<int, bool> after_mark;
    bool marked = false;
    for (int step = 0; step < 30; ++step) {
      const int i = static_cast<int>(rng() % 12);
      // Only four values, so rewrites often repeat the current one and exercise the unchanged
      // case.
      const double v = static_cast<double>(rng() % 4);
      if (step == 10) {
        mip_revarray_mark(&r.a);
        marked = true;
        for (auto &e : first) after_mark[e.first] = false;
      }
      const double old = r.values[static_cast<size_t>(i)];
      if (!first.count(i)) {
        first[i] = old;
        // A first write after the mark counts even when it changes nothing, such as 0 over 0 at
        // index 0, because it adds a new record.
        if (marked) after_mark[i] = true;
      } else if (marked && old != v) {
        // Never set back to false: restoring the marked value does not return an entry to the
        // prefix.
        after_mark[i] = true;
      }
      mip_revarray_set(&r.a, i, v);
      for (auto &e : first) EXPECT_EQ(mip_revarray_prior_value(&r.a, e.first), e.second);
    }
    int expected_outside = 0;
    for (auto &e : after_mark) expected_outside += e.second;
    EXPECT_EQ(r.a.changed_count - r.a.mark, expected_outside);
    WorkCounter c{};
    mip_revarray_undo(&r.a, &c);
    EXPECT_EQ(r.values, start);
    EXPECT_EQ(r.a.undone_count, static_cast<int>(first.size()));
  }
}

}  // namespace
