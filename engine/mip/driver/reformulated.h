// reformulated: the MIP search on a reformulated copy of a problem with
// general constraints (see reformulated.cpp).
#pragma once

struct Environment;
struct Stopwatch;
struct vrnlp;

// Runs the MIP optimizer on a reformulated copy of lp and hands its result
// (status, search object with the incumbent, whose first columns are lp's) to
// lp.  0, or the status of the copy, its reformulation or its search.
int gc_optimize_reformulated(Environment *env, vrnlp *lp, Stopwatch *caller_total, Stopwatch *caller_search);
