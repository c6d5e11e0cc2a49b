// mipheur8: fix-and-propagate heuristics with conflict reordering (ids 14 to
// 17).
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;

// variant -1 by locks, 0 lower bounds, 1 upper bounds, 2 LP and cliques.
int heur_fixprop_heuristic(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder,
                           MipCallbackData *data, MipNode *node, int variant, int attempts, int conflict_budget,
                           int feasibility_mode, int x_available, int time_limited, int *found, double *objective,
                           int *lp_failed, int pass_through);
