// The crossovers on the wider set of shared Netlib models: from an optimum
// moved into the interior and given as start values without a basis, the
// primal and the dual simplex reach an optimal basis that the test checks
// itself, with the move counts of the log equal to the counters.  Heavy: the
// CTest label netlib, Release only.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crossover_check.h"
#include "test_support.h"

namespace {

// Every model of the set with a known optimum, but the few whose reference
// solve and two crossovers take minutes.
std::vector<std::string> known() {
  const std::vector<std::string> slow = {"dfl001"};
  std::vector<std::string> out;
  for (const auto &o : vtest::known_optima("netlib"))
    if (std::find(slow.begin(), slow.end(), o.name) == slow.end()) out.push_back(o.name);
  return out;
}

class CrossoverNetlib : public ::testing::TestWithParam<std::string> {};

TEST_P(CrossoverNetlib, PrimalCrossover) { xcheck::run_from_interior(GetParam(), 1); }
TEST_P(CrossoverNetlib, DualCrossover) { xcheck::run_from_interior(GetParam(), 2); }
// Farther inside (three tenths toward the middle, duals moved by up to 1%):
// the dual superbasis then hands the crossover lists that cover most of the
// basis, and both crossovers still end at the optimum.  On pilotnov the
// primal's final basis is badly conditioned: its basic values meet the rows
// to 1e-9 of their terms only after the one refinement step of an optimum.
TEST_P(CrossoverNetlib, DualCrossoverFartherInside) {
  xcheck::run_from_interior(GetParam(), 2, nullptr, {}, 0.3, 1e-2);
}
TEST_P(CrossoverNetlib, PrimalCrossoverFartherInside) {
  xcheck::run_from_interior(GetParam(), 1, nullptr, {}, 0.3, 1e-2);
}

std::string name_of(const ::testing::TestParamInfo<std::string> &info) {
  std::string s = info.param;
  for (char &c : s)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// maros-r7 takes up to half a minute a case, pilot, fit2p and greenbeb about
// two seconds: their rows run by hand.
const std::vector<std::string> kSlow = {"maros-r7", "pilot", "fit2p", "greenbeb"};

INSTANTIATE_TEST_SUITE_P(Models, CrossoverNetlib, ::testing::ValuesIn(vtest::quick_rows(known(), kSlow)), name_of);
INSTANTIATE_TEST_SUITE_P(Long, CrossoverNetlib, ::testing::ValuesIn(vtest::slow_rows(known(), kSlow)), name_of);

// With hidden parameter 1054 at 3 and more than 4000 primal superbasics
// (fit2d: 10500 columns on 25 rows), batch passes on one factorization move
// superbasics before the single pushes; the crossover still ends at an
// optimal basis and counts every move.
TEST(CrossoverBatch, ManySuperbasicsGoThroughBatchPasses) {
  xcheck::Moves with, without;
  xcheck::run_from_interior("fit2d", 1, &with, {{1054, 3}});
  xcheck::run_from_interior("fit2d", 1, &without, {{1054, 2}});
  EXPECT_GT(with.ppush + with.pexch, 4000);
  EXPECT_GT(without.ppush + without.pexch, 4000);
}

}  // namespace
