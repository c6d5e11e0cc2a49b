// The presolve round trips of crush_check.h on every readable Netlib model
// with a known optimum.  Label netlib (Release builds).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crush_check.h"
#include "test_support.h"

namespace {

std::vector<std::string> names() { return vtest::model_names("netlib", {"dfl001"}); }

class CrushNetlib : public ::testing::TestWithParam<std::string> {};

TEST_P(CrushNetlib, RoundTripsAgreeWithTheKnownOptimum) {
  double opt = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", GetParam(), &opt));
  crushcheck::round_trip(GetParam(), opt);
}

std::string label(const ::testing::TestParamInfo<std::string> &info) {
  std::string s = info.param;
  for (char &c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// pilot, fit2d, fit2p and maros-r7 take about two seconds a case: their rows run by hand.
const std::vector<std::string> kSlow = {"pilot", "fit2d", "fit2p", "maros-r7"};

INSTANTIATE_TEST_SUITE_P(All, CrushNetlib, ::testing::ValuesIn(vtest::quick_rows(names(), kSlow)), label);
INSTANTIATE_TEST_SUITE_P(Long, CrushNetlib, ::testing::ValuesIn(vtest::slow_rows(names(), kSlow)), label);

}  // namespace
