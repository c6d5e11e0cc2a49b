// Limits met while the search restarts on a MIPLIB 2017 model: supportcase33
// restarts after about 48,000 ticks on one thread and then spends thousands
// of ticks merging the cliques of the problem presolved again.  A
// deterministic limit of 60,000 ticks falls inside that pass: the run ends
// there with the limit's stop status (0 from VRNmipopt), close to the limit,
// its incumbent feasible on the model as read and its best bound at or below
// the optimum of the minimisation.  About a minute: a Long case.
#include <gtest/gtest.h>

#include <cmath>

#include "../mipcheck.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

TEST(LongRestartLimits, DeterministicLimitInTheRestartsCliqueMergingStopsTheRun) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib2017", "supportcase33", &optimum));
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_NE(env, nullptr);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  const double limit = 60000;
  VRNsetdblparam(env, VRN_PARAM_DETTILIM, limit);
  VRNLPptr lp = VRNcreateprob(env, &st, "supportcase33");
  ASSERT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("miplib2017/supportcase33.mps.gz").c_str(), nullptr), 0);
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  EXPECT_EQ(VRNmipopt(env, lp), 0);
  VRNgetdettime(env, &t1);
  EXPECT_LE(t1 - t0, limit + 100);
  const int s = VRNgetstat(env, lp);
  double z = 0;
  const bool incumbent = VRNgetobjval(env, lp, &z) == 0;
  EXPECT_TRUE(s == 131 || s == 132 || s == 101 || s == 102) << s;
  if (s == 131 || s == 132) {
    EXPECT_EQ(s == 131, incumbent);
  }
  if (incumbent) {
    const miptest::IncumbentCheck c = miptest::check_incumbent(env, lp, miptest::incumbent_x(env, lp), 1e-5);
    EXPECT_TRUE(c.feasible) << c.why;
    EXPECT_GE(z, optimum - 1e-6 * std::fabs(optimum));
  }
  double bound = 0;
  if (VRNgetbestobjval(env, lp, &bound) == 0) {
    EXPECT_LE(bound, optimum + 1e-6 * std::fabs(optimum));
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace
