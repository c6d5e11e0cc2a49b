// The run budget on a small maximisation knapsack whose optimum the test finds
// itself, searched without cuts and heuristics (a tree of some size), at one
// and two threads: calls with the same work budget each stop once they spent
// it, with the deterministic-time status and open nodes kept, until the
// search ends at the optimum; a budget of no seconds stops with the
// time-limit status.
#include <gtest/gtest.h>

#include <string>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Model {
  Model(const miptest::SmallMip &t, int threads) {
    int st = 0;
    env = miptest::open_plain_exact_env(threads);
    lp = VRNcreateprob(env, &st, t.name.c_str());
    loaded = miptest::copy_small_mip(env, lp, t);
  }
  ~Model() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  double ticks() const {
    double v = 0;
    EXPECT_EQ(VRNgetdettime(env, &v), 0);
    return v;
  }
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  bool loaded = false;
};

class RunBudget : public ::testing::TestWithParam<int> {};

TEST_P(RunBudget, CallsWithTheSameBudgetGoOnToTheOptimum) {
  const miptest::SmallMip t = miptest::random_knapsack(20, 3, 5);
  const double optimum = miptest::binary_optimum(t);
  double whole = 0;
  {
    Model m(t, GetParam());
    ASSERT_TRUE(m.loaded);
    const double t0 = m.ticks();
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    whole = m.ticks() - t0;
    ASSERT_GT(VRNgetnodecnt(m.env, m.lp), 10);
  }
  const long long units = static_cast<long long>(whole * 1048576.0 / 4) + 1;
  Model m(t, GetParam());
  ASSERT_TRUE(m.loaded);
  ASSERT_EQ(VRNEsetrunbudget(m.env, units, 1e75), 0);
  int stopped = 1, stops = 0;
  for (int call = 0; call < 100 && stopped; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    const double t0 = m.ticks();
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const double used = m.ticks() - t0;
    ASSERT_EQ(VRNEgetrunbudgetstop(m.env, &stopped), 0);
    if (!stopped) break;
    ++stops;
    const int status = VRNgetstat(m.env, m.lp);
    EXPECT_TRUE(status == 131 || status == 132) << status;
    EXPECT_GE(used * 1048576.0, static_cast<double>(units) * (1 - 1e-9));
    EXPECT_GT(VRNgetnodeleftcnt(m.env, m.lp), 0);
  }
  ASSERT_EQ(stopped, 0);
  EXPECT_GT(stops, 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, optimum, 1e-6);
}

TEST_P(RunBudget, NoSecondsStopWithTheTimeLimitStatus) {
  const miptest::SmallMip t = miptest::random_knapsack(20, 3, 5);
  Model m(t, GetParam());
  ASSERT_TRUE(m.loaded);
  ASSERT_EQ(VRNEsetrunbudget(m.env, 0, 0.0), 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  int stopped = 0;
  ASSERT_EQ(VRNEgetrunbudgetstop(m.env, &stopped), 0);
  EXPECT_EQ(stopped, 1);
  const int status = VRNgetstat(m.env, m.lp);
  EXPECT_TRUE(status == 107 || status == 108) << status;
  EXPECT_GT(VRNgetnodeleftcnt(m.env, m.lp), 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, RunBudget, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param) + "threads"; });

}  // namespace
