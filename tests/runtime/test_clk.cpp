// Work counters, ticks, the clock decision and stopwatches.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "test_support.h"

namespace {

TEST(WorkCounter, ChargesAreShiftedAndTicksConvert) {
  WorkCounter c{0, 0};
  clk_charge(&c, 5);
  EXPECT_EQ(c.count, 5u);
  c.shift = 3;
  clk_charge(&c, 2);
  EXPECT_EQ(c.count, 5u + 16u);
  c.shift = 64 + 1;  // the shift is taken modulo 64
  clk_charge(&c, 1);
  EXPECT_EQ(c.count, 23u);
  EXPECT_EQ(clk_ticks_from_units(1048576), 1.0);
  EXPECT_EQ(clk_ticks_from_units(UINT64_MAX), 1e75);
  EXPECT_EQ(clk_units_from_ticks(1e75), UINT64_MAX);
  EXPECT_EQ(clk_units_from_ticks(18446744073709551616.0 / 1048576.0), UINT64_MAX);
  EXPECT_EQ(clk_units_from_ticks(2.5), 2621440u);
  EXPECT_EQ(clk_units_from_ticks(0), 0u);
}

TEST(WorkCounter, StackPushesAndPops) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  WorkCounterStack *st = env->counters;
  WorkCounter *own = st->current;
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(own) % 128, 0u);
  clk_push_counter(st, clk_get_default_counter());
  // The static default counter marks the work as uncounted: the thread's own
  // discard counter takes it.
  EXPECT_EQ(env_counter(env), clk_get_discard_counter());
  double t = -1;
  EXPECT_EQ(clk_get_dettime(env, &t), 1003);  // nothing counted is charged
  EXPECT_EQ(t, 0.0);
  Stopwatch sw;
  clk_start_stopwatch(env, &sw);
  EXPECT_EQ(clk_stopwatch_ticks(env, &sw), 0.0);
  clk_pop_counter(st);
  EXPECT_EQ(env_counter(env), own);
  EXPECT_EQ(st->depth, 0);
}

TEST(DetTime, FreshEnvironmentCountsFromZero) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  double t = -1;
  EXPECT_EQ(clk_get_dettime(env, &t), 0);
  EXPECT_EQ(t, 0.0);
  clk_charge(env_counter(env), 1048576);
  EXPECT_EQ(clk_get_dettime(env, &t), 0);
  EXPECT_EQ(t, 1.0);
  env->base_work_units = 1048576 / 2;
  EXPECT_EQ(clk_get_dettime(env, &t), 0);
  EXPECT_EQ(t, 1.5);
  env->base_work_units = 0;
  EXPECT_EQ(clk_get_dettime(nullptr, &t), 1003);
}

TEST(Clock, DecisionFollowsClockTypeAndThreads) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  EXPECT_FALSE(clk_uses_cpu_time(env));  // default: wall clock
  ASSERT_EQ(prm_set_int(env, 1006, 1), 0);
  EXPECT_TRUE(clk_uses_cpu_time(env));
  ASSERT_EQ(prm_set_int(env, 1006, 0), 0);
  ASSERT_EQ(prm_set_int(env, 1067, 1), 0);
  EXPECT_TRUE(clk_uses_cpu_time(env));
  double w1 = clk_wall_seconds();
  EXPECT_GE(clk_wall_elapsed_since(w1 + 1000), 0.0);  // never negative
  EXPECT_LT(clk_elapsed_between(true, 1.0, 2.0), 0.0);  // CPU differences are not clamped
  EXPECT_EQ(clk_elapsed_between(false, 1.0, 2.0), 0.0);
}

TEST(Stopwatch, TicksAccumulateOverStopAndResume) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  Stopwatch sw;
  clk_clear_stopwatch(&sw);
  EXPECT_FALSE(clk_is_stopwatch_valid(&sw));
  EXPECT_FALSE(clk_ticks_interval_passed(env, &sw, 1));
  clk_start_stopwatch(env, &sw);
  EXPECT_TRUE(clk_is_stopwatch_valid(&sw));
  EXPECT_TRUE(clk_is_stopwatch_running(&sw));
  clk_charge(env_counter(env), 3 * 1048576);
  EXPECT_EQ(clk_stopwatch_ticks(env, &sw), 3.0);
  clk_stop_stopwatch(env, &sw);
  clk_charge(env_counter(env), 1048576);  // not counted while stopped
  EXPECT_EQ(clk_stopwatch_ticks(env, &sw), 3.0);
  clk_resume_stopwatch(env, &sw);
  clk_charge(env_counter(env), 1048576);
  EXPECT_EQ(clk_stopwatch_ticks(env, &sw), 4.0);
  EXPECT_GE(clk_stopwatch_seconds(env, &sw), 0.0);

  Stopwatch total;
  clk_init_stopwatch(&total);
  EXPECT_EQ(clk_add_stopwatch(env, &total, &sw), 0);
  EXPECT_EQ(clk_stopwatch_ticks(env, &total), 4.0);
  Stopwatch snap;
  EXPECT_EQ(clk_snapshot_stopwatch(env, &snap, &sw), 0);
  EXPECT_FALSE(clk_is_stopwatch_running(&snap));
  EXPECT_EQ(clk_stopwatch_ticks(env, &snap), 4.0);
}

TEST(Stopwatch, IntervalDefaultsToTenThousandTicks) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  Stopwatch sw;
  clk_start_stopwatch(env, &sw);
  clk_charge(env_counter(env), uint64_t(9999) * 1048576);
  EXPECT_FALSE(clk_ticks_interval_passed(env, &sw, -1));
  clk_charge(env_counter(env), 1048576);
  EXPECT_TRUE(clk_ticks_interval_passed(env, &sw, -1));
  EXPECT_EQ(clk_stopwatch_mark(&sw), 10000.0);
  EXPECT_FALSE(clk_ticks_interval_passed(env, &sw, -1));  // the mark moved
  EXPECT_TRUE(clk_ticks_interval_passed(env, &sw, 0));
}

// Collects what a channel prints.
void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }

TEST(Stopwatch, ElapsedLinesHaveTheirFormat) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  std::string out;
  vrnchannel *ch = env->channel_ptr[2];
  ASSERT_EQ(msg_add_func_dest(env, ch, &out, collect), 0);
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  sw.seconds = 0.5;
  sw.ticks = 12.34;
  clk_print_elapsed(env, ch, "Root relaxation solution time = ", &sw, -1, nullptr);
  EXPECT_EQ(out, "Root relaxation solution time = 0.50 sec. (12.34 ticks)\n");
  out.clear();
  clk_print_elapsed(env, ch, "Elapsed time = ", &sw, 120, "iterations");
  EXPECT_EQ(out, "Elapsed time = 0.50 sec. (12.34 ticks, 120 iterations)\n");
  out.clear();
  clk_print_dettime(env, ch, &sw);
  EXPECT_EQ(out, "Deterministic time = 12.34 ticks  (24.68 ticks/sec)\n");
  msg_del_func_dest(env, ch, &out, collect);
}

// Every thread charges uncounted work to a discard counter of its own: the
// counts of two threads never mix, and neither touches the static default
// counter or the other's cache line.
TEST(DiscardCounter, EachThreadHasItsOwn) {
  constexpr int kThreads = 4;
  constexpr uint64_t kCharges = 200000;
  const uint64_t default_before = clk_get_default_counter()->count;
  std::vector<WorkCounter *> seen(kThreads, nullptr);
  std::vector<uint64_t> charged(kThreads, 0);
  std::vector<int> uncounted(kThreads, 0);
  std::vector<std::thread> threads;
  std::atomic<int> arrived{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      WorkCounter *c = clk_get_discard_counter();
      seen[t] = c;
      uncounted[t] = clk_is_uncounted(c) ? 1 : 0;
      // All threads hold their counters at once before any charges or ends.
      arrived.fetch_add(1);
      while (arrived.load() < kThreads) std::this_thread::yield();
      const uint64_t start = c->count;
      for (uint64_t k = 0; k < kCharges; ++k) clk_charge(c, static_cast<uint64_t>(t) + 1);
      charged[t] = c->count - start;
    });
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(uncounted[t], 1);
    EXPECT_EQ(charged[t], kCharges * static_cast<uint64_t>(t + 1)) << "another thread charged this counter";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(seen[t]) % 128, 0u);
    EXPECT_NE(seen[t], clk_get_default_counter());
    for (int u = 0; u < t; ++u) EXPECT_NE(seen[t], seen[u]);
    // Another thread's discard counter is known as uncounted here too.
    EXPECT_TRUE(clk_is_uncounted(seen[t]));
  }
  EXPECT_EQ(clk_get_default_counter()->count, default_before);
  EXPECT_TRUE(clk_is_uncounted(clk_get_default_counter()));
  EXPECT_NE(clk_get_discard_counter(), nullptr);
  WorkCounter counted{0, 0};
  EXPECT_FALSE(clk_is_uncounted(&counted));
  // Threads that come and go take the slots of those that ended: far more
  // threads than slots over a process's life still get counters of their own.
  for (int round = 0; round < 1100; ++round) {
    WorkCounter *c = nullptr;
    std::thread([&] { c = clk_get_discard_counter(); }).join();
    ASSERT_TRUE(c != clk_get_default_counter()) << round;
  }
}

// A scope that runs uncounted: the environment charges the thread's discard
// counter inside it, its own counter again afterwards; it nests, and it
// neither pushes nor pops on a full stack or without an environment.
TEST(DiscardCounter, UncountedScopePushesAndPops) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  WorkCounterStack *st = env->counters;
  WorkCounter *own = st->current;
  clk_charge(own, 7);
  const uint64_t before = own->count;
  {
    ClkUncountedScope outer(env);
    EXPECT_EQ(env_counter(env), clk_get_discard_counter());
    EXPECT_EQ(st->depth, 1);
    double t = -1;
    EXPECT_EQ(clk_get_dettime(env, &t), 1003);  // nothing counted here
    EXPECT_EQ(t, 0.0);
    clk_charge(env_counter(env), 1000);
    {
      ClkUncountedScope inner(env);
      EXPECT_EQ(st->depth, 2);
      clk_charge(env_counter(env), 1000);
    }
    EXPECT_EQ(st->depth, 1);
    EXPECT_EQ(env_counter(env), clk_get_discard_counter());
  }
  EXPECT_EQ(st->depth, 0);
  EXPECT_EQ(env_counter(env), own);
  EXPECT_EQ(own->count, before);

  // A full stack is left as it is, and so is the counter above it.
  WorkCounter spare{0, 0};
  for (int k = 0; k < 128; ++k) clk_push_counter(st, &spare);
  ASSERT_EQ(st->depth, 128);
  {
    ClkUncountedScope full(env);
    EXPECT_EQ(st->depth, 128);
    EXPECT_EQ(env_counter(env), &spare);
  }
  EXPECT_EQ(st->depth, 128);
  EXPECT_EQ(env_counter(env), &spare);
  for (int k = 0; k < 128; ++k) clk_pop_counter(st);
  EXPECT_EQ(env_counter(env), own);
  { ClkUncountedScope none(nullptr); }
}

// The deterministic limit reads only counted work: a discard counter far past
// the deadline stops nothing, the environment's own counter does.
TEST(DiscardCounter, WorkLimitIgnoresUncountedWork) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  ASSERT_EQ(env_push_limits_with(env, 1e75, 1.0), 0);
  {
    ClkUncountedScope uncounted(env);
    clk_charge(env_counter(env), uint64_t(4) << 20);   // 4 ticks, uncounted
    EXPECT_EQ(env_check_work_limit(env), 0);
    EXPECT_EQ(env_check_termination(env), 0);
  }
  EXPECT_EQ(env_check_work_limit(env), 0);
  clk_charge(env_counter(env), uint64_t(4) << 20);
  EXPECT_EQ(env_check_work_limit(env), VRN_STAT_ABORT_DETTIME_LIM);
  env_pop_limits(env);
}

}  // namespace
