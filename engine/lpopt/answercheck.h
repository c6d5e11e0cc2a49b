// answercheck: the check of a finished simplex answer on the user's data.
//
// A simplex run ends optimal, unbounded or infeasible on the evidence of its
// working (scaled, factored) data and tolerances.  On a badly scaled problem
// that evidence can be wrong: an unbounded direction whose blocking entries
// fell below the ratio test's floor, an infeasibility whose proof hides in a
// reduced cost below the pricing tolerance of the working units.  The check
// here asks for the certificate of the answer on the user's own data: a ray
// for unbounded, a Farkas proof for infeasible, and for optimal the absence of
// a ray among the directions the final basis leaves open.
#pragma once

struct Environment;
struct vrnlp;
struct Stopwatch;

// Whether z over the user columns (the user's units) is a ray of lp's rows
// and bounds that improves its linear objective: entries toward a finite
// bound of at most 1e-9 of z's largest (taken out of z), every row within
// 1e-9 of the size of its terms and of z, and an improvement beyond 1e-12 of
// the objective's terms and beyond the rounding of the objective at a point
// of z's size.  az: 2 doubles per row (the rows' products and sizes).  For a
// QP it says nothing of Q: the caller checks Qz = 0.
bool opt_ray_holds(Environment *env, const vrnlp *lp, double *z, double *az);

// Whether the infeasible answer of the last simplex run in lp holds its
// certificate on the user's rows and bounds: the dual simplex's Farkas row,
// or the phase-1 duals of the primal (either sign), proving that no point
// meets them.  *proven false also when no certificate can be had.  0 or 1001.
int opt_infeasibility_proven(Environment *env, vrnlp *lp, bool *proven);

// Some column's cost favours a bound that is infinite: moving the column that
// way improves the objective without end once the rows allow it.
bool opt_cost_favours_infinite_bound(const vrnlp *lp);

// Checks the answer the last simplex run left in lp (status 1, 2, 3 or 5) on
// the user's data.  An optimum whose final basis leaves a ray open becomes
// unbounded with that ray; an unbounded or infeasible answer without its
// certificate is solved once more: a primal infeasibility by the dual
// simplex from a fresh start, any other by the primal simplex from the final
// basis with the scaling switched (off when it was on, on when it was off);
// an answer that still misses its certificate ends with status 6
// (VRN_STAT_NUM_BEST).  The stopwatch, the Markowitz threshold and the retry
// permission are those of the driver's runs.  0, or the status of a failed
// step (out of memory, a failed run).
int opt_confirm_lp_answer(Environment *env, vrnlp *lp, Stopwatch *sw, double *markowitz, int *retry);

// Whether an interior method's verdict on lp holds on the user's data:
// verdict 2 (unbounded) needs x, over lp's columns, to be a ray; verdict 3
// (infeasible) needs pi, over lp's rows, to be a Farkas proof (of either
// sign).  x and pi are in lp's working units (scaled when lp is), of any
// positive size: the checks are those of the simplex's answers.  *holds is
// true for any other verdict.  0, or VRNERR_NO_MEMORY.
int opt_barrier_verdict_holds(Environment *env, const vrnlp *lp, int verdict, const double *x, const double *pi,
                              bool *holds);

// Whether the point x of an interior method, over lp's columns in lp's
// working units, keeps every row and bound of lp on the user's data: each
// within VRN_PARAM_EPRHS plus 1e-9 of the size of the row's side and of its
// terms a_ij x_j (of the bound, for a bound).  A term counts in that size only
// when its value x_j is of the data's size (at most the largest finite side
// or bound plus 1, over EPRHS): a point far out on a direction that the rows
// allow only in the limit misses its rows by far more than the tolerance
// while its residuals are tiny beside its own size, and the size of such
// terms would excuse any miss.  0, or VRNERR_NO_MEMORY.
int opt_barrier_point_feasible(Environment *env, const vrnlp *lp, const double *x, bool *feasible);

// Whether the row multipliers of the solution in lp, an interior method's
// (as the caller reads them), make a dual feasible point on the user's data: every dual
// of the sign of its row's sense and every reduced cost d = c - A'pi of the
// sign its column's infinite bounds ask (a boxed column takes any).
// *within_epopt tells whether each misses its sign by at most
// VRN_PARAM_EPOPT (a dual once multiplied by its row's largest entry, at
// least 1), *within_terms by at most EPOPT plus 1e-9 of the size of its
// terms (|c_j| and |a_ij pi_i|; a dual by EPOPT).  An unbounded problem
// has no dual feasible point: a ray z with c'z < 0 leaves some d_j z_j below
// c'z over the ray's entries, whatever pi is.  *gap_closed tells whether the
// primal objective c'x of the solution's point and the dual objective (the
// duals times the sides they point to, a ranged row's included, and the
// reduced costs times the bounds they point to) differ by at most
// gap_tolerance of the larger of 1, |c'x| and the dual objective, plus the
// rounding of those values.  0, or VRNERR_NO_MEMORY.
int opt_barrier_duals_hold(Environment *env, vrnlp *lp, double gap_tolerance, bool *within_epopt, bool *within_terms,
                           bool *gap_closed);

// The search for a ray of lp, a problem an interior method ended optimal on:
// when some cost favours an infinite bound, the LP of directions z (rows
// homogeneous, each column between 0 and 1 toward its infinite bounds and
// fixed at 0 toward finite ones) is minimised by the dual simplex on the
// user's data, and a direction that improves the objective is taken when it
// holds as a ray by the checks of the simplex's answers.  *found tells
// whether one did; z (lp's columns, lp's working units) then holds it.  0, or
// the status of a failed step.
int opt_barrier_optimum_ray(Environment *env, vrnlp *lp, double *z, bool *found);
