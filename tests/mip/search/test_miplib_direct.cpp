// MIPLIB 2017 models solved without presolve, on one thread, up to a node
// limit past the point where a structure built on the MIP object's own types
// once cut off every solution: the search never ends integer infeasible on
// these feasible models, an incumbent passes the check on the model as read
// and is no better than the known optimum, and the best bound stays on the
// right side of it.  Cases:
//   piperout-27, piperout-08  the root preparation (cover probing over the
//                              implications of implied binaries) closed the
//                              model before the root relaxation;
//   csched008                 branching on GUB link rows whose link column
//                              is integral for the MIP object only closed the
//                              tree after 9 nodes.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "../mipcheck.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Case {
  std::string model;
  long long nodes;   // node limit
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.model << " nodes " << c.nodes; }

// Solution statuses of a MIP solve.
constexpr int kOptimal = 101, kInfeasible = 103, kInfeasibleOrUnbounded = 119;

class MiplibDirect : public ::testing::TestWithParam<Case> {};

TEST_P(MiplibDirect, NoWrongAnswerAtTheNodeLimit) {
  const Case &c = GetParam();
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib2017", c.model, &optimum));
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_NE(env, nullptr);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNsetlongparam(env, VRN_PARAM_NODELIM, c.nodes);
  VRNLPptr lp = VRNcreateprob(env, &st, c.model.c_str());
  ASSERT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("miplib2017/" + c.model + ".mps.gz").c_str(), nullptr), 0);
  ASSERT_EQ(VRNmipopt(env, lp), 0);
  const int status = VRNgetstat(env, lp);
  const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
  EXPECT_NE(status, kInfeasible);
  EXPECT_NE(status, kInfeasibleOrUnbounded);
  double bound = 0;
  if (VRNgetbestobjval(env, lp, &bound) == 0) {
    EXPECT_LE(bound, optimum + tol);
  }
  const std::vector<double> x = miptest::incumbent_x(env, lp);
  if (!x.empty()) {
    double epint = 1e-5;
    VRNgetdblparam(env, VRN_PARAM_EPINT, &epint);
    const miptest::IncumbentCheck check = miptest::check_incumbent(env, lp, x, std::max(epint, 1e-5));
    EXPECT_TRUE(check.feasible) << check.why;
    EXPECT_GE(check.objective, optimum - tol);
    if (status == kOptimal) {
      EXPECT_NEAR(check.objective, optimum, tol);
    }
  } else {
    EXPECT_NE(status, kOptimal);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

INSTANTIATE_TEST_SUITE_P(Models, MiplibDirect,
                         ::testing::Values(Case{"piperout-27", 0}, Case{"piperout-08", 0}, Case{"csched008", 60}),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           std::string s = i.param.model;
                           for (char &ch : s)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

}  // namespace
