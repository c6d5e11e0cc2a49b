// solution_store: the solution a simplex run leaves: its basis, values and pricing
// norms stored as the problem's next start, the infeasibilities measured on
// it, a start of values installed as the problem's solution, and the basis
// files written on request.
#pragma once

struct Environment;
struct vrnlp;

// Stores the basis of a simplex solution (method 1, 2, 8, 9 or 10, not a
// QP) as the problem's start, with the values when hidden parameter 1085 is
// 2; dual_norms (by basis position, may be null) go with it.  0 or 1001.
int spx_store_solution(Environment *env, vrnlp *lp, const double *dual_norms);
// The statuses of the current basis into the start record; the values of
// columns and row activities when there are superbasic variables or
// keep_values is set; the primal steepest-edge norms while that pricing is
// in force; the dual norms when given.  0 or 1001.
int spx_store_basis_start(Environment *env, vrnlp *lp, const double *dual_norms, int keep_values);
// The start's dual norms by basis position with the variable of each (column
// index, or ~row for a logical); null norms store 1.0 each.  0 or 1001.
int spx_store_dual_norms(Environment *env, vrnlp *lp, const double *norms);
// The largest primal and dual infeasibilities of a simplex solution, scaled
// and unscaled, into the SolutionInfo; an optimum that misses the tolerances
// in either becomes status 5.
void spx_measure_infeasibilities(Environment *env, vrnlp *lp);
// A start with values, row activities, duals and reduced costs becomes the
// problem's (nonbasic) solution with its objective; 0 when the start lacks
// one of them, or the status of the new solution record.
int spx_install_start_solution(Environment *env, vrnlp *lp);
// Writes the basis file named after the problem, or with mode 'X' the
// recovery file, and says so on the results channel.  0 or the write status.
int spx_write_basis_snapshot(Environment *env, vrnlp *lp, int mode);
