// sep_rlt: RLT cuts from the rows of the context and the product columns of
// the problem's MipQuadData (see sep_rlt.h).
#include "mip/cuts/sep_rlt.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kFixed = 1e-10;    // a column whose bounds differ by this is fixed
constexpr double kInfinite = 1e7;   // bounds at or beyond this do not bound a product
constexpr double kViolation = 1e-5; // relative violation a cut must exceed
constexpr double kRatio = 1e6;      // largest ratio of the product coefficients

// The cut of one row times x_j being formed: its product terms, then the
// term of x_j, and what the scan learnt about the row.
struct RltRow {
  int count = 0;          // terms of the cut
  double lhs = 0.0;       // the cut's left-hand side at the LP point
  double rhs = 0.0;       // b' (the fixed columns moved over)
  double sum_lo = 0.0;    // S_A: the smallest value of the bounded terms per unit of x_j
  double sum_hi = 0.0;    // S_B: the largest
  bool lo_ok = true, hi_ok = true;
  int unmatched = 0;      // terms without a product column
  double amin = 0.0, amax = 0.0;
};

}  // namespace

int qc_separate_rlt_cuts(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, SeparationContext *ctx,
                         MipSearchRecord *search, int max_cuts, int64_t max_nnz, CutPool *pool, int slot, int global,
                         int *out_cuts, int64_t *out_nnz) {
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  if (max_cuts < 1 || max_nnz < 1 || !ctx || !problem) return 0;
  const MipQuadData *q = problem->quad_data;
  if (!q || qc_has_mip_square_terms_only(problem) || !q->prod_beg) return 0;
  if (int st = cut_load_sep_context(env, ctx, problem, node_lp, mip, search)) return st;
  const int n = ctx->ncols, rows = ctx->nrows;
  const int n0 = n - q->nadded;
  // The record describes the columns before the appended ones; a context of
  // another shape is not the problem's.
  if (rows <= 0 || n0 <= 0 || n0 != q->ncols) return 0;
  const double *lb = ctx->lb, *ub = ctx->ub;
  if (!global) {
    if (int st = cut_prepare_variable_bounds(env, ctx, mip, node_lp, search)) return st;
    lb = ctx->node_lb;
    ub = ctx->node_ub;
  }
  if (!global && !search) return 0;
  if (global && !pool) return 0;
  MemBlock<int32_t> ind(env, n0 + 1), map(env, n);
  MemBlock<double> val(env, n0 + 1);
  if (!ind.p || !map.p || !val.p) return VRNERR_NO_MEMORY;
  WorkCounter *wc = env_counter(env);
  uint64_t units = n;
  std::fill(map.p, map.p + n, -1);
  const double *x = ctx->x;
  int added = 0;
  int64_t added_nnz = 0;
  int st = 0;
  for (int j = 0; j < n0 && st == 0 && added < max_cuts && added_nnz < max_nnz; ++j) {
    const int cj = q->prod_cnt[j];
    if (cj <= 0 || ub[j] - lb[j] <= kFixed) continue;
    const int64_t pb = q->prod_beg[j], pe = pb + cj;
    for (int64_t e = pb; e < pe; ++e) {
      const int k = q->prod_ind[e];
      if (k >= 0 && k < n0) map.p[k] = q->prod_col[e];
    }
    units += 2 * static_cast<uint64_t>(cj);
    const bool nonneg = lb[j] >= 0, nonpos = ub[j] <= 0, one_sign = nonneg || nonpos;
    const double sigma = nonpos ? -1.0 : 1.0;
    const char sense_a = nonneg ? 'L' : 'G';
    const char sense_b = nonneg ? 'G' : 'L';
    const double xj = x[j];
    // A binary x_j times its own entry is x_j itself (x_j² = x_j at every
    // integral point): that entry needs no product column.
    const char tj = ctx->ctype ? ctx->ctype[j] : 'C';
    const bool binary = map.p[j] < 0 && (tj == 'B' || (tj == 'I' && lb[j] == 0.0 && ub[j] == 1.0));
    // The rows that the products of x_j nearly cover: of their entries other
    // than x_j's own, at most 5 and at most a tenth without a product of x_j.
    auto covered = [cj](int64_t others) { return others - 5 <= cj && 0.9 * static_cast<double>(others) <= cj; };
    for (int r = 0; r < rows && st == 0; ++r) {
      units += 3;
      const char s = ctx->row_sense[r];
      const int64_t b = ctx->row_beg[r];
      int64_t e = ctx->row_end[r];
      if (s != 'E' && e > b && ctx->row_ind[e - 1] >= n) --e;
      const int64_t m = e - b;
      if (m <= 0 || !covered(m - 1)) continue;
      if (s != 'E' && !one_sign) continue;
      if (!covered(m)) {
        // Covered only when x_j is one of the entries.
        bool own = false;
        for (int64_t t = b; t < e && !own; ++t) own = ctx->row_ind[t] == j;
        units += static_cast<uint64_t>(m);
        if (!own) continue;
      }
      units += 1;
      RltRow row;
      row.rhs = ctx->row_rhs[r];
      bool abandoned = false;
      for (int64_t t = b; t < e && !abandoned; ++t) {
        const int k = ctx->row_ind[t];
        const double a = ctx->row_val[t];
        units += 5;
        if (k < 0 || k >= n) {
          abandoned = true;
          break;
        }
        if (ub[k] - lb[k] <= kFixed) {
          row.rhs -= a * lb[k];
          continue;
        }
        if (k == j && binary) {
          row.rhs -= a;
          continue;
        }
        const int p = map.p[k];
        if (p >= 0) {
          units += 3;
          ind.p[row.count] = p;
          val.p[row.count] = a;
          ++row.count;
          row.lhs += a * x[p];
          const double aa = std::fabs(a);
          row.amin = row.count == 1 ? aa : std::min(row.amin, aa);
          row.amax = std::max(row.amax, aa);
          continue;
        }
        if (!one_sign) {
          abandoned = true;
          break;
        }
        ++row.unmatched;
        const bool lk_inf = lb[k] <= -kInfinite, uk_inf = ub[k] >= kInfinite;
        // S_B takes the larger of a l_k and a u_k, S_A the smaller.
        const bool hi_inf = a > 0 ? uk_inf : lk_inf;
        const bool lo_inf = a > 0 ? lk_inf : uk_inf;
        if (hi_inf) row.hi_ok = false;
        else row.sum_hi += a > 0 ? a * ub[k] : a * lb[k];
        if (lo_inf) row.lo_ok = false;
        else row.sum_lo += a > 0 ? a * lb[k] : a * ub[k];
        if (!row.hi_ok && !row.lo_ok) abandoned = true;
      }
      if (abandoned || row.count == 0) continue;
      units += 2;
      char sense = 0;
      int nnz = row.count;
      double lhs = row.lhs;
      if (s == 'E' && row.unmatched == 0) {
        // The exact product row  sum a y = b' x_j.
        if (lhs != row.rhs * xj) {
          if (row.rhs != 0) {
            ind.p[nnz] = j;
            val.p[nnz] = -row.rhs;
            ++nnz;
            lhs -= row.rhs * xj;
          }
          if (std::fabs(lhs) / row.amax > kViolation) sense = 'E';
        }
      } else {
        // Variant A bounds the other terms from below (side +1), variant B
        // from above (side -1): the cut when the point is on the wrong side of
        // sum a y = (b' - S) x_j and the violation is large enough.
        auto variant = [&](double sum, double side, char vs) -> char {
          nnz = row.count;
          lhs = row.lhs;
          if (side * (lhs - xj * (row.rhs - sum)) * sigma <= 0) return 0;
          const double c = -(row.rhs - sum);
          if (std::fabs(c) > 1e-13) {
            ind.p[nnz] = j;
            val.p[nnz] = c;
            ++nnz;
            lhs += c * xj;
          }
          return side * sigma * lhs / row.amax > kViolation ? vs : 0;
        };
        if ((s == 'L' || s == 'E') && row.lo_ok) sense = variant(row.sum_lo, 1.0, sense_a);
        if (!sense && (s == 'G' || s == 'E') && row.hi_ok) sense = variant(row.sum_hi, -1.0, sense_b);
      }
      if (!sense || row.amax / row.amin > kRatio) continue;
      int dup = 0, rej = 0, pos = -1;
      if (global) {
        st = cut_add_to_slot(env, pool, slot, CUT_RLT, 1, nnz, sense, 0.0, 1e75, ind.p, val.p, &dup, &pos, &rej);
      } else {
        if (!search->local_cut_set) st = cut_create_cutset(env, 1000, 10000, -2, 0, nullptr, &search->local_cut_set);
        if (!st)
          st = cut_add_to_cutset(env, search->local_cut_set, CUT_RLT, 1, nnz, sense, 0.0, 1e75, ind.p, val.p, &dup,
                                 &pos, &rej);
      }
      if (st) break;
      if (!dup && !rej) {
        ++added;
        added_nnz += nnz;
        if (added >= max_cuts || added_nnz >= max_nnz) break;
      }
    }
    for (int64_t e = pb; e < pe; ++e) {
      const int k = q->prod_ind[e];
      if (k >= 0 && k < n0) map.p[k] = -1;
    }
  }
  clk_charge(wc, units);
  if (out_cuts) *out_cuts = added;
  if (out_nnz) *out_nnz = added_nnz;
  return st;
}
