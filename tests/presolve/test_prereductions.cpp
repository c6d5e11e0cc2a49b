// The presolve reductions built on the factorization and on implied bounds:
// dependent equality rows, rows settled by implied column bounds, bound
// strengthening and the relaxed bounds of the presolved problem.  Each is run
// directly on the record of a crafted model, and end to end on small Netlib
// models, where the final solution and the values postsolve maps back are
// checked independently and the reference solution of hidden 1085 = 3 is
// never cut off.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "postsolve_check.h"
#include "presolve/records/record_int.h"
#include "presolve/records/edits.h"
#include "presolve/presolve.h"
#include "presolve/linear/linear.h"
#include "presolve/setup/setup.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/records/task_share.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/lifecycle.h"
#include "optimality.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/infinity.h"
#include "runtime/param.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// A small model built through the API: rows given by sense, rhs and dense
// coefficients.
struct Tiny : vtest::DenseModel {
  Tiny(int objsen, std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
       std::vector<std::vector<double>> rows, std::string sense, std::vector<double> rhs)
      : DenseModel(objsen, obj, lb, ub, rows, sense, rhs, {}, {{VRN_PARAM_SIMDISPLAY, 0}}) {}
  ~Tiny() {
    if (lp) pre_discard_presolve(env, lp);
  }
  // The record of the model as loaded (no reduction run yet).
  PresolveRecord *setup() {
    EXPECT_EQ(pre_setup_presolve(env, lp, 1, nullptr), 0);
    return lp->presolve;
  }
};

// The settings that switch the reductions of this file on.
void reductions_on(VRNENVptr env) {
  VRNsetintparam(env, VRN_PARAM_DEPIND, 3);
  VRNsetintparam(env, VRN_PARAM_BNDSTRENIND, 1);
}

}  // namespace

TEST(DependentRows, RepeatedEqualityIsRemovedAndAContradictionIsInfeasible) {
  struct Case {
    double rhs2;   // right-hand side of 2x + 2y (the first row is x + y = 1)
    int status;    // of the search
    int removed;   // rows removed
  };
  // EPRHS 1e-6: a residual below it goes, above 100 times it is infeasible,
  // in between both rows stay.
  for (Case c : {Case{2.0, 0, 1}, Case{2.0000001, 0, 1}, Case{2.00002, 0, 0}, Case{3.0, 1117, 0}}) {
    SCOPED_TRACE(c.rhs2);
    Tiny t(1, {1, 2, 1}, {0, 0, 0}, {10, 10, 10}, {{1, 1, 0}, {2, 2, 0}, {0, 1, 1}}, "EEG", {1, c.rhs2, 0.5});
    VRNsetdblparam(t.env, VRN_PARAM_EPRHS, 1e-6);
    PresolveRecord *rec = t.setup();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(pre_dependent_rows(t.env, t.lp, 1), c.status);
    int removed = 0;
    for (int i = 0; i < 3; ++i) removed += rec->row_active[i] < 0;
    EXPECT_EQ(removed, c.removed);
    EXPECT_GE(rec->row_active[2], 0);  // the inequality row is never examined
  }
}

TEST(DependentRows, SettingsDecideWhetherTheSearchRuns) {
  // Three copies of one equality: with DEPIND 3 presolve removes two and the
  // problem still solves to its optimum; the report shows the removals.
  for (int depind : {0, 3}) {
    Tiny t(1, {1, 2}, {0, 0}, {10, 10}, {{1, 1}, {2, 2}, {3, 3}}, "EEE", {1, 2, 3});
    VRNsetintparam(t.env, VRN_PARAM_DEPIND, depind);
    // Keep the parallel-row search from settling it first.
    VRNsetlongparam(t.env, 1145, 1LL << 10);
    EXPECT_EQ(pre_run_presolve(t.env, t.lp, 1, nullptr), 0);
    if (depind == 3) {
      ASSERT_NE(t.lp->presolve, nullptr);
      int removed = 0;
      for (int i = 0; i < 3; ++i) removed += t.lp->presolve->row_active[i] < 0;
      EXPECT_GE(removed, 2);
    }
    pre_discard_presolve(t.env, t.lp);
    EXPECT_EQ(VRNprimopt(t.env, t.lp), 0);
    double z = 0;
    VRNgetobjval(t.env, t.lp, &z);
    EXPECT_NEAR(z, 1.0, 1e-9);
  }
}

// Two parallel inequalities merged into one row with equal sides, the lower
// side the kept row's own and the upper side the removed row's; an implied-free
// column singleton then takes the merged row away with a negative dual.  The
// negative dual says the upper side is the one held, so postsolve must give it
// to the removed row: left on the kept row, a 'G' row, it has the wrong sign
// and the mapped-back basis is not dual feasible.
TEST(ParallelRows, AMergedEqualityHandsANegativeDualToTheRowThatGaveTheUpperSide) {
  //        y    z    w
  // min        -z  + w
  //   p:   y +  z          >=  1
  //   q:  -y -  z          >= -1   (p's upper side y + z <= 1)
  //   r:   y       -  w    <=  0
  // y in [0, 1] keeps z implied free in p; the optimum is z = 1, y = w = 0.
  Tiny t(1, {0, -1, 1}, {0, 0, 0}, {1, 10, 5}, {{1, 1, 0}, {-1, -1, 0}, {1, 0, -1}}, "GGL", {1, -1, 0});
  VRNsetintparam(t.env, VRN_PARAM_REDUCE, 1);
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(t.env, t.lp, &model));
  ASSERT_EQ(pre_run_presolve(t.env, t.lp, 2, nullptr), 0);
  ASSERT_NE(t.lp->presolve, nullptr);
  double z = 0;
  ASSERT_NO_FATAL_FAILURE(pcheck::check_postsolved(t.env, t.lp, model, &z));
  EXPECT_NEAR(z, -1.0, 1e-9);
}

TEST(ImpliedBoundRows, RedundantRowGoesAndAnUnreachableOneIsInfeasible) {
  // Row 0: x + y (<= 5 | >= 5); row 1: x - z <= 0; 0 <= z <= 1, 0 <= y <= 2, x >= 0.
  // Row 1 implies x <= 1, so row 0's activity is at most 3.
  {
    Tiny t(1, {1, 1, 1}, {0, 0, 0}, {kInf, 2, 1}, {{1, 1, 0}, {1, 0, -1}}, "LL", {5, 0});
    PresolveRecord *rec = t.setup();
    EXPECT_EQ(pre_implied_bound_rows(t.env, t.lp), 0);
    EXPECT_LT(rec->row_active[0], 0);
    EXPECT_GE(rec->row_active[1], 0);
  }
  {
    Tiny t(1, {1, 1, 1}, {0, 0, 0}, {kInf, 2, 1}, {{1, 1, 0}, {1, 0, -1}}, "GL", {5, 0});
    t.setup();
    EXPECT_EQ(pre_implied_bound_rows(t.env, t.lp), 1117);
    EXPECT_NE(t.out.text.find("Implied bounds make row 'c1' infeasible.\n"), std::string::npos) << t.out.text;
  }
  {
    // Two copies of x + y <= 4 with x, y >= 0: the bounds each implies leave
    // the other one binding; neither goes.
    Tiny t(1, {-1, -1}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, 1}}, "LL", {4, 4});
    PresolveRecord *rec = t.setup();
    EXPECT_EQ(pre_implied_bound_rows(t.env, t.lp), 0);
    EXPECT_GE(rec->row_active[0], 0);
    EXPECT_GE(rec->row_active[1], 0);
  }
  {
    // x - y <= 0, y - x <= 0 and x + y <= 30 with x, y in [0, 10]: the first
    // two imply nothing tighter than the bounds, the third has at most 20 and
    // goes; the first two stay.
    Tiny t(1, {-1, -1}, {0, 0}, {10, 10}, {{1, -1}, {-1, 1}, {1, 1}}, "LLL", {0, 0, 30});
    PresolveRecord *rec = t.setup();
    EXPECT_EQ(pre_implied_bound_rows(t.env, t.lp), 0);
    EXPECT_LT(rec->row_active[2], 0);
    EXPECT_GE(rec->row_active[0], 0);
    EXPECT_GE(rec->row_active[1], 0);
  }
}

TEST(BoundStrengthening, PropagationAndImpliedBounds) {
  {
    // Free x in x + y <= 4 with 0 <= y <= 1: x gets the upper bound 4.
    Tiny t(1, {1, 1}, {-kInf, 0}, {kInf, 1}, {{1, 1}}, "L", {4});
    PresolveRecord *rec = t.setup();
    std::vector<double> up(2), lo(2);
    ASSERT_EQ(pre_strengthen_bounds(t.env, rec, up.data(), lo.data()), 0);
    EXPECT_DOUBLE_EQ(up[0], 4);
    EXPECT_LE(lo[0], -1e20);
    EXPECT_DOUBLE_EQ(up[1], 1);
  }
  {
    // A value of 1e11 derived by propagation is not set: the row keeps its
    // infinite count and does not propagate it further (z stays free).
    Tiny t(1, {1, 1, 1}, {-kInf, 0, -kInf}, {kInf, 1, kInf}, {{1, 1, 0}, {1, 0, -1}}, "LG", {1e11, 0});
    PresolveRecord *rec = t.setup();
    std::vector<double> up(3), lo(3);
    ASSERT_EQ(pre_strengthen_bounds(t.env, rec, up.data(), lo.data()), 0);
    EXPECT_EQ(rec->row_max_inf[0], 1);
    EXPECT_GE(up[2], 1e20);
  }
  {
    // A chain: x - y <= 0 and y <= 3 (bound) give x <= 3, then x + z >= 1
    // with z <= 0.5 gives x >= 0.5.
    Tiny t(1, {1, 1, 1}, {-kInf, -kInf, -kInf}, {kInf, 3, 0.5}, {{1, -1, 0}, {1, 0, 1}}, "LG", {0, 1});
    PresolveRecord *rec = t.setup();
    std::vector<double> up(3), lo(3);
    ASSERT_EQ(pre_strengthen_bounds(t.env, rec, up.data(), lo.data()), 0);
    EXPECT_NEAR(up[0], 3, 1e-12);
    EXPECT_NEAR(lo[0], 0.5, 1e-12);
  }
  {
    // The end-phase step keeps the relaxation 10000 * EPRHS and tags the column.
    Tiny t(1, {1, 1}, {-kInf, 0}, {kInf, 1}, {{1, 1}}, "L", {4});
    VRNsetdblparam(t.env, VRN_PARAM_EPRHS, 1e-6);
    PresolveRecord *rec = t.setup();
    ASSERT_EQ(pre_apply_bound_strengthening(t.env, t.lp, rec), 0);
    EXPECT_DOUBLE_EQ(rec->ub[0], 4 + 1e-2);
    ASSERT_NE(rec->strengthened_cols, nullptr);
    EXPECT_EQ(rec->strengthened_cols[0], 1);
    EXPECT_EQ(rec->strengthened_cols[1], 0);
  }
  {
    // Contradicting implied bounds: x + y >= 5 and x + y <= 1 with y in [0, 1].
    Tiny t(1, {1, 1}, {-kInf, 0}, {kInf, 1}, {{1, 1}, {1, 1}}, "GL", {5, 1});
    PresolveRecord *rec = t.setup();
    EXPECT_EQ(pre_apply_bound_strengthening(t.env, t.lp, rec), 1117);
    EXPECT_NE(t.out.text.find("Bound infeasibility column 'x1'.\n"), std::string::npos) << t.out.text;
  }
}

TEST(RelaxedBounds, BoundsImpliedByTheRowsBecomeInfinite) {
  struct Case {
    std::vector<double> lb, ub;
    std::vector<double> alt_lb, alt_ub;
  };
  // One row x + y <= 4.
  for (const Case &c : {
           // x <= 5 is implied (x <= 4 - 0); y has no upper bound to relax.
           Case{{0, 0}, {5, kInf}, {0, 0}, {kInf, kInf}},
           // Both upper bounds 4 are implied: relaxing one touches only the
           // maximum activity, which the other's test does not use.
           Case{{0, 0}, {4, 4}, {0, 0}, {kInf, kInf}},
           // Free columns are skipped.
           Case{{-kInf, 0}, {kInf, 1}, {-kInf, 0}, {kInf, 1}},
       }) {
    Tiny t(1, {1, 1}, c.lb, c.ub, {{1, 1}}, "L", {4});
    vrnlp *p = t.lp;
    ASSERT_EQ(pre_relax_implied_bounds(t.env, p), 0);
    ASSERT_NE(p->data->alt_lb, nullptr);
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(p->data->alt_lb[j] <= -1e20, c.alt_lb[j] <= -1e20) << j;
      EXPECT_EQ(p->data->alt_ub[j] >= 1e20, c.alt_ub[j] >= 1e20) << j;
      if (c.alt_ub[j] < 1e20) {
        EXPECT_EQ(p->data->alt_ub[j], c.alt_ub[j]);
      }
    }
  }
  {
    // x + y <= 4, x >= 1 and y <= 5: the lower bound of x is not implied (the
    // row bounds x from above only); y's upper bound 5 is implied (4 - 1 = 3).
    Tiny t(1, {1, 1}, {1, 0}, {kInf, 5}, {{1, 1}}, "L", {4});
    ASSERT_EQ(pre_relax_implied_bounds(t.env, t.lp), 0);
    EXPECT_EQ(t.lp->data->alt_lb[0], 1);
    EXPECT_GE(t.lp->data->alt_ub[1], 1e20);
  }
}

// End to end on small models with the reductions of this file switched on:
// the optimum, the independent check of the final solution and of the values
// postsolve maps back, and no reference-solution violation.
TEST(PresolveReductions, SmallModelsStayOptimalWithTheReductionsOn) {
  long long before = pre_reference_violation_count();
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105"}) {
    SCOPED_TRACE(name);
    double opt = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &opt));
    for (int h1085 : {0, 3}) {
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
      reductions_on(env);
      VRNsetintparam(env, 1085, h1085);
      VRNLPptr lp = vtest::read_netlib(env, name);
      ASSERT_NE(lp, nullptr);
      vtest::LpModel model;
      ASSERT_TRUE(vtest::read_lp_model(env, lp, &model));
      std::vector<double> x(model.n), pi(model.m);
      if (h1085 == 0) {
        // The values postsolve maps back, before the final run.
        ASSERT_EQ(pre_run_presolve(env, lp, 2, nullptr), 0);
        if (lp->presolve) {
          double z = 0;
          ASSERT_NO_FATAL_FAILURE(pcheck::check_postsolved(env, lp, model, &z));
          pre_discard_presolve(env, lp);
        }
      }
      ASSERT_EQ(VRNlpopt(env, lp), 0);
      EXPECT_EQ(VRNgetstat(env, lp), 1);
      double z = 0;
      VRNgetobjval(env, lp, &z);
      EXPECT_TRUE(vtest::near_optimum(z, opt)) << z << " against " << opt;
      ASSERT_EQ(VRNsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
      EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi}), "");
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
  EXPECT_EQ(pre_reference_violation_count(), before);
}

// Switching off one of these reductions at a time through its mask bit
// (dependent rows 0, implied-bound rows 11, bound strengthening 17, relaxed
// bounds 18) leaves every optimum unchanged.
TEST(PresolveReductions, EachMaskBitSwitchedOffLeavesTheOptimum) {
  for (int bit : {0, 11, 17, 18}) {
    for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b"}) {
      SCOPED_TRACE(std::string(name) + " bit " + std::to_string(bit));
      double opt = 0;
      ASSERT_TRUE(vtest::known_optimum("netlib", name, &opt));
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
      reductions_on(env);
      VRNsetlongparam(env, 1145, 1LL << bit);
      VRNLPptr lp = vtest::read_netlib(env, name);
      ASSERT_NE(lp, nullptr);
      ASSERT_EQ(VRNdualopt(env, lp), 0);
      EXPECT_EQ(VRNgetstat(env, lp), 1);
      double z = 0;
      VRNgetobjval(env, lp, &z);
      EXPECT_TRUE(vtest::near_optimum(z, opt)) << z << " against " << opt;
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
}

// The bits stop their reductions: with bit 0 set the three copies of one
// equality stay for the parallel-row search (masked too) to leave alone; the
// aggregator (bit 14), which would substitute through them, is masked as well.
TEST(PresolveReductions, MaskBitsStopTheirReductions) {
  Tiny t(1, {1, 2}, {0, 0}, {10, 10}, {{1, 1}, {2, 2}, {3, 3}}, "EEE", {1, 2, 3});
  VRNsetintparam(t.env, VRN_PARAM_DEPIND, 3);
  VRNsetlongparam(t.env, 1145, (1LL << 14) | (1LL << 10) | 1LL);
  ASSERT_EQ(pre_run_presolve(t.env, t.lp, 1, nullptr), 0);
  if (t.lp->presolve) {
    for (int i = 0; i < 3; ++i) EXPECT_GE(t.lp->presolve->row_active[i], 0) << i;
  }
}

// The end-of-pass searches compare only the lines near the changes of the
// pass (the second queue set) when the change queues are on, everything when
// they are off (hidden 1104 = 0): both roads reach the optimum, the reference
// solution is never cut off, and a repeated run gives the same reduced size.
TEST(PresolveReductions, SecondQueueSetAndFullSearchBothKeepTheOptimum) {
  long long before = pre_reference_violation_count();
  for (const char *name : {"sc105", "share2b", "scagr7", "stocfor1"}) {
    double opt = 0;
    if (!vtest::known_optimum("netlib", name, &opt)) continue;
    for (int queues : {1, 0}) {
      SCOPED_TRACE(std::string(name) + " queues " + std::to_string(queues));
      long long dims[2][2] = {};
      for (int run = 0; run < 2; ++run) {
        int st = 0;
        VRNENVptr env = VRNopenVIRNO(&st);
        VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
        VRNsetintparam(env, 1104, queues);
        VRNsetintparam(env, 1085, run == 0 ? 3 : 0);
        VRNLPptr lp = vtest::read_netlib(env, name);
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(pre_run_presolve(env, lp, 1, nullptr), 0);
        if (lp->presolve && lp->presolve->reduced) {
          dims[run][0] = lp->presolve->reduced->data->nrows;
          dims[run][1] = lp->presolve->reduced->data->ncols;
        }
        pre_discard_presolve(env, lp);
        ASSERT_EQ(VRNprimopt(env, lp), 0);
        double z = 0;
        VRNgetobjval(env, lp, &z);
        EXPECT_TRUE(vtest::near_optimum(z, opt)) << z << " against " << opt;
        VRNfreeprob(env, &lp);
        VRNcloseVIRNO(&env);
      }
      EXPECT_EQ(dims[0][0], dims[1][0]);
      EXPECT_EQ(dims[0][1], dims[1][1]);
    }
  }
  EXPECT_EQ(pre_reference_violation_count(), before);
}

// The dual handed to the optimizer (VRN_PARAM_PREDUAL 1): the presolved
// problem is the dual of the reduced LP; solving it and mapping its solution
// back gives values that are optimal in the original problem (independent
// check), and both simplex entries reach the optimum from the mapped basis.
TEST(DualFormation, FormedDualMapsBackToAnOptimalSolution) {
  long long before = pre_reference_violation_count();
  int formed = 0, bound_columns = 0;
  for (const char *name : {"afiro", "sc50a", "sc50b", "adlittle", "blend", "share2b", "kb2", "sc105", "stocfor1"}) {
    double opt = 0;
    if (!vtest::known_optimum("netlib", name, &opt)) continue;
    SCOPED_TRACE(name);
    for (int method : {1, 2}) {
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
      VRNsetintparam(env, VRN_PARAM_PREDUAL, 1);
      VRNLPptr lp = vtest::read_netlib(env, name);
      ASSERT_NE(lp, nullptr);
      vtest::LpModel model;
      ASSERT_TRUE(vtest::read_lp_model(env, lp, &model));
      std::vector<double> x(model.n), pi(model.m);
      ASSERT_EQ(pre_run_presolve(env, lp, method, nullptr), 0);
      ASSERT_NE(lp->presolve, nullptr);
      if (vrnlp *red = lp->presolve->reduced) {
        bool ranged = false;
        for (int i = 0; i < model.m; ++i) ranged = ranged || model.sense[i] == 'R';
        // A model without ranged rows (none of these reduces into one) gets its dual.
        if (!ranged) {
          EXPECT_EQ(lp->presolve->dual_formed, 1);
        }
        if (lp->presolve->dual_formed == 1) {
          EXPECT_EQ(red->data->objsen, -1);
          ++formed;
          for (PostsolveRecord *r = lp->presolve->stack; r; r = r->next) bound_columns += r->kind == PK_DUAL_BOUND_COLUMN;
        }
        SCOPED_TRACE("method " + std::to_string(method));
        double z = 0;
        ASSERT_NO_FATAL_FAILURE(pcheck::check_postsolved(env, lp, model, &z, method == 1 ? VRNdualopt : VRNprimopt));
        EXPECT_TRUE(vtest::near_optimum(z, opt)) << z << " against " << opt;
      }
      pre_discard_presolve(env, lp);
      VRNsetintparam(env, 1085, method == 1 ? 3 : 0);
      ASSERT_EQ(method == 1 ? VRNprimopt(env, lp) : VRNdualopt(env, lp), 0);
      EXPECT_EQ(VRNgetstat(env, lp), 1);
      double z = 0;
      VRNgetobjval(env, lp, &z);
      EXPECT_TRUE(vtest::near_optimum(z, opt)) << z << " against " << opt;
      ASSERT_EQ(VRNsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
      EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi}), "");
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
  EXPECT_GE(formed, 10);
  EXPECT_GT(bound_columns, 0);  // the row-dual-bound step removed singleton columns for the dual
  EXPECT_EQ(pre_reference_violation_count(), before);
}

TEST(DualFormation, DualOfACraftedModel) {
  // min x1 + 2 x2 + 3 x3 s.t. x1 + x2 >= 2, x2 + x3 >= 3, x1 - x3 <= 1, with
  // x1 in [0, 4], x2 >= 0 and x3 in [-1, 5] (bound columns of each kind),
  // against a direct solve without presolve.
  const std::vector<double> obj = {1, 2, 3}, lb = {0, 0, -1}, ub = {4, kInf, 5};
  const std::vector<std::vector<double>> rows = {{1, 1, 0}, {0, 1, 1}, {1, 0, -1}};
  double direct = 0;
  {
    Tiny t(1, obj, lb, ub, rows, "GGL", {2, 3, 1});
    VRNsetintparam(t.env, VRN_PARAM_PREIND, 0);
    ASSERT_EQ(VRNprimopt(t.env, t.lp), 0);
    VRNgetobjval(t.env, t.lp, &direct);
  }
  for (int objsen : {1, -1}) {
    // The maximisation of the negated objective has the same solution.
    std::vector<double> c = obj;
    if (objsen < 0) {
      for (double &v : c) v = -v;
    }
    Tiny t(objsen, c, lb, ub, rows, "GGL", {2, 3, 1});
    VRNsetintparam(t.env, VRN_PARAM_PREDUAL, 1);
    VRNsetintparam(t.env, VRN_PARAM_REDUCE, 1);  // primal reductions only: the model stays for the dual
    vtest::LpModel model;
    ASSERT_TRUE(vtest::read_lp_model(t.env, t.lp, &model));
    ASSERT_EQ(VRNprimopt(t.env, t.lp), 0);
    EXPECT_EQ(VRNgetstat(t.env, t.lp), 1);
    double z = 0;
    VRNgetobjval(t.env, t.lp, &z);
    EXPECT_NEAR(z, objsen * direct, 1e-9);
    std::vector<double> x(3), pi(3);
    ASSERT_EQ(VRNsolution(t.env, t.lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
    EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi}), "");
  }
}

// A cost singleton whose price puts its row's dual away from zero leaves for
// the formed dual at its zero bound; mapped back, it takes up the slack the
// other columns leave in its row, since the row must be tight.  Both rows of
// the table below (an 'L' row with s >= 0 at a negative cost, a 'G' row with
// s <= 0 at a positive cost) have the optimum x2 = 3, s = 7 (or -7) with the
// objective -1, and no solution with s = 0 is optimal.
TEST(DualFormation, CostSingletonTakesTheSlackOfItsTightRow) {
  struct Case {
    const char *sense;
    double s_cost, s_lb, s_ub, rhs0, s_opt;
  };
  for (const Case &c : {Case{"LGGL", -1, 0, kInf, 10, 7}, Case{"GGGL", 1, -kInf, 0, 10, -7}}) {
    SCOPED_TRACE(c.sense);
    // min x1 + 2 x2 + 3 x3 + cost s s.t. x1 + x2 + x3 + s (sense) 10,
    // x1 + x2 >= 2, x2 + x3 >= 3, x1 - x3 <= 1, x >= 0.  For the 'G' case the
    // row reads -(x1 + x2 + x3) + s >= -10 and s = -7.
    const double sign = c.sense[0] == 'L' ? 1.0 : -1.0;
    Tiny t(1, {1, 2, 3, c.s_cost}, {0, 0, 0, c.s_lb}, {kInf, kInf, kInf, c.s_ub},
           {{sign, sign, sign, 1}, {1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, -1, 0}}, c.sense, {sign * c.rhs0, 2, 3, 1});
    VRNsetintparam(t.env, VRN_PARAM_PREDUAL, 1);
    vtest::LpModel model;
    ASSERT_TRUE(vtest::read_lp_model(t.env, t.lp, &model));
    ASSERT_EQ(pre_run_presolve(t.env, t.lp, 1, nullptr), 0);
    ASSERT_NE(t.lp->presolve, nullptr);
    ASSERT_NE(t.lp->presolve->reduced, nullptr);
    ASSERT_EQ(t.lp->presolve->dual_formed, 1);
    int bound_columns = 0;
    for (PostsolveRecord *r = t.lp->presolve->stack; r; r = r->next) bound_columns += r->kind == PK_DUAL_BOUND_COLUMN;
    EXPECT_EQ(bound_columns, 1);
    double z = 0;
    ASSERT_NO_FATAL_FAILURE(pcheck::check_postsolved(t.env, t.lp, model, &z, VRNdualopt));
    EXPECT_NEAR(z, -1.0, 1e-9);
    std::vector<double> x(4);
    ASSERT_EQ(post_build_original_solution(t.env, t.lp, x.data(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_NEAR(x[3], c.s_opt, 1e-9);
  }
}

// The automatic decision (VRN_PARAM_PREDUAL 0) for the simplex methods: the
// dual for at least 5000 active rows and at most a quarter as many active
// columns; not for 4999 rows or one column more.  For the barrier: the dual
// when its normal matrix is much cheaper (5000 rows of three entries over 1250
// columns: A·Aᵀ takes about 66 entries a column, AᵀA three a row); never with
// more than five times as many columns as rows, below the cost 5000 or with
// as many rows as columns.  (The end-to-end solve of such a model is in the
// Netlib suite and the barrier's tests.)
TEST(DualFormation, AutomaticDecisionBySize) {
  struct Case {
    int m, n, method, formed;
  };
  for (Case c : {Case{5000, 1250, 1, 1}, Case{5000, 1251, 2, 0}, Case{4999, 1000, 1, 0}, Case{5000, 1250, 4, 1},
                 Case{200, 1001, 4, 0}, Case{40, 30, 4, 0}, Case{3000, 3000, 4, 0}}) {
    SCOPED_TRACE(std::to_string(c.m) + " x " + std::to_string(c.n) + " method " + std::to_string(c.method));
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNLPptr lp = vtest::sparse_lp(env, c.m, c.n);
    ASSERT_EQ(pre_setup_presolve(env, lp, c.method, nullptr), 0);
    PresolveRecord *rec = lp->presolve;
    rec->dual_mode = 0;
    EXPECT_EQ(pre_decide_dual(env, rec), 0);
    EXPECT_EQ(rec->dual_mode, c.formed ? 1 : -1);
    pre_discard_presolve(env, lp);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

// The dual is considered for the simplex and barrier methods, or when PREDUAL
// asks for it: PREDUAL 0 with another method (automatic, sifting, Benders)
// gives -1 at set-up, with the primal 0; PREDUAL 1 gives 1 with any method but
// Benders.
TEST(DualFormation, SetupDualModeByMethodAndPredual) {
  struct Case {
    int method, predual, dual_mode;
  };
  for (Case c : {Case{1, 0, 0}, Case{2, 0, 0}, Case{4, 0, 0}, Case{0, 0, -1}, Case{2100000000, 0, -1},
                 Case{13, 0, -1}, Case{0, 1, 1}, Case{1, 1, 1}, Case{2, -1, -1}, Case{13, 1, -1}}) {
    SCOPED_TRACE("method " + std::to_string(c.method) + " predual " + std::to_string(c.predual));
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_PREDUAL, c.predual), 0);
    VRNLPptr lp = vtest::sparse_lp(env, 40, 30);
    ASSERT_EQ(pre_setup_presolve(env, lp, c.method, nullptr), 0);
    EXPECT_EQ(lp->presolve->dual_mode, c.dual_mode);
    pre_discard_presolve(env, lp);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

// The task share: a record of the LP presolve has the share without workers
// (no task starts); a four-worker share prepares min(workers, limit) tasks per
// batch with their own counters and counts its open batches.
TEST(PresolveTaskShare, BatchesAndTheShareWithoutWorkers) {
  Tiny t(1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "L", {1});
  PresolveRecord *rec = t.setup();
  ASSERT_NE(rec->task_share, nullptr);
  EXPECT_EQ(rec->task_share->worker_count, 0);
  int data[4] = {};
  auto task = [](void *) {};
  EXPECT_EQ(pre_start_tasks(t.env, rec->task_share, task, data, sizeof(int), 4), 0);
  Environment *e = t.env;
  PresolveTaskShare *s = pre_build_task_share(e, 4);
  ASSERT_EQ(s->worker_count, 4);
  EXPECT_EQ(pre_start_tasks(e, s, task, data, sizeof(int), 1), 1);
  EXPECT_EQ(s->use_count, 1);
  EXPECT_EQ(s->active_count, 1);
  EXPECT_EQ(s->tasks[0].data, static_cast<void *>(&data[0]));
  pre_end_tasks(e, s);
  EXPECT_EQ(s->use_count, 0);
  EXPECT_EQ(pre_start_tasks(e, s, task, data, sizeof(int), 9), 4);
  EXPECT_EQ(s->tasks[3].data, static_cast<void *>(&data[3]));
  EXPECT_NE(s->counters[0], s->counters[1]);
  pre_end_tasks(e, s);
  pre_release_task_share(e, &s);
  EXPECT_EQ(s, nullptr);
}

TEST(PresolveTaskShare, BendersReductionSets) {
  uint64_t flags = 0;
  pre_set_benders_reduction_flags(&flags);
  EXPECT_EQ(flags, ~uint64_t{0x76ffc});
  pre_set_benders_reduction_flags(&flags);
  EXPECT_EQ(flags, ~uint64_t{0x76ffc});
  uint64_t pair[2] = {0, 0};
  pre_set_benders_reduction_bits(pair);
  EXPECT_EQ(pair[0], 0xdf1cb09f010f9003ull);
  EXPECT_EQ(pair[1], ~uint64_t{0x1020});
}

// A ranged row has no place in the formed dual: with VRN_PARAM_PREDUAL 1 the
// primal is kept (and no singleton column is removed for a dual that is not
// built), and the optimum is the one of a solve without presolve.
TEST(DualFormation, RangedRowKeepsThePrimal) {
  // min -x - 2y + z s.t. 1 <= x + y + z <= 4 (ranged), x - y >= -2, y + z <= 3,
  // x, y, z >= 0; z is a half-bounded singleton-like column in two rows.
  double direct = 0;
  for (int preind : {0, 1}) {
    Tiny t(1, {-1, -2, 1}, {0, 0, 0}, {kInf, kInf, kInf}, {{1, 1, 1}, {1, -1, 0}, {0, 1, 1}}, "RGL", {1, -2, 3});
    double rng = 3;
    int idx = 0;
    ASSERT_EQ(VRNchgrngval(t.env, t.lp, 1, &idx, &rng), 0);
    VRNsetintparam(t.env, VRN_PARAM_PREIND, preind);
    VRNsetintparam(t.env, VRN_PARAM_PREDUAL, 1);
    if (preind) {
      ASSERT_EQ(pre_run_presolve(t.env, t.lp, 1, nullptr), 0);
      if (t.lp->presolve) {
        EXPECT_NE(t.lp->presolve->dual_formed, 1);
      }
      pre_discard_presolve(t.env, t.lp);
    }
    ASSERT_EQ(VRNprimopt(t.env, t.lp), 0);
    EXPECT_EQ(VRNgetstat(t.env, t.lp), 1);
    double z = 0;
    VRNgetobjval(t.env, t.lp, &z);
    if (preind) {
      EXPECT_NEAR(z, direct, 1e-9);
    } else {
      direct = z;
    }
  }
}

// Taking a column out is two steps: its record (kind, values, its entries in
// the rows still there, the map code from the fix choice), then its removal
// (the value moves into the row sides and the objective constant, with no
// second record).
TEST(ColumnRemoval, RecordThenRemovalAtEachBound) {
  struct Case {
    int mode;      // bound the column leaves at: 0 lower, 1 upper, 2 zero
    int kind;      // record kind pushed
    int d;         // fix choice
    double v;      // the value the mode gives column 1 (bounds [2, 5])
    int map_code;  // expected
  };
  // The bounds [2, 5] are those at setup: -6 at the lower one, -7 at the
  // upper one; 0 is neither.
  for (Case c : {Case{0, PK_FIX_LOWER, 0, 2.0, -6}, Case{1, PK_FIX_UPPER, 1, 5.0, -7},
                 Case{2, PK_FIX_ZERO, 2, 0.0, -3}}) {
    SCOPED_TRACE(c.mode);
    // Rows: x0 + 3 x1 <= 20, 2 x1 + x2 >= 1, x0 + x2 = 4; x1 has cost 7.
    Tiny t(1, {1, 7, 1}, {0, 2, 0}, {10, 5, 10}, {{1, 3, 0}, {0, 2, 1}, {1, 0, 1}}, "LGE", {20, 1, 4});
    PresolveRecord *rec = t.setup();
    ASSERT_NE(rec, nullptr);
    pre_remove_row(rec, 1);  // the record must not carry x1's entry in this row
    const PostsolveRecord *before = rec->stack;
    const double off0 = rec->offset, hi0 = rec->row_hi[0], lo1 = rec->row_lo[1];
    ASSERT_EQ(pre_remove_with_record(t.env, rec, 1, c.kind, rec->col_active[1], rec->row_active, c.v, rec->obj[1],
                                     rec->ub[1], rec->col_beg, rec->col_beg + 1, rec->col_ind, rec->col_val, c.d),
              0);
    const PostsolveRecord *ps = rec->stack;
    ASSERT_NE(ps, before);
    EXPECT_EQ(ps->next, before);
    EXPECT_EQ(ps->kind, c.kind);
    EXPECT_EQ(ps->index, 1);
    EXPECT_EQ(ps->value, c.v);
    EXPECT_EQ(ps->lower, 7.0);
    EXPECT_EQ(ps->upper, 5.0);
    ASSERT_EQ(ps->count, 1);
    EXPECT_EQ(ps->ints[0], 0);
    EXPECT_EQ(ps->doubles[0], 3.0);
    EXPECT_EQ(rec->maps.col_map[1], c.map_code);
    EXPECT_GE(rec->col_active[1], 1);  // still in its rows until removed
    ASSERT_EQ(pre_fix_column_at_bound(t.env, rec, 1, c.mode), 0);
    EXPECT_EQ(rec->stack, ps);  // the removal pushes nothing
    EXPECT_LT(rec->col_active[1], 0);
    EXPECT_EQ(rec->row_active[0], 1);
    EXPECT_DOUBLE_EQ(rec->row_hi[0], hi0 - 3.0 * c.v);
    EXPECT_EQ(rec->row_lo[1], lo1);  // the removed row keeps its side
    EXPECT_DOUBLE_EQ(rec->offset, off0 + 7.0 * c.v);
    EXPECT_EQ(rec->maps.col_map[1], c.map_code);
  }
}

// Fixing a column at a value: a fixed column at its bound at setup gets the
// lower code and no record of either kind; an infinite bound cannot be
// removed; a column another reduction gave code -5 keeps it; a row record
// (d < 0) leaves the column map alone.
TEST(ColumnRemoval, FixAtABoundAndKeptMapCodes) {
  Tiny t(1, {1, 1, 1}, {0, 3, -VRN_INFBOUND}, {10, 3, 4}, {{1, 1, 1}}, "L", {20});
  PresolveRecord *rec = t.setup();
  ASSERT_NE(rec, nullptr);
  ASSERT_GE(rec->col_active[1], 1);
  ASSERT_EQ(pre_fix_column(t.env, rec, 1, 3.0), 0);
  EXPECT_EQ(rec->stack, nullptr);
  EXPECT_EQ(rec->definitions, nullptr);
  EXPECT_EQ(rec->maps.col_map[1], -1);
  EXPECT_EQ(pre_fix_column_at_bound(t.env, rec, 2, 0), 1101);  // lower bound infinite
  EXPECT_GE(rec->col_active[2], 0);
  rec->maps.col_map[0] = -5;
  ASSERT_EQ(pre_remove_with_record(t.env, rec, 0, PK_FIX_LOWER, rec->col_active[0], rec->row_active, 0.0, rec->obj[0],
                                   rec->ub[0], rec->col_beg, rec->col_beg + 1, rec->col_ind, rec->col_val, 0),
            0);
  EXPECT_EQ(rec->maps.col_map[0], -5);
  const int map2 = rec->maps.col_map[2];
  ASSERT_EQ(pre_remove_with_record(t.env, rec, 2, PK_FIX_LOWER, 0, rec->row_active, 0.0, 0.0, 0.0, rec->col_beg,
                                   rec->col_beg + 1, rec->col_ind, rec->col_val, -1),
            0);
  EXPECT_EQ(rec->maps.col_map[2], map2);
  EXPECT_EQ(rec->stack->count, 0);
  ASSERT_EQ(pre_fix_column_at_bound(t.env, rec, 1, 1), 0);
  EXPECT_LT(rec->col_active[1], 0);
  EXPECT_EQ(rec->maps.col_map[1], -1);
}
