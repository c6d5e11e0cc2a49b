// The MIP presolve against enumeration on random tiny mixed-integer models
// (see mipreddiff.h): a fixed table of seeds, each solved at every
// VRN_PARAM_REDUCE and checked on the model as given, and the primal
// reductions' feasible points checked through the crush.
#include <gtest/gtest.h>

#include <string>

#include "mipreddiff.h"

namespace {

TEST(MipPresolveDifferential, RandomTinyModelsEndWithTheEnumerationsAnswer) {
  int optimal = 0, infeasible = 0, unbounded = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    int kind = -1;
    const std::string fail = mipdiff::check_seed(seed, {0, 1, 2, 3}, &kind);
    EXPECT_TRUE(fail.empty()) << fail;
    optimal += kind == 1;
    infeasible += kind == 0;
    unbounded += kind == 2;
  }
  // The table covers each answer.
  EXPECT_GT(optimal, 100);
  EXPECT_GT(infeasible, 0);
  EXPECT_GT(unbounded, 0);
}

// Seeds of the long sweep whose models once ended wrong: a presolve loop that
// never ended (1142), a crushed incumbent that lost a fixed column (109842,
// 161432, 167669, 169941), probing that closed the repeated presolve failing
// with 103 (170590), a repeated presolve that removed everything (216600),
// root probing that fixed a column wrongly (24240), the test's own
// tolerances on wide coefficients (26718, 113205), and probing links whose
// substitution left a coefficient of rounding noise that made the root LP
// infeasible (302495), and a neighbourhood sub-MIP that fixed every column and
// whose node LP ended without a solution to read, which failed the search with
// 1217 (130, 538, 894, 904, 998, 1097).
TEST(MipPresolveDifferential, SeedsThatOnceFoundFaults) {
  for (uint32_t seed : {130u, 538u, 894u, 904u, 998u, 1097u, 1142u, 24240u, 26718u, 109842u, 113205u, 161432u,
                        167669u, 169941u, 170590u, 216600u, 302495u}) {
    int kind = -1;
    const std::string fail = mipdiff::check_seed(seed, {0, 1, 2, 3}, &kind);
    EXPECT_TRUE(fail.empty()) << fail;
  }
}

}  // namespace
