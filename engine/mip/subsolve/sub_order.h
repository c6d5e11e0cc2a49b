// sub_order: the branching priority order a sub-MIP takes from the search it
// serves.
//
// A sub-MIP built from the searched problem (an independent component, a
// heuristic's neighbourhood, a copy of the problem) searches the same columns
// or a subset of them.  When the search branches by the user's priority order,
// the sub-MIP gets the priorities and preferred directions of the columns it
// keeps, in its own column indices, so that its search branches by them too.
// The order is handed over per column of the searched problem: the arrays the
// search builds from the order at its root (MipObject::column_priority and
// column_direction), or the order spread over the columns (mip_order_by_column).
#pragma once

#include <cstdint>

struct Environment;
struct MipObject;
struct vrnlp;

// Gives sub (a problem of child) one order entry for each listed column j of
// the searched problem that sub keeps and whose priority[j] or direction[j]
// is nonzero: the sub-MIP column colmap[j] (null: j itself; -1 for a column
// the sub-MIP does not keep), the priority and the direction.  priority and
// direction (either may be null) hold one value per column of the searched
// problem; with both null nothing is done and no work is charged.  The listed
// columns are cols[0..count) (null: 0..count-1).  0, or 1001 when memory is
// short; a copy the child refuses for another reason (its data check) leaves
// the sub-MIP without an order, and the sub-MIP is solved all the same.  Work
// goes to env's counter, memory comes from env's allocator.
int mip_copy_sub_order(Environment *env, Environment *child, vrnlp *sub, const int32_t *priority,
                       const int32_t *direction, const int *cols, int count, const int *colmap);

// The same for a search's MIP object: its per-column priorities and
// directions when it has them and they are sized for n columns (the searched
// problem's column count), nothing otherwise.
int mip_copy_search_order(Environment *env, const MipObject *mip, Environment *child, vrnlp *sub, int n,
                          const int *colmap);
