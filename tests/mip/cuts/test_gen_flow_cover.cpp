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

// The largest value of w.v over the mixed set of p, exact: row 0 is the flow
// row, the other rows are the variable upper bounds x_j <= ub_j y_j of the
// partner array.  With the binaries fixed the continuous columns lie in a box
// cut by row 0, whose vertices have every column at a bound but at most one,
// which row 0 then fixes.
double max_over_vertices(const TinyMip &p, const std::vector<double> &w) {
  const int n = p.n();
  std::vector<int> bins, conts;
  for (int j = 0; j < n; ++j) (p.types[static_cast<size_t>(j)] == 'B' ? bins : conts).push_back(j);
  const int nb = static_cast<int>(bins.size()), nc = static_cast<int>(conts.size());
  std::vector<double> v(static_cast<size_t>(n)), lo(static_cast<size_t>(nc)), hi(static_cast<size_t>(nc));
  double best = -1e300;
  for (int64_t mask = 0; mask < (int64_t{1} << nb); ++mask) {
    for (int q = 0; q < nb; ++q) v[static_cast<size_t>(bins[static_cast<size_t>(q)])] = static_cast<double>((mask >> q) & 1);
    bool empty = false;
    for (int q = 0; q < nc; ++q) {
      const size_t j = static_cast<size_t>(conts[static_cast<size_t>(q)]);
      const int y = p.partner.empty() ? -1 : p.partner[j];
      lo[static_cast<size_t>(q)] = p.lb[j];
      hi[static_cast<size_t>(q)] = p.ub[j] * (y >= 0 ? v[static_cast<size_t>(y)] : 1.0);
      empty = empty || hi[static_cast<size_t>(q)] < lo[static_cast<size_t>(q)];
    }
    if (empty) continue;
    for (int fr = -1; fr < nc; ++fr) {
      for (int64_t at = 0; at < (int64_t{1} << nc); ++at) {
        if (fr >= 0 && ((at >> fr) & 1)) continue;
        double s = 0;
        for (int q = 0; q < nc; ++q) {
          const size_t j = static_cast<size_t>(conts[static_cast<size_t>(q)]);
          if (q == fr) continue;
          v[j] = ((at >> q) & 1) ? hi[static_cast<size_t>(q)] : lo[static_cast<size_t>(q)];
        }
        for (int j = 0; j < n; ++j)
          if (j != (fr >= 0 ? conts[static_cast<size_t>(fr)] : -1)) s += p.a(0, j) * v[static_cast<size_t>(j)];
        if (fr >= 0) {
          const int j = conts[static_cast<size_t>(fr)];
          if (p.a(0, j) == 0) continue;
          const double t = (p.rhs[0] - s) / p.a(0, j);
          if (t < lo[static_cast<size_t>(fr)] - 1e-9 || t > hi[static_cast<size_t>(fr)] + 1e-9) continue;
          v[static_cast<size_t>(j)] = t;
          s += p.a(0, j) * t;
        }
        if (s > p.rhs[0] + 1e-9 * (1 + std::fabs(p.rhs[0]))) continue;
        double c = 0;
        for (int j = 0; j < n; ++j) c += w[static_cast<size_t>(j)] * v[static_cast<size_t>(j)];
        best = std::max(best, c);
      }
    }
  }
  return best;
}

// The cut's largest violation over the mixed set of p (at most 0 for a valid
// cut), relative to the cut's scale.
double worst_vertex_violation(const TinyMip &p, SparseInequality *cut) {
  std::vector<double> w(static_cast<size_t>(p.n()), 0.0);
  double scale = std::max(1.0, std::fabs(cut->rhs));
  for (int k = 0; k < cut->nnz; ++k) {
    w[static_cast<size_t>(cut->ind[k])] += cut->val[k];
    scale = std::max(scale, std::fabs(cut->val[k]));
  }
  return (max_over_vertices(p, w) - cut->rhs) / scale;
}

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

// Two switched arcs into a node, x1 + x2 + 2 y3 - s <= 4 with x_j <= 3 y_j,
// and an outflow s of capacity 1e7 (unbounded for the generator) switched by
// z.  At the point the outflow carries more than lambda z*: the flow cover of
// {x1, x2} (excess 2) takes it as lambda z, which gives
//     x1 + x2 + (3 - 2)(1 - y1) + (3 - 2)(1 - y2) <= 4 + 2 z,
// that is x1 + x2 - y1 - y2 - 2 z <= 2.  With the outflow in the large set
// the binary inflow y3 outside the cover gets no lifting: s takes up its
// flow for the price 2 z, and lifting it over the finite capacities alone
// (coefficient 1) would cut off x = (3, 3), y = (1, 1, 1), s = 4, z = 1.
TEST_F(FlowCover, UnboundedOutflowEntersThroughItsSwitch) {
  struct Case {
    const char *what;
    double y3;  // LP value of the inflow binary; s balances the row
  };
  const Case cases[] = {{"inflow binary at 0", 0.0}, {"inflow binary at 1/2", 0.5}};
  for (const Case &c : cases) {
    TinyMip p;
    p.types = "CCCBBBB";  // x1 x2 s y1 y2 z y3
    p.lb = {0, 0, 0, 0, 0, 0, 0};
    p.ub = {3, 3, 1e7, 1, 1, 1, 1};
    p.rows = {{1, 1, -1, 0, 0, 0, 2}, {1, 0, 0, -3, 0, 0, 0}, {0, 1, 0, 0, -3, 0, 0}, {0, 0, 1, 0, 0, -1e7, 0}};
    p.sense = "LLLL";
    p.rhs = {4, 0, 0, 0};
    p.partner = {3, 4, 5, -1, -1, -1, -1};
    make(p);
    const double s = 3 + 2.7 + 2 * c.y3 - 4, z = s / 1e7;
    tinyctx::set_point(ctx, {3, 2.7, s, 1, 0.9, z, c.y3});
    base_from_row(p, 0);
    const double viol = run();
    // The flow cover above, by hand, and its violation at the point.
    const double want[7] = {1, 1, 0, -1, -1, -2, 0};
    const double want_viol = 3 + 2.7 - 1 - 0.9 - 2 * z - 2;
    ASSERT_GT(cut->nnz, 0) << c.what;
    for (int j = 0; j < 7; ++j) EXPECT_NEAR(cut_get_coefficient(cut, j, wc), want[j], 1e-9) << c.what << " column " << j;
    EXPECT_NEAR(cut->rhs, 2.0, 1e-9) << c.what;
    EXPECT_NEAR(viol, want_viol, 1e-9) << c.what;
    EXPECT_LE(worst_vertex_violation(p, cut), 1e-9) << c.what << ": the cut removes a point of the flow set";
    TearDown();
  }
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
    p.add_binaries(narcs + nbin);
    const int n = p.n();
    p.partner.assign(static_cast<size_t>(n), -1);
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    double pos = 0;
    for (int j = 0; j < narcs; ++j) {
      const double s = mixed ? (pick(rng) < 40 ? -1.0 : 1.0) : (j == narcs - 1 && trial % 4 == 0) ? -1.0 : 1.0;
      row[static_cast<size_t>(j)] = s * coefd(rng);
      if (s > 0) pos += row[static_cast<size_t>(j)] * p.ub[static_cast<size_t>(j)];
      if (pick(rng) < 85) p.switch_arc(j, narcs + j);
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

// Random single-node flow sets with real data: coefficients in eighths,
// capacities in quarters, arcs with a lower bound of 1, unswitched arcs, in
// half the trials an unbounded outflow (capacity 1e7, switched or not), and
// right-hand sides of either sign.  Every cut holds at every vertex of the
// mixed set (exact enumeration, the integer arcs relaxed).
TEST(FlowCoverBruteForce, EveryCutHoldsAtEveryVertexOfRealFlowSets) {
  vtest::TestEnv env;
  WorkCounter *wc = env_counter(env);
  std::mt19937 rng(58);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int found = 0, unbounded_found = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    const int narcs = 1 + trial % 5, nbin = trial % 3;
    const bool with_unbounded = trial % 2 == 1;
    TinyMip p;
    // Columns: arcs (the unbounded outflow last), their switches, the row's binaries.
    const int na = narcs + (with_unbounded ? 1 : 0);
    for (int j = 0; j < na; ++j) {
      const bool last = with_unbounded && j == narcs;
      p.types += !last && unit(rng) < 0.2 ? 'I' : 'C';
      p.lb.push_back(!last && unit(rng) < 0.1 ? 1.0 : 0.0);
      p.ub.push_back(last ? 1e7 : std::round(unit(rng) * 80 + 1) / 4);
    }
    p.add_binaries(na + nbin);
    const int n = p.n();
    p.partner.assign(static_cast<size_t>(n), -1);
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    double pos = 0;
    for (int j = 0; j < na; ++j) {
      const bool last = with_unbounded && j == narcs;
      const double sign = last || unit(rng) < 0.35 ? -1.0 : 1.0;
      row[static_cast<size_t>(j)] = sign * std::round((0.25 + unit(rng) * 3) * 8) / 8;
      if (sign > 0) pos += row[static_cast<size_t>(j)] * p.ub[static_cast<size_t>(j)];
      if (unit(rng) < 0.8) p.switch_arc(j, na + j);
    }
    for (int j = 0; j < nbin; ++j) {
      const double c = (unit(rng) < 0.6 ? 1.0 : -1.0) * std::round((0.5 + unit(rng) * 10) * 4) / 4;
      row[static_cast<size_t>(2 * na + j)] = c;
      if (c > 0) pos += c;
    }
    double beta = std::round(pos * (0.1 + 0.6 * unit(rng)) * 4) / 4;
    if (unit(rng) < 0.2) beta = -0.25 * std::round(beta);
    p.rows.insert(p.rows.begin(), row);
    p.sense.insert(p.sense.begin(), 'L');
    p.rhs.insert(p.rhs.begin(), beta);
    TinyMip relaxed = p;
    for (char &t : relaxed.types)
      if (t == 'I') t = 'C';
    SeparationContext *ctx = tinyctx::make_context(env, p);
    SparseInequality *base = nullptr, *cut = nullptr;
    ASSERT_EQ(cut_create_inequality(env, &base, ctx), 0);
    ASSERT_EQ(cut_create_inequality(env, &cut, ctx), 0);
    for (int rep = 0; rep < 12; ++rep) {
      std::vector<double> x(static_cast<size_t>(n));
      for (int j = na; j < n; ++j) x[static_cast<size_t>(j)] = rep % 5 == 4 ? std::round(unit(rng)) : unit(rng);
      for (int j = 0; j < na; ++j) {
        const int y = p.partner[static_cast<size_t>(j)];
        const double cap = std::min(p.ub[static_cast<size_t>(j)], 40.0) * (y >= 0 ? x[static_cast<size_t>(y)] : 1.0);
        x[static_cast<size_t>(j)] = std::max(p.lb[static_cast<size_t>(j)], cap * (rep % 3 ? 1.0 : unit(rng)));
      }
      tinyctx::set_point(ctx, x);
      cut_clear_inequality(base, wc);
      for (int j = 0; j < n; ++j)
        if (row[static_cast<size_t>(j)] != 0) cut_add_coefficient(base, j, wc, row[static_cast<size_t>(j)]);
      cut_set_rhs(base, beta);
      double viol = 0;
      ASSERT_EQ(cut_gen_flow_cover(env, ctx, base, ctx->x, cut, &viol, -1e-5, wc), 0);
      if (viol <= 0) continue;
      ++found;
      if (with_unbounded) ++unbounded_found;
      ASSERT_LE(worst_vertex_violation(relaxed, cut), 1e-6)
          << "trial " << trial << " rep " << rep << ": a flow cover cuts off a point of the flow set";
    }
    cut_free_inequality(env, &base);
    cut_free_inequality(env, &cut);
    cut_free_sep_context(env, &ctx);
  }
  // The enumeration is not vacuous, with and without the unbounded outflow.
  EXPECT_GT(found, 3000);
  EXPECT_GT(unbounded_found, 1000);
}

}  // namespace
