// Mixed-integer problems with a nonconvex quadratic objective solved for
// global optimality (optimality target 3, Q linearized with product columns):
// small models whose optimum the test finds by enumerating the integer points
// (every continuous factor is optimal at a corner of its box, so the corners
// are enumerated too).  The incumbent is checked on the original model
// (integrality, rows, bounds, its objective recomputed from c and Q) and the
// best bound may not pass the optimum.  At the default target the same
// problems keep their refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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
// columns, a product of two general integers.  Their optima are at corners
// too.
std::vector<NcModel> branching_models() {
  std::vector<NcModel> v;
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

struct Answer {
  int call = 0, stat = 0, nodes = 0;
  double obj = 0, bound = 0, det = 0;
  std::vector<double> x;
};

Answer solve(const NcModel &m, int target, int qtolinind, int presolve = 1, int threads = 1) {
  Answer a;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
  if (target >= 0) VRNsetintparam(env, VRN_PARAM_OPTIMALITYTARGET, target);
  if (qtolinind != -2) VRNsetintparam(env, VRN_PARAM_QTOLININD, qtolinind);
  VRNLPptr lp = VRNcreateprob(env, &st, m.name);
  EXPECT_EQ(load(env, lp, m), 0) << m.name;
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  a.call = VRNmipopt(env, lp);
  VRNgetdettime(env, &t1);
  a.det = t1 - t0;
  a.stat = VRNgetstat(env, lp);
  a.nodes = VRNgetnodecnt(env, lp);
  if (a.stat == 101 || a.stat == 102) {
    a.x.resize(m.c.size());
    VRNgetx(env, lp, a.x.data(), 0, static_cast<int>(m.c.size()) - 1);
    VRNgetobjval(env, lp, &a.obj);
    VRNgetbestobjval(env, lp, &a.bound);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return a;
}

}  // namespace

TEST(NonconvexMiqp, LinearizedProblemsReachTheirEnumeratedOptimum) {
  for (const NcModel &m : models()) {
    bool found = false;
    const double opt = enumerate(m, &found);
    ASSERT_TRUE(found) << m.name;
    for (int presolve : {1, 0}) {
      const Answer a = solve(m, 3, 1, presolve);
      ASSERT_EQ(a.call, 0) << m.name << " presolve " << presolve;
      ASSERT_TRUE(a.stat == 101 || a.stat == 102) << m.name << " status " << a.stat;
      EXPECT_TRUE(feasible(m, a.x, 1e-6)) << m.name;
      const double tol = 1e-4 * (1 + std::fabs(opt));
      EXPECT_NEAR(objective(m, a.x), opt, tol) << m.name;
      EXPECT_NEAR(a.obj, opt, tol) << m.name;
      // No bound past the optimum.
      if (m.sense > 0) EXPECT_LE(a.bound, opt + tol) << m.name;
      else EXPECT_GE(a.bound, opt - tol) << m.name;
    }
  }
}

TEST(NonconvexMiqp, RepeatedRunsAreIdentical) {
  for (const NcModel &m : models()) {
    for (int threads : {1, 2, 4}) {
      const Answer a = solve(m, 3, 1, 1, threads), b = solve(m, 3, 1, 1, threads);
      EXPECT_EQ(a.stat, b.stat) << m.name << " threads " << threads;
      EXPECT_EQ(a.nodes, b.nodes) << m.name << " threads " << threads;
      EXPECT_EQ(a.det, b.det) << m.name << " threads " << threads;
      EXPECT_EQ(a.x, b.x) << m.name << " threads " << threads;
    }
  }
}

// At the default target the problems keep the road they had: an answer
// there is the optimum, never a wrong one; at target 3 the problems whose
// products need branching on continuous or general-integer factors keep
// their refusal (5002) rather than a relaxation's point, and so do the
// exact ones when VRN_PARAM_QTOLININD forbids the product columns.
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
    EXPECT_EQ(solve(m, 3, 0).call, 5002) << m.name;
  }
  for (const NcModel &m : branching_models()) {
    bool found = false;
    enumerate(m, &found);
    ASSERT_TRUE(found) << m.name;
    for (int presolve : {1, 0}) EXPECT_EQ(solve(m, 3, 1, presolve).call, 5002) << m.name << " presolve " << presolve;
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
