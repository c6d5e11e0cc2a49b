// Quality queries of a solution: the measures against values the test works
// out from the solution itself, the indices of the maxima, the refusals and the
// condition numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

// min -x0 - 2 x1, x0 + x1 <= 4, x0 - x1 >= -2, 0 <= x0 <= 3, x1 >= 0.
struct Solved {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  Solved() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    lp = VRNcreateprob(env, &st, "q");
    double obj[] = {-1, -2}, rhs[] = {4, -2}, lb[] = {0, 0}, ub[] = {3, 1e20}, val[] = {1, 1, 1, -1};
    char sense[] = {'L', 'G'};
    int beg[] = {0, 2}, cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
    EXPECT_EQ(VRNcopylp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  }
  ~Solved() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  double q(int code) {
    double v = -7;
    EXPECT_EQ(VRNgetdblquality(env, lp, &v, code), 0) << code;
    return v;
  }
};

}  // namespace

TEST(QualityQueries, MeasuresOfAnOptimalBasicSolution) {
  Solved s;
  double v;
  EXPECT_EQ(VRNgetdblquality(s.env, s.lp, &v, VRN_MAX_PRIMAL_INFEAS), 1217);  // no solution yet
  ASSERT_EQ(VRNprimopt(s.env, s.lp), 0);
  ASSERT_EQ(VRNgetstat(s.env, s.lp), 1);
  std::vector<double> x(2), pi(2), slack(2), dj(2);
  ASSERT_EQ(VRNsolution(s.env, s.lp, nullptr, nullptr, x.data(), pi.data(), slack.data(), dj.data()), 0);
  EXPECT_LT(s.q(VRN_MAX_PRIMAL_INFEAS), 1e-12);
  EXPECT_LT(s.q(VRN_MAX_DUAL_INFEAS), 1e-12);
  EXPECT_LT(s.q(VRN_MAX_PRIMAL_RESIDUAL), 1e-12);
  EXPECT_LT(s.q(VRN_MAX_DUAL_RESIDUAL), 1e-12);
  EXPECT_DOUBLE_EQ(s.q(VRN_MAX_X), std::max(std::fabs(x[0]), std::fabs(x[1])));
  EXPECT_DOUBLE_EQ(s.q(VRN_SUM_X), std::fabs(x[0]) + std::fabs(x[1]));
  EXPECT_DOUBLE_EQ(s.q(VRN_MAX_SLACK), std::max(std::fabs(slack[0]), std::fabs(slack[1])));
  EXPECT_DOUBLE_EQ(s.q(VRN_MAX_PI), std::max(std::fabs(pi[0]), std::fabs(pi[1])));
  EXPECT_DOUBLE_EQ(s.q(VRN_SUM_RED_COST), std::fabs(dj[0]) + std::fabs(dj[1]));
  EXPECT_GE(s.q(VRN_KAPPA), 1.0);
  double exact = s.q(VRN_EXACT_KAPPA);
  EXPECT_GE(exact, 1.0);
  int idx = -5;
  ASSERT_EQ(VRNgetintquality(s.env, s.lp, &idx, VRN_MAX_X), 0);
  EXPECT_EQ(idx, std::fabs(x[1]) > std::fabs(x[0]) ? 1 : 0);
  // Refusals: barrier-only measures, no quality code, no index for a sum.
  EXPECT_EQ(VRNgetdblquality(s.env, s.lp, &v, VRN_MAX_COMP_SLACK), 1223);
  EXPECT_EQ(VRNgetdblquality(s.env, s.lp, &v, 20), 1003);
  EXPECT_EQ(VRNgetdblquality(s.env, s.lp, &v, 58), 1003);
  EXPECT_EQ(VRNgetintquality(s.env, s.lp, &idx, VRN_SUM_X), 1003);
  EXPECT_EQ(VRNgetdblquality(s.env, s.lp, nullptr, VRN_MAX_X), 1004);
  EXPECT_EQ(VRNgetdblquality(s.env, s.lp, &v, VRN_MAX_INT_INFEAS), 3003);
}

TEST(QualityQueries, TheDivergingColumnOfAnUnboundedRay) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr lp = VRNcreateprob(env, &st, "u");
  // min -x1 with x0 - x1 <= 1 and x0 <= 2: x1 grows without bound.
  double obj[] = {0, -1}, rhs[] = {1}, lb[] = {0, 0}, ub[] = {2, 1e20}, val[] = {1, -1};
  char sense[] = {'L'};
  int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
  ASSERT_EQ(VRNcopylp(env, lp, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  // The simplex proves the ray (presolve would conclude before it, status 4).
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_PREIND, 0), 0);
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  ASSERT_EQ(VRNgetstat(env, lp), 2);
  int i = -5, j = -5;
  ASSERT_EQ(VRNgetijdiv(env, lp, &i, &j), 0);
  EXPECT_EQ(i, -1);
  EXPECT_EQ(j, 1);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

TEST(QualityQueries, TheSlackBasisHasExactConditionNumberOne) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr lp = VRNcreateprob(env, &st, "k");
  // min x0 + x1 with x0 + x1 <= 1 and x0 - x1 <= 2: the optimum is the slack basis.
  double obj[] = {1, 1}, rhs[] = {1, 2}, lb[] = {0, 0}, ub[] = {1e20, 1e20}, val[] = {1, 1, 1, -1};
  char sense[] = {'L', 'L'};
  int beg[] = {0, 2}, cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
  ASSERT_EQ(VRNcopylp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  double k = 0;
  ASSERT_EQ(VRNgetdblquality(env, lp, &k, VRN_EXACT_KAPPA), 0);
  EXPECT_DOUBLE_EQ(k, 1.0);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

TEST(QualityQueries, CountersOfTheLastSolve) {
  Solved s;
  int st = 0;
  EXPECT_EQ(VRNgetitcnt(s.env, s.lp), 0);  // no solution: 0 (status 1217 in the body)
  ASSERT_EQ(VRNprimopt(s.env, s.lp), 0);
  EXPECT_GT(VRNgetitcnt(s.env, s.lp), 0);
  EXPECT_LE(VRNgetphase1cnt(s.env, s.lp), VRNgetitcnt(s.env, s.lp));
  EXPECT_EQ(VRNgetpsbcnt(s.env, s.lp), 0);
  int i = 0, j = 0;
  EXPECT_EQ(VRNgetijdiv(s.env, s.lp, &i, &j), 1254);  // not unbounded
  (void)st;
}
