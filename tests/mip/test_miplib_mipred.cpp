// MIPLIB 3 models that close in seconds, solved with the binary and
// implication reductions of the MIP presolve all switched on (knapsack
// lifting, two-value columns made binary, transitive implication rows at the
// start and at the end, beside the ones on by default), with dual reductions
// allowed and without: each ends with the known optimum of optima.tsv (or
// within the gap tolerance), its incumbent feasible in the model as read.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mipcheck.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Case {
  std::string model;
  int reduce;  // VRN_PARAM_REDUCE
};

std::vector<Case> cases() {
  std::vector<Case> v;
  for (const char *m : {"p0033", "p0282", "stein27", "enigma", "gt2", "khb05250", "misc03", "dsbmip", "blend2", "gen",
                        "air03"})
    for (int r : {3, 1}) v.push_back({m, r});
  return v;
}

class MiplibBinaryReductions : public ::testing::TestWithParam<Case> {};

TEST_P(MiplibBinaryReductions, ClosesWithTheKnownOptimum) {
  const Case &c = GetParam();
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
    VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
    VRNsetintparam(e, VRN_PARAM_REDUCE, c.reduce);
    VRNsetintparam(e, 1059, 1);  // knapsack lifting
    VRNsetintparam(e, 2146, 2);  // lattices and two-value columns
    VRNsetintparam(e, 2201, 3);  // transitive rows at the start and the end
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int status = VRNgetstat(m.env, m.lp);
  ASSERT_TRUE(status == 101 || status == 102) << status;
  const double sense = VRNgetobjsen(m.env, m.lp);
  double z = 0, bound = 0, epgap = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  VRNgetdblparam(m.env, VRN_PARAM_EPGAP, &epgap);
  const double scale = std::max(1.0, std::fabs(optimum));
  EXPECT_GE(sense * z, sense * optimum - 1e-6 * scale);
  EXPECT_LE(sense * bound, sense * optimum + 1e-6 * scale);
  if (status == 101) {
    EXPECT_NEAR(z, optimum, 1e-6 * scale);
  } else {
    EXPECT_LE(sense * (z - optimum), epgap * (std::fabs(z) + 1e-10) + 1e-6 * scale);
  }
  const auto x = miptest::incumbent_x(m.env, m.lp);
  ASSERT_FALSE(x.empty());
  double epint = 0;
  VRNgetdblparam(m.env, VRN_PARAM_EPINT, &epint);
  const auto check = miptest::check_incumbent(m.env, m.lp, x, epint);
  EXPECT_TRUE(check.feasible) << check.why;
  EXPECT_NEAR(check.objective, z, 1e-6 * scale);
}

INSTANTIATE_TEST_SUITE_P(Seconds, MiplibBinaryReductions, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return info.param.model + "_reduce" + std::to_string(info.param.reduce);
                         });

}  // namespace
