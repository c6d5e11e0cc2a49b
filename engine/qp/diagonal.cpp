// diagonal: what the barrier asks of the quadratic objective.  A Q held in
// separable form is the diagonal matrix diag (QMatrix), which the barrier on
// the normal equations takes as the separable term ½ Σ q_jj x_j²; any other
// Q goes to the barrier on the augmented system.
#include "problem/problem.h"
#include "qp/qp.h"

const double *qp_separable_diagonal(const vrnlp *lp) {
  if (!lp_is_qp(lp) || !lp->qp || !lp->qp->q) return nullptr;
  const QMatrix *q = lp->qp->q;
  return q->separable ? q->diag : nullptr;
}
