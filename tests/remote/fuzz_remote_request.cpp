// libFuzzer target of the worker's request frames: every input is written to a
// socket and read back as a frame, and the payload (or, when the frame does
// not read, the input itself) is answered by a worker whose file operations
// are refused.  The requests generated from the catalogue are answered by the
// same worker; after each input its problem is freed and its parameters set
// back, so that no input inherits what an earlier one built.  A crash, a hang,
// a sanitizer report, a reply whose status is not the one returned, or a
// refusal that carries more than its status is a finding.  Built with
// -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_remote_request -dict=tests/remote/fuzz_remote_request.dict -runs=1000000 corpus/
#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "remote/serve.h"
#include "remote/wire.h"

using namespace vrnremote;

namespace {

WorkerState &worker() {
  static WorkerState w = [] {
    WorkerState w;
    w.allow_files = false;
    if (worker_open(&w) != 0) abort();
    return w;
  }();
  return w;
}

void answer(const unsigned char *data, size_t size) {
  WorkerState &w = worker();
  std::vector<unsigned char> reply;
  int st = worker_answer(&w, data, static_cast<int64_t>(size), &reply);
  WireReader r(reply.data(), static_cast<int64_t>(reply.size()));
  int32_t first = -1;
  if (!r.get_int(&first) || first != st) abort();
  if (st == WIRE_PROTOCOL_ERROR && reply.size() != 4) abort();
  w.stopped = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) abort();
  if (size > 0 && write(sv[0], data, size) != static_cast<ssize_t>(size)) abort();
  close(sv[0]);
  std::vector<unsigned char> payload;
  int st = wire_receive(sv[1], &payload, 0, nullptr, nullptr);
  close(sv[1]);
  if (st == 0) {
    if (payload.empty()) abort();
    answer(payload.data(), payload.size());
  } else if (st != WIRE_PROTOCOL_ERROR && st != WIRE_OS_ERROR) {
    abort();
  }
  answer(data, size);
  WorkerState &w = worker();
  if (w.lp) VRNLfreeprob(w.env, &w.lp);
  VRNLsetdefaults(w.env);
  return 0;
}
