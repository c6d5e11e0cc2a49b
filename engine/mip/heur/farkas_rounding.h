// farkas_rounding: the rounding heuristic that learns infeasibility cuts
// from the roundings that fail.
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;

// Heuristic 9: rounds the node LP solution to the nearest integers; a rounded
// LP that is infeasible or cut off teaches an infeasibility cut (installed as a
// row), the node's bounds come back and the rounding is tried again (at most
// 100 passes).  Integral LP solutions met are offered.  *found 1 and
// *objective the incumbent's objective when one was accepted.
int heur_farkas_rounding(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                         MipCallbackData *data, MipNode *node, int *found, double *objective, int thread_slot);
