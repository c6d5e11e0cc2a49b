// column_form: rows into column form by a counting sort (linear in the entries
// and columns) with a per-column marker for repeated positions.
#include "problem/model/column_form.h"

#include <algorithm>
#include <cstring>

#include "runtime/runtime.h"

namespace {

Allocator *alloc_of(Environment *env) { return env ? env->allocator : mem_default_allocator(); }

WorkCounter *counter_of(Environment *env) { return env ? env_counter(env) : clk_get_default_counter(); }


}  // namespace

// The extra begin slot holds the end of the last column, so column j always spans beg[j] to beg[j
// + 1].
bool ColumnFormArrays::allocate(Allocator *a, int64_t cols, int64_t nz) {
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

void ColumnFormArrays::release(Allocator *a) {
  mem_free(a, &beg);
  mem_free(a, &cnt);
  mem_free(a, &ind);
  mem_free(a, &val);
}

int lp_rows_to_columns(Environment *env, const int64_t *begins, const int64_t *ends, const int32_t *indices,
                       const double *values, int32_t ncols, int32_t nrows, int32_t colcap, int64_t nzcap,
                       int64_t **colbeg, int32_t **colcnt, int32_t **rowind, double **colval) {
  Allocator *a = alloc_of(env);
  *colbeg = nullptr;
  *colcnt = nullptr;
  *rowind = nullptr;
  *colval = nullptr;
  if (ncols < 0) ncols = 0;
  // last[j] is the latest row that had an entry in column j, so a repeat is found without clearing
  // a marker per row. Column indices must lie in 0 .. ncols - 1, since they index last and count
  // directly.
  auto *last = static_cast<int32_t *>(mem_alloc(a, (static_cast<size_t>(ncols) + 1) * sizeof(int32_t)));
  if (!last) return VRNERR_NO_MEMORY;
  // Without ends, begins needs nrows + 1 entries; with ends, the rows may have gaps between them.
  auto row_end = [&](int32_t r) { return ends ? ends[r] : begins[r + 1]; };
  // Pass 1: entries per column, a repeat within a row counted once.
  int64_t *count = nullptr;
  count = static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(ncols) + 1, sizeof(int64_t)));
  if (!count) {
    mem_free(a, &last);
    return VRNERR_NO_MEMORY;
  }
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
  ColumnFormArrays out;
  // need counts distinct positions, so pass 2 fits exactly even when nzcap is smaller.
  if (!out.allocate(a, std::max(colcap, ncols), std::max(nzcap, need))) {
    mem_free(a, &count);
    mem_free(a, &last);
    return VRNERR_NO_MEMORY;
  }
  int64_t pos = 0;
  for (int32_t j = 0; j < ncols; ++j) {
    // Counts 2, 0, 1 give begins 0, 2, 2 and a closing 3; an empty column shares its begin with
    // the next.
    out.beg[j] = pos;
    out.cnt[j] = static_cast<int32_t>(count[j]);
    pos += count[j];
    count[j] = out.beg[j];   // next free position of column j
    // Pass 2 needs fresh markers: a column whose only entry is in row 0 would otherwise look like
    // a repeat there and add to the slot before its first.
    last[j] = -1;
  }
  out.beg[ncols] = pos;
  // Pass 2: rows in order, so each column's rows ascend; a repeat adds to the
  // entry its row already has at the column's end.
  for (int32_t r = 0; r < nrows; ++r)
    for (int64_t k = begins[r], e = row_end(r); k < e; ++k) {
      int32_t j = indices[k];
      if (last[j] == r) {
        // count[j] is already past the row's entry, hence the - 1. Values 2 and 3 for one column
        // in one row leave a single 5; a sum of zero still keeps its entry.
        out.val[count[j] - 1] += values[k];
        continue;
      }
      last[j] = r;
      out.ind[count[j]] = r;
      out.val[count[j]++] = values[k];
    }
  mem_free(a, &count);
  mem_free(a, &last);
  // seen includes the repeats, as both passes read them.
  clk_charge(counter_of(env), 4u * static_cast<uint64_t>(seen) + 3u * static_cast<uint64_t>(ncols) +
                                  2u * static_cast<uint64_t>(nrows));
  *colbeg = out.beg;
  *colcnt = out.cnt;
  *rowind = out.ind;
  *colval = out.val;
  return 0;
}

