// strong_estimate: the one-step branching estimates of a node QP, read off
// the KKT problem its last QP simplex run left.
//
// A basic QP column x_j moves when the reduced cost d_j (nonbasic at 0, its
// partner) leaves 0: along the updated column of d_j every basic variable
// moves linearly, and the objective grows with the square of the step.  The
// ratio test of the QP simplex (qp_bound_change_estimate) stops the move at
// the first primal variable that reaches a bound, with x_j's target put on
// x_j's own position, and extrapolates the rest of the way with the reduced
// cost reached there.  The updated column goes into the basis header's work
// vector, the scratch of the entering column, which every iteration of the
// QP simplex solves anew.
#include "problem/problem.h"
#include "lu/lu.h"
#include "qp/qp.h"
#include "qp/pricing.h"
#include "qp/state.h"
#include "runtime/runtime.h"

namespace {

vrnlp *kkt_of(const vrnlp *lp) { return lp && lp->qp ? lp->qp->kkt : nullptr; }

}  // namespace

int qp_branch_estimates_ready(Environment *env, vrnlp *lp) {
  vrnlp *kkt = kkt_of(lp);
  if (!kkt || !kkt->qp_aux || !kkt->solinfo || !kkt->basis_header || !kkt->factor) return 0;
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  if (!st || !st->ratio || !si->head || !si->xbasic || !si->work_b || !si->work_c || !st->basis_pos) return 0;
  if (kkt->solnstat != VRN_STAT_OPTIMAL || !lp_has_factor(kkt)) return 0;
  if (kkt->basis_header->work.dimension < st->dual_offset) return 0;
  // The last run may have ended in dual mode: the ratio test keeps the primal
  // pair columns inside their bounds, and the basic reduced costs of the
  // columns at a bound on their sign, so that the move stops where the
  // active set of the optimum stops being optimal (past that point a column
  // leaving its bound would make the move cheaper, and the estimate would no
  // longer be a lower bound on the child's degradation).
  WorkCounter *wc = env_counter(env);
  qp_set_basic_bounds(kkt, 0, st->dual_offset - 1, wc);
  const int D = st->dual_offset;
  const ProblemData *d = kkt->data;
  for (int p = 0; p < D; ++p) {
    const int h = si->head[p];
    if (h < D) continue;
    const int k = h - D;
    if (k >= st->pairs || d->ub[k] - d->lb[k] <= 1e-10) continue;
    switch (si->cstat[k]) {
      case 0: si->work_b[p] = 0.0; break;
      case 2: si->work_c[p] = 0.0; break;
      case 3:
        si->work_b[p] = 0.0;
        si->work_c[p] = 0.0;
        break;
      default: break;
    }
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(D));
  return 1;
}

int qp_basic_column_value(const vrnlp *lp, int j, double *value, double *scale) {
  const vrnlp *kkt = kkt_of(lp);
  const QpSimplexState *st = qp_state_of(kkt);
  if (!st || j < 0 || j >= st->n) return 0;
  const int p = st->basis_pos[j];
  if (p < 0) return 0;
  *value = kkt->solinfo->xbasic[p];
  *scale = lp_is_scaled(kkt) && kkt->data->colscale_applied ? kkt->data->colscale_applied[j] : 1.0;
  return 1;
}

double qp_branch_move_estimate(Environment *env, vrnlp *lp, int j, int direction, double target) {
  vrnlp *kkt = kkt_of(lp);
  QpSimplexState *st = qp_state_of(kkt);
  if (!st) return 1e75;
  WorkCounter *wc = env_counter(env);
  const int entering = st->dual_offset + j;
  PackedVector a;
  util_get_matrix_column(kkt, entering, &a);
  WorkVector *column = &kkt->basis_header->work;
  lu_ftran_of_variant(kkt->factor, column, &a, wc);
  RatioTestData *R = st->ratio;
  R->pivot_tol = 1e-8;
  R->work_tol = st->work_shift_tol;
  const double e = qp_bound_change_estimate(env, R, kkt, direction, column, entering, target, nullptr);
  // Nothing blocks only when the column does not move along the step: no
  // estimate then (an infinite one would read as an infeasible child).
  if (e >= 1e75) return 0.0;
  // The KKT problem's objective is the QP's divided by its objective scale.
  return e * qp_kkt_objective_scale(kkt);
}
