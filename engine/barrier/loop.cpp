// The LP barrier's iteration loop: a primal-dual predictor-corrector method on
// the normal equations, in the standard or the homogeneous self-dual form, with
// a Mehrotra-type corrector, further central corrections, refinement of the
// accepted direction and a damped step; after the loop the best iterate seen
// is restored when the outcome is not a clean one.
#include <cmath>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

constexpr double kBarInf = 1e20;

inline bool has_upper(const BarrierProblemData *d) { return (d->bound_flags & 1) != 0; }
inline bool has_lower(const BarrierProblemData *d) { return (d->bound_flags & 2) != 0; }
inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

inline int32_t split_count(const BarrierWorkspace *ws) {
  return ws->dense && ws->dense->dense_kind == 1 ? ws->dense->num_split : 0;
}

// One of the four history rings (complementarity, gap, primal and dual
// infeasibility), slot k.
inline double &history(BarrierSolverState *st, int ring, int64_t k) { return st->history[ring][k % 20]; }

// The number of complementarity pairs: finite lower bounds (every column when
// all lower bounds are 0), finite upper bounds and rows that are not 'E'.
int64_t count_pairs(const BarrierProblemData *d, WorkCounter *ctr) {
  const int32_t n = d->num_cols, m = d->num_rows;
  int64_t P = n;
  uint64_t units = 0;
  if (has_upper(d)) {
    for (int32_t j = 0; j < n; ++j)
      if (d->ub[j] < kBarInf) ++P;
    units += u64(n);
  }
  if (has_lower(d)) {
    for (int32_t j = 0; j < n; ++j)
      if (d->lb[j] <= -kBarInf) --P;
    units += u64(n);
  }
  for (int32_t i = 0; i < m; ++i)
    if (d->sense[i] != 'E') ++P;
  clk_charge(ctr, units + u64(m));
  return P;
}

// The damped steps of the standard form with the centrality safeguard: up to
// five halvings until every product after the step lies within a factor 1e5 of
// their mean.
void centrality_safeguard(const BarrierWorkspace *ws, double *ap, double *ad, WorkCounter *ctr) {
  const BarrierProblemData *d = ws->data;
  const BarrierIterate *it = ws->iterate;
  const BarrierSolverState *st = ws->state;
  const int32_t n = d->num_cols, m = d->num_rows;
  const double *x = it->x, *z = it->z, *dx = st->dx, *dz = st->dz;
  if (d->num_compl_pairs == 0) return;
  for (int attempt = 0; attempt < 5; ++attempt) {
    double lo = 1e300, hi = -1e300, sum = 0.0;
    auto take = [&](double v) {
      lo = std::fmin(lo, v);
      hi = std::fmax(hi, v);
      sum += v;
    };
    for (int32_t j = 0; j < n; ++j) {
      if (!has_lower(d) || d->lb[j] > -kBarInf) {
        const double l = has_lower(d) ? d->lb[j] : 0.0;
        take((x[j] - l + *ap * dx[j]) * (z[j] + *ad * dz[j]));
      }
      if (has_upper(d) && d->ub[j] < kBarInf)
        take((it->s[j] + *ap * (st->upper_residual[j] - dx[j])) * (it->w[j] + *ad * st->dw[j]));
    }
    for (int32_t i = 0; i < m; ++i)
      if (d->sense[i] != 'E') take((x[n + i] + *ap * dx[n + i]) * (z[n + i] + *ad * dz[n + i]));
    clk_charge(ctr, 5 * u64(d->num_finite_upper) + 4 * u64(d->num_finite_lower) + 2 * u64(n) +
                        4 * u64(d->num_inequality_rows) + u64(m));
    const double mean = sum / static_cast<double>(d->num_compl_pairs);
    if (lo > 1e-5 * mean && hi < mean / 1e-5) return;
    *ap *= 0.5;
    *ad *= 0.5;
  }
}

// The allowance of one residual measure after a guarded step.
inline double allowance(double before, double norm) {
  return std::fmin(1000.0 * before, std::fmax(20.0 * before, (norm + 1.0) * 1e-8 / 10.0));
}

// One barrier run on bar_iterate's stack: the locals its stages share (the
// run's data, the settings read at its set-up, the iteration count, and what
// one pass of the loop carries from one stage to the next: the step lengths
// and merit of the best direction, the centering target, the refinement's
// passes and verdict) and the stages.
struct IterateRun {
  Environment *env;
  BarrierWorkspace *ws;
  BarrierProblemData *d;
  BarrierIterate *it;
  BarrierSolverState *st;
  WorkCounter *ctr;
  int32_t n, m, ns;
  bool self_dual;
  int32_t display, emphasis;
  vrnchannel *results;
  int64_t itn, start_it, P, h;
  double step_factor;
  int64_t stall_start;
  double *theta;
  double ap, ad, g, mu;
  int64_t last_index;
  int passes, solve_status, verdict;
  int set_up(int warm, int *near_feasible);
  int predictor();
  int corrections(double compl_now);
  int refinement(double pinf_reported);
  void step();
  int finish(int outcome, uint64_t passes_of_loop, int *primal_feasible, int *dual_feasible, int64_t *iterations,
             int *near_feasible);
};

// The set-up of a run: the start (kept, constant or computed, with the
// dependent rows dropped), the split pairs, the number of central
// corrections, the step factor and the stall start, the history rings and the
// first residuals.  0, or the status the run returns.
int IterateRun::set_up(int warm, int *near_feasible) {
  *near_feasible = 0;
  itn = warm ? it->iteration : 0;
  if (itn < 0) itn = 0;
  start_it = itn;
  P = count_pairs(d, ctr);
  d->num_compl_pairs = P;
  if (warm) {
    bar_restore_iterate_copy(ws, &st->best_copy, ctr);
  } else if (st->self_dual == 2) {
    bar_constant_start(env, ws);
  } else {
    int start_status = 0;
    int status = bar_compute_start(env, ws, &start_status);
    if (status) return status;
    if (start_status == 3 || start_status == 2) return start_status;
    status = bar_drop_dependent_rows(env, ws);
    if (status) return status;
  }
  if (int status = bar_find_split_pairs(env, ws)) return status;
  bar_iterate_norms(env, d, it);

  int64_t maxcor = -1;
  prm_get_long(env, BAR_PARAM_BARMAXCOR, &maxcor);
  if (maxcor >= 0) {
    h = maxcor + 1;
  } else {
    const SupernodalFactor *f = ws->factor;
    const double ratio = f->flops / (2.0 * (static_cast<double>(f->nnz) + static_cast<double>(d->num_nonzeros)) +
                                     30.0 * (static_cast<double>(m) + static_cast<double>(n)));
    // The threshold of one thread at every thread count: a rule that grew
    // with the threads gave more threads fewer corrections, other iterates
    // and more iterations (pds-20: 33 at one thread, 54 at four).
    const double threshold = 50.0;
    if (ratio < threshold) {
      h = 1;
    } else {
      const double div = f->ooc ? 500.0 : threshold;
      const double q = std::floor(ratio / div) + 3.0;
      h = q < 21.0 ? static_cast<int64_t>(q) : 21;
    }
  }
  if (display > 1) {
    ClkUncountedScope uncounted(env);
    msg_printf(env, results, "Max number of central corrections is %lld\n", static_cast<long long>(h - 1));
  }
  st->min_primal_infeas = st->min_primal_infeas_max = st->min_dual_infeas = st->min_dual_infeas_max = 1e75;

  step_factor = 0.0;
  prm_get_double(env, BAR_PARAM_STEP_FACTOR, &step_factor);
  stall_start = 50;
  prm_get_long(env, BAR_PARAM_STALL_START, &stall_start);
  if (step_factor == 0.0) step_factor = emphasis ? 0.99 : (d->qdiag ? 0.995 : 0.99995);
  if (ws->dense && ws->dense->num_dense > 0 && self_dual && !d->qdiag) {
    step_factor = std::fmin(step_factor, 0.95);
    double tighten = 0.0;
    prm_get_double(env, BAR_PARAM_TIGHTEN, &tighten);
    const int64_t least = tighten != 0.0 ? 75 : 100;
    if (stall_start < least) stall_start = least;
  }
  for (int ring = 0; ring < 4; ++ring)
    for (int k = 0; k < 20; ++k) history(st, ring, k) = 1e75;
  bar_compute_residuals(env, ws, d, it, st);
  if (!warm) {
    bar_evaluate_iterate(env, ws, itn);
    st->start_primal_infeas = std::fmax(1.0, (it->primal_infeas + it->upper_infeas) * it->tau);
    st->start_dual_infeas = std::fmax(1.0, it->dual_infeas * it->tau);
    st->start_complementarity = std::fmax(1.0, it->complementarity);
    st->start_gap = std::fmax(1.0, std::fabs(it->gap * it->tau + it->kappa));
  }
  return 0;
}

// The predictor: the affine direction from the factor (with the tau column
// in the self-dual form), its step lengths and merit, kept as the best
// correction so far.  0, or the status of a solve.
int IterateRun::predictor() {
  int status;
  if (self_dual) {
    double *wv = st->work_vector;
    bar_build_tau_column(env, ws, wv);
    if (ns > 0)
      bar_mult_ax_masked(env, ws, st->tau_rhs, wv, ws->dense->col_mark);
    else
      bar_mult_ax(env, ws, st->tau_rhs, wv);
    for (int32_t i = 0; i < m; ++i) st->tau_rhs[i] -= d->rhs[i];
    for (int32_t k = 0; k < ns; ++k) {
      const int32_t c = ws->dense->split_cols[k];
      st->tau_rhs[m + k] = wv[c] / theta[c];
    }
    bar_build_predictor_rhs(env, ws, st->reduced_rhs, st->normal_rhs);
    status = bar_solve_normal_pair(env, ws, st->dy_tau, st->tau_rhs, st->dy, st->normal_rhs);
    if (status) return status;
    bar_primal_direction(env, ws, d, st, wv, st->dx_tau, st->dy_tau);
    bar_primal_direction(env, ws, d, st, st->reduced_rhs, st->dx, st->dy);
    for (int32_t k = 0; k < ns; ++k) {
      const int32_t c = ws->dense->split_cols[k];
      st->dx_tau[c] = st->dy_tau[m + k];
      st->dx[c] = st->dy[m + k];
    }
    clk_charge(ctr, 2 * u64(m) + 4 * u64(ns) + 6 * u64(ns));
  } else {
    bar_build_predictor_rhs(env, ws, st->reduced_rhs, st->normal_rhs);
    status = bar_solve_normal(env, ws, st->dy, st->normal_rhs);
    if (status) return status;
    bar_primal_direction(env, ws, d, st, st->reduced_rhs, st->dx, st->dy);
    for (int32_t k = 0; k < ns; ++k) st->dx[ws->dense->split_cols[k]] = st->dy[m + k];
    clk_charge(ctr, 3 * u64(ns));
  }
  bar_dual_slack_directions(env, ws, d, it, st, 0, 0.0);
  if (self_dual) {
    bar_compute_tau_step(ws, d, it, st, 0, ctr, 0.0);
    bar_apply_tau_step(ws, d, it, st, ctr, st->dtau);
  }
  bar_upper_slack_direction(d, st, ctr);
  ap = 0.0;
  ad = 0.0;
  bar_ratio_test(env, ws, d, it, st, &ap, &ad);
  g = bar_step_merit(d, it, ap, ad);
  st->primal_step = st->dual_step = st->best_merit = 0.0;
  bar_save_best_correction(env, d, st, 0, 0, 0, ap, ad, g);
  last_index = 0;
  return 0;
}

// The corrections: the first (Mehrotra-type) corrector with its centering
// target, retried once with a lower target when its merit falls short, then
// up to h - 1 central corrections; the best of them is restored and logged.
// 0, or the status of a solve.
int IterateRun::corrections(double compl_now) {
  int status;
  mu = 0.0;
  int64_t weak = 0;
  for (int64_t f = 1; f <= h; ++f) {
    int64_t corrected = 0;
    if (f == 1) {
      ap = std::fmin(ap, 1.0);
      ad = std::fmin(ad, 1.0);
      bar_second_order_terms(env, d, it, st);
      const double c = compl_now;
      const double a = bar_trial_complementarity(ws, ctr, ap, ad);
      const double Pd = static_cast<double>(P);
      if (self_dual && !st->scale_residuals) {
        double q = c > 0.0 ? (a / c) * (a / c) : 0.0;
        if (q > 0.01) {
          q = q * a / c;
          if (st->self_dual == 2) q = std::fmin(std::fmax(q, 1e-4), 0.1);
        }
        mu = c * q / (Pd + 1.0);
      } else if (self_dual) {
        double sigma = 0.5;
        if (c > 0.0) {
          const double r = a / c;
          sigma = std::fmin(r * r, 0.5) * r;
        }
        st->centering = std::fmin(std::fmax(sigma, 1e-4), 0.25);
        mu = Pd + 1.0 < 1.0 ? 0.0 : c * st->centering / (Pd + 1.0);
      } else {
        auto cubic = [&] { return c > 0.0 ? a * a * a / (c * c * Pd) : 0.0; };
        if (P < 1)
          mu = 0.0;
        else if (c / Pd >= 1.0)
          mu = cubic();
        else
          mu = ap == 1.0 && ad == 1.0 ? cubic() : c / (Pd * Pd);
        if (ap == 1.0 && ad == 1.0 && !d->qdiag && st->primal_feasible && st->dual_feasible) mu = 0.0;
      }
      if (mu == 0.0 && ap >= 1.0 && ad >= 1.0) break;
      if (st->scale_residuals) {
        clk_charge(ctr, bar_scale_residuals(d, st, 1.0 - st->centering));
        bar_build_reduced_rhs(env, ws, st->reduced_rhs);
      }
      bar_add_centering_terms(env, ws, mu);
    } else {
      bar_central_correction(env, ws, &corrected, mu, ap, ad);
      if (corrected == 0) continue;
    }
    status = bar_solve_direction(env, ws, f, mu);
    if (status) return status;
    last_index = f;
    bar_ratio_test(env, ws, d, it, st, &ap, &ad);
    g = bar_step_merit(d, it, ap, ad);
    if (f == 1 && itn < 10 && g < 0.5 * st->best_merit && st->best_merit > 0.01) {
      // Retry the first corrector once with a lower target.
      if (st->scale_residuals) {
        const double old_c = st->centering;
        const double new_c = std::fmin(std::fmax(old_c * std::fmax(0.1, g / st->best_merit), 1e-4), 0.25);
        mu *= new_c / old_c;
        bar_scale_residuals(d, st, (1.0 - new_c) / (1.0 - old_c));
        st->centering = new_c;
        bar_build_reduced_rhs(env, ws, st->reduced_rhs);
        bar_add_centering_terms(env, ws, mu);
        status = bar_solve_direction(env, ws, 1, mu);
      } else {
        const double mu1 = mu / std::fmin(st->best_merit / g, 10.0);
        const double delta = mu1 - mu;
        double *rr = st->reduced_rhs;
        for (int32_t j = 0; j < n; ++j) {
          double t = 0.0;
          if (d->lb[j] > -kBarInf) t += delta / (it->x[j] - d->lb[j] * it->tau);
          if (d->ub[j] < kBarInf) t -= delta / it->s[j];
          rr[j] -= theta[j] * t;
        }
        for (int32_t i = 0; i < m; ++i)
          if (d->sense[i] != 'E') rr[n + i] -= delta / it->x[n + i] * theta[n + i];
        clk_charge(ctr, 3 * u64(d->num_inequality_rows) + 5 * u64(n) + u64(m));
        status = bar_solve_direction(env, ws, 1, mu1);
        mu = mu1;
      }
      if (status) return status;
      bar_ratio_test(env, ws, d, it, st, &ap, &ad);
      g = bar_step_merit(d, it, ap, ad);
    }
    if (f >= 2 && g < 1.02 * st->best_merit) ++weak;
    const double before = st->best_merit;
    if (f == 1)
      bar_save_best_correction(env, d, st, f, corrected, h != 1 ? 1 : 0, ap, ad, g);
    else if (g > st->best_merit)
      bar_save_best_correction(env, d, st, f, corrected, 1, ap, ad, g);
    if (f >= 2 && (g < before / 10.0 || weak > h / 5)) break;
  }
  if (last_index != st->corrections_done) bar_restore_best_correction(env, d, st);
  if (display > 1 && h > 1) {
    ClkUncountedScope uncounted(env);
    const int64_t done = st->corrections_done > 1 ? st->corrections_done - 1 : 0;
    msg_printf(env, results, "Iteration %lld did %lld central corrections %lld vars\n", static_cast<long long>(itn),
               static_cast<long long>(done), static_cast<long long>(st->correction_vars));
  }
  return 0;
}

// The refinement of the accepted direction, on the normal equations or by
// Newton steps on the full system; every fifth iteration, and after a
// refinement that warns, the best iterate is kept.  0, or a solve's status.
int IterateRun::refinement(double pinf_reported) {
  passes = 0;
  solve_status = 0;
  if (!ws->dense || d->qdiag)
    verdict = bar_refine_normal_solve(env, ws, &passes, &solve_status, pinf_reported, ws->factor->pivot_ratio, mu);
  else
    verdict = bar_refine_newton_solve(env, ws, &passes, &solve_status, mu);
  if (solve_status) return solve_status;
  if (itn % 5 == 0 || verdict > 1) bar_keep_best_iterate(env, ws, itn - 1);
  return 0;
}

// The step lengths (damped by the step factor, with the centrality
// safeguard of the standard form under numerical emphasis) and the step;
// after a refinement that warns, a step that makes the residuals grow beyond
// their allowance is taken again shorter.
void IterateRun::step() {
  // Step lengths.
  if (passes > 0) bar_ratio_test(env, ws, d, it, st, &st->primal_step, &st->dual_step);
  ap = st->primal_step;
  ad = st->dual_step;
  if (self_dual) {
    ap = std::fmin(1.0, ap * step_factor);
    ad = std::fmin(1.0, ad * step_factor);
    st->max_primal_step = std::fmin(1.0, st->max_primal_step * step_factor);
    st->max_dual_step = std::fmin(1.0, st->max_dual_step * step_factor);
  } else {
    if (mu == 0.0 && ap == 1.0 && ad == 1.0) {
      ap *= 0.9999999999999998;
      ad *= 0.9999999999999998;
    } else {
      ap *= step_factor;
      ad *= step_factor;
      if (emphasis) centrality_safeguard(ws, &ap, &ad, ctr);
    }
    ap = std::fmin(ap, 1.0);
    ad = std::fmin(ad, 1.0);
  }

  // Take the step.
  const double p0 = it->primal_infeas, u0 = it->upper_infeas, d0 = it->dual_infeas;
  if (verdict == 2) bar_save_iterate_copy(ws, &st->previous_copy, itn - 1, ctr);
  bar_take_step(env, d, it, st, ap, ad);
  bar_shrink_split_pairs(env, ws);
  bar_compute_residuals(env, ws, d, it, st);
  if (verdict == 2) {
    const double Ap = allowance(p0, it->x_norm), Au = allowance(u0, it->x_norm_cols);
    const double Ad = allowance(d0, it->y_norm);
    double ap1 = ap, ad1 = ad;
    if (it->primal_infeas > Ap) ap1 = ap * std::fmin(1.0, (Ap - p0) / (it->primal_infeas - p0));
    if (it->upper_infeas > Au) ap1 *= std::fmin(1.0, (Au - u0) / (it->upper_infeas - u0));
    if (it->dual_infeas > Ad) ad1 = ad * std::fmin(1.0, (Ad - d0) / (it->dual_infeas - d0));
    if (ap > ap1 || ad > ad1) {
      const double ap2 = std::fmax(ap / 100.0, ap1), ad2 = std::fmax(ad / 100.0, ad1);
      if (ap > ap2 || ad > ad2) {
        bar_restore_iterate_copy(ws, &st->previous_copy, ctr);
        bar_take_step(env, d, it, st, ap2, ad2);
        bar_shrink_split_pairs(env, ws);
        bar_compute_residuals(env, ws, d, it, st);
      }
      ap = ap2;
      ad = ad2;
    }
  }
  st->last_primal_step = ap;
  st->last_dual_step = ad;
  it->step_flag = 0;
}

// After the loop: the best iterate is restored unless the outcome is a clean
// one, the standard form's final clean-up when the smallest infeasibilities
// missed their targets, and the feasibility answers.  The run's outcome.
int IterateRun::finish(int outcome, uint64_t passes_of_loop, int *primal_feasible, int *dual_feasible,
                       int64_t *iterations, int *near_feasible) {
  bar_keep_best_iterate(env, ws, itn);
  if (outcome != 1 && outcome != 10 && outcome != 11 && outcome != 13 && outcome != 25 && outcome != 9034) {
    bar_restore_iterate_copy(ws, &st->best_copy, ctr);
    if (display != 0 && it->iteration != itn) {
      ClkUncountedScope uncounted(env);
      msg_printf(env, results, "  *  %15.7e %15.7e %9.2e %9.2e %9.2e", it->primal_obj + d->obj_offset,
                 it->dual_obj + d->obj_offset, it->primal_infeas, it->upper_infeas, it->dual_infeas);
      if (self_dual) msg_printf(env, results, " %9.2e", it->tau / it->kappa / st->inf_ratio_scale);
      msg_printf(env, results, "\n");
    }
    if (it->rel_primal_infeas < 1e-8 && it->rel_dual_infeas < 1e-8) {
      outcome = 6;
    } else if (outcome == 42) {
      outcome = 6;
      if (display != 0) msg_printf(env, results, "Numerical difficulties encountered.\n");
    }
  }
  // Whether the smallest infeasibilities of the run missed their targets.
  auto primal_missed = [&] {
    return st->min_primal_infeas_max >= 9.999999999999999e-6 && st->min_primal_infeas / (it->x_norm + 1.0) >= 1e-6;
  };
  auto dual_missed = [&] {
    return st->min_dual_infeas_max >= 9.999999999999999e-6 && st->min_dual_infeas / (it->y_norm + 1.0) >= 1e-6;
  };
  // The final clean-up of the standard form: the columns pushed to their
  // bounds and the leftover residuals moved.  It has no switch of its own:
  // hidden parameter 3027 selects the system the barrier works on, and with
  // 3027 = 0 no problem reaches this loop.
  if (!self_dual && !d->qdiag && (primal_missed() || dual_missed())) {
    bar_compute_residuals(env, ws, d, it, st);
    bar_push_columns_to_bounds(env, ws);
    bar_clean_final_residuals(ws, ctr);
    bar_compute_residuals(env, ws, d, it, st);
  }
  if (outcome == 1) {
    *primal_feasible = 1;
    *dual_feasible = 1;
  } else {
    *primal_feasible = it->rel_primal_infeas < 1e-8 ? 1 : 0;
    *dual_feasible = it->rel_dual_infeas < 1e-8 ? 1 : 0;
  }
  *near_feasible = !primal_missed() && !dual_missed() ? 1 : 0;
  st->ratios_ready = !self_dual && !d->qdiag && itn > 0 ? 1 : 0;
  *iterations = itn;
  clk_charge(ctr, 3 * passes_of_loop);
  return outcome;
}

}  // namespace

int bar_iterate(Environment *env, BarrierWorkspace *ws, int warm, double *objval, int *primal_feasible,
                int *dual_feasible, int64_t *iterations, int *near_feasible) {
  BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows, ns = split_count(ws);
  const bool self_dual = st->self_dual != 0;
  int32_t display = 1, emphasis = 0;
  if (prm_get_int(env, BAR_PARAM_BARDISPLAY, &display)) display = 1;
  prm_get_int(env, BAR_PARAM_NUMERICALEMPHASIS, &emphasis);
  vrnchannel *results = env->channel_ptr[2];
  IterateRun r{};
  r.env = env;
  r.ws = ws;
  r.d = d;
  r.it = it;
  r.st = st;
  r.ctr = ctr;
  r.n = n;
  r.m = m;
  r.ns = ns;
  r.self_dual = self_dual;
  r.display = display;
  r.emphasis = emphasis;
  r.results = results;
  int64_t &itn = r.itn;
  const int64_t &start_it = r.start_it, &P = r.P, &stall_start = r.stall_start;

  // Set-up.
  if (int status = r.set_up(warm, near_feasible)) return status;

  double target;
  prm_get_double(env, BAR_PARAM_BAREPCOMP, &target);
  int64_t first_pass = -1;
  int outcome = 0;
  uint64_t passes_of_loop = 0;
  r.theta = st->normal_weights;

  for (;;) {
    ++passes_of_loop;
    if (!self_dual) bar_repair_complementarity(env, ws);
    bar_evaluate_iterate(env, ws, itn);
    bar_log_iteration(env, ws, itn);
    double compl_now = 0.0, pinf_reported = 0.0;
    outcome = bar_check_termination(env, ws, &compl_now, P, itn, &pinf_reported, objval, start_it, &first_pass,
                                    &target, stall_start);
    if (itn == first_pass) bar_keep_best_iterate(env, ws, itn);
    if (outcome) break;
    history(st, 0, itn) = it->complementarity;
    history(st, 1, itn) = it->gap;
    history(st, 2, itn) = it->primal_infeas + it->upper_infeas;
    history(st, 3, itn) = it->dual_infeas;
    ++itn;

    // Weights and factor.
    if (d->qdiag)
      bar_compute_theta_qdiag(env, d, it, st);
    else
      bar_compute_theta(env, d, it, st);
    int status = bar_factor_normal_matrix(env, ws);
    if (status) {
      outcome = status;
      break;
    }

    // Predictor.
    status = r.predictor();
    if (status) return status;

    // Corrections.
    status = r.corrections(compl_now);
    if (status) return status;

    // Refinement.
    status = r.refinement(pinf_reported);
    if (status) return status;
    if (r.verdict > 2) {
      outcome = 42;
      break;
    }

    // Step lengths and the step.
    r.step();
  }

  // After the loop.
  return r.finish(outcome, passes_of_loop, primal_feasible, dual_feasible, iterations, near_feasible);
}
