// A search team whose work budget runs out as its last open node is processed:
// the tree is closed, so the search ends optimal, never with a limit status and
// no open node.  Small knapsacks searched without cuts and heuristics at two
// and three threads, each with a table of budgets just short of what the whole
// search spends, so that one of them runs out at the last node.
#include <gtest/gtest.h>

#include <string>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr int kOptimal = 101;  // integer optimal

struct Outcome {
  int status = 0, stopped = 0, left = 0, nodes = 0;
  double objective = 0, ticks = 0;
};

Outcome solve(const miptest::SmallMip &t, int threads, long long units) {
  Outcome r;
  int st = 0;
  VRNENVptr env = miptest::open_plain_exact_env(threads);
  VRNLPptr lp = VRNcreateprob(env, &st, t.name.c_str());
  EXPECT_TRUE(miptest::copy_small_mip(env, lp, t));
  if (units > 0) {
    EXPECT_EQ(VRNEsetrunbudget(env, units, 1e75), 0);
  }
  double t0 = 0, t1 = 0;
  EXPECT_EQ(VRNgetdettime(env, &t0), 0);
  EXPECT_EQ(VRNmipopt(env, lp), 0);
  EXPECT_EQ(VRNgetdettime(env, &t1), 0);
  r.ticks = t1 - t0;
  r.status = VRNgetstat(env, lp);
  if (units > 0) {
    EXPECT_EQ(VRNEgetrunbudgetstop(env, &r.stopped), 0);
  }
  r.left = VRNgetnodeleftcnt(env, lp);
  r.nodes = VRNgetnodecnt(env, lp);
  if (r.status == kOptimal || r.status == 131) VRNgetobjval(env, lp, &r.objective);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

TEST(TeamLimitClose, ABudgetSpentAtTheLastNodeEndsOptimal) {
  struct Case {
    int threads;
    uint64_t seed;
  };
  for (const Case c : {Case{2, 5}, Case{3, 5}, Case{2, 9}}) {
    const miptest::SmallMip t = miptest::random_knapsack(20, 3, c.seed);
    const double optimum = miptest::binary_optimum(t);
    const Outcome whole = solve(t, c.threads, 0);
    ASSERT_EQ(whole.status, kOptimal);
    ASSERT_GT(whole.nodes, 10);
    const double units = whole.ticks * 1048576.0;
    int stops = 0;
    for (int k = 1; k <= 60; ++k) {
      // Budgets from 70 % to just short of the whole search.
      const long long b = static_cast<long long>(units * (0.7 + 0.005 * k));
      const std::string what = std::to_string(c.threads) + " threads, seed " + std::to_string(c.seed) +
                               ", budget " + std::to_string(b);
      const Outcome r = solve(t, c.threads, b);
      if (r.stopped && (r.status == 131 || r.status == 132)) {
        ++stops;
        // A limit status leaves open nodes: the tree is not closed.
        EXPECT_GT(r.left, 0) << what << ", nodes " << r.nodes;
      } else {
        EXPECT_EQ(r.status, kOptimal) << what;
        EXPECT_NEAR(r.objective, optimum, 1e-6) << what;
      }
    }
    EXPECT_GT(stops, 0) << c.threads << " threads, seed " << c.seed;
  }
}

}  // namespace
