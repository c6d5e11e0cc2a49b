// clique_detect: clique detection from the rows (see clique_detect.h).
#include "mip/structure/clique_detect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/structure/cliques.h"
#include "mip/structure/knapsack_rows.h"
#include "mip/structure/row_pairs.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kKnapEps = 1e-5;

// The row class (row_classes numbering) of a row over binaries with +-1
// coefficients, for the six clique classes; -1 for any other row.
int clique_row_class(const char *types, char sense, double rhs, int len, const int32_t *cols, const double *vals) {
  if (len < 1) return -1;
  int P = 0, N = 0;
  for (int e = 0; e < len; ++e) {
    if (types[cols[e]] != 'B') return -1;
    const double a = vals[e];
    if (std::fabs(a - 1.0) <= 1e-13) ++P;
    else if (std::fabs(a + 1.0) <= 1e-13) ++N;
    else return -1;
  }
  if (rhs == 1.0 - N) {
    if (sense == 'E') return N == 0 ? 1 : 4;
    if (sense == 'L') return N == 0 ? 2 : 5;
  }
  if (rhs == P - 1.0) {
    if (sense == 'E') return 7;
    if (sense == 'G') return 8;
  }
  return -1;
}

}  // namespace

int cut_row_kind_gives_clique(int kind) { return kind >= 0 && kind < 31 && ((0x1b6 >> kind) & 1) ? 1 : 0; }

int cut_add_knapsack_cliques(Environment *env, CliqueTable *table, int count, const int32_t *columns,
                             const double *weights, const int32_t *complemented, double capacity,
                             int64_t member_limit) {
  if (!table || count < 2) return 0;
  WorkCounter *wc = env_counter(env);
  const double b = capacity;
  double w1 = -1e300, w2 = -1e300;
  for (int i = 0; i < count; ++i) {
    if (weights[i] > w1) {
      w2 = w1;
      w1 = weights[i];
    } else if (weights[i] > w2) {
      w2 = weights[i];
    }
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(count));
  if (w1 + w2 < b + kKnapEps) return 0;
  int32_t *lits = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(count) + 1);
  double *w = mem_alloc_n<double>(env, count);
  if (!lits || !w) {
    mem_free(env->allocator, &lits);
    mem_free(env->allocator, &w);
    return VRNERR_NO_MEMORY;
  }
  int32_t *order = lits + count;
  for (int i = 0; i < count; ++i) {
    const int j = columns[i];
    order[i] = (complemented && complemented[i]) ? -(j + 1) : j + 1;
    w[i] = weights[i];
  }
  util_sort_double_int(count, w, order, wc);
  // The top run: items h .. count-1, every adjacent pair (hence every pair)
  // weighing more than the capacity.
  int h = count - 2;
  while (h > 0 && w[h - 1] + w[h] > b + kKnapEps) --h;
  int st = 0;
  const int run = count - h;
  if (run >= 2 && w[h] + w[h + 1] > b + kKnapEps) {
    st = mip_clique_table_add(env, table, run, order + h, w[h] > b - kKnapEps ? CLIQUE_KIND_ROW
                                                                                 : CLIQUE_KIND_KNAPSACK,
                              nullptr, wc);
  } else {
    h = count;   // no run: no lighter item can conflict with two heavy ones
  }
  // Lighter items: item k with the heavy items o .. count-1 it cannot join.
  int o = h;
  for (int k = h - 1; k >= 0 && st == 0 && mip_clique_total_members(table) < member_limit; --k) {
    while (o < count && w[k] + w[o] < b + kKnapEps) ++o;
    clk_charge(wc, 3);
    if (o >= count) break;
    lits[0] = order[k];
    std::memcpy(lits + 1, order + o, sizeof(int32_t) * static_cast<size_t>(count - o));
    // lits and order share one block: order starts at count, lits needs
    // count - o + 1 <= count entries.
    st = mip_clique_table_add(env, table, count - o + 1, lits, CLIQUE_KIND_KNAPSACK, nullptr, wc);
  }
  mem_free(env->allocator, &lits);
  mem_free(env->allocator, &w);
  return st;
}

int cut_build_clique_table(Environment *env, vrnlp *lp, MipObject *mip) {
  MipRowView v;
  if (!mip->cliques || !mip_row_view_get(mip, &v)) return 0;
  const ProblemData *d = lp->data;
  const int n = v.columns;
  const char *types = static_cast<const char *>(mip->column_types.current);
  if (!types) types = d->ctype;
  double *lower = mip->lower_bounds, *upper = mip->upper_bounds;
  if (!types || !lower || !upper || n <= 0) return 0;
  WorkCounter *wc = env_counter(env);
  CliqueTable *table = mip->cliques;
  const int64_t budget = mip_clique_member_budget(env, mip);
  double *dense = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(double)));
  int32_t *items = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(n));
  int32_t *comp = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(n));
  int32_t *lits = mem_alloc_n<int32_t>(env, n);
  double *weights = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(n));
  int st = (!dense || !items || !comp || !lits || !weights) ? VRNERR_NO_MEMORY : 0;
  const int rows = std::min(v.rows, d->nrows);
  uint64_t charge = 0;

  // Phase A: clique rows as they stand.
  for (int i = 0; i < rows && st == 0; ++i) {
    const int64_t b = v.row_begin[i];
    const int len = static_cast<int>(v.structural_end[i] - b);
    const int cls = clique_row_class(types, d->sense[i], d->rhs[i], len, v.column + b, v.value + b);
    charge += 3 * static_cast<uint64_t>(len) + 2;
    if (!cut_row_kind_gives_clique(cls)) continue;
    const double F = (cls == 7 || cls == 8) ? -1.0 : 1.0;
    const int code = (cls == 1 || cls == 4 || cls == 7) ? CLIQUE_KIND_EQUALITY : CLIQUE_KIND_ROW;
    int k = 0;
    bool none = false;
    for (int e = 0; e < len && !none; ++e) {
      const int j = v.column[b + e];
      if (F * v.value[b + e] > 0) {
        if (lower[j] > 0.5) none = true;
        else if (upper[j] > 0.5) lits[k++] = j + 1;
      } else {
        if (upper[j] < 0.5) none = true;
        else if (lower[j] < 0.5) lits[k++] = -(j + 1);
      }
    }
    if (!none && k >= 1) st = mip_clique_table_add(env, table, k, lits, code, nullptr, wc);
  }

  // Phase B: knapsack sides of the other rows.
  auto fix_heavy = [&](int count, double cap) {
    for (int x = 0; x < count; ++x) {
      if (weights[x] <= cap + 0.001) continue;
      const int j = items[x];
      if (comp[x]) lower[j] = upper[j];
      else upper[j] = lower[j];
    }
  };
  for (int i = 0; i < rows && st == 0 && mip_clique_total_members(table) < budget; ++i) {
    const int64_t b = v.row_begin[i];
    const int len = static_cast<int>(v.structural_end[i] - b);
    const char sense = d->sense[i];
    charge += 3;
    if (cut_row_kind_gives_clique(clique_row_class(types, sense, d->rhs[i], len, v.column + b, v.value + b)))
      continue;
    for (int side = 0; side < 2 && st == 0; ++side) {
      if (side == 0 && sense != 'L' && sense != 'E') continue;
      if (side == 1 && sense != 'G' && sense != 'E') continue;
      int count = 0, state = 3;
      double cap = 0.0;
      mip_row_to_knapsack(env, nullptr, types, lower, upper, d->rhs[i], n, len, v.column + b, v.value + b, side, 0,
                          &state, dense, &count, items, weights, comp, &cap);
      if (count < 1) continue;
      fix_heavy(count, cap);
      st = cut_add_knapsack_cliques(env, table, count, items, weights, comp, cap, budget);
    }
  }

  // Phase C: aggregated row pairs.
  RowPairList *pairs = static_cast<RowPairList *>(mip->aggregation);
  if (st == 0 && pairs && pairs->count > 0) {
    int kept = 0;
    for (int p = 0; p < pairs->count && st == 0; ++p) {
      charge += 3;
      const int r1 = pairs->first_row[p], r2 = pairs->second_row[p];
      const double lambda = pairs->multiplier[p];
      bool drop = false;
      if (mip_clique_total_members(table) < budget) {
        int count = 0;
        double cap = 0.0;
        st = cut_aggregate_row_pair(env, lp, mip, r1, r2, dense, lambda, &count, &cap, items, weights);
        if (st == 0 && count > 0) {
          cut_complement_negative(env, types, count, &cap, items, weights, comp);
          fix_heavy(count, cap);
          st = cut_add_knapsack_cliques(env, table, count, items, weights, comp, cap, budget);
          double smallest = weights[0];
          for (int x = 1; x < count; ++x) smallest = std::min(smallest, weights[x]);
          if (count >= 2 && smallest > 0.5 * cap + 1e-6) drop = true;
        }
      }
      if (!drop) {
        pairs->first_row[kept] = r1;
        pairs->second_row[kept] = r2;
        pairs->multiplier[kept] = lambda;
        ++kept;
      }
    }
    if (st == 0) {
      pairs->count = kept;
      if (kept == 0) {
        RowPairList *list = pairs;
        cut_free_row_pairs(env, &list);
        mip->aggregation = nullptr;
      }
    }
  }

  // Phase D: type-1 SOS sets over 0-1 binaries.
  if (st == 0 && d->sos) {
    const SosSetStore *s = d->sos;
    for (int q = 0; q < s->count && st == 0 && mip_clique_total_members(table) < budget; ++q) {
      if (s->types[q] != '1') continue;
      int k = 0;
      for (int64_t e = s->begins[q]; e < s->begins[q + 1]; ++e) {
        const int j = s->members[e];
        charge += 3;
        if (j >= 0 && j < n && types[j] == 'B' && lower[j] == 0.0 && upper[j] == 1.0) lits[k++] = j + 1;
      }
      if (k >= 2) st = mip_clique_table_add(env, table, k, lits, CLIQUE_KIND_ROW, nullptr, wc);
    }
  }
  clk_charge(wc, charge);
  if (st == 0) st = mip_clique_table_rebuild(env, table, lower, upper);
  mem_free(env->allocator, &dense);
  mem_free(env->allocator, &items);
  mem_free(env->allocator, &comp);
  mem_free(env->allocator, &lits);
  mem_free(env->allocator, &weights);
  return st;
}
