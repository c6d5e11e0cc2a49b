// The flow cover generator: a textbook single-node flow set with its known
// flow cover, the cases that give no cut, and random fixed-charge flow sets
// whose feasible points are enumerated exactly: every cut holds at each one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/cuts/kernel.h"
#include "mip/cuts/gen_flow_cover.h"
#include "test_support.h"
#include "tinyctx.h"

using tinyctx::TinyMip;

namespace {

struct FlowFixture : ::testing::Test {
  vtest::TestEnv env;
  SeparationContext *ctx = nullptr;
  SparseInequality *base = nullptr, *cut = nullptr;
  WorkCounter *wc = nullptr;
  void make(const TinyMip &p) {
    ctx = tinyctx::make_context(env, p);
    ASSERT_EQ(cut_create_inequality(env, &base, ctx), 0);
    ASSERT_EQ(cut_create_inequality(env, &cut, ctx), 0);
    wc = env_counter(env);
  }
  // The base inequality: row i as written (no slack).
  void base_from_row(const TinyMip &p, int i, double mult = 1.0) {
    cut_clear_inequality(base, wc);
    for (int j = 0; j < p.n(); ++j)
      if (p.a(i, j) != 0) cut_add_coefficient(base, j, wc, mult * p.a(i, j));
    cut_set_rhs(base, mult * p.rhs[static_cast<size_t>(i)]);
  }
  double run(double min_viol = -1e-5) {
    double viol = 0;
    EXPECT_EQ(cut_gen_flow_cover(env, ctx, base, ctx->x, cut, &viol, min_viol, wc), 0);
    return viol;
  }
  void TearDown() override {
    cut_free_inequality(env, &base);
    cut_free_inequality(env, &cut);
    cut_free_sep_context(env, &ctx);
  }
};

// x1 + x2 <= 4, x_j <= 3 y_j: the cover {1, 2} has excess 2 and the flow
// cover x1 + x2 + (3 - 2)(1 - y1) + (3 - 2)(1 - y2) <= 4.
TinyMip two_arcs() {
  TinyMip p;
  p.types = "CCBB";
  p.lb = {0, 0, 0, 0};
  p.ub = {3, 3, 1, 1};
  p.rows = {{1, 1, 0, 0}, {1, 0, -3, 0}, {0, 1, 0, -3}};
  p.sense = "LLL";
  p.rhs = {4, 0, 0};
  p.partner = {2, 3, -1, -1};
  return p;
}

using FlowCover = FlowFixture;

TEST_F(FlowCover, TextbookCoverOfTwoArcs) {
  const TinyMip p = two_arcs();
  make(p);
  tinyctx::set_point(ctx, {2, 2, 2.0 / 3, 2.0 / 3});
  base_from_row(p, 0);
  const double viol = run();
  // The cut x1 + x2 - y1 - y2 <= 2, violated by 4 - 4/3 - 2 at the point.
  ASSERT_EQ(cut->nnz, 4);
  const double want[4] = {1, 1, -1, -1};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(cut_get_coefficient(cut, j, wc), want[j], 1e-12) << j;
  EXPECT_NEAR(cut->rhs, 2.0, 1e-12);
  EXPECT_NEAR(viol, 2.0 / 3, 1e-9);
  EXPECT_EQ(cut->rank, base->rank + 1);
  EXPECT_LE(tinyctx::worst_violation(cut->nnz, cut->ind, cut->val, cut->rhs, p.feasible_points(0.5)), 1e-9);
}

// Cases that give no cut: (point, lower bound of x1).
TEST_F(FlowCover, NoCut) {
  struct Case {
    const char *what;
    std::vector<double> x;
    double lb0;
  };
  const Case cases[] = {
      {"integral indicators", {2, 2, 1, 1}, 0.0},
      {"indicators within 1e-6 of integers", {2, 2, 1 - 5e-7, 4e-7}, 0.0},
      {"a column with a negative lower bound", {2, 2, 2.0 / 3, 2.0 / 3}, -1.0},
  };
  for (const Case &c : cases) {
    TinyMip p = two_arcs();
    p.lb[0] = c.lb0;
    make(p);
    tinyctx::set_point(ctx, c.x);
    base_from_row(p, 0);
    EXPECT_EQ(run(), 0.0) << c.what;
    EXPECT_EQ(cut->nnz, 0) << c.what;
    TearDown();
  }
}

// The chosen capacities cannot reach the right-hand side: x1 + x2 <= 7 with
// capacities 3 + 3.
TEST_F(FlowCover, NoCoverBeyondTheCapacities) {
  TinyMip p = two_arcs();
  p.rhs[0] = 7;
  make(p);
  tinyctx::set_point(ctx, {2, 2, 2.0 / 3, 2.0 / 3});
  base_from_row(p, 0);
  EXPECT_EQ(run(), 0.0);
  EXPECT_EQ(cut->nnz, 0);
}

// The lifting function is superadditive-shaped: G(0) = 0, nonincreasing, and
// flat at -i*lambda between the steps.
TEST(FlowLift, StepsOfTheLiftingFunction) {
  // Large capacities 5, 4, 3 with lambda 2: M = 5, 9, 12.
  const double M[3] = {5, 9, 12}, rho[3] = {0, 0, 0};
  struct Case {
    double a, want;
  };
  // a <= M_0 - lambda: 0; M_0 - lambda < a <= M_0: M_0 - a - lambda;
  // between: -lambda; then M_1 - a - 2 lambda; beyond M_2 - lambda: M_2 - a - 3 lambda.
  const Case cases[] = {{0, 0}, {3, 0}, {4, -1}, {5, -2}, {6, -2}, {7, -2}, {8, -3}, {9, -4}, {10, -4}, {11, -5}};
  double prev = 1;
  for (const Case &c : cases) {
    const double g = cut_flow_lift(c.a, 1e9, 2.0, M, rho, 3, nullptr);
    EXPECT_DOUBLE_EQ(g, c.want) << c.a;
    EXPECT_LE(g, prev);
    prev = g;
  }
  // Beyond the bound b the value stays at its value at b.
  EXPECT_DOUBLE_EQ(cut_flow_lift(20, 10, 2.0, M, rho, 3, nullptr), 12 - 10 - 6);
}

// Random fixed-charge flow sets: flows with coefficients +-1, +-2 on
// continuous (in the second half also integer) arcs switched by binaries
// (x_j <= u_j y_j), inflows and outflows, some binaries in the row itself,
// integral data.  With the binaries fixed only the flow row
// couples the continuous columns, so every vertex has at most one coordinate
// of denominator 2: the grid of 1/2 holds every vertex and the check is exact.
TEST(FlowCoverBruteForce, EveryCutHoldsAtEveryFeasiblePoint) {
  vtest::TestEnv env;
  std::mt19937 rng(2026);
  std::uniform_int_distribution<int> capd(1, 4), coefd(1, 2), pick(0, 99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  WorkCounter *wc = env_counter(env);
  int found = 0;
  for (int trial = 0; trial < 300; ++trial) {
    TinyMip p;
    const int narcs = 2 + trial % 3;
    const int nbin = 1 + trial % 2;  // binaries in the flow row
    const bool mixed = trial >= 150;  // the second half: outflows anywhere, integer flows
    // Columns: arcs, their switches, then the row's own binaries.
    for (int j = 0; j < narcs; ++j) {
      p.types += mixed && j == 1 ? 'I' : 'C';
      p.lb.push_back(0);
      p.ub.push_back(capd(rng));
    }
    for (int j = 0; j < narcs + nbin; ++j) {
      p.types += 'B';
      p.lb.push_back(0);
      p.ub.push_back(1);
    }
    const int n = p.n();
    p.partner.assign(static_cast<size_t>(n), -1);
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    double pos = 0;
    for (int j = 0; j < narcs; ++j) {
      const double s = mixed ? (pick(rng) < 40 ? -1.0 : 1.0) : (j == narcs - 1 && trial % 4 == 0) ? -1.0 : 1.0;
      row[static_cast<size_t>(j)] = s * coefd(rng);
      if (s > 0) pos += row[static_cast<size_t>(j)] * p.ub[static_cast<size_t>(j)];
      const bool switched = pick(rng) < 85;
      if (switched) {
        std::vector<double> vub(static_cast<size_t>(n), 0.0);
        vub[static_cast<size_t>(j)] = 1;
        vub[static_cast<size_t>(narcs + j)] = -p.ub[static_cast<size_t>(j)];
        p.rows.push_back(vub);
        p.sense += 'L';
        p.rhs.push_back(0);
        p.partner[static_cast<size_t>(j)] = narcs + j;
      }
    }
    for (int j = 0; j < nbin; ++j) {
      const double c = (pick(rng) < 70 ? 1.0 : -1.0) * capd(rng);
      row[static_cast<size_t>(2 * narcs + j)] = c;
      if (c > 0) pos += c;
    }
    p.rows.insert(p.rows.begin(), row);
    p.sense.insert(p.sense.begin(), 'L');
    p.rhs.insert(p.rhs.begin(), std::max(1.0, std::floor(pos * (0.3 + 0.4 * unit(rng)))));
    const auto pts = p.feasible_points(0.5);
    SeparationContext *ctx = tinyctx::make_context(env, p);
    SparseInequality *base = nullptr, *cut = nullptr;
    ASSERT_EQ(cut_create_inequality(env, &base, ctx), 0);
    ASSERT_EQ(cut_create_inequality(env, &cut, ctx), 0);
    for (int rep = 0; rep < 20; ++rep) {
      // A point in the LP relaxation's spirit: fractional switches, arcs near
      // their variable bounds.
      std::vector<double> x(static_cast<size_t>(n));
      for (int j = narcs; j < n; ++j) x[static_cast<size_t>(j)] = rep % 5 == 4 ? std::round(unit(rng)) : unit(rng);
      for (int j = 0; j < narcs; ++j) {
        const int y = p.partner[static_cast<size_t>(j)];
        const double cap = p.ub[static_cast<size_t>(j)] * (y >= 0 ? x[static_cast<size_t>(y)] : 1.0);
        x[static_cast<size_t>(j)] = cap * (rep % 3 ? 1.0 : unit(rng));
      }
      tinyctx::set_point(ctx, x);
      // The flow row as written, with its slack, and times -1 with its slack.
      for (int form = 0; form < 3; ++form) {
        cut_clear_inequality(base, wc);
        if (form == 0) {
          for (int j = 0; j < n; ++j)
            if (p.a(0, j) != 0) cut_add_coefficient(base, j, wc, p.a(0, j));
          cut_set_rhs(base, p.rhs[0]);
        } else {
          cut_add_row_multiple(base, ctx, 0, wc, form == 1 ? 1.0 : -1.0);
        }
        for (const double quality : {1e101, 1e100}) {
          double mf, mv, fv, ct;
          cut_kind_tolerances(quality, &mf, &mv, &fv, &ct);
          double viol = 0;
          ASSERT_EQ(cut_gen_flow_cover(env, ctx, base, ctx->x, cut, &viol, fv, wc), 0);
          if (viol <= 0) continue;
          ++found;
          EXPECT_GT(cut_inequality_violation(cut, ctx->x, wc), 0.0);
          for (int k = 0; k < cut->nnz; ++k) ASSERT_LT(cut->ind[k], n) << "a slack is left in the cut";
          double big = 1;
          for (int k = 0; k < cut->nnz; ++k) big = std::max(big, std::fabs(cut->val[k]));
          ASSERT_LE(tinyctx::worst_violation(cut->nnz, cut->ind, cut->val, cut->rhs, pts),
                    1e-6 * std::max(big, std::fabs(cut->rhs)))
              << "trial " << trial << " rep " << rep << " form " << form << ": a flow cover cuts off a feasible point";
        }
      }
    }
    cut_free_inequality(env, &base);
    cut_free_inequality(env, &cut);
    cut_free_sep_context(env, &ctx);
  }
  // The brute force is not vacuous.
  EXPECT_GT(found, 2000);
}

}  // namespace
