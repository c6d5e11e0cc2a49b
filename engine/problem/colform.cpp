// colform: rows and triplets into column form by counting sorts (linear in
// the entries and columns) with a per-column marker for repeated positions.
#include "problem/colform.h"

#include <algorithm>
#include <cstring>

#include "runtime/runtime.h"

namespace {

// Turns row-wise or triplet matrix entries into column form: begins, counts, row indices and
// values. Both entry points first count the distinct positions, size a ColumnArrays from that, and
// only then fill it, so nothing is regrown on the way. The output pointers are nulled early and
// set only on success, so a failed call hands over no arrays. A null environment is served by the
// default allocator and work counter.
Allocator *alloc_of(Environment *env) { return env ? env->allocator : mem_default_allocator(); }

WorkCounter *counter_of(Environment *env) { return env ? env_counter(env) : clk_get_default_counter(); }

// The four output arrays with their capacities (at least 1 entry each).
struct ColumnArrays {
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr;
  int32_t *ind = nullptr;
  double *val = nullptr;

  // Sizes of 0 are raised to 1, and begins gets one entry more than the columns so that the end of
  // the last column has a place. Either all four arrays are obtained or those that were are given
  // back.
  bool allocate(Allocator *a, int64_t cols, int64_t nz) {
    cols = std::max<int64_t>(cols, 1);
    nz = std::max<int64_t>(nz, 1);
    beg = static_cast<int64_t *>(mem_alloc(a, static_cast<size_t>(cols + 1) * sizeof(int64_t)));
    cnt = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(cols) * sizeof(int32_t)));
    ind = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(nz) * sizeof(int32_t)));
    val = static_cast<double *>(mem_alloc(a, static_cast<size_t>(nz) * sizeof(double)));
    if (beg && cnt && ind && val) return true;
    release(a);
    return false;
  }
  void release(Allocator *a) {
    mem_free(a, &beg);
    mem_free(a, &cnt);
    mem_free(a, &ind);
    mem_free(a, &val);
  }
};

}  // namespace

// Without ends, row r stops at begins[r + 1]; with ends, gaps between rows are allowed. Column
// indices index the work arrays directly, so they must lie in 0..ncols-1. Example: row 0 holds 2
// and 3 in column 1, row 1 holds 4 in column 0; the result has begins 0, 1, 2, rows 1, 0 and
// values 4, 5.
int lp_rows_to_columns(Environment *env, const int64_t *begins, const int64_t *ends, const int32_t *indices,
                       const double *values, int32_t ncols, int32_t nrows, int32_t colcap, int64_t nzcap,
                       int64_t **colbeg, int32_t **colcnt, int32_t **rowind, double **colval) {
  Allocator *a = alloc_of(env);
  *colbeg = nullptr;
  *colcnt = nullptr;
  *rowind = nullptr;
  *colval = nullptr;
  if (ncols < 0) ncols = 0;
  auto *last = static_cast<int32_t *>(mem_alloc(a, (static_cast<size_t>(ncols) + 1) * sizeof(int32_t)));
  if (!last) return VRNERR_NO_MEMORY;
  auto row_end = [&](int32_t r) { return ends ? ends[r] : begins[r + 1]; };
  // Pass 1: entries per column, a repeat within a row counted once.
  int64_t *count = nullptr;
  count = static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(ncols) + 1, sizeof(int64_t)));
  if (!count) {
    mem_free(a, &last);
    return VRNERR_NO_MEMORY;
  }
  // last[j] is the latest row seen in column j; -1 matches no row, and nothing needs clearing
  // between rows.
  for (int32_t j = 0; j < ncols; ++j) last[j] = -1;
  int64_t need = 0, seen = 0;
  for (int32_t r = 0; r < nrows; ++r)
    for (int64_t k = begins[r], e = row_end(r); k < e; ++k, ++seen) {
      int32_t j = indices[k];
      if (last[j] == r) continue;
      last[j] = r;
      ++count[j];
      ++need;
    }
  ColumnArrays out;
  // The caller's capacities can only add spare room: the actual need is the minimum.
  if (!out.allocate(a, std::max(colcap, ncols), std::max(nzcap, need))) {
    mem_free(a, &count);
    mem_free(a, &last);
    return VRNERR_NO_MEMORY;
  }
  int64_t pos = 0;
  for (int32_t j = 0; j < ncols; ++j) {
    out.beg[j] = pos;
    out.cnt[j] = static_cast<int32_t>(count[j]);
    pos += count[j];
    count[j] = out.beg[j];   // next free position of column j
    // Pass 2 meets the same rows again: a mark left from pass 1 would make a first entry pass for
    // a repeat and add it in front of the column's start.
    last[j] = -1;
  }
  out.beg[ncols] = pos;
  // Pass 2: rows in order, so each column's rows ascend; a repeat adds to the
  // entry its row already has at the column's end.
  for (int32_t r = 0; r < nrows; ++r)
    for (int64_t k = begins[r], e = row_end(r); k < e; ++k) {
      int32_t j = indices[k];
      if (last[j] == r) {
        // A sum that cancels to zero stays as an entry, as pass 1 counted its position.
        out.val[count[j] - 1] += values[k];
        continue;
      }
      last[j] = r;
      out.ind[count[j]] = r;
      out.val[count[j]++] = values[k];
    }
  mem_free(a, &count);
  mem_free(a, &last);
  clk_charge(counter_of(env), 4u * static_cast<uint64_t>(seen) + 3u * static_cast<uint64_t>(ncols) +
                                  2u * static_cast<uint64_t>(nrows));
  *colbeg = out.beg;
  *colcnt = out.cnt;
  *rowind = out.ind;
  *colval = out.val;
  return 0;
}

// Column indices must lie in 0..ncols-1. Repeated pairs are summed, or with refuse_repeats end the
// call with a negated error code.
int qp_triplets_to_columns(Environment *env, int64_t count, int32_t ncols, int64_t **colbeg, int32_t **colcnt,
                           int32_t **rowind, double **colval, int64_t *nnz, const int32_t *rows,
                           const int32_t *cols, const double *vals, const char *const *colnames, const char *label,
                           int refuse_repeats) {
  Allocator *a = alloc_of(env);
  *colbeg = nullptr;
  *colcnt = nullptr;
  *rowind = nullptr;
  *colval = nullptr;
  *nnz = 0;
  if (ncols < 0) ncols = 0;
  // Counting sort by column keeps the input order within a column; each
  // column's run is then sorted by row (ties in input order) and merged.
  auto *start = static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(ncols) + 1, sizeof(int64_t)));
  auto *order =
      static_cast<int64_t *>(mem_alloc(a, static_cast<size_t>(std::max<int64_t>(count, 1)) * sizeof(int64_t)));
  if (!start || !order) {
    mem_free(a, &start);
    mem_free(a, &order);
    return VRNERR_NO_MEMORY;
  }
  // Counting one slot higher makes the running sum give the starts directly: columns 1, 0, 1 of 2
  // give 0, 1, 2, then 0, 1, 3.
  for (int64_t k = 0; k < count; ++k) ++start[cols[k] + 1];
  for (int32_t j = 0; j < ncols; ++j) start[j + 1] += start[j];
  {
    // start[j] is used as the fill position of column j, then restored.
    for (int64_t k = 0; k < count; ++k) order[start[cols[k]]++] = k;
    // The fill moved each start to the next column's; shifting from the top down reads each value
    // before it is overwritten.
    for (int32_t j = ncols; j > 0; --j) start[j] = start[j - 1];
    start[0] = 0;
  }
  for (int32_t j = 0; j < ncols; ++j)
    std::sort(order + start[j], order + start[j + 1], [&](int64_t x, int64_t y) {
      // The input index breaks ties because std::sort is not stable; repeats are thus added in
      // input order, which keeps the rounding reproducible.
      return rows[x] != rows[y] ? rows[x] < rows[y] : x < y;
    });
  // Equal pairs are now neighbours, so comparing with the previous entry finds every repeat.
  int64_t distinct = 0;
  for (int64_t k = 0; k < count; ++k)
    if (k == 0 || cols[order[k]] != cols[order[k - 1]] || rows[order[k]] != rows[order[k - 1]]) ++distinct;
  ColumnArrays out;
  int st = 0;
  if (!out.allocate(a, ncols, distinct)) st = VRNERR_NO_MEMORY;
  int64_t q = 0;
  for (int32_t j = 0; j < ncols && !st; ++j) {
    out.beg[j] = q;
    for (int64_t k = start[j]; k < start[j + 1]; ++k) {
      int64_t t = order[k];
      // The test on k keeps a column's first entry from merging into the previous column's last
      // one when both have the same row.
      if (k > start[j] && rows[t] == out.ind[q - 1]) {
        if (refuse_repeats) {
          // Only the message depends on the environment; the error is returned either way. One
          // name list serves both rows and columns.
          if (env) {
            const char *ri = colnames ? colnames[rows[t]] : "", *cj = colnames ? colnames[j] : "";
            msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: %s: Duplicate entry for pair '%s' and '%s'.\n",
                       VRNERR_Q_DUP_ENTRY, label ? label : "", ri, cj);
          }
          st = -VRNERR_Q_DUP_ENTRY;
          break;
        }
        out.val[q - 1] += vals[t];
        continue;
      }
      out.ind[q] = rows[t];
      out.val[q++] = vals[t];
    }
    out.cnt[j] = static_cast<int32_t>(q - out.beg[j]);
  }
  mem_free(a, &start);
  mem_free(a, &order);
  if (st) {
    out.release(a);
    return st;
  }
  out.beg[ncols] = q;
  clk_charge(counter_of(env), 6u * static_cast<uint64_t>(count) + 2u * static_cast<uint64_t>(ncols));
  *colbeg = out.beg;
  *colcnt = out.cnt;
  *rowind = out.ind;
  *colval = out.val;
  *nnz = q;
  return 0;
}
