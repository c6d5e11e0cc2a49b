// Callbacks that only observe (they return 0, ask for nothing and change
// nothing) against the same search without them, on p0033, bell5 and misc03
// of MIPLIB 3 at one and at four threads (deterministic).
//
// What a callback may change is decided by its kind:
//  - the informational callback (VRNsetinfocallbackfunc) changes nothing: the
//    run repeats the one without it in status, nodes, ticks, objective and x,
//    also at the default thread count (VRN_PARAM_THREADS 0), which it leaves
//    as it is without a callback;
//  - any other MIP callback (the general MIP callback of VRNsetmipcallbackfunc
//    included) is a control callback: with VRN_PARAM_MIPSEARCH 0 the search
//    is the traditional branch and cut (VRN_PARAM_MIPSEARCH 1), and at the
//    default thread count it runs on one thread.  A general MIP callback and a
//    solve callback that only observe then repeat the traditional search
//    without them; with hidden parameter 2121 at 1 (the dynamic search also
//    with control callbacks) the general MIP callback repeats the dynamic
//    search without it;
//  - the other control callbacks change the search on purpose, so only the
//    answer is compared: the incumbent and lazy-constraint callbacks turn off
//    the repeated presolve, the root workers, the special heuristic tasks and
//    the heuristics that would offer solutions the callback never judged (the
//    lazy one also the dual and nonlinear presolve reductions); the
//    heuristic and branch callbacks solve the node LP again before their call
//    (so that the callback sees a current solution) and charge the work of
//    what they show; the node callback charges the work of the nodes it
//    lists; a user-cut callback runs the cut rounds of every node, where
//    they would be skipped without it.  Each of these runs ends at the optimum
//    of optima.tsv with the incumbent checked on the model.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "mip_check.h"
#include "parallel_run.h"
#include "virnolib.h"

namespace {

int observe(VRNCENVptr, void *, int, void *) { return 0; }
int observe_incumbent(VRNCENVptr, void *, int, void *, double, double *, int *, int *) { return 0; }
int observe_heuristic(VRNCENVptr, void *, int, void *, double *, double *, int *, int *) { return 0; }
int observe_action(VRNCENVptr, void *, int, void *, int *) { return 0; }
int observe_node(VRNCENVptr, void *, int, void *, int *, int *) { return 0; }
int observe_branch(VRNCENVptr, void *, int, void *, int, VRNDIM, int, VRNDIM, const VRNDIM *, const VRNDIM *,
                   const char *, const double *, const double *, int *) {
  return 0;
}

enum class Kind { kNone, kInfo, kMip, kSolve, kIncumbent, kHeuristic, kUserCut, kLazy, kNode, kBranch };

const char *name_of(Kind k) {
  switch (k) {
    case Kind::kNone: return "none";
    case Kind::kInfo: return "informational";
    case Kind::kMip: return "general MIP";
    case Kind::kSolve: return "solve";
    case Kind::kIncumbent: return "incumbent";
    case Kind::kHeuristic: return "heuristic";
    case Kind::kUserCut: return "user cut";
    case Kind::kLazy: return "lazy constraint";
    case Kind::kNode: return "node";
    case Kind::kBranch: return "branch";
  }
  return "?";
}

void install(VRNENVptr e, Kind k) {
  int st = 0;
  switch (k) {
    case Kind::kNone: break;
    case Kind::kInfo: st = VRNsetinfocallbackfunc(e, observe, nullptr); break;
    case Kind::kMip: st = VRNsetmipcallbackfunc(e, observe, nullptr); break;
    case Kind::kSolve: st = VRNsetsolvecallbackfunc(e, observe_action, nullptr); break;
    case Kind::kIncumbent: st = VRNsetincumbentcallbackfunc(e, observe_incumbent, nullptr); break;
    case Kind::kHeuristic: st = VRNsetheuristiccallbackfunc(e, observe_heuristic, nullptr); break;
    case Kind::kUserCut: st = VRNsetusercutcallbackfunc(e, observe_action, nullptr); break;
    case Kind::kLazy: st = VRNsetlazyconstraintcallbackfunc(e, observe_action, nullptr); break;
    case Kind::kNode: st = VRNsetnodecallbackfunc(e, observe_node, nullptr); break;
    case Kind::kBranch: st = VRNsetbranchcallbackfunc(e, observe_branch, nullptr); break;
  }
  EXPECT_EQ(st, 0) << name_of(k);
}

// The settings of one run: threads (0 the default count; otherwise
// deterministic), the search method, hidden parameter 2121.
struct Setup {
  int threads = 1;
  int search = 0;
  int dynamic_with_callbacks = 0;
};

miptest::RunOutcome solve(const std::string &model, const Setup &s, Kind k) {
  return miptest::solve_and_capture(model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, s.threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_MIPSEARCH, s.search);
    VRNsetintparam(e, 2121, s.dynamic_with_callbacks);
    install(e, k);
  });
}

// The runs that must be the same search: status, nodes, ticks, objective and
// incumbent (the logs differ by the control-callback warning).
void expect_same_search(const miptest::RunOutcome &with, const miptest::RunOutcome &without,
                        const std::string &what) {
  EXPECT_EQ(with.status, without.status) << what;
  EXPECT_EQ(with.nodes, without.nodes) << what;
  EXPECT_EQ(with.ticks, without.ticks) << what;
  EXPECT_EQ(with.objective, without.objective) << what;
  EXPECT_EQ(with.x, without.x) << what;
}

struct SameRow {
  Kind kind;
  Setup with;      // the run with the callback
  Setup without;   // the run without it that it must repeat
};

// One table per model: each callback that only observes against the search it
// must repeat, at one and at four threads.
void check_same_searches(const std::string &model) {
  std::vector<SameRow> rows;
  for (int t : {1, 4}) {
    rows.push_back({Kind::kInfo, {t, 0, 0}, {t, 0, 0}});
    rows.push_back({Kind::kInfo, {t, 1, 0}, {t, 1, 0}});
    rows.push_back({Kind::kMip, {t, 0, 0}, {t, 1, 0}});
    rows.push_back({Kind::kMip, {t, 0, 1}, {t, 0, 0}});
    rows.push_back({Kind::kSolve, {t, 0, 0}, {t, 1, 0}});
  }
  // The runs without a callback, one per setup.
  std::map<std::tuple<int, int, int>, miptest::RunOutcome> plain;
  for (const SameRow &r : rows) {
    const std::string what = model + ", " + name_of(r.kind) + " callback at " + std::to_string(r.with.threads) +
                             " threads, search " + std::to_string(r.with.search) +
                             (r.with.dynamic_with_callbacks ? ", 2121 on" : "");
    const auto key = std::make_tuple(r.without.threads, r.without.search, r.without.dynamic_with_callbacks);
    if (!plain.count(key)) plain[key] = solve(model, r.without, Kind::kNone);
    expect_same_search(solve(model, r.with, r.kind), plain[key], what);
  }
}

TEST(ObservingCallbacks, RepeatTheSearchOnP0033) { check_same_searches("p0033"); }
TEST(ObservingCallbacks, RepeatTheSearchOnBell5) { check_same_searches("bell5"); }
TEST(ObservingCallbacks, RepeatTheSearchOnMisc03) { check_same_searches("misc03"); }

// At the default thread count an informational callback leaves the search on
// the threads it has without a callback; a control callback (the general MIP
// callback among them) keeps it on one thread, in the traditional search.
TEST(ObservingCallbacks, InformationalCallbackKeepsTheDefaultThreadCount) {
  for (const std::string model : {"p0033", "bell5"}) {
    expect_same_search(solve(model, {0, 0, 0}, Kind::kInfo), solve(model, {0, 0, 0}, Kind::kNone),
                       model + ", informational callback at the default thread count");
    const miptest::RunOutcome traditional = solve(model, {1, 1, 0}, Kind::kNone);
    expect_same_search(solve(model, {0, 0, 0}, Kind::kMip), traditional,
                       model + ", general MIP callback at the default thread count");
    // The node callback charges the work of the nodes it lists: the same
    // nodes and answer, not the same ticks.
    const miptest::RunOutcome node = solve(model, {0, 0, 0}, Kind::kNode);
    EXPECT_EQ(node.status, traditional.status) << model;
    EXPECT_EQ(node.nodes, traditional.nodes) << model;
    EXPECT_EQ(node.objective, traditional.objective) << model;
    EXPECT_EQ(node.x, traditional.x) << model;
  }
}

// Calls that overlap: the callbacks count the calls in progress and keep the
// largest count seen; each call stays a moment so that a second thread's call
// would meet it.
struct Overlap {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<long long> calls{0};
  void enter() {
    const int now = inside.fetch_add(1) + 1;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    calls.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    inside.fetch_sub(1);
  }
};

int overlapping_node(VRNCENVptr, void *, int, void *handle, int *, int *) {
  static_cast<Overlap *>(handle)->enter();
  return 0;
}

void overlapping_delete(VRNCENVptr, int, void *handle, int, void *) { static_cast<Overlap *>(handle)->enter(); }

// In an opportunistic search on four threads the node and the delete-node
// callbacks, called by every worker, run one call at a time, as the other
// callbacks do.
TEST(ObservingCallbacks, NodeAndDeleteNodeCallsNeverOverlapInAnOpportunisticSearch) {
  for (const bool node : {true, false}) {
    Overlap seen;
    miptest::solve_and_capture("bell5", [&](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, 4);
      VRNsetintparam(e, VRN_PARAM_PARALLELMODE, -1);
      if (node) EXPECT_EQ(VRNsetnodecallbackfunc(e, overlapping_node, &seen), 0);
      else EXPECT_EQ(VRNsetdeletenodecallbackfunc(e, overlapping_delete, &seen), 0);
    });
    const char *what = node ? "node callback" : "delete-node callback";
    EXPECT_GT(seen.calls.load(), 0) << what;
    EXPECT_EQ(seen.most.load(), 1) << what;
  }
}

// The control callbacks that change the search on purpose still reach the
// optimum (the solve checks it and the incumbent on the model).
TEST(ObservingCallbacks, ControlCallbacksThatChangeTheSearchReachTheOptimum) {
  for (const std::string model : {"p0033", "bell5"})
    for (int t : {1, 4})
      for (Kind k : {Kind::kIncumbent, Kind::kHeuristic, Kind::kUserCut, Kind::kLazy, Kind::kNode, Kind::kBranch}) {
        SCOPED_TRACE(model + ", " + name_of(k) + " callback at " + std::to_string(t) + " threads");
        solve(model, {t, 0, 0}, k);
      }
}

}  // namespace
