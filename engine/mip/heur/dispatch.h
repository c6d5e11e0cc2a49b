// dispatch: the heuristic dispatcher.
//
// Every primal heuristic of the MIP search is started through
// heur_run_heuristic with an id from 1 to 37: the dispatcher sizes a
// deterministic work budget from the history kept in the HeuristicStats,
// runs the heuristic of the id table under a nested work limit, counts its
// outcome in its slot and in the total slot, logs a new incumbent and asks
// whether the search may now stop.  The node LP the heuristic worked on is put
// back into the state it had before the call.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;
struct HeuristicStats;

constexpr int HEUR_ID_COUNT = 37;   // ids 1 .. 37; others run nothing

// Runs heuristic `id`.  node_ctx is the worker's MIP holder (its search record
// is the one used), lp_ctx the callback data handed to the node-LP solves.
// found (1 when an incumbent was found) and objective (its objective, 1e75
// when none) are written on every path when not null.  0 when the search goes
// on, a heuristic's error status, or a stop status of heur_check_termination
// that ends the search.
int heur_run_heuristic(Environment *env, HeuristicStats *stats, int id, MipObject *mip, vrnlp *problem,
                       vrnlp *aux_problem, vrnlp *node_lp, MipHolder *node_ctx, MipCallbackData *lp_ctx,
                       MipNode *node, const double *point, int thread_slot, int worker_arg, int log_open_adjust,
                       int64_t log_iter_offset, int *found, double *objective, int start_index);

// The work budget in ticks the dispatcher gives heuristic `id` now (0: the
// run is skipped; 1e75: unlimited).
double heur_work_budget(Environment *env, HeuristicStats *stats, int id, MipObject *mip);

// The runs of heuristic `id` (its budget was positive) in this process so far,
// at every depth of sub-MIPs; 0 for an id outside 1 to 37.  Tests read it.
int64_t heur_dispatch_runs(int id);

// What heuristic `id` did in the searches of this process that are not a
// sub-MIP's (environment depth 0), summed over their threads: its runs, the
// runs that found an incumbent and the work units they charged.  The work of
// a heuristic that solves a sub-MIP holds the sub-MIP's own heuristics, which
// are not counted again.  All zero for an id outside 1 to 37.  Benchmarks
// print it to tell where the heuristics' share of a solve goes.
struct HeurDispatchTally {
  int64_t runs;         // runs with a positive budget
  int64_t found;        // runs that found an incumbent
  uint64_t work_units;  // work charged by those runs (units, 2^20 to the tick)
};
HeurDispatchTally heur_dispatch_tally(int id);
