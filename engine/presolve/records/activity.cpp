// activity: the row activity bounds of the presolve record and the services
// that keep them — a column's contribution, a row's implied bounds of a
// column, bound changes, the row and column copies installed, row removal,
// the neighbours queued, and the removal of a row or column with its
// postsolve record.
//
// Row activity bounds: for row i, min_act[i] + (min_inf[i] > 0 ? -inf : 0) is
// the smallest activity over the active columns' bounds, max alike; every bound
// change of an active column updates them in place, so a reduction reads them
// in constant time.  A finite bound enters widened outward by the factors
// 1.0000000000000002 and 0.9999999999999997 so that the accumulated rounding of
// the incremental sums never makes a bound look tighter than it is.
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/cone_record.h"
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

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "problem/problem.h"
#include "files/files.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// Widened contribution a*bound to an activity sum.
inline double widen_up(double v) { return v >= 0 ? v * 1.0000000000000002 : v * 0.9999999999999997; }
inline double widen_down(double v) { return v >= 0 ? v * 0.9999999999999997 : v * 1.0000000000000002; }

}  // namespace

void pre_record_singleton_row(const PresolveRecord *rec, int i, int j, PostsolveRecord *ps) {
  ps->ints[0] = i;
  ps->doubles[0] = rec->row_lo[i];
  ps->ints[1] = -1;
  ps->doubles[1] = rec->row_hi[i];
  int p = 2;
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
    const int kc = rec->row_ind[k];
    if (kc == j || rec->col_active[kc] < 0) continue;
    ps->ints[p] = kc;
    ps->doubles[p] = rec->row_val[k];
    ++p;
  }
  ps->count = p;
}

void pre_replace_row_copy(Environment *env, PresolveRecord *rec, int64_t *rb, int *ri, double *rv) {
  if (!rec->loaded_row_beg) {
    rec->loaded_row_beg = rec->row_beg;
    rec->loaded_row_ind = rec->row_ind;
    rec->loaded_row_val = rec->row_val;
  } else {
    mem_free(env->allocator, &rec->row_beg);
    mem_free(env->allocator, &rec->row_ind);
    mem_free(env->allocator, &rec->row_val);
  }
  rec->row_beg = rb;
  rec->row_ind = ri;
  rec->row_val = rv;
}

void pre_replace_col_copy(Environment *env, PresolveRecord *rec, int64_t *cb, int *ci, double *cv) {
  mem_free(env->allocator, &rec->col_beg);
  mem_free(env->allocator, &rec->col_ind);
  mem_free(env->allocator, &rec->col_val);
  rec->col_beg = cb;
  rec->col_ind = ci;
  rec->col_val = cv;
}

void pre_activity_term(PresolveRecord *rec, int i, double a, double l, double u, int sign) {
  // A coefficient changed to 0 (waiting for the compaction) contributes nothing.
  if (a == 0.0) return;
  double lo_b = a > 0 ? l : u, hi_b = a > 0 ? u : l;  // bound giving min / max activity
  if (pre_is_inf(lo_b)) rec->row_min_inf[i] += sign;
  else rec->row_min_act[i] += sign * widen_down(a * lo_b);
  if (pre_is_inf(hi_b)) rec->row_max_inf[i] += sign;
  else rec->row_max_act[i] += sign * widen_up(a * hi_b);
}

void pre_compute_row_activity_bounds(PresolveRecord *rec) {
  const int m = rec->orig_rows;
  for (int i = 0; i < m; ++i) {
    rec->row_min_act[i] = rec->row_max_act[i] = 0;
    rec->row_min_inf[i] = rec->row_max_inf[i] = 0;
  }
  for (int j = 0; j < rec->orig_cols; ++j) {
    if (rec->col_active[j] < 0) continue;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
      int i = rec->col_ind[k];
      if (rec->row_active[i] < 0) continue;
      pre_activity_term(rec, i, rec->col_val[k], rec->lb[j], rec->ub[j], 1);
    }
  }
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(rec->orig_nz) + static_cast<uint64_t>(m));
}

void pre_row_implied_bounds(const PresolveRecord *rec, int i, int j, double a, double *lo, double *hi) {
  pre_row_implied_bounds(rec, i, j, a, rec->lb[j], rec->ub[j], lo, hi);
}

void pre_row_implied_bounds(const PresolveRecord *rec, int i, int, double a, double l, double u, double *lo,
                            double *hi) {
  // Activity of the rest of the row: the row's bounds without j's contribution.
  double jmin = a > 0 ? l : u, jmax = a > 0 ? u : l;
  int min_inf = rec->row_min_inf[i] - (pre_is_inf(jmin) ? 1 : 0);
  int max_inf = rec->row_max_inf[i] - (pre_is_inf(jmax) ? 1 : 0);
  double rmin = rec->row_min_act[i] - (pre_is_inf(jmin) ? 0.0 : widen_down(a * jmin));
  double rmax = rec->row_max_act[i] - (pre_is_inf(jmax) ? 0.0 : widen_up(a * jmax));
  // a x_j = s - rest with s in [row_lo, row_hi] and rest in [rmin, rmax].
  double top = (pre_is_inf(rec->row_hi[i]) || min_inf > 0) ? kInf : rec->row_hi[i] - rmin;
  double bot = (pre_is_inf(rec->row_lo[i]) || max_inf > 0) ? -kInf : rec->row_lo[i] - rmax;
  if (a > 0) {
    *hi = top >= kInf ? kInf : top / a;
    *lo = bot <= -kInf ? -kInf : bot / a;
  } else {
    *lo = top >= kInf ? -kInf : top / a;
    *hi = bot <= -kInf ? kInf : bot / a;
  }
}

// ---------------------------------------------------------------------------
// Queues, bounds, row removal and fixing

void pre_queue_neighbours(PresolveRecord *rec, int index, int is_column, int skip_self) {
  auto push_col = [rec](int j) {
    if (rec->col_active[j] >= 0 && !rec->col_mark[j]) {
      rec->col_mark[j] = 1;
      rec->col_queue[rec->col_queue_len++] = j;
    }
  };
  auto push_row = [rec](int i) {
    if (rec->row_active[i] >= 0 && !rec->row_mark[i]) {
      rec->row_mark[i] = 1;
      rec->row_queue[rec->row_queue_len++] = i;
    }
  };
  uint64_t work = 0;
  if (is_column) {
    if (!skip_self) push_col(index);
    for (int64_t k = rec->col_beg[index]; k < rec->col_beg[index + 1]; ++k) push_row(rec->col_ind[k]);
    work = static_cast<uint64_t>(rec->col_beg[index + 1] - rec->col_beg[index]);
    // The quadratic partners' gradients move with the column's bounds.
    if (rec->q_cnt && rec->queue_mode) {
      for (int64_t k = rec->q_beg[index]; k < rec->q_beg[index] + rec->q_cnt[index]; ++k)
        if (rec->q_ind[k] != index) push_col(rec->q_ind[k]);
      work += static_cast<uint64_t>(rec->q_cnt[index]);
    }
  } else {
    if (!skip_self) push_row(index);
    for (int64_t k = rec->row_beg[index]; k < rec->row_beg[index + 1]; ++k) push_col(rec->row_ind[k]);
    work = static_cast<uint64_t>(rec->row_beg[index + 1] - rec->row_beg[index]);
  }
  // 3 units per entry walked, and nothing without queues.
  if (rec->queue_mode) clk_charge(rec->counter, 3u * work);
}

void pre_set_column_bounds(PresolveRecord *rec, int j, double lo, double hi) {
  if (lo <= -kInf) lo = -kInf;
  if (hi >= kInf) hi = kInf;
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
    int i = rec->col_ind[k];
    if (rec->row_active[i] < 0) continue;
    pre_activity_term(rec, i, rec->col_val[k], rec->lb[j], rec->ub[j], -1);
    pre_activity_term(rec, i, rec->col_val[k], lo, hi, 1);
  }
  rec->lb[j] = lo;
  rec->ub[j] = hi;
  ++rec->bound_changes;
  pre_queue_neighbours(rec, j, 1, 0);
}

void pre_remove_row(PresolveRecord *rec, int i) {
  if (rec->row_active[i] < 0) return;
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
    int j = rec->row_ind[k];
    if (rec->col_active[j] > 0) --rec->col_active[j];
  }
  rec->row_active[i] = -1;
  rec->maps.row_map[i] = -1;
  ++rec->rows_removed;
  pre_queue_neighbours(rec, i, 0, 1);
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]));
}

int pre_remove_with_record(Environment *env, PresolveRecord *rec, int j, int kind, int64_t n, const int *marks,
                           double value, double lower, double upper, const int64_t *begins, const int64_t *ends,
                           const int *indices, const double *values, int d) {
  PostsolveRecord *ps = nullptr;
  int st = pre_push_stack_record_filled(env, rec, n, &ps, kind, j, value, lower, upper, static_cast<int>(n));
  if (st) return st;
  // The map code: -6 when the column leaves at the lower bound it had at
  // setup, -7 at its upper bound at setup, else -3 (the record holds the
  // value).  The value is the column's lower bound for d = 0, its upper
  // bound for d = 1 and 0 for d = 2; the comparison is strict.  Rows
  // (d < 0) and columns whose code another reduction keeps (-5) are left as
  // they are.
  if (d >= 0 && rec->maps.col_map[j] != -5) {
    const double f = d == 0 ? rec->lb[j] : d == 1 ? rec->ub[j] : 0.0;
    int code = -3;
    if (j < rec->orig_struct_cols && rec->orig_lb && rec->orig_ub) {
      if (std::fabs(rec->orig_lb[j] - f) < 1e-10) code = -6;
      else if (std::fabs(rec->orig_ub[j] - f) < 1e-10) code = -7;
    }
    rec->maps.col_map[j] = code;
  }
  // The payload: the entries of j whose index is still active, in order,
  // 6 units per entry walked.  Without payload room nothing is walked.
  int q = 0;
  if (n > 0) {
    for (int64_t k = begins[j]; k < ends[j]; ++k) {
      const int i = indices[k];
      if (marks[i] < 0) continue;
      ps->ints[q] = i;
      ps->doubles[q] = values[k];
      ++q;
    }
    clk_charge(rec->counter, 6u * static_cast<uint64_t>(ends[j] - begins[j]));
  }
  ps->count = q;
  // A cone member leaving at a value: the record of its cone dual, replayed
  // just before this one.
  if (d >= 0 && rec->cones && (kind == PK_FIX_BY_DJ || kind == PK_FIX_LOWER || kind == PK_FIX_UPPER)) {
    if (int st2 = pre_push_cone_member_duals(env, rec, j, value)) return st2;
  }
  // A column leaving at a value takes the quadratic part of its reduced cost along.
  if (d >= 0 && pre_has_quadratic(rec) && j < rec->orig_cols &&
      (kind == PK_FIX_BY_DJ || kind == PK_FIX_LOWER || kind == PK_FIX_UPPER || kind == PK_FIX_ZERO)) {
    const double f = d == 0 ? rec->lb[j] : d == 1 ? rec->ub[j] : 0.0;
    return pre_push_quadratic_side_record(env, rec, j, f, ps);
  }
  return 0;
}
