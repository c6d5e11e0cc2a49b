// The weights Θ of the normal matrix and the right-hand sides of the
// predictor and the correctors.
#include "barrier/barrier.h"
#include "runtime/runtime.h"

void bar_compute_theta(Environment *, const BarrierProblemData *, const BarrierIterate *, BarrierSolverState *) {}
void bar_compute_theta_qdiag(Environment *, const BarrierProblemData *, const BarrierIterate *,
                             BarrierSolverState *) {}
void bar_build_predictor_rhs(Environment *, BarrierWorkspace *, double *, double *) {}
void bar_build_reduced_rhs(Environment *, BarrierWorkspace *, double *) {}
void bar_second_order_terms(Environment *, const BarrierProblemData *, const BarrierIterate *, BarrierSolverState *) {}
void bar_add_centering_terms(Environment *, BarrierWorkspace *, double) {}
