// doptutil_neutral: neutral answers of the dual simplex services that the
// primal simplex and the factorization call, kept in this one place until the
// dual simplex defines them.  They are weak definitions, so that the owner's
// own definition replaces them.  The factorization entries factor the basis and
// load the basic data as their contracts say.
#include "lpopt/doptutil.h"

#include <cmath>

#include "lpopt/dualopt.h"
#include "lu/lu.h"
#include "problem/load.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "simplex/poptutil.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int opt_refactor_and_recompute(Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  return lu_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
}

NEUTRAL void opt_load_basic_costs_bounds(vrnlp *lp, const double *lower, const double *upper, WorkCounter *) {
  ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  if (!si || !si->head) return;
  for (int k = 0; k < d->nrows; ++k) {
    int j = si->head[k];
    bool structural = j < d->ncols_ext;
    if (si->work_a) si->work_a[k] = structural && d->obj ? d->obj[j] * d->objsen : 0.0;
    if (si->work_b) si->work_b[k] = structural ? lower[j] : 0.0;
    if (si->work_c) si->work_c[k] = structural ? upper[j] : (j < d->nlogical_end ? 1e20 : 0.0);
  }
}

NEUTRAL void opt_recompute_reduced_costs(Environment *, vrnlp *, WorkCounter *) {}
NEUTRAL double opt_dual_objective(vrnlp *lp, int, WorkCounter *) { return lp->solinfo ? lp->solinfo->objval : 0.0; }
NEUTRAL void opt_set_dual_phase2(vrnlp *lp) {
  if (lp->dual_state) lp->dual_state->phase = 2;
}
NEUTRAL int opt_start_dual(Environment *, vrnlp *) { return 0; }

NEUTRAL void opt_settle_fixed_reduced_costs(vrnlp *lp, double *dj, int flag, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  if (!si || !si->head || !dj) return;
  const int cnt = bh && bh->saved_cols ? bh->scan_count_b : 0;
  const int64_t work = d->nrows + spx_fixed_reduced_costs(lp, dj, flag, true, cnt);
  clk_charge(counter, static_cast<uint64_t>(work));
}

NEUTRAL int opt_is_dual_feasible(vrnlp *lp, WorkCounter *counter, double x) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  int64_t work = 0;
  int ok = 1;
  for (int j = 0; j < d->nlogical_end && ok; ++j) {
    int s = si->cstat[j];
    double v = si->dj[j];
    if (j < d->ncols_ext) {
      work += 2;
      if (s == 1 || (bh && bh->colmark[j] == 2)) continue;
      ok = s == 3 ? std::fabs(v) <= x : v >= -x;
    } else {
      work += 1;
      if (s != 1) ok = v >= -x;
    }
  }
  clk_charge(counter, static_cast<uint64_t>(work));
  return ok;
}
