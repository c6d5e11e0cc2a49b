// dnorms: the dual steepest-edge record and its initial norms.
//
// For basis position i, rho_i = e_i' B^-1 and alpha_i = rho_i N (the pivot
// row).  The slack-space norm is w_i = ||rho_i||^2, the full norm
// w_i = 1 + ||rho_i||^2 + ||alpha_i||^2.  A row k of B with a single entry a
// (at position p) gives rho_p = e_k / a without a solve; every other position
// costs one BTRAN (and one pivot row for full norms).
#include <cstdint>
#include <cstring>

#include "lpopt/dualopt.h"
#include "lu/lu.h"
#include "problem/load.h"
#include "problem/ouris.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "runtime/workvec.h"
#include "simplex/dprice.h"
#include "simplex/price.h"

namespace {

inline int64_t round16(int64_t b) { return (b + 15) & ~int64_t{15}; }

// Releases the largest-infeasibility record, taking back its row list from
// the DualState when it was lent out.
void release_full_pricing(Environment *env, DualState *ds) {
  if (!ds->full_pricing) return;
  if (ds->row_list == ds->full_pricing->row_list) {
    ds->row_list = nullptr;
    ds->row_list_size = 0;
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&ds->full_pricing));
}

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

// Squared length of the last BTRAN.
double rho_sq(const PackedVector &rho) {
  double s = 0;
  for (int k = 0; k < rho.count; ++k) s += rho.values[k] * rho.values[k];
  return s;
}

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
  const double s = rho_sq(J.ds->leaving_row);
  clk_charge(J.wc, static_cast<uint64_t>(J.ds->leaving_row.count));
  return s != 0 ? s : 1e-13;
}

// ||rho_i||^2 + 1 + ||alpha_i||^2 (1e-13 for an exact 0); alpha_i only when the
// problem holds a current row copy.
double full_norm(NormJob &J, int i) {
  lu_btran_unit_of_variant(J.lp->factor, &J.ds->leaving_row, i, J.wc);
  double s = rho_sq(J.ds->leaving_row) + 1.0;
  clk_charge(J.wc, static_cast<uint64_t>(J.ds->leaving_row.count));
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
  const int64_t cols = J.nu > 0 ? J.nu : 1, rows = J.m > 0 ? J.m : 1;
  double *bycol = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(cols + rows), sizeof(double)));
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
    mem_free(env->allocator, reinterpret_cast<void **>(&bycol));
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
DualNormData *spx_alloc_dual_norm_record(Environment *env, DualState *ds, int m) {
  const int64_t mm = m > 0 ? m : 1;
  const int64_t heap = static_cast<int64_t>(util_candidate_heap_bytes(mm));
  const int64_t bytes = round16(sizeof(DualNormData)) + 3 * round16(8 * mm) + round16(4 * (mm + 1)) + heap;
  char *b = static_cast<char *>(mem_calloc(env->allocator, 1, static_cast<size_t>(bytes)));
  if (!b) return nullptr;
  DualNormData *r = reinterpret_cast<DualNormData *>(b);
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
  if (m > 0) r->norms[0] = -1.0;
  return r;
}

int spx_init_dual_norms(Environment *env, vrnlp *lp) {
  DualState *ds = lp ? lp->dual_state : nullptr;
  if (!ds) return 0;
  const int m = lp->data->nrows;
  release_full_pricing(env, ds);
  DualNormData *r = ds->dual_norms;
  if (!r) {
    r = spx_alloc_dual_norm_record(env, ds, m);
    if (!r) {
      // Without the record the pricing cannot run: the row copy built for it
      // goes too, so nothing is left half made.
      spx_free_row_copy(env, lp);
      return 1001;
    }
    ds->dual_norms = r;
  }
  if (env->lp_params->advind == 0) util_restart_candidate_heap(&r->heap);
  ds->row_list = r->row_list;
  ds->row_list_size = m;
  r->type = ds->pricing_mode;
  r->stale = 1;
  r->lead_word = 0;
  r->lead_int_a = r->lead_int_b = -1;
  if (r->type == 5) {
    r->approximate = 1;
  } else if (r->type >= 1 && r->type <= 4) {
    r->approximate = 0;
  } else if (r->type == 0) {
    // Unit-structure problems whose right-hand side has a +-1 update without tau.
    lp_test_unit_structure(lp);
    if (lp->data->unit_structure == 1) r->approximate = 1;
  }
  return 0;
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
