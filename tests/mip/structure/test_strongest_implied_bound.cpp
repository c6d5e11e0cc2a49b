// The strongest implied bound at a point: over the target list of a column or
// a row, with column and row sources, deleted entries, tags below the minimum
// and bounds that cannot help, the entry and value it returns and the work it
// charges are those of a direct reading of the definition over every stored
// entry, before and after compaction reorders the lists; and after each kind
// of change that follows a compaction, the laid-out copy of the lists gives
// what a walk over the links gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mip_fixture.h"
#include "mip/records/object.h"
#include "mip/structure/implications.h"
#include "mip/structure/implied_bounds.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

struct Best {
  int64_t entry;
  double value;
  uint64_t units;
};

// The definition: every entry of the store with that target and sense counts
// two units; an entry that is deleted, tagged below the minimum, has a row
// source without slacks, or (column target) is no tighter than the current
// bound gives nothing; the others give h - (h - D) w (column target, D the
// current bound) or h - h w (row target), w the distance of the source from
// its implying value; the strongest value beyond the start value wins.
Best reference(const ImplicationStore *s, int node, char sense, const double *lower, const double *upper,
               const double *x, const double *slacks, int min_tag) {
  const int n = s->column_count;
  const bool row = node >= n;
  Best b{-1, row ? 1e-6 : sense == 'U' ? upper[node] - 1e-6 : lower[node] + 1e-6, 0};
  for (int64_t e = 0; e < s->count; ++e) {
    if (s->target[e] != node || s->sense[e] != sense) continue;
    b.units += 2;
    const double h = s->bound[e];
    if (std::fabs(h) >= 1e75 || s->tag[e] < min_tag) continue;
    const int src = s->source[e];
    if (src >= n && !slacks) continue;
    const double l = src < n ? x[src] : slacks[src - n];
    const double w = s->source_value[e] == 1 ? 1.0 - l : l;
    double v;
    if (row) {
      v = h - h * w;
    } else {
      const double D = sense == 'U' ? upper[node] : lower[node];
      if (sense == 'U' ? h >= D - 1e-10 : h <= D + 1e-10) continue;
      v = h - (h - D) * w;
    }
    if (sense == 'L' ? v > b.value : v < b.value) {
      b.value = v;
      b.entry = e;
    }
  }
  return b;
}

TEST(BestImpliedBound, AgreesWithTheDefinitionOverListsOfEveryKind) {
  // Columns s0, s1 binary, y continuous in [0, 10], z continuous in [-5, 5];
  // one row 2 s0 + y <= 12 whose slack sources implications too.
  miptest::DenseMip m({0, 0, 0, -5}, {1, 1, 10, 5}, "BBCC", {{2, 0, 1, 0}}, "L", {12});
  m.prepare();
  m.implications();
  MipObject *mip = m.object();
  ASSERT_NE(mip, nullptr);
  auto *s = static_cast<ImplicationStore *>(mip->implications.current);
  ASSERT_NE(s, nullptr);
  const int n = 4, row = n;
  struct Add {
    int source, value, target;
    char sense;
    double bound;
    int tag;
  };
  const Add adds[] = {
      {0, 1, 2, 'U', 2.0, 0},   {1, 0, 2, 'U', 4.5, 1},  {1, 1, 2, 'U', 7.0, 0},  {row, 0, 2, 'U', 3.0, 0},
      {0, 0, 2, 'U', 10.0, 0},  // no tighter than y <= 10
      {0, 1, 2, 'L', 6.0, 1},   {1, 1, 2, 'L', 1.5, 0},  {row, 1, 2, 'L', 5.0, 0}, {0, 0, 3, 'U', -1.0, 0},
      {1, 1, 3, 'U', 2.5, 1},   {0, 1, 3, 'L', 4.0, 0},  {0, 1, row, 'L', 3.0, 0}, {1, 0, row, 'L', 6.0, 1},
      {row, 1, 2, 'U', 1.0, 0},   // deleted below
  };
  for (const Add &a : adds)
    ASSERT_EQ(mip_add_implication(m.environment(), s, mip->lower_bounds, mip->upper_bounds, a.source, a.target,
                                  a.bound, 'C', a.sense, a.value, a.tag),
              0);
  s->bound[s->count - 1] = 1e75;   // deleted, still linked
  s->has_deleted = 1;
  struct Point {
    double s0, s1, slack;
    double y_hi, z_lo;   // current bounds of y (upper) and z (lower)
  };
  const Point points[] = {{1, 0, 0.5, 10, -5}, {0.5, 0.25, 0, 10, -5}, {0, 1, 1, 6.5, 0},
                          {0.2, 0.8, 0.3, 3, 3.5},  {1, 1, 0, 2, 4.5}};
  int found = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) mip_implications_compact(m.environment(), s);   // lists in working order
    for (const Point &p : points) {
      const double x[n] = {p.s0, p.s1, 5, 0};
      const double lower[n] = {0, 0, 0, p.z_lo}, upper[n] = {1, 1, p.y_hi, 5};
      const double slacks[1] = {p.slack};
      for (int node : {2, 3, row})
        for (char sense : {'U', 'L'})
          for (int min_tag : {0, 1})
            for (const double *sl : {slacks, static_cast<const double *>(nullptr)}) {
              SCOPED_TRACE(std::string("pass ") + std::to_string(pass) + " node " + std::to_string(node) + " " +
                           sense + " tag " + std::to_string(min_tag) + (sl ? " slacks" : ""));
              const Best want = reference(s, node, sense, lower, upper, x, sl, min_tag);
              WorkCounter counter{0, 0};
              Best got{-2, 0, 0};
              mip_best_implied_bound(mip, node, sense, lower, upper, x, sl, &got.entry, &got.value, min_tag,
                                     &counter);
              got.units = counter.count;
              EXPECT_EQ(got.entry, want.entry);
              EXPECT_EQ(got.value, want.value);
              EXPECT_EQ(got.units, want.units - (pass == 1 && node == 2 && sense == 'U' ? 2 : 0));
              found += want.entry >= 0;
            }
    }
  }
  EXPECT_GT(found, 40);
}

// What the strongest implied bound gives over the links alone (the laid-out
// copy of the lists marked stale for the one call).
Best over_links(MipObject *mip, ImplicationStore *s, int node, char sense, const double *lower, const double *upper,
                const double *x, const double *slacks, int min_tag) {
  const int32_t ready = s->walk_ready;
  s->walk_ready = 0;
  WorkCounter counter{0, 0};
  Best b{-2, 0, 0};
  mip_best_implied_bound(mip, node, sense, lower, upper, x, slacks, &b.entry, &b.value, min_tag, &counter);
  b.units = counter.count;
  s->walk_ready = ready;
  return b;
}

TEST(BestImpliedBound, ChangesAfterCompactionAreReadAsTheLinksHoldThem) {
  // Columns s0, s1, s2 binary, y in [0, 10], z in [-5, 5]; one row whose slack
  // sources and receives implications.  Equal bounds from different sources
  // make ties that only the list order decides.
  struct Add {
    int source, value, target;
    char sense;
    double bound;
  };
  const int n = 5, row = n;
  const Add adds[] = {
      {0, 1, 3, 'U', 2.0},  {1, 0, 3, 'U', 4.5},  {2, 1, 3, 'U', 2.0},  {row, 0, 3, 'U', 3.0}, {1, 1, 3, 'L', 1.5},
      {0, 1, 3, 'L', 6.0},  {2, 0, 3, 'L', 6.0},  {row, 1, 3, 'L', 5.0}, {0, 0, 4, 'U', -1.0}, {1, 1, 4, 'U', 2.5},
      {0, 1, 4, 'L', 4.0},  {2, 1, 4, 'L', 4.0},  {0, 1, row, 'L', 3.0}, {1, 0, row, 'L', 6.0},
  };
  enum Change { kNone, kAdd, kTighten, kDeleteColumn, kDeleteRow, kShiftRow, kClear, kCopy };
  for (Change change : {kNone, kAdd, kTighten, kDeleteColumn, kDeleteRow, kShiftRow, kClear, kCopy}) {
    SCOPED_TRACE("change " + std::to_string(change));
    miptest::DenseMip m({0, 0, 0, 0, -5}, {1, 1, 1, 10, 5}, "BBBCC", {{2, 0, 1, 1, 0}}, "L", {12});
    m.prepare();
    m.implications();
    Environment *env = m.environment();
    MipObject *mip = m.object();
    ASSERT_NE(mip, nullptr);
    auto *s = static_cast<ImplicationStore *>(mip->implications.current);
    ASSERT_NE(s, nullptr);
    for (const Add &a : adds)
      ASSERT_EQ(mip_add_implication(env, s, mip->lower_bounds, mip->upper_bounds, a.source, a.target, a.bound, 'C',
                                    a.sense, a.value, 0),
                0);
    mip_implications_compact(env, s);
    ASSERT_EQ(s->walk_ready, 1);   // the laid-out copy is what the calls below read first
    WorkCounter *wc = env_counter(env);
    switch (change) {
      case kNone: break;
      case kAdd:   // a new strongest entry at the front of y's 'U' list and of z's 'L' list
        ASSERT_EQ(mip_add_implication(env, s, mip->lower_bounds, mip->upper_bounds, 1, 3, 0.5, 'C', 'U', 1, 0), 0);
        ASSERT_EQ(mip_add_implication(env, s, mip->lower_bounds, mip->upper_bounds, 2, 4, 4.5, 'C', 'L', 0, 0), 0);
        break;
      case kTighten:   // the same key again: only the stored bound moves
        ASSERT_EQ(mip_add_implication(env, s, mip->lower_bounds, mip->upper_bounds, 1, 3, 0.25, 'C', 'U', 0, 0), 0);
        ASSERT_EQ(mip_add_implication(env, s, mip->lower_bounds, mip->upper_bounds, 1, row, 9.0, 'C', 'L', 0, 0), 0);
        break;
      case kDeleteColumn: mip_implications_delete_column_target(s, 3, wc); break;
      case kDeleteRow: mip_implications_delete_row_target(s, 0, wc); break;
      case kShiftRow: mip_implications_shift_row(s, 0, wc, -2.0); break;
      case kClear:
        mip_clear_implications(s, wc);
        ASSERT_EQ(mip_add_implication(env, s, mip->lower_bounds, mip->upper_bounds, 0, 3, 7.0, 'C', 'U', 1, 0), 0);
        break;
      case kCopy: {
        ImplicationStore *copy = nullptr;
        ASSERT_EQ(mip_copy_implications(env, &copy, s), 0);
        ASSERT_EQ(copy->walk_ready, 1);
        mip_set_implication_store(env, mip, copy);
        s = copy;
        break;
      }
    }
    const double points[][4] = {{1, 0, 0.5, 0.5}, {0.5, 0.25, 0, 0}, {0, 1, 1, 1}, {0.2, 0.8, 0.3, 0.6}};
    auto check = [&]() {
    int found = 0;
    for (const auto &p : points) {
      const double x[n] = {p[0], p[1], p[2], 5, 0};
      const double lower[n] = {0, 0, 0, 0, -5}, upper[n] = {1, 1, 1, 10, 5};
      const double slacks[1] = {p[3]};
      for (int node : {3, 4, row})
        for (char sense : {'U', 'L'})
          for (const double *sl : {slacks, static_cast<const double *>(nullptr)}) {
            SCOPED_TRACE("node " + std::to_string(node) + " " + sense + (sl ? " slacks" : ""));
            const Best want = over_links(mip, s, node, sense, lower, upper, x, sl, 0);
            WorkCounter counter{0, 0};
            Best got{-2, 0, 0};
            mip_best_implied_bound(mip, node, sense, lower, upper, x, sl, &got.entry, &got.value, 0, &counter);
            got.units = counter.count;
            EXPECT_EQ(got.entry, want.entry);
            EXPECT_EQ(got.value, want.value);
            EXPECT_EQ(got.units, want.units);
            // The definition gives the same value (a tie may name another entry).
            const Best def = reference(s, node, sense, lower, upper, x, sl, 0);
            EXPECT_EQ(got.value, def.value);
            found += got.entry >= 0;
          }
    }
    return found;
    };
    EXPECT_GT(check(), change == kClear ? 0 : 10);
    // Compacting again lays the changed lists out, and they read the same.
    mip_implications_compact(env, s);
    EXPECT_EQ(s->walk_ready, 1);
    EXPECT_GT(check(), change == kClear ? 0 : 10);
  }
}

}  // namespace
