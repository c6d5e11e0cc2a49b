// The node-probing and condition-number statistics of a deterministic parallel
// search.  Node probing sizes its work budget by the work it has spent so far
// against the search's node-LP work.  Every worker copy sees the node-LP work
// of the whole search, so its probing statistics must count the whole search's
// probes too: the workers' probes reach the search's MIP object at the
// exchanges and come back into every copy.  Each copy samples the condition
// numbers of its own node LPs, and the exchanges merge the samples into the
// search's object, which the quality queries read.  Small knapsacks without
// presolve, cuts or heuristics; a branch callback reads the calling thread's
// copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "mip/node/callback_invoke.h"
#include "mip/records/kappa_stats.h"
#include "mip/records/object.h"
#include "mip/records/probing_stats.h"
#include "mip/records/search_record.h"
#include "mip/search/sequential.h"
#include "mip_check.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The searches of this program hand their trees to their workers right after
// the root (a search of several threads otherwise works a small tree on its
// own thread first): the workers are what these trees exercise.
const bool g_tree_at_once = (mip_set_tree_work_before_workers(0), true);

constexpr int kOptimal = 101;   // integer optimal

const vrnlp *L(VRNLPptr lp) { return reinterpret_cast<const vrnlp *>(lp); }

// Per worker search record: the branched nodes it reported and the largest
// node-probing call count and sampled node-LP count its MIP object copy showed.
struct CopyLog {
  std::mutex mutex;
  struct Seen {
    int64_t branched = 0;
    int64_t largest_calls = 0;
    int64_t largest_kappa_lps = 0;
  };
  std::map<const MipSearchRecord *, Seen> workers;
  int bad_calls = 0;
};

int note_copy(VRNCENVptr, void *cbdata, int, void *handle, int, VRNDIM, int, VRNDIM, const VRNDIM *,
              const VRNDIM *, const char *, const double *, const double *, int *action) {
  *action = 0;
  auto *log = static_cast<CopyLog *>(handle);
  const MipCallbackData *data = mip_callback_record(cbdata);
  std::lock_guard<std::mutex> lock(log->mutex);
  if (!data || !data->search || !data->mip || !data->mip->probing_stats || !data->mip->kappa) {
    ++log->bad_calls;
    return 0;
  }
  if (data->search->seqnum_stride <= 1 && data->search->node_counter <= 1) return 0;   // the root
  CopyLog::Seen &seen = log->workers[data->search];
  seen.branched += 1;
  seen.largest_calls = std::max(seen.largest_calls, data->mip->probing_stats->counters[0]);
  seen.largest_kappa_lps = std::max(seen.largest_kappa_lps, data->mip->kappa->lp_count);
  return 0;
}

struct Case {
  int threads;
  uint64_t seed;
  int rows;
};

const Case kCases[] = {{1, 3, 3}, {1, 6, 5}, {2, 3, 3}, {2, 2, 5}, {2, 6, 5}, {3, 3, 3}, {3, 2, 5}, {3, 6, 5}};

std::string describe(const Case &c) {
  return std::to_string(c.threads) + " threads, seed " + std::to_string(c.seed) + ", " + std::to_string(c.rows) +
         " rows";
}

// Solves the case's knapsack with the integer parameters given, checks the
// optimum against enumeration and calls check with the log and the search's
// MIP object (the problem's, after the solve).
template <class Check>
void solve_case(const Case &c, std::initializer_list<std::pair<int, int>> params, Check &&check) {
  const std::string what = describe(c);
  const miptest::SmallMip t = miptest::random_knapsack(24, c.rows, c.seed);
  const double optimum = miptest::binary_optimum(t);
  CopyLog log;
  int st = 0;
  VRNENVptr env = miptest::open_plain_exact_env(c.threads);
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_PREIND, 0), 0);
  for (auto [number, value] : params) ASSERT_EQ(VRNsetintparam(env, number, value), 0);
  VRNLPptr lp = VRNcreateprob(env, &st, t.name.c_str());
  ASSERT_TRUE(miptest::copy_small_mip(env, lp, t));
  ASSERT_EQ(VRNsetbranchcallbackfunc(env, &note_copy, &log), 0);
  ASSERT_EQ(VRNmipopt(env, lp), 0) << what;
  ASSERT_EQ(VRNgetstat(env, lp), kOptimal) << what;
  double z = 0;
  ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, optimum, 1e-6) << what;
  EXPECT_EQ(log.bad_calls, 0) << what;
  const vrnlp *problem = L(lp);
  const MipObject *mip = problem && problem->mip ? problem->mip->mip_object : nullptr;
  EXPECT_NE(mip, nullptr) << what;
  if (mip) check(env, lp, log, *mip);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

TEST(WorkerProbingStats, TheSearchCountsTheProbesOfEveryWorker) {
  for (const Case &c : kCases) {
    const std::string what = describe(c);
    // Node probing at every node.
    solve_case(c, {{VRN_PARAM_PRESLVND, 3}}, [&](VRNENVptr, VRNLPptr, const CopyLog &log, const MipObject &mip) {
      int64_t branched = 0, busiest = 0, largest_seen = 0;
      for (const auto &[record, seen] : log.workers) {
        branched += seen.branched;
        busiest = std::max(busiest, seen.branched);
        largest_seen = std::max(largest_seen, seen.largest_calls);
        // Each branched node past the root was probed first.
        EXPECT_GE(seen.largest_calls, seen.branched) << what << ": a copy counts its own probes";
      }
      EXPECT_GE(branched, 20) << what;
      EXPECT_EQ(static_cast<int>(log.workers.size()), c.threads) << what << ": nodes branched on every worker";
      // The search's record counts the probes of all workers.
      ASSERT_NE(mip.probing_stats, nullptr) << what;
      EXPECT_GE(mip.probing_stats->counters[0], branched) << what << ": the search's probe count";
      // The copies see the other workers' probes: late in the search a copy
      // counts well beyond the nodes any one worker probed.
      if (c.threads > 1) {
        EXPECT_GE(2 * largest_seen, 3 * busiest) << what << ": the copies' probe counts";
      }
    });
  }
}

TEST(WorkerKappaStats, TheSearchCountsTheConditionNumbersOfEveryWorker) {
  for (const Case &c : kCases) {
    const std::string what = describe(c);
    // Every node LP sampled.
    solve_case(c, {{VRN_PARAM_MIPKAPPASTATS, 2}}, [&](VRNENVptr env, VRNLPptr lp, const CopyLog &log,
                                                       const MipObject &mip) {
      int64_t branched = 0, largest_seen = 0;
      for (const auto &[record, seen] : log.workers) {
        branched += seen.branched;
        largest_seen = std::max(largest_seen, seen.largest_kappa_lps);
        // A branched node's LP was sampled before it branched.
        EXPECT_GE(seen.largest_kappa_lps, seen.branched) << what << ": a copy counts its own node LPs";
      }
      EXPECT_GE(branched, 20) << what;
      EXPECT_EQ(static_cast<int>(log.workers.size()), c.threads) << what << ": nodes branched on every worker";
      // The search's record counts every worker's node LPs: at least what any
      // copy counted, whose own came on top of the search's totals it took at
      // its exchanges.
      ASSERT_NE(mip.kappa, nullptr) << what;
      const KappaStats *k = mip.kappa;
      EXPECT_GE(k->lp_count, branched) << what << ": the search's sampled node LPs";
      EXPECT_GE(k->lp_count, largest_seen) << what << ": the search's sampled node LPs against a copy's";
      EXPECT_EQ(k->bases, k->lp_count) << what;
      EXPECT_EQ(k->stable + k->suspicious + k->unstable + k->illposed, k->bases) << what;
      // The quality queries read the same record.
      double stable = -1;
      ASSERT_EQ(VRNgetdblquality(env, lp, &stable, VRN_KAPPA_STABLE), 0) << what;
      EXPECT_NEAR(stable, static_cast<double>(k->stable) / static_cast<double>(k->bases), 1e-12) << what;
    });
  }
}

}  // namespace
