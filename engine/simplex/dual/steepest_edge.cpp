// dnorms: the dual steepest-edge norms: the initial norms, the entering
// FTRAN with the update vector tau, and the norm updates after each pivot.
//
// For basis position i, rho_i = e_i' B^-1 and alpha_i = rho_i N (the pivot
// row).  The slack-space norm is w_i = ||rho_i||^2, the full norm
// w_i = 1 + ||rho_i||^2 + ||alpha_i||^2.  A row k of B with a single entry a
// (at position p) gives rho_p = e_k / a without a solve; every other position
// costs one BTRAN (and one pivot row for full norms).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/services.h"
#include "simplex/dual/pricing.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/row_copy.h"

namespace {

inline int64_t round16(int64_t b) { return (b + 15) & ~int64_t{15}; }

// Everything the norm computations share.
struct NormJob {
  Environment *env;
  vrnlp *lp;
  DualState *ds;
  DualNormData *rec;
  WorkCounter *wc;
  int m, nu, n;        // rows, user columns, structural columns
  const int32_t *head;
  int *stop_flag;      // null: no polling
  bool stopped;        // the termination check asked to stop
};

// Squared length of a pivot row, by its list when it has one.
double row_sq(const WorkVector &v) {
  double s = 0;
  if (v.listed >= 0) {
    for (int k = 0; k < v.listed; ++k) s += v.values[v.positions[k]] * v.values[v.positions[k]];
  } else {
    for (int j = 0; j < v.dimension; ++j) s += v.values[j] * v.values[j];
  }
  return s;
}

// ||rho_i||^2 (1e-13 for an exact 0).
double slack_norm(NormJob &J, int i) {
  lu_btran_unit_of_variant(J.lp->factor, &J.ds->leaving_row, i, J.wc);
  const double s = util_sum_squares_packed_vector(&J.ds->leaving_row, J.wc);
  return s != 0 ? s : 1e-13;
}

// ||rho_i||^2 + 1 + ||alpha_i||^2 (1e-13 for an exact 0); alpha_i only when the
// problem holds a current row copy.
double full_norm(NormJob &J, int i) {
  lu_btran_unit_of_variant(J.lp->factor, &J.ds->leaving_row, i, J.wc);
  double s = util_sum_squares_packed_vector(&J.ds->leaving_row, J.wc) + 1.0;
  const NonbasicRowCopy *rc = J.lp->row_copy;
  if (rc && rc->valid && J.ds->pivot_row.values && J.ds->pivot_row.dimension >= J.lp->data->nlogical_end) {
    spx_compute_pivot_row(&J.ds->pivot_row, &J.ds->leaving_row, rc, J.lp->solinfo->cstat, nullptr, J.wc);
    s += row_sq(J.ds->pivot_row);
    clk_charge(J.wc, static_cast<uint64_t>(J.ds->pivot_row.listed >= 0 ? J.ds->pivot_row.listed
                                                                       : J.ds->pivot_row.dimension));
  }
  return s != 0 ? s : 1e-13;
}

// Sum of the squares of row k of the row copy (0 without a current copy).
double copy_row_sq(const vrnlp *lp, int k) {
  const NonbasicRowCopy *rc = lp->row_copy;
  if (!rc || !rc->valid || k < 0 || k >= rc->row_count) return 0;
  double s = 0;
  for (int64_t p = rc->row_begin[k]; p < rc->row_end[k]; ++p) s += rc->entry_value[p] * rc->entry_value[p];
  return s;
}

// The slack row of a logical or artificial column.
int slack_row_of(const ProblemData *d, int h) { return d->slackrow[h - d->ncols_ext]; }

// Polls the termination check after one solve; true when the loop must end.
bool poll_stop(NormJob &J) {
  if (!J.stop_flag) return false;
  if (env_check_termination(J.env) == 0) return false;
  *J.stop_flag = 1;
  J.stopped = true;
  return true;
}

// Rows of B with a single entry: for each such row k, the position p of its
// entry and the entry's value give norms[p] := f(value, k).  Positions left
// -1.0 (no single-entry row) need a solve.  False when the temporary arrays
// cannot be had (every position then needs a solve).
template <class F> bool singleton_norms(NormJob &J, double *w, double fill, F &&f) {
  const int m = J.m;
  const int64_t mm = m > 0 ? m : 1;
  char *blk = static_cast<char *>(
      mem_calloc(J.env->allocator, 1, static_cast<size_t>(2 * round16(4 * mm) + round16(8 * mm))));
  for (int i = 0; i < m; ++i) w[i] = fill;
  clk_charge(J.wc, 2 * static_cast<uint64_t>(m));
  if (!blk) return false;
  int *count = reinterpret_cast<int *>(blk);
  int *where = reinterpret_cast<int *>(blk + round16(4 * mm));
  double *value = reinterpret_cast<double *>(blk + 2 * round16(4 * mm));
  int64_t walked = 0;
  for (int p = 0; p < m; ++p) {
    PackedVector a;
    util_get_matrix_column(J.lp, J.head[p], &a);
    for (int k = 0; k < a.count; ++k) {
      const int r = a.indices[k];
      count[r] += 1;
      where[r] = p;
      value[r] = a.values[k];
    }
    walked += a.count;
  }
  for (int k = 0; k < m; ++k)
    if (count[k] == 1 && value[k] != 0) w[where[k]] = f(value[k], k);
  clk_charge(J.wc, 3 * static_cast<uint64_t>(walked) + 2 * static_cast<uint64_t>(m));
  mem_free(J.env->allocator, reinterpret_cast<void **>(&blk));
  return true;
}

// Norms from the start's stored pairs; positions without a usable stored norm
// (below 1e-10, NaN included) are computed anew by the pricing type.
void norms_from_start(NormJob &J, const StartRecord *sr, int type) {
  Environment *env = J.env;
  const ProblemData *d = J.lp->data;
  const bool show = env->lp_params->simdisplay != 0;
  double *w = J.rec->norms;
  if (show && J.lp->solinfo->itcnt == 0) {
    msg_printf(env, env->channel_ptr[2], "Reinitializing dual norms . . .\n");
    msg_flush_channel(env->channel_ptr[2]);
  }
  // Stored values by column (keys j >= 0) and by row (keys -1-r).
  // The array is the state's, zero between uses (made at the first use for
  // the state's dimensions; a later use clears only the keys it set).
  const int64_t cols = J.nu > 0 ? J.nu : 1, rows = J.m > 0 ? J.m : 1;
  DualState *ds = J.ds;
  const int64_t room = static_cast<int64_t>(ds->kept_structurals > 0 ? ds->kept_structurals : 1) +
                       (ds->kept_rows > 0 ? ds->kept_rows : 1);
  if (!ds->start_norm_work && cols + rows <= room)
    ds->start_norm_work = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(room), sizeof(double)));
  double *bycol = cols + rows <= room ? ds->start_norm_work : nullptr;
  for (int i = 0; i < J.m; ++i) w[i] = 0;
  if (bycol) {
    double *byrow = bycol + cols;
    for (int k = 0; k < sr->ndnorm; ++k) {
      const int key = sr->dnorm_head[k];
      if (key >= 0 && key < J.nu) bycol[key] = sr->dnorm[k];
      else if (key < 0 && -1 - key < J.m) byrow[-1 - key] = sr->dnorm[k];
    }
    for (int i = 0; i < J.m; ++i) {
      const int h = J.head[i];
      if (h < 0) continue;
      if (h < J.nu) w[i] = bycol[h];
      else if (h < J.n) w[i] = d->matcnt[h] > 0 ? byrow[d->matind[d->matbeg[h]]] : 0.0;
      else w[i] = byrow[slack_row_of(d, h)];
    }
    clk_charge(J.wc, 3 * static_cast<uint64_t>(sr->ndnorm) + 4 * static_cast<uint64_t>(J.m));
    for (int k = 0; k < sr->ndnorm; ++k) {
      const int key = sr->dnorm_head[k];
      if (key >= 0 && key < J.nu) bycol[key] = 0;
      else if (key < 0 && -1 - key < J.m) byrow[-1 - key] = 0;
    }
  }
  int64_t fresh = 0;
  for (int i = 0; i < J.m; ++i) {
    if (w[i] >= 1e-10) continue;
    ++fresh;
    if (type == 0 || type == 2 || type == 4 || type == 5) w[i] = slack_norm(J, i);
    else if (type == 3) w[i] = full_norm(J, i);
  }
  util_clear_work_vector(&J.ds->pivot_row, J.wc);
  clk_charge(J.wc, 4 * static_cast<uint64_t>(fresh));
  if (fresh > 0 && show) msg_printf(env, env->channel_ptr[2], "Computed %lld new norms.\n", static_cast<long long>(fresh));
  J.rec->norms_valid = 1;
}

}  // namespace

// One block: the record, q, the row list, the norms, tau and the heap's
// buffer, each array on a 16-byte boundary; zero filled, q stale, norms not
// yet valid.
namespace {

int64_t norm_record_bytes(int m) {
  const int64_t mm = m > 0 ? m : 1;
  const int64_t heap = static_cast<int64_t>(util_candidate_heap_bytes(mm));
  return round16(sizeof(DualNormData)) + 3 * round16(8 * mm) + round16(4 * (mm + 1)) + heap;
}

// Lays the record on a zeroed block for m rows: q stale, norms not yet valid.
DualNormData *lay_norm_record(char *b, DualState *ds, int m) {
  DualNormData *r = reinterpret_cast<DualNormData *>(b);
  const int64_t mm = m > 0 ? m : 1;
  b += round16(sizeof(DualNormData));
  r->infeasibility_sq = reinterpret_cast<double *>(b);
  b += round16(8 * mm);
  r->row_list = reinterpret_cast<int32_t *>(b);
  b += round16(4 * (mm + 1));
  r->norms = reinterpret_cast<double *>(b);
  b += round16(8 * mm);
  r->tau = reinterpret_cast<double *>(b);
  b += round16(8 * mm);
  util_init_candidate_heap(&r->heap, b, m, &ds->bias.weights);
  r->stale = 1;
  r->lead_int_a = r->lead_int_b = -1;
  r->norms_valid = 0;
  r->tau_pending = 1;
  r->approximate = 0;
  r->rows = static_cast<int32_t>(mm);
  if (m > 0) r->norms[0] = -1.0;
  return r;
}

}  // namespace

// One block: the record, q, the row list, the norms, tau and the heap's
// buffer, each array on a 16-byte boundary; zero filled, q stale, norms not
// yet valid.
DualNormData *spx_alloc_dual_norm_record(Environment *env, DualState *ds, int m) {
  char *b = static_cast<char *>(mem_calloc(env->allocator, 1, static_cast<size_t>(norm_record_bytes(m))));
  if (!b) return nullptr;
  return lay_norm_record(b, ds, m);
}

DualNormData *spx_relay_dual_norm_record(DualNormData *r, DualState *ds, int m) {
  char *b = reinterpret_cast<char *>(r);
  // q is stale (recomputed before use), the norms are set by their
  // initialisation, the row list is filled before it is read and the heap is
  // emptied; tau is zero between pivots, as at creation.
  std::memset(static_cast<void *>(r), 0, sizeof(DualNormData));
  lay_norm_record(b, ds, m);
  std::memset(r->tau, 0, sizeof(double) * static_cast<size_t>(m > 0 ? m : 1));
  return r;
}

namespace {

// The full norms into norms; the job's stop state is the caller's.
void full_norms(NormJob &J, double *norms) {
  Environment *env = J.env;
  vrnlp *lp = J.lp;
  DualState *ds = J.ds;
  if (env->lp_params->simdisplay != 0) {
    msg_printf(env, env->channel_ptr[2], "Initializing dual full norms . . .\n");
    msg_flush_channel(env->channel_ptr[2]);
  }
  singleton_norms(J, norms, 0.0, [&](double a, int k) { return (1.0 + copy_row_sq(lp, k)) / (a * a) + 1.0; });
  for (int i = 0; i < J.m; ++i) {
    if (norms[i] >= 1) continue;
    norms[i] = full_norm(J, i);
    if (poll_stop(J)) break;
  }
  util_clear_work_vector(&ds->pivot_row, J.wc);
  clk_charge(J.wc, 4 * static_cast<uint64_t>(J.m));
}

}  // namespace

void spx_invalidate_dual_norms(vrnlp *lp) {
  if (lp && lp->dual_state && lp->dual_state->dual_norms) lp->dual_state->dual_norms->norms_valid = 0;
}

void spx_compute_dual_full_norms(Environment *env, vrnlp *lp, double *norms, int *stop_flag) {
  DualState *ds = lp ? lp->dual_state : nullptr;
  if (!ds || !lp->solinfo || !lp->solinfo->head || !norms || !lp->factor || !lp_has_factor(lp)) return;
  NormJob J{env, lp, ds, ds->dual_norms, env_counter(env), lp->data->nrows, lp->data->ncols, lp->data->ncols_ext,
            lp->solinfo->head, stop_flag, false};
  full_norms(J, norms);
}

void spx_compute_dual_norms(Environment *env, vrnlp *lp, int use_start, int *stop_flag) {
  DualState *ds = lp ? lp->dual_state : nullptr;
  DualNormData *r = ds ? ds->dual_norms : nullptr;
  if (!r || r->norms_valid) return;
  // The norms need the basis head, and every computed one a factor.
  SolutionInfo *si = lp->solinfo;
  if (!si || !si->head) return;
  const ProblemData *d = lp->data;
  NormJob J{env, lp, ds, r, env_counter(env), d->nrows, d->ncols, d->ncols_ext, si->head, stop_flag, false};
  const int type = ds->pricing_mode;
  const bool factored = lp->factor && lp_has_factor(lp);
  const StartRecord *sr = lp->start;
  double *w = r->norms;
  if (use_start && factored && sr && sr->ndnorm > 0 && sr->dnorm && sr->dnorm_head) {
    norms_from_start(J, sr, type);
    return;
  }
  if (type == 4 || ((type == 0 || type == 5) && ds->norms_from_start)) {
    for (int i = 0; i < J.m; ++i) w[i] = 1.0;
    clk_charge(J.wc, static_cast<uint64_t>(J.m));
    r->norms_valid = 1;
    return;
  }
  bool slack_basis = true;
  for (int i = 0; i < J.m && slack_basis; ++i) slack_basis = J.head[i] >= J.n;
  clk_charge(J.wc, static_cast<uint64_t>(J.m));
  if (type == 0 || type == 2 || type == 5) {
    if (slack_basis) {
      for (int i = 0; i < J.m; ++i) w[i] = 1.0;
      clk_charge(J.wc, static_cast<uint64_t>(J.m));
    } else {
      if (!factored) return;
      if (env->lp_params->simdisplay != 0) {
        msg_printf(env, env->channel_ptr[2], "Initializing dual steep norms . . .\n");
        msg_flush_channel(env->channel_ptr[2]);
      }
      // Without the temporary arrays every position is left -1.0 and solved.
      singleton_norms(J, w, -1.0, [](double a, int) { return 1.0 / (a * a); });
      for (int i = 0; i < J.m; ++i) {
        if (w[i] >= 0) continue;
        w[i] = slack_norm(J, i);
        if (poll_stop(J)) break;
      }
      clk_charge(J.wc, 4 * static_cast<uint64_t>(J.m));
    }
  } else if (type == 3) {
    if (slack_basis) {
      for (int p = 0; p < J.m; ++p) w[p] = 2.0 + copy_row_sq(lp, slack_row_of(d, J.head[p]));
      clk_charge(J.wc, 4 * static_cast<uint64_t>(J.m));
    } else {
      if (!factored) return;
      full_norms(J, w);
    }
  }
  if (!J.stopped) r->norms_valid = 1;
}

// ---------------------------------------------------------------------------
// The entering column with tau, and the norm updates of one pivot.
//
// For the pivot at position r with entering column q, a = B^-1 a_q (the
// entering FTRAN) and rho = e_r' B^-1.  Slack-space norms: row i of the new
// inverse is rho_i - (a_i / a_r) rho, so with tau = B^-1 rho'
//   w_i' = w_i - 2 (a_i / a_r) tau_i + (a_i / a_r)^2 ||rho||^2,  w_r' = ||rho||^2 / a_r^2.
// Full norms: the same over [B^-1, B^-1 N] with tau = B^-1 (rho - sum_j alpha_rj a~_j),
// a~_j the column as the row copy keeps it.  tau is all zero between pivots;
// tau_pending is 1 until the next entering FTRAN has solved it.

namespace {

// Clears tau at every position.
void clear_tau(DualNormData *rec, int m, WorkCounter *wc) {
  if (m <= 0) return;
  std::memset(rec->tau, 0, sizeof(double) * static_cast<size_t>(m));
  clk_charge(wc, 2 * static_cast<uint64_t>(m));
}

// Clears tau at the listed positions of the entering FTRAN (all of them
// without a list).
void clear_tau_listed(DualNormData *rec, const WorkVector *ftran, int m, WorkCounter *wc) {
  if (ftran->listed < 0) {
    clear_tau(rec, m, wc);
    return;
  }
  for (int k = 0; k < ftran->listed; ++k) rec->tau[ftran->positions[k]] = 0;
  clk_charge(wc, 2 * static_cast<uint64_t>(ftran->listed));
}

// Every norm 1.0 and the heap emptied (the norms drifted).
void reset_norms(DualNormData *rec, int m, WorkCounter *wc) {
  for (int i = 0; i < m; ++i) rec->norms[i] = 1.0;
  util_reset_candidate_heap(&rec->heap);
  clk_charge(wc, 2 * static_cast<uint64_t>(m));
}

// Whether this iteration samples the work of the paired solve: only for the
// record the DualState prices with, by its sampling rule.
bool sampled_iteration(const vrnlp *lp, const DualNormData *rec) {
  return rec->type == 0 && lp->dual_state && lp->dual_state->dual_norms == rec && spx_is_sampling_iteration(lp);
}

// The full type's tau right-hand side into tau (zero on entry): rho minus the
// pivot row's columns times their values, column by column for a sparse
// pivot row, row by row through the row copy for a dense one.  True when it
// went row by row (the right-hand side is then dense).
bool full_tau_rhs(DualNormData *rec, const vrnlp *lp, const PackedVector *rho, const WorkVector *prow,
                  WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, N = d->nlogical_end, n = d->ncols_ext;
  const int32_t *st = lp->solinfo->cstat;
  double *t = rec->tau;
  for (int k = 0; k < rho->count; ++k) t[rho->indices[k]] = rho->values[k];
  int64_t walked = rho->count;
  if (!prow || !prow->values) {
    clk_charge(wc, 3 * static_cast<uint64_t>(walked));
    return false;
  }
  const NonbasicRowCopy *rc = lp->row_copy;
  const bool sparse = prow->listed >= 0 && static_cast<double>(prow->listed) < 0.75 * static_cast<double>(N - m);
  const bool by_rows = !sparse && rc && rc->valid && rc->row_count == m;
  if (by_rows) {
    const bool blocked = rc->block_count > 0;
    for (int k = 0; k < m; ++k) {
      double s = t[k];
      for (int64_t p = rc->row_begin[k]; p < rc->row_end[k]; ++p) {
        const int j = rc->entry_column[p];
        const double al = prow->values[j];
        if (al == 0) continue;
        // The blocked layout keeps the coefficients as they are.
        const double v = blocked && j < n && st[j] == 2 ? -rc->entry_value[p] : rc->entry_value[p];
        s -= al * v;
      }
      t[k] = s;
      walked += rc->row_end[k] - rc->row_begin[k];
    }
  } else {
    const int count = prow->listed >= 0 ? prow->listed : prow->dimension;
    for (int e = 0; e < count; ++e) {
      const int j = prow->listed >= 0 ? prow->positions[e] : e;
      const double al = prow->values[j];
      if (al == 0 || j >= d->ncols_total || st[j] == 1) continue;
      PackedVector col;
      util_get_matrix_column(lp, j, &col);
      const double f = j < n && st[j] == 2 ? -al : al;
      for (int k = 0; k < col.count; ++k) t[col.indices[k]] -= f * col.values[k];
      walked += col.count;
    }
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(walked));
  return by_rows;
}

// Full update of the norms 1 + ||rho_i||^2 + ||alpha_i||^2 (type 3).
void full_update(DualNormData *rec, int q, const WorkVector *ftran, int r, const PackedVector *rho,
                 const WorkVector *prow, vrnlp *lp, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  const BasisHeader *bh = lp->basis_header;
  double arq = prow && prow->values && q < prow->dimension ? prow->values[q] : 0.0;
  if (!(std::fabs(arq) >= 1e-10)) arq = arq < 0 ? -1e-10 : 1e-10;
  const double f = lp->solinfo->cstat[q] == 2 ? 1.0 / arq : -1.0 / arq;
  const double e = bh && bh->leaving >= 0 && bh->leaving < d->nlogical_end ? 1.0 : 0.0;
  double row_sq_sum = util_sum_squares_packed_vector(rho, wc);
  if (prow && prow->values) row_sq_sum += util_sum_squares_work_vector(prow, wc);
  double wr = f * f * (row_sq_sum + e);
  if (!(wr >= 1)) wr = 1;
  if (wr > 1e37) wr = 1e37;
  double *w = rec->norms;
  const double *a = ftran->values;
  const double *tau = rec->tau;
  const int listed = ftran->listed;
  if (listed >= 0 && listed < m / 2) {
    for (int k = 0; k < listed; ++k) {
      const int i = ftran->positions[k];
      const double ai = a[i];
      double wi = (wr * ai - 2 * f * tau[i]) * ai + w[i];
      if (wi < 1) wi = f * f * ai * ai + 1;
      w[i] = wi;
    }
    w[r] = wr;
    clk_charge(wc, 5 * static_cast<uint64_t>(listed));
  } else {
    const int count = listed >= 0 ? listed : m;
    for (int k = 0; k < count; ++k) {
      const int i = listed >= 0 ? ftran->positions[k] : k;
      const double ai = a[i];
      if (ai == 0) continue;
      w[i] = (wr * ai - 2 * f * tau[i]) * ai + w[i];
    }
    w[r] = wr;
    // The guard against norms below 1 in one pass; a position outside the
    // list that it raises changes its key, so the heap starts over then.
    bool outside = false;
    for (int i = 0; i < m; ++i) {
      if (w[i] >= 1) continue;
      outside = outside || a[i] == 0;
      w[i] = f * f * a[i] * a[i] + 1;
    }
    if (outside) util_reset_candidate_heap(&rec->heap);
    clk_charge(wc, 5 * static_cast<uint64_t>(count) + static_cast<uint64_t>(m));
  }
  clear_tau_listed(rec, ftran, m, wc);
  rec->tau_pending = 1;
}

}  // namespace

int spx_steep_entering_ftran(DualNormData *rec, WorkVector *ftran, vrnlp *lp, int entering, const PackedVector *rho,
                             const WorkVector *pivot_row, WorkCounter *counter) {
  if (!rec || !lp || !lp->factor || !ftran || entering < 0 || entering >= lp->data->ncols_total) return 0;
  LuFactor *f = lp->factor;
  const int m = lp->data->nrows;
  PackedVector a;
  util_get_matrix_column(lp, entering, &a);
  if (!rho) {
    lu_ftran_entering_of_variant(f, ftran, &a, counter);
    return 0;
  }
  if (rec->tau_pending == 0 && rec->approximate == 0) clear_tau(rec, m, counter);
  switch (rec->type) {
    case 0:
    case 5:
      if (sampled_iteration(lp, rec)) {
        // Both solves together, their work figures sampled for the choice
        // between the paired and the separate update.
        if (rec->approximate) clear_tau(rec, m, counter);
        int64_t wa = 0, wb = 0;
        lu_ftran_pair_counted_of_variant(f, ftran, &a, rec->tau, rho, &wa, &wb, counter);
        rec->paired_work_a += wa;
        rec->paired_work_b += wb;
        rec->paired_samples += 1;
      } else if (rec->approximate) {
        lu_ftran_entering_of_variant(f, ftran, &a, counter);
      } else {
        lu_ftran_pair_of_variant(f, ftran, &a, rec->tau, rho, counter);
      }
      break;
    case 2:
    case 4:
      lu_ftran_pair_of_variant(f, ftran, &a, rec->tau, rho, counter);
      break;
    case 3:
      if (full_tau_rhs(rec, lp, rho, pivot_row, counter)) lu_ftran_pair_dense_of_variant(f, ftran, &a, rec->tau, counter);
      else lu_ftran_pair_inplace_of_variant(f, ftran, &a, rec->tau, counter);
      break;
    default:
      lu_ftran_entering_of_variant(f, ftran, &a, counter);
      break;
  }
  rec->tau_pending = 0;
  return 0;
}

void spx_steep_update_norms(DualNormData *rec, int entering, const WorkVector *ftran, int leaving_position,
                            const PackedVector *rho, const WorkVector *pivot_row, vrnlp *lp, WorkCounter *counter) {
  if (!rec || !lp || !ftran || !ftran->values || !rho || !lp->solinfo) return;
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  if (leaving_position < 0 || leaving_position >= m || entering < 0 || entering >= d->ncols_total) return;
  const int type = rec->type;
  const bool solve_here = rec->tau_pending == 1 && rec->approximate == 0 && lp->factor;
  if (solve_here) {
    if (type == 0 || type == 2 || type == 4) {
      for (int k = 0; k < rho->count; ++k) rec->tau[rho->indices[k]] = rho->values[k];
      clk_charge(counter, 2 * static_cast<uint64_t>(rho->count));
      lu_ftran_dense_of_variant(lp->factor, rec->tau, rec->tau, counter);
    } else if (type == 3) {
      full_tau_rhs(rec, lp, rho, pivot_row, counter);
      lu_ftran_dense_of_variant(lp->factor, rec->tau, rec->tau, counter);
    }
  }
  if (type == 3) full_update(rec, entering, ftran, leaving_position, rho, pivot_row, lp, counter);
  else if (type == 0 || type == 2 || type == 4 || type == 5)
    spx_steep_update_norms_slack(rec, ftran, leaving_position, rho, lp, counter);
  if (solve_here) clear_tau(rec, m, counter);
}

void spx_steep_update_norms_slack(DualNormData *rec, const WorkVector *ftran, int leaving_position,
                                  const PackedVector *rho, vrnlp *lp, WorkCounter *counter) {
  if (!rec || !lp || !ftran || !ftran->values || !rho) return;
  const int m = lp->data->nrows;
  const int r = leaving_position;
  if (r < 0 || r >= m) return;
  double *w = rec->norms;
  const double *a = ftran->values;
  double c = util_sum_squares_packed_vector(rho, counter);
  if (c > 1e37) c = 1e37;
  const double arq = a[r];
  const int listed = ftran->listed >= 0 ? ftran->listed : m;
  auto position = [&](int k) { return ftran->listed >= 0 ? ftran->positions[k] : k; };
  if (arq == 0 || !std::isfinite(arq)) {
    // No usable pivot element: nothing to update from, unit norms again.
    reset_norms(rec, m, counter);
    if (!rec->approximate) {
      clear_tau_listed(rec, ftran, m, counter);
      rec->tau_pending = 1;
    }
    return;
  }
  if (rec->approximate) {
    if (w[r] > 10 * c) {
      reset_norms(rec, m, counter);
      return;
    }
    double cp = c / (arq * arq);
    if (cp > 1e37) cp = 1e37;
    for (int k = 0; k < listed; ++k) {
      const int i = position(k);
      const double v = cp * a[i] * a[i];
      if (v > w[i]) w[i] = v;
    }
    w[r] = cp > 1e-4 ? cp : 1e-4;
    clk_charge(counter, 4 * static_cast<uint64_t>(listed));
    return;
  }
  if (w[r] > 1000 * c) {
    reset_norms(rec, m, counter);
  } else {
    const double g = 1.0 / arq;
    const double *tau = rec->tau;
    for (int k = 0; k < listed; ++k) {
      const int i = position(k);
      const double o = a[i] * g;
      const double v = c * o * o + w[i] - 2 * o * tau[i];
      w[i] = v > 1e-4 ? v : 1e-4;
    }
    const double v = c * g * g;
    w[r] = v > 1e-4 ? v : 1e-4;
    clk_charge(counter, 5 * static_cast<uint64_t>(listed));
  }
  clear_tau_listed(rec, ftran, m, counter);
  rec->tau_pending = 1;
}

// The problem's invalidation table marks the dual norms stale through the
// problem's release table (problem/model/services.h).
namespace {
[[maybe_unused]] const bool kDualNormsReleaseInstalled = [] {
  lp_release_services.dual_norms_stale = spx_invalidate_dual_norms;
  return true;
}();
}  // namespace
