// augmented_step: the Newton step of the augmented barrier.
//
// At the iterate (x, y, z, s, w) the Newton system
//   A·dx + W·dx_s = r_p,               dx + ds = u − x − s,
//   σQ·dx − Aᵀdy − dz + dw = −r_d,     −W·dy − dz_s = −r_d(rows),
//   z·dx + (x − l)·dz = rc,  w·ds + s·dw = rcu,  z_s·dx_s + x_s·dz_s = rc(rows)
// reduces, by eliminating dz, ds, dw and the slack directions, to
//   K·(dx, dy) = t,  K = [ diag(d_x) − σQ   Aᵀ ; A   diag(d_r) ],
// d_x = −z/(x − l) − w/s and d_r = x_s/z_s (0 for 'E' rows).  This file forms
// d, the complementarity right-hand sides of the predictor, the corrector and
// the central corrections, the reduced right-hand side t, the recovery of the
// remaining direction components and the ratio test.
//
// A fixed column (l = u) is held at its bound: it takes part in no pair, its
// diagonal is a large negative weight so that its direction is negligible,
// and the recovered direction sets it to exactly 0.
#include <cmath>

#include "barrier/augmented.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

constexpr double kLargest = 1.7976931348623157e308;
// The diagonal weight that pins a fixed column.
constexpr double kFixedWeight = 1e8;

double step_factor(const AugmentedProblem &p) { return p.quadratic ? 0.9995 : 0.99995; }

// The ratio test of one quantity v with direction dv.
void ratio(double v, double dv, double f, double *alpha) {
  if (*alpha * dv + v < 0.0) *alpha = -v / dv;
  if (v + f * *alpha * dv <= 0.0) *alpha *= 0.49999;
}

}  // namespace

int bar_augmented_diagonal(Environment *env, const vrnlp *lp, const AugmentedIterate *it, AugmentedState *st) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  WorkCounter *counter = env_counter(env);
  const int32_t n = p.n, m = p.m;
  double *d = st->diag;
  for (int32_t j = 0; j < n; ++j) {
    const double l = p.lb[j], u = p.ub[j];
    if (bar_augmented_fixed(l, u)) {
      d[j] = -kFixedWeight;
      continue;
    }
    double dj = 0.0;
    if (bar_augmented_finite_upper(u)) {
      const double s = it->s[j], w = it->w[j];
      if (s < 1.0 && w > kLargest * s) {
        clk_charge(counter, 2 * u64(n));
        return 6;
      }
      dj = -w / s;
    }
    if (bar_augmented_finite_lower(l)) {
      const double g = it->x[j] - l, z = it->z[j];
      if (g < 1.0 && z > kLargest * g) {
        clk_charge(counter, 2 * u64(n));
        return 6;
      }
      dj -= z / g;
    }
    d[j] = dj;
  }
  for (int32_t i = 0; i < m; ++i) {
    if (p.sense[i] != 'L' && p.sense[i] != 'G') {
      d[n + i] = 0.0;
      continue;
    }
    const double xs = it->x[n + i], zs = it->z[n + i];
    if (zs < 1.0 && xs > kLargest * zs) {
      clk_charge(counter, 2 * u64(n));
      return 6;
    }
    d[n + i] = xs / zs;
  }
  clk_charge(counter, 2 * u64(n) + 3 * u64(m));
  return 0;
}

void bar_augmented_compl_rhs(const vrnlp *lp, const AugmentedIterate *it, AugmentedState *st, int form,
                             WorkCounter *counter, double tau) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  const int32_t n = p.n, m = p.m;
  double *rc = st->compl_rhs, *rcu = st->compl_rhs_upper;
  uint64_t units = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double l = p.lb[j], u = p.ub[j];
    const bool fixed = bar_augmented_fixed(l, u);
    rc[j] = rcu[j] = 0.0;
    if (!fixed && bar_augmented_finite_lower(l)) {
      rc[j] = form == 0 ? -(it->x[j] - l) * it->z[j] : tau - (it->x[j] - l) * it->z[j] - st->dx[j] * st->dz[j];
      units += form == 0 ? 3 : 4;
    }
    if (!fixed && bar_augmented_finite_upper(u)) {
      rcu[j] = form == 0 ? -it->s[j] * it->w[j] : tau - it->s[j] * it->w[j] - st->ds[j] * st->dw[j];
      units += form == 0 ? 3 : 5;
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t k = n + i;
    rc[k] = 0.0;
    if (p.sense[i] != 'L' && p.sense[i] != 'G') continue;
    rc[k] = form == 0 ? -it->x[k] * it->z[k] : tau - it->x[k] * it->z[k] - st->dx[k] * st->dz[k];
    units += form == 0 ? 3 : 4;
  }
  clk_charge(counter, units);
}

namespace {

// A direction solved with a quasi-definite factor (K's only up to its
// regularisation) must miss the column and the row equations by less than a
// tenth of the current dual and primal residuals (which the step is to
// shrink), or by less than a hundredth of the convergence tolerance, or at
// the precision of the right-hand side; otherwise it is refined again, at
// most twice, and a direction still off sends the factor back to the
// columns-first order (refactored for the same D) and is solved again with
// it.  0 or a status.
int quasi_definite_check(Environment *env, const vrnlp *lp, AugmentedState *st, AugmentedFactor *f, const double *t) {
  const int32_t n = st->num_cols;
  const int64_t dim = int64_t{n} + st->num_rows;
  double *kx = st->work + dim;
  WorkCounter *counter = env_counter(env);
  const double eps = st->tolerance;
  const double col_floor = std::fmax(0.1 * st->dual_infeas, 0.01 * eps * (1.0 + st->y_norm + st->z_norm));
  const double row_floor = std::fmax(0.1 * st->primal_infeas, 0.01 * eps * (1.0 + st->x_norm));
  for (int pass = 0;; ++pass) {
    bar_augmented_mult_k(lp, st, st->dx, kx, counter);
    double miss_c = 0.0, size_c = 0.0, miss_r = 0.0, size_r = 0.0;
    for (int64_t k = 0; k < dim; ++k) {
      const double e = std::fabs(t[k] - kx[k]), v = std::fabs(t[k]);
      if (k < n) {
        miss_c += e;
        size_c += v;
      } else {
        miss_r += e;
        size_r += v;
      }
    }
    clk_charge(counter, 4 * u64(dim));
    if (miss_c <= std::fmax(col_floor, kQuasiDefiniteMiss * size_c) &&
        miss_r <= std::fmax(row_floor, kQuasiDefiniteMiss * size_r))
      return 0;
    int status = 0;
    if (pass == 2) {
      status = chol_refactor_columns_first(env, lp, &st->view, f);
      for (int64_t k = 0; !status && k < dim; ++k) st->dx[k] = t[k];
      if (!status) status = bar_augmented_solve(env, f, st->dx);
      if (!status) status = bar_augmented_refine(env, lp, st, f, st->dx, t);
      return status;
    }
    status = bar_augmented_refine(env, lp, st, f, st->dx, t);
    if (status) return status;
  }
}

}  // namespace

int bar_augmented_direction(Environment *env, const vrnlp *lp, const AugmentedIterate *it, AugmentedState *st,
                            AugmentedFactor *f, int form) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  const int32_t n = p.n, m = p.m;
  const int64_t dim = int64_t{n} + m;
  if (dim > 2147483647) return VRNERR_NO_MEMORY;
  double *t = st->work ? st->work : mem_alloc_n<double>(env, dim);
  if (!t) return VRNERR_NO_MEMORY;
  const double *rd = st->dual_residual, *rp = st->primal_residual, *rc = st->compl_rhs, *rcu = st->compl_rhs_upper;
  for (int32_t j = 0; j < n; ++j) {
    const double l = p.lb[j], u = p.ub[j];
    if (bar_augmented_fixed(l, u)) {
      t[j] = 0.0;
      continue;
    }
    double tj = rd[j];
    if (form == 1 && st->quad_col[j]) tj -= st->col_shift * st->dx[j];
    if (bar_augmented_finite_lower(l)) tj -= rc[j] / (it->x[j] - l);
    if (bar_augmented_finite_upper(u)) tj += (rcu[j] - (u - it->x[j]) * it->w[j]) / it->s[j] + it->w[j];
    t[j] = tj;
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t k = n + i;
    double tk = rp[i];
    const double W = bar_augmented_row_sign(p.sense[i]);
    if (W != 0.0) tk += W * (it->x[k] * rd[k] - rc[k]) / it->z[k];
    t[k] = tk;
  }
  for (int64_t k = 0; k < dim; ++k) st->dx[k] = t[k];
  int status = bar_augmented_solve(env, f, st->dx);
  if (status == 0) status = bar_augmented_refine(env, lp, st, f, st->dx, t);
  if (status == 0 && f->quasi_definite && st->work) status = quasi_definite_check(env, lp, st, f, t);
  if (!st->work) mem_free(env->allocator, &t);
  if (status) return status;
  // Recovery of the remaining components.
  for (int32_t i = 0; i < m; ++i) {
    const int32_t k = n + i;
    const double dyi = st->dx[k];
    st->dy[i] = dyi;
    const double W = bar_augmented_row_sign(p.sense[i]);
    if (W == 0.0) {
      st->dx[k] = st->dz[k] = 0.0;
      continue;
    }
    const double xs = it->x[k], zs = it->z[k];
    const double dxs = (W * dyi * xs - rd[k] * xs + rc[k]) / zs;
    st->dx[k] = dxs;
    st->dz[k] = (rc[k] - zs * dxs) / xs;
  }
  for (int32_t j = 0; j < n; ++j) {
    const double l = p.lb[j], u = p.ub[j];
    st->dz[j] = st->ds[j] = st->dw[j] = 0.0;
    if (bar_augmented_fixed(l, u)) {
      st->dx[j] = 0.0;
      continue;
    }
    const double dxj = st->dx[j];
    if (bar_augmented_finite_lower(l)) st->dz[j] = (rc[j] - it->z[j] * dxj) / (it->x[j] - l);
    if (bar_augmented_finite_upper(u)) {
      st->ds[j] = u - it->x[j] - it->s[j] - dxj;
      st->dw[j] = (rcu[j] - (u - it->x[j] - dxj) * it->w[j]) / it->s[j] + it->w[j];
    }
  }
  for (int32_t i = 0; i < m; ++i) st->ds[n + i] = st->dw[n + i] = 0.0;
  clk_charge(env_counter(env), 17 * u64(n) + 18 * u64(m));
  return 0;
}

void bar_augmented_step_lengths(Environment *env, const vrnlp *lp, const AugmentedIterate *it, AugmentedState *st) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  const int32_t n = p.n, m = p.m;
  const double f = step_factor(p);
  double ap = 1.05, ad = 1.05;
  for (int32_t j = 0; j < n; ++j) {
    const double l = p.lb[j], u = p.ub[j];
    if (bar_augmented_fixed(l, u)) continue;
    if (bar_augmented_finite_lower(l)) {
      ratio(it->x[j] - l, st->dx[j], f, &ap);
      ratio(it->z[j], st->dz[j], f, &ad);
    }
    if (bar_augmented_finite_upper(u)) {
      ratio(it->s[j], st->ds[j], f, &ap);
      ratio(it->w[j], st->dw[j], f, &ad);
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    if (p.sense[i] != 'L' && p.sense[i] != 'G') continue;
    const int32_t k = n + i;
    ratio(it->x[k], st->dx[k], f, &ap);
    ratio(it->z[k], st->dz[k], f, &ad);
  }
  if (p.quadratic) {
    const double a = ap < ad ? ap : ad;
    st->primal_step = st->dual_step = a;
  } else {
    st->primal_step = ap;
    st->dual_step = ad;
  }
  clk_charge(env_counter(env), 9 * u64(n) + 4 * u64(m));
}

int64_t bar_augmented_center_correction(Environment *env, const vrnlp *lp, const AugmentedIterate *it,
                                        AugmentedState *st, double tau, double *band) {
  WorkCounter *counter = env_counter(env);
  if (band) *band = 0.0;
  if (it->num_pairs == 0) return 0;
  const AugmentedProblem p = bar_augmented_problem(lp);
  const int32_t n = p.n, m = p.m;
  const double ap = st->primal_step < 1.0 ? st->primal_step : 1.0;
  const double ad = st->dual_step < 1.0 ? st->dual_step : 1.0;
  double mu = bar_augmented_complementarity(lp, it, st, counter, ap, ad) / static_cast<double>(it->num_pairs);
  if (mu < 0.0) mu = tau;
  const double hi = 10.0 * mu, lo = 0.1 * mu;
  int64_t count = 0;
  auto correct = [&](double prod, double *entry) {
    const double q = std::fmin(hi, std::fmax(prod, lo));
    if (q != prod) ++count;
    *entry += std::fmax(-hi, q - prod);
  };
  for (int32_t j = 0; j < n; ++j) {
    const double l = p.lb[j];
    if (bar_augmented_fixed(l, p.ub[j]) || !bar_augmented_finite_lower(l)) continue;
    correct((it->x[j] + ap * st->dx[j] - l) * (it->z[j] + ad * st->dz[j]), &st->compl_rhs[j]);
  }
  for (int32_t i = 0; i < m; ++i) {
    if (p.sense[i] != 'L' && p.sense[i] != 'G') continue;
    const int32_t k = n + i;
    correct((it->x[k] + ap * st->dx[k]) * (it->z[k] + ad * st->dz[k]), &st->compl_rhs[k]);
  }
  for (int32_t j = 0; j < n; ++j) {
    const double u = p.ub[j];
    if (bar_augmented_fixed(p.lb[j], u) || !bar_augmented_finite_upper(u)) continue;
    correct((it->s[j] + ap * st->ds[j]) * (it->w[j] + ad * st->dw[j]), &st->compl_rhs_upper[j]);
  }
  clk_charge(counter, 8 * u64(n) + 7 * u64(m) + 7 * u64(n));
  if (band) *band = hi;
  return count;
}
