// The parallel root on MIPLIB 3 models that close in seconds and start root
// workers (no incumbent before the root; at 8 threads the sub-MIP worker runs
// on several and its search puts a worker on each, at most its thread limit):
// at 2, 4 and 8 threads in deterministic
// mode (and with auxiliary root threads asked for at one search thread)
// repeated runs give the same node log (seconds removed), node count, ticks
// and incumbent, and reach the known optimum of optima.tsv with an incumbent
// feasible in the model as read; opportunistic runs and runs whose workers
// cannot start reach it too.  The workers run beside the root's whole work,
// up to its branching.  The searches hand their trees to their workers right
// after their roots here (otherwise a search works a small tree on its own
// thread first), so that the sub-MIP worker's search reaches its workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mip/branch/branching.h"
#include "mip/heur/common.h"
#include "mip/records/heur_stats.h"
#include "mip/search/parallel.h"
#include "mip/search/sequential.h"
#include "mip/records/object.h"
#include "mip/root/parallel_root.h"
#include "mip/records/search_record.h"
#include "mip/tree/node_store.h"
#include "problem/problem.h"
#include "parallel_run.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Outcome = miptest::RunOutcome;

// Every search of this program hands its tree to its workers after the root.
const bool g_tree_at_once = (mip_set_tree_work_before_workers(0), true);

struct Case {
  std::string model;
  int threads;
  int aux;               // VRN_PARAM_AUXROOTTHREADS
  bool nested = false;   // the sub-MIP worker reaches its tree search before the master stops it
  int limit = 0;         // hidden 2154 (the sub-MIP worker's search threads), 0 for the default
};

Outcome solve(const Case &c, int mode = 1) {
  return miptest::solve_and_capture(c.model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, c.threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, mode);
    VRNsetintparam(e, VRN_PARAM_AUXROOTTHREADS, c.aux);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    if (c.limit > 0) VRNsetintparam(e, 2154, c.limit);
  });
}

class ParallelRoot : public ::testing::TestWithParam<Case> {};

std::atomic<int> g_worker_starts{0};
std::atomic<int> g_widest_start{0};   // the most threads a worker started on
// Search workers started away from the test's own thread: the parallel root's
// sub-MIP worker launches its search there (the outermost search launches on
// the calling thread).
std::thread::id g_main_thread;
std::atomic<int> g_nested_search_workers{0};   // the most workers such a search started
int g_counting_search_start(int k) {
  if (std::this_thread::get_id() != g_main_thread && k + 1 > g_nested_search_workers.load())
    g_nested_search_workers.store(k + 1);
  return 0;
}

TEST_P(ParallelRoot, DeterministicRunsRepeatAndReachTheOptimum) {
  const Case &c = GetParam();
  // The first run counts the workers it starts (the hook lets each start go ahead).
  g_worker_starts.store(0);
  g_widest_start.store(0);
  mip_set_root_start_hook([](int threads) {
    g_worker_starts.fetch_add(1);
    if (threads > g_widest_start.load()) g_widest_start.store(threads);
    return 0;
  });
  g_main_thread = std::this_thread::get_id();
  g_nested_search_workers.store(0);
  mip_set_search_start_hook(g_counting_search_start);
  const Outcome first = solve(c);
  mip_set_search_start_hook(nullptr);
  mip_set_root_start_hook(nullptr);
  EXPECT_GT(g_worker_starts.load(), 0);
  // At eight threads the sub-MIP worker takes the five or six threads the
  // other workers leave (these models have at most 10000 nonzeros), and its
  // search runs a worker on each.
  if (c.threads == 8) {
    EXPECT_GT(g_widest_start.load(), 1);
  }
  // Its search runs one worker per thread it was given, at most its limit.
  if (c.nested) {
    EXPECT_EQ(g_nested_search_workers.load(), c.limit > 0 ? std::min(c.limit, g_widest_start.load())
                                                          : g_widest_start.load());
  }
  ASSERT_FALSE(::testing::Test::HasFailure());
  for (int again = 0; again < 2; ++again) {
    const Outcome next = solve(c);
    miptest::expect_same_run(next, first);
  }
}

// Opportunistic runs reach the optimum too (solve checks it).
TEST_P(ParallelRoot, OpportunisticRunsReachTheOptimum) { solve(GetParam(), -1); }

// A node the search closes because a global fixing made after it was created
// excludes one of its bound changes holds no point: its node LP, which holds
// the node's bounds with the global ones, has a column whose bounds cross.
// The finding is made for the node the LP moves to after a node; a worker
// whose batch then ends puts that node back in the store at its exchange and
// may take up another, which the finding does not concern.  On enigma at
// eight threads the better incumbents fix columns by their reduced costs and
// exclude nodes of the tree, and the opportunistic workers' batches end as an
// incumbent improves, one in a few runs right after such a finding: the runs
// repeat, each reaching the optimum (solve checks it), and a deterministic
// run at four threads meets the same check.
std::atomic<int> g_excluded_nodes{0};
std::atomic<int> g_excluded_with_points{0};   // closed as excluded with no crossing column
void note_excluded_node(const vrnlp *node_lp) {
  const ProblemData *d = node_lp->data;
  bool crossing = false;
  for (int j = 0; j < d->ncols && !crossing; ++j) crossing = d->lb[j] > d->ub[j] + 1e-9 * (1 + std::fabs(d->ub[j]));
  g_excluded_nodes.fetch_add(1);
  if (!crossing) g_excluded_with_points.fetch_add(1);
}

TEST(ParallelSearchExclusion, ANodeClosedByAGlobalFixingHoldsNoPoint) {
  g_excluded_nodes.store(0);
  g_excluded_with_points.store(0);
  mip_set_excluded_node_hook(note_excluded_node);
  for (int run = 0; run < 16 && !::testing::Test::HasFailure(); ++run) {
    SCOPED_TRACE(run);
    solve({"enigma", 8, 0}, -1);
  }
  solve({"enigma", 4, 0});
  mip_set_excluded_node_hook(nullptr);
  // Whether a run closes a node this way follows the threads' timing; a
  // machine on which none did says so rather than failing.
  if (g_excluded_nodes.load() == 0) std::printf("no run closed a node as excluded by a global fixing\n");
  EXPECT_EQ(g_excluded_with_points.load(), 0) << "of " << g_excluded_nodes.load();
}

// Root workers that cannot be started leave the master alone: the run still
// reaches the optimum.
TEST(ParallelRootStart, WorkersThatFailToStartLeaveTheMasterAlone) {
  mip_set_root_start_hook([](int) { return 1234; });
  for (int threads : {2, 4}) solve({"misc03", threads, 0});
  mip_set_root_start_hook(nullptr);
}

// A sub-MIP worker whose search workers cannot start ends its own search
// (its errors stay inside the worker): the master's run still ends at the
// optimum, and repeats.  On p0033 at eight threads the sub-MIP worker's
// search is reached (the test checks it tried to start workers).
TEST(ParallelRootStart, ASubMipSearchWhoseWorkersFailToStartLeavesTheMasterAlone) {
  g_main_thread = std::this_thread::get_id();
  g_nested_search_workers.store(0);
  mip_set_search_start_hook([](int k) {
    if (std::this_thread::get_id() == g_main_thread) return 0;
    g_nested_search_workers.fetch_add(1);
    return k > 0 ? 1234 : 0;
  });
  const Outcome first = solve({"p0033", 8, 0});
  const int refused = g_nested_search_workers.load();
  const Outcome next = solve({"p0033", 8, 0});
  mip_set_search_start_hook(nullptr);
  EXPECT_GT(refused, 0);
  miptest::expect_same_run(next, first);
}

// The workers run beside the root's whole work and are stopped only before
// its branching.  What the two points of a root with workers see (the
// master's exchange after its cut loop, then the workers' shutdown): the
// heuristic work charged so far, the trials' iteration limit (set once the
// root is processed, 0 before with the default STRONGITLIM), and at the
// shutdown whether a node was processed or stored (branching the root makes
// two), how many workers were started (none is stopped before the shutdown)
// and the search's thread count (their threads are still off it).
struct PhaseSeen {
  int calls[2] = {0, 0};
  int order_fault = 0;                // a shutdown came before the exchange after the cut loop
  int64_t heuristic_work[2] = {-1, -1};
  int64_t trial_limit[2] = {-1, -1};
  int64_t processed = -1, stored = -1;
  int live_workers = -1;
  int search_threads = -1;
};
PhaseSeen g_phases;

void note_phase(int phase, Environment *, vrnlp *working, MipObject *mip, const ParallelRootRecord *record) {
  PhaseSeen &p = g_phases;
  if (phase < 0 || phase > 1) return;
  p.calls[phase] += 1;
  if (phase == 1 && p.calls[0] == 0) p.order_fault = 1;
  p.heuristic_work[phase] = mip->heuristic_stats ? mip->heuristic_stats->slot[0].work_units : -1;
  const MipSearchRecord *rec = working->mip ? working->mip->search : nullptr;
  p.trial_limit[phase] = rec ? rec->strong_iteration_limit : -1;
  if (phase == 1) {
    p.processed = mip->counters[0];
    p.stored = mip->node_store ? mip_tree_open_count(mip->node_store) : 0;
    p.live_workers = 0;
    for (const RootWorkerTask *t : {record->feasibility, record->cutloop, record->submip}) p.live_workers += t != nullptr;
    p.search_threads = rec ? rec->mip_threads : -1;
  }
}

TEST(ParallelRootWork, WorkersRunUntilTheRootIsBranched) {
  for (const char *model : {"misc03", "stein27"}) {
    SCOPED_TRACE(model);
    g_phases = PhaseSeen{};
    mip_set_root_phase_hook(note_phase);
    solve({model, 4, 0});
    mip_set_root_phase_hook(nullptr);
    const PhaseSeen &p = g_phases;
    // One root with workers, the exchange after its cut loop first.
    ASSERT_EQ(p.calls[1], 1);
    EXPECT_EQ(p.calls[0], 1);
    EXPECT_EQ(p.order_fault, 0);
    // The workers were still running when the root's work after the cut
    // loop was done: the trials' limit is set and the root heuristics
    // charged work between the two points.
    EXPECT_EQ(p.trial_limit[0], 0);
    EXPECT_GT(p.trial_limit[1], 0);
    EXPECT_GT(p.heuristic_work[1], p.heuristic_work[0]);
    EXPECT_GT(p.live_workers, 0);
    EXPECT_LT(p.search_threads, 4);
    // and stopped before the root was branched on.
    EXPECT_EQ(p.processed, 0);
    EXPECT_EQ(p.stored, 0);
  }
}

// blend2 at four threads (deterministic): the sub-MIP worker's search closes
// the gap before the master's root is branched, and the master stops on the
// bound that worker proved.  The run reports that bound: optimal within the
// gap tolerances, the gap between the incumbent (the known optimum) and the
// bound closed, the bound not past the optimum (solve checks the optimum).
TEST(ParallelRootWork, AGapClosedByARootWorkerEndsWithItsBound) {
  const Outcome run = solve({"blend2", 4, 0});
  ASSERT_TRUE(run.status == 101 || run.status == 102) << run.status;
  miptest::MiplibModel m("blend2", [](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 4);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), run.status);
  double z = 0, bound = 0, epgap = 0, epagap = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  VRNgetdblparam(m.env, VRN_PARAM_EPGAP, &epgap);
  VRNgetdblparam(m.env, VRN_PARAM_EPAGAP, &epagap);
  EXPECT_LE(bound, z);
  EXPECT_LE(z - bound, std::max(epagap, epgap * (std::fabs(z) + 1e-10))) << "bound " << bound << ", incumbent " << z;
}

// misc03 at 2, 4 and 8 threads and enigma with an auxiliary root thread take
// three to five seconds a case: those rows run by hand (the other models run
// at every such setting, and p0033 once more with its sub-MIP worker's
// threads limited).
bool slow_case(const Case &c) {
  return (c.model == "misc03" && c.threads > 1 && c.limit == 0) || (c.model == "enigma" && c.aux > 0);
}

std::vector<Case> cases(bool slow) {
  std::vector<Case> v;
  for (const char *m : {"p0033", "misc03", "enigma", "khb05250"}) {
    // On enigma the master's root ends before the sub-MIP worker's does; on
    // misc03 the root's mode searches find the optimum, and the sub-MIP
    // worker's search never starts its workers.
    const bool nested = std::string(m) != "enigma" && std::string(m) != "misc03";
    for (int t : {2, 4, 8}) v.push_back({m, t, 0, t == 8 && nested});
    v.push_back({m, 1, 1});
  }
  v.push_back({"p0033", 8, 0, true, 2});
  std::erase_if(v, [slow](const Case &c) { return slow_case(c) != slow; });
  return v;
}

std::string case_name(const ::testing::TestParamInfo<Case> &i) {
  return i.param.model + "_" + std::to_string(i.param.threads) + "_" + std::to_string(i.param.aux) +
         (i.param.limit > 0 ? "_limit" + std::to_string(i.param.limit) : "");
}

INSTANTIATE_TEST_SUITE_P(Models, ParallelRoot, ::testing::ValuesIn(cases(false)), case_name);
INSTANTIATE_TEST_SUITE_P(Long, ParallelRoot, ::testing::ValuesIn(cases(true)), case_name);

// The sub-MIP worker searches a clone of the root with a copy of the master's
// MIP object, whose arrays of the user's priority order it keeps: with every
// integer column of p0033 in the order with one direction, then the other,
// each column dichotomy of the worker's search (sub-MIP depth 1; the only
// worker, the master's root heuristics none with a sub-MIP) that strong
// branching did not settle puts first the child of that direction.
struct WorkerBranches {
  std::mutex lock;
  char wanted = 0;
  int count = 0;
  int against = 0;
};
WorkerBranches g_worker_branches;

void record_worker_branch(int depth, int, char first_child, int strong_decided) {
  if (depth != 1 || strong_decided) return;
  std::lock_guard<std::mutex> g(g_worker_branches.lock);
  ++g_worker_branches.count;
  if (first_child != g_worker_branches.wanted) ++g_worker_branches.against;
}

TEST(ParallelRootOrder, SubMipWorkerBranchesByTheOrderDirection) {
  for (int direction : {1, -1}) {
    SCOPED_TRACE(direction);
    g_worker_branches.wanted = direction == 1 ? 'U' : 'D';
    g_worker_branches.count = g_worker_branches.against = 0;
    mip_set_branch_choice_hook(record_worker_branch);
    heur_set_test_filter(2);
    miptest::solve_and_capture(
        "p0033",
        [](VRNENVptr e) {
          VRNsetintparam(e, VRN_PARAM_THREADS, 8);
          VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
          VRNsetintparam(e, 2138, 2);
        },
        [direction](VRNENVptr e, VRNLPptr lp) { miptest::order_every_integer(e, lp, direction); });
    heur_set_test_filter(0);
    mip_set_branch_choice_hook(nullptr);
    EXPECT_GT(g_worker_branches.count, 0);
    EXPECT_EQ(g_worker_branches.against, 0);
  }
}

}  // namespace
