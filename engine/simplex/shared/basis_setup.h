// basis_setup: the simplex records set up from the problem's current basis
// for the operations that pivot outside a simplex run (the tableau and pivot
// functions, pivoting in and out), their closing sequence, and the logical
// column of a row.
#pragma once

struct Environment;
struct vrnlp;
struct WorkCounter;

// The logical column of a row: its range column for a ranged row, else its
// slack (or range) column; a row without one gets a new artificial column
// (problem/model/artificial.h).  -1 for a row out of range.
int spx_row_logical_column(vrnlp *lp, int row, WorkCounter *counter);
// Factors the basis (repairs accepted) and rebuilds the row copy when the
// factorization left it stale; 0 or the status.
int spx_factor_basis_and_row_copy(Environment *env, vrnlp *lp);
// Builds or refreshes the basis header, solution record, simplex states, factor
// and row copy for the problem's current basis (a starting basis when it holds
// no finished simplex basis).  want_primal / want_dual name the states needed.
int spx_setup_from_basis(Environment *env, vrnlp *lp, int want_primal, int want_dual);
// The same for the tableau and pivot functions: scales the problem first and
// sets the fixed columns aside on every call.
int spx_setup_pivot_basis(Environment *env, vrnlp *lp, int want_primal, int want_dual);
// Closing sequence of the pivot functions: reduced costs and objective of the
// current basis, fixed columns restored, method 10, basis stored as the start.
int spx_finish_pivot_solution(Environment *env, vrnlp *lp);
// Basic costs and bounds by position (phase 2, from the problem's bounds),
// basic values, duals and signed reduced costs of every nonbasic column, all
// from the factor of the current basis.
void spx_recompute_pivot_solution(Environment *env, vrnlp *lp);
// Duals and signed reduced costs only (basic costs as they are).
void spx_recompute_pivot_duals(vrnlp *lp, WorkCounter *counter);
