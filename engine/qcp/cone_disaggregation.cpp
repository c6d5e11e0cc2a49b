// cone_disaggregation: the cone disaggregation of the mixed-integer presolve
// (see qcp.h).
//
// It runs while the presolved problem is built, on the presolve record's
// cones Σ x² + w <= t² (the cone record, compacted), before their standard
// form.  A cone  Σ x_j² + w <= t²  becomes the linear row
//   -t + Σ λ_j² u_j + w u_0 <= 0   (-t + Σ λ_j² u_j <= w when w is tiny)
// over one new column u_j >= 0 per body term and, for a positive constant,
// one column u_0 >= 0, with the pieces  x_j² <= u_j t  and  1 <= u_0 t  left
// to the outer-approximation cuts.  Every point of the cone extends to the new
// columns by u_j = x_j² / t and u_0 = 1 / t, and every point meeting the row
// and the pieces lies in the cone: Σ λ² x² + w <= t (Σ λ² u + w u_0) <= t².
//
// A cone whose head t is tied to a body column o by a row a t + a' o = b
// with |a| = |a'| and b != 0 is rotated: with t + o = ρ the cone reads
// Σ_others z² + w <= t² - o² = ρ (t - o), the row
//   -ρ t + ρ o + Σ λ² v <= -w   (t - o = -ρ: +ρ t + ρ o + ... )
// over columns v >= z² shared by every rotated cone, whatever its size; a
// cone without head (Σ z² + w <= 0) becomes Σ λ² v <= -w the same way.
//
// With primal reductions, columns tied by two-term equalities  a x + a' y = 0
// form proportional classes (x_c = λ_c x_rep); the body terms of one class
// merge into one term on the representative, of weight Σ λ².
//
// Cones with one head, fewer than four body terms and no constant are kept
// whole.  Each new column goes into the record's working model (named
// "QL0", "QL1", ...) with a postsolve record from which the crush of a point
// gives it its value; the quadratic constraints stay as they are.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

namespace {

constexpr double kTiny = 1e-10;
constexpr int kMaxAdded = 2147483;

// The representative of column c's class and, in *lambda, the factor with
// x_c = lambda x_rep; every column of the path then points at the root with
// its factor relative to it (path compression).
int qc_disagg_find_class(int c, int32_t *parent, double *factor, double *lambda) {
  int r = c;
  double f = 1.0;
  while (parent[r] != r) f *= factor[r], r = parent[r];
  double g = f;
  for (int k = c; parent[k] != k;) {
    const int next = parent[k];
    const double fk = factor[k];
    parent[k] = r;
    factor[k] = g;
    g /= fk;
    k = next;
  }
  *lambda = f;
  return r;
}

// One entry of a cone being built: its column and its value.
struct Entry {
  int col;
  double val;
};

// The body entries of cones of kinds 1 and 3 on the representatives of their
// classes, merged: a body column c (not the cone's special column, and whose
// class leads neither to the special column nor to the head) becomes its
// representative with the weight λ_c² (x_c² = λ_c² x_rep²), and entries on
// one column add up.  A body term whose class leads to the head or to the
// special column keeps its own column: a piece on the head itself would name
// one column twice.  Cones kept whole keep their own columns.  body[k] and the
// starts beg (cone k's entries beg[k] .. beg[k+1] - 1, the head slot first when
// head[k]) are rewritten packed.  0 or 1001.
int qc_disagg_merge_members(Environment *env, int ncols, int ncones, int32_t *parent, const int32_t *head,
                            const int32_t *special, int32_t *body, int64_t *beg, int32_t *cols, double *vals,
                            const int32_t *kind, double *factor, uint64_t *work) {
  (void)ncols;
  int64_t longest = 1;
  for (int k = 0; k < ncones; ++k) longest = std::max(longest, beg[k + 1] - beg[k]);
  MemBlock<Entry> terms(env, longest);
  if (!terms.p) return VRNERR_NO_MEMORY;
  int64_t w = 0;
  for (int k = 0; k < ncones; ++k) {
    const int64_t b = beg[k], e = beg[k + 1];
    beg[k] = w;
    const int h = head[k];
    for (int64_t p = b; p < b + h; ++p) cols[w] = cols[p], vals[w] = vals[p], ++w;
    int nb = 0;
    double lambda = 1;
    const int t = h > 0 ? cols[b] : -1;
    const int trep = t >= 0 ? qc_disagg_find_class(t, parent, factor, &lambda) : -1;
    const int srep = special[k] >= 0 ? qc_disagg_find_class(special[k], parent, factor, &lambda) : -1;
    for (int64_t p = b + h; p < e; ++p) {
      Entry en{cols[p], vals[p]};
      if (kind[k] != 2 && en.col != special[k]) {
        const int r = qc_disagg_find_class(en.col, parent, factor, &lambda);
        if (r != trep && r != srep) en = {r, en.val * lambda * lambda};
      }
      terms.p[nb++] = en;
    }
    if (kind[k] != 2) {
      // The special column sorts last and merges with nothing.
      auto key = [&](const Entry &x) { return x.col == special[k] ? INT_MAX : x.col; };
      std::stable_sort(terms.p, terms.p + nb, [&](const Entry &x, const Entry &y) { return key(x) < key(y); });
      int v = 0;
      for (int q = 0; q < nb; ++q) {
        if (v > 0 && terms.p[v - 1].col == terms.p[q].col && terms.p[q].col != special[k]) terms.p[v - 1].val += terms.p[q].val;
        else terms.p[v++] = terms.p[q];
      }
      nb = v;
    }
    for (int q = 0; q < nb; ++q) cols[w] = terms.p[q].col, vals[w] = terms.p[q].val, ++w;
    body[k] = nb;
    *work += 4u * static_cast<uint64_t>(e - b) + 2u;
  }
  beg[ncones] = w;
  return 0;
}

}  // namespace

int qc_disaggregate_cones(Environment *env, vrnlp *lp, int *cols, int rows, ConeDisaggregation **out) {
  (void)rows;
  *out = nullptr;
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  ConeRecord *cr = rec ? rec->cones : nullptr;
  if (!cr || !cols || *cols <= 0) return 0;
  const int N = rec->orig_cols, M = rec->orig_rows;
  const int slots = cr->slot_count;
  // 1. The live cones, numbered as the compaction numbered them.
  int K = 0;
  for (int i = 0; i < slots; ++i)
    if (rec->cone_map[i] >= 0) K = std::max(K, rec->cone_map[i] + 1);
  if (K == 0 || env->mip_params->cone_disaggregation == -1) return 0;
  uint64_t work = 2u * static_cast<uint64_t>(N) + static_cast<uint64_t>(slots);
  // The presolved index of each working column (the rank among the kept
  // ones, as the presolved problem numbers them).
  MemBlock<int32_t> pos(env, N), parent(env, N), note(env, N), shared(env, N);
  MemBlock<double> factor(env, N);
  if (!pos.p || !parent.p || !note.p || !shared.p || !factor.p) return VRNERR_NO_MEMORY;
  int n0 = 0;
  for (int j = 0; j < N; ++j) {
    pos.p[j] = rec->col_active[j] >= 0 ? n0++ : -1;
    parent.p[j] = j, factor.p[j] = 1.0, note.p[j] = -1, shared.p[j] = -1;
  }
  // A row of the presolved problem with exactly two active entries: their
  // columns and coefficients (the first two stored entries of kept columns).
  auto two_entries = [&](int i, int *c1, double *a1, int *c2, double *a2) {
    int k = 0;
    for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
      const int j = rec->row_ind[e];
      if (rec->col_active[j] < 0 || rec->row_val[e] == 0.0) continue;
      if (k == 0) *c1 = j, *a1 = rec->row_val[e];
      else if (k == 1) *c2 = j, *a2 = rec->row_val[e];
      if (++k > 2) break;
    }
    work += static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]) + 1u;
    return k == 2;
  };
  auto equality = [&](int i) { return rec->row_active[i] >= 0 && rec->row_lo[i] == rec->row_hi[i]; };
  // 2. Proportional classes through the homogeneous two-entry equalities
  // (primal reductions only): the larger representative joins the smaller.
  if (rec->reduce & 1)
    for (int i = 0; i < M; ++i) {
      int c1 = 0, c2 = 0;
      double a1 = 0, a2 = 0;
      if (!equality(i) || std::fabs(rec->row_lo[i]) >= kTiny || !two_entries(i, &c1, &a1, &c2, &a2)) continue;
      if (!(std::fabs(a1) > kTiny && std::fabs(a2) > kTiny)) continue;
      double f1 = 1, f2 = 1;
      const int r1 = qc_disagg_find_class(c1, parent.p, factor.p, &f1);
      const int r2 = qc_disagg_find_class(c2, parent.p, factor.p, &f2);
      if (r1 == r2) continue;
      // a1 f1 x_r1 + a2 f2 x_r2 = 0.
      if (r2 < r1) parent.p[r1] = r2, factor.p[r1] = -a2 * f2 / (a1 * f1);
      else parent.p[r2] = r1, factor.p[r2] = -a1 * f1 / (a2 * f2);
      work += 4;
    }
  // 4. Heads and body members per cone.
  MemBlock<int32_t> heads(env, K), bodies(env, K), special(env, K), kind(env, K);
  MemBlock<int64_t> beg(env, static_cast<int64_t>(K) + 1), fill(env, K);
  MemBlock<double> constant(env, K);
  if (!heads.p || !bodies.p || !special.p || !kind.p || !beg.p || !fill.p || !constant.p) return VRNERR_NO_MEMORY;
  for (int k = 0; k < K; ++k) heads.p[k] = bodies.p[k] = 0, constant.p[k] = 0;
  for (int i = 0; i < slots; ++i)
    if (rec->cone_map[i] >= 0) constant.p[rec->cone_map[i]] = cr->constant[i];
  int64_t total = 0;
  const int listed = std::min(cr->col_count, N);
  auto each_member = [&](auto &&f) {
    for (int j = 0; j < listed; ++j) {
      if (rec->col_active[j] < 0 || cr->col_cnt[j] <= 0) continue;
      for (int64_t p = cr->col_beg[j]; p < cr->col_beg[j] + cr->col_cnt[j]; ++p) {
        const int code = cr->col_list[p];
        const int i = code < 0 ? ~code : code;
        if (i < slots && rec->cone_map[i] >= 0) f(j, rec->cone_map[i], code < 0);
      }
    }
  };
  each_member([&](int, int k, bool head) {
    ++(head ? heads.p[k] : bodies.p[k]);
    ++total;
  });
  work += 2u * static_cast<uint64_t>(listed) + 2u * static_cast<uint64_t>(total);
  if (total == 0) return 0;
  // 6. A cone without exactly one head may have no positive constant (its row
  // would have nothing to carry it); a cone of several heads is left alone.
  for (int k = 0; k < K; ++k) {
    if (heads.p[k] > 1) return 0;
    if (heads.p[k] != 1 && constant.p[k] > kTiny) return 0;
  }
  // 5. The lists: the head slot (value -1), then the body terms (value 1).
  beg.p[0] = 0;
  for (int k = 0; k < K; ++k) {
    beg.p[k + 1] = beg.p[k] + heads.p[k] + bodies.p[k];
    fill.p[k] = heads.p[k];
    if (heads.p[k] == 1) special.p[k] = constant.p[k] > kTiny ? -1 : -2;
    else constant.p[k] = -constant.p[k], special.p[k] = -2;
  }
  MemBlock<int32_t> list(env, total);
  MemBlock<double> value(env, total);
  if (!list.p || !value.p) return VRNERR_NO_MEMORY;
  each_member([&](int j, int k, bool head) {
    const int64_t at = head ? beg.p[k] : beg.p[k] + fill.p[k]++;
    list.p[at] = j;
    value.p[at] = head ? -1.0 : 1.0;
  });
  // 7. Kinds.
  for (int k = 0; k < K; ++k)
    kind.p[k] = heads.p[k] == 0 ? 3 : heads.p[k] == 1 && bodies.p[k] < 4 && constant.p[k] <= kTiny ? 2 : 1;
  // 8. Rotated cones: a head tied to one of its body columns o by a row
  // a t + a' o = b, |a| = |a'|, b != 0.
  for (int k = 0; k < K; ++k) {
    if (heads.p[k] != 1) continue;
    const int t = list.p[beg.p[k]];
    for (int64_t p = beg.p[k] + 1; p < beg.p[k + 1]; ++p) note.p[list.p[p]] = static_cast<int32_t>(p);
    for (int64_t e = rec->col_beg[t]; e < rec->col_beg[t + 1]; ++e) {
      const int i = rec->col_ind[e];
      int c1 = 0, c2 = 0;
      double a1 = 0, a2 = 0;
      if (!equality(i) || !(std::fabs(rec->row_lo[i]) > kTiny) || !two_entries(i, &c1, &a1, &c2, &a2)) continue;
      if (std::fabs(std::fabs(a1) - std::fabs(a2)) > kTiny || !(std::fabs(a1) > kTiny)) continue;
      const int o = c1 == t ? c2 : c1;
      const double ao = c1 == t ? a2 : a1;
      if (o == t || (c1 != t && c2 != t) || note.p[o] < 0) continue;
      const double rho = rec->row_lo[i] / ao;
      kind.p[k] = 3;
      special.p[k] = o;
      value.p[beg.p[k]] = a1 * a2 >= 0 ? -rho : rho;
      value.p[note.p[o]] = rho;
      constant.p[k] = -constant.p[k];
      break;
    }
    for (int64_t p = beg.p[k] + 1; p < beg.p[k + 1]; ++p) note.p[list.p[p]] = -1;
    work += 2u * static_cast<uint64_t>(beg.p[k + 1] - beg.p[k]) +
            static_cast<uint64_t>(rec->col_beg[t + 1] - rec->col_beg[t]);
  }
  // 9. Representatives and merging (primal reductions only).
  if (rec->reduce & 1) {
    if (int st = qc_disagg_merge_members(env, N, K, parent.p, heads.p, special.p, bodies.p, beg.p, list.p, value.p,
                                         kind.p, factor.p, &work))
      return st;
  }
  // 10. The columns to add: one per body term of a disaggregated cone and
  // one for its constant; one per body column of the rotated cones.
  int64_t added = 0;
  for (int k = 0; k < K; ++k) {
    if (kind.p[k] == 2) continue;
    for (int64_t p = beg.p[k] + heads.p[k]; p < beg.p[k + 1]; ++p) {
      const int c = list.p[p];
      if (kind.p[k] == 1) ++added;
      else if (c != special.p[k] && shared.p[c] < 0) shared.p[c] = 1, ++added;
    }
    if (kind.p[k] == 1 && special.p[k] == -1) ++added;
  }
  for (int j = 0; j < N; ++j) shared.p[j] = -1;
  work += static_cast<uint64_t>(beg.p[K]) + static_cast<uint64_t>(N);
  if (added == 0 || added > kMaxAdded) {
    clk_charge(env_counter(env), work);
    return 0;
  }
  // 11. The new columns N, N + 1, ... in cone order, each with its record.
  MemBlock<int32_t> source(env, added);
  if (!source.p) return VRNERR_NO_MEMORY;
  int64_t u = 0;
  int st = 0;
  for (int k = 0; k < K && !st; ++k) {
    if (kind.p[k] == 2) continue;
    const int t = heads.p[k] == 1 ? list.p[beg.p[k]] : -1;
    for (int64_t p = beg.p[k] + heads.p[k]; p < beg.p[k + 1] && !st; ++p) {
      const int c = list.p[p];
      if (c == special.p[k]) continue;
      int col = -1;
      if (kind.p[k] == 3 && shared.p[c] >= 0) {
        col = shared.p[c];
      } else {
        col = N + static_cast<int>(u);
        source.p[u++] = c;
        st = pre_push_disagg_column_record(env, rec, col, c, kind.p[k] == 1 ? t : -1);
        if (kind.p[k] == 3) shared.p[c] = col;
      }
      list.p[p] = col;
    }
    if (!st && kind.p[k] == 1 && special.p[k] == -1) {
      const int col = N + static_cast<int>(u);
      source.p[u++] = -1;
      st = pre_push_disagg_column_record(env, rec, col, -1, t);
      special.p[k] = col;
    }
  }
  // 12. The columns in the working model: continuous, in [0, 1e20], no cost.
  if (!st) st = pre_add_columns(env, rec, static_cast<int>(added), 'C', 0.0, 0.0, kInf);
  if (st) {
    clk_charge(env_counter(env), work);
    return st;
  }
  cr->disagg_col0 = N;
  cr->disagg_cols = static_cast<int32_t>(added);
  // 13. The record, in the presolved problem's numbering: the new columns
  // follow the n0 it had.
  auto presolved = [&](int c) { return c < 0 ? c : c >= N ? n0 + (c - N) : pos.p[c]; };
  auto *d = static_cast<ConeDisaggregation *>(mem_calloc(env->allocator, 1, sizeof(ConeDisaggregation)));
  if (!d) return VRNERR_NO_MEMORY;
  const int64_t entries = beg.p[K];
  d->mapped_count = static_cast<int32_t>(added);
  d->cols_before = n0;
  d->added_cols = static_cast<int32_t>(added);
  d->cone_count = K;
  d->first_row = -1;
  d->end_row = -1;
  d->source_map = mem_alloc_n<int32_t>(env, added);
  d->kept_beg = mem_alloc_n<int64_t>(env, static_cast<int64_t>(K) + 1);
  d->col_list = mem_alloc_n<int32_t>(env, std::max<int64_t>(entries, 1));
  d->entry_val = mem_alloc_n<double>(env, std::max<int64_t>(entries, 1));
  d->cone_const = mem_alloc_n<double>(env, K);
  d->special_col = mem_alloc_n<int32_t>(env, K);
  d->kind = mem_alloc_n<int32_t>(env, K);
  if (!d->source_map || !d->kept_beg || !d->col_list || !d->entry_val || !d->cone_const || !d->special_col ||
      !d->kind) {
    qc_free_cone_disaggregation(env, &d);
    return VRNERR_NO_MEMORY;
  }
  for (int64_t k = 0; k < added; ++k) d->source_map[k] = presolved(source.p[k]);
  for (int k = 0; k <= K; ++k) d->kept_beg[k] = beg.p[k];
  for (int64_t p = 0; p < entries; ++p) d->col_list[p] = presolved(list.p[p]), d->entry_val[p] = value.p[p];
  for (int k = 0; k < K; ++k) {
    d->cone_const[k] = constant.p[k];
    d->special_col[k] = presolved(special.p[k]);
    d->kind[k] = kind.p[k];
  }
  clk_charge(env_counter(env), work + 3u * static_cast<uint64_t>(entries) + 3u * static_cast<uint64_t>(added));
  *cols = n0 + static_cast<int>(added);
  *out = d;
  return 0;
}

int qc_disagg_install_rows(Environment *env, vrnlp *lp, ConeDisaggregation **slot) {
  ConeDisaggregation *d = slot ? *slot : nullptr;
  if (!d || d->cone_count == 0 || !lp || !lp->qconstrs) return 0;
  const int k = d->cone_count;
  int rows = 0;
  for (int q = 0; q < k; ++q) rows += d->kind[q] != 2;
  const int64_t entries = d->kept_beg[k] + k;
  const int ncols = lp->data->ncols;
  int64_t *beg = mem_alloc_n<int64_t>(env, rows + 1);
  double *rhs = mem_alloc_n<double>(env, std::max(rows, 1));
  char *sense = mem_alloc_n<char>(env, std::max(rows, 1));
  int32_t *heads = mem_alloc_n<int32_t>(env, k);
  int32_t *cone_rows = mem_alloc_n<int32_t>(env, k);
  int *ind = mem_alloc_n<int>(env, std::max<int64_t>(entries, 1));
  double *val = mem_alloc_n<double>(env, std::max<int64_t>(entries, 1));
  int64_t *at = mem_alloc_n<int64_t>(env, std::max(ncols, 1));
  int st = beg && rhs && sense && heads && cone_rows && ind && val && at ? 0 : VRNERR_NO_MEMORY;
  for (int j = 0; !st && j < ncols; ++j) at[j] = -1;
  int64_t nz = 0;
  int r = 0;
  // Per cone of kinds 1 and 3 its row: the list (head slot first, then the
  // body terms with their weights) with its constant as right-hand side; a
  // disaggregated cone's constant column u0 enters with the constant as its
  // coefficient, the right-hand side then 0.  A column named twice in one
  // list (a rotated cone's partner among its terms) gets the sum.
  auto put = [&](int col, double v) {
    if (col < 0 || col >= ncols) return;
    if (at[col] >= 0) val[at[col]] += v;
    else at[col] = nz, ind[nz] = col, val[nz++] = v;
  };
  for (int q = 0; q < k && !st; ++q) {
    heads[q] = d->kept_beg[q] < d->kept_beg[q + 1] ? d->col_list[d->kept_beg[q]] : -1;
    if (d->kind[q] == 2) continue;
    beg[r] = nz;
    for (int64_t p = d->kept_beg[q]; p < d->kept_beg[q + 1]; ++p) put(d->col_list[p], d->entry_val[p]);
    rhs[r] = d->cone_const[q];
    if (d->kind[q] == 1 && d->special_col[q] >= 0) {
      put(d->special_col[q], d->cone_const[q]);
      rhs[r] = 0.0;
    }
    for (int64_t e = beg[r]; e < nz; ++e) at[ind[e]] = -1;
    sense[r++] = 'L';
  }
  if (!st) {
    beg[r] = nz;
    st = lp_add_rows(env, lp, 0, rows, nz, rhs, sense, beg, ind, val, nullptr, nullptr);
  }
  if (!st) st = lp_prepare_query(env, lp);
  if (!st) {
    d->end_row = lp_get_numrows(env, lp);
    d->first_row = d->end_row - rows;
    // The kept cones' lists go to the front; the others are rows now.
    int kept = 0, row = 0;
    int64_t w = 0;
    for (int q = 0; q < k; ++q) {
      const int64_t b = d->kept_beg[q], e = d->kept_beg[q + 1];
      if (d->kind[q] != 2) {
        cone_rows[q] = d->first_row + row++;
        continue;
      }
      cone_rows[q] = kept;
      d->kept_beg[kept++] = w;
      for (int64_t p = b; p < e; ++p) d->col_list[w++] = d->col_list[p];
    }
    d->kept_beg[kept] = w;
    d->kept_count = kept;
    d->cone_head = heads;
    d->cone_row = cone_rows;
    heads = nullptr;
    cone_rows = nullptr;
    mem_free(env->allocator, &d->entry_val);
    mem_free(env->allocator, &d->cone_const);
    qc_free_cone_disaggregation(env, &lp->qconstrs->disagg);
    lp->qconstrs->disagg = d;
    *slot = nullptr;
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(entries) + 4u * static_cast<uint64_t>(k) +
                                  static_cast<uint64_t>(ncols));
  mem_free(env->allocator, &beg);
  mem_free(env->allocator, &rhs);
  mem_free(env->allocator, &sense);
  mem_free(env->allocator, &heads);
  mem_free(env->allocator, &cone_rows);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  mem_free(env->allocator, &at);
  return st;
}

int qc_has_disagg(const vrnlp *lp) { return lp && lp->qconstrs && lp->qconstrs->disagg ? 1 : 0; }

int qc_disagg_num_cones(const vrnlp *lp) { return qc_has_disagg(lp) ? lp->qconstrs->disagg->cone_count : 0; }

int qc_disagg_num_added_columns(const vrnlp *lp) { return qc_has_disagg(lp) ? lp->qconstrs->disagg->added_cols : 0; }

namespace {

// Makes *block hold at least n entries (at least one) through a, keeping it
// when it already does; false when memory failed (the block then unchanged).
template <class T>
bool fit_block(Allocator *a, T **block, int64_t *capacity, int64_t n) {
  if (n < 1) n = 1;
  if (*block && *capacity >= n) return true;
  T *fresh = nullptr;
  if (!mem_resize_n(a, &fresh, n)) return false;
  mem_free(a, block);
  *block = fresh;
  *capacity = n;
  return true;
}

}  // namespace

int qc_disagg_fill_cone_rows(Environment *env, const vrnlp *lp, DisaggConeRowsBuffer *buf) {
  buf->rows = DisaggConeRows{};
  if (!qc_has_disagg(lp)) return 0;
  Allocator *a = env->allocator;
  const ConeDisaggregation *d = lp->qconstrs->disagg;
  const ProblemData *pd = lp->data;
  const int k = d->cone_count, n0 = d->cols_before;
  if (d->first_row < 0 || d->end_row > pd->nrows || n0 + d->added_cols > pd->ncols) return 0;
  const int nr = d->end_row - d->first_row;
  // The cone of each of the record's rows.
  if (!fit_block(a, &buf->cone_of, &buf->cone_of_capacity, nr) ||
      !fit_block(a, &buf->fill, &buf->fill_capacity, std::max(k, 1)))
    return VRNERR_NO_MEMORY;
  int32_t *const cone_of = buf->cone_of, *const fill = buf->fill;
  for (int q = 0; q < k; ++q)
    if (d->kind[q] != 2 && d->cone_row[q] >= d->first_row && d->cone_row[q] < d->end_row)
      cone_of[d->cone_row[q] - d->first_row] = q;
  const double *rs = lp_is_scaled(lp) ? pd->rowscale_applied : nullptr;
  const double *cs = rs ? pd->colscale_applied : nullptr;
  uint64_t work = 2u * static_cast<uint64_t>(k) + static_cast<uint64_t>(nr);
  // The row's entries: every added column's entry in it, then the head's and
  // the partner's (columns outside the added ones).
  auto each_entry = [&](auto &&f) {
    for (int q = 0; q < k; ++q) fill[q] = 0;
    for (int j = n0; j < n0 + d->added_cols; ++j)
      for (int64_t e = pd->matbeg[j]; e < pd->matbeg[j] + pd->matcnt[j]; ++e) {
        const int i = pd->matind[e];
        if (i >= d->first_row && i < d->end_row) f(cone_of[i - d->first_row], j, e);
      }
    for (int q = 0; q < k; ++q) {
      if (d->kind[q] == 2) continue;
      for (int j : {d->cone_head[q], d->kind[q] == 3 ? d->special_col[q] : -1}) {
        if (j < 0 || j >= n0) continue;
        for (int64_t e = pd->matbeg[j]; e < pd->matbeg[j] + pd->matcnt[j]; ++e)
          if (pd->matind[e] == d->cone_row[q]) f(q, j, e);
      }
    }
  };
  if (!fit_block(a, &buf->beg_block, &buf->beg_capacity, static_cast<int64_t>(k) + 1)) return VRNERR_NO_MEMORY;
  int64_t *const beg = buf->beg_block;
  for (int q = 0; q <= k; ++q) beg[q] = 0;
  each_entry([&](int q, int, int64_t) { ++beg[q + 1], ++work; });
  for (int q = 0; q < k; ++q) beg[q + 1] += beg[q];
  const int64_t entries = std::max<int64_t>(beg[k], 1);
  // Both entry blocks share one capacity: grow them together.
  if (!buf->col_block || !buf->val_block || buf->entry_capacity < entries) {
    int64_t col_capacity = 0, val_capacity = 0;
    mem_free(a, &buf->col_block);
    mem_free(a, &buf->val_block);
    buf->entry_capacity = 0;
    if (!fit_block(a, &buf->col_block, &col_capacity, entries) ||
        !fit_block(a, &buf->val_block, &val_capacity, entries))
      return VRNERR_NO_MEMORY;
    buf->entry_capacity = entries;
  }
  int32_t *const col = buf->col_block;
  double *const val = buf->val_block;
  each_entry([&](int q, int j, int64_t e) {
    const int64_t at = beg[q] + fill[q]++;
    col[at] = j;
    val[at] = rs ? pd->matval[e] * rs[pd->matind[e]] * cs[j] : pd->matval[e];
    work += 2;
  });
  clk_charge(env_counter(env), work);
  buf->rows = DisaggConeRows{beg, col, val};
  return 0;
}

void qc_disagg_free_cone_rows_buffer(Environment *env, DisaggConeRowsBuffer *buf) {
  mem_free(env->allocator, &buf->beg_block);
  mem_free(env->allocator, &buf->col_block);
  mem_free(env->allocator, &buf->val_block);
  mem_free(env->allocator, &buf->cone_of);
  mem_free(env->allocator, &buf->fill);
  *buf = DisaggConeRowsBuffer{};
}

int qc_disagg_cone_rows(Environment *env, const vrnlp *lp, DisaggConeRows *out) {
  *out = DisaggConeRows{};
  DisaggConeRowsBuffer buf;
  const int st = qc_disagg_fill_cone_rows(env, lp, &buf);
  if (!st && buf.rows.beg) {
    // The caller owns the three row blocks now.
    *out = buf.rows;
    buf.beg_block = nullptr;
    buf.col_block = nullptr;
    buf.val_block = nullptr;
  }
  qc_disagg_free_cone_rows_buffer(env, &buf);
  return st;
}

void qc_disagg_free_cone_rows(Environment *env, DisaggConeRows *rows) {
  mem_free(env->allocator, &rows->beg);
  mem_free(env->allocator, &rows->col);
  mem_free(env->allocator, &rows->val);
}

int qc_disagg_extend_point(Environment *env, const vrnlp *lp, double *x, int n) {
  if (!qc_has_disagg(lp)) return 0;
  const ConeDisaggregation *d = lp->qconstrs->disagg;
  if (d->cols_before + d->added_cols > n) return 0;
  DisaggConeRows rows;
  if (int st = qc_disagg_cone_rows(env, lp, &rows)) return st;
  if (!rows.beg) return 0;
  // A rotated cone's column v gets x^2 of its body column, a disaggregated
  // cone's u gets x^2 / t.
  for (int q = 0; q < d->cone_count; ++q) {
    if (d->kind[q] == 2) continue;
    const double t = d->kind[q] == 1 ? x[d->cone_head[q]] : 1.0;
    for (int64_t e = rows.beg[q]; e < rows.beg[q + 1]; ++e) {
      const int j = rows.col[e] - d->cols_before;
      if (j < 0 || j >= d->added_cols || d->source_map[j] < 0) continue;
      const double f = x[d->source_map[j]];
      x[rows.col[e]] = t > 0 ? f * f / t : 0.0;
    }
    // The constant's column u0 onto its piece 1 <= u0 t.
    const int u0 = d->special_col[q];
    if (d->kind[q] == 1 && u0 >= d->cols_before && u0 < d->cols_before + d->added_cols) x[u0] = t > 0 ? 1.0 / t : 0.0;
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(rows.beg[d->cone_count]));
  qc_disagg_free_cone_rows(env, &rows);
  return 0;
}

int qc_disagg_delete_rows(Environment *env, const vrnlp *problem, vrnlp *copy) {
  if (!qc_has_disagg(problem) || !copy || !copy->data) return 0;
  const ConeDisaggregation *d = problem->qconstrs->disagg;
  if (d->added_cols <= 0 || d->first_row < 0 || d->end_row <= d->first_row || d->end_row > copy->data->nrows)
    return 0;
  return lp_del_rows(env, copy, d->first_row, d->end_row - 1);
}

int qc_disagg_rows_without(const vrnlp *lp, int rows) {
  if (!qc_has_disagg(lp)) return rows;
  const ConeDisaggregation *d = lp->qconstrs->disagg;
  if (d->added_cols <= 0 || d->first_row < 0 || d->end_row <= d->first_row || d->end_row != rows) return rows;
  return d->first_row;
}
