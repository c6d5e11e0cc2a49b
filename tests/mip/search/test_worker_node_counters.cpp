// The node counters of a deterministic parallel search: worker k of n starts
// at the search's counter + k (less n for k > 0) and advances by n per node it
// takes up, so that its counters keep one residue class modulo n and no two
// workers ever hold the same counter value (the tests of a counter against an
// incumbent's found-at counter name a node of one worker).  A later launch of
// the workers, here a search taken up again after a node limit, starts above
// every counter given before.  Small knapsacks, searched without cuts and
// heuristics, where a branch callback reads the calling thread's search record.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mip/node/callback_invoke.h"
#include "mip/records/search_record.h"
#include "mip/search/sequential.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The searches of this program hand their trees to their workers right after
// the root (a search of several threads otherwise works a small tree on its
// own thread first): the workers are what these trees exercise.
const bool g_tree_at_once = (mip_set_tree_work_before_workers(0), true);

constexpr int kOptimal = 101;     // integer optimal
constexpr int kNodeLimit = 105;   // node limit, integer solution exists

// The counters each search record showed at its branched nodes, per solve.
struct CounterLog {
  std::mutex mutex;
  int run = 0;
  struct Seen {
    int64_t stride = 0;
    std::vector<int64_t> counters;
  };
  std::map<std::pair<int, const MipSearchRecord *>, Seen> records;
  int bad_calls = 0;
};

int note_counter(VRNCENVptr, void *cbdata, int, void *handle, int, VRNDIM, int, VRNDIM, const VRNDIM *,
                 const VRNDIM *, const char *, const double *, const double *, int *action) {
  *action = 0;
  auto *log = static_cast<CounterLog *>(handle);
  const MipCallbackData *data = mip_callback_record(cbdata);
  std::lock_guard<std::mutex> lock(log->mutex);
  if (!data || !data->search) {
    ++log->bad_calls;
    return 0;
  }
  CounterLog::Seen &seen = log->records[{log->run, data->search}];
  seen.stride = data->search->seqnum_stride;
  seen.counters.push_back(data->search->node_counter);
  return 0;
}

// Every counter a worker showed lies in the worker's own residue class and
// rises from node to node; no value appears in two records, in one solve or
// across solves; each worker's values are above the counters of the solves
// before.  Returns the number of worker records seen.
int expect_distinct_counters(CounterLog &log, int threads, const std::string &what) {
  EXPECT_EQ(log.bad_calls, 0) << what;
  std::map<int64_t, const void *> owner;   // counter value -> the record (of its solve) that gave it
  int workers = 0;
  for (auto &[key, seen] : log.records) {
    if (seen.stride <= 1) continue;   // the calling thread's root
    ++workers;
    EXPECT_EQ(seen.stride, threads) << what;
    const std::vector<int64_t> &c = seen.counters;
    for (size_t i = 0; i < c.size(); ++i) {
      EXPECT_GT(c[i], 0) << what << ": a worker's node counter past the root";
      if (i > 0) {
        EXPECT_GE(c[i], c[i - 1]) << what << ": node " << i;
        EXPECT_EQ((c[i] - c[0]) % threads, 0) << what << ": node " << i << " leaves the worker's residue class";
      }
    }
    for (int64_t v : std::set<int64_t>(c.begin(), c.end())) {
      const auto [it, inserted] = owner.emplace(v, &seen);
      EXPECT_TRUE(inserted) << what << ": counter " << v << " held by two workers";
    }
  }
  // The workers of a later solve start above every counter of an earlier one.
  for (auto &[key, seen] : log.records) {
    if (seen.stride <= 1 || key.first == 0 || seen.counters.empty()) continue;
    for (auto &[earlier, before] : log.records) {
      if (earlier.first >= key.first || before.stride <= 1) continue;
      for (int64_t v : before.counters) EXPECT_GT(seen.counters.front(), v) << what << ": solve " << key.first;
    }
  }
  return workers;
}

// A knapsack on its own environment of the given threads, its branched
// nodes noted in the log.
struct LoggedSolve {
  miptest::SmallMip t;
  double optimum;
  CounterLog log;
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  LoggedSolve(int threads, uint64_t seed)
      : t(miptest::random_knapsack(24, 3, seed)), optimum(miptest::binary_optimum(t)) {
    int st = 0;
    env = miptest::open_plain_exact_env(threads);
    lp = VRNcreateprob(env, &st, t.name.c_str());
    EXPECT_TRUE(miptest::copy_small_mip(env, lp, t));
    EXPECT_EQ(VRNsetbranchcallbackfunc(env, &note_counter, &log), 0);
  }
  ~LoggedSolve() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  LoggedSolve(const LoggedSolve &) = delete;
  LoggedSolve &operator=(const LoggedSolve &) = delete;
  // Solves and checks the answer against the enumerated optimum.
  void expect_optimal(const std::string &what) {
    ASSERT_EQ(VRNmipopt(env, lp), 0) << what;
    ASSERT_EQ(VRNgetstat(env, lp), kOptimal) << what;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, optimum, 1e-6) << what;
  }
};

TEST(WorkerNodeCounters, WorkersNeverShareACounterValue) {
  for (int threads : {2, 3, 4}) {
    for (uint64_t seed : {3ULL, 11ULL}) {
      const std::string what = std::to_string(threads) + " threads, seed " + std::to_string(seed);
      LoggedSolve s(threads, seed);
      s.expect_optimal(what);
      EXPECT_GT(VRNgetnodecnt(s.env, s.lp), 20 * threads) << what;
      EXPECT_GE(expect_distinct_counters(s.log, threads, what), 2) << what << ": branched nodes on two workers";
    }
  }
}

TEST(WorkerNodeCounters, ASearchTakenUpAgainCountsAboveTheEarlierWorkers) {
  for (int threads : {2, 4}) {
    const std::string what = std::to_string(threads) + " threads";
    LoggedSolve s(threads, 3);
    // A first solve stopped by a node limit after some worker nodes, then the
    // same search taken up without a limit.
    ASSERT_EQ(VRNsetlongparam(s.env, VRN_PARAM_NODELIM, 12), 0);
    ASSERT_EQ(VRNmipopt(s.env, s.lp), 0) << what;
    const int first = VRNgetstat(s.env, s.lp);
    ASSERT_TRUE(first == kNodeLimit || first == 106) << what << ": status " << first;
    s.log.run = 1;
    ASSERT_EQ(VRNsetlongparam(s.env, VRN_PARAM_NODELIM, 9223372036800000000LL), 0);
    s.expect_optimal(what);
    int resumed = 0;
    for (auto &[key, seen] : s.log.records) resumed += key.first == 1 && seen.stride > 1 && !seen.counters.empty();
    EXPECT_GE(resumed, 1) << what << ": the second solve branched on its workers";
    expect_distinct_counters(s.log, threads, what);
  }
}

}  // namespace
