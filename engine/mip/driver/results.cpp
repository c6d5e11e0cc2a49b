// results: the results of the last MIP optimization and their queries (see
// results.h).
#include "mip/driver/results.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/pools/cut_pool.h"
#include "mip/records/best_bound.h"
#include "mip/pools/cut_index_list.h"
#include "mip/records/incumbent.h"
#include "mip/records/last_run.h"
#include "mip/records/node_log.h"
#include "mip/records/object.h"
#include "mip/records/run_record.h"
#include "mip/records/stats.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// ---------------------------------------------------------------------------
// Predicates of the problem's solution readers

int mip_status_is_relaxed(const vrnlp *lp) {
  // The status sits on the problem that mip_result_problem returns, which may not be lp itself, so
  // each predicate here reads through r. A problem without a MIP object answers 0 whatever its
  // status holds.
  vrnlp *r = mip_result_problem(lp);
  return r && mip_result_object(r) && r->solnstat >= 120 && r->solnstat <= 125 ? 1 : 0;
}

int mip_solution_primal_feasible(const vrnlp *lp) {
  vrnlp *r = mip_result_problem(lp);
  if (!r || !mip_result_object(r)) return 0;
  const int s = r->solnstat;
  // The objective alone is not enough, as the holder must also have column values. Status 0 counts
  // as no result. The excluded range ends at 127, two further than in mip_status_is_relaxed, so
  // 126 and 127 fail both predicates.
  return mip_incumbent_has_values(mip_result_object(r)->incumbent) && s != 0 && !(s >= 120 && s <= 127) ? 1 : 0;
}

int mip_solution_dual_feasible(const vrnlp *lp) {
  vrnlp *r = mip_result_problem(lp);
  if (!r || !mip_result_object(r)) return 0;
  return (r->solnstat == 101 || r->solnstat == 115) && mip_problem_has_incumbent(r) ? 1 : 0;
}

int mip_get_incumbent_values(Environment *env, vrnlp *lp, double *obj, double *x, double *slack, int rb, int re,
                             int cb, int ce) {
  vrnlp *r = mip_result_problem(lp);
  MipObject *mip = r ? mip_result_object(r) : nullptr;
  if (!mip || !mip->incumbent) return VRNERR_NO_SOLN;
  IncumbentHolder *h = mip->incumbent;
  // The objective is written before the values are looked for, so a holder with an objective but
  // no values still fills obj before VRNERR_NO_INT_X is returned. The sense turns the stored
  // minimisation value back: -12 held for a maximisation is reported as 12.
  if (obj) *obj = mip_result_sense(r) * mip_incumbent_objective(h);
  if (!x && !slack) return 0;
  if (!mip_incumbent_has_values(h)) return VRNERR_NO_INT_X;
  const int n = h->column_count;
  // The read lock is held over both the copy and the slack computation, because values points into
  // the current record and must not be replaced by a new incumbent between them. After this point
  // every path has to reach the unlock below.
  thr_rwlock_read(env, h->lock);
  const double *values = h->current->x;
  // Ranges include both ends: cb = 2 and ce = 4 copy three values. A range with ce below cb is
  // empty and copies nothing, which also keeps the size from going negative.
  if (x && ce >= cb) std::memcpy(x, values + cb, static_cast<size_t>(ce - cb + 1) * sizeof(double));
  int st = 0;
  if (slack && re >= rb) {
    // Slacks are computed for all rows of r and then cut down to rb..re. The temporary array is
    // released after a failed computation as well, since st is only returned at the end.
    double *full = nullptr;
    st = n > 0 ? mip_row_slacks_from_x(env, r, values, &full) : 0;
    if (!st && full) std::memcpy(slack, full + rb, static_cast<size_t>(re - rb + 1) * sizeof(double));
    mem_free(env->allocator, &full);
  }
  thr_rwlock_unlock(h->lock);
  return st;
}

// ---------------------------------------------------------------------------
// Queries

int64_t mip_get_iteration_count(Environment *env, vrnlp *lp, int *status) {
  *status = mip_last_run_frame(env, &lp);
  // The call gets the address of lp, so the lines after it read the problem it leaves there. On a
  // nonzero status lp must not be used, and 0 is a filler, not a count.
  if (*status) return 0;
  return mip_run_iteration_count(mip_result_object(lp));
}

// The solution files and the solution readers of the lower areas reach the two
// counts, the incumbent's values and the MIP solution's status predicates
// through the problem's table of MIP services (problem/model/services.h).
namespace {
// The lambda runs while this unit's globals are initialised, and its only purpose is the
// assignments. The bool gives the initialiser something to set and is not read, hence
// maybe_unused.
[[maybe_unused]] const bool kMipCountServicesInstalled = [] {
  mip_data_services.node_count = mip_get_node_count;
  mip_data_services.iteration_count = mip_get_iteration_count;
  mip_data_services.incumbent_values = mip_get_incumbent_values;
  mip_data_services.status_is_relaxed = mip_status_is_relaxed;
  mip_data_services.solution_primal_feasible = mip_solution_primal_feasible;
  mip_data_services.solution_dual_feasible = mip_solution_dual_feasible;
  return true;
}();
}  // namespace

int64_t mip_get_nodes_left(Environment *env, vrnlp *lp, int *status) {
  *status = mip_last_run_frame(env, &lp);
  if (*status) return 0;
  const MipObject *mip = mip_result_object(lp);
  // A search in progress holds one node that is no longer among the open ones, so it is added: 7
  // open nodes during a search give 8, and 7 after it give 7.
  return mip->open_node_count + (mip->search_in_progress ? 1 : 0);
}

int mip_get_relative_gap(Environment *env, vrnlp *lp, double *gap) {
  int st = mip_last_run_frame(env, &lp);
  if (st) return st;
  const MipObject *mip = mip_result_object(lp);
  // Without an incumbent there is no gap, and *gap stays as the caller left it. Both numbers used
  // below are in minimisation form, so the objective sense is not applied.
  if (!mip_problem_has_incumbent(lp)) return VRNERR_NO_SOLN;
  const double z = mip_incumbent_objective(mip->incumbent);
  *gap = mip_relative_gap(z, mip_reported_bound_min(lp));
  return 0;
}

int mip_query_cutoff(Environment *env, vrnlp *lp, double *cutoff) {
  int st = mip_last_run_frame(env, &lp);
  if (st) return st;
  *cutoff = mip_result_sense(lp) * mip_incumbent_objective(mip_result_object(lp)->incumbent);
  return 0;
}

int mip_get_num_cuts(Environment *env, vrnlp *lp, int cut_type, int *count) {
  int st = mip_last_run_frame(env, &lp);
  if (st) return st;
  if (cut_type < 0 || cut_type >= CUT_TYPE_COUNT) return VRNERR_BAD_ARGUMENT;
  const MipObject *mip = mip_result_object(lp);
  int64_t c = mip->applied_cuts[cut_type];
  // Two public types gather internal counters: type 0 includes 25, and type 15 includes 26 and 27.
  // With 4 cuts of type 0 and 3 of type 25, a query for 0 gives 7 while a query for 25 still gives
  // 3.
  if (cut_type == 0) c += mip->applied_cuts[25];
  if (cut_type == 15) c += mip->applied_cuts[26] + mip->applied_cuts[27];
  *count = static_cast<int>(c);
  return 0;
}

int64_t mip_query_incumbent_node(Environment *env, vrnlp *lp, int *status) {
  *status = mip_last_run_frame(env, &lp);
  if (*status) return -1;
  if (!mip_has_incumbent(lp, 0, nullptr)) {
    *status = VRNERR_NO_SOLN;
    return -1;
  }
  return mip_incumbent_node(mip_result_object(lp)->incumbent, nullptr);
}

int mip_get_submethod(Environment *env, vrnlp *lp, int *status) {
  *status = mip_last_run_frame(env, &lp);
  if (*status) return 0;
  return mip_result_object(lp)->subproblem_method;
}

int mip_get_substat(Environment *env, vrnlp *lp, int *status) {
  *status = mip_last_run_frame(env, &lp);
  if (*status) return 0;
  return mip_result_object(lp)->subproblem_status;
}

int mip_get_root_ticks(Environment *env, vrnlp *lp, double *ticks, double *word) {
  (void)env;
  *ticks = 0;
  *word = 0;
  const MipObject *mip = lp ? mip_result_object(lp) : nullptr;
  if (!mip) return 0;
  *ticks = clk_ticks_from_units(static_cast<uint64_t>(mip->timing_words[2]));
  *word = static_cast<double>(mip->timing_words[3]);
  return 0;
}

int mip_grab_active_cuts(Environment *env, vrnlp *lp, int *numcuts_p, int64_t *numnz_p, int64_t *cutbeg, int *cutind,
                         double *cutval, char *sense, double *rhs, int cutspace, int64_t nzspace, int *cutsurplus_p,
                         int64_t *nzsurplus_p) {
  // The outputs are preset for the early return below: no cuts, no nonzeros, and the whole space
  // reported as surplus.
  if (numcuts_p) *numcuts_p = 0;
  if (numnz_p) *numnz_p = 0;
  if (cutsurplus_p) *cutsurplus_p = cutspace;
  if (nzsurplus_p) *nzsurplus_p = nzspace;
  // The pool of the presolved problem's search (its cuts mapped back), or of
  // the problem's own.
  vrnlp *presolved = nullptr;
  if (lp_has_presolve_data(lp)) pre_get_presolved_problem(env, lp, &presolved);
  const bool mapped = presolved && presolved->mip && presolved->mip->mip_object &&
                      presolved->mip->mip_object->transformed_cuts;
  const MipObject *mip = mapped ? presolved->mip->mip_object : lp->mip ? lp->mip->mip_object : nullptr;
  CutPool *pool = mip ? mip->transformed_cuts : nullptr;
  const CutIndexList *active = pool ? cut_active_list(pool) : nullptr;
  if (!active) return 0;
  // A mapped cut is written over lp's own columns, so the buffers have lp's column count. An
  // unmapped cut is read straight from the pool and needs no buffer.
  const int n = lp->data->ncols;
  int *ind = mapped ? mem_alloc_n<int>(env, std::max(n, 1)) : nullptr;
  double *val = mapped ? mem_alloc_n<double>(env, std::max(n, 1)) : nullptr;
  if (mapped && (!ind || !val)) {
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &val);
    return VRNERR_NO_MEMORY;
  }
  WorkCounter *counter = env_counter(env);
  int st = 0, count = 0;
  int64_t position = 0;
  // Both counters run on below zero to measure what was missing. With cutspace 2, nzspace 10 and
  // three cuts of 4 nonzeros, rows_left goes 1, 0, -1 and nz_left 6, 2, -2: two cuts are
  // delivered, the surpluses are -1 and -2, and the call returns VRNERR_NEGATIVE_SURPLUS.
  int64_t rows_left = cutspace, nz_left = nzspace;
  const int total = cut_cutlist_count(active);
  for (int i = 0; i < total && !st; ++i) {
    Cut *c = nullptr;
    if (cut_cutlist_get(active, i, &c) != 0 || !c) continue;
    int q = c->nnz;
    const int *ci = c->ind;
    const double *cv = c->val;
    double r = c->rhs;
    if (mapped) {
      double offset = 0;
      st = post_uncrush_form(env, lp, c->nnz, c->ind, c->val, &q, &offset, ind, val);
      if (st) break;
      ci = ind;
      cv = val;
      // The constant that comes out of mapping the cut to lp's columns is folded into the
      // right-hand side, so the delivered row has column terms only.
      r += offset;
    }
    if (rows_left > 0) {
      if (sense) sense[i] = c->sense;
      if (rhs) rhs[i] = r;
    }
    --rows_left;
    // The first cut that does not fit makes nz_left negative, and from then on no cut passes this
    // test, not even a shorter one. The copied entries therefore stay one unbroken run from 0 to
    // position.
    if (q <= nz_left) {
      if (rows_left >= 0) {
        if (cutbeg) cutbeg[i] = position;
        ++count;
      }
      if (cutind) std::copy(ci, ci + q, cutind + position);
      if (cutval) std::copy(cv, cv + q, cutval + position);
      position += q;
    }
    nz_left -= q;
    clk_charge(counter, 3 * static_cast<uint64_t>(q) + 1);
  }
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  if (st) return st;
  if (numcuts_p) *numcuts_p = count;
  if (numnz_p) *numnz_p = position;
  // rows_left is 64 bits wide and the output an int, so a large shortfall is clamped, not wrapped
  // to a positive number.
  if (cutsurplus_p) *cutsurplus_p = static_cast<int>(std::max<int64_t>(rows_left, INT32_MIN));
  if (nzsurplus_p) *nzsurplus_p = nz_left;
  return rows_left < 0 || nz_left < 0 ? VRNERR_NEGATIVE_SURPLUS : 0;
}

int mip_async_progress_inject(Environment *env, vrnlp **lp_p, double value) {
  vrnlp *lp = lp_p ? *lp_p : nullptr;
  if (!lp_is_valid(lp)) return VRNERR_NAME_NOT_FOUND;
  MipObject *mip = nullptr;
  if (lp_has_presolve_data(lp)) {
    vrnlp *pp = nullptr;
    // Failing to get the presolved problem is not an error here; mip stays null and the problem's
    // own MIP object is tried next.
    if (!pre_get_presolved_problem(env, lp, &pp) && lp_is_valid(pp) && pp->mip) mip = pp->mip->mip_object;
  }
  if (!mip && lp->mip) mip = lp->mip->mip_object;
  if (!mip) return VRNERR_NAME_NOT_FOUND;
  return mip_inject_progress_bound(env, mip, value);
}

int mip_get_run_statistics(Environment *env, vrnlp *lp, MipRunStatistics *out) {
  if (!lp || !lp_is_mip(lp) || !mip_has_mip_solution(lp)) return 1;
  // The records of the searches: on the presolved problem while it lives,
  // on the problem itself when the search ran there or the presolved
  // problem was discarded (it leaves them to the problem).
  const void *records = lp->run_record;
  if (lp_has_presolve_data(lp)) {
    vrnlp *pp = nullptr;
    if (!pre_get_presolved_problem(env, lp, &pp) && lp_is_valid(pp) && pp->run_record) records = pp->run_record;
  }
  if (!records) return 1;
  const auto *list = static_cast<const RunRecordList *>(records);
  RunSummaryValues v;
  mip_summarise_runs(list, &v);
  *out = MipRunStatistics{};
  out->root_cut_bound = v.last_root_bound;
  out->root_first_bound = v.first_bound;
  out->phase1_seconds = v.cut_loop_seconds;
  out->root_seconds = v.root_seconds;
  out->phase1_ticks = v.cut_loop_ticks;
  out->root_ticks = v.root_ticks;
  out->root_cut_counter = v.last_root_iterations;
  out->root_first_counter = v.first_iterations;
  // A single run record gives 0 here, so the value counts the records after the first.
  out->run_records_less_one = list->count - 1;
  int64_t cuts = 0;
  for (int i = 0; i < list->count; ++i)
    if (list->records[i]) cuts += list->records[i]->root_cuts;
  out->cuts_added = cuts;
  out->start_cols = v.columns;
  out->start_rows = v.rows;
  const MipObject *mip = mip_result_object(lp);
  out->search_counter = mip ? mip->counters[2] : -1;
  out->incumbent_found_at = mip && mip_problem_has_incumbent(lp) ? mip_incumbent_found_at(mip->incumbent) : -1;
  return 0;
}
