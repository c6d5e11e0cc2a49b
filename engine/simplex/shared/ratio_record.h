// ratio_record: the ratio-test record both simplex methods share.
//
// The primal tests (primal/ratio.h) and the dual tests (dual/ratio.h) keep
// their candidates, breakpoints, magnitudes, flip list and the results of the
// last test in it.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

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
