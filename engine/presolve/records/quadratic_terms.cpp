// quadratic_terms: the quadratic objective the presolve record holds, as the
// record's services read and change it — its diagonal and row products, the
// terms folded into the costs when a column is fixed, the range of a column's
// gradient, and the postsolve records of the quadratic part of a fixed
// column.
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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Puts column p on the first queue set (its cost changed).
void queue_column(PresolveRecord *rec, int p) {
  // The mark keeps a column from being queued twice, and columns no longer active are dropped.
  // pre_load_visit_lists clears it when it takes the queue over.
  if (rec->col_active[p] < 0 || rec->col_mark[p]) return;
  rec->col_mark[p] = 1;
  rec->col_queue[rec->col_queue_len++] = p;
}

}  // namespace

// Removes column j from the quadratic objective once its value is g. The objective counts half of
// x'Qx: with a diagonal of 4 and g = 3, the offset grows by 0.5 * 9 * 4 = 18. The linear cost
// obj[j] * g is not added here.
void pre_fold_quadratic_fix(PresolveRecord *rec, int j, double g) {
  if (rec->q_diag) {
    if (rec->q_diag[j] != 0.0) rec->offset += 0.5 * g * g * rec->q_diag[j];
    // With a purely diagonal objective no other column's cost changes, so nothing is queued. The
    // zero makes a second call add nothing.
    rec->q_diag[j] = 0.0;
    return;
  }
  if (!rec->q_cnt || rec->q_cnt[j] <= 0) return;
  uint64_t work = 0;
  const int64_t b = rec->q_beg[j], e = b + rec->q_cnt[j];
  for (int64_t k = b; k < e; ++k) {
    const int p = rec->q_ind[k];
    const double v = rec->q_val[k];
    if (p == j) {
      rec->offset += 0.5 * v * g * g;
      continue;
    }
    // The pair is stored in both j's and p's list, so the two halves add up to the full v * g on
    // p's cost.
    pre_shift_cost(rec, p, g * v, std::fabs(g * v));
    // j leaves p's list.
    int64_t t = rec->q_beg[p];
    const int64_t te = t + rec->q_cnt[p];
    while (t < te && rec->q_ind[t] != j) ++t;
    if (t < te) {
      // Closing the gap by shifting keeps the order of p's remaining entries. Since p differs from
      // j, the list being walked stays untouched.
      for (; t + 1 < te; ++t) {
        rec->q_ind[t] = rec->q_ind[t + 1];
        rec->q_val[t] = rec->q_val[t + 1];
      }
      --rec->q_cnt[p];
    }
    // te still marks the end before the removal, so p's whole former list is charged.
    work += 4u + static_cast<uint64_t>(te - rec->q_beg[p]);
    if (rec->queue_mode) queue_column(rec, p);
  }
  rec->q_cnt[j] = 0;
  clk_charge(rec->counter, work + 3u * static_cast<uint64_t>(e - b));
}

double pre_quadratic_diagonal(const PresolveRecord *rec, int j) {
  if (rec->q_diag) return rec->q_diag[j];
  if (!rec->q_cnt) return 0.0;
  for (int64_t k = rec->q_beg[j]; k < rec->q_beg[j] + rec->q_cnt[j]; ++k)
    if (rec->q_ind[k] == j) return rec->q_val[k];
  return 0.0;
}

// Entry j of Qx, without the factor one half. Columns already folded have left the lists, and
// their share sits in the costs instead.
double pre_quadratic_row_times(const PresolveRecord *rec, int j, const double *x) {
  if (rec->q_diag) return rec->q_diag[j] * x[j];
  if (!rec->q_cnt) return 0.0;
  double s = 0;
  for (int64_t k = rec->q_beg[j]; k < rec->q_beg[j] + rec->q_cnt[j]; ++k) s += rec->q_val[k] * x[rec->q_ind[k]];
  return s;
}

// Has to run before pre_fold_quadratic_fix for the same column, which clears the diagonal and the
// list read here.
int pre_push_quadratic_side_record(Environment *env, PresolveRecord *rec, int j, double f, PostsolveRecord *main) {
  const double qjj = pre_quadratic_diagonal(rec, j);
  // The diagonal's share of the reduced cost at the fixed value is a constant.
  main->lower += qjj * f;
  if (!rec->q_cnt || rec->q_cnt[j] < 1) return 0;
  int n = 0;
  const int64_t b = rec->q_beg[j], e = b + rec->q_cnt[j];
  // This count sizes the record, so its test must match the one in the filling loop below.
  for (int64_t k = b; k < e; ++k)
    if (rec->q_ind[k] != j && rec->col_active[rec->q_ind[k]] >= 0) ++n;
  if (n == 0) return 0;
  PostsolveRecord *ps = nullptr;
  int st = pre_push_stack_record_filled(env, rec, n, &ps, PK_QUAD_COLUMN, j, 0.0, 0.0, 0.0, n);
  if (st) return st;
  int t = 0;
  for (int64_t k = b; k < e; ++k) {
    const int p = rec->q_ind[k];
    if (p == j || rec->col_active[p] < 0) continue;
    ps->ints[t] = p;
    ps->doubles[t] = rec->q_val[k];
    ++t;
  }
  ps->count = t;
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(t) + 2u * static_cast<uint64_t>(e - b));
  return 0;
}

// Bounds obj[j] + (Qx)_j over the current column bounds. With cost 1 and a single entry -2 on a
// column in [0, 3], the range is [-5, 1].
bool pre_quadratic_gradient_range(const PresolveRecord *rec, int j, double *lo, double *hi) {
  double a = rec->obj[j], z = rec->obj[j];
  bool a_inf = false, z_inf = false;
  auto add = [&](double q, int i) {
    const double l = rec->lb[i], u = rec->ub[i];
    const double to_lo = q > 0 ? l : u, to_hi = q > 0 ? u : l;
    // An infinite bound is flagged rather than summed, so finite terms cannot disturb it; that
    // side ends as -1e75 or 1e75.
    if (pre_is_inf(to_lo)) a_inf = true;
    else a += q * to_lo;
    if (pre_is_inf(to_hi)) z_inf = true;
    else z += q * to_hi;
  };
  if (rec->q_diag) {
    if (rec->q_diag[j] != 0.0) add(rec->q_diag[j], j);
  } else if (rec->q_cnt) {
    // Inactive partners are skipped, as their bounds no longer describe a free choice.
    for (int64_t k = rec->q_beg[j]; k < rec->q_beg[j] + rec->q_cnt[j]; ++k)
      if (rec->q_val[k] != 0.0 && rec->col_active[rec->q_ind[k]] >= 0) add(rec->q_val[k], rec->q_ind[k]);
  }
  *lo = a_inf ? -1e75 : a;
  *hi = z_inf ? 1e75 : z;
  return true;
}

int pre_push_quadratic_fix_record(Environment *env, PresolveRecord *rec, int j, double v, double w) {
  PostsolveRecord *ps = nullptr;
  // The record carries no entries: w takes the first value and v both of the others.
  return pre_push_stack_record_filled(env, rec, 0, &ps, PK_QUAD_INTERIOR, j, w, v, v, 0);
}
