// basic_solution_check: the basic solution a problem holds: its primal and dual
// checks, its acceptance as the optimum a postsolve mapped back, and
// superbasic values put into it.
#pragma once

struct Environment;
struct vrnlp;
struct WorkCounter;

// A variable found by a scan: its column index for a structural column, ~row
// for a range, slack or artificial column; SPX_NO_VARIABLE for none.
constexpr int SPX_NO_VARIABLE = 2100000000;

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
// The map-back spx_accept_postsolved_optimum calls: 0 when it mapped the
// optimum of lp's presolved problem back onto lp as its start, else nonzero.
// The presolve road, which owns the postsolve, hands it in.
using SimplexMapBack = int (*)(Environment *env, vrnlp *lp);
// With memory emphasis off, 1 (nothing done).  Otherwise, when map_back has
// mapped the optimum of lp's presolved problem back onto lp, that basis is
// installed there without an iteration and accepted as lp's optimal basic
// solution (0, method 1 or 2 recorded as its method) when every primal and
// dual value passes the feasibility and optimality tolerances; else -1, with
// lp's working state dropped (a mapped-back basis stays as its start).
int spx_accept_postsolved_optimum(Environment *env, vrnlp *lp, int method, SimplexMapBack map_back);
// The lean postsolve after a crossover on the presolved problem: under memory
// emphasis the crossover's optimal basis, mapped back by map_back, accepted on
// lp without the general postsolve and a final run (0); 1 when memory
// emphasis is off; -1 when the basis cannot be mapped or does not hold.
int spx_lean_postsolve(Environment *env, vrnlp *lp, int method, SimplexMapBack map_back);
// Puts the listed variables (a column index, or ~row for a row's slack or
// artificial column, added when the row has neither) at the given values as
// superbasic variables and recomputes the basic values; an index at or
// beyond the column count, and a variable that is basic, are left alone.
// The solution status becomes 0.  0 or 1001.
int spx_set_superbasic_values(Environment *env, vrnlp *lp, int count, const int *indices, const double *values);

// The basic values of an optimum solved once more from their residual (one
// step of iterative refinement on the current factor), kept only when the
// largest residual of a row over its largest term shrinks.
void spx_refine_basic_values(Environment *env, vrnlp *lp, WorkCounter *wc);
