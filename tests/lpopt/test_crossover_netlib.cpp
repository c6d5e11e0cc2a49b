// The crossovers on the wider set of shared Netlib models: from an optimum
// moved into the interior and given as start values without a basis, the
// primal and the dual simplex reach an optimal basis that the test checks
// itself, with the move counts of the log equal to the counters.  Heavy: the
// CTest label netlib, Release only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crossover_check.h"
#include "test_support.h"

namespace {

// The models of the set up to a few thousand rows.
const std::vector<std::string> kModels = {
    "afiro",    "sc50a",    "sc50b",    "adlittle", "blend",    "share2b",  "kb2",      "sc105",
    "stocfor1", "scagr7",   "recipe",   "share1b",  "boeing2",  "israel",   "vtp.base", "beaconfd",
    "brandy",   "e226",     "lotfi",    "capri",    "bore3d",   "agg",      "sc205",    "scorpion",
    "scsd1",    "scagr25",  "scfxm1",   "stair",    "finnis",   "grow7",    "standata", "standgub",
    "etamacro", "agg2",     "agg3",     "tuff",     "forplan",  "ship04s",  "degen2",   "scsd6",
    "ship04l",  "scfxm2",   "fffff800", "ship08s",  "scrs8",    "gfrd-pnc", "modszk1",  "ship12s",
    "perold",   "scfxm3",   "shell",    "czprob",   "25fv47",   "sctap1",   "sctap2",   "ship08l"};

std::vector<std::string> known() {
  std::vector<std::string> out;
  double v = 0;
  for (const auto &m : kModels)
    if (vtest::known_optimum("netlib", m, &v)) out.push_back(m);
  return out;
}

class CrossoverNetlib : public ::testing::TestWithParam<std::string> {};

TEST_P(CrossoverNetlib, PrimalCrossover) { xcheck::run_from_interior(GetParam(), 1); }
TEST_P(CrossoverNetlib, DualCrossover) { xcheck::run_from_interior(GetParam(), 2); }

std::string name_of(const ::testing::TestParamInfo<std::string> &info) {
  std::string s = info.param;
  for (char &c : s)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Models, CrossoverNetlib, ::testing::ValuesIn(known()), name_of);

}  // namespace
