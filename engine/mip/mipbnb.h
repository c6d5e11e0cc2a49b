// mipbnb: the sequential branch-and-bound search of a mixed-integer linear
// problem, from the root relaxation to the final MIP status.
//
// The search solves its node problems on one continuous copy of the problem (the
// node LP).  A node holds only the bound changes of its path from the root;
// moving the node LP from one node to another resets the columns the current
// path changed and applies the target's path, so the dual simplex restarts from
// the basis the last solve left (a basis that stays dual feasible under bound
// changes) and nothing is reloaded.  After a branching the search dives into the
// preferred child and keeps the other in the open-node queue (ordered by bound,
// then creation); a dive ends when its node is pruned, infeasible or integral,
// and the search continues with the open node of the best bound.  Branching
// columns are chosen by the pseudocost product score of the MIP object's table
// (the most fractional column until the table has learnt).  Pruning uses the
// node's LP bound against the incumbent holder's cutoff.
//
// Determinism: the queue order is (bound, sequence number); every count and
// every decision comes from the LP solves and the work counter; the clock is read
// only by the time limit of the run-limit frame.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct Stopwatch;

// MIP statuses set by the search.
constexpr int MIPST_OPTIMAL = 101;
constexpr int MIPST_OPTIMAL_TOL = 102;
constexpr int MIPST_INFEASIBLE = 103;
constexpr int MIPST_SOL_LIM = 104;
constexpr int MIPST_NODE_LIM_FEAS = 105;
constexpr int MIPST_NODE_LIM_INFEAS = 106;
constexpr int MIPST_TIME_LIM_FEAS = 107;
constexpr int MIPST_TIME_LIM_INFEAS = 108;
constexpr int MIPST_FAIL_FEAS = 109;
constexpr int MIPST_FAIL_INFEAS = 110;
constexpr int MIPST_ABORT_FEAS = 113;
constexpr int MIPST_ABORT_INFEAS = 114;
constexpr int MIPST_OPTIMAL_INFEAS = 115;
constexpr int MIPST_UNBOUNDED = 118;
constexpr int MIPST_INForUNBD = 119;
constexpr int MIPST_FEASIBLE = 127;
constexpr int MIPST_DETTIME_LIM_FEAS = 131;
constexpr int MIPST_DETTIME_LIM_INFEAS = 132;

// The figures of a search for the entry and the queries.
struct MipSearchOutcome {
  int32_t mip_status;        // final MIP status
  int64_t nodes;             // nodes processed (root included)
  int64_t nodes_left;        // open nodes at the end
  int64_t iterations;        // simplex iterations of every node LP
  int64_t incumbents;        // incumbents accepted
  double best_bound;         // best bound at the end (minimisation form; -1e75 none)
  uint64_t root_work;        // work units of the root processing
};

// Runs the search on lp (columns, rows and bounds as the problem holds them);
// the MIP object gives the incumbent holder and the counters.  search is the
// branch-and-cut stopwatch (resumed after the root, stopped at the end), run the
// run's stopwatch.  0 with *out filled, or an error status (*out filled as far as
// the search came).
int mip_branch_and_bound(Environment *env, vrnlp *lp, MipObject *mip, Stopwatch *run, Stopwatch *search,
                         MipSearchOutcome *out);
