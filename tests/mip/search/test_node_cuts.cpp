// The trial of a slot's cuts in a node LP: the cuts go in as rows, the LP is
// solved and judged, the slack (non-binding) cuts leave the slot unless all
// are kept, a closing cut closes the node (examined, the cuts whose rows the
// LP's last basis holds basic leave the slot, an infeasible LP's too), too small
// a gain under hidden parameter 2141 at 2 cuts the slot back, 2141 at -1 does
// nothing; in every case the LP gets its rows, basis and objective back.
// Rows that hold only in a subtree: a user-cut callback's local cuts are rows
// of the node LPs of their node's whole subtree (nodes taken from the store
// included) and of no other node, and the search keeps the optimum; the local
// implied bounds make rows and keep it.
// The rejected-cut set runs beside the other families only when one separation
// context serves the round (hidden parameter 2135 below 2 and no Benders data).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mip/cuts/round.h"
#include "mip/pools/cut_pool.h"
#include "mip/node/classify.h"
#include "mip/structure/implications.h"
#include "mip/tree/node_lists.h"
#include "mip/search/node_cuts.h"
#include "mip/node/node_lp.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/run_record.h"
#include "mip/tree/node.h"
#include "mip/records/search_record.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct CutRow {
  std::vector<double> coef;   // over x0, x1
  char sense;
  double rhs;
};

struct Case {
  const char *what;
  std::vector<CutRow> cuts;
  int mode;          // hidden parameter 2141
  int keep_all;
  int expect_closed;
  int expect_state;
  int expect_kept;   // live cuts of the slot after the trial
  int examine = 1;   // the trial examines the outcome
};

// min -x0 - x1  s.t.  2 x0 + 2 x1 <= 3, x binary: the LP optimum -1.5 is
// fractional.  x0 + x1 <= 1 binds at the LP with it; x0 + x1 <= 5 stays slack;
// x0 + x1 >= 2.5 makes the LP infeasible; x0 + x1 <= 1.4999 gains 1e-4 only.
// From the optimal basis (x1 basic in the model row, whose slack sits at 0)
// the slack of x0 + x1 >= 2.5 reads 1.5 - s/2 for the model row's slack s >= 0:
// it cannot reach 2.5, so the dual simplex ends infeasible with that row
// basic, and the slack cut's row, never at its bound, basic too.
const CutRow kBinding{{1, 1}, 'L', 1}, kSlack{{1, -1}, 'L', 2}, kClosing{{1, 1}, 'G', 2.5},
    kTiny{{1, 1}, 'L', 1.4999};

const Case kCases[] = {
    {"the slack cut leaves, the binding one stays", {kBinding, kSlack}, 0, 0, 0, MIP_STATE_FRACTIONAL, 1},
    {"keep-all keeps the slack cut too", {kBinding, kSlack}, 0, 1, 0, MIP_STATE_FRACTIONAL, 2},
    {"a cut that empties the LP closes the node; its row is basic", {kClosing}, 0, 0, 1, MIP_STATE_INFEASIBLE, 0},
    {"the infeasible LP's basic rows leave the slot", {kSlack, kClosing}, 0, 0, 1, MIP_STATE_INFEASIBLE, 0},
    {"unexamined, the closing cuts stay", {kSlack, kClosing}, 0, 0, 1, MIP_STATE_INFEASIBLE, 2, 0},
    {"mode -1 does nothing", {kBinding, kSlack}, -1, 0, 0, MIP_STATE_FRACTIONAL, 2},
    {"too small a gain at mode 2 cuts the slot back", {kTiny}, 2, 0, 0, MIP_STATE_FRACTIONAL, 0},
    {"the same gain at mode 1 keeps the binding cut", {kTiny}, 0, 0, 0, MIP_STATE_FRACTIONAL, 1},
};

// The model as a MIP of the given column types with its MIP object.
void prepare_mip(vtest::DenseModel &model, const char *types) {
  vrnlp *lp = L(model.lp);
  ASSERT_EQ(VRNcopyctype(model.env, model.lp, types), 0);
  if (!lp->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(E(model.env), lp), 0);
  }
  ASSERT_EQ(mip_prepare_mip_object(E(model.env), lp, 0, 0, nullptr), 0);
}

// Its search record and node LP.
void prepare_node_lp(vtest::DenseModel &model) {
  ASSERT_EQ(mip_create_search_record(E(model.env), L(model.lp)), 0);
  ASSERT_EQ(mip_create_node_lp(E(model.env), L(model.lp)), 0);
}

class SlotTrial : public ::testing::TestWithParam<Case> {};

TEST_P(SlotTrial, JudgesTheCutsAndRestoresTheLp) {
  const Case &c = GetParam();
  vtest::DenseModel model(1, {-1, -1}, {0, 0}, {1, 1}, {{2, 2}}, "L", {3});
  Environment *env = E(model.env);
  vrnlp *lp = L(model.lp);
  ASSERT_NO_FATAL_FAILURE(prepare_mip(model, "BB"));
  MipObject *mip = lp->mip->mip_object;
  ASSERT_NE(mip->incumbent, nullptr);
  ASSERT_NO_FATAL_FAILURE(prepare_node_lp(model));
  MipSearchRecord *rec = lp->mip->search;
  vrnlp *node = lp->relaxation_lp;
  auto *nlp = reinterpret_cast<VRNLPptr>(node);
  ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, 0), 0);
  ASSERT_EQ(VRNsetintparam(model.env, 2141, c.mode), 0);
  ASSERT_EQ(VRNlpopt(model.env, nlp), 0);
  ASSERT_EQ(VRNgetobjval(model.env, nlp, &rec->lp_objective), 0);
  ASSERT_NEAR(rec->lp_objective, -1.5, 1e-9);
  ASSERT_EQ(VRNgetx(model.env, nlp, rec->lp_x, 0, 1), 0);
  int state = MIP_STATE_UNJUDGED;
  ASSERT_EQ(mip_classify_node_lp(env, mip, node, lp->mip, nullptr, lp->data->ctype, 1e75, nullptr, nullptr, &state),
            0);
  ASSERT_EQ(state, MIP_STATE_FRACTIONAL);
  if (!mip->transformed_cuts) {
    ASSERT_EQ(cut_create_pool(env, 1, 1, &mip->transformed_cuts), 0);
  }
  CutPool *pool = mip->transformed_cuts;
  for (const CutRow &r : c.cuts) {
    int32_t ind[] = {0, 1};
    double val[] = {r.coef[0], r.coef[1]};
    int dup = 0, pos = -1, rej = 0;
    ASSERT_EQ(cut_add_to_slot(env, pool, 0, CUT_MIR, 1, 2, r.sense, r.rhs, 1e75, ind, val, &dup, &pos, &rej), 0);
  }
  ASSERT_EQ(cut_cutset_live_count(cut_slot_cutset(pool, 0)), static_cast<int>(c.cuts.size()));

  NodeCutArgs args{lp, lp, node, mip, lp->mip, lp->data->ctype, 0, 0, nullptr};
  NodeLpFailure failure;
  mip_reset_lp_failure(&failure);
  int64_t its = 0;
  int closed = -1;
  const int st =
      mip_trial_slot_cuts(env, &args, rec, &failure, &its, 0, 0, 5, 0, c.keep_all, c.examine, &state, &closed);
  ASSERT_EQ(st, 0) << c.what;
  EXPECT_EQ(closed, c.expect_closed) << c.what;
  EXPECT_EQ(state, c.expect_state) << c.what;
  EXPECT_EQ(cut_cutset_live_count(cut_slot_cutset(pool, 0)), c.expect_kept) << c.what;
  // The LP is back: its one row, its optimum.
  EXPECT_EQ(VRNgetnumrows(model.env, nlp), 1) << c.what;
  EXPECT_EQ(VRNgetstat(model.env, nlp), VRN_STAT_OPTIMAL) << c.what;
  EXPECT_NEAR(rec->lp_objective, -1.5, 1e-9) << c.what;
  if (c.expect_kept == 1 && c.cuts.size() == 2) {
    // The cut kept is the binding one.
    Cut *kept = nullptr;
    CutSet *set = cut_slot_cutset(pool, 0);
    for (int i = 0; i < set->count && !kept; ++i)
      if (cut_cutset_get(set, i, &kept) != 0 || (kept && kept->rank < 0)) kept = nullptr;
    ASSERT_NE(kept, nullptr);
    EXPECT_DOUBLE_EQ(kept->rhs, 1.0) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotTrial, ::testing::ValuesIn(kCases));

// The end of the rounds on a problem whose products are columns: the node's
// local BQP and RLT cuts whose rows are basic leave the LP and the node's
// local-cut list; a binding RLT cut, a slack cut of another type and the
// implication row behind them stay, their rows renumbered; the LP is solved
// again at the same optimum.  On min -x0 - x1, 2 x0 + 2 x1 <= 3: the BQP cuts
// x0 + x1 <= 5 and x0 - x1 <= 2 are slack, the RLT cut x0 + x1 <= 1.25 binds,
// the local cover x0 <= 4 is slack.
TEST(ProductCutRows, BasicBqpAndRltRowsLeaveTheLpAndTheList) {
  vtest::DenseModel model(1, {-1, -1}, {0, 0}, {1, 1}, {{2, 2}}, "L", {3});
  Environment *env = E(model.env);
  vrnlp *lp = L(model.lp);
  ASSERT_NO_FATAL_FAILURE(prepare_mip(model, "BB"));
  MipObject *mip = lp->mip->mip_object;
  ASSERT_EQ(mip_setup_search_structures(env, lp, mip), 0);
  ASSERT_NO_FATAL_FAILURE(prepare_node_lp(model));
  MipSearchRecord *rec = lp->mip->search;
  vrnlp *node = lp->relaxation_lp;
  auto *nlp = reinterpret_cast<VRNLPptr>(node);
  ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, 0), 0);
  struct Row {
    int type;
    double a0, a1, rhs;
    bool stays;
  } rows[] = {{CUT_BQP, 1, 1, 5, false},
              {CUT_RLT, 1, 1, 1.25, true},
              {CUT_LOCALCOVER, 1, 0, 4, true},
              {CUT_BQP, 1, -1, 2, false}};
  CutSet *set = nullptr;
  ASSERT_EQ(cut_create_cutset(env, 4, 8, -2, 0, nullptr, &set), 0);
  for (const Row &r : rows) {
    int32_t ind[] = {0, 1};
    double val[] = {r.a0, r.a1};
    int dup = 0, pos = -1, rej = 0;
    ASSERT_EQ(cut_add_to_cutset(env, set, r.type, 1, 2, 'L', r.rhs, 1e75, ind, val, &dup, &pos, &rej), 0);
  }
  int added = 0;
  ASSERT_EQ(mip_install_local_cuts(env, mip, rec, node, set, &added), 0);
  cut_free_cutset(&set);
  ASSERT_EQ(added, 4);
  // An implication row behind the cuts: x1 <= 0.9 (slack at the optimum).
  {
    const double rhs = 0.9;
    const char sense = 'L';
    const int beg = 0, ind = 1;
    const double val = 1;
    ASSERT_EQ(VRNaddrows(model.env, nlp, 0, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr, nullptr), 0);
    ASSERT_EQ(mip_implist_create(env, &rec->implications), 0);
    ASSERT_EQ(mip_implist_reserve(env, rec->implications, 1), 0);
    rec->implications->implication[0] = 0;
    rec->implications->value[0] = 0.9;
    rec->implications->row[0] = 5;
    rec->implications->count = 1;
  }
  ASSERT_EQ(VRNgetnumrows(model.env, nlp), 6);
  ASSERT_EQ(VRNlpopt(model.env, nlp), 0);
  ASSERT_EQ(VRNgetstat(model.env, nlp), VRN_STAT_OPTIMAL);
  double z0 = 0;
  ASSERT_EQ(VRNgetobjval(model.env, nlp, &z0), 0);
  ASSERT_NEAR(z0, -1.25, 1e-9);
  std::vector<int> cstat(2), rstat(6);
  ASSERT_EQ(VRNgetbase(model.env, nlp, cstat.data(), rstat.data()), 0);
  ASSERT_EQ(rstat[1] == 1 ? 1 : 0, 1);   // the first BQP cut's row is basic (slack)
  rec->lp_objective = z0;
  int state = MIP_STATE_FRACTIONAL;
  NodeCutArgs args{lp, lp, node, mip, lp->mip, lp->data->ctype, 0, 0, nullptr};
  NodeLpFailure failure;
  mip_reset_lp_failure(&failure);
  int64_t its = 0;
  int dropped = -1;
  ASSERT_EQ(mip_node_drop_basic_product_cuts(env, &args, rec, &failure, &its, &state, &dropped), 0);
  EXPECT_EQ(dropped, 2);
  ASSERT_EQ(VRNgetnumrows(model.env, nlp), 4);
  EXPECT_EQ(VRNgetstat(model.env, nlp), VRN_STAT_OPTIMAL);
  EXPECT_NEAR(rec->lp_objective, z0, 1e-9);
  // The list holds the staying cuts, each at the LP row that carries it.
  ASSERT_EQ(mip_nodecuts_count(rec->local_cuts), 2);
  int q = 0;
  for (const Row &r : rows) {
    if (!r.stays) continue;
    Cut *c = nullptr;
    ASSERT_EQ(mip_nodecuts_get(rec->local_cuts, q, &c), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, r.type);
    const int row = rec->local_cuts->row[q];
    ASSERT_GE(row, 1);
    ASSERT_LT(row, 4);
    double rhs = 0;
    ASSERT_EQ(VRNgetrhs(model.env, nlp, &rhs, row, row), 0);
    EXPECT_NEAR(rhs, c->rhs, 1e-12);
    ++q;
  }
  // The implication row keeps its row, renumbered past the deleted ones.
  ASSERT_EQ(mip_implist_count(rec->implications), 1);
  EXPECT_EQ(rec->implications->row[0], 3);
  double rhs = 0;
  ASSERT_EQ(VRNgetrhs(model.env, nlp, &rhs, 3, 3), 0);
  EXPECT_NEAR(rhs, 0.9, 1e-12);
  // Nothing basic of those types is left: a second call removes nothing.
  ASSERT_EQ(mip_node_drop_basic_product_cuts(env, &args, rec, &failure, &its, &state, &dropped), 0);
  EXPECT_EQ(dropped, 0);
}

// The family gate follows the run record's node balance: while the tree
// grows the families that wait for the first gating level run at a
// fractional node and count a try in the first round; while it shrinks they
// wait; before the run has counted five nodes the balance reads 1e75 and they
// run, whatever the thread has done; a family forced on by its switch runs
// all the same.  Hidden parameter 2157 below 0 holds every gated family back.
// The MIR family waits for the second level: 2157 at 2 or more and a balance
// above 0.2 (a tree growing fast); at switch 0 or 1 it waits alike, at 2 it
// runs on any tree.  Its cases switch the covers and implied bounds off, so
// that no earlier family's surviving cut ends the round before it.
struct GateCase {
  const char *what;
  int thread_nodes;   // nodes the thread processed
  int run_nodes;      // nodes the run record counted
  int added;          // nodes given to the tree
  int removed;        // nodes taken out of it
  int forced;         // implied-bound switch at 2
  bool gated;         // the gated families (covers, implied bounds) run
  bool implied;       // the implied-bound family runs
  int level = 0;          // hidden parameter 2157
  int mir = 0;            // MIR switch
  bool mir_runs = false;  // the MIR family runs
  bool mir_only = false;  // covers and implied bounds switched off
};

namespace {

// The row 2 x0 + 2 x1 <= 3 on two binaries, min -x0 - x1, made ready for a node
// cut round: the MIP object with a cut pool and a run record that has seen
// `created` nodes created and `closed` closed and reports `run_nodes` nodes,
// the thread's node counter at `thread_nodes`, the hidden parameter `param`
// at `value`, room for cut rows in the node LP.  finish() then solves the node
// LP and judges it fractional.
struct RoundNode {
  vtest::DenseModel model;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  MipObject *mip = nullptr;
  MipSearchRecord *rec = nullptr;
  vrnlp *node = nullptr;
  int state = MIP_STATE_UNJUDGED;
  RoundNode() : model(1, {-1, -1}, {0, 0}, {1, 1}, {{2, 2}}, "L", {3}) {}

  void prepare(int param, int value, int created, int closed, int run_nodes, int thread_nodes) {
    env = E(model.env);
    lp = L(model.lp);
    ASSERT_NO_FATAL_FAILURE(prepare_mip(model, "BB"));
    mip = lp->mip->mip_object;
    ASSERT_NO_FATAL_FAILURE(prepare_node_lp(model));
    rec = lp->mip->search;
    node = lp->relaxation_lp;
    ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, 0), 0);
    ASSERT_EQ(VRNsetintparam(model.env, param, value), 0);
    if (!mip->transformed_cuts) {
      ASSERT_EQ(cut_create_pool(env, 1, 1, &mip->transformed_cuts), 0);
    }
    ASSERT_NE(mip->transformed_cuts->shared, nullptr);
    if (!mip->run_record) {
      ASSERT_EQ(mip_add_run_record(env, lp, mip, 2, 1), 0);
    }
    ASSERT_NE(mip->run_record, nullptr);
    MipNode dummy{};
    for (int k = 0; k < created; ++k) mip_node_added(env, mip->run_record, &dummy, MIP_NODE_CREATED);
    for (int k = 0; k < closed; ++k) mip_node_removed(env, mip->run_record, &dummy, MIP_NODE_CLOSED);
    mip_report_node(env, mip->run_record, 0, run_nodes, 1, 0, -1e75);
    rec->node_counter = thread_nodes;
    mip->cut_row_limit = 1000;
    mip->cut_row_limit_2 = 1000;
    mip->cut_nonzero_limit = 100000;
  }

  void finish() {
    auto *nlp = reinterpret_cast<VRNLPptr>(node);
    ASSERT_EQ(VRNlpopt(model.env, nlp), 0);
    ASSERT_EQ(VRNgetobjval(model.env, nlp, &rec->lp_objective), 0);
    ASSERT_EQ(VRNgetx(model.env, nlp, rec->lp_x, 0, 1), 0);
    state = MIP_STATE_UNJUDGED;
    ASSERT_EQ(mip_classify_node_lp(env, mip, node, lp->mip, nullptr, lp->data->ctype, 1e75, nullptr, nullptr,
                                   &state),
              0);
    ASSERT_EQ(state, MIP_STATE_FRACTIONAL);
  }

  // One node cut round on the judged LP; its status (the rows it installed in
  // `installed`).
  int installed = 0;
  int round() {
    NodeCutArgs args{lp, lp, node, mip, lp->mip, lp->data->ctype, 0, 0, nullptr};
    NodeLpFailure failure;
    mip_reset_lp_failure(&failure);
    int64_t its = 0;
    installed = 0;
    return mip_node_cut_rounds(env, &args, rec, &failure, 1, &its, &state, &installed);
  }

  // The rejected-cut set holding a0 x0 + a1 x1 <= rhs, offered beside the
  // implied bounds (forced on; they find nothing on this model), covers off.
  void offer_rejected(double a0, double a1, double rhs) {
    mip->cut_switches.covers = -1;
    mip->cut_switches.implied_bounds = 2;
    if (!mip->cut_set_1) {
      ASSERT_EQ(cut_create_cutset(env, 10, 10, 1, 1, nullptr, &mip->cut_set_1), 0);
    }
    int32_t ind[] = {0, 1};
    double val[] = {a0, a1};
    ASSERT_EQ(cut_add_to_cutset(env, mip->cut_set_1, CUT_CLIQUE, 0, 2, 'L', rhs, 1e75, ind, val, nullptr, nullptr,
                                nullptr),
              0);
    ASSERT_GT(cut_cutset_live_count(mip->cut_set_1), 0);
  }

  bool tried(int family) const {
    return rec->cut_family_failures[family] + rec->cut_family_successes[family] > 0;
  }
};

}  // namespace

TEST(NodeCutGate, FamiliesWaitWhileTheTreeShrinks) {
  const GateCase cases[] = {
      {"a growing tree runs the gated families", 10, 10, 40, 10, 0, true, true},
      {"a shrinking tree holds them back", 10, 10, 10, 40, 0, false, false},
      {"the thread's first nodes run them on a growing tree", 3, 10, 40, 10, 0, true, true},
      {"the run's first nodes run them, its tree shrinking", 3, 3, 10, 40, 0, true, true},
      {"a forced family runs on a shrinking tree", 10, 10, 10, 40, 1, false, true},
      {"2157 below 0 holds the gated families back", 10, 10, 40, 10, 0, false, false, -1},
      {"MIR waits for the second level", 10, 10, 200, 10, 0, false, false, 0, 0, false, true},
      {"the second level runs MIR on a fast-growing tree", 10, 10, 200, 10, 0, false, false, 2, 0, true, true},
      {"MIR at switch 1 waits for the gate alike", 10, 10, 200, 10, 0, false, false, 2, 1, true, true},
      {"a slowly growing tree keeps MIR back", 10, 10, 40, 10, 0, false, false, 2, 0, false, true},
      {"MIR forced on runs on a shrinking tree", 10, 10, 10, 40, 0, false, false, 0, 2, true, true},
  };
  for (const GateCase &c : cases) {
    SCOPED_TRACE(c.what);
    RoundNode n;
    ASSERT_NO_FATAL_FAILURE(n.prepare(2157, c.level, c.added, c.removed, c.run_nodes, c.thread_nodes));
    MipObject *mip = n.mip;
    mip->cut_switches.covers = 0;
    mip->cut_switches.implied_bounds = c.forced ? 2 : 0;
    mip->cut_switches.mir_cuts = c.mir;
    if (c.mir_only) mip->cut_switches.covers = mip->cut_switches.implied_bounds = -1;
    ASSERT_NO_FATAL_FAILURE(n.finish());
    ASSERT_EQ(n.round(), 0);
    EXPECT_EQ(n.tried(0), c.gated);
    EXPECT_EQ(n.tried(8), c.implied);
    EXPECT_EQ(n.tried(5), c.mir_runs);
    MipSearchRecord *rec = n.rec;
    // Whatever ran, the node LP keeps its optimum or rises above it, never past
    // the integer optimum -1.
    EXPECT_GE(rec->lp_objective, -1.5 - 1e-9);
    EXPECT_LE(rec->lp_objective, -1 + 1e-9);
  }
}

// Full cut rounds at a node past the root: only at a node taken from the store
// after a dive ended whose LP objective lies within 2 % of the thread's local
// best bound (the distance measured against max(|bound|, 1e-10)); a product
// problem's BQP or RLT family at 3 is not in play on this linear model.
TEST(NodeCutGate, FullRoundsOnlyAtANodeTakenAfterADiveNearTheBound) {
  struct Case {
    const char *what;
    int selected_after_dive;
    double objective, bound;
    int full;
  };
  const Case cases[] = {
      {"a child the dive goes on with", 0, 100, 100, 0},
      {"taken after a dive, at the bound", 1, 100, 100, 1},
      {"taken after a dive, 2 % above the bound", 1, 102, 100, 1},
      {"taken after a dive, further above", 1, 102.5, 100, 0},
      {"a negative bound measures by its magnitude", 1, -98, -100, 1},
      {"a negative bound, further above", 1, -97.5, -100, 0},
      {"a zero bound leaves almost no room", 1, 1e-11, 0, 0},
      {"a zero bound and an objective on it", 1, 0, 0, 1},
  };
  RoundNode n;
  ASSERT_NO_FATAL_FAILURE(n.prepare(2157, 0, 0, 0, 0, 5));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mip_node_full_cut_rounds(n.mip, n.lp, n.rec, c.selected_after_dive, c.objective, c.bound), c.full);
  }
}

// The rejected-cut set is offered again beside the other families when one
// separation context serves the whole round; with one context per family
// (hidden parameter 2135 at 2, or Benders data in the search record) it goes
// through the family gate, which holds it back on a shrinking tree.  The
// implied-bound family, forced on, runs in every case.
TEST(NodeCutContext, RejectedCutsRunBesideOthersOnlyWithOneSharedContext) {
  struct Case {
    const char *what;
    int cut_row_factor;   // hidden parameter 2135
    bool benders;         // the search record holds Benders data
    bool rejected_runs;   // the rejected-cut set is offered
  };
  const Case cases[] = {
      {"one shared context", 0, false, true},
      {"2135 at 2: a context per family", 2, false, false},
      {"Benders data: a context per family", 0, true, false},
      {"both", 2, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RoundNode n;
    // A shrinking tree: the gate holds its families back.
    ASSERT_NO_FATAL_FAILURE(n.prepare(2135, c.cut_row_factor, 10, 40, 10, 10));
    MipSearchRecord *rec = n.rec;
    // The rejected-cut set holds x0 + x1 <= 1, valid for the model.
    ASSERT_NO_FATAL_FAILURE(n.offer_rejected(1, 1, 1));
    ASSERT_NO_FATAL_FAILURE(n.finish());
    // Benders data stands in the record for the call only (nothing of the
    // round reads it beyond its presence).
    int benders_data = 0;
    ASSERT_EQ(rec->benders, nullptr);
    if (c.benders) rec->benders = &benders_data;
    const int st = n.round();
    rec->benders = nullptr;
    ASSERT_EQ(st, 0);
    EXPECT_TRUE(n.tried(8));
    EXPECT_EQ(n.tried(22), c.rejected_runs);
    // Whatever ran, the node LP keeps its optimum or rises above it, never past
    // the integer optimum -1.
    EXPECT_GE(rec->lp_objective, -1.5 - 1e-9);
    EXPECT_LE(rec->lp_objective, -1 + 1e-9);
  }
}

// The family a round visits first: with the shared context the implied
// bounds, the local ones when only they run; with a context per family
// (hidden 2135 at 2, or Benders data) the families in their order from 0.
TEST(NodeCutContext, TheFirstFamilyOfARoundFollowsTheContext) {
  struct Case {
    int shared;
    uint32_t word;
    int first;
  };
  const uint32_t both = SEP_IMPLIED_BOUNDS | SEP_LOCAL_IMPLIED | SEP_COVERS;
  const Case cases[] = {
      {1, both, 8},
      {1, SEP_LOCAL_IMPLIED | SEP_COVERS, 18},
      {1, SEP_COVERS, 8},
      {0, both, 0},
      {0, SEP_LOCAL_IMPLIED, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.shared) + " " + std::to_string(c.word));
    EXPECT_EQ(mip_first_cut_family(c.shared, c.word), c.first);
  }
}

// A family's try in the node's first round counts by what its cuts do in
// the trial: the rejected-cut set offers x0 - x1 <= 0.3, violated by 0.2 at
// the LP point (1, 0.5) (or its mirror image); with it the LP moves along its
// optimal face to (0.9, 0.6) at the same objective, so under hidden 2141 at 2 the trial finds
// no gain and cuts the slot back: the try is a failure and the gate backs the
// family off.  Under 2141 at 0 the binding cut stays and the try is a success.
TEST(NodeCutGate, ATryCountsAsASuccessOnlyWhenItsCutsSurviveTheTrial) {
  struct Case {
    const char *what;
    int mode;         // hidden parameter 2141
    bool success;     // the try counts as a success
  };
  const Case cases[] = {
      {"no gain at 2141 = 2: the trial keeps nothing", 2, false},
      {"2141 = 0 keeps the binding cut", 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RoundNode n;
    ASSERT_NO_FATAL_FAILURE(n.prepare(2141, c.mode, 10, 40, 10, 10));
    MipSearchRecord *rec = n.rec;
    ASSERT_NO_FATAL_FAILURE(n.finish());
    // The LP point is a vertex of the face 2 x0 + 2 x1 = 3: (1, 0.5) or
    // (0.5, 1); the cut separates it from the rest of the face.
    const bool first = rec->lp_x[0] > rec->lp_x[1];
    ASSERT_NEAR(std::fabs(rec->lp_x[0] - rec->lp_x[1]), 0.5, 1e-9);
    ASSERT_NO_FATAL_FAILURE(n.offer_rejected(first ? 1 : -1, first ? -1 : 1, 0.3));
    ASSERT_EQ(n.round(), 0);
    ASSERT_TRUE(n.tried(22));
    EXPECT_EQ(rec->cut_family_successes[22], c.success ? 1 : 0);
    EXPECT_EQ(rec->cut_family_failures[22], c.success ? 0 : 1);
    // Ten failures make the gate run the family at every second ended dive.
    rec->cut_family_failures[22] = 10;
    rec->dives_ended = 1;
    EXPECT_EQ(mip_gate_cut_family(rec, 22), 0);
    // The node LP keeps its optimum: the cut leaves the objective at -1.5.
    EXPECT_NEAR(rec->lp_objective, -1.5, 1e-9);
  }
}

// The LP of a node whose round installed a cut is solved again by the node
// algorithm of the search record, whichever the trial of the cuts used: the
// primal simplex when the nodes are solved by it, the dual simplex when they
// are solved by that.
TEST(NodeCutRounds, TheReSolveAfterInstalledCutsRunsTheNodeAlgorithm) {
  for (const int algorithm : {1, 2}) {
    SCOPED_TRACE(algorithm == 1 ? "primal simplex at the nodes" : "dual simplex at the nodes");
    RoundNode n;
    ASSERT_NO_FATAL_FAILURE(n.prepare(2141, 0, 10, 40, 10, 10));
    MipSearchRecord *rec = n.rec;
    ASSERT_NO_FATAL_FAILURE(n.finish());
    const bool first = rec->lp_x[0] > rec->lp_x[1];
    ASSERT_NO_FATAL_FAILURE(n.offer_rejected(first ? 1 : -1, first ? -1 : 1, 0.3));
    rec->node_algorithm = algorithm;
    ASSERT_EQ(n.round(), 0);
    ASSERT_GT(n.installed, 0);
    EXPECT_EQ(VRNgetmethod(n.model.env, reinterpret_cast<VRNLPptr>(n.node)), algorithm);
    EXPECT_NEAR(rec->lp_objective, -1.5, 1e-9);
  }
}

// The node's implication rows follow the pending implications.  s binary,
// y integer in [0, 10], y + 8 s <= 10 (so s = 1 implies y <= 2), max y + 3 s;
// the node has y <= 4 and a local cut y <= 9 after its implication row.  A
// row built with the node bound v is y <= v + (2 - v) s.
struct ImplicationStepCase {
  const char *what;
  double current;   // bound of the node's implication row, 0 for none
  double pending;   // bound of the pending implication
  int added;        // rows the step adds
  double final;     // bound of the node's one implication row afterwards
};

// max y + 3 s over the node's LP with the implication row of bound v.
double node_lp_optimum(double v) {
  double best = -1e75;
  for (int k = 0; k <= 10000; ++k) {
    const double s = k / 10000.0;
    const double y = std::min({4.0, 10 - 8 * s, v + (2 - v) * s, 9.0});
    if (y >= 0) best = std::max(best, y + 3 * s);
  }
  return best;
}

TEST(ImplicationStep, RowsFollowThePendingImplications) {
  const ImplicationStepCase cases[] = {
      {"a clearly tighter bound replaces the row", 6, 4, 1, 4},
      {"a bound within 95 % keeps the row", 6, 5.9, 0, 6},
      {"a node without implication rows gets one", 0, 4, 1, 4},
  };
  for (const ImplicationStepCase &c : cases) {
    SCOPED_TRACE(c.what);
    vtest::DenseModel model(1, {-3, -1}, {0, 0}, {1, 10}, {{8, 1}}, "L", {10});
    Environment *env = E(model.env);
    vrnlp *lp = L(model.lp);
    ASSERT_NO_FATAL_FAILURE(prepare_mip(model, "BI"));
    MipObject *mip = lp->mip->mip_object;
    ASSERT_EQ(mip_setup_implications(env, mip, 1, 2), 0);
    auto *store = static_cast<ImplicationStore *>(mip->implications.current);
    ASSERT_EQ(mip_add_implication(env, store, mip->lower_bounds, mip->upper_bounds, 0, 1, 2.0, 'I', 'U', 1, 0), 0);
    ASSERT_EQ(mip_implications_count(store), 1);
    ASSERT_NO_FATAL_FAILURE(prepare_node_lp(model));
    MipSearchRecord *rec = lp->mip->search;
    vrnlp *node = lp->relaxation_lp;
    auto *nlp = reinterpret_cast<VRNLPptr>(node);
    ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, 0), 0);
    if (!mip->transformed_cuts) {
      ASSERT_EQ(cut_create_pool(env, 1, 1, &mip->transformed_cuts), 0);
    }
    const int idx = 1;
    const char up = 'U';
    const double four = 4;
    ASSERT_EQ(VRNchgbds(model.env, nlp, 1, &idx, &up, &four), 0);
    if (!rec->pending_implications) {
      ASSERT_EQ(mip_pendimp_create(env, &rec->pending_implications), 0);
    }
    // The node's rows: the implication row of bound `current`, then a local cut.
    if (c.current > 0) {
      ASSERT_EQ(mip_pendimp_add(env, rec->pending_implications, 0, c.current), 0);
      ASSERT_EQ(mip_implications_add_rows(env, lp, mip, node, rec, rec->pending_implications), 0);
      mip_pendimp_clear(rec->pending_implications);
      ASSERT_EQ(mip_implist_count(rec->implications), 1);
    }
    const int32_t cut_ind[] = {1};
    const double cut_val[] = {1};
    const int cut_row = VRNgetnumrows(model.env, nlp);
    ASSERT_EQ(cut_add_local_row(env, node, mip->transformed_cuts, CUT_LOCAL, 1, cut_ind, cut_val, 'L', 9.0), 0);
    ASSERT_EQ(mip_nodecuts_create(env, 4, nullptr, &rec->local_cuts), 0);
    ASSERT_EQ(mip_nodecuts_add(env, rec->local_cuts, -1, cut_row), 0);
    ASSERT_EQ(VRNlpopt(model.env, nlp), 0);
    ASSERT_EQ(VRNgetobjval(model.env, nlp, &rec->lp_objective), 0);
    if (c.current > 0) {
      ASSERT_NEAR(-rec->lp_objective, node_lp_optimum(c.current), 1e-6);
    }
    ASSERT_EQ(VRNgetx(model.env, nlp, rec->lp_x, 0, 1), 0);
    int state = MIP_STATE_UNJUDGED;
    ASSERT_EQ(mip_classify_node_lp(env, mip, node, lp->mip, nullptr, lp->data->ctype, 1e75, nullptr, nullptr,
                                   &state),
              0);
    const int rows_before = VRNgetnumrows(model.env, nlp);

    ASSERT_EQ(mip_pendimp_add(env, rec->pending_implications, 0, c.pending), 0);
    NodeCutArgs args{lp, lp, node, mip, lp->mip, lp->data->ctype, 0, 0, nullptr};
    NodeLpFailure failure;
    mip_reset_lp_failure(&failure);
    int64_t iterations = 0, its = 0;
    int rows = -1;
    ASSERT_EQ(mip_node_reconcile_implications(env, &args, rec, &failure, &iterations, &state, &rows, &its, nullptr),
              0);
    EXPECT_EQ(rows, c.added);
    EXPECT_EQ(mip_pendimp_count(rec->pending_implications), 0);
    // One implication row, of the expected bound; the rows it replaced are gone.
    ASSERT_EQ(mip_implist_count(rec->implications), 1);
    EXPECT_DOUBLE_EQ(rec->implications->value[0], c.final);
    const int expect_rows = rows_before + (c.current > 0 ? 0 : c.added);
    ASSERT_EQ(VRNgetnumrows(model.env, nlp), expect_rows);
    // Every listed row is the row it names: the implication row is met with
    // equality at s = 1, y = 2 and at s = 0, y = bound; the cut is y <= 9.
    const int irow = rec->implications->row[0];
    const int crow = rec->local_cuts->row[0];
    ASSERT_TRUE(irow >= 1 && irow < expect_rows);
    ASSERT_TRUE(crow >= 1 && crow < expect_rows);
    EXPECT_NE(irow, crow);
    auto activity = [&](int r, double sv, double yv) {
      double coef[2] = {0, 0}, rhs = 0;
      EXPECT_EQ(VRNgetcoef(model.env, nlp, r, 0, &coef[0]), 0);
      EXPECT_EQ(VRNgetcoef(model.env, nlp, r, 1, &coef[1]), 0);
      EXPECT_EQ(VRNgetrhs(model.env, nlp, &rhs, r, r), 0);
      return coef[0] * sv + coef[1] * yv - rhs;
    };
    EXPECT_NEAR(activity(irow, 1, 2), 0, 1e-9);
    EXPECT_NEAR(activity(irow, 0, c.final), 0, 1e-9);
    EXPECT_NEAR(activity(crow, 0, 9), 0, 1e-9);
    EXPECT_NEAR(activity(crow, 1, 9), 0, 1e-9);
    // The node LP is solved with the rows it now has.
    EXPECT_NEAR(-rec->lp_objective, node_lp_optimum(c.final), 1e-6);
    EXPECT_TRUE(state == MIP_STATE_INTEGRAL || state == MIP_STATE_FRACTIONAL) << state;
  }
}

// A node of the model  max c0 s + y  s.t.  a s + y <= 10,  s binary, y integer
// in [0, 10], with the implication s = 1 => y <= 2 in the store, its node LP
// with the node bound y <= `bound` and the implication row of that bound.
struct ImplicationNode {
  vtest::DenseModel model;
  Environment *env = E(model.env);
  vrnlp *lp = L(model.lp);
  MipObject *mip = nullptr;
  MipSearchRecord *rec = nullptr;
  vrnlp *node = nullptr;
  VRNLPptr nlp = nullptr;
  int old_row = -1;
  int state = MIP_STATE_UNJUDGED;
  ImplicationNode(double c0, double a) : model(1, {-c0, -1}, {0, 0}, {1, 10}, {{a, 1}}, "L", {10}) {}

  void prepare(double bound) {
    ASSERT_NO_FATAL_FAILURE(prepare_mip(model, "BI"));
    mip = lp->mip->mip_object;
    ASSERT_EQ(mip_setup_implications(env, mip, 1, 2), 0);
    auto *store = static_cast<ImplicationStore *>(mip->implications.current);
    ASSERT_EQ(mip_add_implication(env, store, mip->lower_bounds, mip->upper_bounds, 0, 1, 2.0, 'I', 'U', 1, 0), 0);
    ASSERT_NO_FATAL_FAILURE(prepare_node_lp(model));
    rec = lp->mip->search;
    node = lp->relaxation_lp;
    nlp = reinterpret_cast<VRNLPptr>(node);
    ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, 0), 0);
    if (!mip->transformed_cuts) {
      ASSERT_EQ(cut_create_pool(env, 1, 1, &mip->transformed_cuts), 0);
    }
    if (!rec->pending_implications) {
      ASSERT_EQ(mip_pendimp_create(env, &rec->pending_implications), 0);
    }
    ASSERT_NO_FATAL_FAILURE(node_bound(bound));
    ASSERT_EQ(mip_pendimp_add(env, rec->pending_implications, 0, bound), 0);
    ASSERT_EQ(mip_implications_add_rows(env, lp, mip, node, rec, rec->pending_implications), 0);
    mip_pendimp_clear(rec->pending_implications);
    ASSERT_EQ(mip_implist_count(rec->implications), 1);
    old_row = rec->implications->row[0];
  }
  void node_bound(double v) {
    const int y = 1;
    const char up = 'U';
    ASSERT_EQ(VRNchgbds(model.env, nlp, 1, &y, &up, &v), 0);
  }
  // Solves and classifies the node LP.
  void solve() {
    ASSERT_EQ(VRNlpopt(model.env, nlp), 0);
    ASSERT_EQ(VRNgetobjval(model.env, nlp, &rec->lp_objective), 0);
    ASSERT_EQ(VRNgetx(model.env, nlp, rec->lp_x, 0, 1), 0);
    ASSERT_EQ(mip_classify_node_lp(env, mip, node, lp->mip, nullptr, lp->data->ctype, 1e75, nullptr, nullptr,
                                   &state),
              0);
  }
  // The step with one pending implication of bound v; *raised as it reports.
  void step(double v, int *rows, int *raised) {
    ASSERT_EQ(mip_pendimp_add(env, rec->pending_implications, 0, v), 0);
    NodeCutArgs args{lp, lp, node, mip, lp->mip, lp->data->ctype, 0, 0, nullptr};
    NodeLpFailure failure;
    mip_reset_lp_failure(&failure);
    int64_t iterations = 0, its = 0;
    ASSERT_EQ(mip_node_reconcile_implications(env, &args, rec, &failure, &iterations, &state, rows, &its, raised),
              0);
  }
};

// A replaced implication row that binds at the node's optimum is made slack
// before it goes.  max 5 s + y, 7 s + y <= 10.  At the node bound y <= 6 the
// row y <= 6 - 4 s binds at the unique optimum (s, y) = (1, 2), objective 7,
// together with s <= 1 (the model row is slack there).  The node bound falls
// to 4; its row y <= 4 - 2 s passes through the same vertex, so the LP stays
// optimal on the old basis once the new row is added (its slack basic at 0):
// the old row is certainly binding when the step looks.
TEST(ImplicationStep, ABindingReplacedRowIsMadeSlackFirst) {
  ImplicationNode t(5, 7);
  ASSERT_NO_FATAL_FAILURE(t.prepare(6));
  ASSERT_NO_FATAL_FAILURE(t.solve());
  ASSERT_NEAR(t.rec->lp_objective, -7, 1e-9);
  ASSERT_NO_FATAL_FAILURE(t.node_bound(4));
  ASSERT_NO_FATAL_FAILURE(t.solve());
  ASSERT_NEAR(t.rec->lp_objective, -7, 1e-9);
  std::vector<int> cstat(2), rstat(2);
  ASSERT_EQ(VRNgetbase(t.model.env, t.nlp, cstat.data(), rstat.data()), 0);
  ASSERT_NE(rstat[t.old_row], VRN_BASIC) << "the fixture's old row must bind";
  const int rows_before = VRNgetnumrows(t.model.env, t.nlp);
  int rows = -1, raised = -1;
  ASSERT_NO_FATAL_FAILURE(t.step(4, &rows, &raised));
  EXPECT_EQ(raised, 1) << "the binding old row is made slack before it goes";
  EXPECT_EQ(rows, 1);
  // The new row replaced the old one: one implication row, of bound 4, with
  // its own right-hand side (y + 2 s <= 4, met at (1, 2) and at (0, 4)).
  ASSERT_EQ(mip_implist_count(t.rec->implications), 1);
  EXPECT_DOUBLE_EQ(t.rec->implications->value[0], 4);
  ASSERT_EQ(VRNgetnumrows(t.model.env, t.nlp), rows_before);
  const int r = t.rec->implications->row[0];
  double coef[2] = {0, 0}, rhs = 0;
  ASSERT_EQ(VRNgetcoef(t.model.env, t.nlp, r, 0, &coef[0]), 0);
  ASSERT_EQ(VRNgetcoef(t.model.env, t.nlp, r, 1, &coef[1]), 0);
  ASSERT_EQ(VRNgetrhs(t.model.env, t.nlp, &rhs, r, r), 0);
  EXPECT_NEAR(coef[0] + 2 * coef[1] - rhs, 0, 1e-9);
  EXPECT_NEAR(4 * coef[1] - rhs, 0, 1e-9);
  // The node LP keeps its optimum, solved over the rows it has.
  EXPECT_NEAR(t.rec->lp_objective, -7, 1e-9);
  EXPECT_EQ(VRNgetstat(t.model.env, t.nlp), VRN_STAT_OPTIMAL);
  EXPECT_TRUE(t.state == MIP_STATE_INTEGRAL || t.state == MIP_STATE_FRACTIONAL) << t.state;
}

// The step keeps its hands off a replaced row that is slack: nothing raised.
// max 3 s + y, 8 s + y <= 10, node bound y <= 1: the optimum (1, 1) leaves the
// row y <= 9 - 7 s of bound 9 slack (2 > 1).
TEST(ImplicationStep, ASlackReplacedRowIsNotRaised) {
  ImplicationNode t(3, 8);
  ASSERT_NO_FATAL_FAILURE(t.prepare(9));
  ASSERT_NO_FATAL_FAILURE(t.node_bound(1));
  ASSERT_NO_FATAL_FAILURE(t.solve());
  ASSERT_NEAR(t.rec->lp_objective, -4, 1e-9);
  int rows = -1, raised = -1;
  ASSERT_NO_FATAL_FAILURE(t.step(1, &rows, &raised));
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(rows, 1);
  ASSERT_EQ(mip_implist_count(t.rec->implications), 1);
  EXPECT_DOUBLE_EQ(t.rec->implications->value[0], 1);
  EXPECT_NEAR(t.rec->lp_objective, -4, 1e-9);
}

// --- rows that hold only in a subtree ----------------------------------------------

// A small pure-integer model max c'x, rows a_i x <= b_i, with its optimum by
// enumeration of the integer points of its box.
struct SmallMip {
  std::vector<double> obj, lb, ub;
  std::string ctype;
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  int n() const { return static_cast<int>(obj.size()); }
  int m() const { return static_cast<int>(rows.size()); }
  bool feasible(const std::vector<double> &x) const {
    for (int i = 0; i < m(); ++i) {
      double a = 0;
      for (int j = 0; j < n(); ++j) a += rows[i][j] * x[j];
      if (a > rhs[i] + 1e-9) return false;
    }
    return true;
  }
  double optimum() const {
    double best = -1e75;
    std::vector<double> x(lb);
    for (;;) {
      if (feasible(x)) {
        double z = 0;
        for (int j = 0; j < n(); ++j) z += obj[j] * x[j];
        best = std::max(best, z);
      }
      int j = 0;
      while (j < n() && ++x[j] > ub[j]) x[j] = lb[j], ++j;
      if (j == n()) return best;
    }
  }
  VRNLPptr build(VRNENVptr env) const {
    int st = 0;
    VRNLPptr lp = VRNcreateprob(env, &st, "small");
    VRNchgobjsen(env, lp, VRN_MAX);
    VRNnewcols(env, lp, n(), obj.data(), lb.data(), ub.data(), ctype.c_str(), nullptr);
    for (int i = 0; i < m(); ++i) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n(); ++j)
        if (rows[i][j] != 0) {
          ind.push_back(j);
          val.push_back(rows[i][j]);
        }
      const char sense = 'L';
      const int beg = 0;
      VRNaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs[i], &sense, &beg, ind.data(), val.data(), nullptr,
                 nullptr);
    }
    return lp;
  }
  // The incumbent of a solved lp: integral, within the bounds and the rows.
  void expect_optimal_incumbent(VRNENVptr env, VRNLPptr lp) const {
    ASSERT_EQ(VRNgetstat(env, lp), 101);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, optimum(), 1e-6);
    std::vector<double> x(n());
    ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, n() - 1), 0);
    for (int j = 0; j < n(); ++j) {
      EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
      EXPECT_GE(x[j], lb[j] - 1e-6) << j;
      EXPECT_LE(x[j], ub[j] + 1e-6) << j;
    }
    double a = 0;
    for (int j = 0; j < n(); ++j) a += obj[j] * x[j];
    EXPECT_NEAR(a, z, 1e-6);
    std::vector<double> r(x);
    for (double &v : r) v = std::round(v);
    EXPECT_TRUE(feasible(r));
  }
  // The model built in env and solved, its incumbent checked at the optimum;
  // the problem (null, with a failure, when it cannot be built).
  VRNLPptr solve_checked(VRNENVptr env) const {
    VRNLPptr lp = build(env);
    EXPECT_NE(lp, nullptr);
    if (!lp) return nullptr;
    EXPECT_EQ(VRNmipopt(env, lp), 0);
    expect_optimal_incumbent(env, lp);
    return lp;
  }
};

// Fourteen binaries under two correlated knapsack rows: the LP is fractional
// at many nodes.
SmallMip knapsacks() {
  SmallMip t;
  t.obj = {35, 41, 38, 43, 47, 34, 28, 34, 32, 35, 30, 31, 35, 46};
  t.lb.assign(14, 0);
  t.ub.assign(14, 1);
  t.ctype.assign(14, 'B');
  t.rows = {{24, 37, 27, 37, 39, 34, 24, 24, 26, 37, 28, 16, 15, 35},
            {26, 25, 30, 29, 35, 15, 13, 24, 19, 14, 12, 27, 35, 38}};
  t.rhs = {202, 172};
  return t;
}

// Twenty binaries under two knapsack rows whose weights share no structure:
// under best bound many nodes stay open.
SmallMip wide_knapsacks() {
  SmallMip t;
  const int n = 20;
  t.lb.assign(n, 0);
  t.ub.assign(n, 1);
  t.ctype.assign(n, 'B');
  t.rows.assign(2, std::vector<double>(n));
  for (int j = 0; j < n; ++j) {
    t.obj.push_back(10.0 + (j * 37) % 23);
    t.rows[0][j] = 7.0 + (j * 13) % 17;
    t.rows[1][j] = 5.0 + (j * 19) % 11;
  }
  t.rhs = {89, 61};
  return t;
}

// A search with the node cut rounds as the only cut source: no cut passes,
// heuristics or strong-branching trials, presolve off (the callback and the
// node LP share the model's columns).
void plain_search(VRNENVptr env) {
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(env, VRN_PARAM_MIPCBREDLP, 0);
  VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
  VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
  VRNsetintparam(env, VRN_PARAM_VARSEL, 4);
}

// At each node the user-cut callback adds, as a local cut, the sum of the
// binaries the node fixed at 0 (<= 0): it holds in the node's subtree and cuts
// off every point outside it that uses one of them.  It records the node box
// of every cut, and at every call checks each such row of the node LP
// (sense 'L', right-hand side 0, positive coefficients) against the boxes of
// the nodes that added it: the current node must lie in one of them.
struct LocalCutRecorder {
  int n = 0, model_rows = 0;
  std::map<std::vector<int>, std::vector<std::pair<std::vector<double>, std::vector<double>>>> boxes;
  int added = 0;           // local cuts added
  int seen_inside = 0;     // rows met again at a node of their subtree
  int outside_calls = 0;   // calls, after a first cut, at a node outside every box
  int leaks = 0;           // rows met at a node outside the boxes of their cut
  int missing = 0;         // cuts whose box holds the node but which are no row of its LP
  int status = 0;          // first failing status of an API call
  static bool within(const std::vector<double> &lo, const std::vector<double> &hi,
                     const std::pair<std::vector<double>, std::vector<double>> &box) {
    for (size_t j = 0; j < lo.size(); ++j)
      if (lo[j] < box.first[j] - 1e-9 || hi[j] > box.second[j] + 1e-9) return false;
    return true;
  }
  static int callback(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    auto *self = static_cast<LocalCutRecorder *>(handle);
    *action = 0;
    auto fail = [&](int st) {
      if (!self->status) self->status = st;
      return 0;
    };
    const int n = self->n;
    std::vector<double> lo(n), hi(n);
    if (int st = VRNgetcallbacknodelb(env, cbdata, wherefrom, lo.data(), 0, n - 1)) return fail(st);
    if (int st = VRNgetcallbacknodeub(env, cbdata, wherefrom, hi.data(), 0, n - 1)) return fail(st);
    VRNLPptr node = nullptr;
    if (int st = VRNgetcallbacknodelp(env, cbdata, wherefrom, &node)) return fail(st);
    bool inside_some = false;
    for (const auto &entry : self->boxes)
      for (const auto &box : entry.second) inside_some = inside_some || within(lo, hi, box);
    if (!self->boxes.empty() && !inside_some) ++self->outside_calls;
    // The node LP's rows beyond the model's.
    const int rows = VRNgetnumrows(env, node);
    std::set<std::vector<int>> present;
    for (int i = self->model_rows; i < rows; ++i) {
      int nz = 0, beg = 0, surplus = 0;
      std::vector<int> ind(n);
      std::vector<double> val(n);
      if (int st = VRNgetrows(env, node, &nz, &beg, ind.data(), val.data(), n, &surplus, i, i)) return fail(st);
      double rhs = 0;
      char sense = 0;
      VRNgetrhs(env, node, &rhs, i, i);
      VRNgetsense(env, node, &sense, i, i);
      bool ours = sense == 'L' && std::fabs(rhs) < 1e-9 && nz > 0;
      for (int k = 0; k < nz && ours; ++k) ours = val[k] > 0;
      if (!ours) continue;
      std::vector<int> cols(ind.begin(), ind.begin() + nz);
      std::sort(cols.begin(), cols.end());
      present.insert(cols);
      auto it = self->boxes.find(cols);
      bool valid = false;
      if (it != self->boxes.end())
        for (const auto &box : it->second) valid = valid || within(lo, hi, box);
      if (valid) ++self->seen_inside;
      else ++self->leaks;
    }
    // Every cut made at this node or an ancestor (its box holds this node's)
    // is a row here, also at a node the search took from the store.
    for (const auto &entry : self->boxes) {
      bool holds = false;
      for (const auto &box : entry.second) holds = holds || within(lo, hi, box);
      if (holds && !present.count(entry.first)) ++self->missing;
    }
    // The binaries this node fixed at 0, as one local cut.
    std::vector<int> fixed;
    for (int j = 0; j < n; ++j)
      if (hi[j] < 0.5) fixed.push_back(j);
    if (fixed.empty() || present.count(fixed)) return 0;
    std::vector<double> ones(fixed.size(), 1.0);
    if (int st = VRNcutcallbackaddlocal(env, cbdata, wherefrom, static_cast<int>(fixed.size()), 0.0, 'L',
                                        fixed.data(), ones.data()))
      return fail(st);
    self->boxes[fixed].emplace_back(lo, hi);
    ++self->added;
    return 0;
  }
};

TEST(LocalRows, CallbackLocalCutsApplyInTheirSubtreeOnly) {
  // In memory, and with every stored node written to a node file and read
  // back (its list then names the cuts again through the local-cut pool).
  for (bool files : {false, true}) {
    SCOPED_TRACE(files ? "node files" : "in memory");
    const SmallMip t = files ? wide_knapsacks() : knapsacks();
    vtest::ApiEnv api;
    plain_search(api.env);
    vtest::TempDir dir;
    vtest::TextCapture log;
    if (files) {
      VRNCHANNELptr results = nullptr;
      ASSERT_EQ(VRNgetchannels(api.env, &results, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(VRNaddfuncdest(api.env, results, &log, &vtest::TextCapture::put), 0);
      ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 1), 0);
      ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_NODEFILEIND, 3), 0);
      // Best bound keeps many nodes open, so that they go to the files.
      ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_NODESEL, 1), 0);
      ASSERT_EQ(VRNsetdblparam(api.env, VRN_PARAM_WORKMEM, 0.0), 0);
      ASSERT_EQ(VRNsetstrparam(api.env, VRN_PARAM_WORKDIR, dir.path.c_str()), 0);
    }
    LocalCutRecorder rec;
    rec.n = t.n();
    rec.model_rows = t.m();
    ASSERT_EQ(VRNsetusercutcallbackfunc(api.env, &LocalCutRecorder::callback, &rec), 0);
    // Each cut holds only in its subtree: a cut left outside would cut off the
    // optimum wherever it uses one of the optimum's columns.
    VRNLPptr lp = t.solve_checked(api.env);
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(rec.status, 0);
    EXPECT_GT(rec.added, 0);
    EXPECT_GT(rec.seen_inside, 0) << "a local cut is a row of the LPs of its subtree";
    EXPECT_GT(rec.outside_calls, 0) << "the search must visit nodes outside the subtrees for the check to bite";
    EXPECT_EQ(rec.leaks, 0) << "a local cut was a row of a node outside its subtree";
    EXPECT_EQ(rec.missing, 0) << "a node of a local cut's subtree lacked the cut";
    if (files) {
      EXPECT_NE(log.text.find("Began writing nodes to disk"), std::string::npos) << log.text;
    }
    VRNfreeprob(api.env, &lp);
  }
}

// The rows of a node LP from row `first` on, dense over its n columns.
struct NodeRow {
  std::vector<double> dense;
  double rhs;
  char sense;
};
std::vector<NodeRow> node_rows(VRNCENVptr env, VRNLPptr node, int first, int n) {
  std::vector<NodeRow> rows;
  std::vector<int> ind(n);
  std::vector<double> val(n);
  for (int i = first; i < VRNgetnumrows(env, node); ++i) {
    int nz = 0, beg = 0, surplus = 0;
    NodeRow r{std::vector<double>(n, 0.0), 0, 'L'};
    VRNgetrows(env, node, &nz, &beg, ind.data(), val.data(), n, &surplus, i, i);
    for (int k = 0; k < nz; ++k) r.dense[ind[k]] = val[k];
    VRNgetrhs(env, node, &r.rhs, i, i);
    VRNgetsense(env, node, &r.sense, i, i);
    rows.push_back(r);
  }
  return rows;
}

// A lazy-constraint callback that enforces hidden rows (sum over a group of
// binaries <= 1) at every integral point by adding the violated ones as local
// cuts (VRNcutcallbackaddlocal): after the root they become rows of the node
// LP that the search keeps in the node's subtree.  At every call it counts the
// node LP's rows that are hidden rows: a node checked again after it added
// rows (same node count) was solved over them.
struct LocalLazyRows {
  const SmallMip *full = nullptr;   // the model with its hidden rows after the visible ones
  int visible = 0;                  // rows the problem itself has
  int added = 0, status = 0;
  int last_node = -1, last_added = 0;   // node count and rows of the last call that added rows
  int rechecked = 0, missing = 0;       // calls at such a node again, and those without its rows
  static int callback(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    auto *self = static_cast<LocalLazyRows *>(handle);
    *action = 0;
    const SmallMip &t = *self->full;
    const int n = t.n();
    std::vector<double> x(n);
    VRNLPptr node = nullptr;
    int nodes = -1;
    int st = VRNgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, n - 1);
    if (!st) st = VRNgetcallbacknodelp(env, cbdata, wherefrom, &node);
    if (!st) st = VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODE_COUNT, &nodes);
    if (st) {
      if (!self->status) self->status = st;
      return 0;
    }
    // The rows of the node LP that are hidden rows of the model.
    int hidden = 0;
    for (const NodeRow &r : node_rows(env, node, self->visible, n))
      for (int h = self->visible; h < t.m(); ++h)
        if (r.dense == t.rows[h] && std::fabs(r.rhs - t.rhs[h]) < 1e-9) ++hidden;
    // The node that added rows, checked again (its LP re-solved over them and
    // not pruned): the rows are in its LP.
    if (nodes == self->last_node) {
      ++self->rechecked;
      if (hidden < self->last_added) ++self->missing;
    }
    self->last_node = -1;
    // Only integral points are checked: the root's fractional LP point gets
    // no row, so every row comes from a node.
    for (double v : x)
      if (std::fabs(v - std::round(v)) > 1e-6) return 0;
    int now = 0;
    for (int i = self->visible; i < t.m(); ++i) {
      double a = 0;
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < t.n(); ++j)
        if (t.rows[i][j] != 0) {
          a += t.rows[i][j] * x[j];
          ind.push_back(j);
          val.push_back(t.rows[i][j]);
        }
      if (a <= t.rhs[i] + 1e-6) continue;
      if (int st = VRNcutcallbackaddlocal(env, cbdata, wherefrom, static_cast<int>(ind.size()), t.rhs[i], 'L',
                                          ind.data(), val.data())) {
        if (!self->status) self->status = st;
        return 0;
      }
      ++self->added;
      ++now;
    }
    if (now > 0) {
      self->last_node = nodes;
      self->last_added = hidden + now;
    }
    return 0;
  }
};

TEST(LocalRows, LazyConstraintsAddedAsLocalCutsKeepTheOptimum) {
  const SmallMip visible = knapsacks();
  // Hidden rows: at most one of each pair of neighbouring binaries; or at
  // most four binaries at all, which the first integral point breaks while
  // there is no incumbent yet, so that its node is checked again.
  std::vector<SmallMip> cases(2, visible);
  for (int k = 0; k + 1 < visible.n(); k += 2) {
    std::vector<double> row(visible.n(), 0.0);
    row[k] = row[k + 1] = 1;
    cases[0].rows.push_back(row);
    cases[0].rhs.push_back(1);
  }
  cases[1].rows.push_back(std::vector<double>(visible.n(), 1.0));
  cases[1].rhs.push_back(4);
  int rechecked = 0;
  for (const SmallMip &full : cases) {
    vtest::ApiEnv api;
    plain_search(api.env);
    LocalLazyRows lazy;
    lazy.full = &full;
    lazy.visible = visible.m();
    ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(api.env, &LocalLazyRows::callback, &lazy), 0);
    VRNLPptr lp = visible.build(api.env);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(VRNmipopt(api.env, lp), 0);
    EXPECT_EQ(lazy.status, 0);
    // The optimum of the model with its hidden rows, by enumeration; the
    // incumbent meets every hidden row.
    full.expect_optimal_incumbent(api.env, lp);
    EXPECT_GT(lazy.added, 0);
    EXPECT_EQ(lazy.missing, 0) << "a candidate's local cuts are rows of its node LP when it is checked again";
    // The local cuts count as applied cuts of their own type, readable as
    // every type of the cut table is; past the table the type is refused.
    int local = -1;
    ASSERT_EQ(VRNgetnumcuts(api.env, lp, CUT_LOCAL, &local), 0);
    EXPECT_GT(local, 0);
    EXPECT_LE(local, lazy.added);
    EXPECT_EQ(VRNgetnumcuts(api.env, lp, CUT_TYPE_COUNT, &local), 1003);
    rechecked += lazy.rechecked;
    VRNfreeprob(api.env, &lp);
  }
  // A node whose LP was re-solved over its added rows was checked again.
  EXPECT_GT(rechecked, 0);
}

// A user-cut callback that adds nothing and checks every row of the node LP
// beyond the model's at each feasible integer point of the node's box (when
// at most 12 binaries are free in it): a row must hold at each one.
struct BoxAudit {
  const SmallMip *model = nullptr;
  int audited = 0, violated = 0, status = 0;
  static int callback(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    auto *self = static_cast<BoxAudit *>(handle);
    *action = 0;
    const SmallMip &t = *self->model;
    const int n = t.n();
    std::vector<double> lo(n), hi(n);
    VRNLPptr node = nullptr;
    int st = VRNgetcallbacknodelb(env, cbdata, wherefrom, lo.data(), 0, n - 1);
    if (!st) st = VRNgetcallbacknodeub(env, cbdata, wherefrom, hi.data(), 0, n - 1);
    if (!st) st = VRNgetcallbacknodelp(env, cbdata, wherefrom, &node);
    if (st) {
      if (!self->status) self->status = st;
      return 0;
    }
    std::vector<int> free;
    for (int j = 0; j < n; ++j)
      if (hi[j] - lo[j] > 0.5) free.push_back(j);
    if (free.size() > 12) return 0;
    const std::vector<NodeRow> rows = node_rows(env, node, t.m(), n);
    if (rows.empty()) return 0;
    ++self->audited;
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j) x[j] = std::round(lo[j]);
    for (uint32_t mask = 0; mask < (1u << free.size()); ++mask) {
      for (size_t q = 0; q < free.size(); ++q) x[free[q]] = (mask >> q) & 1u ? 1.0 : 0.0;
      if (!t.feasible(x)) continue;
      for (const NodeRow &r : rows) {
        double a = 0;
        for (int j = 0; j < n; ++j) a += r.dense[j] * x[j];
        const double tol = 1e-6 * std::max(1.0, std::fabs(r.rhs));
        const bool ok = r.sense == 'L' ? a <= r.rhs + tol : r.sense == 'G' ? a >= r.rhs - tol
                                                                           : std::fabs(a - r.rhs) <= tol;
        if (!ok) ++self->violated;
      }
    }
    return 0;
  }
};

// Local covers (hidden parameter 2075 at 2): the covers the separator finds
// against a node's bounds go into the node LP at once as rows of its subtree.
// With the audit as user-cut callback they hold at every feasible point of
// the node's box; without a callback nothing else takes them into the LP.
// Either way the optimum stays.
TEST(LocalRows, LocalCoversAreRowsOfTheirSubtree) {
  const SmallMip t = knapsacks();
  for (bool audited : {false, true}) {
    SCOPED_TRACE(audited ? "audited" : "no callback");
    vtest::ApiEnv api;
    plain_search(api.env);
    VRNsetlongparam(api.env, VRN_PARAM_CUTPASS, 0);
    ASSERT_EQ(VRNsetintparam(api.env, 2075, 2), 0);
    BoxAudit audit;
    audit.model = &t;
    if (audited) {
      ASSERT_EQ(VRNsetusercutcallbackfunc(api.env, &BoxAudit::callback, &audit), 0);
    }
    VRNLPptr lp = t.solve_checked(api.env);
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(audit.status, 0);
    int covers = -1;
    ASSERT_EQ(VRNgetnumcuts(api.env, lp, CUT_LOCALCOVER, &covers), 0);
    EXPECT_GT(covers, 0) << "no local cover became a row";
    if (audited) {
      EXPECT_GT(audit.audited, 0);
      EXPECT_EQ(audit.violated, 0) << "a row of a node LP cuts off a feasible point of the node";
    }
    VRNfreeprob(api.env, &lp);
  }
}

// General integers y_j in [0, 6] switched by binaries x_j (y_j <= 6 x_j, each
// x_j with a fixed cost) under a knapsack on the y: branching on a y lowers
// its node bound, and the implication x_j = 0 => y_j <= 0 then gives the node
// the row y_j <= u_j x_j for its bound u_j.
SmallMip switched_integers() {
  SmallMip t;
  const int k = 5;
  const double value[] = {5, 4, 6, 3, 7}, cost[] = {7, 4, 9, 3, 8}, weight[] = {3, 2, 4, 2, 5},
               volume[] = {2, 3, 1, 4, 3};
  for (int j = 0; j < k; ++j) {
    t.obj.push_back(value[j]);
    t.lb.push_back(0);
    t.ub.push_back(6);
    t.ctype.push_back('I');
  }
  for (int j = 0; j < k; ++j) {
    t.obj.push_back(-cost[j]);
    t.lb.push_back(0);
    t.ub.push_back(1);
    t.ctype.push_back('B');
  }
  for (int j = 0; j < k; ++j) {
    std::vector<double> row(2 * k, 0.0);
    row[j] = 1;
    row[k + j] = -6;
    t.rows.push_back(row);
    t.rhs.push_back(0);
  }
  std::vector<double> knap(2 * k, 0.0), vol(2 * k, 0.0);
  for (int j = 0; j < k; ++j) knap[j] = weight[j], vol[j] = volume[j];
  t.rows.push_back(knap);
  t.rhs.push_back(23);
  t.rows.push_back(vol);
  t.rhs.push_back(19);
  return t;
}

// A user-cut callback that adds nothing and checks every row the node LP has
// beyond the model's (the pool's cuts and the node's local rows) at every
// integer point of the switched model inside the node's box: a row must hold
// at each feasible one.
struct RowAudit {
  const SmallMip *model = nullptr;
  int k = 0;               // switched pairs: y_0 .. y_{k-1}, then x_0 .. x_{k-1}
  int rows_checked = 0;
  int violated = 0;
  int status = 0;
  static int callback(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    auto *self = static_cast<RowAudit *>(handle);
    *action = 0;
    const SmallMip &t = *self->model;
    const int n = t.n(), k = self->k;
    std::vector<double> lo(n), hi(n);
    VRNLPptr node = nullptr;
    int st = VRNgetcallbacknodelb(env, cbdata, wherefrom, lo.data(), 0, n - 1);
    if (!st) st = VRNgetcallbacknodeub(env, cbdata, wherefrom, hi.data(), 0, n - 1);
    if (!st) st = VRNgetcallbacknodelp(env, cbdata, wherefrom, &node);
    if (st) {
      if (!self->status) self->status = st;
      return 0;
    }
    struct Row {
      std::vector<int> ind;
      std::vector<double> val;
      double rhs;
      char sense;
    };
    std::vector<Row> rows;
    for (int i = t.m(); i < VRNgetnumrows(env, node); ++i) {
      Row r;
      int nz = 0, beg = 0, surplus = 0;
      r.ind.resize(n);
      r.val.resize(n);
      VRNgetrows(env, node, &nz, &beg, r.ind.data(), r.val.data(), n, &surplus, i, i);
      r.ind.resize(nz);
      r.val.resize(nz);
      VRNgetrhs(env, node, &r.rhs, i, i);
      VRNgetsense(env, node, &r.sense, i, i);
      rows.push_back(r);
    }
    self->rows_checked += static_cast<int>(rows.size());
    if (rows.empty()) return 0;
    // The integer points of the box: x first, then the y each x allows.
    std::vector<double> x(n, 0.0);
    std::function<void(int)> walk = [&](int j) {
      if (j == n) {
        if (!t.feasible(x)) return;
        for (const Row &r : rows) {
          double a = 0;
          for (size_t q = 0; q < r.ind.size(); ++q) a += r.val[q] * x[r.ind[q]];
          const double tol = 1e-6 * std::max(1.0, std::fabs(r.rhs));
          const bool ok = r.sense == 'L' ? a <= r.rhs + tol : r.sense == 'G' ? a >= r.rhs - tol
                                                                             : std::fabs(a - r.rhs) <= tol;
          if (!ok) ++self->violated;
        }
        return;
      }
      // Columns in the order x_0 .. x_{k-1}, y_0 .. y_{k-1}.
      const int col = j < k ? k + j : j - k;
      double top = std::floor(hi[col] + 1e-9);
      if (col < k && x[k + col] == 0) top = std::min(top, 0.0);
      for (double v = std::ceil(lo[col] - 1e-9); v <= top; v += 1) {
        x[col] = v;
        walk(j + 1);
      }
      x[col] = 0;
    };
    walk(0);
    return 0;
  }
};

namespace {

// The knapsack max 7 x0 + 9 x1 + 11 x2 + 13 x3 + 15 x4 + 17 x5 over binaries,
// weights 3 4 5 6 7 8 and capacity 16: no item dominates another, the ratios
// fall with the index, and the optimum is 35.
SmallMip ratio_knapsack() {
  SmallMip t;
  t.obj = {7, 9, 11, 13, 15, 17};
  t.lb.assign(6, 0);
  t.ub.assign(6, 1);
  t.ctype = "BBBBBB";
  t.rows = {{3, 4, 5, 6, 7, 8}};
  t.rhs = {16};
  return t;
}

// The LP optimum of a knapsack whose items come by falling ratio, some fixed
// (fix[j]: -1 free, 0 or 1): the fixed items, then the free ones greedily, the
// last that does not fit fractional.  *fractional: the fractional item, -1
// for none.
double greedy_lp(const SmallMip &t, const std::vector<int> &fix, int *fractional) {
  double room = t.rhs[0], z = 0;
  *fractional = -1;
  for (int j = 0; j < t.n(); ++j)
    if (fix[j] == 1) room -= t.rows[0][j], z += t.obj[j];
  for (int j = 0; j < t.n() && room > 0; ++j) {
    if (fix[j] != -1) continue;
    const double w = t.rows[0][j];
    if (w <= room) {
      room -= w;
      z += t.obj[j];
    } else {
      z += t.obj[j] * room / w;
      *fractional = j;
      room = 0;
    }
  }
  return z;
}

// At every node past the root the user-cut callback adds the cover cut of the
// items the node LP uses, when it cuts that point off: their weights exceed
// the capacity, so no integer point takes all of them.
struct CoverAdder {
  const SmallMip *model = nullptr;
  int added = 0;
  int status = 0;
  static int callback(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    auto *self = static_cast<CoverAdder *>(handle);
    *action = 0;
    const SmallMip &t = *self->model;
    const int n = t.n();
    std::vector<double> x(n), lo(n), hi(n);
    int st = VRNgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, n - 1);
    if (!st) st = VRNgetcallbacknodelb(env, cbdata, wherefrom, lo.data(), 0, n - 1);
    if (!st) st = VRNgetcallbacknodeub(env, cbdata, wherefrom, hi.data(), 0, n - 1);
    if (st) {
      if (!self->status) self->status = st;
      return 0;
    }
    bool branched = false;
    for (int j = 0; j < n; ++j) branched = branched || lo[j] > 0.5 || hi[j] < 0.5;
    if (!branched) return 0;   // the root's LP stays as it is
    std::vector<int> cover;
    double weight = 0, used = 0;
    for (int j = 0; j < n; ++j)
      if (x[j] > 1e-9) cover.push_back(j), weight += t.rows[0][j], used += x[j];
    const double rhs = static_cast<double>(cover.size()) - 1;
    if (weight <= t.rhs[0] || used <= rhs + 1e-6) return 0;
    std::vector<double> ones(cover.size(), 1.0);
    if ((st = VRNcutcallbackadd(env, cbdata, wherefrom, static_cast<int>(cover.size()), rhs, 'L', cover.data(),
                                ones.data(), 0))) {
      if (!self->status) self->status = st;
      return 0;
    }
    ++self->added;
    return 0;
  }
};

}  // namespace

// The pseudocost a branching teaches is the degradation of the child's LP as
// it is solved, before the child's cut rounds: the cover cuts the callback
// adds at every node raise the children's LPs further, which the root's
// branching column must not learn.  The root LP has one fractional item, the
// column branched on; each child's LP (and so the expected rate) comes from
// the greedy closed form, and both children lie above the optimum, so neither
// is cut off.
TEST(NodePseudocosts, ABranchingLearnsTheChildLpBeforeItsCutRounds) {
  const SmallMip t = ratio_knapsack();
  const int n = t.n();
  int j = -1;
  const double root = greedy_lp(t, std::vector<int>(n, -1), &j);
  ASSERT_EQ(j, 3);
  const double f = (t.rhs[0] - 12) / t.rows[0][j];   // items 0, 1, 2 fill 12 of the capacity
  std::vector<int> fix(n, -1);
  int child_fractional = -1;
  fix[j] = 0;
  const double down = greedy_lp(t, fix, &child_fractional);
  ASSERT_GE(child_fractional, 0);
  fix[j] = 1;
  const double up = greedy_lp(t, fix, &child_fractional);
  ASSERT_GE(child_fractional, 0);
  ASSERT_GT(std::min(down, up), t.optimum() + 1e-6);
  vtest::ApiEnv api;
  plain_search(api.env);
  VRNsetintparam(api.env, VRN_PARAM_VARSEL, -1);
  VRNsetintparam(api.env, VRN_PARAM_PRESLVND, -1);
  VRNsetintparam(api.env, VRN_PARAM_PROBE, -1);
  CoverAdder adder;
  adder.model = &t;
  ASSERT_EQ(VRNsetusercutcallbackfunc(api.env, &CoverAdder::callback, &adder), 0);
  VRNLPptr lp = t.solve_checked(api.env);
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(adder.status, 0);
  EXPECT_GT(adder.added, 0) << "the children's cut rounds must add cuts for the test to bite";
  auto *record = reinterpret_cast<vrnlp *>(lp);
  ASSERT_NE(record->mip, nullptr);
  ASSERT_NE(record->mip->mip_object, nullptr);
  const PseudocostTable *pc = record->mip->mip_object->pseudocosts;
  ASSERT_NE(pc, nullptr);
  ASSERT_EQ(pc->down_count[j], 1);
  ASSERT_EQ(pc->up_count[j], 1);
  // Degradations in the minimisation sense of the search, per unit moved.
  EXPECT_NEAR(pc->down_mean[j], std::max(1e-4, (root - down) / f), 1e-6);
  EXPECT_NEAR(pc->up_mean[j], std::max(1e-4, (root - up) / (1 - f)), 1e-6);
  VRNfreeprob(api.env, &lp);
}

TEST(LocalRows, LocalImpliedBoundsHoldInTheirSubtreeAndKeepTheOptimum) {
  // A column fixed at 1 adds 1000 to the objective: every node then lies
  // within 2 % of the best bound.  Depth first without backtracking
  // tolerance, every node is taken from the store after the dive of the one
  // before, so every node gets full cut rounds.
  SmallMip t = switched_integers();
  t.obj.push_back(1000);
  t.lb.push_back(1);
  t.ub.push_back(1);
  t.ctype.push_back('C');
  for (std::vector<double> &row : t.rows) row.push_back(0);
  int rows_on = 0;
  // Off, gated on violated implications (1), forced (2), forced with the
  // restricted rounds and further rounds (3): the rows hold and the optimum
  // stays.  No backtracking tolerance: every node is taken from the store
  // after a dive ended, so the nodes near the bound get full rounds.
  for (int setting : {-1, 1, 2, 3}) {
    SCOPED_TRACE(setting);
    vtest::ApiEnv api;
    plain_search(api.env);
    VRNsetlongparam(api.env, VRN_PARAM_CUTPASS, 0);
    VRNsetintparam(api.env, VRN_PARAM_LOCALIMPLBD, setting);
    VRNsetintparam(api.env, VRN_PARAM_NODESEL, 0);
    VRNsetdblparam(api.env, VRN_PARAM_BTTOL, 0);
    // Branching on the least fractional column reaches the y columns.
    VRNsetintparam(api.env, VRN_PARAM_VARSEL, -1);
    RowAudit audit;
    audit.model = &t;
    audit.k = t.n() / 2;
    ASSERT_EQ(VRNsetusercutcallbackfunc(api.env, &RowAudit::callback, &audit), 0);
    VRNLPptr lp = t.solve_checked(api.env);
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(audit.status, 0);
    EXPECT_EQ(audit.violated, 0) << "a row of a node LP cuts off a feasible point of the node";
    int rows = -1;
    ASSERT_EQ(VRNgetnumcuts(api.env, lp, 18, &rows), 0);
    if (setting < 0) {
      EXPECT_EQ(rows, 0);
    } else if (setting >= 2) {
      rows_on = std::min(rows_on == 0 ? rows : rows_on, rows);
      EXPECT_GT(audit.rows_checked, 0);
    }
    VRNfreeprob(api.env, &lp);
  }
  EXPECT_GT(rows_on, 0) << "the local implied bounds made no row";
}

}  // namespace
