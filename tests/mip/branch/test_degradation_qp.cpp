// One-step degradation estimates of a problem with a quadratic objective,
// read off the KKT problem of its QP simplex solve, against the test's own
// child solves: the QP with the candidate's bound moved to the floor or the
// ceiling of its value, solved and KKT-checked.  Along the step no dual sign
// changes while every column is basic, so the estimate is the child's exact
// degradation while no other bound is met on the way, and below it once
// another column blocks (the value of the child is convex in the bound and the
// estimate follows its tangent from the blocking point).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "miqp_fixture.h"
#include "mip/branch/variable_select.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using qpfix::QpCase;

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// min c'x + ½ x'Qx over a box and one row, Q positive definite and coupled.
// weight multiplies the whole objective (large costs make the KKT problem's
// scaling divide its objective by a factor of its own).
QpCase coupled(const std::vector<double> &lb, const std::vector<double> &ub, int objsen, double weight = 1) {
  QpCase c;
  c.name = "coupled";
  c.n = 3;
  c.m = 1;
  c.objsen = objsen;
  c.has_optimum = false;
  c.obj = {-3.1, -4.45, 1.2};
  c.lb = lb;
  c.ub = ub;
  c.a = {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}};
  c.rhs = {100};
  c.rng = {0};
  c.sense = "L";
  const double q[3][3] = {{2, 0.5, 0}, {0.5, 1, 0.3}, {0, 0.3, 1.5}};
  c.q.assign(3, {});
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      if (q[i][j] != 0) c.q[j].emplace_back(i, q[i][j]);
  for (int j = 0; j < 3; ++j) {
    c.obj[j] *= objsen * weight;
    for (auto &e : c.q[j]) e.second *= objsen * weight;
  }
  return c;
}

struct Estimates {
  double z = 0;
  std::vector<double> x, down, up;
};

// Solves the QP by the dual QP simplex without presolve and takes the
// estimates of every column with a fractional value.
Estimates estimate(const QpCase &c, int scaind) {
  Estimates r;
  vtest::ApiEnv api;
  VRNsetintparam(api.env, VRN_PARAM_QPMETHOD, 2);
  VRNsetintparam(api.env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(api.env, VRN_PARAM_SCAIND, scaind);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, c.name.c_str());
  EXPECT_EQ(qpfix::load(api.env, lp, c), 0);
  EXPECT_EQ(VRNqpopt(api.env, lp), 0);
  EXPECT_EQ(VRNgetstat(api.env, lp), VRN_STAT_OPTIMAL);
  VRNgetobjval(api.env, lp, &r.z);
  r.x.assign(c.n, 0.0);
  VRNgetx(api.env, lp, r.x.data(), 0, c.n - 1);
  std::vector<int32_t> cols(c.n);
  std::vector<double> f(c.n);
  for (int j = 0; j < c.n; ++j) {
    cols[j] = j;
    f[j] = r.x[j] - std::floor(r.x[j]);
  }
  r.down.assign(c.n, -1.0);
  r.up.assign(c.n, -1.0);
  EXPECT_EQ(brn_degradation_estimates(E(api.env), L(lp), nullptr, c.n, cols.data(), f.data(), r.down.data(), 1e-6,
                                      r.up.data()),
            0);
  VRNfreeprob(api.env, &lp);
  return r;
}

// The degradation (minimisation form) of the child with column j's bounds
// moved: the test's own solve.
double child_degradation(const QpCase &c, const Estimates &e, int j, bool up) {
  QpCase k = c;
  if (up) k.lb[j] = std::ceil(e.x[j]);
  else k.ub[j] = std::floor(e.x[j]);
  double z = 0;
  EXPECT_TRUE(miqpfix::solve_checked(k, &z));
  return c.objsen * (z - e.z);
}

}  // namespace

// Every column of the node QP basic and fractional: a wide box leaves the
// step unblocked (exact estimate), a narrow box on x1 and x2 blocks the steps
// of x0 (an estimate below the child's degradation).  Both senses, with the
// KKT problem scaled and unscaled.
TEST(QpDegradation, EstimatesAgainstTheChildSolves) {
  struct Row {
    const char *what;
    std::vector<double> lb, ub;
    std::vector<int> columns;  // the columns whose children exist
    bool exact;
    double weight;
  };
  // The optimum is near (0.349, 4.804, -1.761).
  const Row rows[] = {{"wide box", {-10, -10, -10}, {10, 10, 10}, {0, 1, 2}, true, 1},
                      {"wide box, objective times 1000", {-10, -10, -10}, {10, 10, 10}, {0, 1, 2}, true, 1000},
                      {"narrow box on x1 and x2", {-10, 4.7, -1.9}, {10, 4.9, -1.6}, {0}, false, 1}};
  for (const Row &row : rows) {
    for (int objsen : {1, -1}) {
      for (int scaind : {-1, 0, 1}) {
        SCOPED_TRACE(std::string(row.what) + " objsen " + std::to_string(objsen) + " scaind " +
                     std::to_string(scaind));
        const QpCase c = coupled(row.lb, row.ub, objsen, row.weight);
        const Estimates e = estimate(c, scaind);
        bool below = false;
        for (int j : row.columns) {
          SCOPED_TRACE(j);
          // The fixture keeps every column strictly inside its box.
          ASSERT_GT(e.x[j], c.lb[j] + 1e-3);
          ASSERT_LT(e.x[j], c.ub[j] - 1e-3);
          ASSERT_GT(e.x[j] - std::floor(e.x[j]), 1e-3);
          for (bool up : {false, true}) {
            SCOPED_TRACE(up ? "up" : "down");
            const double est = up ? e.up[j] : e.down[j];
            const double truth = child_degradation(c, e, j, up);
            const double tol = 1e-7 * (1 + std::fabs(truth));
            EXPECT_GT(est, 0);
            EXPECT_LE(est, truth + tol);
            if (row.exact) {
              EXPECT_NEAR(est, truth, tol);
            }
            if (est < truth - 1e-4 * row.weight) below = true;
          }
        }
        EXPECT_EQ(below, !row.exact);
      }
    }
  }
}

// A fraction within the tolerance of an integer, and a column that is not
// basic (at its bound), get estimates 0.
TEST(QpDegradation, IntegralFractionsAndNonbasicColumnsGetZero) {
  // x2 is held at its upper bound -2.5 (its free optimum is near -1.76).
  const QpCase c = coupled({-10, -10, -10}, {10, 10, -2.5}, 1);
  vtest::ApiEnv api;
  VRNsetintparam(api.env, VRN_PARAM_QPMETHOD, 2);
  VRNsetintparam(api.env, VRN_PARAM_PREIND, 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "zero");
  ASSERT_EQ(qpfix::load(api.env, lp, c), 0);
  ASSERT_EQ(VRNqpopt(api.env, lp), 0);
  ASSERT_EQ(VRNgetstat(api.env, lp), VRN_STAT_OPTIMAL);
  double x[3];
  ASSERT_EQ(VRNgetx(api.env, lp, x, 0, 2), 0);
  ASSERT_NEAR(x[2], -2.5, 1e-9);
  const int32_t cols[] = {0, 0, 2};
  const double f[] = {0.9999995, 1e-7, 0.5};
  double down[3] = {-1, -1, -1}, up[3] = {-1, -1, -1};
  ASSERT_EQ(brn_degradation_estimates(E(api.env), L(lp), nullptr, 3, cols, f, down, 1e-6, up), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(down[i], 0) << i;
    EXPECT_EQ(up[i], 0) << i;
  }
  // The same column with a real fraction is estimated (x0 is basic), below
  // the degradation of its children: the move stops before the reduced cost
  // of x2 changes sign.
  const double f0 = x[0] - std::floor(x[0]);
  ASSERT_EQ(brn_degradation_estimates(E(api.env), L(lp), nullptr, 1, cols, &f0, down, 1e-6, up), 0);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
  Estimates e;
  e.z = z;
  e.x.assign(x, x + 3);
  EXPECT_GT(down[0], 0);
  EXPECT_GT(up[0], 0);
  EXPECT_LE(down[0], child_degradation(c, e, 0, false) + 1e-7);
  EXPECT_LE(up[0], child_degradation(c, e, 0, true) + 1e-7);
  VRNfreeprob(api.env, &lp);
}

// x1 sits at its lower bound with a small reduced cost that the up move of x0
// turns negative: min ½x0² + ½x1² − 0.9 x0 x1 − 0.35 x0 + 0.35 x1, optimum
// (0.35, 0).  Holding x1 at 0 all the way to x0 = 1 would cost 0.21125, more
// than the child's 0.06 (x1 leaves its bound there): the move stops where the
// reduced cost of x1 reaches 0, and the estimate stays below the child's.
TEST(QpDegradation, MoveStopsWhereAColumnAtItsBoundWouldLeaveIt) {
  for (int objsen : {1, -1}) {
    SCOPED_TRACE(objsen);
    QpCase c;
    c.name = "leaves";
    c.n = 2;
    c.m = 1;
    c.objsen = objsen;
    c.has_optimum = false;
    c.obj = {-0.35 * objsen, 0.35 * objsen};
    c.lb = {-10, 0};
    c.ub = {10, 10};
    c.a = {{{0, 1.0}}, {{0, 1.0}}};
    c.rhs = {100};
    c.rng = {0};
    c.sense = "L";
    c.q = {{{0, 1.0 * objsen}, {1, -0.9 * objsen}}, {{0, -0.9 * objsen}, {1, 1.0 * objsen}}};
    const Estimates e = estimate(c, -1);
    ASSERT_NEAR(e.x[0], 0.35, 1e-9);
    ASSERT_NEAR(e.x[1], 0.0, 1e-12);
    const double truth = child_degradation(c, e, 0, true);
    EXPECT_NEAR(truth, 0.06, 1e-9);
    EXPECT_GT(e.up[0], 0);
    EXPECT_LE(e.up[0], truth + 1e-9);
    EXPECT_LE(e.down[0], child_degradation(c, e, 0, false) + 1e-9);
  }
}
