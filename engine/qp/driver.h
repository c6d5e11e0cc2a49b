// driver: the QP simplex's driver, its main loop, its iteration log and the
// check of an optimal end.  The two entries other areas call,
// qp_optimize_simplex and qp_run_simplex, are declared on the area's face
// (qp/qp.h); the quadratic term value ½x'Qx, which presolve also reads, is
// the problem's own (problem/quadratic/q_data.h, qp_quadratic_term_value).
//
// The KKT problem of a QP has the primal pair columns (x, then the row
// slacks), the free row duals and the reduced-cost columns; its SolutionInfo
// and QpSimplexState (qp/state.h) hold what the log and the check read.
#pragma once

#include "qp/qp.h"

struct Environment;
struct vrnlp;
struct Stopwatch;

// The QP simplex driver of qp_optimize_simplex without the check of an
// infeasible or unbounded verdict: the runs and the check of an optimum only.
// The verdict check's own solve and the strong-branching trials (whose
// outcomes the node solve settles) call it.
int qp_run_simplex_driver(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int kind, int network);

// One line of the iteration log at display level 1 on the results channel:
// the iteration count and the objective value (phase 1 or 2 wording), after
// the "Iteration log" header on the first iteration; flushed.  No
// deterministic work is charged.
void qp_log_iteration(Environment *env, vrnlp *kkt);
// One line of the iteration log at display level 2 and above: iteration,
// objective, the entering column and the leaving column of the last pivot
// (or the bound a flipped column went to), after a header on the first
// iteration.  No deterministic work is charged.
void qp_log_iteration_detail(Environment *env, vrnlp *kkt);
// The check of an optimal end of the QP simplex: when the KKT problem holds
// a QP simplex status VRN_STAT_OPTIMAL and a basic primal pair column lies
// outside its bounds, or a basic reduced-cost column has the wrong sign for
// its partner's status, by more than VRN_PARAM_EPRHS (in the scaled and, when
// scaled, the unscaled units), the status becomes VRN_STAT_OPTIMAL_INFEAS.
// env may be null: the default work counter is then charged.
void qp_check_solution_quality(Environment *env, vrnlp *kkt);
// The check of an optimal end against the rows of the KKT problem: when the
// KKT problem holds a QP simplex status VRN_STAT_OPTIMAL and its basic
// solution leaves a row unsatisfied, in the units of the unscaled problem,
// by more than VRN_PARAM_EPRHS times 1 + |right-hand side| (a primal row) or
// VRN_PARAM_EPOPT times 1 + the size of the row's terms (a stationarity
// row), the status becomes VRN_STAT_OPTIMAL_INFEAS.  An inaccurate solve of
// an ill-conditioned scaled basis shows here, not in the bounds.  Without
// memory for the values the status stays.
void qp_check_kkt_residuals(Environment *env, vrnlp *kkt);
