// The pivot batches on small tall, sparse LPs built here: the dual batch makes
// the pivots of a separable covering LP at one iteration per eight pivots and
// the optimum holds, and so does the primal batch; a row the batch cannot pivot (no entering column: the LP is
// infeasible along it) is left to the iterations, which prove infeasibility;
// coupled rows (interfering pivots) still reach an optimum that passes the
// optimality conditions checked here; a model below the size gate is
// untouched; and the batch keeps runs repeatable.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

// A sparse LP in column form with 'G' rows, built by the tests.
struct SparseLp {
  int m = 0;
  std::vector<double> obj, lb, ub, rhs;
  std::vector<char> sense;
  std::vector<std::vector<std::pair<int, double>>> cols;
  int add_column(double c, double l, double u, std::vector<std::pair<int, double>> entries) {
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    cols.push_back(std::move(entries));
    return static_cast<int>(cols.size()) - 1;
  }
};

struct Solved {
  int status = -1, stat = -1, iterations = -1;
  double objval = 0;
  std::vector<double> x, pi, dj;
  std::string log;
};

// Loads the LP and solves it with the dual simplex at the given value of
// hidden parameter 1054 (3 runs the dual batch); presolve off so that the
// simplex itself sees the model.
// upper_limit: the objective upper limit (VRN_PARAM_OBJULIM) when given.
Solved solve(const SparseLp &p, int batch_level, int method_dual = 1, const double *upper_limit = nullptr) {
  Solved out;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  EXPECT_EQ(st, 0);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 1);
  EXPECT_EQ(VRNsetintparam(env, 1054, batch_level), 0);
  if (upper_limit) {
    EXPECT_EQ(VRNsetdblparam(env, VRN_PARAM_OBJULIM, *upper_limit), 0);
  }
  vtest::TextCapture cap;
  VRNCHANNELptr results = nullptr;
  VRNgetchannels(env, &results, nullptr, nullptr, nullptr);
  VRNaddfuncdest(env, results, &cap, &vtest::TextCapture::put);
  VRNLPptr lp = VRNcreateprob(env, &st, "tall");
  const int n = static_cast<int>(p.cols.size());
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (const auto &c : p.cols) {
    beg.push_back(static_cast<int>(ind.size()));
    cnt.push_back(static_cast<int>(c.size()));
    for (auto [i, v] : c) {
      ind.push_back(i);
      val.push_back(v);
    }
  }
  EXPECT_EQ(VRNcopylp(env, lp, n, p.m, VRN_MIN, p.obj.data(), p.rhs.data(), p.sense.data(), beg.data(), cnt.data(),
                      ind.data(), val.data(), p.lb.data(), p.ub.data(), nullptr),
            0);
  out.status = method_dual ? VRNdualopt(env, lp) : VRNprimopt(env, lp);
  out.stat = VRNgetstat(env, lp);
  out.iterations = VRNgetitcnt(env, lp);
  VRNgetobjval(env, lp, &out.objval);
  out.x.assign(n, 0);
  out.dj.assign(n, 0);
  out.pi.assign(p.m, 0);
  if (out.stat == VRN_STAT_OPTIMAL)
    VRNsolution(env, lp, nullptr, &out.objval, out.x.data(), out.pi.data(), nullptr, out.dj.data());
  out.log = cap.text;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return out;
}

// Primal feasibility, dual signs and complementary slackness of a minimisation
// with 'G' rows, from the solution the queries give.
void expect_kkt(const SparseLp &p, const Solved &s) {
  const double tol = 1e-7;
  const int n = static_cast<int>(p.cols.size());
  std::vector<double> ax(p.m, 0.0);
  double z = 0;
  for (int j = 0; j < n; ++j) {
    EXPECT_GE(s.x[j], p.lb[j] - tol) << "x" << j;
    EXPECT_LE(s.x[j], p.ub[j] + tol) << "x" << j;
    double r = p.obj[j];
    for (auto [i, v] : p.cols[j]) {
      ax[i] += v * s.x[j];
      r -= s.pi[i] * v;
    }
    EXPECT_NEAR(r, s.dj[j], 1e-7 * (1 + std::fabs(p.obj[j]))) << "dj" << j;
    if (s.x[j] > p.lb[j] + tol) {
      EXPECT_LE(s.dj[j], tol) << "dj" << j;
    }
    if (s.x[j] < p.ub[j] - tol) {
      EXPECT_GE(s.dj[j], -tol) << "dj" << j;
    }
    z += p.obj[j] * s.x[j];
  }
  for (int i = 0; i < p.m; ++i) {
    EXPECT_GE(ax[i], p.rhs[i] - tol) << "row " << i;
    EXPECT_GE(s.pi[i], -tol) << "pi" << i;
    if (ax[i] > p.rhs[i] + tol) {
      EXPECT_NEAR(s.pi[i], 0.0, tol) << "pi" << i;
    }
  }
  EXPECT_NEAR(z, s.objval, 1e-7 * (1 + std::fabs(z)));
}

// Row i: x_i >= b_i, x_i in [0, 10], cost c_i > 0: optimum sum c_i b_i.
SparseLp separable(int m, double *optimum) {
  SparseLp p;
  p.m = m;
  *optimum = 0;
  for (int i = 0; i < m; ++i) {
    double b = 1 + i % 5, c = 1 + (i * 7) % 11;
    p.rhs.push_back(b);
    p.sense.push_back('G');
    p.add_column(c, 0, 10, {{i, 1.0}});
    *optimum += b * c;
  }
  return p;
}

TEST(DualPivotBatch, SeparableRowsArePivotedInOneBatch) {
  double optimum = 0;
  SparseLp p = separable(1500, &optimum);
  Solved s = solve(p, 3);
  ASSERT_EQ(s.status, 0);
  ASSERT_EQ(s.stat, VRN_STAT_OPTIMAL);
  EXPECT_NEAR(s.objval, optimum, 1e-9 * optimum);
  expect_kkt(p, s);
  // 1500 pivots in one pass count 188 iterations (the first, the ninth, ...).
  EXPECT_EQ(s.iterations, (1500 + 7) / 8) << s.log;
  // The log shows the first counted pivot and the line after the pass.
  EXPECT_NE(s.log.find("Iteration:     1   Dual objective"), std::string::npos) << s.log;
  EXPECT_NE(s.log.find("Iteration:   188   Dual objective"), std::string::npos) << s.log;
  // Without the batch each pivot is an iteration.
  Solved plain = solve(p, 2);
  ASSERT_EQ(plain.stat, VRN_STAT_OPTIMAL);
  EXPECT_NEAR(plain.objval, optimum, 1e-9 * optimum);
  EXPECT_EQ(plain.iterations, 1500);
}

TEST(DualPivotBatch, CandidateWithoutEnteringColumnIsNotTaken) {
  // Row 700 asks x_700 >= 20 with x_700 <= 10: its ratio test passes the
  // only breakpoint and finds no entering column (no defined dual step).  The
  // batch leaves the row alone; the iterations prove the LP infeasible.
  double optimum = 0;
  SparseLp p = separable(1500, &optimum);
  p.rhs[700] = 20;
  Solved s = solve(p, 3);
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(s.stat, VRN_STAT_INFEASIBLE);
  EXPECT_LT(s.iterations, 400) << "the batch made the other pivots";
  // The same LP with that row feasible again is solved by the batch alone.
  p.rhs[700] = 10;
  optimum += 10.0 * (1 + (700 * 7) % 11) - (1 + 700 % 5) * (1 + (700 * 7) % 11);
  Solved ok = solve(p, 3);
  ASSERT_EQ(ok.stat, VRN_STAT_OPTIMAL);
  EXPECT_NEAR(ok.objval, optimum, 1e-9 * optimum);
}

TEST(DualPivotBatch, CoupledRowsReachAnOptimum) {
  // Chains of rows sharing columns: x_i + x_{i+1} >= b_i on 1200 rows, with
  // boxed and one-sided columns, so that pivots interfere and some candidates
  // are skipped by their marks.
  SparseLp p;
  p.m = 1200;
  for (int i = 0; i < p.m; ++i) {
    p.rhs.push_back(1 + (i * 3) % 4);
    p.sense.push_back('G');
  }
  for (int j = 0; j <= p.m; ++j) {
    std::vector<std::pair<int, double>> e;
    if (j > 0) e.push_back({j - 1, 1.0});
    if (j < p.m) e.push_back({j, j % 3 == 0 ? 2.0 : 1.0});
    p.add_column(1 + (j * 5) % 7, 0, j % 4 == 0 ? 1e20 : 3, e);
  }
  Solved s = solve(p, 3);
  ASSERT_EQ(s.status, 0);
  ASSERT_EQ(s.stat, VRN_STAT_OPTIMAL);
  expect_kkt(p, s);
  Solved plain = solve(p, 2);
  ASSERT_EQ(plain.stat, VRN_STAT_OPTIMAL);
  EXPECT_NEAR(s.objval, plain.objval, 1e-9 * (1 + std::fabs(plain.objval)));
  // Two runs give the same iterations and solution.
  Solved again = solve(p, 3);
  EXPECT_EQ(again.iterations, s.iterations);
  EXPECT_EQ(again.x, s.x);
}

TEST(DualPivotBatch, ThePassStopsAtTheObjectiveLimit) {
  // The dual objective rises with every pivot of the pass; an upper limit at
  // half the optimum stops the pass (and the run) long before its 1500
  // pivots, with the dual objective past the limit.
  double optimum = 0;
  SparseLp p = separable(1500, &optimum);
  const double limit = 0.5 * optimum;
  Solved s = solve(p, 3, 1, &limit);
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(s.stat, VRN_STAT_ABORT_OBJ_LIM) << s.log;
  EXPECT_GT(s.objval, limit);
  EXPECT_LT(s.objval, optimum);
  EXPECT_LT(s.iterations, (1500 + 7) / 8) << s.log;
  EXPECT_EQ(s.log.find("Perturbation started."), std::string::npos) << s.log;
}

TEST(DualPivotBatch, APassWithoutProgressStartsThePerturbation) {
  // Zero costs: every pivot of the pass is dual degenerate and the dual
  // objective stays 0 over its 188 counted iterations, more than the stall
  // window of 100.  The pass's progress check starts the perturbation; the
  // basis it leaves is optimal, so the run ends after removing it.
  double optimum = 0;
  SparseLp p = separable(1500, &optimum);
  for (double &c : p.obj) c = 0;
  Solved s = solve(p, 3);
  ASSERT_EQ(s.status, 0);
  ASSERT_EQ(s.stat, VRN_STAT_OPTIMAL);
  EXPECT_EQ(s.objval, 0.0);
  expect_kkt(p, s);
  const size_t started = s.log.find("Perturbation started.");
  EXPECT_NE(started, std::string::npos) << s.log;
  EXPECT_NE(s.log.find("Removing perturbation.", started == std::string::npos ? 0 : started), std::string::npos)
      << s.log;
  EXPECT_EQ(s.iterations, (1500 + 7) / 8) << s.log;
}

TEST(DualPivotBatch, SmallModelsAreBelowTheSizeGate) {
  // 300 rows: 300 / (300 / 301 + 1) = 300 < 500, so no batch runs.
  double optimum = 0;
  SparseLp p = separable(300, &optimum);
  Solved s = solve(p, 3);
  ASSERT_EQ(s.stat, VRN_STAT_OPTIMAL);
  EXPECT_NEAR(s.objval, optimum, 1e-9 * optimum);
  EXPECT_EQ(s.iterations, 300);
}

TEST(PrimalPivotBatch, SeparableColumnsEnterInOneBatch) {
  // The primal from the slack basis: in phase 1 every x_i is a candidate and
  // its pivot touches its own row only, so the batch (on at the default 2)
  // makes them all; without it (1054 at 1) each is an iteration.
  double optimum = 0;
  SparseLp p = separable(1500, &optimum);
  Solved s = solve(p, 2, 0);
  ASSERT_EQ(s.status, 0);
  ASSERT_EQ(s.stat, VRN_STAT_OPTIMAL);
  EXPECT_NEAR(s.objval, optimum, 1e-9 * optimum);
  expect_kkt(p, s);
  EXPECT_LT(s.iterations, 400) << s.log;
  Solved plain = solve(p, 1, 0);
  ASSERT_EQ(plain.stat, VRN_STAT_OPTIMAL);
  EXPECT_NEAR(plain.objval, optimum, 1e-9 * optimum);
  EXPECT_GE(plain.iterations, 1500);
  // An infeasible row stays infeasible after the batch.
  p.rhs[700] = 20;
  Solved inf = solve(p, 2, 0);
  ASSERT_EQ(inf.status, 0);
  EXPECT_EQ(inf.stat, VRN_STAT_INFEASIBLE);
}

TEST(PrimalPivotBatch, CoupledRowsReachAnOptimum) {
  SparseLp p;
  p.m = 1200;
  for (int i = 0; i < p.m; ++i) {
    p.rhs.push_back(1 + (i * 3) % 4);
    p.sense.push_back('G');
  }
  for (int j = 0; j <= p.m; ++j) {
    std::vector<std::pair<int, double>> e;
    if (j > 0) e.push_back({j - 1, 1.0});
    if (j < p.m) e.push_back({j, j % 3 == 0 ? 2.0 : 1.0});
    p.add_column(1 + (j * 5) % 7, 0, j % 4 == 0 ? 1e20 : 3, e);
  }
  Solved s = solve(p, 2, 0);
  ASSERT_EQ(s.status, 0);
  ASSERT_EQ(s.stat, VRN_STAT_OPTIMAL);
  expect_kkt(p, s);
  Solved again = solve(p, 2, 0);
  EXPECT_EQ(again.iterations, s.iterations);
  EXPECT_EQ(again.x, s.x);
}

}  // namespace
