// farkas_rounding: rounding with infeasibility cuts (see farkas_rounding.h).
#include "mip/heur/farkas_rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mip/cuts/sep_farkas.h"
#include "mip/heur/common.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/structure/lp_bounds.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// Alternates two solves of the same node LP: one under the node's bounds, which yields the point
// x, and one with the non-continuous columns fixed at the rounding of x. A pass leads to another
// only when the fixed LP fails and the separator adds a row, so the LP rounded next differs from
// the last. Breaks carry their outcome in st, which stays 0 when the heuristic merely gives up,
// and they all meet at the cleanup after the loop.
int heur_farkas_rounding(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                         MipCallbackData *data, MipNode *node, int *found, double *objective, int thread_slot) {
  if (found) *found = 0;
  if (objective) *objective = 1e75;
  MipSearchRecord *rec = holder ? holder->search : nullptr;
  if (!rec || !mip || !mip->incumbent || !problem->data->ctype) return 0;
  const ProblemData *d = problem->data;
  const int n = node_lp->data->ncols;
  const double cutoff = mip_get_cutoff(env, mip->incumbent);
  // The size is at least 1 because a null pointer is read as out of memory below.
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  int32_t *cols = mem_alloc_n<int32_t>(env, std::max(n, 1));
  char *senses = mem_alloc_n<char>(env, std::max(n, 1));
  double *vals = mem_alloc_n<double>(env, std::max(n, 1));
  int st = x && cols && senses && vals ? 0 : VRNERR_NO_MEMORY;
  HeurNodePack pack{};
  bool packed = false;
  uint64_t work = 0;
  for (int pass = 0; !st && pass < 100; ++pass) {
    double z = 1e75;
    if ((st = heur_solve_node_lp(env, mip, problem, node_lp, holder, data, &z, x)) || !lp_is_optimal(node_lp)) break;
    if (!packed) {
      if ((st = heur_pack_node_lp(env, node_lp, rec, &pack))) break;
      packed = true;
    }
    if (z < cutoff) {
      int got = 0;
      double obj = 1e75;
      if ((st = heur_try_if_integral(env, mip, problem, node_lp, holder, data, x, rec->integrality_tolerance, &z,
                                     nullptr, &got, &obj, thread_slot)))
        break;
      if (got) {
        if (found) *found = 1;
        // The loop goes on after an accepted point, so the minimum keeps the best objective over
        // the passes.
        if (objective) *objective = std::min(*objective, obj);
      }
    }
    int k = 0;
    for (int j = 0; j < n; ++j) {
      if (d->ctype[j] == 'C') continue;
      cols[k] = j;
      senses[k] = 'B';
      // Halves go up: 2.5 gives 3 and -2.5 gives -2. Sense B sets both bounds, which fixes the
      // column.
      vals[k++] = std::floor(x[j] + 0.5);
    }
    work += static_cast<uint64_t>(n);
    if (k > 0 && (st = mip_apply_bound_changes(env, node_lp, k, cols, senses, vals,
                                                static_cast<const IndicatorSet *>(d->indicators), nullptr, nullptr)))
      break;
    // No point is fetched here: x must still hold the unrounded LP solution for the separation
    // below.
    if ((st = heur_solve_node_lp(env, mip, problem, node_lp, holder, data, &z, nullptr))) break;
    if (node_lp->solnstat != VRN_STAT_INFEASIBLE && node_lp->solnstat != VRN_STAT_ABORT_OBJ_LIM) break;
    const int rows = node_lp->data->nrows;
    if ((st = cut_separate_farkas(env, problem, node_lp, x, rec, mip, mip->transformed_cuts, thread_slot, 1))) break;
    if (node_lp->data->nrows <= rows) break;
    // The node's bounds come back; the new cut rows stay.
    if ((st = heur_restore_node_lp(env, problem, mip, node_lp, holder, data, d->ctype, d->sos,
                                   static_cast<const IndicatorSet *>(d->indicators), node, 0, 0)))
      break;
    work += 1;
  }
  clk_charge(env_counter(env), work);
  if (packed) {
    // A break can leave the rounded bounds in place, so the restore also runs after an error, with
    // st passed through both calls.
    st = heur_restore_node_lp(env, problem, mip, node_lp, holder, data, d->ctype, d->sos,
                              static_cast<const IndicatorSet *>(d->indicators), node, 0, st);
    st = heur_release_node_pack(env, mip, problem, holder, data, &pack, st);
  }
  mem_free(env->allocator, &x);
  mem_free(env->allocator, &cols);
  mem_free(env->allocator, &senses);
  mem_free(env->allocator, &vals);
  return st;
}
