// The weights Θ of the normal matrix and the right-hand sides of the
// predictor and the correctors.
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

// Widens a count before it is multiplied, so that work sums such as 4 * n are formed in 64 bits.
inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }
// The test is strict here and in fin_u: a bound exactly at -kInf or kInf counts as infinite.
inline bool fin_l(const BarrierProblemData *d, int32_t j) { return d->lb[j] > -kInf; }
inline bool fin_u(const BarrierProblemData *d, int32_t j) { return d->ub[j] < kInf; }

// Column weight without a quadratic term; q is the quadratic coefficient times
// the sense (0 for a linear objective), applied to the lower pair's distance.
double column_theta(const BarrierProblemData *d, const BarrierIterate *it, int32_t j, double q, bool qdiag) {
  // Bit 1 says that some upper bound is finite, bit 2 that some lower bound is not zero. With bit
  // 2 clear every lower bound is 0, so x is itself the distance to it and the first branch need
  // not look at lb.
  const bool upper = (d->bound_flags & 1) != 0, lower = (d->bound_flags & 2) != 0;
  const double x = it->x[j], z = it->z[j];
  if (!lower) {
    if (upper && fin_u(d, j)) {
      const double s = it->s[j], w = it->w[j];
      // This is 1 / (q + z/x + w/s) multiplied out to need one division. With q = 0, x = 2, z = 1,
      // s = 4, w = 2 it gives 8 / (4 + 4) = 1, as does 1 / (0.5 + 0.5).
      return x * s / ((q * x + z) * s + w * x);
    }
    return x / (q * x + z);
  }
  const bool l = fin_l(d, j), u = upper && fin_u(d, j);
  // The iterate is scaled by tau, so the distance to the lower bound is x - lb * tau, not x - lb.
  const double xt = l ? x - d->lb[j] * it->tau : x;
  if (l && u) {
    const double s = it->s[j], w = it->w[j];
    return s * xt / ((q * xt + z) * s + w * xt);
  }
  if (l) return xt / (q * xt + z);
  if (u) {
    const double s = it->s[j], w = it->w[j];
    return s / (q * s + w);
  }
  // Free: the quadratic term alone, or the regularised weight later.
  if (qdiag && q != 0.0) return 1.0 / q;
  // A placeholder: the free pass of fill_theta overwrites it, and the statistics of that pass skip
  // free columns, so the 0 never enters them.
  return 0.0;
}

// Works in two passes, because the weight of a free column is derived from the finished weights of
// the bounded columns and the inequality rows.
void fill_theta(Environment *env, const BarrierProblemData *d, const BarrierIterate *it, BarrierSolverState *st,
                bool qdiag) {
  WorkCounter *ctr = env_counter(env);
  // Every iteration starts here: the tau passes of the iteration run on this
  // environment's team (a cached state may outlive the call that made it).
  st->run_env = env;
  const int32_t n = d->num_cols, m = d->num_rows;
  const bool upper = (d->bound_flags & 1) != 0, lower = (d->bound_flags & 2) != 0;
  const double sgn = static_cast<double>(d->obj_sense);
  double *theta = st->normal_weights;
  for (int32_t j = 0; j < n; ++j) {
    const double q = qdiag ? d->qdiag[j] * sgn : 0.0;
    const double t = column_theta(d, it, j, q, qdiag);
    // A free column with q = 0 keeps its last weight until the free pass.
    if (qdiag && lower && !fin_l(d, j) && !(upper && fin_u(d, j)) && d->qdiag[j] == 0.0) continue;
    theta[j] = t;
  }
  // Row slacks follow the columns at n + i. An equality row has no slack to move, and its weight 0
  // also cancels its entry wherever a right-hand side is multiplied by theta.
  for (int32_t i = 0; i < m; ++i) theta[n + i] = d->sense[i] == 'E' ? 0.0 : it->x[n + i] / it->z[n + i];
  // The work is charged from the stored counts rather than measured, so a changed loop needs its
  // formula changed too.
  uint64_t units = 2 * u64(m) + 2 * u64(d->num_inequality_rows);
  const uint64_t un = u64(n), fu = u64(d->num_finite_upper), fl = d->num_finite_lower;
  if (!qdiag) {
    if (!upper && !lower) units += 3 * un;
    else if (upper && !lower) units += 4 * un + 2 * fu;
    else if (!upper) units += 2 * un + 2 * fl;
    else units += 3 * un + 2 * (fu + fl);
  } else {
    if (!upper && !lower) units += 4 * un;
    else if (upper && !lower) units += 5 * un + 2 * fu;
    else if (!upper) units += 3 * un + fl;
    else units += 7 * un;
  }
  if (d->num_free_cols > 0) {
    double tmax = 0.0, h = 0.0, xmax = 0.0;
    int64_t k = 0;
    // Gathers the largest weight and, over weights of at least 1, the count k and the sum h of
    // reciprocals, so that k / h is their harmonic mean.
    auto take = [&](double t) {
      tmax = std::fmax(tmax, t);
      if (t >= 1.0) {
        ++k;
        h += 1.0 / t;
      }
    };
    for (int32_t j = 0; j < n; ++j)
      if (fin_l(d, j) || fin_u(d, j)) take(theta[j]);
    for (int32_t i = 0; i < m; ++i)
      if (d->sense[i] != 'E') take(theta[n + i]);
    for (int32_t f = 0; f < d->num_free_cols; ++f) {
      const int32_t c = d->free_cols[f];
      if (qdiag && d->qdiag[c] != 0.0) continue;
      xmax = std::fmax(xmax, std::fabs(it->x[c]));
    }
    // The common scale v of the free weights is the largest weight, pulled down when it exceeds
    // 1e6 harmonic means. Weights 1 and 1e8 have a harmonic mean of about 2, so wv is about 2e6
    // and v becomes sqrt(1e8 * 2e6), about 1.4e7. With no weight of at least 1, v stays 1e8.
    double v = 1e8;
    if (k > 0) {
      v = std::fmin(tmax, 1e37);
      const double wv = 1e6 / (h / static_cast<double>(k));
      if (!(wv > v)) v = std::sqrt(v * wv);
    }
    // Avoids 0 / 0 when all these free columns are at zero; each then gets 1e-6 * v.
    if (xmax == 0.0) xmax = 1.0;
    for (int32_t f = 0; f < d->num_free_cols; ++f) {
      const int32_t c = d->free_cols[f];
      if (qdiag && d->qdiag[c] != 0.0) continue;
      // Weights grow with |x| but stay between 1e-6 * v and v. With xmax = 10, a column at -5 gets
      // 0.5 * v and one at 0 gets 1e-6 * v.
      theta[c] = std::fmax(1e-6 * xmax, std::fabs(it->x[c])) / xmax * v;
    }
    units += (qdiag ? 4 : 3) * un + u64(m) + u64(d->num_inequality_rows) +
             (qdiag ? 2 : 3) * u64(d->num_free_cols);
  }
  clk_charge(ctr, units);
}

// Steps 1 to 3 of the predictor's right-hand side: p into reduced.
void reduced_part(Environment *env, BarrierWorkspace *ws, double *p) {
  const BarrierProblemData *d = ws->data;
  const BarrierIterate *it = ws->iterate;
  const BarrierSolverState *st = ws->state;
  const int32_t n = d->num_cols, m = d->num_rows;
  const bool upper = (d->bound_flags & 1) != 0, lower = (d->bound_flags & 2) != 0;
  const double *theta = st->normal_weights, *dr = st->dual_residual;
  for (int32_t j = 0; j < n; ++j) {
    // With the lower flag clear every column has the finite bound 0 and uses its z; otherwise a
    // column without a lower bound contributes none.
    double v = !lower || fin_l(d, j) ? it->z[j] : 0.0;
    if (upper && fin_u(d, j)) v = v - it->w[j] - it->w[j] * st->upper_residual[j] / it->s[j];
    p[j] = v;
  }
  for (int32_t i = 0; i < m; ++i) p[n + i] = it->z[n + i];
  const int64_t nm = int64_t{n} + m;
  // Scaling comes last and uses the stored weights, so theta must have been computed for the
  // current iterate before this runs.
  for (int64_t k = 0; k < nm; ++k) p[k] = (p[k] + dr[k]) * theta[k];
  const uint64_t un = u64(n), fu = u64(d->num_finite_upper), fl = d->num_finite_lower;
  uint64_t units = 2 * u64(m) + 4 * u64(nm);
  if (upper && !lower) units += 3 * un + 3 * fu;
  else if (upper && lower) units += 3 * un + fl + 4 * fu;
  else units += 2 * un + fl;
  clk_charge(env_counter(env), units);
}

}  // namespace

void bar_compute_theta(Environment *env, const BarrierProblemData *d, const BarrierIterate *it,
                       BarrierSolverState *st) {
  fill_theta(env, d, it, st, false);
}

// Without a quadratic diagonal this gives the same weights as bar_compute_theta, which ignores
// qdiag even when it is present.
void bar_compute_theta_qdiag(Environment *env, const BarrierProblemData *d, const BarrierIterate *it,
                             BarrierSolverState *st) {
  fill_theta(env, d, it, st, d->qdiag != nullptr);
}

// reduced_rhs receives n + m entries. normal_rhs needs room for m entries, plus one for each split
// column when the dense columns are split off.
void bar_build_predictor_rhs(Environment *env, BarrierWorkspace *ws, double *reduced_rhs, double *normal_rhs) {
  reduced_part(env, ws, reduced_rhs);
  const BarrierProblemData *d = ws->data;
  const BarrierSolverState *st = ws->state;
  const DenseColumnSet *dn = ws->dense;
  const int32_t m = d->num_rows;
  const bool split = dn && dn->dense_kind == 1;
  if (split)
    bar_mult_ax_masked(env, ws, normal_rhs, reduced_rhs, dn->col_mark);
  else
    bar_mult_ax(env, ws, normal_rhs, reduced_rhs);
  for (int32_t i = 0; i < m; ++i) normal_rhs[i] += st->row_residual[i];
  uint64_t units = 2 * u64(m);
  if (split) {
    for (int32_t k = 0; k < dn->num_split; ++k) {
      const int32_t c = dn->split_cols[k];
      // Dividing by the weight undoes the scaling of reduced_part, so the extra row of a split
      // column holds its unweighted sum.
      normal_rhs[m + k] = reduced_rhs[c] / st->normal_weights[c];
    }
    units += 4 * u64(dn->num_split);
  }
  clk_charge(env_counter(env), units);
}

void bar_build_reduced_rhs(Environment *env, BarrierWorkspace *ws, double *reduced_rhs) {
  reduced_part(env, ws, reduced_rhs);
}

// Computes the products of the direction's paired steps, each divided by the current distance to
// its bound. They are only stored here; bar_add_centering_terms brings them into the right-hand
// side.
void bar_second_order_terms(Environment *env, const BarrierProblemData *d, const BarrierIterate *it,
                            BarrierSolverState *st) {
  const int32_t n = d->num_cols, m = d->num_rows;
  const bool upper = (d->bound_flags & 1) != 0, lower = (d->bound_flags & 2) != 0;
  const double tau = it->tau, dtau = st->dtau;
  double *lc = st->lower_correction, *uc = st->upper_correction;
  const double *dx = st->dx, *dz = st->dz;
  uint64_t units = 0;
  if (lower) {
    for (int32_t j = 0; j < n; ++j) {
      if (!fin_l(d, j)) {
        lc[j] = 0.0;
        continue;
      }
      const double l = d->lb[j];
      // The step of the distance includes the move of tau. With x = 3, l = 1, tau = 1, dx = 1,
      // dtau = 0.5 and dz = 4 the term is -(1 - 0.5) * 4 / (3 - 1) = -1.
      lc[j] = -(dx[j] - l * dtau) * dz[j] / (it->x[j] - l * tau);
    }
    units += 2 * u64(n) + 3 * u64(d->num_finite_lower);
  } else {
    for (int32_t j = 0; j < n; ++j) lc[j] = -dx[j] * dz[j] / it->x[j];
    units += 4 * u64(n);
  }
  if (upper) {
    for (int32_t j = 0; j < n; ++j) {
      if (!fin_u(d, j)) {
        uc[j] = 0.0;
        continue;
      }
      // The bracket is the step of the upper slack s, recovered from dx, dtau and the upper
      // residual.
      uc[j] = -st->dw[j] * (st->upper_residual[j] - dx[j] + d->ub[j] * dtau) / it->s[j];
    }
    units += 2 * u64(n) + 4 * u64(d->num_finite_upper);
  }
  for (int32_t i = 0; i < m; ++i)
    lc[n + i] = d->sense[i] == 'E' ? 0.0 : -dx[n + i] * dz[n + i] / it->x[n + i];
  units += 2 * u64(m) + 3 * u64(d->num_inequality_rows);
  clk_charge(env_counter(env), units);
}

// Updates st->reduced_rhs in place, so it must already hold the predictor's part, and the
// correction terms must come from bar_second_order_terms. A second call would subtract the terms
// again.
void bar_add_centering_terms(Environment *env, BarrierWorkspace *ws, double mu) {
  const BarrierProblemData *d = ws->data;
  const BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  const int32_t n = d->num_cols, m = d->num_rows;
  const int64_t nm = int64_t{n} + m;
  const bool upper = (d->bound_flags & 1) != 0, lower = (d->bound_flags & 2) != 0;
  double *wv = st->work_vector;
  std::memset(wv, 0, sizeof(double) * static_cast<size_t>(nm));
  uint64_t units = u64(nm);
  const uint64_t un = u64(n), fu = u64(d->num_finite_upper), fl = d->num_finite_lower;
  if (!upper && !lower) {
    for (int32_t j = 0; j < n; ++j) wv[j] += mu / it->x[j];
    units += 2 * un;
  } else if (upper && !lower) {
    for (int32_t j = 0; j < n; ++j)
      wv[j] += fin_u(d, j) ? (1.0 / it->x[j] - 1.0 / it->s[j]) * mu : mu / it->x[j];
    units += 3 * un + fu;
  } else {
    // Serves problems with some nonzero lower bound, with or without upper ones; a free column
    // gets no centering term.
    for (int32_t j = 0; j < n; ++j) {
      if (fin_l(d, j)) wv[j] += mu / (it->x[j] - d->lb[j] * it->tau);
      if (upper && fin_u(d, j)) wv[j] -= mu / it->s[j];
    }
    units += upper ? 2 * un + 2 * (fu + fl) : un + 2 * fl;
  }
  for (int32_t i = 0; i < m; ++i)
    if (d->sense[i] != 'E') wv[n + i] += mu / it->x[n + i];
  units += u64(m) + 2 * u64(d->num_inequality_rows);
  // upper_correction is read under the same flag that makes bar_second_order_terms write it;
  // without finite upper bounds its content is not set there.
  if (upper) {
    for (int32_t j = 0; j < n; ++j) wv[j] += st->lower_correction[j] - st->upper_correction[j];
    units += 3 * un;
  } else {
    for (int32_t j = 0; j < n; ++j) wv[j] += st->lower_correction[j];
    units += 2 * un;
  }
  for (int32_t i = 0; i < m; ++i) wv[n + i] += st->lower_correction[n + i];
  units += 2 * u64(m);
  // Subtracting theta * mu / x turns the z of the predictor into z - mu / x, and likewise w into w
  // - mu / s.
  for (int64_t k = 0; k < nm; ++k) st->reduced_rhs[k] -= st->normal_weights[k] * wv[k];
  units += 3 * u64(nm);
  clk_charge(env_counter(env), units);
}
