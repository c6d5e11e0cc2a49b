// qpquad: what the presolve computations of slacks, objective values and
// reduced costs use of a problem's quadratic objective.
#pragma once

struct vrnlp;
struct WorkCounter;

// One half x'Qx of the problem's quadratic objective, 0 without one (entries
// of x of magnitude at most 1e-13 skipped; stored column factors honoured).
double qp_objective_quadratic_part(const vrnlp *lp, const double *x, WorkCounter *counter);
// Adds (Qx)_j to dj[j] for every column j with quadratic terms, in the
// problem's unscaled terms; nothing without a quadratic objective.
void qp_add_qx_to_dj(const vrnlp *lp, const double *x, double *dj, WorkCounter *counter);
