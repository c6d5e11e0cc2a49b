// mipswitch: moving the node LP between nodes (see mipswitch.h).
#include "mip/mipswitch.h"

#include <algorithm>

#include "mip/mipbdchg.h"
#include "mip/mipnode.h"
#include "mip/mipnodebounds.h"
#include "mip/mippack.h"
#include "mip/mipsearch.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// Undoes the bound changes of the node the LP stands at, then unpacks the target and applies its
// own. The search record's change list links the two halves: it must match the LP's deviations
// from the global bounds, because the next switch resets only the columns listed there.
int mip_switch_lp_to_node(Environment *env, vrnlp *, MipObject *, vrnlp *lp, MipHolder *holder, const char *ctype,
                          const IndicatorSet *indicators, const double *global_lower, const double *global_upper,
                          MipNode *target, BoundChangeList *spare) {
  MipSearchRecord *s = holder->search;
  WorkCounter *counter = env_counter(env);
  int st = 0;
  // 1. Undo: the columns of the current list get their global bounds back.
  BoundChangeList *cur = s->changes;
  const int nc = mip_bdchg_count(cur);
  if (nc > 0) {
    mip_bdchg_clear(spare);
    // A 'B' entry resets two bounds, so nc entries can need up to 2 * nc places.
    if (mip_bdchg_capacity(spare) < 2 * nc && (st = mip_bdchg_reserve(env, spare, 2 * nc + 16))) return st;
    int k = 0;
    for (int i = 0; i < nc; ++i) {
      const int j = cur->column[i];
      const char sense = cur->sense[i];
      if (sense == 'L' || sense == 'B') {
        spare->column[k] = j;
        spare->sense[k] = 'L';
        spare->value[k++] = global_lower[j];
      }
      if (sense == 'U' || sense == 'B') {
        spare->column[k] = j;
        spare->sense[k] = 'U';
        spare->value[k++] = global_upper[j];
      }
    }
    spare->count = k;
    st = mip_set_bounds_exact(env, lp, k, spare->column, spare->sense, spare->value, indicators, nullptr, nullptr);
    clk_charge(counter, 3 * static_cast<uint64_t>(nc));
    mip_bdchg_clear(cur);
    if (st) return st;
  }
  if (!target) {
    lp_invalidate(env, lp, LPCHG_BOUNDS, counter);
    return 0;
  }
  // 3. The target's stored basis, warm start and bound changes.
  if (!s->changes && !(s->changes = mip_bdchg_create(env, &st))) return st;
  if ((st = mip_unpack_node(env, lp, s, ctype, target, 0))) return st;
  cur = s->changes;
  int k = 0;
  for (int i = 0; i < cur->count; ++i) {
    const int j = cur->column[i];
    char sense = cur->sense[i];
    const double v = cur->value[i];
    // With global bounds [0, 10], a lower bound of -1 or an upper bound of 12 would loosen the
    // column and is dropped.
    if (sense == 'L' && v < global_lower[j]) continue;
    if (sense == 'U' && v > global_upper[j]) continue;
    if (sense == 'B') {
      // Fixing at 12 in [0, 10] becomes a lower bound of 12, so the clash with the upper bound
      // stays visible instead of both bounds moving to 12.
      if (v > global_lower[j] && v > global_upper[j]) sense = 'L';
      else if (v < global_lower[j] && v < global_upper[j]) sense = 'U';
    }
    // Compacts in place; k never passes i, so no unread entry is overwritten.
    cur->column[k] = j;
    cur->sense[k] = sense;
    cur->value[k++] = v;
  }
  cur->count = k;
  clk_charge(counter, 3 * static_cast<uint64_t>(k) + 1);
  if (k > 0) st = mip_bdchg_apply_lp(env, lp, cur, indicators, nullptr, nullptr);
  return st;
}
