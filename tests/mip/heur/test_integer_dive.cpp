// Integer diving leaves the node LP, its objective and the objective limits
// as they were on every path, does nothing on an integral LP solution, and
// what it finds is the incumbent, no better than the optimum.
#include <gtest/gtest.h>

#include <vector>

#include "../mipcheck.h"
#include "mip/heur/integer_dive.h"
#include "mip/records/incumbent.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/row_view.h"
#include "mip/structure/locks.h"
#include "offerlog.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using heurtest::E;
using heurtest::L;

// The MIP object with the column locks of the model.
MipObject *prepare_locks(heurtest::Loaded &m) {
  MipObject *mip = m.prepare(true);
  VariableLocks *locks = nullptr;
  EXPECT_EQ(mip_build_variable_locks(E(m.env), &locks, L(m.lp)), 0);
  mip_set_variable_locks(E(m.env), mip, locks);
  return mip;
}

using heurtest::Loaded;

struct LpState {
  std::vector<double> obj, lb, ub;
  int sense = 0;
  double llim = 0, ulim = 0;
};

LpState state_of(Environment *env, vrnlp *lp) {
  LpState s;
  const ProblemData *d = lp->data;
  s.obj.assign(d->obj, d->obj + d->ncols);
  s.lb.assign(d->lb, d->lb + d->ncols);
  s.ub.assign(d->ub, d->ub + d->ncols);
  s.sense = d->objsen;
  s.llim = env->lp_params->objllim;
  s.ulim = env->lp_params->objulim;
  return s;
}

TEST(HeurIntegerDive, LeavesTheObjectiveAndLimitsAsTheyWere) {
  struct Case {
    const char *what;
    miptest::SmallMip model;
  };
  const Case table[] = {
      {"fractional knapsack", {"knap", -1, {5, 4, 3}, {0, 0, 0}, {1, 1, 1}, {{2, 3, 1}}, "L", {4.5}, "BBB"}},
      {"integral LP solution", {"int", 1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "G", {1}, "BB"}},
      {"locked both ways", {"eq", 1, {1, 2, 3}, {0, 0, 0}, {3, 3, 3}, {{2, 2, 2}, {1, -1, 0}}, "EL", {3, 0.5}, "III"}},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    Loaded m(c.model);
    MipObject *mip = prepare_locks(m);
    vrnlp *p = L(m.lp);
    vrnlp *node_lp = p->relaxation_lp;
    double z = 0;
    ASSERT_EQ(mip_solve_node_lp(E(m.env), mip, node_lp, p->mip, nullptr, p->data->ctype, 2, nullptr, nullptr,
                                nullptr, &z, p->mip->search->lp_x),
              0);
    const LpState before = state_of(E(m.env), node_lp);
    int found = -1;
    double objective = 0;
    ASSERT_EQ(heur_integer_dive(E(m.env), mip, p, node_lp, p->mip, nullptr, nullptr, &found, &objective, 0), 0);
    const LpState after = state_of(E(m.env), node_lp);
    EXPECT_EQ(after.obj, before.obj);
    EXPECT_EQ(after.sense, before.sense);
    EXPECT_EQ(after.llim, before.llim);
    EXPECT_EQ(after.ulim, before.ulim);
    // Without a node the caller's pack restores the bounds (the dispatcher's);
    // on an integral LP solution the dive changes none.
    if (std::string(c.what) == "integral LP solution") {
      EXPECT_EQ(after.lb, before.lb);
      EXPECT_EQ(after.ub, before.ub);
      EXPECT_EQ(found, 0);
      EXPECT_EQ(objective, 1e75);
    } else if (found) {
      // A point found is the holder's incumbent and no better than the optimum.
      double best = 0;
      ASSERT_TRUE(miptest::enumerate_optimum(c.model, &best));
      EXPECT_NEAR(objective, mip_incumbent_objective(mip->incumbent), 1e-9);
      EXPECT_GE(objective, c.model.objsen * best - 1e-9);
    }
  }
}

}  // namespace
