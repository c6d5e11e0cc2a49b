// columns: the column reductions of the LP presolve — dominated columns (a
// column whose move toward one bound improves the objective and never hurts
// a row is fixed at that bound), implied-free column singletons of equality
// rows substituted out, and column singletons without cost absorbed into
// their rows' sides.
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

int pre_dominated_columns(Environment *env, PresolveRecord *rec) {
  for (int q = 0; q < rec->cur_cols_len; ++q) {
    int j = rec->cur_cols[q];
    if (rec->col_active[j] < 1 || pre_column_protected(rec, j)) continue;
    double c = rec->obj[j];
    const bool quadratic = pre_col_is_quadratic(rec, j);
    if (quadratic) {
      // The direction the objective pushes the column is the sign of its
      // gradient over the whole box, when that sign is one.
      double glo, ghi;
      pre_quadratic_gradient_range(rec, j, &glo, &ghi);
      c = glo >= 0 && ghi > 0 ? 1.0 : ghi <= 0 && glo < 0 ? -1.0 : 0.0;
    }
    if (c == 0) continue;
    bool up_helps = false, down_helps = false;
    uint64_t walked = 0;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
      ++walked;
      int i = rec->col_ind[k];
      if (rec->row_active[i] < 0) continue;
      double a = rec->col_val[k];
      bool lo_f = !pre_is_inf(rec->row_lo[i]), hi_f = !pre_is_inf(rec->row_hi[i]);
      if ((a > 0 && lo_f) || (a < 0 && hi_f)) up_helps = true;
      if ((a > 0 && hi_f) || (a < 0 && lo_f)) down_helps = true;
      if (up_helps && down_helps) break;
    }
    clk_charge(rec->counter, 4u * walked + 6u);  // 4 units per entry walked, 6 per candidate
    int st = 0;
    if (quadratic && pre_is_inf(c > 0 ? rec->lb[j] : rec->ub[j])) continue;
    // Towards an infinite bound no row resists, the cost proves the problem
    // unbounded (if feasible) only beyond the tolerance and its rounding.
    const bool proves = quadratic || pre_cost_exceeds(rec, j, env->lp_params->epopt);
    if (c > 0 && !up_helps) {
      if (pre_is_inf(rec->lb[j])) {
        if (proves) return 1101;
        continue;
      }
      st = pre_record_column_fix(env, rec, j, PK_FIX_LOWER, rec->lb[j], 0);
      if (!st) st = pre_fix_column_at_bound(env, rec, j, 0);
    } else if (c < 0 && !down_helps) {
      if (pre_is_inf(rec->ub[j])) {
        if (proves) return 1101;
        continue;
      }
      st = pre_record_column_fix(env, rec, j, PK_FIX_UPPER, rec->ub[j], 1);
      if (!st) st = pre_fix_column_at_bound(env, rec, j, 1);
    }
    if (st) return st;
  }
  return 0;
}

int pre_process_column_singletons(Environment *env, PresolveRecord *rec) {
  for (int q = 0; q < rec->cur_cols_len; ++q) {
    int j = rec->cur_cols[q];
    if (rec->col_active[j] != 1 || pre_column_protected(rec, j) || pre_col_is_quadratic(rec, j)) continue;
    double a;
    const int i = pre_first_active_row(rec, j, &a);
    if (i < 0 || rec->row_active[i] < 2) continue;
    double b = rec->row_lo[i];
    if (pre_is_inf(b) || rec->row_hi[i] != b) continue;
    // A stable pivot only: the coefficient is not small against the row's others.
    double amax = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k)
      if (rec->col_active[rec->row_ind[k]] >= 0) amax = std::max(amax, std::fabs(rec->row_val[k]));
    if (std::fabs(a) < 0.01 * amax) continue;
    double ilo, ihi;
    pre_row_implied_bounds(rec, i, j, a, &ilo, &ihi);
    double l = rec->lb[j], u = rec->ub[j];
    bool free_lo = pre_is_inf(l) || (!pre_is_inf(ilo) && ilo >= l - pre_side_tolerance(1e-9, l));
    bool free_hi = pre_is_inf(u) || (!pre_is_inf(ihi) && ihi <= u + pre_side_tolerance(1e-9, u));
    if (!free_lo || !free_hi) continue;
    // Substitute x_j = (b - sum_k a_k x_k) / a out of the objective.
    int cnt = rec->row_active[i] + 1;
    PostsolveRecord *ps = nullptr;
    int st = pre_push_stack_record_filled(env, rec, cnt, &ps, PK_FREE_SINGLETON, j, b, l, u, cnt);
    if (st) return st;
    double c = rec->obj[j];
    ps->ints[0] = i;
    ps->doubles[0] = a;
    ps->ints[1] = -1;
    ps->doubles[1] = c;
    int p = 2;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      int kc = rec->row_ind[k];
      if (kc == j || rec->col_active[kc] < 0) continue;
      ps->ints[p] = kc;
      ps->doubles[p] = rec->row_val[k];
      ++p;
      if (c != 0) pre_shift_cost(rec, kc, -(c * rec->row_val[k] / a), rec->obj_mag[j] * std::fabs(rec->row_val[k] / a));
    }
    ps->count = p;
    rec->offset += c * b / a;
    pre_remove_row(rec, i);
    rec->col_active[j] = -1;
    rec->maps.col_map[j] = -4;
    ++rec->cols_removed;
    clk_charge(rec->counter, 6u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]) + 4u);
  }
  return 0;
}

// Slack columns: a column singleton without cost is the slack of its row.
// Removing it widens the row's sides by the range of a x_j:
//   lo - max(a x_j) <= rest <= hi - min(a x_j).
int pre_slack_singletons(Environment *env, PresolveRecord *rec) {
  for (int q = 0; q < rec->cur_cols_len; ++q) {
    int j = rec->cur_cols[q];
    if (rec->col_active[j] != 1 || rec->obj[j] != 0 || pre_column_protected(rec, j) || pre_col_is_quadratic(rec, j))
      continue;
    // A range column that presolve added stays: absorbing it would only give
    // the ranged row back.
    if (j >= rec->orig_struct_cols) continue;
    double a;
    const int i = pre_first_active_row(rec, j, &a);
    if (i < 0 || rec->row_active[i] < 2) continue;
    double l = rec->lb[j], u = rec->ub[j], lo = rec->row_lo[i], hi = rec->row_hi[i];
    double amin = a > 0 ? l : u, amax = a > 0 ? u : l;  // bounds giving min / max of a x_j
    double nlo = (pre_is_inf(lo) || pre_is_inf(amax)) ? -kInf : lo - a * amax;
    double nhi = (pre_is_inf(hi) || pre_is_inf(amin)) ? kInf : hi - a * amin;
    int cnt = rec->row_active[i] + 1;
    PostsolveRecord *ps = nullptr;
    int st = pre_push_stack_record_filled(env, rec, cnt, &ps, PK_SLACK_COLUMN, j, a, l, u, cnt);
    if (st) return st;
    pre_record_singleton_row(rec, i, j, ps);
    pre_activity_term(rec, i, a, l, u, -1);
    rec->row_lo[i] = nlo;
    rec->row_hi[i] = nhi;
    rec->row_mag[i] += std::max(pre_is_inf(l) ? 0.0 : std::fabs(a * l), pre_is_inf(u) ? 0.0 : std::fabs(a * u));
    --rec->row_active[i];
    rec->col_active[j] = -1;
    rec->maps.col_map[j] = -5;
    ++rec->cols_removed;
    pre_queue_neighbours(rec, i, 0, 0);
    clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]) + 4u);
  }
  return 0;
}
