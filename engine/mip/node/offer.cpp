// offer: offering candidate solutions to the incumbent holder and the
// updates that follow a stored improvement.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

#include "mip/node/offer.h"
#include "mip/records/benders_services.h"
#include "mip/records/best_bound.h"
#include "mip/pools/atomic.h"
#include "mip/node/callback_invoke.h"
#include "mip/node/feasibility.h"
#include "mip/node/lazy.h"
#include "mip/node/presolved_values.h"
#include "mip/records/incumbent.h"
#include "problem/problem.h"
#include "mip/tree/node.h"
#include "mip/records/object.h"
#include "mip/tree/node_queue.h"
#include "mip/node/redcost_fixing.h"
#include "mip/records/run_record.h"
#include "mip/records/search_record.h"
#include "mip/records/solution_check.h"
#include "mip/records/solution_pool.h"
#include "mip/tree/node_store.h"
#include "mip/records/warm_start.h"
#include "presolve/presolve.h"
#include "runtime/runtime.h"

namespace {

std::atomic<IncumbentCheckHook> g_check_hook{nullptr};

// The acceptance of mip_accept_node_incumbent once its candidate values are
// settled (node_lp null: the values are the candidate's).
int accept_checked(MipObject *mip, IncumbentHolder *h, vrnlp *lp, MipSearchRecord *node_record, const double *values,
                   SolutionPool *pool, double z, int presolve_pass, int64_t found_at, int64_t node_number,
                   int64_t aux_counter, IncumbentSearchContext *context, int strict, double *objective_out,
                   int *extra_status, int kind, int heuristic, Environment *env, vrnlp *node_lp, const MipNode *node,
                   int *accepted, int *pool_status, int *result_code);
// The offer of mip_offer_incumbent once its candidate is settled.
int offer_checked(IncumbentHolder *h, Environment *env, vrnlp *original, vrnlp *lp, SolutionPool *pool, double z,
                  int presolve_pass, int64_t found_at, int64_t node_number, int64_t aux_counter, int kind,
                  const double *x, int values_missing, int column_status_count, const int32_t *column_status,
                  int row_status_count, const int32_t *row_status, const WarmStart *warm_start, int skip_limit,
                  int check_original, int *accepted, double *&repaired);

// The test hook's answer on the values the check tested: 1 feasible (no hook,
// or the hook accepts them), 0 rejected.
int hook_feasible(const double *x, int count) {
  const IncumbentCheckHook hook = g_check_hook.load(std::memory_order_acquire);
  return hook && hook(x, count) ? 0 : 1;
}

// Every column of d integer (binary or general integer).
bool all_integer(const ProblemData *d) {
  if (!d->ctype) return false;
  for (int j = 0; j < d->ncols; ++j)
    if (d->ctype[j] != 'B' && d->ctype[j] != 'I') return false;
  return true;
}

// Every column of the node LP is fixed (bounds within 1e-10, unscaled): the
// node holds one point.
bool every_column_fixed(Environment *env, const vrnlp *node_lp) {
  const ProblemData *d = node_lp->data;
  const double *scale = d->colscale_applied;
  int j = 0;
  for (; j < d->ncols; ++j) {
    const double width = d->ub[j] - d->lb[j];
    if ((scale ? width / scale[j] : width) > 1e-10) break;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(std::min(j + 1, std::max(d->ncols, 1))));
  return j == d->ncols;
}

// A values array of the candidate's own, freed on every way out.
struct OwnedValues {
  Environment *env;
  double *values;
  ~OwnedValues() { mem_free(env->allocator, &values); }
};

// The working pool's offer of a candidate x of lp (objective z in the
// minimisation form), which the pool maps back to its problem's columns; for
// a candidate repaired on the original model, mapped (the original's columns)
// is the point it stands for and goes to the pool instead.
int pool_offer(Environment *env, vrnlp *lp, vrnlp *original, SolutionPool *pool, const double *x, const double *mapped,
               double z, int *result) {
  if (!mapped) return mip_pool_offer_solution(env, lp, pool, x, 1, z, result);
  *result = 0;
  const vrnlp *holder = lp ? lp->pool_holder : nullptr;
  if (!holder || holder != original || pool->column_count != original->data->ncols) return 0;
  return mip_pool_offer_solution(env, lp, pool, mapped, 0, holder->data->objsen * z, result);
}

// Some integer column of the presolved point x (the presolved problem's
// column types) lies off its integer value within the integrality tolerance.
bool has_integer_noise(const ProblemData *reduced, const double *x, double e) {
  const char *rt = reduced->ctype;
  for (int k = 0; k < reduced->ncols; ++k)
    if (rt[k] == 'B' || rt[k] == 'I' || rt[k] == 'N') {
      const double r = std::round(x[k]);
      if (r != x[k] && std::fabs(x[k] - r) <= e) return true;
    }
  return false;
}

// Whether a candidate x of lp (reduced: the presolved problem's data; z its
// objective in the minimisation form) is worth the LP that repairs it: z lies
// below the incumbent's objective of h, and its integer columns do not round
// to those of the incumbent (whose integer values the repair would only take
// again).  With settles 1 the candidate's repair settles its node (its LP
// point was refused): the repair of the incumbent's integer values may still
// give a better point than the incumbent, so only z is compared; so it is
// for a node's own point (node_point 1), whose refusal must be judged by the
// repair: skipped, it would close a node that may hold a point better than
// the incumbent with the incumbent's integer values.
bool repair_worth(Environment *env, IncumbentHolder *h, const ProblemData *reduced, const double *x, double z,
                  bool settles, bool node_point) {
  if (!h) return true;
  if (!(z < mip_incumbent_objective(h))) return false;
  if (settles || node_point) return true;
  bool same = false;
  thr_rwlock_read(env, h->lock);
  const IncumbentRecord *r = h->current;
  if (r->has_values && !r->values_missing && r->x && h->column_count >= reduced->ncols) {
    same = true;
    const char *rt = reduced->ctype;
    for (int k = 0; k < reduced->ncols && same; ++k)
      if (rt[k] == 'B' || rt[k] == 'I' || rt[k] == 'N') same = std::round(x[k]) == std::round(r->x[k]);
  }
  thr_rwlock_unlock(h->lock);
  clk_charge(env_counter(env), static_cast<uint64_t>(reduced->ncols));
  return !same;
}

// The check against the original model: *rejected 1 when x fails it.  With an
// original problem that holds presolve data, x is mapped back and tested there
// (print: the two-part message on the results channel); otherwise, under
// numerical emphasis, x is tested on the problem itself.  A point whose
// integer columns carry noise stands for the point with those columns
// rounded: it passes when that point holds.  When the rounded point misses an
// original row (only the noise held it: a row of large coefficients takes a
// noise of 1e-6 as a whole unit), *repair 1: the candidate stands or falls by
// the repair of repair_candidate, which its caller makes once its other
// checks have passed.  On a model of integer columns alone the rounded point
// must hold.  The message goes out when the check was asked for.
//
// The presolved problem's rows and bounds accept points that no original
// point stands for: a row presolve divided or turned into a bound takes a
// noise its original refuses, and integer columns within the integrality
// tolerance of their values can hold a row with large coefficients through
// their noise alone.  Such a point, taken as the incumbent, would prune the
// tree by a value no solution has and be dropped when the run maps it back,
// so the check runs for every presolved search.  Hidden parameter 2087 and
// numerical emphasis ask for it explicitly, and then its work is counted as
// it always was; otherwise it runs outside the work count, so that a search
// whose points all hold takes its deterministic course unchanged.  The
// rounding of a point that holds as found is never counted.
int check_original_model(Environment *env, vrnlp *original, vrnlp *lp, const double *x, bool print, int count,
                         int *rejected, int *repair) {
  *rejected = 0;
  *repair = 0;
  if (!x) return 0;
  const bool asked = env->mip_params->check_incumbents_unpresolved == 1 || env->lp_params->numericalemphasis == 1;
  const bool presolved = original && lp_has_presolve_data(original);
  int feasible = 1, st = 0;
  if (presolved) {
    std::optional<ClkUncountedScope> uncounted;
    if (!asked) uncounted.emplace(env);
    const ProblemData *od = original->data;
    double *xo = static_cast<double *>(mem_alloc_array(env, std::max(od->ncols, 1), sizeof(double)));
    if (!xo) return VRNERR_NO_MEMORY;
    st = post_uncrush_x(env, original, xo, x, od->ncols);
    if (!st)
      st = brn_check_solution_feasible(env, original, od->ctype, od->sos,
                                       static_cast<const IndicatorSet *>(od->indicators), od->gconstrs, xo, &feasible);
    const vrnlp *reduced = original->presolve->reduced;
    const bool roundable = reduced && reduced->data->ctype && lp && lp->data && reduced->data->ncols <= lp->data->ncols;
    if (!st && roundable && has_integer_noise(reduced->data, x, env->mip_params->epint)) {
      int rounded = 0;
      if (!feasible || all_integer(od)) {
        st = post_uncrush_rounded_mip(env, original, x, xo, &rounded, nullptr);
      } else {
        ClkUncountedScope quiet(env);
        st = post_uncrush_rounded_mip(env, original, x, xo, &rounded, nullptr);
      }
      if (!st && rounded) {
        feasible = 1;
      } else if (!st && all_integer(od)) {
        feasible = 0;
      } else if (!st) {
        *repair = 1;
        feasible = 1;
      }
    }
    if (!st && feasible && !*repair) feasible = hook_feasible(xo, od->ncols);
    mem_free(env->allocator, &xo);
    if (!st && !feasible && print && asked) {
      msg_printf(env, env->channel_ptr[2], "Integer feasible solution rejected --- ");
      msg_printf(env, env->channel_ptr[2], "infeasible on original model\n");
    }
  } else if (lp_is_valid(lp)) {
    const ProblemData *d = lp->data;
    if (env->lp_params->numericalemphasis == 1) {
      st = brn_check_solution_feasible(env, lp, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                       d->gconstrs, x, &feasible);
      if (!st && feasible) feasible = hook_feasible(x, d->ncols);
    }
    // A search on the problem itself: the same rule for a point with
    // integer noise, on the problem's own rows, outside the work count.
    if (!st && feasible && d->ctype && count == d->ncols && has_integer_noise(d, x, env->mip_params->epint)) {
      ClkUncountedScope quiet(env);
      double *rounded = mem_alloc_n<double>(env, std::max(d->ncols, 1));
      if (!rounded) return VRNERR_NO_MEMORY;
      int moved = 0, holds = 0;
      st = post_round_point_mip(env, lp, x, rounded, &moved, &holds);
      mem_free(env->allocator, &rounded);
      if (!st && moved && !holds) {
        if (all_integer(d)) feasible = 0;
        else *repair = 1;
      }
    }
  }
  if (!st && !feasible) {
    *rejected = 1;
    *repair = 0;
  }
  return st;
}

// The repair check_original_model asked for (*repair 1) of the candidate x
// of lp (objective z): the continuous columns of the original model (of lp
// itself when original holds no presolve data) solved again with the integer
// columns fixed at their roundings (post_repair_rounded_mip).  *holds 1 when
// that gives a point that holds on that model, *value its objective in the
// minimisation form, which the candidate then takes: it counts with the value
// of the point it stands for, never with the one its noise gave.  The point
// goes to *point (allocated here, the repaired model's columns; the caller
// frees it); on lp itself (*on_lp 1) the candidate becomes that point.  A
// candidate not worth the LP (repair_worth) does not hold.  The LP is part of
// the search's work; the mapping back and the rounding before it are counted
// as the check's are.  settles 1: the candidate is a node LP point that the
// problem's own rows refused (the LP ended without its unscaled check); it is
// solved again as above on lp itself (*on_lp 1, also after a presolve),
// whether or not its rounding holds, so that the node is settled by the best
// point its integer values give, not closed on the refusal.  node_point 1:
// x is a node's own point, repaired even when its integer values are the
// incumbent's (repair_worth).  *proven 1 when the repair proved that no
// point completes the rounding (post_repair_rounded_mip found the fixed part
// infeasible, or the rounding without continuous columns failing): only then
// does the refusal judge the integer values.
int repair_candidate(Environment *env, vrnlp *original, vrnlp *lp, const double *x, IncumbentHolder *h, double z,
                     bool print, bool settles, bool node_point, int *holds, double *value, double **point,
                     int *on_lp, int *proven) {
  *holds = 0;
  *on_lp = 0;
  *point = nullptr;
  *proven = 0;
  const bool asked = env->mip_params->check_incumbents_unpresolved == 1 || env->lp_params->numericalemphasis == 1;
  const bool presolved = original && lp_has_presolve_data(original);
  // A point refused at its node is settled on lp itself (the problem whose
  // rows refused it); its caller checks the settled point on the original.
  const bool on_original = presolved && !settles;
  vrnlp *model = on_original ? original : lp;
  const ProblemData *od = model->data;
  double *xo = static_cast<double *>(mem_alloc_array(env, std::max(od->ncols, 1), sizeof(double)));
  if (!xo) return VRNERR_NO_MEMORY;
  int st = 0, rounded = 0;
  bool worth = false;
  {
    std::optional<ClkUncountedScope> uncounted;
    if (!asked || !presolved) uncounted.emplace(env);
    worth = repair_worth(env, h, presolved ? original->presolve->reduced->data : lp->data, x, z, settles,
                         node_point);
    int moved = 0;
    if (worth && on_original) st = post_uncrush_rounded_mip(env, original, x, xo, &rounded, nullptr);
    else if (worth) st = post_round_point_mip(env, lp, x, xo, &moved, &rounded);
  }
  // The rounded point that check_original_model saw missing a row, or the
  // rounding of a point refused at its node (whose continuous columns are
  // the node LP's, off by what the refusal measured).
  if (!st && worth && (!rounded || settles)) {
    int undecided = 1;
    st = post_repair_rounded_mip(env, model, xo, holds, value, &undecided);
    *proven = !st && !*holds && !undecided ? 1 : 0;
  }
  if (!st && *holds && !(presolved && settles)) *holds = hook_feasible(xo, od->ncols);
  if (!st && *holds) {
    *point = xo;
    xo = nullptr;
    *on_lp = on_original ? 0 : 1;
  }
  mem_free(env->allocator, &xo);
  if (!st && !*holds && print && asked) {
    msg_printf(env, env->channel_ptr[2], "Integer feasible solution rejected --- ");
    msg_printf(env, env->channel_ptr[2], "infeasible on original model\n");
  }
  return st;
}

// The point xo (original's columns) that the repair on the original model
// gave a presolved candidate, brought into the search's problem lp: the
// crush of xo, taken only where it is exact (it maps back to xo and holds on
// lp), so that the holder keeps the repaired values beside the repaired
// objective; *crushed (allocated here, lp's columns; the caller frees it)
// stays null when it is not (a column presolve merged or substituted takes
// no value the crush can recover), and the holder then keeps the candidate's
// own values, which the postsolve repairs again in the same way.
int crush_repaired(Environment *env, vrnlp *original, vrnlp *lp, const double *xo, double **crushed) {
  *crushed = nullptr;
  const vrnlp *reduced = original->presolve ? original->presolve->reduced : nullptr;
  if (!reduced || reduced != lp || !xo) return 0;
  const ProblemData *od = original->data, *d = lp->data;
  const int n = std::max(d->ncols, 1), no = std::max(od->ncols, 1);
  double *px = mem_alloc_n<double>(env, n);
  double *back = mem_alloc_n<double>(env, no);
  int st = px && back ? 0 : VRNERR_NO_MEMORY;
  // A record the crush refuses (a dual form, cones) leaves the values as
  // they were.
  if (!st && post_crush_x(env, original, xo, px)) st = -1;
  if (!st && post_uncrush_x(env, original, back, px, od->ncols)) st = -1;
  bool exact = !st;
  for (int j = 0; exact && j < od->ncols; ++j)
    exact = std::fabs(back[j] - xo[j]) <= 1e-9 * std::max(1.0, std::fabs(xo[j]));
  if (!st) clk_charge(env_counter(env), 2 * static_cast<uint64_t>(od->ncols));
  int holds = 0;
  if (exact)
    st = brn_check_solution_feasible(env, lp, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                     d->gconstrs, px, &holds);
  if (!st && exact && holds) {
    *crushed = px;
    px = nullptr;
  }
  mem_free(env->allocator, &px);
  mem_free(env->allocator, &back);
  return st < 0 ? 0 : st;
}

}  // namespace

void mip_set_incumbent_check_hook(IncumbentCheckHook hook) { g_check_hook.store(hook, std::memory_order_release); }

// ---------------------------------------------------------------------------
// Improvement updates

void mip_incumbent_improved(IncumbentHolder *h, Environment *env) {
  mip_atomic_store(h->improvement_count, mip_atomic_load(h->improvement_count) + 1);
  MipObject *mip = h->mip_link;
  const IncumbentRecord *r = h->current;
  if (mip) {
    mip->incumbent_objective = r->objective;
    const int n = mip->root_infeasibility_count;
    const double s = mip->root_infeasibility_sum;
    if (n >= 1 && s > 1e-13) {
      const double g = std::max(0.0, r->objective - mip->root_objective);
      mip->degradation_per_column = g / n;
      mip->degradation_per_unit = g / s;
    }
    const NodeStore *store = mip->node_store;
    if (store && !mip_tree_is_empty(store) &&
        ((store->node_select == 2 && store->variable_select != 4) || store->node_select == 3 ||
         store->node_select == 4))
      mip_queue_rekey(env, mip);
  }
  if (h->problem_link && mip) {
    SymmetryGroup *group = nullptr;
    if (!h->skip_symmetry && h->problem_link->mip)
      group = static_cast<SymmetryGroup *>(h->problem_link->mip->symmetry.current);
    brn_fix_by_root_reduced_costs(env, h->problem_link, mip, group, 1,
                                  h->prune_by_incumbent ? r->cutoff : r->limit);
  }
  if (mip && h->prune_by_incumbent && env->mip_params->pool_limit_only == 0 && mip->node_store) {
    mip_prune_tree(env, mip->node_store, mip, r->cutoff);
    mip_tree_refresh_best_bound(mip->node_store, env_counter(env));
  }
}

void mip_incumbent_prune_nodes(Environment *env, IncumbentHolder *h) {
  MipObject *mip = h->mip_link;
  if (!mip || !h->prune_by_incumbent || env->mip_params->pool_limit_only != 0 || !mip->node_store) return;
  mip_prune_tree(env, mip->node_store, mip, mip_incumbent_cutoff_unlocked(h));
  mip_tree_refresh_best_bound(mip->node_store, env_counter(env));
}

// ---------------------------------------------------------------------------
// Offers

int mip_offer_incumbent(IncumbentHolder *h, Environment *env, vrnlp *original, vrnlp *lp, SolutionPool *pool, int,
                        double z, int presolve_pass, int64_t found_at, int64_t node_number, int64_t aux_counter,
                        int kind, const double *x, int values_missing, int column_status_count,
                        const int32_t *column_status, int row_status_count, const int32_t *row_status,
                        const WarmStart *warm_start, int skip_limit, int check_original, int *accepted) {
  *accepted = 0;
  // A candidate of a linearised objective has its product columns made the
  // products of its factors, and its objective is the one at that point.
  double *polished = nullptr;
  MipObject *linked = h ? h->mip_link : nullptr;
  if (x && values_missing == 0 && linked && linked->quad_problem) {
    const int n = linked->quad_problem->data->ncols;
    if (n != h->column_count) return 0;
    if (!(polished = mem_alloc_n<double>(env, std::max(n, 1)))) return VRNERR_NO_MEMORY;
    std::memcpy(polished, x, sizeof(double) * static_cast<size_t>(n));
    int first = 0, second = 0, unchanged = 0;
    double value = z;
    cut_polish_quadratic_incumbent(env, linked, lp, linked->quad_problem, nullptr, polished, &value, &first, &second,
                                   &unchanged);
    if (!unchanged) z = value;
    x = polished;
  }
  double *repaired = nullptr;
  const int st = offer_checked(h, env, original, lp, pool, z, presolve_pass, found_at, node_number, aux_counter, kind,
                               x, values_missing, column_status_count, column_status, row_status_count, row_status,
                               warm_start, skip_limit, check_original, accepted, repaired);
  mem_free(env->allocator, &repaired);
  mem_free(env->allocator, &polished);
  return st;
}

namespace {

int offer_checked(IncumbentHolder *h, Environment *env, vrnlp *original, vrnlp *lp, SolutionPool *pool, double z,
                  int presolve_pass, int64_t found_at, int64_t node_number, int64_t aux_counter, int kind,
                  const double *x, int values_missing, int column_status_count, const int32_t *column_status,
                  int row_status_count, const int32_t *row_status, const WarmStart *warm_start, int skip_limit,
                  int check_original, int *accepted, double *&repaired) {
  if (!skip_limit && lp && z > mip_incumbent_limit(h)) return 0;
  int repair = 0, on_lp = 0;
  OwnedValues crushed{env, nullptr};
  if (check_original == 1) {
    int rejected = 0;
    int st = check_original_model(env, original, lp, x, true, h->column_count, &rejected, &repair);
    if (st) return st;
    if (rejected) return 0;
    if (repair) {
      int holds = 0;
      int proven = 0;
      if ((st = repair_candidate(env, original, lp, x, h, z, true, false, false, &holds, &z, &repaired, &on_lp,
                                 &proven)))
        return st;
      if (!holds || (!skip_limit && lp && z > mip_incumbent_limit(h))) return 0;
      // The repaired point is not the one the statuses and warm start
      // describe.  On the original model it is stored in the presolved
      // space where its crush is exact.
      if (!on_lp && repaired && lp && lp->data->ncols == h->column_count &&
          (st = crush_repaired(env, original, lp, repaired, &crushed.values)))
        return st;
      if (on_lp || crushed.values) {
        x = on_lp ? repaired : crushed.values;
        column_status_count = row_status_count = 0;
        column_status = row_status = nullptr;
        warm_start = nullptr;
      }
    }
  }
  // The working pool receives x (its own rules decide) whether or not it
  // becomes the incumbent.  It is offered first: a pool that fails (out of
  // memory) fails the offer before the holder changes, so that a failed offer
  // never leaves a new incumbent behind.
  if (pool && values_missing == 0 && x) {
    int result = 0;
    const double *mapped = repair && !on_lp ? repaired : nullptr;
    const int st = pool_offer(env, lp ? lp : original, original, pool, x, mapped, z, &result);
    if (st) return st;
  }
  WarmStart *clone = nullptr;
  thr_rwlock_write(env, h->lock);
  IncumbentRecord *r = h->current;
  if (z < r->objective) {
    const double c = mip_cutoff_for_objective(env, h, 0, z);
    clone = mip_clone_warmstart(env, warm_start);
    mip_push_incumbent_history(r, env_counter(env));
    mip_incumbent_store_record(env, r, h->column_count, presolve_pass, found_at, node_number, z, c, aux_counter,
                               kind, x, values_missing, column_status_count, column_status, row_status_count,
                               row_status, clone);
    clone = nullptr;
    mip_incumbent_improved(h, env);
    *accepted = 1;
  }
  thr_rwlock_unlock(h->lock);
  mip_free_warmstart(env, &clone);
  return 0;
}

}  // namespace

int mip_accept_node_incumbent(MipObject *mip, IncumbentHolder *h, vrnlp *lp, MipSearchRecord *node_record,
                              SolutionPool *pool, int, double z, int presolve_pass, int64_t found_at,
                              int64_t node_number, int64_t aux_counter, IncumbentSearchContext *context,
                              int strict, double *objective_out, int *extra_status, int kind, int heuristic,
                              Environment *env, vrnlp *node_lp, const MipNode *node, int *accepted,
                              int *pool_status, int *result_code) {
  *accepted = 0;
  if (objective_out) *objective_out = 1e75;
  auto code = [&](int k) {
    if (result_code) *result_code = k;
    return 0;
  };
  const double *values = node_record ? node_record->lp_x : nullptr;
  // Whether a refusal of the node's own candidate proves that no better point
  // has its integer values, for the branching of the refused node.
  if (node_record && !heuristic) node_record->refusal_proven = 0;
  if (node_record && node_record->word_121) {
    node_record->word_121 = 0;
    return code(5);
  }
  // A node point of a linearised objective becomes a candidate with its
  // product columns made the products of its factors: it is taken from those
  // values, not from the node LP.
  double *polished = nullptr;
  if (values && mip && mip->quad_problem && lp && mip->quad_problem->data->ncols == h->column_count &&
      lp->data->ncols == h->column_count) {
    const int n = h->column_count;
    if (!(polished = mem_alloc_n<double>(env, std::max(n, 1)))) return VRNERR_NO_MEMORY;
    std::memcpy(polished, values, sizeof(double) * static_cast<size_t>(n));
    int first = 0, second = 0, unchanged = 0;
    cut_polish_quadratic_incumbent(env, mip, lp, mip->quad_problem, node_record, polished, nullptr, &first, &second,
                                   &unchanged);
    values = polished;
    if (!unchanged) node_lp = nullptr;
  }
  const int st = accept_checked(mip, h, lp, node_record, values, pool, z, presolve_pass, found_at, node_number, aux_counter,
                                context, strict, objective_out, extra_status, kind, heuristic, env, node_lp, node,
                                accepted, pool_status, result_code);
  mem_free(env->allocator, &polished);
  return st;
}

namespace {

int accept_checked(MipObject *mip, IncumbentHolder *h, vrnlp *lp, MipSearchRecord *node_record, const double *values,
                   SolutionPool *pool, double z, int presolve_pass, int64_t found_at, int64_t node_number,
                   int64_t aux_counter, IncumbentSearchContext *context, int strict, double *objective_out,
                   int *extra_status, int kind, int heuristic, Environment *env, vrnlp *node_lp, const MipNode *node,
                   int *accepted, int *pool_status, int *result_code) {
  auto code = [&](int k) {
    if (result_code) *result_code = k;
    return 0;
  };
  // A refusal that proves that no point with the candidate's integer values
  // is better: a node of the search whose integer columns are all fixed is
  // closed on it.  Every other refusal (the original model's check, a
  // repair without a verdict, the incumbent callback's veto of one point of
  // many) leaves such a node open.
  auto proven = [&]() {
    if (node_record && !heuristic) node_record->refusal_proven = 1;
    return code(5);
  };
  // A Benders master's candidates passed their Benders check in the lazy
  // checks; the full solution of an accepted one reaches the decomposed
  // problem below.
  vrnlp *original = nullptr;
  int repair = 0;
  {
    if (context && context->original && context->original != context->presolved &&
        lp_has_presolve_data(context->original))
      original = context->original;
    int rejected = 0;
    int st = check_original_model(env, original, lp, values, original != nullptr, h->column_count, &rejected, &repair);
    if (st) return st;
    if (rejected) return code(5);
  }
  // A node LP that ended without measuring its unscaled infeasibilities
  // (hidden parameter 1017 above 0, the search's regime) may hold a point
  // that its scaled rows accept and the problem's rows do not (a big-M row
  // off by the product of its coefficient and the feasibility tolerance, or
  // a row of integer columns off by their noise).  Such a point is not taken
  // as it is: once its other checks have passed it is settled like a noisy
  // candidate, by its rounding when that holds, else by the repair with its
  // integer columns fixed, or refused.  Refusing it outright would leave a
  // node whose integer columns are all fixed nothing to branch on, and the
  // node would be closed with the point its values give never offered.
  bool settles = false;
  if (lp && values && env->lp_params->pi_dense_recompute != 0) {
    const ProblemData *d = lp->data;
    int holds = 0;
    int st = brn_check_solution_feasible(env, lp, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                         d->gconstrs, values, &holds);
    if (st) return st;
    if (!holds) {
      if (!d->ctype || lp->data->ncols != h->column_count) return code(5);
      settles = true;
      repair = 1;
    }
  }
  if (h->hold_switch == 1 && node && node->infeasibility_sum == -1 && node->infeasibility_count <= 1 &&
      node->branch_column >= 0 && node->branch_position < 0 && lp) {
    const int j = node->branch_column;
    const double v = std::floor(0.5 + node->branch_value);
    const ProblemData *d = lp->data;
    const double s = d->colscale_applied ? d->colscale_applied[j] : 1.0;
    const double lb = d->lb[j] / s, ub = d->ub[j] / s;
    const double e = env->mip_params->epint;
    if (lb - e < v && v < ub + e) return code(3);
  }
  // Lazy constraints cannot be loaded in this build and node problems never
  // carry quadratic constraints (their copy is refused), so the constraint
  // checks of those stores have nothing to test.
  if (lp && values) z = lp->data->objsen * pre_compute_objective_value(lp, values, env_counter(env));
  // The node LP's optimum past the objective limit bounds the node past it.
  if (lp && z > mip_incumbent_limit(h)) return node_lp ? proven() : code(5);
  // A candidate whose integer noise alone held an original row, once every
  // other check has passed: repaired, with the objective of the point it
  // stands for, or refused.
  OwnedValues repaired{env, nullptr}, crushed{env, nullptr};
  int on_lp = 0;
  if (repair) {
    int holds = 0, repair_proven = 0;
    int st = repair_candidate(env, original, lp, values, h, z, true, settles, node_record && !heuristic, &holds, &z,
                              &repaired.values, &on_lp, &repair_proven);
    if (st) return st;
    // No completion of the rounding, or the best one past the limit, bounds
    // every point of these integer values.
    if (!holds) return repair_proven ? proven() : code(5);
    if (lp && z > mip_incumbent_limit(h)) return proven();
    // On the problem itself the candidate becomes the repaired point, which
    // is not the node LP's; a point repaired on the original model becomes
    // its crush where that is exact.
    if (!on_lp && repaired.values && lp && lp->data->ncols == h->column_count &&
        (st = crush_repaired(env, original, lp, repaired.values, &crushed.values)))
      return st;
    if (on_lp || crushed.values) {
      values = on_lp ? repaired.values : crushed.values;
      node_lp = nullptr;
    }
    // A node point settled on the presolved problem meets the original
    // model's check once more, as the settled point.
    if (settles && original) {
      int rejected = 0, again = 0;
      if ((st = check_original_model(env, original, lp, values, true, h->column_count, &rejected, &again))) return st;
      // The best point of these integer values on the presolved problem
      // missing the original says nothing of the original's own points.
      if (rejected || again) return code(5);
    }
    // The node's point becomes the repaired one, for those who read it after
    // the offer (the report of an accepted point among them): the point the
    // candidate stands for, not the noisy one it was found as.
    if ((on_lp || crushed.values) && node_record && node_record->lp_x && values != node_record->lp_x) {
      std::memcpy(node_record->lp_x, values, sizeof(double) * static_cast<size_t>(h->column_count));
      clk_charge(env_counter(env), 2 * static_cast<uint64_t>(h->column_count));
    }
  }
  if (context && env->mip_params->callbacks.incumbent) {
    const int where = heuristic ? (context->wherefrom == 119 ? 119 : 117) : 111;
    int accept = 1;
    int st = brn_call_incumbent_callback(env, context->callback_data, where, values, &accept, z);
    if (st) return st;
    if (!accept) {
      if (pool_status) *pool_status = -10;
      // The veto judges the point shown: it judges the node only when that
      // point is the node's one point (every column fixed there).
      return node_lp && every_column_fixed(env, node_lp) ? proven() : code(5);
    }
  }
  bool better;
  if (strict == 1 && env->sub_mip_depth == 0) {
    better = z < mip_incumbent_objective(h);
  } else {
    const double v = z + (std::fabs(z) + 1.0) * 1e-10;
    better = mip_incumbent_objective(h) > v;
  }
  if (pool && values) {
    int result = 0;
    int st = pool_offer(env, lp, original, pool, values, repair && !on_lp ? repaired.values : nullptr, z, &result);
    if (pool_status) *pool_status = st;
  }
  int st = 0;
  WarmStart *ws = nullptr;
  bool locked = false;
  if (better) {
    const double c = mip_cutoff_for_objective(env, h, 0, z);
    if (mip && mip->run_record) mip_report_incumbent(env, mip->run_record, 0, z);
    thr_rwlock_write(env, h->lock);
    locked = true;
    IncumbentRecord *r = h->current;
    mip_push_incumbent_history(r, env_counter(env));
    const int32_t *cstat = nullptr, *rstat = nullptr;
    int nc = 0, nr = 0;
    if (node_lp && lp_has_basis(node_lp) && node_lp->start) {
      cstat = node_lp->start->cstat;
      rstat = node_lp->start->rstat;
      nc = node_lp->data->ncols;
      nr = node_lp->data->nrows;
    }
    if (node_lp) st = mip_capture_warmstart(env, node_lp, 1, &ws);
    if (!st) {
      if (node_lp) {
        st = lp_get_x(env, node_lp, r->x, 0, h->column_count - 1);
      } else if (values) {
        std::memcpy(r->x, values, sizeof(double) * static_cast<size_t>(h->column_count));
        clk_charge(env_counter(env), 2 * static_cast<uint64_t>(h->column_count));
      }
    }
    if (!st) {
      mip_incumbent_store_record(env, r, h->column_count, presolve_pass, found_at, node_number, z, c, aux_counter,
                                 kind, r->x, 0, nc, cstat, nr, rstat, ws);
      ws = nullptr;
      mip_incumbent_improved(h, env);
      *accepted = 1;
      if (objective_out) *objective_out = z;
    }
  }
  // A Benders master's accepted candidate: the full solution its candidate
  // separation wrote goes to the decomposed problem, in the order the
  // master's incumbents are accepted (under the holder's lock).
  if (!st && *accepted && mip && mip->benders_master && mip_benders_services.offer_candidate)
    st = mip_benders_services.offer_candidate(env, mip, node_record);
  if (!st && h->hold_switch == 1) code(3);
  if (locked) thr_rwlock_unlock(h->lock);
  mip_free_warmstart(env, &ws);
  if (extra_status) *extra_status = 0;
  return st;
}

}  // namespace

void mip_offer_incumbent_objective(IncumbentHolder *h, Environment *env, int, int presolve_pass, int64_t found_at,
                                   int64_t node_number, double z, int64_t aux_counter, int kind, int *accepted) {
  if (accepted) *accepted = 0;
  thr_rwlock_write(env, h->lock);
  IncumbentRecord *r = h->current;
  if (z < r->objective) {
    const double c = mip_cutoff_for_objective(env, h, 0, z);
    mip_incumbent_store_record(env, r, h->column_count, presolve_pass, found_at, node_number, z, c, aux_counter,
                               kind, nullptr, 0, 0, nullptr, 0, nullptr, nullptr);
    mip_incumbent_improved(h, env);
    if (accepted) *accepted = 1;
  }
  thr_rwlock_unlock(h->lock);
}

void mip_record_objective_incumbent(Environment *env, vrnlp *, MipObject *mip, int, double z) {
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  if (!h) return;
  const double limit = mip_incumbent_limit(h);
  if (!(z < limit && z < std::min(mip_atomic_load(h->current->cutoff), limit))) return;
  thr_rwlock_write(env, h->lock);
  IncumbentRecord *r = h->current;
  if (z < r->objective) {
    const double c = mip_cutoff_for_objective(env, h, 0, z);
    mip_push_incumbent_history(r, env_counter(env));
    mip_incumbent_store_record(env, r, h->column_count, 0, 0, 0, z, c, 0, 0, nullptr, 1, 0, nullptr, 0, nullptr,
                               nullptr);
    mip_incumbent_improved(h, env);
  }
  thr_rwlock_unlock(h->lock);
}

void mip_incumbent_set_objective(Environment *env, IncumbentHolder *h, int kind, double z) {
  thr_rwlock_write(env, h->lock);
  mip_atomic_store(h->current->objective, z);
  mip_atomic_store(h->current->kind, static_cast<int32_t>(kind));
  thr_rwlock_unlock(h->lock);
}

void mip_incumbent_tighten_cutoff(Environment *env, IncumbentHolder *h, double b) {
  thr_rwlock_write(env, h->lock);
  IncumbentRecord *r = h->current;
  double bp = 1e75;
  if (b < r->objective - 1e-10 && b < 1e75) {
    bp = b + 1e-10 + std::fabs(b * 1e-10);
    if (h->node_tolerance == 0 && h->objective_step > 1e-10) {
      // The step rounding of the cutoff rule, applied to the keep-equal value.
      const double s = h->objective_step, base = h->step_offset + h->objective_constant;
      const double k = std::ceil((bp - base) / s - 1e-13);
      bp = std::min(bp, base + s * (k - 1) + std::max(1e-6, std::min(1.0, s) * h->step_tolerance));
    }
  }
  const double i = r->found_at >= 0 ? mip_cutoff_for_objective(env, h, 0, r->objective) : 1e75;
  mip_atomic_store(r->cutoff, std::min({r->limit, r->cutoff, bp, i}));
  thr_rwlock_unlock(h->lock);
}

void mip_incumbent_lower_limit(Environment *env, IncumbentHolder *h, double v) {
  thr_rwlock_write(env, h->lock);
  IncumbentRecord *r = h->current;
  const double vp = mip_cutoff_for_objective(env, h, 1, v);
  mip_atomic_store(r->limit, std::min(r->limit, vp));
  mip_atomic_store(r->cutoff, std::min(r->cutoff, vp));
  thr_rwlock_unlock(h->lock);
}

int mip_incumbent_drop_cut_off(Environment *env, IncumbentHolder *h) {
  thr_rwlock_write(env, h->lock);
  IncumbentRecord *r = h->current;
  const bool drop = r->found_at >= 0 && !(r->objective < r->limit);
  if (drop) {
    mip_incumbent_store_record(env, r, h->column_count, -1, -1, -1, 1e75, r->limit, -1, 0, nullptr, 0, 0, nullptr, 0,
                               nullptr, nullptr);
    mip_atomic_store(r->has_values, 0);
    mip_atomic_store(r->values_missing, 0);
    // The earlier incumbents are no better than the one dropped.
    mip_clear_incumbent_history(h);
  }
  thr_rwlock_unlock(h->lock);
  return drop ? 1 : 0;
}

int mip_settle_incumbent(Environment *env, vrnlp *lp, IncumbentHolder *h) {
  if (!h || !lp_is_valid(lp) || !lp->data->ctype || h->column_count != lp->data->ncols) return 0;
  if (!mip_incumbent_exists(h, nullptr) || !mip_incumbent_has_values(h) || mip_incumbent_values_missing(h, nullptr))
    return 0;
  ClkUncountedScope quiet(env);
  const int n = h->column_count;
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  if (!x) return VRNERR_NO_MEMORY;
  thr_rwlock_read(env, h->lock);
  std::memcpy(x, h->current->x, sizeof(double) * static_cast<size_t>(n));
  thr_rwlock_unlock(h->lock);
  int fits = 0, changed = 0;
  double z = 0;
  int st = has_integer_noise(lp->data, x, env->mip_params->epint) ? post_settle_point_mip(env, lp, x, &fits, &z, &changed)
                                                                  : 0;
  if (!st && fits && changed) {
    thr_rwlock_write(env, h->lock);
    std::memcpy(h->current->x, x, sizeof(double) * static_cast<size_t>(n));
    mip_atomic_store(h->current->objective, z);
    thr_rwlock_unlock(h->lock);
    // No bound lies above the point the user gets.
    if (MipObject *mip = h->mip_link) {
      mip->incumbent_objective = z;
      mip->summary.final_bound = std::min(mip->summary.final_bound, z);
      mip->lower_bound_value = std::min(mip->lower_bound_value, z);
      if (mip->best_bound && mip_best_bound(mip->best_bound) > z) mip_set_best_bound(mip->best_bound, z);
    }
  }
  mem_free(env->allocator, &x);
  return st;
}
