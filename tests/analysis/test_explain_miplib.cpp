// The conflict refiner on a MIP: p0033 with its objective as a row below the
// optimum 3089, whose LP relaxation is feasible, by the automatic, full-solve
// and node-limited searches; and two runs of the same refinement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conflict_check.h"
#include "virnolib.h"

namespace {

using namespace conflict_test;

class RefineMip : public ::testing::TestWithParam<RefineCase> {};

TEST_P(RefineMip, ConflictIsInfeasibleAndItsProvenMembersNeeded) { refine_and_check(GetParam()); }

const RefineCase kMipCases[] = {
    {"p0033", "objective", 0},
    {"p0033", "objective", 6},
    {"p0033", "objective", 5},
};
INSTANTIATE_TEST_SUITE_P(Models, RefineMip, ::testing::ValuesIn(kMipCases));

// Two runs at the same thread count give the same conflict and ticks (the
// MIP's own ticks depend on its thread count, so the runs share one).
TEST(RefineMipDeterminism, SameResultsAndTicksInTwoRuns) {
  struct Run {
    int stat;
    std::vector<int> rows;
    double ticks;
  };
  auto run = [] {
    Model m("p0033");
    cut_objective(m.env, m.lp, 3088.0);
    EXPECT_EQ(VRNsetintparam(m.env, VRN_PARAM_THREADS, 4), 0);
    double t0 = 0, t1 = 0;
    VRNgetdettime(m.env, &t0);
    EXPECT_EQ(VRNrefineconflict(m.env, m.lp, nullptr, nullptr), 0);
    VRNgetdettime(m.env, &t1);
    Conflict c;
    EXPECT_EQ(get_conflict(m.env, m.lp, &c), 0);
    return Run{c.stat, c.rows, t1 - t0};
  };
  const Run a = run(), b = run();
  EXPECT_EQ(a.stat, 31);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.ticks, b.ticks);
}

}  // namespace
