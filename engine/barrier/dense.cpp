// Dense columns of the constraint matrix: a user threshold or the automatic
// choice, which weighs the fill each column length causes in A·Aᵀ against the
// price of treating that many columns apart; and the set that records them.
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

// Picks the columns of the constraint matrix that are long enough to be handled apart.
// bar_find_dense_columns drives the rest: a positive user value is the threshold itself, otherwise
// a histogram of column lengths yields a base length, the fill each length causes is estimated
// from that base on, and a cost scan picks the longest length to keep. Columns at or above the
// threshold are then recorded in ws->dense, with a row-wise copy of them in mode 2. The arrays h
// and e are both indexed by column length, 0 to m.
inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

// A nonzero status from the lookup yields the fallback, whatever v holds by then.
int read_int(Environment *env, int number, int32_t fallback) {
  int32_t v = fallback;
  if (prm_get_int(env, number, &v)) return fallback;
  return v;
}

}  // namespace

// Hands the set to ws->dense before allocating its arrays, so after a failure the partly built set
// is still reachable through the workspace; nothing is freed here. The two column lists are left
// for the caller to fill, and nz must be the total entry count of the split columns.
int bar_create_dense_column_set(Environment *env, BarrierWorkspace *ws, int mode, int32_t num_split,
                                int32_t num_updated, int64_t nz) {
  Allocator *a = env->allocator;
  const BarrierProblemData *d = ws->data;
  auto *ds = static_cast<DenseColumnSet *>(mem_calloc(a, 1, sizeof(DenseColumnSet)));
  if (!ds) return VRNERR_NO_MEMORY;
  ws->dense = ds;
  // Any mode other than 1 or 2 becomes 3. Modes 1 and 2 give kind 1, which owns row-wise storage;
  // mode 3 gives kind 2, which does not.
  ds->dense_mode = mode == 1 || mode == 2 ? static_cast<uint32_t>(mode) : 3u;
  ds->dense_kind = ds->dense_mode == 3 ? 2u : 1u;
  ds->num_split = num_split;
  ds->num_updated = num_updated;
  ds->num_dense = num_split + num_updated;
  ds->updated_cols = mem_alloc_n<int32_t>(env, num_updated);
  ds->split_cols = mem_alloc_n<int32_t>(env, num_split);
  ds->col_mark = static_cast<int32_t *>(mem_calloc(a, static_cast<size_t>(d->num_cols > 0 ? d->num_cols : 1),
                                                   sizeof(int32_t)));
  bool ok = ds->updated_cols && ds->split_cols && ds->col_mark;
  if (ds->dense_kind == 1) {
    // One start for each of the num_rows + num_split positions plus a closing end, the length
    // bar_build_split_rows clears and fills.
    ds->split_beg = mem_alloc_n<int64_t>(env, int64_t{d->num_rows} + num_split + 1);
    ds->split_ind = mem_alloc_n<int32_t>(env, nz);
    ds->split_val = mem_alloc_n<double>(env, nz);
    ok = ok && ds->split_beg && ds->split_ind && ds->split_val;
  }
  clk_charge(env_counter(env), u64(d->num_cols));
  return ok ? 0 : VRNERR_NO_MEMORY;
}

// Compares the longest column with five times the average row count, in integer division. With m =
// 1000 and 4000 nonzeros, z / m is 4: a longest column of 19 gives 19 / 5 = 3 < 4, so the result
// is 20 and no column reaches it; a longest of 300 gives 60, so the result is 5 * 4000 / 1000 =
// 20.
int64_t bar_dense_base_threshold(int32_t m, const int64_t *h, WorkCounter *counter) {
  int64_t z = 0, longest = 0;
  for (int64_t k = 0; k <= m; ++k) {
    z += k * h[k];
    if (h[k] > 0) longest = k;
  }
  clk_charge(counter, u64(m) + 1);
  if (m <= 0) return 1;
  return longest / 5 < z / m ? longest + 1 : 5 * z / m;
}

// For each row D, counts the later rows that share a column with it, and books each such row once,
// under the length of the first column that reaches it. Visiting short columns first means a long
// column is charged just for fill the shorter ones do not cause already. Lengths below base share
// e[0]. Pass col_len and row_len together or both null, since row lengths are derived only when
// col_len is null.
int bar_dense_estimate_fill(Environment *env, const int64_t *h, double *e, int32_t n, const int32_t *col_len,
                            const int64_t *col_beg, const int64_t *col_end, const int32_t *row_ind, int32_t m,
                            const int32_t *row_len, const int64_t *row_beg, const int64_t *row_end,
                            const int32_t *row_col, int64_t base) {
  (void)h;
  Allocator *a = env->allocator;
  WorkCounter *ctr = env_counter(env);
  int32_t *own_col = nullptr, *own_row = nullptr;
  if (!col_len) {
    own_col = mem_alloc_n<int32_t>(env, n);
    own_row = mem_alloc_n<int32_t>(env, m);
    if (!own_col || !own_row) {
      mem_free(a, &own_col);
      mem_free(a, &own_row);
      return VRNERR_NO_MEMORY;
    }
    for (int32_t j = 0; j < n; ++j) own_col[j] = static_cast<int32_t>(col_end[j] - col_beg[j]);
    for (int32_t i = 0; i < m; ++i) own_row[i] = static_cast<int32_t>(row_end[i] - row_beg[i]);
    col_len = own_col;
    row_len = own_row;
  }
  int32_t *mark = mem_alloc_n<int32_t>(env, m);
  int32_t *list = mem_alloc_n<int32_t>(env, n);
  double *key = mem_alloc_n<double>(env, n);
  if (!mark || !list || !key) {
    mem_free(a, &mark);
    mem_free(a, &list);
    mem_free(a, &key);
    mem_free(a, &own_col);
    mem_free(a, &own_row);
    return VRNERR_NO_MEMORY;
  }
  // mark[r] == D means row r is already counted for D. The row number serves as the stamp, so the
  // array needs no reset between rows.
  for (int32_t i = 0; i < m; ++i) mark[i] = -1;
  for (int32_t k = 0; k <= m; ++k) e[k] = 0.0;
  // Columns longer than this are estimated instead of walked: with m = n = 10000 it is 1000 + 100
  // = 1100.
  const int64_t lambda = static_cast<int64_t>(std::floor(std::sqrt(100.0 * (n < m ? n : m)))) + 100;
  uint64_t units = 0;
  for (int32_t D = 0; D < m; ++D) {
    units += 3;
    if (row_len[D] == 0) continue;
    // Short columns first, in row order; then the long ones by ascending length.
    int32_t cnt = 0, nlong = 0;
    for (int64_t q = row_beg[D]; q < row_end[D]; ++q) {
      const int32_t j = row_col[q];
      units += 4;
      if (col_len[j] < base) list[cnt++] = j;
    }
    for (int64_t q = row_beg[D]; q < row_end[D]; ++q) {
      const int32_t j = row_col[q];
      if (col_len[j] >= base) {
        list[cnt + nlong] = j;
        key[nlong++] = static_cast<double>(col_len[j]);
      }
    }
    if (nlong > 1) util_sort_double_int(nlong, key, list + cnt, ctr);
    cnt += nlong;
    mark[D] = D;
    // D itself counts as reached, so at m - D every row from D on is marked and further columns
    // can add nothing.
    int64_t reached = 1;
    for (int32_t c = 0; c < cnt; ++c) {
      const int32_t j = list[c];
      const int64_t len = col_len[j];
      const int64_t bucket = len < base ? 0 : len;
      units += 5;
      if (bucket > lambda) {
        // An upper bound in place of a count: a column of 2000 at D = 9500 of m = 10000 adds 500.
        // It sets no marks, which is harmless to the exact counts because the columns after it are
        // at least as long and are estimated too.
        e[bucket] += static_cast<double>(len < m - D ? len : m - D);
        continue;
      }
      if (reached < m - D) {
        for (int64_t q = col_beg[j]; q < col_end[j]; ++q) {
          const int32_t r = row_ind[q];
          units += 3;
          if (r > D && r < m && row_len[r] != 0 && mark[r] != D) {
            mark[r] = D;
            e[bucket] += 1.0;
            ++reached;
          }
        }
      }
    }
  }
  clk_charge(ctr, units);
  mem_free(a, &mark);
  mem_free(a, &list);
  mem_free(a, &key);
  mem_free(a, &own_col);
  mem_free(a, &own_row);
  return 0;
}

// Tries each occurring length k as the longest one kept, from m down, and returns the cheapest.
// With m = 1000, strength 1, one column of 500 with e[500] = 100000 and the rest at most 5 long
// with fill 3000, k = 500 costs 104000 and k = 5 costs 1000 + 3000 + 25 = 4025, so 5 wins.
int64_t bar_dense_choose_threshold(int32_t m, const int64_t *h, const double *e, int64_t *threshold, double *cost,
                                   int strength, WorkCounter *counter) {
  double share = 0.01, cap = 5000, gain = 0.999;
  if (strength == 0) {
    cap = 500;
    gain = 0.8;
  } else if (strength == 2) {
    share = 0.02;
  }
  int64_t g = static_cast<int64_t>(std::floor(share * m));
  // Limits how many columns may be set apart: m = 400 gives 4, raised to 10; m = 12 gives 10, cut
  // to 6. The last step keeps g at 1 or more, so the longest occurring length, with none set
  // apart, can be accepted.
  if (g > cap) g = static_cast<int64_t>(cap);
  if (g < 10) g = 10;
  if (g > static_cast<int64_t>(std::floor(0.5 * m))) g = static_cast<int64_t>(std::floor(0.5 * m));
  if (g < 1) g = 1;
  // E_k: the fill of lengths up to k; d_k: columns longer than k.
  double total = 0.0;
  for (int32_t k = 0; k <= m; ++k) total += e[k];
  double best = 1e75;
  int64_t chosen = 2100000000, longer = 0;
  double upto = total;
  for (int64_t k = m; k >= 0; --k) {
    if (h[k] == 0) {
      upto -= e[k];
      continue;
    }
    const double dk = static_cast<double>(longer);
    const double c = 1000.0 + upto + 0.025 * m * dk + dk * (dk - 1.0);
    if (c < gain * best && longer < g) {
      best = c;
      chosen = k;
    }
    upto -= e[k];
    longer += h[k];
  }
  clk_charge(counter, 3 * u64(m) + 3);
  *threshold = chosen;
  *cost = best;
  return chosen;
}

// Turns the split columns into rows by a counting sort. split_ind holds the index t into
// split_cols, not the column number, and map, if given, moves each row to another position.
int bar_build_split_rows(Environment *env, BarrierProblemData *d, DenseColumnSet *ds, const int32_t *map) {
  const int32_t m = d->num_rows, ns = ds->num_split;
  const int64_t len = int64_t{m} + ns;
  int64_t *beg = ds->split_beg;
  std::memset(beg, 0, sizeof(int64_t) * static_cast<size_t>(len + 1));
  uint64_t entries = 0;
  for (int32_t t = 0; t < ns; ++t) {
    const int32_t c = ds->split_cols[t];
    for (int64_t q = d->matbeg[c]; q < d->matend[c]; ++q) ++beg[map ? map[d->matind[q]] : d->matind[q]];
  }
  int64_t run = 0;
  for (int64_t p = 0; p < len; ++p) {
    const int64_t c = beg[p];
    beg[p] = run;
    run += c;
  }
  beg[len] = run;
  for (int32_t t = 0; t < ns; ++t) {
    const int32_t c = ds->split_cols[t];
    for (int64_t q = d->matbeg[c]; q < d->matend[c]; ++q) {
      const int32_t p = map ? map[d->matind[q]] : d->matind[q];
      const int64_t at = beg[p]++;
      ds->split_ind[at] = t;
      ds->split_val[at] = d->matval[q];
      ++entries;
    }
  }
  // Filling moved each start to the start of the next position, so a shift by one restores them:
  // counts 2, 0, 1 give starts 0, 2, 2, which end as 2, 2, 3 and become 0, 2, 2, 3.
  for (int64_t p = len; p > 0; --p) beg[p] = beg[p - 1];
  beg[0] = 0;
  clk_charge(env_counter(env), 9 * u64(d->num_nonzeros) + 6 * u64(ns) + 3 * u64(len) + entries);
  return 0;
}

int bar_find_dense_columns(Environment *env, BarrierWorkspace *ws) {
  BarrierProblemData *d = ws->data;
  Allocator *a = env->allocator;
  WorkCounter *ctr = env_counter(env);
  const int32_t m = d->num_rows, n = d->num_cols;
  const int32_t colnz = read_int(env, BAR_PARAM_BARCOLNZ, 0);
  const int32_t display = read_int(env, BAR_PARAM_BARDISPLAY, 1);
  int mode = read_int(env, BAR_PARAM_DENSE_MODE, 0);
  mode = mode == 2 ? 2 : (mode == 3 ? 3 : 1);
  int64_t threshold = 0;
  if (colnz >= 1) {
    threshold = colnz;
  } else {
    // The automatic choice is skipped below 100 rows, leaving ws->dense untouched; a user
    // threshold applies at any size.
    if (m < 100) return 0;
    int64_t *h = static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(m) + 1, sizeof(int64_t)));
    if (!h) return VRNERR_NO_MEMORY;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t len = d->matcnt[j];
      ++h[len <= m ? len : m];
    }
    clk_charge(ctr, 2 * u64(n));
    const int64_t base = bar_dense_base_threshold(m, h, ctr);
    if (m < base) {
      threshold = int64_t{m} + 1;
    } else {
      double *e = mem_alloc_n<double>(env, int64_t{m} + 1);
      int64_t *row_end = mem_alloc_n<int64_t>(env, m);
      if (!e || !row_end) {
        mem_free(a, &h);
        mem_free(a, &e);
        mem_free(a, &row_end);
        return VRNERR_NO_MEMORY;
      }
      const BarrierRowCopy *rc = d->row_copy;
      for (int32_t i = 0; i < m; ++i) row_end[i] = rc->row_beg[i + 1];
      int st = bar_dense_estimate_fill(env, h, e, n, nullptr, d->matbeg, d->matend, d->matind, m, nullptr,
                                       rc->row_beg, row_end, rc->row_col, base);
      if (st == 0) {
        int strength = 1;
        if (d->qdiag || read_int(env, BAR_PARAM_BARALG, 0) == 3 || read_int(env, BAR_PARAM_DENSE_CAUTION, 0) == -1)
          strength = 0;
        double cost = 0.0;
        int64_t k = 0;
        bar_dense_choose_threshold(m, h, e, &k, &cost, strength, ctr);
        // k is the longest length still kept, while the tests below use >=, hence the extra one.
        threshold = k + 1;
      }
      mem_free(a, &e);
      mem_free(a, &row_end);
      if (st) {
        mem_free(a, &h);
        return st;
      }
    }
    mem_free(a, &h);
  }
  if (display > 1 && m >= threshold)
    msg_printf(env, env->channel_ptr[2], "Looking for dense columns with more than %lld nonzeros.\n",
               static_cast<long long>(threshold));
  int32_t count = 0;
  int64_t nz = 0;
  for (int32_t j = 0; j < n; ++j)
    if (d->matcnt[j] >= threshold) {
      ++count;
      nz += d->matcnt[j];
    }
  if (count == 0) return 0;
  if (display > 0)
    msg_printf(env, env->channel_ptr[2], "\n***NOTE: Found %lld dense columns.\n\n", static_cast<long long>(count));
  int st = mode == 3 ? bar_create_dense_column_set(env, ws, 3, 0, count, 0)
                     : bar_create_dense_column_set(env, ws, mode, count, 0, nz);
  if (st) return st;
  DenseColumnSet *ds = ws->dense;
  int32_t t = 0;
  for (int32_t j = 0; j < n; ++j)
    if (d->matcnt[j] >= threshold) {
      ds->col_mark[j] = mode == 3 ? 2 : 1;
      (mode == 3 ? ds->updated_cols : ds->split_cols)[t++] = j;
    }
  // Only mode 2 fills the row-wise arrays here, in the problem's own row order; in mode 1 they are
  // allocated but not yet filled.
  if (mode == 2) return bar_build_split_rows(env, d, ds, nullptr);
  return 0;
}
