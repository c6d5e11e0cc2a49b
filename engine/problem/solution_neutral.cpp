// solution_neutral: stand-ins for the MIP services that the solution readers
// call, for a build in which no MIP object can exist yet: no problem holds a MIP
// solution or an incumbent.  Each definition is weak: the MIP area's own
// definition replaces it at link time.
#include <cstddef>

#include "runtime/env.h"
#include "runtime/error.h"
#include "problem/load.h"
#include "runtime/mem.h"
#include "problem/mipquery.h"
#include "problem/miputil.h"
#include "problem/ouris.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int mip_has_mip_solution(const vrnlp *) { return 0; }
NEUTRAL int mip_has_incumbent(const vrnlp *, int, IncumbentHolder **holder) {
  if (holder) *holder = nullptr;
  return 0;
}
NEUTRAL int mip_incumbent_has_values(const IncumbentHolder *) { return 0; }
NEUTRAL int mip_status_is_relaxed(const vrnlp *) { return 0; }
NEUTRAL int mip_solution_primal_feasible(const vrnlp *) { return 0; }
NEUTRAL int mip_solution_dual_feasible(const vrnlp *) { return 0; }
NEUTRAL int mip_get_incumbent_values(Environment *, vrnlp *, double *, double *, double *, int, int, int, int) {
  return VRNERR_NO_SOLN;
}
