// The implication store: duplicate merging, rounding of integer targets,
// growth to the limit, partners, deletion and compaction order, row shifts,
// copies and absorption, and the list walks the propagation relies on.
#include <gtest/gtest.h>

#include <vector>

#include "mip/structure/implications.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// Test fixture that owns one store over 'columns' columns and 'rows' rows. Rows are numbered after
// the columns, so with 6 columns row 0 is target 6. Every column starts with bounds [0, 5]; a test
// that needs others edits lower or upper before adding.
struct Store {
  vtest::TestEnv env;
  ImplicationStore *s = nullptr;
  std::vector<double> lower, upper;
  // capacity and limit matter only when indexed is false.
  Store(int rows, int columns, bool indexed = true, int64_t capacity = 10, int64_t limit = 1000)
      : lower(static_cast<size_t>(columns), 0.0), upper(static_cast<size_t>(columns), 5.0) {
    if (indexed) EXPECT_EQ(mip_create_implications_indexed(env, &s, rows, columns), 0);
    else EXPECT_EQ(mip_create_implications(env, &s, rows, columns, capacity, limit), 0);
  }
  ~Store() { mip_free_implications(env, &s); }
  // Takes source, value, target in the order an implication is read, and reorders them for
  // mip_add_implication.
  int add(int source, int value, int target, char sense, double bound, char type = 'C') {
    return mip_add_implication(env, s, lower.data(), upper.data(), source, target, bound, type, sense, value, 0);
  }
  // Bounds of a target list (list 0 'U', 1 'L') in list order.
  std::vector<double> target_list(int node, int list) {
    std::vector<double> out;
    double b = 0;
    // The walk writes each bound into b, which is pushed before the next step overwrites it. A
    // negative entry ends the loop.
    for (int64_t e = mip_implication_first(s, node, list, nullptr, nullptr, nullptr, nullptr, &b); e >= 0;
         e = mip_implication_next(s, e, nullptr, nullptr, nullptr, nullptr, &b))
      out.push_back(b);
    return out;
  }
  std::vector<int> source_targets(int column, int value) {
    std::vector<int> out;
    int32_t t = 0;
    for (int64_t e = mip_implication_first(s, column, value, nullptr, nullptr, &t, nullptr, nullptr); e >= 0;
         e = mip_implication_next_by_source(s, e, nullptr, nullptr, &t, nullptr, nullptr))
      out.push_back(t);
    return out;
  }
};

TEST(ImplicationStore, DuplicateKeysKeepTheStrongerBound) {
  struct Case {
    char sense;
    double first, second, kept;
  };
  // Both arrival orders run for each sense, so the result cannot depend on which bound came first:
  // 'U' keeps the smaller of 3 and 2, 'L' the larger.
  for (Case c : {Case{'U', 3, 2, 2}, Case{'U', 2, 3, 2}, Case{'L', 3, 2, 3}, Case{'L', 2, 3, 3}}) {
    Store st(0, 4);
    EXPECT_EQ(st.add(0, 1, 2, c.sense, c.first), 0);
    EXPECT_EQ(st.add(0, 1, 2, c.sense, c.second), 0);
    EXPECT_EQ(mip_implications_count(st.s), 1);
    EXPECT_EQ(st.target_list(2, c.sense == 'U' ? 0 : 1), std::vector<double>{c.kept}) << c.sense;
    // A different source value is a different key.
    EXPECT_EQ(st.add(0, 0, 2, c.sense, c.first), 0);
    EXPECT_EQ(mip_implications_count(st.s), 2);
  }
}

TEST(ImplicationStore, IntegerTargetsRoundTowardTheFeasibleSide) {
  struct Case {
    char sense;
    double given, stored;
    char type;
  };
  // Lower bounds round up and upper bounds down, but with a tolerance: a plain ceiling would turn
  // 3.000004 into 4 and a plain floor 2.999996 into 2, each cutting off the value 3. A continuous
  // target keeps 3.2 as given.
  for (Case c : {Case{'L', 3.000004, 3, 'I'}, Case{'L', 2.9, 3, 'I'}, Case{'U', 2.999996, 3, 'I'},
                 Case{'U', 3.2, 3, 'I'}, Case{'U', 3.2, 3.2, 'C'}}) {
    Store st(0, 3);
    st.add(0, 1, 1, c.sense, c.given, c.type);
    EXPECT_EQ(st.target_list(1, c.sense == 'U' ? 0 : 1), std::vector<double>{c.stored}) << c.given;
  }
}

TEST(ImplicationStore, HugeBoundsAreIgnoredAndTheLimitDropsSilently) {
  Store st(0, 40, false, 10, 20);
  // A bound this large restricts nothing; the add reports success and stores no entry.
  EXPECT_EQ(st.add(0, 1, 1, 'U', 1e75), 0);
  EXPECT_EQ(st.add(0, 1, 1, 'L', -1e76), 0);
  EXPECT_EQ(mip_implications_count(st.s), 0);
  // The 21st add meets the limit of 20. It still returns 0, so a caller learns of the drop only
  // through the count.
  for (int t = 1; t <= 21; ++t) EXPECT_EQ(st.add(0, 1, t, 'U', 1.0), 0);
  EXPECT_EQ(st.s->capacity, 20);
  EXPECT_EQ(mip_implications_count(st.s), 20);
  EXPECT_EQ(st.source_targets(0, 1).size(), 20u);
}

TEST(ImplicationStore, PartnerNeedsZeroLowerAndFiniteUpperAndTheFirstWins) {
  Store st(0, 5);
  st.upper[3] = 1e11;
  st.lower[4] = 1;
  // Source 0 at value 0 forces column 2 to 0, which makes column 0 its partner. The cases below
  // each break one condition of that rule.
  st.add(0, 0, 2, 'U', 0.0);
  st.add(1, 0, 2, 'U', 0.0);   // second source: no replacement
  st.add(0, 0, 3, 'U', 0.0);   // upper bound too large
  st.add(0, 0, 4, 'U', 0.0);   // lower bound not 0
  st.add(1, 1, 1, 'U', 0.0);   // value 1: no partner
  const int32_t *p = mip_implications_partner_array(st.s);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[3], -1);
  EXPECT_EQ(p[4], -1);
  EXPECT_EQ(p[1], -1);
  mip_implications_delete_column_target(st.s, 2, env_counter(st.env));
  // p was fetched before the deletion, so the partner must be reset in place in the same array.
  EXPECT_EQ(p[2], -1);
}

TEST(ImplicationStore, CompactionUnlinksDeletedEntriesAndOrdersTheLists) {
  Store st(2, 6);
  // Source list of (0, 1): row, column, row, column targets (in adding order).
  st.add(0, 1, 6, 'U', 1.0);
  st.add(0, 1, 2, 'U', 5.0);
  st.add(0, 1, 7, 'L', 1.0);
  st.add(0, 1, 3, 'L', 1.0);
  // Target list 'U' of column 4 with 5, 3, 4; 'L' of column 5 with 1, 4, 2.
  st.add(1, 1, 4, 'U', 5.0);
  st.add(1, 0, 4, 'U', 3.0);
  st.add(0, 0, 4, 'U', 4.0);
  st.add(1, 1, 5, 'L', 1.0);
  st.add(1, 0, 5, 'L', 4.0);
  st.add(0, 0, 5, 'L', 2.0);
  mip_implications_delete_column_target(st.s, 3, env_counter(st.env));
  // Deletion only marks the entry; it is unlinked from its lists by the compaction that follows.
  EXPECT_EQ(st.s->has_deleted, 1);
  mip_implications_compact(st.env, st.s);
  EXPECT_EQ(st.s->ordered, 1);
  EXPECT_EQ(st.s->has_deleted, 0);
  // Pushed to the front when added: the source list read 3, 7, 2, 6; column 3
  // was deleted; columns before rows, each group keeping its order.
  EXPECT_EQ(st.source_targets(0, 1), (std::vector<int>{2, 7, 6}));
  // Both target lists end up with the strongest bound first: ascending for 'U', descending for
  // 'L'.
  EXPECT_EQ(st.target_list(4, 0), (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(st.target_list(5, 1), (std::vector<double>{4, 2, 1}));
  EXPECT_TRUE(st.target_list(3, 1).empty());
  // Ten entries were added and one deleted, yet the count stays 10: compaction relinks the lists
  // but does not give slots back, so the count is not the number of live entries.
  EXPECT_EQ(mip_implications_count(st.s), 10);
}

TEST(ImplicationStore, RowShiftsClampLowerBoundsAndDeleteHugeUpperBounds) {
  Store st(1, 3);
  st.add(0, 1, 3, 'L', 3.0);
  st.add(1, 1, 3, 'U', 1e19);
  mip_implications_shift_row(st.s, 0, env_counter(st.env), -5);
  // 3 - 5 is -2, which is clamped to 0.
  EXPECT_EQ(st.target_list(3, 1), std::vector<double>{0.0});
  mip_implications_shift_row(st.s, 0, env_counter(st.env), 9.1e19);
  // 1e19 plus 9.1e19 is about 1.01e20, too large to be useful, so the bound becomes 1e75. The
  // entry stays in the list until a compaction.
  EXPECT_EQ(st.target_list(3, 0), std::vector<double>{1e75});
  EXPECT_EQ(st.s->has_deleted, 1);
  EXPECT_EQ(st.s->ordered, 0);
}

TEST(ImplicationStore, NegativeEntriesEndTheWalks) {
  Store st(0, 3);
  int32_t t = -7;
  EXPECT_EQ(mip_implication_next(st.s, -1, nullptr, nullptr, &t, nullptr, nullptr), -1);
  EXPECT_EQ(mip_implication_next_by_source(st.s, -1, nullptr, nullptr, &t, nullptr, nullptr), -1);
  EXPECT_EQ(mip_implication_first(st.s, 1, 0, nullptr, nullptr, &t, nullptr, nullptr), -1);
  // The start value -7 survives all three calls: outputs are left untouched when there is no
  // entry.
  EXPECT_EQ(t, -7);
  EXPECT_EQ(mip_implications_count(nullptr), 0);
}

TEST(ImplicationStore, CopyAbsorbAndApplyFixedAgree) {
  Store st(0, 6);
  st.add(0, 1, 3, 'U', 2.0);
  st.add(0, 1, 4, 'L', 1.0);
  st.add(0, 0, 3, 'L', 4.0);
  ImplicationStore *copy = nullptr;
  ASSERT_EQ(mip_copy_implications(st.env, &copy, st.s), 0);
  EXPECT_EQ(copy->duplicate_index, nullptr);
  EXPECT_EQ(mip_implications_count(copy), 3);
  Store dest(0, 6);
  // The absorbed bound for this key is 2, so the merge must keep 1. The other two keys are new,
  // which gives 3 entries.
  dest.add(0, 1, 3, 'U', 1.0);   // stronger than the copy's: kept
  const char types[] = "BBBCCC";
  ASSERT_EQ(mip_implications_absorb(dest.env, dest.s, copy, dest.lower.data(), dest.upper.data(), types), 0);
  EXPECT_EQ(mip_implications_count(copy), 0);
  EXPECT_EQ(mip_implications_count(dest.s), 3);
  std::vector<double> lo(6, 0.0), up(6, 5.0);
  // Equal bounds fix column 0 at 1, so only entries with source value 1 apply. lo[3] stays 0
  // because its entry belongs to value 0, exercised by the second pair of vectors.
  lo[0] = up[0] = 1.0;
  mip_implications_apply_fixed(dest.s, 0, lo.data(), up.data(), env_counter(dest.env));
  EXPECT_EQ(up[3], 1.0);
  EXPECT_EQ(lo[4], 1.0);
  EXPECT_EQ(lo[3], 0.0);
  std::vector<double> lo0(6, 0.0), up0(6, 5.0);
  up0[0] = 0.0;
  mip_implications_apply_fixed(dest.s, 0, lo0.data(), up0.data(), env_counter(dest.env));
  EXPECT_EQ(lo0[3], 4.0);
  mip_free_implications(st.env, &copy);
  // Grouping by target column keeps slot order.
  std::vector<int64_t> begin(7), entries(3);
  mip_implications_by_target(dest.s, begin.data(), entries.data(), env_counter(dest.env));
  // Offsets delimit the groups: column 3 owns entries [0, 2) and column 4 owns [2, 3).
  EXPECT_EQ(begin[3], 0);
  EXPECT_EQ(begin[4], 2);
  EXPECT_EQ(begin[5], 3);
  EXPECT_LT(entries[0], entries[1]);
}

// The laid-out target lists of a copy are those of the copy's own links: each
// segment of the layout lists the entries a walk over next_by_target meets.
TEST(ImplicationStore, CopyLaysOutTheTargetListsOfItsLinks) {
  struct Case {
    const char *name;
    int rows, columns;
    bool delete_one;  // a deleted target list before the compaction
    int adds;
  };
  for (Case c : {Case{"columns", 0, 8, false, 12}, Case{"rows and columns", 3, 9, false, 30},
                 Case{"deleted target", 2, 10, true, 40}}) {
    Store st(c.rows, c.columns);
    // Sources are 0 to 2 and targets start at 3, so no node plays both parts. In the first case (k
    // * 5) % 5 is 0 and everything lands on column 3; in the others the divisor is 9 and targets
    // spread over 3 to 11, rows included.
    for (int k = 0; k < c.adds; ++k)
      st.add(k % 3, k % 2, 3 + (k * 5) % (c.columns + c.rows - 3), k % 3 ? 'U' : 'L', 1 + k % 4);
    if (c.delete_one) mip_implications_delete_column_target(st.s, 4, env_counter(st.env));
    mip_implications_compact(st.env, st.s);
    ASSERT_EQ(st.s->walk_ready, 1) << c.name;
    ImplicationStore *copy = nullptr;
    ASSERT_EQ(mip_copy_implications(st.env, &copy, st.s), 0) << c.name;
    ASSERT_EQ(copy->walk_ready, 1) << c.name;
    const int64_t nodes = static_cast<int64_t>(c.columns) + c.rows;
    int64_t at = 0;
    for (int v = 0; v < 2; ++v)
      for (int64_t j = 0; j < nodes; ++j) {
        // Checked for sources and empty nodes too: their segment is empty, so its start equals the
        // running position.
        EXPECT_EQ(copy->walk_begin[v * nodes + j], at) << c.name << " list " << v << " node " << j;
        int32_t target = -1;
        int64_t e = mip_implication_first(copy, static_cast<int>(j), v, nullptr, nullptr, &target, nullptr, nullptr);
        // A node's two heads serve either as source lists by value or as target lists by sense. A
        // head whose target is another node is a source list and has no segment here.
        if (e < 0 || target != j) continue;
        for (; e >= 0; e = mip_implication_next(copy, e, nullptr, nullptr, nullptr, nullptr, nullptr), ++at) {
          ASSERT_LT(at, copy->walk_capacity) << c.name;
          const ImplicationWalkEntry &w = copy->walk[at];
          int32_t source = -1, value = -1, tag = -1;
          double bound = 0;
          mip_implication_get(copy, e, &source, &value, nullptr, nullptr, &bound, &tag);
          EXPECT_EQ(w.entry, e) << c.name;
          EXPECT_EQ(w.source, source) << c.name;
          EXPECT_EQ(w.source_value, value) << c.name;
          EXPECT_EQ(w.tag, tag) << c.name;
          EXPECT_EQ(w.bound, bound) << c.name;
        }
      }
    EXPECT_EQ(copy->walk_begin[2 * nodes], at) << c.name;
    // Guards against passing with nothing compared.
    EXPECT_GT(at, 0) << c.name;
    mip_free_implications(st.env, &copy);
  }
}

TEST(ImplicationStore, ClearEmptiesAndTheStoreIsReusable) {
  for (int adds : {1, 40}) {   // entry-by-entry and block reset
    Store st(2, 10);
    for (int k = 0; k < adds; ++k) st.add(k % 3, k % 2, 3 + k % 7, k % 2 ? 'U' : 'L', k);
    mip_clear_implications(st.s, env_counter(st.env));
    EXPECT_EQ(mip_implications_count(st.s), 0);
    for (int j = 0; j < 12; ++j) {
      EXPECT_EQ(st.s->heads[0][j], -1);
      EXPECT_EQ(st.s->heads[1][j], -1);
    }
    // In the run of 40 this key was already added at k = 15 with bound 15, so clearing must also
    // forget old keys for the new entry to be linked with bound 2.
    st.add(0, 1, 4, 'U', 2.0);
    EXPECT_EQ(st.target_list(4, 0), std::vector<double>{2.0});
  }
}

}  // namespace
