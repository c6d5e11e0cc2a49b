// mipheurintdive: integer diving (id 18).
#pragma once

// Names the pointer types the integer-dive entry point takes; includers need their full
// definitions only to use members.
struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;

int heur_integer_dive(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                      MipCallbackData *data, MipNode *node, int *found, double *objective, int pass_through);
