// The purge of slack cut rows: among the cut rows of a solved LP (rows after
// the model's, in the order of the pool's active list) the slack ones go, but
// a user cut stays; the purged cuts leave the active list and the pool's type
// counts, and go to the rejected-cut set; the model's rows stay.
// The progress threshold grows with the round; a bound proven by the root
// participants raises it while the loop lags behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/records/cut_pool.h"
#include "mip/records/cut_index_list.h"
#include "mip/records/object.h"
#include "mip/root/cut_loop.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }

TEST(SlackCutPurge, SlackRowsGoUserCutsStay) {
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "purge");
  ASSERT_EQ(st, 0);
  // max x + y  s.t.  x + 2y <= 4,  0 <= x, y <= 3: optimum x = 3, y = 0.5.
  const double obj[] = {1, 1}, ub[] = {3, 3};
  ASSERT_EQ(VRNnewcols(api.env, lp, 2, obj, nullptr, ub, nullptr, nullptr), 0);
  VRNchgobjsen(api.env, lp, VRN_MAX);
  {
    const double rhs = 4;
    const char sense = 'L';
    const int beg = 0, ind[] = {0, 1};
    const double val[] = {1, 2};
    ASSERT_EQ(VRNaddrows(api.env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  }
  Environment *env = E(api.env);
  vrnlp *p = reinterpret_cast<vrnlp *>(lp);
  auto *mip = static_cast<MipObject *>(mem_calloc(env->allocator, 1, sizeof(MipObject)));
  ASSERT_NE(mip, nullptr);
  mip->row_count = 1;
  ASSERT_EQ(cut_create_pool(env, 1, 1, &mip->transformed_cuts), 0);
  ASSERT_EQ(cut_create_cutset(env, 10, 10, 1, 1, nullptr, &mip->cut_set_1), 0);
  CutPool *pool = mip->transformed_cuts;
  struct Row {
    const char *what;
    int type;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
    bool purged;
  };
  const Row rows[] = {
      {"slack MIR cut", CUT_MIR, {0, 1}, {1, 1}, 10, true},
      {"tight cover cut", CUT_COVER, {0}, {1}, 3, false},
      {"slack user cut", CUT_USER, {1}, {1}, 2.5, false},
      {"slack clique cut", CUT_CLIQUE, {0, 1}, {1, -1}, 9, true},
  };
  for (const Row &r : rows) {
    std::vector<int32_t> ind = r.ind;
    std::vector<double> val = r.val;
    int dup = 0, pos = -1, rej = 0;
    ASSERT_EQ(cut_add_to_slot(env, pool, 0, r.type, 0, static_cast<int>(ind.size()), 'L', r.rhs, 1e75, ind.data(),
                              val.data(), &dup, &pos, &rej),
              0);
  }
  int position = 0;
  ASSERT_EQ(cut_merge_slot_into_pool(env, pool, 0, &position, nullptr), 0);
  ASSERT_EQ(cut_install_cuts_as_rows(env, p, pool, 0), 0);
  ASSERT_EQ(VRNgetnumrows(api.env, lp), 5);
  ASSERT_EQ(VRNlpopt(api.env, lp), 0);
  ASSERT_EQ(VRNgetstat(api.env, lp), VRN_STAT_OPTIMAL);
  int deleted = 0;
  ASSERT_EQ(mip_purge_slack_cuts(env, mip, p, nullptr, nullptr, nullptr, nullptr, 0, &deleted, nullptr), 0);
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(VRNgetnumrows(api.env, lp), 3);
  // The rows left: the model's row, then the tight cover cut and the user cut, in order.
  int nz = 0, beg[3] = {0}, ind[8], surplus = 0;
  double val[8];
  ASSERT_EQ(VRNgetrows(api.env, lp, &nz, beg, ind, val, 8, &surplus, 0, 2), 0);
  EXPECT_EQ(beg[2] - beg[1], 1);
  EXPECT_EQ(ind[beg[1]], 0);
  EXPECT_EQ(nz - beg[2], 1);
  EXPECT_EQ(ind[beg[2]], 1);
  // The active list and the type counts follow; the purged cuts are offered again from the rejected-cut set.
  EXPECT_EQ(cut_cutlist_count(pool->active), 2);
  EXPECT_EQ(pool->type_count[CUT_MIR], 0);
  EXPECT_EQ(pool->type_count[CUT_CLIQUE], 0);
  EXPECT_EQ(pool->type_count[CUT_COVER], 1);
  EXPECT_EQ(pool->type_count[CUT_USER], 1);
  EXPECT_EQ(cut_cutset_live_count(mip->cut_set_1), 2);
  // A second purge finds nothing more to delete.
  ASSERT_EQ(VRNlpopt(api.env, lp), 0);
  ASSERT_EQ(mip_purge_slack_cuts(env, mip, p, nullptr, nullptr, nullptr, nullptr, 0, &deleted, nullptr), 0);
  EXPECT_EQ(deleted, 0);
  cut_free_cutset(&mip->cut_set_1);
  cut_free_pool(&mip->transformed_cuts);
  mem_free(env->allocator, &mip);
  VRNfreeprob(api.env, &lp);
}

TEST(RootCutLoop, ProgressThresholdFollowsRoundAndProvenBound) {
  const double z = 10.0, z_prev = 9.0, none = -1e75;
  const double per_round = (std::fabs(z) + std::fabs(z_prev) + 1) * 5e-6;
  struct Case {
    int64_t round;
    double proven, other, expected;
  };
  const Case cases[] = {
      {0, none, none, 1e-10},
      {3, none, none, 3 * per_round + 1e-10},
      {3, 10.0, none, 0.1},                      // a tenth of the lag behind the proven bound
      {3, 10.0, 10.0, 3 * per_round + 1e-10},    // the partner's bound is as good
      {3, 8.0, none, 3 * per_round + 1e-10},     // no lag
  };
  for (const Case &c : cases) {
    const double t = mip_root_progress_threshold(c.round, z, z_prev, c.proven, c.other);
    EXPECT_NEAR(t, c.expected, 1e-15 + 1e-12 * c.expected) << "round " << c.round << " proven " << c.proven;
  }
}

}  // namespace
