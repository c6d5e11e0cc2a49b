// price: the nonbasic row copy and the pricing keys (see price.h).
//
// The pivot row alpha = -rho'N is formed row-wise: for each nonzero rho_i the
// stored entries of row i are scattered into the result, a column being
// listed when it is first touched (an entry that cancels to zero keeps a tiny
// placeholder until the pass ends).  With one nonzero in rho the row is copied
// as it stands.  The blocked layout stores every column not marked fixed,
// basic ones included, with its own sign (its rows are cut into column
// blocks): its basic columns are dropped afterwards and its columns at their
// upper bound negated, and when the rows touched hold more than an eighth of
// the columns the result is scattered densely and listed in one sweep.
// Reduced costs d = key - pi'A come the same way from pi = B^-T c_B over all
// rows.  While the factor works in extended precision the copy owns an
// accumulator of N extended values: pivot rows and reduced costs are summed
// there and rounded once per column, and the accumulator is left all zero.
// The choice is made once per call, so the double path is the plain one.
// Each pass charges three units per stored entry it walks.
#include "simplex/shared/row_copy.h"

#include <cstring>
#include <type_traits>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/column_scans.h"
#include "simplex/dual/driver.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"

namespace {

constexpr double kKeyExcluded = 1e37;

inline int64_t round16(int64_t b) { return (b + 15) & ~int64_t{15}; }

inline const int32_t *statuses(const vrnlp *lp) { return lp->solinfo ? lp->solinfo->cstat : nullptr; }

// The primal key array: the costs of the first of the devex, full and
// steepest-edge records that exists.
double *primal_keys(vrnlp *lp) {
  PrimalState *ps = lp->primal_state;
  if (!ps) return nullptr;
  if (ps->devex_pricing) return ps->devex_pricing->costs;
  if (ps->full_pricing) return ps->full_pricing->costs;
  if (ps->steepest_pricing) return ps->steepest_pricing->costs;
  return nullptr;
}

inline bool has_mark(const vrnlp *lp, int j) {
  const BasisHeader *bh = lp->basis_header;
  return bh && bh->colmark && j < lp->data->nlogical_end && bh->colmark[j] != 0;
}

double primal_key(const vrnlp *lp, int j) {
  const SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  int st = si->cstat[j];
  if (st == 1 || has_mark(lp, j)) return kKeyExcluded;
  if (lp->primal_state->phase == 1 || j >= d->ncols_ext) return 0.0;
  double c = d->objsen * d->obj[j];
  return st == 2 ? -c : c;
}

double dual_key(const vrnlp *lp, int j) {
  const SolutionInfo *si = lp->solinfo;
  int st = si->cstat[j];
  if (st == 1 || has_mark(lp, j)) return kKeyExcluded;
  double w = lp->data->objsen * lp->dual_state->working_costs[j];
  return st == 2 ? -w : w;
}

// Allocates one block for the header and the four arrays of m rows and
// capacity entries.
NonbasicRowCopy *alloc_record(Environment *env, int m, int64_t capacity) {
  if (capacity < 1) capacity = 1;
  int64_t mm = m > 0 ? m : 1;
  int64_t bytes = round16(sizeof(NonbasicRowCopy)) + 2 * round16(8 * mm) + round16(4 * capacity) +
                  round16(8 * capacity);
  char *b = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(bytes)));
  if (!b) return nullptr;
  NonbasicRowCopy *c = reinterpret_cast<NonbasicRowCopy *>(b);
  std::memset(c, 0, sizeof(NonbasicRowCopy));
  b += round16(sizeof(NonbasicRowCopy));
  c->row_begin = reinterpret_cast<int64_t *>(b);
  b += round16(8 * mm);
  c->row_end = reinterpret_cast<int64_t *>(b);
  b += round16(8 * mm);
  c->entry_column = reinterpret_cast<int32_t *>(b);
  b += round16(4 * capacity);
  c->entry_value = reinterpret_cast<double *>(b);
  c->entry_capacity = capacity;
  c->row_count = m;
  return c;
}

void free_parts(Environment *env, NonbasicRowCopy *c) {
  mem_free(env->allocator, reinterpret_cast<void **>(&c->block_starts));
  mem_free(env->allocator, reinterpret_cast<void **>(&c->unit_rows));
  mem_free(env->allocator, reinterpret_cast<void **>(&c->accumulator));
  c->accumulator_length = 0;
  c->block_count = 0;
}

// Gives the copy N zeroed extended values in place of any accumulator it had;
// 0 or 1001 (the copy is then left without one).
int make_accumulator(Environment *env, NonbasicRowCopy *c, int N) {
  mem_free(env->allocator, reinterpret_cast<void **>(&c->accumulator));
  c->accumulator_length = 0;
  const int len = N > 0 ? N : 1;
  c->accumulator =
      static_cast<long double *>(mem_calloc(env->allocator, static_cast<size_t>(len), sizeof(long double)));
  if (!c->accumulator) return 1001;
  c->accumulator_length = len;
  return 0;
}

inline bool usable(const vrnlp *lp) {
  const NonbasicRowCopy *c = lp_is_valid(lp) ? lp->row_copy : nullptr;
  return c && c->valid && c->block_count == 0;
}

}  // namespace

NonbasicRowCopy *spx_create_row_copy(Environment *env, int rows, int64_t capacity, int *status) {
  NonbasicRowCopy *c = alloc_record(env, rows, capacity);
  *status = c ? 0 : 1001;
  return c;
}

void spx_destroy_row_copy(Environment *env, NonbasicRowCopy **copy_p) {
  if (!copy_p || !*copy_p) return;
  free_parts(env, *copy_p);
  mem_free(env->allocator, reinterpret_cast<void **>(copy_p));
}

void spx_free_row_copy(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp)) return;
  if (lp->dual_state) {
    // The pivot row formed over this copy is emptied with it: its values
    // first (through the list it has), then the list.
    WorkVector *row = &lp->dual_state->pivot_row;
    if (row->values) util_clear_work_vector(row, clk_get_discard_counter());
    row->listed = row->values ? 0 : -1;
  }
  spx_destroy_row_copy(env, &lp->row_copy);
}

int spx_alloc_row_copy_accumulator(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->row_copy) return 0;
  int st = make_accumulator(env, lp->row_copy, lp->data->nlogical_end);
  if (st) spx_free_row_copy(env, lp);
  return st;
}

void spx_reset_row_copy(vrnlp *lp) {
  if (lp && lp->row_copy) lp->row_copy->valid = 0;
}

void spx_invalidate_row_copy(vrnlp *lp) {
  if (lp && lp->row_copy) lp->row_copy->valid = 0;
}

int spx_row_copy_valid(const vrnlp *lp) {
  return lp && lp->row_copy ? lp->row_copy->valid : 0;
}

void spx_set_row_copy_valid(vrnlp *lp, int valid) {
  if (lp && lp->row_copy) lp->row_copy->valid = valid ? 1 : 0;
}

int spx_fill_row_copy(Environment *env, NonbasicRowCopy *copy, vrnlp *lp, const double *lower, const double *upper,
                      int mode) {
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols_ext, N = d->nlogical_end;
  const int32_t *st = statuses(lp);
  copy->valid = 0;
  // The matrix and the marks are read through locals: the copy's int and
  // int64 arrays could otherwise alias the column starts, lengths and marks,
  // and every entry would load them again.
  const int64_t *__restrict mbeg = d->matbeg;
  const int32_t *__restrict mcnt = d->matcnt;
  const int32_t *__restrict mind = d->matind;
  const double *__restrict mval = d->matval;
  const int32_t *__restrict srow = d->slackrow;
  const BasisHeader *bh = lp->basis_header;
  const int32_t *__restrict mark = bh && bh->colmark ? bh->colmark : nullptr;
  const bool bounds = lower && upper;
  int64_t *__restrict end = copy->row_end;  // counts per row first
  int64_t *__restrict beg = copy->row_begin;
  int64_t *cnt = end;
  for (int i = 0; i < m; ++i) cnt[i] = 0;
  int64_t work = 2 * static_cast<int64_t>(m);
  for (int j = 0; j < n; ++j) {
    if (mode != 2 && mark && mark[j] == 2 && (!bounds || lower[j] >= upper[j])) continue;
    const int64_t b = mbeg[j], e = b + mcnt[j];
    for (int64_t q = b; q < e; ++q) cnt[mind[q]] += 1;
    work += 2 + 3 * (e - b);
  }
  if (mode != 2)
    for (int j = n; j < N; ++j) cnt[srow[j - n]] += 1;
  int64_t total = 0;
  for (int i = 0; i < m; ++i) {
    beg[i] = total;
    total += cnt[i];
  }
  if (total > copy->entry_capacity) return 1001;  // the caller sized the record
  for (int i = 0; i < m; ++i) end[i] = beg[i];
  int32_t *__restrict ecol = copy->entry_column;
  double *__restrict eval = copy->entry_value;
  const bool by_status = mode == 0 && st;
  for (int j = 0; j < n; ++j) {
    if (mode != 2 && mark && mark[j] == 2) continue;
    if (by_status && st[j] == 1) continue;
    const int64_t b = mbeg[j], e = b + mcnt[j];
    if (by_status && st[j] == 2) {
      for (int64_t q = b; q < e; ++q) {
        const int64_t p = end[mind[q]]++;
        ecol[p] = j;
        eval[p] = -1.0 * mval[q];
      }
    } else {
      for (int64_t q = b; q < e; ++q) {
        const int64_t p = end[mind[q]]++;
        ecol[p] = j;
        eval[p] = mval[q];
      }
    }
    work += 3 * (e - b);
  }
  if (mode != 2) {
    const double *__restrict scoef = d->slackcoef;
    for (int j = n; j < N; ++j) {
      if (by_status && st[j] == 1) continue;
      const int64_t p = end[srow[j - n]]++;
      ecol[p] = j;
      eval[p] = scoef[j - n];
    }
  }
  work += 3 * static_cast<int64_t>(N - n);
  if (mode == 1) {
    int64_t E = bh ? bh->scan_nzsum : total;
    int64_t B = (512 * E >= static_cast<int64_t>(m) * N) ? N / 8192 : E / (16 * static_cast<int64_t>(m > 0 ? m : 1));
    if (B < 1) B = 1;
    if (B > 2147483646) B = 2147483646;
    int64_t sz = (B + 1) * static_cast<int64_t>(m);
    mem_free(env->allocator, reinterpret_cast<void **>(&copy->block_starts));
    copy->block_starts = static_cast<int64_t *>(mem_alloc(env->allocator, static_cast<size_t>(8 * (sz > 0 ? sz : 1))));
    if (!copy->block_starts) return 1001;
    copy->block_count = static_cast<int32_t>(B);
    int64_t W = N / B;
    for (int i = 0; i < m; ++i) {
      int64_t p = copy->row_begin[i];
      for (int64_t b = 0; b < B; ++b) {
        while (p < copy->row_end[i] && copy->entry_column[p] < b * W) ++p;
        copy->block_starts[b * m + i] = p;
      }
      copy->block_starts[B * m + i] = copy->row_end[i];
    }
    work += sz;
  }
  copy->valid = 1;
  clk_charge(wc, static_cast<uint64_t>(work));
  return 0;
}

int spx_build_row_copy(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp)) return 1009;
  NonbasicRowCopy *c = lp->row_copy;
  const bool extended = lp->factor && lp->factor->extended;
  if (c && c->valid) {
    // The contents hold; only the accumulator follows the factor's precision.
    if (extended == (c->accumulator != nullptr)) return 0;
    if (extended) return spx_alloc_row_copy_accumulator(env, lp);
    mem_free(env->allocator, reinterpret_cast<void **>(&c->accumulator));
    c->accumulator_length = 0;
    return 0;
  }
  const ProblemData *d = lp->data;
  const BasisHeader *bh = lp->basis_header;
  const int m = d->nrows, n = d->ncols_ext, N = d->nlogical_end;
  // Room for every unmarked column, basic ones included.
  int64_t E = 0;
  for (int j = 0; j < n; ++j)
    if (!(bh && bh->colmark && bh->colmark[j] == 2)) E += d->matcnt[j];
  int64_t C = E + (N - n);
  if (c && c->entry_capacity >= C && c->row_count == m) {
    free_parts(env, c);
  } else {
    spx_free_row_copy(env, lp);
    c = alloc_record(env, m, C);
    if (!c) return 1001;
    lp->row_copy = c;
  }
  // An extended factor has its pivot rows summed in extended precision.
  if (extended) {
    if (make_accumulator(env, c, N)) {
      spx_free_row_copy(env, lp);
      return 1001;
    }
  } else {
    mem_free(env->allocator, reinterpret_cast<void **>(&c->accumulator));
    c->accumulator_length = 0;
  }
  int mode = 0;
  if (n > 24576 && 8 * static_cast<int64_t>(m) < n && 32 * static_cast<int64_t>(m) < E) {
    // Rows of unit entries skip the multiplication in the blocked layout.
    c->unit_rows = static_cast<unsigned char *>(mem_alloc(env->allocator, static_cast<size_t>(m > 0 ? m : 1)));
    if (!c->unit_rows) {
      spx_free_row_copy(env, lp);
      return 1001;
    }
    for (int i = 0; i < m; ++i) c->unit_rows[i] = d->sense[i] != 'G';
    for (int j = 0; j < n; ++j) {
      if (bh && bh->colmark && bh->colmark[j] == 2) continue;
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
        double v = d->matval[q] - 1.0;
        if (v > 1e-15 || v < -1e-15) c->unit_rows[d->matind[q]] = 0;
      }
    }
    int64_t U = 0;
    for (int i = 0; i < m; ++i) U += c->unit_rows[i];
    if (2 * U < m && 128 * static_cast<int64_t>(m) >= E)
      mem_free(env->allocator, reinterpret_cast<void **>(&c->unit_rows));
    else
      mode = 1;
  }
  int st = spx_fill_row_copy(env, c, lp, nullptr, nullptr, mode);
  if (st) spx_free_row_copy(env, lp);
  return st;
}

void spx_row_copy_add_column(vrnlp *lp, int j, WorkCounter *counter) {
  if (!usable(lp)) return;
  const ProblemData *d = lp->data;
  if (j < 0 || j >= d->nlogical_end || (has_mark(lp, j) && lp->basis_header->colmark[j] == 2)) return;
  NonbasicRowCopy *c = lp->row_copy;
  if (j < d->ncols_ext) {
    double sg = lp->solinfo->cstat[j] == 2 ? -1.0 : 1.0;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
      int i = d->matind[q];
      int64_t p = c->row_end[i]++;
      c->entry_column[p] = j;
      c->entry_value[p] = sg * d->matval[q];
    }
    clk_charge(counter, 5 * static_cast<uint64_t>(d->matcnt[j]));
  } else {
    int i = d->slackrow[j - d->ncols_ext];
    int64_t p = c->row_end[i]++;
    c->entry_column[p] = j;
    c->entry_value[p] = d->slackcoef[j - d->ncols_ext];
    clk_charge(counter, 6);
  }
}

namespace {

// Position of column j in row i of the copy, or -1; adds the positions searched.
inline int64_t find_in_row(const NonbasicRowCopy *c, int i, int j, int64_t *work) {
  for (int64_t p = c->row_begin[i]; p < c->row_end[i]; ++p)
    if (c->entry_column[p] == j) {
      *work += p - c->row_begin[i] + 1;
      return p;
    }
  *work += c->row_end[i] - c->row_begin[i];
  return -1;
}

void remove_entry(NonbasicRowCopy *c, int i, int j, int64_t *work) {
  int64_t p = find_in_row(c, i, j, work);
  if (p < 0) return;
  int64_t last = --c->row_end[i];
  c->entry_column[p] = c->entry_column[last];
  c->entry_value[p] = c->entry_value[last];
  *work += 7;
}

}  // namespace

void spx_row_copy_remove_column(vrnlp *lp, int j, WorkCounter *counter) {
  if (!usable(lp)) return;
  const ProblemData *d = lp->data;
  if (j < 0 || j >= d->nlogical_end || (has_mark(lp, j) && lp->basis_header->colmark[j] == 2)) return;
  NonbasicRowCopy *c = lp->row_copy;
  int64_t work = 0;
  if (j < d->ncols_ext) {
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) remove_entry(c, d->matind[q], j, &work);
  } else {
    remove_entry(c, d->slackrow[j - d->ncols_ext], j, &work);
  }
  if (work > 0) clk_charge(counter, static_cast<uint64_t>(work));
}

void spx_row_copy_negate_column(vrnlp *lp, int j, WorkCounter *counter) {
  if (!usable(lp)) return;
  const ProblemData *d = lp->data;
  if (j < 0 || j >= d->ncols_ext || (has_mark(lp, j) && lp->basis_header->colmark[j] == 2)) return;
  NonbasicRowCopy *c = lp->row_copy;
  int64_t work = 0;
  for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
    int64_t p = find_in_row(c, d->matind[q], j, &work);
    if (p >= 0) c->entry_value[p] = -c->entry_value[p];
    work += 2;
  }
  if (work > 0) clk_charge(counter, static_cast<uint64_t>(work));
}

void spx_row_copy_negate_columns(vrnlp *lp, int count, const int *columns, int *scratch, WorkCounter *counter) {
  if (!lp_is_valid(lp) || !lp->row_copy || (lp->row_copy->valid && lp->row_copy->block_count > 0)) return;
  const ProblemData *d = lp->data;
  int64_t S = 0;
  for (int k = 0; k < count; ++k) S += columns[k] < d->ncols ? d->matcnt[columns[k]] : 1;
  double lim = 1.5 * d->nrows;
  if (lim > 2147483647.0) lim = 2147483647.0;
  if (S <= lim) {
    for (int k = 0; k < count; ++k) spx_row_copy_negate_column(lp, columns[k], counter);
    return;
  }
  NonbasicRowCopy *c = lp->row_copy;
  if (!c->valid) return;
  for (int k = 0; k < count; ++k) scratch[columns[k]] = 1;
  int64_t work = 4 * static_cast<int64_t>(count) + 2 * static_cast<int64_t>(d->nrows);
  for (int i = 0; i < d->nrows; ++i) {
    int done = 0;
    for (int64_t p = c->row_begin[i]; p < c->row_end[i] && done < count; ++p) {
      work += 3;
      if (scratch[c->entry_column[p]]) {
        c->entry_value[p] = -c->entry_value[p];
        ++done;
      }
    }
  }
  for (int k = 0; k < count; ++k) scratch[columns[k]] = 0;
  clk_charge(counter, static_cast<uint64_t>(work));
}

namespace {

// The row-wise product of rho with the copy, summed in T: double sums straight
// into the result's values; long double (the accumulator of an extended
// factor) sums in the copy's accumulator and rounds each listed value once
// into the result, leaving the accumulator zero.  The accumulator type is
// picked once per call from the copy, so the double path carries no test of
// it inside its loops.
//
// split: the listed columns of a dense scatter are the structural ones
// (below n) in increasing order, then the others; *structural receives the
// length of the structural part, -1 after a sparse scatter.  stats: when
// given, the lengths of all rows of rho are summed without an early stop,
// added to *stats, and that sum decides the scatter.
template <class T>
void pivot_row_product(WorkVector *res, const PackedVector *rho, const NonbasicRowCopy *c, const int32_t *st,
                       T *acc, bool split, int n, int *structural, int64_t *stats, int64_t *entries,
                       WorkCounter *counter) {
  constexpr bool kDirect = sizeof(T) == sizeof(double);
  util_clear_work_vector(res, counter);
  res->listed = 0;
  if (structural) *structural = -1;
  const int k = rho->count;
  if (k == 0) return;
  double *v = res->values;
  int *list = res->positions;
  int nl = 0;
  int64_t walked = 0;
  const bool blocked = c->block_count > 0;
  if (k == 1 && !blocked) {
    int i = rho->indices[0];
    double r = rho->values[0];
    for (int64_t p = c->row_begin[i]; p < c->row_end[i]; ++p) {
      int j = c->entry_column[p];
      v[j] = -r * c->entry_value[p];
      list[nl++] = j;
    }
    walked = c->row_end[i] - c->row_begin[i];
    res->listed = nl;
  } else {
    // The incremental layout always scatters sparsely: listing a column when
    // its value is first touched costs less than relisting all N columns.
    int64_t limit = res->dimension / 8, sum = 0;
    bool dense = false;
    if (stats) {
      for (int t = 0; t < k; ++t) sum += c->row_end[rho->indices[t]] - c->row_begin[rho->indices[t]];
      dense = blocked && sum > limit;
    } else {
      for (int t = 0; t < k && blocked; ++t) {
        int i = rho->indices[t];
        sum += c->row_end[i] - c->row_begin[i];
        if (sum > limit) {
          dense = true;
          break;
        }
      }
    }
    if (!dense) {
      // The rows of rho lie scattered over the copy: the loads of a later
      // row's extent, entries and sums are started ahead (the row extents 24
      // rows ahead, the entries 12 ahead, the sums the entries reach 4 ahead)
      // so that their cache misses overlap; only past 65536 columns, below
      // that the sums stay in cache.  The sums and their order are those of
      // the plain loop.
      const int *ri = rho->indices;
      const int64_t *rbeg = c->row_begin, *rend = c->row_end;
      const int32_t *ecol = c->entry_column;
      const double *eval = c->entry_value;
      auto scatter = [&](auto ahead) {
        for (int t = 0; t < k; ++t) {
          if constexpr (decltype(ahead)::value) {
            if (t + 24 < k) {
              __builtin_prefetch(rbeg + ri[t + 24]);
              __builtin_prefetch(rend + ri[t + 24]);
            }
            if (t + 12 < k) {
              const int64_t q = rbeg[ri[t + 12]];
              __builtin_prefetch(ecol + q);
              __builtin_prefetch(eval + q);
            }
            if (t + 4 < k) {
              const int h = ri[t + 4];
              for (int64_t p = rbeg[h]; p < rend[h]; ++p)
                __builtin_prefetch(acc + ecol[p], 1);
            }
          }
          const int i = ri[t];
          const T r = rho->values[t];
          const int64_t pb = rbeg[i], pe = rend[i];
          int l = nl;
          for (int64_t p = pb; p < pe; ++p) {
            const int j = ecol[p];
            T a = acc[j];
            if constexpr (decltype(ahead)::value) {
              if (a == 0) list[l++] = j;
            } else {
              // In the cache the first touches follow no pattern: the
              // column is written to the list's next slot and the count
              // advanced by the test instead of a branch on it.
              list[l] = j;
              l += static_cast<int>(a == 0);
            }
            a -= r * static_cast<T>(eval[p]);
            acc[j] = a == 0 ? static_cast<T>(1e-75) : a;
          }
          nl = l;
          walked += pe - pb;
        }
      };
      if (res->dimension >= 65536)
        scatter(std::true_type{});
      else
        scatter(std::false_type{});
      res->listed = nl;
      if (blocked) {
        int kept = 0;
        for (int t = 0; t < nl; ++t) {
          int j = list[t];
          T a = acc[j];
          acc[j] = 0;
          if (a == static_cast<T>(1e-75) || st[j] == 1) {
            v[j] = 0;
            continue;
          }
          double x = static_cast<double>(a);
          if (x == 0) x = 1e-75;  // an extended sum below the double range stays listed
          v[j] = st[j] == 2 ? -x : x;
          list[kept++] = j;
        }
        res->listed = kept;
      } else if constexpr (!kDirect) {
        for (int t = 0; t < nl; ++t) {
          int j = list[t];
          double x = static_cast<double>(acc[j]);
          v[j] = x == 0 ? 1e-75 : x;
          acc[j] = 0;
        }
      }
    } else {
      for (int t = 0; t < k; ++t) {
        int i = rho->indices[t];
        T r = rho->values[t];
        for (int64_t p = c->row_begin[i]; p < c->row_end[i]; ++p)
          acc[c->entry_column[p]] -= r * static_cast<T>(c->entry_value[p]);
        walked += c->row_end[i] - c->row_begin[i];
      }
      // Only the blocked layout scatters densely.  Listing in increasing
      // column order puts the structural columns first.
      const int jend = kDirect || res->dimension < c->accumulator_length ? res->dimension : c->accumulator_length;
      for (int j = 0; j < jend; ++j) {
        T a = acc[j];
        if (a == 0) continue;
        acc[j] = 0;
        if (st[j] == 1) {
          v[j] = 0;
          continue;
        }
        double x = static_cast<double>(a);
        if (x == 0) continue;  // below the double range: nothing to list
        if (split && j >= n && *structural < 0) *structural = nl;
        v[j] = st[j] == 2 ? -x : x;
        list[nl++] = j;
      }
      if (split && *structural < 0) *structural = nl;
      res->listed = nl;
      clk_charge(counter, 2 * static_cast<uint64_t>(res->dimension));
    }
  }
  // Every row of rho is walked in full, so the entries walked are the sum of
  // its row lengths.
  if (entries) *entries += walked;
  if (stats) *stats += walked;
  clk_charge(counter, 3 * static_cast<uint64_t>(walked) + 3 * static_cast<uint64_t>(k));
}

}  // namespace

void spx_compute_pivot_row(WorkVector *res, const PackedVector *rho, const NonbasicRowCopy *c, const int32_t *st,
                           int64_t *entries, WorkCounter *counter) {
  if (c->accumulator)
    pivot_row_product<long double>(res, rho, c, st, c->accumulator, false, 0, nullptr, nullptr, entries, counter);
  else
    pivot_row_product<double>(res, rho, c, st, res->values, false, 0, nullptr, nullptr, entries, counter);
}

void spx_compute_pivot_row_split(int n, WorkVector *res, const PackedVector *rho, const NonbasicRowCopy *c,
                                 const int32_t *st, int *structural, int64_t *stats, WorkCounter *counter) {
  int len = -1;
  pivot_row_product<double>(res, rho, c, st, res->values, true, n, &len, stats, nullptr, counter);
  if (structural) *structural = len;
}

void spx_compute_reduced_costs(vrnlp *lp, double *y, double *dj, const double *base, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const int m = d->nrows, N = d->nlogical_end;
  lu_btran_dense_of_variant(lp->factor, y, si->work_a, counter);
  const NonbasicRowCopy *c = lp->row_copy;
  int64_t walked = 0;
  if (c->accumulator && c->accumulator_length >= N) {
    // Extended factor: the products are summed in extended precision, then
    // rounded once per column.
    long double *acc = c->accumulator;
    const int32_t *st = si->cstat;
    for (int i = 0; i < m; ++i) {
      long double r = y[i];
      if (r == 0) continue;
      for (int64_t p = c->row_begin[i]; p < c->row_end[i]; ++p)
        acc[c->entry_column[p]] -= r * static_cast<long double>(c->entry_value[p]);
      walked += c->row_end[i] - c->row_begin[i];
    }
    const bool blocked = c->block_count > 0;
    for (int j = 0; j < N; ++j) {
      long double b = base ? base[j] : 0.0;
      long double a = acc[j];
      acc[j] = 0;
      if (blocked && st[j] == 1)
        dj[j] = static_cast<double>(b);
      else if (blocked && st[j] == 2)
        dj[j] = static_cast<double>(b - a);
      else
        dj[j] = static_cast<double>(a + b);
    }
  } else if (c->block_count == 0) {
    for (int j = 0; j < N; ++j) dj[j] = base ? base[j] : 0.0;
    for (int i = 0; i < m; ++i) {
      double r = y[i];
      if (r == 0) continue;
      for (int64_t p = c->row_begin[i]; p < c->row_end[i]; ++p) dj[c->entry_column[p]] -= r * c->entry_value[p];
      walked += c->row_end[i] - c->row_begin[i];
    }
  } else {
    for (int j = 0; j < N; ++j) dj[j] = base ? base[j] : 0.0;
    const int32_t *st = si->cstat;
    // Blocked layout: raw products, signs and basic columns applied per column.
    for (int i = 0; i < m; ++i) {
      double r = y[i];
      if (r == 0) continue;
      for (int64_t p = c->row_begin[i]; p < c->row_end[i]; ++p) {
        int j = c->entry_column[p];
        double a = r * c->entry_value[p];
        if (st[j] == 1) continue;
        if (st[j] == 2)
          dj[j] += a;
        else
          dj[j] -= a;
      }
      walked += c->row_end[i] - c->row_begin[i];
    }
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(walked) + 2 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(N));
}

void spx_subtract_sparse_columns(const vrnlp *lp, double *result, const double *base, const PackedVector *x,
                                 WorkCounter *counter) {
  const ProblemData *d = lp->data;
  for (int i = 0; i < d->nrows; ++i) result[i] = base ? base[i] : 0.0;
  int64_t work = 0;
  for (int t = 0; t < x->count; ++t) {
    int j = x->indices[t];
    double v = x->values[t];
    if (j < d->ncols_ext) {
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) result[d->matind[q]] -= v * d->matval[q];
      work += 3 * static_cast<int64_t>(d->matcnt[j]) + 4;
    } else {
      result[d->slackrow[j - d->ncols_ext]] -= v * d->slackcoef[j - d->ncols_ext];
      work += 7;
    }
  }
  if (work > 0) clk_charge(counter, static_cast<uint64_t>(work));
}

void spx_refresh_column_keys(vrnlp *lp, int j) {
  if (!lp_is_valid(lp) || !lp->solinfo || !lp->solinfo->cstat) return;
  if (j < 0 || j >= lp->data->nlogical_end) return;
  if (double *keys = primal_keys(lp)) keys[j] = primal_key(lp, j);
  if (lp->dual_state && lp->dual_state->cost_keys && lp->dual_state->working_costs)
    lp->dual_state->cost_keys[j] = dual_key(lp, j);
}

void spx_refresh_primal_keys(vrnlp *lp, WorkCounter *counter) {
  double *keys = lp_is_valid(lp) && lp->solinfo ? primal_keys(lp) : nullptr;
  if (!keys) return;
  int N = lp->data->nlogical_end;
  for (int j = 0; j < N; ++j) keys[j] = primal_key(lp, j);
  clk_charge(counter, 3 * static_cast<uint64_t>(N));
}

void spx_refresh_dual_keys(vrnlp *lp, WorkCounter *counter) {
  if (!lp_is_valid(lp) || !lp->solinfo || !lp->dual_state || !lp->dual_state->cost_keys) return;
  const int N = lp->data->nlogical_end;
  DualState *ds = lp->dual_state;
  if (ds->working_costs && lp->solinfo->cstat) {
    const BasisHeader *bh = lp->basis_header;
    spx_fill_dual_keys(lp->solinfo->cstat, bh && bh->colmark ? bh->colmark : nullptr, ds->working_costs,
                       lp->data->objsen, N, ds->cost_keys);
  } else {
    for (int j = 0; j < N; ++j) ds->cost_keys[j] = dual_key(lp, j);
  }
  ds->costs_valid = 1;
  clk_charge(counter, 3 * static_cast<uint64_t>(N));
}

void spx_clear_primal_rejected_marks(vrnlp *lp, WorkCounter *counter) {
  if (!lp_is_valid(lp)) return;
  BasisHeader *bh = lp->basis_header;
  const int N = lp->data->nlogical_end;
  PrimalState *ps = lp->primal_state;
  if (ps && ps->rejected_count != 0 && bh && bh->colmark) {
    for (int j = 0; j < N; ++j)
      if (bh->colmark[j] == 33) {
        bh->colmark[j] = 0;
        spx_refresh_column_keys(lp, j);
      }
    ps->rejected_count = 0;
    clk_charge(counter, 2 * static_cast<uint64_t>(N));
  }
}

void spx_clear_rejected_marks(vrnlp *lp, WorkCounter *counter) {
  if (!lp_is_valid(lp)) return;
  BasisHeader *bh = lp->basis_header;
  int N = lp->data->nlogical_end;
  spx_clear_primal_rejected_marks(lp, counter);
  DualState *ds = lp->dual_state;
  if (ds && ds->rejected_count != 0 && ds->row_marks) {
    for (int i = 0; i < lp->data->nrows; ++i)
      if (ds->row_marks[i] == 33) ds->row_marks[i] = 0;
    ds->rejected_count = 0;
    clk_charge(counter, 2 * static_cast<uint64_t>(lp->data->nrows));
  }
  int32_t *qp_rejected =
      lp->qp_simplex_state && spx_qp_state_services.rejected_count ? spx_qp_state_services.rejected_count(lp) : nullptr;
  if (qp_rejected && *qp_rejected != 0 && bh && bh->colmark) {
    for (int j = 0; j < N; ++j)
      if (bh->colmark[j] == 33) bh->colmark[j] = 0;
    *qp_rejected = 0;
    clk_charge(counter, static_cast<uint64_t>(N));
  }
}

SpxQpStateServices spx_qp_state_services = {nullptr, nullptr};

// The problem's invalidation table and destroy path mark stale, reset and free
// the nonbasic row copy, and the problem's bound changes read and set its valid
// flag, through the problem's release table (problem/model/services.h).
namespace {
[[maybe_unused]] const bool kRowCopyReleaseInstalled = [] {
  lp_release_services.row_copy_invalid = spx_invalidate_row_copy;
  lp_release_services.row_copy_reset = spx_reset_row_copy;
  lp_release_services.free_row_copy = spx_free_row_copy;
  lp_release_services.row_copy_valid = spx_row_copy_valid;
  lp_release_services.set_row_copy_valid = spx_set_row_copy_valid;
  return true;
}();
}  // namespace
