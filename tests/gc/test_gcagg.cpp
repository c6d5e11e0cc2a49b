// Elimination of columns through equalities: the working model's choices and
// substitutions on small hand models (quadratic terms put into the model
// directly), and VRNEaggregatevars on whole problems, whose aggregated
// optimum must equal the original's (solved, or enumerated for the MIP).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../qcp/qcp_fixtures.h"
#include "gc/gc.h"
#include "gcsolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double kInf = 1e20;

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *P(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// A working model of a dense problem, freed with the object.
struct Model {
  Model(vtest::DenseModel &d) : env(E(d.env)), lp(P(d.lp)) { status = gcagg_build_model(&m, env, lp); }
  ~Model() { gcagg_free_model(env, &m); }
  Environment *env;
  vrnlp *lp;
  AggModel m{};
  int status = 0;

  // Adds coef * x[f] * x[s] to node.
  void add_quad(int node, int f, int s, double coef) {
    const int32_t a = std::min(f, s), b = std::max(f, s);
    ASSERT_EQ(gcagg_merge_quad_terms(env, &m, 1, &a, &b, &coef, node, 1.0), 0);
  }
  // Live linear coefficient of col in node (0 when absent).
  double lin(int node, int col) const {
    double v = 0;
    for (const AggLinearTerm *t = m.rows[node].lin; t; t = t->next_row)
      if (t->col == col && m.cols[col].status != AGG_ELIMINATED) v += t->coef;
    return v;
  }
  double quad(int node, int f, int s) const {
    double v = 0;
    for (const AggQuadTerm *t = m.rows[node].quad; t; t = t->next_row)
      if (t->first == std::min(f, s) && t->second == std::max(f, s)) v += t->coef;
    return v;
  }
  // Evaluates lin + quad of node at x.
  double value(int node, const std::vector<double> &x) const {
    double v = 0;
    for (const AggLinearTerm *t = m.rows[node].lin; t; t = t->next_row)
      if (m.cols[t->col].status != AGG_ELIMINATED) v += t->coef * x[t->col];
    for (const AggQuadTerm *t = m.rows[node].quad; t; t = t->next_row) v += t->coef * x[t->first] * x[t->second];
    return v;
  }
};

void recompute_all(Environment *env, vrnlp *lp, std::vector<double> *x) {
  ASSERT_EQ(gc_recompute_aux_columns(env, lp, x->data()), 0);
}

// ---------------------------------------------------------------------------
// Choices

TEST(GcAggChoose, IntegerColumnOnlyThroughComplementOrEqualityRows) {
  // Free integer columns; rows x + y = 1, x + 2y = 1, 3x - 3y = 0 (x = y
  // scaled), 2x + 2y = 2 (x + y = 1 scaled), x + y = 2.
  struct Case {
    std::vector<double> row;
    double rhs;
    bool chosen;
  } cases[] = {{{1, 1}, 1, true}, {{1, 2}, 1, false}, {{3, -3}, 0, true}, {{2, 2}, 2, true}, {{1, 1}, 2, false}};
  for (const Case &c : cases) {
    vtest::DenseModel d(1, {1, 1}, {-kInf, -kInf}, {kInf, kInf}, {c.row}, "E", {c.rhs});
    ASSERT_EQ(VRNcopyctype(d.env, d.lp, "II"), 0);
    Model m(d);
    ASSERT_EQ(m.status, 0);
    EXPECT_EQ(m.m.cols[0].status, AGG_INTEGER);
    uint64_t work = 0;
    EXPECT_EQ(gcagg_choose_row(&m.m, 0, nullptr, &work), c.chosen ? 1 : -1) << c.row[0] << " " << c.row[1];
  }
  // A bounded integer column is frozen.
  vtest::DenseModel d(1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "E", {1});
  ASSERT_EQ(VRNcopyctype(d.env, d.lp, "BI"), 0);
  Model m(d);
  EXPECT_EQ(m.m.cols[0].status, AGG_FROZEN);
  EXPECT_EQ(m.m.cols[1].status, AGG_FROZEN);
}

TEST(GcAggChoose, StatusesFromBoundsTypesProtectionAndSos) {
  // Columns: 0 free, 1 [0, inf) with one term, 2 [0, inf) with two terms,
  // 3 boxed, 4 free but protected, 5 free SOS member, 6 free with a bound
  // on the other side protected too.
  vtest::DenseModel d(1, {0, 0, 0, 0, 0, 0, 0}, {-kInf, 0, 0, 0, -kInf, -kInf, 0},
                      {kInf, kInf, kInf, 5, kInf, kInf, kInf},
                      {{1, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 0, 1, 1, 0}}, "EE", {1, 2});
  const int prot[] = {4, 6};
  ASSERT_EQ(VRNcopyprotected(d.env, d.lp, 2, prot), 0);
  const int beg[] = {0}, ind[] = {5, 0};
  const double wt[] = {1, 2};
  ASSERT_EQ(VRNaddsos(d.env, d.lp, 1, 2, "1", beg, ind, wt, nullptr), 0);
  Model m(d);
  ASSERT_EQ(m.status, 0);
  const int expect[] = {AGG_FROZEN, AGG_SLACK, AGG_FROZEN, AGG_FROZEN, AGG_FROZEN, AGG_FROZEN, AGG_FROZEN};
  for (int j = 0; j < 7; ++j) EXPECT_EQ(m.m.cols[j].status, expect[j]) << j;
  // Free columns used by general constraints are frozen too: the resultant
  // and argument of y = |x|, the terms of an indicator's linear part.
  vtest::DenseModel g(1, {0, 0, 0, 0, 0}, std::vector<double>(5, -kInf), std::vector<double>(5, kInf),
                      {{1, 1, 1, 1, 1}}, "E", {1});
  ASSERT_EQ(VRNEaddabs(g.env, g.lp, 1, 0, nullptr), 0);
  const int lin_ind[] = {2};
  const double lin_val[] = {1};
  ASSERT_EQ(VRNEaddindconstr(g.env, g.lp, -1, 0, 1, 1.0, 'L', lin_ind, lin_val, 1, nullptr), 0);
  Model mg(g);
  ASSERT_EQ(mg.status, 0);
  const int expect_g[] = {AGG_FROZEN, AGG_FROZEN, AGG_FROZEN, AGG_FREE, AGG_FREE};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(mg.m.cols[j].status, expect_g[j]) << j;
}

TEST(GcAggChoose, ColumnInQuadraticTermsIsNotSolvedFromAQuadraticRow) {
  // Columns x, y, w, v.  Rows: x + v + y^2 = 1 (quadratic), x*w + w <= 3,
  // x + w = 2.  Solving x from the first row would put y^2 * w into the
  // second; the third row is the only one x may be solved from, and v is the
  // column of the first.
  vtest::DenseModel d(1, {0, 0, 0, 0}, {-kInf, -kInf, -kInf, -kInf}, {kInf, kInf, kInf, kInf},
                      {{1, 0, 0, 1}, {0, 0, 1, 0}, {1, 0, 1, 0}}, "ELE", {1, 3, 2});
  Model m(d);
  ASSERT_EQ(m.status, 0);
  m.add_quad(1, 1, 1, 1.0);
  m.add_quad(2, 0, 2, 1.0);
  uint64_t work = 0;
  EXPECT_EQ(gcagg_choose_row(&m.m, 0, nullptr, &work), 3);
  EXPECT_EQ(gcagg_choose_column(&m.m, 1, nullptr, &work), 3);
  // The row phase eliminates v; the column phase x through row 3, keeping
  // every term of degree two: x w becomes 2 w - w^2.
  ASSERT_EQ(gcagg_eliminate_all(&m.m, m.env, m.lp, 0, 1), 0);
  EXPECT_EQ(m.m.cols[0].status, AGG_ELIMINATED);
  EXPECT_EQ(m.m.cols[3].status, AGG_ELIMINATED);
  EXPECT_NEAR(m.quad(2, 2, 2), -1.0, 1e-12);
  EXPECT_NEAR(m.lin(2, 2), 1.0 + 2.0, 1e-12);
  for (int node = 0; node < m.m.nnodes; ++node)
    for (const AggQuadTerm *t = m.m.rows[node].quad; t; t = t->next_row) {
      EXPECT_NE(m.m.cols[t->first].status, AGG_ELIMINATED);
      EXPECT_NE(m.m.cols[t->second].status, AGG_ELIMINATED);
    }
}

// ---------------------------------------------------------------------------
// Eliminations

TEST(GcAggEliminate, QuadraticEqualityLosesItsFreeColumn) {
  // 2 x + y^2 = 6 with x free and y boxed; x is eliminated, its definition
  // is x = 3 - y^2 / 2, and the objective x + y becomes 3 - y^2/2 + y.
  vtest::DenseModel d(1, {1, 1}, {-kInf, -2}, {kInf, 2}, {{2, 0}}, "E", {6});
  Model m(d);
  ASSERT_EQ(m.status, 0);
  m.add_quad(1, 1, 1, 1.0);
  ASSERT_EQ(gcagg_eliminate_all(&m.m, m.env, m.lp, 2, 2), 0);
  EXPECT_EQ(m.m.cols[0].status, AGG_ELIMINATED);
  EXPECT_EQ(m.m.rows[1].flag, 1);
  for (double y : {-2.0, -0.5, 0.0, 1.5}) {
    std::vector<double> x = {123.0, y};
    recompute_all(m.env, m.lp, &x);
    EXPECT_NEAR(x[0], 3 - y * y / 2, 1e-12) << y;
    // Objective as the model holds it: linear and quadratic part minus rhs.
    EXPECT_NEAR(m.value(0, x) - m.m.rows[0].rhs, x[0] + y, 1e-12) << y;
  }
}

TEST(GcAggEliminate, SlackColumnTurnsItsRowIntoAnInequality) {
  // 4 s + x + 2 y = 8 with s in [0, inf): x + 2y <= 8 scaled by 1/4.
  vtest::DenseModel d(1, {0, 1, 1}, {0, -kInf, 0}, {kInf, kInf, 3}, {{4, 1, 2}}, "E", {8});
  Model m(d);
  ASSERT_EQ(m.status, 0);
  ASSERT_EQ(m.m.cols[0].status, AGG_SLACK);
  ASSERT_EQ(gcagg_eliminate(m.env, &m.m, 1, 0, m.lp, nullptr, 4.0), 0);
  EXPECT_EQ(m.m.rows[1].sense, 'L');
  EXPECT_EQ(m.m.rows[1].flag, 0);
  EXPECT_NEAR(m.m.rows[1].rhs, 2.0, 1e-15);
  EXPECT_NEAR(m.lin(1, 1), 0.25, 1e-15);
  EXPECT_NEAR(m.lin(1, 2), 0.5, 1e-15);
  std::vector<double> x = {0, 1, 2};
  recompute_all(m.env, m.lp, &x);
  EXPECT_NEAR(x[0], (8 - 1 - 4) / 4.0, 1e-15);
}

TEST(GcAggEliminate, SquareOfEliminatedColumnExpandsThroughThePivot) {
  // Pivot x_a + x_b = 1; the row 3 x_a^2 = 5 becomes 3 x_b^2 - 6 x_b = 2.
  vtest::DenseModel d(1, {0, 0}, {-kInf, -kInf}, {kInf, kInf}, {{1, 1}, {0, 0}}, "EE", {1, 5});
  Model m(d);
  ASSERT_EQ(m.status, 0);
  m.add_quad(2, 0, 0, 3.0);
  ASSERT_EQ(gcagg_eliminate(m.env, &m.m, 1, 0, m.lp, nullptr, 1.0), 0);
  EXPECT_NEAR(m.quad(2, 1, 1), 3.0, 1e-15);
  EXPECT_NEAR(m.lin(2, 1), -6.0, 1e-15);
  EXPECT_NEAR(m.m.rows[2].rhs, 2.0, 1e-15);
  EXPECT_EQ(m.m.rows[2].quad_count, 1);
}

TEST(GcAggEliminate, QuadraticEqualityWithoutEliminableColumnIsReported) {
  // x1^2 + x2^2 + x3 = 1 with x3 in [0, 10]: nothing can be solved from it.
  vtest::DenseModel d(1, {0, 0, 0}, {-kInf, -kInf, 0}, {kInf, kInf, 10}, {{0, 0, 1}}, "E", {1});
  ASSERT_EQ(VRNchgrowname(d.env, d.lp, 1, std::vector<int>{0}.data(),
                          std::vector<const char *>{"circle"}.data()),
            0);
  vtest::TextCapture err;
  VRNCHANNELptr ch = nullptr;
  ASSERT_EQ(VRNgetchannels(d.env, nullptr, nullptr, &ch, nullptr), 0);
  VRNaddfuncdest(d.env, ch, &err, &vtest::TextCapture::put);
  Model m(d);
  ASSERT_EQ(m.status, 0);
  m.add_quad(1, 0, 0, 1.0);
  m.add_quad(1, 1, 1, 1.0);
  EXPECT_EQ(gcagg_eliminate_all(&m.m, m.env, m.lp, 3, 3), -5002);
  EXPECT_NE(err.text.find("5002"), std::string::npos) << err.text;
  EXPECT_NE(err.text.find("'circle'"), std::string::npos) << err.text;
}

TEST(GcAggEliminate, ObjectiveGainsQuadraticPartOfTheDefinition) {
  // min 2 x3 with x3 + x1^2 + x2^2 = 1, x3 free: the objective becomes
  // 2 - 2 x1^2 - 2 x2^2.
  vtest::DenseModel d(1, {0, 0, 2}, {-1, -1, -kInf}, {1, 1, kInf}, {{0, 0, 1}}, "E", {1});
  Model m(d);
  ASSERT_EQ(m.status, 0);
  m.add_quad(1, 0, 0, 1.0);
  m.add_quad(1, 1, 1, 1.0);
  ASSERT_EQ(gcagg_eliminate_all(&m.m, m.env, m.lp, 3, 3), 0);
  EXPECT_EQ(m.m.cols[2].status, AGG_ELIMINATED);
  EXPECT_NEAR(m.quad(0, 0, 0), -2.0, 1e-15);
  EXPECT_NEAR(m.quad(0, 1, 1), -2.0, 1e-15);
  EXPECT_NEAR(-m.m.rows[0].rhs, 2.0, 1e-15);
  std::vector<double> x = {0.5, -0.25, 0};
  recompute_all(m.env, m.lp, &x);
  EXPECT_NEAR(x[2], 1 - 0.25 - 0.0625, 1e-15);
}

// ---------------------------------------------------------------------------
// VRNEaggregatevars

struct Dense {
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs, rng;
};

// The rows of lp as dense rows, with senses, right-hand sides and ranges.
Dense read_rows(VRNENVptr env, VRNLPptr lp) {
  Dense out;
  const int m = VRNgetnumrows(env, lp), n = VRNgetnumcols(env, lp);
  out.rows.assign(m, std::vector<double>(n, 0.0));
  out.sense.assign(m, ' ');
  out.rhs.assign(m, 0);
  out.rng.assign(m, 0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) EXPECT_EQ(VRNgetcoef(env, lp, i, j, &out.rows[i][j]), 0);
  if (m > 0) {
    EXPECT_EQ(VRNgetsense(env, lp, out.sense.data(), 0, m - 1), 0);
    EXPECT_EQ(VRNgetrhs(env, lp, out.rhs.data(), 0, m - 1), 0);
    EXPECT_EQ(VRNgetrngval(env, lp, out.rng.data(), 0, m - 1), 0);
  }
  return out;
}

TEST(GcAggApi, BadArgumentsAreRefused) {
  vtest::DenseModel d(1, {1, 1}, {-kInf, 0}, {kInf, 1}, {{1, 1}}, "E", {1});
  EXPECT_EQ(VRNEaggregatevars(nullptr, d.lp, 0, 2, nullptr), 1002);
  EXPECT_EQ(VRNEaggregatevars(d.env, nullptr, 0, 2, nullptr), 1009);
  EXPECT_EQ(VRNEaggregatevars(d.env, d.lp, -1, 2, nullptr), 1200);
  EXPECT_EQ(VRNEaggregatevars(d.env, d.lp, 2, 1, nullptr), 1200);
  // Nothing changed.
  EXPECT_EQ(VRNgetnumrows(d.env, d.lp), 1);
  double lb = 0;
  EXPECT_EQ(VRNgetlb(d.env, d.lp, &lb, 0, 0), 0);
  EXPECT_LE(lb, -kInf);
}

TEST(GcAggApi, EmptyRangeAndExcludedRowsRewriteWithoutEliminating) {
  const std::vector<std::vector<double>> rows = {{1, 1, 0}, {0, 2, -1}, {1, 0, 1}};
  vtest::DenseModel d(1, {1, 2, 3}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, rows, "ERL", {1, 2, 5}, {0, 3, 0});
  const char excluded[] = {1, 1, 1};
  struct Case {
    int begin, end;
    const char *excl;
  } cases[] = {{0, 3, excluded}, {1, 1, nullptr}, {0, 0, nullptr}};
  for (const Case &c : cases) {
    EXPECT_EQ(VRNEaggregatevars(d.env, d.lp, c.begin, c.end, c.excl), 0);
    EXPECT_EQ(VRNgetnumcols(d.env, d.lp), 3);
    const Dense got = read_rows(d.env, d.lp);
    EXPECT_EQ(got.rows, rows);
    EXPECT_EQ(got.sense, "ERL");
    EXPECT_EQ(got.rhs, (std::vector<double>{1, 2, 5}));
    EXPECT_EQ(got.rng[1], 3);
    std::vector<double> obj(3);
    EXPECT_EQ(VRNgetobj(d.env, d.lp, obj.data(), 0, 2), 0);
    EXPECT_EQ(obj, (std::vector<double>{1, 2, 3}));
  }
}

TEST(GcAggApi, RangedRowKeepsItsWidthUnderAShift) {
  // x0 free is solved from x0 + x1 = 3 (begin 0, end 1); the ranged row
  // x0 + x2 in [1, 5] becomes -x1 + x2 in [-2, 2].
  vtest::DenseModel d(1, {0, 1, 1}, {-kInf, 0, 0}, {kInf, 10, 10}, {{1, 1, 0}, {1, 0, 1}}, "ER", {3, 1}, {0, 4});
  ASSERT_EQ(VRNEaggregatevars(d.env, d.lp, 0, 1, nullptr), 0);
  const Dense got = read_rows(d.env, d.lp);
  ASSERT_EQ(got.rows.size(), 1u);
  EXPECT_EQ(got.rows[0], (std::vector<double>{0, -1, 1}));
  EXPECT_EQ(got.sense, "R");
  EXPECT_EQ(got.rhs[0], -2);
  EXPECT_EQ(got.rng[0], 4);
  double lb = 1, ub = 1;
  EXPECT_EQ(VRNgetlb(d.env, d.lp, &lb, 0, 0), 0);
  EXPECT_EQ(VRNgetub(d.env, d.lp, &ub, 0, 0), 0);
  EXPECT_EQ(lb, 0);
  EXPECT_EQ(ub, 0);
}

TEST(GcAggApi, ObjectiveConstantGoesToAColumnFixedAtOne) {
  // min x0 + x1 with x0 + x1 = 3: the objective is the constant 3.
  vtest::DenseModel d(1, {1, 1}, {-kInf, 0}, {kInf, 10}, {{1, 1}}, "E", {3});
  ASSERT_EQ(VRNEaggregatevars(d.env, d.lp, 0, 2, nullptr), 0);
  ASSERT_EQ(VRNgetnumcols(d.env, d.lp), 3);
  double obj[3], lb = 0, ub = 0;
  ASSERT_EQ(VRNgetobj(d.env, d.lp, obj, 0, 2), 0);
  EXPECT_NEAR(obj[0], 0, 1e-15);
  EXPECT_NEAR(obj[1], 0, 1e-15);
  EXPECT_NEAR(obj[2], 3, 1e-15);
  ASSERT_EQ(VRNgetlb(d.env, d.lp, &lb, 2, 2), 0);
  ASSERT_EQ(VRNgetub(d.env, d.lp, &ub, 2, 2), 0);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 1);
}

// LPs with free columns in equality rows: the aggregated LP has the original's
// optimum.
TEST(GcAggApi, AggregatedLpKeepsTheOptimum) {
  struct Case {
    std::string name;
    std::vector<double> obj, lb, ub;
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs;
  } cases[] = {
      {"chain", {1, -2, 3, 1}, {-kInf, 0, -kInf, 0}, {kInf, 4, kInf, 5},
       {{1, -1, 0, 0}, {0, 1, 1, -1}, {1, 0, 1, 0}, {0, 1, 0, 1}}, "EEGL", {1, 2, -3, 6}},
      {"dense", {2, 1, -1, 0, 1}, {-kInf, -kInf, 0, 0, 0}, {kInf, kInf, 3, 3, 3},
       {{1, 2, 1, 0, 0}, {3, -1, 0, 1, 0}, {1, 1, 1, 1, 1}, {0, 1, -1, 0, 2}}, "EELG", {4, 1, 8, -1}},
  };
  for (const Case &c : cases) {
    double z0 = 0, z1 = 0;
    {
      vtest::DenseModel d(1, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
      ASSERT_EQ(VRNlpopt(d.env, d.lp), 0);
      ASSERT_EQ(VRNgetstat(d.env, d.lp), 1) << c.name;
      ASSERT_EQ(VRNgetobjval(d.env, d.lp, &z0), 0);
    }
    vtest::DenseModel d(1, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
    ASSERT_EQ(VRNEaggregatevars(d.env, d.lp, 0, static_cast<int>(c.obj.size()), nullptr), 0);
    EXPECT_LT(VRNgetnumrows(d.env, d.lp), static_cast<int>(c.rows.size())) << c.name;
    ASSERT_EQ(VRNlpopt(d.env, d.lp), 0);
    ASSERT_EQ(VRNgetstat(d.env, d.lp), 1) << c.name;
    ASSERT_EQ(VRNgetobjval(d.env, d.lp, &z1), 0);
    EXPECT_NEAR(z1, z0, 1e-7 * (1 + std::fabs(z0))) << c.name;
  }
}

// A small MIP whose integer columns pair up through x + y = 1 and x = y rows
// (free columns, held in [0, 1] by ranged rows): the aggregated MIP's optimum
// equals the enumeration of the original.
TEST(GcAggApi, AggregatedMipKeepsTheEnumeratedOptimum) {
  // Columns i0..i3 integer, y continuous.  Rows: i0 + i1 = 1, i2 - i3 = 0,
  // y = i0 + 2 i2 - i3, i0 + i1 + i2 + i3 <= 2, and 0 <= i_k <= 1.
  const std::vector<double> obj = {1, -2, 3, -1, -1.5};
  std::vector<std::vector<double>> rows = {{1, 1, 0, 0, 0}, {0, 0, 1, -1, 0}, {-1, 0, -2, 1, 1}, {1, 1, 1, 1, 0}};
  std::string sense = "EEEL";
  std::vector<double> rhs = {1, 0, 0, 2}, rng = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    std::vector<double> r(5, 0.0);
    r[k] = 1;
    rows.push_back(r);
    sense += 'R';
    rhs.push_back(0);
    rng.push_back(1);
  }
  double best = 1e30;
  for (int mask = 0; mask < 16; ++mask) {
    std::vector<double> x(5);
    for (int k = 0; k < 4; ++k) x[k] = (mask >> k) & 1;
    x[4] = x[0] + 2 * x[2] - x[3];
    bool ok = true;
    for (size_t i = 0; i < 4; ++i) {
      double s = 0;
      for (int j = 0; j < 5; ++j) s += rows[i][j] * x[j];
      ok = ok && (sense[i] == 'L' ? s <= rhs[i] + 1e-9 : std::fabs(s - rhs[i]) <= 1e-9);
    }
    if (!ok) continue;
    double z = 0;
    for (int j = 0; j < 5; ++j) z += obj[j] * x[j];
    best = std::min(best, z);
  }
  ASSERT_LT(best, 1e29);
  vtest::DenseModel d(1, obj, std::vector<double>(5, -kInf), std::vector<double>(5, kInf), rows, sense, rhs, rng);
  ASSERT_EQ(VRNcopyctype(d.env, d.lp, "IIIIC"), 0);
  ASSERT_EQ(VRNEaggregatevars(d.env, d.lp, 0, 5, nullptr), 0);
  // The three equalities are gone.
  EXPECT_EQ(VRNgetnumrows(d.env, d.lp), static_cast<int>(rows.size()) - 3);
  ASSERT_EQ(VRNmipopt(d.env, d.lp), 0);
  const int stat = VRNgetstat(d.env, d.lp);
  ASSERT_TRUE(stat == 101 || stat == 102) << stat;
  double z = 0;
  ASSERT_EQ(VRNgetobjval(d.env, d.lp, &z), 0);
  EXPECT_NEAR(z, best, 1e-6);
}

}  // namespace

namespace {

// Without quadratic equalities the presolve entry does not apply, and run
// anyway it writes the same rows back.
TEST(GcAggPresolve, ModelWithoutQuadraticEqualitiesComesBackUnchanged) {
  const std::vector<std::vector<double>> rows = {{1, 1, 0}, {0, 2, -1}};
  vtest::DenseModel d(1, {1, 2, 3}, {-kInf, 0, 0}, {kInf, 4, 4}, rows, "EG", {1, 2});
  EXPECT_EQ(gcagg_applies(E(d.env), P(d.lp)), 0);
  ASSERT_EQ(gcagg_presolve(E(d.env), P(d.lp), 0), 0);
  const Dense got = read_rows(d.env, d.lp);
  EXPECT_EQ(got.rows, rows);
  EXPECT_EQ(got.sense, "EG");
  EXPECT_EQ(VRNgetnumcols(d.env, d.lp), 3);
}

}  // namespace

namespace {

// An excluded equality is never a pivot: x0 is solved from the other one,
// and the excluded row comes back with its name and x0 substituted.
TEST(GcAggApi, ExcludedRowIsSubstitutedIntoButNotUsed) {
  vtest::DenseModel d(1, {0, 1, 1}, {-kInf, 0, 0}, {kInf, 10, 10}, {{1, 1, 0}, {1, 0, 1}}, "EE", {2, 3});
  const int idx[] = {0, 1};
  const char *names[] = {"keep", "pivot"};
  ASSERT_EQ(VRNchgrowname(d.env, d.lp, 2, idx, names), 0);
  const char excluded[] = {1, 0};
  ASSERT_EQ(VRNEaggregatevars(d.env, d.lp, 0, 3, excluded), 0);
  const Dense got = read_rows(d.env, d.lp);
  ASSERT_EQ(got.rows.size(), 1u);
  EXPECT_EQ(got.rows[0], (std::vector<double>{0, 1, -1}));
  EXPECT_EQ(got.rhs[0], -1);
  EXPECT_EQ(got.sense, "E");
  char *name = nullptr;
  char store[16];
  int surplus = 0;
  ASSERT_EQ(VRNgetrowname(d.env, d.lp, &name, store, sizeof(store), &surplus, 0, 0), 0);
  EXPECT_STREQ(name, "keep");
}

}  // namespace

namespace {

// The MIP optimum of lp (NaN when the search does not end optimal).
double mip_optimum(VRNENVptr env, VRNLPptr lp) {
  double z = std::nan("");
  EXPECT_EQ(VRNmipopt(env, lp), 0);
  const int stat = VRNgetstat(env, lp);
  EXPECT_TRUE(gctest::optimal(stat)) << stat;
  if (gctest::optimal(stat)) {
    EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  }
  return z;
}

// A free column x = u + v that a general constraint or an SOS set also uses
// is never eliminated: fixed at 0 it would leave the constraint reading 0.
// Columns x, u, v (integer in [0, 4]), y in [-10, 10], binary b; minimize
// -y - 3 b + (u + v) / 2.  The aggregated problem keeps x free, its rows
// and its optimum; without any such use x is eliminated (the fixture's own
// check that the case could fire).
TEST(GcAggApi, ColumnsOfGeneralConstraintsAreNotEliminated) {
  using Add = void (*)(VRNENVptr, VRNLPptr);
  struct Case {
    const char *name;
    Add add;
    bool eliminated;
  } cases[] = {
      {"none", [](VRNENVptr, VRNLPptr) {}, true},
      {"indicator", [](VRNENVptr env, VRNLPptr lp) {
         const int ind[] = {0};
         const double val[] = {1};
         ASSERT_EQ(VRNaddindconstr(env, lp, 4, 0, 1, 5.0, 'G', ind, val, nullptr), 0);
       }, false},
      {"abs", [](VRNENVptr env, VRNLPptr lp) { ASSERT_EQ(VRNEaddabs(env, lp, 3, 0, nullptr), 0); }, false},
      {"min operand", [](VRNENVptr env, VRNLPptr lp) {
         const int beg[] = {0};
         const int ind[] = {0};
         const double val[] = {1};
         ASSERT_EQ(VRNEaddminexpr(env, lp, 3, 1, 1, beg, 6.0, ind, val, nullptr), 0);
       }, false},
      {"max resultant", [](VRNENVptr env, VRNLPptr lp) {
         const int beg[] = {0};
         const int ind[] = {3};
         const double val[] = {1};
         ASSERT_EQ(VRNEaddmaxexpr(env, lp, 0, 1, 1, beg, -2.0, ind, val, nullptr), 0);
       }, false},
      {"piecewise linear", [](VRNENVptr env, VRNLPptr lp) {
         const double bx[] = {0, 8}, by[] = {0, 10};
         ASSERT_EQ(VRNaddpwl(env, lp, 3, 0, 0.0, 0.0, 2, bx, by, nullptr), 0);
       }, false},
      {"set cardinality", [](VRNENVptr env, VRNLPptr lp) {
         const double universe[] = {1, 2, 3};
         ASSERT_EQ(VRNEaddsetvar(env, lp, 3, universe, 0, nullptr, nullptr), 0);
         ASSERT_EQ(VRNEaddsetvarcard(env, lp, 0, 0, nullptr), 0);
       }, false},
      {"sos", [](VRNENVptr env, VRNLPptr lp) {
         const int beg[] = {0}, ind[] = {0, 3};
         const double wt[] = {1, 2};
         ASSERT_EQ(VRNaddsos(env, lp, 1, 2, "1", beg, ind, wt, nullptr), 0);
       }, false},
  };
  const std::vector<double> obj = {0, 0.5, 0.5, -1, -3};
  const std::vector<double> lb = {-kInf, 0, 0, -10, 0}, ub = {kInf, 4, 4, 10, 1};
  const std::vector<std::vector<double>> rows = {{1, -1, -1, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    double z0 = 0;
    {
      vtest::DenseModel d(1, obj, lb, ub, rows, "E", {0});
      ASSERT_EQ(VRNcopyctype(d.env, d.lp, "CIICB"), 0);
      c.add(d.env, d.lp);
      z0 = mip_optimum(d.env, d.lp);
    }
    vtest::DenseModel d(1, obj, lb, ub, rows, "E", {0});
    ASSERT_EQ(VRNcopyctype(d.env, d.lp, "CIICB"), 0);
    c.add(d.env, d.lp);
    ASSERT_EQ(VRNEaggregatevars(d.env, d.lp, 0, 5, nullptr), 0);
    double xl = 0, xu = 0;
    ASSERT_EQ(VRNgetlb(d.env, d.lp, &xl, 0, 0), 0);
    ASSERT_EQ(VRNgetub(d.env, d.lp, &xu, 0, 0), 0);
    if (c.eliminated) {
      EXPECT_EQ(xl, 0);
      EXPECT_EQ(xu, 0);
      EXPECT_EQ(VRNgetnumrows(d.env, d.lp), 0);
      continue;
    }
    EXPECT_LE(xl, -kInf);
    EXPECT_GE(xu, kInf);
    EXPECT_EQ(VRNgetnumrows(d.env, d.lp), 1);
    EXPECT_NEAR(mip_optimum(d.env, d.lp), z0, 1e-6);
  }
}

}  // namespace

namespace {

// An integer column is solved from x + y = 1 or x = y only when it is free
// and the other column is integer too: through a continuous y its
// integrality would be lost, and a finite bound of its own would go with the
// row.  Integer x, y in [0, yub] (y continuous in the first three cases);
// minimize -y subject to y <= cap and the pairing row (x + y = 1,
// 2x + 2y = 2, x - y = 0).
TEST(GcAggApi, IntegerColumnKeepsIntegralityAndBoundThroughThePairingRow) {
  struct Case {
    std::vector<double> pair;
    double rhs;
    const char *ctype;
    double xlb, yub, cap;
    bool eliminated;
    double optimum;
  } cases[] = {
      // y continuous: 0 or 1 only through x, so y = 0 under y <= 0.6.
      {{1, 1}, 1, "IC", -kInf, 1, 0.6, false, 0},
      {{2, 2}, 2, "IC", -kInf, 1, 0.6, false, 0},
      {{1, -1}, 0, "IC", -kInf, 1, 0.6, false, 0},
      {{1, 1}, 1, "II", -kInf, 1, 0.6, true, 0},
      {{1, -1}, 0, "II", -kInf, 1, 0.6, true, 0},
      // x in [0, inf): y = 1 - x is at most 1.
      {{1, 1}, 1, "II", 0, 5, 4, false, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.ctype) + " rhs " + std::to_string(c.rhs) + " a2 " + std::to_string(c.pair[1]) +
                 " lb " + std::to_string(c.xlb));
    vtest::DenseModel d(1, {0, -1}, {c.xlb, 0}, {kInf, c.yub}, {c.pair, {0, 1}}, "EL", {c.rhs, c.cap});
    ASSERT_EQ(VRNcopyctype(d.env, d.lp, c.ctype), 0);
    ASSERT_EQ(VRNEaggregatevars(d.env, d.lp, 0, 2, nullptr), 0);
    EXPECT_EQ(VRNgetnumrows(d.env, d.lp), c.eliminated ? 1 : 2);
    EXPECT_NEAR(mip_optimum(d.env, d.lp), c.optimum, 1e-9);
  }
}

}  // namespace

namespace {

// The lazy constraints and user cuts of a problem are kept as they are, so
// a column they use is not eliminated: fixed at 0 it would make the lazy
// constraint x <= 3 hold for every u, v and the (valid) cut u + v - x <= 0
// cut off every point with u + v > 0.  x = u + v free, u, v integer in
// [0, 4]; minimize -u - v (optimum -3 with the lazy constraint, -8 with
// the cut).
TEST(GcAggApi, ColumnsOfLazyConstraintsAndUserCutsAreNotEliminated) {
  struct Case {
    const char *name;
    bool lazy;
    std::vector<int> ind;
    std::vector<double> val;
    double optimum;
  } cases[] = {{"lazy", true, {0}, {1}, -3}, {"cut", false, {0, 1, 2}, {-1, 1, 1}, -8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vtest::DenseModel d(1, {0, -1, -1}, {-kInf, 0, 0}, {kInf, 4, 4}, {{1, -1, -1}}, "E", {0});
    ASSERT_EQ(VRNcopyctype(d.env, d.lp, "CII"), 0);
    const double rhs = c.lazy ? 3 : 0;
    const int beg = 0;
    const int nz = static_cast<int>(c.ind.size());
    ASSERT_EQ(c.lazy ? VRNaddlazyconstraints(d.env, d.lp, 1, nz, &rhs, "L", &beg, c.ind.data(), c.val.data(), nullptr)
                     : VRNaddusercuts(d.env, d.lp, 1, nz, &rhs, "L", &beg, c.ind.data(), c.val.data(), nullptr),
              0);
    ASSERT_EQ(VRNEaggregatevars(d.env, d.lp, 0, 3, nullptr), 0);
    double xl = 0;
    ASSERT_EQ(VRNgetlb(d.env, d.lp, &xl, 0, 0), 0);
    EXPECT_LE(xl, -kInf);
    EXPECT_EQ(VRNgetnumrows(d.env, d.lp), 1);
    EXPECT_NEAR(mip_optimum(d.env, d.lp), c.optimum, 1e-9);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Quadratic constraints of the problem

namespace {

// c x + 1/2 x'Qx of the problem at x (the constant of an aggregated objective
// is the cost of its column fixed at 1).
double objective_at(VRNENVptr env, VRNLPptr lp, const std::vector<double> &x) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<double> c(n, 0.0);
  EXPECT_EQ(VRNgetobj(env, lp, c.data(), 0, n - 1), 0);
  double z = 0;
  for (int i = 0; i < n; ++i) {
    z += c[i] * x[i];
    for (int j = 0; j < n; ++j) {
      double q = 0;
      EXPECT_EQ(VRNgetqpcoef(env, lp, i, j, &q), 0);
      z += 0.5 * q * x[i] * x[j];
    }
  }
  return z;
}

// min x3 with the row x1 + x2 + x3 <= 5 and the quadratic equality "circle"
// x3 + x1^2 + x2^2 = 1; x1, x2 in [-1, 1] and x3 in [l3, u3].
void circle_model(vtest::DenseModel &d) {
  const int linind[] = {2};
  const double linval[] = {1};
  const int qrow[] = {0, 1}, qcol[] = {0, 1};
  const double qval[] = {1, 1};
  ASSERT_EQ(VRNaddqconstr(d.env, d.lp, 1, 2, 1.0, 'E', linind, linval, qrow, qcol, qval, "circle"), 0);
}

}  // namespace

// x3 is solved from the quadratic equality and substituted into the
// objective and the row: at every point of the circle's surface the
// aggregated objective is x3, the row (now the quadratic constraint "c1")
// has the original row's slack, and the definition gives x3 back.
TEST(GcAggQconstrs, QuadraticEqualityLosesItsFreeColumn) {
  vtest::DenseModel d(1, {0, 0, 1}, {-1, -1, -1e20}, {1, 1, 1e20}, {{1, 1, 1}}, "L", {5});
  circle_model(d);
  EXPECT_EQ(gcagg_applies(E(d.env), P(d.lp)), 1);
  ASSERT_EQ(gcagg_presolve(E(d.env), P(d.lp), 0), 0);
  EXPECT_EQ(VRNgetnumrows(d.env, d.lp), 0);
  ASSERT_EQ(VRNgetnumcols(d.env, d.lp), 4);  // the objective's constant column
  std::vector<qcfix::QcRow> qc;
  ASSERT_EQ(qcfix::read_qconstrs(d.env, d.lp, &qc), 0);
  ASSERT_EQ(qc.size(), 1u);
  EXPECT_EQ(qc[0].sense, 'L');
  char name[16] = {};
  int surplus = 0;
  ASSERT_EQ(VRNgetqconstrname(d.env, d.lp, name, sizeof(name), &surplus, 0), 0);
  EXPECT_STREQ(name, "c1");
  double lb[4], ub[4];
  ASSERT_EQ(VRNgetlb(d.env, d.lp, lb, 0, 3), 0);
  ASSERT_EQ(VRNgetub(d.env, d.lp, ub, 0, 3), 0);
  EXPECT_EQ(lb[2], 0);
  EXPECT_EQ(ub[2], 0);
  EXPECT_EQ(lb[3], 1);
  EXPECT_EQ(ub[3], 1);
  for (auto [x1, x2] : {std::pair{0.5, -0.3}, std::pair{-1.0, 1.0}, std::pair{0.0, 0.0}, std::pair{0.25, 0.75}}) {
    SCOPED_TRACE(testing::Message() << x1 << " " << x2);
    const double x3 = 1 - x1 * x1 - x2 * x2;
    const std::vector<double> y = {x1, x2, 0, 1};
    EXPECT_NEAR(objective_at(d.env, d.lp, y), x3, 1e-12);
    EXPECT_NEAR(qc[0].rhs - qc[0].activity(y), 5 - (x1 + x2 + x3), 1e-12);
    std::vector<double> x = {x1, x2, 123, 1};
    recompute_all(E(d.env), P(d.lp), &x);
    EXPECT_NEAR(x[2], x3, 1e-12);
  }
}

// With x3 in [0, 10] nothing can be solved from the equality: 5002 with the
// constraint's own name, and VRNEaggregatevars reports it.
TEST(GcAggQconstrs, EqualityWithoutEliminableColumnNamesTheConstraint) {
  vtest::DenseModel d(1, {0, 0, 1}, {-1, -1, 0}, {1, 1, 10}, {{1, 1, 1}}, "L", {5});
  circle_model(d);
  vtest::TextCapture err;
  VRNCHANNELptr ch = nullptr;
  ASSERT_EQ(VRNgetchannels(d.env, nullptr, nullptr, &ch, nullptr), 0);
  VRNaddfuncdest(d.env, ch, &err, &vtest::TextCapture::put);
  EXPECT_EQ(VRNEaggregatevars(d.env, d.lp, 0, 0, nullptr), 5002);
  EXPECT_NE(err.text.find("'circle'"), std::string::npos) << err.text;
}

// The epigraph of a mixed-integer problem: min z with x1^2 + x2^2 - z <= 0
// and z free becomes min x1^2 + x2^2 with no quadratic constraint, and the
// definition gives z = x1^2 + x2^2.
TEST(GcAggQconstrs, EpigraphColumnLeavesItsBoundingConstraint) {
  vtest::DenseModel d(1, {0, 0, 1}, {1, -2, -1e20}, {3, 2, 1e20}, {{1, 1, 0}}, "L", {4});
  const char types[] = {'I', 'I', 'C'};
  const int cols[] = {0, 1, 2};
  ASSERT_EQ(VRNchgctype(d.env, d.lp, 3, cols, types), 0);
  const int linind[] = {2};
  const double linval[] = {-1};
  const int qrow[] = {0, 1}, qcol[] = {0, 1};
  const double qval[] = {1, 1};
  ASSERT_EQ(VRNaddqconstr(d.env, d.lp, 1, 2, 0.0, 'L', linind, linval, qrow, qcol, qval, "epi"), 0);
  ASSERT_EQ(gcagg_presolve(E(d.env), P(d.lp), 1), 0);
  EXPECT_EQ(VRNgetnumqconstrs(d.env, d.lp), 0);
  EXPECT_EQ(VRNgetnumrows(d.env, d.lp), 1);
  ASSERT_EQ(VRNgetnumcols(d.env, d.lp), 3);  // no constant
  for (auto [x1, x2] : {std::pair{1.0, 0.0}, std::pair{2.0, -2.0}, std::pair{3.0, 1.0}}) {
    SCOPED_TRACE(testing::Message() << x1 << " " << x2);
    EXPECT_NEAR(objective_at(d.env, d.lp, {x1, x2, 0}), x1 * x1 + x2 * x2, 1e-12);
    std::vector<double> x = {x1, x2, -7};
    recompute_all(E(d.env), P(d.lp), &x);
    EXPECT_NEAR(x[2], x1 * x1 + x2 * x2, 1e-12);
  }
}

// ---------------------------------------------------------------------------
// The search's entry: the MIP driver aggregates its working copy

namespace {

// Two integer columns x1, x2 in [-2, 3] with the row x1 + x2 >= 1 and a third,
// continuous column x3 (free unless bounded).  epigraph: min 2 x3 with
// 2 x1^2 + x2^2 - 2 x3 <= 0; otherwise min x2 - x3 with the quadratic equality
// x3 + x1^2 + x2^2 = 1.  The optimum over the integers is enumerated.
struct EntryModel {
  EntryModel(bool epigraph, bool mip, double l3 = -1e20)
      : d(1, epigraph ? std::vector<double>{0, 0, 2} : std::vector<double>{0, 1, -1}, {-2, -2, l3}, {3, 3, 1e20},
          {{1, 1, 0}}, "G", {1}) {
    if (mip) {
      const char types[] = {'I', 'I', 'C'};
      const int cols[] = {0, 1, 2};
      EXPECT_EQ(VRNchgctype(d.env, d.lp, 3, cols, types), 0);
    }
    const int qrow[] = {0, 1}, qcol[] = {0, 1};
    const int linind[] = {2};
    if (epigraph) {
      const double linval[] = {-2}, qval[] = {2, 1};
      EXPECT_EQ(VRNaddqconstr(d.env, d.lp, 1, 2, 0.0, 'L', linind, linval, qrow, qcol, qval, "epi"), 0);
    } else {
      const double linval[] = {1}, qval[] = {1, 1};
      EXPECT_EQ(VRNaddqconstr(d.env, d.lp, 1, 2, 1.0, 'E', linind, linval, qrow, qcol, qval, "circle"), 0);
    }
    for (int x1 = -2; x1 <= 3; ++x1)
      for (int x2 = -2; x2 <= 3; ++x2) {
        if (x1 + x2 < 1) continue;
        const double q = epigraph ? 2.0 * x1 * x1 + x2 * x2 : x2 - (1.0 - x1 * x1 - x2 * x2);
        best = std::min(best, q);
      }
  }
  vtest::DenseModel d;
  double best = 1e30;
};

}  // namespace

// Which problems the entry aggregates, and that the driver then searches a
// copy for them.
TEST(GcAggSearchEntry, DecidesByEquationsAndEpigraph) {
  struct Case {
    const char *name;
    bool epigraph, mip;
    double l3;
    int mode;
  } cases[] = {
      {"epigraph MIQCP", true, true, -1e20, 1},
      {"quadratic equality MIQCP", false, true, -1e20, 0},
      {"quadratic equality QCP", false, false, -1e20, 0},
      {"epigraph of a continuous QCP", true, false, -1e20, -1},
      {"bounded epigraph column", true, true, 0.0, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EntryModel m(c.epigraph, c.mip, c.l3);
    EXPECT_EQ(gcagg_presolve_mode(P(m.d.lp)), c.mode);
    EXPECT_EQ(gc_search_needs_reformulation(P(m.d.lp)), c.mode >= 0);
  }
}

// VRNmipopt on both MIQCPs: the copy becomes an MIQP (epigraph) or loses its
// quadratic equality; the optimum is the enumerated one, and x (with the
// eliminated column recomputed) satisfies the original rows and quadratic
// constraint, which the caller's problem still holds.
TEST(GcAggSearchEntry, MipoptSolvesTheAggregatedCopy) {
  for (bool epigraph : {true, false}) {
    SCOPED_TRACE(epigraph ? "epigraph" : "quadratic equality");
    EntryModel m(epigraph, true);
    ASSERT_EQ(VRNmipopt(m.d.env, m.d.lp), 0);
    const int stat = VRNgetstat(m.d.env, m.d.lp);
    ASSERT_TRUE(stat == 101 || stat == 102) << stat;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.d.env, m.d.lp, &z), 0);
    EXPECT_NEAR(z, m.best, 1e-6);
    ASSERT_EQ(VRNgetnumcols(m.d.env, m.d.lp), 3);
    ASSERT_EQ(VRNgetnumqconstrs(m.d.env, m.d.lp), 1);
    std::vector<double> x(3);
    ASSERT_EQ(VRNgetx(m.d.env, m.d.lp, x.data(), 0, 2), 0);
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(x[j], std::round(x[j]), 1e-6);
      EXPECT_GE(x[j], -2 - 1e-6);
      EXPECT_LE(x[j], 3 + 1e-6);
    }
    EXPECT_GE(x[0] + x[1], 1 - 1e-6);
    std::vector<qcfix::QcRow> qc;
    ASSERT_EQ(qcfix::read_qconstrs(m.d.env, m.d.lp, &qc), 0);
    ASSERT_EQ(qc.size(), 1u);
    const double r = qc[0].activity(x) - qc[0].rhs;
    if (epigraph) EXPECT_LE(r, 1e-6);
    else EXPECT_NEAR(r, 0, 1e-6);
    const double obj = epigraph ? 2 * x[2] : x[1] - x[2];
    EXPECT_NEAR(obj, m.best, 1e-6);
  }
}

// A quadratic equality no column can be solved from stops the search with
// the constraint named; the caller's problem keeps its constraint.
TEST(GcAggSearchEntry, EqualityWithoutEliminableColumnStopsTheSearch) {
  EntryModel m(false, true, 0.0);
  vtest::TextCapture err;
  VRNCHANNELptr ch = nullptr;
  ASSERT_EQ(VRNgetchannels(m.d.env, nullptr, nullptr, &ch, nullptr), 0);
  VRNaddfuncdest(m.d.env, ch, &err, &vtest::TextCapture::put);
  EXPECT_NE(VRNmipopt(m.d.env, m.d.lp), 0);
  EXPECT_NE(err.text.find("'circle'"), std::string::npos) << err.text;
  EXPECT_EQ(VRNgetnumqconstrs(m.d.env, m.d.lp), 1);
}
