// BQP and RLT cuts of mixed-integer problems whose non-convex quadratic
// objective presolve replaced by product columns (optimality target 3,
// VRN_PARAM_QTOLININD 1).
//
// The fixtures have binary products (max-cut on complete graphs, a quadratic
// knapsack, a star with a cardinality row), products of binaries with
// bounded continuous columns, and their optima come from enumerating the
// integer points (continuous columns at their bounds, where these objectives
// are optimal).  The checks:
// - each separator's cuts at the root LP point of the presolved problem hold
//   at every feasible point of the model with the products filled in (the
//   binaries enumerated, the continuous columns on a grid of their box), and
//   the separator finds a cut where the test shows the LP point violates a
//   valid inequality;
// - with the enumerated optimum as the reference point, no cut of the root
//   cut loop cuts it off;
// - the solves reach the optimum with the cuts at -1, 0 and 2, presolve on
//   and off, the incumbent checked on the original model and no bound past
//   the optimum;
// - the cuts tighten the root bound where the test derives that they must;
// - repeated runs are identical at 1 and 2 threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "miproot.h"
#include "mip/cuts/kernel.h"
#include "mip/cuts/sep_bqp.h"
#include "mip/cuts/sep_rlt.h"
#include "mip/pools/cut_pool.h"
#include "mip/pools/cut_reference.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/search/node_cuts.h"
#include "mip/search/sequential.h"
#include "mip/presolve/road.h"
#include "nonconvex_model.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "virnolib.h"

namespace {

using ncfix::NcModel;

// Max-cut of the complete graph on k nodes with unit weights, as the
// minimisation of  sum over edges (2 x_i x_j - x_i - x_j).
NcModel max_cut(int k) {
  NcModel m{k == 3 ? "MaxCutK3" : k == 4 ? "MaxCutK4" : "MaxCutK5", 1, std::vector<double>(k, 0),
            std::vector<double>(k, 0), std::vector<double>(k, 1), std::string(k, 'B'),
            std::vector<std::vector<double>>(k, std::vector<double>(k, 0)), {}, "", {}};
  for (int a = 0; a < k; ++a)
    for (int b = a + 1; b < k; ++b) {
      m.Q[a][b] += 2;
      m.Q[b][a] += 2;
      m.c[a] -= 1;
      m.c[b] -= 1;
    }
  return m;
}

// max 3 (x0 x1 + x0 x2 + x0 x3) - 2 x0  subject to  x1 + x2 + x3 <= 1.
NcModel star() {
  NcModel m{"StarCardinality", -1, {-2, 0, 0, 0}, std::vector<double>(4, 0), std::vector<double>(4, 1), "BBBB",
            std::vector<std::vector<double>>(4, std::vector<double>(4, 0)), {{0, 1, 1, 1}}, "L", {1}};
  for (int k = 1; k < 4; ++k) m.Q[0][k] = m.Q[k][0] = 3;
  return m;
}

// The quadratic knapsack of the shared fixtures with two more pairs, which
// close the triangles (0, 1, 2) and (0, 1, 4).
NcModel knapsack() {
  NcModel m = ncfix::quadratic_knapsack();
  auto pair = [&](int a, int b, double p) { m.Q[a][b] = m.Q[b][a] = p; };
  pair(0, 2, 3);
  pair(1, 4, -1);
  return m;
}

// Max-cut of a triangle whose third node is  (y + 1) / 4  for a continuous y
// in [-1, 3]: the products z0 y and z1 y are scaled by y's bounds on their
// way into the auxiliary problem and back.  Minimised.  With y_first the
// continuous column comes first (the smaller index of its products).
NcModel triangle_through_box(bool y_first = false) {
  if (y_first)
    return {"TriangleThroughBoxFirst", 1, {-0.5, -1.5, -1.5}, {-1, 0, 0}, {3, 1, 1}, "CBB",
            {{0, 0.5, 0.5}, {0.5, 0, 2}, {0.5, 2, 0}}, {}, "", {}};
  return {"TriangleThroughBox", 1, {-1.5, -1.5, -0.5}, {0, 0, -1}, {1, 1, 3}, "BBC",
          {{0, 2, 0.5}, {2, 0, 0.5}, {0.5, 0.5, 0}}, {}, "", {}};
}

// max 3 y (x1 + x2 + x3) - 2 y  subject to  x1 + x2 + x3 <= 1, y in [0, 2]:
// the row times the continuous y.
NcModel star_on_box() {
  NcModel m{"StarOnBox", -1, {-2, 0, 0, 0}, {0, 0, 0, 0}, {2, 1, 1, 1}, "CBBB",
            std::vector<std::vector<double>>(4, std::vector<double>(4, 0)), {{0, 1, 1, 1}}, "L", {1}};
  for (int k = 1; k < 4; ++k) m.Q[0][k] = m.Q[k][0] = 3;
  return m;
}

// The triangle of TriangleThroughBox with its third node  x2 = y / W  for y
// in [0, W], W = 2e5: bounds this wide leave the products to the other
// families (no BQP cut).
NcModel triangle_through_wide_box() {
  const double W = 2e5;
  NcModel m{"TriangleThroughWideBox", 1, {-2, -2, -2 / W}, {0, 0, 0}, {1, 1, W}, "BBC",
            {{0, 2, 2 / W}, {2, 0, 2 / W}, {2 / W, 2 / W, 0}}, {}, "", {}};
  return m;
}

// max 3 c (x1 + x2 + x3) - 2 c  subject to  x1 + x2 + x3 = 1, c in [-1, 1]:
// the centre takes both signs, so only the equality row times c gives a cut
// (an equation:  w_c1 + w_c2 + w_c3 = c).
NcModel star_equality() {
  NcModel m{"StarEquality", -1, {-2, 0, 0, 0}, {-1, 0, 0, 0}, {1, 1, 1, 1}, "CBBB",
            std::vector<std::vector<double>>(4, std::vector<double>(4, 0)), {{0, 1, 1, 1}}, "E", {1}};
  for (int k = 1; k < 4; ++k) m.Q[0][k] = m.Q[k][0] = 3;
  return m;
}

// StarOnBox with its centre negated, c = -y in [-2, 0]: the row times a
// column that is never positive turns its sense.
NcModel star_below_zero() {
  NcModel m{"StarBelowZero", -1, {2, 0, 0, 0}, {-2, 0, 0, 0}, {0, 1, 1, 1}, "CBBB",
            std::vector<std::vector<double>>(4, std::vector<double>(4, 0)), {{0, 1, 1, 1}}, "L", {1}};
  for (int k = 1; k < 4; ++k) m.Q[0][k] = m.Q[k][0] = -3;
  return m;
}

// A star of nine leaves whose row also holds a continuous column without a
// product with the centre:  x1 + ... + x9 + z <= 1.5, z in [-1, 2];
// max 3 x0 (x1 + ... + x9) - 2 x0.  The row times x0 bounds z x0 from below
// by -x0.
NcModel star_with_slack() {
  const int n = 11;
  NcModel m{"StarWithSlack", -1, std::vector<double>(n, 0), std::vector<double>(n, 0), std::vector<double>(n, 1),
            "BBBBBBBBBBC", std::vector<std::vector<double>>(n, std::vector<double>(n, 0)),
            {std::vector<double>(n, 1)}, "L", {1.5}};
  m.c[0] = -2;
  m.lb[10] = -1;
  m.ub[10] = 2;
  m.A[0][0] = 0;
  for (int k = 1; k < 10; ++k) m.Q[0][k] = m.Q[k][0] = 3;
  return m;
}

// A quadratic knapsack with a profit on every pair, maximised:
//   max sum p_ab x_a x_b + sum c_a x_a  subject to  sum w_a x_a <= 9.
// Each column's products cover the row but for the column's own entry.
NcModel dense_knapsack() {
  const double w[] = {4, 3, 5, 2, 4};
  NcModel m{"DenseKnapsack", -1, {1, -1, 2, 0, 1}, std::vector<double>(5, 0), std::vector<double>(5, 1), "BBBBB",
            std::vector<std::vector<double>>(5, std::vector<double>(5, 0)), {std::vector<double>(w, w + 5)}, "L", {9}};
  const double p[5][5] = {{0, 3, 1, 4, 2}, {0, 0, 5, 1, -1}, {0, 0, 0, 2, 3}, {0, 0, 0, 0, 4}, {0, 0, 0, 0, 0}};
  for (int a = 0; a < 5; ++a)
    for (int b = a + 1; b < 5; ++b) m.Q[a][b] = m.Q[b][a] = p[a][b];
  return m;
}

// Two of five items, a unit profit on every pair:  max sum x_a x_b  subject
// to  x_0 + ... + x_4 <= 2.  Its optimum is 1 (one pair); the row times x_j
// gives  sum_(k != j) y_jk <= x_j, and their sum  2 sum y <= sum x <= 2.
NcModel pair_knapsack() {
  NcModel m{"PairKnapsack", -1, std::vector<double>(5, 0), std::vector<double>(5, 0), std::vector<double>(5, 1),
            "BBBBB", std::vector<std::vector<double>>(5, std::vector<double>(5, 1)), {std::vector<double>(5, 1)}, "L",
            {2}};
  for (int a = 0; a < 5; ++a) m.Q[a][a] = 0;
  return m;
}

std::vector<NcModel> fixtures() {
  return {max_cut(3),          max_cut(4),    max_cut(5),     star(),
          knapsack(),          triangle_through_box(), triangle_through_box(true), triangle_through_wide_box(),
          star_on_box(),       star_below_zero(),      star_equality(),            star_with_slack(),
          dense_knapsack(),    pair_knapsack()};
}

// Every point of the model that the test checks a cut at: the integer
// columns at each integer value, each continuous column at `steps` + 1
// evenly spaced values of its box; only points that meet the rows.
std::vector<std::vector<double>> model_points(const NcModel &m, int steps) {
  std::vector<std::vector<double>> out;
  auto grid = [&](size_t j) {
    std::vector<double> v;
    for (int s = 0; s <= steps; ++s) v.push_back(m.lb[j] + (m.ub[j] - m.lb[j]) * s / steps);
    return v;
  };
  ncfix::for_each_point(m, grid, [&](const std::vector<double> &x) { out.push_back(x); });
  return out;
}

// The point x of the model on the columns of the presolved problem (presolve
// reductions off: the model's columns, then one product column per pair as
// its MipQuadData says).
std::vector<double> with_products(const vrnlp *red, const std::vector<double> &x) {
  const MipQuadData *q = red->quad_data;
  std::vector<double> y(red->data->ncols, 0.0);
  for (size_t j = 0; j < x.size(); ++j) y[j] = x[j];
  for (int j = 0; j < q->ncols; ++j)
    for (int64_t e = q->prod_beg[j]; e < q->prod_beg[j] + q->prod_cnt[j]; ++e)
      y[q->prod_col[e]] = x[j] * x[q->prod_ind[e]];
  return y;
}

// How far the cut  val . y  sense  rhs  is violated at y (0 when it holds).
double violation(const Cut *c, const std::vector<double> &y) {
  double a = 0;
  for (int k = 0; k < c->nnz; ++k) a += c->val[k] * y[c->ind[k]];
  return c->sense == 'E' ? std::fabs(a - c->rhs) : std::max(a - c->rhs, 0.0);
}

std::vector<const Cut *> live_cuts(const CutSet *set) {
  std::vector<const Cut *> v;
  for (int k = 0; set && k < set->count; ++k)
    if (set->cuts[k] && set->cuts[k]->rank >= 0) v.push_back(set->cuts[k]);
  return v;
}

// The presolved problem of a fixture (reductions off), its MIP object and
// its LP relaxation solved, with a separation context and a search record at
// the LP point, as a root cut round would have them.
struct Separation {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr, relax = nullptr;
  vrnlp *red = nullptr;
  MipObject *mip = nullptr;
  SeparationContext *ctx = nullptr;
  CutPool *pool = nullptr;
  MipSearchRecord search{};
  std::vector<double> x;
  Environment *E() const { return env_from_handle(env); }
  // node_col >= 0: the LP is a node's, with that column in [node_lo, node_hi].
  void open(const NcModel &m, int node_col = -1, double node_lo = 0, double node_hi = 0) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    ASSERT_NE(env, nullptr);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(env, VRN_PARAM_OPTIMALITYTARGET, 3);
    VRNsetintparam(env, VRN_PARAM_QTOLININD, 1);
    lp = VRNcreateprob(env, &st, m.name);
    ASSERT_EQ(ncfix::load(env, lp, m), 0);
    ASSERT_EQ(pre_mip_presolve(E(), lp, 0, nullptr), 0) << m.name;
    ASSERT_NE(lp->presolve, nullptr);
    red = lp->presolve->reduced;
    ASSERT_NE(red, nullptr);
    ASSERT_EQ(qc_has_mip_quadratic_matrix(red), 1) << m.name;
    auto *rh = reinterpret_cast<VRNLPptr>(red);
    ASSERT_NO_FATAL_FAILURE(cuttest::prepare_mip_object(env, rh, &mip));
    ASSERT_NO_FATAL_FAILURE(cuttest::relaxation_copy(env, rh, &relax));
    if (node_col >= 0) {
      const char both[] = {'L', 'U'};
      const int idx[] = {node_col, node_col};
      const double v[] = {node_lo, node_hi};
      ASSERT_EQ(VRNchgbds(env, relax, 2, idx, both, v), 0);
    }
    ASSERT_EQ(VRNlpopt(env, relax), 0);
    ASSERT_EQ(VRNgetstat(env, relax), 1) << m.name;
    x.assign(red->data->ncols, 0.0);
    ASSERT_EQ(VRNgetx(env, relax, x.data(), 0, red->data->ncols - 1), 0);
    search.lp_x = x.data();
    ASSERT_EQ(cut_create_sep_context(E(), &ctx, red, reinterpret_cast<vrnlp *>(relax), mip, 1, 0), 0);
    ASSERT_EQ(cut_create_pool(E(), red->data->nrows, 1, &pool), 0);
  }
  ~Separation() {
    if (env) {
      Environment *e = E();
      cut_free_sep_context(e, &ctx);
      cut_free_pool(&pool);
      cut_free_cutset(&search.local_cut_set);
      mem_free(e->allocator, &search.bqp_centre);
      search.lp_x = nullptr;
      if (relax) VRNfreeprob(env, &relax);
      if (lp) VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
};

// The product column of x_a x_b in the presolved problem, or -1.
int product_column(const vrnlp *red, int a, int b) {
  const MipQuadData *q = red->quad_data;
  if (a >= q->ncols || b >= q->ncols) return -1;
  for (int64_t e = q->prod_beg[a]; e < q->prod_beg[a] + q->prod_cnt[a]; ++e)
    if (q->prod_ind[e] == b) return q->prod_col[e];
  return -1;
}

// The largest violation at the LP point y of a triangle inequality of the
// boolean quadric polytope over three model columns whose three products
// have columns, in the columns scaled to [0, 1] by their bounds:
//   u_a + u_b + u_c - w_ab - w_ac - w_bc <= 1,  -u_a + w_ab + w_ac - w_bc <= 0
// (and the other two of the second kind).  Every point of the model with its
// products meets them, so a larger violation asks for a BQP cut.
double triangle_violation(const NcModel &m, const vrnlp *red, const std::vector<double> &y) {
  const int n = static_cast<int>(m.c.size());
  auto u = [&](int a) { return (y[a] - m.lb[a]) / (m.ub[a] - m.lb[a]); };
  auto w = [&](int a, int b) {
    const int p = product_column(red, a, b);
    return (y[p] - m.lb[b] * y[a] - m.lb[a] * y[b] + m.lb[a] * m.lb[b]) / ((m.ub[a] - m.lb[a]) * (m.ub[b] - m.lb[b]));
  };
  double worst = 0;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      for (int c = b + 1; c < n; ++c) {
        if (product_column(red, a, b) < 0 || product_column(red, a, c) < 0 || product_column(red, b, c) < 0) continue;
        const double wab = w(a, b), wac = w(a, c), wbc = w(b, c);
        worst = std::max(worst, u(a) + u(b) + u(c) - wab - wac - wbc - 1);
        worst = std::max(worst, -u(a) + wab + wac - wbc);
        worst = std::max(worst, -u(b) + wab + wbc - wac);
        worst = std::max(worst, -u(c) + wac + wbc - wab);
      }
  return worst;
}

// The largest relative violation at y of a row  sum a_k x_k <= b  (or = b)
// of the model times a column x_j outside it that has a product with each of
// its columns:  sum a_k y_jk - b x_j <= 0  for x_j >= 0, the equation for an
// equality row and any x_j.  A binary x_j may be in the row, its own term
// a_j x_j² being a_j x_j, when the products of x_j cover nearly all of the
// row's other columns (at most 5 and at most a tenth of them without one).
// A larger one asks for an RLT cut.
// *equation: the worst is an equality row's (null: not asked).
double row_product_violation(const NcModel &m, const vrnlp *red, const std::vector<double> &y,
                             bool *equation = nullptr) {
  const int n = static_cast<int>(m.c.size());
  double worst = 0;
  if (equation) *equation = false;
  for (size_t i = 0; i < m.A.size(); ++i) {
    if (m.rsense[i] != 'L' && m.rsense[i] != 'E') continue;
    for (int j = 0; j < n; ++j) {
      if (m.rsense[i] == 'L' && m.lb[j] < 0 && m.ub[j] > 0) continue;
      const bool binary = m.ctype[j] == 'B' || (m.ctype[j] == 'I' && m.lb[j] == 0 && m.ub[j] == 1);
      if (m.A[i][j] != 0) {
        if (!binary) continue;
        int others = 0, products = 0;
        for (int k = 0; k < n; ++k) {
          others += k != j && m.A[i][k] != 0;
          products += k != j && product_column(red, j, k) >= 0;
        }
        if (others - 5 > products || 0.9 * others > products) continue;
      }
      // A column without a product with x_j enters through its bounds
      // (a x_k x_j >= min(a l_k, a u_k) x_j for x_j >= 0, <= for x_j <= 0; not
// for an equation).
      double lhs = (m.A[i][j] - m.rhs[i]) * y[j], amax = 0;
      bool covered = true;
      for (int k = 0; k < n && covered; ++k) {
        const double a = m.A[i][k];
        if (a == 0 || k == j) continue;
        const int p = product_column(red, j, k);
        if (p >= 0) {
          lhs += a * y[p], amax = std::max(amax, std::fabs(a));
        } else {
          covered = m.rsense[i] == 'L';
          lhs += std::min(a * m.lb[k], a * m.ub[k]) * y[j];
        }
      }
      // For x_j <= 0 the product of the row turns:  ... >= 0.
      const double side = m.rsense[i] == 'E' ? std::fabs(lhs) : m.lb[j] >= 0 ? lhs : -lhs;
      const double v = covered && amax > 0 ? side / amax : 0.0;
      if (v > worst && equation) *equation = m.rsense[i] == 'E';
      worst = std::max(worst, v);
    }
  }
  return worst;
}

// The separators at the root LP point, with a pool (root) and without
// (node: local cuts); every cut holds at every point of the model.
struct SeparatorCase {
  const char *name;
  int bqp;     // 1 BQP, 0 RLT
  int global;  // 1 root (pool), 0 node (local cut set)
};

TEST(ProductCuts, SeparatedCutsHoldAtEveryPointOfTheModel) {
  const SeparatorCase cases[] = {{"BQP root", 1, 1}, {"BQP node", 1, 0}, {"RLT root", 0, 1}, {"RLT node", 0, 0}};
  for (const NcModel &m : fixtures()) {
    const std::vector<std::vector<double>> points = model_points(m, 8);
    ASSERT_FALSE(points.empty()) << m.name;
    for (const SeparatorCase &c : cases) {
      Separation s;
      ASSERT_NO_FATAL_FAILURE(s.open(m));
      Environment *E = s.E();
      int added = 0;
      int64_t nnz = 0;
      if (c.bqp) {
        ASSERT_EQ(qc_setup_bqp_cuts(E, s.red, s.mip), 0) << m.name;
        ASSERT_NE(s.mip->bqp_data.current, nullptr) << m.name;
        s.search.bqp_state = -1;
        ASSERT_EQ(qc_separate_bqp_cuts(E, s.red, reinterpret_cast<vrnlp *>(s.relax), s.mip, s.ctx, &s.search, 100,
                                       100000, c.global ? s.pool : nullptr, 0, &added, &nnz),
                  0)
            << m.name << " " << c.name;
      } else {
        ASSERT_EQ(qc_separate_rlt_cuts(E, s.red, reinterpret_cast<vrnlp *>(s.relax), s.mip, s.ctx, &s.search, 100,
                                       100000, s.pool, 0, c.global, &added, &nnz),
                  0)
            << m.name << " " << c.name;
      }
      const CutSet *set = c.global ? cut_slot_cutset(s.pool, 0) : s.search.local_cut_set;
      const std::vector<const Cut *> cuts = live_cuts(set);
      EXPECT_EQ(static_cast<int>(cuts.size()), added) << m.name << " " << c.name;
      int64_t total = 0;
      for (const Cut *cut : cuts) {
        total += cut->nnz;
        EXPECT_EQ(cut->type, c.bqp ? CUT_BQP : CUT_RLT);
        for (const auto &p : points)
          EXPECT_LE(violation(cut, with_products(s.red, p)), 1e-9 * (1 + std::fabs(cut->rhs)))
              << m.name << " " << c.name;
      }
      EXPECT_EQ(total, nnz) << m.name << " " << c.name;
      // Where the point violates a valid inequality of the family, the
      // separator cuts the point off.
      bool equation = false;
      const double must =
          c.bqp ? triangle_violation(m, s.red, s.x) : row_product_violation(m, s.red, s.x, &equation);
      double best = 0;
      for (const Cut *cut : cuts) best = std::max(best, violation(cut, s.x));
      // A factor bounded beyond 1e5 turns the BQP separation off.
      bool wide = false;
      for (size_t j = 0; j < m.c.size(); ++j) wide = wide || std::fabs(m.lb[j]) > 1e5 || std::fabs(m.ub[j]) > 1e5;
      if (c.bqp && wide) {
        EXPECT_EQ(added, 0) << m.name << " " << c.name;
      } else if (must > 0.05) {
        EXPECT_GT(best, 1e-6) << m.name << " " << c.name << ": the point violates one by " << must;
        // An equality row whose columns all have products with x_j gives an
        // equation.
        bool has_equation = false;
        for (const Cut *cut : cuts) has_equation = has_equation || cut->sense == 'E';
        if (equation) {
          EXPECT_TRUE(has_equation) << m.name << " " << c.name;
        }
      }
    }
  }
}

// At a node the separators read the node's bounds: their local cuts hold at
// every point of the model inside the node's box (a binary fixed, a
// continuous box narrowed, a column of both signs made one-signed, a
// continuous column of a row fixed below zero).
TEST(ProductCuts, NodeCutsHoldInTheNodesBox) {
  struct NodeCase {
    NcModel m;
    int col;
    double lo, hi;
  };
  const NodeCase cases[] = {{max_cut(4), 0, 1, 1},           {max_cut(5), 2, 0, 0},
                            {triangle_through_box(), 2, 0, 2}, {star_on_box(), 0, 0.5, 1.5},
                            {star_equality(), 0, 0, 1},        {knapsack(), 5, 0, 0},
                            {star_with_slack(), 10, -0.5, -0.5}};
  for (const NodeCase &c : cases) {
    NcModel box = c.m;
    box.lb[c.col] = c.lo;
    box.ub[c.col] = c.hi;
    const std::vector<std::vector<double>> points = model_points(box, 8);
    ASSERT_FALSE(points.empty()) << c.m.name;
    int found = 0;
    for (int bqp : {1, 0}) {
      Separation s;
      ASSERT_NO_FATAL_FAILURE(s.open(c.m, c.col, c.lo, c.hi));
      Environment *E = s.E();
      int added = 0;
      int64_t nnz = 0;
      vrnlp *node = reinterpret_cast<vrnlp *>(s.relax);
      if (bqp) {
        ASSERT_EQ(qc_setup_bqp_cuts(E, s.red, s.mip), 0);
        ASSERT_EQ(qc_separate_bqp_cuts(E, s.red, node, s.mip, s.ctx, &s.search, 100, 100000, nullptr, 0, &added, &nnz),
                  0);
      } else {
        ASSERT_EQ(qc_separate_rlt_cuts(E, s.red, node, s.mip, s.ctx, &s.search, 100, 100000, s.pool, 0, 0, &added,
                                       &nnz),
                  0);
      }
      // Local cuts only: the pool's slot stays empty.
      EXPECT_EQ(cut_cutset_live_count(cut_slot_cutset(s.pool, 0)), 0) << c.m.name;
      for (const Cut *cut : live_cuts(s.search.local_cut_set))
        for (const auto &p : points)
          EXPECT_LE(violation(cut, with_products(s.red, p)), 1e-9 * (1 + std::fabs(cut->rhs)))
              << c.m.name << (bqp ? " BQP" : " RLT");
      found += added;
    }
    EXPECT_GT(found, 0) << c.m.name << ": no cut at the node";
  }
}

// The in-out steps of the root start from the search record's centre: a
// centre at the scaled point itself ends them with the state finished and no
// cut, while a node's separation (no steps) at the same point still cuts it
// off.  From the default centre the root cuts it off too.
TEST(ProductCuts, ACentreAtThePointEndsTheInOutSteps) {
  Separation s;
  ASSERT_NO_FATAL_FAILURE(s.open(max_cut(3)));
  Environment *E = s.E();
  vrnlp *node = reinterpret_cast<vrnlp *>(s.relax);
  ASSERT_EQ(qc_setup_bqp_cuts(E, s.red, s.mip), 0);
  const int n = s.red->data->ncols;
  // Binaries in [0, 1] and their product columns: the scaled point is x.
  s.search.bqp_centre = static_cast<double *>(mem_calloc(E->allocator, n, sizeof(double)));
  ASSERT_NE(s.search.bqp_centre, nullptr);
  for (int j = 0; j < n; ++j) s.search.bqp_centre[j] = s.x[j];
  s.search.bqp_centre_size = n;
  s.search.bqp_state = 0;
  int added = -1;
  int64_t nnz = -1;
  ASSERT_EQ(qc_separate_bqp_cuts(E, s.red, node, s.mip, s.ctx, &s.search, 100, 100000, s.pool, 0, &added, &nnz), 0);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(s.search.bqp_state, 1);
  ASSERT_EQ(qc_separate_bqp_cuts(E, s.red, node, s.mip, s.ctx, &s.search, 100, 100000, nullptr, 0, &added, &nnz), 0);
  EXPECT_GT(added, 0);
  s.search.bqp_state = -1;
  ASSERT_EQ(qc_separate_bqp_cuts(E, s.red, node, s.mip, s.ctx, &s.search, 100, 100000, s.pool, 0, &added, &nnz), 0);
  EXPECT_GT(added, 0);
  EXPECT_EQ(s.search.bqp_state, 0);
}

// The auxiliary problem's record: one column per column of the presolved
// problem, binary in [0, 1]; per product two rows  -x_i - x_j + 2 y >= -1
// and <= 0  with the product's coefficient as y's objective; its copy holds
// the same and a problem of its own.  A record with square terms alone (no
// product entries) gives neither BQP data nor RLT cuts.
TEST(ProductCuts, TheAuxiliaryRecordAndItsCopy) {
  Separation s;
  ASSERT_NO_FATAL_FAILURE(s.open(max_cut(4)));
  Environment *E = s.E();
  ASSERT_EQ(qc_setup_bqp_cuts(E, s.red, s.mip), 0);
  const auto *d = static_cast<const BqpData *>(s.mip->bqp_data.current);
  ASSERT_NE(d, nullptr);
  const MipQuadData *q = s.red->quad_data;
  ASSERT_EQ(d->ncols, s.red->data->ncols);
  ASSERT_EQ(d->rows, 2 * q->nadded);
  for (int j = 0; j < d->ncols; ++j) {
    EXPECT_EQ(d->lb[j], 0.0);
    EXPECT_EQ(d->ub[j], 1.0);
    EXPECT_EQ(d->ctype[j], 'B');
  }
  for (int i = 0; i < q->ncols; ++i)
    for (int64_t e = q->prod_beg[i]; e < q->prod_beg[i] + q->prod_cnt[i]; ++e) {
      const int j = q->prod_ind[e], p = q->prod_col[e];
      if (j <= i) continue;
      EXPECT_EQ(d->obj[p], q->prod_val[e]);
      int found = 0;
      for (int r = 0; r < d->rows; ++r) {
        ASSERT_EQ(d->row_beg[r + 1] - d->row_beg[r], 3);
        double a[3] = {0, 0, 0};
        for (int64_t t = d->row_beg[r]; t < d->row_beg[r + 1]; ++t) {
          const int k = d->row_ind[t];
          if (k == i) a[0] = d->row_val[t];
          if (k == j) a[1] = d->row_val[t];
          if (k == p) a[2] = d->row_val[t];
        }
        if (a[0] == 0) continue;
        if (a[1] != 0 && a[2] != 0) {
          EXPECT_EQ(a[0], -1.0);
          EXPECT_EQ(a[1], -1.0);
          EXPECT_EQ(a[2], 2.0);
          EXPECT_EQ(d->rhs[r], d->sense[r] == 'G' ? -1.0 : 0.0);
          ++found;
        }
      }
      EXPECT_EQ(found, 2) << "product " << i << " " << j;
    }
  ASSERT_NE(d->aux_lp, nullptr);
  EXPECT_EQ(lp_get_numrows(E, d->aux_lp), d->rows);
  EXPECT_EQ(lp_get_numcols(E, d->aux_lp), d->ncols);
  // "bqplp" is a MIP problem of one thread: binary columns, its MIP object
  // with the search structures, its search record and its node LP.
  auto expect_prepared = [&](const vrnlp *aux) {
    ASSERT_NE(aux->data->ctype, nullptr);
    for (int j = 0; j < d->ncols; ++j) EXPECT_EQ(aux->data->ctype[j], 'B');
    ASSERT_NE(aux->mip, nullptr);
    EXPECT_EQ(aux->mip->thread_count, 1);
    ASSERT_NE(aux->mip->mip_object, nullptr);
    EXPECT_NE(aux->mip->mip_object->lower_bounds, nullptr);
    EXPECT_NE(aux->mip->search, nullptr);
    ASSERT_NE(aux->relaxation_lp, nullptr);
    EXPECT_EQ(lp_get_numrows(E, aux->relaxation_lp), d->rows);
  };
  ASSERT_NO_FATAL_FAILURE(expect_prepared(d->aux_lp));
  BqpData *copy = nullptr;
  ASSERT_EQ(qc_copy_bqp_data(E, &copy, d), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->rows, d->rows);
  EXPECT_EQ(std::vector<double>(copy->obj, copy->obj + d->ncols), std::vector<double>(d->obj, d->obj + d->ncols));
  EXPECT_EQ(std::vector<int32_t>(copy->row_ind, copy->row_ind + d->row_beg[d->rows]),
            std::vector<int32_t>(d->row_ind, d->row_ind + d->row_beg[d->rows]));
  EXPECT_EQ(std::string(copy->sense, d->rows), std::string(d->sense, d->rows));
  ASSERT_NE(copy->aux_lp, nullptr);
  EXPECT_NE(copy->aux_lp, d->aux_lp);
  EXPECT_EQ(lp_get_numrows(E, copy->aux_lp), d->rows);
  ASSERT_NO_FATAL_FAILURE(expect_prepared(copy->aux_lp));
  EXPECT_NE(copy->aux_lp->mip->mip_object, d->aux_lp->mip->mip_object);
  EXPECT_NE(copy->aux_lp->mip->search, d->aux_lp->mip->search);
  qc_free_bqp_data(E, &copy);
  EXPECT_EQ(copy, nullptr);
  qc_free_bqp_data(E, &copy);

  // Square terms alone.
  int st = 0;
  VRNLPptr sq = VRNcreateprob(s.env, &st, "squares");
  ASSERT_EQ(ncfix::load(s.env, sq, star()), 0);
  vrnlp *sql = reinterpret_cast<vrnlp *>(sq);
  ASSERT_EQ(qc_create_mip_quad_data(E, sql), 0);
  ASSERT_EQ(qc_has_mip_square_terms_only(sql), 1);
  MipObject *other = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::prepare_mip_object(s.env, sq, &other));
  EXPECT_EQ(qc_setup_bqp_cuts(E, sql, other), 0);
  EXPECT_EQ(other->bqp_data.current, nullptr);
  int added = -1;
  int64_t nnz = -1;
  EXPECT_EQ(qc_separate_rlt_cuts(E, sql, sql, other, s.ctx, &s.search, 100, 1000, s.pool, 0, 1, &added, &nnz), 0);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(nnz, 0);
  VRNfreeprob(s.env, &sq);
}

// The best point of the model over its integer points with the continuous
// columns at their bounds (where these objectives are optimal).
std::vector<double> optimum_point(const NcModel &m, double *value) {
  std::vector<double> best;
  for (const auto &p : model_points(m, 1)) {
    const double v = ncfix::objective(m, p);
    if (best.empty() || (m.sense > 0 ? v < *value : v > *value)) best = p, *value = v;
  }
  return best;
}

// The cut-family switches other than BQP and RLT, off in the root-bound runs.
const int kOtherFamilies[] = {VRN_PARAM_COVERS,     VRN_PARAM_GUBCOVERS,   VRN_PARAM_CLIQUES,  VRN_PARAM_IMPLBD,
                              VRN_PARAM_LOCALIMPLBD, VRN_PARAM_FLOWCOVERS, VRN_PARAM_MIRCUTS,  VRN_PARAM_FLOWPATHS,
                              VRN_PARAM_ZEROHALFCUTS, VRN_PARAM_MCFCUTS,   VRN_PARAM_FRACCUTS, VRN_PARAM_DISJCUTS,
                              VRN_PARAM_LANDPCUTS,  2075,                  2080,               2081};

struct Setting {
  int bqp = 0, rlt = 0;
  int presolve = 1;
  int threads = 1;
  int root_only = 0;  // 1: node limit 1, 2: the root alone (node limit 0); the other families, probing and heuristics off
  int lean_root = 0;  // 1: one root cut pass; the other families, probing and heuristics off (the search branches)
  const std::vector<double> *reference = nullptr;  // checked against every cut (primal start, 1085 at 2)
};

struct Outcome {
  int call = 0, stat = 0;
  long long nodes = 0;
  double obj = 0, bound = 0, det = 0;
  std::vector<double> x;
};

Outcome solve(const NcModel &m, const Setting &k) {
  Outcome r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_THREADS, k.threads);
  VRNsetintparam(env, VRN_PARAM_PREIND, k.presolve);
  VRNsetintparam(env, VRN_PARAM_OPTIMALITYTARGET, 3);
  VRNsetintparam(env, VRN_PARAM_QTOLININD, 1);
  VRNsetintparam(env, VRN_PARAM_BQPCUTS, k.bqp);
  VRNsetintparam(env, VRN_PARAM_RLTCUTS, k.rlt);
  if (k.root_only) {
    VRNsetlongparam(env, VRN_PARAM_NODELIM, k.root_only == 2 ? 0 : 1);
    VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
    VRNsetintparam(env, VRN_PARAM_PROBE, -1);
    for (int p : kOtherFamilies) VRNsetintparam(env, p, -1);
  }
  if (k.lean_root) {
    VRNsetlongparam(env, VRN_PARAM_CUTPASS, 1);
    VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
    VRNsetintparam(env, VRN_PARAM_PROBE, -1);
    for (int p : kOtherFamilies) VRNsetintparam(env, p, -1);
  }
  if (k.reference) VRNsetintparam(env, 1085, 2);
  VRNLPptr lp = VRNcreateprob(env, &st, m.name);
  EXPECT_EQ(ncfix::load(env, lp, m), 0) << m.name;
  if (k.reference) {
    EXPECT_EQ(VRNcopystart(env, lp, nullptr, nullptr, k.reference->data(), nullptr, nullptr, nullptr), 0);
  }
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  r.call = VRNmipopt(env, lp);
  VRNgetdettime(env, &t1);
  r.det = t1 - t0;
  r.stat = VRNgetstat(env, lp);
  r.nodes = VRNgetnodecnt(env, lp);
  VRNgetbestobjval(env, lp, &r.bound);
  r.x.resize(m.c.size());
  if (VRNgetx(env, lp, r.x.data(), 0, static_cast<int>(m.c.size()) - 1) != 0) r.x.clear();
  VRNgetobjval(env, lp, &r.obj);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

TEST(ProductCuts, RootCutsKeepTheOptimumFeasible) {
  long long checked_by[2] = {0, 0};   // cuts checked in the runs with BQP on, with RLT alone
  for (const NcModel &m : fixtures()) {
    double opt = 0;
    const std::vector<double> best = optimum_point(m, &opt);
    ASSERT_FALSE(best.empty()) << m.name;
    for (int presolve : {0, 1})
      for (auto [bqp, rlt] : {std::pair{2, -1}, std::pair{-1, 2}, std::pair{2, 2}}) {
        Setting k;
        k.bqp = bqp, k.rlt = rlt, k.presolve = presolve, k.root_only = 1, k.reference = &best;
        const long long bqp_before = cut_reference_violation_count(CUT_BQP);
        const long long rlt_before = cut_reference_violation_count(CUT_RLT);
        const long long total = cut_reference_violation_total(), checked = cut_reference_checked_total();
        const Outcome r = solve(m, k);
        EXPECT_EQ(r.call, 0) << m.name;
        EXPECT_EQ(cut_reference_violation_count(CUT_BQP) - bqp_before, 0) << m.name << " presolve " << presolve;
        EXPECT_EQ(cut_reference_violation_count(CUT_RLT) - rlt_before, 0) << m.name << " presolve " << presolve;
        EXPECT_EQ(cut_reference_violation_total() - total, 0) << m.name << " presolve " << presolve;
        checked_by[bqp > 0 ? 0 : 1] += cut_reference_checked_total() - checked;
        // No bound past the optimum.
        if (m.sense > 0) EXPECT_LE(r.bound, opt + 1e-6 * (1 + std::fabs(opt))) << m.name;
        else EXPECT_GE(r.bound, opt - 1e-6 * (1 + std::fabs(opt))) << m.name;
      }
  }
  // The check ran on the cuts of both families.
  EXPECT_GT(checked_by[0], 0);
  EXPECT_GT(checked_by[1], 0);
}

// The incumbent of a run on the original model: bounds, integrality, rows,
// and its objective recomputed from c and Q at the optimum; no bound past it.
void expect_optimal(const NcModel &m, const Outcome &r, double opt, const std::string &what) {
  ASSERT_EQ(r.call, 0) << what;
  ASSERT_TRUE(r.stat == 101 || r.stat == 102) << what << " status " << r.stat;
  ASSERT_EQ(r.x.size(), m.c.size()) << what;
  EXPECT_TRUE(ncfix::feasible(m, r.x, 1e-6)) << what;
  const double tol = 1e-6 * (1 + std::fabs(opt));
  EXPECT_NEAR(ncfix::objective(m, r.x), opt, tol) << what;
  EXPECT_NEAR(r.obj, opt, tol) << what;
  if (m.sense > 0) EXPECT_LE(r.bound, opt + tol) << what;
  else EXPECT_GE(r.bound, opt - tol) << what;
}

TEST(ProductCuts, SolvesReachTheEnumeratedOptimumWithTheCutsOnAndOff) {
  for (const NcModel &m : fixtures()) {
    double opt = 0;
    ASSERT_FALSE(optimum_point(m, &opt).empty()) << m.name;
    for (int presolve : {1, 0})
      for (int bqp : {-1, 0, 2})
        for (int rlt : {-1, 0, 2}) {
          Setting k;
          k.bqp = bqp, k.rlt = rlt, k.presolve = presolve;
          const std::string what = std::string(m.name) + " presolve " + std::to_string(presolve) + " bqp " +
                                   std::to_string(bqp) + " rlt " + std::to_string(rlt);
          ASSERT_NO_FATAL_FAILURE(expect_optimal(m, solve(m, k), opt, what));
        }
  }
}

// The value of the model's objective at x with each product x_a x_b (a < b)
// replaced by w(a, b); -1 when the point leaves the LP relaxation (its rows,
// bounds, or a McCormick inequality of a product).
struct RelaxedPoint {
  std::vector<double> x;
  std::vector<std::vector<double>> w;
};

bool in_relaxation(const NcModel &m, const RelaxedPoint &p) {
  const size_t n = m.c.size();
  std::vector<double> x = p.x;
  for (size_t j = 0; j < n; ++j)
    if (x[j] < m.lb[j] - 1e-12 || x[j] > m.ub[j] + 1e-12) return false;
  for (size_t i = 0; i < m.A.size(); ++i) {
    double a = 0;
    for (size_t j = 0; j < n; ++j) a += m.A[i][j] * x[j];
    if ((m.rsense[i] == 'L' && a > m.rhs[i] + 1e-12) || (m.rsense[i] == 'G' && a < m.rhs[i] - 1e-12)) return false;
  }
  for (size_t a = 0; a < n; ++a)
    for (size_t b = a + 1; b < n; ++b) {
      if (m.Q[a][b] == 0) continue;
      const double w = p.w[a][b], la = m.lb[a], ua = m.ub[a], lb = m.lb[b], ub = m.ub[b];
      const double lo = std::max(la * x[b] + lb * x[a] - la * lb, ua * x[b] + ub * x[a] - ua * ub);
      const double hi = std::min(ua * x[b] + lb * x[a] - ua * lb, la * x[b] + ub * x[a] - la * ub);
      if (w < lo - 1e-12 || w > hi + 1e-12) return false;
    }
  return true;
}

double relaxed_value(const NcModel &m, const RelaxedPoint &p) {
  const size_t n = m.c.size();
  double v = 0;
  for (size_t j = 0; j < n; ++j) v += m.c[j] * p.x[j];
  for (size_t a = 0; a < n; ++a)
    for (size_t b = a + 1; b < n; ++b) v += m.Q[a][b] * p.w[a][b];
  return v;
}

// The root bound with every other cut family, probing and the heuristics
// off: without the family it is at most (minimising; at least, maximising)
// the value of a point of the LP relaxation that the test checks; with the
// family it reaches a limit the family's inequalities imply:
// - max-cut of K_k: the triangle inequalities  x_a + x_b + x_c - w_ab - w_ac
//   - w_bc <= 1  bound the cut of each triangle by 2; each edge is in k - 2
//   triangles, so the cut is at most 2 C(k,3) / (k - 2) = k (k - 1) / 3 and
//   the objective at least -k (k - 1) / 3 (K4: the optimum -4);
// - the stars: the row  x1 + x2 + x3 <= 1  times the centre c gives
//   w_c1 + w_c2 + w_c3 <= c, so the objective 3 (w_c1 + w_c2 + w_c3) - 2 c is
//   at most c <= u_c.
struct BoundCase {
  NcModel m;
  int bqp, rlt;
  RelaxedPoint point;   // in the LP relaxation, worse than the limit
  double limit;         // what the family's inequalities imply (no feasible point passes it)
};

RelaxedPoint uniform(int n, double x, double w) {
  return {std::vector<double>(n, x), std::vector<std::vector<double>>(n, std::vector<double>(n, w))};
}

RelaxedPoint star_point(double centre, double leaf, double w) {
  RelaxedPoint p = uniform(4, leaf, 0);
  p.x[0] = centre;
  for (int k = 1; k < 4; ++k) p.w[0][k] = w;
  return p;
}

TEST(ProductCuts, TheCutsTightenTheRootBound) {
  const BoundCase cases[] = {
      {max_cut(4), 2, -1, uniform(4, 0.5, 0), -4.0},
      {max_cut(5), 2, -1, uniform(5, 0.5, 0), -20.0 / 3},
      {star(), -1, 2, star_point(1.0 / 3, 1.0 / 3, 1.0 / 3), 1.0},
      {star_on_box(), -1, 2, star_point(2.0 / 3, 1.0 / 3, 2.0 / 3), 2.0},
      {pair_knapsack(), -1, 2, uniform(5, 0.4, 0.4), 1.0},
  };
  for (const BoundCase &c : cases) {
    const NcModel &m = c.m;
    double opt = 0;
    ASSERT_FALSE(optimum_point(m, &opt).empty()) << m.name;
    ASSERT_TRUE(in_relaxation(m, c.point)) << m.name;
    const double lp_value = relaxed_value(m, c.point);
    // The point is strictly worse than the limit, which no feasible point passes.
    ASSERT_GT(m.sense * (c.limit - lp_value), 0.1) << m.name;
    ASSERT_GE(m.sense * (opt - c.limit), -1e-9) << m.name;
    Setting off, on;
    off.presolve = on.presolve = 0;
    off.root_only = on.root_only = 2;
    off.bqp = off.rlt = -1;
    on.bqp = c.bqp, on.rlt = c.rlt;
    const Outcome a = solve(m, off), b = solve(m, on);
    ASSERT_EQ(a.call, 0) << m.name;
    ASSERT_EQ(b.call, 0) << m.name;
    const double tol = 1e-6 * (1 + std::fabs(opt));
    // Without the family the root bound is no better than the LP point, with
    // it clearly better and never past the optimum; where the family's
    // inequalities imply the optimum itself, the root reaches it.
    EXPECT_LE(m.sense * (a.bound - lp_value), tol) << m.name << " without the cuts";
    EXPECT_GT(m.sense * (b.bound - a.bound), 0.1) << m.name << " with the cuts";
    EXPECT_LE(m.sense * (b.bound - opt), tol) << m.name << " with the cuts";
    if (std::fabs(c.limit - opt) <= tol) {
      EXPECT_NEAR(b.bound, opt, tol) << m.name << " with the cuts";
    }
  }
}

// Max-cut of a graph on n nodes with integer edge weights in [-3, 6] (zero
// ones left out) from a fixed stream, minimised as the fixtures above, under
// a cardinality row  sum x <= n / 2.
NcModel weighted_max_cut(int n, unsigned seed) {
  NcModel m{"WeightedMaxCut", 1, std::vector<double>(n, 0), std::vector<double>(n, 0), std::vector<double>(n, 1),
            std::string(n, 'B'), std::vector<std::vector<double>>(n, std::vector<double>(n, 0)),
            {std::vector<double>(n, 1)}, "L", {std::floor(n / 2.0)}};
  unsigned z = seed;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) {
      z = z * 1103515245u + 12345u;
      const double w = static_cast<double>((z >> 16) % 10) - 3;
      if (w == 0) continue;
      m.Q[a][b] += 2 * w;
      m.Q[b][a] += 2 * w;
      m.c[a] -= w;
      m.c[b] -= w;
    }
  return m;
}

// A box QP of n continuous columns in [-1, 2] with bilinear terms in
// [-3, 3] (no squares) and linear terms in [-2, 2], minimised.
NcModel random_box_qp(int n, unsigned seed) {
  NcModel m{"RandomBoxQp", 1, std::vector<double>(n, 0), std::vector<double>(n, -1), std::vector<double>(n, 2),
            std::string(n, 'C'), std::vector<std::vector<double>>(n, std::vector<double>(n, 0)), {}, "", {}};
  unsigned z = seed;
  auto next = [&](int span) {
    z = z * 1103515245u + 12345u;
    return static_cast<double>(static_cast<int>((z >> 16) % (2 * span + 1)) - span);
  };
  for (int a = 0; a < n; ++a) {
    m.c[a] = next(2);
    for (int b = a + 1; b < n; ++b) m.Q[a][b] = m.Q[b][a] = next(3);
  }
  return m;
}

// What the node cut rounds report through their hook: BQP and RLT rows made
// at the nodes of search workers, BQP rounds after a node's first, and the
// rows the end of the rounds removed.
struct NodeCutTally {
  std::atomic<long long> worker_rows{0}, later_bqp{0}, dropped{0};
  void reset() { worker_rows = later_bqp = dropped = 0; }
};
NodeCutTally g_tally;
void tally_node_cuts(int worker, int round, int family, int found) {
  if (family == -1) g_tally.dropped += found;
  if (worker && (family == 19 || family == 20)) g_tally.worker_rows += found;
  if (family == 19 && round >= 1) ++g_tally.later_bqp;
}
struct TallyHook {
  TallyHook() {
    g_tally.reset();
    mip_set_node_cut_hook(tally_node_cuts);
  }
  ~TallyHook() { mip_set_node_cut_hook(nullptr); }
};

// The trees of the searches below go to the workers right after the root (a
// search of several threads otherwise works a small tree on its own thread
// first, and its workers would see no node).
struct TreesToWorkersAfterRoot {
  TreesToWorkersAfterRoot() { mip_set_tree_work_before_workers(0); }
  ~TreesToWorkersAfterRoot() { mip_set_tree_work_before_workers(-1); }
};

// BQP and RLT cuts at the nodes of binary QPs and a box QP, at 1 and 2
// threads: the searches reach the enumerated optimum; at 2 threads the
// search workers separate them at their nodes as the master does; at setting
// 3 a node's BQP rounds go on while they find cuts (never at 2); the rounds
// end by taking out the BQP and RLT rows the node LP leaves basic.
TEST(ProductCuts, NodeRoundsSeparateTheProductCutsAtEveryThread) {
  TreesToWorkersAfterRoot to_workers;
  const std::vector<NcModel> models = {weighted_max_cut(12, 7), weighted_max_cut(13, 11), random_box_qp(7, 5),
                                       random_box_qp(5, 9)};
  long long worker_rows = 0, later[4] = {0, 0, 0, 0}, dropped = 0;
  for (int setting : {2, 3})
    for (int threads : {1, 2})
      for (const NcModel &m : models) {
        double opt = 0;
        ASSERT_FALSE(optimum_point(m, &opt).empty()) << m.name;
        Setting k;
        k.bqp = setting, k.rlt = setting, k.threads = threads, k.presolve = 0, k.lean_root = 1;
        const std::string what =
            std::string(m.name) + " setting " + std::to_string(setting) + " threads " + std::to_string(threads);
        TallyHook hook;
        const Outcome r = solve(m, k);
        ASSERT_NO_FATAL_FAILURE(expect_optimal(m, r, opt, what));
        if (threads == 2) worker_rows += g_tally.worker_rows;
        later[(setting - 2) * 2 + threads - 1] += g_tally.later_bqp;
        dropped += g_tally.dropped;
      }
  EXPECT_GT(worker_rows, 0) << "no search worker made a BQP or RLT row";
  EXPECT_EQ(later[0] + later[1], 0) << "a node's BQP rounds went on at setting 2";
  EXPECT_GT(later[2] + later[3], 0) << "no node's BQP rounds went on at setting 3";
  EXPECT_GT(dropped, 0) << "no basic BQP or RLT row left a node LP";
}

// A binary QP and a box QP at 2 threads with the cuts at the nodes (setting
// 3): two runs take the same nodes and the same deterministic time to the
// same point, the enumerated optimum; the workers' node rows of the binary
// QP are the same in both.
TEST(ProductCuts, TwoThreadsWithNodeProductCutsRepeat) {
  TreesToWorkersAfterRoot to_workers;
  for (const NcModel &m : {weighted_max_cut(13, 11), random_box_qp(7, 5)}) {
    double opt = 0;
    ASSERT_FALSE(optimum_point(m, &opt).empty()) << m.name;
    Setting k;
    k.bqp = 3, k.rlt = 3, k.threads = 2, k.presolve = 0, k.lean_root = 1;
    TallyHook hook;
    const Outcome a = solve(m, k);
    const long long rows = g_tally.worker_rows;
    const Outcome b = solve(m, k);
    ASSERT_NO_FATAL_FAILURE(expect_optimal(m, a, opt, m.name));
    EXPECT_EQ(g_tally.worker_rows, 2 * rows) << m.name;
    if (m.name == std::string("WeightedMaxCut")) {
      EXPECT_GT(rows, 0) << m.name;
    }
    EXPECT_EQ(a.stat, b.stat) << m.name;
    EXPECT_EQ(a.nodes, b.nodes) << m.name;
    EXPECT_EQ(a.det, b.det) << m.name;
    EXPECT_EQ(a.x, b.x) << m.name;
  }
}

TEST(ProductCuts, RepeatedRunsAreIdentical) {
  for (const NcModel &m : {max_cut(5), knapsack(), triangle_through_box(), star_on_box()})
    for (int threads : {1, 2}) {
      Setting k;
      k.bqp = 2, k.rlt = 2, k.threads = threads;
      const Outcome a = solve(m, k), b = solve(m, k);
      EXPECT_EQ(a.stat, b.stat) << m.name << " threads " << threads;
      EXPECT_EQ(a.nodes, b.nodes) << m.name << " threads " << threads;
      EXPECT_EQ(a.det, b.det) << m.name << " threads " << threads;
      EXPECT_EQ(a.x, b.x) << m.name << " threads " << threads;
    }
}

}  // namespace
