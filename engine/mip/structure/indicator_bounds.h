// indicator_bounds: the bounds that indicator columns imply in the search:
// the extension of bound-change lists, the application to bound arrays and
// big-M rows with a capped M (see indicator_bounds.cpp).
#pragma once

#include <cstdint>

struct BoundChangeList;
struct Environment;
struct IndicatorSet;
struct vrnlp;
struct WorkCounter;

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
