// turnring: round-robin turn passing with work-count stamps (see turnring.h).
#include "runtime/turnring.h"

#include <cstring>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"

namespace {

// Counter that slot i stamps and raises: the registered one, else what env_counter gives for the
// caller's environment. Expects i already range-checked.
WorkCounter *slot_counter(TurnRing *ring, int i, Environment *env) {
  WorkCounter *c = ring->counters[i];
  return c ? c : env_counter(env);
}

// The count is a plain field, so atomic_ref makes the access itself atomic. Relaxed order is
// enough because the ring mutex orders the stamps between threads.
uint64_t load_count(WorkCounter *c) {
  std::atomic_ref<uint64_t> count(c->count);
  return count.load(std::memory_order_relaxed);
}

void store_count(WorkCounter *c, uint64_t v) {
  std::atomic_ref<uint64_t> count(c->count);
  count.store(v, std::memory_order_relaxed);
}

}  // namespace

int thr_turn_ring_init(Environment *env, TurnRing *ring, int n) {
  // Zeroing gives slot 0 the first turn and lets thr_turn_ring_free run after a failure at a later
  // step.
  std::memset(ring, 0, sizeof(*ring));
  if (n < 1) n = 1;
  size_t bytes = 0;
  if (!mem_add_size(&bytes, 5, sizeof(pthread_cond_t), static_cast<size_t>(n), sizeof(uint64_t),
                    static_cast<size_t>(n), sizeof(double), static_cast<size_t>(n), sizeof(WorkCounter *),
                    static_cast<size_t>(n), sizeof(Environment *), static_cast<size_t>(n)))
    return VRNERR_NO_MEMORY;
  // Zeroed memory carries meaning here: a stamp of 0 reads as "not passed yet", and a null counter
  // selects the caller's.
  auto *block = static_cast<unsigned char *>(mem_calloc(env->allocator, 1, bytes));
  if (!block) return VRNERR_NO_MEMORY;
  ring->block = block;
  size_t at = 0;
  auto carve = [&](size_t size) {
    unsigned char *p = block + at;
    // Rounds each array up to 16 bytes so the next starts aligned: 3 stamps take 24 bytes and
    // advance the offset by 32.
    at += (size * static_cast<size_t>(n) + 15) & ~static_cast<size_t>(15);
    return p;
  };
  ring->waits = reinterpret_cast<pthread_cond_t *>(carve(sizeof(pthread_cond_t)));
  ring->stamps = reinterpret_cast<uint64_t *>(carve(sizeof(uint64_t)));
  ring->waited = reinterpret_cast<double *>(carve(sizeof(double)));
  ring->counters = reinterpret_cast<WorkCounter **>(carve(sizeof(WorkCounter *)));
  ring->envs = reinterpret_cast<Environment **>(carve(sizeof(Environment *)));
  ring->n = n;
  if (pthread_mutex_init(&ring->mutex, nullptr) != 0) {
    thr_turn_ring_free(env, ring);
    return VRNERR_THREAD_FAILED;
  }
  ring->ready |= 1;
  for (int i = 0; i < n; ++i) {
    if (pthread_cond_init(&ring->waits[i], nullptr) != 0) {
      thr_turn_ring_free(env, ring);
      return VRNERR_THREAD_FAILED;
    }
    // Kept current inside the loop, so a failure at i = 2 makes the free destroy just conditions 0
    // and 1.
    ring->conds_made = i + 1;
  }
  ring->ready |= 2;
  clk_charge(env_counter(env), static_cast<uint64_t>(n));
  return 0;
}

void thr_turn_ring_free(Environment *env, TurnRing *ring) {
  if (!ring) return;
  // The conditions live inside the block, so they must be destroyed before it is freed.
  for (int i = 0; i < ring->conds_made; ++i) pthread_cond_destroy(&ring->waits[i]);
  if (ring->ready & 1) pthread_mutex_destroy(&ring->mutex);
  if (ring->block) mem_free(env->allocator, &ring->block);
  // With n back at 0, later wait and pass calls return at their range check, and a second free
  // finds nothing to release.
  std::memset(ring, 0, sizeof(*ring));
}

void thr_turn_ring_set_counter(TurnRing *ring, int i, WorkCounter *counter) {
  if (ring && i >= 0 && i < ring->n) ring->counters[i] = counter;
}

void thr_turn_wait(TurnRing *ring, int i, Environment *env) {
  if (!ring || i < 0 || i >= ring->n) return;
  pthread_mutex_lock(&ring->mutex);
  ring->envs[i] = env;
  if (ring->turn != i) {
    const double start = clk_wall_seconds();
    while (ring->turn != i) pthread_cond_wait(&ring->waits[i], &ring->mutex);
    const double s = clk_wall_elapsed_since(start);
    ring->waited[i] += s;
    if (env) env->lock_wait_total += s;
  }
  // The turn came from the previous slot: its stamp plus one, when larger.
  if (ring->n > 1) {
    // Adding n keeps the remainder non-negative: with 4 slots, slot 0 looks at slot 3.
    const uint64_t before = ring->stamps[(i + ring->n - 1) % ring->n];
    WorkCounter *c = slot_counter(ring, i, env);
    // A zero stamp is skipped, as when slot 0 starts the first round. With a stamp of 120, a count
    // of 100 becomes 121 and a count of 150 stays.
    if (before != 0 && before + 1 > load_count(c)) store_count(c, before + 1);
  }
  pthread_mutex_unlock(&ring->mutex);
}

void thr_turn_pass(TurnRing *ring, int i, Environment *env) {
  if (!ring || i < 0 || i >= ring->n) return;
  pthread_mutex_lock(&ring->mutex);
  ring->envs[i] = env;
  // Stamped before the turn moves and under the same mutex, so the next slot's thread sees the new
  // stamp once it sees its turn.
  ring->stamps[i] = load_count(slot_counter(ring, i, env));
  const int next = (i + 1) % ring->n;
  ring->turn = next;
  // Each slot waits on its own condition, so one signal reaches the right thread. If that thread
  // is not waiting yet, it finds the turn already set and does not block.
  pthread_cond_signal(&ring->waits[next]);
  pthread_mutex_unlock(&ring->mutex);
}

double thr_turn_waited(const TurnRing *ring, int i) {
  return ring && i >= 0 && i < ring->n ? ring->waited[i] : 0.0;
}
