// distmip_neutral: stand-ins for the routines of the distributed master that
// are not part of the library yet (see runtime/neutral.h): each answers as if
// its service did nothing, or 1811.
#include "distmip/dmip.h"
#include "runtime/runtime.h"

NEUTRAL int dmip_tree_search(DistMipMaster *, int64_t, Stopwatch *, double) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int dmip_check_termination(DistMipMaster *) { return 0; }
NEUTRAL int dmip_grab_nodes(DistMipMaster *, DistMipSolver *, int64_t, int64_t *, double *) {
  return VRNERR_UNSUPPORTED_OPERATION;
}
NEUTRAL int dmip_rampup(DistMipMaster *, RampupResult *, int *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int dmip_status_is_failure(int status) {
  return status == 109 || status == 110 || status == 116 || status == 117;
}
NEUTRAL void dmip_count_nodes(const DistMipMaster *, int64_t *, int64_t *, int64_t *, int64_t *, int32_t *,
                              int64_t *) {}
