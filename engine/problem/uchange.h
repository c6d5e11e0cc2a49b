// uchange: model changes of a problem: additions (in place or through the
// change cache), deletions, coefficient, side, sense, range, bound and objective
// changes, row and column names, and the index-list upkeep after deletions.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct ProblemData;
struct WorkCounter;

// ---- Appending to the model arrays
int lp_append_cols(Environment *env, vrnlp *lp, int ccnt, const double *obj, const double *lb, const double *ub,
                   const char *ctype, const char *const *names);
int lp_append_rows(Environment *env, vrnlp *lp, int rcnt, const double *rhs, const char *sense,
                   const double *rngval, const char *const *names, int in_place);
int lp_apply_new_col_entries(Environment *env, vrnlp *lp, int first, int ccnt, int64_t nzcnt, const int64_t *beg,
                             const int *ind, const double *val);
int lp_apply_new_row_entries(Environment *env, vrnlp *lp, int first, int rcnt, int64_t nzcnt, const int64_t *beg,
                             const int *ind, const double *val, int fits);
int lp_apply_pending_nonzeros(Environment *env, vrnlp *lp, int64_t nzcnt, const int *row, const int *col,
                              const double *val);
void lp_update_dual_start_cols(Environment *env, vrnlp *lp, int first);
void lp_update_primal_start_rows(Environment *env, vrnlp *lp, int first);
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
int lp_add_rows(Environment *env, vrnlp *lp, int ccnt, int rcnt, int64_t nzcnt, const double *rhs,
                const char *sense, const int64_t *rmatbeg, const int *rmatind, const double *rmatval,
                const char *const *colname, const char *const *rowname);
int lp_new_rows(Environment *env, vrnlp *lp, int rcnt, const double *rhs, const char *sense, const double *rngval,
                const char *const *rowname);

// ---- Deletions
int lp_del_rows(Environment *env, vrnlp *lp, int begin, int end);
int lp_del_set_rows(Environment *env, vrnlp *lp, int *delstat);
int lp_del_cols(Environment *env, vrnlp *lp, int begin, int end);
int lp_del_set_cols(Environment *env, vrnlp *lp, int *delstat);

// ---- Coefficients, right-hand sides, senses, ranges
int lp_chg_coef(Environment *env, vrnlp *lp, int i, int j, double value);
// count is 64-bit so that the 64-bit family passes it whole; a list longer than
// the int range is refused with 1810 rather than truncated.
int lp_chg_coef_list(Environment *env, vrnlp *lp, int64_t count, const int *rows, const int *cols,
                     const double *values);
int lp_chg_rhs(Environment *env, vrnlp *lp, int count, const int *indices, const double *values);
int lp_chg_sense(Environment *env, vrnlp *lp, int count, const int *indices, const char *senses);
int lp_chg_rngval(Environment *env, vrnlp *lp, int count, const int *indices, const double *values);

// ---- Bounds and objective
int lp_chg_bounds(Environment *env, vrnlp *lp, int count, const int *indices, const char *letters,
                  const double *values);
int lp_tighten_bounds(Environment *env, vrnlp *lp, int count, const int *indices, const char *letters,
                      const double *values);
int lp_chg_obj(Environment *env, vrnlp *lp, int count, const int *indices, const double *values);
// Bodies of VRNpreaddrows and VRNprechgobj: rows on original columns and
// objective changes, carried into a kept presolved model.
int lp_pre_add_rows(Environment *env, vrnlp *lp, int rcnt, int64_t nzcnt, const double *rhs, const char *sense,
                    const int64_t *rmatbeg, const int *rmatind, const double *rmatval,
                    const char *const *rowname);
int lp_pre_chg_obj(Environment *env, vrnlp *lp, int count, const int *indices, const double *values);
int lp_chg_objsen(Environment *env, vrnlp *lp, int sense);
int lp_chg_objoffset(Environment *env, vrnlp *lp, double offset);
int lp_set_objoffset(Environment *env, vrnlp *lp, double offset);
int lp_zero_objective(Environment *env, vrnlp *lp);
int lp_kill_primal_norms(Environment *env, vrnlp *lp);
void lp_restore_bounds(vrnlp *lp, int count, const double *lower, const double *upper, WorkCounter *counter);

// ---- Names
int lp_chg_name(Environment *env, vrnlp *lp, char key, int index, const char *name);
int lp_chg_col_names(Environment *env, vrnlp *lp, int cnt, const int *indices, const char *const *names);
int lp_chg_row_names(Environment *env, vrnlp *lp, int cnt, const int *indices, const char *const *names);
int lp_del_names(Environment *env, vrnlp *lp);
int lp_del_row_names(Environment *env, vrnlp *lp);
int lp_del_col_names(Environment *env, vrnlp *lp);

// ---- Index lists after deletions (basis positions: column j as j, row i as -i-1)
void lp_index_list_del_rows(int *positions, double *values, int *count, int first, int last, WorkCounter *counter);
void lp_index_list_del_cols(int *positions, double *values, int *count, int first, int last, WorkCounter *counter);
int lp_array_del_range(double *entries, int *count, int first, int last, WorkCounter *counter);
void lp_array_del_range_clamped(double *entries, int *count, int first, int last, WorkCounter *counter);
