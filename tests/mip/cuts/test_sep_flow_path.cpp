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

// The work a row evaluation charges: 3 units for every entry it scans (a
// fixed column's too, and the entry that refuses the row) and 7 for every
// entry of the front list.  (what, row, classes of x_e1 x_a x_e2, front size,
// units)
TEST(FlowPath, RowGainChargesItsScanAndItsFrontEntries) {
  vtest::TestEnv env;
  TinyMip p = two_nodes();
  SeparationContext *ctx = tinyctx::make_context(env, p);
  const Model mod(p, {2, 2, 0, 0.2, 0});
  struct Case {
    const char *what;
    int row;
    int32_t c0, c1, c2;
    int nfront;
    uint64_t units;
  };
  const Case cases[] = {
      {"two entries, empty front", 0, FP_COL_FREE, FP_COL_FREE, FP_COL_FREE, 0, 2 * 3},
      {"an outflow of the path and a fixed arc, one front entry", 1, FP_COL_INFLOW, FP_COL_OUTFLOW, FP_COL_FIXED, 1,
       2 * 3 + 7},
      {"refused at its first entry (an arc already through the path)", 0, FP_COL_THROUGH, FP_COL_FREE, FP_COL_FREE, 0,
       1 * 3},
      {"refused at its second entry, one front entry", 1, FP_COL_INFLOW, FP_COL_FREE, FP_COL_INFLOW, 1, 2 * 3 + 7},
  };
  for (const Case &c : cases) {
    const int32_t colclass[5] = {c.c0, c.c1, c.c2, FP_COL_EXCLUDED, FP_COL_EXCLUDED};
    const int32_t rowclass[4] = {FP_ROW_FREE, FP_ROW_FREE, FP_ROW_EXCLUDED, FP_ROW_EXCLUDED};
    int32_t colmark[5] = {c.nfront > 0 ? 0 : -1, -1, -1, -1, -1};
    int32_t fcol[1] = {0}, fpos[1] = {0};
    double fX[1] = {0.2};
    const FlowPathFront front{fcol, fpos, fX};
    const double Z[2] = {0.0, 0.0};
    WorkCounter counter{0, 0};
    double gain = 0.0;
    cut_flow_path_row_gain(c.row, &mod.md, colclass, rowclass, colmark, &front, Z, 1, c.nfront, &gain, &counter);
    EXPECT_EQ(counter.count, c.units) << c.what;
    EXPECT_EQ(colmark[0], c.nfront > 0 ? 0 : -1) << c.what << ": the front mark is left as found";
  }
  cut_free_sep_context(env, &ctx);
}

// The work of the two-node path search from node 0, step by step:
//  - the classes (first search only): 3 per entry scanned and 4 per row: rows
//    0 and 1 scan 2 entries each, the two set-up rows stop at their binary
//    (the second entry): 4 x (6 + 4) = 40;
//  - the start row's evaluation: 2 entries, empty front: 6;
//  - path row 0: 4 per entry (8), the new front entry x_e1 filtered and kept
//    (3 + 4), the rescan of its 2 entries (6), then the extension scans the
//    column of x_a (2 entries) and evaluates node 1 (2 entries, 1 front
//    entry: 6 + 7);
//  - path row 1: 8; x_e1 filtered and kept (3 + 4), x_e2 (X = 0) filtered and
//    dropped (3); the rescan 6; the path then violates by 1.6 > 0.1;
//  - the demand pass rescans both rows (3 x 4 = 12); x_e1 is kept as an
//    inflow (5); the cut x_e1 - 2 y1 has 2 entries (2 x 2 + 3 x 2 = 10).
// In all 6 + (8 + 7 + 6 + 2 + 13) + (8 + 10 + 6) + 12 + 5 + 10 = 93.
TEST(FlowPath, PathSearchChargesTheWorkOfItsSteps) {
  vtest::TestEnv env;
  const TinyMip p = two_nodes();
  SeparationContext *ctx = tinyctx::make_context(env, p);
  const Model mod(p, {2, 2, 0, 0.2, 0});
  WorkCounter *wc = env_counter(env);
  ASSERT_NE(wc, nullptr);
  const int shift = wc->shift & 63;
  const uint64_t c0 = wc->count;
  const PathCut first = search(env, ctx, mod, 0);
  const uint64_t c1 = wc->count;
  const PathCut second = search(env, ctx, mod, 0);
  const uint64_t c2 = wc->count;
  ASSERT_EQ(first.nnz, 2);
  ASSERT_EQ(second.nnz, 2);
  EXPECT_EQ(c1 - c0, uint64_t{40 + 93} << shift);
  EXPECT_EQ(c2 - c1, uint64_t{93} << shift);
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
    p.add_binaries(T);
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
    for (int t = 0; t < T; ++t) p.switch_arc(t, 2 * T + t);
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
    p.add_binaries(nsw);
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
    for (int a = 0; a < nsw; ++a) p.switch_arc(a, narcs + a);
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

// A lot-sizing cycle of three periods (the last period's stock feeds the
// first, so no period is without inflow), balances written as inventory
// equalities -x_t - I_{t-1 mod 3} + I_t = -1 and set-ups x_t <= 3 y_t.
TinyMip lot_sizing_cycle() {
  TinyMip p;
  // Columns: x_0..x_2, I_0..I_2 (end-of-period stock), y_0..y_2.
  p.types = "CCCCCCBBB";
  p.lb.assign(9, 0.0);
  p.ub = {3, 3, 3, 3, 3, 3, 1, 1, 1};
  p.partner = {6, 7, 8, -1, -1, -1, -1, -1, -1};
  for (int t = 0; t < 3; ++t) {
    std::vector<double> r(9, 0.0);
    r[static_cast<size_t>(t)] = -1;
    r[static_cast<size_t>(3 + (t + 2) % 3)] = -1;
    r[static_cast<size_t>(3 + t)] = 1;
    p.rows.push_back(r);
    p.sense += 'E';
    p.rhs.push_back(-1);
  }
  for (int t = 0; t < 3; ++t) {
    std::vector<double> r(9, 0.0);
    r[static_cast<size_t>(t)] = 1;
    r[static_cast<size_t>(6 + t)] = -3;
    p.rows.push_back(r);
    p.sense += 'L';
    p.rhs.push_back(0);
  }
  return p;
}

// At y = (1/2, 1/2, 0), x = (3/2, 3/2, 0), I = (1/2, 1, 0) the inequality of
// periods 1 and 2 with S = {1}, x_1 <= 2 y_1 + I_2, is violated by 1/2; the
// path from period 1 gives it.
TEST(FlowPath, CyclicLotSizingGivesTheInequalityOfTwoPeriods) {
  vtest::TestEnv env;
  const TinyMip p = lot_sizing_cycle();
  SeparationContext *ctx = tinyctx::make_context(env, p);
  const std::vector<double> x = {1.5, 1.5, 0, 0.5, 1, 0, 0.5, 0.5, 0};
  ASSERT_TRUE(p.feasible(x));
  const Model mod(p, x);
  const PathCut c = search(env, ctx, mod, 1);
  ASSERT_EQ(c.nnz, 3);
  std::vector<double> coef(9, 0.0);
  for (int q = 0; q < c.nnz; ++q) coef[static_cast<size_t>(c.ind[static_cast<size_t>(q)])] = c.val[static_cast<size_t>(q)];
  EXPECT_DOUBLE_EQ(coef[1], 1.0);
  EXPECT_DOUBLE_EQ(coef[7], -2.0);
  EXPECT_DOUBLE_EQ(coef[5], -1.0);
  EXPECT_DOUBLE_EQ(c.rhs, 0.0);
  EXPECT_LE(tinyctx::worst_violation(c.nnz, c.ind.data(), c.val.data(), c.rhs, p.feasible_points(1.0)), 1e-9);
  cut_free_sep_context(env, &ctx);
}

// On the cycle, paths from every period at random points with fractional
// set-ups (a path of three periods meets the start's incoming stock again as
// an outflow): every cut holds at each feasible plan.
TEST(FlowPathBruteForce, CyclicLotSizingGivesValidPathCuts) {
  vtest::TestEnv env;
  const TinyMip p = lot_sizing_cycle();
  const auto pts = p.feasible_points(1.0);
  ASSERT_FALSE(pts.empty());
  SeparationContext *ctx = tinyctx::make_context(env, p);
  std::mt19937 rng(101);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int found = 0, three_rows = 0;
  for (int rep = 0; rep < 200; ++rep) {
    // Set-ups fractional, production at its switched capacity, stocks that
    // balance every period: I_2 free in [0, 1], the others follow.
    std::vector<double> x(9, 0.0);
    double total = 0;
    for (int t = 0; t < 3; ++t) x[static_cast<size_t>(6 + t)] = unit(rng), total += x[static_cast<size_t>(6 + t)];
    for (int t = 0; t < 3; ++t) x[static_cast<size_t>(6 + t)] *= 1.0 / total;  // production sums to the demand 3
    for (int t = 0; t < 3; ++t) x[static_cast<size_t>(t)] = 3 * x[static_cast<size_t>(6 + t)];
    double stock = 0, low = 0;
    for (int t = 0; t < 2; ++t) {
      stock += x[static_cast<size_t>(t)] - 1;
      x[static_cast<size_t>(3 + t)] = stock;
      low = std::min(low, stock);
    }
    // The stocks raised until the lowest is a small random amount.
    const double lift = 0.3 * unit(rng) - low;
    for (int t = 3; t < 6; ++t) x[static_cast<size_t>(t)] += lift;
    ASSERT_TRUE(p.feasible(x));
    const Model mod(p, x);
    for (int start = 0; start < 3; ++start) {
      const PathCut c = search(env, ctx, mod, start);
      if (c.nnz == 0) continue;
      ++found;
      int binaries = 0;
      for (int q = 0; q < c.nnz; ++q) binaries += c.ind[static_cast<size_t>(q)] >= 6;
      if (binaries >= 2) ++three_rows;
      double act = -c.rhs;
      for (int q = 0; q < c.nnz; ++q) act += c.val[static_cast<size_t>(q)] * x[static_cast<size_t>(c.ind[static_cast<size_t>(q)])];
      EXPECT_GT(act, 0.1 * std::max(1, c.nnz));
      ASSERT_LE(tinyctx::worst_violation(c.nnz, c.ind.data(), c.val.data(), c.rhs, pts), 1e-9)
          << "rep " << rep << " start " << start << ": a path cut cuts off a feasible plan";
    }
  }
  cut_free_sep_context(env, &ctx);
  EXPECT_GT(found, 20);
  EXPECT_GT(three_rows, 0) << "no path over two set-ups";
}

}  // namespace
