// preadv: presolve on demand and the presolved problem.
#pragma once

struct Environment;
struct vrnlp;

// Writes the presolved problem kept with the problem's presolve data, or null; 0.
int pre_get_presolved_problem(Environment *env, vrnlp *lp, vrnlp **out);
