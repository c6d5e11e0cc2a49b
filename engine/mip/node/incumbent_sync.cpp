// incumbent_sync: the incumbents carried between holders (see incumbent_sync.h).
#include "mip/node/incumbent_sync.h"

#include <algorithm>
#include <cstring>

#include "mip/node/feasibility.h"
#include "mip/node/offer.h"
#include "mip/pools/atomic.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/warm_start.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Bytes of one solution vector, taken from the holder's column count.
size_t x_bytes(const IncumbentHolder *h) { return sizeof(double) * static_cast<size_t>(h->column_count); }

void bump_version(IncumbentRecord *r) { ++r->history_version; }

void set_count(IncumbentRecord *r, int n) { mip_atomic_store(r->history_count, static_cast<int32_t>(n)); }

}  // namespace

// The read lock is held for the whole replay because the offers read the history's and the
// record's x buffers directly. The first failing offer ends the replay, and its status is returned
// after unlocking.
int mip_replay_incumbents(Environment *env, vrnlp *lp, vrnlp *presolved) {
  MipObject *mip = lp && lp->mip ? lp->mip->mip_object : nullptr;
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  if (!h) return 0;
  thr_rwlock_read(env, h->lock);
  const IncumbentRecord *r = h->current;
  int st = 0;
  // The merge below keeps the list ascending by objective, so walking from the end offers worse
  // points before better ones. An empty history skips the loop.
  for (int i = r->history_count - 1; i >= 0 && !st; --i)
    st = brn_reoffer_solution(env, lp, presolved, 0, 0, nullptr, r->history[i].objective, 0, 0, r->history[i].x,
                              r->kind);
  // The current record is offered last, and only if a solution was found and its values are
  // stored.
  if (!st && r->found_at >= 0 && r->has_values)
    st = brn_reoffer_solution(env, lp, presolved, 0, 0, nullptr, r->objective, r->node_number, 0, r->x, r->kind);
  thr_rwlock_unlock(h->lock);
  return st;
}

namespace {

// The improvement updates of the master's links after a merge or refresh
// brought a better record (no count change).
void links_after_swap(IncumbentHolder *h, Environment *env) {
  // The count is put back after the call because merge and refresh store their own value once they
  // are done.
  const int64_t count = h->improvement_count;
  mip_incumbent_improved(h, env);
  mip_atomic_store(h->improvement_count, count);
}

}  // namespace

// Takes no lock itself, so the caller must keep other threads away from both holders. Vectors move
// by exchanging buffers rather than copying them.
void mip_incumbent_merge_into(IncumbentHolder *w, IncumbentHolder *m, Environment *env) {
  const int64_t m0 = m->improvement_count;
  IncumbentRecord *wr = w->current, *mr = m->current;
  // Refresh sets the worker's version to 0, so a nonzero value means its history has changed since
  // then.
  if (wr->history_version != 0) {
    IncumbentHistoryEntry *we = wr->history, *me = mr->history;
    const int wn = wr->history_count, mcap = mr->history_capacity;
    // Brings the worker's own entries to the front in their existing order; the loop below stops
    // at the first one that came from the master.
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
      // The remaining worker entries are no better than this one, so once one falls past the
      // capacity the rest would too.
      if (d >= mcap) break;
      // With capacity 3, inserting 15 into 10, 20, 30 leaves 10, 15, 20 and hands the entry of 30
      // to the worker. If the list is not full, the entry handed over is an unused one.
      IncumbentHistoryEntry last = me[mcap - 1];
      for (int i = mcap - 1; i > d; --i) me[i] = me[i - 1];
      work += 2 * static_cast<uint64_t>(mcap - 1 - d);
      me[d] = we[b];
      we[b] = last;
      count = std::min(count + 1, mcap);
    }
    set_count(mr, count);
    // The worker's entries no longer count, but their buffers stay in its array for reuse.
    set_count(wr, 0);
    bump_version(mr);
    clk_charge(env_counter(env), work);
  }
  // Strictly better is required, so on a tie the master keeps its record.
  if (mr->objective > wr->objective) {
    // Swap the records, each holder keeping its own history.
    IncumbentRecord saved_w = *wr, saved_m = *mr;
    *mr = saved_w;
    *wr = saved_m;
    // The whole-struct swap also exchanged the history fields; they are put back so each holder
    // keeps its own list, capacity and versions.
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
    // The limit is copied separately, as it is not among the values passed to the store call.
    wr->limit = mr->limit;
    mip_incumbent_store_record(env, wr, w->column_count, mr->presolve_pass, mr->found_at, mr->node_number,
                               mr->objective, mr->cutoff, mr->aux_counter, mr->kind,
                               mr->has_values ? mr->x : nullptr, mr->values_missing, mr->column_status_count,
                               mr->column_status, mr->row_status_count, mr->row_status,
                               mip_clone_warmstart(env, mr->warm_start));
    links_after_swap(w, env);
  }
  // An unchanged master version means the worker already holds this list, and the copying is
  // skipped.
  if (wr->master_version_seen != mr->history_version) {
    // If the worker's capacity is smaller, the cut falls on the tail, where the worse objectives
    // are.
    const int n = std::min(mr->history_count, wr->history_capacity);
    for (int i = 0; i < n; ++i) {
      // Values are copied into the worker's own buffers, so the two holders must have the same
      // column count.
      std::memcpy(wr->history[i].x, mr->history[i].x, x_bytes(w));
      wr->history[i].objective = mr->history[i].objective;
      // The mark keeps the next merge from sending these entries back to the master as new ones.
      wr->history[i].from_master = 1;
    }
    set_count(wr, n);
  }
  // Zero tells the next merge that there is no new history until the worker's version moves again.
  wr->history_version = 0;
  wr->master_version_seen = mr->history_version;
  mip_atomic_store(w->improvement_count, m->improvement_count);
  thr_rwlock_unlock(m->lock);
}

