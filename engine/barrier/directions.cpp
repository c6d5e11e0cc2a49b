// The directions of x, z, w and s from the row direction, and the step lengths
// of the ratio test.
#include <cmath>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

// Turns a row direction into directions for the other variables and finds how far the iterate can
// move along them. The range helpers each work on a slice of columns and of row logicals, the
// logical of row i being stored at n + i, and run either over everything at once or one slice per
// worker through a BarrierRangeJob. Order matters: the dual and upper slack directions read dx,
// and the ratio test reads dx, dz, ds, dw and dtau, so those must be current first. Work is
// charged to the counter along the way.
inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }
// A bound at or beyond kInf in size counts as absent, so it must never enter the arithmetic below.
inline bool fin_l(const BarrierProblemData *d, int32_t j) { return d->lb[j] > -kInf; }
inline bool fin_u(const BarrierProblemData *d, int32_t j) { return d->ub[j] < kInf; }
// The logical's only matrix entry. It is 0 for a row that is neither 'L' nor 'G', which reduces q
// for that logical to -p.
inline double logical_sign(char s) { return s == 'L' ? 1.0 : (s == 'G' ? -1.0 : 0.0); }
// Both steps start from this value, so a slice in which nothing blocks reports 1.05 rather than an
// unbounded step.
constexpr double kStepCap = 1.05;

// q = Θ·([A | S]ᵀ r) − p over columns [c0, c1) and the logicals of rows [r0, r1).
void primal_range(const BarrierProblemData *d, const double *theta, const double *p, double *q, const double *r,
                  int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
  const int32_t n = d->num_cols;
  for (int32_t j = c0; j < c1; ++j) {
    double s = 0.0;
    const int64_t b = d->matbeg[j], e = d->matend[j];
    // Columns flagged as all ones are summed without reading matval.
    if (d->col_is_ones[j]) {
      for (int64_t k = b; k < e; ++k) s += r[d->matind[k]];
    } else {
      for (int64_t k = b; k < e; ++k) s += d->matval[k] * r[d->matind[k]];
    }
    q[j] = theta[j] * s - p[j];
  }
  // With one entry per logical the transposed product is just the signed r[i]: a 'G' row with
  // theta 2, r 3 and p 1 gives 2 * -1 * 3 - 1 = -7.
  for (int32_t i = r0; i < r1; ++i) q[n + i] = theta[n + i] * logical_sign(d->sense[i]) * r[i] - p[n + i];
}

// dz and dw over columns [c0, c1) and row logicals [r0, r1); returns the work
// with the bound counts prorated to the slice (the totals over everything).
int64_t dual_range(const BarrierProblemData *d, const BarrierIterate *it, BarrierSolverState *st, bool target,
                   double mu, int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
  const int32_t n = d->num_cols;
  // Bit 1 announces finite upper bounds and bit 2 lower bounds that need looking at. Without bit 2
  // every column is treated as bounded below by zero, so x itself is the distance to the bound.
  const bool upper = (d->bound_flags & 1) != 0, lower = (d->bound_flags & 2) != 0;
  const double tau = it->tau;
  double *dz = st->dz, *dw = st->dw;
  const double *dx = st->dx;
  const int64_t c = c1 > c0 ? c1 - c0 : 0, r = r1 > r0 ? r1 - r0 : 0, nn = n > 1 ? n : 1;
  // Bound counts are scaled to the slice instead of counted: 250 of 1000 columns with 400 finite
  // lower bounds give 100. The divisor is at least 1, which covers a problem without columns.
  const int64_t L = c * d->num_finite_lower / nn, U = c * d->num_finite_upper / nn;
  const int64_t E = r * int64_t{d->num_inequality_rows} / (d->num_rows > 1 ? d->num_rows : 1);
  int64_t units = 0;
  // Target part.
  if (target) {
    for (int32_t j = c0; j < c1; ++j) {
      // A column without a lower bound gets a zero dz here, and the Newton part skips it, so the
      // zero stands.
      if (lower && !fin_l(d, j)) {
        dz[j] = 0.0;
        continue;
      }
      // The bound is scaled by tau, so the distance is measured in the same homogeneous scale as
      // x.
      const double xt = lower ? it->x[j] - d->lb[j] * tau : it->x[j];
      dz[j] = mu / xt + st->lower_correction[j];
    }
    units += lower ? 2 * L + 2 * c + 2 : 3 * c;
    if (upper) {
      for (int32_t j = c0; j < c1; ++j) dw[j] = fin_u(d, j) ? mu / it->s[j] + st->upper_correction[j] : 0.0;
      units += 2 * c + 2 * U + 2;
    }
    for (int32_t i = r0; i < r1; ++i)
      dz[n + i] = d->sense[i] == 'E' ? 0.0 : mu / it->x[n + i] + st->lower_correction[n + i];
    units += 2 * E + 2 * r;
  } else {
    // Without a target the Newton part still adds to dz and dw, so they have to start from zero
    // rather than from an earlier direction.
    for (int32_t j = c0; j < c1; ++j) dz[j] = 0.0;
    for (int32_t i = r0; i < r1; ++i) dz[n + i] = 0.0;
    units += c + r;
    if (upper) {
      for (int32_t j = c0; j < c1; ++j) dw[j] = 0.0;
      units += c;
    }
  }
  // Newton part.
  for (int32_t j = c0; j < c1; ++j) {
    if (lower && !fin_l(d, j)) continue;
    const double xt = lower ? it->x[j] - d->lb[j] * tau : it->x[j];
    // Solves the linearised product condition for dz. With z = 2, distance 4, dx = 1, mu = 8 and
    // no correction, the target part is 2 and dz = 2 - 2 - 0.5 = -0.5; then 4 * -0.5 + 2 * 1 = 0,
    // which matches mu - 4 * 2 = 0.
    dz[j] = dz[j] - it->z[j] - it->z[j] * dx[j] / xt;
  }
  units += lower ? 4 * L + c + 4 : 4 * c;
  if (upper) {
    // The same step for the upper bound, where the slack shrinks as x grows, so dx enters with the
    // opposite sign.
    for (int32_t j = c0; j < c1; ++j)
      if (fin_u(d, j)) dw[j] = dw[j] - it->w[j] + it->w[j] * (dx[j] - st->upper_residual[j]) / it->s[j];
    units += 5 * U + c + 5;
  }
  for (int32_t i = r0; i < r1; ++i)
    if (d->sense[i] != 'E') dz[n + i] = dz[n + i] - it->z[n + i] - it->z[n + i] * dx[n + i] / it->x[n + i];
  units += 4 * E + r;
  return units;
}

// Steps 1 to 4 of the ratio test over a slice; writes the two steps.
int64_t ratio_range(const BarrierProblemData *d, const BarrierIterate *it, const BarrierSolverState *st,
                    int32_t c0, int32_t c1, int32_t r0, int32_t r1, double *ap_out, double *ad_out) {
  const int32_t n = d->num_cols;
  const bool upper = (d->bound_flags & 1) != 0, lower = (d->bound_flags & 2) != 0;
  const double tau = it->tau, dtau = st->dtau;
  double ap = kStepCap, ad = kStepCap;
  const int64_t c = c1 > c0 ? c1 - c0 : 0, r = r1 > r0 ? r1 - r0 : 0, nn = n > 1 ? n : 1;
  const int64_t L = c * d->num_finite_lower / nn, U = c * d->num_finite_upper / nn;
  const int64_t E = r * int64_t{d->num_inequality_rows} / (d->num_rows > 1 ? d->num_rows : 1);
  int64_t units = 0;
  for (int32_t j = c0; j < c1; ++j) {
    if (lower && !fin_l(d, j)) continue;
    const double v = lower ? it->x[j] - d->lb[j] * tau : it->x[j];
    // The distance to a lower bound also changes with tau, so its direction includes the bound
    // times dtau.
    const double dd = lower ? st->dx[j] - d->lb[j] * dtau : st->dx[j];
    // The step is cut only if the current one would make the distance negative, so with a
    // nonnegative v the division happens only for a negative dd. For v = 2 and dd = -4, 1.05 * -4
    // + 2 < 0 cuts the step to 0.5; a later v = 3 with dd = -5 leaves 0.5 alone.
    if (ap * dd + v < 0) ap = -v / dd;
  }
  for (int32_t j = c0; j < c1; ++j) {
    if (lower && !fin_l(d, j)) continue;
    if (ad * st->dz[j] + it->z[j] < 0) ad = -it->z[j] / st->dz[j];
  }
  units += lower ? 2 * c + 4 * L + 4 : 4 * c;
  if (upper) {
    for (int32_t j = c0; j < c1; ++j)
      if (fin_u(d, j) && ap * st->ds[j] + it->s[j] < 0) ap = -it->s[j] / st->ds[j];
    for (int32_t j = c0; j < c1; ++j)
      if (fin_u(d, j) && ad * st->dw[j] + it->w[j] < 0) ad = -it->w[j] / st->dw[j];
    units += 2 * (2 * U + c + 2);
  }
  for (int32_t i = r0; i < r1; ++i) {
    // Equality logicals have no sign condition to keep and never limit a step.
    if (d->sense[i] == 'E') continue;
    const int64_t k = int64_t{n} + i;
    if (ap * st->dx[k] + it->x[k] < 0) ap = -it->x[k] / st->dx[k];
  }
  for (int32_t i = r0; i < r1; ++i) {
    if (d->sense[i] == 'E') continue;
    const int64_t k = int64_t{n} + i;
    if (ad * st->dz[k] + it->z[k] < 0) ad = -it->z[k] / st->dz[k];
  }
  units += 2 * (2 * E + r);
  *ap_out = ap;
  *ad_out = ad;
  return units;
}

// The balancing sum of the self-dual steps over a slice: primal_longer selects
// the sum that judges cutting the primal step.
double balance_range(const BarrierProblemData *d, const BarrierIterate *it, const BarrierSolverState *st,
                     bool primal_longer, int32_t c0, int32_t c1, int32_t r0, int32_t r1, int64_t *work) {
  const int32_t n = d->num_cols;
  const bool upper = (d->bound_flags & 1) != 0, lower = (d->bound_flags & 2) != 0;
  const int64_t c = c1 > c0 ? c1 - c0 : 0, r = r1 > r0 ? r1 - r0 : 0, nn = n > 1 ? n : 1;
  const int64_t L = c * d->num_finite_lower / nn, U = c * d->num_finite_upper / nn;
  double g = 0.0, bsum = 0.0;
  if (primal_longer) {
    for (int32_t j = c0; j < c1; ++j) g += it->z[j] * st->dx[j];
    for (int32_t i = r0; i < r1; ++i) g += it->z[n + i] * st->dx[n + i];
    if (upper)
      for (int32_t j = c0; j < c1; ++j)
        if (fin_u(d, j)) g += it->w[j] * st->ds[j];
    if (lower) {
      for (int32_t j = c0; j < c1; ++j)
        if (fin_l(d, j)) bsum += d->lb[j] * it->z[j];
      // Together with the first sum this multiplies z by the direction of x - lb * tau, not of x
      // alone.
      g -= st->dtau * bsum;
    }
  } else {
    for (int32_t j = c0; j < c1; ++j) g += it->x[j] * st->dz[j];
    for (int32_t i = r0; i < r1; ++i) g += it->x[n + i] * st->dz[n + i];
    if (lower) {
      for (int32_t j = c0; j < c1; ++j)
        if (fin_l(d, j)) bsum += d->lb[j] * st->dz[j];
      // The same shift for the dual sum: x = 5, lb = 2, tau = 1 and dz = 3 give 15 - 6 = 9, the
      // distance 3 times dz.
      g -= it->tau * bsum;
    }
    if (upper)
      for (int32_t j = c0; j < c1; ++j)
        if (fin_u(d, j)) g += it->s[j] * st->dw[j];
  }
  int64_t units = 2 * (c + r);
  if (upper) units += 2 * U + c + 2;
  if (lower) units += L + c + 1;
  *work += units;
  return g;
}

}  // namespace

// ---------------------------------------------------------------------------
// Directions

void bar_primal_direction_worker(ThreadContext *, BarrierProductSlot *slot) {
  // The column range comes ready in the slot, while the rows are cut into equal slices here.
  const auto *job = static_cast<const BarrierRangeJob *>(slot->job);
  const BarrierProblemData *d = job->data;
  int32_t r0, r1;
  bar_equal_slice(d->num_rows, slot->threads, slot->index, &r0, &r1);
  primal_range(d, job->st->normal_weights, job->p, job->q, job->r, slot->col_first, slot->col_end, r0, r1);
}

// Uses the workers only from 100 nonzeros per worker on: with 4 workers, 399 nonzeros still run
// serially. Each q entry depends on its own column or row alone, so slicing does not change its
// value.
void bar_primal_direction(Environment *env, BarrierWorkspace *ws, const BarrierProblemData *d,
                          const BarrierSolverState *st, const double *p, double *q, const double *r) {
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  const int64_t nnz = d->num_nonzeros;
  const int32_t T = bar_worker_count(ws);
  if (T <= 1 || nnz < 100 * int64_t{T}) {
    primal_range(d, st->normal_weights, p, q, r, 0, n, 0, m);
    clk_charge(ctr, 7 * u64(n) + 5 * u64(m) + 2 * u64(nnz));
    return;
  }
  BarrierRangeJob job{};
  job.ws = ws;
  job.data = d;
  job.st = const_cast<BarrierSolverState *>(st);
  job.p = p;
  job.q = q;
  job.r = r;
  bar_run_slot_jobs(env, ws, T, bar_primal_direction_worker, &job, 0.0, ctr);
  const uint64_t t = u64(T);
  clk_charge(ctr, (3 * (u64(n) + u64(m)) + 2 * (u64(nnz) + u64(m))) / t + 4 * u64(n) / t + 8 * t);
}

void bar_dual_slack_directions_worker(ThreadContext *, BarrierProductSlot *slot) {
  const auto *job = static_cast<const BarrierRangeJob *>(slot->job);
  const BarrierProblemData *d = job->data;
  int32_t c0, c1, r0, r1;
  bar_slot_slices(slot, d, &c0, &c1, &r0, &r1);
  slot->tally = dual_range(d, job->it, job->st, job->with_target != 0, job->mu, c0, c1, r0, r1);
}

// Needs dx to be set already. With with_target zero, mu and the correction terms are left out and
// only the Newton part remains.
void bar_dual_slack_directions(Environment *env, BarrierWorkspace *ws, const BarrierProblemData *d,
                               const BarrierIterate *it, BarrierSolverState *st, int with_target, double mu) {
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  const int32_t T = bar_worker_count(ws);
  if (T <= 1 || int64_t{n} + m < 100 * int64_t{T}) {
    clk_charge(ctr, u64(dual_range(d, it, st, with_target != 0, mu, 0, n, 0, m)));
    return;
  }
  BarrierRangeJob job{};
  job.ws = ws;
  job.data = d;
  job.it = const_cast<BarrierIterate *>(it);
  job.st = st;
  job.with_target = with_target;
  job.mu = mu;
  bar_run_slot_jobs(env, ws, T, bar_dual_slack_directions_worker, &job, 0.0, ctr);
  // Charges slot 0's share plus a small cost per worker, since the slices run side by side,
  // instead of the sum over all slots.
  clk_charge(ctr, u64(ws->slots[0].tally) + 2 * u64(T) + 1);
}

// Does nothing when ds is not allocated. Columns without a finite upper bound get 0, which also
// keeps kInf out of the product with dtau. The ratio test reads ds, so this has to run before it.
void bar_upper_slack_direction(const BarrierProblemData *d, BarrierSolverState *st, WorkCounter *counter) {
  if (!st->ds) return;
  const int32_t n = d->num_cols;
  for (int32_t j = 0; j < n; ++j)
    st->ds[j] = fin_u(d, j) ? st->upper_residual[j] - st->dx[j] + d->ub[j] * st->dtau : 0.0;
  clk_charge(counter, 4 * u64(d->num_finite_upper) + u64(n - d->num_finite_upper));
}

// ---------------------------------------------------------------------------
// Step lengths

// The two passes below work block by block: each block's steps (or sum) go
// to its result record, and the caller combines the records in block order.
void bar_ratio_test_worker(ThreadContext *, BarrierProductSlot *slot) {
  const auto *job = static_cast<const BarrierRangeJob *>(slot->job);
  const BarrierProblemData *d = job->data;
  // The tally grows block by block, so a value left from an earlier job must be cleared first.
  slot->tally = 0;
  bar_for_slot_blocks(slot, d, job->blocks, [&](int32_t c0, int32_t c1, int32_t r0, int32_t r1, double *o) {
    slot->tally += ratio_range(d, job->it, job->st, c0, c1, r0, r1, &o[0], &o[1]);
  });
}

void bar_step_balance_worker(ThreadContext *, BarrierProductSlot *slot) {
  const auto *job = static_cast<const BarrierRangeJob *>(slot->job);
  const BarrierProblemData *d = job->data;
  slot->tally = 0;
  bar_for_slot_blocks(slot, d, job->blocks, [&](int32_t c0, int32_t c1, int32_t r0, int32_t r1, double *o) {
    // job->ap and job->ad choose which sum is formed, so bar_ratio_test has to store the steps in
    // the job before this pass.
    o[0] = balance_range(d, job->it, job->st, job->ap > job->ad, c0, c1, r0, r1, &slot->tally);
  });
}

// Takes the smallest step over all blocks, then applies the limits that concern the whole iterate:
// tau and kappa, the balance of the two steps, and the common step for a quadratic objective. The
// results go to the state as well as to the two outputs.
void bar_ratio_test(Environment *env, BarrierWorkspace *ws, const BarrierProblemData *d, const BarrierIterate *it,
                    BarrierSolverState *st, double *primal_step, double *dual_step) {
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  const int32_t T = bar_worker_count(ws);
  const bool threaded = T > 1 && int64_t{n} + m >= 100 * int64_t{T};
  double ap = kStepCap, ad = kStepCap;
  BarrierBlockResults blocks;
  BarrierRangeJob job = bar_block_job(ws, d, const_cast<BarrierIterate *>(it), st, &blocks);
  const int32_t B = bar_block_count(d);
  {
    // The serial case goes through the same blocks, and their number depends on the problem alone,
    // so the combined results are not tied to the worker count.
    const uint64_t sum = bar_run_block_pass(env, ws, threaded, T, bar_ratio_test_worker, &job, ctr);
    for (int32_t b = 0; b < B; ++b) {
      ap = std::fmin(ap, blocks.v[b][0]);
      ad = std::fmin(ad, blocks.v[b][1]);
    }
    clk_charge(ctr, threaded ? sum / u64(T) + 2 * u64(T) + 1 : sum);
  }
  if (st->self_dual) {
    if (st->dtau < 0) {
      // tau belongs to both sides, so its limit applies to both steps: tau = 1 with dtau = -2 caps
      // each at 0.5.
      const double cap = it->tau / -st->dtau;
      ap = std::fmin(ap, cap);
      ad = std::fmin(ad, cap);
    }
    if (st->dkappa < 0) {
      const double cap = it->kappa / -st->dkappa;
      ap = std::fmin(ap, cap);
      ad = std::fmin(ad, cap);
    }
    // Equal steps leave nothing to balance, which saves the second pass.
    if (ap != ad) {
      job.ap = ap;
      job.ad = ad;
      double g = 0.0;
      const uint64_t sum = bar_run_block_pass(env, ws, threaded, T, bar_step_balance_worker, &job, ctr);
      g = bar_block_sum(d, &blocks, 0);
      clk_charge(ctr, threaded ? sum / u64(T) + 2 * u64(T) + 1 : sum);
      // A positive sum means the longer step would raise the products of variables and slacks, so
      // it is cut to the shorter: 0.9 and 0.6 become 0.6 and 0.6. Otherwise the steps stay
      // different.
      if (g > 0) {
        if (ap > ad)
          ap = ad;
        else
          ad = ap;
      }
    }
  }
  // A quadratic term brings x into the dual constraints, so primal and dual have to move by the
  // same step to keep the residuals shrinking together.
  if (d->qdiag) ap = ad = std::fmin(ap, ad);
  st->max_primal_step = ap;
  st->max_dual_step = ad;
  *primal_step = ap;
  *dual_step = ad;
}
