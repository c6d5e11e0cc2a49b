// The node and iteration counts a MIP callback reads during a search (items
// 140 and 142, and their int forms 103 and 105).  In a parallel search worker
// 0 calls the informational callback and every worker the general MIP
// callback, each with its own callback data: the counts a worker sees are the
// search's (merged at its exchanges, its own work added since), so they are
// never below the counts of the root the workers start from and never go back
// within a worker, and the largest ones seen are those the problem reports at
// the end (the nodes left too).  The runs reach the optimum of optima.tsv (incumbent checked on the
// model as read) and repeat call for call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "mip_check.h"
#include "parallel_run.h"
#include "mip/node/solve.h"
#include "virnolib.h"
#include "mip/search/sequential.h"

namespace {

// The searches of this program hand their trees to their workers right after
// the root (a search of several threads otherwise works a small tree on its
// own thread first): the workers are what these trees exercise.
const bool g_tree_at_once = (mip_set_tree_work_before_workers(0), true);

struct Call {
  long long nodes = 0;        // item 140
  long long iterations = 0;   // item 142
  int nodes_int = 0;          // item 103
  int iterations_int = 0;     // item 105
  long long left = 0;         // item 141
};

// The calls of one caller (the search's own, or one worker's: each passes its
// own callback data), in order.
struct Caller {
  const void *data = nullptr;
  std::vector<Call> calls;
};

struct Seen {
  std::mutex mutex;
  const void *master = nullptr;   // the callback data of the first call: the root's
  std::vector<Caller> callers;    // in the order of their first call
  std::vector<std::pair<size_t, size_t>> order;   // (caller, call) of every call in order
  int failures = 0;
};

int record_counts(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  auto *seen = static_cast<Seen *>(handle);
  if (wherefrom != VRN_CALLBACK_MIP) return 0;
  Call c;
  VRNLONG nodes = 0, iterations = 0, left = 0;
  int fails = 0;
  fails += VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODE_COUNT_LONG, &nodes) != 0;
  fails += VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_MIP_ITERATIONS_LONG, &iterations) != 0;
  fails += VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODES_LEFT_LONG, &left) != 0;
  fails += VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODE_COUNT, &c.nodes_int) != 0;
  fails += VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_MIP_ITERATIONS, &c.iterations_int) != 0;
  c.nodes = nodes;
  c.iterations = iterations;
  c.left = left;
  std::lock_guard<std::mutex> lock(seen->mutex);
  seen->failures += fails;
  if (!seen->master) seen->master = cbdata;
  size_t k = 0;
  while (k < seen->callers.size() && seen->callers[k].data != cbdata) ++k;
  if (k == seen->callers.size()) seen->callers.push_back(Caller{cbdata, {}});
  seen->callers[k].calls.push_back(c);
  seen->order.emplace_back(k, seen->callers[k].calls.size() - 1);
  return 0;
}

struct SeenRun {
  miptest::RunOutcome out;
  long long nodes = 0;        // VRNgetnodecnt
  long long iterations = 0;   // VRNgetmipitcnt
  long long left = 0;         // VRNgetnodeleftcnt
  std::vector<std::vector<std::tuple<long long, long long, long long>>> sequences;   // per caller, sorted
  size_t callers = 0;
  bool master_first = false;
};

// What the callbacks of one run saw, checked; the per-caller sequences are
// returned sorted, so that reruns compare whatever order the workers met the
// callback lock in.
SeenRun run_and_check(const std::string &model, int threads, bool general) {
  SeenRun r;
  Seen seen;
  const miptest::HangGuard guard(900, "the solve of " + model);
  miptest::MiplibModel m(model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    if (general) VRNsetmipcallbackfunc(e, record_counts, &seen);
    else VRNsetinfocallbackfunc(e, record_counts, &seen);
  });
  r.out = miptest::capture_run(m, [&] { miptest::expect_known_optimum(m, model); });
  r.nodes = VRNgetnodecnt(m.env, m.lp);
  r.iterations = VRNgetmipitcnt(m.env, m.lp);
  r.left = VRNgetnodeleftcnt(m.env, m.lp);
  EXPECT_EQ(seen.failures, 0);
  r.callers = seen.callers.size();
  if (seen.order.empty()) {
    ADD_FAILURE() << "no informational callback";
    return r;
  }
  // The root's counts: the search's own last call before a worker's.  The
  // search calls only while no worker runs (its root, the roots of passes
  // after a restart), so every worker's call follows the root of its pass.
  Call root;
  long long most_nodes = 0, most_iterations = 0;
  for (const auto &[k, i] : seen.order) {
    const Call &c = seen.callers[k].calls[i];
    // The int items answer the same counts.
    EXPECT_EQ(c.nodes_int, c.nodes);
    EXPECT_EQ(c.iterations_int, c.iterations);
    most_nodes = std::max(most_nodes, c.nodes);
    most_iterations = std::max(most_iterations, c.iterations);
    if (seen.callers[k].data == seen.master) {
      root = c;
      continue;
    }
    EXPECT_GE(c.nodes, root.nodes) << "worker " << k << ", call " << i;
    EXPECT_GE(c.iterations, root.iterations) << "worker " << k << ", call " << i;
  }
  for (size_t k = 0; k < seen.callers.size(); ++k) {
    const auto &calls = seen.callers[k].calls;
    for (size_t i = 1; i < calls.size(); ++i) {
      EXPECT_GE(calls[i].nodes, calls[i - 1].nodes) << "caller " << k << ", call " << i;
      EXPECT_GE(calls[i].iterations, calls[i - 1].iterations) << "caller " << k << ", call " << i;
    }
    std::vector<std::tuple<long long, long long, long long>> seq;
    for (const Call &c : calls) seq.emplace_back(c.nodes, c.iterations, c.left);
    r.sequences.push_back(seq);
  }
  std::sort(r.sequences.begin(), r.sequences.end());
  // At the end the counts seen are the problem's.
  EXPECT_EQ(most_nodes, r.nodes);
  EXPECT_EQ(most_iterations, r.iterations);
  const auto &[lk, li] = seen.order.back();
  EXPECT_EQ(seen.callers[lk].calls[li].left, r.left);
  return r;
}

struct Case {
  const char *model;
  int threads;
  bool general;   // the general MIP callback (every worker calls it), else the informational one (worker 0)
};

class CallbackCounts : public testing::TestWithParam<Case> {};

TEST_P(CallbackCounts, AreTheSearchCountsAndRepeat) {
  const Case c = GetParam();
  const SeenRun first = run_and_check(c.model, c.threads, c.general);
  // The search branches, and at four threads its workers call the callback:
  // the general one in every worker, the informational one in worker 0.
  EXPECT_GT(first.nodes, 10);
  if (c.threads == 1) EXPECT_EQ(first.callers, 1u);
  else if (c.general) EXPECT_EQ(first.callers, 1u + c.threads);
  else EXPECT_EQ(first.callers, 2u);
  const SeenRun again = run_and_check(c.model, c.threads, c.general);
  miptest::expect_same_run(again.out, first.out);
  EXPECT_EQ(again.nodes, first.nodes);
  EXPECT_EQ(again.iterations, first.iterations);
  EXPECT_EQ(again.sequences, first.sequences);
}

const Case kCases[] = {{"bell5", 4, false}, {"misc03", 4, false}, {"stein27", 4, false}, {"bell5", 4, true},
                       {"misc03", 4, true},  {"bell5", 1, false},  {"misc03", 1, false}};

INSTANTIATE_TEST_SUITE_P(Miplib, CallbackCounts, testing::ValuesIn(kCases), [](const auto &info) {
  return std::string(info.param.model) + "_" + std::to_string(info.param.threads) + "threads" +
         (info.param.general ? "_general" : "_informational");
});

}  // namespace

namespace {

struct StopAt {
  std::mutex mutex;
  int calls = 0;
  int stop_at = 0;   // the call that answers nonzero
};

int stop_at_call(VRNCENVptr, void *, int wherefrom, void *handle) {
  auto *s = static_cast<StopAt *>(handle);
  if (wherefrom != VRN_CALLBACK_MIP) return 0;
  std::lock_guard<std::mutex> lock(s->mutex);
  return ++s->calls == s->stop_at ? 1 : 0;
}

// An informational callback that asks a four-thread search to stop (in
// worker 0, past the root) is not called again: the search ends aborted.
TEST(CallbackCountsAtTheEnd, NoCallAfterTheCallbackStoppedTheSearch) {
  const miptest::HangGuard guard(900, "the solve of bell5");
  StopAt s;
  s.stop_at = 20;
  miptest::MiplibModel m("bell5", [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 4);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetinfocallbackfunc(e, stop_at_call, &s);
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int st = VRNgetstat(m.env, m.lp);
  EXPECT_TRUE(st == 113 || st == 114) << st;
  EXPECT_EQ(s.calls, s.stop_at);
}

}  // namespace

namespace {

std::atomic<long long> g_run_iterations{0};

// The simplex passes of the run's own search LPs (a sub-MIP's count in the
// sub-MIP's object).
void count_pass(int sub_mip_depth, int64_t iterations) {
  if (sub_mip_depth == 0) g_run_iterations.fetch_add(iterations);
}

// The MIP iteration count a run reports (VRNLgetmipitcnt) is the sum of the
// iterations of every LP its search solved, node LPs and the others
// (heuristics', re-solves) alike, over every pass of a restarting search and
// every worker of a parallel one, each counted once: a hook adds up the
// simplex passes as they run.  The parallel root's workers, which solve the
// LPs of copies of their own, are off.  The runs reach the optimum.
TEST(SearchIterationCount, IsTheSumOverTheSearchLps) {
  struct Row {
    const char *model;
    int threads;
  };
  const Row rows[] = {{"bell5", 1}, {"misc03", 1}, {"p0282", 1}, {"bell5", 4}, {"stein27", 4}, {"misc03", 2}};
  for (const Row &r : rows) {
    const std::string what = std::string(r.model) + " at " + std::to_string(r.threads) + " threads";
    const miptest::HangGuard guard(900, "the solve of " + what);
    miptest::MiplibModel m(r.model, [&](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, r.threads);
      VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
      VRNsetintparam(e, VRN_PARAM_AUXROOTTHREADS, -1);
    });
    g_run_iterations.store(0);
    mip_set_node_lp_pass_hook(count_pass);
    miptest::expect_known_optimum(m, r.model);
    mip_set_node_lp_pass_hook(nullptr);
    EXPECT_GT(g_run_iterations.load(), 0) << what;
    EXPECT_EQ(static_cast<long long>(VRNLgetmipitcnt(m.env, m.lp)), g_run_iterations.load()) << what;
  }
}

}  // namespace
