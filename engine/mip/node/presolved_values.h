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
// uncrushed into x and checked on lp, its quadratic constraints within
// VRN_PARAM_EPRHS among the rows.  *fits 1 when the rounded point holds
// there; *z as above.  When no column moves nothing is uncrushed and *fits
// is 0.  1103 without a presolved problem, 1001, or the uncrush's status.
int post_uncrush_rounded_mip(Environment *env, vrnlp *lp, const double *prex, double *x, int *fits, double *z);
// The repair of a point x of lp (all of lp's columns) whose integer noise
// alone holds a row: its integer columns are fixed at their roundings (each
// must lie within the integrality tolerance) and its continuous columns are
// solved again with lp's objective on a copy of lp, in a child environment
// whose work the caller's counter takes: as an LP when lp is linear and holds
// no SOS sets, indicators, general constraints or semi-continuous columns,
// else as a MIP within a small node limit (the copy keeps them and its
// quadratic terms).  When that solve gives a point, x takes it (the integer
// columns exactly at their roundings) and is checked on lp (without
// continuous columns the rounding itself is checked, nothing solved; the
// quadratic constraints are held within VRN_PARAM_EPRHS as rows); *fits
// 1 when it holds there, *z (may be null) then its objective in the
// minimisation form.  x is left as given otherwise; a MIP solve that fails
// (a quadratic objective that is not convex among its causes) leaves *fits
// 0.  *undecided (may be null) 1 when *fits is 0 and nothing proved that no
// point completes the rounding: the solve ended without a verdict (a limit,
// numerical trouble, a MIP that failed), or its point missed the check; 0
// when a point holds, the fixed part is infeasible, or the rounding without
// continuous columns fails.  0, 1001, or the status of a failing step of the
// copy and the LP.
int post_repair_rounded_mip(Environment *env, vrnlp *lp, double *x, int *fits, double *z,
                            int *undecided = nullptr);
// The point a presolved x stands for on lp, uncrushed into x and checked
// there (*fits, *z as above).  Its integer columns within the integrality
// tolerance of an integer are rounded first; when that point misses one of
// lp's rows, its continuous columns are solved again with the integer
// columns fixed (post_repair_rounded_mip), and a point whose rounding mends
// nothing is refused: only its noise held the row.  A point with nothing to
// round is checked as found.  0 or the status of the uncrush, the check or
// the repair.
int post_uncrush_settled_mip(Environment *env, vrnlp *lp, const double *prex, double *x, int *fits, double *z);
// x (lp's columns) with lp's integer columns that lie within the
// integrality tolerance of an integer rounded to it, into rounded; *moved the
// count of columns rounded.  When any moved, *holds 1 when the rounded point
// holds on lp (brn_check_solution_feasible, and each quadratic constraint's
// activity within VRN_PARAM_EPRHS of its side); else *holds 0.  A point without
// noise is not charged.  0, or the check's status.
int post_round_point_mip(Environment *env, vrnlp *lp, const double *x, double *rounded, int *moved, int *holds);
// A point x of lp itself (no presolve between them) settled as the user gets
// it: when its integer columns carry noise, x becomes its rounding when that
// holds on lp, else its repair (post_repair_rounded_mip) when lp has
// continuous columns; *fits 0 when neither holds.  *z (may be null) takes
// the objective of a changed point in the minimisation form; *changed 1 when
// x changed.  A point without noise is left as it is
// (*fits 1).  0, 1001, or the status of the check or the repair.
int post_settle_point_mip(Environment *env, vrnlp *lp, double *x, int *fits, double *z, int *changed);
