// qp_neutral: the neutral answers of the QP optimizer's services, for a build
// that holds quadratic objectives (problem/qpdata.h) but has no QP optimizer:
// the optimizers refuse a problem with Q rather than solve it as an LP.  QP
// crossover and QP strong branching are unsupported (1811).  Each definition is a weak stand-in (runtime/neutral.h).
#include "lu/lu.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

#define NEUTRAL __attribute__((weak))
#include "simplex/simplex.h"

// ---- What presolve asks of Q (presolve/preservices.h)

// No problem of this build holds a quadratic objective, so the QP strong
// branching is never asked for; should it be, it is unsupported.
NEUTRAL int qp_strong_branch(Environment *, vrnlp *, const SosSetStore *, const IndicatorSet *, const char *,
                             const int *, double, int, double *, double *, int *, int *, const char *, const int *,
                             const int64_t *, int, double *, double *, int *, int *, int64_t, int, int, int64_t *) {
  return VRNERR_UNSUPPORTED_OPERATION;
}

// No problem carries MIP quadratic data.
NEUTRAL int lp_has_mip_quad_data(const vrnlp *) { return 0; }

