// The run budget of an environment's MIP optimizations (VRNEsetrunbudget,
// VRNEgetrunbudgetstop) on MIPLIB 3 models: a search stops only once its call
// spent the budget, with the deterministic-time status and its tree kept;
// repeated calls with the same budget each take the search up and go on until
// it ends at the known optimum; at a fixed thread count two runs with the
// same budget repeat nodes and ticks; a budget of no seconds stops at the
// first node with the time-limit status; the limit parameters stay as they
// were.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double kUnitsPerTick = 1048576.0;   // work units of a tick

double ticks_now(VRNENVptr env) {
  double t = 0;
  EXPECT_EQ(VRNgetdettime(env, &t), 0);
  return t;
}

// Ticks of a whole solve of the model at the thread count.
double whole_solve_ticks(const std::string &model, int threads) {
  miptest::MiplibModel m(model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
  });
  EXPECT_EQ(m.read, 0);
  const double t0 = ticks_now(m.env);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  return ticks_now(m.env) - t0;
}

struct Case {
  std::string model;
  int threads;
};

class MiplibRunBudget : public ::testing::TestWithParam<Case> {};

TEST_P(MiplibRunBudget, RepeatedBudgetsTakeTheSearchUpToTheOptimum) {
  const Case &c = GetParam();
  const double whole = whole_solve_ticks(c.model, c.threads);
  ASSERT_GT(whole, 0);
  const long long units = static_cast<long long>(whole * kUnitsPerTick / 5) + 1;
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, c.threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNEsetrunbudget(m.env, units, 1e75), 0);
  int stops = 0, stopped = 1;
  long long nodes = -1;
  for (int call = 0; call < 100 && stopped; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    const double t0 = ticks_now(m.env);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const double used = ticks_now(m.env) - t0;
    ASSERT_EQ(VRNEgetrunbudgetstop(m.env, &stopped), 0);
    const int status = VRNgetstat(m.env, m.lp);
    if (!stopped) {
      ASSERT_TRUE(status == 101 || status == 102) << status;
      break;
    }
    ++stops;
    // A stop at the budget: the deterministic-time status once the call spent
    // it, the tree kept, and the search further than the last call left it.
    EXPECT_TRUE(status == 131 || status == 132) << status;
    EXPECT_GE(used * kUnitsPerTick, static_cast<double>(units) * (1 - 1e-9));
    EXPECT_GT(VRNgetnodeleftcnt(m.env, m.lp), 0);
    const long long now = VRNgetnodecnt(m.env, m.lp);
    EXPECT_GT(now, nodes);
    nodes = now;
  }
  ASSERT_EQ(stopped, 0) << "the search did not end";
  EXPECT_GT(stops, 0);
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
  miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
  // The budget is a deadline of its own: the limit parameters are untouched.
  double tilim = 0, dettilim = 0;
  ASSERT_EQ(VRNgetdblparam(m.env, VRN_PARAM_TILIM, &tilim), 0);
  ASSERT_EQ(VRNgetdblparam(m.env, VRN_PARAM_DETTILIM, &dettilim), 0);
  EXPECT_GE(tilim, 1e75);
  EXPECT_GE(dettilim, 1e75);
}

TEST_P(MiplibRunBudget, TwoRunsWithTheSameBudgetRepeat) {
  const Case &c = GetParam();
  const double whole = whole_solve_ticks(c.model, c.threads);
  const long long units = static_cast<long long>(whole * kUnitsPerTick / 3) + 1;
  struct Outcome {
    int status, stopped;
    long long nodes, left;
    double ticks;
  } run[2];
  for (Outcome &o : run) {
    miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, c.threads);
      VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    });
    ASSERT_EQ(m.read, 0);
    ASSERT_EQ(VRNEsetrunbudget(m.env, units, 1e75), 0);
    const double t0 = ticks_now(m.env);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    o.ticks = ticks_now(m.env) - t0;
    o.status = VRNgetstat(m.env, m.lp);
    ASSERT_EQ(VRNEgetrunbudgetstop(m.env, &o.stopped), 0);
    o.nodes = VRNgetnodecnt(m.env, m.lp);
    o.left = VRNgetnodeleftcnt(m.env, m.lp);
  }
  EXPECT_EQ(run[0].stopped, 1);
  EXPECT_EQ(run[0].status, run[1].status);
  EXPECT_EQ(run[0].stopped, run[1].stopped);
  EXPECT_EQ(run[0].nodes, run[1].nodes);
  EXPECT_EQ(run[0].left, run[1].left);
  EXPECT_EQ(run[0].ticks, run[1].ticks);
}

std::vector<Case> cases() {
  std::vector<Case> v;
  for (const char *m : {"stein27", "misc03"})
    for (int t : {1, 2}) v.push_back({m, t});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Models, MiplibRunBudget, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return i.param.model + "_" + std::to_string(i.param.threads) + "threads";
                         });

// No seconds left: the first check between two nodes stops the search with
// the time-limit status, its tree kept; without a budget the next call ends
// it at the optimum and reports no budget stop.
TEST(MiplibRunBudgetSeconds, NoSecondsStopAtTheFirstNode) {
  miptest::MiplibModel m("stein27");
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNEsetrunbudget(m.env, 0, 0.0), 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  int stopped = 0;
  ASSERT_EQ(VRNEgetrunbudgetstop(m.env, &stopped), 0);
  EXPECT_EQ(stopped, 1);
  const int status = VRNgetstat(m.env, m.lp);
  EXPECT_TRUE(status == 107 || status == 108) << status;
  EXPECT_GT(VRNgetnodeleftcnt(m.env, m.lp), 0);
  ASSERT_EQ(VRNEsetrunbudget(m.env, 0, 1e75), 0);
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "stein27", &optimum));
  miptest::expect_known_optimum(m, "stein27");
  ASSERT_EQ(VRNEgetrunbudgetstop(m.env, &stopped), 0);
  EXPECT_EQ(stopped, 0);
}

TEST(MiplibRunBudgetArguments, RefusedAndNeutralValues) {
  miptest::MiplibModel m("p0033");
  ASSERT_EQ(m.read, 0);
  EXPECT_EQ(VRNEsetrunbudget(nullptr, 1, 1.0), 1002);
  EXPECT_EQ(VRNEsetrunbudget(m.env, 1, -1.0), 1003);
  EXPECT_EQ(VRNEsetrunbudget(m.env, 1, std::nan("")), 1003);
  EXPECT_EQ(VRNEgetrunbudgetstop(m.env, nullptr), 1004);
  int stopped = -1;
  EXPECT_EQ(VRNEgetrunbudgetstop(nullptr, &stopped), 1002);
  // The values that mean no budget: the search runs to its end.
  ASSERT_EQ(VRNEsetrunbudget(m.env, 9223372036800000000LL, 1e75), 0);
  miptest::expect_known_optimum(m, "p0033");
  ASSERT_EQ(VRNEgetrunbudgetstop(m.env, &stopped), 0);
  EXPECT_EQ(stopped, 0);
}

}  // namespace
