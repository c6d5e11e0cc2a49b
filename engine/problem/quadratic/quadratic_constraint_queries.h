// quadratic_constraint_queries: queries of quadratic constraints.
#pragma once

struct vrnlp;

// Name of quadratic constraint i, or its default "q<i+1>" written into buffer
// (at least 24 bytes) and returned.
const char *qc_get_qconstr_name(vrnlp *lp, int i, char *buffer);

#include <cstdint>
struct Environment;
struct WorkCounter;
// Number of quadratic constraints (0 for a problem that is not valid).
int qc_get_num_qconstrs(Environment *env, vrnlp *lp);
// One quadratic constraint (which); with both rooms 0 the surpluses are the
// negated linear and quadratic counts and the status is 1207 when either is
// negative.
int qc_get_qconstr(Environment *env, vrnlp *lp, int *linnz, int64_t *quadnz, double *rhs, char *sense, int *linind,
                   double *linval, int linspace, int *linsurplus, int *quadrow, int *quadcol, double *quadval,
                   int64_t quadspace, int64_t *quadsurplus, int which);
// Smallest and largest nonzero magnitudes over all quadratic constraints of the
// quadratic coefficients, of the linear coefficients (with constraint and
// column) and of the right-hand sides (with constraint); indices -1 when none.
void qc_quad_coef_extremes(const vrnlp *lp, double *min, int *min_at, int *min_col, double *max, int *max_at,
                           int *max_col, WorkCounter *counter);
void qc_lin_coef_extremes(const vrnlp *lp, double *min, int *min_at, int *min_col, double *max, int *max_at,
                          int *max_col, WorkCounter *counter);
void qc_rhs_extremes(const vrnlp *lp, double *min, int *min_at, double *max, int *max_at, WorkCounter *counter);

// Copies the quadratic constraints of src into dst; a status that refuses the
// copy when quadratic constraints cannot be copied.
int qc_copy_qconstrs(Environment *env, vrnlp *src, vrnlp *dst);
// True when the problem's MIP quadratic data holds a quadratic matrix; its
// entry count.
int qc_has_mip_quadratic_matrix(const vrnlp *lp);
int64_t qc_mip_quadratic_entry_count(const vrnlp *lp);
