// The purge of slack cut rows: among the cut rows of a solved LP (rows after
// the model's, in the order of the pool's active list) the slack ones go, but
// a user cut stays; the purged cuts leave the active list and the pool's type
// counts, and go to the rejected-cut set; the model's rows stay.  Rows of the
// node's local cuts among them stay, the other rows standing for the active
// list's entries in order, and the local rows keep their entries in the
// node's list with their new row numbers.
// The progress threshold grows with the round; a bound proven by the root
// participants raises it while the loop lags behind it, and it makes the
// final purge judge the cut rows by the basis when the loop closed little of
// the gap to it.  A round on an LP that did not change since the last
// separation ends separation.
// A packing model over the edges of complete graphs, whose LP optimum sits at
// one half on every column: the root applies clique cuts, and the search ends
// at the optimum that enumeration finds, which every cut keeps.
// The root's cut filter reads two cuts on the same columns with the same
// signs as parallel (their sign patterns agree), however their coefficients
// differ: it keeps one of them and the cut on another column.
// A user's heuristic callback runs in the root's cut rounds: its first call
// sees the root LP before any cut, and the point it offers is the answer.
// The object's global bounds go into a scaled node LP only where they are
// tighter than the LP's: bounds the LP already holds change nothing, and a
// tighter bound on a scaled column is taken whichever way the scale goes.
// A root the loop ends cut off reads one infeasibility of sum 1 when the
// search gathers solutions for the pool (hidden parameter 2114).
// The bound the root publishes follows every solve of the rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "mip/pools/cut_index_list.h"
#include "mip/records/incumbent.h"
#include "mip/records/search_record.h"
#include "mip/records/object.h"
#include "mip/root/cut_loop.h"
#include "mip/tree/node_lists.h"
#include "../heur/offerlog.h"
#include "mip_check.h"
#include "mip/node/callback_invoke.h"
#include "mip/node/classify.h"
#include "mip/node/solve.h"
#include "problem/model/predicates.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }

// max x + y  s.t.  x + 2y <= 4,  0 <= x, y <= 3 (optimum x = 3, y = 0.5), and
// a MIP object whose cut rows follow that row, with its pool and rejected-cut
// set.
struct PurgeLp {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  Environment *env = nullptr;
  vrnlp *p = nullptr;
  MipObject *mip = nullptr;
  PurgeLp() {
    int st = 0;
    lp = VRNcreateprob(api.env, &st, "purge");
    EXPECT_EQ(st, 0);
    const double obj[] = {1, 1}, ub[] = {3, 3};
    EXPECT_EQ(VRNnewcols(api.env, lp, 2, obj, nullptr, ub, nullptr, nullptr), 0);
    VRNchgobjsen(api.env, lp, VRN_MAX);
    EXPECT_EQ(add_row({0, 1}, {1, 2}, 4), 0);
    env = E(api.env);
    p = reinterpret_cast<vrnlp *>(lp);
    mip = static_cast<MipObject *>(mem_calloc(env->allocator, 1, sizeof(MipObject)));
    EXPECT_NE(mip, nullptr);
    mip->row_count = 1;
    EXPECT_EQ(cut_create_pool(env, 1, 1, &mip->transformed_cuts), 0);
    EXPECT_EQ(cut_create_cutset(env, 10, 10, 1, 1, nullptr, &mip->cut_set_1), 0);
  }
  ~PurgeLp() {
    if (mip) {
      cut_free_cutset(&mip->cut_set_1);
      cut_free_pool(&mip->transformed_cuts);
      mem_free(env->allocator, &mip);
    }
    VRNfreeprob(api.env, &lp);
  }
  PurgeLp(const PurgeLp &) = delete;
  PurgeLp &operator=(const PurgeLp &) = delete;
  // One 'L' row.
  int add_row(std::vector<int> ind, std::vector<double> val, double rhs) {
    const char sense = 'L';
    const int beg = 0;
    return VRNaddrows(api.env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                      nullptr, nullptr);
  }
};

TEST(SlackCutPurge, SlackRowsGoUserCutsStay) {
  PurgeLp f;
  vtest::ApiEnv &api = f.api;
  VRNLPptr lp = f.lp;
  Environment *env = f.env;
  vrnlp *p = f.p;
  MipObject *mip = f.mip;
  ASSERT_NE(mip, nullptr);
  CutPool *pool = mip->transformed_cuts;
  struct Row {
    const char *what;
    int type;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
    bool purged;
  };
  const Row rows[] = {
      {"slack MIR cut", CUT_MIR, {0, 1}, {1, 1}, 10, true},
      {"tight cover cut", CUT_COVER, {0}, {1}, 3, false},
      {"slack user cut", CUT_USER, {1}, {1}, 2.5, false},
      {"slack clique cut", CUT_CLIQUE, {0, 1}, {1, -1}, 9, true},
  };
  for (const Row &r : rows) {
    std::vector<int32_t> ind = r.ind;
    std::vector<double> val = r.val;
    int dup = 0, pos = -1, rej = 0;
    ASSERT_EQ(cut_add_to_slot(env, pool, 0, r.type, 0, static_cast<int>(ind.size()), 'L', r.rhs, 1e75, ind.data(),
                              val.data(), &dup, &pos, &rej),
              0);
  }
  int position = 0;
  ASSERT_EQ(cut_merge_slot_into_pool(env, pool, 0, &position, nullptr), 0);
  ASSERT_EQ(cut_install_cuts_as_rows(env, p, pool, 0), 0);
  ASSERT_EQ(VRNgetnumrows(api.env, lp), 5);
  ASSERT_EQ(VRNlpopt(api.env, lp), 0);
  ASSERT_EQ(VRNgetstat(api.env, lp), VRN_STAT_OPTIMAL);
  int deleted = 0;
  ASSERT_EQ(mip_purge_slack_cuts(env, mip, p, nullptr, nullptr, nullptr, nullptr, 0, &deleted, nullptr), 0);
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(VRNgetnumrows(api.env, lp), 3);
  // The rows left: the model's row, then the tight cover cut and the user cut, in order.
  int nz = 0, beg[3] = {0}, ind[8], surplus = 0;
  double val[8];
  ASSERT_EQ(VRNgetrows(api.env, lp, &nz, beg, ind, val, 8, &surplus, 0, 2), 0);
  EXPECT_EQ(beg[2] - beg[1], 1);
  EXPECT_EQ(ind[beg[1]], 0);
  EXPECT_EQ(nz - beg[2], 1);
  EXPECT_EQ(ind[beg[2]], 1);
  // The active list and the type counts follow; the purged cuts are offered again from the rejected-cut set.
  EXPECT_EQ(cut_cutlist_count(pool->active), 2);
  EXPECT_EQ(pool->type_count[CUT_MIR], 0);
  EXPECT_EQ(pool->type_count[CUT_CLIQUE], 0);
  EXPECT_EQ(pool->type_count[CUT_COVER], 1);
  EXPECT_EQ(pool->type_count[CUT_USER], 1);
  EXPECT_EQ(cut_cutset_live_count(mip->cut_set_1), 2);
  // A second purge finds nothing more to delete.
  ASSERT_EQ(VRNlpopt(api.env, lp), 0);
  ASSERT_EQ(mip_purge_slack_cuts(env, mip, p, nullptr, nullptr, nullptr, nullptr, 0, &deleted, nullptr), 0);
  EXPECT_EQ(deleted, 0);
}

// The LP of the test above with one local row of the node (x <= 5, slack)
// among its cut rows: a tight cut x <= 3 (cover) and a slack one
// x + y <= 10 (MIR), the local row before both or between them.  The slack
// cut goes, the local row stays with its entry of the node's list naming its
// row, and the tight cut stays as the active list's only entry, right after
// the local row.
TEST(SlackCutPurge, LocalRowsStayAndTheOthersStandForTheActiveEntries) {
  struct Case {
    const char *what;
    std::vector<char> order;   // 'L' local row, 'A' tight cover cut, 'B' slack MIR cut
  };
  const Case table[] = {
      {"local row first", {'L', 'A', 'B'}},
      {"local row between the cuts", {'B', 'L', 'A'}},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    PurgeLp f;
    ASSERT_NE(f.mip, nullptr);
    CutPool *pool = f.mip->transformed_cuts;
    MipSearchRecord rec{};
    std::vector<double> x(2, 0.0);
    rec.lp_x = x.data();
    ASSERT_EQ(mip_nodecuts_create(f.env, 4, pool, &rec.local_cuts), 0);
    for (const char r : c.order) {
      if (r == 'L') {
        ASSERT_EQ(f.add_row({0}, {1}, 5), 0);
        ASSERT_EQ(mip_nodecuts_add(f.env, rec.local_cuts, -1, VRNgetnumrows(f.api.env, f.lp) - 1), 0);
        continue;
      }
      std::vector<int32_t> ind = r == 'A' ? std::vector<int32_t>{0} : std::vector<int32_t>{0, 1};
      std::vector<double> val = r == 'A' ? std::vector<double>{1} : std::vector<double>{1, 1};
      ASSERT_EQ(cut_add_to_slot(f.env, pool, 0, r == 'A' ? CUT_COVER : CUT_MIR, 0, static_cast<int>(ind.size()), 'L',
                                r == 'A' ? 3 : 10, 1e75, ind.data(), val.data(), nullptr, nullptr, nullptr),
                0);
      ASSERT_EQ(cut_merge_slot_into_pool(f.env, pool, 0, &rec.cut_active_position, nullptr), 0);
      ASSERT_EQ(cut_install_cuts_as_rows(f.env, f.p, pool, 0), 0);
    }
    ASSERT_EQ(VRNgetnumrows(f.api.env, f.lp), 4);
    ASSERT_EQ(cut_cutlist_count(pool->active), 2);
    ASSERT_EQ(VRNlpopt(f.api.env, f.lp), 0);
    ASSERT_EQ(VRNgetstat(f.api.env, f.lp), VRN_STAT_OPTIMAL);
    int deleted = 0;
    ASSERT_EQ(mip_purge_slack_cuts(f.env, f.mip, f.p, nullptr, nullptr, &rec, nullptr, 0, &deleted, nullptr), 0);
    EXPECT_EQ(deleted, 1);
    ASSERT_EQ(VRNgetnumrows(f.api.env, f.lp), 3);
    // The rows left: the model's, the local row, the tight cut.
    int nz = 0, beg[3] = {0}, ind[8], surplus = 0;
    double val[8], rhs[3];
    ASSERT_EQ(VRNgetrows(f.api.env, f.lp, &nz, beg, ind, val, 8, &surplus, 0, 2), 0);
    ASSERT_EQ(VRNgetrhs(f.api.env, f.lp, rhs, 0, 2), 0);
    EXPECT_EQ(beg[2] - beg[1], 1);
    EXPECT_EQ(ind[beg[1]], 0);
    EXPECT_NEAR(rhs[1] / val[beg[1]], 5, 1e-9);
    EXPECT_EQ(nz - beg[2], 1);
    EXPECT_EQ(ind[beg[2]], 0);
    EXPECT_NEAR(rhs[2] / val[beg[2]], 3, 1e-9);
    // The node's list names the local row where it is now.
    ASSERT_EQ(mip_nodecuts_count(rec.local_cuts), 1);
    EXPECT_EQ(rec.local_cuts->row[0], 1);
    // The active list holds the tight cut alone, as the record's position says.
    ASSERT_EQ(cut_cutlist_count(pool->active), 1);
    EXPECT_EQ(rec.cut_active_position, 1);
    EXPECT_EQ(pool->type_count[CUT_COVER], 1);
    EXPECT_EQ(pool->type_count[CUT_MIR], 0);
    EXPECT_EQ(pool->shared->cuts[pool->active->index[0]]->type, CUT_COVER);
    mip_nodecuts_free(f.env, &rec.local_cuts);
  }
}

// max sum w_j x_j over binaries with x_a + x_b <= 1 for every two columns of
// one group (each group a complete graph), and one row across the groups.
// Presolve is off, so the LP keeps the edge rows and sits at one half.
TEST(RootCutLoop, PackingEdgesOfCompleteGraphsGetCliqueCuts) {
  const std::vector<std::vector<int>> groups = {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15, 16, 17}};
  const int n = 18;
  std::vector<double> w(n);
  for (int j = 0; j < n; ++j) w[j] = 3.0 + ((7 * j) % 11) * 0.25;
  struct Row {
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
  };
  std::vector<Row> rows;
  for (const auto &g : groups)
    for (size_t a = 0; a < g.size(); ++a)
      for (size_t b = a + 1; b < g.size(); ++b) rows.push_back({{g[a], g[b]}, {1, 1}, 1});
  // Across the groups: at most two of the heaviest columns of the groups.
  rows.push_back({{3, 8, 14}, {1, 1, 1}, 2});

  // The optimum by enumeration: one column (or none) of each group.
  auto feasible = [&](const std::vector<double> &x) {
    for (const Row &r : rows) {
      double a = 0;
      for (size_t e = 0; e < r.ind.size(); ++e) a += r.val[e] * x[r.ind[e]];
      if (a > r.rhs + 1e-9) return false;
    }
    return true;
  };
  double best = -1;
  std::vector<double> x(n);
  for (int p = -1; p < 6; ++p)
    for (int q = -1; q < 5; ++q)
      for (int r = -1; r < 7; ++r) {
        std::fill(x.begin(), x.end(), 0.0);
        if (p >= 0) x[groups[0][p]] = 1;
        if (q >= 0) x[groups[1][q]] = 1;
        if (r >= 0) x[groups[2][r]] = 1;
        if (!feasible(x)) continue;
        double z = 0;
        for (int j = 0; j < n; ++j) z += w[j] * x[j];
        best = std::max(best, z);
      }
  ASSERT_GT(best, 0);

  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "packing");
  ASSERT_EQ(st, 0);
  std::vector<double> ub(n, 1.0);
  std::vector<char> types(n, 'B');
  ASSERT_EQ(VRNnewcols(api.env, lp, n, w.data(), nullptr, ub.data(), types.data(), nullptr), 0);
  VRNchgobjsen(api.env, lp, VRN_MAX);
  for (const Row &r : rows) {
    const char sense = 'L';
    const int beg = 0;
    ASSERT_EQ(VRNaddrows(api.env, lp, 0, 1, static_cast<int>(r.ind.size()), &r.rhs, &sense, &beg, r.ind.data(),
                         r.val.data(), nullptr, nullptr),
              0);
  }
  ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_PREIND, 0), 0);
  ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_THREADS, 1), 0);
  ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(VRNmipopt(api.env, lp), 0);
  EXPECT_EQ(VRNgetstat(api.env, lp), 101);   // optimal
  double z = 0;
  ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
  EXPECT_NEAR(z, best, 1e-9);
  std::vector<double> sol(n);
  ASSERT_EQ(VRNgetx(api.env, lp, sol.data(), 0, n - 1), 0);
  for (double &v : sol) v = std::round(v);
  EXPECT_TRUE(feasible(sol));
  int cliques = 0;
  ASSERT_EQ(VRNgetnumcuts(api.env, lp, CUT_CLIQUE, &cliques), 0);
  EXPECT_GE(cliques, 1);
  VRNfreeprob(api.env, &lp);
}

// Three columns in [0, 10], one model row; at the LP point (1, 1, 1) the cuts
// x0 + x1 <= 1 and x0 + 3 x1 <= 2 are both violated, and their coefficient
// vectors are just over the filter's least orthogonality 0.1 apart
// (1 - 4 / sqrt(20) = 0.106), but their sign patterns are the same; x2 <= 0
// shares no column with them.  The filter keeps one of the two and x2 <= 0,
// and hands the other to the rejected-cut set.
TEST(RootCutFilter, CutsOfOneSignPatternAreParallel) {
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "filter");
  ASSERT_EQ(st, 0);
  const double obj[] = {1, 1, 1}, ub[] = {10, 10, 10};
  ASSERT_EQ(VRNnewcols(api.env, lp, 3, obj, nullptr, ub, nullptr, nullptr), 0);
  {
    const double rhs = 20;
    const char sense = 'L';
    const int beg = 0, ind[] = {0, 1, 2};
    const double val[] = {1, 1, 1};
    ASSERT_EQ(VRNaddrows(api.env, lp, 0, 1, 3, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  }
  Environment *env = E(api.env);
  vrnlp *p = reinterpret_cast<vrnlp *>(lp);
  ASSERT_EQ(VRNlpopt(api.env, lp), 0);
  ASSERT_EQ(p->data->ncols, 3);
  auto *mip = static_cast<MipObject *>(mem_calloc(env->allocator, 1, sizeof(MipObject)));
  auto *rec = static_cast<MipSearchRecord *>(mem_calloc(env->allocator, 1, sizeof(MipSearchRecord)));
  ASSERT_NE(mip, nullptr);
  ASSERT_NE(rec, nullptr);
  std::vector<double> x = {1, 1, 1}, lo = {0, 0, 0}, up = {10, 10, 10};
  mip->row_count = 1;
  mip->transformed_rows = 1;
  mip->transformed_nonzeros = 3;
  mip->lower_bounds = lo.data();
  mip->upper_bounds = up.data();
  rec->lp_x = x.data();
  ASSERT_EQ(mip_incumbent_create(env, p, &mip->incumbent), 0);
  ASSERT_EQ(cut_create_pool(env, 1, 1, &mip->transformed_cuts), 0);
  ASSERT_EQ(cut_create_cutset(env, 10, 10, 1, 1, nullptr, &mip->cut_set_1), 0);
  CutPool *pool = mip->transformed_cuts;
  struct Row {
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
  };
  const Row rows[] = {{{0, 1}, {1, 1}, 1}, {{0, 1}, {1, 3}, 2}, {{2}, {1}, 0}};
  for (const Row &r : rows) {
    std::vector<int32_t> ind = r.ind;
    std::vector<double> val = r.val;
    int dup = 0, pos = -1, rej = 0;
    ASSERT_EQ(cut_add_to_slot(env, pool, 0, CUT_MIR, 0, static_cast<int>(ind.size()), 'L', r.rhs, 1e75, ind.data(),
                              val.data(), &dup, &pos, &rej),
              0);
  }
  CutSet *slot = cut_slot_cutset(pool, 0);
  ASSERT_EQ(cut_cutset_live_count(slot), 3);
  ASSERT_EQ(mip_root_select_cuts(env, p, p, mip, rec), 0);
  EXPECT_EQ(cut_cutset_live_count(slot), 2);
  EXPECT_EQ(cut_cutset_live_count(mip->cut_set_1), 1);
  // The kept cuts: one of the two on x0 and x1, and x2 <= 0.
  int kept_pair = 0, kept_single = 0;
  for (int e = 0; e < slot->count; ++e) {
    const Cut *c = slot->cuts[e];
    if (!c || c->rank < 0) continue;
    kept_pair += c->nnz == 2;
    kept_single += c->nnz == 1 && c->ind[0] == 2;
  }
  EXPECT_EQ(kept_pair, 1);
  EXPECT_EQ(kept_single, 1);
  mip_incumbent_free(env, &mip->incumbent);
  cut_free_cutset(&mip->cut_set_1);
  cut_free_pool(&mip->transformed_cuts);
  mem_free(env->allocator, &rec);
  mem_free(env->allocator, &mip);
  VRNfreeprob(api.env, &lp);
}

TEST(RootCutLoop, ProgressThresholdFollowsRoundAndProvenBound) {
  const double z = 10.0, z_prev = 9.0, none = -1e75;
  const double per_round = (std::fabs(z) + std::fabs(z_prev) + 1) * 5e-6;
  struct Case {
    int64_t round;
    double proven, other, expected;
  };
  const Case cases[] = {
      {0, none, none, 1e-10},
      {3, none, none, 3 * per_round + 1e-10},
      {3, 10.0, none, 0.1},                      // a tenth of the lag behind the proven bound
      {3, 10.0, 10.0, 3 * per_round + 1e-10},    // the partner's bound is as good
      {3, 8.0, none, 3 * per_round + 1e-10},     // no lag
  };
  for (const Case &c : cases) {
    const double t = mip_root_progress_threshold(c.round, z, z_prev, c.proven, c.other);
    EXPECT_NEAR(t, c.expected, 1e-15 + 1e-12 * c.expected) << "round " << c.round << " proven " << c.proven;
  }
}

// The purge that ends the loop judges the cut rows by the basis only under
// hidden parameter 2141 at 2 or more, and then when the loop's gain is
// negligible or at most 0.7 of the way to the better of the best bound and the
// bound the root participants proved: a proven bound far above the loop's
// objective (and its best bound) makes a fair gain a small one.
TEST(RootCutLoop, FinalPurgeByBasisWhenLittleOfTheGapToTheProvenBoundClosed) {
  const double start = 10.0, scale = std::fabs(start) + 1, none = -1e75;
  struct Case {
    const char *what;
    int mode;
    double z, best, proven;
    int expected;
  };
  const Case cases[] = {
      {"mode 0 judges by the slack", 0, 10.0, 20.0, 30.0, 0},
      {"mode 1 likewise", 1, 10.0, 20.0, 30.0, 0},
      {"no gain", 2, 10.0, 10.0, none, 1},
      {"a gain within the scale's share", 3, 10.0 + 0.5 * scale * 1e-5, 10.0, none, 1},
      {"the best bound is the objective", 2, 11.0, 11.0, none, 0},
      {"little of the gap to the best bound", 2, 11.0, 20.0, none, 1},
      {"little of the gap to the proven bound", 2, 11.0, 11.0, 20.0, 1},
      {"most of the gap to the proven bound", 2, 11.0, 11.0, 11.2, 0},
      {"the proven bound below the best bound", 2, 11.0, 20.0, 11.0, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(mip_root_final_purge_basis(c.mode, c.z, start, scale, c.best, c.proven), c.expected) << c.what;
  }
}

TEST(RootCutLoop, RestartedRootWaitsLongerBeforeSeparationEnds) {
  struct Case {
    int64_t round;
    int32_t restarts;
    int64_t progress_round, stall_limit;
  };
  const Case cases[] = {
      {0, 0, 0, 2},  {7, 0, 7, 2},  {25, 0, 25, 2},   // first pass: the round itself, two stalls
      {7, 1, 0, 4},  {10, 1, 0, 4}, {14, 1, 4, 4},    // a restart waits ten rounds
      {30, 3, 20, 8},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(mip_root_progress_round(c.round, c.restarts), c.progress_round) << c.round << " " << c.restarts;
    EXPECT_EQ(mip_root_stall_limit(c.restarts), c.stall_limit) << c.restarts;
  }
}

// A round without progress adds one stall; a round whose LP made no
// iteration since the last separation ends separation (with the first-pass
// limit of two stalls and with a restarted solve's larger limit), with or
// without a bound that moved.
TEST(RootCutLoop, UnchangedLpEndsSeparation) {
  struct Case {
    bool progress, lp_unchanged;
    int64_t s;
    bool progress_after;
    int64_t s_after;   // -1: at or beyond every stall limit
  };
  const Case cases[] = {
      {true, false, 0, true, 0},   {true, false, 1, true, 1},    // progress keeps the count
      {false, false, 0, false, 1}, {false, false, 1, false, 2},  // a stall counts one
      {true, true, 0, false, -1},                                 // the bound moved, the LP did not
      {false, true, 0, false, -1}, {false, true, 1, false, -1},  // no progress on an unchanged LP
  };
  for (const Case &c : cases) {
    bool progress = c.progress;
    const int64_t s = mip_root_stall_count(&progress, c.lp_unchanged, c.s);
    EXPECT_EQ(progress, c.progress_after) << c.progress << c.lp_unchanged << c.s;
    if (c.s_after >= 0) {
      EXPECT_EQ(s, c.s_after) << c.progress << c.lp_unchanged << c.s;
    } else {
      for (int32_t restarts : {0, 1, 1000000})
        EXPECT_GE(s, mip_root_stall_limit(restarts)) << c.progress << c.lp_unchanged << c.s << " " << restarts;
    }
  }
}

// Twelve binaries in three knapsack rows, whose root LP stays fractional over
// several cut rounds.
constexpr int kItems = 12, kSacks = 3;
constexpr double kValue[kItems] = {18, 46, 58, 14, 26, 17, 41, 58, 38, 40, 51, 34};
constexpr double kWeight[kSacks][kItems] = {{18, 11, 36, 6, 29, 32, 5, 33, 22, 19, 11, 25},
                                            {6, 6, 6, 39, 5, 29, 18, 32, 6, 38, 19, 33},
                                            {36, 40, 19, 27, 19, 19, 34, 23, 6, 31, 40, 11}};
constexpr double kCapacity[kSacks] = {123, 118, 152};

// The best packing, found by enumeration, as a point.
std::vector<double> best_packing() {
  std::vector<double> x(kItems, 0.0);
  double best = -1;
  for (int s = 0; s < (1 << kItems); ++s) {
    bool fits = true;
    for (int k = 0; k < kSacks && fits; ++k) {
      double w = 0;
      for (int j = 0; j < kItems; ++j) w += (s >> j & 1) ? kWeight[k][j] : 0.0;
      fits = w <= kCapacity[k];
    }
    double v = 0;
    for (int j = 0; j < kItems; ++j) v += (s >> j & 1) ? kValue[j] : 0.0;
    if (!fits || v <= best) continue;
    best = v;
    for (int j = 0; j < kItems; ++j) x[static_cast<size_t>(j)] = s >> j & 1;
  }
  return x;
}

// The packing as a model: maximise the value (objsen -1), or minimise its
// negative (objsen 1).
miptest::SmallMip knapsacks(int objsen) {
  miptest::SmallMip t;
  t.name = "knapsacks";
  t.objsen = objsen;
  for (int j = 0; j < kItems; ++j) t.obj.push_back(objsen < 0 ? kValue[j] : -kValue[j]);
  t.lb.assign(kItems, 0.0);
  t.ub.assign(kItems, 1.0);
  t.ctype.assign(kItems, 'B');
  for (int k = 0; k < kSacks; ++k) {
    t.rows.emplace_back(kWeight[k], kWeight[k] + kItems);
    t.sense += 'L';
    t.rhs.push_back(kCapacity[k]);
  }
  return t;
}

// The packing t solved through the API on one thread, presolve and the node
// log off, with cb as the heuristic callback; *lp is the solved problem, for
// the caller to free.
void solve_with_heuristic_callback(vtest::ApiEnv &api, const miptest::SmallMip &t, VRNHEURISTICCALLBACKFUNC cb,
                                   void *handle, VRNLPptr *lp) {
  int st = 0;
  *lp = VRNcreateprob(api.env, &st, t.name.c_str());
  ASSERT_EQ(st, 0);
  ASSERT_TRUE(miptest::copy_small_mip(api.env, *lp, t));
  ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_THREADS, 1), 0);
  ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_PREIND, 0), 0);
  ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(VRNsetheuristiccallbackfunc(api.env, cb, handle), 0);
  ASSERT_EQ(VRNmipopt(api.env, *lp), 0);
}

// The first call of the heuristic callback: the node count and the LP
// objective it was shown; the call offers the point in *handle's solution.
struct FirstCall {
  std::vector<double> offer;
  int calls = 0, nodes = -1;
  double objective = 0;
};
int offer_on_first_call(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, double *objval, double *x,
                        int *checkfeas, int *action) {
  auto *seen = static_cast<FirstCall *>(handle);
  *action = VRN_CALLBACK_DEFAULT;
  if (seen->calls++ > 0) return 0;
  if (VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODE_COUNT, &seen->nodes) ||
      VRNgetcallbacknodeobjval(env, cbdata, wherefrom, &seen->objective))
    return 1;
  double z = 0;
  for (size_t j = 0; j < seen->offer.size(); ++j) {
    x[j] = seen->offer[j];
    z += kValue[j] * seen->offer[j];
  }
  *objval = z;
  *checkfeas = 1;
  *action = VRN_CALLBACK_SET;
  return 0;
}

// An LP whose rows mix coefficients of very different sizes, so that the
// optimizer solves it scaled; every column has finite, positive bounds.
TEST(RootCutLoop, ObjectBoundsLoadIntoAScaledLpOnlyWhereTighter) {
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "scaled");
  ASSERT_EQ(st, 0);
  const int n = 3;
  const double obj[] = {-1, -1, -1}, lb[] = {1, 2, 0.5}, ub[] = {10, 8, 4};
  ASSERT_EQ(VRNnewcols(api.env, lp, n, obj, lb, ub, nullptr, nullptr), 0);
  const double rhs[] = {5000, 900};
  const char sense[] = {'L', 'L'};
  const int beg[] = {0, 3};
  const int ind[] = {0, 1, 2, 0, 1, 2};
  const double val[] = {1000, 0.001, 1, 0.01, 100, 10};
  ASSERT_EQ(VRNaddrows(api.env, lp, 0, 2, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(VRNdualopt(api.env, lp), 0);
  ASSERT_EQ(VRNgetstat(api.env, lp), VRN_STAT_OPTIMAL);
  vrnlp *p = reinterpret_cast<vrnlp *>(lp);
  ASSERT_TRUE(lp_is_scaled(p)) << "the LP is meant to be solved scaled";
  const double *scale = p->data->colscale_applied;
  ASSERT_NE(scale, nullptr);

  Environment *env = E(api.env);
  std::vector<double> lower(n), upper(n), global_lower(n, -1e20), global_upper(n, 1e20);
  MipObject mip{};
  mip.slack_base = n;
  mip.lower_bounds = lower.data();
  mip.upper_bounds = upper.data();
  RootCutLoopArgs a{};
  a.node_lp = p;
  a.mip = &mip;
  a.global_lower = global_lower.data();
  a.global_upper = global_upper.data();

  // The object holds the LP's own bounds: nothing is tighter.
  ASSERT_EQ(VRNgetlb(api.env, lp, lower.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetub(api.env, lp, upper.data(), 0, n - 1), 0);
  int tightened = -1;
  ASSERT_EQ(mip_root_load_object_bounds(env, &a, &tightened), 0);
  EXPECT_EQ(tightened, 0);

  // On each scaled column, the bound that its scale hides when the stored
  // and the model's values are compared: below the stored lower bound when
  // the scale is above 1, above the stored upper bound when it is below 1.
  int scaled = 0;
  for (int j = 0; j < n; ++j) {
    const double c = scale[j];
    if (c == 1.0) continue;
    ++scaled;
    ASSERT_EQ(VRNgetlb(api.env, lp, lower.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetub(api.env, lp, upper.data(), 0, n - 1), 0);
    const bool raise_lower = c > 1.0;
    const double l = lower[j], u = upper[j];
    const double v = raise_lower ? 0.5 * (l + std::min(l * c, u)) : 0.5 * (std::max(u * c, l) + u);
    ASSERT_TRUE(v > l && v < u) << "column " << j;
    (raise_lower ? lower : upper)[j] = v;
    tightened = -1;
    ASSERT_EQ(mip_root_load_object_bounds(env, &a, &tightened), 0);
    EXPECT_EQ(tightened, 1) << "column " << j << " scale " << c;
    double now = 0;
    ASSERT_EQ((raise_lower ? VRNgetlb : VRNgetub)(api.env, lp, &now, j, j), 0);
    EXPECT_NEAR(now, v, 1e-12 * (1 + std::fabs(v))) << "column " << j;
    EXPECT_EQ((raise_lower ? global_lower : global_upper)[j], v) << "column " << j;
    // Loaded once, the bound is the LP's own.
    tightened = -1;
    ASSERT_EQ(mip_root_load_object_bounds(env, &a, &tightened), 0);
    EXPECT_EQ(tightened, 0) << "column " << j;
  }
  EXPECT_GT(scaled, 0) << "no column was scaled";
  VRNfreeprob(api.env, &lp);
}

// The heuristic callback runs in the root's cut rounds: its first call comes
// before the first node, on the root LP before any cut (the LP relaxation's
// optimum, solved apart), and the point it offers there is the run's answer.
TEST(RootCutLoop, HeuristicCallbackRunsOnTheFirstRoundsLp) {
  const miptest::SmallMip t = knapsacks(-1);
  vtest::ApiEnv api;
  int st = 0;
  // The LP relaxation.
  VRNLPptr relax = VRNcreateprob(api.env, &st, "relaxation");
  ASSERT_EQ(st, 0);
  miptest::SmallMip r = t;
  r.ctype.assign(kItems, 'C');
  ASSERT_TRUE(miptest::copy_small_mip(api.env, relax, r));
  ASSERT_EQ(VRNchgprobtype(api.env, relax, 0), 0);
  ASSERT_EQ(VRNlpopt(api.env, relax), 0);
  double relaxed = 0;
  ASSERT_EQ(VRNgetobjval(api.env, relax, &relaxed), 0);
  VRNfreeprob(api.env, &relax);

  FirstCall seen;
  seen.offer = best_packing();
  VRNLPptr lp = nullptr;
  ASSERT_NO_FATAL_FAILURE(solve_with_heuristic_callback(api, t, offer_on_first_call, &seen, &lp));
  EXPECT_EQ(VRNgetstat(api.env, lp), 101);
  double best = 0;
  for (int j = 0; j < kItems; ++j) best += kValue[j] * seen.offer[static_cast<size_t>(j)];
  double z = 0;
  ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
  EXPECT_NEAR(z, best, 1e-6);
  ASSERT_GE(seen.calls, 1);
  EXPECT_EQ(seen.nodes, 0);
  EXPECT_NEAR(seen.objective, relaxed, 1e-6);
  EXPECT_GT(relaxed, best + 1e-6);   // the root LP is fractional
  VRNfreeprob(api.env, &lp);
}

// The root cut loop called on the solved root LP of the twelve-item packing
// (in minimisation form), with the MIP object a solve prepares; the cutoff
// is lowered below the root LP's bound once the LP is judged fractional, as a
// cutoff from elsewhere (a partner's incumbent) would lower it.  The loop then
// ends with the root cut off.  Under hidden parameter 2114 the record's
// counts read one infeasibility of sum 1 (the root is never taken for
// integral); without it they stay those of the root LP's last judgement.
TEST(RootCutLoop, ACutOffRootCountsOneInfeasibilityUnderPoolGathering) {
  const miptest::SmallMip t = knapsacks(1);
  struct Case {
    const char *what;
    int limit_only;   // hidden parameter 2114
    bool cut_off;     // the cutoff is lowered below the root LP's bound
  };
  const Case cases[] = {
      {"cut off, 2114 at 0", 0, true},
      {"cut off, 2114 at 1", 1, true},
      {"cut off, 2114 at 2", 2, true},
      {"open, 2114 at 2", 2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    heurtest::Loaded m(t);
    Environment *env = E(m.env);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_SIMDISPLAY, 0), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(VRNsetintparam(m.env, 2114, c.limit_only), 0);
    MipObject *mip = m.prepare();
    vrnlp *p = reinterpret_cast<vrnlp *>(m.lp);
    MipSearchRecord *rec = p->mip->search;
    vrnlp *node = p->relaxation_lp;
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(mip->incumbent, nullptr);
    NodeLpFailure failure;
    mip_reset_lp_failure(&failure);
    int64_t its = 0, work = 0;
    ASSERT_EQ(mip_solve_node_lp(env, mip, node, p->mip, nullptr, p->data->ctype, 2, &failure, &its, &work,
                                &rec->lp_objective, rec->lp_x),
              0);
    int state = MIP_STATE_UNJUDGED;
    ASSERT_EQ(mip_classify_node_lp(env, mip, node, p->mip, nullptr, p->data->ctype, 1e75, nullptr, nullptr, &state),
              0);
    ASSERT_EQ(state, MIP_STATE_FRACTIONAL);
    // The root LP is fractional in more than one column, with a sum unlike 1.
    const int fractional = rec->fractional_count;
    const double sum = rec->infeasibility_sum;
    int counted = 0;
    double counted_sum = 0;
    for (int j = 0; j < kItems; ++j) {
      const double f = rec->lp_x[j] - std::floor(rec->lp_x[j]);
      if (f > 1e-6 && f < 1 - 1e-6) {
        ++counted;
        counted_sum += std::min(f, 1 - f);
      }
    }
    ASSERT_EQ(fractional, counted);
    ASSERT_GE(fractional, 2);
    ASSERT_GT(std::fabs(sum - 1.0), 1e-6);
    if (c.cut_off) {
      const double below = rec->lp_objective - 1.0;
      mip->incumbent->current->limit = below;
      mip->incumbent->current->cutoff = below;
    }
    std::vector<double> global_lower(mip->lower_bounds, mip->lower_bounds + kItems);
    std::vector<double> global_upper(mip->upper_bounds, mip->upper_bounds + kItems);
    RootCutLoopArgs args{p, p, node, mip, p->mip, p->data->ctype, global_lower.data(), global_upper.data(), 0,
                         nullptr, nullptr};
    RootCutLoopResult result;
    ASSERT_EQ(mip_root_cut_loop(env, &args, rec, &failure, &state, &result), 0);
    if (!c.cut_off) {
      // An open root: the counts are those of its last LP, which the cuts
      // keep at or below the packing's best value.
      EXPECT_EQ(state, MIP_STATE_FRACTIONAL);
      EXPECT_GE(rec->fractional_count, 1);
      const std::vector<double> best = best_packing();
      double z = 0;
      for (int j = 0; j < kItems; ++j) z -= kValue[j] * best[static_cast<size_t>(j)];
      EXPECT_LE(rec->lp_objective, z + 1e-6);
      continue;
    }
    EXPECT_EQ(state, MIP_STATE_CUTOFF);
    if (c.limit_only != 0) {
      EXPECT_EQ(rec->fractional_count, 1);
      EXPECT_EQ(rec->infeasibility_sum, 1.0);
    } else {
      EXPECT_EQ(rec->fractional_count, fractional);
      EXPECT_NEAR(rec->infeasibility_sum, sum, 1e-12);
    }
  }
}

// The heuristic callback's calls at the root: the bound the root publishes
// (the MIP object's own bound) against the objective of the LP the call sees.
struct OwnBoundSeen {
  std::vector<std::pair<double, double>> calls;   // (own bound, LP objective), nodes 0 only
};
int note_own_bound(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, double *, double *, int *,
                   int *action) {
  *action = VRN_CALLBACK_DEFAULT;
  int nodes = -1;
  if (VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODE_COUNT, &nodes)) return 1;
  if (nodes != 0) return 0;
  const auto *d = static_cast<const MipCallbackData *>(cbdata);
  static_cast<OwnBoundSeen *>(handle)->calls.emplace_back(d->mip->root_own_bound, d->search->lp_objective);
  return 0;
}

// The root cut loop publishes the root objective after every solve: each
// call of the heuristic callback in its rounds, the first one before any cut
// included, finds the own bound at the objective of the LP it is shown, and
// that bound never passes the packing's best value (minimisation form).
TEST(RootCutLoop, OwnBoundFollowsEverySolveOfTheRounds) {
  const miptest::SmallMip t = knapsacks(-1);
  vtest::ApiEnv api;
  OwnBoundSeen seen;
  VRNLPptr lp = nullptr;
  ASSERT_NO_FATAL_FAILURE(solve_with_heuristic_callback(api, t, note_own_bound, &seen, &lp));
  EXPECT_EQ(VRNgetstat(api.env, lp), 101);
  const std::vector<double> best = best_packing();
  double z_best = 0;
  for (int j = 0; j < kItems; ++j) z_best += kValue[j] * best[static_cast<size_t>(j)];
  double z = 0;
  ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
  EXPECT_NEAR(z, z_best, 1e-6);
  ASSERT_GE(seen.calls.size(), 2u);
  for (size_t i = 0; i < seen.calls.size(); ++i) {
    EXPECT_EQ(seen.calls[i].first, seen.calls[i].second) << "call " << i;
    EXPECT_LE(seen.calls[i].first, -z_best + 1e-6) << "call " << i;
  }
  VRNfreeprob(api.env, &lp);
}

}  // namespace
