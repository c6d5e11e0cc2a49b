// workers: the worker environments of a distributed MIP run.  Machine i
// of the environment's configuration becomes worker i: a remote environment
// that the remote-object layer opens with the machine's transport and command
// line.  The run keeps the opened handles in a RemoteWorker array (which owns
// them until they are closed) and hands the master a WorkerSet of its columns.
// Every call on a worker goes through the worker handle's own dispatch record,
// so the layer answers it.
#include "distmip/master.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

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

// The value of the item that begins with `key`, or null.
const char *item_value(const VmMachine *m, const char *key) {
  const size_t n = std::strlen(key);
  for (int32_t k = 0; k < m->item_count; ++k)
    if (m->items[k] && std::strncmp(m->items[k], key, n) == 0) return m->items[k] + n;
  return nullptr;
}

// What kept the worker of machine m from opening with `status`, after
// ": machine 'NAME'" (or ": machine N", by its place in the list, when it has
// no name): the program, address or rank, and what is wrong or missing when
// the status tells (1813 the worker did not start or answer, 1003 an item the
// transport needs is missing, 1811 a transport that opens no worker).
void describe_open_failure(const VmMachine *m, int index, int status, char *out, size_t size) {
  char who[320];
  if (m->name)
    std::snprintf(who, sizeof who, ": machine '%.256s'", m->name);
  else
    std::snprintf(who, sizeof who, ": machine %d of the configuration", index + 1);
  const char *program = m->item_count > 0 ? m->items[0] : nullptr;
  const bool not_started = status == VRNERR_SYSCALL;
  const bool item_missing = status == VRNERR_BAD_ARGUMENT;
  switch (m->transport) {
    case VMC_TRANSPORT_LOCAL:
      std::snprintf(out, size, "%s has the transport 'local', which starts no worker (use process, TCP/IP or MPI)",
                    who);
      return;
    case VMC_TRANSPORT_PROCESS: {
      if (!program || !*program) {
        std::snprintf(out, size, "%s names no worker program (its <cmdline> needs an <item> with the program's path)",
                      who);
        return;
      }
      struct stat info;
      if (!not_started && !item_missing)
        std::snprintf(out, size, "%s: the worker program '%.512s' did not open", who, program);
      else if (stat(program, &info) != 0)
        std::snprintf(out, size, "%s: the worker program '%.512s' does not exist", who, program);
      else if (!S_ISREG(info.st_mode) || access(program, X_OK) != 0)
        std::snprintf(out, size, "%s: the worker program '%.512s' is not an executable file", who, program);
      else
        std::snprintf(out, size, "%s: the worker program '%.512s' did not start as a worker", who, program);
      return;
    }
    case VMC_TRANSPORT_TCPIP:
      if (item_missing && !item_value(m, "-secretfile="))
        std::snprintf(out, size, "%s names no secret file (its <cmdline> needs an <item> '-secretfile=FILE')", who);
      else
        std::snprintf(out, size,
                      not_started ? "%s: no worker answered at %.256s:%d" : "%s: the worker at %.256s:%d did not open",
                      who, m->host ? m->host : "", m->port);
      return;
    case VMC_TRANSPORT_MPI:
      std::snprintf(out, size,
                    not_started ? "%s: no worker answered at MPI rank %d"
                                : "%s: the worker at MPI rank %d did not open",
                    who, m->rank);
      return;
    default:
      std::snprintf(out, size, "%s has no known transport", who);
      return;
  }
}

// Prints the status of a worker that did not open with the machine and what
// was wrong on the master's error channel; the status, negated once printed.
int report_open_failure(Environment *env, const VmMachine *m, int index, int status) {
  const char *text = status >= 1000 ? err_text(status) : nullptr;
  if (!text || std::strchr(text, '%')) return status;
  char detail[1024];
  describe_open_failure(m, index, status, detail, sizeof detail);
  char format[1024];
  std::snprintf(format, sizeof format, "%s", err_format_message_detail(env, status, "%s"));
  msg_printf(env, env->channel_ptr[0], format, detail);
  return -status;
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
      status = report_open_failure(env, m, i, VRNERR_UNSUPPORTED_OPERATION);
      break;
    }
    int open_status = 0;
    VRNENVptr handle = library->open(name, m->item_count, m->items, &open_status);
    workers[i].env = handle;
    opened = i + 1;
    if (!handle) {
      status = report_open_failure(env, m, i, open_status != 0 ? open_status : VRNERR_SYSCALL);
      break;
    }
    if (open_status != 0) {
      status = report_open_failure(env, m, i, open_status);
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
