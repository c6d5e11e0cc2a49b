// qpsetup: what presolve set-up asks of a problem's quadratic objective
// before it chooses how to carry it (kept as a matrix, per column, through its
// Cholesky factor, through an indefinite decomposition, or linearized).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct QpData;
struct WorkCounter;

// What set-up reads of Q and of its Cholesky factor (the factor fields are
// meaningful when has_factor is set).
struct QpSummary {
  int separable;                 // Q is diagonal (kept per column)
  int quad_cols;                 // columns that appear in Q
  int neg_diag_cols;             // structural columns whose diagonal coefficient times the sense is negative
  int has_factor;                // the Cholesky factor of Q exists
  int factor_dim;                // its dimension
  int64_t factor_nz;             // its nonzeros
  double factor_min_perturbation;  // its smallest diagonal perturbation (<= 0)
  int factor_pivot_stat;         // its pivot statistic
};

// Fills *out for lp's quadratic objective; all zero (separable) without one.
void qp_q_summary(const vrnlp *lp, QpSummary *out);
// Builds the Cholesky factor of Q for the objective sense: 0, or 11, 25, 13
// when stopped, 5002 when Q is not positive semi-definite.
int qp_factor_q(Environment *env, QpData *q, int objsen);
// 1 when Q is convex for the objective sense: diagonal entries times the
// sense at least -1e-10 (strict) or -1e-6, then the factor.
int qp_check_q_convex(const vrnlp *lp, int strict, WorkCounter *counter);
// 1 when every quadratic term involves a column whose bounds differ by at
// most 1e-10.
int qp_q_vanishes_on_free_columns(const vrnlp *lp, WorkCounter *counter);
