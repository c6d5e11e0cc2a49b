// incumbent_history: the incumbent history (earlier incumbents, best first) and the
// synchronisation of a worker's holder with the master's.
//
// The x buffers of the entries are allocated once, by the resize, and then only
// move between entries and the record.
#include <algorithm>
#include <cstring>

#include "mip/records/atomic.h"
#include "mip/node/feasibility.h"
#include "mip/records/incumbent.h"
#include "problem/problem.h"
#include "mip/records/object.h"
#include "mip/records/warm_start.h"
#include "runtime/runtime.h"

namespace {

size_t x_bytes(const IncumbentHolder *h) { return sizeof(double) * static_cast<size_t>(h->column_count); }

void bump_version(IncumbentRecord *r) { ++r->history_version; }

void set_count(IncumbentRecord *r, int n) { mip_atomic_store(r->history_count, static_cast<int32_t>(n)); }

}  // namespace

int mip_resize_incumbent_history(Environment *env, IncumbentHolder *h, int n) {
  thr_rwlock_write(env, h->lock);
  IncumbentRecord *r = h->current;
  const int target = std::max(r->history_count, n);
  if (target == r->history_capacity) {
    thr_rwlock_unlock(h->lock);
    return 0;
  }
  for (int i = target; i < r->history_capacity; ++i) mem_free(env->allocator, &r->history[i].x);
  const int old = std::min(r->history_capacity, target);
  auto *a = static_cast<IncumbentHistoryEntry *>(
      r->history ? mem_realloc(env->allocator, r->history, sizeof(IncumbentHistoryEntry) * std::max(target, 1))
                 : mem_alloc(env->allocator, sizeof(IncumbentHistoryEntry) * std::max(target, 1)));
  if (!a) {
    r->history_capacity = old;
    thr_rwlock_unlock(h->lock);
    return VRNERR_NO_MEMORY;
  }
  r->history = a;
  for (int i = old; i < target; ++i) {
    a[i].x = nullptr;
    a[i].objective = 1e75;
    a[i].from_master = 0;
  }
  r->history_capacity = target;
  int st = 0;
  for (int i = old; i < target && !st; ++i) {
    a[i].x = static_cast<double *>(mem_alloc_array(env, std::max(h->column_count, 1), sizeof(double)));
    if (!a[i].x) st = VRNERR_NO_MEMORY;
  }
  thr_rwlock_unlock(h->lock);
  return st;
}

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
  mip_atomic_store(r->has_values, 0);
  set_count(r, std::min(r->history_count + 1, cap));
  bump_version(r);
  clk_charge(counter, 2 * static_cast<uint64_t>(cap - 1));
}

double mip_insert_history_solution(IncumbentHolder *h, const double *x, int, WorkCounter *counter, double z) {
  IncumbentRecord *r = h->current;
  const int cap = r->history_capacity;
  if (!x || cap == 0 || !r->history[cap - 1].x) return z;
  IncumbentHistoryEntry *e = r->history;
  int d = 0;
  while (d < r->history_count && e[d].objective <= z) ++d;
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

void mip_clear_incumbent_history(IncumbentHolder *h) {
  set_count(h->current, 0);
  bump_version(h->current);
}

void mip_read_history_entry(Environment *env, IncumbentHolder *h, int index, double *x, double *objective) {
  thr_rwlock_read(env, h->lock);
  const IncumbentHistoryEntry &e = h->current->history[index];
  if (x) std::memcpy(x, e.x, x_bytes(h));
  if (objective) *objective = e.objective;
  thr_rwlock_unlock(h->lock);
}

int mip_replay_incumbents(Environment *env, vrnlp *lp, vrnlp *presolved) {
  MipObject *mip = lp && lp->mip ? lp->mip->mip_object : nullptr;
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  if (!h) return 0;
  thr_rwlock_read(env, h->lock);
  const IncumbentRecord *r = h->current;
  int st = 0;
  for (int i = r->history_count - 1; i >= 0 && !st; --i)
    st = brn_reoffer_solution(env, lp, presolved, 0, 0, nullptr, r->history[i].objective, 0, 0, r->history[i].x,
                              r->kind);
  if (!st && r->found_at >= 0 && r->has_values)
    st = brn_reoffer_solution(env, lp, presolved, 0, 0, nullptr, r->objective, r->node_number, 0, r->x, r->kind);
  thr_rwlock_unlock(h->lock);
  return st;
}

void mip_incumbent_rebase_count(Environment *env, IncumbentHolder *worker, IncumbentHolder *master) {
  thr_rwlock_read(env, master->lock);
  const int64_t v = std::max<int64_t>(0, worker->improvement_count - master->improvement_count);
  mip_atomic_store(worker->improvement_count, v);
  thr_rwlock_unlock(master->lock);
}

namespace {

// The improvement updates of the master's links after a merge or refresh
// brought a better record (no count change).
void links_after_swap(IncumbentHolder *h, Environment *env) {
  const int64_t count = h->improvement_count;
  mip_incumbent_improved(h, env);
  mip_atomic_store(h->improvement_count, count);
}

}  // namespace

void mip_incumbent_merge_into(IncumbentHolder *w, IncumbentHolder *m, Environment *env) {
  const int64_t m0 = m->improvement_count;
  IncumbentRecord *wr = w->current, *mr = m->current;
  if (wr->history_version != 0) {
    IncumbentHistoryEntry *we = wr->history, *me = mr->history;
    const int wn = wr->history_count, mcap = mr->history_capacity;
    std::stable_partition(we, we + wn, [](const IncumbentHistoryEntry &e) { return e.from_master == 0; });
    int count = mr->history_count;
    uint64_t work = 0;
    // Each new worker entry, best first, goes into the master's list after the
    // entries that are not worse; the master's last entry (its buffer) takes
    // the worker's place, so every buffer stays owned by exactly one array.
    for (int b = 0; b < wn && we[b].from_master == 0 && mcap > 0; ++b) {
      int d = 0;
      while (d < count && me[d].objective <= we[b].objective) ++d;
      work += 2 * static_cast<uint64_t>(d + 1);
      if (d >= mcap) break;
      IncumbentHistoryEntry last = me[mcap - 1];
      for (int i = mcap - 1; i > d; --i) me[i] = me[i - 1];
      work += 2 * static_cast<uint64_t>(mcap - 1 - d);
      me[d] = we[b];
      we[b] = last;
      count = std::min(count + 1, mcap);
    }
    set_count(mr, count);
    set_count(wr, 0);
    bump_version(mr);
    clk_charge(env_counter(env), work);
  }
  if (mr->objective > wr->objective) {
    // Swap the records, each holder keeping its own history.
    IncumbentRecord saved_w = *wr, saved_m = *mr;
    *mr = saved_w;
    *wr = saved_m;
    mr->history_count = saved_m.history_count;
    mr->history_capacity = saved_m.history_capacity;
    mr->history = saved_m.history;
    mr->history_version = saved_m.history_version;
    mr->master_version_seen = saved_m.master_version_seen;
    wr->history_count = saved_w.history_count;
    wr->history_capacity = saved_w.history_capacity;
    wr->history = saved_w.history;
    wr->history_version = saved_w.history_version;
    wr->master_version_seen = saved_w.master_version_seen;
    links_after_swap(m, env);
  }
  mip_atomic_store(m->improvement_count, m0 + w->improvement_count);
}

void mip_incumbent_refresh_from(IncumbentHolder *w, IncumbentHolder *m, Environment *env) {
  thr_rwlock_read(env, m->lock);
  IncumbentRecord *wr = w->current;
  const IncumbentRecord *mr = m->current;
  if (wr->objective > mr->objective) {
    wr->limit = mr->limit;
    mip_incumbent_store_record(env, wr, w->column_count, mr->presolve_pass, mr->found_at, mr->node_number,
                               mr->objective, mr->cutoff, mr->aux_counter, mr->kind,
                               mr->has_values ? mr->x : nullptr, mr->values_missing, mr->column_status_count,
                               mr->column_status, mr->row_status_count, mr->row_status,
                               mip_clone_warmstart(env, mr->warm_start));
    links_after_swap(w, env);
  }
  if (wr->master_version_seen != mr->history_version) {
    const int n = std::min(mr->history_count, wr->history_capacity);
    for (int i = 0; i < n; ++i) {
      std::memcpy(wr->history[i].x, mr->history[i].x, x_bytes(w));
      wr->history[i].objective = mr->history[i].objective;
      wr->history[i].from_master = 1;
    }
    set_count(wr, n);
  }
  wr->history_version = 0;
  wr->master_version_seen = mr->history_version;
  mip_atomic_store(w->improvement_count, m->improvement_count);
  thr_rwlock_unlock(m->lock);
}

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

void mip_set_incumbent_slots(Environment *, IncumbentHolder *, int) {}

int mip_promote_incumbent_slot(IncumbentHolder *, Environment *, int) { return 0; }
