// reference: the reference solution of a presolve run (hidden parameter 1085)
// and its check over what a pass changed: a sound reduction never cuts it off.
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
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "problem/problem.h"
#include "files/files.h"
#include "runtime/runtime.h"
#include "virnolib.h"

// Success and "no reference" both return 0, so a caller learns the outcome from
// `rec->reference_x`. The mode is read from the environment's parameters, not from the method
// argument.
int pre_build_reference_solution(Environment *env, vrnlp *lp, PresolveRecord *rec, int, PresolveLpSolve solve) {
  LpParams *P = env->lp_params;
  // The reference solve is an LP solve: not for a quadratic objective.
  if (pre_has_quadratic(rec)) return 0;
  if (P->presolve_retry_mode != 3 && !(P->presolve_retry_mode == 2 && lp_has_primal_start(lp))) return 0;
  if (P->presolve_retry_mode == 3 && !solve) return 0;
  const int n = rec->orig_cols;
  // Sized by the column capacity: columns added later find their slots.
  rec->reference_x = pre_alloc<double>(env, std::max(rec->col_cap, n));
  if (!rec->reference_x) return 1001;
  int st = 0;
  if (P->presolve_retry_mode == 2) {
    for (int j = 0; j < n; ++j) rec->reference_x[j] = lp->start->x[j];
  } else {
    vrnlp *clone = lp_clone_core(env, lp, &st);
    if (!clone) {
      mem_free(env->allocator, &rec->reference_x);
      return st ? st : 1001;
    }
    // The reference solve runs without presolve and without messages.
    const int preind = P->preind, retry_mode = P->presolve_retry_mode, outcome_messages = P->presolve_outcome_messages,
        simdisplay = P->simdisplay;
    // These parameters belong to the shared environment, so they are put back right after the
    // solve, before its status is looked at; that way no exit path leaves them changed. With the
    // retry mode at 0, a nested call of this function returns at its mode test.
    P->preind = 0;
    P->presolve_retry_mode = 0;
    P->simdisplay = 0;
    st = solve(env, clone, 1, nullptr);
    P->preind = preind;
    P->presolve_retry_mode = retry_mode;
    P->presolve_outcome_messages = outcome_messages;
    P->simdisplay = simdisplay;
    bool ok = !st && lp_is_optimal(clone) && !lp_get_x(env, clone, rec->reference_x, 0, n - 1);
    lp_free_problem(env, &clone);
    if (!ok) {
      mem_free(env->allocator, &rec->reference_x);
      // Only running out of memory is passed on. Any other failed or non-optimal solve just leaves
      // the run without a reference.
      return st == 1001 ? 1001 : 0;
    }
  }
  // The reference solution must be feasible within the tolerance.
  double viol = 0;
  const double *x = rec->reference_x;
  // Starting from 0, only positive excesses count, and an infinite bound gives a hugely negative
  // difference that never wins. The row sums below ignore the active counts, so this has to run
  // before any row or column is removed.
  for (int j = 0; j < n; ++j) viol = std::max({viol, rec->lb[j] - x[j], x[j] - rec->ub[j]});
  for (int i = 0; i < rec->orig_rows; ++i) {
    double a = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) a += rec->row_val[k] * x[rec->row_ind[k]];
    viol = std::max({viol, rec->row_lo[i] - a, a - rec->row_hi[i]});
  }
  if (viol > rec->eprhs) mem_free(env->allocator, &rec->reference_x);
  return 0;
}

// Tests only the queued rows and columns, so it has to run while the queues still hold the pass's
// changes.
int pre_check_reference(PresolveRecord *rec) {
  if (!rec->reference_x) return 0;
  const double *x = rec->reference_x;
  double viol = 0;
  uint64_t work = 0;
  for (int q = 0; q < rec->col_queue_len; ++q) {
    int j = rec->col_queue[q];
    if (rec->col_active[j] < 0) continue;
    viol = std::max({viol, rec->lb[j] - x[j], x[j] - rec->ub[j]});
    work += 5;
  }
  for (int q = 0; q < rec->row_queue_len; ++q) {
    int i = rec->row_queue[q];
    if (rec->row_active[i] < 0) continue;
    double a = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      int j = rec->row_ind[k];
      // Removed columns are left out of the sum, so the row's sides must already have their share
      // taken off.
      if (rec->col_active[j] >= 0) a += rec->row_val[k] * x[j];
    }
    work += 4u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]) + 4u;
    // Relative to the size of the sides, as the feasibility test of the simplex.
    double tol_lo = rec->eprhs * std::max(1.0, pre_is_inf(rec->row_lo[i]) ? 1.0 : std::fabs(rec->row_lo[i]));
    double tol_hi = rec->eprhs * std::max(1.0, pre_is_inf(rec->row_hi[i]) ? 1.0 : std::fabs(rec->row_hi[i]));
    // Rows are judged by their own relative tolerance, while the final test compares with plain
    // eprhs; a failing row therefore enters as 2 * eprhs, not as its raw excess. With eprhs 1e-6
    // and an upper side of 5000 the tolerance is 5e-3: activity 5000.004 passes, 5000.006 sets
    // viol to 2e-6 and fails.
    if (!pre_is_inf(rec->row_lo[i]) && rec->row_lo[i] - a > tol_lo) viol = std::max(viol, 2 * rec->eprhs);
    if (!pre_is_inf(rec->row_hi[i]) && a - rec->row_hi[i] > tol_hi) viol = std::max(viol, 2 * rec->eprhs);
  }
  clk_charge(rec->counter, work);
  if (viol > rec->eprhs) {
    // Counts once per failing call, however many rows or columns are violated.
    ++rec->reference_violations;
    return 1117;
  }
  return 0;
}
