// neutral: the neutral answers of the Benders services, for a build
// without the decomposition: no problem is a master, the Benders heuristic
// finds nothing, a search record holds no Benders work, and no partition
// annotation can be made (writing one fails naming the decomposition).  Each
// definition is a weak stand-in (runtime/neutral.h).
#include "benders/benders.h"
#include "files/files.h"
#include "runtime/runtime.h"
#include "virnolib.h"

NEUTRAL int bd_is_master_problem(const vrnlp *) { return 0; }
NEUTRAL int bd_run_heuristic(Environment *, MipObject *, vrnlp *, vrnlp *, MipHolder *, MipSearchRecord *, int,
                             int *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = 1e75;
  return 0;
}
NEUTRAL void bd_source_transformed_sizes(const vrnlp *, int *rows, int *columns, int64_t *nonzeros) {
  *rows = *columns = -1;
  *nonzeros = -1;
}
NEUTRAL void bd_free_search_data(Environment *, void **record_p) {
  if (record_p) *record_p = nullptr;
}
NEUTRAL int bd_check_partition_annotation(Environment *env, vrnlp *) {
  msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: %s are not supported by this build.\n",
             VRNERR_UNSUPPORTED_OPERATION, "Benders decompositions");
  return -VRNERR_UNSUPPORTED_OPERATION;
}
