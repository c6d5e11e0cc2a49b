// round: one round of cut separation (see round.h).
#include "mip/cuts/round.h"
#include "mip/cuts/sep_indicator_cover.h"
#include "mip/cuts/sep_pair_cover.h"
#include "mip/cuts/sep_rlt.h"

#include <algorithm>
#include <atomic>

#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/pools/cut_reference.h"
#include "mip/cuts/sep_gomory_frac.h"
#include "mip/cuts/sep_mir_flow.h"
#include "mip/cuts/sep_tighten.h"
#include "mip/cuts/sep_bqp.h"
#include "mip/cuts/sep_rlt.h"
#include "mip/cuts/sep_implied_bound.h"
#include "mip/node/lazy.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int kTallyTypes = 31;
// Per root flag and cut type: calls, cuts added, work units, wall nanoseconds.
std::atomic<int64_t> g_calls[2][kTallyTypes], g_added[2][kTallyTypes], g_nanos[2][kTallyTypes];
std::atomic<uint64_t> g_work[2][kTallyTypes];

// Counts one separator call of a search at depth 0.
void tally(const Environment *env, const SeparationRound *r, int type, int added, uint64_t work, double seconds) {
  if (env->sub_mip_depth != 0 || type < 0 || type >= kTallyTypes) return;
  const int k = r->root ? 1 : 0;
  g_calls[k][type].fetch_add(1, std::memory_order_relaxed);
  g_added[k][type].fetch_add(added, std::memory_order_relaxed);
  g_work[k][type].fetch_add(work, std::memory_order_relaxed);
  g_nanos[k][type].fetch_add(static_cast<int64_t>(seconds * 1e9), std::memory_order_relaxed);
}

// The budget of a round: the caller's two counters and the cap of one call.
struct Budget {
  int cuts;
  int64_t nnz;
  int cap;
  int each() const { return std::min(cuts, cap); }
};

// The global column bounds that exclude the reference point (0 without one).
int bound_violations(const SeparationRound *r) {
  if (!cut_reference_active() || !r->mip->lower_bounds || !r->mip->upper_bounds) return 0;
  return cut_reference_bound_violations(r->mip->lower_bounds, r->mip->upper_bounds, r->mip->slack_base);
}

// Subtracts a separator's yield from the budget; with a reference point set,
// the global column bounds are checked when the separator made more of them
// exclude the point than there were before it ran (`before`).
int settle(Environment *env, const SeparationRound *r, Budget *b, int st, int type, int added, int64_t nnz,
           int before) {
  if (st) return st;
  b->cuts -= added;
  b->nnz -= nnz;
  if (before >= 0 && bound_violations(r) > before)
    cut_reference_check_bounds(env, type, r->mip->lower_bounds, r->mip->upper_bounds, r->mip->slack_base);
  return 0;
}

// Offers the live cuts of a MIP-object cut set to the slot (efficacy 0.1).
int offer_set(Environment *env, const SeparationRound *r, CutSet *set, Budget *b, int type) {
  if (!set || cut_cutset_live_count(set) < 1) return 0;
  CutSet *slot = cut_slot_cutset(r->mip->transformed_cuts, r->slot);
  const double *x = r->search ? r->search->lp_x : nullptr;
  if (!slot || !x) return 0;
  int added = 0, found = 0;
  int64_t nnz = 0;
  const int st = cut_separate_from_cutset(env, set, x, b->each(), b->nnz, slot, 0.1, &added, &nnz, &found);
  return settle(env, r, b, st, type, added, nnz, -1);
}

}  // namespace

SeparatorTally mip_separator_tally(int root, int type) {
  if (type < 0 || type >= kTallyTypes) return SeparatorTally{0, 0, 0, 0.0};
  const int k = root ? 1 : 0;
  return SeparatorTally{g_calls[k][type].load(), g_added[k][type].load(), g_work[k][type].load(),
                        static_cast<double>(g_nanos[k][type].load()) * 1e-9};
}

int mip_run_separators(Environment *env, const SeparationRound *r, uint32_t flags, int cap, int *remaining_cuts,
                       int64_t *remaining_nnz, LandpState *landp) {
  Budget b{*remaining_cuts, *remaining_nnz, cap};
  MipObject *mip = r->mip;
  CutPool *pool = mip->transformed_cuts;
  const int slot = r->slot;
  vrnlp *up = r->user_problem, *pb = r->problem, *lp = r->node_lp;
  MipSearchRecord *s = r->search;
  SeparationContext *ctx = r->ctx;
  int32_t *landp_columns = nullptr;
  int landp_count = 0;
  int st = 0;
  int added = 0;
  int64_t nnz = 0;
  // Each step: the call, then the budget settles (a failure returns at once).
  const bool checking = cut_reference_active() != 0;
  if (s) ++s->separation_rounds;
#define SEPARATE(type, call)                                            \
  do {                                                                  \
    added = 0;                                                          \
    nnz = 0;                                                            \
    const int before = checking ? bound_violations(r) : -1;             \
    const uint64_t work0 = env_counter(env)->count;                     \
    const double wall0 = clk_wall_seconds();                            \
    st = (call);                                                        \
    tally(env, r, (type), added, env_counter(env)->count - work0,       \
          clk_wall_elapsed_since(wall0));                               \
    st = settle(env, r, &b, st, (type), added, nnz, before);            \
    if (st) goto done;                                                  \
  } while (0)

  // Benders cuts of a master's node point, first: they bound its eta columns.
  if (mip->benders_master && s && s->lp_x && pool)
    SEPARATE(CUT_BENDERS, cut_separate_benders(env, mip, pb, s, s->lp_x, cut_slot_cutset(pool, slot), b.each(),
                                               b.nnz, &added, &nnz));
  if ((flags & SEP_COVERS))
    SEPARATE(CUT_ENUMCOVER, cut_separate_enum_cover(env, up, pb, lp, mip, s, ctx, pool, slot, b.each(), b.nnz,
                                                    &added, &nnz));
  if (flags & (SEP_COVERS | SEP_GUB_COVERS | SEP_LOCAL_COVERS))
    SEPARATE(CUT_COVER, cut_separate_covers(env, up, pb, lp, mip, s, ctx, pool, slot, b.each(), b.nnz,
                                            (flags & SEP_COVERS) != 0, (flags & SEP_GUB_COVERS) != 0,
                                            (flags & SEP_LOCAL_COVERS) != 0, mip->row_count, &added, &nnz));
  // Covers whose literals the indicators imply (through the implication store).
  if ((flags & SEP_COVERS) && mip_indicator_set_of(pb) && mip_indicator_set_of(pb)->count > 0 && s && s->lp_x)
    SEPARATE(CUT_COVER, mip_separate_indicator_covers(env, pb, mip, s->lp_x, b.each(), b.nnz, pool, slot, &added,
                                                      &nnz));
  // GCS cuts only while the slot holds no cover cut (the covers above found
  // none this round).
  if ((flags & SEP_GCS) && cut_slot_type_count(pool, slot, CUT_COVER) == 0)
    SEPARATE(CUT_GCS, cut_separate_gcs(env, up, pb, lp, mip, s, ctx, pool, slot, b.each(), b.nnz, &added, &nnz));
  if (flags & SEP_CLIQUES)
    SEPARATE(CUT_CLIQUE, cut_separate_cliques(env, up, pb, lp, mip, s, ctx, pool, slot, b.each(), b.nnz, &added,
                                              &nnz));
  if ((flags & SEP_IMPLIED_BOUNDS) && r->root)
    SEPARATE(CUT_IMPLBD, cut_separate_alldiff(env, up, pb, lp, mip, s, ctx, pool, slot, b.each(), b.nnz, &added,
                                              &nnz));
  if (flags & (SEP_IMPLIED_BOUNDS | SEP_LOCAL_IMPLIED))
    SEPARATE(CUT_IMPLBD, cut_separate_implied_bounds(env, pb, lp, mip, ctx, s, b.each(), b.nnz,
                                                     static_cast<int>(flags), slot, &added, &nnz));
  if (flags & SEP_ZEROHALF)
    SEPARATE(CUT_ZEROHALF, cut_separate_zerohalf(env, up, pb, lp, mip, s, ctx, pool, slot, b.each(), b.nnz, r->root,
                                                 &added, &nnz));
  // Covers from the sum of two rows over signed linked columns (root only,
  // with the MIR family: each is a rounded two-row aggregation).
  if ((flags & SEP_MIR_FLOW) && r->root && r->pair_covers && s && s->lp_x)
    SEPARATE(CUT_MIR, cut_separate_pair_covers(env, pb, mip, r->pair_covers, s->lp_x, pool, slot, b.each(), b.nnz,
                                               &added, &nnz));
  if (flags & SEP_MIR_FLOW)
    SEPARATE(CUT_MIR, cut_separate_mir_flow(env, pb, lp, s, mip, ctx, b.each(), b.nnz, r->mir_mode,
                                            r->aggregation_limit, pool, slot, r->node_value, &added, &nnz));
  if (flags & SEP_FLOW_PATHS)
    SEPARATE(CUT_FLOWPATH, cut_separate_flow_path(env, up, pb, lp, mip, s, ctx, pool, slot, b.each(), b.nnz,
                                                  &added, &nnz));
  if (flags & SEP_MCF)
    SEPARATE(CUT_MCF, cut_separate_mcf(env, up, pb, lp, mip, s, ctx, pool, slot, b.each(), b.nnz, &added, &nnz));
  if (flags & SEP_TIGHTEN)
    SEPARATE(CUT_TIGHTEN, heur_separate_tighten_cuts(env, pb, s, mip, b.each(), b.nnz, pool, slot, &added, &nnz));
  if (flags & SEP_OBJ_DISJUNCTION)
    SEPARATE(CUT_OBJDISJ, cut_separate_objective_disjunction(env, up, pb, lp, mip, s, ctx, pool, 0, b.each(),
                                                             b.nnz, &added, &nnz));
  if (flags & SEP_DISJUNCTIVE)
    SEPARATE(CUT_DISJ, cut_separate_disjunctive(env, up, pb, lp, mip, s, ctx, pool, slot, b.each(), b.nnz,
                                                r->node_value, &added, &nnz));
  if (flags & SEP_GOMORY) {
    if ((flags & SEP_LANDP) && mip->cut_switches.liftproj_cuts < 3 && !r->qcp) {
      const int n = std::max(mip->slack_base, 1);
      landp_columns = mem_alloc_n<int32_t>(env, n);
      if (!landp_columns) {
        st = VRNERR_NO_MEMORY;
        goto done;
      }
    }
    SEPARATE(CUT_FRAC, cut_separate_gomory(env, up, pb, lp, mip, s, ctx, pool, slot, b.each(), b.nnz, r->node_value,
                                           r->root, landp_columns, landp_columns ? &landp_count : nullptr, &added,
                                           &nnz));
  }
  if (flags & SEP_LANDP)
    SEPARATE(CUT_LANDP, cut_separate_landp(env, up, pb, lp, mip, s, ctx, pool, slot, b.each(), b.nnz, landp,
                                           landp_columns, landp_columns ? landp_count : 0, &added, &nnz));
  // BQP and RLT cuts of a problem with product columns: global into the slot
  // in the root cut loop, local cuts of the node elsewhere.
  if (flags & SEP_BQP)
    SEPARATE(CUT_BQP, qc_separate_bqp_cuts(env, pb, lp, mip, ctx, s, b.each(), b.nnz, r->root ? pool : nullptr, slot,
                                           &added, &nnz));
  if (flags & SEP_RLT)
    SEPARATE(CUT_RLT, qc_separate_rlt_cuts(env, pb, lp, mip, ctx, s, b.each(), b.nnz, pool, slot, r->root, &added,
                                           &nnz));
  if (flags & SEP_USER_CUTS) {
    if ((st = offer_set(env, r, mip->cut_set_2, &b, CUT_USER))) goto done;
  }
  if (flags & SEP_REJECTED_CUTS) {
    if ((st = offer_set(env, r, mip->cut_set_1, &b, CUT_USER))) goto done;
  }
#undef SEPARATE
done:
  if (landp_columns) mem_free(env->allocator, &landp_columns);
  *remaining_cuts = b.cuts;
  *remaining_nnz = b.nnz;
  return st;
}
