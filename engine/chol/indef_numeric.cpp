// indef_numeric: the numeric L·D·Lᵀ factorization of K, supernode by supernode
// in the order of the supernode list: each block is prepared (copied from the
// value copy, or assembled from K when its structure changed), every
// descendant with rows in it applies its update, and the supernode is pivoted
// (indef_pivot).  Before it starts the tolerances are escalated when the last
// factor proved inaccurate; afterwards the elimination positions are renumbered
// (columns delayed into a parent move with it) and the factor is exported in
// the flat arrays the solves read.
#include <algorithm>
#include <cstring>

#include "chol/indef.h"
#include "runtime/runtime.h"

// Fills the front of one supernode after another, subtracts what the supernodes on its update list
// contribute, pivots it, and finally flattens the result into the exported arrays. With two or
// more threads the middle part runs in the parallel routine, and work is charged to per-thread
// counters while that is active. Fronts live in pools that are rewound at the next factorization,
// and the export points into them. The column and row maps are shared by all supernodes of a
// thread, so whoever fills entries must set them back to −1 before the next use.
WorkCounter *chol_indef_counter(Environment *env, const IndefFactor *factor, int32_t thread) {
  return factor->parallel_active ? factor->threads[thread].own : env_counter(env);
}

// Enters supernode i in the list of every supernode that owns one of its rows below. If supernode
// 0 has rows below owned by 2, 2 and 3, it joins the lists of 2 and 3. With rebuild set, column
// ownership is recomputed and the lists emptied first, for all supernodes, because rows below
// refer to other supernodes' columns.
int chol_build_update_lists(Environment *env, int32_t nsuper, IndefSupernode **supers, int32_t *col_super,
                            int rebuild) {
  uint64_t units = 0;
  if (rebuild) {
    for (int32_t s = 0; s < nsuper; ++s) {
      IndefSupernode *u = supers[s];
      for (int32_t j = 0; j < u->ncols; ++j) col_super[u->col_ind[j]] = s;
      u->deps->count = 0;
      units += static_cast<uint64_t>(u->ncols) + 1;
    }
  }
  for (int32_t i = 0; i < nsuper; ++i) {
    IndefSupernode *u = supers[i];
    const int32_t below = u->nrows - u->ncols;
    int32_t last_t = -1;
    for (int32_t k = 0; k < below; ++k) {
      const int32_t t = col_super[u->row_ind[k]];
      if (t == last_t) continue;
      last_t = t;
      // last_t skips runs of one owner; this test catches an owner that comes back later in the
      // rows. Since i is handled completely before i + 1, an earlier entry of i can only be the
      // last item.
      if (chol_list_last_differs(supers[t]->deps, i) && chol_list_append(env, supers[t]->deps, i))
        return VRNERR_NO_MEMORY;
    }
    if (!rebuild) u->parent = below > 0 ? col_super[u->row_ind[0]] : -1;
    units += static_cast<uint64_t>(below) + 1;
  }
  clk_charge(env_counter(env), units);
  return 0;
}

// Needs the update lists already built. deps2 keeps this state when deps is rebuilt later, and the
// threaded run waits on both lists.
int chol_copy_wait_lists(Environment *env, IndefFactor *factor) {
  if (factor->nthreads < 2) return 0;
  for (int32_t s = 0; s < factor->nsuper; ++s) {
    IndefSupernode *u = factor->supers[s];
    if (u->deps2 && chol_list_copy(env, u->deps2, u->deps)) return VRNERR_NO_MEMORY;
  }
  return 0;
}

int chol_prepare_supernode(Environment *env, IndefFactor *factor, int32_t s, const int32_t *perm, int32_t *colmap,
                           int32_t thread) {
  IndefSupernode *u = factor->supers[s];
  const int32_t r = u->nrows, c = u->ncols;
  if (c > 0 && r > INT64_MAX / c) return VRNERR_NO_MEMORY;
  const int64_t size = int64_t{r} * c;
  double *block = nullptr;
  if (chol_pool_alloc(env, factor, &block, size, thread)) return VRNERR_NO_MEMORY;
  u->front = block;
  // Pivoting swaps entries of col_ind, so the previous factorization may have left it unsorted.
  // The update step reads its first and last entries as the smallest and largest column.
  std::sort(u->col_ind, u->col_ind + c);
  WorkCounter *counter = chol_indef_counter(env, factor, thread);
  const AugmentedValueCopy *copy = factor->source->value_copy;
  if (u->flags || !copy) {
    if (size > 0) std::memset(block, 0, sizeof(double) * static_cast<size_t>(size));
    for (int32_t l = 0; l < c; ++l) colmap[perm[u->col_ind[l]]] = l;
    for (int32_t k = 0; k < r - c; ++k) colmap[perm[u->row_ind[k]]] = c + k;
    for (int32_t l = 0; l < c; ++l) {
      const int32_t j = perm[u->col_ind[l]];
      chol_assemble_augmented_column(factor->source, block + int64_t{l} * r, j, colmap, factor->with_q, counter);
      // Once its column is assembled, j leaves the map, so later columns find no position for row
      // j. Their entries there would lie above the diagonal, and the block holds the lower
      // triangle.
      colmap[j] = -1;
    }
    for (int32_t k = 0; k < r - c; ++k) colmap[perm[u->row_ind[k]]] = -1;
    clk_charge(counter, 3 * static_cast<uint64_t>(r) + static_cast<uint64_t>(size));
  } else {
    if (size > 0) std::memcpy(block, copy->sn_values[s], sizeof(double) * static_cast<size_t>(size));
    clk_charge(counter, static_cast<uint64_t>(size));
  }
  // Starts two running sums per column, one for positive and one for negative diagonal
  // contributions. Pivoting compares a column against 1e-14 times the larger magnitude to detect
  // cancellation. They are indexed by column, not local position, so they stay valid when a column
  // is swapped or delayed.
  for (int32_t l = 0; l < c; ++l) {
    const double d = block[l + int64_t{l} * r];
    const int32_t j = u->col_ind[l];
    if (d > 0) {
      factor->pos_part[j] = d;
      factor->neg_part[j] = 0;
    } else {
      factor->neg_part[j] = d;
      factor->pos_part[j] = 0;
    }
  }
  return 0;
}

// Each step raises one setting by one notch; the pivot tolerance moves only once the scale has
// reached 1. Scale 0.5 and tolerance 0.01 with three steps give scale 1, then tolerance 0.1, which
// is its cap. The new values persist for later factorizations.
void chol_indef_escalate(IndefFactor *factor, WorkCounter *counter) {
  const int32_t k = factor->retry_steps;
  double tiny = factor->tiny_scale, tol = factor->pivot_tol;
  for (int32_t step = 0; step < k; ++step) {
    if (tiny < 0)
      tiny = 0;
    else if (tiny == 0)
      tiny = 1e-14;
    else if (tiny < 1)
      tiny = std::min(1.0, 10 * tiny);
    else
      tol = tol == 0 ? 1e-14 : std::min(0.1, 10 * tol);
  }
  factor->retry_steps = 0;
  factor->tiny_scale = tiny;
  factor->pivot_tol = tol;
  clk_charge(counter, k > 0 ? static_cast<uint64_t>(k) : 0);
}

namespace {

// Renumbers the elimination positions and exports the factor.
int export_factor(Environment *env, IndefFactor *f) {
  WorkCounter *counter = env_counter(env);
  int32_t p = 0;
  int64_t nrows_total = 0, pairs = 0;
  for (int32_t s = 0; s < f->nsuper; ++s) {
    IndefSupernode *u = f->supers[s];
    u->first_col = p;
    for (int32_t l = 0; l < u->ncols; ++l) {
      // col_ind is in pivot order by now, so pos_col and col_pos become inverse maps. Supernodes
      // of 3 and 2 columns start at positions 0 and 3.
      f->pos_col[p + l] = u->col_ind[l];
      f->col_pos[u->col_ind[l]] = p + l;
    }
    p += u->ncols;
    const int64_t below = u->nrows - u->ncols;
    if (nrows_total > INT64_MAX - below) return VRNERR_OVERFLOW;
    nrows_total += below;
    // A supernode that has no columns when pivoting begins returns before its D records are
    // renewed, so they may be old. The copy loop below uses the same test, keeping count and fill
    // equal.
    if (u->ncols > 0 && u->d) pairs += u->d->num_pairs;
  }
  mem_free(env->allocator, &f->off_rows);
  mem_free(env->allocator, &f->dinv_offdiag);
  f->off_rows = mem_alloc_n<int32_t>(env, nrows_total);
  f->dinv_offdiag = mem_alloc_n<double>(env, pairs);
  if (!f->off_rows || !f->dinv_offdiag) {
    mem_free(env->allocator, &f->off_rows);
    mem_free(env->allocator, &f->dinv_offdiag);
    return VRNERR_NO_MEMORY;
  }
  int64_t at = 0, pair_at = 0;
  int32_t type_off = 0;
  for (int32_t s = 0; s < f->nsuper; ++s) {
    IndefSupernode *u = f->supers[s];
    f->sn_rows[s] = u->nrows;
    f->sn_cols[s] = u->ncols;
    f->sn_block[s] = u->front;
    f->sn_first[s] = u->first_col;
    f->sn_type_off[s] = type_off;
    f->sn_row_off[s] = at;
    const int32_t below = u->nrows - u->ncols;
    if (below > 0) std::memcpy(f->off_rows + at, u->row_ind, sizeof(int32_t) * static_cast<size_t>(below));
    at += below;
    for (int32_t l = 0; l < u->ncols; ++l) {
      f->pivot_type[type_off + l] = u->pivot_kind[l];
      f->dinv[type_off + l] = u->d_inv->diag[l];
    }
    if (u->ncols > 0)
      for (int32_t q = 0; q < u->d_inv->num_pairs; ++q) f->dinv_offdiag[pair_at++] = u->d_inv->offdiag[q];
    type_off += u->ncols;
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(f->n) + static_cast<uint64_t>(nrows_total) +
                          4 * static_cast<uint64_t>(f->nsuper));
  return 0;
}

}  // namespace

int chol_factor_indef_numeric(Environment *env, IndefFactor *factor) {
  WorkCounter *counter = env_counter(env);
  chol_indef_escalate(factor, counter);
  factor->empty_updates = factor->perturbed_pivots = factor->delayed_columns = 0;
  if (!factor->diag_loaded) chol_load_diagonal(factor);
  int st = 0;
  chol_compute_matrix_norms(env, factor, &st);
  if (st) return st;
  const int32_t n = factor->n;
  if (factor->nthreads >= 2) {
    st = chol_factor_indef_parallel(env, factor);
    if (st) return st;
    // The lists have already served this factorization; rebuilding them from the current structure
    // benefits the next one.
    if (factor->empty_updates > factor->nsuper) {
      st = chol_build_update_lists(env, factor->nsuper, factor->supers, factor->col_super, 1);
      if (st) return st;
    }
    return export_factor(env, factor);
  }
  // The thread's scratch: two output maps and the column and row maps (−1).
  int32_t *scratch = mem_alloc_n<int32_t>(env, 4 * int64_t{n});
  if (!scratch) return VRNERR_NO_MEMORY;
  int32_t *out_cols = scratch, *out_rows = scratch + n, *colmap = scratch + 2 * int64_t{n},
          *rowmap = scratch + 3 * int64_t{n};
  for (int64_t i = 2 * int64_t{n}; i < 4 * int64_t{n}; ++i) scratch[i] = -1;
  // The blocks of the previous factorization are given back at once.
  st = chol_pool_consolidate(env, &factor->pools[0]);
  if (!st && factor->pools[0]) factor->pools[0]->used = 0;
  const int32_t *perm = factor->source->perm;
  for (int32_t s = 0; !st && s < factor->nsuper; ++s) {
    st = env_check_termination(env);
    if (st) break;
    st = chol_prepare_supernode(env, factor, s, perm, colmap, 0);
    if (st) break;
    IndefSupernode *t = factor->supers[s];
    if (t->ncols > 0 && t->deps->count > 0) {
      const int32_t c = t->ncols, below = t->nrows - c;
      // These entries are keyed by the column index itself, whereas chol_prepare_supernode keys
      // the same array through perm; both depend on finding it all −1.
      for (int32_t l = 0; l < c; ++l) colmap[t->col_ind[l]] = l;
      for (int32_t k = 0; k < below; ++k) rowmap[t->row_ind[k]] = c + k;
      int32_t first = t->col_ind[0];
      if (below > 0 && t->row_ind[0] < first) first = t->row_ind[0];
      const int32_t last = t->col_ind[c - 1];
      for (int32_t q = 0; q < t->deps->count && !st; ++q) {
        const IndefSupernode *u = factor->supers[t->deps->items[q]];
        if (u->ncols == 0) continue;
        st = chol_apply_descendant_update(env, u, n, c, t->nrows, t->col_ind, first, last, t->front, out_cols,
                                          out_rows, colmap, rowmap, factor->pos_part, factor->neg_part,
                                          &factor->empty_updates, factor, 0);
      }
      for (int32_t l = 0; l < c; ++l) colmap[t->col_ind[l]] = -1;
      for (int32_t k = 0; k < below; ++k) rowmap[t->row_ind[k]] = -1;
      if (st) break;
    }
    // Called even for a supernode without columns, because delayed columns are assembled inside
    // and may give it some.
    st = chol_factor_indef_supernode(env, t, s, factor, 0, &factor->delayed_columns, factor->pivot_tol,
                                     &factor->perturbed_pivots);
  }
  mem_free(env->allocator, &scratch);
  if (st) return st;
  if (factor->empty_updates > factor->nsuper) {
    st = chol_build_update_lists(env, factor->nsuper, factor->supers, factor->col_super, 1);
    if (st) return st;
  }
  return export_factor(env, factor);
}
