// front: the optimizer front (see front.h).
//
// The road of an LP optimize call: the API body applies the advanced-start
// setting and runs the internal entry as a job (outermost call) or at once;
// the internal entry (opt_primal_internal, opt_dual_internal) opens the
// run-limit frame and calls the LP solve driver, opt_solve_lp, with its
// method.  Every slot of the table has its method: the simplex methods, the
// network start, the barrier, the concurrent optimizer and sifting of this
// area, and the mixed-integer optimizer of the MIP side (opt_mipopt_body and
// opt_mip_internal, reached through the MIP side's face), which VRNqpopt and
// opt_qp_optimize take under the optimality target 3.
#include "lpopt/front.h"

#include "barrier/barrier.h"
#include "benders/benders.h"
#include "files/files.h"
#include "lpopt/concurrent.h"
#include "lpopt/lpdriver.h"
#include "lpopt/methodchoice.h"
#include "lpopt/sifting.h"
#include "mip/mip.h"
#include "network/network.h"
#include "problem/problem.h"
#include "qp/qp.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

namespace {

// The problem and stopwatch of a job, and the routine it runs.
struct JobArgs {
  vrnlp *lp;
  Stopwatch *stopwatch;
  int (*run)(Environment *, vrnlp *, Stopwatch *);
};

int job_body(Environment *env, OptimizerJob *job) {
  JobArgs *a = static_cast<JobArgs *>(job->data);
  return a->run(env, a->lp, a->stopwatch);
}

// Outermost calls run as a job (an LP simplex on one thread, a QP on the
// thread team), nested calls at once.
int run_body(Environment *env, vrnlp *lp, Stopwatch *sw, int (*routine)(Environment *, vrnlp *, Stopwatch *)) {
  if (!env_is_outermost_call(env)) return routine(env, lp, sw);
  JobArgs args{lp, sw, routine};
  OptimizerJob job{lp, 1, &args};
  const int threads = lp_is_qp(lp) ? thr_compute_team_size(env) : 1;
  return thr_run_on_team(env, &job, job_body, threads, thr_is_deterministic(env));
}

// The LP solve driver with method 1 (primal) or 2 (dual) inside a run-limit
// frame (closed even when its opening failed: the frame stack counts that as
// a reuse of the enclosing frame).
int with_limits(Environment *env, vrnlp *lp, Stopwatch *sw, int method) {
  int st = env_push_limits(env);
  // A problem with a quadratic objective goes to the QP simplex of the kind.
  if (st == 0) st = lp_is_qp(lp) ? qp_optimize_simplex(env, lp, sw, method, 0) : opt_solve_lp(env, lp, method, sw);
  env_pop_limits(env);
  return st;
}

// The concurrent optimizer: an outermost call runs it as a job on a team of
// the general thread count; a nested call runs it on the current team.  Its
// status comes back negated when it has been reported already; the internal
// half gives it back as it is, reported or not.
struct ConcurrentArgs {
  vrnlp *lp;
  Stopwatch *stopwatch;
};
int concurrent_job(Environment *env, OptimizerJob *job) {
  auto *a = static_cast<ConcurrentArgs *>(job->data);
  return opt_concurrent_optimize(env, a->lp, a->stopwatch, 1);
}
int concurrent_internal(Environment *env, vrnlp *lp, Stopwatch *sw, int barrier) {
  int st = opt_concurrent_optimize(env, lp, sw, barrier);
  return st < 0 ? -st : st;
}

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
    {{opt_primopt_body, nullptr},
     {opt_dualopt_body, nullptr},
     {nullptr, opt_hybnetopt_body},
     {nullptr, opt_hybbaropt_body},
     {opt_concurrent_body, nullptr},
     {opt_siftopt_body, nullptr},
     {opt_mipopt_body, nullptr}},
    {{opt_primal_internal, nullptr},
     {opt_dual_internal, nullptr},
     {nullptr, opt_network_internal},
     {nullptr, opt_hybbar_internal},
     {nullptr, concurrent_internal},
     {opt_sift_optimize, nullptr},
     {opt_mip_internal, nullptr}},
};

// The advanced-start setting: ADVIND 0, or 2 on a mixed-integer problem, drops
// the problem's starting information before anything runs.
void lp_apply_advance_setting(Environment *env, vrnlp *lp) {
  int a = env->lp_params->advind;
  if (a == 0 || (a == 2 && lp_is_mip(lp))) lp_invalidate(env, lp, LPCHG_NO_ADVANCE, env_counter(env));
}

int opt_primopt_body(Environment *env, vrnlp *lp, Stopwatch *sw) {
  lp_apply_advance_setting(env, lp);
  return run_body(env, lp, sw, opt_primal_internal);
}

int opt_dualopt_body(Environment *env, vrnlp *lp, Stopwatch *sw) {
  lp_apply_advance_setting(env, lp);
  return run_body(env, lp, sw, opt_dual_internal);
}

int opt_concurrent_body(Environment *env, vrnlp *lp, Stopwatch *sw) {
  if (!env_is_outermost_call(env)) return opt_concurrent_optimize(env, lp, sw, 1);
  ConcurrentArgs args{lp, sw};
  OptimizerJob job{lp, 1, &args};
  int n = thr_get_thread_count(env, PAR_KIND_GENERAL, nullptr);
  return thr_run_on_team(env, &job, concurrent_job, n, thr_is_deterministic(env));
}

namespace {

// The barrier's job: its internal entry with the crossover method.
struct BarrierArgs {
  vrnlp *lp;
  Stopwatch *stopwatch;
  int crossover;
};
int barrier_job(Environment *env, OptimizerJob *job) {
  auto *a = static_cast<BarrierArgs *>(job->data);
  return opt_hybbar_internal(env, a->lp, a->stopwatch, a->crossover);
}

}  // namespace

int opt_hybbar_internal(Environment *env, vrnlp *lp, Stopwatch *sw, int crossover) {
  int st = env_check(env, lp);
  if (st) return st;
  st = env_push_limits(env);
  if (st == 0) st = bar_optimize(env, lp, sw, crossover);
  env_pop_limits(env);
  return st;
}

int opt_hybbaropt_body(Environment *env, vrnlp *lp, Stopwatch *sw, int crossover) {
  lp_apply_advance_setting(env, lp);
  if (!env_is_outermost_call(env)) return opt_hybbar_internal(env, lp, sw, crossover);
  BarrierArgs args{lp, sw, crossover};
  OptimizerJob job{lp, 1, &args};
  return thr_run_on_team(env, &job, barrier_job, thr_compute_team_size(env), thr_is_deterministic(env));
}

int opt_baropt_body(Environment *env, vrnlp *lp, Stopwatch *sw) { return opt_hybbaropt_body(env, lp, sw, -1); }

namespace {

// The certificate of an indefinite Q inside a run-limit frame.
struct CertificateArgs {
  vrnlp *lp;
  double *x;
};
int certificate_in_limits(Environment *env, vrnlp *lp, double *x) {
  int st = env_push_limits(env);
  if (st == 0) st = qp_find_indefinite_certificate(env, lp, x);
  env_pop_limits(env);
  return st;
}
int certificate_job(Environment *env, OptimizerJob *job) {
  auto *a = static_cast<CertificateArgs *>(job->data);
  return certificate_in_limits(env, a->lp, a->x);
}

}  // namespace

int opt_qpindefcertificate_body(Environment *env, vrnlp *lp, double *x) {
  if (!env_is_outermost_call(env)) return qp_find_indefinite_certificate(env, lp, x);
  CertificateArgs args{lp, x};
  OptimizerJob job{lp, 1, &args};
  return thr_run_on_team(env, &job, certificate_job, thr_compute_team_size(env), thr_is_deterministic(env));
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
  const OptimizerEntry &e = half[slot];
  return e.run ? e.run(env, lp, sw) : e.run_with(env, lp, sw, arg);
}

}  // namespace

namespace {

// The Benders test: whether the decomposition takes the problem (an LP,
// MILP, fixed MILP or node LP that is not itself a master, with a strategy
// other than -1, and the partition annotation or a strategy that asks for
// it).  When it fails the problem's Benders record is freed.
bool benders_test(Environment *env, vrnlp *lp) {
  if (!lp) return false;
  const int s = env->benders_params->bendersstrategy;
  const int t = lp->probtype;
  bool applies = (t == 0 || t == 1 || t == 3 || t == 4) && !bd_is_master_problem(lp) && s != -1;
  if (applies) {
    int index = -1;
    if (io_find_long_annotation(env, lp, kBendersAnnotation, &index) != 0) index = -1;
    applies = lp_is_mip(lp) ? (index >= 0 || s != 0) : (index >= 0 && s != 3);
  }
  // A master keeps its record: its search separates on it.
  if (!applies && lp->benders && !bd_is_master_problem(lp)) bd_free_benders_data(env, &lp->benders);
  return applies;
}

struct BendersJobArgs {
  vrnlp *lp;
  Stopwatch *stopwatch;
};
int benders_job(Environment *env, OptimizerJob *job) {
  auto *a = static_cast<BendersJobArgs *>(job->data);
  return bd_optimize(env, a->lp, a->stopwatch);
}

// bd_optimize as a job on the thread team, the MIP thread count kept.
int run_benders(Environment *env, vrnlp *lp, Stopwatch *sw) {
  const int threads = env->mip_params->mip_threads;
  BendersJobArgs args{lp, sw};
  OptimizerJob job{lp, 1, &args};
  int st = thr_run_on_team(env, &job, benders_job, thr_compute_team_size(env), thr_is_deterministic(env));
  env->mip_params->mip_threads = threads;
  return st;
}

}  // namespace

int opt_lpopt_body(Environment *env, vrnlp *lp, Stopwatch *sw) {
  if (benders_test(env, lp) && env_is_outermost_call(env)) {
    lp_apply_advance_setting(env, lp);
    return run_benders(env, lp, sw);
  }
  return dispatch(env, lp, sw, kOptimizerEntries.api);
}

namespace {

// The mixed-integer optimizer: its internal entry inside the frame of
// the call's run budget, which counts from the start of the call.
int mip_budgeted(Environment *env, vrnlp *lp, Stopwatch *sw) {
  bool budget = false;
  int st = mip_open_run_budget(env, &budget);
  if (!st) st = opt_mip_internal(env, lp, sw);
  mip_close_run_budget(env, lp, budget);
  return st;
}

}  // namespace

// VRNmipopt.  The search runs on the calling thread and starts the team of
// its own thread count itself (a search run inside a team takes that team for
// a nested one); it is not wrapped in a job of its own, whose team would
// count its work from zero where the offers, the node log and the limits count
// on from the environment's clock.
int opt_mipopt_body(Environment *env, vrnlp *lp, Stopwatch *sw) {
  MipParams *M = env->mip_params;
  const int32_t threads = M->mip_threads;
  lp_apply_advance_setting(env, lp);
  const bool benders = benders_test(env, lp);
  int st = 0;
  if (!env_is_outermost_call(env)) {
    st = mip_budgeted(env, lp, sw);
  } else if (benders) {
    st = run_benders(env, lp, sw);
  } else if (env->benders_params->bendersstrategy > 0) {
    st = VRNERR_NOT_FOR_BENDERS;
  } else {
    st = mip_budgeted(env, lp, sw);
  }
  M->mip_threads = threads;
  return st;
}

int opt_bendersopt_body(Environment *env, vrnlp *lp, Stopwatch *sw) {
  int st = env_check_problem(env, lp);
  if (st) return st;
  lp_apply_advance_setting(env, lp);
  if (env_is_outermost_call(env)) return run_benders(env, lp, sw);
  const int threads = env->mip_params->mip_threads;
  st = bd_optimize(env, lp, sw);
  env->mip_params->mip_threads = threads;
  return st;
}

namespace {

// VRNqpopt's dispatch: the optimality target 3 takes the mixed-integer slot;
// otherwise VRN_PARAM_QPMETHOD names the slot (0 and 4 the barrier with
// crossover, 3 the network start finished by the primal simplex).
int dispatch_qp(Environment *env, vrnlp *lp, Stopwatch *sw, const OptimizerEntry *half) {
  const LpParams *P = env->lp_params;
  if (P->optimalitytarget == 3) {
    const OptimizerEntry &e = half[6];
    return e.run ? e.run(env, lp, sw) : e.run_with(env, lp, sw, 0);
  }
  int arg = 0, slot = -1;
  switch (P->qpmethod) {
    case 0:
    case 4: slot = 3; break;
    case 3: slot = 2; arg = 'p'; break;
    default: slot = slot_of(P->qpmethod, &arg); break;
  }
  if (slot < 0) return 1003;
  const OptimizerEntry &e = half[slot];
  return e.run ? e.run(env, lp, sw) : e.run_with(env, lp, sw, arg);
}

}  // namespace

int opt_qpopt_body(Environment *env, vrnlp *lp, Stopwatch *sw) {
  return dispatch_qp(env, lp, sw, kOptimizerEntries.api);
}
int opt_qp_optimize(Environment *env, vrnlp *lp, Stopwatch *sw) {
  return dispatch_qp(env, lp, sw, kOptimizerEntries.internal);
}
int opt_lp_optimize(Environment *env, vrnlp *lp, Stopwatch *sw) {
  benders_test(env, lp);
  return dispatch(env, lp, sw, kOptimizerEntries.internal);
}

int opt_primal_internal(Environment *env, vrnlp *lp, Stopwatch *sw) { return with_limits(env, lp, sw, 1); }
int opt_dual_internal(Environment *env, vrnlp *lp, Stopwatch *sw) { return with_limits(env, lp, sw, 2); }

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

// ---------------------------------------------------------------------------
// The network entries: the hybrid network optimizer (a network pass, then the
// LP simplex named by the method letter) inside a run-limit frame.  Their
// status comes back negated: the worker's failures count as reported.

namespace {

// With report, a failure not yet printed is printed here, once, before its
// status goes back negated.
int network_entry(Environment *env, vrnlp *lp, Stopwatch *sw, int method, bool report) {
  int st = env_push_limits(env);
  if (st == 0) {
    if (lp_is_qp(lp)) {
      // A QP is solved by the primal QP simplex from a network start.
      if (method != 1 && method != 'P' && method != 'p')
        msg_printf(env, env->channel_ptr[1], "The method should be primal simplex for QP in VRNhybnetopt.\n");
      st = qp_optimize_simplex(env, lp, sw, 1, 1);
    } else {
      st = net_optimize_hybrid(env, lp, sw, method);
    }
  }
  env_pop_limits(env);
  if (st > 0 && report) err_report(env, &st);
  return st > 0 ? -st : st;
}

struct NetworkJobArgs {
  vrnlp *lp;
  Stopwatch *stopwatch;
  int method;
};
int network_job(Environment *env, OptimizerJob *job) {
  auto *a = static_cast<NetworkJobArgs *>(job->data);
  return network_entry(env, a->lp, a->stopwatch, a->method, true);
}

struct EmbwriteArgs {
  vrnlp *lp;
  const char *file_name;
  vrniodevice *device;
};
int embwrite_job(Environment *env, OptimizerJob *job) {
  auto *a = static_cast<EmbwriteArgs *>(job->data);
  return net_write_embedded_network(env, a->lp, a->file_name, a->device);
}
int embwrite(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  if (!env_is_outermost_call(env)) return net_write_embedded_network(env, lp, file_name, device);
  EmbwriteArgs args{lp, file_name, device};
  OptimizerJob job{lp, 1, &args};
  return thr_run_on_team(env, &job, embwrite_job, 1, thr_is_deterministic(env));
}

}  // namespace

int opt_hybnetopt_body(Environment *env, vrnlp *lp, Stopwatch *sw, int method) {
  lp_apply_advance_setting(env, lp);
  if (!env_is_outermost_call(env)) return network_entry(env, lp, sw, method, true);
  NetworkJobArgs args{lp, sw, method};
  OptimizerJob job{lp, 1, &args};
  return thr_run_on_team(env, &job, network_job, 1, thr_is_deterministic(env));
}

int opt_network_internal(Environment *env, vrnlp *lp, Stopwatch *sw, int method) {
  return network_entry(env, lp, sw, method, false);
}

int opt_embwrite_body(Environment *env, vrnlp *lp, const char *file_name) {
  return embwrite(env, lp, file_name, nullptr);
}

int opt_embwrite_device_body(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  if (!device) return VRNERR_NULL_POINTER;
  return embwrite(env, lp, file_name, device);
}
