// analysis: the face of the analysis tools, what the other areas use of them.
//
// The tools run optimizers on a problem they change for the run and give back
// whole: the conflict refiner (conflict_refiner.h) with its IIS path for
// continuous problems (iis.h) and its MIP-start mode, sensitivity ranging of a
// simplex basis (sensitivity.h), FeasOpt (feasopt.h) and robust optimization
// (robust.h), all in the frame they share (toolframe.h), and the tuning tool
// (tuning.h).  The area stands
// above the MIP side, whose optimizer the tools call; the modeling-assistance
// checks that run around every optimizer call are an area of their own, far
// below (engine/checks/).
#pragma once

#include "analysis/conflict_refiner.h"
#include "analysis/feasopt.h"
#include "analysis/iis.h"
#include "analysis/robust.h"
#include "analysis/sensitivity.h"
#include "analysis/toolframe.h"
#include "analysis/tuning.h"
