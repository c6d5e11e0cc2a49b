// gen_gub_cover: GUB covers -- the root set-up that marks the row sides worth
// trying, and the generator of kind 0.
//
// A GUB cover works on a knapsack whose columns fall into sets of literals of
// which at most one is 1 (cliques of the clique table, and singletons).  Over
// literals, every weight is made non-negative (a set with negative weights is
// rewritten over its slack 1 - sum of its literals); a cover takes at most one
// literal per set with total weight above the capacity, so that
// sum_{cover} literal <= |C| - 1 holds; the other literals are lifted set by
// set, each set at once (at most one of its literals is 1), by exact
// multiple-choice lifting over a table of least weights per left-hand value.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/kernel.h"
#include "mip/cuts/covers.h"
#include "mip/structure/cliques.h"
#include "mip/structure/implications.h"
#include "mip/structure/knapsack_rows.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int32_t kKnapsackGubLe = 4;   // bit of the row's knapsack word: the <= side is a GUB candidate
constexpr int32_t kKnapsackGubGe = 8;   // the >= side is one

WorkCounter *counter_of(Environment *env) { return env ? env_counter(env) : clk_get_default_counter(); }

inline void charge(WorkCounter *c, int64_t units) {
  if (c && units > 0) clk_charge(c, static_cast<uint64_t>(units));
}

// The clique lists of a column's literal (polarity 0: 1 - x, 1: x), or null.
inline const int32_t *clique_list(const CliqueTable *t, int pol, int col, int *count) {
  const CliqueTable *b = t->base ? t->base : t;
  *count = 0;
  if (col < 0 || col >= b->columns || !b->literal_lists[pol] || !b->literal_counts[pol]) return nullptr;
  *count = b->literal_counts[pol][col];
  return b->literal_lists[pol][col];
}

inline const CliqueTable *storage_of(const CliqueTable *t) { return t->base ? t->base : t; }

}  // namespace

void cut_knapsack_meets_cliques(int n, const int32_t *item_col, const double *weight, double *clique_min,
                                int32_t *touched, const void *cliques, double capacity, int *out_meets,
                                WorkCounter *counter) {
  *out_meets = 0;
  if (n > 500 || !cliques) return;
  const CliqueTable *T = static_cast<const CliqueTable *>(cliques);
  int nt = 0;
  int64_t visits = 0;
  for (int i = 0; i < n && !*out_meets; ++i) {
    const int col = item_col[i];
    const double w = weight[i];
    for (int pol = 0; pol < 2 && !*out_meets; ++pol) {
      int cnt = 0;
      const int32_t *list = clique_list(T, pol, col, &cnt);
      for (int e = 0; e < cnt && list; ++e) {
        ++visits;
        const int c = list[e];
        const double m = clique_min[c];
        if (capacity + 1e-10 >= w + m) {
          *out_meets = 1;
          break;
        }
        if (w < m) {
          if (m == 1e75) touched[nt++] = c;
          clique_min[c] = w;
        }
      }
    }
  }
  for (int k = 0; k < nt; ++k) clique_min[touched[k]] = 1e75;
  charge(counter, 2 * visits + 4 * static_cast<int64_t>(n) + 4 * static_cast<int64_t>(nt));
}

int cut_setup_gub_cover_rows(Environment *env, vrnlp *problem, MipObject *mip, int *out_flagged) {
  if (out_flagged) *out_flagged = 0;
  if (!mip || !problem || !problem->data) return 0;
  const CliqueTable *T = mip->cliques;
  if (!T || mip_clique_count(T) < 1) return 0;
  MipRowView v;
  if (!mip_row_view_get(mip, &v) || !mip->row_flags) return 0;
  const ProblemData *d = problem->data;
  const int n = v.columns;
  const char *types = static_cast<const char *>(mip->extended_types.current);
  if (!types) types = d->ctype;
  if (!types || !mip->lower_bounds || !mip->upper_bounds) return 0;
  const int nclq = std::max(storage_of(T)->count, 1);
  const int32_t *partner =
      mip_implications_partner_array(static_cast<const ImplicationStore *>(mip->implications.current));
  double *dense = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), sizeof(double)));
  int32_t *items = mem_alloc_n<int32_t>(env, std::max(n, 1));
  int32_t *comp = mem_alloc_n<int32_t>(env, std::max(n, 1));
  double *weights = mem_alloc_n<double>(env, std::max(n, 1));
  double *cmin = mem_alloc_n<double>(env, nclq);
  int32_t *touched = mem_alloc_n<int32_t>(env, nclq);
  int st = 0;
  int flagged = 0;
  if (!dense || !items || !comp || !weights || !cmin || !touched) {
    st = 1001;
  } else {
    std::fill(cmin, cmin + nclq, 1e75);
    WorkCounter *wc = env_counter(env);
    const int rows = std::min({v.rows, d->nrows, mip->row_count});
    for (int i = 0; i < rows; ++i) {
      const char sense = d->sense[i];
      const int64_t b = v.row_begin[i];
      const int len = static_cast<int>(v.structural_end[i] - b);
      for (int side = 0; side < 2; ++side) {
        if (side == 0 && sense != 'L' && sense != 'E') continue;
        if (side == 1 && sense != 'G' && sense != 'E') continue;
        int count = 0;
        double capacity = 0.0;
        mip_row_to_knapsack_stored(env, mip, partner, types, mip->lower_bounds, mip->upper_bounds, d->rhs[i], n, i,
                                   side == 0 ? 'L' : 'G', len, v.column + b, v.value + b, side, 1, dense, &count,
                                   items, weights, comp, &capacity);
        if (count < 2) continue;
        int meets = 0;
        cut_knapsack_meets_cliques(count, items, weights, cmin, touched, T, capacity, &meets, wc);
        if (meets) {
          mip->row_flags[i] |= side == 0 ? kKnapsackGubLe : kKnapsackGubGe;
          ++flagged;
        }
      }
    }
    charge(wc, static_cast<int64_t>(storage_of(T)->count) + n + 6 * static_cast<int64_t>(rows));
  }
  mem_free(env->allocator, &dense);
  mem_free(env->allocator, &items);
  mem_free(env->allocator, &comp);
  mem_free(env->allocator, &weights);
  mem_free(env->allocator, &cmin);
  mem_free(env->allocator, &touched);
  if (out_flagged) *out_flagged = flagged;
  return st;
}

namespace {

// The locals of cut_gen_gub_cover that its choice of the sets shares: the
// knapsack and the work arrays by reference, and the positions and sets made.
struct GubSetsFrame {
  WorkCounter *&wc;
  const CliqueTable *&T;
  const CliqueTable *&S;
  const int &n;
  int32_t *&counter;
  int32_t *&touched;
  int32_t *&tag;
  double *&absw;
  int32_t *&items;
  int &count;
  double &b0;
  int32_t *&pcol;
  int32_t *&psign;
  int32_t *&sstart;
  int &nt;
  int64_t &visits;
  int npos = 0;
  int nsets = 0;
  void gub_choose_sets();
};

// The sets of cut_gen_gub_cover: cliques chosen greedily by how many unplaced
// items they hold (each kept when it can matter to a cover), their items
// placed as contiguous positions, singletons for the items left; the tags
// and counters go back.
void GubSetsFrame::gub_choose_sets() {
  // Greedy choice of the sets.
  npos = 0;
  nsets = 0;
  int c_prev = 2100000000;
  while (true) {
    int best = -1, bcount = 1;
    int kept = 0;
    for (int k = 0; k < nt; ++k) {
      const int c = touched[k];
      if (counter[c] < 2) {
        counter[c] = 0;
        continue;
      }
      touched[kept++] = c;
      if (counter[c] > bcount) {
        bcount = counter[c];
        best = c;
        if (bcount == c_prev) {
          // Keep the rest of the list as it is.
          for (int q = k + 1; q < nt; ++q) touched[kept++] = touched[q];
          break;
        }
      }
    }
    charge(wc, 2 * static_cast<int64_t>(nt));
    nt = kept;
    if (best < 0) break;
    const int size = S->sizes[best];
    const int32_t *mem = S->member_arrays[best];
    bool useful = false;
    double m = 1e75;
    for (int e = 0; e < size && !useful; ++e) {
      const int col = clique_literal_column(mem[e]);
      if (col >= n || tag[col] != -1) continue;
      const double w = absw[col];
      if (b0 + 1e-10 > m + w) useful = true;
      else m = std::min(m, w);
    }
    charge(wc, 2 * static_cast<int64_t>(size));
    c_prev = counter[best];
    if (!useful) {
      counter[best] = 0;
      continue;
    }
    sstart[nsets++] = npos;
    for (int e = 0; e < size; ++e) {
      const int lit = mem[e];
      const int col = clique_literal_column(lit);
      if (col >= n || tag[col] != -1) continue;
      tag[col] = npos;
      pcol[npos] = col;
      psign[npos] = lit > 0 ? 1 : -1;
      ++npos;
      for (int pol = 0; pol < 2; ++pol) {
        int cnt = 0;
        const int32_t *list = clique_list(T, pol, col, &cnt);
        for (int q = 0; q < cnt && list; ++q) --counter[list[q]];
        visits += cnt;
        charge(wc, 2 * static_cast<int64_t>(cnt));
      }
      charge(wc, 5);
    }
    counter[best] = 0;
  }
  // Singletons for the items left; the tags and counters go back.
  for (int i = 0; i < count; ++i) {
    const int col = items[i];
    if (tag[col] == -1) {
      sstart[nsets++] = npos;
      tag[col] = npos;
      pcol[npos] = col;
      psign[npos] = 1;
      ++npos;
      charge(wc, 3);
    }
  }
  for (int k = 0; k < nt; ++k) counter[touched[k]] = 0;
  charge(wc, 2 * static_cast<int64_t>(nt));
}

}  // namespace

int cut_gen_gub_cover(Environment *env, MipObject *mip, SeparationContext *ctx, const SparseInequality *base,
                      const double *x, SparseInequality *cut, double min_viol, double *out_violation) {
  WorkCounter *wc = counter_of(env);
  if (out_violation) *out_violation = 0.0;
  if (cut) cut_clear_inequality(cut, wc);
  if (!ctx || !base || !cut) return 1004;
  const CliqueTable *T = mip ? mip->cliques : nullptr;
  if (!T || mip_clique_count(T) < 1) return 0;
  const CliqueTable *S = storage_of(T);
  const int nclq = std::max(S->count, 1);
  if (int st = cut_ensure_work_arrays(env, ctx, nclq, 0, CUT_WS_GUB | CUT_WS_KNAPSACK)) return st;
  const int n = ctx->ncols;
  int32_t *counter = ctx->ws_gub_sized[0];   // per clique: memberships among the unplaced items
  int32_t *touched = ctx->ws_gub_sized[1];   // cliques with a nonzero counter
  int32_t *tag = ctx->ws_int[8];             // per column: -2 outside, -1 unplaced, else its position
  double *absw = ctx->ws_dbl[6];             // per column: |weight|
  if (ctx->ws_gub_state == 0) {
    std::fill(counter, counter + ctx->ws_gub_cap, 0);
    std::fill(tag, tag + ctx->ws_dim, -2);
    ctx->ws_gub_state = 1;
    charge(wc, static_cast<int64_t>(ctx->ws_gub_cap) + ctx->ws_dim);
  }
  // The knapsack over the global bounds.
  int32_t *items = ctx->ws_int[0], *comp = ctx->ws_int[1];
  double *iw = ctx->ws_dbl[0];
  int row = -1;
  char sense = 'N';
  cut_inequality_origin(base, &row, &sense);
  const int model_row = (sense == 'L' || sense == 'G') && row >= 0 && row < ctx->model_rows ? row : -1;
  int count = 0;
  double b0 = 0.0;
  mip_row_to_knapsack_stored(env, mip, ctx->vub_partner, ctx->ctype, ctx->lb, ctx->ub, base->rhs, n, model_row,
                             model_row < 0 ? 'N' : sense, base->nnz, base->ind, base->val, 0, 0, ctx->ws_zero,
                             &count, items, iw, comp, &b0);
  if (count < 2 || count > 500) return 0;
  double b = b0;
  // Over the columns themselves: a complemented item's weight turns negative.
  for (int i = 0; i < count; ++i) {
    if (comp[i]) {
      b -= iw[i];
      iw[i] = -iw[i];
    }
    tag[items[i]] = -1;
    absw[items[i]] = std::fabs(iw[i]);
  }
  charge(wc, 6 * static_cast<int64_t>(count));
  // Per position: column, sign, weight, value, coefficient, cover state.
  int32_t *pcol = ctx->ws_int[2], *psign = ctx->ws_int[3], *pcoef = ctx->ws_int[4], *pstate = ctx->ws_int[5];
  double *pw = ctx->ws_dbl[1], *pv = ctx->ws_dbl[2];
  // Per set: start of its positions (sets are contiguous), value sum, processed, order.
  int32_t *sstart = ctx->ws_int[6], *sproc = ctx->ws_int[7];
  double *ssum = ctx->ws_dbl[3];
  int nt = 0;
  int64_t visits = 0;
  for (int i = 0; i < count; ++i) {
    const int col = items[i];
    for (int pol = 0; pol < 2; ++pol) {
      int cnt = 0;
      const int32_t *list = clique_list(T, pol, col, &cnt);
      for (int e = 0; e < cnt && list; ++e) {
        const int c = list[e];
        if (counter[c]++ == 0) touched[nt++] = c;
      }
      visits += cnt;
    }
  }
  charge(wc, 2 * visits);
  GubSetsFrame gf{wc, T, S, n, counter, touched, tag, absw, items, count, b0, pcol, psign, sstart, nt, visits};
  int &npos = gf.npos;
  int &nsets = gf.nsets;
  gf.gub_choose_sets();
  // Weights by position (the item's weight over its column).
  for (int i = 0; i < count; ++i) pw[tag[items[i]]] = iw[i];
  for (int i = 0; i < count; ++i) tag[items[i]] = -2;
  sstart[nsets] = npos;
  if (nsets == count) return 0;
  // Over literals: a complemented literal 1 - x takes weight -w (b -= w);
  // a set with negative weights is rewritten over its slack.
  for (int p = 0; p < npos; ++p)
    if (psign[p] == -1) {
      b -= pw[p];
      pw[p] = -pw[p];
    }
  for (int s = 0; s < nsets; ++s) {
    int q = -1;
    double a = 0.0;
    for (int p = sstart[s]; p < sstart[s + 1]; ++p)
      if (pw[p] < a) {
        a = pw[p];
        q = p;
      }
    if (q < 0) continue;
    for (int p = sstart[s]; p < sstart[s + 1]; ++p)
      if (p != q) pw[p] -= a;
    pw[q] = -a;
    psign[q] *= 2;
    b -= a;
  }
  charge(wc, 9 * static_cast<int64_t>(npos) + 2 * static_cast<int64_t>(nsets));
  // Each set by weight, largest first.
  for (int s = 0; s < nsets; ++s)
    for (int p = sstart[s]; p < sstart[s + 1]; ++p)
      for (int r = p + 1; r < sstart[s + 1]; ++r)
        if (pw[r] > pw[p]) {
          std::swap(pw[r], pw[p]);
          std::swap(pcol[r], pcol[p]);
          std::swap(psign[r], psign[p]);
        }
  // Values at the point; a slack position's value is 1 - the set's sum.
  bool fractional = false;
  for (int p = 0; p < npos; ++p) pv[p] = psign[p] >= 1 ? x[pcol[p]] : 1.0 - x[pcol[p]];
  for (int s = 0; s < nsets; ++s) {
    double sum = 0.0;
    int q = -1;
    for (int p = sstart[s]; p < sstart[s + 1]; ++p) {
      sum += pv[p];
      if (psign[p] == 2 || psign[p] == -2) q = p;
    }
    if (q >= 0) pv[q] = 1.0 - sum;
  }
  for (int p = 0; p < npos && !fractional; ++p) fractional = pv[p] > 1e-6 && pv[p] < 0.999999;
  charge(wc, 4 * static_cast<int64_t>(npos) + nsets);
  if (!fractional) return 0;
  // The cover: at most one position per set.
  const double bQ = b < 1000000.0 ? b + 1e-6 : b + b * 1e-12;
  for (int p = 0; p < npos; ++p) pstate[p] = 0;
  int32_t *chosen = sproc;   // per set: its chosen position or -1 (before the lifting)
  for (int s = 0; s < nsets; ++s) chosen[s] = -1;
  double Ssum = 0.0;
  auto choose = [&](int s, int p) {
    for (int r = sstart[s]; r < sstart[s + 1]; ++r) pstate[r] = -1;
    pstate[p] = 1;
    chosen[s] = p;
    Ssum += pw[p];
  };
  auto unchoose = [&](int s) {
    for (int r = sstart[s]; r < sstart[s + 1]; ++r) pstate[r] = 0;
    Ssum -= pw[chosen[s]];
    chosen[s] = -1;
  };
  for (int s = 0; s < nsets; ++s)
    for (int p = sstart[s]; p < sstart[s + 1]; ++p)
      if (pv[p] > 0.999999) {
        choose(s, p);
        break;
      }
  while (Ssum < bQ) {
    int bp = -1, bs = -1;
    for (int s = 0; s < nsets; ++s) {
      if (chosen[s] >= 0) continue;
      for (int p = sstart[s]; p < sstart[s + 1]; ++p)
        if (bp < 0 || pv[p] > pv[bp]) {
          bp = p;
          bs = s;
        }
    }
    charge(wc, npos + 2 * static_cast<int64_t>(nsets));
    if (bp < 0) break;
    choose(bs, bp);
  }
  while (Ssum < bQ) {
    int bs = -1;
    for (int s = 0; s < nsets; ++s) {
      const int p = chosen[s];
      if (p < 0 || p == sstart[s]) continue;
      if (bs < 0 || pv[p] < pv[chosen[bs]]) bs = s;
    }
    charge(wc, 2 * static_cast<int64_t>(npos) + 2 * static_cast<int64_t>(nsets));
    if (bs < 0) return 0;
    const int first = sstart[bs];
    unchoose(bs);
    choose(bs, first);
  }
  while (true) {
    int bs = -1;
    for (int s = 0; s < nsets; ++s) {
      const int p = chosen[s];
      if (p < 0 || !(Ssum - pw[p] > bQ)) continue;
      if (bs < 0 || pv[p] < pv[chosen[bs]]) bs = s;
    }
    charge(wc, 3 * static_cast<int64_t>(npos));
    if (bs < 0) break;
    unchoose(bs);
  }
  if (!(Ssum >= bQ)) return 0;
  // Lifting, set by set over H (least weight per left-hand value of the
  // processed sets) and A (the smallest cover weights of the sets left).
  int k = 0;
  double *cw = ctx->ws_dbl[0];   // cover weights of the sets not yet processed, ascending
  for (int s = 0; s < nsets; ++s)
    if (chosen[s] >= 0) ++k;
  for (int p = 0; p < npos; ++p) pcoef[p] = pstate[p] == 1 ? 1 : 0;
  int32_t *order = ctx->ws_int[0];
  for (int s = 0; s < nsets; ++s) {
    double sum = 0.0;
    for (int p = sstart[s]; p < sstart[s + 1]; ++p)
      if (pstate[p] != 1) sum += pv[p];
    ssum[s] = sum;
    order[s] = s;
  }
  std::sort(order, order + nsets, [ssum](int32_t a, int32_t c) { return ssum[a] != ssum[c] ? ssum[a] > ssum[c] : a < c; });
  double *H = ctx->ws_dbl[4], *A = ctx->ws_dbl[5];
  for (int v = 0; v <= k; ++v) H[v] = v == 0 ? 0.0 : 1e75;
  // The cover weight of each set (-1: none), then the processed flags in place of the choices.
  int32_t *proc = sproc;
  for (int s = 0; s < nsets; ++s) ssum[s] = chosen[s] >= 0 ? pw[chosen[s]] : -1.0;   // cover weight by set
  for (int s = 0; s < nsets; ++s) proc[s] = 0;
  int64_t lift_work = static_cast<int64_t>(nsets) * nsets + 4 * nsets + (k + 1);
  for (int oi = 0; oi < nsets; ++oi) {
    const int s = order[oi];
    proc[s] = 1;
    int e = 0;
    for (int r = 0; r < nsets; ++r)
      if (!proc[r] && ssum[r] >= 0.0) cw[e++] = ssum[r];
    std::sort(cw, cw + e);
    A[0] = 0.0;
    for (int q = 1; q <= k; ++q) A[q] = q <= e ? A[q - 1] + cw[q - 1] : 1e75;
    for (int p = sstart[s]; p < sstart[s + 1]; ++p) {
      if (pstate[p] == 1) continue;
      const double d = bQ - pw[p];
      // The largest left-hand value that fits beside the literal of p.
      int best = -1;
      for (int v = 0; v <= k; ++v) {
        if (H[v] > d) continue;
        int nn = -1;
        for (int q = k; q >= 0; --q)
          if (A[q] + H[v] <= d) {
            nn = q;
            break;
          }
        if (nn >= 0) best = std::max(best, v + nn);
      }
      lift_work += k + 6 + static_cast<int64_t>(k) * (k + 1);
      const int a = best < 0 ? k : std::max(0, k - 1 - best);
      pcoef[p] = a;
    }
    for (int v = k; v >= 0; --v)
      for (int p = sstart[s]; p < sstart[s + 1]; ++p) {
        const int c = pcoef[p];
        if (c > 0 && c <= v) H[v] = std::min(H[v], pw[p] + H[v - c]);
      }
  }
  charge(wc, lift_work);
  double viol = -(k - 1.0);
  for (int p = 0; p < npos; ++p) viol += pcoef[p] * pv[p];
  charge(wc, 2 * static_cast<int64_t>(npos));
  if (std::fabs(min_viol) > viol) return 0;
  // Back to the columns.
  double rhs = k - 1.0;
  double *coef = pv;   // the values are no longer needed
  for (int p = 0; p < npos; ++p) coef[p] = pcoef[p];
  for (int s = 0; s < nsets; ++s)
    for (int q = sstart[s]; q < sstart[s + 1]; ++q) {
      if (psign[q] != 2 && psign[q] != -2) continue;
      const double c = coef[q];
      if (c == 0.0) continue;
      // c (1 - sum of the set's literals): every other literal loses c, the
      // position's own literal gets -c.
      for (int p = sstart[s]; p < sstart[s + 1]; ++p) coef[p] -= c;
      coef[q] = -c;
      rhs -= c;
    }
  for (int p = 0; p < npos; ++p)
    if (psign[p] < 0) {
      rhs -= coef[p];
      coef[p] = -coef[p];
    }
  for (int p = 0; p < npos; ++p)
    if (coef[p] != 0.0) cut_add_coefficient(cut, pcol[p], wc, coef[p]);
  cut_add_rhs(cut, rhs);
  cut_raise_rank(cut, base->rank + 1);
  cut_substitute_slacks(cut, ctx, wc);
  charge(wc, 6 * static_cast<int64_t>(npos) + nsets);
  if (cut->nnz == 0) {
    if (cut->rhs < -1e-6) {
      cut_make_infeasibility_inequality(cut, ctx, wc);
    } else {
      cut_clear_inequality(cut, wc);
      return 0;
    }
  }
  int changed = 0;
  cut_drop_small_ranges(cut, ctx, &changed, wc, 1e-6);
  if (changed) viol = cut_inequality_violation(cut, x, wc);
  if (-min_viol * cut->nnz > viol) {
    cut_clear_inequality(cut, wc);
    return 0;
  }
  if (out_violation) *out_violation = viol;
  return 0;
}
