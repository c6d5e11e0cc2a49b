// cone_disaggregation: the cone disaggregation of a presolved mixed-integer
// problem (see qcp.h).  A cone  sum c_j x_j^2 <= |c_h| t^2  with four or more
// body terms becomes the linear row  -t + sum (c_j / |c_h|) u_j <= 0  over one
// new column u_j >= 0 per body term, with the pieces  x_j^2 <= u_j t  left to
// the outer-approximation cuts.  Every point of the cone extends to the new
// columns by u_j = x_j^2 / t (0 at t = 0), and every point meeting the row and
// the pieces lies in the cone: sum c_j x_j^2 <= t sum c_j u_j <= |c_h| t^2.
// Smaller cones are kept whole.  The quadratic constraints stay as they are.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

namespace {

// Cones with fewer body terms than this are kept whole.
constexpr int kMinDisaggBody = 4;

void free_record(Environment *env, ConeDisaggregation **rec) { qc_free_cone_disaggregation(env, rec); }

}  // namespace

int qc_disaggregate_cones(Environment *env, vrnlp *lp, int *cols, int rows, ConeDisaggregation **out) {
  (void)rows;
  *out = nullptr;
  QconstrSet *set = lp && lp->qconstrs ? lp->qconstrs : nullptr;
  if (!set || set->count == 0 || !cols || *cols <= 0) return 0;
  const int n0 = *cols;
  const int k = set->count;
  // Every constraint must be a cone with its head in the problem; anything
  // else leaves the problem as it is.
  int64_t entries = 0, added = 0;
  for (int q = 0; q < k; ++q) {
    const Qconstr *c = set->items[q];
    if (!qc_in_cone_form(c)) return 0;
    const int64_t h = qc_cone_head_term(c);
    entries += c->qnz;
    if (h >= 0 && c->qnz - 1 >= kMinDisaggBody) added += c->qnz - 1;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(entries) + static_cast<uint64_t>(k));
  if (added == 0 || added > 2147483) return 0;
  Allocator *a = env->allocator;
  auto *d = static_cast<ConeDisaggregation *>(mem_calloc(a, 1, sizeof(ConeDisaggregation)));
  if (!d) return VRNERR_NO_MEMORY;
  d->cols_before = n0;
  d->added_cols = static_cast<int32_t>(added);
  d->cone_count = k;
  d->first_row = -1;
  d->end_row = -1;
  d->source_map = mem_alloc_n<int32_t>(env, added);
  d->kept_beg = mem_alloc_n<int64_t>(env, static_cast<int64_t>(k) + 1);
  d->col_list = mem_alloc_n<int32_t>(env, std::max<int64_t>(entries, 1));
  d->entry_val = mem_alloc_n<double>(env, std::max<int64_t>(entries, 1));
  d->cone_const = mem_alloc_n<double>(env, k);
  d->special_col = mem_alloc_n<int32_t>(env, k);
  d->kind = mem_alloc_n<int32_t>(env, k);
  double *lb = mem_alloc_n<double>(env, 2 * added);
  char *types = mem_alloc_n<char>(env, added);
  const bool named = lp_has_col_names(lp) != 0;
  char *store = named ? mem_alloc_n<char>(env, 24 * added) : nullptr;
  char **names = named ? mem_alloc_n<char *>(env, added) : nullptr;
  int st = 0;
  if (!d->source_map || !d->kept_beg || !d->col_list || !d->entry_val || !d->cone_const || !d->special_col ||
      !d->kind || !lb || !types || (named && (!store || !names)))
    st = VRNERR_NO_MEMORY;
  // Per cone its list: the head slot first (value -1), then the body entries,
  // for a disaggregated cone on its new columns with their weights.
  int64_t p = 0, u = 0;
  for (int q = 0; q < k && !st; ++q) {
    const Qconstr *c = set->items[q];
    const int64_t h = qc_cone_head_term(c);
    const double sign = c->sense == 'G' ? -1.0 : 1.0;
    const double hc = h >= 0 ? std::fabs(c->qval[h]) : 1.0;
    d->kept_beg[q] = p;
    d->cone_const[q] = 0;
    d->special_col[q] = -2;
    d->kind[q] = h >= 0 && c->qnz - 1 >= kMinDisaggBody ? 1 : 2;
    if (h >= 0) {
      d->col_list[p] = c->qrow[h];
      d->entry_val[p++] = -1.0;
    }
    for (int64_t t = 0; t < c->qnz; ++t) {
      if (t == h) continue;
      const int col = c->qrow[t];
      if (d->kind[q] == 1) {
        d->source_map[u] = col;
        d->col_list[p] = n0 + static_cast<int32_t>(u);
        d->entry_val[p++] = sign * c->qval[t] / hc;
        ++u;
      } else {
        d->col_list[p] = col;
        d->entry_val[p++] = sign * c->qval[t];
      }
    }
  }
  if (!st) {
    d->kept_beg[k] = p;
    d->mapped_count = static_cast<int32_t>(added);
    for (int64_t j = 0; j < added; ++j) {
      lb[j] = 0.0;
      lb[added + j] = 1e20;
      types[j] = 'C';
      if (named) {
        names[j] = store + 24 * j;
        std::snprintf(names[j], 24, "QL%lld", static_cast<long long>(j));
      }
    }
    st = lp_new_cols(env, lp, static_cast<int>(added), nullptr, lb, lb + added, lp->data->ctype ? types : nullptr,
                     named ? names : nullptr);
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(entries) + 2u * static_cast<uint64_t>(added));
  mem_free(a, &lb);
  mem_free(a, &types);
  mem_free(a, &store);
  mem_free(a, &names);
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
    for (int64_t p = d->kept_beg[q]; p < d->kept_beg[q + 1]; ++p) ind[nz] = d->col_list[p], val[nz++] = d->entry_val[p];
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

void qc_disagg_extend_point(const vrnlp *lp, double *x, int n) {
  if (!qc_has_disagg(lp)) return;
  const ConeDisaggregation *d = lp->qconstrs->disagg;
  const QconstrSet *set = lp->qconstrs;
  if (d->cone_count != set->count || d->cols_before + d->added_cols > n) return;
  int64_t u = d->cols_before;
  for (int q = 0; q < d->cone_count; ++q) {
    if (d->kind[q] != 1) continue;
    const Qconstr *c = set->items[q];
    const int64_t h = qc_cone_head_term(c);
    if (h < 0) continue;
    const double t = x[c->qrow[h]];
    for (int64_t p = 0; p < c->qnz; ++p, ++u) {
      if (p == h) {
        --u;
        continue;
      }
      const double f = x[c->qrow[p]];
      x[u] = t > 0 ? f * f / t : 0.0;
    }
  }
}
