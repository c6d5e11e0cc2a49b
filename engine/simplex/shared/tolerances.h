// tolerances: the tolerance adjusters of both simplex methods: the fixed steps
// that tighten or loosen a tolerance or a perturbation shift, and the raise
// of the optimality or feasibility tolerance to the residual of the current
// basis.
#pragma once

struct vrnlp;
struct WorkCounter;

// Raises *tolerance from the dual residual of the basic costs (the SolutionInfo's
// work_a against pi); returns the new value, also left in *tolerance.
double spx_raise_optimality_tolerance(vrnlp *lp, double *tolerance, WorkCounter *counter);
// Raises *tolerance from the primal residual of the basic values against the
// basic right-hand side in the basis header's xb; returns the new value.
double spx_raise_feasibility_tolerance(vrnlp *lp, double *tolerance, WorkCounter *counter);
void spx_tighten_tolerance(double *value);
void spx_loosen_tolerance(double *value);
void spx_tighten_shift(double *value);
