// mip_neutral: the neutral answers of the MIP-side services whose owners are
// built later, for a build in which no problem holds any of their objects:
//   - the names of pool filters, and the services of the search listed in
//     services.h;
//   - what the tree search calls of the search limits: a node is kept while
//     its bound is below the cutoff;
//   - what presolve asks of the mixed-integer presolve (presolve/preservices.h):
//     no var-GCD lattices, and the mixed-integer postsolve is unsupported (1811).
// Each definition is a weak stand-in (runtime/neutral.h).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mip/branch/branching.h"
#include "mip/structure/cliques.h"
#include "mip/structure/knapsack_rows.h"
#include "mip/node/solve.h"
#include "mip/records/cut_index_list.h"
#include "mip/records/incumbent.h"
#include "mip/records/search_limits.h"
#include "mip/records/object.h"
#include "mip/presolve/road.h"
#include "mip/records/services.h"
#include "mip/records/row_view.h"
#include "mip/tree/node_store.h"
#include "mip/records/warm_start.h"
#include "files/files.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"



// ---------------------------------------------------------------------------
// Objects this build cannot hold yet: a model that brings them cannot be
// loaded, and the failure names them.

namespace {

int refuse(Environment *env, const char *what) {
  msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: %s are not supported by this build.\n",
             VRNERR_UNSUPPORTED_OPERATION, what);
  return -VRNERR_UNSUPPORTED_OPERATION;
}

}  // namespace




// ---------------------------------------------------------------------------
// Names of unnamed MIP objects: the letter followed by the 1-based number.

namespace {

const char *default_name(char *buffer, char letter, int i) {
  std::snprintf(buffer, 24, "%c%lld", letter, static_cast<long long>(i) + 1);
  return buffer;
}

}  // namespace

NEUTRAL const char *mip_filter_name(vrnlp *, int i, char *buffer) { return default_name(buffer, 'f', i); }
// Services of the MIP search whose owners are built later (services.h).  In
// this build none of their objects is ever made: the creators make nothing,
// the releases free nothing, the counts are 0 and the checks pass.







// Quadratic constraints are refused by the loaders of this build, so a copy has
// nothing to take over; a source that holds some cannot be copied.
NEUTRAL int qc_copy_qconstrs(Environment *env, vrnlp *src, vrnlp *) {
  return src && src->qconstrs ? refuse(env, "quadratic constraints") : 0;
}
NEUTRAL int lp_has_mip_quad_data(const vrnlp *) { return 0; }
NEUTRAL int qc_has_mip_quadratic_matrix(const vrnlp *) { return 0; }
NEUTRAL int64_t qc_mip_quadratic_entry_count(const vrnlp *) { return 0; }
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
// The automatic Benders partition: no decomposition in this build, so no
// partition annotation can be made (writebendersannotation writes nothing).
NEUTRAL int bd_check_partition_annotation(Environment *env, vrnlp *) {
  return refuse(env, "Benders decompositions");
}
NEUTRAL void bd_free_search_data(Environment *, void **record_p) {
  if (record_p) *record_p = nullptr;
}


// Dual penalties: the branching's one-pivot estimates are not built yet; every
// penalty is 0 (no estimate), so the separators that rank by them keep the
// candidates' order and tighten no bound from them.
NEUTRAL int brn_dual_penalties(Environment *, vrnlp *, int count, const int32_t *, const double *, double *down,
                               double *up, double, double, double) {
  for (int k = 0; k < count; ++k) down[k] = up[k] = 0.0;
  return 0;
}
