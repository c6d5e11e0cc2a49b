// numeric: the left-looking numeric factorization L·D·Lᵀ, panel by panel.  Each
// panel gathers the updates of every earlier panel that touches it (its update
// list, in list order), then factors its own dense block.  With one thread the
// panels go in column order; with T threads the tasks run on the shared task
// runner, a panel waiting for its sources through their done flags.  The work
// charged to the shared counter is the same for every schedule.
#include <atomic>
#include <cmath>
#include <cstring>

#include "chol/cholint.h"
#include "runtime/runtime.h"

namespace {

inline int64_t tri(int64_t i) { return i * (i + 1) / 2; }

// Whether the block factorization of a panel runs the shifted form.
bool use_shifted(const FactorWorkerState *w) {
  const Environment *env = w->env;
  const int forced = env && env->bar_params ? env->bar_params->unshifted_block_factor : 0;
  return forced != 1 && (w->source->q_part || w->source->cone_part);
}

// The panel step for the panel whose first column is f; `flags` null without
// done flags.
void panel_step(FactorWorkerState *w, int32_t f, int32_t *flags, WorkCounter *counter) {
  SupernodalFactor *fac = w->factor;
  const int32_t *pmap = fac->panel_map;
  const int32_t wd = pmap[f] - f + 1, c = fac->col_count[f];
  const int32_t *rows = fac->col_rows[f];
  double *block = fac->values + fac->col_start[f];
  int32_t *rel = w->rel_index;
  for (int32_t i = 0; i < c; ++i) rel[rows[i]] = i;
  const int64_t entries = int64_t{c} * wd - int64_t{wd} * (wd - 1) / 2;
  std::memset(block, 0, sizeof(double) * static_cast<size_t>(entries));
  chol_assemble_supernode(w->source, f, c, wd, rows, fac->diag_ref + f, fac->pivots + f, block, w->scratch_values,
                          counter);
  uint64_t units = 2 * static_cast<uint64_t>(c) + static_cast<uint64_t>(entries);
  bool abandoned = false;
  for (int64_t e = fac->update_start[f]; e < fac->update_start[f + 1]; ++e) {
    const int32_t s = fac->update_src[e], p = fac->update_pos[e];
    const int32_t cs = fac->col_count[s], ws = pmap[s] - s + 1;
    const int32_t *rs = fac->col_rows[s];
    int32_t q = p + 1;
    while (q < cs && chol_first_of(pmap, rs[q]) == f) ++q;
    units += 2 * static_cast<uint64_t>(q - p) + 9;
    if (flags && chol_wait_done(w->sync, &flags[s]) == -1) {
      abandoned = true;
      break;
    }
    const double *sblock = fac->values + fac->col_start[s] + tri(ws) + int64_t{p - ws} * ws;
    chol_apply_update(w->kernel_choice, cs, ws, rs, sblock, wd, block, fac->pivots + s, p, q, rel,
                      w->scratch_index, w->scratch_values, w->scratch_block, w->kernel_flags, counter);
  }
  clk_charge(counter, units);
  if (abandoned) {
    chol_set_done(w->sync, &flags[f], -1);
    return;
  }
  double *recip = w->scratch_values, *temp = w->scratch_values + wd;
  if (use_shifted(w))
    chol_factor_block_shifted(f, c, wd, block, fac->pivots + f, recip, temp, w, counter);
  else
    chol_factor_block(f, c, wd, block, fac->pivots + f, recip, temp, w, counter);
  if (flags) chol_set_done(w->sync, &flags[f], 1);
}

// One task of the parallel factorization: its panels in column order.
void factor_task(FactorWorkerState *w, int32_t task, WorkCounter *counter) {
  SupernodalFactor *fac = w->factor;
  for (int32_t f = fac->task_start[task]; f < fac->task_end[task]; f = fac->panel_map[f] + 1) {
    if (w->status == 0) w->status = env_check_termination(w->env);
    if (w->status != 0)
      chol_set_done(w->sync, &fac->done[f], -1);
    else
      panel_step(w, f, fac->done, counter);
    clk_charge(counter, 12);
  }
}

void heap_push(CholTaskRun *run, int32_t task) {
  int32_t *h = run->ready_heap;
  int32_t k = run->heap_size++;
  while (k > 0 && h[(k - 1) / 2] > task) {
    h[k] = h[(k - 1) / 2];
    k = (k - 1) / 2;
  }
  h[k] = task;
}

int32_t heap_pop(CholTaskRun *run) {
  int32_t *h = run->ready_heap;
  const int32_t top = h[0], last = h[--run->heap_size];
  int32_t k = 0;
  for (;;) {
    int32_t c = 2 * k + 1;
    if (c >= run->heap_size) break;
    if (c + 1 < run->heap_size && h[c + 1] < h[c]) ++c;
    if (h[c] >= last) break;
    h[k] = h[c];
    k = c;
  }
  if (run->heap_size > 0) h[k] = last;
  return top;
}

// Sets panel t's done flag (1 factored, -1 abandoned) and, in the resumable
// schedule, makes the tasks suspended on t ready, waking that many sleepers.
// The flag is written before the wait list is read, and a task is listed
// before its flag is read again (both sequentially consistent), so a task
// suspended on t is either seen here or sees the flag itself.
void publish_panel(FactorWorkerState *w, int32_t t, int32_t value) {
  SupernodalFactor *fac = w->factor;
  chol_set_done(w->sync, &fac->done[t], value);
  CholTaskRun *run = w->run;
  if (!run || !run->wait_head) return;
  std::atomic_ref<int32_t> head(run->wait_head[t]);
  if (head.load(std::memory_order_seq_cst) < 0) return;
  chol_run_lock(run);
  int32_t ready = 0;
  for (int32_t i = head.load(std::memory_order_relaxed); i >= 0; i = run->wait_next[i]) {
    heap_push(run, i);
    ++ready;
  }
  head.store(-1, std::memory_order_relaxed);
  chol_run_wake(run, ready);
  chol_run_unlock(run);
}

// The block factorization of an assembled and updated panel, then its flag.
void finish_panel(FactorWorkerState *w, int32_t f, WorkCounter *counter) {
  SupernodalFactor *fac = w->factor;
  const int32_t wd = fac->panel_map[f] - f + 1, c = fac->col_count[f];
  double *block = fac->values + fac->col_start[f];
  double *recip = w->scratch_values, *temp = w->scratch_values + wd;
  if (use_shifted(w))
    chol_factor_block_shifted(f, c, wd, block, fac->pivots + f, recip, temp, w, counter);
  else
    chol_factor_block(f, c, wd, block, fac->pivots + f, recip, temp, w, counter);
  publish_panel(w, f, 1);
}

// Runs (or resumes) task i on worker w: returns 1 when it finished, 0 when it
// was suspended at a source not yet factored (its first column in *source);
// *progress tells whether anything was done in this run.
int run_resumable_task(CholTaskRun *run, FactorWorkerState *w, int32_t i, bool *progress, int32_t *source) {
  SupernodalFactor *fac = w->factor;
  const int32_t *pmap = fac->panel_map;
  const int32_t ts = fac->task_start[i], te = fac->task_end[i];
  WorkCounter *counter = w->own;
  const int32_t v = run->resume_panel[ts];
  int32_t t = v < 0 ? ts : v;
  *progress = false;
  for (; t < te; t = pmap[t] + 1) {
    run->resume_panel[ts] = t;
    if (w->status == 0) w->status = env_check_termination(w->env);
    if (w->status != 0) {
      publish_panel(w, t, -1);
      continue;
    }
    const int32_t wd = pmap[t] - t + 1, c = fac->col_count[t];
    const int32_t *rows = fac->col_rows[t];
    double *block = fac->values + fac->col_start[t];
    int32_t *rel = w->rel_index;
    for (int32_t k = 0; k < c; ++k) rel[rows[k]] = k;
    int64_t e = run->resume_pos[t];
    {
      if (e < 0) {
        const int64_t entries = int64_t{c} * wd - int64_t{wd} * (wd - 1) / 2;
        std::memset(block, 0, sizeof(double) * static_cast<size_t>(entries));
        chol_assemble_supernode(w->source, t, c, wd, rows, fac->diag_ref + t, fac->pivots + t, block,
                                w->scratch_values, counter);
        clk_charge(counter, static_cast<uint64_t>(entries));
        e = fac->update_start[t];
        *progress = true;
      }
    }
    const int64_t e0 = e;
    bool abandoned = false;
    for (; e < fac->update_start[t + 1]; ++e) {
      run->resume_pos[t] = e;
      const int32_t s = fac->update_src[e], p = fac->update_pos[e];
      const int32_t flag = chol_read_done(&fac->done[s]);
      if (flag == 0) {
        if (e > e0) *progress = true;
        *source = s;
        return 0;
      }
      if (flag == -1) {
        abandoned = true;
        break;
      }
      const int32_t cs = fac->col_count[s], ws = pmap[s] - s + 1;
      const int32_t *rs = fac->col_rows[s];
      int32_t q = p + 1;
      while (q < cs && chol_first_of(pmap, rs[q]) == t) ++q;
      const double *sblock = fac->values + fac->col_start[s] + tri(ws) + int64_t{p - ws} * ws;
      chol_apply_update(w->kernel_choice, cs, ws, rs, sblock, wd, block, fac->pivots + s, p, q, rel,
                        w->scratch_index, w->scratch_values, w->scratch_block, w->kernel_flags, counter);
    }
    run->resume_pos[t] = fac->update_start[t + 1];
    *progress = true;
    if (abandoned)
      publish_panel(w, t, -1);
    else
      finish_panel(w, t, counter);
  }
  return 1;
}

// The resumable worker: takes the least ready task (a suspended task whose
// source is now done, else the next task never claimed) and runs or resumes
// it; a task that meets a source not yet factored is suspended in that
// panel's wait list, and goes back to the ready heap when the panel is done.
// A worker with no ready task sleeps until one becomes ready or the run ends;
// it never scans the tasks nor spins.
void resumable_loop(CholTaskRun *run, FactorWorkerState *w) {
  SupernodalFactor *fac = w->factor;
  chol_run_lock(run);
  for (;;) {
    if (run->next >= run->num_tasks) break;
    int32_t i = -1;
    if (run->heap_size > 0) i = heap_pop(run);
    else if (run->fresh < run->num_tasks) i = run->fresh++;
    if (i < 0) {
      chol_run_sleep(run);
      continue;
    }
    run->state[i] = 0;
    chol_run_unlock(run);
    const uint64_t start = w->own->count;
    bool progress = false;
    int32_t source = -1;
    const int finished = run_resumable_task(run, w, i, &progress, &source);
    chol_run_lock(run);
    run->work[i] += static_cast<int64_t>(w->own->count - start);
    if (!progress) chol_note_idle_claim();
    if (finished) {
      run->state[i] = 1;
      while (run->next < run->num_tasks && run->state[run->next] == 1) ++run->next;
      chol_charge_finished(run);
      if (run->next >= run->num_tasks) chol_run_wake(run, -1);
    } else {
      run->state[i] = -1;
      // Listed first, then the flag read again: a panel done meanwhile leaves
      // the task ready at once.
      std::atomic_ref<int32_t> head(run->wait_head[source]);
      run->wait_next[i] = head.load(std::memory_order_relaxed);
      head.store(i, std::memory_order_seq_cst);
      if (std::atomic_ref<int32_t>(fac->done[source]).load(std::memory_order_seq_cst) != 0) {
        head.store(run->wait_next[i], std::memory_order_relaxed);
        heap_push(run, i);
      }
    }
  }
  chol_run_unlock(run);
}

}  // namespace

void chol_factor_panel_block(FactorWorkerState *w, int32_t f, int32_t c, int32_t wd, double *block,
                             WorkCounter *counter) {
  SupernodalFactor *fac = w->factor;
  double *recip = w->scratch_values, *temp = w->scratch_values + wd;
  if (use_shifted(w))
    chol_factor_block_shifted(f, c, wd, block, fac->pivots + f, recip, temp, w, counter);
  else
    chol_factor_block(f, c, wd, block, fac->pivots + f, recip, temp, w, counter);
}

int chol_factor(FactorSource *src, WorkCounter *counter) {
  SupernodalFactor *fac = src->factor;
  FactorWorkerState *w0 = fac->workers;
  if (!w0) return VRNERR_NO_MEMORY;
  Environment *env = w0->env;
  const int32_t T = w0->threads, n = fac->dim;
  for (int32_t t = 0; t < T; ++t) {
    FactorWorkerState *w = &w0[t];
    w->source = src;
    w->factor = fac;
    w->negative = 0;
    w->zeroed = 0;
    w->smallest = 1e75;
    w->dropped = 0.0;
    w->status = 0;
  }
  clk_charge(counter, static_cast<uint64_t>(T));
  const int display = env && env->bar_params ? env->bar_params->bardisplay : 0;
  Stopwatch watch;
  clk_clear_stopwatch(&watch);
  if (display >= 2) clk_start_stopwatch(env, &watch);
  int status = 0;
  if (w0->ooc) {
    // Out of core: one thread, the panels in the plan's order.
    status = chol_ooc_factor(w0, counter);
    if (status) return status;
  } else if (T == 1 || !fac->done) {
    for (int32_t f = 0; f < n; f = fac->panel_map[f] + 1) {
      if (w0->status == 0) w0->status = env_check_termination(env);
      if (w0->status != 0) {
        if (!fac->done) break;
        chol_set_done(w0->sync, &fac->done[f], -1);
      } else {
        panel_step(w0, f, nullptr, counter);
        if (fac->done) chol_set_done(w0->sync, &fac->done[f], 1);
      }
      clk_charge(counter, 12);
    }
  } else {
    std::memset(fac->done, 0, sizeof(int32_t) * static_cast<size_t>(n > 0 ? n : 1));
    chol_full_fence();
    const int32_t tasks = w0->num_tasks;
    // Scheduling: 0 resumable unless there is one task, 1 ordered, 2 resumable.
    const int mode = env && env->bar_params ? env->bar_params->schedule_mode : 0;
    const bool resumable = mode == 2 || (mode == 0 && tasks != 1);
    CholTaskRun run{};
    run.workers = w0;
    run.threads = T;
    run.num_tasks = tasks;
    run.step = 1;
    run.use_spin = (w0->lock_choice & 1) != 0;
    run.state = w0->run_state;
    run.work = w0->run_work;
    std::memset(run.state, 0, sizeof(int32_t) * static_cast<size_t>(tasks));
    std::memset(run.work, 0, sizeof(int64_t) * static_cast<size_t>(tasks));
    run.shared = counter;
    run.fn = factor_task;
    if (resumable) {
      run.loop = resumable_loop;
      run.resume_panel = w0->resume_panel;
      run.resume_pos = w0->resume_pos;
      run.wait_head = w0->wait_head;
      run.wait_next = w0->wait_next;
      run.ready_heap = w0->ready_heap;
      for (int32_t t = 0; t < tasks; ++t) run.state[t] = -1;
      for (int32_t j = 0; j < n; ++j) {
        run.resume_panel[j] = -1;
        run.resume_pos[j] = -1;
        run.wait_head[j] = -1;
      }
    }
    for (int32_t t = 0; t < T; ++t) w0[t].run = &run;
    status = chol_run_tasks(&run);
    for (int32_t t = 0; t < T; ++t) w0[t].run = nullptr;
    clk_charge(counter, 2 * static_cast<uint64_t>(tasks) + (resumable ? 2 * static_cast<uint64_t>(n) : 0) +
                            static_cast<uint64_t>(T));
    if (status) return status;
  }
  // Statistics in thread order; the first record with a status returns it.
  fac->min_pivot = 1e75;
  fac->num_negative_pivots = 0;
  fac->num_zero_pivots = 0;
  fac->q_dropped = 0.0;
  for (int32_t t = 0; t < T; ++t) {
    FactorWorkerState *w = &w0[t];
    fac->num_negative_pivots += w->negative;
    fac->num_zero_pivots += w->zeroed;
    if (w->dropped > fac->q_dropped) fac->q_dropped = w->dropped;
    if (w->smallest < fac->min_pivot) fac->min_pivot = w->smallest;
    if (w->status != 0) {
      const int st = w->status;
      w->status = 0;
      return st;
    }
  }
  clk_charge(counter, static_cast<uint64_t>(T));
  // The ratio of the largest to the smallest nonzero pivot magnitude.
  double largest = 0.0, smallest = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double a = std::fabs(fac->pivots[j]);
    if (a == 0.0) continue;
    if (a > largest) largest = a;
    if (smallest == 0.0 || a < smallest) smallest = a;
  }
  fac->pivot_ratio = smallest > 0.0 ? largest / smallest : 1.0;
  clk_charge(counter, static_cast<uint64_t>(n));
  if (display >= 2) {
    double secs = clk_stopwatch_seconds(env, &watch);
    if (secs < 0.01) secs = 0.01;
    msg_printf(env, env->channel_ptr[2],
               "       %.2fs (%.2f ticks) for iteration (%.2fs, %.0f Mflops for lin. solve)\n",
               clk_stopwatch_seconds(env, &w0->iter_watch), clk_stopwatch_ticks(env, &w0->iter_watch), secs,
               (fac->flops + w0->formation_flops) / secs / 1e6);
    clk_start_stopwatch(env, &w0->iter_watch);
  }
  return status;
}

namespace {

void reset_statistics(SupernodalFactor *f) {
  f->pivot_ratio = 1.0;
  f->min_pivot = 1e75;
  f->num_negative_pivots = 0;
  f->num_zero_pivots = 0;
}

}  // namespace

int chol_factor_prepared(FactorSource *request, WorkCounter *counter) {
  SupernodalFactor *f = request->factor;
  reset_statistics(f);
  if (f->dim <= 0) return 0;
  return chol_factor(request, counter);
}
