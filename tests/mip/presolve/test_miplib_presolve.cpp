// The MIP presolve on the MIPLIB 3 models that close in about a second on one
// thread: with the default presolve and with reduction kind 1 each ends with
// the known optimum (or within the gap at status 102), never better, its
// bound never beyond it, the postsolved incumbent feasible in the model as
// read; on the smallest models the same with each reduction switched off by
// its mask bit; and for every model with a known solution that solution,
// given as the reference start, survives every presolve pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "miplib_presolve.h"

namespace {

const std::vector<std::string> kFast = {"p0033", "gt2", "khb05250", "misc03", "p0282",
                                        "dsbmip", "enigma", "stein27", "fixnet6", "rgn"};

class MiplibPresolve : public ::testing::TestWithParam<std::string> {};

TEST_P(MiplibPresolve, DefaultPresolveGivesTheKnownOptimum) {
  miplibpre::solves_to_the_known_optimum(GetParam(), {});
}

TEST_P(MiplibPresolve, PrimalReductionsOnlyGiveTheKnownOptimum) {
  miplibpre::solves_to_the_known_optimum(GetParam(), miplibpre::reduce(1));
}

INSTANTIATE_TEST_SUITE_P(Fast, MiplibPresolve, ::testing::ValuesIn(kFast),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

class MiplibPresolveBit : public ::testing::TestWithParam<miplibpre::BitCase> {};

TEST_P(MiplibPresolveBit, EachReductionOffKeepsTheKnownOptimum) {
  const miplibpre::BitCase &c = GetParam();
  miplibpre::solves_to_the_known_optimum(c.model, miplibpre::mask_bit(c.word, c.bit));
}

INSTANTIATE_TEST_SUITE_P(Small, MiplibPresolveBit, ::testing::ValuesIn(miplibpre::bit_cases({"p0033", "misc03"})),
                         miplibpre::bit_case_name);

class MiplibReference : public ::testing::TestWithParam<std::string> {};

TEST_P(MiplibReference, KnownSolutionSurvivesEveryPass) { miplibpre::reference_survives(GetParam()); }

INSTANTIATE_TEST_SUITE_P(KnownSolutions, MiplibReference,
                         ::testing::Values("p0033", "p0282", "misc03", "gt2", "khb05250", "stein27", "stein45",
                                           "blend2", "gen", "dsbmip", "enigma", "fixnet6", "bell3a", "bell5", "rgn",
                                           "set1ch", "pp08aCUTS", "qnet1_o", "gesa2_o", "gesa3", "gesa3_o", "p2756",
                                           "vpm1", "air03", "air04", "air05", "10teams", "mas76", "qiu",
                                           "rentacar"),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

}  // namespace
