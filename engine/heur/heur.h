// heur: the face of the heuristics area — the statistics and the dispatcher of
// the primal heuristics, the services they share (solution tries, node-LP
// fixing and restore, the cut adder), the node heuristic driver and the
// heuristics themselves, the sub-MIP that large-neighbourhood heuristics,
// presolve and the component solver build from a problem under tighter
// bounds, and the settings of every auxiliary MIP solve.
#pragma once

#include "heur/heurmgr.h"
#include "heur/heurstat.h"
#include "heur/mipheur.h"
#include "heur/mipheur2.h"
#include "heur/mipheur3.h"
#include "heur/mipheur4.h"
#include "heur/mipheur5.h"
#include "heur/mipheur6.h"
#include "heur/mipheur7.h"
#include "heur/mipimpr.h"
#include "heur/beforelpheur.h"
#include "heur/subgradient.h"
#include "heur/mipheurrapid.h"
#include "heur/mipheur8.h"
#include "heur/mipheurintdive.h"
#include "heur/mipheurdepgraph.h"
#include "heur/mipheursetcover.h"
#include "heur/mipheurspecial.h"
