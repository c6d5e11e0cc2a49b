// turnring: round-robin turn passing among n threads with work-count stamps.
//
// Thread i may go on only when thread (i - 1) mod n has passed the turn to it;
// thread 0 holds the first turn.  Each pass stamps the passing thread's work
// count, and the thread that wakes takes the count of the stamp plus one when
// that is larger than its own, so that work carried from one turn to the next
// (and every limit read from it) does not depend on how the threads were timed.
//
// A slot's work count is the count of the counter registered for it
// (thr_turn_ring_set_counter), or else the current counter of the environment
// that calls.  Blocking waits are timed on the wall clock: the seconds are added
// to the lock-wait total of the environment given (none for null) and to the
// slot's own total, which a caller without an environment per thread reads
// afterwards from the one thread that owns the environment.
#pragma once

#include <cstdint>
#include <pthread.h>

struct Environment;
struct WorkCounter;

struct TurnRing {
  pthread_mutex_t mutex;      // guards turn and the arrays
  pthread_cond_t *waits;      // per slot: signalled when the turn comes to it
  uint64_t *stamps;           // per slot: work count at its last pass
  double *waited;             // per slot: seconds spent blocked in thr_turn_wait
  WorkCounter **counters;     // per slot: counter whose count is stamped, or null (the caller's)
  Environment **envs;         // per slot: environment of its last wait or pass
  int32_t n;                  // slot count (0 once freed)
  int32_t turn;               // slot that holds the turn
  int32_t ready;              // bit 0: mutex made; bit 1: conditions made
  int32_t conds_made;         // conditions initialised so far
  void *block;                // one block holding the arrays
};

// n slots (n >= 1) with the turn at slot 0.  0, 1001 when memory runs out, 1234
// when the mutex or a condition variable cannot be made (nothing is left made).
int thr_turn_ring_init(Environment *env, TurnRing *ring, int n);
// Destroys what init made; a ring that failed to initialise may be freed.
void thr_turn_ring_free(Environment *env, TurnRing *ring);
// Registers the counter whose work count slot i stamps and raises.
void thr_turn_ring_set_counter(TurnRing *ring, int i, WorkCounter *counter);
// Blocks thread i until the turn is its own; then raises its work count to the
// previous slot's stamp plus one when that is larger.
void thr_turn_wait(TurnRing *ring, int i, Environment *env);
// Stamps thread i's work count and passes the turn to slot (i + 1) mod n.
void thr_turn_pass(TurnRing *ring, int i, Environment *env);
// Seconds slot i spent blocked so far.
double thr_turn_waited(const TurnRing *ring, int i);
