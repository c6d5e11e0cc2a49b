// The MIP presolve with each reduction switched off by its mask bit, on more
// of the MIPLIB 3 models that close in a few seconds (p0033 and misc03 run
// in the label miplib): each ends with the known optimum (or within the gap
// at status 102), never better, its bound never beyond it, the postsolved
// incumbent feasible in the model as read.  Label miplib_long: run by hand
// on a Release build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "miplib_presolve.h"

namespace {

class MiplibPresolveBitLong : public ::testing::TestWithParam<miplibpre::BitCase> {};

TEST_P(MiplibPresolveBitLong, EachReductionOffKeepsTheKnownOptimum) {
  const miplibpre::BitCase &c = GetParam();
  miplibpre::solves_to_the_known_optimum(c.model, miplibpre::mask_bit(c.word, c.bit));
}

INSTANTIATE_TEST_SUITE_P(More, MiplibPresolveBitLong,
                         ::testing::ValuesIn(miplibpre::bit_cases({"gt2", "p0282", "enigma", "stein27", "khb05250"})),
                         miplibpre::bit_case_name);

}  // namespace
