// ratio: the ratio-test record of the simplex and the primal ratio tests.
//
// Harris-type tests with a tolerance band: the primal tests (ratio.cpp) take
// the entering column's FTRAN and choose the leaving basis position, the dual
// tests (dratio.h) take the pivot row and choose the entering column.  Among
// near-ties the largest pivot weighted by column length wins.  The results of
// the last test stay in the RatioTestState.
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
// Returns the record to the state spx_ratio_state_create leaves (same
// capacity) as far as any test reads it: the fields and the phase-1 states.
void spx_ratio_state_clear(RatioTestState *state);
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
// The basis positions the last primal phase-1 test passed (passed_count of
// them); returns their number.
int spx_ratio_copy_passed_list(const RatioTestState *state, int *out, WorkCounter *counter);
