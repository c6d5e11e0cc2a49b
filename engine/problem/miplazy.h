// miplazy: the lazy constraints of a problem.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// Appends lazy constraints in row form (64-bit begins); nothing for a row count
// of 0.
int cut_add_lazy_constraints(Environment *env, vrnlp *lp, int rcnt, int64_t nzcnt, const double *rhs,
                             const char *sense, const int64_t *begins, const int *indices, const double *values,
                             const char *const *names);

// The problem's lazy-constraint store itself, without copying: count, nonzero
// count, rhs, sense and row-form arrays; count 0 (nonzero count not written)
// without a store; 1009 for a problem that is not valid.
int cut_get_lazy_constraints(Environment *env, vrnlp *lp, int *count, int64_t *nzcnt, const double **rhs,
                             const char **sense, const int64_t **begins, const int **indices, const double **values);
struct WorkCounter;
// Smallest and largest nonzero magnitude of the coefficients (with row and
// column) and of the right-hand sides (with row) of a lazy-constraint or
// user-cut store; indices -1 when there is none.
void cut_set_coef_extremes(const void *store, double *min, int *min_row, int *min_col, double *max, int *max_row,
                           int *max_col, WorkCounter *counter);
void cut_set_rhs_extremes(const void *store, double *min, int *min_row, double *max, int *max_row,
                          WorkCounter *counter);
