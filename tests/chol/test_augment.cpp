// The QP barrier's augmented factor: the ordering and symbolic analysis of
// K = [D_x − σQ, Aᵀ; A, D_r] and of Q, checked against the test's own dense
// symbolic elimination in the ordering found (supernode row lists, their
// maximality, the tree and the statistics); the columns-before-rows classes
// and the dense-column rule; the statistics lines; and the IndefFactor road
// (set-up, refactorization with its accuracy check and tolerance escalation,
// refined solve) on KKT matrices the test makes, whose solutions it checks by
// its own extended-precision product and whose inertia it knows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "chol/augfactor.h"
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

// A quadratic program with c columns and m rows loaded through the API, the
// row-wise copy of A and the diagonal D the test makes, and the view of them
// the factor reads.  System numbering: columns, then rows.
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

  Qp(Dense a_in, Dense q_in, std::vector<double> d_in, int objsen = 1, int threads = 1, bool separable = false)
      : c(static_cast<int>(q_in.size())),
        m(static_cast<int>(a_in.size())),
        a(std::move(a_in)),
        q(std::move(q_in)),
        sigma(objsen),
        d(std::move(d_in)) {
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_THREADS, threads), 0);
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0), 0);
    lp = densetest::load_dense_qp(env, "aug", a, q, objsen, separable);
    densetest::row_copy(a, c, row_beg, row_col, row_val);
    quad.assign(c > 0 ? c : 1, -1);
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
  vrnlp *L() const { return lp; }
  int n() const { return c + m; }
  bool has_q() const { return densetest::any_nonzero(q); }
  bool general_q() const {
    for (int i = 0; i < c; ++i)
      for (int j = 0; j < c; ++j)
        if (i != j && q[i][j] != 0) return true;
    return false;
  }
  // K in the system numbering from the test's own data.
  Dense dense(bool with_q) const {
    return densetest::dense_k(a, q, d, sigma, with_q);
  }
  // The pattern of K's graph (no self loops) as the analysis should see it.
  std::vector<std::vector<char>> pattern(bool with_q) const {
    std::vector<std::vector<char>> g(n(), std::vector<char>(n(), 0));
    for (int r = 0; r < m; ++r)
      for (int j = 0; j < c; ++j)
        if (a[r][j] != 0) g[j][c + r] = g[c + r][j] = 1;
    if (with_q)
      for (int i = 0; i < c; ++i)
        for (int j = 0; j < c; ++j)
          if (i != j && q[i][j] != 0) g[i][j] = 1;
    return g;
  }
  int order_and_analyze(int include_q, int print = 0) {
    if (!f) {
      const int st = chol_create_augmented_factor(E(), &f, n());
      if (st) return st;
    }
    int st = chol_order_augmented_system(E(), L(), &view, f, include_q);
    if (!st) st = chol_analyze_augmented_factor(E(), L(), &view, f, include_q, print, AUG_KIND_SYSTEM);
    return st;
  }
};

// The test's dense symbolic elimination of a graph in the order perm: for each
// position the set of later positions in L's column.
struct Elimination {
  std::vector<std::set<int>> below;
  std::vector<int> pos;
};

Elimination eliminate(const std::vector<std::vector<char>> &g, const int32_t *perm) {
  const int n = static_cast<int>(g.size());
  Elimination e;
  e.below.assign(n, {});
  e.pos.assign(n, -1);
  for (int i = 0; i < n; ++i) e.pos[perm[i]] = i;
  std::vector<std::vector<int>> children(n);
  for (int i = 0; i < n; ++i) {
    const int v = perm[i];
    for (int u = 0; u < n; ++u)
      if (g[v][u] && e.pos[u] > i) e.below[i].insert(e.pos[u]);
    for (int ch : children[i])
      for (int p : e.below[ch])
        if (p != i) e.below[i].insert(p);
    if (!e.below[i].empty()) children[*e.below[i].begin()].push_back(i);
  }
  return e;
}

// The analysis in factor f against the elimination of graph g: perm a
// permutation with inv_perm its inverse; every node the pivot of exactly one
// supernode, whose columns are consecutive positions; each pivot column's
// structure the row list from that column on; no supernode that the next
// column could have joined; the tree and the statistics.
void check_analysis(const AugmentedFactor *f, const std::vector<std::vector<char>> &g) {
  const int n = static_cast<int>(g.size());
  ASSERT_EQ(f->dim, n);
  std::vector<int> seen(n, 0);
  for (int i = 0; i < n; ++i) {
    ASSERT_GE(f->perm[i], 0);
    ASSERT_LT(f->perm[i], n);
    ++seen[f->perm[i]];
    EXPECT_EQ(f->inv_perm[f->perm[i]], i);
  }
  for (int v = 0; v < n; ++v) ASSERT_EQ(seen[v], 1) << v;
  const Elimination e = eliminate(g, f->perm);
  const int ns = f->num_supernodes;
  int next = 0;
  double nnz = 0, flops = 0, ints = 0;
  for (int s = 0; s < ns; ++s) {
    const int c = f->sn_cols[s], r = f->sn_rows[s];
    ASSERT_GE(c, 1);
    ASSERT_GE(r, c);
    const int32_t *list = f->sn_rowind[s];
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(f->sn_values[s], nullptr);
    EXPECT_EQ(f->sn_pivot_kind[s], nullptr);
    for (int k = 0; k < c; ++k) {
      ASSERT_EQ(f->perm[next + k], list[k]) << "supernode " << s;
      EXPECT_EQ(f->node_supernode[list[k]], s);
      std::set<int> want;
      want.insert(next + k);
      want.insert(e.below[next + k].begin(), e.below[next + k].end());
      std::set<int> got;
      for (int t = k; t < r; ++t) got.insert(e.pos[list[t]]);
      EXPECT_EQ(got.size(), static_cast<size_t>(r - k)) << "duplicate rows in supernode " << s;
      EXPECT_EQ(got, want) << "supernode " << s << " column " << k;
      nnz += static_cast<double>(want.size());
      flops += static_cast<double>(want.size() * want.size());
    }
    ints += r - c;
    const int last = next + c - 1;
    next += c;
    if (next < n) {
      // The next column would have joined when its structure were this one's rows below.
      std::set<int> rest, follow;
      for (int t = c; t < r; ++t) rest.insert(e.pos[list[t]]);
      follow.insert(next);
      follow.insert(e.below[next].begin(), e.below[next].end());
      EXPECT_NE(rest, follow) << "supernode " << s << " is not maximal";
    }
    const int want_parent = e.below[last].empty() ? ns : f->node_supernode[f->perm[*e.below[last].begin()]];
    EXPECT_EQ(f->sn_parent[s], want_parent) << s;
  }
  EXPECT_EQ(next, n);
  for (int s = 0; s < ns; ++s) {
    std::vector<int> kids, want;
    for (int t = f->sn_first_child[s]; t != -1; t = f->sn_next_sibling[t]) kids.push_back(t);
    for (int t = ns - 1; t >= 0; --t)
      if (f->sn_parent[t] == s) want.push_back(t);
    EXPECT_EQ(kids, want) << s;
  }
  EXPECT_EQ(f->factor_nonzeros, nnz);
  EXPECT_EQ(f->factor_flops, flops);
  EXPECT_EQ(f->int_space, ints);
}

// The IndefFactor's partition right after set-up against the elimination of
// graph g: its internal order (to_system) is an elimination order with the
// same fill as the analysis' (perm); each block holds the structure of its
// columns (a column's later entries are the block's later columns or its rows
// below); and the explicit zeros of a block are at most the amalgamation's
// share of its entries.  Returns whether any supernodes were merged.
bool check_amalgamated(const AugmentedFactor *f, const std::vector<std::vector<char>> &g) {
  const IndefFactor *x = f->indef;
  const int n = static_cast<int>(g.size());
  EXPECT_EQ(x->n, n);
  const Elimination analysis = eliminate(g, f->perm), e = eliminate(g, x->to_system);
  size_t fill_analysis = 0, fill = 0;
  for (int i = 0; i < n; ++i) {
    fill_analysis += analysis.below[i].size();
    fill += e.below[i].size();
  }
  EXPECT_EQ(fill, fill_analysis) << "the new order changes the fill";
  int next = 0;
  for (int t = 0; t < x->nsuper; ++t) {
    const IndefSupernode *node = x->supers[t];
    const int c = node->ncols, below = node->nrows - node->ncols;
    std::set<int> rows(node->row_ind, node->row_ind + below);
    EXPECT_EQ(rows.size(), static_cast<size_t>(below)) << t;
    double exact = 0;
    for (int k = 0; k < c; ++k) {
      const int col = next + k;
      EXPECT_EQ(node->col_ind[k], col);
      EXPECT_EQ(x->col_super[col], t);
      for (int later : e.below[col])
        EXPECT_TRUE(later < next + c || rows.count(later)) << "supernode " << t << " misses " << later;
      exact += 1.0 + static_cast<double>(e.below[col].size());
    }
    const double entries = static_cast<double>(c) * (c + below) - static_cast<double>(c) * (c - 1) / 2;
    EXPECT_LE(entries - exact, kAmalgamationZeroShare * entries + 1e-9) << "supernode " << t;
    next += c;
  }
  EXPECT_EQ(next, n);
  return x->nsuper < f->num_supernodes;
}

// A KKT fixture: c columns, m = c/2 rows of full row rank, Q tridiagonal with
// one far coupling and diagonally dominant (positive semi-definite), D_x
// negative, D_r = dy.
Qp *interior(int c, double dy, int objsen = 1, int threads = 1, bool far = true) {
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
  if (far && c > 2) q[0][c - 1] = q[c - 1][0] = 0.3;
  std::vector<double> d(c + m);
  for (int j = 0; j < c; ++j) d[j] = -(0.5 + 0.25 * (j % 5));
  for (int r = 0; r < m; ++r) d[c + r] = r % 3 == 0 ? 0.0 : dy;
  if (objsen < 0)  // −σQ is then +Q: keep the column block negative definite
    for (int j = 0; j < c; ++j) d[j] -= 6.0;
  return new Qp(a, q, d, objsen, threads);
}

// max_i |b − K·x|_i / (‖K‖∞·‖x‖∞ + ‖b‖∞) with the test's K, in long double.
double relative_residual(const Dense &k, const std::vector<double> &b, const std::vector<double> &x) {
  const int n = static_cast<int>(b.size());
  long double worst = 0, xinf = 0, binf = 0, norm = 0;
  for (int i = 0; i < n; ++i) {
    long double v = b[i], row = 0;
    for (int j = 0; j < n; ++j) {
      v -= static_cast<long double>(k[i][j]) * x[j];
      row += std::fabs(static_cast<long double>(k[i][j]));
    }
    worst = std::max(worst, std::fabs(v));
    xinf = std::max<long double>(xinf, std::fabs(static_cast<long double>(x[i])));
    binf = std::max<long double>(binf, std::fabs(static_cast<long double>(b[i])));
    norm = std::max(norm, row);
  }
  return static_cast<double>(worst / (norm * xinf + binf));
}

std::vector<double> rhs(int n) {
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = std::cos(0.7 * i) + (i % 4 == 0 ? 10.0 : 0.0);
  return b;
}

// The IndefFactor road on p: set-up, factorization, solve of the test's b;
// returns x (system numbering).
std::vector<double> indef_solve(Qp &p, int with_q, bool setup = true) {
  if (setup) {
    p.f->use_indef = 1;
    EXPECT_EQ(chol_setup_augmented_factor(p.E(), p.L(), &p.view, p.f, with_q), 0);
    if (!p.f->indef) return {};
  }
  EXPECT_EQ(chol_factor_augmented(p.E(), p.L(), &p.view, p.f, with_q, AUG_KIND_SYSTEM), 0);
  std::vector<double> x = rhs(p.n());
  EXPECT_EQ(chol_solve_augmented_system(p.E(), p.f, x.data()), 0);
  return x;
}

// Switches the supernode amalgamation back off at the end of a test.
struct AmalgamationOff {
  ~AmalgamationOff() { chol_set_supernode_amalgamation(0); }
};

}  // namespace

// The analysis of K matches the test's elimination in the ordering found, with
// and without Q's structure, for a general, a separable and no Q, and for a
// problem without rows; columns come before rows; quad_col marks the columns
// with quadratic terms.
TEST(AugmentedFactor, AnalysisMatchesTheTestsElimination) {
  struct Case {
    int c;
    int include_q;
    int shape;  // 0 the interior fixture, 1 its Q separable, 2 no Q, 3 no rows
  };
  const Case cases[] = {{12, 1, 0}, {12, 0, 0}, {9, 1, 1}, {10, 1, 2}, {7, 1, 3}, {30, 1, 0}};
  for (const Case &cs : cases) {
    std::unique_ptr<Qp> base(interior(cs.c, 1.0));
    Dense a = base->a, q = base->q;
    if (cs.shape == 1)
      for (int i = 0; i < cs.c; ++i)
        for (int j = 0; j < cs.c; ++j)
          if (i != j) q[i][j] = 0;
    if (cs.shape == 2) q.assign(cs.c, std::vector<double>(cs.c, 0.0));
    if (cs.shape == 3) a.clear();
    std::vector<double> d(base->d.begin(), base->d.begin() + cs.c);
    d.resize(cs.c + a.size(), 1.0);
    Qp p(a, q, d, 1, 1, cs.shape == 1);
    ASSERT_EQ(p.order_and_analyze(cs.include_q), 0) << cs.c << " " << cs.shape;
    SCOPED_TRACE(testing::Message() << "c " << cs.c << " include_q " << cs.include_q << " shape " << cs.shape);
    check_analysis(p.f, p.pattern(cs.include_q && p.general_q()));
    for (int i = 0; i < p.c; ++i) EXPECT_LT(p.f->perm[i], p.c) << "a row before column position " << i;
    for (int j = 0; j < p.c; ++j) {
      const bool quadratic = cs.include_q && p.q[j][j] != 0;
      EXPECT_EQ(p.quad[j], quadratic ? 1 : 0) << j;
    }
  }
}

// A column whose entries / 5 exceed the average column's (truncating) is
// ordered with the rows; one at the average's bound stays with the columns.
// With 10 columns and 95 entries (average 9): 45 entries stay, 50 move.
TEST(AugmentedFactor, DenseColumnIsOrderedWithTheRows) {
  for (int heavy : {45, 50}) {
    const int c = 10, m = 60;
    Dense a(m, std::vector<double>(c, 0.0));
    for (int r = 0; r < heavy; ++r) a[r][0] = 1.0 + r;
    int left = 95 - heavy;
    for (int j = 1; left > 0; j = j % (c - 1) + 1)
      for (int r = 0; r < m && left > 0; ++r)
        if (a[r][j] == 0 && (r * 7 + j) % 5 == 0) {
          a[r][j] = 2.0;
          --left;
          break;
        }
    Dense q(c, std::vector<double>(c, 0.0));
    std::vector<double> d(c + m, 1.0);
    Qp p(a, q, d);
    int nnz = 0;
    for (auto &row : p.a)
      for (double v : row) nnz += v != 0;
    ASSERT_EQ(nnz, 95);
    ASSERT_EQ(p.order_and_analyze(1), 0);
    check_analysis(p.f, p.pattern(false));
    const int leading = heavy / 5 > 95 / c ? c - 1 : c;
    std::set<int> first(p.f->perm, p.f->perm + leading);
    for (int v : first) EXPECT_LT(v, c) << "heavy " << heavy;
    // The dense column is eliminated among the rows, after some of them (its
    // degree is far above theirs); a column of class 0 comes before every row.
    if (leading == c - 1) {
      EXPECT_GT(p.f->inv_perm[0], c - 1);
    } else {
      EXPECT_LT(p.f->inv_perm[0], c);
    }
  }
}

// Orders the test chooses: a dense Q gives one supernode; a path gives a new
// supernode at every column but the last; isolated nodes are roots of one row
// and one column each, adding 0 to the integer space and 1 to the nonzeros
// and operations.
TEST(AugmentedFactor, SupernodesOfCliquesPathsAndIsolatedNodes) {
  struct Case {
    int shape;  // 0 dense Q, 1 path Q, 2 no Q
    int want_supernodes;
  };
  const int c = 6;
  const Case cases[] = {{0, 1}, {1, c - 1}, {2, c}};
  for (const Case &cs : cases) {
    Dense q(c, std::vector<double>(c, 0.0));
    for (int i = 0; i < c; ++i)
      for (int j = 0; j < c; ++j) {
        if (cs.shape == 0) q[i][j] = i == j ? c : 0.5;
        if (cs.shape == 1) q[i][j] = i == j ? 3.0 : (std::abs(i - j) == 1 ? -1.0 : 0.0);
        if (cs.shape == 2) q[i][j] = i == j ? 1.0 : 0.0;
      }
    Qp p(Dense{}, q, std::vector<double>(c, -1.0));
    ASSERT_EQ(chol_create_augmented_factor(p.E(), &p.f, c), 0);
    std::iota(p.f->perm, p.f->perm + c, 0);
    ASSERT_EQ(chol_analyze_augmented_factor(p.E(), p.L(), &p.view, p.f, 1, 0, AUG_KIND_SYSTEM), 0);
    check_analysis(p.f, p.pattern(true));
    EXPECT_EQ(p.f->num_supernodes, cs.want_supernodes) << cs.shape;
    if (cs.shape == 2) {
      for (int s = 0; s < c; ++s) {
        EXPECT_EQ(p.f->sn_rows[s], 1);
        EXPECT_EQ(p.f->sn_parent[s], c);
      }
      EXPECT_EQ(p.f->int_space, 0.0);
      EXPECT_EQ(p.f->factor_nonzeros, c);
      EXPECT_EQ(p.f->factor_flops, c);
    }
  }
}

// Q alone over its quadratic columns: the ordering of Q's graph lands in the
// QpData's augmented factor, and the analysis of kind 'q' matches the test's
// elimination of Q's pattern over the quadratic-column list.
TEST(AugmentedFactor, AnalysisOfQOverItsQuadraticColumns) {
  const int c = 9;
  Dense q(c, std::vector<double>(c, 0.0));
  const std::vector<int> quadratic = {0, 2, 3, 5, 6, 8};
  for (size_t i = 0; i < quadratic.size(); ++i) {
    const int u = quadratic[i];
    q[u][u] = 4.0;
    const int w = quadratic[(i + 2) % quadratic.size()];
    q[u][w] = q[w][u] = -1.0;
  }
  Qp p(Dense{{1, 1, 0, 0, 0, 0, 0, 0, 1}}, q, std::vector<double>(c + 1, -1.0));
  vrnlp *lp = p.L();
  ASSERT_NE(lp->qp, nullptr);
  const QMatrix *qm = qp_matrix_of(lp);
  ASSERT_EQ(qm->nquad, static_cast<int>(quadratic.size()));
  ASSERT_EQ(chol_create_augmented_factor(p.E(), &lp->qp->augmented, qm->nquad), 0);
  AugmentedFactor *f = lp->qp->augmented;
  ASSERT_EQ(chol_order_q_matrix(p.E(), lp->qp), 0);
  ASSERT_EQ(chol_analyze_augmented_factor(p.E(), lp, nullptr, f, 0, 0, AUG_KIND_Q), 0);
  const int nq = qm->nquad;
  std::vector<std::vector<char>> g(nq, std::vector<char>(nq, 0));
  for (int i = 0; i < nq; ++i)
    for (int j = 0; j < nq; ++j) g[i][j] = i != j && q[quadratic[i]][quadratic[j]] != 0;
  check_analysis(f, g);
  // The problem releases the factor with its quadratic data.
  VRNfreeprob(p.env, &p.lp);
}

// The statistics lines: exactly these texts with the record's figures, for
// kind 'b' and 'q', only with print set and the barrier display above 0.
TEST(AugmentedFactor, StatisticsLines) {
  struct Case {
    int display, print;
    bool printed;
  };
  const Case cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}, {2, 1, true}};
  for (const Case &cs : cases) {
    std::unique_ptr<Qp> p(interior(8, 1.0));
    vtest::TextCapture out;
    VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(VRNgetchannels(p->env, &results, &warning, &error, &log), 0);
    ASSERT_EQ(VRNaddfuncdest(p->env, results, &out, &vtest::TextCapture::put), 0);
    ASSERT_EQ(VRNsetintparam(p->env, VRN_PARAM_BARDISPLAY, cs.display), 0);
    ASSERT_EQ(p->order_and_analyze(1, cs.print), 0);
    const AugmentedFactor *f = p->f;
    char want[512];
    std::snprintf(want, sizeof want,
                  "Summary statistics for factor of Augmented system:\n"
                  "  Rows in Factor            = %d\n"
                  "  Integer space required    = %.0f\n"
                  "  Total non-zeros in factor = %.0f\n"
                  "  Total FP ops to factor    = %.0f\n",
                  p->n(), f->int_space, f->factor_nonzeros, f->factor_flops);
    EXPECT_EQ(out.text, cs.printed ? std::string(want) : std::string()) << cs.display << cs.print;
    ASSERT_EQ(VRNdelfuncdest(p->env, results, &out, &vtest::TextCapture::put), 0);
  }
}

// The IndefFactor road end to end on interior KKT matrices (minimisation and
// maximisation, with and without Q, equality rows with D_r = 0): after set-up
// the record's own block slots stay empty; the solve meets the test's
// extended-precision residual test; the inertia is n negative and m positive;
// a refactorization with a new D solves the new K.
TEST(AugmentedFactor, IndefRoadSolvesTheKktSystem) {
  struct Case {
    int c, objsen, with_q;
  };
  const Case cases[] = {{10, 1, 1}, {10, -1, 1}, {10, 1, 0}, {24, 1, 1}};
  for (const Case &cs : cases) {
    SCOPED_TRACE(testing::Message() << "c " << cs.c << " objsen " << cs.objsen << " with_q " << cs.with_q);
    std::unique_ptr<Qp> p(interior(cs.c, 0.5, cs.objsen));
    ASSERT_EQ(p->order_and_analyze(cs.with_q), 0);
    std::vector<double> x = indef_solve(*p, cs.with_q);
    ASSERT_EQ(x.size(), static_cast<size_t>(p->n()));
    for (int s = 0; s < p->f->num_supernodes; ++s) EXPECT_EQ(p->f->sn_values[s], nullptr);
    EXPECT_LT(relative_residual(p->dense(cs.with_q == 1), rhs(p->n()), x), 1e-12);
    int32_t pos = -1, neg = -1, zero = -1;
    chol_augmented_inertia(p->E(), p->f, &pos, &neg, &zero);
    EXPECT_EQ(neg, p->c);
    EXPECT_EQ(pos, p->m);
    EXPECT_EQ(zero, 0);
    EXPECT_DOUBLE_EQ(p->f->indef->pivot_tol, 0.001);
    // A later iteration's D: columns further from their bounds, rows regularised.
    for (int j = 0; j < p->c; ++j) p->d[j] *= 3.0 + j % 2;
    for (int r = 0; r < p->m; ++r) p->d[p->c + r] = 1e-3 * (r + 1);
    x = indef_solve(*p, cs.with_q, false);
    EXPECT_LT(relative_residual(p->dense(cs.with_q == 1), rhs(p->n()), x), 1e-12);
    chol_augmented_inertia(p->E(), p->f, &pos, &neg, &zero);
    EXPECT_EQ(neg, p->c);
    EXPECT_EQ(pos, p->m);
  }
}

// The accuracy check: a factor that solves K passes at once and keeps the
// pivot tolerance of hidden parameter 3028; a singular K (two rows opposite,
// D_r = 0 there) whose range misses the check vector fails at every
// tolerance, which escalates 0.001 → 0.01 → 0.1 and stays at the cap.
TEST(AugmentedFactor, AccuracyCheckEscalatesThePivotTolerance) {
  struct Case {
    bool singular;
    double start;
    double want;
  };
  const Case cases[] = {{false, 0.001, 0.001}, {false, 0.05, 0.05}, {true, 0.001, 0.1}};
  for (const Case &cs : cases) {
    Dense a = {{1, 2, 0, 1, 0}, {0, 1, 1, 0, 1}, {-1, -2, 0, -1, 0}};
    Dense q(5, std::vector<double>(5, 0.0));
    for (int j = 0; j < 5; ++j) q[j][j] = 1.0;
    q[0][4] = q[4][0] = 0.5;
    std::vector<double> d = {-1, -2, -1.5, -1, -0.5, 0, 1, 0};
    if (!cs.singular) a[2] = {0, 0, 1, 0, -1};
    Qp p(a, q, d);
    ASSERT_EQ(VRNsetdblparam(p.env, 3028, cs.start), 0);
    ASSERT_EQ(p.order_and_analyze(1), 0);
    p.f->use_indef = 1;
    ASSERT_EQ(chol_setup_augmented_factor(p.E(), p.L(), &p.view, p.f, 1), 0);
    ASSERT_NE(p.f->indef, nullptr);
    EXPECT_DOUBLE_EQ(p.f->indef->pivot_tol, cs.start);
    ASSERT_EQ(chol_factor_augmented_system(p.E(), &p.view, p.f), 0);
    EXPECT_DOUBLE_EQ(p.f->indef->pivot_tol, cs.want) << cs.singular << " " << cs.start;
    if (!cs.singular) {
      std::vector<double> x = rhs(p.n());
      ASSERT_EQ(chol_solve_augmented_system(p.E(), p.f, x.data()), 0);
      EXPECT_LT(relative_residual(p.dense(true), rhs(p.n()), x), 1e-12);
    } else {
      // Once capped, a further refactorization keeps the tolerance at 0.1.
      ASSERT_EQ(chol_factor_augmented_system(p.E(), &p.view, p.f), 0);
      EXPECT_DOUBLE_EQ(p.f->indef->pivot_tol, 0.1);
      int32_t pos = 0, neg = 0, zero = 0;
      chol_augmented_inertia(p.E(), p.f, &pos, &neg, &zero);
      EXPECT_EQ(zero, 1);
    }
  }
}

// Σ_i |(K·z)_i − 1/N| for z = K⁻¹·(1/N, …, 1/N) by the factor's plain solve,
// K·z formed by the test in long double.
double check_miss(const Qp &p, IndefFactor *f, bool with_q) {
  const int n = p.n();
  std::vector<double> z(n, 1.0 / n);
  EXPECT_EQ(chol_indef_solve(p.E(), f, z.data()), 0);
  std::vector<double> zs(n);
  for (int i = 0; i < n; ++i) zs[f->to_system[i]] = z[i];
  const Dense k = p.dense(with_q);
  long double miss = 0;
  for (int i = 0; i < n; ++i) {
    long double v = 0;
    for (int j = 0; j < n; ++j) v += static_cast<long double>(k[i][j]) * zs[j];
    miss += std::fabs(v - 1.0L / n);
  }
  return static_cast<double>(miss);
}

// An ill-conditioned KKT matrix of a linear program (D spread over sixteen
// orders, equality rows unregularised, as late iterations give): factored
// once at 0.001 the test's own check fails, so the refactorization escalates;
// it stops at the first tolerance whose factor passes the check, or at the
// cap 0.1; and the refined solve still meets the residual test.
TEST(AugmentedFactor, IllConditionedSystemEscalatesUntilTheCheckPasses) {
  auto make = [] {
    std::unique_ptr<Qp> base(interior(10, 1e-8));
    std::vector<double> d = base->d;
    for (int j = 0; j < base->c; ++j) d[j] = j % 2 ? -1e8 : -1e-8;
    for (int r = 0; r < base->m; ++r) d[base->c + r] = r % 3 == 0 ? 0.0 : 1e-8;
    return std::make_unique<Qp>(base->a, Dense(base->c, std::vector<double>(base->c, 0.0)), d);
  };
  std::unique_ptr<Qp> once = make();
  ASSERT_EQ(once->order_and_analyze(1), 0);
  once->f->use_indef = 1;
  ASSERT_EQ(chol_setup_augmented_factor(once->E(), once->L(), &once->view, once->f, 1), 0);
  ASSERT_EQ(chol_factor_indef_numeric(once->E(), once->f->indef), 0);
  EXPECT_GT(check_miss(*once, once->f->indef, true), 1e-6);

  std::unique_ptr<Qp> p = make();
  ASSERT_EQ(p->order_and_analyze(1), 0);
  std::vector<double> x = indef_solve(*p, 1);
  const double tol = p->f->indef->pivot_tol;
  EXPECT_TRUE(tol == 0.01 || std::fabs(tol - 0.1) < 1e-15) << tol;
  if (tol < 0.1) {
    EXPECT_LE(check_miss(*p, p->f->indef, true), 1e-6);
  }
  EXPECT_LT(relative_residual(p->dense(true), rhs(p->n()), x), 1e-12);
}

// At 1, 2 and 4 threads, with and without the amalgamation, the whole road
// (ordering, analysis, set-up, factor, solve) repeats bitwise with identical
// work from run to run.
TEST(AugmentedFactor, IndefRoadRepeatsAtEachThreadCount) {
  const AmalgamationOff amalgamation_off;   // later tests run with the default
  for (int amalgamate : {0, 1})
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE(amalgamate ? "amalgamated" : "fundamental supernodes");
      std::vector<double> first;
      uint64_t first_work = 0;
      for (int run = 0; run < 2; ++run) {
        std::unique_ptr<Qp> p(interior(40, 0.5, 1, threads));
        chol_set_supernode_amalgamation(amalgamate);
        WorkCounter *counter = env_counter(p->E());
        const uint64_t before = counter->count;
        ASSERT_EQ(p->order_and_analyze(1), 0);
        std::vector<double> x = indef_solve(*p, 1);
        const uint64_t work = counter->count - before;
        EXPECT_LT(relative_residual(p->dense(true), rhs(p->n()), x), 1e-12) << threads;
        if (run == 0) {
          first = x;
          first_work = work;
        } else {
          EXPECT_EQ(work, first_work) << threads;
          ASSERT_EQ(x.size(), first.size());
          EXPECT_EQ(std::memcmp(x.data(), first.data(), sizeof(double) * x.size()), 0) << threads;
        }
      }
    }
}

// Every allocation failure along the road, with and without the
// amalgamation and on the quasi-definite road (the ordering of least work
// with the choice forced), gives 1001 and leaves a record the release frees
// whole (the sanitizer build checks for leaks).
TEST(AugmentedFactor, FailingAllocatorGivesOutOfMemory) {
  const AmalgamationOff amalgamation_off;   // later tests run with the default
  struct ByWork {
    ~ByWork() { chol_set_quasi_definite_choice(0); }
  } by_work;
  for (int mode : {0, 1, 2}) {
    const int amalgamate = mode == 1 ? 1 : 0;
    SCOPED_TRACE(mode == 2 ? "quasi-definite" : amalgamate ? "amalgamated" : "fundamental supernodes");
    std::unique_ptr<Qp> p(interior(8, 0.5));
    chol_set_supernode_amalgamation(amalgamate);
    chol_set_quasi_definite_choice(mode == 2 ? 1 : 0);
    Environment *env = p->E();
    Allocator *saved = env->allocator;
    bool succeeded = false;
    for (int budget = 0; budget < 3000 && !succeeded; ++budget) {
      vtest::FailingAllocator fa(budget);
      env->allocator = &fa.base;
      AugmentedFactor *f = nullptr;
      int st = chol_create_augmented_factor(env, &f, p->n());
      if (!st && mode == 2) {
        f->use_indef = 1;
        st = chol_order_augmented_least_work(env, p->L(), &p->view, f, 1, 0, 1);
        if (!st) {
          EXPECT_EQ(f->quasi_definite, 1);
        }
      } else if (!st) {
        st = chol_order_augmented_system(env, p->L(), &p->view, f, 1);
        if (!st) st = chol_analyze_augmented_factor(env, p->L(), &p->view, f, 1, 0, AUG_KIND_SYSTEM);
      }
      if (!st) {
        f->use_indef = 1;
        st = chol_setup_augmented_factor(env, p->L(), &p->view, f, 1);
        if (st) {
          EXPECT_EQ(f->indef, nullptr);
        }
      }
      if (!st) st = chol_factor_augmented(env, p->L(), &p->view, f, 1, AUG_KIND_SYSTEM);
      std::vector<double> x = rhs(p->n());
      if (!st) st = chol_solve_augmented_system(env, f, x.data());
      if (st) {
        EXPECT_EQ(st, VRNERR_NO_MEMORY) << "budget " << budget;
      } else {
        succeeded = true;
        EXPECT_LT(relative_residual(p->dense(true), rhs(p->n()), x), 1e-12);
      }
      chol_free_augmented_factor(env, &f);
      EXPECT_EQ(f, nullptr);
      env->allocator = saved;
    }
    EXPECT_TRUE(succeeded);
  }
}

namespace {

// Switches the choice of the quasi-definite factor back to its default (by
// the operations) at the end of a test.
struct QuasiDefiniteByWork {
  ~QuasiDefiniteByWork() { chol_set_quasi_definite_choice(0); }
};

// The interior fixture with Q a diagonal plus v·vᵀ over every column: K's
// graph holds a clique of all c columns, so the last front of a one-class
// order has more pivot columns than a panel and a strip of the
// quasi-definite factor.
Qp *clique(int c, int threads) {
  std::unique_ptr<Qp> base(interior(c, 0.5, 1, threads, false));
  Dense q = base->q;
  for (int i = 0; i < c; ++i)
    for (int j = 0; j < c; ++j) q[i][j] += 0.05 * (1 + (i % 3)) * (1 + (j % 3));
  return new Qp(base->a, q, base->d, 1, threads);
}

// Orders p's K for the least work with the quasi-definite factor allowed,
// sets it up with Q and factors it.
void quasi_definite_setup(Qp &p) {
  ASSERT_EQ(chol_create_augmented_factor(p.E(), &p.f, p.n()), 0);
  p.f->use_indef = 1;
  ASSERT_EQ(chol_order_augmented_least_work(p.E(), p.L(), &p.view, p.f, 1, 0, 1), 0);
  ASSERT_EQ(chol_setup_augmented_factor(p.E(), p.L(), &p.view, p.f, 1), 0);
}

}  // namespace

// The quasi-definite road (the choice forced): a one-class order whose
// analysis matches the test's elimination; a factor with n negative and m
// positive pivots whatever the order, the equality rows without a diagonal
// of their own included; the refined solve of K itself (not of the
// regularised matrix) meets the residual test, also for a later D spread over
// twelve orders; and at 1, 2 and 4 threads the same solution bitwise with the
// same work, run after run.
TEST(AugmentedFactor, QuasiDefiniteRoadSolvesTheKktSystem) {
  const QuasiDefiniteByWork by_work;
  struct Case {
    const char *name;
    int c, objsen;
    bool clique;
  };
  const Case cases[] = {{"interior", 24, 1, false}, {"maximised", 24, -1, false}, {"clique", 150, 1, true}};
  for (const Case &cs : cases) {
    std::vector<double> first;
    for (int threads : {1, 2, 4}) {
      uint64_t first_work = 0;
      for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(testing::Message() << cs.name << " on " << threads << " threads, run " << run);
        std::unique_ptr<Qp> p(cs.clique ? clique(cs.c, threads) : interior(cs.c, 0.5, cs.objsen, threads));
        chol_set_quasi_definite_choice(1);
        WorkCounter *counter = env_counter(p->E());
        const uint64_t before = counter->count;
        quasi_definite_setup(*p);
        ASSERT_NE(p->f->indef, nullptr);
        EXPECT_EQ(p->f->quasi_definite, 1);
        EXPECT_EQ(p->f->indef->quasi_definite, 1);
        if (threads == 1 && run == 0) check_analysis(p->f, p->pattern(true));
        if (cs.clique) {
          int32_t widest = 0;
          for (int32_t t = 0; t < p->f->indef->nsuper; ++t) widest = std::max(widest, p->f->indef->supers[t]->ncols);
          EXPECT_GT(widest, 96) << "a front wider than a panel and a strip";
        }
        std::vector<double> x = indef_solve(*p, 1, false);
        EXPECT_LT(relative_residual(p->dense(true), rhs(p->n()), x), 1e-12);
        EXPECT_EQ(p->f->quasi_definite, 1);  // its factor was finite
        int32_t pos = -1, neg = -1, zero = -1;
        chol_augmented_inertia(p->E(), p->f, &pos, &neg, &zero);
        EXPECT_EQ(neg, p->c);
        EXPECT_EQ(pos, p->m);
        EXPECT_EQ(zero, 0);
        // A later iteration's D: columns from 1e-6 to 1e6, rows regularised or not.
        for (int j = 0; j < p->c; ++j) p->d[j] = -std::pow(10.0, (j % 13) - 6);
        for (int r = 0; r < p->m; ++r) p->d[p->c + r] = r % 3 == 0 ? 0.0 : 1e-6 * (r + 1);
        std::vector<double> y = indef_solve(*p, 1, false);
        EXPECT_LT(relative_residual(p->dense(true), rhs(p->n()), y), 1e-12);
        const uint64_t work = counter->count - before;
        x.insert(x.end(), y.begin(), y.end());
        if (first.empty())
          first = x;
        else
          EXPECT_EQ(std::memcmp(x.data(), first.data(), sizeof(double) * x.size()), 0);
        if (run == 0)
          first_work = work;
        else
          EXPECT_EQ(work, first_work);
      }
    }
  }
}

// By the operations (the default), a K whose columns-first factor is cheap
// keeps the columns-first order of chol_order_augmented_system and is not
// quasi-definite; and without the quasi-definite factor allowed (the own
// factor, a non-convex target) the forced choice keeps it too.
TEST(AugmentedFactor, LeastWorkOrderingKeepsColumnsFirstWhereCheap) {
  const QuasiDefiniteByWork by_work;
  for (int forced : {0, 1}) {
    SCOPED_TRACE(forced ? "forced, not allowed" : "by the operations");
    std::unique_ptr<Qp> p(interior(24, 0.5));
    std::unique_ptr<Qp> q(interior(24, 0.5));
    chol_set_quasi_definite_choice(forced);
    ASSERT_EQ(chol_create_augmented_factor(p->E(), &p->f, p->n()), 0);
    ASSERT_EQ(chol_order_augmented_least_work(p->E(), p->L(), &p->view, p->f, 1, 0, forced ? 0 : 1), 0);
    ASSERT_EQ(q->order_and_analyze(1), 0);
    EXPECT_EQ(p->f->quasi_definite, 0);
    EXPECT_EQ(std::vector<int32_t>(p->f->perm, p->f->perm + p->n()), std::vector<int32_t>(q->f->perm, q->f->perm + q->n()));
    EXPECT_EQ(p->f->factor_flops, q->f->factor_flops);
    EXPECT_LT(p->f->factor_flops, kQuasiDefiniteTrialOps);
  }
}

// A quasi-definite factor that overflows goes back to the columns-first order:
// an equality row with an entry of 1e153, ordered before its columns (which Q
// couples all to one another), takes
// the regularisation 1e-8 as its pivot, and 1e306/1e-8 overflows its
// columns' pivots; chol_factor_augmented finds the factor not finite, orders
// K columns first (where that row's pivot is 1e306) with the pivoting factor,
// and the refined solve meets the residual test.  A factor that is finite
// reads finite, and one with a NaN does not.
TEST(AugmentedFactor, QuasiDefiniteFactorThatOverflowsGoesBackToColumnsFirst) {
  const QuasiDefiniteByWork by_work;
  const int c = 6;
  Dense q(c, std::vector<double>(c, 0.0));
  for (int i = 0; i < c; ++i)
    for (int j = 0; j < c; ++j) q[i][j] = i == j ? 1.0 : 0.1;
  Dense a = {{1e153, 1, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0}, {0, 0, 0, 0, 1, -1}};
  std::vector<double> d = {-1, -1, -1, -1, -1, -1, 0, 0.5, 0.5};
  Qp p(a, q, d);
  chol_set_quasi_definite_choice(1);
  quasi_definite_setup(p);
  ASSERT_EQ(p.f->quasi_definite, 1);
  // The equality row comes before its columns in the one-class order.
  std::vector<int> pos(p.n());
  for (int i = 0; i < p.n(); ++i) pos[p.f->perm[i]] = i;
  ASSERT_LT(pos[c], pos[0]);
  ASSERT_LT(pos[c], pos[1]);
  ASSERT_EQ(chol_factor_augmented_system(p.E(), &p.view, p.f), 0);
  EXPECT_FALSE(chol_indef_factor_finite(p.E(), p.f->indef));
  std::vector<double> x = indef_solve(p, 1, false);
  EXPECT_EQ(p.f->quasi_definite, 0);
  ASSERT_NE(p.f->indef, nullptr);
  EXPECT_EQ(p.f->indef->quasi_definite, 0);
  for (int i = 0; i < c; ++i) EXPECT_LT(p.f->perm[i], c) << "columns first";
  EXPECT_TRUE(chol_indef_factor_finite(p.E(), p.f->indef));
  EXPECT_LT(relative_residual(p.dense(true), rhs(p.n()), x), 1e-12);
  p.f->indef->dinv[0] = std::nan("");
  EXPECT_FALSE(chol_indef_factor_finite(p.E(), p.f->indef));
}

namespace {

// A shared model as the barrier would hand it to the factor: its row copy and
// an interior-like D (columns negative, rows slightly regularised, so that K
// is nonsingular for any A) made by the test.
struct ModelKkt {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  std::vector<int64_t> row_beg;
  std::vector<int32_t> row_col;
  std::vector<double> row_val, d;
  std::vector<int32_t> quad;
  AugmentedStateView view{};
  AugmentedFactor *f = nullptr;
  int n = 0, m = 0;

  explicit ModelKkt(const std::string &file) {
    int st = 0;
    EXPECT_EQ(VRNsetintparam(api.env, VRN_PARAM_BARDISPLAY, 0), 0);
    lp = VRNcreateprob(api.env, &st, "model");
    EXPECT_EQ(VRNreadcopyprob(api.env, lp, file.c_str(), nullptr), 0) << file;
    const ProblemData *pd = lp->data;
    n = pd->ncols_ext;
    m = pd->nrows;
    std::vector<std::vector<std::pair<int32_t, double>>> rows(m);
    for (int j = 0; j < n; ++j)
      for (int64_t k = pd->matbeg[j]; k < pd->matbeg[j] + pd->matcnt[j]; ++k)
        rows[pd->matind[k]].push_back({j, pd->matval[k]});
    row_beg.assign(1, 0);
    for (auto &r : rows) {
      for (auto &[j, v] : r) {
        row_col.push_back(j);
        row_val.push_back(v);
      }
      row_beg.push_back(static_cast<int64_t>(row_col.size()));
    }
    d.resize(n + m);
    for (int j = 0; j < n; ++j) d[j] = -(0.5 + 0.3 * (j % 7));
    for (int r = 0; r < m; ++r) d[n + r] = 1e-4 * (1 + r % 3);
    quad.assign(n > 0 ? n : 1, 0);
    view.diag = d.data();
    view.row_beg = m > 0 ? row_beg.data() : nullptr;
    view.row_col = row_col.data();
    view.row_val = row_val.data();
    view.quad_col = quad.data();
  }
  ~ModelKkt() {
    chol_free_augmented_factor(env_from_handle(api.env), &f);
    VRNfreeprob(api.env, &lp);
  }
  // y = K·x in long double from the model's own columns and Q.
  std::vector<long double> times(const std::vector<double> &x) const {
    const ProblemData *pd = lp->data;
    std::vector<long double> y(n + m, 0.0L);
    for (int i = 0; i < n + m; ++i) y[i] = static_cast<long double>(d[i]) * x[i];
    for (int j = 0; j < n; ++j)
      for (int64_t k = pd->matbeg[j]; k < pd->matbeg[j] + pd->matcnt[j]; ++k) {
        y[j] += static_cast<long double>(pd->matval[k]) * x[n + pd->matind[k]];
        y[n + pd->matind[k]] += static_cast<long double>(pd->matval[k]) * x[j];
      }
    const QMatrix *q = qp_matrix_of(lp);
    const long double sigma = pd->objsen < 0 ? -1.0L : 1.0L;
    if (q && q->separable) {
      for (int j = 0; j < pd->ncols; ++j) y[j] -= sigma * q->diag[j] * x[j];
    } else if (q) {
      for (int j = 0; j < pd->ncols; ++j)
        for (int k = 0; k < q->cnt[j]; ++k) y[q->ind[q->beg[j] + k]] -= sigma * q->val[q->beg[j] + k] * x[j];
    }
    return y;
  }
  // max_i Σ_j of the magnitudes of K's stored terms in row i (at least ‖K‖∞).
  double norm_bound() const {
    const ProblemData *pd = lp->data;
    std::vector<double> sum(n + m, 0.0);
    for (int i = 0; i < n + m; ++i) sum[i] = std::fabs(d[i]);
    for (int j = 0; j < n; ++j)
      for (int64_t k = pd->matbeg[j]; k < pd->matbeg[j] + pd->matcnt[j]; ++k) {
        sum[j] += std::fabs(pd->matval[k]);
        sum[n + pd->matind[k]] += std::fabs(pd->matval[k]);
      }
    const QMatrix *q = qp_matrix_of(lp);
    if (q && q->separable) {
      for (int j = 0; j < pd->ncols; ++j) sum[j] += std::fabs(q->diag[j]);
    } else if (q) {
      for (int j = 0; j < pd->ncols; ++j)
        for (int k = 0; k < q->cnt[j]; ++k) sum[j] += std::fabs(q->val[q->beg[j] + k]);
    }
    return *std::max_element(sum.begin(), sum.end());
  }
  std::vector<std::vector<char>> pattern() const {
    const ProblemData *pd = lp->data;
    std::vector<std::vector<char>> g(n + m, std::vector<char>(n + m, 0));
    for (int j = 0; j < n; ++j)
      for (int64_t k = pd->matbeg[j]; k < pd->matbeg[j] + pd->matcnt[j]; ++k)
        g[j][n + pd->matind[k]] = g[n + pd->matind[k]][j] = 1;
    const QMatrix *q = qp_matrix_of(lp);
    if (q && !q->separable)
      for (int j = 0; j < pd->ncols; ++j)
        for (int k = 0; k < q->cnt[j]; ++k)
          if (q->ind[q->beg[j] + k] != j) g[j][q->ind[q->beg[j] + k]] = 1;
    return g;
  }
};

}  // namespace

// Small Netlib LPs and the sample QP share2qp (its Q rewritten as a QMATRIX
// section): the analysis matches the test's elimination; the IndefFactor's
// supernodes (amalgamated with the amalgamation switch on, where some models
// merge some) keep the fill, hold their columns' structure and few explicit
// zeros; the IndefFactor road's refined
// solve meets the residual test by the model's own product in long double,
// and the inertia is n negative and m positive.
TEST(AugmentedFactor, IndefRoadOnSharedModels) {
  const AmalgamationOff amalgamation_off;   // later tests run with the default
  vtest::TempDir dir;
  const std::string text = vtest::slurp(vtest::shared_model("sample/share2qp.mps"));
  ASSERT_FALSE(text.empty());
  const std::string share2qp = dir.path + "/share2qp-qmatrix.mps";
  vtest::spill(share2qp, vtest::TextPattern("\nQUADOBJ").replace(text, "\nQMATRIX"));
  const std::vector<std::string> files = {
      vtest::shared_model("netlib/afiro.mps.gz"), vtest::shared_model("netlib/sc50a.mps.gz"),
      vtest::shared_model("netlib/adlittle.mps.gz"), vtest::shared_model("netlib/share2b.mps.gz"), share2qp};
  bool merged = false;
  for (const std::string &file : files)
    for (int amalgamate : {0, 1}) {
      SCOPED_TRACE(file + (amalgamate ? " amalgamated" : ""));
      ModelKkt p(file);
      chol_set_supernode_amalgamation(amalgamate);
      Environment *env = env_from_handle(p.api.env);
      const bool quadratic = file == share2qp;
      if (quadratic) {
        ASSERT_NE(qp_matrix_of(p.lp), nullptr);
        EXPECT_GT(qp_matrix_of(p.lp)->noffdiag, 0);
      }
      ASSERT_EQ(chol_create_augmented_factor(env, &p.f, p.n + p.m), 0);
      ASSERT_EQ(chol_order_augmented_system(env, p.lp, &p.view, p.f, 1), 0);
      ASSERT_EQ(chol_analyze_augmented_factor(env, p.lp, &p.view, p.f, 1, 0, AUG_KIND_SYSTEM), 0);
      check_analysis(p.f, p.pattern());
      const QMatrix *qm = qp_matrix_of(p.lp);
      for (int j = 0; j < p.n; ++j) {
        const bool flagged = qm && j < p.lp->data->ncols && qm->pos[j] >= 0;
        EXPECT_EQ(p.quad[j], flagged ? 1 : 0) << j;
      }
      p.f->use_indef = 1;
      ASSERT_EQ(chol_setup_augmented_factor(env, p.lp, &p.view, p.f, 1), 0);
      if (check_amalgamated(p.f, p.pattern())) {
        EXPECT_EQ(amalgamate, 1) << "merged with the amalgamation switch off";
        merged = true;
      }
      ASSERT_EQ(chol_factor_augmented(env, p.lp, &p.view, p.f, 1, AUG_KIND_SYSTEM), 0);
      int32_t pos = 0, neg = 0, zero = 0;
      chol_augmented_inertia(env, p.f, &pos, &neg, &zero);
      EXPECT_EQ(neg, p.n);
      EXPECT_EQ(pos, p.m);
      const std::vector<double> b = rhs(p.n + p.m);
      std::vector<double> x = b;
      ASSERT_EQ(chol_solve_augmented_system(env, p.f, x.data()), 0);
      const std::vector<long double> kx = p.times(x);
      long double worst = 0, xinf = 0, binf = 0;
      for (size_t i = 0; i < b.size(); ++i) {
        worst = std::max(worst, std::fabs(b[i] - kx[i]));
        xinf = std::max<long double>(xinf, std::fabs(static_cast<long double>(x[i])));
        binf = std::max<long double>(binf, std::fabs(static_cast<long double>(b[i])));
      }
      const double norm = p.norm_bound();
      EXPECT_LT(static_cast<double>(worst / (norm * xinf + binf)), 1e-12);
    }
  EXPECT_TRUE(merged) << "no model amalgamated a supernode with the amalgamation switch on";
}

// Larger Netlib LPs: the same road and residual test (no dense elimination),
// with and without the amalgamation.
TEST(AugmentedFactor, LongIndefRoadOnLargerModels) {
  const AmalgamationOff amalgamation_off;   // later tests run with the default
  for (const char *name : {"25fv47", "ship08l", "bnl2", "degen3", "fit2p", "maros-r7"})
    for (int amalgamate : {0, 1}) {
      SCOPED_TRACE(std::string(name) + (amalgamate ? " amalgamated" : ""));
      ModelKkt p(vtest::shared_model(std::string("netlib/") + name + ".mps.gz"));
      chol_set_supernode_amalgamation(amalgamate);
      Environment *env = env_from_handle(p.api.env);
      ASSERT_EQ(chol_create_augmented_factor(env, &p.f, p.n + p.m), 0);
      ASSERT_EQ(chol_order_augmented_system(env, p.lp, &p.view, p.f, 1), 0);
      ASSERT_EQ(chol_analyze_augmented_factor(env, p.lp, &p.view, p.f, 1, 0, AUG_KIND_SYSTEM), 0);
      p.f->use_indef = 1;
      ASSERT_EQ(chol_setup_augmented_factor(env, p.lp, &p.view, p.f, 1), 0);
      ASSERT_EQ(chol_factor_augmented(env, p.lp, &p.view, p.f, 1, AUG_KIND_SYSTEM), 0);
      int32_t pos = 0, neg = 0, zero = 0;
      chol_augmented_inertia(env, p.f, &pos, &neg, &zero);
      EXPECT_EQ(neg, p.n);
      EXPECT_EQ(pos, p.m);
      const std::vector<double> b = rhs(p.n + p.m);
      std::vector<double> x = b;
      ASSERT_EQ(chol_solve_augmented_system(env, p.f, x.data()), 0);
      const std::vector<long double> kx = p.times(x);
      long double worst = 0, xinf = 0, binf = 0;
      for (size_t i = 0; i < b.size(); ++i) {
        worst = std::max(worst, std::fabs(b[i] - kx[i]));
        xinf = std::max<long double>(xinf, std::fabs(static_cast<long double>(x[i])));
        binf = std::max<long double>(binf, std::fabs(static_cast<long double>(b[i])));
      }
      EXPECT_LT(static_cast<double>(worst / (p.norm_bound() * xinf + binf)), 1e-12);
    }
}

// The inertia of the own factor from its pivot codes: a 1×1 pivot by the sign
// of its stored d, a 2×2 pivot one of each sign whatever its entries, a zero
// pivot as zero; supernodes without codes (not factored) count nothing.
TEST(AugmentedFactor, InertiaOfTheOwnFactorFromItsPivotCodes) {
  vtest::ApiEnv api;
  Environment *env = env_from_handle(api.env);
  AugmentedFactor *f = nullptr;
  ASSERT_EQ(chol_create_augmented_factor(env, &f, 7), 0);
  // Supernode 0: 3 pivots of a 4-row front (1×1 d > 0, then a 2×2 pair whose
  // diagonal entries are both positive); supernode 1: 1×1 d < 0, zero pivot,
  // 1×1 d = −0.0 (not positive); supernode 2: no codes.
  std::vector<int32_t> rows = {4, 3, 1}, cols = {3, 3, 1};
  std::vector<std::vector<int32_t>> kinds = {{AUG_PIVOT_1X1, AUG_PIVOT_2X2, AUG_PIVOT_2X2_SECOND},
                                             {AUG_PIVOT_1X1, AUG_PIVOT_ZERO, AUG_PIVOT_1X1}};
  std::vector<std::vector<double>> blocks = {std::vector<double>(12, 0.0), std::vector<double>(9, 0.0)};
  blocks[0][0] = 2.0;
  blocks[0][1 + 1 * 4] = 3.0;
  blocks[0][2 + 2 * 4] = 5.0;
  blocks[1][0] = -1.5;
  blocks[1][2 + 2 * 3] = -0.0;
  f->num_supernodes = 3;
  f->sn_rows = rows.data();
  f->sn_cols = cols.data();
  int32_t *kind_ptr[3] = {kinds[0].data(), kinds[1].data(), nullptr};
  double *value_ptr[3] = {blocks[0].data(), blocks[1].data(), nullptr};
  f->sn_pivot_kind = kind_ptr;
  f->sn_values = value_ptr;
  int32_t pos = -1, neg = -1, zero = -1;
  chol_augmented_inertia(env, f, &pos, &neg, &zero);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(neg, 3);
  EXPECT_EQ(zero, 1);
  f->num_supernodes = 0;
  f->sn_rows = f->sn_cols = nullptr;
  f->sn_pivot_kind = nullptr;
  f->sn_values = nullptr;
  chol_free_augmented_factor(env, &f);
  EXPECT_EQ(f, nullptr);
}

// An empty system: nothing to order or factor, no retry, and the solve of an
// empty vector succeeds.
TEST(AugmentedFactor, EmptySystem) {
  Qp p(Dense{}, Dense{}, std::vector<double>{});
  ASSERT_EQ(p.order_and_analyze(1), 0);
  EXPECT_EQ(p.f->dim, 0);
  EXPECT_EQ(p.f->num_supernodes, 0);
  p.f->use_indef = 1;
  ASSERT_EQ(chol_setup_augmented_factor(p.E(), p.L(), &p.view, p.f, 1), 0);
  ASSERT_EQ(chol_factor_augmented(p.E(), p.L(), &p.view, p.f, 1, AUG_KIND_SYSTEM), 0);
  EXPECT_EQ(p.f->indef->retry_steps, 0);
  double none = 0;
  EXPECT_EQ(chol_solve_augmented_system(p.E(), p.f, &none), 0);
}
