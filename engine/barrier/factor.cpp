// The factor of the normal matrix: its creation with the view handed to the
// Cholesky area, the fill-reducing ordering, the symbolic analysis, the
// renumbering of the problem's rows into factor positions, the numeric
// factorization and the solves M v = b.
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "barrier/cone/cone.h"
#include "runtime/runtime.h"

namespace {

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

// Mode 2 is the case where the problem's rows keep their numbering: vectors are then mapped
// through iperm and perm around a solve. Outside it the row indices are factor positions
// themselves once the rows have been renumbered.
inline bool mode2(const BarrierWorkspace *ws) { return ws->dense && ws->dense->dense_mode == 2; }
// Split columns count only under dense_kind 1; without a dense set or with another kind the answer
// is 0, and the split branches below drop out.
inline int32_t split_count(const BarrierWorkspace *ws) {
  return ws->dense && ws->dense->dense_kind == 1 ? ws->dense->num_split : 0;
}

double view_flops(const CholMatrixView *view, WorkCounter *counter) {
  // The callbacks get the address of the `view` member and cast it back to the enclosing struct,
  // so `view` has to stay at the start of BarrierMatrixView. The workspace is then reached through
  // source.workspace, which bar_create_normal_factor sets.
  const auto *mv = reinterpret_cast<const BarrierMatrixView *>(view);
  const BarrierWorkspace *ws = static_cast<const BarrierWorkspace *>(mv->source.workspace);
  return bar_count_normal_flops(mv->data, ws->dense ? ws->dense->col_mark : nullptr, counter);
}

void view_row_work(const CholMatrixView *view, const int32_t *iperm, double *work, WorkCounter *counter) {
  const auto *mv = reinterpret_cast<const BarrierMatrixView *>(view);
  const BarrierWorkspace *ws = static_cast<const BarrierWorkspace *>(mv->source.workspace);
  const BarrierProblemData *d = mv->data;
  const int32_t *marks = ws->dense ? ws->dense->col_mark : nullptr;
  // The estimate by row, then placed at the rows' factor positions; rows kept
  // out of the factor (dependent rows behind it) have none.
  const int32_t dim = ws->factor->dim;
  // Work units are summed locally and charged once at the end: 2 for a column, plus 3 per entry of
  // a column that is not skipped.
  uint64_t units = 0;
  for (int32_t j = 0; j < d->num_cols; ++j) {
    units += 2;
    if (marks && marks[j] != 0) continue;
    const int64_t b = d->matbeg[j], len = d->matend[j] - b;
    for (int64_t t = 0; t < len; ++t) {
      // Entry t of a column with len entries adds 2·(len − t) at its row's position, so a column
      // of 3 entries adds 6, 4 and 2. The values are added to what `work` already holds; nothing
      // is cleared here.
      const int32_t p = iperm[d->matind[b + t]];
      if (p >= 0 && p < dim) work[p] += 2.0 * static_cast<double>(len - t);
    }
    units += 3 * u64(len);
  }
  clk_charge(counter, units);
}

// Points the view at the problem's current columns: borrowed when they lie one
// after the other, else a compact copy.  The split columns column-wise.
int refresh_view(Environment *env, BarrierWorkspace *ws) {
  BarrierMatrixView *mv = ws->matrix;
  const BarrierProblemData *d = ws->data;
  const int32_t n = d->num_cols, m = d->num_rows;
  bool contiguous = true;
  // The starts may be borrowed only if each column ends where the next begins, since the view has
  // one start array and no separate ends. With matbeg 0, 3, 5 and matend 3, 5, 9 the starts become
  // 0, 3, 5, 9; were matend[0] 2 instead, the copy below would give 0, 2, 4, 8.
  for (int32_t j = 0; j + 1 < n && contiguous; ++j) contiguous = d->matend[j] == d->matbeg[j + 1];
  if (contiguous) {
    for (int32_t j = 0; j < n; ++j) mv->col_beg[j] = d->matbeg[j];
    mv->col_beg[n] = n > 0 ? d->matend[n - 1] : 0;
    // These pointers alias the problem's own arrays, so the view has to be refreshed when the
    // problem replaces them or its columns move.
    mv->view.col_ind = d->matind;
    mv->view.col_val = d->matval;
  } else {
    // The copy's arrays are allocated at the first need, with room for num_nonzeros entries, and
    // reused by later refreshes. Their contents are rewritten in full each time, because a
    // renumbering of the problem's rows does not reach the copy.
    if (!mv->col_ind) {
      mv->col_ind = mem_alloc_n<int32_t>(env, d->num_nonzeros);
      mv->col_val = mem_alloc_n<double>(env, d->num_nonzeros);
      if (!mv->col_ind || !mv->col_val) return VRNERR_NO_MEMORY;
    }
    int64_t at = 0;
    for (int32_t j = 0; j < n; ++j) {
      mv->col_beg[j] = at;
      for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k, ++at) {
        mv->col_ind[at] = d->matind[k];
        mv->col_val[at] = d->matval[k];
      }
    }
    mv->col_beg[n] = at;
    mv->view.col_ind = mv->col_ind;
    mv->view.col_val = mv->col_val;
  }
  mv->view.num_rows = m;
  mv->view.num_cols = n;
  mv->view.col_beg = mv->col_beg;
  // The row-wise side is borrowed from the row copy, which therefore has to be filled for the
  // current row numbering before or along with this refresh.
  mv->view.row_beg = d->row_copy->row_beg;
  mv->view.row_ind = d->row_copy->row_col;
  const DenseColumnSet *ds = ws->dense;
  if (ds) {
    // Any nonzero column mark is reduced to 1, so that the view carries a plain yes or no whatever
    // the kind of mark.
    for (int32_t j = 0; j < n; ++j) mv->dense_mark[j] = static_cast<int8_t>(ds->col_mark[j] != 0);
    mv->view.dense_mark = mv->dense_mark;
  }
  const int32_t ns = split_count(ws);
  if (ns > 0) {
    // Only the row pattern of the split columns is gathered, not their values. split_col_beg gets
    // one closing entry, so the length of column t is the difference of two neighbours;
    // bar_compute_normal_ordering reads it that way.
    int64_t at = 0;
    for (int32_t t = 0; t < ns; ++t) {
      const int32_t c = ds->split_cols[t];
      mv->split_col_beg[t] = at;
      for (int64_t k = d->matbeg[c]; k < d->matend[c]; ++k) mv->split_col_ind[at++] = d->matind[k];
    }
    mv->split_col_beg[ns] = at;
    mv->view.num_split = ns;
    mv->view.split_mode = static_cast<int32_t>(ds->dense_mode);
    mv->view.split_beg = mv->split_col_beg;
    mv->view.split_ind = mv->split_col_ind;
    mv->view.dense_extension = 1;
  }
  clk_charge(env_counter(env), 2 * u64(n) + (contiguous ? 0 : 2 * u64(d->num_nonzeros)));
  // With cones the ordering and the analysis see the cones' merged pattern.
  if (d->num_cones > 0) return qc_refresh_cone_view(env, ws);
  return 0;
}

// The heads of dense cones among the updated columns: each takes two slots.
int32_t cone_pair_count(const BarrierWorkspace *ws) {
  // The first member listed for a cone is its head. A head with a nonzero column mark counts once
  // here, on top of its place in num_updated.
  const BarrierProblemData *d = ws->data;
  if (d->num_cones <= 0 || !ws->dense) return 0;
  int32_t pairs = 0;
  for (int32_t k = 0; k < d->num_cones; ++k) pairs += ws->dense->col_mark[d->cone_ind[d->cone_beg[k]]] != 0;
  return pairs;
}

}  // namespace

// Builds the pieces in the order of their dependence: the factor, the view's arrays, the update
// slots, then the view's contents and the source that ties them together. On a failure nothing is
// released here; what was already allocated stays attached to `ws`.
int bar_create_normal_factor(Environment *env, BarrierWorkspace *ws) {
  const BarrierProblemData *d = ws->data;
  Allocator *a = env->allocator;
  const int32_t m = d->num_rows, n = d->num_cols, ns = split_count(ws);
  // Each split column takes one position besides the rows: 100 rows and 3 split columns give a
  // dimension of 103.
  const int32_t dim = m + ns;
  // A thread count of zero, a negative one or one of 2100000000 and more falls back to a single
  // thread.
  const int32_t T = d->threads > 0 && d->threads < 2100000000 ? d->threads : 1;
  int st = chol_create_factor(env, &ws->factor, m, dim, T);
  if (st) return st;
  // Zeroed memory matters: refresh_view takes a null col_ind as a copy not yet allocated, and the
  // dense and split fields stay null or 0 when there are no such columns.
  auto *mv = static_cast<BarrierMatrixView *>(mem_calloc(a, 1, sizeof(BarrierMatrixView)));
  if (!mv) return VRNERR_NO_MEMORY;
  ws->matrix = mv;
  mv->data = d;
  mv->col_beg = mem_alloc_n<int64_t>(env, int64_t{n} + 1);
  if (!mv->col_beg) return VRNERR_NO_MEMORY;
  if (ws->dense) {
    mv->dense_mark = mem_alloc_n<int8_t>(env, n);
    if (!mv->dense_mark) return VRNERR_NO_MEMORY;
  }
  if (ns > 0) {
    int64_t nz = 0;
    // The index array is sized by the columns' counts, and refresh_view fills it from matbeg to
    // matend without a check, so the split columns must not grow afterwards.
    for (int32_t t = 0; t < ns; ++t) nz += d->matcnt[ws->dense->split_cols[t]];
    mv->split_col_beg = mem_alloc_n<int64_t>(env, int64_t{ns} + 1);
    mv->split_col_ind = mem_alloc_n<int32_t>(env, nz);
    if (!mv->split_col_beg || !mv->split_col_ind) return VRNERR_NO_MEMORY;
  }
  if (mode2(ws)) {
    // The way back to row order cannot be done in place by a plain loop over perm, so mode 2 keeps
    // a buffer for `unload`.
    ws->unload = mem_alloc_n<double>(env, dim);
    if (!ws->unload) return VRNERR_NO_MEMORY;
  }
  if (ws->dense && ws->dense->num_updated > 0) {
    // Reserved in one go so that the updates need not enlarge the tables one slot at a time. With
    // 5 updated columns, 2 of them cone heads, 7 slots are set aside, since a head brings two
    // rank-one updates.
    st = bar_reserve_update_slots(env, ws->factor, ws->dense->num_updated + cone_pair_count(ws));
    if (st) return st;
  }
  st = refresh_view(env, ws);
  if (st) return st;
  FactorSource *src = &mv->source;
  // view_flops and view_row_work find the workspace through this pointer, so it must be set before
  // either of them is called.
  src->workspace = ws;
  src->factor = ws->factor;
  src->matrix = &mv->view;
  src->scale = 1.0;
  // With cones the columns of M come from the cone routine instead of the plain assembly; the
  // choice is made once, here, and bar_refresh_matrix_view leaves it alone.
  src->column = d->num_cones > 0 ? qc_cone_normal_column : bar_assemble_normal_column;
  src->count_flops = view_flops;
  src->row_work = view_row_work;
  src->aux_kind = ws->dense ? static_cast<int32_t>(ws->dense->dense_kind) : 0;
  src->aux_mode = ws->dense ? static_cast<int32_t>(ws->dense->dense_mode) : 0;
  return bar_set_product_ranges(env, ws);
}

// To be called when the problem's columns or the factor object have changed. The source keeps its
// own factor pointer, so a replaced ws->factor would otherwise leave the factorization working on
// the old one; the product ranges are set again for the new view.
int bar_refresh_matrix_view(Environment *env, BarrierWorkspace *ws) {
  int st = refresh_view(env, ws);
  if (st) return st;
  ws->matrix->source.factor = ws->factor;
  return bar_set_product_ranges(env, ws);
}

// Writes the order of the rows into the factor's perm. With cones the work goes to the cone
// routine, and with no rows perm is left as it is. The view must have been refreshed, as the split
// pattern is read from it.
int bar_compute_normal_ordering(Environment *env, BarrierWorkspace *ws) {
  const BarrierProblemData *d = ws->data;
  if (d->num_cones > 0) return bar_compute_cone_ordering(env, ws);
  const int32_t m = d->num_rows;
  if (m <= 0) return 0;
  Allocator *a = env->allocator;
  const DenseColumnSet *ds = ws->dense;
  // The ordering sees the split columns as extra items in mode 2 only; in other modes it orders
  // the rows alone.
  const int32_t ns = mode2(ws) ? ds->num_split : 0;
  int *row_count = mem_alloc_n<int>(env, m);
  int *split_len = mem_alloc_n<int>(env, ns);
  if (!row_count || !split_len) {
    mem_free(a, &row_count);
    mem_free(a, &split_len);
    return VRNERR_NO_MEMORY;
  }
  const BarrierRowCopy *rc = d->row_copy;
  for (int32_t i = 0; i < m; ++i) row_count[i] = static_cast<int>(rc->row_beg[i + 1] - rc->row_beg[i]);
  const BarrierMatrixView *mv = ws->matrix;
  for (int32_t t = 0; t < ns; ++t) split_len[t] = static_cast<int>(mv->split_col_beg[t + 1] - mv->split_col_beg[t]);
  OrderingSource src{};
  src.m = m;
  src.ncols = d->num_cols;
  src.col_start = d->matbeg;
  src.col_count = d->matcnt;
  src.col_row = d->matind;
  src.row_start = rc->row_beg;
  src.row_count = row_count;
  src.row_col = rc->row_col;
  src.col_dense = ds ? ds->col_mark : nullptr;
  if (ns > 0) {
    src.split_count = ns;
    src.split_start = mv->split_col_beg;
    src.split_len = split_len;
    src.split_row = mv->split_col_ind;
    src.dense_extension = 1;
  }
  int32_t method = 0;
  // If the parameter cannot be read, method 0 is used and no error is reported.
  if (prm_get_int(env, BAR_PARAM_BARORDER, &method)) method = 0;
  clk_charge(env_counter(env), 2 * u64(m) + u64(ns));
  const int st = chol_order_matrix(env, ws->factor->perm, method, CHOL_KIND_NORMAL, &src, nullptr);
  mem_free(a, &row_count);
  mem_free(a, &split_len);
  return st;
}

// The source goes along with the view, which gives the analysis access to the flop and row-work
// callbacks. The product ranges are set again once the analysis has succeeded.
int bar_analyze_normal_factor(Environment *env, BarrierWorkspace *ws, int print) {
  if (ws->data->num_cones > 0) return bar_analyze_cone_factor(env, ws, print);
  BarrierMatrixView *mv = ws->matrix;
  const int st = chol_analyze_factor(env, ws->factor, &mv->view, CHOL_KIND_NORMAL, print, &mv->source);
  if (st) return st;
  return bar_set_product_ranges(env, ws);
}

// perm[i] is the row at position i and inverse[r] the position of row r: perm 2, 0, 1 gives
// inverse 1, 2, 0. The two arrays must not overlap, and perm has to hold each of 0 to count − 1
// once, or some entries of the inverse stay unset.
void bar_invert_permutation(Environment *env, const int32_t *perm, int32_t count, int32_t *inverse) {
  for (int32_t i = 0; i < count; ++i) inverse[perm[i]] = i;
  clk_charge(env_counter(env), 2 * u64(count));
}

int bar_permute_rows_to_factor(Environment *env, BarrierWorkspace *ws) {
  BarrierProblemData *d = ws->data;
  if (mode2(ws)) {
    // Rows keep their numbering; the split pattern goes by factor position.
    if (split_count(ws) > 0) return bar_build_split_rows(env, d, ws->dense, ws->factor->iperm);
    return 0;
  }
  // Supplies the scratch array of one int per row and leaves the steps to
  // bar_permute_rows_to_factor_work. Mode 2 has returned above because it moves no rows and needs
  // no scratch.
  const int32_t m = d->num_rows;
  int *work = mem_alloc_n<int>(env, m);
  if (!work) return VRNERR_NO_MEMORY;
  const int st = bar_permute_rows_to_factor_work(env, ws, work);
  mem_free(env->allocator, &work);
  return st;
}

// The right-hand side and the senses are handed over together with the column entries: all are
// tied to the row numbering and have to change as one.
void bar_renumber_problem_rows(Environment *env, BarrierProblemData *d, const int32_t *order, int32_t *work) {
  RowPermuteView rv{};
  rv.m = d->num_rows;
  rv.ncols = d->num_cols;
  rv.col_start = d->matbeg;
  rv.col_count = d->matcnt;
  rv.col_row = d->matind;
  rv.col_val = d->matval;
  rv.rhs = d->rhs;
  rv.sense = d->sense;
  chol_permute_problem_rows(env, &rv, order, work);
}

// Outside mode 2 this changes the problem itself, so that row i afterwards stands at factor
// position i and solves need no mapping. Run it once for an ordering: a second run with the same
// perm would move the renumbered rows again.
int bar_permute_rows_to_factor_work(Environment *env, BarrierWorkspace *ws, int32_t *work) {
  BarrierProblemData *d = ws->data;
  if (mode2(ws)) {
    if (split_count(ws) > 0) return bar_build_split_rows(env, d, ws->dense, ws->factor->iperm);
    return 0;
  }
  bar_renumber_problem_rows(env, d, ws->factor->perm, work);
  // The order is fixed: the row copy is rebuilt from the renumbered columns, and the view then
  // borrows that copy. A compact column copy in the view would also still hold the old row numbers
  // without the refresh.
  bar_fill_row_copy(d, env_counter(env));
  int st = refresh_view(env, ws);
  if (st) return st;
  st = bar_set_product_ranges(env, ws);
  if (st) return st;
  // The cones' rows follow the new numbering.
  if (d->num_cones > 0 && ws->state && ws->state->cone) {
    st = qc_build_cone_rows(env, ws);
    if (st) return st;
  }
  // The matrix's row indices are factor positions now: the split pattern is
  // built from them as they stand.
  if (split_count(ws) > 0) return bar_build_split_rows(env, d, ws->dense, nullptr);
  return 0;
}

// ---------------------------------------------------------------------------
// Numeric factorization

int bar_factor_normal_matrix(Environment *env, BarrierWorkspace *ws) {
  SupernodalFactor *f = ws->factor;
  // Updates left from the previous factorization belong to other pivots, so they are dropped
  // before the new one. The slots keep their arrays for reuse.
  f->num_updates = 0;
  // The matrix's source factors ws->factor (bar_create_normal_factor and
  // bar_refresh_matrix_view keep it so).
  if (const int st = chol_factor_prepared(&ws->matrix->source, env_counter(env))) return st;
  // Dense columns kept out of M come back as rank-one updates θ_c·a_c·a_cᵀ.
  const DenseColumnSet *dn = ws->dense;
  // The weights and the work vector are read from ws->state, so the state must exist by the time
  // there are updated columns to bring back.
  if (dn && dn->num_updated > 0 && f->dim > 0) {
    const BarrierConeState *cone = ws->data->cone_mode == 2 ? ws->state->cone : nullptr;
    const double *theta = ws->state->normal_weights;
    // In cone mode the heads' pairs follow every other updated column: each
    // matrix on the way is then positive semidefinite, a pair's −θ²·a_h·a_hᵀ
    // only ever meeting a matrix that holds its cone's other members already.
    for (int pass = 0; pass < (cone ? 2 : 1); ++pass) {
      // Pass 0 takes ordinary columns and cone members other than heads, pass 1 the heads. Without
      // cones there is a single pass in the order of the list.
      for (int32_t k = 0; k < dn->num_updated; ++k) {
        const int32_t c = dn->updated_cols[k];
        int st;
        if (!cone) {
          st = bar_update_factor_column(env, ws, c, ws->state->work_vector, theta[c]);
        } else {
          // A cone's head brings its rank-one pair, another member its θ², an
          // ordinary column its weight.
          const int32_t e = cone->member_of[c];
          // A head is recognised by member_of holding −c − 1: column 7 is a head if its entry is
          // −8. Another negative entry marks a member that is not the head, and an entry of 0 or
          // more an ordinary column.
          if ((e == -c - 1) != (pass == 1)) continue;
          if (e == -c - 1)
            st = bar_update_factor_pair(env, ws, c);
          else
            st = bar_update_factor_column(env, ws, c, ws->state->work_vector,
                                          e < 0 ? cone->theta2[c] : cone->weight[c]);
        }
        // After a failure the factor holds only part of the updates, and its pivots already
        // include them. It stands for neither matrix and must be factored again before a solve.
        if (st) return st;
      }
    }
    if (cone) clk_charge(env_counter(env), 3 * u64(dn->num_updated));
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Solves

namespace {

// The diagonal step with the zero-pivot rule on one vector; `rhs(i)` is the
// right-hand side loaded at position i.  flag: null, or the flagged solve's.
template <class Rhs>
void divide_pivots(const SupernodalFactor *f, double *v, Rhs rhs, int *flag, double beta) {
  const int32_t dim = f->dim;
  for (int32_t i = 0; i < dim; ++i) {
    // A pivot of exactly 0.0 marks a position judged dependent, as bar_update_factor_vector sets
    // it. The code below decides what such a position gets instead of a quotient.
    const double d = f->pivots[i];
    if (d != 0.0) {
      v[i] = v[i] / d;
      continue;
    }
    const double g = std::fabs(f->diag_ref[i]);
    // The flag moves from 1 to 2 at the first zero pivot whose entry is too large for the
    // right-hand side, and then stays. With beta = 10 the limit is 0.011. A caller passing any
    // other value gets no test.
    if (flag && *flag == 1 && std::fabs(v[i]) > 0.001 * beta + 0.001) *flag = 2;
    // A large remainder is divided by a tiny number, a small one is set to zero. With a right-hand
    // side of 1 and g = 1 the limit is 0.002: an entry of 0.5 becomes about 5e7, one of 0.001
    // becomes 0.
    if (std::fabs(v[i]) > 0.001 * (std::fabs(rhs(i)) + g))
      v[i] = v[i] / (1.84e-13 * g + 1e-8);
    else
      v[i] = 0.0;
  }
}

// Puts b into factor order. v and b must be separate arrays: the copy forbids overlap, and
// divide_pivots still reads b after the forward solve has overwritten v.
void load(const BarrierWorkspace *ws, double *v, const double *b) {
  const SupernodalFactor *f = ws->factor;
  if (mode2(ws)) {
    for (int32_t i = 0; i < f->dim; ++i) v[f->iperm[i]] = b[i];
  } else {
    std::memcpy(v, b, sizeof(double) * static_cast<size_t>(f->dim));
  }
}

// Back to row order (mode 2) and zero beyond the factor (rows moved behind it).
void unload(BarrierWorkspace *ws, double *v) {
  const SupernodalFactor *f = ws->factor;
  const int32_t dim = f->dim, m = ws->data->num_rows;
  if (mode2(ws)) {
    double *tmp = ws->unload;
    // perm sends position i back to its row, undoing the scatter through iperm in `load`.
    for (int32_t i = 0; i < dim; ++i) tmp[f->perm[i]] = v[i];
    std::memcpy(v, tmp, sizeof(double) * static_cast<size_t>(dim));
  }
  // v therefore needs room for the larger of dim and num_rows. With 5 rows and dim 3, v[3] and
  // v[4] are set to 0; with split columns and dim above the row count the loop does nothing and
  // the extra entries stay in v.
  for (int32_t i = dim; i < m; ++i) v[i] = 0.0;
}

uint64_t unload_units(const BarrierWorkspace *ws) {
  const int64_t dim = ws->factor->dim, m = ws->data->num_rows;
  const uint64_t tail = u64(dim > m ? dim : m);
  return mode2(ws) ? 3 * u64(dim) + tail : tail;
}

// Solves with L, D and Lᵀ in turn, all in place in v. With an empty factor b is not read and v
// comes back as zeros over the rows. On an error v is left half solved and not mapped back.
int solve_one(Environment *env, BarrierWorkspace *ws, double *v, const double *b, int *flag) {
  SupernodalFactor *f = ws->factor;
  WorkCounter *ctr = env_counter(env);
  const int32_t dim = f->dim;
  if (dim > 0) {
    load(ws, v, b);
    clk_charge(ctr, 2 * u64(dim));
    // The start value lies below any absolute value, so the loop yields the largest |b[i]|. It is
    // used only when the flag is 1, the same condition that runs the loop.
    double beta = -1e50;
    if (flag && *flag == 1) {
      for (int32_t i = 0; i < dim; ++i) beta = std::fmax(beta, std::fabs(b[i]));
      clk_charge(ctr, u64(dim));
    }
    int st = bar_solve_forward(env, f, v);
    if (st) return st;
    const bool m2 = mode2(ws);
    // Position i corresponds to b[perm[i]] in mode 2 and to b[i] otherwise, so the zero-pivot rule
    // compares v[i] with the entry `load` put there.
    divide_pivots(f, v, [&](int32_t i) { return m2 ? b[f->perm[i]] : b[i]; }, flag, beta);
    clk_charge(ctr, 2 * u64(dim));
    st = bar_solve_backward(env, f, v);
    if (st) return st;
  }
  unload(ws, v);
  clk_charge(ctr, unload_units(ws));
  return 0;
}

}  // namespace

int bar_solve_normal(Environment *env, BarrierWorkspace *ws, double *v, const double *b) {
  return solve_one(env, ws, v, b, nullptr);
}

// Set *flag to 1 before the call to have zero pivots tested; it comes back as 2 if one of them met
// an entry that was too large.
int bar_solve_normal_flagged(Environment *env, BarrierWorkspace *ws, double *v, const double *b, int *flag) {
  return solve_one(env, ws, v, b, flag);
}

// Follows the same steps as two single solves, but both vectors share each triangular sweep. There
// is no flag here. All four arrays have to be distinct, as each right-hand side is read again in
// the pivot step.
int bar_solve_normal_pair(Environment *env, BarrierWorkspace *ws, double *va, const double *ba, double *vb,
                          const double *bb) {
  SupernodalFactor *f = ws->factor;
  WorkCounter *ctr = env_counter(env);
  const int32_t dim = f->dim;
  if (dim > 0) {
    load(ws, va, ba);
    load(ws, vb, bb);
    clk_charge(ctr, 4 * u64(dim));
    int st = bar_solve_forward_pair(env, f, va, vb);
    if (st) return st;
    const bool m2 = mode2(ws);
    divide_pivots(f, va, [&](int32_t i) { return m2 ? ba[f->perm[i]] : ba[i]; }, nullptr, 0.0);
    divide_pivots(f, vb, [&](int32_t i) { return m2 ? bb[f->perm[i]] : bb[i]; }, nullptr, 0.0);
    clk_charge(ctr, 4 * u64(dim));
    st = bar_solve_backward_pair(env, f, va, vb);
    if (st) return st;
  }
  unload(ws, va);
  unload(ws, vb);
  clk_charge(ctr, 2 * unload_units(ws) + (mode2(ws) ? 4 * u64(dim) : 0));
  return 0;
}

// The sparse solves with the product-form updates applied after the forward
// solve and, in reverse order, before the backward one.
int bar_solve_forward(Environment *env, SupernodalFactor *factor, double *v) {
  // If the sparse solve fails, the updates are skipped and v is left unfinished.
  // bar_update_factor_vector also calls this, to bring a new column through all updates made so
  // far.
  const int st = chol_forward_solve(env, factor, v);
  if (st == 0 && factor->num_updates > 0) bar_apply_updates_forward(factor, v, env_counter(env));
  return st;
}

int bar_solve_forward_pair(Environment *env, SupernodalFactor *factor, double *va, double *vb) {
  const int st = chol_forward_solve_pair(env, factor, va, vb);
  if (st == 0 && factor->num_updates > 0) {
    bar_apply_updates_forward(factor, va, env_counter(env));
    bar_apply_updates_forward(factor, vb, env_counter(env));
  }
  return st;
}

int bar_solve_backward(Environment *env, SupernodalFactor *factor, double *v) {
  // This is the transpose of the forward step, hence the swapped order: the updates lie between
  // the pivots and the sparse Lᵀ.
  if (factor->num_updates > 0) bar_apply_updates_backward(factor, v, env_counter(env));
  return chol_backward_solve(env, factor, v);
}

int bar_solve_backward_pair(Environment *env, SupernodalFactor *factor, double *va, double *vb) {
  if (factor->num_updates > 0) {
    bar_apply_updates_backward(factor, va, env_counter(env));
    bar_apply_updates_backward(factor, vb, env_counter(env));
  }
  return chol_backward_solve_pair(env, factor, va, vb);
}
