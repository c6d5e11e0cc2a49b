// row_strengthen: the strengthening of single inequalities and the bound
// tightening from one row.
//
// An inequality sum val[k] x_ind[k] <= rhs is handed over as separate arrays
// owned by the caller and rewritten in place.  It stays valid for every integer
// point of the given bounds (columns of type 'C' are continuous, every other
// type counts as integer) and usually gets stronger: fixed columns move into the
// right-hand side, a row that can never be violated is emptied, and up to 20
// sweeps of coefficient passes driven by the activity bounds, multiplier and
// divisor rounding follow.  Nothing here allocates (the lifting of mode 4 runs
// its own small sub-problems).
#pragma once

#include <cstdint>

struct Environment;
struct WorkCounter;

// The strengthening status.
enum HeurStrengthenStatus {
  HEUR_STRENGTHEN_NONE = 0,        // nothing changed
  HEUR_STRENGTHEN_BASIC = 1,       // emptied as redundant, or a single column's right-hand side rounded
  HEUR_STRENGTHEN_SWEEP = 2,       // a sweep changed the row
  HEUR_STRENGTHEN_MULTIPLIER = 3,  // the multiplier rounding changed the row
  HEUR_STRENGTHEN_LIFTED = 4,      // the final lifting changed the row
};

// Strengthens sum val x <= *rhs over the bounds lb/ub (by column) in place.
// mode 0 nothing; 1 fixed columns, redundancy, single-column rounding; 2 also
// the sweeps without multiplier rounding; 3 (and 5) with it; 4 as 3, then the
// row is lifted against itself.  Hidden MIP parameter 2084 = 0 makes every mode
// behave as 0.  companion (one int per entry, may be null) is compacted with
// ind whenever entries go; status (may be null) receives the strengthening
// status.  The environment's LP and MIP parameters are read and its current
// work counter charged.
void heur_strengthen_inequality(Environment *env, const char *ctype, const double *lb, const double *ub, int mode,
                                int *count, double *rhs, int32_t *ind, double *val, int32_t *companion, int *status);

// The multiplier rounding of the sweeps, for rows over integer columns only:
// scaled by a small set of multipliers, the coefficients are rounded up or
// down (or to halves) where that stays valid for 0-1 columns and is never
// weaker than the scaled row.  Rows of fewer than 2 entries are left alone.
// *changed is set to 1 when the row changed (left alone otherwise).
void heur_round_by_multipliers(double tol, int *count, double *rhs, int32_t *ind, double *val, int32_t *companion,
                               const char *ctype, int *changed, WorkCounter *counter);

// Tightens lb/ub of the columns of sum val x <= rhs (only read) from its
// minimum activity; integer columns are rounded with inttol.  changed_count
// (may be null) receives the number of bounds changed and changed_cols (may be
// null; room for count entries) the column of each change in order.
void heur_tighten_bounds_from_row(Environment *env, double *lb, double *ub, const char *ctype, int count,
                                  const int32_t *ind, double inttol, double rhs, const double *val,
                                  int *changed_count, int32_t *changed_cols);
