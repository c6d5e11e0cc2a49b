// Cone arithmetic of the cone barrier: the Jordan product of the product of
// cones and its inverse, the Lorentz form, the Nesterov–Todd scaling W (its
// application, its inverse and its update after a step), the longest step to
// the boundary and the shortening of a step into the neighbourhood of the
// central path.
//
// Vectors run over n+m positions: the n columns, then one slack per row.  A
// column is ordinary (member_of[j] == j) or a member of a second-order cone
// (member_of[j] == −head − 1); the slack of an 'E' row is always 0 and is set
// to 0 by every routine here.  For a cone k with head h the scaling is kept
// as θ²_k (cone_eta[k], and theta2[j] at each member j for the normal
// matrix), e_k = √2·θ_k, f_k = 2·θ_k·(1 + u_h) and g_k = √2·θ_k·u over the
// cone's positions of `weight` (u the scaling point, ⟨u, u⟩_J = 1); an
// ordinary position i holds its weight w_i (W = √w_i there).  Every routine
// costs O(cone size) per cone.
#include <cmath>

#include "barrier/barrier.h"
#include "barrier/cone/cone.h"
#include "runtime/runtime.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

inline WorkCounter *counter_of(const BarrierWorkspace *ws) { return env_counter(ws->state->run_env); }

// Whether position i (column or slack) is a scalar position of the product:
// an ordinary column or the slack of a non-equality row.
inline bool scalar_position(const BarrierProblemData *d, const int32_t *member_of, int64_t i) {
  const int64_t n = d->num_cols;
  return i < n ? member_of[i] >= 0 : d->sense[i - n] != 'E';
}

// W x over one cone (members mem[0..cnt), head first), with e, f and g.
void scale_cone(int64_t cnt, const int32_t *mem, double e, double f, const double *g, const double *x, double *out) {
  const int32_t h = mem[0];
  double t = e * x[h];
  for (int64_t q = 0; q < cnt; ++q) t += g[mem[q]] * x[mem[q]];
  t /= f;
  const double xh = x[h], c = e / kSqrt2;
  for (int64_t q = 1; q < cnt; ++q) out[mem[q]] = x[mem[q]] * c + g[mem[q]] * t;
  out[h] = (e + g[h]) * t - xh * c;
}

}  // namespace

double qc_dot(int64_t n, const double *x, const double *y) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += x[i] * y[i];
  return s;
}

double qc_cone_det(int64_t count, const int32_t *members, const double *x, const double *y) {
  if (count <= 0) return 0.0;
  double s = x[members[0]] * y[members[0]];
  for (int64_t q = 1; q < count; ++q) s -= x[members[q]] * y[members[q]];
  return s;
}

void qc_jordan_product(const BarrierWorkspace *ws, const double *x, const double *y, double *out) {
  const BarrierProblemData *d = ws->data;
  const int32_t *mo = ws->state->cone->member_of;
  const int64_t n = d->num_cols, nm = n + d->num_rows;
  for (int64_t i = 0; i < nm; ++i) out[i] = i < n || d->sense[i - n] != 'E' ? x[i] * y[i] : 0.0;
  for (int32_t k = 0; k < d->num_cones; ++k) {
    const int64_t b = d->cone_beg[k], cnt = d->cone_beg[k + 1] - b;
    const int32_t *mem = d->cone_ind + b;
    const int32_t h = mem[0];
    double s = 0.0;
    for (int64_t q = 0; q < cnt; ++q) s += x[mem[q]] * y[mem[q]];
    for (int64_t q = 1; q < cnt; ++q) out[mem[q]] = x[h] * y[mem[q]] + y[h] * x[mem[q]];
    out[h] = s;
  }
  (void)mo;
  clk_charge(counter_of(ws), 2 * u64(nm) + 4 * u64(d->num_cones > 0 ? d->cone_beg[d->num_cones] : 0));
}

void qc_jordan_solve(const BarrierWorkspace *ws, const double *x, const double *y, double *out) {
  const BarrierProblemData *d = ws->data;
  const int32_t *mo = ws->state->cone->member_of;
  const int64_t n = d->num_cols, nm = n + d->num_rows;
  for (int64_t i = 0; i < nm; ++i) out[i] = scalar_position(d, mo, i) ? y[i] / x[i] : 0.0;
  for (int32_t k = 0; k < d->num_cones; ++k) {
    const int64_t b = d->cone_beg[k], cnt = d->cone_beg[k + 1] - b;
    const int32_t *mem = d->cone_ind + b;
    const int32_t h = mem[0];
    const double det = std::fmax(1e-30, qc_cone_det(cnt, mem, x, x));
    double sigma = 0.0;
    for (int64_t q = 1; q < cnt; ++q) sigma += x[mem[q]] * y[mem[q]];
    const double xh = x[h], yh = y[h];
    for (int64_t q = 1; q < cnt; ++q) {
      const int32_t j = mem[q];
      out[j] = ((y[j] * det + sigma * x[j]) / xh - yh * x[j]) / det;
    }
    out[h] = (xh * yh - sigma) / det;
  }
  clk_charge(counter_of(ws), 2 * u64(nm) + 6 * u64(d->num_cones > 0 ? d->cone_beg[d->num_cones] : 0));
}

void qc_apply_scaling_sparse(const BarrierWorkspace *ws, const double *x, double *out, const int32_t *flags) {
  const BarrierProblemData *d = ws->data;
  const BarrierConeState *c = ws->state->cone;
  const int32_t *mo = c->member_of;
  const double *w = c->weight;
  const int64_t n = d->num_cols, nm = n + d->num_rows;
  for (int64_t i = 0; i < nm; ++i) {
    if (i < n && mo[i] < 0) continue;
    if (i < n && flags && flags[i] == 1) continue;
    out[i] = scalar_position(d, mo, i) ? std::sqrt(w[i]) * x[i] : 0.0;
  }
  for (int32_t k = 0; k < d->num_cones; ++k) {
    const int64_t b = d->cone_beg[k];
    scale_cone(d->cone_beg[k + 1] - b, d->cone_ind + b, c->cone_e[k], c->cone_f[k], w, x, out);
  }
  clk_charge(counter_of(ws), 2 * u64(nm) + 5 * u64(d->num_cones > 0 ? d->cone_beg[d->num_cones] : 0));
}

void qc_apply_scaling(const BarrierWorkspace *ws, const double *x, double *out) {
  qc_apply_scaling_sparse(ws, x, out, nullptr);
}

void qc_apply_inverse_scaling(const BarrierWorkspace *ws, const double *x, double *out) {
  const BarrierProblemData *d = ws->data;
  const BarrierConeState *c = ws->state->cone;
  const int32_t *mo = c->member_of;
  const double *g = c->weight;
  const int64_t n = d->num_cols, nm = n + d->num_rows;
  for (int64_t i = 0; i < nm; ++i) {
    if (i < n && mo[i] < 0) continue;
    out[i] = scalar_position(d, mo, i) ? x[i] / std::sqrt(g[i]) : 0.0;
  }
  for (int32_t k = 0; k < d->num_cones; ++k) {
    const int64_t b = d->cone_beg[k], cnt = d->cone_beg[k + 1] - b;
    const int32_t *mem = d->cone_ind + b;
    const int32_t h = mem[0];
    const double e = c->cone_e[k], f = c->cone_f[k], th2 = c->cone_eta[k];
    double cc = g[h] * x[h];
    for (int64_t q = 1; q < cnt; ++q) cc -= g[mem[q]] * x[mem[q]];
    const double t = (e * x[h] + cc) / (f * th2), r = e / kSqrt2, xh = x[h];
    for (int64_t q = 1; q < cnt; ++q) out[mem[q]] = x[mem[q]] / r - g[mem[q]] * t;
    out[h] = (e + g[h]) * t - xh / r;
  }
  clk_charge(counter_of(ws), 2 * u64(nm) + 5 * u64(d->num_cones > 0 ? d->cone_beg[d->num_cones] : 0));
}

int qc_update_scaling(Environment *env, BarrierWorkspace *ws) {
  const BarrierProblemData *d = ws->data;
  BarrierConeState *c = ws->state->cone;
  const int32_t *mo = c->member_of;
  const int64_t n = d->num_cols, nm = n + d->num_rows;
  const double *xb = c->x_bar, *sb = c->s_bar;
  double *lam = c->lambda, *w = c->weight, *wn = c->new_weight;
  uint64_t units = 3 * u64(nm);
  // Ordinary positions and non-equality slacks.
  for (int64_t i = 0; i < nm; ++i) {
    if (i < n && mo[i] < 0) continue;
    if (scalar_position(d, mo, i)) {
      wn[i] = w[i] * xb[i] / sb[i];
      lam[i] = std::sqrt(xb[i] * sb[i]);
    } else {
      wn[i] = 0.0;
      lam[i] = 0.0;
    }
  }
  int status = 0;
  for (int32_t k = 0; k < d->num_cones && status == 0; ++k) {
    const int64_t b = d->cone_beg[k], cnt = d->cone_beg[k + 1] - b;
    const int32_t *mem = d->cone_ind + b;
    const int32_t h = mem[0];
    units += 12 * u64(cnt);
    const double D = qc_cone_det(cnt, mem, xb, xb), E = qc_cone_det(cnt, mem, sb, sb);
    if (!(D > 0.0) || !(E > 0.0)) {
      status = 42;
      break;
    }
    const double G = std::sqrt(D / E);
    double q = std::sqrt(D * E);
    for (int64_t p = 0; p < cnt; ++p) q += xb[mem[p]] * sb[mem[p]];
    if (!(q > 0.0)) {
      status = 42;
      break;
    }
    q = std::sqrt(q);
    // û = (x̄ + G·J s̄)/q goes into λ's positions for the moment, t beside it
    // in the new weights' positions; both are overwritten below.
    const double e = c->cone_e[k], f = c->cone_f[k], th2 = c->cone_eta[k];
    double *u = lam, *t = wn;
    for (int64_t p = 0; p < cnt; ++p) {
      const int32_t j = mem[p];
      const double sg = p == 0 ? 1.0 : -1.0;
      const double xj = xb[j], sj = sb[j];
      u[j] = (xj + sg * G * sj) / q;
      t[j] = xj - sg * G * sj;
    }
    // σ = Σ g_old·t before anything is overwritten, then g_new = W_old û.
    double sigma = 0.0;
    for (int64_t p = 0; p < cnt; ++p) sigma += w[mem[p]] * t[mem[p]];
    double tt = e * u[h];
    for (int64_t p = 0; p < cnt; ++p) tt += w[mem[p]] * u[mem[p]];
    tt /= f;
    const double th2n = th2 * G, en = std::sqrt(2.0 * th2n);
    const double gnh = (e + w[h]) * tt - u[h] * (e / kSqrt2);
    const double fn = (gnh + en) * kSqrt2;
    if (fn == 0.0 || th2n * fn == 0.0 || !std::isfinite(fn)) {
      status = 42;
      break;
    }
    const double rho = 2.0 * std::sqrt(G), sf = sigma / fn;
    // λ from t and û, the old g; g_new into the new weights.
    const double th = (t[h] - u[h] * sf) / rho;
    const double a = (th * kSqrt2 + sf) / f;
    for (int64_t p = 1; p < cnt; ++p) {
      const int32_t j = mem[p];
      const double uj = u[j], tj = t[j];
      const double gj = uj * (e / kSqrt2) + w[j] * tt;
      lam[j] = (tj - sf * uj) / rho + w[j] * a;
      wn[j] = gj;
    }
    lam[h] = q / kSqrt2;
    wn[h] = gnh;
    c->cone_e[k] = en;
    c->cone_f[k] = fn;
    c->cone_eta[k] = th2n;
    for (int64_t p = 0; p < cnt; ++p) c->theta2[mem[p]] = th2n;
  }
  clk_charge(env_counter(env), units);
  if (status) return status;
  for (int64_t i = 0; i < nm; ++i) w[i] = wn[i];
  clk_charge(env_counter(env), u64(nm));
  return 0;
}

void qc_max_step(const BarrierWorkspace *ws, double *alpha) {
  const BarrierProblemData *d = ws->data;
  const BarrierSolverState *st = ws->state;
  const BarrierConeState *c = st->cone;
  const BarrierIterate *it = ws->iterate;
  const int32_t *mo = c->member_of;
  const int64_t n = d->num_cols, nm = n + d->num_rows;
  const double *lam = c->lambda, *dx = c->scaled_dx, *ds = c->scaled_ds;
  double a = 1.2;
  for (int64_t i = 0; i < nm; ++i) {
    if (!scalar_position(d, mo, i)) continue;
    if (a * dx[i] + lam[i] < 0.0) a = -lam[i] / dx[i];
    if (a * ds[i] + lam[i] < 0.0) a = -lam[i] / ds[i];
  }
  if (a * st->dtau + it->tau < 0.0) a = -it->tau / st->dtau;
  const double kb = a * st->dkappa + it->kappa < 0.0 ? -it->kappa / st->dkappa : a;
  double step = std::fmin(a, kb);
  for (int32_t k = 0; k < d->num_cones; ++k) {
    const int64_t b = d->cone_beg[k], cnt = d->cone_beg[k + 1] - b;
    const int32_t *mem = d->cone_ind + b;
    for (int side = 0; side < 2; ++side) {
      const double *del = side == 0 ? dx : ds;
      const double v = qc_cone_det(cnt, mem, lam, lam);
      const double A = 2.0 * qc_cone_det(cnt, mem, lam, del) / v, o = qc_cone_det(cnt, mem, del, del) / v;
      const double disc = A * A - 4.0 * o;
      double r;
      if (disc < 0.0) {
        r = 1.2;
      } else if (std::fabs(A) * 1e-10 >= std::fabs(o)) {
        r = A < -1e-13 ? -1.0 / A : 1.2;
      } else if (A < 0.0 || std::isnan(A) || o < 0.0) {
        r = (-A - std::sqrt(disc)) / (2.0 * o);
      } else {
        r = 1.2;
      }
      r = std::fmin(1.2, r * 0.9999999999);
      while ((o * r + A) * r + 1.0 < 0.0) {
        if (r < 1e-10) {
          const double E = o * 1e-60 + 1.0 + A * 1e-30;
          if (E < 0.0) {
            r = 0.0;
          } else {
            r = 1e-30;
            while (r < 2.0 && (o * r + A) * r + 1.0 > 0.0) r *= 2.0;
            r *= 0.5;
          }
          break;
        }
        r *= 0.8;
      }
      step = std::fmin(step, r);
    }
  }
  clk_charge(counter_of(ws), 4 * u64(nm) + 6 * u64(d->num_cones > 0 ? d->cone_beg[d->num_cones] : 0));
  *alpha = step;
}

void qc_neighbourhood_step(const BarrierWorkspace *ws, double *alpha) {
  const BarrierProblemData *d = ws->data;
  const BarrierSolverState *st = ws->state;
  const BarrierConeState *c = st->cone;
  const BarrierIterate *it = ws->iterate;
  const int32_t *mo = c->member_of;
  const int64_t n = d->num_cols, nm = n + d->num_rows;
  const double *lam = c->lambda, *dx = c->scaled_dx, *ds = c->scaled_ds;
  const bool homogeneous = st->self_dual != 0;
  const double nu = d->num_compl_pairs > 0 ? static_cast<double>(d->num_compl_pairs) : 1.0;
  // β μ(α) = B + C α + b α² over the columns and the non-equality slacks.
  double B = 0.0, C = 0.0, b2 = 0.0;
  for (int64_t i = 0; i < nm; ++i) {
    if (i >= n && d->sense[i - n] == 'E') continue;
    B += lam[i] * lam[i];
    C += lam[i] * (dx[i] + ds[i]);
    b2 += dx[i] * ds[i];
  }
  if (homogeneous) {
    B += it->tau * it->kappa;
    C += it->tau * st->dkappa + it->kappa * st->dtau;
    b2 += st->dtau * st->dkappa;
  }
  const double f = c->beta / nu;
  B *= f;
  C *= f;
  b2 *= f;
  auto bmu = [&](double a) { return B + (C + b2 * a) * a; };
  double a = *alpha, factor = 0.999;
  int reductions = 0;
  auto reduce = [&]() {
    a *= factor;
    factor *= 0.995;
    ++reductions;
  };
  for (int64_t i = 0; i < nm && reductions < 45; ++i) {
    if (!scalar_position(d, mo, i)) continue;
    while (reductions < 45 && (lam[i] + a * dx[i]) * (lam[i] + a * ds[i]) <= bmu(a)) reduce();
  }
  for (int32_t k = 0; k < d->num_cones && reductions < 45; ++k) {
    const int64_t b = d->cone_beg[k], cnt = d->cone_beg[k + 1] - b;
    const int32_t *mem = d->cone_ind + b;
    for (;;) {
      if (reductions >= 45) break;
      // det(λ + α δ) = det λ + 2α⟨λ, δ⟩ + α² det δ.
      const double px = qc_cone_det(cnt, mem, lam, lam) + a * (2.0 * qc_cone_det(cnt, mem, lam, dx) +
                                                              a * qc_cone_det(cnt, mem, dx, dx));
      const double ps = qc_cone_det(cnt, mem, lam, lam) + a * (2.0 * qc_cone_det(cnt, mem, lam, ds) +
                                                              a * qc_cone_det(cnt, mem, ds, ds));
      const double target = bmu(a);
      if (px > 0.0 && ps > 0.0 && px * ps > target * target) break;
      reduce();
    }
  }
  if (homogeneous)
    while (reductions < 45 && (it->tau + a * st->dtau) * (it->kappa + a * st->dkappa) <= bmu(a)) reduce();
  clk_charge(counter_of(ws), 6 * u64(nm) + 8 * u64(reductions) +
                                 8 * u64(d->num_cones > 0 ? d->cone_beg[d->num_cones] : 0));
  *alpha = a;
}
