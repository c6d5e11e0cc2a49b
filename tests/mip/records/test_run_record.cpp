// The search's run services: the best-bound tracker (slots, limits, worker
// exchanges), the run record (reports, averages, horizon, merges, the list of
// runs) and the per-node work arrays of a search thread.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "mip/records/best_bound.h"
#include "mip/tree/node.h"
#include "mip/records/object.h"
#include "mip/records/run_record.h"
#include "mip/records/search_record.h"
#include "mip/records/node_work.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "test_support.h"
#include "virnolib.h"

// --- best-bound tracker -------------------------------------------------------------

TEST(MipBestBound, NewTrackerAndClone) {
  vtest::TestEnv env;
  int st = -1;
  BestBoundTracker *t = mip_create_best_bound_tracker(env, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(mip_best_bound(t), -1e75);
  // The best bound is the smaller of the shared value and the limit, so a limit of -3e75 wins even
  // over the starting value of -1e75.
  mip_set_bound_limit(t, -3e75);  // below the shared value
  EXPECT_EQ(mip_best_bound(t), -3e75);
  // With the limit back at 1e75 it no longer binds, and the 5.0 set next reads back unchanged.
  mip_set_bound_limit(t, 1e75);
  EXPECT_EQ(mip_set_best_bound(t, 5.0), 5.0);
  EXPECT_EQ(mip_best_bound(t), 5.0);
  // The clone starts with its own value at -1e75 and takes the source's best bound, 5.0, as its
  // limit. Its 9.0 later shows only when the limit is left out.
  BestBoundTracker *c = mip_clone_best_bound_tracker(env, t, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(mip_best_bound(c), -1e75);
  EXPECT_EQ(c->limit, 5.0);
  mip_set_best_bound(c, 9.0);
  EXPECT_EQ(mip_best_bound(c), 5.0);  // never more than the source's
  EXPECT_EQ(mip_bound_without_limit(c), 9.0);
  mip_free_best_bound_tracker(env, &c);
  mip_free_best_bound_tracker(env, &t);
  EXPECT_EQ(t, nullptr);
}

TEST(MipBestBound, SlotsResizeAndNaN) {
  vtest::TestEnv env;
  int st = 0;
  BestBoundTracker *t = mip_create_best_bound_tracker(env, &st);
  mip_set_best_bound(t, 4.0);
  mip_set_bound_limit(t, 0.7);
  ASSERT_EQ(mip_resize_bound_slots(env, t, 3), 0);
  mip_set_thread_bound(t, 0, 1.0);
  // The minimum runs over the shared 4.0 and the slots 1.0, 2.0 and 0.5. The limit of 0.7 lies
  // above that 0.5, so both readings agree.
  mip_set_thread_bound(t, 1, 2.0);
  mip_set_thread_bound(t, 2, 0.5);
  // If this value were taken in, the minimum would drop to -9.
  mip_set_thread_bound(t, 3, -9.0);  // no such slot
  EXPECT_EQ(mip_bound_without_limit(t), 0.5);
  EXPECT_EQ(mip_best_bound(t), 0.5);
  // Down to none: the slots fold into the shared value (the limit included).
  ASSERT_EQ(mip_resize_bound_slots(env, t, 0), 0);
  EXPECT_EQ(t->slot_count, 0);
  EXPECT_EQ(t->slots, nullptr);
  // min(4.0, 1.0, 2.0, 0.5, 0.7) = 0.5, so dropping the slots does not raise the best bound.
  EXPECT_EQ(t->shared_value, 0.5);
  // New slots start at the shared value, 0.5, so a thread that has not reported yet neither raises
  // nor lowers the minimum.
  ASSERT_EQ(mip_resize_bound_slots(env, t, 2), 0);
  EXPECT_EQ(t->slots[0], 0.5);
  EXPECT_EQ(t->slots[1], 0.5);
  // A NaN never replaces a number.
  mip_set_thread_bound(t, 1, std::nan(""));
  EXPECT_EQ(mip_best_bound(t), 0.5);
  mip_free_best_bound_tracker(env, &t);
}

TEST(MipBestBound, WorkerExchange) {
  vtest::TestEnv env;
  int st = 0;
  BestBoundTracker *shared = mip_create_best_bound_tracker(env, &st);
  mip_set_best_bound(shared, 10.0);
  ASSERT_EQ(mip_resize_bound_slots(env, shared, 3), 0);
  // Both clones get the limit 10, the best bound of the tracker they come from.
  BestBoundTracker *w0 = mip_clone_best_bound_tracker(env, shared, &st);
  BestBoundTracker *w1 = mip_clone_best_bound_tracker(env, shared, &st);
  mip_set_best_bound(w0, 12.0);
  mip_set_best_bound(w1, 11.0);
  // An exchange works both ways: the worker's bound without its limit goes into its slot, and the
  // minimum of everything else comes back as its new limit. Had the limited value been sent, slot
  // 0 would hold 10 instead of 12.
  mip_exchange_thread_bound(shared, w0, 0);
  EXPECT_EQ(shared->slots[0], 12.0);
  EXPECT_EQ(w0->limit, 10.0);  // the others: slots 1, 2 and the shared value
  mip_exchange_thread_bound(shared, w1, 1);
  EXPECT_EQ(shared->slots[1], 11.0);
  EXPECT_EQ(w1->limit, 10.0);
  // Slot 2 and the shared value both hold 10, so both must rise before worker 1 can get a higher
  // limit.
  mip_set_best_bound(shared, 20.0);
  mip_set_thread_bound(shared, 2, 30.0);
  mip_exchange_thread_bound(shared, w1, 1);
  // Worker 1's own slot is left out: min(12, 30, 20) = 12. The best bound over all slots still
  // counts it and gives 11.
  EXPECT_EQ(w1->limit, 12.0);
  EXPECT_EQ(mip_best_bound(shared), 11.0);
  // The same tracker on both sides changes nothing.
  double before = mip_best_bound(shared);
  // The tracker's own minimum is 11 while slot 0 holds 12, so a real exchange with itself would
  // overwrite the slot with 11.
  mip_exchange_thread_bound(shared, shared, 0);
  EXPECT_EQ(mip_best_bound(shared), before);
  EXPECT_EQ(shared->slots[0], 12.0);
  mip_free_best_bound_tracker(env, &w0);
  mip_free_best_bound_tracker(env, &w1);
  mip_free_best_bound_tracker(env, &shared);
}

// --- run record ----------------------------------------------------------------------

namespace {

// A problem to hold the list of run records, and a MIP object for the current one.
struct Runs {
  // The API handles and the internal pointers below refer to the same two objects; the constructor
  // only casts them. The destructor therefore closes the handles alone.
  VRNENVptr api_env = nullptr;
  VRNLPptr api_lp = nullptr;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  // Holds a pointer to the current run record, while the record itself belongs to the problem's
  // list and is freed with it.
  std::unique_ptr<MipObject> mip{new MipObject{}};
  Runs() {
    int st = -1;
    api_env = VRNopenVIRNO(&st);
    api_lp = VRNcreateprob(api_env, &st, "runs");
    env = reinterpret_cast<Environment *>(api_env);
    lp = reinterpret_cast<vrnlp *>(api_lp);
  }
  ~Runs() {
    // The order matters: the records hang on the problem and need the environment to be freed, and
    // the problem must go before its environment.
    mip_free_run_record_list(env, lp);
    VRNfreeprob(api_env, &api_lp);
    VRNcloseVIRNO(&api_env);
  }
  // Read from the problem at each call, because moving records replaces the list of one problem
  // and clears that of the other.
  RunRecordList *list() const { return static_cast<RunRecordList *>(lp->run_record); }
};

}  // namespace

TEST(MipRunRecord, StartValuesAndNullRecords) {
  Runs R;
  // Before the first record is added the count is -1, not 0.
  EXPECT_EQ(mip_get_run_count(R.list()), -1);
  ASSERT_EQ(mip_add_run_record(R.env, R.lp, R.mip.get(), 30, 20), 0);
  RunRecord *r = R.mip->run_record;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(mip_get_run_count(R.list()), 1);
  EXPECT_EQ(r->columns, 30);
  EXPECT_EQ(r->rows, 20);
  // Bounds and incumbent start at plus or minus 1e75, meaning nothing has been reported yet.
  EXPECT_EQ(r->first_bound, 1e75);
  EXPECT_EQ(r->last_best_bound, -1e75);
  EXPECT_EQ(r->last_incumbent, 1e75);
  EXPECT_EQ(r->test_found_at, -1);
  // This is 1 - 1/512, which a double holds exactly, so an exact comparison works.
  EXPECT_EQ(r->balance_decay, 0.998046875);
  // Every operation takes a null record.
  EXPECT_EQ(mip_get_incumbent_reports(R.env, nullptr), -1);
  EXPECT_EQ(mip_get_node_balance(R.env, nullptr), 1e75);
  EXPECT_EQ(mip_get_open_nodes(R.env, nullptr), 0);
  mip_report_node(R.env, nullptr, 1, 1, 1, 1, 1.0);
  mip_node_added(R.env, nullptr, nullptr, 0);
  EXPECT_EQ(mip_stall_test(R.env, nullptr, 0, 0, 0.0, 0.0), 0);
  mip_merge_run_record(nullptr, r, 1);
}

TEST(MipRunRecord, AveragesWaitForFiveNodes) {
  Runs R;
  ASSERT_EQ(mip_add_run_record(R.env, R.lp, R.mip.get(), 1, 1), 0);
  RunRecord *r = R.mip->run_record;
  MipNode node{};
  for (int k = 1; k <= 4; ++k) {
    // The arguments after the record are iterations, node count, open nodes, the count to be
    // averaged and the best bound.
    mip_report_node(R.env, r, 10 * k, k, 3, 4, -2.0);
    mip_node_added(R.env, r, &node, MIP_NODE_CREATED);
    // Up to the fourth node both averages read 1e75, so callers must treat that value as "not
    // known yet".
    EXPECT_EQ(mip_get_node_balance(R.env, r), 1e75) << k;
    EXPECT_EQ(mip_get_count_average(R.env, r), 1e75) << k;
  }
  mip_report_node(R.env, r, 50, 5, 3, 4, -2.0);
  EXPECT_NE(mip_get_node_balance(R.env, r), 1e75);
  double avg = mip_get_count_average(R.env, r);
  EXPECT_GT(avg, 0.0);
  // The unknown change leaves the count average.
  mip_report_node(R.env, r, 60, 6, 3, 2100000000, -2.0);
  EXPECT_EQ(mip_get_count_average(R.env, r), avg);
  // The four added nodes make this 4; the open count of 3 passed in the reports feeds only the
  // progress values, such as the maximum below.
  EXPECT_EQ(mip_get_open_nodes(R.env, r), 4);
  int64_t it = 0, nodes = 0, last_open = 0, max_open = 0;
  int inc = 0;
  double bb = 0, li = 0;
  mip_get_node_progress(R.env, r, &it, &nodes, &last_open, &max_open, &inc, &bb, &li);
  // The report with the unknown change still moved the iterations to 60 and the nodes to 6; only
  // the average skipped it.
  EXPECT_EQ(it, 60);
  EXPECT_EQ(nodes, 6);
  EXPECT_EQ(max_open, 3);
  EXPECT_EQ(bb, -2.0);
  EXPECT_EQ(li, 1e75);
  EXPECT_EQ(r->first_bound, -2.0);
  EXPECT_EQ(r->nodes_seen, 1);
}

TEST(MipRunRecord, HorizonSetsTheDecay) {
  Runs R;
  ASSERT_EQ(mip_add_run_record(R.env, R.lp, R.mip.get(), 1, 1), 0);
  RunRecord *r = R.mip->run_record;
  mip_set_run_horizon(R.env, r, 10.0);
  // The expected value is the square root of 0.2. A longer horizon brings the decay closer to 1,
  // up to a cap of 0.9999.
  EXPECT_NEAR(r->balance_decay, 0.4472135955, 1e-9);
  EXPECT_EQ(r->count_decay, r->balance_decay);
  mip_set_run_horizon(R.env, r, 100000.0);
  EXPECT_EQ(r->balance_decay, 0.9999);
  // After a zero horizon the decay still reads 0.9999.
  mip_set_run_horizon(R.env, r, 0.0);
  EXPECT_EQ(r->balance_decay, 0.9999);
}

TEST(MipRunRecord, RootAndIncumbentReports) {
  Runs R;
  ASSERT_EQ(mip_add_run_record(R.env, R.lp, R.mip.get(), 1, 1), 0);
  RunRecord *r = R.mip->run_record;
  int64_t reports = -1, last_it = -1;
  int cuts = -1;
  double first = 0, last = 0;
  mip_get_root_progress(R.env, r, &reports, &cuts, &last_it, &first, &last);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(first, 1e75);
  mip_report_root(R.env, r, 100, 5, 1.0);
  mip_report_root(R.env, r, 150, 3, 1.5);
  mip_get_root_progress(R.env, r, &reports, &cuts, &last_it, &first, &last);
  EXPECT_EQ(reports, 2);
  // Cuts add up over the reports, 5 + 3 = 8, while the iterations are those of the last report.
  // The first bound stays at 1.0 as the last one moves on.
  EXPECT_EQ(cuts, 8);
  EXPECT_EQ(last_it, 150);
  EXPECT_EQ(first, 1.0);
  EXPECT_EQ(last, 1.5);
  // The second argument picks the target: 0 sets the root times, 1 those of the cut loop. The
  // second call must leave root_seconds at 2.0.
  mip_report_root_times(r, 0, 2.0, 300.0);
  mip_report_root_times(r, 1, 1.5, 200.0);
  EXPECT_EQ(r->root_seconds, 2.0);
  EXPECT_EQ(r->cut_loop_ticks, 200.0);
  mip_report_incumbent(R.env, r, 160, 7.0);
  EXPECT_EQ(mip_get_incumbent_reports(R.env, r), 1);
  EXPECT_EQ(r->last_incumbent, 7.0);
  mip_set_fixing_count(R.env, r, 33);
  EXPECT_EQ(mip_get_fixing_count(R.env, r), 33);
}

TEST(MipRunRecord, MergingTwiceChangesNothing) {
  Runs R;
  ASSERT_EQ(mip_add_run_record(R.env, R.lp, R.mip.get(), 1, 1), 0);
  RunRecord *S = R.mip->run_record;
  MipNode node{};
  mip_report_root(R.env, S, 10, 2, 1.0);
  mip_report_node(R.env, S, 20, 3, 2, 1, 1.25);
  mip_node_added(R.env, S, &node, MIP_NODE_CREATED);
  RunRecord *W = nullptr;
  ASSERT_EQ(mip_clone_run_record(R.env, S, &W), 0);
  mip_report_node(R.env, W, 40, 9, 5, 2, 1.5);
  mip_node_added(R.env, W, &node, MIP_NODE_CREATED);
  mip_node_added(R.env, W, &node, MIP_NODE_CREATED);
  mip_report_incumbent(R.env, W, 45, 3.0);
  mip_merge_run_record(S, W, 1);
  // The result is 9 and not 3 + 9, since the clone's count already includes the work done before
  // cloning.
  EXPECT_EQ(S->node_count, 9);
  // One node added before the clone plus the two added to W.
  EXPECT_EQ(S->open_nodes, 3);
  EXPECT_EQ(S->incumbents, 1);
  EXPECT_EQ(S->last_incumbent, 3.0);
  EXPECT_EQ(S->last_best_bound, 1.5);
  // The root report was made before cloning and must not be counted again.
  EXPECT_EQ(S->root_reports, 1);
  // A plain copy for comparison; it joins no list and is not freed.
  RunRecord before = *S;
  mip_merge_run_record(S, W, 1);
  EXPECT_EQ(S->node_count, before.node_count);
  EXPECT_EQ(S->open_nodes, before.open_nodes);
  EXPECT_EQ(S->incumbents, before.incumbents);
  EXPECT_EQ(S->incumbent_reports, before.incumbent_reports);
  EXPECT_EQ(S->root_reports, before.root_reports);
  EXPECT_EQ(S->root_cuts, before.root_cuts);
  EXPECT_EQ(S->node_balance, before.node_balance);
  EXPECT_EQ(S->count_average, before.count_average);
  EXPECT_EQ(S->last_best_bound, before.last_best_bound);
  EXPECT_EQ(S->max_open_nodes, before.max_open_nodes);
  // The clone is not in the problem's list, so it has to be freed here, unlike S.
  mip_free_run_record(R.env, &W);
}

TEST(MipRunRecord, ListGrowsByEight) {
  Runs R;
  for (int k = 0; k < 9; ++k) {
    ASSERT_EQ(mip_add_run_record(R.env, R.lp, R.mip.get(), k, k), 0);
    // The first record allocates room for eight, and the ninth, k = 8, raises it to sixteen.
    EXPECT_EQ(R.list()->capacity, k < 8 ? 8 : 16) << k;
  }
  EXPECT_EQ(mip_get_run_count(R.list()), 9);
  // The MIP object follows the newest record.
  EXPECT_EQ(R.mip->run_record, R.list()->records[8]);
  // The summary of the runs that reported a root.
  mip_report_root(R.env, R.list()->records[0], 5, 1, 2.0);
  mip_report_root(R.env, R.list()->records[3], 7, 1, 3.0);
  mip_report_node(R.env, R.list()->records[3], 9, 1, 4, 1, 3.5);
  RunSummaryValues v;
  mip_summarise_runs(R.list(), &v);
  // Nine records exist, but two reported a root, and the first of these is no restart.
  EXPECT_EQ(v.restarts, 1);
  EXPECT_EQ(v.root_reports, 2);
  EXPECT_EQ(v.first_bound, 2.0);
  // The columns come from record 0, added with k = 0; record 3 would give 3.
  EXPECT_EQ(v.columns, 0);
  // The root bound of record 3, not the 3.5 of its later node report.
  EXPECT_EQ(v.last_root_bound, 3.0);
  EXPECT_EQ(v.last_root_iterations, 7);
}

// A discarded problem hands its records over: the receiver's own are freed,
// the giver keeps none, and a giver without records leaves the receiver's.
TEST(MipRunRecord, MovingHandsTheListOver) {
  Runs from, to;
  ASSERT_EQ(mip_add_run_record(to.env, to.lp, to.mip.get(), 1, 1), 0);
  // The giver has no list yet, so the receiver keeps its one record.
  mip_move_run_records(from.env, from.lp, to.lp);
  EXPECT_EQ(mip_get_run_count(to.list()), 1);
  for (int k = 0; k < 2; ++k) ASSERT_EQ(mip_add_run_record(from.env, from.lp, from.mip.get(), 7, 5), 0);
  RunRecordList *given = from.list();
  mip_move_run_records(from.env, from.lp, to.lp);
  // Only one problem may hold the list, or both destructors would free it.
  EXPECT_EQ(from.lp->run_record, nullptr);
  // The same pointer shows that the list itself moves and is not copied.
  EXPECT_EQ(to.list(), given);
  EXPECT_EQ(mip_get_run_count(to.list()), 2);
  EXPECT_EQ(to.list()->records[0]->columns, 7);
}

// --- per-node work arrays -------------------------------------------------------------

TEST(MipTempArrays, BlocksAreReusedLastPutFirst) {
  vtest::TestEnv env;
  MipSearchRecord search{};
  ASSERT_EQ(mip_tmp_create(env, &search, 50, 20, 4), 0);
  TempArrayPool *pool = search.temp_arrays;
  ASSERT_NE(pool, nullptr);
  // Sizes follow the counts: 20 columns x 8 bytes = 160, 20 x 4 = 80 for ints, and 4 x 4 = 16 for
  // the SOS ints.
  EXPECT_EQ(pool->block_bytes[0], 160);
  EXPECT_EQ(pool->block_bytes[1], 80);
  EXPECT_EQ(pool->block_bytes[3], 16);
  double *a = mip_tmp_get_col_doubles(env, pool, 20);
  double *b = mip_tmp_get_col_doubles(env, pool, 20);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Writing the last element of each block uses its full length of 20 doubles.
  a[19] = 1.0;
  b[19] = 2.0;
  mip_tmp_put_col_doubles(pool, &a, 20);
  EXPECT_EQ(a, nullptr);
  // Putting a block back clears the caller's pointer, so the address is saved first.
  double *b_saved = b;
  mip_tmp_put_col_doubles(pool, &b, 20);
  double *c = mip_tmp_get_col_doubles(env, pool, 20);
  EXPECT_EQ(c, b_saved);  // the last one put back comes first
  double *d = mip_tmp_get_col_doubles(env, pool, 20);
  EXPECT_NE(d, nullptr);
  EXPECT_NE(d, c);
  // A count of another size (the row count here) is refused; nothing allocated.
  EXPECT_EQ(mip_tmp_get_col_doubles(env, pool, 50), nullptr);
  mip_tmp_put_col_doubles(pool, &c, 50);  // wrong count: kept by the caller
  EXPECT_NE(c, nullptr);
  // After the refused put the block is still the caller's and goes back with the right count.
  mip_tmp_put_col_doubles(pool, &c, 20);
  mip_tmp_put_col_doubles(pool, &d, 20);
  int32_t *i1 = mip_tmp_get_col_ints(env, pool, 20), *i2 = mip_tmp_get_col_ints2(env, pool, 20);
  int32_t *s1 = mip_tmp_get_sos_ints(env, pool, 4);
  int64_t *w1 = mip_tmp_get_col_words(env, pool, 20);
  ASSERT_TRUE(i1 && i2 && s1 && w1);
  mip_tmp_put_col_ints(pool, &i1, 20);
  mip_tmp_put_col_ints2(pool, &i2, 20);
  mip_tmp_put_sos_ints(pool, &s1, 4);
  mip_tmp_put_col_words(pool, &w1, 20);
  mip_tmp_free(env, &search.temp_arrays);
  EXPECT_EQ(search.temp_arrays, nullptr);
}

TEST(MipTempArrays, OneColumnGivesEightByteBlocks) {
  vtest::TestEnv env;
  MipSearchRecord search{};
  ASSERT_EQ(mip_tmp_create(env, &search, 3, 1, 0), 0);
  TempArrayPool *pool = search.temp_arrays;
  // No block is smaller than 8 bytes: one int would need 4 and the empty SOS count 0, yet both get
  // 8.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(pool->block_bytes[k], 8) << k;
  // Counts 0 and 1 both fit the 8-byte minimum and are accepted by each getter; 3 doubles need 24
  // bytes and are refused below.
  for (int64_t count : {int64_t{0}, int64_t{1}}) {
    double *a = mip_tmp_get_col_doubles(env, pool, count);
    int32_t *b = mip_tmp_get_col_ints(env, pool, count);
    int32_t *s = mip_tmp_get_sos_ints(env, pool, count);
    ASSERT_TRUE(a && b && s) << count;
    mip_tmp_put_col_doubles(pool, &a, count);
    mip_tmp_put_col_ints(pool, &b, count);
    mip_tmp_put_sos_ints(pool, &s, count);
  }
  EXPECT_EQ(mip_tmp_get_col_doubles(env, pool, 3), nullptr);
  // A failing allocation gives no block and leaves the list as it was.
  vtest::FailingAllocator fa(0);
  Allocator *saved = env->allocator;
  env->allocator = &fa.base;
  // No word block has been put back yet, so this call has to allocate and meets the failure.
  EXPECT_EQ(mip_tmp_get_col_words(env, pool, 1), nullptr);
  // The original allocator must be back before the pool is freed, since the pool's memory came
  // from it.
  env->allocator = saved;
  EXPECT_EQ(pool->col_words, nullptr);
  mip_tmp_free(env, &search.temp_arrays);
}
