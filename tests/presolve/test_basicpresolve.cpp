// VRNbasicpresolve on a problem that holds a solution: the bounds it reports
// do not depend on the scaling the optimizer left on the problem, and the
// problem keeps its solution, its status and its basis (nothing is undone that
// the query does not change).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

class BasicPresolveAfterSolve : public ::testing::TestWithParam<std::string> {};

TEST_P(BasicPresolveAfterSolve, KeepsTheSolutionAndReportsTheUnscaledBounds) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_TRUE(env);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNLPptr fresh = vtest::read_netlib(env, GetParam()), lp = vtest::read_netlib(env, GetParam());
  ASSERT_TRUE(fresh && lp);
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> lb0(n), ub0(n), lb(n), ub(n);
  std::vector<int> rs0(m), rs(m);
  ASSERT_EQ(VRNbasicpresolve(env, fresh, lb0.data(), ub0.data(), rs0.data()), 0);

  ASSERT_EQ(VRNdualopt(env, lp), 0);
  ASSERT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
  ASSERT_TRUE(lp_is_scaled(lp)) << "the model is meant to be solved scaled";
  std::vector<double> x(n), pi(m), x2(n), pi2(m);
  std::vector<int> cstat(n), rstat(m), cstat2(n), rstat2(m);
  double z = 0, z2 = 0;
  ASSERT_EQ(VRNsolution(env, lp, nullptr, &z, x.data(), pi.data(), nullptr, nullptr), 0);
  ASSERT_EQ(VRNgetbase(env, lp, cstat.data(), rstat.data()), 0);

  ASSERT_EQ(VRNbasicpresolve(env, lp, lb.data(), ub.data(), rs.data()), 0);
  EXPECT_EQ(lb, lb0);
  EXPECT_EQ(ub, ub0);
  EXPECT_EQ(rs, rs0);

  EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
  int stat = -1;
  ASSERT_EQ(VRNsolution(env, lp, &stat, &z2, x2.data(), pi2.data(), nullptr, nullptr), 0);
  EXPECT_EQ(stat, VRN_STAT_OPTIMAL);
  EXPECT_EQ(z2, z);
  EXPECT_EQ(x2, x);
  EXPECT_EQ(pi2, pi);
  ASSERT_EQ(VRNgetbase(env, lp, cstat2.data(), rstat2.data()), 0);
  EXPECT_EQ(cstat2, cstat);
  EXPECT_EQ(rstat2, rstat);
  // A second solve starts from the optimal basis: no iteration.
  ASSERT_EQ(VRNdualopt(env, lp), 0);
  EXPECT_EQ(VRNgetitcnt(env, lp), 0);

  VRNfreeprob(env, &fresh);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

INSTANTIATE_TEST_SUITE_P(Models, BasicPresolveAfterSolve, ::testing::Values("afiro", "adlittle", "share2b", "sc105"));

}  // namespace
