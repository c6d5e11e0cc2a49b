// doptutil: the dual simplex utilities (see doptutil.h): the two iteration
// log lines of the dual, built by the simplex's one log builder.
#include "lpopt/doptutil.h"

#include <cmath>

#include "lpopt/dualopt.h"
#include "problem/load.h"
#include "problem/ouris.h"
#include "runtime/env.h"
#include "simplex/poptutil.h"

namespace {

// The plain sum of dual infeasibilities of the SolutionInfo's reduced costs:
// unmarked structural columns add -d for d < 0, a free or superbasic column
// |d|; slacks alike.
double dual_infeasibility_sum(const vrnlp *lp) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  double z = 0;
  for (int j = 0; j < d->nlogical_end; ++j) {
    const int s = si->cstat[j];
    if (s == 1 || (j < d->ncols_ext && bh && bh->colmark && bh->colmark[j] != 0)) continue;
    const double v = si->dj[j];
    if (v >= 1e37) continue;
    if (s == 3) z += std::fabs(v);
    else if (v < 0) z -= v;
  }
  return z;
}

double running_objective(const vrnlp *lp, bool phase1) {
  double x = lp->solinfo->objval;
  if (phase1 && x < 0) x = dual_infeasibility_sum(lp);
  return x;
}

bool in_phase1(const vrnlp *lp) { return lp->dual_state && lp->dual_state->phase == 1; }

}  // namespace

void opt_log_dual_iteration(Environment *env, vrnlp *lp) {
  const long long it = static_cast<long long>(lp->solinfo->itcnt);
  if (!in_phase1(lp)) {
    spx_log_iteration_line(env, it, "Dual objective    ", lp->solinfo->objval);
    return;
  }
  spx_log_iteration_line(env, it, lp_is_scaled(lp) ? "Scaled dual infeas" : "Dual infeasibility",
                         running_objective(lp, true));
}

void opt_log_dual_iteration_detail(Environment *env, vrnlp *lp) {
  IterationDetail detail;
  detail.header = "\nIteration      Dual Objective            In Variable           Out Variable\n";
  detail.phase1 = in_phase1(lp);
  detail.objective = running_objective(lp, detail.phase1);
  detail.artificial_tag_on_moves = true;
  detail.superbasic_move = true;
  spx_log_iteration_detail(env, lp, detail);
}
