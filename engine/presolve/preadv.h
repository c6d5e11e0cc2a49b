// preadv: presolve on demand and the presolved problem.
#pragma once

struct Environment;
struct vrnlp;

// Writes the presolved problem kept with the problem's presolve data, or null; 0.
int pre_get_presolved_problem(Environment *env, vrnlp *lp, vrnlp **out);
// VRNpresolve: presolves lp for the LP method (a VRN_ALG code, recorded for
// the crush operations) and keeps the record on lp; the presolve driver's
// status (1017/1018 for a MIP or QP, the presolve outcomes 1101, 1117, ...).
int pre_presolve_problem(Environment *env, vrnlp *lp, int method);
