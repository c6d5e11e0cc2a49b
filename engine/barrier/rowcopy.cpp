// The row-wise copy of the constraint matrix and the products with [A | S],
// serial or split over the factor's worker ranges.  A parallel product writes
// only the worker's own range, partial-row vector and tally; the caller reduces
// the partial vectors in worker order, so sums repeat for a thread count, and
// charges computed from counts.
#include <cstring>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

inline double logical_sign(char s) { return s == 'L' ? 1.0 : (s == 'G' ? -1.0 : 0.0); }

enum ProductKind { kAxRows, kAxCols, kAxMasked, kAtx, kAtxMasked, kAxAtx };

struct ProductRun {
  BarrierWorkspace *ws;
  ProductKind kind;
  double *r;         // row activities (m)
  double *t;         // transposed product (n+m)
  const double *x;   // (n+m)
  const double *y;   // (m)
  const int32_t *marks;
  int32_t threads;
};

inline int32_t product_threads(const BarrierWorkspace *ws) {
  const SupernodalFactor *f = ws->factor;
  if (!f || !f->scratch_values || !ws->slots || ws->num_slots < f->threads) return 1;
  return f->threads;
}

// Worker t's partial-row vector: its slice of the factor's dense scratch.
inline double *partial_rows(const BarrierWorkspace *ws, int32_t t) {
  return ws->factor->scratch_values + int64_t{t} * ws->factor->dense_scratch_len;
}

// Row activities of rows [i0, i1) from the row copy.
void ax_rows(const BarrierProblemData *d, int32_t i0, int32_t i1, double *r, const double *x) {
  const BarrierRowCopy *rc = d->row_copy;
  const int32_t n = d->num_cols;
  for (int32_t i = i0; i < i1; ++i) {
    double s = 0.0;
    if (rc->row_is_ones[i]) {
      for (int64_t e = rc->row_beg[i]; e < rc->row_beg[i + 1]; ++e) s += x[rc->row_col[e]];
    } else {
      for (int64_t e = rc->row_beg[i]; e < rc->row_beg[i + 1]; ++e) s += rc->row_val[e] * x[rc->row_col[e]];
    }
    r[i] = s + logical_sign(d->sense[i]) * x[n + i];
  }
}

// Adds the columns [j0, j1) (unmarked ones) times x into acc; returns the tally
// of the masked form (1 per column walked, 4 per column used, 2 or 3 per entry).
int64_t ax_cols(const BarrierProblemData *d, int32_t j0, int32_t j1, double *acc, const double *x,
                const int32_t *marks) {
  int64_t tally = 0;
  for (int32_t j = j0; j < j1; ++j) {
    ++tally;
    if (marks && marks[j] == 1) continue;
    const double xj = x[j];
    const int64_t b = d->matbeg[j], e = d->matend[j];
    tally += 4;
    if (d->col_is_ones[j]) {
      for (int64_t k = b; k < e; ++k) acc[d->matind[k]] += xj;
      tally += 2 * (e - b);
    } else {
      for (int64_t k = b; k < e; ++k) acc[d->matind[k]] += xj * d->matval[k];
      tally += 3 * (e - b);
    }
  }
  return tally;
}

inline double col_dot(const BarrierProblemData *d, int32_t j, const double *y) {
  double s = 0.0;
  const int64_t b = d->matbeg[j], e = d->matend[j];
  if (d->col_is_ones[j]) {
    for (int64_t k = b; k < e; ++k) s += y[d->matind[k]];
  } else {
    for (int64_t k = b; k < e; ++k) s += d->matval[k] * y[d->matind[k]];
  }
  return s;
}

inline void equal_slice(int32_t m, int32_t T, int32_t t, int32_t *first, int32_t *end) {
  const int32_t q = m / T + 1;
  const int64_t f = int64_t{q} * t, e = int64_t{q} * (t + 1);
  *first = static_cast<int32_t>(f < m ? f : m);
  *end = static_cast<int32_t>(e < m ? e : m);
}

// One worker's share of a product.
void run_slice(ProductRun *run, int32_t t) {
  BarrierWorkspace *ws = run->ws;
  const BarrierProblemData *d = ws->data;
  const BarrierProductSlot *w = &ws->slots[t];
  const int32_t m = d->num_rows, n = d->num_cols;
  double *part = partial_rows(ws, t);
  int32_t r0 = 0, r1 = 0;
  equal_slice(m, run->threads, t, &r0, &r1);
  int64_t tally = 0;
  switch (run->kind) {
    case kAxRows:
      ax_rows(d, w->row_first, w->row_end, run->r, run->x);
      break;
    case kAxCols:
    case kAxMasked:
      std::memset(part, 0, sizeof(double) * static_cast<size_t>(m));
      tally = m + ax_cols(d, w->col_first, w->col_end, part, run->x, run->kind == kAxMasked ? run->marks : nullptr);
      break;
    case kAtx:
    case kAtxMasked:
      for (int32_t j = w->col_first; j < w->col_end; ++j) {
        if (run->kind == kAtxMasked && run->marks[j] == 1) continue;
        run->t[j] = col_dot(d, j, run->y);
      }
      for (int32_t i = r0; i < r1; ++i) run->t[n + i] = logical_sign(d->sense[i]) * run->y[i];
      break;
    case kAxAtx:
      std::memset(part, 0, sizeof(double) * static_cast<size_t>(m));
      tally = m;
      for (int32_t j = w->col_first; j < w->col_end; ++j) {
        const double xj = run->x[j];
        const int64_t b = d->matbeg[j], e = d->matend[j];
        double s = 0.0;
        if (d->col_is_ones[j]) {
          for (int64_t k = b; k < e; ++k) {
            part[d->matind[k]] += xj;
            s += run->y[d->matind[k]];
          }
        } else {
          for (int64_t k = b; k < e; ++k) {
            const double a = d->matval[k];
            part[d->matind[k]] += xj * a;
            s += a * run->y[d->matind[k]];
          }
          tally += e - b;
        }
        run->t[j] = s;
      }
      for (int32_t i = r0; i < r1; ++i) run->t[n + i] = logical_sign(d->sense[i]) * run->y[i];
      break;
  }
  ws->slots[t].tally = tally;
}

void product_job(ThreadContext *, BarrierProductSlot *slot) {
  run_slice(static_cast<ProductRun *>(slot->job), slot->index);
}

// Runs every worker's share through the range-worker routine.
void run_parallel(Environment *env, ProductRun *run) {
  bar_run_slot_jobs(env, run->ws, run->threads, product_job, run, 0.0, nullptr);
}

// Adds the workers' partial-row vectors into r in worker order and clears them
// again: the factorization finds its scratch as it left it.
void reduce_partials(const BarrierWorkspace *ws, int32_t T, double *r) {
  const int32_t m = ws->data->num_rows;
  for (int32_t t = 0; t < T; ++t) {
    double *part = partial_rows(ws, t);
    for (int32_t i = 0; i < m; ++i) r[i] += part[i];
    std::memset(part, 0, sizeof(double) * static_cast<size_t>(m));
  }
}

void row_logicals(const BarrierProblemData *d, double *r, const double *x) {
  const int32_t m = d->num_rows, n = d->num_cols;
  for (int32_t i = 0; i < m; ++i) r[i] = logical_sign(d->sense[i]) * x[n + i];
}

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

}  // namespace

int bar_create_row_copy(Environment *env, BarrierWorkspace *ws) {
  Allocator *a = env->allocator;
  BarrierProblemData *d = ws->data;
  const int32_t m = d->num_rows;
  const int64_t nnz = d->num_nonzeros;
  auto *rc = static_cast<BarrierRowCopy *>(mem_calloc(a, 1, sizeof(BarrierRowCopy)));
  if (!rc) return VRNERR_NO_MEMORY;
  d->row_copy = rc;
  rc->row_beg = mem_alloc_n<int64_t>(env, int64_t{m} + 1);
  rc->row_col = mem_alloc_n<int32_t>(env, nnz);
  rc->row_pos = mem_alloc_n<int64_t>(env, nnz);
  rc->row_val = mem_alloc_n<double>(env, nnz);
  rc->row_is_ones = mem_alloc_n<int32_t>(env, m);
  if (!rc->row_beg || !rc->row_col || !rc->row_pos || !rc->row_val || !rc->row_is_ones) {
    mem_free(a, &rc->row_beg);
    mem_free(a, &rc->row_col);
    mem_free(a, &rc->row_pos);
    mem_free(a, &rc->row_val);
    mem_free(a, &rc->row_is_ones);
    mem_free(a, &d->row_copy);
    return VRNERR_NO_MEMORY;
  }
  return 0;
}

void bar_fill_row_copy(BarrierProblemData *d, WorkCounter *counter) {
  BarrierRowCopy *rc = d->row_copy;
  const int32_t m = d->num_rows, n = d->num_cols;
  int64_t *beg = rc->row_beg;
  std::memset(beg, 0, sizeof(int64_t) * static_cast<size_t>(m));
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) {
      ++beg[d->matind[k]];
      ++total;
    }
  beg[m] = total;
  for (int32_t i = m - 1; i >= 0; --i) beg[i] = beg[i + 1] - beg[i];
  for (int32_t j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) {
      const int64_t at = beg[d->matind[k]]++;
      rc->row_col[at] = j;
      rc->row_pos[at] = k;
      if (rc->row_val) rc->row_val[at] = d->matval[k];
    }
  for (int32_t i = m; i > 0; --i) beg[i] = beg[i - 1];
  beg[0] = 0;
  uint64_t units = 6 * u64(m) + 4 * u64(n) + (rc->row_val ? 8 : 6) * u64(total);
  if (rc->row_is_ones) {
    for (int32_t i = 0; i < m; ++i) {
      int32_t ones = 1;
      for (int64_t e = beg[i]; e < beg[i + 1]; ++e) {
        if (!(rc->row_val[e] == 1.0)) {
          ones = 0;
          break;
        }
        ++units;
      }
      rc->row_is_ones[i] = ones;
    }
    units += 3 * u64(m);
  }
  clk_charge(counter, units);
}

void bar_mult_ax(Environment *env, BarrierWorkspace *ws, double *r, const double *x) {
  const BarrierProblemData *d = ws->data;
  WorkCounter *ctr = env_counter(env);
  const int32_t m = d->num_rows, n = d->num_cols;
  const int64_t nnz = d->num_nonzeros;
  const int32_t T = product_threads(ws);
  const bool row_wise = d->row_copy->row_val && !(int64_t{n} > 10 * int64_t{m});
  const bool serial = T <= 1 || nnz < 100 * int64_t{T};
  if (row_wise) {
    if (serial) {
      ax_rows(d, 0, m, r, x);
      clk_charge(ctr, 2 * u64(nnz) + 6 * u64(m));
    } else {
      ProductRun run{ws, kAxRows, r, nullptr, x, nullptr, nullptr, T};
      run_parallel(env, &run);
      clk_charge(ctr, u64(T) + (6 * u64(m) + 2 * u64(nnz)) / u64(T));
    }
    return;
  }
  row_logicals(d, r, x);
  if (serial) {
    ax_cols(d, 0, n, r, x, nullptr);
    clk_charge(ctr, 2 * u64(nnz) + 4 * u64(n) + 2 * u64(m));
  } else {
    ProductRun run{ws, kAxCols, r, nullptr, x, nullptr, nullptr, T};
    run_parallel(env, &run);
    reduce_partials(ws, T, r);
    clk_charge(ctr, u64(T) + 2 * u64(m) + 2 * u64(T) * u64(m) + (2 * u64(nnz) + 8 * u64(n)) / u64(T));
  }
}

void bar_mult_ax_masked(Environment *env, BarrierWorkspace *ws, double *r, const double *x, const int32_t *marks) {
  const BarrierProblemData *d = ws->data;
  WorkCounter *ctr = env_counter(env);
  const int32_t m = d->num_rows, n = d->num_cols;
  const int32_t T = product_threads(ws);
  row_logicals(d, r, x);
  if (T <= 1 || d->num_nonzeros < 100 * int64_t{T}) {
    clk_charge(ctr, u64(ax_cols(d, 0, n, r, x, marks)));
    return;
  }
  ProductRun run{ws, kAxMasked, r, nullptr, x, nullptr, marks, T};
  run_parallel(env, &run);
  reduce_partials(ws, T, r);
  uint64_t sum = 0;
  for (int32_t t = 0; t < T; ++t) sum += u64(ws->slots[t].tally);
  clk_charge(ctr, u64(T) + sum / u64(T) + 2 * u64(m) + 2 * u64(T) * u64(m));
}

namespace {

void atx_common(Environment *env, BarrierWorkspace *ws, double *t, const double *y, const int32_t *marks) {
  const BarrierProblemData *d = ws->data;
  WorkCounter *ctr = env_counter(env);
  const int32_t m = d->num_rows, n = d->num_cols;
  const int64_t nnz = d->num_nonzeros;
  const int32_t T = product_threads(ws);
  const uint64_t units = 2 * (u64(nnz) + u64(m)) + 4 * u64(n);
  if (T <= 1 || nnz < 100 * int64_t{T}) {
    for (int32_t j = 0; j < n; ++j) {
      if (marks && marks[j] == 1) continue;
      t[j] = col_dot(d, j, y);
    }
    for (int32_t i = 0; i < m; ++i) t[n + i] = logical_sign(d->sense[i]) * y[i];
    clk_charge(ctr, units);
    return;
  }
  ProductRun run{ws, marks ? kAtxMasked : kAtx, nullptr, t, nullptr, y, marks, T};
  run_parallel(env, &run);
  clk_charge(ctr, u64(T) + units / u64(T));
}

}  // namespace

void bar_mult_atx(Environment *env, BarrierWorkspace *ws, double *t, const double *y) {
  atx_common(env, ws, t, y, nullptr);
}

void bar_mult_atx_masked(Environment *env, BarrierWorkspace *ws, double *t, const double *y, const int32_t *marks) {
  atx_common(env, ws, t, y, marks);
}

void bar_mult_atx_range(const BarrierProblemData *d, int32_t col_first, int32_t col_end, int32_t row_first,
                        int32_t row_end, double *t, const double *y) {
  bar_mult_atx_masked_range(d, col_first, col_end, row_first, row_end, t, y, nullptr);
}

void bar_mult_atx_masked_range(const BarrierProblemData *d, int32_t col_first, int32_t col_end,
                               int32_t row_first, int32_t row_end, double *t, const double *y,
                               const int32_t *marks) {
  const int32_t n = d->num_cols;
  for (int32_t j = col_first; j < col_end; ++j) {
    if (marks && marks[j] == 1) continue;
    t[j] = col_dot(d, j, y);
  }
  for (int32_t i = row_first; i < row_end; ++i) t[n + i] = logical_sign(d->sense[i]) * y[i];
}

void bar_mult_ax_atx(Environment *env, BarrierWorkspace *ws, double *r, double *t, const double *x,
                     const double *y) {
  const BarrierProblemData *d = ws->data;
  const BarrierRowCopy *rc = d->row_copy;
  WorkCounter *ctr = env_counter(env);
  const int32_t m = d->num_rows, n = d->num_cols;
  const int64_t nnz = d->num_nonzeros;
  const int32_t T = product_threads(ws);
  if (rc->row_val && T <= 1) {
    std::memset(t, 0, sizeof(double) * static_cast<size_t>(n));
    for (int32_t i = 0; i < m; ++i) {
      const double e = y[i];
      double s = 0.0;
      if (rc->row_is_ones[i]) {
        for (int64_t k = rc->row_beg[i]; k < rc->row_beg[i + 1]; ++k) {
          t[rc->row_col[k]] += e;
          s += x[rc->row_col[k]];
        }
      } else {
        for (int64_t k = rc->row_beg[i]; k < rc->row_beg[i + 1]; ++k) {
          const double a = rc->row_val[k];
          t[rc->row_col[k]] += a * e;
          s += a * x[rc->row_col[k]];
        }
      }
      const double sg = logical_sign(d->sense[i]);
      t[n + i] = sg * e;
      r[i] = s + sg * x[n + i];
    }
    clk_charge(ctr, 7 * u64(m) + u64(n) + 3 * u64(nnz));
    return;
  }
  row_logicals(d, r, x);
  if (T <= 1 || nnz < 100 * int64_t{T}) {
    uint64_t extra = 0;
    for (int32_t j = 0; j < n; ++j) {
      const double xj = x[j];
      const int64_t b = d->matbeg[j], e = d->matend[j];
      if (d->col_is_ones[j]) {
        for (int64_t k = b; k < e; ++k) r[d->matind[k]] += xj;
      } else {
        for (int64_t k = b; k < e; ++k) r[d->matind[k]] += xj * d->matval[k];
        extra += u64(e - b);
      }
      t[j] = col_dot(d, j, y);
    }
    for (int32_t i = 0; i < m; ++i) t[n + i] = logical_sign(d->sense[i]) * y[i];
    clk_charge(ctr, 3 * u64(m) + 5 * u64(n) + 3 * u64(nnz) + extra);
    return;
  }
  ProductRun run{ws, kAxAtx, r, t, x, y, nullptr, T};
  run_parallel(env, &run);
  reduce_partials(ws, T, r);
  uint64_t sum = 0;
  for (int32_t s = 0; s < T; ++s) sum += u64(ws->slots[s].tally);
  clk_charge(ctr, u64(m) + u64(T) + sum + 2 * u64(m) * u64(T) + (3 * u64(nnz) + 5 * u64(n) + 2 * u64(m)) / u64(T));
}

int bar_set_product_ranges(Environment *env, BarrierWorkspace *ws) {
  const BarrierProblemData *d = ws->data;
  const int32_t T = ws->factor && ws->factor->threads > 0 ? ws->factor->threads : 1;
  if (ws->num_slots != T) {
    mem_free(env->allocator, &ws->slots);
    ws->num_slots = 0;
    ws->slots = static_cast<BarrierProductSlot *>(mem_calloc(env->allocator, static_cast<size_t>(T),
                                                             sizeof(BarrierProductSlot)));
    if (!ws->slots) return VRNERR_NO_MEMORY;
    ws->num_slots = T;
  }
  // Columns split by their nonzeros, rows by the row copy's nonzeros.
  const int32_t n = d->num_cols, m = d->num_rows;
  const int64_t z = d->num_nonzeros;
  int64_t given = 0, given_rows = 0;
  int32_t j = 0, i = 0;
  for (int32_t t = 0; t < T; ++t) {
    BarrierProductSlot *s = &ws->slots[t];
    s->col_first = j;
    const int64_t goal = given + (z - given) / (T - t) + 1;
    while (j < n && (given < goal || t == T - 1)) given += d->matcnt[j++];
    s->col_end = j;
    s->row_first = i;
    const int64_t goal_rows = given_rows + (z - given_rows) / (T - t) + 1;
    const BarrierRowCopy *rc = d->row_copy;
    while (i < m && (given_rows < goal_rows || t == T - 1)) {
      given_rows += rc ? rc->row_beg[i + 1] - rc->row_beg[i] : 1;
      ++i;
    }
    s->row_end = i;
  }
  clk_charge(env_counter(env), 2 * u64(n) + 2 * u64(m) + u64(T));
  return 0;
}
