// sep_rlt: reformulation-linearisation cuts over the product columns of a
// linearised quadratic objective (see sep_rlt.h).
#include "mip/cuts/sep_rlt.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/kernel.h"
#include "mip/records/cut_pool.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

int qc_separate_rlt_cuts(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, SeparationContext *ctx,
                         MipSearchRecord *search, int cut_limit, int64_t nnz_limit, CutPool *pool, int slot,
                         int global, int *cuts_added, int64_t *nnz_added) {
  *cuts_added = 0;
  *nnz_added = 0;
  vrnlp *owner = mip ? mip->quad_problem : nullptr;
  const MipQuadData *q = owner ? owner->quad_data : nullptr;
  if (cut_limit < 1 || nnz_limit < 1 || !ctx || !q || !q->prod_beg || !pool) return 0;
  int st = cut_load_sep_context(env, ctx, problem, node_lp, mip, search);
  if (st) return st;
  if (ctx->nrows <= 0) return 0;
  const double *lb = ctx->lb, *ub = ctx->ub;
  if (!global) {
    if ((st = cut_prepare_variable_bounds(env, ctx, mip, node_lp, search))) return st;
    if (ctx->node_lb && ctx->node_ub) lb = ctx->node_lb, ub = ctx->node_ub;
  }
  const int n = ctx->ncols;
  const int n0 = std::max(0, std::min({q->ncols, n - q->nadded, n}));
  const double *x = ctx->x;
  int32_t *map = mem_alloc_n<int32_t>(env, std::max(n, 1));
  int32_t *ind = mem_alloc_n<int32_t>(env, static_cast<int64_t>(n0) + 1);
  double *val = mem_alloc_n<double>(env, static_cast<int64_t>(n0) + 1);
  if (!map || !ind || !val) {
    mem_free(env->allocator, &map);
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &val);
    return VRNERR_NO_MEMORY;
  }
  std::fill(map, map + n, -1);
  uint64_t work = static_cast<uint64_t>(n);
  CutSet *local = search ? search->local_cut_set : nullptr;
  for (int j = 0; j < n0 && !st && *cuts_added < cut_limit && *nnz_added < nnz_limit; ++j) {
    const int cj = q->prod_cnt[j];
    if (cj == 0 || !(ub[j] - lb[j] > 1e-10)) continue;
    const int64_t b0 = q->prod_beg[j], b1 = b0 + cj;
    for (int64_t e = b0; e < b1; ++e)
      if (q->prod_ind[e] < n0) map[q->prod_ind[e]] = q->prod_col[e];
    work += 2 * static_cast<uint64_t>(cj);
    const bool nonneg = lb[j] >= 0, nonpos = ub[j] <= 0;
    const double sigma = nonpos ? -1.0 : 1.0;
    const char sense_a = nonneg ? 'L' : 'G', sense_b = nonneg ? 'G' : 'L';
    for (int r = 0; r < ctx->nrows && !st && *cuts_added < cut_limit && *nnz_added < nnz_limit; ++r) {
      work += 3;
      const char s = ctx->row_sense[r];
      if (s != 'L' && s != 'G' && s != 'E') continue;
      // The row's structural entries (the slack entry of an inequality row
      // is left out).
      int64_t end = ctx->row_end[r];
      while (end > ctx->row_beg[r] && ctx->row_ind[end - 1] >= n) --end;
      const int64_t m = end - ctx->row_beg[r];
      if (m - 5 > cj || 0.9 * static_cast<double>(m) > cj) continue;
      if (s != 'E' && !nonneg && !nonpos) continue;
      ++work;
      double rhs = ctx->row_rhs[r], lhs = 0, sum_a = 0, sum_b = 0, amin = 1e300, amax = 0;
      bool use_a = true, use_b = true, abandoned = false;
      int count = 0, free_terms = 0;
      for (int64_t p = ctx->row_beg[r]; p < end && !abandoned; ++p) {
        const int k = ctx->row_ind[p];
        const double a = ctx->row_val[p];
        work += 5;
        if (ub[k] - lb[k] <= 1e-10) {
          rhs -= a * lb[k];
          continue;
        }
        if (map[k] >= 0) {
          ind[count] = map[k];
          val[count++] = a;
          lhs += a * x[map[k]];
          amin = std::min(amin, std::fabs(a));
          amax = std::max(amax, std::fabs(a));
          work += 3;
          continue;
        }
        if (!nonneg && !nonpos) {
          abandoned = true;
          break;
        }
        ++free_terms;
        // a x_k within [min, max] of a l_k and a u_k; a bound beyond 1e7
        // counts as infinite and disables the sum that needs it.
        const bool low_inf = lb[k] <= -1e7, up_inf = ub[k] >= 1e7;
        const double al = a * lb[k], au = a * ub[k];
        const bool b_needs_low = a <= 0;  // the larger of a l_k, a u_k
        if (b_needs_low ? low_inf : up_inf) use_b = false;
        else sum_b += std::max(al, au);
        if (b_needs_low ? up_inf : low_inf) use_a = false;
        else sum_a += std::min(al, au);
        if (!use_a && !use_b) abandoned = true;
      }
      if (abandoned || count == 0) continue;
      char sense = 0;
      double c = 0;
      const double xj = x[j];
      if (s == 'E' && free_terms == 0) {
        if (lhs != rhs * xj) {
          c = -rhs;
          lhs += c * xj;
          if (std::fabs(lhs) / amax > 1e-5) sense = 'E';
        }
      } else {
        bool tried_a = false;
        if (use_a && (s == 'L' || s == 'E')) {
          tried_a = true;
          if ((lhs - xj * (rhs - sum_a)) * sigma > 0) {
            c = -(rhs - sum_a);
            const double v = lhs + c * xj;
            if (sigma * v / amax > 1e-5) sense = sense_a;
            else tried_a = false;
          } else {
            tried_a = false;
          }
        }
        if (!sense && use_b && (s == 'G' || (s == 'E' && !tried_a))) {
          if ((xj * (rhs - sum_b) - lhs) * sigma > 0) {
            c = -(rhs - sum_b);
            const double v = lhs + c * xj;
            if (-sigma * v / amax > 1e-5) sense = sense_b;
          }
        }
      }
      if (!sense) continue;
      int nnz = count;
      if (std::fabs(c) > 1e-13) {
        ind[nnz] = j;
        val[nnz++] = c;
        amin = std::min(amin, std::fabs(c));
        amax = std::max(amax, std::fabs(c));
      }
      if (amax / amin > 1e6) continue;
      work += 2;
      int duplicate = 0, position = -1, rejected = 0;
      if (global) {
        st = cut_add_to_slot(env, pool, slot, CUT_RLT, 1, nnz, sense, 0.0, 1e75, ind, val, &duplicate, &position,
                             &rejected);
      } else {
        if (!local && search && (st = cut_create_cutset(env, 1000, 10000, -2, 0, nullptr, &search->local_cut_set)))
          break;
        local = search ? search->local_cut_set : nullptr;
        if (local)
          st = cut_add_to_cutset(env, local, CUT_RLT, 1, nnz, sense, 0.0, 1e75, ind, val, &duplicate, &position,
                                 &rejected);
      }
      if (!st && position >= 0 && !duplicate) {
        ++*cuts_added;
        *nnz_added += nnz;
      }
    }
    for (int64_t e = b0; e < b1; ++e)
      if (q->prod_ind[e] < n0) map[q->prod_ind[e]] = -1;
  }
  clk_charge(env_counter(env), work);
  mem_free(env->allocator, &map);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return st;
}
