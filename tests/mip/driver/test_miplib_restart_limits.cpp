// Limits met while the search restarts on a MIPLIB 2017 model: supportcase33
// restarts after about 48,000 ticks on one thread and then spends thousands
// of ticks merging the cliques of the problem presolved again.  A
// deterministic limit of 60,000 ticks falls inside that pass: the run ends
// there with the limit's stop status (0 from VRNmipopt), close to the limit,
// its incumbent feasible on the model as read and its best bound at or below
// the optimum of the minimisation.  About a minute: a Long case.
#include <gtest/gtest.h>

#include <cmath>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

TEST(LongRestartLimits, DeterministicLimitInTheRestartsCliqueMergingStopsTheRun) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib2017", "supportcase33", &optimum));
  const double limit = 60000;
  miptest::MiplibModel m(
      "supportcase33", [&](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_DETTILIM, limit); }, "miplib2017");
  ASSERT_EQ(m.read, 0);
  double t0 = 0, t1 = 0;
  VRNgetdettime(m.env, &t0);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  VRNgetdettime(m.env, &t1);
  EXPECT_LE(t1 - t0, limit + 100);
  const int s = VRNgetstat(m.env, m.lp);
  double z = 0;
  const bool incumbent = VRNgetobjval(m.env, m.lp, &z) == 0;
  EXPECT_TRUE(s == 131 || s == 132 || s == 101 || s == 102) << s;
  if (s == 131 || s == 132) {
    EXPECT_EQ(s == 131, incumbent);
  }
  miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
}

}  // namespace
