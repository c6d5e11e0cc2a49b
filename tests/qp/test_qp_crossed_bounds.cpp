// A QP whose column bounds cross (lower above upper, as a branch of a search
// can leave them) is infeasible: both QP simplex kinds end with
// VRN_STAT_INFEASIBLE and store no solution from a basis they never built,
// on a fresh problem and on one re-solved after an optimal solve, repeatedly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qp_checks.h"
#include "qp_fixtures.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// min ½ x'Qx + c'x, Q = [[2, 1], [1, 2]], x0 + x1 <= 3, x in [0, 2]².
qpfix::QpCase small_case() {
  qpfix::QpCase c;
  c.name = "crossed";
  c.n = 2;
  c.m = 1;
  c.obj = {-1, -2};
  c.lb = {0, 0};
  c.ub = {2, 2};
  c.rhs = {3};
  c.rng = {0};
  c.sense = "L";
  c.a = {{{0, 1.0}}, {{0, 1.0}}};
  c.q = {{{0, 2.0}, {1, 1.0}}, {{0, 1.0}, {1, 2.0}}};
  c.has_optimum = false;
  return c;
}

}  // namespace

TEST(QpCrossedBounds, InfeasibleFreshAndAfterAWarmSolve) {
  for (int preind : {0, 1})
  for (int method : {1, 2})
    for (bool warm : {false, true}) {
      SCOPED_TRACE("preind " + std::to_string(preind) + " method " + std::to_string(method) +
                   (warm ? " warm" : " fresh"));
      vtest::ApiEnv api;
      VRNsetintparam(api.env, VRN_PARAM_SIMDISPLAY, 0);
      VRNsetintparam(api.env, VRN_PARAM_PREIND, preind);
      VRNsetintparam(api.env, VRN_PARAM_QPMETHOD, method);
      VRNLPptr lp = qpfix::create_loaded(api.env, small_case());
      ASSERT_NE(lp, nullptr);
      if (warm) {
        ASSERT_EQ(VRNqpopt(api.env, lp), 0);
        ASSERT_EQ(VRNgetstat(api.env, lp), VRN_STAT_OPTIMAL);
      }
      for (int round = 0; round < 3; ++round) {
        const int j = round % 2;
        const char lu[2] = {'L', 'U'};
        const int idx[2] = {j, j};
        const double v[2] = {1.5, 0.5};
        ASSERT_EQ(VRNchgbds(api.env, lp, 2, idx, lu, v), 0);
        ASSERT_EQ(VRNqpopt(api.env, lp), 0);
        EXPECT_EQ(VRNgetstat(api.env, lp), VRN_STAT_INFEASIBLE) << "round " << round;
        // Back to a feasible box: optimal again.
        const double w[2] = {0.0, 2.0};
        ASSERT_EQ(VRNchgbds(api.env, lp, 2, idx, lu, w), 0);
        ASSERT_EQ(VRNqpopt(api.env, lp), 0);
        EXPECT_EQ(VRNgetstat(api.env, lp), VRN_STAT_OPTIMAL) << "round " << round;
      }
      VRNfreeprob(api.env, &lp);
    }
}
