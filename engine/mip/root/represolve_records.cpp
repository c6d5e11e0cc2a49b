// represolve_records: presolving the presolved problem of a mixed-integer problem
// again and composing the two presolve records (see represolve.h).
//
// The composition keeps the intermediate problem P with its own record
// (mapping P to the newest presolved problem V) in the outer record's chain
// slot, with the outer record's own maps into P beside it.  The outer maps
// become the composed ones (an original column or row goes straight to V or
// to the code of the presolve that removed it), V becomes the outer record's
// presolved problem, and the crush and uncrush of x pass through P's record.
#include <algorithm>
#include <cstring>

#include "mip/pools/cut_pool.h"
#include "mip/pools/cut_index_list.h"
#include "mip/records/object.h"
#include "mip/presolve/road.h"
#include "mip/root/represolve.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// The outer record's maps followed through the inner record's (a column or
// row of the loaded problem goes straight to the newest problem or to the
// code of the presolve that removed it), its presolved problem the inner
// one's, the reduction counters added; the derived maps are rebuilt on
// first use.
void follow_inner(Environment *env, PresolveRecord *outer, const PresolveRecord *inner) {
  const int n = outer->orig_cols, m = outer->orig_rows;
  for (int j = 0; j < n; ++j) {
    const int k = outer->maps.col_map[j];
    if (k < 0) continue;
    int c = k < inner->orig_cols ? inner->maps.col_map[k] : -5;
    // Codes -1, -6 and -2, -7 name a bound the column had when the inner
    // presolve began; the composed code keeps them only where that is the
    // bound the outer record had at its own setup.  Otherwise the column is
    // fixed at a value the outer record does not hold (-3).
    if (const int side = pre_code_setup_bound(c)) {
      const bool same = inner->orig_lb && outer->orig_lb && k < inner->orig_struct_cols &&
                        j < outer->orig_struct_cols &&
                        (side < 0 ? inner->orig_lb[k] == outer->orig_lb[j] : inner->orig_ub[k] == outer->orig_ub[j]);
      if (!same) c = -3;
    }
    outer->maps.col_map[j] = c;
  }
  for (int i = 0; i < m; ++i) {
    const int r = outer->maps.row_map[i];
    if (r >= 0) outer->maps.row_map[i] = r < inner->orig_rows ? inner->maps.row_map[r] : -1;
  }
  for (int o = 0; o < outer->sos_map_len; ++o) {
    const int v = outer->sos_map[o];
    outer->sos_map[o] = v >= 0 && inner->sos_map && v < inner->sos_map_len ? inner->sos_map[v] : -1;
  }
  outer->reduced = inner->reduced;
  outer->rows_removed += inner->rows_removed;
  outer->cols_removed += inner->cols_removed;
  outer->substitutions += inner->substitutions;
  outer->bound_changes += inner->bound_changes;
  outer->coefs_changed += inner->coefs_changed;
  post_free_crush_maps(env, outer);
  mem_free(env->allocator, &outer->fixed_values);
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(n + m));
}

// Composes the record of P (presolved again, presolved problem V) into lp's.
// A record composed before keeps its intermediate problem: the new record
// is composed into that one's first (so that crush and uncrush pass through
// every level), then lp's maps follow.
int compose(Environment *env, vrnlp *lp, vrnlp *P) {
  PresolveRecord *outer = lp->presolve, *inner = P->presolve;
  if (outer->chain) {
    if (int st = compose(env, outer->chain, P)) return st;
    follow_inner(env, outer, inner);
    return 0;
  }
  const int n = outer->orig_cols, m = outer->orig_rows;
  int *cmap = mem_alloc_n<int>(env, std::max(n, 1)), *rmap = mem_alloc_n<int>(env, std::max(m, 1));
  if (!cmap || !rmap) {
    mem_free(env->allocator, &cmap);
    mem_free(env->allocator, &rmap);
    return VRNERR_NO_MEMORY;
  }
  // The outer record's own maps into P stay with the chain.
  std::memcpy(cmap, outer->maps.col_map, sizeof(int) * static_cast<size_t>(n));
  std::memcpy(rmap, outer->maps.row_map, sizeof(int) * static_cast<size_t>(m));
  follow_inner(env, outer, inner);   // the chain's record keeps pointing to V too (see the free)
  outer->chain = P;
  outer->chain_col_map = cmap;
  outer->chain_row_map = rmap;
  outer->merged = 1;
  return 0;
}

}  // namespace

int pre_represolve_mip(Environment *env, vrnlp *lp, vrnlp *presolved, double *fraction) {
  if (!env || !lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (lp->probtype == LP_PROB_FIXEDMILP) return 1023;
  if (!lp_is_mip(lp)) return VRNERR_NOT_MIP;
  vrnlp *P = presolved;
  if (!P) {
    if (!lp->presolve) return pre_mip_presolve(env, lp, 0, nullptr);
    P = lp->presolve->reduced;
    if (!P) return 0;
    if (!lp_is_mip(P)) return VRNERR_NOT_MIP;
  } else {
    if (!lp_is_mip(P)) return VRNERR_NOT_MIP;
    if (!lp->presolve || !lp->presolve->reduced || lp->presolve->reduced->data->ncols != P->data->ncols) return 9013;
  }
  if (P->presolve) return 9013;
  // Only the presolved problem the record holds is composed.
  if (P != lp->presolve->reduced) return 9013;
  LpParams *params = env->lp_params;
  MipParams *mparams = env->mip_params;
  const int32_t prelinear = params->prelinear, merge_rows = params->parallel_row_merge;
  const int32_t aggregation = mparams->aggregation_level;
  // A problem that holds cuts is presolved again with linear reductions only.
  const MipObject *pm = P->mip ? P->mip->mip_object : nullptr;
  if (pm && pm->transformed_cuts) {
    const CutPool *pool = pm->transformed_cuts;
    const CutSet *slot = cut_slot_cutset(const_cast<CutPool *>(pool), 0);
    if ((pool->active && pool->active->count > 0) || (slot && cut_cutset_live_count(slot) > 0)) params->prelinear = 0;
  }
  int st = pre_mip_presolve(env, P, 1, fraction);
  params->prelinear = prelinear;
  params->parallel_row_merge = merge_rows;
  mparams->aggregation_level = aggregation;
  if (st) return st;
  // Nothing reduced: P stays the presolved problem.  Everything reduced: the
  // composed record has no presolved problem, and the values presolve gave
  // every column are the answer (P keeping a record of its own would be
  // searched as if it had none, and presolved again it would refuse).
  if (!P->presolve) return 0;
  // What P's MIP object learnt goes into the newest problem before the
  // records are composed.
  if ((st = mip_carry_structure_forward(env, P, P->presolve->reduced))) return st;
  return compose(env, lp, P);
}
