// Solution access: a result installed in the solution record the way the
// optimizers leave it (scaled, minimizing, extended columns) reads back
// converted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/api.h"
#include "problem/model/change_cache.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "problem/model/problem_record.h"
#include "lu/lu.h"
#include "lu/luint.h"
#include "runtime/mem.h"
#include "problem/model/predicates.h"
#include "runtime/param.h"
#include "problem/model/solution.h"
#include "problem/row_infeasibility.h"
#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Two columns, rows L, G, R (range 5): range column 2, slack columns 3 (row 0)
// and 4 (row 1, 'G').
vrnlp *model(Environment *env, int objsen) {
  int st = -1;
  vrnlp *lp = lp_create_problem(env, &st, "sol");
  EXPECT_EQ(st, 0);
  double obj[] = {1.0, 2.0}, rhs[] = {4.0, -2.0, 1.0}, lb[] = {0.0, 0.0}, ub[] = {10.0, 3.0}, rng[] = {0, 0, 5.0};
  char sense[] = {'L', 'G', 'R'};
  int64_t beg[] = {0, 3};
  int cnt[] = {3, 3}, ind[] = {0, 1, 2, 0, 1, 2};
  double val[] = {1.0, 1000.0, 2.0, 1.0, -1.0, 0.001};
  EXPECT_EQ(lp_copy_lp(env, lp, 2, 3, objsen, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, nullptr, nullptr), 0);
  EXPECT_EQ(lp_prepare_query(env, lp), 0);
  EXPECT_EQ(lp->data->ncols_ext, 3);
  EXPECT_EQ(lp->data->nlogical_end, 5);
  return lp;
}

double rf(vrnlp *lp, int i) { return lp_is_scaled(lp) ? lp->data->rowscale_applied[i] : 1.0; }
double cf(vrnlp *lp, int j) { return lp_is_scaled(lp) ? lp->data->colscale_applied[j] : 1.0; }

// A basic solution from the dual simplex: x0, the slack of row 1 and the range
// column basic; x1 at its upper bound 3, the slack of row 0 at 0.  Unscaled
// values: x = (1, 3), slacks (0, -5, 2.5), pi' = (0.5, 0, -1), dj' = (0, 2).
void install_simplex(Environment *env, vrnlp *lp, int method = 2, int feasible = 1) {
  ASSERT_EQ(lp_init_solution_info(env, lp, method), 0);
  SolutionInfo *s = lp->solinfo;
  s->available = 1;
  s->pfeas = s->dfeas = feasible;
  s->objval = 7.0;
  lp->solnstat = 1;
  int cstat[] = {1, 2, 1, 0, 1};
  for (int j = 0; j < 5; ++j) s->cstat[j] = cstat[j];
  s->head[0] = 0, s->head[1] = 4, s->head[2] = 2;
  s->xbasic[0] = 1.0 * cf(lp, 0);
  s->xbasic[1] = 5.0 / rf(lp, 1);  // slack of row 1 in its scaled row
  s->xbasic[2] = 2.5 * cf(lp, 2);
  double pi[] = {0.5, 0.0, -1.0};
  for (int i = 0; i < 3; ++i) s->pi[i] = pi[i] * rf(lp, i);
  s->dj[0] = 0.0;
  s->dj[1] = 2.0 / cf(lp, 1);
}

TEST(SolutionTest, ReadsWithoutSolutionFail) {
  vtest::TestEnv env;
  vrnlp *lp = model(env, 1);
  double v[3], obj;
  int stat;
  EXPECT_EQ(lp_get_x(env, lp, v, 0, 1), VRNERR_NO_SOLN);
  EXPECT_EQ(lp_get_pi(env, lp, v, 0, 2), VRNERR_NO_SOLN);
  EXPECT_EQ(lp_get_dj(env, lp, v, 0, 1), VRNERR_NO_SOLN);
  EXPECT_EQ(lp_get_slack(env, lp, v, 0, 2), VRNERR_NO_SOLN);
  EXPECT_EQ(lp_get_objval(env, lp, &obj), VRNERR_NO_SOLN);
  EXPECT_EQ(lp_get_solution(env, lp, &stat, &obj, v, nullptr, nullptr, nullptr), VRNERR_NO_SOLN);
  int m = 5, t = 5, p = 5, d = 5;
  EXPECT_EQ(lp_get_solninfo(env, lp, &m, &t, &p, &d), 0);
  EXPECT_EQ(m, -1);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(p + d, 0);
  int st = 0;
  EXPECT_EQ(lp_get_method(env, lp, &st), 0);
  EXPECT_EQ(st, VRNERR_NO_SOLN);
  // A record whose solution is not available reads as none.
  install_simplex(env, lp);
  lp->solinfo->available = 0;
  EXPECT_EQ(lp_get_x(env, lp, v, 0, 1), VRNERR_NO_SOLN);
  lp_free_problem(env, &lp);
}

TEST(SolutionTest, SimplexSolutionReadsBackUnscaledAndSigned) {
  vtest::TestEnv env;
  for (int objsen : {1, -1})
    for (int scaled : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "objsen " << objsen << " scaled " << scaled);
      vrnlp *lp = model(env, objsen);
      if (scaled) {
        lp_scale_problem(env, lp, 0);
        ASSERT_TRUE(lp_is_scaled(lp));
        ASSERT_NE(rf(lp, 1), 1.0);
      }
      install_simplex(env, lp);
      double x[2], pi[3], s[3], dj[2], obj = 0;
      int stat = 0;
      ASSERT_EQ(lp_get_solution(env, lp, &stat, &obj, x, pi, s, dj), 0);
      EXPECT_EQ(stat, 1);
      EXPECT_EQ(obj, 7.0);
      EXPECT_DOUBLE_EQ(x[0], 1.0);
      EXPECT_DOUBLE_EQ(x[1], 3.0);
      EXPECT_DOUBLE_EQ(s[0], 0.0);
      EXPECT_DOUBLE_EQ(s[1], -5.0);
      EXPECT_DOUBLE_EQ(s[2], 2.5);
      EXPECT_DOUBLE_EQ(pi[0], objsen * 0.5);
      EXPECT_DOUBLE_EQ(pi[2], objsen * -1.0);
      // x1 sits at its upper bound: the stored reduced cost is negated.
      EXPECT_DOUBLE_EQ(dj[1], -objsen * 2.0);
      // The single getters agree with the whole read.
      double v[3];
      ASSERT_EQ(lp_get_x(env, lp, v, 1, 1), 0);
      EXPECT_EQ(v[0], x[1]);
      ASSERT_EQ(lp_get_pi(env, lp, v, 0, 2), 0);
      EXPECT_EQ(std::vector<double>(v, v + 3), std::vector<double>(pi, pi + 3));
      ASSERT_EQ(lp_get_slack(env, lp, v, 1, 2), 0);
      EXPECT_EQ(v[0], s[1]);
      EXPECT_EQ(v[1], s[2]);
      ASSERT_EQ(lp_get_dj(env, lp, v, 0, 1), 0);
      EXPECT_EQ(v[1], dj[1]);
      ASSERT_EQ(lp_get_objval(env, lp, &obj), 0);
      EXPECT_EQ(obj, 7.0);
      double ax[3];
      ASSERT_EQ(lp_get_ax(env, lp, ax, 0, 2), 0);
      EXPECT_DOUBLE_EQ(ax[1], -2.0 + 5.0);  // b - s
      EXPECT_DOUBLE_EQ(ax[2], 1.0 + 2.5);   // ranged row: b + s
      lp_free_problem(env, &lp);
    }
}

TEST(SolutionTest, InfeasibleSimplexResultKeepsStoredSigns) {
  vtest::TestEnv env;
  vrnlp *lp = model(env, -1);
  install_simplex(env, lp, 1, 0);  // primal simplex, not primal feasible
  double pi[3], dj[2];
  ASSERT_EQ(lp_get_pi(env, lp, pi, 0, 2), 0);
  EXPECT_EQ(pi[0], 0.5);
  ASSERT_EQ(lp_get_dj(env, lp, dj, 0, 1), 0);
  EXPECT_EQ(dj[1], -2.0);
  lp_free_problem(env, &lp);
}

TEST(SolutionTest, SolutionKindAndMethod) {
  vtest::TestEnv env;
  vrnlp *lp = model(env, 1);
  install_simplex(env, lp);
  int m, t, p, d, st = -1;
  ASSERT_EQ(lp_get_solninfo(env, lp, &m, &t, &p, &d), 0);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(t, 2);  // dual values but no basis in the start record
  EXPECT_EQ(p, 1);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(lp_get_method(env, lp, &st), 2);
  EXPECT_EQ(st, 0);
  ASSERT_EQ(lp_alloc_start_record(env, lp), 0);
  lp->start->cstat = static_cast<int32_t *>(mem_calloc(env->allocator, 2, sizeof(int32_t)));
  lp->start->rstat = static_cast<int32_t *>(mem_calloc(env->allocator, 3, sizeof(int32_t)));
  ASSERT_EQ(lp_get_solninfo(env, lp, &m, &t, nullptr, nullptr), 0);
  EXPECT_EQ(t, 1);
  lp_free_problem(env, &lp);
}

// Methods that leave only x and slack: a primal solution without duals.
TEST(SolutionTest, PrimalOnlySolution) {
  vtest::TestEnv env;
  vrnlp *lp = model(env, 1);
  ASSERT_EQ(lp_init_solution_info(env, lp, 11), 0);
  SolutionInfo *s = lp->solinfo;
  s->available = 1;
  lp->solnstat = 14;
  double xs[] = {1.0, 3.0, 2.5};
  for (int j = 0; j < 3; ++j) s->x[j] = xs[j];
  s->slack[0] = 0.0, s->slack[1] = 5.0, s->slack[2] = 99.0;
  double x[2], sl[3], v[3];
  ASSERT_EQ(lp_get_solution(env, lp, nullptr, nullptr, x, nullptr, sl, nullptr), 0);
  EXPECT_EQ(x[1], 3.0);
  EXPECT_EQ(sl[1], -5.0);  // 'G' row
  EXPECT_EQ(sl[2], 2.5);   // from the range column
  EXPECT_EQ(lp_get_solution(env, lp, nullptr, nullptr, x, v, nullptr, nullptr), VRNERR_NO_DUAL_SOLN);
  EXPECT_EQ(lp_get_pi(env, lp, v, 0, 2), VRNERR_NO_DUAL_SOLN);
  EXPECT_EQ(lp_get_dj(env, lp, v, 0, 1), VRNERR_NO_DUAL_SOLN);
  int m, t;
  ASSERT_EQ(lp_get_solninfo(env, lp, &m, &t, nullptr, nullptr), 0);
  EXPECT_EQ(m, 11);
  EXPECT_EQ(t, 3);
  lp_free_problem(env, &lp);
}

TEST(SolutionTest, BadArgumentsAndRanges) {
  vtest::TestEnv env;
  vrnlp *lp = model(env, 1);
  install_simplex(env, lp);
  double v[4] = {-7, -7, -7, -7};
  EXPECT_EQ(lp_get_x(env, lp, v, -1, 2), VRNERR_INDEX_RANGE);
  EXPECT_EQ(lp_get_pi(env, lp, v, 0, 3), VRNERR_INDEX_RANGE);
  EXPECT_EQ(lp_get_dj(env, lp, nullptr, 0, 1), VRNERR_NULL_POINTER);
  EXPECT_EQ(lp_get_x(env, lp, v, 1, 0), 0);  // empty range
  EXPECT_EQ(v[0], -7);
  EXPECT_EQ(lp_get_objval(env, lp, nullptr), VRNERR_NULL_POINTER);
  EXPECT_EQ(lp_get_x(nullptr, lp, v, 0, 1), VRNERR_NO_ENVIRONMENT);
  // A fixed-type problem without its fixed problem has nothing to read.
  lp->probtype = LP_PROB_FIXEDMILP;
  EXPECT_EQ(lp_get_x(env, lp, v, 0, 1), VRNERR_NO_PROBLEM);
  // A mixed-integer problem has no duals; without an incumbent no values.
  lp->probtype = LP_PROB_MILP;
  EXPECT_EQ(lp_get_pi(env, lp, v, 0, 2), VRNERR_NOT_FOR_MIP);
  EXPECT_EQ(lp_get_dj(env, lp, v, 0, 1), VRNERR_NOT_FOR_MIP);
  EXPECT_EQ(lp_get_solution(env, lp, nullptr, nullptr, nullptr, v, nullptr, nullptr), VRNERR_NOT_FOR_MIP);
  EXPECT_EQ(lp_get_x(env, lp, v, 0, 1), VRNERR_NO_SOLN);
  EXPECT_EQ(lp_get_solution(env, lp, nullptr, nullptr, v, nullptr, nullptr, nullptr), VRNERR_NO_SOLN);
  int st = 0;
  EXPECT_EQ(lp_get_method(env, lp, &st), 0);
  EXPECT_EQ(st, VRNERR_NO_SOLN);
  lp->probtype = LP_PROB_LP;
  lp_free_problem(env, &lp);
}

TEST(SolutionTest, RowAndColumnInfeasibility) {
  vtest::TestEnv env;
  vrnlp *lp = model(env, 1);
  // x = (1, 3): activities 4, 997, 2.003; slacks 0, -999, 1.003.
  double x[] = {1.0, 3.0}, inf[3];
  ASSERT_EQ(lp_get_row_infeas(env, lp, x, inf, 0, 2), 0);
  EXPECT_EQ(inf[0], 0.0);
  EXPECT_EQ(inf[1], 0.0);  // 'G' row with negative slack is satisfied
  EXPECT_EQ(inf[2], 0.0);
  double far[] = {5.0, 3.0};  // activities 8, 4997, 10.003
  ASSERT_EQ(lp_get_row_infeas(env, lp, far, inf, 0, 2), 0);
  EXPECT_DOUBLE_EQ(inf[0], 4.0);
  EXPECT_NEAR(inf[2], 10.003 - 1.0 - 5.0, 1e-12);
  // Column infeasibility, with a semi-continuous column 1 of bounds [0, 3].
  lp->data->ctype = static_cast<char *>(mem_calloc(env->allocator, lp->data->colspace, 1));
  for (int j = 0; j < lp->data->colspace; ++j) lp->data->ctype[j] = 'C';
  lp->data->lb[1] = 2.0;
  lp->data->ctype[1] = 'S';
  struct Case { double x0, x1, i0, i1; } cases[] = {
      {-1, 0, -1, 0}, {11, 1, 1, -1}, {5, 12, 0, 9}, {0, 2.5, 0, 0}};
  for (auto c : cases) {
    double xv[] = {c.x0, c.x1};
    ASSERT_EQ(lp_get_col_infeas(env, lp, xv, inf, 0, 1), 0);
    EXPECT_EQ(inf[0], c.i0) << c.x0;
    EXPECT_EQ(inf[1], c.i1) << c.x1;
  }
  lp_free_problem(env, &lp);
}

TEST(SolutionTest, RangedRowInfeasibilityFromSlack) {
  vtest::TestEnv env;
  vrnlp *lp = model(env, 1);
  ASSERT_EQ(lp_init_solution_info(env, lp, 11), 0);
  lp->solinfo->available = 1;
  lp->solnstat = 14;
  struct Case { double range_value, inf; } cases[] = {{7.0, 2.0}, {-1.0, -1.0}, {3.0, 0.0}};
  for (auto c : cases) {
    lp->solinfo->x[2] = c.range_value;
    double inf;
    ASSERT_EQ(lp_get_row_infeas(env, lp, nullptr, &inf, 2, 2), 0);
    EXPECT_EQ(inf, c.inf) << c.range_value;
  }
  lp_free_problem(env, &lp);
}

TEST(SolutionTest, QuadraticConstraintDualSlackSurplus) {
  vtest::TestEnv env;
  vrnlp *lp = model(env, -1);
  ASSERT_EQ(lp_init_solution_info(env, lp, 4), 0);
  SolutionInfo *s = lp->solinfo;
  s->available = 1;
  lp->solnstat = 1;
  int ind[2], nz = -1, sur = 0;
  double val[2];
  EXPECT_EQ(lp_get_qconstr_dslack(env, lp, 0, &nz, ind, val, 2, &sur), VRNERR_NO_DUAL_SOLN);
  PackedVector pv[1];
  int pi_[5] = {0, 1, 2, 3, 4};
  double pv_[5] = {1, 2, 3, 4, 5};
  pv[0] = {5, pi_, pv_};
  s->cone_duals = pv;
  s->ncone_duals = 1;
  EXPECT_EQ(lp_get_qconstr_dslack(env, lp, 1, &nz, ind, val, 2, &sur), VRNERR_INDEX_RANGE);
  EXPECT_EQ(lp_get_qconstr_dslack(env, lp, 0, &nz, ind, val, 2, &sur), VRNERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(nz, 2);
  EXPECT_EQ(sur, -3);
  EXPECT_EQ(val[1], -2.0);
  s->cone_duals = nullptr;
  s->ncone_duals = 0;
  lp_free_problem(env, &lp);
}

// The exported functions of the three families read a solution installed in
// the record of a problem loaded through the API.
TEST(SolutionTest, ExportedReadersOfAllFamilies) {
  int status = -1;
  VRNENVptr henv = VRNopenVIRNO(&status);
  ASSERT_TRUE(henv);
  Environment *env = api_resolve(henv);
  VRNLPptr hlp = VRNcreateprob(henv, &status, "api");
  ASSERT_EQ(status, 0);
  double obj[] = {1.0, 2.0}, rhs[] = {4.0, -2.0, 1.0}, lb[] = {0.0, 0.0}, ub[] = {10.0, 3.0}, rng[] = {0, 0, 5.0};
  char sense[] = {'L', 'G', 'R'};
  int beg[] = {0, 3}, cnt[] = {3, 3}, ind[] = {0, 1, 2, 0, 1, 2};
  double val[] = {1.0, 1000.0, 2.0, 1.0, -1.0, 0.001};
  const char *cn[] = {"a", "b"}, *rn[] = {"r0", "r1", "r2"};
  ASSERT_EQ(VRNcopylpwnames(henv, hlp, 2, 3, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, cn, rn), 0);
  EXPECT_EQ(VRNgetx(henv, hlp, nullptr, 0, 1), VRNERR_NULL_POINTER);
  double x[3], pi[3], s[3], dj[3], z = 0;
  EXPECT_EQ(VRNgetx(henv, hlp, x, 0, 1), VRNERR_NO_SOLN);
  vrnlp *lp = reinterpret_cast<vrnlp *>(hlp);
  ASSERT_EQ(lp_prepare_query(env, lp), 0);
  lp_scale_problem(env, lp, 0);
  install_simplex(env, lp);
  int stat = 0;
  ASSERT_EQ(VRNsolution(henv, hlp, &stat, &z, x, pi, s, dj), 0);
  EXPECT_EQ(stat, 1);
  EXPECT_EQ(z, 7.0);
  EXPECT_DOUBLE_EQ(x[1], 3.0);
  EXPECT_DOUBLE_EQ(pi[0], -0.5);
  EXPECT_DOUBLE_EQ(s[1], -5.0);
  EXPECT_DOUBLE_EQ(dj[1], 2.0);
  double v[3];
  ASSERT_EQ(VRNSgetx(henv, hlp, v, 0, 1), 0);
  EXPECT_EQ(v[0], x[0]);
  ASSERT_EQ(VRNLgetpi(henv, hlp, v, 2, 2), 0);
  EXPECT_EQ(v[0], pi[2]);
  ASSERT_EQ(VRNgetslack(henv, hlp, v, 0, 2), 0);
  EXPECT_EQ(v[2], s[2]);
  ASSERT_EQ(VRNgetdj(henv, hlp, v, 1, 1), 0);
  EXPECT_EQ(v[0], dj[1]);
  ASSERT_EQ(VRNgetobjval(henv, hlp, &z), 0);
  EXPECT_EQ(z, 7.0);
  int m = 0, t = 0, pf = 0, df = 0;
  ASSERT_EQ(VRNsolninfo(henv, hlp, &m, &t, &pf, &df), 0);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(t, 2);
  EXPECT_EQ(VRNgetmethod(henv, hlp), 2);
  EXPECT_EQ(VRNgetx(henv, hlp, v, 0, 2), VRNERR_INDEX_RANGE);
  EXPECT_EQ(VRNfreeprob(henv, &hlp), 0);
  EXPECT_EQ(VRNcloseVIRNO(&henv), 0);
}

}  // namespace

namespace {

// Marks the problem's factor as updated once since it was computed.
void mark_updated(vrnlp *lp) {
  if (lp->factor->positions32) luk::body<luk::TraitsDDim>(lp->factor)->updates = 1;
  else luk::body<luk::TraitsDNnz>(lp->factor)->updates = 1;
}

// Internal parameter 1017 asks for the duals to be recomputed from the basic
// costs with the current factor: always (3), or unless the status is 12 (2), and
// only when the factor has seen updates since it was computed.
TEST(SolutionTest, DualsAreRecomputedWithTheFactorOnRequest) {
  vtest::TestEnv env;
  vrnlp *lp = model(env, 1);
  install_simplex(env, lp);
  SolutionInfo *s = lp->solinfo;
  for (int i = 0; i < 3; ++i) s->work_a[i] = 1.0 + i;  // basic costs by position
  ASSERT_EQ(lu_alloc_factor(env, lp), 0);
  double mk = 0.01;
  ASSERT_EQ(lu_factor_basis(env, lp, &mk, 0, nullptr, 1e-13, nullptr), 0);
  ASSERT_TRUE(lp_has_factor(lp));
  std::vector<double> installed(s->pi, s->pi + 3), solved(3);
  lu_btran_dense_of_variant(lp->factor, solved.data(), s->work_a, env_counter(env));
  ASSERT_GT(std::fabs(solved[0] - installed[0]) + std::fabs(solved[2] - installed[2]), 1e-6);

  struct Case {
    int mode, status, updated;
    bool recomputed;
  };
  const Case cases[] = {{0, 1, 1, false}, {3, 1, 0, false}, {3, 1, 1, true},
                        {2, 12, 1, false}, {2, 1, 1, true}, {1, 1, 1, false}};
  for (const Case &c : cases) {
    std::copy(installed.begin(), installed.end(), s->pi);
    ASSERT_EQ(prm_set_int(env, PRM_PI_DENSE_RECOMPUTE, c.mode), 0);
    lp->solnstat = c.status;
    if (c.updated) mark_updated(lp);
    else if (lp->factor->positions32) luk::body<luk::TraitsDDim>(lp->factor)->updates = 0;
    else luk::body<luk::TraitsDNnz>(lp->factor)->updates = 0;
    double pi[3];
    ASSERT_EQ(lp_get_pi(env, lp, pi, 0, 2), 0) << "mode " << c.mode;
    for (int i = 0; i < 3; ++i) {
      double want = (c.recomputed ? solved[i] : installed[i]) / rf(lp, i);
      EXPECT_DOUBLE_EQ(pi[i], want) << "mode " << c.mode << " status " << c.status << " row " << i;
    }
  }
  lp_free_problem(env, &lp);
}

// A singular starting basis (x1 and the slack of row 1 both live in row 1
// only) is repaired with an artificial column for the equality row 0, which
// has no logical of its own.  x0 sits at its upper bound, 5e-7 / a short of
// what row 0 asks, so the artificial stays basic at that shortfall, inside the
// feasibility tolerance.  The slack of row 0 is b - a'x (the artificial's
// value), not 0; with a = 4 the rows are scaled.
TEST(SolutionTest, SlackOfARowHeldByAnArtificialColumnAgreesWithX) {
  struct Case {
    double a;
    bool dual;
  };
  const Case cases[] = {{1.0, true}, {1.0, false}, {4.0, true}, {4.0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("a ") + std::to_string(c.a) + (c.dual ? " dual" : " primal"));
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    ASSERT_EQ(st, 0);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNLPptr lp = VRNcreateprob(env, &st, "art");
    const double gap = 5e-7;
    double obj[] = {-1, 0}, lb[] = {0, 0}, ub[] = {1 - gap / c.a, 10}, rhs[] = {c.a, 5}, val[] = {c.a, 1};
    char sense[] = {'E', 'L'};
    int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 1};
    ASSERT_EQ(VRNcopylp(env, lp, 2, 2, VRN_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    int cstat[] = {VRN_AT_UPPER, VRN_BASIC}, rstat[] = {VRN_AT_LOWER, VRN_BASIC};
    ASSERT_EQ(VRNcopybase(env, lp, cstat, rstat), 0);
    ASSERT_EQ(c.dual ? VRNdualopt(env, lp) : VRNprimopt(env, lp), 0);
    ASSERT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
    double x[2], slack[2];
    ASSERT_EQ(VRNgetx(env, lp, x, 0, 1), 0);
    ASSERT_EQ(VRNgetslack(env, lp, slack, 0, 1), 0);
    ASSERT_EQ(VRNgetbase(env, lp, cstat, rstat), 0);
    EXPECT_EQ(rstat[0], VRN_BASIC);  // the artificial column holds row 0
    EXPECT_NEAR(x[0], 1 - gap / c.a, 1e-15);
    EXPECT_NEAR(slack[0], c.a - c.a * x[0], 1e-15);
    EXPECT_NEAR(slack[1], 5 - x[1], 1e-15);
    EXPECT_EQ(vtest::solution_fault(env, lp, true), "");
    double pinf = 0;
    ASSERT_EQ(VRNgetdblquality(env, lp, &pinf, VRN_MAX_PRIMAL_INFEAS), 0);
    EXPECT_GT(pinf, 0.5 * gap);  // the shortfall is reported, not hidden
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

}  // namespace
