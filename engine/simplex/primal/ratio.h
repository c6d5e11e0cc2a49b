// ratio: the primal ratio tests.
//
// Harris-type tests with a tolerance band: the primal tests (ratio.cpp) take
// the entering column's FTRAN and choose the leaving basis position, the dual
// tests (dual/ratio.h) take the pivot row and choose the entering column.  Among
// near-ties the largest pivot weighted by column length wins.  The results of
// the last test stay in the RatioTestState (shared/ratio_record.h).
#pragma once

#include "simplex/shared/ratio_record.h"

struct Environment;
struct vrnlp;
struct WorkCounter;
struct PackedVector;
struct WorkVector;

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
