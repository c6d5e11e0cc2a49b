// grab: what a search found that a caller can take out of a problem after
// its MIP solve: the global bound tightenings of the MIP object and the open
// nodes of its tree, in the columns of the original problem.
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

// Body of VRNEgrabnodes: takes up to maxnodes open nodes out of the tree of the
// problem's MIP object (of its presolved problem when it has one), the node the
// search kept for its next step included, and returns for node i its bound
// (times the objective sense), the first of its bound entries (bdbeg[i]) and of
// its rows (rowbeg[i]).  Bound entries (index, value, type 'L', 'U' or 'B')
// name original columns; a presolved column that stands for several original
// ones gives a row instead ('L' for an upper bound, 'G' for a lower one, both
// for a fixing), and each local cut of the node a row of its own sense.
// rowend[r] is the number of coefficients up to and including row r.  What
// passes a space is counted, not written; surpluses are space minus need.  On
// success the nodes are closed and freed; on 1207 (a space too small) or a
// failure every node goes back into the tree (3412 when one cannot).  0
// without a MIP object or tree.
int mip_grab_nodes(Environment *env, vrnlp *lp, int64_t *numnodes, double *nodebd, int64_t *numbds, int64_t *bdbeg,
                   int *bdind, double *bdval, char *bdtype, int64_t bdspace, int64_t *bdsurplus, int64_t *numrows,
                   int64_t *rowbeg, double *rhs, char *sense, int64_t rowspace, int64_t *rowsurplus,
                   int64_t *numnz, int64_t *rowend, int *rowind, double *rowval, int64_t nzspace,
                   int64_t *nzsurplus, int64_t maxnodes);
