// sep_indicator_cover: implications and cover cuts from indicators (see
// sep_indicator_cover.cpp).
#pragma once

#include <cstdint>

struct CutPool;
struct Environment;
struct IndicatorSet;
struct MipObject;
struct vrnlp;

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
