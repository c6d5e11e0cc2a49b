// Presolve on request, the dual simplex on a clone of the presolved problem,
// and VRNuncrushx of its optimum: on every readable Netlib model, whether
// presolve reduces it or not, the uncrushed point reaches the known optimum
// to 1e-6 (relative) and is feasible in the original model within the
// feasibility tolerance the solve was given: the default 1e-6, and 1e-9 when
// the solve is asked for 1e-9 (bounds measured against max(1, |bound|), rows
// against their largest term at the point).  Label netlib (Release builds).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

void uncrushed_dual_optimum(const vtest::KnownOptimum &opt, double feasibility) {
  const std::string name = opt.name;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_TRUE(env);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  ASSERT_EQ(VRNsetdblparam(env, VRN_PARAM_EPRHS, feasibility), 0);
  VRNLPptr lp = vtest::read_netlib(env, name);
  if (!lp) {
    VRNcloseVIRNO(&env);
    GTEST_SKIP() << name << ": the MPS reader does not read this model";
  }
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(env, lp, &model));

  ASSERT_EQ(VRNpresolve(env, lp, VRN_ALG_DUAL), 0);
  // A record is kept whether or not anything was reduced.
  int prestat = -1;
  ASSERT_EQ(VRNgetprestat(env, lp, &prestat, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_TRUE(prestat == 1 || prestat == 2) << prestat;
  VRNCLPptr red = nullptr;
  ASSERT_EQ(VRNgetredlp(env, lp, &red), 0);
  ASSERT_EQ(red != nullptr, prestat == 1);

  std::vector<double> x(model.n, 0.0);
  if (red) {
    VRNLPptr clone = VRNcloneprob(env, red, &st);
    ASSERT_TRUE(clone) << st;
    ASSERT_EQ(VRNdualopt(env, clone), 0);
    ASSERT_EQ(VRNgetstat(env, clone), VRN_STAT_OPTIMAL);
    const int rn = VRNgetnumcols(env, clone);
    std::vector<double> rx(rn > 0 ? rn : 1);
    ASSERT_EQ(VRNgetx(env, clone, rx.data(), 0, rn - 1), 0);
    ASSERT_EQ(VRNuncrushx(env, lp, x.data(), rx.data()), 0);
    ASSERT_EQ(VRNfreeprob(env, &clone), 0);
  } else {
    ASSERT_EQ(VRNuncrushx(env, lp, x.data(), nullptr), 0);
  }

  vtest::OptimalityCheck feas;
  feas.primal = feasibility;
  EXPECT_EQ(vtest::optimality_fault(model, {.x = x}, feas), "");
  const double z = vtest::objective_of(model, x, model.objoffset);
  EXPECT_TRUE(vtest::near_optimum(z, opt.value, 1e-6)) << name << ": " << z << " against " << opt.value;

  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

class UncrushNetlib : public ::testing::TestWithParam<vtest::KnownOptimum> {};

TEST_P(UncrushNetlib, DualOnACloneOfThePresolvedProblemUncrushesToTheOptimum) {
  uncrushed_dual_optimum(GetParam(), 1e-6);
}

TEST_P(UncrushNetlib, DualOnAClonePresolvedAndUncrushedStaysFeasibleToATightTolerance) {
  uncrushed_dual_optimum(GetParam(), 1e-9);
}

// dfl001 takes about four seconds a case, fit2p and pilot one and a half: their rows run by hand.
const std::vector<std::string> kSlow = {"dfl001", "fit2p", "pilot"};

INSTANTIATE_TEST_SUITE_P(All, UncrushNetlib,
                         ::testing::ValuesIn(vtest::quick_rows(vtest::known_optima("netlib"), kSlow)),
                         vtest::optimum_name);
INSTANTIATE_TEST_SUITE_P(Long, UncrushNetlib,
                         ::testing::ValuesIn(vtest::slow_rows(vtest::known_optima("netlib"), kSlow)),
                         vtest::optimum_name);

}  // namespace
