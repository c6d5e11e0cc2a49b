// heur: the face of the heuristics area — the sub-MIP that large-neighbourhood
// heuristics, presolve and the component solver build from a problem under
// tighter bounds, and the settings of every auxiliary MIP solve.
#pragma once

#include "heur/mipheur7.h"
