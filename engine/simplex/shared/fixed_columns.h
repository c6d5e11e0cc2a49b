// fixed_columns: the fixed columns of a simplex run and the guard that puts back
// what a run changes outside its own records.
//
// Fixed columns (finite upper bound within 1e-10 of the lower bound) are set
// aside for a simplex pass: their bounds become 0 and the right-hand side and
// objective offset absorb their values; spx_restore_saved_bounds puts them
// back.  Column space: structural and range columns below ncols_ext, logical
// columns below nlogical_end.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

// Everything a simplex run changes outside its own records, put back on every
// exit: the advanced-start parameter, hidden parameters 1017, 1120 and 1137,
// the random generator (reset to its seed for the run) and the fixed-column
// shift of the bounds once it is in force.
struct SimplexRunGuard {
  Environment *env;
  vrnlp *lp;
  int advind, h1017, h1120, h1137;
  uint64_t random_state;
  bool bounds_shifted = false;  // the fixed-column shift is in force
  SimplexRunGuard(Environment *e, vrnlp *p);
  ~SimplexRunGuard();
  SimplexRunGuard(const SimplexRunGuard &) = delete;
  SimplexRunGuard &operator=(const SimplexRunGuard &) = delete;
  void restore_bounds(int mode);
};

// The bound scan, unless the basis header holds a valid one: marks[j] = 2 for
// a fixed column, 0 for every other column below nlogical_end; the counts of
// free and fixed columns and the nonzeros of the others go to the header.  A
// column with u < l - 1e-10 is reported once ("Bounds on '%s' contradictory.")
// and gives 9022; else 0.
int spx_check_bounds(Environment *env, vrnlp *lp, int32_t *marks);
// Sets the scanned fixed columns aside in the given bounds and right-hand
// side (their bounds saved once per scan, the right-hand side every time);
// objective_offset plus their cost becomes the header's saved offset.  0 or
// 1001.
int spx_shift_fixed_columns(Environment *env, vrnlp *lp, double *lower, double *upper, double *rhs,
                            double objective_offset);
// Puts the saved bounds and right-hand side back into the problem; the basic
// values of basic fixed columns get their bound added when the solution is
// kept (mode at most 0, an optimal status, or mode below 3 after the dual's
// infeasibility result) and, after the dual, the basis is dual feasible.
void spx_restore_saved_bounds(vrnlp *lp, int mode, WorkCounter *counter);
