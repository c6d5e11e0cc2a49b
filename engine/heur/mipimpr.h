// mipimpr: the improvement of a heuristic's LP solution before it is offered
// (integer moves paid for by single-row columns, then a fix-and-resolve).
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;

// Tries to improve the optimal solution of lp (objective *objective, kept up
// to date) without losing row feasibility; 0 or a status.
int heur_improve_solution(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder,
                          MipCallbackData *data, double *objective);
