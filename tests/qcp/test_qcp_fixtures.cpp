// The checker of the quadratically constrained test models (qcp_fixtures.h)
// judged on hand-made solutions: the optimum derived by hand passes, and each
// kind of fault is caught; and a model read from its LP text and solved
// passes end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qcp_fixtures.h"

namespace {

using qcfix::QcpData;
using qcfix::QcpModel;
using qcfix::QcpSolution;
using qcfix::QcRow;

QcRow qrow(double rhs, char sense, std::vector<int> li, std::vector<double> lv, std::vector<int> r, std::vector<int> c,
           std::vector<double> v) {
  QcRow q;
  q.rhs = rhs;
  q.sense = sense;
  q.linind = std::move(li);
  q.linval = std::move(lv);
  q.qrow = std::move(r);
  q.qcol = std::move(c);
  q.qval = std::move(v);
  return q;
}

// The data of a model with n columns named by `names`, no rows unless given.
QcpData data(const std::vector<std::string> &names, int objsen, std::vector<double> obj, std::vector<double> lb,
             std::vector<double> ub) {
  QcpData d;
  d.colnames = names;
  d.c.n = static_cast<int>(names.size());
  d.c.objsen = objsen;
  d.c.obj = std::move(obj);
  d.c.lb = std::move(lb);
  d.c.ub = std::move(ub);
  d.c.a.assign(d.c.n, {});
  d.c.q.assign(d.c.n, {});
  return d;
}

// A solution of d with duals: x, π, d and the dual vectors μ_q ∇q(x).
QcpSolution solution(const QcpData &d, std::vector<double> x, std::vector<double> pi, std::vector<double> dj,
                     const std::vector<double> &mu) {
  QcpSolution s;
  s.status = VRN_STAT_OPTIMAL;
  s.x = std::move(x);
  s.pi = std::move(pi);
  s.dj = std::move(dj);
  s.objval = d.c.objective(s.x);
  const std::vector<double> act = d.c.activity(s.x);
  for (int i = 0; i < d.c.m; ++i) s.slack.push_back(d.c.rhs[i] - act[i]);
  for (size_t q = 0; q < d.qc.size(); ++q) {
    s.qslack.push_back(d.qc[q].rhs - d.qc[q].activity(s.x));
    std::vector<double> g = d.qc[q].gradient(s.x);
    for (double &v : g) v *= mu[q];
    s.qdual.push_back(g);
  }
  s.pi_status = s.dj_status = s.qdual_status = 0;
  return s;
}

// Ball projection: min x² + y² − 6x − 8y + 25, x² + y² <= 1; μ = −4.
QcpData ball_data() {
  QcpData d = data({"x", "y"}, 1, {-6, -8}, {-qcfix::kInf, -qcfix::kInf}, {qcfix::kInf, qcfix::kInf});
  d.c.offset = 25;
  d.c.q[0] = {{0, 2.0}};
  d.c.q[1] = {{1, 2.0}};
  d.qc.push_back(qrow(1, 'L', {}, {}, {0, 1}, {0, 1}, {1, 1}));
  return d;
}

// 'G' cone: min t, t² − x² − y² >= 0, 3x + 4y >= 25; μ = 1/10, π = 1/5.
QcpData gcone_data() {
  QcpData d = data({"t", "x", "y"}, 1, {1, 0, 0}, {0, 0, 0}, {qcfix::kInf, qcfix::kInf, qcfix::kInf});
  d.c.m = 1;
  d.c.rhs = {25};
  d.c.rng = {0};
  d.c.sense = "G";
  d.c.a[1] = {{0, 3.0}};
  d.c.a[2] = {{0, 4.0}};
  d.qc.push_back(qrow(0, 'G', {}, {}, {0, 1, 2}, {0, 1, 2}, {1, -1, -1}));
  return d;
}

// Portfolio (max), w* = (4, 3, 2)/9: ∇q = (162 w1, 324 w2, 648 w3) = (72, 108, 144),
// and c − π·1 − μ∇q = 0 in the user's terms gives μ = 1/36, π = −1.
QcpData portfolio_data() {
  QcpData d = data({"w1", "w2", "w3"}, -1, {1, 2, 3}, {0, 0, 0}, {qcfix::kInf, qcfix::kInf, qcfix::kInf});
  d.c.m = 1;
  d.c.rhs = {1};
  d.c.rng = {0};
  d.c.sense = "E";
  for (int j = 0; j < 3; ++j) d.c.a[j] = {{0, 1.0}};
  d.qc.push_back(qrow(50, 'L', {}, {}, {0, 1, 2}, {0, 1, 2}, {81, 162, 324}));
  return d;
}

struct Hand {
  QcpModel model;
  QcpData data;
  QcpSolution sol;
};

std::vector<Hand> hand_table() {
  std::vector<Hand> t;
  {
    QcpData d = ball_data();
    t.push_back({qcfix::ball_projection(), d, solution(d, {0.6, 0.8}, {}, {0, 0}, {-4})});
  }
  {
    QcpData d = gcone_data();
    t.push_back({qcfix::g_cone(), d, solution(d, {5, 3, 4}, {0.2}, {0, 0, 0}, {0.1})});
  }
  {
    QcpData d = portfolio_data();
    t.push_back({qcfix::portfolio(), d, solution(d, {4.0 / 9, 3.0 / 9, 2.0 / 9}, {-1}, {0, 0, 0}, {1.0 / 36})});
  }
  return t;
}

}  // namespace

TEST(QcpFixtures, HandOptimumPassesAndEachKindOfFaultIsCaught) {
  for (const Hand &h : hand_table()) {
    SCOPED_TRACE(h.model.name);
    const qcfix::QcpReport ok = qcfix::judge(h.model, h.data, h.sol);
    EXPECT_TRUE(ok.ok) << ok.first;

    struct Fault {
      const char *what;
      void (*apply)(QcpSolution &);
    };
    const Fault faults[] = {
        {"dual vector of the wrong sign", [](QcpSolution &s) { for (double &v : s.qdual[0]) v = -v; }},
        {"dual vector off the gradient", [](QcpSolution &s) { s.qdual[0][0] += 0.1; }},
        {"dual vector missing", [](QcpSolution &s) { for (double &v : s.qdual[0]) v = 0; }},
        {"reduced cost off", [](QcpSolution &s) { s.dj[0] += 0.01; }},
        {"x off the optimum", [](QcpSolution &s) { s.x[0] *= 0.99; }},
        {"slack of the constraint", [](QcpSolution &s) { s.qslack[0] += 0.01; }},
        {"objective value", [](QcpSolution &s) { s.objval += 1e-3; }},
        {"duals absent", [](QcpSolution &s) { s.pi_status = s.dj_status = s.qdual_status = 1232; }},
        {"status", [](QcpSolution &s) { s.status = VRN_STAT_NUM_BEST; }},
    };
    for (const Fault &f : faults) {
      QcpSolution s = h.sol;
      f.apply(s);
      EXPECT_FALSE(qcfix::judge(h.model, h.data, s).ok) << f.what;
    }
    // Without duals the primal solution passes when π, d and the vectors are
    // absent, and fails when they are there.
    qcfix::CheckOptions primal;
    primal.duals = false;
    QcpSolution s = h.sol;
    EXPECT_FALSE(qcfix::judge(h.model, h.data, s, primal).ok);
    s.pi_status = s.dj_status = s.qdual_status = 1232;
    const qcfix::QcpReport r = qcfix::judge(h.model, h.data, s, primal);
    EXPECT_TRUE(r.ok) << r.first;
    // Reduced costs that include the constraints' terms: d + Σ d_q.
    qcfix::CheckOptions with;
    with.dj_with_qc = true;
    s = h.sol;
    EXPECT_FALSE(qcfix::judge(h.model, h.data, s, with).ok);
    for (size_t j = 0; j < s.dj.size(); ++j) s.dj[j] += s.qdual[0][j];
    const qcfix::QcpReport w = qcfix::judge(h.model, h.data, s, with);
    EXPECT_TRUE(w.ok) << w.first;
  }
}

// A slack constraint must have a zero dual vector.
TEST(QcpFixtures, SlackConstraintWithDualVectorIsCaught) {
  QcpData d = ball_data();
  d.qc.push_back(qrow(4, 'L', {}, {}, {0, 1}, {0, 1}, {1, 1}));  // x² + y² <= 4: slack at the optimum
  QcpSolution s = solution(d, {0.6, 0.8}, {}, {0, 0}, {-4, 0});
  const qcfix::QcpReport ok = qcfix::judge(qcfix::ball_projection(), d, s);
  EXPECT_TRUE(ok.ok) << ok.first;
  // Move part of the multiplier onto the slack constraint: still stationary,
  // still parallel, but not complementary.
  s = solution(d, {0.6, 0.8}, {}, {0, 0}, {-3, -1});
  EXPECT_FALSE(qcfix::judge(qcfix::ball_projection(), d, s).ok);
}

// A model read from its LP text and solved: the quadratic objective alone.
TEST(QcpFixtures, QuadraticObjectiveModelSolvesAndPasses) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_EQ(st, 0);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNLPptr lp = VRNcreateprob(env, &st, "q");
  ASSERT_EQ(st, 0);
  const QcpModel m = qcfix::quadratic_objective();
  ASSERT_EQ(qcfix::load(env, lp, m), 0);
  ASSERT_EQ(VRNqpopt(env, lp), 0);
  const qcfix::QcpReport r = qcfix::check(env, lp, m);
  EXPECT_TRUE(r.ok) << r.first;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}
