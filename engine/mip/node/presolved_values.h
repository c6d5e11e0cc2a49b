// presolved_values: the crush and uncrush of primal values between a
// mixed-integer problem and its presolved problem, through the problem's
// presolve record, and the check of an uncrushed point on the problem itself.
#pragma once

struct Environment;
struct vrnlp;

// The crush map of a mixed-integer problem: one code per column of the
// presolve record (the presolved index, or the negative codes of the record's
// column map and its reductions; columns added by presolve -5).  crush holds
// the record's column count of entries.  1103 without presolve data, 1001.
int post_build_crush_map_mip(Environment *env, vrnlp *lp, int *crush);
// An original x (structural columns) into the presolved space.  1103, 1001,
// or the linear crush's status.
int post_crush_x_mip(Environment *env, vrnlp *lp, const double *x, double *prex);
// A presolved x back to the first `length` original columns, every removed
// column recomputed; prex may be null when presolve left no presolved problem.
int post_uncrush_x_mip(Environment *env, vrnlp *lp, double *x, const double *prex, int length);
// A presolved x uncrushed into x (all of lp's columns) and checked on lp
// (integrality, rows, bounds, SOS, indicators, general constraints): *fits 1
// when it holds there; *z (may be null) its objective in the minimisation
// form.  A point of the presolved problem need not be one of lp: a column
// that presolve fixed where only better points remain takes its fixed value
// back.  0 or the uncrush's status.
int post_uncrush_checked_mip(Environment *env, vrnlp *lp, const double *prex, double *x, int *fits, double *z);
// The same with the presolved x rounded: the integer columns of the
// presolved problem that lie within the integrality tolerance of an integer
// take that integer (the search accepts such noise, which a row presolve
// scaled, divided or substituted can amplify beyond the original row's
// tolerance, and which the objective carries), and the rounded point is
// uncrushed into x and checked on lp.  *fits 1 when the rounded point holds
// there; *z as above.  When no column moves nothing is uncrushed and *fits
// is 0.  1103 without a presolved problem, 1001, or the uncrush's status.
int post_uncrush_rounded_mip(Environment *env, vrnlp *lp, const double *prex, double *x, int *fits, double *z);
