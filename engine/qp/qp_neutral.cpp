// qp_neutral: the neutral answers of the QP optimizer's services, for a build
// that holds quadratic objectives (problem/qpdata.h) but has no QP optimizer:
// the optimizers refuse a problem with Q rather than solve it as an LP.  The
// postsolve of a QP presolved for the barrier and QP crossover are unsupported
// (1811).  Each definition is a weak stand-in (runtime/neutral.h).
#include "lu/lu.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

#define NEUTRAL __attribute__((weak))
#include "simplex/simplex.h"

// ---- What presolve asks of Q (presolve/preservices.h)

NEUTRAL int qp_uncrush_solution(Environment *, vrnlp *) { return VRNERR_UNSUPPORTED_OPERATION; }

// No problem carries MIP quadratic data.
NEUTRAL int lp_has_mip_quad_data(const vrnlp *) { return 0; }

// No problem holds a quadratic objective: no diagonal, no QP presolve.
NEUTRAL const double *qp_separable_diagonal(const vrnlp *) { return nullptr; }
NEUTRAL int qp_run_presolve(Environment *, vrnlp *) { return VRNERR_UNSUPPORTED_OPERATION; }
