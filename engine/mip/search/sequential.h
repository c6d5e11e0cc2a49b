// sequential: the sequential branch-and-bound search of a mixed-integer linear
// problem, from the root relaxation to the final MIP status.
//
// The search solves its node problems on one continuous copy of the problem (the
// node LP).  Open nodes live in the MIP object's node store (the open-node queue
// with its selection rules); a node keeps its path's bound changes and its
// parent's final basis and pricing norms packed against the problem's packing
// layout.  The thread holds the node in process and the two children made from
// it: after a branching the first child reuses the node's record and its bound
// is applied to the node LP at once, so a dive goes on from the basis the last
// solve left; the dive control decides whether the dive goes on or every held
// node goes back to the store.  Moving the node LP to a node selected from the
// store resets the columns of the current path to their root bounds and applies
// the target's path, warm-starting from the target's parent basis and norms;
// nothing is reloaded.  Branching columns come from the variable selection with
// the MIP object's pseudocost table; children whose bound reaches the cutoff are
// never made, and the store drops nodes at the cutoff when they arrive and when
// the incumbent improves.
//
// Determinism: the store's order depends only on keys and sequence numbers;
// every count and every decision comes from the LP solves and the work counter;
// the clock is read only by the time limit of the run-limit frame.
#pragma once


#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct Stopwatch;
struct SearchWorker;
struct MipSuspendedSearch;


// The figures of a search for the entry and the queries.
struct MipSearchOutcome {
  int32_t mip_status;        // final MIP status
  int64_t nodes;             // nodes processed (root included)
  int64_t nodes_left;        // open nodes at the end
  int64_t iterations;        // simplex iterations of every node LP
  int64_t incumbents;        // incumbents accepted
  double best_bound;         // best bound at the end (minimisation form; -1e75 none)
  uint64_t root_work;        // work units of the root processing
  int32_t workers;           // workers of the tree search (1 when it ran on the calling thread alone)
};

// Runs the search on lp (columns, rows and bounds as the problem holds them);
// the MIP object gives the incumbent holder and the counters; original is the
// user's problem (lp itself, or the problem lp was presolved from).  search is the
// branch-and-cut stopwatch (resumed after the root, stopped at the end), run the
// run's stopwatch.  0 with *out filled, or an error status (*out filled as far as
// the search came).
int mip_branch_and_bound(Environment *env, vrnlp *lp, MipObject *mip, vrnlp *original, Stopwatch *run,
                         Stopwatch *search, MipSearchOutcome *out);

// The node LP of the last search that ran on this thread, as its tree left
// it: its rows, the node-LP solves made with its search record, the cut rows
// the tree purge deleted and the MIP object's cut set (the most rows, solves,
// purged rows and cut-set peak take in the search's workers).  For the tests
// and benchmarks of a search's row growth.
struct MipSearchRows {
  int32_t node_lp_rows;      // rows of the node LP when the search ended
  int32_t model_rows;        // the MIP object's rows (the node LP's rows before any cut)
  int64_t node_lp_solves;    // node-LP solves made with the search record
  int64_t purged_rows;       // cut rows the tree purge deleted
  int32_t peak_rows;         // the most rows a node LP solved with the search record had
  int32_t cut_set_cuts;      // cuts in the MIP object's cut set when the search ended
  int32_t cut_set_peak;      // the most cuts it held at a candidate check or a purge's hand-back
};
MipSearchRows mip_last_search_rows();

// The node search of one parallel worker on its copies (mip/search/parallel.h): batches
// from its own store, exchanging with the others between them, until the run
// stops; its open nodes end in the shared store.  Frees the worker's node LP.
int mip_bnb_worker_search(SearchWorker *worker);

// Whether polishing starts after the stop status s with the parameters as they
// stand: the search that stopped with s then stays in its MIP object for it
// (the driver's polishing asks the same before it starts).
bool mip_polish_takes_search(const Environment *env, int s);

// Frees the search a limit stopped and the MIP object keeps for the next run
// (its node LP, held nodes and bounds; the node store goes with the object's
// search structures); nothing when none is kept.
void mip_free_suspended_search(Environment *env, MipObject *mip);
// The nodes the kept search of mip holds (the node it was about to process,
// the children of its dive) go packed into the object's store; the search
// takes its next node from there when it is taken up.  0 (also without a kept
// search) or the packing's status.
int mip_suspended_search_store_held(Environment *env, MipObject *mip);

// A hook for tests: when set, it is called at each node past the root that
// ends other than fractional (integral, its solution refused, cut off,
// infeasible or with its LP unsolved) after the incumbent-based sub-MIP
// schedule ran there, with the search's problem, the node LP's values (the
// node's own only for an integral or refused node), the node's state and the
// runs of the evolution (30) and of the three-solution agreement (31) that the
// schedule made at the node.
using NodeScheduleHook = void (*)(const vrnlp *lp, const double *x, int state, int64_t evolution_runs,
                                  int64_t agreement_runs);
void mip_set_node_schedule_hook(NodeScheduleHook hook);

// A hook for tests: when set, it is called on the search's thread (a worker's
// in a parallel search) with the node LP of each node that the search closes
// without its LP because a global fixing made after the node was created
// excludes one of its bound changes.  The node LP then holds the node's bounds
// with the global ones: some column's bounds cross.
using ExcludedNodeHook = void (*)(const vrnlp *node_lp);
void mip_set_excluded_node_hook(ExcludedNodeHook hook);

// For tests of the parallel search on small trees: the work a search of
// several threads spends on its tree alone before it hands the tree to its
// workers (0: at once after the root; negative: the search's own amount, in
// proportion to its workers).
void mip_set_tree_work_before_workers(int64_t units);
