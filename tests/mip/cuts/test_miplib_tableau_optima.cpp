// The tableau families alone in the MIP search: each switch at 2 with every
// other cut family off, the search reaches the known optimum of its models
// (incumbent checked on the original model, no bound beyond the optimum).
#include <gtest/gtest.h>

#include <string>

#include "mip_check.h"

namespace {

const int kFamilySwitches[] = {VRN_PARAM_CLIQUES,   VRN_PARAM_COVERS,      VRN_PARAM_DISJCUTS,  VRN_PARAM_FLOWCOVERS,
                               VRN_PARAM_FLOWPATHS, VRN_PARAM_FRACCUTS,    VRN_PARAM_GUBCOVERS, VRN_PARAM_IMPLBD,
                               VRN_PARAM_LANDPCUTS, VRN_PARAM_LOCALIMPLBD, VRN_PARAM_MCFCUTS,   VRN_PARAM_MIRCUTS,
                               VRN_PARAM_ZEROHALFCUTS};

struct Row {
  const char *family;
  int param;
  const char *model;
  int value;   // the family's switch (the root runs disjunctive passes only at 3)
};
const Row kRows[] = {
    {"Gomory", VRN_PARAM_FRACCUTS, "p0033", 2},      {"Gomory", VRN_PARAM_FRACCUTS, "vpm1", 2},
    {"LiftProj", VRN_PARAM_LANDPCUTS, "p0033", 2},   {"LiftProj", VRN_PARAM_LANDPCUTS, "vpm1", 2},
    {"Disjunctive", VRN_PARAM_DISJCUTS, "p0033", 3}, {"Disjunctive", VRN_PARAM_DISJCUTS, "p0282", 3},
};
// The disjunctive cuts alone on vpm1 take several seconds: that row runs by hand.
const Row kLongRows[] = {{"Disjunctive", VRN_PARAM_DISJCUTS, "vpm1", 3}};

class TableauFamilyOptimum : public ::testing::TestWithParam<Row> {};

TEST_P(TableauFamilyOptimum, ReachesTheKnownOptimum) {
  const Row row = GetParam();
  miptest::MiplibModel m(row.model, [&](VRNENVptr env) {
    for (int p : kFamilySwitches) VRNsetintparam(env, p, -1);
    VRNsetintparam(env, row.param, row.value);
  });
  SCOPED_TRACE(std::string(row.family) + " alone on " + row.model);
  miptest::expect_known_optimum(m, row.model);
}

std::string row_name(const ::testing::TestParamInfo<Row> &info) {
  return std::string(info.param.family) + "_" + info.param.model;
}

INSTANTIATE_TEST_SUITE_P(Miplib, TableauFamilyOptimum, ::testing::ValuesIn(kRows), row_name);
INSTANTIATE_TEST_SUITE_P(Long, TableauFamilyOptimum, ::testing::ValuesIn(kLongRows), row_name);

}  // namespace
