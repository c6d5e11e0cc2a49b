// The clone environments of the parallel workers: they carry the settings a
// worker needs (one thread, a raised random seed, no shared log file, the
// informational callback on the first clone only) and give their work back to
// the parent when freed.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/clone_environments.h"
#include "runtime/param.h"
#include "test_support.h"

TEST(ConcurrentClones, CarryTheWorkerSettingsAndGiveTheirWorkBack) {
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  Environment *e = env.env;
  e->lp_params->threads = 4;
  e->lp_params->randomseed = 77;
  clk_charge(env_counter(e), 1000);
  const uint64_t before = env_counter(e)->count;
  ASSERT_EQ(brn_create_clones(e, 3), 0);
  const uint64_t after = env_counter(e)->count;
  ASSERT_EQ(e->clone_count, 3);
  for (int k = 0; k < 3; ++k) {
    Environment *c = e->clones[k];
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->clone_index, k);
    EXPECT_EQ(c->parent, e);
    EXPECT_EQ(c->lp_params->threads, 1);
    EXPECT_EQ(c->lp_params->randomseed, 77 + k);
    EXPECT_EQ(c->state, k == 0 ? 0 : 2);
    EXPECT_NE(env_counter(c), env_counter(e));
    // Each clone's count starts at the parent's count when it was made.
    EXPECT_GE(env_counter(c)->count, before);
    EXPECT_LE(env_counter(c)->count, after);
    EXPECT_EQ(c->lp_params->log_file, nullptr);
  }
  // The parent continues at the largest clone count.
  clk_charge(env_counter(e->clones[1]), 5000);
  const uint64_t largest = env_counter(e->clones[1])->count;
  brn_free_clones(e);
  EXPECT_EQ(e->clone_count, 0);
  EXPECT_EQ(e->clones, nullptr);
  EXPECT_EQ(e->child_count, 0);
  EXPECT_GE(env_counter(e)->count, largest);
  // A new set replaces an old one; a negative count is refused.
  ASSERT_EQ(brn_create_clones(e, 2), 0);
  ASSERT_EQ(brn_create_clones(e, 1), 0);
  EXPECT_EQ(e->clone_count, 1);
  EXPECT_EQ(e->child_count, 1);
  EXPECT_EQ(brn_create_clones(e, -1), 1001);
  EXPECT_EQ(e->clone_count, 0);
  EXPECT_EQ(e->child_count, 0);
  // Clones left at closing are freed with the environment.
  ASSERT_EQ(brn_create_clones(e, 2), 0);
}

TEST(ConcurrentClones, TheInformationalCallbackStaysWithTheFirstCloneOnly) {
  vtest::TestEnv env;
  Environment *e = env.env;
  auto fn = reinterpret_cast<CallbackFn>(+[](void *) { return 0; });
  e->mip_params->callbacks.info = fn;
  int handle = 0;
  e->mip_params->callbacks.info_handle = &handle;
  ASSERT_EQ(brn_create_clones(e, 2), 0);
  EXPECT_EQ(e->clones[0]->mip_params->callbacks.info, fn);
  EXPECT_EQ(e->clones[0]->mip_params->callbacks.info_handle, &handle);
  EXPECT_EQ(e->clones[1]->mip_params->callbacks.info, nullptr);
  EXPECT_EQ(e->clones[1]->mip_params->callbacks.info_handle, nullptr);
  brn_free_clones(e);
}

// The parent continues at the largest clone count, plus one unit per clone for
// the release; clone counts below the parent's do not lower it.
TEST(ConcurrentClones, TheParentTakesTheLargestCloneCount) {
  {
    vtest::TestEnv env;
    Environment *e = env.env;
    ASSERT_EQ(brn_create_clones(e, 3), 0);
    const int shift = env_counter(e)->shift & 63;
    env_counter(e)->count = 600;
    const uint64_t clones[3] = {500, 900, 700};
    for (int k = 0; k < 3; ++k) env_counter(e->clones[k])->count = clones[k];
    brn_free_clones(e);
    EXPECT_EQ(env_counter(e)->count, 900 + (uint64_t{3} << shift));
  }
  {
    vtest::TestEnv env;
    Environment *e = env.env;
    ASSERT_EQ(brn_create_clones(e, 3), 0);
    const int shift = env_counter(e)->shift & 63;
    env_counter(e)->count = 1000;
    for (int k = 0; k < 3; ++k) env_counter(e->clones[k])->count = 500;
    brn_free_clones(e);
    EXPECT_GE(env_counter(e)->count, 1000 + (uint64_t{3} << shift));
  }
}

// Clone k draws from seed + k; a count of 0 makes no clone.
TEST(ConcurrentClones, SeedsRiseByTheIndexAndACountOfZeroMakesNone) {
  vtest::TestEnv env;
  Environment *e = env.env;
  e->lp_params->randomseed = 1000;
  ASSERT_EQ(brn_create_clones(e, 0), 0);
  EXPECT_EQ(e->clone_count, 0);
  EXPECT_EQ(e->clones, nullptr);
  ASSERT_EQ(brn_create_clones(e, 3), 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(e->clones[k]->lp_params->randomseed, 1000 + k);
    EXPECT_EQ(e->clones[k]->lp_params->threads, 1);
  }
  brn_free_clones(e);
}

// With the automatic clock and more than one thread the clones measure wall
// time; a clock type the parent chose is kept.
TEST(ConcurrentClones, ClonesOfAParallelParentUseTheWallClock) {
  struct Case {
    int clocktype, threads, expected;
  };
  const Case cases[] = {{0, 4, 2}, {1, 4, 1}, {0, 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.clocktype * 10 + c.threads);
    vtest::TestEnv env;
    Environment *e = env.env;
    e->lp_params->clocktype = c.clocktype;
    e->lp_params->threads = c.threads;
    ASSERT_EQ(brn_create_clones(e, 2), 0);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(e->clones[k]->lp_params->clocktype, c.expected);
    brn_free_clones(e);
  }
}

// A clone names its parent; a child that is no clone, a clone of a set that
// was replaced and a root name none.
TEST(ConcurrentClones, AClonesParentIsTheEnvironmentItBelongsTo) {
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  Environment *e = env.env;
  EXPECT_EQ(brn_clone_parent(nullptr), nullptr);
  EXPECT_EQ(brn_clone_parent(e), nullptr);
  ASSERT_EQ(brn_create_clones(e, 2), 0);
  EXPECT_EQ(brn_clone_parent(e->clones[0]), e);
  EXPECT_EQ(brn_clone_parent(e->clones[1]), e);
  int st = 0;
  Environment *child = env_create_child(e, 1, &st);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(brn_clone_parent(child), nullptr);
  // A child whose index names a clone slot it does not hold.
  child->clone_index = 1;
  EXPECT_EQ(brn_clone_parent(child), nullptr);
  child->clone_index = 5;
  EXPECT_EQ(brn_clone_parent(child), nullptr);
  EXPECT_EQ(env_free_child(e, &child), 0);
  brn_free_clones(e);
}
