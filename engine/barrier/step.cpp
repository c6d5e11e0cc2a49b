// The step of the iterate, its norms and residuals, the merit of a pair of
// steps and the bookkeeping of the best correction of an iteration.
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }
inline bool fin_l(const BarrierProblemData *d, int32_t j) { return d->lb[j] > -kInf; }
inline bool fin_u(const BarrierProblemData *d, int32_t j) { return d->ub[j] < kInf; }

// Leaves v unchanged for a count of zero or less, since the loop does not run.
void scale(double *v, int64_t count, double f) {
  for (int64_t k = 0; k < count; ++k) v[k] *= f;
}

// Multiplies v over the columns with a finite upper bound.
void scale_upper(const BarrierProblemData *d, double *v, double f) {
  for (int32_t j = 0; j < d->num_cols; ++j)
    if (fin_u(d, j)) v[j] *= f;
}

// Copies count doubles and returns the charge (one unit per four bytes).
uint64_t copy(double *to, const double *from, int64_t count) {
  // A null array or an empty range copies nothing and charges nothing, so callers can add up the
  // results without testing each array.
  if (count <= 0 || !to || !from) return 0;
  std::memcpy(to, from, sizeof(double) * static_cast<size_t>(count));
  // A double has eight bytes, hence two units each: 50 entries charge 100.
  return 2 * u64(count);
}

}  // namespace

// x and z hold the n columns first and the m row logicals after them. x_norm and z_norm cover both
// parts, x_norm_cols the columns alone; bar_check_termination measures the row and upper bound
// infeasibility against these.
void bar_iterate_norms(Environment *env, const BarrierProblemData *d, BarrierIterate *it) {
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  const int64_t nm = int64_t{n} + m;
  it->x_norm = bar_norm1(it->x, nm, ctr);
  it->x_norm_cols = bar_norm1(it->x, n, ctr);
  it->y_norm = bar_norm1(it->y, m, ctr);
  it->z_norm = bar_norm1(it->z, nm, ctr);
}

// Moves the primal part (x, s) by ap and the dual part (y, z, w) by ad. In the self-dual form tau
// and kappa advance by their own step lengths, so the moved vectors are then rescaled to share the
// new tau. The norms are taken last because every rescaling changes them.
void bar_take_step(Environment *env, const BarrierProblemData *d, BarrierIterate *it, BarrierSolverState *st,
                   double ap, double ad) {
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  const int64_t nm = int64_t{n} + m;
  const bool upper = (d->bound_flags & 1) != 0;
  uint64_t units = 0;
  if (upper) {
    for (int32_t j = 0; j < n; ++j) {
      it->s[j] += ap * st->ds[j];
      it->w[j] += ad * st->dw[j];
    }
    units += 4 * u64(n);
  }
  for (int64_t k = 0; k < nm; ++k) {
    it->x[k] += ap * st->dx[k];
    it->z[k] += ad * st->dz[k];
  }
  for (int32_t i = 0; i < m; ++i) it->y[i] += ad * st->dy[i];
  units += 4 * u64(nm) + u64(m);
  if (st->self_dual) {
    // Tau moves by max_primal_step, while x moved by ap and belongs to tau + ap * dtau.
    // Multiplying x by qp keeps x / tau as it was. With tau 1, dtau -0.5, max_primal_step 0.8 and
    // ap 0.4, the new tau is 0.6 and qp is 0.6 / 0.8 = 0.75.
    const double t_new = st->max_primal_step * st->dtau + it->tau;
    const double qp = t_new / (ap * st->dtau + it->tau);
    if (qp != 1.0) {
      scale(it->x, nm, qp);
      units += u64(nm);
      if (upper) {
        scale_upper(d, it->s, qp);
        units += u64(n) + u64(d->num_finite_upper);
      }
    }
    // The same correction for the dual vectors, which moved by ad. After it the primal and dual
    // parts belong to one tau.
    const double qd = t_new / (ad * st->dtau + it->tau);
    if (qd != 1.0) {
      scale(it->y, m, qd);
      scale(it->z, nm, qd);
      units += u64(m) + u64(nm);
      if (upper) {
        scale_upper(d, it->w, qd);
        units += u64(n) + u64(d->num_finite_upper);
      }
    }
    it->tau = t_new;
    it->kappa = st->max_dual_step * st->dkappa + it->kappa;
    // When tau and kappa have both become tiny, the whole iterate is divided by tau. Ratios such
    // as x / tau and tau / kappa are kept: tau 1e-12 and kappa 1e-11 become 1 and 10. The factor r
    // has to be taken before tau is overwritten.
    if (it->tau < 1e-10 && it->kappa < 1e-10) {
      const double r = 1.0 / it->tau;
      scale(it->x, nm, r);
      scale(it->y, m, r);
      scale(it->z, nm, r);
      units += 2 * u64(nm) + u64(m);
      if (upper) {
        scale_upper(d, it->s, r);
        scale_upper(d, it->w, r);
        units += 2 * (u64(n) + u64(d->num_finite_upper));
      }
      it->kappa *= r;
      it->tau = 1.0;
    }
    // Both parts were brought to the same tau above, so the dual scale that bar_scale_iterate uses
    // is set equal to it.
    it->dual_tau = it->tau;
  }
  clk_charge(ctr, units);
  bar_iterate_norms(env, d, it);
}

void bar_compute_residuals(Environment *env, BarrierWorkspace *ws, const BarrierProblemData *d,
                           BarrierIterate *it, BarrierSolverState *st) {
  WorkCounter *ctr = env_counter(env);
  // Kept in the state because bar_compute_tau_step and bar_apply_tau_step get no environment
  // argument and run their workers with this one. This function therefore has to run before them.
  st->run_env = env;
  bar_mult_ax_atx(env, ws, st->row_residual, st->dual_residual, it->x, it->y);
  const int32_t n = d->num_cols, m = d->num_rows;
  const int32_t T = bar_worker_count(ws);
  // Workers are used from 100 columns and rows per worker on: four workers need n + m of at least
  // 400.
  const bool threaded = T > 1 && int64_t{n} + m >= 100 * int64_t{T};
  // The blocks' norms in block order: sums for the 1-norms, maxima for the
  // max-norms (the dual one the maximum over the columns plus that over the
  // row logicals).
  BarrierBlockResults blocks;
  BarrierRangeJob job = bar_block_job(ws, d, it, st, &blocks);
  const uint64_t work = bar_run_block_pass(env, ws, threaded, T, bar_residual_worker, &job, ctr);
  double sums[7] = {0, 0, 0, 0, 0, 0, 0};
  // The number of blocks is asked of the problem data and not of the worker count, and the partial
  // results are combined here in block order, so the order of the additions does not depend on
  // which worker finishes first.
  const int32_t B = bar_block_count(d);
  for (int32_t b = 0; b < B; ++b) {
    const double *o = blocks.v[b];
    sums[0] += o[0];
    sums[1] = std::fmax(sums[1], o[1]);
    sums[2] += o[2];
    sums[3] = std::fmax(sums[3], o[3]);
    sums[4] = std::fmax(sums[4], o[4]);
    sums[5] += o[5];
    sums[6] = std::fmax(sums[6], o[6]);
  }
  it->primal_infeas = sums[0];
  it->primal_infeas_max = sums[1];
  it->dual_infeas = sums[2];
  // The sum of two maxima is at least the true maximum: 0.3 over the columns and 0.2 over the
  // logicals give 0.5, so a test against it is on the strict side.
  it->dual_infeas_max = sums[3] + sums[4];
  it->upper_infeas = sums[5];
  it->upper_infeas_max = sums[6];
  // A threaded pass is charged as one worker's share plus an overhead: work 1000 on four workers
  // gives 250 + 8 + 1 = 259.
  clk_charge(ctr, threaded ? work / u64(T) + 2 * u64(T) + 1 : work);
  // Running minima over the calls. fmin returns the other operand when one is NaN, so a NaN
  // residual does not replace a minimum already reached.
  st->min_primal_infeas = std::fmin(st->min_primal_infeas, it->primal_infeas);
  st->min_primal_infeas_max = std::fmin(st->min_primal_infeas_max, it->primal_infeas_max);
  st->min_dual_infeas = std::fmin(st->min_dual_infeas, it->dual_infeas);
  st->min_dual_infeas_max = std::fmin(st->min_dual_infeas_max, it->dual_infeas_max);
}

// Rates a pair of step lengths, larger being better. The side with the larger relative
// infeasibility counts twice, the dual side on a tie: steps 0.9 and 0.5 give 2.3 when the primal
// is worse and 1.9 otherwise. A step beyond the cap earns no more than the cap.
double bar_step_merit(const BarrierProblemData *d, const BarrierIterate *it, double ap, double ad) {
  const double cap = d->qdiag ? 1.0050251256281406 : 1.000050002500125;
  const double a = std::fmin(cap, ap), b = std::fmin(cap, ad);
  return it->rel_primal_infeas > it->rel_dual_infeas ? 2 * a + b : a + 2 * b;
}

// Records the steps, counts and merit of the best correction so far. With copy_flag set it also
// copies the direction, so that later corrections can overwrite the one in the state and
// bar_restore_best_correction can bring it back.
void bar_save_best_correction(Environment *env, const BarrierProblemData *d, BarrierSolverState *st,
                              int64_t count, int64_t vars, int copy_flag, double ap, double ad, double merit) {
  if (copy_flag) {
    BarrierCorrection *bc = &st->best_correction;
    const int32_t n = d->num_cols, m = d->num_rows;
    const int64_t nm = int64_t{n} + m;
    uint64_t units = copy(bc->dx, st->dx, nm) + copy(bc->dy, st->dy, m) + copy(bc->dz, st->dz, nm) +
                     copy(bc->lower_correction, st->lower_correction, nm) + copy(bc->reduced_rhs, st->reduced_rhs, nm);
    // The upper bound arrays take part under the same flag as in the restore; the two conditions
    // have to stay alike.
    if (d->bound_flags & 1)
      units += copy(bc->dw, st->dw, n) + copy(bc->upper_correction, st->upper_correction, n) + copy(bc->ds, st->ds, n);
    bc->dtau = st->dtau;
    bc->max_primal_step = st->max_primal_step;
    bc->dkappa = st->dkappa;
    bc->max_dual_step = st->max_dual_step;
    // The extra 8 units are the four scalars, two units each.
    clk_charge(env_counter(env), units + 8);
  }
  // These are written with or without the copy. The restore leaves them alone, so after it the
  // step lengths and the merit still belong to the restored direction.
  st->correction_vars = vars;
  st->corrections_done = count;
  st->best_merit = merit;
  st->primal_step = ap;
  st->dual_step = ad;
}

// The reverse of the save, array for array. It needs an earlier save with copy_flag set, since it
// takes whatever best_correction holds.
void bar_restore_best_correction(Environment *env, const BarrierProblemData *d, BarrierSolverState *st) {
  const BarrierCorrection *bc = &st->best_correction;
  const int32_t n = d->num_cols, m = d->num_rows;
  const int64_t nm = int64_t{n} + m;
  uint64_t units = copy(st->dx, bc->dx, nm) + copy(st->dy, bc->dy, m) + copy(st->dz, bc->dz, nm) +
                   copy(st->lower_correction, bc->lower_correction, nm) + copy(st->reduced_rhs, bc->reduced_rhs, nm);
  if (d->bound_flags & 1)
    units += copy(st->dw, bc->dw, n) + copy(st->upper_correction, bc->upper_correction, n) + copy(st->ds, bc->ds, n);
  st->dtau = bc->dtau;
  st->max_primal_step = bc->max_primal_step;
  st->dkappa = bc->dkappa;
  st->max_dual_step = bc->max_dual_step;
  clk_charge(env_counter(env), units + 8);
}

// Moves as much of the residuals as possible into the variables that can absorb them: row
// residuals into the logicals, upper bound residuals into s, dual residuals into z and w. What
// would force such a variable below zero stays as residual.
void bar_clean_final_residuals(BarrierWorkspace *ws, WorkCounter *counter) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  const int32_t n = d->num_cols, m = d->num_rows;
  const double t = it->tau;
  double *x = it->x, *z = it->z, *rr = st->row_residual, *dr = st->dual_residual;
  for (int32_t i = 0; i < m; ++i) {
    const char s = d->sense[i];
    if (s == 'L') {
      // For an 'L' row the sum of logical and residual is kept. Logical 0.2 and residual -0.5 give
      // v = -0.3, so the logical becomes 0 and the residual -0.3.
      const double v = x[n + i] + rr[i];
      x[n + i] = std::fmax(v, 0.0);
      rr[i] = std::fmin(v, 0.0);
    } else if (s == 'G') {
      // For a 'G' row the residual has the opposite sign, so the difference is kept: logical 0.2
      // and residual 0.5 give logical 0 and residual 0.3.
      const double v = x[n + i] - rr[i];
      x[n + i] = std::fmax(v, 0.0);
      rr[i] = v > 0 ? 0.0 : -v;
    } else {
      // Other rows allow no slack; their logical is set to zero and their residual stays as it is.
      x[n + i] = 0.0;
    }
  }
  if (it->s && st->upper_residual) {
    for (int32_t j = 0; j < n; ++j) {
      if (!fin_u(d, j)) continue;
      // The bound is multiplied by tau to match the scale of x. Afterwards x + s + residual equals
      // this value: for 10, x = 9 gives s = 1 and residual 0, while x = 10.5 gives s = 0 and
      // residual -0.5.
      const double ut = d->ub[j] * t;
      if (x[j] <= ut) {
        it->s[j] = ut - x[j];
        st->upper_residual[j] = 0.0;
      } else {
        it->s[j] = 0.0;
        st->upper_residual[j] = ut - x[j];
      }
    }
  }
  // The column's net dual z - w plus its residual goes to the bound dual its
  // sign names (z when positive, w when negative) if that bound is finite;
  // what no bound can take stays in the residual.
  double *w = it->w;
  for (int32_t j = 0; j < n; ++j) {
    // Has to be read before z and w are cleared. With z 3, w 1 and residual -4, v is -2: a finite
    // upper bound takes it as w = 2, otherwise the residual is -2.
    const double v = z[j] + dr[j] - (w ? w[j] : 0.0);
    z[j] = 0.0;
    if (w) w[j] = 0.0;
    dr[j] = v;
    if (v > 0 && fin_l(d, j)) {
      z[j] = v;
      dr[j] = 0.0;
    } else if (v <= 0 && w && fin_u(d, j)) {
      w[j] = -v;
      dr[j] = 0.0;
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    const char s = d->sense[i];
    if (s == 'E') continue;
    // The dual of an inequality row's logical follows from y alone, with its sign set by the
    // sense, which leaves no residual. Equality rows were skipped and keep their entries.
    z[n + i] = s == 'L' ? -it->y[i] : it->y[i];
    dr[n + i] = 0.0;
  }
  clk_charge(counter, 4 * u64(m) + 9 * u64(n) + 4 * u64(d->num_inequality_rows) + u64(m));
}

// Multiplies the residuals by f and returns the number of entries touched; it charges nothing
// itself, unlike its neighbours.
uint64_t bar_scale_residuals(const BarrierProblemData *d, BarrierSolverState *st, double f) {
  const int32_t n = d->num_cols, m = d->num_rows;
  const int64_t nm = int64_t{n} + m;
  scale(st->dual_residual, nm, f);
  scale(st->row_residual, m, f);
  uint64_t entries = u64(nm) + u64(m);
  if (st->upper_residual) {
    scale(st->upper_residual, n, f);
    entries += u64(n);
  }
  return entries;
}

// Sets the sense of the row in the first entry of each column from first to end, so these columns
// must not be empty. Returns the change in the number of inequality rows: with sense 'L', an 'E'
// row counts +1 and an 'L' row 0. A row met twice counts once, as the second visit finds the new
// sense.
int32_t bar_write_range_row_senses(char *row_sense, const int64_t *beg, const int32_t *ind, int32_t first,
                                   int32_t end, char sense) {
  int32_t change = 0;
  for (int32_t j = first; j < end; ++j) {
    const int32_t r = ind[beg[j]];
    const char was = row_sense[r];
    row_sense[r] = sense;
    if (sense == 'E') {
      if (was != 'E') --change;
    } else if (was == 'E') {
      ++change;
    }
  }
  return change;
}

void bar_set_ranged_row_senses(BarrierWorkspace *ws, char sense, WorkCounter *counter) {
  if (!ws) return;
  BarrierProblemData *d = ws->data;
  // The columns from num_struct_cols on are the ones whose rows are switched; without them nothing
  // changes and nothing is charged.
  if (d->num_struct_cols >= d->num_cols) return;
  const int32_t change =
      bar_write_range_row_senses(d->sense, d->matbeg, d->matind, d->num_struct_cols, d->num_cols, sense);
  // The change can be negative and the count is unsigned, so the sum is formed in signed 64 bits.
  // The count has to follow the senses because the work charges of other methods use it.
  d->num_inequality_rows = static_cast<uint32_t>(static_cast<int64_t>(d->num_inequality_rows) + change);
  clk_charge(counter, 3 * u64(d->num_cols - d->num_struct_cols));
}
