// Limit frames, the stop poll and the guarded callback section.
#include <gtest/gtest.h>

#include <ctime>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/param.h"
#include "test_support.h"

namespace {

// Gives each test its own environment. A fatal failure in SetUp keeps the test body from running,
// so the tests use env without checking it again.
struct LimitTest : ::testing::Test {
  vtest::TestEnv env;
  void SetUp() override { ASSERT_NE(env.env, nullptr); }
};

TEST_F(LimitTest, NoLimitsNoStop) {
  const LimitFrame *f = env->limit_frame;
  ASSERT_NE(f, nullptr);
  // No limit is 1e75 in seconds or ticks, but UINT64_MAX in the work deadline, which counts units;
  // the ticks budget below turns that back into 1e75.
  EXPECT_EQ(f->time_deadline, 1e75);
  EXPECT_EQ(f->work_deadline, UINT64_MAX);
  for (int k = 0; k < 1000; k++) ASSERT_EQ(env_check_termination(env), 0);
  EXPECT_EQ(env_limit_time_budget(env), 1e75);
  EXPECT_EQ(env_limit_ticks_budget(env), 1e75);
}

// A long loop under a deterministic limit stops at the same iteration on every
// run, whatever the wall clock does.
TEST_F(LimitTest, DeterministicLimitStopsLoopIdentically) {
  // Runs the loop under its own frame and returns the number of iterations. The iteration cap only
  // ends a loop whose limit never fires; the status check then fails. The checks are EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  auto run = [&](double ticks) {
    EXPECT_EQ(env_push_limits_with(env, 1e75, ticks), 0);
    WorkCounter *c = env_counter(env);
    long iterations = 0;
    int status = 0;
    while ((status = env_check_termination(env)) == 0 && iterations < 100000000) {
      clk_charge(c, 1000);
      iterations++;
    }
    env_pop_limits(env);
    EXPECT_EQ(status, VRN_STAT_ABORT_DETTIME_LIM);
    return iterations;
  };
  long first = run(2.0);  // 2 ticks = 2097152 units
  // Rounded up, because the poll comes before each charge: after 2097 iterations 2097000 units are
  // used and the loop goes on, after 2098 it is 2098000 and the next poll stops it.
  EXPECT_EQ(first, (2097152 + 999) / 1000);
  // The counter is never reset between runs, so equal counts also show that the limit is measured
  // from the count at the push.
  for (int k = 0; k < 3; k++) EXPECT_EQ(run(2.0), first);
}

TEST_F(LimitTest, DeterministicLimitFromParameter) {
  // Set ahead of the push, which builds its frame from the parameters.
  ASSERT_EQ(prm_set_double(env, 1127, 1.0), 0);
  ASSERT_EQ(env_push_limits(env), 0);
  WorkCounter *c = env_counter(env);
  EXPECT_EQ(env_check_work_limit(env), 0);
  EXPECT_EQ(env_limit_ticks_budget(env), 1.0);
  // One tick is 1048576 units. One unit short of it the poll still passes; the unit that reaches
  // the deadline stops the run, so the limit itself already counts as used up.
  clk_charge(c, 1048575);
  EXPECT_EQ(env_check_termination(env), 0);
  clk_charge(c, 1);
  EXPECT_EQ(env_check_work_limit(env), VRN_STAT_ABORT_DETTIME_LIM);
  EXPECT_EQ(env_limit_work_used(env), 1048576);
  env_pop_limits(env);
  EXPECT_EQ(env_check_termination(env), 0);  // the enclosing frame has no limit
}

// The outer time limit (a million seconds) lies far beyond any delay between
// the two pushes: the inner frame, tightened to half a second from its own
// later start, ends before the outer one however slowly the test runs.
TEST_F(LimitTest, NestedFramesOnlyTighten) {
  ASSERT_EQ(env_push_limits_with(env, 1e6, 3.0), 0);
  LimitFrame *outer = env->limit_frame;
  double deadline = outer->time_deadline;
  uint64_t work = outer->work_deadline;
  // Both limits are looser than the outer ones, so the inner frame takes over the outer deadlines
  // unchanged.
  ASSERT_EQ(env_push_limits_with(env, 1e8, 50.0), 0);
  EXPECT_EQ(env->limit_frame->enclosing, outer);
  EXPECT_EQ(env->limit_frame->time_deadline, deadline);
  EXPECT_EQ(env->limit_frame->work_deadline, work);
  // Tightening changes the current frame in place: 1 tick from its start ends before the outer
  // frame's 3.
  env_tighten_limits(env, 0.5, 1.0);
  EXPECT_LT(env->limit_frame->time_deadline, deadline);
  EXPECT_LT(env->limit_frame->work_deadline, work);
  // Setting, unlike tightening, replaces the deadlines, even with ones later than those of the
  // enclosing frame.
  env_set_limits(env, 1e75, 1e75);
  EXPECT_EQ(env->limit_frame->time_deadline, 1e75);
  EXPECT_EQ(env->limit_frame->work_deadline, UINT64_MAX);
  env_pop_limits(env);
  // Nothing done to the inner frame has reached the outer one.
  EXPECT_EQ(env->limit_frame, outer);
  EXPECT_EQ(env->limit_frame->time_deadline, deadline);
  env_pop_limits(env);
}

TEST_F(LimitTest, ZeroTimeLimitStopsOnceTimePasses) {
  ASSERT_EQ(prm_set_int(env, 1006, 2), 0);  // wall clock
  ASSERT_EQ(env_push_limits_with(env, 0.0, 1e75), 0);
  double start = clk_wall_seconds();
  // Waits on the same wall clock until the deadline, which equals the frame's start, is clearly
  // past.
  while (clk_wall_seconds() - start < 0.002) {
  }
  // The environment's counter is not the default one: the first poll reads the
  // clock at once (next check 0).
  EXPECT_EQ(env_check_termination(env), VRN_STAT_ABORT_TIME_LIM);
  // Without deterministic accounting the clock is read at every poll.
  WorkCounter *own = env->counters->current;
  // Having the default counter current is what turns deterministic accounting off.
  env->counters->current = clk_get_default_counter();
  EXPECT_EQ(env_check_termination(env), VRN_STAT_ABORT_TIME_LIM);
  env->counters->current = own;
  env_pop_limits(env);
}

TEST_F(LimitTest, TerminateFlagsOfParentStopChild) {
  int status = 0;
  Environment *child = env_create_child(env, 1, &status);
  ASSERT_NE(child, nullptr);
  volatile int flag = 0;
  // The environment keeps the flag's address, so later writes to flag take effect at the next poll
  // without another call.
  EXPECT_EQ(env_set_terminate_flag(env, &flag), 0);
  EXPECT_EQ(env_check_termination(child), 0);
  flag = 1;
  EXPECT_EQ(env_check_termination(child), VRN_STAT_ABORT_USER);
  EXPECT_EQ(env_check_termination(env), VRN_STAT_ABORT_USER);
  EXPECT_EQ(env_check_termination_flags(child, env_counter(child), child->limit_frame), VRN_STAT_ABORT_USER);
  flag = 0;
  volatile int async = 0, py = 0;
  EXPECT_EQ(env_set_async_terminate_flag(child, &async), 0);
  EXPECT_EQ(env_set_py_terminate_flag(child, &py), 0);
  // A value other than 1 also counts as raised. Stops pass from parent to child only: the child's
  // own flag leaves the parent running.
  py = 3;
  EXPECT_EQ(env_check_termination(child), VRN_STAT_ABORT_USER);
  EXPECT_EQ(env_check_termination(env), 0);
  py = 0;
  EXPECT_EQ(env_set_terminate_flag(nullptr, &flag), 1002);
  env_free_child(env, &child);
}

// Static functions fit the callback signatures, and the handle brings back the Hooks object, whose
// answers a test can change between polls. A nonzero answer asks for a stop.
struct Hooks {
  int terminate_calls = 0, pause_calls = 0, terminate_answer = 0, pause_answer = 0;
  static int terminate(vrnenv *, void *h) {
    auto *k = static_cast<Hooks *>(h);
    k->terminate_calls++;
    return k->terminate_answer;
  }
  static int pause(vrnenv *, void **problem, int64_t, void *h) {
    auto *k = static_cast<Hooks *>(h);
    EXPECT_NE(*problem, nullptr);
    k->pause_calls++;
    return k->pause_answer;
  }
};

TEST_F(LimitTest, TerminateFunctionAndPauseCallback) {
  Hooks hooks;
  env_set_terminate_func(env, &Hooks::terminate, &hooks);
  env_set_pause_callback(env, &Hooks::pause, &hooks);
  EXPECT_EQ(env_check_termination(env), 0);
  EXPECT_EQ(hooks.terminate_calls, 1);
  EXPECT_EQ(hooks.pause_calls, 0);  // no running problem
  int problem = 0;
  // A non-null running problem is what enables the pause callback; the hook checks this pointer
  // but never follows it.
  env->running_problem = &problem;
  EXPECT_EQ(env_check_termination(env), 0);
  EXPECT_EQ(hooks.pause_calls, 1);
  hooks.pause_answer = 1;
  EXPECT_EQ(env_check_termination(env), VRN_STAT_ABORT_USER);
  // Reset so that the next stop can come only from the terminate function.
  hooks.pause_answer = 0;
  hooks.terminate_answer = 1;
  EXPECT_EQ(env_check_termination(env), VRN_STAT_ABORT_USER);
  // A child polls its parent's hooks too.
  int status = 0;
  Environment *child = env_create_child(env, 0, &status);
  EXPECT_EQ(env_check_termination(child), VRN_STAT_ABORT_USER);
  env_free_child(env, &child);
  // The hooks and the problem are locals that end before the fixture's environment does, so it
  // must not keep pointers to them.
  env->running_problem = nullptr;
  env_set_terminate_func(nullptr, &Hooks::terminate, &hooks);  // ignored
  env_set_terminate_func(env, nullptr, nullptr);
  env_set_pause_callback(env, nullptr, nullptr);
  EXPECT_EQ(env_check_termination(env), 0);
}

TEST_F(LimitTest, PushWithoutMemoryReusesEnclosingFrame) {
  LimitFrame *outer = env->limit_frame;
  ScratchStack *scratch = env->scratch;
  env->scratch = nullptr;  // no block can be taken
  // A failed push adds no frame but counts one more use of the enclosing one. The matching pop
  // then only lowers that count, so callers can pop after a failed push without losing the outer
  // frame.
  EXPECT_EQ(env_push_limits(env), 1001);
  env->scratch = scratch;
  EXPECT_EQ(env->limit_frame, outer);
  EXPECT_EQ(outer->reuse_count, 1);
  env_pop_limits(env);
  EXPECT_EQ(env->limit_frame, outer);
  EXPECT_EQ(outer->reuse_count, 0);
}

TEST_F(LimitTest, CopiesBetweenEnvironments) {
  vtest::TestEnv other;
  env_tighten_limits(env, 5.0, 2.0);
  env_copy_limit_deadlines(other, env);
  EXPECT_EQ(other->limit_frame->time_deadline, env->limit_frame->time_deadline);
  EXPECT_EQ(other->limit_frame->work_deadline, env->limit_frame->work_deadline);
  env_copy_limit_start(other, env);
  EXPECT_EQ(other->limit_frame->start_time, env->limit_frame->start_time);
  LimitFrame copy{};
  // The copy is detached from the chain of frames: its enclosing pointer is null.
  env_copy_limit_frame(env, &copy);
  EXPECT_EQ(copy.enclosing, nullptr);
  EXPECT_EQ(copy.time_deadline, env->limit_frame->time_deadline);
  // Budgets run from the frame's start, not from now, so the time already spent does not lower the
  // 5 seconds.
  EXPECT_DOUBLE_EQ(env_limit_time_budget(env), 5.0);
  EXPECT_DOUBLE_EQ(env_limit_ticks_budget(env), 2.0);
  // Takes counter units, not ticks.
  env_set_work_deadline(env, 123);
  EXPECT_EQ(env_get_work_deadline(env), 123u);
}

TEST_F(LimitTest, CallbackSectionRestoresCounterAndLock) {
  WorkCounter *own = env_counter(env);
  CallbackGuard g;
  env_lock_for_callback(&g, env);
  // With no callback lock set there is nothing to take, and unlocked is 1.
  EXPECT_EQ(g.unlocked, 1);
  // The user's code runs on the caller's counter (it reads the run's
  // deterministic time); whatever counter it leaves current, the exit puts the
  // caller's back.
  EXPECT_EQ(env_counter(env), own);
  EXPECT_EQ(g.counter, own);
  env->counters->current = clk_get_default_counter();
  env_unlock_after_callback(&g);
  EXPECT_EQ(env_counter(env), own);

  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  env->callback_lock = &lock;
  env_lock_for_callback(&g, env);
  EXPECT_EQ(g.unlocked, 0);
  // The section holds the mutex, so even this thread cannot take it again; after the exit trylock
  // succeeds, and the test must release it itself.
  EXPECT_NE(pthread_mutex_trylock(&lock), 0);
  env_unlock_after_callback(&g);
  EXPECT_EQ(pthread_mutex_trylock(&lock), 0);
  pthread_mutex_unlock(&lock);
  env->callback_lock = nullptr;

  // A null environment is accepted: the guard falls back to the default counter and takes no lock.
  env_lock_for_callback(&g, nullptr);
  EXPECT_EQ(g.counter, clk_get_default_counter());
  EXPECT_EQ(g.unlocked, 1);
  env_unlock_after_callback(&g);
}

TEST(StopStatus, ClassificationAndMipMapping) {
  for (int s : {11, 33, 107, 108, 1123, 1712}) EXPECT_TRUE(env_is_time_limit_status(s)) << s;
  for (int s : {25, 39, 131, 132, 1124, 1715}) EXPECT_TRUE(env_is_dettime_limit_status(s)) << s;
  // 25 here and 11 in the next list check that neither class claims the other's statuses.
  for (int s : {0, 13, 25, 9034}) EXPECT_FALSE(env_is_time_limit_status(s)) << s;
  for (int s : {0, 11, 13, 9034}) EXPECT_FALSE(env_is_dettime_limit_status(s)) << s;
  EXPECT_EQ(env_map_stop_status_to_mip(11), 108);
  EXPECT_EQ(env_map_stop_status_to_mip(25), 132);
  EXPECT_EQ(env_map_stop_status_to_mip(13), 114);
  // Statuses without a MIP counterpart come back unchanged.
  EXPECT_EQ(env_map_stop_status_to_mip(9034), 9034);
  EXPECT_EQ(env_map_stop_status_to_mip(0), 0);
}

}  // namespace
