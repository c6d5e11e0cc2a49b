// grab: what a search found that a caller can take out of a problem after
// its MIP solve: the global bound tightenings of the MIP object, in the
// columns of the original problem.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// Body of VRNEgrabglobalinfo: every column whose global bound in the MIP
// object is tighter than the searched problem's bound gives an 'L' or 'U'
// entry (index, value, type) on the original column; a presolved column that
// stands for several original columns is left out, so no row is reported
// (rows would come as right-hand sides and senses per row, row begins, and
// column indices and values per nonzero).
// Counts are capped at the spaces, surpluses are space minus need.  0 (no MIP
// object: no entries), 1207 when the bound space is too small or a row or
// coefficient space is negative, 1001, or the query's status.
int mip_grab_global_info(Environment *env, vrnlp *lp, int64_t *numbds, int *bdind, double *bdval, char *bdtype,
                         int64_t bdspace, int64_t *bdsurplus, int64_t *numrows, double *rowrhs, char *rowsense,
                         int64_t rowspace, int64_t *rowsurplus, int64_t *numnz, int64_t *rowbeg, int *nzind,
                         double *nzval, int64_t nzspace, int64_t *nzsurplus);
