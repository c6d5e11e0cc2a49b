// lp_bounds: the bound setters of the search's LPs.
//
// The search changes the column bounds of its LPs all the time: a node's bounds
// are loaded before its LP is solved, branching and propagation tighten single
// bounds, heuristics set bounds exactly and bound-change lists are applied.
// The setters keep the LP's warm-start data (basis statuses, the basis header's
// bound scan, the nonbasic row copy) consistent so that the next solve can start
// from the current basis.  Bounds of magnitude 1e20 or more are infinite; a
// column is fixed when upper - lower < 1e-10.
#pragma once

#include <cstdint>

#include "mip/records/bound_changes.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct IndicatorSet;

// Sets every column's bounds (scaled when the LP is scaled); rows whose slack
// upper bound (upper[n + i]) is exactly 0 become 'E' rows.  *tightened (may be
// null) reports a bound tightened by more than 1e-6 or a row made an equality.
// 0, 1001 or the sense change's status.
int mip_load_node_bounds(Environment *env, vrnlp *lp, int rows, const double *lower, const double *upper,
                         int *tightened);
// As mip_load_node_bounds, keeping the warm-start data consistent column by
// column; returns the work charged.
int64_t mip_restore_node_bounds(Environment *env, vrnlp *lp, int rows, const double *lower, const double *upper);
int mip_set_lower_bound(Environment *env, vrnlp *lp, int column, double value);
int mip_set_upper_bound(Environment *env, vrnlp *lp, int column, double value);
// Sets the bounds to the values (warning about infinite ones), then the bounds
// the indicator constraints imply (tightening only).
int mip_set_bounds_exact(Environment *env, vrnlp *lp, int count, const int32_t *columns, const char *senses,
                         const double *values, const IndicatorSet *indicators, IndicatorWork *work,
                         BoundChangeList *spare);
// The node's changes applied to the node LP with the bounds the indicators
// of the columns they fix imply; the implied changes join the search
// record's list of the node (search->changes), so that the next switch
// undoes them with the rest.  Without indicators or the record's indicator
// work arrays, the plain tightening application.
int mip_apply_node_changes(Environment *env, vrnlp *lp, MipSearchRecord *search, int count, const int32_t *columns,
                           const char *senses, const double *values, const IndicatorSet *indicators,
                           const char *ctype);
// The bounds one bound-change entry leaves in *lower and *upper under the
// tightening rules: 'L' raises the lower bound to value, 'U' lowers the upper
// bound, 'B' sets both; an infinite value changes nothing.
void mip_tighten_by_entry(char sense, double value, double *lower, double *upper);
// Tightening-only application of a bound-change list.
int mip_apply_bound_changes(Environment *env, vrnlp *lp, int count, const int32_t *columns, const char *senses,
                            const double *values, const IndicatorSet *indicators, IndicatorWork *work,
                            BoundChangeList *spare);
// The same on the MIP object's working bound arrays.
int mip_apply_bound_changes_search(Environment *env, MipObject *mip, int count, const int32_t *columns,
                                   const char *senses, const double *values, const IndicatorSet *indicators,
                                   IndicatorWork *work, BoundChangeList *spare);
void mip_reset_row_slack_bounds(Environment *env, MipObject *mip, int row);
void mip_shift_row_slack_bounds(Environment *env, MipObject *mip, int row, double amount);

// The list through the node-LP bound applier (mip_apply_bound_changes); nothing
// for a null list.
int mip_bdchg_apply_lp(Environment *env, vrnlp *lp, const BoundChangeList *list, const IndicatorSet *indicators,
                       IndicatorWork *work, BoundChangeList *spare);

// The list through the applier of the MIP object's working bounds.
int mip_bdchg_apply_search(Environment *env, MipObject *mip, const BoundChangeList *list,
                           const IndicatorSet *indicators, IndicatorWork *work, BoundChangeList *spare);
