// mipucut: the user cuts of a problem.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// Appends user cuts in row form (64-bit begins); nothing for a row count of 0.
int cut_add_user_cuts(Environment *env, vrnlp *lp, int rcnt, int64_t nzcnt, const double *rhs, const char *sense,
                      const int64_t *begins, const int *indices, const double *values, const char *const *names);

// The problem's user-cut store itself, as cut_get_lazy_constraints.
int cut_get_user_cuts(Environment *env, vrnlp *lp, int *count, int64_t *nzcnt, const double **rhs, const char **sense,
                      const int64_t **begins, const int **indices, const double **values);
