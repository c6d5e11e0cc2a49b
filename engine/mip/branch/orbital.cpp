// orbital: orbital branching (see orbital.h).
#include "mip/branch/orbital.h"

#include <cmath>

#include "mip/records/bound_changes.h"
#include "mip/records/object.h"
#include "mip/tree/node.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"

int sym_orbital_branching(Environment *env, vrnlp *lp, vrnlp *node_lp, ChildBranch *branches, int nbranches,
                          const char *ctype, int64_t *fixed) {
  if (fixed) *fixed = 0;
  if (!lp->mip || !ctype) return 0;
  // Symmetry level 5 hands the tree a search without orbital branching
  // (problems with SOS sets or GUB links keep it).
  const MipObject *object = lp->mip->mip_object;
  if (env->mip_params->symmetry == 5 && !lp->data->sos && !(object && object->gub_links.current)) return 0;
  const auto *g = static_cast<const SymmetryGroup *>(lp->mip->symmetry.current);
  if (!sym_has_group(g)) return 0;
  const ProblemData *d = node_lp->data;
  const double *lb = d->lb, *ub = d->ub;
  // The node LP may hold its bounds scaled: they are compared unscaled.
  const double *scale = lp_is_scaled(node_lp) ? d->colscale_applied : nullptr;
  int st = 0;
  int64_t added = 0;
  void *block = nullptr;
  for (int k = 0; k < nbranches && !st; ++k) {
    ChildBranch &b = branches[k];
    const int32_t j = b.column;
    if (b.kind != 'D' || j < 0 || j >= g->column_count || j >= d->ncols || g->column_start[j] == g->column_start[j + 1])
      continue;
    // Binaries and general integers, in any group: the orbit under the
    // exchanges that keep the node's bounds is what makes the down child's
    // bound valid, whatever the other columns of the pattern rows are.
    if (ctype[j] != 'I' && ctype[j] != 'B') continue;
    if (!block && (st = mem_take_scratch_block(env, env->scratch, &block,
                                               sizeof(int32_t) * (static_cast<size_t>(g->column_count) + 1), 0)))
      break;
    auto *orbit = static_cast<int32_t *>(block);
    int64_t end = 0;
    // Only exchanges that keep the node's bounds: both bounds agree at every
    // position of the two exchanged rows, so a solution of the node with an
    // orbit column above the down branch's bound has an image of the same
    // objective in the up child.
    if ((st = sym_orbit_images(env, g, lb, ub, nullptr, scale, 1, &j, orbit, &end, nullptr))) break;
    // The down branch's bound of j itself (as the child gets it).
    const double bound = ctype[j] == 'B' ? 0.0 : std::floor(b.value + 1e-10);
    for (int64_t q = 0; q < end && !st; ++q) {
      const int32_t c = orbit[q];
      if (c == j || c >= d->ncols || ctype[c] != ctype[j]) continue;
      const double u = scale ? ub[c] / scale[c] : ub[c], l = scale ? lb[c] / scale[c] : lb[c];
      if (!(u > bound + 1e-10) || l > bound + 1e-10) continue;
      if (!b.bound_changes && !(b.bound_changes = mip_bdchg_create(env, &st))) break;
      st = mip_bdchg_add(env, b.bound_changes, c, 'U', ctype[c], bound);
      ++added;
    }
  }
  if (block) mem_return_scratch_block(env->scratch, &block);
  if (fixed) *fixed = added;
  return st;
}
