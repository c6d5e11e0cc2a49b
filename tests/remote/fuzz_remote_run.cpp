// libFuzzer target of the budgeted runs' frames, on both sides.  Worker side:
// the input is answered as a run request by a worker without a problem (every
// reply must be one status, 1812 for a request that fails a check, and no
// request may come about).  Client side: a handle whose problem and started
// run are answered well gets the input, raw, as what the worker sends next;
// the first byte picks what the caller does with it (poll until the run
// leaves the running state, then read a waiting run's report and stop it, or
// join at once).  A crash, a hang, a sanitizer report, a report value written
// beyond the room given, or a request left running is a finding.  Built with
// -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_remote_run -runs=1000000 corpus/
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "api/api.h"
#include "remote/remote.h"
#include "remote/runs.h"
#include "remote/serve.h"
#include "remote/wire.h"
#include "virnolib.h"

using namespace vrnremote;

namespace {

constexpr double kGuard = -7.25;

WorkerState &worker() {
  static WorkerState w = [] {
    WorkerState w;
    w.allow_files = false;
    if (worker_open(&w) != 0) abort();
    return w;
  }();
  return w;
}

void worker_side(const uint8_t *data, size_t size) {
  WorkerState &w = worker();
  std::vector<unsigned char> reply;
  if (run_answer(&w, data, static_cast<int64_t>(size), &reply)) {
    WireReader r(reply.data(), static_cast<int64_t>(reply.size()));
    int32_t first = 0;
    if (!r.get_int(&first) || !r.done()) abort();
  }
  if (run_active(&w)) abort();
}

std::vector<unsigned char> frame(std::initializer_list<int32_t> ints) {
  WireWriter w;
  for (int32_t v : ints) w.put_int(v);
  const unsigned char *p = static_cast<const unsigned char *>(w.data());
  std::vector<unsigned char> out(4 + static_cast<size_t>(w.length()));
  uint32_t n = static_cast<uint32_t>(w.length());
  out[0] = static_cast<unsigned char>(n >> 24);
  out[1] = static_cast<unsigned char>(n >> 16);
  out[2] = static_cast<unsigned char>(n >> 8);
  out[3] = static_cast<unsigned char>(n);
  memcpy(out.data() + 4, p, n);
  return out;
}

void client_side(const uint8_t *data, size_t size) {
  if (size < 1) return;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) abort();
  // What the worker sends: the creation, the start, then the input.
  std::vector<unsigned char> bytes = frame({0, 1});
  std::vector<unsigned char> started = frame({0});
  bytes.insert(bytes.end(), started.begin(), started.end());
  bytes.insert(bytes.end(), data + 1, data + size);
  if (bytes.size() > 200000) {
    close(sv[0]);
    close(sv[1]);
    return;
  }
  if (write(sv[0], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) abort();
  shutdown(sv[0], SHUT_WR);
  int st = 0;
  VRNENVptr h = remote_attach_socket(sv[1], &st);
  if (!h) abort();
  VRNLPptr lp = VRNLcreateprob(h, &st, "p");
  const RemoteOnlyTable *ops = static_cast<const RemoteOnlyTable *>(h->dispatch->words[API_REMOTE_ONLY_WORD]);
  RemoteRequest *r = nullptr;
  if (lp && ops->mipopt_start(h, lp, &r) == 0) {
    if (data[0] & 1) {
      auto poll = reinterpret_cast<RemotePollFunc>(api_slot(h, API_FAMILY_VRNL, API_GROUP_REMOTE, 1));
      int state = 1;
      while (state == 1)
        if (poll(h, r, &state) != 0) abort();
      if (state == 2) {
        double x[6];
        for (double &v : x) v = kGuard;
        RemoteProgress p{};
        int room = data[0] >> 5;   // 0 .. 7, at most 4 of the 6 cells
        if (room > 4) room = 4;
        if (ops->read_progress(h, r, &p, x + 1, room) == 0 && (p.x_count < 0 || p.x_count > room)) abort();
        if (x[0] != kGuard || x[5] != kGuard) abort();
        for (int k = room + 1; k < 5; ++k)
          if (x[k] != kGuard) abort();
        ops->stop_run(h, r);
      }
    }
    ops->join(h, &r);
    if (r) abort();
  }
  VRNcloseVIRNO(&h);
  close(sv[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  worker_side(data, size);
  client_side(data, size);
  return 0;
}
