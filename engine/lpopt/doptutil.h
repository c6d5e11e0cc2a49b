// doptutil: the dual simplex utilities that other parts of the engine call.
//
// The dual simplex issue defines them; until it lands each has its neutral
// answer in doptutil_neutral.cpp (weak definitions that the owner's replace).
#pragma once

struct Environment;
struct vrnlp;
struct WorkCounter;

// Refactors for the dual simplex, then recomputes the norms, basic costs and
// bounds and reduced costs; the factorization's status.
int opt_refactor_and_recompute(Environment *env, vrnlp *lp);
// Refills the basic costs and the basic bounds by position from the basis head.
void opt_load_basic_costs_bounds(vrnlp *lp, const double *lower, const double *upper, WorkCounter *counter);
// Recomputes the duals and the reduced costs of the DualState.
void opt_recompute_reduced_costs(Environment *env, vrnlp *lp, WorkCounter *counter);
// The dual objective of the current basis for a phase.
double opt_dual_objective(vrnlp *lp, int phase, WorkCounter *counter);
// Marks the DualState as phase 2.
void opt_set_dual_phase2(vrnlp *lp);
// Restarts the dual simplex on the current basis.
int opt_start_dual(Environment *env, vrnlp *lp);
// Zeroes the reduced costs of the basic columns; with flag set also those of
// the saved fixed columns; with flag clear gives every nonbasic saved fixed
// column the bound its reduced cost asks for (status 2 and the negated value
// when the reduced cost is negative, else status 0).
void opt_settle_fixed_reduced_costs(vrnlp *lp, double *reduced, int flag, WorkCounter *counter);
// 1 when every nonbasic structural column not marked fixed has a signed
// reduced cost of at least -tolerance (absolute value at most the tolerance for
// status 3) and every slack at least -tolerance.
int opt_is_dual_feasible(vrnlp *lp, WorkCounter *counter, double tolerance);
// The dual's iteration log lines on the results channel, from the iteration
// count, the DualState's phase and the SolutionInfo's running objective (a
// negative phase-1 value is recomputed as the sum of dual infeasibilities):
// "Iteration: %5lld   Dual objective     = %20.6f\n" in phase 2, "Scaled dual
// infeas" or "Dual infeasibility" in phase 1; the detailed line with the
// entering and leaving variables of the basis header.  No work is charged.
void opt_log_dual_iteration(Environment *env, vrnlp *lp);
void opt_log_dual_iteration_detail(Environment *env, vrnlp *lp);
