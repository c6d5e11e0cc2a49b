// The cone blocks of the cone barrier's normal matrix M = Ā W² Āᵀ.
//
// An ordinary column j enters with its weight w_j (W² = w_j there), the slack
// of a non-equality row with its weight on the diagonal, and cone k with head
// h, members j and scaling θ_k², g_k as
//     θ_k² (−a_h a_hᵀ + Σ_{j≠h} a_j a_jᵀ) + v_k v_kᵀ,   v_k = A_k g_k,
// a sparse part over the members' own columns plus one rank-one term held
// only over the cone's rows: a cone costs |rows of k|² in M, never m².  A
// cone whose head is marked dense keeps its members in the sparse part and
// brings v_k v_kᵀ − θ_k² a_h a_hᵀ in as a pair of product-form updates.
//
// The ordering and the symbolic analysis see the merged pattern: each cone's
// columns as one column over the union of their rows (the pattern of its
// block), or, for a dense cone, its members' own columns.
//
// Every routine here runs on the calling thread; the column provider is
// called by the factorization's workers and only reads.
#include <algorithm>
#include <cstring>

#include "barrier/barrier.h"
#include "barrier/cone/cone.h"
#include "runtime/runtime.h"

namespace {

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

inline bool head_dense(const BarrierWorkspace *ws, int32_t h) {
  return ws->dense && ws->dense->col_mark[h] != 0;
}

}  // namespace

int qc_build_cone_rows(Environment *env, BarrierWorkspace *ws) {
  const BarrierProblemData *d = ws->data;
  BarrierConeState *c = ws->state->cone;
  Allocator *a = env->allocator;
  const int32_t n = d->num_cols, m = d->num_rows, K = d->num_cones;
  mem_free(a, &c->cone_row_beg);
  mem_free(a, &c->cone_rows);
  mem_free(a, &c->cone_vec);
  mem_free(a, &c->row_cone_beg);
  mem_free(a, &c->row_cones);
  if (!c->member_of) c->member_of = mem_alloc_n<int32_t>(env, n > 0 ? n : 1);
  if (!c->cone_scratch) c->cone_scratch = static_cast<double *>(mem_calloc(a, m > 0 ? m : 1, sizeof(double)));
  c->cone_row_beg = mem_alloc_n<int64_t>(env, int64_t{K} + 1);
  c->row_cone_beg = static_cast<int64_t *>(mem_calloc(a, size_t(m) + 1, sizeof(int64_t)));
  int32_t *flag = mem_alloc_n<int32_t>(env, m > 0 ? m : 1);
  if (!c->member_of || !c->cone_scratch || !c->cone_row_beg || !c->row_cone_beg || !flag) {
    mem_free(a, &flag);
    return VRNERR_NO_MEMORY;
  }
  uint64_t units = u64(n) + u64(m) + u64(K);
  for (int32_t j = 0; j < n; ++j) c->member_of[j] = j;
  // Pass 1: the rows of every cone, counted.
  for (int32_t i = 0; i < m; ++i) flag[i] = -1;
  int64_t total = 0;
  for (int32_t k = 0; k < K; ++k) {
    c->cone_row_beg[k] = total;
    for (int64_t q = d->cone_beg[k]; q < d->cone_beg[k + 1]; ++q) {
      const int32_t j = d->cone_ind[q];
      c->member_of[j] = -d->cone_ind[d->cone_beg[k]] - 1;
      for (int64_t t = d->matbeg[j]; t < d->matend[j]; ++t)
        if (flag[d->matind[t]] != k) {
          flag[d->matind[t]] = k;
          ++total;
        }
      units += 2 * u64(d->matend[j] - d->matbeg[j]) + 2;
    }
  }
  c->cone_row_beg[K] = total;
  c->cone_rows = mem_alloc_n<int32_t>(env, total > 0 ? total : 1);
  c->cone_vec = static_cast<double *>(mem_calloc(a, size_t(total > 0 ? total : 1), sizeof(double)));
  if (!c->cone_rows || !c->cone_vec) {
    mem_free(a, &flag);
    return VRNERR_NO_MEMORY;
  }
  // Pass 2: the rows themselves, sorted; per-row counts of the sparse cones.
  WorkCounter *ctr = env_counter(env);
  for (int32_t i = 0; i < m; ++i) flag[i] = -1;
  for (int32_t k = 0; k < K; ++k) {
    int32_t *rows = c->cone_rows + c->cone_row_beg[k];
    int32_t cnt = 0;
    for (int64_t q = d->cone_beg[k]; q < d->cone_beg[k + 1]; ++q) {
      const int32_t j = d->cone_ind[q];
      for (int64_t t = d->matbeg[j]; t < d->matend[j]; ++t)
        if (flag[d->matind[t]] != k) {
          flag[d->matind[t]] = k;
          rows[cnt++] = d->matind[t];
        }
    }
    util_sort_int(cnt, rows, ctr);
    if (!head_dense(ws, d->cone_ind[d->cone_beg[k]]))
      for (int32_t t = 0; t < cnt; ++t) ++c->row_cone_beg[rows[t] + 1];
    units += 3 * u64(cnt);
  }
  for (int32_t i = 0; i < m; ++i) c->row_cone_beg[i + 1] += c->row_cone_beg[i];
  const int64_t links = c->row_cone_beg[m];
  c->row_cones = mem_alloc_n<int32_t>(env, links > 0 ? links : 1);
  if (!c->row_cones) {
    mem_free(a, &flag);
    return VRNERR_NO_MEMORY;
  }
  // Pass 3: each row's cones in cone order (flag reused as the fill cursor).
  for (int32_t i = 0; i < m; ++i) flag[i] = 0;
  for (int32_t k = 0; k < K; ++k) {
    if (head_dense(ws, d->cone_ind[d->cone_beg[k]])) continue;
    for (int64_t t = c->cone_row_beg[k]; t < c->cone_row_beg[k + 1]; ++t) {
      const int32_t r = c->cone_rows[t];
      c->row_cones[c->row_cone_beg[r] + flag[r]++] = k;
    }
  }
  units += 2 * u64(links) + u64(m);
  mem_free(a, &flag);
  clk_charge(ctr, units);
  return 0;
}

int qc_refresh_cone_vectors(Environment *env, BarrierWorkspace *ws) {
  const BarrierProblemData *d = ws->data;
  BarrierConeState *c = ws->state->cone;
  if (!c->cone_scratch) return VRNERR_NO_MEMORY;
  double *acc = c->cone_scratch;
  const double *g = c->weight;
  uint64_t units = 0;
  for (int32_t k = 0; k < d->num_cones; ++k) {
    for (int64_t q = d->cone_beg[k]; q < d->cone_beg[k + 1]; ++q) {
      const int32_t j = d->cone_ind[q];
      const double gj = g[j];
      for (int64_t t = d->matbeg[j]; t < d->matend[j]; ++t) acc[d->matind[t]] += d->matval[t] * gj;
      units += 2 * u64(d->matend[j] - d->matbeg[j]) + 1;
    }
    for (int64_t t = c->cone_row_beg[k]; t < c->cone_row_beg[k + 1]; ++t) {
      const int32_t r = c->cone_rows[t];
      c->cone_vec[t] = acc[r];
      acc[r] = 0.0;
    }
    units += 2 * u64(c->cone_row_beg[k + 1] - c->cone_row_beg[k]);
  }
  clk_charge(env_counter(env), units);
  return 0;
}

void qc_cone_normal_column(const FactorSource *src, int32_t p, double *x, WorkCounter *counter) {
  const auto *ws = static_cast<const BarrierWorkspace *>(src->workspace);
  const BarrierProblemData *d = ws->data;
  const BarrierConeState *c = ws->state->cone;
  const DenseColumnSet *dn = ws->dense;
  const int32_t n = d->num_cols, last = ws->factor->dim;
  const double *w = c->weight, *th2 = c->theta2;
  const int32_t *mo = c->member_of;
  uint64_t units = 0;
  // Rows at positions dim and beyond (dependent rows kept behind the factor)
  // are not part of the matrix; a column's entries ascend by position.
  if (d->sense[p] != 'E') x[p] += w[n + p];
  const BarrierRowCopy *rc = d->row_copy;
  const int64_t rb = rc->row_beg[p], re = rc->row_beg[p + 1];
  for (int64_t e = rb; e < re; ++e) {
    const int32_t j = rc->row_col[e];
    if (dn && dn->col_mark[j] != 0) continue;
    const int64_t q = rc->row_pos[e];
    int64_t end = d->matend[j];
    while (end > q + 1 && d->matind[end - 1] >= last) --end;
    const int32_t mj = mo[j];
    const double wt = mj >= 0 ? w[j] : (mj == -j - 1 ? -th2[j] : th2[j]);
    const double av = d->matval[q], wa = wt * av;
    x[p] += av * wa;
    for (int64_t q2 = q + 1; q2 < end; ++q2) x[d->matind[q2]] += d->matval[q2] * wa;
    units += 4 * u64(end - q - 1) + 6;
  }
  units += 3 * u64(re - rb);
  // The rank-one terms of the cones meeting row p, over their rows ≥ p.
  for (int64_t e = c->row_cone_beg[p]; e < c->row_cone_beg[p + 1]; ++e) {
    const int32_t k = c->row_cones[e];
    const int64_t b = c->cone_row_beg[k], f = c->cone_row_beg[k + 1];
    const int32_t *rows = c->cone_rows;
    int64_t at;
    if (rows[f - 1] - rows[b] == f - 1 - b) {
      at = b + (p - rows[b]);   // a run of consecutive rows
    } else {
      at = std::lower_bound(rows + b, rows + f, p) - rows;
      units += 2 * u64(64 - __builtin_clzll(u64(f - b) | 1));
    }
    const double vp = c->cone_vec[at];
    for (int64_t q = at; q < f; ++q) {
      const int32_t r = rows[q];
      if (r >= last) break;
      x[r] += vp * c->cone_vec[q];
    }
    units += 3 * u64(f - at) + 4;
  }
  clk_charge(counter, units);
}

void qc_mult_normal(Environment *env, BarrierWorkspace *ws, const double *p, double *out) {
  const BarrierProblemData *d = ws->data;
  const BarrierConeState *c = ws->state->cone;
  const int32_t n = d->num_cols, m = d->num_rows;
  double *t = ws->state->work_vector;
  const double *w = c->weight, *th2 = c->theta2;
  uint64_t units = 0;
  // t = Āᵀp over the columns, then W² t, then out = Ā t.
  for (int32_t j = 0; j < n; ++j) {
    double s = 0.0;
    for (int64_t q = d->matbeg[j]; q < d->matend[j]; ++q) s += d->matval[q] * p[d->matind[q]];
    t[j] = s;
    units += 2 * u64(d->matend[j] - d->matbeg[j]) + 1;
  }
  for (int32_t i = 0; i < m; ++i) out[i] = d->sense[i] != 'E' ? w[n + i] * p[i] : 0.0;
  for (int32_t j = 0; j < n; ++j)
    if (c->member_of[j] >= 0) {
      const double s = w[j] * t[j];
      for (int64_t q = d->matbeg[j]; q < d->matend[j]; ++q) out[d->matind[q]] += d->matval[q] * s;
    }
  for (int32_t k = 0; k < d->num_cones; ++k) {
    const int64_t b = d->cone_beg[k], e = d->cone_beg[k + 1];
    const int32_t h = d->cone_ind[b];
    double gt = 0.0;
    for (int64_t q = b; q < e; ++q) gt += w[d->cone_ind[q]] * t[d->cone_ind[q]];
    for (int64_t q = b; q < e; ++q) {
      const int32_t j = d->cone_ind[q];
      const double s = (j == h ? -th2[j] : th2[j]) * t[j] + w[j] * gt;
      for (int64_t r = d->matbeg[j]; r < d->matend[j]; ++r) out[d->matind[r]] += d->matval[r] * s;
    }
    units += 4 * u64(e - b);
  }
  units += 2 * u64(d->num_nonzeros) + 2 * u64(m);
  clk_charge(env_counter(env), units);
}

int qc_refresh_cone_view(Environment *env, BarrierWorkspace *ws) {
  BarrierMatrixView *mv = ws->matrix;
  const BarrierProblemData *d = ws->data;
  Allocator *a = env->allocator;
  const int32_t n = d->num_cols, m = d->num_rows;
  // Members of a sparse cone are excluded: their head carries the merged list.
  int8_t *exclude = static_cast<int8_t *>(mem_calloc(a, size_t(n > 0 ? n : 1), 1));
  int32_t *len = static_cast<int32_t *>(mem_calloc(a, size_t(n > 0 ? n : 1), sizeof(int32_t)));
  int32_t **rows = static_cast<int32_t **>(mem_calloc(a, size_t(n > 0 ? n : 1), sizeof(int32_t *)));
  int status = VRNERR_NO_MEMORY;
  if (exclude && len && rows) {
    for (int32_t k = 0; k < d->num_cones; ++k) exclude[d->cone_ind[d->cone_beg[k]]] = 1;
    status = qc_merge_cone_patterns(env, d, exclude, len, rows);
  }
  if (status == 0 && !mv->col_ind) {
    mv->col_ind = mem_alloc_n<int32_t>(env, d->num_nonzeros > 0 ? d->num_nonzeros : 1);
    mv->col_val = mem_alloc_n<double>(env, d->num_nonzeros > 0 ? d->num_nonzeros : 1);
    if (!mv->col_ind || !mv->col_val) status = VRNERR_NO_MEMORY;
  }
  if (status == 0 && !mv->cone_row_beg) {
    mv->cone_row_beg = mem_alloc_n<int64_t>(env, int64_t{m} + 1);
    mv->cone_row_col = mem_alloc_n<int32_t>(env, d->num_nonzeros > 0 ? d->num_nonzeros : 1);
    if (!mv->cone_row_beg || !mv->cone_row_col) status = VRNERR_NO_MEMORY;
  }
  if (status == 0) {
    // Role of each column: 0 ordinary or dense-cone member (own rows), 1 the
    // head of a sparse cone (merged rows), 2 a sparse cone's other member.
    for (int32_t k = 0; k < d->num_cones; ++k) {
      const int64_t b = d->cone_beg[k], e = d->cone_beg[k + 1];
      const int32_t h = d->cone_ind[b];
      const bool dense = head_dense(ws, h);
      exclude[h] = dense ? 0 : 1;
      for (int64_t q = b + 1; q < e; ++q) exclude[d->cone_ind[q]] = dense ? 0 : 2;
    }
    int64_t at = 0;
    for (int32_t i = 0; i <= m; ++i) mv->cone_row_beg[i] = 0;
    for (int32_t j = 0; j < n; ++j) {
      mv->col_beg[j] = at;
      if (exclude[j] == 2) continue;
      if (exclude[j] == 1) {
        for (int32_t t = 0; t < len[j]; ++t) mv->col_ind[at++] = rows[j][t];
      } else {
        for (int64_t t = d->matbeg[j]; t < d->matend[j]; ++t) mv->col_ind[at++] = d->matind[t];
      }
    }
    mv->col_beg[n] = at;
    for (int64_t t = 0; t < at; ++t) {
      mv->col_val[t] = 1.0;
      ++mv->cone_row_beg[mv->col_ind[t] + 1];
    }
    for (int32_t i = 0; i < m; ++i) mv->cone_row_beg[i + 1] += mv->cone_row_beg[i];
    // Fill row by row in column order (len reused as the cursor per row).
    int32_t *cur = mem_alloc_n<int32_t>(env, m > 0 ? m : 1);
    if (!cur) {
      status = VRNERR_NO_MEMORY;
    } else {
      for (int32_t i = 0; i < m; ++i) cur[i] = 0;
      for (int32_t j = 0; j < n; ++j)
        for (int64_t t = mv->col_beg[j]; t < mv->col_beg[j + 1]; ++t) {
          const int32_t r = mv->col_ind[t];
          mv->cone_row_col[mv->cone_row_beg[r] + cur[r]++] = j;
        }
      mem_free(a, &cur);
      mv->view.num_rows = m;
      mv->view.num_cols = n;
      mv->view.col_beg = mv->col_beg;
      mv->view.col_ind = mv->col_ind;
      mv->view.col_val = mv->col_val;
      mv->view.row_beg = mv->cone_row_beg;
      mv->view.row_ind = mv->cone_row_col;
      clk_charge(env_counter(env), 4 * u64(at) + 3 * u64(n) + 2 * u64(m));
    }
  }
  if (rows) qc_free_cone_patterns(env, d, rows);
  mem_free(a, &exclude);
  mem_free(a, &len);
  mem_free(a, &rows);
  return status;
}

namespace {

// The merged pattern as an ordering source: A·Aᵀ of the merged columns is the
// pattern of the cone barrier's normal matrix.  row_count: m ints, col_count:
// n ints, filled here.
OrderingSource merged_source(const BarrierWorkspace *ws, int *row_count, int *col_count) {
  const BarrierProblemData *d = ws->data;
  const BarrierMatrixView *mv = ws->matrix;
  const int32_t m = d->num_rows, n = d->num_cols;
  for (int32_t i = 0; i < m; ++i) row_count[i] = static_cast<int>(mv->cone_row_beg[i + 1] - mv->cone_row_beg[i]);
  for (int32_t j = 0; j < n; ++j) col_count[j] = static_cast<int>(mv->col_beg[j + 1] - mv->col_beg[j]);
  OrderingSource src{};
  src.m = m;
  src.ncols = n;
  src.col_start = mv->col_beg;
  src.col_count = col_count;
  src.col_row = mv->col_ind;
  src.row_start = mv->cone_row_beg;
  src.row_count = row_count;
  src.row_col = mv->cone_row_col;
  src.col_dense = ws->dense ? ws->dense->col_mark : nullptr;
  return src;
}

int cone_graph(Environment *env, const void *context, OrderingGraph *out) {
  return qc_qconstr_adjacency(env, static_cast<const BarrierWorkspace *>(context), out);
}

void cone_pattern(const void *context, int32_t i, const int32_t *perm, const int32_t *iperm, int32_t *gather,
                  int32_t *mark, int32_t *count, WorkCounter *counter) {
  qc_qconstr_column_pattern(static_cast<const BarrierWorkspace *>(context), i, perm, iperm, gather, mark, count,
                            counter);
}

}  // namespace

int qc_qconstr_adjacency(Environment *env, const BarrierWorkspace *ws, OrderingGraph *out) {
  const int32_t m = ws->data->num_rows, n = ws->data->num_cols;
  Allocator *a = env->allocator;
  int *row_count = mem_alloc_n<int>(env, m > 0 ? m : 1);
  int *col_count = mem_alloc_n<int>(env, n > 0 ? n : 1);
  int st = VRNERR_NO_MEMORY;
  if (row_count && col_count) {
    const OrderingSource src = merged_source(ws, row_count, col_count);
    clk_charge(env_counter(env), 2 * u64(m) + 2 * u64(n));
    st = chol_build_ordering_graph(env, &src, CHOL_KIND_NORMAL, out);
  }
  mem_free(a, &row_count);
  mem_free(a, &col_count);
  return st;
}

void qc_qconstr_column_pattern(const BarrierWorkspace *ws, int32_t i, const int32_t *perm, const int32_t *iperm,
                               int32_t *gather, int32_t *mark, int32_t *count, WorkCounter *counter) {
  // Row u of M meets every row of the merged columns with an entry in row u
  // (a sparse cone's head stands for the whole cone block); columns marked
  // dense come back as updates and take no part.
  const BarrierMatrixView *mv = ws->matrix;
  const int32_t *mark_dense = ws->dense ? ws->dense->col_mark : nullptr;
  const int32_t u = perm[i];
  int32_t cnt = *count;
  uint64_t units = 0;
  for (int64_t e = mv->cone_row_beg[u]; e < mv->cone_row_beg[u + 1]; ++e) {
    const int32_t j = mv->cone_row_col[e];
    ++units;
    if (mark_dense && mark_dense[j]) continue;
    for (int64_t t = mv->col_beg[j]; t < mv->col_beg[j + 1]; ++t) {
      const int32_t p = iperm[mv->col_ind[t]];
      if (p > i && mark[p] != i) {
        mark[p] = i;
        gather[cnt++] = p;
      }
    }
    units += 3 * u64(mv->col_beg[j + 1] - mv->col_beg[j]);
  }
  units += 2 * u64(cnt - *count);
  *count = cnt;
  clk_charge(counter, units);
}

int bar_compute_cone_ordering(Environment *env, BarrierWorkspace *ws) {
  if (ws->data->num_rows <= 0) return 0;
  OrderingSource src{};
  src.m = ws->data->num_rows;
  src.build_graph = cone_graph;
  src.build_context = ws;
  int32_t method = 0;
  if (prm_get_int(env, BAR_PARAM_BARORDER, &method)) method = 0;
  return chol_order_matrix(env, ws->factor->perm, method, CHOL_KIND_CONE, &src, nullptr);
}

int bar_analyze_cone_factor(Environment *env, BarrierWorkspace *ws, int print) {
  BarrierMatrixView *mv = ws->matrix;
  mv->view.pattern = cone_pattern;
  mv->view.pattern_context = ws;
  const int st = chol_analyze_factor(env, ws->factor, &mv->view, CHOL_KIND_CONE, print, &mv->source);
  if (st) return st;
  return bar_set_product_ranges(env, ws);
}

int bar_find_dense_cone_columns(Environment *env, BarrierWorkspace *ws) {
  const BarrierProblemData *d = ws->data;
  const int32_t m = d->num_rows, n = d->num_cols, K = d->num_cones;
  if (K <= 0 || ws->dense) return 0;
  int32_t colnz = 0, display = 1;
  if (prm_get_int(env, BAR_PARAM_BARCOLNZ, &colnz)) colnz = 0;
  if (prm_get_int(env, BAR_PARAM_BARDISPLAY, &display)) display = 1;
  if (colnz < 1 && m < 100) return 0;
  Allocator *a = env->allocator;
  WorkCounter *ctr = env_counter(env);
  const size_t ncols = static_cast<size_t>(n > 0 ? n : 1);
  // The merged view: a cone's head stands for its cone with the union of its
  // members' rows, every other column keeps its own rows.
  int32_t *len = static_cast<int32_t *>(mem_calloc(a, ncols, sizeof(int32_t)));
  int32_t **rows = static_cast<int32_t **>(mem_calloc(a, ncols, sizeof(int32_t *)));
  int8_t *is_head = static_cast<int8_t *>(mem_calloc(a, ncols, 1));
  int64_t *hist = static_cast<int64_t *>(mem_calloc(a, size_t(m) + 1, sizeof(int64_t)));
  int64_t *cbeg = nullptr, *rbeg = nullptr;
  int32_t *cind = nullptr, *rlen = nullptr, *rcol = nullptr;
  double *fill = nullptr;
  int status = len && rows && is_head && hist ? 0 : VRNERR_NO_MEMORY;
  if (status == 0) {
    for (int32_t k = 0; k < K; ++k) is_head[d->cone_ind[d->cone_beg[k]]] = 1;
    status = qc_merge_cone_patterns(env, d, is_head, len, rows);
  }
  int64_t threshold = colnz;
  if (status == 0) {
    for (int32_t j = 0; j < n; ++j)
      if (!is_head[j]) len[j] = static_cast<int32_t>(d->matend[j] - d->matbeg[j]);
    clk_charge(ctr, 2 * u64(n));
  }
  if (status == 0 && colnz < 1) {
    for (int32_t j = 0; j < n; ++j) ++hist[len[j] <= m ? len[j] : m];
    clk_charge(ctr, 2 * u64(n));
    const int64_t base = bar_dense_base_threshold(m, hist, ctr);
    threshold = int64_t{m} + 1;
    if (m >= base) {
      // The merged view column-wise and row-wise for the fill estimate.
      int64_t total = 0;
      for (int32_t j = 0; j < n; ++j) total += len[j];
      cbeg = mem_alloc_n<int64_t>(env, int64_t{n} + 1);
      cind = mem_alloc_n<int32_t>(env, total > 0 ? total : 1);
      rbeg = static_cast<int64_t *>(mem_calloc(a, size_t(m) + 1, sizeof(int64_t)));
      rlen = static_cast<int32_t *>(mem_calloc(a, size_t(m > 0 ? m : 1), sizeof(int32_t)));
      rcol = mem_alloc_n<int32_t>(env, total > 0 ? total : 1);
      fill = mem_alloc_n<double>(env, int64_t{m} + 1);
      if (!cbeg || !cind || !rbeg || !rlen || !rcol || !fill) status = VRNERR_NO_MEMORY;
      if (status == 0) {
        int64_t at = 0;
        for (int32_t j = 0; j < n; ++j) {
          cbeg[j] = at;
          if (is_head[j]) {
            for (int32_t t = 0; t < len[j]; ++t) cind[at++] = rows[j][t];
          } else {
            for (int64_t t = d->matbeg[j]; t < d->matend[j]; ++t) cind[at++] = d->matind[t];
          }
        }
        cbeg[n] = at;
        for (int64_t t = 0; t < at; ++t) ++rlen[cind[t]];
        for (int32_t i = 0; i < m; ++i) rbeg[i + 1] = rbeg[i] + rlen[i];
        // rlen serves as the fill cursor, then holds the lengths again.
        for (int32_t i = 0; i < m; ++i) rlen[i] = 0;
        for (int32_t j = 0; j < n; ++j)
          for (int64_t t = cbeg[j]; t < cbeg[j + 1]; ++t) {
            const int32_t r = cind[t];
            rcol[rbeg[r] + rlen[r]++] = j;
          }
        clk_charge(ctr, 4 * u64(at) + 2 * u64(n) + 3 * u64(m));
        status = bar_dense_estimate_fill(env, hist, fill, n, len, cbeg, cbeg + 1, cind, m, rlen, rbeg, rbeg + 1,
                                         rcol, base);
      }
      if (status == 0) {
        // Every dense column of the cone barrier is brought back as
        // product-form updates, so the choice is the updated kind's.
        double cost = 0.0;
        int64_t k = 0;
        bar_dense_choose_threshold(m, hist, fill, &k, &cost, 0, ctr);
        threshold = k + 1;
      }
    }
  }
  int32_t count = 0;
  if (status == 0) {
    if (display > 1 && m >= threshold)
      msg_printf(env, env->channel_ptr[2], "Looking for dense columns with more than %lld nonzeros.\n",
                 static_cast<long long>(threshold));
    for (int32_t j = 0; j < n; ++j) count += len[j] >= threshold;
    clk_charge(ctr, u64(n));
  }
  if (status == 0 && count > 0) {
    if (display > 0)
      msg_printf(env, env->channel_ptr[2], "\n***NOTE: Found %lld dense columns.\n\n", static_cast<long long>(count));
    status = bar_create_dense_column_set(env, ws, 3, 0, count, 0);
    if (status == 0) {
      DenseColumnSet *ds = ws->dense;
      int32_t t = 0;
      for (int32_t j = 0; j < n; ++j)
        if (len[j] >= threshold) {
          ds->col_mark[j] = 2;
          ds->updated_cols[t++] = j;
        }
    }
  }
  if (rows) qc_free_cone_patterns(env, d, rows);
  mem_free(a, &len);
  mem_free(a, &rows);
  mem_free(a, &is_head);
  mem_free(a, &hist);
  mem_free(a, &cbeg);
  mem_free(a, &cind);
  mem_free(a, &rbeg);
  mem_free(a, &rlen);
  mem_free(a, &rcol);
  mem_free(a, &fill);
  return status;
}
