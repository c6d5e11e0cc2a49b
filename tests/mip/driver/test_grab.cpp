// VRNEgrabnodes on small maximisation knapsacks whose optimum the test finds
// itself: every open node of a search stopped by its node limit, each solved
// as a subproblem of the model, together with the search's incumbent hold the
// optimum; no node bound (in the model's sense) lies below its subproblem's
// optimum; a space too small gives 1207 with the exact surplus and leaves the
// tree as it was; a problem never solved and a grab of no node give nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Model {
  explicit Model(const miptest::SmallMip &t, int presolve) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
    VRNsetdblparam(env, VRN_PARAM_EPGAP, 0.0);
    VRNsetdblparam(env, VRN_PARAM_EPAGAP, 0.0);
    lp = VRNcreateprob(env, &st, t.name.c_str());
    loaded = miptest::copy_small_mip(env, lp, t);
  }
  ~Model() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  bool loaded = false;
};

struct Case {
  uint64_t seed;
  int presolve;
};

class GrabNodes : public ::testing::TestWithParam<Case> {};

TEST_P(GrabNodes, OpenNodesOfAStoppedSearchHoldTheOptimum) {
  const Case &c = GetParam();
  const miptest::SmallMip t = miptest::random_knapsack(16, 3, c.seed);
  const double optimum = miptest::binary_optimum(t);
  Model m(t, c.presolve);
  ASSERT_TRUE(m.loaded);
  // Never solved: nothing to take.
  int nodes = -1, bounds = -1, rows = -1, nz = -1, sb = -1, sr = -1, sz = -1;
  ASSERT_EQ(VRNEgrabnodes(m.env, m.lp, &nodes, nullptr, &bounds, nullptr, nullptr, nullptr, nullptr, 0, &sb, &rows,
                          nullptr, nullptr, nullptr, 0, &sr, &nz, nullptr, nullptr, nullptr, 0, &sz, 10),
            0);
  EXPECT_EQ(nodes, 0);
  VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 6);
  VRNsetintparam(m.env, VRN_PARAM_CUTPASS, -1);
  VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, -1);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int left = VRNgetnodeleftcnt(m.env, m.lp);
  if (left == 0) GTEST_SKIP() << "the search ended within its node limit";
  // No node asked for: none taken.
  ASSERT_EQ(VRNEgrabnodes(m.env, m.lp, &nodes, nullptr, &bounds, nullptr, nullptr, nullptr, nullptr, 0, &sb, &rows,
                          nullptr, nullptr, nullptr, 0, &sr, &nz, nullptr, nullptr, nullptr, 0, &sz, 0),
            0);
  EXPECT_EQ(nodes, 0);
  EXPECT_EQ(VRNgetnodeleftcnt(m.env, m.lp), left);
  // One bound entry of room: 1207, the exact surplus, the tree unchanged.
  std::vector<double> nodebd(left);
  std::vector<int> bdbeg(left), rowbeg(left);
  std::vector<int> one_ind(1);
  std::vector<double> one_val(1);
  std::vector<char> one_type(1);
  ASSERT_EQ(VRNEgrabnodes(m.env, m.lp, &nodes, nodebd.data(), &bounds, bdbeg.data(), one_ind.data(), one_val.data(),
                          one_type.data(), 1, &sb, &rows, rowbeg.data(), nullptr, nullptr, 0, &sr, &nz, nullptr,
                          nullptr, nullptr, 0, &sz, left),
            1207);
  EXPECT_EQ(VRNgetnodeleftcnt(m.env, m.lp), left);
  EXPECT_EQ(bounds, 1);
  ASSERT_LT(sb, 0);
  const int need = 1 - sb;
  const int need_rows = -sr, need_nz = -sz;
  ASSERT_GE(need_rows, 0);
  ASSERT_GE(need_nz, 0);
  std::vector<int> ind(need), rind(need_nz + 1), rend(need_rows + 1);
  std::vector<double> val(need), rhs(need_rows + 1), rval(need_nz + 1);
  std::vector<char> type(need), sense(need_rows + 1);
  ASSERT_EQ(VRNEgrabnodes(m.env, m.lp, &nodes, nodebd.data(), &bounds, bdbeg.data(), ind.data(), val.data(),
                          type.data(), need, &sb, &rows, rowbeg.data(), rhs.data(), sense.data(), need_rows, &sr, &nz,
                          rend.data(), rind.data(), rval.data(), need_nz, &sz, left),
            0);
  ASSERT_EQ(nodes, left);
  EXPECT_EQ(bounds, need);
  EXPECT_EQ(sb, 0);
  EXPECT_EQ(sr, 0);
  EXPECT_EQ(sz, 0);
  EXPECT_EQ(VRNgetnodeleftcnt(m.env, m.lp), 0);
  // The incumbent, then each node's subproblem.
  double best = -1e75;
  if (VRNgetobjval(m.env, m.lp, &best) != 0) best = -1e75;
  for (int k = 0; k < nodes; ++k) {
    SCOPED_TRACE("node " + std::to_string(k));
    Model sub(t, 0);
    ASSERT_TRUE(sub.loaded);
    const int b0 = bdbeg[k], b1 = k + 1 < nodes ? bdbeg[k + 1] : bounds;
    for (int e = b0; e < b1; ++e) {
      ASSERT_GE(ind[e], 0);
      ASSERT_LT(ind[e], static_cast<int>(t.obj.size()));
      ASSERT_EQ(VRNchgbds(sub.env, sub.lp, 1, &ind[e], &type[e], &val[e]), 0);
    }
    const int r0 = rowbeg[k], r1 = k + 1 < nodes ? rowbeg[k + 1] : rows;
    for (int r = r0; r < r1; ++r) {
      const int c0 = r == 0 ? 0 : rend[r - 1], zero = 0;
      ASSERT_EQ(VRNaddrows(sub.env, sub.lp, 0, 1, rend[r] - c0, &rhs[r], &sense[r], &zero, &rind[c0], &rval[c0],
                           nullptr, nullptr),
                0);
    }
    ASSERT_EQ(VRNmipopt(sub.env, sub.lp), 0);
    const int st = VRNgetstat(sub.env, sub.lp);
    ASSERT_TRUE(st == 101 || st == 103) << st;
    if (st == 103) continue;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(sub.env, sub.lp, &z), 0);
    EXPECT_GE(nodebd[k], z - 1e-6);
    best = std::max(best, z);
  }
  EXPECT_NEAR(best, optimum, 1e-6);
}

std::vector<Case> cases() {
  std::vector<Case> v;
  for (uint64_t s : {11u, 23u, 37u})
    for (int p : {0, 1}) v.push_back({s, p});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Knapsacks, GrabNodes, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return "seed" + std::to_string(i.param.seed) + (i.param.presolve ? "_presolve" : "_direct");
                         });

}  // namespace
