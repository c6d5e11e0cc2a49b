// state: the primal simplex state and its utilities.
//
// The PrimalState holds the working data of the primal simplex of one problem:
// phase, tolerances, working copies of the structural bounds and right-hand
// sides (the perturbation and the shifts move these, never the problem's own),
// the pricing record of the rule in force, the ratio-test state, the pricing
// bias, the shift record and the stall monitor.
//
// Column space: structural columns (model columns, then range columns) below
// n_ext, logical columns below n_all, artificial columns from n_all on.  The
// basic variables' costs and bounds by position are the SolutionInfo's
// work_a (cost), work_b (lower), work_c (upper); their values xbasic.  In phase
// 1 every basic variable gets the cost -1, 0 or +1 of its infeasibility and
// basic bounds that contain its current value.
#pragma once

#include <cstdint>

#include "simplex/shared/pricing_bias.h"
#include "simplex/shared/perturbation.h"
#include "simplex/shared/progress.h"
#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct WorkCounter;
struct RatioTestState;
struct PartialPricingData;
struct FullPricingData;
struct PrimalPricingData;
struct SteepestEdgeData;

struct PrimalState {
  int32_t phase;               // 0 before the first phase test, 1 phase 1, 2 phase 2
  int32_t phase2_only;         // the loop stops as soon as the basis falls back to phase 1
  int32_t pricing_rule;        // rule in force, -1..4
  int32_t rejected_count;      // columns now carrying the rejection mark 33
  int32_t dj_refresh;          // 2100000000: reduced costs stale; 0 after a recompute
  ShiftRecord shift;           // perturbation and bound shifts
  double feas_tol;             // primal feasibility tolerance in force
  double feas_tol_cap;         // ceiling of ratio_feas_tol
  double ratio_feas_tol;       // tolerance of the ratio test and of the phase-1 classification
  double opt_tol;              // optimality tolerance of phase 2
  double phase1_opt_tol;       // optimality tolerance of phase 1 (1e-7 at creation)
  int32_t phase1_tol_set;      // set once phase1_opt_tol was raised from the dual residual
  ProgressMonitor progress;    // stall monitor
  double *lower, *upper;       // [n_ext] working bounds of the structural columns
  double *rhs;                 // [m] working right-hand sides
  PackedVector row_work;       // [m] pivot-row work of the pricing update
  PartialPricingData *partial_pricing;  // rules -1 and 0, or null
  FullPricingData *full_pricing;        // rule 4, or null
  PrimalPricingData *devex_pricing;     // devex, or null
  SteepestEdgeData *steepest_pricing;   // rules 2 and 3, or null
  int32_t rejection_capacity;  // capacity of the rejection list (5 to 35 by row count)
  int32_t *rejection_list;     // rejected candidates, an array inside the active record; or null
  RatioTestState *ratio_state; // primal ratio tests, sized by m
  PricingBias bias;            // one weight per column; arrays on the buffer after the record
  int32_t rule_parameter;      // VRN_PARAM_PPRIIND when the state was created
  int64_t row_samples;         // pivot-row cost samples
  double row_work_sum;         // sampled pivot-row work
  double row_length_sum;       // sampled pivot-row lengths
  int64_t ftran_samples;       // entering-column solve samples
  double ftran_work_sum;       // sampled entering-column solve work
  int64_t btran_samples;       // leaving-row solve samples
  double btran_work_sum;       // first work measure of the sampled leaving-row solves
  double btran_extra_sum;      // second work measure of them
  PackedVector phase1_changes; // [m] phase-1 cost changes of the last pivot (position, change)
};

constexpr int32_t SPX_STALE = 2100000000;

// ---- State
int spx_alloc_primal_state(Environment *env, vrnlp *lp);
int spx_free_primal_state(Environment *env, vrnlp *lp);
void spx_load_primal_settings(Environment *env, vrnlp *lp, int rule);
int spx_setup_primal_state(Environment *env, vrnlp *lp, int rule);
int spx_primal_restart(Environment *env, vrnlp *lp);
bool spx_switch_primal_pricing(Environment *env, vrnlp *lp);
bool spx_sample_pricing_costs(const vrnlp *lp);
void spx_sample_row_cost(vrnlp *lp, double work, double length);
void spx_sample_ftran_cost(vrnlp *lp, double work);
void spx_sample_btran_cost(vrnlp *lp, double work1, double work2);
// Makes the pricing record of a rule; 1257 outside -1..4.
int spx_make_pricing_record(Environment *env, vrnlp *lp, int rule);

// ---- Basic solution, phase and logs
// The right-hand side of the basic values: rhs minus the nonbasic columns at
// their bounds and the superbasic columns at their values.
void spx_compute_basic_rhs(vrnlp *lp, double *out, WorkCounter *counter);
// The same right-hand side into out, uncharged: the work units its
// computation costs are returned, for a caller that reuses the result to
// charge each later use as the computation it stands for.
uint64_t spx_fill_basic_rhs(vrnlp *lp, double *out);
double spx_set_primal_phase(vrnlp *lp, int keep_tol, WorkCounter *counter, double tol);
void spx_set_phase2_costs(vrnlp *lp, WorkCounter *counter);
void spx_set_phase1_row(vrnlp *lp, int position);
bool spx_basis_within_bounds(vrnlp *lp, WorkCounter *counter, double tol);
double spx_compute_phase_objective(vrnlp *lp, int working_units, int phase, WorkCounter *counter);
// Refactors with repairs allowed and recomputes the basic values; the
// factorization's status (9002 absorbed).
int spx_refactor_primal(Environment *env, vrnlp *lp);
// A phase-1 end that is no proof of infeasibility (a column of tiny entries
// can lie far outside its bounds while its row is off by almost nothing):
// when every basic variable beyond its working bounds by more than feas_tol
// is a matrix column, each such column is to leave the basis at the bound it
// violates for the slack (or a new artificial column) of a row without a basic
// column of its own, the row of the largest entry of its basis-inverse row.
// When each such exchange, followed along the entering column's image, leaves
// the entering column and every other basic variable within VRN_PARAM_EPRHS of
// its bounds in the user's units and within feas_tol in the working ones, the
// exchanges are made and the basis refactored: *released is the number of
// columns that left.  *released is -1 when they hold in the user's units only
// (a scaled problem), 0 when they do not hold; nothing changes then.  0, 1001
// or the factorization's status.
int spx_release_near_feasible_basics(Environment *env, vrnlp *lp, int *released);
// Whether the basis proves the problem infeasible in the user's units: the
// duals y = B^-T costs (costs per basis position: the phase-1 costs of a
// primal phase-1 end, or plus or minus one at the position of a dual ray)
// give, with z = A'y over every column (logical ones with their bounds), the
// proof g = y'b - max{z'v : l <= v <= u}.  g is the same in scaled and
// unscaled units, and a point within the bounds whose rows are met within
// VRN_PARAM_EPRHS in the user's units has g <= EPRHS sum |y_r| (y in those
// units): a smaller g proves nothing.  The proof holds when g exceeds that by
// more than the rounding of its terms, and no column with an infinite bound
// on the side z points to has a z above zero_tol (the tolerance the end met,
// in the working units) or its rounding.  *holds is set; 0 or 1001.
int spx_infeasibility_proof_holds(Environment *env, vrnlp *lp, const double *costs, double zero_tol, bool *holds);
// The largest amount by which a basic variable lies beyond its working bounds
// (a slack below zero, an artificial column away from zero), in the working
// units.
double spx_largest_basic_violation(vrnlp *lp, WorkCounter *counter);
void spx_primal_reduced_costs(vrnlp *lp, double *d, int listed_only, WorkCounter *counter);
// Zeroes the reduced costs of the basic columns, then settles the first count
// fixed columns of the basis header's list: with zero_only each gets a zero
// reduced cost; otherwise each nonbasic one at a bound (superbasic ones too
// when price_superbasic) is priced and put at the bound its reduced cost asks
// for.  Returns the work of the pricing; the caller charges it.
int64_t spx_fixed_reduced_costs(vrnlp *lp, double *dj, int zero_only, bool price_superbasic, int count);
double spx_entering_direction(vrnlp *lp, int column, int *direction, double *value);
void spx_entering_range(vrnlp *lp, int column, int direction, double *range);
void spx_log_primal_line(Environment *env, vrnlp *lp);
void spx_log_primal_detail(Environment *env, vrnlp *lp);

// The iteration log lines of both simplex methods; printing charges no work
// (the default counter stands in while they print) and flushes the results
// channel.  The short line is "Iteration: %5lld   " + label + " = %20.6f\n",
// the label being 14 characters wide for the primal (" Objective    ") and
// 18 for the dual ("Dual objective    "), after "\nIteration log . . .\n"
// while the iteration count is at most 1.
void spx_log_iteration_line(Environment *env, long long it, const char *label, double value);
// The detailed line in fixed columns: the iteration count with its phase
// marker (0-8), the objective (9-28), the entering column (29-51), then the
// leaving variable (52-74) or the entering column's move; the header first
// while the iteration count is at most 1.  Column names are right-aligned in
// 23 characters, other columns by their row name in 17 with a tag (" range",
// " slack", " artif").
struct IterationDetail {
  const char *header = "";              // printed with "%s" while the count is at most 1
  bool phase1 = false;                  // the iteration field's phase-1 marker ("sI" scaled, " I")
  double objective = 0;                 // the running objective of the phase
  bool artificial_tag_on_moves = false; // an entering artificial column without a pivot is tagged " artif"
  bool superbasic_move = false;         // moves by status: 2 upper, 0 lower, 1 leaves superbasis, other none
};
void spx_log_iteration_detail(Environment *env, vrnlp *lp, const IterationDetail &detail);
