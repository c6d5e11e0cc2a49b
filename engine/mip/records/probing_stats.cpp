// probing_stats: the statistics of node probing and node bound propagation
// (see probing_stats.h).
#include "mip/records/probing_stats.h"

// Allocates, copies, combines and frees a record of seven counters together with the lock that
// guards it. Create yields zeroed counters, copy fills such a record from a source if one is
// given, and free ends either. Add, subtract and assign take no lock, so their caller must keep
// other threads out; the two locked calls do their own locking.
int prb_stats_create(Environment *env, ProbingStats **out) {
  *out = static_cast<ProbingStats *>(mem_calloc(env->allocator, 1, sizeof(ProbingStats)));
  if (!*out) return VRNERR_NO_MEMORY;
  if (int st = thr_init_rwlock(env, &(*out)->lock)) {
    // The lock was not set up here, so only the memory is released; prb_stats_free would also
    // destroy the lock.
    mem_free(env->allocator, out);
    return st;
  }
  return 0;
}

int prb_stats_copy(Environment *env, ProbingStats **out, const ProbingStats *source) {
  if (int st = prb_stats_create(env, out)) return st;
  if (source) prb_stats_assign(source, *out);
  return 0;
}

void prb_stats_free(Environment *env, ProbingStats **stats_p) {
  if (!stats_p || !*stats_p) return;
  thr_destroy_rwlock(&(*stats_p)->lock);
  mem_free(env->allocator, stats_p);
}

void prb_stats_subtract(const ProbingStats *a, ProbingStats *b) {
  for (int k = 0; k < 7; ++k) b->counters[k] -= a->counters[k];
}

void prb_stats_add(ProbingStats *a, const ProbingStats *b) {
  for (int k = 0; k < 7; ++k) a->counters[k] += b->counters[k];
}

void prb_stats_assign(const ProbingStats *source, ProbingStats *destination) {
  for (int k = 0; k < 7; ++k) destination->counters[k] = source->counters[k];
}

void prb_stats_add_locked(Environment *env, ProbingStats *stats, const int64_t values[7]) {
  if (!stats) return;
  thr_rwlock_write(env, &stats->lock);
  for (int k = 0; k < 7; ++k) stats->counters[k] += values[k];
  thr_rwlock_unlock(&stats->lock);
}

void prb_stats_read_locked(Environment *env, ProbingStats *stats, int64_t values[7]) {
  // A null record reads as seven zeros, so values is filled on both paths.
  if (!stats) {
    for (int k = 0; k < 7; ++k) values[k] = 0;
    return;
  }
  thr_rwlock_read(env, &stats->lock);
  for (int k = 0; k < 7; ++k) values[k] = stats->counters[k];
  thr_rwlock_unlock(&stats->lock);
}
