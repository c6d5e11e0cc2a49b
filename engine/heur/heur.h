// heur: the face of the heuristics area — the sub-MIP that large-neighbourhood
// heuristics, presolve and the component solver build from a problem under
// tighter bounds, the settings of every auxiliary MIP solve, and the cut adder
// the heuristics share.
#pragma once

#include "heur/mipheur.h"
#include "heur/mipheur7.h"
#include "heur/mipimpr.h"
#include "heur/beforelpheur.h"
#include "heur/subgradient.h"
#include "heur/mipheurrapid.h"
#include "heur/mipheur8.h"
#include "heur/mipheurintdive.h"
#include "heur/mipheurdepgraph.h"
#include "heur/mipheursetcover.h"
