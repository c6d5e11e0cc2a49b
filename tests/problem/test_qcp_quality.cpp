// The quality measures of the quadratic constraints (their slacks, sense
// violations and residuals), the metrics and the report of a quadratically
// constrained problem's solution, and the report and metrics of a
// mixed-integer solution with a quadratic objective: every expected figure is
// computed here from the model's data and the solution's x.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../qcp/qcp_fixtures.h"
#include "api/api.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Totals and maxima of the quadratic constraints at x, as the test computes
// them: slack s = rhs - activity; violation -s ('L'), s ('G'); residual 0 by
// definition of the slack.
struct QcFigures {
  double abs_sum = 0, abs_max = 0, viol_sum = 0, viol_max = 0;
  int abs_at = -1, viol_at = -1;
};

QcFigures figures_of(const std::vector<qcfix::QcRow> &qc, const std::vector<double> &x) {
  QcFigures f;
  for (size_t k = 0; k < qc.size(); ++k) {
    const double s = qc[k].rhs - qc[k].activity(x);
    const double v = qc[k].sense == 'G' ? s : -s;
    f.abs_sum += std::fabs(s);
    if (std::fabs(s) > f.abs_max) f.abs_max = std::fabs(s), f.abs_at = static_cast<int>(k);
    if (v > 0) f.viol_sum += v;
    if (v > f.viol_max) f.viol_max = v, f.viol_at = static_cast<int>(k);
  }
  return f;
}

// min x + y  s.t.  r: x + y <= 5,  c1: x² + y² <= 1,  c2: x² + 4y² >= 2,
// c3: x + xy <= 0.5, x, y free, with a barrier solution set by hand at
// x = (0.9, 0.6): c1 and c3 are violated, c2 holds.
struct HandPoint {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  std::vector<double> x{0.9, 0.6};
  std::vector<qcfix::QcRow> qc;
  vtest::TextCapture out;
  HandPoint() {
    int st = 0;
    lp = VRNcreateprob(api.env, &st, "hand");
    const std::string text =
        "minimize\n obj: x + y\n"
        "subject to\n r: x + y <= 5\n c1: [ x ^ 2 + y ^ 2 ] <= 1\n c2: [ x ^ 2 + 4 y ^ 2 ] >= 2\n"
        " c3: x + [ x * y ] <= 0.5\n"
        "bounds\n x free\n y free\nend\n";
    EXPECT_EQ(VRNEreadcopyprob(api.env, lp, "hand.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr), 0);
    EXPECT_EQ(qcfix::read_qconstrs(api.env, lp, &qc), 0);
    Environment *env = api_resolve(api.env);
    vrnlp *p = lp;
    EXPECT_EQ(lp_prepare_query(env, p), 0);
    EXPECT_EQ(lp_init_solution_info(env, p, 4), 0);
    SolutionInfo *si = p->solinfo;
    si->x[0] = x[0];
    si->x[1] = x[1];
    si->slack[0] = 5 - x[0] - x[1];
    si->objval = x[0] + x[1];
    si->available = 1;
    p->solnstat = VRN_STAT_OPTIMAL;
    VRNCHANNELptr res = nullptr;
    VRNgetchannels(api.env, &res, nullptr, nullptr, nullptr);
    VRNaddfuncdest(api.env, res, &out, &vtest::TextCapture::put);
  }
  ~HandPoint() { VRNfreeprob(api.env, &lp); }
};


// min x² + y² − 3x − 5y  s.t.  x + y <= 3.5,  x, y integer in [0, 5], read
// into a new problem of env and solved by the MIP optimizer (null on failure).
VRNLPptr solved_miqp(VRNENVptr env) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "miqp");
  const std::string text =
      "minimize\n obj: - 3 x - 5 y + [ 2 x ^ 2 + 2 y ^ 2 ] / 2\n"
      "subject to\n r: x + y <= 3.5\n"
      "bounds\n x <= 5\n y <= 5\ngenerals\n x y\nend\n";
  if (VRNEreadcopyprob(env, lp, "miqp.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr) ||
      VRNmipopt(env, lp)) {
    VRNfreeprob(env, &lp);
    return nullptr;
  }
  return lp;
}

}  // namespace

// The slack and violation measures by quality code, their indices, and the
// residual of a solution whose slacks are those of its own x.
TEST(QcpQuality, MeasuresByCodeMatchTheConstraintsAtX) {
  HandPoint h;
  const QcFigures f = figures_of(h.qc, h.x);
  ASSERT_GT(f.viol_max, 0.1) << "the point violates a constraint";
  struct Case {
    int code;
    double value;
  };
  const Case cases[] = {{VRN_MAX_QCSLACK, f.abs_max},        {VRN_SUM_QCSLACK, f.abs_sum},
                        {VRN_MAX_QCSLACK_INFEAS, f.viol_max}, {VRN_SUM_QCSLACK_INFEAS, f.viol_sum},
                        {VRN_MAX_QCPRIMAL_RESIDUAL, 0.0},     {VRN_SUM_QCPRIMAL_RESIDUAL, 0.0}};
  for (const Case &c : cases) {
    double v = NAN;
    ASSERT_EQ(VRNgetdblquality(h.api.env, h.lp, &v, c.code), 0) << c.code;
    EXPECT_NEAR(v, c.value, 1e-14) << c.code;
  }
  int at = -2;
  ASSERT_EQ(VRNgetintquality(h.api.env, h.lp, &at, VRN_MAX_QCSLACK), 0);
  EXPECT_EQ(at, f.abs_at);
  ASSERT_EQ(VRNgetintquality(h.api.env, h.lp, &at, VRN_MAX_QCSLACK_INFEAS), 0);
  EXPECT_EQ(at, f.viol_at);
  ASSERT_EQ(VRNgetintquality(h.api.env, h.lp, &at, VRN_MAX_QCPRIMAL_RESIDUAL), 0);
  for (int code : {VRN_SUM_QCSLACK, VRN_SUM_QCSLACK_INFEAS, VRN_SUM_QCPRIMAL_RESIDUAL})
    EXPECT_EQ(VRNgetintquality(h.api.env, h.lp, &at, code), 1003) << code;

  // A given x is measured instead of the solution (the residual then uses the
  // slacks of that x).
  Environment *env = api_resolve(h.api.env);
  const std::vector<double> y{0.2, -0.3};
  const QcFigures g = figures_of(h.qc, y);
  double v = NAN;
  ASSERT_EQ(lp_get_quality(env, h.lp, &v, VRN_SUM_QCSLACK, y.data()), 0);
  EXPECT_NEAR(v, g.abs_sum, 1e-14);
  ASSERT_EQ(lp_get_quality(env, h.lp, &v, VRN_MAX_QCSLACK_INFEAS, y.data()), 0);
  EXPECT_NEAR(v, g.viol_max, 1e-14);
  ASSERT_EQ(lp_get_quality(env, h.lp, &v, VRN_MAX_QCPRIMAL_RESIDUAL, y.data()), 0);
  EXPECT_LE(v, 1e-15);
}

// Without quadratic constraints (a set held empty) the measures are zeros
// with index -1 and status 0.
TEST(QcpQuality, NoConstraintsGiveZeros) {
  HandPoint h;
  ASSERT_EQ(VRNdelqconstrs(h.api.env, h.lp, 0, 2), 0);
  ASSERT_EQ(VRNchgprobtype(h.api.env, h.lp, VRNPROB_QCP), 0);
  Environment *env = api_resolve(h.api.env);
  QualityMeasure a{1, 1, 1, 1, 1, 1}, b{1, 1, 1, 1, 1, 1};
  ASSERT_EQ(qual_qc_slack_measures(env, h.lp, h.x.data(), &a, &b), 0);
  EXPECT_EQ(a.max, 0.0);
  EXPECT_EQ(a.index, -1);
  EXPECT_EQ(b.sum, 0.0);
  EXPECT_EQ(b.sindex, -1);
  ASSERT_EQ(qual_qc_residual(env, h.lp, h.x.data(), &a), 0);
  EXPECT_EQ(a.sum, 0.0);
  EXPECT_EQ(a.index, -1);
  EXPECT_EQ(qual_qc_residual(env, nullptr, nullptr, &a), 1009);
}

// Kind 2 of the metrics and the report's quadratically constrained block:
// the primal figures of x, the rows and the constraints.
TEST(QcpQuality, MetricsAndReportOfAQuadraticallyConstrainedSolution) {
  HandPoint h;
  const QcFigures f = figures_of(h.qc, h.x);
  double metrics[26];
  int flags[10];
  std::fill(metrics, metrics + 26, 99.0);
  std::fill(flags, flags + 10, 99);
  ASSERT_EQ(VRNEgetqualitymetrics(h.api.env, h.lp, -1, metrics, flags), 0);
  EXPECT_EQ(flags[0], 2);
  for (int k = 1; k < 10; ++k) EXPECT_EQ(flags[k], 0) << k;
  const double objective = h.x[0] + h.x[1];
  const double xsum = std::fabs(h.x[0]) + std::fabs(h.x[1]), xmax = std::max(std::fabs(h.x[0]), std::fabs(h.x[1]));
  EXPECT_NEAR(metrics[0], objective, 1e-15);
  EXPECT_NEAR(metrics[1], xsum, 1e-15);
  EXPECT_NEAR(metrics[2], xmax, 1e-15);
  EXPECT_NEAR(metrics[3], 0.0, 1e-15);  // the row's slack is that of x
  EXPECT_NEAR(metrics[5], 0.0, 1e-14);
  EXPECT_NEAR(metrics[6], 0.0, 1e-14);
  EXPECT_EQ(metrics[7], 0.0);   // free columns
  EXPECT_EQ(metrics[9], 0.0);   // the row holds
  EXPECT_NEAR(metrics[11], f.viol_sum, 1e-14);
  EXPECT_NEAR(metrics[12], f.viol_max, 1e-14);
  EXPECT_NEAR(metrics[13], 0.0, 1e-15);
  for (int k = 14; k < 24; ++k) EXPECT_EQ(metrics[k], 0.0) << k;

  h.out.text.clear();
  ASSERT_EQ(VRNEshowquality(h.api.env, h.lp, -1), 0);
  const std::string &t = h.out.text;
  // Each line: its label padded to 46 characters, then its figures.
  struct Line {
    const char *label;
    double a, b;  // expected figures (b unused for one-figure lines)
    int figures;
    double tol;
  };
  const Line lines[] = {{"Primal objective", objective, 0, 1, 1e-10},
                        {"Primal norm |x| (Total, Max)", xsum, xmax, 2, 1e-5},
                        {"Primal error (Ax=b) (Total, Max)", 0, 0, 2, 1e-14},
                        {"Primal error (x'Qx+dx=f) (Total, Max)", 0, 0, 2, 1e-14},
                        {"Primal x bound error (Total, Max)", 0, 0, 2, 0},
                        {"Primal slack bound error (Total, Max)", 0, 0, 2, 0},
                        {"Primal quad. slack bound error (Total, Max)", f.viol_sum, f.viol_max, 2, 1e-5},
                        {"Primal normalized error (Ax=b) (Max)", 0, 0, 1, 1e-14}};
  size_t at = 0;
  for (const Line &l : lines) {
    char head[64];
    std::snprintf(head, sizeof head, "%-46s", l.label);
    const size_t p = t.find(head, at);
    ASSERT_NE(p, std::string::npos) << l.label << " in\n" << t;
    at = p + 46;
    double a = NAN, b = NAN;
    ASSERT_EQ(std::sscanf(t.c_str() + at, "%lf %lf", &a, &b) >= l.figures, true) << l.label;
    EXPECT_NEAR(a, l.a, l.tol * (1 + std::fabs(l.a))) << l.label;
    if (l.figures == 2) {
      EXPECT_NEAR(b, l.b, l.tol * (1 + std::fabs(l.b))) << l.label;
    }
  }
  EXPECT_EQ(t.find("Dual"), std::string::npos) << "no dual figures for quadratic constraints\n" << t;
}

// The solved fixtures: the report and the metrics of the barrier's answer,
// the constraints' figures computed from its x.
TEST(QcpQuality, SolvedFixturesReportTheirConstraints) {
  for (const qcfix::QcpModel &m : {qcfix::ball_projection(), qcfix::shared_member(), qcfix::g_cone()}) {
    SCOPED_TRACE(m.name);
    vtest::ApiEnv api;
    VRNsetintparam(api.env, VRN_PARAM_BARDISPLAY, 0);
    int st = 0;
    VRNLPptr lp = VRNcreateprob(api.env, &st, m.name);
    ASSERT_EQ(qcfix::load(api.env, lp, m), 0);
    ASSERT_EQ(VRNbaropt(api.env, lp), 0);
    std::vector<qcfix::QcRow> qc;
    ASSERT_EQ(qcfix::read_qconstrs(api.env, lp, &qc), 0);
    const int n = VRNgetnumcols(api.env, lp);
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetx(api.env, lp, x.data(), 0, n - 1), 0);
    const QcFigures f = figures_of(qc, x);
    double v = NAN;
    ASSERT_EQ(VRNgetdblquality(api.env, lp, &v, VRN_MAX_QCSLACK), 0);
    EXPECT_NEAR(v, f.abs_max, 1e-12);
    ASSERT_EQ(VRNgetdblquality(api.env, lp, &v, VRN_MAX_QCSLACK_INFEAS), 0);
    EXPECT_NEAR(v, f.viol_max, 1e-12);
    EXPECT_LE(v, 1e-7) << "the answer keeps its constraints";
    double metrics[26];
    int flags[10];
    ASSERT_EQ(VRNEgetqualitymetrics(api.env, lp, -1, metrics, flags), 0);
    EXPECT_EQ(flags[0], 2);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
    // The primal objective leaves out the objective constant.
    double offset = 0;
    ASSERT_EQ(VRNgetobjoffset(api.env, lp, &offset), 0);
    EXPECT_NEAR(metrics[0] + offset, z, 1e-9 * (1 + std::fabs(z)));
    EXPECT_NEAR(metrics[12], f.viol_max, 1e-12);
    VRNfreeprob(api.env, &lp);
  }
}

// A mixed-integer problem with a quadratic objective reports its incumbent
// under "MIQP" labels with the objective c'x + ½x'Qx; the metrics give the
// same objective and the class 1.
//   min x² + y² − 3x − 5y  s.t.  x + y <= 3.5,  x, y integer in [0, 5].
TEST(QcpQuality, MixedIntegerQuadraticObjectiveReportsItsIncumbent) {
  vtest::ApiEnv api;
  VRNLPptr lp = solved_miqp(api.env);
  ASSERT_NE(lp, nullptr);
  double x[2];
  ASSERT_EQ(VRNgetx(api.env, lp, x, 0, 1), 0);
  const double z = x[0] * x[0] + x[1] * x[1] - 3 * x[0] - 5 * x[1];
  EXPECT_NEAR(z, -8.0, 1e-9) << "enumeration: (1, 2), (2, 2), (1, 3) give -8";
  double metrics[26];
  int flags[10];
  ASSERT_EQ(VRNEgetqualitymetrics(api.env, lp, -1, metrics, flags), 0);
  EXPECT_EQ(flags[0], 4);
  EXPECT_EQ(flags[2], 1);
  EXPECT_NEAR(metrics[1], z, 1e-9);
  vtest::TextCapture out;
  VRNCHANNELptr res = nullptr;
  VRNgetchannels(api.env, &res, nullptr, nullptr, nullptr);
  VRNaddfuncdest(api.env, res, &out, &vtest::TextCapture::put);
  ASSERT_EQ(VRNEshowquality(api.env, lp, -1), 0);
  char objline[128];
  std::snprintf(objline, sizeof objline, "%-46s%17.10e\n", "MIQP objective", z);
  EXPECT_NE(out.text.find("Incumbent solution:\n"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find(objline), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("MIQP x integrality error (Total, Max)"), std::string::npos) << out.text;
  EXPECT_EQ(out.text.find("MILP"), std::string::npos) << out.text;
  EXPECT_EQ(out.text.find("x'Qx+dx=f"), std::string::npos) << "no quadratic constraints\n" << out.text;
  VRNdelfuncdest(api.env, res, &out, &vtest::TextCapture::put);
  VRNfreeprob(api.env, &lp);
}

// A mixed-integer problem with quadratic constraints measures a given x
// without an incumbent: the constraints' figures of that x.
TEST(QcpQuality, MixedIntegerQuadraticConstraintsMeasureAGivenX) {
  HandPoint h;
  const int cols[] = {0};
  ASSERT_EQ(VRNchgctype(h.api.env, h.lp, 1, cols, "I"), 0);
  ASSERT_EQ(VRNgetprobtype(h.api.env, h.lp), VRNPROB_MIQCP);
  Environment *env = api_resolve(h.api.env);
  const std::vector<double> y{1.0, 0.7};
  const QcFigures g = figures_of(h.qc, y);
  double v = NAN;
  ASSERT_EQ(lp_get_quality(env, h.lp, &v, VRN_SUM_QCSLACK_INFEAS, y.data()), 0);
  EXPECT_NEAR(v, g.viol_sum, 1e-14);
  ASSERT_EQ(lp_get_quality(env, h.lp, &v, VRN_MAX_QCSLACK, y.data()), 0);
  EXPECT_NEAR(v, g.abs_max, 1e-14);
  EXPECT_EQ(VRNgetdblquality(h.api.env, h.lp, &v, VRN_MAX_QCSLACK), 1217) << "no incumbent";
}

// The dual residual of a QP's solution holds the gradient of its quadratic
// objective: c + Qx − Aᵀπ − d, computed here from the model, is what the
// measure reports (near 0 at an optimum); a barrier solution's primal
// objective is c'x + ½x'Qx and its gap with the dual objective is small.
//   min x² + xy + 2y² + z² − z − 4x  s.t.  x + y + z >= 1, x − z <= 3.
TEST(QcpQuality, QuadraticObjectiveEntersTheDualResidualAndTheObjectives) {
  const std::string text =
      "minimize\n obj: - 4 x - z + [ 2 x ^ 2 + 2 x * y + 4 y ^ 2 + 2 z ^ 2 ] / 2\n"
      "subject to\n r1: x + y + z >= 1\n r2: x - z <= 3\nend\n";
  for (int barrier : {0, 1}) {
    SCOPED_TRACE(barrier ? "barrier" : "QP simplex");
    vtest::ApiEnv api;
    VRNsetintparam(api.env, VRN_PARAM_BARDISPLAY, 0);
    if (!barrier) VRNsetintparam(api.env, VRN_PARAM_QPMETHOD, 1);  // the primal QP simplex
    int st = 0;
    VRNLPptr lp = VRNcreateprob(api.env, &st, "qp");
    ASSERT_EQ(VRNEreadcopyprob(api.env, lp, "qp.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr), 0);
    ASSERT_EQ(barrier ? VRNbaropt(api.env, lp) : VRNqpopt(api.env, lp), 0);
    ASSERT_EQ(VRNgetstat(api.env, lp), VRN_STAT_OPTIMAL);
    const int n = 3, m = 2;
    std::vector<double> x(n), dj(n), pi(m), c(n);
    ASSERT_EQ(VRNgetx(api.env, lp, x.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetdj(api.env, lp, dj.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetpi(api.env, lp, pi.data(), 0, m - 1), 0);
    ASSERT_EQ(VRNgetobj(api.env, lp, c.data(), 0, n - 1), 0);
    // Q and A read back from the problem.
    double q[3][3], a[2][3];
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) ASSERT_EQ(VRNgetqpcoef(api.env, lp, i, j, &q[i][j]), 0);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) ASSERT_EQ(VRNgetcoef(api.env, lp, i, j, &a[i][j]), 0);
    double worst = 0, half = 0, lin = 0;
    for (int j = 0; j < n; ++j) {
      double r = c[j] - dj[j];
      for (int k = 0; k < n; ++k) r += q[k][j] * x[k], half += 0.5 * x[j] * q[j][k] * x[k];
      for (int i = 0; i < m; ++i) r -= pi[i] * a[i][j];
      worst = std::max(worst, std::fabs(r));
      lin += c[j] * x[j];
    }
    double v = NAN;
    ASSERT_EQ(VRNgetdblquality(api.env, lp, &v, VRN_MAX_DUAL_RESIDUAL), 0);
    EXPECT_NEAR(v, worst, 1e-12);
    EXPECT_LE(v, 1e-6) << "an optimum meets its stationarity";
    if (!barrier) {
      // The basis measured is that of the KKT problem the QP simplex pivots on.
      ASSERT_EQ(VRNgetmethod(api.env, lp), 1);
      double kappa = -1, exact = -1;
      ASSERT_EQ(VRNgetdblquality(api.env, lp, &kappa, VRN_KAPPA), 0);
      EXPECT_GE(kappa, 1.0);
      ASSERT_EQ(VRNgetdblquality(api.env, lp, &exact, VRN_EXACT_KAPPA), 0);
      EXPECT_GE(exact, 1.0);
    }
    if (barrier) {
      ASSERT_EQ(VRNgetdblquality(api.env, lp, &v, 42), 0);  // the primal objective
      EXPECT_NEAR(v, lin + half, 1e-12);
      ASSERT_EQ(VRNgetdblquality(api.env, lp, &v, VRN_OBJ_GAP), 0);
      EXPECT_LE(std::fabs(v), 1e-5 * (1 + std::fabs(lin + half)));
      double metrics[26];
      int flags[10];
      ASSERT_EQ(VRNEgetqualitymetrics(api.env, lp, -1, metrics, flags), 0);
      EXPECT_EQ(flags[0], 3);
      EXPECT_LE(metrics[25], 1e-6) << "the normalized dual error";
    }
    VRNfreeprob(api.env, &lp);
  }
}

// The quality of a pool solution is that of its own column values: the
// largest |x| and the integrality of pool member 0 as computed here from the
// values the pool hands out; index -1 is the incumbent, another negative
// index the pool read's refusal.
TEST(QcpQuality, PoolSolutionsAreMeasuredOnTheirOwnValues) {
  vtest::ApiEnv api;
  VRNLPptr lp = solved_miqp(api.env);
  ASSERT_NE(lp, nullptr);
  ASSERT_GE(VRNgetsolnpoolnumsolns(api.env, lp), 1);
  double x[2];
  ASSERT_EQ(VRNgetsolnpoolx(api.env, lp, 0, x, 0, 1), 0);
  double v = NAN;
  ASSERT_EQ(VRNgetsolnpooldblquality(api.env, lp, 0, &v, VRN_MAX_X), 0);
  EXPECT_EQ(v, std::max(std::fabs(x[0]), std::fabs(x[1])));
  ASSERT_EQ(VRNgetsolnpooldblquality(api.env, lp, 0, &v, VRN_MAX_INT_INFEAS), 0);
  EXPECT_EQ(v, 0.0);
  int at = -2;
  ASSERT_EQ(VRNgetsolnpoolintquality(api.env, lp, 0, &at, VRN_MAX_X), 0);
  EXPECT_EQ(at, std::fabs(x[0]) >= std::fabs(x[1]) ? 0 : 1);
  double inc = NAN;
  ASSERT_EQ(VRNgetsolnpooldblquality(api.env, lp, -1, &v, VRN_MAX_X), 0);
  ASSERT_EQ(VRNgetdblquality(api.env, lp, &inc, VRN_MAX_X), 0);
  EXPECT_EQ(v, inc);
  EXPECT_NE(VRNgetsolnpooldblquality(api.env, lp, -2, &v, VRN_MAX_X), 0);
  VRNfreeprob(api.env, &lp);
}
