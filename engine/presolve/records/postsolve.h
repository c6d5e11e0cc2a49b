// postsolve: the way back from the presolved problem — the basis and the
// solution mapped back to the problem, and the postsolve of the QP presolve
// for the barrier that post_unpresolve hands over to.
#pragma once

struct Environment;
struct PackedVector;
struct vrnlp;

// Kinds of the postsolve records the cone presolve pushes (beside the linear
// kinds of the presolve's own reductions), replayed when the duals of the
// quadratic constraints are mapped back.
enum ConePostsolveKind : int {
  PK_CONE_SHIFT = 26,             // a cone member shifted by a constant
  PK_CONE_ROW_DUAL = 28,          // the dual of a row a cone produced
  PK_CONE_ROWS_GRADIENT = 29,     // rows whose duals enter a cone's gradient
  PK_CONE_COLUMN_DUAL = 30,       // the dual of a cone column removed
  PK_FORCING_TAGS = 31,           // forcing rows tagged for the cone duals
  PK_CONE_LOWER = 32,             // a cone member's lower bound from its cone
  PK_CONE_UPPER = 33,             // its upper bound from its cone
  PK_CONE_IMPLIED_LOWER = 34,     // a lower bound the cone implies
  PK_CONE_IMPLIED_UPPER = 35,     // an upper bound the cone implies
  PK_CONE_IMPLIED_BOTH = 36,      // both bounds the cone implies
  PK_CONE_HEAD_ROW = 37,          // a row on a cone's head
  PK_CONE_BODY_ROW = 38,          // a row on a cone's body member
  PK_CONE_LINEAR_ENTRY = 39,      // an entry that became a linear row
  PK_CONE_LINEAR_PART = 40,       // the linear part of a cone's constraint
  PK_CONE_SCALING = 41,           // a cone's scaling
  PK_CONE_PAIRS = 42,             // the member pairs of a cone
};

// Maps the reduced problem's basis back as lp's start (mode 0: the statuses,
// and x when a column is superbasic); mode 1 maps a barrier solution back
// into lp's SolutionInfo; mode 3 is the quadratic-constraint postsolve's (the
// MIP postsolve is the MIP driver's own call); mode 4 maps the values of a
// solution without basis or duals (a Benders solve's) back into lp's
// SolutionInfo: x, slacks, objective and feasibility flags.  0, 1001, 1262
// (reduced problem without basis), 1115, 1217 (mode 4 without a
// SolutionInfo), a store status, or 1003 for another mode.
int post_unpresolve(Environment *env, vrnlp *lp, int mode);
// The reduced problem's solution mapped back as values of lp (in lp's
// objective sense): x [cols], pi and slack (rhs - row activity) [rows], dj
// [cols], and the statuses (cstat, rstat); each output may be null.  Needs the
// presolve record; 0 or 1001.
int post_build_original_solution(Environment *env, vrnlp *lp, double *x, double *pi, double *slack, double *dj,
                                 int *cstat, int *rstat);

// The presolved problem's solution of a problem with quadratic constraints
// mapped back over the presolve record's columns and rows, in minimisation
// form: x [orig_cols]; with duals also pi [orig_rows], dj [orig_cols] with the
// quadratic constraints' terms, dj_plain [orig_cols] (may be null) without
// them, and grad (ngrad vectors, one per quadratic constraint of the problem,
// may be null) rebuilt as those terms.  Without presolved problem its values
// are zero.  0 or 1001.
int post_map_cone_solution(Environment *env, vrnlp *lp, int duals, double *x, double *pi, double *dj,
                           double *dj_plain, PackedVector *grad, int ngrad);

// The postsolve of the QP presolve's solution into the QP's SolutionInfo
// (qp_run_presolve's record).
int qp_uncrush_solution(Environment *env, vrnlp *lp);
