// driver: the dual simplex, its state, its iteration and its driver.
//
// The dual simplex keeps its basis dual feasible (in phase 1, for the
// auxiliary box problem built from the dual infeasibilities) and works the
// primal infeasibilities off: the leaving row is a basic variable beyond a
// bound, the entering column comes from the dual ratio test on that row of
// B^-1 A.  Its
// units: state.cpp (the state below), iteration.cpp (one iteration, in the
// pieces the pivot batch and the pivoting functions also use), loop.cpp
// (the iteration loop and the conclusion of a run) and driver.cpp (the
// driver).
//
// The DualState holds the working data of the dual simplex that outlives one
// iteration: phase, tolerances, row marks of the leaving-row search, working
// costs and phase-1 data, pivot-row and leaving-row vectors, the ratio-test
// record, the pricing records, the bias, the candidate heap, the perturbation
// record and the stall monitor.  Per-variable arrays have n = structural count
// + logical columns entries, per-row arrays m.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"
#include "simplex/shared/starting_basis.h"
#include "simplex/shared/pricing_bias.h"
#include "simplex/shared/perturbation.h"
#include "simplex/shared/progress.h"

struct Environment;
struct vrnlp;
struct RatioTestState;
struct DualFullPricing;
struct DualNormData;
struct Stopwatch;

struct DualState {
  int32_t phase;                 // 0 before set-up, 1 phase 1, 2 phase 2
  int32_t stop_in_phase1;        // the loop run for the primal returns as soon as the phase is 1
  int32_t pricing_mode;          // dual pricing mode 0..6 (1 and 6 full pricing, others DualNormData)
  int32_t rejected_count;        // row positions now marked 33 in row_marks
  int32_t hold_basic_values;     // a pending recomputation of the basic values is not carried out
  int32_t recompute_pending;     // basic values must be recomputed before the next pricing
  uint64_t choice_rhs_units;     // work units of the right-hand side the last phase choice made into the basis header
  int32_t *row_marks;            // [m] 0, 32 fixed by a singularity repair, 33 rejected
  int64_t cleared_a, cleared_b;  // cleared at every initialisation
  double feas_tol;               // primal feasibility tolerance of phase 2
  double phase1_feas_tol;        // leaving-row tolerance of phase 1; 1e-7 at initialisation
  int32_t cleared_int;           // cleared at every initialisation
  double opt_tol;                // optimality (dual feasibility) tolerance in force
  double phase1_dual_tol_base;   // dual feasibility tolerance the phase-1 tolerance derives from
  double phase1_dual_tol;        // dual feasibility tolerance of the phase-1 boxes
  int32_t costs_valid;           // working_costs and cost_keys are current
  int64_t solve_mark;            // log counter at the last solve for the basic values; -1 at initialisation
  int32_t row_list_size;         // size of the borrowed row list
  int32_t *row_list;             // borrowed: the pricing record's row list
  RatioTestState *ratio;         // dual ratio-test record, sized by n
  WorkVector pivot_row;          // [n] row r of B^-1 A
  double *working_costs;         // [n] objective with shifts and perturbations, 0 for logicals
  double *cost_keys;             // [n] signed reduced-cost keys, 1e37 for basic or rejected
  double *phase1_box;            // [n] phase-1 position on the box: -1, 0, +1
  int32_t *feasible_side;        // [n] 1 where the reduced cost lies on the dual-feasible side
  int32_t *infeasible_side;      // [n] 1 where it lies on the dual-infeasible side
  int32_t *int_work;             // [max(n, m)] integer work array, zero between uses
  PackedVector leaving_row;      // [m] row r of B^-1
  int32_t ratio_mode;            // hidden parameter 1051
  PackedVector bound_flips;      // [n] variables flipped by the last phase-2 ratio test
  ShiftRecord perturbation;      // perturbation and cost shifts
  int32_t objval_from_step;      // 1 while the objective holds a ratio test's prospective value over freshly
                                 // computed duals (the objective-limit test takes it as it is)
  ProgressMonitor progress;      // stall monitor
  PackedVector row_vector;       // [m] work vector over the rows
  WorkVector row_work;           // [m] work vector over the rows
  int32_t norms_from_start;      // dual norms taken from the start record at initialisation
  DualFullPricing *full_pricing; // modes 1 and 6, or null
  DualNormData *dual_norms;      // the other modes, or null
  PricingBias bias;              // one weight per row; arrays on the buffer after the record
  CandidateHeap heap;            // candidates over the structural columns; arrays after the bias
  double *unbounded_direction;   // [structural columns] the ray of an unbounded result, in the
                                 // problem's scaled space, or null
  // Kept across runs (not part of the run's state; a reset leaves them):
  int32_t kept_rows, kept_structurals, kept_variables;  // m, structural count and n the arrays were made for
  DualNormData *kept_norms;      // a steepest-edge record for kept_rows rows a later run lays anew, or null
  double *start_norm_work;       // [structural columns + m] zero between uses: the start's norms by key
};

// The dual simplex driver: it = ph1 = third are the counters carried in, rule
// the pricing mode (0 to 6, otherwise 1257), markowitz the threshold (read and
// written back), a nonzero stop asks for set-up only (status 13), *retry
// allows one re-solve without scaling, extended asks for an extended factor;
// crossover (or null) turns a start of values without basis statuses into a
// basis (see SimplexCrossover).
int opt_dual_simplex(Environment *env, vrnlp *lp, long long it, long long ph1, long long third, Stopwatch *stopwatch,
                     int rule, double *markowitz, int stop, int *retry, int extended, SimplexCrossover crossover);

// Creates or resets the problem's DualState; 0 or 1001 (state freed).
int opt_init_dual_state(Environment *env, vrnlp *lp);
void opt_free_dual_state(Environment *env, vrnlp *lp);
// At the end of a dual run: the problem's DualState is set aside with its
// arrays (a state set aside before is freed) and the problem holds none; the
// next opt_init_dual_state on the same dimensions takes it back and resets it
// as a new one, so a re-solve allocates nothing.
void opt_set_aside_dual_state(Environment *env, vrnlp *lp);
// Frees the DualState set aside (with the problem).
void opt_free_set_aside_dual_state(Environment *env, vrnlp *lp);
void opt_load_dual_settings(Environment *env, vrnlp *lp, int pricing_mode);
void opt_invalidate_dual_costs(vrnlp *lp);
// After a run that ended unbounded in phase 1 (no dual feasible basis): the
// solution of the auxiliary problem into unbounded_direction, the phase-1
// values of the nonbasic structural columns and the phase-1 basic values; it
// is a direction d with A d within the row senses and c'd improving.  0 or
// 1001.
int opt_store_unbounded_direction(Environment *env, vrnlp *lp);
// The dual records on a basis the primal simplex set up: DualState with the
// settings of the pricing mode, row copy, pricing record and ratio test.
// 0, 1001 or 1257.
int opt_prepare_dual_from_primal(Environment *env, vrnlp *lp, int pricing_mode);
// The dual iterations on the current basis for the primal simplex's
// clean-up: the loop of the driver without its restarts; with the
// DualState's stop-in-phase-1 flag set a basis that is not dual feasible is
// left at once.  base is the iteration count the run started from.  0 or a
// status.
int opt_dual_loop_for_primal(Environment *env, vrnlp *lp, int64_t base, struct Stopwatch *stopwatch, int *stop);

// One dual iteration, in the pieces the pivot batch and the pivoting API use.
// Basic values again from the basic right-hand side (phase-1 right-hand side
// in phase 1).
void opt_recompute_basic_values(vrnlp *lp, struct WorkCounter *counter);
// The status a leaving basic variable of row position `row` takes moving in
// direction 'I' (up) or 'D' (down), and the step limit its dual superbasic
// value sets (1e75 none).
int opt_dual_leaving_status(const vrnlp *lp, int row, int direction, double *limit);
// The primal infeasibility of a row position and the direction that removes
// it ('I', 'D', 0 for row -1).
void opt_dual_row_infeasibility(const vrnlp *lp, int row, int *direction, double *infeasibility);
// Pivots on leaving row `row`: BTRAN, ratio test, entering FTRAN, stability
// check and the basis update.  With force the pivot is made however small.
// 0 (a status may be set: infeasible, objective limit), 9003 for a refused
// pivot (its step in *step) or an error.
int opt_dual_pivot(Environment *env, vrnlp *lp, int row, int force, int direction, double *step, double infeasibility);
// The leaving row (and a column to move to its other bound when the row
// search found none); when there is none, the phase's conclusion: status
// optimal or unbounded, or phase 2 entered.  0 or an error.
int opt_dual_select_row(Environment *env, vrnlp *lp, int *row, int *column);
// Pivots on the chosen row or moves the chosen column; rows whose pivots are
// refused are marked and others tried, the best refused one pivoted under a
// relaxed tolerance at the end.  0, 9003 (choose again) or an error.
int opt_dual_iterate(Environment *env, vrnlp *lp, int row, int column);
// Whether the dual objective bounds the problem's objective, so that one past
// the objective limit ends the run: phase 2 with no dual and no primal
// superbasics.  The pivot step's cut-off and the loop's limit test both ask.
bool opt_dual_objective_is_bound(const vrnlp *lp);

// A hook for tests: when set, it is called with the LP after each iteration
// of the dual's iteration loop, before the objective-limit test (null clears
// it).  A test may disturb the running objective there to check that a stop
// at the objective limit rests on the dual objective of the current duals.
using DualIterationHook = void (*)(vrnlp *lp);
void opt_set_dual_iteration_hook(DualIterationHook hook);
