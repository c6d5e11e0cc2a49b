// gc: the face of the general-constraint area: the kind tables with their
// linearizations, the reformulation of general constraints and
// semi-continuous columns into rows, columns and binaries for the search (set
// variables and set constraints included), and the MIP search on a
// reformulated copy.  The records themselves are model data of the problem
// (problem/constraints.h, problem/setvar.h).
#pragma once

#include <cstdint>

#include "gc/gcagg.h"
#include "gc/gcprop.h"

struct BoundChangeList;
struct ChildBranch;
struct CutPool;
struct Environment;
struct GcEntry;
struct IndicatorSet;
struct MipObject;
struct MipSearchRecord;
struct PwlConstraint;
struct Stopwatch;
struct vrnlp;
struct WorkCounter;

// Mode bits of gc_reformulate_constraints: keep indicator constraints (and
// skip their linearization), keep piecewise-linear constraints.
constexpr int GC_KEEP_INDICATORS = 1;
constexpr int GC_KEEP_PWL = 2;

// Reformulates the general constraints of a working problem (a copy the
// caller owns): semi-continuous columns become binaries and rows (mode 0),
// every kind with a linearize slot is linearized in passes, and (unless
// GC_KEEP_INDICATORS) indicator constraints become the problem's compact
// indicator set, which the search enforces.  When x_p
// holds an array, it is resized to the new column count and the auxiliary
// columns are filled.  A second call on a reformulated problem does nothing.
// After a failure the problem holds nothing the passes added.
int gc_reformulate_constraints(Environment *env, vrnlp *lp, double **x_p, int mode, const uint64_t *switches);

// True when the search has to run on a reformulated copy of lp: lp holds
// general constraints or semi-continuous / semi-integer columns and is no
// reformulated problem itself.
bool gc_search_needs_reformulation(const vrnlp *lp);
// Runs the MIP optimizer on a reformulated copy of lp and hands its result
// (status, search object with the incumbent, whose first columns are lp's) to
// lp.  1811 when a constraint cannot be expressed for the search.
int gc_optimize_reformulated(Environment *env, vrnlp *lp, Stopwatch *caller_total, Stopwatch *caller_search);

// How a resultant column may move in the rest of the model: 1 it may rise
// freely, -1 fall freely, 0 neither (held from both sides, used by another
// general constraint, in the objective, in an SOS or a quadratic term, or in a
// row that is not 'L' or 'G').
int gc_resultant_direction(Environment *env, vrnlp *lp, int yc);

// Registers the kind tables of set variables and set constraints (kinds 12
// to 26) with their linearize slots.
int gc_register_set_kinds(Environment *env);

// The linearize slot of piecewise-linear constraints.
int gc_pwl_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **entries, GcEntry *entry);

// Semi-continuous reformulation: every 'S' / 'N' column gets a binary switch
// and linking rows (or a complemented indicator when its upper bound is too
// large for a big-M); the lower bound is kept in the row, negative ones too.
int semi_reformulate(Environment *env, vrnlp *lp);
int semi_fill_switch(Environment *env, void *data, double *x, int *state);
void semi_release_handler(Environment *env, void **data_p);

// ---------------------------------------------------------------------------
// Indicators in the search (the presolved problem's IndicatorSet)

// Empties out, then fills it with the bound changes ('L' raise a lower bound,
// 'U' lower an upper bound) that the n input changes imply through the
// indicators of the columns they fix at 1 or 0, and repeatedly through the
// changes it added itself.  With lp, only changes that tighten lp's bounds
// (unscaled) are recorded.  out is never grown: a full list takes nothing
// more (room for two entries per column suffices).  column_flags is a zeroed
// per-column array, zero again on return.
void mip_extend_bound_changes_by_indicators(const vrnlp *lp, const IndicatorSet *set, int n, const int32_t *columns,
                                            const char *senses, const double *values, int32_t *column_flags,
                                            BoundChangeList *out, WorkCounter *counter);
// Applies the bounds that fixed indicator columns imply to lower and upper
// (tightening only), following constrained columns that are indicator
// columns themselves through queue (queue_capacity entries; a full queue
// stops the chain there, which only leaves bounds less tight).  With
// keep_flags 0 an indicator whose column is found fixed gets its skip flag.
// Stops at the first column whose bounds cross by more than the feasibility
// tolerance and leaves them crossed for the caller to find.
void mip_apply_indicator_bounds(Environment *env, IndicatorSet *set, double *lower, double *upper, int32_t *queue,
                                int queue_capacity, int keep_flags);
// Adds to lp one big-M row (M capped at cap) per direction of every live
// indicator without a linked row; the status of the row adder, else that of
// making lp consistent for queries.
int mip_add_capped_indicator_rows(Environment *env, const IndicatorSet *set, vrnlp *lp, double cap);

// Adds to the MIP object's implication store the bound each live indicator
// implies on its (non-binary) constrained column, and the tightest bound one
// propagation step through the rows of that column gives each other column
// under the indicator's literal.  0, 1001 or the store's status.
int mip_indicator_implications(Environment *env, vrnlp *presolved, MipObject *mip, const IndicatorSet *set);
// Cover cuts from the rows of the mixed class at the node LP's values x: a
// row side that cannot hold while a set of binary literals is false gives
// "at least one of them is true", handed to slot of the cut manager.  Stops
// at cut_limit cuts or nz_limit nonzeros; reports both counts.  0, 1001 or
// the manager's status.
int mip_separate_indicator_covers(Environment *env, vrnlp *problem, MipObject *mip, const double *x, int cut_limit,
                                  int64_t nz_limit, CutPool *manager, int slot, int *cuts_added, int64_t *nz_added);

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
