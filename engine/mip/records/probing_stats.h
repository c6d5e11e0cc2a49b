// probing_stats: the statistics of node probing and node bound propagation,
// seven counters under a reader-writer lock, kept by the MIP object.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;

struct ProbingStats {
  GuardedRwLock lock;
  int64_t counters[7];   // calls, probed, binary changes, (4), non-binary changes, cutting changes, work
};

int prb_stats_create(Environment *env, ProbingStats **out);                          // 0 or 1001
int prb_stats_copy(Environment *env, ProbingStats **out, const ProbingStats *source);  // a new record
void prb_stats_free(Environment *env, ProbingStats **stats_p);
void prb_stats_subtract(const ProbingStats *a, ProbingStats *b);   // b -= a
void prb_stats_add(ProbingStats *a, const ProbingStats *b);        // a += b
void prb_stats_assign(const ProbingStats *source, ProbingStats *destination);
// Under the write lock (tried first; a wait is added to the lock-wait total).
void prb_stats_add_locked(Environment *env, ProbingStats *stats, const int64_t values[7]);
// Under the read lock.
void prb_stats_read_locked(Environment *env, ProbingStats *stats, int64_t values[7]);
