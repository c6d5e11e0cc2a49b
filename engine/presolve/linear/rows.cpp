// rows: the row reductions of the LP presolve — empty and free rows removed,
// singleton rows turned into column bounds, forcing and redundant rows
// settled from the row activity bounds.
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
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
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Exact activity bounds of row i over the active columns.
void exact_activity(const PresolveRecord *rec, int i, double *mn, int *mn_inf, double *mx, int *mx_inf) {
  double a0 = 0, a1 = 0;
  int i0 = 0, i1 = 0;
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
    int j = rec->row_ind[k];
    if (rec->col_active[j] < 0) continue;
    double a = rec->row_val[k], l = rec->lb[j], u = rec->ub[j];
    double lo_b = a > 0 ? l : u, hi_b = a > 0 ? u : l;
    if (pre_is_inf(lo_b)) ++i0; else a0 += a * lo_b;
    if (pre_is_inf(hi_b)) ++i1; else a1 += a * hi_b;
  }
  *mn = a0; *mn_inf = i0; *mx = a1; *mx_inf = i1;
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]));
}

}  // namespace

int pre_remove_empty_and_free_rows(Environment *env, PresolveRecord *rec) {
  const int dl = pre_dual_level(rec);
  // 3 units per queued row visited, 2 per row when every row is visited.
  clk_charge(rec->counter, (rec->queue_mode ? 3u : 2u) * static_cast<uint64_t>(rec->cur_rows_len));
  for (int q = 0; q < rec->cur_rows_len; ++q) {
    int i = rec->cur_rows[q];
    if (rec->row_active[i] < 0) continue;
    double lo = rec->row_lo[i], hi = rec->row_hi[i];
    if (rec->row_active[i] == 0) {
      if ((!pre_is_inf(lo) && lo > pre_side_tolerance(rec->eprhs, lo)) || (!pre_is_inf(hi) && hi < -pre_side_tolerance(rec->eprhs, hi)))
        return 1117;
      pre_remove_row(rec, i);
    } else if (pre_is_inf(lo) && pre_is_inf(hi)) {
      // A free row: its columns lose an entry and may become empty.
      pre_remove_row(rec, i);
      for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
        int st = pre_settle_column(env, rec, rec->row_ind[k], dl);
        if (st) return st;
      }
    }
  }
  return 0;
}

int pre_singleton_rows(Environment *env, PresolveRecord *rec) {
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->cur_rows_len));  // 4 units per row visited
  for (int q = 0; q < rec->cur_rows_len; ++q) {
    int i = rec->cur_rows[q];
    if (rec->row_active[i] != 1) continue;
    double a;
    const int j = pre_first_active_col(rec, i, &a);
    if (j < 0) continue;
    double lo = rec->row_lo[i], hi = rec->row_hi[i];
    double nl, nu;
    if (a > 0) {
      nl = pre_is_inf(lo) ? -kInf : lo / a;
      nu = pre_is_inf(hi) ? kInf : hi / a;
    } else {
      nl = pre_is_inf(hi) ? -kInf : hi / a;
      nu = pre_is_inf(lo) ? kInf : lo / a;
    }
    // An integer column of a mixed-integer record takes the integers of the
    // range (its bounds stay integral, which later reductions rely on).
    if (pre_col_is_integer(rec, j)) {
      const double t = std::max(1e-9, rec->epint);
      if (!pre_is_inf(nl)) nl = std::ceil(nl - t);
      if (!pre_is_inf(nu)) nu = std::floor(nu + t);
    }
    double l = rec->lb[j], u = rec->ub[j];
    bool from_lo = nl > l, from_hi = nu < u;
    double new_l = from_lo ? nl : l, new_u = from_hi ? nu : u;
    if (new_l > new_u) {
      // The row's bound lies outside the column's bounds. The row is tested
      // at the nearer of the column's bounds: a tiny coefficient magnifies
      // the row's rounding into a large crossing in the column's units while
      // the row holds there to far below its tolerance. The column is fixed
      // at that bound when the row holds there; else at the row's bound when
      // the crossing is within the tolerance in the column's units; else the
      // row cannot be met.
      const double v = std::min(std::max(from_lo ? new_l : new_u, l), u), act = a * v;
      const bool row_holds = (pre_is_inf(lo) || act >= lo - pre_side_tolerance(rec->eprhs, lo)) &&
                             (pre_is_inf(hi) || act <= hi + pre_side_tolerance(rec->eprhs, hi));
      if (row_holds) new_l = new_u = v;
      else if (new_l > new_u + pre_side_tolerance(rec->eprhs, new_u)) return 1117;
      else if (from_lo) new_u = new_l;
      else new_l = new_u;
    }
    if (from_lo || from_hi) {
      int kind = from_lo && from_hi ? PK_SROW_BOTH : from_lo ? PK_SROW_LOWER : PK_SROW_UPPER;
      PostsolveRecord *ps = nullptr;
      int st = pre_push_stack_record_filled(env, rec, 1, &ps, kind, i, a, l, u, 1);
      if (st) return st;
      ps->ints[0] = j;
      ps->doubles[0] = a;
    }
    pre_remove_row(rec, i);
    if (from_lo || from_hi) pre_set_column_bounds(rec, j, new_l, new_u);
    int st = pre_settle_column(env, rec, j, pre_dual_level(rec));
    if (st) return st;
  }
  return 0;
}

bool pre_row_has_small_entry(int64_t first, int64_t end, const int *ind, const double *val, const int *col_count,
                             const double *lb, double tol, const double *ub, WorkCounter *counter) {
  const double x = std::max(tol, 1e-6);
  uint64_t seen = 0;
  bool small = false;
  for (int64_t k = first; k < end && !small; ++k) {
    const int j = ind[k];
    if (col_count[j] < 0) continue;
    ++seen;
    const double a = std::fabs(val[k]);
    small = a < x || (ub[j] - lb[j]) * a < x;
  }
  clk_charge(counter, 5u * seen);
  return small;
}

int pre_forcing_rows(Environment *env, PresolveRecord *rec) {
  clk_charge(rec->counter, 8u * static_cast<uint64_t>(rec->cur_rows_len));  // 8 units per row visited
  for (int q = 0; q < rec->cur_rows_len; ++q) {
    int i = rec->cur_rows[q];
    if (rec->row_active[i] < 1) continue;
    double lo = rec->row_lo[i], hi = rec->row_hi[i];
    double mn, mx;
    int mn_inf, mx_inf;
    exact_activity(rec, i, &mn, &mn_inf, &mx, &mx_inf);
    if (!pre_is_inf(hi) && mn_inf == 0 && mn > hi + pre_side_tolerance(rec->eprhs, hi)) return 1117;
    if (!pre_is_inf(lo) && mx_inf == 0 && mx < lo - pre_side_tolerance(rec->eprhs, lo)) return 1117;
    // 1: forcing at the minimum activity (row at hi), 2: at the maximum (row at lo).
    // The gap between the extreme activity and the side is measured absolutely:
    // a gap scaled by a large side would call a row forcing whose columns still
    // have room to move, and fixing them all at their bounds can cut off every
    // feasible point.
    int side = 0;
    if (!pre_is_inf(hi) && mn_inf == 0 && mn - hi > -1e-10 && mn - hi < rec->eprhs) side = 1;
    else if (!pre_is_inf(lo) && mx_inf == 0 && lo - mx > -1e-10 && lo - mx < rec->eprhs) side = 2;
    // A forcing row would fix its columns: not when one of them is protected,
    // nor when an entry is so small that the fixing means nothing.
    for (int64_t k = rec->row_beg[i]; side && k < rec->row_beg[i + 1]; ++k)
      if (rec->col_active[rec->row_ind[k]] >= 0 && pre_column_protected(rec, rec->row_ind[k])) side = 0;
    if (side && pre_row_has_small_entry(rec->row_beg[i], rec->row_beg[i + 1], rec->row_ind, rec->row_val,
                                        rec->col_active, rec->lb, rec->eprhs, rec->ub, rec->counter))
      side = 0;
    if (side) {
      int cnt = rec->row_active[i];
      PostsolveRecord *ps = nullptr;
      int st = pre_push_stack_record_filled(env, rec, cnt, &ps, side == 1 ? PK_FORCING_MIN : PK_FORCING_MAX, i,
                                            side == 1 ? hi : lo, lo, hi, cnt);
      if (st) return st;
      int p = 0;
      for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1] && p < cnt; ++k) {
        int j = rec->row_ind[k];
        if (rec->col_active[j] < 0) continue;
        ps->ints[p] = j;
        ps->doubles[p] = rec->row_val[k];
        ++p;
      }
      ps->count = p;
      pre_remove_row(rec, i);
      clk_charge(rec->counter, 5u * static_cast<uint64_t>(p));  // 5 units per entry fixed
      for (int e = 0; e < p; ++e) {
        int j = ps->ints[e];
        double a = ps->doubles[e];
        bool at_lower = (side == 1) == (a > 0);
        st = pre_record_column_fix(env, rec, j, at_lower ? PK_FIX_LOWER : PK_FIX_UPPER, at_lower ? rec->lb[j] : rec->ub[j],
                               at_lower ? 0 : 1);
        if (!st) st = pre_fix_column_at_bound(env, rec, j, at_lower ? 0 : 1);
        if (st) return st;
      }
      continue;
    }
    // Redundant sides.
    bool lo_red = pre_is_inf(lo) || (mn_inf == 0 && mn >= lo);
    bool hi_red = pre_is_inf(hi) || (mx_inf == 0 && mx <= hi);
    if (lo_red && hi_red) {
      pre_remove_row(rec, i);
      for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
        int st = pre_settle_column(env, rec, rec->row_ind[k], pre_dual_level(rec));
        if (st) return st;
      }
    } else if (lo != hi && (lo_red || hi_red) && !(pre_is_inf(lo) || pre_is_inf(hi))) {
      // One side of a ranged row can never be reached: the row keeps the other.
      if (lo_red) rec->row_lo[i] = -kInf;
      else rec->row_hi[i] = kInf;
      pre_queue_neighbours(rec, i, 0, 0);
    }
  }
  return 0;
}
