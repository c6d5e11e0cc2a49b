// lp_road: the LP presolve driver.
//
// A run sets up the record, runs passes of reductions until a pass changes
// nothing or the pass limit is met, and builds the reduced problem.  Each
// inner iteration of a pass visits only the rows and columns queued since the
// last turnover (every row and column in the first one; records/queues.cpp);
// a change queues the neighbours of what changed.  The reductions it runs:
//   - column checks: infeasible bounds, fixed columns, empty columns
//     (records/column_check.cpp);
//   - empty and free rows, singleton rows, forcing and redundant rows
//     (linear/rows.cpp);
//   - dominated columns, implied-free column singletons, slack singletons
//     (linear/columns.cpp);
//   - parallel rows and duplicate columns (linear/parallel.cpp), dual bounds
//     (linear/dual_bounds.cpp);
//   - dependent equality rows (linear/dependent_rows.cpp), rows settled by
//     implied column bounds, bound strengthening and relaxed bounds
//     (linear/implied_bounds.cpp);
//   - the dual handed to the optimizer (linear/dual_form.cpp);
//   - rows made sparser by multiples of equality rows (linear/sparsify.cpp,
//     on request), and the aggregator (linear/aggregator.cpp).
// Every removal pushes a postsolve record (records/postsolve.cpp undoes them).
#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/propagate/propagate.h"
#include "presolve/quadratic/quadratic.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/cone_record.h"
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
#include "presolve/setup/setup.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

// ---------------------------------------------------------------------------
// The driver

namespace {

// One inner iteration of a pass.  *changed is set when rows or columns went.
int inner_iteration(Environment *env, vrnlp *lp, PresolveRecord *rec, bool primal, int dual_level) {
  int st = pre_report_progress(env, lp, rec);
  if (st) return st;
  if (primal) {
    if (dual_level >= 1 && !pre_lp_masked(rec, kBitSlack) && (st = pre_slack_singletons(env, rec))) return st;
    if (!pre_lp_masked(rec, kBitSingletonRows) && (st = pre_singleton_rows(env, rec))) return st;
    if (dual_level >= 1 && !pre_lp_masked(rec, kBitDominated) && (st = pre_dominated_columns(env, rec))) return st;
    if (!pre_lp_masked(rec, kBitColSingletons) && (st = pre_process_column_singletons(env, rec))) return st;
    if (!pre_lp_masked(rec, kBitForcing) && (st = pre_forcing_rows(env, rec))) return st;
    if (!pre_lp_masked(rec, kBitRows) && (st = pre_remove_empty_and_free_rows(env, rec))) return st;
    if (!pre_lp_masked(rec, kBitColumns) && (st = pre_check_all_columns(env, rec))) return st;
    // The bounds the live cones imply.
    if (const ConeRecord *cr = rec->cones; cr && cr->removed_count < cr->slot_count && !pre_lp_masked(rec, kBitCones) &&
        pre_qc_services.presolve_cone_bounds && (st = pre_qc_services.presolve_cone_bounds(env, rec, rec->lb, rec->ub)))
      return st;
  } else if (dual_level >= 1 && !pre_lp_masked(rec, kBitDominated)) {
    st = pre_dominated_columns(env, rec);
  }
  return st;
}

// The aggregator step of a cycle (mask bit 14): applied with primal
// reductions while its limit allows, the first time or when the cycle removed
// something.  After substitutions every row and column is looked at again.
// 0, -1 (pass limit) or an outcome.
int aggregator_step(Environment *env, vrnlp *lp, PresolveRecord *rec, bool primal, bool cycle_changed) {
  const int limit = rec->preind == 0 ? 0 : rec->aggind < 0 ? 1 : rec->aggind;
  if (!primal || pre_lp_masked(rec, kBitAggregator) || rec->aggregator_tries >= limit) return 0;
  if (rec->aggregator_tries > 0 && !cycle_changed) return 0;
  const int mode = env->lp_params->aggregator_mode & 3;
  const int64_t subs = rec->substitutions;
  int st = pre_run_aggregator(env, lp, mode == 2 || (mode == 1 && rec->method == 4));
  if (st) return st;
  ++rec->aggregator_tries;
  if (rec->substitutions == subs) return 0;
  if (rec->queue_mode) {
    // The rebuild of the queues: 5 units per column and per row, and with a
    // reference solution the charge of a check over every row (3 per column,
    // 4 per entry of a row not removed, 5 per row).
    uint64_t work = 5u * static_cast<uint64_t>(rec->orig_cols + rec->orig_rows);
    if (rec->reference_x) {
      work += 3u * static_cast<uint64_t>(rec->orig_cols) + 5u * static_cast<uint64_t>(rec->orig_rows);
      for (int i = 0; i < rec->orig_rows; ++i)
        if (rec->row_active[i] >= 0) work += 4u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
    }
    clk_charge(rec->counter, work);
  }
  for (int j = 0; j < rec->orig_cols; ++j)
    if (rec->col_active[j] >= 0 && !rec->col_mark[j]) {
      rec->col_mark[j] = 1;
      rec->col_queue[rec->col_queue_len++] = j;
    }
  for (int i = 0; i < rec->orig_rows; ++i)
    if (rec->row_active[i] >= 0 && !rec->row_mark[i]) {
      rec->row_mark[i] = 1;
      rec->row_queue[rec->row_queue_len++] = i;
    }
  if ((st = pre_queue_turnover(rec))) return st;
  if (!pre_lp_masked(rec, kBitColumns) && (st = pre_check_all_columns(env, rec))) return st;
  if (!pre_lp_masked(rec, kBitRows) && (st = pre_remove_empty_and_free_rows(env, rec))) return st;
  return 0;
}

// Runs the passes of one presolve; the record exists.  0, -1 (pass limit:
// go to the end phase) or an outcome.
int run_passes(Environment *env, vrnlp *lp, PresolveRecord *rec, bool primal, int dual_level, int pass_limit,
               uint64_t *driver_work) {
  int st = 0;
  if (primal && !pre_lp_masked(rec, kBitDependent)) {
    bool search = rec->depind == 1 || rec->depind == 3 || (env->lp_params->presolve_aggressive_bits & 1);
    if (!search && rec->depind == -1) {
      lp_test_unit_structure(lp);
      search = lp->data->unit_structure == 1 || lp->data->unit_structure == 2;
    }
    if (search && (st = pre_dependent_rows(env, lp, 1))) return st;
  }
  pre_load_visit_lists(rec);
  if (pre_has_quadratic(rec)) {
    // A quadratic objective's own column check, which ends with the usual one.
    if (!pre_lp_masked(rec, kBitQuadraticColumns) && (st = qp_fix_empty_quadratic_columns(env, lp, rec))) return st;
    if (!pre_lp_masked(rec, kBitColumns) && (st = pre_check_all_columns(env, rec))) return st;
  } else if (!pre_lp_masked(rec, kBitColumns) && (st = pre_check_all_columns(env, rec))) {
    return st;
  }
  if (primal && !pre_lp_masked(rec, kBitRows) && (st = pre_remove_empty_and_free_rows(env, rec))) return st;
  // The first inner iteration visits everything; the queues serve the later ones.
  if ((st = pre_queue_turnover(rec))) return st;
  if ((st = pre_start_change_queues(env, rec))) return st;
  int passes = 0;
  for (;;) {
  // An aggregator cycle: passes, then the aggregator; another cycle while the
  // aggregator substitutes.
  const int64_t cycle_rows = rec->rows_removed, cycle_cols = rec->cols_removed, cycle_subs = rec->substitutions;
  ++*driver_work;  // one unit per aggregator cycle
  while (passes < pass_limit) {
    for (bool first = true;; first = false) {
      if (!first) ++*driver_work;  // one unit per inner iteration after the first of a pass
      int64_t rr = rec->rows_removed, cr = rec->cols_removed;
      if ((st = inner_iteration(env, lp, rec, primal, dual_level))) return st;
      if ((st = pre_queue_turnover(rec))) return st;
      if (rr == rec->rows_removed && cr == rec->cols_removed) break;
    }
    // End of the pass: duplicate columns, then the parallel-row search.
    int64_t rr = rec->rows_removed, cr = rec->cols_removed, cc = rec->coefs_changed;
    if (dual_level >= 1 && !pre_lp_masked(rec, kBitDupCols) && (st = pre_duplicate_columns(env, rec))) return st;
    if (primal && !pre_lp_masked(rec, kBitParallelRows) && (st = pre_find_parallel_vectors(env, rec, 1))) return st;
    if (primal && !pre_lp_masked(rec, kBitImpliedRows) && (st = pre_implied_bound_rows(env, lp))) return st;
    // Rows made sparser by multiples of equality rows, when hidden 1071 (its
    // bit of value 4) or hidden 1159 (bit of value 1) asks for it.
    if (primal && !pre_lp_masked(rec, kBitSparsify) &&
        ((env->lp_params->presolve_substitution_bits & 4) || (env->lp_params->presolve_aggressive_bits & 1)) &&
        (st = pre_sparsify_by_equalities(env, lp, rec)))
      return st;
    if (dual_level >= 1 && !pre_lp_masked(rec, kBitDualBounds) && !pre_has_quadratic(rec) && (st = pre_dual_bounds(env, rec)))
      return st;
    pre_hand_over_second_set(rec);
    ++passes;
    if ((st = pre_queue_turnover(rec))) return st;
    if (rr == rec->rows_removed && cr == rec->cols_removed && cc == rec->coefs_changed) break;
    ++*driver_work;  // one unit per pass whose end-of-pass steps changed something
  }
  if ((st = pre_report_progress(env, lp, rec))) return st;
  if ((st = aggregator_step(env, lp, rec, primal, cycle_rows != rec->rows_removed || cycle_cols != rec->cols_removed)))
    return st;
  if (rec->substitutions == cycle_subs) break;
  }
  return 0;
}

}  // namespace

int pre_run_presolve(Environment *env, vrnlp *lp, int method, PresolveLpSolve reference_solve) {
  LpParams *P = env->lp_params;
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  clk_start_stopwatch(env, &sw);
  env_call_profile_callback(env, 4);
  int retry_limit = 2100000000;
  int st = 0;
  PresolveRecord *rec = nullptr;
  bool primal = true;
  int dual_level = 0;
  // The dual arguments the record's own column checks make: with cones the
  // passes stay primal, but an empty column whose cost points to its infinite
  // bound still ends the run with 1101, which then says unbounded (if
  // feasible), not infeasible.
  int column_dual_level = 0;
  uint64_t driver_work = 0;  // the driver's own units, charged at exit
  for (;;) {
    st = pre_setup_presolve(env, lp, method, reference_solve);
    if (st) break;
    rec = lp->presolve;
    rec->pass_limit = retry_limit;
    int pass_limit = rec->prepass;
    if (rec->preind == 0) pass_limit = 1;
    else if (pass_limit < 0) pass_limit = 2100000000;
    else if (pass_limit == 0) pass_limit = rec->dual_mode != -1 ? 1 : 0;
    if (rec->dual_mode == 0 && !(rec->reduce == 3 && rec->prelinear)) rec->dual_mode = -1;
    primal = rec->reduce == 1 || rec->reduce == 3;
    // With cones the reductions stay primal: the dual arguments read every
    // column as linear.
    dual_level = rec->cones ? 0 : pre_dual_level(rec);
    column_dual_level = pre_dual_level(rec);
    if (retry_limit > 0) {
      st = run_passes(env, lp, rec, primal, dual_level, pass_limit, &driver_work);
      if (st == -1) st = 0;
    }
    // Closing: free the queues' use.
    rec->queue_mode = 0;
    pre_close_second_set(env, rec);
    if (!st) {
      if (rec->aggregator_tries == 1) pre_message(env, rec, "Tried aggregator 1 time.\n");
      else pre_message(env, rec, "Tried aggregator %d times.\n", rec->aggregator_tries);
      if (retry_limit > 0 && primal && !pre_lp_masked(rec, kBitDependent) && (rec->depind >= 2 ||
          (P->presolve_aggressive_bits & 1)))
        st = pre_dependent_rows(env, lp, 0);
      // The quadratic objective's column check, last: the passes may have
      // emptied columns.
      if (!st && pre_has_quadratic(rec) && !pre_lp_masked(rec, kBitQuadraticColumns))
        st = qp_fix_empty_quadratic_columns(env, lp, rec);
      // Whether the optimizer gets the dual; a model with a ranged row keeps
      // its primal.
      if (!st && rec->dual_mode == 0) st = pre_decide_dual(env, rec);
      if (rec->dual_mode == 1 && !pre_dual_formable(rec)) rec->dual_mode = -1;
      if (!st && (rec->dual_mode != -1 || (P->presolve_aggressive_bits & 1)) && !pre_lp_masked(rec, kBitRowDualBounds) &&
          !pre_has_quadratic(rec) && !rec->cones)
        st = pre_row_dual_bounds(env, rec);
      if (!st) st = pre_report_progress(env, lp, rec);
      // Bound strengthening: asked for, or automatic for the dual simplex on
      // more than 10000 columns.
      if (!st && rec->dual_mode == -1 && primal && !pre_lp_masked(rec, kBitStrengthen) && !pre_has_quadratic(rec) &&
          !rec->cones &&
          (rec->bndstrenind == 1 || (rec->bndstrenind == -1 && rec->method == 2 && rec->orig_cols > 10000))) {
        const int seen = rec->reference_violations;
        st = pre_apply_bound_strengthening(env, lp, rec);
        g_reference_violations += rec->reference_violations - seen;
      }
    }
    if (!st) {
      pre_compute_row_activity_bounds(rec);
      st = pre_finish_presolve(env, lp, rec);
      if (!st && primal && lp->presolve && lp->presolve->reduced && !pre_lp_masked(rec, kBitRelaxBounds) &&
          !pre_has_quadratic(lp->presolve) && !lp->presolve->cones)
        st = pre_relax_implied_bounds(env, lp->presolve->reduced);
    }
    st = pre_outcome_from_status(st);
    if (P->presolve_retry_mode >= 1 && (st == 1101 || st == 1117 || st == 1118) && lp->presolve &&
        retry_limit == 2100000000) {
      // Retry with the passes that ran before the conclusion; the optimizer
      // settles the question on the reduced problem.
      retry_limit = lp->presolve->pass_count;
      pre_discard_presolve(env, lp);
      continue;
    }
    break;
  }
  if (st) pre_discard_presolve(env, lp);
  if (st == 1101 && !primal) st = 1118;
  else if (st == 1101 && column_dual_level == 0) st = 1117;
  clk_stop_stopwatch(env, &sw);
  if (P->presolve_outcome_messages && env->channel_ptr[2])
    clk_print_elapsed(env, env->channel_ptr[2], "Presolve time = ", &sw, -1, "");
  env_call_profile_callback(env, 5);
  clk_charge(env_counter(env), driver_work);
  return st;
}

