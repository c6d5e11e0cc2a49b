// grow: appending rows and columns to the working model of a presolve
// record, and room for more matrix entries.
//
// Appended rows and columns are empty; their adder places the entries (for
// rows: in the row-wise copy, then pre_install_rows or pre_rebuild_from_rows
// rebuilds the column-wise one).  Rows beyond orig_struct_rows and columns
// beyond orig_struct_cols have no place in the original space: the postsolve
// drops them, so only reductions that keep every solution of the loaded
// model (or, for dual ones, an optimal one) may add them.
#include <algorithm>
#include <cmath>

#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"
#include "runtime/runtime.h"

int pre_add_rows(Environment *env, PresolveRecord *rec, int k, char sense, double rhs) {
  if (k <= 0) return 0;
  const int r0 = rec->orig_rows;
  if (2147483647 - r0 < k) return VRNERR_NO_MEMORY;
  // The postsolve reads the rows as loaded from their own copy.
  int st = pre_keep_loaded_rows(env, rec);
  if (st) return st;
  const int64_t need = static_cast<int64_t>(r0) + k;
  if (rec->row_cap < need) {
    const int64_t old = rec->row_cap;
    double **dbl[] = {&rec->row_lo,      &rec->row_hi,      &rec->row_mag,    &rec->row_min_act,
                      &rec->row_max_act, &rec->row_dual_lb, &rec->row_dual_ub};
    int **its[] = {&rec->maps.row_map, &rec->row_active, &rec->row_min_inf, &rec->row_max_inf, &rec->row_queue,
                   &rec->cur_rows, &rec->row_queue2, &rec->row_int_count};
    char **bts[] = {&rec->orig_sense, &rec->row_mark, &rec->row_mark2};
    for (double **a : dbl)
      if ((st = pre_grow_doubles(env, a, r0, old, need))) return st;
    for (int **a : its)
      if ((st = pre_grow_ints(env, a, r0, old, need))) return st;
    for (char **a : bts)
      if ((st = pre_grow_bytes(env, a, r0, old, need))) return st;
    if ((st = pre_grow_longs(env, &rec->row_beg, r0 + 1, old + 1, need + 1))) return st;
    rec->row_cap = static_cast<int>(need);
    // The crush maps are sized by the rows: rebuilt on demand.
    post_free_crush_maps(env, rec);
  }
  const int64_t end = rec->row_beg[r0];
  const bool upper = sense == 'L' || sense == 'E', lower = sense == 'G' || sense == 'E';
  for (int i = r0; i < r0 + k; ++i) {
    rec->row_beg[i + 1] = end;
    rec->row_lo[i] = lower ? rhs : -kInf;
    rec->row_hi[i] = upper ? rhs : kInf;
    rec->row_mag[i] = std::fabs(rhs);
    rec->orig_sense[i] = sense;
    rec->row_active[i] = 0;
    rec->row_min_act[i] = rec->row_max_act[i] = 0;
    rec->row_min_inf[i] = rec->row_max_inf[i] = 0;
    rec->maps.row_map[i] = i;
    rec->row_mark[i] = 0;
    if (rec->row_mark2) rec->row_mark2[i] = 0;
    if (rec->row_int_count) rec->row_int_count[i] = 0;
    if (rec->row_dual_lb) rec->row_dual_lb[i] = -kInf;
    if (rec->row_dual_ub) rec->row_dual_ub[i] = kInf;
  }
  rec->orig_rows = r0 + k;
  rec->rows_added += k;
  rec->trailing_rows += k;
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(k) + 1u);
  return 0;
}

int pre_add_columns(Environment *env, PresolveRecord *rec, int k, char type, double objective, double lower,
                    double upper) {
  if (k <= 0) return 0;
  const int c0 = rec->orig_cols;
  int st = pre_reserve_columns(env, rec, k);
  if (st) return st;
  if (type != 'C' && type != 'c' && !rec->col_type) return 1003;
  if (rec->vargcd && (st = pre_vargcd_resize(env, rec->vargcd, c0 + k))) return st;
  const int64_t end = rec->col_beg[c0];
  for (int j = c0; j < c0 + k; ++j) {
    rec->col_beg[j + 1] = end;
    rec->obj[j] = objective;
    rec->obj_mag[j] = std::fabs(objective);
    rec->lb[j] = lower <= -kInf ? -kInf : lower;
    rec->ub[j] = upper >= kInf ? kInf : upper;
    rec->col_active[j] = 0;
    rec->maps.col_map[j] = j;
    rec->col_mark[j] = 0;
    if (rec->col_mark2) rec->col_mark2[j] = 0;
    if (rec->col_protected) rec->col_protected[j] = 0;
    if (rec->strengthened_cols) rec->strengthened_cols[j] = 0;
    if (rec->agg_growth) rec->agg_growth[j] = 1.0;
    if (rec->col_flags) rec->col_flags[j] = 0;
    if (rec->col_type) rec->col_type[j] = type;
    // A reference point knows nothing of a new column: its lower bound when
    // finite, else 0; the adder sets the value its reduction implies.
    if (rec->reference_x) rec->reference_x[j] = pre_is_inf(rec->lb[j]) ? 0.0 : rec->lb[j];
    if (rec->vargcd) pre_vargcd_set_from_type(rec->vargcd, j, type);
  }
  rec->orig_cols = c0 + k;
  rec->cols_added += k;
  clk_charge(rec->counter, 6u * static_cast<uint64_t>(k) + 1u);
  return 0;
}

int pre_reserve_nonzeros(Environment *env, PresolveRecord *rec, int64_t k) {
  if (k <= 0) return 0;
  const int64_t col_end = std::max<int64_t>(rec->col_beg[rec->orig_cols], 0);
  const int64_t row_end = std::max<int64_t>(rec->row_beg[rec->orig_rows], 0);
  const int64_t used = std::max(col_end, row_end);
  if (used > INT64_MAX / 16 - k) return VRNERR_NO_MEMORY;
  const int64_t need = used + k;
  int st = pre_grow_ints(env, &rec->col_ind, col_end, col_end, need);
  if (!st) st = pre_grow_doubles(env, &rec->col_val, col_end, col_end, need);
  if (!st) st = pre_grow_ints(env, &rec->row_ind, row_end, row_end, need);
  if (!st) st = pre_grow_doubles(env, &rec->row_val, row_end, row_end, need);
  return st;
}

// Room for k more columns.  The per-column arrays grow with spare room (half
// the rows beyond the loaded columns, more when that is short); col_beg, which
// the aggregator reallocates to its exact size, grows to exactly what is used.
int pre_reserve_columns(Environment *env, PresolveRecord *rec, int k) {
  if (k <= 0) return 0;
  const int c = rec->orig_cols;
  if (2147483647 - c < k) return 1012;
  int st = pre_grow_longs(env, &rec->col_beg, c + 1, c + 1, static_cast<int64_t>(c) + k + 1);
  if (st) return st;
  // New columns carry no quadratic terms: their lists start (empty) where the
  // last column's end.
  if (rec->q_beg && (st = pre_grow_longs(env, &rec->q_beg, c + 1, c + 1, static_cast<int64_t>(c) + k + 1))) return st;
  if (rec->q_beg)
    for (int64_t t = c + 1; t <= static_cast<int64_t>(c) + k; ++t) rec->q_beg[t] = rec->q_beg[c];
  if (rec->col_cap >= c + k) {
    for (int64_t t = c; t < static_cast<int64_t>(c) + k; ++t) {
      rec->obj_mag[t] = 0;
      if (rec->q_cnt) rec->q_cnt[t] = 0;
      if (rec->q_diag) rec->q_diag[t] = 0;
    }
    return 0;
  }
  int64_t g = rec->orig_rows / 2 + static_cast<int64_t>(rec->orig_struct_cols);
  if (g < static_cast<int64_t>(c) + k)
    g = std::max<int64_t>(static_cast<int64_t>(rec->orig_rows) + rec->orig_struct_cols, static_cast<int64_t>(c) + k);
  g = std::min<int64_t>(g, 2147483647);
  const int64_t old = rec->col_cap;
  double **dbl[] = {&rec->obj, &rec->obj_mag, &rec->lb, &rec->ub, &rec->reference_x, &rec->agg_growth, &rec->q_diag};
  int **its[] = {&rec->col_active, &rec->maps.col_map, &rec->col_queue, &rec->cur_cols, &rec->col_queue2, &rec->q_cnt};
  char **bts[] = {&rec->col_mark, &rec->col_mark2, &rec->col_protected, &rec->strengthened_cols};
  for (double **a : dbl)
    if ((st = pre_grow_doubles(env, a, c, old, g))) return st;
  for (int **a : its)
    if ((st = pre_grow_ints(env, a, c, old, g))) return st;
  for (char **a : bts)
    if ((st = pre_grow_bytes(env, a, c, old, g))) return st;
  // The flag words (SOS membership, ...) are per column too; a new column has none.
  if (rec->col_flags) {
    static_assert(sizeof(uint32_t) == sizeof(int), "flag words grow as ints");
    if ((st = pre_grow_ints(env, reinterpret_cast<int **>(&rec->col_flags), c, old, g))) return st;
    for (int64_t t = c; t < g; ++t) rec->col_flags[t] = 0;
  }
  for (int64_t t = c; t < g; ++t) {
    rec->obj_mag[t] = 0;
    if (rec->q_cnt) rec->q_cnt[t] = 0;
    if (rec->q_diag) rec->q_diag[t] = 0;
  }
  // Added columns are continuous until their adder types them.
  if (rec->col_type) {
    if ((st = pre_grow_bytes(env, &rec->col_type, c, old, g))) return st;
    for (int64_t t = c; t < g; ++t) rec->col_type[t] = 'C';
  }
  // The crush maps are sized by the columns: rebuilt on demand.
  post_free_crush_maps(env, rec);
  rec->col_cap = static_cast<int>(g);
  return 0;
}
