// Two ways of keeping the barrier's complementarity products near their mean:
// the central corrections, which add corrector terms for the pairs that the
// current direction would push outside a band around the mean, and the repair
// before an iteration of the standard form, which raises one member of each
// pair whose product has fallen far below the mean, paying for the raise in a
// residual.
//
// Each pass works on column and row ranges: over everything on one thread, or
// as one share per worker of the factor (worker t of T takes the columns
// [t·c, min((t+1)·c, n)) with c = ⌊n/T⌋ + 1 and the rows alike) when the pass
// is large enough.  A share writes only its own slices and its own slot; the
// passes that sum work on the fixed blocks of bar_block_slices, one result
// record per block added in block order, so their sums are the same at every
// thread count.  Work repeats for a thread count.
#include <cmath>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

constexpr double kBarInf = 1e20;

inline bool has_upper(const BarrierProblemData *d) { return (d->bound_flags & 1) != 0; }
inline bool has_lower(const BarrierProblemData *d) { return (d->bound_flags & 2) != 0; }
inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }
inline int64_t prorate(int64_t part, int64_t cols, int64_t n) { return part * cols / (n > 1 ? n : 1); }

// A column is a lower pair when its lower bound is finite (every column when
// all lower bounds are 0).
inline bool lower_pair(const BarrierProblemData *d, int32_t j) { return !has_lower(d) || d->lb[j] > -kBarInf; }

// ---------------------------------------------------------------------------
// Central corrections

struct CentralJob {
  const BarrierWorkspace *ws;
  double mu, ap, ad, lo, hi;
  BarrierBlockResults *blocks;   // the mean pass: sum and count per block
};

// The pair's trial product and its parts at the aspiration steps.
struct CentralPairs {
  const BarrierProblemData *d;
  const BarrierIterate *it;
  const BarrierSolverState *st;
  double ap, ad;
  void lower_terms(int32_t j, double *dist, double *ddist) const {
    const double l = has_lower(d) ? d->lb[j] : 0.0;
    *dist = it->x[j] - l * it->tau;
    *ddist = st->dx[j] - l * st->dtau;
  }
  double lower(int32_t j, double *dist) const {
    double dd;
    lower_terms(j, dist, &dd);
    return (*dist + ap * dd) * (it->z[j] + ad * st->dz[j]);
  }
  double upper(int32_t j) const {
    const double ds = st->upper_residual[j] - st->dx[j] + d->ub[j] * st->dtau;
    return (it->s[j] + ap * ds) * (it->w[j] + ad * st->dw[j]);
  }
  double logical(int32_t q) const { return (it->x[q] + ap * st->dx[q]) * (it->z[q] + ad * st->dz[q]); }
};

CentralPairs central_pairs(const BarrierWorkspace *ws, double ap, double ad) {
  return CentralPairs{ws->data, ws->iterate, ws->state, ap, ad};
}

// Sum and count of the trial products of the pairs of columns [c0, c1) and rows [r0, r1).
void trial_products(const CentralPairs &p, int32_t c0, int32_t c1, int32_t r0, int32_t r1, double *sum,
                    int64_t *count) {
  const BarrierProblemData *d = p.d;
  double s = 0.0, dist;
  int64_t k = 0;
  for (int32_t j = c0; j < c1; ++j) {
    if (!lower_pair(d, j)) continue;
    s += p.lower(j, &dist);
    ++k;
  }
  if (has_upper(d))
    for (int32_t j = c0; j < c1; ++j) {
      if (!(d->ub[j] < kBarInf)) continue;
      s += p.upper(j);
      ++k;
    }
  for (int32_t i = r0; i < r1; ++i) {
    if (d->sense[i] == 'E') continue;
    s += p.logical(d->num_cols + i);
    ++k;
  }
  *sum = s;
  *count = k;
}

// The increment that pulls one product v into [lo, hi]; 0 leaves the pair alone.
inline double central_increment(double v, double dist, double dual, double corr, double mu, double lo, double hi) {
  double g;
  if (v < lo)
    g = lo - v;
  else if (v > hi)
    g = std::fmax(-hi, hi - v);
  else
    return 0.0;
  if (g == 0.0) return 0.0;
  return std::fmax(-(mu / dist + dual + corr), g / dist);
}

// Corrects the pairs of columns [c0, c1) and rows [r0, r1) outside the band;
// returns the pairs corrected and adds the work to *work.
int64_t correct_pairs(const CentralJob &job, int32_t c0, int32_t c1, int32_t r0, int32_t r1, int64_t *work) {
  const BarrierWorkspace *ws = job.ws;
  const BarrierProblemData *d = ws->data;
  const BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  const CentralPairs p = central_pairs(ws, job.ap, job.ad);
  const int32_t n = d->num_cols;
  const double *theta = st->normal_weights;
  double *lc = st->lower_correction, *rr = st->reduced_rhs;
  const int64_t cols = c1 > c0 ? c1 - c0 : 0, rows = r1 > r0 ? r1 - r0 : 0;
  int64_t count = 0, ineq = 0;
  for (int32_t j = c0; j < c1; ++j) {
    if (!lower_pair(d, j)) continue;
    double dist;
    const double v = p.lower(j, &dist);
    const double inc = central_increment(v, dist, it->z[j], lc[j], job.mu, job.lo, job.hi);
    if (inc == 0.0) continue;
    lc[j] += inc;
    rr[j] -= theta[j] * inc;
    ++count;
  }
  int64_t units = cols + 4 * (has_lower(d) ? prorate(d->num_finite_lower, cols, n) : cols) + 4;
  if (has_upper(d)) {
    double *uc = st->upper_correction;
    for (int32_t j = c0; j < c1; ++j) {
      if (!(d->ub[j] < kBarInf)) continue;
      const double inc = central_increment(p.upper(j), it->s[j], it->w[j], uc[j], job.mu, job.lo, job.hi);
      if (inc == 0.0) continue;
      uc[j] += inc;
      rr[j] += theta[j] * inc;
      ++count;
    }
    units += cols + 5 * prorate(d->num_finite_upper, cols, n) + 5;
  }
  for (int32_t i = r0; i < r1; ++i) {
    if (d->sense[i] == 'E') continue;
    ++ineq;
    const int32_t q = n + i;
    const double inc = central_increment(p.logical(q), it->x[q], it->z[q], lc[q], job.mu, job.lo, job.hi);
    if (inc == 0.0) continue;
    lc[q] += inc;
    rr[q] -= theta[q] * inc;
    ++count;
  }
  units += rows + 4 * ineq + count;
  *work += units;
  return count;
}

// ---------------------------------------------------------------------------
// Complementarity repair

struct RepairJob {
  const BarrierWorkspace *ws;
  double mu, allowance;
  BarrierBlockResults *blocks;   // the dual and row passes: the row residual's 1-norm per block
};

// Dual pass over columns [c0, c1) and rows [r0, r1): raises z of lower and
// logical pairs and w of upper pairs.
int64_t repair_duals(const BarrierWorkspace *ws, double mu, double a_d, int32_t c0, int32_t c1, int32_t r0,
                     int32_t r1) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  const int32_t n = d->num_cols;
  const bool lo = has_lower(d);
  const double small = 0.01 * mu;
  double *x = it->x, *z = it->z, *rdual = st->dual_residual;
  const int64_t cols = c1 > c0 ? c1 - c0 : 0, rows = r1 > r0 ? r1 - r0 : 0;
  int64_t units = 0, ineq = 0;
  // The raise that would put the pair on the central path, limited by what the
  // residual it pays with allows; made when more than half the dual.
  auto raise = [&](double dist, double *dual, double *res, bool upper) {
    const double b = mu / dist - *dual, r = *res;
    double v;
    if (!upper)
      v = r > 0.0 ? std::fmin(r + a_d, b) : std::fmin(a_d, b);
    else
      v = r < 0.0 ? std::fmin(a_d - r, b) : std::fmin(a_d, b);
    if (!(v > 0.5 * *dual)) return false;
    *dual += v;
    *res = upper ? r + v : r - v;
    return true;
  };
  for (int32_t j = c0; j < c1; ++j) {
    if (lo && !(d->lb[j] > -kBarInf)) continue;
    const double dist = x[j] - (lo ? d->lb[j] : 0.0);
    if (small > dist * z[j] && dist > 0.0) units += raise(dist, &z[j], &rdual[j], false) ? 2 : 1;
  }
  for (int32_t i = r0; i < r1; ++i) {
    if (d->sense[i] == 'E') continue;
    ++ineq;
    const int32_t q = n + i;
    if (small > x[q] * z[q] && x[q] > 0.0 && raise(x[q], &z[q], &rdual[q], false)) units += 2;
  }
  units += 3 * cols + 4 * rows + ineq;
  if (it->w) {
    for (int32_t j = c0; j < c1; ++j) {
      if (!(d->ub[j] < kBarInf)) continue;
      const double s = it->s[j];
      if (small > s * it->w[j] && s > 0.0) units += raise(s, &it->w[j], &rdual[j], true) ? 2 : 1;
    }
    units += 3 * cols;
  }
  return units;
}

// Row logical pass over rows [r0, r1).  A logical enters its row with +1 ('L')
// or -1 ('G'): its raise lowers the residual of an 'L' row and raises that of a
// 'G' row, so the allowance uses up a residual of the sign the raise reduces.
int64_t repair_row_logicals(const BarrierWorkspace *ws, double mu, double a_r, int32_t r0, int32_t r1) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  double *x = it->x, *z = it->z, *rrow = ws->state->row_residual;
  const int32_t n = d->num_cols;
  const double small = 0.01 * mu;
  const int64_t rows = r1 > r0 ? r1 - r0 : 0;
  int64_t units = 4 * rows, ineq = 0;
  for (int32_t i = r0; i < r1; ++i) {
    const char sense = d->sense[i];
    if (sense == 'E') continue;
    ++ineq;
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
  return units + ineq;
}

// Upper slack pass over columns [c0, c1).
int64_t repair_upper_slacks(const BarrierWorkspace *ws, double mu, double a_u, int32_t c0, int32_t c1) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  double *ru = ws->state->upper_residual;
  const double small = 0.01 * mu;
  int64_t units = 3 * (c1 > c0 ? c1 - c0 : 0);
  for (int32_t j = c0; j < c1; ++j) {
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
  return units;
}

// Adds the slots' work in worker order: sum / T + 2T + extra.
uint64_t slot_charge(const BarrierWorkspace *ws, int32_t T, uint64_t extra) {
  uint64_t sum = 0;
  for (int32_t t = 0; t < T; ++t) sum += u64(ws->slots[t].tally);
  return sum / u64(T) + 2 * u64(T) + extra;
}

}  // namespace

void bar_central_correction_mean_worker(ThreadContext *, BarrierProductSlot *slot) {
  const auto *job = static_cast<const CentralJob *>(slot->job);
  bar_for_slot_blocks(slot, job->ws->data, job->blocks, [&](int32_t c0, int32_t c1, int32_t r0, int32_t r1, double *o) {
    int64_t k = 0;
    trial_products(central_pairs(job->ws, job->ap, job->ad), c0, c1, r0, r1, &o[0], &k);
    o[1] = static_cast<double>(k);
  });
  slot->tally = 0;
}

void bar_central_correction_worker(ThreadContext *, BarrierProductSlot *slot) {
  const auto *job = static_cast<const CentralJob *>(slot->job);
  int32_t c0, c1, r0, r1;
  bar_slot_slices(slot, job->ws->data, &c0, &c1, &r0, &r1);
  int64_t work = 0;
  slot->result[0] = static_cast<double>(correct_pairs(*job, c0, c1, r0, r1, &work));
  slot->tally = work;
}

void bar_repair_duals_worker(ThreadContext *, BarrierProductSlot *slot) {
  const auto *job = static_cast<const RepairJob *>(slot->job);
  slot->tally = 0;
  bar_for_slot_blocks(slot, job->ws->data, job->blocks, [&](int32_t c0, int32_t c1, int32_t r0, int32_t r1, double *o) {
    slot->tally += repair_duals(job->ws, job->mu, job->allowance, c0, c1, r0, r1);
    o[0] = bar_norm1_range(job->ws->state->row_residual, r0, r1);
  });
}

void bar_repair_row_slacks_worker(ThreadContext *, BarrierProductSlot *slot) {
  const auto *job = static_cast<const RepairJob *>(slot->job);
  slot->tally = 0;
  bar_for_slot_blocks(slot, job->ws->data, job->blocks, [&](int32_t, int32_t, int32_t r0, int32_t r1, double *o) {
    slot->tally += repair_row_logicals(job->ws, job->mu, job->allowance, r0, r1);
    o[0] = bar_norm1_range(job->ws->state->row_residual, r0, r1);
  });
}

void bar_repair_upper_slacks_worker(ThreadContext *, BarrierProductSlot *slot) {
  const auto *job = static_cast<const RepairJob *>(slot->job);
  const BarrierProblemData *d = job->ws->data;
  int32_t c0, c1, r0, r1;
  bar_slot_slices(slot, d, &c0, &c1, &r0, &r1);
  slot->tally = repair_upper_slacks(job->ws, job->mu, job->allowance, c0, c1);
}

void bar_central_correction(Environment *env, BarrierWorkspace *ws, int64_t *corrected, double mu, double alpha_p,
                            double alpha_d) {
  const BarrierProblemData *d = ws->data;
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  const int32_t T = bar_worker_count(ws);
  const bool threaded = T > 1 && int64_t{n} + m >= 100 * int64_t{T};
  CentralJob job{ws, mu, std::fmin(1.0, 1.2 * alpha_p + 0.1), std::fmin(1.0, 1.2 * alpha_d + 0.1), 0.0, 0.0};

  // The mean of the trial products: the blocks' sums and counts in block order.
  BarrierBlockResults blocks;
  job.blocks = &blocks;
  bar_run_block_pass(env, ws, threaded, T, bar_central_correction_mean_worker, &job, ctr);
  const double sum = bar_block_sum(d, &blocks, 0);
  const auto k = static_cast<int64_t>(bar_block_sum(d, &blocks, 1));
  if (!threaded)
    clk_charge(ctr, 2 * u64(n) + u64(m) + 4 * u64(k));
  else
    clk_charge(ctr, 2 * u64(T) + (2 * u64(n) + u64(m) + 4 * u64(k)) / u64(T));
  if (k > 0) {
    double e = sum / static_cast<double>(k);
    if (e < 0.0) e = mu / static_cast<double>(k);
    job.lo = 0.1 * e;
    job.hi = 10.0 * e;
  }
  int64_t count = 0;
  if (!threaded) {
    int64_t work = 0;
    count = correct_pairs(job, 0, n, 0, m, &work);
    clk_charge(ctr, u64(work));
  } else {
    bar_run_slot_jobs(env, ws, T, bar_central_correction_worker, &job, 0.0, ctr);
    for (int32_t t = 0; t < T; ++t) count += static_cast<int64_t>(ws->slots[t].result[0]);
    clk_charge(ctr, slot_charge(ws, T, 1));
  }
  *corrected = count;
}

void bar_repair_complementarity(Environment *env, BarrierWorkspace *ws) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  if (d->num_compl_pairs == 0) return;
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  const int64_t nm = int64_t{n} + m;
  const int32_t T = bar_worker_count(ws);
  const double P = static_cast<double>(d->num_compl_pairs);
  const bool lo = has_lower(d);
  double *x = it->x, *z = it->z, *rrow = st->row_residual;
  const double mu = bar_trial_complementarity(ws, ctr, 0.0, 0.0) / P;
  const double small = 0.01 * mu;
  BarrierBlockResults blocks;
  RepairJob job{ws, mu, 0.0, &blocks};
  // The 1-norm of the row residual as the blocks' sums in block order.
  auto row_norm_of_blocks = [&] { return bar_block_sum(d, &blocks, 0); };

  // Dual pass; its shares also give the 1-norm of the row residual.
  job.allowance = std::fmax(1e-7, bar_norm1(st->dual_residual, nm, ctr) / P);
  double row_norm = 0.0;
  {
    const bool on_threads = T > 1 && nm >= 100 * int64_t{T};
    const uint64_t units = bar_run_block_pass(env, ws, on_threads, T, bar_repair_duals_worker, &job, ctr);
    row_norm = row_norm_of_blocks();
    clk_charge(ctr, on_threads ? slot_charge(ws, T, 1) : units + u64(m));
  }

  // Row logical pass; its shares give the 1-norm of the row residual after it.
  job.allowance = std::fmax(1e-7, row_norm / P);
  {
    const bool on_threads = T > 1 && m >= 100 * T;
    const uint64_t units = bar_run_block_pass(env, ws, on_threads, T, bar_repair_row_slacks_worker, &job, ctr);
    row_norm = row_norm_of_blocks();
    clk_charge(ctr, on_threads ? slot_charge(ws, T, 1) : units + u64(m));
  }

  // Column pass, on the calling thread: a column's raise moves the residuals
  // of all its rows.
  const double a_c = std::fmax(1e-7, row_norm / P);
  double *ru = it->s ? st->upper_residual : nullptr;
  uint64_t units = 3 * u64(n) + (ru ? u64(n) : 0);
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
  clk_charge(ctr, units);

  // Upper slack pass.
  if (it->s) {
    job.allowance = std::fmax(1e-7, bar_norm1(ru, n, ctr) / P);
    if (T > 1 && n >= 100 * T) {
      bar_run_slot_jobs(env, ws, T, bar_repair_upper_slacks_worker, &job, 0.0, ctr);
      clk_charge(ctr, slot_charge(ws, T, 1));
    } else {
      clk_charge(ctr, u64(repair_upper_slacks(ws, mu, job.allowance, 0, n)));
    }
  }
}
