// qp_road: the presolve of a QP for the barrier, and the mapping of the
// presolved problem's solution back to the QP.
//
// qp_run_presolve fixes the order and repetition of the reduction passes: an
// opening of the dependency check, the empty quadratic columns, empty and free
// rows and duplicate columns; then outer iterations, each a few cycles of the
// parallel-row search and an inner sweep of singleton, dominated-column and
// forcing-row reductions with an activity check, and an aggregator run; a
// further outer iteration while the aggregator substitutes.  Primal and dual
// reductions are both allowed for the run (the record's copies of REDUCE and
// PRELINEAR read 3 and 1 and are put back afterwards).  The record is built in
// mode 4, which the postsolve entry hands to qp_uncrush_solution.
//
// qp_uncrush_solution replays the reduction stack over the presolved
// solution (no basis), recomputes the slacks, the objective value and the
// reduced costs of the quadratic columns (which carry Qx), and stores x, π,
// d and the slacks in the QP's SolutionInfo in its stored form: a 'G' row's
// slack negated, a range column holding its row's slack.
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
#include <vector>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The passes of the run.  0 or a status; counters charged by the caller.
struct QpPresolveRun {
  Environment *env;
  vrnlp *lp;
  PresolveRecord *rec;
  int pass_limit, agg_limit;
  int cycles = 0, aggregator_runs = 0, outer = 0;
  uint64_t inner_passes = 0;
};

int fix_empty(QpPresolveRun &R) {
  if (pre_lp_masked(R.rec, kBitQuadraticColumns)) return 0;
  return qp_fix_empty_quadratic_columns(R.env, R.lp, R.rec);
}
int empty_rows(QpPresolveRun &R) {
  if (pre_lp_masked(R.rec, kBitRows)) return 0;
  pre_load_visit_lists(R.rec);
  return pre_remove_empty_and_free_rows(R.env, R.rec);
}
int column_pass(QpPresolveRun &R) {
  if (pre_lp_masked(R.rec, kBitDupCols)) return 0;
  return pre_duplicate_columns(R.env, R.rec);
}
int row_pass(QpPresolveRun &R) {
  if (pre_lp_masked(R.rec, kBitParallelRows)) return 0;
  return pre_find_parallel_vectors(R.env, R.rec, 1);
}

// One pass of the inner sweep: 0 or a status.
int inner_sweep_pass(QpPresolveRun &R) {
  Environment *env = R.env;
  PresolveRecord *rec = R.rec;
  int st = pre_report_progress(env, R.lp, rec);
  pre_load_visit_lists(rec);
  if (!st && !pre_lp_masked(rec, kBitSlack)) st = pre_slack_singletons(env, rec);
  if (!st && !pre_lp_masked(rec, kBitSingletonRows)) st = pre_singleton_rows(env, rec);
  if (!st && !pre_lp_masked(rec, kBitDominated)) st = pre_dominated_columns(env, rec);
  if (!st && !pre_lp_masked(rec, kBitColSingletons)) st = pre_process_column_singletons(env, rec);
  if (!st && !pre_lp_masked(rec, kBitForcing)) st = pre_forcing_rows(env, rec);
  if (!st) st = empty_rows(R);
  if (!st && !pre_lp_masked(rec, kBitColumns)) {
    pre_load_visit_lists(rec);
    st = pre_check_all_columns(env, rec);
  }
  return st;
}

int activity_check(QpPresolveRun &R) {
  if (pre_lp_masked(R.rec, kBitImpliedRows)) return 0;
  return pre_implied_bound_rows(R.env, R.lp);
}

int run_passes(QpPresolveRun &R) {
  Environment *env = R.env;
  PresolveRecord *rec = R.rec;
  int st = 0;
  if ((rec->depind == 1 || rec->depind == 3) && !pre_lp_masked(rec, kBitDependent) && (st = pre_dependent_rows(env, R.lp, 1)))
    return st;
  pre_compute_row_activity_bounds(rec);
  if ((st = fix_empty(R)) || (st = empty_rows(R)) || (st = column_pass(R))) return st;
  bool carry = false;
  for (;;) {
    ++R.outer;
    const int64_t s0 = rec->substitutions, r0 = rec->rows_removed, c0 = rec->cols_removed;
    for (bool first = true; R.cycles < R.pass_limit; first = false) {
      if ((st = pre_report_progress(env, R.lp, rec))) return st;
      const int64_t r1 = rec->rows_removed, c1 = rec->cols_removed;
      if ((st = column_pass(R)) || (st = row_pass(R))) return st;
      const bool scans_changed = r1 != rec->rows_removed || c1 != rec->cols_removed;
      int sweeps = 0;
      if (scans_changed || first || carry) {
        for (;;) {
          const int64_t r2 = rec->rows_removed, c2 = rec->cols_removed;
          ++sweeps;
          ++R.inner_passes;
          if ((st = inner_sweep_pass(R))) return st;
          if (r2 == rec->rows_removed && c2 == rec->cols_removed) break;
        }
      }
      bool activity_changed = false;
      if (sweeps > 1 || first || scans_changed) {
        const int64_t r3 = rec->rows_removed, c3 = rec->cols_removed;
        if ((st = activity_check(R))) return st;
        activity_changed = r3 != rec->rows_removed || c3 != rec->cols_removed;
        carry = activity_changed;
      } else {
        carry = false;
      }
      if (sweeps == 0) carry = false;
      ++R.cycles;
      if (R.cycles >= R.pass_limit || (!activity_changed && sweeps <= 1)) break;
    }
    if (R.aggregator_runs < R.agg_limit && !pre_lp_masked(rec, kBitAggregator) &&
        (R.aggregator_runs == 0 || r0 != rec->rows_removed || c0 != rec->cols_removed)) {
      const int64_t s1 = rec->substitutions;
      if ((st = pre_run_aggregator(env, R.lp, 1))) return st;
      if (rec->substitutions > s1) {
        pre_load_visit_lists(rec);
        if (!pre_lp_masked(rec, kBitColumns) && (st = pre_check_all_columns(env, rec))) return st;
        if ((st = empty_rows(R))) return st;
      }
      ++R.aggregator_runs;
    }
    if (rec->substitutions <= s0) break;
  }
  return 0;
}

}  // namespace

int qp_run_presolve(Environment *env, vrnlp *lp) {
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  clk_start_stopwatch(env, &sw);
  const int display = env->lp_params->presolve_outcome_messages;
  int st = pre_setup_presolve(env, lp, 4, nullptr);
  PresolveRecord *rec = st ? nullptr : lp->presolve;
  QpPresolveRun R{env, lp, rec, 0, 0};
  int saved_reduce = 0, saved_prelinear = 0;
  if (rec) {
    R.pass_limit = rec->preind == 0 ? 1 : rec->prepass < 0 ? 2100000000 : rec->prepass;
    R.agg_limit = rec->preind == 0 ? 0 : rec->aggind < 0 ? 1 : rec->aggind;
    saved_reduce = rec->reduce;
    saved_prelinear = rec->prelinear;
    rec->reduce = 3;
    rec->prelinear = 1;
    st = run_passes(R);
    if (!st) {
      if (display && env->channel_ptr[2]) {
        if (R.aggregator_runs == 1) msg_printf(env, env->channel_ptr[2], "Tried aggregator 1 time.\n");
        else msg_printf(env, env->channel_ptr[2], "Tried aggregator %d times.\n", R.aggregator_runs);
      }
      if ((rec->depind == 2 || rec->depind == 3) && !pre_lp_masked(rec, kBitDependent)) st = pre_dependent_rows(env, lp, 0);
      if (!st && R.pass_limit != 0 && R.cycles == R.pass_limit) st = empty_rows(R);
      if (!st) st = fix_empty(R);
      if (!st) st = pre_report_progress(env, lp, rec);
      if (!st) {
        pre_compute_row_activity_bounds(rec);
        st = pre_finish_presolve(env, lp, rec);
      }
    }
  }
  clk_charge(env_counter(env), R.inner_passes + static_cast<uint64_t>(R.cycles + R.outer));
  if (lp->presolve) {
    lp->presolve->reduce = saved_reduce;
    lp->presolve->prelinear = saved_prelinear;
  }
  // The factors of Q served only the loading of the record.
  qp_free_q_factors(env, lp);
  if (st) pre_discard_presolve(env, lp);
  clk_stop_stopwatch(env, &sw);
  if (display && env->channel_ptr[2]) clk_print_elapsed(env, env->channel_ptr[2], "Presolve time = ", &sw, -1, "");
  return pre_outcome_from_status(st);
}
