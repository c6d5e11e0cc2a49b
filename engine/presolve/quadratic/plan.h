// plan: how presolve set-up carries the quadratic parts of a problem.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct PresolveRecord;
struct ConeAnalysis;

// The sizes that set-up gives the working copy: rows and columns (starting
// at the problem's own) and the nonzeros the reformulations add.
struct PresolveSetupTotals {
  int64_t rows;       // row total
  int64_t cols;       // column total
  int64_t extra_nz;   // nonzeros added by the reformulation of Q (by factor or indefinite form)
  int64_t qc_nz;      // nonzeros added by the reformulation of the quadratic constraints
};

// The choices for the quadratic parts.  At most one of q_by_factor,
// q_by_indefinite and q_linearize is set; q_keep_matrix says whether Q is kept
// as a matrix (otherwise per column); a separable Q clears all four.
struct PresolveQuadPlan {
  int q_by_factor;       // Q rewritten through its Cholesky factor (new rows and columns)
  int q_by_indefinite;   // Q rewritten through an indefinite decomposition
  int q_linearize;       // Q linearized with product columns (global optimality)
  int q_keep_matrix;     // Q kept as a matrix
  int q_strict;          // the convexity test ran in strict mode
  int q_convex;          // result of the convexity test
  int64_t q_nonzeros;    // nonzeros of Q
  int num_qconstrs;      // quadratic constraints of the problem
  int qcp_has_q;         // the quadratically constrained problem also has Q with entries
  int qc_duals;          // duals of the quadratic constraints wanted
  int no_qc_duals;       // 1 when qc_duals is 0
  double *bound_lb;      // [cols] column bounds tightened for the planner, or null
  double *bound_ub;
  ConeAnalysis *reform;     // the cone analysis of the quadratic constraints, or null
};

// The checks and choices of set-up for lp's quadratic constraints and
// quadratic objective (lp_is_qcp, lp_is_qp) for the method (1 primal and 2
// dual simplex, 4 barrier, ...): fills *plan, adds to *totals the rows,
// columns and nonzeros the reformulations need, and prints the convexity
// messages.  rec is handed to the quadratic-constraint planner (may be null).
// 0, 1001, 1012 (a total overflows), 3003 (nonconvex continuous QP for global
// optimality), -5002 (nonconvex Q not allowed; printed), 1123, 1124, 1106 (the
// factorization stopped) or a status of the planners.  The plan holds
// allocations afterwards: pre_free_quadratic_plan releases them.
int pre_plan_quadratic_parts(Environment *env, vrnlp *lp, PresolveRecord *rec, int method, PresolveQuadPlan *plan,
                             PresolveSetupTotals *totals);
// Frees the temporary bounds and the reformulation record of a plan.
void pre_free_quadratic_plan(Environment *env, PresolveQuadPlan *plan);
