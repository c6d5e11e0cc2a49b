// sensitivity: sensitivity ranging of a linear program solved by a simplex method.
//
// Each operation reports, for a range of rows or columns, the interval over
// which one datum (a right-hand side, a column bound, a row limit or an
// objective coefficient) can move while the final basis stays the same
// (primal feasible for the data of the constraints, dual feasible for the
// objective).  The workers read the problem's stored (scaled) data, its final
// basis and its factor, make one solve with the factor per requested row or
// column, run a ratio test over the basic (or nonbasic) variables and convert
// the ends back to model units.  -1e20 and 1e20 stand for an open end.
//
// Common preconditions, in this order: 1002 for an invalid environment, 1009
// without a problem (a fixed problem type works on the fixed problem it
// keeps), 1004 for missing result arrays, a failure of applying the pending
// changes, 1217 without a simplex solution, 1258 without a factor (for the
// objective after the status test), 1260 ("Sensitivity analysis not available
// for current status") unless the status is optimal (1), optimal with
// unscaled infeasibilities (5), or, for a solution not made by the dual
// simplex, unbounded (2) or (right-hand sides, bounds, limits) infeasible (3);
// 1200 unless 0 <= begin <= end < rows (columns); 1001.  Nothing is written
// to the result arrays before a precondition fails.
#pragma once

struct Environment;
struct vrnlp;

// lower[i], upper[i]: the lowest and highest right-hand side of row begin + i.
int sens_rhssa(Environment *env, vrnlp *lp, int begin, int end, double *lower, double *upper);
// Per column j of begin..end: the interval of its lower bound (lblower,
// lbupper) and of its upper bound (ublower, ubupper); a pair with a missing
// array is not computed, and at least one pair must be complete.  A column
// status outside 0..3 prints message 1253 with the column and stops with 1253
// (the earlier columns' results stay).
int sens_boundsa(Environment *env, vrnlp *lp, int begin, int end, double *lblower, double *lbupper,
                 double *ublower, double *ubupper);
// Per row r of begin..end: the interval of its lower limit and of its upper
// limit (an 'L' row has no lower limit, a 'G' row no upper one; an 'E' row has
// both at its right-hand side, an 'R' row at its two ends).
int sens_rangesa(Environment *env, vrnlp *lp, int begin, int end, double *lblower, double *lbupper,
                 double *ublower, double *ubupper);
// lower[i], upper[i]: the lowest and highest objective coefficient of column
// begin + i.  One of the two methods below, chosen by how many requested
// columns are basic (more than rows / 4: by columns).
int sens_objsa(Environment *env, vrnlp *lp, int begin, int end, double *lower, double *upper);
// The two methods, which compute the same intervals: one transpose solve per
// requested basic column, or one forward solve per nonbasic candidate column.
// They assume the preconditions of sens_objsa hold.
int sens_objsa_by_rows(Environment *env, vrnlp *lp, int begin, int end, double *lower, double *upper);
int sens_objsa_by_columns(Environment *env, vrnlp *lp, int begin, int end, double *lower, double *upper);
