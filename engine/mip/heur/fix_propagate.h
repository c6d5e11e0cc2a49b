// fix_propagate: fix-and-propagate.  An ordered list of integer columns is fixed
// one column at a time at its target value; every fixing is propagated through
// the rows, SOS sets and the objective cutoff, and a fixing that makes the
// problem infeasible is undone and flipped to the other bound within a budget
// of conflicts.  The heuristics built on it choose the order and targets by
// locks, by bounds, or from the LP relaxation and the clique table, retry with
// the failing column first, and complete the assignment with an LP.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;

// Fixes order[0..count) at targets (clamped in place) within lb/ub (changed in
// place).  *result: -1 when every column was fixed, the failing position, or
// 2100000000 when the run gave up (a stop, or the final propagation found the
// fixed bounds infeasible).  use_cutoff 0 leaves the objective cutoff out (a
// search for any feasible point).  0, 1001 or a stop status.
int heur_fixprop_run(Environment *env, vrnlp *problem, MipHolder *holder, MipObject *mip, int conflict_budget,
                     int count, const int *order, int *targets, double *lb, double *ub, int use_cutoff,
                     int *result);

// The variants: -1 by locks, 0 at the lower bounds, 1 at the upper bounds, 2
// from the LP relaxation and the clique table.  feasibility 1 searches with a
// zero objective and completes by a primal LP on the node LP, offering the
// result directly; 0 completes through the node LP fix-and-solve.  found and
// objective are written on every path (0 and 1e75 when nothing was found);
// lp_failed (may be null) is set when a completion LP failed.
int heur_fixprop_heuristic(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder,
                           MipCallbackData *callback, MipNode *node, int variant, int attempts, int conflict_budget,
                           int feasibility, int x_available, int time_limited, int *found, double *objective,
                           int *lp_failed, int pass);

// The LP solve of the feasibility mode: primal simplex with presolve on, the
// aggregator automatic, no advanced start, perturbation limit 1 and, for
// factor > 0, a deterministic time limit of factor x min(its value, min(0.02 n,
// 1000)); the parameters come back afterwards.  *failed (may be null) is set
// when the solve failed or ended not optimal.  The solve's status.
int heur_fixprop_solve_lp(Environment *env, vrnlp *lp, int *failed, double factor);
