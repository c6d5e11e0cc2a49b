// The network method of VRNlpopt (VRN_PARAM_LPMETHOD 3: extraction, network
// simplex, then the dual simplex from the network's basis) on every Netlib
// model the MPS reader reads, with presolve on and off: it reaches the known
// optimum of optima.tsv to 1e-6 relative, and the solution it leaves is
// primal and dual feasible with complementary slackness on the model as
// stored.  The set carries the CTest label netlib (Release build).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Optimum = vtest::KnownOptimum;

class HybridNetlibSweep : public ::testing::TestWithParam<Optimum> {};

TEST_P(HybridNetlibSweep, ReachesTheKnownOptimumWithPresolveOnAndOff) {
  const Optimum &o = GetParam();
  for (int preind : {1, 0}) {
    SCOPED_TRACE(preind ? "presolve on" : "presolve off");
    vtest::ReadModel model(o.name,
                           {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_NETDISPLAY, 0}, {VRN_PARAM_PREIND, preind},
                            {VRN_PARAM_LPMETHOD, 3}},
                           true);
    if (!model.lp) GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
    ASSERT_EQ(VRNlpopt(model.env, model.lp), 0);
    ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(model.env, model.lp, &z), 0);
    EXPECT_TRUE(vtest::near_optimum(z, o.value, 1e-6)) << z << " against " << o.value;
    // Feasibility and complementarity to 1e-6; the reported slacks and
    // reduced costs agree with the ones recomputed from x and pi to the same
    // 1e-6 (a nonbasic row of an ill-conditioned basis, as in pilot4, may
    // sit a few 1e-7 off its side).
    vtest::OptimalityCheck tol;
    tol.agree = 1e-6;
    EXPECT_EQ(vtest::solution_fault(model.env, model.lp, true, tol), "");
  }
}

// The largest and slowest models run by hand.
const std::vector<std::string> kSlow = {"dfl001", "pilot", "perold", "greenbea", "greenbeb"};

INSTANTIATE_TEST_SUITE_P(Netlib, HybridNetlibSweep,
                         ::testing::ValuesIn(vtest::quick_rows(vtest::known_optima("netlib"), kSlow)),
                         vtest::optimum_name);
INSTANTIATE_TEST_SUITE_P(Long, HybridNetlibSweep,
                         ::testing::ValuesIn(vtest::slow_rows(vtest::known_optima("netlib"), kSlow)),
                         vtest::optimum_name);

}  // namespace
