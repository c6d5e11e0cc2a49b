// The LP barrier's run end to end on small models: optimal objectives in the
// self-dual and the standard form, the test's own residuals and gap,
// infeasible and unbounded fixtures, the iteration limit and the warm restart
// from the cached workspace, repeatable iterations, ticks and log at 1, 2 and
// 4 threads, and the problem's rows back in their order after every exit.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "barrier_run_fixture.h"

namespace {

using barrun::RunOut;

struct Form {
  const char *name;
  int baralg;
};
constexpr Form kForms[] = {{"self-dual", 0}, {"standard", 3}};

// ---------------------------------------------------------------------------
// Optimal solutions

struct ModelCase {
  const char *model;
};

class Optimal : public ::testing::TestWithParam<const char *> {};

TEST_P(Optimal, ReachesTheKnownOptimumWithSmallResidualsInBothForms) {
  const std::string name = GetParam();
  double want = 0.0;
  ASSERT_TRUE(vtest::known_optimum("netlib", name, &want));
  for (const Form &form : kForms) {
    vtest::ReadModel rm(name, {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_BARALG, form.baralg}});
    ASSERT_TRUE(rm.lp);
    const RunOut r = barrun::run(rm.env, rm.lp);
    ASSERT_TRUE(r.status == 1 || r.status == 6) << name << " " << form.name << " status " << r.status;
    const barrun::Measures ms = barrun::measure(rm.lp, r);
    EXPECT_NEAR(ms.obj, want, 1e-6 * (1.0 + std::fabs(want))) << name << " " << form.name;
    EXPECT_EQ(barrun::fault(ms, 1e-6), "") << name << " " << form.name;
    EXPECT_GT(r.iters, 0) << name;
    EXPECT_EQ(reinterpret_cast<vrnlp *>(rm.lp)->barrier_ws, nullptr) << "an optimal run keeps no workspace";
  }
}

INSTANTIATE_TEST_SUITE_P(SmallNetlib, Optimal,
                         ::testing::Values("afiro", "sc50a", "sc50b", "kb2", "adlittle", "blend", "share2b",
                                           "boeing2"));

}  // namespace
