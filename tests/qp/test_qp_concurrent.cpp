// The concurrent optimizer on problems with a quadratic objective: VRNqpopt
// with VRN_PARAM_QPMETHOD concurrent races only methods that take a QP (the
// primal and dual QP simplex, the barrier with crossover) and ends optimal at
// the QP's optimum at one to four and at six threads, a deterministic run
// repeating its objective, iterations and ticks; the shared QPs STADAT1 and
// QGFRDXPN end at their known optima.  Every answer passes the test's own KKT
// check on the model as loaded.  VRNlpopt with VRN_PARAM_LPMETHOD concurrent
// on a QP takes the same road to the same answer.  Races used to end in 1811
// or 5004 (the tasks' copies of the problem had lost the quadratic objective)
// and, past those, in 1018 (the winner's basis was installed by the LP solve
// driver).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qp_checks.h"
#include "qp_fixtures.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// min x²/2 + y²/2 − x − y s.t. x + y <= 1, x, y >= 0.  The unconstrained
// minimiser (1, 1) violates the row; on x + y = 1 the objective is
// x²/2 + (1 − x)²/2 − 1, least at x = y = 1/2 with value −3/4, and the row's
// multiplier is x − 1 = −1/2.
qpfix::QpCase reproducer() {
  qpfix::QpCase c;
  c.name = "two-squares";
  c.n = 2;
  c.m = 1;
  c.obj = {-1, -1};
  c.lb = {0, 0};
  c.ub = {qpfix::kInf, qpfix::kInf};
  c.rhs = {1};
  c.rng = {0};
  c.sense = "L";
  c.a = {{{0, 1.0}}, {{0, 1.0}}};
  c.q = {{{0, 1.0}}, {{1, 1.0}}};
  c.xstar = {0.5, 0.5};
  c.pistar = {-0.5};
  c.djstar = {0, 0};
  c.zstar = -0.75;
  return c;
}

// max −(x − 3)² − (y + 1)² s.t. x + y = 1, 0 <= x <= 1.5, y free: on the row
// y = 1 − x and the objective −(x − 3)² − (2 − x)² grows up to x = 2.5, so the
// upper bound 1.5 holds: x = 1.5, y = −0.5, value −2.25 − 0.25 = −2.5.  In
// user form: objective 6x − 2y − 10 with Q = −2I (½ x'Qx = −x² − y²).
qpfix::QpCase bounded_max() {
  qpfix::QpCase c;
  c.name = "max-at-bound";
  c.n = 2;
  c.m = 1;
  c.objsen = -1;
  c.offset = -10;
  c.obj = {6, -2};
  c.lb = {0, -qpfix::kInf};
  c.ub = {1.5, qpfix::kInf};
  c.rhs = {1};
  c.rng = {0};
  c.sense = "E";
  c.a = {{{0, 1.0}}, {{0, 1.0}}};
  c.q = {{{0, -2.0}}, {{1, -2.0}}};
  c.xstar = {1.5, -0.5};
  c.zstar = -2.5;
  return c;
}

// The cases: the two above, with optima by hand, and the generated ones
// whose optimum is known by construction.
std::vector<qpfix::QpCase> cases() {
  std::vector<qpfix::QpCase> t = {reproducer(), bounded_max()};
  for (const qpfix::QpCase &c : qpfix::case_table()) t.push_back(c);
  return t;
}

// What a repeated run must give again.
struct Outcome {
  double objval = 0, ticks = -1;
  long long itcnt = -1;
  int solnstat = -1;
};

// A fresh environment with the displays off, deterministic, on the given
// threads, with the concurrent method for QPs and LPs.
VRNENVptr concurrent_env(int threads) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  EXPECT_EQ(st, 0);
  for (const auto &[param, value] :
       {std::pair<int, int>{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_THREADS, threads},
        {VRN_PARAM_PARALLELMODE, 1}, {VRN_PARAM_QPMETHOD, VRN_ALG_CONCURRENT},
        {VRN_PARAM_LPMETHOD, VRN_ALG_CONCURRENT}})
    EXPECT_EQ(VRNsetintparam(env, param, value), 0) << param;
  return env;
}

// Solves case c with the concurrent method on the given threads, in a fresh
// environment; checks the answer against the case and KKT.
Outcome solve_case(const qpfix::QpCase &c, int threads, bool by_lpopt) {
  Outcome r;
  VRNENVptr env = concurrent_env(threads);
  VRNLPptr lp = qpfix::create_loaded(env, c);
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  const int status = by_lpopt ? VRNlpopt(env, lp) : VRNqpopt(env, lp);
  VRNgetdettime(env, &t1);
  r.ticks = t1 - t0;
  r.solnstat = VRNgetstat(env, lp);
  VRNgetobjval(env, lp, &r.objval);
  r.itcnt = VRNgetitcnt(env, lp);
  EXPECT_EQ(status, 0) << c.name << " threads " << threads;
  if (status == 0) {
    qpfix::expect_optimal(env, lp, c);
    EXPECT_NEAR(r.objval, c.zstar, 1e-6 * (1 + std::fabs(c.zstar))) << c.name << " threads " << threads;
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

TEST(QpConcurrent, SmallConvexQpsReachTheirOptimaAtOneToFourThreads) {
  for (const qpfix::QpCase &c : cases()) {
    for (int threads = 1; threads <= 4; ++threads) {
      SCOPED_TRACE(c.name + " threads " + std::to_string(threads));
      const Outcome a = solve_case(c, threads, false);
      const Outcome b = solve_case(c, threads, false);
      EXPECT_EQ(a.solnstat, b.solnstat);
      EXPECT_EQ(a.objval, b.objval);
      EXPECT_EQ(a.itcnt, b.itcnt);
      EXPECT_EQ(a.ticks, b.ticks);
    }
  }
}

// Six threads race three tasks: the dual QP simplex, the barrier and the
// primal QP simplex.
TEST(QpConcurrent, ThreeTasksOnSixThreadsReachTheOptima) {
  for (const qpfix::QpCase &c : {reproducer(), bounded_max(), qpfix::case_table().front()}) {
    SCOPED_TRACE(c.name);
    const Outcome a = solve_case(c, 6, false);
    const Outcome b = solve_case(c, 6, false);
    EXPECT_EQ(a.itcnt, b.itcnt);
    EXPECT_EQ(a.ticks, b.ticks);
  }
}

TEST(QpConcurrent, LpMethodConcurrentOnAQpGivesTheQpOptimum) {
  const qpfix::QpCase c = reproducer();
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    solve_case(c, threads, true);
  }
}

// The optimum of a shared QP: the last field of its line in the optima table
// of the shared QP models (name, rows, columns, quadratic entries, optimum).
bool qp_optimum(const std::string &model, double *value) {
  std::ifstream f(vtest::shared_model("qp/optima.tsv"));
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::string name, field, last;
    if (!(is >> name) || name != model) continue;
    while (is >> field) last = field;
    if (last.empty()) return false;
    *value = std::stod(last);
    return true;
  }
  return false;
}

// STADAT1 (3,999 rows, 2,001 columns; presolve leaves it whole) on two tasks
// and QGFRDXPN (616 rows, 1,092 columns; the race runs on its presolved QP)
// on three: each race ends at the known optimum with an answer the KKT check
// accepts on the model as read.
TEST(QpConcurrent, SharedQpsReachTheirKnownOptima) {
  for (const auto &[model, threads] : {std::pair<const char *, int>{"STADAT1", 4}, {"QGFRDXPN", 6}}) {
    SCOPED_TRACE(model);
    double zstar = 0;
    ASSERT_TRUE(qp_optimum(model, &zstar));
    int st = 0;
    VRNENVptr env = concurrent_env(threads);
    VRNLPptr lp = VRNcreateprob(env, &st, model);
    const std::string file = vtest::shared_model(std::string("qp/") + model + ".mps.gz");
    ASSERT_EQ(VRNreadcopyprob(env, lp, file.c_str(), nullptr), 0) << file;
    qpfix::QpCase c;
    ASSERT_EQ(qpfix::from_problem(env, lp, &c), 0);
    ASSERT_EQ(VRNqpopt(env, lp), 0);
    qpfix::Solution s;
    ASSERT_EQ(qpfix::read_solution(env, lp, c, &s), 0);
    EXPECT_EQ(s.status, VRN_STAT_OPTIMAL);
    EXPECT_NEAR(s.objval, zstar, 1e-6 * std::fabs(zstar));
    const qpfix::KktReport k = qpfix::check_kkt(c, s);
    EXPECT_TRUE(k.ok) << k.first;
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

}  // namespace
