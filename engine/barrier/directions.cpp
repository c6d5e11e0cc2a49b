// The directions of x, z, w and s from the row direction, and the step lengths
// of the ratio test.
#include "barrier/barrier.h"
#include "runtime/runtime.h"

void bar_primal_direction(Environment *, BarrierWorkspace *, const BarrierProblemData *, const BarrierSolverState *,
                          const double *, double *, const double *) {}
void bar_dual_slack_directions(Environment *, BarrierWorkspace *, const BarrierProblemData *, const BarrierIterate *,
                               BarrierSolverState *, int, double) {}
void bar_upper_slack_direction(const BarrierProblemData *, BarrierSolverState *, WorkCounter *) {}
void bar_primal_direction_worker(ThreadContext *, BarrierProductSlot *) {}
void bar_dual_slack_directions_worker(ThreadContext *, BarrierProductSlot *) {}
void bar_ratio_test(Environment *, BarrierWorkspace *, const BarrierProblemData *, const BarrierIterate *,
                    BarrierSolverState *st, double *primal_step, double *dual_step) {
  *primal_step = *dual_step = st->max_primal_step = st->max_dual_step = 0.0;
}
void bar_ratio_test_worker(ThreadContext *, BarrierProductSlot *) {}
void bar_step_balance_worker(ThreadContext *, BarrierProductSlot *) {}
