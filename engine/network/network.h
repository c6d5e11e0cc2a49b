// network: the face of the network optimizer.
//
// A network object (vrnnet) holds one minimum-cost flow problem
//     min  sum_k cost_k x_k
//     s.t. sum_{k leaves i} x_k - sum_{k enters i} x_k = supply_i   for every node i
//          lower_k <= x_k <= upper_k
// with the costs stored times the objective sense, so that the stored problem
// always minimises.  After the primal network simplex the object holds the
// spanning-tree basis: every node but the root hangs on a tree arc (a real arc
// or its own artificial arc to the root), carries the flow of that arc and its
// potential; nonbasic arcs sit at a bound (or at zero when free).
//
// States (the `state` field):
//   0 no basis; 1 start statuses only; 2 phase one running; 6 phase two running;
//   3, 4, 5, 14 stopped in phase one (iteration limit, time limit, abort,
//   deterministic time limit); 7, 8, 9, 15 the same in phase two; 10 optimal;
//   11 infeasible; 12 unbounded; 13 infeasible or unbounded.
// A solution exists in states 2 to 15.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"
#include "virnolib.h"

struct Environment;
struct NameSet;
struct WorkCounter;
struct vrnlp;
struct vrnnet;
struct NetPricing;
struct ApiRunMark;

// One node of a network.  The fields the simplex's cycle walk reads come first.
struct NetNode {
  double tree_flow;          // flow on the tree arc leaving towards the parent: the arc's flow when
                             // the node is its tail, its negative when the head; for an
                             // artificial tree arc, the artificial's flow
  double tree_lo, tree_hi;   // while the simplex runs: the range tree_flow may take on the tree arc
                             // (the arc's bounds, negated and swapped when the node is the head;
                             // for an artificial arc 0 .. 0, or one side open in phase one)
  NetNode *parent;           // parent in the spanning tree (null for the root)
  int32_t descendants;       // nodes in the subtree below the node, the node excluded
  int32_t tree_arc;          // arc joining the node to its parent; -(k+1) for the artificial of node k
  int32_t artificial_status; // 1 while the node's artificial arc is basic, 4 once it left the basis
  int32_t infeasible;        // 1 while the node's tree arc carries a flow outside its bounds
  double supply;             // outflow minus inflow required (positive: a source)
  double potential;          // dual value of the node's balance row, minimisation form
  NetNode *first_child;      // first child in the spanning tree
  NetNode *next_sibling;     // next child of the same parent
  NetNode *prev_sibling;     // previous child of the same parent
};

// One node's entry in the simplex's working tree: its potential beside its
// neighbours in a preorder of the tree, so that a walk along the preorder
// reads one cache line per node.
struct NetTreeSlot {
  double pi;                 // the node's potential
  int32_t thread;            // preorder successor (the root after the last node)
  int32_t rev;               // preorder predecessor
};

// One arc of a network.
struct NetArc {
  double cost;               // caller's cost times the objective sense
  double lower;              // lower bound, never below -1e20
  double upper;              // upper bound, never above 1e20
  NetNode *head;             // the node the arc enters
  NetNode *tail;             // the node the arc leaves
  int32_t status;            // 0 at lower, 1 basic, 2 at upper, 3 free at zero, 4 fixed
};

// A compact copy of the arcs that the pricing scans while the simplex runs;
// the simplex keeps it equal to the arc records.  Its entries are held in the
// order the pricing reads them: by arc index, or, for the segment families
// (segment stride above 1), segment by segment, so that the interleaved arcs
// k, k + stride, k + 2 stride, ... of one segment lie side by side and a
// segment scan reads memory in order.  Position 0 is arc 0 in both orders.
struct NetArcView {
  int8_t *status;            // the arcs' statuses (NetArc::status), by position
  int32_t *tail, *head;      // the arcs' end nodes by index, by position
  double *cost;              // the arcs' current costs (NetArc::cost), by position
  int32_t *arc;              // the arc held at each position
  int32_t stride;            // segment stride of the order (1 or less: by arc index)
  int32_t per_segment;       // arcs in every segment (arcs / stride); the first
  int32_t longer;            // `longer` segments hold one arc more
};

// Position of arc k in the view.
inline int64_t net_view_position(const NetArcView *v, int k) {
  if (v->stride <= 1) return k;
  const int j = k % v->stride;
  return static_cast<int64_t>(j) * v->per_segment + (j < v->longer ? j : v->longer) + k / v->stride;
}
// First position of segment j in the view (segment order).
inline int64_t net_view_segment_begin(const NetArcView *v, int j) {
  return static_cast<int64_t>(j) * v->per_segment + (j < v->longer ? j : v->longer);
}

// What the last run of the network simplex did, counted as it went (the
// counts are deterministic, like its ticks): the bench reads them to show where
// a run's time goes.
struct NetRunCounts {
  int64_t pivots;            // iterations that changed the tree
  int64_t degenerate;        // of them, pivots that moved no flow
  int64_t shifted;           // node potentials shifted by the pivots (the moved subtree or the rest)
  int64_t cycle_nodes;       // tree nodes the ratio tests passed
  int64_t stem_nodes;        // nodes re-hung by the pivots
  int64_t priced;            // work units of the pricing calls (arcs and list entries examined)
};

// The network problem object.
struct vrnnet {
  vrnnet *self;              // the object's own address while live; null once freed
  Environment *root_env;     // root of the creating environment's chain
  char *prob_name;           // owned copy of the problem name, or null
  int32_t state;             // what the stored basis and flows are worth (table above)
  int32_t quiet;             // 1 suppresses the simplex's warnings
  int32_t objsen;            // 1 minimise, -1 maximise
  int32_t arc_capacity;      // arc entries allocated (at least 1)
  int32_t node_capacity;     // node entries allocated (at least 1)
  int32_t num_arcs;          // arcs in use, 0 .. num_arcs - 1
  int32_t num_nodes;         // nodes in use, 0 .. num_nodes - 1
  NetArc *arcs;              // arc_capacity entries
  NetNode *nodes;            // node_capacity entries
  NameSet *arc_names;        // arc names, default prefix 'a', hash index
  NameSet *node_names;       // node names, default prefix 'n', hash index
  NetPricing *pricing;       // pricing record, present only while the simplex runs
  double *pi;                // node potentials by index while the simplex runs (null outside a run:
                             // NetNode::potential holds them then)
  NetArcView *arc_view;      // the arcs as the pricing scans them while the simplex runs, else null
  int32_t root;              // node index the tree is rooted at, -1 when none
  int32_t display;           // copy of the network display parameter (5005)
  int64_t log_interval;      // iterations between log lines
  int32_t log_lines;         // log lines since the last elapsed-time line
  double cost_scale;         // factor the stored costs are currently divided by (1 outside phase one)
  double opt_tol;            // optimality tolerance (copy of 5002)
  double feas_tol;           // feasibility tolerance (copy of 5003)
  int64_t phase1_count;      // phase-one iterations of the last solve
  int64_t iteration_count;   // iterations of the last solve
  int32_t abort_request;     // nonzero when the network callback asked to stop
  Stopwatch stopwatch;       // timing of the last solve
  int32_t infeasible_nodes;  // nodes whose infeasible flag is set
  double obj_offset;         // constant added to every objective value
  double true_obj;           // last log evaluation: objective with unit penalties
  double penalized_obj;      // last log evaluation: objective with artificial flows
  double infeasibility;      // last log evaluation: total bound violation
  Environment *owner;        // environment the object is registered with and allocated from
  NetRunCounts counts;       // what the last run of the simplex did
  int32_t api_runs;          // optimizer calls in progress on it (in use meanwhile: the calls that
                             // would change or free it answer 1804)
};

// The pricing operations of one family (the simplex calls them only through the record).
struct NetPricing {
  int (*init)(Environment *env, NetPricing *p, vrnnet *net, double tol);            // 0 or 1001
  int (*price)(NetPricing *p, vrnnet *net, double *value, WorkCounter *counter);    // arc or -1
  void (*free)(Environment *env, NetPricing *p);                                     // what init allocated
  void (*set_tol)(NetPricing *p, double tol);
  int32_t *list;             // candidate arcs (multiple partial pricing)
  double *values;            // values of the candidates (sorted multiple partial pricing; its list
                             // holds the arcs' positions in the view)
  int32_t count;             // candidates held
  int32_t capacity;          // entries of the list
  int32_t keep;              // candidates kept between calls (sorted family)
  int32_t offset;            // next segment
  int32_t stride;            // segment stride, also the number of segments
  int32_t segmented;         // 1 when the family scans interleaved segments (the view is then held
                             // segment by segment)
  double tol;                // optimality tolerance
};

// The record that maps an extracted network back to its LP.
struct NetExtraction {
  int32_t rows;              // rows of the LP at extraction
  int32_t cols;              // columns of the LP, range columns included
  int32_t arcs;              // arcs of the extracted network
  int32_t nodes;             // nodes of the extracted network, the dummy node included
  int32_t *node_map;         // rows + 1 entries: node k's row, -3 for the dummy node; then the
                             // LP rows that are not nodes (rejected rows, then empty rows)
  int32_t *arc_map;          // arcs + 1 entries: arc k's column, or -(i+1) for the slack of row i
  int32_t row_order;         // 1 rows in natural order, 0 by ascending nonzero count
  int32_t coef_mode;         // 0 pure network, 1 +-1 with row negation, 2 general row scaling
  int32_t stop_at_first;     // 1 stops the scan at the first row that cannot join
};

// ---------------------------------------------------------------- object
vrnnet *net_create_network(Environment *env, int *status, const char *name);
// Frees the network's data, removes its entry (kind 4) from its environment's
// object list and nulls *net_p; no failure.
void net_free_network(Environment *env, vrnnet **net_p);
// Replaces the problem's data by the LP form of the network.
int lp_copy_network_to_lp(Environment *env, vrnlp *lp, vrnnet *net);
bool net_is_valid_network(const vrnnet *net);
// The in-use mark of an optimizer call on the network (the API frame's run
// mark, api_object_run_begin): 1804 and nothing marked when a call runs on it
// already.  While the mark lasts, net_is_in_use answers true and the operations
// that change or free the network, or optimize it again, answer 1804.  End the
// mark with api_run_end.
int net_run_begin(Environment *env, vrnnet *net, ApiRunMark *mark);
bool net_is_in_use(const vrnnet *net);
bool net_has_solution(const vrnnet *net);
bool net_has_names(const vrnnet *net);
void net_reset_network(Environment *env, vrnnet *net);
int net_grow_network(Environment *env, vrnnet *net, int64_t node_request, int64_t arc_request);
int net_ensure_names(Environment *env, vrnnet *net);
void net_clear_names(vrnnet *net);
int net_set_prob_name(Environment *env, vrnnet *net, const char *name);
const char *net_get_name(const vrnnet *net);
const char *net_arc_name(const vrnnet *net, int index);
const char *net_node_name(const vrnnet *net, int index);
void net_init_node_entry(vrnnet *net, NetNode *node, double supply);
void net_init_arc_entry(vrnnet *net, NetArc *arc, int tail, int head, double lower, double upper, double cost);
bool net_status_is_limit(int status);
void net_set_quiet(vrnnet *net);
int net_arc_status(const vrnnet *net, int index);
int net_node_status(const vrnnet *net, int index);
int64_t net_max_node_name_length(const vrnnet *net, int begin, int end);
double net_solve_seconds(Environment *env, const vrnnet *net);
int net_get_node_capacity(const vrnnet *net);
int net_get_arc_capacity(const vrnnet *net);
void net_set_pricing(vrnnet *net, NetPricing *pricing);
int net_match_names(Environment *env, const vrnnet *net, int count, int key, const char *pattern, int **flags_out,
                    int *first, int *last);
NetExtraction *net_create_extraction(Environment *env, int *status);
void net_free_extraction(Environment *env, NetExtraction **rec_p);
// Handles of the remote group: a network travels through a serializer as a
// 16-byte record of its address; on the way in the address must be a network
// registered with the root of the caller's chain (else 1003) and is only then
// looked at.  Nonzero statuses are reported.
int net_load_handle(VRNCENVptr env, VRNDESERIALIZERptr deser, VRNNETptr *net_p);
int net_store_handle(VRNCENVptr env, VRNSERIALIZERptr ser, VRNCNETptr net);

// ---------------------------------------------------------------- build and change
int net_add_nodes(Environment *env, vrnnet *net, int count, const double *supply, const char *const *names);
int net_add_arcs(Environment *env, vrnnet *net, int count, const int *tail, const int *head, const double *lower,
                 const double *upper, const double *cost, const char *const *names);
int net_copy_network(Environment *env, vrnnet *net, int objsen, int nnodes, const double *supply,
                     const char *const *node_names, int narcs, const int *tail, const int *head,
                     const double *lower, const double *upper, const double *cost, const char *const *arc_names);
int net_delete_nodes(Environment *env, vrnnet *net, int begin, int end);
int net_delete_arcs(Environment *env, vrnnet *net, int begin, int end);
int net_delete_set(Environment *env, vrnnet *net, int *node_flags, int *arc_flags);
int net_chg_bounds(Environment *env, vrnnet *net, int count, const int *indices, const char *kinds,
                   const double *values);
int net_chg_obj(Environment *env, vrnnet *net, int count, const int *indices, const double *costs);
int net_chg_objsen(Environment *env, vrnnet *net, int sense);
int net_chg_supply(Environment *env, vrnnet *net, int count, const int *indices, const double *supply);
int net_chg_arc_nodes(Environment *env, vrnnet *net, int count, const int *indices, const int *tails,
                      const int *heads);
int net_chg_name(Environment *env, vrnnet *net, int key, int index, const char *name);
int net_chg_arc_names(Environment *env, vrnnet *net, int count, const int *indices, const char *const *names);
int net_chg_node_names(Environment *env, vrnnet *net, int count, const int *indices, const char *const *names);

// ---------------------------------------------------------------- problem queries
int net_get_num_nodes(const vrnnet *net);
int net_get_num_arcs(const vrnnet *net);
int net_get_objsen(const vrnnet *net);
int net_get_arc_nodes(Environment *env, const vrnnet *net, int *tails, int *heads, int begin, int end);
int net_get_node_arcs(Environment *env, const vrnnet *net, int *arc_count, int *arc_begin, int *arc_list,
                      int space, int *surplus, int begin, int end);
int net_get_lb(Environment *env, const vrnnet *net, double *lower, int begin, int end);
int net_get_ub(Environment *env, const vrnnet *net, double *upper, int begin, int end);
int net_get_obj(Environment *env, const vrnnet *net, double *cost, int begin, int end);
int net_get_supply(Environment *env, const vrnnet *net, double *supply, int begin, int end);
int net_get_arc_names(Environment *env, const vrnnet *net, char **names, char *store, int64_t space,
                      int64_t *surplus, int begin, int end);
int net_get_node_names(Environment *env, const vrnnet *net, char **names, char *store, int64_t space,
                       int64_t *surplus, int begin, int end);
int net_get_arc_index(Environment *env, const vrnnet *net, const char *name, int *index);
int net_get_node_index(Environment *env, const vrnnet *net, const char *name, int *index);
int net_get_prob_name(Environment *env, const vrnnet *net, char *buf, int64_t space, int64_t *surplus);

// ---------------------------------------------------------------- solution queries
// The objective, its phase-one penalized form and the infeasibility sum of the
// tree's flows.  arc_tail, when given, holds each arc's tail by index in the
// numbering the node records have now (a run's renumbered nodes; the arc
// records keep the caller's numbering); else the arc records' ends are read.
void net_eval_objective(Environment *env, const vrnnet *net, double *true_obj, double *penalized_obj,
                        double *infeasibility, const int32_t *arc_tail = nullptr);
void net_eval_objective_to_log(Environment *env, vrnnet *net);
int net_get_infeasibility(Environment *env, vrnnet *net, double *out);
int net_get_objval(Environment *env, const vrnnet *net, double *objval);
int net_get_x(Environment *env, const vrnnet *net, double *x, int begin, int end);
int net_get_pi(Environment *env, const vrnnet *net, double *pi, int begin, int end);
int net_get_slack(Environment *env, const vrnnet *net, double *slack, int begin, int end);
int net_get_dj(Environment *env, const vrnnet *net, double *dj, int begin, int end);
int net_solution(Environment *env, const vrnnet *net, int *status, double *objval, double *x, double *pi,
                 double *slack, double *dj);
int net_solninfo(Environment *env, const vrnnet *net, int *primal_feasible, int *dual_feasible);
int64_t net_get_itcnt(Environment *env, const vrnnet *net, int *status);
int64_t net_get_phase1cnt(Environment *env, const vrnnet *net, int *status);

// ---------------------------------------------------------------- primal network simplex
int net_optimize_primal(Environment *env, vrnnet *net, Stopwatch *stopwatch);
// True when the simplex takes the network's data as it is: no NaN, and every
// cost and supply below 1e20 in magnitude (net_optimize_primal refuses any
// other network, 1225 or 1233 printed).
bool net_data_in_range(const vrnnet *net);
int net_run_primal_simplex(Environment *env, vrnnet *net, Stopwatch *stopwatch);
int net_check_start_basis(vrnnet *net, WorkCounter *counter);
int net_copy_start_basis(Environment *env, vrnnet *net, const int *arc_status, const int *node_status);
int net_get_basis(Environment *env, const vrnnet *net, int *arc_status, int *node_status);
int net_get_status(Environment *env, const vrnnet *net);
// Body of VRNNETprimopt: the simplex inside a run-limit frame, as a job at the outermost call.
int opt_netprimopt_body(Environment *env, vrnnet *net, Stopwatch *stopwatch);

// ---------------------------------------------------------------- pricing
NetPricing *net_pricing_partial_create(Environment *env, int *status);
NetPricing *net_pricing_multpart_create(Environment *env, int *status);
NetPricing *net_pricing_sortmultpart_create(Environment *env, int *status);
// The automatic pricing, by the arc count n seen when it is initialised:
// below net_pricing_wide_list_arcs() a block search (consecutive blocks of
// twice the integer square root of n arcs, at least 10, the best candidate of
// the first block holding one), from there on sorted multiple partial pricing
// over segments of half the integer square root of n arcs (at least 15),
// keeping a fifth of that (at least 3) in the ranked list.
NetPricing *net_pricing_auto_create(Environment *env, int *status);
int net_pricing_wide_list_arcs();
int net_pricing_block_size(int n);
int net_pricing_auto_segment_size(int n);
int net_pricing_auto_keep(int n);
// Segment geometry of n arcs: nominal segment size and stride.
int net_pricing_segment_size(int n);
int net_pricing_stride(int n);

// ---------------------------------------------------------------- files, extraction, hybrid
// Declared in a header of their own (network files, basis files, extraction
// and the basis transfers, the LP form, the hybrid optimizer).
#include "network/network_int.h"
