// artificial: the artificial columns of a problem.
//
// An artificial column extends the problem's extended column space after the
// logical columns (nlogical_end .. ncols_total-1): one entry 1.0 in its row,
// bounds 0 and 0, cost 0.  Its row and coefficient are kept in the slack table
// beside the slack columns', so one row has room for at most one logical or
// artificial column of the row capacity.  They are made when a row needs a basic
// variable and has none of its own (a singularity repair, the completion of a
// chosen basis, a starting basis) and dropped all at once.
#pragma once

struct vrnlp;

// Appends an artificial column for the row (status 0 in the SolutionInfo when
// the problem has one) and returns its index; -1 when the logical arrays have no
// room left (one per row of the row capacity).
int lp_add_artificial_column(vrnlp *lp, int row);
// Drops every artificial column.
void lp_remove_artificial_columns(vrnlp *lp);
