// The tau and kappa steps of the self-dual form and the scaling of an iterate
// between the homogeneous and the solution scale.
#include <cmath>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }
inline bool fin_l(const BarrierProblemData *d, int32_t j) { return d->lb[j] > -kInf; }
inline bool fin_u(const BarrierProblemData *d, int32_t j) { return d->ub[j] < kInf; }

// The workers pay off from 100 columns and rows each; the same rule as in bar_compute_residuals.
inline bool threaded(const BarrierWorkspace *ws, const BarrierProblemData *d, int32_t T) {
  return T > 1 && int64_t{d->num_cols} + d->num_rows >= 100 * int64_t{T};
}

}  // namespace

// Builds the weighted right-hand side that belongs to tau. Each column's objective coefficient is
// increased by the bound terms and multiplied by its weight; the row logicals get zero. The slacks
// s and x - lb * tau must be nonzero for finite bounds, because they are divisors.
void bar_build_tau_column(Environment *env, BarrierWorkspace *ws, double *v) {
  const BarrierProblemData *d = ws->data;
  const BarrierIterate *it = ws->iterate;
  const double *theta = ws->state->normal_weights;
  const int32_t n = d->num_cols, m = d->num_rows;
  const bool upper = (d->bound_flags & 1) != 0, lower = (d->bound_flags & 2) != 0;
  for (int32_t j = 0; j < n; ++j) {
    // The objective is negated for a positive obj_sense, so that the rest works on a minimization.
    double t = d->obj_sense <= 0 ? d->obj[j] : -d->obj[j];
    // With objective 2, w 0.5, bound 10 and s 5, t becomes 2 + 1 = 3, and a weight of 0.1 gives v
    // = 0.3.
    if (upper && fin_u(d, j)) t += it->w[j] * d->ub[j] / it->s[j];
    if (lower && fin_l(d, j)) t += it->z[j] * d->lb[j] / (it->x[j] - d->lb[j] * it->tau);
    v[j] = t * theta[j];
  }
  for (int32_t i = 0; i < m; ++i) v[n + i] = 0.0;
  uint64_t units = 4 * u64(n) + u64(m);
  if (upper) units += u64(n) + 3 * u64(d->num_finite_upper);
  if (lower) units += u64(n) + 2 * u64(d->num_finite_lower);
  clk_charge(env_counter(env), units);
}

// Solves for dtau as a quotient and derives dkappa from it. A call with k = 0 is the predictor and
// stores its steps; calls with other k use them as the second-order term, so the predictor has to
// come first in each iteration.
void bar_compute_tau_step(BarrierWorkspace *ws, const BarrierProblemData *d, BarrierIterate *it,
                          BarrierSolverState *st, int k, WorkCounter *counter, double mu) {
  const double tau = it->tau, kappa = it->kappa;
  // Stored steps of an earlier iteration do no harm when k is 0, since neither branch below then
  // uses f.
  const double f = mu / tau - st->pred_dtau * st->pred_dkappa / tau;
  double r;
  // The residual part is reduced by the centering; at centering 0 the bracket comes down to gap *
  // tau, the same as in the other branch.
  if (st->scale_residuals && k != 0)
    r = f + ((it->gap * tau + kappa) * (1.0 - st->centering) - kappa);
  else
    r = it->gap * tau + (k != 0 ? f : 0.0);
  // The two sums, serially or on the workers, as the blocks' partial sums in
  // block order.
  BarrierBlockResults blocks;
  BarrierRangeJob job = bar_block_job(ws, d, it, st, &blocks);
  const int32_t T = bar_worker_count(ws);
  const bool on_threads = threaded(ws, d, T);
  // Uses the environment left in the state by bar_compute_residuals.
  const uint64_t sum = bar_run_block_pass(st->run_env, ws, on_threads, T, bar_tau_sums_worker, &job, counter);
  const double h = bar_block_sum(d, &blocks, 0), e = bar_block_sum(d, &blocks, 1);
  clk_charge(counter, on_threads ? sum / u64(T) + 2 * u64(T) + 1 : sum);
  const double den = kappa / tau + h;
  r += e;
  // A zero denominator gives no step for tau, and dkappa is still computed from dtau = 0. The
  // trouble flag is set here but not cleared; in the self-dual form bar_check_termination turns it
  // into result 42.
  if (den == 0.0) {
    st->tau_trouble = 1.0;
    st->dtau = 0.0;
  } else {
    if (std::fabs(r) > 1e75 || std::fabs(den) > 1e75) st->tau_trouble = 1.0;
    st->dtau = r / den;
    if (std::fabs(st->dtau) > 1e75) st->tau_trouble = 1.0;
  }
  // From the linearized product of tau and kappa: kappa * dtau + tau * dkappa = -tau * kappa in
  // the predictor. With tau 1, kappa 0.2 and dtau 0.5, dkappa is -0.3, and 0.1 - 0.3 = -0.2 as
  // required.
  const double q = -(tau + st->dtau) * kappa;
  if (k != 0) {
    st->dkappa = (mu + q - st->pred_dtau * st->pred_dkappa) / tau;
  } else {
    st->dkappa = q / tau;
    st->pred_dtau = st->dtau;
    st->pred_dkappa = st->dkappa;
  }
}

// Adds the effect of a tau step t to the direction for columns c0 to c1 and rows r0 to r1, ends
// excluded. It writes entries of its own ranges alone, so workers with disjoint ranges do not
// collide. A second call with the same t would apply the step twice.
void bar_apply_tau_step_range(const BarrierProblemData *d, const BarrierIterate *it, BarrierSolverState *st,
                              int32_t c0, int32_t c1, int32_t r0, int32_t r1, double t, int64_t *work) {
  const int32_t n = d->num_cols;
  const bool upper = (d->bound_flags & 1) != 0, lower = (d->bound_flags & 2) != 0;
  const double *dxt = st->dx_tau, *dyt = st->dy_tau;
  for (int32_t i = r0; i < r1; ++i) st->dy[i] -= t * dyt[i];
  for (int32_t j = c0; j < c1; ++j) st->dx[j] -= t * dxt[j];
  for (int32_t i = r0; i < r1; ++i) st->dx[n + i] -= t * dxt[n + i];
  if (lower) {
    // The lower slack x - lb * tau changes by -t * (dxt + lb), as both x and tau move. With z 2, t
    // 0.5, dxt 1, lb 3, x 5 and tau 1, dz grows by 2 * 0.5 * 4 / 2 = 2.
    for (int32_t j = c0; j < c1; ++j)
      if (fin_l(d, j)) st->dz[j] += it->z[j] * t * (dxt[j] + d->lb[j]) / (it->x[j] - d->lb[j] * it->tau);
  } else {
    // Without the lower flag x itself is the slack, as for a lower bound of zero.
    for (int32_t j = c0; j < c1; ++j) st->dz[j] += it->z[j] * t * dxt[j] / it->x[j];
  }
  for (int32_t i = r0; i < r1; ++i) {
    const int64_t k = int64_t{n} + i;
    // An equality row's logical has no dual step, whatever dz held before.
    if (d->sense[i] == 'E')
      st->dz[k] = 0.0;
    else
      st->dz[k] += it->z[k] * t * dxt[k] / it->x[k];
  }
  if (upper)
    for (int32_t j = c0; j < c1; ++j)
      if (fin_u(d, j)) st->dw[j] -= it->w[j] * t * (d->ub[j] + dxt[j]) / it->s[j];
  const int64_t c = c1 > c0 ? c1 - c0 : 0, r = r1 > r0 ? r1 - r0 : 0;
  int64_t units = 2 * r + 2 * c + 2 * r + 2 * r + 3 * int64_t{d->num_inequality_rows};
  units += lower ? c + 4 * int64_t{d->num_finite_lower} : 4 * c;
  if (upper) units += c + 4 * int64_t{d->num_finite_upper};
  *work += units;
}

// Runs the range method once over everything or spreads it over the workers; t is the tau step.
void bar_apply_tau_step(BarrierWorkspace *ws, const BarrierProblemData *d, const BarrierIterate *it,
                        BarrierSolverState *st, WorkCounter *counter, double t) {
  const int32_t T = bar_worker_count(ws);
  if (!threaded(ws, d, T)) {
    int64_t units = 0;
    bar_apply_tau_step_range(d, it, st, 0, d->num_cols, 0, d->num_rows, t, &units);
    clk_charge(counter, u64(units));
    return;
  }
  BarrierRangeJob job{};
  job.ws = ws;
  job.data = d;
  // The job's pointer is not const, but the range method takes the iterate as const and does not
  // change it.
  job.it = const_cast<BarrierIterate *>(it);
  job.st = st;
  bar_run_slot_jobs(st->run_env, ws, T, bar_tau_step_worker, &job, t, counter);
  uint64_t sum = 0;
  for (int32_t k = 0; k < T; ++k) sum += u64(ws->slots[k].tally);
  // Charges the average share of a worker plus overhead: tallies of 4000 on four workers give 4 +
  // 1000 + 1 = 1005.
  clk_charge(counter, u64(T) + sum / u64(T) + 1);
}

// Takes the iterate to the solution scale when divide is nonzero and back otherwise: with tau 0.5,
// x = 2 becomes 4 and returns to 2. Tau and dual_tau themselves are not changed, so the caller has
// to keep track of the scale in force. The primal and dual parts have separate factors.
void bar_scale_iterate(BarrierWorkspace *ws, int divide, WorkCounter *counter) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  const int32_t n = d->num_cols, m = d->num_rows;
  const int64_t nm = int64_t{n} + m;
  const double fx = divide ? 1.0 / it->tau : it->tau;
  const double fd = divide ? 1.0 / it->dual_tau : it->dual_tau;
  for (int64_t k = 0; k < nm; ++k) it->x[k] *= fx;
  for (int32_t i = 0; i < m; ++i) it->y[i] *= fd;
  for (int32_t j = 0; j < n; ++j) it->z[j] *= fd;
  uint64_t units = u64(nm) + u64(m) + u64(n);
  if (it->w) {
    for (int32_t j = 0; j < n; ++j) it->w[j] *= fd;
    units += u64(n);
  }
  clk_charge(counter, units);
}
