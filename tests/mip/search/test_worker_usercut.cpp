// The user-cut callback of a parallel search runs at the nodes of every
// thread, not only at those of the thread that called the optimizer: each
// call reports its thread's number (below the reported thread count), no two
// calls overlap, the cuts the callback adds at any thread are used, and the
// search still ends at the enumerated optimum.  Small knapsacks, searched
// without the engine's cuts and heuristics, presolve off, so that the
// callback's cuts (cover inequalities of the knapsack rows, valid for every
// binary point) are in the node LP's own columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "mip_check.h"
#include "mip/search/sequential.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The searches of this program hand their trees to their workers right after
// the root (a search of several threads otherwise works a small tree on its
// own thread first): the workers are what these trees exercise.
const bool g_tree_at_once = (mip_set_tree_work_before_workers(0), true);

constexpr int kOptimal = 101;   // integer optimal

struct CutCallbackLog {
  const miptest::SmallMip *t = nullptr;
  std::atomic<int> inside{0};   // calls running now
  std::mutex mutex;
  int overlaps = 0;                       // calls that began while another ran
  std::map<int, int> calls_by_number;     // calls per reported thread number
  std::set<std::thread::id> os_threads;   // the threads that made the calls
  int bad_numbers = 0;                    // a number outside [0, reported count)
  int reported_count = 0;                 // the largest thread count reported
  int cuts = 0;                           // cuts added
  int other_cuts = 0;                     // of them at threads other than thread 0
  int status = 0;                         // first failing status of an API call

  static int callback(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    auto *self = static_cast<CutCallbackLog *>(handle);
    *action = 0;
    if (self->inside.fetch_add(1) != 0) {
      std::lock_guard<std::mutex> lock(self->mutex);
      ++self->overlaps;
    }
    int number = -1, count = 0;
    int st = VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_MY_THREAD_NUM, &number);
    if (!st) st = VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_USER_THREADS, &count);
    const miptest::SmallMip &t = *self->t;
    const int n = static_cast<int>(t.obj.size());
    std::vector<double> x(n);
    if (!st) st = VRNgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, n - 1);
    // For each row a.x <= b a cover C (the columns taken by decreasing x
    // until their weights pass b) gives the valid cut sum over C of x <= |C| - 1;
    // the violated ones are added.
    int added = 0;
    for (size_t i = 0; i < t.rows.size() && !st; ++i) {
      std::vector<int> order(n);
      for (int j = 0; j < n; ++j) order[j] = j;
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return x[a] > x[b]; });
      std::vector<int> ind;
      double weight = 0, lhs = 0;
      for (int j : order) {
        if (weight > t.rhs[i]) break;
        ind.push_back(j);
        weight += t.rows[i][j];
        lhs += x[j];
      }
      if (weight <= t.rhs[i]) continue;
      const double rhs = static_cast<double>(ind.size()) - 1;
      if (lhs <= rhs + 1e-6) continue;
      const std::vector<double> val(ind.size(), 1.0);
      st = VRNcutcallbackadd(env, cbdata, wherefrom, static_cast<int>(ind.size()), rhs, 'L', ind.data(), val.data(),
                             VRN_USECUT_PURGE);
      if (!st) ++added;
    }
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      if (st && !self->status) self->status = st;
      ++self->calls_by_number[number];
      self->os_threads.insert(std::this_thread::get_id());
      if (number < 0 || number >= count) ++self->bad_numbers;
      if (count > self->reported_count) self->reported_count = count;
      self->cuts += added;
      if (number > 0) self->other_cuts += added;
    }
    self->inside.fetch_sub(1);
    return 0;
  }
};

// One search of t at 4 deterministic threads with the callback; the checks
// of one run.  Returns the calls per thread number and the node count.
struct RunOutcome {
  std::map<int, int> calls_by_number;
  int nodes = -1;
};

RunOutcome solve_and_check(const miptest::SmallMip &t, double optimum) {
  RunOutcome out;
  VRNENVptr env = miptest::open_plain_exact_env(4);
  EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_PREIND, 0), 0);
  EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_MIPCBREDLP, 0), 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, t.name.c_str());
  EXPECT_TRUE(miptest::copy_small_mip(env, lp, t));
  CutCallbackLog log;
  log.t = &t;
  EXPECT_EQ(VRNsetusercutcallbackfunc(env, &CutCallbackLog::callback, &log), 0);
  EXPECT_EQ(VRNmipopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), kOptimal);
  EXPECT_EQ(log.status, 0);
  EXPECT_EQ(log.overlaps, 0) << "two calls of the callback ran at once";
  EXPECT_EQ(log.bad_numbers, 0);
  EXPECT_EQ(log.reported_count, 4);
  int other_numbers = 0;
  for (const auto &[number, calls] : log.calls_by_number)
    if (number > 0 && calls > 0) ++other_numbers;
  EXPECT_GT(other_numbers, 0) << "no call came from a node of another thread than thread 0";
  EXPECT_GT(log.os_threads.size(), 1u) << "every call ran on one thread";
  EXPECT_GT(log.other_cuts, 0) << "no cut came from a node of another thread than thread 0";
  // The incumbent on the model itself, and no bound beyond the optimum.
  const std::vector<double> x = miptest::incumbent_x(env, lp);
  EXPECT_EQ(x.size(), t.obj.size());
  if (x.size() == t.obj.size()) {
    double z = 0, excess = 0;
    for (size_t j = 0; j < x.size(); ++j) {
      EXPECT_LT(std::fabs(x[j] - std::round(x[j])), 1e-6);
      z += t.obj[j] * std::round(x[j]);
    }
    for (size_t i = 0; i < t.rows.size(); ++i) {
      double a = 0;
      for (size_t j = 0; j < x.size(); ++j) a += t.rows[i][j] * std::round(x[j]);
      excess = std::max(excess, a - t.rhs[i]);
    }
    EXPECT_LE(excess, 1e-9);
    EXPECT_NEAR(z, optimum, 1e-6);
  }
  double bound = 0;
  EXPECT_EQ(VRNgetbestobjval(env, lp, &bound), 0);
  EXPECT_GE(bound, optimum - 1e-6) << "the bound of a maximisation lies below its optimum";
  out.calls_by_number = log.calls_by_number;
  out.nodes = VRNgetnodecnt(env, lp);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return out;
}

TEST(WorkerUserCuts, TheCallbackRunsAtTheNodesOfEveryThread) {
  for (uint64_t seed : {3u, 11u}) {
    SCOPED_TRACE(seed);
    const miptest::SmallMip t = miptest::random_knapsack(24, 3, seed);
    const double optimum = miptest::binary_optimum(t);
    const RunOutcome first = solve_and_check(t, optimum);
    // Deterministic: a second run calls the callback as often on each thread.
    const RunOutcome second = solve_and_check(t, optimum);
    EXPECT_EQ(first.calls_by_number, second.calls_by_number);
    EXPECT_EQ(first.nodes, second.nodes);
  }
}

}  // namespace
