// The variants of the slack-cut purge: from a given first row, with the
// node's local rows counted before the active-list entries and the purged
// cuts handed back only when asked; and the purge that deletes every slack
// row in one call and renumbers the node's local-cut and implication lists.
// The rows expected to go are read from the solved LP by the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mip/node/lazy.h"
#include "mip/node/purge.h"
#include "problem/mip_data/holder.h"
#include "mip/pools/cut_index_list.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/tree/node_lists.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }

// max x + y  s.t.  x + 2y <= 4,  0 <= x, y <= 3 (optimum x = 3, y = 0.5),
// then four cuts of the pool's active list, then with `local` two rows of the
// node: x + y <= 100 (slack) as a local cut and x + 2y <= 4.5 as an
// implication row.
struct PurgeFixture {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  vrnlp *p = nullptr;
  Environment *env = E(api.env);
  MipObject *mip = nullptr;
  MipSearchRecord *rec = nullptr;
  CutPool *pool = nullptr;

  struct Row {
    int type;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
  };

  explicit PurgeFixture(bool local) {
    int st = 0;
    lp = VRNcreateprob(api.env, &st, "purge");
    p = reinterpret_cast<vrnlp *>(lp);
    const double obj[] = {1, 1}, ub[] = {3, 3};
    EXPECT_EQ(VRNnewcols(api.env, lp, 2, obj, nullptr, ub, nullptr, nullptr), 0);
    VRNchgobjsen(api.env, lp, VRN_MAX);
    add_row({0, 1}, {1, 2}, 4);
    mip = static_cast<MipObject *>(mem_calloc(env->allocator, 1, sizeof(MipObject)));
    mip->row_count = 1;
    EXPECT_EQ(cut_create_pool(env, 1, 1, &mip->transformed_cuts), 0);
    EXPECT_EQ(cut_create_cutset(env, 10, 10, 1, 1, nullptr, &mip->cut_set_1), 0);
    pool = mip->transformed_cuts;
    const Row rows[] = {
        {CUT_MIR, {0, 1}, {1, 1}, 10},      // slack
        {CUT_COVER, {0}, {1}, 3},           // tight
        {CUT_USER, {1}, {1}, 2.5},          // slack, a user cut
        {CUT_CLIQUE, {0, 1}, {1, -1}, 9},   // slack
    };
    for (const Row &r : rows) {
      std::vector<int32_t> ind = r.ind;
      std::vector<double> val = r.val;
      int dup = 0, pos = -1, rej = 0;
      EXPECT_EQ(cut_add_to_slot(env, pool, 0, r.type, 0, static_cast<int>(ind.size()), 'L', r.rhs, 1e75, ind.data(),
                                val.data(), &dup, &pos, &rej),
                0);
    }
    int position = 0;
    EXPECT_EQ(cut_merge_slot_into_pool(env, pool, 0, &position, nullptr), 0);
    EXPECT_EQ(cut_install_cuts_as_rows(env, p, pool, 0), 0);
    rec = static_cast<MipSearchRecord *>(mem_calloc(env->allocator, 1, sizeof(MipSearchRecord)));
    if (local) {
      add_row({0, 1}, {1, 1}, 100);
      add_row({0, 1}, {1, 2}, 4.5);
      EXPECT_EQ(mip_nodecuts_create(env, 2, pool, &rec->local_cuts), 0);
      EXPECT_EQ(mip_nodecuts_add(env, rec->local_cuts, 7, 5), 0);
      EXPECT_EQ(mip_implist_create(env, &rec->implications), 0);
      EXPECT_EQ(mip_implist_reserve(env, rec->implications, 1), 0);
      rec->implications->implication[0] = 11;
      rec->implications->value[0] = 0.5;
      rec->implications->row[0] = 6;
      rec->implications->count = 1;
    }
    EXPECT_EQ(VRNlpopt(api.env, lp), 0);
    EXPECT_EQ(VRNgetstat(api.env, lp), VRN_STAT_OPTIMAL);
  }
  ~PurgeFixture() {
    mip_nodecuts_free(env, &rec->local_cuts);
    mip_implist_free(env, &rec->implications);
    mem_free(env->allocator, &rec);
    cut_free_cutset(&mip->cut_set_1);
    cut_free_pool(&mip->transformed_cuts);
    mem_free(env->allocator, &mip);
    VRNfreeprob(api.env, &lp);
  }
  void add_row(std::vector<int> ind, std::vector<double> val, double rhs) {
    const char sense = 'L';
    const int beg = 0;
    EXPECT_EQ(VRNaddrows(api.env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                         nullptr, nullptr),
              0);
  }
  // The right-hand sides of the rows, which tell them apart here.
  std::vector<double> rhs() {
    const int m = VRNgetnumrows(api.env, lp);
    std::vector<double> r(m);
    EXPECT_EQ(VRNgetrhs(api.env, lp, r.data(), 0, m - 1), 0);
    return r;
  }
  std::vector<int> row_status() {
    std::vector<int> cs(2), rs(VRNgetnumrows(api.env, lp));
    EXPECT_EQ(VRNgetbase(api.env, lp, cs.data(), rs.data()), 0);
    return rs;
  }
};

struct FromCase {
  const char *label;
  int return_cuts;
  int handed_back;
};

class PurgeFrom : public ::testing::TestWithParam<FromCase> {};

// The slack rule: the slack MIR and clique cuts go, the tight cover cut and
// the slack user cut stay; the cut set gets the purged cuts only when asked.
TEST_P(PurgeFrom, SlackRowsGoUserCutsStayCutsHandedBackWhenAsked) {
  const FromCase &c = GetParam();
  PurgeFixture f(false);
  ASSERT_EQ(mip_purge_slack_cuts_from(f.env, f.p, f.mip, f.p, nullptr, nullptr, 1, 0, c.return_cuts, nullptr), 0);
  EXPECT_EQ(f.rhs(), (std::vector<double>{4, 3, 2.5}));
  EXPECT_EQ(cut_cutlist_count(f.pool->active), 2);
  EXPECT_EQ(f.pool->type_count[CUT_MIR], 0);
  EXPECT_EQ(f.pool->type_count[CUT_CLIQUE], 0);
  EXPECT_EQ(f.pool->type_count[CUT_COVER], 1);
  EXPECT_EQ(f.pool->type_count[CUT_USER], 1);
  EXPECT_EQ(cut_cutset_live_count(f.mip->cut_set_1), c.handed_back);
}

INSTANTIATE_TEST_SUITE_P(Cases, PurgeFrom,
                         ::testing::Values(FromCase{"kept", 0, 0}, FromCase{"handed_back", 1, 2}),
                         [](const ::testing::TestParamInfo<FromCase> &i) { return std::string(i.param.label); });

// Every slack row from the first on goes in one call, the user cut too; the
// local cut's and the implication's entries follow their rows.
TEST(PurgeRenumber, EverySlackRowGoesAndTheNodeListsFollow) {
  PurgeFixture f(true);
  const std::vector<int> rs = f.row_status();
  const std::vector<double> before = f.rhs();
  ASSERT_EQ(before.size(), 7u);
  // Expected: rows from 1 on with a basic slack go.
  std::vector<double> kept;
  std::vector<int> new_index(7, -1);
  int active_left = 0, purged_active = 0;
  for (int i = 0; i < 7; ++i) {
    const bool goes = i >= 1 && rs[i] == VRN_BASIC;
    if (!goes) {
      new_index[i] = static_cast<int>(kept.size());
      kept.push_back(before[i]);
    }
    if (i >= 1 && i <= 4) (goes ? purged_active : active_left) += 1;
  }
  ASSERT_GT(purged_active, 0);
  ASSERT_EQ(rs[5], VRN_BASIC) << "the local cut is slack";
  ASSERT_EQ(mip_purge_slack_cuts_renumber(f.env, f.mip, f.p, f.rec, 1, 1, 0, 0), 0);
  EXPECT_EQ(f.rhs(), kept);
  EXPECT_EQ(cut_cutlist_count(f.pool->active), active_left);
  EXPECT_EQ(f.rec->active_cuts, active_left);
  EXPECT_EQ(cut_cutset_live_count(f.mip->cut_set_1), purged_active);
  // The slack local cut's entry is gone; the implication row keeps its entry
  // under its new number, or goes with its row.
  EXPECT_EQ(mip_nodecuts_count(f.rec->local_cuts), 0);
  if (new_index[6] >= 0) {
    ASSERT_EQ(mip_implist_count(f.rec->implications), 1);
    EXPECT_EQ(f.rec->implications->row[0], new_index[6]);
    EXPECT_EQ(f.rec->implications->implication[0], 11);
  } else {
    EXPECT_EQ(mip_implist_count(f.rec->implications), 0);
  }
}

// Matched against a slot's cut set instead, the purged cuts leave that set;
// the active list is not touched.
TEST(PurgeRenumber, AgainstASlotSet) {
  PurgeFixture f(false);
  // The slot's set holds the four cuts again, in row order.
  for (int k = 0; k < 4; ++k) {
    Cut *c = nullptr;
    ASSERT_EQ(cut_cutset_get(f.pool->shared, f.pool->active->index[k], &c), 0);
    std::vector<int32_t> ind(c->ind, c->ind + c->nnz);
    std::vector<double> val(c->val, c->val + c->nnz);
    int dup = 0, pos = -1, rej = 0;
    ASSERT_EQ(cut_add_to_slot(f.env, f.pool, 0, c->type, 0, c->nnz, c->sense, c->rhs, 1e75, ind.data(), val.data(),
                              &dup, &pos, &rej),
              0);
  }
  const std::vector<int> rs = f.row_status();
  int purged = 0;
  for (int i = 1; i <= 4; ++i) purged += rs[i] == VRN_BASIC ? 1 : 0;
  const int live = cut_cutset_live_count(f.pool->slot_sets[0]);
  ASSERT_EQ(live, 4);
  ASSERT_EQ(mip_purge_slack_cuts_renumber(f.env, f.mip, f.p, f.rec, 1, 0, 1, 0), 0);
  EXPECT_EQ(cut_cutset_live_count(f.pool->slot_sets[0]), live - purged);
  EXPECT_EQ(cut_cutlist_count(f.pool->active), 4);
  EXPECT_EQ(VRNgetnumrows(f.api.env, f.lp), 5 - purged);
  EXPECT_EQ(cut_cutset_live_count(f.mip->cut_set_1), 0);
}

// From a first row past the MIP object's row count, the rows before it still
// stand for the first active-list entries: from row 3 the user cut stays and
// the slack clique cut goes, with its own entry and count.
TEST(PurgeFrom, LaterFirstRowKeepsTheRowsEntries) {
  PurgeFixture f(false);
  ASSERT_EQ(f.row_status()[4], VRN_BASIC) << "the clique cut is slack";
  ASSERT_EQ(mip_purge_slack_cuts_from(f.env, f.p, f.mip, f.p, nullptr, nullptr, 3, 0, 1, nullptr), 0);
  EXPECT_EQ(f.rhs(), (std::vector<double>{4, 10, 3, 2.5}));
  ASSERT_EQ(cut_cutlist_count(f.pool->active), 3);
  for (int k = 0; k < 3; ++k) {
    Cut *c = nullptr;
    ASSERT_EQ(cut_cutset_get(f.pool->shared, f.pool->active->index[k], &c), 0);
    EXPECT_EQ(c->type, (std::vector<int>{CUT_MIR, CUT_COVER, CUT_USER})[k]);
  }
  EXPECT_EQ(f.pool->type_count[CUT_CLIQUE], 0);
  EXPECT_EQ(f.pool->type_count[CUT_MIR], 1);
  EXPECT_EQ(f.pool->type_count[CUT_COVER], 1);
  EXPECT_EQ(cut_cutset_live_count(f.mip->cut_set_1), 1);
}

// Rows added from a given row on leave again: the cut rows go with their
// active-list entries, the node's local-cut and implication rows stay under
// their new numbers, the saved basis comes back (staying rows basic) and the
// LP is solved again to the optimum of what is left.
TEST(DropAddedRows, CutRowsGoLocalRowsStayBasisBack) {
  struct Case {
    const char *label;
    bool local;
    int first;
    std::vector<double> rhs;   // rows after the call
    std::vector<int> types;    // active list after the call
  };
  const Case cases[] = {
      {"cuts_only", false, 3, {4, 10, 3}, {CUT_MIR, CUT_COVER}},
      {"with_local_rows", true, 3, {4, 10, 3, 100, 4.5}, {CUT_MIR, CUT_COVER}},
      {"nothing_after_first", false, 5, {4, 10, 3, 2.5, 9}, {CUT_MIR, CUT_COVER, CUT_USER, CUT_CLIQUE}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    PurgeFixture f(c.local);
    std::vector<double> x(2, -1);
    f.rec->lp_x = x.data();
    f.rec->search_iteration_budget = INT64_MAX;   // no iteration budget
    MipHolder holder{};
    holder.search = f.rec;
    // The basis of the first rows: every slack basic but the model row's.
    std::vector<int> cstat = {VRN_BASIC, VRN_BASIC}, rstat(static_cast<size_t>(c.first), VRN_BASIC);
    rstat[0] = VRN_AT_LOWER;
    const int before = VRNgetnumrows(f.api.env, f.lp);
    int64_t iterations = 0;
    ASSERT_EQ(cut_drop_added_rows(f.env, f.mip, f.p, &holder, nullptr, "CC", c.first, cstat.data(), rstat.data(),
                                  nullptr, &iterations),
              0);
    EXPECT_EQ(f.rhs(), c.rhs);
    ASSERT_EQ(cut_cutlist_count(f.pool->active), static_cast<int>(c.types.size()));
    for (size_t k = 0; k < c.types.size(); ++k) {
      Cut *cut = nullptr;
      ASSERT_EQ(cut_cutset_get(f.pool->shared, f.pool->active->index[k], &cut), 0);
      EXPECT_EQ(cut->type, c.types[k]);
    }
    if (before == static_cast<int>(c.rhs.size())) continue;   // nothing deleted: no solve
    EXPECT_EQ(f.pool->type_count[CUT_USER], 0);
    EXPECT_EQ(f.pool->type_count[CUT_CLIQUE], 0);
    if (c.local) {
      ASSERT_EQ(mip_nodecuts_count(f.rec->local_cuts), 1);
      EXPECT_EQ(f.rec->local_cuts->row[0], 3);
      ASSERT_EQ(mip_implist_count(f.rec->implications), 1);
      EXPECT_EQ(f.rec->implications->row[0], 4);
    }
    // max x + y over x + 2y <= 4, x <= 3 (cuts x + y <= 10, x <= 3 left):
    // x = 3, y = 0.5, whatever the local rows (both slack there).
    EXPECT_NEAR(x[0], 3, 1e-9);
    EXPECT_NEAR(x[1], 0.5, 1e-9);
    EXPECT_NEAR(f.rec->lp_objective, -3.5, 1e-9);   // the node LP's objective minimises
  }
}

}  // namespace
