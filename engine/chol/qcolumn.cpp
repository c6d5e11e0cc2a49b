// qcolumn: the column provider of the factor of s·Q over Q's quadratic
// columns (the Q-matrix part of a FactorSource).
//
// Factor position j stands for the quadratic column c = list[perm[j]] (perm
// the factor's position -> list position order, list the QMatrix's quadratic
// columns); every stored entry (r, c) of Q goes, times the source's scale s,
// to the factor position iperm[pos[r]] of its row (pos the QMatrix's position
// map).  A separable Q has only the diagonal entry of each column.
#include "chol/chol.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

double chol_load_scaled_column(const FactorSource *src, int32_t j, double *x, WorkCounter *counter) {
  const QMatrix *q = static_cast<const QpData *>(src->q_part)->q;
  const SupernodalFactor *f = src->factor;
  const double s = src->scale;
  const int32_t c = q->list[f->perm[j]];
  x[j] = 0.0;
  if (q->separable) {
    x[j] = s * q->diag[c];
    clk_charge(counter, 5);
    return s;
  }
  const int64_t b = q->beg[c];
  const int32_t n = q->cnt[c];
  for (int32_t e = 0; e < n; ++e) {
    const int32_t p = q->pos[q->ind[b + e]];
    if (p >= 0) x[f->iperm[p]] = s * q->val[b + e];
  }
  clk_charge(counter, 5 * static_cast<uint64_t>(n));
  return s;
}

void chol_q_column(const FactorSource *src, int32_t j, double *x, WorkCounter *counter) {
  chol_load_scaled_column(src, j, x, counter);
}
