// pivot_in: pivoting rows into the basis.
//
// Pivoting rows in makes the own column of each listed row (its slack, range
// column, or an artificial column for an equality row) basic by primal pivots,
// keeping the listed rows' columns basic on the way: the constraints become
// inactive in the basis.  Pivoting out makes listed fixed columns nonbasic by
// dual pivots, so that dual feasibility is kept.  Both start from the problem's
// stored basis, store the result as the next start, and leave a solution of
// status 6 with method 8 (pivot in) or 9 (pivot out).
#pragma once

struct Environment;
struct vrnlp;

int spx_pivot_in_rows(Environment *env, vrnlp *lp, const int *rows, int count);
