// Integer diving leaves the node LP, its objective and the objective limits
// as they were on every path, does nothing on an integral LP solution, and
// what it finds is the incumbent, no better than the optimum; rows its
// candidate's lazy-constraint check installed from the cut pool stay in the
// node LP beside their entries of the pool's active list.
#include <gtest/gtest.h>

#include <vector>

#include "mip_check.h"
#include "mip/heur/common.h"
#include "mip/heur/integer_dive.h"
#include "mip/node/lazy.h"
#include "mip/pools/cut_index_list.h"
#include "mip/pools/cut_pool.h"
#include "mip/tree/node.h"
#include "mip/tree/pack.h"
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

// max y0 + y1 over y0 + y1 <= 1.5 (binaries) with the lazy constraint
// y0 + y1 <= 0.  The node LP (without it) ends at a point with one column at
// 0.5; the dive rounds it down (no row blocks that), the fixed LP gives a
// point with one column at 1, which the lazy constraint refuses, so the candidate check adds
// that row to the node LP through the cut pool.  The restore after the dive
// must leave every cut row of the node LP with its active-list entry and the
// search record's position: the slack-cut purge maps the rows to the entries
// in order, and a row the list holds but the LP lacks would let the lazy
// check refuse points without a row to add.  With the dispatcher's pack of
// the node LP and without one.
TEST(HeurIntegerDive, KeepsTheRowsTheLazyCheckInstalled) {
  for (const bool dispatcher_pack : {true, false}) {
    SCOPED_TRACE(dispatcher_pack ? "inside a node pack" : "without a node pack");
    Loaded m(miptest::SmallMip{"lazy", -1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "L", {1.5}, "BB"});
    MipObject *mip = prepare_locks(m);
    Environment *env = E(m.env);
    vrnlp *p = L(m.lp);
    vrnlp *node_lp = p->relaxation_lp;
    MipHolder *holder = p->mip;
    MipSearchRecord *rec = holder->search;
    ASSERT_NE(node_lp, nullptr);
    ASSERT_NE(rec, nullptr);
    if (!holder->pack_layout) {
      ASSERT_EQ(mip_create_node_pack_layout(env, p), 0);
      ASSERT_EQ(mip_build_node_pack_layout(env, p, holder->pack_layout), 0);
    }
    rec->pack_layout = holder->pack_layout;
    CutSet *lazy = cut_lazy_constraint_set(mip);
    ASSERT_NE(lazy, nullptr);
    int32_t ind[] = {0, 1};
    double val[] = {1, 1};
    ASSERT_EQ(cut_add_to_cutset(env, lazy, CUT_TABLE, 1, 2, 'L', 0, 1e75, ind, val, nullptr, nullptr, nullptr), 0);
    CutPool *pool = mip->transformed_cuts;
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(pool->active, nullptr);
    const int rows = node_lp->data->nrows;
    ASSERT_EQ(rows, mip->row_count);
    ASSERT_EQ(pool->active->count, 0);
    double z = 0;
    ASSERT_EQ(mip_solve_node_lp(env, mip, node_lp, holder, nullptr, p->data->ctype, 2, nullptr, nullptr, nullptr, &z,
                                rec->lp_x),
              0);
    ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
    MipNode *node = brn_create_node(env);
    ASSERT_NE(node, nullptr);
    int found = -1;
    double objective = 0;
    {
      HeurNodePack pack{};
      if (dispatcher_pack) {
        ASSERT_EQ(heur_pack_node_lp(env, node_lp, rec, &pack), 0);
      }
      EXPECT_EQ(heur_integer_dive(env, mip, p, node_lp, holder, nullptr, node, &found, &objective, 0), 0);
      if (dispatcher_pack) {
        EXPECT_EQ(heur_release_node_pack(env, mip, p, holder, nullptr, &pack, 0), 0);
      }
    }
    brn_free_node(env, &node);
    // The point the dive found breaks the lazy constraint: no incumbent.
    EXPECT_EQ(found, 0);
    // The candidate check put the lazy row into the active list ...
    ASSERT_EQ(pool->active->count, 1);
    // ... and the node LP still holds it, as the record believes.
    EXPECT_EQ(node_lp->data->nrows - mip->row_count, pool->active->count);
    EXPECT_EQ(rec->cut_active_position, pool->active->count);
  }
}

}  // namespace
