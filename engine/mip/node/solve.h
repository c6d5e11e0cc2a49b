// solve: the solve of a node LP inside the search, and the adaptive
// choice of the simplex configuration of the node LPs.
//
// mip_solve_node_lp wraps the simplex drivers for the search: it bounds the
// solve by the incumbent's cutoff (the objective limit of the dual simplex:
// VRN_PARAM_OBJULIM = cutoff for a minimisation, VRN_PARAM_OBJLLIM = -cutoff
// for a maximisation) and by the search's iteration budget, retries with the
// primal simplex when the dual reports an unbounded LP, turns the LP's own
// limits into the search's stop statuses, absorbs numerical failures into a
// failure record instead of failing the search, and hands back the objective
// (minimisation form) and the primal values.  Every parameter it changes is
// put back before it returns.
//
// mip_solve_node_lp_adaptive learns over the run which of nine simplex
// configurations (method and pricing rule) solves the node LPs with the least
// work: the measurements are the MIP object's per-kind node-LP counters
// (solves, work units, iterations of each configuration).  Ties keep the lower
// index, so the choice depends only on the deterministic work counts.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;

// {code, method} of a node LP that ended in trouble: code 0 none, else the
// absolute value of an LP status or a status code; method -1 none.
struct NodeLpFailure {
  int32_t code;
  int32_t method;
};

void mip_reset_lp_failure(NodeLpFailure *failure);
bool mip_lp_failure_holds(const NodeLpFailure *failure);

// Search statuses of the node-LP solve besides the MIP statuses.
constexpr int MIP_STATUS_ITERATION_BUDGET = 204;   // the search's iteration budget ran out

// Solves the node LP lp by method (0 automatic, 1 primal, 2 dual, others as
// dual).  failure, iterations (added to), work (added to), objective
// (minimisation form) and x (one value per column) may be null.  0 when the
// node may be judged by the LP's status, 108, 132, 114 or 204 when the search
// must stop, or a fatal status (1001 and the like).
int mip_solve_node_lp(Environment *env, MipObject *mip, vrnlp *lp, MipHolder *holder, void *callback_data,
                      const char *ctype, int method, NodeLpFailure *failure, int64_t *iterations, int64_t *work,
                      double *objective, double *x);
// A hook for tests: when set, it is called after every simplex pass of
// mip_solve_node_lp with the sub-MIP depth of the solving environment and the
// iterations of the pass (those the MIP object counts, as node-LP or other
// counted iterations).
using NodeLpPassHook = void (*)(int sub_mip_depth, int64_t iterations);
void mip_set_node_lp_pass_hook(NodeLpPassHook hook);
// A hook for tests: when set, it is called after every simplex pass of
// mip_solve_node_lp that returned without an error, with the sub-MIP depth,
// the LP's solution status and whether the LP has a quadratic objective; the
// status it returns becomes the LP's (so a test can make a solve end without
// a verdict).
using NodeLpStatusHook = int (*)(int sub_mip_depth, int status, int quadratic);
void mip_set_node_lp_status_hook(NodeLpStatusHook hook);
// The first LP of a node: the configuration of the node algorithm and pricing
// rules chosen by the measurements, then mip_solve_node_lp.  Same result.
int mip_solve_node_lp_adaptive(Environment *env, MipObject *mip, vrnlp *lp, MipHolder *holder, void *callback_data,
                               const char *ctype, NodeLpFailure *failure, int64_t *iterations, int64_t *work,
                               double *objective, double *x);
// The configuration of [first, last] with the smallest cost work / (solves +
// prior); -1 when none qualifies.  average_iterations and cost may be null.
int mip_choose_node_lp_config(Environment *env, MipObject *mip, const MipHolder *holder, int first, int last,
                              double *average_iterations, double prior, double *cost);
