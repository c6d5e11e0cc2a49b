// analysis_neutral: the neutral answers of the tuning plans and of the
// best-test report until they are built.  Each definition is a weak stand-in
// (runtime/neutral.h): a plan runs no test and hands back no tuned settings; the
// report chooses no test and prints nothing.
#include "analysis/tuning.h"
#include "runtime/runtime.h"

NEUTRAL int tune_report_best_test(Environment *, const TuningResults *, int, int, int, int, ParamSet **tuned_out) {
  if (tuned_out) *tuned_out = nullptr;
  return 0;
}

NEUTRAL int tune_plan_mip_tests(Environment *, TuningProblemSet *, const ParamSet *, const ParamSet *, Stopwatch *,
                                int, double, double, double, int, int, ParamSet **tuned_out, int *) {
  if (tuned_out) *tuned_out = nullptr;
  return 0;
}

NEUTRAL int tune_plan_lp_tests(Environment *, TuningProblemSet *, const ParamSet *, const ParamSet *, Stopwatch *,
                               int, double, double, double, int, int, ParamSet **tuned_out, int *) {
  if (tuned_out) *tuned_out = nullptr;
  return 0;
}

NEUTRAL TuningTestList *tune_plan_qp_tests(Environment *, TuningProblemSet *, const ParamSet *, const ParamSet *,
                                           int *fixed_method_out, int *status) {
  if (fixed_method_out) *fixed_method_out = -1;
  if (status) *status = 0;
  return nullptr;
}
