// master: the master of a distributed MIP run (VRNSdistmipopt).
//
// One problem is solved on several workers: remote environments opened through
// the remote-object layer (remote/remote.h), one per machine of the
// environment's virtual-machine configuration (vmc.h).  The master ships the
// presolved problem to every worker, races the workers in a ramp-up, and then
// runs a tree search in cycles: every worker with work gets a budgeted run on a
// node, the master collects what the runs found, keeps the global bound and
// incumbent, and moves open nodes between the workers through its heaps.
//
// The master talks to a worker only through the worker handle's dispatch
// record: the VRNL/VRNLE operations route by the handle, the asynchronous runs
// and the operations on all workers at once go through the record's
// remote-only table (word API_REMOTE_ONLY_WORD) and the slots 0 (cancel) and 1
// (poll) of its remote group.  A null member answers 1811.
//
// Conventions: objective values and bounds inside the master are multiplied by
// the objective sense (smaller is better); 1e75 and -1e75 stand for none,
// 9223372036800000000 for an unlimited count; work budgets are in work units
// (ticks x 2^20).  Everything the master allocates comes from the environment's
// allocator (the remote-library record: the C allocator).
#pragma once

#include <cstdint>

#include "api/api.h"
#include "distmip/mpi_api.h"
#include "distmip/vmc.h"
#include "remote/remote.h"
#include "runtime/runtime.h"
#include "virnolib.h"

struct Environment;
struct vrnlp;
struct vrnchannel;
struct DistMipMaster;
struct DistMipSolver;

// An unlimited count.
constexpr int64_t DMIP_NO_LIMIT = 9223372036800000000LL;
// No value (objective, bound, seconds).
constexpr double DMIP_INFINITY = 1e75;

// ---------------------------------------------------------------------------
// Remote-object library, workers

// The loaded remote-object library (allocated zeroed with the C allocator).
struct RemoteLibrary {
  VRNENVptr (*open)(const char *transport, int argc, const char *const *argv, int *status_p);  // entry point found
  int32_t library_count;   // libraries loaded (0: the entry point is in the running program)
  LibHandle **libraries;   // the loaded libraries, null when none
};

// One entry of the worker-default table and of a ramp-up strategy's values.
struct ParamValueEntry {
  int32_t kind;            // 1 int, 2 double, 4 long, 0 end of the list
  int32_t number;          // parameter number
  int32_t int_value;       // value of an int entry
  int64_t long_value;      // value of a long entry
  double double_value;     // value of a double entry
};

// One opened worker (array in machine order).
struct RemoteWorker {
  VRNENVptr env;           // worker environment, null when none was opened
  double speed;            // the machine's speed
  int32_t keeps_all_opt;   // the machine's flag (2 = not given)
  int32_t unlikely_winner; // the machine's flag (2 = not given)
};

// The columns of the worker array the master keeps (it owns no handle).
struct WorkerSet {
  int32_t count;              // workers
  VRNENVptr *envs;            // handles, index = worker number
  double *speeds;             // speeds
  int32_t *keeps_all_opt;     // per worker
  int32_t *unlikely_winner;   // per worker
};

// ---------------------------------------------------------------------------
// Nodes, row blocks, heaps, candidates

// Rows shared between nodes by reference count; a chain runs from a node's
// newest block to the oldest (`next` is the parent's block).
struct DistMipRowBlock {
  int32_t count;           // rows
  double *rhs;             // right-hand sides
  char *sense;             // senses
  VRNLONG *beg;            // row begins, count + 1 entries
  int32_t *ind;            // column indices
  double *val;             // values
  VRNLONG nnz;             // nonzeros
  DistMipRowBlock *next;   // the parent's block, null at the chain's end
  int64_t refs;            // references (1 when created)
  int32_t row_space;       // rows the arrays hold (a block that grows)
  VRNLONG nz_space;        // nonzeros the arrays hold
};

// A unit of work: a subproblem given by bound changes and rows on the root.
struct DistMipNode {
  int32_t pinned;          // nonzero: owned elsewhere, a heap only unlinks it
  int32_t flags;           // bit 0: the root after the ramp-up
  int64_t seq;             // sequence number of its first push (-1 before)
  int64_t parent_seq;      // parent's sequence number (-1 none)
  int64_t last_child_seq;  // the parent's latest child (-1 none)
  int64_t prev_sibling_seq;  // previous sibling (-1 none)
  double bound;            // objective bound, times the sense (-1e75 none)
  int32_t nbounds;         // bound changes
  int32_t *bound_index;    // columns
  double *bound_value;     // values
  char *bound_type;        // 'L', 'U' or 'B' (both)
  DistMipRowBlock *rows;   // rows the node adds (newest block first)
  DistMipRowBlock *user_cuts;  // user cuts the node installs
  int32_t usable;          // 1 until its active cuts were taken (initially 1)
};

// A binary min-heap of nodes on `bound`; children of k are 2k+1 and 2k+2.
struct DistMipHeap {
  int64_t seq;             // next sequence number
  int64_t capacity;        // item slots
  int64_t length;          // nodes held
  DistMipNode **items;     // the heap
};

// A solution a worker found, waiting to become the incumbent.
struct IncumbentCandidate {
  double objective;        // objective times the sense
  int32_t worker;          // worker number
  double cutoff;           // the worker's cutoff at the time
  double *x;               // values in the original problem's columns (owned)
  int64_t length;          // values in x
};

// The candidates: a min-heap by (objective, worker, values bytewise); the array
// holds one slot more than its capacity.
struct DistMipCandidates {
  int64_t cand_limit;      // largest number kept (at least 1)
  int64_t cand_capacity;   // allocated slots (plus the extra one)
  int64_t cand_count;      // used slots
  IncumbentCandidate *candidates;  // the heap
};

// A doubly linked list of solvers (running, paused or done).
struct DistMipSolverList {
  DistMipSolver *head;     // first
  DistMipSolver *tail;     // last
  int32_t count;           // members
};

// The solver lists (links `prev`, `next` of the solvers): append at the end,
// unlink a member, move every member of `from` to the end of `to` in order.
void dmip_list_append(DistMipSolverList *list, DistMipSolver *s);
void dmip_list_remove(DistMipSolverList *list, DistMipSolver *s);
void dmip_list_move_all(DistMipSolverList *from, DistMipSolverList *to);

// Limits of a solver's run in a cycle or a ramp-up round (six words).
struct DistMipRoundLimits {
  int64_t tick_limit;      // work units (kept at DMIP_NO_LIMIT)
  int64_t tick_budget;     // work units of the run's budget (0: none)
  double seconds_budget;   // seconds of the run's budget (1e75: none)
  int64_t tick_step;       // work units added when a paused run is extended
  double seconds_step;     // seconds added when a paused run is extended
  int64_t spare;           // ramp-up: the budget increment in work units
};

// Global bound changes and cuts learned by the workers.
struct DistMipGlobalInfo {
  VRNLONG bound_count;     // bound changes
  int32_t *bound_ind;      // column of each change
  double *bound_val;       // new bound
  char *bound_type;        // 'L' lower, 'U' upper
  VRNLONG bound_space;     // length of the three bound arrays
  VRNLONG cut_count;       // cuts
  double *cut_rhs;         // right-hand sides
  char *cut_sense;         // senses ('L' for <=)
  VRNLONG cut_space;       // length of rhs and sense (cut_beg: one more)
  VRNLONG nz_count;        // cut nonzeros
  VRNLONG *cut_beg;        // start of each cut; cut_beg[cut_count] = nz_count
  int32_t *cut_ind;        // column of each nonzero
  double *cut_val;         // coefficient of each nonzero
  VRNLONG nz_space;        // length of the two nonzero arrays
};
// The empty record.
extern const DistMipGlobalInfo vrndmglobalinfo_null;

// What the ramp-up hands the set-up.
struct RampupResult {
  int32_t winner;          // winner's worker number, -1 none
  int32_t status;          // -1 undecided, 0 continue the winner's run, else a MIP status
  int64_t nodes_left;      // open nodes of the winner's run (0 when finished)
  int32_t winner_flag;     // the winner's progress flag
  double best_bound;       // times the sense, -1e75 none
  double best_incumbent;   // times the sense, 1e75 none
  int32_t disagreement_reported;  // the feasibility disagreement was printed
};

// An entry of the ramp-up strategy table (ended by max_workers < 0).
struct RampupStrategy {
  const char *name;        // strategy name
  const ParamValueEntry *params;  // its parameter values, ended by kind 0
  double weight;           // share of the workers
  int32_t max_workers;     // most workers it takes
  int32_t keeps_all_opt;   // value for a worker whose flag was not given
};

// Buffers of the nodes copied out of a solver (VRNLEgrabnodes' arrays).
struct DistMipGrabBuffers {
  VRNLONG node_space;      // entries of node_bound, node_bound_beg, node_row_beg
  double *node_bound;      // per node: its bound (worker's sense)
  VRNLONG *node_bound_beg; // per node: start of its bound changes
  VRNLONG *node_row_beg;   // per node: start of its rows
  VRNLONG bound_space;     // entries of the bound-change arrays
  int32_t *bound_ind;      // bound-change columns
  double *bound_val;       // bound-change values
  char *bound_type;        // bound-change types
  VRNLONG row_space;       // entries of the row arrays
  double *rhs;             // row right-hand sides
  char *sense;             // row senses
  VRNLONG *row_beg;        // row begins in the nonzero arrays
  VRNLONG nz_space;        // entries of the nonzero arrays
  int32_t *row_ind;        // nonzero columns
  double *row_val;         // nonzero values
};

// Solvers listed for balancing.
struct DistMipBalanceList {
  double *bound;           // key of each entry
  int32_t *worker;         // worker number of each entry
  int32_t length;          // entries used
};

// ---------------------------------------------------------------------------
// Solvers and the master

// Ramp-up states of a worker.
enum DmipRampupState : int32_t {
  DMIP_RAMPUP_IN_PLAY = 0,   // running or paused at its budget
  DMIP_RAMPUP_LIMIT = 1,     // stopped at a limit
  DMIP_RAMPUP_ABORTED = 2,   // aborted
  DMIP_RAMPUP_FINISHED = 3,  // finished
  DMIP_RAMPUP_FAILED = 4,    // failed or ignored
};

// One solver (one worker), index = worker number.
struct DistMipSolver {
  VRNENVptr env;           // the worker (from the WorkerSet)
  VRNLPptr lp;             // the worker's copy of the problem, "DISTMIP"
  RemoteRequest *request;  // run in progress, null when none
  DistMipNode *node;       // node worked on, null when idle
  const DistMipMaster *shape;  // the master's ncols, nrows, objsen
  DistMipMaster *master;   // back pointer
  DistMipHeap local_heap;  // nodes queued for this solver
  DistMipRoundLimits limits;  // budget of the current cycle or round
  int32_t number;          // worker number
  DistMipSolver *prev;     // links of the running, paused or done list
  DistMipSolver *next;
  int32_t failure;         // failure status of the last run (109, 110, 116, 117), else 0
  int64_t run_nodes;       // nodes of the last unfinished run
  int64_t run_left;        // nodes left of the last unfinished run
  int64_t run_iterations;  // iterations of the last unfinished run
  int64_t reported_nodes;  // run_nodes at the last progress report
  double started_cutoff;   // cutoff at the start of the run, then the best objective it reported (problem's sense)
  int64_t start_ticks;     // work units at the start of the run
  double start_wall;       // wall seconds at the start of the run
  int32_t last_status;     // status of the last run, -1 while running
  int32_t stopped_by_limit;  // the last run ended at a limit
  double bound;            // best bound of the last run, times the sense (-1e75 none)
  int32_t improvements;    // improvements reported in the current cycle
  int64_t runs_finished;   // runs collected in the current cycle
  int64_t mark;            // local heap length at the start of the cycle (-1)
  int64_t total_nodes;     // nodes of finished runs
  int64_t total_iterations;  // iterations of finished runs
  int64_t short_runs;      // finished runs with at most one node
  int64_t total_runs;      // finished runs
  double root_ticks;       // root effort of the ramp-up run: ticks
  double root_seconds;     // and seconds
  int64_t charged_ticks;   // work units still to be charged to the master
  double last_cutoff;      // cutoff last sent to this solver (the problem's own sense)
  // Ramp-up
  int32_t keeps_all_opt;   // from the WorkerSet (2 = not given)
  int32_t unlikely_winner; // from the WorkerSet (2 = not given)
  int32_t rampup_state;    // DmipRampupState
  int64_t open_nodes;      // open-node count of its run
  int32_t progress_flag;   // progress flag of its last report
  int64_t progress_word;   // progress word of its last report
  double incumbent;        // incumbent value, times the sense (1e75 none)
  double reported_incumbent;  // incumbent value of the last report taken, times the sense
  int64_t ticks_used;      // work units used, not yet taken by the master's clock
  int32_t lost;            // its worker is gone (died, hung or broke the protocol): out of the run
};

// The state of one run.
struct DistMipMaster {
  const VmConfig *vmconfig;  // the environment's configuration (not owned)
  const WorkerSet *workers;  // the solvers' handles and machine data (not owned)
  Environment *env;        // the user's environment
  vrnlp *lp;               // the user's problem
  int32_t ncols;           // columns of the shipped problem
  int32_t nrows;           // rows of the shipped problem
  double objsen;           // +1 minimize, -1 maximize: the shipped problem's sense
  double *root_lb;         // root column bounds (one block with root_ub)
  double *root_ub;
  int32_t *col_index;      // 0 .. ncols - 1
  char *lower_tags;        // all 'L' (one block with upper_tags)
  char *upper_tags;        // all 'U'
  int32_t presolved;       // the shipped problem is the presolved one
  int32_t cut_transfer;    // hidden 2160: -1 no cuts move, 0 as rows, 1 as user cuts
  WorkCounter *work;       // the environment's current work counter
  int32_t solver_count;    // solvers
  DistMipSolver *solvers;  // one per solver
  RemoteGroup *worker_group;  // all solvers at once
  DistMipSolverList running;  // runs in progress
  DistMipSolverList paused;   // runs stopped at their budget
  DistMipSolverList done;     // ramp-up: workers whose run ended
  double sent_cutoff;      // cutoff last sent to all, problem's sense (objsen x 1e75 at first)
  DistMipHeap node_heap;   // open nodes the master keeps
  DistMipGlobalInfo global_info;  // global bound changes of the ramp-up
  Stopwatch *run_clock;    // the run clock
  double time_limit;       // seconds (1e75 none)
  double dettime_limit;    // ticks (1e75 none)
  int64_t node_limit;      // nodes
  int64_t solution_limit;  // incumbents
  int64_t iteration_limit; // hidden 2133
  int32_t opportunistic;   // parallel mode negative
  int32_t solver_failed;   // a solver ended with a failure status
  int32_t lost_status;     // the failure with which the first solver was lost (0 none)
  DistMipCandidates cands; // candidate incumbents
  double *uncrush_x;       // one presolved solution (only when presolved)
  int32_t uncrush_length;  // its length
  double *progress_x;      // ncols: incumbent values of a worker's progress report
  double incumbent;        // best objective, times the sense (1e75 none)
  double best_bound;       // best bound, times the sense (-1e75 at first)
  double cutoff;           // upper cutoff when minimizing, lower when maximizing (the shipped problem's sense)
  double *incumbent_x;     // best solution in the original columns
  int64_t total_iterations;  // MIP iterations of the finished runs
  int64_t node_count;      // nodes processed (-1 at first)
  int32_t status;          // solution status decided (0 not yet)
  int64_t incumbent_count; // solutions accepted
  int64_t pruned_at;       // incumbent_count at the last pruning
  double start_time;       // clock at the start of the set-up
  double start_dettime;    // ticks at the start of the set-up
  DistMipGrabBuffers grab; // nodes copied out of a solver
  double *work_lb;         // scratch bounds, -1e20 between uses
  double *work_ub;         // scratch bounds, 1e20 between uses
  int32_t *scratch_ind;    // bound changes being built: columns
  double *scratch_val;     // values
  char *scratch_type;      // types
  int64_t nodes_done;      // for the log and the MIP object
  int64_t nodes_left;
  int64_t iterations;
  int64_t super_nodes;     // nodes copied out of solvers
  double elapsed;          // seconds of the set-up
  double sync_time;        // summed idle seconds of the solvers
  double wait_time;        // summed waiting seconds of the solvers
  int64_t cycles;          // completed cycles
  DistMipBalanceList balance_heaps;  // solvers with queued nodes, by heap bound
  DistMipBalanceList balance_busy;   // busy solvers with open nodes, by bound
  int32_t steal_rule;      // hidden 2161
  int32_t balance_mode;    // hidden 2162
  int64_t nodes_per_move;  // hidden 2166
  int64_t move_cap;        // hidden 2167
  double steal_gap;        // hidden 2169
  int32_t *terminate;      // the run's terminate cell
  int32_t quadratic;       // MIQP
  int64_t solution_file_count;  // incumbent files written
};

// ---------------------------------------------------------------------------
// Reaching a worker's remote-only operations

// The remote-only table of a worker handle, null for a handle without one.
inline const RemoteOnlyTable *dmip_remote_table(VRNCENVptr h) {
  if (!h || !h->dispatch) return nullptr;
  return static_cast<const RemoteOnlyTable *>(h->dispatch->words[API_REMOTE_ONLY_WORD]);
}
// Cancels a worker's request through slot 0 of its remote group; 1811 without it.
int dmip_remote_cancel(VRNCENVptr h, RemoteRequest *request);
// Polls a worker's request through slot 1 of its remote group; 1811 without it.
int dmip_remote_poll(VRNCENVptr h, RemoteRequest *request, int *state_p);
// Status of a finished, limit-stopped or failed run (status sets of the cycle).
int dmip_status_is_finished(int status);
int dmip_status_is_limit(int status);

// ---------------------------------------------------------------------------
// Entries and run driver (driver.cpp)

// The run driver of VRNSdistmipopt; `caller_clock` may be null.
int dmip_run(Environment *env, vrnlp *lp, Stopwatch *caller_clock);
// The body of a run, inline or on the environment's thread team.
int dmip_run_body(Environment *env, vrnlp *lp, Stopwatch *caller_clock);

// ---------------------------------------------------------------------------
// Master record, nodes, heaps (master.cpp)

// Creates the master for the run on the worker set; 1001 or the failing status.
int dmip_master_create(Environment *env, vrnlp *lp, const WorkerSet *workers, DistMipMaster **out);
// Frees the master and all it owns (open requests cancelled and joined); nulls *master_p.
void dmip_master_free(Environment *env, DistMipMaster **master_p);
// The sense of the user's problem (+1 minimize, -1 maximize).  It differs from
// objsen when presolve turned a maximization into a minimization: values in
// minimisation form become the user's with this sense.
double dmip_user_sense(const DistMipMaster *m);
// A node with room for the bound changes, rows and nonzeros (one row block when rows > 0).
int dmip_node_create(Environment *env, int32_t nbounds, int32_t nrows, VRNLONG nnz, DistMipNode **out);
// Frees the node's arrays, releases its chains, frees it and nulls *node_p.
void dmip_node_free(Environment *env, DistMipNode **node_p);
// Releases a chain from its head (stops at a block still referenced); nulls *head_p.
void dmip_rowblock_release(Environment *env, DistMipRowBlock **head_p);
// A node whose one row block holds all rows of the chain, oldest first (null for no rows).
int dmip_flatten_rows(Environment *env, const DistMipRowBlock *head, DistMipNode **out);
// Pushes a node into the master's heap / a solver's local heap (takes it); 0 or 1001.
int dmip_heap_push(Environment *env, DistMipHeap *heap, DistMipNode **node_p);
int dmip_solver_heap_push(Environment *env, DistMipHeap *heap, DistMipNode **node_p);
// Pops the best node; *out is null when the heap is empty or the node cannot beat the cutoff.
int dmip_heap_pop_live(DistMipHeap *heap, DistMipMaster *master, DistMipNode **out);
// Drops the nodes whose bound is not below the prune value; the number dropped.
int64_t dmip_heap_prune(Environment *env, DistMipHeap *heap, double prune_value);
// The top node's bound, 1e75 for an empty heap.
double dmip_heap_best_bound(const DistMipHeap *heap);
// Drops every node of the heap (frees the unpinned) and its item array.
void dmip_heap_free(Environment *env, DistMipHeap *heap);

// ---------------------------------------------------------------------------
// Tree search cycle (search.cpp)

// Runs the distributed tree search; tick_budget 0 derives one.
int dmip_tree_search(DistMipMaster *master, int64_t tick_budget, Stopwatch *search_clock, double time_slice);
// The status the limits and bounds decide (0: go on).
int dmip_check_termination(DistMipMaster *master);

// ---------------------------------------------------------------------------
// Set-up and shipping (setup.cpp)

struct MipStartStore;
// Presolve, ship, ramp up, search, outcome; *summary_switch gets the ramp-up duration.
int dmip_setup_and_search(DistMipMaster *master, Stopwatch *search_clock, int *summary_switch);
// Ships the problem to every solver as "distmip.sav.gz".
int dmip_ship_problem(DistMipMaster *master, DistMipNode *root, double objoffset);
// Lazy constraints, user cuts and the MIP start crushed into the presolved space.
int dmip_crush_rows(DistMipMaster *master, DistMipRowBlock **lazy_out, DistMipRowBlock **user_out,
                    MipStartStore **starts_out);
// Makes room for `extra_nz` more nonzeros (and one more row) in a growing block.
int dmip_rowblock_reserve(Environment *env, DistMipRowBlock *block, VRNLONG extra_nz);
// Takes a solver back to the root problem.
int dmip_solver_reset(DistMipSolver *solver);

// ---------------------------------------------------------------------------
// Solver runs (runs.cpp)

// Skip-mask bits of dmip_solver_start and dmip_start_all_solvers.
enum : int32_t {
  DMIP_SKIP_TIME = 1,
  DMIP_SKIP_DETTIME = 2,
  DMIP_SKIP_NODES = 4,
  DMIP_SKIP_SOLUTIONS = 8,
  DMIP_SKIP_ITERATIONS = 16,
  DMIP_SKIP_ALL = 31,
};
// Starts (or resumes) a run of the solver on its node; *started set when it did.
int dmip_solver_start(Environment *env, DistMipSolver *solver, int *started, int skip_mask);
// Joins the solver's run and takes its counts, bound and status.
int dmip_solver_collect(Environment *env, DistMipSolver *solver, int *status_out, int64_t *iteration_total);
// Waits for the runs of a cycle: polls, extends budgets, stops, restarts.
int dmip_wait_cycle(DistMipSolver *solvers, DistMipMaster *master);
// Takes the solver's incumbent into the candidates.
int dmip_solver_harvest(DistMipMaster *master, int worker);
// The cutoff the solver's search runs under (its last cutoff), in minimisation
// form; 1e75 for none.
double dmip_solver_cutoff(const DistMipMaster *master, const DistMipSolver *solver);
// A bound that a solver's search reported (minimisation form) as a bound of
// its subproblem: the search pruned what lies at or above its cutoff unseen,
// so the bound holds only up to that cutoff.
double dmip_bound_under_cutoff(const DistMipMaster *master, const DistMipSolver *solver, double bound);

// Lost workers.  A worker that dies, hangs beyond its wait limit (or, past the
// run's time limit, for two seconds) or breaks the protocol is given up by the
// remote-object layer: its connection is broken and every call on it answers
// 1813.  Its solver is then lost: it leaves the run, the node it worked on and
// its queued nodes go back to the master's heap for the others (when
// `give_back`), and the worker group is made anew without it.  The run goes
// on with the others; once none is left it ends with what was found.

// Whether the worker's connection stands (a handle without the layer's
// answer to that counts as connected).
int dmip_worker_connected(VRNCENVptr handle);
// After a call on the solver failed with `status`: when its worker is gone the
// solver is lost (dmip_drop_solver) and *gone set; else *gone is 0 and the
// failure stands.  0, or the failure of dropping it.
int dmip_solver_gone(DistMipMaster *master, DistMipSolver *solver, int status, int give_back, int *gone);
// Takes the solver out of the run (it is in none of the master's lists): its
// request is joined, its node and queued nodes go back to the master's heap
// when `give_back` (else they stay), the group is made anew.  0 or 1001.
int dmip_drop_solver(DistMipMaster *master, DistMipSolver *solver, int status, int give_back);
// Drops every solver (holding no request) whose worker is found gone without
// a call having failed on it.  0 or the failure of dropping one.
int dmip_drop_gone_solvers(DistMipMaster *master, int give_back);
// Solvers still in the run.
int dmip_live_solvers(const DistMipMaster *master);

// ---------------------------------------------------------------------------
// Node redistribution (redistribute.cpp)

// Charges the cycle's work, counts nodes, prints the log line and deals nodes out.
int dmip_balance(DistMipMaster *master, int *done, Stopwatch *search_clock, int new_incumbent);
// Copies up to max_count open nodes out of the solver's tree into its local heap.
int dmip_grab_nodes(DistMipMaster *master, DistMipSolver *solver, int64_t max_count, int64_t *taken,
                    double *best_bound);
// Attaches the cuts active at the solver's node to the node.
int dmip_grab_active_cuts(Environment *env, DistMipSolver *solver, int kind, int value);
// Takes work from a lagging solver (kind 0 copy nodes, 1/2 take its node).
int dmip_steal_work(DistMipMaster *master, DistMipSolver *solver, int kind);
// Grows the grab buffers to the sizes VRNLEgrabnodes asked for; 0 or 1001.
int dmip_grab_buffers_reserve(DistMipMaster *master, int64_t nodes, int64_t bounds, int64_t rows, int64_t nnz);
void dmip_grab_buffers_free(Environment *env, DistMipMaster *master);
// Counts processed and open nodes over the master and the solvers (outputs may be null).
void dmip_count_nodes(const DistMipMaster *master, int64_t *nodes, int64_t *left, int64_t *super_nodes,
                      int64_t *largest, int32_t *active, int64_t *iterations);
// Open nodes of a solver: its local heap plus what its run has left.
void dmip_solver_open_nodes(const DistMipSolver *solver, int64_t *total, int64_t *left);

// ---------------------------------------------------------------------------
// Remote library, trace, worker defaults (remote_layer.cpp)

int dmip_load_remote_library(RemoteLibrary **out);      // 0, 1814, 1815 or 1001
int dmip_unload_remote_library(RemoteLibrary **lib_p);  // 0; nulls *lib_p
void dmip_remote_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));  // to stderr, flushed
// The worker-default table (ended by kind 0).
extern const ParamValueEntry dmip_worker_defaults[];
// Seed and the worker defaults on all workers (the user's settings kept).
int dmip_set_worker_defaults(DistMipMaster *master, int seed);

// ---------------------------------------------------------------------------
// Ramp-up (rampup.cpp)

// The built-in strategy table.
extern const RampupStrategy dmip_rampup_strategies[];
// Races the workers; *duration (when not null) gets the resolved duration.
int dmip_rampup(DistMipMaster *master, RampupResult *result, int *duration);
// Deals the strategies of `strategies` out to the listed workers.
int dmip_assign_strategies(DistMipMaster *master, DistMipSolver *solvers, const RampupStrategy *strategies,
                           const int *list, int count, int *assigned, int *seed);
// Reads a finished ramp-up run's bound, incumbent and open nodes.
int dmip_collect_rampup_result(DistMipMaster *master, DistMipSolver *solver);
// Ends every paused run, joins each and prints its line; raises *clock_target.
int dmip_stop_rampup_solvers(DistMipMaster *master, int64_t *clock_target);
// Advances the master's work counter to the target (work units).
void dmip_advance_master_clock(DistMipMaster *master, int64_t target, int64_t *last_target);
// Function destination: a worker's message onto the master's channel (handle).
void dmip_forward_message(void *channel, const char *text);
// 109, 110, 116, 117.
int dmip_status_is_failure(int status);

// ---------------------------------------------------------------------------
// Global information (global_info.cpp)

// Fills the record from one worker (two-pass size protocol).
int dmip_grab_global_info(Environment *env, DistMipSolver *solver, DistMipGlobalInfo *info);
// Applies the record's bound changes to the two arrays.
void dmip_apply_bound_changes(double *lb, double *ub, const DistMipGlobalInfo *info);
// Adds the record's cuts to another record (deduplicated there by the merge).
int dmip_add_global_cuts(Environment *env, const DistMipGlobalInfo *info, DistMipGlobalInfo *cuts);
// Makes room for the counts; 0 or 1001.
int dmip_global_info_reserve(Environment *env, DistMipGlobalInfo *info, int64_t bounds, int64_t cuts,
                             int64_t nnz);
// Frees the arrays and empties the record.
void dmip_global_info_free(Environment *env, DistMipGlobalInfo *info);
// The merged record of the workers for the search (problem: the shipped one).
int dmip_merge_global_info(Environment *env, vrnlp *lp, DistMipMaster *master, int worker,
                           DistMipGlobalInfo *out);

// ---------------------------------------------------------------------------
// Progress log (log.cpp)

// One line on the results channel (MIP display >= 1), flushed.
void dmip_log_printf(const DistMipMaster *master, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The two header lines between empty lines.
void dmip_log_header(const DistMipMaster *master);
// One progress line; `new_incumbent` marks it with '*'.
void dmip_log_progress(const DistMipMaster *master, int new_incumbent);

// ---------------------------------------------------------------------------
// Workers (workers.cpp)

int dmip_open_workers(Environment *env, const VmConfig *config, const RemoteLibrary *lib, RemoteWorker **out,
                      int *count);
int dmip_close_workers(Environment *env, RemoteWorker **workers_p, int count);
int dmip_make_worker_set(Environment *env, int count, const RemoteWorker *workers, WorkerSet *out);
void dmip_free_worker_set(Environment *env, WorkerSet *set);
void dmip_list_rampup_workers(const VmConfig *config, const WorkerSet *set, int *index, int *number);
int32_t dmip_worker_keeps_all_opt(const WorkerSet *set, int worker);
int32_t dmip_worker_unlikely_winner(const WorkerSet *set, int worker);
// The master's environment `env` gets the line of a log file that a worker
// cannot open (1422, with the file's name; -1422 is returned: reported).
int dmip_apply_machine_settings(Environment *env, const VmConfig *config, const WorkerSet *set, int for_rampup,
                                int *seed, int with_log_files);

// ---------------------------------------------------------------------------
// Round services and candidates (round.cpp)

// The master environment's changed parameters onto all solvers.
int dmip_copy_changed_params(DistMipMaster *master, Environment *env);
// Switches off the reductions the distributed search cannot use.
int dmip_broadcast_no_reductions(DistMipMaster *master, int quadratic);
// The cutoff (problem's sense) on all solvers; kept in sent_cutoff and each last_cutoff.
int dmip_broadcast_cutoff(DistMipMaster *master, double cutoff);
// Copies the limits into every solver.
void dmip_set_round_limits(DistMipMaster *master, const DistMipRoundLimits *limits);
// Remaining limits on all solvers, then a run on every solver.
int dmip_start_all_solvers(DistMipMaster *master, int skip_flags);
// 1 when polling the solver's open run failed; *kind the state it reported (0 without a run).
int dmip_solver_poll(DistMipSolver *solver, int *kind);
// 1 when the heap would keep the candidate.
int dmip_candidates_would_accept(const DistMipCandidates *heap, const IncumbentCandidate *candidate);
// Inserts n candidates (the heap takes their arrays); 0 or 1001.
int dmip_candidates_push(Environment *env, DistMipCandidates *heap, int64_t n, IncumbentCandidate *candidates);
// Empties the heap, freeing the solution arrays.
void dmip_candidates_clear(Environment *env, DistMipCandidates *heap);
// The best candidate becomes the incumbent when it improves; *installed set then.
int dmip_install_best_candidate(DistMipMaster *master, int *installed);
