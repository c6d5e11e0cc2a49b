// incumbent_history: the incumbent history (earlier incumbents, best first) of
// an incumbent holder.
//
// The x buffers of the entries are allocated once, by the resize, and then only
// move between entries and the record.
#include <algorithm>
#include <cstring>

#include "mip/pools/atomic.h"
#include "mip/records/incumbent.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

size_t x_bytes(const IncumbentHolder *h) { return sizeof(double) * static_cast<size_t>(h->column_count); }

void bump_version(IncumbentRecord *r) { ++r->history_version; }

// The count is stored atomically because lock-free readers may load it while a writer changes the
// history.
void set_count(IncumbentRecord *r, int n) { mip_atomic_store(r->history_count, static_cast<int32_t>(n)); }

}  // namespace

// Sets the number of entries to n, but never below the entries in use: with 3 in use and n = 1 the
// capacity becomes 3. Returns 0 or VRNERR_NO_MEMORY.
int mip_resize_incumbent_history(Environment *env, IncumbentHolder *h, int n) {
  thr_rwlock_write(env, h->lock);
  IncumbentRecord *r = h->current;
  const int target = std::max(r->history_count, n);
  if (target == r->history_capacity) {
    thr_rwlock_unlock(h->lock);
    return 0;
  }
  // The x buffers of dropped slots are freed first, since shrinking the array would lose the only
  // pointers to them.
  for (int i = target; i < r->history_capacity; ++i) mem_free(env->allocator, &r->history[i].x);
  const int old = std::min(r->history_capacity, target);
  auto *a = static_cast<IncumbentHistoryEntry *>(
      r->history ? mem_realloc(env->allocator, r->history, sizeof(IncumbentHistoryEntry) * std::max(target, 1))
                 : mem_alloc(env->allocator, sizeof(IncumbentHistoryEntry) * std::max(target, 1)));
  if (!a) {
    // The buffers from old upwards are already freed at this point, so the capacity must drop to
    // old even though the resize failed.
    r->history_capacity = old;
    thr_rwlock_unlock(h->lock);
    return VRNERR_NO_MEMORY;
  }
  r->history = a;
  // Every new slot gets a null x before a buffer is allocated. If an allocation then fails midway,
  // the last slot still holds null, which is what push and insert test before they use the
  // history.
  for (int i = old; i < target; ++i) {
    a[i].x = nullptr;
    a[i].objective = 1e75;
    a[i].from_master = 0;
  }
  r->history_capacity = target;
  int st = 0;
  for (int i = old; i < target && !st; ++i) {
    // At least one double is requested, so a problem without columns does not get a null that
    // reads as lack of memory.
    a[i].x = static_cast<double *>(mem_alloc_array(env, std::max(h->column_count, 1), sizeof(double)));
    if (!a[i].x) st = VRNERR_NO_MEMORY;
  }
  thr_rwlock_unlock(h->lock);
  return st;
}

// Makes the record's solution entry 0 by swapping buffers, without copying doubles. With capacity
// 3 and entries A, B, C, the entries become R, A, B and the record gets C's old buffer. Objectives
// are not compared, so best-first order relies on the record being no worse than entry 0. Takes no
// lock itself.
void mip_push_incumbent_history(IncumbentRecord *r, WorkCounter *counter) {
  if (!r->has_values || r->values_missing || r->history_capacity == 0) return;
  IncumbentHistoryEntry *e = r->history;
  const int cap = r->history_capacity;
  if (!e[cap - 1].x) return;   // a holder whose resize failed takes no entries
  double *spare = e[cap - 1].x;
  for (int i = cap - 1; i > 0; --i) e[i] = e[i - 1];
  e[0].x = r->x;
  e[0].objective = r->objective;
  e[0].from_master = 0;
  r->x = spare;
  // The buffer the record now holds contains the dropped entry's numbers, not an incumbent.
  mip_atomic_store(r->has_values, 0);
  set_count(r, std::min(r->history_count + 1, cap));
  bump_version(r);
  clk_charge(counter, 2 * static_cast<uint64_t>(cap - 1));
}

// Copies x into the history at its place by objective and leaves the record alone; z is returned
// in every case. Entries equal to z stay ahead of the new one: with objectives 5, 7, 9, capacity 4
// and z = 7, d is 2 and the 9 moves to slot 3.
double mip_insert_history_solution(IncumbentHolder *h, const double *x, int, WorkCounter *counter, double z) {
  IncumbentRecord *r = h->current;
  const int cap = r->history_capacity;
  if (!x || cap == 0 || !r->history[cap - 1].x) return z;
  IncumbentHistoryEntry *e = r->history;
  int d = 0;
  while (d < r->history_count && e[d].objective <= z) ++d;
  // A full history whose entries are all at least as good as z stays unchanged, version included.
  if (d >= cap) return z;
  double *spare = e[cap - 1].x;
  for (int i = cap - 1; i > d; --i) e[i] = e[i - 1];
  std::memcpy(spare, x, x_bytes(h));
  e[d].x = spare;
  e[d].objective = z;
  e[d].from_master = 0;
  set_count(r, std::min(r->history_count + 1, cap));
  bump_version(r);
  clk_charge(counter, 2 * static_cast<uint64_t>(cap - 1 - d) + 2 * static_cast<uint64_t>(h->column_count));
  return z;
}

// Only the count drops to zero; the entries keep their buffers, which later pushes and inserts
// reuse.
void mip_clear_incumbent_history(IncumbentHolder *h) {
  set_count(h->current, 0);
  bump_version(h->current);
}

// The index is not checked, so it must name an entry in use, and x needs room for column_count
// doubles.
void mip_read_history_entry(Environment *env, IncumbentHolder *h, int index, double *x, double *objective) {
  thr_rwlock_read(env, h->lock);
  const IncumbentHistoryEntry &e = h->current->history[index];
  if (x) std::memcpy(x, e.x, x_bytes(h));
  if (objective) *objective = e.objective;
  thr_rwlock_unlock(h->lock);
}

// Leaves the worker with only its improvements beyond the master's count: 7 against 5 gives 2, 3
// against 5 gives 0.
void mip_incumbent_rebase_count(Environment *env, IncumbentHolder *worker, IncumbentHolder *master) {
  thr_rwlock_read(env, master->lock);
  const int64_t v = std::max<int64_t>(0, worker->improvement_count - master->improvement_count);
  mip_atomic_store(worker->improvement_count, v);
  thr_rwlock_unlock(master->lock);
}

// Objective and cutoff become the smaller of both holders' values, so neither can rise here; the
// remaining scalars are taken from other. The x values, basis lists and history of h are not
// touched. Only h is locked; other is read through atomic loads.
void mip_incumbent_copy_summary(Environment *env, IncumbentHolder *h, const IncumbentHolder *other) {
  if (!h || !other) return;
  thr_rwlock_write(env, h->lock);
  IncumbentRecord *r = h->current;
  const IncumbentRecord *o = other->current;
  mip_atomic_store(r->objective, std::min(r->objective, mip_atomic_load(o->objective)));
  mip_atomic_store(r->cutoff, std::min(r->cutoff, mip_atomic_load(o->cutoff)));
  mip_atomic_store(r->limit, mip_atomic_load(o->limit));
  mip_atomic_store(r->kind, mip_atomic_load(o->kind));
  mip_atomic_store(r->presolve_pass, mip_atomic_load(o->presolve_pass));
  mip_atomic_store(r->found_at, mip_atomic_load(o->found_at));
  mip_atomic_store(r->node_number, mip_atomic_load(o->node_number));
  mip_atomic_store(r->aux_counter, mip_atomic_load(o->aux_counter));
  mip_atomic_store(h->improvement_count, mip_atomic_load(other->improvement_count));
  thr_rwlock_unlock(h->lock);
}

// Nothing to do, because a holder has a single current record.
void mip_set_incumbent_slots(Environment *, IncumbentHolder *, int) {}

int mip_promote_incumbent_slot(IncumbentHolder *, Environment *, int) { return 0; }
