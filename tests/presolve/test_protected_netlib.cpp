// Protected columns on every readable Netlib model with a known optimum: the
// columns presolve removes on its own are protected, presolved again, and
// must all be in the presolved problem, whose optimum and the LP driver's
// optimum stay the known one.  Label netlib (Release builds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

// Runs one parameterised case per model name, each in three stages on a single problem object: a
// presolve without protection to find the removed columns, a presolve with those columns
// protected, and an optimisation of the original. The list of removed columns links the stages,
// while the status variables are overwritten by the second query. The presolved problem is checked
// before its presolve is freed.
std::vector<std::string> names() { return vtest::model_names("netlib", {"dfl001"}); }

class ProtectedNetlib : public ::testing::TestWithParam<std::string> {};

TEST_P(ProtectedNetlib, ProtectedColumnsStayAndTheOptimumHolds) {
  const std::string &name = GetParam();
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
  // Relative for large optima and absolute below magnitude 1: a known value of -500 allows 5e-4, a
  // value of 0.5 allows 1e-6.
  const double tol = 1e-6 * std::max(1.0, std::fabs(known));
  vtest::ApiEnv api;
  VRNsetintparam(api.env, VRN_PARAM_SIMDISPLAY, 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, name.c_str());
  if (VRNreadcopyprob(api.env, lp, vtest::shared_model("netlib/" + name + ".mps.gz").c_str(), nullptr)) {
    VRNfreeprob(api.env, &lp);
    GTEST_SKIP() << name << ": the MPS reader does not read this model";
  }
  const int n = VRNgetnumcols(api.env, lp);
  ASSERT_EQ(VRNpresolve(api.env, lp, VRN_ALG_PRIMAL), 0);
  std::vector<int> pcstat(n, 0);
  int prestat = 0;
  ASSERT_EQ(VRNgetprestat(api.env, lp, &prestat, pcstat.data(), nullptr, nullptr, nullptr), 0);
  std::vector<int> removed;
  // A negative entry marks a removed column, so {0, -1, 1} yields column 1. With prestat 0 nothing
  // was reduced and the list stays empty.
  for (int j = 0; prestat != 0 && j < n; ++j)
    if (pcstat[j] < 0) removed.push_back(j);
  ASSERT_EQ(VRNfreepresolve(api.env, lp), 0);
  if (removed.empty()) {
    VRNfreeprob(api.env, &lp);
    GTEST_SKIP() << name << ": presolve removes no column";
  }
  ASSERT_EQ(VRNcopyprotected(api.env, lp, static_cast<int>(removed.size()), removed.data()), 0);
  ASSERT_EQ(VRNpresolve(api.env, lp, VRN_ALG_PRIMAL), 0);
  ASSERT_EQ(VRNgetprestat(api.env, lp, &prestat, pcstat.data(), nullptr, nullptr, nullptr), 0);
  if (prestat == 1) {
    for (int j : removed) EXPECT_GE(pcstat[j], 0) << "column " << j;
    VRNCLPptr red = nullptr;
    ASSERT_EQ(VRNgetredlp(api.env, lp, &red), 0);
    ASSERT_TRUE(red);
    int cnt = 0, surplus = 0;
    // The status goes unchecked because a size query on a nonempty list returns 1207. With no
    // space given, surplus is minus the count, so three protected columns give -3.
    VRNgetprotected(api.env, red, &cnt, nullptr, 0, &surplus);
    EXPECT_EQ(-surplus, static_cast<int>(removed.size()));
    VRNLPptr redw = const_cast<VRNLPptr>(red);
    ASSERT_EQ(VRNprimopt(api.env, redw), 0);
    EXPECT_EQ(VRNgetstat(api.env, redw), 1);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(api.env, redw, &z), 0);
    // The presolved problem is a minimisation, so a maximum of 5 appears as z = -5 and the sense
    // -1 restores it.
    EXPECT_NEAR(VRNgetobjsen(api.env, lp) * z, known, tol);
  } else {
    EXPECT_EQ(prestat, 0);
  }
  ASSERT_EQ(VRNfreepresolve(api.env, lp), 0);
  ASSERT_EQ(VRNprimopt(api.env, lp), 0);
  EXPECT_EQ(VRNgetstat(api.env, lp), 1);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
  EXPECT_NEAR(z, known, tol);
  VRNfreeprob(api.env, &lp);
}

std::string label(const ::testing::TestParamInfo<std::string> &info) {
  std::string s = info.param;
  // GoogleTest accepts only letters, digits and underscores in parameter names, so maros-r7
  // becomes maros_r7. Names must stay distinct after this replacement.
  for (char &c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// fit2d, pilot, fit2p and maros-r7 take about two seconds a case: their rows run by hand.
const std::vector<std::string> kSlow = {"fit2d", "pilot", "fit2p", "maros-r7"};

INSTANTIATE_TEST_SUITE_P(All, ProtectedNetlib, ::testing::ValuesIn(vtest::quick_rows(names(), kSlow)), label);
INSTANTIATE_TEST_SUITE_P(Long, ProtectedNetlib, ::testing::ValuesIn(vtest::slow_rows(names(), kSlow)), label);

}  // namespace
