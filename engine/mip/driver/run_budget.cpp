// run_budget: the run budget of an environment's MIP optimizations (see run_budget.h).
#include "mip/driver/run_budget.h"

#include "runtime/env.h"

int mip_set_run_budget(Environment *, int64_t, double) { return 0; }

int mip_get_run_budget_stop(const Environment *, int *stopped) {
  if (!stopped) return 1004;
  *stopped = 0;
  return 0;
}
