// row_bounds: row bound strengthening of the mixed-integer presolve.  A side
// of a row whose activity has at most one infinite contribution bounds its
// columns: on the '<=' side with slack h = rhs - (finite minimum activity),
// each column with l = a > 0 gets x <= lb + h / l (and with l < 0,
// x >= ub + h / l); on the '>=' side the same with l = -a and h = (finite
// maximum activity) - lhs.  With exactly one infinite contribution only the
// column causing it is bounded.  Rows that tightened a bound are revisited,
// at most 10 sweeps in all; the column check then settles crossed and fixed
// columns.
#include <cmath>
#include <cstdint>

#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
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
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// One side of row i: m = +1 the '<=' side against row_hi, m = -1 the '>='
// side against row_lo.  Bounds are tightened through the record's service;
// *tightened is set when one moved.
int strengthen_side(Environment *env, PresolveRecord *rec, int i, int m, int64_t *count, bool *tightened) {
  WorkCounter *counter = rec->counter;
  const int inf = m > 0 ? rec->row_min_inf[i] : rec->row_max_inf[i];
  const double side = m > 0 ? rec->row_hi[i] : rec->row_lo[i];
  clk_charge(counter, 4);
  if (inf > 1 || (m > 0 ? side >= kInf : side <= -kInf)) return 0;
  const double h = m > 0 ? side - rec->row_min_act[i] : rec->row_max_act[i] - side;
  if (inf == 0 && h <= 1e-10) return 0;
  const int64_t b = rec->row_beg[i], e = rec->row_beg[i + 1];
  for (int64_t k = b; k < e; ++k) {
    const int j = rec->row_ind[k];
    if (rec->col_active[j] < 0) continue;
    clk_charge(counter, 2);
    const double l = m * rec->row_val[k];
    const double lo = rec->lb[j], up = rec->ub[j];
    if (inf == 1) {
      // Only the column causing the infinite contribution is bounded.
      const bool causes = (l > 0 && lo <= -kInf) || (l < 0 && up >= kInf);
      if (!causes) continue;
    }
    int st = 0;
    if (l > 1e-9) {
      double nu = h / l;
      if (lo > -kInf) nu += lo;
      if (up - 1e-10 > nu) {
        int64_t c0 = *count;
        st = pre_tighten_column_bounds(env, rec, j, i, 0, count, lo, nu);
        if (*count > c0) *tightened = true;
      }
    } else if (l < -1e-9) {
      double nl = h / l;
      if (up < kInf) nl += up;
      if (lo + 1e-10 < nl) {
        int64_t c0 = *count;
        st = pre_tighten_column_bounds(env, rec, j, i, 0, count, nl, up);
        if (*count > c0) *tightened = true;
      }
    }
    if (st) return st;
    if (inf == 1) break;
  }
  return 0;
}

}  // namespace

int pre_strengthen_bounds_from_rows(Environment *env, vrnlp *lp, Stopwatch *) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec) return 0;
  WorkCounter *counter = rec->counter;
  const int m = rec->orig_rows;
  if (m <= 0) return 0;
  // Two row lists (this sweep's and the next one's) and a mark per row.
  int *lists = pre_alloc<int>(env, 2 * static_cast<int64_t>(m));
  char *marked = pre_alloc<char>(env, m);
  if (!lists || !marked) {
    mem_free(env->allocator, &lists);
    mem_free(env->allocator, &marked);
    return VRNERR_NO_MEMORY;
  }
  int *cur = lists, *next = lists + m;
  int cur_len = 0;
  if (rec->queue_mode && rec->cur_rows && rec->cur_rows_len < m) {
    for (int q = 0; q < rec->cur_rows_len; ++q) cur[cur_len++] = rec->cur_rows[q];
  } else {
    for (int i = 0; i < m; ++i) cur[cur_len++] = i;
  }
  for (int i = 0; i < m; ++i) marked[i] = 0;
  int64_t count = 0;
  int st = 0;
  for (int sweep = 0; sweep < 10 && cur_len > 0 && !st; ++sweep) {
    clk_charge(counter, 4);
    int next_len = 0;
    for (int q = 0; q < cur_len && !st; ++q) {
      const int i = cur[q];
      clk_charge(counter, 4);
      if (rec->row_active[i] <= 0) continue;
      const bool upper_side = rec->row_max_inf[i] <= 1 && rec->row_lo[i] > -kInf;
      const bool lower_side = rec->row_min_inf[i] <= 1 && rec->row_hi[i] < kInf;
      if (!upper_side && !lower_side) continue;
      // The finite parts afresh, every finite bound widened outward.
      pre_recompute_row_activity(rec, i, counter);
      clk_charge(counter, 3 * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]));
      bool tightened = false;
      st = strengthen_side(env, rec, i, -1, &count, &tightened);
      if (!st) st = strengthen_side(env, rec, i, +1, &count, &tightened);
      if (tightened && !marked[i]) {
        marked[i] = 1;
        next[next_len++] = i;
      }
    }
    for (int q = 0; q < next_len; ++q) marked[next[q]] = 0;
    int *t = cur;
    cur = next;
    next = t;
    cur_len = next_len;
  }
  mem_free(env->allocator, &lists);
  mem_free(env->allocator, &marked);
  if (st) return st;
  if ((st = pre_report_progress(env, lp, rec))) return st;
  if (count == 0) return 0;
  // The column check settles crossed bounds and columns whose bounds met.
  const int n = rec->orig_cols;
  // In queue mode the tightened columns are among the queued ones.
  if (rec->queue_mode && rec->col_queue && rec->col_queue_len < n) {
    clk_charge(counter, 2 * static_cast<uint64_t>(rec->col_queue_len));
    for (int q = 0; q < rec->col_queue_len && !st; ++q)
      if (rec->col_active[rec->col_queue[q]] >= 0) st = pre_check_column(env, rec, rec->col_queue[q]);
  } else {
    clk_charge(counter, 2 * static_cast<uint64_t>(n));
    for (int j = 0; j < n && !st; ++j)
      if (rec->col_active[j] >= 0) st = pre_check_column(env, rec, j);
  }
  return st;
}
