// The cut adder of the heuristics: into the MIP object's first cut set, or
// through a slot of the cut pool into the node LP as rows.
#include <gtest/gtest.h>

#include "mip/records/cut_pool.h"
#include "mip/heur/common.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

TEST(HeurAddCut, IntoTheFirstSetOrThroughTheSlotIntoTheLp) {
  vtest::TestEnv t;
  Environment *env = t.env;
  // A node LP of three columns and one row.
  int st = 0;
  vrnlp *lp = reinterpret_cast<vrnlp *>(VRNcreateprob(reinterpret_cast<VRNENVptr>(env), &st, "node"));
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(vtest::copy_dense_lp(reinterpret_cast<VRNENVptr>(env), reinterpret_cast<VRNLPptr>(lp), 1, {1, 1, 1},
                                 {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}}, "L", {2}),
            0);
  MipObject mip{};
  ASSERT_EQ(cut_create_cutset(env, 4, 16, 1, 1, nullptr, &mip.cut_set_1), 0);
  CutPool *pool = nullptr;
  ASSERT_EQ(cut_create_pool(env, 1, 1, &pool), 0);
  MipSearchRecord rec{};
  int32_t cols[] = {0, 2};
  double vals[] = {1, 1};
  // to_slot 0: the first set only, the LP unchanged.
  ASSERT_EQ(heur_add_cut(env, &mip, lp, pool, &rec, CUT_TIGHTEN, 1, 2, cols, vals, 'L', 1, 0, 0), 0);
  EXPECT_EQ(cut_cutset_live_count(mip.cut_set_1), 1);
  EXPECT_EQ(lp->data->nrows, 1);
  // to_slot 1: merged into the pool and installed as a row ('G' stored negated).
  int32_t cols2[] = {1, 2};
  double vals2[] = {1, 1};
  ASSERT_EQ(heur_add_cut(env, &mip, lp, pool, &rec, CUT_TIGHTEN, 1, 2, cols2, vals2, 'G', 1, 0, 1), 0);
  EXPECT_EQ(lp->data->nrows, 2);
  EXPECT_EQ(rec.cut_active_position, 1);
  EXPECT_EQ(lp->data->sense[1], 'L');
  EXPECT_EQ(lp->data->rhs[1], -1);
  cut_free_pool(&pool);
  cut_free_cutset(&mip.cut_set_1);
  VRNfreeprob(reinterpret_cast<VRNENVptr>(env), reinterpret_cast<VRNLPptr *>(&lp));
}

}  // namespace
