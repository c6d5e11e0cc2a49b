// fractional: the fractionality scan of a node LP's solution (integer columns,
// SOS sets, indicators) and the new bound of a branch.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipHolder;
struct MipSearchRecord;
struct IndicatorSet;
struct SosSetStore;

// The integer columns with fractional LP values: *count and *sum of min(f, 1 - f);
// with index given, (index, f) pairs (index = basis position when the basic
// values were scanned, else the column).
int mip_find_fractional_vars(Environment *env, vrnlp *lp, const char *ctype, int check_bounds, int *count,
                             double *sum, double tolerance, int32_t *index, double *fraction);
// The integer infeasibilities of an optimal LP: fractional columns, then SOS
// sets, then (when both are 0) indicator constraints.
int mip_count_fractional(Environment *env, vrnlp *lp, MipHolder *holder, const char *ctype,
                         const SosSetStore *sos, const IndicatorSet *indicators, double tolerance,
                         int check_bounds, int *count);
// The scan into the search record's fractional fields.
int mip_collect_fractional(Environment *env, vrnlp *lp, MipSearchRecord *search, const char *ctype,
                           const SosSetStore *sos, const IndicatorSet *indicators, int check_bounds);
// The new bound of a branch: *sense 'U' down, 'L' up.
double mip_branch_bound_value(char direction, char ctype, char *sense, double x);
