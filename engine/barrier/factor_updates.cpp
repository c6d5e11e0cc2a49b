// Rank-one updates of the factor in product form.  A column a with weight θ
// kept out of the sparse normal matrix turns L·D·Lᵀ into L·D·Lᵀ + θ·a·aᵀ =
// L·(D + θ·w·wᵀ)·Lᵀ with w = L⁻¹a; D + θ·w·wᵀ = L̂·D̂·L̂ᵀ with L̂ = I +
// lower(w·βᵀ).  Each update keeps w and β over the positions where w is
// nonzero and updates the pivots in place; solves apply the stored updates
// after the sparse forward solve and, in reverse order, before the backward one.
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

}  // namespace

// The tables only grow. All five new ones are allocated before an old one is freed, so running out
// of memory leaves the factor as it was.
int bar_reserve_update_slots(Environment *env, SupernodalFactor *f, int32_t count) {
  if (count <= f->max_updates) return 0;
  Allocator *a = env->allocator;
  const size_t c = static_cast<size_t>(count);
  // New slots start with capacity 0 and null arrays, which makes bar_update_factor_vector allocate
  // at their first use.
  auto *cap = static_cast<int64_t *>(mem_calloc(a, c, sizeof(int64_t)));
  auto *len = static_cast<int64_t *>(mem_calloc(a, c, sizeof(int64_t)));
  auto *idx = static_cast<int32_t **>(mem_calloc(a, c, sizeof(int32_t *)));
  auto *w = static_cast<double **>(mem_calloc(a, c, sizeof(double *)));
  auto *beta = static_cast<double **>(mem_calloc(a, c, sizeof(double *)));
  if (!cap || !len || !idx || !w || !beta) {
    mem_free(a, &cap);
    mem_free(a, &len);
    mem_free(a, &idx);
    mem_free(a, &w);
    mem_free(a, &beta);
    return VRNERR_NO_MEMORY;
  }
  // The slots held so far move over with their arrays.
  for (int32_t k = 0; k < f->max_updates; ++k) {
    // All max_updates slots are carried over, not just the num_updates in use, since slots beyond
    // these may own arrays from an earlier factorization. Only the pointers move, so below just
    // the old tables are freed, not the arrays.
    cap[k] = f->update_capacity[k];
    len[k] = f->update_len[k];
    idx[k] = f->update_index[k];
    w[k] = f->update_w[k];
    beta[k] = f->update_beta[k];
  }
  mem_free(a, &f->update_capacity);
  mem_free(a, &f->update_len);
  mem_free(a, &f->update_index);
  mem_free(a, &f->update_w);
  mem_free(a, &f->update_beta);
  f->update_capacity = cap;
  f->update_len = len;
  f->update_index = idx;
  f->update_w = w;
  f->update_beta = beta;
  f->max_updates = count;
  return 0;
}

void bar_apply_update_forward(int64_t count, const int32_t *positions, const double *w, const double *beta,
                              double *y, WorkCounter *counter) {
  // Solves with L̂ in place without forming it: s gathers β·y over the positions already solved.
  // With w = 1, 2, β = 0.5 for the first and y = 4, 3, the first entry stays 4, s becomes 2, and
  // the second becomes 3 − 2·2 = −1.
  double s = 0.0;
  for (int64_t i = 0; i < count; ++i) {
    const int32_t p = positions[i];
    y[p] -= w[i] * s;
    s += beta[i] * y[p];
  }
  clk_charge(counter, 4 * u64(count));
}

void bar_apply_update_backward(int64_t count, const int32_t *positions, const double *w, const double *beta,
                               double *y, WorkCounter *counter) {
  // Solves with L̂ᵀ from the last position up, so w and β change places. With w = 1, 2, β = 0.5
  // for the first and y = 4, 3, s becomes 6 and the first entry 4 − 0.5·6 = 1.
  double s = 0.0;
  for (int64_t i = count - 1; i >= 0; --i) {
    const int32_t p = positions[i];
    y[p] -= beta[i] * s;
    s += w[i] * y[p];
  }
  clk_charge(counter, 4 * u64(count));
}

void bar_apply_updates_forward(const SupernodalFactor *f, double *y, WorkCounter *counter) {
  // Creation order is required: the w of update k was computed with updates 0 to k − 1 already
  // applied.
  for (int32_t k = 0; k < f->num_updates; ++k)
    bar_apply_update_forward(f->update_len[k], f->update_index[k], f->update_w[k], f->update_beta[k], y, counter);
}

void bar_apply_updates_backward(const SupernodalFactor *f, double *y, WorkCounter *counter) {
  for (int32_t k = f->num_updates - 1; k >= 0; --k)
    bar_apply_update_backward(f->update_len[k], f->update_index[k], f->update_w[k], f->update_beta[k], y, counter);
}

// Adds θ·v·vᵀ to the factored matrix. v holds dim entries by factor position and is overwritten by
// w. The pivots, diag_ref and num_updates change only after the last step that can fail, so an
// error leaves the represented matrix as it was.
int bar_update_factor_vector(Environment *env, BarrierWorkspace *ws, double *v, double theta) {
  SupernodalFactor *f = ws->factor;
  WorkCounter *ctr = env_counter(env);
  const int32_t dim = f->dim;
  int rc = bar_reserve_update_slots(env, f, f->num_updates + 1);
  if (rc) return rc;
  // The solve includes the earlier updates, since w must be taken against the factor as it stands
  // now and not against the sparse L alone.
  rc = bar_solve_forward(env, f, v);
  if (rc) return rc;
  int64_t h = 0;
  for (int32_t p = 0; p < dim; ++p)
    if (v[p] != 0.0) ++h;
  const int32_t k = f->num_updates;
  // A slot's arrays are replaced only when too short; the old contents are not needed. On a
  // failure the slot goes back to capacity 0, so a later use allocates again. A vector without
  // nonzeros takes a slot of length 0.
  if (f->update_capacity[k] < h) {
    Allocator *a = env->allocator;
    mem_free(a, &f->update_index[k]);
    mem_free(a, &f->update_w[k]);
    mem_free(a, &f->update_beta[k]);
    f->update_index[k] = mem_alloc_n<int32_t>(env, h);
    f->update_w[k] = mem_alloc_n<double>(env, h);
    f->update_beta[k] = mem_alloc_n<double>(env, h);
    if (!f->update_index[k] || !f->update_w[k] || !f->update_beta[k]) {
      mem_free(a, &f->update_index[k]);
      mem_free(a, &f->update_w[k]);
      mem_free(a, &f->update_beta[k]);
      f->update_capacity[k] = 0;
      return VRNERR_NO_MEMORY;
    }
    f->update_capacity[k] = h;
  }
  f->update_len[k] = h;
  int32_t *idx = f->update_index[k];
  double *w = f->update_w[k], *beta = f->update_beta[k];
  int64_t t = 0;
  for (int32_t p = 0; p < dim; ++p) {
    if (v[p] == 0.0) continue;
    idx[t] = p;
    w[t] = v[p];
    // diag_ref follows the pivots' scale through the updates. It is the yardstick for the zero
    // test below and for the zero-pivot rule in the solves.
    f->diag_ref[p] += theta * v[p] * v[p];
    ++t;
  }
  // th is the weight left for the remaining positions. With θ = 1, pivots 4, 1 and w = 2, 1: the
  // first pivot becomes 8, β 0.25 and th 0.5; the second pivot becomes 1.5.
  double th = theta;
  for (int64_t i = 0; i < h; ++i) {
    const int32_t p = idx[i];
    const double d = f->pivots[p], wi = w[i];
    const double dbar = d + th * wi * wi;
    // A new pivot that is negligible against diag_ref is set to exactly 0, which the solves test
    // for. β = 0 takes the position out of later sums, and th passes on unchanged.
    if (std::fabs(f->diag_ref[p] + 1e-10) * 1.84e-15 > std::fabs(dbar)) {
      f->pivots[p] = 0.0;
      beta[i] = 0.0;
      continue;
    }
    f->pivots[p] = dbar;
    if (d != 0.0) {
      beta[i] = th * wi / dbar;
      th = th * d / dbar;
    } else {
      // With an old pivot of 0 the formulas reduce to β = 1/w and a remaining weight of 0, so
      // later nonzero pivots keep their values. w is nonzero here because only nonzeros were
      // collected.
      beta[i] = 1.0 / wi;
      th = 0.0;
    }
  }
  ++f->num_updates;
  clk_charge(ctr, u64(dim) + 2 * u64(dim) + 6 * u64(h));
  return 0;
}

int bar_update_factor_column(Environment *env, BarrierWorkspace *ws, int32_t column, double *work, double theta) {
  const BarrierProblemData *d = ws->data;
  const SupernodalFactor *f = ws->factor;
  const int32_t dim = f->dim;
  // The whole vector has to be cleared, since the update reads all dim entries and its previous
  // use left a solved vector there. On return `work` again holds such a vector, not the column.
  std::memset(work, 0, sizeof(double) * static_cast<size_t>(dim > 0 ? dim : 0));
  const bool mapped = ws->dense && ws->dense->dense_mode == 2;
  const int64_t b = d->matbeg[column], e = d->matend[column];
  for (int64_t k = b; k < e; ++k) {
    const int32_t row = d->matind[k];
    // In mode 2 matind holds row numbers, so they go through iperm; otherwise they are factor
    // positions already.
    work[mapped ? f->iperm[row] : row] = d->matval[k];
  }
  clk_charge(env_counter(env), 2 * u64(e - b) + u64(dim));
  return bar_update_factor_vector(env, ws, work, theta);
}

int bar_update_factor_pair(Environment *env, BarrierWorkspace *ws, int32_t a) {
  // v vᵀ of a's cone, then −θ² a_a a_aᵀ of its head column, both through the
  // state's work vector (positions are factor positions: in cone mode the
  // rows are renumbered, never mapped).
  const BarrierProblemData *d = ws->data;
  const BarrierConeState *c = ws->state ? ws->state->cone : nullptr;
  if (!c || !c->cone_row_beg) return VRNERR_UNSUPPORTED_OPERATION;
  // The cone is found by a linear search for the one whose first member is `a`; a column that
  // heads no cone is refused before the factor is touched.
  int32_t k = 0;
  while (k < d->num_cones && d->cone_ind[d->cone_beg[k]] != a) ++k;
  if (k == d->num_cones) return VRNERR_UNSUPPORTED_OPERATION;
  const int32_t dim = ws->factor->dim;
  double *work = ws->state->work_vector;
  std::memset(work, 0, sizeof(double) * static_cast<size_t>(dim > 0 ? dim : 0));
  const int64_t b = c->cone_row_beg[k], e = c->cone_row_beg[k + 1];
  for (int64_t t = b; t < e; ++t)
    if (c->cone_rows[t] < dim) work[c->cone_rows[t]] = c->cone_vec[t];
  clk_charge(env_counter(env), 3 * u64(e - b) + u64(dim) + u64(k));
  // The positive part goes in first, so that the subtraction meets a matrix already holding it. If
  // the second update fails, this one remains in the factor.
  int st = bar_update_factor_vector(env, ws, work, 1.0);
  if (st) return st;
  // The first update left its solved vector in `work`, so it is cleared before the head's column
  // is loaded. Rows at or beyond dim lie outside the factor and are left out of both vectors.
  std::memset(work, 0, sizeof(double) * static_cast<size_t>(dim > 0 ? dim : 0));
  for (int64_t t = d->matbeg[a]; t < d->matend[a]; ++t)
    if (d->matind[t] < dim) work[d->matind[t]] = d->matval[t];
  clk_charge(env_counter(env), 3 * u64(d->matend[a] - d->matbeg[a]) + u64(dim));
  return bar_update_factor_vector(env, ws, work, -c->theta2[a]);
}
