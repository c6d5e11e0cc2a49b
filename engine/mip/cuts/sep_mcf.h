// sep_mcf: multi-commodity-flow cuts.
//
// The rows of a MIP are searched for a network: flow-conservation rows
// (entries of one magnitude) grouped into commodities, capacity rows that
// bound the flows of several commodities on one arc, and nodes that join the
// flow rows of different commodities.  For a set S of nodes (a shore) the
// flow rows of S are added up per commodity and combined with the capacity
// rows of the arcs crossing the boundary of S; the kernel's base-row driver
// rounds that combination into a cut.  Every base is a combination of rows
// with their slacks, so every cut the driver accepts is valid.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct SeparationContext;
struct CutSet;
struct WorkCounter;
struct SparseInequality;

// Flag bits of a row in the extraction.
constexpr uint8_t MCF_LHS_POSSIBLE = 1;
constexpr uint8_t MCF_RHS_POSSIBLE = 2;
constexpr uint8_t MCF_LHS_ASSIGNED = 4;
constexpr uint8_t MCF_RHS_ASSIGNED = 8;
constexpr uint8_t MCF_INVERTED = 16;
constexpr uint8_t MCF_DISCARDED = 32;
constexpr uint8_t MCF_UNDIRECTED = 64;

// One network; nodes, arcs and commodities numbered locally.  The per-node
// arrays hold n_commodities entries per node.
struct McfNetwork {
  int32_t *node_flow_row;      // [n_nodes * n_commodities] flow row of each commodity at the node, -1 none
  double *node_flow_scale;     // [n_nodes * n_commodities] multiplier of that row
  uint8_t *node_flow_inverted; // [n_nodes * n_commodities] the row enters multiplied by -1
  int32_t *node_in_count;      // [n_nodes + 1], entry 0 for arcs without target (index node + 1)
  int32_t *node_out_count;     // [n_nodes + 1], entry 0 for arcs without source
  int32_t *arc_cap_row;        // [n_arcs] capacity row, -1 none
  double *arc_cap_scale;       // [n_arcs] multiplier of the capacity row
  double *arc_max_coef;        // [n_arcs] largest |coefficient| of the capacity row, 0 none
  int32_t *arc_source, *arc_target;  // [n_arcs] local end nodes, -1 unknown
  int32_t *col_commodity;      // [N] local commodity of a flow column, -1 otherwise
  int32_t n_nodes, n_arcs, n_commodities;
  int32_t n_flow_rows, n_flow_cols, n_cap_arcs;
  double avg_inconsistency;
  int32_t model_type;          // 1 directed, 2 undirected
  int32_t n_columns;           // N
};

struct McfNetworkList {
  McfNetwork **networks;
  int32_t count;
};

// The clusters of a node partition (at most 5).
struct McfNodePartition {
  int32_t *representative;     // [n_nodes] union-find parent
  int32_t *node_cluster;       // [n_nodes]
  int32_t *cluster_nodes;      // [n_nodes] nodes grouped by cluster
  int32_t cluster_begin[6];
  int32_t n_clusters;
  int32_t n_nodes;
};

// What the cut generation of one call reads.
struct McfCutContext {
  vrnlp *problem;
  MipObject *mip;
  SeparationContext *sep_ctx;
  CutSet *cutset;              // the private cut set of the call
  int32_t rows;                // R
  int32_t columns;             // N
  const double *row_dual;      // [R]
  double *row_weight;          // [R] scratch, zero between uses
  double *base_weight;         // [R] weights of base_ineq
  double *demand;              // [n_commodities of the largest network] scratch
  double *demand_total;        // the same: each commodity's demand over every node
  uint8_t *demand_exact;       // the same: 1 when that total is exact in any order of summation
  double *cap_coef;            // the same
  int32_t *scratch;            // [max(R, N) + 1] scratch
  SparseInequality *cut_ineq, *base_ineq;
  double eprhs;                // tightness tolerance of rows
  int32_t kinds;               // generator kinds handed to the driver
};

// Extracts the networks of the problem's rows (duals from lp when it has a
// solution).  *out: a new list, possibly empty; null on a nonzero status.
int cut_mcf_extract_networks(Environment *env, vrnlp *problem, vrnlp *lp, MipObject *mip, McfNetworkList **out);
void cut_mcf_free_networks(Environment *env, McfNetworkList **list_p);

int cut_mcf_create_node_partition(Environment *env, const McfCutContext *cc, const McfNetwork *net,
                                  McfNodePartition **out, WorkCounter *counter);
void cut_mcf_free_node_partition(Environment *env, McfNodePartition **part_p);
int cut_mcf_node_in_shore(const McfNodePartition *part, int shore, int inverted, int node);
// Each commodity's demand over every node of the network (the flow rows'
// right-hand sides rhs times their scales, in node order) into total;
// exact[k] = 1 when every term of commodity k is integral and their absolute
// sum stays below 2^52, so that every partial sum, in any order, is exact.
void cut_mcf_demand_totals(const McfNetwork *net, const double *rhs, double *total, uint8_t *exact);
// The demand of each commodity on a shore (cut_mcf_node_in_shore's nodes)
// into demand, as the sum over the shore's nodes in node order; the number
// of nodes on the shore is returned.  A single-node shore without partition
// reads its own node only, and its complement (inverted) the totals less that
// node where they are exact: the same values in time linear in the
// commodities.  total and exact may be null without partition only when not
// inverted, and are ignored with a partition.
int cut_mcf_shore_demand(const McfNetwork *net, const McfNodePartition *part, const double *rhs, int shore,
                         int inverted, const double *total, const uint8_t *exact, double *demand);
// Cut-set cuts of the network into cc->cutset; *ncuts counts the cuts added.
int cut_mcf_generate_cuts(Environment *env, McfCutContext *cc, const McfNetwork *net, const McfNodePartition *part,
                          uint64_t work_limit, int cut_limit, int *ncuts);
