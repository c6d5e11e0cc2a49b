// Batch sizing of the parallel tree search: the first exchanges hand out one
// node at a time without a tick limit; later batches grow with the nodes per
// worker, are capped at 1000 + 10 nodes and end at the latest announced batch
// end, one million ticks later once the search has more than ten nodes per
// worker.  A search of several threads whose tree ends before it needs its
// workers starts none.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

#include "mip/search/parallel.h"
#include "mip/records/best_bound.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/stats.h"
#include "problem/mip_data/holder.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr uint64_t kNone = ~0ULL;

struct Sizing {
  const char *what;
  int64_t batch_nodes, batch_ticks, deadline;   // shared record before the sizing
  int32_t idle;
  int64_t N;                                    // nodes of the whole search
  uint64_t t;                                   // the worker's ticks
  int n;
  int64_t open_nodes;
  int64_t quota, open_limit;                    // expected
  uint64_t tick_limit;
  int64_t new_deadline;
};

TEST(BatchSizing, FollowsTheNodesPerWorker) {
  // Mean ticks per node 5000 (5e6 ticks over 1000 nodes): per node 5000 + 1e6.
  const uint64_t per = 5000 + 1000000;
  const Sizing cases[] = {
      {"first exchange", 0, 0, 0, 0, 1, 100, 4, 2, 1, 1, kNone, 0},
      {"few nodes, starving workers", 10, 50000, 0, 3, 30, 100, 4, 2, 1, 1, kNone, 0},
      // a = 250, b = 250 / 50 + 9 = 14; the end is announced, then 1e6 more.
      {"N 1000, n 4", 1000, 5000000, 0, 0, 1000, 100, 4, 50, 24, -1, 14 * per + 1000000,
       static_cast<int64_t>(100 + 14 * per)},
      // The same batch meets a later deadline another worker announced.
      {"aligned to the deadline", 1000, 5000000, 100000000, 0, 1000, 100, 4, 50, 24, -1, 100000000 - 100 + 1000000,
       100000000},
      // a = 5e6: b = min(5e6 / 500 + 99, 1000) = 1000.
      {"N 1e7, n 2", 1000, 5000000, 0, 0, 10000000, 0, 2, 50, 1010, -1, 1000 * per + 1000000,
       static_cast<int64_t>(1000 * per)},
      // a = 5 < 100: b = 5 / 10 + 1 = 1; N <= 10 n: no extra million.
      {"N 20, n 4, open nodes enough", 10, 50000, 0, 0, 20, 0, 4, 5, 11, -1, 1 * per, static_cast<int64_t>(per)},
  };
  for (const Sizing &c : cases) {
    SearchShared shared{};
    shared.batch_nodes = c.batch_nodes;
    shared.batch_ticks = c.batch_ticks;
    shared.batch_deadline = c.deadline;
    shared.idle = c.idle;
    BatchBudget b{-1, 7, -1, 0, -1e75, 1e75};
    mip_size_batch(&shared, &b, c.N, c.t, c.n, c.open_nodes, 42.0);
    EXPECT_EQ(b.node_quota, c.quota) << c.what;
    EXPECT_EQ(b.open_node_limit, c.open_limit) << c.what;
    EXPECT_EQ(b.tick_limit, c.tick_limit) << c.what;
    EXPECT_EQ(b.node_limit, -1) << c.what;
    EXPECT_EQ(b.cutoff_at_start, 42.0) << c.what;
    EXPECT_EQ(shared.batch_deadline, c.new_deadline) << c.what;
  }
}

TEST(BatchSizing, ABatchEndsAtItsBudget) {
  SearchWorker w{};
  w.batch_ticks = 1000;
  w.budget = BatchBudget{24, -1, -1, 500, 10.0, 1e75};
  EXPECT_FALSE(mip_batch_over(&w, 0, 99999, 99, 0.0, -1e75)) << "no node processed yet";
  EXPECT_FALSE(mip_batch_over(&w, 3, 1499, 5, 10.0, -1e75));
  EXPECT_TRUE(mip_batch_over(&w, 3, 1500, 5, 10.0, -1e75)) << "tick limit";
  EXPECT_TRUE(mip_batch_over(&w, 3, 1100, 5, 9.5, -1e75)) << "a better incumbent";
  w.budget = BatchBudget{1, -1, 1, ~0ULL, 10.0, 1e75};
  EXPECT_FALSE(mip_batch_over(&w, 1, 1 << 30, 0, 10.0, -1e75));
  EXPECT_TRUE(mip_batch_over(&w, 1, 1100, 1, 10.0, -1e75)) << "open-node limit";
  w.budget = BatchBudget{1, 2, -1, ~0ULL, 10.0, 1e75};
  EXPECT_FALSE(mip_batch_over(&w, 1, 1100, 0, 10.0, -1e75));
  EXPECT_TRUE(mip_batch_over(&w, 2, 1100, 0, 10.0, -1e75)) << "node limit";
  // After a dive: the next node against the best node left in the shared
  // store (shared bound 2, cutoff at start 12: the batch ends above 3 + 1e-10).
  w.budget = BatchBudget{24, -1, -1, ~0ULL, 12.0, 2.0};
  EXPECT_FALSE(mip_batch_over(&w, 3, 1100, 5, 12.0, -1e75)) << "no dive finished";
  EXPECT_FALSE(mip_batch_over(&w, 3, 1100, 5, 12.0, 3.0)) << "next node near the shared bound";
  EXPECT_TRUE(mip_batch_over(&w, 3, 1100, 5, 12.0, 3.1)) << "next node well above the shared bound";
  EXPECT_FALSE(mip_batch_over(&w, 0, 1100, 5, 12.0, 3.1)) << "no node processed yet";
  w.budget.shared_bound = 1e75;
  EXPECT_FALSE(mip_batch_over(&w, 3, 1100, 5, 12.0, 1e74)) << "nothing left in the shared store";
}

// An environment and an empty problem for the progress check, with the
// checkpoint step 10; closed at the end of the scope.
struct CheckSetting {
  VRNENVptr api_env = nullptr;
  VRNLPptr api_lp = nullptr;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  explicit CheckSetting(const char *name) {
    int st = 0;
    api_env = VRNopenVIRNO(&st);
    api_lp = VRNcreateprob(api_env, &st, name);
    env = reinterpret_cast<Environment *>(api_env);
    lp = reinterpret_cast<vrnlp *>(api_lp);
    env->mip_params->restart_checkpoint_step = 10;
  }
  ~CheckSetting() {
    VRNfreeprob(api_env, &api_lp);
    VRNcloseVIRNO(&api_env);
  }
  CheckSetting(const CheckSetting &) = delete;
  CheckSetting &operator=(const CheckSetting &) = delete;
};

}  // namespace

// The forced checkpoint of the progress check: at or past the next checkpoint
// a forced one further on becomes the next checkpoint and is cleared; one
// already passed is cleared and the check goes on (here to the rule of a
// search without open nodes: the next node); below the next checkpoint
// nothing changes.  Without a run record and without an incumbent a bound
// above the node objective asks for no restart.
TEST(ProgressCheck, ForcedCheckpoint) {
  struct Row {
    const char *what;
    int64_t next, nodes, forced, open;
    int64_t next_after, forced_after;
  };
  const Row table[] = {
      {"forced ahead", 10, 10, 50, 5, 50, 0},
      {"forced passed", 10, 60, 50, 0, 61, 0},
      {"below the checkpoint", 10, 5, 50, 5, 10, 50},
      {"no forced checkpoint", 10, 12, 0, 0, 13, 0},
  };
  const CheckSetting setting("check");
  Environment *env = setting.env;
  vrnlp *lp = setting.lp;
  for (const Row &r : table) {
    std::unique_ptr<MipObject> mip(new MipObject{});
    mip->summary.restart_node_limit = r.next;
    mip->counters[0] = r.nodes;
    mip->forced_checkpoint = r.forced;
    mip->root_proven_bound = 1e10;
    ASSERT_EQ(mip_incumbent_create(env, lp, &mip->incumbent), 0);
    SearchShared shared{};
    shared.mip = mip.get();
    shared.count = 1;
    std::unique_ptr<MipSearchRecord> rec(new MipSearchRecord{});
    EXPECT_EQ(mip_progress_check(env, lp, &shared, rec.get(), r.open, 1), 0) << r.what;
    EXPECT_EQ(mip->summary.restart_node_limit, r.next_after) << r.what;
    EXPECT_EQ(mip->forced_checkpoint, r.forced_after) << r.what;
    EXPECT_EQ(shared.stop_reason, 0) << r.what;
    EXPECT_EQ(mip->restart_reason, 0) << r.what;
    mip_incumbent_free(env, &mip->incumbent);
  }
}

// The progress check of a pass after a restart, at its checkpoint with an
// incumbent (no run record, so no stall test): an incumbent found fewer than
// 110 nodes ago moves the checkpoint to 110 nodes after it, unless the RINS
// frequency was pressed to 1; an older one schedules the agreement task (bit
// 0x1, max(a / 2, 2) nodes of it) once; after that task, more fixed columns
// than 1 % of the columns plus 3 restart the search (reason 3), otherwise the
// checkpoint doubles.
TEST(ProgressCheck, LaterPassAgreementTaskThenFixedColumnRestart) {
  struct Row {
    const char *what;
    int64_t nodes, next, found_at;
    int32_t finished;       // tasks already run (0x40: the small-problem task)
    int64_t rins_frequency;
    int fixed;              // columns of the 100 whose global bounds meet
    int status, reason;     // expected
    int64_t next_after;
    int32_t flags_after, pending_after;
  };
  const Row table[] = {
      {"incumbent 59 nodes old", 1209, 1209, 1150, 0x40, 0, 0, 0, 0, 1260, 0, 0},
      {"incumbent 209 nodes old: the agreement task", 1209, 1209, 1000, 0x40, 0, 0, 0, 0, 1211, 0x1, 2},
      {"pressed frequency: no wait, no second task", 1209, 1209, 1150, 0x40, 1, 0, 0, 0, 2418, 0, 0},
      {"task run, five columns fixed", 1320, 1320, 1210, 0x41, 0, 5, 201, 3, 1320, 0, 0},
      {"task run, four columns fixed", 1320, 1320, 1210, 0x41, 0, 4, 0, 0, 2640, 0, 0},
  };
  const CheckSetting setting("later");
  Environment *env = setting.env;
  vrnlp *lp = setting.lp;
  constexpr int n = 100;
  for (const Row &r : table) {
    double lower[n], upper[n];
    for (int j = 0; j < n; ++j) {
      lower[j] = 0.0;
      upper[j] = j < r.fixed ? 0.0 : 1.0;
    }
    std::unique_ptr<MipObject> mip(new MipObject{});
    mip->summary.restart_node_limit = r.next;
    mip->summary.restart_count = 1;
    mip->counters[0] = r.nodes;
    mip->slack_base = n;
    mip->lower_bounds = lower;
    mip->upper_bounds = upper;
    int st = 0;
    mip->best_bound = mip_create_best_bound_tracker(env, &st);
    ASSERT_NE(mip->best_bound, nullptr);
    ASSERT_EQ(mip_incumbent_create(env, lp, &mip->incumbent), 0);
    mip_incumbent_store_record(env, mip->incumbent->current, 0, 0, r.found_at, r.found_at, 10.0, 10.0, 0, 0,
                               nullptr, 1, 0, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(mip_incumbent_found_at(mip->incumbent), r.found_at) << r.what;
    SearchShared shared{};
    shared.mip = mip.get();
    shared.count = 1;
    shared.finished_tasks = r.finished;
    std::unique_ptr<MipSearchRecord> rec(new MipSearchRecord{});
    rec->rins_frequency = r.rins_frequency;
    EXPECT_EQ(mip_progress_check(env, lp, &shared, rec.get(), 500, 1), r.status) << r.what;
    EXPECT_EQ(mip->restart_reason, r.reason) << r.what;
    EXPECT_EQ(shared.stop_reason, r.reason) << r.what;
    EXPECT_EQ(mip->summary.restart_node_limit, r.next_after) << r.what;
    EXPECT_EQ(shared.task_flags, r.flags_after) << r.what;
    EXPECT_EQ(shared.pending_tasks, r.pending_after) << r.what;
    mip->lower_bounds = mip->upper_bounds = nullptr;
    mip_free_best_bound_tracker(env, &mip->best_bound);
    mip_incumbent_free(env, &mip->incumbent);
  }
}

namespace {

// A shared MIP object and two worker copies of it on one environment, the
// copies at the shared counts as a worker's setup leaves them.
struct CountSetting {
  CheckSetting base{"counts"};
  MipObject *shared_mip = nullptr;
  MipObject *copies[2] = {nullptr, nullptr};
  SearchShared shared{};
  SearchWorker workers[2] = {};
  CountSetting() {
    int st = 0;
    shared_mip = mip_create_mip_object(base.env, base.lp, &st);
    for (MipObject *&c : copies) c = mip_create_mip_object(base.env, base.lp, &st);
    shared.count = 2;
    shared.mip = shared_mip;
    shared_mip->counters[0] = 40;
    shared_mip->counters[5] = 1000;
    mip_count_node_lp_solve(shared_mip, 2, 40, 900);  // the root's node LP before the workers
    for (int k = 0; k < 2; ++k) {
      SearchWorker &w = workers[k];
      w.mip = shared_mip;
      w.wmip = copies[k];
      w.shared = &shared;
      w.index = k;
      w.count = 2;
      w.gap_bound = 1e75;
      w.base_nodes = copies[k]->counters[0] = shared_mip->counters[0];
      w.base_trial_iterations = copies[k]->counters[5] = shared_mip->counters[5];
      for (int kind = 0; kind < MIP_NODE_LP_KINDS; ++kind) {
        w.base_lp[0][kind] = copies[k]->lp_solves[kind] = shared_mip->lp_solves[kind];
        w.base_lp[1][kind] = copies[k]->lp_iterations[kind] = shared_mip->lp_iterations[kind];
        w.base_lp[2][kind] = copies[k]->lp_work[kind] = shared_mip->lp_work[kind];
      }
    }
  }
  ~CountSetting() {
    mip_free_mip_object(base.env, &shared_mip);
    for (MipObject *&c : copies) mip_free_mip_object(base.env, &c);
  }
  CountSetting(const CountSetting &) = delete;
  CountSetting &operator=(const CountSetting &) = delete;
};

}  // namespace

// The strong-branching iterations of the workers add up in the shared total,
// and each report hands the total of the whole search back to the reporting
// copy (its dynamic reliability weighs every thread's trials); nodes add up
// the same way beside them.
TEST(WorkerCounts, TrialIterationsOfAllWorkersReachEveryCopy) {
  CountSetting s;
  MipObject *S = s.shared_mip;
  struct Step {
    int worker;
    int64_t trials, nodes;        // the copy's growth since its last report
    int64_t total, node_total;    // shared totals after the report
  };
  const Step steps[] = {
      {0, 300, 5, 1300, 45},
      {1, 50, 2, 1350, 47},
      {1, 0, 1, 1350, 48},
      {0, 7, 0, 1357, 48},
      {1, 1000, 10, 2357, 58},
  };
  for (const Step &st : steps) {
    SearchWorker &w = s.workers[st.worker];
    w.wmip->counters[5] += st.trials;
    w.wmip->counters[0] += st.nodes;
    mip_report_worker_counts(&w);
    EXPECT_EQ(S->counters[5], st.total) << "worker " << st.worker << " +" << st.trials;
    EXPECT_EQ(w.wmip->counters[5], st.total) << "the copy takes the search's total back";
    EXPECT_EQ(S->counters[0], st.node_total);
    EXPECT_EQ(w.wmip->counters[0], st.node_total);
  }
  // The other copy still holds the total of its own last report.
  EXPECT_EQ(s.copies[0]->counters[5], 1357);
  // A report without growth changes nothing.
  mip_report_worker_counts(&s.workers[0]);
  EXPECT_EQ(S->counters[5], 2357);
  EXPECT_EQ(s.copies[0]->counters[5], 2357);
}

// The node-LP counters of the workers add up the same way, so the averages a
// node LP takes (which size budgets of the search) weigh every thread's
// solves, and each copy reads the search's average after its report.
TEST(WorkerCounts, NodeLpSolvesOfAllWorkersReachEveryCopy) {
  CountSetting s;
  MipObject *S = s.shared_mip;
  struct Step {
    int worker, kind;
    int64_t iterations, work;  // of one node LP the copy solves
  };
  const Step steps[] = {{0, 2, 10, 100}, {1, 2, 70, 300}, {1, 4, 5, 50}, {0, 2, 20, 200}};
  int64_t solves[MIP_NODE_LP_KINDS] = {}, iterations[MIP_NODE_LP_KINDS] = {}, work[MIP_NODE_LP_KINDS] = {};
  solves[2] = 1, iterations[2] = 40, work[2] = 900;
  for (const Step &st : steps) {
    SearchWorker &w = s.workers[st.worker];
    mip_count_node_lp_solve(w.wmip, st.kind, st.iterations, st.work);
    ++solves[st.kind], iterations[st.kind] += st.iterations, work[st.kind] += st.work;
    mip_report_worker_counts(&w);
    for (MipObject *m : {S, w.wmip})
      for (int k = 0; k < MIP_NODE_LP_KINDS; ++k) {
        EXPECT_EQ(m->lp_solves[k], solves[k]) << "kind " << k;
        EXPECT_EQ(m->lp_iterations[k], iterations[k]) << "kind " << k;
        EXPECT_EQ(m->lp_work[k], work[k]) << "kind " << k;
      }
  }
  // The search's average over the four solves of kind 2: (40 + 10 + 70 + 20) / 4.
  EXPECT_DOUBLE_EQ(mip_avg_node_lp_iterations(S, 2, 0), 35.0);
  // A report without growth changes nothing.
  mip_report_worker_counts(&s.workers[1]);
  EXPECT_EQ(S->lp_solves[2], 4);
  EXPECT_EQ(s.copies[1]->lp_work[2], 1500);
}

// The backtracking tolerance of a batch: 0 in the worker environment and its
// search record while some other worker is idle (the worker's own idle mark
// does not count), the values at worker start otherwise.
TEST(WorkerBatch, BacktracksAtOnceWhileOthersAreIdle) {
  CheckSetting base("bttol");
  MipSearchRecord rec{};
  MipHolder holder{};
  holder.search = &rec;
  SearchShared shared{};
  shared.count = 4;
  SearchWorker w{};
  w.wenv = base.env;
  w.wholder = &holder;
  w.shared = &shared;
  w.count = 4;
  w.start_bttol = 0.75;
  w.start_backtrack = 0.5;
  struct Row {
    int32_t idle, counted;
    double bttol, backtrack;
  } rows[] = {
      {0, 0, 0.75, 0.5}, {1, 0, 0.0, 0.0}, {1, 1, 0.75, 0.5}, {2, 1, 0.0, 0.0}, {3, 0, 0.0, 0.0}, {0, 0, 0.75, 0.5},
  };
  for (const Row &r : rows) {
    shared.idle = r.idle;
    w.counted_idle = r.counted;
    mip_set_batch_backtrack(&w);
    EXPECT_EQ(base.env->mip_params->bttol, r.bttol) << "idle " << r.idle << ", own mark " << r.counted;
    EXPECT_EQ(rec.backtrack, r.backtrack) << "idle " << r.idle << ", own mark " << r.counted;
  }
}

namespace {

std::atomic<int> g_worker_starts{0};
std::atomic<int> g_launches{0};
std::atomic<int> g_threads_started{0};

}  // namespace

// p0033 at four threads, the root's workers off: its tree of a few nodes ends
// on the searching thread before it needs the workers, so the search starts
// none (the start hook sees no worker) and makes no team (the team hook,
// which reports the threads its team started, is never called); the run
// reaches the optimum.
TEST(SearchLaunch, ATreeThatEndsBeforeItNeedsTheWorkersStartsNone) {
  g_worker_starts.store(0);
  g_launches.store(0);
  g_threads_started.store(0);
  mip_set_search_start_hook([](int) {
    g_worker_starts.fetch_add(1);
    return 0;
  });
  mip_set_search_team_hook([](int, int started) {
    g_launches.fetch_add(1);
    g_threads_started.fetch_add(started);
  });
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_NE(env, nullptr);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 4);
  VRNsetintparam(env, 2138, -1);   // no parallel-root workers
  VRNLPptr lp = VRNcreateprob(env, &st, "p0033");
  ASSERT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("miplib3/p0033.mps.gz").c_str(), nullptr), 0);
  EXPECT_EQ(VRNmipopt(env, lp), 0);
  double optimum = 0, z = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  VRNgetobjval(env, lp, &z);
  EXPECT_NEAR(z, optimum, 1e-4 * std::fabs(optimum));
  EXPECT_GT(VRNgetnodecnt(env, lp), 1);   // a tree beyond the root
  mip_set_search_start_hook(nullptr);
  mip_set_search_team_hook(nullptr);
  EXPECT_EQ(g_worker_starts.load(), 0);
  EXPECT_EQ(g_launches.load(), 0);
  EXPECT_EQ(g_threads_started.load(), 0);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}
