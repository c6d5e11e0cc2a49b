// The parallel root's workers on small MIPs: the auxiliary-thread count on a
// thread team, the feasibility worker's point reaching the master through the
// hub (feasible on the model, no better than the enumerated optimum), the
// worker mask, and a worker that fails to start leaving the master alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/root/parallel_root.h"
#include "mip/records/search_record.h"
#include "busy_thread.h"
#include "mip_check.h"
#include "mip_fixture.h"
#include "problem/model/predicates.h"
#include "runtime/runtime.h"
#include "mip/records/threads.h"

namespace {

// The auxiliary-thread count read on thread 0 of a team of four (three idle
// threads) for each setting, and outside any team.
struct CountCase {
  int aux;    // VRN_PARAM_AUXROOTTHREADS
  int kind;   // LP method
  int flag;
  int in_team;
};

int count_body(Environment *env, OptimizerJob *job) {
  auto *c = static_cast<const CountCase *>(job->data);
  env->mip_params->auxrootthreads = c->aux;
  return mip_aux_root_thread_count(env, nullptr, c->kind, c->flag);
}

TEST(RootWorkers, AuxiliaryThreadCount) {
  const struct {
    CountCase c;
    int expected;
  } cases[] = {
      {{2, 1, 0, 1}, 2},    // asked for: at most the idle threads
      {{5, 1, 0, 1}, 3},
      {{-1, 1, 0, 1}, 0},   // none
      {{0, 1, 0, 1}, 3},    // automatic: every idle thread
      {{0, 0, 0, 1}, 3},
      {{0, 4, 0, 1}, 1},    // barrier: the barrier threads (all when unset) keep the others
      {{2, 1, 0, 0}, 0},    // no team, no idle thread
      {{0, 1, 0, 0}, 0},
  };
  int st = 0;
  VRNENVptr e = VRNopenVIRNO(&st);
  Environment *env = reinterpret_cast<Environment *>(e);
  for (const auto &k : cases) {
    SCOPED_TRACE(testing::Message() << k.c.aux << " " << k.c.kind << " " << k.c.in_team);
    OptimizerJob job{nullptr, 0, const_cast<CountCase *>(&k.c)};
    const int n = k.c.in_team ? thr_run_on_new_team(env, &job, count_body, 4, 1) : count_body(env, &job);
    EXPECT_EQ(n, k.expected);
  }
  VRNcloseVIRNO(&e);
}

// The auxiliary-thread count on thread 0 of a team of four while another task
// holds members: a deterministic team sizes the workers by its size (the held
// threads came back or not by the machine's timing), an opportunistic one by
// the threads idle now.
struct HeldCase {
  int held;
  int det;
};

int held_body(Environment *env, OptimizerJob *job) {
  auto *c = static_cast<const HeldCase *>(job->data);
  env->mip_params->auxrootthreads = 0;
  std::optional<miptest::BusyTeamThread> busy;
  if (c->held) {
    busy.emplace(env, c->held);
    if (!busy->started()) return -1;
  }
  return mip_aux_root_thread_count(env, nullptr, 1, 0) * 10 + mip_threads_beside_caller(env);
}

TEST(RootWorkers, AuxiliaryThreadCountIgnoresHeldThreadsWhenDeterministic) {
  const struct {
    HeldCase c;
    int expected;   // count * 10 + threads beside the caller
  } cases[] = {
      {{1, 1}, 33}, {{2, 1}, 33}, {{0, 1}, 33},
      {{1, 0}, 22}, {{2, 0}, 11}, {{0, 0}, 33},
  };
  int st = 0;
  VRNENVptr e = VRNopenVIRNO(&st);
  Environment *env = reinterpret_cast<Environment *>(e);
  for (const auto &k : cases) {
    SCOPED_TRACE(testing::Message() << "held " << k.c.held << " deterministic " << k.c.det);
    OptimizerJob job{nullptr, 0, const_cast<HeldCase *>(&k.c)};
    EXPECT_EQ(thr_run_on_new_team(env, &job, held_body, 4, k.c.det), k.expected);
  }
  VRNcloseVIRNO(&e);
}

// max 5x0 + 4x1 + 3x2 + 2y over binaries x and an integer y in [0, 3] with
// 2x0 + 3x1 + x2 + y <= 4 and x0 + x1 >= 1.
struct Knapsack : miptest::DenseMip {
  explicit Knapsack(std::initializer_list<std::pair<int, int>> params)
      : miptest::DenseMip({0, 0, 0, 0}, {1, 1, 1, 3}, "BBBI", {{2, 3, 1, 1}, {1, 1, 0, 0}}, "LG", {4, 1},
                          {-5, -4, -3, -2}, params) {
    prepare();
  }
};

// The master's root work: a long stretch of ticks, so that in deterministic
// mode the workers' exchanges come first.  It notes which workers run.
struct Started {
  bool feasibility = false, submip = false, cutloop = false;
};

int long_root(Environment *env, ParallelRootRecord *workers, void *data) {
  auto *s = static_cast<Started *>(data);
  s->feasibility = workers && workers->feasibility;
  s->submip = workers && workers->submip;
  s->cutloop = workers && workers->cutloop;
  clk_charge(env_counter(env), 1ULL << 40);
  return 0;
}

int g_failing_start(int) { return 1234; }

// Which workers start (mask, threads, lazy constraints, memory emphasis), and
// the point that reaches the master: feasible on the model and never better
// than the enumerated optimum; the sub-MIP worker, given the time, brings the
// optimum itself.  The cut-loop worker's root heuristics may find a point too.
TEST(RootWorkers, WorkerPointsReachTheMaster) {
  const miptest::SmallMip model{"knapsack", 1,  {-5, -4, -3, -2}, {0, 0, 0, 0}, {1, 1, 1, 3},
                                {{2, 3, 1, 1}, {1, 1, 0, 0}}, "LG", {4, 1}, "BBBI"};
  double best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(model, &best));
  // The same model with the lazy constraint x0 <= 0 as a row.
  miptest::SmallMip lazy_model = model;
  lazy_model.rows.push_back({1, 0, 0, 0});
  lazy_model.sense += "L";
  lazy_model.rhs.push_back(0);
  double lazy_best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(lazy_model, &lazy_best));
  ASSERT_GT(lazy_best, best + 1e-6);   // the lazy constraint cuts the optimum off
  const struct {
    int mask;            // hidden parameter 2138
    int threads;
    bool failing_start;  // the test hook refuses every start
    bool lazy;           // the model has a lazy constraint (x0 <= 0), which a clone would not see
    int memory_emphasis;
    bool feasibility, submip, cutloop;
  } cases[] = {
      {0, 2, false, false, 0, false, true, false},   // one auxiliary thread: the sub-MIP worker takes it
      {0, 3, false, false, 0, true, true, false},    // two: the cut-loop worker needs a second beside it
      {0, 4, false, false, 0, true, true, true},
      {0, 4, false, false, 1, true, true, false},    // no cut-loop worker under memory emphasis
      {4, 2, false, false, 0, true, false, false},
      {2, 2, false, false, 0, false, true, false},
      {8, 2, false, false, 0, false, false, true},
      {8, 4, false, false, 0, false, false, true},
      {10, 2, false, false, 0, false, true, false},  // the sub-MIP worker may start: it takes the one thread
      {10, 3, false, false, 0, false, true, true},
      {-1, 4, false, false, 0, false, false, false},
      {0, 3, true, false, 0, false, false, false},
      // The clone carries the lazy constraint and the workers' searches
      // enforce it (the cut-loop worker needs a third thread).
      {0, 3, false, true, 0, true, true, false},
      {2, 2, false, true, 0, false, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mask << " " << c.threads << " " << c.failing_start << " " << c.lazy << " "
                                    << c.memory_emphasis);
    Knapsack m({{VRN_PARAM_THREADS, c.threads},
                {VRN_PARAM_PARALLELMODE, 1},
                {2138, c.mask},
                {VRN_PARAM_MEMORYEMPHASIS, c.memory_emphasis}});
    if (c.lazy) {
      const double rhs = 0, val = 1;
      const int beg = 0, ind = 0;
      ASSERT_EQ(VRNaddlazyconstraints(m.env, m.lp, 1, 1, &rhs, "L", &beg, &ind, &val, nullptr), 0);
      m.prepare();   // the change dropped the MIP object
    }
    if (c.failing_start) mip_set_root_start_hook(g_failing_start);
    Started started;
    const int st = mip_run_parallel_root(m.environment(), m.record(), m.record(), m.object(), 1, long_root, &started);
    mip_set_root_start_hook(nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(started.feasibility, c.feasibility);
    EXPECT_EQ(started.submip, c.submip);
    EXPECT_EQ(started.cutloop, c.cutloop);
    IncumbentHolder *h = m.object()->incumbent;
    const bool exists = mip_incumbent_exists(h, nullptr) != 0;
    if (c.feasibility || c.submip) {
      ASSERT_TRUE(exists);
    } else if (!c.cutloop) {
      ASSERT_FALSE(exists);
    }
    if (!exists) continue;
    std::vector<double> x(4);
    ASSERT_EQ(mip_read_incumbent_x(m.environment(), h, x.data()), 0);
    const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, x, 1e-9);
    EXPECT_TRUE(check.feasible) << check.why;
    // The objective is the model's, not the feasibility worker's zero objective.
    EXPECT_NEAR(mip_incumbent_objective(h), check.objective, 1e-9);
    const double optimum = c.lazy ? lazy_best : best;
    EXPECT_GE(mip_incumbent_objective(h), optimum - 1e-9);
    if (c.lazy) {
      EXPECT_LE(x[0], 1e-6);   // the lazy row holds
    }
    if (c.submip) {
      EXPECT_NEAR(mip_incumbent_objective(h), optimum, 1e-9);
    }
  }
}

// The start gates, read on thread 0 of a team of four (three idle threads)
// with every start counted by the test hook: the number of workers started,
// the search record's thread count while the workers run (one less for each),
// and that count back after they stop.
std::atomic<int> g_starts{0};
int g_counting_start(int) {
  g_starts.fetch_add(1);
  return 0;
}
void g_lazy_callback(void) {}

struct GateCase {
  const char *name;
  bool busy_thread;        // the calling task runs a task of its own on a second thread
  bool lazy_working;       // the working problem (also the calling one) has a lazy constraint
  bool lazy_calling;       // a calling problem other than the working one has a lazy constraint
  bool lazy_callback;
  bool incumbent_callback;
  int mask;                // hidden parameter 2138
  int cuts_expected;
  int starts;
};

struct GateRun {
  const GateCase *c;
  vrnlp *calling;
  vrnlp *working;
  MipObject *mip;
  int starts = -1;
  int threads_before = -1, threads_during = -1, threads_after = -1;
  int status = -1;
  int finish_status = -1;
};

int gate_body(Environment *env, OptimizerJob *job) {
  auto *g = static_cast<GateRun *>(job->data);
  ThreadTeam *team = thr_get_current_team(env->thread_context);
  std::optional<miptest::BusyTeamThread> busy;
  if (g->c->busy_thread && !busy.emplace(env).started()) return -1;
  MipSearchRecord *search = g->working->mip->search;
  g->threads_before = search->mip_threads;
  g_starts.store(0);
  ParallelRootRecord *record = nullptr;
  g->status = mip_start_root_workers(env, team, g->calling, g->working, g->mip, g->c->cuts_expected, &record);
  g->starts = g_starts.load();
  g->threads_during = search->mip_threads;
  g->finish_status = mip_finish_root_workers(env, g->working, g->mip, &record);
  g->threads_after = search->mip_threads;
  return 0;
}

TEST(RootWorkers, StartGates) {
  const GateCase cases[] = {
      {"alone on its team: all three", false, false, false, false, false, 0, 1, 3},
      {"caller holds two threads", true, false, false, false, false, 0, 1, 0},
      {"no cuts expected", false, false, false, false, false, 0, 0, 0},
      {"mask -1", false, false, false, false, false, -1, 1, 0},
      {"mask 4: feasibility only", false, false, false, false, false, 4, 1, 1},
      {"incumbent callback", false, false, false, false, true, 0, 1, 0},
      {"lazy constraint the clone carries", false, true, false, false, false, 0, 1, 3},
      {"lazy constraint of a reduced calling problem", false, false, true, false, false, 0, 1, 0},
      {"lazy callback", false, false, false, true, false, 0, 1, 0},
  };
  for (const GateCase &c : cases) {
    SCOPED_TRACE(c.name);
    Knapsack m({{VRN_PARAM_THREADS, 4}, {VRN_PARAM_PARALLELMODE, 1}, {2138, c.mask}});
    Knapsack calling({{VRN_PARAM_THREADS, 1}});
    const double rhs = 0, val = 1;
    const int beg = 0, ind = 0;
    if (c.lazy_working) {
      ASSERT_EQ(VRNaddlazyconstraints(m.env, m.lp, 1, 1, &rhs, "L", &beg, &ind, &val, nullptr), 0);
      m.prepare();
    }
    if (c.lazy_calling) {
      ASSERT_EQ(VRNaddlazyconstraints(calling.env, calling.lp, 1, 1, &rhs, "L", &beg, &ind, &val, nullptr), 0);
    }
    if (!m.record()->mip->search) {
      ASSERT_EQ(mip_create_search_record(m.environment(), m.record()), 0);
    }
    m.record()->mip->search->mip_threads = 4;
    MipCallbackSlots &slots = m.environment()->mip_params->callbacks;
    if (c.lazy_callback) slots.lazy = g_lazy_callback;
    if (c.incumbent_callback) slots.incumbent = g_lazy_callback;
    GateRun run;
    run.c = &c;
    run.calling = c.lazy_calling ? calling.record() : m.record();
    run.working = m.record();
    run.mip = m.object();
    mip_set_root_start_hook(g_counting_start);
    OptimizerJob job{nullptr, 0, &run};
    const int st = thr_run_on_new_team(m.environment(), &job, gate_body, 4, 0);
    mip_set_root_start_hook(nullptr);
    slots.lazy = nullptr;
    slots.incumbent = nullptr;
    ASSERT_EQ(st, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.finish_status, 0);
    EXPECT_EQ(run.starts, c.starts);
    EXPECT_EQ(run.threads_before, 4);
    EXPECT_EQ(run.threads_during, 4 - c.starts);
    EXPECT_EQ(run.threads_after, 4);
  }
}

}  // namespace

namespace {

// The sub-MIP worker's threads, read through the start hook on thread 0 of a
// team: by the nonzeros of the model, memory emphasis and the auxiliary
// threads left (the team's size minus one, less the threads of the workers
// started before it), never more than the search's thread count.
std::vector<int> g_start_threads;
bool g_refuse_starts = false;
int g_recording_start(int threads) {
  g_start_threads.push_back(threads);
  return g_refuse_starts ? 1234 : 0;
}

// A binary model of `columns` columns over two full rows (2 * columns
// nonzeros): at most half of the columns in the first, at least one in the
// second.
struct Wide : miptest::DenseMip {
  Wide(int columns, std::initializer_list<std::pair<int, int>> params)
      : miptest::DenseMip(std::vector<double>(columns, 0.0), std::vector<double>(columns, 1.0),
                          std::string(columns, 'B').c_str(),
                          {std::vector<double>(columns, 1.0), std::vector<double>(columns, 1.0)}, "LG",
                          {columns / 2.0, 1}, std::vector<double>(columns, -1.0), params) {
    prepare();
  }
};

struct ThreadRun {
  vrnlp *working;
  MipObject *mip;
  int search_threads;
  std::vector<int> starts;
  int during = -1, after = -1;
};

int thread_body(Environment *env, OptimizerJob *job) {
  auto *r = static_cast<ThreadRun *>(job->data);
  ThreadTeam *team = thr_get_current_team(env->thread_context);
  MipSearchRecord *search = r->working->mip->search;
  search->mip_threads = r->search_threads;
  g_start_threads.clear();
  ParallelRootRecord *record = nullptr;
  const int st = mip_start_root_workers(env, team, r->working, r->working, r->mip, 1, &record);
  r->starts = g_start_threads;
  r->during = search->mip_threads;
  const int finish = mip_finish_root_workers(env, r->working, r->mip, &record);
  r->after = search->mip_threads;
  return st ? st : finish;
}

TEST(RootWorkers, SubMipWorkerThreads) {
  const struct {
    const char *name;
    int columns;           // 2 * columns nonzeros
    int memory_emphasis;
    int team;              // threads of the team: team - 1 auxiliary ones
    int mask;              // hidden parameter 2138
    int search_threads;    // the search record's thread count
    bool refuse;           // the hook refuses the starts (nothing runs)
    std::vector<int> starts;   // the threads of each worker started, in order
  } cases[] = {
      {"small model: every auxiliary thread", 50, 0, 4, 2, 4, true, {3}},
      {"memory emphasis: one", 50, 1, 4, 2, 4, true, {1}},
      {"above 10000 nonzeros: at most four", 5001, 0, 7, 2, 7, true, {4}},
      {"above 10000 nonzeros, fewer left", 5001, 0, 3, 2, 3, true, {2}},
      {"10000 nonzeros: no cap", 5000, 0, 7, 2, 7, true, {6}},
      {"above 100000 nonzeros: one", 50001, 0, 7, 2, 7, true, {1}},
      {"the search's thread count caps it", 50, 0, 7, 2, 3, true, {3}},
      // The feasibility and cut-loop workers take one thread each first.
      {"after the two one-thread workers", 50, 0, 6, 0, 6, false, {1, 1, 3}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Wide m(c.columns, {{VRN_PARAM_THREADS, c.team},
                       {VRN_PARAM_PARALLELMODE, 1},
                       {2138, c.mask},
                       {VRN_PARAM_MEMORYEMPHASIS, c.memory_emphasis}});
    if (!m.record()->mip->search) {
      ASSERT_EQ(mip_create_search_record(m.environment(), m.record()), 0);
    }
    ThreadRun run{m.record(), m.object(), c.search_threads, {}};
    g_refuse_starts = c.refuse;
    mip_set_root_start_hook(g_recording_start);
    OptimizerJob job{nullptr, 0, &run};
    const int st = thr_run_on_new_team(m.environment(), &job, thread_body, c.team, 1);
    mip_set_root_start_hook(nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(run.starts, c.starts);
    int taken = 0;
    if (!c.refuse)
      for (int k : c.starts) taken += k;
    EXPECT_EQ(run.during, c.search_threads - taken);
    EXPECT_EQ(run.after, c.search_threads);
  }
}

// The sub-MIP worker's settings, read through the set-up hook (the start is
// refused, so nothing runs): the branching and node selection rules of the
// master's search record (not the master's parameters), every display off,
// traditional branch and cut without cuts, presolve or pool, and the
// master's cutoff.
struct SubMipSettings {
  int varsel = 99, nodesel = 99, mipsearch = 99, strongitlim = 99, cutpass = 99, preind = 99, pool = 99;
  int mipdisplay = 99, simdisplay = 99, bardisplay = 99, netdisplay = 99, siftdisplay = 99, h1043 = 99;
  int mircuts = 99, zerohalf = 99, reduce = 99, depth = -1;
  int64_t h2116 = 99;
  double h2158 = 0, cutup = 0;
};
SubMipSettings g_submip_settings;
int g_submip_setups = 0;

void g_reading_setup(const RootWorkerTask *task) {
  Environment *w = task->env;
  SubMipSettings &s = g_submip_settings;
  int32_t v = 0;
  int64_t l = 0;
  auto get = [&](int p, int *out) {
    if (prm_get_int(w, p, &v) == 0) *out = v;
  };
  auto get_long = [&](int p, int *out) {
    if (prm_get_long(w, p, &l) == 0) *out = static_cast<int>(l);
  };
  get(VRN_PARAM_VARSEL, &s.varsel);
  get(VRN_PARAM_NODESEL, &s.nodesel);
  get(VRN_PARAM_MIPSEARCH, &s.mipsearch);
  get_long(VRN_PARAM_STRONGITLIM, &s.strongitlim);
  get_long(VRN_PARAM_CUTPASS, &s.cutpass);
  get(VRN_PARAM_PREIND, &s.preind);
  get(VRN_PARAM_SOLNPOOLCAPACITY, &s.pool);
  get(VRN_PARAM_MIPDISPLAY, &s.mipdisplay);
  get(VRN_PARAM_SIMDISPLAY, &s.simdisplay);
  get(VRN_PARAM_BARDISPLAY, &s.bardisplay);
  get(VRN_PARAM_NETDISPLAY, &s.netdisplay);
  get(VRN_PARAM_SIFTDISPLAY, &s.siftdisplay);
  get(1043, &s.h1043);
  get(VRN_PARAM_MIRCUTS, &s.mircuts);
  get(VRN_PARAM_ZEROHALFCUTS, &s.zerohalf);
  get(VRN_PARAM_REDUCE, &s.reduce);
  if (prm_get_long(w, 2116, &l) == 0) s.h2116 = l;
  prm_get_double(w, 2158, &s.h2158);
  prm_get_double(w, VRN_PARAM_CUTUP, &s.cutup);
  s.depth = w->sub_mip_depth;
  ++g_submip_setups;
}

TEST(RootWorkers, SubMipWorkerSettings) {
  const struct {
    const char *name;
    int record_varsel, record_nodesel;   // the master's search record
  } cases[] = {
      {"minimum infeasibility, depth first", -1, 0},
      {"maximum infeasibility, best bound", 1, 1},
      {"pseudocosts, best estimate", 2, 2},
      {"strong branching, alternative best estimate", 3, 3},
      {"pseudo reduced costs, best bound", 4, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The master's own parameters differ from its record's rules.
    Wide m(50, {{VRN_PARAM_THREADS, 4},
                {VRN_PARAM_PARALLELMODE, 1},
                {2138, 2},
                {VRN_PARAM_VARSEL, 0},
                {VRN_PARAM_NODESEL, c.record_nodesel == 1 ? 2 : 1},
                {VRN_PARAM_BARDISPLAY, 2},
                {VRN_PARAM_SIFTDISPLAY, 2},
                {VRN_PARAM_REDUCE, 3}});
    ASSERT_EQ(prm_set_double(m.environment(), VRN_PARAM_CUTUP, 123.5), 0);
    if (!m.record()->mip->search) {
      ASSERT_EQ(mip_create_search_record(m.environment(), m.record()), 0);
    }
    MipSearchRecord *rec = m.record()->mip->search;
    rec->variable_select = c.record_varsel;
    rec->node_select = c.record_nodesel;
    ThreadRun run{m.record(), m.object(), 4, {}};
    g_refuse_starts = true;
    g_submip_settings = SubMipSettings{};
    g_submip_setups = 0;
    mip_set_root_start_hook(g_recording_start);
    mip_set_submip_setup_hook(g_reading_setup);
    OptimizerJob job{nullptr, 0, &run};
    const int st = thr_run_on_new_team(m.environment(), &job, thread_body, 4, 1);
    mip_set_submip_setup_hook(nullptr);
    mip_set_root_start_hook(nullptr);
    g_refuse_starts = false;
    EXPECT_EQ(st, 0);
    ASSERT_EQ(g_submip_setups, 1);
    const SubMipSettings &s = g_submip_settings;
    EXPECT_EQ(s.varsel, c.record_varsel);
    EXPECT_EQ(s.nodesel, c.record_nodesel);
    EXPECT_EQ(s.mipsearch, 1);
    EXPECT_EQ(s.strongitlim, 1);
    EXPECT_EQ(s.cutpass, -1);
    EXPECT_EQ(s.preind, 0);
    EXPECT_EQ(s.pool, 0);
    for (int d : {s.mipdisplay, s.simdisplay, s.bardisplay, s.netdisplay, s.siftdisplay, s.h1043}) EXPECT_EQ(d, 0);
    EXPECT_EQ(s.mircuts, -1);
    EXPECT_EQ(s.zerohalf, -1);
    EXPECT_EQ(s.reduce, 1);
    EXPECT_EQ(s.h2116, -1);
    EXPECT_EQ(s.h2158, 64);
    EXPECT_EQ(s.cutup, 123.5);
    EXPECT_EQ(s.depth, m.environment()->sub_mip_depth + 1);
  }
}

}  // namespace

namespace {

// A working problem whose scaling is applied in place: the workers' clones
// carry its factors, so their points mean what the master's do.  A model of
// badly scaled rows (max 5x0 + 4x1 + 3x2 + 2y, 2000x0 + 3000x1 + 1000x2 +
// 1000y <= 4000, 0.001x0 + 0.001x1 >= 0.001) is scaled, then solved at the
// root with the workers beside it: the point that reaches the master is
// feasible on the model as read, and the sub-MIP worker brings the
// enumerated optimum.
TEST(RootWorkers, ScaledWorkingProblem) {
  const miptest::SmallMip model{"scaled knapsack", 1, {-5, -4, -3, -2}, {0, 0, 0, 0}, {1, 1, 1, 3},
                                {{2000, 3000, 1000, 1000}, {0.001, 0.001, 0, 0}}, "LG", {4000, 0.001}, "BBBI"};
  double best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(model, &best));
  for (int mask : {0, 2}) {
    SCOPED_TRACE(mask);
    miptest::DenseMip m({0, 0, 0, 0}, {1, 1, 1, 3}, "BBBI", {{2000, 3000, 1000, 1000}, {0.001, 0.001, 0, 0}}, "LG",
                        {4000, 0.001}, {-5, -4, -3, -2},
                        {{VRN_PARAM_THREADS, 4}, {VRN_PARAM_PARALLELMODE, 1}, {2138, mask}});
    lp_scale_problem(m.environment(), m.record(), 0);
    ASSERT_TRUE(lp_is_scaled(m.record()));
    m.prepare();
    Started started;
    const int st = mip_run_parallel_root(m.environment(), m.record(), m.record(), m.object(), 1, long_root, &started);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(started.submip);
    ASSERT_TRUE(lp_is_scaled(m.record()));
    IncumbentHolder *h = m.object()->incumbent;
    ASSERT_TRUE(mip_incumbent_exists(h, nullptr));
    std::vector<double> x(4);
    ASSERT_EQ(mip_read_incumbent_x(m.environment(), h, x.data()), 0);
    const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, x, 1e-9);
    EXPECT_TRUE(check.feasible) << check.why;
    EXPECT_NEAR(mip_incumbent_objective(h), check.objective, 1e-9);
    EXPECT_NEAR(mip_incumbent_objective(h), best, 1e-9);
  }
}

}  // namespace

namespace {

// The master's root work after its cut loop, seen from a root body: after a
// long stretch of ticks (the workers' exchanges come first in deterministic
// mode) the exchange after the cut loop brings the workers' point to the
// master while every worker started is still held by the record (none is
// stopped before the body returns); inside the team the body runs on the
// team's thread context, aside from it on the search's own (none), and back
// on the team's after the aside scope.  Without a team (one thread) the
// aside scope changes nothing and the exchange is nothing.
struct AfterCuts {
  vrnlp *working = nullptr;
  MipObject *mip = nullptr;
  bool in_team = false;
  bool aside_outside = false;   // the context inside the aside scope is the search's own (none)
  bool restored = false;
  int exchange_status = -1;
  bool point_before_stop = false;
  int workers_held = 0;
};

int after_cut_loop_body(Environment *env, ParallelRootRecord *workers, void *data) {
  auto *a = static_cast<AfterCuts *>(data);
  clk_charge(env_counter(env), 1ULL << 40);
  ThreadContext *team = env->thread_context;
  a->in_team = team != nullptr;
  a->exchange_status = mip_root_cut_loop_done(env, a->working, a->mip, workers, 0);
  a->point_before_stop = mip_incumbent_exists(a->mip->incumbent, nullptr) != 0;
  a->workers_held = workers ? (workers->feasibility != nullptr) + (workers->submip != nullptr) +
                                  (workers->cutloop != nullptr)
                            : 0;
  {
    RootTeamAside aside(env);
    a->aside_outside = env->thread_context == nullptr;
  }
  a->restored = env->thread_context == team;
  return 0;
}

TEST(RootWorkers, ExchangeAfterTheCutLoopLeavesTheWorkersRunning) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Knapsack m({{VRN_PARAM_THREADS, threads}, {VRN_PARAM_PARALLELMODE, 1}, {2138, 0}});
    AfterCuts a;
    a.working = m.record();
    a.mip = m.object();
    const int st =
        mip_run_parallel_root(m.environment(), m.record(), m.record(), m.object(), 1, after_cut_loop_body, &a);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(a.exchange_status, 0);
    EXPECT_TRUE(a.aside_outside);
    EXPECT_TRUE(a.restored);
    EXPECT_EQ(a.in_team, threads > 1);
    if (threads == 1) {
      EXPECT_EQ(a.workers_held, 0);
      continue;
    }
    EXPECT_EQ(a.workers_held, 3);
    ASSERT_TRUE(a.point_before_stop);
    // The point the master took is feasible on the model.
    std::vector<double> x(4);
    ASSERT_EQ(mip_read_incumbent_x(m.environment(), m.object()->incumbent, x.data()), 0);
    const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, x, 1e-9);
    EXPECT_TRUE(check.feasible) << check.why;
  }
}

}  // namespace
