// A full direction from the reduced right-hand side, and the two iterative
// refinements of an iteration's accepted direction: of the row direction
// against the residual of the primal Newton equation, and of both Newton
// equations re-solved with the same factor.
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

// Null unless dense_kind is 1. split_count is then 0 as well, so the loops over split columns
// below run zero times without a separate test.
inline const int32_t *split_marks(const BarrierWorkspace *ws) {
  return ws->dense && ws->dense->dense_kind == 1 ? ws->dense->col_mark : nullptr;
}
inline int32_t split_count(const BarrierWorkspace *ws) {
  return ws->dense && ws->dense->dense_kind == 1 ? ws->dense->num_split : 0;
}

// [A | S] v over the rows, the split dense columns left out when there are any.
void row_product(Environment *env, BarrierWorkspace *ws, double *r, const double *v) {
  const int32_t *marks = split_marks(ws);
  if (marks)
    bar_mult_ax_masked(env, ws, r, v, marks);
  else
    bar_mult_ax(env, ws, r, v);
}

// Prints only at display levels above 1; a failed parameter lookup counts as level 1 and prints
// nothing.
void print_refinement(Environment *env, double orig, double refined, double target, int passes) {
  int32_t display = 1;
  if (prm_get_int(env, BAR_PARAM_BARDISPLAY, &display)) display = 1;
  if (display <= 1) return;
  ClkUncountedScope uncounted(env);
  msg_printf(env, env->channel_ptr[2], "Refinement - orig %.2e, refined %.2e, target %.2e, %d iter\n", orig, refined,
             target, passes);
}

}  // namespace

// Eliminating dx from [A | S] dx = row_residual and dx = θ [A | S]ᵀ dy − reduced_rhs gives a
// system in dy alone. Its right-hand side is [A | S] reduced_rhs + row_residual. A nonzero solve
// status is returned at once, before dx and the later directions are computed.
int bar_solve_direction(Environment *env, BarrierWorkspace *ws, int64_t correction, double mu) {
  BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  WorkCounter *ctr = env_counter(env);
  const int32_t m = d->num_rows, ns = split_count(ws);
  const double *theta = st->normal_weights;
  row_product(env, ws, st->normal_rhs, st->reduced_rhs);
  for (int32_t i = 0; i < m; ++i) st->normal_rhs[i] += st->row_residual[i];
  // Each split column c is left out of row_product and gets its own row m + k, so normal_rhs and
  // dy need room for m + ns entries.
  for (int32_t k = 0; k < ns; ++k) {
    const int32_t c = ws->dense->split_cols[k];
    st->normal_rhs[m + k] = st->reduced_rhs[c] / theta[c];
  }
  clk_charge(ctr, 2 * u64(m) + 4 * u64(ns));
  const int status = bar_solve_normal(env, ws, st->dy, st->normal_rhs);
  if (status) return status;
  bar_primal_direction(env, ws, d, st, st->reduced_rhs, st->dx, st->dy);
  // Must follow bar_primal_direction: the entries of split columns are the extra unknowns of the
  // solve and replace whatever that call left in dx.
  for (int32_t k = 0; k < ns; ++k) st->dx[ws->dense->split_cols[k]] = st->dy[m + k];
  clk_charge(ctr, 3 * u64(ns));
  bar_dual_slack_directions(env, ws, d, it, st, correction != 0 ? 1 : 0, mu);
  if (st->self_dual) {
    bar_compute_tau_step(ws, d, it, st, correction, ctr, mu);
    bar_apply_tau_step(ws, d, it, st, ctr, st->dtau);
  }
  bar_upper_slack_direction(d, st, ctr);
  return 0;
}

// Returns a verdict: 0 for target met, pass limit reached or nothing to do, 2 for no further
// decrease, 3 for a residual too large relative to the direction. A failed solve also returns 0,
// with its code in *status, so read *status as well.
int bar_refine_normal_solve(Environment *env, BarrierWorkspace *ws, int *passes, int *status, double primal_infeas,
                            double pivot_ratio, double mu) {
  BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  WorkCounter *ctr = env_counter(env);
  *passes = 0;
  *status = 0;
  int32_t emphasis = 0;
  prm_get_int(env, BAR_PARAM_NUMERICALEMPHASIS, &emphasis);
  // With primal_infeas 1e-4 the second limit is 2e11 and decides; with 1e-6 it is 2e9 and the
  // fixed 1e10 decides.
  const bool ill = pivot_ratio > 1e10 && pivot_ratio > 1e16 * primal_infeas / 5.0;
  if (!(emphasis != 0 || ill || ws->dense || d->num_free_cols > 0)) return 0;

  const int32_t n = d->num_cols, m = d->num_rows, ns = ws->dense ? split_count(ws) : 0;
  const int64_t nm = int64_t{n} + m;
  clk_charge(ctr, u64(nm));
  // For example, x_norm 99 gives 1e-7 and primal_infeas 1e-6 gives 2e-7, so the target is 2e-7.
  const double target = std::fmax(std::fmax(1e-8, (it->x_norm + 1.0) * 1e-9), primal_infeas / 5.0);
  // Takes the tau step out of the direction, because the residuals below are those of the
  // direction without it. It is applied again after the loop.
  if (st->self_dual) bar_apply_tau_step(ws, d, it, st, ctr, -st->dtau);

  double prev = 1e75, best = 1e75, orig = 0.0;
  bool accepted = false;
  int verdict = 0, i = 0;
  uint64_t units = 0;
  for (;;) {
    const double *cand = i == 0 ? st->dx : st->refine_dx;
    // The product is unmasked, since the candidate's dx already holds values for the split
    // columns.
    bar_mult_ax(env, ws, st->normal_rhs, cand);
    for (int32_t r = 0; r < m; ++r) st->normal_rhs[r] -= st->row_residual[r];
    if (ws->dense)
      for (int32_t k = 0; k < ns; ++k) st->normal_rhs[m + k] = 0.0;
    units += 2 * u64(m) + u64(ns);
    const double res = bar_norm1(st->normal_rhs, m, ctr);
    const double nd = bar_norm1(cand, static_cast<int32_t>(nm), ctr);
    best = std::fmin(best, res);
    // Pass 0 only measures the accepted direction. Later candidates are adopted on a strict
    // decrease, and only dy is copied, as dx is rebuilt from it after the loop.
    if (i == 0) {
      orig = res;
    } else if (res < prev) {
      std::memcpy(st->dy, st->refine_dy, sizeof(double) * static_cast<size_t>(m));
      units += 2 * u64(m);
      accepted = true;
    }
    if (res < target) {
      verdict = 0;
      break;
    }
    if (res >= prev) {
      verdict = 2;
      break;
    }
    // A residual of 6000 with a direction norm of 4 gives 1200 and stops here; 5000 gives exactly
    // 1000 and goes on.
    if (!ws->dense && res / (nd + 1.0) > 1000.0) {
      verdict = 3;
      break;
    }
    prev = res;
    const int s = bar_solve_normal(env, ws, st->work_vector, st->normal_rhs);
    if (s) {
      clk_charge(ctr, units);
      *passes = i;
      *status = s;
      return 0;
    }
    // The residual is product minus right-hand side, so the correction is subtracted.
    for (int32_t r = 0; r < m; ++r) st->refine_dy[r] = st->dy[r] - st->work_vector[r];
    bar_primal_direction(env, ws, d, st, st->reduced_rhs, st->refine_dx, st->refine_dy);
    units += 3 * u64(m);
    ++i;
    // The tenth candidate is never measured, so it is not adopted, though *passes reports 10.
    if (i == 10) {
      verdict = 0;
      break;
    }
  }
  *passes = i;
  if (accepted) {
    bar_primal_direction(env, ws, d, st, st->reduced_rhs, st->dx, st->dy);
    bar_dual_slack_directions(env, ws, d, it, st, st->corrections_done != 0 ? 1 : 0, mu);
  }
  if (st->self_dual) {
    // An adopted dy makes the old dtau stale, so it is recomputed before being applied; otherwise
    // the step removed at the start is put back unchanged.
    if (accepted) bar_compute_tau_step(ws, d, it, st, st->corrections_done, ctr, mu);
    bar_apply_tau_step(ws, d, it, st, ctr, st->dtau);
  }
  bar_upper_slack_direction(d, st, ctr);
  units += 2 * u64(i);
  clk_charge(ctr, units);
  print_refinement(env, orig, best, target, i);
  return verdict;
}

// Measures both residuals and corrects dx and dy together. Verdicts and *status work as in
// bar_refine_normal_solve, except that 3 means a NaN residual.
int bar_refine_newton_solve(Environment *env, BarrierWorkspace *ws, int *passes, int *status, double mu) {
  BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  WorkCounter *ctr = env_counter(env);
  *passes = 0;
  *status = 0;
  const int32_t n = d->num_cols, m = d->num_rows, ns = split_count(ws);
  const int64_t nm = int64_t{n} + m;
  const double *theta = st->normal_weights;
  if (st->self_dual) bar_apply_tau_step(ws, d, it, st, ctr, -st->dtau);
  const double tp = std::fmax((it->x_norm + 1.0) * 1e-9, it->primal_infeas / 5.0);
  const double td = std::fmax((it->y_norm + 1.0) * 1e-9, it->dual_infeas / 5.0);

  double prev = 1e75, orig = 0.0;
  bool accepted = false;
  int verdict = 0, i = 0;
  uint64_t units = 0;
  double *rp = st->normal_rhs, *rd = st->work_vector;
  for (;;) {
    const double *ddx = i == 0 ? st->dx : st->refine_dx;
    const double *ddy = i == 0 ? st->dy : st->refine_dy;
    bar_mult_ax_atx(env, ws, rp, rd, ddx, ddy);
    double a = 0.0, b = 0.0;
    for (int32_t r = 0; r < m; ++r) {
      rp[r] -= st->row_residual[r];
      a += std::fabs(rp[r]);
    }
    for (int64_t j = 0; j < nm; ++j) {
      // Residual of dx = θ [A | S]ᵀ dy − reduced_rhs, the relation bar_solve_direction eliminates
      // dx with.
      rd[j] = theta[j] * rd[j] - ddx[j] - st->reduced_rhs[j];
      b += std::fabs(rd[j]);
    }
    units += 2 * u64(m) + 5 * u64(nm);
    const double I = a + b;
    // Tested first because every comparison below is false for NaN and the loop would carry on
    // with it.
    if (std::isnan(I)) {
      verdict = 3;
      break;
    }
    if (i == 0) {
      orig = I;
    } else if (I < prev) {
      std::memcpy(st->dx, ddx, sizeof(double) * static_cast<size_t>(nm));
      std::memcpy(st->dy, ddy, sizeof(double) * static_cast<size_t>(m));
      units += 2 * u64(nm) + 2 * u64(m);
      accepted = true;
    }
    // A gain under 1e-10 is still adopted above, but ends the loop with 2, even if both residuals
    // are now within their limits.
    if (I > prev - 1e-10) {
      verdict = 2;
      break;
    }
    if (a < tp && b < td) {
      verdict = 0;
      prev = I;
      break;
    }
    // Correction: solve for e with h = [A | S] rd + rp (split rows rd_c / θ_c).
    double *h = st->refine_dx;
    // h overwrites refine_dx, which held the candidate from pass 1 on. That is allowed because any
    // candidate reaching this point has already been copied into dx and dy. rd must survive until
    // f is formed, so the solve writes to refine_dy instead of work_vector.
    row_product(env, ws, h, rd);
    for (int32_t r = 0; r < m; ++r) h[r] += rp[r];
    for (int32_t k = 0; k < ns; ++k) {
      const int32_t c = ws->dense->split_cols[k];
      h[m + k] = rd[c] / theta[c];
    }
    units += 2 * u64(m) + 4 * u64(ns);
    const int s = bar_solve_normal(env, ws, st->refine_dy, h);
    if (s) {
      clk_charge(ctr, units);
      *passes = i;
      *status = s;
      return 0;
    }
    // f = θ [A | S]ᵀ e − rd, then the candidate (dx − f, dy − e).
    double *f = st->refine_dx;
    bar_mult_atx(env, ws, f, st->refine_dy);
    // With one row, A = 1, θ = 2, rp = 0.5 and rd = 0.1, h is 0.6, e is 0.3 and f is 0.5; A f then
    // equals rp, so subtracting f cancels the row residual.
    for (int64_t j = 0; j < nm; ++j) f[j] = theta[j] * f[j] - rd[j];
    // Must come after the θ loop, which fills these entries too.
    for (int32_t k = 0; k < ns; ++k) f[ws->dense->split_cols[k]] = st->refine_dy[m + k];
    for (int64_t j = 0; j < nm; ++j) f[j] = st->dx[j] - f[j];
    for (int32_t r = 0; r < m; ++r) st->refine_dy[r] = st->dy[r] - st->refine_dy[r];
    units += 4 * u64(nm) + 3 * u64(ns) + 3 * u64(nm) + 3 * u64(m);
    ++i;
    if (i == 10) {
      verdict = 0;
      prev = I;
      break;
    }
    prev = I;
  }
  *passes = i;
  // dx and dy were both copied on adoption, so only the directions derived from them need
  // renewing.
  if (accepted) bar_dual_slack_directions(env, ws, d, it, st, st->corrections_done != 0 ? 1 : 0, mu);
  if (st->self_dual) {
    if (accepted) bar_compute_tau_step(ws, d, it, st, st->corrections_done, ctr, mu);
    bar_apply_tau_step(ws, d, it, st, ctr, st->dtau);
  }
  bar_upper_slack_direction(d, st, ctr);
  units += 2 * u64(i);
  clk_charge(ctr, units);
  print_refinement(env, orig, prev, tp + td, i);
  return verdict;
}
