// column_check: settling a column from its bounds, cost and active count
// (infeasible bounds, fixed, empty), the fixing record it leaves, and the
// level of dual reductions the record's settings allow.  The LP and the
// mixed-integer reductions settle the columns they touch through these.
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

#include "runtime/runtime.h"

// Records column j leaving at value v: the mixed-integer presolve (a record
// with column types) fixes it with pre_fix_column; otherwise a stack record
// of `kind` with the column's active entries, its cost and upper bound and
// the fix choice d.  0 or 1001.
int pre_record_column_fix(Environment *env, PresolveRecord *rec, int j, int kind, double v, int d) {
  if (rec->col_type) return pre_fix_column(env, rec, j, v);
  return pre_remove_with_record(env, rec, j, kind, std::max(rec->col_active[j], 0), rec->row_active, v, rec->obj[j],
                                rec->ub[j], rec->col_beg, rec->col_beg + 1, rec->col_ind, rec->col_val, d);
}

// Settles column j from its bounds and objective: 0, 1117 or 1101.
int pre_settle_column(Environment *env, PresolveRecord *rec, int j, int dual_level) {
  if (rec->col_active[j] < 0) return 0;
  double l = rec->lb[j], u = rec->ub[j];
  if (l > u + pre_side_tolerance(rec->eprhs, u)) return 1117;
  // A cone member at equal bounds is fixed; other protected columns stay.
  if (pre_column_protected(rec, j) && rec->col_protected[j] != PRE_MARK_CONE) return 0;
  if (!pre_is_inf(l) && !pre_is_inf(u) && u - l <= 1e-10) {
    if (int st = pre_record_column_fix(env, rec, j, PK_FIX_BY_DJ, l, 0))
      return st;
    return pre_fix_column_at_bound(env, rec, j, 0);
  }
  if (rec->col_active[j] != 0 || pre_column_protected(rec, j)) return 0;
  // Fixing an empty column at the bound its cost prefers is a dual reduction:
  // without dual reductions the column stays, since rows the presolve does
  // not see (lazy constraints, cuts of a decomposition) may still take it.
  if (!dual_level) return 0;
  // An empty column with a quadratic term is not settled by its cost's sign.
  if (pre_col_is_quadratic(rec, j)) return 0;
  double c = rec->obj[j];
  // An empty column whose cost points to its infinite bound proves the
  // problem unbounded (if feasible) only when the cost exceeds the optimality
  // tolerance and its own rounding; otherwise it stays for the optimizer.
  const bool proves = dual_level && pre_cost_exceeds(rec, j, env->lp_params->epopt);
  if (c > 0 || (c == 0 && !pre_is_inf(l) && (pre_is_inf(u) || std::fabs(l) <= std::fabs(u)))) {
    if (pre_is_inf(l)) return proves ? 1101 : 0;
    if (int st = pre_record_column_fix(env, rec, j, PK_FIX_LOWER, l, 0))
      return st;
    return pre_fix_column_at_bound(env, rec, j, 0);
  }
  if (c < 0 || (c == 0 && !pre_is_inf(u))) {
    if (pre_is_inf(u)) return proves ? 1101 : 0;
    if (int st = pre_record_column_fix(env, rec, j, PK_FIX_UPPER, u, 1))
      return st;
    return pre_fix_column_at_bound(env, rec, j, 1);
  }
  if (int st = pre_record_column_fix(env, rec, j, PK_FIX_ZERO, 0.0, 2))
    return st;
  return pre_fix_column_at_bound(env, rec, j, 2);
}

int pre_dual_level(const PresolveRecord *rec) {
  if (rec->reduce < 2) return 0;
  return rec->prelinear == 1 ? 2 : 1;
}

int pre_check_column(Environment *env, PresolveRecord *rec, int j) {
  return pre_settle_column(env, rec, j, pre_dual_level(rec));
}

int pre_check_all_columns(Environment *env, PresolveRecord *rec) {
  const int dl = pre_dual_level(rec);
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->cur_cols_len));  // 4 units per column visited
  for (int q = 0; q < rec->cur_cols_len; ++q) {
    int st = pre_settle_column(env, rec, rec->cur_cols[q], dl);
    if (st) return st;
  }
  return 0;
}
