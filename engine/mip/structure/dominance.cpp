// dominance: column dominance (see dominance.h for the relation and its use).
//
// Detection, for every non-continuous column j: the candidates k come from
// one short pivot row of j (a row where every column j dominates must have an
// entry: an 'L' row with a_j > 0, a 'G' row with a_j < 0, an 'E' row), are
// narrowed by further such rows while more than five remain, and each
// survivor is then compared with j in every row of either column and in the
// objective.  Work is bounded by a multiple of n log n + nonzeros.
#include "mip/structure/dominance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// j's coefficient a against k's coefficient b in a row of the given sense is
// at least as good: no larger in 'L', no smaller in 'G', equal otherwise
// (ranged rows count as equalities, both of their sides bind).
bool at_least_as_good(char sense, double a, double b) {
  const double tol = std::fabs(a) * 1e-8;
  if (sense == 'L') return a < b + tol || a == b;
  if (sense == 'G') return a > b - tol || a == b;
  return std::fabs(a - b) < tol || a == b;
}

// A row of j in which every column that j dominates has an entry.
bool needs_entry(char sense, double a) { return sense == 'E' || sense == 'R' || (sense == 'L' && a > 0) || (sense == 'G' && a < 0); }

}  // namespace

const DominanceRecord *mip_dominance_record(const MipObject *mip) {
  return static_cast<const DominanceRecord *>(mip->dominance_data.current);
}

void mip_free_dominance_record(Environment *env, DominanceRecord **slot) {
  if (!slot || !*slot) return;
  clk_charge(env_counter(env), static_cast<uint64_t>((*slot)->columns));
  mem_free(env->allocator, slot);
}

int mip_find_dominated_columns(Environment *env, vrnlp *lp, MipObject *mip) {
  mip_set_dominance_data(env, mip, nullptr);
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  if (n < 2) return 0;
  MipRowView v;
  if (!mip_row_view_get(mip, &v)) return 0;
  const char *types = d->ctype;
  if (!types) return 0;
  WorkCounter *wc = env_counter(env);
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) nz += d->matcnt[j];
  const double Lw = n * std::log2(static_cast<double>(n)) + static_cast<double>(nz);
  const double w1 = std::max(1000.0, 10.0 * Lw), w2 = 5.0 * w1;
  Allocator *al = env->allocator;
  auto *mark = static_cast<int32_t *>(mem_calloc(al, static_cast<size_t>(n), sizeof(int32_t)));
  auto *list_begin = static_cast<int64_t *>(mem_calloc(al, static_cast<size_t>(n) + 1, sizeof(int64_t)));
  auto *dj = static_cast<double *>(mem_calloc(al, static_cast<size_t>(std::max(m, 1)), sizeof(double)));
  auto *dk = static_cast<double *>(mem_calloc(al, static_cast<size_t>(std::max(m, 1)), sizeof(double)));
  int32_t *found = nullptr;
  int64_t found_count = 0, found_capacity = 0;
  auto release = [&]() {
    mem_free(al, &mark);
    mem_free(al, &list_begin);
    mem_free(al, &dj);
    mem_free(al, &dk);
    mem_free(al, &found);
  };
  if (!mark || !list_begin || !dj || !dk) {
    release();
    return VRNERR_NO_MEMORY;
  }
  double H = 0;
  int64_t pairs = 0;
  uint64_t charge = 0;
  const double sigma = d->objsen;
  for (int j = 0; j < n; ++j) {
    list_begin[j] = found_count;
    charge += 3;
    if ((pairs == 0 && H > w1) || (pairs > 0 && H > w2)) {
      list_begin[j] = found_count;
      continue;
    }
    if (types[j] == 'C' || d->matcnt[j] == 0) continue;
    const int64_t jb = d->matbeg[j], je = jb + d->matcnt[j];
    // Pivot row.
    int pivot = -1;
    int64_t pivot_key = INT64_MAX, shortest = INT64_MAX;
    int shortest_row = -1;
    double pivot_a = 0;
    for (int64_t e = jb; e < je; ++e) {
      const int i = d->matind[e];
      const int64_t len = v.structural_end[i] - v.row_begin[i];
      charge += 3;
      if (len < shortest) {
        shortest = len;
        shortest_row = i;
      }
      if (!needs_entry(d->sense[i], d->matval[e])) continue;
      const int64_t key = (d->sense[i] == 'E' || d->sense[i] == 'R') ? len / 2 : len;
      if (key < pivot_key) {
        pivot_key = key;
        pivot = i;
        pivot_a = d->matval[e];
      }
    }
    if (pivot < 0) {
      pivot = shortest_row;
      pivot_key = shortest;
      for (int64_t e = jb; e < je; ++e)
        if (d->matind[e] == pivot) pivot_a = d->matval[e];
    }
    if (pivot < 0 || pivot_key > 500) continue;
    const char ps = d->sense[pivot];
    int P = 0;
    for (int64_t k = v.row_begin[pivot]; k < v.structural_end[pivot]; ++k) {
      if (at_least_as_good(ps, pivot_a, v.value[k])) {
        mark[v.column[k]] = 1;
        ++P;
      }
      charge += 2;
    }
    H += static_cast<double>(v.structural_end[pivot] - v.row_begin[pivot]);
    int r = 1;
    for (int64_t e = jb; e < je && P > 5; ++e) {
      const int i = d->matind[e];
      if (i == pivot || !needs_entry(d->sense[i], d->matval[e])) continue;
      ++r;
      P = 0;
      for (int64_t k = v.row_begin[i]; k < v.structural_end[i]; ++k) {
        const int c = v.column[k];
        if (mark[c] == r - 1 && at_least_as_good(d->sense[i], d->matval[e], v.value[k])) {
          mark[c] = r;
          ++P;
        }
      }
      charge += 4 * static_cast<uint64_t>(v.structural_end[i] - v.row_begin[i]);
      H += static_cast<double>(v.structural_end[i] - v.row_begin[i]);
    }
    for (int64_t e = jb; e < je; ++e) dj[d->matind[e]] = d->matval[e];
    charge += 2 * static_cast<uint64_t>(je - jb);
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
      for (int64_t e = kb; e < ke && ok; ++e) ok = at_least_as_good(d->sense[d->matind[e]], dj[d->matind[e]], d->matval[e]);
      for (int64_t e = jb; e < je && ok; ++e) ok = at_least_as_good(d->sense[d->matind[e]], d->matval[e], dk[d->matind[e]]);
      charge += 3 * static_cast<uint64_t>((ke - kb) + (je - jb)) + 4 * static_cast<uint64_t>(ke - kb);
      for (int64_t e = kb; e < ke; ++e) dk[d->matind[e]] = 0.0;
      H += static_cast<double>(ke - kb);
      if (!ok) continue;
      if (found_count == found_capacity) {
        found_capacity = std::max<int64_t>(64, 2 * found_capacity);
        if (!mem_resize_n(al, &found, found_capacity)) {
          release();
          return VRNERR_NO_MEMORY;
        }
      }
      found[found_count++] = k;
    }
    for (int64_t e = jb; e < je; ++e) dj[d->matind[e]] = 0.0;
    pairs += found_count - list_begin[j];
  }
  list_begin[n] = found_count;
  clk_charge(wc, charge + 2 * static_cast<uint64_t>(static_cast<size_t>(found_count)));
  if (pairs == 0) {
    release();
    return 0;
  }
  // One block: header, counts, list pointers, lists.
  size_t bytes = 0;
  if (!mem_add_size(&bytes, 4, sizeof(DominanceRecord), size_t{1}, sizeof(int32_t), static_cast<size_t>(n),
                    sizeof(int32_t *), static_cast<size_t>(n), sizeof(int32_t), static_cast<size_t>(found_count)))
  {
    release();
    return VRNERR_NO_MEMORY;
  }
  auto *block = static_cast<unsigned char *>(mem_calloc(env->allocator, 1, bytes));
  if (!block) {
    release();
    return VRNERR_NO_MEMORY;
  }
  auto round16 = [](size_t b) { return (b + 15) & ~size_t(15); };
  auto *rec = reinterpret_cast<DominanceRecord *>(block);
  size_t at = round16(sizeof(DominanceRecord));
  rec->columns = n;
  rec->counts = reinterpret_cast<int32_t *>(block + at);
  at += round16(sizeof(int32_t) * static_cast<size_t>(n));
  rec->lists = reinterpret_cast<int32_t **>(block + at);
  at += round16(sizeof(int32_t *) * static_cast<size_t>(n));
  auto *all = reinterpret_cast<int32_t *>(block + at);
  std::copy(found, found + found_count, all);
  for (int j = 0; j < n; ++j) {
    rec->counts[j] = static_cast<int32_t>(list_begin[j + 1] - list_begin[j]);
    rec->lists[j] = rec->counts[j] > 0 ? all + list_begin[j] : nullptr;
  }
  release();
  mip_set_dominance_data(env, mip, rec);
  return 0;
}

int mip_apply_dominance_at_node(const DominanceRecord *record, int branch_column, char branch_letter,
                                const double *problem_lower, double eps, const double *node_lower,
                                double *node_upper, int *infeasible) {
  *infeasible = 0;
  if (!record || branch_letter != 'D' || branch_column < 0 || branch_column >= record->columns) return 0;
  int changed = 0;
  for (int x = 0; x < record->counts[branch_column]; ++x) {
    const int k = record->lists[branch_column][x];
    const double low = std::floor(problem_lower[k] + eps);
    const double up = std::floor(eps + node_upper[k]);
    if (!(up > low) || !(std::fabs(low) < 1000000)) continue;
    if (node_lower[k] > low + 0.5) {
      *infeasible = 1;
      return changed;
    }
    node_upper[k] = low;
    ++changed;
  }
  return changed;
}
