// The tau and kappa steps of the self-dual form and the scaling of an iterate
// between the homogeneous and the solution scale.
#include "barrier/barrier.h"
#include "runtime/runtime.h"

void bar_build_tau_column(Environment *, BarrierWorkspace *, double *) {}
void bar_compute_tau_step(BarrierWorkspace *, const BarrierProblemData *, BarrierIterate *, BarrierSolverState *,
                          int, WorkCounter *, double) {}
void bar_apply_tau_step_range(const BarrierProblemData *, const BarrierIterate *, BarrierSolverState *, int32_t,
                              int32_t, int32_t, int32_t, double, int64_t *) {}
void bar_apply_tau_step(BarrierWorkspace *, const BarrierProblemData *, const BarrierIterate *, BarrierSolverState *,
                        WorkCounter *, double) {}
void bar_scale_iterate(BarrierWorkspace *, int, WorkCounter *) {}
