// guarded_locks: guarded reader-writer locks and slot locks.
//
// A GuardedRwLock is usable only while its guard reads RWLOCK_READY; acquiring
// costs one try when uncontended, and a blocking wait is timed on the wall clock
// and added to the taking environment's lock-wait total.
//
// A SlotLock passes the turn through the slots 0, 1, ..., n-1, 0, ...: slot i's
// event is signalled exactly when slot i may enter.  The count a participant
// continues with is above both its own and the leave count of the slot before,
// so deterministic time flows along the ring whatever the threads' timing.
#include "runtime/guarded_locks.h"

#include <cstring>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/par.h"

namespace {

constexpr int kErrNoMemory = 1001;
constexpr int kErrThreadFailed = 1234;
constexpr int kErrSyncPrim = 1809;

inline size_t round16(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

Environment *root_of(Environment *env) {
  int state = 0;
  return env ? env_find_root(env, &state) : nullptr;
}

// Sets the count of env's current counter, which another thread may read.
void set_env_count(Environment *env, uint64_t v) { thr_count_store(env_counter(env), v); }

}  // namespace

// ---------------------------------------------------------------------------
// GuardedRwLock

int thr_init_rwlock(Environment *env, GuardedRwLock *lock) {
  if (!lock) return kErrSyncPrim;
  lock->guard = RWLOCK_INITIALISING;
  lock->owner = nullptr;
  if (thr_init_rwlock_plain(&lock->lock) != 0) return kErrSyncPrim;
  lock->owner = root_of(env);
  lock->guard = RWLOCK_READY;
  return 0;
}

void thr_destroy_rwlock(GuardedRwLock *lock) {
  if (!lock) return;
  if (lock->guard == RWLOCK_READY) pthread_rwlock_destroy(&lock->lock);
  lock->guard = RWLOCK_DESTROYED;
}

void thr_rwlock_read(Environment *env, GuardedRwLock *lock) {
  if (!lock || lock->guard != RWLOCK_READY) return;
  if (pthread_rwlock_tryrdlock(&lock->lock) == 0) return;
  double start = clk_wall_seconds();
  pthread_rwlock_rdlock(&lock->lock);
  if (env) env->lock_wait_total += clk_wall_elapsed_since(start);
}

void thr_rwlock_write(Environment *env, GuardedRwLock *lock) {
  if (!lock || lock->guard != RWLOCK_READY) return;
  if (pthread_rwlock_trywrlock(&lock->lock) == 0) return;
  double start = clk_wall_seconds();
  pthread_rwlock_wrlock(&lock->lock);
  if (env) env->lock_wait_total += clk_wall_elapsed_since(start);
}

void thr_rwlock_unlock(GuardedRwLock *lock) {
  if (!lock || lock->guard != RWLOCK_READY) return;
  pthread_rwlock_unlock(&lock->lock);
}

// ---------------------------------------------------------------------------
// SlotLock

int thr_init_slot_lock(Environment *env, SlotLock *lock, int n) {
  if (!env || !lock || n < 1) return kErrNoMemory;
  std::memset(static_cast<void *>(lock), 0, sizeof(*lock));
  size_t count = static_cast<size_t>(n);
  size_t total = 0;
  if (!mem_add_size(&total, 4, sizeof(ThrEvent), count, sizeof(uint64_t), count, sizeof(uint64_t), count,
                    sizeof(Environment *), count))
    return kErrNoMemory;
  auto *block = static_cast<unsigned char *>(mem_alloc(env->allocator, total));
  if (!block) return kErrNoMemory;
  std::memset(block, 0, total);
  unsigned char *at = block;
  lock->events = reinterpret_cast<ThrEvent *>(at);
  at += round16(sizeof(ThrEvent) * count);
  lock->waiting_counts = reinterpret_cast<uint64_t *>(at);
  at += round16(sizeof(uint64_t) * count);
  lock->leave_counts = reinterpret_cast<uint64_t *>(at);
  at += round16(sizeof(uint64_t) * count);
  lock->waiters = reinterpret_cast<Environment **>(at);
  for (int i = 0; i < n; ++i) {
    if (thr_init_event(&lock->events[i]) != 0) {
      for (int j = 0; j < i; ++j) thr_destroy_event(&lock->events[j]);
      mem_free(env->allocator, &block);
      std::memset(static_cast<void *>(lock), 0, sizeof(*lock));
      return kErrSyncPrim;
    }
  }
  thr_signal_event(&lock->events[0]);
  if (pthread_mutex_init(&lock->mutex, nullptr) != 0) {
    for (int j = 0; j < n; ++j) thr_destroy_event(&lock->events[j]);
    mem_free(env->allocator, &block);
    std::memset(static_cast<void *>(lock), 0, sizeof(*lock));
    return kErrThreadFailed;
  }
  lock->block = block;
  lock->slot_count = n;
  lock->owner = root_of(env);
  clk_charge(env_counter(env), count);
  return 0;
}

void thr_free_slot_lock(Environment *env, SlotLock *lock) {
  if (!lock || lock->slot_count <= 0) return;
  int n = lock->slot_count;
  pthread_mutex_destroy(&lock->mutex);
  for (int i = 0; i < n; ++i) thr_destroy_event(&lock->events[i]);
  Allocator *a = env ? env->allocator : nullptr;
  if (a) mem_free(a, &lock->block);
  lock->events = nullptr;
  lock->waiting_counts = lock->leave_counts = nullptr;
  lock->waiters = nullptr;
  lock->slot_count = 0;
  clk_charge(env_counter(env), static_cast<uint64_t>(n));
}

void thr_slot_lock_enter(SlotLock *lock, int slot, Environment *env) {
  if (!lock || slot < 0 || slot >= lock->slot_count) return;
  int n = lock->slot_count;
  double start = clk_wall_seconds();
  uint64_t c = thr_count_load(env_counter(env));
  pthread_mutex_lock(&lock->mutex);
  if (thr_test_clear_event(&lock->events[slot])) {
    // The turn is already here.
    lock->waiting_counts[slot] = 0;
    uint64_t before = lock->leave_counts[(slot + n - 1) % n];
    set_env_count(env, (c > before ? c : before) + 1);
    pthread_mutex_unlock(&lock->mutex);
  } else {
    // Wait for the turn without holding back the team lock of others.
    lock->waiters[slot] = env;
    lock->waiting_counts[slot] = c;
    thr_suspend_env_ticks(env);
    pthread_mutex_unlock(&lock->mutex);
    thr_wait_event(&lock->events[slot]);
  }
  if (env) env->lock_wait_total += clk_wall_elapsed_since(start);
}

void thr_slot_lock_leave(SlotLock *lock, int slot, Environment *env) {
  if (!lock || slot < 0 || slot >= lock->slot_count) return;
  int n = lock->slot_count;
  uint64_t p = thr_count_load(env_counter(env));
  pthread_mutex_lock(&lock->mutex);
  lock->leave_counts[slot] = p;
  int next = (slot + 1) % n;
  Environment *w = lock->waiters[next];
  if (w) {
    uint64_t wc = lock->waiting_counts[next];
    uint64_t v = (p > wc ? p : wc) + 1;
    // A waiter on a team thread re-enters the ordering; one outside a team just
    // continues with the count.
    if (w->thread_context) thr_resume_env_ticks(w, v);
    else set_env_count(w, v);
    lock->waiters[next] = nullptr;
  }
  thr_signal_event(&lock->events[next]);
  pthread_mutex_unlock(&lock->mutex);
}

double thr_get_lock_wait(Environment *env) { return env ? env->lock_wait_total : 0.0; }

void thr_clear_lock_wait(Environment *env) {
  if (env) env->lock_wait_total = 0.0;
}
