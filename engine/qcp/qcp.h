// qcp: the services of the quadratically constrained optimizer that other
// areas call.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// The barrier for problems with quadratic constraints (the cone barrier).
// 0 or a status.
int qc_optimize_barrier(Environment *env, vrnlp *lp);

struct Qconstr;

// The head of a constraint in cone form: the one square term whose
// coefficient has the sign opposite to the sense (negative for 'L', positive
// otherwise).  -1 when no term or more than one term has that sign.
int64_t qc_cone_head_term(const Qconstr *c);
// 1 when c is a cone: square terms only, no linear part, right-hand side 0,
// and at most one term of the sign opposite to the sense.
int qc_in_cone_form(const Qconstr *c);
// 1 when every quadratic constraint of lp is in cone form (1 without any).
int qc_all_in_cone_form(const vrnlp *lp);
// 1 when x satisfies every quadratic constraint of lp's node QCP (lp's own
// constraints when it carries no node QCP) within VRN_PARAM_EPRHS / 100, else
// 0.  A constraint in cone form  sum q x^2 <= |q_h| x_h^2  is met when
// sqrt(sum q x^2) - sqrt(|q_h|) x_h <= eps; any other constraint when its
// activity exceeds its right-hand side by at most eps in its sense.  1 for a
// problem without quadratic constraints.
int qc_point_satisfies_cones(Environment *env, vrnlp *lp, const double *x);

// Whether x, over lp's columns, keeps lp as it stands: every bound within
// VRN_PARAM_EPRHS (plus 1e-9 of the bound), every linear row and every
// quadratic constraint within EPRHS of the larger of 1, its side and its
// largest term at x.  *meets false otherwise (and for a value that is not
// finite).  0, or VRNERR_NO_MEMORY.
int qc_point_meets_model(Environment *env, const vrnlp *lp, const double *x, bool *meets);
// The activity of constraint c at x (its linear and quadratic terms); *size
// the larger of 1, |rhs| and its largest term at x, the scale its side is
// held to.
double qc_activity_at(const Qconstr *c, const double *x, double *size);

// Whether z, over lp's columns, is a ray that proves lp unbounded as it
// stands: at a largest entry of 1, no entry toward a finite bound beyond
// 1e-9; every linear row kept in its sense within 1e-7 of its largest term;
// every quadratic row (q(x) + a'x <= b, a 'G' row negated) kept as z grows:
// z'Qz < 0 (inside a cone), or z'Qz = 0 (within 1e-14 of Q's largest entry)
// with a'z <= 1e-7 of its largest term, an equality with both 0; the
// objective's Q with z'Qz = 0 and c'z < -1e-6 of the largest cost in
// minimisation terms.  *proves false otherwise.  0, or VRNERR_NO_MEMORY.
int qc_ray_proves_unbounded(Environment *env, const vrnlp *lp, const double *z, bool *proves);
// Whether lp is unbounded along the curve x + t d + √t κ e (t -> ∞, κ > 0
// small) though no ray improves it (min −x with x² + y² <= z): d keeps
// lp as qc_ray_proves_unbounded reads it but does not raise the objective;
// e keeps the bounds and linear rows, lowers the objective without a
// quadratic part, and every quadratic row e would leave is loosened by d
// linearly (d'Qd = 0, d'Qe <= 0, a'd < 0).  *proves false otherwise.  0, or
// VRNERR_NO_MEMORY.
int qc_curve_proves_unbounded(Environment *env, const vrnlp *lp, const double *d, const double *e, bool *proves);

struct AggOrigins;

// The solution of copy, the aggregated clone of lp whose quadratic
// equalities the aggregation eliminated (o: where its nodes and columns
// went), as lp's barrier solution: x with the eliminated columns at their
// definitions, the slacks and the objective of lp at x, and, when copy has
// duals, lp's row duals, reduced costs and dual vectors: those of the nodes
// that stayed from the rows and constraints copy wrote them back as, the
// eliminated nodes' from the stationarity at the eliminated columns.  lp
// takes copy's status.  0 or a status.
int qc_map_aggregated_solution(Environment *env, vrnlp *lp, vrnlp *copy, const AggOrigins *o);

struct ConeDisaggregation;

// The cone disaggregation of a mixed-integer problem lp under presolve
// (cone_disaggregation.cpp), run while its presolved problem is built, on the
// presolve record's compacted cones  sum x_j^2 + w <= t^2.  A cone with one
// head and four or more body terms, or a positive constant w, gets one new
// column u_j (continuous, in [0, 1e20], objective 0) per body term and one
// column u_0 for w (kind 1); a cone whose head is tied to a body column o by
// an equality a t + a' o = b (|a| = |a'|, b != 0) is rotated (kind 3), and so
// is a cone without head: its other body terms get columns v >= z^2, shared
// by the rotated cones.  With primal reductions (VRN_PARAM_REDUCE bit 0) the
// body terms of columns tied by homogeneous two-term equalities merge onto
// their class's representative.  Other cones are kept whole (kind 2).  The
// new columns go into the record's working model (named "QL0", "QL1", ...
// there) with their postsolve records (pre_push_disagg_column_record); *cols,
// the presolved problem's column count, grows by them, and *out receives the
// record in building form, in the presolved problem's numbering.  0 with no
// record when nothing is to be rewritten, a cone has several heads, a cone
// without one head has a positive constant, more than 2147483 columns would
// be added, or hidden parameter 2188 is -1; 1001 or a push's status otherwise.
int qc_disaggregate_cones(Environment *env, vrnlp *lp, int *cols, int rows, ConeDisaggregation **out);
// Adds per kind-1 cone of *slot the row  -t + sum w_j u_j + w u_0 <= 0  (rhs w
// and no u_0 for a tiny constant) and per kind-3 cone the row
// -+rho t + rho o + sum w_j v_j <= -w  to the presolved problem lp, completes
// the record (heads, rows, the kept cones' lists) and hangs it on lp's
// quadratic-constraint set; *slot is then null.  On failure the record stays
// with the caller.  0, 1001 or lp's status.
int qc_disagg_install_rows(Environment *env, vrnlp *lp, ConeDisaggregation **slot);
// Whether lp's quadratic-constraint set holds a disaggregation record (1 or
// 0), the record's cone count and its added-column count (0 without one).
int qc_has_disagg(const vrnlp *lp);
int qc_disagg_num_cones(const vrnlp *lp);
int qc_disagg_num_added_columns(const vrnlp *lp);
// The rows of lp's disaggregated and rotated cones as the model states them
// (unscaled): per cone q the entries beg[q] .. beg[q+1]-1 (none for a cone
// kept whole), each added column's entry and the head's and partner's.
struct DisaggConeRows {
  int64_t *beg = nullptr;  // [cone count + 1]
  int32_t *col = nullptr;
  double *val = nullptr;
};
// Fills *out (all null without a record); 0 or 1001.  Freed by
// qc_disagg_free_cone_rows.
int qc_disagg_cone_rows(Environment *env, const vrnlp *lp, DisaggConeRows *out);
void qc_disagg_free_cone_rows(Environment *env, DisaggConeRows *rows);
// The same rows in blocks kept from fill to fill: each block grows (through
// the environment's allocator) only when a fill needs more than it holds, so
// that repeated fills of one problem allocate nothing.
struct DisaggConeRowsBuffer {
  DisaggConeRows rows;             // the last fill's rows; beg null when it found no record
  int64_t *beg_block = nullptr;
  int32_t *col_block = nullptr;
  double *val_block = nullptr;
  int32_t *cone_of = nullptr;      // work blocks of a fill
  int32_t *fill = nullptr;
  int64_t beg_capacity = 0, entry_capacity = 0, cone_of_capacity = 0, fill_capacity = 0;
};
// Fills buf->rows as qc_disagg_cone_rows fills its out (rows.beg null without
// a record), with the same work charged; 0 or 1001 (rows.beg null then).
int qc_disagg_fill_cone_rows(Environment *env, const vrnlp *lp, DisaggConeRowsBuffer *buf);
// Frees the buffer's blocks; it is empty afterwards.
void qc_disagg_free_cone_rows_buffer(Environment *env, DisaggConeRowsBuffer *buf);
// Puts the point x (n entries, the columns of lp) onto the pieces of lp's
// disaggregated cones: every added column u of a kind-1 cone gets x_s^2 / t of
// its source column and head and its constant's column 1 / t (0 when
// t <= 0), every column v of a rotated cone x_s^2, so a point in the cones
// meets their rows.  Nothing without a record; 0 or 1001.
int qc_disagg_extend_point(Environment *env, const vrnlp *lp, double *x, int n);
// The rows of the disaggregated cones leave `copy` (a copy of problem's rows,
// such as the node QCP relaxation, which keeps the true cones): rows first_row
// .. end_row - 1 of problem's record, when it has added columns and copy holds
// those rows; else nothing.  0 or the deletion's status.
int qc_disagg_delete_rows(Environment *env, const vrnlp *problem, vrnlp *copy);
// The rows of a copy made without the disaggregated cones' rows that stand for
// the first `rows` rows of lp's problem: rows less the record's rows when they
// end at `rows`.
int qc_disagg_rows_without(const vrnlp *lp, int rows);

struct MipQuadData;
struct WorkCounter;

// The bounds a linearised quadratic objective's factors need, tightened over
// the LP relaxation of p (the searched problem, whose record r names its
// product and square columns) before the search (linearized_bounds.cpp): lb
// and ub (one per column of p, unscaled) change in place.  Every square's
// factor is minimised and maximised (its square column's upper bound follows)
// in square form; in product form every factor with an infinite bound is.
// *mip_status: 0, 103 (the relaxation is infeasible), 118 (unbounded along a
// ray of negative curvature) or 133 (a relaxation that cannot be bounded);
// with ctype the bounds of integer columns end integral.  0, 1001 or the
// status of a failing solve or change.
int qc_tighten_quad_bounds(Environment *env, vrnlp *p, const MipQuadData *r, double *lb, double *ub, int *mip_status,
                           const char *ctype);
// The curvature of the linearised objective of r along d (a direction over
// lp's columns): ½ Σ obj_diag_i d_i² plus, per product, its coefficient times
// d_i d_k (in square form the square column's cost of lp times d_x²).  Only
// its sign is read.
double qc_ray_curvature(const MipQuadData *r, const vrnlp *lp, const double *d, WorkCounter *counter);
// The first-order conditions of the quadratic program qp as the linear
// problem "kkt" (kkt_problem.cpp): zero objective, equality rows; columns x
// (qp's bounds), the row slacks (by their row's sense, 'E' fixed at 0), the
// free row multipliers y, the bound multipliers z of x (positive only with a
// finite lower bound, negative only with a finite upper one) and the
// multipliers w of the slacks (likewise by the slack's bounds; free for 'E');
// rows: the primal rows, the stationarity rows -s Q x + A'y + z = s c (s the
// objective sense) and the rows e y + w = 0 (e the slack's sign).  The
// caller owns it; null with *status 5004 for a problem without a quadratic
// objective, 1001 or the builder's status.
vrnlp *qc_build_kkt_problem(Environment *env, vrnlp *qp, int *status);
// The continuous QP behind a linearised problem lp with a product record r:
// its first r->ncols columns (bounds and costs as lp has them), the rows
// with no entry in a product or square column, and Q from the record (the
// convex diagonal, each product column's cost on both its factors, twice a
// square column's cost on its factor's diagonal).  The caller owns it; null
// with *status 1001 or the failing change's status.
vrnlp *qc_build_source_qp(Environment *env, vrnlp *lp, int *status);
// Hangs on lp's record the source QP and the "kkt" problem of that QP, with
// the bound multipliers of every column that is not continuous made free:
// the first-order conditions hold over the continuous part only, with the
// integer columns as parameters.  Nothing when lp has no record or already
// holds both; 0, 1001 or a builder's status (the record then holds neither).
int qc_build_mip_kkt_problem(Environment *env, vrnlp *lp);
