// orbital: orbital branching (see orbital.h).
#include "mip/branch/orbital.h"

#include "mip/records/bound_changes.h"
#include "mip/tree/node.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"

int sym_orbital_branching(Environment *env, vrnlp *lp, vrnlp *node_lp, ChildBranch *branches, int nbranches,
                          const char *ctype, int64_t *fixed) {
  if (fixed) *fixed = 0;
  if (!lp->mip || !ctype) return 0;
  // Symmetry level 5 hands the tree a search without orbital branching
  // (problems with SOS sets keep it).
  if (env->mip_params->symmetry == 5 && !lp->data->sos) return 0;
  const auto *g = static_cast<const SymmetryGroup *>(lp->mip->symmetry.current);
  if (!sym_has_group(g) || !g->all_binary) return 0;
  const double *lb = node_lp->data->lb, *ub = node_lp->data->ub;
  int st = 0;
  int64_t added = 0;
  void *block = nullptr;
  for (int k = 0; k < nbranches && !st; ++k) {
    ChildBranch &b = branches[k];
    const int32_t j = b.column;
    if (b.kind != 'D' || j < 0 || j >= g->column_count || ctype[j] != 'B' || g->column_start[j] == g->column_start[j + 1])
      continue;
    if (!block && (st = mem_take_scratch_block(env, env->scratch, &block,
                                               sizeof(int32_t) * (static_cast<size_t>(g->column_count) + 1), 0)))
      break;
    auto *orbit = static_cast<int32_t *>(block);
    int64_t end = 0;
    // Rows agree where every position has equal bounds: lb / ub is 0 for a
    // free binary, 1 for one fixed at 1, and no number (never equal) for one
    // fixed at 0.
    if ((st = sym_orbit_images(env, g, lb, nullptr, ub, 1, &j, orbit, &end, nullptr))) break;
    for (int64_t q = 0; q < end && !st; ++q) {
      const int32_t c = orbit[q];
      if (c == j || !(ub[c] > 0) || lb[c] > 0) continue;
      if (!b.bound_changes && !(b.bound_changes = mip_bdchg_create(env, &st))) break;
      st = mip_bdchg_add(env, b.bound_changes, c, 'U', 'B', 0.0);
      ++added;
    }
  }
  if (block) mem_return_scratch_block(env->scratch, &block);
  if (fixed) *fixed = added;
  return st;
}
