// The separation round's calling contract where no separator finds anything:
// a flag word of 0, flow covers alone (reached only through the MIR/flow
// separator), and the offers of empty user-cut and rejected-cut sets leave both
// budget counters as they were and return 0, and no separator is called (the
// round's tally of calls per family stays as it was).
#include <gtest/gtest.h>

#include <cstdint>

#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/cuts/round.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

TEST(SeparationRound, NothingToSeparateLeavesTheBudget) {
  vtest::TestEnv env;
  auto *mip = static_cast<MipObject *>(mem_calloc(env->allocator, 1, sizeof(MipObject)));
  ASSERT_NE(mip, nullptr);
  ASSERT_EQ(cut_create_pool(env, 3, 1, &mip->transformed_cuts), 0);
  ASSERT_EQ(cut_create_cutset(env, 10, 10, -2, 0, nullptr, &mip->cut_set_2), 0);
  MipSearchRecord search{};
  double x[3] = {0.5, 0.5, 0.5};
  search.lp_x = x;
  SeparationRound round{nullptr, nullptr, nullptr, mip, &search, nullptr, 0, 0, 1, 0, 3, 0, nullptr};
  struct Case {
    const char *what;
    uint32_t flags;
    int cuts;
  };
  const Case cases[] = {
      {"flag word 0", 0, 7},
      {"flow covers alone", SEP_FLOW_COVERS, 7},
      {"empty user-cut and rejected-cut sets", SEP_USER_CUTS | SEP_REJECTED_CUTS, 7},
      {"no room left", SEP_USER_CUTS, 0},
  };
  for (const Case &c : cases) {
    SeparatorTally before[2][CUT_TYPE_COUNT];
    for (int k = 0; k < 2; ++k)
      for (int t = 0; t < CUT_TYPE_COUNT; ++t) before[k][t] = mip_separator_tally(k, t);
    int cuts = c.cuts;
    int64_t nnz = 100;
    EXPECT_EQ(mip_run_separators(env, &round, c.flags, 5, &cuts, &nnz, nullptr), 0) << c.what;
    EXPECT_EQ(cuts, c.cuts) << c.what;
    EXPECT_EQ(nnz, 100) << c.what;
    EXPECT_EQ(cut_cutset_live_count(cut_slot_cutset(mip->transformed_cuts, 0)), 0) << c.what;
    for (int k = 0; k < 2; ++k)
      for (int t = 0; t < CUT_TYPE_COUNT; ++t) {
        EXPECT_EQ(mip_separator_tally(k, t).calls, before[k][t].calls) << c.what << ", cut type " << t;
        EXPECT_EQ(mip_separator_tally(k, t).added, before[k][t].added) << c.what << ", cut type " << t;
      }
  }
  cut_free_cutset(&mip->cut_set_2);
  cut_free_pool(&mip->transformed_cuts);
  mem_free(env->allocator, &mip);
}

}  // namespace
