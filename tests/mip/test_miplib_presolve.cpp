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

#include "miplibpresolve.h"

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

// Each mask bit the driver reads (first word; the second word's 12 and 14).
struct BitCase {
  std::string model;
  int word, bit;
};

std::vector<BitCase> bit_cases() {
  std::vector<BitCase> v;
  const int bits[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32,
                      34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48};
  for (const char *m : {"p0033", "misc03"}) {
    for (int b : bits) v.push_back({m, 0, b});
    for (int b : {12, 14}) v.push_back({m, 1, b});
  }
  return v;
}

class MiplibPresolveBit : public ::testing::TestWithParam<BitCase> {};

TEST_P(MiplibPresolveBit, EachReductionOffKeepsTheKnownOptimum) {
  const BitCase &c = GetParam();
  miplibpre::solves_to_the_known_optimum(c.model, miplibpre::mask_bit(c.word, c.bit));
}

INSTANTIATE_TEST_SUITE_P(Small, MiplibPresolveBit, ::testing::ValuesIn(bit_cases()),
                         [](const ::testing::TestParamInfo<BitCase> &i) {
                           return i.param.model + "_w" + std::to_string(i.param.word) + "b" +
                                  std::to_string(i.param.bit);
                         });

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
