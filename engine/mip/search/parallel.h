// parallel: the parallel branch-and-cut search: the launcher of the search
// threads, the workers' exchange points, batch sizing and the node exchange.
//
// After the root the calling thread hands the tree to n workers.  Each works in
// a clone environment on private copies: the MIP problem with its own holder and
// worker copy of the MIP object (node store, incumbent holder, pseudocosts, cut
// stores), and the node LP.  The shared MIP object (the caller's) keeps the
// shared node store, the incumbent and the global counters; a worker meets it
// only at its exchange points, under the thread-team lock.  In a deterministic
// team that lock is granted in order of (ticks, thread number) and a batch ends
// at a point fixed by the worker's own ticks and node count, so a run repeats
// exactly at a fixed thread count.  A worker without nodes sleeps in the idle
// rendezvous, out of the tick ordering, and rejoins it above the ticks of the
// worker that woke it.
#pragma once

#include <atomic>
#include <cstdint>

#include "mt/mt.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipNode;
struct ThreadTeam;
struct NodeLogHandle;
struct MipSearchRecord;
struct StatsSnapshot;

// The budget of a worker's next batch of node processing.
struct BatchBudget {
  int64_t node_quota;        // nodes per worker the exchange hands out; -1 at start
  int64_t node_limit;        // nodes after which the batch ends; -1 none
  int64_t open_node_limit;   // the batch ends when the worker's open nodes reach it; -1 none
  uint64_t tick_limit;       // ticks after which the batch ends; all ones none
  double cutoff_at_start;    // the worker's pruning objective when the batch began
  double shared_bound;       // key of the best node the exchange left in the shared store after two were kept
};

// Workers asleep for lack of nodes and the wake-up protocol.
struct IdleRendezvous {
  int32_t waiting;      // workers asleep in it
  int32_t count;        // workers n
  int32_t publishing;   // a waker is letting the sleepers in
  int64_t published;    // ticks of the waker; -1 at start
  ThrMutexCond mc;
};

// What the workers share, changed only under the thread-team lock.
struct SearchShared {
  int32_t status;              // status of the node exchanges (1001 once the buffer could not grow)
  int32_t count;               // workers n
  MipObject *mip;              // the shared MIP object
  int64_t *node_counts;        // [n] open nodes of each worker at its last exchange
  double *tree_memory;         // [n] tree memory of each worker's store at its last exchange
  double *bounds;              // [n] lower bound of each worker's open nodes at its last exchange
  int32_t idle;                // workers counted as idle
  int64_t exchange_count;      // nodes taken into the buffer by the last exchange
  int64_t capacity;            // entries of the buffer
  MipNode **buffer;            // the exchange buffer
  int64_t batch_nodes;         // nodes of all batches so far
  int64_t batch_ticks;         // ticks those batches took
  int64_t batch_deadline;      // latest batch end any worker announced (absolute ticks)
  int64_t iterations;          // simplex iterations of the workers
  int64_t other_iterations;    // other counted iterations of the search: before the workers, then theirs
  int64_t incumbents;          // incumbents the workers accepted
  int32_t stop_status;         // the status the first stopping worker gave; 0
  int32_t exhausted;           // every worker idle and no node left
  double gap_bound;            // smallest bound of the nodes the workers left within the gap; 1e75
  double unsettled_bound;      // smallest bound of the nodes the workers kept open unsettled (neither
                               // closed by a proof nor branchable), as merged; 1e75
  int64_t node_limit;          // shared node count at which the search stops; INT64_MAX none
  int64_t polish_node_limit;   // shared node count at which polishing is due once a solution is known; INT64_MAX none
  int64_t granted_nodes;       // nodes granted to the workers' running batches and not yet reported
  int64_t iteration_base;      // node-LP iterations of the search before the workers began
  int64_t iteration_limit;     // search iteration count at which the search stops; INT64_MAX none
  int64_t granted_iterations;  // iterations granted to the workers' running batches and not yet reported
  // Tasks the progress check scheduled: bits 0x1, 0x4, 0x8 ask for batches
  // of one node with the node heuristics pressed (RINS at every node, the
  // random-fixing sub-MIP, sub-MIPs of one node), 0x2 the population sub-MIP.
  int32_t task_flags;          // tasks scheduled
  int32_t finished_tasks;      // tasks that have run
  int32_t running_tasks;       // task batches running
  int32_t pending_tasks;       // task batches still to hand out
  int32_t stop_reason;         // reason 1..6 of a restart the progress check asked for; 0
  int32_t directory_shown;     // 1 once the search's log named the shared store's node directory
};

struct SearchWorker;
// The node search of one worker (mip/search/sequential.cpp): runs batches, calling
// mip_worker_exchange_point between them, until the run stops.
using WorkerSearchFn = int (*)(SearchWorker *worker);

struct SearchWorker {
  Environment *env;             // the launching environment
  Environment *wenv;            // clone environment of the worker
  vrnlp *lp;                    // the problem searched (shared, read only)
  vrnlp *original;              // the user's problem the callbacks are shown (null: lp)
  vrnlp *node_lp;               // the launching thread's node LP (copied in setup)
  MipObject *mip;               // the shared MIP object
  vrnlp *wlp;                   // the worker's copy of the problem, its holder attached
  vrnlp *wnode;                 // the worker's node LP (freed by the worker's search)
  MipHolder *wholder;           // the worker's holder (search record, packing layout)
  MipObject *wmip;              // the worker copy of the MIP object
  const double *global_lb;      // root bounds of the node LP
  const double *global_ub;
  std::atomic<int32_t> *stop;   // the run-wide stop flag
  int32_t index;                // k
  int32_t count;                // n
  SearchShared *shared;
  IdleRendezvous *rendezvous;
  ThreadTeam *team;             // the team whose lock orders the exchanges
  ThrMutexCond *gate;           // start gate
  int32_t *gate_count;          // workers that have not finished their setup
  int32_t *gate_waiting;        // workers waiting at the start gate
  pthread_mutex_t *setup_mutex; // serialises the workers' copies of the shared objects
  WorkerSearchFn search;
  BatchBudget budget;
  uint64_t batch_ticks;         // ticks at the start of the batch
  int64_t batch_nodes;          // the worker's node count at the start of the batch
  int64_t base_nodes;           // shared node count the worker copy took at its last exchange
  int64_t base_iterations;      // iterations already reported
  int64_t base_other_iterations;  // the copy's other counted iterations already reported
  int64_t base_incumbents;      // incumbents already reported
  int64_t base_trial_iterations;  // shared strong-branching iteration total the copy took at its last exchange
  int64_t base_lp[3][9];        // the search's node-LP solves, iterations and work per solve kind (the nine
                                // kinds of the MIP object) the copy took at its last exchange
  int64_t base_probing[2][7];   // the search's node-probing and node-propagation statistics the copy took at
                                // its last exchange
  StatsSnapshot *snapshot;      // the statistics of the worker copy as the last merge left them (the base of
                                // the next merge of its condition-number statistics and cut-type pairs);
                                // null when the worker is the search itself
  int64_t iterations;           // the worker's iterations so far (its search keeps it)
  int64_t incumbents;           // the worker's accepted incumbents so far
  int32_t counted_idle;         // the worker is counted in the idle count
  int32_t status;               // the worker's final status
  double sync_seconds;          // seconds waiting for the lock and in the rendezvous
  uint64_t end_ticks;           // ticks of the worker when it left
  int64_t end_seqnum;           // the worker's next node sequence number when it left (0 before)
  int64_t end_node_counter;     // the worker's node counter when it left (0 before)
  int32_t end_peak_rows;        // the most rows its node LP had at a solve, when it left
  int32_t end_cut_set_peak;     // the most cuts its MIP object's cut set held at a check or hand-back
  int64_t end_lp_solves;        // node-LP solves with its search record, when it left
  int64_t end_purged_rows;      // cut rows its purges deleted, when it left
  int32_t sub_status;           // status and method of the worker's last node LP; 0 when it solved none
  int32_t sub_method;
  int32_t columns;              // extended column count of the worker's node LP (its holder's arrays)
  double gap_bound;             // smallest bound of the nodes this worker left within the gap; 1e75
  double unsettled_bound;       // smallest bound of the nodes this worker kept open unsettled; 1e75
  int64_t unsettled_nodes;      // how many nodes this worker kept open unsettled
  int32_t node_cut_rows;        // node-cut rows of the worker's pool already added to the shared count
  int64_t node_grant;           // nodes granted to the worker's current batch; -1 without a node limit
  int64_t seen_iterations;      // the workers' iterations the shared record held at this one's last exchange
  int64_t iteration_grant;      // iterations granted to the worker's current batch; -1 without a limit
  int64_t others_open;          // open nodes outside the worker's store (the shared store's and the
                                // other workers') at its last exchange
  NodeLogHandle *log;           // the worker's handle on the search's log (null: none)
  int32_t task_flags;           // the task its current batch runs; 0
  // The search-record fields a task batch changes, as they were before it.
  int64_t saved_rins_frequency;
  int64_t saved_population_frequency;
  int64_t saved_random_fix_frequency;
  int64_t saved_submip_node_limit;
  double saved_backtrack;
  // The backtracking tolerance of the worker environment and of its search
  // record when the worker started; a batch run while other workers are idle
  // backtracks at once (tolerance 0), any other batch uses these.
  double start_bttol;
  double start_backtrack;
};

// The worker's counts since its last exchange into the shared object and the
// shared record (nodes, node-LP and other iterations, strong-branching
// iterations, node-LP counters, node-probing and node-propagation statistics,
// incumbents, the gap bound, the run record), the shared totals
// back into the worker's copy.  Under the thread-team lock.
void mip_report_worker_counts(SearchWorker *w);

// The backtracking tolerance of the batch worker w is about to run: 0 in its
// environment and its search record while any other worker is idle, else the
// values they had when the worker started.  Under the thread-team lock.
void mip_set_batch_backtrack(SearchWorker *w);

// The iterations of the whole search as worker w sees them: those before the
// workers, the workers' at w's last exchange and w's own since then; own is
// w's iteration count so far.
int64_t mip_worker_iteration_view(const SearchWorker *w, int64_t own);

// The line of the parallel mode in the search header.
void mip_print_parallel_mode(Environment *env, int threads, int mode);

// Runs the search of the tree the shared MIP object's store holds on n workers
// (n >= 2) and waits for them; their open nodes end in the shared store, their
// incumbents in the shared holder, their node and iteration counts in the
// shared object's counters.  *mip_status receives the status the search ended
// with (0 when the tree was exhausted), *gap_bound the smallest bound of the
// nodes the workers left unprocessed within the gap of the incumbent (1e75
// none), *unsettled_bound and *unsettled_nodes the smallest bound and the
// count of the nodes they kept open unsettled (1e75 and 0 none).  The workers' node lines go into log (null: none) in the order of
// their work counts and workers, numbered on from the shared object's node
// count.  The workers' callbacks are shown original (null: lp) as the user's
// problem.  0 or an error status (1001, 1234, 1809, a clone or copy status, a
// worker's error).
int mip_launch_search_threads(Environment *env, vrnlp *lp, vrnlp *original, vrnlp *node_lp, MipObject *mip,
                              const double *global_lb, const double *global_ub, int n, int mode, WorkerSearchFn search,
                              int64_t *iterations, int64_t *incumbents, int *mip_status, double *gap_bound,
                              double *unsettled_bound, int64_t *unsettled_nodes, NodeLogHandle *log);

// The entry of the tree search after the root (one per call of the search
// on the calling thread, a search taken up again included).  It announces the
// phase to the profiling callback (12 on entry, 13 on leaving) and applies the
// tree-memory soft limit S (hidden parameter 2158, MB): while S lies below
// the user's tree-memory limit T (VRN_PARAM_TRELIM) and the node selection
// is not depth-first, the limit stands at S; the search reaching it switches
// to depth-first search with T as its limit and goes on.  The search leaves
// with the user's limit and node selection back in the node store.
struct TreeEntry {
  double user_limit;   // T at entry
  double soft_limit;   // S
  int32_t entry_rule;  // the search record's node selection at entry
  int32_t soft;        // the soft limit is in force
  int32_t entered;     // 12 announced, 13 due
};

// Enters the tree search of lp's search record on the MIP object's store: the
// profiling callback sees 12; with the soft limit in force, VRN_PARAM_TRELIM
// and the store's limit become S.  0 or the store's status.
int mip_enter_branch_and_cut(Environment *env, vrnlp *lp, MipObject *mip, TreeEntry *entry);

// The search stopped at the lowered tree-memory limit (111, 112): the first
// time for this solve (mip, or the MIP object of original, the user's
// problem) and with the display at 2 or more it prints that it reached the
// soft limit and switches to depth-first search; VRN_PARAM_TRELIM goes back
// to T, the search record's node selection and the store's rule become 0
// (depth-first) and the soft limit is no longer in force.  0 or the store's
// status.
int mip_tree_soft_limit_switch(Environment *env, vrnlp *lp, vrnlp *original, MipObject *mip, TreeEntry *entry);

// Leaves the tree search: T and the entry rule back in the parameters, the
// search record and the store (when they changed), then 13 to the profiling
// callback.  Nothing when the search was not entered.  0 or the store's status.
int mip_leave_branch_and_cut(Environment *env, vrnlp *lp, MipObject *mip, TreeEntry *entry);

// Batch sizing of worker w (under the lock), with N the nodes of the whole
// search and t the worker's ticks.
void mip_size_batch(const SearchShared *shared, BatchBudget *budget, int64_t N, uint64_t t, int n, int64_t open_nodes,
                    double cutoff);

// Whether the worker's batch is over: its nodes, ticks, open nodes or a better
// incumbent than at the batch start say so, or, after a finished dive, the
// selection key next_key of the node it would go on with lies above the
// budget's shared bound + 1e-10 + 0.1 (cutoff at start - shared bound)
// (next_key -1e75 when no dive finished).
bool mip_batch_over(const SearchWorker *w, int64_t nodes, uint64_t ticks, int64_t open_nodes, double cutoff,
                    double next_key);

// Under a node limit the workers' batches share what is left of it: at its
// exchange worker w gives back what it did not use of its last grant and is
// granted max(1, r / n) of the r nodes neither processed nor granted to the
// others (its batch ends there), none when r is 0; the node count of the
// search therefore never passes the limit.  The polish-after node count
// below the node limit takes its place while the count has not reached it
// and once a solution is known, so that the search stops exactly there when
// a solution comes in time (as the one-thread search does) and goes on to
// the first solution otherwise.  Returns the grant (-1 without a node
// limit).
int64_t mip_grant_batch_nodes(SearchWorker *w);

// Under the search's iteration budget (hidden parameter 2133) the workers'
// batches share what is left of it as they share a node limit: worker w is
// granted max(1, r / n) of the r iterations neither spent nor granted to the
// others, none when r is 0.  Returns the grant (-1 without a budget).  While
// a grant holds, the worker's search record carries it as its budget (its
// node LPs stop there and its batch ends), so the search never spends more
// than the budget.
int64_t mip_grant_batch_iterations(SearchWorker *w);
// True when worker w has spent the iterations granted to its batch.
bool mip_iteration_grant_used(const SearchWorker *w);
// Under an iteration budget, worker w's search starts counting its own
// iterations from 0 against its grant (worker 0's start node holds the first
// grant, given at launch; the others hold none until their first exchange).
void mip_worker_start_iterations(SearchWorker *w);

// The progress check of the search, run by a parallel worker at its exchange
// (under the thread-team lock, on the shared object's counts, checkpoint and
// run record) or by the one-thread search between its nodes (shared then only
// holds the MIP object and the task fields), while no task is pending or
// running.  With a next checkpoint
// (a positive checkpoint step, hidden parameter 2116): a search that stays
// below its checkpoint goes on; at a checkpoint of the first pass it either
// sets a later checkpoint (a node balance below the checkpoint memory, which
// decays by 0.1 each time), schedules single-node heuristic batches (near the
// root bound with an incumbent and RINS on) or asks for a restart (reason 6);
// in later passes it first schedules, each once, the special heuristic tasks
// whose trigger holds (0x10 without incumbent at VRN_PARAM_FPHEUR 0, 0x20 on a
// pure 0-1 problem of mostly partitioning and packing rows with a gap above
// 1%, 0x40 on at most 60 columns and 10 rows with hidden parameter 2202 on),
// then RINS batches, or asks for a restart when many columns are fixed (3),
// without an incumbent at a non-negative node balance (4) or when the run
// record sees a stall (5).  A fixing node count passed by 50 nodes asks for a
// restart too (1); a forced checkpoint (the MIP object's) becomes the next
// checkpoint, or restarts (2) a search whose proven bound lies well above the
// last node objective after its tree grew beyond what the previous pass left.
// 0 or 201 with shared->stop_reason and the MIP object's restart reason set.
// The driver arms the check: no checkpoint (at most 0), no check.
// open_nodes: the open nodes of the whole search; workers n.
int mip_progress_check(Environment *env, vrnlp *lp, SearchShared *shared, const MipSearchRecord *rec,
                       int64_t open_nodes, int workers);

// The node heuristics of a batch that runs the tasks flags: 0x1 RINS at every
// node and no backtracking, 0x2 the population sub-MIP and 0x4 the
// random-fixing sub-MIP at every node, 0x8 sub-MIPs of one node.
void mip_press_task_heuristics(MipSearchRecord *rec, int32_t flags);

// The exchange point of a worker whose held nodes are all in its own store:
// counters, incumbents and bounds are exchanged with the shared object, the
// open nodes balanced, and the next batch sized; a worker without nodes sleeps
// until work comes or the search ends.  *stop 1 when the worker must leave
// (the stop flag is set; *stop_status the run's status, 0 when exhausted).
// *floor receives the lower bound of the open nodes outside the worker's store.
int mip_worker_exchange_point(SearchWorker *w, int *stop, int *stop_status, double *floor);

// The last exchange of a worker that leaves the search with status: its open
// nodes go to the shared store, its incumbent and counters to the shared
// object; a stop status sets the stop flag.  Returns the status of the moves.
int mip_worker_leave(SearchWorker *w, int status);

// The cut exchange of worker w (under the thread-team lock): the cuts its node
// rounds held back enter the shared pool, the cuts the other workers added to
// the shared active list since w's last exchange wait in w's slot and, with
// install, become rows of w's node LP; w's snapshot of the active list and
// the shared count of node-cut rows follow.  Nothing unless w's pool is a
// worker pool of a shared one.  0 or the first failed step's status.
int mip_exchange_worker_cuts(SearchWorker *w, int install);

// Moves every open node of the worker's store into the shared store; the
// status of the first failed move.
int mip_return_worker_nodes(Environment *wenv, MipObject *shared, MipObject *worker);

// The node exchange of worker k: the heads of the worker's and the shared
// store merged by selection key, every n-th kept by the worker, the rest into
// the shared store (Algorithms of the batch exchange).  Returns the merged
// status of the insertions.
int mip_exchange_nodes(Environment *wenv, SearchShared *shared, BatchBudget *budget, MipObject *worker, int k);

// idle count += delta; nothing for a null record.
void mip_add_idle_workers(SearchShared *shared, int delta);

// The synchronisation of worker w's MIP object with the shared one (under the
// shared object's write lock, nothing when they are the same): the worker's
// new pseudocost and SOS pseudocost observations merged into the shared tables,
// which the worker then takes over; the global bounds the tighter of the two
// in both objects; then the better incumbent of the two offered to the other.
// The status of the incumbent offers.
int mip_sync_with_shared_object(SearchWorker *w);

// A hook for tests: when set, it is called before worker k is started and a
// nonzero answer is taken as the status of a start that failed.
using SearchStartHook = int (*)(int k);
void mip_set_search_start_hook(SearchStartHook hook);
// A hook for tests: when set, it is called on the launching thread once the
// workers of a launch have all ended, with their number and the threads the
// pool of the search's team has started by then (the team's own count).
using SearchTeamHook = void (*)(int workers, int started_threads);
void mip_set_search_team_hook(SearchTeamHook hook);
