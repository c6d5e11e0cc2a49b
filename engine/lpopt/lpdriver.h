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
// The dual simplex driver: it = ph1 = third are the counters carried in, rule
// the pricing mode (0 to 6, otherwise 1257), markowitz the threshold (read and
// written back), a nonzero stop asks for set-up only (status 13), *retry
// allows one re-solve without scaling, extended asks for an extended factor.
int opt_dual_simplex(Environment *env, vrnlp *lp, long long it, long long ph1, long long third, Stopwatch *stopwatch,
                     int rule, double *markowitz, int stop, int *retry, int extended);
// The LP method for a problem: VRN_PARAM_LPMETHOD, or the automatic choice for
// 0 (and 6 when concurrent is not allowed); 1009 without a problem.
int opt_choose_lp_method(Environment *env, vrnlp *lp, int concurrent_allowed, int *method);
