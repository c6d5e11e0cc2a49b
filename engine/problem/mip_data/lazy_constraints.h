// lazy_constraints: the lazy constraints of a problem (the rows and their queries are
// the UserRowSet of user_cuts.h).
#pragma once

#include <cstdint>

#include "problem/mip_data/user_cuts.h"

struct Environment;
struct vrnlp;

// Reports change kind 18, then appends lazy constraints in row form (64-bit
// begins); nothing for a row count of 0.  A batch of rows without
// coefficients is kept when one of them holds for no point.
int cut_add_lazy_constraints(Environment *env, vrnlp *lp, int rcnt, int64_t nzcnt, const double *rhs,
                             const char *sense, const int64_t *begins, const int *indices, const double *values,
                             const char *const *names);
// Reports change kind 20, then frees the set; the quiet form reports nothing.
int cut_free_lazy_constraints(Environment *env, vrnlp *lp);
void cut_free_lazy_constraints_quiet(Environment *env, vrnlp *lp);
int cut_num_lazy_constraints_api(Environment *env, vrnlp *lp);
int cut_num_lazy_constraints(const vrnlp *lp);
// The problem's lazy-constraint store itself, as cut_get_user_cuts.
int cut_get_lazy_constraints(Environment *env, vrnlp *lp, int *count, int64_t *nzcnt, const double **rhs,
                             const char **sense, const int64_t **begins, const int **indices, const double **values);
int cut_get_lazy_constraint_name(Environment *env, vrnlp *lp, char *buffer, int64_t space, int64_t *surplus,
                                 int row);
int cut_get_lazy_constraint_names(Environment *env, vrnlp *lp, char **names, char *store, int64_t space,
                                  int64_t *surplus, int begin, int end);
bool cut_has_lazy_constraint_names(const vrnlp *lp);
