// node_log: the node log of the branch-and-bound search, the incumbent message
// and the run summary of a MIP solve.
//
// A log is made by mip_log_create with its id-0 handle; further handles on it
// come from mip_log_share, and it lives until its last handle is released.
// The log shows a header, one line per logged node (every node at interval 1,
// every v-th at interval v > 0, and at interval v <= 0 lines spaced by
// deterministic work: the step -v, or 1000 for 0, times 0.25 while fewer than
// 10 lines were printed, 1 below 100, 4 below 1000, 16 below 10000, 64 from
// then on, in units of 10^6 work units), a progress line after the 1st, 11th,
// 21st ... node line, and a line for every new incumbent.  Values are passed
// in the internal minimisation form and printed times the objective sense.
// Every line shows the best integer the log has printed so far where the
// poster's own is worse (a worker posts the incumbent of its last exchange),
// and the progress line's solution count never falls below a count shown
// before nor below the new incumbents shown.  Logging charges no
// deterministic work.
//
// Entries posted through the id-0 handle print at once.  Entries posted
// through the other handles (the workers of a parallel search) wait in the
// log's entry pool until every thread of the posters' team has passed their
// (work count, thread index), so that the lines follow deterministic time,
// not arrival; mip_log_flush_all prints what is left once the posters ended.
//
// The run's log, kept in the MIP object, is the one log of a run: the
// search's node lines and the root's cut rounds, the incumbent lines of
// incumbents found outside node processing (mip_log_new_incumbent) and the
// incumbent files go through it, so that they all follow one order; its
// values survive restarts through mip_log_copy_state.  The print step of a
// new incumbent's entry writes its incumbent file, from the incumbent values
// captured when the entry was posted (a worker's entry is printed later).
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

struct NodeLogEntry;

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
  GuardedRwLock lock;           // write-held while an entry is posted or drained, or the state copied
  int32_t handle_count;         // live handles; also the id of the next handle
  MipObject *mip;               // MIP object of the node and iteration counters, bounds and tree
  Environment *printing_env;    // environment of the creator, whose channels get the lines and messages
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
  int32_t cut_type;             // cuts accumulated since the last node line: -2 none, -1 several types,
  int64_t cut_count;            // 0..30 one type; and their count
  int64_t incumbents_shown;     // new-incumbent entries that improved on the log's best integer
  int64_t solutions_shown;      // largest solution count a progress block showed (0 none)
  // The entries posted through handles other than id 0 (the workers of a
  // parallel search) wait here until they are due: a pool of entries, a
  // stack of the free slot numbers and an indexed min-heap of the pending
  // slots keyed by work count + thread index / handle count.
  NodeLogEntry *pool;
  int64_t *free_slots;          // free_count of them
  int64_t free_count;
  int64_t capacity;             // slots of the pool (128 at creation, at least doubled when full)
  IndexedHeap64 *pending;
  int64_t *group;               // capacity entries: the slots of one key while they are printed
  ThreadTeam *team;             // thread team of the posters (null: every entry is due at once)
  int64_t queue_node_base;      // node number of the first queued node line
  int32_t post_status;          // 1001 once a queued entry could not be stored
};

// A reference to a shared log: the creator's handle has id 0.
struct NodeLogHandle {
  NodeLog *log;
  int32_t id;
  int64_t posted;               // entries posted through this handle (their order among equal keys)
};

// One entry of the log.
struct NodeLogEntry {
  int64_t node;                 // node number (processed nodes before this one)
  int64_t left;                 // open nodes
  double objective;             // node LP objective (minimisation form)
  int32_t state;                // MIP_LOG_* node state
  int32_t lp_status;            // node LP status for state MIP_LOG_UNSOLVED
  int32_t lp_optimal;           // 1: the node LP ended optimal
  int64_t iinf;                 // integer infeasibilities (negative: not shown)
  double best_integer;          // incumbent objective (1e75 none)
  double best_bound;            // best bound (-1e75 none)
  double iterations;            // MIP simplex iterations so far
  int32_t incumbent_known;      // 1: the poster knew an incumbent
  int32_t new_incumbent;        // 1: the node LP gave a new incumbent (asterisk)
  int32_t node_line;            // 1: a processed node (0: an incumbent event)
  double tree_bytes;            // memory of the tree's open nodes (its store and the one it was cloned from)
  double file_bytes;            // raw bytes of the nodes in node files, and
  double file_bytes_stored;     // their bytes as stored (after compression)
  int64_t iteration_count;      // iterations as posted (above the MIP object's counter)
  int32_t found_elsewhere;      // 1: a new incumbent not found by a node LP (plus sign, blank columns)
  int32_t cut_type = -2;        // cuts of the entry: -2 none, -1 several types, 0..30 one type
  int64_t cut_count;            // and their count
  uint64_t work;                // work count of the poster when the entry was posted
  int32_t worker;               // thread index of the poster in the thread team of the log
  int32_t handle_id;            // id of the handle it was posted through (-1 none)
  int64_t sequence;             // entries posted before through that handle
  // The node of a node line, shown in the traditional search's columns.
  int32_t has_node;             // 1: the fields below describe the node (0: no node)
  int32_t branch_column;        // column branched on to make the node, -1 none
  char direction;               // kind letter of that branch
  int64_t node_id;              // the node's sequence number (0 the root)
  int64_t parent_id;            // its parent's, -1 none
  int64_t depth;                // its depth
  int64_t solutions = -1;       // solutions the poster's working pool has seen (held, replaced, inherited); -1 no pool
  // The incumbent of a new-incumbent entry, captured when it was posted so
  // that its file holds the incumbent of that moment: saved_count values
  // (null when none were captured); owned by the entry, freed after its
  // print step.
  double *saved_x = nullptr;
  int32_t saved_count = 0;
};

// The 31 cut types of the log: the names shown and the letters that begin
// the names of the cut rows of each type.
constexpr int MIP_LOG_CUT_TYPES = 31;
extern const char *const CutTypeNames[MIP_LOG_CUT_TYPES];
extern const char CutTypeLetters[MIP_LOG_CUT_TYPES + 1];

// A test hook: when set, called with every entry that was posted through a
// handle other than id 0, in the order printed.  Null by default.
using NodeLogQueueHook = void (*)(const NodeLogEntry *entry);
void mip_log_set_queue_hook(NodeLogQueueHook hook);

// The header (display >= 2) or the short header (display <= 1), by the
// printing environment's VRN_PARAM_MIPDISPLAY and VRN_PARAM_MIPSEARCH.
void mip_log_print_header(Environment *env);
// One line of the log on the results channel (and the traditional search's
// columns on the log channel for a node entry): values in the minimisation
// form, shown times the problem's objective sense; entry gives the node of
// those columns (may be null).
void mip_log_format_line(Environment *env, const NodeLogEntry *entry, const vrnlp *problem, int64_t node,
                         double iterations, int64_t open_nodes, double objective, double best_bound,
                         double best_integer, int lp_status, int node_state, int64_t iinf, int found_elsewhere,
                         int cut_type, int64_t cut_count, int new_incumbent, int incumbent_known, int node_line);
// Posts a filled entry through handle: its work count and thread index now,
// the bounds, incumbent flag, cut fold of the 31 counts (null: none), open
// nodes and iterations given.  Handle id 0 prints it at once (a node line
// numbered as the entry says); any other id queues it, and it prints, numbered
// on from the log's queued node base, once the team's minimum has passed it
// (mip_log_attach_team).  The entry takes the solutions mip's working pool
// has seen (its progress block) and, for a new incumbent, the incumbent of
// mip's holder (its file).  Charges no work.  0, 1001 (a queued entry that
// could not be stored, not logged) or the status of the file step.
int mip_log_post_node(Environment *env, NodeLogHandle *handle, MipObject *mip, const vrnlp *problem,
                      const MipSearchRecord *search, NodeLogEntry *entry, double best_bound, double best_integer,
                      int incumbent_known, const int64_t *cut_counts, int64_t open_nodes, int64_t iterations);
// Prints the queued entries that are due by the team's minimum as the thread
// of env reads it, then adds the 31 cut counts (null: none) to the log's
// accumulation.  0 or the status of the print step.
int mip_log_add_cut_counts(Environment *env, NodeLogHandle *handle, const vrnlp *problem,
                           const MipSearchRecord *search, const int64_t *cut_counts);
// Prints every queued entry in key order, without the due test and without
// the lock (the posting threads have ended).  0 or the status kept by a
// failed post.
int mip_log_flush_all(Environment *env, NodeLogHandle *handle, const vrnlp *problem, const MipSearchRecord *search);
// The thread team whose threads post through the handles other than id 0
// (null: every entry is due at once) and the node number of the first
// queued node line; the node entries logged count from 0 again.
void mip_log_attach_team(NodeLogHandle *handle, ThreadTeam *team, int64_t node_base);
// Formats into a 1024-byte buffer and writes it to the results channel of the
// log's printing environment under the write lock, so that the message never
// cuts through a log line.
void mip_log_printf(Environment *env, NodeLogHandle *handle, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// The carried-over open-node count and bytes (0 and 0 without a handle;
// either output may be null).
void mip_log_get_carried(const NodeLogHandle *handle, int64_t *count, double *bytes);
// When the problem's MIP object records no open nodes and has a log, its
// carried-over count and bytes become 0.
void mip_log_clear_carried(vrnlp *problem);

// The shared log of a run and its id-0 handle, with its entry pool (128
// slots) and pending heap; with previous, the progress cadence (last printed
// work count, node lines printed) continues from it.  The log shows the
// display settings of the environment's MIP parameters.  0 or 1001 (nothing
// made).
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
// iterations, incumbent-file count, incumbent flag, the incumbent and
// solution counts shown; best integer 1e75, best bound -1e75).  0 (null
// handle: nothing).
int mip_log_reset_values(Environment *env, NodeLogHandle *handle);
// Incumbent files attempted through the log; 0 without one.
int64_t mip_log_incumbent_file_count(const NodeLogHandle *handle);
// The incumbent file of a new incumbent x (count values) of problem (the
// log's problem or a worker's copy of it, same columns), as the print step
// of an incumbent entry writes it, for an incumbent found before the search
// prints its log; when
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
// the last file's objective and the reported failure carry over; so do the
// new incumbents and the solution count shown (never lowered), which count on
// over the passes.
void mip_log_carry_files(Environment *env, MipObject *to, const MipObject *from);
// Drops one reference of the handle and nulls it; the log goes with its last
// handle.  Null ignored.
void mip_log_release(Environment *env, NodeLogHandle **handle_p);
// Copies the run state of source (node entries, open nodes, carried nodes
// and bytes, iterations, incumbent-file count, incumbent flag, best integer,
// best bound and the incumbent and solution counts shown) into destination;
// 0 (null handles: nothing).
int mip_log_copy_state(Environment *env, NodeLogHandle *destination, NodeLogHandle *source);
// Posts an incumbent found outside the processing of a node: the line with
// its asterisk (found_elsewhere 1 adds the plus sign and leaves the objective
// and iteration columns blank) at display 2 and above, the "Best integer"
// line at display 1, the incumbent message after it at display 3 and above,
// then its incumbent file (the incumbent of mip's holder, captured now);
// nothing when the objective does not improve on the log's best integer.
// Through the id-0 handle all of it at once; through another (a worker of a
// parallel search) the entry waits, with the poster's bound, until the team
// has passed it.  Display and interval come from search (the MIP parameters
// without one); problem as the poster has it (the log keeps its own),
// tree_open the open nodes of the tree (its open count with the nodes
// counted outside its store) and held_open those the caller holds;
// iterations above the MIP object's counter.  0, 1001 or the status of the
// file step; nothing done when the thread team is aborting.  The tree's side,
// mip_log_new_incumbent (mip/tree/node_log_entry.h), reads tree_open from
// the MIP object's store.
int mip_log_post_incumbent(Environment *env, NodeLogHandle *log, MipObject *mip, MipSearchRecord *search,
                           vrnlp *problem, double objective, int64_t held_open, int64_t tree_open, int64_t iterations,
                           int found_elsewhere);
// "Found incumbent of value ..." at once, with the seconds of the stopwatch
// and the ticks of the caller's work count, on the results channel of the
// log's printing environment (of env without a log); no lock, no display
// test: the caller decides.
void mip_log_found_incumbent_message(Environment *env, NodeLogHandle *handle, const Stopwatch *clock, double sense,
                                     double objective);
// The relative gap of a best integer z and a bound b (minimisation form):
// (z - b) / (|z| + 1e-10), 0 when it is at most 1e-10 or z - b at most 1e-8.
double mip_relative_gap(double z, double b);
// The timing summary of the run (run stopwatch, search stopwatch), the branch
// and cut run by `threads` threads (0 when none ran: the environment's thread
// count for MIP work decides); with more than one, the workers' average sync
// seconds (team lock, idle rendezvous) and lock-wait seconds.
void mip_print_run_summary(Environment *env, const Stopwatch *run, const Stopwatch *search, int threads,
                           double sync_seconds, double wait_seconds);
