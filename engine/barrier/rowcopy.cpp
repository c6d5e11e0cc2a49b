// The row-wise copy of the constraint matrix and the products with [A | S],
// serial or split over the factor's worker ranges.  Every entry of a product
// is formed by one worker in one fixed order, whatever the thread count: a
// row activity r_i from the row copy (its columns in ascending order), a
// transposed entry t_j from column j, so a product gives the same bits at any
// thread count.  The column-wise forms of the row activities (a matrix with
// many more columns than rows, and the masked form) start each row from its
// logical and add the columns in ascending order: serially by adding each
// column into the rows, on the threads by walking each row of the copy, the
// same sums either way.  A parallel product writes only the worker's own rows,
// columns and tally; charges are computed from counts.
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

// Row activities of rows [i0, i1) from the row copy: the row's sum, then its logical.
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

// Row activities of rows [i0, i1) in the column-wise order: the logical, then
// the row's unmarked columns in ascending order, one addition each (the sums
// of ax_cols).
void ax_rows_logical_first(const BarrierProblemData *d, int32_t i0, int32_t i1, double *r, const double *x,
                           const int32_t *marks) {
  const BarrierRowCopy *rc = d->row_copy;
  const int32_t n = d->num_cols;
  for (int32_t i = i0; i < i1; ++i) {
    double s = logical_sign(d->sense[i]) * x[n + i];
    const int64_t b = rc->row_beg[i], e = rc->row_beg[i + 1];
    if (marks) {
      for (int64_t k = b; k < e; ++k)
        if (marks[rc->row_col[k]] != 1) s += rc->row_val[k] * x[rc->row_col[k]];
    } else if (rc->row_is_ones[i]) {
      for (int64_t k = b; k < e; ++k) s += x[rc->row_col[k]];
    } else {
      for (int64_t k = b; k < e; ++k) s += rc->row_val[k] * x[rc->row_col[k]];
    }
    r[i] = s;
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

// The tally ax_cols would give for the columns [j0, j1), from their lengths.
int64_t ax_cols_tally(const BarrierProblemData *d, int32_t j0, int32_t j1, const int32_t *marks) {
  int64_t tally = 0;
  for (int32_t j = j0; j < j1; ++j) {
    ++tally;
    if (marks && marks[j] == 1) continue;
    tally += 4 + (d->col_is_ones[j] ? 2 : 3) * (d->matend[j] - d->matbeg[j]);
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

// The transposed product over the columns [j0, j1) (marked ones left alone)
// and the logicals of the rows [i0, i1).
void atx_range(const BarrierProblemData *d, int32_t j0, int32_t j1, int32_t i0, int32_t i1, double *t,
               const double *y, const int32_t *marks) {
  const int32_t n = d->num_cols;
  for (int32_t j = j0; j < j1; ++j) {
    if (marks && marks[j] == 1) continue;
    t[j] = col_dot(d, j, y);
  }
  for (int32_t i = i0; i < i1; ++i) t[n + i] = logical_sign(d->sense[i]) * y[i];
}

// The entries of the columns [j0, j1) without col_is_ones.
int64_t valued_entries(const BarrierProblemData *d, int32_t j0, int32_t j1) {
  int64_t k = 0;
  for (int32_t j = j0; j < j1; ++j)
    if (!d->col_is_ones[j]) k += d->matend[j] - d->matbeg[j];
  return k;
}

// One worker's share of a product.
void run_slice(ProductRun *run, int32_t t) {
  BarrierWorkspace *ws = run->ws;
  const BarrierProblemData *d = ws->data;
  const BarrierProductSlot *w = &ws->slots[t];
  const int32_t m = d->num_rows;
  int32_t r0 = 0, r1 = 0;
  equal_slice(m, run->threads, t, &r0, &r1);
  int64_t tally = 0;
  switch (run->kind) {
    case kAxRows:
      ax_rows(d, w->row_first, w->row_end, run->r, run->x);
      break;
    case kAxCols:
    case kAxMasked: {
      const int32_t *marks = run->kind == kAxMasked ? run->marks : nullptr;
      ax_rows_logical_first(d, w->row_first, w->row_end, run->r, run->x, marks);
      tally = m + ax_cols_tally(d, w->col_first, w->col_end, marks);
      break;
    }
    case kAtx:
    case kAtxMasked:
      atx_range(d, w->col_first, w->col_end, r0, r1, run->t, run->y, run->kind == kAtxMasked ? run->marks : nullptr);
      break;
    case kAxAtx:
      ax_rows_logical_first(d, w->row_first, w->row_end, run->r, run->x, nullptr);
      atx_range(d, w->col_first, w->col_end, r0, r1, run->t, run->y, nullptr);
      tally = m + valued_entries(d, w->col_first, w->col_end);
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
    atx_range(d, 0, n, 0, m, t, y, marks);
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
  atx_range(d, col_first, col_end, row_first, row_end, t, y, marks);
}

void bar_mult_ax_atx(Environment *env, BarrierWorkspace *ws, double *r, double *t, const double *x,
                     const double *y) {
  const BarrierProblemData *d = ws->data;
  const BarrierRowCopy *rc = d->row_copy;
  WorkCounter *ctr = env_counter(env);
  const int32_t m = d->num_rows, n = d->num_cols;
  const int64_t nnz = d->num_nonzeros;
  const int32_t T = product_threads(ws);
  // Serially the rows from the copy and the columns one by one, the sums the
  // workers form on their rows and columns.
  if (T <= 1 || nnz < 100 * int64_t{T}) {
    ax_rows_logical_first(d, 0, m, r, x, nullptr);
    atx_range(d, 0, n, 0, m, t, y, nullptr);
    if (rc->row_val && T <= 1)
      clk_charge(ctr, 7 * u64(m) + u64(n) + 3 * u64(nnz));
    else
      clk_charge(ctr, 3 * u64(m) + 5 * u64(n) + 3 * u64(nnz) + u64(valued_entries(d, 0, n)));
    return;
  }
  ProductRun run{ws, kAxAtx, r, t, x, y, nullptr, T};
  run_parallel(env, &run);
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
