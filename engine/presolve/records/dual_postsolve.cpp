// dual_postsolve: the reduced primal's solution read back from the solution
// and basis of the dual presolve handed to the optimizer in its place.
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/dual_form.h"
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

// Primal and dual swap roles here: the dual's column values become the row multipliers pi, and its
// row multipliers become x. Results go into working row and column positions, and entries of rows
// and columns not in the reduced model are left untouched. rc and rr are read only with
// have_basis. Returns 0 or 1001.
int post_gather_dual_formed(Environment *env, PresolveRecord *rec, const int *rc, const int *rr, bool have_basis,
                            double *x, double *dj, double *pi, int *cstat, int *rstat) {
  constexpr int kLower = 0, kBasic = 1, kUpper = 2, kFree = 3;
  vrnlp *red = rec->reduced;
  const int dn = red->data->ncols, dm = red->data->nrows;
  double *dx = pre_alloc<double>(env, dn), *dpi = pre_alloc<double>(env, dm), *dslack = pre_alloc<double>(env, dm);
  int st = (!dx || !dpi || !dslack) ? 1001 : 0;
  // A failed query is not an error: the gather goes on with zeros and still returns 0.
  if (!st && lp_get_solution(env, red, nullptr, nullptr, dx, dpi, dslack, nullptr)) {
    for (int k = 0; k < dn; ++k) dx[k] = 0;
    for (int k = 0; k < dm; ++k) dpi[k] = dslack[k] = 0;
  }
  if (!st) {
    const int m = rec->orig_rows, n = rec->orig_cols;
    for (int i = 0; i < m; ++i) {
      int r = rec->maps.row_map[i];
      if (r < 0) continue;
      pi[i] = dx[r];
      // With both sides finite the sign decides: -2 gives PST_ROW_HI, 0 or 2 gives PST_ROW_LO.
      if (have_basis && rc[r] == kBasic) {
        // A basic dual variable: the row is tight.
        if (pre_is_inf(rec->row_lo[i])) rstat[i] = PST_ROW_HI;
        else if (pre_is_inf(rec->row_hi[i])) rstat[i] = PST_ROW_LO;
        else rstat[i] = dx[r] < 0 ? PST_ROW_HI : PST_ROW_LO;
      } else {
        rstat[i] = kBasic;
      }
    }
    // Bound columns follow the row columns, lower before upper, in column order. With 3 kept rows,
    // a first column in [1, 4] takes 3 and 4, and one in [0, 5] takes only 3. Any other order
    // would pair values with the wrong columns.
    int cursor = 0;
    for (int i = 0; i < m; ++i) cursor += rec->maps.row_map[i] >= 0;
    for (int j = 0; j < n; ++j) {
      int c = rec->maps.col_map[j];
      if (rec->col_active[j] < 0 || c < 0) continue;
      const double l = rec->lb[j], u = rec->ub[j];
      int zc = has_lower_column(l) ? cursor++ : -1;
      int wc = has_upper_column(l, u) ? cursor++ : -1;
      // A zero bound may have no column, its multiplier then being the dual row's slack. Slack 0,
      // lower 3 and upper 1 give 2.
      double d = dslack[c];
      if (zc >= 0) d += dx[zc];
      if (wc >= 0) d -= dx[wc];
      dj[j] = d;
      x[j] = dpi[c];
      int s = kBasic;
      if (have_basis) {
        // A basic bound column decides first. Otherwise a basic dual row means the zero bound for
        // 'L' or 'G', and a free column for 'E'.
        const char sense = dual_row_sense(l, u);
        if (zc >= 0 && rc[zc] == kBasic) s = kLower;
        else if (wc >= 0 && rc[wc] == kBasic) s = kUpper;
        else if (sense == 'E') s = rr[c] == kBasic ? kFree : kBasic;
        else if (sense == 'L') s = rr[c] == kBasic ? kLower : kBasic;
        else s = rr[c] == kBasic ? kUpper : kBasic;
      }
      // A column at a bound sits exactly there.
      if (s == kLower && !pre_is_inf(l)) x[j] = l;
      if (s == kUpper && !pre_is_inf(u)) x[j] = u;
      if (s == kBasic) dj[j] = 0;
      cstat[j] = have_basis ? s : kFree;
    }
    clk_charge(rec->counter, 4u * static_cast<uint64_t>(m + n + cursor));
  }
  mem_free(env->allocator, &dx);
  mem_free(env->allocator, &dpi);
  mem_free(env->allocator, &dslack);
  return st;
}
