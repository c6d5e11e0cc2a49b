// qp: the services of the QP optimizer that other areas call.
#pragma once

#include <cstdint>

#include "qp/q_factor.h"
#include "qp/kkt.h"  // the KKT problem, which the barrier's crossover runs on

struct Environment;
struct vrnlp;
struct SosSetStore;
struct IndicatorSet;

// Strong-branching trials of a problem with a quadratic objective: the
// protocol of brn_strong_branch_trials (mip/branch/strong.h) with the QP simplex, the
// same arguments and results.
int qp_strong_branch(Environment *env, vrnlp *lp, const SosSetStore *sos, const IndicatorSet *indicators,
                     const char *ctype, const int *columns, double tolerance, int n1, double *down, double *up,
                     int *down_status, int *up_status, const char *side_codes, const int *sets, const int64_t *splits,
                     int n2, double *left, double *right, int *left_status, int *right_status,
                     int64_t iteration_limit, int look_ahead, int no_cutoff, int64_t *iterations);

// One-step branching estimates of a problem whose last QP simplex run ended
// optimal, on the KKT problem that run left.  qp_branch_estimates_ready: 1
// when the KKT problem holds its simplex state, basis and factor, after it has
// put the primal bounds of every basic variable in place for the ratio test;
// else 0.  qp_basic_column_value: 1 when column j is basic in the KKT basis,
// with *value its basic value and *scale its column factor (the column's
// value in the problem's units is value / scale); else 0.
// qp_branch_move_estimate: the objective increase, in minimisation form and
// the problem's units, of moving basic column j in direction +1 (up) or -1
// (down) to target (KKT units, that is the unscaled value times the scale)
// along the column of its reduced cost, taken to the first variable that
// blocks and extrapolated from there with the reduced cost reached; 1e75 when
// nothing can move.
int qp_branch_estimates_ready(Environment *env, vrnlp *lp);
int qp_basic_column_value(const vrnlp *lp, int j, double *value, double *scale);
double qp_branch_move_estimate(Environment *env, vrnlp *lp, int j, int direction, double target);


// What the barrier asks of the quadratic objective.  The diagonal of a
// separable Q (null without a quadratic objective or when Q is not diagonal).
const double *qp_separable_diagonal(const vrnlp *lp);
// The presolve of a problem with a quadratic objective: 0 or a presolve
// outcome, as pre_run_presolve.
int qp_run_presolve(Environment *env, vrnlp *lp);
struct Stopwatch;
// The QP simplex on a problem with a quadratic objective (the primal, dual and
// network entries of the optimizer call it): checks, convexity of Q, the KKT
// problem built or refreshed, the main loop, the solution and basis stored in
// the problem.  kind 1 primal, 2 dual QP simplex; network 1 takes the start
// basis from the network simplex.  The caller's stopwatch is used only when
// it is valid.  0 when the run ended (the outcome is the problem's solution
// status), else a status code; -5002 when Q was found not positive
// semi-definite and the message was printed.
int qp_optimize_simplex(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int kind, int network);
// The check of a QP's optimal answer as the user reads it: when the problem
// (unscaled) holds status VRN_STAT_OPTIMAL and its x, π and reduced costs
// leave a bound or a row violated by more than VRN_PARAM_EPRHS times 1 + |the
// bound or right-hand side|, or the stationarity c + Qx − Aᵀπ − d of a column
// off by more than VRN_PARAM_EPOPT times 1 + the size of its terms, the
// status becomes VRN_STAT_OPTIMAL_INFEAS.  It runs where a QP optimizer
// ends, after postsolve, so that nothing between the method's own checks and
// the user (presolve's mapping back, the transfer of the solution) can leave
// an optimal status on an answer that misses them.  0 or 1001.
int qp_check_stored_solution(Environment *env, vrnlp *lp);
// The check of an infeasible (VRN_STAT_INFEASIBLE) or unbounded
// (VRN_STAT_UNBOUNDED) answer of a QP optimizer on the user's data: it stands
// when the QP's rows and bounds admit no point (an LP's Farkas proof) or
// admit one and a ray z with Az in the row cones, z in the bound cones,
// Qz = 0 and c'z < 0.  A verdict without its certificate makes the primal QP
// simplex solve once more, with the scaling switched and from a feasible
// basis of the rows when one was found; a second verdict without one ends
// with VRN_STAT_NUM_BEST.  Node problems of a MIP are left as they are.  The
// stopwatch is the caller's.  0 or the status of a failed step.
int qp_confirm_answer(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
// The QP simplex main loop on the KKT problem kkt of the QP lp (lp null: a KKT
// problem without its QP, as strong branching has it).  The three counts
// carried from an earlier run seed the iteration counters; *markowitz is the
// Markowitz threshold in and the final one out; user_abort set makes a run
// from start values end at once and every iteration loop stop with
// VRN_STAT_ABORT_USER; kind 1 primal, 2 dual; network passed to the starting
// basis; extended factors the basis in extended precision from the start.
// 0 when the run ended with a status in the KKT problem, else an error.
int qp_run_simplex(Environment *env, vrnlp *lp, vrnlp *kkt, int64_t iterations, int64_t phase1_iterations,
                   int64_t third_count, Stopwatch *stopwatch, double *markowitz, int user_abort, int kind,
                   int network, int extended);
// Frees the QP simplex state a KKT problem holds and nulls its slot; nothing
// when the problem is not valid or holds none.
void qp_free_simplex_state(Environment *env, vrnlp *lp);
