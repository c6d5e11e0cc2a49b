// Solution polishing on MIPLIB 3 models: each polish-after condition and the
// polish time start polishing with their lines, the parameters are the same
// after the run, and the polished incumbent is feasible on the model as read,
// never worse than the one the search had when polishing started, and never
// better than the known optimum.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mipcheck.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using miptest::MiplibModel;

constexpr int kOptimal = 101, kNodeLimitFeasible = 105, kNodeLimitInfeasible = 106, kFailInfeasible = 110;

// The results channel collected.
struct Results {
  explicit Results(VRNENVptr env) {
    VRNCHANNELptr results = nullptr;
    VRNgetchannels(env, &results, nullptr, nullptr, nullptr);
    VRNaddfuncdest(env, results, &capture, &vtest::TextCapture::put);
  }
  vtest::TextCapture capture;
};

double known_optimum(const std::string &name) {
  double z = 0;
  EXPECT_TRUE(vtest::known_optimum("miplib3", name, &z)) << name;
  return z;
}

struct Outcome {
  int status = 0;
  int lpstat = 0;
  double objective = 1e75;
  std::string log;
  miptest::IncumbentCheck check;
};

// Solves the model under the settings, the MIP display at 1.
Outcome solve(const std::string &name, const std::function<void(VRNENVptr)> &settings) {
  MiplibModel m(name, settings);
  Outcome r;
  EXPECT_EQ(m.read, 0);
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 1);
  Results results(m.env);
  r.status = VRNmipopt(m.env, m.lp);
  r.lpstat = VRNgetstat(m.env, m.lp);
  r.log = results.capture.text;
  if (VRNgetobjval(m.env, m.lp, &r.objective) == 0) {
    r.check = miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
  }
  return r;
}

// The start conditions: each one stops the search where it is met, prints its
// line and polishing goes on to the ordinary limits, here to the optimum.
struct Trigger {
  const char *label;
  const char *model;
  std::function<void(VRNENVptr)> set;
  const char *reason;
};

class PolishAfter : public ::testing::TestWithParam<Trigger> {};

TEST_P(PolishAfter, StartsPolishingWithItsLineAndReachesTheOptimum) {
  const Trigger &t = GetParam();
  const Outcome r = solve(t.model, t.set);
  ASSERT_EQ(r.status, 0);
  const std::string line = std::string("\nStarting condition for polishing reached") + t.reason +
                           ".\nStarting solution polishing.\n\n";
  EXPECT_NE(r.log.find(line), std::string::npos) << r.log;
  EXPECT_EQ(r.lpstat, kOptimal);
  ASSERT_TRUE(r.check.feasible) << r.check.why;
  const double z = known_optimum(t.model);
  EXPECT_NEAR(r.objective, z, 1e-6 * std::max(1.0, std::fabs(z)));
  EXPECT_NEAR(r.check.objective, r.objective, 1e-6 * std::max(1.0, std::fabs(z)));
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, PolishAfter,
    ::testing::Values(
        Trigger{"nodes", "p0282", [](VRNENVptr e) { VRNsetlongparam(e, VRN_PARAM_POLISHAFTERNODE, 3); },
                " (PolishAfterNode)"},
        Trigger{"solutions", "p0282", [](VRNENVptr e) { VRNsetlongparam(e, VRN_PARAM_POLISHAFTERINTSOL, 1); },
                " (PolishAfterIntSol)"},
        Trigger{"gap", "p0282", [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTEREPGAP, 0.9); },
                " (PolishAfterEpGap, PolishAfterEpAGap)"},
        Trigger{"absgap", "p0282", [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTEREPAGAP, 1e9); },
                " (PolishAfterEpGap, PolishAfterEpAGap)"},
        Trigger{"time", "p0282", [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTERTIME, 0.0); },
                " (PolishAfterTime)"},
        Trigger{"dettime", "p0282", [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTERDETTIME, 0.0); },
                " (PolishAfterDetTime)"}),
    [](const ::testing::TestParamInfo<Trigger> &i) { return std::string(i.param.label); });

// Every parameter polishing touches is as the user set it after the run.
TEST(Polish, ParametersAreTheSameAfterTheRun) {
  MiplibModel m("p0282", [](VRNENVptr e) {
    VRNsetlongparam(e, VRN_PARAM_POLISHAFTERNODE, 3);
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 1000000);
    VRNsetdblparam(e, VRN_PARAM_EPGAP, 1e-3);
  });
  ASSERT_EQ(m.read, 0);
  const int longs[] = {VRN_PARAM_POLISHAFTERNODE, VRN_PARAM_POLISHAFTERINTSOL, VRN_PARAM_NODELIM,
                       VRN_PARAM_INTSOLLIM, VRN_PARAM_RINSHEUR, VRN_PARAM_MIPINTERVAL};
  const int doubles[] = {VRN_PARAM_POLISHTIME, VRN_PARAM_POLISHAFTEREPGAP, VRN_PARAM_POLISHAFTEREPAGAP,
                         VRN_PARAM_POLISHAFTERTIME, VRN_PARAM_POLISHAFTERDETTIME, VRN_PARAM_EPGAP,
                         VRN_PARAM_EPAGAP, VRN_PARAM_TILIM, VRN_PARAM_DETTILIM};
  std::vector<long long> lv;
  std::vector<double> dv;
  for (int p : longs) {
    VRNLONG v = 0;
    ASSERT_EQ(VRNgetlongparam(m.env, p, &v), 0);
    lv.push_back(v);
  }
  for (int p : doubles) {
    double v = 0;
    ASSERT_EQ(VRNgetdblparam(m.env, p, &v), 0);
    dv.push_back(v);
  }
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), kOptimal);
  for (size_t k = 0; k < std::size(longs); ++k) {
    VRNLONG v = 0;
    ASSERT_EQ(VRNgetlongparam(m.env, longs[k], &v), 0);
    EXPECT_EQ(v, lv[k]) << longs[k];
  }
  for (size_t k = 0; k < std::size(doubles); ++k) {
    double v = 0;
    ASSERT_EQ(VRNgetdblparam(m.env, doubles[k], &v), 0);
    EXPECT_EQ(v, dv[k]) << doubles[k];
  }
}

// The polish time after a node-limit stop: the capitalised status text, the
// time line, and an incumbent that is feasible and no worse than the one the
// node limit left.
TEST(Polish, PolishTimeAfterANodeLimitKeepsOrImprovesTheIncumbent) {
  const auto limited = [](VRNENVptr e) { VRNsetlongparam(e, VRN_PARAM_NODELIM, 2); };
  const Outcome before = solve("p0282", limited);
  ASSERT_EQ(before.status, 0);
  ASSERT_EQ(before.lpstat, kNodeLimitFeasible);
  const Outcome r = solve("p0282", [&](VRNENVptr e) {
    limited(e);
    VRNsetdblparam(e, VRN_PARAM_POLISHTIME, 2.0);
  });
  ASSERT_EQ(r.status, 0);
  char text[512];
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_NE(env, nullptr);
  ASSERT_NE(VRNgetstatstring(env, kNodeLimitFeasible, text), nullptr);
  VRNcloseVIRNO(&env);
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  EXPECT_NE(r.log.find(std::string("\n") + text + ".\nSpending an additional 2 seconds polishing solution.\n\n"),
            std::string::npos)
      << r.log;
  // Polishing either proves the optimum or runs out of its time, which
  // reports the status that started it.
  EXPECT_TRUE(r.lpstat == kOptimal || r.lpstat == kNodeLimitFeasible) << r.lpstat;
  ASSERT_TRUE(r.check.feasible) << r.check.why;
  EXPECT_LE(r.objective, before.objective + 1e-6);
  EXPECT_GE(r.objective, known_optimum("p0282") - 1e-6);
}

// Stops that leave nothing to polish: an optimal stop never starts polishing,
// and without a solution a positive polish time gives 110 with its line.
TEST(Polish, OptimalStopNeverPolishes) {
  const Outcome r = solve("p0033", [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHTIME, 5.0); });
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.lpstat, kOptimal);
  EXPECT_EQ(r.log.find("polishing"), std::string::npos) << r.log;
}

TEST(Polish, NoSolutionToPolish) {
  // Node limit 0 stops at the root before any solution; the heuristics are off.
  const auto settings = [](VRNENVptr e) {
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 0);
    VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
  };
  const Outcome plain = solve("p0282", settings);
  ASSERT_EQ(plain.status, 0);
  if (plain.lpstat != kNodeLimitInfeasible) GTEST_SKIP() << "a solution was found at the root";
  const Outcome r = solve("p0282", [&](VRNENVptr e) {
    settings(e);
    VRNsetdblparam(e, VRN_PARAM_POLISHTIME, 1.0);
  });
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.lpstat, kFailInfeasible);
  EXPECT_NE(r.log.find("\nPolishing requested, but no solution to polish.\n\n"), std::string::npos) << r.log;
}

}  // namespace
