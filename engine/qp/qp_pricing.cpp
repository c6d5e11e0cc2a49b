// qp_pricing: pricing of the entering column of the QP simplex, the choice
// with its end-of-phase decisions, single and complementary pivots and the
// basis change on the KKT problem.
#include "qp/qppricing.h"

int qp_price(Environment *, QpSimplexState *state, vrnlp *, int *entering) {
  if (state) state->entering_partner_pos = -1;
  if (entering) *entering = -1;
  return 0;
}

void qp_rebuild_infeasibilities(vrnlp *, WorkCounter *) {}

int qp_choose_entering(Environment *, vrnlp *, int *entering) {
  if (entering) *entering = -1;
  return 9003;
}

int qp_pivot_safeguarded(Environment *, vrnlp *, int) { return 9003; }

int qp_pivot(Environment *, vrnlp *, int, double *step) {
  if (step) *step = 0.0;
  return 9003;
}

double qp_entering_gap(vrnlp *, int, int, int *direction) {
  if (direction) *direction = 0;
  return 0.0;
}

int qp_update_basis(Environment *, vrnlp *, int, int, int, double *, WorkVector *) { return 9003; }
