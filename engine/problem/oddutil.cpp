// oddutil: room for additions in the model arrays, matrix compaction, and the
// advanced start: statuses, start values and pricing norms.
#include "problem/oddutil.h"

#include <cstring>

#include "problem/api_check.h"
#include "problem/cache.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/intstatus.h"
#include "runtime/error.h"
#include "problem/freezer.h"
#include "problem/load.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/nameset.h"
#include "problem/ouris.h"
#include "runtime/param.h"
#include "runtime/util.h"

namespace {

// Rounds a non-negative size up to a multiple of 8: 13 becomes 16, and 16 stays 16.
int64_t round8(int64_t v) { return (v + 7) & ~int64_t{7}; }

// Bytes the n names take in a store, one terminator each. A null name still costs its terminator:
// "ab", null, "c" need 3 + 2 + 1 = 6 bytes.
int64_t names_len(int n, const char *const *names) {
  int64_t b = n;
  for (int k = 0; k < n; ++k)
    if (names[k]) b += static_cast<int64_t>(std::strlen(names[k]));
  return b;
}

// Measures from the start of the store to the end of the last name, so gaps between names count as
// used. It relies on the last name lying highest in the store.
int64_t bytes_in_use(char **names, const char *store, int n) {
  if (n <= 0 || !names || !names[n - 1]) return 0;
  return (names[n - 1] - store) + static_cast<int64_t>(std::strlen(names[n - 1])) + 1;
}

// Slides the names down to the front of the store and repoints them, closing the gaps. The names
// must be non-null and lie in ascending store order; otherwise a move could overwrite a name not
// yet read.
void pack_names(char *store, char **names, int n) {
  char *pos = store;
  for (int k = 0; k < n; ++k) {
    size_t len = std::strlen(names[k]);
    // Source and target may overlap when the gap is shorter than the name, hence memmove; the
    // length is taken beforehand because the move may overwrite the old text.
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
  // With no new names nothing is reserved and *need stays 0, even if the existing items do have
  // names.
  if (nnew <= 0 || !newnames) return 0;
  int64_t add = names_len(nnew, newnames);
  clk_charge(wc, static_cast<uint64_t>(add));
  if (!*names) {
    // Once some items are named all must be, so the existing unnamed ones get default names before
    // room for the new names is worked out.
    if (count > 0) {
      int st = lp_make_default_names(env->allocator, 0, count, names, space, store, storespace, letter, nullptr,
                                     counter);
      if (st) return st;
    } else {
      // A first store gets 17 bytes per slot, or the bytes of the new names if those are more,
      // rounded up to 8: space 3 and add 10 give 51, then 56.
      int64_t sz = 17 * static_cast<int64_t>(space);
      if (sz < add) sz = add;
      sz = round8(sz < 8 ? 8 : sz);
      *names = static_cast<char **>(mem_calloc(env->allocator, static_cast<size_t>(space), sizeof(char *)));
      *store = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(sz)));
      // One of the two allocations may have succeeded, so both are released and the problem is
      // left without a names array or store.
      if (!*names || !*store) {
        mem_free(env->allocator, names);
        mem_free(env->allocator, store);
        return VRNERR_NO_MEMORY;
      }
      *storespace = sz;
    }
  }
  int64_t nc = add + bytes_in_use(*names, *store, count);
  // Packing is tried only when the store is too small. If the recomputed need still exceeds the
  // store, it is passed on through *need, and lp_reserve_for_additions hands it to
  // lp_reserve_capacity.
  if (*storespace < nc) {
    pack_names(*store, *names, count);
    clk_charge(wc, static_cast<uint64_t>(count));
    nc = add + bytes_in_use(*names, *store, count);
  }
  *need = nc;
  return 0;
}

}  // namespace

// Moves the column entries to the front of matind and matval without gaps, updating matbeg and
// matend. Columns must lie in ascending storage order, since each is moved down over space that
// earlier columns have given up.
void lp_compact_matrix(ProblemData *d, WorkCounter *wc) {
  int n = d->ncols_ext;
  if (n <= 0) return;
  // The matrix counts as compact when it starts at 0 and each column's end meets the next one's
  // start. Starts 0 and 5 with counts 3 and 2 fail at 3 against 5; the second column then moves to
  // 3 and ends at 5.
  bool compact = d->matbeg[0] == 0;
  for (int j = 0; compact && j + 1 < n; ++j) compact = d->matend[j] == d->matbeg[j + 1];
  clk_charge(wc, 2u * static_cast<uint64_t>(n));
  if (compact) return;
  int64_t pos = 0, moved = 0;
  for (int j = 0; j < n; ++j) {
    int64_t b = d->matbeg[j];
    int c = d->matcnt[j];
    // A column already in place is not copied, and only moved entries are charged, but its start
    // and end are rewritten all the same.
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

// Hands back the caller's own names when there are any, otherwise makes default ones. *generated
// is 1 only in the second case, which tells the caller that the pointer array and *block were
// allocated here and are to be freed.
int lp_prepare_write_names(Environment *env, const char *const *names, int count, char letter, const char *word,
                           const char *const **out_names, char **block, int *width, int *generated) {
  *out_names = nullptr;
  *block = nullptr;
  *generated = 0;
  WorkCounter *wc = env_counter(env);
  if (names) {
    size_t longest = 0;
    for (int i = 0; i < count; ++i) {
      size_t len = names[i] ? std::strlen(names[i]) : 0;
      if (len > longest) longest = len;
    }
    // width is only ever raised, so one variable can be passed through several calls to collect
    // the widest name.
    if (static_cast<int64_t>(longest) > *width) *width = static_cast<int>(longest);
    *out_names = names;
    clk_charge(wc, static_cast<uint64_t>(count) + longest);
    return 0;
  }
  // No names and no items is a success with null outputs and width unchanged.
  if (count <= 0) return 0;
  msg_printf(env, env->channel_ptr[1], "Default %-6s names %c1, %c2 ... being created.\n", word, letter, letter);
  char **ptrs = nullptr;
  int counter = 0;
  int st = lp_make_default_names(env->allocator, 0, count, &ptrs, count, block, nullptr, letter, nullptr, &counter);
  if (st) return st;
  *out_names = ptrs;
  *generated = 1;
  // The widest default name is the letter plus the digits of count, since numbering starts at 1:
  // count 120 has 3 digits, so the width is at least 4.
  int digits = 1;
  for (int v = count; v >= 10; v /= 10) ++digits;
  if (1 + digits > *width) *width = 1 + digits;
  clk_charge(wc, static_cast<uint64_t>(count));
  return 0;
}

// Sums entries with equal index in [from, to), writes the result at destination and returns its
// length. The first occurrence keeps its place in the order. Indices 4,2,4 with values 1,5,3
// become 4,2 with values 4,5, and 2 is returned. map must have room for each index, and the
// indices must be non-negative on entry.
int64_t lp_merge_duplicate_entries(int32_t *indices, double *values, int64_t from, int64_t to, int64_t destination,
                                   int64_t *map, WorkCounter *wc) {
  // Only the map slots this range uses are reset, so the cost follows the range's length and not
  // the size of map; other slots may hold anything.
  for (int64_t k = from; k < to; ++k) map[indices[k]] = -1;
  bool dropped = false;
  for (int64_t k = from; k < to; ++k) {
    int32_t i = indices[k];
    if (i < 0) continue;
    if (map[i] == -1) {
      // map holds the position of the first occurrence, to which later duplicates are added; those
      // are then marked with index -1.
      map[i] = k;
    } else {
      values[map[i]] += values[k];
      indices[k] = -1;
      dropped = true;
    }
  }
  // Leaves -1 behind in the slots used, so the map can serve the next range.
  for (int64_t k = from; k < to; ++k)
    if (indices[k] >= 0) map[indices[k]] = -1;
  uint64_t work = 7u * static_cast<uint64_t>(to - from);
  int64_t q = destination;
  if (dropped) {
    // The copy runs forward within the same arrays, so a destination at or before from keeps q
    // from overtaking k and overwriting unread entries. Sums that come to zero are kept.
    for (int64_t k = from; k < to; ++k) {
      if (indices[k] < 0) continue;
      indices[q] = indices[k];
      values[q++] = values[k];
    }
    work += 3u * static_cast<uint64_t>(q - destination) + static_cast<uint64_t>(to);
  } else {
    // Without duplicates the range moves as one block; memmove allows the two places to overlap.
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

// Makes room for C columns, R rows, G ranges and Z matrix entries before any are added. Each range
// counts as one extra column with one entry. Names, range values and column types are created here
// if the additions bring the first of them, and lp_reserve_capacity then gets the totals.
int lp_reserve_for_additions(Environment *env, vrnlp *lp, int C, int R, int G, int64_t Z,
                             const char *const *colnames, const char *const *rownames, const char *ctypes) {
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  // The steps below read the end of the last column, so matend has to exist first.
  if (!d->matend) {
    int st = lp_rebuild_column_ends(env, lp);
    if (st) return st;
  }
  int64_t U = 0;
  if (d->ncols_ext > 0) {
    int64_t e = d->matend[d->ncols_ext - 1];
    // The tests are written as subtractions so that the sum e + Z + G below cannot overflow.
    if (Z > INT64_MAX - G || e > INT64_MAX - Z - G) return 1810;
    if (d->nzspace < e + Z + G) lp_compact_matrix(d, wc);
    // Compaction may have lowered the end of the last column, so it is read again; U is the
    // storage already taken.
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
    d->rngval = static_cast<double *>(mem_alloc(env->allocator, static_cast<size_t>(d->rowspace) * sizeof(double)));
    if (!d->rngval) return VRNERR_NO_MEMORY;
    // Rows that exist already get range value 0 as the array comes into being with the first
    // range.
    for (int i = 0; i < d->nrows; ++i) d->rngval[i] = 0.0;
    clk_charge(wc, static_cast<uint64_t>(d->nrows));
  }
  if (C > 0 && ctypes && !d->ctype) {
    d->ctype = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(d->colspace)));
    if (!d->ctype) return VRNERR_NO_MEMORY;
    // Existing columns, including those counted only in ncols_ext, get type 'C' when the first
    // typed columns arrive.
    std::memset(d->ctype, 'C', static_cast<size_t>(d->ncols_ext));
  }
  // Totals are formed in 64 bits and tested before being narrowed to int for lp_reserve_capacity.
  // Pending range columns count as a column here and as a matrix entry below.
  int64_t ncol = static_cast<int64_t>(C) + G + d->ncols_ext + d->pending_range_cols;
  int64_t nrow = static_cast<int64_t>(d->nrows) + R;
  if (ncol > INT32_MAX || nrow > INT32_MAX) return VRNERR_LIMITS_TOO_BIG;
  int64_t nz = Z + G + U + d->pending_range_cols;
  return lp_reserve_capacity(env, lp, static_cast<int>(ncol), static_cast<int>(nrow), nz, NC, NR, 1);
}

// ---------------------------------------------------------------------------
// Starts, bases and pricing norms

namespace {

// Allocates the two arrays of a pair, of na and nb entries (a first); when
// either allocation fails both are freed (and nulled) and the answer is
// VRNERR_NO_MEMORY.
template <class A, class B>
int alloc_pair(Environment *env, A **a, int64_t na, B **b, int64_t nb) {
  *a = mem_alloc_n<A>(env, na);
  *b = mem_alloc_n<B>(env, nb);
  // Old pointers are overwritten and not freed, so a caller replacing a pair must release it
  // first, as the norm functions below do.
  if (*a && *b) return 0;
  mem_free(env->allocator, a);
  mem_free(env->allocator, b);
  return VRNERR_NO_MEMORY;
}

// Row slacks rhs - Ax of column values given in the caller's (unscaled) space.
void slacks_from_x(const vrnlp *lp, const double *x, double *slack) {
  const ProblemData *d = lp->data;
  // The stored data is scaled, and multiplying by the factors restores the caller's values: rhs by
  // the row factor, a matrix entry by row times column factor. Without both factor arrays the data
  // is used as it is.
  bool sc = lp_is_scaled(lp) && d->rowscale_applied && d->colscale_applied;
  for (int i = 0; i < d->nrows; ++i) slack[i] = d->rhs[i] * (sc ? d->rowscale_applied[i] : 1.0);
  for (int j = 0; j < d->ncols; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      int i = d->matind[p];
      double a = d->matval[p] * (sc ? d->rowscale_applied[i] * d->colscale_applied[j] : 1.0);
      slack[i] -= a * x[j];
    }
}

// Reduced costs c - A'pi in the caller's space.
void dj_from_pi(const vrnlp *lp, const double *pi, double *dj) {
  const ProblemData *d = lp->data;
  bool sc = lp_is_scaled(lp) && d->rowscale_applied && d->colscale_applied;
  for (int j = 0; j < d->ncols; ++j) {
    // The objective coefficient is restored with the column factor alone, as it belongs to no row.
    double v = d->obj[j] * (sc ? d->colscale_applied[j] : 1.0);
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      int i = d->matind[p];
      v -= d->matval[p] * (sc ? d->rowscale_applied[i] * d->colscale_applied[j] : 1.0) * pi[i];
    }
    dj[j] = v;
  }
}

}  // namespace

// Takes up to three parts: a basis (both status arrays), a primal start (led by cprim) and a dual
// start (led by rdual). A missing rprim or cdual is computed from its partner, whereas rprim or
// cdual without its leader is ignored. The values are then converted to the stored scaling and
// sign.
int lp_store_start(Environment *env, vrnlp *lp, const int *cstat, const int *rstat, const double *cprim,
                   const double *rprim, const double *cdual, const double *rdual, int mode) {
  bool stats = cstat && rstat;
  if (!stats && !cprim && !rdual) return VRNERR_NULL_POINTER;
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  int m = d->nrows, n = d->ncols;
  bool dc = env->lp_params->datacheck != 0;
  double *tslack = nullptr, *tdj = nullptr;
  int st = 0;
  // Every argument is checked, and the derived values made, before the old start
  // is given up: a rejected call leaves the previous start in place.  A status
  // is structure (the simplex indexes by it), checked whatever the data-check
  // setting; the values are checked while it is on.
  if (stats && ((st = api_check_basis_status(env, m, rstat)) || (st = api_check_basis_status(env, n, cstat))))
    return st;
  // rp and cd point at the caller's arrays or at the computed ones, so the checks and the storing
  // below treat both alike.
  const double *rp = rprim, *cd = cdual;
  if (cprim && !rprim) {
    tslack = mem_alloc_n<double>(env, m);
    if (!tslack) return VRNERR_NO_MEMORY;
    if (d->matend || n == 0) slacks_from_x(lp, cprim, tslack);
    // The slack of a ranged row is its range column's value, activity - rhs.
    for (int i = 0; i < m; ++i)
      if (d->sense[i] == 'R') tslack[i] = -tslack[i];
    rp = tslack;
  }
  if (rdual && !cdual) {
    tdj = mem_alloc_n<double>(env, n);
    if (!tdj) st = VRNERR_NO_MEMORY;
    else dj_from_pi(lp, rdual, tdj);
    cd = tdj;
  }
  // The work is done in the condition, which leaves the first failure in st. Computed slacks are
  // checked too, since finite input can still overflow on the way.
  if (!st && dc && cprim && ((st = api_check_finite(env, m, rp)) || (st = api_check_finite(env, n, cprim)))) {}
  if (!st && dc && rdual && ((st = api_check_finite(env, m, rdual)) || (st = api_check_finite(env, n, cd)))) {}
  if (!st) st = lp_alloc_start_record(env, lp);
  StartRecord *s = lp->start;
  if (!st && stats) {
    // Arrays are sized by the allocated row and column space, though only the first m and n
    // entries are filled.
    s->rstat = mem_alloc_n<int32_t>(env, d->rowspace);
    s->cstat = mem_alloc_n<int32_t>(env, d->colspace);
    if (!s->rstat || !s->cstat) st = VRNERR_NO_MEMORY;
    else {
      std::memcpy(s->rstat, rstat, static_cast<size_t>(m) * sizeof(int));
      std::memcpy(s->cstat, cstat, static_cast<size_t>(n) * sizeof(int));
      clk_charge(wc, 2u * static_cast<uint64_t>(m + n));
    }
  }
  bool sc = lp_is_scaled(lp) && d->rowscale_applied && d->colscale_applied;
  if (!st && cprim) {
    s->rowact = mem_alloc_n<double>(env, d->rowspace);
    s->x = mem_alloc_n<double>(env, d->colspace);
    if (!s->rowact || !s->x) st = VRNERR_NO_MEMORY;
    else {
      // Column values are multiplied by the column factor and slacks divided by the row factor,
      // the inverse of how slacks_from_x restores matrix entries, so products of stored entry and
      // value come out in row-scaled units.
      for (int j = 0; j < n; ++j) s->x[j] = sc ? cprim[j] * d->colscale_applied[j] : cprim[j];
      for (int i = 0; i < m; ++i) {
        double v = sc ? rp[i] / d->rowscale_applied[i] : rp[i];
        // For a 'G' row the stored sign is reversed: rhs 4 and activity 7 give slack -3, stored as
        // 3 when unscaled, so a satisfied row has a non-negative value.
        s->rowact[i] = d->sense[i] == 'G' ? -v : v;
      }
      clk_charge(wc, (sc ? 3u : 2u) * static_cast<uint64_t>(m + n) + static_cast<uint64_t>(m));
    }
  }
  if (!st && rdual) {
    s->pi = mem_alloc_n<double>(env, d->rowspace);
    s->dj = mem_alloc_n<double>(env, d->colspace);
    if (!s->pi || !s->dj) st = VRNERR_NO_MEMORY;
    else {
      // Duals change sign when objsen is -1. They scale the opposite way to the primal values: pi
      // is multiplied by the row factor, dj divided by the column factor.
      double sg = d->objsen == -1 ? -1.0 : 1.0;
      for (int i = 0; i < m; ++i) s->pi[i] = sg * (sc ? rdual[i] * d->rowscale_applied[i] : rdual[i]);
      for (int j = 0; j < n; ++j) s->dj[j] = sg * (sc ? cd[j] / d->colscale_applied[j] : cd[j]);
      clk_charge(wc, (sc ? 3u : 2u) * static_cast<uint64_t>(m + n) + static_cast<uint64_t>(m + n));
    }
  }
  // Running out of memory may leave the record half filled, so it is dropped whole. Rejected
  // arguments do not come here, which keeps the earlier start.
  if (st == VRNERR_NO_MEMORY && lp->start) lp_free_start_record(env, lp);
  // mode chooses which change is announced; a value other than 0 or 1 announces none.
  if (!st && mode == 0) lp_invalidate(env, lp, LPCHG_START, wc);
  if (!st && mode == 1) lp_invalidate(env, lp, LPCHG_START_INTERNAL, wc);
  mem_free(env->allocator, &tslack);
  mem_free(env->allocator, &tdj);
  return st;
}

int lp_copy_start(Environment *env, vrnlp *lp, const int *cstat, const int *rstat, const double *cprim,
                  const double *rprim, const double *cdual, const double *rdual) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  return lp_store_start(env, lp, cstat, rstat, cprim, rprim, cdual, rdual, 0);
}

int lp_copy_basis(Environment *env, vrnlp *lp, const int *cstat, const int *rstat) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  return lp_store_start(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr, 0);
}

// Stores n norms, each tied to a basic variable by its head: a column index, or -1 - i for row i.
// n may be below the row count, but lp_get_basis_dual_norms then refuses to return norms.
int lp_copy_dual_norms(Environment *env, vrnlp *lp, const double *norms, const int *heads, int n) {
  ProblemData *d = lp->data;
  if (n > d->nrows) return VRNERR_ARRAY_TOO_LONG;
  if (!norms || !heads) return VRNERR_NULL_POINTER;
  int st;
  if (!lp->start && (st = lp_alloc_start_record(env, lp))) return st;
  StartRecord *s = lp->start;
  // The two arrays are used as a pair, so if one is missing both are replaced; the count goes to 0
  // first so that a failed allocation leaves no norms claimed.
  if (!s->dnorm || !s->dnorm_head) {
    mem_free(env->allocator, &s->dnorm);
    mem_free(env->allocator, &s->dnorm_head);
    s->ndnorm = 0;
    if (alloc_pair(env, &s->dnorm, d->rowspace, &s->dnorm_head, d->rowspace)) return VRNERR_NO_MEMORY;
  }
  s->ndnorm = 0;
  if (n > 0) {
    std::memcpy(s->dnorm, norms, static_cast<size_t>(n) * sizeof(double));
    std::memcpy(s->dnorm_head, heads, static_cast<size_t>(n) * sizeof(int));
  }
  s->ndnorm = n;
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(n));
  lp_invalidate(env, lp, LPCHG_DUAL_NORMS, env_counter(env));
  return 0;
}

// n counts the column norms only; rnorm must always hold one value for each row.
int lp_copy_primal_norms(Environment *env, vrnlp *lp, const double *cnorm, const double *rnorm, int n) {
  ProblemData *d = lp->data;
  if (n > d->ncols) return VRNERR_ARRAY_TOO_LONG;
  if (!cnorm || !rnorm) return VRNERR_NULL_POINTER;
  int st;
  if (!lp->start && (st = lp_alloc_start_record(env, lp))) return st;
  StartRecord *s = lp->start;
  if (!s->cnorm || !s->rnorm) {
    mem_free(env->allocator, &s->cnorm);
    mem_free(env->allocator, &s->rnorm);
    s->npnorm = 0;
    if (alloc_pair(env, &s->cnorm, d->colspace, &s->rnorm, d->rowspace)) return VRNERR_NO_MEMORY;
  }
  // The count is 0 while the arrays are being overwritten and is set once both are complete.
  s->npnorm = 0;
  if (n > 0) std::memcpy(s->cnorm, cnorm, static_cast<size_t>(n) * sizeof(double));
  if (d->nrows > 0) std::memcpy(s->rnorm, rnorm, static_cast<size_t>(d->nrows) * sizeof(double));
  s->npnorm = n;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n + d->nrows));
  return 0;
}

// Stores a basis together with norms given in basis order: basic columns by ascending index, then
// basic rows. With cstat 0,1,0 and rstat 0,1 the heads become 1 and -2, so norms[0] belongs to
// column 1 and norms[1] to row 1.
int lp_copy_basis_dual_norms(Environment *env, vrnlp *lp, const int *cstat, const int *rstat, const double *norms) {
  int st = lp_prepare_query(env, lp);
  // A null cstat or rstat is turned down here, because no other start is passed along, so the
  // loops below can index both.
  if (!st) st = lp_store_start(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr, 0);
  if (st) return st;
  ProblemData *d = lp->data;
  int m = d->nrows;
  int *head = mem_alloc_n<int>(env, m);
  if (!head) return VRNERR_NO_MEMORY;
  int k = 0;
  for (int j = 0; !st && j < d->ncols; ++j)
    if (cstat[j] == 1) {
      // A basis has exactly m basic variables. This test also keeps k inside head; too few are
      // caught after the loops.
      if (k >= m) st = VRNERR_NO_BASIS;
      else head[k++] = j;
    }
  for (int i = 0; !st && i < m; ++i)
    if (rstat[i] == 1) {
      if (k >= m) st = VRNERR_NO_BASIS;
      else head[k++] = -1 - i;
    }
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols + m));
  if (!st && k < m) st = VRNERR_NO_BASIS;
  if (!st && env->lp_params->datacheck) st = api_check_finite(env, m, norms);
  if (!st) st = lp_copy_dual_norms(env, lp, norms, head, m);
  mem_free(env->allocator, &head);
  return st;
}

int lp_get_basis(Environment *env, vrnlp *lp, int *cstat, int *rstat) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  ProblemData *d = lp->data;
  StartRecord *s = lp->start;
  if (!s || !s->cstat || !s->rstat) return VRNERR_NO_BASIS;
  if (cstat) std::memcpy(cstat, s->cstat, static_cast<size_t>(d->ncols) * sizeof(int));
  if (rstat) std::memcpy(rstat, s->rstat, static_cast<size_t>(d->nrows) * sizeof(int));
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols + d->nrows));
  return 0;
}

// Returns the norms in the order lp_copy_basis_dual_norms takes them, whatever order the record
// holds them in, so the output of one can be fed to the other.
int lp_get_basis_dual_norms(Environment *env, vrnlp *lp, int *cstat, int *rstat, double *norms) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp_has_basis(lp)) return VRNERR_NO_BASIS;
  ProblemData *d = lp->data;
  StartRecord *s = lp->start;
  int m = d->nrows, n = d->ncols;
  // Norms are returned only as a full set of m; this is tested before anything is written to the
  // caller's arrays.
  if (norms && s->ndnorm != m) return 1264;
  if ((st = lp_get_basis(env, lp, cstat, rstat))) return st;
  if (!norms) return 0;
  int *map = mem_alloc_n<int>(env, static_cast<int64_t>(n) + m);
  if (!map) return VRNERR_NO_MEMORY;
  for (int k = 0; k < n + m; ++k) map[k] = -1;
  for (int k = 0; k < m; ++k) {
    int h = s->dnorm_head[k];
    // Columns map to slots 0 to n-1 and row i to n + i. With n = 3, heads -2 and 1 fill slots 4
    // and 1, so the scan below returns the second stored norm first.
    int at = h >= 0 ? h : n + (-1 - h);
    if (at >= 0 && at < n + m) map[at] = k;
  }
  int k = 0;
  for (int j = 0; !st && j < n + m; ++j) {
    bool basic = j < n ? s->cstat[j] == 1 : s->rstat[j - n] == 1;
    if (!basic) continue;
    // A basic variable without a stored norm means that norms and basis do not belong together,
    // and the call fails.
    if (map[j] < 0 || k >= m) st = VRNERR_NO_BASIS;
    else norms[k++] = s->dnorm[map[j]];
  }
  if (!st && k < m) st = VRNERR_NO_BASIS;
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(n + m) + 2u * static_cast<uint64_t>(m));
  mem_free(env->allocator, &map);
  return st;
}

// Each output may be null, so a call with only count tells how much room the arrays need. Without
// a start record the count is 0 and the call succeeds.
int lp_get_dual_norms(Environment *env, vrnlp *lp, double *norms, int *heads, int *count) {
  StartRecord *s = lp->start;
  int n = s ? s->ndnorm : 0;
  if (count) *count = n;
  if (n > 0 && norms) std::memcpy(norms, s->dnorm, static_cast<size_t>(n) * sizeof(double));
  if (n > 0 && heads) std::memcpy(heads, s->dnorm_head, static_cast<size_t>(n) * sizeof(int));
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(n));
  return 0;
}

int lp_get_primal_norms(Environment *env, vrnlp *lp, double *cnorm, double *rnorm, int *count) {
  // Cleared first, so that a failed call reports 0 norms.
  if (count) *count = 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  StartRecord *s = lp->start;
  if (!s || !s->cnorm || !s->rnorm) return 1264;
  if (count) *count = s->npnorm;
  if (cnorm && s->npnorm > 0) std::memcpy(cnorm, s->cnorm, static_cast<size_t>(s->npnorm) * sizeof(double));
  if (rnorm && lp->data->nrows > 0)
    std::memcpy(rnorm, s->rnorm, static_cast<size_t>(lp->data->nrows) * sizeof(double));
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(s->npnorm + lp->data->nrows));
  return 0;
}

// A failed env_check is reported through *status while the answer is 0, so status tells "no basis"
// apart from "could not be asked".
int lp_can_get_basis(Environment *env, vrnlp *lp, int *status) {
  int st = env_check(env, lp);
  if (status) *status = st;
  return st == 0 ? lp_has_basis(lp) : 0;
}

// Copies whichever of the basis, primal start, dual start and norms src has. Entries are matched
// by index alone, hence the demand for equal row and column counts.
int lp_transfer_basis(Environment *env, vrnlp *src, vrnlp *dst) {
  if (!lp_is_valid(src) || !lp_is_valid(dst)) return VRNERR_NO_PROBLEM;
  if (!src->start) return ISTAT_NO_START_RECORD;
  int st = lp_prepare_query(env, dst);
  if (st) return st;
  ProblemData *s = src->data, *d = dst->data;
  if (s->nrows != d->nrows || s->ncols != d->ncols) return ISTAT_START_SIZE_MISMATCH;
  StartRecord *a = src->start;
  if ((st = lp_alloc_start_record(env, dst))) return st;
  StartRecord *b = dst->start;
  int m = d->nrows, n = d->ncols;
  WorkCounter *wc = env_counter(env);
  // The factor counts as 1 for a problem that is not scaled, so the ratios below hold for any mix
  // of scaled and unscaled problems.
  auto rf = [](const vrnlp *lp, int i) {
    return lp_is_scaled(lp) && lp->data->rowscale_applied ? lp->data->rowscale_applied[i] : 1.0;
  };
  auto cf = [](const vrnlp *lp, int j) {
    return lp_is_scaled(lp) && lp->data->colscale_applied ? lp->data->colscale_applied[j] : 1.0;
  };
  if (lp_has_basis(src)) {
    if (alloc_pair(env, &b->rstat, d->rowspace, &b->cstat, d->colspace)) return VRNERR_NO_MEMORY;
    std::memcpy(b->rstat, a->rstat, static_cast<size_t>(m) * sizeof(int));
    std::memcpy(b->cstat, a->cstat, static_cast<size_t>(n) * sizeof(int));
    clk_charge(wc, static_cast<uint64_t>(m + n));
  }
  if (lp_has_primal_start(src)) {
    if (alloc_pair(env, &b->rowact, d->rowspace, &b->x, d->colspace)) return VRNERR_NO_MEMORY;
    // Each ratio undoes the scaling of src and applies that of dst. With row factors 4 in src and
    // 2 in dst, a stored slack of 3 stands for 12 and becomes 6.
    for (int i = 0; i < m; ++i) b->rowact[i] = (rf(src, i) / rf(dst, i)) * a->rowact[i];
    for (int j = 0; j < n; ++j) b->x[j] = (cf(dst, j) / cf(src, j)) * a->x[j];
    clk_charge(wc, 3u * static_cast<uint64_t>(m + n));
  }
  if (lp_has_dual_start(src)) {
    if (alloc_pair(env, &b->pi, d->rowspace, &b->dj, d->colspace)) return VRNERR_NO_MEMORY;
    // The ratios are inverted against the primal ones, because duals are stored multiplied by the
    // row factor and divided by the column factor.
    for (int i = 0; i < m; ++i) b->pi[i] = (rf(dst, i) / rf(src, i)) * a->pi[i];
    for (int j = 0; j < n; ++j) b->dj[j] = (cf(src, j) / cf(dst, j)) * a->dj[j];
    clk_charge(wc, 3u * static_cast<uint64_t>(m + n));
  }
  if (lp_has_dual_norms(src)) lp_copy_dual_norms(env, dst, a->dnorm, a->dnorm_head, a->ndnorm);
  // lp_copy_primal_norms turns down more than ncols column norms, so such a set is left out here.
  if (lp_has_primal_norms(src) && a->npnorm <= n) lp_copy_primal_norms(env, dst, a->cnorm, a->rnorm, a->npnorm);
  lp_invalidate(env, dst, LPCHG_START, wc);
  return 0;
}
