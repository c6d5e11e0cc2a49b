// Lift-and-project cuts: on small random MIPs every cut holds at every
// feasible integer point and is violated at the LP point; the support
// reduction projects the columns at their bounds and drops the rows that
// cannot be violated; the state counts calls and switches itself off.
#include <gtest/gtest.h>

#include "tableau_fixture.h"
#include "mip/cuts/sep_gomory_frac.h"
#include "mip/cuts/sep_lift_project.h"
#include "mip/cuts/cuts.h"

namespace {

using tabtest::Root;
using tabtest::Small;

struct Shape {
  int n, m;
  bool fractional;
  int instances;
  int setting;   // the lift-and-project switch
};
const Shape kShapes[] = {{4, 2, false, 10, 2}, {6, 3, true, 10, 2}, {8, 3, false, 8, 3},
                         {10, 2, true, 6, 0},  {12, 4, false, 4, 3}};

TEST(LiftAndProject, EveryCutHoldsAtEveryFeasibleIntegerPoint) {
  std::mt19937 g(4242);
  int total = 0, fractional_roots = 0;
  for (const Shape &s : kShapes) {
    for (int r = 0; r < s.instances; ++r) {
      const Small t = tabtest::random_small(g, s.n, s.m, s.fractional);
      const auto points = tabtest::feasible_points(t);
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
      VRNsetintparam(env, VRN_PARAM_LANDPCUTS, s.setting);
      VRNLPptr lp = tabtest::load_small(env, t, "small");
      {
        Root root(env, lp);
        ASSERT_EQ(root.status, 0) << "set-up step " << root.stage;
        LandpState *state = nullptr;
        ASSERT_EQ(cut_create_landp_state(root.e, &state, 100), 0);
        int cuts = 0;
        int64_t nnz = 0;
        ASSERT_EQ(cut_separate_landp(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx, root.pool,
                                     0, 50, 100000, state, nullptr, 0, &cuts, &nnz),
                  0);
        EXPECT_EQ(state->calls, 1);
        const auto got = root.cuts();
        EXPECT_EQ(static_cast<int>(got.size()), cuts);
        bool frac = false;
        for (int j = 0; j < s.n; ++j) {
          const double f = root.ctx->x[j] - std::floor(root.ctx->x[j]);
          if (f >= 0.1 && f <= 0.9) frac = true;
        }
        fractional_roots += frac;
        std::vector<double> xlp(root.ctx->x, root.ctx->x + s.n);
        for (const Cut *c : got) {
          EXPECT_EQ(c->type, CUT_LANDP);
          EXPECT_GT(tabtest::scaled_violation(c, xlp), 1e-7);
          for (const auto &p : points)
            ASSERT_LE(tabtest::scaled_violation(c, p), 1e-9)
                << "shape " << s.n << "x" << s.m << " instance " << r << ": a lift-and-project cut cuts off a point";
        }
        total += cuts;
        cut_free_landp_state(root.e, &state);
      }
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
  EXPECT_GT(fractional_roots, 0);
  EXPECT_GT(total, fractional_roots / 2);
}

TEST(LiftAndProject, HandedOnColumnsAreTheCandidates) {
  // max x1 + x2, 2 x1 + 2 x2 <= 3: the vertex has x1 + x2 = 1.5.
  Small t;
  t.n = 2;
  t.obj = {1, 1};
  t.ub = {3, 3};
  t.ctype = "II";
  t.rows = {{2, 2}, {1, -1}};
  t.sense = "LL";
  t.rhs = {3, 0.5};
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_LANDPCUTS, 2);
  VRNLPptr lp = tabtest::load_small(env, t, "handed");
  {
    Root root(env, lp);
    ASSERT_EQ(root.status, 0);
    LandpState *state = nullptr;
    ASSERT_EQ(cut_create_landp_state(root.e, &state, 10), 0);
    int cuts = 5;
    int64_t nnz = 5;
    // A given, empty list: nothing, but the call counts.
    const int32_t none[1] = {0};
    EXPECT_EQ(cut_separate_landp(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx, root.pool, 0,
                                 10, 1000, state, none, 0, &cuts, &nnz),
              0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(nnz, 0);
    EXPECT_EQ(state->calls, 1);
    // The fractional columns handed on.
    std::vector<int32_t> cols;
    for (int j = 0; j < 2; ++j) {
      const double f = root.ctx->x[j] - std::floor(root.ctx->x[j]);
      if (f > 1e-6 && f < 1 - 1e-6) cols.push_back(j);
    }
    ASSERT_FALSE(cols.empty());
    EXPECT_EQ(cut_separate_landp(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx, root.pool, 0,
                                 10, 1000, state, cols.data(), static_cast<int>(cols.size()), &cuts, &nnz),
              0);
    EXPECT_GE(cuts, 1);
    const auto points = tabtest::feasible_points(t);
    for (const Cut *c : root.cuts())
      for (const auto &p : points) EXPECT_LE(tabtest::scaled_violation(c, p), 1e-9);
    cut_free_landp_state(root.e, &state);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

TEST(LiftAndProject, StateCountsCallsAndSwitchesOff) {
  Small t;
  t.n = 2;
  t.obj = {1, 1};
  t.ub = {3, 3};
  t.ctype = "II";
  t.rows = {{2, 2}};
  t.sense = "L";
  t.rhs = {3};
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr lp = tabtest::load_small(env, t, "state");
  {
    Root root(env, lp);
    ASSERT_EQ(root.status, 0);
    LandpState *state = nullptr;
    ASSERT_EQ(cut_create_landp_state(root.e, &state, 2), 0);
    int cuts = 0;
    int64_t nnz = 0;
    // No budget: nothing built, the calls still count, and the limit of two switches it off.
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(cut_separate_landp(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx, root.pool,
                                   0, 0, 1000, state, nullptr, 0, &cuts, &nnz),
                0);
    EXPECT_EQ(state->calls, 2);
    EXPECT_EQ(state->disabled, 1);
    // Switched off: nothing even with a budget.
    EXPECT_EQ(cut_separate_landp(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx, root.pool, 0,
                                 10, 1000, state, nullptr, 0, &cuts, &nnz),
              0);
    EXPECT_EQ(cuts, 0);
    EXPECT_TRUE(root.cuts().empty());
    cut_free_landp_state(root.e, &state);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

TEST(LiftAndProject, SupportProjectsColumnsAtBoundsAndDropsSafeRows) {
  // Rows: x0 + x1 + x2 <= 10 (never violated by the kept columns within their
  // bounds), x0 + x2 >= 1.
  Small t;
  t.n = 3;
  t.obj = {1, 1, 1};
  t.ub = {3, 3, 3};
  t.ctype = "III";
  t.rows = {{1, 1, 1}, {1, 0, 1}};
  t.sense = "LG";
  t.rhs = {10, 1};
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr lp = tabtest::load_small(env, t, "support");
  {
    Root root(env, lp);
    ASSERT_EQ(root.status, 0);
    // A point: x0 at its lower bound within the tolerance, x1 at its upper
    // bound, x2 interior.
    const double x[3] = {1e-7, 3.0, 1.5};
    const double lb[3] = {0, 0, 0}, ub[3] = {3, 3, 3};
    LandpSupport s;
    ASSERT_EQ(cut_landp_reduce_support(root.e, root.ctx, x, lb, ub, 1e-6, root.ctx->nrows, &s), 0);
    EXPECT_EQ(s.col_map[0], -1);
    EXPECT_EQ(s.col_map[1], -2);
    EXPECT_EQ(s.col_map[2], 0);
    EXPECT_EQ(s.kept_cols, 1);
    EXPECT_EQ(s.side[0], 0);
    EXPECT_EQ(s.side[1], 2);
    EXPECT_EQ(s.status[1], 2);
    // Reduced right-hand sides: 10 - 3 (x1 at 3), 1 - 0.
    EXPECT_DOUBLE_EQ(s.rhs[0], 7.0);
    EXPECT_DOUBLE_EQ(s.rhs[1], 1.0);
    // x2 <= 3 can never exceed 7: the first row goes; x2 >= 1 can be violated.
    EXPECT_EQ(s.row_map[0], -1);
    EXPECT_EQ(s.row_map[1], 0);
    EXPECT_EQ(s.kept_rows, 1);
    cut_landp_free_support(root.e, &s);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace
