// The scaled quality figures of a QP solved by the QP simplex are taken in the
// units of the scaled KKT problem the QP simplex pivots on.  The test computes
// every figure itself from the QP's own data and solution and from the scale
// factors the KKT problem applies: x_j, the slacks, the duals and the reduced
// costs times the factors of their KKT columns, the row residuals over the
// factors of the KKT rows.  Perturbing a basic x value of the KKT solution
// raises the scaled bound violation and residuals by what the test predicts,
// and leaves the QP's unscaled figures alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "problem/model/problem_record.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct QpText {
  const char *name;
  const char *text;
};
void PrintTo(const QpText &t, std::ostream *os) { *os << t.name; }

// A minimisation with a 'G' and an active 'L' row, and a maximisation with an
// equality row; coefficients of very different sizes, so that the KKT
// problem's factors are not all 1.
const QpText kCases[] = {
    {"min",
     "minimize\n obj: - 8 x - 300 y + z + [ 4 x ^ 2 + 2 x * y + 200 y ^ 2 + 0.02 z ^ 2 ] / 2\n"
     "subject to\n r1: x + 100 y + z >= 2\n r2: 0.01 x - z <= 3\n"
     "bounds\n 0 <= x <= 10\n 0 <= y <= 5\n -4 <= z <= 4\nend\n"},
    {"max",
     "maximize\n obj: 6 a + 0.5 b - [ 2 a ^ 2 + 0.002 b ^ 2 ] / 2\n"
     "subject to\n e1: a + 50 b = 40\n r2: 1000 a - b <= 500\n"
     "bounds\n 0 <= a <= 8\n -100 <= b <= 100\nend\nend\n"},
};

// A QP read from text and solved by the primal QP simplex, with its model and
// solution read back through the public calls.
struct SolvedQp {
  vtest::TextCapture results;
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  int n = 0, m = 0;
  std::vector<double> x, s, pi, dj, c, lb, ub, rhs;
  std::vector<std::vector<double>> a, q;  // a[i][j], q[k][j]
  std::vector<char> sense;
  double sigma = 1;

  SolvedQp(const QpText &t, bool scaling) {
    VRNsetintparam(api.env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(api.env, VRN_PARAM_QPMETHOD, 1);
    if (!scaling) VRNsetintparam(api.env, VRN_PARAM_SCAIND, -1);
    VRNCHANNELptr out = nullptr;
    VRNgetchannels(api.env, &out, nullptr, nullptr, nullptr);
    VRNaddfuncdest(api.env, out, &results, &vtest::TextCapture::put);
    int st = 0;
    lp = VRNcreateprob(api.env, &st, "qp");
    const std::string text = t.text;
    if (VRNEreadcopyprob(api.env, lp, "qp.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr)) return;
    if (VRNqpopt(api.env, lp)) return;
    n = VRNgetnumcols(api.env, lp);
    m = VRNgetnumrows(api.env, lp);
    x.resize(n), dj.resize(n), c.resize(n), lb.resize(n), ub.resize(n);
    s.resize(m), pi.resize(m), rhs.resize(m), sense.resize(m);
    VRNgetx(api.env, lp, x.data(), 0, n - 1);
    VRNgetdj(api.env, lp, dj.data(), 0, n - 1);
    VRNgetobj(api.env, lp, c.data(), 0, n - 1);
    VRNgetlb(api.env, lp, lb.data(), 0, n - 1);
    VRNgetub(api.env, lp, ub.data(), 0, n - 1);
    VRNgetslack(api.env, lp, s.data(), 0, m - 1);
    VRNgetpi(api.env, lp, pi.data(), 0, m - 1);
    VRNgetrhs(api.env, lp, rhs.data(), 0, m - 1);
    VRNgetsense(api.env, lp, sense.data(), 0, m - 1);
    a.assign(m, std::vector<double>(n));
    q.assign(n, std::vector<double>(n));
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) VRNgetcoef(api.env, lp, i, j, &a[i][j]);
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j) VRNgetqpcoef(api.env, lp, k, j, &q[k][j]);
    sigma = VRNgetobjsen(api.env, lp) == VRN_MAX ? -1.0 : 1.0;
  }
  ~SolvedQp() { VRNfreeprob(api.env, &lp); }

  // The KKT problem and its applied factors (null when it is not scaled).
  vrnlp *kkt() const { return lp->qp ? lp->qp->kkt : nullptr; }
  const double *col_factors() const { return lp_is_scaled(kkt()) ? kkt()->data->colscale_applied : nullptr; }
  const double *row_factors() const { return lp_is_scaled(kkt()) ? kkt()->data->rowscale_applied : nullptr; }

  double quality(int code) {
    double v = NAN;
    EXPECT_EQ(VRNgetdblquality(api.env, lp, &v, code), 0) << code;
    return v;
  }
  int where(int code) {
    int v = -2;
    EXPECT_EQ(VRNgetintquality(api.env, lp, &v, code), 0) << code;
    return v;
  }
  // Stationarity c + Qx - A'pi - d of column j and the row residual of row i.
  double stationarity(int j) const {
    double r = c[j] - dj[j];
    for (int k = 0; k < n; ++k) r += q[k][j] * x[k];
    for (int i = 0; i < m; ++i) r -= pi[i] * a[i][j];
    return r;
  }
  double row_residual(int i) const {
    double r = rhs[i] - s[i];
    for (int j = 0; j < n; ++j) r -= a[i][j] * x[j];
    return r;
  }
};

// Largest value of f(k) over k < count with its first index (0 and -1 when
// none is positive).
template <class F>
std::pair<double, int> largest(int count, F f) {
  double best = 0;
  int at = -1;
  for (int k = 0; k < count; ++k)
    if (f(k) > best) best = f(k), at = k;
  return {best, at};
}

double rel(double v) { return 1e-9 * (1 + std::fabs(v)); }

class QpQuality : public ::testing::TestWithParam<QpText> {};

// At the optimum: the QP meets its own conditions, the scaled maxima of |x|,
// |slack|, |pi| and |red-cost| are the values times their KKT factors, the
// scaled infeasibilities and residuals are zero to rounding, and the metrics
// and report call the solution scaled and show the KKT basis' condition.
TEST_P(QpQuality, ScaledFiguresAreThoseOfTheScaledKktProblem) {
  SolvedQp p(GetParam(), true);
  ASSERT_EQ(VRNgetstat(p.api.env, p.lp), VRN_STAT_OPTIMAL);
  ASSERT_EQ(VRNgetmethod(p.api.env, p.lp), 1);
  ASSERT_NE(p.kkt(), nullptr);
  const double *C = p.col_factors();
  ASSERT_NE(C, nullptr) << "the QP simplex scales its KKT problem by default";
  const int n = p.n, m = p.m;
  bool nontrivial = false;
  for (int j = 0; j < 2 * n + 3 * m; ++j) nontrivial |= C[j] != 1.0;
  ASSERT_TRUE(nontrivial) << "the fixture must give factors other than 1";
  // The optimum, judged here from the model.
  for (int j = 0; j < n; ++j) EXPECT_LE(std::fabs(p.stationarity(j)), 1e-7) << j;
  for (int i = 0; i < m; ++i) EXPECT_LE(std::fabs(p.row_residual(i)), 1e-7) << i;
  // KKT columns: x (0..n-1), slacks (n..n+m-1), row duals, reduced costs of x
  // (n+2m..2n+2m-1), reduced costs of the slacks (2n+2m..2n+3m-1).
  const auto xs = largest(n, [&](int j) { return C[j] * std::fabs(p.x[j]); });
  const auto ss = largest(m, [&](int i) { return C[n + i] * std::fabs(p.s[i]); });
  const auto ds = largest(n, [&](int j) { return C[n + 2 * m + j] * std::fabs(p.dj[j]); });
  const auto ps = largest(m, [&](int i) { return C[2 * n + 2 * m + i] * std::fabs(p.pi[i]); });
  EXPECT_NEAR(p.quality(VRN_MAX_SCALED_X), xs.first, rel(xs.first));
  EXPECT_EQ(p.where(VRN_MAX_SCALED_X), xs.second);
  EXPECT_NEAR(p.quality(VRN_MAX_SCALED_SLACK), ss.first, rel(ss.first));
  EXPECT_NEAR(p.quality(VRN_MAX_SCALED_RED_COST), ds.first, 1e-7 * (1 + ds.first));
  EXPECT_NEAR(p.quality(VRN_MAX_SCALED_PI), ps.first, 1e-7 * (1 + ps.first));
  EXPECT_NE(p.quality(VRN_MAX_SCALED_X), p.quality(VRN_MAX_X)) << "scaled units differ here";
  EXPECT_LE(p.quality(VRN_MAX_SCALED_PRIMAL_INFEAS), 1e-9);
  EXPECT_LE(p.quality(VRN_MAX_SCALED_DUAL_INFEAS), 1e-9);
  EXPECT_LE(p.quality(VRN_MAX_SCALED_PRIMAL_RESIDUAL), 1e-9);
  EXPECT_LE(p.quality(VRN_MAX_SCALED_DUAL_RESIDUAL), 1e-9);
  // Metrics of a basic solution: scaled, with the KKT basis' condition.
  double metrics[26];
  int flags[10];
  ASSERT_EQ(VRNEgetqualitymetrics(p.api.env, p.lp, -1, metrics, flags), 0);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 1) << "scaled";
  EXPECT_NEAR(metrics[9], xs.first, rel(xs.first));
  EXPECT_NEAR(metrics[13], ps.first, 1e-7 * (1 + ps.first));
  EXPECT_NEAR(metrics[15], ds.first, 1e-7 * (1 + ds.first));
  EXPECT_EQ(flags[9], 1) << "the KKT basis is factored";
  EXPECT_GE(metrics[16], 1.0);
  // The report's scaled forms.
  p.results.text.clear();
  ASSERT_EQ(VRNEshowquality(p.api.env, p.lp, -1), 0);
  const std::string &r = p.results.text;
  const size_t at = r.find("Max. unscaled (scaled) |x|                  = ");
  ASSERT_NE(at, std::string::npos) << r;
  double shown_u = NAN, shown_s = NAN;
  ASSERT_EQ(std::sscanf(r.c_str() + at, "Max. unscaled (scaled) |x|                  = %lg (%lg)", &shown_u, &shown_s), 2);
  EXPECT_NEAR(shown_s, xs.first, 1e-5 * xs.first);
  EXPECT_NE(r.find("Condition number of scaled basis"), std::string::npos) << r;
}

// Moving a basic x_j of the KKT solution past its bound by 0.5 gives the
// scaled bound violation C_j 0.5, the scaled primal residual max |a_ij d| / R_i
// and the scaled dual residual max |q_kj d| / R_{m+k} (d the move); the QP's
// own unscaled figures stay as they were.
TEST_P(QpQuality, ScaledFiguresGrowWithAMoveOfTheKktSolution) {
  SolvedQp p(GetParam(), true);
  ASSERT_EQ(VRNgetstat(p.api.env, p.lp), VRN_STAT_OPTIMAL);
  vrnlp *kkt = p.kkt();
  ASSERT_NE(kkt, nullptr);
  const double *C = p.col_factors(), *R = p.row_factors();
  ASSERT_TRUE(C && R);
  const int n = p.n, m = p.m;
  SolutionInfo *si = kkt->solinfo;
  ASSERT_TRUE(si && si->head && si->xbasic);
  int pos = -1;
  for (int k = 0; k < kkt->data->nrows && pos < 0; ++k)
    if (si->head[k] < n && p.ub[si->head[k]] < 1e20) pos = k;
  ASSERT_GE(pos, 0) << "a basic column with an upper bound";
  const int j = si->head[pos];
  const double unscaled_residual = p.quality(VRN_MAX_PRIMAL_RESIDUAL);
  const double unscaled_x = p.quality(VRN_MAX_X);
  const double d = p.ub[j] - p.x[j] + 0.5;
  si->xbasic[pos] += d * C[j];
  EXPECT_NEAR(p.quality(VRN_MAX_SCALED_PRIMAL_INFEAS), 0.5 * C[j], 1e-9 * C[j]);
  EXPECT_EQ(p.where(VRN_MAX_SCALED_PRIMAL_INFEAS), j);
  const auto pr = largest(m, [&](int i) { return std::fabs(p.a[i][j] * d) / R[i]; });
  EXPECT_NEAR(p.quality(VRN_MAX_SCALED_PRIMAL_RESIDUAL), pr.first, 1e-7 * (1 + pr.first));
  EXPECT_EQ(p.where(VRN_MAX_SCALED_PRIMAL_RESIDUAL), pr.second);
  const auto dr = largest(n, [&](int k) { return std::fabs(p.q[k][j] * d) / R[m + k]; });
  EXPECT_NEAR(p.quality(VRN_MAX_SCALED_DUAL_RESIDUAL), dr.first, 1e-7 * (1 + dr.first));
  EXPECT_EQ(p.where(VRN_MAX_SCALED_DUAL_RESIDUAL), dr.second);
  // The scaled figures of the KKT solution only.
  EXPECT_EQ(p.quality(VRN_MAX_PRIMAL_RESIDUAL), unscaled_residual);
  EXPECT_EQ(p.quality(VRN_MAX_X), unscaled_x);
}

// A basic reduced cost of the KKT solution given the wrong sign for its
// partner's bound (scaled value 0.25 the wrong way) is a scaled dual
// infeasibility of 0.25; the QP's unscaled one stays zero.
TEST_P(QpQuality, AWrongSignedKktReducedCostIsAScaledDualInfeasibility) {
  SolvedQp p(GetParam(), true);
  ASSERT_EQ(VRNgetstat(p.api.env, p.lp), VRN_STAT_OPTIMAL);
  vrnlp *kkt = p.kkt();
  ASSERT_TRUE(kkt && p.col_factors());
  const int n = p.n, m = p.m, first = n + 2 * m;
  SolutionInfo *si = kkt->solinfo;
  ASSERT_TRUE(si && si->head && si->xbasic && si->cstat);
  const double *lb = kkt->data->lb, *ub = kkt->data->ub;
  int pos = -1;
  for (int k = 0; k < kkt->data->nrows && pos < 0; ++k) {
    const int h = si->head[k], partner = h - first;
    if (h >= first && h < 2 * n + 3 * m && (si->cstat[partner] == 0 || si->cstat[partner] == 2) &&
        ub[partner] - lb[partner] > 1e-6)
      pos = k;
  }
  ASSERT_GE(pos, 0) << "a basic reduced cost of a pair at a bound";
  const double unscaled = p.quality(VRN_MAX_DUAL_INFEAS);
  EXPECT_LE(p.quality(VRN_MAX_SCALED_DUAL_INFEAS), 1e-9);
  si->xbasic[pos] = si->cstat[si->head[pos] - first] == 0 ? -0.25 : 0.25;
  EXPECT_NEAR(p.quality(VRN_MAX_SCALED_DUAL_INFEAS), 0.25, 1e-15);
  EXPECT_EQ(p.quality(VRN_MAX_DUAL_INFEAS), unscaled);
}

// Without scaling the scaled figures are the unscaled ones, the metrics say
// not scaled (scaled entries -1) and still give the KKT basis' condition.
TEST_P(QpQuality, AnUnscaledKktProblemGivesUnscaledFigures) {
  SolvedQp p(GetParam(), false);
  ASSERT_EQ(VRNgetstat(p.api.env, p.lp), VRN_STAT_OPTIMAL);
  ASSERT_NE(p.kkt(), nullptr);
  ASSERT_EQ(p.col_factors(), nullptr);
  const auto xs = largest(p.n, [&](int j) { return std::fabs(p.x[j]); });
  EXPECT_EQ(p.quality(VRN_MAX_SCALED_X), xs.first);
  EXPECT_EQ(p.quality(VRN_MAX_X), xs.first);
  for (const auto &[u, sc] : {std::pair{VRN_MAX_PI, VRN_MAX_SCALED_PI}, std::pair{VRN_MAX_SLACK, VRN_MAX_SCALED_SLACK},
                              std::pair{VRN_MAX_RED_COST, VRN_MAX_SCALED_RED_COST},
                              std::pair{VRN_MAX_PRIMAL_RESIDUAL, VRN_MAX_SCALED_PRIMAL_RESIDUAL},
                              std::pair{VRN_MAX_DUAL_RESIDUAL, VRN_MAX_SCALED_DUAL_RESIDUAL}})
    EXPECT_EQ(p.quality(u), p.quality(sc)) << u;
  double metrics[26];
  int flags[10];
  ASSERT_EQ(VRNEgetqualitymetrics(p.api.env, p.lp, -1, metrics, flags), 0);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(metrics[9], -1.0);
  EXPECT_EQ(flags[9], 1);
  EXPECT_GE(metrics[16], 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, QpQuality, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<QpText> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The sign a QP simplex solution's reduced cost must have follows where its
// column stands: a at its lower bound 0, b at its upper bound 0.5, c strictly
// inside [-1, 3].  Each reduced cost in turn is given the value shown and the
// unscaled dual infeasibility is the one the test predicts from x and the
// bounds (before, a QP simplex solution never counted a boxed column).
//   min [a² + b² + c²]/2 + a - b - c  s.t.  a + b + c <= 10.
TEST(QpQualityBounds, BoxedColumnsAreJudgedByWhereTheyStand) {
  const QpText box{"box",
                   "minimize\n obj: a - b - c + [ a ^ 2 + b ^ 2 + c ^ 2 ] / 2\n"
                   "subject to\n r: a + b + c <= 10\n"
                   "bounds\n 0 <= a <= 2\n -1 <= b <= 0.5\n -1 <= c <= 3\nend\n"};
  struct Move {
    int col;
    double dj, violation;
  };
  // a at lower: a negative dj is a violation; b at upper: a positive one; c
  // inside: any nonzero one.
  const Move moves[] = {{0, -0.2, 0.2}, {0, 0.7, 0.0}, {1, 0.3, 0.3}, {1, -0.4, 0.0}, {2, 0.25, 0.25}, {2, -0.125, 0.125}};
  for (const Move &mv : moves) {
    SCOPED_TRACE(mv.col);
    SCOPED_TRACE(mv.dj);
    SolvedQp p(box, true);
    ASSERT_EQ(VRNgetstat(p.api.env, p.lp), VRN_STAT_OPTIMAL);
    EXPECT_NEAR(p.x[0], 0.0, 1e-9);
    EXPECT_NEAR(p.x[1], 0.5, 1e-9);
    EXPECT_NEAR(p.x[2], 1.0, 1e-9);
    EXPECT_LE(p.quality(VRN_MAX_DUAL_INFEAS), 1e-9);
    // The stored reduced cost rescaled so that it reads back as mv.dj.
    SolutionInfo *si = p.lp->solinfo;
    ASSERT_TRUE(si && si->dj);
    double now = 0;
    ASSERT_EQ(VRNgetdj(p.api.env, p.lp, &now, mv.col, mv.col), 0);
    if (now == 0) si->dj[mv.col] = 1.0, VRNgetdj(p.api.env, p.lp, &now, mv.col, mv.col);
    ASSERT_NE(now, 0.0);
    si->dj[mv.col] *= mv.dj / now;
    ASSERT_EQ(VRNgetdj(p.api.env, p.lp, &now, mv.col, mv.col), 0);
    ASSERT_NEAR(now, mv.dj, 1e-15);
    EXPECT_NEAR(p.quality(VRN_MAX_DUAL_INFEAS), mv.violation, 1e-12);
    if (mv.violation > 0) {
      EXPECT_EQ(p.where(VRN_MAX_DUAL_INFEAS), mv.col);
    }
  }
}

}  // namespace

namespace {

// A ranged row of a QP simplex solution takes its side from its slack: with
// 1 <= a <= 1 + r and the optimum a = 3 on the upper side (r = 2), a dual
// value p of the wrong sign for that side is violated by |p|; with r = 0 the
// row counts as an equality row and no sign is wrong.
//   min a²/2 - 5a  s.t.  1 <= a <= 1 + r.
TEST(QpQualityBounds, RangedRowsTakeTheirSideFromTheirSlack) {
  const QpText ranged{"ranged", "minimize\n obj: - 5 a + [ a ^ 2 ] / 2\nsubject to\n r: a >= 1\n"
                                "bounds\n 0 <= a <= 10\nend\n"};
  struct Case {
    double range, pi, violation;
  };
  const Case cases[] = {{2, 0.3, 0.3}, {2, -0.4, 0.0}, {0, 0.3, 0.0}, {0, -0.4, 0.0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.range);
    SCOPED_TRACE(k.pi);
    SolvedQp p(ranged, true);
    const int row = 0;
    ASSERT_EQ(VRNchgsense(p.api.env, p.lp, 1, &row, "R"), 0);
    ASSERT_EQ(VRNchgrngval(p.api.env, p.lp, 1, &row, &k.range), 0);
    ASSERT_EQ(VRNqpopt(p.api.env, p.lp), 0);
    ASSERT_EQ(VRNgetstat(p.api.env, p.lp), VRN_STAT_OPTIMAL);
    double x = 0, pi = 0;
    ASSERT_EQ(VRNgetx(p.api.env, p.lp, &x, 0, 0), 0);
    ASSERT_NEAR(x, 1 + k.range, 1e-9);
    ASSERT_EQ(VRNgetpi(p.api.env, p.lp, &pi, 0, 0), 0);
    EXPECT_NEAR(pi, x - 5, 1e-9) << "stationarity a - 5 - pi = 0";
    EXPECT_LE(p.quality(VRN_MAX_DUAL_INFEAS), 1e-9);
    SolutionInfo *si = p.lp->solinfo;
    ASSERT_TRUE(si && si->pi);
    si->pi[0] *= k.pi / pi;
    ASSERT_EQ(VRNgetpi(p.api.env, p.lp, &pi, 0, 0), 0);
    ASSERT_NEAR(pi, k.pi, 1e-15);
    EXPECT_NEAR(p.quality(VRN_MAX_DUAL_INFEAS), k.violation, 1e-12);
  }
}

}  // namespace
