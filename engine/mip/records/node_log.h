// node_log: the node log of the branch-and-bound search, the incumbent message
// and the run summary of a MIP solve.
//
// One search thread writes the log: a header, one line per logged node (every
// node at interval 1, every v-th at interval v > 0, and at interval v <= 0 lines
// spaced by deterministic work: the step -v, or 1000 for 0, times 0.25 while
// fewer than 10 lines were printed, 1 below 100, 4 below 1000, 16 below 10000,
// 64 from then on, in units of 10^6 work units), a progress line after the
// 1st, 11th, 21st ... node line, and a line for every new incumbent.  Values are
// passed in the internal minimisation form and printed times the objective
// sense.  Logging charges no deterministic work.
//
// The run's shared log (mip_log_create) is the same record behind a counted
// NodeLogHandle kept in the MIP object: it carries the incumbent lines of
// incumbents found outside the search's node processing
// (mip_log_new_incumbent), its values survive restarts through
// mip_log_copy_state, and it lives until its last handle is released.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct Stopwatch;
struct MipObject;
struct MipSearchRecord;
struct MipNode;
struct ThreadTeam;

// Node states of a line.
constexpr int MIP_LOG_SHOW_OBJECTIVE = 0;
constexpr int MIP_LOG_INFEASIBLE = 1;
constexpr int MIP_LOG_CUTOFF = 2;
constexpr int MIP_LOG_UNSOLVED = 3;

struct NodeLog {
  int32_t display;              // VRN_PARAM_MIPDISPLAY of the run
  int64_t interval;             // VRN_PARAM_MIPINTERVAL (1 at display 5)
  double sense;                 // objective sense: 1 minimise, -1 maximise
  int32_t header_printed;       // 1 once the header is out
  int64_t lines_printed;        // node lines printed
  uint64_t last_work;           // work count of the last printed node line (0 none yet)
  double best_integer;          // best integer the log has shown (minimisation form; 1e75 none)
  const Stopwatch *clock;       // search stopwatch of the elapsed-time lines
  const vrnlp *problem;         // problem of the column names (the search's)
  // The shared log behind handles (set by mip_log_create; the lock is made
  // there only).
  GuardedRwLock lock;           // write-held while an entry is posted or the state copied
  int32_t handle_count;         // live handles
  MipObject *mip;               // MIP object of the node and iteration counters, bounds and tree
  Environment *printing_env;    // environment of the creator, whose channels get the incumbent-file messages
  int64_t node_entries;         // node entries logged (above the MIP object's node counter)
  int64_t open_nodes;           // open nodes of the last entry
  int64_t carried_nodes;        // open nodes held outside the tree, carried from an earlier pass
  double carried_bytes;         // and their bytes
  int64_t iterations;           // iterations of the last entry (above the MIP object's counter)
  int64_t incumbent_files;      // incumbent files attempted
  double file_objective;        // user objective (minimisation form) of the last incumbent file written; 1e75 none
  int32_t file_failed;          // 1 once an incumbent file could not be written: no later file is tried
  int32_t files_enabled;        // 1 for the log of a problem the MIP optimizer solves (not of a heuristic's copy)
  int32_t incumbent_known;      // 1 once an incumbent was reported
  double best_bound;            // best bound shown (minimisation form; -1e75 none), never decreasing
  double shown_iterations;      // largest ItCnt shown (-1 none): the column never goes back, also where
                                // the workers of a parallel search post their own views of the count
};

// A reference to a shared log: the creator's handle has id 0.
struct NodeLogHandle {
  NodeLog *log;
  int32_t id;
};

// One entry of the log.
struct NodeLogEntry {
  int64_t node;                 // node number (processed nodes before this one)
  int64_t left;                 // open nodes
  double objective;             // node LP objective (minimisation form)
  int32_t state;                // MIP_LOG_* node state
  int32_t lp_status;            // node LP status for state MIP_LOG_UNSOLVED
  int64_t iinf;                 // integer infeasibilities (negative: not shown)
  double best_integer;          // incumbent objective (1e75 none)
  double best_bound;            // best bound (-1e75 none)
  double iterations;            // MIP simplex iterations so far
  int32_t new_incumbent;        // 1: the node LP gave a new incumbent (asterisk)
  int32_t node_line;            // 1: a processed node (0: an incumbent event)
  double tree_megabytes;        // memory of the open nodes, for the progress line
  int32_t found_elsewhere;      // 1: a new incumbent not found by a node LP (plus sign, blank columns)
  uint64_t work;                // work count of the poster when the entry was made; 0: the printer's now
  int32_t worker;               // thread number of the poster in the search's thread team
  int64_t sequence;             // the poster's count of entries posted before (entries without work between)
  // The node of a node line, shown in the traditional search's columns.
  int32_t has_node;             // 1: the fields below describe the node (0: no node)
  int32_t branch_column;        // column branched on to make the node, -1 none
  char direction;               // kind letter of that branch
  int64_t node_id;              // the node's sequence number (0 the root)
  int64_t parent_id;            // its parent's, -1 none
  int64_t depth;                // its depth
};

// The node lines of the workers of a parallel search on their way into the
// search's log.  Every worker posts each of its entries with its work count
// w and its thread number k in the search's thread team.  An entry is printed
// once it is due: when the team's minimum (the smallest pair of work count
// and thread number among the team's threads, thr_min_stamp_thread) is above
// w, or equals w with a thread number of at least k, no thread can post an
// entry before it any more.  Due entries are printed in the order (work
// count, thread number, the poster's posting order), so that a deterministic
// search prints the same log every time whenever the lines are printed.
// Node numbers are given at printing: the node count of the search before the
// workers began plus the node entries printed before.
//
// Pending entries are copied into a reusable pool of slots (a stack of free
// slot numbers; the pool at least doubles when full, so posting allocates
// only when it grows) and their slots kept in an indexed min-heap keyed by
// w + k / handle_count.  One worker may post several entries at one work
// count (no work between them): they share a key, so the entries of one key
// leave the heap together and are printed in the poster's order.  A mutex
// guards the queue and the log's printing.
struct NodeLogQueue {
  pthread_mutex_t mutex;
  Environment *env;             // the printing environment (the search's)
  NodeLog *log;                 // the search's log
  ThreadTeam *team;             // the thread team of the posters (null: every entry is due at once)
  int32_t handle_count;         // divisor of the thread number in a key: above every poster's number
  NodeLogEntry *pool;           // entry pool: the pending entries by slot
  int64_t *free_slots;          // stack of the free slot numbers, free_count of them
  int64_t free_count;
  int64_t capacity;             // slots of the pool (128 at creation)
  IndexedHeap64 *pending;       // slots of the pending entries by key
  int64_t *group;               // capacity entries: the slots of one key while they are printed
  int64_t node_base;            // node number of the first worker node line
  int64_t node_entries;         // node entries printed
  int32_t status;               // 1001 once an entry could not be queued
};

// A test hook: when set, called with every entry the queue prints, in the
// order printed.  Null by default.
using NodeLogQueueHook = void (*)(const NodeLogEntry *entry);
void mip_log_set_queue_hook(NodeLogQueueHook hook);

void mip_log_init(Environment *env, NodeLog *log, const vrnlp *problem, const Stopwatch *clock);
// The header (display >= 2) or the short header (display 1).
void mip_log_print_header(Environment *env, const NodeLog *log);
// Prints the entry when it is due; returns 1 when a line was printed.
int mip_log_post(Environment *env, NodeLog *log, const NodeLogEntry *entry);
// The queue of the workers' lines into log, printed by env; node numbers
// start at node_base.  0, 1001 or 1234 (nothing made).
int mip_log_queue_init(Environment *env, NodeLogQueue *queue, NodeLog *log, int64_t node_base);
// The thread team whose threads post (before the first post): the due rule
// reads its minimum, and the keys divide the thread numbers by its thread
// count.
void mip_log_queue_attach_team(NodeLogQueue *queue, ThreadTeam *team);
// Prints what is still pending (the workers have ended), in key order, and
// frees the queue.
void mip_log_queue_finish(NodeLogQueue *queue);
// Posts the entry of the thread of poster_env (its work count and posting
// order set by the poster; its thread number is taken here): prints the
// entries that are due, then the entry itself when it is due, else keeps it
// in the pool.  A full pool that cannot grow drops the entry and keeps 1001
// in the queue's status.
void mip_log_queue_post(NodeLogQueue *queue, Environment *poster_env, const NodeLogEntry *entry);
// Prints, in order, every pending entry that is due by the team's minimum as
// the thread of caller_env reads it.
void mip_log_queue_drain(NodeLogQueue *queue, Environment *caller_env);

// The shared log of a run and its id-0 handle; with previous, the progress
// cadence (last printed work count, node lines printed) continues from it.
// 0 or 1001 (nothing made).
int mip_log_create(Environment *env, vrnlp *lp, MipObject *mip, NodeLogHandle **out, NodeLogHandle *previous);
// A further handle on the log of handle (id = the live handle count); the
// worker copies of a MIP object take one.  0 or 1001 (*out null).
int mip_log_share(Environment *env, NodeLogHandle **out, NodeLogHandle *handle);
// A search pass begins: the log takes the incumbent known from the MIP
// object's holder; with reset the header, the node lines printed and the
// progress cadence start again (the header counts as printed for a Benders
// master); without it, from the second pass on (pass > 0), the carried open
// nodes and bytes come from the MIP object and the header counts as printed.
void mip_log_begin_search(NodeLogHandle *handle, const vrnlp *problem, int reset, int pass);
// Clears the run values (node entries, open nodes, carried nodes and bytes,
// iterations, incumbent-file count, incumbent flag; best integer 1e75, best
// bound -1e75).  0 (null handle: nothing).
int mip_log_reset_values(Environment *env, NodeLogHandle *handle);
// Incumbent files attempted through the log; 0 without one.
int64_t mip_log_incumbent_file_count(const NodeLogHandle *handle);
// The incumbent file of a new incumbent x (count values) of problem (the
// log's problem or a worker's copy of it, same columns) when
// VRN_PARAM_INTSOLFILEPREFIX is not empty: "%s-%05lld.sol" with the number
// base + files attempted + 1, base the incumbent-file base of the log's MIP
// object, in the solution-file format; values of a presolved problem are
// mapped back to the problem it was presolved from first.  A solution whose
// user objective does not improve on the last file's (an incumbent carried
// into a later presolved problem) writes nothing.  A file that cannot be
// written is reported once, "Unable to write new incumbent to file '%s'.\n"
// on the error channel, and no later file is tried; the search goes on (0
// returned, 1001 when the values cannot be mapped back for lack of memory).
// Logging charges no work.
int mip_log_write_incumbent_file(Environment *env, NodeLogHandle *handle, vrnlp *problem, const double *x,
                                 int count);
// The log writes incumbent files: the MIP optimizer enables them on the logs
// of the problems it solves, so that the MIP objects that heuristics make for
// their own copies write none.  Null ignored.
void mip_log_enable_files(NodeLogHandle *handle);
// The incumbent files of a run form one sequence over the user's problem and
// its presolved problems: to's files number on from those from's log has
// written (to's base becomes from's base + from's count - to's count), and
// the last file's objective and the reported failure carry over.
void mip_log_carry_files(Environment *env, MipObject *to, const MipObject *from);
// Drops one reference of the handle and nulls it; the log goes with its last
// handle.  Null ignored.
void mip_log_release(Environment *env, NodeLogHandle **handle_p);
// Copies the run state of source (node entries, open nodes, carried nodes
// and bytes, iterations, incumbent-file count, incumbent flag, best integer
// and best bound) into destination; 0 (null handles: nothing).
int mip_log_copy_state(Environment *env, NodeLogHandle *destination, NodeLogHandle *source);
// Posts an incumbent found outside the processing of a node: the line with
// its asterisk (found_elsewhere 1 adds the plus sign and leaves the objective
// and iteration columns blank) at display 2 and above, the "Best integer"
// line at display 1, the incumbent message after it at display 3 and above;
// nothing when the objective does not improve on the log's best integer.
// Display and interval come from search (the MIP parameters without one);
// problem and node as the poster has them (node may be null), the open nodes
// the caller holds, those the tree holds (its open count with the nodes
// counted outside its store, as the caller reads them) and the iterations
// above the MIP object's counter.  0, or
// nothing done when the thread team is aborting.
int mip_log_new_incumbent(Environment *env, NodeLogHandle *log, MipObject *mip, MipSearchRecord *search, vrnlp *problem,
                          MipNode *node, double objective, int64_t held_open, int64_t tree_open, double iterations, int found_elsewhere);
// "Found incumbent of value ..." with the seconds of the stopwatch.
void mip_log_found_incumbent_message(Environment *env, const Stopwatch *clock, double sense, double objective);
// The relative gap of a best integer z and a bound b (minimisation form):
// (z - b) / (|z| + 1e-10), 0 when it is at most 1e-10 or z - b at most 1e-8.
double mip_relative_gap(double z, double b);
// The timing summary of the run (run stopwatch, search stopwatch), the branch
// and cut run by `threads` threads (0 when none ran: the environment's thread
// count for MIP work decides); with more than one, the workers' average sync
// seconds (team lock, idle rendezvous) and lock-wait seconds.
void mip_print_run_summary(Environment *env, const Stopwatch *run, const Stopwatch *search, int threads,
                           double sync_seconds, double wait_seconds);
