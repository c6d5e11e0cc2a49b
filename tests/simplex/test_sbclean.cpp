// The superbasic clean-up as the MIP search calls it: on small Netlib models
// solved to their optimum, a nonbasic column made superbasic at a feasible
// value is pushed toward its nearer bound, either to that bound or into the
// basis where a basic variable blocks; the basis left holds no superbasic, is
// primal feasible, every other nonbasic column keeps its status and the rows
// hold at the point.  It runs through the problem's PrimalState or through
// one built for the call.  A basic column held at a fixed value blocks the
// push of a superbasic slack at once: the slack enters the basis at its
// value and the point does not move.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/param.h"
#include "simplex/shared/basic_solution_check.h"
#include "simplex/shared/basis_setup.h"
#include "simplex/primal/state.h"
#include "simplex/shared/superbasic_cleanup.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Every variable's value at the held basis: basic ones from the basic values,
// nonbasic ones at their bound (0 for a logical column), a superbasic at its
// listed value.
std::vector<double> point(const vrnlp *lp) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  std::vector<double> x(static_cast<size_t>(d->ncols_total), 0.0);
  for (int j = 0; j < d->ncols_total; ++j) {
    const int s = si->cstat[j];
    if (j < d->ncols_ext) x[j] = s == VRN_AT_UPPER ? d->ub[j] : s == VRN_AT_LOWER ? d->lb[j] : 0.0;
  }
  const SuperbasicList &sb = si->primal_superbasics;
  for (int e = 0; e < sb.count; ++e) x[sb.columns[e]] = sb.values[e];
  for (int p = 0; p < d->nrows; ++p) x[si->head[p]] = si->xbasic[p];
  return x;
}

// The largest |rhs - A x - slack coefficient x logical| over the rows, relative.
double row_residual(const vrnlp *lp, const std::vector<double> &x) {
  const ProblemData *d = lp->data;
  std::vector<double> r(d->rhs, d->rhs + d->nrows);
  for (int j = 0; j < d->ncols_ext; ++j)
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) r[d->matind[q]] -= d->matval[q] * x[j];
  for (int j = d->ncols_ext; j < d->ncols_total; ++j)
    r[d->slackrow[j - d->ncols_ext]] -= d->slackcoef[j - d->ncols_ext] * x[j];
  double worst = 0;
  for (int i = 0; i < d->nrows; ++i) worst = std::max(worst, std::fabs(r[i]) / (1 + std::fabs(d->rhs[i])));
  return worst;
}

struct CleanCase {
  const char *model;
  double where;       // the superbasic value at lb + where x (ub - lb), halved until feasible
  bool own_state;     // the PrimalState of the solve is freed first: the clean-up builds one
};

class SuperbasicCleanUp : public ::testing::TestWithParam<CleanCase> {};

TEST_P(SuperbasicCleanUp, PushesTowardTheNearerBoundAndLeavesAFeasibleBasis) {
  const CleanCase &t = GetParam();
  vtest::ApiEnv api;
  VRNsetintparam(api.env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(api.env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(api.env, VRN_PARAM_SCAIND, -1);
  VRNLPptr lp = vtest::read_netlib(api.env, t.model);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(VRNprimopt(api.env, lp), 0);
  ASSERT_EQ(VRNgetstat(api.env, lp), VRN_STAT_OPTIMAL);
  Environment *env = env_from_handle(api.env);
  ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  ASSERT_TRUE(lp_has_factor(lp));
  // A nonbasic column with a finite lower bound, made superbasic where the
  // basic values stay within their bounds (a fraction of its range, or of 1
  // above its lower bound when it has no upper one).
  int c = -1;
  for (int j = 0; j < d->ncols && c < 0; ++j)
    if (si->cstat[j] != VRN_BASIC && d->lb[j] > -1e20 && d->ub[j] - d->lb[j] > 1e-3) c = j;
  ASSERT_GE(c, 0);
  const bool upper = d->ub[c] < 1e20;
  const double span = upper ? d->ub[c] - d->lb[c] : 1.0;
  const std::vector<int> before_stat(si->cstat, si->cstat + d->ncols_total);
  double v = 0;
  bool feasible = false;
  for (double f = t.where; f > 1e-9 && !feasible; f *= 0.5) {
    v = d->lb[c] + f * span;
    const int idx[] = {c};
    ASSERT_EQ(spx_set_superbasic_values(env, lp, 1, idx, &v), 0);
    feasible = spx_find_primal_infeasible(env, lp) == SPX_NO_VARIABLE;
  }
  ASSERT_TRUE(feasible);
  ASSERT_EQ(si->cstat[c], VRN_FREE_SUPER);
  ASSERT_LT(row_residual(lp, point(lp)), 1e-9);
  if (t.own_state) {
    ASSERT_EQ(spx_free_primal_state(env, lp), 0);
    ASSERT_EQ(lp->primal_state, nullptr);
  }
  const int64_t it0 = si->itcnt, ph1 = si->phase1_cnt;
  ASSERT_EQ(spx_clean_superbasics(-1e75, env, lp, 0), 0);
  // One listed column, one push (a pivot or a bound move): one iteration,
  // made in phase 2 as the basis was feasible.
  EXPECT_EQ(si->itcnt, it0 + 1);
  EXPECT_EQ(si->phase1_cnt, ph1);
  if (t.own_state) {
    EXPECT_EQ(lp->primal_state, nullptr) << "the state built for the call stays";
  }
  // No superbasic left, the basis primal feasible, the rows hold.
  EXPECT_EQ(si->primal_superbasics.count, 0);
  for (int j = 0; j < d->ncols_total; ++j) EXPECT_NE(si->cstat[j], VRN_FREE_SUPER) << "column " << j;
  EXPECT_EQ(spx_find_primal_infeasible(env, lp), SPX_NO_VARIABLE);
  const std::vector<double> x = point(lp);
  EXPECT_LT(row_residual(lp, x), 1e-9);
  // The column moved from v toward its nearer bound, not past it.
  const bool up = upper && d->ub[c] - v <= v - d->lb[c];
  const double tol = 1e-9 * (1 + std::fabs(v));
  if (up) {
    EXPECT_GE(x[c], v - tol);
    EXPECT_LE(x[c], d->ub[c] + tol);
  } else {
    EXPECT_LE(x[c], v + tol);
    EXPECT_GE(x[c], d->lb[c] - tol);
  }
  if (si->cstat[c] != VRN_BASIC) {
    EXPECT_EQ(si->cstat[c], up ? VRN_AT_UPPER : VRN_AT_LOWER);
  }
  // One push: every other column nonbasic before and after kept its status.
  for (int j = 0; j < d->ncols_total; ++j) {
    if (j != c && before_stat[j] != VRN_BASIC && si->cstat[j] != VRN_BASIC) {
      EXPECT_EQ(si->cstat[j], before_stat[j]) << j;
    }
  }
  VRNfreeprob(api.env, &lp);
}

INSTANTIATE_TEST_SUITE_P(Netlib, SuperbasicCleanUp,
                         ::testing::Values(CleanCase{"afiro", 0.5, false}, CleanCase{"afiro", 0.25, true},
                                           CleanCase{"sc50a", 0.75, false}, CleanCase{"adlittle", 0.5, true},
                                           CleanCase{"adlittle", 0.1, false}),
                         [](const ::testing::TestParamInfo<CleanCase> &i) {
                           return std::string(i.param.model) + (i.param.own_state ? "_built" : "_kept") +
                                  std::to_string(i.index);
                         });

// min -x0 over x0 - x1 <= 0.5, x in [0, 1]: the optimum has x0 = 1 at its
// upper bound, x1 = 0.5 basic, the row tight.  x1 is held at 1 in place and
// the row's slack takes the room the move leaves (0.5) as a superbasic value:
// x1 is basic at its fixed value and blocks the push at once, so the slack
// enters the basis at 0.5, x1 leaves at 1, and the point stays where it was.
//
// With a minimum step of 0.1 the blocked push (step 0) is refused in both
// sweeps, so nothing moves until the one candidate is forced without a
// minimum step: the same pivot.
TEST(SuperbasicCleanUpTiny, AHeldBasicColumnBlocksAndThePointStays) {
  struct Run {
    bool own_state;
    double min_step;
  };
  for (const Run run : {Run{false, -1e75}, Run{true, -1e75}, Run{false, 0.1}, Run{true, 0.1}}) {
    const bool own_state = run.own_state;
    SCOPED_TRACE(std::string(own_state ? "built state" : "kept state") + ", minimum step " +
                 std::to_string(run.min_step));
    vtest::DenseModel model(1, {-1, 0}, {0, 0}, {1, 1}, {{1, -1}}, "L", {0.5});
    VRNsetintparam(model.env, VRN_PARAM_SCAIND, -1);
    VRNsetintparam(model.env, VRN_PARAM_PREIND, 0);
    const int cstat[] = {2, 1}, rstat[] = {0};
    ASSERT_EQ(VRNcopybase(model.env, model.lp, cstat, rstat), 0);
    ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(VRNprimopt(model.env, model.lp), 0);
    ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
    Environment *env = env_from_handle(model.env);
    vrnlp *lp = model.lp;
    ProblemData *d = lp->data;
    ASSERT_EQ(lp->solinfo->cstat[1], VRN_BASIC);
    d->lb[1] = 1.0;  // held in place at its new value
    ASSERT_EQ(spx_setup_from_basis(env, lp, 1, 0), 0);
    const int idx[] = {~0};
    const double val[] = {0.5};
    ASSERT_EQ(spx_set_superbasic_values(env, lp, 1, idx, val), 0);
    std::vector<double> x0 = point(lp);
    ASSERT_NEAR(x0[1], 1.0, 1e-12);
    ASSERT_NEAR(x0[0], 1.0, 1e-12);
    ASSERT_LT(row_residual(lp, x0), 1e-12);
    if (own_state) {
      ASSERT_EQ(spx_free_primal_state(env, lp), 0);
    }
    SolutionInfo *si = lp->solinfo;
    const int64_t it0 = si->itcnt;
    ASSERT_EQ(spx_clean_superbasics(run.min_step, env, lp, 0), 0);
    EXPECT_EQ(si->itcnt, it0 + 1) << "the one pivot is one iteration";
    EXPECT_EQ(si->primal_superbasics.count, 0);
    const int slack = d->ncols_ext;
    EXPECT_EQ(si->cstat[slack], VRN_BASIC);
    EXPECT_NE(si->cstat[1], VRN_BASIC);
    const std::vector<double> x1 = point(lp);
    EXPECT_NEAR(x1[0], 1.0, 1e-12);
    EXPECT_NEAR(x1[1], 1.0, 1e-12);
    EXPECT_NEAR(x1[slack], 0.5, 1e-12);
    EXPECT_EQ(spx_find_primal_infeasible(env, lp), SPX_NO_VARIABLE);
  }
}

// min x0 over x1 <= 0.5, x0 free with no row entries, x1 in [0, 1]: x0 is
// listed at a value so far from 0 that its push toward 0 has no limit, and no
// basic variable blocks it: a ray along which the objective falls.  The
// clean-up returns 0 and leaves the problem unbounded; when x1 is held at 1
// (its bounds both 1, nonbasic at the lower one) the row's slack is basic at
// -0.5, so the ray is met in phase 1 and the problem is infeasible instead.
TEST(SuperbasicCleanUpTiny, ARayEndsTheCleanUpWithTheProblemStatus) {
  struct Run {
    bool hold;       // x1 held at 1: the basis is infeasible
    int solnstat;    // 2 unbounded, 3 infeasible
  };
  for (const Run run : {Run{false, 2}, Run{true, 3}}) {
    for (const bool own_state : {false, true}) {
      SCOPED_TRACE(std::string(run.hold ? "phase 1" : "phase 2") + (own_state ? ", built state" : ", kept state"));
      vtest::DenseModel model(1, {1, 0}, {0, 0}, {1e20, 1}, {{0, 1}}, "L", {0.5});
      VRNsetintparam(model.env, VRN_PARAM_SCAIND, -1);
      VRNsetintparam(model.env, VRN_PARAM_PREIND, 0);
      ASSERT_EQ(VRNprimopt(model.env, model.lp), 0);
      ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
      Environment *env = env_from_handle(model.env);
      vrnlp *lp = model.lp;
      ProblemData *d = lp->data;
      SolutionInfo *si = lp->solinfo;
      ASSERT_NE(si->cstat[0], VRN_BASIC);
      ASSERT_NE(si->cstat[1], VRN_BASIC);
      d->lb[0] = -1e20;
      if (run.hold) d->lb[1] = 1.0;
      ASSERT_EQ(spx_setup_from_basis(env, lp, 1, 0), 0);
      const int idx[] = {0};
      const double val[] = {1e76};
      ASSERT_EQ(spx_set_superbasic_values(env, lp, 1, idx, val), 0);
      ASSERT_EQ(si->cstat[0], VRN_FREE_SUPER);
      ASSERT_EQ(spx_find_primal_infeasible(env, lp) == SPX_NO_VARIABLE, !run.hold);
      if (own_state) {
        ASSERT_EQ(spx_free_primal_state(env, lp), 0);
      }
      EXPECT_EQ(spx_clean_superbasics(-1e75, env, lp, 0), 0);
      EXPECT_EQ(lp->solnstat, run.solnstat);
      EXPECT_EQ(si->method, VRN_ALG_PRIMAL) << "the solve kind is restored";
    }
  }
}

// The pushes are logged as simplex iterations: at display 1 the first one
// (iteration 1 of the problem) starts the iteration log with its line; at
// display 0 nothing is printed.
TEST(SuperbasicCleanUpTiny, PushesAreLoggedAtDisplayOne) {
  for (const int disp : {0, 1}) {
    SCOPED_TRACE("display " + std::to_string(disp));
    vtest::DenseModel model(1, {-1, 0}, {0, 0}, {1, 1}, {{1, -1}}, "L", {0.5});
    VRNsetintparam(model.env, VRN_PARAM_SCAIND, -1);
    VRNsetintparam(model.env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, 0);
    const int cstat[] = {2, 1}, rstat[] = {0};
    ASSERT_EQ(VRNcopybase(model.env, model.lp, cstat, rstat), 0);
    ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(VRNprimopt(model.env, model.lp), 0);
    ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
    Environment *env = env_from_handle(model.env);
    vrnlp *lp = model.lp;
    ASSERT_EQ(lp->solinfo->itcnt, 0) << "the start was optimal";
    lp->data->lb[1] = 1.0;
    ASSERT_EQ(spx_setup_from_basis(env, lp, 1, 0), 0);
    const int idx[] = {~0};
    const double val[] = {0.5};
    ASSERT_EQ(spx_set_superbasic_values(env, lp, 1, idx, val), 0);
    VRNCHANNELptr cres = nullptr, cwarn = nullptr, cerr = nullptr, clog = nullptr;
    ASSERT_EQ(VRNgetchannels(model.env, &cres, &cwarn, &cerr, &clog), 0);
    vtest::TextCapture res;
    ASSERT_EQ(VRNaddfuncdest(model.env, cres, &res, &vtest::TextCapture::put), 0);
    VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, disp);
    ASSERT_EQ(spx_clean_superbasics(-1e75, env, lp, 0), 0);
    VRNdelfuncdest(model.env, cres, &res, &vtest::TextCapture::put);
    EXPECT_EQ(lp->solinfo->itcnt, 1);
    if (disp == 0) {
      EXPECT_EQ(res.text, "");
    } else {
      EXPECT_NE(res.text.find("Iteration log . . ."), std::string::npos) << res.text;
      EXPECT_NE(res.text.find("Iteration:     1 "), std::string::npos) << res.text;
    }
  }
}

// 1e-9 x0 + x1 = 0 with x0 in [0, 1e6] (free with free_x0), x1 in
// [-5e-4, 1] at its lower bound and the row's slack basic at 0: x0 is listed
// at 5e5, where the row holds.  The fixed slack blocks its push in both
// directions long before either bound, at a pivot far below any pivot
// threshold.  With own_state the PrimalState of the solve is freed, so that
// the clean-up builds one.
void list_blocked_x0(vtest::DenseModel &model, bool free_x0, bool own_state) {
  VRNsetintparam(model.env, VRN_PARAM_SCAIND, -1);
  VRNsetintparam(model.env, VRN_PARAM_PREIND, 0);
  const int cstat[] = {0, 0}, rstat[] = {1};
  ASSERT_EQ(VRNcopybase(model.env, model.lp, cstat, rstat), 0);
  ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(VRNprimopt(model.env, model.lp), 0);
  ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
  Environment *env = env_from_handle(model.env);
  vrnlp *lp = model.lp;
  ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  ASSERT_EQ(si->cstat[d->ncols_ext], VRN_BASIC);
  if (free_x0) {
    d->lb[0] = -1e20;
    d->ub[0] = 1e20;
  }
  d->lb[1] = -5e-4;
  ASSERT_EQ(spx_setup_from_basis(env, lp, 1, 0), 0);
  const int idx[] = {0};
  const double val[] = {5e5};
  ASSERT_EQ(spx_set_superbasic_values(env, lp, 1, idx, val), 0);
  ASSERT_EQ(si->cstat[0], VRN_FREE_SUPER);
  ASSERT_LT(row_residual(lp, point(lp)), 1e-12);
  if (own_state) {
    ASSERT_EQ(spx_free_primal_state(env, lp), 0);
  }
}

// Every push of the blocked x0 is refused, so the second sweep (no minimum
// step) moves x0 straight to its upper bound (the tie goes up); that move is
// the clean-up's one iteration.
TEST(SuperbasicCleanUpTiny, ARefusedPushMovesToTheBoundAndCountsAnIteration) {
  for (const bool own_state : {false, true}) {
    SCOPED_TRACE(own_state ? "built state" : "kept state");
    vtest::DenseModel model(1, {0, 0}, {0, 0}, {1e6, 1}, {{1e-9, 1}}, "E", {0});
    list_blocked_x0(model, false, own_state);
    if (HasFatalFailure()) return;
    vrnlp *lp = model.lp;
    SolutionInfo *si = lp->solinfo;
    const int64_t it0 = si->itcnt;
    ASSERT_EQ(spx_clean_superbasics(-1e75, env_from_handle(model.env), lp, 0), 0);
    EXPECT_EQ(si->primal_superbasics.count, 0);
    EXPECT_EQ(si->cstat[0], VRN_AT_UPPER);
    EXPECT_EQ(si->cstat[lp->data->ncols_ext], VRN_BASIC);
    EXPECT_EQ(si->itcnt, it0 + 1);
  }
}

// The blocked x0 free: it has no bound to go to, so a refused push moves it
// to zero, where a free nonbasic column sits (status 3, off the list), and
// the basic values follow the move.  Both with no minimum step (the second
// sweep's straight move) and with the small negative one the primal simplex
// passes (the forced step after the sweeps); a free column left listed would
// have the primal simplex resume, find the same optimum at once and call the
// clean-up again without end.
TEST(SuperbasicCleanUpTiny, ARefusedFreeColumnMovesToZero) {
  for (const double min_step : {-1e75, -1e-10}) {
    for (const bool own_state : {false, true}) {
      SCOPED_TRACE(std::string(own_state ? "built state" : "kept state") + ", minimum step " +
                   std::to_string(min_step));
      vtest::DenseModel model(1, {0, 0}, {0, 0}, {1e6, 1}, {{1e-9, 1}}, "E", {0});
      list_blocked_x0(model, true, own_state);
      if (HasFatalFailure()) return;
      vrnlp *lp = model.lp;
      SolutionInfo *si = lp->solinfo;
      const int64_t it0 = si->itcnt;
      ASSERT_EQ(spx_clean_superbasics(min_step, env_from_handle(model.env), lp, 0), 0);
      EXPECT_EQ(si->primal_superbasics.count, 0);
      EXPECT_EQ(si->cstat[0], VRN_FREE_SUPER);
      EXPECT_EQ(si->cstat[lp->data->ncols_ext], VRN_BASIC);
      EXPECT_EQ(si->itcnt, it0 + 1);
      const std::vector<double> x = point(lp);
      EXPECT_EQ(x[0], 0.0);
      EXPECT_LT(row_residual(lp, x), 1e-12);
    }
  }
}

// Nothing listed: nothing to do, before a solve and after one.
TEST(SuperbasicCleanUpTiny, NothingListedChangesNothing) {
  vtest::DenseModel model(1, {-1, 0}, {0, 0}, {1, 1}, {{1, -1}}, "L", {0.5});
  Environment *env = env_from_handle(model.env);
  EXPECT_EQ(spx_clean_superbasics(-1e75, env, model.lp, 1), 0);
  ASSERT_EQ(VRNprimopt(model.env, model.lp), 0);
  EXPECT_EQ(spx_clean_superbasics(-1e75, env, model.lp, 1), 0);
  EXPECT_EQ(model.lp->solinfo->primal_superbasics.count, 0);
}

}  // namespace
