// The objective value of every QP method is the objective of its x, the
// objective constant included, also where the constant cancels large terms:
// the Hock–Schittkowski problem 268 (five free columns, five inequality rows,
// f(x) = 14463 + |Dx|² − 2 d'Dx with terms of about 1e4 that cancel to the
// optimum 0 at x* = (1, 2, −1, 3, −4)), as a minimisation and as the
// maximisation of −f with the constant −14463, and generated QPs whose
// constant cancels a heavy λ BᵀB part.  Each method's answer is judged by the
// test's own check on the case's data against the known optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "qp_checks.h"
#include "qp_fixtures.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using qpfix::QpCase;

// HS268 in the QP form ½ x'Qx + c'x + constant: Q = 2 DᵀD, c = −2 Dᵀd and
// the constant 14463 = d'd, D the 6 × 5 matrix and d the vector of the
// problem's definition.  D x* = d, so the optimum is 0; no row is binding
// but the last, whose multiplier is 0.  sense −1 gives max −f.
QpCase hs268(int sense) {
  static const double D[6][5] = {{-74, 80, 18, -11, -4}, {14, -69, 21, 28, 0}, {66, -72, -5, 7, 1},
                                 {-12, 66, -30, -23, 3}, {3, 8, -7, -4, 1},    {4, -12, 4, 4, 0}};
  static const double d[6] = {51, -61, -56, 69, 10, -12};
  // Rows g_i(x) >= 0 written a_i x >= −k_i, the first as −x1 − … − x5 >= −5.
  static const double A[5][5] = {{-1, -1, -1, -1, -1},
                                 {10, 10, -3, 5, 4},
                                 {-8, 1, -2, -5, 3},
                                 {8, -1, 2, 5, -3},
                                 {-4, -2, 3, -5, 1}};
  static const double k[5] = {5, -20, 40, -11, 30};
  QpCase c;
  c.name = sense > 0 ? "hs268" : "hs268-max";
  c.n = c.m = 5;
  c.objsen = sense;
  c.obj.assign(5, 0);
  c.lb.assign(5, -qpfix::kInf);
  c.ub.assign(5, qpfix::kInf);
  c.a.assign(5, {});
  c.q.assign(5, {});
  for (int j = 0; j < 5; ++j) {
    for (int r = 0; r < 6; ++r) c.obj[j] -= 2 * D[r][j] * d[r];
    c.obj[j] *= sense;
    for (int i = 0; i < 5; ++i) {
      c.a[j].emplace_back(i, A[i][j]);
      double q = 0;
      for (int r = 0; r < 6; ++r) q += 2 * D[r][i] * D[r][j];
      c.q[j].emplace_back(i, sense * q);
    }
  }
  double dd = 0;
  for (double v : d) dd += v * v;
  c.offset = sense * dd;
  c.sense = "GGGGG";
  c.rhs.assign(5, 0);
  c.rng.assign(5, 0);
  for (int i = 0; i < 5; ++i) c.rhs[i] = -k[i];
  c.xstar = {1, 2, -1, 3, -4};
  c.pistar.assign(5, 0);
  c.djstar.assign(5, 0);
  c.zstar = 0;
  return c;
}

// Generated QPs whose constant cancels a λ BᵀB part (terms of 1e3 to 1e4
// for λ = 100, near 1e6 for λ = 1e4).
std::vector<QpCase> cancelling_cases(double weight) {
  std::vector<QpCase> t;
  struct Pick {
    const char *name;
    qpfix::QKind q;
    int n, m, objsen;
  };
  for (const Pick &p : {Pick{"cancel-llt", qpfix::QKind::LLt, 12, 6, 1},
                        Pick{"cancel-diag", qpfix::QKind::Diagonal, 10, 5, 1},
                        Pick{"cancel-max", qpfix::QKind::LLt, 12, 7, -1}}) {
    qpfix::GenOptions o;
    o.name = p.name;
    o.q = p.q;
    o.n = p.n;
    o.m = p.m;
    o.objsen = p.objsen;
    o.seed = 31 + static_cast<uint64_t>(p.n);
    o.cancel_weight = weight;
    t.push_back(qpfix::generate(o));
  }
  return t;
}

// The QP methods: the QP simplex primal and dual, the barrier with and
// without crossover through VRNqpopt, VRNbaropt, and the automatic choice.
const qpfix::QpMethod kMethods[] = {{"primal", VRN_ALG_PRIMAL, 0, false},
                                    {"dual", VRN_ALG_DUAL, 0, false},
                                    {"barrier", VRN_ALG_BARRIER, 0, false},
                                    {"barrier-crossover", VRN_ALG_BARRIER, 1, false},
                                    {"baropt", 0, 0, true},
                                    {"auto", VRN_ALG_AUTOMATIC, 0, false}};

// Solves c by m and judges the answer; `optimal` asks for status 1, else a
// status 1 must pass the check (another status is no claim).
void solve_and_check(const QpCase &c, const qpfix::QpMethod &m, bool optimal = true) {
  SCOPED_TRACE(c.name + " by " + m.name);
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = qpfix::create_loaded(env, c);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(qpfix::run_method(env, lp, m), 0);
  qpfix::Solution s;
  ASSERT_EQ(qpfix::read_solution(env, lp, c, &s), 0);
  // The reported value is the objective of the reported x, constant included.
  EXPECT_NEAR(s.objval, c.objective(s.x), 1e-6 * (1 + std::fabs(s.objval)));
  if (optimal) {
    EXPECT_EQ(s.status, VRN_STAT_OPTIMAL);
  }
  if (s.status == VRN_STAT_OPTIMAL) {
    const qpfix::KktReport k = qpfix::check_answer(c, s);
    EXPECT_TRUE(k.ok) << k.first;
    EXPECT_NEAR(s.objval, c.zstar, 1e-6 * (1 + std::fabs(c.zstar)));
  }
  VRNfreeprob(env, &lp);
}

}  // namespace

// The definition is what the case says: x* is feasible, the last row binds,
// f(x*) = 0 and the gradient vanishes there.
TEST(QpObjectiveValue, Hs268IsBuiltFromItsDefinition) {
  for (int sense : {1, -1}) {
    const QpCase c = hs268(sense);
    EXPECT_NEAR(c.objective(c.xstar), 0.0, 1e-9);
    const std::vector<double> act = c.activity(c.xstar), qx = c.q_times(c.xstar);
    for (int i = 0; i < c.m; ++i) EXPECT_GE(act[i] - c.rhs[i], -1e-12) << i;
    EXPECT_NEAR(act[4], c.rhs[4], 1e-12);
    for (int j = 0; j < c.n; ++j) EXPECT_NEAR(c.obj[j] + qx[j], 0.0, 1e-9) << j;
  }
}

// Every QP method reports on HS268 the objective of its x, the constant
// included, and reaches the optimum 0 within 1e-6.
TEST(QpObjectiveValue, Hs268EveryMethodReportsTheObjectiveOfItsX) {
  for (int sense : {1, -1})
    for (const qpfix::QpMethod &m : kMethods) solve_and_check(hs268(sense), m);
}

// The same on generated QPs whose constant cancels terms of 1e3 to 1e4.
TEST(QpObjectiveValue, CancellingConstantEveryMethodReportsTheObjectiveOfItsX) {
  for (const QpCase &c : cancelling_cases(100)) {
    EXPECT_NEAR(c.zstar, 0.0, 1e-9) << c.name;
    for (const qpfix::QpMethod &m : kMethods) solve_and_check(c, m);
  }
}

// Terms near 1e6 that cancel to 0: the QP simplex, exact on its basis, is
// optimal at 0; an interior point does not resolve the optimum to 1e-6, and
// the barrier without crossover finishes its undecided answer by the QP
// simplex from its point, so every method ends optimal within 1e-6 of it.
TEST(QpObjectiveValue, HeavilyCancellingConstantEveryMethodReachesTheOptimum) {
  for (const QpCase &c : cancelling_cases(1e4)) {
    for (const qpfix::QpMethod &m : kMethods) solve_and_check(c, m);
  }
}

// The offset family of the QP sweep (bench_qp_sweep): a constant cancels a
// λ BᵀB part (λ = 1e2, 1e3, 1e4 over the first 40 columns), the optimum 0.
// The barrier without crossover ended most of them with status 6, its gap
// of 1e-6 beside terms of 1e6 short of the absolute accuracy the constant
// asks; each now ends optimal at the optimum, the answer checked on the
// model's data.
TEST(QpObjectiveValue, OffsetFamilyEndsOptimalByTheBarrierWithoutCrossover) {
  for (int n : {10, 30})
    for (int k = 0; k < 6; ++k) {
      const QpCase c = qpfix::sweep_case("offset", n, k, 1);
      for (const qpfix::QpMethod &m : kMethods)
        if ((m.qpmethod == VRN_ALG_BARRIER && m.crossover == 0) || m.baropt) solve_and_check(c, m);
    }
}

namespace {

// Solves model k of n columns of the offset family by the barrier without
// crossover (VRNqpopt, one thread) with the iteration limit `itlim`: the
// status, the simplex iterations of its finish, and the answer's check.
struct FinishRun {
  int status = 0;
  int iterations = 0;
  qpfix::KktReport check;
  double objval = 0, zstar = 0;
};
FinishRun finish_offset_case(int n, int k, int itlim) {
  FinishRun r;
  const QpCase c = qpfix::sweep_case("offset", n, k, 1);
  r.zstar = c.zstar;
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = qpfix::create_loaded(env, c);
  EXPECT_NE(lp, nullptr);
  if (!lp) return r;
  VRNsetintparam(env, VRN_PARAM_ITLIM, itlim);
  EXPECT_EQ(qpfix::run_method(env, lp, {"barrier", VRN_ALG_BARRIER, 0, false}), 0);
  qpfix::Solution s;
  EXPECT_EQ(qpfix::read_solution(env, lp, c, &s), 0);
  r.status = s.status;
  r.iterations = VRNgetitcnt(env, lp);
  r.check = qpfix::check_answer(c, s);
  r.objval = s.objval;
  VRNfreeprob(env, &lp);
  return r;
}

}  // namespace

// The finish of an undecided interior answer of the offset family runs the
// QP crossover and simplex on the presolved problem, and the final run on the
// user's problem starts from that answer mapped back (a QP presolved for the
// barrier maps back values, no basis): before, it crossed over from the
// barrier's own point again, which misses a bound of the user's problem by
// more than 1, and solved from the LP's starting basis, some 9,200 iterations
// on these 1000-column models.
TEST(QpObjectiveValue, OffsetFinishStartsItsFinalRunFromThePresolvedAnswer) {
  for (int k : {0, 1}) {
    SCOPED_TRACE("offset-1000-" + std::to_string(k));
    const FinishRun r = finish_offset_case(1000, k, 100000);
    EXPECT_EQ(r.status, VRN_STAT_OPTIMAL);
    EXPECT_TRUE(r.check.ok) << r.check.first;
    EXPECT_NEAR(r.objval, r.zstar, 1e-6 * (1 + std::fabs(r.zstar)));
    EXPECT_LT(r.iterations, 2000);
  }
}

// The largest members of the offset family.  The finish is bounded by a work
// budget tied to the barrier's own work: each ends optimal at its optimum, or
// with the barrier's undecided answer (status 6) once the budget is spent,
// never in a crawl of the QP simplex.  Before, offset-10000-0 ran past 628,000
// iterations (here it would stop at the iteration limit, status 10) and
// offset-3000-0 took 81,572.
TEST(LongQpObjectiveValue, LargestOffsetModelsEndOptimalOrUndecidedWithinTheFinishBudget) {
  for (const auto &[n, k] : {std::pair{3000, 0}, std::pair{10000, 0}}) {
    SCOPED_TRACE("offset-" + std::to_string(n) + "-" + std::to_string(k));
    const FinishRun r = finish_offset_case(n, k, 200000);
    EXPECT_TRUE(r.status == VRN_STAT_OPTIMAL || r.status == VRN_STAT_NUM_BEST) << r.status;
    EXPECT_LT(r.iterations, 100000);
    if (r.status == VRN_STAT_OPTIMAL) {
      EXPECT_TRUE(r.check.ok) << r.check.first;
      EXPECT_NEAR(r.objval, r.zstar, 1e-6 * (1 + std::fabs(r.zstar)));
    }
  }
}
