// node_submip: the node feasibility sub-MIP (id 28): the node LP with its node
// bounds and a zero objective solved as a short MIP in the worker's own
// environment; its solution is completed by the LP with the true objective.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;

int heur_node_submip(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                     MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int mode,
                     int thread_slot);
// mode 2: the problem's own objective instead of the zero one, up to 10000
// nodes (the third special task of the search).
int heur_node_submip_solve(double cutoff, Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                           MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *node, int *found,
                           double *objective, int mode, int thread_slot);

// A copy of the MIP problem in a child environment of its own, for the
// sub-MIP heuristics: the problem's rows and column types, objective obj (the
// problem's when null), column bounds lb and ub, and the problem's indicators
// as capped big-M rows after the rows (heur_add_indicator_rows), and the
// priority order the search of the problem's holder branches by
// (mip_copy_search_order); the child is made with the given mode bits
// (MIP_SUB_ENV_*, mip_create_sub_env) and the caller's environment is never
// changed.
struct HeurChildProblem {
  Environment *child;
  vrnlp *lp;
};
// 0 or the status of the failing step (nothing left allocated then).
int heur_make_child_problem(Environment *env, int env_mode, vrnlp *problem, const double *obj, const double *lb,
                            const double *ub, HeurChildProblem *out);
void heur_free_child_problem(Environment *env, HeurChildProblem *sub);
// The cap of the big-M of the indicator rows of the heuristics' sub-problems.
constexpr double kHeurIndicatorCap = 10000.0;
// Appends to sub (env: sub's environment), whose first columns are those of
// the MIP problem, the problem's indicators without a linked row as big-M
// rows over sub's bounds, M capped at kHeurIndicatorCap (a restriction where
// the cap binds).  0 without indicators, else the row adder's status.
int heur_add_indicator_rows(Environment *env, const vrnlp *problem, vrnlp *sub);
// Solves the child problem as a MIP (the child's parameters restored after);
// *stat its MIP status, *have 1 and x (one value per column) when it holds a
// solution.
int heur_solve_child_problem(HeurChildProblem *sub, int *stat, int *have, double *x);
