// Fix-and-propagate: the engine's row tightening, its SOS sets, conflicts and
// flips, and the heuristics' feasibility mode, whose offered points are checked
// on the model (random small models against enumeration).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip_check.h"
#include "mip/heur/fix_propagate.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "offerlog.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using heurtest::E;
using heurtest::L;
using heurtest::OfferLog;
using heurtest::feasible_on;

using heurtest::Loaded;

struct Outcome {
  int status = -1, result = -5;
  std::vector<double> lb, ub;
  std::vector<int> targets;
};

Outcome run(Loaded &m, MipObject *mip, std::vector<int> order, std::vector<int> targets, int budget) {
  Outcome r;
  const ProblemData *d = L(m.lp)->data;
  r.lb.assign(d->lb, d->lb + d->ncols);
  r.ub.assign(d->ub, d->ub + d->ncols);
  r.targets = targets;
  r.status = heur_fixprop_run(E(m.env), L(m.lp), L(m.lp)->mip, mip, budget, static_cast<int>(order.size()),
                              order.data(), r.targets.data(), r.lb.data(), r.ub.data(), 0, &r.result);
  return r;
}

TEST(HeurFixpropRun, TightensByTheSlackOfARow) {
  // 9 x0 + 7 x1 + 3 x2 + x3 + 4 x4 <= 9: with x4 = 1 the slack 5 fixes x0 and
  // x1 at 0 and leaves x2 and x3 free.
  Loaded m({"slack", 1, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {{9, 7, 3, 1, 4}}, "L", {9}, "BBBBB"});
  MipObject *mip = m.prepare();
  const Outcome r = run(m, mip, {4}, {1}, 10);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.lb[4], 1);
  EXPECT_EQ(r.ub[0], 0);
  EXPECT_EQ(r.ub[1], 0);
  EXPECT_EQ(r.ub[2], 1);
  EXPECT_EQ(r.ub[3], 1);
}

TEST(HeurFixpropRun, ConflictsFlipOrFail) {
  // x0 + x1 >= 1, x0 + x2 >= 1, x1 + x2 <= 0: x0 = 0 is a conflict, flipped
  // to x0 = 1.
  const miptest::SmallMip flip{"flip", 1, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {1, 0, 1}, {0, 1, 1}}, "GGL",
                               {1, 1, 0}, "BBB"};
  {
    Loaded m(flip);
    MipObject *mip = m.prepare();
    const Outcome r = run(m, mip, {0, 1, 2}, {0, 1, 1}, 10);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.lb[0], 1);
    EXPECT_EQ(r.ub[1], 0);
    EXPECT_EQ(r.ub[2], 0);
  }
  {
    // No conflict allowed: the first one fails at its position.
    Loaded m(flip);
    MipObject *mip = m.prepare();
    const Outcome r = run(m, mip, {0, 1, 2}, {0, 1, 1}, 0);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.result, 0);
  }
  {
    // A target strictly inside the bounds cannot be flipped: x0 = 1 forces
    // x1 >= 2 in x0 + x1 >= 3 with x1 binary.
    Loaded m({"inside", 1, {0, 0}, {0, 0}, {4, 1}, {{1, 1}}, "G", {3}, "IB"});
    MipObject *mip = m.prepare();
    const Outcome r = run(m, mip, {0, 1}, {1, 0}, 10);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.result, 0);
  }
}

TEST(HeurFixpropRun, SetsKeepOnlyTheAllowedMembers) {
  // 32 binaries in one loose row, far more columns than rows and sets: an
  // SOS1 set over x0..x14 and an SOS2 set over x10..x29, x30 and x31 in none.
  // x14 = 1 zeroes the rest of the first set and, in the second, every member
  // but its neighbours x13 and x15; x13 is zero by the first set.
  const int n = 32;
  Loaded m({"sets", 1, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
            {std::vector<double>(n, 1.0)}, "L", {static_cast<double>(n)}, std::string(n, 'B')});
  std::vector<int> beg{0, 15}, ind;
  std::vector<double> wt;
  for (int j = 0; j < 15; ++j) ind.push_back(j), wt.push_back(j + 1.0);
  for (int j = 10; j < 30; ++j) ind.push_back(j), wt.push_back(j + 1.0);
  ASSERT_EQ(VRNaddsos(m.env, m.lp, 2, static_cast<int>(ind.size()), "12", beg.data(), ind.data(), wt.data(), nullptr),
            0);
  MipObject *mip = m.prepare();
  const Outcome r = run(m, mip, {14, 31}, {1, 1}, 10);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.result, -1);
  for (int j = 0; j < n; ++j) {
    const bool free_to_be_one = j == 14 || j == 15 || j >= 30;
    EXPECT_EQ(r.ub[j], free_to_be_one ? 1.0 : 0.0) << "x" << j;
  }
  EXPECT_EQ(r.lb[14], 1);
  EXPECT_EQ(r.lb[31], 1);
  EXPECT_EQ(r.lb[15], 0);
}

// The feasibility mode on random small models: what is offered holds on the
// model, and a model with a solution usually gets one.
TEST(HeurFixpropHeuristic, FeasibilityModeOffersFeasiblePoints) {
  std::mt19937 gen(99);
  int offered = 0, feasible_models = 0;
  for (int trial = 0; trial < 120; ++trial) {
    const int n = 3 + static_cast<int>(gen() % 5), m = 1 + static_cast<int>(gen() % 4);
    miptest::SmallMip t{"random", 1, std::vector<double>(n, 1.0), std::vector<double>(n, 0.0),
                        std::vector<double>(n, 1.0), {}, "", {}, std::string(n, 'B')};
    for (int j = 0; j < n; ++j)
      if (gen() % 3 == 0) {
        t.ctype[j] = 'I';
        t.ub[j] = 3;
      }
    for (int i = 0; i < m; ++i) {
      std::vector<double> row(n);
      for (int j = 0; j < n; ++j) row[j] = static_cast<double>(static_cast<int>(gen() % 7) - 2);
      t.rows.push_back(row);
      const int s = static_cast<int>(gen() % 3);
      t.sense += s == 0 ? 'L' : s == 1 ? 'G' : 'E';
      t.rhs.push_back(static_cast<double>(static_cast<int>(gen() % 7) - 1));
    }
    double best = 0;
    const bool feasible = miptest::enumerate_optimum(t, &best);
    feasible_models += feasible;
    Loaded model(t);
    MipObject *mip = model.prepare();
    OfferLog log;
    for (int variant = -1; variant <= 2; ++variant) {
      int found = 0, failed = 0;
      double z = 0;
      ASSERT_EQ(heur_fixprop_heuristic(E(model.env), mip, L(model.lp), L(model.lp)->relaxation_lp, L(model.lp)->mip,
                                       nullptr, nullptr, variant, 10, 10, 1, 0, 1, &found, &z, &failed, 0),
                0);
      if (found) break;
    }
    for (const auto &o : log.offers) {
      EXPECT_TRUE(feasible_on(L(model.lp), o.x)) << "trial " << trial;
      EXPECT_TRUE(feasible) << "trial " << trial;
      ++offered;
    }
    // The node LP's objective is back after the feasibility mode.
    std::vector<double> obj(n);
    ASSERT_EQ(VRNgetobj(model.env, reinterpret_cast<VRNLPptr>(L(model.lp)->relaxation_lp), obj.data(), 0, n - 1), 0);
    for (int j = 0; j < n; ++j) EXPECT_EQ(obj[j], 1.0);
  }
  EXPECT_GT(offered, feasible_models / 3);
}

}  // namespace
