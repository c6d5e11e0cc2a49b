// Exact lifting of an inequality against a knapsack row: the lifted inequality
// holds at every binary point of the knapsack (checked by enumeration), the
// documented cases, and the cases that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/miplift.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Case {
  std::string name;
  int n;                       // binary columns 0 .. n-1
  std::vector<int> ind;        // the inequality
  std::vector<double> val;
  double rhs;
  std::vector<int> kind;       // the knapsack row
  std::vector<double> kval;
  double krhs;
};

// Every binary point of the knapsack satisfies the inequality.
bool valid(const Case &c, const std::vector<int> &ind, const std::vector<double> &val, int count, double rhs) {
  // Bit j of the mask is the value of column j, so three columns give the eight masks 0 to 7. The
  // work doubles with each column, which is why the cases stay small.
  for (int mask = 0; mask < (1 << c.n); ++mask) {
    double k = 0, a = 0;
    // The shift binds before the and, so mask 5 (binary 101) yields 1 for columns 0 and 2 and 0
    // for column 1.
    for (size_t t = 0; t < c.kind.size(); ++t) k += (mask >> c.kind[t] & 1) * c.kval[t];
    if (k > c.krhs + 1e-9) continue;
    // Just the first count terms are read, since lift hands back vectors longer than the
    // inequality.
    for (int t = 0; t < count; ++t) a += (mask >> ind[t] & 1) * val[t];
    if (a > rhs + 1e-9) return false;
  }
  return true;
}

struct LiftRun {
  // The -1 starts let a call that never writes its results fail the checks against 0.
  int status = -1, changed = -1, count = 0;
  double rhs = 0;
  std::vector<int> ind;
  std::vector<double> val;
};

LiftRun lift(Environment *env, const Case &c) {
  LiftRun r;
  std::string types(c.n, 'B');
  std::vector<double> lb(c.n, 0.0), ub(c.n, 1.0);
  r.ind = c.ind;
  r.val = c.val;
  // Lifting can bring in knapsack columns the inequality lacks, so both arrays get room for the
  // old terms plus one per knapsack entry; r.count holds the live length.
  r.ind.resize(c.ind.size() + c.kind.size());
  r.val.resize(c.ind.size() + c.kind.size());
  r.count = static_cast<int>(c.ind.size());
  r.rhs = c.rhs;
  r.status = mip_lift_inequality_exact(env, types.c_str(), lb.data(), ub.data(), &r.count, &r.rhs, r.ind.data(),
                                       r.val.data(), c.krhs, static_cast<int>(c.kind.size()), c.kind.data(),
                                       c.kval.data(), &r.changed);
  return r;
}

TEST(ExactLifting, DocumentedCases) {
  vtest::TestEnv env;
  {
    Case c{"equal magnitudes", 3, {0, 1, 2}, {1, 1, 1}, 2, {0, 1, 2}, {3, 3, 3}, 5};
    LiftRun r = lift(env, c);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.changed, 0);
    EXPECT_EQ(r.rhs, 2);
    EXPECT_EQ(r.count, 3);
  }
  {
    // All three weights sum to 9 and exceed 5, while columns 0 and 1 fit exactly (2 + 3), so at
    // most two columns are 1 and the right side can drop from 3 to 2.
    Case c{"integral", 3, {0, 1, 2}, {1, 1, 1}, 3, {0, 1, 2}, {2, 3, 4}, 5};
    LiftRun r = lift(env, c);
    EXPECT_EQ(r.status, 0);
    EXPECT_GT(r.changed, 0);
    EXPECT_LE(r.rhs, 2);
    EXPECT_TRUE(valid(c, r.ind, r.val, r.count, r.rhs));
  }
}

TEST(ExactLifting, LiftedInequalitiesStayValid) {
  vtest::TestEnv env;
  const std::vector<Case> cases = {
      {"cover", 4, {0, 1}, {1, 1}, 1, {0, 1, 2, 3}, {3, 4, 2, 5}, 6},
      {"fractional", 4, {0, 1, 2}, {1.5, 1, 2.5}, 4, {0, 1, 2, 3}, {4, 3, 5, 6}, 9},
      {"outside column", 5, {0, 2}, {2, 3}, 5, {0, 1, 2, 3, 4}, {5, 6, 4, 7, 3}, 11},
      {"negative", 4, {0, 1, 3}, {2, -1, 1}, 2, {0, 1, 2, 3}, {3, 2, 4, 5}, 7},
  };
  int changed = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Validity after lifting proves something only if the input was valid: in "cover", 3 + 4
    // exceeds 6, so x0 + x1 <= 1 holds.
    ASSERT_TRUE(valid(c, c.ind, c.val, static_cast<int>(c.ind.size()), c.rhs));
    LiftRun r = lift(env, c);
    ASSERT_EQ(r.status, 0);
    if (r.changed > 0) ++changed;
    EXPECT_TRUE(valid(c, r.ind, r.val, r.count, r.rhs));
  }
  // An inequality returned unchanged would pass the check above, so some cases must really change.
  EXPECT_GE(changed, 2);
}

TEST(ExactLifting, KnapsackOutsideTheLimits) {
  vtest::TestEnv env;
  Case c{"no knapsack", 2, {0, 1}, {1, 1}, 2, {}, {}, 1};
  LiftRun r = lift(env, c);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.changed, 0);
}

}  // namespace
