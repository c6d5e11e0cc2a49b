// best_bound: the best-bound tracker of a MIP object.
//
// The global lower bound of the search (minimisation form), readable cheaply and
// updated from several workers without locks: the best bound is min(shared
// value, every worker slot, limit).  In a worker's copy the limit holds the
// smallest bound of the other workers, refreshed at every exchange.  Minima are
// taken left to right and replace the running value only when strictly smaller,
// so a NaN never replaces a number.
#pragma once

#include <cstdint>

struct Environment;

struct BestBoundTracker {
  int32_t slot_count;     // per-worker slots; 0 when none
  double shared_value;    // -1e75; set by the tracker's owner
  double limit;           // 1e75; in a worker copy the other workers' smallest bound
  double *slots;          // [slot_count] or null
};

BestBoundTracker *mip_create_best_bound_tracker(Environment *env, int *status);
// Start values, except limit = the source's best bound.
BestBoundTracker *mip_clone_best_bound_tracker(Environment *env, const BestBoundTracker *source, int *status);
// k slots, each set to the shared value (existing slots are folded into it first); 0 or 1001.
int mip_resize_bound_slots(Environment *env, BestBoundTracker *tracker, int k);
void mip_free_best_bound_tracker(Environment *env, BestBoundTracker **tracker_p);
void mip_set_thread_bound(BestBoundTracker *tracker, int slot, double value);
double mip_bound_without_limit(const BestBoundTracker *tracker);
double mip_best_bound(const BestBoundTracker *tracker);
void mip_set_bound_limit(BestBoundTracker *tracker, double value);
double mip_set_best_bound(BestBoundTracker *tracker, double value);
void mip_exchange_thread_bound(BestBoundTracker *shared, BestBoundTracker *worker, int k);
