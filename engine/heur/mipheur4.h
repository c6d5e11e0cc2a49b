// mipheur4: the node feasibility sub-MIP (id 28): the node LP with its node
// bounds and a zero objective solved as a short MIP in the worker's own
// environment; its solution is completed by the LP with the true objective.
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;

int heur_node_submip(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                     MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int mode,
                     int thread_slot);
int heur_node_submip_solve(double cutoff, Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                           MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *node, int *found,
                           double *objective, int mode, int thread_slot);
