// crossoverint: the records and shared steps of the two crossovers.
//
// Index space: matrix columns (structural, then range columns) below R =
// ncols_ext, slacks below S = nlogical_end, artificial columns after them.
// Statuses: 0 at lower, 1 basic, 2 at upper, 3 superbasic or free.
//
// During primal moves the SolutionInfo's basic costs (work_a) hold phase-1
// costs -1, 0, +1 and its basic bounds (work_b, work_c) the phase bounds of
// each basis position; the phase-2 basic costs are kept beside them.  During
// dual moves the crossover keeps the duals y, the reduced costs of the current
// basis and the basic costs c_B (the cost of each basic variable minus its
// dual superbasic value) in its own arrays: a dual superbasic (position p,
// value H) is the basic variable k = head[p] with reduced cost d_k = H.
#pragma once

#include <cstdint>

#include "runtime/workvec.h"

struct Environment;
struct vrnlp;
struct WorkCounter;
struct SuperbasicList;

constexpr double kCrossInf = 1e20;    // bounds of this magnitude are infinite
constexpr double kCrossNone = 1e75;   // absent value
constexpr int CROSS_SKIPPED = -1;     // attempt result: entry not attempted
constexpr int CROSS_END_PHASE = -2;   // after-repair result: the phase ends normally

enum CrossVersion { CROSS_AFTER_PRIMAL = 1, CROSS_AFTER_DUAL = 2 };

// The constraint matrix of the matrix columns by rows (built once per dual
// half for the pivot rows).
struct CrossRows {
  int64_t *begin;   // [m + 1] first entry of each row
  int32_t *column;  // [nnz] matrix column of each entry
  double *value;    // [nnz] its coefficient
};

// The working data of one crossover run.
struct CrossData {
  Environment *env;       // environment of the run (allocator, parameters, channels)
  vrnlp *lp;              // the problem crossed over
  WorkCounter *wc;        // work counter charged by every step
  int version;            // CROSS_AFTER_PRIMAL or CROSS_AFTER_DUAL
  const double *lower;    // [R] bounds of the matrix columns in force
  const double *upper;
  double *rhs;            // [m] right-hand side in force
  double *cost;           // [S] cost of each column: objective x sense, 0 for logicals
  double *d;              // [S + m] start reduced costs (then the ones the primal moves use)
  double *c2;             // [m] phase-2 basic costs (primal moves after the primal simplex)
  int32_t *target;        // [S] target statuses, or null
  // primal ratio test (m entries each)
  int32_t *cand;          // candidate basis positions of the first pass
  double *ratio;          // their ratios
  double *mag;            // their pivot sizes |alpha_i|
  int32_t *ties;          // positions inside the Harris bound (second pass)
  int32_t ncand, nties;   // counts of the two lists
  // dual moves
  double *y;              // [m] duals of the basic costs
  double *rc;             // [A] reduced costs of the current basis, 0 at basic columns
  double *cb;             // [m] basic costs by position
  PackedVector rho;       // [m] row of the basis inverse of the attempt
  double *arow;           // [A] pivot row over the listed columns
  int32_t *listed;        // [A] columns of the pivot row
  int32_t *seen;          // [A] 1 while a column is listed in the pivot row
  int32_t nlisted;
  int32_t *row_slack;     // [m] slack column of each row, -1 for an equality row
  int32_t *dcand;         // [A] candidates of the dual ratio test
  double *dratio;         // [A] their ratios
  double harris_dual;     // Harris tolerance of the dual ratio test
  double *bprime;         // [m] basic rhs kept by the moves (dual moves after the dual simplex)
  int32_t phase_repairs;  // repair count when the dual push phase began
  int32_t *sing_row;      // [m] dual push phase: singleton row of each position, -1 none
  double *sing_coef;      // [m] its coefficient by row, 0 once lost
  int32_t *row_count;     // [m] basic variables with a nonzero in each row
  CrossRows rows;         // the matrix by rows for the pivot rows
  int64_t factor_mark;    // factorization count when y and rc were last computed
  int64_t base_push, base_exch;  // push and exchange counts when the phase began
};

// ---- Life cycle of the working data
int opt_cross_alloc(Environment *env, vrnlp *lp, CrossData *x, int version);
// The arrays of the dual moves and the row-wise matrix; 0 or 1001.
int opt_cross_alloc_dual(CrossData *x);
void opt_cross_free(CrossData *x);

// ---- Common steps
// Bounds of column j under the data's bounds: matrix columns from the arrays,
// slacks [0, inf), artificial columns [0, 0].
void opt_cross_bounds(const CrossData *x, int j, double *l, double *u);
// Start value of a column: its column value, a logical's row value.
double opt_cross_start_value(const vrnlp *lp, int j);
// Full reduced-cost vector of the start.
void opt_cross_start_reduced_costs(vrnlp *lp, double *d, WorkCounter *counter);
// Phase-1 cost and phase bounds of one basis position.
void opt_cross_set_basic_phase1(CrossData *x, int position);
// Right-hand side of the basic system: rhs minus the nonbasic columns at
// their bounds and the primal superbasics at their values.
void opt_cross_basic_rhs(CrossData *x, double *out);
// Factor when needed, basic values by FTRAN, phase-1 data of every position
// and (when kept) the phase-2 basic costs; 0 or a factor status.
int opt_cross_basic_solution(CrossData *x, int repairs);
// Primal measures: kind 1 the sum of infeasibilities of the basic values,
// kind 2 the objective value.
double opt_cross_primal_measure(CrossData *x, int kind);
// Dual measures: kind 1 the sum of dual infeasibilities (the dual superbasics
// judged against the target statuses), kind 2 the dual objective.
double opt_cross_dual_measure(CrossData *x, int kind);
// Updates the factor for column entering at basis position row in place of
// column leaving, with pivot value pivot; a repaired basis counts as done (the
// phase recomputes after the attempt).  0, or the update's status with the
// update vectors dropped.
int opt_cross_update_factor(CrossData *x, int entering, int row, int leaving, double pivot);
// Duals and reduced costs afresh from the basic costs (c_B = cost - dual
// superbasic value); the dual superbasic values are read from the dual list.
void opt_cross_recompute_duals(CrossData *x);
// True when no nonbasic column outside the fixed ones has a reduced cost on
// the wrong side by more than tol.
bool opt_cross_is_dual_feasible(const CrossData *x, double tol);
// The dual list emptied and refilled with the positions whose key exceeds the
// threshold and whose start reduced cost exceeds tol; 0 or 1001 (list empty).
int opt_cross_select_dual_superbasics(CrossData *x, const double *key, double threshold, double tol);
// Stable counting sort of a list (with at least 100 rows): the primal list by
// column length, the dual list by the age of its positions; 0 or 1001.
int opt_cross_sort_superbasics(CrossData *x, int primal);
// Writes the current point into the start record.
void opt_cross_store_start_primals(CrossData *x);
void opt_cross_store_start_duals(CrossData *x);
// Singleton rows of the basis: for each position, a row in which its basic
// variable is the only basic one with a nonzero (then row p of the basis
// inverse is that row's unit vector over the coefficient).
void opt_cross_find_singleton_rows(CrossData *x);
// Moves the list's last entry to list position at (the entry there goes last).
void opt_cross_swap_to_front(SuperbasicList *list, int at);

// ---- The push-phase skeleton
// One policy per push phase and version: the skeleton runs the protocol
// (entries from the list's end, failed entries to the front, callback,
// termination, log and the end line), the policy makes the moves.
struct CrossPushPolicy {
  int dual;          // 0 primal push phase, 1 dual push phase
  // Preparation after the "Fixing" line (sort, batch passes), or null; a
  // nonzero status ends the phase at once.
  int (*prepare)(CrossData *x);
  // One attempt on the list's last entry: 0 moved (*exchanged set), 9003 no
  // acceptable pivot, CROSS_SKIPPED, or a status that ends the phase.
  int (*attempt)(CrossData *x, int *exchanged);
  // After an attempt that repaired the basis: 0 (*restart set when the pass
  // starts over at the list's end), CROSS_END_PHASE or a status.
  int (*after_repair)(CrossData *x, int failed, int *restart, int *mark);
  // The two measures of the log line.
  void (*measures)(CrossData *x, double *first, double *second);
  // At the end of the phase, before the start is written on a stop.
  void (*at_end)(CrossData *x);
  // Writes the point into the start after a stop, or null.
  void (*store_start)(CrossData *x);
  // Refactor entry of the stop path.
  int (*refactor)(Environment *env, vrnlp *lp);
};
int opt_cross_run_pushes(CrossData *x, const CrossPushPolicy *policy, int *stop);

// ---- Push phases
int opt_cross_primal_pushes(CrossData *x, int *stop);
int opt_cross_dual_pushes(CrossData *x, int *stop);
// Batch pass over many primal superbasics on one factorization; 0 or a status.
int opt_cross_primal_batch_pass(CrossData *x);
// The reduced costs the primal pushes of the dual crossover use: by target,
// a reduced cost on the wrong side is replaced by 0 and its column's working
// cost shifted by the replaced amount; returns the shifts made.
int opt_cross_primal_push_costs(CrossData *x);
