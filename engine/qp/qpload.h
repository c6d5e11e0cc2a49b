// qpload: the quadratic objective of a problem.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// Replaces the quadratic objective by the column-form matrix (begins, counts,
// row indices, values over the columns).
int qp_copy_quad(Environment *env, vrnlp *lp, const int64_t *begins, const int32_t *counts, const int32_t *indices,
                 const double *values);
// Replaces the quadratic objective by a diagonal one (one value per column).
int qp_copy_qpsep(Environment *env, vrnlp *lp, const double *diagonal);
