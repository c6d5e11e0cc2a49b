// The cut pool: slots, the merge into the shared set and the active list, the
// pending cuts and their installation as named LP rows, worker pools and
// clones, the type counters and the index lists.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "mip/pools/cut_index_list.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "thread_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }

struct Pool {
  Pool(Environment *env, int mode = 1) : env(env) { EXPECT_EQ(cut_create_pool(env, 3, mode, &pool), 0); }
  ~Pool() { cut_free_pool(&pool); }
  int add(std::vector<int32_t> ind, std::vector<double> val, double rhs, int type = CUT_MIR, int slot = 0) {
    int dup = 0, pos = -1, rej = 0;
    EXPECT_EQ(cut_add_to_slot(env, pool, slot, type, 0, static_cast<int>(ind.size()), 'L', rhs, 1e75, ind.data(),
                              val.data(), &dup, &pos, &rej),
              0);
    return pos;
  }
  Environment *env;
  CutPool *pool = nullptr;
};

TEST(CutPool, MergeStoresOnceAndActivatesOnce) {
  vtest::TestEnv env;
  Pool p(env);
  // Separated twice in one slot: one entry with the tighter side.
  p.add({0, 1}, {1, 1}, 3);
  p.add({0, 1}, {1, 1}, 2);
  p.add({1, 2}, {1, 1}, 1, CUT_COVER);
  EXPECT_EQ(cut_cutset_live_count(cut_slot_cutset(p.pool, 0)), 2);
  int position = 0;
  ASSERT_EQ(cut_merge_slot_into_pool(env, p.pool, 0, &position, nullptr), 0);
  EXPECT_EQ(cut_cutset_live_count(cut_slot_cutset(p.pool, 0)), 0);
  EXPECT_EQ(position, 2);
  EXPECT_EQ(cut_pool_live_count(p.pool), 2);
  EXPECT_EQ(cut_cutlist_count(cut_active_list(p.pool)), 2);
  EXPECT_EQ(cut_pool_type_count(p.pool, CUT_MIR), 1);
  EXPECT_EQ(cut_pool_type_count(p.pool, CUT_COVER), 1);
  Cut *c = nullptr;
  ASSERT_EQ(cut_cutset_get(cut_pool_shared_set(p.pool), 0, &c), 0);
  EXPECT_DOUBLE_EQ(c->rhs, 2);
  EXPECT_EQ(c->shared, 1);
  EXPECT_EQ(p.pool->slot_pending[0]->count, 2);
  // Equal to an active cut: neither appended nor counted again.
  p.add({0, 1}, {2, 2}, 4);
  ASSERT_EQ(cut_merge_slot_into_pool(env, p.pool, 0, &position, nullptr), 0);
  EXPECT_EQ(cut_cutlist_count(cut_active_list(p.pool)), 2);
  EXPECT_EQ(cut_pool_type_count(p.pool, CUT_MIR), 1);
  EXPECT_EQ(position, 2);
  // Equal to a cut of shared that left the active list: active again, at the end.
  int first[] = {0};
  ASSERT_EQ(cut_active_remove_positions(env, p.pool, 1, first), 0);
  EXPECT_EQ(cut_cutlist_count(cut_active_list(p.pool)), 1);
  p.add({0, 1}, {1, 1}, 2);
  CutIndexList *got = nullptr;
  ASSERT_EQ(cut_cutlist_create(env, 4, p.pool, &got), 0);
  position = 1;
  ASSERT_EQ(cut_merge_slot_into_pool(env, p.pool, 0, &position, got), 0);
  ASSERT_EQ(cut_cutlist_count(cut_active_list(p.pool)), 2);
  int at = -1;
  ASSERT_EQ(cut_cutlist_position(cut_active_list(p.pool), 1, &at), 0);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(cut_cutlist_count(got), 1);
  EXPECT_EQ(cut_pool_type_count(p.pool, CUT_MIR), 2);
  EXPECT_EQ(position, 2);
  cut_cutlist_free(env, &got);
  EXPECT_EQ(cut_active_rank(env, p.pool, 1), 0);
  EXPECT_EQ(cut_active_rank(env, p.pool, 7), 0);
}

TEST(CutPool, InstallNamesRowsByLetterAndPosition) {
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "cuts");
  ASSERT_EQ(st, 0);
  ASSERT_EQ(VRNnewcols(api.env, lp, 20, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  const double rhs = 5;
  const char sense = 'L';
  const int beg = 0, ind[] = {0, 1};
  const double val[] = {1, 1};
  const char *name[] = {"base"};
  ASSERT_EQ(VRNaddrows(api.env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, name), 0);
  Environment *env = E(api.env);
  Pool p(env);
  // Empty pending set: nothing changes.
  ASSERT_EQ(cut_install_cuts_as_rows(env, reinterpret_cast<vrnlp *>(lp), p.pool, 0), 0);
  EXPECT_EQ(VRNgetnumrows(api.env, lp), 1);
  for (int k = 0; k < 17; ++k) p.add({k}, {1.0}, 10.0 + k, CUT_COVER);
  int position = 0;
  ASSERT_EQ(cut_merge_slot_into_pool(env, p.pool, 0, &position, nullptr), 0);
  // Position 17 of shared, as are both further cuts in turn.
  p.add({0, 2}, {1, 3}, 2, CUT_MIR);
  p.add({1, 2}, {1, 1}, 1, CUT_USER);
  ASSERT_EQ(cut_merge_slot_into_pool(env, p.pool, 0, &position, nullptr), 0);
  ASSERT_EQ(cut_install_cuts_as_rows(env, reinterpret_cast<vrnlp *>(lp), p.pool, 0), 0);
  ASSERT_EQ(VRNgetnumrows(api.env, lp), 1 + 19);
  char *names[20];
  char store[400];
  int surplus = 0;
  ASSERT_EQ(VRNgetrowname(api.env, lp, names, store, sizeof store, &surplus, 0, 19), 0);
  EXPECT_STREQ(names[0], "base");
  EXPECT_STREQ(names[1], "v0");
  EXPECT_STREQ(names[17], "v16");
  EXPECT_STREQ(names[18], "m17");
  EXPECT_STREQ(names[19], "u18");
  EXPECT_EQ(p.pool->slot_pending[0]->count, 0);
  EXPECT_EQ(cut_cutlist_count(p.pool->slot_pending_ids[0]), 0);
  // The row holds the normalised cut.
  int nz = 0, rb = 0, ri[3], sp = 0;
  double rv[3];
  ASSERT_EQ(VRNgetrows(api.env, lp, &nz, &rb, ri, rv, 3, &sp, 18, 18), 0);
  ASSERT_EQ(nz, 2);
  EXPECT_EQ(ri[0], 0);
  EXPECT_DOUBLE_EQ(rv[0], 1.0 / 3);
  EXPECT_DOUBLE_EQ(rv[1], 1.0);
  // After the pool is cleared its positions start again at 0: the new rows
  // still get names no row of the LP has.
  int again = 0;
  ASSERT_EQ(cut_pool_clear_shared(env, p.pool, &again), 0);
  for (int k = 0; k < 3; ++k) p.add({k, k + 1}, {1.0, 2.0}, 7.0 + k, CUT_COVER);
  ASSERT_EQ(cut_merge_slot_into_pool(env, p.pool, 0, &again, nullptr), 0);
  ASSERT_EQ(cut_install_cuts_as_rows(env, reinterpret_cast<vrnlp *>(lp), p.pool, 0), 0);
  const int total = VRNgetnumrows(api.env, lp);
  ASSERT_EQ(total, 1 + 19 + 3);
  std::vector<char *> all(static_cast<size_t>(total));
  std::vector<char> all_store(static_cast<size_t>(total) * 16);
  ASSERT_EQ(VRNgetrowname(api.env, lp, all.data(), all_store.data(), static_cast<int>(all_store.size()), &surplus, 0,
                          total - 1),
            0);
  std::set<std::string> seen;
  for (char *name : all) EXPECT_TRUE(seen.insert(name).second) << "row name " << name << " repeats";
  EXPECT_EQ(seen.count("v19"), 1u);
  VRNfreeprob(api.env, &lp);
}

// Cuts entering a node LP whose data the simplex left scaled.  The LP:
// min -x - 0.001y, 1000x + 2y <= 4000, 0.003x + 0.000001y <= 0.009,
// 0 <= x <= 10, 0 <= y <= 10000, badly scaled in its rows and in the column y
// on purpose (optimum -3.4 at x = 2.8, y = 600).  With the cuts
// x + 0.001y <= 3 and 2x <= 3 its optimum is -2.75 (x = 1.5, y = 1250).  A local row
// is added to the scaled LP as it stands and the scaling stays; the pool's
// installation removes the scaling first.  Either way the rows read back in
// the model's units, the row addition drops the factor, and the re-solved LP
// meets every row and cut in the model's units at the known optimum.
struct ScaledCutCase {
  const char *name;
  bool through_pool;   // the pool's installation, else one local row per cut
  bool stays_scaled;   // the LP's scale factors after the cuts went in
};

class ScaledNodeLpCuts : public ::testing::TestWithParam<ScaledCutCase> {};

TEST_P(ScaledNodeLpCuts, RowsHoldInModelUnits) {
  const ScaledCutCase &c = GetParam();
  const std::vector<std::vector<double>> rows = {{1000, 2}, {0.003, 1e-6}};
  const std::vector<double> rhs = {4000, 0.009}, ub = {10, 10000};
  vtest::DenseModel m(1, {-1, -0.001}, {0, 0}, ub, rows, "LL", rhs);
  ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, -3.4, 1e-9);
  Environment *env = E(m.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(m.lp);
  ASSERT_TRUE(lp_is_scaled(lp)) << "the fixture needs an LP that the simplex left scaled";
  ASSERT_NE(lp->data->colscale_applied[1], 1.0) << "the fixture needs a column with a scale factor";
  ASSERT_TRUE(lp_has_factor(lp));
  // The cuts in the model's units: x + 0.001y <= 3 and 2x <= 3.
  const std::vector<std::vector<int32_t>> cut_ind = {{0, 1}, {0}};
  const std::vector<std::vector<double>> cut_val = {{1, 0.001}, {2}};
  const double cut_rhs[] = {3, 3};
  Pool p(env);
  if (c.through_pool) {
    for (int k = 0; k < 2; ++k) p.add(cut_ind[k], cut_val[k], cut_rhs[k], CUT_MIR);
    int position = 0;
    ASSERT_EQ(cut_merge_slot_into_pool(env, p.pool, 0, &position, nullptr), 0);
    ASSERT_EQ(cut_install_cuts_as_rows(env, lp, p.pool, 0), 0);
  } else {
    for (int k = 0; k < 2; ++k)
      ASSERT_EQ(cut_add_local_row(env, lp, p.pool, CUT_LOCALIMPLBD, static_cast<int>(cut_ind[k].size()),
                                  cut_ind[k].data(), cut_val[k].data(), 'L', cut_rhs[k]),
                0);
  }
  ASSERT_EQ(lp_prepare_query(env, lp), 0);
  ASSERT_EQ(VRNgetnumrows(m.env, m.lp), 4);
  EXPECT_EQ(lp_is_scaled(lp) != 0, c.stays_scaled);
  EXPECT_EQ(lp_has_scale_factors(lp) != 0, c.stays_scaled);
  EXPECT_FALSE(lp_has_factor(lp)) << "a row addition drops the factor";
  // Every row reads back in the model's units: the original ones as loaded,
  // each cut as a positive multiple of its own entries and right-hand side.
  double back_rhs[4];
  ASSERT_EQ(VRNgetrhs(m.env, m.lp, back_rhs, 0, 3), 0);
  for (int i = 0; i < 4; ++i) {
    int nz = 0, beg = 0, ind[2], surplus = 0;
    double val[2];
    ASSERT_EQ(VRNgetrows(m.env, m.lp, &nz, &beg, ind, val, 2, &surplus, i, i), 0);
    std::vector<double> dense(2, 0.0);
    for (int q = 0; q < nz; ++q) dense[ind[q]] = val[q];
    std::vector<double> want(2, 0.0);
    double want_rhs = 0;
    if (i < 2) {
      want = rows[i];
      want_rhs = rhs[i];
    } else {
      for (size_t q = 0; q < cut_ind[i - 2].size(); ++q) want[cut_ind[i - 2][q]] = cut_val[i - 2][q];
      want_rhs = cut_rhs[i - 2];
    }
    // The multiple that maps the wanted row onto the one read back.
    const double f = want[0] != 0 ? dense[0] / want[0] : dense[1] / want[1];
    if (i < 2) {
      EXPECT_NEAR(f, 1.0, 1e-12) << "row " << i;
    }
    EXPECT_GT(f, 0) << "row " << i;
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(dense[j], f * want[j], 1e-12 * std::fabs(f * want[j]) + 1e-15) << "row " << i;
    }
    EXPECT_NEAR(back_rhs[i], f * want_rhs, 1e-12 * std::fabs(f * want_rhs)) << "row " << i;
  }
  // The re-solved LP: the known optimum, every row and cut met in the model's
  // units.
  ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, -2.75, 1e-9);
  double x[2];
  ASSERT_EQ(VRNgetx(m.env, m.lp, x, 0, 1), 0);
  for (int i = 0; i < 2; ++i)
    EXPECT_LE(rows[i][0] * x[0] + rows[i][1] * x[1], rhs[i] * (1 + 1e-9)) << "row " << i;
  EXPECT_LE(x[0] + 0.001 * x[1], 3 + 1e-9);
  EXPECT_LE(2 * x[0], 3 + 1e-9);
  for (int j = 0; j < 2; ++j) {
    EXPECT_GE(x[j], -1e-9);
    EXPECT_LE(x[j], ub[j] * (1 + 1e-12));
  }
}

INSTANTIATE_TEST_SUITE_P(CutPool, ScaledNodeLpCuts,
                         ::testing::Values(ScaledCutCase{"LocalRows", false, true},
                                           ScaledCutCase{"PoolInstall", true, false}),
                         [](const ::testing::TestParamInfo<ScaledCutCase> &i) { return std::string(i.param.name); });

TEST(CutPool, WorkerPoolsAndClones) {
  vtest::TestEnv env;
  Pool m(env);
  m.add({0}, {1}, 1);
  int mpos = 0;
  ASSERT_EQ(cut_merge_slot_into_pool(env, m.pool, 0, &mpos, nullptr), 0);
  CutPool *w = nullptr;
  ASSERT_EQ(cut_create_worker_pool(env, 3, 1, m.pool, 0, 1, &w), 0);
  EXPECT_TRUE(cut_pool_is_worker(w));
  EXPECT_EQ(cut_pool_shared_set(w), cut_pool_shared_set(m.pool));
  EXPECT_EQ(cut_snapshot_count(cut_pool_snapshot(w)), 1);
  int dup = 0, pos = 0, rej = 0;
  int32_t ind[] = {1, 2};
  double val[] = {1, 1};
  ASSERT_EQ(cut_add_to_slot(env, w, 0, CUT_FLOWCOVER, 0, 2, 'L', 1, 1e75, ind, val, &dup, &pos, &rej), 0);
  EXPECT_EQ(cut_pool_type_count(w, CUT_FLOWCOVER), 1);   // master 0 + slot 1
  // A merge on a pool with its own shared set does nothing.
  int wpos = 0;
  ASSERT_EQ(cut_merge_worker_pool(env, nullptr, m.pool, 0, 2100000000, 1, &wpos), 0);
  EXPECT_EQ(wpos, 0);
  wpos = 1;
  ASSERT_EQ(cut_merge_worker_pool(env, nullptr, w, 0, 2100000000, 1, &wpos), 0);
  EXPECT_EQ(wpos, 2);
  EXPECT_EQ(cut_cutlist_count(cut_active_list(m.pool)), 2);
  EXPECT_EQ(cut_pool_type_count(w, CUT_FLOWCOVER), 1);   // master 1 + slot 0
  EXPECT_EQ(cut_snapshot_count(cut_pool_snapshot(w)), 2);
  Cut *c = nullptr;
  ASSERT_EQ(cut_snapshot_get(cut_pool_snapshot(w), 1, &c), 0);
  EXPECT_EQ(c->type, CUT_FLOWCOVER);
  EXPECT_EQ(cut_snapshot_get(cut_pool_snapshot(w), 2, &c), VRNERR_INDEX_RANGE);
  EXPECT_EQ(w->slot_pending[0]->count, 1);
  cut_free_pool(&w);
  // A detached clone owns a shared set over the same records.
  CutPool *clone = nullptr;
  ASSERT_EQ(cut_clone_pool(env, m.pool, 1, 0, 0, &clone), 0);
  EXPECT_NE(cut_pool_shared_set(clone), cut_pool_shared_set(m.pool));
  EXPECT_EQ(cut_pool_live_count(clone), 2);
  EXPECT_EQ(cut_cutlist_count(cut_active_list(clone)), 2);
  EXPECT_EQ(cut_pool_shared_set(clone)->cuts[1], cut_pool_shared_set(m.pool)->cuts[1]);
  EXPECT_EQ(cut_pool_type_count(clone, CUT_FLOWCOVER), 1);
  cut_free_pool(&clone);
  // A sharing clone uses the master's own objects.
  ASSERT_EQ(cut_clone_pool(env, m.pool, 0, 1, 0, &clone), 0);
  EXPECT_EQ(clone->shared, m.pool->shared);
  EXPECT_EQ(clone->active, m.pool->active);
  cut_free_pool(&clone);
  EXPECT_EQ(cut_cutlist_count(cut_active_list(m.pool)), 2);
}

// Names of rows first .. count-1 of lp.
std::vector<std::string> row_names(VRNENVptr env, VRNLPptr lp, int first) {
  const int n = VRNgetnumrows(env, lp);
  std::vector<std::string> out;
  if (n <= first) return out;
  std::vector<char *> names(static_cast<size_t>(n - first));
  std::vector<char> store(static_cast<size_t>(n - first) * 24);
  int surplus = 0;
  EXPECT_EQ(VRNgetrowname(env, lp, names.data(), store.data(), static_cast<int>(store.size()), &surplus, first, n - 1),
            0);
  for (char *name : names) out.emplace_back(name);
  return out;
}

// A named LP of 3 columns in its own environment: a row "base", then one row
// for each further name (a copy of an LP that holds those rows).
struct NamedLp {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  explicit NamedLp(const std::vector<std::string> &more = {}) {
    int st = 0;
    lp = VRNcreateprob(api.env, &st, "rows");
    EXPECT_EQ(VRNnewcols(api.env, lp, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> names = {"base"};
    names.insert(names.end(), more.begin(), more.end());
    for (const std::string &n : names) {
      const double rhs = 5;
      const char sense = 'L';
      const int beg = 0, ind[] = {0, 1};
      const double val[] = {1, 1};
      const char *name[] = {n.c_str()};
      EXPECT_EQ(VRNaddrows(api.env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, name), 0);
    }
  }
  ~NamedLp() { VRNfreeprob(api.env, &lp); }
  // One local row named from the pool.
  void add(CutPool *pool) {
    const int32_t ind[] = {0, 2};
    const double val[] = {1, -1};
    EXPECT_EQ(cut_add_local_row(E(api.env), reinterpret_cast<vrnlp *>(lp), pool, CUT_COVER, 2, ind, val, 'L', 1.0), 0);
  }
};

// The rows that worker pools (one thread's copy each) name in their own LPs go
// on from the master's serial at the copy and depend on nothing another worker
// does: no two threads count one serial, and every worker's names are the same
// at any thread count and in any interleaving.  The master's own numbering is
// left where it was.
TEST(CutPool, WorkerPoolsNameTheirRowsFromTheirOwnSerial) {
  NamedLp master_lp;
  Pool m(E(master_lp.api.env));
  master_lp.add(m.pool);
  master_lp.add(m.pool);
  const std::vector<std::string> copied = {"v0", "v1"};
  ASSERT_EQ(row_names(master_lp.api.env, master_lp.lp, 1), copied);
  const int workers = 4, rows = 40;
  std::vector<std::string> expected = copied;
  for (int k = 0; k < rows; ++k) expected.push_back("v" + std::to_string(2 + k));
  for (int threads : {1, workers}) {
    SCOPED_TRACE(threads);
    std::vector<std::unique_ptr<NamedLp>> lps;
    std::vector<CutPool *> pools(workers, nullptr);
    for (int w = 0; w < workers; ++w) {
      lps.emplace_back(new NamedLp(copied));
      ASSERT_EQ(cut_clone_pool(m.env, m.pool, 0, 0, 1, &pools[w]), 0);
    }
    if (threads == 1) {
      // One thread, the workers in turn.
      for (int k = 0; k < rows; ++k)
        for (int w = 0; w < workers; ++w) lps[w]->add(pools[w]);
    } else {
      vtest::RunBounded(60, [&] {
        std::vector<std::thread> team;
        for (int w = 0; w < workers; ++w)
          team.emplace_back([&, w] {
            for (int k = 0; k < rows; ++k) lps[w]->add(pools[w]);
          });
        for (std::thread &t : team) t.join();
      });
    }
    for (int w = 0; w < workers; ++w) {
      EXPECT_EQ(row_names(lps[w]->api.env, lps[w]->lp, 1), expected) << "worker " << w;
      cut_free_pool(&pools[w]);
    }
  }
  // The master names on where it stopped.
  master_lp.add(m.pool);
  EXPECT_EQ(row_names(master_lp.api.env, master_lp.lp, 3), std::vector<std::string>{"v2"});
}

// Pools made with the share flag name their rows from the one serial of the
// pool that owns the shared set, from every thread at once: each number is
// drawn once, so that the rows of all the LPs carry distinct names and the
// serial counts every row.  (An unsynchronised increment loses numbers and
// hands one to two rows; ThreadSanitizer reports it at the first collision.)
TEST(CutPool, SharingPoolsDrawEachRowNumberOnceFromEveryThread) {
  NamedLp master_lp;
  Pool m(E(master_lp.api.env));
  const int workers = 4, rows = 150;
  std::vector<std::unique_ptr<NamedLp>> lps;
  std::vector<CutPool *> pools(workers, nullptr);
  for (int w = 0; w < workers; ++w) {
    lps.emplace_back(new NamedLp());
    ASSERT_EQ(cut_clone_pool(m.env, m.pool, 0, 1, 0, &pools[w]), 0);
    ASSERT_EQ(pools[w]->shared, m.pool->shared);
  }
  vtest::RunBounded(60, [&] {
    std::vector<std::thread> team;
    for (int w = 0; w < workers; ++w)
      team.emplace_back([&, w] {
        for (int k = 0; k < rows; ++k) lps[w]->add(pools[w]);
      });
    for (std::thread &t : team) t.join();
  });
  std::set<std::string> seen;
  for (int w = 0; w < workers; ++w) {
    const std::vector<std::string> names = row_names(lps[w]->api.env, lps[w]->lp, 1);
    EXPECT_EQ(names.size(), static_cast<size_t>(rows));
    seen.insert(names.begin(), names.end());
    cut_free_pool(&pools[w]);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(workers * rows)) << "two rows got one number";
  EXPECT_EQ(m.pool->row_serial, workers * rows);
  for (int k = 0; k < workers * rows; ++k) EXPECT_EQ(seen.count("v" + std::to_string(k)), 1u) << k;
}

TEST(CutPool, SlotsClearAndCounts) {
  vtest::TestEnv env;
  Pool p(env, -2);
  ASSERT_EQ(cut_pool_set_slots(env, p.pool, 3), 0);
  EXPECT_EQ(p.pool->slot_count, 3);
  EXPECT_EQ(p.add({0}, {1}, 1, CUT_CLIQUE, 2), 0);
  EXPECT_EQ(p.add({0}, {1}, 1, CUT_CLIQUE, 2), 1);   // mode -2 slots: no index
  EXPECT_EQ(cut_slot_type_count(p.pool, 2, CUT_CLIQUE), 2);
  int32_t counts[CUT_TYPE_COUNT];
  cut_slot_type_counts(p.pool, 2, counts);
  EXPECT_EQ(counts[CUT_CLIQUE], 2);
  cut_pool_clear_slot(env, p.pool, 2);
  EXPECT_EQ(cut_slot_type_count(p.pool, 2, CUT_CLIQUE), 0);
  int dup = 0, pos = 0, rej = 0;
  int32_t ind[] = {0};
  double val[] = {1};
  EXPECT_EQ(cut_add_to_slot(env, p.pool, 3, 0, 0, 1, 'L', 1, 1e75, ind, val, &dup, &pos, &rej), VRNERR_INDEX_RANGE);
  EXPECT_EQ(cut_pool_set_slots(env, p.pool, -1), VRNERR_NO_MEMORY);
  ASSERT_EQ(cut_pool_set_slots(env, p.pool, 1), 0);
  p.add({0}, {1}, 1);
  int position = 0;
  ASSERT_EQ(cut_merge_slot_into_pool(env, p.pool, 0, &position, nullptr), 0);
  cut_type_count_add(p.pool, CUT_NODE, 5);
  EXPECT_EQ(cut_type_counts(p.pool)[CUT_NODE], 5);
  ASSERT_EQ(cut_pool_clear_shared(env, p.pool, &position), 0);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(cut_pool_live_count(p.pool), 0);
  EXPECT_EQ(cut_cutlist_count(cut_active_list(p.pool)), 0);
}

// A node's list names the local-cut set every search thread adds to; an
// insertion grows (moves) the set's entry array under its write lock.  A
// read of an entry through the list waits for a writer inside the set and
// then finds the record the position names, in the moved array.
TEST(CutIndexList, AnEntryIsReadOnlyOnceAWriterGrowingTheSetIsDone) {
  vtest::TestEnv env;
  Pool p(env);
  p.add({0, 1}, {1, 1}, 1);
  int position = 0;
  ASSERT_EQ(cut_merge_slot_into_pool(env, p.pool, 0, &position, nullptr), 0);
  CutSet *shared = cut_pool_shared_set(p.pool);
  Cut *expected = nullptr;
  ASSERT_EQ(cut_cutset_get(shared, 0, &expected), 0);
  ASSERT_NE(expected, nullptr);
  CutIndexList *list = nullptr;
  ASSERT_EQ(cut_cutlist_create(env, 2, p.pool, &list), 0);
  ASSERT_EQ(cut_cutlist_append(env, list, 0), 0);
  const int capacity = shared->capacity;

  thr_rwlock_write(env, &shared->lock);   // a writer is inside the set
  std::atomic<int> done{0};
  Cut *got = nullptr;
  int got_status = -1;
  std::thread reader([&] {
    got_status = cut_cutlist_get(list, 0, &got);
    done.store(1);
  });
  // The reader has every chance to run meanwhile; it must not come back.
  for (int k = 0; k < 200 && !done.load(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(done.load(), 0) << "an entry was read while a writer held the set";
  // The writer grows the set past its capacity: its entry array moves.
  int32_t ind[2] = {0, 2};
  int inserted = 0;
  for (int k = 0; k <= capacity && inserted == 0; ++k) {
    double val[2] = {1.0, 2.0 + k};
    Cut probe{static_cast<double>(k), 0, 2, ind, val, 0, static_cast<int8_t>(CUT_MIR), 'L'};
    inserted = cut_cutset_insert(env, shared, &probe, nullptr, nullptr);
  }
  EXPECT_EQ(inserted, 0);
  EXPECT_GT(shared->capacity, capacity);
  thr_rwlock_unlock(&shared->lock);
  reader.join();
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(got_status, 0);
  EXPECT_EQ(got, expected);
  cut_cutlist_free(env, &list);
}

TEST(CutIndexList, PackNamesNoCutSet) {
  vtest::TestEnv env;
  Pool p(env);
  CutIndexList *list = nullptr;
  ASSERT_EQ(cut_cutlist_create(env, 2, p.pool, &list), 0);
  for (int k : {4, 9, 1}) ASSERT_EQ(cut_cutlist_append(env, list, k), 0);
  unsigned char buffer[64];
  unsigned char *end = cut_cutlist_pack(env, list, buffer);
  ASSERT_EQ(end - buffer, 12 + 12);
  for (int b = 16; b < 24; ++b) EXPECT_EQ(buffer[b], 0);
  const unsigned char *cursor = buffer;
  int st = -1;
  CutIndexList *back = cut_cutlist_unpack(env, &cursor, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(cursor, end);
  EXPECT_EQ(back->set, nullptr);
  EXPECT_EQ(cut_cutlist_count(back), 3);
  cut_cutlist_rebind(back, p.pool);
  EXPECT_EQ(back->set, cut_pool_shared_set(p.pool));
  const int drop[] = {0, 2};
  ASSERT_EQ(cut_cutlist_remove_positions(env, back, 2, drop), 0);
  int at = -1;
  ASSERT_EQ(cut_cutlist_position(back, 0, &at), 0);
  EXPECT_EQ(at, 9);
  const int bad[] = {3};
  EXPECT_EQ(cut_cutlist_remove_positions(env, back, 1, bad), VRNERR_INDEX_RANGE);
  cut_cutlist_free(env, &back);
  cut_cutlist_free(env, &list);
}

}  // namespace
