// mipheur5: local branching and the 0-1 local search (see mipheur5.h).
#include "heur/mipheur5.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "heur/mipheur.h"
#include "heur/mipheur4.h"
#include "heur/mipheur7.h"
#include "mip/mipbbusr.h"
#include "mip/mipincumbent.h"
#include "mip/miplog.h"
#include "mip/mipobject.h"
#include "mip/mipresult.h"
#include "mip/mipsearch.h"
#include "mip/mipsubenv.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// ---------------------------------------------------------------------------
// Id 29: local branching

int heur_local_branching(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                         MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int thread_slot,
                         int, int64_t) {
  *found = 0;
  *objective = 1e75;
  // Each round adds one row to a child problem that limits how many binaries may differ from the
  // incumbent, then solves it repeatedly under a falling cutoff. Points that beat the cutoff are
  // completed on the node LP by heur_solve_with_fixings. The radius k shrinks or resets between
  // rounds.
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->incumbent || !mip->lower_bounds) return 0;
  IncumbentHolder *inc = mip->incumbent;
  const ProblemData *d = problem->data;
  if (!d->ctype) return 0;
  const int n = d->ncols, m = d->nrows;
  int binaries = 0;
  for (int j = 0; j < n; ++j) binaries += d->ctype[j] == 'B';
  uint64_t work = static_cast<uint64_t>(n);
  // The column count must match because n values are later copied out of the incumbent.
  if (binaries == 0 || !mip_incumbent_has_values(inc) || mip_incumbent_column_count(inc) != n) {
    clk_charge(env_counter(env), work);
    return 0;
  }
  double z = 1e75;
  int st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, nullptr);
  if (st || !lp_is_optimal(node_lp)) return st;
  HeurNodeGuard guard(env, mip, problem, node_lp, node_ctx, lp_ctx);
  if ((st = guard.status())) return st;
  const int k0 = std::max(env->mip_params->local_branching_size, 1);
  int k = k0;
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  double *xbar = mem_alloc_n<double>(env, std::max(n, 1));
  int32_t *ind = mem_alloc_n<int32_t>(env, std::max(n, 1));
  double *val = mem_alloc_n<double>(env, std::max(n, 1));
  // Zeroed at once, since the shared cleanup at the end frees it even when an allocation failed
  // and no child was built.
  HeurChildProblem sub{};
  // From here on errors are kept in st instead of being returned, so that the arrays, the child
  // and the node LP are handled at the end.
  if (!x || !xbar || !ind || !val) st = VRNERR_NO_MEMORY;
  if (!st) st = heur_make_child_problem(env, problem, nullptr, mip->lower_bounds, mip->upper_bounds, &sub);
  if (!st) {
    Environment *c = sub.child;
    prm_set_long(c, VRN_PARAM_INTSOLLIM, 1);
    c->mip_params->solnpoolcapacity = -1;
    prm_set_int(c, VRN_PARAM_MIPKAPPASTATS, -1);
    // This runs before the loop sets the node limit, so its test of nodelim sees the child's
    // initial value and not L.
    heur_set_submip_params(c);
  }
  const double sense = d->objsen < 0 ? -1.0 : 1.0;
  const double tau = rec->integrality_tolerance;
  for (int iteration = 0; !st && iteration < 20; ++iteration) {
    ++work;
    const int64_t L = rec->submip_node_limit;
    Environment *c = sub.child;
    // Rows from m upward were added by an earlier round. Left in place, the old neighbourhood
    // would still restrict the search around the new incumbent.
    if (sub.lp->data->nrows > m && (st = lp_del_rows(c, sub.lp, m, sub.lp->data->nrows - 1))) break;
    // The local-branching row around the incumbent.
    mip_incumbent_read_lock(env, inc);
    std::memcpy(xbar, inc->current->x, sizeof(double) * static_cast<size_t>(n));
    mip_incumbent_unlock(inc);
    int count = 0, ones = 0;
    for (int j = 0; j < n; ++j) {
      // A binary fixed by its bounds cannot flip, so it is left out of the distance.
      if (d->ctype[j] != 'B' || mip->upper_bounds[j] - mip->lower_bounds[j] <= 1e-10) continue;
      ind[count] = j;
      const bool one = xbar[j] >= tau;
      val[count++] = one ? -1.0 : 1.0;
      ones += one;
    }
    clk_charge(env_counter(c), 3 * static_cast<uint64_t>(n));
    if (count == 0) break;
    // The row says that flips from xbar are at most k, with the constant moved to the right. For
    // xbar = (1, 0, 1) and k = 1 it is -x1 + x2 - x3 <= -1: xbar itself gives -2, one flip gives
    // -1 and still fits, two flips give 0 and do not.
    const double rhs = k - ones;
    const char lsense = 'L';
    const int64_t beg = 0;
    if ((st = lp_add_rows(c, sub.lp, 0, 1, count, &rhs, &lsense, &beg, ind, val, nullptr, nullptr))) break;
    prm_set_long(c, VRN_PARAM_NODELIM, L);
    bool accepted = false;
    int s = 0;
    for (int pass = 0; !st; ++pass) {
      if (pass > 0) {
        int qst = 0;
        const int64_t used = mip_get_node_count(c, sub.lp, &qst);
        // The passes of a round share the budget L: with L = 500 and 180 nodes used, the next pass
        // may use 320.
        prm_set_long(c, VRN_PARAM_NODELIM, std::max<int64_t>(L - used, 0));
      }
      // The cutoff is read again in every pass, as an accepted point may have lowered it. It is
      // kept in minimization sense, so for a maximization a cutoff of -40 is set as a lower cutoff
      // of 40.
      const double cut = mip_get_cutoff(env, inc);
      if (d->objsen < 0) prm_set_double(c, VRN_PARAM_CUTLO, -cut);
      else prm_set_double(c, VRN_PARAM_CUTUP, cut);
      int have = 0;
      if ((st = heur_solve_child_problem(&sub, &s, &have, x))) break;
      if ((s == 101 || s == 102 || s == 104) && have) {
        double v = 0;
        // A point must beat the cutoff by a small margin before the node LP is spent on completing
        // it.
        if (lp_get_objval(c, sub.lp, &v) == 0 && sense * v <= cut - 1e-10) {
          int got = 0;
          double obj = 1e75;
          if ((st = heur_solve_with_fixings(env, mip, problem, node_lp, node_ctx, lp_ctx, x, 0, 0, nullptr, 0,
                                            nullptr, nullptr, nullptr, &got, nullptr, &obj, thread_slot)))
            break;
          if (got) {
            accepted = true;
            *found = 1;
            *objective = obj;
            if (rec->display >= 3) mip_log_found_incumbent_message(env, &rec->clock, sense, obj);
            if ((st = heur_check_termination(env, problem, mip, rec->solution_limit))) break;
          } else if (env->mip_params->pool_heuristic_bound &&
                     (st = heur_check_termination(env, problem, mip, rec->solution_limit))) {
            break;
          }
          // The node LP goes back before the next pass fixes it again.
          if ((st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos,
                                         static_cast<const IndicatorSet *>(d->indicators), node, 0, st)))
            break;
        }
      }
      // Status 104 is the one that leads to another pass; any other status ends the round.
      if (s != 104) break;
    }
    if (st) break;
    // A round ending in one of these statuses halves the radius, for example 20, 10, 5, even if it
    // accepted a point. Otherwise a round without an accepted point ends the search, and a
    // successful one goes back to k0 around the new incumbent.
    if ((s == 106 || s == 204) && k > 5) k /= 2;
    else if (!accepted) break;
    else k = k0;
  }
  clk_charge(env_counter(env), work);
  heur_free_child_problem(env, &sub);
  mem_free(env->allocator, &x);
  mem_free(env->allocator, &xbar);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  // Reached after success and failure alike, so the node LP is put back even if the loop stopped
  // between fixing and restoring it.
  st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos,
                            static_cast<const IndicatorSet *>(d->indicators), node, 0, st);
  return guard.finish(st);
}
