// The MIP presolve with each reduction switched off by its mask bit, on more
// of the MIPLIB 3 models that close in a few seconds (p0033 and misc03 run
// in the label miplib): each ends with the known optimum (or within the gap
// at status 102), never better, its bound never beyond it, the postsolved
// incumbent feasible in the model as read.  Label miplib_long: run by hand
// on a Release build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "miplibpresolve.h"

namespace {

struct BitCase {
  std::string model;
  int word, bit;
};

std::vector<BitCase> bit_cases() {
  std::vector<BitCase> v;
  const int bits[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32,
                      34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48};
  for (const char *m : {"gt2", "p0282", "enigma", "stein27", "khb05250"}) {
    for (int b : bits) v.push_back({m, 0, b});
    for (int b : {12, 14}) v.push_back({m, 1, b});
  }
  return v;
}

class MiplibPresolveBitLong : public ::testing::TestWithParam<BitCase> {};

TEST_P(MiplibPresolveBitLong, EachReductionOffKeepsTheKnownOptimum) {
  const BitCase &c = GetParam();
  miplibpre::solves_to_the_known_optimum(c.model, miplibpre::mask_bit(c.word, c.bit));
}

INSTANTIATE_TEST_SUITE_P(More, MiplibPresolveBitLong, ::testing::ValuesIn(bit_cases()),
                         [](const ::testing::TestParamInfo<BitCase> &i) {
                           return i.param.model + "_w" + std::to_string(i.param.word) + "b" +
                                  std::to_string(i.param.bit);
                         });

}  // namespace
