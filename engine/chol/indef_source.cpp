// indef_source: the matrix K = [D_x − σQ, Aᵀ; A, D_y] read from the problem,
// the installed diagonal D and a row-wise copy of A; its entries, columns and
// products (in double and in long double), the copy of its lower triangle in
// supernode block layout, and its norms.
//
// In the system numbering the c matrix columns come first (range columns
// included), then the m rows: k_jj = D_j − σ·q_jj, k_ij = −σ·q_ij for columns,
// k_(c+r),j = a_rj, k_(c+r),(c+r) = D_(c+r), and no entry couples two rows.
#include <cmath>
#include <cstring>

#include "chol/indef.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// A null result means that K has no Q part, either because with_q is 0 or because the problem has
// no such matrix; callers test for it.
const QMatrix *q_of(const AugmentedSource *src, int with_q) { return with_q ? qp_matrix_of(src->problem) : nullptr; }

double sense_of(const vrnlp *lp) { return lp->data->objsen < 0 ? -1.0 : 1.0; }

int64_t col_begin(const ProblemData *d, int32_t j) { return d->matbeg[j]; }
// The end comes from matcnt and not from the next column's start, so columns may have gaps between
// them.
int64_t col_end(const ProblemData *d, int32_t j) { return d->matbeg[j] + d->matcnt[j]; }

// The value of Q's entry (row, col) by a scan of column col (general form), and
// the scan length.
double q_lookup(const QMatrix *q, int32_t row, int32_t col, uint64_t *units) {
  const int64_t b = q->beg[col];
  const int32_t cnt = q->cnt[col];
  *units += static_cast<uint64_t>(cnt);
  for (int32_t k = 0; k < cnt; ++k)
    if (q->ind[b + k] == row) return q->val[b + k];
  return 0.0;
}

}  // namespace

int32_t chol_augmented_columns(const vrnlp *lp) { return lp->data->ncols_ext; }
int32_t chol_augmented_rows(const vrnlp *lp) { return lp->data->nrows; }

// Builds A by rows with a counting sort: count the entries per row, turn the counts into starts,
// then distribute the columns. An earlier copy is released first, so the function can be called
// again after the matrix changes. With no rows it returns success without a copy.
int chol_build_row_copy(Environment *env, AugmentedSource *source) {
  const ProblemData *d = source->problem->data;
  const int32_t m = d->nrows, c = d->ncols_ext;
  Allocator *a = env->allocator;
  mem_free(a, &source->row_start);
  mem_free(a, &source->row_col);
  mem_free(a, &source->row_val);
  if (m == 0) return 0;
  source->row_start = static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(m) + 1, sizeof(int64_t)));
  if (!source->row_start) return VRNERR_NO_MEMORY;
  int64_t *start = source->row_start;
  // Counts go one slot too high so that the running sum yields starts directly: rows with 2, 0 and
  // 3 entries give 0, 2, 2, 5. The zeroed allocation with m + 1 slots is needed for this.
  for (int32_t j = 0; j < c; ++j)
    for (int64_t k = col_begin(d, j); k < col_end(d, j); ++k) ++start[d->matind[k] + 1];
  for (int32_t r = 0; r < m; ++r) start[r + 1] += start[r];
  const int64_t total = start[m];
  source->row_col = mem_alloc_n<int32_t>(env, total);
  source->row_val = mem_alloc_n<double>(env, total);
  if (!source->row_col || !source->row_val) {
    mem_free(a, &source->row_start);
    mem_free(a, &source->row_col);
    mem_free(a, &source->row_val);
    return VRNERR_NO_MEMORY;
  }
  // Columns in order, so the column indices of each row come out ascending; the
  // starts move forward while filling and are shifted back afterwards.
  for (int32_t j = 0; j < c; ++j)
    for (int64_t k = col_begin(d, j); k < col_end(d, j); ++k) {
      const int64_t at = start[d->matind[k]]++;
      source->row_col[at] = j;
      source->row_val[at] = d->matval[k];
    }
  // After filling, each start has moved to the end of its row, here 2, 2, 5, 5. Shifting from the
  // top down restores 0, 2, 2, 5; going upward would spread the first value over the whole array.
  for (int32_t r = m; r > 0; --r) start[r] = start[r - 1];
  start[0] = 0;
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(total) + 2 * static_cast<uint64_t>(c) +
                                   static_cast<uint64_t>(m));
  return 0;
}

// i and j are factor indices, translated to system indices by perm. Ordering them as hi and lo
// makes the result symmetric and means that an entry of A is always searched in a matrix column,
// so the row copy is not needed.
double chol_augmented_entry(const AugmentedSource *source, int32_t i, int32_t j, int with_q, WorkCounter *counter) {
  const vrnlp *lp = source->problem;
  const ProblemData *d = lp->data;
  const int32_t c = d->ncols_ext;
  const int32_t ii = source->perm[i], jj = source->perm[j];
  const int32_t hi = ii > jj ? ii : jj, lo = ii > jj ? jj : ii;
  double v = hi == lo ? source->diag[hi] : 0.0;
  uint64_t units = 1;
  const QMatrix *q = q_of(source, with_q);
  if (lo < c && q) {
    // A separable Q is a plain diagonal that is read for range columns too, so q->diag needs
    // ncols_ext entries. The general form has columns just for the first ncols.
    if (q->separable) {
      if (hi == lo) v -= sense_of(lp) * q->diag[hi];
    } else if (hi < d->ncols) {
      v -= sense_of(lp) * q_lookup(q, hi, lo, &units);
    }
  }
  if (lo < c && hi >= c) {
    const int32_t r = hi - c;
    for (int64_t k = col_begin(d, lo); k < col_end(d, lo); ++k) {
      ++units;
      // The scan stops at the first match, so a column must list a row at most once; the products
      // and the column assembly would add up repeated entries.
      if (d->matind[k] == r) {
        v += d->matval[k];
        break;
      }
    }
  }
  clk_charge(counter, units);
  return v;
}

// Here j is a system index, and map takes system indices to positions in column, with −1 for
// entries to drop. Values are added, so the caller must clear column first. Through map, one
// routine can deliver a full column or just the part belonging to a supernode.
void chol_assemble_augmented_column(const AugmentedSource *source, double *column, int32_t j, const int32_t *map,
                                    int with_q, WorkCounter *counter) {
  const vrnlp *lp = source->problem;
  const ProblemData *d = lp->data;
  const int32_t c = d->ncols_ext;
  uint64_t scanned = 1;
  if (map[j] != -1) column[map[j]] += source->diag[j];
  if (j < c) {
    const QMatrix *q = q_of(source, with_q);
    const double sigma = sense_of(lp);
    if (q && q->separable) {
      if (map[j] != -1) column[map[j]] -= sigma * q->diag[j];
    } else if (q && j < d->ncols) {
      const int64_t b = q->beg[j];
      for (int32_t k = 0; k < q->cnt[j]; ++k) {
        const int32_t r = q->ind[b + k];
        if (map[r] != -1) column[map[r]] -= sigma * q->val[b + k];
      }
      scanned += static_cast<uint64_t>(q->cnt[j]);
    }
    for (int64_t k = col_begin(d, j); k < col_end(d, j); ++k) {
      const int32_t at = map[c + d->matind[k]];
      if (at != -1) column[at] += d->matval[k];
    }
    scanned += static_cast<uint64_t>(d->matcnt[j]);
  } else if (source->row_start) {
    const int32_t r = j - c;
    for (int64_t k = source->row_start[r]; k < source->row_start[r + 1]; ++k) {
      const int32_t at = map[source->row_col[k]];
      if (at != -1) column[at] += source->row_val[k];
    }
    scanned += static_cast<uint64_t>(source->row_start[r + 1] - source->row_start[r]);
  }
  clk_charge(counter, 3 * scanned);
}

// Computes y −= σ·Q·x in system numbering, whatever the with_q setting of a factor. In the general
// form y is updated at scattered rows while later x[j] are still to be read, so x and y must not
// overlap. Q has to hold both triangles for this to be the full product.
void chol_subtract_q_product(const vrnlp *lp, const double *x, double *y, WorkCounter *counter) {
  const QMatrix *q = qp_matrix_of(lp);
  if (!q) return;
  const double sigma = sense_of(lp);
  const int32_t c = lp->data->ncols_ext;
  uint64_t units = 0;
  if (q->separable) {
    for (int32_t j = 0; j < c; ++j) y[j] -= q->diag[j] * sigma * x[j];
    units = static_cast<uint64_t>(c);
  } else {
    for (int32_t j = 0; j < lp->data->ncols; ++j) {
      const int64_t b = q->beg[j];
      for (int32_t k = 0; k < q->cnt[j]; ++k) y[q->ind[b + k]] -= x[j] * sigma * q->val[b + k];
      units += static_cast<uint64_t>(q->cnt[j]) + 1;
    }
  }
  clk_charge(counter, 2 * units);
}

namespace {

// y = K·x̂ in the system numbering, accumulated in T.
template <class T>
void system_product(const AugmentedSource *source, const double *x, T *y, int with_q, WorkCounter *counter) {
  // y is assigned first and then accumulated into, so its old contents do not matter, but it must
  // not overlap x. Factors are converted to T before multiplying; otherwise the long double
  // version would round each product to double.
  const vrnlp *lp = source->problem;
  const ProblemData *d = lp->data;
  const int32_t c = d->ncols_ext, m = d->nrows;
  uint64_t units = 0;
  for (int32_t j = 0; j < c; ++j) {
    T s = 0;
    for (int64_t k = col_begin(d, j); k < col_end(d, j); ++k)
      s += static_cast<T>(d->matval[k]) * static_cast<T>(x[c + d->matind[k]]);
    y[j] = s;
    units += static_cast<uint64_t>(d->matcnt[j]);
  }
  // The row part is scattered column by column, hence the clearing beforehand. This way the
  // product needs just the column-wise A and works without the row copy.
  for (int32_t r = 0; r < m; ++r) y[c + r] = 0;
  for (int32_t j = 0; j < c; ++j)
    for (int64_t k = col_begin(d, j); k < col_end(d, j); ++k)
      y[c + d->matind[k]] += static_cast<T>(d->matval[k]) * static_cast<T>(x[j]);
  for (int32_t i = 0; i < c + m; ++i) y[i] += static_cast<T>(source->diag[i]) * static_cast<T>(x[i]);
  const QMatrix *q = q_of(source, with_q);
  if (q) {
    const T sigma = static_cast<T>(sense_of(lp));
    if (q->separable) {
      for (int32_t j = 0; j < c; ++j) y[j] -= static_cast<T>(q->diag[j]) * sigma * static_cast<T>(x[j]);
      units += static_cast<uint64_t>(c);
    } else {
      for (int32_t j = 0; j < d->ncols; ++j) {
        const int64_t b = q->beg[j];
        for (int32_t k = 0; k < q->cnt[j]; ++k)
          y[q->ind[b + k]] -= static_cast<T>(x[j]) * sigma * static_cast<T>(q->val[b + k]);
        units += static_cast<uint64_t>(q->cnt[j]);
      }
    }
  }
  clk_charge(counter, 4 * units + 2 * static_cast<uint64_t>(c + m));
}

}  // namespace

// Takes and returns vectors in factor order: x is scattered to system numbering, multiplied, and
// the result gathered back. The temporaries keep the caller's arrays out of the product, which
// needs separate input and output.
int chol_augmented_matvec(Environment *env, IndefFactor *factor, const double *x, double *y) {
  const int32_t n = factor->n;
  double *xs = mem_alloc_n<double>(env, n), *ys = mem_alloc_n<double>(env, n);
  if (!xs || !ys) {
    mem_free(env->allocator, &xs);
    mem_free(env->allocator, &ys);
    return VRNERR_NO_MEMORY;
  }
  WorkCounter *counter = env_counter(env);
  chol_scatter_to_system(factor, x, xs, counter);
  system_product<double>(factor->source, xs, ys, factor->with_q, counter);
  chol_gather_to_internal(factor, ys, y, counter);
  mem_free(env->allocator, &xs);
  mem_free(env->allocator, &ys);
  return 0;
}

// Variant for refinement: x stays in double while sums and result are long double. n must equal
// the number of extended columns plus rows, because the product writes that many entries into ys.
int chol_augmented_matvec_extended(Environment *env, const AugmentedSource *source, int32_t n, const double *x,
                                   long double *y, int with_q) {
  double *xs = mem_alloc_n<double>(env, n);
  auto *ys = static_cast<long double *>(mem_alloc_array(env, n, sizeof(long double)));
  if (!xs || !ys) {
    mem_free(env->allocator, &xs);
    mem_free(env->allocator, &ys);
    return VRNERR_NO_MEMORY;
  }
  for (int32_t i = 0; i < n; ++i) xs[source->perm[i]] = x[i];
  WorkCounter *counter = env_counter(env);
  system_product<long double>(source, xs, ys, with_q, counter);
  for (int32_t i = 0; i < n; ++i) y[i] = ys[source->perm[i]];
  clk_charge(counter, 6 * static_cast<uint64_t>(n));
  mem_free(env->allocator, &xs);
  mem_free(env->allocator, &ys);
  return 0;
}

// ---------------------------------------------------------------------------
// The value copy and the norms

void chol_free_value_copy(Environment *env, AugmentedValueCopy **copy) {
  if (!copy || !*copy) return;
  // All arrays of the copy, including the pointer tables, lie inside storage, so one release
  // covers them. It must come before the struct that holds the pointer.
  mem_free(env->allocator, &(*copy)->storage);
  mem_free(env->allocator, copy);
}

// Stores the lower triangle of K, before any elimination, in the factor's supernode shape. A first
// pass over the supernodes measures, one allocation holds all arrays, and a second pass fills
// them. The columns of rows are assembled from the row copy, so that must exist.
int chol_build_value_copy(Environment *env, IndefFactor *factor) {
  AugmentedSource *src = factor->source;
  chol_free_value_copy(env, &src->value_copy);
  const int32_t n = factor->n, ns = factor->nsuper;
  int64_t rows_total = 0, block_total = 0;
  for (int32_t s = 0; s < ns; ++s) {
    const IndefSupernode *u = factor->supers[s];
    const int64_t b = int64_t{u->nrows} * u->ncols;
    if (rows_total > INT64_MAX - u->nrows || block_total > INT64_MAX - b) return VRNERR_NO_MEMORY;
    rows_total += u->nrows;
    block_total += b;
  }
  // Rounds up to a multiple of 16, for example 20 to 32 while 16 stays 16, so that the pointer and
  // double areas following int32_t data are aligned.
  auto r16 = [](int64_t bytes) { return (bytes + 15) / 16 * 16; };
  // With both totals below INT64_MAX / 16, the later 4·rows_total and 8·block_total cannot
  // overflow.
  if (rows_total > INT64_MAX / 16 || block_total > INT64_MAX / 16) return VRNERR_NO_MEMORY;
  const int64_t o_colsup = 0, o_cols = o_colsup + r16(4 * int64_t{n}), o_rows = o_cols + r16(4 * int64_t{ns}),
                o_rowl = o_rows + r16(4 * int64_t{ns}), o_idxl = o_rowl + r16(8 * int64_t{ns}),
                o_vals = o_idxl + r16(8 * int64_t{ns}), o_ints = o_vals + r16(8 * int64_t{ns}),
                o_dbl = o_ints + r16(4 * rows_total), total = o_dbl + 8 * block_total;
  auto *copy = static_cast<AugmentedValueCopy *>(mem_calloc(env->allocator, 1, sizeof(AugmentedValueCopy)));
  int32_t *map = mem_alloc_n<int32_t>(env, n);
  if (copy) copy->storage = mem_alloc(env->allocator, static_cast<size_t>(total > 0 ? total : 16));
  if (!copy || !copy->storage || !map) {
    chol_free_value_copy(env, &copy);
    mem_free(env->allocator, &map);
    return VRNERR_NO_MEMORY;
  }
  char *base = static_cast<char *>(copy->storage);
  copy->n = n;
  copy->nsuper = ns;
  copy->with_q = factor->with_q;
  copy->col_super = reinterpret_cast<int32_t *>(base + o_colsup);
  copy->sn_cols = reinterpret_cast<int32_t *>(base + o_cols);
  copy->sn_rows = reinterpret_cast<int32_t *>(base + o_rows);
  copy->sn_row_list = reinterpret_cast<int32_t **>(base + o_rowl);
  copy->sn_index_list = reinterpret_cast<int32_t **>(base + o_idxl);
  copy->sn_values = reinterpret_cast<double **>(base + o_vals);
  int32_t *ints = reinterpret_cast<int32_t *>(base + o_ints);
  double *dbl = reinterpret_cast<double *>(base + o_dbl);
  // Between supernodes map is −1 throughout. The loops below restore this for exactly the
  // positions they set, which avoids clearing n entries per supernode.
  for (int32_t i = 0; i < n; ++i) map[i] = -1;
  WorkCounter *counter = env_counter(env);
  uint64_t units = 0;
  for (int32_t s = 0; s < ns; ++s) {
    const IndefSupernode *u = factor->supers[s];
    const int32_t cols = u->ncols, rows = u->nrows;
    copy->sn_cols[s] = cols;
    copy->sn_rows[s] = rows;
    copy->sn_index_list[s] = ints;
    // Column indices and the rows below them are contiguous, so ints[p] for p from 0 to rows − 1
    // names the block's rows in order.
    copy->sn_row_list[s] = ints + cols;
    copy->sn_values[s] = dbl;
    for (int32_t l = 0; l < cols; ++l) {
      ints[l] = u->col_ind[l];
      copy->col_super[u->col_ind[l]] = s;
    }
    for (int32_t k = 0; k < rows - cols; ++k) ints[cols + k] = u->row_ind[k];
    const int64_t size = int64_t{rows} * cols;
    // The assembly adds to its target, so the block must start at zero; the part above the
    // diagonal then stays zero. With 2 columns and 3 rows, column 0 can fill dbl[0..2] and column
    // 1 dbl[4..5], while dbl[3] remains 0.
    if (size > 0) std::memset(dbl, 0, sizeof(double) * static_cast<size_t>(size));
    for (int32_t p = 0; p < rows; ++p) map[src->perm[ints[p]]] = p;
    // Column l is added with the maps of the earlier columns already cleared, so
    // only its lower triangle is written.
    for (int32_t l = 0; l < cols; ++l) {
      chol_assemble_augmented_column(src, dbl + int64_t{l} * rows, src->perm[ints[l]], map, factor->with_q,
                                     counter);
      map[src->perm[ints[l]]] = -1;
    }
    for (int32_t p = cols; p < rows; ++p) map[src->perm[ints[p]]] = -1;
    units += 3 * static_cast<uint64_t>(rows) + static_cast<uint64_t>(size) + 2 * static_cast<uint64_t>(cols);
    ints += rows;
    dbl += size;
  }
  clk_charge(counter, units);
  mem_free(env->allocator, &map);
  // The source takes ownership once the copy is complete; a failed build never attaches a partial
  // one.
  src->value_copy = copy;
  return 0;
}

// Caches the diagonal D − σ·q_jj in factor order. diag_loaded makes repeated calls free, so code
// that installs a new D or changes Q must clear it, or the old values stay in use.
void chol_load_diagonal(IndefFactor *factor) {
  if (factor->diag_loaded) return;
  const AugmentedSource *src = factor->source;
  const vrnlp *lp = src->problem;
  const int32_t c = lp->data->ncols_ext;
  const QMatrix *q = q_of(src, factor->with_q);
  const double sigma = sense_of(lp);
  uint64_t units = 0;
  for (int32_t i = 0; i < factor->n; ++i) {
    const int32_t ii = src->perm[i];
    double v = src->diag[ii];
    if (ii < c && q) {
      if (q->separable)
        v -= sigma * q->diag[ii];
      else if (ii < lp->data->ncols)
        v -= sigma * q_lookup(q, ii, ii, &units);
    }
    factor->diag[i] = v;
  }
  factor->diag_loaded = 1;
  clk_charge(env_counter(factor->env), units + 2 * static_cast<uint64_t>(factor->n));
}

// norm_state tells what is valid: 0 nothing, 1 the off-diagonal sums, 2 also the norm. After a
// change of D alone, state 1 with diag_loaded cleared is enough to refresh the norm without
// another pass over A and Q. An allocation failure leaves state 0, so a later call starts again.
void chol_compute_matrix_norms(Environment *env, IndefFactor *factor, int *status) {
  *status = 0;
  if (factor->norm_state == 2) return;
  const int32_t n = factor->n;
  WorkCounter *counter = env_counter(env);
  if (factor->norm_state == 0) {
    const AugmentedSource *src = factor->source;
    const ProblemData *d = src->problem->data;
    const int32_t c = d->ncols_ext;
    double *sum = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(n > 0 ? n : 1),
                                                   sizeof(double)));
    if (!sum) {
      *status = VRNERR_NO_MEMORY;
      return;
    }
    uint64_t units = 0;
    const QMatrix *q = q_of(src, factor->with_q);
    if (q && !q->separable)
      for (int32_t j = 0; j < d->ncols; ++j) {
        const int64_t b = q->beg[j];
        for (int32_t k = 0; k < q->cnt[j]; ++k)
          if (q->ind[b + k] != j) sum[j] += std::fabs(q->val[b + k]);
        units += static_cast<uint64_t>(q->cnt[j]);
      }
    for (int32_t j = 0; j < c; ++j)
      for (int64_t k = col_begin(d, j); k < col_end(d, j); ++k) {
        // Each entry of A occurs twice in the symmetric K, once in its column's sum and once in
        // its row's.
        sum[j] += std::fabs(d->matval[k]);
        sum[c + d->matind[k]] += std::fabs(d->matval[k]);
        ++units;
      }
    factor->offdiag_max = 0;
    for (int32_t i = 0; i < n; ++i) {
      factor->offdiag_sum[i] = sum[src->perm[i]];
      if (factor->offdiag_sum[i] > factor->offdiag_max) factor->offdiag_max = factor->offdiag_sum[i];
    }
    mem_free(env->allocator, &sum);
    factor->norm_state = 1;
    clk_charge(counter, 3 * units + 2 * static_cast<uint64_t>(n));
  }
  chol_load_diagonal(factor);
  double norm = 0;
  for (int32_t i = 0; i < n; ++i) {
    // K is symmetric, so the largest absolute row sum is both the infinity norm and the one norm.
    // A diagonal of −4 with an off-diagonal sum of 3 gives 7.
    const double r = std::fabs(factor->diag[i]) + factor->offdiag_sum[i];
    if (r > norm) norm = r;
  }
  factor->norm_inf = norm;
  factor->norm_state = 2;
  clk_charge(counter, static_cast<uint64_t>(n));
}
