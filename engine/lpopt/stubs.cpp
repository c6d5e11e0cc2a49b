// stubs: the optimizer front (see stubs.h).
//
// The slots of methods that are not built yet (network, barrier, MIP) share one entry that answers 1811 ("Attempt to invoke
// unsupported operation."), so that a method choice naming one of them fails
// clearly instead of returning without a solution.
#include "lpopt/stubs.h"

#include "lpopt/lpdriver.h"
#include "lpopt/multiopt.h"
#include "lpopt/vrnsift.h"
#include "simplex/pivotin.h"
#include "simplex/pivotout.h"
#include "problem/freezer.h"
#include "problem/load.h"
#include "problem/ouris.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/message.h"
#include "runtime/par.h"
#include "runtime/param.h"
#include "runtime/util.h"

namespace {

// The problem and stopwatch of a job.
struct JobArgs {
  vrnlp *lp;
  Stopwatch *stopwatch;
  int (*run)(Environment *, vrnlp *, Stopwatch *);
};

int job_body(Environment *env, OptimizerJob *job) {
  JobArgs *a = static_cast<JobArgs *>(job->data);
  return a->run(env, a->lp, a->stopwatch);
}

// A run inside a run-limit frame.
int with_limits(Environment *env, vrnlp *lp, Stopwatch *sw, int (*worker)(Environment *, vrnlp *, Stopwatch *)) {
  int st = env_push_limits(env);
  if (st == 0) st = worker(env, lp, sw);
  env_pop_limits(env);
  return st;
}

int primal_worker(Environment *env, vrnlp *lp, Stopwatch *sw) { return opt_primopt_internal(env, lp, sw); }
int dual_worker(Environment *env, vrnlp *lp, Stopwatch *sw) { return opt_dualopt_internal(env, lp, sw); }
int primal_framed(Environment *env, vrnlp *lp, Stopwatch *sw) { return with_limits(env, lp, sw, primal_worker); }
int dual_framed(Environment *env, vrnlp *lp, Stopwatch *sw) { return with_limits(env, lp, sw, dual_worker); }

// Outermost calls run as a job on one thread (an LP simplex), nested calls at once.
int run_body(Environment *env, vrnlp *lp, Stopwatch *sw, int (*routine)(Environment *, vrnlp *, Stopwatch *)) {
  if (!env_is_outermost_call(env)) return routine(env, lp, sw);
  JobArgs args{lp, sw, routine};
  OptimizerJob job{lp, 1, &args};
  return thr_run_on_team(env, &job, job_body, 1, thr_is_deterministic(env));
}

int unsupported(Environment *, vrnlp *, Stopwatch *, int) { return 1811; }

// The concurrent optimizer: an outermost call runs it as a job on a team of
// the general thread count; a nested call runs it on the current team.  Its
// status comes back negated when it has been reported already.
struct ConcurrentArgs {
  vrnlp *lp;
  Stopwatch *stopwatch;
};
int concurrent_job(Environment *env, OptimizerJob *job) {
  auto *a = static_cast<ConcurrentArgs *>(job->data);
  return opt_concurrent_optimize(env, a->lp, a->stopwatch, 1);
}
int api_concurrent(Environment *env, vrnlp *lp, Stopwatch *sw, int) { return opt_concurrent_body(env, lp, sw); }
int int_concurrent(Environment *env, vrnlp *lp, Stopwatch *sw, int) {
  int st = opt_concurrent_optimize(env, lp, sw, 1);
  return st < 0 ? -st : st;
}
int api_primal(Environment *env, vrnlp *lp, Stopwatch *sw, int) { return opt_primopt_body(env, lp, sw); }
int api_dual(Environment *env, vrnlp *lp, Stopwatch *sw, int) { return opt_dualopt_body(env, lp, sw); }
int int_primal(Environment *env, vrnlp *lp, Stopwatch *sw, int) { return opt_primal_internal(env, lp, sw); }
int int_dual(Environment *env, vrnlp *lp, Stopwatch *sw, int) { return opt_dual_internal(env, lp, sw); }
int api_sift(Environment *env, vrnlp *lp, Stopwatch *sw, int) { return opt_siftopt_body(env, lp, sw); }
int int_sift(Environment *env, vrnlp *lp, Stopwatch *sw, int) { return opt_sift_optimize(env, lp, sw); }

// Slot of a method code and its fourth argument.
int slot_of(int method, int *arg) {
  *arg = 0;
  switch (method) {
    case 1: return 0;
    case 2: return 1;
    case 3: *arg = 'd'; return 2;
    case 4: return 3;
    case 5: return 5;
    case 6: *arg = 1; return 4;
    default: return -1;
  }
}

}  // namespace

const OptimizerEntryTable kOptimizerEntries = {
    {api_primal, api_dual, unsupported, unsupported, api_concurrent, api_sift, unsupported},
    {int_primal, int_dual, unsupported, unsupported, int_concurrent, int_sift, unsupported},
};

// The advanced-start setting: ADVIND 0, or 2 on a mixed-integer problem, drops
// the problem's starting information before anything runs.
void lp_apply_advance_setting(Environment *env, vrnlp *lp) {
  int a = env->lp_params->advind;
  if (a == 0 || (a == 2 && lp_is_mip(lp))) lp_invalidate(env, lp, LPCHG_NO_ADVANCE, env_counter(env));
}

int opt_primopt_body(Environment *env, vrnlp *lp, Stopwatch *sw) {
  lp_apply_advance_setting(env, lp);
  return run_body(env, lp, sw, primal_framed);
}

int opt_dualopt_body(Environment *env, vrnlp *lp, Stopwatch *sw) {
  lp_apply_advance_setting(env, lp);
  return run_body(env, lp, sw, dual_framed);
}

int opt_concurrent_body(Environment *env, vrnlp *lp, Stopwatch *sw) {
  if (!env_is_outermost_call(env)) return opt_concurrent_optimize(env, lp, sw, 1);
  ConcurrentArgs args{lp, sw};
  OptimizerJob job{lp, 1, &args};
  int n = thr_get_thread_count(env, PAR_KIND_GENERAL, nullptr);
  return thr_run_on_team(env, &job, concurrent_job, n, thr_is_deterministic(env));
}

int opt_siftopt_body(Environment *env, vrnlp *lp, Stopwatch *sw) {
  lp_apply_advance_setting(env, lp);
  return run_body(env, lp, sw, opt_sift_optimize);
}

namespace {

// The method choice and the slot of the chosen method in one half of the table.
int dispatch(Environment *env, vrnlp *lp, Stopwatch *sw, const OptimizerEntry *half) {
  int method = 0;
  int st = opt_choose_lp_method(env, lp, 1, &method);
  if (st) return st;
  int arg;
  int slot = slot_of(method, &arg);
  if (slot < 0) return 1003;
  return half[slot](env, lp, sw, arg);
}

}  // namespace

int opt_lpopt_body(Environment *env, vrnlp *lp, Stopwatch *sw) { return dispatch(env, lp, sw, kOptimizerEntries.api); }
int opt_lp_optimize(Environment *env, vrnlp *lp, Stopwatch *sw) {
  return dispatch(env, lp, sw, kOptimizerEntries.internal);
}

int opt_primal_internal(Environment *env, vrnlp *lp, Stopwatch *sw) { return primal_framed(env, lp, sw); }
int opt_dual_internal(Environment *env, vrnlp *lp, Stopwatch *sw) { return dual_framed(env, lp, sw); }

// Pivoting rows in and variables out run at once (no job), one run level deeper.
int opt_pivotin_body(Environment *env, vrnlp *lp, const int *rows, int count) {
  env_add_run_depth(env, 1);
  int st = spx_pivot_in_rows(env, lp, rows, count);
  env_add_run_depth(env, -1);
  return st;
}

int opt_pivotout_body(Environment *env, vrnlp *lp, const int *columns, int count) {
  env_add_run_depth(env, 1);
  int st = spx_pivot_out_columns(env, lp, columns, count);
  env_add_run_depth(env, -1);
  return st;
}
