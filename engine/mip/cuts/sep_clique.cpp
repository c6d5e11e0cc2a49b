// sep_clique: the clique cut separator.
//
// The separator reads the MIP object's clique table (filled by the clique
// detection of structure/clique_detect.h) at the LP point: stored cliques that
// are violated (or nearly so) are grown by literals of positive value in
// conflict with all members; every literal of clearly positive value seeds one
// more candidate; candidates violated by at least 0.1 are lifted by further
// conflicting literals (of small reduced cost first) and become cuts  sum of
// literals <= 1.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "mip/cuts/cuts.h"
#include "mip/cuts/combinatorial.h"
#include "mip/pools/cut_pool.h"
#include "mip/structure/cliques.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Finds violated clique inequalities at an LP point and puts them into a cut pool slot. The first
// entry point takes the point and the pool from the search record and the MIP object; the second
// does the work in three phases that share the buffer work, the effort counter spent and the
// degree cache. Phases 1 and 2 build candidates in work and store them in a RoundList; phase 3
// copies each one back, lifts it and turns it into a row. Literals are signed one-based column
// numbers: 3 reads x[2] and -3 reads 1 - x[2], so 0 is not a literal.
inline double literal_value(int32_t l, const double *x) { return l > 0 ? x[l - 1] : 1.0 - x[-l - 1]; }

// The cliques found in one call: literal lists in one growing array, with a
// hash index over (size, literals) so that a clique is recorded once.
struct RoundList {
  // Must be set before the object goes out of scope, even when nothing was added, because the
  // destructor reads env->allocator without a null test.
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
  // The hash depends on the order of the literals, so {1, 2} and {2, 1} land apart; lists have to
  // be sorted before they are added.
  static uint64_t hash_of(int k, const int32_t *l) {
    uint64_t h = 1469598103934665603ull ^ static_cast<uint64_t>(k);
    for (int i = 0; i < k; ++i) h = (h ^ static_cast<uint32_t>(l[i])) * 1099511628211ull;
    return h;
  }
  bool same(int e, int k, const int32_t *l) const {
    if (start[e + 1] - start[e] != k) return false;
    return std::memcmp(literals + start[e], l, sizeof(int32_t) * static_cast<size_t>(k)) == 0;
  }
  // size must be a power of two, since size - 1 serves as the bit mask. The new table is allocated
  // before the old one is freed, so a failed allocation leaves the index intact.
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
    // Keeps the table at most half full, so the probe loop is sure to meet an empty slot. The
    // 128th entry still fits the first 256 slots (2 * 128 = 256); the 129th doubles them. This
    // must come before p is computed, because p depends on hash_size.
    if (2 * (count + 1) > hash_size) {
      if (int st = rehash(std::max(256, 2 * hash_size))) return st;
    }
    uint64_t p = hash_of(k, l) & (hash_size - 1);
    while (slots[p]) {
      const int e = slots[p] - 1;
      // The violation was summed before the list was sorted, so the same clique can give values
      // that differ by rounding; the tolerance absorbs that. Equal literals with a larger
      // difference become a separate entry.
      if (same(e, k, l) && std::fabs(violation[e] - v) <= 1e-10) return 0;
      p = (p + 1) & (hash_size - 1);
    }
    if (count == capacity) {
      const int cap = capacity ? 2 * capacity : 100;
      if (!mem_resize_n(env->allocator, &start, cap + 1) || !mem_resize_n(env->allocator, &violation, cap))
        return VRNERR_NO_MEMORY;
      // Only the first allocation needs this; later each add writes the end of its list to
      // start[count + 1], which is where the next list begins.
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

// Limit on the effort summed in spent. Setting 0 with n = 1000 gives 1e6 + 1e9 = 1.001e9. A
// setting outside 0 to 3 gives 0, so the tests on spent fail at once and phases 1 and 3 extend
// nothing.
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
  // A missing LP point is no error: the call succeeds with both counts at zero.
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
  // Needed on each exit after the allocations; the RoundList frees its own arrays in its
  // destructor.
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
  // Extends the first k literals of work in place and returns the new length. The pass with
  // threshold 0.05 runs before the one with 1e-5, so literals of larger value get their chance
  // before tiny ones can block them by conflict.
  auto grow = [&](int k) {
    mip_clique_extend_greedy(env, table, lower, upper, work, &k, 0.05, INT_MAX, x, &env->random_state, nullptr, 0,
                             score_work, in_set, &cache, &spent, wc);
    mip_clique_extend_greedy(env, table, lower, upper, work, &k, 1e-5, INT_MAX, x, &env->random_state, nullptr, 0,
                             score_work, in_set, &cache, &spent, wc);
    return k;
  };
  // A candidate below the threshold is dropped with status 0, so only a real failure such as lack
  // of memory stops the phases. Sorting gives the fixed order that the hash and the memcmp in
  // RoundList rely on.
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
      // A subset of a clique is still a clique, so dropping the small literals is valid and leaves
      // room for others that conflict with the rest. Values 0.6, 0.38 and 0.02 keep the first two;
      // growth must then raise the violation to 0.1 or record drops the candidate.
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
    // The state is set from the seed alone and put back afterwards, so the draws here do not
    // depend on how many phase 1 made, and later users of the state are not affected by this
    // phase.
    const uint64_t saved = env->random_state;
    env->random_state = static_cast<uint64_t>(env->lp_params->randomseed) + 2133u;
    for (int j = 0; j < n && st == 0; ++j) {
      charge += 4;
      for (int pol = CLIQUE_POSITIVE; pol >= CLIQUE_NEGATIVE && st == 0; --pol) {
        const int32_t l = clique_literal(j, pol);
        // The negative literal has value 1 - x[j], hence the distance from 1. At x[j] = 0.5 both
        // literals become seeds, at 0.95 only the positive one. A literal with an empty list in
        // the table is skipped.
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
      // Scores are optional: if the read fails, the array is released and the separation goes on
      // without reporting an error.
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
      // Lifting gets cheaper in steps: the wide limit while the budget lasts, then 20, and none
      // from ten times the budget on. No point is passed, so literals of value zero can join; they
      // strengthen the cut without lowering its violation.
      if (spent < 10.0 * budget) {
        const int limit = spent >= budget ? 20 : wide;
        mip_clique_extend_greedy(env, table, lower, upper, work, &k, 0.0, limit, nullptr, &env->random_state, scores,
                                 0, score_work, in_set, &cache, &spent, wc);
      }
      // Each negative literal 1 - x moves its constant to the right-hand side. The clique {1, -2,
      // -3} means x1 + (1 - x2) + (1 - x3) <= 1, which is stored as x1 - x2 - x3 <= -1.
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
      // Duplicates and rejected cuts do not use up the limits. The nonzero limit is tested before
      // a clique is taken, so the last cut may overshoot it: with limit 100 and 98 used, a clique
      // of 10 ends at 108.
      if (st == 0 && position >= 0 && !duplicate && !rejected) {
        ++added;
        added_nnz += k;
      }
    }
  }
  // Reached after a failure too, so the work is charged and the cuts already added are still
  // reported along with the status.
  clk_charge(wc, charge);
  release();
  if (cuts) *cuts = added;
  if (nonzeros) *nonzeros = added_nnz;
  return st;
}
