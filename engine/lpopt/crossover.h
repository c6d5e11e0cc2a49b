// crossover: from primal and dual start values without a basis to a basis.
//
// Both simplex methods call their crossover when they start from primal and
// dual start values without basis statuses (the advanced-start parameter
// nonzero): the starting basis has been built from the start, with primal
// superbasics (columns held strictly between their bounds at their start
// values) or dual superbasics (basic variables with a nonzero start reduced
// cost).  The crossover removes them by single moves, pushes and exchanges,
// counted in the SolutionInfo, and leaves a basis from which the simplex goes
// on with its ordinary iterations.
#pragma once

struct Environment;
struct vrnlp;

// Crossover inside the primal simplex: primal pushes with the PrimalState in
// place, then dual pushes over the basic variables chosen by a threshold
// search.  *stop is set to 1 when a phase was stopped by the callback or by
// termination (the point is then written into the start).  0 or a status.
int opt_primal_crossover(Environment *env, vrnlp *lp, int *stop);
// Crossover inside the dual simplex: dual pushes, then primal pushes over the
// columns chosen by a threshold search, then the dual superbasics left for the
// dual simplex.  Conventions as opt_primal_crossover.
int opt_dual_crossover(Environment *env, vrnlp *lp, int *stop);
