// mpi_workers: the end of the MPI workers of distributed runs.  Each worker
// rank gets one stop message: one MPI_INT of value 4 on the world
// communicator, with the tag 358 or the one a "-tag=N" argument gives.
//
// MPI must already be initialised in the calling process: the interface is
// loaded with "-mpinoload", so every symbol comes from the process's global
// scope, and MPI is neither initialised nor finalised here.  A rank that takes
// no stop message within kStopSendLimitMs (stopped, or gone) fails its send
// as a send MPI refuses: the message is given up and the others still get
// theirs.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "distmip/mpi_api.h"
#include "runtime/runtime.h"

namespace {

constexpr int ARGUMENT_LIMIT = 127;  // caller arguments behind "-mpinoload"
constexpr int64_t kStopSendLimitMs = 30000;   // how long one rank's stop message may take

int64_t monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool before_deadline(void *ctx) { return monotonic_ms() < *static_cast<const int64_t *>(ctx); }

// A whole decimal integer (optional sign) that fits an int.
bool parse_tag(const char *text, int *tag) {
  if (*text == 0 || *text == ' ' || (*text >= 9 && *text <= 13)) return false;
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (*end != 0 || errno || v < INT_MIN || v > INT_MAX) return false;
  *tag = static_cast<int>(v);
  return true;
}

}  // namespace

int mpi_finalize_workers(int count, const int *ranks, int argc, const char *const *argv, int abort_flag) {
  if (count == 0) return 0;
  if (argc > ARGUMENT_LIMIT) return VRNERR_BAD_ARGUMENT;
  if (count > 0 && !ranks) return VRNERR_NULL_POINTER;
  if (argc > 0 && !argv) return VRNERR_NULL_POINTER;
  const char *args[ARGUMENT_LIMIT + 1];
  int n = 0;
  args[n++] = "-mpinoload";
  for (int k = 0; k < argc; ++k) args[n++] = argv[k] ? argv[k] : "";
  MpiApi *api = nullptr;
  const int load_status = mpi_api_load(&n, args, &api);
  if (load_status != 0) return mpi_status_to_error(load_status);
  int tag = MPI_WORKER_STOP_TAG;
  for (int k = 0; k < n; ++k) {
    if (std::strncmp(args[k], "-tag=", 5) != 0) continue;
    if (!parse_tag(args[k] + 5, &tag)) {
      api->destroy(&api);
      return VRNERR_BAD_ARGUMENT;
    }
  }
  const int stop = MPI_WORKER_STOP_VALUE;
  int result = 0;
  auto send_to = [&](int rank) {
    int64_t deadline = monotonic_ms() + kStopSendLimitMs;
    if (mpi_send_within(api, &stop, 1, MPI_API_TYPE_INT, rank, tag, api->comm_world, before_deadline, &deadline) ==
        api->success)
      return;
    if (abort_flag) api->abort(api, api->comm_world, -1);
    result = VRNERR_SYSCALL;
  };
  if (count < 0) {
    int size = 0, own = 0;
    if (api->comm_size(api, api->comm_world, &size) != api->success ||
        api->comm_rank(api, api->comm_world, &own) != api->success) {
      if (abort_flag) api->abort(api, api->comm_world, -1);
      api->destroy(&api);
      return VRNERR_SYSCALL;
    }
    for (int r = 0; r < size; ++r)
      if (r != own) send_to(r);
  } else {
    for (int k = 0; k < count; ++k) send_to(ranks[k]);
  }
  api->destroy(&api);
  return result;
}
