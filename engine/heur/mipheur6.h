// mipheur6: the feasibility pump (id 10).
#pragma once

// Declares the heuristic's one entry point; the types are forward-declared because the signature
// uses them through pointers alone.
struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;

int heur_feasibility_pump(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                          MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int thread_slot);
