// services: the dual simplex utilities that the dual driver and the operations
// running dual pivots outside it share (the pivot API, the crossover's dual
// moves, the factorization's refactor entries, the progress control): starting
// the dual on the current basis, the phase decision with the phase-1 auxiliary
// data, the dual objective, the basic costs and bounds, refactoring with
// recomputation, the reduced costs, the iteration log lines, the switch of
// pricing type 6 to steepest edge, the sampled choice between the paired and
// the separate norm-update solves, and the restore of loosened tolerances.
//
// They work on the problem's DualState, SolutionInfo and BasisHeader: signed
// reduced costs in SolutionInfo dj (negated at the upper bound, 1e37 for basic
// columns), duals in pi, basic costs and bounds by position in work_a, work_b
// and work_c, signed working costs (keys) in the DualState.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

// Starts the dual on the current basis: factors it when there is no factor or
// iterations were made on an updated one (9002 counts as success), refreshes
// the keys unless valid, loads the basic costs and bounds, recomputes duals
// and reduced costs and decides the phase (flag 1, the optimality tolerance).
// 0 or the factorization's status; the phase objective is in the SolutionInfo.
int opt_start_dual(Environment *env, vrnlp *lp);
// Phase 2 when the reduced costs are dual feasible within tolerance (basic
// right-hand side into the BasisHeader's work vector), else phase 1 with its
// auxiliary data; the phase objective, also stored in the SolutionInfo.  With
// flag 0 in phase 2 (feasibility lost) the phase-1 tolerance is tightened one
// step first, or the optimality tolerance loosened once it reached 1e-13.
double opt_choose_dual_phase(vrnlp *lp, int flag, WorkCounter *counter, double tolerance);
// 1 when every nonbasic structural column not marked fixed has a signed
// reduced cost of at least -tolerance (absolute value at most the tolerance for
// status 3) and every slack at least -tolerance.
int opt_is_dual_feasible(vrnlp *lp, WorkCounter *counter, double tolerance);
// The phase-1 flags and auxiliary value (-1, 0, +1) of one column.
void opt_phase1_column_flags(vrnlp *lp, int column, double tolerance);
// rhs[i] = minus the sum of the columns times their auxiliary values.
void opt_phase1_rhs(vrnlp *lp, double *rhs, WorkCounter *counter);
// The same into rhs, uncharged; the work units of the computation are returned.
uint64_t opt_fill_phase1_rhs(vrnlp *lp, double *rhs);
// The phase-1 flags of every column below the artificial ones afresh at the
// tolerance, then the phase-1 right-hand side into the basis header's xb; the
// flag pass is charged units_per_column a column.
void opt_reset_phase1_columns(vrnlp *lp, double tolerance, uint64_t units_per_column, WorkCounter *counter);
// The phase objective: in phase 1 the sum of dual infeasibilities (unscaled
// with flag 0 on a scaled problem), in phase 2 the dual objective in the
// problem's sense with its offset (duals recomputed when the factor was
// updated).
double opt_dual_objective(vrnlp *lp, int flag, int phase, WorkCounter *counter);
// Refills the basic costs (objective sense times the working cost, less the
// dual superbasics' values) and the basic bounds by position from the head.
void opt_load_basic_costs_bounds(vrnlp *lp, const double *lower, const double *upper, WorkCounter *counter);
// Refactors for the dual simplex, then recomputes duals and reduced costs; a
// repaired singularity (9002) moves a double factor to extended precision
// while hidden parameter 1093 is 0, reloads the keys and basic data and
// decides the phase again.  0 or the factorization's status.
int opt_refactor_and_recompute(Environment *env, vrnlp *lp);
// Basic right-hand side into the BasisHeader's work vector; phase 2.
void opt_set_dual_phase2(Environment *env, vrnlp *lp);
// Duals (BTRAN of the basic costs) and signed reduced costs from the keys.
void opt_recompute_reduced_costs(vrnlp *lp, double *reduced, double *duals, WorkCounter *counter);
// Zeroes the reduced costs of the basic columns; with flag set also those of
// the saved fixed columns; with flag clear gives every nonbasic saved fixed
// column the bound its reduced cost asks for (status 2 and the negated value
// when the reduced cost is negative, else status 0).
void opt_set_fixed_column_duals(vrnlp *lp, double *reduced, int flag, WorkCounter *counter);
// The dual's iteration log lines on the results channel, from the iteration
// count, the DualState's phase and the SolutionInfo's running objective (a
// negative phase-1 value is recomputed as the sum of dual infeasibilities):
// "Iteration: %5lld   Dual objective     = %20.6f\n" in phase 2, "Scaled dual
// infeas" or "Dual infeasibility" in phase 1; the detailed line with the
// entering and leaving variables of the basis header.  No work is charged.
void opt_log_dual_iteration(Environment *env, vrnlp *lp);
void opt_log_dual_iteration_detail(Environment *env, vrnlp *lp);
// Pricing type 6 holding its full-pricing record becomes steepest edge (type
// 4) with all row norms 1; out of memory falls back to type 1 with "Not enough
// memory for steepest-edge.".
void opt_switch_to_steepest_edge(Environment *env, vrnlp *lp);
// 1 when this iteration samples the work of the two norm-update ways.
int spx_is_sampling_iteration(const vrnlp *lp);
// Decides from the sampled work between the paired solve (approximate 0) and
// the separate one (approximate 1); the statistics restart after a decision.
void opt_adapt_norm_update_method(Environment *env, vrnlp *lp);
// Puts loosened tolerances back after an optimal or unbounded end (once per
// run, counted in *restores); 1 when the run must go on, else 0.
int opt_restore_dual_tolerances(Environment *env, vrnlp *lp, int *restores, int code);
