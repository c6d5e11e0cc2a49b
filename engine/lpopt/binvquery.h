// binvquery: queries on the basis inverse and the tableau of the current basis.
//
// Every query reads the factor of the problem's current basis B (lu), the basis
// head and basic values of its SolutionInfo, and returns its results in the
// unscaled space of the user's model.  With row factors r and column factors c
// the optimizer works on A' = R^-1 A D^-1, where D holds c_j for a structural or
// range column and 1/r_i for the slack of row i; hence B^-1 = D_B^-1 B'^-1 R^-1.
// Variable numbering of the answers: a user column is itself, the logical of a
// row (its range column or slack) is -1-row.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// Basis head (user column, or -1-row for a row's logical) and basic values by
// position; either output may be null.  1217 without a simplex solution.
int opt_get_basis_head(Environment *env, vrnlp *lp, int *head, double *x);
// Column r of B^-1 (r validated by the caller), by basis position.  1258 without a factor.
int opt_get_binv_col(Environment *env, vrnlp *lp, int r, double *x);
// Row i of B^-1 (i validated by the caller), by row.
int opt_get_binv_row(Environment *env, vrnlp *lp, int i, double *y);
// B^-1 a_j by basis position; j >= 0 a user column, j < 0 the unit column of row
// -1-j.  routine names the caller in the range messages (1200).
int opt_get_binv_acol(Environment *env, vrnlp *lp, int j, double *x, const char *routine);
// Row i of B^-1 A over the user columns: exactly 1.0 at the basic column of the
// row, exactly 0 at the other basic columns.
int opt_get_binv_arow(Environment *env, vrnlp *lp, int i, double *z);
// Row i of B^-1 A (z, as opt_get_binv_arow gives it) and row i of B^-1 (y, as
// opt_get_binv_row gives it) from one solve, charged as the two queries are.
// With skip_fixed, z is 0 at the columns whose bounds are within 1e-10.
int opt_get_binv_arow_and_row(Environment *env, vrnlp *lp, int i, double *z, double *y, int skip_fixed);
// Dense solves in place: B x = y and z B = y.
int opt_ftran(Environment *env, vrnlp *lp, double *y);
int opt_btran(Environment *env, vrnlp *lp, double *y);
// Basis position of column j (i < 0) or of the logical of row i (j < 0); -1 and
// 1251 when that variable is not basic; 1200 when the pair is out of range.
int opt_get_ij_row(Environment *env, vrnlp *lp, int i, int j, int *row);
// Pricing weights of rcnt given rows (begins 64-bit, rcnt + 1 of them) for the
// dual pricing indicator 2 (steepest edge) or 3 (full steepest edge).  Every
// index is checked against the extended columns (1200).
int opt_get_weight(Environment *env, vrnlp *lp, int rcnt, const int64_t *begin, const int *ind, const double *val,
                   double *weight, int dpriind);
// Farkas certificate y (may be null) with its proof value y'b - max{y'Ax} over
// the bounds (may be null), after a dual-simplex infeasibility result.  1265
// when there is none.
int opt_dual_farkas(Environment *env, vrnlp *lp, double *y, double *proof);
// The same for a given infeasible (basic) variable, without the result checks.
int opt_dual_farkas_internal(Environment *env, vrnlp *lp, double *y, double *proof, int variable);
int opt_get_obj_offset(Environment *env, vrnlp *lp, double *offset);
// Stores a start basis made of the given column and row statuses; the others
// get defaults (columns at a finite bound or free, rows basic).  Indices are
// always checked.
int opt_copy_partial_basis(Environment *env, vrnlp *lp, int ccnt, const int *cind, const int *cstat, int rcnt,
                           const int *rind, const int *rstat);
// Direction of unboundedness over the user columns after an unbounded result.
int opt_get_ray(Environment *env, vrnlp *lp, double *z);
// The direction of the nonbasic variable v (a user column, or a slack column
// ncols_ext + k of the extended numbering) moved by t (+1 up, -1 down) from the
// current basis, over the user columns in the user's units: z_v = t for a
// column, z_B = -t B^-1 a_v.  1200 for a range or artificial column.
int opt_get_direction(Environment *env, vrnlp *lp, int v, double t, double *z);
// B^-1 A_j by basis position (y) and the basis head (head); either may be null.
int lp_get_grad(Environment *env, vrnlp *lp, int j, int *head, double *y);
