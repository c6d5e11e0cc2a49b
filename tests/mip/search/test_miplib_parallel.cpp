// The parallel tree search on MIPLIB 3 models that close in seconds: in
// deterministic mode at 2, 4 and 8 threads repeated runs give the same node
// log (seconds removed), node count, ticks and incumbent, and reach the known
// optimum of optima.tsv with an incumbent feasible in the model as read;
// opportunistic runs reach it too.  Trees stay near the size of the
// sequential one.  The search hands its tree to the workers right after the
// root here (a search of several threads otherwise works a small tree on its
// own thread first), so that the parallel search is what these small trees
// exercise; one test checks the hand-over at the search's own amount of work.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mip/search/parallel.h"
#include "mip/search/sequential.h"
#include "mt/mt.h"
#include "mip/records/incumbent.h"
#include "mip_check.h"
#include "parallel_run.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"
#include "mip/node/offer.h"
#include "mip/node/solve.h"

namespace {

using Outcome = miptest::RunOutcome;

// Every search of this program hands its tree to its workers after the root.
const bool g_tree_at_once = (mip_set_tree_work_before_workers(0), true);

Outcome solve(const std::string &name, int threads, int mode) {
  return miptest::solve_and_capture(name, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, mode);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
  });
}

struct Case {
  std::string model;
  int threads;
};

class ParallelSearch : public ::testing::TestWithParam<Case> {};

// The test name of a row that names a model.
std::string model_name(const ::testing::TestParamInfo<std::string> &i) { return i.param; }

TEST_P(ParallelSearch, DeterministicRunsRepeatAndReachTheOptimum) {
  const Case &c = GetParam();
  const Outcome first = solve(c.model, c.threads, 1);
  ASSERT_FALSE(::testing::Test::HasFailure());
  miptest::expect_parallel_search_log(first.log, c.threads, 2);
  // The summary's averages of the workers' sync and lock-wait seconds (the
  // log has its seconds replaced by '#').
  EXPECT_NE(first.log.find("\n  Sync time (average)   =#"), std::string::npos) << first.log;
  EXPECT_NE(first.log.find("\n  Wait time (average)   =#"), std::string::npos) << first.log;
  for (int again = 0; again < 2; ++again) {
    const Outcome next = solve(c.model, c.threads, 1);
    miptest::expect_same_run(next, first);
  }
}

TEST_P(ParallelSearch, OpportunisticRunsReachTheOptimum) {
  const Case &c = GetParam();
  const Outcome r = solve(c.model, c.threads, -1);
  EXPECT_NE(r.log.find("Parallel mode: opportunistic, using up to " + std::to_string(c.threads) + " threads.\n"),
            std::string::npos)
      << r.log;
}

// The tree of a parallel search stays near the size of the sequential one: on
// models whose sequential tree is small, 2 and 4 workers need at most ten times
// its nodes (a generous bound: the trees differ, but the workers' branching,
// pseudocosts and bounds are as good as the sequential search's).
TEST(ParallelSearchTree, StaysNearTheSequentialTreeSize) {
  for (const char *name : {"bell5", "enigma"}) {
    const Outcome one = solve(name, 1, 1);
    ASSERT_FALSE(::testing::Test::HasFailure()) << name;
    for (int threads : {2, 4}) {
      const Outcome par = solve(name, threads, 1);
      EXPECT_LE(par.nodes, 10 * one.nodes + 100) << name << " at " << threads << " threads, " << one.nodes
                                                 << " nodes on one";
    }
  }
}

// With the parallel mode automatic, an explicit thread count runs the
// deterministic search: the same tree, log and ticks as parallel mode 1.
TEST(ParallelSearchMode, AutomaticModeRunsTheDeterministicSearch) {
  for (const char *name : {"misc03", "bell5"}) {
    const Outcome automatic = solve(name, 4, 0), deterministic = solve(name, 4, 1);
    EXPECT_NE(automatic.log.find("Parallel mode: deterministic, using up to 4 threads.\n"), std::string::npos)
        << automatic.log;
    EXPECT_EQ(automatic.nodes, deterministic.nodes) << name;
    EXPECT_EQ(automatic.ticks, deterministic.ticks) << name;
    EXPECT_EQ(automatic.x, deterministic.x) << name;
    // The logs differ only in the line of the changed parallel-mode parameter.
    static const vtest::TextPattern mode_line("VRNPARAM_Parallel +1\n");
    EXPECT_EQ(automatic.log, mode_line.replace(deterministic.log, "")) << name;
  }
}

// At the default thread count the search runs on the processors the process may
// use (its affinity mask, a CPU quota at most; up to 32), in the
// deterministic mode unless the parallel mode asks for the opportunistic one:
// the same tree as that thread count given explicitly.  An installed control
// callback (here the general MIP callback) keeps it on one thread; the
// informational callback only observes and leaves it on the processors.
int quiet_info(VRNCENVptr, void *, int, void *) { return 0; }

TEST(ParallelSearchMode, DefaultThreadCountUsesTheCores) {
  const int n = std::min(thr_usable_processors(), 32);
  const Outcome automatic = solve("misc03", 0, 0);
  if (n < 2) {
    EXPECT_NE(automatic.log.find("Parallel mode: none, using 1 thread.\n"), std::string::npos) << automatic.log;
    return;
  }
  EXPECT_NE(automatic.log.find("Parallel mode: deterministic, using up to " + std::to_string(n) + " threads.\n"),
            std::string::npos)
      << automatic.log;
  const Outcome given = solve("misc03", n, 1);
  EXPECT_EQ(automatic.nodes, given.nodes);
  EXPECT_EQ(automatic.ticks, given.ticks);
  EXPECT_EQ(automatic.x, given.x);
  const Outcome opportunistic = solve("misc03", 0, -1);
  EXPECT_NE(
      opportunistic.log.find("Parallel mode: opportunistic, using up to " + std::to_string(n) + " threads.\n"),
      std::string::npos)
      << opportunistic.log;
  const Outcome with_callback = miptest::solve_and_capture("misc03", [](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 0);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    VRNsetmipcallbackfunc(e, quiet_info, nullptr);
  });
  EXPECT_NE(with_callback.log.find("Parallel mode: none, using 1 thread.\n"), std::string::npos) << with_callback.log;
  const Outcome with_info = miptest::solve_and_capture("misc03", [](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 0);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    VRNsetinfocallbackfunc(e, quiet_info, nullptr);
  });
  EXPECT_NE(with_info.log.find("Parallel mode: deterministic, using up to " + std::to_string(n) + " threads.\n"),
            std::string::npos)
      << with_info.log;
  EXPECT_EQ(with_info.nodes, automatic.nodes);
  EXPECT_EQ(with_info.ticks, automatic.ticks);
  EXPECT_EQ(with_info.x, automatic.x);
}

// User code the workers call (here the LP callback of their node LPs) runs
// under the search's callback lock: never two callers at once.
struct CallbackCount {
  std::atomic<int> inside{0};
  std::atomic<long long> calls{0}, overlaps{0};
};

int count_callback(VRNCENVptr, void *, int, void *handle) {
  auto *c = static_cast<CallbackCount *>(handle);
  if (c->inside.fetch_add(1) != 0) c->overlaps.fetch_add(1);
  // A little work inside, so that callers that are not kept apart meet here.
  volatile double sink = 0;
  for (int i = 0; i < 2000; ++i) sink = sink + i;
  c->inside.fetch_sub(1);
  c->calls.fetch_add(1);
  return 0;
}

TEST(ParallelSearchCallbacks, UserCodeRunsOneCallerAtATime) {
  CallbackCount count;
  miptest::MiplibModel m("misc03", [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 4);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    VRNsetlpcallbackfunc(e, count_callback, &count);
  });
  vtest::TextCapture out;
  VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
  VRNgetchannels(m.env, &results, &warning, &error, &log);
  VRNaddfuncdest(m.env, results, &out, &vtest::TextCapture::put);
  int status = 0;
  miptest::expect_known_optimum(m, "misc03", &status);
  VRNdelfuncdest(m.env, results, &out, &vtest::TextCapture::put);
  EXPECT_NE(out.text.find("Parallel mode: deterministic, using up to 4 threads.\n"), std::string::npos) << out.text;
  EXPECT_GT(count.calls.load(), 0);
  EXPECT_EQ(count.overlaps.load(), 0);
}

// Every MIP callback, installed with an explicit thread count, runs on the
// workers one caller at a time (under the search's callback lock), answering
// the default; the search reaches the known optimum and deterministic runs
// repeat exactly, calls included.
struct EveryCallback {
  std::atomic<int> inside{0};
  long long overlaps = 0;
  long long calls[8] = {};   // info, general, branch, node, solve, heuristic, user cut, delete node

  // The informational callback works longest: while it runs the other
  // workers go on with their nodes, and the calls they make through their own
  // environments are not refused as calls from inside it.
  void enter(int kind) {
    if (inside.fetch_add(1) != 0) ++overlaps;
    ++calls[kind];
    volatile double sink = 0;
    for (int i = 0, work = kind == 0 ? 200000 : 500; i < work; ++i) sink = sink + i;
    inside.fetch_sub(1);
  }
  static EveryCallback *of(void *h) { return static_cast<EveryCallback *>(h); }
  long long info_changes_allowed = 0;   // changes the informational callback could make
  static int info(VRNCENVptr env, void *, int, void *h) {
    // A change from inside the informational callback is refused (1804).
    if (VRNsetintparam(const_cast<VRNENVptr>(env), VRN_PARAM_MIPDISPLAY, 2) != 1804) ++of(h)->info_changes_allowed;
    return of(h)->enter(0), 0;
  }
  static int general(VRNCENVptr, void *, int, void *h) { return of(h)->enter(1), 0; }
  static int branch(VRNCENVptr, void *, int, void *h, int, VRNDIM, int, VRNDIM, const VRNDIM *, const VRNDIM *,
                    const char *, const double *, const double *, int *action) {
    *action = 0;
    return of(h)->enter(2), 0;
  }
  static int node(VRNCENVptr, void *, int, void *h, int *, int *action) {
    *action = 0;
    return of(h)->enter(3), 0;
  }
  static int solve(VRNCENVptr, void *, int, void *h, int *action) {
    *action = 0;
    return of(h)->enter(4), 0;
  }
  static int heuristic(VRNCENVptr, void *, int, void *h, double *, double *, int *, int *action) {
    *action = 0;
    return of(h)->enter(5), 0;
  }
  static int usercut(VRNCENVptr, void *, int, void *h, int *action) {
    *action = 0;
    return of(h)->enter(6), 0;
  }
  static void deleted(VRNCENVptr, int, void *h, int, void *) { of(h)->enter(7); }
};

TEST(ParallelSearchCallbacks, EveryMipCallbackRunsOnTheWorkersOneCallerAtATime) {
  for (int threads : {2, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::vector<long long> first_calls;
    Outcome first;
    for (int run = 0; run < 3; ++run) {
      EveryCallback cb;
      const Outcome r = miptest::solve_and_capture("misc03", [&](VRNENVptr e) {
        VRNsetintparam(e, VRN_PARAM_THREADS, threads);
        VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
        VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
        VRNsetinfocallbackfunc(e, &EveryCallback::info, &cb);
        VRNsetmipcallbackfunc(e, &EveryCallback::general, &cb);
        VRNsetbranchcallbackfunc(e, &EveryCallback::branch, &cb);
        VRNsetnodecallbackfunc(e, &EveryCallback::node, &cb);
        VRNsetsolvecallbackfunc(e, &EveryCallback::solve, &cb);
        VRNsetheuristiccallbackfunc(e, &EveryCallback::heuristic, &cb);
        VRNsetusercutcallbackfunc(e, &EveryCallback::usercut, &cb);
        VRNsetdeletenodecallbackfunc(e, &EveryCallback::deleted, &cb);
      });
      ASSERT_FALSE(::testing::Test::HasFailure());
      EXPECT_EQ(cb.overlaps, 0);
      EXPECT_EQ(cb.info_changes_allowed, 0);
      const std::vector<long long> calls(cb.calls, cb.calls + 8);
      if (run == 0) {
        first = r;
        first_calls = calls;
        miptest::expect_parallel_search_log(r.log, threads, 2);
        // The node-level callbacks were called at the workers' nodes.
        EXPECT_GT(calls[2], 0);
        EXPECT_GT(calls[4], 0);
        EXPECT_GT(calls[5], 0);
      } else {
        miptest::expect_same_run(r, first);
        EXPECT_EQ(calls, first_calls);
      }
    }
  }
}

// A worker that cannot be started ends the run with an error, without a hang:
// the others pass the start gate and leave.
// At the search's own amount of work before the hand-over: stein45's tree at
// four threads goes to the workers once the searching thread has worked it
// for that long (with clauses learned meanwhile, which the workers' copies of
// the search take over with pools of their own): every launch (one per pass
// of the run that reaches its tree) has four workers, whose team started its
// three threads; the run repeats and reaches the optimum.
std::atomic<int> g_launches{0}, g_launch_faults{0};
TEST(ParallelSearchStart, ALargerTreeGoesToTheWorkersOnceItNeedsThem) {
  mip_set_tree_work_before_workers(-1);
  std::optional<Outcome> first;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    g_launches.store(0);
    g_launch_faults.store(0);
    mip_set_search_team_hook([](int workers, int started) {
      g_launches.fetch_add(1);
      if (workers != 4 || started != 3) g_launch_faults.fetch_add(1);
    });
    const Outcome r = solve("stein45", 4, 1);
    mip_set_search_team_hook(nullptr);
    EXPECT_GE(g_launches.load(), 1);
    EXPECT_EQ(g_launch_faults.load(), 0);
    miptest::expect_parallel_search_log(r.log, 4, 2);
    if (first) miptest::expect_same_run(r, *first);
    else first = r;
  }
  mip_set_tree_work_before_workers(0);
}

TEST(ParallelSearchStart, AWorkerThatFailsToStartEndsTheRun) {
  for (int failing : {1, 3}) {
    static int failing_worker;
    failing_worker = failing;
    mip_set_search_start_hook([](int k) { return k == failing_worker ? 1234 : 0; });
    miptest::MiplibModel m("misc03", [](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, 4);
      VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    });
    ASSERT_EQ(m.read, 0);
    const int st = VRNmipopt(m.env, m.lp);
    const int stat = VRNgetstat(m.env, m.lp);
    mip_set_search_start_hook(nullptr);
    EXPECT_TRUE(st != 0 || stat == 109 || stat == 110) << failing << ": " << st << " " << stat;
    EXPECT_NE(stat, 101) << failing;
  }
}

// Cut counts of every type, the root bound, ticks and nodes repeat exactly at
// one and at four threads (deterministic mode); the root bound lies between
// the LP relaxation value and the known optimum.
struct CutRun {
  std::vector<int> cuts;
  double root_bound = 0, ticks = 0;
  long long nodes = 0;
};

CutRun cut_run(const std::string &name, int threads, long long node_limit) {
  CutRun r;
  miptest::MiplibModel m(name, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetlongparam(e, VRN_PARAM_NODELIM, node_limit);
  });
  EXPECT_EQ(m.read, 0);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  for (int type = 0; type <= 21; ++type) {
    int n = -1;
    r.cuts.push_back(VRNgetnumcuts(m.env, m.lp, type, &n) == 0 ? n : -1);
  }
  VRNgetbestobjval(m.env, m.lp, &r.root_bound);
  VRNgetdettime(m.env, &r.ticks);
  r.nodes = VRNgetnodecnt(m.env, m.lp);
  return r;
}

class ParallelSearchCutCounts : public ::testing::TestWithParam<std::string> {};

TEST_P(ParallelSearchCutCounts, CutCountsRootBoundsTicksAndNodesRepeatAtOneAndFourThreads) {
  const std::string name = GetParam();
  for (int threads : {1, 4})
    for (long long node_limit : {0LL, 9223372036800000000LL}) {
      SCOPED_TRACE(name + " threads " + std::to_string(threads) + " node limit " + std::to_string(node_limit));
      const CutRun a = cut_run(name, threads, node_limit), b = cut_run(name, threads, node_limit);
      EXPECT_EQ(a.cuts, b.cuts);
      EXPECT_EQ(a.root_bound, b.root_bound);
      EXPECT_EQ(a.ticks, b.ticks);
      EXPECT_EQ(a.nodes, b.nodes);
      if (node_limit == 0) {
        double opt = 0;
        ASSERT_TRUE(vtest::known_optimum("miplib3", name, &opt));
        EXPECT_LE(a.root_bound, opt + 1e-6 * std::max(1.0, std::fabs(opt)));
      }
    }
}

// misc03 takes over three seconds: its row runs by hand.
INSTANTIATE_TEST_SUITE_P(Models, ParallelSearchCutCounts, ::testing::Values("p0282", "fixnet6"), model_name);
INSTANTIATE_TEST_SUITE_P(Long, ParallelSearchCutCounts, ::testing::Values("misc03"), model_name);

// The cut rows of the search's pool (of a search without presolve), and the
// check of a point against them: the first violated row's
// index, or -1.
struct PoolCuts {
  std::vector<int> beg, ind;
  std::vector<double> val, rhs;
  std::vector<char> sense;
  int count = 0;
};

PoolCuts pool_cuts(VRNENVptr env, VRNLPptr lp) {
  PoolCuts p;
  int nz = 0, cut_surplus = 0, nz_surplus = 0;
  const int st = VRNEgrabactivecuts(env, lp, &p.count, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                    &cut_surplus, &nz_surplus);
  if (st == 0) return p;
  EXPECT_EQ(st, 1207);
  const int want = -cut_surplus, want_nz = -nz_surplus;
  p.beg.resize(static_cast<size_t>(want) + 1);
  p.ind.resize(static_cast<size_t>(std::max(want_nz, 1)));
  p.val.resize(p.ind.size());
  p.rhs.resize(static_cast<size_t>(want));
  p.sense.resize(static_cast<size_t>(want));
  EXPECT_EQ(VRNEgrabactivecuts(env, lp, &p.count, &nz, p.beg.data(), p.ind.data(), p.val.data(), p.sense.data(),
                               p.rhs.data(), want, want_nz, &cut_surplus, &nz_surplus),
            0);
  p.beg[static_cast<size_t>(p.count)] = nz;
  return p;
}

int violated_cut(const PoolCuts &p, const std::vector<double> &x) {
  for (int k = 0; k < p.count; ++k) {
    double lhs = 0, size = 1;
    for (int q = p.beg[k]; q < p.beg[k + 1]; ++q) {
      lhs += p.val[q] * x[static_cast<size_t>(p.ind[q])];
      size += std::fabs(p.val[q] * x[static_cast<size_t>(p.ind[q])]);
    }
    const double tol = 1e-6 * std::max(size, std::fabs(p.rhs[k]));
    const char s = p.sense[k];
    if ((s == 'L' && lhs > p.rhs[k] + tol) || (s == 'G' && lhs < p.rhs[k] - tol) ||
        (s == 'E' && std::fabs(lhs - p.rhs[k]) > tol))
      return k;
  }
  return -1;
}

// The workers cut at their nodes as the sequential search does: where the
// sequential search's pool ends with more cuts than its root left, so does
// the pool of a deterministic search on 2 and 4 threads (the workers' cuts
// reach it at their exchanges), and the known optimal solution satisfies
// every cut of the pool.  The runs repeat exactly.  Node cut rounds run their
// separators only at a node taken from the store after a dive ended: depth
// first without backtracking tolerance every node past the first of a batch
// is such a node, so the workers' nodes get full rounds.
class ParallelSearchCuts : public ::testing::TestWithParam<std::string> {};

TEST_P(ParallelSearchCuts, WorkersCutAtNodesWithCutsValidAtTheKnownSolution) {
  const std::string name = GetParam();
  SCOPED_TRACE(name);
  auto run = [&](int threads, long long node_limit, PoolCuts *cuts, long long *nodes) {
    miptest::MiplibModel m(name, [&](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, threads);
      VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
      VRNsetlongparam(e, VRN_PARAM_NODELIM, node_limit);
      // The pool's rows are read on the model's own columns.
      VRNsetintparam(e, VRN_PARAM_PREIND, 0);
      VRNsetintparam(e, VRN_PARAM_NODESEL, 0);
      VRNsetdblparam(e, VRN_PARAM_BTTOL, 0);
    });
    ASSERT_EQ(m.read, 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    *cuts = pool_cuts(m.env, m.lp);
    *nodes = VRNgetnodecnt(m.env, m.lp);
    const std::vector<double> x = miptest::known_solution(m.env, m.lp, name);
    ASSERT_FALSE(x.empty());
    ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, name, x, 1e-5));
    EXPECT_EQ(violated_cut(*cuts, x), -1) << threads << " threads";
  };
  PoolCuts root, one;
  long long nodes = 0;
  ASSERT_NO_FATAL_FAILURE(run(1, 1, &root, &nodes));
  ASSERT_NO_FATAL_FAILURE(run(1, 9223372036800000000LL, &one, &nodes));
  const bool node_cuts = one.count > root.count;
  for (int threads : {2, 4}) {
    PoolCuts a, b;
    long long na = 0, nb = 0;
    ASSERT_NO_FATAL_FAILURE(run(threads, 9223372036800000000LL, &a, &na));
    ASSERT_NO_FATAL_FAILURE(run(threads, 9223372036800000000LL, &b, &nb));
    EXPECT_EQ(a.count, b.count) << threads << " threads";
    EXPECT_EQ(a.rhs, b.rhs) << threads << " threads";
    EXPECT_EQ(na, nb) << threads << " threads";
    if (node_cuts && na > 1) {
      EXPECT_GT(a.count, root.count) << threads << " threads, " << one.count << " cuts on one, " << root.count
                                     << " after the root";
    }
  }
}

// The workers of p0282 and bell5 add cuts at their nodes; misc03 and fixnet6
// (both adding cuts) take four to six seconds: their rows run by hand.
INSTANTIATE_TEST_SUITE_P(Models, ParallelSearchCuts, ::testing::Values("p0282", "bell5"), model_name);
INSTANTIATE_TEST_SUITE_P(Long, ParallelSearchCuts, ::testing::Values("misc03", "fixnet6"), model_name);

// A run stopped by a limit: status, nodes, ticks, incumbent and the log with
// its seconds removed.  The incumbent, when there is one, is feasible in the
// model as read and no better than the known optimum, and the bound does not
// pass the optimum.
// With `used` given it receives the ticks and the simplex iterations of the
// optimization alone.
Outcome solve_to_limit(const std::string &name, const std::function<void(VRNENVptr)> &settings,
                       std::pair<double, long long> *used = nullptr, double *best_bound = nullptr) {
  double optimum = 0;
  EXPECT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  miptest::MiplibModel m(name, settings);
  EXPECT_EQ(m.read, 0);
  double before = 0;
  Outcome r = miptest::capture_run(m, [&] {
    VRNgetdettime(m.env, &before);
    EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  });
  if (used) *used = {r.ticks - before, static_cast<long long>(VRNLgetmipitcnt(m.env, m.lp))};
  const double sense = VRNgetobjsen(m.env, m.lp), scale = std::max(1.0, std::fabs(optimum));
  double bound = 0;
  EXPECT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  EXPECT_LE(sense * bound, sense * optimum + 1e-6 * scale);
  if (best_bound) *best_bound = bound;
  if (!r.x.empty()) {
    double epint = 0;
    VRNgetdblparam(m.env, VRN_PARAM_EPINT, &epint);
    const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, r.x, epint);
    EXPECT_TRUE(check.feasible) << check.why;
    EXPECT_GE(sense * check.objective, sense * optimum - 1e-6 * scale);
    EXPECT_NEAR(check.objective, r.objective, 1e-6 * scale);
  }
  return r;
}

// The best bound of a run of `name` that stops at a limit.
double stopped_bound(const std::string &name, const std::function<void(VRNENVptr)> &settings) {
  double bound = 0;
  solve_to_limit(name, settings, nullptr, &bound);
  return bound;
}

// The settings of a deterministic parallel run at `threads` that logs node
// lines (display 2), without cuts and heuristics when `plain` (the search
// starts at once), with the limit `limit` sets.
std::function<void(VRNENVptr)> limit_settings(int threads, bool plain, const std::function<void(VRNENVptr)> &limit) {
  return [=](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    if (plain) {
      VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
      VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
    }
    limit(e);
  };
}

// The check of new incumbents on the user's model (hidden parameter 2087, or
// numerical emphasis): a test hook rejects every candidate whose objective on
// the model as read reaches the optimum, so the search must end at a solution
// worse than the optimum; the nodes of the rejected points stay open (a
// point the model's check refuses says nothing of the node's other points),
// so the search ends with 109 and a bound no better than the optimum.  The
// workers' integral nodes meet the same check as one thread's: one, two and
// four threads end at the same value, above the optimum, with an incumbent
// that holds on the model and that the hook takes.
struct RejectOptimum {
  static std::vector<double> cost;
  static double threshold;
  static std::atomic<long long> calls, rejected, off_main;
  static std::thread::id main;
  static double objective(const double *x, int count) {
    double z = 0;
    for (int j = 0; j < count && j < static_cast<int>(cost.size()); ++j) z += cost[j] * x[j];
    return z;
  }
  static int hook(const double *x, int count) {
    ++calls;
    if (std::this_thread::get_id() != main) ++off_main;
    if (objective(x, count) >= threshold) return 0;
    ++rejected;
    return 1;
  }
};
std::vector<double> RejectOptimum::cost;
double RejectOptimum::threshold = 0;
std::atomic<long long> RejectOptimum::calls{0}, RejectOptimum::rejected{0}, RejectOptimum::off_main{0};
std::thread::id RejectOptimum::main;

TEST(ParallelSearchIncumbents, WorkersCheckNewIncumbentsOnTheUserModel) {
  const std::string model = "p0282";
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", model, &optimum));
  RejectOptimum::threshold = optimum + 0.5;
  RejectOptimum::main = std::this_thread::get_id();
  for (const int check : {2087, static_cast<int>(VRN_PARAM_NUMERICALEMPHASIS)}) {
    std::vector<double> values;
    for (int threads : {1, 2, 4}) {
      const std::string what =
          model + " with parameter " + std::to_string(check) + " at " + std::to_string(threads) + " threads";
      miptest::MiplibModel m(model, [threads, check](VRNENVptr e) {
        VRNsetintparam(e, VRN_PARAM_THREADS, threads);
        VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
        VRNsetintparam(e, check, 1);
        // No gap tolerance: the best value the hook lets through is the one
        // end of every search, whichever solution within a gap each found first.
        VRNsetdblparam(e, VRN_PARAM_EPGAP, 0.0);
      });
      ASSERT_EQ(m.read, 0);
      const int n = VRNgetnumcols(m.env, m.lp);
      RejectOptimum::cost.assign(n, 0.0);
      ASSERT_EQ(VRNgetobj(m.env, m.lp, RejectOptimum::cost.data(), 0, n - 1), 0);
      RejectOptimum::calls = RejectOptimum::rejected = RejectOptimum::off_main = 0;
      mip_set_incumbent_check_hook(&RejectOptimum::hook);
      const int st = VRNmipopt(m.env, m.lp);
      mip_set_incumbent_check_hook(nullptr);
      ASSERT_EQ(st, 0) << what;
      // A rejected point proves nothing of its node's other points: the
      // nodes whose integer columns the rejected points fix stay open, and
      // the search ends without a proof, its bound no better than the optimum.
      const int status = VRNgetstat(m.env, m.lp);
      EXPECT_EQ(status, 109) << what;
      double bound = 0;
      ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0) << what;
      EXPECT_LE(bound, optimum + 1e-6 * std::max(1.0, std::fabs(optimum))) << what;
      EXPECT_GT(RejectOptimum::rejected.load(), 0) << what;
      if (threads > 1) {
        EXPECT_GT(RejectOptimum::off_main.load(), 0) << what;
      }
      const std::vector<double> x = miptest::incumbent_x(m.env, m.lp);
      ASSERT_FALSE(x.empty()) << what;
      const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
      EXPECT_TRUE(c.feasible) << what << ": " << c.why;
      EXPECT_GE(c.objective, RejectOptimum::threshold) << what;
      values.push_back(c.objective);
    }
    for (double v : values) EXPECT_NEAR(v, values.front(), 1e-6 * std::max(1.0, std::fabs(optimum))) << check;
  }
}

// A node limit in a deterministic parallel search: the workers' batches share
// what is left of the limit, so the search stops after exactly that many
// nodes at every thread count, with 105 when it holds an incumbent and 106
// otherwise; reruns repeat.  The limits lie far below the trees these models
// need.
TEST(ParallelSearchLimits, ANodeLimitStopsAfterExactlyThatManyNodes) {
  struct LimitCase {
    const char *model;
    long long limit;
  };
  const LimitCase limits[] = {{"stein45", 1}, {"stein45", 100}, {"bell5", 7}, {"enigma", 2}, {"enigma", 37}};
  for (const LimitCase &c : limits) {
    for (int threads : {1, 2, 4}) {
      const auto settings =
          limit_settings(threads, false, [&](VRNENVptr e) { VRNsetlongparam(e, VRN_PARAM_NODELIM, c.limit); });
      const std::string what = std::string(c.model) + " limit " + std::to_string(c.limit) + " at " +
                               std::to_string(threads) + " threads";
      const Outcome first = solve_to_limit(c.model, settings);
      EXPECT_EQ(first.status, first.x.empty() ? 106 : 105) << what;
      EXPECT_EQ(first.nodes, c.limit) << what;
      if (threads == 1) continue;
      for (int again = 0; again < 2; ++again) {
        const Outcome next = solve_to_limit(c.model, settings);
        miptest::expect_same_run(next, first);
      }
    }
  }
}

// A deterministic time limit in a deterministic parallel search: every
// worker polls the limit before each node (and its node LPs within their
// iterations) in its own count, which continues the launching environment's,
// so the search stops where one thread would notice the limit, with 131/132
// by whether it holds an incumbent.  The run uses at least the limit and
// past it only the node or LP solve under way and the search's wrap-up:
// within 5 % of the limit at every thread count (the workers' own counts
// used to run 80 % over).  The limits fall within the tree search of these
// models; reruns repeat.
TEST(ParallelSearchLimits, ADeterministicTimeLimitStopsWhereItFalls) {
  struct LimitCase {
    const char *model;
    bool plain;  // no cuts and no heuristics (the search starts at once)
    double limit;
  };
  const LimitCase limits[] = {{"p0033", true, 0.3}, {"p0033", true, 0.5}, {"bell5", false, 10}, {"enigma", false, 12}};
  for (const LimitCase &c : limits) {
    for (int threads : {1, 2, 4}) {
      const auto settings =
          limit_settings(threads, c.plain, [&](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_DETTILIM, c.limit); });
      const std::string what =
          std::string(c.model) + " limit " + std::to_string(c.limit) + " at " + std::to_string(threads) + " threads";
      std::pair<double, long long> used;
      const Outcome first = solve_to_limit(c.model, settings, &used);
      EXPECT_EQ(first.status, first.x.empty() ? 132 : 131) << what;
      EXPECT_GE(used.first, c.limit) << what;
      EXPECT_LE(used.first, 1.05 * c.limit) << what;
      EXPECT_GT(first.nodes, 0) << what;
      if (threads == 1) continue;
      for (int again = 0; again < 2; ++again) miptest::expect_same_run(solve_to_limit(c.model, settings), first);
    }
  }
}

// A deterministic time limit that falls in the root, where the parallel
// root's workers run beside the master on a team of their own, and at many
// threads on a small model: the run stops with 131/132 after at least the
// limit and within 5 % past it.  (The root's team met the limit only after the
// work done before the root had been done once more, 20 % over at 15
// threads; at 256 threads the waiting threads kept a run of a second going
// for minutes.)  Reruns repeat.
TEST(ParallelSearchLimits, ADeterministicTimeLimitInTheRootHoldsAtManyThreads) {
  struct LimitCase {
    const char *model;
    double limit;
    int threads;
  };
  // Each limit lies short of what the run spends without one (p0282 at 256
  // threads closes its root in about 18 ticks).
  const LimitCase limits[] = {{"fixnet6", 30, 4}, {"fixnet6", 30, 15}, {"p0282", 15, 15}, {"p0282", 15, 256}};
  for (const LimitCase &c : limits) {
    const auto settings =
        limit_settings(c.threads, false, [&](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_DETTILIM, c.limit); });
    const std::string what =
        std::string(c.model) + " limit " + std::to_string(c.limit) + " at " + std::to_string(c.threads) + " threads";
    std::pair<double, long long> used;
    const Outcome first = solve_to_limit(c.model, settings, &used);
    EXPECT_EQ(first.status, first.x.empty() ? 132 : 131) << what;
    EXPECT_GE(used.first, c.limit) << what;
    EXPECT_LE(used.first, 1.05 * c.limit) << what;
    if (c.threads < 16) miptest::expect_same_run(solve_to_limit(c.model, settings), first);
  }
}

// The search's iteration budget (hidden parameter 2133) in a deterministic
// parallel search: the workers' batches share what is left of it (a node LP
// stopped at a worker's share goes back to the store), so the search stops
// with 203/204, by whether it holds an incumbent, after spending about what
// one thread spends, the budget: within 5 % of it either way (the workers'
// own views used to double it or run to the optimum).  Reruns repeat.
TEST(ParallelSearchLimits, AnIterationBudgetIsSharedByTheWorkers) {
  struct BudgetCase {
    const char *model;
    bool plain;  // no cuts and no heuristics (the search starts at once)
    long long budget;
  };
  const BudgetCase budgets[] = {{"p0033", true, 60}, {"bell5", false, 300}, {"enigma", false, 400}};
  for (const BudgetCase &c : budgets) {
    for (int threads : {1, 2, 4}) {
      const auto settings =
          limit_settings(threads, c.plain, [&](VRNENVptr e) { VRNsetlongparam(e, 2133, c.budget); });
      const std::string what =
          std::string(c.model) + " budget " + std::to_string(c.budget) + " at " + std::to_string(threads) + " threads";
      std::pair<double, long long> used;
      const Outcome first = solve_to_limit(c.model, settings, &used);
      EXPECT_EQ(first.status, first.x.empty() ? 204 : 203) << what;
      EXPECT_GT(first.nodes, 0) << what;
      EXPECT_GE(used.second, 0.95 * static_cast<double>(c.budget)) << what;
      EXPECT_LE(used.second, 1.05 * static_cast<double>(c.budget)) << what;
      if (threads == 1) continue;
      for (int again = 0; again < 2; ++again) miptest::expect_same_run(solve_to_limit(c.model, settings), first);
    }
  }
}

// The node numbers of the node lines of the last search pass in a log (the
// lines after the last header), and after which of them a progress line
// ("Elapsed time = ...") follows (1-based positions).  The root's lines
// before its node line (the relaxation before the cut rounds and one line
// per round) repeat node 0: they count as that one line.
constexpr const char *kNodeLogHeader =
    "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap";

void node_lines(const std::string &log, std::vector<long long> *numbers, std::vector<size_t> *progress_after) {
  const size_t start = log.rfind(kNodeLogHeader);
  ASSERT_NE(start, std::string::npos) << log;
  static const vtest::TextPattern line(R"(^[ *] *([0-9]+) +[0-9]+ )");
  std::istringstream in(log.substr(start));
  std::string text;
  while (std::getline(in, text)) {
    std::vector<std::string> m;
    if (line.search(text, &m)) {
      const long long number = std::stoll(m[1]);
      if (number != 0 || numbers->empty() || numbers->back() != 0) numbers->push_back(number);
    } else if (text.rfind("Elapsed time =", 0) == 0) {
      progress_after->push_back(numbers->size());
    }
  }
}

// A deterministic parallel solve of case c to its known optimum that logs
// every node (display 2, interval 1), with further settings.
Outcome solve_every_node(const Case &c, const std::function<void(VRNENVptr)> &more) {
  return miptest::solve_and_capture(c.model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, c.threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    VRNsetlongparam(e, VRN_PARAM_MIPINTERVAL, 1);
    if (more) more(e);
  });
}

// The node lines of a deterministic parallel search are in the search's own
// log: at interval 1 every node processed has its line, numbered on without
// gap or repeat up to the node count, with the progress line after the 1st,
// 11th, 21st ... node line, and the log repeats run after run.
TEST(ParallelSearchLog, EveryNodeOfTheWorkersHasItsLineInTheSearchLog) {
  for (const Case &c : std::vector<Case>{{"bell5", 2}, {"bell5", 4}, {"p0033", 4}, {"misc03", 2}}) {
    const auto run = [&] { return solve_every_node(c, nullptr); };
    const Outcome first = run();
    ASSERT_FALSE(::testing::Test::HasFailure()) << c.model;
    const std::string what = c.model + " at " + std::to_string(c.threads) + " threads";
    std::vector<long long> numbers;
    std::vector<size_t> progress;
    ASSERT_NO_FATAL_FAILURE(node_lines(first.log, &numbers, &progress)) << what;
    ASSERT_GT(numbers.size(), 1u) << what << "\n" << first.log;
    for (size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[0] + static_cast<long long>(i)) << what;
    EXPECT_EQ(numbers.back() + 1, first.nodes) << what;
    std::vector<size_t> expected;
    for (size_t k = 1; k <= numbers.size(); k += 10) expected.push_back(k);
    EXPECT_EQ(progress, expected) << what;
    for (int again = 0; again < 2; ++again) miptest::expect_same_run(run(), first);
  }
}

// With a checkpoint step (hidden parameter 2116), the dynamic search
// (VRN_PARAM_MIPSEARCH 2, which arms the restarts) and RINS off, the progress
// check of a deterministic search, on one thread between its nodes or on
// parallel workers at their exchanges, asks for a restart at its first
// checkpoint unless the node balance is below the checkpoint memory: the
// search stops, the problem is presolved again and the search starts anew
// on it.  The run reaches the known optimum with an incumbent feasible in the
// model as read, a restart follows node lines of the first search and
// presolves again without the "Repeating presolve." line, and reruns
// repeat.  With RINS on the check may schedule single-node heuristic batches
// instead: the run still reaches the optimum and repeats.
struct RestartCase {
  Case c;
  bool rins_off;
};

class ParallelSearchRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(ParallelSearchRestart, AWorkerProgressCheckRestartsTheSearch) {
  const RestartCase &t = GetParam();
  const Case &c = t.c;
  const auto run = [&] {
    return solve_every_node(c, [&](VRNENVptr e) {
      VRNsetlongparam(e, 2116, 20);
      VRNsetintparam(e, VRN_PARAM_MIPSEARCH, 2);
      // Symmetry off: orbital branching on misc03's integer orbits closes its
      // tree at four threads before the checkpoint.
      VRNsetintparam(e, VRN_PARAM_SYMMETRY, 0);
      if (t.rins_off) VRNsetintparam(e, VRN_PARAM_RINSHEUR, -1);
    });
  };
  const Outcome first = run();
  ASSERT_FALSE(::testing::Test::HasFailure()) << c.model;
  const std::string what = c.model + " at " + std::to_string(c.threads) + " threads";
  if (!t.rins_off) {
    for (int again = 0; again < 2; ++again) miptest::expect_same_run(run(), first);
    return;
  }
  // A node line past the root before the search of the last pass (each
  // pass's search names its method; a later pass's node log prints no header
  // of its own), and no "Repeating presolve." line (nor its time line, nor
  // the presolve's report) after the search restarted.
  static const std::string kPass = "\nMIP search method: ";
  const size_t restart = first.log.rfind(kPass);
  ASSERT_NE(restart, std::string::npos) << what << "\n" << first.log;
  ASSERT_NE(first.log.find(kPass), restart) << what << "\n" << first.log;
  std::vector<long long> numbers;
  std::vector<size_t> progress;
  ASSERT_NO_FATAL_FAILURE(node_lines(first.log.substr(0, restart), &numbers, &progress)) << what;
  ASSERT_FALSE(numbers.empty()) << what << "\n" << first.log;
  EXPECT_GE(numbers.back(), 20) << what << "\n" << first.log;
  const size_t restarted_pass = first.log.rfind(kPass, restart - 1);
  EXPECT_EQ(first.log.find("Repeating presolve.\n", restarted_pass), std::string::npos) << what << "\n" << first.log;
  EXPECT_EQ(first.log.find("Represolve time = ", restarted_pass), std::string::npos) << what << "\n" << first.log;
  // Nor any line of the repeated presolve's report.
  for (const char *head : {"\nTried aggregator", "\nMIP Presolve ", "\nReduced MIP has", "\nPresolve time = "})
    EXPECT_EQ(first.log.find(head, restarted_pass), std::string::npos) << what << ": " << head + 1 << "\n" << first.log;
  for (int again = 0; again < 2; ++again) miptest::expect_same_run(run(), first);
}

std::string restart_case_name(const ::testing::TestParamInfo<RestartCase> &i) {
  return i.param.c.model + "_" + std::to_string(i.param.c.threads) + (i.param.rins_off ? "_rins_off" : "");
}

// The restart on one thread and on four, and the runs with RINS on at four
// threads, take a few seconds each; the other thread counts and bell3a (ten
// seconds a row) run by hand.
INSTANTIATE_TEST_SUITE_P(Models, ParallelSearchRestart,
                         ::testing::Values(RestartCase{{"misc03", 4}, true}, RestartCase{{"misc03", 1}, true},
                                           RestartCase{{"misc03", 4}, false}, RestartCase{{"bell5", 4}, false}),
                         restart_case_name);
INSTANTIATE_TEST_SUITE_P(Long, ParallelSearchRestart,
                         ::testing::Values(RestartCase{{"misc03", 2}, true}, RestartCase{{"misc03", 8}, true},
                                           RestartCase{{"bell3a", 1}, true}, RestartCase{{"misc03", 1}, false},
                                           RestartCase{{"bell3a", 1}, false}),
                         restart_case_name);

// Special ordered sets in the parallel search.  A MIPLIB model gets a set
// over the binary columns of each of its rows x_1 + ... + x_k <= 1 (or = 1),
// of type 1 and 2 in turn: the rows imply the sets, so the optimum stays that
// of optima.tsv, but fractional node LPs violate them and the search branches
// on them.  The sets are the members' column lists.
std::vector<std::vector<int>> add_packing_row_sets(VRNENVptr env, VRNLPptr lp) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> lb(n), ub(n), rhs(m);
  std::vector<char> ctype(n), sense(m);
  EXPECT_EQ(VRNgetlb(env, lp, lb.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetub(env, lp, ub.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetctype(env, lp, ctype.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
  EXPECT_EQ(VRNgetsense(env, lp, sense.data(), 0, m - 1), 0);
  std::vector<std::vector<int>> sets;
  std::vector<int> beg, ind;
  std::vector<double> wt;
  std::string types;
  for (int i = 0; i < m; ++i) {
    if ((sense[i] != 'L' && sense[i] != 'E') || rhs[i] != 1) continue;
    int nz = 0, b = 0, surplus = 0;
    VRNgetrows(env, lp, &nz, &b, nullptr, nullptr, 0, &surplus, i, i);
    const int len = -surplus;
    if (len < 2) continue;
    std::vector<int> cols(len);
    std::vector<double> vals(len);
    if (VRNgetrows(env, lp, &nz, &b, cols.data(), vals.data(), len, &surplus, i, i) != 0 || nz != len) continue;
    bool packing = true;
    for (int k = 0; k < len && packing; ++k) {
      const int j = cols[k];
      packing = vals[k] == 1 && (ctype[j] == 'B' || ctype[j] == 'I') && lb[j] == 0 && ub[j] == 1;
    }
    if (!packing) continue;
    beg.push_back(static_cast<int>(ind.size()));
    for (int k = 0; k < len; ++k) {
      ind.push_back(cols[k]);
      wt.push_back(k + 1.0);
    }
    types.push_back(sets.size() % 2 == 0 ? '1' : '2');
    sets.push_back(cols);
  }
  if (!sets.empty()) {
    EXPECT_EQ(VRNaddsos(env, lp, static_cast<int>(sets.size()), static_cast<int>(ind.size()), types.c_str(),
                        beg.data(), ind.data(), wt.data(), nullptr),
              0);
  }
  return sets;
}

// The first set with more than one nonzero member at x, or -1.
int violated_set(const std::vector<std::vector<int>> &sets, const std::vector<double> &x) {
  for (size_t s = 0; s < sets.size(); ++s) {
    int nonzero = 0;
    for (int j : sets[s]) nonzero += std::fabs(x[static_cast<size_t>(j)]) > 1e-6;
    if (nonzero > 1) return static_cast<int>(s);
  }
  return -1;
}

// At 2 and 4 threads the deterministic search of a model with sets runs on
// its workers, reaches the known optimum with an incumbent feasible in the
// model as read and within its sets, and repeats exactly.
class ParallelSearchSets : public ::testing::TestWithParam<std::string> {};

TEST_P(ParallelSearchSets, ModelsWithSetsSearchOnTheWorkersAndRepeat) {
  const std::string &name = GetParam();
  for (int threads : {2, 4}) {
    SCOPED_TRACE(name + " at " + std::to_string(threads) + " threads");
    std::vector<std::vector<int>> sets;
    auto run = [&] {
      return miptest::solve_and_capture(
          name,
          [&](VRNENVptr e) {
            VRNsetintparam(e, VRN_PARAM_THREADS, threads);
            VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
            VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
          },
          [&](VRNENVptr e, VRNLPptr lp) { sets = add_packing_row_sets(e, lp); });
    };
    const Outcome first = run();
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_GE(sets.size(), 4u);
    EXPECT_EQ(violated_set(sets, first.x), -1);
    miptest::expect_parallel_search_log(first.log, threads, first.nodes);
    for (int again = 0; again < 2; ++again) miptest::expect_same_run(run(), first);
  }
}

// misc03 takes a few seconds and rgn under one: their rows run by hand (rgn
// in place of enigma, which now closes at its root at four threads).
INSTANTIATE_TEST_SUITE_P(Models, ParallelSearchSets, ::testing::Values("p0282"), model_name);
INSTANTIATE_TEST_SUITE_P(Long, ParallelSearchSets, ::testing::Values("misc03", "rgn"), model_name);

std::vector<Case> cases(std::initializer_list<const char *> models) {
  std::vector<Case> v;
  for (const char *m : models)
    for (int t : {2, 4, 8}) v.push_back({m, t});
  return v;
}

std::string case_name(const ::testing::TestParamInfo<Case> &i) {
  return i.param.model + "_" + std::to_string(i.param.threads);
}

// misc03 takes about three seconds a row: its rows run by hand.
INSTANTIATE_TEST_SUITE_P(Models, ParallelSearch, ::testing::ValuesIn(cases({"p0033", "stein27", "misc03", "bell5"})),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Long, ParallelSearch, ::testing::ValuesIn(cases({"misc03"})), case_name);

}  // namespace

namespace {

// The search's iteration budget spends the iterations of every LP the search
// solves: a heuristic's LP (a dive, a fix-and-resolve, a sub-MIP's start)
// lowers its own iteration limit to what is left of the budget just as a node
// LP does, so when such an LP meets the limit the search stops with 203/204
// having spent the whole budget, and the MIP iteration count it reports
// (VRNLgetmipitcnt) counts them: at one thread it is at least the budget
// whenever the budget stopped the search, whichever LP met it (a heuristic's
// LP used to stop the search with a count below the budget).  Two and four
// threads share the budget out in grants and spend it within 5 % (as the test
// above has it), the other counted iterations of the root and of every worker
// counted once; there a heuristic's LP that met its worker's grant used to
// send the node back to the store without its iterations counting against the
// budget, so the search took the same node up again for ever.  The budgets
// are swept densely over the first part of the search of models whose
// heuristics run at every node, so that some of them fall into a heuristic's
// LP.  One and two threads run in CI; the four-thread sweep runs by hand.
class SearchIterationBudget : public ::testing::TestWithParam<int> {};

TEST_P(SearchIterationBudget, TheReportedCountCoversEveryLpTheBudgetLimits) {
  const int threads = GetParam();
  struct SweepCase {
    const char *model;
    long long first, step;  // budgets first, first + step, ... (24 of them)
  };
  const SweepCase sweeps[] = {{"misc03", 150, 37}, {"bell5", 120, 23}, {"p0282", 60, 11}};
  for (const SweepCase &c : sweeps) {
    const miptest::HangGuard guard(300, std::string("the budget sweep of ") + c.model);
    int stopped = 0;
    for (int k = 0; k < 24; ++k) {
      const long long budget = c.first + k * c.step;
      const auto settings = limit_settings(threads, false, [&](VRNENVptr e) {
        VRNsetlongparam(e, 2133, budget);
        VRNsetlongparam(e, VRN_PARAM_HEURFREQ, 1);
      });
      const std::string what = std::string(c.model) + " budget " + std::to_string(budget) + " at " +
                               std::to_string(threads) + " threads";
      std::pair<double, long long> used;
      const Outcome r = solve_to_limit(c.model, settings, &used);
      if (r.status != 203 && r.status != 204) {
        // Only a search that closed within the budget may end otherwise.
        EXPECT_TRUE(r.status == 101 || r.status == 102) << what << ": status " << r.status;
        continue;
      }
      ++stopped;
      EXPECT_EQ(r.status, r.x.empty() ? 204 : 203) << what;
      if (threads == 1) EXPECT_GE(used.second, budget) << what;
      else EXPECT_GE(used.second, 0.95 * static_cast<double>(budget)) << what;
    }
    EXPECT_GT(stopped, 12) << c.model << " at " << threads << " threads";
  }
}

std::string thread_count_name(const ::testing::TestParamInfo<int> &info) {
  return std::to_string(info.param) + "threads";
}
INSTANTIATE_TEST_SUITE_P(Threads, SearchIterationBudget, ::testing::Values(1, 2), thread_count_name);
INSTANTIATE_TEST_SUITE_P(Long, SearchIterationBudget, ::testing::Values(4), thread_count_name);

// A budget smaller than the root's own iterations (the root LP and the LPs of
// its cut rounds) stops the search in the root: each LP of the cut rounds
// lowers its iteration limit to what is left of the budget, so the search
// ends with 203/204 before any node is branched on, having spent exactly the
// budget at one thread, with a bound that does not pass the optimum and an
// incumbent feasible in the model (both checked by solve_to_limit).  The
// root's iterations are measured first by a run that stops after the root
// (node limit 0) or closes there.  The cut rounds' iterations used to reach the search's
// count only once the rounds were over: misc03 reported its 281 root
// iterations for every budget from 150 up, p0282 407 for a budget of 203.
class RootIterationBudget : public ::testing::TestWithParam<int> {};

// A run of `model` at `threads` that stops after the root (node limit 0) or
// closes there; *used its ticks and iterations.
Outcome solve_root(const char *model, int threads, std::pair<double, long long> *used) {
  return solve_to_limit(model, limit_settings(threads, false, [](VRNENVptr e) {
                          VRNsetlongparam(e, VRN_PARAM_NODELIM, 0);
                        }),
                        used);
}

TEST_P(RootIterationBudget, ABudgetBelowTheRootsIterationsStopsTheRootWithinIt) {
  const int threads = GetParam();
  for (const char *model : {"misc03", "p0282", "fixnet6"}) {
    const miptest::HangGuard guard(300, std::string("the root budgets of ") + model);
    std::pair<double, long long> root;
    const Outcome whole = solve_root(model, threads, &root);
    // The root may close the gap itself (fixnet6 at two threads).
    ASSERT_TRUE(whole.status == 105 || whole.status == 106 || whole.status == 101 || whole.status == 102)
        << model << ": status " << whole.status;
    ASSERT_GT(root.second, 100) << model;
    for (const long long budget : {root.second / 3, root.second / 2, 3 * root.second / 4, root.second - 1}) {
      const std::string what = std::string(model) + " budget " + std::to_string(budget) + " of " +
                               std::to_string(root.second) + " at " + std::to_string(threads) + " threads";
      std::pair<double, long long> used;
      const Outcome r = solve_to_limit(
          model, limit_settings(threads, false, [&](VRNENVptr e) { VRNsetlongparam(e, 2133, budget); }), &used);
      EXPECT_EQ(r.status, r.x.empty() ? 204 : 203) << what;
      EXPECT_EQ(r.nodes, 0) << what;
      if (threads == 1) EXPECT_EQ(used.second, budget) << what;
      else EXPECT_GE(used.second, 0.95 * static_cast<double>(budget)) << what;
      EXPECT_LE(used.second, budget) << what;
    }
  }
}

// A budget met in a re-solve of the root's cut rounds ends the search with
// the bound the rounds proved: the objective of their last LP solved to
// optimality over the cuts, which lies above the root LP's own objective once
// the first round's cuts are in.  The root LP's objective is the bound of a
// run without cut rounds that stops after the root.  The stopped search used
// to report the root LP's objective (misc03: 1910, where the rounds had
// proven more than 2000).  solve_to_limit checks that the bound does not pass
// the optimum.
TEST_P(RootIterationBudget, ABudgetMetInTheCutRoundsKeepsTheBoundTheyProved) {
  const int threads = GetParam();
  for (const char *model : {"misc03", "p0282"}) {
    const miptest::HangGuard guard(300, std::string("the root bounds of ") + model);
    std::pair<double, long long> root;
    const Outcome whole = solve_root(model, threads, &root);
    ASSERT_TRUE(whole.status == 105 || whole.status == 106) << model << ": status " << whole.status;
    const double root_lp = stopped_bound(model, limit_settings(threads, false, [](VRNENVptr e) {
                                           VRNsetlongparam(e, VRN_PARAM_NODELIM, 0);
                                           VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
                                         }));
    for (const long long budget : {3 * root.second / 4, root.second - 1}) {
      const std::string what = std::string(model) + " budget " + std::to_string(budget) + " of " +
                               std::to_string(root.second) + " at " + std::to_string(threads) + " threads";
      double bound = 0;
      const Outcome r = solve_to_limit(
          model, limit_settings(threads, false, [&](VRNENVptr e) { VRNsetlongparam(e, 2133, budget); }), nullptr,
          &bound);
      ASSERT_EQ(r.status, r.x.empty() ? 204 : 203) << what;
      EXPECT_GT(bound, root_lp + 1e-6 * std::max(1.0, std::fabs(root_lp))) << what << ": root LP " << root_lp;
    }
  }
}

// A budget of 0 leaves the root relaxation unsolved: the search stops at its
// iteration limit before any node-LP solve of its own (a hook counts the
// simplex passes of the search's node LPs, sub-MIPs apart), and no bound is
// proven.  The root LP used to be entered with an iteration limit of 0.
std::atomic<long long> g_search_lp_passes{0};
void count_search_lp_pass(int sub_mip_depth, int64_t) {
  if (sub_mip_depth == 0) g_search_lp_passes.fetch_add(1);
}

TEST_P(RootIterationBudget, ABudgetOfZeroSolvesNoRootRelaxation) {
  const int threads = GetParam();
  for (const char *model : {"misc03", "p0282"}) {
    std::pair<double, long long> used;
    double bound = 0;
    g_search_lp_passes.store(0);
    mip_set_node_lp_pass_hook(count_search_lp_pass);
    const Outcome r = solve_to_limit(model, limit_settings(threads, false, [](VRNENVptr e) {
                                       VRNsetlongparam(e, 2133, 0);
                                     }),
                                     &used, &bound);
    mip_set_node_lp_pass_hook(nullptr);
    EXPECT_EQ(r.status, r.x.empty() ? 204 : 203) << model;
    EXPECT_EQ(r.nodes, 0) << model;
    EXPECT_EQ(used.second, 0) << model;
    EXPECT_EQ(g_search_lp_passes.load(), 0) << model;
    EXPECT_LE(bound, -1e75) << model;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, RootIterationBudget, ::testing::Values(1, 2), thread_count_name);

}  // namespace
