// summary: what presolve set-up reads of a problem's Q and of the held
// Cholesky factor of s·Q (its size, its entries, what its zero pivots left
// out, its negative pivots and the most negative one), to choose how Q is
// carried through presolve.
#include <cstring>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qp/q_factor.h"
#include "chol/chol.h"

void qp_q_summary(const vrnlp *lp, QpSummary *out) {
  std::memset(out, 0, sizeof *out);
  out->separable = 1;
  const QMatrix *q = qp_matrix_of(lp);
  if (!q) return;
  out->separable = q->separable ? 1 : 0;
  out->quad_cols = q->nquad;
  const double s = lp->data->objsen < 0 ? -1.0 : 1.0;
  for (int32_t t = 0; t < q->nquad; ++t) {
    const int j = q->list[t];
    if (j < lp->data->ncols && s * q->diag[j] < 0) ++out->neg_diag_cols;
  }
  const QCholeskyFactor *f = lp->qp->factor;
  if (f && f->factor) {
    out->has_factor = 1;
    out->factor_dim = f->size;
    out->factor_nz = f->nonzeros;
    out->factor_dropped = f->factor->q_dropped / f->unit;
    // The pivots of s·Q: how many came out negative, and the most negative
    // one (0 when none is), in Q's unit as every level of the factor is.
    out->factor_pivot_stat = f->factor->num_negative_pivots;
    const double smallest = f->factor->min_pivot;
    out->factor_min_perturbation = smallest < 0 && f->unit > 0 ? smallest / f->unit : 0.0;
  }
}

int qp_q_factor_column(const vrnlp *lp, int k, int *count, int *cols, double *values, WorkCounter *counter) {
  *count = 0;
  const QMatrix *q = qp_matrix_of(lp);
  const QCholeskyFactor *f = lp->qp ? lp->qp->factor : nullptr;
  if (!q || !f || !f->factor || k < 0 || k >= f->size) return -1;
  FactorSource src{};
  src.factor = f->factor;
  src.q_part = lp->qp;
  src.scale = lp->data->objsen < 0 ? -1.0 : 1.0;
  int32_t n = 0;
  qp_get_factor_column(&src, k, &n, cols, values, counter);
  // Factor rows to problem columns.
  for (int32_t e = 0; e < n; ++e) cols[e] = q->list[f->perm[cols[e]]];
  *count = n;
  return 0;
}
