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

// The cliques of indicators that bound a common column: two indicators whose
// bounds on the column exclude each other cannot both be active.  Per column
// with at least two live indicators (state +1 or -1, a binary indicator
// column): the 'L' list (column <= value, 'E' included), the 'G' list
// (column >= value, 'E' included) and the 'E' list, each by value.  The 'E'
// entries are numbered within their runs of equal values (within eprhs of the
// run's first value); round i takes the entry of position i from every run
// long enough, entries of pairwise different values: one clique.  Then each
// 'L' entry e, in ascending value, pairs with the 'G' entries m above it
// (value(e) < value(m) - eprhs), walked from the largest down to the first
// compatible one; two 'E' entries of one position already share a round
// clique.  A literal met twice in one clique enters it once, and a pair of a
// literal and its complement (which never are both 1) is not added.  Adds
// stop once the table holds limit members.  0 or the table's status.
int add_indicator_cliques(Environment *env, CliqueTable *table, const IndicatorSet *set, int n, const char *types,
                          double eprhs, int64_t limit) {
  WorkCounter *wc = env_counter(env);
  const int m = set->count;
  uint64_t charge = 3 * static_cast<uint64_t>(m);
  auto live = [&](int i) {
    if ((set->skip && set->skip[i]) || (set->state[i] != 1 && set->state[i] != -1)) return false;
    const int z = set->indicator_column[i], s = set->constrained_column[i];
    const char sense = set->sense[i];
    return z >= 0 && z < n && s >= 0 && s < n && types[z] == 'B' && (sense == 'L' || sense == 'G' || sense == 'E');
  };
  // The live entries grouped by constrained column (ascending entry number).
  int32_t *start = mem_alloc_n<int32_t>(env, static_cast<int64_t>(n) + 1);
  int32_t *by_column = mem_alloc_n<int32_t>(env, std::max(m, 1));
  int32_t *lists = mem_alloc_n<int32_t>(env, 3 * static_cast<int64_t>(std::max(m, 1)));
  int32_t *position = mem_alloc_n<int32_t>(env, std::max(m, 1));
  int32_t *runs = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(std::max(m, 1)));
  int32_t *lits = mem_alloc_n<int32_t>(env, std::max(m, 2));
  int32_t *stamp = static_cast<int32_t *>(mem_calloc(env->allocator, 2 * static_cast<size_t>(n), sizeof(int32_t)));
  int st = (!start || !by_column || !lists || !position || !runs || !lits || !stamp) ? VRNERR_NO_MEMORY : 0;
  if (st == 0) {
    std::fill(start, start + n + 1, 0);
    for (int i = 0; i < m; ++i)
      if (live(i)) ++start[set->constrained_column[i] + 1];
    for (int j = 0; j < n; ++j) start[j + 1] += start[j];
    charge += 2 * static_cast<uint64_t>(n);
    for (int i = 0; i < m; ++i)
      if (live(i)) by_column[start[set->constrained_column[i]]++] = i;
    for (int j = n; j > 0; --j) start[j] = start[j - 1];
    start[0] = 0;
  }
  auto literal = [&](int i) {
    const int z = set->indicator_column[i];
    return set->state[i] == 1 ? z + 1 : -(z + 1);
  };
  auto by_value = [&](int32_t a, int32_t b) {
    return set->rhs[a] < set->rhs[b] || (set->rhs[a] == set->rhs[b] && a < b);
  };
  int32_t round_mark = 0;
  for (int j = 0; j < n && st == 0 && mip_clique_total_members(table) < limit; ++j) {
    const int count = start[j + 1] - start[j];
    charge += 1;
    if (count < 2) continue;
    int32_t *L = lists, *G = lists + count, *Q = lists + 2 * count;
    int nl = 0, ng = 0, nq = 0;
    for (int k = start[j]; k < start[j + 1]; ++k) {
      const int i = by_column[k];
      const char sense = set->sense[i];
      if (sense != 'G') L[nl++] = i;
      if (sense != 'L') G[ng++] = i;
      if (sense == 'E') Q[nq++] = i;
      position[i] = -1;
    }
    charge += 3 * static_cast<uint64_t>(count);
    if (nl == 0 || ng == 0) continue;
    std::sort(L, L + nl, by_value);
    std::sort(G, G + ng, by_value);
    std::sort(Q, Q + nq, by_value);
    // The 'E' runs: (first entry in Q, length) each.
    int nruns = 0;
    for (int k = 0; k < nq; ++k) {
      if (nruns > 0 && std::fabs(set->rhs[Q[k]] - set->rhs[Q[runs[2 * (nruns - 1)]]]) <= eprhs) {
        position[Q[k]] = runs[2 * (nruns - 1) + 1]++;
      } else {
        runs[2 * nruns] = k;
        runs[2 * nruns + 1] = 1;
        position[Q[k]] = 0;
        ++nruns;
      }
    }
    // Rounds over the runs still long enough (compacted as they run out).
    for (int r = 0; nruns >= 2 && st == 0 && mip_clique_total_members(table) < limit; ++r) {
      int kept = 0, k = 0;
      ++round_mark;
      for (int q = 0; q < nruns; ++q) {
        if (runs[2 * q + 1] <= r) continue;
        const int l = literal(Q[runs[2 * q] + r]);
        int32_t &seen = stamp[l > 0 ? l - 1 : n - l - 1];
        if (seen != round_mark) {
          seen = round_mark;
          lits[k++] = l;
        }
        runs[2 * kept] = runs[2 * q];
        runs[2 * kept + 1] = runs[2 * q + 1];
        ++kept;
      }
      charge += 3 * static_cast<uint64_t>(nruns);
      nruns = kept;
      if (kept < 2) break;
      if (k > 2 || (k == 2 && lits[0] != -lits[1]))
        st = mip_clique_table_add(env, table, k, lits, CLIQUE_KIND_ROW, nullptr, wc);
    }
    // Pairs of an 'L' entry below a 'G' entry.
    for (int a = 0; a < nl && st == 0 && mip_clique_total_members(table) < limit; ++a) {
      const int e = L[a];
      int b = ng - 1;
      for (; b >= 0 && st == 0 && mip_clique_total_members(table) < limit; --b) {
        const int g = G[b];
        charge += 5;
        if (!(set->rhs[e] < set->rhs[g] - eprhs)) break;
        if (position[e] >= 0 && position[e] == position[g]) continue;
        lits[0] = literal(e);
        lits[1] = literal(g);
        if (lits[0] != lits[1] && lits[0] != -lits[1])
          st = mip_clique_table_add(env, table, 2, lits, CLIQUE_KIND_ROW, nullptr, wc);
      }
      if (b == ng - 1) break;   // the largest 'G' value is compatible with e and every later e
    }
  }
  clk_charge(wc, charge);
  mem_free(env->allocator, &start);
  mem_free(env->allocator, &by_column);
  mem_free(env->allocator, &lists);
  mem_free(env->allocator, &position);
  mem_free(env->allocator, &runs);
  mem_free(env->allocator, &lits);
  mem_free(env->allocator, &stamp);
  return st;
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
  // Phase E: indicators that bound a common column.
  const IndicatorSet *indicators = mip_indicator_set_of(lp);
  if (st == 0 && indicators && indicators->count >= 2)
    st = add_indicator_cliques(env, table, indicators, n, types, env->lp_params->eprhs,
                               std::max<int64_t>(budget, 100000000));
  clk_charge(wc, charge);
  if (st == 0) st = mip_clique_table_rebuild(env, table, lower, upper);
  mem_free(env->allocator, &dense);
  mem_free(env->allocator, &items);
  mem_free(env->allocator, &comp);
  mem_free(env->allocator, &lits);
  mem_free(env->allocator, &weights);
  return st;
}
