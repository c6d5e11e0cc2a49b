// solution_neutral: stand-ins for the MIP services that the solution readers
// call, for a build in which no MIP object can exist yet: no problem holds a MIP
// solution or an incumbent.  The row slacks at a given x are computed in full,
// since continuous problems use them too.  Each definition is weak: the MIP
// area's own definition replaces it at link time.
#include <cstddef>

#include "runtime/env.h"
#include "runtime/error.h"
#include "problem/load.h"
#include "runtime/mem.h"
#include "mip/mipquery.h"
#include "mip/miputil.h"
#include "problem/ouris.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int mip_has_mip_solution(const vrnlp *) { return 0; }
NEUTRAL int mip_has_incumbent(const vrnlp *, int, IncumbentHolder **holder) {
  if (holder) *holder = nullptr;
  return 0;
}
NEUTRAL int mip_incumbent_has_values(const IncumbentHolder *) { return 0; }
NEUTRAL int mip_status_is_relaxed(const vrnlp *) { return 0; }
NEUTRAL int mip_solution_primal_feasible(const vrnlp *) { return 0; }
NEUTRAL int mip_solution_dual_feasible(const vrnlp *) { return 0; }
NEUTRAL int mip_get_incumbent_values(Environment *, vrnlp *, double *, double *, double *, int, int, int, int) {
  return VRNERR_NO_SOLN;
}

// Slack of every row at x (unscaled values): rhs - activity for 'E', 'L' and
// 'G' rows, activity - rhs for 'R' rows.
NEUTRAL int mip_slack_from_x(Environment *env, vrnlp *lp, const double *x, double **slack) {
  *slack = nullptr;
  const ProblemData *d = lp->data;
  size_t m = d->nrows > 0 ? static_cast<size_t>(d->nrows) : 1;
  double *s = static_cast<double *>(mem_calloc(env->allocator, m, sizeof(double)));
  if (!s) return VRNERR_NO_MEMORY;
  const double *r = lp_is_scaled(lp) ? d->rowscale_applied : nullptr;
  const double *c = lp_is_scaled(lp) ? d->colscale_applied : nullptr;
  for (int j = 0; j < d->ncols; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      int i = d->matind[k];
      double a = d->matval[k];
      if (r) a *= r[i] * c[j];
      s[i] += a * x[j];
    }
  for (int i = 0; i < d->nrows; ++i) {
    double b = r ? d->rhs[i] * r[i] : d->rhs[i];
    s[i] = d->sense[i] == 'R' ? s[i] - b : b - s[i];
  }
  *slack = s;
  return 0;
}
