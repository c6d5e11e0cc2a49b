// addition: columns and rows added to a problem, in place or through the
// change cache, and the appending of them to the model arrays.
#pragma once

#include <cstdint>

// Declares two levels of entry into one problem record. The append and apply functions take a
// block in pieces, vectors in one call and matrix entries in another, with `first` telling where
// the new columns or rows begin. The lp_add and lp_new functions take a whole block at once. Entry
// counts and start positions are 64-bit while row and column indices are int.
struct Environment;
struct vrnlp;
struct WorkCounter;

// ---- Appending to the model arrays
int lp_append_cols(Environment *env, vrnlp *lp, int ccnt, const double *obj, const double *lb, const double *ub,
                   const char *ctype, const char *const *names);
int lp_append_rows(Environment *env, vrnlp *lp, int rcnt, const double *rhs, const char *sense,
                   const double *rngval, const char *const *names, int in_place);
// There is a start array but no end array, so nzcnt closes the last list: with ccnt 2, beg {0, 3}
// and nzcnt 5, the first column owns entries 0 to 2 and the second 3 to 4.
int lp_apply_new_col_entries(Environment *env, vrnlp *lp, int first, int ccnt, int64_t nzcnt, const int64_t *beg,
                             const int *ind, const double *val);
int lp_apply_new_row_entries(Environment *env, vrnlp *lp, int first, int rcnt, int64_t nzcnt, const int64_t *beg,
                             const int *ind, const double *val, int fits);
// Each entry carries its own row and column, so there is no start array here.
int lp_apply_pending_nonzeros(Environment *env, vrnlp *lp, int64_t nzcnt, const int *row, const int *col,
                              const double *val);
void lp_update_dual_start_cols(Environment *env, vrnlp *lp, int first);
void lp_update_primal_start_rows(Environment *env, vrnlp *lp, int first);
// Receives the pattern and senses but no coefficients, so the answer cannot depend on the values
// of the new rows.
bool lp_rows_fit_in_place(vrnlp *lp, int rcnt, int64_t nzcnt, const char *sense, const int64_t *rmatbeg,
                          const int *rmatind, WorkCounter *counter);
void lp_shift_solution_for_new_cols(vrnlp *lp, int first, int old_logical_end, int ccnt, const double *lb,
                                    const double *ub, WorkCounter *counter);

// ---- Additions
int lp_add_cols(Environment *env, vrnlp *lp, int ccnt, int64_t nzcnt, const double *obj, const int64_t *cmatbeg,
                const int *cmatind, const double *cmatval, const double *lb, const double *ub,
                const char *const *colname);
int lp_new_cols(Environment *env, vrnlp *lp, int ccnt, const double *obj, const double *lb, const double *ub,
                const char *ctype, const char *const *colname);
// Takes a column count beside the row count, but no objective or bounds for those columns, and no
// range values, which lp_new_rows does accept.
int lp_add_rows(Environment *env, vrnlp *lp, int ccnt, int rcnt, int64_t nzcnt, const double *rhs,
                const char *sense, const int64_t *rmatbeg, const int *rmatind, const double *rmatval,
                const char *const *colname, const char *const *rowname);
int lp_new_rows(Environment *env, vrnlp *lp, int rcnt, const double *rhs, const char *sense, const double *rngval,
                const char *const *rowname);
// Body of VRNpreaddrows: rows on original columns, carried into a kept
// presolved model.
int lp_pre_add_rows(Environment *env, vrnlp *lp, int rcnt, int64_t nzcnt, const double *rhs, const char *sense,
                    const int64_t *rmatbeg, const int *rmatind, const double *rmatval,
                    const char *const *rowname);
