// ratio: the ratio tests of the simplex.
//
// Harris-type tests with a tolerance band: the primal tests take the entering
// column's FTRAN and choose the leaving basis position, the dual tests take the
// pivot row and choose the entering column.  Among near-ties the largest pivot
// weighted by column length wins.  Results stay in the RatioTestState.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;
struct PackedVector;
struct WorkVector;

struct RatioTestState {
  int32_t capacity;                 // candidates the arrays hold
  int32_t bound_flipping;           // 1 = long steps allowed
  int32_t skip_step_checks;         // 1 = the final check accepts negative steps
  int64_t sorted_below_iteration;   // dual: sorted variant below this iteration count
  int32_t weighted_columns;         // columns below this index are length-weighted; -1 none
  const int32_t *column_lengths;    // borrowed: nonzero count of each structural column
  double pivot_tolerance;           // smallest acceptable pivot of the final check
  double harris_tolerance;          // width of the Harris band
  int32_t candidate_count;          // candidates of the last test
  int32_t front_count;              // candidates at the front that can still lie in the band
  int32_t *candidates;              // [capacity] column (dual) or basis position (primal)
  double *ratios;                   // [capacity] breakpoint of each candidate
  double *magnitudes;               // [capacity] absolute pivot entry of each candidate
  int32_t flip_end;                 // end of the tentative part of the flip list
  int32_t flip_count;               // committed length of the flip list
  int32_t *flip_list;               // [2 capacity] flips, or candidates taken or passed
  int32_t *flip_positions;          // [2 capacity] candidate index of each flip entry
  int32_t *candidate_states;        // [capacity] phase-1 state: 0 untouched, 1 passed once, 2 for good
  int32_t passed_count;             // basis positions in the passed list of the last primal phase-1 test
  int32_t result_index;             // leaving basis position (primal) or entering column (dual); -1 none
  double result_step;               // step length
  double result_bound;              // final Harris bound
  double result_objective_change;   // change of the phase objective along the step
  double result_max_magnitude;      // largest absolute entry of the column or row
  int32_t result_bound_status;      // status the leaving variable takes: 0 lower, 2 upper, 3 free
};

RatioTestState *spx_ratio_state_create(Environment *env, int capacity, int *status);
void spx_ratio_state_free(Environment *env, RatioTestState **state_p);
int spx_ratio_state_load_primal(Environment *env, RatioTestState *state, vrnlp *lp);
int spx_ratio_state_load_dual(Environment *env, RatioTestState *state, vrnlp *lp);
// The primal test of phase 2: direction 'I' or 'D' of entering column q with
// FTRAN alpha, slope a (its reduced cost, negative) and step limit b.
int spx_primal_ratio_test(Environment *env, RatioTestState *state, vrnlp *lp, int direction,
                          const WorkVector *alpha, int entering, double slope, double limit);
// The primal test of phase 1, passing the breakpoints where basic variables
// become feasible while the slope stays negative.
int spx_primal_ratio_test_phase1(Environment *env, RatioTestState *state, vrnlp *lp, int direction,
                                 const WorkVector *alpha, double slope, double limit);
// Candidates of a column for the crossover (see the definition).
int spx_primal_ratio_candidates(const WorkVector *alpha, const double *x, const double *lower,
                                const double *upper, int direction, int *count, double tolerance,
                                double *harris_bound, int *positions, double *ratios, double *magnitudes,
                                WorkCounter *counter);
// As spx_primal_ratio_candidates with the single pivot tolerance 1e-13: each
// candidate's own Harris bound r + tol / |alpha| into bounds and the mark 117
// into marks (one per candidate, in candidate order); returns the smallest
// of those bounds (also in *harris_bound), 1e75 without candidates.
double spx_primal_ratio_candidates_marked(const WorkVector *alpha, const double *x, const double *lower,
                                          const double *upper, int direction, int *count, double tolerance,
                                          double *harris_bound, int *positions, double *ratios, double *magnitudes,
                                          double *bounds, int *marks, WorkCounter *counter);
int spx_ratio_copy_passed_list(const RatioTestState *state, int *out, WorkCounter *counter);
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
