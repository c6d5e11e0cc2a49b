// basis_update: the basis update after a pivot or a bound flip.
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
// Basic values after a pivot or a flip: x_B += t w over the FTRAN w (when
// given), x_p = the entering variable's new value v (p >= 0), then the flipped
// columns (values: the move delta_j of each) add B^-1 (-sum a_j delta_j)
// through the DualState's flip-update vectors.  In the dual simplex the dual
// pricing is told the changed rows, or reset when they exceed a third of the
// rows.
void spx_update_basic_values(Environment *env, vrnlp *lp, WorkVector *ftran, int position, PackedVector *flips,
                             double primal_step, double entering_value);
// Reduced costs after a pivot or a flip.  The primal simplex hands them to its
// pricing; otherwise a flip negates d_q (not for a free or superbasic column
// going to its lower bound), a pivot adds y r over the pivot row r and sets
// d_q = 1e37 and d_l (1e37 for a fixed column), and every flipped column has
// its d negated.  In dual phase 1 the dual pricing hears of the columns.
void spx_update_reduced_costs(Environment *env, vrnlp *lp, int entering, PackedVector *flips, int position,
                              int leaving, double dual_step, double leaving_reduced_cost,
                              double entering_reduced_cost, int entering_previous_status, PackedVector *changes,
                              double *duals, PackedVector *row_vector, double *reduced, WorkVector *pivot_row);
// Reduced costs anew: the primal pricing's recompute hook for the primal
// simplex (or without dual signed costs), else duals and reduced costs from
// the DualState's working costs.
void spx_recompute_reduced_costs(vrnlp *lp, double *reduced, double *duals, WorkCounter *counter);
// Basic values anew: a dense FTRAN of the BasisHeader's basic right-hand side;
// in the dual simplex the dual pricing is reset and the DualState notes the
// refactor count.
void spx_recompute_basic_values(vrnlp *lp, double *values, WorkCounter *counter);
// Dual phase 1: the columns whose position on their auxiliary box may have
// changed get their flags again (tolerance) and each change of an auxiliary
// value is appended to changes as (column, new - old): for a bound flip
// (position < 0) the entering column alone; after a step below -10 times the
// tolerance every column of the DualState's pivot row (changes emptied first);
// otherwise the columns the last phase-1 ratio test took.
void spx_collect_phase1_changes(PackedVector *changes, vrnlp *lp, int position, int entering, WorkCounter *counter,
                                double step, double tolerance);
