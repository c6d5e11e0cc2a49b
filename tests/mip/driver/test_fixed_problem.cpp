// Fixed problems: after a MIP solve, VRNchgprobtype to the fixed MILP type
// builds the continuous problem with every integer column fixed at the
// incumbent; it solves to the incumbent's objective, and its duals and reduced
// costs pass the test's own optimality check on that problem.  The statuses
// without an incumbent, for an unknown type and for a problem of another kind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The problem types of the library: mixed-integer and its fixed form.
constexpr int kMilp = 1, kFixedMilp = 3;

// A mixed problem: integer columns 0-2, continuous 3-4, so that the fixed LP
// keeps a real choice and nonzero duals.
struct Mixed : vtest::DenseModel {
  Mixed()
      : vtest::DenseModel(1, {3, 2, 4, 1.5, 2.5}, {0, 0, 0, 0, 0}, {5, 5, 5, 10, 10},
                          {{2, 1, 3, 1, 0}, {1, 3, 1, 0, 1}, {1, 1, 1, 1, 1}}, "GGL", {7.5, 6.2, 12}) {
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    EXPECT_EQ(VRNcopyctype(env, lp, "IIICC"), 0);
  }
};

TEST(FixedProblem, SolvesToTheIncumbentWithOptimalDuals) {
  Mixed m;
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), 101);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  std::vector<double> incumbent(5);
  ASSERT_EQ(VRNgetx(m.env, m.lp, incumbent.data(), 0, 4), 0);
  ASSERT_EQ(VRNchgprobtype(m.env, m.lp, kFixedMilp), 0);
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), kFixedMilp);
  // The integer columns are fixed at the incumbent.
  std::vector<double> lb(5), ub(5);
  ASSERT_EQ(VRNgetlb(m.env, m.lp, lb.data(), 0, 4), 0);
  ASSERT_EQ(VRNgetub(m.env, m.lp, ub.data(), 0, 4), 0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(lb[j], incumbent[j]) << j;
    EXPECT_EQ(ub[j], incumbent[j]) << j;
  }
  EXPECT_EQ(lb[3], 0);
  EXPECT_EQ(ub[3], 10);
  ASSERT_EQ(VRNlpopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  double zf = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &zf), 0);
  EXPECT_NEAR(zf, z, 1e-9 * (1 + std::fabs(z)));
  EXPECT_EQ(vtest::solution_fault(m.env, m.lp, true), "");
  // Back to the MILP: the fixed problem goes, the bounds are the model's.
  ASSERT_EQ(VRNchgprobtype(m.env, m.lp, kMilp), 0);
  ASSERT_EQ(VRNgetub(m.env, m.lp, ub.data(), 0, 4), 0);
  EXPECT_EQ(ub[0], 5);
}

TEST(FixedProblem, FromGivenValuesOfAPoolIndexOrTheIncumbent) {
  Mixed m;
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  // Index -1 of the pool is the incumbent.
  ASSERT_EQ(VRNchgprobtypesolnpool(m.env, m.lp, kFixedMilp, -1), 0);
  ASSERT_EQ(VRNlpopt(m.env, m.lp), 0);
  double zf = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &zf), 0);
  EXPECT_NEAR(zf, z, 1e-9 * (1 + std::fabs(z)));
  // Asking again rebuilds it from the incumbent, not from its own solution.
  ASSERT_EQ(VRNchgprobtype(m.env, m.lp, kFixedMilp), 0);
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), kFixedMilp);
}

TEST(FixedProblem, Refusals) {
  Mixed m;
  // No solve yet: no incumbent to fix at.
  EXPECT_EQ(VRNchgprobtype(m.env, m.lp, kFixedMilp), 1217);
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), kMilp);
  EXPECT_EQ(VRNchgprobtype(m.env, m.lp, 2), 1022);
  EXPECT_EQ(VRNchgprobtypesolnpool(m.env, m.lp, 13, -1), 1022);
  // A continuous problem has no fixed form.
  vtest::DenseModel lp(1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "G", {1});
  EXPECT_EQ(VRNchgprobtype(lp.env, lp.lp, kFixedMilp), 1024);
}

TEST(FixedProblem, InfeasibleMipHasNoValuesToFix) {
  // Integer columns that cannot meet the row: the search ends infeasible.
  vtest::DenseModel m(1, {1, 1}, {0, 0}, {1, 1}, {{2, 2}}, "E", {3});
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 0);
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "II"), 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), 103);
  EXPECT_EQ(VRNchgprobtype(m.env, m.lp, kFixedMilp), 1217);
}

}  // namespace
