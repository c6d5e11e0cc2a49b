// dominance: column dominance (see dominance.h for the relation and its use).
//
// Detection, for every non-continuous column j in index order: the candidates
// k come from one short pivot row of j (a row where every column j dominates
// must have an entry: an 'L' row with a_j > 0, a 'G' row with a_j < 0, an 'E'
// row), are narrowed by further such rows while more than five remain, and
// each survivor is then compared with j in every row of either column and in
// the objective.  The entries read (H) are bounded by a multiple of
// n log2 n + nonzeros: 10 times before the first pair, 50 times after it.
//
// Ranged rows bind on both sides: they count as equalities, so that no pair
// is found across one that the exchange could break.
#include "mip/structure/dominance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/records/bound_changes.h"
#include "mip/records/node_work.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "mip/records/search_record.h"
#include "mip/structure/lp_bounds.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

bool equality(char sense) { return sense == 'E' || sense == 'R'; }

// j's coefficient a against k's coefficient b in a row of the given sense is
// at least as good: no larger in 'L', no smaller in 'G', equal otherwise; the
// tolerance is relative to a.
bool at_least_as_good(char sense, double a, double b) {
  const double tol = std::fabs(a) * 1e-8;
  if (sense == 'L') return a < b + tol;
  if (sense == 'G') return a > b - tol;
  return std::fabs(a - b) < tol;
}

// A row of j in which every column that j dominates has an entry.
bool needs_entry(char sense, double a) { return equality(sense) || (sense == 'L' && a > 0) || (sense == 'G' && a < 0); }

}  // namespace

const DominanceRecord *mip_dominance_record(const MipObject *mip) {
  return static_cast<const DominanceRecord *>(mip->dominance_data.current);
}

void mip_free_dominance_record(Environment *env, DominanceRecord **slot) {
  if (!slot || !*slot) return;
  DominanceRecord *rec = *slot;
  for (int j = 0; j < rec->columns; ++j)
    if (rec->lists[j]) mem_free(env->allocator, &rec->lists[j]);
  clk_charge(env_counter(env), static_cast<uint64_t>(std::max(rec->columns, 0)));
  mem_free(env->allocator, slot);
}

int mip_find_dominated_columns(Environment *env, vrnlp *lp, MipObject *mip) {
  mip_set_dominance_data(env, mip, nullptr);
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  if (n < 2) return 0;
  MipRowView v;
  if (!mip_row_view_get(mip, &v) || v.rows != m || v.columns != n) return 0;
  const char *types = d->ctype;
  if (!types) return 0;
  WorkCounter *wc = env_counter(env);
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) nz += d->matcnt[j];
  const double Lw = n * std::log2(static_cast<double>(n)) + static_cast<double>(nz);
  const double w1 = std::max(1000.0, 10.0 * Lw), w2 = 5.0 * w1;
  Allocator *al = env->allocator;
  // The record: header, counts and list pointers in one allocation.
  auto round8 = [](size_t b) { return (b + 7) & ~size_t(7); };
  const size_t bytes = round8(sizeof(DominanceRecord)) + round8(sizeof(int32_t) * static_cast<size_t>(n)) +
                       sizeof(int32_t *) * static_cast<size_t>(n);
  auto *block = static_cast<unsigned char *>(mem_calloc(al, 1, bytes));
  auto *mark = static_cast<int32_t *>(mem_calloc(al, static_cast<size_t>(n), sizeof(int32_t)));
  auto *list = static_cast<int32_t *>(mem_calloc(al, static_cast<size_t>(n), sizeof(int32_t)));
  auto *dj = static_cast<double *>(mem_calloc(al, static_cast<size_t>(std::max(m, 1)), sizeof(double)));
  auto *dk = static_cast<double *>(mem_calloc(al, static_cast<size_t>(std::max(m, 1)), sizeof(double)));
  DominanceRecord *rec = reinterpret_cast<DominanceRecord *>(block);
  if (rec) {
    rec->columns = n;
    rec->counts = reinterpret_cast<int32_t *>(block + round8(sizeof(DominanceRecord)));
    rec->lists = reinterpret_cast<int32_t **>(block + round8(sizeof(DominanceRecord)) +
                                              round8(sizeof(int32_t) * static_cast<size_t>(n)));
  }
  auto release = [&]() {
    mem_free(al, &mark);
    mem_free(al, &list);
    mem_free(al, &dj);
    mem_free(al, &dk);
  };
  if (!rec || !mark || !list || !dj || !dk) {
    release();
    if (rec) mem_free(al, &rec);
    return VRNERR_NO_MEMORY;
  }
  double H = 0;
  int64_t pairs = 0;
  uint64_t charge = 0;
  const double sigma = d->objsen;
  for (int j = 0; j < n; ++j) {
    charge += 3;
    if ((pairs == 0 && H > w1) || (pairs > 0 && H > w2)) break;
    if (types[j] == 'C') continue;
    const int64_t jb = d->matbeg[j], je = jb + d->matcnt[j];
    if (je == jb) continue;
    // 1. The pivot row: the candidate row of smallest key (an equality counts
    // half its length), else j's shortest row.
    int pivot = -1, shortest_row = -1;
    int64_t pivot_key = INT64_MAX, shortest = INT64_MAX;
    double pivot_a = 0, shortest_a = 0;
    for (int64_t e = jb; e < je; ++e) {
      const int i = d->matind[e];
      const int64_t len = v.structural_end[i] - v.row_begin[i];
      charge += 3;
      if (len < shortest) {
        shortest = len;
        shortest_row = i;
        shortest_a = d->matval[e];
      }
      if (!needs_entry(d->sense[i], d->matval[e])) continue;
      const int64_t key = equality(d->sense[i]) ? len / 2 : len;
      if (key < pivot_key) {
        pivot_key = key;
        pivot = i;
        pivot_a = d->matval[e];
      }
    }
    if (pivot < 0) {
      pivot = shortest_row;
      pivot_key = shortest;
      pivot_a = shortest_a;
    }
    if (pivot_key > 500) continue;
    // 2. The candidates: the pivot row's columns that j's coefficient
    // is at least as good as.
    const char ps = d->sense[pivot];
    int P = 0;
    for (int64_t q = v.row_begin[pivot]; q < v.structural_end[pivot]; ++q)
      if (at_least_as_good(ps, pivot_a, v.value[q])) {
        mark[v.column[q]] = 1;
        ++P;
        charge += 2;
      }
    H += static_cast<double>(v.structural_end[pivot] - v.row_begin[pivot]);
    // 3. Narrowing by j's further candidate rows while more than five remain:
    // a candidate's mark rises with each row it passes, so that the columns
    // that passed every row used carry the mark r.
    int r = 1;
    for (int64_t e = jb; e < je && P > 5; ++e) {
      charge += 3;
      const int i = d->matind[e];
      if (i == pivot || !needs_entry(d->sense[i], d->matval[e])) continue;
      ++r;
      P = 0;
      for (int64_t q = v.row_begin[i]; q < v.structural_end[i]; ++q) {
        const int c = v.column[q];
        if (mark[c] > 0 && at_least_as_good(d->sense[i], d->matval[e], v.value[q])) {
          ++mark[c];
          ++P;
        }
      }
      charge += 4 * static_cast<uint64_t>(v.structural_end[i] - v.row_begin[i]);
      H += static_cast<double>(v.structural_end[i] - v.row_begin[i]);
    }
    // 4. j's coefficients by row.
    for (int64_t e = jb; e < je; ++e) dj[d->matind[e]] = d->matval[e];
    charge += 2 * static_cast<uint64_t>(je - jb);
    // 5. The full test of each candidate left.
    int found = 0;
    for (int64_t q = v.row_begin[pivot]; q < v.structural_end[pivot]; ++q) {
      const int k = v.column[q];
      charge += 3;
      const bool candidate = mark[k] == r && k != j && types[k] != 'C';
      mark[k] = 0;
      if (!candidate) continue;
      const double cj = d->obj[j], ck = d->obj[k];
      if (!(sigma * ck - (std::fabs(ck) + 1.0) * 1e-5 > sigma * cj)) continue;
      const int64_t kb = d->matbeg[k], ke = kb + d->matcnt[k];
      for (int64_t e = kb; e < ke; ++e) dk[d->matind[e]] = d->matval[e];
      bool ok = true;
      uint64_t compared = 0;
      for (int64_t e = kb; e < ke && ok; ++e, ++compared)
        ok = at_least_as_good(d->sense[d->matind[e]], dj[d->matind[e]], d->matval[e]);
      for (int64_t e = jb; e < je && ok; ++e, ++compared)
        ok = at_least_as_good(d->sense[d->matind[e]], d->matval[e], dk[d->matind[e]]);
      for (int64_t e = kb; e < ke; ++e) dk[d->matind[e]] = 0.0;
      charge += 3 * compared + 4 * static_cast<uint64_t>(ke - kb);
      H += static_cast<double>(ke - kb);
      if (ok) list[found++] = k;
    }
    // 6. j's list at its exact length.
    for (int64_t e = jb; e < je; ++e) dj[d->matind[e]] = 0.0;
    charge += 2 * static_cast<uint64_t>(je - jb);
    if (found > 0) {
      rec->lists[j] = static_cast<int32_t *>(mem_alloc_array(env, found, sizeof(int32_t)));
      if (!rec->lists[j]) {
        clk_charge(wc, charge);
        release();
        mip_free_dominance_record(env, &rec);
        return VRNERR_NO_MEMORY;
      }
      std::memcpy(rec->lists[j], list, sizeof(int32_t) * static_cast<size_t>(found));
      rec->counts[j] = found;
      charge += 2 * static_cast<uint64_t>(found);
      pairs += found;
    }
  }
  clk_charge(wc, charge);
  release();
  if (pairs == 0) {
    mip_free_dominance_record(env, &rec);
    return 0;
  }
  mip_set_dominance_data(env, mip, rec);
  return 0;
}

int mip_apply_dominance_at_node(Environment *env, const DominanceRecord *record, vrnlp *lp, vrnlp *node_lp,
                                int branch_column, char branch_letter, MipSearchRecord *search,
                                int *infeasible) {
  *infeasible = 0;
  const int n = lp->data->ncols;
  TempArrayPool *pool = search ? search->temp_arrays : nullptr;
  const int pn = pool ? pool->columns : 0;
  if (!pool || pn < n) return VRNERR_NO_MEMORY;
  // 1. No new bound yet: the fill is charged at every node, but the arrays
  // are taken and filled only when the branching column dominates others
  // (nothing else is written to them).
  WorkCounter *counter = env_counter(env);
  clk_charge(counter, 2 * static_cast<uint64_t>(n));
  const int j = branch_column;
  if (!(record && branch_letter == 'D' && record->columns == n && j >= 0 && j < n && node_lp &&
        node_lp->data->ncols >= n && record->counts[j] > 0))
    return 0;
  double *lower = mip_tmp_get_col_doubles(env, pool, pn);
  double *upper = mip_tmp_get_col_doubles(env, pool, pn);
  auto give_back = [&]() {
    mip_tmp_put_col_doubles(pool, &lower, pn);
    mip_tmp_put_col_doubles(pool, &upper, pn);
  };
  if (!lower || !upper) {
    give_back();
    return VRNERR_NO_MEMORY;
  }
  for (int c = 0; c < n; ++c) {
    lower[c] = -1e20;
    upper[c] = 1e20;
  }
  // 2. After a down branch on j: every column j dominates at its rounded
  // lower bound, applied to the node LP at once.
  int st = 0, changed = 0;
  {
    const double eps = search->integrality_tolerance;
    const double *plb = lp->data->lb;
    const double *lb = node_lp->data->lb, *ub = node_lp->data->ub, *scale = node_lp->data->colscale_applied;
    const int count = record->counts[j];
    int examined = 0;
    for (int x = 0; x < count && !st; ++x) {
      ++examined;
      const int k = record->lists[j][x];
      // The smallest integer value the problem's lower bound allows (a
      // fractional bound rounds up: rounding it down would leave k no value).
      const double mk = std::ceil(plb[k] - eps);
      double lk = lb[k], uk = ub[k];
      if (scale) {
        if (std::fabs(lk) < 1e20) lk /= scale[k];
        if (std::fabs(uk) < 1e20) uk /= scale[k];
      }
      const double u = std::floor(eps + uk);
      if (!(u > mk) || !(std::fabs(mk) < 1000000)) continue;
      if (lk > mk + 0.5) {
        *infeasible = 1;
        break;
      }
      upper[k] = mk;
      ++changed;
      const char letter = 'U';
      st = mip_apply_bound_changes(env, node_lp, 1, &k, &letter, &mk, nullptr, nullptr, nullptr);
    }
    clk_charge(counter, 3 * static_cast<uint64_t>(examined));
  }
  // 3. The node's children inherit the new bounds.
  if (!st && changed > 0 && search->changes && lp->data->ctype)
    st = mip_bdchg_merge_bounds(env, search->changes, lower, upper, lp->data->ctype, n);
  give_back();
  return st;
}
