// One rank of an MPI job started by mpirun: loads the MPI interface at run
// time (the default libraries, flavour by detection), initialises MPI at
// MPI_THREAD_MULTIPLE, prints its rank and the job's size, and checks the
// named configuration "mpi" (every other rank, in increasing order).  Rank 0
// then sends every other rank the workers' stop message, which they receive
// and check.  Exit 0 when every check held.
#include <cstdio>
#include <string>

#include "api/api.h"
#include "distmip/mpi_api.h"
#include "distmip/vmc.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

int fail(const char *what, int value) {
  std::fprintf(stderr, "mpi_job_probe: %s (%d)\n", what, value);
  return 1;
}

// The configuration lists each rank but `own` once, in order, with the rank
// item last.
int check_config(const VmConfig *config, int size, int own) {
  if (!config) return fail("no configuration", 0);
  if (config->count != size - 1) return fail("machine count", config->count);
  int expected = 0;
  for (const VmMachine *m = config->first; m; m = m->next, ++expected) {
    if (expected == own) ++expected;
    if (m->transport != VMC_TRANSPORT_MPI || m->rank != expected) return fail("machine rank", m->rank);
    const std::string item = "-remoterank=" + std::to_string(expected);
    if (m->item_count != 2 || std::string(m->items[0]) != "-mpinoload" || item != m->items[1])
      return fail("machine items", m->item_count);
  }
  return expected == size || (own == size - 1 && expected == size - 1) ? 0 : fail("machine list", expected);
}

}  // namespace

int main(int argc, char **argv) {
  const char *options[1] = {"unrelated"};
  int count = 1;
  MpiApi *api = nullptr;
  int status = mpi_api_load(&count, options, &api);
  if (status != 0) return fail("loading the MPI interface", status);
  if (count != 1) return fail("an unrelated argument was consumed", count);
  status = mpi_init_multiple(api, &argc, &argv);
  if (status != 0) return fail("MPI_Init_thread at MPI_THREAD_MULTIPLE", status);
  int size = 0, rank = -1;
  if (api->comm_size(api, api->comm_world, &size) != api->success ||
      api->comm_rank(api, api->comm_world, &rank) != api->success)
    return fail("world size or rank", 0);
  std::printf("rank %d of %d\n", rank, size);
  std::fflush(stdout);
  int failures = 0;
  {
    int st = 0;
    VRNENVptr handle = VRNopenVIRNO(&st);
    if (!handle) return fail("opening an environment", st);
    VRNsetintparam(handle, VRN_PARAM_SCRIND, 0);
    st = VRNScopyvmconfig(handle, "mpi");
    if (st != 0) failures += fail("the configuration \"mpi\"", st);
    else failures += check_config(api_resolve(handle)->vm_config, size, rank);
    VRNcloseVIRNO(&handle);
  }
  if (rank == 0) {
    status = VRNSfinalizeMPIworkers(-1, nullptr, 0, nullptr, 0);
    if (status != 0) failures += fail("sending the stop messages", status);
  } else {
    int value = 0;
    status = api->recv(api, &value, 1, MPI_API_TYPE_INT, 0, MPI_WORKER_STOP_TAG, api->comm_world,
                       reinterpret_cast<void *>(api->status_ignore));
    if (status != api->success || value != MPI_WORKER_STOP_VALUE) failures += fail("the stop message", value);
  }
  api->finalize(api);
  api->destroy(&api);
  return failures ? 1 : 0;
}
