// best_bound: the best-bound tracker of a MIP object.
#include "mip/records/best_bound.h"

#include "runtime/runtime.h"

namespace {

// Replaces the running minimum only by a strictly smaller value.
inline void take_min(double &m, double v) {
  if (v < m) m = v;
}

void start_values(BestBoundTracker *t) {
  // A slot count of 0 with null slots is the state in which the minimum loops run over nothing, so
  // the best bound stays at -1e75 until the owner sets a shared value.
  t->slot_count = 0;
  t->shared_value = -1e75;
  t->limit = 1e75;
  t->slots = nullptr;
}

}  // namespace

BestBoundTracker *mip_create_best_bound_tracker(Environment *env, int *status) {
  auto *t = static_cast<BestBoundTracker *>(mem_alloc(env->allocator, sizeof(BestBoundTracker)));
  if (status) *status = t ? 0 : VRNERR_NO_MEMORY;
  if (t) start_values(t);
  return t;
}

BestBoundTracker *mip_clone_best_bound_tracker(Environment *env, const BestBoundTracker *source, int *status) {
  BestBoundTracker *t = mip_create_best_bound_tracker(env, status);
  // The source's slots are not copied. Its whole minimum becomes the copy's limit, so raising the
  // copy's shared value later cannot lift its best bound above what the source held here.
  if (t && source) t->limit = mip_best_bound(source);
  return t;
}

int mip_resize_bound_slots(Environment *env, BestBoundTracker *t, int k) {
  // A tracker without slots stays without them for k = 1, and one that already has a single slot
  // keeps it.
  if (t->slot_count <= 1 && k <= 1) return 0;
  if (t->slots != nullptr) {
    // Folding must come before the free, which loses the slot values. With shared value 10, slots
    // 7 and 9 and a limit of 1e75, the shared value and each new slot become 7, so the best bound
    // does not move. It also survives in the shared value if the allocation below fails.
    t->shared_value = mip_best_bound(t);
    mem_free(env->allocator, &t->slots);
    t->slot_count = 0;
  }
  if (k >= 1) {
    t->slots = mem_alloc_n<double>(env, k);
    if (t->slots == nullptr) return VRNERR_NO_MEMORY;
    for (int i = 0; i < k; ++i) t->slots[i] = t->shared_value;
    t->slot_count = k;
  }
  return 0;
}

void mip_free_best_bound_tracker(Environment *env, BestBoundTracker **tracker_p) {
  if (tracker_p == nullptr || *tracker_p == nullptr) return;
  mem_free(env->allocator, &(*tracker_p)->slots);
  mem_free(env->allocator, tracker_p);
}

void mip_set_thread_bound(BestBoundTracker *t, int slot, double value) {
  if (t->slots != nullptr && slot >= 0 && slot < t->slot_count) t->slots[slot] = value;
}

double mip_bound_without_limit(const BestBoundTracker *t) {
  double m = t->shared_value;
  for (int i = 0; i < t->slot_count; ++i) take_min(m, t->slots[i]);
  return m;
}

double mip_best_bound(const BestBoundTracker *t) {
  double m = mip_bound_without_limit(t);
  take_min(m, t->limit);
  return m;
}

void mip_set_bound_limit(BestBoundTracker *t, double value) { t->limit = value; }

double mip_set_best_bound(BestBoundTracker *t, double value) { return t->shared_value = value; }

void mip_exchange_thread_bound(BestBoundTracker *shared, BestBoundTracker *worker, int k) {
  if (shared == worker) return;
  // The worker's limit is left out because it holds other workers' bounds, which would otherwise
  // be published as this worker's own. With shared value 12 and slots 5 and 8, worker 0 at 9 sets
  // slot 0 to 9 and gets the limit min(12, 8) = 8.
  if (shared->slots != nullptr && k >= 0 && k < shared->slot_count) shared->slots[k] = mip_bound_without_limit(worker);
  double m = shared->shared_value;
  for (int i = 0; i < shared->slot_count; ++i)
    if (i != k) take_min(m, shared->slots[i]);
  worker->limit = m;
}
