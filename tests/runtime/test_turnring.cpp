// Tests of the turn ring: strict round-robin order among real threads, work
// counts carried from one turn to the next, a refused allocation, and counters
// registered per slot instead of the environment's.
//
// Every wait is bounded; no test asserts a time.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/turnring.h"
#include "test_support.h"
#include "thread_support.h"

namespace {

void *NoAlloc(Allocator *, size_t) { return nullptr; }
void *NoCalloc(Allocator *, size_t, size_t) { return nullptr; }
void *NoAligned(Allocator *, size_t, size_t) { return nullptr; }
void *NoRealloc(Allocator *, void *, size_t) { return nullptr; }
void NoFree(Allocator *, void *) {}

}  // namespace

TEST(TurnRingTest, RefusedMemoryLeavesNothingMade) {
  vtest::TestEnv env;
  Allocator refusing = {nullptr, NoAlloc, NoCalloc, NoAligned, NoRealloc, NoFree, {0}};
  refusing.self = &refusing;
  Allocator *saved = env->allocator;
  env->allocator = &refusing;
  TurnRing ring;
  EXPECT_EQ(thr_turn_ring_init(env, &ring, 3), 1001);
  env->allocator = saved;
  EXPECT_EQ(ring.block, nullptr);
  thr_turn_ring_free(env, &ring);   // freeing a failed ring does nothing
}

// Threads started in reverse order still take their turns 0, 1, ..., n-1, 0, ...
// and each thread's count at its turn is above the count the previous turn
// ended with, however little work the thread itself did.
TEST(TurnRingTest, TurnsGoRoundInOrderAndCarryTheCount) {
  vtest::TestEnv env;
  for (int n : {1, 2, 3, 4}) {
    TurnRing ring;
    ASSERT_EQ(thr_turn_ring_init(env, &ring, n), 0);
    std::vector<WorkCounter> counters(n, WorkCounter{0, 0});
    for (int i = 0; i < n; ++i) thr_turn_ring_set_counter(&ring, i, &counters[i]);
    constexpr int kRounds = 50;
    std::vector<int> order;
    std::vector<uint64_t> at_turn;
    vtest::RunBounded(60, [&] {
      std::vector<std::thread> threads;
      for (int i = n - 1; i >= 0; --i)
        threads.emplace_back([&, i] {
          for (int r = 0; r < kRounds; ++r) {
            thr_turn_wait(&ring, i, nullptr);
            order.push_back(i);   // only the holder of the turn writes
            at_turn.push_back(counters[i].count);
            clk_charge(&counters[i], static_cast<uint64_t>(1 + i));   // uneven work
            thr_turn_pass(&ring, i, nullptr);
          }
        });
      for (auto &t : threads) t.join();
    });
    ASSERT_EQ(order.size(), static_cast<size_t>(n * kRounds));
    for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], static_cast<int>(k % n)) << "n=" << n;
    if (n > 1)
      for (size_t k = 1; k < at_turn.size(); ++k) {
        // The previous turn ended at its count at the turn plus its charge.
        const uint64_t ended = at_turn[k - 1] + static_cast<uint64_t>(1 + order[k - 1]);
        EXPECT_GE(at_turn[k], ended + 1) << "n=" << n << " turn " << k;
      }
    thr_turn_ring_free(env, &ring);
    EXPECT_EQ(ring.n, 0);
  }
}

// Without a registered counter the environment's current counter is stamped and
// raised; the raise is exactly the stamp plus one when it is larger, and no
// change when the waking count is larger already.
TEST(TurnRingTest, WakingCountIsTheStampPlusOneWhenLarger) {
  vtest::TestEnv env;
  TurnRing ring;
  ASSERT_EQ(thr_turn_ring_init(env, &ring, 2), 0);
  WorkCounter other{0, 0};
  thr_turn_ring_set_counter(&ring, 1, &other);
  WorkCounter *mine = env_counter(env);
  thr_turn_wait(&ring, 0, env);
  const uint64_t stamp = mine->count + 1000;
  mine->count = stamp;
  thr_turn_pass(&ring, 0, env);
  other.count = 5;
  thr_turn_wait(&ring, 1, nullptr);
  EXPECT_EQ(other.count, stamp + 1);
  other.count = stamp + 5000;
  thr_turn_pass(&ring, 1, nullptr);
  mine->count = stamp + 9000;   // already larger than the stamp: kept
  thr_turn_wait(&ring, 0, env);
  EXPECT_EQ(mine->count, stamp + 9000);
  thr_turn_pass(&ring, 0, env);
  thr_turn_ring_free(env, &ring);
}
