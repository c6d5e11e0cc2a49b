// cut_reference: the reference check of separated cuts and bounds.
//
// A diagnostic of separator soundness: while a reference point is set (the
// root cut loop sets the problem's primal start when hidden parameter 1085 is
// 2 and the search runs on the problem's own columns), every cut entering a
// cut set (a pool slot, the pool, the rejected-cut set) and every global
// bound a separator leaves is checked against the point with tolerance 1e-6
// scaled by max(1, |rhs|) (|bound| for bounds).  A violation is counted under
// the cut type and reported once per cut with the family's name.  The point
// is process-wide: one checked solve at a time.
#pragma once

#include <cstdint>

struct Environment;

// Sets the reference point (x over n columns, copied); x null clears it.
// 0 or 1001.
int cut_reference_set(Environment *env, const double *x, int n);
void cut_reference_clear();
// 1 while a reference point is set.
int cut_reference_active();
// Checks one cut in normalised form (sense 'L' or 'E'); returns 1 and counts
// it when the point violates it.
int cut_reference_check_cut(Environment *env, int type, int nnz, const int32_t *ind, const double *val, char sense,
                            double rhs);
// Checks the global column bounds lower/upper (n entries) after a separator of
// cut type `type` ran; returns the number of violated bounds (counted).
int cut_reference_check_bounds(Environment *env, int type, const double *lower, const double *upper, int n);
// The number of those bounds the point violates, nothing counted (0 without a
// point): a caller compares it before and after a separator.
int cut_reference_bound_violations(const double *lower, const double *upper, int n);
// Violations counted so far under a cut type (0..30), and in total.
long long cut_reference_violation_count(int type);
long long cut_reference_violation_total();
// Cuts checked so far (violated or not), for a caller that verifies the check ran.
long long cut_reference_checked_total();
