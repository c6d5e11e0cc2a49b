// An optimal start carried through presolve on Netlib models: every run
// reaches the known optimum, and the iterations (of the presolved problem and
// in total) are printed beside those of a solve from scratch and of the same
// start given to the problem without presolve.  The carried start must cost a
// small fraction of a solve from scratch, or at most a few iterations more
// than the start costs without presolve (where the starting-basis builder
// itself needs more).
// Label netlib (Release builds).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "crushstart_check.h"

namespace {

struct StartRun {
  int method;
  startcheck::Kind kind;
  int advind;
  const char *what;
};

const StartRun kRuns[] = {
    {1, startcheck::kValues, 2, "primal, x and pi, advind 2"},
    {2, startcheck::kValues, 2, "dual,   x and pi, advind 2"},
    {1, startcheck::kPrimalValues, 2, "primal, x only,   advind 2"},
    {2, startcheck::kDualValues, 2, "dual,   pi only,  advind 2"},
    {1, startcheck::kBasis, 2, "primal, basis,    advind 2"},
    {2, startcheck::kBasis, 2, "dual,   basis,    advind 2"},
    {1, startcheck::kBasis, 1, "primal, basis,    advind 1"},
    {2, startcheck::kBasis, 1, "dual,   basis,    advind 1"},
};

class StartNetlib : public ::testing::TestWithParam<const char *> {};

TEST_P(StartNetlib, AnOptimalStartReSolvesInFewIterations) {
  const std::string name = GetParam();
  for (const StartRun &r : kRuns) {
    SCOPED_TRACE(r.what);
    startcheck::Figures f = startcheck::carry(name, r.method, r.kind, r.advind, r.advind == 2);
    std::printf("%-9s %s: scratch %6lld  from the start %5lld (presolved problem %lld)  without presolve %lld\n",
                name.c_str(), r.what, f.scratch, f.total, f.reduced, f.direct);
    if (r.advind == 1) {
      EXPECT_EQ(f.reduced, -1);
      EXPECT_LE(f.total, 2);
    } else {
      EXPECT_GE(f.reduced, 0);
      EXPECT_TRUE(f.total <= f.scratch / 4 + 3 || f.total <= f.direct + 10)
          << f.total << " iterations; from scratch " << f.scratch << ", without presolve " << f.direct;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, StartNetlib,
                         ::testing::Values("afiro", "adlittle", "scagr25", "ship04s", "bandm", "israel", "sctap2",
                                           "degen2", "25fv47", "pilot4", "e226", "scfxm2", "stair", "perold"));

}  // namespace
