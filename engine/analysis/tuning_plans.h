// tuning_plans: the inside of the tuning plans and of the best-test report.
//
// A plan runs its tests in batches and decides what to try next from the
// records and summaries of the batches before.  The plans reach the runner only
// through a TuningPlanCall, whose runner is tune_run_tests in a tuning and, in
// the tests, a runner that fills made-up records; the choices themselves are
// plain functions of a TestSummary or a TuningResults.
#pragma once

#include "analysis/tuning.h"

// A runner of one batch, with the arguments of tune_run_tests and a handle.
typedef int (*TuningBatchRunner)(void *handle, Environment *env, TuningProblemSet *set, TuningTestList *list,
                                 int banner, int measure, int first_test, double overall_time,
                                 double overall_ticks, double run_limit, Stopwatch *stopwatch, int deterministic,
                                 int progress_mode, double *progress, TuningResults **results_p,
                                 int *tune_status);

// The arguments a plan is called with, and how it runs a batch.
struct TuningPlanCall {
  Environment *env;
  TuningProblemSet *set;
  const ParamSet *base;       // settings of every test (the driver's display settings)
  const ParamSet *fixed;      // the caller's fixed settings; may be null
  Stopwatch *stopwatch;       // the tuning's stopwatch
  int deterministic;          // 1: ticks, 0: seconds
  double overall_time;        // VRN_PARAM_TILIM during the tuning
  double overall_ticks;       // VRN_PARAM_DETTILIM during the tuning
  double run_limit;           // the per-run limit L
  int measure;                // VRN_TUNE_AVERAGE or VRN_TUNE_MINMAX
  int goal;                   // hidden parameter 1119
  int *tune_status;           // in/out tuning status
  TuningBatchRunner runner;   // null: tune_run_tests
  void *handle;               // the runner's
};

// Runs tests first_test ... of the list through the call's runner.
int tune_run_batch(const TuningPlanCall *call, TuningTestList *list, int banner, int first_test, double run_limit,
                   int progress_mode, double *progress, TuningResults **results_p);

// The plans on a call (tune_plan_mip_tests, tune_plan_lp_tests and
// tune_run_short_tests are these with tune_run_tests as the runner).
int tune_plan_mip(const TuningPlanCall *call, ParamSet **tuned_out);
int tune_plan_lp(const TuningPlanCall *call, ParamSet **tuned_out);
int tune_short_tests(const TuningPlanCall *call, TestSummary defaults, TuningResults *main_results,
                     TuningTestList *main_list, double *progress);

// The best test of the results (-1 for none), by the measure and the goal,
// without the report; 1001.
int tune_choose_best_test(Environment *env, const TuningResults *results, int measure, int goal, int *best_out);

// Branches of the MIP plan after the baseline batch.
enum TuneMipBranch : int {
  TUNE_BRANCH_SHORT = 0,   // long runs with many nodes: the short tests
  TUNE_BRANCH_ROOT = 1,    // the root relaxation takes most of the run
  TUNE_BRANCH_FEW = 2,     // fewer than 10 nodes
  TUNE_BRANCH_MANY = 3,    // the rest
};
// The branch for the summary s of "defaults" under the per-run limit; the
// root time is read in ticks when `deterministic`, else in seconds.
int tune_mip_branch(const TestSummary *s, double run_limit, int deterministic);
// Adds the named tests of a root, few-node or many-node branch to the list,
// each built on the cleared work set and added when not empty; 1001.
int tune_add_mip_named_tests(Environment *env, const ParamSet *fixed, ParamSet *work, TuningTestList *list,
                             const TestSummary *s, int branch, int all_qcp);

// The simplex method the first LP batch points to (tests 0 "dual" and 1
// "primal", then the others): 2 dual, 1 primal, -1 none (another method did
// clearly better).  Returns 1 when "dual" or "primal" has no record (the plan
// ends), else 0; *stop gets the index at which the comparison stopped, or the
// test count when it ran through.
int tune_choose_lp_method(const TuningResults *results, int tests, int *method_out, int *stop_out,
                          WorkCounter *counter);
// Adds the pricing and perturbation tests of the simplex method (1 or 2);
// *added gets how many; 1001.
int tune_add_simplex_tests(Environment *env, const ParamSet *fixed, ParamSet *work, TuningTestList *list,
                           int method, int *added);

// Short tests: the kinds family f tries for the summary s of "defaults"
// (first > last: none), the short per-run limit for the per-run limit L and
// the reference R of "defaults", and the long tests chosen from the scores
// (lowest first, at most three, stopping after one that solved everything).
void tune_family_kinds(int family, const TestSummary *s, int *first, int *last);
double tune_short_limit(double run_limit, double reference);
int tune_pick_long_tests(double *scores, const double *unsolved, int tests, int chosen[3]);
