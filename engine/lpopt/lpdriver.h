// lpdriver: the LP solve driver on top of the primal and dual simplex.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct Stopwatch;

// Solves a continuous LP with method 1 (primal) or 2 (dual): presolve when it
// applies, the simplex on the reduced problem and postsolve, then the final
// simplex on the problem itself.  0 with the solution status set, or a status.
// Method 13 (Benders) solves the problem by decomposition through
// opt_benders_services: the presolved problem, which takes over the
// partition, when presolve applies (its solution mapped back as values),
// else the problem itself.
int opt_solve_lp(Environment *env, vrnlp *lp, int method, Stopwatch *stopwatch);

// The Benders LP road that method 13 runs; filled by benders/benders_lp.cpp.
// A null entry is a build without the decomposition: method 13 answers 1811.
struct LpBendersServices {
  int (*solve_lp)(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
  // True when the problem's master and subproblems are built (a later call
  // reuses them, with their cuts).
  bool (*decomposition_ready)(const vrnlp *lp);
  // True when the problem's partition leaves a decomposition to build (the
  // build refuses it otherwise, with its warning and 2002).
  bool (*has_subproblems)(Environment *env, const vrnlp *lp);
};
extern LpBendersServices opt_benders_services;
// One simplex run of the driver on lp, method 1 (primal) or 2 (dual), with
// what the driver decides around it: the LP symmetry aggregation and sifting
// first before it, and the crossover that a start of values without basis
// statuses takes inside it.  Counters carried in, stopwatch, pricing rule,
// Markowitz threshold (in/out), stop-after-setup flag, retry permission
// (in/out) and extended-precision start flag as the simplex runs take them;
// VRN_PARAM_ADVIND is put back.  0 with the solution status set, or a status.
int opt_run_simplex(Environment *env, vrnlp *lp, int method, int64_t it, int64_t ph1, int64_t third, Stopwatch *sw,
                    int rule, double *markowitz, int stop, int *retry, int extended);
