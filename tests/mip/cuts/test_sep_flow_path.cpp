// Flow path cuts: a two-node path with its known path inequality, the rows
// that never join a path, and random fixed-charge networks whose feasible
// points are enumerated exactly (node-arc rows with integral bounds: with the
// switches fixed every vertex is integral): every cut holds at each one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/cuts/kernel.h"
#include "mip/cuts/sep_flow_path.h"
#include "test_support.h"
#include "tinyctx.h"

using tinyctx::TinyMip;

namespace {

// The matrices of a tiny MIP for the path search; with `oriented` the rows
// are read in the directions the separator gives them (an 'E' row of negative
// right-hand side negated), without it every row as written.
struct Model {
  std::vector<int64_t> cbeg, cend, rbeg, rend;
  std::vector<int32_t> cind, rind;
  std::vector<double> cval, rval, x;
  std::vector<int8_t> signs;
  FlowPathModel md{};
  Model(const TinyMip &p, const std::vector<double> &point, bool oriented = true) : x(point) {
    const int n = p.n(), m = p.m();
    for (int j = 0; j < n; ++j) {
      cbeg.push_back(static_cast<int64_t>(cind.size()));
      for (int i = 0; i < m; ++i)
        if (p.a(i, j) != 0) cind.push_back(i), cval.push_back(p.a(i, j));
      cend.push_back(static_cast<int64_t>(cind.size()));
    }
    for (int i = 0; i < m; ++i) {
      rbeg.push_back(static_cast<int64_t>(rind.size()));
      for (int j = 0; j < n; ++j)
        if (p.a(i, j) != 0) rind.push_back(j), rval.push_back(p.a(i, j));
      rend.push_back(static_cast<int64_t>(rind.size()));
    }
    md = FlowPathModel{n, m, p.types.c_str(), p.lb.data(), p.ub.data(), cbeg.data(), cend.data(), cind.data(),
                       cval.data(), rbeg.data(), rend.data(), rind.data(), rval.data(), p.rhs.data(),
                       p.sense.c_str(), x.data(), p.partner.data(), nullptr};
    if (oriented) {
      signs.assign(static_cast<size_t>(m), 0);
      cut_flow_path_row_signs(&md, signs.data(), nullptr);
      md.row_sign = signs.data();
    }
  }
};

struct PathCut {
  int nnz = 0;
  double rhs = 0;
  std::vector<int32_t> ind;
  std::vector<double> val;
};

PathCut search(Environment *env, SeparationContext *ctx, const Model &mod, int start) {
  PathCut c;
  c.ind.assign(static_cast<size_t>(mod.md.n), -1);
  c.val.assign(static_cast<size_t>(mod.md.n), 0.0);
  EXPECT_EQ(cut_flow_path_search(env, ctx, start, &mod.md, -0.1, FLOWPATH_MAX_ROWS, 2, &c.nnz, &c.rhs, c.ind.data(),
                                 c.val.data()),
            0);
  return c;
}

// Columns x_e1, x_a, x_e2 (arcs), y1, y2 (switches of e1, e2).  Node 0:
// x_e1 - x_a <= 0; node 1 with demand 2: x_a + x_e2 <= 2.  At y1 = 0.2,
// x_e1 = x_a = 2 the path 0 -> 1 gives  x_e1 - 2 y1 <= 0.
TinyMip two_nodes() {
  TinyMip p;
  p.types = "CCCBB";
  p.lb = {0, 0, 0, 0, 0};
  p.ub = {10, 10, 10, 1, 1};
  p.rows = {{1, -1, 0, 0, 0}, {0, 1, 1, 0, 0}, {1, 0, 0, -10, 0}, {0, 0, 1, 0, -10}};
  p.sense = "LLLL";
  p.rhs = {0, 2, 0, 0};
  p.partner = {3, -1, 4, -1, -1};
  return p;
}

TEST(FlowPath, TwoNodePathGivesItsPathInequality) {
  vtest::TestEnv env;
  const TinyMip p = two_nodes();
  SeparationContext *ctx = tinyctx::make_context(env, p);
  const Model mod(p, {2, 2, 0, 0.2, 0});
  const PathCut c = search(env, ctx, mod, 0);
  ASSERT_EQ(c.nnz, 2);
  EXPECT_EQ(c.ind[0], 0);
  EXPECT_DOUBLE_EQ(c.val[0], 1.0);
  EXPECT_EQ(c.ind[1], 3);
  EXPECT_DOUBLE_EQ(c.val[1], -2.0);
  EXPECT_DOUBLE_EQ(c.rhs, 0.0);
  EXPECT_LE(tinyctx::worst_violation(c.nnz, c.ind.data(), c.val.data(), c.rhs, p.feasible_points(1.0)), 1e-9);
  // A second search from the same context finds the same cut: the classes were restored.
  const PathCut again = search(env, ctx, mod, 0);
  EXPECT_EQ(again.nnz, 2);
  EXPECT_EQ(again.val, c.val);
  // The row of the second node alone starts no path of two rows.
  EXPECT_EQ(search(env, ctx, mod, 1).nnz, 0);
  cut_free_sep_context(env, &ctx);
}

// Rows that never join a path: (change, what).
TEST(FlowPath, RowsThatAreNoFlowRows) {
  vtest::TestEnv env;
  struct Case {
    const char *what;
    void (*change)(TinyMip &);
  };
  const Case cases[] = {
      {"a 'G' row", [](TinyMip &p) { p.sense[1] = 'G'; p.rhs[1] = -2; for (double &a : p.rows[1]) a = -a; }},
      {"a coefficient 2 on an arc", [](TinyMip &p) { p.rows[1][1] = 2; }},
      {"an arc with a negative lower bound", [](TinyMip &p) { p.lb[1] = -1; }},
  };
  for (const Case &c : cases) {
    TinyMip p = two_nodes();
    c.change(p);
    SeparationContext *ctx = tinyctx::make_context(env, p);
    const Model mod(p, {2, 2, 0, 0.2, 0});
    EXPECT_EQ(search(env, ctx, mod, 0).nnz, 0) << c.what;
    cut_free_sep_context(env, &ctx);
  }
}

// The two-node path with its rows as equalities: written with the demand
// positive, or negated (as inventory balances often are), the path gives the
// same inequality; read as written, the negated demand row is a node of
// demand 0 and gives nothing.  (what, rows, rhs, senses, oriented, cut expected)
TEST(FlowPath, EqualityRowsAreReadWithTheirDemandPositive) {
  vtest::TestEnv env;
  struct Case {
    const char *what;
    std::vector<double> node0, node1;
    double rhs0, rhs1;
    bool oriented, cut;
  };
  const Case cases[] = {
      {"both rows as written", {1, -1, 0, 0, 0}, {0, 1, 1, 0, 0}, 0, 2, true, true},
      {"the demand row negated", {1, -1, 0, 0, 0}, {0, -1, -1, 0, 0}, 0, -2, true, true},
      {"the demand row negated, read as written", {1, -1, 0, 0, 0}, {0, -1, -1, 0, 0}, 0, -2, false, false},
  };
  for (const Case &c : cases) {
    TinyMip p = two_nodes();
    p.rows[0] = c.node0, p.rows[1] = c.node1;
    p.rhs[0] = c.rhs0, p.rhs[1] = c.rhs1;
    p.sense = "EELL";
    SeparationContext *ctx = tinyctx::make_context(env, p);
    const Model mod(p, {2, 2, 0, 0.2, 0}, c.oriented);
    if (c.oriented) {
      EXPECT_EQ(mod.signs[1], c.rhs1 < 0 ? -1 : 1) << c.what;
    }
    const PathCut cut = search(env, ctx, mod, 0);
    if (!c.cut) {
      EXPECT_EQ(cut.nnz, 0) << c.what;
    } else {
      ASSERT_EQ(cut.nnz, 2) << c.what;
      EXPECT_EQ(cut.ind[0], 0) << c.what;
      EXPECT_DOUBLE_EQ(cut.val[0], 1.0) << c.what;
      EXPECT_EQ(cut.ind[1], 3) << c.what;
      EXPECT_DOUBLE_EQ(cut.val[1], -2.0) << c.what;
      EXPECT_DOUBLE_EQ(cut.rhs, 0.0) << c.what;
      EXPECT_LE(tinyctx::worst_violation(cut.nnz, cut.ind.data(), cut.val.data(), cut.rhs, p.feasible_points(1.0)), 1e-9)
          << c.what;
    }
    cut_free_sep_context(env, &ctx);
  }
}

// Lot-sizing chains with their balances written as inventory equalities of
// negative right-hand side, -x_t - I_{t-1} + I_t = -d_t, and set-ups
// x_t <= U_t y_t: the rows are read negated, paths along the inventory give
// the (l, S) inequalities, and every cut holds at each feasible point.
TEST(FlowPathBruteForce, NegatedInventoryBalancesGiveValidPathCuts) {
  vtest::TestEnv env;
  std::mt19937 rng(58);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int found = 0, multi_row = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const int T = 3;
    TinyMip p;
    // Columns: x_0..x_{T-1}, I_0..I_{T-1} (end-of-period stock), y_0..y_{T-1}.
    for (int t = 0; t < T; ++t) p.types += 'C', p.lb.push_back(0), p.ub.push_back(2 + (trial + t) % 2);
    for (int t = 0; t < T; ++t) p.types += 'C', p.lb.push_back(0), p.ub.push_back(3);
    for (int t = 0; t < T; ++t) p.types += 'B', p.lb.push_back(0), p.ub.push_back(1);
    const int n = p.n();
    p.partner.assign(static_cast<size_t>(n), -1);
    for (int t = 0; t < T; ++t) {
      std::vector<double> r(static_cast<size_t>(n), 0.0);
      r[static_cast<size_t>(t)] = -1;
      if (t > 0) r[static_cast<size_t>(T + t - 1)] = -1;
      r[static_cast<size_t>(T + t)] = 1;
      p.rows.push_back(r);
      p.sense += 'E';
      p.rhs.push_back(-static_cast<double>(1 + static_cast<int>(unit(rng) * 2)));
    }
    for (int t = 0; t < T; ++t) {
      std::vector<double> r(static_cast<size_t>(n), 0.0);
      r[static_cast<size_t>(t)] = 1;
      r[static_cast<size_t>(2 * T + t)] = -p.ub[static_cast<size_t>(t)];
      p.rows.push_back(r);
      p.sense += 'L';
      p.rhs.push_back(0);
      p.partner[static_cast<size_t>(t)] = 2 * T + t;
    }
    const auto pts = p.feasible_points(1.0);
    ASSERT_FALSE(pts.empty());
    SeparationContext *ctx = tinyctx::make_context(env, p);
    for (int rep = 0; rep < 20; ++rep) {
      // Set-ups fractional, production at its switched capacity, stock
      // below the demand it has to carry.
      std::vector<double> x(static_cast<size_t>(n), 0.0);
      for (int t = 0; t < T; ++t) {
        const double y = unit(rng);
        x[static_cast<size_t>(2 * T + t)] = y;
        x[static_cast<size_t>(t)] = p.ub[static_cast<size_t>(t)] * y;
        x[static_cast<size_t>(T + t)] = 3 * unit(rng) * unit(rng);
      }
      const Model mod(p, x);
      for (int start = 0; start < T; ++start) {
        const PathCut c = search(env, ctx, mod, start);
        if (c.nnz == 0) continue;
        ++found;
        int binaries = 0;
        for (int q = 0; q < c.nnz; ++q) binaries += c.ind[static_cast<size_t>(q)] >= 2 * T;
        if (binaries >= 2) ++multi_row;
        double act = -c.rhs;
        for (int q = 0; q < c.nnz; ++q) act += c.val[static_cast<size_t>(q)] * x[static_cast<size_t>(c.ind[static_cast<size_t>(q)])];
        EXPECT_GT(act, 0.1 * std::max(1, c.nnz));
        ASSERT_LE(tinyctx::worst_violation(c.nnz, c.ind.data(), c.val.data(), c.rhs, pts), 1e-9)
            << "trial " << trial << " rep " << rep << " start " << start << ": a path cut cuts off a feasible plan";
      }
    }
    cut_free_sep_context(env, &ctx);
  }
  EXPECT_GT(found, 0);
  EXPECT_GT(multi_row, 0) << "no path over two periods with two set-ups";
}

TEST(FlowPathBruteForce, EveryCutHoldsAtEveryFeasiblePoint) {
  vtest::TestEnv env;
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int found = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const int nodes = 3 + trial % 2;
    const int narcs = 4 + trial % 2;
    TinyMip p;
    std::vector<int> tail, head;
    for (int a = 0; a < narcs; ++a) {
      // Arcs along the node order, from outside and to outside.
      int t, h;
      const int kind = static_cast<int>(unit(rng) * 4);
      if (kind == 0) t = -1, h = static_cast<int>(unit(rng) * nodes);
      else if (kind == 1) t = static_cast<int>(unit(rng) * nodes), h = -1;
      else t = static_cast<int>(unit(rng) * (nodes - 1)), h = t + 1 + (kind == 3 && t + 2 < nodes ? 1 : 0);
      tail.push_back(t), head.push_back(h);
      p.types += 'C';
      p.lb.push_back(0);
      p.ub.push_back(1 + static_cast<int>(unit(rng) * 3));
    }
    const int nsw = narcs - (trial % 3 == 0 ? 1 : 0);  // now and then an arc without switch
    for (int a = 0; a < nsw; ++a) {
      p.types += 'B';
      p.lb.push_back(0);
      p.ub.push_back(1);
    }
    const int n = p.n();
    p.partner.assign(static_cast<size_t>(n), -1);
    for (int v = 0; v < nodes; ++v) {
      std::vector<double> r(static_cast<size_t>(n), 0.0);
      for (int a = 0; a < narcs; ++a) {
        if (head[static_cast<size_t>(a)] == v) r[static_cast<size_t>(a)] += 1;
        if (tail[static_cast<size_t>(a)] == v) r[static_cast<size_t>(a)] -= 1;
      }
      p.rows.push_back(r);
      p.sense += (trial + v) % 4 == 0 ? 'E' : 'L';
      p.rhs.push_back(static_cast<int>(unit(rng) * 3) - (v == 0 && trial % 5 == 0 ? 1 : 0));
    }
    for (int a = 0; a < nsw; ++a) {
      std::vector<double> r(static_cast<size_t>(n), 0.0);
      r[static_cast<size_t>(a)] = 1;
      r[static_cast<size_t>(narcs + a)] = -p.ub[static_cast<size_t>(a)];
      p.rows.push_back(r);
      p.sense += 'L';
      p.rhs.push_back(0);
      p.partner[static_cast<size_t>(a)] = narcs + a;
    }
    const auto pts = p.feasible_points(1.0);
    SeparationContext *ctx = tinyctx::make_context(env, p);
    for (int rep = 0; rep < 25; ++rep) {
      std::vector<double> x(static_cast<size_t>(n));
      for (int a = narcs; a < n; ++a) x[static_cast<size_t>(a)] = unit(rng);
      for (int a = 0; a < narcs; ++a) {
        const int y = p.partner[static_cast<size_t>(a)];
        x[static_cast<size_t>(a)] =
            p.ub[static_cast<size_t>(a)] * (y >= 0 ? x[static_cast<size_t>(y)] : unit(rng)) * (rep % 2 ? 1.0 : unit(rng));
      }
      const Model mod(p, x);
      for (int start = 0; start < p.m(); ++start) {
        const PathCut c = search(env, ctx, mod, start);
        if (c.nnz == 0) continue;
        ++found;
        double act = -c.rhs;
        for (int q = 0; q < c.nnz; ++q) act += c.val[static_cast<size_t>(q)] * x[static_cast<size_t>(c.ind[static_cast<size_t>(q)])];
        EXPECT_GT(act, 0.1 * std::max(1, c.nnz)) << "the cut is not violated enough at the point";
        ASSERT_LE(tinyctx::worst_violation(c.nnz, c.ind.data(), c.val.data(), c.rhs, pts), 1e-9)
            << "trial " << trial << " rep " << rep << " start " << start << ": a flow path cut cuts off a feasible point";
      }
    }
    cut_free_sep_context(env, &ctx);
  }
  EXPECT_GT(found, 300);
}

}  // namespace
