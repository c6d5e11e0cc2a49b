// The generator and the KKT checker of the QP tests (qp_fixtures.h), judged
// against the constructed optimum itself: every case's optimum passes, and
// each kind of fault is caught.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qp_fixtures.h"

namespace {

using qpfix::QpCase;
using qpfix::Solution;

// The case's solution of the constructed optimum itself.
Solution constructed(const QpCase &c) {
  Solution s;
  s.status = VRN_STAT_OPTIMAL;
  s.objval = c.zstar;
  s.x = c.xstar;
  s.pi = c.pistar;
  s.dj = c.djstar;
  const std::vector<double> act = c.activity(c.xstar);
  s.slack.assign(c.m, 0);
  for (int i = 0; i < c.m; ++i) s.slack[i] = c.rhs[i] - act[i];
  if (s.pi.empty()) s.pi.assign(1, 0);
  if (s.slack.empty()) s.slack.assign(1, 0);
  return s;
}

}  // namespace

// The checker accepts the constructed optimum of every case and rejects it
// once a bound, a multiplier sign, stationarity or the objective is broken:
// a checker that passes everything would prove nothing below.
TEST(QpFixtures, CheckerAcceptsTheConstructedOptimumAndCatchesEachKindOfFault) {
  for (const QpCase &c : qpfix::case_table()) {
    SCOPED_TRACE(c.name);
    const Solution s = constructed(c);
    const qpfix::KktReport ok = qpfix::check_kkt(c, s);
    EXPECT_TRUE(ok.ok) << ok.first;
    // A column moved outside a finite bound.
    for (int j = 0; j < c.n; ++j)
      if (c.ub[j] < qpfix::kInf) {
        Solution t = s;
        t.x[j] = c.ub[j] + 1e-3;
        EXPECT_FALSE(qpfix::check_kkt(c, t).ok) << "x" << j;
        break;
      }
    // A wrong-signed reduced cost on a column at a bound.
    for (int j = 0; j < c.n; ++j)
      if (c.djstar[j] != 0 && c.lb[j] != c.ub[j]) {
        Solution t = s;
        t.dj[j] = -t.dj[j];
        EXPECT_FALSE(qpfix::check_kkt(c, t).ok) << "dj" << j;
        break;
      }
    // A multiplier changed (stationarity breaks).
    if (c.m > 0) {
      Solution t = s;
      t.pi[0] += 0.5;
      EXPECT_FALSE(qpfix::check_kkt(c, t).ok);
    }
    // A wrong objective value.
    Solution t = s;
    t.objval += 1e-3 * (1 + std::fabs(t.objval));
    EXPECT_FALSE(qpfix::check_kkt(c, t).ok);
  }
}


// The generator keeps its promises: Q is symmetric and s·Q positive
// semi-definite on random vectors, the roles give the bounds they name, and
// a case is the same for the same seed.
TEST(QpFixtures, GeneratedQIsSymmetricConvexAndRepeatable) {
  for (const QpCase &c : qpfix::case_table()) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<double>> dense(c.n, std::vector<double>(c.n, 0.0));
    for (int j = 0; j < c.n; ++j)
      for (const auto &e : c.q[j]) dense[e.first][j] = e.second;
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) EXPECT_EQ(dense[i][j], dense[j][i]);
    qpfix::Rng r(7);
    for (int t = 0; t < 20; ++t) {
      std::vector<double> v(c.n);
      for (double &x : v) x = r.range(-1, 1);
      const std::vector<double> qv = c.q_times(v);
      double vqv = 0;
      for (int j = 0; j < c.n; ++j) vqv += v[j] * qv[j];
      EXPECT_GE(c.objsen * vqv, -1e-9);
    }
  }
  qpfix::GenOptions o;
  o.seed = 5;
  const QpCase a = qpfix::generate(o), b = qpfix::generate(o);
  EXPECT_EQ(a.obj, b.obj);
  EXPECT_EQ(a.xstar, b.xstar);
  EXPECT_EQ(a.rhs, b.rhs);
}
