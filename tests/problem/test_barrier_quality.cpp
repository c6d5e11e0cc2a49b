// The quality measures of a barrier solution: complementarity, the primal and
// dual objectives with their gap, the normalized errors, the metrics and the
// report, on an interior point set by hand whose figures the test computes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// max 3x + 2y, x + y <= 4, x + 3y >= 2, 0 <= x <= 3, y >= 0, at the point
// x = 2.5, y = 1 with user duals pi = (0.4, -0.1): slacks (0.5, -3.5), reduced
// costs d = c - A'pi = (2.7, 1.9).  With the sense -1, the column x has
// p = -2.7 below its finite upper bound: term (x - 3) p = 1.35; the 'L' row has
// s > 0, q = -0.4: term 0.2; the 'G' row has s < 0, q = 0.1: term 0.35.  The
// primal objective is 9.5; the dual one rhs'pi = 1.4 plus 3 * 2.7 for the
// upper bound of x: 9.5.
struct InteriorPoint {
  vtest::DenseModel m{-1, {3, 2}, {0, 0}, {3, 1e20}, {{1, 1}, {1, 3}}, "LG", {4, 2}, {}, {}};
  explicit InteriorPoint(int method = 4) {
    Environment *env = reinterpret_cast<Environment *>(m.env);
    vrnlp *lp = reinterpret_cast<vrnlp *>(m.lp);
    EXPECT_EQ(lp_prepare_query(env, lp), 0);
    EXPECT_EQ(lp_init_solution_info(env, lp, method), 0);
    SolutionInfo *si = lp->solinfo;
    if (method != 4) return;
    // The stored form: duals and reduced costs of the minimisation form, the
    // 'G' row's slack negated.
    si->x[0] = 2.5;
    si->x[1] = 1;
    si->slack[0] = 0.5;
    si->slack[1] = 3.5;
    si->pi[0] = -0.4;
    si->pi[1] = 0.1;
    si->dj[0] = -2.7;
    si->dj[1] = -1.9;
    si->objval = 9.5;
    si->available = 1;
    lp->solnstat = 1;
  }
};

TEST(BarrierQuality, MeasuresOfAnInteriorPoint) {
  InteriorPoint p;
  struct Case {
    int code;
    double value;
  };
  const Case cases[] = {
      {VRN_SUM_COMP_SLACK, 1.9}, {VRN_MAX_COMP_SLACK, 1.35}, {42, 9.5}, {41, 9.5}, {40, 0.0},
  };
  for (const Case &c : cases) {
    double v = NAN;
    ASSERT_EQ(VRNgetdblquality(p.m.env, p.m.lp, &v, c.code), 0) << c.code;
    EXPECT_NEAR(v, c.value, 1e-12) << c.code;
  }
  int at = -2;
  ASSERT_EQ(VRNgetintquality(p.m.env, p.m.lp, &at, VRN_MAX_COMP_SLACK), 0);
  EXPECT_EQ(at, 0) << "the column term is the largest";

  double metrics[26];
  int flags[10];
  ASSERT_EQ(VRNEgetqualitymetrics(p.m.env, p.m.lp, -1, metrics, flags), 0);
  EXPECT_EQ(flags[0], 3);
  EXPECT_NEAR(metrics[0], 9.5, 1e-12);
  EXPECT_NEAR(metrics[1], 9.5, 1e-12);
  EXPECT_NEAR(metrics[2], 0.0, 1e-12);
  EXPECT_NEAR(metrics[3], 1.9, 1e-12);
  EXPECT_NEAR(metrics[4], 1.35, 1e-12);
  EXPECT_NEAR(metrics[5], 1.35, 1e-12);
  EXPECT_NEAR(metrics[6], 0.55, 1e-12);
  EXPECT_NEAR(metrics[7], 0.35, 1e-12);
  // The point satisfies both residual systems exactly: no normalized error.
  EXPECT_NEAR(metrics[24], 0.0, 1e-15);
  EXPECT_NEAR(metrics[25], 0.0, 1e-15);

  p.m.out.text.clear();
  ASSERT_EQ(VRNEshowquality(p.m.env, p.m.lp, -1), 0);
  const std::string &t = p.m.out.text;
  for (const char *label : {"Primal objective", "Dual objective", "Duality gap", "Complementarity (Total)",
                            "Column complementarity (Total, Max)", "Row complementarity (Total, Max)",
                            "Dual normalized error (A'pi+rc=c) (Max)"})
    EXPECT_NE(t.find(label), std::string::npos) << label;
  EXPECT_NE(t.find("Primal objective                         9.5000000000e+00\n"), std::string::npos) << t;
}

TEST(BarrierQuality, NormalizedErrorsSeeAWrongDual) {
  InteriorPoint p;
  vrnlp *lp = reinterpret_cast<vrnlp *>(p.m.lp);
  // A reduced cost off by 0.5: the dual residual of column y is 0.5, divided
  // by the largest of |c| + 1 + sum |a| = 7, |d| + 1 + sum |pi| = 2.9 and
  // |c| + |d| + sum |pi a| = 4.1.
  lp->solinfo->dj[1] = -1.4;
  double metrics[26];
  int flags[10];
  ASSERT_EQ(VRNEgetqualitymetrics(p.m.env, p.m.lp, -1, metrics, flags), 0);
  EXPECT_NEAR(metrics[25], 0.5 / 7.0, 1e-12);
  EXPECT_NEAR(metrics[24], 0.0, 1e-15);
}

TEST(BarrierQuality, RefusedForOtherSolutions) {
  InteriorPoint p(1);   // a primal simplex SolutionInfo without a solution
  double v = 0;
  EXPECT_NE(VRNgetdblquality(p.m.env, p.m.lp, &v, VRN_SUM_COMP_SLACK), 0);
  Environment *env = reinterpret_cast<Environment *>(p.m.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(p.m.lp);
  double sum = 1, max = 1;
  int at = 5;
  EXPECT_EQ(qual_comp_slack(env, lp, &sum, &max, &at, nullptr), 1223);
  EXPECT_EQ(sum, 0.0);
  EXPECT_EQ(at, -1);
  EXPECT_EQ(qual_objectives(env, lp, &sum, nullptr, nullptr), 1223);
}

}  // namespace
