// implied_bounds: the inequalities of single implications of the implication
// store, and the row slacks they read.
//
// An implication "source s at g implies target <= h" (or >= h) is a disjunction
// that becomes a valid inequality once the source is interpolated: for a column
// target with current upper bound U, y <= U + (h - U) w_g(s) with w_1(s) = s
// and w_0(s) = 1 - s; likewise for lower bounds and row slacks.  A row slack is
// s_r = rhs_r - a_r x, negated for a 'G' row; row r is node column_count + r of
// the store.  The implied-bound separator turns these inequalities into cuts,
// the node lists into the node rows of local implied bounds.  The row-wise copy
// is read from the MIP object's row_begin, row_end, row_index and row_value
// slots.
#pragma once

#include <cstdint>

struct vrnlp;
struct MipObject;
struct WorkCounter;

// The entry of node's list (sense 'L' or 'U'; rows: sense 'L' on the slack)
// whose inequality has the best value at x beyond the threshold; *entry -1 and
// *value the threshold when none.  slacks: row slacks or null (then only column
// sources count).
void mip_best_implied_bound(const MipObject *mip, int node, char sense, const double *lower, const double *upper,
                            const double *x, const double *slacks, int64_t *entry, double *value, int min_tag,
                            WorkCounter *counter);
// The two-term inequality coef[0] x_s + coef[1] x_t <= *rhs of an implication
// with a column source; returns the scale it was divided by (1 when none).
double mip_implied_bound_row(int source, int source_value, int target, char sense, int32_t *index, double *coef,
                             double current, double implied, double *rhs);
// The node row of a pending local implied bound: store entry `entry` with
// `current` the node bound of its target, as index/coef (room for the source
// row's length + 1 entries) <= *rhs; returns the entry count, 0 for none.
int mip_local_implication_row(const MipObject *mip, const vrnlp *problem, int64_t entry, double current,
                              int32_t *index, double *coef, double *rhs, WorkCounter *counter);
// rhs - a_r x, negated for sense 'G'.
double mip_row_slack(const MipObject *mip, int row, char sense, const double *x, WorkCounter *counter, double rhs);
// Replaces the row-slack source of coef[0] s + coef[1] t <= *rhs by the row's
// columns; out arrays hold length + 1 entries.
void mip_substitute_row_source(int64_t length, const int32_t *row_index, const double *row_value, char row_sense,
                               const int32_t *pair_index, const double *pair_coef, double row_rhs, int *count,
                               int32_t *out_index, double *out_coef, double *rhs, WorkCounter *counter);
