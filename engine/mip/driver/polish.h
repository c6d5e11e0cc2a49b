// polish: solution polishing, the last phase of a MIP run.
//
// After the search has stopped, polishing spends further effort on improving
// the incumbent instead of closing the gap.  It starts when the polish time is
// positive or when the search stopped on one of the polish-after conditions
// (gap, solutions, nodes, time, deterministic time).  It runs the search once
// more with the polishing settings: the RINS neighbourhood and the evolution of
// the solution population at every node, no restarts, and the limits lifted
// (polish time: every limit but the polish deadline; polish-after condition:
// only the polish-after conditions, so the ordinary limits end it, counted
// over both searches).  The search that stopped stays in its MIP object for
// polishing (mip/search/sequential.h), so polishing goes on with the same tree, node LP,
// bounds and incumbent where the search stopped: no root relaxation or
// heuristics before the root again.  A stop inside the root processing is
// taken up at the root node (its cut loop goes on from the rows it has), and
// a parallel search that ended with its open nodes within the gap goes on
// from them.  Only when nothing was kept (a stop before the root node exists,
// or no open node left) does it search once more from the root.  Every
// parameter it changes is put back before it returns, and no search stays
// kept after it.
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct Stopwatch;
struct MipSearchOutcome;

// The start test of polishing for a stop status s met before the search (the
// MIP starts, the heuristics before presolve): 0 after storing s as lp's
// status when polishing is to start (the run then goes on to the search, which
// polishes), else s.
int mip_polish_start_test(Environment *env, vrnlp *lp, int s);

// Polishes after a search that stopped with outcome->mip_status (the stop
// status s).  When polishing does not start, outcome is left as it is.  When it
// starts without a solution to polish and the polish time is positive, the
// status becomes 109 ("Trouble polishing MIP start.") when orig's holder holds
// values, else 110 ("Polishing requested, but no solution to polish.").  After
// a polishing run, outcome holds the figures of both searches together and the
// status to report: the search's, or s when a polish-time run ended on a time
// or deterministic-time limit.  orig is the user's problem, lp the problem
// searched (orig itself or its presolved problem); run and search are the
// stopwatches of mip_branch_and_bound.  0, or the status of a failing step.
int mip_polish_solution(Environment *env, vrnlp *orig, vrnlp *lp, MipObject *mip, Stopwatch *run, Stopwatch *search,
                        MipSearchOutcome *outcome);
