// qfactor_eigen: what presolve's loader reads of the factor of Q when it
// writes the rewritten objective: the eigen-decomposition of a 2×2 pivot
// block and the per-position entry counts of the factor.
#include <cmath>

#include "chol/augfactor.h"
#include "chol/q_factor.h"
#include "problem/problem.h"

void chol_eigen_2x2(double *lambda1, double *lambda2, double *p, double *q, double *r, double *s, double a,
                    double b, double c) {
  const double d = a - c;
  const double e = std::sqrt(4 * b * b + d * d);
  *lambda1 = (a + c + e) / 2;
  *lambda2 = (a + c - e) / 2;
  if (a > c) {
    *p = (d + e) / 2;
    *q = b;
    *r = b;
    *s = -(d + e) / 2;
  } else {
    *p = b;
    *q = -(d - e) / 2;
    *r = (d - e) / 2;
    *s = b;
  }
  const double n1 = std::sqrt(*p * *p + *q * *q), n2 = std::sqrt(*r * *r + *s * *s);
  *p /= n1;
  *q /= n1;
  *r /= n2;
  *s /= n2;
}

void chol_get_q_factor_counts(const vrnlp *lp, const int32_t **position_map, const int32_t **counts) {
  const QpData *qp = lp ? lp->qp : nullptr;
  *position_map = qp && qp->q ? qp->q->pos : nullptr;
  *counts = qp && qp->augmented ? qp->augmented->entry_counts : nullptr;
}
