// taskrun: the task runner shared by the parallel factorization and both
// solves, with the locks and the done-flag wait of the factor.
//
// A run hands out its tasks in order (ascending for the factorization and the
// forward solve, descending for the backward solve).  Each worker charges its own
// WorkCounter; when a task finishes its work is recorded, and the shared counter
// receives, in task order and under the run's lock, each finished task's work
// divided by T, so that its total does not depend on the schedule.  The runs go
// through the runtime's fork-join; when it refuses (too few idle threads, nested
// use, no team) nothing ran there, and the calling thread finishes every task
// that is left, in order, so a refused fork-join never leaves a panel unsolved.
//
// Done flags are written with a full barrier; a thread that waits for one spins
// up to 50 microseconds with the pause hint and then blocks on a condition of its own,
// which only the setter of that flag signals, so a waiter neither burns a
// processor for long nor wakes for a flag it does not need (without a free
// condition it blocks on the flag's word, which the setter also wakes).  The
// spin lock and the mutex of the runs likewise block a taker only after a short
// spin of tries.  The resumable factorization does not wait on flags: a
// worker without a ready task sleeps on the same condition until a panel that
// a suspended task needs is done (or the run ends), and is woken only then.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <new>

#include "chol/cholint.h"
#include "mt/mt.h"
#include "runtime/runtime.h"

// A thread blocked on one done flag: the flag, and the condition its setter
// signals (under the mutex), so that a flag wakes only those waiting for it.
constexpr int32_t kWaitSlots = 64;
struct CholWaitSlot {
  const int32_t *flag;          // the flag waited for, null when the slot is free (under the mutex)
  pthread_cond_t cond;          // signalled when that flag is set
};

struct CholSync {
  ThrMutexCond lock;            // the mutex of the runs, with the resumable schedule's condition
  int32_t spin;                 // the spin lock of the runs (a word lock)
  std::atomic<int32_t> waiters; // threads blocked (or about to block) on a done flag
  CholWaitSlot slots[kWaitSlots];    // the threads blocked on a done flag
  int32_t slots_made;           // slots whose condition was created
  int32_t slots_used;           // slots ever taken (the setter's scan ends there; under the mutex)
  int32_t ready;                // 1 when `lock` was created
};

namespace {

void wake_flag_waiters(CholSync *sync, const int32_t *flag);

std::atomic<int64_t> g_lock_waits{0};

// A waiter for a done flag spins, with the pause hint, for up to this long
// before it blocks: a single-panel step of a solve takes some microseconds,
// and a blocked waiter costs a wake-up (a system call for the setter and tens
// of microseconds until the waiter runs again), which is more than the spin.
// The clock is read once every kSpinReadsPerCheck reads.
constexpr int64_t kSpinBudgetNs = 50000;
constexpr int kSpinReadsPerCheck = 64;
constexpr int kSpinLockTries = 64; // pause-spaced tries of the run lock (either kind) before blocking

void run_lock(CholTaskRun *run) {
  CholSync *s = run->workers[0].sync;
  if (run->use_spin) {
    // A holder may have lost its processor: after a short spin the waiter
    // blocks on the lock word until a release wakes it, instead of burning
    // its processor.
    rt_word_lock(&s->spin, kSpinLockTries, &g_lock_waits);
  } else if (pthread_mutex_trylock(&s->lock.mutex) != 0) {
    // The holders keep the mutex for a few instructions: a short spin of
    // tries takes it without the system calls of a block and its wake-up;
    // a mutex still held after them blocks the taker.
    for (int t = 0; t < kSpinLockTries; ++t) {
      rt_cpu_pause();
      if (pthread_mutex_trylock(&s->lock.mutex) == 0) return;
    }
    g_lock_waits.fetch_add(1, std::memory_order_relaxed);
    pthread_mutex_lock(&s->lock.mutex);
  }
}

std::atomic<int64_t> g_idle_claims{0};
std::atomic<int64_t> g_wakeups{0};
std::atomic<int64_t> g_flag_waits{0};
std::atomic<int64_t> g_flag_blocks{0};

// Wakes `count` sleepers (-1 all) on the condition; the caller holds the mutex.
void signal_sleepers(CholSync *s, int32_t count, int32_t sleepers) {
  if (count < 0 || count >= sleepers) {
    pthread_cond_broadcast(&s->lock.cond);
    return;
  }
  for (int32_t k = 0; k < count; ++k) pthread_cond_signal(&s->lock.cond);
}

void run_unlock(CholTaskRun *run) {
  CholSync *s = run->workers[0].sync;
  const int32_t owed = run->pending_wake;
  run->pending_wake = 0;
  if (run->use_spin) {
    rt_word_unlock(&s->spin);
    // The sleepers block on the mutex's condition: wake them there.
    if (owed != 0 && std::atomic_ref<int32_t>(run->sleepers).load(std::memory_order_seq_cst) > 0) {
      pthread_mutex_lock(&s->lock.mutex);
      signal_sleepers(s, owed, std::atomic_ref<int32_t>(run->sleepers).load(std::memory_order_seq_cst));
      pthread_mutex_unlock(&s->lock.mutex);
    }
  } else {
    // The run lock is the condition's mutex: the sleepers wait on it.
    if (owed != 0 && run->sleepers > 0) signal_sleepers(s, owed, run->sleepers);
    pthread_mutex_unlock(&s->lock.mutex);
  }
}

// Under the lock: charges the finished tasks from the charged-up-to index on, in
// run order, and moves the index past them.
void charge_finished(CholTaskRun *run) {
  const int64_t t = run->threads;
  while (run->charged >= 0 && run->charged < run->num_tasks && run->state[run->charged] == 1) {
    clk_charge(run->shared, static_cast<uint64_t>(run->work[run->charged] / t));
    run->charged += run->step;
  }
}

void worker_loop(CholTaskRun *run, FactorWorkerState *w) {
  int32_t finished = -1;
  uint64_t start = 0;
  for (;;) {
    run_lock(run);
    if (finished >= 0) {
      run->work[finished] += static_cast<int64_t>(w->own->count - start);
      run->state[finished] = 1;
      charge_finished(run);
    }
    const int32_t i = run->next;
    if (i >= 0 && i < run->num_tasks) run->next += run->step;
    run_unlock(run);
    if (i < 0 || i >= run->num_tasks) break;
    start = w->own->count;
    run->fn(w, i, w->own);
    finished = i;
  }
}

void job_entry(ThreadContext *, void *data, int index) {
  auto *run = static_cast<CholTaskRun *>(data);
  if (index < 0 || index >= run->threads) return;
  if (run->loop)
    run->loop(run, &run->workers[index]);
  else
    worker_loop(run, &run->workers[index]);
}

}  // namespace

int chol_create_sync(Environment *env, CholSync **out) {
  *out = static_cast<CholSync *>(mem_calloc(env->allocator, 1, sizeof(CholSync)));
  if (!*out) return VRNERR_NO_MEMORY;
  (*out)->spin = 0;
  new (&(*out)->waiters) std::atomic<int32_t>(0);
  if (thr_init_mutex_cond(&(*out)->lock) != 0) {
    mem_free(env->allocator, out);
    return VRNERR_THREAD_FAILED;
  }
  (*out)->ready = 1;
  for (int32_t k = 0; k < kWaitSlots; ++k) {
    if (pthread_cond_init(&(*out)->slots[k].cond, nullptr) != 0) {
      chol_free_sync(env, out);
      return VRNERR_THREAD_FAILED;
    }
    (*out)->slots_made = k + 1;
  }
  return 0;
}

void chol_free_sync(Environment *env, CholSync **sync) {
  if (!*sync) return;
  for (int32_t k = 0; k < (*sync)->slots_made; ++k) pthread_cond_destroy(&(*sync)->slots[k].cond);
  if ((*sync)->ready) thr_destroy_mutex_cond(&(*sync)->lock);
  mem_free(env->allocator, sync);
}

void chol_set_done(CholSync *sync, int32_t *flag, int32_t value) {
  // The flag is the only word written: no counter that every worker writes,
  // whose cache line would move between the workers at every panel.
  std::atomic_ref<int32_t>(*flag).store(value, std::memory_order_seq_cst);
  wake_flag_waiters(sync, flag);
}

void chol_full_fence() {
  static std::atomic<int32_t> word{0};
  word.fetch_add(0, std::memory_order_seq_cst);
}


namespace {

// Blocks on the word of a done flag until it is set (the setter wakes every
// thread blocked on it); for a wait without a slot.
int32_t wait_on_flag_word(const int32_t *flag) {
  g_flag_blocks.fetch_add(1, std::memory_order_relaxed);
  return rt_word_wait_nonzero(const_cast<int32_t *>(flag), 0);
}

// Wakes the threads blocked on `flag` (set just before).
void wake_flag_waiters(CholSync *sync, const int32_t *flag) {
  rt_word_wake_all(const_cast<int32_t *>(flag));
  if (!sync || sync->waiters.load(std::memory_order_seq_cst) == 0) return;
  pthread_mutex_lock(&sync->lock.mutex);
  for (int32_t k = 0; k < sync->slots_used; ++k)
    if (sync->slots[k].flag == flag) pthread_cond_signal(&sync->slots[k].cond);
  pthread_mutex_unlock(&sync->lock.mutex);
}

}  // namespace

int32_t chol_wait_done(CholSync *sync, const int32_t *flag) {
  std::atomic_ref<const int32_t> word(*flag);
  int32_t v = word.load(std::memory_order_acquire);
  if (v != 0) return v;
  g_flag_waits.fetch_add(1, std::memory_order_relaxed);
  const auto spin_start = std::chrono::steady_clock::now();
  while (v == 0) {
    for (int i = 0; v == 0 && i < kSpinReadsPerCheck; ++i) {
      rt_cpu_pause();
      v = word.load(std::memory_order_acquire);
    }
    if (v != 0 || std::chrono::steady_clock::now() - spin_start >= std::chrono::nanoseconds(kSpinBudgetNs)) break;
  }
  if (v != 0) return v;
  if (!sync) return wait_on_flag_word(flag);
  // Block in a slot of its own, signalled only by the setter of this flag.
  // The count is raised before the flag is read again and the setter reads
  // the count after writing the flag, so one of the two sees the other.
  pthread_mutex_lock(&sync->lock.mutex);
  int32_t k = 0;
  while (k < kWaitSlots && sync->slots[k].flag) ++k;
  if (k == kWaitSlots) {
    // Every slot is taken: block on the flag's own word.
    pthread_mutex_unlock(&sync->lock.mutex);
    return wait_on_flag_word(flag);
  }
  sync->slots[k].flag = flag;
  if (k >= sync->slots_used) sync->slots_used = k + 1;
  sync->waiters.fetch_add(1, std::memory_order_seq_cst);
  g_flag_blocks.fetch_add(1, std::memory_order_relaxed);
  while ((v = word.load(std::memory_order_seq_cst)) == 0) pthread_cond_wait(&sync->slots[k].cond, &sync->lock.mutex);
  sync->waiters.fetch_sub(1, std::memory_order_seq_cst);
  sync->slots[k].flag = nullptr;
  pthread_mutex_unlock(&sync->lock.mutex);
  return v;
}


void chol_run_sleep(CholTaskRun *run) {
  CholSync *s = run->workers[0].sync;
  std::atomic_ref<uint64_t> gen(run->wake_gen);
  std::atomic_ref<int32_t> sleepers(run->sleepers);
  const uint64_t seen = gen.load(std::memory_order_seq_cst);
  if (run->use_spin) {
    // Owed wake-ups go out with the release of the spin lock.
    run_unlock(run);
    pthread_mutex_lock(&s->lock.mutex);
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (gen.load(std::memory_order_seq_cst) == seen) pthread_cond_wait(&s->lock.cond, &s->lock.mutex);
    sleepers.fetch_sub(1, std::memory_order_seq_cst);
    pthread_mutex_unlock(&s->lock.mutex);
    run_lock(run);
  } else {
    if (run->pending_wake != 0 && run->sleepers > 0) signal_sleepers(s, run->pending_wake, run->sleepers);
    run->pending_wake = 0;
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (gen.load(std::memory_order_seq_cst) == seen) pthread_cond_wait(&s->lock.cond, &s->lock.mutex);
    sleepers.fetch_sub(1, std::memory_order_seq_cst);
  }
  g_wakeups.fetch_add(1, std::memory_order_relaxed);
}

void chol_run_wake(CholTaskRun *run, int32_t count) {
  if (count == 0) return;
  std::atomic_ref<uint64_t>(run->wake_gen).fetch_add(1, std::memory_order_seq_cst);
  if (count < 0 || run->pending_wake < 0) run->pending_wake = -1;
  else run->pending_wake += count;
}

void chol_note_idle_claim() { g_idle_claims.fetch_add(1, std::memory_order_relaxed); }

CholScheduleCounts chol_schedule_counts() {
  return {g_idle_claims.load(std::memory_order_relaxed), g_wakeups.load(std::memory_order_relaxed),
          g_flag_waits.load(std::memory_order_relaxed), g_flag_blocks.load(std::memory_order_relaxed), g_lock_waits.load(std::memory_order_relaxed)};
}

void chol_run_lock(CholTaskRun *run) { run_lock(run); }
void chol_run_unlock(CholTaskRun *run) { run_unlock(run); }
void chol_charge_finished(CholTaskRun *run) { charge_finished(run); }

int chol_run_tasks(CholTaskRun *run) {
  FactorWorkerState *w0 = &run->workers[0];
  Environment *env = w0->env;
  for (int32_t t = 0; t < run->threads; ++t) run->workers[t].own->count = run->shared->count;
  run->next = run->step > 0 ? 0 : run->num_tasks - 1;
  run->charged = run->next;
  // A single task needs no team: the other workers would find nothing to take.
  const bool fork = run->threads > 1 && run->num_tasks > 1;
  if (run->loop) {
    // The resumable hand-out: `next` is the first unfinished task.
    const int rc = fork ? thr_run_on_threads(env, run->threads, job_entry, run) : 1;
    (void)rc;
    run_lock(run);
    const bool left = run->next < run->num_tasks;
    run_unlock(run);
    if (left) run->loop(run, w0);
    run_lock(run);
    charge_finished(run);
    run_unlock(run);
    return 0;
  }
  const int rc = fork ? thr_run_on_threads(env, run->threads, job_entry, run) : 1;
  // The tasks the team did not run (all of them when the fork-join was refused)
  // are finished here, in order; the workers are gone, so no one waits on them.
  (void)rc;
  run_lock(run);
  const bool left = run->next >= 0 && run->next < run->num_tasks;
  run_unlock(run);
  if (left) worker_loop(run, w0);
  run_lock(run);
  charge_finished(run);
  run_unlock(run);
  return 0;
}
