// guarded_locks: the guarded locks around shared data of the parallel search.
//
// GuardedRwLock: a writer-preferring reader-writer lock with a guard word that
// says whether it may be used.  It is taken by a try first; only when the try
// fails is the wall clock read and the blocking wait's seconds added to the
// lock-wait total of the environment that takes it.
//
// SlotLock: a ring of n slots that admits its participants strictly in the turn
// 0, 1, ..., n-1, 0, ...; each participant enters with a count above the count the
// participant of the previous slot left with, so the turn carries deterministic
// time from one to the next.  A participant waiting for its turn suspends its ticks
// so that it never holds back the team lock of others.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "mt/mt.h"

struct Environment;

constexpr uint32_t RWLOCK_INITIALISING = 0xdeadbeefu;
constexpr uint32_t RWLOCK_READY = 0xcafebabeu;
constexpr uint32_t RWLOCK_DESTROYED = 0xfee1deadu;

struct GuardedRwLock {
  pthread_rwlock_t lock;   // writer-preferring reader-writer lock
  Environment *owner;      // root environment of the creating environment
  uint32_t guard;          // RWLOCK_INITIALISING, RWLOCK_READY or RWLOCK_DESTROYED
};

// 0, or 1809 with the guard left at RWLOCK_INITIALISING.
int thr_init_rwlock(Environment *env, GuardedRwLock *lock);
// Destroys the POSIX lock only when ready; always leaves the guard destroyed.
void thr_destroy_rwlock(GuardedRwLock *lock);

// Acquisition: a try, then a blocking wait timed on the wall clock and added to
// env's lock-wait total (env may be null: the wait is not recorded).
void thr_rwlock_read(Environment *env, GuardedRwLock *lock);
void thr_rwlock_write(Environment *env, GuardedRwLock *lock);
void thr_rwlock_unlock(GuardedRwLock *lock);

struct SlotLock {
  pthread_mutex_t mutex;       // protects the arrays below
  ThrEvent *events;            // per slot: signalled when the slot may enter
  uint64_t *waiting_counts;    // per slot: count of the participant waiting there (0: none)
  uint64_t *leave_counts;      // per slot: count of the participant at its last leave
  Environment **waiters;       // per slot: environment waiting there, or null
  int32_t slot_count;          // n (0 once freed)
  Environment *owner;          // root environment of the creating environment
  void *block;                 // the one block holding the arrays
};

// n slots (n >= 1), the turn at slot 0; charges n units to env's counter.
// 1001, 1809 (an event), 1234 (the mutex); nothing is left allocated on failure.
int thr_init_slot_lock(Environment *env, SlotLock *lock, int n);
// Destroys the mutex and events, frees the block; charges n units.
void thr_free_slot_lock(Environment *env, SlotLock *lock);
void thr_slot_lock_enter(SlotLock *lock, int slot, Environment *env);
void thr_slot_lock_leave(SlotLock *lock, int slot, Environment *env);

double thr_get_lock_wait(Environment *env);
void thr_clear_lock_wait(Environment *env);
