// pivot_out: pivoting fixed variables out of the basis.
//
// Listed fixed columns are made nonbasic by dual pivots, so that dual
// feasibility is kept.  The run starts from the problem's stored basis, stores
// the result as the next start, and leaves a solution of status 6 with method 9
// and the dual-feasible flag of the final basis.
#pragma once

struct Environment;
struct vrnlp;

int spx_pivot_out_columns(Environment *env, vrnlp *lp, const int *columns, int count);
// The pivot-out core without the argument checks and list messages.
int spx_pivot_out_fixed(Environment *env, vrnlp *lp, const int *columns, int count);
// One dual pivot that makes the basic variable at the position nonbasic
// (direction 'I': it leaves at its lower bound rising to it, 'D' falling to
// its upper bound).  0 after the pivot; 9003 when it cannot be made; when no
// column can enter the problem's solution status becomes 3 (result 0).
int opt_dual_pivot_out_position(Environment *env, vrnlp *lp, int position, int flags, int direction,
                                double *objective_change, double limit);
