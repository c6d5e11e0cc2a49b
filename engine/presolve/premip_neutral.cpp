// premip_neutral: the neutral answers of the record-level mixed-integer
// reductions whose owners are built later.  Each stand-in finds nothing to do:
// it changes nothing and answers 0 (a count of 0 where one is asked for).
// Each definition is a weak stand-in (runtime/neutral.h).
#include "presolve/presolve.h"
#include "runtime/runtime.h"

NEUTRAL int pre_disaggregate_switched_rows(Environment *, PresolveRecord *, int, int, int) { return 0; }
