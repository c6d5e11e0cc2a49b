// integer_dive: integer diving.  From the node LP's optimal solution it
// alternates passes in which a feasibility objective pushes every locked
// integer column toward a bound with single bound fixings on the column whose
// LP penalties are most one-sided, and after every fixing tries to round the
// integer columns in their lock-free directions.  A complete rounding is
// completed on the node LP; the node LP is brought back afterwards.
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;

// Heuristic id 18.  found and objective (0 and 1e75 unless a point was
// accepted) are written on every path; pass is handed to the completion.  0,
// 1001, 1262 (no basis) or a status of the LP steps or the termination poll.
int heur_integer_dive(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                      MipCallbackData *callback, MipNode *node, int *found, double *objective, int pass);
