// Mixed-integer problems with a nonconvex quadratic objective solved for
// global optimality (optimality target 3, Q linearized with product columns):
// small models whose optimum the test finds by enumerating the integer points
// (every continuous factor is optimal at a corner of its box, so the corners
// are enumerated too).  The incumbent is checked on the original model
// (integrality, rows, bounds, its objective recomputed from c and Q) and the
// best bound may not pass the optimum.  At the default target the same
// problems keep their refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mip/node/kkt_tighten.h"
#include "mip/presolve/road.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "nonconvex_model.h"
#include "virnolib.h"

namespace {

using ncfix::NcModel;
using ncfix::enumerate;
using ncfix::feasible;
using ncfix::load;
using ncfix::objective;

// The fixtures: binary products (a quadratic knapsack and a max-cut), a
// bilinear objective of binaries with bounded continuous columns, a concave
// square of a general integer and of a continuous column over its box, and
// a bilinear term of two continuous columns over a box.
std::vector<NcModel> models() {
  std::vector<NcModel> v;
  // Quadratic knapsack, 6 binaries, profits on pairs, maximised.
  v.push_back(ncfix::quadratic_knapsack());
  // Max-cut of a 5-cycle with a chord as a minimisation: w_ij (2 x_i x_j - x_i - x_j).
  {
    NcModel m{"MaxCut", 1, std::vector<double>(5, 0), std::vector<double>(5, 0), std::vector<double>(5, 1),
              "BBBBB", std::vector<std::vector<double>>(5, std::vector<double>(5, 0)), {}, "", {}};
    const int e[6][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 2}};
    const double w[6] = {3, 2, 4, 1, 5, 2};
    for (int k = 0; k < 6; ++k) {
      const int a = e[k][0], b = e[k][1];
      m.Q[a][b] += 2 * w[k];
      m.Q[b][a] += 2 * w[k];
      m.c[a] -= w[k];
      m.c[b] -= w[k];
    }
    v.push_back(m);
  }
  // Binaries times bounded continuous columns: min Σ -a_i z_i y_i + b_i y_i
  // with a budget on the binaries; each y_i is at a bound at the optimum.
  {
    NcModel m{"BinaryTimesContinuous", 1, {0, 0, 0, 1, 2, 1.5}, {0, 0, 0, 0, -1, 0}, {1, 1, 1, 4, 3, 2},
              "BBBCCC", std::vector<std::vector<double>>(6, std::vector<double>(6, 0)),
              {{1, 1, 1, 0, 0, 0}}, "L", {2}};
    m.Q[0][3] = m.Q[3][0] = -3;
    m.Q[1][4] = m.Q[4][1] = -4;
    m.Q[2][5] = m.Q[5][2] = -5;
    v.push_back(m);
  }
  // A convex square of a continuous column beside its product with a
  // binary: min y² - 4 z y + z + y/2 - w over y in [0, 3], with a second
  // binary w that may be on only with z.  With z = 1 the minimiser of
  // y² - 3.5 y is y = 1.75 (inside the box); with z = 0 it is y = 0.
  {
    NcModel m{"ConvexPartStays", 1, {1, 0.5, -1}, {0, 0, 0}, {1, 3, 1}, "BCB",
              {{0, -4, 0}, {-4, 2, 0}, {0, 0, 0}}, {{-1, 0, 1}}, "L", {0}};
    m.extra = {{}, {1.75}, {}};
    v.push_back(m);
  }
  return v;
}

// Products the McCormick inequalities do not make exact at integral points:
// a concave square of a general integer, a bilinear term of two continuous
// columns, a product of two general integers, and problems over boxes whose
// objective is multilinear or concave in the continuous columns (so that
// their optimum is at a corner of the box for each integer point): a
// bilinear form of four continuous columns, a concave quadratic of two
// continuous columns and a binary, a general integer times continuous
// columns, and the maximum of a convex quadratic.  Their optima are at
// corners too, which the enumeration visits.
std::vector<NcModel> branching_models() {
  std::vector<NcModel> v;
  {
    // min Σ q_ij x_i x_j + c'x over a box with negative and positive bounds.
    NcModel m{"BoxBilinear", 1, {1, -2, 0.5, -1}, {-1, 0, -2, 1}, {2, 3, 1, 4}, "CCCC",
              std::vector<std::vector<double>>(4, std::vector<double>(4, 0)), {}, "", {}};
    auto pair = [&](int a, int b, double p) { m.Q[a][b] = m.Q[b][a] = p; };
    pair(0, 1, 1.5);
    pair(0, 2, -2);
    pair(1, 3, -1);
    pair(2, 3, 0.75);
    pair(1, 2, 1);
    v.push_back(m);
  }
  {
    // A concave quadratic of y1, y2 (negative definite) beside a binary
    // that pays for leaving them low: min -(y1² + y1 y2 + y2²) + 3 y1 + y2 + 2z
    // with y1 + y2 <= 1 + 2z (the row's corners are corners of the box).
    NcModel m{"ConcaveBox", 1, {3, 1, 2}, {0, 0, 0}, {2, 2, 1}, "CCB",
              {{-2, -1, 0}, {-1, -2, 0}, {0, 0, 0}}, {{0, 0, 0}}, "L", {0}};
    v.push_back(m);
  }
  {
    // A general integer times two continuous columns: min -x y1 + x y2 + 2 y1 - y2 - x
    // with x + y-free rows only on the integers.
    NcModel m{"IntegerTimesContinuous", 1, {-1, 2, -1, 0.5}, {0, -1, 0, 0}, {3, 2, 1.5, 2}, "ICCI",
              std::vector<std::vector<double>>(4, std::vector<double>(4, 0)), {{1, 0, 0, 1}}, "L", {4}};
    m.Q[0][1] = m.Q[1][0] = -1;
    m.Q[0][2] = m.Q[2][0] = 1;
    m.Q[3][1] = m.Q[1][3] = -0.5;
    v.push_back(m);
  }
  // Problems whose McCormick relaxation at the root is not tight, so that
  // the optimum needs branching on continuous ranges.  -x y over the
  // triangle x + y <= 1 has its minimum -1/4 at x = y = 1/2 (the product of
  // two numbers of a given sum is largest when they are equal).
  {
    NcModel m{"InteriorBilinear", 1, {0, 0}, {0, 0}, {1, 1}, "CC", {{0, -1}, {-1, 0}}, {{1, 1}}, "L", {1}};
    m.extra = {{0.5}, {0.5}};
    v.push_back(m);
  }
  // A concave objective over a polytope is least at one of its vertices:
  // -x² - y² + x/2 over [0, 3]² with x + y <= 4, whose vertices are corners
  // of the box and (3, 1), (1, 3).
  {
    NcModel m{"ConcaveOverPolytope", 1, {0.5, 0}, {0, 0}, {3, 3}, "CC", {{-2, 0}, {0, -2}}, {{1, 1}}, "L", {4}};
    m.extra = {{1}, {1}};
    v.push_back(m);
  }
  // A general integer times a continuous column: -x y with x + 2y <= 4;
  // for each x the best y is the largest, (4 - x)/2.
  {
    NcModel m{"IntegerTimesBoundedContinuous", 1, {0, 0}, {0, 0}, {3, 2}, "IC", {{0, -1}, {-1, 0}}, {{1, 2}}, "L",
              {4}};
    m.extra = {{}, {0.5, 1, 1.5}};
    v.push_back(m);
  }
  // Generated boxes: bilinear terms of every pair and concave squares, so
  // that the objective is concave along each coordinate and least at a
  // corner of the box for each value of the integer columns (which the
  // enumeration visits one by one).
  for (unsigned seed = 1; seed <= 6; ++seed) {
    unsigned state = seed * 2654435761u;
    auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return static_cast<double>(state >> 8) / 16777216.0;
    };
    const int n = 4;
    static const char *names[] = {"GeneratedBox1", "GeneratedBox2", "GeneratedBox3",
                                  "GeneratedBox4", "GeneratedBox5", "GeneratedBox6"};
    NcModel m{names[seed - 1], seed % 2 ? 1 : -1, std::vector<double>(n), std::vector<double>(n),
              std::vector<double>(n), std::string(n, 'C'), std::vector<std::vector<double>>(n, std::vector<double>(n, 0)),
              {}, "", {}};
    for (int j = 0; j < n; ++j) {
      m.c[j] = std::round(8 * next() - 4) / 2;
      m.lb[j] = -std::round(2 * next());
      m.ub[j] = m.lb[j] + 1 + std::round(3 * next());
      if (j == 1 + static_cast<int>(seed % 3)) m.ctype[j] = 'I';
    }
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) m.Q[i][j] = m.Q[j][i] = std::round(8 * next() - 4) / 2;
    // Concave in the objective's sense: negative squares when minimising,
    // positive ones when maximising.
    for (int j = 0; j < n; j += 2) m.Q[j][j] = -m.sense * (1 + std::round(3 * next()));
    v.push_back(m);
  }
  {
    // The maximum of a convex quadratic over a box.
    NcModel m{"MaximizedConvex", -1, {-1, 0.5, 0}, {-1, -2, 0}, {2, 1, 2}, "CCI",
              {{2, 1, 0}, {1, 4, -1}, {0, -1, 2}}, {}, "", {}};
    v.push_back(m);
  }
  {
    NcModel m{"ConcaveIntegerSquare", 1, {3, 1}, {0, 0}, {3, 1}, "IB",
              {{-2, 0}, {0, 0}}, {{1, 1}}, "G", {1}};
    v.push_back(m);
  }
  {
    NcModel m{"ContinuousBilinear", 1, {-1, -1, 0.5}, {0, 0, 0}, {2, 2, 1}, "CCB",
              {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}}, {{1, 1, -2}}, "L", {2}};
    v.push_back(m);
  }
  {
    NcModel m{"IntegerProduct", 1, {1, 1}, {0, 0}, {3, 3}, "II", {{0, -1}, {-1, 0}}, {{1, 1}}, "L", {5}};
    v.push_back(m);
  }
  return v;
}

// Larger boxes for the parallel search: n columns (every third a general
// integer in [0, 3], the others continuous in [-1, 2]), bilinear terms between
// neighbours and between random pairs, and concave squares on every third
// column, minimised.  Along each coordinate the objective is concave, so its
// minimum over the box is at a corner for each value of the integer columns,
// which the enumeration visits.  Where the root's McCormick relaxation is not
// tight the search branches on a column's range at the root, and each child
// carries McCormick inequalities valid only inside its own box.
NcModel parallel_box(int n, unsigned seed, const char *name) {
  unsigned state = seed * 2654435761u + 12345u;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;
  };
  NcModel m{name, 1, std::vector<double>(n), std::vector<double>(n), std::vector<double>(n), std::string(n, 'C'),
            std::vector<std::vector<double>>(n, std::vector<double>(n, 0)), {}, "", {}};
  for (int j = 0; j < n; ++j) {
    m.c[j] = std::round(8 * next() - 4) / 2;
    m.ctype[j] = j % 3 == 1 ? 'I' : 'C';
    m.lb[j] = j % 3 == 1 ? 0 : -1;
    m.ub[j] = j % 3 == 1 ? 3 : 2;
  }
  auto pair = [&](int a, int b, double q) { m.Q[a][b] = m.Q[b][a] = q; };
  for (int j = 0; j + 1 < n; ++j) pair(j, j + 1, std::round(8 * next() - 4) / 2);
  for (int k = 0; k < n; ++k) {
    const int a = static_cast<int>(next() * n), b = static_cast<int>(next() * n);
    if (a != b) pair(a, b, std::round(8 * next() - 4) / 2);
  }
  for (int j = 0; j < n; j += 3) m.Q[j][j] = -(1 + std::round(3 * next()));
  return m;
}

struct Answer {
  int call = 0, stat = 0, nodes = 0, rlt_cuts = 0, mccormick_cuts = 0;
  double obj = 0, bound = 0, det = 0;
  std::vector<double> x;
};

// cuts: VRN_PARAM_BQPCUTS and VRN_PARAM_RLTCUTS (-3: left at their default).
// parallel_mode: VRN_PARAM_PARALLELMODE (1 deterministic, -1 opportunistic).
Answer solve(const NcModel &m, int target, int qtolinind, int presolve = 1, int threads = 1, int cuts = -3,
             int parallel_mode = 1) {
  Answer a;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (cuts != -3) {
    VRNsetintparam(env, VRN_PARAM_BQPCUTS, cuts);
    VRNsetintparam(env, VRN_PARAM_RLTCUTS, cuts);
  }
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(env, VRN_PARAM_PARALLELMODE, parallel_mode);
  VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
  if (target >= 0) VRNsetintparam(env, VRN_PARAM_OPTIMALITYTARGET, target);
  if (qtolinind != -2) VRNsetintparam(env, VRN_PARAM_QTOLININD, qtolinind);
  VRNLPptr lp = VRNcreateprob(env, &st, m.name);
  EXPECT_EQ(load(env, lp, m), 0) << m.name;
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  int reduce_before = -1, reduce_after = -2;
  VRNgetintparam(env, VRN_PARAM_REDUCE, &reduce_before);
  a.call = VRNmipopt(env, lp);
  VRNgetintparam(env, VRN_PARAM_REDUCE, &reduce_after);
  EXPECT_EQ(reduce_after, reduce_before) << m.name;  // the run leaves the user's settings as they were
  VRNgetdettime(env, &t1);
  a.det = t1 - t0;
  a.stat = VRNgetstat(env, lp);
  a.nodes = VRNgetnodecnt(env, lp);
  if (a.stat == 101 || a.stat == 102) {
    a.x.resize(m.c.size());
    VRNgetx(env, lp, a.x.data(), 0, static_cast<int>(m.c.size()) - 1);
    VRNgetobjval(env, lp, &a.obj);
    VRNgetbestobjval(env, lp, &a.bound);
    VRNgetnumcuts(env, lp, 20, &a.rlt_cuts);
    VRNgetnumcuts(env, lp, 29, &a.mccormick_cuts);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return a;
}

// A solve that ends at the optimum opt: status 101 or 102, the incumbent
// feasible on the original model within 1e-6 with the optimum's objective
// (recomputed from c and Q, and as the solver reports it), and no bound past
// the optimum.
void expect_optimum(const NcModel &m, const Answer &a, double opt, const std::string &label) {
  ASSERT_EQ(a.call, 0) << label;
  ASSERT_TRUE(a.stat == 101 || a.stat == 102) << label << " status " << a.stat;
  EXPECT_TRUE(feasible(m, a.x, 1e-6)) << label;
  const double tol = 1e-4 * (1 + std::fabs(opt));
  EXPECT_NEAR(objective(m, a.x), opt, tol) << label;
  EXPECT_NEAR(a.obj, opt, tol) << label;
  if (m.sense > 0) EXPECT_LE(a.bound, opt + tol) << label;
  else EXPECT_GE(a.bound, opt - tol) << label;
}

}  // namespace

TEST(NonconvexMiqp, LinearizedProblemsReachTheirEnumeratedOptimum) {
  for (const NcModel &m : models()) {
    bool found = false;
    const double opt = enumerate(m, &found);
    ASSERT_TRUE(found) << m.name;
    for (int presolve : {1, 0})
      expect_optimum(m, solve(m, 3, 1, presolve), opt, std::string(m.name) + " presolve " + std::to_string(presolve));
  }
}

// Products exact at integral binaries, under the global target set before the
// first solve and VRN_PARAM_QTOLININD at its default: the product columns
// are taken whatever the factor of Q says (the road the default target
// solves them by), with presolve on and off.  b1 b2 over two binaries, a
// binary times a continuous column beside its convex square (the minimiser
// y = 1.25 of y² - 2.5 y at b = 1 inside [-2, 3]), and the exact fixtures.
TEST(NonconvexMiqp, ExactProductsSolveAtTheGlobalTargetOnTheFirstSolve) {
  std::vector<NcModel> all = {
      {"BinaryPair", 1, {-1, -1}, {0, 0}, {1, 1}, "BB", {{0, 1}, {1, 0}}, {}, "", {}},
      {"BinaryTimesSquare", 1, {-1, 0.5}, {0, -2}, {1, 3}, "BC", {{0, -3}, {-3, 2}}, {}, "", {}, {{}, {1.25}}},
  };
  bool found = false;
  EXPECT_NEAR(enumerate(all[0], &found), -1.0, 1e-12);
  EXPECT_NEAR(enumerate(all[1], &found), -2.5625, 1e-12);
  for (const NcModel &m : models()) all.push_back(m);
  for (const NcModel &m : all) {
    const double opt = enumerate(m, &found);
    ASSERT_TRUE(found) << m.name;
    for (int presolve : {1, 0})
      expect_optimum(m, solve(m, 3, -2, presolve), opt, std::string(m.name) + " presolve " + std::to_string(presolve));
  }
}

// The exact problems and those solved by spatial branching alike.
TEST(NonconvexMiqp, RepeatedRunsAreIdentical) {
  std::vector<NcModel> all = models();
  for (const NcModel &m : branching_models()) all.push_back(m);
  for (const NcModel &m : all) {
    for (int threads : {1, 2, 4}) {
      const Answer a = solve(m, 3, 1, 1, threads), b = solve(m, 3, 1, 1, threads);
      EXPECT_EQ(a.stat, b.stat) << m.name << " threads " << threads;
      EXPECT_EQ(a.nodes, b.nodes) << m.name << " threads " << threads;
      EXPECT_EQ(a.det, b.det) << m.name << " threads " << threads;
      EXPECT_EQ(a.x, b.x) << m.name << " threads " << threads;
    }
  }
}

// Products that are not exact at integral points are made exact by
// branching on their factors' ranges: each of those problems reaches the
// optimum the enumeration gives, checked on the original model, with
// presolve on and off, and its bound does not pass the optimum.
TEST(NonconvexMiqp, SpatialBranchingReachesTheEnumeratedOptimum) {
  for (const NcModel &m : branching_models()) {
    bool found = false;
    const double opt = enumerate(m, &found);
    ASSERT_TRUE(found) << m.name;
    // Presolve on and off at the default cut settings, then presolve on with
    // the BQP and RLT cuts at -1, 0 and 2.
    const int settings[][2] = {{1, -3}, {0, -3}, {1, -1}, {1, 0}, {1, 2}};
    for (const auto &setting : settings) {
      const int presolve = setting[0];
      expect_optimum(m, solve(m, 3, 1, presolve, 1, setting[1]), opt,
                     std::string(m.name) + " presolve " + std::to_string(presolve) + " cuts " +
                         std::to_string(setting[1]));
    }
  }
}

// RLT cuts: the row x + y = 1 times x and times y gives x² + x y = x and
// y² + x y = y over the product columns, so that the objective
// -(x² + y² + x y) = -(1 - x y) >= -1 is bounded at its optimum -1 (at
// (1, 0) and (0, 1)) where the McCormick inequalities alone allow -1.5.  The
// cuts are made at the root unless RLTCUTS is -1; the optimum is the same
// either way, and the cuts hold at every point of the segment with its
// products (checked through the optimum and the bound).
TEST(NonconvexMiqp, RltCutsFromAnEqualityRow) {
  const NcModel m{"EqualityRowProducts", 1, {0, 0}, {0, 0}, {1, 1}, "CC", {{-2, -1}, {-1, -2}}, {{1, 1}}, "E", {1}};
  bool found = false;
  const double opt = enumerate(m, &found);
  ASSERT_TRUE(found);
  ASSERT_NEAR(opt, -1, 1e-12);
  for (int rlt : {-1, 0, 2}) {
    const Answer a = solve(m, 3, 1, 1, 1, rlt);
    expect_optimum(m, a, opt, "RLTCUTS " + std::to_string(rlt));
    EXPECT_GT(a.mccormick_cuts, 0) << rlt;
    if (rlt < 0) EXPECT_EQ(a.rlt_cuts, 0);
    else EXPECT_GT(a.rlt_cuts, 0) << rlt;
  }
}

// Factors of infinite range get their bounds from the LP relaxation before
// the search: a relaxation that bounds them gives the optimum; one that is
// infeasible gives 103; one unbounded along a ray on which the quadratic
// objective falls (a concave square) gives 118 (the problem is unbounded:
// -x² + y over x >= 0); one unbounded where it does not (a bilinear term
// along one factor) gives 133.
TEST(NonconvexMiqp, FactorsOfInfiniteRangeTakeTheirBoundsFromTheRelaxation) {
  struct Case {
    NcModel m;
    int status;  // 0: the optimum of bounded, the same model with the bounds the rows imply
    NcModel bounded;
  };
  auto with_ub = [](NcModel m, std::vector<double> ub) {
    m.ub = std::move(ub);
    return m;
  };
  const NcModel interior{"InteriorBilinearUnbounded", 1, {0, 0}, {0, 0}, {1e20, 1e20}, "CC", {{0, -1}, {-1, 0}},
                         {{1, 1}}, "L", {1}, {{0.5}, {0.5}}};
  const NcModel integer_row{"IntegerFactorBoundedByARow", 1, {0, 0.5}, {0, 0}, {1e20, 1e20}, "IC",
                            {{0, -1}, {-1, 0}}, {{1, 2}}, "L", {4}, {{}, {0.5, 1, 1.5}}};
  const NcModel square_row{"ConcaveSquareBoundedByARow", 1, {1, 0}, {0, 0}, {1e20, 1}, "CB", {{-2, 0}, {0, 0}},
                           {{1, -1}}, "L", {3}, {{2}, {}}};
  const Case cases[] = {
      {interior, 0, with_ub(interior, {1, 1})},
      {square_row, 0, with_ub(square_row, {4, 1})},
      {integer_row, 0, with_ub(integer_row, {4, 2})},
      {{"ConcaveSquareUnbounded", 1, {0, 1}, {0, 0}, {1e20, 1}, "CC", {{-2, 0}, {0, 0}}, {}, "", {}}, 118, {}},
      {{"BilinearAlongOneFactor", 1, {0, 0}, {0, 1}, {1e20, 2}, "CC", {{0, -1}, {-1, 0}}, {}, "", {}}, 133, {}},
      {{"InfeasibleRelaxation", 1, {0, 0}, {0, 0}, {1e20, 1}, "CC", {{0, 1}, {1, 0}}, {{1, 1}, {1, 0}}, "GL", {5, 1}},
       103, {}},
  };
  for (const Case &c : cases) {
    for (int presolve : {1, 0}) {
      const Answer a = solve(c.m, 3, 1, presolve);
      ASSERT_EQ(a.call, 0) << c.m.name << " presolve " << presolve;
      if (c.status != 0) {
        EXPECT_EQ(a.stat, c.status) << c.m.name << " presolve " << presolve;
        continue;
      }
      bool found = false;
      const double opt = enumerate(c.bounded, &found);
      ASSERT_TRUE(found) << c.m.name;
      expect_optimum(c.m, a, opt, std::string(c.m.name) + " presolve " + std::to_string(presolve));
    }
  }
}

// At the default target the problems keep the road they had: an answer
// there is the optimum, never a wrong one.
TEST(NonconvexMiqp, OtherRoadsKeepTheirAnswers) {
  for (const NcModel &m : models()) {
    bool found = false;
    const double opt = enumerate(m, &found);
    const Answer a = solve(m, -1, -2);
    if (a.call == 0 && (a.stat == 101 || a.stat == 102)) {
      EXPECT_TRUE(feasible(m, a.x, 1e-6)) << m.name;
      EXPECT_NEAR(objective(m, a.x), opt, 1e-4 * (1 + std::fabs(opt))) << m.name;
    } else {
      EXPECT_EQ(a.call, 5002) << m.name << " stat " << a.stat;
    }
  }
}

// With VRN_PARAM_QTOLININD 0 the global target takes Q through its
// indefinite factor: the record holds a new column per significant pivot (a
// 2x2 pivot's through its eigenvectors), whose concave squares the search
// makes exact by branching.  Every fixture, exact or not, reaches the
// optimum the enumeration gives, checked on the model as loaded, with
// presolve on and off.
TEST(NonconvexMiqp, IndefiniteFormReachesTheEnumeratedOptimum) {
  std::vector<NcModel> all = models();
  // A singular Q whose factor leaves a pivot at the rounding level (some
  // 1e-17): as a term it made the root relaxation singular and the search
  // fail (3019); it is a zero pivot, left out.  Binaries b0, b1 under a
  // knapsack row and continuous y2, y3, y4, each along which the objective
  // is linear or concave for fixed binaries.
  all.push_back({"SingularIndefinite", 1, {0.5, 4, -3.5, 0.5, -1}, {0, 0, -1, -3, -3}, {1, 1, 3, 3, 1}, "BBCCC",
                 {{4.5, 0, -2, 2.5, 2.5}, {0, 0, 0, 2.5, 3}, {-2, 0, 0, 0, 0}, {2.5, 2.5, 0, 0, 0}, {2.5, 3, 0, 0, 0}},
                 {{2, 3, 0, 0, 0}}, "L", {6}});
  for (const NcModel &m : branching_models()) all.push_back(m);
  for (const NcModel &m : all) {
    bool found = false;
    const double opt = enumerate(m, &found);
    ASSERT_TRUE(found) << m.name;
    for (int presolve : {1, 0})
      expect_optimum(m, solve(m, 3, 0, presolve), opt,
                     std::string(m.name) + " indefinite form, presolve " + std::to_string(presolve));
    // The record of the MIP presolve holds the indefinite form's columns (a
    // diagonal Q is its own indefinite form).
    bool diagonal = true;
    for (size_t i = 0; i < m.Q.size(); ++i)
      for (size_t j = 0; j < m.Q.size(); ++j) diagonal = diagonal && (i == j || m.Q[i][j] == 0);
    if (diagonal) continue;
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_OPTIMALITYTARGET, 3);
    VRNsetintparam(env, VRN_PARAM_QTOLININD, 0);
    VRNLPptr lp = VRNcreateprob(env, &st, m.name);
    ASSERT_EQ(load(env, lp, m), 0);
    ASSERT_EQ(pre_mip_presolve(env_from_handle(env), lp, 0, nullptr), 0) << m.name;
    ASSERT_NE(lp->presolve, nullptr) << m.name;
    EXPECT_GT(lp->presolve->q_aux_count, 0) << m.name;
    EXPECT_EQ(lp->qp->augmented, nullptr) << m.name;
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

// The presolved problem of each exact fixture (presolve reductions off, so
// that its columns are the model's followed by the product columns): one
// product column per cross term, recorded in its MipQuadData in the column
// of both factors with the term's coefficient, and every row of the
// presolved problem holds at every integral point of the model with the
// product columns at their products, the optimum among them.
TEST(NonconvexMiqp, ProductColumnsAndTheirInequalitiesHoldAtEveryIntegralPoint) {
  for (const NcModel &m : models()) {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(env, VRN_PARAM_OPTIMALITYTARGET, 3);
    VRNsetintparam(env, VRN_PARAM_QTOLININD, 1);
    VRNLPptr lp = VRNcreateprob(env, &st, m.name);
    ASSERT_EQ(load(env, lp, m), 0);
    Environment *E = env_from_handle(env);
    ASSERT_EQ(pre_mip_presolve(E, lp, 0, nullptr), 0) << m.name;
    ASSERT_NE(lp->presolve, nullptr) << m.name;
    const vrnlp *red = lp->presolve->reduced;
    ASSERT_NE(red, nullptr) << m.name;
    const int n = static_cast<int>(m.c.size());
    std::vector<std::pair<int, int>> pairs;
    for (int k = 0; k < n; ++k)
      for (int j = k + 1; j < n; ++j)
        if (m.Q[k][j] != 0) pairs.push_back({k, j});
    const ProblemData *d = red->data;
    ASSERT_EQ(d->ncols, n + static_cast<int>(pairs.size())) << m.name;
    // Q stays only for the convex squares of columns that are not binary.
    bool convex_part = false;
    for (int j = 0; j < n; ++j) convex_part = convex_part || (m.ctype[j] == 'C' && m.sense * m.Q[j][j] > 0);
    EXPECT_EQ(lp_has_qp_data(red) && qp_get_num_qpnz(E, const_cast<vrnlp *>(red), nullptr) > 0, convex_part)
        << m.name;
    ASSERT_EQ(qc_has_mip_quadratic_matrix(red), 1) << m.name;
    const MipQuadData *q = red->quad_data;
    EXPECT_EQ(q->ncols, n);
    EXPECT_EQ(q->nadded, static_cast<int>(pairs.size()));
    EXPECT_EQ(q->prod_nnz, 2 * static_cast<int64_t>(pairs.size()));
    std::vector<int> product(n * n, -1);
    for (int j = 0; j < n; ++j)
      for (int64_t e = q->prod_beg[j]; e < q->prod_beg[j] + q->prod_cnt[j]; ++e) {
        const int k = q->prod_ind[e];
        EXPECT_EQ(q->prod_val[e], m.sense * m.Q[j][k]) << m.name;
        product[j * n + k] = q->prod_col[e];
      }
    for (auto [k, j] : pairs) {
      EXPECT_GE(product[k * n + j], n) << m.name;
      EXPECT_EQ(product[k * n + j], product[j * n + k]) << m.name;
    }
    // Every integral point (continuous columns at their bounds) of the model.
    std::vector<double> x(n);
    int points = 0;
    auto rec = [&](auto &&self, int j) -> void {
      if (j == n) {
        if (!feasible(m, x, 1e-9)) return;
        ++points;
        std::vector<double> y(d->ncols, 0.0);
        for (int c = 0; c < n; ++c) y[c] = x[c];
        for (auto [k, i] : pairs) y[product[k * n + i]] = x[k] * x[i];
        std::vector<double> act(d->nrows, 0.0);
        for (int c = 0; c < d->ncols; ++c) {
          EXPECT_GE(y[c], d->lb[c] - 1e-9) << m.name << " column " << c;
          EXPECT_LE(y[c], d->ub[c] + 1e-9) << m.name << " column " << c;
          for (int64_t t = d->matbeg[c]; t < d->matbeg[c] + d->matcnt[c]; ++t) act[d->matind[t]] += d->matval[t] * y[c];
        }
        for (int i = 0; i < d->nrows; ++i) {
          const double lo = d->sense[i] == 'L' ? -1e300 : d->rhs[i];
          const double hi = d->sense[i] == 'G' ? 1e300 : d->rhs[i];
          EXPECT_GE(act[i], lo - 1e-9) << m.name << " row " << i;
          EXPECT_LE(act[i], hi + 1e-9) << m.name << " row " << i;
        }
        return;
      }
      const bool cont = m.ctype[j] == 'C';
      for (double v = m.lb[j]; v <= m.ub[j] + 1e-9; v += cont ? (m.ub[j] - m.lb[j]) : 1.0) {
        x[j] = v;
        self(self, j + 1);
        if (cont && m.ub[j] == m.lb[j]) break;
      }
    };
    rec(rec, 0);
    EXPECT_GT(points, 0) << m.name;
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

namespace {

// What the KKT tightening did at the nodes of one solve: the optimal points
// it must keep, the nodes it saw, those where it moved a bound, and those
// where a point at the optimum inside the node's box left the tightened box
// (or the node was called infeasible).
struct KktWatch {
  std::vector<std::vector<double>> optima;
  int nodes = 0, tightened = 0, lost = 0;
  std::string first_loss;
};
KktWatch *g_watch = nullptr;

void watch_node(const double *nl, const double *nu, const double *l, const double *u, int count, int infeasible) {
  KktWatch *w = g_watch;
  if (!w || w->optima.empty() || count != static_cast<int>(w->optima[0].size())) return;
  ++w->nodes;
  bool moved = infeasible != 0;
  for (int j = 0; j < count; ++j) moved = moved || l[j] > nl[j] + 1e-9 || u[j] < nu[j] - 1e-9;
  w->tightened += moved;
  for (const std::vector<double> &x : w->optima) {
    bool inside = true;
    for (int j = 0; j < count && inside; ++j) inside = x[j] >= nl[j] - 1e-9 && x[j] <= nu[j] + 1e-9;
    if (!inside) continue;
    bool kept = infeasible == 0;
    for (int j = 0; j < count && kept; ++j) kept = x[j] >= l[j] - 1e-6 && x[j] <= u[j] + 1e-6;
    if (!kept) {
      if (w->lost++ == 0) {
        w->first_loss = infeasible ? "infeasible" : "";
        for (int j = 0; j < count; ++j)
          w->first_loss += " x" + std::to_string(j) + "=" + std::to_string(x[j]) + " in [" + std::to_string(l[j]) +
                           ", " + std::to_string(u[j]) + "]";
      }
    }
  }
}

}  // namespace

// The nodes of the search tighten their bounds through the first-order
// conditions of the continuous problem, with the integer columns as
// parameters.  At every node whose box holds a point at the enumerated
// optimum, that point stays in the tightened box; the search reaches the
// optimum with the tightening on and off.  The problems solved by branching
// keep their columns in presolve; the exact ones are watched without it.
TEST(NonconvexMiqp, KktTighteningKeepsEveryOptimumAtEveryNode) {
  struct Run {
    NcModel m;
    int presolve;
  };
  std::vector<Run> runs;
  for (const NcModel &m : branching_models())
    for (int presolve : {1, 0}) runs.push_back({m, presolve});
  for (const NcModel &m : models()) runs.push_back({m, 0});
  // A general integer without an upper bound: its bound multiplier may not
  // be negative, so conditions that held it stationary would ask -x y of
  // min -x y to have a nonnegative slope in x and lose the optimum (2, 1).
  {
    NcModel m{"IntegerWithoutUpperBound", 1, {0, 0}, {0, 0}, {1e20, 1}, "IC", {{0, -1}, {-1, 0}}, {{1, 0}}, "L", {2.5}};
    m.enum_ub = {2, 1};
    for (int presolve : {1, 0}) runs.push_back({m, presolve});
  }
  int nodes = 0, tightened = 0;
  mip_set_kkt_tighten_hook(watch_node);
  for (const Run &r : runs) {
    const std::string label = std::string(r.m.name) + " presolve " + std::to_string(r.presolve);
    KktWatch w;
    bool found = false;
    const double opt = enumerate(r.m, &found, &w.optima);
    ASSERT_TRUE(found) << label;
    g_watch = &w;
    expect_optimum(r.m, solve(r.m, 3, 1, r.presolve), opt, label + " tightening on");
    g_watch = nullptr;
    EXPECT_EQ(w.lost, 0) << label << ":" << w.first_loss;
    nodes += w.nodes;
    tightened += w.tightened;
    mip_set_kkt_tighten_enabled(0);
    expect_optimum(r.m, solve(r.m, 3, 1, r.presolve), opt, label + " tightening off");
    mip_set_kkt_tighten_enabled(1);
  }
  mip_set_kkt_tighten_hook(nullptr);
  // The watch saw the tightening at work.
  EXPECT_GT(nodes, 0);
  EXPECT_GT(tightened, 0);
}

namespace {

// The calls of the KKT tightening in one solve, and those that cut a
// column at a node bound or closed the node.
struct KktCalls {
  int calls = 0, biting = 0;
};
KktCalls *g_calls = nullptr;

void count_call(const double *nl, const double *nu, const double *l, const double *u, int count, int infeasible) {
  if (!g_calls) return;
  ++g_calls->calls;
  bool bites = infeasible != 0;
  for (int j = 0; j < count && !bites; ++j) bites = nl[j] < nu[j] && (l[j] == nu[j] || u[j] == nl[j]);
  g_calls->biting += bites;
}

}  // namespace

// Without a continuous column among those of the first-order conditions,
// no branching or propagation can move what their complementarity reads:
// the tightening runs at the root and at the children of nodes where it cut
// or closed something, and nowhere else (each node has at most two
// children), while the search still reaches the enumerated optimum.
TEST(NonconvexMiqp, KktTighteningSkipsNodesWhereOnlyIntegerColumnsMoved) {
  std::vector<NcModel> all;
  for (const NcModel &m : models())
    if (m.ctype.find('C') == std::string::npos) all.push_back(m);
  for (const NcModel &m : branching_models())
    if (m.ctype.find('C') == std::string::npos) all.push_back(m);
  ASSERT_GE(all.size(), 3u);
  int nodes = 0, calls = 0;
  mip_set_kkt_tighten_hook(count_call);
  for (const NcModel &m : all) {
    bool found = false;
    const double opt = enumerate(m, &found);
    ASSERT_TRUE(found) << m.name;
    for (int presolve : {1, 0}) {
      const std::string label = std::string(m.name) + " presolve " + std::to_string(presolve);
      KktCalls c;
      g_calls = &c;
      const Answer a = solve(m, 3, 1, presolve);
      g_calls = nullptr;
      expect_optimum(m, a, opt, label);
      EXPECT_LE(c.calls, 1 + 2 * c.biting) << label << " nodes " << a.nodes;
      nodes += a.nodes;
      calls += c.calls;
    }
  }
  mip_set_kkt_tighten_hook(nullptr);
  EXPECT_LT(calls, nodes);
}

// The parallel tree search reaches the enumerated optimum on boxes whose
// search branches on a column's range at the root: on 2 and 4 threads
// deterministic (twice, with identical nodes, ticks and incumbent) and 4
// opportunistic, the incumbent checked on the original model and the bound
// not past the optimum.  The workers' node LPs start as
// copies of the root thread's, which stands at a child of the root with that
// child's local McCormick inequalities as rows when the workers start.
TEST(NonconvexMiqp, ParallelSearchReachesTheEnumeratedOptimum) {
  const struct {
    int n;
    unsigned seed;
  } cases[] = {{9, 14}, {9, 16}, {9, 19}, {12, 10}, {12, 14}, {15, 3}, {15, 21}};
  const int runs[][2] = {{2, 1}, {4, 1}, {4, -1}};
  for (const auto &c : cases) {
    const std::string name = "ParallelBox" + std::to_string(c.n) + "-" + std::to_string(c.seed);
    const NcModel m = parallel_box(c.n, c.seed, name.c_str());
    bool found = false;
    const double opt = enumerate(m, &found);
    ASSERT_TRUE(found) << m.name;
    for (const auto &r : runs) {
      const std::string label =
          std::string(m.name) + " threads " + std::to_string(r[0]) + (r[1] < 0 ? " opportunistic" : " deterministic");
      const Answer a = solve(m, 3, 1, 1, r[0], -1, r[1]);
      expect_optimum(m, a, opt, label);
      if (r[1] < 0) continue;
      const Answer b = solve(m, 3, 1, 1, r[0], -1, r[1]);
      EXPECT_EQ(a.nodes, b.nodes) << label;
      EXPECT_EQ(a.det, b.det) << label;
      EXPECT_EQ(a.x, b.x) << label;
    }
  }
}

// A presolved problem kept from a run under the global target (a node limit
// stopped its search) was given the form of Q that target chose: a run under
// another target presolves anew and answers as on a fresh problem (the
// default target refuses the nonconvex objective with 5002), and a run back
// under the global target reaches the enumerated optimum.
TEST(NonconvexMiqp, PresolvedProblemOfAnotherTargetIsNotTakenUp) {
  int stopped = 0;
  std::vector<NcModel> all = models();
  for (const NcModel &m : branching_models()) all.push_back(m);
  for (const NcModel &m : all) {
    SCOPED_TRACE(m.name);
    bool found = false;
    const double opt = enumerate(m, &found);
    ASSERT_TRUE(found);
    const Answer fresh = solve(m, 0, -2);
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
    VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
    VRNsetintparam(env, VRN_PARAM_OPTIMALITYTARGET, 3);
    VRNsetlongparam(env, VRN_PARAM_NODELIM, 1);
    VRNLPptr lp = VRNcreateprob(env, &st, m.name);
    ASSERT_EQ(load(env, lp, m), 0);
    ASSERT_EQ(VRNmipopt(env, lp), 0);
    const int first = VRNgetstat(env, lp);
    if (first == VRNMIP_NODE_LIM_FEAS || first == VRNMIP_NODE_LIM_INFEAS) {
      ++stopped;
      VRNsetlongparam(env, VRN_PARAM_NODELIM, 9223372036800000000LL);
      VRNsetintparam(env, VRN_PARAM_OPTIMALITYTARGET, 0);
      EXPECT_EQ(std::abs(VRNmipopt(env, lp)), fresh.call);
      if (fresh.call) {
        EXPECT_EQ(VRNgetstat(env, lp), 0);
      }
      VRNsetintparam(env, VRN_PARAM_OPTIMALITYTARGET, 3);
      ASSERT_EQ(VRNmipopt(env, lp), 0);
      const int stat = VRNgetstat(env, lp);
      EXPECT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
      std::vector<double> x(m.c.size());
      double z = 0;
      ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
      ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
      EXPECT_TRUE(feasible(m, x, 1e-6));
      EXPECT_NEAR(objective(m, x), opt, 1e-4 * (1 + std::fabs(opt)));
      EXPECT_NEAR(z, opt, 1e-4 * (1 + std::fabs(opt)));
    }
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  EXPECT_GT(stopped, 0);
}
