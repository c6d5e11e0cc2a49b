// sep_indicator_cover: cover cuts from indicators (see
// sep_indicator_cover.cpp).
#pragma once

#include <cstdint>

struct CutPool;
struct Environment;
struct MipObject;
struct vrnlp;

// Cover cuts from the rows of the mixed class at the node LP's values x: a
// row side that cannot hold while a set of binary literals is false gives
// "at least one of them is true", handed to slot of the cut manager.  Stops
// at cut_limit cuts or nz_limit nonzeros; reports both counts.  0, 1001 or
// the manager's status.
int mip_separate_indicator_covers(Environment *env, vrnlp *problem, MipObject *mip, const double *x, int cut_limit,
                                  int64_t nz_limit, CutPool *manager, int slot, int *cuts_added, int64_t *nz_added);
