// The cut adder of the heuristics: into the MIP object's first cut set, or
// through a slot of the cut pool into the node LP as rows.  The node LP's
// restore without a pack of the heuristics takes out the rows the heuristic
// added and keeps the cut rows the node held, beside their entries of the
// pool's active list.  The restore from a pack gives the node LP back its
// basis together with the dual pricing norms that go with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip_check.h"
#include "mip/pools/cut_index_list.h"
#include "mip/pools/cut_pool.h"
#include "mip/heur/common.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/tree/node.h"
#include "mip/tree/pack.h"
#include "offerlog.h"
#include "problem/model/addition.h"
#include "problem/problem.h"
#include "problem/model/query.h"
#include "problem/model/change.h"
#include "problem/model/start.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

TEST(HeurAddCut, IntoTheFirstSetOrThroughTheSlotIntoTheLp) {
  vtest::TestEnv t;
  Environment *env = t.env;
  // A node LP of three columns and one row.
  int st = 0;
  vrnlp *lp = reinterpret_cast<vrnlp *>(VRNcreateprob(reinterpret_cast<VRNENVptr>(env), &st, "node"));
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(vtest::copy_dense_lp(reinterpret_cast<VRNENVptr>(env), reinterpret_cast<VRNLPptr>(lp), 1, {1, 1, 1},
                                 {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}}, "L", {2}),
            0);
  MipObject mip{};
  ASSERT_EQ(cut_create_cutset(env, 4, 16, 1, 1, nullptr, &mip.cut_set_1), 0);
  CutPool *pool = nullptr;
  ASSERT_EQ(cut_create_pool(env, 1, 1, &pool), 0);
  MipSearchRecord rec{};
  int32_t cols[] = {0, 2};
  double vals[] = {1, 1};
  // to_slot 0: the first set only, the LP unchanged.
  ASSERT_EQ(heur_add_cut(env, &mip, lp, pool, &rec, CUT_TIGHTEN, 1, 2, cols, vals, 'L', 1, 0, 0), 0);
  EXPECT_EQ(cut_cutset_live_count(mip.cut_set_1), 1);
  EXPECT_EQ(lp->data->nrows, 1);
  // to_slot 1: merged into the pool and installed as a row ('G' stored negated).
  int32_t cols2[] = {1, 2};
  double vals2[] = {1, 1};
  ASSERT_EQ(heur_add_cut(env, &mip, lp, pool, &rec, CUT_TIGHTEN, 1, 2, cols2, vals2, 'G', 1, 0, 1), 0);
  EXPECT_EQ(lp->data->nrows, 2);
  EXPECT_EQ(rec.cut_active_position, 1);
  EXPECT_EQ(lp->data->sense[1], 'L');
  EXPECT_EQ(lp->data->rhs[1], -1);
  cut_free_pool(&pool);
  cut_free_cutset(&mip.cut_set_1);
  VRNfreeprob(reinterpret_cast<VRNENVptr>(env), reinterpret_cast<VRNLPptr *>(&lp));
}

// The prepared MIP object of a loaded model, its environment and problem, the
// node LP, the holder and its search record (null where the model has none).
struct NodeLpParts {
  MipObject *mip;
  Environment *env;
  vrnlp *p;
  vrnlp *node_lp;
  MipHolder *holder;
  MipSearchRecord *rec;
};

NodeLpParts node_lp_parts(heurtest::Loaded &m) {
  MipObject *mip = m.prepare(true);
  vrnlp *p = heurtest::L(m.lp);
  MipHolder *holder = p->mip;
  return {mip, heurtest::E(m.env), p, p->relaxation_lp, holder, holder ? holder->search : nullptr};
}

// A node LP of one model row holds one cut row from the pool (x0 + x1 <= 1,
// installed through a heuristic's cut adder) when the node is packed; the
// heuristic may then add a row of its own (x1 + x2 <= 1) and restores the
// node LP without a pack of the node LP, with the row end its Part gives:
// the MIP object's row count (the sub-MIP heuristics), the LP's row count
// after its own rows, or 0.  The cut row must stay, with its entry of the
// active list and the search record's position, and the restore must not
// fail; the heuristic's row goes whenever the row end covers it.
TEST(HeurRestoreNodeLp, WithoutAPackKeepsTheNodesCutRows) {
  struct Case {
    const char *what;
    bool own_row;   // the heuristic adds a row after packing
    int row_end;    // -1: the MIP object's row count; -2: the LP's rows after the heuristic's
    bool own_row_stays;
  };
  const Case table[] = {
      {"the MIP object's row count, nothing added", false, -1, false},
      {"the MIP object's row count, a row added", true, -1, true},
      {"the LP's rows after the heuristic's own", true, -2, false},
      {"row end 0 deletes nothing", true, 0, true},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    heurtest::Loaded m(miptest::SmallMip{"rows", -1, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}}, "L", {2.5}, "BBB"});
    auto [mip, env, p, node_lp, holder, rec] = node_lp_parts(m);
    ASSERT_NE(node_lp, nullptr);
    ASSERT_NE(rec, nullptr);
    if (!holder->pack_layout) {
      ASSERT_EQ(mip_create_node_pack_layout(env, p), 0);
      ASSERT_EQ(mip_build_node_pack_layout(env, p, holder->pack_layout), 0);
    }
    rec->pack_layout = holder->pack_layout;
    CutPool *pool = mip->transformed_cuts;
    ASSERT_NE(pool, nullptr);
    const int r0 = mip->row_count;
    ASSERT_EQ(node_lp->data->nrows, r0);
    double z = 0;
    ASSERT_EQ(mip_solve_node_lp(env, mip, node_lp, holder, nullptr, p->data->ctype, 2, nullptr, nullptr, nullptr, &z,
                                rec->lp_x),
              0);
    int32_t cut_cols[] = {0, 1};
    double cut_vals[] = {1, 1};
    ASSERT_EQ(heur_add_cut(env, mip, node_lp, pool, rec, CUT_TIGHTEN, 1, 2, cut_cols, cut_vals, 'L', 1, 0, 1), 0);
    ASSERT_EQ(node_lp->data->nrows, r0 + 1);
    ASSERT_EQ(pool->active->count, 1);
    ASSERT_EQ(rec->cut_active_position, 1);
    MipNode *node = brn_create_node(env);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(mip_pack_node(env, node_lp, rec, p->data->ctype, node, 1), 0);
    if (c.own_row) {
      const double rhs = 1;
      const char sense = 'L';
      const int64_t beg = 0;
      const int ind[] = {1, 2};
      const double val[] = {1, 1};
      ASSERT_EQ(lp_add_rows(env, node_lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
      ASSERT_EQ(node_lp->data->nrows, r0 + 2);
    }
    const int row_end = c.row_end == -1 ? r0 : c.row_end == -2 ? node_lp->data->nrows : c.row_end;
    EXPECT_EQ(heur_restore_node_lp(env, p, mip, node_lp, holder, nullptr, p->data->ctype, p->data->sos, nullptr,
                                   node, row_end, 0),
              0);
    brn_free_node(env, &node);
    // The model row and the cut row stay, the cut row right after the model's
    // rows as the active list's first entry; the heuristic's row as asked.
    ASSERT_EQ(node_lp->data->nrows, r0 + 1 + (c.own_row_stays ? 1 : 0));
    EXPECT_EQ(pool->active->count, 1);
    EXPECT_EQ(rec->cut_active_position, 1);
    std::vector<double> row(3, 0.0);
    for (int j = 0; j < 3; ++j) ASSERT_EQ(lp_get_coef(env, node_lp, r0, j, &row[j]), 0);
    EXPECT_GT(row[0], 0);
    EXPECT_NEAR(row[1], row[0], 1e-12 * std::fabs(row[0]));
    EXPECT_EQ(row[2], 0);
  }
}

// The node LP solved with dual steepest-edge pricing holds the norms of its
// basis in its start; they are set to a value no computation gives (7 for
// every basic variable) so that norms computed afresh show.  A heuristic
// inside the pack moves bounds and solves (the start then holds the norms of
// another basis); releasing the pack restores the packed basis and must put
// the packed norms back with it, not leave the dual simplex to compute them
// again from the factor.
TEST(HeurNodePack, PutsTheNodesDualNormsBackWithItsBasis) {
  heurtest::Loaded m(miptest::SmallMip{
      "norms", -1, {5, 4, 3, 2}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{2, 3, 1, 1}, {1, 1, 2, 3}}, "LL", {3.5, 4.2}, "BBBB"});
  auto [mip, env, p, node_lp, holder, rec] = node_lp_parts(m);
  ASSERT_NE(node_lp, nullptr);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_DPRIIND, 2), 0);
  double z = 0;
  ASSERT_EQ(mip_solve_node_lp(env, mip, node_lp, holder, nullptr, p->data->ctype, 2, nullptr, nullptr, nullptr, &z,
                              rec->lp_x),
            0);
  ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
  int count = 0;
  ASSERT_EQ(lp_get_dual_norms(env, node_lp, nullptr, nullptr, &count), 0);
  ASSERT_EQ(count, node_lp->data->nrows);
  std::vector<double> norms(count, 7.0);
  std::vector<int> heads(count);
  std::vector<double> read(count);
  ASSERT_EQ(lp_get_dual_norms(env, node_lp, read.data(), heads.data(), &count), 0);
  ASSERT_EQ(lp_copy_dual_norms(env, node_lp, norms.data(), heads.data(), count), 0);
  {
    HeurNodePack pack{};
    ASSERT_EQ(heur_pack_node_lp(env, node_lp, rec, &pack), 0);
    // The heuristic: the columns fractional or at 1 fixed at 0, solved.
    for (int j = 0; j < 4; ++j) {
      if (rec->lp_x[j] < 1e-9) continue;
      const int ind[] = {j};
      const char lu[] = {'U'};
      const double bd[] = {0.0};
      ASSERT_EQ(lp_chg_bounds(env, node_lp, 1, ind, lu, bd), 0);
      break;
    }
    double zh = 0;
    ASSERT_EQ(mip_solve_node_lp(env, mip, node_lp, holder, nullptr, p->data->ctype, 2, nullptr, nullptr, nullptr,
                                &zh, nullptr),
              0);
    ASSERT_EQ(heur_release_node_pack(env, mip, p, holder, nullptr, &pack, 0), 0);
  }
  ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
  EXPECT_NEAR(rec->lp_objective, z, 1e-9 * (1 + std::fabs(z)));
  int after = 0;
  ASSERT_EQ(lp_get_dual_norms(env, node_lp, nullptr, nullptr, &after), 0);
  ASSERT_EQ(after, count);
  std::vector<double> back(after);
  std::vector<int> back_heads(after);
  ASSERT_EQ(lp_get_dual_norms(env, node_lp, back.data(), back_heads.data(), &after), 0);
  for (int i = 0; i < after; ++i) {
    const auto at = std::find(heads.begin(), heads.end(), back_heads[i]);
    ASSERT_NE(at, heads.end()) << "basic variable " << back_heads[i] << " was not basic when packed";
    EXPECT_EQ(back[i], 7.0) << "basic variable " << back_heads[i];
  }
}

}  // namespace

namespace {

// min 2b + 3y + c, 1e6 b + c >= 1, 1e6 y - c >= -0.5, b binary, y integer in
// [1, 10], c in [0, 10]: the root LP point b = 1e-6, y = 1, c = 0 is integral
// within the tolerance, and only its noise holds the first row.  The search
// takes the point it stands for, b = 0, y = 1, c = 1, at objective 4 (the
// optimum: b = 1 costs 5); every accepted point the search reports is the
// one its objective belongs to, and its rounding holds on the model.
TEST(HeurReportAccepted, ARepairedNodePointIsReportedAsRepaired) {
  vtest::DenseModel m(1, {2, 3, 1}, {0, 1, 0}, {1, 10, 10}, {{1e6, 0, 1}, {0, 1e6, -1}}, "GG", {1, -0.5}, {},
                      {{VRN_PARAM_THREADS, 1}, {VRN_PARAM_PREIND, 0}, {VRN_PARAM_MIPDISPLAY, 0}});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "BIC"), 0);
  ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_CUTPASS, -1), 0);
  heurtest::AcceptedLog log;
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, 4, 1e-9);
  ASSERT_FALSE(log.points.empty());
  for (const heurtest::Accepted &a : log.points) {
    ASSERT_EQ(a.x.size(), 3u);
    EXPECT_NEAR(2 * a.x[0] + 3 * a.x[1] + a.x[2], a.objective, 1e-6) << a.source;
    const double b = std::round(a.x[0]), y = std::round(a.x[1]), c = a.x[2];
    EXPECT_GE(1e6 * b + c, 1 - 1e-6) << a.source << ": " << a.x[0] << " " << a.x[1] << " " << a.x[2];
    EXPECT_GE(1e6 * y - c, -0.5 - 1e-6) << a.source;
    EXPECT_GE(a.objective, 4 - 1e-9) << a.source;
  }
}

}  // namespace
