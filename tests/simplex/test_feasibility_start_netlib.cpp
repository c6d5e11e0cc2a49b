// The primal simplex with the feasibility-first start selected (hidden
// parameter 1097 at 1) on small Netlib models, with presolve on and off:
// every model reaches its optimum in optima.tsv to a relative 1e-6, and the
// solution with its basis passes the test support's KKT check computed from
// the model data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

void solve_and_check(const std::string &name, int preind) {
  double optimum = 0;
  bool found = false;
  for (const vtest::KnownOptimum &o : vtest::known_optima("netlib"))
    if (o.name == name) {
      optimum = o.value;
      found = true;
    }
  ASSERT_TRUE(found) << name;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_EQ(st, 0);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  EXPECT_EQ(VRNsetintparam(env, 1097, 1), 0);
  EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_PREIND, preind), 0);
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  ASSERT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("netlib/" + name + ".mps.gz").c_str(), nullptr), 0);
  EXPECT_EQ(VRNprimopt(env, lp), 0) << name;
  EXPECT_EQ(VRNgetstat(env, lp), 1) << name;
  double z = 0;
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_LE(std::fabs(z - optimum), 1e-6 * std::max(1.0, std::fabs(optimum))) << name << ": " << z;
  EXPECT_EQ(vtest::solution_fault(env, lp, true), "") << name;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace

TEST(FeasibilityStartNetlib, ReachesTheOptima) {
  for (const char *name : {"afiro", "sc50a", "adlittle", "share2b"})
    for (int preind : {1, 0}) {
      SCOPED_TRACE(std::string(name) + " preind " + std::to_string(preind));
      solve_and_check(name, preind);
    }
}
