// qpquad_neutral: the answers of the quadratic-objective evaluations for a
// build without a quadratic-objective store: no problem has quadratic terms.
// Each definition is weak: the owner's definition replaces it at link time.
#include "qp/qpquad.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL double qp_objective_quadratic_part(const vrnlp *, const double *, WorkCounter *) { return 0.0; }
NEUTRAL void qp_add_qx_to_dj(const vrnlp *, const double *, double *, WorkCounter *) {}
