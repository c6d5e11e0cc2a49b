// search_record: the search record of one branch-and-cut search thread.
//
// A MipSearchRecord is built from the MIP parameters when a search starts
// (root processing, and heuristics or presolve steps that run a search) and sits
// in the holder's `search` field; the search reads its parameter copies instead of
// the parameter block, so a parameter changed during the search does not reach
// it.  It also carries the state of the node the thread's LP represents: the
// current node's bound-change, local-cut and implication lists, the fractional
// scan, the sequence counter and the per-node work arrays (the temporary-array
// pool).  Fields 1 to 125 are numbered in their comments; the fields of the tree
// search follow them, named by what they hold.
#pragma once

#include <cstdint>

#include "mip/records/heur_schedule.h"
#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct MipNode;
struct BoundChangeList;
struct LocalCutList;
struct NodeImplicationList;
struct PendingImplicationList;
struct TempArrayPool;
struct NodePackLayout;
struct SearchWorkArrays;
struct ConflictGraph;
struct CutSet;
struct CutPool;
struct ChildBranch;

// Copies of the callback slots of the MIP parameter block (fields 34-41).
using SearchCallbackFn = void (*)();

constexpr int MIP_HEURISTIC_SLOTS = 38;   // entries of the two prior tables (entry 0: the total)

struct MipSearchRecord {
  int32_t dynamic_search;               //  1: 1 when VRN_PARAM_MIPSEARCH is 2
  int32_t branch_direction;             //  2: VRN_PARAM_BRDIR
  int32_t dive_type;                    //  3: VRN_PARAM_DIVETYPE (emphasis-adjusted)
  int32_t word_4;                       //  4: 0
  int64_t heuristic_frequency;          //  5: VRN_PARAM_HEURFREQ
  int32_t display;                      //  6: VRN_PARAM_MIPDISPLAY
  int64_t display_interval;             //  7: 1 at display 5, else VRN_PARAM_MIPINTERVAL
  int32_t node_file;                    //  8: VRN_PARAM_NODEFILEIND (1 becomes 3 under memory emphasis)
  int64_t search_iteration_budget;                  //  9: hidden long parameter 2133
  int64_t node_limit;                   // 10: VRN_PARAM_NODELIM
  int32_t use_order;                    // 11: VRN_PARAM_MIPORDIND
  int64_t solution_limit;               // 12: VRN_PARAM_INTSOLLIM
  int32_t node_algorithm;               // 13: node-LP method (VRN_PARAM_SUBALG, 2 dual simplex when automatic)
  int32_t relax_presolve;               // 14: presolve of node relaxations
  int32_t node_select;                  // 15: VRN_PARAM_NODESEL (emphasis-adjusted)
  int32_t variable_select;              // 16: branching rule after the automatic choice
  int32_t kappa_stats;                  // 17: condition-number mode: -1 off, 1 every tenth node LP, 2 every node LP
  int64_t strong_iteration_limit;       // 18: VRN_PARAM_STRONGITLIM (emphasis-adjusted)
  int64_t branch_reliability;                  // 19: hidden long parameter 2117
  int64_t repair_tries;                 // 20: VRN_PARAM_REPAIRTRIES (emphasis-adjusted)
  int64_t rins_frequency;               // 21: VRN_PARAM_RINSHEUR mapped (0 -> -1, -2 -> 100)
  int64_t population_submip_frequency;                  // 22: hidden long parameter 2089 (emphasis-adjusted)
  int64_t random_fix_submip_frequency;                  // 23: hidden long parameter 2090
  int64_t submip_node_limit;            // 24: VRN_PARAM_SUBMIPNODELIM
  int64_t submip_node_limit_2;          // 25: second copy
  int32_t auto_node_algorithm;          // 26: 1 when VRN_PARAM_SUBALG is 0
  int32_t auto_primal_pricing;          // 27: 1 when VRN_PARAM_PPRIIND is 0
  int32_t auto_dual_pricing;            // 28: 1 when VRN_PARAM_DPRIIND is 0
  int32_t skip_submip_schedules;                  // 29: hidden int parameter 2070
  int32_t word_30;                      // 30: 0
  double integrality_tolerance;         // 31: VRN_PARAM_EPINT (the fractional scan's tolerance)
  double integrality_tolerance_2;       // 32: second copy, kept as given
  double backtrack;                     // 33: VRN_PARAM_BTTOL (emphasis-adjusted)
  SearchCallbackFn branch_callback;         // 34: branch callback
  SearchCallbackFn branch_nosoln_callback;  // 35: branch-without-solution callback
  SearchCallbackFn lazy_callback;           // 36: lazy-constraint callback
  SearchCallbackFn usercut_callback;        // 37: user-cut callback
  SearchCallbackFn node_callback;           // 38: node-selection callback
  SearchCallbackFn heuristic_callback;      // 39: heuristic callback
  SearchCallbackFn incumbent_callback;      // 40: incumbent callback
  SearchCallbackFn solve_callback;          // 41: solve callback
  int64_t words_42[3];                  // 42-44: 0
  int32_t word_45;                      // 45: 0
  Stopwatch clock;                      // 46: started when the record is created
  int32_t max_special_count;            // 47: max(columns, SOS sets, 1)
  int32_t fractional_count;             // 48: fractional integer columns of the current LP solution
  int32_t infeasibility_count;          // 49: total integer infeasibilities (fractional + SOS + indicator)
  int32_t sos_infeasibility_count;      // 50: violated SOS sets
  int64_t node_counter;                 // 51: nodes started by this thread
  int64_t dives_ended;                  // 52: dives ended
  double lp_objective;                  // 53: objective of the current node LP (-1e37)
  int64_t counter_54;                   // 54: 0
  int64_t counter_55;                   // 55: 0
  int32_t column_count;                 // 56: structural columns
  double *column_work;                  // 57: [columns] strong-branching stamp of each column, 0.0
  int32_t selection_row_count;          // 58: row capacity of the selection-rule arrays
  int32_t word_59;                      // 59: 0
  int32_t *fractional_index;            // 60: [max_special_count] fractional list: basis position or column
  double *fractional_value;             // 61: [max_special_count] fractional part of each listed value
  double *special_work_a;               // 62: [max_special_count]
  double *special_work_b;               // 63: [max_special_count]
  double *reduced_cost_max;             // 64: [columns] reduced-cost maxima, -1 in every entry at creation
  double *column_work_b;                // 65: [columns] 0.0
  double *column_work_c;                // 66: [columns] 0.0
  double *lp_x;                         // 67: [columns] LP solution of the current node, 0.0
  double *selection_a;                  // 68: [selection_row_count] selection-rule array
  double *selection_b;                  // 69: [selection_row_count] selection-rule array
  double *selection_c;                  // 70: [max_special_count] selection-rule array
  double *selection_d;                  // 71: [max_special_count] selection-rule array
  int32_t *indicator_column_work;       // 72: [columns] indicator work ints (with indicator constraints)
  void *work_73;                        // 73: null
  void *work_74;                        // 74: null
  int64_t counter_75;                   // 75: 0
  int64_t counter_76;                   // 76: 0
  int64_t next_seqnum;                  // 77: next node sequence number handed out by this thread
  int64_t seqnum_stride;                // 78: advance of next_seqnum per number (1 for one thread)
  int32_t mip_threads;                  // 79: thread count for MIP work (thr_get_thread_count kind 3)
  int32_t parallel_mode;                // 80: the effective parallel mode it returns
  int64_t counters_81[4];               // 81: further counters, 0
  int64_t word_82;                      // 82: -1
  BoundChangeList *changes;             // 83: bound changes of the current node (work list of the first child)
  LocalCutList *local_cuts;             // 84: local cuts of the current node
  NodeImplicationList *implications;    // 85: implied-bound rows of the current node
  BoundChangeList *changes_b;           // 86: second bound-change list of the current node
  BoundChangeList *changes2;            // 87: bound changes of the second and later children
  LocalCutList *local_cuts2;            // 88: their local cuts
  NodeImplicationList *implications2;   // 89: their implication rows
  BoundChangeList *changes2_b;          // 90: their second bound-change list
  BoundChangeList *indicator_changes;   // 91: spare list of the indicator extension (2 x indicators reserved)
  int32_t word_92;                      // 92: 0
  HeuristicScheduleState heuristic_schedule;  // 93: seeded from the environment's random state, weight 0.5
  int64_t statistics_94[4];             // 94-97: 0, -1, -1, -1
  int64_t words_98[8];                  // 98: 0
  double heuristic_success_prior[MIP_HEURISTIC_SLOTS];  // 99: 0.8 (entries 19-22: 0)
  double heuristic_effort_prior[MIP_HEURISTIC_SLOTS];   // 100: 0.15
  int64_t statistics_101[3];            // 101-103: 0
  double value_104;                     // 104: -1e75
  int64_t word_105;                     // 105: 0
  int32_t row_work_size;                // 106: 2 rows + 2 + SOS + 2 indicators + quadratic constraints
  int32_t *row_work_a;                  // 107: [row_work_size]
  int32_t *row_work_b;                  // 108: [row_work_size]
  int32_t column_work_size;             // 109: twice the column count
  int32_t *column_work_ints[4];         // 110-113: [column_work_size] each
  ConflictGraph *conflict_graph;        // 114: watch graph (with activity) over the learned conflict pool
  ConflictGraph *clique_graph;          // 115: watch graph (with hits) over the row-clause pool, or null
  int64_t word_116;                     // 116: 0
  int32_t *index_map;                   // 117: [columns + rows]
  int32_t *column_map;                  // 118: [columns]
  int64_t words_119[2];                 // 119-120: 0
  int32_t word_121;                     // 121: 0
  TempArrayPool *temp_arrays;           // 122: per-node work arrays (rows, total columns, SOS sets)
  int64_t counters_123[4];              // 123: 0
  void *benders;                        // 124: Benders work record, or null
  int32_t word_125;                     // 125: 0

  // --- the tree search's own fields --------------------------------------
  NodePackLayout *pack_layout;          // the holder's node packing layout when the search began; not owned
  MipNode *current_node;                // node the thread's LP represents, or null
  int32_t has_node;                     // current_node != null
  double infeasibility_sum;             // sum of min(f, 1 - f) over the fractional columns (+ SOS, indicators)
  double sos_infeasibility_sum;         // SOS part of infeasibility_sum
  int32_t indicator_infeasibility_count;  // violated indicator constraints
  double indicator_infeasibility_sum;   // their violation sum
  int32_t indicator_candidate_count;   // indicator columns listed after the fractional list (its k entries)
  int32_t lazy_check_ok;                // 1 when the lazy-constraint check of the scan returned 0
  PendingImplicationList *pending_implications;  // implications waiting to become rows
  int32_t *implication_map;             // [implication_map_size] all -1 when idle; made on first use
  int64_t implication_map_size;         // entries of implication_map
  double *cached_lower[2];              // [columns] propagated lower bounds of two nodes (node propagation)
  double *cached_upper[2];              // [columns] their upper bounds
  int64_t cached_node[2];               // keys (sequence numbers) of the two cached nodes, -1 for none
  int64_t *cached_heads[2][2];          // [columns] consumed implication heads ('U', 'L') of each cached node
  BoundChangeList *deferred_changes;    // bounds of the current node tightened by rounding only
  int64_t propagation_stats[7];         // node propagation: calls, -, binaries fixed, -, other changes, -, work
  int64_t propagated_nodes;             // nodes propagated by this thread
  int64_t propagated_key;               // key of the last node propagated, -1 none
  SearchWorkArrays *work;               // growing work arrays of the branching choices, or null
  int32_t forced_branch;                // 1: an integral node LP solution is still to be branched
  int32_t product_violation;            // 1: the LP solution violates a product term of the objective
  int64_t dive_length;                  // nodes of the current dive of this thread
  int64_t dives_at_bound_move;          // dives ended when the best bound last moved
  int32_t backtrack_flag;               // 1: the last dive decision was a forced backtrack
  CutSet *local_cut_set;                // cuts a callback added as local cuts (made on first use), or null
  vrnlp *kkt_problem;                   // this thread's copy of the quadratic record's "kkt" problem (made on
                                        // first use), or null
  int32_t kkt_fixed;                    // node-local bound cuts the last KKT tightening installed
  int32_t cut_active_position;          // how many of the cut pool's active cuts this thread's LP holds as rows
  int32_t benders_stalled;              // 1: the last lazy-constraint loop stalled on Benders cuts
  int32_t benders_unsettled;            // 1: the last check of the node's LP solution refused it without a
                                        // cut, a Benders subproblem left unsolved (the node must not be closed
                                        // on that refusal)
  int32_t refusal_proven;               // 1: the acceptance refused the node's integral point by a proof that
                                        // no better point has its integer values (their completion infeasible
                                        // or past the objective limit, or the point the only one they have);
                                        // any other refusal closes no node
  int32_t node_unsettled;               // 1: the branching found the node neither closed by a proof nor
                                        // branchable (its relaxation without a verdict, its point refused
                                        // without a proof, nothing to split): the search keeps its bound open
  int32_t refusal_without_verdict;      // 1: the node's refused point, repaired by its QCP relaxation with
                                        // the integer columns fixed at it, met no verdict (the barrier ended
                                        // neither optimal nor infeasible)
  int32_t resolved_point;               // 1: the special branching solved the node LP again to an optimum at a
                                        // node with nothing to split; its point (in lp_x) is the node's own,
                                        // to be offered
  int32_t unbounded_test;               // 1: the special branching left an unbounded node LP with nothing to
                                        // split and no integral point: whether the node has an integral
                                        // point at all decides between an unbounded MIP and a closed node
  int32_t active_cuts;                  // cut rows of the node LP after the last purge
  int64_t cut_family_failures[32];      // node cut rounds: unsuccessful tries of each cut family
  int64_t evolve_nodes;                 // node count when the solution evolution last started
  int64_t evolve_counter;               // second node counter then
  int64_t agreement_updates;            // incumbent updates seen by the last three-solution agreement
  int64_t cut_family_successes[32];     // and its successes
  double *root_dual_maxima;             // [columns + rows] root cut loop: running maxima of |reduced cost|, |dual|
  int32_t root_dual_maxima_size;        // entries of root_dual_maxima
  double root_dual_maxima_objective;    // root objective at their last fill
  int32_t skip_lp_heuristics;           // heuristics: 1 skips the LP-based node heuristics (set at the end of the root)
  int32_t *trial_column_status;         // [trial_column_capacity] node-LP basis saved before a primal trial
  int32_t *trial_row_status;            // [trial_row_capacity] its row statuses
  int32_t trial_column_capacity;        // entries of trial_column_status; grown on demand, kept for reuse
  int32_t trial_row_capacity;           // entries of trial_row_status; grown on demand, kept for reuse
  int32_t bqp_state;                    // BQP cuts: -1 start at the centre, 0 cuts may follow, 1 done
  int32_t bqp_centre_size;              // entries of bqp_centre
  double *bqp_centre;                   // [columns] centre of the BQP cuts' in-out steps, or null
  // Slack cut rows leaving the node LP in the tree (a one-thread search of a
  // Benders master, whose lazy rounds add cut rows at every node): the pool
  // whose active list the LP's cut rows follow, in row order after the MIP
  // object's rows and apart from the node's local rows; null when the search
  // keeps every cut row.  Not owned.
  CutPool *tree_purge_pool;
  vrnlp *tree_purge_lp;                 // the node LP while the search's node step runs its lazy rounds, whose
                                        // slack pool rows they may delete; null otherwise (not owned)
  int32_t tree_purge_base;              // the MIP object's row count: the first cut row
  int32_t cut_row_map_size;             // entries of cut_row_age and cut_row_lookup
  int32_t *cut_row_age;                 // [cut_row_map_size] per position of the pool's shared set: node LPs
                                        // in a row whose solution left the cut's row slack (basic)
  int32_t *cut_row_lookup;              // [cut_row_map_size] per shared position: a row while a stored basis is
                                        // matched to the LP, -1 otherwise
  int64_t tree_purged_rows;             // cut rows the tree purge deleted
  int64_t node_lp_solve_calls;          // node-LP solves run with this record (mip_solve_node_lp)
  int32_t node_lp_peak_rows;            // the most rows an LP had at such a solve
  int32_t cut_set_peak;                 // the most cuts the MIP object's cut set held at a candidate check
                                        // or a purge's hand-back with this record
  int32_t separation_rounds;            // separation rounds run with this record (mip_run_separators);
                                        // the GCS separator stops once they pass 100

  // --- the callback protocol ------------------------------------------------
  ChildBranch *user_branches;           // branches a branch callback made (kind 'X'); grows only
  int32_t user_branch_count;            // made in the current branch-callback call (at most 2)
  int32_t user_branch_capacity;         // records of user_branches
  const ChildBranch *proposed_children; // the engine's children while a branch callback runs, else null
  int32_t proposed_count;               // their number while it runs, else 0
  MipNode *listed_nodes[7];             // nodes a node callback sees ahead of the queue (valid while it runs)
  int32_t listed_count;                 // their number
  int32_t heuristic_callback_depth;     // heuristic-callback calls in progress
  int32_t heuristics_in_progress;       // heuristic schedules and sub-MIP heuristics running on this record
  int64_t node_base;                    // nodes processed before this run (a resumed search); 0
  int64_t iteration_base;               // node-LP iterations before this run; 0
};

// The thread count that sizes a split of work of `kind` (PAR_KIND_*): what
// thr_get_thread_count answers outside a thread team and in an opportunistic
// team (capped by the idle threads of the team); in a deterministic team the
// count from the parameters and the thread limit, capped by the size of the
// caller's team, never by the threads idle at this moment, so that the split
// repeats whatever the other tasks of the team hold.  *mode (when given)
// receives -1 for a count of 1, else the parallel mode (0 turned into 1).
int mip_work_thread_count(Environment *env, int kind, int *mode);
// Builds the holder's search record from the parameters (replacing any old
// one); 1004 for an invalid problem or one without holder, 1001 (the partial
// record freed).  Charges four units per column.
int mip_create_search_record(Environment *env, vrnlp *lp);

// The trials' iteration limit of a search left at VRN_PARAM_STRONGITLIM 0 with
// no emphasis setting one, once the root is processed: 50 under strong
// branching; otherwise 100 rows per column, at most 50, shortened to 5000 per
// fractional root column and at least 10, or 1 (one-step estimates) beyond
// 1000 fractional root columns.  A limit already set is kept.
void mip_search_set_trial_iteration_limit(const vrnlp *lp, const MipObject *mip, MipSearchRecord *search);
// The limit the automatic rule above gives now (the MIP object's root count as
// it stands, -1 before the root), without changing the record; trials that
// run before the root is processed use it while the record still holds 0.
int64_t mip_search_automatic_trial_limit(const vrnlp *lp, const MipObject *mip, const MipSearchRecord *search);
// The settings of the record that belong to one run: display, node, solution
// and iteration limits and the callbacks, from the parameters (also when a
// later run takes a kept search up).
void mip_search_copy_run_settings(Environment *env, MipSearchRecord *search);
// Frees the record of the slot with everything it owns; nulls *slot.
void mip_free_search_record(Environment *env, MipSearchRecord **slot, int total_column_count);
// The next node sequence number of the thread (advancing by the thread stride).
int64_t mip_next_node_seqnum(MipSearchRecord *search);
// Fields 99 and 100 back to their initial values.
void mip_reset_heuristic_priors(MipSearchRecord *search);
// Makes clique_graph, the watch graph over the MIP object's row-clause pool, fitted
// to the pool (or frees it when there is no pool); status.
int mip_refresh_search_conflict_graph(Environment *env, MipObject *mip, MipSearchRecord *search);
