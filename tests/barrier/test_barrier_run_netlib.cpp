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

// greenbeb in the standard form stalls near the optimum (status 6 or 3 at a
// gap of about 1e-6): it runs by hand, under the Long instantiation.  Its 14
// pairs of opposite columns without cost (free variables split in two) give
// it an unbounded optimal face, which this run meets without presolve: both
// columns of a pair grow to about 3.5e7 with duals near 1e-15, their weights
// in the normal matrix reach 1e21, and the directions, though solved to a
// backward error near 1e-15, no longer reduce the primal residual.  Through
// presolve, which merges each pair into one free column, the same form
// reaches the optimum.
bool known_hard(const FormCase &c) { return c.model.name == "greenbeb" && c.baralg == 3; }

std::vector<FormCase> cases(bool hard) {
  std::vector<FormCase> out;
  for (const auto &o : vtest::known_optima("netlib"))
    for (int alg : {0, 3}) {
      const FormCase c{o, alg};
      if (known_hard(c) == hard) out.push_back(c);
    }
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

INSTANTIATE_TEST_SUITE_P(Netlib, BarrierRunNetlib, ::testing::ValuesIn(cases(false)), case_name);
INSTANTIATE_TEST_SUITE_P(Long, BarrierRunNetlib, ::testing::ValuesIn(cases(true)), case_name);

}  // namespace
