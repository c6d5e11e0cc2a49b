// setup: the factorization layer of an analysed factor: the worker records (one
// per thread, record 0 owning the locks and staging blocks), the kernel and lock
// choices, the panel width from a critical path over the column elimination tree,
// the split of wide supernodes into panels, the left-looking update lists, the
// work estimate below every supernode and the tasks of the parallel runs.
#include <cstring>

#include "chol/cholint.h"
#include "mt/mt.h"
#include "runtime/runtime.h"

namespace {

int chol_param(const Environment *env, int which) {
  if (!env || !env->bar_params) return 0;
  switch (which) {
    case CHOL_PARAM_KERNEL_FLAGS: return env->bar_params->paired_kernel;
    case CHOL_PARAM_KERNEL_CHOICE: return env->bar_params->update_kernel_choice;
    case CHOL_PARAM_LOCK_CHOICE: return env->bar_params->factor_lock_choice;
    default: return 0;
  }
}

void free_workers(Environment *env, FactorWorkerState **workers_p) {
  FactorWorkerState *w = *workers_p;
  if (!w) return;
  const int32_t T = w->threads;
  // The out-of-core files and their directory go with the structure.
  if (w->ooc) chol_ooc_close(w->ooc, env_counter(env));
  w->ooc = nullptr;
  for (int32_t t = 0; t < T; ++t) clk_free_counter(env, &w[t].own);
  chol_free_sync(env, &w->sync);
  mem_free(env->allocator, &w->scratch_blocks);
  mem_free(env->allocator, &w->run_block);
  mem_free(env->allocator, workers_p);
  clk_charge(env_counter(env), static_cast<uint64_t>(T));
}

// Panel map, update lists, work estimate and tasks of the factor (first set-up).
// The factor entries panel f reads in its pull step from source panels that
// start before column `from`.
int64_t chain_outside_entries(const SupernodalFactor *fac, int32_t from, int32_t f) {
  const int32_t *pmap = fac->panel_map;
  const int32_t l = pmap[f];
  int64_t entries = 0;
  for (int64_t u = fac->update_start[f]; u < fac->update_start[f + 1]; ++u) {
    const int32_t s = fac->update_src[u], p = fac->update_pos[u];
    if (s >= from) continue;
    const int32_t *rs = fac->col_rows[s];
    int32_t q = p + 1;
    while (q < fac->col_count[s] && rs[q] <= l) ++q;
    entries += int64_t{q - p} * (pmap[s] - s + 1);
  }
  return entries;
}

// The tasks of the parallel solves: the subtree tasks of the factorization,
// then its single-panel tasks with every run of consecutive panels each of
// which is the parent of the one before (its first row below the diagonal
// block lies in the next panel) joined into one chain task, as long as the
// next panel's pulls from panels before the run are small.  Such a panel does
// little before the one before it is finished, so one thread solving the
// whole chain loses almost no concurrency and saves the hand-over: the flag
// waits (often blocked, tens of microseconds each) of the threads that took
// the later panels.  A panel with large pulls from outside the run stays a
// task of its own: another thread does those pulls while the run is solved.
void build_solve_tasks(SupernodalFactor *fac, FactorWorkerState *w0) {
  const int32_t *pmap = fac->panel_map;
  int32_t k = 0, subtrees = 0;
  for (int32_t i = 0; i < w0->num_tasks; ++i) {
    const int32_t s = fac->task_start[i], e = fac->task_end[i];
    const bool single = s < e && pmap[s] + 1 == e;
    if (!single) {
      w0->solve_start[k] = s;
      w0->solve_end[k] = e;
      ++k;
      ++subtrees;
      continue;
    }
    if (k > subtrees && w0->solve_end[k - 1] == s) {
      const int32_t p = chol_first_of(pmap, s - 1);
      const int32_t w = s - p;
      if (fac->col_count[p] > w && fac->col_rows[p][w] < e &&
          chain_outside_entries(fac, w0->solve_start[k - 1], s) <= CHOL_CHAIN_OUTSIDE_ENTRIES) {
        w0->solve_end[k - 1] = e;
        continue;
      }
    }
    w0->solve_start[k] = s;
    w0->solve_end[k] = e;
    ++k;
  }
  w0->solve_tasks = k;
  w0->solve_subtrees = subtrees;
}

int build_structure(Environment *env, const FactorSource *src, SupernodalFactor *fac, FactorWorkerState *w0,
                    int32_t T) {
  WorkCounter *ctr = env_counter(env);
  const int32_t n = fac->dim;
  const int32_t *cnt = fac->col_count;
  int32_t *pmap = fac->panel_map;
  // Critical path over the column elimination tree.
  double *work = fac->scratch_values;   // thread 0's slice, at least 2n doubles
  std::memset(work, 0, sizeof(double) * (static_cast<size_t>(n) + 1));
  for (int32_t j = 0; j < n; ++j) {
    const int32_t p = cnt[j] > 1 ? fac->col_rows[j][1] : n;
    const double v = work[j] + 3.0 * cnt[j];
    if (v > work[p]) work[p] = v;
  }
  // The width does not depend on the thread count: the panels decide the
  // order in which the updates of a column are added, and so the factor's
  // bits, which must be the same on any number of threads (the width of one
  // thread: the task split still gives the threads their share).
  int32_t width = 112;
  if (work[n] > 0) {
    double wd = fac->flops / work[n];
    int64_t wi = wd > 1e9 ? int64_t{1000000000} : static_cast<int64_t>(wd);
    wi = 2 * (wi / 4);
    int64_t lower = fac->flops < w0->formation_flops ? 2 : 24;
    // The automatic kernel choice sends an update to dgemm only when its
    // source panel and its run of target rows are CHOL_BLAS_MIN_UPDATE wide:
    // narrower panels would keep every update of a wide supernode on the own
    // loops at half the rate, which more threads (narrower panels) cannot buy
    // back.
    if (lower > 2 && (w0->kernel_flags & CHOL_KERNEL_BLAS) && w0->kernel_choice == 0) lower = CHOL_BLAS_MIN_UPDATE;
    if (wi < lower) wi = lower;
    if (wi > 112) wi = 112;
    width = static_cast<int32_t>(wi);
  }
  w0->panel_width = width;
  clk_charge(ctr, 3 * static_cast<uint64_t>(n));
  // Panels.
  std::memcpy(pmap, fac->snode_link, sizeof(int32_t) * static_cast<size_t>(n));
  for (int32_t f = 0; f < n; f = fac->snode_link[f] + 1) {
    const int32_t l = fac->snode_link[f];
    for (int32_t s = f; s <= l; s += width) {
      const int32_t e = s + width - 1 < l ? s + width - 1 : l;
      pmap[s] = e;
      for (int32_t j = s + 1; j <= e; ++j) pmap[j] = s;
    }
  }
  int64_t largest = 0;
  for (int32_t f = 0; f < n; f = pmap[f] + 1) {
    const int64_t w = pmap[f] - f + 1, c = cnt[f];
    if (c > INT64_MAX / w) return VRNERR_OVERFLOW;
    const int64_t size = c * w - w * (w - 1) / 2;
    if (size > largest) largest = size;
  }
  w0->largest_panel = largest;
  // Update lists: one entry per (source panel, target panel) run of rows.
  int64_t *start = fac->update_start;
  std::memset(start, 0, sizeof(int64_t) * (static_cast<size_t>(n) + 1));
  uint64_t scanned = 0;
  for (int32_t s = 0; s < n; s = pmap[s] + 1) {
    const int32_t w = pmap[s] - s + 1, c = cnt[s];
    const int32_t *rows = fac->col_rows[s];
    for (int32_t i = w; i < c;) {
      const int32_t t = chol_first_of(pmap, rows[i]);
      ++start[t + 1];
      while (i < c && chol_first_of(pmap, rows[i]) == t) ++i;
    }
    scanned += static_cast<uint64_t>(c - w);
  }
  for (int32_t j = 0; j < n; ++j) start[j + 1] += start[j];
  const int64_t total = start[n];
  mem_free(env->allocator, &fac->update_src);
  mem_free(env->allocator, &fac->update_pos);
  fac->update_src = mem_alloc_n<int32_t>(env, total);
  fac->update_pos = mem_alloc_n<int32_t>(env, total);
  if (!fac->update_src || !fac->update_pos) return VRNERR_NO_MEMORY;
  int32_t *fill = w0->scratch_index;   // per target: entries placed so far
  std::memset(fill, 0, sizeof(int32_t) * (static_cast<size_t>(n) + 1));
  for (int32_t s = 0; s < n; s = pmap[s] + 1) {
    const int32_t w = pmap[s] - s + 1, c = cnt[s];
    const int32_t *rows = fac->col_rows[s];
    for (int32_t i = w; i < c;) {
      const int32_t t = chol_first_of(pmap, rows[i]);
      const int64_t e = start[t] + fill[t]++;
      fac->update_src[e] = s;
      fac->update_pos[e] = i;
      while (i < c && chol_first_of(pmap, rows[i]) == t) ++i;
    }
  }
  clk_charge(ctr, 6 * scanned + 3 * static_cast<uint64_t>(n));
  // Work estimate per supernode subtree (entry n: the total).
  std::memset(work, 0, sizeof(double) * (static_cast<size_t>(n) + 1));
  if (src && src->matrix) {
    CholRowWorkFn row_work = src->row_work ? src->row_work : chol_view_row_work;
    row_work(src->matrix, fac->iperm, work, ctr);
  }
  for (int32_t f = 0; f < n; f = fac->snode_link[f] + 1) {
    const int32_t l = fac->snode_link[f];
    const double w = l - f + 1, c = cnt[f];
    work[f] += (c - w) * w * w + (w + 1) * w * (2 * w + 1) / 6;
    const int32_t *rows = fac->col_rows[f];
    for (int32_t k = l - f + 1; k < cnt[f]; ++k) work[rows[k]] += 2 * w * (c - k);
  }
  for (int32_t f = 0; f < n; f = fac->snode_link[f] + 1) {
    const int32_t l = fac->snode_link[f];
    double sum = 0;
    for (int32_t j = f; j <= l; ++j) sum += work[j];
    work[f] = sum;
    const int32_t w = l - f + 1;
    // The parent supernode holds the first row below the diagonal block.
    const int32_t pf = cnt[f] > w ? chol_first_of(fac->snode_link, fac->col_rows[f][w]) : n;
    work[pf] += sum;
  }
  // Tasks as boundaries.
  int32_t *bound = w0->scratch_index;
  int32_t nb = 0;
  bound[nb++] = 0;
  if (work[n] < 5e6 || n == 0) {
    if (n > 0) bound[nb++] = n;
  } else {
    double threshold = work[n] / T / 10;
    if (threshold < 5e6) threshold = 5e6;
    for (int32_t f = 0; f < n; f = fac->snode_link[f] + 1) {
      const int32_t l = fac->snode_link[f], w = l - f + 1;
      if (work[f] >= threshold) {
        for (int32_t s = f; s <= l; s = pmap[s] + 1) bound[nb++] = pmap[s] + 1;
      } else {
        const double pw = cnt[f] > w ? work[chol_first_of(fac->snode_link, fac->col_rows[f][w])] : work[n];
        if (pw >= threshold) bound[nb++] = l + 1;
      }
    }
    if (bound[nb - 1] != n) bound[nb++] = n;
  }
  w0->num_tasks = nb - 1;
  // The run state of the parallel phases, sized once: task states and work,
  // the resume points of the resumable schedule, and its wait lists (per
  // panel the first task suspended on it, per task the next one) and heap of
  // the suspended tasks made ready again.
  if (fac->done) {
    const size_t tasks = static_cast<size_t>(nb - 1), un = static_cast<size_t>(n);
    size_t bytes = 0;
    if (!mem_add_size(&bytes, 9, sizeof(int32_t), tasks, sizeof(int64_t), tasks, sizeof(int32_t), un, sizeof(int64_t),
                      un, sizeof(int32_t), un, sizeof(int32_t), tasks, sizeof(int32_t), tasks, sizeof(int32_t), tasks,
                      sizeof(int32_t), tasks))
      return VRNERR_NO_MEMORY;
    w0->run_block = static_cast<char *>(mem_alloc(env->allocator, bytes));
    if (!w0->run_block) return VRNERR_NO_MEMORY;
    auto up = [](size_t b) { return (b + 15) & ~size_t{15}; };
    size_t off = 0;
    w0->run_state = reinterpret_cast<int32_t *>(w0->run_block + off);
    off += up(sizeof(int32_t) * tasks);
    w0->run_work = reinterpret_cast<int64_t *>(w0->run_block + off);
    off += up(sizeof(int64_t) * tasks);
    w0->resume_panel = reinterpret_cast<int32_t *>(w0->run_block + off);
    off += up(sizeof(int32_t) * un);
    w0->resume_pos = reinterpret_cast<int64_t *>(w0->run_block + off);
    off += up(sizeof(int64_t) * un);
    w0->wait_head = reinterpret_cast<int32_t *>(w0->run_block + off);
    off += up(sizeof(int32_t) * un);
    w0->wait_next = reinterpret_cast<int32_t *>(w0->run_block + off);
    off += up(sizeof(int32_t) * tasks);
    w0->ready_heap = reinterpret_cast<int32_t *>(w0->run_block + off);
    off += up(sizeof(int32_t) * tasks);
    w0->solve_start = reinterpret_cast<int32_t *>(w0->run_block + off);
    off += up(sizeof(int32_t) * tasks);
    w0->solve_end = reinterpret_cast<int32_t *>(w0->run_block + off);
  }
  if (fac->task_start) {
    int32_t k = 0;
    for (int pass = 0; pass < 2; ++pass)
      for (int32_t i = 0; i + 1 < nb; ++i) {
        const bool multi = pmap[bound[i]] + 1 != bound[i + 1];
        if (multi == (pass == 0)) {
          fac->task_start[k] = bound[i];
          fac->task_end[k] = bound[i + 1];
          ++k;
        }
      }
    if (w0->solve_start) build_solve_tasks(fac, w0);
  }
  clk_charge(ctr, 4 * static_cast<uint64_t>(n));
  return 0;
}

// The per-thread records 1..T-1 as copies of record 0 with their own slices.
int per_thread_step(Environment *env, SupernodalFactor *fac, FactorWorkerState *w0, int32_t T) {
  const int32_t n = fac->dim;
  for (int32_t t = 0; t < T; ++t) {
    FactorWorkerState *w = &w0[t];
    WorkCounter *own = w->own;
    if (t > 0) {
      std::memcpy(static_cast<void *>(w), static_cast<const void *>(w0), sizeof(FactorWorkerState));
      w->own = own;
    }
    w->index = t;
    w->status = 0;
    w->rel_index = fac->rel_index + int64_t{t} * n;
    w->scratch_index = fac->scratch_index + int64_t{t} * (int64_t{n} + 1);
    w->scratch_values = fac->scratch_values + int64_t{t} * fac->dense_scratch_len;
    w->scratch_block = w0->scratch_blocks + int64_t{t} * CHOL_SCRATCH_BLOCK;
    if (!w->own) {
      w->own = clk_new_counter(env, env_counter(env));
      if (!w->own) return VRNERR_NO_MEMORY;
    }
    if (t > 0) clk_charge(env_counter(env), 140);
  }
  // The share of the matrix each thread forms.
  const CholMatrixView *view = w0->matrix;
  if (view) {
    const int64_t z = view->col_beg[view->num_cols];
    int64_t given = 0;
    int32_t j = 0;
    for (int32_t t = 0; t < T; ++t) {
      FactorWorkerState *w = &w0[t];
      w->col_first = j;
      const int64_t goal = given + (z - given) / (T - t) + 1;
      while (j < view->num_cols && given < goal) {
        given += view->col_beg[j + 1] - view->col_beg[j];
        ++j;
      }
      w->col_end = j;
      const int32_t m = view->num_rows, share = m / T + 1;
      w->row_first = t * share < m ? t * share : m;
      w->row_end = t * share + share < m ? t * share + share : m;
    }
  }
  for (int32_t t = 0; t < T; ++t)
    if (n < fac->num_rows)
      std::memset(w0[t].scratch_values + n, 0, sizeof(double) * static_cast<size_t>(fac->num_rows - n));
  clk_start_stopwatch(env, &w0->setup_watch);
  clk_start_stopwatch(env, &w0->iter_watch);
  return 0;
}

int allocate_blocks(Environment *env, FactorWorkerState *w0, int32_t T) {
  if (2147483647 / T < CHOL_SCRATCH_BLOCK) return VRNERR_OVERFLOW;
  mem_free(env->allocator, &w0->scratch_blocks);
  w0->scratch_blocks = static_cast<double *>(
      mem_alloc_aligned(env->allocator, 32, sizeof(double) * static_cast<size_t>(T) * CHOL_SCRATCH_BLOCK));
  return w0->scratch_blocks ? 0 : VRNERR_NO_MEMORY;
}

}  // namespace

int chol_init_factor(Environment *env, const FactorSource *src, SupernodalFactor *fac, int32_t T) {
  if (T < 1 || T > fac->threads) return VRNERR_NO_MEMORY;
  if (2147483647 / T < CHOL_SCRATCH_BLOCK) return VRNERR_OVERFLOW;
  Allocator *a = env->allocator;
  int st = 0;
  if (fac->workers) {
    // Resize: the structure (panels, update lists, tasks) stays as it was.
    FactorWorkerState *old = fac->workers;
    const int32_t old_t = old->threads;
    for (int32_t t = T; t < old_t; ++t) clk_free_counter(env, &old[t].own);
    auto *w = static_cast<FactorWorkerState *>(mem_realloc(a, old, sizeof(FactorWorkerState) * static_cast<size_t>(T)));
    if (!w) {
      old->threads = T < old_t ? T : old_t;
      free_workers(env, &fac->workers);
      return VRNERR_NO_MEMORY;
    }
    fac->workers = w;
    for (int32_t t = old_t; t < T; ++t) w[t].own = nullptr;
    w->threads = T;
    w->env = env;
    st = allocate_blocks(env, w, T);
    if (!st) st = per_thread_step(env, fac, w, T);
    if (st) free_workers(env, &fac->workers);
    return st;
  }
  auto *w = static_cast<FactorWorkerState *>(mem_calloc(a, static_cast<size_t>(T), sizeof(FactorWorkerState)));
  if (!w) return VRNERR_NO_MEMORY;
  fac->workers = w;
  w->env = env;
  w->matrix = src ? src->matrix : nullptr;
  w->factor = fac;
  w->threads = T;
  w->dim = fac->dim;
  w->smallest = 1e75;
  const int kf = chol_param(env, CHOL_PARAM_KERNEL_FLAGS);
  w->kernel_flags = kf == 0 ? (chol_default_paired_kernel() ? CHOL_KERNEL_PAIRED : 0) |
                                  (chol_blas_available() ? CHOL_KERNEL_BLAS : 0)
                            : (kf > 0 ? (kf & 3) : 0);
  w->kernel_choice = chol_param(env, CHOL_PARAM_KERNEL_CHOICE);
  const int lc = chol_param(env, CHOL_PARAM_LOCK_CHOICE);
  w->lock_choice = lc == -1 ? 0 : (lc == 0 ? (thr_cpu_config()->reserved == 1 ? 7 : 0) : lc);
  st = chol_create_sync(env, &w->sync);
  if (!st && src && src->matrix) {
    CholFlopsFn flops = src->count_flops ? src->count_flops : chol_view_formation_flops;
    w->formation_flops = flops(src->matrix, env_counter(env));
  }
  w->rel_index = fac->rel_index;
  w->scratch_index = fac->scratch_index;
  w->scratch_values = fac->scratch_values;
  if (!st) st = build_structure(env, src, fac, w, T);
  if (!st) st = allocate_blocks(env, w, T);
  if (!st) st = per_thread_step(env, fac, w, T);
  if (!st && fac->memory_emphasis && fac->ooc)
    st = chol_ooc_setup(env, w, fac->ooc, env->lp_params ? env->lp_params->workdir : ".");
  if (st) free_workers(env, &fac->workers);
  return st;
}

void chol_free_factor_structure(Environment *env, FactorWorkerState **workers) { free_workers(env, workers); }

double chol_view_formation_flops(const CholMatrixView *view, WorkCounter *counter) {
  double total = 0;
  for (int32_t j = 0; j < view->num_cols; ++j) {
    if (view->dense_mark && view->dense_mark[j]) continue;
    const double len = static_cast<double>(view->col_beg[j + 1] - view->col_beg[j]);
    total += len * (len + 1);
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(view->num_cols));
  return total;
}

void chol_view_row_work(const CholMatrixView *view, const int32_t *iperm, double *work, WorkCounter *counter) {
  uint64_t entries = 0;
  for (int32_t j = 0; j < view->num_cols; ++j) {
    if (view->dense_mark && view->dense_mark[j]) continue;
    const int64_t b = view->col_beg[j], len = view->col_beg[j + 1] - b;
    for (int64_t k = 0; k < len; ++k) {
      const int32_t p = iperm[view->col_ind[b + k]];
      if (p >= 0) work[p] += 2.0 * static_cast<double>(len - k);
    }
    entries += static_cast<uint64_t>(len);
  }
  clk_charge(counter, 3 * entries + 2 * static_cast<uint64_t>(view->num_cols));
}
