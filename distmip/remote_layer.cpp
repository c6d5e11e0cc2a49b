// remote_layer: the remote-object layer of a distributed MIP run.  Its one entry
// point, VRNopenVIRNOremote, is looked up first in the running program (a
// program that links the layer, or a test that plays it, exports it) and else
// in libvirno1271remote.so, loaded by name with global symbols (it lies beside
// the engine, whose $ORIGIN run path finds it).  The loaded library is kept for
// the run and closed at its end.  Each step can be traced on standard error
// (TELK_VIRNO_REMOTE_OBJECT_TRACE, see mpi_api.h).
//
// Also here: the MIP settings that every worker of the distributed search
// receives unless the user set them in the master environment.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

#include "distmip/master.h"
#include "distmip/mpi_api.h"
#include "runtime/runtime.h"

namespace {

constexpr const char *kEntryName = "VRNopenVIRNOremote";
constexpr const char *kLayerName = "libvirno1271remote.so";
// The libraries tried in order ("-l=" names a library by its file name).
const char *const kSearchList[] = {"-l=libvirno1271remote.so"};
constexpr int kSearchCount = 1;

// Internal codes of the trace lines.
constexpr int kCodeNotFound = -13;

// The workers' settings for the distributed search, set where the master
// environment still holds the parameter's default.
}  // namespace

const ParamValueEntry dmip_worker_defaults[] = {
    {1, 2042, 2, 0, 0.0},    // probing
    {1, 2049, 2, 0, 0.0},    // Gomory cuts
    {1, 2040, 1, 0, 0.0},    // flow covers
    {1, 2052, 1, 0, 0.0},    // MIR cuts
    {1, 2054, 10, 0, 0.0},   // aggregation limit of the cut separators
    {1, 2135, 2, 0, 0.0},
    {1, 2117, -2, 0, 0.0},
    {1, 2028, 2, 0, 0.0},    // variable selection
    {1, 2092, 2, 0, 0.0},
    {1, 2141, 2, 0, 0.0},
    {1, 2004, 3, 0, 0.0},    // coefficient reduction
    {2, 2147, 0, 0, 5.0},
    {1, 2132, 2, 0, 0.0},
    {0, 0, 0, 0, 0.0},
};

namespace {

// The plain blocks of the process allocator (the record is the C allocator's).
void *plain_calloc(size_t count, size_t size) {
  Allocator *a = mem_default_allocator();
  return a->calloc(a->self, count, size);
}
void plain_free(void *block) {
  Allocator *a = mem_default_allocator();
  a->free(a->self, block);
}

// Looks the entry point up in a loader handle; null when absent.
void *find_entry(void *handle) {
  dlerror();
  void *p = dlsym(handle, kEntryName);
  return dlerror() ? nullptr : p;
}

}  // namespace

void dmip_remote_trace(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fflush(stderr);
}

int dmip_load_remote_library(RemoteLibrary **out) {
  *out = nullptr;
  void *entry = find_entry(RTLD_DEFAULT);
  LibHandle **libraries = nullptr;
  int count = 0;
  if (!entry) {
    mpi_trace(2, "Could not find %s in main object: %d\n", kEntryName, kCodeNotFound);
    for (int k = 0; k < kSearchCount; ++k) {
      const char *argv[1] = {kSearchList[k]};
      int argc = 1;
      LibHandle **one = nullptr;
      int got = 0;
      const int code = mpi_load_libraries(&argc, argv, "-l=", &one, &got);
      if (code != 0) {
        mpi_close_libraries(count, &libraries);
        mpi_trace(1, "Could not load library %s: %d\n", kLayerName, code);
        return VRNERR_DYNLOAD;
      }
      // Appends the library to the run's list.
      LibHandle **grown = static_cast<LibHandle **>(
          plain_calloc(static_cast<size_t>(count + got), sizeof(LibHandle *)));
      if (!grown) {
        mpi_close_libraries(got, &one);
        mpi_close_libraries(count, &libraries);
        return VRNERR_NO_MEMORY;
      }
      for (int j = 0; j < count; ++j) grown[j] = libraries[j];
      for (int j = 0; j < got; ++j) grown[count + j] = one[j];
      plain_free(libraries);
      plain_free(one);
      libraries = grown;
      count += got;
    }
    entry = count > 0 ? find_entry(libraries[0]->handle) : nullptr;
    if (!entry) {
      mpi_trace(1, "Could not find %s in %s: %d\n", kEntryName, kLayerName, kCodeNotFound);
      mpi_close_libraries(count, &libraries);
      return VRNERR_DYNFUNC;
    }
  }
  auto *library = static_cast<RemoteLibrary *>(plain_calloc(1, sizeof(RemoteLibrary)));
  if (!library) {
    mpi_close_libraries(count, &libraries);
    return VRNERR_NO_MEMORY;
  }
  library->open = reinterpret_cast<VRNENVptr (*)(const char *, int, const char *const *, int *)>(entry);
  library->library_count = count;
  library->libraries = libraries;
  *out = library;
  return 0;
}

int dmip_unload_remote_library(RemoteLibrary **library_p) {
  if (!library_p || !*library_p) return 0;
  RemoteLibrary *library = *library_p;
  mpi_close_libraries(library->library_count, &library->libraries);
  library->library_count = 0;
  plain_free(library);
  *library_p = nullptr;
  return 0;
}

int dmip_set_worker_defaults(DistMipMaster *master, int seed) {
  const RemoteOnlyTable *table = dmip_remote_table(master->solvers[0].env);
  if (!table || !table->group_set_int || !table->group_set_long || !table->group_set_double)
    return VRNERR_UNSUPPORTED_OPERATION;
  RemoteGroup *group = master->worker_group;
  Environment *env = master->env;
  int status = table->group_set_int(group, 1124, seed);
  if (status != 0) return status;
  for (const ParamValueEntry *e = dmip_worker_defaults; status == 0; ++e) {
    if (e->kind != 1 && e->kind != 2 && e->kind != 4) break;
    if (!prm_is_at_default(env, e->number)) continue;
    if (e->kind == 1) status = table->group_set_int(group, e->number, e->int_value);
    else if (e->kind == 2) status = table->group_set_double(group, e->number, e->double_value);
    else status = table->group_set_long(group, e->number, e->long_value);
  }
  if (status != 0) return status;
  return table->group_set_int(group, 2159, 1);
}
