// simputil: simplex set-up and solution utilities.
#pragma once

struct vrnlp;

// Threshold below 0.1 becomes 0.1, otherwise it grows by 0.1, capped at 0.99999;
// returns the old value.
double spx_raise_markowitz_threshold(double *threshold);
// Appends an artificial column for the row at the current column end (row and
// coefficient 1.0 in the slack table, status 0 in the SolutionInfo when there is
// one) and returns its index.  The caller makes sure the arrays have room.
int spx_add_artificial_column(vrnlp *lp, int row);
// Drops every artificial column: the column end goes back to the logical end.
void spx_remove_artificial_columns(vrnlp *lp);
