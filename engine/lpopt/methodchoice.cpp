// methodchoice: the automatic choice of the LP method (see methodchoice.h).
//
// LPMETHOD 0 (and 6 where a concurrent run is not allowed) becomes a method:
// concurrent on large problems when several threads may work; with a stored
// basis (ADVIND on) the primal simplex when that basis is primal feasible and
// the dual otherwise; the primal simplex for a node LP of at least 200000 rows
// and columns without cost on its columns that are not fixed; the dual
// simplex in every other case.
#include "lpopt/methodchoice.h"

#include <cmath>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"
#include "virnolib.h"

int opt_choose_lp_method(Environment *env, vrnlp *lp, int concurrent_allowed, int *method) {
  vrnlp *r = lp;
  if (!lp_resolve_fixed(lp, &r) || !r) return 1009;
  lp = r;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const LpParams *P = env->lp_params;
  *method = P->lpmethod;
  if (!(P->lpmethod == 0 || (P->lpmethod == 6 && !concurrent_allowed))) return 0;
  const ProblemData *d = lp->data;
  if (thr_get_thread_count(env, PAR_KIND_GENERAL, nullptr) > 1 && P->memoryemphasis == 0 && concurrent_allowed) {
    int size = d->nrows > d->ncols_ext ? d->nrows : d->ncols_ext;
    if (size >= (lp->probtype == LP_PROB_NODELP ? 1000 : 3000)) {
      *method = 6;
      return 0;
    }
  }
  if (P->advind != 0 && lp_has_basis(lp) && !lp_is_qp(lp)) {
    int infeasible = 0;
    int fst = spx_find_most_infeasible(env, lp, &infeasible);
    *method = fst == 0 && infeasible == VRN_BIGINT ? 1 : 2;
    return 0;
  }
  // A very large node LP of the mixed-integer search whose columns that can
  // move carry no cost is a feasibility problem: the primal simplex.
  if (lp->probtype == LP_PROB_NODELP && d->nrows >= 200000 && d->ncols >= 200000) {
    for (int j = 0; j < d->ncols; ++j)
      if (d->ub[j] > d->lb[j] + 1e-10 && std::fabs(d->obj[j]) > 1e-10) {
        *method = 2;
        return 0;
      }
    clk_charge(env_counter(env), 3 * static_cast<uint64_t>(d->ncols));
    *method = 1;
    return 0;
  }
  *method = 2;
  return 0;
}
