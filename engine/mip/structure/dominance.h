// dominance: column dominance between integer columns.
//
// Column j dominates column k when j is strictly cheaper (minimisation form)
// and j's coefficient is at least as good as k's in every row: no larger in a
// less-or-equal row, no smaller in a greater-or-equal row, equal in an
// equality row.  Then at any point where x_j can still rise, moving value from
// x_k to x_j keeps every row and does not worsen the objective; so after a
// down branch on j every column j dominates may be fixed at its lower bound.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipNode;

// The relation: per column the columns it dominates.  The record is one
// block (header, counts, list pointers and lists), so that the MIP object's
// slot frees it whole.
struct DominanceRecord {
  int32_t columns;      // n
  int32_t *counts;      // [n] columns dominated by each column
  int32_t **lists;      // [n] dominated columns of each column, null when its count is 0
};

// Computes the relation over the non-continuous columns and keeps it in the
// MIP object's dominance slot (cleared when no pair is found).  0 or 1001.
int mip_find_dominated_columns(Environment *env, vrnlp *lp, MipObject *mip);
// The object's record, or null.
const DominanceRecord *mip_dominance_record(const MipObject *mip);
// Frees every list and the record; nulls *slot.
void mip_free_dominance_record(Environment *env, DominanceRecord **slot);
// After a down branch on column j (the node's branch letter 'D'): the upper
// bound of every column j dominates is lowered to floor(l_k + eps) in lower /
// upper (node bounds of the columns); *infeasible = 1 when a node lower bound
// exceeds that by more than 0.5.  Returns the number of bounds changed.
int mip_apply_dominance_at_node(const DominanceRecord *record, int branch_column, char branch_letter,
                                const double *problem_lower, double eps, const double *node_lower,
                                double *node_upper, int *infeasible);
