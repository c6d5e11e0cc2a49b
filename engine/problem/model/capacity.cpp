// capacity: room in a problem's model arrays for what is about to be added.
// lp_reserve_for_additions runs before every addition writes: it compacts the
// column-form matrix when that frees enough positions (the room for new
// entries is nzspace - matend[ncols_ext - 1]), gives the existing columns
// (rows) default names when the first named ones arrive and packs a name store
// that would overflow, creates the range-value and column-type arrays when the
// additions need them, and grows the arrays through lp_reserve_capacity.  Also
// the matrix storage routines of that step: compaction and the merge of
// repeated indices in a sparse segment.
#include "problem/model/capacity.h"

#include <cstring>

#include "problem/model/api_check.h"
#include "problem/model/problem_record.h"
#include "runtime/runtime.h"

namespace {

// Adding 7 and clearing the low three bits rounds up to a multiple of 8: 8 stays 8, 9 becomes 16.
int64_t round8(int64_t v) { return (v + 7) & ~int64_t{7}; }

// The sum starts at n, one terminator byte per name, so a null name still costs one byte: {"ab",
// null} gives 2 + 2 = 4.
int64_t names_len(int n, const char *const *names) {
  int64_t b = n;
  for (int k = 0; k < n; ++k)
    if (names[k]) b += static_cast<int64_t>(std::strlen(names[k]));
  return b;
}

// Looks at the last name alone, so it relies on the names lying in the store in index order. Holes
// left between earlier names are counted as used; pack_names removes them.
int64_t bytes_in_use(char **names, const char *store, int n) {
  if (n <= 0 || !names || !names[n - 1]) return 0;
  return (names[n - 1] - store) + static_cast<int64_t>(std::strlen(names[n - 1])) + 1;
}

// Slides the names to the front of the store in index order. Each of the n pointers must be set,
// and the names must lie in ascending order, or a move would overwrite a name not yet read. Source
// and target can overlap, hence memmove.
void pack_names(char *store, char **names, int n) {
  char *pos = store;
  for (int k = 0; k < n; ++k) {
    size_t len = std::strlen(names[k]);
    std::memmove(pos, names[k], len + 1);
    names[k] = pos;
    pos += len + 1;
  }
}

// Names for the existing items and room in the store for the new ones; *need
// receives the bytes the store must hold.
int reserve_names(Environment *env, int count, int space, int nnew, const char *const *newnames, char letter,
                  char ***names, char **store, int64_t *storespace, int *counter, int64_t *need, WorkCounter *wc) {
  *need = 0;
  // Without new names the need stays 0 and the store is left as it is.
  if (nnew <= 0 || !newnames) return 0;
  int64_t add = names_len(nnew, newnames);
  clk_charge(wc, static_cast<uint64_t>(add));
  if (!*names) {
    if (count > 0) {
      int st = lp_make_default_names(env->allocator, 0, count, names, space, store, storespace, letter, nullptr,
                                     counter);
      if (st) return st;
    } else {
      // The first store gets 17 bytes per slot, or more when the new names alone need it: a space
      // of 10 gives 170, rounded to 176.
      int64_t sz = 17 * static_cast<int64_t>(space);
      if (sz < add) sz = add;
      sz = round8(sz < 8 ? 8 : sz);
      *names = static_cast<char **>(mem_calloc(env->allocator, static_cast<size_t>(space), sizeof(char *)));
      *store = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(sz)));
      // Either allocation may have succeeded alone, so both are released.
      if (!*names || !*store) {
        mem_free(env->allocator, names);
        mem_free(env->allocator, store);
        return VRNERR_NO_MEMORY;
      }
      *storespace = sz;
    }
  }
  int64_t nc = add + bytes_in_use(*names, *store, count);
  // Packing is tried only when the store would overflow, and the need is then measured again. With
  // 100 bytes, a last name ending at 90 and 30 bytes to add, the need is 120; if the names fill
  // only 60, packing brings it to 90 and no growth is needed.
  if (*storespace < nc) {
    pack_names(*store, *names, count);
    clk_charge(wc, static_cast<uint64_t>(count));
    nc = add + bytes_in_use(*names, *store, count);
  }
  *need = nc;
  return 0;
}

}  // namespace

void lp_compact_matrix(ProblemData *d, WorkCounter *wc) {
  int n = d->ncols_ext;
  if (n <= 0) return;
  // The storage is compact when column 0 starts at 0 and each column ends where the next begins;
  // then nothing is written.
  bool compact = d->matbeg[0] == 0;
  for (int j = 0; compact && j + 1 < n; ++j) compact = d->matend[j] == d->matbeg[j + 1];
  clk_charge(wc, 2u * static_cast<uint64_t>(n));
  if (compact) return;
  int64_t pos = 0, moved = 0;
  // Columns move toward the front in index order, which requires them to be stored in that order,
  // so a move never reaches entries still to be read. Columns of 2 and 3 entries at 0 and 5 end up
  // at 0 and 2, with ends 2 and 5.
  for (int j = 0; j < n; ++j) {
    int64_t b = d->matbeg[j];
    int c = d->matcnt[j];
    if (b != pos) {
      std::memmove(d->matind + pos, d->matind + b, static_cast<size_t>(c) * sizeof(int32_t));
      std::memmove(d->matval + pos, d->matval + b, static_cast<size_t>(c) * sizeof(double));
      moved += c;
    }
    d->matbeg[j] = pos;
    pos += c;
    d->matend[j] = pos;
  }
  clk_charge(wc, 4u * static_cast<uint64_t>(moved) + 6u * static_cast<uint64_t>(n));
}

int64_t lp_merge_duplicate_entries(int32_t *indices, double *values, int64_t from, int64_t to, int64_t destination,
                                   int64_t *map, WorkCounter *wc) {
  // Only the map entries of indices that occur are reset, so the cost follows the segment and not
  // the size of the map. The indices must be nonnegative here.
  for (int64_t k = from; k < to; ++k) map[indices[k]] = -1;
  bool dropped = false;
  // The map holds the position of an index's first occurrence; a later one adds its value there
  // and is marked -1. Indices 4, 7, 4 with values 1, 2, 3 become 4, 7 with values 4, 2, and the
  // result is 2.
  for (int64_t k = from; k < to; ++k) {
    int32_t i = indices[k];
    if (i < 0) continue;
    if (map[i] == -1) {
      map[i] = k;
    } else {
      values[map[i]] += values[k];
      indices[k] = -1;
      dropped = true;
    }
  }
  for (int64_t k = from; k < to; ++k)
    if (indices[k] >= 0) map[indices[k]] = -1;
  uint64_t work = 7u * static_cast<uint64_t>(to - from);
  int64_t q = destination;
  if (dropped) {
    // The forward copy needs a destination not beyond from, otherwise it would overwrite entries
    // before reading them.
    for (int64_t k = from; k < to; ++k) {
      if (indices[k] < 0) continue;
      indices[q] = indices[k];
      values[q++] = values[k];
    }
    work += 3u * static_cast<uint64_t>(q - destination) + static_cast<uint64_t>(to);
  } else {
    if (from != destination) {
      std::memmove(indices + destination, indices + from, static_cast<size_t>(to - from) * sizeof(int32_t));
      std::memmove(values + destination, values + from, static_cast<size_t>(to - from) * sizeof(double));
    }
    work += 4u * static_cast<uint64_t>(to - from);
    q = destination + (to - from);
  }
  clk_charge(wc, work);
  return q - destination;
}

int lp_reserve_for_additions(Environment *env, vrnlp *lp, int C, int R, int G, int64_t Z,
                             const char *const *colnames, const char *const *rownames, const char *ctypes) {
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if (!d->matend) {
    int st = lp_rebuild_column_ends(env, lp);
    if (st) return st;
  }
  int64_t U = 0;
  if (d->ncols_ext > 0) {
    int64_t e = d->matend[d->ncols_ext - 1];
    // The limits are tested by subtraction, so the sum is not formed until it is known to fit.
    if (Z > INT64_MAX - G || e > INT64_MAX - Z - G) return 1810;
    if (d->nzspace < e + Z + G) lp_compact_matrix(d, wc);
    // Read again because compaction may have lowered the last column's end.
    U = d->matend[d->ncols_ext - 1];
  }
  int64_t NC = 0, NR = 0;
  int st;
  if (C > 0 && (st = reserve_names(env, d->ncols, d->colspace, C, colnames, 'x', &d->colname, &d->colnamestore,
                                   &d->colnamespace, &d->next_default_colname, &NC, wc)))
    return st;
  if (R > 0 && (st = reserve_names(env, d->nrows, d->rowspace, R, rownames, 'c', &d->rowname, &d->rownamestore,
                                   &d->rownamespace, &d->next_default_rowname, &NR, wc)))
    return st;
  if (G > 0 && !d->rngval) {
    // The array covers the whole row capacity, but only the existing rows are set to 0.0.
    d->rngval = static_cast<double *>(mem_alloc(env->allocator, static_cast<size_t>(d->rowspace) * sizeof(double)));
    if (!d->rngval) return VRNERR_NO_MEMORY;
    for (int i = 0; i < d->nrows; ++i) d->rngval[i] = 0.0;
    clk_charge(wc, static_cast<uint64_t>(d->nrows));
  }
  if (C > 0 && ctypes && !d->ctype) {
    d->ctype = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(d->colspace)));
    if (!d->ctype) return VRNERR_NO_MEMORY;
    std::memset(d->ctype, 'C', static_cast<size_t>(d->ncols_ext));
  }
  // Summed in 64 bits so that the total cannot wrap before it is compared with the int limit.
  int64_t ncol = static_cast<int64_t>(C) + G + d->ncols_ext + d->pending_range_cols;
  int64_t nrow = static_cast<int64_t>(d->nrows) + R;
  if (ncol > INT32_MAX || nrow > INT32_MAX) return VRNERR_LIMITS_TOO_BIG;
  int64_t nz = Z + G + U + d->pending_range_cols;
  return lp_reserve_capacity(env, lp, static_cast<int>(ncol), static_cast<int>(nrow), nz, NC, NR, 1);
}

int lp_merge_list_repeats(Environment *env, int bound, int count, int64_t nz, const int64_t *begin,
                          const int *indices, const double *values, MergedLists *out, bool *merged) {
  *merged = false;
  *out = MergedLists{};
  const int found = api_lists_repeat_an_index(env, count, nz, begin, indices);
  if (found < 0) return VRNERR_NO_MEMORY;
  if (found == 0) return 0;
  // A repeat was found, so there is at least one list and begin[0] can be read. The copies are
  // shifted by it and start at 0.
  const int64_t first = begin[0];
  out->begin = mem_alloc_n<int64_t>(env, count);
  out->indices = mem_alloc_n<int32_t>(env, nz - first);
  out->values = mem_alloc_n<double>(env, nz - first);
  int64_t *map = mem_alloc_n<int64_t>(env, bound);
  if (!out->begin || !out->indices || !out->values || !map) {
    mem_free_env(env, &map);
    lp_free_merged_lists(env, out);
    return VRNERR_NO_MEMORY;
  }
  // The merge works in place, so it gets copies and the caller's arrays stay unchanged.
  std::memcpy(out->indices, indices + first, static_cast<size_t>(nz - first) * sizeof(int32_t));
  std::memcpy(out->values, values + first, static_cast<size_t>(nz - first) * sizeof(double));
  WorkCounter *wc = env_counter(env);
  int64_t t = 0;
  for (int k = 0; k < count; ++k) {
    const int64_t from = begin[k] - first, to = (k + 1 < count ? begin[k + 1] : nz) - first;
    out->begin[k] = t;
    // A merged list is never longer than its source, so t never passes from. With begins 2 and 5
    // and nz 7, the lists lie at 0..2 and 3..4 of the copy; if the first loses one entry, the
    // second begins at 2.
    t += lp_merge_duplicate_entries(out->indices, out->values, from, to, t, map, wc);
  }
  out->nz = t;
  mem_free_env(env, &map);
  *merged = true;
  return 0;
}

// Also serves the failed allocation above, where some of the pointers are still null.
void lp_free_merged_lists(Environment *env, MergedLists *lists) {
  mem_free_env(env, &lists->begin);
  mem_free_env(env, &lists->indices);
  mem_free_env(env, &lists->values);
  lists->nz = 0;
}
