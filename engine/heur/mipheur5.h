// mipheur5: local branching (id 29) and the 0-1 local search (id 34).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;

// Id 29: a sub-MIP over the incumbent's neighbourhood of a few flips.
int heur_local_branching(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                         MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int thread_slot,
                         int log_open_adjust, int64_t log_iter_offset);
// Id 34: target (a double), node, rounds (an int64), three option words.
int heur_local_search(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                      MipCallbackData *lp_ctx, double target, MipNode *node, int64_t rounds, int option_a,
                      int option_b, int option_c, int *found, double *objective, int thread_slot);
