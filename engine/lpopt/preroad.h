// preroad: the presolve road of the LP solve driver: presolve, the solve of
// the presolved problem, postsolve, and what it hands to the final run.
#pragma once

struct Environment;
struct vrnlp;
struct Stopwatch;

// What the presolve road hands to the final simplex run of the LP solve driver.
struct PresolveRoadResult {
  int handled;          // 1: the road settled the call (solution status set); no final run
  int postsolved;       // 1: the reduced basis was mapped back as the problem's start
  int stop_after_setup; // 1: the reduced solve was stopped by the user
  long long it, ph1, third;  // iteration counters of the reduced solve, carried into the final run
  long long sift_it, sift_ph1;  // sifting counts of the reduced solve, kept by the problem's solution
  int extended;         // 1: the reduced solve ended on an extended-precision factor; the final run starts so
};
// The presolve road of the LP solve driver: presolves lp when the settings
// allow it, solves the reduced problem and maps its basis back as lp's start
// (setting VRN_PARAM_ADVIND 1 and VRN_PARAM_PERIND 0 for the final run: the
// driver restores both).  0 or an error status.
int opt_presolve_road(Environment *env, vrnlp *lp, int method, Stopwatch *sw, double *markowitz, int *retry,
                      PresolveRoadResult *out);
// The optimum of lp's presolved problem (or of a presolve that removed
// everything) mapped back onto lp as its start: 0, or -1 when there is no
// record, the presolved problem is not optimal or is the formed dual, or the
// postsolve failed.  Handed to spx_accept_postsolved_optimum under memory
// emphasis.
int opt_map_back_presolved_optimum(Environment *env, vrnlp *lp);
// The end of an LP solve: the problem's presolve record survives only when a
// later call can use it (lp_has_restart_data).
void opt_presolve_road_finish(Environment *env, vrnlp *lp);

// Method 13 of the LP solve driver: a problem with a Benders partition is
// presolved (reductions kept inside its blocks; the presolved problem takes
// the partition over its columns) and the presolved problem is decomposed
// and solved, its solution mapped back as values (no basis, no duals).
// Without presolve, when the presolve removed everything, or when the
// presolved problem cannot be decomposed, the problem itself is decomposed.
// Presolve outcomes become solution statuses.  0 or an error status.
int opt_benders_presolve_road(Environment *env, vrnlp *lp, Stopwatch *caller);

// Diagnostics for tests: 1 when the last Benders road on this thread solved
// the presolved problem, else 0.
int opt_benders_road_last_presolved();

// Diagnostics for tests and benchmarks: the reduced solve's iteration count
// of the last presolve road on this thread (-1 when none ran).
long long opt_presolve_road_last_reduced_iterations();
// 1 when the last presolve road on this thread solved a presolved problem
// kept from an earlier call instead of presolving afresh, else 0.
int opt_presolve_road_last_reused();
// 1 when the last presolve road on this thread accepted the mapped-back
// optimum as the problem's solution (no final run), else 0.
int opt_presolve_road_last_accepted();
