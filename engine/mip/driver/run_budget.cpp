// run_budget: the run budget of an environment's MIP optimizations (see
// run_budget.h).  The budget rides on a limit frame of its own, opened for the
// call: the frame's start is the call's start, inner frames inherit it, the
// search's workers get it moved onto their counters, and only the search's
// check between two nodes reads it.
#include "mip/driver/run_budget.h"

#include <cmath>

#include "mip/records/status.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t kNoUnits = 9223372036800000000LL;
constexpr int kUnitsSet = 1, kSecondsSet = 2;

}  // namespace

int mip_set_run_budget(Environment *env, int64_t work_units, double seconds) {
  if (std::isnan(seconds) || seconds < 0) return VRNERR_BAD_ARGUMENT;
  int set = 0;
  env->run_budget_units = 0;
  env->run_budget_seconds = 1e75;
  if (work_units > 0 && work_units < kNoUnits) {
    env->run_budget_units = work_units;
    set |= kUnitsSet;
  }
  if (seconds < 1e75) {
    env->run_budget_seconds = seconds;
    set |= kSecondsSet;
  }
  env->run_budget_set = set;
  return 0;
}

int mip_get_run_budget_stop(const Environment *env, int *stopped) {
  if (!stopped) return VRNERR_NULL_POINTER;
  *stopped = env->run_budget_stopped;
  return 0;
}

int mip_open_run_budget(Environment *env, bool *opened) {
  *opened = false;
  env->run_budget_stopped = 0;
  __atomic_store_n(&env->run_budget_hit, 0, __ATOMIC_RELAXED);
  if (!env->run_budget_set) return 0;
  // No deadline of the frame's own: it only carries the budget.
  const int st = env_push_limits_with(env, 1e75, 1e75);
  if (st) return st;
  *opened = true;
  env_arm_run_budget(env, env, env->run_budget_set & kUnitsSet ? env->run_budget_units : 0,
                     env->run_budget_set & kSecondsSet ? env->run_budget_seconds : 1e75);
  return 0;
}

void mip_close_run_budget(Environment *env, const vrnlp *lp, bool opened) {
  if (!opened) return;
  env_pop_limits(env);
  const int s = lp ? lp->solnstat : 0;
  const bool limit = s == MIPST_TIME_LIM_FEAS || s == MIPST_TIME_LIM_INFEAS || s == MIPST_DETTIME_LIM_FEAS ||
                     s == MIPST_DETTIME_LIM_INFEAS;
  env->run_budget_stopped = limit && __atomic_load_n(&env->run_budget_hit, __ATOMIC_RELAXED) ? 1 : 0;
}
