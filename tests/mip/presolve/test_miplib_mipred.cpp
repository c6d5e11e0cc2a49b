// MIPLIB 3 models that close in seconds, solved with the binary and
// implication reductions of the MIP presolve all switched on (knapsack
// lifting, two-value columns made binary, transitive implication rows at the
// start and at the end, beside the ones on by default), with dual reductions
// allowed and without: each ends with the known optimum of optima.tsv (or
// within the gap tolerance), its incumbent feasible in the model as read.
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
  int reduce;  // VRN_PARAM_REDUCE
};

std::vector<Case> cases() {
  std::vector<Case> v;
  for (const char *m : {"p0033", "p0282", "stein27", "enigma", "gt2", "khb05250", "misc03", "dsbmip", "blend2", "gen",
                        "air03"})
    for (int r : {3, 1}) v.push_back({m, r});
  return v;
}

class MiplibBinaryReductions : public ::testing::TestWithParam<Case> {};

TEST_P(MiplibBinaryReductions, ClosesWithTheKnownOptimum) {
  const Case &c = GetParam();
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
    VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
    VRNsetintparam(e, VRN_PARAM_REDUCE, c.reduce);
    VRNsetintparam(e, 1059, 1);  // knapsack lifting
    VRNsetintparam(e, 2146, 2);  // lattices and two-value columns
    VRNsetintparam(e, 2201, 3);  // transitive rows at the start and the end
  });
  miptest::expect_known_optimum(m, c.model);
}

const std::string &row_model(const Case &c) { return c.model; }

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  return info.param.model + "_reduce" + std::to_string(info.param.reduce);
}

// air03 takes three to six seconds a case: its rows run by hand.
const std::vector<std::string> kSlow = {"air03"};

INSTANTIATE_TEST_SUITE_P(Seconds, MiplibBinaryReductions, ::testing::ValuesIn(vtest::quick_rows(cases(), kSlow)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Long, MiplibBinaryReductions, ::testing::ValuesIn(vtest::slow_rows(cases(), kSlow)),
                         case_name);

}  // namespace
