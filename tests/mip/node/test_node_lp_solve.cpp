// The node-LP solve: the statuses it returns and the node it leaves to judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "mip/node/node_lp.h"
#include "mip/node/solve.h"
#include "mip/structure/lp_bounds.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/mip_data/holder.h"
#include "problem/model/invalidation.h"
#include "problem/problem.h"
#include "problem/model/start.h"
#include "problem/model/problem_record.h"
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
  // The prepared MIP object with the problem and its node LP.
  struct Prepared {
    MipObject *mip;
    vrnlp *p;
    vrnlp *node_lp;
  };
  Prepared prepare_node() {
    MipObject *mip = prepare();
    vrnlp *p = L(lp);
    return {mip, p, p->relaxation_lp};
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
      const auto [mip, p, node_lp] = m.prepare_node();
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

// Every node-LP method reaches the LP optimum of the node, and the optimizer
// that ran is the one the method names: the barrier (4) makes barrier
// iterations and counts them, the simplex methods make none.  Each fixture's
// LP optimum is a vertex worked out by hand.
TEST(NodeLpSolve, EachMethodSolvesTheNodeByItsOwnOptimizer) {
  struct Case {
    miptest::SmallMip model;
    double optimum;              // LP optimum in the minimisation sense
    std::vector<double> point;   // the unique optimal vertex
  };
  const Case cases[] = {
      // min -x - y, x + 2y <= 4, 3x + y <= 6: vertex (8/5, 6/5).
      {{"two rows", 1, {-1, -1}, {0, 0}, {10, 10}, {{1, 2}, {3, 1}}, "LL", {4, 6}, "II"}, -2.8, {1.6, 1.2}},
      // max 3x + 2y, x + y <= 4, x + 3y <= 6, x <= 3: vertex (3, 1), value 11.
      {{"maximised", -1, {3, 2}, {0, 0}, {3, 10}, {{1, 1}, {1, 3}}, "LL", {4, 6}, "IC"}, -11.0, {3, 1}},
  };
  for (const Case &c : cases) {
    for (int method = 0; method <= 6; ++method) {
      SCOPED_TRACE(c.model.name + " method " + std::to_string(method));
      Loaded m(c.model);
      const auto [mip, p, node_lp] = m.prepare_node();
      ASSERT_NE(node_lp, nullptr);
      const size_t n = c.model.obj.size();
      std::vector<double> x(n, -7);
      double z = 0;
      int64_t its = 0;
      NodeLpFailure failure;
      ASSERT_EQ(mip_solve_node_lp(E(m.env), mip, node_lp, p->mip, nullptr, p->data->ctype, method, &failure, &its,
                                  nullptr, &z, x.data()),
                0);
      EXPECT_FALSE(mip_lp_failure_holds(&failure));
      ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
      EXPECT_NEAR(z, c.optimum, 1e-7);
      for (size_t j = 0; j < n; ++j) EXPECT_NEAR(x[j], c.point[j], 1e-7) << j;
      // The optimizer that ran: barrier and sifting count iterations of their
      // own kind (and only those); the simplex methods end with the simplex
      // that names the solution, on one thread the automatic choice and the
      // concurrent optimizer being the dual simplex.
      int ist = 0;
      const int64_t barrier = lp_get_baritcnt(E(m.env), node_lp, &ist);
      const int64_t sifting = lp_get_siftitcnt(E(m.env), node_lp, &ist);
      int pm = -1, type = 0, pf = 0, df = 0;
      ASSERT_EQ(lp_get_solninfo(E(m.env), node_lp, &pm, &type, &pf, &df), 0);
      EXPECT_EQ(barrier > 0, method == 4);
      EXPECT_EQ(sifting > 0, method == 5);
      if (method == 4) {
        EXPECT_EQ(its, barrier);
      } else if (method == 5) {
        EXPECT_EQ(its, sifting);
      } else {
        EXPECT_EQ(pm, method == 1 ? 1 : 2);
      }
      // The parameters the solve changed are back.
      EXPECT_EQ(E(m.env)->lp_params->lpmethod, 0);
      EXPECT_EQ(E(m.env)->bar_params->bar_tighten_factor, 0.0);
      EXPECT_EQ(E(m.env)->bar_params->bar_dense_mode, 0);
      EXPECT_EQ(E(m.env)->lp_params->preind, 1);
    }
  }
}

// The barrier method from a basis first probes with one dual iteration: a
// basis that stays optimal (a bound moved off the optimal point's side) ends
// the solve without a barrier run; a branching that cuts the point off sends
// the node to the barrier, which reaches the child's optimum.
TEST(NodeLpSolve, TheBarrierMethodProbesAStillOptimalBasisFirst) {
  // min -x - y, x + 2y <= 4, 3x + y <= 6 over [0, 10]: optimum (8/5, 6/5).
  const miptest::SmallMip t{"two rows", 1, {-1, -1}, {0, 0}, {10, 10}, {{1, 2}, {3, 1}}, "LL", {4, 6}, "II"};
  struct Case {
    const char *name;
    int column;
    bool upper;
    double bound;
    bool barrier_runs;
    double optimum;
  };
  const Case cases[] = {
      {"loose upper bound", 0, true, 5, false, -2.8},
      // x <= 1: optimum at x = 1, y = 3/2.
      {"branch down on x", 0, true, 1, true, -2.5},
      // y >= 3/2: optimum at y = 3/2, x = 1 (x + 2y <= 4).
      {"branch up on y", 1, false, 1.5, true, -2.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded m(t);
    const auto [mip, p, node_lp] = m.prepare_node();
    std::vector<double> x(2, 0);
    double z = 0;
    NodeLpFailure failure;
    ASSERT_EQ(mip_solve_node_lp(E(m.env), mip, node_lp, p->mip, nullptr, p->data->ctype, 2, &failure, nullptr,
                                nullptr, &z, x.data()),
              0);
    ASSERT_EQ(c.upper ? mip_set_upper_bound(E(m.env), node_lp, c.column, c.bound)
                      : mip_set_lower_bound(E(m.env), node_lp, c.column, c.bound),
              0);
    int64_t its = 0;
    ASSERT_EQ(mip_solve_node_lp(E(m.env), mip, node_lp, p->mip, nullptr, p->data->ctype, 4, &failure, &its, nullptr,
                                &z, x.data()),
              0);
    ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
    EXPECT_NEAR(z, c.optimum, 1e-7);
    int ist = 0;
    const int64_t barrier = lp_get_baritcnt(E(m.env), node_lp, &ist);
    if (c.barrier_runs) {
      EXPECT_GT(barrier, 0);
    } else {
      EXPECT_EQ(barrier, 0);
      EXPECT_EQ(its, 0);
    }
  }
}

// The adaptive choice tries a primal configuration once the best dual one
// averages 200 iterations or more, keeping the node LP's basis to solve the
// node again by the dual when the trial fails.  Node after node (a column's
// bound tightened further each time) the trial, kept or cut off by its tick
// budget, reaches the node's LP optimum, the one a solve from scratch finds;
// and the saved basis lives in the search record: after the first trial the
// trials allocate no block for it.
TEST(NodeLpSolve, PrimalTrialsReuseTheSearchRecordsSavedBasis) {
  const miptest::SmallMip t{"knapsack rows", -1, {5, 4, 3, 6}, {0, 0, 0, 0}, {10, 10, 10, 10},
                            {{2, 3, 1, 4}, {4, 1, 2, 3}, {3, 4, 2, 1}}, "LLL", {5, 6, 7}, "IIII"};
  struct Case {
    const char *name;
    int64_t dual_work;   // work of the measured dual configurations: the trial's budget
    bool kept;           // the budget holds the whole primal solve
  };
  const Case cases[] = {{"trial kept", int64_t{1} << 50, true}, {"trial cut off", 1, false}};
  const size_t n = t.obj.size();
  constexpr int kNodes = 12;
  // The LP optimum of the node LP with column j at most u, solved from
  // scratch (j < 0: the node LP as made).  Node k tightens the largest column
  // j of the model's optimum to (1 - (k + 1) / 16) times its value.
  auto cold = [&](int moved, double u, std::vector<double> *point) {
    Loaded m(t);
    MipObject *mip = m.prepare();
    vrnlp *p = L(m.lp);
    if (moved >= 0) {
      EXPECT_EQ(mip_set_upper_bound(E(m.env), p->relaxation_lp, moved, u), 0);
    }
    double z = 0;
    NodeLpFailure failure;
    EXPECT_EQ(mip_solve_node_lp(E(m.env), mip, p->relaxation_lp, p->mip, nullptr, p->data->ctype, 2, &failure,
                                nullptr, nullptr, &z, point ? point->data() : nullptr),
              0);
    EXPECT_EQ(p->relaxation_lp->solnstat, VRN_STAT_OPTIMAL);
    return z;
  };
  std::vector<double> point(n, 0);
  const double free_optimum = cold(-1, 0, &point);
  const int j = static_cast<int>(std::max_element(point.begin(), point.end()) - point.begin());
  std::vector<double> bound(kNodes), optimum(kNodes);
  for (int k = 0; k < kNodes; ++k) {
    bound[k] = point[j] * (1 - (k + 1) / 16.0);
    optimum[k] = cold(j, bound[k], nullptr);
    ASSERT_GE(optimum[k], (k ? optimum[k - 1] : free_optimum) - 1e-9) << "a tighter bound never improves";
  }
  ASSERT_GT(optimum[kNodes - 1], free_optimum + 1e-6) << "the bounds must cut the model's optimum off";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded m(t);
    const auto [mip, p, node_lp] = m.prepare_node();
    if (!p->mip->search) {
      ASSERT_EQ(mip_create_search_record(E(m.env), p), 0);
    }
    MipSearchRecord *s = p->mip->search;
    ASSERT_TRUE(s->auto_node_algorithm);
    NodeLpFailure failure;
    std::vector<double> x(n, 0);
    double z = 0;
    ASSERT_EQ(mip_solve_node_lp(E(m.env), mip, node_lp, p->mip, nullptr, p->data->ctype, 2, &failure, nullptr, nullptr,
                                &z, x.data()),
              0);
    mip->counters[0] = 100;
    Loaded twin(t);
    MipObject *twin_mip = twin.prepare();
    vrnlp *twin_p = L(twin.lp);
    vrnlp *twin_lp = twin_p->relaxation_lp;
    ASSERT_EQ(mip_solve_node_lp(E(twin.env), twin_mip, twin_lp, twin_p->mip, nullptr, twin_p->data->ctype, 2, &failure,
                                nullptr, nullptr, &z, nullptr),
              0);
    std::vector<int64_t> blocks;
    const int32_t *saved_columns = nullptr, *saved_rows = nullptr;
    for (int node = 0; node < kNodes; ++node) {
      SCOPED_TRACE(node);
      ASSERT_EQ(mip_set_upper_bound(E(m.env), node_lp, j, bound[node]), 0);
      ASSERT_EQ(mip_set_upper_bound(E(twin.env), twin_lp, j, bound[node]), 0);
      std::vector<int> cstat(n), rstat(t.rows.size());
      ASSERT_EQ(lp_get_basis(E(m.env), node_lp, cstat.data(), rstat.data()), 0);
      // The statistics as the trial needs them: the dual configurations
      // measured at 500 iterations a solve, the primal ones never measured.
      for (int i = 0; i < MIP_NODE_LP_KINDS; ++i) {
        const bool dual = i < 4;
        mip->lp_solves[i] = dual ? 1 : 0;
        mip->lp_iterations[i] = dual ? 500 : 0;
        mip->lp_work[i] = dual ? c.dual_work : 0;
      }
      int64_t its = 0;
      {
        vtest::CountingEnvAllocator count(E(m.env));
        z = 0;
        ASSERT_EQ(mip_solve_node_lp_adaptive(E(m.env), mip, node_lp, p->mip, nullptr, p->data->ctype, &failure, &its,
                                             nullptr, &z, x.data()),
                  0);
        blocks.push_back(count.blocks);
      }
      ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
      EXPECT_NEAR(z, optimum[node], 1e-9);
      // The trial ran with the first primal configuration, recorded once.
      EXPECT_EQ(mip->lp_solves[4], 1);
      // The saved basis: the record's arrays, sized by the first trial and
      // kept, holding the node LP's basis from before the trial.
      ASSERT_NE(s->trial_column_status, nullptr);
      ASSERT_NE(s->trial_row_status, nullptr);
      EXPECT_GE(s->trial_column_capacity, node_lp->data->ncols);
      EXPECT_GE(s->trial_row_capacity, node_lp->data->nrows);
      if (node == 0) {
        saved_columns = s->trial_column_status;
        saved_rows = s->trial_row_status;
      }
      EXPECT_EQ(s->trial_column_status, saved_columns);
      EXPECT_EQ(s->trial_row_status, saved_rows);
      EXPECT_EQ(std::vector<int>(s->trial_column_status, s->trial_column_status + node_lp->data->ncols), cstat);
      EXPECT_EQ(std::vector<int>(s->trial_row_status, s->trial_row_status + node_lp->data->nrows), rstat);
      // A kept trial is one primal solve: it allocates what the same solve of
      // the same node in a twin allocates, once the first trial has sized the
      // saved basis.
      if (c.kept) {
        E(twin.env)->lp_params->ppriind = E(m.env)->lp_params->ppriind;
        vtest::CountingEnvAllocator count(E(twin.env));
        double zt = 0;
        ASSERT_EQ(mip_solve_node_lp(E(twin.env), twin_mip, twin_lp, twin_p->mip, nullptr, twin_p->data->ctype, 1,
                                    &failure, nullptr, nullptr, &zt, nullptr),
                  0);
        EXPECT_NEAR(zt, optimum[node], 1e-9);
        if (node > 0) {
          EXPECT_EQ(blocks.back(), count.blocks);
        }
      }
    }
  }
}

// A child node LP taken right after its parent (a dive) starts from the
// factorization its parent's solve left: the branching bound, loaded by each
// of the node's bound setters, keeps the factor, so the child's dual simplex
// factors no basis before its first pivot; at most its end is confirmed on one
// fresh factorization.  The same child whose factor was emptied (a start
// stored from inside a solve) must factor its starting basis first, one
// factorization more, and reaches the same optimum.
TEST(NodeLpSolve, ADiveChildStartsFromTheFactorItsParentLeft) {
  const miptest::SmallMip models[] = {
      {"knapsack rows", -1, {5, 4, 3, 6}, {0, 0, 0, 0}, {1e20, 1e20, 1e20, 1e20},
       {{2, 3, 1, 4}, {4, 1, 2, 3}, {3, 4, 2, 1}}, "LLL", {5, 6, 7}, "IIII"},
      {"covering rows", 1, {3, 2, 4, 3, 5}, {0, 0, 0, 0, 0}, {3, 3, 3, 3, 3},
       {{2, 1, 0, 3, 1}, {1, 3, 2, 0, 1}, {0, 1, 3, 2, 2}, {1, 0, 1, 1, 3}}, "GGGG", {7, 5, 6, 4}, "IIIIC"},
  };
  enum Setter { kSingle, kNodeBounds, kChangeList };
  const Setter setters[] = {kSingle, kNodeBounds, kChangeList};
  for (const miptest::SmallMip &t : models) {
    const size_t n = t.obj.size(), m = t.rows.size();
    for (const Setter setter : setters) {
      for (int up = 0; up <= 1; ++up) {
        SCOPED_TRACE(t.name + " setter " + std::to_string(setter) + (up ? " up" : " down"));
        // One child solve: the parent solved, the branching bound loaded, the
        // factor emptied when asked, the child solved; its factorizations,
        // iterations, status, objective and point are returned.
        struct Child {
          int64_t factorizations = 0, iterations = 0;
          int status = 0;
          double objective = 0;
          std::vector<double> x;
        };
        int branched = -1;
        double bound = 0;
        auto solve_child = [&](bool emptied, Child *out) {
          Loaded model(t);
          MipObject *mip = model.prepare();
          vrnlp *p = L(model.lp);
          vrnlp *node_lp = p->relaxation_lp;
          Environment *env = E(model.env);
          std::vector<double> x(n, 0);
          double z = 0;
          NodeLpFailure failure;
          ASSERT_EQ(mip_solve_node_lp(env, mip, node_lp, p->mip, nullptr, p->data->ctype, 2, &failure, nullptr,
                                      nullptr, &z, x.data()),
                    0);
          ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
          if (branched < 0) {
            for (size_t j = 0; j < n && branched < 0; ++j)
              if (t.ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-6) branched = static_cast<int>(j);
            ASSERT_GE(branched, 0) << "the fixture's LP optimum must be fractional";
            bound = up ? std::ceil(x[branched]) : std::floor(x[branched]);
          }
          ASSERT_TRUE(lp_has_factor(node_lp));
          const int j = branched;
          switch (setter) {
            case kSingle:
              ASSERT_EQ(up ? mip_set_lower_bound(env, node_lp, j, bound) : mip_set_upper_bound(env, node_lp, j, bound),
                        0);
              break;
            case kNodeBounds: {
              // The node's full bound vectors, the slacks' upper bounds left open.
              std::vector<double> lower(t.lb), upper(t.ub);
              upper.resize(n + m, 1e75);
              (up ? lower : upper)[j] = bound;
              ASSERT_EQ(mip_load_node_bounds(env, node_lp, static_cast<int>(m), lower.data(), upper.data(), nullptr),
                        0);
              break;
            }
            case kChangeList: {
              const int32_t column = j;
              const char sense = up ? 'L' : 'U';
              ASSERT_EQ(mip_apply_bound_changes(env, node_lp, 1, &column, &sense, &bound, nullptr, nullptr, nullptr),
                        0);
              break;
            }
          }
          // The bound change keeps the factor of the parent's final basis.
          ASSERT_TRUE(lp_has_factor(node_lp));
          if (emptied) {
            lp_invalidate(env, node_lp, LPCHG_START_INTERNAL, env_counter(env));
            ASSERT_FALSE(lp_has_factor(node_lp));
          }
          ASSERT_NE(node_lp->basis_header, nullptr);
          const int64_t factored0 = node_lp->basis_header->factor_count;
          out->x.assign(n, 0);
          ASSERT_EQ(mip_solve_node_lp(env, mip, node_lp, p->mip, nullptr, p->data->ctype, 2, &failure,
                                      &out->iterations, nullptr, &out->objective, out->x.data()),
                    0);
          out->factorizations = node_lp->basis_header->factor_count - factored0;
          out->status = node_lp->solnstat;
        };
        Child kept, cold;
        solve_child(false, &kept);
        if (HasFatalFailure()) return;
        solve_child(true, &cold);
        if (HasFatalFailure()) return;
        ASSERT_EQ(kept.status, cold.status);
        EXPECT_GE(kept.iterations, 1);   // the branched column was basic at a fractional value
        EXPECT_LE(kept.factorizations, 1);
        EXPECT_GE(cold.factorizations, kept.factorizations + 1);
        if (kept.status == VRN_STAT_INFEASIBLE) continue;
        ASSERT_EQ(kept.status, VRN_STAT_OPTIMAL);
        EXPECT_NEAR(kept.objective, cold.objective, 1e-9);
        if (up) {
          EXPECT_GE(kept.x[branched], bound - 1e-9);
        } else {
          EXPECT_LE(kept.x[branched], bound + 1e-9);
        }
        for (size_t i = 0; i < m; ++i) {
          double a = 0;
          for (size_t k = 0; k < n; ++k) a += t.rows[i][k] * kept.x[k];
          if (t.sense[i] == 'L') EXPECT_LE(a, t.rhs[i] + 1e-9) << i;
          else EXPECT_GE(a, t.rhs[i] - 1e-9) << i;
        }
      }
    }
  }
}
