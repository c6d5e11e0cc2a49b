// baseupd: the basis update after a pivot or a bound flip.
//
// One operation carries a ratio test's decision into every piece of simplex
// data: statuses and basis head, basic costs and bounds, superbasic lists,
// pricing records, row copy, factor, basic values, reduced costs, counters and
// the running phase objective.  The basic values move along the entering
// column's FTRAN (x_B += t alpha), the reduced costs along the pivot row.
#pragma once

struct Environment;
struct vrnlp;
struct WorkCounter;
struct PackedVector;
struct WorkVector;

// leaving position p (-1 for a bound flip), status sigma the leaving variable
// takes (for a flip: the status the entering column takes), entering column q.
int spx_update_basis(Environment *env, vrnlp *lp, int position, int status, int entering, PackedVector *flips,
                     double *objective_change, WorkVector *column, PackedVector *row_vector,
                     WorkVector *pivot_row);
void spx_recompute_reduced_costs(vrnlp *lp, double *reduced, double *duals, WorkCounter *counter);
void spx_recompute_basic_values(vrnlp *lp, double *values, WorkCounter *counter);
