// kkt_problem: the first-order conditions of a quadratic program as a linear
// problem of its own, "kkt", for the search over a nonconvex quadratic
// objective (see qcp.h).
//
// The layout is the QP simplex's KKT problem (qp/kkt.h): columns x, the row
// slacks s, the row multipliers y, the bound multipliers z of x and the
// multipliers w of the slacks; rows: the primal rows, the stationarity rows
// and the rows linking y and w.  Here the multipliers carry the signs the
// conditions give them: z may be positive only where x has a finite lower
// bound and negative only where it has a finite upper one, and w likewise
// for the slack's bounds, so that a point of the problem with all of them
// and complementary pairs is a KKT point of the QP.
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "qp/qp.h"
#include "runtime/runtime.h"
#include "virnolib.h"

vrnlp *qc_build_kkt_problem(Environment *env, vrnlp *qp, int *status) {
  *status = 0;
  if (!lp_is_valid(qp) || !lp_has_qp_data(qp)) {
    *status = VRNERR_NOT_QP;
    return nullptr;
  }
  // The QP's own KKT problem is left as it is: the builder runs on a copy.
  int st = 0;
  vrnlp *copy = lp_clone_problem(env, qp, &st);
  if (!copy && !st) st = VRNERR_NO_MEMORY;
  vrnlp *kkt = nullptr;
  if (!st) st = qp_build_kkt_problem(env, copy);
  if (!st && copy->qp && copy->qp->kkt) {
    kkt = copy->qp->kkt;
    copy->qp->kkt = nullptr;
    // The layout borrowed the copy's position map of Q.
    if (kkt->qp_aux) static_cast<KktLayout *>(kkt->qp_aux)->qpos = nullptr;
  } else if (!st) {
    st = VRNERR_NO_MEMORY;
  }
  if (copy) lp_free_problem(env, &copy);
  if (!st) {
    ProblemData *d = qp->data, *k = kkt->data;
    const int n = d->ncols, m = d->nrows;
    const int ss = n, zs = n + 2 * m, ws = 2 * n + 2 * m;
    for (int j = 0; j < n; ++j) {
      k->lb[zs + j] = d->ub[j] < 1e20 ? -1e20 : 0.0;
      k->ub[zs + j] = d->lb[j] > -1e20 ? 1e20 : 0.0;
    }
    for (int i = 0; i < m; ++i) {
      double lo = 0.0, hi = 1e20;
      if (d->sense[i] == 'E') {
        lo = -1e20;
      } else if (d->sense[i] == 'R') {
        lo = k->ub[ss + i] < 1e20 ? -1e20 : 0.0;
        hi = k->lb[ss + i] > -1e20 ? 1e20 : 0.0;
      }
      k->lb[ws + i] = lo;
      k->ub[ws + i] = hi;
    }
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n + m));
    k->objoffset = 0.0;
    kkt->probtype = LP_PROB_LP;
    st = lp_chg_probname(env, kkt, "kkt");
  }
  if (st) {
    if (kkt) lp_free_problem(env, &kkt);
    *status = st;
    return nullptr;
  }
  return kkt;
}
