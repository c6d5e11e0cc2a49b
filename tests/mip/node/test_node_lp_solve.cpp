// The node-LP solve: the statuses it returns and the node it leaves to judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../mipcheck.h"
#include "mip/node/node_lp.h"
#include "mip/node/solve.h"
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
