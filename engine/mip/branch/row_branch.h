// row_branch: the branching on a whole row, in place of a column dichotomy.
//
// The row is the chain or GUB row the MIP object's column_group_index gives
// the branching column (row_classes).  When the row's last column is a general
// integer with more than one value in its range, the children 'D' and 'U'
// split that column at its value; otherwise, when every free column of the row
// is binary, the children 'L' and 'R' share them: the up child fixes the first
// half of them at 0, the down child the rest.  A row with a free column of
// another type is not branched on (the column dichotomy stays).  Types are the
// MIP object's column types, implied integers included.  The row-wise copy is
// read from the row_begin, row_end and row_index slots.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct ChildBranch;

// Replaces the column dichotomy by a branching on row r; *done 1 when the two
// records were filled.  x: the node's column values (unscaled), or null to read
// them from the node LP's solution.
int brn_branch_on_row(Environment *env, vrnlp *node_lp, MipObject *mip, const double *x, ChildBranch *down_child,
                      int64_t down_seqnum, double node_objective, double value, ChildBranch *up_child,
                      int64_t up_seqnum, int row, int column, int *done);
