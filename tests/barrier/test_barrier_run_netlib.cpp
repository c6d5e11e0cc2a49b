// Every shared Netlib model by the LP barrier's run alone (no presolve, no
// crossover), in the self-dual and in the standard form: status 1 (or 6 where
// the iterate reached the accuracy all the same), the objective of optima.tsv
// to 1e-6 relative, and the test's own relative primal and dual residuals and
// gap below 1e-6 on the problem as the run leaves it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "barrier_run_fixture.h"

namespace {

struct FormCase {
  vtest::KnownOptimum model;
  int baralg;
};

void PrintTo(const FormCase &c, std::ostream *os) { *os << c.model.name << " BARALG " << c.baralg; }

// Every model in both forms.  greenbeb's 14 pairs of opposite columns
// without cost (free variables split in two) give it an unbounded optimal
// face, which the standard form meets without presolve: the run keeps each
// pair from growing without end (both columns lowered together), so that it
// reaches the optimum as the self-dual form does.
std::vector<FormCase> cases() {
  std::vector<FormCase> out;
  for (const auto &o : vtest::known_optima("netlib"))
    for (int alg : {0, 3}) out.push_back(FormCase{o, alg});
  return out;
}

class BarrierRunNetlib : public ::testing::TestWithParam<FormCase> {};

TEST_P(BarrierRunNetlib, OptimalWithinTheTestsOwnMeasures) {
  const FormCase &c = GetParam();
  vtest::ReadModel rm(c.model.name, {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_BARALG, c.baralg}}, true);
  if (!rm.lp) GTEST_SKIP() << c.model.name << ": the MPS reader does not read this model";
  const barrun::RunOut r = barrun::run(rm.env, rm.lp);
  ASSERT_TRUE(r.status == 1 || r.status == 6) << "status " << r.status;
  if (r.status == 6) std::printf("[ status 6 ] %s BARALG %d after %lld iterations\n", c.model.name.c_str(), c.baralg,
                                 static_cast<long long>(r.iters));
  const barrun::Measures ms = barrun::measure(rm.lp, r);
  EXPECT_NEAR(ms.obj, c.model.value, 1e-6 * (1.0 + std::fabs(c.model.value))) << "status " << r.status;
  EXPECT_EQ(barrun::fault(ms, 1e-6), "") << "status " << r.status << ", " << r.iters << " iterations";
}

std::string case_name(const ::testing::TestParamInfo<FormCase> &info) {
  std::string s = info.param.model.name + (info.param.baralg == 3 ? "_standard" : "_selfdual");
  for (char &ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Netlib, BarrierRunNetlib, ::testing::ValuesIn(cases()), case_name);

}  // namespace
