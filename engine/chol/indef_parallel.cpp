// indef_parallel: the indefinite numeric factorization on T ≥ 2 threads.
// Tasks (runs of supernodes, in supernode order) are handed out under the
// factor's mutex; before a supernode applies a descendant's update it waits
// until that descendant's state byte says factored (1) or failed (2): a short
// spin with the processor's pause hint, then a blocking wait on the byte.  Every thread carves from its own pool,
// charges its own counter and writes only its own thread record; the work of
// each finished task is committed to the shared counter in task order, divided
// by T, so that the deterministic time is the same for every schedule.  Blocks
// delayed to a parent are kept per thread and assembled in supernode order,
// so the factor does not depend on the schedule either.
#include <atomic>
#include <cstring>

#include "chol/indef.h"
#include "runtime/runtime.h"

namespace {

std::atomic<int64_t> g_blocked_waits{0};
constexpr int kSpinReads = 256;  // pause-spaced reads of a state byte before the waiter blocks

// Waits until supernode u is finished; false when it failed.
bool wait_for(const IndefFactor *f, int32_t u) { return chol_indef_wait_state(&f->sn_state[u]) == 1; }

// Charges, in task order, every finished task from the committed index on
// (the lock is held).
void commit_finished(IndefFactor *f, WorkCounter *shared) {
  const uint64_t t = static_cast<uint64_t>(f->nthreads);
  while (f->committed < f->ntasks && f->task_done[f->committed]) {
    clk_charge(shared, f->task_work[f->committed] / t);
    ++f->committed;
  }
}

constexpr int kDescendantFailed = -1;  // a descendant failed: this supernode fails too

// Factors supernode s on thread `rec`; 0, a failure status or kDescendantFailed.
int factor_one(Environment *env, IndefFactor *f, IndefThreadRecord *rec, int32_t s) {
  const int32_t n = f->n, th = rec->index;
  int32_t *out_cols = rec->scratch, *out_rows = rec->scratch + n, *colmap = rec->scratch + 2 * int64_t{n},
          *rowmap = rec->scratch + 3 * int64_t{n};
  int st = chol_prepare_supernode(env, f, s, f->source->perm, colmap, th);
  if (st) return st;
  IndefSupernode *t = f->supers[s];
  if (t->deps->count > 0) {
    const int32_t c = t->ncols, below = t->nrows - c;
    if (c > 0) {
      for (int32_t l = 0; l < c; ++l) colmap[t->col_ind[l]] = l;
      for (int32_t k = 0; k < below; ++k) rowmap[t->row_ind[k]] = c + k;
    }
    int32_t first = c > 0 ? t->col_ind[0] : 0;
    if (c > 0 && below > 0 && t->row_ind[0] < first) first = t->row_ind[0];
    const int32_t last = c > 0 ? t->col_ind[c - 1] : 0;
    for (int32_t q = 0; q < t->deps->count && !st; ++q) {
      const int32_t ui = t->deps->items[q];
      if (!wait_for(f, ui)) {
        st = kDescendantFailed;
        break;
      }
      const IndefSupernode *u = f->supers[ui];
      if (c > 0 && u->ncols > 0)
        st = chol_apply_descendant_update(env, u, n, c, t->nrows, t->col_ind, first, last, t->front, out_cols,
                                          out_rows, colmap, rowmap, f->pos_part, f->neg_part, &rec->empty_updates,
                                          f, th);
    }
    if (c > 0) {
      for (int32_t l = 0; l < c; ++l) colmap[t->col_ind[l]] = -1;
      for (int32_t k = 0; k < below; ++k) rowmap[t->row_ind[k]] = -1;
    }
    if (st) return st;
  }
  // The wait list (the update list as it was set up) may name supernodes the
  // current update list no longer holds.
  if (t->deps2)
    for (int32_t q = 0; q < t->deps2->count; ++q)
      if (!wait_for(f, t->deps2->items[q])) return kDescendantFailed;
  return chol_factor_indef_supernode(env, t, s, f, th, &rec->delayed_columns, f->pivot_tol, &rec->perturbed_pivots);
}

void worker(IndefThreadRecord *rec) {
  IndefFactor *f = rec->owner;
  Environment *env = f->run_env;
  int32_t finished = -1;
  uint64_t start = 0;
  for (;;) {
    pthread_mutex_lock(f->lock);
    if (finished >= 0) {
      f->task_work[finished] += rec->own->count - start;
      f->task_done[finished] = 1;
      commit_finished(f, rec->shared);
    }
    const int32_t x = f->next_task;
    if (x < f->ntasks) ++f->next_task;
    pthread_mutex_unlock(f->lock);
    if (x >= f->ntasks) return;
    start = rec->own->count;
    int e = rec->status;
    bool failed = e != 0;
    for (int32_t s = f->task_first[x]; s < f->task_end[x]; ++s) {
      if (!failed) {
        e = env_check_termination(env);
        if (!e) e = factor_one(env, f, rec, s);
        failed = e != 0;
        if (e == kDescendantFailed) e = 0;  // the failure is the descendant's thread's to report
      }
      chol_indef_set_state(&f->sn_state[s], failed ? 2 : 1);
    }
    clk_charge(rec->own, static_cast<uint64_t>(f->task_end[x] - f->task_first[x]));
    rec->status = e;
    finished = x;
  }
}

void job_entry(ThreadContext *, void *data, int index) {
  auto *f = static_cast<IndefFactor *>(data);
  if (index < 0 || index >= f->nthreads) return;
  worker(&f->threads[index]);
}

}  // namespace

// A descendant is normally finished already: the waiter reads the byte a short
// while with the pause hint, then blocks on it (the processor goes to another
// thread) until the owner's write wakes it.
uint8_t chol_indef_wait_state(uint8_t *state) {
  return rt_word_wait_nonzero(state, kSpinReads, &g_blocked_waits);
}

void chol_indef_set_state(uint8_t *state, uint8_t value) {
  std::atomic_ref<uint8_t>(*state).store(value, std::memory_order_release);
  rt_word_wake_all(state);
}

int64_t chol_indef_blocked_waits() { return g_blocked_waits.load(std::memory_order_relaxed); }

int chol_factor_indef_parallel(Environment *env, IndefFactor *f) {
  const int32_t t = f->nthreads, n = f->n;
  if (int64_t{t} * n > (int64_t{1} << 61) - 1) return VRNERR_NO_MEMORY;
  int32_t *scratch = mem_alloc_n<int32_t>(env, 4 * int64_t{t} * n);
  f->task_done = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(f->ntasks > 0 ? f->ntasks : 1),
                                                   sizeof(int32_t)));
  f->task_work = static_cast<uint64_t *>(mem_calloc(env->allocator,
                                                    static_cast<size_t>(f->ntasks > 0 ? f->ntasks : 1),
                                                    sizeof(uint64_t)));
  auto release = [&]() {
    mem_free(env->allocator, &scratch);
    mem_free(env->allocator, &f->task_done);
    mem_free(env->allocator, &f->task_work);
  };
  if (!scratch || !f->task_done || !f->task_work) {
    release();
    return VRNERR_NO_MEMORY;
  }
  std::memset(f->sn_state, 0, static_cast<size_t>(f->nsuper));
  WorkCounter *shared = env_counter(env);
  for (int32_t i = 0; i < t; ++i) {
    if (chol_pool_consolidate(env, &f->pools[i])) {
      release();
      return VRNERR_NO_MEMORY;
    }
    if (f->pools[i]) f->pools[i]->used = 0;
    IndefThreadRecord *rec = &f->threads[i];
    rec->own->count = shared->count;
    rec->own->shift = shared->shift;
    rec->shared = shared;
    rec->scratch = scratch + 4 * int64_t{i} * n;
    for (int64_t k = 2 * int64_t{n}; k < 4 * int64_t{n}; ++k) rec->scratch[k] = -1;
    rec->task_done = f->task_done;
    rec->task_work = f->task_work;
    rec->committed = &f->committed;
    rec->status = 0;
    rec->empty_updates = rec->delayed_columns = rec->perturbed_pivots = 0;
    f->jobs[i].argument = rec;
  }
  f->next_task = 0;
  f->committed = 0;
  f->parallel_active = 1;
  f->run_env = env;
  // A refused fork-join leaves every task to the calling thread, which then
  // runs them in order as thread 0 (nothing waits on a task not yet taken).
  const int rc = f->ntasks > 0 ? thr_run_on_threads(env, t, job_entry, f) : 0;
  (void)rc;
  if (f->next_task < f->ntasks) worker(&f->threads[0]);
  f->parallel_active = 0;
  f->run_env = nullptr;
  pthread_mutex_lock(f->lock);
  commit_finished(f, shared);
  pthread_mutex_unlock(f->lock);
  int st = 0;
  for (int32_t i = 0; i < t && !st; ++i) st = f->threads[i].status;
  if (!st)
    for (int32_t i = 0; i < t; ++i) {
      f->empty_updates += f->threads[i].empty_updates;
      f->delayed_columns += f->threads[i].delayed_columns;
      f->perturbed_pivots += f->threads[i].perturbed_pivots;
    }
  release();
  return st;
}
