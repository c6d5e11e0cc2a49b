// indicator_branch: violated indicators at a node LP solution as branching
// candidates, their scores and estimates, and the split of an indicator column
// (see indicator_branch.cpp).
#pragma once

#include <cstdint>

struct ChildBranch;
struct Environment;
struct IndicatorSet;
struct MipObject;
struct MipSearchRecord;
struct vrnlp;
struct WorkCounter;

// Appends to list (n entries held, room for capacity) the indicator column of
// each violated indicator at x, once per column, scored by violation over
// big-M; indicators whose column is fixed count only while the list is
// empty.  work_flags is a zeroed per-column array, zero again on return.
// Reports the number added and the sum of the violations.  0.
int mip_collect_violated_indicators(Environment *env, vrnlp *lp, const IndicatorSet *set, const double *x, int n,
                                    int capacity, int32_t *list, double *scores, int32_t *work_flags, int *added,
                                    double *sum);

// The mean violation over big-M (tolerance as given) of the indicators of
// column that are active at its value in x; -1 when the column has
// indicators but none is active, 0 when it has none.
double mip_indicator_violation_ratio(const IndicatorSet *set, const double *x, int column, WorkCounter *counter,
                                     double tolerance);

// Adds the down and up degradation estimates of branching on indicator
// column `column` at x, from the per-row prices lo and hi: the column's own
// costs and those of the constrained columns of its violated indicators.
void mip_indicator_column_branch_estimates(const MipObject *mip, const vrnlp *lp, const IndicatorSet *set, int column,
                                           const double *x, const double *lo, const double *hi, double *down,
                                           double *up, WorkCounter *counter);

// Down and up degradation estimates of n candidate columns at x (unscaled
// node values) from the node LP's optimal basis: the column's own move (to 0
// and 1 for an indicator column, to its neighbouring integers otherwise),
// raised to the cost of removing the violation of an indicator that stays
// active on that side.  All 0 without a usable basis.  column_work is a
// zeroed per-column array, zero again on return; search lends its work
// arrays (may be null).  0 or 1001.
int mip_indicator_degradation_estimates(Environment *env, vrnlp *lp, const IndicatorSet *set, int n,
                                        const int32_t *candidates, const double *x, double tolerance, double *down,
                                        double *up, int32_t *column_work, MipSearchRecord *search);

// Two children 'U' and 'D' at 0.5 on an indicator column (the most violated
// one when prefer_violated, else the first not fixed, else the first fixed
// one whose active entry the bounds do not imply); none when there is none.
// 0 or 1001 when the child array cannot grow.
int mip_branch_on_indicator_column(Environment *env, vrnlp *lp, MipSearchRecord *search, const IndicatorSet *set,
                                   const double *x, int prefer_violated, ChildBranch **children, int *capacity,
                                   int *nchildren);
