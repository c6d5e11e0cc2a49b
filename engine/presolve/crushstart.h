// crushstart: the start of the presolved problem made from the start of the
// problem it was presolved from.
#pragma once

struct Environment;
struct vrnlp;

// Carries lp's start into the presolved problem as values: the primal values
// through the primal crush and the dual values through the dual crush.  A
// start that holds only a basis first gets its values from that basis on lp
// (primal values for method 1, dual values otherwise).  Nothing happens
// without a presolve record, a presolved problem or a start.  0, 1001 or the
// status of the crush or of the simplex set-up.
int pre_crush_start(Environment *env, vrnlp *lp, int method);

// ---- Checks and superbasic values on the simplex solution a problem holds.
// A variable found by a scan: its column index for a structural column, ~row
// for a range, slack or artificial column; PRE_NO_VARIABLE for none.
constexpr int PRE_NO_VARIABLE = 2100000000;

// The basic variable that violates its bounds the most beyond the
// feasibility tolerance (a later one must beat the violation found so far).
int spx_find_primal_infeasible(Environment *env, vrnlp *lp);
// The nonbasic variable whose reduced cost is the most wrong beyond the
// optimality tolerance (fixed columns skipped); *violation (may be null) gets
// its reduced cost, or -tolerance when none is found.
int spx_find_dual_infeasible(Environment *env, vrnlp *lp, double *violation);
// Runs both scans: the SolutionInfo's primal- and dual-feasible flags, and
// the solution status 1 (optimal) when both hold, else 0.
void spx_check_basic_solution(Environment *env, vrnlp *lp);
// With memory emphasis off, 1 (nothing done).  Otherwise, when lp's presolved
// problem ended optimal (or presolve removed everything), its solution is
// mapped back onto lp, installed there without an iteration and accepted as
// lp's optimal basic solution (0) when every primal and dual value passes the
// feasibility and optimality tolerances; else -1, with lp's working state
// dropped (the mapped-back basis stays as its start).
int spx_accept_postsolved_optimum(Environment *env, vrnlp *lp, int method);
// Puts the listed variables (a column index, or ~row for a row's slack or
// artificial column, added when the row has neither) at the given values as
// superbasic variables and recomputes the basic values; an index at or
// beyond the column count, and a variable that is basic, are left alone.
// The solution status becomes 0.  0 or 1001.
int spx_set_superbasic_values(Environment *env, vrnlp *lp, int count, const int *indices, const double *values);
