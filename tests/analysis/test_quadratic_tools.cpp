// The analysis tools on problems with a quadratic objective or quadratic
// constraints: the conflict refiner's search and its conflict LP file, and
// FeasOpt relaxing a quadratic constraint or summing squared relaxations.
// Every expected answer is derived by hand in the comment above its test;
// the models come from the QCP fixtures (the disc x² + y² <= 1 against the
// row x + y >= 3) or are written out here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../qcp/qcp_fixtures.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// A fresh environment holding one problem read from LP text (screen off).
struct Session {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  explicit Session(const char *text) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_SCRIND, 0), 0);
    lp = VRNcreateprob(env, &st, "qtools");
    qcfix::QcpModel m;
    m.name = "text";
    m.lp = text;
    EXPECT_EQ(qcfix::load(env, lp, m), 0);
  }
  explicit Session(const qcfix::QcpModel &m) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_SCRIND, 0), 0);
    lp = VRNcreateprob(env, &st, "qtools");
    EXPECT_EQ(qcfix::load(env, lp, m), 0);
  }
  ~Session() {
    if (lp) VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  // The model as an MPS file (quadratic objective and constraints included):
  // what a tool must give back unchanged.
  std::string mps(const vtest::TempDir &dir, const std::string &name) const {
    const std::string f = dir.file(name);
    EXPECT_EQ(VRNwriteprob(env, lp, f.c_str(), "MPS"), 0);
    return vtest::slurp(f);
  }
};

std::vector<double> solution_x(VRNENVptr env, VRNLPptr lp) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<double> x(n, 0.0);
  EXPECT_EQ(VRNgetx(env, lp, x.data(), 0, n - 1), 0);
  return x;
}

// The disc and the row of the QCP fixture, two rows beside them that no
// conflict needs, and a quadratic objective.  x, y >= 0.
//   c1: x² + y² <= 1   r: x + y >= 3   r2: x - y <= 5   r3: x <= 4
// The largest x + y on the disc is √2 < 3: {c1, r} is infeasible.  Without c1
// the point (3, 0) satisfies everything else, without r the point (0, 0)
// does: every conflict holds c1 and r, so {c1, r} is the only minimal one.
const char *kDiscAndRow =
    "minimize\n obj: x + y + [ 2 x ^ 2 + 2 y ^ 2 ] / 2\n"
    "subject to\n c1: [ x ^ 2 + y ^ 2 ] <= 1\n r: x + y >= 3\n r2: x - y <= 5\n r3: x <= 4\nend\n";

// Groups: the quadratic constraint, the three rows, the two lower bounds.
struct Groups {
  std::vector<double> pref{1, 1, 1, 1, 2, 2};
  std::vector<int> beg{0, 1, 2, 3, 4, 5}, ind{0, 0, 1, 2, 0, 1};
  std::vector<char> kind{4, 3, 3, 3, 1, 1};
};

struct ConflictCase {
  const char *name;
  int algorithm;
  int member;  // the status a member of the conflict reads in VRNgetconflictext
};

// The conflict file read back: the disc and `rows` rows, infeasible by itself.
void expect_infeasible_file(VRNENVptr env, const std::string &file, int rows) {
  int st = 0;
  VRNLPptr back = VRNcreateprob(env, &st, "back");
  ASSERT_EQ(VRNreadcopyprob(env, back, file.c_str(), "LP"), 0);
  EXPECT_EQ(VRNgetnumqconstrs(env, back), 1);
  EXPECT_EQ(VRNgetnumrows(env, back), rows);
  EXPECT_EQ(VRNbaropt(env, back), 0);
  EXPECT_EQ(VRNgetstat(env, back), VRN_STAT_INFEASIBLE) << vtest::slurp(file);
  VRNfreeprob(env, &back);
}

class QuadraticConflict : public ::testing::TestWithParam<ConflictCase> {};

// The search finds {c1, r}; the problem is the same model afterwards; the
// conflict file holds c1 and r only and is infeasible by itself.
TEST_P(QuadraticConflict, DiscAndRowAreTheConflict) {
  const ConflictCase &c = GetParam();
  Session s(kDiscAndRow);
  vtest::TempDir dir;
  const std::string before = s.mps(dir, "before.mps");
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_CONFLICTALG, c.algorithm), 0);
  Groups g;
  ASSERT_EQ(VRNrefineconflictext(s.env, s.lp, 6, 6, g.pref.data(), g.beg.data(), g.ind.data(), g.kind.data()), 0);
  EXPECT_EQ(VRNgetstat(s.env, s.lp), 31);
  std::vector<int> gs(6, -9);
  ASSERT_EQ(VRNgetconflictext(s.env, s.lp, gs.data(), 0, 5), 0);
  const std::vector<int> expected{c.member, c.member, -1, -1, -1, -1};
  EXPECT_EQ(gs, expected);
  EXPECT_EQ(s.mps(dir, "after.mps"), before);
  EXPECT_EQ(VRNgetnumqconstrs(s.env, s.lp), 1);

  const std::string file = dir.file("conflict.lp");
  ASSERT_EQ(VRNclpwrite(s.env, s.lp, file.c_str()), 0);
  const std::string text = vtest::slurp(file);
  EXPECT_NE(text.find("c1:"), std::string::npos) << text;
  EXPECT_NE(text.find("[ x ^2 + y ^2 ] <= 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("r2:"), std::string::npos) << text;
  EXPECT_EQ(text.find("r3:"), std::string::npos) << text;
  expect_infeasible_file(s.env, file, 1);
}

// Full solves prove the members, also at the end of the automatic choice,
// which confirms what its cheaper tests found by full solves, and in the
// presolve mode, whose presolve does not show this model infeasible and
// which then goes on by full solves; the other requested modes prove
// nothing by themselves and leave possible members.
INSTANTIATE_TEST_SUITE_P(Algorithms, QuadraticConflict,
                         ::testing::Values(ConflictCase{"full_solve", 6, 3}, ConflictCase{"automatic", 0, 3},
                                           ConflictCase{"fast", 1, 0}, ConflictCase{"propagate", 2, 0},
                                           ConflictCase{"presolve", 3, 3}, ConflictCase{"node_limited", 5, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The IIS path searches the rows and bounds alone, which are feasible here:
// it finds no set, and every group, the disc's too, stays a possible member
// (status 32); the conflict file then holds the whole model, infeasible.
TEST(QuadraticConflictRows, IisPathLeavesTheDiscPossible) {
  Session s(kDiscAndRow);
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_CONFLICTALG, 4), 0);
  Groups g;
  ASSERT_EQ(VRNrefineconflictext(s.env, s.lp, 6, 6, g.pref.data(), g.beg.data(), g.ind.data(), g.kind.data()), 0);
  EXPECT_EQ(VRNgetstat(s.env, s.lp), 32);
  std::vector<int> gs(6, -9);
  ASSERT_EQ(VRNgetconflictext(s.env, s.lp, gs.data(), 0, 5), 0);
  EXPECT_EQ(gs, std::vector<int>(6, 0));
  vtest::TempDir dir;
  const std::string file = dir.file("conflict.lp");
  ASSERT_EQ(VRNclpwrite(s.env, s.lp, file.c_str()), 0);
  expect_infeasible_file(s.env, file, 3);
}

// VRNrefineconflict by full solves: a minimal conflict of `rows` rows and no
// bound.
void refine_by_full_solves(const Session &s, int rows) {
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_CONFLICTALG, 6), 0);
  int nr = -1, nc = -1;
  ASSERT_EQ(VRNrefineconflict(s.env, s.lp, &nr, &nc), 0);
  EXPECT_EQ(VRNgetstat(s.env, s.lp), 31);
  EXPECT_EQ(nr, rows);
  EXPECT_EQ(nc, 0);
}

// VRNrefineconflict names rows and bounds only: the disc stays in the model
// throughout, and the row r alone conflicts with it.
TEST(QuadraticConflictRows, TheRowAgainstTheDisc) {
  Session s(kDiscAndRow);
  refine_by_full_solves(s, 1);
  int stat = 0, nr = 0, nc = 0;
  std::vector<int> ri(4), rs(4), ci(2), cs(2);
  ASSERT_EQ(VRNgetconflict(s.env, s.lp, &stat, ri.data(), rs.data(), &nr, ci.data(), cs.data(), &nc), 0);
  ASSERT_EQ(nr, 1);
  EXPECT_EQ(ri[0], 0);
  EXPECT_EQ(rs[0], 3);
}

// A QP refined by full solves: min x² + y² with x + y >= 3 and x + y <= 1
// (and x <= 5 beside them), continuous or with x integer (an MIQP).  The
// two sum rows are the conflict; the quadratic objective and the type are
// the same afterwards.
struct QpConflictCase {
  const char *name;
  const char *text;
  int type;
};

class QpConflict : public ::testing::TestWithParam<QpConflictCase> {};

TEST_P(QpConflict, KeepsItsObjective) {
  const QpConflictCase &c = GetParam();
  Session s(c.text);
  ASSERT_EQ(VRNgetprobtype(s.env, s.lp), c.type);
  vtest::TempDir dir;
  const std::string before = s.mps(dir, "before.mps");
  refine_by_full_solves(s, 2);
  EXPECT_EQ(s.mps(dir, "after.mps"), before);
  EXPECT_EQ(VRNgetprobtype(s.env, s.lp), c.type);
  double q = 0;
  ASSERT_EQ(VRNgetqpcoef(s.env, s.lp, 0, 0, &q), 0);
  EXPECT_EQ(q, 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Types, QpConflict,
    ::testing::Values(QpConflictCase{"qp",
                                     "minimize\n obj: [ 2 x ^ 2 + 2 y ^ 2 ] / 2\n"
                                     "subject to\n r1: x + y >= 3\n r2: x + y <= 1\n r3: x <= 5\nend\n",
                                     5},
                      QpConflictCase{"miqp",
                                     "minimize\n obj: [ 2 x ^ 2 + 2 y ^ 2 ] / 2\n"
                                     "subject to\n r1: x + y >= 3\n r2: x + y <= 1\n r3: x <= 5\n"
                                     "general\n x\nend\n",
                                     7}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// FeasOpt

// The disc against the row (QCP fixture "infeasible", min x + y, x, y >= 0).
// Relaxing the disc by s (x² + y² <= 1 + s) and the row by a
// (x + y >= 3 - a), at weights wq and wr:
//   the cheapest s for a given a is max(0, (3 - a)²/2 - 1) (the nearest point
//   of the line x + y = 3 - a to 0 is ((3 - a)/2, (3 - a)/2));
//   the disc alone (a = 0): s = 9/2 - 1 = 3.5 at (1.5, 1.5);
//   the row alone (s = 0): a = 3 - √2 at (√2/2, √2/2);
//   both at weight 1: f(a) = a + (3 - a)²/2 - 1 falls for a < 2, so the row
//   is relaxed up to where s reaches 0: a = 3 - √2, s = 0;
//   the row at weight 10: f'(a) = 10 - (3 - a) > 0, so a = 0, s = 3.5.
// Sum of squares (mode 4), the disc alone: 1/2 s² = 6.125 at the same point.
struct RelaxCase {
  const char *name;
  int mode;
  double rhs_pref;      // 0: the row is not relaxed
  double qc_pref;       // 0: the disc is not relaxed
  int status;
  double metric;        // the objective value the run reports
  double x;             // x = y at the relaxed solution
  double disc_slack;    // 1 - (x² + y²)
};

const double kR2 = std::sqrt(2.0);

// One FeasOpt run on s in the given mode with the row and the disc at the
// given preferences: the run succeeds with the status expected, and its
// objective value is returned.
double run_feasopt(const Session &s, int mode, double rhs_pref, double qc_pref, int status) {
  EXPECT_EQ(VRNsetintparam(s.env, VRN_PARAM_FEASOPTMODE, mode), 0);
  const double rhs[1] = {rhs_pref}, qc[1] = {qc_pref};
  EXPECT_EQ(VRNEfeasopt(s.env, s.lp, rhs, nullptr, nullptr, nullptr, qc), 0);
  EXPECT_EQ(VRNgetstat(s.env, s.lp), status);
  double z = 0;
  EXPECT_EQ(VRNgetobjval(s.env, s.lp, &z), 0);
  return z;
}

class QuadraticFeasopt : public ::testing::TestWithParam<RelaxCase> {};

TEST_P(QuadraticFeasopt, CheapestRelaxation) {
  const RelaxCase &c = GetParam();
  Session s(qcfix::infeasible());
  vtest::TempDir dir;
  const std::string before = s.mps(dir, "before.mps");
  const double z = run_feasopt(s, c.mode, c.rhs_pref, c.qc_pref, c.status);
  EXPECT_NEAR(z, c.metric, 1e-4 * (1 + c.metric));
  const std::vector<double> x = solution_x(s.env, s.lp);
  ASSERT_EQ(x.size(), 2u);
  // The optimising modes hold the metric within 2e-6, which leaves x - y
  // free within about 2e-3 (x + y = 3, x² + y² <= 4.5 + 2e-6).
  const double xtol = c.mode == 1 || c.mode == 5 ? 2e-3 : 1e-4;
  EXPECT_NEAR(x[0], c.x, xtol);
  EXPECT_NEAR(x[1], c.x, xtol);
  double slack = 0;
  ASSERT_EQ(VRNgetqconstrslack(s.env, s.lp, &slack, 0, 0), 0);
  EXPECT_NEAR(slack, c.disc_slack, 1e-3);
  // The model is back as it was: the disc has its one-term linear part back
  // (none) and no column or row is left over.
  EXPECT_EQ(s.mps(dir, "after.mps"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Preferences, QuadraticFeasopt,
    ::testing::Values(RelaxCase{"disc_alone", 0, 0, 1, VRN_STAT_FEASIBLE_RELAXED_SUM, 3.5, 1.5, -3.5},
                      RelaxCase{"disc_half_weight", 0, 0, 2, VRN_STAT_FEASIBLE_RELAXED_SUM, 1.75, 1.5, -3.5},
                      RelaxCase{"row_alone", 0, 1, 0, VRN_STAT_FEASIBLE_RELAXED_SUM, 3 - kR2, kR2 / 2, 0},
                      RelaxCase{"both_equal", 0, 1, 1, VRN_STAT_FEASIBLE_RELAXED_SUM, 3 - kR2, kR2 / 2, 0},
                      RelaxCase{"row_dear", 0, 0.1, 1, VRN_STAT_FEASIBLE_RELAXED_SUM, 3.5, 1.5, -3.5},
                      RelaxCase{"squares", 4, 0, 1, VRN_STAT_FEASIBLE_RELAXED_QUAD, 6.125, 1.5, -3.5},
                      // Optimising: only (1.5, 1.5) keeps s at 3.5, min x + y = 3.
                      RelaxCase{"disc_then_objective", 1, 0, 1, VRN_STAT_OPTIMAL_RELAXED_SUM, 3.0, 1.5, -3.5},
                      RelaxCase{"squares_then_objective", 5, 0, 1, VRN_STAT_OPTIMAL_RELAXED_QUAD, 3.0, 1.5, -3.5}),
    [](const auto &info) { return std::string(info.param.name); });

// The count modes on the same QCP: each relaxed item gets a switch, which
// makes the run's problem a MIQCP.  One relaxation always suffices:
//   disc alone: the count is 1; with the objective (mode 3) the cheapest
//     point keeps x + y >= 3: min x + y = 3;
//   row alone: the count is 1; mode 3: (0, 0) lies in the disc, objective 0;
//   both: the count is 1; mode 3 relaxes the row, objective 0.
// The point meets every item that is not relaxable, and the model comes back
// as it was, a QCP.
struct CountCase {
  const char *name;
  int mode;
  double rhs_pref, qc_pref;
  int status;
  double value;  // the count (mode 2) or the objective (mode 3)
};

class QuadraticFeasoptCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(QuadraticFeasoptCount, FewestRelaxations) {
  const CountCase &c = GetParam();
  Session s(qcfix::infeasible());
  vtest::TempDir dir;
  const std::string before = s.mps(dir, "before.mps");
  const double z = run_feasopt(s, c.mode, c.rhs_pref, c.qc_pref, c.status);
  EXPECT_NEAR(z, c.value, 1e-5 * (1 + c.value));
  const std::vector<double> x = solution_x(s.env, s.lp);
  ASSERT_EQ(x.size(), 2u);
  EXPECT_GE(x[0], -1e-6);
  EXPECT_GE(x[1], -1e-6);
  if (c.rhs_pref <= 0) {
    EXPECT_GE(x[0] + x[1], 3 - 1e-6);
  }
  if (c.qc_pref <= 0) {
    EXPECT_LE(x[0] * x[0] + x[1] * x[1], 1 + 1e-6);
  }
  if (c.mode == 3) {
    EXPECT_NEAR(x[0] + x[1], c.value, 1e-5);
  }
  EXPECT_EQ(VRNgetprobtype(s.env, s.lp), VRNPROB_QCP);
  EXPECT_EQ(s.mps(dir, "after.mps"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, QuadraticFeasoptCount,
    ::testing::Values(CountCase{"disc_count", 2, 0, 1, VRN_STAT_FEASIBLE_RELAXED_INF, 1},
                      CountCase{"row_count", 2, 1, 0, VRN_STAT_FEASIBLE_RELAXED_INF, 1},
                      CountCase{"both_count", 2, 1, 1, VRN_STAT_FEASIBLE_RELAXED_INF, 1},
                      CountCase{"disc_count_then_objective", 3, 0, 1, VRN_STAT_OPTIMAL_RELAXED_INF, 3},
                      CountCase{"row_count_then_objective", 3, 1, 0, VRN_STAT_OPTIMAL_RELAXED_INF, 0},
                      CountCase{"both_count_then_objective", 3, 1, 1, VRN_STAT_OPTIMAL_RELAXED_INF, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// FeasOpt on a MIQCP: the disc and the row with x integer, both relaxable at
// weight 1.  Relaxing the row by a and the disc by s, for each integer x the
// cost max(0, 3 - x - y) + max(0, x² + y² - 1) over y >= 0 is least at y = 1/2
// for x = 1 (1.5 + 0.25 = 1.75); x = 0 gives 2 (y = 1), x = 2 gives 3.75, so
// the least sum is 1.75 at (1, 1/2).  Sum then objective: that point alone
// keeps the sum at 1.75 (the cost is strictly convex around it), x + y = 1.5.
TEST(QuadraticFeasoptMixedInteger, LeastSumOfRowAndDisc) {
  const char *text = "minimize\n obj: x + y\nsubject to\n c1: [ x ^ 2 + y ^ 2 ] <= 1\n r: x + y >= 3\ngeneral\n x\nend\n";
  for (int mode : {0, 1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Session s(text);
    vtest::TempDir dir;
    const std::string before = s.mps(dir, "before.mps");
    const double z =
        run_feasopt(s, mode, 1, 1, mode == 0 ? VRNMIP_FEASIBLE_RELAXED_SUM : VRNMIP_OPTIMAL_RELAXED_SUM);
    // Phase two holds the sum within about 2e-6, which leaves y free within
    // about 2e-3 (the sum grows with the square of y's distance from 1/2).
    EXPECT_NEAR(z, mode == 0 ? 1.75 : 1.5, mode == 0 ? 1e-4 : 2e-3);
    const std::vector<double> x = solution_x(s.env, s.lp);
    ASSERT_EQ(x.size(), 2u);
    EXPECT_NEAR(x[0], 1.0, 1e-6);
    EXPECT_NEAR(x[1], 0.5, 2e-3);
    EXPECT_EQ(s.mps(dir, "after.mps"), before);
  }
}

// The same MIQCP by squares (modes 4 and 5): ½a² + ½s² with a the row's and
// s the disc's relaxation.  With x = 1 the row needs a = 2 - y and the disc
// s = y² (y in [0, 2]), so the metric is ½((2 - y)² + y⁴), least where
// y³ + y/2 - 1 = 0 (y ≈ 0.835); x = 0 needs a + y >= 3 inside or beyond the
// unit disc (metric above 1.6) and x = 2 needs s >= 3 (metric above 4.5).
// Squares then objective: that point alone keeps the metric (it is strictly
// convex in y there), x + y = 1 + y.
TEST(QuadraticFeasoptMixedInteger, LeastSquaresOfRowAndDisc) {
  double lo = 0, hi = 1;
  for (int k = 0; k < 100; ++k) {
    const double mid = 0.5 * (lo + hi);
    (mid * mid * mid + 0.5 * mid - 1 < 0 ? lo : hi) = mid;
  }
  const double y = 0.5 * (lo + hi), metric = 0.5 * ((2 - y) * (2 - y) + y * y * y * y);
  const char *text = "minimize\n obj: x + y\nsubject to\n c1: [ x ^ 2 + y ^ 2 ] <= 1\n r: x + y >= 3\ngeneral\n x\nend\n";
  for (int mode : {4, 5}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Session s(text);
    vtest::TempDir dir;
    const std::string before = s.mps(dir, "before.mps");
    const double z =
        run_feasopt(s, mode, 1, 1, mode == 4 ? VRNMIP_FEASIBLE_RELAXED_QUAD : VRNMIP_OPTIMAL_RELAXED_QUAD);
    EXPECT_NEAR(z, mode == 4 ? metric : 1 + y, mode == 4 ? 1e-4 : 3e-3);
    const std::vector<double> x = solution_x(s.env, s.lp);
    ASSERT_EQ(x.size(), 2u);
    EXPECT_NEAR(x[0], 1.0, 1e-6);
    EXPECT_NEAR(x[1], y, 3e-3);
    EXPECT_EQ(s.mps(dir, "after.mps"), before);
  }
}

// A QCP with a quadratic objective (the model of the conflict tests), the
// disc relaxable, sum then objective: phase one relaxes the disc by 3.5 at
// (1.5, 1.5) on its own objective; phase two keeps x² + y² <= 4.5 with
// x + y >= 3, which only (1.5, 1.5) meets: x + y + x² + y² = 3 + 4.5 = 7.5.
// The quadratic objective is off for phase one and back for phase two and
// afterwards.
TEST(QuadraticFeasoptGroups, QuadraticObjectiveComesBack) {
  Session s(kDiscAndRow);
  vtest::TempDir dir;
  const std::string before = s.mps(dir, "before.mps");
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_FEASOPTMODE, 1), 0);
  const double qc[1] = {1};
  ASSERT_EQ(VRNEfeasopt(s.env, s.lp, nullptr, nullptr, nullptr, nullptr, qc), 0);
  EXPECT_EQ(VRNgetstat(s.env, s.lp), VRN_STAT_OPTIMAL_RELAXED_SUM);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(s.env, s.lp, &z), 0);
  EXPECT_NEAR(z, 7.5, 1e-4 * 8.5);
  const std::vector<double> x = solution_x(s.env, s.lp);
  EXPECT_NEAR(x[0], 1.5, 2e-3);
  EXPECT_NEAR(x[1], 1.5, 2e-3);
  EXPECT_EQ(s.mps(dir, "after.mps"), before);
}

// The disc as a group member (kind 4) gives the same relaxation.
TEST(QuadraticFeasoptGroups, DiscAsAGroup) {
  Session s(qcfix::infeasible());
  const double pref[1] = {1};
  const int beg[1] = {0}, ind[1] = {0};
  const char kind[1] = {4};
  ASSERT_EQ(VRNfeasoptext(s.env, s.lp, 1, 1, pref, beg, ind, kind), 0);
  EXPECT_EQ(VRNgetstat(s.env, s.lp), VRN_STAT_FEASIBLE_RELAXED_SUM);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(s.env, s.lp, &z), 0);
  EXPECT_NEAR(z, 3.5, 1e-4 * 4.5);
  EXPECT_EQ(VRNgetnumcols(s.env, s.lp), 2);
}

// Two quadratic constraints, only the second relaxable: the first (x <= 1
// as x² <= 1) stays, the second (x² + y² <= 1 against x + y >= 3 with
// x <= 1) gives: y >= 2, x = 1 is cheapest: s = 1 + 4 - 1 = 4 at (1, 2).
TEST(QuadraticFeasoptGroups, OnlyTheSecondConstraintIsRelaxed) {
  Session s("minimize\n obj: x + y\n"
            "subject to\n k: [ x ^ 2 ] <= 1\n c1: [ x ^ 2 + y ^ 2 ] <= 1\n r: x + y >= 3\nend\n");
  const double qc[2] = {0, 1};
  ASSERT_EQ(VRNEfeasopt(s.env, s.lp, nullptr, nullptr, nullptr, nullptr, qc), 0);
  EXPECT_EQ(VRNgetstat(s.env, s.lp), VRN_STAT_FEASIBLE_RELAXED_SUM);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(s.env, s.lp, &z), 0);
  EXPECT_NEAR(z, 4.0, 1e-4 * 5);
  const std::vector<double> x = solution_x(s.env, s.lp);
  EXPECT_NEAR(x[0], 1.0, 1e-4);
  EXPECT_NEAR(x[1], 2.0, 1e-4);
}

// A QP whose two rows contradict each other:
//   min x² + y²  s.t.  r1: x + y >= 2, r2: x + y <= 1, x, y >= 0,
// both rows relaxable at weight 1 (r1 by a, r2 by b): phase one needs
// a + b >= 1 (metric 1, the sum) or 1/2 a² + 1/2 b² at a = b = 1/2 (metric
// 1/4, the squares).  Phase two of the sum keeps a + b = 1: x + y may be any
// value in [1, 2] and the least x² + y² is at x + y = 1, x = y = 1/2,
// objective 1/2.  Phase two of the squares keeps a, b <= 1/2: x + y = 3/2,
// x = y = 3/4, objective 9/8.
// The same model with x integer (an MIQP), sum then objective: phase two
// holds a + b <= 1 + 2 EPRHS, so that x + y >= 1 - 2e-6, and minimises
// x² + y² with x integer: x = 0, y = 1 - 2e-6 (x = 1 costs 1 at least),
// objective (1 - 2e-6)².
struct QpRelaxCase {
  const char *name;
  const char *text;
  int type;
  int mode;
  int status;
  double objective;
  double x, y;  // the solution; NaN where it is not unique
  double sum;   // x + y
};

const char *kQpRows = "minimize\n obj: [ 2 x ^ 2 + 2 y ^ 2 ] / 2\nsubject to\n r1: x + y >= 2\n r2: x + y <= 1\nend\n";
const char *kMiqpRows =
    "minimize\n obj: [ 2 x ^ 2 + 2 y ^ 2 ] / 2\nsubject to\n r1: x + y >= 2\n r2: x + y <= 1\ngeneral\n x\nend\n";
const double kNone = std::nan("");

class QpFeasopt : public ::testing::TestWithParam<QpRelaxCase> {};

TEST_P(QpFeasopt, RelaxationThenObjective) {
  const QpRelaxCase &c = GetParam();
  Session s(c.text);
  vtest::TempDir dir;
  const std::string before = s.mps(dir, "before.mps");
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_FEASOPTMODE, c.mode), 0);
  const double rhs[2] = {1, 1};
  ASSERT_EQ(VRNfeasopt(s.env, s.lp, rhs, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(VRNgetstat(s.env, s.lp), c.status);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(s.env, s.lp, &z), 0);
  EXPECT_NEAR(z, c.objective, 1e-8 + 1e-6 * c.objective);
  const std::vector<double> x = solution_x(s.env, s.lp);
  EXPECT_NEAR(x[0] + x[1], c.sum, 1e-6);
  if (!std::isnan(c.x)) {
    EXPECT_NEAR(x[0], c.x, 1e-5);
  }
  if (!std::isnan(c.y)) {
    EXPECT_NEAR(x[1], c.y, 1e-5);
  }
  EXPECT_EQ(s.mps(dir, "after.mps"), before);
  EXPECT_EQ(VRNgetprobtype(s.env, s.lp), c.type);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, QpFeasopt,
    ::testing::Values(
        QpRelaxCase{"squares", kQpRows, 5, 4, VRN_STAT_FEASIBLE_RELAXED_QUAD, 0.25, kNone, kNone, 1.5},
        QpRelaxCase{"sum_then_objective", kQpRows, 5, 1, VRN_STAT_OPTIMAL_RELAXED_SUM, 0.5, 0.5, 0.5, 1.0},
        QpRelaxCase{"squares_then_objective", kQpRows, 5, 5, VRN_STAT_OPTIMAL_RELAXED_QUAD, 1.125, 0.75, 0.75, 1.5},
        QpRelaxCase{"miqp_sum_then_objective", kMiqpRows, 7, 1, VRNMIP_OPTIMAL_RELAXED_SUM,
                    (1 - 2e-6) * (1 - 2e-6), 0.0, 1 - 2e-6, 1 - 2e-6}),
    [](const auto &info) { return std::string(info.param.name); });

// The sum of squares on an LP: the same rows with min x + y; the metric 1/4
// at a = b = 1/2 (x + y = 3/2), and the LP is an LP again afterwards.
TEST(QuadraticFeasoptModes, SquaresOnAnLp) {
  Session s("minimize\n obj: x + y\nsubject to\n r1: x + y >= 2\n r2: x + y <= 1\nend\n");
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_FEASOPTMODE, 4), 0);
  const double rhs[2] = {1, 1};
  ASSERT_EQ(VRNfeasopt(s.env, s.lp, rhs, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(VRNgetstat(s.env, s.lp), VRN_STAT_FEASIBLE_RELAXED_QUAD);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(s.env, s.lp, &z), 0);
  EXPECT_NEAR(z, 0.25, 1e-6);
  const std::vector<double> x = solution_x(s.env, s.lp);
  EXPECT_NEAR(x[0] + x[1], 1.5, 1e-6);
  EXPECT_EQ(VRNgetprobtype(s.env, s.lp), 0);
  int qcols = -1;
  qcols = VRNgetnumquad(s.env, s.lp);
  EXPECT_EQ(qcols, 0);
}

// ---------------------------------------------------------------------------
// Robust counterpart

// A deviation problem of one column with objective deviation d (no rows
// when the nominal has none, else one row with a zero coefficient).
VRNLPptr deviation(VRNENVptr env, double d, int rows) {
  int st = 0;
  VRNLPptr p = VRNcreateprob(env, &st, "deviation");
  const double lb = 0, ub = 0;
  EXPECT_EQ(VRNnewcols(env, p, 1, &d, &lb, &ub, nullptr, nullptr), 0);
  if (rows > 0) {
    const double rhs = 0;
    const int beg = 0;
    EXPECT_EQ(VRNaddrows(env, p, 0, 1, 0, &rhs, "G", &beg, nullptr, nullptr, nullptr, nullptr), 0);
  }
  return p;
}

// One column x >= 0 whose cost may rise by 1/2, at objective budget 1: the
// counterpart pays z0 + q >= x/2, so x costs half as much again.
//   QP:  min x + x²  s.t.  x >= 2:      min 1.5x + x² at x = 2, value 7.
//   QCP: min -x      s.t.  x² <= 4:     min -0.5x at x = 2, value -1.
struct RobustCase {
  const char *name;
  const char *text;
  int rows;
  double objective;
};

class QuadraticRobust : public ::testing::TestWithParam<RobustCase> {};

TEST_P(QuadraticRobust, CostDeviation) {
  const RobustCase &c = GetParam();
  Session s(c.text);
  vtest::TempDir dir;
  const std::string before = s.mps(dir, "before.mps");
  VRNLPptr down = deviation(s.env, 0.0, c.rows), up = deviation(s.env, 0.5, c.rows);
  std::vector<double> budgets(c.rows, 0.0);
  ASSERT_EQ(VRNrobustopt(s.env, s.lp, down, up, c.rows ? budgets.data() : nullptr, 1.0), 0);
  EXPECT_EQ(VRNgetstat(s.env, s.lp), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(s.env, s.lp, &z), 0);
  EXPECT_NEAR(z, c.objective, 1e-5 * (1 + std::fabs(c.objective)));
  const std::vector<double> x = solution_x(s.env, s.lp);
  ASSERT_EQ(x.size(), 1u);
  EXPECT_NEAR(x[0], 2.0, 1e-5);
  EXPECT_EQ(s.mps(dir, "after.mps"), before);
  VRNfreeprob(s.env, &down);
  VRNfreeprob(s.env, &up);
}

INSTANTIATE_TEST_SUITE_P(
    Types, QuadraticRobust,
    ::testing::Values(RobustCase{"qp", "minimize\n obj: x + [ 2 x ^ 2 ] / 2\nsubject to\n r: x >= 2\nend\n", 1, 7.0},
                      RobustCase{"qcp", "minimize\n obj: - x\nsubject to\n c1: [ x ^ 2 ] <= 4\nend\n", 0, -1.0}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
