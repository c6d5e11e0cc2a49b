// certificate: a certificate that the quadratic objective is not convex,
// a vector x over the problem's columns with ‖x‖ = 1 and s·x'Qx < 0 (s the
// objective sense).
//
// Three certificates are tried, from cheap to expensive:
//  1. a unit vector e_j, for the first diagonal entry with s·q_jj < -1e-10·u;
//  2. a vector on two columns i and r, for the first stored entry (r, i) of
//     Q whose 2×2 principal minor q_ii·q_rr - q_ir² lies below
//     -1e-6·(q_ii·q_rr + u²), the threshold of the convexity test;
//  3. from the factor L·D·Lᵀ of s·Q on the quadratic columns (built when none
//     is held, and left held): at the position o whose pivot d_o, relative to
//     the diagonal entry s·q_cc of its column, is most negative, y solving
//     Lᵀy = e_o gives yᵀ(s·Q)y = d_o < 0; none when the smallest pivot is
//     at least -1e-10 times the factor's unit.
// u is the unit of Q (qp_q_unit), as in the convexity tests, so that a Q the
// tests accept has no certificate whatever its scale.
// Q is stored divided by the column scale factors while they are applied
// (q_ij / (σ_i σ_j)); a vector x̃ for the stored Q is x_j = x̃_j / σ_j for Q
// itself, so the certificate is mapped back before it is normalised.
#include <cmath>
#include <limits>

#include "chol/chol.h"
#include "problem/problem.h"
#include "qp/q_factor.h"
#include "runtime/runtime.h"

namespace {

// Step 2: the first negative 2×2 principal minor gives x_i, x_r; false when
// every minor passes.
bool minor_certificate(const QMatrix *q, double s, double unit, double *x, WorkCounter *counter) {
  const double *diag = q->diag;
  uint64_t units = 0;
  bool found = false;
  for (int32_t k = 0; k < q->nquad && !found; ++k) {
    const int32_t i = q->list[k];
    const int64_t b = q->beg[i];
    units += 2;
    for (int32_t e = 0; e < q->cnt[i]; ++e) {
      const int32_t r = q->ind[b + e];
      const double a = diag[i], bb = diag[r], v = q->val[b + e];
      units += 4;
      if (!(a * bb - v * v < -kQMinorTolerance * (a * bb + unit * unit))) continue;
      // s·x'Qx = s·(a·x_i² + 2v·x_i·x_r + b·x_r²) < 0 in each case.
      if (a * s > 0) {
        x[i] = s * v;
        x[r] = -s * a;
      } else if (bb * s > 0) {
        x[i] = -s * bb;
        x[r] = s * v;
      } else {
        x[i] = s * v > 0 ? -1.0 : 1.0;
        x[r] = 1.0;
      }
      found = true;
      break;
    }
  }
  if (counter) clk_charge(counter, units);
  return found;
}

// Step 3 on a held factor: 0 with x written, 5014 when the pivots give no
// certificate, 1001, or the status of the solve.
int factor_certificate(Environment *env, const QMatrix *q, const QCholeskyFactor *f, double s, double *x) {
  SupernodalFactor *sf = f->factor;
  const double level = kQStrictLevel * f->unit;
  if (!sf || sf->min_pivot >= -level) return VRNERR_Q_NOT_INDEF;
  const int32_t dim = sf->dim;
  WorkCounter *counter = env_counter(env);
  // The pivot below the level that is most negative against its column's
  // diagonal entry of s·Q; the first of equal ones, never a NaN.
  uint64_t units = static_cast<uint64_t>(dim);
  double best = 0.0;
  int32_t o = -1;
  for (int32_t k = 0; k < dim; ++k) {
    const double d = sf->pivots[k];
    if (!(d < level)) continue;
    const int32_t c = q->list[f->perm[k]];
    units += 5 * static_cast<uint64_t>(q->separable ? 1 : q->cnt[c]);
    const double g = s * q->diag[c];
    double v;
    if (g != 0.0) v = d / g;
    else if (d < 0.0) v = -std::numeric_limits<double>::infinity();
    else continue;  // 0/0 or a positive ratio
    if (v < best) {
      best = v;
      o = k;
    }
  }
  clk_charge(counter, units);
  if (o < 0) return VRNERR_Q_NOT_INDEF;
  double *y = mem_alloc_n<double>(env, dim);
  if (!y) return VRNERR_NO_MEMORY;
  for (int32_t k = 0; k < dim; ++k) y[k] = 0.0;
  y[o] = 1.0;
  const int st = chol_backward_solve(env, sf, y);
  if (st == 0) {
    for (int32_t k = 0; k < dim; ++k) x[q->list[f->perm[k]]] = y[k];
    clk_charge(counter, 3 * static_cast<uint64_t>(dim));
  }
  mem_free_env(env, &y);
  return st;
}

}  // namespace

int qp_find_indefinite_certificate(Environment *env, vrnlp *lp, double *x) {
  const int n = lp->data->ncols;
  const double s = lp->data->objsen;
  WorkCounter *counter = env_counter(env);
  for (int j = 0; j < n; ++j) x[j] = 0.0;
  QpData *d = lp->qp;
  const QMatrix *q = d->q;
  bool found = false;
  const double unit = qp_q_unit(q, counter);
  // 1. A diagonal entry of the wrong sign.
  int j = 0;
  for (; j < n && !found; ++j) {
    if (q->diag[j] * s < -kQStrictLevel * unit) {
      x[j] = 1.0;
      found = true;
    }
  }
  clk_charge(counter, static_cast<uint64_t>(j) + static_cast<uint64_t>(n));
  // 2. A negative 2×2 principal minor.
  if (!found && !q->separable) found = minor_certificate(q, s, unit, x, counter);
  // 3. The factor's most negative pivot.
  if (!found) {
    if (q->separable && !d->factor) return VRNERR_Q_NOT_INDEF;
    if (!d->factor) {
      const int st = qp_factor_q(env, d, lp->data->objsen);
      if (st) return st;
    }
    const int st = factor_certificate(env, q, d->factor, s, x);
    if (st) {
      for (int k = 0; k < n; ++k) x[k] = 0.0;
      return st;
    }
  }
  // Back to the columns' own units, then to length 1.
  const double *sigma = lp->data->colscale_applied;
  if (sigma && lp->data->rowscale_applied)
    for (int k = 0; k < n; ++k) x[k] /= sigma[k];
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += x[k] * x[k];
  const double norm = std::sqrt(sum);
  for (int k = 0; k < n; ++k) x[k] /= norm;
  clk_charge(counter, 3 * static_cast<uint64_t>(n));
  return 0;
}
