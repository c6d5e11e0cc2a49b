// MIPLIB 3 models solved with the reductions that solve auxiliary problems
// switched on: hydraulic lifting (hidden 1092), the coefficient LP
// (VRN_PARAM_COEREDIND 3) and the component solver in its strongest mode
// (hidden 2092 at 3).  Each ends optimal with the known optimum of optima.tsv
// (or within the relative gap tolerance), no incumbent better than it, no
// bound beyond it, and the incumbent checked on the model as read.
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
  std::string setting;  // "hydraulic", "coeflp", "components"
};

std::vector<Case> cases() {
  std::vector<Case> v;
  for (const char *m : {"p0033", "p0282", "enigma", "gt2", "misc03", "khb05250", "dsbmip", "gen", "blend2"})
    v.push_back({m, "hydraulic"});
  for (const char *m : {"p0033", "p0282", "enigma", "gt2", "misc03", "khb05250", "dsbmip", "gen", "blend2", "air03"})
    v.push_back({m, "coeflp"});
  for (const char *m : {"p0033", "p0282", "enigma", "gt2", "misc03", "khb05250", "dsbmip", "gen", "blend2", "air03"})
    v.push_back({m, "components"});
  return v;
}

class MiplibSubmip : public ::testing::TestWithParam<Case> {};

TEST_P(MiplibSubmip, ClosesWithTheKnownOptimum) {
  const Case &c = GetParam();
  miptest::MiplibModel m(c.model, [&c](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
    VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
    if (c.setting == "hydraulic") VRNsetintparam(e, 1092, 1);
    if (c.setting == "coeflp") VRNsetintparam(e, VRN_PARAM_COEREDIND, 3);
    if (c.setting == "components") VRNsetintparam(e, 2092, 3);
  });
  miptest::expect_known_optimum(m, c.model);
}

const std::string &row_model(const Case &c) { return c.model; }

std::string case_name(const ::testing::TestParamInfo<Case> &i) { return i.param.model + "_" + i.param.setting; }

// air03 takes about three seconds a case: its rows run by hand.
const std::vector<std::string> kSlow = {"air03"};

INSTANTIATE_TEST_SUITE_P(Models, MiplibSubmip, ::testing::ValuesIn(vtest::quick_rows(cases(), kSlow)), case_name);
INSTANTIATE_TEST_SUITE_P(Long, MiplibSubmip, ::testing::ValuesIn(vtest::slow_rows(cases(), kSlow)), case_name);

}  // namespace
