// The variable-selection rules on MIPLIB 3 models that close in seconds (one
// thread, default cuts and heuristics): at VARSEL 0 (automatic: reliability
// branching), 1 (maximum infeasibility), 3 (strong branching) and 4
// (pseudo-reduced costs) each solve ends optimal with the known optimum of
// optima.tsv (rules 0 and 3 also with one-step trials, VRN_PARAM_STRONGITLIM 1),
// the incumbent checked on the model as read, no incumbent better
// than the optimum and no bound beyond it; and a second run of the rules that
// run strong-branching trials gives the same nodes, ticks and incumbent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Case {
  std::string model;
  int varsel;
  long long strong_iterations = 0;   // VRN_PARAM_STRONGITLIM; 1 makes the trials one-step estimates
};

const char *const kModels[] = {"p0033", "dsbmip", "enigma", "gt2", "khb05250", "misc03", "p0282", "gen"};

std::vector<Case> cases() {
  std::vector<Case> v;
  // Maximum infeasibility does not close gt2 within minutes: that pair is
  // left out.
  for (const char *m : kModels)
    for (int rule : {0, 1, 3, 4})
      if (!(rule == 1 && std::string(m) == "gt2")) v.push_back({m, rule});
  for (const char *m : {"p0033", "misc03", "p0282"})
    for (int rule : {0, 3}) v.push_back({m, rule, 1});
  return v;
}

struct Model : miptest::MiplibModel {
  Model(const std::string &name, int varsel, long long strong_iterations = 0)
      : miptest::MiplibModel(name, [varsel, strong_iterations](VRNENVptr e) {
          VRNsetintparam(e, VRN_PARAM_THREADS, 1);
          VRNsetintparam(e, VRN_PARAM_VARSEL, varsel);
          VRNsetlongparam(e, VRN_PARAM_STRONGITLIM, strong_iterations);
        }) {}
};

class MiplibVarsel : public ::testing::TestWithParam<Case> {};

TEST_P(MiplibVarsel, ClosesWithTheKnownOptimum) {
  const Case &c = GetParam();
  Model m(c.model, c.varsel, c.strong_iterations);
  ASSERT_NO_FATAL_FAILURE(miptest::expect_known_optimum(m, c.model));
}

INSTANTIATE_TEST_SUITE_P(Rules, MiplibVarsel, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return i.param.model + "_varsel" + std::to_string(i.param.varsel) +
                                  (i.param.strong_iterations ? "_onestep" : "");
                         });

struct Outcome {
  long long nodes = 0;
  double ticks = 0;
  std::vector<double> x;
};

Outcome solve(const std::string &name, int varsel) {
  Model m(name, varsel);
  Outcome r;
  EXPECT_EQ(m.read, 0);
  double t0 = 0, t1 = 0;
  VRNgetdettime(m.env, &t0);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  VRNgetdettime(m.env, &t1);
  r.ticks = t1 - t0;
  r.nodes = VRNgetnodecnt(m.env, m.lp);
  r.x = miptest::incumbent_x(m.env, m.lp);
  return r;
}

TEST(MiplibVarselRepeat, TrialRulesRepeatExactly) {
  for (int rule : {0, 3}) {
    for (const char *name : {"p0033", "misc03", "gt2"}) {
      SCOPED_TRACE(std::string(name) + " varsel " + std::to_string(rule));
      const Outcome a = solve(name, rule), b = solve(name, rule);
      EXPECT_EQ(a.nodes, b.nodes);
      EXPECT_EQ(a.ticks, b.ticks);
      EXPECT_EQ(a.x, b.x);
    }
  }
}

}  // namespace
