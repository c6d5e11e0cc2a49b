// object: the working state of one mixed-integer solve.
//
// A MipObject (in the mip_object field of the problem's MipHolder) gathers what
// the search, the cut separators, the heuristics and the structure detectors
// share: the incumbent holder, the working solution pool, the best-bound
// tracker, the node-log handle, cut managers and cut sets, the clique table,
// the pseudocost tables, the run statistics, the cut switches derived from the
// MIP parameters, and 34 large read-mostly items in SharedArraySlot records that
// worker copies borrow instead of copying.  Fields 1 to 71 are
// numbered in their comments; the fields of the tree search follow them.
//
// The slot rule: a borrowing slot (owner set) holds the owner's item and counts
// one borrower there (under the owner slot's mutex); releasing or replacing a
// borrowed item drops that count; an owned item is freed by its slot's release
// routine once no borrower is left (the owner waits for the last one to drop its
// reference, so an item is never freed under a reader).  Setters leave the slot
// owning the new item, or empty for null.
#pragma once

#include <cstdint>

#include "mip/records/heur_schedule.h"
#include "problem/problem.h"
#include "mip/records/stats.h"
#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct WorkCounter;
struct MipNode;
struct NodeLogHandle;
struct CliqueTable;
struct AffineLinkForest;
struct BestBoundTracker;
struct HeuristicStats;
struct IncumbentHolder;
struct SolutionPool;
struct RunRecord;
struct KappaStats;
struct NodeStore;
struct PseudocostTable;
struct SosPseudocostTable;
struct RootReducedCostStore;
struct ConflictPool;
struct CutPool;
struct CutSet;
struct ProbingStats;
struct ImplicationStore;
struct VariableLocks;
struct VarGcdRecord;
struct MipSuspendedSearch;

constexpr int MIP_CUT_TYPES = 31;          // entries of the per-cut-type tables
constexpr int MIP_NODE_LP_KINDS = 9;       // solve kinds of the node-LP counters

// Cut switches derived from the MIP parameters (-1 off, 0 automatic, 1 or 2 on).
struct MipCutSwitches {
  int32_t covers;                 // VRN_PARAM_COVERS
  int32_t bqp_cuts;               // VRN_PARAM_BQPCUTS
  int32_t rlt_cuts;               // VRN_PARAM_RLTCUTS
  int32_t cliques_cuts;           // VRN_PARAM_CLIQUES
  int32_t cover_mir_mode;         // -1 when covers and MIR are both off or 1; 1 under emphasis 3 with both 2; else 0
  int32_t flow_covers;            // VRN_PARAM_FLOWCOVERS
  int32_t flow_paths;             // VRN_PARAM_FLOWPATHS
  int32_t implied_bounds;         // VRN_PARAM_IMPLBD
  int32_t local_implied;          // VRN_PARAM_LOCALIMPLBD
  double local_implied_fraction;  // 0.01 for local_implied 3, 0.05 for 2, else 1.0
  int32_t gub_covers;             // VRN_PARAM_GUBCOVERS
  int32_t gomory_cuts;            // VRN_PARAM_FRACCUTS
  int32_t disjunctive_cuts;       // VRN_PARAM_DISJCUTS
  int32_t mir_cuts;               // VRN_PARAM_MIRCUTS
  int32_t switch_2075;            // hidden MIP parameter 2075
  int32_t switch_2080;            // hidden MIP parameter 2080
  int32_t switch_2081;            // hidden MIP parameter 2081
  int32_t zerohalf_cuts;          // VRN_PARAM_ZEROHALFCUTS
  int32_t mcf_cuts;               // VRN_PARAM_MCFCUTS
  int32_t liftproj_cuts;          // VRN_PARAM_LANDPCUTS
};

struct ConeCutScratch;

struct MipObject {
  GuardedRwLock lock;                  //  1: read-held by worker copies and snapshots, write-held by merges
  void *aux_link;                      //  2: null
  int32_t mode;                        //  3: 0 for objects of the ordinary preparation
  NodeLogHandle *node_log;             //  4: node-log handle of the run
  MipNode *root_node;                  //  5: the root node record
  CliqueTable *cliques;                //  6
  double **start_vectors;              //  7: column vectors handed over by the MIP-start processing
  int32_t start_vector_count;          //  8
  int32_t start_vector_flag;           //  9
  void *aggregation;                   // 10: row-aggregation record of the cut separators
  int32_t state_word;                  // 11: 0
  AffineLinkForest *link_forest;       // 12
  double injected_value;               // 13: 1e75; the injected progress bound
  int32_t merge_count;                 // 14: statistics merges into this object
  int32_t merge_word;                  // 15: 0
  int64_t sequence_base;               // 16: 1
  int64_t counters[7];                 // 17: node count first, node-LP simplex iterations fifth, strong-branching
  double counters_tail;                //     iterations sixth, the other counted iterations seventh (the
                                       //     LPs of heuristics and other search steps that solve the node LP
                                       //     without counting it as a node solve); then one double
  int32_t applied_cuts[31];            // 18: applied cuts by cut type (0-30: the public types 0-21, then the
                                       //     internal ones, 23 the local cuts; 25-27 also count into 0 and 15)
  int32_t snapshot_word;               // 19: 0
  int64_t lp_solves[MIP_NODE_LP_KINDS];      // 20: node-LP solves per solve kind
  int64_t lp_iterations[MIP_NODE_LP_KINDS];  // 21: node-LP iterations per solve kind
  int64_t lp_work[MIP_NODE_LP_KINDS];        // 22: node-LP work per solve kind
  int32_t best_pair[2];                // 23: (0, -1)
  double weights[2];                   // 24: 0.5, 0.5; the first is the estimate multiplier of the search
  double bound_value;                  // 25: 1e75
  RunSummary summary;                  // 26: run-level figures
  BestBoundTracker *best_bound;        // 27
  HeuristicStats *heuristic_stats;     // 28
  IncumbentHolder *incumbent;          // 29
  SolutionPool *working_pool;          // 30: the solve's working pool
  RunRecord *run_record;               // 31: current run record; not owned
  KappaStats *kappa;                   // 32
  NodeStore *node_store;               // 33: open nodes of this object's search
  PseudocostTable *pseudocosts;        // 34
  SosPseudocostTable *sos_pseudocosts; // 35
  RootReducedCostStore *root_bounds;   // 36
  double *lower_bounds;                // 37: columns, then each row's slack (slack_base + r)
  double *upper_bounds;                //     the same for the upper bounds
  CutPool *transformed_cuts;           // 38: cut manager sized by the transformed rows
  CutPool *row_cuts;                   //     cut manager sized by the problem's rows
  CutSet *cut_set_1;                   // 39
  CutSet *cut_set_2;
  CutSet *cut_set_3;
  int64_t cut_type_values[MIP_CUT_TYPES];  // 40: one per cut type
  int64_t cut_type_counts[MIP_CUT_TYPES];  // 41: their counts
  int32_t *row_flags;                  // 42: packed per-row flags
  ConflictPool *conflict_record;       // 43: the learned conflict pool
  ProbingStats *probing_stats;         // 44
  ProbingStats *probing_stats_2;
  MipCutSwitches cut_switches;         // 45
  int32_t probe_level;                 // 46: VRN_PARAM_PROBE (3 under emphasis 3 when 0)
  int32_t switch_2156;                 // 47: hidden MIP parameter 2156
  int32_t slack_base;                  // 48: structural columns; row r's slack is entry slack_base + r
  int32_t binary_count;                // 49: -1 until counted
  int32_t integer_count;
  int32_t equality_row_count;
  int64_t view_word;                   // 50: 0
  int32_t value_index;                 // 51: -1
  double value_a;                      // 52: 0
  double root_objective;               // 53: -1e75; the root relaxation's objective
  double value_c;                      //     -1e75
  double value_d;                      //     -1e75
  int64_t value_e;                     // 54: 0
  int64_t timing_words[4];             // 55: the third holds the root work
  int64_t created_work;                // 56: work counter at creation
  double created_time;                 // 57: wall-clock seconds at creation
  int64_t timing_word_2;               // 58
  int64_t timing_word_3;
  int64_t timing_word_4;
  HeuristicScheduleState heuristic_state;  // 59
  int32_t pool_filter_count;           // 60: filters of the problem's pool at preparation, -1 for none
  int32_t cut_row_limit;               // 61: cut budget
  int32_t cut_row_limit_2;
  int64_t cut_nonzero_limit;           // 62
  int32_t aux_int;                     // 63: 0
  int32_t transformed_columns;         // 64: -1 until built
  int32_t transformed_rows;
  int64_t transformed_nonzeros;        // 65: -1 until built
  int64_t transformed_capacity;
  int32_t no_quadratic;                // 66: 1 without MIP quadratic data
  int32_t trans_count;                 // 67: 0
  double trans_objective_constant;     // 68: -1e75
  SharedArraySlot row_classes;         // 69: the 34 shared slots, in this order
  SharedArraySlot row_class_counts;
  SharedArraySlot conflict_row_values;
  SharedArraySlot gub_row_values;
  SharedArraySlot conflict_store;
  SharedArraySlot conflict_index;
  SharedArraySlot conflict_begin;
  SharedArraySlot conflict_target;
  SharedArraySlot conflict_value;
  SharedArraySlot column_group_index;
  SharedArraySlot mcf_data;
  SharedArraySlot cover_sep_data;
  SharedArraySlot rcfix_data;
  SharedArraySlot dominance_data;
  SharedArraySlot variable_locks;
  SharedArraySlot implications;
  SharedArraySlot var_gcd;
  SharedArraySlot gub_links;
  SharedArraySlot parity_data;
  SharedArraySlot alldiff_data;
  SharedArraySlot row_begin;
  SharedArraySlot row_end;
  SharedArraySlot row_extra;
  SharedArraySlot row_index;
  SharedArraySlot row_value;
  SharedArraySlot row_data;
  SharedArraySlot column_types;
  SharedArraySlot extended_types;
  SharedArraySlot trans_array_1;
  SharedArraySlot trans_array_2;
  SharedArraySlot trans_array_3;
  SharedArraySlot trans_array_4;
  SharedArraySlot cone_data;
  SharedArraySlot bqp_data;
  int32_t miqcp_strategy;              // 70: VRN_PARAM_MIQCPSTRAT
  int32_t tail_word;                   // 71: 0
  double objective_span;               // largest |(u_j - l_j) c_j| (1e20 with an infinite bound), set with the row spans

  // --- the tree search's own fields --------------------------------------
  int64_t open_node_count;             // open nodes of the search (queue, buffers and files)
  // What another thread reads of a running search (VRNEgetasyncmipprogress):
  // the search writes them with atomic stores as it goes, the reader loads
  // them under the object's read lock (mip_publish_*, mip_read_published_progress).
  int64_t published_nodes;             // nodes of the run, never decreasing; 0
  int64_t published_open_nodes;        // open nodes; 0
  double published_bound;              // best bound, minimisation form; -1e75
  int64_t nodes_created;               // nodes created by branching; depth-first key of a node without number
  int64_t node_sequence;               // next node sequence number of the search
  double incumbent_objective;          // objective of the incumbent as the selection keys see it; 1e75
  double lower_bound_value;            // pruning at or below this value drops every node; -1e75
  int32_t root_infeasibility_count;    // fractional columns of the root LP; -1 until the root is processed
  int32_t search_in_progress;          // 1 while a tree search runs on this object
  double root_infeasibility_sum;       // total integer infeasibility of the root LP; 0 until the root is processed
  double degradation_per_column;       // (incumbent - root objective) / root_infeasibility_count; 0
  double degradation_per_unit;         // (incumbent - root objective) / root_infeasibility_sum; 0
  int32_t row_count;                   // rows of the problem at creation: slack entries slack_base + r, r < row_count
  int32_t *column_priority;            // [slack_base] branching priority per column from the priority order, or null
  int32_t *column_direction;           // [slack_base] preferred direction per column (1 up, other nonzero down), or null
  int32_t final_status;                // final status of the last completed solve (101, 103, 115, 118, 119); 0 none
  int32_t subproblem_status;           // solution status of the last node LP the search solved; 0
  int32_t subproblem_method;           // method of the last node LP the search solved (1 primal, 2 dual); 0
  int32_t restart_allowed;             // 1 when the root may ask for a repeated presolve (set by the entry); 0
  int32_t root_cuts_off;               // 1: the root of this pass runs no cut loop (it follows a repeated
                                       // presolve of mode 2); 0
  // The search settings the last pass of the driver ran with (probing, the
  // heuristic and cut settings, the cut switches), in the order of the
  // driver's table; a later call that takes up the search after a restart
  // applies them again where the user kept the default.
  int32_t settings_recorded;           // 1 when the values below hold; 0
  int32_t recorded_ints[29];
  int64_t recorded_longs[3];
  double recorded_doubles[4];
  int32_t restart_reason;              // reason 1..6 of the progress check's restart request of this pass; 0
  int64_t forced_checkpoint;           // node count at which the progress check looks again at the latest; 0 none
  int64_t carried_open_nodes;          // open nodes the pass before a restart left; 0
  double carried_tree_bytes;           // the bytes of those nodes, taken by the node log with them; 0
  double restart_bound;                // best bound the passes before a restart proved (minimisation form of
                                       // the user's objective); the search, the node log and the best-bound
                                       // query take the larger of it and their own bound; -1e75
  int64_t incumbent_file_base;         // incumbent files of the earlier problems of the run: the number of
                                       // this object's first file is the base + 1; 0
  int64_t call_node_base;              // nodes of the run when the current call took it up (the call's
                                       // limits count from there, over all its passes); 0
  int64_t call_iteration_base;         // and its node-LP iterations then; 0
  MipSuspendedSearch *suspended_search;  // the search a limit stopped, taken up by the next run (mip/search/sequential.h); null
  int32_t tree_soft_limit_switched;    // 1 once the search switched to depth-first at the tree-memory soft limit; 0

  // --- probing ---------------------------------------------------------------
  void *probe_record;                  // findings of the last root probing run (mip/structure/probe.h), or null
  int32_t probe_allow_senses;          // 1 when root probing may turn rows into equalities

  // --- lazy constraints --------------------------------------------------------
  char *lazy_moved_rows;               // [row_count] 1 for a model row the root moved into the lazy-constraint
                                       // set (an empty 'L' row of the node LP since, so the LP's slack bounds of
                                       // that row say nothing of the model row's), else 0; null when none moved
  int32_t *lazy_moved_list;            // [row_count] the moved rows' indices, lazy_moved_count of them, in the
                                       // order they were moved; null with lazy_moved_rows
  int32_t lazy_moved_count;            // 0; the number of rows in lazy_moved_list

  // --- the parallel root (mip/root/root_sync.h) ----------------------------------
  double root_own_bound;               // -1e75; the bound this object publishes at root exchanges
  double root_other_bound;             // -1e75; the bound received from the paired root participant
  double root_proven_bound;            // -1e75; lower bound proven by the root participants
  vrnlp *benders_master;                // the Benders master the object was made for (its search separates
                                       // on copies of the master's subproblem set), or null
  vrnlp *quad_problem;                 // the problem whose MipQuadData (its product columns) the search
                                       // enforces, read-only and shared by the workers; null without one
  int64_t polish_work;                 // work of the continuous solves that polished candidates (under lock)
  int32_t polish_gate;                 // nonzero: candidates without integer columns get no polish solve
  ConeCutScratch *cone_cut_scratch;    // the cone separators' work arrays (mip/records/cone_scratch.h), kept
                                       // from call to call; null until the first separation, never copied
  int32_t starts_rebuilt;              // 1 once the run replaced the problem's MIP starts by the solutions its
                                       // start processing gave (the search on a reformulated copy hands them
                                       // to the user's problem); 0
  vrnlp *search_copy;                  // on a user's problem searched through a reformulated copy: that copy,
                                       // kept while this object holds its search, so that a later run takes
                                       // the search up; freed with this object (every change of the problem
                                       // frees the object); null on the copy itself and in worker copies
  int32_t search_copy_aggregated;      // 1 when the aggregation reduced search_copy (its eliminated columns
                                       // take their value there in the starts carried to it); 0
};

// Release routine of an owned slot item: frees *item and nulls it.
using SlotItemFree = void (*)(Environment *env, void **item);

// --- life cycle -------------------------------------------------------------
// A new object for the problem; null with 1001, 1234 (a slot mutex) or a
// sub-object's status, nothing left allocated.
MipObject *mip_create_mip_object(Environment *env, vrnlp *lp, int *status);
// Releases what the object owns and drops what it borrows; nulls *mip_p.
void mip_free_mip_object(Environment *env, MipObject **mip_p);
// The release of the search structures only (node store, root node, transformed
// problem, slots, bound arrays, cut managers ...); the object stays usable.
void mip_free_search_structures(Environment *env, MipObject *mip);
// 0, or 1234 when the mutex cannot be initialised (initialised stays null).
int mip_init_slot_mutex(SharedArraySlot *slot);
void mip_refresh_cut_switches(Environment *env, MipObject *mip);
void mip_refresh_search_switches(Environment *env, MipObject *mip);
IncumbentHolder *mip_get_incumbent_holder(const MipObject *mip);
int64_t *mip_get_node_counters(MipObject *mip);
// The entry of `counters` that holds the other counted iterations.
constexpr int MIP_OTHER_ITERATIONS = 6;
// Adds the iterations of a search LP that no node solve counts (a heuristic's,
// say) to the other counted iterations; safe against concurrent adders.
void mip_count_other_iterations(MipObject *mip, int64_t iterations);
// This pass's search iterations: node-LP plus other counted iterations (what
// the search's iteration budget spends).
int64_t mip_search_iteration_count(const MipObject *mip);
// Nodes processed and search iterations of the run so far: this pass's
// counters plus those carried from the earlier passes of a restarting search.
int64_t mip_run_node_count(const MipObject *mip);
// The progress a running search shows another thread: the node count (kept
// when it is not above the one published), the open nodes and the best bound;
// and their reading (atomic loads; the caller holds the object's read lock).
void mip_publish_node_count(MipObject *mip, int64_t nodes);
void mip_publish_open_nodes(MipObject *mip, int64_t open_nodes);
void mip_publish_best_bound(MipObject *mip, double bound);
void mip_read_published_progress(const MipObject *mip, int64_t *nodes, int64_t *open_nodes, double *bound);
int64_t mip_run_iteration_count(const MipObject *mip);

// --- worker copies ------------------------------------------------------------
// Bits of the flag word of mip_clone_mip_object (combinations allowed).
constexpr unsigned MIP_CLONE_PRIVATE = 1;              // copy or rebuild every shared item, borrow none
constexpr unsigned MIP_CLONE_CUTS_OFF = 2;             // every cut switch off, no cut stores taken over
constexpr unsigned MIP_CLONE_EMPTY_CLIQUES = 4;        // an empty clique table instead of a copy
constexpr unsigned MIP_CLONE_EMPTY_IMPLICATIONS = 8;   // an empty implication store (wins over 16)
constexpr unsigned MIP_CLONE_SHARE_IMPLICATIONS = 16;  // borrow the master's implication store
// The MIP object of a worker (its environment env, its copy lp of the problem)
// made from the master's under the master's read lock: the scalar state, the
// counters and switches taken over, the mutable parts (incumbent holder, pool,
// best bound, pseudocosts, cut stores, node store, bound arrays) copied or made
// new, the large read-mostly items borrowed from the master's slots, or copied
// in a private copy.  The master changes only in its slots' borrower counts.
// Null with *status (1001, or a copy routine's status) and nothing left.
MipObject *mip_clone_mip_object(Environment *env, vrnlp *lp, MipObject *master, unsigned flags, int *status);

// --- the slot rule ------------------------------------------------------------
// Borrow (worker copies, while the master's lock is read-held): copy takes
// master's item and counts one borrower in master, under master's mutex.
// Nothing when master is empty or has no mutex.
void mip_slot_borrow(SharedArraySlot *copy, const SharedArraySlot *master);
// Release: a borrowed item drops its borrower count in the owner slot; an owned
// item waits until no borrower is left, then is freed with release (null: the
// plain free of the environment's allocator).  The slot is empty afterwards.
void mip_slot_release(Environment *env, SharedArraySlot *slot, SlotItemFree release);
// Releases the slot's item as above, then leaves the slot owning item (empty
// for null).
void mip_slot_set(Environment *env, SharedArraySlot *slot, void *item, SlotItemFree release);
// Destroys the slot's mutex when it was initialised; the item is left alone.
void mip_destroy_slot_mutex(SharedArraySlot *slot);

// --- slot setters: the object takes the item (null empties the slot) --------
void mip_set_row_classes(Environment *env, MipObject *mip, int32_t *classes);
void mip_set_row_class_counts(Environment *env, MipObject *mip, int32_t *counts);
void mip_set_conflict_row_values(Environment *env, MipObject *mip, double *values);
void mip_set_gub_row_values(Environment *env, MipObject *mip, double *values);
void mip_set_conflict_store(Environment *env, MipObject *mip, void *store);
void mip_set_conflict_index(Environment *env, MipObject *mip, int32_t *index);
void mip_set_conflict_graph_arrays(Environment *env, MipObject *mip, int64_t *begins, int32_t *targets,
                                   double *values);
void mip_set_column_group_index(Environment *env, MipObject *mip, int32_t *index);
void mip_set_mcf_data(Environment *env, MipObject *mip, void *data);
void mip_set_cover_sep_data(Environment *env, MipObject *mip, void *data);
void mip_set_rcfix_data(Environment *env, MipObject *mip, void *data);
void mip_set_dominance_data(Environment *env, MipObject *mip, void *data);
void mip_set_variable_locks(Environment *env, MipObject *mip, VariableLocks *locks);
void mip_set_implication_store(Environment *env, MipObject *mip, ImplicationStore *store);
void mip_set_var_gcd_record(Environment *env, MipObject *mip, VarGcdRecord *record);
void mip_set_gub_links(Environment *env, MipObject *mip, void *links);
void mip_set_parity_data(Environment *env, MipObject *mip, void *data);
void mip_set_alldiff_data(Environment *env, MipObject *mip, void *data);
void mip_set_cone_data(Environment *env, MipObject *mip, void *data);
void mip_set_bqp_data(Environment *env, MipObject *mip, void *data);
void mip_set_column_types(Environment *env, MipObject *mip, char *types);
void mip_set_extended_types(Environment *env, MipObject *mip, char *types);

// --- preparation for a solve ---------------------------------------------------
// Gives the problem's holder a current MIP object (mode 0 ordinary, 1 the
// distributed optimizer; bit 0 of flags allows the reuse of an existing object;
// continuation: an object whose node-log state the new one continues, or null).
// 1004 for an invalid problem or one without holder; a constructor's status
// (the holder is then left without an object).
int mip_prepare_mip_object(Environment *env, vrnlp *lp, int mode, int flags, MipObject *continuation);
// The structures of the search before the root: bound arrays with the slack
// bounds, the root bound record, the type arrays, the cut managers and sets with
// their budget.  A failure leaves the parts built so far in the object.
int mip_setup_search_structures(Environment *env, vrnlp *lp, MipObject *mip);
// What the root structure passes did (any member may be read after the call).
struct MipRootPrepCounts {
  int64_t probing_fixed, probing_tightened, probing_senses;
  int64_t probing_cliques, probing_implications, probing_links;   // handed to the shared structures
  int64_t clique_members, cliques;
  int64_t gub_links;
  int64_t cover_fixed, cover_tightened;
  int64_t lifted_rows, lifted_nonzeros;   // rows lifted from probing, entries that added to the matrix
  int64_t implied_integers, row_clauses;
  double seconds;
};
// The structure passes of the root on the MIP object's bounds before the root
// relaxation: probing (skipped at probe level -1), the clique passes and GUB
// links (skipped when VRN_PARAM_CLIQUES is -1), implications from the rows and
// cover probing (with probing).  Senses may change only when lp is a copy the engine derived (lp is
// not original).  0, 101 or 103 when a pass proves that no (better) solution
// exists, or a failure or stop status.  counts may be null.
int mip_prepare_root(Environment *env, vrnlp *lp, vrnlp *original, MipObject *mip, MipRootPrepCounts *counts);
// The per-column branching priorities and preferred directions of the
// problem's priority order when the search uses it (VRN_PARAM_MIPORDIND);
// columns not listed get 0.  The priority array is kept only when some
// non-continuous column has a nonzero priority, the direction array only when
// some direction is nonzero.  0 or 1001.
int mip_build_branching_order(Environment *env, vrnlp *lp, MipObject *mip);
// The cut budget from the transformed sizes and VRN_PARAM_CUTSFACTOR.
void mip_compute_cut_budget(Environment *env, vrnlp *lp, MipObject *mip);
// One pass of singleton-row tightening over the object's bound arrays.
void mip_tighten_singleton_rows(vrnlp *lp, MipObject *mip, WorkCounter *counter);
void mip_free_cut_stores(Environment *env, MipObject *mip);
// The restart node limit of the run summary (and of the run record when present).
void mip_set_restart_node_limit(Environment *env, MipObject *mip, int64_t nodes);
// The bound the column bounds alone prove for the minimisation form of the
// objective (plus the constant); -1e75 when none exists.
double mip_trivial_objective_bound(Environment *env, vrnlp *lp);
