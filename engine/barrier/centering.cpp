// Two ways of keeping the barrier's complementarity products near their mean:
// the central corrections, which add corrector terms for the pairs that the
// current direction would push outside a band around the mean, and the repair
// before an iteration of the standard form, which raises one member of each
// pair whose product has fallen far below the mean, paying for the raise in a
// residual.
#include <cmath>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

constexpr double kBarInf = 1e20;

inline bool has_upper(const BarrierProblemData *d) { return (d->bound_flags & 1) != 0; }
inline bool has_lower(const BarrierProblemData *d) { return (d->bound_flags & 2) != 0; }
inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

// A column is a lower pair when its lower bound is finite (every column when
// all lower bounds are 0).
inline bool lower_pair(const BarrierProblemData *d, int32_t j) { return !has_lower(d) || d->lb[j] > -kBarInf; }

}  // namespace

void bar_central_correction(Environment *env, BarrierWorkspace *ws, int64_t *corrected, double mu, double alpha_p,
                            double alpha_d) {
  const BarrierProblemData *d = ws->data;
  const BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  const bool up = has_upper(d), lo = has_lower(d);
  const double tau = it->tau, dtau = st->dtau;
  const double *x = it->x, *z = it->z, *dx = st->dx, *dz = st->dz;
  const double *theta = st->normal_weights;
  const double ap = std::fmin(1.0, 1.2 * alpha_p + 0.1), ad = std::fmin(1.0, 1.2 * alpha_d + 0.1);

  // The three kinds of pair: distance, its direction, dual and dual direction.
  auto lower_terms = [&](int32_t j, double *dist, double *ddist) {
    const double l = lo ? d->lb[j] : 0.0;
    *dist = x[j] - l * tau;
    *ddist = dx[j] - l * dtau;
  };
  auto upper_ddist = [&](int32_t j) { return st->upper_residual[j] - dx[j] + d->ub[j] * dtau; };

  double sum = 0.0;
  int64_t k = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!lower_pair(d, j)) continue;
    double v, dv;
    lower_terms(j, &v, &dv);
    sum += (v + ap * dv) * (z[j] + ad * dz[j]);
    ++k;
  }
  if (up)
    for (int32_t j = 0; j < n; ++j) {
      if (!(d->ub[j] < kBarInf)) continue;
      sum += (it->s[j] + ap * upper_ddist(j)) * (it->w[j] + ad * st->dw[j]);
      ++k;
    }
  for (int32_t i = 0; i < m; ++i) {
    if (d->sense[i] == 'E') continue;
    sum += (x[n + i] + ap * dx[n + i]) * (z[n + i] + ad * dz[n + i]);
    ++k;
  }
  uint64_t units = 2 * u64(n) + u64(m) + 4 * u64(k);

  double lo_band = 0.0, hi_band = 0.0;
  if (k > 0) {
    double e = sum / static_cast<double>(k);
    if (e < 0.0) e = mu / static_cast<double>(k);
    lo_band = 0.1 * e;
    hi_band = 10.0 * e;
  }
  // The increment that pulls one product into the band; 0 leaves the pair alone.
  auto increment = [&](double v, double dist, double dual, double corr) {
    double g;
    if (v < lo_band)
      g = lo_band - v;
    else if (v > hi_band)
      g = std::fmax(-hi_band, hi_band - v);
    else
      return 0.0;
    if (g == 0.0) return 0.0;
    return std::fmax(-(mu / dist + dual + corr), g / dist);
  };

  int64_t count = 0;
  double *lc = st->lower_correction, *rr = st->reduced_rhs;
  for (int32_t j = 0; j < n; ++j) {
    if (!lower_pair(d, j)) continue;
    double v, dv;
    lower_terms(j, &v, &dv);
    const double inc = increment((v + ap * dv) * (z[j] + ad * dz[j]), v, z[j], lc[j]);
    if (inc == 0.0) continue;
    lc[j] += inc;
    rr[j] -= theta[j] * inc;
    ++count;
  }
  units += u64(n) + 4 * u64(lo ? d->num_finite_lower : static_cast<uint32_t>(n)) + 4;
  if (up) {
    double *uc = st->upper_correction;
    for (int32_t j = 0; j < n; ++j) {
      if (!(d->ub[j] < kBarInf)) continue;
      const double s = it->s[j], w = it->w[j];
      const double inc = increment((s + ap * upper_ddist(j)) * (w + ad * st->dw[j]), s, w, uc[j]);
      if (inc == 0.0) continue;
      uc[j] += inc;
      rr[j] += theta[j] * inc;
      ++count;
    }
    units += u64(n) + 5 * u64(d->num_finite_upper) + 5;
  }
  for (int32_t i = 0; i < m; ++i) {
    if (d->sense[i] == 'E') continue;
    const int32_t q = n + i;
    const double inc = increment((x[q] + ap * dx[q]) * (z[q] + ad * dz[q]), x[q], z[q], lc[q]);
    if (inc == 0.0) continue;
    lc[q] += inc;
    rr[q] -= theta[q] * inc;
    ++count;
  }
  units += u64(m) + 4 * u64(d->num_inequality_rows) + u64(count);
  *corrected = count;
  clk_charge(ctr, units);
}

void bar_repair_complementarity(Environment *env, BarrierWorkspace *ws) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  if (d->num_compl_pairs == 0) return;
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  const int64_t nm = int64_t{n} + m;
  const double P = static_cast<double>(d->num_compl_pairs);
  const bool up = it->w != nullptr, lo = has_lower(d);
  const uint64_t E = d->num_inequality_rows;
  double *x = it->x, *z = it->z, *rdual = st->dual_residual, *rrow = st->row_residual;
  const double mu = bar_trial_complementarity(ws, ctr, 0.0, 0.0) / P;
  const double small = 0.01 * mu;
  uint64_t units = 0;

  // Dual pass: raise z of lower and logical pairs, w of upper pairs.
  const double a_d = std::fmax(1e-7, bar_norm1(rdual, static_cast<int32_t>(nm), ctr) / P);
  auto raise_dual = [&](double dist, double *dual, double *res, bool upper) {
    const double b = mu / dist - *dual;
    const double r = *res;
    double v;
    if (!upper)
      v = r > 0.0 ? std::fmin(r + a_d, b) : std::fmin(a_d, b);
    else
      v = r < 0.0 ? std::fmin(a_d - r, b) : std::fmin(a_d, b);
    if (v > 0.5 * *dual) {
      *dual += v;
      *res = upper ? r + v : r - v;
      return true;
    }
    return false;
  };
  for (int32_t j = 0; j < n; ++j) {
    if (lo && !(d->lb[j] > -kBarInf)) continue;
    const double dist = x[j] - (lo ? d->lb[j] : 0.0);
    if (small > dist * z[j] && dist > 0.0) units += raise_dual(dist, &z[j], &rdual[j], false) ? 2 : 1;
  }
  for (int32_t i = 0; i < m; ++i) {
    if (d->sense[i] == 'E') continue;
    const int32_t q = n + i;
    if (small > x[q] * z[q] && x[q] > 0.0 && raise_dual(x[q], &z[q], &rdual[q], false)) units += 2;
  }
  units += 3 * u64(n) + 4 * u64(m) + E;
  if (up) {
    for (int32_t j = 0; j < n; ++j) {
      if (!(d->ub[j] < kBarInf)) continue;
      const double s = it->s[j];
      if (small > s * it->w[j] && s > 0.0) units += raise_dual(s, &it->w[j], &rdual[j], true) ? 2 : 1;
    }
    units += 3 * u64(n);
  }

  // Row logical pass.  A logical enters its row with +1 ('L') or -1 ('G'): the
  // allowance uses up a residual of the sign the raise reduces.
  const double a_r = std::fmax(1e-7, bar_norm1(rrow, m, ctr) / P);
  for (int32_t i = 0; i < m; ++i) {
    const char sense = d->sense[i];
    if (sense == 'E') continue;
    const int32_t q = n + i;
    const double xv = x[q], yv = z[q];
    if (!(small > xv * yv && yv > 0.0)) continue;
    const double b = mu / yv - xv, r = rrow[i];
    double v;
    if (sense == 'G')
      v = r < 0.0 ? std::fmin(a_r - r, b) : std::fmin(a_r, b);
    else
      v = r > 0.0 ? std::fmin(r + a_r, b) : std::fmin(a_r, b);
    if (v > 0.5 * xv) {
      x[q] = xv + v;
      rrow[i] = sense == 'G' ? r + v : r - v;
      units += 2;
    }
  }
  units += 4 * u64(m) + E;

  // Column pass.
  const double a_c = std::fmax(1e-7, bar_norm1(rrow, m, ctr) / P);
  double *ru = it->s ? st->upper_residual : nullptr;
  for (int32_t j = 0; j < n; ++j) {
    if (lo && !(d->lb[j] > -kBarInf)) continue;
    const double dist = x[j] - (lo ? d->lb[j] : 0.0);
    if (!(small > dist * z[j] && z[j] > 0.0)) continue;
    double v = mu / z[j] - dist;
    const int64_t kb = d->matbeg[j], ke = d->matend[j];
    for (int64_t k = kb; k < ke; ++k) {
      const double a = d->matval[k], r = rrow[d->matind[k]];
      v = a * r > 0.0 ? std::fmin(v, std::fabs(r) / std::fabs(a) + a_c) : std::fmin(v, a_c / std::fabs(a));
    }
    units += 3 * u64(ke - kb) + 2;
    if (ru) v = ru[j] > 0.0 ? std::fmin(ru[j] + a_c, v) : std::fmin(a_c, v);
    if (v > 0.5 * dist) {
      x[j] += v;
      if (ru) ru[j] -= v;
      for (int64_t k = kb; k < ke; ++k) rrow[d->matind[k]] -= v * d->matval[k];
      units += 3 * u64(ke - kb) + 2;
    }
  }
  units += 3 * u64(n) + (ru ? u64(n) : 0);

  // Upper slack pass.
  if (it->s) {
    const double a_u = std::fmax(1e-7, bar_norm1(ru, n, ctr) / P);
    for (int32_t j = 0; j < n; ++j) {
      if (!(d->ub[j] < kBarInf)) continue;
      const double s = it->s[j], w = it->w[j];
      if (!(small > s * w && w > 0.0)) continue;
      const double b = mu / w - s, r = ru[j];
      const double v = r > 0.0 ? std::fmin(r + a_u, b) : std::fmin(a_u, b);
      ++units;
      if (v > 0.5 * s) {
        it->s[j] = s + v;
        ru[j] = r - v;
        ++units;
      }
    }
    units += 3 * u64(n);
  }
  clk_charge(ctr, units);
}
