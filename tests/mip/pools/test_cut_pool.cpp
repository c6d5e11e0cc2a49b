// Cuts and cut sets: normalisation, duplicate detection in each compare mode,
// removal and compaction with the live counts, the multi-cut operations, and
// the rejection of cuts that are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// Owns one CutSet for the length of a test. Each test declares its TestEnv first, so the sets are
// destroyed before the environment they were created in.
struct Set {
  explicit Set(Environment *env, int mode, int shared = 0, CutSet *parent = nullptr) : env(env) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and cannot
    // be used in a constructor.
    EXPECT_EQ(cut_create_cutset(env, 4, 8, mode, shared, parent, &set), 0);
  }
  ~Set() { cut_free_cutset(&set); }
  // Adds sum val[k] x[ind[k]] sense rhs; returns the position (-1 none).
  int add(std::vector<int32_t> ind, std::vector<double> val, char sense, double rhs, int *dup = nullptr,
          int *rej = nullptr, double ratio = 1e75, int type = CUT_MIR) {
    // -5 is neither a flag value nor -1, so an output that the call leaves unwritten shows up in
    // the caller's comparison.
    int d = -5, p = -5, r = -5;
    EXPECT_EQ(cut_add_to_cutset(env, set, type, 0, static_cast<int>(ind.size()), sense, rhs, ratio, ind.data(),
                                val.data(), &d, &p, &r),
              0);
    if (dup) *dup = d;
    if (rej) *rej = r;
    return p;
  }
  // Hands out the stored record itself, not a copy, so tests can compare addresses to tell sharing
  // from copying. The result is null once a shared cut has been removed from its position.
  Cut *at(int p) {
    Cut *c = nullptr;
    EXPECT_EQ(cut_cutset_get(set, p, &c), 0);
    return c;
  }
  Environment *env;
  CutSet *set = nullptr;
};

TEST(CutSet, NormalisesScaleSenseAndOrder) {
  vtest::TestEnv env;
  Set s(env, -2);
  // The entries are sorted by column and divided by the largest magnitude, 4, which gives 0.5 x0 +
  // 1 x1 <= 2.
  ASSERT_EQ(s.add({1, 0}, {4, 2}, 'L', 8), 0);   // 2 x0 + 4 x1 <= 8, columns given out of order
  const Cut *c = s.at(0);
  ASSERT_EQ(c->nnz, 2);
  EXPECT_EQ(c->ind[0], 0);
  EXPECT_EQ(c->ind[1], 1);
  EXPECT_DOUBLE_EQ(c->val[0], 0.5);
  EXPECT_DOUBLE_EQ(c->val[1], 1.0);
  EXPECT_DOUBLE_EQ(c->rhs, 2.0);
  EXPECT_EQ(c->sense, 'L');
  // A 'G' cut is negated to 'L' first: -x0 + 2 x1 <= -3, then divided by 2.
  ASSERT_EQ(s.add({0, 1}, {1, -2}, 'G', 3), 1);  // x0 - 2 x1 >= 3
  c = s.at(1);
  EXPECT_DOUBLE_EQ(c->val[0], -0.5);
  EXPECT_DOUBLE_EQ(c->val[1], 1.0);
  EXPECT_DOUBLE_EQ(c->rhs, -1.5);
  EXPECT_EQ(c->sense, 'L');
  EXPECT_EQ(cut_cutset_live_count(s.set), 2);
  EXPECT_EQ(cut_cutset_live_nnz(s.set), 4);
  EXPECT_EQ(s.set->type_count[CUT_MIR], 2);
}

TEST(CutSet, EmptyCutsTrivialOrInfeasible) {
  vtest::TestEnv env;
  Set s(env, 0);
  int dup = 0;
  // Both coefficients are small enough to be dropped, leaving 0 <= 0. That holds everywhere, so
  // nothing is stored, and the call reports a duplicate with position -1.
  EXPECT_EQ(s.add({0, 1}, {1e-14, -1e-13}, 'L', 0, &dup), -1);
  EXPECT_EQ(dup, 1);
  EXPECT_EQ(cut_cutset_live_count(s.set), 0);
  // 0 <= -1 holds for no point: it is kept (it proves infeasibility).
  EXPECT_EQ(s.add({0}, {1e-14}, 'L', -1, &dup), 0);
  EXPECT_EQ(dup, 0);
  EXPECT_EQ(s.at(0)->nnz, 0);
  // A second empty cut meets the first one's pattern (no entries to compare).
  s.add({0}, {1e-14}, 'L', -2, &dup);
  // The bound accepts either outcome, merged or appended; what must hold is that the first empty
  // cut stays at position 0.
  EXPECT_LE(cut_cutset_live_count(s.set), 2);
  EXPECT_EQ(s.at(0)->nnz, 0);
}

TEST(CutSet, RatioLimitAndNonFiniteRejection) {
  vtest::TestEnv env;
  Set s(env, 0);
  int rej = 0;
  // The coefficients span 1 / 1e-7 = 1e7, above the limit of 1e6. The next cut spans 1e5 and
  // passes, and the third passes only because its limit is 1e75.
  EXPECT_EQ(s.add({0, 1}, {1, 1e-7}, 'L', 1, nullptr, &rej, 1e6), -1);
  EXPECT_EQ(rej, 1);
  EXPECT_EQ(s.add({0, 1}, {1, 1e-5}, 'L', 1, nullptr, &rej, 1e6), 0);
  EXPECT_EQ(rej, 0);
  EXPECT_EQ(s.add({0, 1}, {1, 1e-12}, 'L', 1, nullptr, &rej, 1e75), 1);
  EXPECT_EQ(rej, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // NaN and infinity are tried in a coefficient and in the right-hand side, including a cut
  // without entries, where the right-hand side is all there is to check.
  struct Case {
    std::vector<double> val;
    double rhs;
  } cases[] = {{{1, nan}, 1}, {{nan}, 0}, {{1, 2}, nan}, {{inf, 1}, 0}, {{1}, -inf}, {{}, nan}};
  for (const auto &c : cases) {
    std::vector<int32_t> ind;
    for (size_t k = 0; k < c.val.size(); ++k) ind.push_back(static_cast<int32_t>(k) + 3);
    EXPECT_EQ(s.add(ind, c.val, 'L', c.rhs, nullptr, &rej), -1);
    EXPECT_EQ(rej, 1);
  }
  // Only the two accepted cuts remain; a rejected one leaves no trace in the live count.
  EXPECT_EQ(cut_cutset_live_count(s.set), 2);
}

TEST(CutSet, CompareModes) {
  vtest::TestEnv env;
  {  // mode 1 keeps the tighter right-hand side of one left-hand side
    Set s(env, 1);
    EXPECT_EQ(s.add({0, 1}, {1, 1}, 'L', 3), 0);
    int dup = 0;
    // The stored cut is tightened in place from 3 to 2, so the call returns the old position and
    // still counts as a duplicate.
    EXPECT_EQ(s.add({0, 1}, {1, 1}, 'L', 2, &dup), 0);
    EXPECT_EQ(dup, 1);
    EXPECT_DOUBLE_EQ(s.at(0)->rhs, 2);
    EXPECT_EQ(cut_cutset_duplicates(s.set), 1);
    // Scaled, this is x0 + x1 <= 5, weaker than the stored 2, so it is absorbed without changing
    // anything.
    EXPECT_EQ(s.add({0, 1}, {2, 2}, 'L', 10, &dup), 0);
    EXPECT_DOUBLE_EQ(s.at(0)->rhs, 2);
    EXPECT_EQ(s.set->count, 1);
  }
  {  // mode 0: the whole cut, up to positive multiples
    Set s(env, 0);
    EXPECT_EQ(s.add({0, 1}, {1, 1}, 'L', 3), 0);
    EXPECT_EQ(s.add({0, 1}, {1, 1}, 'L', 2), 1);
    int dup = 0;
    EXPECT_EQ(s.add({0, 1}, {2, 2}, 'L', 6, &dup), 0);
    EXPECT_EQ(dup, 1);
    EXPECT_EQ(s.add({0, 1}, {-1, -1}, 'G', -3, &dup), 0);   // the same cut as a 'G'
    EXPECT_EQ(dup, 1);
    EXPECT_EQ(s.add({0, 1}, {1, 0.5}, 'L', 3), 2);
    // The coefficients differ by 1e-13, which mode 0 treats as equal; the mode -1 block below
    // stores the same pair as two cuts.
    EXPECT_EQ(s.add({0, 1}, {1, 0.5000000000001}, 'L', 3, &dup), 2);
    EXPECT_EQ(dup, 1);
  }
  {  // mode -1: exact
    Set s(env, -1);
    EXPECT_EQ(s.add({0, 1}, {1, 0.5}, 'L', 3), 0);
    EXPECT_EQ(s.add({0, 1}, {1, 0.5000000000001}, 'L', 3), 1);
    EXPECT_EQ(s.add({0, 1}, {1, 0.5}, 'L', 3), 0);
  }
  {  // mode -2: every insertion appends
    Set s(env, -2);
    EXPECT_EQ(s.add({0}, {1}, 'L', 3), 0);
    EXPECT_EQ(s.add({0}, {1}, 'L', 3), 1);
  }
}

TEST(CutSet, SharedStoredCutTightenedAppendsOnlyBeyondTolerance) {
  vtest::TestEnv env;
  Set owner(env, 1, 1);   // copies made here are shared
  ASSERT_EQ(owner.add({0, 1}, {1, 1}, 'L', 3), 0);
  ASSERT_EQ(owner.at(0)->shared, 1);
  // Declared after owner and so destroyed before it: the record held by reference never outlives
  // the set it came from.
  Set s(env, 1);
  int dup = 0, pos = -1;
  ASSERT_EQ(cut_cutset_insert_locked(env, s.set, owner.at(0), &dup, &pos), 0);
  EXPECT_EQ(s.at(0), owner.at(0));   // by reference
  // Mode 1 would normally tighten the right-hand side, but this record is shared with owner. A
  // gain of 1e-8 is within tolerance, so the cut is answered as a duplicate and 3 stays.
  EXPECT_EQ(s.add({0, 1}, {1, 1}, 'L', 3 - 1e-8, &dup), 0);
  EXPECT_EQ(dup, 1);
  EXPECT_DOUBLE_EQ(s.at(0)->rhs, 3);
  // A gain of 0.5 is worth keeping, so the tighter cut is appended as a separate record and owner
  // still sees 3.
  EXPECT_EQ(s.add({0, 1}, {1, 1}, 'L', 2.5, &dup), 1);
  EXPECT_EQ(dup, 0);
  EXPECT_DOUBLE_EQ(owner.at(0)->rhs, 3);
}

TEST(CutSet, RemovalCompactionAndCounts) {
  vtest::TestEnv env;
  Set owner(env, 0, 1);
  ASSERT_EQ(owner.add({0, 1}, {1, 1}, 'L', 1), 0);
  Set s(env, 0);
  ASSERT_EQ(cut_cutset_insert_locked(env, s.set, owner.at(0), nullptr, nullptr), 0);   // shared, position 0
  ASSERT_EQ(s.add({2}, {1}, 'L', 1, nullptr, nullptr, 1e75, CUT_COVER), 1);
  ASSERT_EQ(s.add({1, 3, 4}, {1, 1, 1}, 'L', 2, nullptr, nullptr, 1e75, CUT_COVER), 2);
  // 2 + 1 + 3 entries; the removals below take off 2 and then 1, leaving 3.
  EXPECT_EQ(cut_cutset_live_nnz(s.set), 6);
  // Single removal does not shift positions. A shared cut has its slot set to null, since marking
  // the record would show in owner, while a cut of the set's own is marked with rank -1.
  ASSERT_EQ(cut_cutset_remove(env, s.set, 0), 0);
  EXPECT_EQ(s.at(0), nullptr);
  EXPECT_EQ(owner.at(0)->rank, 0);   // the shared record is untouched
  ASSERT_EQ(cut_cutset_remove(env, s.set, 1), 0);
  EXPECT_EQ(s.at(1)->rank, -1);
  EXPECT_EQ(cut_cutset_live_count(s.set), 1);
  EXPECT_EQ(cut_cutset_live_nnz(s.set), 3);
  EXPECT_EQ(s.set->type_count[CUT_COVER], 1);
  EXPECT_EQ(s.set->type_count[CUT_MIR], 0);
  // A removed cut no longer answers an insertion.
  EXPECT_EQ(s.add({2}, {1}, 'L', 1), 3);
  // Position 1 is already marked as removed, so the list may name a dead cut.
  int positions[] = {1, 3};
  // Compaction also drops the null slot 0, which is not in the list, so the only live cut moves
  // from position 2 to 0.
  ASSERT_EQ(cut_cutset_remove_list(env, s.set, 2, positions), 0);
  EXPECT_EQ(s.set->count, 1);
  EXPECT_EQ(cut_cutset_live_count(s.set), 1);
  EXPECT_EQ(s.at(0)->nnz, 3);
  // The index was rebuilt: an equal cut is found at its new position.
  int dup = 0;
  EXPECT_EQ(s.add({1, 3, 4}, {2, 2, 2}, 'L', 4, &dup), 0);
  EXPECT_EQ(dup, 1);
  // A non-null start value, never dereferenced, proves that a failed get overwrites the output
  // with null.
  Cut *none = reinterpret_cast<Cut *>(1);
  EXPECT_EQ(cut_cutset_get(s.set, s.set->count, &none), VRNERR_INDEX_RANGE);
  EXPECT_EQ(none, nullptr);
}

TEST(CutSet, RangeRemovalAndClear) {
  vtest::TestEnv env;
  Set s(env, 0);
  for (int k = 0; k < 6; ++k) s.add({k}, {1}, 'L', 1);
  s.add({0}, {1}, 'L', 1);
  EXPECT_EQ(s.set->duplicates, 1);
  // The end of the range is exclusive: (2, 2) removes nothing, and (1, 3) removes positions 1 and
  // 2, which brings x3 to position 1.
  ASSERT_EQ(cut_cutset_remove_range(env, s.set, 2, 2), 0);
  EXPECT_EQ(s.set->count, 6);
  ASSERT_EQ(cut_cutset_remove_range(env, s.set, 1, 3), 0);
  EXPECT_EQ(s.set->count, 4);
  EXPECT_EQ(s.at(1)->ind[0], 3);
  ASSERT_EQ(cut_cutset_truncate(env, s.set, 3), 0);
  EXPECT_EQ(s.set->count, 3);
  // An end beyond the count is clipped. Emptying the set this way also resets the duplicate
  // counter.
  ASSERT_EQ(cut_cutset_remove_range(env, s.set, 0, 100), 0);
  EXPECT_EQ(s.set->count, 0);
  EXPECT_EQ(s.set->duplicates, 0);
  EXPECT_EQ(cut_cutset_live_nnz(s.set), 0);
  EXPECT_EQ(s.add({0}, {1}, 'L', 1), 0);   // the index is empty too
}

TEST(CutSet, GrowthKeepsEveryCutFindable) {
  vtest::TestEnv env;
  Set s(env, 0);
  ASSERT_EQ(cut_cutset_alloc_marks(env, s.set), 0);
  // Neighbouring column pairs make all cuts distinct, so each must land at position k while the
  // storage and the index grow from their small initial sizes.
  for (int k = 0; k < 3000; ++k) ASSERT_EQ(s.add({k, k + 1}, {1, 2.0 + k % 7}, 'L', k), k);
  int dup = 0;
  for (int k = 0; k < 3000; k += 97) {
    EXPECT_EQ(s.add({k, k + 1}, {1, 2.0 + k % 7}, 'L', k, &dup), k);
    EXPECT_EQ(dup, 1);
    // The marks were allocated before the growth, so reading them at k up to 2910 checks that the
    // array grew with the set and that new entries are zero.
    EXPECT_EQ(s.set->marks[k], 0);
  }
  cut_cutset_free_marks(env, s.set);
}

TEST(CutSet, ViolationSatisfactionAndSeparation) {
  vtest::TestEnv env;
  Set s(env, -2), d(env, 0);
  s.add({0, 1}, {1, 1}, 'L', 1);     // x0 + x1 <= 1
  s.add({0}, {1}, 'E', 0.25);        // x0 = 0.25
  s.add({1}, {1}, 'L', 0.9);         // x1 <= 0.9
  const double x[] = {0.5, 0.75};
  // 0.5 + 0.75 - 1 = 0.25. For the equality below, the distance |0.5 - 0.25| counts, also 0.25, so
  // a tolerance of 0.3 accepts the point and 1e-6 does not.
  EXPECT_NEAR(cut_violation(s.at(0), x, env_counter(env)), 0.25, 1e-15);
  EXPECT_NEAR(cut_violation(s.at(1), x, env_counter(env)), 0.25, 1e-15);
  EXPECT_FALSE(cut_cutset_all_satisfied(env, s.set, x, 1e-6));
  EXPECT_TRUE(cut_cutset_all_satisfied(env, s.set, x, 0.3));
  int added = 0, found = 0;
  int64_t z = 0;
  ASSERT_EQ(cut_separate_from_cutset(env, s.set, x, 10, 100, d.set, 1e-6, &added, &z, &found), 0);
  // The two violated cuts are copied to d, with 2 + 1 = 3 entries; found is a flag, not a count.
  EXPECT_EQ(added, 2);
  EXPECT_EQ(z, 3);
  EXPECT_EQ(found, 1);
  ASSERT_EQ(cut_separate_from_cutset(env, s.set, x, 10, 100, d.set, 1e-6, &added, &z, &found), 0);
  EXPECT_EQ(added, 0);   // answered by equal cuts
  // Without a destination the call only answers whether some cut is violated.
  ASSERT_EQ(cut_separate_from_cutset(env, s.set, x, 10, 100, nullptr, 1e-6, &added, &z, &found), 0);
  EXPECT_EQ(found, 1);
}

TEST(CutSet, CopiesSyncAndArenaHandOver) {
  vtest::TestEnv env;
  Set parent(env, 0, 1);
  CutSet *child = nullptr;
  ASSERT_EQ(cut_create_cutset(env, 2, 2, 0, 1, parent.set, &child), 0);
  std::vector<int32_t> ind = {0, 2};
  std::vector<double> val = {1, 3};
  ASSERT_EQ(cut_add_to_cutset(env, child, CUT_CLIQUE, 2, 2, 'L', 1, 1e75, ind.data(), val.data(), nullptr, nullptr,
                              nullptr),
            0);
  Cut *c = child->cuts[0];
  ASSERT_EQ(c->shared, 1);
  // The parent stores the child's record by reference, so freeing the child must not release that
  // memory.
  ASSERT_EQ(cut_cutset_insert_locked(env, parent.set, c, nullptr, nullptr), 0);
  cut_free_cutset(&child);
  EXPECT_EQ(child, nullptr);
  // The record lives on in the parent's arena.
  EXPECT_EQ(parent.at(0)->ind[1], 2);
  EXPECT_EQ(parent.at(0)->rank, 2);
  CutSet *copy = nullptr;
  ASSERT_EQ(cut_copy_cutset(env, parent.set, 1, 0, &copy), 0);
  EXPECT_EQ(copy->cuts[0], parent.at(0));
  Set other(env, -2);
  other.add({5}, {1}, 'L', 1);
  int pa = 0, pb = 0;
  // Each set receives the one cut it lacks, so both end with two, and both reported positions
  // equal the new count.
  ASSERT_EQ(cut_sync_cutsets(env, copy, other.set, &pa, &pb), 0);
  EXPECT_EQ(copy->count, 2);
  EXPECT_EQ(other.set->count, 2);
  EXPECT_EQ(pa, 2);
  EXPECT_EQ(pb, 2);
  Set live(env, -2);
  ASSERT_EQ(cut_cutset_copy_live(env, live.set, copy), 0);
  EXPECT_EQ(live.set->count, 2);
  EXPECT_EQ(live.at(0)->shared, 0);
  // Copying the live cuts makes private records, even of shared ones, unlike the copy by reference
  // above.
  EXPECT_NE(live.at(0), copy->cuts[0]);
  cut_free_cutset(&copy);
}

TEST(CutSet, CompareModeChangeBuildsAndDropsTheIndex) {
  vtest::TestEnv env;
  Set s(env, -2);
  s.add({0, 1}, {1, 1}, 'L', 1);
  // The cut stored under mode -2 was never indexed, so the switch has to index existing cuts for
  // the next insertion to find it.
  ASSERT_EQ(cut_cutset_set_compare_mode(env, s.set, 0), 0);
  int dup = 0;
  EXPECT_EQ(s.add({0, 1}, {1, 1}, 'L', 1, &dup), 0);
  EXPECT_EQ(dup, 1);
  ASSERT_EQ(cut_cutset_set_compare_mode(env, s.set, -2), 0);
  EXPECT_EQ(s.set->index, nullptr);
  EXPECT_EQ(s.add({0, 1}, {1, 1}, 'L', 1), 1);
}

TEST(CutSet, ReadCut) {
  vtest::TestEnv env;
  Set s(env, 0);
  s.add({4, 2}, {2, 1}, 'E', 6, nullptr, nullptr, 1e75, CUT_ZEROHALF);
  int nnz = 0, type = 0, rank = 0;
  double rhs = 0;
  char sense = 0;
  // The call takes no capacity, so the caller's arrays need room for all entries of the cut, here
  // two.
  int32_t ind[2];
  double val[2];
  ASSERT_EQ(cut_cutset_read_cut(env, s.set, 0, &nnz, &type, &rank, &rhs, &sense, ind, val), 0);
  EXPECT_EQ(nnz, 2);
  EXPECT_EQ(type, CUT_ZEROHALF);
  EXPECT_EQ(sense, 'E');
  EXPECT_DOUBLE_EQ(rhs, 3);
  EXPECT_EQ(ind[0], 2);
  EXPECT_DOUBLE_EQ(val[0], 0.5);
  EXPECT_EQ(cut_cutset_read_cut(env, s.set, 1, &nnz, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            VRNERR_INDEX_RANGE);
}

TEST(CutSet, TypeTable) {
  EXPECT_EQ(std::string(cut_type_letters), "vgfqrmpdizFanoLutsIBRExjtvuucMN");
  EXPECT_EQ(cut_type_letter(CUT_MIR), 'm');
  EXPECT_STREQ(cut_type_name(CUT_USERPURGE1), "UserPurge1");
  EXPECT_STREQ(cut_type_name(CUT_NODE), "Node Cut");
  // The table has 31 letters, for codes 0 to 30, so 31 is the first code past the end and yields
  // an empty name.
  EXPECT_STREQ(cut_type_name(31), "");
}

TEST(CutSet, MemoryFailureLeavesTheSetConsistent) {
  for (int budget = 0; budget < 12; ++budget) {
    vtest::TestEnv root;
    vtest::FailingAllocator fa(-1);
    // A copy of the environment takes the failing allocator, so root keeps its own for setup and
    // teardown.
    Environment env = *root.env;
    env.allocator = &fa.base;
    CutSet *set = nullptr;
    int st = cut_create_cutset(&env, 1, 1, 0, 0, nullptr, &set);
    ASSERT_EQ(st, 0);
    // Set only after creation succeeded, so that the failure falls inside an insertion. Raising
    // the budget from 0 to 11 moves it to a later allocation each time.
    fa.budget = budget;
    int stored = 0;
    for (int k = 0; k < 40; ++k) {
      int32_t ind[] = {k};
      double val[] = {1};
      int pos = -1;
      st = cut_add_to_cutset(&env, set, 0, 0, 1, 'L', 1, 1e75, ind, val, nullptr, &pos, nullptr);
      if (st) {
        EXPECT_EQ(st, VRNERR_NO_MEMORY);
        EXPECT_EQ(pos, -1);
        break;
      }
      ++stored;
    }
    // A failed insertion must not be counted, and the cuts stored before it must still be intact
    // and in order.
    EXPECT_EQ(set->count, stored);
    fa.budget = -1;
    for (int k = 0; k < stored; ++k) EXPECT_EQ(set->cuts[k]->ind[0], k);
    cut_free_cutset(&set);
  }
}

}  // namespace
