// What the barrier loop does with an iterate once a step is taken: its
// measures (objectives, gap, complementarity, relative infeasibilities and
// states), the iteration log line, the best iterate kept and the copy to step
// back to, the complementarity of a trial step, and the push of columns to
// their bounds after the loop.
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

// Scores, copies and polishes the barrier's current iterate, with all state held in the workspace.
// Evaluation turns the vectors, plus the infeasibilities and norms already stored on the iterate,
// into objectives, gap and complementarity. The merit reads those stored measures rather than the
// vectors, so an iterate must be evaluated before it is compared or copied. The final push works
// on the row residual vector instead, which has to match x when it starts. Bounds of magnitude
// 1e20 or more count as infinite.
constexpr double kBarInf = 1e20;

inline bool has_upper(const BarrierProblemData *d) { return (d->bound_flags & 1) != 0; }
// With this bit clear, the sums below treat every column as having a finite lower bound of 0, so
// no column is skipped as free.
inline bool has_lower(const BarrierProblemData *d) { return (d->bound_flags & 2) != 0; }
inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

// The largest of the four normalised measures; smaller is better.
double iterate_merit(const BarrierSolverState *st, const BarrierIterate *it) {
  // These are the same expressions that set_up turns into the start measures, each floored at 1
  // there, so no division is by zero. A start complementarity of 200 and a current one of 2
  // contribute 0.01.
  const double tau = it->tau;
  double m = std::fabs(it->gap * tau + it->kappa) / st->start_gap;
  m = std::fmax(m, it->complementarity / st->start_complementarity);
  m = std::fmax(m, it->dual_infeas * tau / st->start_dual_infeas);
  m = std::fmax(m, (it->primal_infeas + it->upper_infeas) * tau / st->start_primal_infeas);
  return m;
}

// Copies the vectors and the measures of one iterate into another; the
// iteration number and dual_tau are the caller's.  Returns the entries copied.
uint64_t copy_iterate(const BarrierProblemData *d, BarrierIterate *to, const BarrierIterate *from, bool with_upper) {
  // The destination arrays must already be allocated for n + m, m and n entries. The norms, the
  // feasibility states and infeas_falling are not copied, so after a restore they keep the values
  // they had before it.
  const int64_t n = d->num_cols, m = d->num_rows;
  const size_t nm = static_cast<size_t>(n + m);
  std::memcpy(to->x, from->x, sizeof(double) * nm);
  std::memcpy(to->y, from->y, sizeof(double) * static_cast<size_t>(m));
  std::memcpy(to->z, from->z, sizeof(double) * nm);
  // With n = 3 and m = 2 this is 12 entries, and 18 with the upper-bound vectors; the callers
  // charge twice that.
  uint64_t entries = 2 * u64(n + m) + u64(m);
  if (with_upper) {
    std::memcpy(to->s, from->s, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(to->w, from->w, sizeof(double) * static_cast<size_t>(n));
    entries += 2 * u64(n);
  }
  to->complementarity = from->complementarity;
  to->primal_infeas = from->primal_infeas;
  to->primal_infeas_max = from->primal_infeas_max;
  to->rel_primal_infeas = from->rel_primal_infeas;
  to->upper_infeas = from->upper_infeas;
  to->upper_infeas_max = from->upper_infeas_max;
  to->dual_infeas = from->dual_infeas;
  to->dual_infeas_max = from->dual_infeas_max;
  to->rel_dual_infeas = from->rel_dual_infeas;
  to->primal_obj = from->primal_obj;
  to->dual_obj = from->dual_obj;
  to->gap = from->gap;
  to->tau = from->tau;
  to->kappa = from->kappa;
  return entries;
}

void store_copy(BarrierWorkspace *ws, IterateCopy *copy, int64_t iteration, WorkCounter *counter) {
  const BarrierIterate *it = ws->iterate;
  BarrierIterate *c = copy->iterate;
  const uint64_t entries = copy_iterate(ws->data, c, it, it->s != nullptr && c->s != nullptr);
  // A stored copy takes dual_tau from tau, so restoring it brings both back equal.
  c->dual_tau = it->tau;
  c->iteration = iteration;
  // The merit is kept with the copy so that later candidates are compared without recomputing it;
  // it is right only while the iterate's measures belong to its vectors.
  copy->merit = iterate_merit(ws->state, it);
  clk_charge(counter, 2 * entries);
}

}  // namespace

// Expects infeasibilities and norms to be current and tau to be nonzero. It also compares with the
// relative infeasibilities of the previous call, so a second call on an unchanged iterate reports
// no fall.
void bar_evaluate_iterate(Environment *env, BarrierWorkspace *ws, int64_t iteration) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  const double tau = it->tau, sigma = d->obj_sense;
  const double *x = it->x, *y = it->y, *z = it->z;
  const bool up = has_upper(d), lo = has_lower(d);

  double P = 0.0, D = 0.0;
  for (int32_t j = 0; j < n; ++j) P += d->obj[j] * x[j];
  for (int32_t i = 0; i < m; ++i) D += d->rhs[i] * y[i];
  // Widening n first keeps the sum from overflowing 32 bits.
  uint64_t units = 2 * u64(int64_t{n} + m);
  if (up) {
    for (int32_t j = 0; j < n; ++j)
      if (d->ub[j] < kBarInf) D -= d->ub[j] * it->w[j];
    units += u64(n) + u64(d->num_finite_upper);
  }
  if (lo) {
    for (int32_t j = 0; j < n; ++j)
      if (d->lb[j] > -kBarInf) D += d->lb[j] * z[j];
    units += u64(n) + d->num_finite_lower;
  }
  // The vectors carry the factor tau, so linear terms are divided by it once and the quadratic
  // terms below by its square.
  P /= tau;
  D /= tau;
  if (d->qdiag) {
    double q = 0.0;
    for (int32_t j = 0; j < n; ++j) q += d->qdiag[j] * x[j] * x[j];
    // D is multiplied by sigma further down; for sigma of 1 or -1 the two factors cancel, and the
    // dual objective loses exactly the half square that the primal gains.
    D -= 0.5 * q * sigma / (tau * tau);
    P += 0.5 * q / (tau * tau);
    units += 2 * u64(n);
  }

  double C = 0.0;
  if (lo) {
    for (int32_t j = 0; j < n; ++j)
      if (d->lb[j] > -kBarInf) C += (x[j] - d->lb[j] * tau) * z[j];
    units += u64(n) + 2 * u64(d->num_finite_lower);
  } else {
    for (int32_t j = 0; j < n; ++j) C += x[j] * z[j];
    units += 2 * u64(n);
  }
  for (int32_t i = 0; i < m; ++i) C += x[n + i] * z[n + i];
  units += 2 * u64(m);
  if (up) {
    for (int32_t j = 0; j < n; ++j) C += it->s[j] * it->w[j];
    units += 2 * u64(n);
  }

  it->dual_obj = sigma * D;
  it->primal_obj = P;
  // The sign makes the gap positive when the dual bounds the primal from the proper side: 10
  // against 8 when minimising and 10 against 12 when maximising both give 2.
  it->gap = sigma * (P - it->dual_obj);
  it->iteration = iteration;
  it->complementarity = st->self_dual ? C + tau * it->kappa : C;

  // An infeasibility of 2e-6 with a norm of 999 gives 2e-9 and passes; otherwise both largest
  // violations must be below 1e-6.
  const double rp = (it->primal_infeas + it->upper_infeas) / (it->x_norm + 1.0);
  if (rp < 1e-8 || (it->primal_infeas_max < 1e-6 && it->upper_infeas_max < 1e-6)) {
    it->primal_state = 2;
    // Unlike primal_state, this flag is not cleared here when a later iterate fails the test. The
    // standard form's corrector reads it when deciding whether to drop the centering target.
    st->primal_feasible = 1;
  } else {
    it->primal_state = 1;
  }
  const double rd = it->dual_infeas / (it->y_norm + 1.0 + it->z_norm);
  if (rd < 1e-8 || it->dual_infeas_max < 1e-6) {
    it->dual_state = 2;
    st->dual_feasible = 1;
  } else {
    it->dual_state = 1;
  }
  // Progress: each measure fell by a third or was negligible, not both negligible.
  const double p0 = it->rel_primal_infeas, d0 = it->rel_dual_infeas;
  // A fall from 3e-4 to 1e-4 counts, since 3e-4 exceeds 1.5e-4; a fall to 2.5e-4 does not.
  const bool p_fell = p0 > std::fmax(1.5 * rp, 1e-8), d_fell = d0 > std::fmax(1.5 * rd, 1e-8);
  const bool p_small = p0 < 1e-8, d_small = d0 < 1e-8;
  it->infeas_falling = (p_fell || p_small) && (d_fell || d_small) && !(p_small && d_small) ? 1 : 0;
  // Stored after the comparison because it needs the previous call's values.
  it->rel_primal_infeas = rp;
  it->rel_dual_infeas = rd;
  clk_charge(ctr, units);
}

void bar_log_iteration(Environment *env, BarrierWorkspace *ws, int64_t iteration) {
  int32_t display = 1;
  if (prm_get_int(env, BAR_PARAM_BARDISPLAY, &display)) display = 1;
  if (display < 1) return;
  ClkUncountedScope uncounted(env);
  const BarrierProblemData *d = ws->data;
  const BarrierIterate *it = ws->iterate;
  const BarrierSolverState *st = ws->state;
  vrnchannel *results = env->channel_ptr[2];
  // A warm run that resumes at a later iteration number prints no heading.
  if (iteration == 0)
    msg_printf(env, results, " %3s %15s %15s %9s %9s %9s %9s\n", "Itn", "Primal Obj", "Dual Obj", "Prim Inf",
               "Upper Inf", "Dual Inf", st->self_dual ? "Inf Ratio" : " ");
  msg_printf(env, results, " %3lld %15.7e %15.7e %9.2e %9.2e %9.2e", static_cast<long long>(iteration),
             it->primal_obj + d->obj_offset, it->dual_obj + d->obj_offset, it->primal_infeas, it->upper_infeas,
             it->dual_infeas);
  if (st->self_dual) msg_printf(env, results, " %9.2e", it->tau / it->kappa / st->inf_ratio_scale);
  msg_printf(env, results, "\n");
}

// Predicts the complementarity after a step without changing the iterate; the corrector sets its
// target from the ratio of this value to the current one. With x = 2, dx = -1, z = 4, dz = -2, a
// zero lower bound and both steps 0.5, the term is 1.5 * 3 = 4.5 instead of 8.
double bar_trial_complementarity(const BarrierWorkspace *ws, WorkCounter *counter, double alpha, double beta) {
  const BarrierProblemData *d = ws->data;
  const BarrierIterate *it = ws->iterate;
  const BarrierSolverState *st = ws->state;
  const int32_t n = d->num_cols, m = d->num_rows;
  const double *x = it->x, *z = it->z;
  const bool up = has_upper(d), lo = has_lower(d);
  double sum = 0.0;
  uint64_t units = 0;
  if (alpha != 0.0 || beta != 0.0 || std::isnan(alpha) || std::isnan(beta)) {
    const double *dx = st->dx, *dz = st->dz;
    // Tau and kappa move by the state's own maximum steps, not by alpha and beta.
    const double tau1 = st->self_dual ? it->tau + st->max_primal_step * st->dtau : 1.0;
    if (lo) {
      for (int32_t j = 0; j < n; ++j)
        if (d->lb[j] > -kBarInf) sum += (x[j] - d->lb[j] * tau1 + alpha * dx[j]) * (z[j] + beta * dz[j]);
      units += u64(n) + 4 * u64(d->num_finite_lower);
    } else {
      for (int32_t j = 0; j < n; ++j) sum += (x[j] + alpha * dx[j]) * (z[j] + beta * dz[j]);
      units += 4 * u64(n);
    }
    for (int32_t i = n; i < n + m; ++i) sum += (x[i] + alpha * dx[i]) * (z[i] + beta * dz[i]);
    units += 4 * u64(m);
    if (up) {
      const double *ru = st->upper_residual, *dw = st->dw;
      // The slack's direction is not stored but rebuilt from the upper residual and dx; with dtau
      // at 0 it is the one centrality_safeguard uses.
      for (int32_t j = 0; j < n; ++j)
        if (d->ub[j] < kBarInf)
          sum += (it->s[j] + alpha * (ru[j] - dx[j] + d->ub[j] * st->dtau)) * (it->w[j] + beta * dw[j]);
      units += u64(n) + 5 * u64(d->num_finite_upper);
    }
    if (st->self_dual) sum += (it->kappa + st->max_dual_step * st->dkappa) * tau1;
  } else {
    const double tau = it->tau;
    if (lo) {
      for (int32_t j = 0; j < n; ++j)
        if (d->lb[j] > -kBarInf) sum += (x[j] - d->lb[j] * tau) * z[j];
      units += u64(n) + 2 * u64(d->num_finite_lower);
    } else {
      for (int32_t j = 0; j < n; ++j) sum += x[j] * z[j];
      units += 2 * u64(n);
    }
    for (int32_t i = n; i < n + m; ++i) sum += x[i] * z[i];
    units += 2 * u64(m);
    if (up) {
      for (int32_t j = 0; j < n; ++j) sum += it->s[j] * it->w[j];
      units += 2 * u64(n);
    }
    if (st->self_dual) sum += tau * it->kappa;
  }
  clk_charge(counter, units);
  return sum;
}

void bar_keep_best_iterate(Environment *env, BarrierWorkspace *ws, int64_t iteration) {
  IterateCopy *best = &ws->state->best_copy;
  // A negative iteration number marks an empty copy, which accepts any iterate.
  if (best->iterate->iteration >= 0) {
    // Ties keep the older copy: with 0.02 stored, another 0.02 is refused and 0.015 goes on to the
    // next test.
    if (!(best->merit > iterate_merit(ws->state, ws->iterate))) return;
    if (iteration == best->iterate->iteration) return;
  }
  store_copy(ws, best, iteration, env_counter(env));
}

// Overwrites the copy whatever its merit, so that step() can go back and retake a step that made
// the residuals grow too much.
void bar_save_iterate_copy(BarrierWorkspace *ws, IterateCopy *copy, int64_t iteration, WorkCounter *counter) {
  store_copy(ws, copy, iteration, counter);
}

// The residual vectors in the solver state are left alone, so a caller that needs them must
// recompute them, as finish does before the push.
void bar_restore_iterate_copy(BarrierWorkspace *ws, const IterateCopy *copy, WorkCounter *counter) {
  BarrierIterate *it = ws->iterate;
  const BarrierIterate *c = copy->iterate;
  const uint64_t entries = copy_iterate(ws->data, it, c, it->s != nullptr && c->s != nullptr);
  it->dual_tau = c->dual_tau;
  it->iteration = c->iteration;
  clk_charge(counter, 2 * entries);
}

void bar_push_columns_to_bounds(Environment *env, BarrierWorkspace *ws) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  double *x = it->x, *r = st->row_residual;
  const double sigma = d->obj_sense;
  // The average is per column and fixed for the whole pass. With zero residuals it is 0 and no
  // column moves, because a push must then strictly lower the residual sum.
  const double avg = bar_norm1(r, m, ctr) / static_cast<double>(n > 0 ? n : 1);
  const double objscale = std::fabs(it->primal_obj) + 1.0;
  uint64_t units = 0;
  for (int32_t j = 0; j < n; ++j) {
    units += 4;
    for (int side = 0; side < 2; ++side) {
      const double b = side == 0 ? d->lb[j] : d->ub[j];
      if (side == 0 ? b <= -kBarInf : b >= kBarInf) continue;
      // Refuses a move that worsens the objective noticeably; an improving move of any size
      // passes. When minimising with cost -2, x = 1e-9, bound 0 and a scale of 10, the loss is
      // 2e-10 and the move is refused.
      if (!(sigma * (b - x[j]) * d->obj[j] / objscale < 1e-10)) continue;
      const double shift = b - x[j];
      const int64_t kb = d->matbeg[j], ke = d->matend[j];
      double delta = 0.0;
      // A trial that writes nothing: it sums the change in absolute row residuals. Its formulas
      // must stay in step with the updating loop below, and it counts on a row appearing once per
      // column.
      for (int64_t k = kb; k < ke; ++k) {
        const int32_t i = d->matind[k];
        const double dl = d->matval[k] * shift, t = x[n + i], ri = r[i];
        double rn;
        if (d->sense[i] == 'L') {
          // The row's slack absorbs what it can and a negative remainder becomes the residual:
          // slack 3, change 5 and residual 0 leave -2.
          rn = std::fmin(0.0, t - dl + ri);
        } else if (d->sense[i] == 'G') {
          // The signs are reversed for 'G': slack 3, change -5 and residual 0 give v = -2, hence a
          // residual of 2.
          const double v = dl + t - ri;
          rn = v > 0.0 ? 0.0 : -v;
        } else {
          rn = ri - dl;
        }
        delta += std::fabs(rn) - std::fabs(ri);
      }
      units += 6 * u64(ke - kb);
      if (!(avg > delta)) continue;
      for (int64_t k = kb; k < ke; ++k) {
        const int32_t i = d->matind[k];
        const double dl = d->matval[k] * shift, t = x[n + i];
        if (d->sense[i] == 'L') {
          const double v = t - dl + r[i];
          // Slack and residual are the two parts of v, so at most one is nonzero: v = 4 gives
          // slack 4 and residual 0.
          x[n + i] = std::fmax(v, 0.0);
          r[i] = std::fmin(v, 0.0);
        } else if (d->sense[i] == 'G') {
          const double v = dl + t - r[i];
          x[n + i] = std::fmax(v, 0.0);
          r[i] = v > 0.0 ? 0.0 : -v;
        } else {
          x[n + i] = 0.0;
          r[i] -= dl;
        }
      }
      units += 6 * u64(ke - kb) + 1;
      // The upper side is tried from the moved value, so a column accepted at both bounds ends at
      // the upper one.
      x[j] = b;
    }
  }
  clk_charge(ctr, units);
}
