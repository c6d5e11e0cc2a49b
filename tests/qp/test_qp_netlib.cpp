// QPs made from the Netlib LP gfrd-pnc (616 rows, 1,092 columns, equality
// rows with entries up to 1.1e3) by adding ½ w Σ x_j² to its objective: the
// QP simplex, primal and dual, the barrier with and without crossover
// (VRNqpopt with QP method 4 and 0, VRNbaropt) never end optimal on an answer
// that misses the test's own check on the model's data (rows and bounds,
// stationarity, signs, the duality gap, the objective of x).  Weights 0.03, 1
// and 10 gave optimal answers with an equality row off by 1e-5 to 4e-5 (the
// basic solution of the scaled KKT problem was accurate in scaled units only)
// and, for the dual side, objective values 128 times the objective of x; a
// singular basis on the way ended the primal QP simplex with an error.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qp_checks.h"
#include "qp_fixtures.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

const qpfix::QpMethod kMethods[] = {{"primal", VRN_ALG_PRIMAL, 0, false},
                                    {"dual", VRN_ALG_DUAL, 0, false},
                                    {"barrier", VRN_ALG_BARRIER, 0, false},
                                    {"barrier-primal-crossover", VRN_ALG_BARRIER, 1, false},
                                    {"barrier-dual-crossover", VRN_ALG_BARRIER, 2, false},
                                    {"auto-crossover", VRN_ALG_AUTOMATIC, 1, false},
                                    {"baropt", 0, 0, true}};

}  // namespace

namespace {

// gfrd-pnc with ½ w Σ x_j² added to its objective, in a fresh environment.
void add_diagonal_q(const vtest::ReadModel &rm, double w) {
  const int n = VRNgetnumcols(rm.env, rm.lp);
  ASSERT_EQ(n, 1092);
  std::vector<int> beg(n), cnt(n, 1), ind(n);
  std::vector<double> val(n, w);
  for (int j = 0; j < n; ++j) beg[j] = ind[j] = j;
  ASSERT_EQ(VRNcopyquad(rm.env, rm.lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
}

// gfrd-pnc with ½ w Σ x_j² solved by m: the optimizer returns 0 and, in
// *status, the solution status; a status 1 passes the check.
void solve_and_judge(double w, const qpfix::QpMethod &m, int *status) {
  vtest::ReadModel rm("gfrd-pnc");
  ASSERT_TRUE(rm.lp);
  ASSERT_NO_FATAL_FAILURE(add_diagonal_q(rm, w));
  ASSERT_EQ(qpfix::run_method(rm.env, rm.lp, m), 0);
  qpfix::QpCase c;
  ASSERT_EQ(qpfix::from_problem(rm.env, rm.lp, &c), 0);
  c.name = "gfrd-pnc";
  qpfix::Solution s;
  ASSERT_EQ(qpfix::read_solution(rm.env, rm.lp, c, &s), 0);
  *status = s.status;
  if (s.status == VRN_STAT_OPTIMAL) {
    const qpfix::KktReport k = qpfix::check_answer(c, s);
    EXPECT_TRUE(k.ok) << k.first;
  }
}

}  // namespace

TEST(QpNetlib, GfrdPncWithDiagonalQOptimalOnlyWhenTheCheckPasses) {
  for (double w : {0.03, 1.0, 10.0}) {
    for (const qpfix::QpMethod &m : kMethods) {
      SCOPED_TRACE(std::string(m.name) + " w " + std::to_string(w));
      int status = 0;
      ASSERT_NO_FATAL_FAILURE(solve_and_judge(w, m, &status));
      EXPECT_EQ(status, VRN_STAT_OPTIMAL);
    }
  }
}

// Weights 2 and 100: the primal QP simplex met a basis that stays singular,
// on the presolved problem (w = 100) or as the basis mapped back to the given
// problem (w = 2), and ended with error 1256; it now solves the given problem
// from scratch.  The answer is optimal for w = 2; for w = 100 a status 1
// passes the check (the run may end optimal with unscaled infeasibilities).
TEST(QpNetlib, GfrdPncPrimalQpSimplexSolvedPastASingularBasis) {
  const qpfix::QpMethod primal{"primal", VRN_ALG_PRIMAL, 0, false};
  for (double w : {2.0, 100.0}) {
    SCOPED_TRACE("w " + std::to_string(w));
    int status = 0;
    ASSERT_NO_FATAL_FAILURE(solve_and_judge(w, primal, &status));
    if (w == 2.0) {
      EXPECT_EQ(status, VRN_STAT_OPTIMAL);
    }
  }
}
