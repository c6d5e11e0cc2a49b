// run: the LP barrier's run, its iteration loop and the loop's steps that
// measure, test, refine and correct an iterate.
//
// bar_run_lp_barrier sets up (or reuses the cached) workspace of one LP, runs
// bar_iterate, writes the solution into the caller's arrays and keeps the
// workspace on the problem after a limit stop so that the next call continues
// from the best iterate.  The other routines are the loop's steps: measures
// and log line of an iterate, the kept best iterate and the copy to step back
// to, the termination test, the direction solve with its refinements, the
// central corrections and the repair of small complementarity products.
#pragma once

#include <cstdint>

struct Environment;
struct WorkCounter;
struct vrnlp;
struct BarrierWorkspace;
struct BarrierProblemData;
struct BarrierIterate;
struct IterateCopy;
struct ThreadContext;
struct BarrierProductSlot;

// Parameters read by the run and the loop.
constexpr int BAR_PARAM_NUMERICALEMPHASIS = 1083;
constexpr int BAR_PARAM_SCAIND = 1034;
constexpr int BAR_PARAM_BAREPCOMP = 3002;
constexpr int BAR_PARAM_BARGROWTH = 3003;
constexpr int BAR_PARAM_BAROBJRNG = 3004;
constexpr int BAR_PARAM_BARITLIM = 3012;
constexpr int BAR_PARAM_BARMAXCOR = 3013;
constexpr int BAR_PARAM_STALL_START = 3023;   // hidden: the iteration from which the stall test applies
constexpr int BAR_PARAM_STEP_FACTOR = 3025;   // hidden: the step factor (0: automatic)
constexpr int BAR_PARAM_TIGHTEN = 3037;       // hidden: tightening factor of the accuracy target

// ---------------------------------------------------------------------------
// Row order of an iterate (shared by the LP and the cone barrier)

// y and the row parts of x and z of an iterate renumbered by `order`
// (work: m entries).
void bar_renumber_iterate_rows(BarrierWorkspace *ws, BarrierIterate *it, const int32_t *order, int32_t *work,
                               WorkCounter *ctr);
// Whether the factor's perm is an ordering of the m rows (it is unless a
// failed rebuild of the factor left none, with the rows in problem order);
// mark: m entries of work.
bool bar_factor_order_known(Environment *env, const BarrierWorkspace *ws, int32_t m, int32_t *mark);

// ---------------------------------------------------------------------------
// Run

// One LP (or LP with a separable quadratic objective) by the barrier on the
// normal equations.  cached: the problem's cached workspace, or null for a
// cold start.  Outputs: x [n], row slacks [m], reduced costs [n], row duals
// [m], objective, both feasibility flags, the barrier iteration count,
// near_feasible, and the crossover ratios (flag, column lower [n], column
// upper [n], rows [m]; any array null: no ratios, flag 0).  Returns the
// outcome (a solution status, 42 numerical difficulties, or an error code).
int bar_run_lp_barrier(Environment *env, vrnlp *lp, BarrierWorkspace *cached, double *x, double *slack,
                       double *dj, double *pi, double *objval, int *primal_feasible, int *dual_feasible,
                       int64_t *iterations, int *near_feasible, int *ratio_flag, double *col_lower_ratio,
                       double *col_upper_ratio, double *row_ratio);
// Copies the iterate out: x, row logicals as slacks, z − w as reduced costs, y.
void bar_store_solution(const BarrierProblemData *data, const BarrierIterate *it, double *x, double *slack,
                        double *dj, double *pi, WorkCounter *counter);

// The iteration loop.  warm: continue from the workspace's best iterate.
// iterations: in/out (the stored iteration at a warm start).
int bar_iterate(Environment *env, BarrierWorkspace *ws, int warm, double *objval, int *primal_feasible,
                int *dual_feasible, int64_t *iterations, int *near_feasible);

// ---------------------------------------------------------------------------
// Measures, log and saved iterates

void bar_evaluate_iterate(Environment *env, BarrierWorkspace *ws, int64_t iteration);
void bar_log_iteration(Environment *env, BarrierWorkspace *ws, int64_t iteration);
double bar_trial_complementarity(const BarrierWorkspace *ws, WorkCounter *counter, double alpha, double beta);
void bar_keep_best_iterate(Environment *env, BarrierWorkspace *ws, int64_t iteration);
void bar_save_iterate_copy(BarrierWorkspace *ws, IterateCopy *copy, int64_t iteration, WorkCounter *counter);
void bar_restore_iterate_copy(BarrierWorkspace *ws, const IterateCopy *copy, WorkCounter *counter);
void bar_push_columns_to_bounds(Environment *env, BarrierWorkspace *ws);

// ---------------------------------------------------------------------------
// Termination

// 0 to go on, else the outcome.  Writes the complementarity, the primal
// infeasibility and the objective to report.  first_pass and target carry the
// tightened mode's state between calls.
int bar_check_termination(Environment *env, BarrierWorkspace *ws, double *complementarity, int64_t num_pairs,
                          int64_t iteration, double *primal_infeas, double *objval, int64_t start_iteration,
                          int64_t *first_pass, double *target, int64_t stall_start);

// ---------------------------------------------------------------------------
// Direction solve and refinement

int bar_solve_direction(Environment *env, BarrierWorkspace *ws, int64_t correction, double mu);
// Verdict 0 accurate or refined, 2 no further progress, 3 diverging.
int bar_refine_normal_solve(Environment *env, BarrierWorkspace *ws, int *passes, int *status,
                            double primal_infeas, double pivot_ratio, double mu);
int bar_refine_newton_solve(Environment *env, BarrierWorkspace *ws, int *passes, int *status, double mu);

// ---------------------------------------------------------------------------
// Central corrections and complementarity repair

void bar_central_correction(Environment *env, BarrierWorkspace *ws, int64_t *corrected, double mu,
                            double alpha_p, double alpha_d);
void bar_repair_complementarity(Environment *env, BarrierWorkspace *ws);
// The shares of the threaded passes of the two (one per worker slot).
void bar_central_correction_mean_worker(ThreadContext *ctx, BarrierProductSlot *slot);
void bar_central_correction_worker(ThreadContext *ctx, BarrierProductSlot *slot);
void bar_repair_duals_worker(ThreadContext *ctx, BarrierProductSlot *slot);
void bar_repair_row_slacks_worker(ThreadContext *ctx, BarrierProductSlot *slot);
void bar_repair_upper_slacks_worker(ThreadContext *ctx, BarrierProductSlot *slot);
