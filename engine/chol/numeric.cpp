// numeric: the left-looking numeric factorization L·D·Lᵀ, panel by panel.  Each
// panel gathers the updates of every earlier panel that touches it (its update
// list, in list order), then factors its own dense block.  With one thread the
// panels go in column order; with T threads the tasks run on the shared task
// runner, a panel waiting for its sources through their done flags.  The work
// charged to the shared counter is the same for every schedule.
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
  chol_set_done(w->sync, &fac->done[f], 1);
}

// Runs (or resumes) task i on worker w: returns 1 when it finished, 0 when it
// was suspended at a source not yet factored; *progress tells whether anything
// was done in this run.
int run_resumable_task(CholTaskRun *run, FactorWorkerState *w, int32_t i, bool *progress) {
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
      chol_set_done(w->sync, &fac->done[t], -1);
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
      chol_set_done(w->sync, &fac->done[t], -1);
    else
      finish_panel(w, t, counter);
  }
  return 1;
}

// The resumable worker: claims any task not held by another worker, from the
// first unfinished one on; a task whose source is not yet factored is suspended
// and left to whoever claims it next.  A scan that finds nothing to do sleeps
// until a panel changes state.
void resumable_loop(CholTaskRun *run, FactorWorkerState *w) {
  CholSync *sync = w->sync;
  for (;;) {
    const uint64_t seen = chol_done_generation(sync);
    chol_run_lock(run);
    const int32_t c = run->next;
    chol_run_unlock(run);
    if (c >= run->num_tasks) break;
    bool restart = false;
    for (int32_t i = c; i < run->num_tasks && !restart; ++i) {
      chol_run_lock(run);
      const bool claimed = run->state[i] == -1;
      if (claimed) run->state[i] = 0;
      chol_run_unlock(run);
      if (!claimed) continue;
      const uint64_t start = w->own->count;
      bool progress = false;
      const int finished = run_resumable_task(run, w, i, &progress);
      chol_run_lock(run);
      run->work[i] += static_cast<int64_t>(w->own->count - start);
      if (finished) {
        run->state[i] = 1;
        while (run->next < run->num_tasks && run->state[run->next] == 1) ++run->next;
        chol_charge_finished(run);
        restart = true;
      } else {
        run->state[i] = -1;
        restart = progress;
      }
      chol_run_unlock(run);
      chol_note_change(sync);
    }
    if (!restart) chol_wait_generation(sync, seen);
  }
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
    status = bar_ooc_factor(w0, counter);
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
      for (int32_t t = 0; t < tasks; ++t) run.state[t] = -1;
      for (int32_t j = 0; j < n; ++j) {
        run.resume_panel[j] = -1;
        run.resume_pos[j] = -1;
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
  for (int32_t t = 0; t < T; ++t) {
    FactorWorkerState *w = &w0[t];
    fac->num_negative_pivots += w->negative;
    fac->num_zero_pivots += w->zeroed;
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
