// The root's big-M test: blocks of one binary y and three continuous columns
// x1, x2, x3 in [0, 2000], linked by x_j - 1000 y <= 0 and asked for
// x1 + x2 + x3 >= 0.5, with the cost y.  The root LP sits at y = 1/6000 in
// the blocks, x_j = 1/6, and a column's range (1000 once the links bound it)
// is 2000 times the amount asked.  With many blocks (more than 500
// fractional binaries) the automatic cut families go off for the solve: no
// cut is applied; with 300 blocks they stay automatic and cuts are applied.
// A family the user switched on stays on.  Probing is off (it would fix
// every y at 1 before the root LP).  Every block needs y = 1: the optimum is
// the block count.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

VRNLPptr big_m_blocks(VRNENVptr env, int blocks) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "bigm");
  if (st || !lp) return nullptr;
  for (int b = 0; b < blocks; ++b) {
    const double obj[] = {1, 0, 0, 0}, lb[] = {0, 0, 0, 0}, ub[] = {1, 2000, 2000, 2000};
    const char types[] = {'B', 'C', 'C', 'C'};
    if (VRNnewcols(env, lp, 4, obj, lb, ub, types, nullptr)) return nullptr;
    const int y = 4 * b;
    for (int j = 1; j <= 3; ++j) {
      const double rhs = 0, val[] = {1, -1000};
      const int ind[] = {y + j, y}, beg = 0;
      const char sense = 'L';
      if (VRNaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr)) return nullptr;
    }
    const double rhs = 0.5, val[] = {1, 1, 1};
    const int ind[] = {y + 1, y + 2, y + 3}, beg = 0;
    const char sense = 'G';
    if (VRNaddrows(env, lp, 0, 1, 3, &rhs, &sense, &beg, ind, val, nullptr, nullptr)) return nullptr;
  }
  return lp;
}

TEST(RootCutSwitch, BigMRootSwitchesTheAutomaticFamiliesOff) {
  struct Case {
    int blocks;
    int mir;     // VRN_PARAM_MIRCUTS as the user sets it
    bool off;    // the automatic families go off
  };
  const Case cases[] = {{600, 0, true}, {700, 0, true}, {600, 1, true}, {300, 0, false}};
  for (const Case &c : cases) {
    vtest::ApiEnv api;
    VRNLPptr lp = big_m_blocks(api.env, c.blocks);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_PREIND, 0), 0);
    ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_PROBE, -1), 0);
    ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_THREADS, 1), 0);
    ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_MIRCUTS, c.mir), 0);
    // The one-pivot penalties of the Gomory and lift-and-project separators
    // would fix every y at 1 at the root (the down side of a y is empty), so
    // that no cut is needed.
    ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_FRACCUTS, -1), 0);
    ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_LANDPCUTS, -1), 0);
    ASSERT_EQ(VRNmipopt(api.env, lp), 0);
    EXPECT_EQ(VRNgetstat(api.env, lp), 101) << c.blocks;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
    EXPECT_NEAR(z, c.blocks, 1e-6) << c.blocks;
    int total = 0, mir = 0;
    for (int t = 0; t < CUT_TYPE_COUNT; ++t) {
      int count = 0;
      ASSERT_EQ(VRNgetnumcuts(api.env, lp, t, &count), 0);
      total += count;
      if (t == CUT_MIR) mir = count;
    }
    if (!c.off) {
      EXPECT_GT(total, 0) << c.blocks << " blocks";
    } else if (c.mir == 0) {
      EXPECT_EQ(total, 0) << c.blocks << " blocks";
    } else {
      // Only the family the user asked for separates.
      EXPECT_GT(mir, 0) << c.blocks << " blocks";
      EXPECT_EQ(total, mir) << c.blocks << " blocks";
    }
    VRNfreeprob(api.env, &lp);
  }
}

}  // namespace
