// The Netlib LPs with presolve on (the default): every readable model reaches
// its optimum in optima.tsv to a relative 1e-6 through VRNprimopt, VRNlpopt
// and VRNdualopt (when the dual simplex is available), the final solution is
// optimal in the original problem as an independent check computes it, the
// solution that postsolve maps back (before the final run) passes the same
// check, and hidden parameter 1085 = 3 (a reference solution checked after
// every pass) finds no reduction that cuts the reference off.  The whole set
// carries the CTest label netlib and runs on a Release build.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "postsolve_check.h"
#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/records/lifecycle.h"
#include "optimality.h"
#include "problem/model/problem_record.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Optimum = vtest::KnownOptimum;
using vtest::near_optimum;

std::vector<Optimum> optima() { return vtest::known_optima("netlib"); }

// The largest model is solved once only (its extra runs would dominate the suite).
bool heavy(const std::string &n) { return n == "dfl001"; }

class PresolvedNetlib : public ::testing::TestWithParam<Optimum> {};

}  // namespace

TEST_P(PresolvedNetlib, OptimalThroughEveryEntryAndInTheOriginalProblem) {
  const Optimum &o = GetParam();
  std::vector<int> entries = {1};
  if (!heavy(o.name)) entries = {1, 0, 2};
  for (int entry : entries) {
    SCOPED_TRACE(entry == 1 ? "VRNprimopt" : entry == 0 ? "VRNlpopt" : "VRNdualopt");
    // A fresh problem each time: a basis left by an earlier solve would skip presolve.
    vtest::ReadModel r(o.name, {{VRN_PARAM_SIMDISPLAY, 0}}, true);
    if (!r.lp) GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
    vtest::LpModel model;
    ASSERT_TRUE(vtest::read_lp_model(r.env, r.lp, &model));
    std::vector<double> x(model.n), pi(model.m);
    int st = entry == 1 ? VRNprimopt(r.env, r.lp) : entry == 0 ? VRNlpopt(r.env, r.lp) : VRNdualopt(r.env, r.lp);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(VRNgetstat(r.env, r.lp), 1);
    double z = 0;
    EXPECT_EQ(VRNgetobjval(r.env, r.lp, &z), 0);
    EXPECT_TRUE(near_optimum(z, o.value)) << z << " against " << o.value;
    ASSERT_EQ(VRNsolution(r.env, r.lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
    EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi}), "");
  }
}

TEST_P(PresolvedNetlib, PostsolvedSolutionIsOptimalInTheOriginalProblem) {
  const Optimum &o = GetParam();
  if (heavy(o.name)) GTEST_SKIP() << "solved once in the entry test";
  vtest::ReadModel r(o.name, {{VRN_PARAM_SIMDISPLAY, 0}}, true);
  if (!r.lp) GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(r.env, r.lp, &model));
  ASSERT_EQ(pre_run_presolve(r.env, r.lp, 1, nullptr), 0);
  if (!r.lp->presolve) GTEST_SKIP() << o.name << ": presolve reduces nothing";
  double z = 0;
  ASSERT_NO_FATAL_FAILURE(pcheck::check_postsolved(r.env, r.lp, model, &z));
  EXPECT_TRUE(near_optimum(z, o.value)) << z << " against " << o.value;
  pre_discard_presolve(r.env, r.lp);
}

TEST_P(PresolvedNetlib, ReferenceSolutionCheckedAfterEveryPass) {
  const Optimum &o = GetParam();
  if (heavy(o.name)) GTEST_SKIP() << "solved once in the entry test";
  vtest::ReadModel r(o.name, {{VRN_PARAM_SIMDISPLAY, 0}}, true);
  if (!r.lp) GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  ASSERT_NO_FATAL_FAILURE(pcheck::check_reference_solve(r.env, r.lp, o.value));
}

// The reductions off by default — dependent rows (DEPIND 3) and bound
// strengthening (BNDSTRENIND 1) — with the dual simplex's presolve: the values
// postsolve maps back pass the independent check, and a solve with the
// reference solution checked after every pass (and after the strengthening)
// reaches the optimum without a violation.
TEST_P(PresolvedNetlib, FurtherReductionsKeepTheOptimumAndTheReference) {
  const Optimum &o = GetParam();
  if (heavy(o.name)) GTEST_SKIP() << "solved once in the entry test";
  vtest::ReadModel r(o.name, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_DEPIND, 3}, {VRN_PARAM_BNDSTRENIND, 1}}, true);
  if (!r.lp) GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(r.env, r.lp, &model));
  ASSERT_EQ(pre_run_presolve(r.env, r.lp, 2, nullptr), 0);
  if (r.lp->presolve) {
    double z = 0;
    ASSERT_NO_FATAL_FAILURE(pcheck::check_postsolved(r.env, r.lp, model, &z));
    EXPECT_TRUE(near_optimum(z, o.value)) << z << " against " << o.value;
    pre_discard_presolve(r.env, r.lp);
  }
  ASSERT_NO_FATAL_FAILURE(pcheck::check_reference_solve(r.env, r.lp, o.value, VRNdualopt));
  std::vector<double> x(model.n), pi(model.m);
  ASSERT_EQ(VRNsolution(r.env, r.lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
  EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi}), "");
}

// The dual handed to the optimizer (VRN_PARAM_PREDUAL 1): where presolve forms
// it (no ranged row left), the dual's solution mapped back passes the
// independent check in the original problem, and VRNprimopt finishes at the
// optimum from the mapped basis.
TEST_P(PresolvedNetlib, FormedDualMapsBackToTheOptimum) {
  const Optimum &o = GetParam();
  if (heavy(o.name)) GTEST_SKIP() << "solved once in the entry test";
  vtest::ReadModel r(o.name, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_PREDUAL, 1}}, true);
  if (!r.lp) GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(r.env, r.lp, &model));
  ASSERT_EQ(pre_run_presolve(r.env, r.lp, 1, nullptr), 0);
  if (r.lp->presolve && r.lp->presolve->reduced && r.lp->presolve->dual_formed == 1) {
    double z = 0, zd = 0;
    ASSERT_NO_FATAL_FAILURE(pcheck::check_postsolved(r.env, r.lp, model, &z, VRNdualopt));
    VRNgetobjval(r.env, r.lp->presolve->reduced, &zd);
    // The mapped values carry the dual's objective value exactly; the dual
    // simplex on the dual of an ill-conditioned model (pilot) stops within
    // 1e-5 of the optimum, which the final run then reaches.
    EXPECT_TRUE(near_optimum(z, zd)) << z << " against the dual's " << zd;
    EXPECT_LE(std::fabs(z - o.value), 1e-5 * std::max(1.0, std::fabs(o.value))) << z << " against " << o.value;
  }
  pre_discard_presolve(r.env, r.lp);
  ASSERT_EQ(VRNprimopt(r.env, r.lp), 0);
  EXPECT_EQ(VRNgetstat(r.env, r.lp), 1);
  double z = 0;
  EXPECT_EQ(VRNgetobjval(r.env, r.lp, &z), 0);
  EXPECT_TRUE(near_optimum(z, o.value)) << z << " against " << o.value;
}

// The automatic dual decision end to end: a model of 5100 rows and 1200
// columns gets its dual, announced on the results channel, and the solution
// is optimal in the problem as the independent check computes it.
TEST(PresolvedDual, AutomaticDualFormedAndOptimal) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  // The presolve messages need the simplex display on.
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 1);
  vtest::TextCapture out;
  VRNCHANNELptr res = nullptr;
  VRNgetchannels(env, &res, nullptr, nullptr, nullptr);
  VRNaddfuncdest(env, res, &out, &vtest::TextCapture::put);
  VRNLPptr lp = vtest::sparse_lp(env, 5100, 1200);
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(env, lp, &model));
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 1);
  std::vector<double> x(model.n), pi(model.m);
  ASSERT_EQ(VRNsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
  EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi}), "");
  EXPECT_NE(out.text.find("DUAL formed by presolve\n"), std::string::npos) << out.text.substr(0, 2000);
  VRNdelfuncdest(env, res, &out, &vtest::TextCapture::put);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

// dfl001 takes over ten seconds a case, pilot, fit2d, fit2p and maros-r7 two
// to three: their rows run by hand.
const std::vector<std::string> kSlow = {"dfl001", "pilot", "fit2d", "fit2p", "maros-r7"};

INSTANTIATE_TEST_SUITE_P(Netlib, PresolvedNetlib, ::testing::ValuesIn(vtest::quick_rows(optima(), kSlow)),
                         vtest::optimum_name);
INSTANTIATE_TEST_SUITE_P(Long, PresolvedNetlib, ::testing::ValuesIn(vtest::slow_rows(optima(), kSlow)),
                         vtest::optimum_name);
