// distmip_neutral: stand-ins for the routines of the distributed master that
// are not part of the library yet (see runtime/neutral.h): each answers as if
// its service did nothing, or 1811.
#include "distmip/dmip.h"
#include "runtime/runtime.h"

NEUTRAL int dmip_master_create(Environment *, vrnlp *, const WorkerSet *, DistMipMaster **out) {
  *out = nullptr;
  return VRNERR_UNSUPPORTED_OPERATION;
}
NEUTRAL void dmip_master_free(Environment *, DistMipMaster **master_p) {
  if (master_p) *master_p = nullptr;
}
NEUTRAL int dmip_node_create(Environment *, int32_t, int32_t, int64_t, DistMipNode **out) {
  *out = nullptr;
  return VRNERR_UNSUPPORTED_OPERATION;
}
NEUTRAL void dmip_node_free(Environment *, DistMipNode **node_p) {
  if (node_p) *node_p = nullptr;
}
NEUTRAL void dmip_rowblock_release(Environment *, DistMipRowBlock **head_p) {
  if (head_p) *head_p = nullptr;
}
NEUTRAL double dmip_heap_best_bound(const DistMipHeap *) { return 1e75; }
NEUTRAL int dmip_tree_search(DistMipMaster *, int64_t, Stopwatch *, double) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int dmip_check_termination(DistMipMaster *) { return 0; }
NEUTRAL int dmip_grab_nodes(DistMipMaster *, DistMipSolver *, int64_t, int64_t *, double *) {
  return VRNERR_UNSUPPORTED_OPERATION;
}
NEUTRAL void dmip_count_nodes(const DistMipMaster *, int64_t *, int64_t *, int64_t *, int64_t *, int32_t *,
                              int64_t *) {}
NEUTRAL int dmip_rampup(DistMipMaster *, RampupResult *, int *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int dmip_status_is_failure(int status) {
  return status == 109 || status == 110 || status == 116 || status == 117;
}
NEUTRAL void dmip_apply_bound_changes(double *, double *, const DistMipGlobalInfo *) {}
NEUTRAL int dmip_merge_global_info(Environment *, vrnlp *, DistMipMaster *, int, DistMipGlobalInfo *) {
  return VRNERR_UNSUPPORTED_OPERATION;
}
NEUTRAL void dmip_log_printf(const DistMipMaster *, const char *, ...) {}
NEUTRAL int dmip_copy_changed_params(DistMipMaster *, Environment *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int dmip_broadcast_no_reductions(DistMipMaster *, int) { return VRNERR_UNSUPPORTED_OPERATION; }
