// The node-LP solve: the statuses it returns and the node it leaves to judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../mipcheck.h"
#include "mip/node/node_lp.h"
#include "mip/node/solve.h"
#include "mip/structure/lp_bounds.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/mipload.h"
#include "problem/invalidation.h"
#include "problem/problem.h"
#include "problem/lprecord.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct Loaded : vtest::DenseModel {
  explicit Loaded(const miptest::SmallMip &t)
      : vtest::DenseModel(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {},
                          {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_MIPDISPLAY, 0}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, t.ctype.c_str()), 0);
  }
  MipObject *prepare() {
    vrnlp *p = L(lp);
    if (!p->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(env), p), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(E(env), p, 0, 0, nullptr), 0);
    MipObject *mip = p->mip->mip_object;
    EXPECT_EQ(mip_setup_search_structures(E(env), p, mip), 0);
    if (!p->relaxation_lp) {
      EXPECT_EQ(mip_create_node_lp(E(env), p), 0);
    }
    return mip;
  }
};

}  // namespace

// Node LPs whose columns are all fixed, solved once and then left by a change
// of scaling with their optimal status but no solution to read (as a
// heuristic that unscales the node LP leaves it): the solve must not answer
// 1217 but solve the LP again and judge it by its rows, optimal at the fixed
// point with its objective, or infeasible.
TEST(NodeLpSolve, AllFixedColumnsAfterAScalingChangeAreSolvedAgain) {
  struct Case {
    miptest::SmallMip model;
    bool feasible;
  };
  const Case cases[] = {
      {{"rows met", 1, {1, 2}, {1, 0}, {1, 0}, {{1, 1}}, "L", {3}, "II"}, true},
      {{"rows met, maximised", -1, {1, 2, 3}, {1, 2, 0.5}, {1, 2, 0.5}, {{1, 1, 2}, {1, -1, 0}}, "EL", {4, 0}, "IIC"},
       true},
      {{"row violated", 1, {1, 2}, {1, 0}, {1, 0}, {{1, 1}}, "G", {3}, "II"}, false},
  };
  for (const Case &c : cases) {
    for (int method : {1, 2}) {
      SCOPED_TRACE(c.model.name + " method " + std::to_string(method));
      Loaded m(c.model);
      MipObject *mip = m.prepare();
      vrnlp *p = L(m.lp);
      vrnlp *node_lp = p->relaxation_lp;
      ASSERT_NE(node_lp, nullptr);
      const size_t n = c.model.obj.size();
      std::vector<double> x(n, -7);
      double z = 0;
      NodeLpFailure failure;
      // Solved once, then the scaling changes: the status stays, the solution goes.
      ASSERT_EQ(mip_solve_node_lp(E(m.env), mip, node_lp, p->mip, nullptr, p->data->ctype, method, &failure, nullptr,
                                  nullptr, &z, x.data()),
                0);
      const int first = node_lp->solnstat;
      lp_invalidate(E(m.env), node_lp, LPCHG_SCALING, env_counter(E(m.env)));
      int pm = -1, type = -1, pf = 0, df = 0;
      ASSERT_EQ(lp_get_solninfo(E(m.env), node_lp, &pm, &type, &pf, &df), 0);
      EXPECT_EQ(type, 0);
      EXPECT_EQ(node_lp->solnstat, first);
      z = 0;
      std::fill(x.begin(), x.end(), -7);
      ASSERT_EQ(mip_solve_node_lp(E(m.env), mip, node_lp, p->mip, nullptr, p->data->ctype, method, &failure, nullptr,
                                  nullptr, &z, x.data()),
                0);
      EXPECT_FALSE(mip_lp_failure_holds(&failure));
      if (!c.feasible) {
        EXPECT_EQ(node_lp->solnstat, VRN_STAT_INFEASIBLE);
        continue;
      }
      ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
      double value = 0;
      for (size_t j = 0; j < n; ++j) {
        EXPECT_EQ(x[j], c.model.lb[j]) << j;
        value += c.model.obj[j] * c.model.lb[j];
      }
      // The objective output is in the minimisation sense.
      EXPECT_NEAR(z, c.model.objsen * value, 1e-12);
      for (size_t i = 0; i < c.model.rows.size(); ++i) {
        double a = 0;
        for (size_t j = 0; j < n; ++j) a += c.model.rows[i][j] * x[j];
        const char s = c.model.sense[i];
        if (s == 'L') EXPECT_LE(a, c.model.rhs[i] + 1e-9);
        else if (s == 'G') EXPECT_GE(a, c.model.rhs[i] - 1e-9);
        else EXPECT_NEAR(a, c.model.rhs[i], 1e-9);
      }
    }
  }
}

// A child node LP after one branching re-solves by the dual simplex from its
// parent's final basis: the bound change leaves that basis dual feasible, so
// the re-solve makes no phase-1 iteration and reaches the optimum that a
// solve of the child from scratch reaches.
TEST(NodeLpSolve, ABranchedChildReSolvesFromItsParentsBasisWithoutPhaseOne) {
  struct Case {
    miptest::SmallMip model;
    bool cold_needs_phase_one;   // the slack basis of the child is dual infeasible
  };
  const Case cases[] = {
      // Maximised, columns without upper bounds: from scratch the dual needs
      // phase 1, so a re-solve without it started from the parent's basis.
      {{"knapsack rows", -1, {5, 4, 3, 6}, {0, 0, 0, 0}, {1e20, 1e20, 1e20, 1e20},
        {{2, 3, 1, 4}, {4, 1, 2, 3}, {3, 4, 2, 1}}, "LLL", {5, 6, 7}, "IIII"},
       true},
      {{"covering rows", 1, {3, 2, 4, 3, 5}, {0, 0, 0, 0, 0}, {3, 3, 3, 3, 3},
        {{2, 1, 0, 3, 1}, {1, 3, 2, 0, 1}, {0, 1, 3, 2, 2}, {1, 0, 1, 1, 3}}, "GGGG", {7, 5, 6, 4}, "IIIIC"},
       false},
  };
  for (const Case &c : cases) {
    const miptest::SmallMip &t = c.model;
    SCOPED_TRACE(t.name);
    const size_t n = t.obj.size();
    // The parent: its LP optimum and a fractional integer column.
    Loaded parent(t);
    MipObject *pmip = parent.prepare();
    vrnlp *pp = L(parent.lp);
    std::vector<double> x(n, 0);
    double z0 = 0;
    NodeLpFailure failure;
    ASSERT_EQ(mip_solve_node_lp(E(parent.env), pmip, pp->relaxation_lp, pp->mip, nullptr, pp->data->ctype, 2,
                                &failure, nullptr, nullptr, &z0, x.data()),
              0);
    ASSERT_EQ(pp->relaxation_lp->solnstat, VRN_STAT_OPTIMAL);
    int branched = -1;
    for (size_t j = 0; j < n && branched < 0; ++j)
      if (t.ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-6) branched = static_cast<int>(j);
    ASSERT_GE(branched, 0) << "the fixture's LP optimum must be fractional";
    const double value = x[branched];
    for (int up = 0; up <= 1; ++up) {
      SCOPED_TRACE(up ? "up branch" : "down branch");
      const double bound = up ? std::ceil(value) : std::floor(value);
      // The child warm: the parent's solved node LP with the one bound moved.
      Loaded warm(t);
      MipObject *wmip = warm.prepare();
      vrnlp *wp = L(warm.lp);
      vrnlp *wlp = wp->relaxation_lp;
      double zw = 0;
      ASSERT_EQ(mip_solve_node_lp(E(warm.env), wmip, wlp, wp->mip, nullptr, wp->data->ctype, 2, &failure, nullptr,
                                  nullptr, &zw, x.data()),
                0);
      ASSERT_EQ(up ? mip_set_lower_bound(E(warm.env), wlp, branched, bound)
                   : mip_set_upper_bound(E(warm.env), wlp, branched, bound),
                0);
      int64_t warm_its = 0;
      zw = 0;
      ASSERT_EQ(mip_solve_node_lp(E(warm.env), wmip, wlp, wp->mip, nullptr, wp->data->ctype, 2, &failure, &warm_its,
                                  nullptr, &zw, x.data()),
                0);
      // The child cold: the model with the bound moved, solved from scratch.
      miptest::SmallMip moved = t;
      (up ? moved.lb : moved.ub)[branched] = bound;
      Loaded cold(moved);
      MipObject *cmip = cold.prepare();
      vrnlp *cp = L(cold.lp);
      std::vector<double> xc(n, 0);
      double zc = 0;
      ASSERT_EQ(mip_solve_node_lp(E(cold.env), cmip, cp->relaxation_lp, cp->mip, nullptr, cp->data->ctype, 2,
                                  &failure, nullptr, nullptr, &zc, xc.data()),
                0);
      ASSERT_EQ(wlp->solnstat, cp->relaxation_lp->solnstat);
      if (wlp->solnstat == VRN_STAT_INFEASIBLE) continue;
      ASSERT_EQ(wlp->solnstat, VRN_STAT_OPTIMAL);
      EXPECT_NEAR(zw, zc, 1e-9);
      // A branching never improves the bound (minimisation sense).
      EXPECT_GE(zw, z0 - 1e-9);
      EXPECT_GE(warm_its, 1);   // the branched column was basic at a fractional value
      ASSERT_NE(wlp->solinfo, nullptr);
      EXPECT_EQ(wlp->solinfo->phase1_cnt, 0);
      ASSERT_NE(cp->relaxation_lp->solinfo, nullptr);
      if (c.cold_needs_phase_one) {
        EXPECT_GT(cp->relaxation_lp->solinfo->phase1_cnt, 0);
      }
      if (up) {
        EXPECT_GE(x[branched], bound - 1e-9);
      } else {
        EXPECT_LE(x[branched], bound + 1e-9);
      }
    }
  }
}
