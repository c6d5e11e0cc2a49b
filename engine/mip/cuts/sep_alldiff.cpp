// sep_alldiff: the all-different sets of a MIP object and their cuts.
//
// A set of k columns pairwise at least g apart, with L the smallest lower and
// U the largest upper bound of its members, satisfies
//   lo = k (L + h)  <=  sum x  <=  hi = k (U - h),   h = g (k - 1) / 2,
// and needs U - (k - 1) g >= L to hold at all.  The root set-up proves the MIP
// infeasible when some set cannot fit; the separator adds the violated side,
// or the equation sum x = lo when both sides meet.
#include "mip/cuts/sep_alldiff.h"
#include "mip/records/status.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cuts.h"
#include "mip/pools/cut_pool.h"
#include "mip/structure/cliques.h"
#include "mip/structure/not_equal.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The members of set s (column number plus 1) and the largest upper and the
// smallest lower global bound over them.
void member_range(const CliqueTable *t, int s, const double *lb, const double *ub, double *low, double *high) {
  const int32_t k = mip_clique_size(t, s);
  const int32_t *m = mip_clique_members(t, s);
  // The extremes guarantee that the first member replaces both; a set without members would come
  // back with low above high.
  double L = 1e75, U = -1e75;
  for (int32_t q = 0; q < k; ++q) {
    L = std::min(L, lb[m[q] - 1]);
    U = std::max(U, ub[m[q] - 1]);
  }
  *low = L;
  *high = U;
}

}  // namespace

// The struct owns the table and both gap arrays, so they are released before the struct itself.
void cut_alldiff_free(Environment *env, AllDiffData **data) {
  if (!data || !*data) return;
  AllDiffData *d = *data;
  mip_clique_table_free(&d->sets, env_counter(env));
  mem_free(env->allocator, &d->min_gap);
  mem_free(env->allocator, &d->max_gap);
  mem_free(env->allocator, data);
}

// *copy is set only once everything is filled, so a failure leaves it null and the partial copy is
// freed here.
int cut_alldiff_copy(Environment *env, AllDiffData **copy, const AllDiffData *source) {
  *copy = nullptr;
  if (!source) return 0;
  WorkCounter *wc = env_counter(env);
  // Zeroed memory lets the cleanup below run at any stage, since members not yet built are null.
  auto *d = static_cast<AllDiffData *>(mem_calloc(env->allocator, 1, sizeof(AllDiffData)));
  if (!d) return VRNERR_NO_MEMORY;
  const int32_t sets = source->sets ? mip_clique_count(source->sets) : 0;
  int status = source->sets ? mip_clique_table_copy(env, &d->sets, source->sets, 1, wc) : 0;
  if (!status) {
    // At least one element is requested, so a null result means lack of memory even when there are
    // no sets.
    d->min_gap = mem_alloc_n<double>(env, std::max(sets, 1));
    d->max_gap = mem_alloc_n<double>(env, std::max(sets, 1));
    if (!d->min_gap || !d->max_gap) status = VRNERR_NO_MEMORY;
  }
  if (status) {
    cut_alldiff_free(env, &d);
    return status;
  }
  std::copy(source->min_gap, source->min_gap + sets, d->min_gap);
  std::copy(source->max_gap, source->max_gap + sets, d->max_gap);
  clk_charge(wc, 4 * static_cast<uint64_t>(sets));
  *copy = d;
  return 0;
}

int cut_alldiff_init(Environment *env, vrnlp *problem, MipObject *mip) {
  if (!mip) return 0;
  if (env->mip_params->alldiff_pairs == 0) {
    // Dropping the stored sets also silences the separator, which returns early when the slot is
    // empty.
    if (mip->alldiff_data.current) mip_set_alldiff_data(env, mip, nullptr);
    return 0;
  }
  CliqueTable *table = nullptr;
  double *lo_gap = nullptr, *hi_gap = nullptr;
  int status = cut_neq_find_pairs(env, problem, &table, &lo_gap, &hi_gap);
  if (status) return status;
  // Sets of an earlier solve of the object may not fit this problem.
  if (!table) {
    if (mip->alldiff_data.current) mip_set_alldiff_data(env, mip, nullptr);
    return 0;
  }
  WorkCounter *wc = env_counter(env);
  const double eps = env->lp_params->eprhs;
  const int32_t sets = mip_clique_count(table);
  uint64_t units = 0;
  int used = 0;
  bool infeasible = false;
  for (int32_t s = 0; s < sets && !infeasible; ++s) {
    const int32_t k = mip_clique_size(table, s);
    units += 1 + 3 * static_cast<uint64_t>(k);
    const double g = lo_gap[s];
    // A gap of exactly 0 marks the set as unused for the separator; the negated test also catches
    // NaN. The set stays in the table, so set numbers still match the gap arrays.
    if (!(g >= 0.1)) {
      lo_gap[s] = 0.0;
      continue;
    }
    double L, U;
    member_range(table, s, mip->lower_bounds, mip->upper_bounds, &L, &U);
    // Sorted members span at least (k - 1) g. With k = 4, g = 1 and bounds 0 to 2, 2 - 3 - 0 = -1
    // proves that the set cannot fit; with bounds 0 to 3 the result is 0 and it fits exactly.
    if (U - (k - 1) * g - L < -1000 * eps) infeasible = true;
    ++used;
  }
  clk_charge(wc, units);
  if (infeasible) {
    // Nothing has been stored in the MIP object yet, so the table and the arrays are still this
    // function's to free.
    mip_clique_table_free(&table, wc);
    mem_free(env->allocator, &lo_gap);
    mem_free(env->allocator, &hi_gap);
    return mip_incumbent_exists(mip->incumbent, nullptr) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
  }
  if (!used) {
    mip_set_alldiff_data(env, mip, nullptr);
    mip_clique_table_free(&table, wc);
    mem_free(env->allocator, &lo_gap);
    mem_free(env->allocator, &hi_gap);
    return 0;
  }
  auto *d = static_cast<AllDiffData *>(mem_calloc(env->allocator, 1, sizeof(AllDiffData)));
  if (!d) {
    mip_clique_table_free(&table, wc);
    mem_free(env->allocator, &lo_gap);
    mem_free(env->allocator, &hi_gap);
    return VRNERR_NO_MEMORY;
  }
  // Ownership of the table and both arrays passes to the struct here; they must not be freed
  // separately afterwards.
  d->sets = table;
  d->min_gap = lo_gap;
  d->max_gap = hi_gap;
  mip_set_alldiff_data(env, mip, d);
  return 0;
}

int cut_separate_alldiff(Environment *env, vrnlp *, vrnlp *problem, vrnlp *, MipObject *mip, MipSearchRecord *search,
                         SeparationContext *, CutPool *pool, int slot, int cut_limit, int64_t nonzero_limit,
                         int *cuts_added, int64_t *nonzeros_added) {
  *cuts_added = 0;
  *nonzeros_added = 0;
  if (cut_limit < 1 || nonzero_limit < 1 || !mip || !search || !search->lp_x || !pool) return 0;
  const auto *data = static_cast<const AllDiffData *>(mip->alldiff_data.current);
  if (!data || !data->sets || mip_clique_count(data->sets) < 1) return 0;
  const int n = problem->data->ncols;
  const double *x = search->lp_x;
  const double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  WorkCounter *wc = env_counter(env);
  const int32_t sets = mip_clique_count(data->sets);
  int32_t *ind = nullptr;
  double *val = nullptr;
  uint64_t units = 0;
  int status = 0;
  // The limits are tested before a set, not against its size, so the last cut may overshoot the
  // nonzero limit: with limit 10 and 8 used, a set of 5 brings the count to 13.
  for (int32_t s = 0; s < sets && *cuts_added < cut_limit && *nonzeros_added < nonzero_limit; ++s) {
    units += 3;
    const int32_t k = mip_clique_size(data->sets, s);
    const double g = data->min_gap[s];
    if (g == 0.0 || k >= 100 || k < 1) continue;
    const int32_t *m = mip_clique_members(data->sets, s);
    double L, U;
    // The range is recomputed from the object's present bounds on each call, so bounds tightened
    // since the set-up give stronger cuts.
    member_range(data->sets, s, lb, ub, &L, &U);
    double sum = 0;
    for (int32_t q = 0; q < k; ++q) sum += x[m[q] - 1];
    units += 7 * static_cast<uint64_t>(k);
    const double h = g * (k - 1) / 2.0;
    // For k = 3, g = 1, L = 0 and U = 5, h is 1, lo is 3 and hi is 12; an LP sum of 2 then yields
    // the cut sum >= 3.
    const double lo = k * (L + h), hi = k * (U - h);
    char sense = 0;
    double rhs = 0;
    // Both sides meet when the members fill their range exactly: k = 3, g = 1 and bounds 0 to 2
    // give lo = hi = 3. This case must come first, or only one side would be added.
    if (hi - lo < 1e-13 && std::fabs(sum - lo) > 0.001) {
      sense = 'E';
      rhs = lo;
    } else if (sum - lo < -0.001) {
      sense = 'G';
      rhs = lo;
    } else if (sum - hi > 0.001) {
      sense = 'L';
      rhs = hi;
    } else {
      continue;
    }
    if (!std::isfinite(rhs)) continue;
    // The buffers are made at the first violated set and reused by later ones, so a call that
    // finds no violation allocates nothing.
    if (!ind) {
      ind = mem_alloc_n<int32_t>(env, std::max(n, 1));
      val = mem_alloc_n<double>(env, std::max(n, 1));
      if (!ind || !val) {
        status = VRNERR_NO_MEMORY;
        // Leaving the loop instead of returning lets the code below charge the work and free
        // whichever buffer was obtained.
        break;
      }
    }
    for (int32_t q = 0; q < k; ++q) {
      // Table members count columns from 1, while the cut takes indices from 0, as the lookups in
      // x do.
      ind[q] = m[q] - 1;
      val[q] = 1.0;
    }
    int duplicate = 0, rejected = 0;
    status = cut_add_to_slot(env, pool, slot, CUT_IMPLBD, 0, k, sense, rhs, 1e75, ind, val,
                             &duplicate, nullptr, &rejected);
    if (status) break;
    // Duplicate and rejected cuts are not counted, so they use up neither the limits here nor the
    // caller's budget.
    if (!duplicate && !rejected) {
      ++*cuts_added;
      *nonzeros_added += k;
    }
  }
  // Success and failure both pass through here; after a failure the counters still hold the cuts
  // added before it.
  clk_charge(wc, units);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return status;
}
