// The augmented factor's own supernodal L·D·Lᵀ (use_indef 0): on KKT matrices
// K = [D_x − σQ, Aᵀ; A, D_r] the test makes (A of full row rank), the sum of
// the pivots' contributions L·D·Lᵀ that the test forms from the stored fronts
// reproduces K, and the inertia is n negative and m positive at interior
// points; orderings that put rows with a zero diagonal first force 2×2 pivots
// (in a root front) and delayed columns (elsewhere), which stay in the
// structure; dependent rows give zero pivots; memory failures leave a record
// that refactors.  The factor of σ·Q that presolve rewrites Q through
// reproduces σ·Q with the inertia the test built Q with, and its entry counts
// and the 2×2 eigen-decomposition meet the conditions the test checks itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "chol/augfactor.h"
#include "chol/q_factor.h"
#include "chol/indef.h"
#include "column_form.h"
#include "dense_qp.h"
#include "problem/problem.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"

namespace {

using densetest::Dense;

// A quadratic program with c columns and m rows loaded through the API, with
// the diagonal D and the row-wise copy of A the factor reads.  System
// numbering: columns, then rows.
struct Qp {
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = nullptr;
  int c = 0, m = 0;
  Dense a, q;  // m × c and c × c
  double sigma = 1;
  std::vector<double> d;
  std::vector<int64_t> row_beg;
  std::vector<int32_t> row_col;
  std::vector<double> row_val;
  std::vector<int32_t> quad;
  AugmentedStateView view{};
  AugmentedFactor *f = nullptr;

  Qp(Dense a_in, Dense q_in, std::vector<double> d_in, int objsen = 1)
      : c(static_cast<int>(q_in.size())), m(static_cast<int>(a_in.size())), a(std::move(a_in)), q(std::move(q_in)),
        sigma(objsen), d(std::move(d_in)) {
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0), 0);
    lp = densetest::load_dense_qp(env, "own", a, q, objsen);
    densetest::row_copy(a, c, row_beg, row_col, row_val);
    quad.assign(c > 0 ? c : 1, 0);
    view.diag = d.data();
    view.row_beg = m > 0 ? row_beg.data() : nullptr;
    view.row_col = row_col.data();
    view.row_val = row_val.data();
    view.quad_col = quad.data();
  }
  ~Qp() {
    chol_free_augmented_factor(E(), &f);
    VRNfreeprob(env, &lp);
  }
  Environment *E() const { return env_from_handle(env); }
  int n() const { return c + m; }
  // K in the system numbering from the test's own data.
  Dense dense() const {
    return densetest::dense_k(a, q, d, sigma, true);
  }
  // The analysis of K with Q in the ordering `order` (position -> index), or
  // in the fill-reducing ordering when `order` is empty.
  void analyze(const std::vector<int> &order = {}) {
    ASSERT_EQ(chol_create_augmented_factor(E(), &f, n()), 0);
    ASSERT_EQ(chol_order_augmented_system(E(), lp, &view, f, 1), 0);
    if (!order.empty()) std::copy(order.begin(), order.end(), f->perm);
    ASSERT_EQ(chol_analyze_augmented_factor(E(), lp, &view, f, 1, 0, AUG_KIND_SYSTEM), 0);
    f->use_indef = 0;
  }
  int factor() { return chol_factor_augmented(E(), lp, &view, f, 1, AUG_KIND_SYSTEM); }
};

// The sum over all pivots of their contributions L·D·Lᵀ, formed by the test
// from the stored fronts as their layout says: a 1×1 pivot d at position p
// holds d there and l below it (l_p = 1); a 2×2 pivot at p, p+1 holds
// D = [D11 D21; D21 D22] and below it the rows P of L·D, its contribution
// being P·D⁻¹·Pᵀ with P's pivot rows equal to D; a zero pivot adds nothing.
Dense factor_product(const AugmentedFactor *f) {
  const int n = f->dim;
  Dense k(n, std::vector<double>(n, 0.0));
  for (int s = 0; s < f->num_supernodes; ++s) {
    const int rows = f->sn_rows[s], cols = f->sn_cols[s];
    const int32_t *idx = f->sn_rowind[s];
    const int32_t *kind = f->sn_pivot_kind[s];
    const double *b = f->sn_values[s];
    for (int p = 0; p < cols; ++p) {
      const double *c1 = b + static_cast<int64_t>(p) * rows;
      if (kind[p] == AUG_PIVOT_1X1) {
        const double d = c1[p];
        std::vector<double> l(rows, 0.0);
        l[p] = 1;
        for (int r = p + 1; r < rows; ++r) l[r] = c1[r];
        for (int x = p; x < rows; ++x)
          for (int y = p; y < rows; ++y) k[idx[x]][idx[y]] += l[x] * d * l[y];
      } else if (kind[p] == AUG_PIVOT_2X2) {
        const double *c2 = c1 + rows;
        const double d11 = c1[p], d21 = c1[p + 1], d22 = c2[p + 1];
        const double det = d11 * d22 - d21 * d21;
        const double i11 = d22 / det, i21 = -d21 / det, i22 = d11 / det;
        std::vector<double> p1(rows, 0.0), p2(rows, 0.0);
        p1[p] = d11;
        p2[p] = d21;
        p1[p + 1] = d21;
        p2[p + 1] = d22;
        for (int r = p + 2; r < rows; ++r) {
          p1[r] = c1[r];
          p2[r] = c2[r];
        }
        for (int x = p; x < rows; ++x)
          for (int y = p; y < rows; ++y)
            k[idx[x]][idx[y]] += p1[x] * (i11 * p1[y] + i21 * p2[y]) + p2[x] * (i21 * p1[y] + i22 * p2[y]);
        ++p;
      }
    }
  }
  return k;
}

double norm_inf(const Dense &k) {
  double best = 0;
  for (const auto &row : k) {
    double s = 0;
    for (double v : row) s += std::fabs(v);
    best = std::max(best, s);
  }
  return best;
}

double max_difference(const Dense &x, const Dense &y) {
  double e = 0;
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < x.size(); ++j) e = std::max(e, std::fabs(x[i][j] - y[i][j]));
  return e;
}

// The inertia the test reads from the pivots, checked against the factor's own
// count; and that every index is a pivot of exactly one supernode, the one
// node_supernode names.
struct Inertia {
  int positive = 0, negative = 0, zero = 0;
};
Inertia inertia_of(Environment *env, const AugmentedFactor *f) {
  Inertia in;
  std::vector<int> seen(f->dim, 0);
  for (int s = 0; s < f->num_supernodes; ++s) {
    const int rows = f->sn_rows[s];
    for (int p = 0; p < f->sn_cols[s]; ++p) {
      const int i = f->sn_rowind[s][p];
      ++seen[i];
      EXPECT_EQ(f->node_supernode[i], s) << "index " << i;
      const int k = f->sn_pivot_kind[s][p];
      if (k == AUG_PIVOT_1X1) {
        const double d = f->sn_values[s][p + static_cast<int64_t>(p) * rows];
        EXPECT_NE(d, 0.0);
        (d > 0 ? in.positive : in.negative)++;
      } else if (k == AUG_PIVOT_2X2) {
        ++in.positive;
        ++in.negative;
      } else if (k == AUG_PIVOT_ZERO) {
        ++in.zero;
      } else {
        EXPECT_EQ(k, AUG_PIVOT_2X2_SECOND) << "position " << p << " of supernode " << s;
      }
    }
  }
  for (int i = 0; i < f->dim; ++i) EXPECT_EQ(seen[i], 1) << "index " << i;
  int32_t pos = -1, neg = -1, zero = -1;
  chol_augmented_inertia(env, f, &pos, &neg, &zero);
  EXPECT_EQ(pos, in.positive);
  EXPECT_EQ(neg, in.negative);
  EXPECT_EQ(zero, in.zero);
  return in;
}

int count_kind(const AugmentedFactor *f, int kind) {
  int n = 0;
  for (int s = 0; s < f->num_supernodes; ++s)
    for (int p = 0; p < f->sn_cols[s]; ++p) n += f->sn_pivot_kind[s][p] == kind;
  return n;
}

// An interior KKT system: c columns, m = c/2 rows of full row rank, Q
// tridiagonal and diagonally dominant (positive definite) with one far entry,
// D_x negative, D_r 0 ('E' rows) on every third row and dy elsewhere.
Qp *interior(int c, double dy, int objsen = 1) {
  const int m = c / 2;
  Dense a(m, std::vector<double>(c, 0.0)), q(c, std::vector<double>(c, 0.0));
  for (int r = 0; r < m; ++r) {
    a[r][(3 * r) % c] = 1.0 + 0.1 * r;
    a[r][(3 * r + 1) % c] += -0.5;
    a[r][(5 * r + 2) % c] += 0.25 * (r + 1);
  }
  for (int j = 0; j < c; ++j) {
    q[j][j] = 2.0 + 0.1 * j;
    if (j + 1 < c) q[j][j + 1] = q[j + 1][j] = -0.7;
  }
  if (c > 2) q[0][c - 1] = q[c - 1][0] = 0.3;
  std::vector<double> d(c + m);
  for (int j = 0; j < c; ++j) d[j] = -(0.5 + 0.25 * (j % 5));
  for (int r = 0; r < m; ++r) d[c + r] = r % 3 == 0 ? 0.0 : dy;
  if (objsen < 0)  // −σQ is then +Q: keep the column block negative definite
    for (int j = 0; j < c; ++j) d[j] -= 6.0;
  return new Qp(a, q, d, objsen);
}

// Orderings of K's indices: the fill-reducing one, the rows first (their zero
// diagonals come first), the reverse of the system numbering.
enum class Order { kFillReducing, kRowsFirst, kReverse };
std::vector<int> order_of(const Qp &p, Order o) {
  std::vector<int> v;
  if (o == Order::kFillReducing) return v;
  if (o == Order::kRowsFirst) {
    for (int r = 0; r < p.m; ++r) v.push_back(p.c + r);
    for (int j = 0; j < p.c; ++j) v.push_back(j);
  } else {
    for (int i = p.n() - 1; i >= 0; --i) v.push_back(i);
  }
  return v;
}

}  // namespace

// In each ordering and for either objective sense, the factor reproduces K
// and has the inertia of an interior KKT matrix of full row rank: n negative
// and m positive pivots, none zero; a refactorization with new D does too.
TEST(AugmentedOwnFactor, ReproducesInteriorKktWithItsInertia) {
  struct Case {
    int c;
    double dy;
    int objsen;
    Order order;
  };
  const Case cases[] = {{8, 1e-2, 1, Order::kFillReducing}, {8, 0.0, 1, Order::kRowsFirst},
                        {10, 1e-3, -1, Order::kFillReducing}, {10, 0.0, -1, Order::kRowsFirst},
                        {12, 1e-2, 1, Order::kReverse},       {16, 0.0, 1, Order::kFillReducing},
                        {20, 1e-4, 1, Order::kRowsFirst}};
  for (const Case &cs : cases) {
    SCOPED_TRACE(testing::Message() << "c " << cs.c << " dy " << cs.dy << " sense " << cs.objsen << " order "
                                    << static_cast<int>(cs.order));
    std::unique_ptr<Qp> p(interior(cs.c, cs.dy, cs.objsen));
    p->analyze(order_of(*p, cs.order));
    for (int round = 0; round < 2; ++round) {
      if (round == 1)  // new D at the next iterate
        for (int i = 0; i < p->n(); ++i) p->d[i] *= i < p->c ? 1.7 : 0.3;
      ASSERT_EQ(p->factor(), 0);
      const Dense k = p->dense();
      EXPECT_LT(max_difference(factor_product(p->f), k), 1e-12 * norm_inf(k)) << "round " << round;
      const Inertia in = inertia_of(p->E(), p->f);
      EXPECT_EQ(in.negative, p->c);
      EXPECT_EQ(in.positive, p->m);
      EXPECT_EQ(in.zero, 0);
    }
  }
}

// Where the diagonal is zero (or far below the entries) fronts take 2×2
// pivots: K = [0 1; 1 0] (no Q, D_x = 0, one 'E' row) is one 2×2 pivot.
TEST(AugmentedOwnFactor, ZeroDiagonalTakesTwoByTwoPivots) {
  {
    Qp p({{1.0}}, {{0.0}}, {0.0, 0.0});
    p.analyze({1, 0});
    ASSERT_EQ(p.f->num_supernodes, 1);
    ASSERT_EQ(p.factor(), 0);
    EXPECT_EQ(p.f->sn_pivot_kind[0][0], AUG_PIVOT_2X2);
    EXPECT_EQ(p.f->sn_pivot_kind[0][1], AUG_PIVOT_2X2_SECOND);
    const Dense k = p.dense();
    EXPECT_LT(max_difference(factor_product(p.f), k), 1e-15);
    const Inertia in = inertia_of(p.E(), p.f);
    EXPECT_EQ(in.positive, 1);
    EXPECT_EQ(in.negative, 1);
  }
  {
    // A 2×2 pivot in a front with a row below, whose contribution then
    // updates the front above: row 0 (diagonal 0) and column 0 (diagonal
    // −2e-9, far below u of its entry 1 in row 0) form one supernode with
    // column 1 below it (coupled to both by A and Q).  Q is positive
    // semi-definite, so the column block stays negative definite.
    Dense q = {{1e-9, 1e-4, 0}, {1e-4, 100, 0}, {0, 0, 0}};
    Qp p({{1, 1, 0}, {0, 1, 1}}, q, {-1e-9, -1, -1, 0, 0});
    p.analyze({3, 0, 1, 4, 2});
    ASSERT_EQ(p.f->sn_cols[0], 2);
    ASSERT_EQ(p.f->sn_rows[0], 3);
    ASSERT_EQ(p.factor(), 0);
    EXPECT_EQ(p.f->sn_pivot_kind[0][0], AUG_PIVOT_2X2);
    const Dense k = p.dense();
    EXPECT_LT(max_difference(factor_product(p.f), k), 1e-12 * norm_inf(k));
    const Inertia in = inertia_of(p.E(), p.f);
    EXPECT_EQ(in.negative, 3);
    EXPECT_EQ(in.positive, 2);
  }
  {
    // K = [0 Aᵀ; A 0] with A square and nonsingular has a zero diagonal
    // throughout: the columns, each in a front of its own with rows below,
    // are delayed up to where the 2×2 pivots take them; its inertia is
    // c positive and c negative.
    Dense a = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
    Qp p(a, Dense(3, std::vector<double>(3, 0.0)), std::vector<double>(6, 0.0));
    p.analyze({0, 1, 2, 3, 4, 5});
    ASSERT_EQ(p.factor(), 0);
    EXPECT_GE(count_kind(p.f, AUG_PIVOT_2X2), 1);
    const Dense k = p.dense();
    EXPECT_LT(max_difference(factor_product(p.f), k), 1e-12 * norm_inf(k));
    const Inertia in = inertia_of(p.E(), p.f);
    EXPECT_EQ(in.negative, 3);
    EXPECT_EQ(in.positive, 3);
    EXPECT_EQ(in.zero, 0);
  }
}

// A front with update rows whose only pivot is a row with a zero diagonal
// cannot pivot it and delays it to the parent: with the rows of
// K = [−1 0 1 1; 0 −2 1 −1; 1 1 0 0; 1 −1 0 0] first, row 0 (index 2) is a
// supernode of its own with columns 0 and 1 below it, while row 1 and both
// columns form the root.  The delayed index becomes a pivot of the root
// (which then holds all four indices) and its first supernode keeps no pivot;
// the change stays for the next factorization, which also reproduces K.
TEST(AugmentedOwnFactor, DelayedIndexMovesToTheParentAndStays) {
  Qp p({{1, 1}, {1, -1}}, {{0, 0}, {0, 0}}, {-1, -2, 0, 0});
  p.analyze({2, 3, 0, 1});
  ASSERT_EQ(p.f->num_supernodes, 2);
  ASSERT_EQ(p.f->sn_cols[0], 1);
  ASSERT_EQ(p.f->sn_rowind[0][0], 2);
  ASSERT_EQ(p.f->sn_rows[0], 3);
  ASSERT_EQ(p.f->sn_parent[0], 1);
  ASSERT_EQ(p.f->sn_cols[1], 3);
  for (int round = 0; round < 2; ++round) {
    if (round == 1) p.d = {-0.5, -3, 0, 0};
    ASSERT_EQ(p.factor(), 0);
    EXPECT_EQ(p.f->sn_cols[0], 0) << "round " << round;
    EXPECT_EQ(p.f->sn_rows[0], 3);
    EXPECT_EQ(p.f->sn_rowind[0][0], 2);  // now the first row below
    EXPECT_EQ(p.f->node_supernode[2], 1);
    EXPECT_EQ(p.f->sn_cols[1], 4);
    EXPECT_EQ(p.f->sn_rows[1], 4);
    const Dense k = p.dense();
    EXPECT_LT(max_difference(factor_product(p.f), k), 1e-14 * norm_inf(k));
    const Inertia in = inertia_of(p.E(), p.f);
    EXPECT_EQ(in.negative, 2);
    EXPECT_EQ(in.positive, 2);
  }
}

// In a front with rows below, a column index passes as a 1×1 pivot with the
// weaker threshold u² (here |−1e-4| against u·1 = 1e-3 and u²·1 = 1e-6), a
// row index needs u: the same ratio on a row delays it.
TEST(AugmentedOwnFactor, ColumnPivotTakesTheWeakerThreshold) {
  {
    // Columns 0 and 1 each alone with row 0 below; column 0 is taken.
    Qp p({{1, 1}}, {{0, 0}, {0, 0}}, {-1e-4, -1, 0});
    p.analyze({0, 1, 2});
    ASSERT_EQ(p.f->sn_rowind[0][0], 0);
    ASSERT_EQ(p.f->sn_cols[0], 1);
    ASSERT_GT(p.f->sn_rows[0], 1);
    ASSERT_EQ(p.factor(), 0);
    EXPECT_EQ(p.f->sn_cols[0], 1);
    EXPECT_EQ(p.f->sn_pivot_kind[0][0], AUG_PIVOT_1X1);
    const Dense k = p.dense();
    EXPECT_LT(max_difference(factor_product(p.f), k), 1e-12 * norm_inf(k));
  }
  {
    // Row 0 (index 2) alone with both columns below; it is delayed.
    Qp p({{1, 1}, {1, -1}}, {{0, 0}, {0, 0}}, {-1, -2, 1e-4, 0});
    p.analyze({2, 3, 0, 1});
    ASSERT_EQ(p.f->sn_rowind[0][0], 2);
    ASSERT_EQ(p.f->sn_cols[0], 1);
    ASSERT_GT(p.f->sn_rows[0], 1);
    ASSERT_EQ(p.factor(), 0);
    EXPECT_EQ(p.f->sn_cols[0], 0);
    const Dense k = p.dense();
    EXPECT_LT(max_difference(factor_product(p.f), k), 1e-12 * norm_inf(k));
  }
}

// In a larger system with the rows first, the leading row with a zero
// diagonal (row 0, alone in its supernode, with its columns below) is
// delayed up the tree; it ends as a pivot of one of its supernode's
// ancestors, the front it left keeps no pivot, and K is still reproduced.
TEST(AugmentedOwnFactor, DelaysIntoFrontsWithUpdateRows) {
  std::unique_ptr<Qp> p(interior(16, 1e-2));
  p->analyze(order_of(*p, Order::kRowsFirst));
  const int row0 = p->c;
  ASSERT_EQ(p->f->sn_rowind[0][0], row0);
  ASSERT_EQ(p->f->sn_cols[0], 1);
  ASSERT_GT(p->f->sn_rows[0], 1);
  ASSERT_EQ(p->factor(), 0);
  EXPECT_EQ(p->f->sn_cols[0], 0);
  int s = p->f->node_supernode[row0];
  EXPECT_GT(s, 0);
  int up = 0;
  while (up != p->f->num_supernodes && up != s) up = p->f->sn_parent[up];
  EXPECT_EQ(up, s) << "the delayed index went to an ancestor";
  EXPECT_GT(p->f->sn_rows[s], p->f->sn_cols[s]) << "it is pivoted in a front with rows below";
  const Dense k = p->dense();
  EXPECT_LT(max_difference(factor_product(p->f), k), 1e-12 * norm_inf(k));
  const Inertia in = inertia_of(p->E(), p->f);
  EXPECT_EQ(in.negative, p->c);
  EXPECT_EQ(in.positive, p->m);
}

// Two proportional rows of A make K singular: one zero pivot, the rest the
// inertia of the independent part, and the factor still reproduces K.  With a
// dense Q and dense rows in the system order all indices form one front, where
// the cancellation shows only against the contributions of the earlier pivots
// of the same front.
TEST(AugmentedOwnFactor, DependentRowGivesAZeroPivot) {
  struct Case {
    Dense a, q;
    bool one_front;
  };
  const Case cases[] = {
      {{{1, 2, 0.5}, {1, 2, 0.5}}, {{1, 0.2, 0}, {0.2, 1, 0}, {0, 0, 1}}, false},
      {{{1, 2, 0.5}, {0.3, 0.6, 0.15}}, {{1, 0.2, 0.1}, {0.2, 1, 0.3}, {0.1, 0.3, 1}}, true},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.one_front ? "one front" : "fill-reducing order");
    Qp p(cs.a, cs.q, {-1, -0.5, -2, 0, 0});
    if (cs.one_front) {
      p.analyze({0, 1, 2, 3, 4});
      ASSERT_EQ(p.f->num_supernodes, 1);
    } else {
      p.analyze();
    }
    ASSERT_EQ(p.factor(), 0);
    const Inertia in = inertia_of(p.E(), p.f);
    EXPECT_EQ(in.zero, 1);
    EXPECT_EQ(in.negative, 3);
    EXPECT_EQ(in.positive, 1);
    const Dense k = p.dense();
    EXPECT_LT(max_difference(factor_product(p.f), k), 1e-12 * norm_inf(k));
  }
}

// Small Netlib LPs and the sample QP share2qp (its Q rewritten as a QMATRIX
// section) with D_x negative and D_r positive: K is quasi-definite, so its
// inertia is n negative and m positive; the fronts reproduce the K the test
// builds from the model's own columns and Q.
TEST(AugmentedOwnFactor, SharedModels) {
  vtest::TempDir dir;
  const std::string text = vtest::slurp(vtest::shared_model("sample/share2qp.mps"));
  ASSERT_FALSE(text.empty());
  const std::string share2qp = dir.path + "/share2qp-qmatrix.mps";
  vtest::spill(share2qp, vtest::TextPattern("\nQUADOBJ").replace(text, "\nQMATRIX"));
  for (const std::string &file : {vtest::shared_model("netlib/afiro.mps.gz"), vtest::shared_model("netlib/sc50a.mps.gz"),
                                  vtest::shared_model("netlib/adlittle.mps.gz"), share2qp}) {
    SCOPED_TRACE(file);
    vtest::ApiEnv api;
    Environment *env = env_from_handle(api.env);
    int st = 0;
    EXPECT_EQ(VRNsetintparam(api.env, VRN_PARAM_BARDISPLAY, 0), 0);
    VRNLPptr lp = VRNcreateprob(api.env, &st, "model");
    ASSERT_EQ(VRNreadcopyprob(api.env, lp, file.c_str(), nullptr), 0);
    const ProblemData *pd = lp->data;
    const int n = pd->ncols_ext, m = pd->nrows, dim = n + m;
    // K from the model: D, A (range columns included) and −σQ.
    Dense k(dim, std::vector<double>(dim, 0.0));
    std::vector<double> d(dim);
    for (int j = 0; j < n; ++j) d[j] = -(0.5 + 0.3 * (j % 7));
    for (int r = 0; r < m; ++r) d[n + r] = 1e-4 * (1 + r % 3);
    for (int i = 0; i < dim; ++i) k[i][i] = d[i];
    std::vector<std::vector<std::pair<int32_t, double>>> rows(m);
    for (int j = 0; j < n; ++j)
      for (int64_t e = pd->matbeg[j]; e < pd->matbeg[j] + pd->matcnt[j]; ++e) {
        k[n + pd->matind[e]][j] += pd->matval[e];
        k[j][n + pd->matind[e]] += pd->matval[e];
        rows[pd->matind[e]].push_back({j, pd->matval[e]});
      }
    const QMatrix *q = qp_matrix_of(lp);
    const double sigma = pd->objsen < 0 ? -1.0 : 1.0;
    if (file == share2qp) {
      ASSERT_NE(q, nullptr);
      ASSERT_GT(q->noffdiag, 0);
      for (int j = 0; j < pd->ncols; ++j)
        for (int e = 0; e < q->cnt[j]; ++e) k[q->ind[q->beg[j] + e]][j] -= sigma * q->val[q->beg[j] + e];
    }
    std::vector<int64_t> row_beg(1, 0);
    std::vector<int32_t> row_col, quad(n > 0 ? n : 1, 0);
    std::vector<double> row_val;
    for (auto &r : rows) {
      for (auto &[j, v] : r) {
        row_col.push_back(j);
        row_val.push_back(v);
      }
      row_beg.push_back(static_cast<int64_t>(row_col.size()));
    }
    AugmentedStateView view{d.data(), m > 0 ? row_beg.data() : nullptr, row_col.data(), row_val.data(), quad.data()};
    AugmentedFactor *f = nullptr;
    ASSERT_EQ(chol_create_augmented_factor(env, &f, dim), 0);
    ASSERT_EQ(chol_order_augmented_system(env, lp, &view, f, 1), 0);
    ASSERT_EQ(chol_analyze_augmented_factor(env, lp, &view, f, 1, 0, AUG_KIND_SYSTEM), 0);
    f->use_indef = 0;
    ASSERT_EQ(chol_factor_augmented(env, lp, &view, f, 1, AUG_KIND_SYSTEM), 0);
    EXPECT_LT(max_difference(factor_product(f), k), 1e-12 * norm_inf(k));
    const Inertia in = inertia_of(env, f);
    EXPECT_EQ(in.negative, n);
    EXPECT_EQ(in.positive, m);
    chol_free_augmented_factor(env, &f);
    VRNfreeprob(api.env, &lp);
  }
}

// Once the structure has settled, factorizations of the same K give the same
// fronts bit for bit and charge the same work.
TEST(AugmentedOwnFactor, RepeatedFactorizationsAreIdentical) {
  std::unique_ptr<Qp> p(interior(14, 0.0));
  p->analyze(order_of(*p, Order::kRowsFirst));
  ASSERT_EQ(p->factor(), 0);  // delays settle the structure
  std::vector<std::vector<double>> blocks[2];
  uint64_t work[2] = {0, 0};
  for (int run = 0; run < 2; ++run) {
    WorkCounter *counter = env_counter(p->E());
    const uint64_t before = counter->count;
    ASSERT_EQ(p->factor(), 0);
    work[run] = counter->count - before;
    for (int s = 0; s < p->f->num_supernodes; ++s) {
      const double *b = p->f->sn_values[s];
      blocks[run].emplace_back(b, b + static_cast<int64_t>(p->f->sn_rows[s]) * p->f->sn_cols[s]);
    }
  }
  EXPECT_GT(work[0], 0u);
  EXPECT_EQ(work[0], work[1]);
  ASSERT_EQ(blocks[0].size(), blocks[1].size());
  for (size_t s = 0; s < blocks[0].size(); ++s) {
    ASSERT_EQ(blocks[0][s].size(), blocks[1][s].size());
    if (!blocks[0][s].empty()) {
      EXPECT_EQ(std::memcmp(blocks[0][s].data(), blocks[1][s].data(), sizeof(double) * blocks[0][s].size()), 0);
    }
  }
}

// Memory running out at any step returns 1001 and leaves a record that the
// next factorization (with memory) completes correctly.
TEST(AugmentedOwnFactor, FailingAllocatorLeavesARecordThatRefactors) {
  bool succeeded = false;
  for (int budget = 0; budget < 500 && !succeeded; ++budget) {
    std::unique_ptr<Qp> p(interior(8, 0.0));
    p->analyze(order_of(*p, Order::kRowsFirst));
    Environment *env = p->E();
    Allocator *saved = env->allocator;
    vtest::FailingAllocator fa(budget);
    env->allocator = &fa.base;
    const int st = p->factor();
    chol_free_augmented_numeric(env, p->f);
    env->allocator = saved;
    if (st) {
      EXPECT_EQ(st, VRNERR_NO_MEMORY) << "budget " << budget;
    } else {
      succeeded = true;
    }
    ASSERT_EQ(p->factor(), 0) << "budget " << budget;
    const Dense k = p->dense();
    EXPECT_LT(max_difference(factor_product(p->f), k), 1e-12 * norm_inf(k)) << "budget " << budget;
    EXPECT_EQ(inertia_of(env, p->f).negative, p->c);
  }
  EXPECT_TRUE(succeeded);
}

// ---------------------------------------------------------------------------
// The factor of σ·Q for presolve

namespace {

// A problem over c columns with only the quadratic objective ½ x'Qx.
struct QOnly : Qp {
  QOnly(const Dense &q, int objsen = 1) : Qp(Dense{}, q, std::vector<double>(q.size(), 0.0), objsen) {}
  AugmentedFactor *factor_of_q() const { return lp->qp ? lp->qp->augmented : nullptr; }
  // σ·Q over the quadratic-list positions.
  Dense scaled_q() const {
    const QMatrix *qm = lp->qp->q;
    Dense k(qm->nquad, std::vector<double>(qm->nquad, 0.0));
    for (int i = 0; i < qm->nquad; ++i)
      for (int j = 0; j < qm->nquad; ++j) k[i][j] = sigma * q[qm->list[i]][qm->list[j]];
    return k;
  }
};

}  // namespace

// Q = M·S·Mᵀ with M unit lower triangular and S diagonal has the inertia of S
// (Sylvester); the factor of σ·Q reproduces it with the inertia of σ·S.
TEST(QFactorForPresolve, ReproducesSigmaQWithItsInertia) {
  struct Case {
    std::vector<double> s;
    int objsen;
  };
  const Case cases[] = {{{2, -1, 3, -0.5, 1}, 1}, {{2, -1, 3, -0.5, 1}, -1}, {{1, 1, 1, 1}, 1},
                        {{-2, -3, 1}, 1},         {{0.5, -4, 2, 1, -1, 3}, 1}};
  for (const Case &cs : cases) {
    const int n = static_cast<int>(cs.s.size());
    Dense mm(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) {
      mm[i][i] = 1;
      for (int j = 0; j < i; ++j) mm[i][j] = 0.3 * ((i * 7 + j * 3) % 5 - 2);
    }
    Dense q(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) q[i][j] += mm[i][k] * cs.s[k] * mm[j][k];
    QOnly p(q, cs.objsen);
    ASSERT_EQ(chol_refactor_q_for_presolve(p.E(), p.lp), 0);
    AugmentedFactor *f = p.factor_of_q();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->use_indef, 0);
    ASSERT_EQ(f->dim, n);
    const Dense k = p.scaled_q();
    EXPECT_LT(max_difference(factor_product(f), k), 1e-12 * norm_inf(k));
    int pos = 0, neg = 0;
    for (double v : cs.s) (v * cs.objsen > 0 ? pos : neg)++;
    const Inertia in = inertia_of(p.E(), f);
    EXPECT_EQ(in.positive, pos);
    EXPECT_EQ(in.negative, neg);
    // A second rebuild replaces the factor with an equal one.
    ASSERT_EQ(chol_refactor_q_for_presolve(p.E(), p.lp), 0);
    EXPECT_LT(max_difference(factor_product(p.factor_of_q()), k), 1e-12 * norm_inf(k));
  }
}

// The entry counts: per position and in total, with the 2×2 and negative
// pivots, on factors whose L and D the test knows.
TEST(QFactorForPresolve, CountsTheEntriesOfTheRewrittenQ) {
  struct Case {
    const char *name;
    Dense q;
    int n_2x2, n_negative;
    int64_t total;
    std::vector<int> counts;  // by quadratic-list position, when fixed by the case
  };
  const Case cases[] = {
      // Diagonal and positive: L = I, one entry per position.
      {"diagonal", {{3, 0, 0}, {0, 1, 0}, {0, 0, 2}}, 0, 0, 3, {1, 1, 1}},
      // One negative pivot among three.
      {"negative", {{2, 0, 0}, {0, -3, 0}, {0, 0, 5}}, 0, 1, 3, {1, 1, 1}},
      // A pivot of 1e-30 (√|d| below 1e-13) contributes nothing.
      {"negligible", {{1, 0}, {0, 1e-30}}, 0, 0, 1, {1, 0}},
      // [0 1; 1 0]: one 2×2 pivot with eigenvalues ±1, both positions needed.
      {"swap", {{0, 1}, {1, 0}}, 1, 0, 2, {1, 1}},
      // [2 1; 1 2]: two pivots and one multiplier of 1/2.
      {"coupled", {{2, 1}, {1, 2}}, 0, 0, 3, {}},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.name);
    QOnly p(cs.q);
    ASSERT_EQ(chol_refactor_q_for_presolve(p.E(), p.lp), 0);
    AugmentedFactor *f = p.factor_of_q();
    ASSERT_NE(f, nullptr);
    int n2 = -1, nneg = -1;
    chol_count_factor_entries(f, env_counter(p.E()), &n2, &nneg);
    EXPECT_EQ(n2, cs.n_2x2);
    EXPECT_EQ(nneg, cs.n_negative);
    EXPECT_EQ(f->entry_total, cs.total);
    const int32_t *map = nullptr, *counts = nullptr;
    chol_get_q_factor_counts(p.lp, &map, &counts);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(counts, nullptr);
    int64_t sum = 0;
    for (int i = 0; i < f->dim; ++i) sum += counts[i];
    EXPECT_EQ(sum, cs.total);
    for (size_t i = 0; i < cs.counts.size(); ++i) EXPECT_EQ(counts[i], cs.counts[i]) << "position " << i;
    for (int j = 0; j < p.c; ++j) EXPECT_EQ(map[j], p.lp->qp->q->pos[j]);
  }
}

// Eigenvalues λ1 ≥ λ2 and unit, orthogonal eigenvectors: A·v = λ·v checked
// by the test's own product.
TEST(QFactorForPresolve, EigenDecompositionOfATwoByTwoBlock) {
  struct Block {
    double a, b, c;
  };
  const Block blocks[] = {{2, 1, 2}, {0, 1, 0}, {1, 0, -1}, {-3, 2, 5}, {1e-8, 1, 1e8}, {4, -0.5, 4}, {-1, 3, -7}};
  for (const Block &k : blocks) {
    SCOPED_TRACE(testing::Message() << k.a << " " << k.b << " " << k.c);
    double l1 = 0, l2 = 0, p = 0, q = 0, r = 0, s = 0;
    chol_eigen_2x2(&l1, &l2, &p, &q, &r, &s, k.a, k.b, k.c);
    const double scale = std::fabs(k.a) + std::fabs(k.b) + std::fabs(k.c);
    EXPECT_GE(l1, l2);
    EXPECT_NEAR(l1 + l2, k.a + k.c, 1e-12 * scale);
    EXPECT_NEAR(l1 * l2, k.a * k.c - k.b * k.b, 1e-9 * scale * scale);
    EXPECT_NEAR(p * p + q * q, 1.0, 1e-14);
    EXPECT_NEAR(r * r + s * s, 1.0, 1e-14);
    EXPECT_NEAR(p * r + q * s, 0.0, 1e-12);
    EXPECT_NEAR(k.a * p + k.b * q, l1 * p, 1e-12 * scale);
    EXPECT_NEAR(k.b * p + k.c * q, l1 * q, 1e-12 * scale);
    EXPECT_NEAR(k.a * r + k.b * s, l2 * r, 1e-12 * scale);
    EXPECT_NEAR(k.b * r + k.c * s, l2 * s, 1e-12 * scale);
  }
}

// ---------------------------------------------------------------------------
// The dense kernels of the indefinite factorization, against the test's own
// products, with the work their rates give.

namespace {

// Column-major r × c with leading dimension ld, entries from a fixed pattern
// (with some exact zeros).
std::vector<double> dense_block(int r, int c, int ld, int seed) {
  std::vector<double> v(static_cast<size_t>(ld) * (c > 0 ? c : 1), 0.0);
  for (int j = 0; j < c; ++j)
    for (int i = 0; i < r; ++i) {
      const int h = (i * 7 + j * 13 + seed * 5) % 11;
      v[i + static_cast<size_t>(j) * ld] = h == 0 ? 0.0 : 0.25 * (h - 5);
    }
  return v;
}

uint64_t charged(const std::function<void(WorkCounter *)> &run) {
  WorkCounter w{0, 0};
  run(&w);
  return w.count;
}

}  // namespace

TEST(IndefKernels, LowerProductAccumulatesOrClearsTheTriangle) {
  struct Case {
    int k, n;
    double alpha, beta;
  };
  for (const Case cs : {Case{5, 3, -1.0, 1.0}, Case{4, 2, 0.5, 0.0}, Case{6, 0, 1.0, 0.0}, Case{3, 0, 1.0, 1.0},
                        Case{1, 4, 2.0, 1.0}}) {
    SCOPED_TRACE(testing::Message() << "k " << cs.k << " n " << cs.n << " beta " << cs.beta);
    const int lda = cs.k + 2, ldb = cs.k + 1, ldc = cs.k + 3;
    const std::vector<double> a = dense_block(cs.k, cs.n, lda, 1), b = dense_block(cs.k, cs.n, ldb, 2);
    std::vector<double> c = dense_block(ldc, cs.k, ldc, 3);
    const std::vector<double> c0 = c;
    const uint64_t work = charged([&](WorkCounter *w) {
      chol_indef_gemmt(cs.k, cs.n, a.data(), lda, b.data(), ldb, cs.alpha, cs.beta, c.data(), ldc, w);
    });
    for (int col = 0; col < cs.k; ++col)
      for (int r = 0; r < ldc; ++r) {
        const size_t at = r + static_cast<size_t>(col) * ldc;
        if (r < col || r >= cs.k) {
          EXPECT_EQ(c[at], c0[at]) << "outside the lower triangle";
          continue;
        }
        double want = cs.beta == 0 ? 0.0 : c0[at];
        for (int j = 0; j < cs.n; ++j) want += cs.alpha * a[r + static_cast<size_t>(j) * lda] * b[col + static_cast<size_t>(j) * ldb];
        EXPECT_NEAR(c[at], want, 1e-14);
      }
    const uint64_t k = cs.k, n = cs.n;
    const uint64_t want_work = (n == 0 && cs.beta != 0) ? 0 : k * (k + 1) / 2 + n * k * (k + 1) + n * k;
    EXPECT_EQ(work, want_work);
  }
}

TEST(IndefKernels, RectangleProductAxpyAndBlockDiagonal) {
  // C = A·Bᵀ with a zero column of B: charged in full all the same.
  const int r = 5, k = 3, n = 4, lda = 6, ldb = 4, ldc = 7;
  std::vector<double> a = dense_block(r, n, lda, 4), b = dense_block(k, n, ldb, 5);
  for (int i = 0; i < k; ++i) b[i + static_cast<size_t>(2) * ldb] = 0.0;
  std::vector<double> c(static_cast<size_t>(ldc) * k, 9.0);
  const uint64_t work = charged([&](WorkCounter *w) {
    chol_indef_gemm(r, k, n, a.data(), lda, b.data(), ldb, c.data(), ldc, w);
  });
  for (int col = 0; col < k; ++col)
    for (int i = 0; i < r; ++i) {
      double want = 0;
      for (int j = 0; j < n; ++j) want += a[i + static_cast<size_t>(j) * lda] * b[col + static_cast<size_t>(j) * ldb];
      EXPECT_NEAR(c[i + static_cast<size_t>(col) * ldc], want, 1e-14);
    }
  EXPECT_EQ(work, uint64_t{r * k + n * (2 * r * k + k)});
  // y += a·x: a NaN multiplier updates y, only an exact zero skips.
  std::vector<double> x = {1, 2, 3}, y = {1, 1, 1};
  EXPECT_EQ(charged([&](WorkCounter *w) { chol_indef_axpy(3, x.data(), y.data(), w, 0.0); }), 0u);
  EXPECT_EQ(y, (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(charged([&](WorkCounter *w) { chol_indef_axpy(3, x.data(), y.data(), w, -2.0); }), 6u);
  EXPECT_EQ(y, (std::vector<double>{-1, -3, -5}));
  EXPECT_EQ(charged([&](WorkCounter *w) { chol_indef_axpy(3, x.data(), y.data(), w, std::nan("")); }), 6u);
  for (double v : y) EXPECT_TRUE(std::isnan(v));
  // W = A·D: a column scaling without 2×2 blocks, and each 2×2 block
  // [d_f e; e d_s] mixing its two columns.
  double diag[4] = {2, -1, 3, 0.5}, off[3] = {0.25, 0, 0};
  int32_t first[3] = {1, 0, 0}, second[3] = {2, 0, 0};
  for (int pairs : {0, 1}) {
    BlockDiagonal d{diag, off, second, first, pairs, 4};
    const int rows = 3, ld = 5;
    const std::vector<double> l = dense_block(rows, 4, ld, 6);
    std::vector<double> w(static_cast<size_t>(rows) * 4, 7.0);
    const uint64_t units = charged([&](WorkCounter *wc) { chol_indef_apply_block_diagonal(&d, rows, l.data(), ld, w.data(), wc); });
    for (int col = 0; col < 4; ++col)
      for (int i = 0; i < rows; ++i) {
        double want = l[i + static_cast<size_t>(col) * ld] * diag[col];
        if (pairs && col == 1) want += off[0] * l[i + static_cast<size_t>(2) * ld];
        if (pairs && col == 2) want += off[0] * l[i + static_cast<size_t>(1) * ld];
        EXPECT_NEAR(w[i + static_cast<size_t>(col) * rows], want, 1e-15);
      }
    EXPECT_EQ(units, uint64_t(3 * rows * 4 + 4 + pairs * (4 * rows + 3)));
  }
}

// ---------------------------------------------------------------------------
// Delayed columns assembled into their parent

namespace {

// A delayed block of `k` columns over the test's own child front: the lower
// triangle of the delayed part, then the rows below (global indices `below`),
// each value a distinct number the test can find again.
struct ChildFront {
  std::vector<double> values;
  std::vector<int32_t> cols;
  int ld = 0;
};
DelayedBlock *delayed_block(Environment *env, IndefSupernode *child, int32_t seq, ChildFront &cf,
                            const std::vector<int32_t> &cols, const std::vector<int32_t> &below, double base) {
  const int k = static_cast<int>(cols.size()), nb = static_cast<int>(below.size());
  cf.cols = cols;
  cf.ld = k + nb;
  cf.values.assign(static_cast<size_t>(cf.ld) * k, 0.0);
  for (int j = 0; j < k; ++j)
    for (int i = j; i < cf.ld; ++i) cf.values[i + static_cast<size_t>(j) * cf.ld] = base + 10 * j + i;
  auto *b = static_cast<DelayedBlock *>(mem_calloc(env->allocator, 1, sizeof(DelayedBlock)));
  b->source = child;
  b->seq = seq;
  b->ndelayed = k;
  b->nrows = cf.ld;
  b->ld = cf.ld;
  b->cols = cf.cols.data();
  b->rows_below = mem_alloc_n<int32_t>(env, nb);
  std::copy(below.begin(), below.end(), b->rows_below);
  b->num_below = nb;
  b->values = cf.values.data();
  return b;
}

}  // namespace

// Children 7 and 4 delay 2 and 3 columns into parent 8 (one own column P = 20
// with rows 21 and 23 below): the new front's first columns are child 7's,
// then child 4's, then the parent's own; every value lands at the rows and
// columns of its global indices.  A parent front on top of its thread's pool
// grows in place; one that is not gets a new front.
TEST(DelayedAssembly, BlocksInSequenceOrderAtTheirIndices) {
  for (bool on_top : {true, false}) {
    SCOPED_TRACE(on_top ? "front on top of the pool" : "front below another block");
    vtest::ApiEnv api;
    Environment *env = env_from_handle(api.env);
    const int32_t nsuper = 9;
    std::vector<int32_t> cols(nsuper, 3), rows(nsuper, 3);
    cols[8] = 1;
    IndefFactor *f = nullptr;
    ASSERT_EQ(chol_create_indef_factor(env, &f, 25, nsuper, cols.data(), rows.data(), 0), 0);
    IndefSupernode *parent = f->supers[8];
    parent->col_ind[0] = 20;
    parent->row_ind[0] = 21;
    parent->row_ind[1] = 23;
    // A pool chunk with room for the growth, then the parent's front on top.
    double *front = nullptr;
    ASSERT_EQ(chol_pool_alloc(env, f, &front, 200, 0), 0);
    chol_pool_release(f, 200, 0);
    ASSERT_EQ(chol_pool_alloc(env, f, &front, 3, 0), 0);
    front[0] = 1.0;   // (P, P)
    front[1] = 2.0;   // (21, P)
    front[2] = 3.0;   // (23, P)
    parent->front = front;
    double *other = nullptr;
    if (!on_top) {
      ASSERT_EQ(chol_pool_alloc(env, f, &other, 4, 0), 0);
    }
    ChildFront c7, c4;
    // Child 7: columns 14, 15 with rows 20 (the parent's column) and 23 below.
    DelayedBlock *b7 = delayed_block(env, f->supers[7], 7, c7, {14, 15}, {20, 23}, 100);
    // Child 4: columns 5, 6, 7 with row 21 below.
    DelayedBlock *b4 = delayed_block(env, f->supers[4], 4, c4, {5, 6, 7}, {21}, 200);
    const int last = parent->num_lists - 1;
    parent->delayed[last] = b7;  // the later child on the last thread's list
    b4->next = parent->delayed[0];
    parent->delayed[0] = b4;
    if (last == 0) b4->next = b7;
    ASSERT_EQ(chol_assemble_delayed_columns(env, parent, f, 8, 0), 0);
    ASSERT_EQ(parent->ncols, 6);
    ASSERT_EQ(parent->nrows, 8);
    EXPECT_EQ(std::vector<int32_t>(parent->col_ind, parent->col_ind + 6), (std::vector<int32_t>{14, 15, 5, 6, 7, 20}));
    EXPECT_EQ(std::vector<int32_t>(parent->row_ind, parent->row_ind + 2), (std::vector<int32_t>{21, 23}));
    EXPECT_EQ(parent->flags & 2, 2);
    for (int t = 0; t < parent->num_lists; ++t) EXPECT_EQ(parent->delayed[t], nullptr);
    if (on_top) {
      EXPECT_EQ(parent->front, front);
    } else {
      EXPECT_NE(parent->front, front);
    }
    // The expected lower triangle, by global index.
    std::vector<int32_t> index = {14, 15, 5, 6, 7, 20, 21, 23};
    auto at = [&](int32_t g) { return static_cast<int>(std::find(index.begin(), index.end(), g) - index.begin()); };
    std::vector<std::vector<double>> want(8, std::vector<double>(6, 0.0));
    auto put = [&](int32_t gr, int32_t gc, double v) {
      int r = at(gr), c = at(gc);
      if (r < c) std::swap(r, c);
      want[r][c] += v;
    };
    put(20, 20, 1.0);
    put(21, 20, 2.0);
    put(23, 20, 3.0);
    for (const auto &[cf, below] : {std::pair<ChildFront *, std::vector<int32_t>>{&c7, {20, 23}},
                                    std::pair<ChildFront *, std::vector<int32_t>>{&c4, {21}}}) {
      const int k = static_cast<int>(cf->cols.size());
      for (int j = 0; j < k; ++j) {
        for (int i = j; i < k; ++i) put(cf->cols[i], cf->cols[j], cf->values[i + static_cast<size_t>(j) * cf->ld]);
        for (size_t t = 0; t < below.size(); ++t)
          put(below[t], cf->cols[j], cf->values[k + t + static_cast<size_t>(j) * cf->ld]);
      }
    }
    for (int c = 0; c < 6; ++c)
      for (int r = c; r < 8; ++r) EXPECT_EQ(parent->front[r + static_cast<int64_t>(c) * 8], want[r][c]) << r << "," << c;
    chol_release_indef_factor(env, &f);
  }
}
