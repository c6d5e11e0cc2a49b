// mip: the face of the mixed-integer optimizer, what the other areas and the
// API layer reach of it: the optimize entry, populate and the MIP starts of a
// run, the results and solution pools it leaves in the problem, the callback
// registration and queries, strong-branching entry points, the bound
// tightenings and open nodes a caller can take out after a solve, the run
// budget of an environment's optimizations, the figures of a tree search run
// outside the engine, the strengthening of one inequality over the integer
// columns (Benders cuts in a master's search), and the release of the node
// problem a problem keeps between runs.  Inside the MIP side a file includes
// the headers of the folders below its own directly.
#pragma once

#include "mip/branch/strong.h"
#include "mip/driver/async_progress.h"
#include "mip/driver/callback_api.h"
#include "mip/driver/distributed.h"
#include "mip/driver/grab.h"
#include "mip/driver/optimize.h"
#include "mip/driver/outside.h"
#include "mip/driver/populate.h"
#include "mip/driver/results.h"
#include "mip/driver/run_budget.h"
#include "mip/heur/common.h"
#include "mip/node/node_lp.h"
#include "mip/presolve/road.h"
#include "mip/records/benders_services.h"
#include "mip/records/best_bound.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/incumbent.h"
#include "mip/records/node_log.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/solution_check.h"
#include "mip/records/solution_pool.h"
#include "mip/records/status.h"
#include "mip/records/threads.h"
#include "mip/root/starts.h"
#include "mip/structure/row_strengthen.h"
#include "mip/subsolve/subsolve.h"
