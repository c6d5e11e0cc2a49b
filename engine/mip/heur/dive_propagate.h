// dive_propagate: the node heuristic driver and the propagation-based dives.
//
// heur_run_node_heuristics decides which heuristics run at the root and at a
// node and in which order, and runs them through the dispatcher.  The dives
// here fix integer columns and propagate each fixing before the node LP is
// solved again: the method dive (ids 3 to 6), the propagation dive (id 33) and
// the impact dive for pure binary problems.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;

// Runs the node heuristics.  found: 1 when any heuristic of this call found an
// incumbent; objective: the last incumbent found (1e75 none).  at_root nonzero
// at the root; the feasibility pump runs only when pump_block is 0; gate 0
// limits the call to the fixed list.  0, a heuristic's error or a stop status.
int heur_run_node_heuristics(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                             MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int at_root,
                             int64_t pump_block, int gate, int thread_slot, int worker_arg, int log_open_adjust,
                             int64_t log_iter_offset);

// The heuristics step of round r of the root cut loop: the fixed list of the
// node heuristics (the feasibility pump in round 0 only), and when that found
// nothing in round 0 without an incumbent, heuristic 37 once (in the first
// pass of the search only, and never in a sub-MIP's search).  *found 1 when
// an incumbent was found; *stop a stop status of the search in its MIP form.
// 0 or an error status.
int heur_root_round(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *node_ctx,
                    MipCallbackData *lp_ctx, int64_t round, int *found, int *stop);

// What the root cut loop remembers of the last run of its sub-MIP schedule.
struct HeurRoundRepair {
  int64_t round = -3;        // the round of the last run
  int64_t lp_work = 0;       // the loop's LP work (units) at that run
  double objective = 1e75;   // the incumbent objective then (1e75 none)
};

// The sub-MIP schedule in round r of the root cut loop (its call without the
// full flag): when r is at least three rounds past its last run, the loop's
// LP work lp_work has grown by 100000000 units since then and the incumbent
// objective is below 0.999 times the one of that run.  *found, *stop and the
// status as for heur_root_round; memo is updated whenever the schedule ran.
int heur_root_round_repair(Environment *env, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp, MipObject *mip,
                           MipHolder *node_ctx, MipCallbackData *lp_ctx, int64_t round, int64_t lp_work,
                           HeurRoundRepair *memo, int *found, int *stop);

// Splits the status of a heuristic call: a stop status of the search goes to
// *stop in its MIP form (time, deterministic-time and abort stops by whether an
// incumbent exists), anything else nonzero is returned as an error.
int heur_split_stop_status(int status, int has_incumbent, int *stop);

// Ids 3 to 6: method 0 to 3.
int heur_method_dive(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                     MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int method,
                     int thread_slot);
// Id 33.
int heur_propagation_dive(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                          MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int thread_slot);
// The impact dive of pure binary problems (called by the driver directly).
int heur_impact_dive(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                     MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int thread_slot);
