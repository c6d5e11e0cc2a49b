// quality: solution-quality measures, the quality report and the quality
// queries.
//
// Every measure works in the user's units (unscaled) and, beside it, in the
// units of the scaling applied to the problem: with applied column factor c_j
// and row factor r_i the scaled x_j is c_j x_j, a slack s_i / r_i, a dual value
// r_i pi_i, a reduced cost d_j / c_j.  A maximum starts at 0 with index -1; an
// item replaces it only when strictly greater.  A combined index names a column
// j as j and a row i as -i-1.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// Totals, maxima and indices of one measure, unscaled and scaled.
struct QualityMeasure {
  double sum, max;
  int index;
  double ssum, smax;
  int sindex;
};

// Condition-number estimate of the factored basis; -1 and 1258 without one.
// A problem with a quadratic objective is measured on the basis of its KKT
// problem (the QP simplex's), whose factor or kept factor flag must exist.
int lp_estimate_kappa(Environment *env, vrnlp *lp, double *estimate);
// Exact infinity-norm condition number of the factored basis (for a problem
// with a quadratic objective, of its KKT problem; its factor must exist).
int lp_exact_kappa(Environment *env, vrnlp *lp, double *value);

// Measure routines (x null: the problem's own solution).  value: abs of the
// items; violation: bound, sense or sign violation.
int qual_x_measures(Environment *env, vrnlp *lp, const double *x, QualityMeasure *value, QualityMeasure *violation);
int qual_slack_measures(Environment *env, vrnlp *lp, const double *x, QualityMeasure *value,
                        QualityMeasure *violation);
int qual_pi_measures(Environment *env, vrnlp *lp, QualityMeasure *value, QualityMeasure *violation);
int qual_dj_measures(Environment *env, vrnlp *lp, QualityMeasure *value, QualityMeasure *violation);
int qual_primal_residual(Environment *env, vrnlp *lp, const double *x, QualityMeasure *residual);
int qual_dual_residual(Environment *env, vrnlp *lp, QualityMeasure *residual);
int qual_int_infeas(Environment *env, vrnlp *lp, const double *x, double *sum, double *max, int *index);
// The violations of the problem's indicator constraints at x (null: the
// problem's own solution): with f = rhs - a'x, an indicator that is on asks
// for its row (violation max(0, f) for 'G', max(0, -f) for 'L', |f| for 'E'),
// one that is off, for types 2 and 3, for the row not to hold within the
// feasibility tolerance t (at least f + t for 'L', -f + t for 'G'; t - |f|
// for 'E', 0 when |f| > t).  No indicators: zero outputs.
int qual_indicator_infeas(Environment *env, vrnlp *lp, const double *x, double *sum, double *max, int *index);

// Scaled measures of a block of the KKT problem kkt that the QP simplex
// solved (problem/quadratic/q_data.h, KktLayout), in the units of the KKT
// problem's applied scaling (column factor c, row factor r); only the scaled
// fields (ssum, smax, sindex) of the outputs are written, indices relative to
// the block's start.
//   bound:    the values v of columns first .. first+count-1: abs(c v) and the
//             violation of c v against the stored bounds.
//   dual:     the values v of columns first .. first+count-1, each judged by
//             the status of its pair partner status_first + k: at lower with
//             v < 0 gives -c v, at upper with v > 0 gives c v, free or
//             superbasic c abs(v); a partner the basis header marks (fixed,
//             dropped, rejected) or with equal bounds is skipped.  Without
//             column statuses or marks nothing is measured.
//   residual: for the rows first .. first+count-1, abs(rhs - s/r - sum of
//             c_j x_j a_ij over the columns 0 .. last_col); the outputs index
//             a row by its place in the block.
// 0, 1001, or the status of reading the KKT solution.
int qual_inner_bound_scaled(Environment *env, vrnlp *kkt, int first, int count, QualityMeasure *value,
                            QualityMeasure *violation);
int qual_inner_dual_scaled(Environment *env, vrnlp *kkt, int first, int count, int status_first, QualityMeasure *value,
                           QualityMeasure *violation);
int qual_inner_row_residual(Environment *env, vrnlp *kkt, int first, int count, int last_col, QualityMeasure *residual);

// Measures of the quadratic constraints at x (null: the problem's own
// solution); they are stored in the user's units, so each scaled output equals
// its unscaled twin.  Slack measures: abs(s) and the sense violation (-s for
// 'L', s for 'G', abs(s) for 'E'); no quadratic constraints: zero outputs and
// 0.  Residual: abs(rhs - s - activity(x)) with s the constraint's slack
// (of the problem's solution, or of x when x is given); 1009 for no problem.
int qual_qc_slack_measures(Environment *env, vrnlp *lp, const double *x, QualityMeasure *value,
                           QualityMeasure *violation);
int qual_qc_residual(Environment *env, vrnlp *lp, const double *x, QualityMeasure *residual);

// Measures of a barrier solution (1223 for any other, 1232 without duals, 1031
// on a quadratically constrained problem).  Complementarity: with sigma the
// objective sense, p = sigma d_j and q = sigma pi_i, a column adds (x - lb) p
// when p > 0 and x > lb, (x - ub) p when p < 0 and x < ub (finite bounds),
// |p| |x| when free; an 'L' row with s > 0 and q < 0, or a 'G' row with s < 0
// and q > 0, adds -s q.  The combined index is the column when its maximum is
// strictly greater than the rows', else the row, -1 without a positive term.
struct CompSlack {
  double col_sum, col_max, row_sum, row_max;
  int col_index, row_index;
};
int qual_comp_slack(Environment *env, vrnlp *lp, double *sum, double *max, int *index, CompSlack *parts);
// Primal objective c'x + ½x'Qx, dual objective rhs'pi plus the bound and
// range terms of the reduced costs and duals of the right sign minus ½x'Qx,
// and their gap (the objective constant in neither).  dual and gap may be null (then no dual
// solution is needed).
int qual_objectives(Environment *env, vrnlp *lp, double *primal, double *dual, double *gap);
// The largest row residual and column dual residual, each divided by the
// largest of its row's (column's) magnitudes (either output may be null).
int qual_normalized_errors(Environment *env, vrnlp *lp, double *primal, double *dual);

// The quality queries (bodies of getdblquality, getintquality and their pool forms).
int lp_get_quality(Environment *env, vrnlp *lp, double *out, int code, const double *x);
int lp_get_int_quality(Environment *env, vrnlp *lp, int *out, int code, const double *x);
int lp_get_pool_quality(Environment *env, vrnlp *lp, int soln, double *out, int code);
int lp_get_pool_int_quality(Environment *env, vrnlp *lp, int soln, int *out, int code);
// The quality report of the current solution (body of VRNEshowquality); of a
// mixed-integer problem the block of its incumbent (soln < 0) or of pool
// solution soln.
int lp_show_quality(Environment *env, vrnlp *lp, int soln);
// The block of a mixed-integer solution: "Incumbent solution:" (soln < 0) or
// "Solution pool solution '%s' (of %d):", then its objective, norm, residual,
// bound, integrality, slack and, with indicator constraints, indicator lines,
// printed once every measure succeeded.  The labels start "MIQCP" for a
// problem with quadratic constraints (which adds the lines of their residual
// and slack violation), "MIQP" for one with a quadratic objective, else
// "MILP"; the objective includes the quadratic part.
int qual_show_mip_solution(Environment *env, vrnlp *lp, int soln);

// Listings on the log channel of the individual violations above 1e-10: the
// bound violations of the columns and rows of a solution that is not basic, and
// of the basic columns and the rows together with the reduced-cost violations
// of a basic one.  0, 1001 or the status of a failing solution read.
int qual_list_bound_infeas(Environment *env, vrnlp *lp);
int qual_list_simplex_infeas(Environment *env, vrnlp *lp);

// The quality metrics of the current solution (body of VRNEgetqualitymetrics
// after the handle check): 26 metrics and 10 flags, flag 0 the kind of
// solution.  The caller has zeroed the flags and metrics 0 to 23.
int lp_get_quality_metrics(Environment *env, vrnlp *lp, int soln, double *metrics, int *flags);
// The measured part of the metrics of a mixed-integer problem: pool member soln
// (0 or more) or the incumbent (negative).
int mip_solution_metrics(Environment *env, vrnlp *lp, int soln, double *metrics, int *flags);
