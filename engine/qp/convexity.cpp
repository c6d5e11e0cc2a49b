// convexity: the convexity tests of a quadratic objective c'x + ½x'Qx optimised
// in the direction s (the objective sense): Q must be positive semidefinite
// times s.
//
// Every level is relative to the unit u of Q (qp_q_unit: its largest
// diagonal magnitude), so that Q and any positive multiple of it get one
// verdict.  Both tests go from cheap to expensive and never build a factor:
//  - the diagonal signs: s·q_jj below -tol·u fails (tol 1e-10 strict, 1e-6
//    otherwise);
//  - a separable Q is then convex;
//  - qp_check_q_psd only: every 2×2 principal minor q_ii·q_rr - q_ir² must be
//    at least -1e-6·(q_ii·q_rr + u²), strict or not: relative, at the level
//    of the factor's zero pivots (the sense does not enter: both diagonals
//    already have its sign);
//  - the pivots of a held factor of s·Q: the strict test asks for a smallest
//    pivot of at least -1e-10 times the unit the factor was built with, the
//    other for no pivot counted negative.  The factor zeroes pivots within
//    1e-6 of their column's diagonal, so the pivots of a singular PSD Q
//    written at a few digits pass.
// Without a held factor qp_check_q_psd answers from the first tests, while
// qp_check_q_convex answers 1 only for a problem that holds presolve data.
#include <cmath>
#include <limits>

#include "chol/chol.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qp/q_factor.h"
#include "runtime/runtime.h"

namespace {

// The QpData of a problem with a quadratic objective, or null.
const QpData *quadratic_data(const vrnlp *lp) {
  if (!lp_has_qp_data(lp) || !lp->qp->q) return nullptr;
  return lp->qp;
}

// 0 when some diagonal entry times the sense lies below -level; charges one
// unit per column tested.
int diagonal_passes(const vrnlp *lp, const QMatrix *q, double level, WorkCounter *counter) {
  const int n = lp->data->ncols;
  const double s = lp->data->objsen;
  int j = 0;
  int pass = 1;
  for (; j < n; ++j) {
    if (q->diag[j] * s < -level) {
      pass = 0;
      ++j;
      break;
    }
  }
  if (counter) clk_charge(counter, static_cast<uint64_t>(j));
  return pass;
}

// The answer of a held factor's pivots.
int factor_passes(const QCholeskyFactor *f, int strict) {
  const SupernodalFactor *sf = f->factor;
  if (!sf) return 1;
  if (strict) return sf->min_pivot >= -kQStrictLevel * f->unit ? 1 : 0;
  return sf->num_negative_pivots < 1 ? 1 : 0;
}

double diagonal_level(int strict) { return strict ? kQStrictLevel : kQLooseLevel; }

}  // namespace

double qp_q_unit(const QMatrix *q, WorkCounter *counter) {
  double u = 0.0;
  uint64_t units = static_cast<uint64_t>(q->nquad);
  for (int32_t k = 0; k < q->nquad; ++k) {
    const double a = std::fabs(q->diag[q->list[k]]);
    if (a > u) u = a;
  }
  if (u == 0.0 && !q->separable) {
    for (int32_t k = 0; k < q->nquad; ++k) {
      const int32_t c = q->list[k];
      const int64_t b = q->beg[c];
      units += static_cast<uint64_t>(q->cnt[c]);
      for (int32_t e = 0; e < q->cnt[c]; ++e) {
        const double a = std::fabs(q->val[b + e]);
        if (a > u) u = a;
      }
    }
  }
  if (counter) clk_charge(counter, units);
  return u > 0.0 && u <= std::numeric_limits<double>::max() ? u : 1.0;
}

int qp_check_q_psd(const vrnlp *lp, int strict, WorkCounter *counter) {
  const QpData *d = quadratic_data(lp);
  if (!d) return 1;
  const QMatrix *q = d->q;
  const double unit = qp_q_unit(q, counter);
  if (!diagonal_passes(lp, q, diagonal_level(strict) * unit, counter)) return 0;
  if (q->separable) return 1;
  // 2×2 principal minors over the stored entries of the quadratic columns.
  const double *diag = q->diag;
  uint64_t units = 0;
  int pass = 1;
  for (int32_t k = 0; k < q->nquad && pass; ++k) {
    const int32_t i = q->list[k];
    const int64_t b = q->beg[i];
    const int32_t c = q->cnt[i];
    units += 2;
    for (int32_t e = 0; e < c; ++e) {
      const int32_t r = q->ind[b + e];
      const double v = q->val[b + e];
      const double t = diag[i] * diag[r];
      units += 4;
      if (-kQMinorTolerance * (t + unit * unit) > t - v * v) {
        pass = 0;
        break;
      }
    }
  }
  if (counter) clk_charge(counter, units);
  if (!pass) return 0;
  if (d->factor) return factor_passes(d->factor, strict);
  return 1;
}

int qp_check_q_convex(const vrnlp *lp, int strict, WorkCounter *counter) {
  const QpData *d = quadratic_data(lp);
  if (!d) return 1;
  const QMatrix *q = d->q;
  if (!diagonal_passes(lp, q, diagonal_level(strict) * qp_q_unit(q, counter), counter)) return 0;
  if (q->separable) return 1;
  if (d->factor) return factor_passes(d->factor, strict);
  return lp_has_presolve_data(lp) ? 1 : 0;
}

int qp_held_factor_certifies_psd(const vrnlp *lp) {
  const QpData *d = quadratic_data(lp);
  if (!d || !d->factor || !d->factor->factor) return 0;
  return factor_passes(d->factor, 1);
}

int qp_refuse_nonconvex_objective(Environment *env) {
  if (env->channel_ptr[0])
    msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_Q_NOT_POS_DEF), "objective");
  return -VRNERR_Q_NOT_POS_DEF;
}

namespace {

// Presolve set-up reaches the test through its table of QP services
// (presolve/records/optimizer_services.h), filled once when the library is loaded.
[[maybe_unused]] const bool kConvexityServiceInstalled = [] {
  pre_qp_services.check_q_convex = qp_check_q_convex;
  return true;
}();

}  // namespace
