// Presolve on demand and the crush operations on small models: round trips
// (see crush_check.h), the bad-input statuses, and crush calls from several
// threads at once on a freshly presolved problem.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "crush_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Drives presolve and the crush calls through the public API on small Netlib models. The
// parameterised round trips hand a model name and its known optimum to crushcheck::round_trip,
// while the fixture opens an environment and loads afiro anew for each of its tests, so no
// presolve record passes from one to the next. The bad-input test takes one problem through its
// states in order: presolve, queries and crushes against the record, then VRNfreepresolve. The
// last two tests open their own environment, one for a quadratic objective and one for eight
// threads sharing a single problem.
class CrushSmall : public ::testing::TestWithParam<const char *> {};

TEST_P(CrushSmall, RoundTripsAgreeWithTheKnownOptimum) {
  double opt = 0;
  // A failed lookup must end the test here, or the initial 0 would be passed on as the optimum.
  ASSERT_TRUE(vtest::known_optimum("netlib", GetParam(), &opt));
  crushcheck::round_trip(GetParam(), opt);
}

INSTANTIATE_TEST_SUITE_P(Netlib, CrushSmall,
                         ::testing::Values("afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105"));

struct Fixture : ::testing::Test {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  void SetUp() override {
    int st = 0;
    env = VRNopenVIRNO(&st);
    ASSERT_TRUE(env);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    lp = crushcheck::read_netlib(env, "afiro");
    ASSERT_TRUE(lp);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after an assertion in SetUp has failed, so lp may still be
    // null. The problem is freed before the environment it was read into.
    if (lp) VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
};

TEST_F(Fixture, NeverPresolvedProblem) {
  int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> x(n, 0.0), px(n, 0.0), pi(m, 0.0), ppi(m, 0.0);
  // The arrays are valid and correctly sized, so 1103 can only stand for the absent presolve, not
  // for a null argument (1004).
  EXPECT_EQ(VRNcrushx(env, lp, x.data(), px.data()), 1103);
  EXPECT_EQ(VRNuncrushx(env, lp, x.data(), px.data()), 1103);
  EXPECT_EQ(VRNcrushpi(env, lp, pi.data(), ppi.data()), 1103);
  EXPECT_EQ(VRNuncrushpi(env, lp, pi.data(), ppi.data()), 1103);
  // Both values are sentinels: prestat must change from 7 to 0, while the 42 must survive, because
  // without a record the column array is left alone.
  int prestat = 7, arr[1] = {42};
  EXPECT_EQ(VRNgetprestat(env, lp, &prestat, arr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(prestat, 0);
  EXPECT_EQ(arr[0], 42);
  // A non-null start value, never dereferenced here, shows that the call itself writes the null.
  // Having no presolved problem is a success with a null result, not an error.
  VRNCLPptr red = reinterpret_cast<VRNCLPptr>(&prestat);
  EXPECT_EQ(VRNgetredlp(env, lp, &red), 0);
  EXPECT_EQ(red, nullptr);
}

TEST_F(Fixture, BadInputStatuses) {
  ASSERT_EQ(VRNpresolve(env, lp, VRN_ALG_PRIMAL), 0);
  VRNCLPptr red = nullptr;
  ASSERT_EQ(VRNgetredlp(env, lp, &red), 0);
  ASSERT_TRUE(red);
  EXPECT_EQ(VRNgetredlp(env, lp, nullptr), 1004);
  EXPECT_EQ(VRNgetprestat(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr), 1004);
  int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  int rn = VRNgetnumcols(env, red);
  std::vector<double> x(n, 0.0), px(n, 0.0), pi(m, 0.0), ppi(m, 0.0);
  EXPECT_EQ(VRNcrushx(env, lp, nullptr, px.data()), 1004);
  EXPECT_EQ(VRNcrushx(env, lp, x.data(), nullptr), 1004);
  EXPECT_EQ(VRNcrushpi(env, lp, pi.data(), nullptr), 1004);
  EXPECT_EQ(VRNuncrushpi(env, lp, nullptr, ppi.data()), 1004);
  // The QP variant on a problem without a quadratic objective.
  EXPECT_EQ(VRNqpuncrushpi(env, lp, pi.data(), ppi.data(), x.data()), 5004);
  std::vector<int> ind(n + 1, 0), pind(n + 1, 0);
  std::vector<double> val(n + 1, 1.0), pval(n + 1, 1.0);
  int len = 0;
  double off = 0;
  EXPECT_EQ(VRNuncrushform(env, lp, -1, pind.data(), pval.data(), &len, &off, ind.data(), val.data()), 1003);
  EXPECT_EQ(VRNuncrushform(env, lp, 1, pind.data(), pval.data(), nullptr, &off, ind.data(), val.data()), 1004);
  EXPECT_EQ(VRNcrushform(env, lp, -1, ind.data(), val.data(), &len, &off, pind.data(), pval.data()), 1003);
  // A null index array for a form of length 1 gives 1003, the status of a negative length, whereas
  // a null length pointer or a null vector gives 1004.
  EXPECT_EQ(VRNcrushform(env, lp, 1, nullptr, val.data(), &len, &off, pind.data(), pval.data()), 1003);
  // Out-of-range columns: 1201 (the line is printed by the body).
  int bad = n;
  EXPECT_EQ(VRNcrushform(env, lp, 1, &bad, val.data(), &len, &off, pind.data(), pval.data()), 1201);
  // Uncrushing takes presolved indices, so the first invalid one is rn, the column count of red,
  // and no longer n.
  bad = rn;
  EXPECT_EQ(VRNuncrushform(env, lp, 1, &bad, pval.data(), &len, &off, ind.data(), val.data()), 1201);
  // A form of length 0 succeeds with offset 0.
  off = 5;
  // Stale values in len and off show that the call resets both even when there is nothing to
  // crush.
  len = 3;
  EXPECT_EQ(VRNcrushform(env, lp, 0, ind.data(), val.data(), &len, &off, pind.data(), pval.data()), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(off, 0.0);
  // The index queries map presolved columns and rows back.
  int s = -1;
  for (int k = 0; k < rn; ++k) {
    int j = VRNEgetorigcolind(env, red, k);
    (void)j;
    int o = VRNEgetorigcolind(env, lp, k);
    ASSERT_GE(o, 0);
    ASSERT_LT(o, n);
  }
  // These queries return the index itself, so one past the last presolved column or row is
  // reported as -1 instead of a status code.
  EXPECT_EQ(VRNEgetorigcolind(env, lp, rn), -1);
  EXPECT_EQ(VRNEgetorigrowind(env, lp, VRNgetnumrows(env, red)), -1);
  (void)s;
  // After VRNfreepresolve the presolved problem is gone.
  EXPECT_EQ(VRNfreepresolve(env, lp), 0);
  // red still holds the pointer from before the free, so the null must come from this call. The
  // old presolved problem may not be used again.
  EXPECT_EQ(VRNgetredlp(env, lp, &red), 0);
  EXPECT_EQ(red, nullptr);
  EXPECT_EQ(VRNcrushx(env, lp, x.data(), px.data()), 1103);
}

TEST(CrushQp, UncrushPiOfAQuadraticProblem) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr lp = crushcheck::read_netlib(env, "afiro");
  ASSERT_TRUE(lp);
  int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> q(n, 1.0), pi(m, 0.0), ppi(m, 0.0);
  st = VRNcopyqpsep(env, lp, q.data());
  if (st == 1811) {  // no quadratic objectives in this build yet
    // GTEST_SKIP returns from the test at once, so everything has to be released before it.
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
    GTEST_SKIP() << "quadratic objectives not available";
  }
  ASSERT_EQ(st, 0);
  // This problem was never presolved either, yet the status is 1018 and not the 1103 of a linear
  // one: the quadratic objective is reported first.
  EXPECT_EQ(VRNuncrushpi(env, lp, pi.data(), ppi.data()), 1018);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

// Crush calls from several threads on a record whose maps are not built yet:
// one build, identical answers.
TEST(CrushThreads, ConcurrentFormCrushesAgree) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNLPptr lp = crushcheck::read_netlib(env, "sc105");
  ASSERT_TRUE(lp);
  ASSERT_EQ(VRNpresolve(env, lp, VRN_ALG_PRIMAL), 0);
  const int n = VRNgetnumcols(env, lp);
  std::vector<int> ind(n);
  std::vector<double> val(n);
  for (int j = 0; j < n; ++j) {
    ind[j] = j;
    val[j] = 1.0 + 0.01 * j;
  }
  constexpr int kThreads = 8;
  // Each thread writes only to slot t of these vectors, which are sized before the threads start
  // and never resized, so the results need no lock. The -1 marks a slot not yet written.
  std::vector<int> status(kThreads, -1), lens(kThreads, -1);
  std::vector<double> offs(kThreads, 0.0);
  std::vector<std::vector<int>> pinds(kThreads, std::vector<int>(n));
  std::vector<std::vector<double>> pvals(kThreads, std::vector<double>(n));
  std::vector<std::thread> team;
  for (int t = 0; t < kThreads; ++t)
    team.emplace_back([&, t] {
      // Single columns, each crushed on its own, then the whole form.
      int s = 0;
      for (int j = 0; j < n && !s; ++j) {
        int l = 0;
        double o = 0;
        int r = VRNcrushform(env, lp, 1, &ind[j], &val[j], &l, &o, pinds[t].data(), pvals[t].data());
        // 1121 is accepted for a single column and the loop goes on; any other non-zero status
        // ends it, skips the whole form and becomes the thread's result.
        if (r != 0 && r != 1121) s = r;
      }
      if (!s) s = VRNcrushform(env, lp, n, ind.data(), val.data(), &lens[t], &offs[t], pinds[t].data(), pvals[t].data());
      status[t] = s;
    });
  for (auto &th : team) th.join();
  // Thread 0 is the reference. Offsets are compared exactly, since every thread crushes the same
  // input, and indices only after success, when the length is meaningful.
  for (int t = 1; t < kThreads; ++t) {
    EXPECT_EQ(status[t], status[0]);
    EXPECT_EQ(lens[t], lens[0]);
    EXPECT_EQ(offs[t], offs[0]);
    if (status[t] == 0) {
      for (int k = 0; k < lens[0]; ++k) EXPECT_EQ(pinds[t][k], pinds[0][k]);
    }
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace
