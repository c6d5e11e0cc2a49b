// lpopt: the face of the LP optimizer area, what the other areas use of it.
//
// The area sits on top of the LP road.  The optimizer front (front.h) is where
// every optimize call of the API arrives: it applies the advanced-start
// setting, runs an outermost call as a job on the thread team, chooses the LP
// method (methodchoice.h) and dispatches through its entry table; its internal
// entries (opt_lp_optimize, opt_primal_internal, opt_dual_internal) serve the
// engine's own optimize calls.  Below it the LP solve driver (lpdriver.h)
// runs one LP solve: the presolve road (preroad.h: presolve, the simplex on
// the presolved problem, postsolve), then the final simplex run on the
// problem itself, deciding around each run what the simplex does not (LP
// symmetry, sifting first, the crossover of a start without statuses).  The
// area also holds the sifting optimizer (sifting.h) with its callback
// functions (siftcb.h), the concurrent optimizer, the crossovers and the
// queries on the basis inverse and the tableau (binvquery.h).
#pragma once

#include "lpopt/answercheck.h"
#include "lpopt/binvquery.h"
#include "lpopt/concurrent.h"
#include "lpopt/crosscb.h"
#include "lpopt/crossover.h"
#include "lpopt/front.h"
#include "lpopt/lpdriver.h"
#include "lpopt/lpsymagg.h"
#include "lpopt/methodchoice.h"
#include "lpopt/preroad.h"
#include "lpopt/siftcb.h"
#include "lpopt/sifting.h"
