// orbit_fixing: bound tightening by the symmetric patterns of the problem's
// symmetry group.  Where a constraint treats every row of a run of
// interchangeable pattern rows alike at one position and forces some of the
// run's columns to a bound, that many rows get the bound at the position: the
// rows being interchangeable, which ones is free, and the LP solution (when
// given) picks those it likes least.  The bounds are the MIP object's, and its
// pseudocosts weigh the choice of the position.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct SymmetryGroup;
struct WorkCounter;

// Over the patterns of group and the constraints that treat all rows of a run
// of interchangeable rows alike at one position: when such a constraint
// forces b of the run's columns to their lower bound or u to their upper
// bound, the last b rows (first u rows) of the run get that bound at the
// position — ordered by x descending when the LP solution x is given, which
// also restricts the choice to positions where x violates an implied fixing.
// Changes the MIP object's bound arrays; *fixed (may be null) the bounds
// fixed.  0 or 1001.
int sym_tighten_bounds_by_symmetry(Environment *env, vrnlp *lp, MipObject *mip, const SymmetryGroup *group,
                                   const double *x, int64_t *fixed);
// Adds the outward-rounded contribution of an upper-bound move (amount) of
// column j to the activities of the flagged rows (flag > 0), and the inward
// one of a lower-bound move.
void sym_add_upper_contribution(int32_t j, const int64_t *matbeg, const int32_t *matcnt, const int32_t *matind,
                                const double *matval, const int32_t *flags, double amount, double *min_activity,
                                double *max_activity, WorkCounter *counter);
void sym_add_lower_contribution(int32_t j, const int64_t *matbeg, const int32_t *matcnt, const int32_t *matind,
                                const double *matval, const int32_t *flags, double amount, double *min_activity,
                                double *max_activity, WorkCounter *counter);
