// No QP method returns an optimal status on an answer that misses the test's
// own check (qpfix::check_answer on the model's data: rows and bounds,
// stationarity, signs, the duality gap, the objective value against the
// objective of x): the small models of every family of the QP sweep (convex,
// singular, ill-scaled, constant offset) by the primal and the dual QP
// simplex and the barrier with and without crossover, and the ill-scaled
// models of 300 columns on which a stored objective left the objective of x
// behind (the value the pivots kept) and the barrier's interior point
// missed a row.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qp_checks.h"
#include "qp_fixtures.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using qpfix::QpCase;

const qpfix::QpMethod kMethods[] = {{"primal", VRN_ALG_PRIMAL, 0, false},
                                    {"dual", VRN_ALG_DUAL, 0, false},
                                    {"barrier", VRN_ALG_BARRIER, 0, false},
                                    {"barrier-crossover", VRN_ALG_BARRIER, 1, false}};

// Solves c by m: its status (or the error of VRNqpopt) and, with a solution,
// the objective value against the objective of x and the check of a status 1.
// scaind: VRN_PARAM_SCAIND of the solve.
int solve_and_judge(const QpCase &c, const qpfix::QpMethod &m, int scaind = 0) {
  SCOPED_TRACE(c.name + " by " + m.name + " scaind " + std::to_string(scaind));
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = qpfix::create_loaded(env, c);
  VRNsetintparam(env, VRN_PARAM_SCAIND, scaind);
  const int rc = qpfix::run_method(env, lp, m);
  int status = rc ? -rc : VRNgetstat(env, lp);
  qpfix::Solution s;
  if (rc == 0 && qpfix::read_solution(env, lp, c, &s) == 0) {
    EXPECT_NEAR(s.objval, c.objective(s.x), 1e-6 * (1 + std::fabs(s.objval)));
    if (status == VRN_STAT_OPTIMAL) {
      const qpfix::KktReport k = qpfix::check_answer(c, s);
      EXPECT_TRUE(k.ok) << k.first;
    }
  } else if (rc == 0) {
    EXPECT_NE(status, VRN_STAT_OPTIMAL) << "an optimal status without a readable solution";
  }
  VRNfreeprob(env, &lp);
  return status;
}

}  // namespace

// The sweep's families at 10 and 30 columns: a status 1 passes the check;
// the convex models are optimal by the QP simplex.
TEST(QpAnswerCheck, SmallSweepModelsOptimalOnlyWhenTheCheckPasses) {
  for (const char *family : {"convex", "singular", "ill-scaled", "offset"})
    for (int n : {10, 30})
      for (int k = 0; k < 8; ++k) {
        const QpCase c = qpfix::sweep_case(family, n, k, 1);
        for (const qpfix::QpMethod &m : kMethods) {
          const int status = solve_and_judge(c, m);
          if (std::string(family) == "convex" && m.qpmethod != VRN_ALG_BARRIER) {
            EXPECT_EQ(status, VRN_STAT_OPTIMAL) << c.name << " by " << m.name;
          }
        }
      }
}

// Ill-scaled models of 300 columns: the QP simplex's stored objective is the
// objective of its x (model 3), and no method is optimal on an answer that
// misses a row (model 4) or the check otherwise.
TEST(QpAnswerCheck, IllScaledModelsOptimalOnlyWhenTheCheckPasses) {
  for (int k : {3, 4}) {
    const QpCase c = qpfix::sweep_case("ill-scaled", 300, k, 1);
    for (const qpfix::QpMethod &m : kMethods) solve_and_judge(c, m);
  }
}

// Feasible, bounded ill-scaled models on which a method's working data
// pointed to a wrong verdict: the primal QP simplex unscaled on model 3 of
// 100 columns (a ratio test that found nothing blocking: unbounded) and the
// barrier with crossover on model 3 of 300 columns (the QP simplex after the
// crossover stalled in phase 1: infeasible).  Neither verdict has its
// certificate on the model's data; no method reports one, and a status 1
// passes the check.
TEST(QpAnswerCheck, FeasibleBoundedModelsAreNeitherInfeasibleNorUnbounded) {
  struct Row {
    int n, k, method, scaind;
  };
  for (const Row &r : {Row{100, 3, 0, -1}, Row{300, 3, 3, 0}}) {
    const QpCase c = qpfix::sweep_case("ill-scaled", r.n, r.k, 1);
    const int status = solve_and_judge(c, kMethods[r.method], r.scaind);
    EXPECT_NE(status, VRN_STAT_INFEASIBLE) << c.name << " by " << kMethods[r.method].name;
    EXPECT_NE(status, VRN_STAT_UNBOUNDED) << c.name << " by " << kMethods[r.method].name;
  }
}

// True verdicts keep their statuses once checked on the data: the QP
// simplex of both kinds reports each exactly; the barrier, with and without
// crossover, reports no verdict the data contradict.
TEST(QpAnswerCheck, TrueVerdictsStandAndNoneIsInvented) {
  for (const char *name : {"unbounded", "bounded", "infeasible", "infeasible-bounds"}) {
    const QpCase c = qpfix::hand_case(name);
    for (const qpfix::QpMethod &m : kMethods) {
      SCOPED_TRACE(c.name + " by " + m.name);
      vtest::ApiEnv api;
      VRNLPptr lp = qpfix::create_loaded(api.env, c);
      ASSERT_EQ(qpfix::run_method(api.env, lp, m), 0);
      const int status = VRNgetstat(api.env, lp);
      if (m.qpmethod != VRN_ALG_BARRIER) {
        EXPECT_EQ(status, c.expected_status);
      } else if (status == VRN_STAT_OPTIMAL || status == VRN_STAT_UNBOUNDED || status == VRN_STAT_INFEASIBLE) {
        EXPECT_EQ(status, c.expected_status);
      }
      VRNfreeprob(api.env, &lp);
    }
  }
}
