// VRNEgetasyncmipprogress: another thread watching a running MIP search.
//
// A problem that is not being solved gives 0 and a zeroed record; null
// arguments give their statuses.  On misc03 (optimum 3360) a second thread
// polls while the search runs, at one thread and at four: node counts never
// go down, incumbents never get worse, no bound passes the optimum, and every
// solution handed over (only when it is better than the caller's previous
// one) is feasible on the model as read, with the objective reported.  At a
// node where the search waits in an informational callback, the poll sees the
// search as the callback does (nodes, incumbent), and a short value array
// gives 1207.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double kOptimum = 3360;

VRNASYNCMIPPROGRESS zeroed_probe(double *values) {
  VRNASYNCMIPPROGRESS p;
  p.nodecnt = 77;
  p.word_a = 5;
  p.word_b = 6;
  p.pointer = &p;
  p.nodesleft = 8;
  p.incumbent = 9;
  p.bestbound = 10;
  p.reserved = 11;
  p.numvalues = 12;
  p.values = values;
  return p;
}

void expect_zeroed(const VRNASYNCMIPPROGRESS &p, const double *values) {
  EXPECT_EQ(p.nodecnt, 0);
  EXPECT_EQ(p.word_a, 0);
  EXPECT_EQ(p.word_b, 0);
  EXPECT_EQ(p.pointer, nullptr);
  EXPECT_EQ(p.nodesleft, 0);
  EXPECT_EQ(p.incumbent, 1e75);
  EXPECT_EQ(p.bestbound, -1e75);
  EXPECT_EQ(p.numvalues, 0);
  EXPECT_EQ(p.values, values);
}

TEST(AsyncMipProgress, AProblemNotBeingSolvedGivesAZeroedRecord) {
  miptest::MiplibModel m("p0033");
  ASSERT_EQ(m.read, 0);
  std::vector<double> x(VRNgetnumcols(m.env, m.lp), -1.0);
  VRNASYNCMIPPROGRESS p = zeroed_probe(x.data());
  ASSERT_EQ(VRNEgetasyncmipprogress(m.env, &m.lp, static_cast<int>(x.size()), &p, 1e75), 0);
  expect_zeroed(p, x.data());
  // Solved and done: no running search either.
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  p = zeroed_probe(x.data());
  ASSERT_EQ(VRNEgetasyncmipprogress(m.env, &m.lp, static_cast<int>(x.size()), &p, 1e75), 0);
  expect_zeroed(p, x.data());
  EXPECT_EQ(x[0], -1.0);
  // A null problem handle names no running search.
  VRNLPptr none = nullptr;
  p = zeroed_probe(nullptr);
  ASSERT_EQ(VRNEgetasyncmipprogress(m.env, &none, 0, &p, 1e75), 0);
  expect_zeroed(p, nullptr);
}

TEST(AsyncMipProgress, NullArguments) {
  miptest::MiplibModel m("p0033");
  ASSERT_EQ(m.read, 0);
  VRNASYNCMIPPROGRESS p = zeroed_probe(nullptr);
  EXPECT_EQ(VRNEgetasyncmipprogress(nullptr, &m.lp, 0, &p, 1e75), 1002);
  EXPECT_EQ(VRNEgetasyncmipprogress(m.env, nullptr, 0, &p, 1e75), 1004);
  EXPECT_EQ(VRNEgetasyncmipprogress(m.env, &m.lp, 0, nullptr, 1e75), 1004);
}

// The search parks once in an informational callback, from its 20th node on
// with an incumbent, until the watcher has polled.
struct Park {
  std::mutex mu;
  std::condition_variable cv;
  bool parked = false, polled = false;
  long long nodes = -1;
  double incumbent = 0;
  int threads = 1;
};

int park_once(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  auto *park = static_cast<Park *>(handle);
  long long nodes = 0, has = 0;
  double best = 0;
  if (VRNgetcallbackinfo(env, cbdata, wherefrom, 103, &nodes) || nodes < 20) return 0;
  if (VRNgetcallbackinfo(env, cbdata, wherefrom, 109, &has) || !has) return 0;
  if (VRNgetcallbackinfo(env, cbdata, wherefrom, 101, &best)) return 0;
  std::unique_lock<std::mutex> lock(park->mu);
  if (park->parked) return 0;
  park->parked = true;
  park->nodes = nodes;
  park->incumbent = best;
  park->cv.notify_all();
  park->cv.wait(lock, [&] { return park->polled; });
  return 0;
}

struct Seen {
  long long nodes;
  long long left;
  double incumbent;
  double bound;
};

class AsyncMipProgressWatch : public ::testing::TestWithParam<int> {};

TEST_P(AsyncMipProgressWatch, ASecondThreadSeesTheSearchGoForward) {
  const int threads = GetParam();
  miptest::MiplibModel m("misc03", [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
  });
  ASSERT_EQ(m.read, 0);
  // The model as read, for the checks after the run (the solving problem is
  // not touched while the search runs).
  miptest::MiplibModel check("misc03");
  ASSERT_EQ(check.read, 0);
  const int n = VRNgetnumcols(check.env, check.lp);
  Park park;
  park.threads = threads;
  ASSERT_EQ(VRNsetinfocallbackfunc(m.env, park_once, &park), 0);

  std::atomic<bool> done{false};
  std::vector<Seen> seen;
  std::vector<std::pair<double, std::vector<double>>> handed;
  std::vector<int> statuses;
  VRNASYNCMIPPROGRESS at_park{};
  int short_status = -1, park_status = -1;
  std::thread watcher([&] {
    std::vector<double> x(n);
    double previous = 1e75;
    auto poll = [&](int space, VRNASYNCMIPPROGRESS *p) {
      p->values = x.data();
      const int st = VRNEgetasyncmipprogress(m.env, &m.lp, space, p, previous);
      if (st == 0 && p->numvalues == n) {
        handed.emplace_back(p->incumbent, x);
        previous = p->incumbent;
      }
      return st;
    };
    while (!done.load()) {
      {
        std::unique_lock<std::mutex> lock(park.mu);
        if (park.parked && !park.polled) {
          short_status = [&] {
            VRNASYNCMIPPROGRESS p{};
            p.values = x.data();
            return VRNEgetasyncmipprogress(m.env, &m.lp, n - 1, &p, 1e75);
          }();
          park_status = poll(n, &at_park);
          seen.push_back({at_park.nodecnt, at_park.nodesleft, at_park.incumbent, at_park.bestbound});
          park.polled = true;
          park.cv.notify_all();
          continue;
        }
      }
      VRNASYNCMIPPROGRESS p{};
      const int st = poll(n, &p);
      statuses.push_back(st);
      if (st == 0 && p.nodecnt > 0) seen.push_back({p.nodecnt, p.nodesleft, p.incumbent, p.bestbound});
      std::this_thread::yield();
    }
  });
  const int st = VRNmipopt(m.env, m.lp);
  done.store(true);
  {
    // A search that never parked (it closed before its 20th node) lets the
    // watcher go.
    std::lock_guard<std::mutex> lock(park.mu);
    park.polled = true;
    park.cv.notify_all();
  }
  watcher.join();
  ASSERT_EQ(st, 0);
  ASSERT_TRUE(park.parked) << "misc03 takes more than 20 nodes with an incumbent";
  VRNsetinfocallbackfunc(m.env, nullptr, nullptr);

  for (int s : statuses) EXPECT_EQ(s, 0);
  // While the search waited in the callback, the watcher saw it.
  EXPECT_EQ(park_status, 0);
  EXPECT_EQ(short_status, 1207);
  EXPECT_GT(at_park.nodecnt, 0);
  EXPECT_LE(at_park.incumbent, park.incumbent + 1e-9);
  EXPECT_LT(at_park.incumbent, 1e75);
  if (threads == 1) {
    EXPECT_EQ(at_park.nodecnt, park.nodes);
    EXPECT_DOUBLE_EQ(at_park.incumbent, park.incumbent);
  }
  ASSERT_FALSE(handed.empty());
  // The watcher asks for values whenever the search holds a better incumbent
  // than the last it received: it received the best it saw.
  double best_seen = 1e75;
  for (const Seen &v : seen) best_seen = std::min(best_seen, v.incumbent);
  EXPECT_DOUBLE_EQ(handed.back().first, best_seen);

  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].left, 0);
    EXPECT_LE(seen[i].bound, kOptimum + 1e-6);
    EXPECT_LE(seen[i].bound, seen[i].incumbent + 1e-9);
    if (i > 0) {
      EXPECT_GE(seen[i].nodes, seen[i - 1].nodes);
      EXPECT_LE(seen[i].incumbent, seen[i - 1].incumbent + 1e-9);
    }
  }
  for (size_t i = 0; i < handed.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(handed[i].first, handed[i - 1].first);
    }
    const miptest::IncumbentCheck c = miptest::check_incumbent(check.env, check.lp, handed[i].second, 1e-5);
    EXPECT_TRUE(c.feasible) << c.why;
    EXPECT_NEAR(c.objective, handed[i].first, 1e-6 * std::max(1.0, std::abs(handed[i].first)));
    EXPECT_GE(handed[i].first, kOptimum - 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, AsyncMipProgressWatch, ::testing::Values(1, 4));

}  // namespace
