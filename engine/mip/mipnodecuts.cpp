// mipnodecuts: the cut rounds at a fractional node (see mipnodecuts.h).
#include "mip/mipnodecuts.h"

#include <algorithm>

#include "cuts/cuts.h"
#include "mip/mipbranch.h"
#include "mip/mipincumbent.h"
#include "mip/mipnodesolve.h"
#include "mip/mipobject.h"
#include "mip/miprootcuts.h"
#include "mip/mipsearch.h"
#include "mip/mipsepround.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// A family's setting as the node rounds read it, by family index (the bit of
// the separation round); families without a node setting read -1.
int family_setting(const MipObject *mip, int k) {
  const MipCutSwitches &w = mip->cut_switches;
  switch (k) {
    case 0: return w.covers;
    case 1: return w.gub_covers;
    case 2: return w.flow_covers;
    case 3: return w.cliques_cuts;
    case 5: return w.mir_cuts;
    case 6: return w.flow_paths;
    case 8: return w.implied_bounds;
    case 9: return w.zerohalf_cuts;
    case 10: return w.mcf_cuts;
    case 11: return w.switch_2075;
    case 12: return w.switch_2080;
    default: return -1;
  }
}

// The gating level a family waits for when its setting does not force it
// (0: never gated on).
int gate_level(int k, int setting) {
  switch (k) {
    case 0:
    case 8:
    case 12: return setting == 0 ? 1 : 0;
    case 5: return setting == 0 || setting == 1 ? 2 : 0;
    case 9: return setting == 0 ? 3 : 0;
    default: return 0;
  }
}

// The families of the node's first round.
uint32_t family_word(Environment *env, const MipObject *mip, const MipSearchRecord *rec) {
  const int h2157 = env->mip_params->unassigned_2157;
  const bool level1 = h2157 >= 0 && rec->node_counter >= 5;
  const bool levels[4] = {false, level1, level1 && h2157 >= 2, level1 && h2157 >= 3};
  uint32_t word = 0;
  for (int k : {0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 12}) {
    const int setting = family_setting(mip, k);
    if (setting > 1) {
      word |= 1u << k;
      continue;
    }
    const int level = gate_level(k, setting);
    if (level > 0 && levels[level] && mip_gate_cut_family(rec, k)) word |= 1u << k;
  }
  // Flow covers are reached through the MIR/flow separator.
  if (word & SEP_FLOW_COVERS) word = (word & ~SEP_FLOW_COVERS) | SEP_MIR_FLOW;
  // The user's cuts are offered again once anything else runs.
  if (word && mip->cut_set_2 && cut_cutset_live_count(mip->cut_set_2) > 0) word |= SEP_USER_CUTS;
  if (word && mip->cut_set_1 && cut_cutset_live_count(mip->cut_set_1) > 0) word |= SEP_REJECTED_CUTS;
  return word;
}

}  // namespace

int mip_gate_cut_family(const MipSearchRecord *rec, int k) {
  if (k < 0 || k >= 32) return 0;
  const int64_t step = rec->cut_family_failures[k] / 10 + 1;
  return rec->dives_ended % step == 0 ? 1 : 0;
}

int mip_node_cut_rounds(Environment *env, const NodeCutArgs *a, MipSearchRecord *rec, NodeLpFailure *failure,
                        int full_rounds, int64_t *iterations, int *state, int *installed) {
  *installed = 0;
  const MipParams *mp = env->mip_params;
  MipObject *mip = a->mip;
  CutPool *pool = mip->transformed_cuts;
  vrnlp *lp = a->node_lp;
  if (*state != MIP_STATE_FRACTIONAL || mp->cutpass < 0 || !pool || !pool->shared || !full_rounds) return 0;
  if (lp->data->nrows >= mip->cut_row_limit) return 0;
  uint32_t word = family_word(env, mip, rec);
  if (word == 0) return 0;
  const MipCutSwitches &sw = mip->cut_switches;
  const int mir_mode = sw.flow_covers == 2 ? (sw.mir_cuts == 2 ? 3 : 1) : 2;
  int st = 0;
  SeparationContext *ctx = nullptr;
  if ((st = cut_create_sep_context(env, &ctx, a->problem, lp, mip, 1, 1))) return st;
  int remaining = static_cast<int>(std::clamp<int64_t>(
      static_cast<int64_t>(mip->cut_row_limit_2) - lp->data->nrows, 0, 2100000000));
  int64_t nnz_room = mip->cut_nonzero_limit - lp_get_numnz(env, lp, &st);
  nnz_room = std::max<int64_t>(nnz_room, 0);
  SeparationRound round{a->user_problem, a->problem, lp, mip, rec, ctx, a->slot, a->worker, 0, 0,
                        mp->aggcutlim, mir_mode};
  CutSet *slot = cut_slot_cutset(pool, a->slot);
  // Family 8 first, then the others in order; each counts a try, and its
  // failures restart when it found cuts.
  const int order[] = {8, 0, 1, 3, 5, 6, 9, 10, 11, 12};
  for (int k : order) {
    if (st) break;
    const uint32_t bit = 1u << k;
    if (!(word & bit)) continue;
    const int before = slot ? cut_cutset_live_count(slot) : 0;
    st = mip_run_separators(env, &round, bit, mp->eachcutlim, &remaining, &nnz_room, nullptr);
    if (st) break;
    const int found = (slot ? cut_cutset_live_count(slot) : 0) - before;
    if (found > 0) {
      rec->cut_family_failures[k] = 0;
      rec->cut_family_successes[k] += 1;
    } else {
      rec->cut_family_failures[k] += 1;
    }
  }
  if (!st && (word & (SEP_USER_CUTS | SEP_REJECTED_CUTS)))
    st = mip_run_separators(env, &round, word & (SEP_USER_CUTS | SEP_REJECTED_CUTS), mp->eachcutlim, &remaining,
                            &nnz_room, nullptr);
  cut_free_sep_context(env, &ctx);
  if (st) {
    cut_pool_clear_slot(env, pool, a->slot);
    return st;
  }
  if (!slot || cut_cutset_live_count(slot) == 0) return 0;
  // The new cuts into the pool and the LP (with the pool's cuts this LP
  // lacks), the node LP solved and classified again.
  const int rows_before = lp->data->nrows;
  if ((st = cut_merge_slot_into_pool(env, pool, a->slot, &rec->cut_active_position, nullptr))) return st;
  if ((st = cut_install_cuts_as_rows(env, lp, pool, a->slot))) return st;
  *installed = lp->data->nrows - rows_before;
  if (*installed > 0) cut_type_count_add(pool, CUT_NODE, *installed);
  if (*installed == 0) return 0;
  int64_t its = 0, work = 0;
  st = mip_solve_node_lp(env, mip, lp, a->holder, nullptr, a->ctype, 2, failure, &its, &work, &rec->lp_objective,
                         rec->lp_x);
  *iterations += its;
  mip->subproblem_status = lp->solnstat;
  if (st) return st;
  const double cutoff = mip_get_cutoff(env, mip->incumbent);
  st = mip_classify_node_lp(env, mip, lp, a->holder, nullptr, a->ctype, cutoff, nullptr, nullptr, state);
  mip_record_applied_cuts(mip);
  return st;
}
