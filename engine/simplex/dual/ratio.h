// ratio: the dual ratio tests of the simplex (simplex/primal/ratio.cpp), on the record of
// shared/ratio_record.h: the pivot row of the leaving row chooses the entering column, with
// the bound flips of boxed columns in phase 2.
#pragma once

#include <cstdint>

#include "simplex/shared/ratio_record.h"

struct PackedVector;
struct WorkCounter;
struct WorkVector;

// The bound flips of the last phase-2 test into out (none while bound
// flipping is off); returns their number.
int spx_ratio_copy_flip_list(const RatioTestState *state, int *out, WorkCounter *counter);
// The columns of the candidates the last dual phase-1 test took (the first
// flip_end entries of flip_list are candidate indices); returns flip_end.
int spx_ratio_flip_columns(const RatioTestState *state, int *out, WorkCounter *counter);
// The value of each flip entry becomes the move of its column's value: upper
// minus lower bound for a column now at a nonzero status (at upper), lower
// minus upper otherwise; the entries are first sorted by column.
void spx_fill_flip_deltas(PackedVector *flips, const vrnlp *lp, WorkCounter *counter);
// The candidate pass of the dual tests over the listed columns of the pivot
// row: for 'I' the entries above the pivot tolerance block with ratio
// d_j / a_j, for 'D' those below minus it with ratio -d_j / a_j; a column of
// status 3 blocks either way while two-sided columns exist.  Pass at 1e-13,
// repeated at 1e-10 times the largest candidate magnitude when a tiny entry set
// the Harris bound.  On a row of more than 127 entries the candidates that can
// lie inside the Harris band are swapped to the front (*front their number,
// else the count).  Outputs the largest candidate magnitude, the largest
// magnitude of the row and the Harris bound (1e75 without candidates);
// returns the candidate count.
int spx_dual_ratio_candidates(int direction, const WorkVector *pivot_row, const vrnlp *lp, int *candidates,
                              double *ratios, double *magnitudes, double tolerance, double *max_candidate,
                              double *max_row, double *harris_bound, int *front, WorkCounter *counter);
// The dual test of phase 2 for the leaving row (direction 'I': the leaving
// variable rises to its lower bound; 'D': it falls to its upper bound): rho is
// the row of the basis inverse, pivot_row the row of the tableau in the row
// copy's signs (formed from rho when its list is empty); step limit b, slope c
// (the leaving row's infeasibility); sample (may be null) receives the row
// product's count.  Entering column, step, objective change and the flips of
// boxed columns passed on the way stay in the state.
int spx_dual_ratio_test(Environment *env, RatioTestState *state, vrnlp *lp, int direction, const PackedVector *rho,
                        WorkVector *pivot_row, double limit, double slope, int64_t *sample);
// The same walk as one weighted selection over the breakpoints (the pivot row
// already formed), used while the iteration count is below the state's
// sorted_below_iteration: the final breakpoint is where the slope decrements
// |a_j| (u_j - l_j) of the breakpoints before it use up the slope.  With the
// dual state's shifting allowed, an entering column of the wrong sign has its
// cost shifted so that it enters at a zero step.
int spx_dual_ratio_test_sorted(Environment *env, RatioTestState *state, vrnlp *lp, int direction,
                               WorkVector *pivot_row, double limit, double slope);
// The dual test of phase 1 on the auxiliary box problem: candidates chosen by
// the DualState's feasible and infeasible flags, blocks of breakpoints inside
// the Harris band taken while the slope c stays above 1e-6 (each lowering it
// by its magnitude, twice that for a two-sided free column), the largest pivot
// of the last block entering.  The taken candidates stay in the state's
// flip_list up to flip_end (spx_ratio_flip_columns).
int spx_dual_ratio_test_phase1(Environment *env, RatioTestState *state, vrnlp *lp, int direction,
                               const PackedVector *rho, WorkVector *pivot_row, double limit, double slope,
                               int64_t *sample);
