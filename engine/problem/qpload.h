// qpload: the quadratic objective of a problem.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// Replaces the quadratic objective by the column-form matrix (begins, counts,
// row indices, values over the columns).
int qp_copy_quad(Environment *env, vrnlp *lp, const int64_t *begins, const int32_t *counts, const int32_t *indices,
                 const double *values);
// Gives dst the quadratic objective of src (a problem of the same columns);
// nothing when src has none.
int qp_copy_quadratic_objective(Environment *env, vrnlp *src, vrnlp *dst);
// Replaces the quadratic objective by a diagonal one (one value per column).
int qp_copy_qpsep(Environment *env, vrnlp *lp, const double *diagonal);

// Columns with quadratic objective coefficients, and nonzeros of Q (64 bits);
// 0 without QP data.
int qp_get_num_quad(Environment *env, vrnlp *lp, int *status);
int64_t qp_get_num_qpnz(Environment *env, vrnlp *lp, int *status);
// Body of VRNgetquad: the entries of Q in columns begin .. end in column form
// (qmatbeg[k] the start of column begin + k, *nzcnt the entries); 1207 with the
// negative *surplus when qmatspace is short.
int qp_get_quad(Environment *env, vrnlp *lp, int64_t *nzcnt, int64_t *qmatbeg, int32_t *qmatind, double *qmatval,
                int64_t qmatspace, int64_t *surplus, int begin, int end);
struct WorkCounter;
// Smallest and largest nonzero magnitude of Q over the entries with row index
// not below the column index (scaled by the applied column factors when the
// problem is scaled); indices -1 when there is none.
void qp_coef_extremes(const vrnlp *lp, double *min, int *min_row, int *min_col, double *max, int *max_row,
                      int *max_col, WorkCounter *counter);
