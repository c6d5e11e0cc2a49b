// dominance: column dominance between integer columns.
//
// Column j dominates column k when j is strictly cheaper (minimisation form)
// and j's coefficient is at least as good as k's in every row: no larger in a
// less-or-equal row, no smaller in a greater-or-equal row, equal in an
// equality row.  Then at any point where x_j can still rise, moving one unit
// from x_k to x_j keeps every row and strictly lowers the objective: no
// optimal solution has x_k above its lower bound while x_j is below its upper
// bound.  So after a down branch on j every column j dominates may be fixed
// at its lower bound in the child.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;

// The relation: per column the columns it dominates.  The header, the counts
// and the list pointers are one allocation; each non-empty list is one more.
struct DominanceRecord {
  int32_t columns;      // n, the structural columns of the problem it was found on
  int32_t *counts;      // [n] columns dominated by each column
  int32_t **lists;      // [n] dominated columns of each column (structural indices), null when its count is 0
};

// Computes the relation over the non-continuous columns of the problem (its
// column-wise matrix, objective and sense, row senses and column types, and
// the MIP object's row-wise copy) and keeps it in the MIP object's dominance
// slot, which is cleared first and stays empty when no pair is found.  0, or
// 1001 when memory runs out (nothing is kept then).
int mip_find_dominated_columns(Environment *env, vrnlp *lp, MipObject *mip);
// The object's record, or null.
const DominanceRecord *mip_dominance_record(const MipObject *mip);
// Frees every list and the record; nulls *slot.  One unit per column visited.
void mip_free_dominance_record(Environment *env, DominanceRecord **slot);
// The relation at a node (record may be null).  Only when the node was made
// by a down branch on a column j: each column k that j dominates gets the
// upper bound m = ceil(l_k - eps) in the node LP (l_k its lower bound in the
// problem, eps the search record's integrality tolerance: the smallest integer
// value the bound allows), when the node LP's bound is above m and |m| < 1e6;
// a node-LP lower bound of k above m + 0.5 sets *infeasible and stops.  The new bounds join the node's bound-change
// list (search->changes), so that its children inherit them.  The work arrays
// come from the search record's pool: 0, or 1001 without them.
// The node is given by its branching: the column and the branch letter ('D'
// for a down branch; a node made otherwise passes -1 and its own letter).
int mip_apply_dominance_at_node(Environment *env, const DominanceRecord *record, vrnlp *lp, vrnlp *node_lp,
                                int branch_column, char branch_letter, MipSearchRecord *search, int *infeasible);
