// driver: the entry of VRNSdistmipopt and the driver of a distributed MIP
// run.  The driver checks the call, makes what a run needs in a fixed order
// (clocks, the remote-object library, one worker environment per configured
// machine, the worker set, the master), hands over to the set-up and search,
// leaves the run's figures in the problem's MIP object, tears everything down
// in reverse order whatever failed, and maps the outcome onto the problem's
// solution status.  Nothing of a run survives it but the problem's status,
// incumbent, pool, MIP starts and MIP-object figures.
//
// Also here: the distributed-MIP module's group record, which the exported
// VRNS entries take in place of a marked record (copy, delete and read of the
// configuration are vmc_ops.cpp's).
#include "api/api.h"
#include "distmip/master.h"
#include "distmip/vmc.h"
#include "mip/mip.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The data of a run handed to the thread team.
struct RunJob {
  Stopwatch *caller_clock;   // the caller's stopwatch, or null
};

int run_on_team(Environment *env, OptimizerJob *job) {
  auto *data = static_cast<RunJob *>(job->data);
  return dmip_run_body(env, static_cast<vrnlp *>(job->problem), data->caller_clock);
}

// The presolve outcomes that settle a problem's status.
bool is_presolve_outcome(int status) {
  return status == 1101 || status == 1106 || status == 1117 || status == 1118 || status == 1123 ||
         status == 1124;
}

// Maps a run's result onto the problem's solution status: an error code stays
// (a presolve outcome becomes its status), any other nonzero code becomes the
// solution status and the result 0.
int map_outcome(Environment *env, vrnlp *lp, int status) {
  if (status == 0) {
    if (lp->solnstat == 119) return pre_status_from_presolve_error(env, lp, 1101);
    return 0;
  }
  if (is_presolve_outcome(status)) return pre_status_from_presolve_error(env, lp, status);
  if (lp_is_error_status(status)) return status;
  lp->solnstat = status;
  return 0;
}

// The checks before anything is made: configuration, problem, target.
int check_run(Environment *env, vrnlp *lp) {
  if (!env->vm_config) return VRNERR_NULL_POINTER;
  if (env->vm_config->count <= 0) {
    // Said with what is missing: the bare text would read as a parameter's.
    msg_printf(env, env->channel_ptr[0], "%s",
               err_format_message_detail(env, VRNERR_PARAM_TOO_SMALL,
                                         ": the virtual-machine configuration names no machine (a <machine> element "
                                         "with its <transport> is needed)"));
    return -VRNERR_PARAM_TOO_SMALL;
  }
  int status = lp_prepare_query(env, lp);
  if (status != 0) return status;
  if (!lp_is_mip(lp) && !(lp->data && lp->data->ctype)) return VRNERR_NOT_MIP;
  int target = 0;
  status = prm_get_int(env, VRN_PARAM_OPTIMALITYTARGET, &target);
  if (status != 0) return status;
  if (target == 2) return VRNERR_NOT_FOR_MIP;
  if (target == 3) return VRNERR_BAD_ARGUMENT;
  return 0;
}

// The run's figures into the problem's MIP object, and the run summary.
void publish_figures(Environment *env, vrnlp *lp, const DistMipMaster *master, const Stopwatch *summary_clock,
                     const Stopwatch *search_clock, int summary_switch) {
  if (!lp_is_valid(lp) || !mip_dist_has_mip_object(lp)) return;
  mip_dist_store_counts(lp, master->best_bound, master->nodes_done, master->iterations, master->nodes_left);
  int display = 0;
  prm_get_int(env, VRN_PARAM_MIPDISPLAY, &display);
  if (display < 2) return;
  const int f = master->solver_count > 0 ? master->solver_count : 1;
  if (summary_switch == 0 || summary_switch == 2) return;
  mip_dist_print_summary(env, lp, summary_clock, search_clock, f, master->wait_time / f, master->sync_time / f);
}

}  // namespace

int dmip_run(Environment *env, vrnlp *lp, Stopwatch *caller_clock) {
  if (!env_is_outermost_call(env)) return dmip_run_body(env, lp, caller_clock);
  RunJob data{caller_clock};
  OptimizerJob job{lp, 1, &data};
  return thr_run_on_team(env, &job, run_on_team, thr_compute_team_size(env), thr_is_deterministic(env) ? 1 : 0);
}

int dmip_run_body(Environment *env, vrnlp *lp, Stopwatch *caller_clock) {
  env_add_run_depth(env, 1);
  int status = env_push_limits(env);
  const bool frame = status == 0;
  if (status == 0) status = check_run(env, lp);
  if (status != 0) {
    if (frame) env_pop_limits(env);
    env_add_run_depth(env, -1);
    return status;
  }

  RemoteLibrary *library = nullptr;
  RemoteWorker *workers = nullptr;
  int worker_count = 0;
  WorkerSet set{};
  DistMipMaster *master = nullptr;
  int32_t local_terminate = 0;
  int summary_switch = 0;
  Stopwatch run_clock, summary_clock, search_clock;
  clk_init_stopwatch(&run_clock);
  clk_init_stopwatch(&summary_clock);
  clk_init_stopwatch(&search_clock);
  clk_start_stopwatch(env, &run_clock);
  if (caller_clock && clk_is_stopwatch_valid(caller_clock)) clk_add_stopwatch(env, &run_clock, caller_clock);
  clk_start_stopwatch(env, &summary_clock);

  status = dmip_load_remote_library(&library);
  if (status == 0) status = dmip_open_workers(env, env->vm_config, library, &workers, &worker_count);
  if (status == 0) status = dmip_make_worker_set(env, worker_count, workers, &set);
  if (status == 0) status = dmip_master_create(env, lp, &set, &master);
  if (status == 0) {
    volatile int *cell = env->lp_params->callbacks.terminate_flag;
    master->terminate = cell ? const_cast<int32_t *>(cell) : &local_terminate;
    master->vmconfig = env->vm_config;
    master->workers = &set;
    master->run_clock = &run_clock;
    master->quadratic = lp_is_miqp(lp) ? 1 : 0;
    const int final_status = mip_dist_final_status(lp);
    if (final_status != 0) lp->solnstat = final_status;
    else status = dmip_setup_and_search(master, &search_clock, &summary_switch);
  }
  if (!lp_is_error_status(status) && master)
    publish_figures(env, lp, master, &summary_clock, &search_clock, summary_switch);

  if (master) master->run_clock = nullptr;
  dmip_master_free(env, &master);
  dmip_free_worker_set(env, &set);
  if (workers) {
    const int close_status = dmip_close_workers(env, &workers, worker_count);
    if (status == 0) status = close_status;
  }
  dmip_unload_remote_library(&library);

  status = map_outcome(env, lp, status);
  if (mip_dist_has_mip_object(lp)) mip_dist_store_final_status(lp, lp->solnstat);
  if (frame) env_pop_limits(env);
  env_add_run_depth(env, -1);
  return status;
}

// The default implementation of VRNSdistmipopt: the checks of an optimizer
// call, the run, and the checks after a run that succeeded.
int dmip_distmipopt_entry(VRNCENVptr handle, VRNLPptr lp_handle) {
  Environment *env = api_resolve(handle);
  vrnlp *lp = reinterpret_cast<vrnlp *>(lp_handle);
  if (!env) return VRNERR_NO_ENVIRONMENT;
  int status = env_check(env, lp);
  ApiRunMark mark{};
  if (status == 0) status = api_run_begin(env, lp, &mark);
  if (status == 0) {
    status = api_optimizer_prologue(env, lp);
    if (status == 0) status = dmip_run(env, lp, nullptr);
    if (status == 0) status = api_optimizer_epilogue(env, lp);
    api_run_end(&mark);
  }
  return api_finish(env, status, false);
}

// The distributed-MIP module's group record: copy, delete, optimize, read.
extern const DistMipGroupRecord dmip_default_record;
const DistMipGroupRecord dmip_default_record = {
    {reinterpret_cast<ApiSlot>(vmc_copy_entry), reinterpret_cast<ApiSlot>(vmc_delete_entry),
     reinterpret_cast<ApiSlot>(dmip_distmipopt_entry), reinterpret_cast<ApiSlot>(vmc_readcopy_entry)},
    0};
