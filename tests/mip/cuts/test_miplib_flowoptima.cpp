// The flow families alone on their MIPLIB 3 models: one thread, no
// heuristics, the family's switch at 2 and every other family off; the
// search ends at the known optimum with the incumbent checked on the model.
#include <gtest/gtest.h>

#include <string>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

const int kSwitches[] = {VRN_PARAM_COVERS,       VRN_PARAM_GUBCOVERS, VRN_PARAM_CLIQUES,  VRN_PARAM_IMPLBD,
                         VRN_PARAM_LOCALIMPLBD,  VRN_PARAM_FLOWCOVERS, VRN_PARAM_MIRCUTS, VRN_PARAM_FLOWPATHS,
                         VRN_PARAM_ZEROHALFCUTS, VRN_PARAM_MCFCUTS,   VRN_PARAM_FRACCUTS, VRN_PARAM_DISJCUTS,
                         VRN_PARAM_LANDPCUTS,    VRN_PARAM_BQPCUTS,   VRN_PARAM_RLTCUTS};

struct Case {
  const char *family;
  int param;
  const char *model;
};
// On set1ch the flow paths alone do not close in test time: at its root every
// flow row's own inequality is already violated, so no path grows to the two
// rows a path cut needs; the flow covers alone close it.
const Case kCases[] = {{"flowpaths", VRN_PARAM_FLOWPATHS, "fixnet6"},
                       {"mcf", VRN_PARAM_MCFCUTS, "fixnet6"},
                       {"flowcovers", VRN_PARAM_FLOWCOVERS, "fixnet6"},
                       {"flowcovers", VRN_PARAM_FLOWCOVERS, "set1ch"}};

class FlowFamilyOptimum : public ::testing::TestWithParam<Case> {};

TEST_P(FlowFamilyOptimum, ReachesTheKnownOptimum) {
  const Case c = GetParam();
  miptest::MiplibModel m(c.model, [&c](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
    for (int p : kSwitches) VRNsetintparam(e, p, p == c.param ? 2 : -1);
  });
  miptest::expect_known_optimum(m, c.model);
}

INSTANTIATE_TEST_SUITE_P(Miplib, FlowFamilyOptimum, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return std::string(i.param.family) + "_" + i.param.model;
                         });

}  // namespace
