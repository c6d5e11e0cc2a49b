// lpdriver_neutral: the neutral answers of the dual-side LP services (weak
// definitions, replaced by the dual simplex issue's own): the dual run and the
// dual driver are unsupported, and the automatic method choice answers the
// primal simplex, the one simplex that exists.
#include "lpopt/lpdriver.h"

#include "problem/load.h"
#include "problem/ouris.h"
#include "runtime/env.h"
#include "runtime/param.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int opt_dualopt_internal(Environment *, vrnlp *, Stopwatch *) { return 1811; }
NEUTRAL int opt_dual_simplex(Environment *, vrnlp *, long long, long long, long long, Stopwatch *, int, double *, int,
                             int *, int) {
  return 1811;
}
NEUTRAL int opt_choose_lp_method(Environment *env, vrnlp *lp, int concurrent_allowed, int *method) {
  vrnlp *r = lp;
  if (!lp_resolve_fixed(lp, &r) || !r) return 1009;
  int m = env->lp_params->lpmethod;
  if (m == 0 || (m == 6 && !concurrent_allowed)) m = 1;
  *method = m;
  return 0;
}
