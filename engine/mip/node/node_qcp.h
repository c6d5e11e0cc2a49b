// node_qcp: the solve of a node's QCP relaxation, the node QCP the node LP
// carries beside it (its "nodeqcp" sub-problem) for a mixed-integer problem
// with quadratic constraints.
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;

// Solves node_lp's node QCP with the node LP's bounds (read unscaled) by the
// barrier: *status its solution status, *objective its objective (1e75 when
// it is not optimal), x (the node QCP's column count) its values when it is
// optimal.  0 with status 0 when node_lp carries no node QCP; else 0, 1001 or
// the solve's status.
int qc_solve_node_qcp(Environment *env, MipObject *mip, MipHolder *holder, const char *ctype, vrnlp *node_lp,
                      double *x, double *objective, int *status);
