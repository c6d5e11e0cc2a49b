// The heuristic statistics: creation (zeroed slots, 38 units charged, 1001
// with the pointer nulled), the three slot-by-slot operations with their
// guards, and the release of a table.
#include <gtest/gtest.h>

#include <cstring>

#include "mip/records/heur_stats.h"
#include "runtime/clk.h"
#include "test_support.h"

namespace {

// Gives the three counters of a slot different values that also change with k, so a swapped field
// or a shifted slot shows up: base 10 at slot 2 gives 12, 22 and 44.
void fill(HeuristicStats *s, int64_t base) {
  for (int k = 0; k < HEUR_STAT_SLOTS; ++k) s->slot[k] = {base + k, 2 * base + k, 3 * base + 7 * k};
}

bool equal(const HeuristicStats *a, const HeuristicStats *b) {
  return std::memcmp(a->slot, b->slot, sizeof a->slot) == 0;
}

TEST(HeuristicStats, CreationZeroesEverySlotAndCharges38Units) {
  vtest::TestEnv env;
  WorkCounter *c = env_counter(env);
  const uint64_t before = c->count;
  HeuristicStats *s = nullptr;
  ASSERT_EQ(heur_create_stats(env, &s), 0);
  ASSERT_NE(s, nullptr);
  // The charge is scaled by the counter's own shift: 38 units at shift 0, 152 at shift 2. The mask
  // keeps the shift count below 64, where a 64-bit shift is defined.
  EXPECT_EQ(c->count - before, static_cast<uint64_t>(38) << (c->shift & 63));
  for (const HeuristicStatSlot &slot : s->slot) {
    EXPECT_EQ(slot.n_found, 0);
    EXPECT_EQ(slot.n_fruitless, 0);
    EXPECT_EQ(slot.work_units, 0);
  }
  heur_free_stats(env, &s);
  EXPECT_EQ(s, nullptr);
  heur_free_stats(env, &s);   // a null table is nothing
  heur_free_stats(env, nullptr);
}

TEST(HeuristicStats, OutOfMemoryGives1001AndNoTable) {
  vtest::FailingEnv fail(0);
  // Starts non-null on purpose, so the null check below proves that the failed call wrote the
  // pointer; the address is never read as a table.
  HeuristicStats *s = reinterpret_cast<HeuristicStats *>(&fail);
  EXPECT_EQ(heur_create_stats(&fail.env, &s), VRNERR_NO_MEMORY);
  EXPECT_EQ(s, nullptr);
}

TEST(HeuristicStats, AddSubtractCopySlotBySlot) {
  vtest::TestEnv env;
  HeuristicStats *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(heur_create_stats(env, &a), 0);
  ASSERT_EQ(heur_create_stats(env, &b), 0);
  ASSERT_EQ(heur_create_stats(env, &c), 0);
  fill(a, 10);
  fill(b, 100);
  heur_stats_add(b, a);   // b := b + a
  for (int k = 0; k < HEUR_STAT_SLOTS; ++k) {
    // At slot 3 the sums are 13 + 103 = 116, 23 + 223 = 226 and 51 + 321 = 372.
    EXPECT_EQ(b->slot[k].n_found, 110 + 2 * k);
    EXPECT_EQ(b->slot[k].n_fruitless, 220 + 2 * k);
    EXPECT_EQ(b->slot[k].work_units, 330 + 14 * k);
  }
  // Here the table that changes is the second argument, whereas the add changes its first.
  // Refilling c with base 100 rebuilds what b held before the add.
  heur_stats_subtract(a, b);   // b := b - a
  fill(c, 100);
  EXPECT_TRUE(equal(b, c));
  // A copy then the subtraction of the source leaves every counter 0.
  heur_stats_copy(a, b);
  EXPECT_TRUE(equal(a, b));
  heur_stats_subtract(a, b);
  for (const HeuristicStatSlot &slot : b->slot) {
    EXPECT_EQ(slot.n_found, 0);
    EXPECT_EQ(slot.n_fruitless, 0);
    EXPECT_EQ(slot.work_units, 0);
  }
  heur_free_stats(env, &a);
  heur_free_stats(env, &b);
  heur_free_stats(env, &c);
}

TEST(HeuristicStats, SameTableOrNullChangesNothing) {
  vtest::TestEnv env;
  HeuristicStats *a = nullptr, *ref = nullptr;
  ASSERT_EQ(heur_create_stats(env, &a), 0);
  ASSERT_EQ(heur_create_stats(env, &ref), 0);
  fill(a, 5);
  fill(ref, 5);
  // Without the same-table guard this would zero a, and the add would double it; either would
  // differ from ref at the end.
  heur_stats_subtract(a, a);
  heur_stats_add(a, a);
  heur_stats_copy(a, a);
  heur_stats_add(a, nullptr);
  heur_stats_subtract(nullptr, a);
  heur_stats_copy(nullptr, a);
  heur_stats_copy(a, nullptr);
  EXPECT_TRUE(equal(a, ref));
  heur_free_stats(env, &a);
  heur_free_stats(env, &ref);
}

}  // namespace
