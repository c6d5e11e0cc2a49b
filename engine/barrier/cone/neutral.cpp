// neutral: the cone blocks of the normal matrix for a build without them:
// no cone row structure is built and no rank-one vector is refreshed, so the
// normal matrix holds only the diagonal weights of its columns and slacks.
// Each definition is a weak stand-in (runtime/neutral.h).
#include "barrier/barrier.h"
#include "barrier/cone/cone.h"
#include "runtime/runtime.h"

NEUTRAL int qc_build_cone_rows(Environment *, BarrierWorkspace *) { return 0; }
NEUTRAL int qc_refresh_cone_vectors(Environment *, BarrierWorkspace *) { return 0; }
