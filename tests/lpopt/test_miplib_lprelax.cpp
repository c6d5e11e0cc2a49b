// The LP relaxations of MIPLIB 2017 models solved by the default LP method
// on one thread, checked against the relaxation value that optima.tsv lists
// and for their primal and dual infeasibilities.
//
// ex9 (every cost 1, every column in [0, 1], rows x_a <= sum of a few other
// columns beside assignment rows) is dual degenerate on its whole optimal
// face: the dual simplex walks it under the cost perturbation, and the final
// run on the problem itself starts from the postsolved basis.  Both must end
// well within the iteration budget: a perturbation whose logicals weigh as
// much as the structurals, or a final run that goes back to dual phase 1 from
// a primal feasible postsolved basis, each take several times the budget.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "test_support.h"
#include "virnolib.h"

namespace {

// The LP relaxation value optima.tsv gives for a MIPLIB 2017 model.
bool relaxation_value(const std::string &model, double *value) {
  std::ifstream in(vtest::shared_model("miplib2017/optima.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, integer, relaxation;
    if (!(fields >> name >> integer >> relaxation) || name != model) continue;
    *value = std::stod(relaxation);
    return true;
  }
  return false;
}

}  // namespace

TEST(LongLpRelaxation, Ex9DualFinishesWithinItsIterationBudget) {
  double known = 0;
  ASSERT_TRUE(relaxation_value("ex9", &known));
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_TRUE(env);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetintparam(env, VRN_PARAM_LPMETHOD, VRN_ALG_AUTOMATIC);
  VRNsetintparam(env, VRN_PARAM_ITLIM, 60000);
  VRNLPptr lp = VRNcreateprob(env, &st, "ex9");
  ASSERT_TRUE(lp);
  ASSERT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("miplib2017/ex9.mps.gz").c_str(), nullptr), 0);
  ASSERT_EQ(VRNchgprobtype(env, lp, 0), 0);  // the integrality dropped
  ASSERT_EQ(VRNlpopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, known, 1e-6 * std::fabs(known));
  double pinf = 1, dinf = 1;
  EXPECT_EQ(VRNgetdblquality(env, lp, &pinf, VRN_MAX_PRIMAL_INFEAS), 0);
  EXPECT_EQ(VRNgetdblquality(env, lp, &dinf, VRN_MAX_DUAL_INFEAS), 0);
  EXPECT_LT(pinf, 1e-6);
  EXPECT_LT(dinf, 1e-6);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}
