// The Newton direction of the cone barrier: the residuals of the homogeneous
// model, the complementarity right-hand side, and the scaled Newton system
// reduced to the normal equations M dy = r with M = Ā W² Āᵀ (Ā = [A | S]),
// solved with the factor of the iteration and, when the factor is badly
// conditioned, preconditioned conjugate gradients on M.
//
// The direction lives in the workspace: dx̄ and ds̄ (scaled) in the cone
// state, dy, dτ and dκ in the solver state.  The residuals r_p (rows), r_d and
// r̃_d = W r_d (columns and slacks) use the solver state's row, dual and
// reduced vectors; the other vectors of the solver state serve as scratch.
// Every product with M is formed as Ā W (W Āᵀ p), so both solves of a
// direction and every refinement step use one factorization.
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "barrier/cone/cone.h"
#include "runtime/runtime.h"

namespace {

constexpr int kParamNewtonRefinement = 3029;
constexpr int kParamSecondRhsChoice = 3030;

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

struct Dims {
  int64_t n, m, nm;
};
inline Dims dims(const BarrierWorkspace *ws) {
  const int64_t n = ws->data->num_cols, m = ws->data->num_rows;
  return {n, m, n + m};
}

// out (n+m) = W Āᵀ y; tmp holds n+m doubles.
void w_at(Environment *env, BarrierWorkspace *ws, const double *y, double *out, double *tmp) {
  bar_mult_atx(env, ws, tmp, y);
  qc_apply_scaling(ws, tmp, out);
}

// out (m) = Ā W x; tmp holds n+m doubles.
void a_w(Environment *env, BarrierWorkspace *ws, const double *x, double *out, double *tmp) {
  qc_apply_scaling(ws, x, tmp);
  bar_mult_ax(env, ws, out, tmp);
}

double norm1(const double *v, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += std::fabs(v[i]);
  return s;
}

}  // namespace

int qc_compute_residuals(Environment *env, BarrierWorkspace *ws) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  BarrierConeState *c = st->cone;
  const Dims z = dims(ws);
  double *rp = st->row_residual, *rd = st->dual_residual, *rtd = st->reduced_rhs;
  bar_mult_ax_atx(env, ws, rp, rd, it->x, it->y);
  const double tau = it->tau, sense = d->obj_sense;
  for (int64_t i = 0; i < z.m; ++i) rp[i] = d->rhs[i] * tau - rp[i];
  for (int64_t j = 0; j < z.n; ++j) rd[j] = sense * tau * d->obj[j] - rd[j] - it->z[j];
  for (int64_t i = z.n; i < z.nm; ++i) rd[i] = d->sense[i - z.n] == 'E' ? 0.0 : -rd[i] - it->z[i];
  qc_apply_scaling(ws, rd, rtd);
  it->primal_infeas = norm1(rp, z.m) / tau;
  it->dual_infeas = norm1(rd, z.nm) / tau;
  it->upper_infeas = 0.0;
  // The bound measures of the LP barrier have no meaning here.
  it->primal_infeas_max = it->dual_infeas_max = it->upper_infeas_max = 1e75;
  const double f = 1.0 - c->gamma;
  if (f != 1.0) {
    for (int64_t i = 0; i < z.m; ++i) rp[i] *= f;
    for (int64_t i = 0; i < z.nm; ++i) {
      rd[i] *= f;
      rtd[i] *= f;
    }
  }
  clk_charge(env_counter(env), 4 * u64(z.m) + 6 * u64(z.nm));
  return 0;
}

int qc_complementarity_rhs(Environment *env, BarrierWorkspace *ws, int second_order, double target) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  BarrierConeState *c = st->cone;
  const Dims z = dims(ws);
  const double t = c->gamma * target;
  double *rc = c->r_c, *prod = c->x_bar;
  qc_jordan_product(ws, c->lambda, c->lambda, rc);
  const int32_t *mo = c->member_of;
  for (int64_t i = 0; i < z.nm; ++i) {
    if (i >= z.n && d->sense[i - z.n] == 'E') {
      rc[i] = 0.0;
      continue;
    }
    const bool unit = i >= z.n || mo[i] >= 0 || mo[i] == -static_cast<int32_t>(i) - 1;
    rc[i] = (unit ? t : 0.0) - rc[i];
  }
  c->r_tk = t - it->tau * it->kappa;
  c->r_gap = (it->gap * it->tau + it->kappa) * (1.0 - c->gamma);
  if (second_order) {
    qc_jordan_product(ws, c->scaled_dx, c->scaled_ds, prod);
    for (int64_t i = 0; i < z.nm; ++i) rc[i] -= prod[i];
    c->r_tk -= st->dtau * st->dkappa;
  }
  clk_charge(env_counter(env), 3 * u64(z.nm));
  return 0;
}

int qc_solve_newton(Environment *env, BarrierWorkspace *ws, double *dx_out, double *dy_out, const double *zv,
                    const double *p) {
  BarrierSolverState *st = ws->state;
  BarrierCorrection *bc = &st->best_correction;
  WorkCounter *ctr = env_counter(env);
  const Dims z = dims(ws);
  int32_t setting = 2;
  if (prm_get_int(env, kParamNewtonRefinement, &setting)) setting = 2;
  int cycles = 5;
  double eps = 1e-12, ratio_threshold = 1e8;
  switch (setting) {
    case 0: ratio_threshold = 1e75; break;
    case 1: ratio_threshold = 1e10, eps = 1e-10; break;
    case 3: ratio_threshold = 1e6, eps = 1e-14; break;
    case 4: ratio_threshold = 1e4, eps = 1e-16; break;
    case 5: cycles = 2; break;
    case 6: cycles = 10; break;
    default: break;
  }
  double *r = st->normal_rhs, *dy0 = st->refine_dy, *tmp = st->work_vector, *q = st->dx_tau;
  double *mvec = st->dy_tau;
  // r = p + Ā W z.
  a_w(env, ws, zv, r, tmp);
  for (int64_t i = 0; i < z.m; ++i) r[i] += p[i];
  const double rnorm = norm1(r, z.m);
  if (!(rnorm <= 1e50)) return 42;
  int status = bar_solve_normal(env, ws, dy0, r);
  if (status) return status;
  // The first conjugate-gradient iterate dy₁ = α₀ dy₀ beside dy₀ itself.
  w_at(env, ws, dy0, q, tmp);
  const double rho0 = qc_dot(z.m, r, dy0), qq = qc_dot(z.nm, q, q);
  const double alpha0 = qq == 0.0 ? 1.0 : rho0 / qq;
  // Residuals r − M v of dy₀ and of dy₁ (M v = Ā W (W Āᵀ v)).
  a_w(env, ws, q, mvec, tmp);
  double res0 = 0.0, res1 = 0.0;
  for (int64_t i = 0; i < z.m; ++i) {
    res0 += std::fabs(r[i] - mvec[i]);
    res1 += std::fabs(r[i] - alpha0 * mvec[i]);
  }
  clk_charge(ctr, 6 * u64(z.m) + 2 * u64(z.nm));
  double *answer = dy_out;
  const bool take_first = res0 > 0.999 * res1;
  for (int64_t i = 0; i < z.m; ++i) answer[i] = take_first ? alpha0 * dy0[i] : dy0[i];
  double best = take_first ? res1 : res0;

  const SupernodalFactor *f = ws->factor;
  const double tol = eps * rnorm;
  if (f && f->pivot_ratio >= ratio_threshold && res1 > tol) {
    // Running iterate (from dy₁), its residual, and the cycle's vectors.
    double *run = bc->dy, *resid = bc->reduced_rhs, *corr = bc->lower_correction, *pdir = bc->dz, *zk = bc->dx;
    for (int64_t i = 0; i < z.m; ++i) {
      run[i] = alpha0 * dy0[i];
      resid[i] = r[i] - alpha0 * mvec[i];
    }
    double prev_cycle = res1;
    for (int cyc = 0; cyc < cycles; ++cyc) {
      double rho;
      std::memset(corr, 0, sizeof(double) * static_cast<size_t>(z.m));
      if ((status = bar_solve_normal(env, ws, zk, resid))) return status;
      if (cyc == 0) {
        // Continue from the first step's direction dy₀ and ρ₀.
        const double rho1 = qc_dot(z.m, resid, zk);
        const double b = rho0 != 0.0 ? rho1 / rho0 : 0.0;
        for (int64_t i = 0; i < z.m; ++i) pdir[i] = zk[i] + b * dy0[i];
        rho = rho1;
      } else {
        rho = qc_dot(z.m, resid, zk);
        std::memcpy(pdir, zk, sizeof(double) * static_cast<size_t>(z.m));
      }
      double last = norm1(resid, z.m);
      for (int step = 0; step < cycles; ++step) {
        if (std::fabs(rho) < 1e-75) break;
        w_at(env, ws, pdir, q, tmp);
        const double qn = qc_dot(z.nm, q, q);
        const double a = qn == 0.0 ? 1.0 : rho / qn;
        if (std::fabs(a) > 1e5) break;
        a_w(env, ws, q, mvec, tmp);
        for (int64_t i = 0; i < z.m; ++i) {
          resid[i] -= a * mvec[i];
          corr[i] += a * pdir[i];
        }
        const double now = norm1(resid, z.m);
        clk_charge(ctr, 5 * u64(z.m) + 2 * u64(z.nm));
        if ((step >= 2 && now > 0.99 * last) || now <= tol || step + 1 >= cycles) break;
        last = now;
        if ((status = bar_solve_normal(env, ws, zk, resid))) return status;
        const double rho2 = qc_dot(z.m, resid, zk);
        const double b = rho2 / rho;
        for (int64_t i = 0; i < z.m; ++i) pdir[i] = zk[i] + b * pdir[i];
        rho = rho2;
      }
      for (int64_t i = 0; i < z.m; ++i) run[i] += corr[i];
      // The true residual of the running iterate.
      w_at(env, ws, run, q, tmp);
      a_w(env, ws, q, mvec, tmp);
      for (int64_t i = 0; i < z.m; ++i) resid[i] = r[i] - mvec[i];
      const double N = norm1(resid, z.m);
      clk_charge(ctr, 4 * u64(z.m));
      if (N < best) {
        best = N;
        std::memcpy(answer, run, sizeof(double) * static_cast<size_t>(z.m));
      }
      if (N <= tol || (cyc >= 1 && N > 0.99 * prev_cycle)) break;
      prev_cycle = N;
    }
  }
  // dx̄ = W Āᵀ dy − z.
  w_at(env, ws, answer, dx_out, tmp);
  for (int64_t i = 0; i < z.nm; ++i) dx_out[i] -= zv[i];
  clk_charge(ctr, 2 * u64(z.nm) + u64(z.m));
  return 0;
}

int qc_compute_direction(Environment *env, BarrierWorkspace *ws) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  BarrierConeState *c = st->cone;
  WorkCounter *ctr = env_counter(env);
  const Dims z = dims(ws);
  const double sense = d->obj_sense, tau = it->tau, kappa = it->kappa, gamma = c->gamma;
  double *dxb = c->scaled_dx, *dsb = c->scaled_ds, *dy = st->dy, *u = c->r_g, *zv = st->tau_rhs;
  // 1. The form of the second solve.
  int32_t choice = 0;
  if (prm_get_int(env, kParamSecondRhsChoice, &choice)) choice = 0;
  bool direct = choice == 1;
  if (choice == 0) {
    direct = true;
    for (int64_t j = 0; j < z.n && direct; ++j)
      if (d->obj[j] != 0.0) direct = false;
  }
  // 2. First solve: u = λ ∘⁻¹ r_c, z₁ = r̃_d − u.
  qc_jordan_solve(ws, c->lambda, c->r_c, u);
  for (int64_t i = 0; i < z.nm; ++i) zv[i] = st->reduced_rhs[i] - u[i];
  int status = qc_solve_newton(env, ws, dxb, dy, zv, st->row_residual);
  if (status) return status;
  double dtau = 0.0;
  if (st->self_dual) {
    double *dx2 = st->dx, *dy2 = st->dz, *p2 = st->refine_dx, *wx = st->lower_correction;
    if (direct) {
      // 4. (dx̄₂, dy₂) for the right-hand sides W·(sense·c) and b.
      double *q = c->s_bar;
      for (int64_t i = 0; i < z.nm; ++i) q[i] = i < z.n ? sense * d->obj[i] : 0.0;
      qc_apply_scaling(ws, q, zv);
      for (int64_t i = 0; i < z.m; ++i) p2[i] = d->rhs[i];
      if ((status = qc_solve_newton(env, ws, dx2, dy2, zv, p2))) return status;
    } else {
      // 3. The residual form: z₂ = −r̃_d/(1 − γ) − 2λ, p₂ = −r_p/(1 − γ).
      const double g1 = 1.0 - gamma;
      for (int64_t i = 0; i < z.nm; ++i) zv[i] = -st->reduced_rhs[i] / g1 - 2.0 * c->lambda[i];
      for (int64_t i = 0; i < z.m; ++i) p2[i] = -st->row_residual[i] / g1;
      if ((status = qc_solve_newton(env, ws, dx2, dy2, zv, p2))) return status;
      for (int64_t i = 0; i < z.nm; ++i) dx2[i] = c->lambda[i] - dx2[i];
      for (int64_t i = 0; i < z.m; ++i) dy2[i] = it->y[i] - dy2[i];
    }
    // The τ equation.
    const double U = c->r_tk / tau + c->r_gap;
    qc_apply_scaling(ws, dxb, wx);
    const double X1 = qc_dot(z.n, d->obj, wx), B1 = qc_dot(z.m, d->rhs, dy);
    qc_apply_scaling(ws, dx2, wx);
    const double X2 = qc_dot(z.n, d->obj, wx), B2 = qc_dot(z.m, d->rhs, dy2);
    const double N = direct ? B2 + kappa / tau - sense * X2 : B2 + kappa - sense * X2;
    if (!(std::fabs(N) >= 1e-50)) return 42;
    const double t = (U + sense * X1 - B1) / N;
    dtau = direct ? t : tau * t;
    const double mult = direct ? dtau : t;
    for (int64_t i = 0; i < z.nm; ++i) dxb[i] += mult * dx2[i];
    for (int64_t i = 0; i < z.m; ++i) dy[i] += mult * dy2[i];
    clk_charge(ctr, 6 * u64(z.nm) + 6 * u64(z.m));
  }
  st->dtau = dtau;
  // 6. A huge direction is numerical trouble.
  if (!(norm1(dxb, z.nm) <= 1e50)) return 42;
  // 7. ds̄ = λ ∘⁻¹ r_c − dx̄ and dκ.
  for (int64_t i = 0; i < z.nm; ++i) dsb[i] = u[i] - dxb[i];
  st->dkappa = st->self_dual ? (c->r_tk - kappa * dtau) / tau : 0.0;
  clk_charge(ctr, 3 * u64(z.nm));
  return 0;
}
