// sep_cover: the cover separator and the root preparation of the cover rows.
//
// The separator does no cover mathematics itself: each knapsack side of a row
// of the LP (as the root preparation flagged it), and each aggregated row pair
// of the MIP object, becomes a base inequality of the cut kernel, whose
// dispatcher runs the GUB-cover kind (0) and the knapsack-cover kinds (1, and 2
// for node-local covers) on it.  The rows are tried from a start that moves
// with the random seed and the LP iteration total, so that successive rounds
// spread over the rows when the budgets stop a round early.
#include <algorithm>
#include <cmath>

#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/cuts/covers.h"
#include "mip/pools/cut_pool.h"
#include "mip/structure/row_pairs.h"
#include "mip/structure/cliques.h"
#include "mip/structure/knapsack_rows.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Turns knapsack rows and row pairs into base inequalities for the cut kernel and, in a second
// function, prepares the row flags that steer this. The preparation has to run first, since the
// separator returns without cuts while mip->row_flags is null. The separator loads the context,
// then reuses one base inequality for both sides of each row and afterwards for the pairs. The
// running totals cuts and nnz are shared by all kernel calls and end both loops once a limit is
// reached. These two constants drive the generator that picks the starting positions.
constexpr uint64_t kLcgMul = 6364136223846793005ULL;
constexpr uint64_t kLcgAdd = 1442695040888963407ULL;

// The sign test matters because a negative count cast to unsigned would become a huge charge.
inline void charge(WorkCounter *c, int64_t units) {
  if (c && units > 0) clk_charge(c, static_cast<uint64_t>(units));
}

int64_t lp_iteration_total(const MipObject *mip) { return mip->counters[4]; }

int64_t lp_work_total(const MipObject *mip) {
  int64_t w = 0;
  for (int k = 0; k < MIP_NODE_LP_KINDS; ++k) w += mip->lp_work[k];
  return w;
}

// Uses the upper half of the state, as the low bits of such a generator repeat with short periods.
// An upper half of 2147483658 reduces to 10, and m = 7 then gives 3. m must be positive; both
// callers test that first.
inline int pick(uint64_t state, int m) {
  return static_cast<int>(((state >> 32) % 2147483648ULL) % static_cast<uint64_t>(m));
}

}  // namespace

int cut_separate_covers(Environment *env, vrnlp *, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                        MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                        int64_t max_nnz, int knapsack, int gub, int local, int model_rows, int *out_cuts,
                        int64_t *out_nnz) {
  int cuts = 0;
  int64_t nnz = 0;
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  if (max_cuts < 1 || max_nnz < 1 || model_rows < 1) return 0;
  if (!mip || !ctx || !mip->row_flags) return 0;
  WorkCounter *wc = env_counter(env);
  bool gub_on = gub && mip->cliques && mip_clique_count(mip->cliques) > 0;
  const int gub_setting = mip->cut_switches.gub_covers;
  // Without a pool there is no slot to fill, and the call ends with status 0 and no cuts, local
  // ones included.
  CutSet *slot_set = pool ? cut_slot_cutset(pool, slot) : nullptr;
  if (!slot_set) return 0;
  int st = cut_load_sep_context(env, ctx, problem, node_lp, mip, search);
  if (st) return st;
  SparseInequality *base = nullptr;
  if ((st = cut_create_inequality(env, &base, ctx))) return st;
  CutSet *local_set = nullptr;
  if (local) {
    // The local set is created on first use and belongs to the search record, so it is not freed
    // here, not even on the error path below.
    if (search && !search->local_cut_set)
      st = cut_create_cutset(env, 1, 20, -2, 0, nullptr, &search->local_cut_set);
    if (!st) st = cut_prepare_variable_bounds(env, ctx, mip, node_lp, search);
    local_set = search ? search->local_cut_set : nullptr;
    if (st) {
      cut_free_inequality(env, &base);
      return st;
    }
  }
  // r indexes both mip->row_flags and the rows of the context, so the smallest count bounds it.
  const int nrows = std::min({model_rows, mip->row_count, ctx->nrows});
  // Limits only the GUB covers, and only under setting 0. With 2e9 units of LP work so far they
  // may run for 2e8 + 5e8 = 7e8 more units on the counter.
  const uint64_t deadline = wc->count + static_cast<uint64_t>(std::max<int64_t>(lp_work_total(mip), 0) / 10) +
                            500000000ULL;
  uint64_t state = (static_cast<uint64_t>(env->lp_params->randomseed) +
                    static_cast<uint64_t>(lp_iteration_total(mip))) *
                       kLcgMul +
                   kLcgAdd;
  const int start = nrows > 0 ? pick(state, nrows) : 0;
  const double *x = ctx->x;
  int64_t rows_visited = 0, pairs_visited = 0;
  bool failed = false;
  auto driver = [&](int mask, int ndir, int type) -> int {
    return cut_separate_base_row(env, mip, ctx, slot_set, base, ndir, 0.5, 1e100, x, ctx->x_incumbent, ctx->lb,
                                 ctx->ub, ctx->dual, ctx->basis, nullptr, mask, type, nullptr, nullptr, nullptr,
                                 &cuts, &nnz);
  };
  for (int i = 0; i < nrows && !st; ++i) {
    if (cuts >= max_cuts || nnz >= max_nnz) break;
    // Wraps around so that each row is visited at most once: 5 rows from start 3 give 3, 4, 0, 1,
    // 2.
    const int r = (start + i) % nrows;
    if (int stop = env_check_termination(env)) {
      st = env_map_stop_status_to_mip(stop);
      // Kept apart from st so that the pair loop is skipped whatever status the stop maps to.
      failed = true;
      break;
    }
    ++rows_visited;
    if (gub_setting == 0 && gub_on && wc->count > deadline) gub_on = false;
    const int32_t flags = mip->row_flags[r];
    for (int side = 0; side < 2 && !st; ++side) {
      const int32_t knap = side == 0 ? KNAP_LE : KNAP_GE;
      const int32_t small = side == 0 ? KNAP_LE_SMALL : KNAP_GE_SMALL;
      const int32_t gubbit = side == 0 ? 4 : 8;
      // The kernel gets the row in <= form, so the >= side is negated: 3x + 2y >= 4 enters as -3x
      // - 2y <= -4.
      const double mult = side == 0 ? 1.0 : -1.0;
      int mask = 0;
      if (gub_on && (flags & gubbit)) mask |= 1 << CUT_GEN_GUB_COVER;
      // Rows flagged small are left out of this kind, but the local covers below still take them.
      if (knapsack && (flags & knap) && !(flags & small)) mask |= 1 << CUT_GEN_KNAPSACK_COVER;
      const int before = cuts;
      if (mask) {
        cut_clear_inequality(base, wc);
        cut_add_row_multiple(base, ctx, r, wc, mult);
        st = driver(mask, 0, CUT_TYPE_FROM_KIND);
      }
      // Local covers are tried only if this side gave no cut above. The base is built again from
      // the row, so nothing the first kernel call left in it can enter. These cuts go to the local
      // set but count towards the same limits.
      if (!st && local && local_set && (flags & knap) && cuts == before) {
        cut_clear_inequality(base, wc);
        cut_add_row_multiple(base, ctx, r, wc, mult);
        st = cut_separate_with_kind(env, mip, ctx, local_set, base, x, 0.5, 1e100, ctx->dual, ctx->basis, nullptr,
                                    CUT_GEN_LOCAL_KNAPSACK_COVER, 11, nullptr, nullptr, &cuts, &nnz);
      }
    }
    if (st) failed = true;
  }
  if (!failed) {
    if (gub_setting == 0 && env->mip_params->cut_row_factor < 2) gub_on = false;
    const int32_t *first = nullptr, *second = nullptr;
    const double *multiplier = nullptr;
    int count = cut_row_pair_arrays(mip, &first, &second, &multiplier);
    if (count > 0 && (gub_on || knapsack)) {
      int mask = (gub_on ? 1 << CUT_GEN_GUB_COVER : 0) | (knapsack ? 1 << CUT_GEN_KNAPSACK_COVER : 0);
      // A further step of the generator gives the pairs a start of their own; count > 0 was
      // checked, as pick requires.
      state = state * kLcgMul + kLcgAdd;
      const int start2 = pick(state, count);
      const char *sense = node_lp && node_lp->data ? node_lp->data->sense : nullptr;
      for (int j = 0; j < count && !st; ++j) {
        if (cuts >= max_cuts || nnz >= max_nnz) break;
        const int p = (start2 + j) % count;
        if (int stop = env_check_termination(env)) {
          st = env_map_stop_status_to_mip(stop);
          break;
        }
        ++pairs_visited;
        const int r1 = first[p], r2 = second[p];
        if (r1 < 0 || r2 < 0 || r1 >= ctx->nrows || r2 >= ctx->nrows || !sense) continue;
        const double c = multiplier[p];
        // A 'G' row is negated to <= form before the two are added; the multiplier applies to the
        // second row only.
        double s1 = sense[r1] == 'G' ? -1.0 : 1.0;
        double s2 = sense[r2] == 'G' ? -c : c;
        if (gub_setting == 0 && gub_on && wc->count > deadline) {
          gub_on = false;
          // mask was built before the loop, so clearing gub_on alone would leave the GUB kind
          // running.
          mask &= ~(1 << CUT_GEN_GUB_COVER);
        }
        // Scales the pair so that neither factor exceeds 1 in size: two 'L' rows with c = 4 enter
        // with 0.25 and 1 instead of 1 and 4.
        if (std::fabs(c) > 1.0000000001) {
          s1 /= std::fabs(c);
          s2 /= std::fabs(c);
        }
        cut_clear_inequality(base, wc);
        cut_add_row_multiple(base, ctx, r1, wc, s1);
        cut_add_row_multiple(base, ctx, r2, wc, s2);
        cut_strengthen_inequality(env, base, ctx, 3);
        st = driver(mask, 1, 0);
        // The pair list may have been rebuilt meanwhile: read its count again.
        count = cut_row_pair_arrays(mip, &first, &second, &multiplier);
      }
      if (st) pairs_visited = 0;
    }
    // A pair costs three units and a row one: 200 rows and 50 pairs charge 350. After a failure in
    // the pair loop only the rows are charged.
    charge(wc, rows_visited + 3 * pairs_visited);
  }
  cut_free_inequality(env, &base);
  if (out_cuts) *out_cuts = cuts;
  if (out_nnz) *out_nnz = nnz;
  return st;
}

int cut_prepare_cover_rows(Environment *env, vrnlp *lp, MipObject *mip) {
  if (!mip || !lp || !lp->data) return 0;
  const MipParams *P = env->mip_params;
  if (P->cutpass < 0) return 0;
  int st = 0;
  // The flags are rebuilt when the row count has changed, because they are indexed by row. This
  // has to precede the classification and the GUB setup.
  if (!mip->row_flags || mip->row_count != lp->data->nrows) {
    if ((st = mip_init_row_knapsack_flags(env, lp, mip))) return st;
  }
  int64_t knapsacks = 0, small = 0, small_items = 0;
  if ((st = mip_classify_knapsack_rows(env, lp, mip, &knapsacks, &small, &small_items))) return st;
  if (mip->cut_switches.gub_covers >= 0) {
    int flagged = 0;
    if ((st = cut_setup_gub_cover_rows(env, lp, mip, &flagged))) return st;
    // The switch stays at -1 in the MIP object, so later calls skip the GUB setup as well.
    if (flagged == 0) mip->cut_switches.gub_covers = -1;
  }
  if (small > 0 && (mip->cut_switches.covers >= 0 || mip->cut_switches.switch_2075 >= 0)) {
    // The count is capped before the cast, since a value such as 3e9 would not fit an int.
    if ((st = cut_build_enum_cover_table(env, lp, mip, static_cast<int>(std::min<int64_t>(small, 2000000000)),
                                         small_items)))
      return st;
  }
  return 0;
}
