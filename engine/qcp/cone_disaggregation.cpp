// cone_disaggregation: the cone disaggregation of a presolved mixed-integer
// problem (see qcp.h).
//
// A cone  sum c_j x_j^2 <= |c_h| t^2  with four or more body terms becomes the
// linear row  -t + sum w_j u_j <= 0  (w_j = c_j / |c_h|) over one new column
// u_j >= 0 per body term, with the pieces  x_j^2 <= u_j t  left to the
// outer-approximation cuts.  Every point of the cone extends to the new
// columns by u_j = x_j^2 / t (0 at t = 0), and every point meeting the row and
// the pieces lies in the cone: sum w_j x_j^2 <= t sum w_j u_j <= t^2.
//
// A cone whose head t is tied to a body column o of weight 1 by a row
// a t + a' o = b with |a| = |a'| and b != 0 is rotated: with t + o = rho the
// cone reads  sum_others w_j z_j^2 <= t^2 - o^2 = rho (t - o),  the row
//   -rho t + rho o + sum w_j v_j <= 0   (t - o = -rho: +rho t + rho o + ...)
// over columns v_j >= z_j^2 shared by every rotated cone, whatever its size.
//
// With primal reductions, columns tied by two-term equalities  a x + a' y = 0
// form proportional classes (x_c = lambda_c x_rep); the body terms of one
// class merge into one term on the representative, of weight sum w lambda^2.
//
// Smaller cones are kept whole.  The quadratic constraints stay as they are.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

namespace {

// Cones with fewer body terms than this are kept whole (unless rotated).
constexpr int kMinDisaggBody = 4;
constexpr double kTiny = 1e-10;

void free_record(Environment *env, ConeDisaggregation **rec) { qc_free_cone_disaggregation(env, rec); }

// The representative of column c's class and, in *lambda, the factor with
// x_c = lambda x_rep; the path is compressed on the way back.
int find_class(int c, int32_t *parent, double *factor, double *lambda, uint64_t *work) {
  int r = c;
  double f = 1.0;
  while (parent[r] != r) f *= factor[r], r = parent[r], ++*work;
  // Every column of the path points at the root with its own factor.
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

// One body term of a cone being built: its column (or its class's
// representative) and its weight.
struct Term {
  int col;
  double w;
};

}  // namespace

int qc_disaggregate_cones(Environment *env, vrnlp *lp, int *cols, int rows, ConeDisaggregation **out) {
  (void)rows;
  *out = nullptr;
  QconstrSet *set = lp && lp->qconstrs ? lp->qconstrs : nullptr;
  if (!set || set->count == 0 || !cols || *cols <= 0) return 0;
  const int n0 = *cols;
  const int k = set->count;
  // Every constraint must be a cone; anything else leaves the problem as it is.
  int64_t entries = 0;
  for (int q = 0; q < k; ++q) {
    const Qconstr *c = set->items[q];
    if (!qc_in_cone_form(c)) return 0;
    entries += c->qnz;
  }
  uint64_t work = static_cast<uint64_t>(entries) + static_cast<uint64_t>(k);
  const ProblemData *pd = lp->data;
  const int m = pd->nrows;
  int32_t reduce = 3;
  if (prm_get_int(env, VRN_PARAM_REDUCE, &reduce)) reduce = 3;
  const bool primal = (reduce & 1) != 0;
  Allocator *a = env->allocator;
  // The two-entry rows: their columns and coefficients (rows with more
  // entries are marked by a count above 2).
  MemBlock<int32_t> rcnt(env, m), rc1(env, m), rc2(env, m), parent(env, n0), note(env, n0), shared(env, n0);
  MemBlock<double> ra1(env, m), ra2(env, m), factor(env, n0);
  if (!rcnt.p || !rc1.p || !rc2.p || !parent.p || !note.p || !shared.p || !ra1.p || !ra2.p || !factor.p)
    return VRNERR_NO_MEMORY;
  for (int i = 0; i < m; ++i) rcnt.p[i] = 0;
  for (int j = 0; j < n0; ++j) {
    parent.p[j] = j, factor.p[j] = 1.0, note.p[j] = -1, shared.p[j] = -1;
    for (int64_t e = pd->matbeg[j]; e < pd->matbeg[j] + pd->matcnt[j]; ++e) {
      const int i = pd->matind[e];
      if (pd->matval[e] == 0.0) continue;
      const int32_t c = rcnt.p[i]++;
      if (c == 0) rc1.p[i] = j, ra1.p[i] = pd->matval[e];
      else if (c == 1) rc2.p[i] = j, ra2.p[i] = pd->matval[e];
    }
    work += 2u * static_cast<uint64_t>(pd->matcnt[j]) + 1u;
  }
  auto two_entry = [&](int i) {
    return pd->sense[i] == 'E' && rcnt.p[i] == 2 && std::fabs(ra1.p[i]) > kTiny && std::fabs(ra2.p[i]) > kTiny;
  };
  // Proportional classes through the homogeneous two-entry equalities.
  if (primal)
    for (int i = 0; i < m; ++i) {
      if (!two_entry(i) || std::fabs(pd->rhs[i]) >= kTiny) continue;
      double f1 = 1, f2 = 1;
      const int r1 = find_class(rc1.p[i], parent.p, factor.p, &f1, &work);
      const int r2 = find_class(rc2.p[i], parent.p, factor.p, &f2, &work);
      if (r1 == r2) continue;
      // a1 f1 x_r1 + a2 f2 x_r2 = 0: the larger index joins the smaller.
      if (r2 < r1) parent.p[r1] = r2, factor.p[r1] = -ra2.p[i] * f2 / (ra1.p[i] * f1);
      else parent.p[r2] = r1, factor.p[r2] = -ra1.p[i] * f1 / (ra2.p[i] * f2);
      work += 4;
    }
  // Per column, the two-entry equalities with a nonzero right-hand side and
  // coefficients of equal size that name it: the rows a head may be tied by.
  MemBlock<int64_t> tbeg(env, static_cast<int64_t>(n0) + 1);
  if (!tbeg.p) return VRNERR_NO_MEMORY;
  for (int j = 0; j <= n0; ++j) tbeg.p[j] = 0;
  auto tie_row = [&](int i) {
    return two_entry(i) && std::fabs(pd->rhs[i]) > kTiny &&
           std::fabs(std::fabs(ra1.p[i]) - std::fabs(ra2.p[i])) <= kTiny;
  };
  for (int i = 0; i < m; ++i)
    if (tie_row(i)) ++tbeg.p[rc1.p[i] + 1], ++tbeg.p[rc2.p[i] + 1];
  for (int j = 0; j < n0; ++j) tbeg.p[j + 1] += tbeg.p[j];
  MemBlock<int32_t> tie(env, std::max<int64_t>(tbeg.p[n0], 1)), tfill(env, n0);
  if (!tie.p || !tfill.p) return VRNERR_NO_MEMORY;
  for (int j = 0; j < n0; ++j) tfill.p[j] = 0;
  for (int i = 0; i < m; ++i)
    if (tie_row(i)) {
      tie.p[tbeg.p[rc1.p[i]] + tfill.p[rc1.p[i]]++] = i;
      tie.p[tbeg.p[rc2.p[i]] + tfill.p[rc2.p[i]]++] = i;
    }
  work += 3u * static_cast<uint64_t>(m);

  // Per cone its kind, its special column and its list: the head slot first
  // (value -1; -rho or +rho for a rotated cone), then the body terms (their
  // columns and weights; a rotated cone's partner with rho).  The body terms
  // of disaggregated and rotated cones are renamed onto the new columns below.
  auto *d = static_cast<ConeDisaggregation *>(mem_calloc(a, 1, sizeof(ConeDisaggregation)));
  if (!d) return VRNERR_NO_MEMORY;
  d->cols_before = n0;
  d->cone_count = k;
  d->first_row = -1;
  d->end_row = -1;
  d->kept_beg = mem_alloc_n<int64_t>(env, static_cast<int64_t>(k) + 1);
  d->col_list = mem_alloc_n<int32_t>(env, std::max<int64_t>(entries, 1));
  d->entry_val = mem_alloc_n<double>(env, std::max<int64_t>(entries, 1));
  d->cone_const = mem_alloc_n<double>(env, k);
  d->special_col = mem_alloc_n<int32_t>(env, k);
  d->kind = mem_alloc_n<int32_t>(env, k);
  MemBlock<int32_t> src(env, std::max<int64_t>(entries, 1));  // per entry the column its new column stands for
  MemBlock<Term> terms(env, std::max<int64_t>(entries, 1));
  int st = 0;
  if (!d->kept_beg || !d->col_list || !d->entry_val || !d->cone_const || !d->special_col || !d->kind || !src.p ||
      !terms.p)
    st = VRNERR_NO_MEMORY;
  int64_t p = 0, added = 0;
  for (int q = 0; q < k && !st; ++q) {
    const Qconstr *c = set->items[q];
    const int64_t h = qc_cone_head_term(c);
    const double sign = c->sense == 'G' ? -1.0 : 1.0;
    const double hc = h >= 0 ? std::fabs(c->qval[h]) : 1.0;
    d->kept_beg[q] = p;
    d->cone_const[q] = 0;
    d->special_col[q] = -2;
    int nb = 0;
    for (int64_t e = 0; e < c->qnz; ++e)
      if (e != h) terms.p[nb++] = {c->qrow[e], sign * c->qval[e] / hc};
    int kind = h >= 0 && nb >= kMinDisaggBody ? 1 : 2;
    double head_val = -1.0, special_val = 0.0;
    int special = -1;
    // The rotated-cone test: a row ties the head to a body column of weight 1.
    if (h >= 0) {
      const int t = c->qrow[h];
      for (int b = 0; b < nb; ++b) note.p[terms.p[b].col] = b;
      for (int64_t e = tbeg.p[t]; e < tbeg.p[t + 1] && special < 0; ++e) {
        const int i = tie.p[e];
        const bool first = rc1.p[i] == t;
        const int o = first ? rc2.p[i] : rc1.p[i];
        const double at = first ? ra1.p[i] : ra2.p[i], ao = first ? ra2.p[i] : ra1.p[i];
        if (o == t || note.p[o] < 0 || std::fabs(terms.p[note.p[o]].w - 1.0) > kTiny) continue;
        const double rho = pd->rhs[i] / ao;
        kind = 3;
        special = o;
        head_val = at * ao >= 0 ? -rho : rho;
        special_val = rho;
      }
      for (int b = 0; b < nb; ++b) note.p[terms.p[b].col] = -1;
      work += 2u * static_cast<uint64_t>(nb) + static_cast<uint64_t>(tbeg.p[t + 1] - tbeg.p[t]);
    }
    d->kind[q] = kind;
    if (h >= 0) {
      d->col_list[p] = c->qrow[h];
      d->entry_val[p] = head_val;
      src.p[p++] = -1;
    }
    if (kind == 3) {
      d->special_col[q] = special;
      d->col_list[p] = special;
      d->entry_val[p] = special_val;
      src.p[p++] = -1;
    }
    // The body terms (the partner of a rotated cone apart), on the
    // representatives of their classes, merged.
    // A term whose class leads to the head or the partner keeps its own
    // column: a piece on the head itself would name one column twice.
    const int head_col = h >= 0 ? c->qrow[h] : -1;
    int w = 0;
    for (int b = 0; b < nb; ++b) {
      Term tb = terms.p[b];
      if (tb.col == special) continue;
      if (primal && kind != 2) {
        double lambda = 1;
        const int r = find_class(tb.col, parent.p, factor.p, &lambda, &work);
        if (r != special && r != head_col) tb = {r, tb.w * lambda * lambda};
      }
      terms.p[w++] = tb;
    }
    if (kind != 2) {
      std::sort(terms.p, terms.p + w, [](const Term &x, const Term &y) { return x.col < y.col; });
      int v = 0;
      for (int b = 0; b < w; ++b) {
        if (v > 0 && terms.p[v - 1].col == terms.p[b].col) terms.p[v - 1].w += terms.p[b].w;
        else terms.p[v++] = terms.p[b];
      }
      w = v;
      work += 4u * static_cast<uint64_t>(nb) + 2u;
    }
    for (int b = 0; b < w; ++b) {
      d->col_list[p] = terms.p[b].col;
      d->entry_val[p] = terms.p[b].w;
      src.p[p] = kind == 2 ? -1 : terms.p[b].col;
      if (kind == 1) ++added;
      if (kind == 3 && shared.p[terms.p[b].col] < 0) shared.p[terms.p[b].col] = 1, ++added;
      ++p;
    }
  }
  if (!st && (added == 0 || added > 2147483)) {
    free_record(env, &d);
    clk_charge(env_counter(env), work);
    return 0;
  }
  // The new columns, in cone order: one per term of a disaggregated cone, one
  // per body column of the rotated cones, shared by them.
  if (!st) {
    d->added_cols = static_cast<int32_t>(added);
    d->source_map = mem_alloc_n<int32_t>(env, added);
    if (!d->source_map) st = VRNERR_NO_MEMORY;
  }
  int64_t u = 0;
  for (int j = 0; j < n0 && !st; ++j) shared.p[j] = -1;
  for (int q = 0; q < k && !st; ++q) {
    if (d->kind[q] == 2) continue;
    for (int64_t e = d->kept_beg[q]; e < (q + 1 < k ? d->kept_beg[q + 1] : p); ++e) {
      const int s = src.p[e];
      if (s < 0) continue;
      int col;
      if (d->kind[q] == 3 && shared.p[s] >= 0) {
        col = shared.p[s];
      } else {
        col = n0 + static_cast<int>(u);
        d->source_map[u++] = s;
        if (d->kind[q] == 3) shared.p[s] = col;
      }
      d->col_list[e] = col;
    }
  }
  MemBlock<double> lb(env, 2 * std::max<int64_t>(added, 1));
  MemBlock<char> types(env, std::max<int64_t>(added, 1));
  const bool named = lp_has_col_names(lp) != 0;
  MemBlock<char> store(env, named ? 24 * std::max<int64_t>(added, 1) : 1);
  MemBlock<char *> names(env, named ? std::max<int64_t>(added, 1) : 1);
  if (!st && (!lb.p || !types.p || !store.p || !names.p)) st = VRNERR_NO_MEMORY;
  if (!st) {
    d->kept_beg[k] = p;
    d->mapped_count = static_cast<int32_t>(added);
    for (int64_t j = 0; j < added; ++j) {
      lb.p[j] = 0.0;
      lb.p[added + j] = 1e20;
      types.p[j] = 'C';
      if (named) {
        names.p[j] = store.p + 24 * j;
        std::snprintf(names.p[j], 24, "QL%lld", static_cast<long long>(j));
      }
    }
    st = lp_new_cols(env, lp, static_cast<int>(added), nullptr, lb.p, lb.p + added, lp->data->ctype ? types.p : nullptr,
                     named ? names.p : nullptr);
  }
  clk_charge(env_counter(env), work + 3u * static_cast<uint64_t>(entries) + 2u * static_cast<uint64_t>(added));
  if (st) {
    free_record(env, &d);
    return st;
  }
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
  const int64_t entries = d->kept_beg[k];
  int64_t *beg = mem_alloc_n<int64_t>(env, rows + 1);
  double *rhs = mem_alloc_n<double>(env, std::max(rows, 1));
  char *sense = mem_alloc_n<char>(env, std::max(rows, 1));
  int32_t *heads = mem_alloc_n<int32_t>(env, k);
  int32_t *cone_rows = mem_alloc_n<int32_t>(env, k);
  int *ind = mem_alloc_n<int>(env, std::max<int64_t>(entries, 1));
  double *val = mem_alloc_n<double>(env, std::max<int64_t>(entries, 1));
  int st = beg && rhs && sense && heads && cone_rows && ind && val ? 0 : VRNERR_NO_MEMORY;
  int64_t nz = 0;
  int r = 0;
  for (int q = 0; q < k && !st; ++q) {
    heads[q] = d->kept_beg[q] < d->kept_beg[q + 1] ? d->col_list[d->kept_beg[q]] : -1;
    if (d->kind[q] == 2) continue;
    beg[r] = nz;
    for (int64_t p = d->kept_beg[q]; p < d->kept_beg[q + 1]; ++p) {
      // A column shared by two terms of one rotated cone gets their sum.
      int64_t e = beg[r];
      while (e < nz && ind[e] != d->col_list[p]) ++e;
      if (e < nz) val[e] += d->entry_val[p];
      else ind[nz] = d->col_list[p], val[nz++] = d->entry_val[p];
    }
    rhs[r] = d->cone_const[q];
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
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(entries) + 4u * static_cast<uint64_t>(k));
  mem_free(env->allocator, &beg);
  mem_free(env->allocator, &rhs);
  mem_free(env->allocator, &sense);
  mem_free(env->allocator, &heads);
  mem_free(env->allocator, &cone_rows);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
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
