// heur_stats: the shared outcome table of the heuristics (see heur_stats.h).
#include "mip/records/heur_stats.h"

#include <cstring>

int heur_create_stats(Environment *env, HeuristicStats **out) {
  *out = nullptr;
  // The byte count is built through a status-returning helper, so a size that cannot be formed
  // ends as out of memory before any allocation.
  size_t bytes = 0;
  if (!mem_add_size(&bytes, 1, sizeof(HeuristicStats), static_cast<size_t>(1))) return VRNERR_NO_MEMORY;
  auto *s = static_cast<HeuristicStats *>(mem_alloc(env->allocator, bytes));
  if (!s) return VRNERR_NO_MEMORY;
  *out = s;
  const int st = thr_init_rwlock(env, &s->lock);
  if (st) return st;
  std::memset(s->slot, 0, sizeof s->slot);
  clk_charge(env_counter(env), HEUR_STAT_SLOTS);
  return 0;
}

void heur_free_stats(Environment *env, HeuristicStats **stats_p) {
  if (!stats_p || !*stats_p) return;
  thr_destroy_rwlock(&(*stats_p)->lock);
  mem_free(env->allocator, stats_p);
}

// Taken against the table a worker started from, this leaves the worker's own share, which
// heur_stats_add can merge: start 10, worker 13, difference 3. Neither lock is taken here, so the
// caller must keep writers out.
void heur_stats_subtract(const HeuristicStats *a, HeuristicStats *b) {
  if (!a || !b || a == b) return;
  for (int k = 0; k < HEUR_STAT_SLOTS; ++k) {
    b->slot[k].n_found -= a->slot[k].n_found;
    b->slot[k].n_fruitless -= a->slot[k].n_fruitless;
    b->slot[k].work_units -= a->slot[k].work_units;
  }
}

void heur_stats_add(HeuristicStats *a, const HeuristicStats *b) {
  // Adding a table to itself would double every count, so equal pointers are left alone.
  if (!a || !b || a == b) return;
  for (int k = 0; k < HEUR_STAT_SLOTS; ++k) {
    a->slot[k].n_found += b->slot[k].n_found;
    a->slot[k].n_fruitless += b->slot[k].n_fruitless;
    a->slot[k].work_units += b->slot[k].work_units;
  }
}

void heur_stats_copy(const HeuristicStats *a, HeuristicStats *b) {
  if (!a || !b || a == b) return;
  // Only the slots are copied, because copying the whole struct would overwrite the live lock of
  // b.
  std::memcpy(b->slot, a->slot, sizeof b->slot);
}
