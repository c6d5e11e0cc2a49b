// The cut adder of the heuristics: into the MIP object's first cut set, or
// through a slot of the cut pool into the node LP as rows.  The node LP's
// restore without a pack of the heuristics takes out the rows the heuristic
// added and keeps the cut rows the node held, beside their entries of the
// pool's active list.  The restore from a pack gives the node LP back its
// basis together with the dual pricing norms that go with it, and the norms
// it leaves are those of the restored basis when the heuristic added rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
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

// A heuristic's move inside a pack: the first column with a positive value
// in x fixed at 0, the node LP solved (its start then holds the norms of
// another basis).
void fix_first_positive_and_solve(const NodeLpParts &n, const double *x) {
  for (int j = 0; j < n.node_lp->data->ncols; ++j) {
    if (x[j] < 1e-9) continue;
    const int ind[] = {j};
    const char lu[] = {'U'};
    const double bd[] = {0.0};
    ASSERT_EQ(lp_chg_bounds(n.env, n.node_lp, 1, ind, lu, bd), 0);
    break;
  }
  double z = 0;
  ASSERT_EQ(mip_solve_node_lp(n.env, n.mip, n.node_lp, n.holder, nullptr, n.p->data->ctype, 2, nullptr, nullptr,
                              nullptr, &z, nullptr),
            0);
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
    // The heuristic: the first column fractional or at 1 fixed at 0, solved.
    ASSERT_NO_FATAL_FAILURE(fix_first_positive_and_solve({mip, env, p, node_lp, holder, rec}, rec->lp_x));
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

// The dual steepest-edge norm of every basic variable of the node LP's basis,
// ||e_p' B^-1||^2 for its position p in B, by a dense inversion of B built
// from the LP's coefficients (the LP unscaled; a slack's column is a unit
// column, whose sign leaves the norm as it is); keyed as the start keys them:
// column j, or -1 - i for the slack of row i.
std::vector<std::pair<int, double>> exact_dual_norms(Environment *env, vrnlp *lp, const std::vector<int> &cstat,
                                                     const std::vector<int> &rstat) {
  const int m = lp->data->nrows, n = lp->data->ncols;
  std::vector<int> heads;
  for (int j = 0; j < n; ++j)
    if (cstat[j] == 1) heads.push_back(j);
  for (int i = 0; i < m; ++i)
    if (rstat[i] == 1) heads.push_back(-1 - i);
  EXPECT_EQ(static_cast<int>(heads.size()), m) << "basic variables";
  if (static_cast<int>(heads.size()) != m) return {};
  // [B | I], reduced to [I | B^-1] with partial pivoting.
  std::vector<std::vector<double>> a(m, std::vector<double>(2 * m, 0.0));
  for (int p = 0; p < m; ++p) {
    for (int i = 0; i < m; ++i) {
      double v = 0;
      if (heads[p] >= 0) EXPECT_EQ(lp_get_coef(env, lp, i, heads[p], &v), 0);
      else v = (-1 - heads[p] == i) ? 1.0 : 0.0;
      a[i][p] = v;
    }
    a[p][m + p] = 1.0;
  }
  for (int c = 0; c < m; ++c) {
    int best = c;
    for (int r = c + 1; r < m; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[best][c])) best = r;
    EXPECT_GT(std::fabs(a[best][c]), 1e-12) << "a singular basis";
    if (!(std::fabs(a[best][c]) > 1e-12)) return {};
    std::swap(a[c], a[best]);
    const double d = a[c][c];
    for (double &v : a[c]) v /= d;
    for (int r = 0; r < m; ++r) {
      if (r == c || a[r][c] == 0) continue;
      const double f = a[r][c];
      for (int k = 0; k < 2 * m; ++k) a[r][k] -= f * a[c][k];
    }
  }
  // Row p of B^-1 belongs to the variable in column p of B.
  std::vector<std::pair<int, double>> out;
  for (int p = 0; p < m; ++p) {
    double w = 0;
    for (int k = 0; k < m; ++k) w += a[p][m + k] * a[p][m + k];
    out.emplace_back(heads[p], w);
  }
  return out;
}

// The rows of the node LP change between the pack and its release: the
// heuristic adds a row (a cut of its own), solves, and either takes the row
// out again through the restore with its row end, or leaves it in the LP (a
// cut it keeps: the restored basis then has that row's slack basic, and the
// restored LP one row more than the packed one).  The LP may also hold a cut
// row of the pool when it is packed.  Whatever the rows, the dual norms the
// node LP's start holds after the release are those of the restored basis
// over the restored rows: one per row, one per basic variable, each the
// norm of that basis (never a norm of the heuristic's basis, nor one of the
// pack laid over other rows).  A kept row that cuts off the packed point
// makes the re-solve pivot, so its norms are those the pivots left.
TEST(HeurNodePack, NormsAfterTheRowsChangedAreThoseOfTheRestoredBasis) {
  struct Case {
    const char *what;
    bool cut_at_pack;  // a pool cut row in the LP when packed
    bool kept;         // the heuristic's row stays in the LP
    bool cuts_off;     // the heuristic's row cuts off the packed point
  };
  const Case table[] = {
      {"the heuristic's row taken out", false, false, true},
      {"a pool cut at the pack, the heuristic's row taken out", true, false, true},
      {"the heuristic's row kept, the packed point feasible", false, true, false},
      {"the heuristic's row kept, cutting off the packed point", false, true, true},
      {"a pool cut at the pack, the heuristic's row kept", true, true, true},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    heurtest::Loaded m(miptest::SmallMip{"norms", -1, {5, 4, 3, 2}, {0, 0, 0, 0}, {1, 1, 1, 1},
                                         {{2, 3, 1, 1}, {1, 1, 2, 3}}, "LL", {3.5, 4.2}, "BBBB"});
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_SCAIND, -1), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_DPRIIND, 2), 0);
    auto [mip, env, p, node_lp, holder, rec] = node_lp_parts(m);
    ASSERT_NE(node_lp, nullptr);
    ASSERT_NE(rec, nullptr);
    // The node LP solved as the search solves it: value and point into the
    // search record, which the pack keeps.
    ASSERT_EQ(mip_solve_node_lp(env, mip, node_lp, holder, nullptr, p->data->ctype, 2, nullptr, nullptr, nullptr,
                                &rec->lp_objective, rec->lp_x),
              0);
    ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
    if (c.cut_at_pack) {
      // x0 + x1 <= 1 through the heuristics' cut adder into a pool slot.
      CutPool *pool = mip->transformed_cuts;
      ASSERT_NE(pool, nullptr);
      int32_t cols[] = {0, 1};
      double vals[] = {1, 1};
      ASSERT_EQ(heur_add_cut(env, mip, node_lp, pool, rec, CUT_TIGHTEN, 1, 2, cols, vals, 'L', 1, 0, 1), 0);
      ASSERT_EQ(mip_solve_node_lp(env, mip, node_lp, holder, nullptr, p->data->ctype, 2, nullptr, nullptr, nullptr,
                                  &rec->lp_objective, rec->lp_x),
                0);
      ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
    }
    const double z = rec->lp_objective;
    const int packed_rows = node_lp->data->nrows;
    std::vector<double> x0(rec->lp_x, rec->lp_x + 4);
    {
      HeurNodePack pack{};
      ASSERT_EQ(heur_pack_node_lp(env, node_lp, rec, &pack), 0);
      // The heuristic's row: x0 + ... + x3 <= 1 cuts off the packed point
      // (its columns sum above 1), <= 4 holds everywhere.
      double sum = 0;
      for (double v : x0) sum += v;
      if (c.cuts_off) {
        ASSERT_GT(sum, 1 + 1e-6);
      }
      const double rhs = c.cuts_off ? 1.0 : 4.0;
      const char sense = 'L';
      const int64_t beg = 0;
      const int ind[] = {0, 1, 2, 3};
      const double val[] = {1, 1, 1, 1};
      ASSERT_EQ(lp_add_rows(env, node_lp, 0, 1, 4, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
      // and a fixing, solved.
      ASSERT_NO_FATAL_FAILURE(fix_first_positive_and_solve({mip, env, p, node_lp, holder, rec}, x0.data()));
      ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
      ASSERT_EQ(node_lp->data->nrows, packed_rows + 1);
      if (!c.kept) {
        ASSERT_EQ(heur_restore_node_lp(env, p, mip, node_lp, holder, nullptr, p->data->ctype, p->data->sos, nullptr,
                                       nullptr, node_lp->data->nrows, 0),
                  0);
      }
      ASSERT_EQ(heur_release_node_pack(env, mip, p, holder, nullptr, &pack, 0), 0);
    }
    const int m_after = node_lp->data->nrows;
    ASSERT_EQ(m_after, packed_rows + (c.kept ? 1 : 0));
    ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
    std::vector<int> cstat(4), rstat(m_after);
    ASSERT_EQ(lp_get_basis(env, node_lp, cstat.data(), rstat.data()), 0);
    if (!c.kept) {
      // The packed LP again: its optimal value (a cut off point would not
      // come back).
      EXPECT_NEAR(rec->lp_objective, z, 1e-9 * (1 + std::fabs(z)));
    }
    int count = 0;
    ASSERT_EQ(lp_get_dual_norms(env, node_lp, nullptr, nullptr, &count), 0);
    ASSERT_EQ(count, m_after);
    std::vector<double> norms(count);
    std::vector<int> heads(count);
    ASSERT_EQ(lp_get_dual_norms(env, node_lp, norms.data(), heads.data(), &count), 0);
    const auto exact = exact_dual_norms(env, node_lp, cstat, rstat);
    ASSERT_EQ(static_cast<int>(exact.size()), m_after);
    for (const auto &[head, w] : exact) {
      const auto at = std::find(heads.begin(), heads.end(), head);
      ASSERT_NE(at, heads.end()) << "no norm for basic variable " << head;
      EXPECT_EQ(std::count(heads.begin(), heads.end(), head), 1) << "basic variable " << head;
      EXPECT_NEAR(norms[static_cast<size_t>(at - heads.begin())], w, 1e-9 * (1 + w)) << "basic variable " << head;
    }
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
