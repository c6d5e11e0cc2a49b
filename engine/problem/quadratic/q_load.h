// q_load: the quadratic objective of a problem: its install, copies, queries
// and changes (the record itself: q_data.h).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

// ---- Install and copies.  Every one validates before it installs, and an
// accepted Q replaces the whole QpData and reports change kind 25.  A Q that
// qp_copy_quad or qp_copy_qpsep refuses leaves the problem without a
// quadratic objective (its old Q was dropped first); one that the others
// refuse leaves the problem's old Q (and the problem) as it was.

// Installs a new Q from column arrays (beg, cnt, ind, val over nzspace slots)
// or, with diag given, the diagonal in separable form; the arrays are taken
// over (the caller's pointers nulled).  0 or 1001.
int qp_install_q(Environment *env, vrnlp *lp, int64_t **beg, int32_t **cnt, int32_t **ind, double **val,
                 int64_t nzspace, double **diag);
// qp_install_q with a diagonal only.
int qp_install_diagonal_q(Environment *env, vrnlp *lp, double **diag);
// Sorts each column by row, tests symmetry, installs (arrays taken over on
// success).  0, 9021 (nzspace below 1), 1222 (a row twice in a column), -5012
// "Q is not symmetric" (printed), 1001.
int qp_load_q_columns(Environment *env, vrnlp *lp, int64_t **beg, int32_t **cnt, int32_t **ind, double **val,
                      int64_t nzspace);
// Installs an empty Q (slot space VRN_PARAM_QPNZREADLIM; 9021 when it is 0).
int qp_install_empty_q(Environment *env, vrnlp *lp);
// Body of VRNcopyquad: the column-form matrix (begins, counts, row indices,
// values over the columns), read only.  The old Q goes first (pending changes
// applied to it before); structure and infinite values are refused whatever
// the data-check parameter says.
int qp_copy_quad(Environment *env, vrnlp *lp, const int64_t *begins, const int32_t *counts, const int32_t *indices,
                 const double *values);
// Gives dst the quadratic objective of src (a problem with at least dst's
// columns), in user units; nothing when src has none.
int qp_copy_quadratic_objective(Environment *env, vrnlp *src, vrnlp *dst);
// Body of VRNcopyqpsep: a diagonal Q (one value per column); the old Q goes
// first, as for qp_copy_quad.
int qp_copy_qpsep(Environment *env, vrnlp *lp, const double *diagonal);

// ---- Queries (always in user units)

// Columns with quadratic objective coefficients, and stored entries of Q (an
// off-diagonal pair counts twice); 0 without QP data.
int qp_get_num_quad(Environment *env, vrnlp *lp, int *status);
int64_t qp_get_num_qpnz(Environment *env, vrnlp *lp, int *status);
// Body of VRNgetqpcoef: the entry (i, j) of Q, 0 when absent; 1200 for an
// index outside the columns.
int qp_get_qpcoef(Environment *env, vrnlp *lp, int i, int j, double *coef);
// Body of VRNgetquad: the entries of Q in columns begin .. end in column form
// (qmatbeg[k] the start of column begin + k, *nzcnt the entries); 1205/1206
// naming "VRNgetquad" for a bad range, 1207 with the negative *surplus when
// qmatspace is short (the arrays then hold what fitted).
int qp_get_quad(Environment *env, vrnlp *lp, int64_t *nzcnt, int64_t *qmatbeg, int32_t *qmatind, double *qmatval,
                int64_t qmatspace, int64_t *surplus, int begin, int end);
// Smallest and largest nonzero magnitude of Q over the entries with row index
// not below the column index, in user units; indices -1 (and 1e75, 0) when
// there is none.  Each output only when given.
void qp_get_coef_range(const vrnlp *lp, double *min, int *min_row, int *min_col, double *max, int *max_row,
                       int *max_col, WorkCounter *counter);

// ---- Changes

// Body of VRNchgqpcoef: sets q_ij (and q_ji) to v.  An entry Q stores is
// changed at once; a new one is queued in the change cache and merged at the
// next flush.  The first change of a problem without Q installs an empty one.
int qp_chg_qpcoef(Environment *env, vrnlp *lp, int i, int j, double v);
// Merges n pending entries (row rows[k] of column cols[k], value vals[k], in
// queue order, the last value of a position winning, a zero removing it).
// Called by the change cache's flush.
int qp_flush_pending_changes(Environment *env, vrnlp *lp, int64_t n, const int32_t *rows, const int32_t *cols,
                             const double *vals);
// The problem gains columns up to new_ncols (called before its count rises):
// the new columns carry no Q.
void qp_extend_columns(vrnlp *lp, int new_ncols, WorkCounter *counter);
// Columns first .. last were deleted (called after the problem's own arrays
// were updated): Q loses their rows and columns and is renumbered.
void qp_delete_cols(Environment *env, vrnlp *lp, int first, int last, WorkCounter *counter);
// The columns whose flag is -1 are about to be deleted, map giving each old
// column its new index (-1 deleted); called before the problem's own arrays
// change.
void qp_delete_set_cols(Environment *env, vrnlp *lp, const int *flags, const int *map, WorkCounter *counter);
