// vmc_ops: the operations on an environment's configuration (copy from a text,
// read from a file, delete), the table of named configurations and the named
// configuration "mpi", and the default implementations of the exported
// configuration entries.
#include <cstdio>
#include <cstring>

#include "api/api.h"
#include "distmip/mpi_api.h"
#include "distmip/vmc.h"
#include "runtime/runtime.h"

const VmcNamedConfig vmc_named_configs[] = {{"mpi", vmc_build_mpi}, {nullptr, nullptr}};

namespace {

// Installs what the reader gives; the old configuration stays on failure.
int install(Environment *env, const char *file_name, const char *text) {
  VmConfig *config = nullptr;
  const int status = vmc_read_config(env, file_name, text, text ? vmc_named_configs : nullptr, &config);
  if (status != 0) {
    vmc_free_config(env, &config);
    return status;
  }
  vmc_free_config(env, &env->vm_config);
  env->vm_config = config;
  return 0;
}

bool is_blank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The argument list of "mpi": "-mpinoload" and the tokens of "(A | B ...)".
struct ArgList {
  Allocator *a;
  char **args = nullptr;   // owned copies
  int count = 0;
  int capacity = 0;
  explicit ArgList(Allocator *alloc) : a(alloc) {}
  ~ArgList() {
    for (int k = 0; k < count; ++k) mem_free(a, &args[k]);
    mem_free(a, &args);
  }
  int push(const char *text, size_t n) {
    if (count == capacity) {
      if (!mem_resize_n(a, &args, static_cast<int64_t>(capacity) + 16)) return VRNERR_NO_MEMORY;
      capacity += 16;
    }
    char *c = static_cast<char *>(mem_alloc(a, n + 1));
    if (!c) return VRNERR_NO_MEMORY;
    std::memcpy(c, text, n);
    c[n] = 0;
    args[count++] = c;
    return 0;
  }
};

// Parses the text after "mpi" into the list; 1003 for anything but blanks or a
// complete parenthesised list.
int parse_mpi_arguments(const char *rest, ArgList *list) {
  const char *s = rest;
  while (is_blank(*s)) ++s;
  if (*s == 0) return 0;
  if (*s != '(') return VRNERR_BAD_ARGUMENT;
  ++s;
  for (;;) {
    while (is_blank(*s) || *s == '|') ++s;
    if (*s == ')') return 0;
    if (*s == 0) return VRNERR_BAD_ARGUMENT;
    const char *begin = s;
    while (*s && !is_blank(*s) && *s != '|' && *s != ')') ++s;
    if (*s == 0) return VRNERR_BAD_ARGUMENT;
    if (int st = list->push(begin, static_cast<size_t>(s - begin))) return st;
    if (*s == ')') return 0;
    ++s;
  }
}

// The size of the MPI job and the own rank, asked through an interface loaded
// with a copy of the list (the loader consumes from its copy only).
int mpi_job_shape(const ArgList &list, int *size, int *own) {
  const char **copy = static_cast<const char **>(mem_alloc(list.a, sizeof(char *) * static_cast<size_t>(list.count)));
  if (!copy) return VRNERR_NO_MEMORY;
  for (int k = 0; k < list.count; ++k) copy[k] = list.args[k];
  int argc = list.count;
  MpiApi *api = nullptr;
  const int load_status = mpi_api_load(&argc, copy, &api);
  mem_free(list.a, &copy);
  if (load_status != 0) {
    mpi_trace(1, "Failed to initialize MPI API: %d\n", load_status);
    return mpi_status_to_error(load_status);
  }
  int status = 0;
  if (api->comm_size(api, api->comm_world, size) != 0 || api->comm_rank(api, api->comm_world, own) != 0)
    status = VRNERR_SYSCALL;
  api->destroy(&api);
  return status;
}

}  // namespace

int vmc_copy_default(Environment *env, const char *text) { return install(env, nullptr, text); }

int vmc_readcopy_default(Environment *env, const char *file_name) {
  if (file_name[0] == 0) return VRNERR_BAD_ARGUMENT;
  return install(env, file_name, nullptr);
}

int vmc_delete_default(Environment *env) {
  vmc_free_config(env, &env->vm_config);
  return 0;
}

int vmc_build_mpi(Environment *env, const char *rest, VmConfig **config_out) {
  *config_out = nullptr;
  Allocator *a = env->allocator;
  ArgList list(a);
  int status = list.push("-mpinoload", 10);
  if (status == 0) status = parse_mpi_arguments(rest, &list);
  if (status != 0) return status;
  int size = 0, own = 0;
  status = mpi_job_shape(list, &size, &own);
  if (status != 0) return status;
  VmConfig *config = static_cast<VmConfig *>(mem_calloc(a, 1, sizeof(VmConfig)));
  if (!config) return VRNERR_NO_MEMORY;
  VmMachine *last = nullptr;
  int rank = 0;
  for (int k = 0; k + 1 < size && status == 0; ++k) {
    if (rank == own) ++rank;
    VmMachine *m = static_cast<VmMachine *>(mem_calloc(a, 1, sizeof(VmMachine)));
    if (!m) {
      status = VRNERR_NO_MEMORY;
      break;
    }
    m->transport = VMC_TRANSPORT_MPI;
    m->speed = 1.0;
    m->rank = rank;
    m->port = -1;
    (last ? last->next : config->first) = m;
    last = m;
    config->count++;
    if (!mem_resize_n(a, &m->items, static_cast<int64_t>(list.count) + 1)) {
      status = VRNERR_NO_MEMORY;
      break;
    }
    char item[32];
    std::snprintf(item, sizeof item, "-remoterank=%d", rank);
    for (int j = 0; j <= list.count && status == 0; ++j) {
      const char *src = j < list.count ? list.args[j] : item;
      const size_t n = std::strlen(src);
      char *c = static_cast<char *>(mem_alloc(a, n + 1));
      if (!c) {
        status = VRNERR_NO_MEMORY;
        break;
      }
      std::memcpy(c, src, n + 1);
      m->items[m->item_count++] = c;
    }
    ++rank;
  }
  if (status != 0) {
    vmc_free_config(env, &config);
    return status;
  }
  *config_out = config;
  return 0;
}

// The exported entries' checks: a null text or name is 1004; statuses are
// reported once on the environment's error channel.
int vmc_copy_entry(vrnenv *h, const char *text) {
  Environment *env = api_resolve(h);
  if (!env) return api_unsupported(h);
  const int status = text ? vmc_copy_default(env, text) : VRNERR_NULL_POINTER;
  return api_finish(env, status, false);
}
int vmc_readcopy_entry(vrnenv *h, const char *file_name) {
  Environment *env = api_resolve(h);
  if (!env) return api_unsupported(h);
  const int status = file_name ? vmc_readcopy_default(env, file_name) : VRNERR_NULL_POINTER;
  return api_finish(env, status, false);
}
int vmc_delete_entry(vrnenv *h) {
  Environment *env = api_resolve(h);
  if (!env) return api_unsupported(h);
  return vmc_delete_default(env);
}
