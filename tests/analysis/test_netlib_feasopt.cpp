// FeasOpt mode 0 on infeasible forms of shared Netlib models, every row side
// and every finite bound relaxed at preference 1: the metric is the optimum of
// the test's own elastic LP (solved at tolerances 1e-9) to a relative 1e-6,
// and the relaxed solution lies in the relaxed model.  The models are nearly
// feasible (a row c'x <= z* - delta with z* the known optimum, or a row's
// right-hand side just past the largest activity the other rows allow), so
// the whole metric is of the order of the solver's tolerances times the size
// of the values: a phase one that stops at the default tolerances is far off.
// FeasOpt runs on the model as read (no earlier solve, no start).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "conflict_check.h"
#include "feasopt_check.h"
#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using namespace feasopt_test;

struct Case {
  const char *model;
  double delta;     // > 0: the objective row c'x <= z* - delta (1 + |z*|)
  int rhs_row;      // >= 0: that G or E row (counted among those with a finite
                    // largest activity) moved past it by delta (1 + |top|)
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.model << (c.rhs_row >= 0 ? "/rhs" : "/objective"); }

class NearlyFeasible : public ::testing::TestWithParam<Case> {};

TEST_P(NearlyFeasible, MetricIsTheElasticOptimum) {
  const Case &c = GetParam();
  Infeasible f(c.model, [&c](VRNENVptr env, VRNLPptr lp) {
    if (c.rhs_row >= 0) conflict_test::move_an_rhs(env, lp, c.rhs_row, c.delta);
    else conflict_test::objective_below_optimum(env, lp, vtest::netlib_optimum(c.model), c.delta);
  });
  expect_elastic_optimum(f.env, f.lp, c.model);
}

INSTANTIATE_TEST_SUITE_P(Models, NearlyFeasible,
                         ::testing::Values(Case{"greenbea", 1e-6, -1}, Case{"nesm", 1e-6, -1},
                                           Case{"maros", 1e-6, 3}),
                         [](const auto &info) {
                           return std::string(info.param.model) + (info.param.rhs_row >= 0 ? "_rhs" : "_objective") +
                                  std::to_string(info.index);
                         });

}  // namespace
