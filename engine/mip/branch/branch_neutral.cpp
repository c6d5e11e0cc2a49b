// branch_neutral: the neutral answers of the branching services built later.
// Dual penalties: the branching's one-pivot estimates are not built yet; every
// penalty is 0 (no estimate), so the separators that rank by them keep the
// candidates' order and tighten no bound from them.  Each definition is a weak
// stand-in (runtime/neutral.h).
#include <cstdint>

#include "mip/branch/branching.h"
#include "runtime/runtime.h"

NEUTRAL int brn_dual_penalties(Environment *, vrnlp *, int count, const int32_t *, const double *, double *down,
                               double *up, double, double, double) {
  for (int k = 0; k < count; ++k) down[k] = up[k] = 0.0;
  return 0;
}
