// The sifting optimizer on every Netlib model the MPS reader reads: it
// reaches the known optimum of optima.tsv, with unscaled primal and dual
// infeasibilities below 1e-6, and a second call from the state the first one
// kept reaches it again without simplex iterations.  The set carries the
// CTest label netlib (Release build).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_support.h"
#include "virnolib.h"

namespace {

using Optimum = vtest::KnownOptimum;

class SiftNetlibSweep : public ::testing::TestWithParam<Optimum> {};

TEST_P(SiftNetlibSweep, ReachesTheKnownOptimum) {
  const Optimum &o = GetParam();
  // dfl001 takes minutes by any simplex road; the other suites cover it.
  if (o.name == "dfl001") GTEST_SKIP() << "the largest model is left to the default-method suite";
  vtest::ReadModel model(o.name, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_SIFTDISPLAY, 0}}, true);
  if (!model.lp) GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  VRNENVptr env = model.env;
  VRNLPptr lp = model.lp;
  const double tol = 1e-6 * std::max(1.0, std::fabs(o.value));
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call == 0 ? "first call" : "second call");
    ASSERT_EQ(VRNsiftopt(env, lp), 0);
    ASSERT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
    double z = 0, pinf = 1, dinf = 1;
    ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
    EXPECT_LE(std::fabs(z - o.value), tol) << z << " against " << o.value;
    EXPECT_EQ(VRNgetdblquality(env, lp, &pinf, VRN_MAX_PRIMAL_INFEAS), 0);
    EXPECT_EQ(VRNgetdblquality(env, lp, &dinf, VRN_MAX_DUAL_INFEAS), 0);
    EXPECT_LT(pinf, 1e-6);
    EXPECT_LT(dinf, 1e-6);
    if (call == 1) {
      EXPECT_EQ(VRNgetitcnt(env, lp), 0) << "the kept state and the optimal basis need no iteration";
    }
  }
}

// pilot and perold take three to six seconds a case: their rows run by hand.
const std::vector<std::string> kSlow = {"pilot", "perold"};

INSTANTIATE_TEST_SUITE_P(Netlib, SiftNetlibSweep,
                         ::testing::ValuesIn(vtest::quick_rows(vtest::known_optima("netlib"), kSlow)),
                         vtest::optimum_name);
INSTANTIATE_TEST_SUITE_P(Long, SiftNetlibSweep,
                         ::testing::ValuesIn(vtest::slow_rows(vtest::known_optima("netlib"), kSlow)),
                         vtest::optimum_name);

}  // namespace
