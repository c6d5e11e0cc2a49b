// reformulated: the MIP search on a reformulated copy of a problem with
// general constraints: the copy is made (gc/gc.h), solved, and its incumbent
// and pool solutions are repaired and carried back to the problem, and so are
// the MIP starts the search rebuilt from them.
#include "mip/driver/reformulated.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "gc/gc.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/driver/optimize.h"
#include "mip/records/solution_pool.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The solutions the search kept in the copy's pool go to lp's pool: the
// Repairs the directions the analysis dropped in a solution x of copy (whose
// columns begin with lp's): their indicator columns move to the values that
// satisfy them, the resultants of the linearizations that keep only one side
// (a minimum or maximum without binaries, a piecewise-linear function by
// tangents) move onto the values their constraints define, and *z (objective
// times sense_factor) follows lp's objective.  Only columns of lp can move,
// and only where nothing but the dropped direction or the relaxed side held
// them.
int repair_dropped_directions(Environment *env, vrnlp *copy, const vrnlp *lp, double *x, double *z,
                              double sense_factor) {
  const int n = lp->data->ncols;
  double *before = mem_alloc_n<double>(env, std::max(n, 1));
  if (!before) return VRNERR_NO_MEMORY;
  // The columns the aggregation eliminated from copy take their defined
  // values (copy's objective already counts them through their definitions).
  int st = gcagg_recompute_definitions(env, copy, x);
  if (st) {
    mem_free(env->allocator, &before);
    return st;
  }
  std::copy(x, x + n, before);
  // Every handler's recompute, the last registered first (the dropped
  // directions of the indicators among them).
  st = gc_recompute_aux_columns(env, copy, x);
  if (st) {
    mem_free(env->allocator, &before);
    return st;
  }
  double delta = 0;
  for (int j = 0; j < n; ++j)
    if (x[j] != before[j]) delta += lp->data->obj[j] * (x[j] - before[j]);
  mem_free(env->allocator, &before);
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n));
  *z += sense_factor * delta;
  return 0;
}

// Hands the repaired incumbent of copy's search to lp (objective kept in
// the minimisation form).
int repair_incumbent(Environment *env, vrnlp *copy, const vrnlp *lp, IncumbentHolder *holder) {
  IncumbentRecord *r = nullptr;
  if (!holder || !mip_incumbent_exists(holder, &r) || !r || !r->has_values || !r->x ||
      holder->column_count < lp->data->ncols)
    return 0;
  return repair_dropped_directions(env, copy, lp, r->x, &r->objective, lp->data->objsen < 0 ? -1.0 : 1.0);
}

// copy's columns begin with lp's, so each solution is its first n values, and
// its objective is lp's (the added columns cost nothing).
int carry_pool_solutions(Environment *env, vrnlp *copy, vrnlp *lp) {
  if (env->mip_params->solnpoolcapacity <= 0) return 0;
  SolutionPool *from = mip_problem_pool(copy, nullptr);
  if (!from || from->count == 0) return 0;
  SolutionPool *to = nullptr;
  int st = mip_pool_create(env, lp, 1, &to);
  if (st || !to) return st;
  double *x = mem_alloc_n<double>(env, std::max(from->column_count, 1));
  if (!x) return VRNERR_NO_MEMORY;
  const int n = lp->data->ncols;
  for (int k = 0; k < from->count && !st && from->column_count >= n; ++k) {
    double z = 0;
    int result = 0;
    st = mip_pool_read_solution(env, from, k, x, &z);
    if (!st) st = repair_dropped_directions(env, copy, lp, x, &z, 1.0);
    if (!st) st = mip_pool_add_solution(env, lp, to, x, 0, k == 0 && from->front_incumbent, z, &result);
  }
  if (!st) to->front_incumbent = to->front_incumbent || from->front_incumbent;
  mem_free(env->allocator, &x);
  return st;
}

// Adds to `to` one start of count entries with the effort level and name of
// start k of s.  The add reads -1 as 0: a start rebuilt from solutions stays
// one.
int add_start_like(Environment *env, vrnlp *to, const MipStartStore *s, int k, int64_t count, const int *ind,
                   const double *val) {
  const int64_t beg = 0;
  const int effort = std::max(s->effort[k], 0);
  const char *name = s->names ? util_get_name(s->names, k) : nullptr;
  int st = mip_add_mip_starts(env, to, 1, count, &beg, ind, val, &effort, name ? &name : nullptr);
  MipStartStore *d = mip_start_store(to);
  if (!st && d && s->effort[k] == -1) d->effort[d->count - 1] = -1;
  return st;
}

// The MIP starts of lp go to copy, so that its search processes them: a start
// that gives every column of lp a value is completed with the values the
// reformulation's handlers fill into the auxiliary columns (each handler
// writes its own; a column that none writes is left out); another start
// keeps its entries for the start processing to complete.  On a copy the
// aggregation reduced (aggregated), the columns it eliminated take their
// value there, 0, in every start: the copy's rows hold their definitions, so
// the start is checked as the point where they have their defined values.
// Effort levels (a start rebuilt from solutions included) and names go with
// them.  Starts copy already carries (a clone with lp's starts) are replaced.
int carry_mip_starts(Environment *env, vrnlp *copy, vrnlp *lp, bool aggregated) {
  const MipStartStore *s = mip_start_store(lp);
  if (!s || s->count == 0) return 0;
  int st = 0;
  if (const int had = mip_num_mip_starts(env, copy); had > 0) st = mip_delete_mip_starts(env, copy, 0, had - 1);
  if (st) return st;
  const int n = lp->data->ncols, total = std::max(copy->data->ncols, n);
  constexpr double kUnset = 1e75;
  double *x = mem_alloc_n<double>(env, std::max(total, 1));
  double *val = mem_alloc_n<double>(env, std::max(total, 1));
  int *ind = mem_alloc_n<int>(env, std::max(total, 1));
  // The eliminated columns' values in the aggregated copy (the only handlers
  // it holds are the definitions), kUnset elsewhere.
  double *fixed = aggregated ? mem_alloc_n<double>(env, std::max(total, 1)) : nullptr;
  if (!x || !val || !ind || (aggregated && !fixed)) st = VRNERR_NO_MEMORY;
  if (!st && fixed) {
    for (int j = 0; j < total; ++j) fixed[j] = kUnset;
    st = gc_fill_aux_columns(env, copy, fixed);
  }
  for (int k = 0; k < s->count && !st; ++k) {
    const int entries = s->entry_count[k];
    int covered = 0;
    for (int j = 0; j < total; ++j) x[j] = kUnset;
    for (int e = 0; e < entries; ++e) {
      const int j = s->indices[k][e];
      if (j < n && x[j] == kUnset && std::fabs(s->values[k][e]) < 1e19) ++covered;
      if (j < total) x[j] = s->values[k][e];
    }
    if (covered == n) st = gc_fill_aux_columns(env, copy, x);
    for (int j = 0; fixed && j < total; ++j)
      if (x[j] != kUnset && fixed[j] != kUnset) x[j] = fixed[j];
    int64_t count = 0;
    for (int j = 0; j < total && !st; ++j)
      if (x[j] != kUnset) {
        ind[count] = j;
        val[count++] = x[j];
      }
    clk_charge(env_counter(env), 3u * static_cast<uint64_t>(total) + 2u * static_cast<uint64_t>(entries));
    if (!st) st = add_start_like(env, copy, s, k, count, ind, val);
  }
  mem_free(env->allocator, &x);
  mem_free(env->allocator, &val);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &fixed);
  return st;
}

// Where copy's run rebuilt its MIP starts from the solutions its start
// processing gave, those starts replace lp's, as a run on lp itself would
// leave them: each is repaired as copy's solutions are (the eliminated
// columns take their defined values, the dropped indicator directions hold)
// and keeps lp's columns only, with its effort level (-1) and name.  A rebuild
// that left copy without starts leaves lp without them.  The values copy's
// run retained for the repair heuristic go to lp with copy's search object
// as they are, as wide as copy's columns (lp's come first): a later run
// takes that object back to copy.
int carry_back_mip_starts(Environment *env, vrnlp *copy, vrnlp *lp) {
  MipObject *cm = copy->mip ? copy->mip->mip_object : nullptr;
  if (!cm || !cm->starts_rebuilt || !lp->mip) return 0;
  const int n = lp->data->ncols, total = std::max(copy->data->ncols, n);
  int st = 0;
  mip_free_mip_starts(env, &lp->mip->starts);
  const MipStartStore *s = mip_start_store(copy);
  if (!s || s->count == 0) return st;
  double *x = mem_alloc_n<double>(env, std::max(total, 1));
  int *ind = mem_alloc_n<int>(env, std::max(n, 1));
  if (!x || !ind) st = VRNERR_NO_MEMORY;
  for (int j = 0; !st && j < n; ++j) ind[j] = j;
  for (int k = 0; k < s->count && !st; ++k) {
    std::fill(x, x + total, 0.0);
    for (int e = 0; e < s->entry_count[k]; ++e)
      if (s->indices[k][e] < total) x[s->indices[k][e]] = s->values[k][e];
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(total + s->entry_count[k]));
    double z = 0;
    st = repair_dropped_directions(env, copy, lp, x, &z, 1.0);
    if (!st) st = add_start_like(env, lp, s, k, n, ind, x);
  }
  mem_free(env->allocator, &x);
  mem_free(env->allocator, &ind);
  return st;
}

// The reformulated copy a run left on lp with its search object, taken back
// for the next run: the object returns to the copy (lp keeps none while the
// copy's search runs), and so do its run records; the copy is listed in the
// environment again for the run (a kept copy belongs to the object alone).
// Null when lp holds no such object (a first run, or a change of lp freed
// it), or with *status 1001 when the copy cannot be listed (lp keeps it).
vrnlp *take_kept_copy(Environment *env, vrnlp *lp, bool *aggregated, int *status) {
  MipObject *kept = lp->mip ? lp->mip->mip_object : nullptr;
  vrnlp *copy = kept ? kept->search_copy : nullptr;
  if (!copy || !copy->mip || copy->mip->mip_object) return nullptr;
  if ((*status = env_register_object(env, ENV_OBJ_PROBLEM, copy))) return nullptr;
  *aggregated = kept->search_copy_aggregated != 0;
  kept->search_copy = nullptr;
  kept->search_copy_aggregated = 0;
  std::swap(lp->mip->mip_object, copy->mip->mip_object);
  std::swap(lp->run_record, copy->run_record);
  return copy;
}

}  // namespace

int gc_optimize_reformulated(Environment *env, vrnlp *lp, Stopwatch *caller_total, Stopwatch *caller_search) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // A problem whose last run ended with a final status is not solved again.
  if (lp->mip && lp->mip->mip_object && lp->mip->mip_object->final_status != 0) {
    lp->solnstat = lp->mip->mip_object->final_status;
    return 0;
  }
  // An unchanged problem is searched again on the copy its last run left
  // (a search a limit stopped there is taken up); otherwise a new copy is
  // made.
  bool aggregated = false;
  vrnlp *copy = take_kept_copy(env, lp, &aggregated, &st);
  if (st) return st;
  if (!copy) {
    // What the aggregation does to the copy is decided on lp itself.
    const int aggregation = lp->attachments ? -1 : gcagg_presolve_mode(lp);
    // A problem with a quadratic objective or quadratic constraints is copied
    // whole (unscaled, with both), so that the search sees its quadratic parts.
    copy = lp->qp || lp->qconstrs ? lp_clone_prob(env, lp, &st) : lp_clone_core(env, lp, &st);
    if (!copy) return st;
    // The user's priority order goes with the copy (its columns are lp's).
    const PriorityOrder *order = lp->mip ? lp->mip->order : nullptr;
    if (order && order->count > 0)
      st = mip_copy_order(env, copy, order->count, order->indices, order->priorities, order->directions);
    if (!st) st = gc_reformulate_constraints(env, copy, nullptr, 0, nullptr);
    // Quadratic equalities (and an epigraph objective) leave the copy; the
    // aggregation leaves a copy that holds definitions of its reformulation
    // as it is.
    aggregated = aggregation >= 0 && !copy->attachments;
    if (!st) st = gcagg_aggregate_search_copy(env, copy, aggregation);
  }
  if (!st) st = carry_mip_starts(env, copy, lp, aggregated);
  // The starts count as rebuilt only where this run rebuilds them (a run
  // that takes a stopped search up processes none).
  if (!st && copy->mip && copy->mip->mip_object) copy->mip->mip_object->starts_rebuilt = 0;
  if (!st) st = mip_optimize(env, copy, caller_total, caller_search);
  if (!st && !lp->mip) st = mip_reset_problem_mip_data(env, lp);
  if (!st && copy->mip && copy->mip->mip_object)
    st = repair_incumbent(env, copy, lp, copy->mip->mip_object->incumbent);
  if (!st) st = carry_pool_solutions(env, copy, lp);
  if (!st) st = carry_back_mip_starts(env, copy, lp);
  if (!st && copy->mip) {
    // The copy's search object, incumbent included, becomes lp's: the copy's
    // columns begin with lp's, in lp's order.
    std::swap(lp->mip->mip_object, copy->mip->mip_object);
    // Its run records go with it: the open nodes it keeps after a stop
    // (node or time limit) report to them when they are freed.
    std::swap(lp->run_record, copy->run_record);
    lp->solnstat = copy->solnstat;
    // lp's previous object (with the copy of its own last run) goes now.
    mip_free_mip_object(env, &copy->mip->mip_object);
    MipObject *mine = lp->mip->mip_object;
    if (mine && mine->final_status == 0) {
      // A run a limit stopped leaves the copy with the object for the next
      // run, which takes the search up; it is freed with the object: by
      // that run, by any change of lp, or with lp.  The incumbent's link to
      // the problem searched (its reduced-cost fixings) stays valid as long,
      // and a search taken up goes on with it.
      // It leaves the environment's list, so that only the object frees it
      // (closing the environment frees lp, and the copy with it).
      env_unregister_object(env, ENV_OBJ_PROBLEM, copy);
      mine->search_copy = copy;
      mine->search_copy_aggregated = aggregated ? 1 : 0;
      copy = nullptr;
    } else if (mine && mine->incumbent) {
      // A finished run is not searched again: the copy goes now.
      mip_incumbent_set_problem_link(mine->incumbent, nullptr, 0);
    }
  }
  lp_free_problem(env, &copy);
  return st;
}
