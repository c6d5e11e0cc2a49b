// dependency_graph: the dependency-graph heuristic for pure binary problems
// before the root LP.  The graph joins columns that share a row; columns are
// fixed at their upper bound one at a time, always one with the fewest free
// neighbours (uniformly among equals), and propagation fixes the
// consequences, so that on packing and partitioning rows an independent set
// grows.  A complete fixing is completed on the node LP.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;

// The column graph: each edge {a, b} stored as an entry in a's list (target b)
// and one in b's (target a).  After compaction the neighbours of column j are
// the targets of entries head[j] .. head[j] + degree[j] - 1.
struct ColumnGraph {
  int32_t columns;
  int64_t used;
  int64_t capacity;      // 4 x the problem's nonzeros
  int64_t *target;       // [capacity]
  int64_t *link;         // [capacity] next entry of the same column (-1 at the end); the owner while compacting
  int32_t *head;         // [columns]
  int32_t *degree;       // [columns]
  int32_t list_form;     // 1 while the entries are linked lists
};

// found and objective as the completion reports them (0 and 1e75 when it was
// not called).  0 or 1001; a gate or a graph beyond its capacity ends quietly.
int heur_depgraph_run(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                      MipCallbackData *callback, int *found, double *objective);
// Turns the linked lists into one run of entries per column.
void heur_depgraph_compact(Environment *env, ColumnGraph *graph);
// For every changed column, its still free neighbours lose one free
// neighbour (and move to the back of their new count's bucket when buckets
// are given: next/prev over n elements and n + 1 list sentinels).
void heur_depgraph_discount_fixed(Environment *env, const ColumnGraph *graph, int32_t *counts, const int32_t *changed,
                                  int changed_count, const double *lb, const double *ub, int32_t *bucket_next,
                                  int32_t *bucket_prev);
