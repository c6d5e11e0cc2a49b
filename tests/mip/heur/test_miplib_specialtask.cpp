// The special heuristic tasks of the search.  In a pass after a restart the
// progress check schedules each task once: the first on a search without
// incumbent (VRN_PARAM_FPHEUR 0), the second on a pure 0-1 problem of mostly
// set-partitioning and set-packing rows with a gap above 1%, the third on a
// problem of at most 60 columns and 10 rows (hidden parameter 2202 on).  A
// hook counts the tasks that start.  Infeasible 0-1 equality systems of a few
// rows (their infeasibility found by the test's own enumeration) meet the
// first and the third trigger, 10teams of MIPLIB 3 the second (its tree
// grows enough for the progress check to restart the search, where enigma's
// dives, back at the kept sibling while no incumbent exists, close the tree
// in the first pass); the runs at the
// dynamic search (VRN_PARAM_MIPSEARCH 2, which arms the restarts) end as the
// enumeration or optima.tsv says, and repeat at one and at four threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mip/heur/special_tasks.h"
#include "mip/root/parallel_root.h"
#include "mip_check.h"
#include "parallel_run.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

std::atomic<int> g_runs[4];
// The environment whose search's tasks count: the searches of other
// environments (the parallel root's workers, which search a copy of the
// problem beside the root for as long as the root takes, sub-MIPs) are not
// the search the test runs.
std::atomic<const Environment *> g_search{nullptr};

// An incumbent callback that accepts every solution: a control callback.
int accept_incumbent(VRNCENVptr, void *, int, void *, double, double *, int *isfeas, int *action) {
  *isfeas = 1;
  *action = 0;
  return 0;
}

// Tasks started by the searches of other environments.
std::atomic<int> g_other_runs{0};

void count_task(const Environment *search_env, int task) {
  if (task < 1 || task > 3) return;
  if (search_env == g_search.load()) g_runs[task].fetch_add(1);
  else g_other_runs.fetch_add(1);
}

// The tasks the search of env (given here or to watch) starts while the
// hook is installed.
struct TaskCount {
  explicit TaskCount(VRNENVptr env = nullptr) {
    for (auto &r : g_runs) r.store(0);
    g_other_runs.store(0);
    watch(env);
    heur_set_special_task_hook(count_task);
  }
  void watch(VRNENVptr env) const { g_search.store(reinterpret_cast<const Environment *>(env)); }
  ~TaskCount() {
    heur_set_special_task_hook(nullptr);
    g_search.store(nullptr);
  }
  std::vector<int> runs() const { return {g_runs[1].load(), g_runs[2].load(), g_runs[3].load()}; }
};

uint64_t next_random(uint64_t *s) {
  *s = *s * 6364136223846793005ULL + 1442695040888963407ULL;
  return *s >> 33;
}

// rows 0-1 equality rows a_i x = b_i over k binaries, a_ij in [0, 99] and b_i
// half the row's sum, minimise the count of ones; feasible tells whether the
// enumeration (Gray code over the k binaries) found a solution.
struct EqualitySystem {
  int rows = 0, k = 0;
  std::vector<std::vector<double>> a;
  std::vector<double> b;
  bool feasible = false;
};

EqualitySystem equality_system(int rows, int k, uint64_t seed) {
  EqualitySystem t;
  t.rows = rows;
  t.k = k;
  uint64_t s = seed;
  t.a.assign(rows, std::vector<double>(k));
  for (int i = 0; i < rows; ++i) {
    long long sum = 0;
    for (int j = 0; j < k; ++j) sum += static_cast<long long>(t.a[i][j] = static_cast<double>(next_random(&s) % 100));
    t.b.push_back(static_cast<double>(sum / 2));
  }
  std::vector<long long> v(rows, 0);
  std::vector<int> x(k, 0);
  for (uint64_t g = 1; g < (uint64_t{1} << k) && !t.feasible; ++g) {
    const int j = __builtin_ctzll(g);
    x[j] ^= 1;
    bool all = true;
    for (int i = 0; i < rows; ++i) {
      v[i] += x[j] ? static_cast<long long>(t.a[i][j]) : -static_cast<long long>(t.a[i][j]);
      all = all && v[i] == static_cast<long long>(t.b[i]);
    }
    t.feasible = all;
  }
  return t;
}

struct SystemRun {
  int status = 0;
  long long nodes = 0;
  double ticks = 0;
  std::vector<int> tasks;
};

void expect_same(const SystemRun &a, const SystemRun &b, const std::string &what) {
  EXPECT_EQ(a.status, b.status) << what;
  EXPECT_EQ(a.nodes, b.nodes) << what;
  EXPECT_EQ(a.ticks, b.ticks) << what;
  EXPECT_EQ(a.tasks, b.tasks) << what;
}

// The solve of the system at the dynamic search on `threads` threads with
// the settings of more; an infeasible system must end 103.
SystemRun solve_system(const EqualitySystem &t, int threads, const std::function<void(VRNENVptr)> &more) {
  SystemRun r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
  VRNsetintparam(env, VRN_PARAM_MIPSEARCH, 2);
  // The separators that move bounds by their one-pivot penalties are off:
  // on these systems their moves close the tree before the first restart.
  VRNsetintparam(env, VRN_PARAM_FRACCUTS, -1);
  VRNsetintparam(env, VRN_PARAM_LANDPCUTS, -1);
  VRNsetintparam(env, VRN_PARAM_DISJCUTS, -1);
  if (more) more(env);
  VRNLPptr lp = VRNcreateprob(env, &st, "equalities");
  EXPECT_EQ(vtest::copy_dense_lp(env, lp, 1, std::vector<double>(t.k, 1.0), std::vector<double>(t.k, 0.0),
                                 std::vector<double>(t.k, 1.0), t.a, std::string(t.rows, 'E'), t.b, {}),
            0);
  EXPECT_EQ(VRNcopyctype(env, lp, std::string(t.k, 'B').c_str()), 0);
  {
    const TaskCount count(env);
    EXPECT_EQ(VRNmipopt(env, lp), 0);
    r.tasks = count.runs();
  }
  r.status = VRNgetstat(env, lp);
  r.nodes = VRNgetnodecnt(env, lp);
  VRNgetdettime(env, &r.ticks);
  EXPECT_FALSE(t.feasible);
  EXPECT_EQ(r.status, 103);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

struct SystemCase {
  int rows, k;
  uint64_t seed;
  int threads;
};

// Without an incumbent the first task runs once, then the third once on the
// tiny system; the system stays infeasible and the runs repeat.  The systems
// at four threads are ones whose first pass ends in a restart (on some systems
// the tree closes in the first pass, and no task runs).
TEST(SpecialTasks, FirstAndThirdTaskRunOnceOnATinySystemWithoutSolution) {
  for (const SystemCase &c : {SystemCase{3, 20, 11, 1}, SystemCase{4, 24, 39, 4}, SystemCase{4, 24, 27, 4}}) {
    const EqualitySystem t = equality_system(c.rows, c.k, c.seed);
    ASSERT_FALSE(t.feasible);
    const std::string what = std::to_string(c.rows) + "x" + std::to_string(c.k) + " at " +
                             std::to_string(c.threads) + " threads";
    const SystemRun first = solve_system(t, c.threads, {});
    EXPECT_EQ(first.tasks, (std::vector<int>{1, 0, 1})) << what;
    expect_same(solve_system(t, c.threads, {}), first, what);
  }
}

// The first root with workers of the watched search, held when its workers
// are about to be stopped until a search of another environment has started
// a special task (at most five minutes): the parallel root's feasibility
// worker searches the problem with a zero objective beside the root, with the
// restarts and tasks of its own search, for as long as the root takes.
std::atomic<bool> g_hold{false};

void hold_root(int phase, Environment *env, vrnlp *, MipObject *, const ParallelRootRecord *) {
  if (phase != 1 || env != g_search.load() || !g_hold.exchange(false)) return;
  for (int k = 0; k < 30000 && g_other_runs.load() == 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The tasks of a search are its own: those that the root's workers start in
// their searches, however far a slow root lets them go, do not count, and the
// held run repeats the one not held.
TEST(SpecialTasks, TasksOfTheRootWorkersAreNotTheSearchs) {
  const EqualitySystem t = equality_system(4, 24, 39);
  ASSERT_FALSE(t.feasible);
  const SystemRun plain = solve_system(t, 4, {});
  EXPECT_EQ(plain.tasks, (std::vector<int>{1, 0, 1}));
  g_hold.store(true);
  mip_set_root_phase_hook(hold_root);
  const SystemRun held = solve_system(t, 4, {});
  mip_set_root_phase_hook(nullptr);
  g_hold.store(false);
  EXPECT_GT(g_other_runs.load(), 0) << "no root worker started a task while the root was held";
  expect_same(held, plain, "4x24 at 4 threads, the root held");
}

// The triggers: no task without the restarts (MIPSEARCH 1, or 0 with a
// control callback; 0 alone is the dynamic search and runs them), no first
// task when the pump is set other than automatic, no third task with hidden
// parameter 2202 off or the node heuristics off (the first still runs).
TEST(SpecialTasks, NoTaskWhoseTriggerIsNotMet) {
  struct Row {
    const char *what;
    std::function<void(VRNENVptr)> settings;
    std::vector<int> tasks;
  };
  const Row table[] = {
      {"MIPSEARCH 0", [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_MIPSEARCH, 0); }, {1, 0, 1}},
      {"MIPSEARCH 0, incumbent callback",
       [](VRNENVptr e) {
         VRNsetintparam(e, VRN_PARAM_MIPSEARCH, 0);
         VRNsetincumbentcallbackfunc(e, accept_incumbent, nullptr);
       },
       {0, 0, 0}},
      {"MIPSEARCH 1", [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_MIPSEARCH, 1); }, {0, 0, 0}},
      {"FPHEUR 1", [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_FPHEUR, 1); }, {0, 0, 1}},
      {"FPHEUR -1", [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_FPHEUR, -1); }, {0, 0, 1}},
      {"2202 off", [](VRNENVptr e) { VRNsetintparam(e, 2202, 0); }, {1, 0, 0}},
      {"HEURFREQ -1", [](VRNENVptr e) { VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1); }, {1, 0, 0}},
  };
  const EqualitySystem t = equality_system(3, 20, 11);
  ASSERT_FALSE(t.feasible);
  for (const Row &r : table) EXPECT_EQ(solve_system(t, 1, r.settings).tasks, r.tasks) << r.what;
}

// 10teams (pure 0-1, mostly partitioning rows) gets the second task once
// after its restart, not with the node heuristics off; the search branches on
// the least infeasible column (VRN_PARAM_VARSEL -1) so that its tree grows
// enough for the progress check to restart it (the default rule closes the
// tree in its first pass), and without Gomory fractional and lift-and-project
// cuts (VRN_PARAM_FRACCUTS, VRN_PARAM_LANDPCUTS -1: their penalty bound moves
// settle 10teams at its root) so that the gap after the restart is above the
// trigger's 1% (with them the first pass ends with an incumbent of 928 against
// a bound of 924, a gap of 0.43%); a run without a tick limit reaches the optimum
// of optima.tsv, a run with one (the node heuristics off leave 10teams' tree
// open for many minutes; both restarts come within 4,000 ticks) ends with no
// bound beyond the optimum; the incumbent is checked on the model as read.
// With `repeat` each run is made twice and must repeat.
struct SecondTaskRow {
  int threads;
  long long heurfreq;
  int second;       // second tasks expected; -1 not fixed
  double dettilim;  // deterministic time limit; 0 for none
};

void expect_second_tasks(std::initializer_list<SecondTaskRow> rows, bool repeat) {
  for (const SecondTaskRow &row : rows) {
    const auto run = [&] {
      const TaskCount count;
      const auto settings = [&](VRNENVptr e) {
        count.watch(e);
        VRNsetintparam(e, VRN_PARAM_THREADS, row.threads);
        VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
        VRNsetintparam(e, VRN_PARAM_MIPSEARCH, 2);
        VRNsetintparam(e, VRN_PARAM_VARSEL, -1);
        VRNsetintparam(e, VRN_PARAM_FRACCUTS, -1);
        VRNsetintparam(e, VRN_PARAM_LANDPCUTS, -1);
        // Seed 0: under the default seed the root's optimal-face search settles
        // 10teams there (no restart), and without that search the tree takes
        // ten times as long.
        VRNsetintparam(e, VRN_PARAM_RANDOMSEED, 0);
        VRNsetlongparam(e, VRN_PARAM_HEURFREQ, row.heurfreq);
        if (row.dettilim > 0) VRNsetdblparam(e, VRN_PARAM_DETTILIM, row.dettilim);
      };
      if (row.dettilim <= 0) {
        const miptest::RunOutcome o = miptest::solve_and_capture("10teams", settings);
        return std::make_pair(o, count.runs());
      }
      double optimum = 0;
      EXPECT_TRUE(vtest::known_optimum("miplib3", "10teams", &optimum));
      miptest::MiplibModel m("10teams", settings);
      EXPECT_EQ(m.read, 0);
      const miptest::RunOutcome o = miptest::capture_run(m, [&] {
        EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
        miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
      });
      return std::make_pair(o, count.runs());
    };
    const std::string what = "10teams at " + std::to_string(row.threads) + " threads, HEURFREQ " +
                             std::to_string(row.heurfreq);
    const auto first = run();
    ASSERT_FALSE(::testing::Test::HasFailure()) << what;
    EXPECT_LE(first.second[1], 1) << what;
    if (row.second >= 0) {
      EXPECT_EQ(first.second[1], row.second) << what;
    }
    if (!repeat) continue;
    const auto again = run();
    miptest::expect_same_run(again.first, first.first);
    EXPECT_EQ(again.second, first.second) << what;
  }
}

// One thread with the node heuristics on: the second task runs once.
TEST(SpecialTasks, SecondTaskOnAPartitioningModel) { expect_second_tasks({{1, 0, 1, 0}}, false); }

// Also with the node heuristics off (no second task) and at four threads;
// every run repeats.
TEST(LongSpecialTasks, SecondTaskOnAPartitioningModelAtOneAndFourThreadsRepeats) {
  expect_second_tasks({{1, 0, 1, 0}, {1, -1, 0, 20000}, {4, 0, -1, 0}}, true);
}

}  // namespace
