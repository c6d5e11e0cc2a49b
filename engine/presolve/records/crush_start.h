// crush_start: the start of the presolved problem made from the start of the
// problem it was presolved from.
#pragma once

struct Environment;
struct vrnlp;

// Carries lp's start into the presolved problem as values: the primal values
// through the primal crush and the dual values through the dual crush.  A
// start that holds only a basis first gets its values from that basis on lp
// (primal values for method 1, dual values otherwise).  Nothing happens
// without a presolve record, a presolved problem or a start.  0, 1001 or the
// status of the crush or of the simplex set-up.
int pre_crush_start(Environment *env, vrnlp *lp, int method);
