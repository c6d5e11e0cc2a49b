// analysis_neutral: the answers of the analysis tools not built yet.  Each
// definition is a weak stand-in (runtime/neutral.h).
#include "analysis/vrnmodelasst.h"
#include "api/api.h"
#include "runtime/runtime.h"

// The conflict refiner is not built: a refinement is refused with one line.
namespace {
int refuse_refiner(Environment *env) {
  msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: the conflict refiner is not supported by this build.\n",
             VRNERR_UNSUPPORTED_OPERATION);
  return -VRNERR_UNSUPPORTED_OPERATION;
}
}  // namespace

NEUTRAL int conf_refine_conflict(Environment *env, vrnlp *, int *rows, int *columns) {
  if (rows) *rows = 0;
  if (columns) *columns = 0;
  return refuse_refiner(env);
}
NEUTRAL int conf_refine_conflict_ext(Environment *env, vrnlp *, int64_t, int64_t, const double *, const int64_t *,
                                     const int *, const char *) {
  return refuse_refiner(env);
}
