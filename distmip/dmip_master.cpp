// dmip_master: the master record of a distributed MIP run, its solvers, the
// nodes and row blocks that carry work, and the node heaps.
#include "distmip/dmip.h"
