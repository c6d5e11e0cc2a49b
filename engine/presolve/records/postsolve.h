// postsolve: the way back from the presolved problem — the basis and the
// solution mapped back to the problem, and the postsolve of the QP presolve
// for the barrier that post_unpresolve hands over to.
#pragma once

struct Environment;
struct vrnlp;

// Maps the reduced problem's basis back as lp's start (mode 0: the statuses,
// and x when a column is superbasic); mode 3 is the quadratic-constraint
// postsolve's (the MIP postsolve is the MIP driver's own call).  0, 1001, 1262
// (reduced problem without basis), 1115, a store status, or 1003 for another
// mode.
int post_unpresolve(Environment *env, vrnlp *lp, int mode);
// The reduced problem's solution mapped back as values of lp (in lp's
// objective sense): x [cols], pi and slack (rhs - row activity) [rows], dj
// [cols], and the statuses (cstat, rstat); each output may be null.  Needs the
// presolve record; 0 or 1001.
int post_build_original_solution(Environment *env, vrnlp *lp, double *x, double *pi, double *slack, double *dj,
                                 int *cstat, int *rstat);

// The postsolve of the QP presolve's solution into the QP's SolutionInfo
// (qp_run_presolve's record).
int qp_uncrush_solution(Environment *env, vrnlp *lp);
