// sep_zerohalf: zero-half cuts.
//
// Every row of the context becomes an integer row over the integer columns:
// columns at a bound and continuous columns go to the right-hand side (the
// continuous ones at the bound that keeps the side valid), the other integer
// columns are shifted to their nearer bound, the row is scaled by the inverse
// gcd of its coefficients and its right-hand side rounded down; its slack at
// the LP point is kept.  Reduced modulo 2 (odd coefficients, odd right-hand
// side) the rows, and one bound row per integer column, form a GF(2) system
// eliminated lightest first (weights: slacks and distances to the bounds).  A
// row that cancels completely names a combination of rows whose coefficients
// are all even; when its right-hand side is odd and its total slack small,
// half the combination rounded down cuts off the point.  The combination of
// the original context rows is handed to the cut kernel (complemented MIR),
// which derives the cut itself, so every cut is as valid as the kernel's
// rounding of a combination of the LP's rows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/cuts.h"
#include "mip/structure/gf2_elim.h"
#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/cut_selection.h"
#include "mip/cuts/combinatorial.h"
#include "mip/records/object.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kZhInf = 1e20;

struct ZeroHalfWork {
  Environment *env;
  // Columns.
  int32_t *cls = nullptr;        // [n] class of each column
  int32_t *compact = nullptr;    // [n] compact number, or -1
  int32_t *column_of = nullptr;  // [K] column of each compact column
  double *xbar = nullptr;        // [K] distance from the nearer bound
  double *range = nullptr;       // [K]
  // Usable rows.
  int32_t *row_of = nullptr;     // [U] context row
  double *scale = nullptr;       // [U] signed scale V
  double *irhs = nullptr;        // [U] integer right-hand side
  double *slack = nullptr;       // [U]
  int64_t *ent_begin = nullptr;  // [U + 1]
  int32_t *ent_col = nullptr;    // compact columns of the kept entries
  double *ent_val = nullptr;     // scaled coefficients
  // Scratch of one row.
  double *row_coef = nullptr;    // [K] zero between rows
  int32_t *row_list = nullptr;   // [K]
  double *gcd_buf = nullptr;     // [K]
  // Mod-2 data.
  uint8_t *parity = nullptr;
  double *weight = nullptr;
  int32_t *odd = nullptr;
  int32_t *order_pos = nullptr;
  int64_t *src_begin = nullptr;
  int32_t *src = nullptr;
  int32_t *tally = nullptr;
  int32_t *combo = nullptr;

  ~ZeroHalfWork() {
    Allocator *a = env->allocator;
    mem_free(a, &cls);
    mem_free(a, &compact);
    mem_free(a, &column_of);
    mem_free(a, &xbar);
    mem_free(a, &range);
    mem_free(a, &row_of);
    mem_free(a, &scale);
    mem_free(a, &irhs);
    mem_free(a, &slack);
    mem_free(a, &ent_begin);
    mem_free(a, &ent_col);
    mem_free(a, &ent_val);
    mem_free(a, &row_coef);
    mem_free(a, &row_list);
    mem_free(a, &gcd_buf);
    mem_free(a, &parity);
    mem_free(a, &weight);
    mem_free(a, &odd);
    mem_free(a, &order_pos);
    mem_free(a, &src_begin);
    mem_free(a, &src);
    mem_free(a, &tally);
    mem_free(a, &combo);
  }
};

inline bool odd_value(double v) {
  const double r = std::floor(std::fabs(v) + 0.5);
  return std::fmod(r, 2.0) == 1.0;
}

}  // namespace

namespace {

// The locals of cut_separate_zerohalf that its integer-row stage shares: the
// separation's own by reference, and the rows it keeps.
struct ZeroHalfFrame {
  Environment *&env;
  SeparationContext *&ctx;
  WorkCounter *&wc;
  const int &n;
  const int &rows;
  ZeroHalfWork &w;
  const bool &has_duals;
  const double &objsen;
  const double &feastol;
  int &K;
  int U = 0;
  int64_t used = 0;
  uint64_t charge = 0;
  int zh_integer_rows();
};

// The integer rows of cut_separate_zerohalf: every row over the compact
// columns, complemented and scaled onto integer coefficients, with its
// integer right-hand side and slack at the LP point.  0 or VRNERR_NO_MEMORY.
int ZeroHalfFrame::zh_integer_rows() {
  // Integer rows.
  int64_t entries_total = 0;
  for (int i = 0; i < rows; ++i) entries_total += ctx->row_end[i] - ctx->row_beg[i];
  w.row_of = mem_alloc_n<int32_t>(env, rows);
  w.scale = mem_alloc_n<double>(env, rows);
  w.irhs = mem_alloc_n<double>(env, rows);
  w.slack = mem_alloc_n<double>(env, rows);
  w.ent_begin = mem_alloc_n<int64_t>(env, rows + 1);
  w.ent_col = mem_alloc_n<int32_t>(env, entries_total + 1);
  w.ent_val = mem_alloc_n<double>(env, entries_total + 1);
  w.row_coef = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(K), sizeof(double)));
  w.row_list = mem_alloc_n<int32_t>(env, K);
  w.gcd_buf = mem_alloc_n<double>(env, K);
  if (!w.row_of || !w.scale || !w.irhs || !w.slack || !w.ent_begin || !w.ent_col || !w.ent_val || !w.row_coef ||
      !w.row_list || !w.gcd_buf)
    return VRNERR_NO_MEMORY;
  U = 0;
  used = 0;
  charge = 0;
  w.ent_begin[0] = 0;
  for (int i = 0; i < rows; ++i) {
    charge += 10;
    const char sense = ctx->row_sense[i];
    double lo = sense == 'L' ? -1e75 : ctx->row_rhs[i];
    double up = sense == 'G' ? 1e75 : ctx->row_rhs[i];
    bool lo_ok = sense != 'L', up_ok = sense != 'G';
    int kept = 0;
    for (int64_t k = ctx->row_beg[i]; k < ctx->row_end[i]; ++k) {
      const int j = ctx->row_ind[k];
      double a = ctx->row_val[k];
      charge += 6;
      const int c = j < n ? w.cls[j] : -3;
      const double lb = ctx->lb[j], ub = ctx->ub[j];
      if (c == 1 || c == -1) {
        lo -= lb * a;
        up -= lb * a;
      } else if (c == 2 || c == -2) {
        lo -= ub * a;
        up -= ub * a;
        a = -a;
      } else if (c == -3) {
        if (a > 0) {
          if (ub >= kZhInf) lo_ok = false;
          else lo -= ub * a;
          if (lb <= -kZhInf) up_ok = false;
          else up -= lb * a;
        } else {
          if (lb <= -kZhInf) lo_ok = false;
          else lo -= lb * a;
          if (ub >= kZhInf) up_ok = false;
          else up -= ub * a;
        }
      }
      if (c >= 0) {
        const int q = w.compact[j];
        if (w.row_coef[q] == 0.0) w.row_list[kept++] = q;
        w.row_coef[q] += a;
      }
    }
    auto clear_row = [&]() {
      for (int e = 0; e < kept; ++e) w.row_coef[w.row_list[e]] = 0.0;
    };
    if (!lo_ok && !up_ok) {
      clear_row();
      continue;
    }
    // Entries that cancelled leave the row.
    int live = 0;
    for (int e = 0; e < kept; ++e) {
      const int q = w.row_list[e];
      if (std::fabs(w.row_coef[q]) > 1e-10) {
        w.row_list[live] = q;
        w.gcd_buf[live] = w.row_coef[q];
        ++live;
      } else {
        w.row_coef[q] = 0.0;
      }
    }
    kept = live;
    charge += 3 * static_cast<uint64_t>(kept);
    if (kept == 0) continue;
    const double g = mip_coef_gcd(kept, w.gcd_buf, wc, 1e-10);
    if (!(g >= 0.001 && g <= 1000.0)) {
      clear_row();
      continue;
    }
    double V = 1.0 / g;
    bool big = false;
    double sigma = 0.0;
    for (int e = 0; e < kept; ++e) {
      const int q = w.row_list[e];
      if (std::fabs(V * w.row_coef[q]) > 1000.0) big = true;
      sigma += w.row_coef[q] * w.xbar[q];
    }
    if (big) {
      clear_row();
      continue;
    }
    bool use_lower = false;
    if (lo_ok) {
      if (!up_ok) {
        use_lower = true;
      } else if (up - lo < feastol && has_duals) {
        // The row dual as the LP reports it (the context keeps it negated for
        // rows other than 'G').
        const double d = ctx->dual[n + i];
        const double pi = sense == 'G' ? d : -d;
        use_lower = pi * objsen > 0;
      } else {
        use_lower = sigma < 0.5 * (lo + up);
      }
    }
    double side = up;
    if (use_lower) {
      V = -V;
      side = lo;
    }
    const double b = std::floor(V * side + 0.001);
    double sl = b - V * sigma;
    if (std::fabs(sl) < 1e-10) sl = 0.0;
    w.row_of[U] = i;
    w.scale[U] = V;
    w.irhs[U] = b;
    w.slack[U] = sl;
    for (int e = 0; e < kept; ++e) {
      const int q = w.row_list[e];
      w.ent_col[used] = q;
      w.ent_val[used] = V * w.row_coef[q];
      ++used;
      w.row_coef[q] = 0.0;
    }
    ++U;
    w.ent_begin[U] = used;
  }
  clk_charge(wc, charge);
  charge = 0;
  return 0;
}

}  // namespace

int cut_separate_zerohalf(Environment *env, vrnlp *, vrnlp *problem, vrnlp *lp, MipObject *mip,
                          MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                          int64_t nonzero_budget, int root, int *cuts, int64_t *nonzeros) {
  if (cuts) *cuts = 0;
  if (nonzeros) *nonzeros = 0;
  if (max_cuts < 1 || nonzero_budget < 1 || !ctx) return 0;
  if (int st = cut_load_sep_context(env, ctx, problem, lp, mip, search)) return st;
  WorkCounter *wc = env_counter(env);
  const int n = ctx->ncols;
  const int rows = root ? ctx->nrows : std::min(ctx->model_rows, ctx->nrows);
  if (rows <= 0 || n <= 0) return 0;

  // Length limits from the problem's shape.
  const ProblemData *pd = (problem ? problem : lp)->data;
  int64_t nz = 0;
  for (int j = 0; j < pd->ncols; ++j) nz += pd->matcnt ? pd->matcnt[j] : 0;
  const int prow = pd->nrows;
  const int64_t s = static_cast<int64_t>(0.1 * n);
  int64_t t = s;
  if (prow > 0) {
    const double q = 10.0 * static_cast<double>(nz) / prow;
    t = q >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(q);
  }
  const int64_t upper_len = std::min<int64_t>(std::max(s, t) + 100, 2147483647);
  const int64_t lower_len = std::min<int64_t>(std::min(s, t) + 100, 2147483647);
  const MipParamValues *P = env->mip_params;
  int setting = mip ? mip->cut_switches.zerohalf_cuts : 0;
  if (setting == 0 && P->mipemphasis == 3) setting = 2;
  const int64_t F = lower_len;
  int64_t L = (setting == 0 && P->cut_row_factor < 2) ? lower_len : upper_len;

  ZeroHalfWork w;
  w.env = env;
  const bool has_duals = ctx->dual != nullptr;
  const double objsen = (problem ? problem : lp)->data->objsen;
  const double feastol = env->lp_params->eprhs;

  // Column classes.
  w.cls = mem_alloc_n<int32_t>(env, n);
  w.compact = mem_alloc_n<int32_t>(env, n);
  w.column_of = mem_alloc_n<int32_t>(env, n);
  w.xbar = mem_alloc_n<double>(env, n);
  w.range = mem_alloc_n<double>(env, n);
  if (!w.cls || !w.compact || !w.column_of || !w.xbar || !w.range) return VRNERR_NO_MEMORY;
  const ProblemData *ld = lp ? lp->data : pd;
  int K = 0;
  for (int j = 0; j < n; ++j) {
    const double x = ctx->x[j], lb = ctx->lb[j], ub = ctx->ub[j];
    const int len = (ld->matcnt && j < ld->ncols) ? ld->matcnt[j] : 0;
    int c;
    if (ctx->ctype[j] == 'C') c = -3;
    else if (x <= lb + 1e-10) c = -1;
    else if (x >= ub - 1e-10) c = -2;
    else if (len > 1000) c = -3;
    else if (lb <= -kZhInf && ub >= kZhInf) c = 0;
    else if (lb > -kZhInf && (ub >= kZhInf || x <= 0.5 * (lb + ub))) c = 1;
    else c = 2;
    w.cls[j] = c;
    w.compact[j] = -1;
    if (c >= 0) {
      w.compact[j] = K;
      w.column_of[K] = j;
      w.xbar[K] = c == 0 ? x : c == 1 ? x - lb : ub - x;
      w.range[K] = c == 0 ? ub : (lb <= -kZhInf || ub >= kZhInf) ? kZhInf : ub - lb;
      ++K;
    }
  }
  clk_charge(wc, 5 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(rows));
  if (K == 0) return 0;

  ZeroHalfFrame zf{env, ctx, wc, n, rows, w, has_duals, objsen, feastol, K};
  int &U = zf.U;
  int64_t &used = zf.used;
  uint64_t &charge = zf.charge;
  if (int status = zf.zh_integer_rows()) return status;
  if (U == 0) return 0;

  // The GF(2) system: usable rows, then one bound row per compact column.
  const int M2 = U + K;
  Gf2Matrix *A = nullptr;
  Gf2LuState *lu = nullptr;
  CutSet *temp = nullptr;
  SparseInequality *base = nullptr, *cut = nullptr;
  IndexedHeap *heap = nullptr;
  int st = 0;
  auto finish = [&](int status) {
    gf2_free_lu_state(env, &lu);
    gf2_free_matrix(env, &A);
    cut_free_inequality(env, &base);
    cut_free_inequality(env, &cut);
    util_free_indexed_heap(env, &heap);
    cut_free_cutset(&temp);
    return status;
  };
  w.parity = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(M2), 1));
  w.weight = mem_alloc_n<double>(env, M2);
  w.odd = mem_alloc_n<int32_t>(env, K + 1);
  if (!w.parity || !w.weight || !w.odd) return finish(VRNERR_NO_MEMORY);
  if ((st = gf2_create_matrix(env, M2, K, 2 * (static_cast<int64_t>(K) + used) + 2, &A))) return finish(st);
  {
    Gf2Builder builder{};
    if ((st = gf2_builder_begin(env, &builder, A))) return finish(st);
    for (int u = 0; u < U && st == 0; ++u) {
      int k = 0;
      for (int64_t e = w.ent_begin[u]; e < w.ent_begin[u + 1]; ++e)
        if (odd_value(w.ent_val[e])) w.odd[k++] = w.ent_col[e];
      w.parity[u] = odd_value(w.irhs[u]) ? 1 : 0;
      w.weight[u] = w.slack[u];
      st = gf2_builder_add_row(env, &builder, k, w.odd);
    }
    for (int q = 0; q < K && st == 0; ++q) {
      w.odd[0] = q;
      w.weight[U + q] = w.cls[w.column_of[q]] == 0 ? 1e20 : w.xbar[q];
      st = gf2_builder_add_row(env, &builder, 1, w.odd);
    }
    const int st2 = gf2_builder_end(env, &builder);
    if (st == 0) st = st2;
    if (st) return finish(st);
  }
  if ((st = gf2_create_lu_state(env, M2, K, &lu))) return finish(st);
  if ((st = gf2_factor(env, A, lu, w.parity, w.weight))) return finish(st);

  // Sources of every row: the pivot rows it received.
  w.order_pos = mem_alloc_n<int32_t>(env, M2);
  w.src_begin = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(M2) + 1, sizeof(int64_t)));
  w.tally = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(M2), sizeof(int32_t)));
  w.combo = mem_alloc_n<int32_t>(env, M2);
  if (!w.order_pos || !w.src_begin || !w.tally || !w.combo) return finish(VRNERR_NO_MEMORY);
  std::fill(w.order_pos, w.order_pos + M2, -1);
  for (int t2 = 0; t2 < lu->pivotCount; ++t2) w.order_pos[lu->pivotOrder[t2]] = t2;
  for (int t2 = 0; t2 < lu->pivotCount; ++t2) {
    const int p = lu->pivotOrder[t2];
    if (A->rowEnd[p] == A->rowStart[p]) continue;
    const int b = A->rowStore[A->rowStart[p]];
    for (int64_t e = A->colStart[b]; e < A->colEnd[b]; ++e) ++w.src_begin[A->colStore[e] + 1];
  }
  for (int r = 0; r < M2; ++r) w.src_begin[r + 1] += w.src_begin[r];
  w.src = mem_alloc_n<int32_t>(env, w.src_begin[M2] + 1);
  if (!w.src) return finish(VRNERR_NO_MEMORY);
  {
    int64_t *fill = mem_alloc_n<int64_t>(env, M2);
    if (!fill) return finish(VRNERR_NO_MEMORY);
    std::copy(w.src_begin, w.src_begin + M2, fill);
    for (int t2 = 0; t2 < lu->pivotCount; ++t2) {
      const int p = lu->pivotOrder[t2];
      if (A->rowEnd[p] == A->rowStart[p]) continue;
      const int b = A->rowStore[A->rowStart[p]];
      for (int64_t e = A->colStart[b]; e < A->colEnd[b]; ++e) w.src[fill[A->colStore[e]]++] = p;
    }
    mem_free(env->allocator, &fill);
  }

  // The search.
  if ((st = cut_create_cutset(env, 1000, 10000, -2, 0, nullptr, &temp))) return finish(st);
  if ((st = cut_create_inequality(env, &base, ctx)) || (st = cut_create_inequality(env, &cut, ctx)))
    return finish(st ? st : VRNERR_NO_MEMORY);
  heap = util_create_indexed_heap(env, M2, &st);
  if (!heap) return finish(st ? st : VRNERR_NO_MEMORY);
  const int64_t cut_cap = 2 * static_cast<int64_t>(max_cuts) >= 2100000000 ? 2100000000 : 2 * max_cuts;
  int kinds = 1 << CUT_GEN_CMIR;
  if (P->cut_row_factor >= 2) {
    kinds = (1 << CUT_GEN_KNAPSACK_COVER) | (1 << CUT_GEN_CMIR) | (1 << CUT_GEN_STRONG_CG) |
            (1 << CUT_GEN_FLOW_COVER);
    if (mip && mip->cliques) kinds |= 1 << CUT_GEN_GUB_COVER;
  }
  const int start_count = cut_cutset_live_count(temp);
  for (int u = 0; u < M2 && st == 0; ++u) {
    if (cut_cutset_live_count(temp) - start_count >= cut_cap) break;
    if (A->rowEnd[u] != A->rowStart[u]) continue;
    if (int stop = env_check_termination(env)) {
      st = env_map_stop_status_to_mip(stop);
      break;
    }
    // Recover the combination, latest processed rows first.
    int nc = 0;
    w.tally[u] = 1;
    util_clear_indexed_heap(heap);
    if ((st = util_insert_indexed_heap(env, heap, u, -static_cast<double>(w.order_pos[u])))) break;
    while (heap->count > 0) {
      const int r = heap->heap[0];
      util_remove_indexed_heap(heap, r, 0.0);
      charge += 3;
      if (w.tally[r] & 1) {
        w.combo[nc++] = r;
        for (int64_t e = w.src_begin[r]; e < w.src_begin[r + 1] && st == 0; ++e) {
          const int sr = w.src[e];
          if (w.tally[sr] == 0) st = util_insert_indexed_heap(env, heap, sr, -static_cast<double>(w.order_pos[sr]));
          ++w.tally[sr];
        }
      }
      w.tally[r] = 0;
    }
    if (st) break;
    double S = 0.0, best_gap = 1e300;
    int usable = 0, cbest = -1;
    int64_t length = 0;
    for (int z = 0; z < nc; ++z) {
      const int r = w.combo[z];
      if (r < U) {
        ++usable;
        S += w.slack[r];
        length += ctx->row_end[w.row_of[r]] - ctx->row_beg[w.row_of[r]];
      } else {
        const int q = r - U;
        if (w.range[q] >= kZhInf) S = 1e75;
        else if (S < 1e75) S += std::max(w.xbar[q], 0.0);
        const double gap = w.range[q] - w.xbar[q];
        if (gap < best_gap) best_gap = gap, cbest = q;
      }
    }
    if (usable == 0 || S > 0.8) continue;
    if (!w.parity[u]) {
      if (cbest < 0 || w.weight[u] + w.range[cbest] - 2.0 * w.xbar[cbest] > 0.8) continue;
    }
    if (0.2 * static_cast<double>(length) >= static_cast<double>(L)) continue;
    for (int mode = 0; mode < 2 && st == 0; ++mode) {
      cut_clear_inequality(base, wc);
      bool continuous = false;
      for (int z = 0; z < nc; ++z) {
        const int r = w.combo[z];
        if (r >= U) continue;
        const int row = w.row_of[r];
        if (mode == 0) cut_add_row_multiple(base, ctx, row, wc, w.scale[r]);
        else cut_add_row_multiple_zerohalf(base, ctx, row, wc, w.scale[r]);
      }
      if (mode == 1 && base->rhs >= 1e74) break;
      int kind = -1;
      double delta = 0.0, viol = 0.0;
      st = cut_best_of_kinds_copy(env, mip, ctx, base, 0, ctx->x, 0.5, 0.005000000000000001, ctx->x_incumbent,
                                  ctx->lb, ctx->ub, ctx->dual, ctx->basis, nullptr, kinds, cut, &kind, &delta,
                                  &viol);
      if (st) break;
      if (viol > 0 && cut->nnz > 0) {
        const int cut_nnz = cut->nnz;
        int not_added = 0;
        st = cut_add_inequality_to_cutset(env, cut, temp, CUT_TYPE_ZEROHALF, &not_added, nullptr);
        const double grown = 1.5 * cut_nnz + 100.0;
        if (grown <= 2147483647.0) L = std::max<int64_t>(F, std::min<int64_t>(L, static_cast<int64_t>(grown)));
        else L = std::max<int64_t>(F, L);
        break;
      }
      if (mode == 0) {
        for (int k = 0; k < base->nnz && !continuous; ++k) {
          const int j = base->ind[k];
          continuous = ctx->ctype[j] == 'C';
        }
        if (!continuous) break;
      }
    }
  }
  clk_charge(wc, charge);
  if (st) return finish(st);

  // Selection and hand-over.
  st = cut_select_cuts(env, temp, ctx->x, ctx->x_incumbent, ctx->lb, ctx->ub, 0.005000000000000001, 0.005, -1e75, 0.2,
                       ctx->dual, nullptr, n, max_cuts, nonzero_budget, static_cast<int>(std::min<int64_t>(L, 2100000000)),
                       max_cuts, 0);
  if (st) return finish(st);
  if (pool) {
    int added = 0;
    int64_t added_nnz = 0;
    st = cut_copy_into_slot(env, pool, slot, temp, &added, &added_nnz);
    if (cuts) *cuts = added;
    if (nonzeros) *nonzeros = added_nnz;
  } else {
    if (cuts) *cuts = cut_cutset_live_count(temp);
    if (nonzeros) *nonzeros = cut_cutset_live_nnz(temp);
  }
  return finish(st);
}
