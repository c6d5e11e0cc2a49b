// qpfactor: the basis of the QP simplex.
#pragma once

struct Environment;
struct vrnlp;

// Refactors the QP simplex basis and recomputes the primal and dual values.
int qp_refactor_basis(Environment *env, vrnlp *lp);
