// link_forest: the affine link forest, a record of equalities x_j = a x_k + b
// between the columns of a MIP as they are discovered (aggregation, probing,
// clique detection, symmetry).
//
// It is a union-find forest over the columns 0 .. count-1 in which every
// non-root column carries its own affine map to its parent, so that any column
// can be expressed through the root of its tree.  A link is only ever made from
// a root to a root.  A new equality that closes a cycle or degenerates becomes a
// fixing of a column or a proof of infeasibility (crossed bounds), written into
// the bound arrays the caller passes.  Code outside this unit may read parent,
// scale, offset and link_count directly to substitute linked columns.
//
// Columns at or beyond count carry no link and must not be linked or resolved:
// growing enlarges the capacity only, and the owner extends count when it adds
// columns.
#pragma once

#include <cstdint>

struct Environment;
struct IndexQueue;

struct AffineLinkForest {
  int32_t capacity;    // entries allocated in each array; never below count
  int32_t count;       // columns covered: 0 .. count-1
  int32_t row_count;   // a size recorded at creation (the problem's rows); not read here
  int32_t link_count;  // columns that currently have a parent
  int32_t *parent;     // [capacity] parent column, -1 at a root
  double *scale;       // [capacity] factor a of x_j = a x_parent + b
  double *offset;      // [capacity] term b of the same map
};

// Frees any forest in *forest_p, then builds one covering `columns` columns with
// room for max(columns, capacity); every column a root.  0 or 1001 (the slot is
// then null).
int mip_link_forest_create(Environment *env, AffineLinkForest **forest_p, int rows, int columns, int capacity);
// Enlarges the arrays to new_capacity (nothing when not larger); 0 or 1001.
int mip_link_forest_grow(Environment *env, AffineLinkForest *forest, int new_capacity);
// Makes target equal to source (target grows first when needed); 0 or 1001.
int mip_link_forest_copy(Environment *env, AffineLinkForest *target, const AffineLinkForest *source);
int mip_link_forest_capacity(const AffineLinkForest *forest);     // 0 for null
int mip_link_forest_link_count(const AffineLinkForest *forest);   // 0 for null
// Records x_j = a x_k + b.  types ('B', 'C', other: integer), lb, ub, the two
// counters and the queue may each be null; a null forest does nothing.  A fixing
// or a contradiction that the link proves is written into lb/ub; a bound moved by
// more than 1e-6 is counted (binary_changes for type 'B', other_changes
// otherwise) and its column pushed onto the queue when not queued yet.
void mip_link_forest_link(Environment *env, AffineLinkForest *forest, const char *types, int j, int k, double *lb,
                          double a, double b, double *ub, int *binary_changes, int *other_changes,
                          IndexQueue *queue);
// Applies every link of source to target (null: the links are dropped), then
// empties source.
void mip_link_forest_absorb(Environment *env, AffineLinkForest *target, AffineLinkForest *source, const char *types,
                            double *lb, double *ub, int *binary_changes, int *other_changes);
// The root of column j and the map x_j = *scale x_root + *offset (path halving
// on the way).  Charges 7 units per step.
int mip_link_forest_resolve(Environment *env, AffineLinkForest *forest, int j, double *scale, double *offset);
// Frees the arrays and the record and nulls the slot; a null content is ignored.
void mip_link_forest_free(Environment *env, AffineLinkForest **forest_p);
