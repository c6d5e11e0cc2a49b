// The step of the iterate, its norms and residuals, the merit of a pair of
// steps and the bookkeeping of the best correction of an iteration.
#include "barrier/barrier.h"
#include "runtime/runtime.h"

void bar_take_step(Environment *, const BarrierProblemData *, BarrierIterate *, BarrierSolverState *, double,
                   double) {}
void bar_iterate_norms(Environment *, const BarrierProblemData *, BarrierIterate *) {}
void bar_compute_residuals(Environment *, BarrierWorkspace *, const BarrierProblemData *, BarrierIterate *,
                           BarrierSolverState *) {}
double bar_step_merit(const BarrierProblemData *, const BarrierIterate *, double, double) { return 0.0; }
void bar_save_best_correction(Environment *, const BarrierProblemData *, BarrierSolverState *, int64_t, int64_t, int,
                              double, double, double) {}
void bar_restore_best_correction(Environment *, const BarrierProblemData *, BarrierSolverState *) {}
void bar_clean_final_residuals(BarrierWorkspace *, WorkCounter *) {}
void bar_set_ranged_row_senses(BarrierWorkspace *, char, WorkCounter *) {}
