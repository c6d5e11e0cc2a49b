// workers: the worker environments of a distributed MIP run.  Machine i
// of the environment's configuration becomes worker i: a remote environment
// that the remote-object layer opens with the machine's transport and command
// line.  The run keeps the opened handles in a RemoteWorker array (which owns
// them until they are closed) and hands the master a WorkerSet of its columns.
// Every call on a worker goes through the worker handle's own dispatch record,
// so the layer answers it.
#include "distmip/master.h"
#include "distmip/vmc.h"
#include "api/api.h"
#include "runtime/runtime.h"

namespace {

// The layer's transport name of a machine kind; null for "local" and unknown kinds.
const char *transport_name(int32_t kind) {
  switch (kind) {
    case VMC_TRANSPORT_PROCESS: return "processtransport";
    case VMC_TRANSPORT_TCPIP: return "tcpiptransport";
    case VMC_TRANSPORT_MPI: return "mpitransport";
    default: return nullptr;
  }
}

// Closes workers count-1 .. 0 through their own records; the first failure.
int close_range(RemoteWorker *workers, int count) {
  int first = 0;
  for (int k = count - 1; k >= 0; --k) {
    if (!workers[k].env) continue;
    const int status = VRNcloseVIRNO(&workers[k].env);
    workers[k].env = nullptr;
    if (status != 0 && first == 0) first = status;
  }
  return first;
}

// The log-file call of a machine (when log files are wanted and it names one).
// A file the worker cannot open is reported on the master's error channel
// with its name (the worker's own line stays with the worker).
int apply_log_file(Environment *env, VRNENVptr worker, const VmMachine *m, int with_log_files) {
  if (!with_log_files || !m->log_file) return 0;
  const int status = VRNLEsetlogfilename(worker, m->log_file);
  return status == VRNERR_FAIL_OPEN_WRITE ? api_print_open_failure(env, status, m->log_file) : status;
}

}  // namespace

int dmip_open_workers(Environment *env, const VmConfig *config, const RemoteLibrary *library,
                      RemoteWorker **workers_out, int *count_out) {
  *workers_out = nullptr;
  *count_out = 0;
  const int count = config->count;
  auto *workers = static_cast<RemoteWorker *>(
      mem_calloc(env->allocator, static_cast<size_t>(count > 0 ? count : 1), sizeof(RemoteWorker)));
  if (!workers) return VRNERR_NO_MEMORY;
  int status = 0;
  int opened = 0;   // entries that may hold a handle
  const VmMachine *m = config->first;
  for (int i = 0; i < count && m; ++i, m = m->next) {
    const char *name = transport_name(m->transport);
    if (!name) {
      status = VRNERR_UNSUPPORTED_OPERATION;
      break;
    }
    int open_status = 0;
    VRNENVptr handle = library->open(name, m->item_count, m->items, &open_status);
    workers[i].env = handle;
    opened = i + 1;
    if (!handle) {
      status = open_status != 0 ? open_status : VRNERR_SYSCALL;
      break;
    }
    if (open_status != 0) {
      status = open_status;
      break;
    }
    if (m->worker_params) {
      status = prm_apply_param_set_remote(handle, m->worker_params);
      if (status != 0) break;
    }
    workers[i].speed = m->speed;
    workers[i].keeps_all_opt = m->keeps_all_opt;
    workers[i].unlikely_winner = m->unlikely_winner;
  }
  if (status != 0) {
    close_range(workers, opened);
    mem_free(env->allocator, &workers);
    return status;
  }
  *workers_out = workers;
  *count_out = count;
  return 0;
}

int dmip_close_workers(Environment *env, RemoteWorker **workers_p, int count) {
  if (!workers_p || !*workers_p) return 0;
  const int status = close_range(*workers_p, count);
  mem_free(env->allocator, workers_p);
  return status;
}

int dmip_make_worker_set(Environment *env, int count, const RemoteWorker *workers, WorkerSet *set) {
  Allocator *a = env->allocator;
  const size_t n = static_cast<size_t>(count > 0 ? count : 1);
  *set = WorkerSet{};
  set->envs = static_cast<VRNENVptr *>(mem_calloc(a, n, sizeof(VRNENVptr)));
  set->speeds = static_cast<double *>(mem_calloc(a, n, sizeof(double)));
  set->keeps_all_opt = static_cast<int32_t *>(mem_calloc(a, n, sizeof(int32_t)));
  set->unlikely_winner = static_cast<int32_t *>(mem_calloc(a, n, sizeof(int32_t)));
  if (!set->envs || !set->speeds || !set->keeps_all_opt || !set->unlikely_winner) {
    dmip_free_worker_set(env, set);
    return VRNERR_NO_MEMORY;
  }
  for (int k = 0; k < count; ++k) {
    set->envs[k] = workers[k].env;
    set->speeds[k] = workers[k].speed;
    set->keeps_all_opt[k] = workers[k].keeps_all_opt;
    set->unlikely_winner[k] = workers[k].unlikely_winner;
  }
  set->count = count;
  return 0;
}

void dmip_free_worker_set(Environment *env, WorkerSet *set) {
  Allocator *a = env->allocator;
  set->count = 0;
  if (set->envs) mem_free(a, &set->envs);
  if (set->speeds) mem_free(a, &set->speeds);
  if (set->keeps_all_opt) mem_free(a, &set->keeps_all_opt);
  if (set->unlikely_winner) mem_free(a, &set->unlikely_winner);
}

void dmip_list_rampup_workers(const VmConfig *config, const WorkerSet *set, int *indices, int *number) {
  int n = 0;
  int k = 0;
  for (const VmMachine *m = config->first; m && k < set->count; m = m->next, ++k)
    if (m->from_default == 0) indices[n++] = k;
  *number = n;
}

int32_t dmip_worker_keeps_all_opt(const WorkerSet *set, int worker) { return set->keeps_all_opt[worker]; }

int32_t dmip_worker_unlikely_winner(const WorkerSet *set, int worker) { return set->unlikely_winner[worker]; }

int dmip_apply_machine_settings(Environment *env, const VmConfig *config, const WorkerSet *set, int for_rampup,
                                int *seed, int with_log_files) {
  int next_seed = seed ? *seed : 0;
  int k = 0;
  for (const VmMachine *m = config->first; m && k < set->count; m = m->next, ++k) {
    VRNENVptr worker = set->envs[k];
    int status = 0;
    // A worker that is gone is out of the run (its seed stays its own).
    if (!dmip_worker_connected(worker)) {
      if (for_rampup) ++next_seed;
      continue;
    }
    if (for_rampup) {
      if (m->from_default) status = VRNLsetdefaults(worker);
      if (status == 0) status = VRNLsetintparam(worker, 1124, next_seed);
      if (status == 0) ++next_seed;
      if (status == 0 && m->rampup_params) status = prm_apply_param_set_remote(worker, m->rampup_params);
    } else if (m->worker_params) {
      status = prm_apply_param_set_remote(worker, m->worker_params);
    }
    if (status == 0) status = apply_log_file(env, worker, m, with_log_files);
    if (status != 0) return status;
  }
  if (for_rampup && seed) *seed = next_seed;
  return 0;
}
