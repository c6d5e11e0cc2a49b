// MIPLIB 3 models that close in seconds by branch and bound (one thread, no cut
// passes, no heuristics), with presolve on and off: each ends optimal with the
// known optimum of optima.tsv (or within the relative gap tolerance), the
// incumbent checked on the model as read, no incumbent better than the optimum
// and no bound beyond it.  The known optimal solutions of the shared models are
// checked feasible in the models as read.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Case {
  std::string model;
  int presolve;
};

std::vector<Case> cases() {
  std::vector<Case> v;
  for (const char *m : {"p0033", "air03", "dsbmip", "enigma", "gt2", "khb05250", "misc03", "p0282", "blend2", "gen"})
    for (int p : {1, 0}) v.push_back({m, p});
  return v;
}

// One thread, no cuts, no heuristics.
struct Model : miptest::MiplibModel {
  explicit Model(const std::string &name)
      : miptest::MiplibModel(name, [](VRNENVptr e) {
          VRNsetintparam(e, VRN_PARAM_THREADS, 1);
          VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
          VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
        }) {}
};

class MiplibMip : public ::testing::TestWithParam<Case> {};

TEST_P(MiplibMip, ClosesWithTheKnownOptimum) {
  const Case &c = GetParam();
  Model m(c.model);
  VRNsetintparam(m.env, VRN_PARAM_PREIND, c.presolve);
  int status = 0;
  ASSERT_NO_FATAL_FAILURE(miptest::expect_known_optimum(m, c.model, &status));
  EXPECT_GE(VRNgetnodecnt(m.env, m.lp), 1);
  if (status == 101) {
    EXPECT_EQ(VRNgetnodeleftcnt(m.env, m.lp), 0);
  }
}

const std::string &row_model(const Case &c) { return c.model; }

std::string case_name(const ::testing::TestParamInfo<Case> &i) {
  return i.param.model + (i.param.presolve ? "_presolve" : "_direct");
}

// air03 takes three to six seconds a case: its rows run by hand.
const std::vector<std::string> kSlow = {"air03"};

INSTANTIATE_TEST_SUITE_P(Seconds, MiplibMip, ::testing::ValuesIn(vtest::quick_rows(cases(), kSlow)), case_name);
INSTANTIATE_TEST_SUITE_P(Long, MiplibMip, ::testing::ValuesIn(vtest::slow_rows(cases(), kSlow)), case_name);

// The known optimal solutions: feasible in the model as read, with the optimum
// of optima.tsv as objective.
TEST(MiplibMipSolutions, KnownSolutionsAreFeasible) {
  for (const char *name : {"p0033", "air03", "dsbmip", "enigma", "gt2", "khb05250", "misc03", "p0282", "blend2", "gen",
                           "bell3a", "bell5", "stein27"}) {
    Model m(name);
    ASSERT_EQ(m.read, 0) << name;
    std::vector<std::string> unknown;
    const std::vector<double> x = miptest::known_solution(m.env, m.lp, name, &unknown);
    if (x.empty()) continue;
    ASSERT_TRUE(unknown.empty()) << name << ": no such columns: " << miptest::joined(unknown);
    EXPECT_TRUE(miptest::at_known_optimum(m.env, m.lp, name, x, 1e-5));
  }
}

}  // namespace
