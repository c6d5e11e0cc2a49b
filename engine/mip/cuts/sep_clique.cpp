// sep_clique: clique detection from the rows and the clique cut separator.
//
// Detection reads the MIP object's row-wise copy.  A row over +-1 binaries
// whose right-hand side makes at most one literal true is a clique as it
// stands; every other row side is turned into its binary knapsack, from which
// the pairs of items that cannot both be 1 give cliques; the row pairs of
// row_pairs give more knapsacks; a type-1 SOS set over 0-1 binaries is a clique.
// Everything found holds at every feasible point, because each clique comes
// from a relaxation of one row (or two rows combined) over the global bounds.
//
// The separator looks at the LP point: stored cliques that are violated (or
// nearly so) are grown by literals of positive value in conflict with all
// members; every literal of clearly positive value seeds one more candidate;
// candidates violated by at least 0.1 are lifted by further conflicting
// literals (of small reduced cost first) and become cuts  sum of literals <= 1.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "mip/cuts/cuts.h"
#include "mip/cuts/combinatorial.h"
#include "mip/records/cut_pool.h"
#include "mip/structure/cliques.h"
#include "mip/structure/knapsack_rows.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/row_view.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kKnapEps = 1e-5;

inline double literal_value(int32_t l, const double *x) { return l > 0 ? x[l - 1] : 1.0 - x[-l - 1]; }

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

// ---------------------------------------------------------------------------
// The separator

namespace {

// The cliques found in one call: literal lists in one growing array, with a
// hash index over (size, literals) so that a clique is recorded once.
struct RoundList {
  Environment *env = nullptr;
  int count = 0, capacity = 0;
  int64_t used = 0, room = 0;
  int64_t *start = nullptr;   // [capacity + 1]
  double *violation = nullptr;
  int32_t *literals = nullptr;
  int32_t *slots = nullptr;   // hash slots: entry + 1, 0 empty
  int hash_size = 0;

  ~RoundList() {
    mem_free(env->allocator, &start);
    mem_free(env->allocator, &violation);
    mem_free(env->allocator, &literals);
    mem_free(env->allocator, &slots);
  }
  static uint64_t hash_of(int k, const int32_t *l) {
    uint64_t h = 1469598103934665603ull ^ static_cast<uint64_t>(k);
    for (int i = 0; i < k; ++i) h = (h ^ static_cast<uint32_t>(l[i])) * 1099511628211ull;
    return h;
  }
  bool same(int e, int k, const int32_t *l) const {
    if (start[e + 1] - start[e] != k) return false;
    return std::memcmp(literals + start[e], l, sizeof(int32_t) * static_cast<size_t>(k)) == 0;
  }
  int rehash(int size) {
    int32_t *s = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(size), sizeof(int32_t)));
    if (!s) return VRNERR_NO_MEMORY;
    mem_free(env->allocator, &slots);
    slots = s;
    hash_size = size;
    for (int e = 0; e < count; ++e) {
      uint64_t p = hash_of(static_cast<int>(start[e + 1] - start[e]), literals + start[e]) & (size - 1);
      while (slots[p]) p = (p + 1) & (size - 1);
      slots[p] = e + 1;
    }
    return 0;
  }
  // Records the sorted literal list unless it is there already.
  int add(int k, const int32_t *l, double v) {
    if (2 * (count + 1) > hash_size) {
      if (int st = rehash(std::max(256, 2 * hash_size))) return st;
    }
    uint64_t p = hash_of(k, l) & (hash_size - 1);
    while (slots[p]) {
      const int e = slots[p] - 1;
      if (same(e, k, l) && std::fabs(violation[e] - v) <= 1e-10) return 0;
      p = (p + 1) & (hash_size - 1);
    }
    if (count == capacity) {
      const int cap = capacity ? 2 * capacity : 100;
      if (!mem_resize_n(env->allocator, &start, cap + 1) || !mem_resize_n(env->allocator, &violation, cap))
        return VRNERR_NO_MEMORY;
      if (!capacity) start[0] = 0;
      capacity = cap;
    }
    if (used + k > room) {
      const int64_t r = std::max<int64_t>(2 * room, used + k + 1024);
      if (!mem_resize_n(env->allocator, &literals, r)) return VRNERR_NO_MEMORY;
      room = r;
    }
    std::memcpy(literals + used, l, sizeof(int32_t) * static_cast<size_t>(k));
    used += k;
    violation[count] = v;
    start[count + 1] = used;
    slots[p] = ++count;
    return 0;
  }
};

double growth_budget(int setting, int n) {
  const double dn = n;
  switch (setting) {
    case 0: return dn * 1000.0 + 1e9;
    case 1: return dn * 1000.0 + 1e10;
    case 2: return dn * 10000.0 + 1e10;
    case 3: return dn * 1000000.0 + 1e11;
    default: return 0.0;
  }
}

}  // namespace

int cut_separate_cliques(Environment *env, vrnlp *, vrnlp *, vrnlp *node_lp, MipObject *mip,
                         MipSearchRecord *search, SeparationContext *, CutPool *pool, int slot, int max_cuts,
                         int64_t max_nnz, int *out_cuts, int64_t *out_nnz) {
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  if (!mip || !search || !search->lp_x) return 0;
  return cut_separate_cliques_at_point(env, node_lp, mip, search->lp_x, pool ? pool : mip->transformed_cuts, max_cuts,
                                       max_nnz, slot, out_cuts, out_nnz);
}

int cut_separate_cliques_at_point(Environment *env, vrnlp *lp, MipObject *mip, const double *x, CutPool *pool,
                                  int cut_limit, int64_t nonzero_limit, int slot, int *cuts, int64_t *nonzeros) {
  int added = 0;
  int64_t added_nnz = 0;
  if (cuts) *cuts = 0;
  if (nonzeros) *nonzeros = 0;
  const CliqueTable *table = mip ? mip->cliques : nullptr;
  if (!table || !x || cut_limit < 1 || nonzero_limit < 1) return 0;
  const CliqueTable *t = mip_clique_storage(table);
  if (!t->literal_lists[0]) return 0;
  const int n = t->columns;
  if (n <= 0) return 0;
  const int setting = mip->cut_switches.cliques_cuts;
  const double budget = growth_budget(setting, n);
  const double *lower = mip->lower_bounds, *upper = mip->upper_bounds;
  WorkCounter *wc = env_counter(env);

  int largest_list = 0;
  for (int j = 0; j < n; ++j)
    largest_list = std::max({largest_list, t->literal_counts[0][j], t->literal_counts[1][j]});
  const int64_t N2 = 2 * static_cast<int64_t>(n) + 1;
  int32_t *work = mem_alloc_n<int32_t>(env, N2);
  int32_t *in_set = mem_alloc_n<int32_t>(env, N2);
  int32_t *ind = mem_alloc_n<int32_t>(env, N2);
  double *val = mem_alloc_n<double>(env, N2);
  double *score_work = mem_alloc_n<double>(env, std::max<int64_t>(N2, largest_list + 1));
  double *scores = nullptr;
  LiteralDegreeCache cache{};
  cache.columns = n;
  RoundList round;
  round.env = env;
  auto release = [&]() {
    mem_free(env->allocator, &work);
    mem_free(env->allocator, &in_set);
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &val);
    mem_free(env->allocator, &score_work);
    mem_free(env->allocator, &scores);
    mip_clique_free_degree_cache(env, &cache);
  };
  if (!work || !in_set || !ind || !val || !score_work) {
    release();
    return VRNERR_NO_MEMORY;
  }
  std::fill(in_set, in_set + N2, -1);
  double spent = 0.0;
  uint64_t charge = 0;
  int st = 0;
  auto grow = [&](int k) {
    mip_clique_extend_greedy(env, table, lower, upper, work, &k, 0.05, INT_MAX, x, &env->random_state, nullptr, 0,
                             score_work, in_set, &cache, &spent, wc);
    mip_clique_extend_greedy(env, table, lower, upper, work, &k, 1e-5, INT_MAX, x, &env->random_state, nullptr, 0,
                             score_work, in_set, &cache, &spent, wc);
    return k;
  };
  auto record = [&](int k) {
    const double v = mip_clique_violation(k, work, x, wc);
    if (v < 0.1) return 0;
    std::sort(work, work + k);
    return round.add(k, work, v);
  };

  // Phase 1: the stored cliques.
  const int stored = mip_clique_count(table);
  for (int q = 0; q < stored && st == 0 && round.count < cut_limit; ++q) {
    const int size = mip_clique_size(table, q);
    if (size < 1) continue;
    const int32_t *m = mip_clique_members(table, q);
    const double v = mip_clique_violation(size, m, x, wc);
    int k = 0;
    if (v > 0.1) {
      std::memcpy(work, m, sizeof(int32_t) * static_cast<size_t>(size));
      k = size;
      charge += static_cast<uint64_t>(size);
    } else if (v > -1e-6) {
      for (int i = 0; i < size; ++i)
        if (literal_value(m[i], x) > 0.05) work[k++] = m[i];
      charge += 2 * static_cast<uint64_t>(size);
      if (k < 2) continue;
    } else {
      continue;
    }
    if (spent < budget) k = grow(k);
    st = record(k);
  }

  // Phase 2: single-literal seeds, on a fixed random state.
  if (st == 0 && cut_limit > 0) {
    const uint64_t saved = env->random_state;
    env->random_state = static_cast<uint64_t>(env->lp_params->randomseed) + 2133u;
    for (int j = 0; j < n && st == 0; ++j) {
      charge += 4;
      for (int pol = CLIQUE_POSITIVE; pol >= CLIQUE_NEGATIVE && st == 0; --pol) {
        const int32_t l = clique_literal(j, pol);
        const bool valued = pol == CLIQUE_POSITIVE ? std::fabs(x[j]) > 0.1 : std::fabs(x[j] - 1.0) > 0.1;
        if (!valued || t->literal_counts[pol][j] < 1) continue;
        work[0] = l;
        st = record(grow(1));
      }
    }
    env->random_state = saved;
  }

  // Phase 3: lifting and the cuts.
  if (st == 0 && round.count > 0) {
    if (lp && lp_has_dual_solution(lp)) {
      scores = mem_alloc_n<double>(env, n);
      if (scores && lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, scores, 0, -1, 0,
                                        n - 1) == 0) {
        for (int j = 0; j < n; ++j) scores[j] = std::fabs(scores[j]);
      } else {
        mem_free(env->allocator, &scores);
      }
    }
    const int wide = setting <= 1 ? 1000 : setting == 2 ? 3000 : 10000;
    for (int c = 0; c < round.count && st == 0 && added < cut_limit && added_nnz < nonzero_limit; ++c) {
      int k = static_cast<int>(round.start[c + 1] - round.start[c]);
      std::memcpy(work, round.literals + round.start[c], sizeof(int32_t) * static_cast<size_t>(k));
      std::sort(work, work + k);
      if (spent < 10.0 * budget) {
        const int limit = spent >= budget ? 20 : wide;
        mip_clique_extend_greedy(env, table, lower, upper, work, &k, 0.0, limit, nullptr, &env->random_state, scores,
                                 0, score_work, in_set, &cache, &spent, wc);
      }
      double rhs = 1.0;
      for (int i = 0; i < k; ++i) {
        const int32_t l = work[i];
        ind[i] = clique_literal_column(l);
        val[i] = l > 0 ? 1.0 : -1.0;
        if (l < 0) rhs -= 1.0;
      }
      charge += 3 * static_cast<uint64_t>(k);
      int duplicate = 0, position = -1, rejected = 0;
      st = cut_add_to_slot(env, pool, slot, CUT_TYPE_CLIQUE, 0, k, 'L', rhs, 1e75, ind, val, &duplicate, &position,
                           &rejected);
      if (st == 0 && position >= 0 && !duplicate && !rejected) {
        ++added;
        added_nnz += k;
      }
    }
  }
  clk_charge(wc, charge);
  release();
  if (cuts) *cuts = added;
  if (nonzeros) *nonzeros = added_nnz;
  return st;
}
