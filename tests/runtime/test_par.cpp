// Tests of the parallel front: thread counts, running bodies inline and on a
// team with deterministic time carried across, tasks on sub-teams, fork-join for
// environments, cancellation, thread hooks and the generic spin lock.
//
// Scenarios that start threads run on a helper thread with a bound; the process
// ends with a message when one does not finish.  No test asserts a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "runtime/callback.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/intstatus.h"
#include "runtime/message.h"
#include "mt/mt.h"
#include "runtime/par.h"
#include "runtime/param.h"
#include "test_support.h"
#include "thread_support.h"

namespace {

using vtest::RunBounded;
using vtest::SpinUntil;

uint64_t Count(Environment *env) { return thr_count_load(env->counters->current); }

// A body given as a std::function through the job's data.
using BodyFn = std::function<int(Environment *)>;
int CallBody(Environment *env, OptimizerJob *job) { return (*static_cast<BodyFn *>(job->data))(env); }

int RunOn(Environment *env, int n, bool det, BodyFn body, void *problem = nullptr, int kind = 0) {
  OptimizerJob job = {problem, kind, &body};
  return thr_run_on_team(env, &job, CallBody, n, det ? 1 : 0);
}

void DummyCallback() {}

}  // namespace

// ---------------------------------------------------------------------------
// Thread counts

// At the default counts the ten MIP callback functions (general MIP, branch,
// branch without solution, lazy constraint, user cut, heuristic, incumbent,
// solve, delete node, node) keep the MIP search on one thread; the
// informational callback and the search's own progress hook only observe and
// leave the count as it is without them.
TEST(ParCountTest, OnlyControlCallbacksKeepTheMipSearchOnOneThread) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  ProcessorInfo many = {64, -1, 64};
  env->processor_info = &many;
  ASSERT_EQ(prm_set_int(env, PAR_PARAM_THREADS, 0), 0);
  ASSERT_EQ(prm_set_int(env, PRM_MIP_THREADS, 0), 0);
  MipCallbackSlots &m = env->mip_params->callbacks;
  struct Slot {
    const char *name;
    CallbackFn *fn;
    int expect;
  };
  const Slot slots[] = {
      {"progress hook", &m.info_internal, 32}, {"informational", &m.info, 32},
      {"general MIP", &m.mip, 1},              {"branch", &m.branch, 1},
      {"branch without solution", &m.branch_nosoln, 1},
      {"lazy constraint", &m.lazy, 1},         {"user cut", &m.usercut, 1},
      {"heuristic", &m.heuristic, 1},          {"incumbent", &m.incumbent, 1},
      {"solve", &m.solve, 1},                  {"delete node", &m.deletenode.called, 1},
      {"node", &m.node.called, 1},
  };
  EXPECT_EQ(thr_get_thread_count(env, PAR_KIND_MIP, nullptr), 32);
  for (const Slot &c : slots) {
    *c.fn = DummyCallback;
    int mode = 99;
    EXPECT_EQ(thr_get_thread_count(env, PAR_KIND_MIP, &mode), c.expect) << c.name;
    EXPECT_EQ(mode, c.expect == 1 ? -1 : 1) << c.name;
    *c.fn = nullptr;
  }
  // Observing beside a control callback: still one thread.
  m.info = DummyCallback;
  m.node.called = DummyCallback;
  EXPECT_EQ(thr_get_thread_count(env, PAR_KIND_MIP, nullptr), 1);
  m.info = nullptr;
  m.node.called = nullptr;
}

TEST(ParCountTest, ThreadCountsFollowParametersCoresAndCallbacks) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  ProcessorInfo many = {64, -1, 64};
  env->processor_info = &many;
  EXPECT_EQ(thr_available_cores(env), 64);
  int n = 0;
  EXPECT_EQ(thr_get_num_cores_api(env, &n), 0);
  EXPECT_EQ(n, 64);

  struct Case {
    int threads, bar, mip, mode_param, kind;
    bool callback;
    int expect, expect_mode;
  };
  const Case cases[] = {
      {0, 0, 0, 0, PAR_KIND_GENERAL, false, 32, 1},
      {48, 0, 0, 0, PAR_KIND_GENERAL, false, 48, 1},
      {0, 0, 0, 0, PAR_KIND_UPPER, false, 64, 1},
      {100, 0, 0, 0, PAR_KIND_UPPER, false, 100, 1},
      {0, 5, 0, 0, PAR_KIND_BARRIER, false, 5, 1},
      {6, 0, 0, 0, PAR_KIND_BARRIER, false, 6, 1},
      {0, 0, 0, 0, PAR_KIND_MIP, true, 1, -1},
      {0, 0, 7, 0, PAR_KIND_MIP, true, 7, 1},
      {3, 0, 0, 0, PAR_KIND_MIP, true, 3, 1},
      {0, 0, 0, 0, PAR_KIND_MIP, false, 32, 1},
      {4, 0, 0, 0, 9, false, 1, -1},
      {4, 0, 0, -1, PAR_KIND_GENERAL, false, 4, -1},
      {4, 0, 0, 1, PAR_KIND_GENERAL, false, 4, 1},
      {1, 0, 0, 1, PAR_KIND_GENERAL, false, 1, -1},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(prm_set_int(env, PAR_PARAM_THREADS, c.threads), 0);
    ASSERT_EQ(prm_set_int(env, PRM_BARRIER_THREADS, c.bar), 0);
    ASSERT_EQ(prm_set_int(env, PRM_MIP_THREADS, c.mip), 0);
    ASSERT_EQ(prm_set_int(env, PAR_PARAM_PARALLELMODE, c.mode_param), 0);
    env->mip_params->callbacks.heuristic = c.callback ? DummyCallback : nullptr;
    int mode = 99;
    EXPECT_EQ(thr_get_thread_count(env, c.kind, &mode), c.expect) << c.threads << " kind " << c.kind;
    EXPECT_EQ(mode, c.expect_mode) << c.threads << " kind " << c.kind;
  }
  env->mip_params->callbacks.heuristic = nullptr;

  // The LP and network callbacks keep the MIP search on one thread as well.
  ASSERT_EQ(prm_set_int(env, PAR_PARAM_THREADS, 0), 0);
  ASSERT_EQ(prm_set_int(env, PRM_MIP_THREADS, 0), 0);
  env->lp_params->callbacks.lp.func = DummyCallback;
  EXPECT_EQ(thr_get_thread_count(env, PAR_KIND_MIP, nullptr), 1);
  env->lp_params->callbacks.lp.func = nullptr;
  env->net_params->callbacks.net.func = DummyCallback;
  EXPECT_EQ(thr_get_thread_count(env, PAR_KIND_MIP, nullptr), 1);
  env->net_params->callbacks.net.func = nullptr;
  EXPECT_EQ(thr_get_thread_count(env, PAR_KIND_MIP, nullptr), 32);

  // The thread limit caps everything.
  env->thread_limit = 3;
  EXPECT_EQ(thr_available_cores(env), 3);
  EXPECT_EQ(thr_get_thread_limit(env), 3);
  EXPECT_EQ(thr_get_thread_count(env, PAR_KIND_GENERAL, nullptr), 3);
  EXPECT_EQ(thr_compute_team_size(env), 3);
  env->thread_limit = 2100000000;
  ASSERT_EQ(prm_set_int(env, PRM_BARRIER_THREADS, 40), 0);
  EXPECT_EQ(thr_get_barrier_thread_count(env), 40);
  EXPECT_EQ(thr_compute_team_size(env), 40);
  EXPECT_EQ(thr_compute_team_size(nullptr), 0);
  env->processor_info = thr_cpu_config();
}

TEST(ParCountTest, DeterminismNeedsSeveralThreadsAndNoOpportunisticMode) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  ProcessorInfo one = {1, -1, 1}, many = {64, -1, 64};
  struct Case {
    ProcessorInfo *pi;
    int threads, mode;
    bool expect;
  };
  const Case cases[] = {
      {&one, 1, 0, false}, {&one, 0, 0, false}, {&one, 4, 0, true},   {&many, 0, 0, true},
      {&many, 0, -1, false}, {&many, 1, 1, true}, {&many, 8, -1, false},
  };
  for (const Case &c : cases) {
    env->processor_info = c.pi;
    ASSERT_EQ(prm_set_int(env, PAR_PARAM_THREADS, c.threads), 0);
    ASSERT_EQ(prm_set_int(env, PAR_PARAM_PARALLELMODE, c.mode), 0);
    EXPECT_EQ(thr_is_deterministic(env), c.expect) << c.pi->online << " " << c.threads << " " << c.mode;
  }
  env->processor_info = thr_cpu_config();
  EXPECT_FALSE(thr_is_deterministic(nullptr));
}

namespace {

// Holds `threads` members of the caller's team with a task that waits, its
// ticks suspended, until released.
int HoldTask(Environment *env, void *data) {
  auto *release = static_cast<std::atomic<int> *>(data);
  const uint64_t count = thr_count_load(env_counter(env));
  thr_suspend_env_ticks(env);
  while (!release->load()) std::this_thread::yield();
  thr_resume_env_ticks(env, count);
  return 0;
}

}  // namespace

// The counts that size work inside a team of four while other tasks of the team
// hold members: a deterministic team answers from its size and the parameters
// whatever is idle at that moment; an opportunistic one by its idle threads.
TEST(ParCountTest, DeterministicTeamCountsIgnoreHeldThreads) {
  vtest::TestEnv env, child;
  ASSERT_TRUE(env.env && child.env);
  ProcessorInfo many = {64, -1, 64};
  env->processor_info = &many;
  ASSERT_EQ(prm_set_int(env, PAR_PARAM_THREADS, 4), 0);
  struct Case {
    bool det;
    int held;          // members held by another task
    int general, mip;  // kind 1 and kind 3 counts expected
    int mode;          // the parallel mode reported for kind 3
  };
  const Case cases[] = {
      {true, 0, 4, 4, 1}, {true, 1, 4, 4, 1}, {true, 3, 4, 4, 1},
      {false, 0, 4, 4, 1}, {false, 1, 3, 3, 1}, {false, 3, 1, 1, -1},
  };
  RunBounded(60, [&] {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << (c.det ? "deterministic" : "opportunistic") << " held " << c.held);
      int status = RunOn(env, 4, c.det, [&](Environment *e) {
        std::atomic<int> release{0};
        ThreadTeam *sub = nullptr;
        if (c.held) {
          EXPECT_EQ(thr_start_task(e, HoldTask, child, &release, c.held, 0, 0, &sub), 0);
        }
        EXPECT_EQ(thr_get_idle_thread_count(e), 3 - c.held);
        EXPECT_EQ(thr_get_thread_count(e, PAR_KIND_GENERAL, nullptr), c.general);
        int mode = 0;
        EXPECT_EQ(thr_get_thread_count(e, PAR_KIND_MIP, &mode), c.mip);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(thr_compute_team_size(e), c.general);
        release.store(1);
        if (sub) thr_wait_tasks(e, sub);
        return 0;
      });
      EXPECT_EQ(status, 0);
    }
  });
  env->processor_info = thr_cpu_config();
}

TEST(ParCountTest, QueriesWithoutThreadContext) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  EXPECT_TRUE(thr_current_team_deterministic(env));
  EXPECT_EQ(thr_get_team_thread_count(env), 1);
  EXPECT_EQ(thr_get_active_thread_count(env), 1);
  EXPECT_EQ(thr_get_idle_thread_count(env), 0);
  EXPECT_FALSE(thr_team_chain_cancelled(env.env));
  EXPECT_EQ(thr_get_team_tag(env), -1);
  EXPECT_EQ(thr_get_thread_number(env), -1);
  EXPECT_EQ(thr_lock_current_team(env), 0);
  thr_unlock_current_team(env);
  EXPECT_EQ(thr_lock_team(env, nullptr), 0);
  thr_cancel_tasks(env, 0, nullptr);
  EXPECT_EQ(thr_cancel_tasks_status(env, 0, nullptr), 0);
  EXPECT_EQ(thr_run_on_team(nullptr, nullptr, CallBody, 1, 0), 1002);
  // A team of one: one thread is run inline, more are refused.
  std::atomic<int> calls{0};
  auto job = [](ThreadContext *, void *d, int) { ++*static_cast<std::atomic<int> *>(d); };
  EXPECT_EQ(thr_run_on_threads(env, 1, job, &calls), 0);
  EXPECT_EQ(thr_run_on_threads(env, 2, job, &calls), ISTAT_NO_THREADS);
  EXPECT_EQ(calls.load(), 1);
}

// ---------------------------------------------------------------------------
// Running bodies

TEST(ParRunTest, InlineBodyAddsExactlyItsWork) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  RunBounded(30, [&] {
    for (int shift : {0, 3}) {
      WorkCounter *own = env->counters->current;
      own->shift = shift;
      clk_charge(own, 77);
      uint64_t before = Count(env);
      int64_t base = env->base_work_units;
      int problem = 0;
      int status = RunOn(env, 1, true, [&](Environment *e) {
        EXPECT_NE(e->counters->current, own);           // a fresh counter of its own
        EXPECT_EQ(Count(e), 0u);
        EXPECT_EQ(e->base_work_units, base + static_cast<int64_t>(before));
        EXPECT_EQ(e->running_problem, &problem);
        EXPECT_EQ(e->run_depth, 1);
        clk_charge(env_counter(e), 12345);
        clk_charge(env_counter(e), 5);
        return 7;
      }, &problem, 1);
      EXPECT_EQ(status, 7);
      EXPECT_EQ(env->counters->current, own);
      EXPECT_EQ(Count(env), before + (uint64_t{12350} << shift));
      EXPECT_EQ(env->base_work_units, base);
      EXPECT_EQ(env->running_problem, nullptr);
      EXPECT_EQ(env->run_depth, 0);
      own->shift = 0;
    }
  });
}

TEST(ParRunTest, TeamBodyRunsOnThreadZeroAndAddsItsWork) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  RunBounded(60, [&] {
    int net = 0;
    std::set<uint64_t> tids;
    std::mutex mu;
    BodyFn body = [&](Environment *e) {
      EXPECT_NE(e->thread_context, nullptr);
      EXPECT_EQ(thr_get_thread_number(e), 0);
      EXPECT_EQ(thr_get_team_thread_count(e), 4);
      EXPECT_EQ(thr_get_idle_thread_count(e), 3);
      EXPECT_EQ(thr_get_active_thread_count(e), 1);
      EXPECT_TRUE(thr_current_team_deterministic(e));
      EXPECT_GE(thr_get_team_tag(e), 1);
      EXPECT_EQ(e->running_network, &net);
      EXPECT_EQ(e->counters->current, thr_get_thread_counter(e->thread_context));
      // Inside the team the cap is the idle threads plus one.
      int a = thr_available_cores(e);
      EXPECT_EQ(thr_get_thread_count(e, PAR_KIND_UPPER, nullptr), a < 4 ? a : 4);
      clk_charge(env_counter(e), 1000);
      auto job = [](ThreadContext *, void *d, int) {
        auto *p = static_cast<std::pair<std::mutex *, std::set<uint64_t> *> *>(d);
        std::lock_guard<std::mutex> g(*p->first);
        p->second->insert(thr_self_id());
      };
      std::pair<std::mutex *, std::set<uint64_t> *> data(&mu, &tids);
      WorkCounter *mine = e->counters->current;
      EXPECT_EQ(thr_run_on_threads(e, 4, job, &data), 0);
      EXPECT_EQ(e->counters->current, mine);   // the default counter only meanwhile
      EXPECT_EQ(thr_run_on_threads_det(e, 3, job, &data), 0);
      EXPECT_EQ(thr_run_on_threads_det(e, 5, job, &data), ISTAT_NO_THREADS);
      return 0;
    };
    uint64_t c0 = Count(env);
    EXPECT_EQ(RunOn(env, 4, true, body, &net, 2), 0);
    EXPECT_EQ(tids.size(), 4u);
    EXPECT_EQ(env->thread_context, nullptr);
    EXPECT_EQ(env->running_network, nullptr);
    uint64_t c1 = Count(env);
    EXPECT_GE(c1, c0 + 1000);
    // The same run charges the same amount to the caller.
    EXPECT_EQ(RunOn(env, 4, true, body, &net, 2), 0);
    EXPECT_EQ(Count(env) - c1, c1 - c0);
    // A body that only charges adds exactly its charge, with the caller's shift;
    // the base work units hold the caller's count meanwhile.
    for (bool det : {true, false}) {
      env->counters->current->shift = 1;
      uint64_t c2 = Count(env);
      int64_t base = env->base_work_units;
      EXPECT_EQ(RunOn(env, 3, det, [&](Environment *e) {
        EXPECT_EQ(e->base_work_units, base + static_cast<int64_t>(c2));
        clk_charge(env_counter(e), 4321);
        return 0;
      }), 0);
      EXPECT_EQ(Count(env), c2 + (uint64_t{4321} << 1));
      EXPECT_EQ(env->base_work_units, base);
      env->counters->current->shift = 0;
    }
  });
}

// A team made inside a run (thr_run_on_new_team) counts on from the caller's
// count: the body starts at it, with the base of deterministic time unchanged,
// so that a count the run took before the team (a stamp) and one taken on the
// team's threads, its thread 0 or a task handed from it, measure the work
// between them; the caller then stands at its count plus the body's work.
// An outermost run's team (thr_run_on_team) starts anew, the caller's count
// held in the base meanwhile.
TEST(ParRunTest, ATeamInsideARunCountsOnFromTheCallersCount) {
  vtest::TestEnv env, task_env;
  ASSERT_TRUE(env.env && task_env.env);
  RunBounded(60, [&] {
    clk_charge(env_counter(env), uint64_t{30} << 20);
    for (const bool det : {true, false}) {
      SCOPED_TRACE(det ? "deterministic" : "opportunistic");
      const uint64_t stamp = Count(env);
      const int64_t base = env->base_work_units;
      double outside = -1;
      ASSERT_EQ(clk_get_dettime(env, &outside), 0);
      uint64_t at_start = 0, task_start = 0, before_task = 0;
      double inside = -1;
      BodyFn body = [&](Environment *e) {
        at_start = Count(e);
        EXPECT_EQ(e->base_work_units, base);
        EXPECT_EQ(clk_get_dettime(e, &inside), 0);
        clk_charge(env_counter(e), 5000);
        before_task = Count(e);
        ThreadTeam *sub = nullptr;
        EXPECT_EQ(thr_start_task(
                      e, [](Environment *t, void *d) {
                        *static_cast<uint64_t *>(d) = thr_count_load(env_counter(t));
                        return 0;
                      },
                      task_env, &task_start, 1, 0, 0, &sub),
                  0);
        if (sub) thr_wait_tasks(e, sub);
        return 0;
      };
      OptimizerJob job = {nullptr, 0, &body};
      ASSERT_EQ(thr_run_on_new_team(env, &job, CallBody, 3, det ? 1 : 0), 0);
      EXPECT_EQ(at_start, stamp);
      EXPECT_EQ(inside, outside);
      // A deterministic hand-over starts the task above the hander's count.
      if (det) {
        EXPECT_GT(task_start, before_task);
      }
      EXPECT_GE(Count(env), stamp + 5000);
      EXPECT_EQ(env->base_work_units, base);
    }
    // The outermost run's team starts its count anew.
    const uint64_t c0 = Count(env);
    uint64_t first = 0;
    EXPECT_EQ(RunOn(env, 3, true, [&](Environment *e) {
      first = Count(e);
      return 0;
    }), 0);
    EXPECT_LT(first, c0);
  });
}

// A deterministic time limit opened before a body runs stops the body after the
// limit's own work, whatever the caller charged before: the body's counter
// (a team thread's, or a fresh one for one thread) starts near 0, and the
// frame's deadline is met in its units.  After the body the frame is back in
// the caller's units: reached when the body reached it, with its budget intact
// otherwise.
TEST(ParRunTest, DeterministicDeadlineHoldsInsideTheBody) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  RunBounded(60, [&] {
    constexpr uint64_t kStep = 1000;
    const uint64_t limit_units = clk_units_from_ticks(3.0);
    for (const int n : {1, 2, 4}) {
      for (const uint64_t before_work : {uint64_t{0}, uint64_t{40} << 20}) {
        SCOPED_TRACE(testing::Message() << n << " threads, " << before_work << " units before");
        clk_charge(env_counter(env), before_work);
        ASSERT_EQ(env_push_limits_with(env, 1e75, 3.0), 0);
        uint64_t charged = 0;
        int stop = 0;
        EXPECT_EQ(RunOn(env, n, true, [&](Environment *e) {
          for (int i = 0; i < 100000 && !stop; ++i) {
            clk_charge(env_counter(e), kStep);
            charged += kStep;
            stop = env_check_termination(e);
          }
          return 0;
        }), 0);
        EXPECT_EQ(stop, VRN_STAT_ABORT_DETTIME_LIM);
        EXPECT_GE(charged + 16, limit_units);
        EXPECT_LE(charged, limit_units + kStep);
        EXPECT_EQ(env_check_termination(env), VRN_STAT_ABORT_DETTIME_LIM);
        env_pop_limits(env);
        // A body that stops short leaves the rest of the budget.
        ASSERT_EQ(env_push_limits_with(env, 1e75, 3.0), 0);
        EXPECT_EQ(RunOn(env, n, true, [&](Environment *e) {
          clk_charge(env_counter(e), limit_units / 2);
          EXPECT_EQ(env_check_termination(e), 0);
          return 0;
        }), 0);
        EXPECT_EQ(env_check_termination(env), 0);
        clk_charge(env_counter(env), limit_units / 2 + 64);
        EXPECT_EQ(env_check_termination(env), VRN_STAT_ABORT_DETTIME_LIM);
        env_pop_limits(env);
      }
    }
  });
}

TEST(ParRunTest, TeamCreationFailureIsPrintedOnceAndNegated) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  RunBounded(30, [&] {
    int online = thr_cpu_config()->online;
    std::string mask = std::string("1").append(static_cast<size_t>(online / 4), '0');
    mask[0] = "1248"[online % 4];   // processor `online` only
    ASSERT_EQ(prm_set_str(env, PAR_PARAM_CPUMASK, mask.c_str()), 0);
    std::string printed;
    auto collect = [](void *h, const char *text) { *static_cast<std::string *>(h) += text; };
    ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &printed, collect), 0);
    bool ran = false;
    EXPECT_EQ(RunOn(env, 3, true, [&](Environment *) { ran = true; return 0; }), -3700);
    EXPECT_FALSE(ran);
    EXPECT_EQ(printed.find("3700"), printed.rfind("3700"));
    EXPECT_NE(printed.find("VIRNO Error  3700"), std::string::npos) << printed;
    EXPECT_EQ(msg_del_func_dest(env, env->channel_ptr[0], &printed, collect), 0);
    EXPECT_EQ(env->run_depth, 0);
    // Inline, a mask that cannot bind is the run's status.
    EXPECT_EQ(RunOn(env, 1, true, [&](Environment *) { ran = true; return 0; }), 3700);
    EXPECT_FALSE(ran);
    ASSERT_EQ(prm_set_str(env, PAR_PARAM_CPUMASK, "auto"), 0);
    EXPECT_EQ(RunOn(env, 1, true, [&](Environment *) { ran = true; return 0; }), 0);
    EXPECT_TRUE(ran);
  });
}

// ---------------------------------------------------------------------------
// Tasks

namespace {

struct HookLog {
  std::atomic<int> attach{0};
  std::atomic<int> detach{0};
};
HookLog g_hooks;
void AttachHook(void *, void *, void *, int64_t, int64_t, int64_t) { g_hooks.attach++; }
void DetachHook(void *, void *, void *, int64_t, int64_t, int64_t) { g_hooks.detach++; }

struct TaskProbe {
  std::mutex mu;
  std::vector<Environment *> envs;
  std::set<uint64_t> tids;
  std::atomic<int> depth_seen{0};
};

int ProbeTask(Environment *e, void *data) {
  auto *p = static_cast<TaskProbe *>(data);
  EXPECT_NE(e->thread_context, nullptr);
  EXPECT_EQ(e->counters->current, thr_get_thread_counter(e->thread_context));
  p->depth_seen = e->run_depth;
  std::lock_guard<std::mutex> g(p->mu);
  p->envs.push_back(e);
  p->tids.insert(thr_self_id());
  return 0;
}

}  // namespace

TEST(ParTaskTest, TasksRunOnSubTeamsWithTheirEnvironments) {
  vtest::TestEnv env, t1, t2, t3;
  ASSERT_TRUE(env.env && t1.env && t2.env && t3.env);
  ThrForeignHooks hooks = {AttachHook, DetachHook};
  t1->foreign_context = &hooks;
  g_hooks.attach = 0;
  g_hooks.detach = 0;
  RunBounded(60, [&] {
    TaskProbe probe;
    int status = RunOn(env, 4, true, [&](Environment *e) {
      // One task on a worker: the attach and detach hooks of its environment run.
      ThreadTeam *sub = nullptr;
      EXPECT_EQ(thr_start_task(e, ProbeTask, t1, &probe, 1, 0, 0, &sub), 0);
      EXPECT_NE(sub, nullptr);
      thr_wait_tasks(e, sub);
      EXPECT_EQ(g_hooks.attach.load(), 1);
      EXPECT_EQ(g_hooks.detach.load(), 1);
      EXPECT_EQ(t1->thread_context, nullptr);
      EXPECT_EQ(t1->run_depth, 0);
      EXPECT_EQ(thr_get_idle_thread_count(e), 3);
      // Taking part: the caller runs the task itself and waits.
      uint64_t tid_before = probe.tids.size();
      EXPECT_EQ(thr_start_task(e, ProbeTask, t2, &probe, 2, 0, 1, &sub), 0);
      EXPECT_EQ(sub, nullptr);
      EXPECT_EQ(probe.tids.count(thr_self_id()), 1u);
      EXPECT_EQ(probe.tids.size(), tid_before + 1);
      // Three environments on one sub-team; the records built are charged.
      uint64_t c = thr_count_load(env_counter(e));
      Environment *envs[3] = {t1, t2, t3};
      void *datas[3] = {&probe, &probe, &probe};
      EXPECT_EQ(thr_run_task_set_env(e, ProbeTask, envs, datas, 3, 0, 0, &sub), 0);
      EXPECT_GE(thr_count_load(env_counter(e)), c + 3);
      thr_wait_tasks(e, sub);
      Environment *four[4] = {t1, t2, t3, t1};
      void *four_data[4] = {&probe, &probe, &probe, &probe};
      EXPECT_EQ(thr_run_task_set_env(e, ProbeTask, four, four_data, 4, 0, 0, &sub), ISTAT_NO_THREADS);   // 3 idle
      EXPECT_EQ(thr_get_idle_thread_count(e), 3);
      return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(probe.depth_seen.load(), 1);
    std::lock_guard<std::mutex> g(probe.mu);
    EXPECT_EQ(probe.envs.size(), 5u);
  });
  t1->foreign_context = nullptr;
}

namespace {

struct ClockProbe {
  double read = -1;       // the task environment's deterministic time inside the task
  int status = -1;        // what the read returned
  int64_t base_seen = -1; // the task environment's base work units inside the task
};

int ClockTask(Environment *e, void *data) {
  auto *p = static_cast<ClockProbe *>(data);
  clk_charge(env_counter(e), 500);
  p->status = clk_get_dettime(e, &p->read);
  p->base_seen = e->base_work_units;
  return 0;
}

}  // namespace

// A task environment made before the team began (the MIP search's worker
// environments are) reads the run's deterministic time inside its task: at
// least the starter's time at the start and at most the time after the wait,
// the same on every run; its own base comes back afterwards.
TEST(ParTaskTest, TaskEnvironmentReadsTheRunsDeterministicTime) {
  vtest::TestEnv env, task_env;
  ASSERT_TRUE(env.env && task_env.env);
  RunBounded(60, [&] {
    clk_charge(env_counter(env), uint64_t{50} << 20);   // 50 ticks before the run
    task_env->base_work_units = 7;
    for (int take_part : {0, 1}) {
      SCOPED_TRACE(take_part);
      ClockProbe probe;
      double start = -1, end = -1;
      int status = RunOn(env, 3, true, [&](Environment *e) {
        EXPECT_EQ(clk_get_dettime(e, &start), 0);
        ThreadTeam *sub = nullptr;
        EXPECT_EQ(thr_start_task(e, ClockTask, task_env, &probe, 1, 0, take_part, take_part ? nullptr : &sub), 0);
        if (sub) thr_wait_tasks(e, sub);
        EXPECT_EQ(clk_get_dettime(e, &end), 0);
        EXPECT_EQ(probe.base_seen, e->base_work_units);
        return 0;
      });
      EXPECT_EQ(status, 0);
      EXPECT_EQ(probe.status, 0);
      EXPECT_GE(start, 50.0);
      EXPECT_GT(probe.read, start);
      EXPECT_LE(probe.read, end);
      EXPECT_EQ(task_env->base_work_units, 7);
    }
  });
}

namespace {

struct LoopProbe {
  std::atomic<int> started{0};
  std::atomic<int> refused{0};
};

int LoopTask(Environment *e, void *data) {
  auto *p = static_cast<LoopProbe *>(data);
  p->started++;
  for (;;) {
    int rc = thr_lock_current_team(e);
    if (rc) {
      p->refused++;
      EXPECT_EQ(rc, ISTAT_THREAD_ABORT);
      EXPECT_TRUE(thr_team_chain_cancelled(e));
      return rc;
    }
    clk_charge(env_counter(e), 2);
    thr_unlock_current_team(e);
  }
}

}  // namespace

TEST(ParTaskTest, CancelledTasksStopAndLeaveTheDefaultCounter) {
  vtest::TestEnv env, t1, t2;
  ASSERT_TRUE(env.env && t1.env && t2.env);
  RunBounded(60, [&] {
    LoopProbe probe;
    WorkCounter *own1 = t1->counters->current;
    int status = RunOn(env, 3, true, [&](Environment *e) {
      Environment *envs[2] = {t1, t2};
      void *datas[2] = {&probe, &probe};
      ThreadTeam *sub = nullptr;
      EXPECT_EQ(thr_run_task_set_env(e, LoopTask, envs, datas, 2, 0, 0, &sub), 0);
      SpinUntil([&] { return probe.started.load() == 2; });
      thr_cancel_tasks(e, 1, &sub);
      thr_wait_tasks(e, sub);
      EXPECT_EQ(thr_get_idle_thread_count(e), 2);
      EXPECT_FALSE(thr_team_chain_cancelled(e));
      // The status variant needs a parent team.
      EXPECT_EQ(thr_cancel_tasks_status(e, 1, &sub), ISTAT_NO_PARENT_TEAM);
      return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(probe.refused.load(), 2);
    EXPECT_EQ(t1->counters->current, clk_get_default_counter());
    t1->counters->current = own1;
    t2->counters->current = t2->counters->slots[0];
  });
}

TEST(ParTaskTest, EnterAndLeaveThread) {
  vtest::TestEnv env, other;
  ASSERT_TRUE(env.env && other.env);
  RunBounded(30, [&] {
    RunOn(env, 2, true, [&](Environment *e) {
      WorkCounter *mine = other->counters->current;
      WorkCounter *saved = nullptr;
      thr_enter_thread(other, e->thread_context, 0, &saved);
      EXPECT_EQ(saved, mine);
      EXPECT_EQ(other->thread_context, e->thread_context);
      EXPECT_EQ(other->counters->current, thr_get_thread_counter(e->thread_context));
      EXPECT_EQ(thr_leave_thread(other, thr_get_current_team(e->thread_context), 0, saved), 0);
      EXPECT_EQ(other->thread_context, nullptr);
      EXPECT_EQ(other->counters->current, mine);
      return 0;
    });
  });
}

// ---------------------------------------------------------------------------
// The generic spin lock

TEST(ParSpinLockTest, SecondLockerWaitsForUnlock) {
  int word = 0;
  EXPECT_EQ(VRNEgeneric_lock(&word), 0);
  EXPECT_EQ(word, 1);
  RunBounded(30, [&] {
    std::atomic<bool> got{false};
    std::thread t([&] {
      VRNEgeneric_lock(&word);
      got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load());   // cannot hold while the word is 1
    VRNEgeneric_unlock(&word);
    t.join();
    EXPECT_TRUE(got.load());
  });
  EXPECT_EQ(__atomic_load_n(&word, __ATOMIC_ACQUIRE), 1);
  VRNEgeneric_unlock(&word);
  EXPECT_EQ(word, 0);
  EXPECT_EQ(VRNEgeneric_lock(nullptr), 1004);
  VRNEgeneric_unlock(nullptr);
}

// A locker of a held word blocks: while the holder sleeps 200 ms it uses next
// to no processor time, and the release wakes it.
TEST(ParSpinLockTest, LockerOfAHeldWordBlocks) {
  int word = 0;
  ASSERT_EQ(VRNEgeneric_lock(&word), 0);
  RunBounded(30, [&] {
    std::atomic<bool> started{false}, got{false};
    double cpu = -1;
    std::thread t([&] {
      started = true;
      const double before = vtest::ThreadCpuSeconds();
      EXPECT_EQ(VRNEgeneric_lock(&word), 0);
      cpu = vtest::ThreadCpuSeconds() - before;
      got = true;
      VRNEgeneric_unlock(&word);
    });
    while (!started.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(got.load());
    VRNEgeneric_unlock(&word);
    t.join();
    EXPECT_TRUE(got.load());
    EXPECT_GE(cpu, 0.0);
    EXPECT_LT(cpu, vtest::kBlockedWaitCpuSeconds);
  });
  EXPECT_EQ(word, 0);
}

// The lock excludes: increments made under it by several threads all count.
TEST(ParSpinLockTest, CounterUnderTheLockEndsExact) {
  int word = 0;
  int64_t counter = 0;
  constexpr int kThreads = 4, kRounds = 20000;
  RunBounded(60, [&] {
    std::vector<std::thread> ts;
    for (int i = 0; i < kThreads; ++i)
      ts.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
          VRNEgeneric_lock(&word);
          counter = counter + 1;
          VRNEgeneric_unlock(&word);
        }
      });
    for (auto &t : ts) t.join();
  });
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
  EXPECT_EQ(word, 0);
}
