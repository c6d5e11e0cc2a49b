// heur: the face of the heuristics area — the statistics and the dispatcher of
// the primal heuristics, the services they share (solution tries, node-LP
// fixing and restore, the cut adder), the node heuristic driver and the
// heuristics themselves, the sub-MIP that large-neighbourhood heuristics,
// presolve and the component solver build from a problem under tighter
// bounds, and the settings of every auxiliary MIP solve.
#pragma once

#include "mip/heur/dispatch.h"
#include "mip/records/heur_stats.h"
#include "mip/heur/common.h"
#include "mip/heur/dive_propagate.h"
#include "mip/heur/rounding.h"
#include "mip/heur/node_submip.h"
#include "mip/heur/local_search.h"
#include "mip/heur/feasibility_pump.h"
#include "mip/heur/submip.h"
#include "mip/cuts/sep_tighten.h"
#include "mip/heur/before_lp.h"
#include "mip/heur/subgradient.h"
#include "mip/heur/rapid_search.h"
#include "mip/heur/fix_propagate.h"
#include "mip/heur/integer_dive.h"
#include "mip/heur/dependency_graph.h"
#include "mip/heur/set_cover.h"
#include "mip/heur/special_tasks.h"
