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
// optimal.  A node with integer columns not fixed is solved under a work
// limit (five times the root's work, at least 1e8 units); the solve runs with
// no advanced start, presolve and the aggregator on, and once more at a
// tighter convergence tolerance when its answer breaks a constraint by more
// than VRN_PARAM_EPRHS; every setting is back at return.  0 with status 0
// when node_lp carries no node QCP; else 0, 1001 or the solve's status.
int qc_solve_node_qcp(Environment *env, MipObject *mip, MipHolder *holder, const char *ctype, vrnlp *node_lp,
                      double *x, double *objective, int *status);
// Replaces the cut rows of the node QCP q (its rows past the MIP object's
// rows of the search problem) by the cut manager's active cuts: every type
// but the cones' own tangents (type 28), or with user_cuts_only the user cuts
// (types 15 and 16) alone.  0, or the row deletion's or addition's status.
int qc_load_node_qcp_rows(Environment *env, MipObject *mip, vrnlp *q, int user_cuts_only);
// The check of the candidate x (node_lp's columns) against the cones of
// node_lp's node QCP.  A point on every cone (or no node QCP) is accepted
// unchanged.  Otherwise the node QCP is solved with the integer columns fixed
// at x (rounded within VRN_PARAM_EPINT) and the others at the node LP's
// bounds, and x becomes its solution: accepted when it is optimal and not
// below the best bound by more than (|B| + 0.01) 1e-4, rejected when it is
// below (numerically doubtful), neither when it ends infeasible or at its
// best point; a time limit, work limit or abort rejects it and returns 108,
// 132 or 114.  *objective the repaired objective (1e75 when none).
int qc_check_candidate_cones(Environment *env, MipObject *mip, MipHolder *holder, const char *ctype, vrnlp *node_lp,
                             double *x, double *objective, int *rejected, int *accepted, int *unchanged);
// A hook for benchmarks and tests: when set, it is called once for every
// barrier solve of a node QCP made by qc_solve_node_qcp or
// qc_check_candidate_cones (a retry counts again).
using NodeQcpSolveHook = void (*)();
void qc_set_node_qcp_solve_hook(NodeQcpSolveHook hook);
