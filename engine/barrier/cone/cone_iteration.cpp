// The cone barrier's iteration loop: a primal-dual predictor-corrector method
// on the homogeneous self-dual model (τ, κ) over ordinary columns, row slacks
// and second-order cones, with the Nesterov–Todd scaling updated after every
// step.  One factorization of the normal matrix per iteration serves the
// predictor, the corrector and every refinement step.  Termination rests on
// relative measures and on progress ratios over the last 20 iterations; the
// best iterate seen is kept and restored on an unclean end.
//
// Each iteration measures the current iterate with its own residuals (the
// residuals are formed at the top of the iteration, after the previous
// step), so the log line, the tests and the kept best iterate all describe
// one point.
#include <cmath>

#include "barrier/barrier.h"
#include "barrier/cone/cone.h"
#include "runtime/runtime.h"

namespace {

constexpr int kParamConvergeTol = 3020;
constexpr int kParamStrictFactor = 3032;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kBarInf = 1e20;
// With cones, the least centring weight of a step, kept until the iterate is
// within kConeFinish times the convergence tolerance of stopping.
constexpr double kConeCentring = 0.2;
constexpr double kConeFinish = 10.0;

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

// The cold start's scaling W = I and scaled point: 1 at ordinary columns and
// inequality slacks, 0 at equality slacks, (√2, 0, …, 0) on every cone.
void set_identity_scaling(BarrierWorkspace *ws, bool point, WorkCounter *ctr) {
  const BarrierProblemData *d = ws->data;
  BarrierConeState *c = ws->state->cone;
  const int64_t n = d->num_cols, nm = n + d->num_rows;
  for (int64_t i = 0; i < nm; ++i) {
    const double v = i < n ? 1.0 : (d->sense[i - n] == 'E' ? 0.0 : 1.0);
    c->weight[i] = v;
    if (i < n) c->theta2[i] = 1.0;
    if (point) c->lambda[i] = v;
  }
  for (int32_t k = 0; k < d->num_cones; ++k) {
    c->cone_eta[k] = 1.0;
    c->cone_e[k] = kSqrt2;
    c->cone_f[k] = 4.0;
    for (int64_t q = d->cone_beg[k]; q < d->cone_beg[k + 1]; ++q) {
      const int32_t j = d->cone_ind[q];
      const double v = q == d->cone_beg[k] ? kSqrt2 : 0.0;
      c->weight[j] = v;
      if (point) c->lambda[j] = v;
    }
  }
  clk_charge(ctr, 3 * u64(nm) + 2 * u64(d->num_cones > 0 ? d->cone_beg[d->num_cones] : 0));
}

// x = W λ and s = W⁻¹ λ.
void point_from_lambda(BarrierWorkspace *ws) {
  BarrierConeState *c = ws->state->cone;
  qc_apply_scaling(ws, c->lambda, ws->iterate->x);
  qc_apply_inverse_scaling(ws, c->lambda, ws->iterate->z);
}

// The normal matrix's diagonal weights W² of the ordinary columns and the
// slacks (θ² at cone members; the cone blocks come from their own provider).
void set_normal_weights(BarrierWorkspace *ws, WorkCounter *ctr) {
  const BarrierProblemData *d = ws->data;
  const BarrierConeState *c = ws->state->cone;
  double *t = ws->state->normal_weights;
  const int64_t n = d->num_cols, nm = n + d->num_rows;
  for (int64_t i = 0; i < nm; ++i) t[i] = i < n && c->member_of[i] < 0 ? c->theta2[i] : c->weight[i];
  clk_charge(ctr, 2 * u64(nm));
}

// The largest residual of a row against the size of the row's own data at
// the point: max over the rows of |r_i| / max(τ, τ|b_i|, |a_ij x_j|, |s_i|),
// with r = bτ − [A | S] x the residual of the homogeneous point (its ratio
// is that of the solution x/τ).  A residual summed over the rows and divided
// by its value at the start point (1.5e4 in a problem whose sides stay below
// 200) would let a row whose terms are of size 1 miss its side by far more
// than the tolerance; per row and against the row's own terms, the solution
// meets each row to the tolerance as it stands.  size holds m doubles.
double row_relative_residual(const BarrierWorkspace *ws, double *size, WorkCounter *ctr) {
  const BarrierProblemData *d = ws->data;
  const BarrierIterate *it = ws->iterate;
  const double *rp = ws->state->row_residual, *x = it->x;
  const int64_t n = d->num_cols, m = d->num_rows;
  const double tau = it->tau;
  for (int64_t i = 0; i < m; ++i) {
    double v = std::fmax(tau, tau * std::fabs(d->rhs[i]));
    if (d->sense[i] != 'E') v = std::fmax(v, std::fabs(x[n + i]));
    size[i] = v;
  }
  for (int64_t j = 0; j < n; ++j)
    for (int64_t q = d->matbeg[j]; q < d->matend[j]; ++q) {
      const int32_t i = d->matind[q];
      size[i] = std::fmax(size[i], std::fabs(d->matval[q] * x[j]));
    }
  double worst = 0.0;
  for (int64_t i = 0; i < m; ++i) worst = std::fmax(worst, std::fabs(rp[i]) / size[i]);
  clk_charge(ctr, 4 * u64(m) + 2 * u64(d->num_nonzeros) + u64(n));
  return worst;
}

}  // namespace

int qc_iterate_barrier(Environment *env, BarrierWorkspace *ws, int warm, double *objval, int *pfeas, int *dfeas,
                       int64_t *iters) {
  BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  BarrierConeState *c = st->cone;
  WorkCounter *ctr = env_counter(env);
  vrnchannel *results = env->channel_ptr[2];
  const int64_t n = d->num_cols, m = d->num_rows, nm = n + m;
  const bool homogeneous = st->self_dual != 0;
  const double sense = d->obj_sense;

  double tol = 1e-7, strict_factor = 0.0, R = 1e20;
  int64_t itlim = 9223372036800000000LL, stall_start = 50;
  int32_t display = 1;
  prm_get_double(env, kParamConvergeTol, &tol);
  prm_get_double(env, kParamStrictFactor, &strict_factor);
  prm_get_double(env, BAR_PARAM_BAROBJRNG, &R);
  prm_get_long(env, BAR_PARAM_BARITLIM, &itlim);
  prm_get_long(env, BAR_PARAM_STALL_START, &stall_start);
  if (prm_get_int(env, BAR_PARAM_BARDISPLAY, &display)) display = 1;
  if (strict_factor == 0.0) strict_factor = 1.0;

  // The rows' sizes of the primal test (row_relative_residual), its own
  // array: the state's work vectors are the other routines' scratch.
  MemBlock<double> row_size(env, m);
  if (!row_size.p) return VRNERR_NO_MEMORY;

  // Start.
  int64_t k = warm && it->iteration > 0 ? it->iteration : 0;
  const int64_t k0 = k;
  *iters = k;
  c->limit_stop = 0;
  st->primal_feasible = st->dual_feasible = 0;
  {
    int64_t nu = n + 1;
    for (int64_t i = 0; i < m; ++i)
      if (d->sense[i] != 'E') ++nu;
    d->num_compl_pairs = nu;
    clk_charge(ctr, u64(m));
  }
  bool cold = !warm;
  if (warm) {
    if (st->best_copy.iterate->iteration >= 0) bar_restore_iterate_copy(ws, &st->best_copy, ctr);
    // The scaling of the restored point: its Nesterov–Todd scaling from W = I.
    set_identity_scaling(ws, false, ctr);
    for (int64_t i = 0; i < nm; ++i) {
      c->x_bar[i] = it->x[i];
      c->s_bar[i] = it->z[i];
    }
    if (qc_update_scaling(env, ws) != 0) cold = true;
  }
  if (cold) {
    bar_cone_constant_start(env, ws);
    set_identity_scaling(ws, true, ctr);
    it->tau = it->kappa = it->dual_tau = 1.0;
    point_from_lambda(ws);
  }
  if (!homogeneous) {
    it->tau = 1.0;
    it->kappa = 0.0;
  }
  for (auto &ring : c->rings)
    for (double &e : ring) e = 1e75;
  double best_strict = tol;
  bool met = false;
  st->dtau = st->dkappa = 0.0;

  // The scales of the ray tests below: the largest matrix, objective and
  // right-hand side entries and the 1-norms of the objective and the
  // right-hand sides.
  double a_max = 0.0, c_max = 0.0, b_max = 0.0, c_norm = 0.0, b_norm = 0.0;
  for (int64_t j = 0; j < n; ++j) {
    c_max = std::fmax(c_max, std::fabs(d->obj[j]));
    c_norm += std::fabs(d->obj[j]);
    for (int64_t q = d->matbeg[j]; q < d->matend[j]; ++q) a_max = std::fmax(a_max, std::fabs(d->matval[q]));
  }
  for (int64_t i = 0; i < m; ++i) {
    b_norm += std::fabs(d->rhs[i]);
    b_max = std::fmax(b_max, std::fabs(d->rhs[i]));
  }
  clk_charge(ctr, 3 * u64(n) + u64(d->num_nonzeros) + 2 * u64(m));

  const double tol_s = std::fmax(strict_factor * tol, 1e-12);
  const bool strict = tol_s < tol;
  int v = 0;
  bool first = true;
  for (;;) {
    // The residuals and norms of the current iterate.
    c->gamma = 0.0;
    bar_iterate_norms(env, d, it);
    qc_compute_residuals(env, ws);
    if (first && cold) {
      bar_evaluate_iterate(env, ws, k);
      st->start_primal_infeas = std::fmax(1.0, it->primal_infeas * it->tau);
      st->start_dual_infeas = std::fmax(1.0, it->dual_infeas * it->tau);
      st->start_complementarity = std::fmax(1.0, it->complementarity);
      st->start_gap = std::fmax(1.0, std::fabs(it->gap * it->tau + it->kappa));
    }
    first = false;
    // 1. Measures, log line, best iterate.
    bar_evaluate_iterate(env, ws, k);
    bar_log_iteration(env, ws, k);
    bar_keep_best_iterate(env, ws, k);
    // 2. Derived quantities.
    const double tau = it->tau, kappa = it->kappa;
    auto ratio = [](double now, double ring) { return ring == 0.0 ? 1.0 : now / ring; };
    const int slot = static_cast<int>(k % 20);
    const double Rc = ratio(it->complementarity, c->rings[0][slot]);
    const double Rp = ratio(it->primal_infeas + it->upper_infeas, c->rings[1][slot]);
    const double Rd = ratio(it->dual_infeas, c->rings[2][slot]);
    const double r_gap = std::fabs(it->gap) / std::fmax(1.0, std::fabs(it->dual_obj));
    const double r_tk = tau / std::fmax(1.0, kappa);
    const double r_g = std::fabs(it->gap * tau + kappa) / st->start_gap;
    const double r_c = it->complementarity / st->start_complementarity;
    const double r_d = it->dual_infeas * tau / st->start_dual_infeas;
    const double r_p = it->primal_infeas * tau / st->start_primal_infeas;
    // The same for the solution x̃/τ, ỹ/τ the run returns (the infeasibilities
    // are already divided by τ).  r_p and r_d measure the homogeneous point,
    // whose scale drifts with τ: they serve the infeasibility tests, where τ
    // goes to 0.  The optimality tests take the solution's own measures, or a
    // small τ would stop a solution with residuals 1/τ times the tolerance and
    // a large one would never stop a solved problem.
    // The primal side of the optimality tests is the rows' own residual
    // (row_relative_residual); the start's normaliser stays with the tests
    // of an infeasible or unbounded problem below.
    const double rs_d = it->dual_infeas / st->start_dual_infeas;
    const double rs_p = it->primal_infeas / st->start_primal_infeas;
    const double rows_p = row_relative_residual(ws, row_size.p, ctr);
    // The gap against the objective as the caller reads it too: with a
    // constant of 1400 beside an optimal value of 2.6 (presolve moves the
    // fixed and substituted columns' costs there), a gap 1e-7 of the value
    // without the constant is 5e-6 of the caller's.
    const double r_gap_obj =
        std::fmax(r_gap, std::fabs(it->gap) / std::fmax(1.0, std::fabs(it->dual_obj + d->obj_offset)));
    const bool solution_feasible = tol > rows_p && tol > rs_d;
    const double to_stop = std::fmax(r_gap_obj, std::fmax(rows_p, rs_d));
    v = 0;
    if (k - k0 >= itlim) {
      // 3. Iteration limit.
      v = 10;
      if (display != 0) msg_printf(env, results, " Barrier iteration limit exceeded.\n");
    } else if (const int poll = env_check_termination(env)) {
      // 4. Termination poll.
      v = poll;
      if (display != 0)
        msg_printf(env, results,
                   poll == 11 ? " Barrier time limit exceeded.\n"
                              : (poll == 25 ? " Barrier limit exceeded.\n" : " Barrier aborted.\n"));
    } else {
      // 5. Tests.
      bool range_only = false;
      if (strict && met) {
        const double H = std::fmax(std::fmax(r_gap_obj, rs_d), std::fmax(rows_p, 0.0));
        if (0.5 * best_strict > H && H > tol_s)
          best_strict = H, range_only = true;
        else
          v = 1;
      } else {
        const bool pf = st->primal_feasible != 0, df = st->dual_feasible != 0;
        if (pf && df && Rc > 0.9)
          v = 6;
        else if (pf && !df && k >= stall_start && Rd > 0.99)
          v = 6;
        else if (!pf && df && k >= stall_start && Rp > 0.99)
          v = 6;
        else if (!pf && !df && k >= stall_start && Rp > 0.99 && Rd > 0.99)
          v = 6;
      }
      if (v == 0 && !range_only) {
        if (solution_feasible && tol > r_gap_obj) {
          if (strict && !met)
            met = true;
          else
            v = 1;
        } else if (tol > r_p && tol > r_d) {
          if (tol > r_g && r_tk < tol * 1e-4 && kappa > tau) {
            v = -sense * it->primal_obj < sense * it->dual_obj ? 3 : 2;
          } else if (r_c < tol * 0.01 && r_tk < tol * 1e-4) {
            v = 6;
          }
        } else if (r_c < tol * 0.01 && r_tk < tol * 1e-4) {
          v = 6;
        }
      }
      if (v == 0 && !range_only && homogeneous && kappa > tau && !(tol > rs_p) && it->y_norm > 0.0 && a_max > 0.0 &&
          b_max > 0.0) {
        // The same for an infeasible problem without a certificate (x² + 1 <=
        // t², t <= x): the homogeneous dual point (y, s) with s in the dual
        // cones is a null direction of Aᵀy + s to the tolerance and b'y > 0
        // by far more than that residual.
        const double res = tau * (it->dual_infeas + c_norm) / (it->y_norm * a_max + it->z_norm);
        const double gain = tau * sense * it->dual_obj / (it->y_norm * b_max);
        if (res < tol && gain > 100.0 * res && -sense * it->primal_obj < sense * it->dual_obj) v = 3;
      }
      if (v == 0 && !range_only && homogeneous && kappa > tau && !(tol > rs_d) && it->x_norm > 0.0 && a_max > 0.0 &&
          c_max > 0.0) {
        // A problem that is unbounded without an improving ray (x² + y² <= z
        // with min -x) gives τ/κ no certificate to find: τ and κ both go to
        // 0 while x/τ grows without end.  The homogeneous point's direction
        // x/‖x‖ lies in the cones; when it is a null direction of the rows
        // to the tolerance (relative to the matrix), improves the objective
        // by far more than that residual (relative to the objective), and
        // the objectives say unbounded rather than infeasible (as the τ/κ
        // test reads them), the problem is unbounded.
        const double res = tau * (it->primal_infeas + b_norm) / (it->x_norm * a_max);
        const double gain = -sense * tau * it->primal_obj / (it->x_norm * c_max);
        if (res < tol && gain > 100.0 * res && !(-sense * it->primal_obj < sense * it->dual_obj)) v = 2;
      }
      if (v == 0) {
        const double P = it->primal_obj + d->obj_offset, D = it->dual_obj + d->obj_offset;
        if (sense > 0) {
          if (P < -R)
            v = 21;
          else if (D > R)
            v = 22;
        } else {
          if (D < -R)
            v = 22;
          else if (P > R)
            v = 21;
        }
        if (std::fabs(D) > 9.999999999999999e75 || std::fabs(P) > 9.999999999999999e75) v = 42;
      }
    }
    // 6. User callback, then the termination poll.
    CallbackFn cb = nullptr;
    void *handle = nullptr;
    env_get_lp_callback(env, &cb, &handle);
    bool abort_by_callback = false;
    if (cb) abort_by_callback = env_call_lp_callback(env, ws->problem, d->qdiag ? 8 : 6, nullptr, nullptr) != 0;
    if (abort_by_callback) {
      v = 13;
    } else if (const int poll = env_check_termination(env)) {
      v = poll;
    }
    // 7. The objective-shift warning; a column at its lower bound.
    if (v == 1 && std::fabs(d->obj_offset) * 1e-4 > std::fabs(it->primal_obj + d->obj_offset) + 1e-4)
      msg_printf(env, env->channel_ptr[1],
                 "\nWarning:  Barrier optimality criterion affected by large objective shift.\n");
    if (v == 0 && (d->bound_flags & 2)) {
      int64_t scanned = 0;
      for (int64_t j = 0; j < n; ++j) {
        ++scanned;
        if (d->lb[j] > -kBarInf && it->x[j] <= d->lb[j] * tau) {
          v = 42;
          break;
        }
      }
      clk_charge(ctr, u64(scanned));
    }
    // 8. The step.
    msg_flush_channel(results);
    *objval = it->primal_obj + d->obj_offset;
    clk_charge(ctr, 20);
    if (v != 0) break;
    c->rings[1][slot] = it->primal_infeas + it->upper_infeas;
    c->rings[2][slot] = it->dual_infeas;
    c->rings[0][slot] = st->primal_feasible && st->dual_feasible ? it->complementarity : 1e75;
    ++k;
    *iters = k;
    if (d->num_cones > 0 && qc_refresh_cone_vectors(env, ws)) return VRNERR_NO_MEMORY;
    set_normal_weights(ws, ctr);
    if (const int fs = bar_factor_normal_matrix(env, ws)) return fs;
    // Predictor (the residuals of γ = 0 are those of the measures above).
    qc_complementarity_rhs(env, ws, 0, 0.0);
    if ((v = qc_compute_direction(env, ws)) != 0) break;
    double alpha_a = 1.0;
    qc_max_step(ws, &alpha_a);
    c->beta = 1e-5;
    qc_neighbourhood_step(ws, &alpha_a);
    const double a1 = std::fmin(1.0, alpha_a);
    // Centring.
    double lam2 = 0.0;
    for (int64_t i = 0; i < nm; ++i)
      if (i < n || d->sense[i - n] != 'E') lam2 += c->lambda[i] * c->lambda[i];
    const double mu = (it->tau * it->kappa + lam2) / static_cast<double>(d->num_compl_pairs);
    double gamma = std::fmin(0.5, std::fmax(1e-4, std::fmin((1.0 - a1) * (1.0 - a1), 0.5) * (1.0 - a1)));
    if (mu < 0.001 * tol) gamma = std::fmax(0.1, gamma);
    // A cone that the steps let drift off the central path leaves x and the
    // duals only within about √μ of the optimum, however small μ becomes:
    // near the end the cone's scaling W has condition about 1/√μ, so a
    // relative off-centrality δ of the scaled point shows in x and s as about
    // δ√μ.  Centring each step by at least kConeCentring keeps the cones on
    // the path (δ falls as μ does, and x(μ) − x* goes like μ); the last
    // steps, close to stopping, take the weight above and so the full
    // reduction of the gap and the residuals.
    if (d->num_cones > 0 && !(to_stop < kConeFinish * tol)) gamma = std::fmax(kConeCentring, gamma);
    c->beta = a1 > 0.4 ? 0.001 : 1e-4;
    // Corrector.
    c->gamma = gamma;
    qc_compute_residuals(env, ws);
    qc_complementarity_rhs(env, ws, 1, mu);
    if ((v = qc_compute_direction(env, ws)) != 0) break;
    double alpha = 1.0;
    qc_max_step(ws, &alpha);
    qc_neighbourhood_step(ws, &alpha);
    const double rho = ws->dense && ws->dense->dense_kind == 1 && ws->dense->num_split > 0 ? 0.95 : 0.998;
    const double ac = rho * std::fmin(1.0, alpha);
    // Update.
    for (int64_t i = 0; i < nm; ++i) {
      c->x_bar[i] = c->lambda[i] + ac * c->scaled_dx[i];
      c->s_bar[i] = c->lambda[i] + ac * c->scaled_ds[i];
    }
    for (int64_t i = 0; i < m; ++i) it->y[i] += ac * st->dy[i];
    if (homogeneous) {
      it->tau += ac * st->dtau;
      it->kappa += ac * st->dkappa;
    }
    clk_charge(ctr, 6 * u64(nm) + 2 * u64(m));
    if ((v = qc_update_scaling(env, ws)) != 0) break;
    point_from_lambda(ws);
  }

  // 9. Closing.
  bar_keep_best_iterate(env, ws, k);
  if (v == 1) {
    *pfeas = *dfeas = 1;
    return 1;
  }
  if (v == 11 || v == 13 || v == 25) {
    *pfeas = it->rel_primal_infeas < 1e-8 ? 1 : 0;
    *dfeas = it->rel_dual_infeas < 1e-8 ? 1 : 0;
    return v;
  }
  c->limit_stop = v == 10 ? 1 : 0;
  bar_restore_iterate_copy(ws, &st->best_copy, ctr);
  if (display > 0 && it->iteration != k) {
    ClkUncountedScope uncounted(env);
    msg_printf(env, results, "  *  %15.7e %15.7e %9.2e %9.2e %9.2e", it->primal_obj + d->obj_offset,
               it->dual_obj + d->obj_offset, it->primal_infeas, it->upper_infeas, it->dual_infeas);
    if (homogeneous) msg_printf(env, results, " %9.2e", it->tau / it->kappa / st->inf_ratio_scale);
    msg_printf(env, results, "\n");
  }
  if (it->rel_primal_infeas < 1e-8 && it->rel_dual_infeas < 1e-8) {
    *pfeas = *dfeas = 1;
    return 6;
  }
  if (v == 42) {
    v = 6;
    if (display > 0) msg_printf(env, results, "Numerical difficulties encountered.\n");
  }
  *pfeas = it->rel_primal_infeas < 1e-8 ? 1 : 0;
  *dfeas = it->rel_dual_infeas < 1e-8 ? 1 : 0;
  return v;
}
