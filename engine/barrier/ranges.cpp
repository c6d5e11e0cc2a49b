// The range workers of the LP barrier: the one routine that runs a pass as one
// share per worker slot, the fixed blocks of the passes that sum, and the
// shares of the residuals, the tau sums and the tau step.  A share writes only
// its slices of the vectors, its own slot and the result records of its
// blocks; the callers combine the records in block order after the join, so
// the sums do not depend on the thread count.
#include <cmath>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {


// One instance sits on the stack of bar_run_slot_jobs and every thread of the pass reads it, so
// the threads must have finished before that function returns.
struct SlotRun {
  BarrierWorkspace *ws;
  BarrierSlotJob job;
  int32_t threads;
};

// Sets done only after the job has returned, which lets bar_run_slot_jobs find the slots that
// never ran. An index outside [0, threads) is ignored and touches no slot.
void slot_job(ThreadContext *ctx, void *data, int index) {
  auto *run = static_cast<SlotRun *>(data);
  if (index < 0 || index >= run->threads) return;
  BarrierProductSlot *slot = &run->ws->slots[index];
  run->job(ctx, slot);
  slot->done = 1;
}

// Rounds down, and a whole of 0 divides by 1 instead. With count 250, part 200 and whole 1000 the
// result is 50.
inline int64_t share(int64_t count, int64_t part, int64_t whole) { return count * part / (whole > 1 ? whole : 1); }

// ⌊count·k/parts⌋.
inline int32_t cut(int64_t count, int64_t k, int64_t parts) { return static_cast<int32_t>(count * k / parts); }

}  // namespace

// Depends on the problem size alone, never on the thread count, so the block boundaries and the
// rounding of each block's sums stay the same for any number of threads.
int32_t bar_block_count(const BarrierProblemData *d) {
  const int64_t b = (int64_t{d->num_cols} + d->num_rows) / kBarBlockEntries;
  return static_cast<int32_t>(b < 1 ? 1 : (b > kBarMaxBlocks ? kBarMaxBlocks : b));
}

// The end of block b is computed by the same formula as the start of block b + 1, so the blocks
// cover every column and row without gap or overlap. Ten columns in 4 blocks are cut at 0, 2, 5, 7
// and 10.
void bar_block_slices(const BarrierProblemData *d, int32_t B, int32_t b, int32_t *c0, int32_t *c1, int32_t *r0,
                      int32_t *r1) {
  *c0 = cut(d->num_cols, b, B);
  *c1 = cut(d->num_cols, b + 1, B);
  *r0 = cut(d->num_rows, b, B);
  *r1 = cut(d->num_rows, b + 1, B);
}

// Eight blocks on 3 slots give [0, 2), [2, 5) and [5, 8). With more slots than blocks some ranges
// are empty.
void bar_slot_blocks(const BarrierProductSlot *slot, int32_t B, int32_t *first, int32_t *end) {
  const int32_t T = slot->threads > 0 ? slot->threads : 1;
  *first = cut(B, slot->index, T);
  *end = cut(B, slot->index + 1, T);
}

// Floating-point addition depends on order, so the records are added by ascending block number,
// not in the order threads finish. This suits entries that are sums; an entry holding a maximum
// has to be combined differently.
double bar_block_sum(const BarrierProblemData *d, const BarrierBlockResults *blocks, int k) {
  const int32_t B = bar_block_count(d);
  double s = 0.0;
  for (int32_t b = 0; b < B; ++b) s += blocks->v[b][k];
  return s;
}

BarrierRangeJob bar_block_job(BarrierWorkspace *ws, const BarrierProblemData *d, BarrierIterate *it,
                              BarrierSolverState *st, BarrierBlockResults *blocks) {
  BarrierRangeJob job{};
  job.ws = ws;
  job.data = d;
  job.it = it;
  job.st = st;
  job.blocks = blocks;
  return job;
}

// Returns the summed work tallies. Without threading, T is ignored and one local slot with index 0
// of 1 owns all the blocks, so ws->slots is not touched and the block records are cut the same
// way.
uint64_t bar_run_block_pass(Environment *env, BarrierWorkspace *ws, bool threaded, int32_t T, BarrierSlotJob job,
                            void *shared, WorkCounter *counter) {
  if (!threaded) {
    BarrierProductSlot one{};
    one.job = shared;
    one.index = 0;
    one.threads = 1;
    one.counter = counter;
    job(nullptr, &one);
    return static_cast<uint64_t>(one.tally);
  }
  bar_run_slot_jobs(env, ws, T, job, shared, 0.0, counter);
  uint64_t sum = 0;
  for (int32_t t = 0; t < T; ++t) sum += static_cast<uint64_t>(ws->slots[t].tally);
  return sum;
}

// Falls back to 1 unless there is a slot for each thread of the factor, because bar_run_slot_jobs
// indexes ws->slots up to the count it is given.
int32_t bar_worker_count(const BarrierWorkspace *ws) {
  const SupernodalFactor *f = ws->factor;
  if (!f || !f->scratch_values || !ws->slots || ws->num_slots < f->threads || f->threads < 1) return 1;
  return f->threads;
}

// The slice length is rounded up past the quotient, and the ends are clamped to count, so the last
// slices may be short or empty: 8 entries on 4 slots give [0, 3), [3, 6), [6, 8) and [8, 8). The
// products are 64-bit because they can run past count before the clamp.
void bar_equal_slice(int32_t count, int32_t T, int32_t t, int32_t *first, int32_t *end) {
  const int64_t q = count / (T > 0 ? T : 1) + 1;
  const int64_t f = q * t, e = q * (t + 1);
  *first = static_cast<int32_t>(f < count ? f : count);
  *end = static_cast<int32_t>(e < count ? e : count);
}

// These boundaries move with the thread count, unlike those of bar_block_slices, so a
// floating-point sum taken per slice would vary with it.
void bar_slot_slices(const BarrierProductSlot *slot, const BarrierProblemData *d, int32_t *c0, int32_t *c1,
                     int32_t *r0, int32_t *r1) {
  bar_equal_slice(d->num_cols, slot->threads, slot->index, c0, c1);
  bar_equal_slice(d->num_rows, slot->threads, slot->index, r0, r1);
}

void bar_run_slot_jobs(Environment *env, BarrierWorkspace *ws, int32_t T, BarrierSlotJob job, void *shared,
                       double step, WorkCounter *counter) {
  // All slots are reset before any thread starts; a done flag left from the previous pass would
  // make the loop at the end skip a slot that had not run.
  for (int32_t t = 0; t < T; ++t) {
    BarrierProductSlot *s = &ws->slots[t];
    s->done = 0;
    s->tally = 0;
    s->job = shared;
    s->index = t;
    s->threads = T;
    s->step = step;
    s->counter = counter;
    for (double &r : s->result) r = 0.0;
  }
  SlotRun run{ws, job, T};
  if (env && T > 1) thr_run_on_threads(env, T, slot_job, &run);
  // Runs on the calling thread, with a null context, whatever slots are still not done. That is
  // all of them when env is null or T is 1, so a job must accept a null context.
  for (int32_t t = 0; t < T; ++t)
    if (!ws->slots[t].done) slot_job(nullptr, &run, t);
}

// Turns the products held in row_residual and dual_residual into residuals in place, so each range
// must be processed exactly once after they are filled. The norms are divided by tau, which must
// not be zero, while the stored vectors stay unscaled.
void bar_finish_residuals(const BarrierProblemData *d, const BarrierIterate *it, BarrierSolverState *st,
                          int32_t c0, int32_t c1, int32_t r0, int32_t r1, double *row1, double *row_max,
                          double *dual1, double *dual_max, double *logical_max, double *upper1, double *upper_max,
                          int64_t *work) {
  const int32_t n = d->num_cols;
  const double tau = it->tau, sgn = static_cast<double>(d->obj_sense);
  const bool upper = (d->bound_flags & 1) != 0, lower = (d->bound_flags & 2) != 0;
  double *rr = st->row_residual, *dr = st->dual_residual, *ur = st->upper_residual;
  const int64_t c = c1 > c0 ? c1 - c0 : 0, r = r1 > r0 ? r1 - r0 : 0;
  // Estimates the finite bounds in this slice by proportion instead of counting them; they feed
  // only the work units.
  const int64_t fc = share(c, d->num_finite_upper, n), lc = share(c, d->num_finite_lower, n);
  int64_t units = 0;
  for (int32_t i = r0; i < r1; ++i) rr[i] = d->rhs[i] * tau - rr[i];
  units += 2 * r;
  if (upper) {
    // Columns without a finite upper bound get 0, which keeps them out of the norms below.
    for (int32_t j = c0; j < c1; ++j) ur[j] = d->ub[j] < kInf ? d->ub[j] * tau - it->x[j] - it->s[j] : 0.0;
    units += 2 * (c + fc + 1);
  }
  // Must come before the z, w and qdiag terms, since it negates what dr held and would flip their
  // signs too.
  for (int32_t j = c0; j < c1; ++j) dr[j] = sgn * tau * d->obj[j] - dr[j];
  units += 2 * c;
  if (lower) {
    for (int32_t j = c0; j < c1; ++j)
      if (d->lb[j] > -kInf) dr[j] -= it->z[j];
    units += 2 * lc + c + 2;
  } else {
    for (int32_t j = c0; j < c1; ++j) dr[j] -= it->z[j];
    units += 2 * c;
  }
  if (upper) {
    for (int32_t j = c0; j < c1; ++j)
      if (d->ub[j] < kInf) dr[j] += it->w[j];
    units += 2 * fc + c + 2;
  }
  if (d->qdiag) {
    for (int32_t j = c0; j < c1; ++j) dr[j] += sgn * d->qdiag[j] * it->x[j];
    units += 3 * c;
  }
  // Row entries follow the n column entries in both dr and z, hence the n + i offset.
  for (int32_t i = r0; i < r1; ++i) dr[n + i] = -dr[n + i] - it->z[n + i];
  units += 2 * r;
  *row1 = bar_norm1_range(rr, r0, r1) / tau;
  *row_max = bar_norm_inf_range(rr, r0, r1) / tau;
  *dual1 = (bar_norm1_range(dr, c0, c1) + bar_norm1_range(dr, int64_t{n} + r0, int64_t{n} + r1)) / tau;
  *dual_max = bar_norm_inf_range(dr, c0, c1) / tau;
  *logical_max = bar_norm_inf_range(dr, int64_t{n} + r0, int64_t{n} + r1) / tau;
  // Without upper bounds ur was not written in this pass, so its norms are reported as 0 instead
  // of being read from old contents.
  if (upper) {
    *upper1 = bar_norm1_range(ur, c0, c1) / tau;
    *upper_max = bar_norm_inf_range(ur, c0, c1) / tau;
    units += 2 * c;
  } else {
    *upper1 = *upper_max = 0.0;
  }
  units += 2 * c + 4 * r;
  *work += units;
}

void bar_residual_worker(ThreadContext *, BarrierProductSlot *slot) {
  const auto *job = static_cast<const BarrierRangeJob *>(slot->job);
  const BarrierProblemData *d = job->data;
  slot->tally = 0;
  // Each block record receives seven values: entries 0, 2 and 5 are 1-norms to be added over the
  // blocks, and 1, 3, 4 and 6 are maxima to be combined by taking the largest.
  bar_for_slot_blocks(slot, d, job->blocks, [&](int32_t c0, int32_t c1, int32_t r0, int32_t r1, double *o) {
    bar_finish_residuals(d, job->it, job->st, c0, c1, r0, r1, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6],
                         &slot->tally);
  });
}

namespace {

// The tau sums h and e over columns [c0, c1) and rows [r0, r1); returns the
// work but for the terms a share charges once for the problem's bounds.
int64_t tau_sums(const BarrierProblemData *d, const BarrierIterate *it, const BarrierSolverState *st, int32_t c0,
                 int32_t c1, int32_t r0, int32_t r1, double *h_out, double *e_out) {
  const double sgn = static_cast<double>(d->obj_sense), tau = it->tau;
  const bool upper = (d->bound_flags & 1) != 0, lower = (d->bound_flags & 2) != 0;
  double h = 0.0, e = 0.0;
  // h is built from the dx_tau and dy_tau direction and e from dx and dy, with the same objective
  // and right-hand side coefficients.
  for (int32_t j = c0; j < c1; ++j) {
    h += sgn * d->obj[j] * st->dx_tau[j];
    e += sgn * d->obj[j] * st->dx[j];
  }
  for (int32_t i = r0; i < r1; ++i) {
    h -= d->rhs[i] * st->dy_tau[i];
    e -= d->rhs[i] * st->dy[i];
  }
  const int64_t c = c1 > c0 ? c1 - c0 : 0, r = r1 > r0 ? r1 - r0 : 0;
  int64_t units = 4 * c + 4 * r;
  if (upper) {
    for (int32_t j = c0; j < c1; ++j) {
      const double u = d->ub[j];
      // An infinite bound has to be skipped, as its product would turn the whole sum into infinity
      // or NaN.
      if (u >= kInf) continue;
      h += it->w[j] * u * (u + st->dx_tau[j]) / it->s[j];
      e += u * st->dw[j];
    }
    units += 2 * c;
  }
  if (lower) {
    for (int32_t j = c0; j < c1; ++j) {
      const double l = d->lb[j];
      if (l <= -kInf) continue;
      // The divisor is the distance of x from the lower bound scaled by tau, and must not be zero:
      // l = 2, tau = 0.5 and x = 3 give 3 - 1 = 2.
      h += it->z[j] * l * (st->dx_tau[j] + l) / (it->x[j] - l * tau);
      e -= l * st->dz[j];
    }
    units += 2 * c;
  }
  *h_out = h;
  *e_out = e;
  return units;
}

}  // namespace

void bar_tau_sums_worker(ThreadContext *, BarrierProductSlot *slot) {
  const auto *job = static_cast<const BarrierRangeJob *>(slot->job);
  const BarrierProblemData *d = job->data;
  slot->tally = 0;
  bar_for_slot_blocks(slot, d, job->blocks, [&](int32_t c0, int32_t c1, int32_t r0, int32_t r1, double *o) {
    slot->tally += tau_sums(d, job->it, job->st, c0, c1, r0, r1, &o[0], &o[1]);
  });
  // Stands outside the block callback, so a slot adds this charge once however many blocks it
  // owns.
  if (d->bound_flags & 1) slot->tally += 4 * int64_t{d->num_finite_upper};
  if (d->bound_flags & 2) slot->tally += 4 * int64_t{d->num_finite_lower};
}

// Takes its step length from the slot, where bar_run_slot_jobs puts it; bar_run_block_pass always
// hands over 0.0 there.
void bar_tau_step_worker(ThreadContext *, BarrierProductSlot *slot) {
  const auto *job = static_cast<const BarrierRangeJob *>(slot->job);
  const BarrierProblemData *d = job->data;
  int32_t c0, c1, r0, r1;
  bar_slot_slices(slot, d, &c0, &c1, &r0, &r1);
  slot->tally = 0;
  bar_apply_tau_step_range(d, job->it, job->st, c0, c1, r0, r1, slot->step, &slot->tally);
}
