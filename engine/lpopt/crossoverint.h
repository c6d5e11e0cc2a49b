// crossoverint: the records and shared steps of the two crossovers.
//
// Index space: matrix columns (structural, then range columns) below R =
// ncols_ext, slacks below S = nlogical_end, artificial columns after them.
// Statuses: 0 at lower, 1 basic, 2 at upper, 3 superbasic or free.
//
// During primal moves the SolutionInfo's basic costs (work_a) hold phase-1
// costs -1, 0, +1 and its basic bounds (work_b, work_c) the phase bounds of
// each basis position; the phase-2 basic costs are kept beside them.  During
// dual moves the problem holds a DualState and a NonbasicRowCopy, and the
// moves work on the records the dual simplex uses: work_a holds the true basic
// costs less the dual superbasic values (a dual superbasic (position p, value
// H) is the basic variable k = head[p] with reduced cost H), work_b and work_c
// the true basic bounds, the SolutionInfo's dj the signed reduced costs
// (negated at the upper bound, 1e37 for basic columns), the DualState's
// pivot_row the pivot row, leaving_row the row rho of the basis inverse, its
// feasible_side / infeasible_side / phase1_box the dual phase-1 flags and
// directions, and the BasisHeader's work vector xb the dual phase-1 vector
// v = -sum of phase1_box[j] a_j.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct WorkCounter;
struct SuperbasicList;

constexpr double kCrossNone = 1e75;   // absent value
constexpr int CROSS_SKIPPED = -1;     // attempt result: entry not attempted
constexpr int CROSS_END_PHASE = -2;   // after-repair result: the phase ends normally

enum CrossVersion { CROSS_AFTER_PRIMAL = 1, CROSS_AFTER_DUAL = 2 };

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
  // Ratio tests, max(m, S) entries each: the primal test lists basis
  // positions, the dual test columns.
  int32_t *cand;          // candidates of the first pass
  double *ratio;          // their ratios
  double *mag;            // their pivot sizes
  int32_t *ties;          // candidates inside the Harris bound (second pass)
  int32_t ncand, nties;   // counts of the two lists
  // dual moves
  double harris_dual;     // Harris tolerance of the dual ratio test
  double flag_tol;        // tolerance of the dual phase-1 flags refreshed by the moves
  double *bprime;         // [m] basic rhs kept by the moves (dual moves after the dual simplex)
  int32_t phase_repairs;  // repair count when the dual push phase began
  int32_t *sing_row;      // [m] dual push phase: singleton row of each position, -1 none
  double *sing_coef;      // [m] its coefficient by row, 0 once lost
  int32_t *row_count;     // [max(m, S)] basic variables with a nonzero in each row
  int32_t singleton;      // 1 when rho of the current attempt came from a singleton row
  int64_t base_push, base_exch;  // push and exchange counts when the phase began
};

// ---- Life cycle of the working data
int opt_cross_alloc(Environment *env, vrnlp *lp, CrossData *x, int version);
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
// Dual measures over the signed reduced costs: kind 1 the sum of dual
// infeasibilities (the dual superbasics judged against the target statuses),
// kind 2 the dual objective (the row duals solved afresh from the basic costs).
double opt_cross_dual_measure(CrossData *x, int kind);
// Updates the factor for column entering at basis position row in place of
// column leaving, with pivot value pivot; a repaired basis counts as done (the
// phase recomputes after the attempt).  0, or the update's status with the
// update vectors dropped.
int opt_cross_update_factor(CrossData *x, int entering, int row, int leaving, double pivot);
// First pass of the dual ratio test over the DualState's pivot row in
// direction dir ('I' the reduced cost of the leaving variable increases, 'D'
// it decreases), with the signed reduced costs, the two phase-1 flags and the
// Harris tolerance tol: the candidates (columns, ratios, sizes) into the
// data's lists, their count into *count and the Harris bound into *bound
// (count 0 and bound 1e75 when none is usable); pivot-row entries of size
// 1e-13 or less are set to 0.
void opt_cross_dual_ratio_candidates(CrossData *x, int dir, double tol, int *count, double *bound);
// Second pass of the primal and the dual ratio test over the first pass's
// lists: every candidate whose ratio is at most the bound goes onto the tie
// list; returns the index of the one of strictly largest size among them, -1
// when none qualifies.
int opt_cross_harris_choice(CrossData *x, int count, double bound);
// The dual phase-1 flags and directions after a dual move with the given
// step (flags tolerance tol), with v following every changed direction: the
// leaving variable, then the first-pass candidates within the step (a push),
// or the entering variable and the pivot row (negative step) or the tie list
// (two ties or more).
void opt_cross_refresh_dual_flags(CrossData *x, int count, double step, double tol);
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
  // starts over at the list's end, with the remaining counter *r, the cadence
  // mark *mark and the count of failed entries *failed rewritten),
  // CROSS_END_PHASE or a status.
  int (*after_repair)(CrossData *x, int *restart, int64_t *r, int64_t *mark, int *failed);
  // 1 when the repair step follows the callback and the log of the attempt
  // (the dual phase), 0 when it precedes them (the primal phase).
  int repair_after_log;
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
// The dual push phase.  The problem holds a DualState, a NonbasicRowCopy of
// the current basis and a current factor; the dual keys, basic costs and
// bounds, signed reduced costs, phase-1 flags and v are current (after the
// dual simplex also the basic rhs in bprime).  0 or a status.
int opt_cross_dual_pushes(CrossData *x, int *stop);
// The records the dual moves after the dual simplex start from, on the
// current factor and row copy: the dual keys, the basic costs (less the dual
// superbasic values) and bounds from the data's bounds, the row duals and
// signed reduced costs, the dual phase-1 flags (tolerance flag_tol) and v, the
// basic rhs; the DualState in phase 1.
void opt_cross_prepare_dual_moves(CrossData *x);
// Batch pass over many primal superbasics on one factorization; 0 or a status.
int opt_cross_primal_batch_pass(CrossData *x);
// The reduced costs the primal pushes of the dual crossover use: by target,
// a reduced cost on the wrong side is replaced by 0 and its column's working
// cost shifted by the replaced amount; returns the shifts made.
int opt_cross_primal_push_costs(CrossData *x);
