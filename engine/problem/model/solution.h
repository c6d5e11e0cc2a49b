// solution: the current solution of a problem handed to the caller.
//
// A continuous problem answers from its SolutionInfo, where the optimizers leave
// the result scaled, in minimization form and over the extended column space
// (model columns, range columns, slack columns).  Every value is converted on
// the way out: with row factors r_i and column factors c_j applied,
//   x_j = x'_j / c_j,  s_i = s'_i * r_i,  pi_i = sigma * pi'_i / r_i,
//   d_j = sigma * d'_j * c_j,
// where sigma is the objective sense (1 minimize, -1 maximize), except that
// sigma = 1 when the simplex that produced the result did not reach its own
// feasibility.  A mixed-integer problem answers from its MIP incumbent and has
// no dual values.  Index ranges are inclusive; begin > end asks for nothing.
#pragma once

struct Environment;
struct vrnlp;

// Status, objective, x, pi, slack and dj over all columns and rows; each output
// may be null.  1017 for duals of a MIP, 1217 without a solution, 1232 for
// duals without a dual solution, 3023 for an incumbent without values.
int lp_get_solution(Environment *env, vrnlp *lp, int *stat, double *obj, double *x, double *pi, double *slack,
                    double *dj);
// Method, solution type (0 none, 1 basic, 2 nonbasic, 3 primal), primal and
// dual feasibility; every given output is written, also on failure (-1, 0, 0, 0).
int lp_get_solninfo(Environment *env, vrnlp *lp, int *method, int *soltype, int *pfeas, int *dfeas);
// Objective value of the solution or incumbent; 1217 without one.
int lp_get_objval(Environment *env, vrnlp *lp, double *obj);
// Column values x[begin..end].
int lp_get_x(Environment *env, vrnlp *lp, double *x, int begin, int end);
// Dual values pi[begin..end] of the rows.
int lp_get_pi(Environment *env, vrnlp *lp, double *pi, int begin, int end);
// Reduced costs dj[begin..end] of the columns.
int lp_get_dj(Environment *env, vrnlp *lp, double *dj, int begin, int end);
// Row slacks s[begin..end]; the caller has checked the array and the range.
int lp_get_slack(Environment *env, vrnlp *lp, double *slack, int begin, int end);
// The method that produced the solution (12 MIP, 11 relaxed MIP); 0 with
// *status 1217 without a solution.
int lp_get_method(Environment *env, vrnlp *lp, int *status);
// Bound infeasibility of the columns begin..end at x (null: at the current solution).
int lp_get_col_infeas(Environment *env, vrnlp *lp, const double *x, double *infeas, int begin, int end);
// Row activities ax[begin..end] of the current solution.
int lp_get_ax(Environment *env, vrnlp *lp, double *ax, int begin, int end);
// Dual slack vector q of the quadratic constraints, surplus protocol on space.
int lp_get_qconstr_dslack(Environment *env, vrnlp *lp, int q, int *nz, int *ind, double *val, int space,
                          int *surplus);
// Unscaled solution values over rows [rb, re] and columns [cb, ce]; each output
// may be null.  The caller has made sure that a solution (and, for pi and dj, a
// dual solution) exists.  1004 when a needed array of the SolutionInfo is missing.
int lp_read_lp_solution(Environment *env, vrnlp *lp, int *stat, double *obj, double *x, double *pi, double *slack,
                        double *dj, int rb, int re, int cb, int ce);
