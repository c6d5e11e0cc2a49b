// crosscb: the items the crossovers answer to the LP callback (see
// crosscb.h).
#include "lpopt/crosscb.h"

#include <cstdint>

#include "problem/problem.h"
#include "runtime/runtime.h"

// Copies one crossover count from the problem's solution info into result, which must point to an
// int64_t; on 1006 or 1003 nothing is written.
int opt_cross_callback_info(Environment *, CallbackInfoData *data, int wherefrom, int which, void *result) {
  const vrnlp *lp = data->problem;
  if (!lp || !lp->solinfo) return 1006;
  const SolutionInfo *si = lp->solinfo;
  int64_t v;
  switch (which) {
    case 8: case 21: v = si->cross_ppush; break;
    case 9: case 22: v = si->cross_pexch; break;
    case 10: case 23: v = si->cross_dpush; break;
    case 11: case 24: v = si->cross_dexch; break;
    case 12:
      // Item 12 has no per-crossover twin, so wherefrom decides: 5 reads the dual superbasics,
      // other values the primal ones.
      v = wherefrom == 5 ? si->dual_superbasics.count : si->primal_superbasics.count;
      break;
    default:
      return 1003;
  }
  *static_cast<int64_t *>(result) = v;
  return 0;
}
