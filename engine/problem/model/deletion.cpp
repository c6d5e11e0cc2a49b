// deletion: rows and columns deleted from a problem, by range or by a mark
// set, and the index lists kept beside the model after a deletion.  A
// deletion maps every old index to its new one (-1 when deleted) and carries
// the model arrays, the names, the scale factors, the advanced start with its
// pricing norms, the protected columns and the MIP data through that map; a
// problem left without rows, columns or entries loses its scaling.  Basis
// positions in the index lists are column j as j and row i as -i-1.
#include "problem/model/deletion.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "problem/model/change_cache.h"
#include "problem/model/change_int.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/services.h"
#include "runtime/runtime.h"

using lpchange::drop_scaling_if_empty;

// ---------------------------------------------------------------------------
// Deletions

namespace {

// Compacts the matrix entries of the structural columns through a row map
// (new index, or -1 for a deleted row).
void compact_rows_in_matrix(ProblemData *d, const int *map, WorkCounter *wc) {
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; ++j) {
    int64_t b = d->matbeg[j], q = b;
    for (int64_t p = b; p < d->matend[j]; ++p) {
      int r = map[d->matind[p]];
      if (r < 0) continue;
      d->matind[q] = r;
      d->matval[q++] = d->matval[p];
    }
    work += 4u * static_cast<uint64_t>(d->matcnt[j]) + 4;
    d->matcnt[j] = static_cast<int32_t>(q - b);
    d->matend[j] = q;
  }
  clk_charge(wc, work);
}

// Row deletion through a map of nrows entries (new index or -1).
void delete_rows_mapped(Environment *env, vrnlp *lp, const int *map, int kept) {
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if (lp_mip_data_upkeep.renumber_indicator_rows_by_map) lp_mip_data_upkeep.renumber_indicator_rows_by_map(static_cast<IndicatorSet *>(d->indicators), map);
  StartRecord *s = lp->start;
  int m = d->nrows;
  if (s && s->dnorm && s->dnorm_head) {
    int k = 0;
    for (int p = 0; p < s->ndnorm; ++p) {
      int h = s->dnorm_head[p];
      if (h < 0) {
        int r = map[-h - 1];
        if (r < 0) continue;
        h = -r - 1;
      }
      s->dnorm_head[k] = h;
      s->dnorm[k++] = s->dnorm[p];
    }
    clk_charge(wc, 2u * static_cast<uint64_t>(s->ndnorm));
    s->ndnorm = k;
  }
  for (int i = 0; i < m; ++i) {
    int r = map[i];
    if (r < 0 || r == i) continue;
    d->sense[r] = d->sense[i];
    d->rhs[r] = d->rhs[i];
    if (d->rowscale) d->rowscale[r] = d->rowscale[i];
    if (d->rngval) d->rngval[r] = d->rngval[i];
    if (d->rowname) d->rowname[r] = d->rowname[i];
    if (s) {
      if (s->rstat) s->rstat[r] = s->rstat[i];
      if (s->rowact) s->rowact[r] = s->rowact[i];
      if (s->pi) s->pi[r] = s->pi[i];
      if (s->rnorm) s->rnorm[r] = s->rnorm[i];
    }
  }
  clk_charge(wc, 6u * static_cast<uint64_t>(m));
  compact_rows_in_matrix(d, map, wc);
  d->nrows = kept;
  if (d->rngval) lp_drop_range_columns(lp, 0);
  lp_mark_slacks_stale(lp);
  drop_scaling_if_empty(env, lp);
}

// Column deletion through a map of ncols entries (new index or -1).
void delete_cols_mapped(Environment *env, vrnlp *lp, const int *map, int kept) {
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  StartRecord *s = lp->start;
  int n = d->ncols, del = n - kept;
  if (s && s->dnorm && s->dnorm_head) {
    int k = 0;
    for (int p = 0; p < s->ndnorm; ++p) {
      int h = s->dnorm_head[p];
      if (h >= 0 && h < n) {
        h = map[h];
        if (h < 0) continue;
      } else if (h >= n) {
        h -= del;
      }
      s->dnorm_head[k] = h;
      s->dnorm[k++] = s->dnorm[p];
    }
    clk_charge(wc, 4u * static_cast<uint64_t>(s->ndnorm));
    s->ndnorm = k;
  }
  int npkept = 0, noncont = 0;
  for (int j = 0; j < n; ++j) {
    int t = map[j];
    if (t < 0) {
      if (d->ctype && d->ctype[j] != 'C') ++noncont;
      continue;
    }
    if (s && s->cnorm && j < s->npnorm) s->cnorm[npkept++] = s->cnorm[j];
    if (t == j) continue;
    d->obj[t] = d->obj[j]; d->lb[t] = d->lb[j]; d->ub[t] = d->ub[j];
    d->matbeg[t] = d->matbeg[j]; d->matend[t] = d->matend[j]; d->matcnt[t] = d->matcnt[j];
    if (d->colscale) d->colscale[t] = d->colscale[j];
    if (d->colname) d->colname[t] = d->colname[j];
    if (d->ctype) d->ctype[t] = d->ctype[j];
    if (s) {
      if (s->cstat) s->cstat[t] = s->cstat[j];
      if (s->x) s->x[t] = s->x[j];
      if (s->dj) s->dj[t] = s->dj[j];
    }
  }
  if (s && s->cnorm) s->npnorm = npkept;
  for (int j = n; j < d->ncols_ext; ++j) {
    int t = j - del;
    d->obj[t] = d->obj[j]; d->lb[t] = d->lb[j]; d->ub[t] = d->ub[j];
    d->matbeg[t] = d->matbeg[j]; d->matend[t] = d->matend[j]; d->matcnt[t] = d->matcnt[j];
    if (d->colscale) d->colscale[t] = d->colscale[j];
    if (d->ctype) d->ctype[t] = d->ctype[j];
  }
  clk_charge(wc, 12u * static_cast<uint64_t>(n) + 16u * static_cast<uint64_t>(d->ncols_ext - n));
  if (lp->protected_cols && lp->protected_cols->cols) {
    ProtectedList *pl = lp->protected_cols;
    int k = 0;
    for (int p = 0; p < pl->count; ++p) {
      int j = pl->cols[p];
      int t = (j >= 0 && j < n) ? map[j] : -1;
      if (t >= 0) pl->cols[k++] = t;
    }
    pl->count = k;
  }
  if (lp_mip_data_upkeep.map_deleted_columns) lp_mip_data_upkeep.map_deleted_columns(env, lp, map);
  d->nnoncont -= noncont;
  d->ncols_ext -= del;
  d->nlogical_end -= del;
  d->ncols_total -= del;
  d->ncols = kept;
  drop_scaling_if_empty(env, lp);
}

}  // namespace

namespace {

// Deletes rows begin..end (rows set) or columns begin..end; the row deletion
// charges 10 a row of the old count and 10.
int del_range(Environment *env, vrnlp *lp, int begin, int end, bool rows) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  ProblemData *d = lp->data;
  int n = rows ? d->nrows : d->ncols;
  if (begin < 0 || end >= n || begin > end) return VRNERR_INDEX_RANGE;
  int *map = mem_alloc_n<int>(env, n);
  if (!map) return VRNERR_NO_MEMORY;
  int cnt = end - begin + 1;
  for (int k = 0; k < n; ++k) map[k] = k < begin ? k : k > end ? k - cnt : -1;
  lp_invalidate(env, lp, rows ? LPCHG_DEL_ROWS : LPCHG_DEL_COLS, env_counter(env));
  if (rows) {
    delete_rows_mapped(env, lp, map, n - cnt);
    clk_charge(env_counter(env), 10u * static_cast<uint64_t>(d->nrows) + 10u);
  } else {
    delete_cols_mapped(env, lp, map, n - cnt);
    if (lp_quadratic_upkeep.delete_cols) lp_quadratic_upkeep.delete_cols(env, lp, begin, end, env_counter(env));
    if (lp->qconstrs && lp_quadratic_upkeep.delete_qconstr_columns)
      lp_quadratic_upkeep.delete_qconstr_columns(env, lp, begin, end);
  }
  lp_annotations_delete_range(lp, rows ? 2 : 1, begin, end);
  mem_free_env(env, &map);
  return 0;
}

// Deletes the rows (rows set) or columns whose delstat entry is 1 and writes
// each one's new index (-1 when deleted) into delstat; charges 2 a row or 3 a
// column.
int del_set(Environment *env, vrnlp *lp, int *delstat, bool rows) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!delstat) return VRNERR_NULL_POINTER;
  ProblemData *d = lp->data;
  int n = rows ? d->nrows : d->ncols;
  int *map = mem_alloc_n<int>(env, n);
  if (!map) return VRNERR_NO_MEMORY;
  lp_invalidate(env, lp, rows ? LPCHG_DEL_SET_ROWS : LPCHG_DEL_SET_COLS, env_counter(env));
  int k = 0;
  for (int i = 0; i < n; ++i) delstat[i] = map[i] = delstat[i] == 1 ? -1 : k++;
  clk_charge(env_counter(env), (rows ? 2u : 3u) * static_cast<uint64_t>(n));
  if (rows) {
    delete_rows_mapped(env, lp, map, k);
  } else {
    if (lp_quadratic_upkeep.delete_set_cols) lp_quadratic_upkeep.delete_set_cols(env, lp, map, map, env_counter(env));
    if (lp->qconstrs && lp_quadratic_upkeep.delete_qconstr_column_set)
      lp_quadratic_upkeep.delete_qconstr_column_set(env, lp, map, map);
    delete_cols_mapped(env, lp, map, k);
  }
  lp_annotations_compact(lp, rows ? 2 : 1, map);
  mem_free_env(env, &map);
  return 0;
}

}  // namespace

int lp_del_rows(Environment *env, vrnlp *lp, int begin, int end) { return del_range(env, lp, begin, end, true); }

int lp_del_set_rows(Environment *env, vrnlp *lp, int *delstat) { return del_set(env, lp, delstat, true); }

int lp_del_cols(Environment *env, vrnlp *lp, int begin, int end) { return del_range(env, lp, begin, end, false); }

int lp_del_set_cols(Environment *env, vrnlp *lp, int *delstat) { return del_set(env, lp, delstat, false); }

// ---------------------------------------------------------------------------
// Index lists after deletions

void lp_index_list_del_rows(int *pos, double *val, int *count, int first, int last, WorkCounter *wc) {
  int d = last - first + 1, k = 0, n = *count;
  for (int p = 0; p < n; ++p) {
    int h = pos[p];
    if (h < 0) {
      int i = -h - 1;
      if (i >= first && i <= last) continue;
      if (i > last) h += d;
    }
    pos[k] = h;
    val[k++] = val[p];
  }
  *count = k;
  clk_charge(wc, 5u * static_cast<uint64_t>(n));
}

void lp_index_list_del_cols(int *pos, double *val, int *count, int first, int last, WorkCounter *wc) {
  int d = last - first + 1, k = 0, n = *count;
  for (int p = 0; p < n; ++p) {
    int h = pos[p];
    if (h >= first) {
      if (h <= last) continue;
      h -= d;
    }
    pos[k] = h;
    val[k++] = val[p];
  }
  *count = k;
  clk_charge(wc, 4u * static_cast<uint64_t>(n));
}

namespace {

// Moves the n - last - 1 entries after last down to first; charges 2 a moved
// entry, 2 when none moves.
void close_range(double *e, int n, int first, int last, WorkCounter *wc) {
  if (last + 1 < n) {
    std::memmove(e + first, e + last + 1, static_cast<size_t>(n - last - 1) * sizeof(double));
    clk_charge(wc, 2u * static_cast<uint64_t>(n - last - 1));
  } else {
    clk_charge(wc, 2);
  }
}

}  // namespace

int lp_array_del_range(double *e, int *count, int first, int last, WorkCounter *wc) {
  int d = last - first + 1, n = *count;
  close_range(e, n, first, last, wc);
  *count = n - d;
  return *count;
}

void lp_array_del_range_clamped(double *e, int *count, int first, int last, WorkCounter *wc) {
  int d = last - first + 1, n = *count;
  close_range(e, n, first, last, wc);
  if (first >= n) return;
  *count = last < n ? n - d : first;
}
