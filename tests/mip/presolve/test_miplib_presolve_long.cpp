// The MIP presolve on the MIPLIB 3 models that take longer (a time limit of
// 120 s each on one thread), with default presolve and with primal
// reductions only (VRN_PARAM_REDUCE 1): an optimal end gives the known optimum, a
// time-limited one ends with no incumbent better than the optimum and no bound
// beyond it; every postsolved incumbent passes the check on the model as read.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "miplib_presolve.h"

namespace {

// A model and the reduction kind (0: the default).
class MiplibPresolveLong : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(MiplibPresolveLong, EndsAtTheKnownOptimumOrWithASoundBound) {
  const std::string name = std::get<0>(GetParam());
  const int reduce = std::get<1>(GetParam());
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  miplibpre::Model m(name, [reduce](VRNENVptr e) {
    VRNsetdblparam(e, VRN_PARAM_TILIM, 120);
    if (reduce) VRNsetintparam(e, VRN_PARAM_REDUCE, reduce);
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int status = VRNgetstat(m.env, m.lp);
  const double sense = VRNgetobjsen(m.env, m.lp);
  const double scale = std::max(1.0, std::fabs(optimum));
  double bound = 0, z = 0, epgap = 0, epint = 0;
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  EXPECT_LE(sense * bound, sense * optimum + 1e-6 * scale) << status;
  VRNgetdblparam(m.env, VRN_PARAM_EPGAP, &epgap);
  VRNgetdblparam(m.env, VRN_PARAM_EPINT, &epint);
  EXPECT_NE(status, 103);
  if (VRNgetobjval(m.env, m.lp, &z) != 0) return;  // no incumbent within the limit
  EXPECT_GE(sense * z, sense * optimum - 1e-6 * scale);
  if (status == 101) {
    EXPECT_NEAR(z, optimum, 1e-6 * scale);
  }
  if (status == 102) {
    EXPECT_LE(sense * (z - optimum), epgap * (std::fabs(z) + 1e-10) + 1e-6 * scale);
  }
  const auto x = miptest::incumbent_x(m.env, m.lp);
  ASSERT_FALSE(x.empty());
  const auto check = miptest::check_incumbent(m.env, m.lp, x, std::max(epint, 1e-5));
  EXPECT_TRUE(check.feasible) << check.why;
}

INSTANTIATE_TEST_SUITE_P(TwoMinutes, MiplibPresolveLong,
                         ::testing::Combine(::testing::Values("air03", "air04", "air05", "bell3a", "bell5", "blend2",
                                                              "gen", "gesa2_o", "gesa3", "gesa3_o", "mas74", "mas76",
                                                              "noswot", "p2756", "pp08aCUTS", "qiu", "qnet1_o",
                                                              "rentacar", "set1ch", "stein45", "vpm1", "10teams"),
                                            ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, int>> &i) {
                           return std::get<0>(i.param) + (std::get<1>(i.param) ? "_reduce1" : "_default");
                         });

}  // namespace
