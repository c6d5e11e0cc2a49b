// Tests of the guarded locks: the guard word's life cycle, the lock-wait total,
// and the slot lock's strict turn with deterministic counts carried along.
//
// Every wait is bounded; no test asserts a time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "mt/mt.h"
#include "runtime/par.h"
#include "test_support.h"
#include "thread_support.h"
#include "runtime/guarded_locks.h"

namespace {

using vtest::RunBounded;
using vtest::SpinUntil;

// Whether slot i of the lock has a registered waiter.
bool Waiting(SlotLock *lock, int i) {
  pthread_mutex_lock(&lock->mutex);
  bool w = lock->waiters[i] != nullptr;
  pthread_mutex_unlock(&lock->mutex);
  return w;
}

// The state letter of thread tid of this process as /proc shows it ('S' while
// it sleeps in a wait), or '?' when it cannot be read.
char ThreadState(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  FILE *f = std::fopen(path, "r");
  if (!f) return '?';
  char text[512];
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  // "tid (name) state ...": the name may hold blanks and parentheses.
  const char *close = std::strrchr(text, ')');
  return close && close[1] == ' ' && close[2] ? close[2] : '?';
}

// An allocator that refuses every block.
void *NoAlloc(Allocator *, size_t) { return nullptr; }
void *NoCalloc(Allocator *, size_t, size_t) { return nullptr; }
void *NoAligned(Allocator *, size_t, size_t) { return nullptr; }
void *NoRealloc(Allocator *, void *, size_t) { return nullptr; }
void NoFree(Allocator *, void *) {}

}  // namespace

// ---------------------------------------------------------------------------
// GuardedRwLock

TEST(GuardedRwLockTest, GuardWordLifeCycle) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  GuardedRwLock lock;
  std::memset(static_cast<void *>(&lock), 0xab, sizeof(lock));
  ASSERT_EQ(thr_init_rwlock(env, &lock), 0);
  EXPECT_EQ(lock.guard, RWLOCK_READY);
  EXPECT_EQ(lock.owner, env.env);
  thr_destroy_rwlock(&lock);
  EXPECT_EQ(lock.guard, RWLOCK_DESTROYED);
  thr_destroy_rwlock(&lock);   // twice: nothing is destroyed again
  EXPECT_EQ(lock.guard, RWLOCK_DESTROYED);
  // A lock whose creation did not finish is only marked.
  GuardedRwLock failed;
  std::memset(static_cast<void *>(&failed), 0xcd, sizeof(failed));
  failed.guard = RWLOCK_INITIALISING;
  thr_destroy_rwlock(&failed);
  EXPECT_EQ(failed.guard, RWLOCK_DESTROYED);
  // Taking a lock that is not ready does nothing.
  thr_rwlock_read(env, &failed);
  thr_rwlock_write(env, &failed);
  thr_rwlock_unlock(&failed);
  thr_destroy_rwlock(nullptr);
}

TEST(GuardedRwLockTest, OnlyBlockingWaitsAreAddedToTheLockWaitTotal) {
  vtest::TestEnv env, other;
  ASSERT_TRUE(env.env && other.env);
  GuardedRwLock lock;
  ASSERT_EQ(thr_init_rwlock(env, &lock), 0);
  thr_clear_lock_wait(env);
  EXPECT_EQ(thr_get_lock_wait(env), 0.0);
  // Uncontended readers (and a second reader) take it at the first try.
  thr_rwlock_read(env, &lock);
  thr_rwlock_read(env, &lock);
  thr_rwlock_unlock(&lock);
  thr_rwlock_unlock(&lock);
  thr_rwlock_write(env, &lock);
  thr_rwlock_unlock(&lock);
  EXPECT_EQ(thr_get_lock_wait(env), 0.0);
  // A reader that has to wait for a writer records its wait.  The writer lets go
  // only once the reader sleeps in the kernel, which it does in its blocking
  // wait after the failed try.  Should something else put it to sleep before
  // its try (a lock of a sanitizer's runtime), the try may then succeed and
  // record nothing, so the scenario is tried a few times.
  for (int attempt = 0; attempt < 5 && thr_get_lock_wait(env) == 0.0; ++attempt) {
    RunBounded(30, [&] {
      thr_rwlock_write(other, &lock);
      std::atomic<pid_t> reader_tid{0};
      std::atomic<bool> got{false};
      std::thread reader([&] {
        reader_tid = gettid();
        thr_rwlock_read(env, &lock);
        got = true;
        thr_rwlock_unlock(&lock);
      });
      while (reader_tid.load() == 0) std::this_thread::yield();
      while (!got.load() && ThreadState(reader_tid.load()) != 'S') std::this_thread::yield();
      EXPECT_FALSE(got.load());
      thr_rwlock_unlock(&lock);
      reader.join();
      EXPECT_TRUE(got.load());
    });
  }
  EXPECT_GT(thr_get_lock_wait(env), 0.0);
  EXPECT_EQ(thr_get_lock_wait(other), 0.0);
  thr_clear_lock_wait(env);
  EXPECT_EQ(thr_get_lock_wait(env), 0.0);
  EXPECT_EQ(thr_get_lock_wait(nullptr), 0.0);
  thr_destroy_rwlock(&lock);
}

// ---------------------------------------------------------------------------
// SlotLock

TEST(SlotLockTest, CreationChargesAndFailsCleanly) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  SlotLock lock;
  uint64_t c = thr_count_load(env_counter(env));
  ASSERT_EQ(thr_init_slot_lock(env, &lock, 5), 0);
  EXPECT_EQ(thr_count_load(env_counter(env)), c + 5);
  EXPECT_EQ(lock.slot_count, 5);
  EXPECT_EQ(lock.owner, env.env);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lock.waiting_counts[i] + lock.leave_counts[i], 0u);
  EXPECT_TRUE(thr_test_clear_event(&lock.events[0]));   // the turn starts at slot 0
  thr_signal_event(&lock.events[0]);
  EXPECT_FALSE(thr_test_clear_event(&lock.events[1]));
  thr_free_slot_lock(env, &lock);
  EXPECT_EQ(lock.slot_count, 0);
  EXPECT_EQ(lock.block, nullptr);
  EXPECT_EQ(thr_count_load(env_counter(env)), c + 10);
  thr_free_slot_lock(env, &lock);   // freeing again does nothing

  Allocator refusing = {nullptr, NoAlloc, NoCalloc, NoAligned, NoRealloc, NoFree, {0}};
  refusing.self = &refusing;
  Allocator *saved = env->allocator;
  env->allocator = &refusing;
  EXPECT_EQ(thr_init_slot_lock(env, &lock, 3), 1001);
  env->allocator = saved;
  EXPECT_EQ(lock.slot_count, 0);
  EXPECT_EQ(lock.block, nullptr);
}

namespace {

// Participants of a 3-slot lock on a deterministic team: fork-join index j plays
// slot order[j] and arrives j-th (after the previous arrival waits or has entered).
struct SlotScenario {
  SlotLock lock;
  Environment *envs[3];
  int order[3];
  std::mutex mu;
  std::vector<int> entered;
  std::vector<uint64_t> enter_counts;
  std::vector<uint64_t> leave_counts;
  std::vector<int> suspended_while_waiting;
};
SlotScenario *g_slots = nullptr;

void SlotParticipant(ThreadContext *ctx, void *, int j) {
  SlotScenario *s = g_slots;
  int slot = s->order[j];
  Environment *e = s->envs[slot];
  WorkCounter *saved = nullptr;
  thr_enter_thread(e, ctx, 0, &saved);
  if (j > 0) {
    int prev = s->order[j - 1];
    SpinUntil([&] {
      if (Waiting(&s->lock, prev)) {
        std::lock_guard<std::mutex> g(s->mu);
        // A waiting participant holds back no one.
        s->suspended_while_waiting.push_back(thr_context_count(s->envs[prev]->thread_context) == THR_COUNT_IDLE);
        return true;
      }
      std::lock_guard<std::mutex> g(s->mu);
      for (int x : s->entered)
        if (x == prev) return true;
      return false;
    });
  }
  thr_slot_lock_enter(&s->lock, slot, e);
  uint64_t in = thr_count_load(env_counter(e));
  clk_charge(env_counter(e), 100 + 10 * static_cast<uint64_t>(slot));
  uint64_t out = thr_count_load(env_counter(e));
  {
    std::lock_guard<std::mutex> g(s->mu);
    s->entered.push_back(slot);
    s->enter_counts.push_back(in);
    s->leave_counts.push_back(out);
  }
  thr_slot_lock_leave(&s->lock, slot, e);
  thr_leave_thread(e, nullptr, 0, saved);
}

int SlotBody(Environment *env, OptimizerJob *) { return thr_run_on_threads_det(env, 3, SlotParticipant, nullptr); }

}  // namespace

TEST(SlotLockTest, TurnPassesInSlotOrderWhateverTheArrival) {
  vtest::TestEnv env, e0, e1, e2;
  ASSERT_TRUE(env.env && e0.env && e1.env && e2.env);
  const int orders[][3] = {{1, 0, 2}, {2, 1, 0}, {0, 1, 2}};
  for (const auto &order : orders) {
    RunBounded(60, [&] {
      SlotScenario s;
      s.envs[0] = e0;
      s.envs[1] = e1;
      s.envs[2] = e2;
      std::memcpy(s.order, order, sizeof(s.order));
      ASSERT_EQ(thr_init_slot_lock(env, &s.lock, 3), 0);
      g_slots = &s;
      OptimizerJob job = {nullptr, 0, nullptr};
      ASSERT_EQ(thr_run_on_team(env, &job, SlotBody, 3, 1), 0);
      g_slots = nullptr;
      EXPECT_EQ(s.entered, (std::vector<int>{0, 1, 2}));
      ASSERT_EQ(s.leave_counts.size(), 3u);
      for (size_t i = 1; i < 3; ++i) {
        EXPECT_GT(s.enter_counts[i], s.leave_counts[i - 1]) << i;
        EXPECT_GT(s.leave_counts[i], s.leave_counts[i - 1]) << i;
      }
      for (int w : s.suspended_while_waiting) EXPECT_TRUE(w);
      // Waiting participants recorded their waits; the lock is left at slot 0's turn.
      EXPECT_TRUE(thr_test_clear_event(&s.lock.events[0]));
      thr_free_slot_lock(env, &s.lock);
    });
  }
}

TEST(SlotLockTest, ParticipantsOutsideATeamCarryCountsToo) {
  vtest::TestEnv env, e0, e1;
  ASSERT_TRUE(env.env && e0.env && e1.env);
  SlotLock lock;
  ASSERT_EQ(thr_init_slot_lock(env, &lock, 2), 0);
  RunBounded(30, [&] {
    clk_charge(env_counter(e1), 5000);   // slot 1 far ahead: it waits for slot 0 anyway
    uint64_t e1_count = thr_count_load(env_counter(e1));
    std::thread t([&] {
      thr_slot_lock_enter(&lock, 1, e1);
      thr_slot_lock_leave(&lock, 1, e1);
    });
    SpinUntil([&] { return Waiting(&lock, 1); });
    thr_slot_lock_enter(&lock, 0, e0);
    clk_charge(env_counter(e0), 10000);
    uint64_t p0 = thr_count_load(env_counter(e0));
    thr_slot_lock_leave(&lock, 0, e0);
    t.join();
    // Slot 1 continued with the larger of the two counts plus 1.
    EXPECT_EQ(lock.leave_counts[1], (p0 > e1_count ? p0 : e1_count) + 1);
    EXPECT_GE(thr_get_lock_wait(e1), 0.0);
  });
  thr_free_slot_lock(env, &lock);
}
