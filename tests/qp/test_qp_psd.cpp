// The factor of s·Q on the quadratic columns, the convexity tests and the
// certificate of an indefinite Q.  Every matrix is made by the test with its
// answer known by construction (diagonal, 2×2, L·Lᵀ dense and sparse, low
// rank, an orthogonal matrix times a spectrum with one small negative
// eigenvalue); the factor is checked by the test's own product L·D·Lᵀ against
// s·Q, and a certificate by the test's own norm and x'Qx.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "chol/chol.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "presolve/quadratic/plan.h"
#include "presolve/records/optimizer_services.h"
#include "problem/quadratic/q_data.h"
#include "qp/q_factor.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "column_form.h"
#include "../barrier/qpbarrier_fixture.h"
#include "qp_checks.h"
#include "qp_fixtures.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Dense = std::vector<std::vector<double>>;

Dense zeros(int n) { return Dense(n, std::vector<double>(n, 0.0)); }

// Q = L·Lᵀ for a lower-triangular (or any n×k) L given by rows.
Dense times_transpose(const Dense &l) {
  const int n = static_cast<int>(l.size());
  Dense q = zeros(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (size_t k = 0; k < l[i].size(); ++k) s += l[i][k] * l[j][k];
      q[i][j] = s;
    }
  return q;
}

Dense negated(const Dense &q) {
  Dense r = q;
  for (auto &row : r)
    for (double &v : row) v = -v;
  return r;
}

// x'Qx by the test.
double quad_form(const Dense &q, const std::vector<double> &x) {
  double s = 0;
  for (size_t i = 0; i < q.size(); ++i)
    for (size_t j = 0; j < q.size(); ++j) s += x[i] * q[i][j] * x[j];
  return s;
}

// A dense lower-triangular L with a positive diagonal (seeded).
Dense dense_lower(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense l = zeros(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) l[i][j] = i == j ? 1.0 + std::fabs(u(gen)) : u(gen);
  return l;
}

// A sparse L: diagonal, one subdiagonal and every fifth row reaching back to
// column 0 (an arrow), so that Q has fill to be ordered.
Dense sparse_lower(int n) {
  Dense l = zeros(n);
  for (int i = 0; i < n; ++i) {
    l[i][i] = 2.0 + 0.1 * i;
    if (i > 0) l[i][i - 1] = -1.0;
    if (i > 1 && i % 5 == 0) l[i][0] = 0.5;
  }
  return l;
}

// V·Vᵀ with V n×r (rank r < n): positive semidefinite and singular.
Dense low_rank(int n, int r, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense v(n, std::vector<double>(r));
  for (auto &row : v)
    for (double &x : row) x = u(gen);
  return times_transpose(v);
}

// H·diag(λ)·H with the Householder reflection H = I - 2uuᵀ/uᵀu: the
// eigenvalues of the result are exactly the λ given.
Dense with_spectrum(const std::vector<double> &lambda, const std::vector<double> &u) {
  const int n = static_cast<int>(lambda.size());
  double uu = 0;
  for (double x : u) uu += x * x;
  Dense h = zeros(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) h[i][j] = (i == j ? 1.0 : 0.0) - 2.0 * u[i] * u[j] / uu;
  Dense q = zeros(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int k = 0; k < n; ++k) s += h[i][k] * lambda[k] * h[j][k];
      q[i][j] = s;
    }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j) q[i][j] = q[j][i] = 0.5 * (q[i][j] + q[j][i]);
  return q;
}

// A problem of n columns in bounds [0, 10] and one row, with Q loaded from a
// dense symmetric matrix (its nonzeros, column form) or as a separable
// diagonal.
struct Problem {
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = nullptr;
  int n;
  explicit Problem(int ncols, int objsen = 1) : n(ncols) {
    int st = 0;
    lp = VRNcreateprob(env, &st, "psd");
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 10.0), val(n, 1.0);
    std::vector<int> beg(n), cnt(n, 1), ind(n, 0);
    for (int j = 0; j < n; ++j) beg[j] = j;
    double rhs[1] = {1};
    EXPECT_EQ(VRNcopylp(env, lp, n, 1, objsen, obj.data(), rhs, "G", beg.data(), cnt.data(), ind.data(),
                        val.data(), lb.data(), ub.data(), nullptr),
              0);
  }
  ~Problem() { VRNfreeprob(env, &lp); }
  Environment *E() const { return env_from_handle(env); }
  int load(const Dense &q) {
    const vtest::ColumnForm m = vtest::column_form(q, n);
    return VRNcopyquad(env, lp, m.beg.data(), m.cnt.data(), m.ind.data(), m.val.data());
  }
  int load_separable(const std::vector<double> &d) { return VRNcopyqpsep(env, lp, d.data()); }
  QpData *qp() const { return lp->qp; }
  int factor() { return qp_factor_q(E(), lp->qp, lp->data->objsen); }
  int psd(int strict) { return qp_check_q_psd(lp, strict, env_counter(E())); }
  int convex(int strict) { return qp_check_q_convex(lp, strict, env_counter(E())); }
};

// The factor's product L·D·Lᵀ, by the test, against s·Q (the problem's stored
// Q, unscaled here) entry by entry on the quadratic columns: within 1e-12 of
// the largest |q|.
::testing::AssertionResult reproduces(const Problem &p, const Dense &q) {
  const QCholeskyFactor *f = p.qp()->factor;
  if (!f || !f->factor) return ::testing::AssertionFailure() << "no factor held";
  const SupernodalFactor *sf = f->factor;
  const QMatrix *qm = p.qp()->q;
  const int nq = f->size;
  if (nq != qm->nquad || sf->dim != nq) return ::testing::AssertionFailure() << "factor size " << nq;
  Dense l = zeros(nq);
  std::vector<double> d(nq);
  FactorSource src{};
  src.factor = f->factor;
  WorkCounter counter{};
  for (int k = 0; k < nq; ++k) {
    std::vector<int32_t> rows(sf->col_count[k]);
    std::vector<double> vals(sf->col_count[k]);
    int32_t cnt = 0;
    qp_get_factor_column(&src, k, &cnt, rows.data(), vals.data(), &counter);
    if (cnt < 1 || rows[0] != k) return ::testing::AssertionFailure() << "column " << k << " starts off its pivot";
    d[k] = vals[0];
    l[k][k] = 1.0;
    for (int e = 1; e < cnt; ++e) l[rows[e]][k] = vals[e];
  }
  double big = 0;
  for (auto &row : q)
    for (double v : row) big = std::max(big, std::fabs(v));
  const double s = p.lp->data->objsen;
  for (int a = 0; a < nq; ++a)
    for (int b = 0; b < nq; ++b) {
      double m = 0;
      for (int k = 0; k < nq; ++k) m += l[a][k] * d[k] * l[b][k];
      const int ca = qm->list[f->perm[a]], cb = qm->list[f->perm[b]];
      if (std::fabs(m - s * q[ca][cb]) > 1e-12 * big)
        return ::testing::AssertionFailure() << "(L D L')[" << a << "][" << b << "] = " << m << ", s*q[" << ca
                                             << "][" << cb << "] = " << s * q[ca][cb];
    }
  return ::testing::AssertionSuccess();
}

// ‖x‖ = 1 and s·x'Qx < 0 by the test; columns without Q stay 0.
::testing::AssertionResult certifies(const Dense &q, int s, const std::vector<double> &x) {
  double norm = 0;
  for (double v : x) norm += v * v;
  norm = std::sqrt(norm);
  if (std::fabs(norm - 1.0) > 1e-12) return ::testing::AssertionFailure() << "norm " << norm;
  const double form = s * quad_form(q, x);
  if (!(form < 0)) return ::testing::AssertionFailure() << "s*x'Qx = " << form;
  for (size_t j = 0; j < q.size(); ++j) {
    bool empty = true;
    for (size_t i = 0; i < q.size(); ++i) empty = empty && q[i][j] == 0.0;
    if (empty && x[j] != 0.0) return ::testing::AssertionFailure() << "x[" << j << "] on a column without Q";
  }
  return ::testing::AssertionSuccess();
}

// One matrix of the table: its answer without a factor (diagonal and 2×2
// minors only, derived by hand) and with one (whether s·Q is PSD).
struct Case {
  std::string name;
  Dense q;
  int before;  // qp_check_q_psd without a held factor (strict)
  int psd;     // s·Q positive semidefinite (the answer with the factor)
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"DiagonalPsd", {{2, 0, 0}, {0, 0, 0}, {0, 0, 3}}, 1, 1});
  c.push_back({"DiagonalOneNegative", {{2, 0, 0}, {0, -1, 0}, {0, 0, 3}}, 0, 0});
  c.push_back({"TwoByTwoPsd", {{2, 1}, {1, 2}}, 1, 1});
  c.push_back({"TwoByTwoSingularPsd", {{1, 1}, {1, 1}}, 1, 1});
  c.push_back({"TwoByTwoIndefinite", {{1, 2}, {2, 1}}, 0, 0});
  c.push_back({"DenseLLt", times_transpose(dense_lower(7, 11)), 1, 1});
  c.push_back({"SparseLLt", times_transpose(sparse_lower(40)), 1, 1});
  c.push_back({"LowRank", low_rank(9, 3, 5), 1, 1});
  // Every 2×2 minor passes (1 - 0.81 > 0), yet (1, 1, 1) gives 3 - 5.4 < 0.
  c.push_back({"MinorsPassIndefinite", {{1, -0.9, -0.9}, {-0.9, 1, -0.9}, {-0.9, -0.9, 1}}, 1, 0});
  // One small negative eigenvalue among 4, 3, 2, 1: the minors cannot see it.
  c.push_back({"SmallNegativeEigenvalue", with_spectrum({4, 3, 2, 1, -1e-3}, {1, 2, -1, 0.5, 1.5}), 1, 0});
  return c;
}

class QpPsd : public ::testing::TestWithParam<Case> {};

// Both senses: the minimisation of Q and the maximisation of -Q have the same
// answers; the factor reproduces s·Q, and the certificate either certifies
// (not PSD) or answers 5014 (PSD).
TEST_P(QpPsd, TestsFactorAndCertificateAgreeWithTheConstruction) {
  const Case &c = GetParam();
  for (int s : {1, -1}) {
    SCOPED_TRACE(s == 1 ? "minimise Q" : "maximise -Q");
    const Dense q = s == 1 ? c.q : negated(c.q);
    const int n = static_cast<int>(q.size());
    Problem p(n, s);
    ASSERT_EQ(p.load(q), 0);
    EXPECT_EQ(p.psd(1), c.before);
    EXPECT_EQ(p.psd(0), c.before);
    ASSERT_EQ(p.factor(), 0);
    EXPECT_EQ(p.psd(1), c.psd);
    EXPECT_EQ(p.convex(1), c.psd);
    EXPECT_TRUE(reproduces(p, q));
    std::vector<double> x(n, 7.0);
    const int st = VRNqpindefcertificate(p.env, p.lp, x.data());
    if (c.psd) {
      EXPECT_EQ(st, VRNERR_Q_NOT_INDEF);
    } else {
      ASSERT_EQ(st, 0);
      EXPECT_TRUE(certifies(q, s, x));
    }
    // The certificate on a fresh copy builds the factor itself (after the
    // cheap tests) and leaves it held.
    Problem fresh(n, s);
    ASSERT_EQ(fresh.load(q), 0);
    std::vector<double> y(n, 7.0);
    const int st2 = VRNqpindefcertificate(fresh.env, fresh.lp, y.data());
    EXPECT_EQ(st2, c.psd ? VRNERR_Q_NOT_INDEF : 0);
    if (!c.psd) {
      EXPECT_TRUE(certifies(q, s, y));
    }
    if (!fresh.qp()->q->separable && c.before) {
      EXPECT_NE(fresh.qp()->factor, nullptr);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Matrices, QpPsd, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

// A maximised problem turns the test around: a nonzero PSD Q is not concave.
TEST(QpPsdSense, MaximisingAPsdQFails) {
  for (const Dense &q : {Dense{{2, 1}, {1, 2}}, Dense{{3, 0}, {0, 1}}, times_transpose(dense_lower(5, 3))}) {
    Problem p(static_cast<int>(q.size()), -1);
    ASSERT_EQ(p.load(q), 0);
    ASSERT_EQ(p.factor(), 0);
    EXPECT_EQ(p.psd(1), 0);
    std::vector<double> x(q.size());
    ASSERT_EQ(VRNqpindefcertificate(p.env, p.lp, x.data()), 0);
    EXPECT_TRUE(certifies(q, -1, x));
  }
}

// The certificate agrees with the strict test's verdict `psd`: 5014 for a Q
// the test accepts, else a direction x with s·x'Qx < 0 by the test's own
// product.
void expect_certificate_agrees(const Problem &p, const Dense &q, int s, int psd) {
  std::vector<double> x(q.size(), 7.0);
  const int st = VRNqpindefcertificate(p.env, p.lp, x.data());
  EXPECT_EQ(st, psd ? VRNERR_Q_NOT_INDEF : 0);
  if (!psd) {
    EXPECT_TRUE(certifies(q, s, x));
  }
}

// Q minimised, with its factor held: both tests answer `psd`, and the
// certificate agrees.
void expect_factored_verdict(const Dense &q, int psd) {
  Problem p(static_cast<int>(q.size()));
  ASSERT_EQ(p.load(q), 0);
  ASSERT_EQ(p.factor(), 0);
  EXPECT_EQ(p.psd(1), psd);
  EXPECT_EQ(p.psd(0), psd);
  EXPECT_EQ(p.convex(1), psd);
  expect_certificate_agrees(p, q, 1, psd);
}

// The levels of the tests, relative to the unit u of Q (its largest
// diagonal magnitude): strict 1e-10·u, otherwise 1e-6·u on the diagonal; a
// held factor's smallest pivot against -1e-10·u (strict) and its count of
// pivots below -1e-6·(|q_jj| + u) (otherwise).  The pivots come from the
// test's construction: [[d, d], [d, d - e]] has the pivots d and -e in either
// order, and its minor -d·e lies well inside the minor tolerance; beside a
// column of diagonal 1 the unit is 1 and -e is measured against it, alone the
// unit is d.  A pivot within 1e-6 of its column's diagonal is zero.  Every
// matrix is tested as given and times 1e-6 and 1e6: one verdict at every
// scale.
TEST(QpPsdTolerance, StrictAndLooseThresholds) {
  struct T {
    const char *name;
    Dense q;
    int objsen;
    bool factor;
    int strict, loose;
  };
  auto beside_unit = [](double d, double e) {
    return Dense{{1, 0, 0}, {0, d, d}, {0, d, d - e}};
  };
  const T table[] = {
      {"MaximiseTinyPositiveDiagonal", {{1e-7, 0}, {0, -1}}, -1, false, 0, 1},
      {"SeparableNegativeDiagonal", {{-1e-3, 0}, {0, 2}}, 1, false, 0, 0},
      {"PivotMinus5e-11OfTheUnit", beside_unit(1e-5, 5e-11), 1, true, 1, 1},
      {"PivotMinus2e-10OfTheUnit", beside_unit(1e-5, 2e-10), 1, true, 0, 1},
      {"PivotMinus1e-5OfTheUnit", beside_unit(0.5, 1e-5), 1, true, 0, 0},
      // Alone the 2×2 has unit 1e-5: its pivots are -5e-6 and -2e-5 of it, an
      // eigenvalue ratio of about -1.25e-6 and -5e-6.
      {"PivotMinus5e-11OfAUnit1e-5", {{1e-5, 1e-5}, {1e-5, 1e-5 - 5e-11}}, 1, true, 0, 0},
      {"PivotMinus2e-10OfAUnit1e-5", {{1e-5, 1e-5}, {1e-5, 1e-5 - 2e-10}}, 1, true, 0, 0},
      {"RoundingLevelPivotOfALargeDiagonal", {{10, 10}, {10, 10 - 2e-10}}, 1, true, 1, 1},
      {"NegativePivotCounted", {{1, -0.9, -0.9}, {-0.9, 1, -0.9}, {-0.9, -0.9, 1}}, 1, true, 0, 0},
  };
  for (const T &t : table) {
    for (double m : {1.0, 1e-6, 1e6}) {
      SCOPED_TRACE(std::string(t.name) + " times " + std::to_string(m));
      Dense q = t.q;
      for (auto &row : q)
        for (double &v : row) v *= m;
      Problem p(static_cast<int>(q.size()), t.objsen);
      ASSERT_EQ(p.load(q), 0);
      if (t.factor) {
        ASSERT_EQ(p.factor(), 0);
      }
      EXPECT_EQ(p.psd(1), t.strict);
      EXPECT_EQ(p.psd(0), t.loose);
      EXPECT_EQ(p.convex(1), t.strict);
      EXPECT_EQ(p.convex(0), t.loose);
      if (t.factor) {
        expect_certificate_agrees(p, q, t.objsen, t.strict);
      }
    }
  }
}

// A Q whose elimination leaves a pivot at the zero level under a column of
// significant entries is not positive semidefinite, and the factor does not
// drop that column: [[1, 1, 0], [1, 1 + δ, c], [0, c, 1]] with δ = 1e-7 and
// c = 1e-2 has the Schur complement [[δ, c], [c, 1]] of determinant
// δ - c² < 0 (eigenvalue about -1e-4).  With c = 1e-4 the determinant is
// δ - 1e-8 > 0 and Q is positive definite.  At every scale.
TEST(QpPsdTolerance, ZeroLevelPivotUnderASignificantColumn) {
  struct T {
    double delta, c;
    int psd;
  };
  for (const T &t : {T{1e-7, 1e-2, 0}, T{1e-7, 1e-4, 1}})
    for (double m : {1.0, 1e-6, 1e6}) {
      SCOPED_TRACE("c " + std::to_string(t.c) + " times " + std::to_string(m));
      expect_factored_verdict({{m, m, 0}, {m, m * (1 + t.delta), m * t.c}, {0, m * t.c, m}}, t.psd);
    }
}

// Each entry written at d significant digits, as a model file holds it.
Dense rounded(const Dense &q, int digits) {
  Dense r = q;
  char buf[64];
  for (auto &row : r)
    for (double &v : row) {
      std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
      v = std::strtod(buf, nullptr);
    }
  return r;
}

// m·(V·Vᵀ − e·μ·w·wᵀ) with V n×r (seeded), μ the largest diagonal of V·Vᵀ and
// w a unit vector orthogonal to the columns of V: for e = 0 a PSD matrix of
// rank r, for e > 0 one with the eigenvalue −m·e·μ along w.
Dense rank_deficient(int n, int r, double m, double e, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense v(n, std::vector<double>(r));
  for (auto &row : v)
    for (double &x : row) x = u(gen);
  Dense q = times_transpose(v);
  double mu = 0;
  for (int i = 0; i < n; ++i) mu = std::max(mu, q[i][i]);
  std::vector<double> w(n);
  for (double &x : w) x = u(gen);
  // Gram–Schmidt against the columns of V, twice for accuracy.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::vector<double>> basis;
    for (int k = 0; k < r; ++k) {
      std::vector<double> b(n);
      for (int i = 0; i < n; ++i) b[i] = v[i][k];
      for (const auto &c : basis) {
        double d = 0;
        for (int i = 0; i < n; ++i) d += b[i] * c[i];
        for (int i = 0; i < n; ++i) b[i] -= d * c[i];
      }
      double nb = 0;
      for (double x : b) nb += x * x;
      nb = std::sqrt(nb);
      for (double &x : b) x /= nb;
      double d = 0;
      for (int i = 0; i < n; ++i) d += w[i] * b[i];
      for (int i = 0; i < n; ++i) w[i] -= d * b[i];
      basis.push_back(b);
    }
  }
  double nw = 0;
  for (double x : w) nw += x * x;
  nw = std::sqrt(nw);
  for (double &x : w) x /= nw;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) q[i][j] = m * (q[i][j] - e * mu * w[i] * w[j]);
  return q;
}

// Rank-deficient L·Lᵀ of several ranks and magnitudes, written at 12 and at 8
// significant digits: PSD up to the rounding of its entries, so every test
// passes, the certificate finds nothing, and the factor's nonzero pivots
// reveal the rank r of the construction.  The same matrices with one
// direction made negative at 1e-3 of the largest diagonal fail the strict
// test, and the certificate x gives s·x'Qx < 0 by the test's own product.
TEST(QpPsdRounding, RankDeficientPsdPassesAndNegativeDirectionFails) {
  const int n = 16;
  int seed = 100;
  for (int r : {n / 2, n / 4, 1})
    for (double m : {1e-3, 1.0, 1e4})
      for (int digits : {12, 8})
        for (int s : {1, -1}) {
          ++seed;
          // Minimising with the column-by-column block factorization (the
          // default for Q), maximising with the row-oriented one.
          const int unshifted = s == 1 ? 0 : 1;
          const std::string name = "rank " + std::to_string(r) + " magnitude " + std::to_string(m) + " digits " +
                                   std::to_string(digits) + (s == 1 ? " minimise" : " maximise");
          SCOPED_TRACE(name);
          {
            Dense q = rounded(rank_deficient(n, r, m, 0.0, seed), digits);
            if (s == -1) q = negated(q);
            Problem p(n, s);
            ASSERT_EQ(VRNsetintparam(p.env, 3024, unshifted), 0);
            ASSERT_EQ(p.load(q), 0);
            ASSERT_EQ(p.factor(), 0);
            EXPECT_EQ(p.psd(1), 1);
            EXPECT_EQ(p.psd(0), 1);
            EXPECT_EQ(p.convex(1), 1);
            const SupernodalFactor *sf = p.qp()->factor->factor;
            int nonzero = 0;
            for (int k = 0; k < sf->dim; ++k) {
              EXPECT_GE(sf->pivots[k], 0.0) << "pivot " << k;
              nonzero += sf->pivots[k] != 0.0;
            }
            EXPECT_EQ(nonzero, r);
            std::vector<double> x(n, 7.0);
            EXPECT_EQ(VRNqpindefcertificate(p.env, p.lp, x.data()), VRNERR_Q_NOT_INDEF);
          }
          {
            Dense q = rounded(rank_deficient(n, r, m, 1e-3, seed), digits);
            if (s == -1) q = negated(q);
            Problem p(n, s);
            ASSERT_EQ(VRNsetintparam(p.env, 3024, unshifted), 0);
            ASSERT_EQ(p.load(q), 0);
            ASSERT_EQ(p.factor(), 0);
            EXPECT_EQ(p.psd(1), 0);
            EXPECT_EQ(p.convex(1), 0);
            std::vector<double> x(n, 7.0);
            ASSERT_EQ(VRNqpindefcertificate(p.env, p.lp, x.data()), 0);
            EXPECT_TRUE(certifies(q, s, x));
          }
        }
}

// Without a held factor the second test answers 1 only for a problem that
// holds presolve data, while the first passes a matrix whose minors pass.
TEST(QpPsdConvex, WithoutAFactorOnlyPresolveDataAnswersConvex) {
  Problem p(2);
  ASSERT_EQ(p.load({{2, 1}, {1, 2}}), 0);
  EXPECT_EQ(p.psd(1), 1);
  EXPECT_EQ(p.convex(1), 0);
  ASSERT_EQ(p.factor(), 0);
  EXPECT_EQ(p.convex(1), 1);
  // A separable Q needs no factor.
  Problem sep(3);
  ASSERT_EQ(sep.load_separable({1, 0, 2}), 0);
  EXPECT_EQ(sep.convex(1), 1);
  EXPECT_EQ(sep.psd(1), 1);
}

// Separable Q: through VRNcopyqpsep and as a diagonal loaded in column form,
// the same answers; its factor (built on request) holds the diagonal as pivots.
TEST(QpPsdForms, SeparableAndColumnFormsAgree) {
  const std::vector<double> d = {2, 0, 3, 0.5};
  Dense q = zeros(4);
  for (int j = 0; j < 4; ++j) q[j][j] = d[j];
  Problem a(4), b(4);
  ASSERT_EQ(a.load_separable(d), 0);
  ASSERT_EQ(b.load(q), 0);
  for (Problem *p : {&a, &b}) {
    EXPECT_EQ(p->psd(1), 1);
    std::vector<double> x(4);
    EXPECT_EQ(VRNqpindefcertificate(p->env, p->lp, x.data()), VRNERR_Q_NOT_INDEF);
    EXPECT_EQ(p->qp()->factor, nullptr);  // 5014 without a factorization
    ASSERT_EQ(p->factor(), 0);
    EXPECT_TRUE(reproduces(*p, q));
    EXPECT_EQ(p->qp()->factor->size, 3);  // the zero diagonal is no quadratic column
  }
}

// The certificates of the cheap tests, derived by hand: a unit vector for a
// diagonal of the wrong sign, and the 2×2 vectors for a negative minor.
TEST(QpPsdCertificate, CheapCertificatesByHand) {
  const double r5 = std::sqrt(5.0), r2 = std::sqrt(2.0);
  struct T {
    const char *name;
    Dense q;
    int objsen;
    std::vector<double> x;
  };
  const T table[] = {
      {"MinimiseNegativeDiagonal", {{2, 0}, {0, -3}}, 1, {0, 1}},
      {"MaximisePositiveDiagonal", {{2, 0}, {0, 5}}, -1, {1, 0}},
      {"MinorWithPositiveFirstDiagonal", {{1, 2}, {2, 1}}, 1, {2 / r5, -1 / r5}},
      {"MinorWithZeroDiagonals", {{0, 1}, {1, 0}}, 1, {-1 / r2, 1 / r2}},
      {"MaximiseMinorWithZeroDiagonals", {{0, 1}, {1, 0}}, -1, {1 / r2, 1 / r2}},
  };
  for (const T &t : table) {
    SCOPED_TRACE(t.name);
    Problem p(2, t.objsen);
    ASSERT_EQ(p.load(t.q), 0);
    std::vector<double> x(2, 9.0);
    ASSERT_EQ(VRNqpindefcertificate(p.env, p.lp, x.data()), 0);
    EXPECT_TRUE(certifies(t.q, t.objsen, x));
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(x[j], t.x[j], 1e-15);
    EXPECT_EQ(p.qp()->factor, nullptr);  // no factorization was needed
  }
}

// The frame of the call: 5004 for a problem without Q, 1003 for a null x,
// and the VRNS form answers as the classic one; columns without Q get 0.
TEST(QpPsdCertificate, RefusalsAndForms) {
  Problem lp(2);
  std::vector<double> x(2);
  EXPECT_EQ(VRNqpindefcertificate(lp.env, lp.lp, x.data()), 5004);
  Problem p(4);
  const Dense q = {{1, 0, 2, 0}, {0, 0, 0, 0}, {2, 0, 1, 0}, {0, 0, 0, 0}};
  ASSERT_EQ(p.load(q), 0);
  EXPECT_EQ(VRNqpindefcertificate(p.env, p.lp, nullptr), 1003);
  std::vector<double> y(4, 5.0);
  ASSERT_EQ(VRNSqpindefcertificate(p.env, p.lp, y.data()), 0);
  EXPECT_TRUE(certifies(q, 1, y));
  std::vector<double> z(4, 5.0);
  ASSERT_EQ(VRNLqpindefcertificate(p.env, p.lp, z.data()), 0);
  EXPECT_TRUE(certifies(q, 1, z));
}

// The refusal of a nonconvex objective prints the message of 5002 with
// "objective" and reports it as printed (-5002).
TEST(QpPsdRefusal, NonconvexObjectiveMessage) {
  vtest::ApiEnv api;
  EXPECT_EQ(qp_refuse_nonconvex_objective(env_from_handle(api.env)), -VRNERR_Q_NOT_POS_DEF);
  EXPECT_EQ(api.take(), "VIRNO Error  5002: Q in 'objective' is not positive semi-definite.\n");
}

// A scaled problem stores q_ij / (σ_i σ_j): the certificate is in the
// columns' own units, checked against the user's Q.
TEST(QpPsdCertificate, ScaledProblemGivesUserUnits) {
  const Dense q = {{1, -0.9, -0.9}, {-0.9, 1, -0.9}, {-0.9, -0.9, 1}};
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "scaled");
  // Widely spread columns, so that the scale factors differ.
  double obj[3] = {1, 1, 1}, rhs[2] = {1, 2}, lb[3] = {0, 0, 0}, ub[3] = {10, 10, 10};
  int beg[3] = {0, 2, 4}, cnt[3] = {2, 2, 2}, ind[6] = {0, 1, 0, 1, 0, 1};
  double val[6] = {1e-3, 4, 1e3, 2, 5, 1e-2};
  ASSERT_EQ(VRNcopylp(api.env, lp, 3, 2, 1, obj, rhs, "GL", beg, cnt, ind, val, lb, ub, nullptr), 0);
  int qb[3] = {0, 3, 6}, qc[3] = {3, 3, 3}, qi[9] = {0, 1, 2, 0, 1, 2, 0, 1, 2};
  double qv[9] = {1, -0.9, -0.9, -0.9, 1, -0.9, -0.9, -0.9, 1};
  ASSERT_EQ(VRNcopyquad(api.env, lp, qb, qc, qi, qv), 0);
  lp_scale_problem(env_from_handle(api.env), lp, 1);
  ASSERT_TRUE(lp_is_scaled(lp));
  const double *sigma = lp->data->colscale_applied;
  ASSERT_NE(sigma, nullptr);
  ASSERT_TRUE(sigma[0] != sigma[1] || sigma[1] != sigma[2]);
  std::vector<double> x(3);
  ASSERT_EQ(VRNqpindefcertificate(api.env, lp, x.data()), 0);
  EXPECT_TRUE(certifies(q, 1, x));
  VRNfreeprob(api.env, &lp);
}

// The factor's bookkeeping: its nonzero counts of L·√D (a dense full-rank Q
// has the whole triangle; the singular [[1, 1], [1, 1]] has the pivot and
// one entry of its first column and nothing of the zero pivot), a change of
// Q drops the factor, and the memory-emphasis parameter is back after a build
// that kept the factor in memory.
TEST(QpPsdFactor, CountsReleaseAndMemoryEmphasis) {
  {
    const int n = 6;
    Problem p(n);
    ASSERT_EQ(p.load(times_transpose(dense_lower(n, 21))), 0);
    ASSERT_EQ(p.factor(), 0);
    EXPECT_EQ(p.qp()->factor->nonzeros, n * (n + 1) / 2);
    int64_t sum = 0;
    for (int k = 0; k < n; ++k) sum += p.qp()->factor->counts[k];
    EXPECT_EQ(sum, p.qp()->factor->nonzeros);
  }
  {
    Problem p(2);
    ASSERT_EQ(p.load({{1, 1}, {1, 1}}), 0);
    ASSERT_EQ(p.factor(), 0);
    EXPECT_EQ(p.qp()->factor->nonzeros, 2);
    // A coefficient change makes the factor stale: it is dropped.
    ASSERT_EQ(VRNchgqpcoef(p.env, p.lp, 0, 1, 0.5), 0);
    EXPECT_EQ(p.qp()->factor, nullptr);
  }
  {
    Problem p(3);
    ASSERT_EQ(VRNsetintparam(p.env, VRN_PARAM_MEMORYEMPHASIS, 1), 0);
    ASSERT_EQ(p.load(times_transpose(dense_lower(3, 2))), 0);
    ASSERT_EQ(p.factor(), 0);
    int me = -1;
    ASSERT_EQ(VRNgetintparam(p.env, VRN_PARAM_MEMORYEMPHASIS, &me), 0);
    EXPECT_EQ(me, 1);
    EXPECT_EQ(p.qp()->factor->factor->ooc, nullptr);
    EXPECT_NE(p.qp()->factor->factor->values, nullptr);
    EXPECT_EQ(p.psd(1), 1);
  }
}

// A Q with no quadratic column builds an empty factor: no pivots, the
// smallest pivot still 1e75, nothing counted; the tests pass.
TEST(QpPsdFactor, EmptyQBuildsAnEmptyFactor) {
  Problem p(3);
  ASSERT_EQ(p.load(zeros(3)), 0);
  ASSERT_EQ(p.qp()->q->nquad, 0);
  ASSERT_EQ(p.factor(), 0);
  ASSERT_NE(p.qp()->factor, nullptr);
  EXPECT_EQ(p.qp()->factor->size, 0);
  EXPECT_EQ(p.qp()->factor->nonzeros, 0);
  EXPECT_EQ(p.qp()->factor->factor->min_pivot, 1e75);
  EXPECT_EQ(p.psd(1), 1);
  std::vector<double> x(3);
  EXPECT_EQ(VRNqpindefcertificate(p.env, p.lp, x.data()), VRNERR_Q_NOT_INDEF);
}

}  // namespace

// ---------------------------------------------------------------------------
// The convexity repair on binary columns.  x_j² = x_j on a binary column, so
// the repaired objective must equal the original at every 0/1 point (the
// test enumerates them, in the columns' own units through the queries), and
// the repaired s·Q must pass the test with a factor, and the test's own LDLᵀ.
namespace {

// The objective c'x + ½x'Qx through the queries (user units).
double objective_at(VRNENVptr env, VRNLPptr lp, const std::vector<double> &x) {
  const int n = static_cast<int>(x.size());
  std::vector<double> c(n);
  EXPECT_EQ(VRNgetobj(env, lp, c.data(), 0, n - 1), 0);
  double v = 0;
  for (int i = 0; i < n; ++i) {
    v += c[i] * x[i];
    for (int j = 0; j < n; ++j) {
      double q = 0;
      EXPECT_EQ(VRNgetqpcoef(env, lp, i, j, &q), 0);
      v += 0.5 * q * x[i] * x[j];
    }
  }
  return v;
}

// The objective at every 0/1 point of n columns.
std::vector<double> objective_table(VRNENVptr env, VRNLPptr lp, int n) {
  std::vector<double> t;
  for (int m = 0; m < (1 << n); ++m) {
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j) x[j] = (m >> j) & 1;
    t.push_back(objective_at(env, lp, x));
  }
  return t;
}

// s·Q positive semidefinite by the test's own dense LDLᵀ (a pivot at most
// 1e-9 of the largest entry counts as zero; its column must then vanish).
bool psd_by_test(VRNENVptr env, VRNLPptr lp, int n, int s) {
  Dense a = zeros(n);
  double big = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(VRNgetqpcoef(env, lp, i, j, &a[i][j]), 0);
      a[i][j] *= s;
      big = std::max(big, std::fabs(a[i][j]));
    }
  const double tol = 1e-9 * (big + 1);
  for (int k = 0; k < n; ++k) {
    if (a[k][k] < -tol) return false;
    if (a[k][k] <= tol) {
      for (int i = k + 1; i < n; ++i)
        if (std::fabs(a[i][k]) > 1e-6 * (big + 1)) return false;
      continue;
    }
    for (int i = k + 1; i < n; ++i)
      for (int j = k + 1; j < n; ++j) a[i][j] -= a[i][k] * a[k][j] / a[k][k];
  }
  return true;
}

// A problem of binary (or general integer) columns with Q and its channels
// captured.
struct BinaryProblem : Problem {
  vtest::TextCapture res;
  BinaryProblem(int n, int objsen, const char *types, const std::vector<double> &obj, const std::vector<double> &ub)
      : Problem(n, objsen) {
    VRNCHANNELptr r = nullptr, w = nullptr, e = nullptr;
    VRNgetchannels(env, &r, &w, &e, nullptr);
    VRNaddfuncdest(env, r, &res, &vtest::TextCapture::put);
    std::vector<int> idx(n);
    std::vector<char> lu(n, 'U');
    for (int j = 0; j < n; ++j) idx[j] = j;
    EXPECT_EQ(VRNchgobj(env, lp, n, idx.data(), obj.data()), 0);
    EXPECT_EQ(VRNchgbds(env, lp, n, idx.data(), lu.data(), ub.data()), 0);
    EXPECT_EQ(VRNcopyctype(env, lp, types), 0);
  }
  int repair() { return qp_ensure_convex_q(E(), lp); }
};

}  // namespace

// The separable repair, by hand: a binary column of the wrong sign takes the
// diagonal s and half the change in its linear coefficient; a zero diagonal
// and a column of the right sign stay.  The objective is unchanged at every
// 0/1 point and a factor of the old Q is dropped.
TEST(QpRepair, SeparableBinaryColumnsByHand) {
  struct T {
    const char *name;
    int objsen;
    std::vector<double> diag, obj, want_diag, want_obj;
  };
  const T table[] = {
      {"Minimise", 1, {-4, 0, 2}, {0, 1, -1}, {1, 0, 2}, {-2.5, 1, -1}},
      {"Maximise", -1, {3, 0, -2}, {1, 1, 1}, {-1, 0, -2}, {3, 1, 1}},
  };
  for (const T &t : table) {
    SCOPED_TRACE(t.name);
    BinaryProblem p(3, t.objsen, "BBB", t.obj, {1, 1, 1});
    ASSERT_EQ(p.load_separable(t.diag), 0);
    const std::vector<double> before = objective_table(p.env, p.lp, 3);
    ASSERT_EQ(p.factor(), 0);
    p.res.text.clear();  // the test's own factorization prints its statistics
    ASSERT_EQ(p.repair(), 0);
    EXPECT_EQ(p.qp()->factor, nullptr);
    for (int j = 0; j < 3; ++j) {
      double q = 0, c = 0;
      ASSERT_EQ(VRNgetqpcoef(p.env, p.lp, j, j, &q), 0);
      ASSERT_EQ(VRNgetobj(p.env, p.lp, &c, j, j), 0);
      EXPECT_EQ(q, t.want_diag[j]) << j;
      EXPECT_EQ(c, t.want_obj[j]) << j;
    }
    EXPECT_EQ(objective_table(p.env, p.lp, 3), before);
    EXPECT_EQ(p.psd(1), 1);
    EXPECT_EQ(p.res.text, "");
  }
}

// A scaled problem is repaired in the columns' own units: x² = x holds only
// there, so the objective at the 0/1 points, read back in user units, is
// unchanged and the repaired Q is convex.
TEST(QpRepair, ScaledSeparableRepairKeepsTheObjective) {
  BinaryProblem p(3, 1, "BBB", {0.5, -1, 2}, {1, 1, 1});
  // Widely spread column entries, so that the column factors differ from 1.
  const int rows[3] = {0, 0, 0}, cols[3] = {0, 1, 2};
  const double vals[3] = {1e-3, 1e3, 4};
  ASSERT_EQ(VRNchgcoeflist(p.env, p.lp, 3, rows, cols, vals), 0);
  ASSERT_EQ(p.load_separable({-4, -6, 3}), 0);
  const std::vector<double> before = objective_table(p.env, p.lp, 3);
  lp_scale_problem(p.E(), p.lp, 1);
  ASSERT_TRUE(lp_is_scaled(p.lp));
  const double *sigma = p.lp->data->colscale_applied;
  ASSERT_TRUE(sigma[0] != 1.0 || sigma[1] != 1.0);
  ASSERT_EQ(p.repair(), 0);
  const std::vector<double> after = objective_table(p.env, p.lp, 3);
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < after.size(); ++k) EXPECT_NEAR(after[k], before[k], 1e-12) << k;
  EXPECT_TRUE(psd_by_test(p.env, p.lp, 3, 1));
}

// Column form: Q = [[0, 1], [1, 0]] on two binary columns takes the norm
// bound (1, 1) as its diagonal, each linear coefficient half a unit lower,
// with the message when the presolve outcome messages are on; larger
// indefinite matrices are repaired, by the norm bound or by bisection, to a
// convex Q with the same objective at every 0/1 point.
TEST(QpRepair, ColumnFormBinaryColumns) {
  {
    BinaryProblem p(2, 1, "BB", {1, 2}, {1, 1});
    ASSERT_EQ(p.load({{0, 1}, {1, 0}}), 0);
    ASSERT_EQ(p.repair(), 0);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        double q = 0;
        ASSERT_EQ(VRNgetqpcoef(p.env, p.lp, i, j, &q), 0);
        EXPECT_EQ(q, 1.0);
      }
    double c[2];
    ASSERT_EQ(VRNgetobj(p.env, p.lp, c, 0, 1), 0);
    EXPECT_EQ(c[0], 0.5);
    EXPECT_EQ(c[1], 1.5);
    EXPECT_EQ(p.res.text, "Repairing indefinite Q in the objective.\n");
    EXPECT_EQ(p.qp()->factor, nullptr);
  }
  {
    BinaryProblem p(2, 1, "BB", {1, 2}, {1, 1});
    ASSERT_EQ(VRNsetintparam(p.env, 1043, 0), 0);
    ASSERT_EQ(p.load({{0, 1}, {1, 0}}), 0);
    ASSERT_EQ(p.repair(), 0);
    EXPECT_EQ(p.res.text, "");
  }
  for (int seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    const int n = 6;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    Dense q = zeros(n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j)
        if (i == j || (i + j + seed) % 3 != 0) q[i][j] = q[j][i] = u(gen);
    q[0][0] = -1.5;  // surely indefinite
    const int s = seed % 2 ? 1 : -1;
    std::vector<double> obj(n);
    for (double &c : obj) c = u(gen);
    BinaryProblem p(n, s, "BBIBBI", obj, {1, 1, 1, 1, 1, 1});
    ASSERT_EQ(p.load(s == 1 ? q : negated(q)), 0);
    const std::vector<double> before = objective_table(p.env, p.lp, n);
    ASSERT_EQ(p.repair(), 0);
    EXPECT_EQ(p.res.text, "Repairing indefinite Q in the objective.\n");
    const std::vector<double> after = objective_table(p.env, p.lp, n);
    for (size_t k = 0; k < after.size(); ++k) EXPECT_NEAR(after[k], before[k], 1e-9) << k;
    EXPECT_TRUE(psd_by_test(p.env, p.lp, n, s));
    ASSERT_EQ(p.factor(), 0);
    EXPECT_EQ(p.psd(1), 1);
  }
}

// Columns that are not all binary are only tested: 5002 for an indefinite Q,
// 0 for a convex one, Q and the objective unchanged either way; an integer
// column counts as binary only with bounds exactly [0, 1].  The barrier
// display comes back as it was.
TEST(QpRepair, NonBinaryColumnsAreOnlyTested) {
  struct T {
    const char *name;
    const char *types;
    double ub1;
    Dense q;
    int status;
  };
  const T table[] = {
      {"IntegerUpTo2Indefinite", "BI", 2, {{1, 2}, {2, 1}}, VRNERR_Q_NOT_POS_DEF},
      {"ContinuousIndefinite", "BC", 1, {{1, 2}, {2, 1}}, VRNERR_Q_NOT_POS_DEF},
      {"IntegerUpTo2Convex", "BI", 2, {{2, 1}, {1, 2}}, 0},
      {"SeparableIntegerUpTo2Indefinite", "BI", 2, {{1, 0}, {0, -1}}, VRNERR_Q_NOT_POS_DEF},
  };
  for (const T &t : table) {
    SCOPED_TRACE(t.name);
    BinaryProblem p(2, 1, t.types, {1, 1}, {1, t.ub1});
    ASSERT_EQ(VRNsetintparam(p.env, VRN_PARAM_BARDISPLAY, 2), 0);
    ASSERT_EQ(p.load(t.q), 0);
    ASSERT_EQ(p.repair(), t.status);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        double q = 0;
        ASSERT_EQ(VRNgetqpcoef(p.env, p.lp, i, j, &q), 0);
        EXPECT_EQ(q, t.q[i][j]);
      }
    double c[2];
    ASSERT_EQ(VRNgetobj(p.env, p.lp, c, 0, 1), 0);
    EXPECT_EQ(c[0], 1.0);
    EXPECT_EQ(c[1], 1.0);
    int bd = -1;
    ASSERT_EQ(VRNgetintparam(p.env, VRN_PARAM_BARDISPLAY, &bd), 0);
    EXPECT_EQ(bd, 2);
    EXPECT_EQ(p.res.text, "");
  }
}

// The candidate diagonals by hand: for [[0, 1], [1, 0]] g = 1 + 1e-10 and
// h = ρ = 1; for a star (column 0 joined to 1, 2, 3 by 1) g = (3, 1, 1, 1)
// times 1 + 1e-10, the column norms (√3, 1, 1, 1), ρ = (1/√3)^½; the sense
// multiplies both.
TEST(QpRepair, DiagonalBoundsByHand) {
  for (int s : {1, -1}) {
    SCOPED_TRACE(s);
    {
      Problem p(2, s);
      ASSERT_EQ(p.load({{0, 1}, {1, 0}}), 0);
      double g[2], h[2];
      EXPECT_DOUBLE_EQ(qp_diagonal_bounds(p.lp, g, h, s, env_counter(p.E())), 1.0);
      for (int k = 0; k < 2; ++k) {
        EXPECT_DOUBLE_EQ(g[k], s * 1.0000000001);
        EXPECT_DOUBLE_EQ(h[k], s * 1.0);
      }
    }
    {
      Problem p(4, s);
      ASSERT_EQ(p.load({{0, 1, 1, 1}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}), 0);
      double g[4], h[4];
      const double rho = std::pow(1.0 / std::sqrt(3.0), 0.5);
      EXPECT_DOUBLE_EQ(qp_diagonal_bounds(p.lp, g, h, s, env_counter(p.E())), rho);
      const double norm[4] = {std::sqrt(3.0), 1, 1, 1}, sum[4] = {3, 1, 1, 1};
      for (int k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(g[k], s * sum[k] * 1.0000000001);
        EXPECT_DOUBLE_EQ(h[k], s * rho * norm[k]);
      }
    }
  }
}

// One bisection step factors the midpoint and moves the end it belongs to:
// d·I + O with O the signed triangle (eigenvalues -2, 1, 1) is PSD exactly
// for d >= 2, so from (0, 3) the midpoint 1.5 becomes the lower end, and
// from (1.5, 3) the midpoint 2.25 the upper one.
TEST(QpRepair, BisectionStepMovesTheRightEnd) {
  Problem p(3);
  // The diagonal is stored (0.5), so the steps only change entries.
  ASSERT_EQ(p.load({{0.5, 1, -1}, {1, 0.5, 1}, {-1, 1, 0.5}}), 0);
  std::vector<double> upper(3, 3.0), lower(3, 0.0);
  ASSERT_EQ(qp_bisect_diagonal_step(p.E(), p.lp, upper.data(), lower.data()), 0);
  EXPECT_EQ(lower, std::vector<double>(3, 1.5));
  EXPECT_EQ(upper, std::vector<double>(3, 3.0));
  ASSERT_EQ(qp_bisect_diagonal_step(p.E(), p.lp, upper.data(), lower.data()), 0);
  EXPECT_EQ(lower, std::vector<double>(3, 1.5));
  EXPECT_EQ(upper, std::vector<double>(3, 2.25));
  // Q holds the last midpoint on its diagonal, and a factor of it.
  double q = 0;
  ASSERT_EQ(VRNgetqpcoef(p.env, p.lp, 1, 1, &q), 0);
  EXPECT_EQ(q, 2.25);
  EXPECT_NE(p.qp()->factor, nullptr);
}

// A stop during the numeric factorization (the user's termination flag set)
// is passed back unchanged, leaves no factor held and the memory-emphasis
// parameter as it was; the certificate that needs the factor returns it too.
TEST(QpPsdFactor, StopLeavesNoFactorHeld) {
  const Dense q = {{1, -0.9, -0.9}, {-0.9, 1, -0.9}, {-0.9, -0.9, 1}};
  Problem p(3);
  ASSERT_EQ(p.load(q), 0);
  ASSERT_EQ(VRNsetintparam(p.env, VRN_PARAM_MEMORYEMPHASIS, 1), 0);
  volatile int stop = 1;
  ASSERT_EQ(VRNsetterminate(p.env, &stop), 0);
  EXPECT_EQ(p.factor(), 13);
  EXPECT_EQ(p.qp()->factor, nullptr);
  int me = -1;
  ASSERT_EQ(VRNgetintparam(p.env, VRN_PARAM_MEMORYEMPHASIS, &me), 0);
  EXPECT_EQ(me, 1);
  std::vector<double> x(3);
  EXPECT_EQ(VRNqpindefcertificate(p.env, p.lp, x.data()), 13);
  EXPECT_EQ(p.qp()->factor, nullptr);
  stop = 0;
  ASSERT_EQ(VRNqpindefcertificate(p.env, p.lp, x.data()), 0);
  EXPECT_TRUE(certifies(q, 1, x));
  ASSERT_EQ(VRNsetterminate(p.env, nullptr), 0);
}

// Repeated runs charge the same work and give the same certificate; one and
// two threads give the same vector (the updates of a panel are applied in
// one order whatever the schedule).  Q is 60 blocks [[1, -0.9, -0.9], ...]
// (each indefinite, every 2×2 minor passing), so that the factor has many
// panels for the threads to share.
TEST(QpPsdFactor, RepeatedRunsAreIdentical) {
  const int blocks = 60;
  Dense q = zeros(3 * blocks);
  for (int b = 0; b < blocks; ++b)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) q[3 * b + i][3 * b + j] = i == j ? 1.0 + 0.01 * b : -0.9;
  const int n = static_cast<int>(q.size());
  auto run = [&](int threads, double *ticks) {
    Problem p(n);
    EXPECT_EQ(VRNsetintparam(p.env, VRN_PARAM_THREADS, threads), 0);
    EXPECT_EQ(VRNsetintparam(p.env, VRN_PARAM_BARDISPLAY, 0), 0);
    EXPECT_EQ(p.load(q), 0);
    EXPECT_EQ(p.psd(1), 1);  // the minors pass: the certificate comes from the factor
    double t0 = 0, t1 = 0;
    EXPECT_EQ(VRNgetdettime(p.env, &t0), 0);
    std::vector<double> x(n);
    EXPECT_EQ(VRNqpindefcertificate(p.env, p.lp, x.data()), 0);
    EXPECT_EQ(VRNgetdettime(p.env, &t1), 0);
    *ticks = t1 - t0;
    EXPECT_TRUE(certifies(q, 1, x));
    return x;
  };
  for (int threads : {1, 2}) {
    double a = 0, b = 0;
    const std::vector<double> x = run(threads, &a), y = run(threads, &b);
    EXPECT_EQ(x, y) << threads;
    EXPECT_EQ(a, b) << threads;
    EXPECT_GT(a, 0.0);
  }
  double t = 0;
  EXPECT_EQ(run(1, &t), run(2, &t));
}

// A stop inside the repair's factorizations ends it with the stop status and
// Q, its diagonal entries and the linear objective as they were, the column
// arrays packed again and no factor held.
TEST(QpRepair, StopPutsTheDiagonalBack) {
  const Dense q = {{0, 1, -1, 0.5}, {1, 0, 1, 0}, {-1, 1, -2, 0}, {0.5, 0, 0, 0}};
  BinaryProblem p(4, 1, "BBBB", {1, -1, 2, 0.5}, {1, 1, 1, 1});
  ASSERT_EQ(p.load(q), 0);
  ASSERT_EQ(p.factor(), 0);  // held, so the repair goes straight to its own builds
  volatile int stop = 1;
  ASSERT_EQ(VRNsetterminate(p.env, &stop), 0);
  EXPECT_EQ(p.repair(), 13);
  ASSERT_EQ(VRNsetterminate(p.env, nullptr), 0);
  EXPECT_EQ(p.qp()->factor, nullptr);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double v = 0;
      ASSERT_EQ(VRNgetqpcoef(p.env, p.lp, i, j, &v), 0);
      EXPECT_EQ(v, q[i][j]) << i << "," << j;
    }
  double c[4];
  ASSERT_EQ(VRNgetobj(p.env, p.lp, c, 0, 3), 0);
  EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{1, -1, 2, 0.5}));
  const QMatrix *qm = p.qp()->q;
  EXPECT_EQ(qm->nstored, 9);
  int64_t at = 0;
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(qm->beg[j], at) << j;
    at += qm->cnt[j];
  }
  // Once the stop is lifted the same repair succeeds.
  const std::vector<double> before = objective_table(p.env, p.lp, 4);
  ASSERT_EQ(p.repair(), 0);
  const std::vector<double> after = objective_table(p.env, p.lp, 4);
  for (size_t k = 0; k < after.size(); ++k) EXPECT_NEAR(after[k], before[k], 1e-12) << k;
  EXPECT_TRUE(psd_by_test(p.env, p.lp, 4, 1));
}

namespace {

// The case loaded into a new problem of env, in the sense given (a
// maximisation of the negated objective has the same optimum).
VRNLPptr load_family(VRNENVptr env, qpfix::QpCase c, int objsen) {
  if (objsen < 0) {
    c.objsen = -1;
    for (double &v : c.obj) v = -v;
    for (auto &col : c.q)
      for (auto &e : col) e.second = -e.second;
  }
  return qpfix::create_loaded(env, c);
}

}  // namespace

// The generated convex QP family (qp_fixtures.h) at n = 2000: Q is positive
// semidefinite and singular, and its elimination meets zero-level pivots with
// significant entries below them.  Every pivot of the factor is 0 or
// positive, both tests pass and there is no certificate, for Q and 1e6·Q,
// minimised and (negated) maximised.
TEST(QpPsdFamily, SingularConvexFamilyPassesAtEveryScale) {
  for (double scale : {1.0, 1e6})
    for (int s : {1, -1}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + (s == 1 ? " minimise" : " maximise"));
      vtest::ApiEnv api;
      VRNLPptr lp = load_family(api.env, qpfix::convex_family(2000, scale), s);
      ASSERT_NE(lp, nullptr);
      Environment *E = env_from_handle(api.env);
      ASSERT_EQ(qp_factor_q(E, lp->qp, lp->data->objsen), 0);
      const SupernodalFactor *sf = lp->qp->factor->factor;
      int negative = 0;
      for (int k = 0; k < sf->dim; ++k) negative += sf->pivots[k] < 0.0;
      EXPECT_EQ(negative, 0);
      EXPECT_GE(sf->min_pivot, 0.0);
      EXPECT_EQ(qp_check_q_psd(lp, 1, env_counter(E)), 1);
      EXPECT_EQ(qp_check_q_psd(lp, 0, env_counter(E)), 1);
      EXPECT_EQ(qp_check_q_convex(lp, 1, env_counter(E)), 1);
      std::vector<double> x(2000, 7.0);
      EXPECT_EQ(VRNqpindefcertificate(api.env, lp, x.data()), VRNERR_Q_NOT_INDEF);
      VRNfreeprob(api.env, &lp);
    }
}

// What the factor's zero pivots leave out of s·Q, as presolve reads it to
// decide whether the factor may stand for Q: at the rounding for a Q of exact
// low rank, at the zero level for the family, whose small pivots are real.
TEST(QpPsdFamily, FactorMeasuresWhatItsZeroPivotsLeaveOut) {
  {
    Problem p(9);
    ASSERT_EQ(p.load(low_rank(9, 3, 5)), 0);
    ASSERT_EQ(p.factor(), 0);
    QpSummary qs;
    qp_q_summary(p.lp, &qs);
    EXPECT_EQ(qs.has_factor, 1);
    EXPECT_LE(qs.factor_dropped, 1e-12);
    EXPECT_GT(p.qp()->factor->factor->num_zero_pivots, 0);
  }
  vtest::ApiEnv api;
  VRNLPptr lp = load_family(api.env, qpfix::convex_family(2000), 1);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(qp_factor_q(env_from_handle(api.env), lp->qp, 1), 0);
  QpSummary qs;
  qp_q_summary(lp, &qs);
  EXPECT_GT(qs.factor_dropped, 1e-9);
  EXPECT_LT(qs.factor_dropped, 1e-5);
  VRNfreeprob(api.env, &lp);
}

// Matrices of known spectrum H·diag(λ)·H: one verdict for Q, 1e-6·Q and
// 1e6·Q.  A smallest eigenvalue at the rounding of the largest passes; one at
// -1e-4 or -1.2e-6 of it is refused with a certificate the test checks.
TEST(QpPsdFamily, KnownSpectraGetOneVerdictAtEveryScale) {
  struct T {
    const char *name;
    double ratio;  // λmin / λmax
    int psd;
  };
  const std::vector<double> u = {1, 2, -1, 0.5, 1.5, -0.7, 0.3, 1.1};
  for (const T &t : {T{"RoundingLevel", -1e-13, 1}, T{"Zero", 0.0, 1}, T{"Minus1e-4", -1e-4, 0}, T{"Minus1.2e-6", -1.2e-6, 0}})
    for (double m : {1.0, 1e-6, 1e6}) {
      SCOPED_TRACE(std::string(t.name) + " times " + std::to_string(m));
      expect_factored_verdict(with_spectrum({4 * m, 3 * m, 2.5 * m, 2 * m, 1.5 * m, m, 0.5 * m, t.ratio * 4 * m}, u),
                              t.psd);
    }
}

namespace {

// The family of n columns solved by VRNqpopt with each method (0 automatic,
// 1 primal, 2 dual, 4 barrier), in both senses: optimal, with the KKT
// conditions of the reported x and d met by the test's own check (a simplex
// answer complementary pair by pair, an interior one by the sum of the
// products), and the simplex methods agreeing with the barrier's objective.
void solve_family_by_every_method(int n) {
  const qpfix::QpCase base = qpfix::convex_family(n);
  for (int s : {1, -1}) {
    qpfix::QpCase c = base;
    if (s < 0) {
      c.objsen = -1;
      for (double &v : c.obj) v = -v;
      for (auto &col : c.q)
        for (auto &e : col) e.second = -e.second;
    }
    std::vector<double> objectives;
    for (int method : {0, 1, 2, 4}) {
      SCOPED_TRACE(std::string(s == 1 ? "minimise" : "maximise") + " method " + std::to_string(method));
      vtest::ApiEnv api;
      VRNLPptr lp = qpfix::create_loaded(api.env, c);
      ASSERT_NE(lp, nullptr);
      ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_QPMETHOD, method), 0);
      EXPECT_EQ(VRNqpopt(api.env, lp), 0);
      qpfix::Solution sol;
      ASSERT_EQ(qpfix::read_solution(api.env, lp, c, &sol), 0);
      EXPECT_EQ(sol.status, VRN_STAT_OPTIMAL);
      if (method == 1 || method == 2) {
        const qpfix::KktReport k = qpfix::check_kkt(c, sol);
        EXPECT_TRUE(k.ok) << k.first;
      } else {
        const qpbar::InteriorReport k = qpbar::check_interior(c, sol);
        EXPECT_TRUE(k.ok) << k.first;
      }
      EXPECT_NEAR(sol.objval, c.objective(sol.x), 1e-9 * (1 + std::fabs(sol.objval)));
      objectives.push_back(sol.objval);
      VRNfreeprob(api.env, &lp);
    }
    for (double z : objectives) EXPECT_NEAR(z, objectives.front(), 1e-7 * (1 + std::fabs(z)));
  }
}

}  // namespace

// The family at n = 2000 is convex: no method refuses it (5002), and each
// finds an optimum.
TEST(QpPsdFamily, SingularConvexFamilySolvesByEveryMethod) { solve_family_by_every_method(2000); }

// The same at n = 10000 (too long for the checked builds).
TEST(LongQpPsdFamily, TenThousandColumnsSolveByEveryMethod) { solve_family_by_every_method(10000); }

// An indefinite Q over fixed columns is a constant: minimise -x - 2y + ½f'Qf
// with f fixed at (1, 1) and Q = [[0, -4], [-4, 0]] (the constant -4), x + y
// <= 1.5 in [0, 1]²: every method, with presolve and without, takes the
// problem and finds x = 0.5, y = 1 and the objective -6.5.
TEST(QpPsdFixed, IndefiniteQOverFixedColumnsIsAConstant) {
  for (int preind : {0, 1})
    for (int method : {0, 1, 2, 4}) {
      SCOPED_TRACE("presolve " + std::to_string(preind) + " method " + std::to_string(method));
      vtest::ApiEnv api;
      VRNENVptr env = api.env;
      ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_PREIND, preind), 0);
      ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_QPMETHOD, method), 0);
      int st = 0;
      VRNLPptr lp = VRNcreateprob(env, &st, "fixed");
      const double obj[4] = {-1, -2, 0, 0}, lb[4] = {0, 0, 1, 1}, ub[4] = {1, 1, 1, 1};
      ASSERT_EQ(VRNnewcols(env, lp, 4, obj, lb, ub, nullptr, nullptr), 0);
      const int ind[2] = {0, 1}, beg = 0;
      const double val[2] = {1, 1}, rhs = 1.5;
      ASSERT_EQ(VRNaddrows(env, lp, 0, 1, 2, &rhs, "L", &beg, ind, val, nullptr, nullptr), 0);
      const int qbeg[4] = {0, 0, 0, 1}, qcnt[4] = {0, 0, 1, 1}, qind[2] = {3, 2};
      const double qval[2] = {-4, -4};
      ASSERT_EQ(VRNcopyquad(env, lp, qbeg, qcnt, qind, qval), 0);
      EXPECT_EQ(VRNqpopt(env, lp), 0);
      EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
      double z = 0, x[4] = {};
      ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
      ASSERT_EQ(VRNgetx(env, lp, x, 0, 3), 0);
      EXPECT_NEAR(z, -6.5, 1e-6);
      EXPECT_NEAR(x[0], 0.5, 1e-6);
      EXPECT_NEAR(x[1], 1, 1e-6);
      VRNfreeprob(env, &lp);
    }
}

// The summary of a held factor of Q that presolve set-up reads: the count of
// negative pivots (Sylvester's inertia: the negative eigenvalues of s·Q) and
// the most negative pivot relative to Q's unit (0 for a PSD Q), one answer at
// every scale of Q; and the choice of Q's form they drive under the global
// target with VRN_PARAM_QTOLININD at -1 for a mixed-integer problem: the
// indefinite form for few negative directions (fewer than three), product
// columns for many.
TEST(QpPsdFamily, SummaryCountsNegativePivotsAndDrivesTheAutomaticForm) {
  struct T {
    const char *name;
    std::vector<double> lambda;
    int negative;
    char form;   // 'i' indefinite form, 'l' product columns, '-' convex (no choice)
  };
  const std::vector<double> u = {1, 2, -1, 0.5, 1.5, -0.7};
  const T cases[] = {{"Psd", {4, 3, 2.5, 2, 1.5, 1}, 0, '-'},
                     {"OneNegative", {4, 3, 2.5, 2, 1.5, -1}, 1, 'i'},
                     {"TwoNegative", {4, -3, 2.5, 2, 1.5, -1}, 2, 'i'},
                     {"ThreeNegative", {4, -3, 2.5, -2, 1.5, -1}, 3, 'l'},
                     {"AllNegative", {-4, -3, -2.5, -2, -1.5, -1}, 6, 'l'}};
  for (const T &t : cases)
    for (double m : {1.0, 1e-6, 1e6}) {
      SCOPED_TRACE(std::string(t.name) + " times " + std::to_string(m));
      std::vector<double> lambda = t.lambda;
      for (double &l : lambda) l *= m;
      const Dense q = with_spectrum(lambda, u);
      Problem p(static_cast<int>(q.size()));
      ASSERT_EQ(p.load(q), 0);
      ASSERT_EQ(p.factor(), 0);
      QpSummary qs;
      qp_q_summary(p.lp, &qs);
      ASSERT_EQ(qs.has_factor, 1);
      EXPECT_EQ(qs.factor_pivot_stat, t.negative);
      if (t.negative == 0) {
        EXPECT_EQ(qs.factor_min_perturbation, 0.0);
      } else {
        EXPECT_LT(qs.factor_min_perturbation, -1e-6);
        EXPECT_GT(qs.factor_min_perturbation, -10.0);
      }
      if (t.form == '-') continue;
      // The same Q on integer columns, planned under the global target.
      const std::string ints(q.size(), 'I');
      ASSERT_EQ(VRNcopyctype(p.env, p.lp, ints.c_str()), 0);
      ASSERT_EQ(VRNsetintparam(p.env, VRN_PARAM_OPTIMALITYTARGET, 3), 0);
      ASSERT_EQ(VRNsetintparam(p.env, VRN_PARAM_QTOLININD, -1), 0);
      PresolveQuadPlan plan;
      PresolveSetupTotals totals = {1, static_cast<int64_t>(q.size()), 0, 0};
      ASSERT_EQ(pre_plan_quadratic_parts(p.E(), p.lp, nullptr, -1, &plan, &totals), 0);
      EXPECT_EQ(plan.q_by_indefinite, t.form == 'i' ? 1 : 0);
      EXPECT_EQ(plan.q_linearize, t.form == 'l' ? 1 : 0);
      pre_free_quadratic_plan(p.E(), &plan);
    }
}
