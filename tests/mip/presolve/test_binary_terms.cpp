// Binary terms of a quadratic objective moved out of Q by the MIP presolve:
// binary squares into the linear cost, binary products into product columns
// tied by McCormick rows.  Small MIQPs (at most 10 binaries and two bounded
// continuous columns) are presolved; at every 0/1 point of the binaries, with
// the continuous columns on a grid inside their bounds, the test crushes the
// point into the presolved problem and checks there what it computes itself:
// the presolved objective equals the original one, every row holds, and each
// product column sits at the end of its rows' range that the objective
// prefers (so the search cannot push it past the product).  The Q left is
// positive semi-definite after the repair the optimizer applies (Q over
// binaries only when the products stay in Q).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "chol/q_factor.h"
#include "mip/presolve/road.h"
#include "presolve/records/crush.h"
#include "presolve/records/record_int.h"
#include "presolve/integer/integer.h"
#include "presolve/mip_road/mip_road.h"
#include "presolve/records/lifecycle.h"
#include "problem/problem.h"
#include "problem/quadratic/q_load.h"
#include "qp/qp.h"
#include "qp/q_factor.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"
#include "miqp_fixture.h"

namespace {

// A MIQP: nb binaries then nc continuous columns in [lo, hi]; one loose row
// over all columns (no presolve reduction fires on it); Q dense, symmetric.
struct Case {
  std::string name;
  int nb = 0, nc = 0;
  int objsen = 1;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> q;
  int makepsd = 1, qtolinind = 1;
};

int n_of(const Case &c) { return c.nb + c.nc; }

double objective(const Case &c, const std::vector<double> &x) {
  double z = 0;
  for (int j = 0; j < n_of(c); ++j) {
    z += c.obj[j] * x[j];
    for (int i = 0; i < n_of(c); ++i) z += 0.5 * x[i] * c.q[i][j] * x[j];
  }
  return z;
}

// Random binary terms (diagonals and products, indefinite in general); the
// continuous block is a PSD 2 x 2 (or nothing); binary-continuous products.
Case make_case(const char *name, unsigned seed, int nb, int nc, int objsen, int makepsd, int qtolinind) {
  Case c;
  c.name = name;
  c.nb = nb;
  c.nc = nc;
  c.objsen = objsen;
  c.makepsd = makepsd;
  c.qtolinind = qtolinind;
  const int n = nb + nc;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coef(-4, 4);
  c.q.assign(n, std::vector<double>(n, 0.0));
  for (int j = 0; j < n; ++j) {
    c.obj.push_back(coef(rng));
    c.lb.push_back(j < nb ? 0.0 : -1.0 - (j % 2));
    c.ub.push_back(j < nb ? 1.0 : 2.0 + (j % 3));
  }
  for (int i = 0; i < nb; ++i) {
    c.q[i][i] = coef(rng);
    for (int j = i + 1; j < n; ++j)
      if ((rng() % 3) == 0) c.q[i][j] = c.q[j][i] = coef(rng);
  }
  if (nc == 2) {
    c.q[nb][nb] = 2, c.q[nb + 1][nb + 1] = 3;
    c.q[nb][nb + 1] = c.q[nb + 1][nb] = 1;
  }
  // In the sense of the problem: a maximisation carries -Q.
  if (objsen < 0)
    for (auto &row : c.q)
      for (double &v : row) v = -v;
  return c;
}

VRNLPptr load(VRNENVptr env, const Case &c) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, c.name.c_str());
  const int n = n_of(c);
  std::vector<int> beg(n), cnt(n, 1), ind(n, 0);
  std::vector<double> val(n, 1.0);
  for (int j = 0; j < n; ++j) beg[j] = j;
  double lo = 0, hi = 0;
  for (int j = 0; j < n; ++j) lo += c.lb[j], hi += c.ub[j];
  // Loose on both sides: sum x in [lo - 1, hi + 1].
  const double rhs = lo - 1, rng = hi - lo + 2;
  EXPECT_EQ(VRNcopylp(env, lp, n, 1, c.objsen, c.obj.data(), &rhs, "R", beg.data(), cnt.data(), ind.data(),
                      val.data(), c.lb.data(), c.ub.data(), &rng),
            0);
  std::vector<int> qb, qc, qi;
  std::vector<double> qv;
  for (int j = 0; j < n; ++j) {
    qb.push_back(static_cast<int>(qi.size()));
    for (int i = 0; i < n; ++i)
      if (c.q[i][j] != 0) qi.push_back(i), qv.push_back(c.q[i][j]);
    qc.push_back(static_cast<int>(qi.size()) - qb.back());
  }
  EXPECT_EQ(VRNcopyquad(env, lp, qb.data(), qc.data(), qi.data(), qv.data()), 0);
  std::string ctype(c.nb, 'B');
  ctype += std::string(c.nc, 'C');
  EXPECT_EQ(VRNcopyctype(env, lp, ctype.c_str()), 0);
  return lp;
}

// The presolved problem's objective (its sense, with the offset) at y.
double reduced_objective(Environment *e, vrnlp *red, const std::vector<double> &y) {
  const ProblemData *d = red->data;
  double z = d->objoffset;
  for (int k = 0; k < d->ncols; ++k) z += d->obj[k] * y[k];
  if (red->qp && qp_get_num_qpnz(e, red, nullptr) > 0) {
    const QMatrix *q = qp_matrix_of(red);
    if (q->separable || !q->beg) {
      for (int k = 0; k < d->ncols; ++k) z += 0.5 * q->diag[k] * y[k] * y[k];
    } else {
      for (int k = 0; k < d->ncols; ++k)
        for (int64_t t = q->beg[k]; t < q->beg[k] + q->cnt[k]; ++t) z += 0.5 * y[k] * q->val[t] * y[q->ind[t]];
    }
  }
  return z;
}

// Row activities of the presolved problem at y.
std::vector<double> activities(const vrnlp *red, const std::vector<double> &y) {
  const ProblemData *d = red->data;
  std::vector<double> a(d->nrows, 0.0);
  for (int k = 0; k < d->ncols; ++k)
    for (int64_t t = d->matbeg[k]; t < d->matbeg[k] + d->matcnt[k]; ++t) a[d->matind[t]] += d->matval[t] * y[k];
  return a;
}

bool row_holds(const ProblemData *d, int i, double a, double tol) {
  const double b = d->rhs[i];
  switch (d->sense[i]) {
    case 'L': return a <= b + tol;
    case 'G': return a >= b - tol;
    case 'E': return std::fabs(a - b) <= tol;
    default: {
      const double r = d->rngval ? d->rngval[i] : 0;
      const double lo = std::min(b, b + r), hi = std::max(b, b + r);
      return a >= lo - tol && a <= hi + tol;
    }
  }
}

// The range column k may take with every other column at y: its bounds cut
// by each row it is in.
void column_range(const vrnlp *red, const std::vector<double> &y, const std::vector<double> &act, int k, double *lo,
                  double *hi) {
  const ProblemData *d = red->data;
  *lo = d->lb[k], *hi = d->ub[k];
  for (int64_t t = d->matbeg[k]; t < d->matbeg[k] + d->matcnt[k]; ++t) {
    const int i = d->matind[t];
    const double a = d->matval[t], rest = act[i] - a * y[k];
    auto cut = [&](double side, bool upper) {  // a w + rest <= side (upper) or >= side
      const double v = (side - rest) / a;
      if ((a > 0) == upper) *hi = std::min(*hi, v);
      else *lo = std::max(*lo, v);
    };
    if (d->sense[i] == 'L' || d->sense[i] == 'E') cut(d->rhs[i], true);
    if (d->sense[i] == 'G' || d->sense[i] == 'E') cut(d->rhs[i], false);
  }
}

// Whether the dense symmetric matrix m is PSD: Cholesky with a small shift.
bool psd(std::vector<std::vector<double>> m) {
  const int n = static_cast<int>(m.size());
  for (int i = 0; i < n; ++i) m[i][i] += 1e-9;
  for (int k = 0; k < n; ++k) {
    if (m[k][k] <= 0) return false;
    const double r = std::sqrt(m[k][k]);
    for (int i = k; i < n; ++i) m[i][k] /= r;
    for (int j = k + 1; j < n; ++j)
      for (int i = j; i < n; ++i) m[i][j] -= m[i][k] * m[j][k];
  }
  return true;
}

std::vector<Case> cases() {
  return {make_case("products", 41, 6, 2, 1, 1, 1),
          make_case("products, maximise", 42, 6, 2, -1, 1, 1),
          make_case("ten binaries", 43, 10, 0, 1, 1, 1),
          make_case("squares and repair", 44, 8, 0, 1, 1, 0),
          make_case("squares and repair, maximise", 45, 8, 0, -1, 1, 0),
          make_case("products without make-PSD", 46, 6, 2, 1, 0, 1)};
}

}  // namespace

TEST(BinaryTerms, PresolvedObjectiveEqualsTheOriginalAtEveryBinaryPoint) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    vtest::ApiEnv api;
    VRNsetintparam(api.env, VRN_PARAM_QPMAKEPSDIND, c.makepsd);
    VRNsetintparam(api.env, VRN_PARAM_QTOLININD, c.qtolinind);
    VRNLPptr lp = load(api.env, c);
    Environment *e = env_from_handle(api.env);
    ASSERT_EQ(pre_mip_presolve(e, lp, 0, nullptr), 0) << api.take();
    ASSERT_NE(lp->presolve, nullptr);
    vrnlp *red = lp->presolve->reduced;
    ASSERT_NE(red, nullptr);
    // The optimizer's repair of what stays in Q.
    if (red->qp && qp_get_num_qpnz(e, red, nullptr) > 0 && c.makepsd) {
      const int st = qp_ensure_convex_q(e, red);
      EXPECT_TRUE(st == 0 || st == 5002) << st;
    }
    const int n = n_of(c), rn = red->data->ncols;
    // The presolved columns the presolve added: the product columns.
    const PresolveRecord *rec = lp->presolve;
    std::vector<char> product(rn, 0);
    bool products = false;
    for (int w = n; w < rec->orig_cols; ++w) {
      const int k = rec->maps.col_map[w];
      if (rec->col_active[w] < 0 || k < 0 || k >= rn) continue;
      product[k] = 1;
      products = true;
    }
    EXPECT_EQ(products, c.qtolinind != 0);
    std::vector<double> x(n), y(rn);
    for (int mask = 0; mask < (1 << c.nb); ++mask) {
      for (int j = 0; j < c.nb; ++j) x[j] = (mask >> j) & 1;
      for (int g = 0; g < 3; ++g) {
        for (int j = c.nb; j < n; ++j) x[j] = c.lb[j] + (c.ub[j] - c.lb[j]) * (g + j % 2) / 3.0;
        ASSERT_EQ(post_crush_x(e, lp, x.data(), y.data()), 0);
        // The presolved problem minimises the objective times its sense.
        const double z = c.objsen * objective(c, x), rz = red->data->objsen * reduced_objective(e, red, y);
        ASSERT_NEAR(rz, z, 1e-9 * (1 + std::fabs(z))) << "point " << mask << "/" << g;
        const std::vector<double> act = activities(red, y);
        for (int i = 0; i < red->data->nrows; ++i) ASSERT_TRUE(row_holds(red->data, i, act[i], 1e-9)) << i;
        // A product column is pushed by its cost against its own rows: the
        // end the objective prefers is the product itself.
        for (int k = 0; k < rn; ++k) {
          if (!product[k]) continue;
          EXPECT_EQ(red->data->matcnt[k], 2) << k;
          double lo, hi;
          column_range(red, y, act, k, &lo, &hi);
          const double cost = red->data->objsen * red->data->obj[k];
          if (cost > 0) {
            EXPECT_NEAR(lo, y[k], 1e-9) << k;
          } else if (cost < 0) {
            EXPECT_NEAR(hi, y[k], 1e-9) << k;
          }
        }
      }
    }
    // Q then is positive semi-definite (in minimisation form).
    if (red->qp && qp_get_num_qpnz(e, red, nullptr) > 0) {
      std::vector<std::vector<double>> m(rn, std::vector<double>(rn, 0.0));
      const QMatrix *q = qp_matrix_of(red);
      const double s = red->data->objsen;
      for (int k = 0; k < rn; ++k) {
        if (q->separable || !q->beg) m[k][k] = s * q->diag[k];
        else
          for (int64_t t = q->beg[k]; t < q->beg[k] + q->cnt[k]; ++t) m[q->ind[t]][k] = s * q->val[t];
      }
      EXPECT_TRUE(psd(m));
      if (!q->separable && q->beg && !red->qp->factor) {
        ASSERT_EQ(qp_factor_q(e, red->qp, red->data->objsen), 0);
      }
      EXPECT_NE(qp_check_q_psd(red, 1, env_counter(e)), 0);
    }
    VRNfreeprob(api.env, &lp);
  }
}

// The squares step alone: ½ (4 x²) over a binary x whose Q column holds only
// its diagonal becomes the linear term 2x; a binary with a product term keeps
// its diagonal until the products step.
TEST(BinaryTerms, SquaresMoveOnlyLoneDiagonals) {
  Case c;
  c.name = "squares";
  c.nb = 3;
  c.nc = 1;
  c.obj = {1, -1, 1, 0.5};
  c.lb = {0, 0, 0, -1};
  c.ub = {1, 1, 1, 3};
  c.q.assign(4, std::vector<double>(4, 0.0));
  c.q[0][0] = 4;
  c.q[1][1] = 2;
  c.q[1][3] = c.q[3][1] = 1;
  c.q[3][3] = 2;
  vtest::ApiEnv api;
  VRNsetintparam(api.env, VRN_PARAM_QTOLININD, 0);
  VRNLPptr lp = load(api.env, c);
  Environment *e = env_from_handle(api.env);
  ASSERT_EQ(pre_mip_presolve(e, lp, 0, nullptr), 0) << api.take();
  ASSERT_NE(lp->presolve, nullptr);
  vrnlp *red = lp->presolve->reduced;
  ASSERT_NE(red, nullptr);
  std::vector<double> x = {1, 0, 0, 0}, y(red->data->ncols);
  ASSERT_EQ(post_crush_x(e, lp, x.data(), y.data()), 0);
  // Column 0 is presolved column k with y[k] = 1, the others 0.
  int k0 = -1;
  for (int k = 0; k < red->data->ncols; ++k)
    if (y[k] == 1) k0 = k;
  ASSERT_GE(k0, 0);
  EXPECT_EQ(red->data->obj[k0], 1 + 2);
  const QMatrix *q = qp_matrix_of(red);
  ASSERT_NE(q, nullptr);
  if (q->beg) EXPECT_EQ(q->cnt[k0], 0);
  else EXPECT_EQ(q->diag[k0], 0);
  // Column 1 keeps its diagonal 2 beside its product with column 3.
  x = {0, 1, 0, 0};
  ASSERT_EQ(post_crush_x(e, lp, x.data(), y.data()), 0);
  int k1 = -1;
  for (int k = 0; k < red->data->ncols; ++k)
    if (y[k] == 1) k1 = k;
  ASSERT_GE(k1, 0);
  EXPECT_EQ(red->data->obj[k1], -1);
  ASSERT_NE(q->beg, nullptr);
  double d = 0;
  for (int64_t t = q->beg[k1]; t < q->beg[k1] + q->cnt[k1]; ++t)
    if (q->ind[t] == k1) d = q->val[t];
  EXPECT_EQ(d, 2);
  VRNfreeprob(api.env, &lp);
}

// Integer columns on [0, 1.5] have their bounds rounded and become binary in
// the primal stage, after the opening's squares step passed them by; the
// stage then repeats once more without change, which leaves its visit list
// empty.  The squares step of the later stage visits the columns queued
// since the pass began and moves their lone diagonals too.  Ten columns and
// rows (enough for the change queues), a cycle of covering rows
// x_j + x_{j+1} >= 1 that keeps every column.
TEST(BinaryTerms, SquaresOfColumnsMadeBinaryInThePassesMove) {
  const int n = 10;
  vtest::ApiEnv api;
  VRNsetintparam(api.env, VRN_PARAM_QTOLININD, 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "made-binary squares");
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.5), rhs(n, 1.0), val(2 * n, 1.0);
  std::vector<int> beg(n), cnt(n, 2), ind(2 * n);
  for (int j = 0; j < n; ++j) {
    beg[j] = 2 * j;
    // Column j is in rows j - 1 and j (cyclic), in increasing order.
    const int a = (j + n - 1) % n, b = j;
    ind[2 * j] = std::min(a, b);
    ind[2 * j + 1] = std::max(a, b);
  }
  ASSERT_EQ(VRNcopylp(api.env, lp, n, n, 1, obj.data(), rhs.data(), std::string(n, 'G').c_str(), beg.data(),
                      cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr),
            0);
  std::vector<int> qb(n), qc(n, 1), qi(n);
  std::vector<double> qv(n, 4.0);
  for (int j = 0; j < n; ++j) qb[j] = qi[j] = j;
  ASSERT_EQ(VRNcopyquad(api.env, lp, qb.data(), qc.data(), qi.data(), qv.data()), 0);
  ASSERT_EQ(VRNcopyctype(api.env, lp, std::string(n, 'I').c_str()), 0);
  Environment *e = env_from_handle(api.env);
  ASSERT_EQ(pre_mip_presolve(e, lp, 0, nullptr), 0) << api.take();
  ASSERT_NE(lp->presolve, nullptr);
  vrnlp *red = lp->presolve->reduced;
  ASSERT_NE(red, nullptr);
  ASSERT_GT(red->data->ncols, 0);
  const QMatrix *q = qp_matrix_of(red);
  for (int k = 0; k < red->data->ncols; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(red->data->obj[k], 1 + 2);
    if (q && q->beg) {
      EXPECT_EQ(q->cnt[k], 0);
    } else if (q && q->diag) {
      EXPECT_EQ(q->diag[k], 0);
    }
  }
  VRNfreeprob(api.env, &lp);
}

// The product column of x·y (x binary) by the kind of y: binary with binary
// gives a binary column; a continuous y in [l, u] a continuous column whose
// bounds hold the product over both values of x; a y with an infinite bound
// leaves x not eligible and the term in Q.
TEST(BinaryTerms, ProductColumnByThePartnersKind) {
  struct Row {
    const char *name;
    char ytype;
    double ylo, yhi, q;
    bool product;       // a product column is made
    char wtype;         // its type
  };
  const Row table[] = {{"continuous partner", 'C', 0, 5, 1, true, 'C'},
                       {"negative lower bound", 'C', -2, 3, 1, true, 'C'},
                       {"both binary, negative term", 'B', 0, 1, -1, true, 'B'},
                       {"unbounded partner", 'C', 0, 1e20, 1, false, 'C'}};
  for (const Row &r : table) {
    SCOPED_TRACE(r.name);
    Case c;
    c.name = r.name;
    c.nb = 1;
    c.nc = 1;
    c.obj = {1, -1};
    c.lb = {0, r.ylo};
    c.ub = {1, r.yhi};
    c.q.assign(2, std::vector<double>(2, 0.0));
    c.q[0][1] = c.q[1][0] = r.q;
    if (r.ytype == 'C') c.q[1][1] = 2;
    vtest::ApiEnv api;
    VRNsetintparam(api.env, VRN_PARAM_QTOLININD, 1);
    VRNLPptr lp = load(api.env, c);
    if (r.ytype == 'B') {
      ASSERT_EQ(VRNcopyctype(api.env, lp, "BB"), 0);
    }
    Environment *e = env_from_handle(api.env);
    ASSERT_EQ(pre_mip_presolve(e, lp, 0, nullptr), 0) << api.take();
    ASSERT_NE(lp->presolve, nullptr);
    const PresolveRecord *rec = lp->presolve;
    vrnlp *red = rec->reduced;
    ASSERT_NE(red, nullptr);
    int w = -1;
    for (int j = 2; j < rec->orig_cols; ++j)
      if (rec->col_active[j] >= 0 && rec->maps.col_map[j] >= 0) w = rec->maps.col_map[j];
    EXPECT_EQ(w >= 0, r.product);
    const int64_t qnz = red->qp ? qp_get_num_qpnz(e, red, nullptr) : 0;
    if (!r.product) {
      // x·y stays: the two off-diagonal entries and y's diagonal.
      EXPECT_EQ(qnz, 3);
    } else {
      EXPECT_EQ(red->data->ctype[w], r.wtype);
      // The product of every pair of values lies within w's bounds.
      for (double x : {0.0, 1.0})
        for (double y : {r.ylo, r.yhi}) {
          EXPECT_GE(x * y, red->data->lb[w]);
          EXPECT_LE(x * y, red->data->ub[w]);
        }
      EXPECT_EQ(red->data->matcnt[w], 2);
    }
    VRNfreeprob(api.env, &lp);
  }
}

// The presolve leaves no factor of Q held on a mixed-integer QP, which keeps
// Q itself and its type, whether the presolve moved all of Q out (only
// binaries), part of it, or none of the products.
TEST(BinaryTerms, NoFactorOfQStaysOnTheProblemAfterPresolve) {
  const std::vector<Case> table = {make_case("only binaries, all terms moved", 43, 10, 0, 1, 1, 1),
                                   make_case("only binaries, maximise", 47, 6, 0, -1, 1, 1),
                                   make_case("products beside a continuous block", 41, 6, 2, 1, 1, 1),
                                   make_case("products kept in Q", 44, 8, 0, 1, 1, 0)};
  for (const Case &c : table) {
    SCOPED_TRACE(c.name);
    vtest::ApiEnv api;
    VRNsetintparam(api.env, VRN_PARAM_QPMAKEPSDIND, c.makepsd);
    VRNsetintparam(api.env, VRN_PARAM_QTOLININD, c.qtolinind);
    VRNLPptr lp = load(api.env, c);
    Environment *e = env_from_handle(api.env);
    ASSERT_EQ(lp->probtype, LP_PROB_MIQP);
    // The factors the optimizer's convexity test and the rewriting of an
    // indefinite Q build on the problem before its presolve.
    const int fst = qp_factor_q(e, lp->qp, c.objsen);
    ASSERT_TRUE(fst == 0 || fst == 5002) << fst;
    ASSERT_EQ(chol_refactor_q_for_presolve(e, lp), 0);
    ASSERT_NE(lp->qp->factor, nullptr);
    ASSERT_NE(lp->qp->augmented, nullptr);
    ASSERT_EQ(pre_mip_presolve(e, lp, 0, nullptr), 0) << api.take();
    ASSERT_NE(lp->presolve, nullptr);
    ASSERT_NE(lp->presolve->reduced, nullptr);
    EXPECT_EQ(lp->probtype, LP_PROB_MIQP);
    ASSERT_NE(lp->qp, nullptr);
    EXPECT_NE(lp->qp->q, nullptr);
    EXPECT_EQ(lp->qp->factor, nullptr);
    EXPECT_EQ(lp->qp->augmented, nullptr);
  }
}
// The unreduced copy of a MIQP (presolve mode 2 on a problem with a range
// row): the presolved problem is the problem itself, built quietly, a MIQP
// also when Q is empty, with the problem's basis when VRN_PARAM_ADVIND is on;
// searched, it gives the optimum over the 0/1 points (an empty Q included:
// the node problems are then LPs).
TEST(BinaryTerms, UnreducedCopyOfAMiqpKeepsItsTypeAndBasis) {
  struct Row {
    Case c;
    bool empty_q;
    bool basis;
    int advind;
  };
  const Row table[] = {{make_case("terms", 48, 6, 0, 1, 1, 1), false, true, 1},
                       {make_case("empty Q", 48, 6, 0, 1, 1, 1), true, true, 1},
                       {make_case("empty Q, maximise", 49, 6, 0, -1, 1, 1), true, false, 1},
                       {make_case("empty Q, no advanced start", 48, 6, 0, 1, 1, 1), true, true, 0}};
  for (const Row &r : table) {
    SCOPED_TRACE(r.c.name);
    vtest::ApiEnv api;
    vtest::TextCapture results;
    VRNCHANNELptr res = nullptr;
    ASSERT_EQ(VRNgetchannels(api.env, &res, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(VRNaddfuncdest(api.env, res, &results, &vtest::TextCapture::put), 0);
    VRNsetintparam(api.env, VRN_PARAM_ADVIND, r.advind);
    VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 2);
    VRNLPptr lp = load(api.env, r.c);
    Case c = r.c;
    if (r.empty_q) {
      // The type's round trip leaves the MIQP with an empty Q.
      ASSERT_EQ(VRNchgprobtype(api.env, lp, LP_PROB_MILP), 0);
      ASSERT_EQ(VRNchgprobtype(api.env, lp, LP_PROB_MIQP), 0);
      for (auto &row : c.q)
        for (double &v : row) v = 0;
    }
    Environment *e = env_from_handle(api.env);
    ASSERT_EQ(lp->probtype, LP_PROB_MIQP);
    const int n = n_of(c);
    std::vector<int> cstat(n), rstat(1, 1);
    for (int j = 0; j < n; ++j) cstat[j] = j % 2 ? 2 : 0;  // nonbasic at either bound; the row basic
    if (r.basis) {
      ASSERT_EQ(VRNcopybase(api.env, lp, cstat.data(), rstat.data()), 0);
    }
    ASSERT_EQ(lp_prepare_query(e, lp), 0);
    ASSERT_GT(lp->data->ncols_ext, lp->data->ncols);
    results.text.clear();
    ASSERT_EQ(pre_mip_presolve(e, lp, 2, nullptr), 0) << api.take();
    EXPECT_EQ(results.text, "");
    ASSERT_NE(lp->presolve, nullptr);
    vrnlp *red = lp->presolve->reduced;
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->probtype, LP_PROB_MIQP);
    EXPECT_EQ(red->data->nrows, 1);
    ASSERT_EQ(red->data->ncols, n);
    for (int j = 0; j < n; ++j) EXPECT_EQ(lp->presolve->maps.col_map[j], j);
    std::vector<int> rc(n), rr(1);
    if (r.basis && r.advind) {
      ASSERT_EQ(VRNgetbase(api.env, red, rc.data(), rr.data()), 0);
      EXPECT_EQ(rc, cstat);
      EXPECT_EQ(rr, rstat);
    } else {
      EXPECT_NE(VRNgetbase(api.env, red, rc.data(), rr.data()), 0);
    }
    // The presolved problem solves to the optimum over the 0/1 points (the
    // loose row holds at every one).
    double best = 0;
    std::vector<double> x(n, 0.0);
    for (int mask = 0; mask < (1 << c.nb); ++mask) {
      for (int j = 0; j < c.nb; ++j) x[j] = (mask >> j) & 1;
      const double z = objective(c, x);
      if (mask == 0 || c.objsen * z < c.objsen * best) best = z;
    }
    // Searched as it is (presolve would settle the binaries at once).
    VRNsetdblparam(api.env, VRN_PARAM_EPGAP, 1e-9);
    VRNsetintparam(api.env, VRN_PARAM_PREIND, 0);
    ASSERT_EQ(VRNmipopt(api.env, red), 0) << api.take();
    EXPECT_EQ(VRNgetstat(api.env, red), 101);
    // The presolved problem minimises: a maximisation carries -c and -Q.
    EXPECT_EQ(red->data->objsen, 1);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(api.env, red, &z), 0);
    EXPECT_NEAR(c.objsen * z, best, 1e-6 * (1 + std::fabs(best)));
    ASSERT_EQ(VRNgetx(api.env, red, x.data(), 0, n - 1), 0);
    EXPECT_NEAR(objective(c, x), best, 1e-6 * (1 + std::fabs(best)));
    pre_discard_presolve(e, lp);
    VRNfreeprob(api.env, &lp);
  }
}
// Generated MIQPs whose Q is over the continuous columns only: the integer
// reductions that hold beside Q (probing, the clique reduction, dual fixing
// of singleton columns, dominated columns and binaries) change the record
// while Q is still there, and the optimum the test finds by enumerating the
// integer points survives: crushed into the presolved problem it keeps its
// bounds and rows there and its objective; the search, presolve on, reaches
// it.
TEST(BinaryTerms, IntegerReductionsBesideQKeepTheEnumeratedOptimum) {
  const std::vector<std::string> beside = {"probe", "clique_presolve", "pre_fix_singleton_columns_by_dual",
                                           "pre_fix_dominated_columns", "pre_fix_dominated_binaries"};
  struct Row {
    uint64_t seed;
    int objsen;
  };
  const Row table[] = {{3, 1}, {6, 1}, {30, 1}, {38, 1}, {13, -1}, {24, -1}};
  for (const Row &r : table) {
    SCOPED_TRACE("seed " + std::to_string(r.seed) + (r.objsen < 0 ? " maximise" : ""));
    miqpfix::MiqpOptions o;
    o.seed = r.seed;
    o.objsen = r.objsen;
    o.binaries = 10;
    o.integers = 0;
    o.continuous = 4;
    o.pure_rows = 4;
    o.mixed_rows = 4;
    o.q_on_integers = false;
    const miqpfix::MiqpCase mc = miqpfix::generate(o);
    const miqpfix::Enumerated best = miqpfix::enumerate(mc);
    ASSERT_TRUE(best.found);
    vtest::ApiEnv api;
    int st = 0;
    VRNLPptr lp = VRNcreateprob(api.env, &st, "beside");
    ASSERT_EQ(miqpfix::load(api.env, lp, mc), 0);
    Environment *e = env_from_handle(api.env);
    PresolveMipStepStat steps[64];
    int used = 0;
    pre_mip_collect_stats(steps, 64, &used);
    st = pre_mip_presolve(e, lp, 0, nullptr);
    pre_mip_collect_stats(nullptr, 0, nullptr);
    ASSERT_EQ(st, 0) << api.take();
    int changes = 0;
    for (int k = 0; k < used; ++k)
      if (std::find(beside.begin(), beside.end(), steps[k].name) != beside.end())
        changes += static_cast<int>(steps[k].rows + steps[k].cols + steps[k].bounds + steps[k].coefs);
    EXPECT_GT(changes, 0);
    ASSERT_NE(lp->presolve, nullptr);
    vrnlp *red = lp->presolve->reduced;
    ASSERT_NE(red, nullptr);
    EXPECT_GT(qp_get_num_qpnz(e, red, nullptr), 0);
    const ProblemData *rd = red->data;
    std::vector<double> y(rd->ncols);
    ASSERT_EQ(post_crush_x(e, lp, best.x.data(), y.data()), 0);
    const double z = mc.qp.objective(best.x);
    EXPECT_NEAR(z, best.z, 1e-6 * (1 + std::fabs(best.z)));
    EXPECT_NEAR(rd->objsen * reduced_objective(e, red, y), r.objsen * z, 1e-6 * (1 + std::fabs(z)));
    for (int k = 0; k < rd->ncols; ++k) {
      EXPECT_GE(y[k], rd->lb[k] - 1e-6) << k;
      EXPECT_LE(y[k], rd->ub[k] + 1e-6) << k;
    }
    const std::vector<double> act = activities(red, y);
    for (int i = 0; i < rd->nrows; ++i) EXPECT_TRUE(row_holds(rd, i, act[i], 1e-6)) << i;
    pre_discard_presolve(e, lp);
    // The search with presolve on.
    VRNsetdblparam(api.env, VRN_PARAM_EPGAP, 1e-9);
    VRNsetdblparam(api.env, VRN_PARAM_EPAGAP, 1e-9);
    VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0);
    ASSERT_EQ(VRNmipopt(api.env, lp), 0);
    EXPECT_EQ(VRNgetstat(api.env, lp), 101);
    double found = 0;
    ASSERT_EQ(VRNgetobjval(api.env, lp, &found), 0);
    EXPECT_NEAR(found, best.z, 1e-6 * (1 + std::fabs(best.z)));
    std::vector<double> x(mc.qp.n);
    ASSERT_EQ(VRNgetx(api.env, lp, x.data(), 0, mc.qp.n - 1), 0);
    miqpfix::expect_valid_incumbent(mc, x, found);
    VRNfreeprob(api.env, &lp);
  }
}
