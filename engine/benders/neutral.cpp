// neutral: the neutral answers of the Benders services of the MIP search,
// until the branch-and-cut road of the decomposition is built: the Benders
// heuristic finds nothing and a search record holds no Benders work.  Each
// definition is a weak stand-in (runtime/neutral.h).
#include "benders/benders.h"
#include "runtime/runtime.h"
#include "virnolib.h"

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
