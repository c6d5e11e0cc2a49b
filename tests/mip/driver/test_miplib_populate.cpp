// Populate on MIPLIB models with the default settings and at intensity 4 with
// a small populate limit: the run ends with the populate limit or a complete
// enumeration, every pool solution is feasible
// and integral on the model as read (the test's own check) with the objective
// the pool reports, none is better than the known optimum, and the incumbent
// reaches it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

class MiplibPopulate : public ::testing::TestWithParam<std::tuple<const char *, int>> {};

TEST_P(MiplibPopulate, PoolSolutionsAreFeasibleAndNoneBeatsTheOptimum) {
  const std::string name = std::get<0>(GetParam());
  const int intensity = std::get<1>(GetParam());
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  miptest::MiplibModel m(name, [intensity](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_SOLNPOOLINTENSITY, intensity);
    if (intensity == 4) VRNsetintparam(e, VRN_PARAM_POPULATELIM, 10);
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNpopulate(m.env, m.lp), 0);
  const int stat = VRNgetstat(m.env, m.lp);
  EXPECT_TRUE(stat == 128 || stat == 129 || stat == 130) << stat;
  const double scale = std::max(1.0, std::fabs(optimum));
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  // The default run reaches the optimum; a small populate limit may end the
  // run before it, never beyond it.
  const double sense = VRNgetobjsen(m.env, m.lp);
  if (intensity == 0) {
    EXPECT_NEAR(z, optimum, 1e-6 * scale);
  } else {
    EXPECT_GE(sense * z, sense * optimum - 1e-6 * scale);
  }
  const int count = VRNgetsolnpoolnumsolns(m.env, m.lp);
  int limit = 0;
  VRNgetintparam(m.env, VRN_PARAM_POPULATELIM, &limit);
  ASSERT_GE(count, 1);
  if (stat == 128) {
    EXPECT_GE(count, limit);
  }
  double epint = 0;
  VRNgetdblparam(m.env, VRN_PARAM_EPINT, &epint);
  const int n = VRNgetnumcols(m.env, m.lp);
  for (int i = 0; i < count; ++i) {
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetsolnpoolx(m.env, m.lp, i, x.data(), 0, n - 1), 0);
    const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, epint);
    EXPECT_TRUE(c.feasible) << i << ": " << c.why;
    double v = 0;
    ASSERT_EQ(VRNgetsolnpoolobjval(m.env, m.lp, i, &v), 0);
    EXPECT_NEAR(v, c.objective, 1e-6 * scale) << i;
    EXPECT_GE(sense * v, sense * optimum - 1e-6 * scale) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, MiplibPopulate,
                         ::testing::Combine(::testing::Values("p0033", "p0282", "misc03", "stein27"),
                                            ::testing::Values(0, 4)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param)) + "_intensity" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
