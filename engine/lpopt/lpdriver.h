// lpdriver: the LP solve driver behind the primal and dual simplex.
#pragma once

struct Environment;
struct vrnlp;
struct Stopwatch;

// Solves a continuous LP with method 1 (primal) or 2 (dual): presolve when it
// applies, the simplex on the reduced problem and postsolve, then the final
// simplex on the problem itself.  0 with the solution status set, or a status.
int opt_solve_lp(Environment *env, vrnlp *lp, int method, Stopwatch *stopwatch);
// opt_solve_lp with method 1.
int opt_primopt_internal(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
// opt_solve_lp with method 2.
int opt_dualopt_internal(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
// The LP method for a problem: VRN_PARAM_LPMETHOD, or the automatic choice for
// 0 (and 6 when concurrent is not allowed); 1009 without a problem.
int opt_choose_lp_method(Environment *env, vrnlp *lp, int concurrent_allowed, int *method);
