// mpi_worker: a worker rank of an MPI job serving clients' frames.
#include <climits>
#include <cstdint>
#include <poll.h>
#include <string>
#include <time.h>
#include <vector>

#include "distmip/mpi_api.h"
#include "remote/mpi_transport.h"
#include "remote/runs.h"
#include "remote/serve.h"
#include "remote/wire.h"

namespace vrnremote {

namespace {

struct RankLink {
  WorkerLink link;
  MpiApi *api;
  int client;      // the client's rank
  int own;         // this rank
  int size;        // ranks of the job
  int stop_tag;    // the tag of the workers' stop message
  int64_t stop_checked_ms;   // when the ranks were last probed for the stop message
  // The naps of the wait for the client's next frame.  A wait that a receive
  // ends at its timeout (a run goes on: the serving loop gives a sign of
  // life) is taken up by the next receive, so that the naps of a long run
  // grow; a frame or the run's end starts the next wait short.
  MpiNap nap;
};

// How often a waiting rank probes every rank for the stop message.
constexpr int64_t kStopCheckEveryMs = 10;

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Whether the stop message has come (from any rank); a message of another
// value under the stop tag is taken and passed over.  The ranks are probed
// at most every kStopCheckEveryMs: a wait naps far more often than that.
bool stop_arrived(RankLink *l) {
  const int64_t now = now_ms();
  if (now - l->stop_checked_ms < kStopCheckEveryMs) return false;
  l->stop_checked_ms = now;
  MpiApi *api = l->api;
  StatusRoom status;
  for (int r = 0; r < l->size; ++r) {
    if (r == l->own) continue;
    int flag = 0;
    if (api->iprobe(api, r, l->stop_tag, api->comm_world, &flag, status.bytes) != api->success) return true;
    if (!flag) continue;
    int value = 0;
    if (api->recv(api, &value, 1, MPI_API_TYPE_INT, r, l->stop_tag, api->comm_world, status.bytes) != api->success)
      return true;
    if (value == MPI_WORKER_STOP_VALUE) return true;
  }
  return false;
}

// Whether the client may still take the frame being sent: it has
// MPI_SEND_WAIT_LIMIT_MS from the send's start.
struct SendWait {
  int64_t deadline_ms;
};
bool client_may_take(void *ctx) { return now_ms() < static_cast<SendWait *>(ctx)->deadline_ms; }

int rank_send(WorkerLink *self, const void *payload, int64_t length) {
  RankLink *l = reinterpret_cast<RankLink *>(self);
  SendWait wait{now_ms() + MPI_SEND_WAIT_LIMIT_MS};
  return mpi_send_frame(l->api, l->client, MPI_FRAME_REPLY_TAG, payload, length, client_may_take, &wait);
}

bool notified(int fd) {
  if (fd < 0) return false;
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

int rank_receive(WorkerLink *self, std::vector<unsigned char> *payload, int timeout_ms, int notify_fd) {
  RankLink *l = reinterpret_cast<RankLink *>(self);
  MpiApi *api = l->api;
  StatusRoom status;
  int64_t deadline = timeout_ms < 0 ? INT64_MAX : now_ms() + timeout_ms;
  for (;;) {
    int flag = 0;
    if (!mpi_probe(api, l->client, MPI_FRAME_REQUEST_TAG, &flag, status.bytes)) return WIRE_OS_ERROR;
    if (flag) {
      l->nap = MpiNap{};
      int st = mpi_take_frame(api, l->client, MPI_FRAME_REQUEST_TAG, status.bytes, payload);
      return st == 0 ? 1 : st;
    }
    if (stop_arrived(l)) {
      self->finished = true;
      return WIRE_OS_ERROR;
    }
    if (notified(notify_fd)) {
      l->nap = MpiNap{};
      return 0;
    }
    if (now_ms() >= deadline) return 0;
    mpi_nap(&l->nap);
  }
}

}  // namespace

int mpi_serve_worker(int argc, const char *const *argv) {
  MpiApi *api = nullptr;
  std::vector<std::string> rest;
  int st = mpi_load_interface(argc, argv, &api, &rest);
  if (st != 0) return st;
  int stop_tag = MPI_WORKER_STOP_TAG;
  for (const std::string &a : rest) {
    if (a.compare(0, 5, "-tag=") == 0 && !mpi_parse_int(a.c_str() + 5, &stop_tag)) st = 1003;
  }
  int flag = 0;
  bool initialised_here = false;
  if (st == 0 && api->initialized(api, &flag) != api->success) st = WIRE_OS_ERROR;
  if (st == 0 && !flag) {
    // The worker rank uses MPI from its serving thread only.
    int provided = 0;
    if (api->init_thread(api, nullptr, nullptr, api->thread_funneled, &provided) != api->success)
      st = WIRE_OS_ERROR;
    else
      initialised_here = true;
  }
  RankLink l{};
  l.api = api;
  l.stop_tag = stop_tag;
  if (st == 0 && (api->comm_size(api, api->comm_world, &l.size) != api->success ||
                  api->comm_rank(api, api->comm_world, &l.own) != api->success))
    st = WIRE_OS_ERROR;
  l.link.send = rank_send;
  l.link.receive = rank_receive;
  // Between clients: the next client is the rank whose first frame comes.
  StatusRoom status;
  MpiNap nap;
  while (st == 0 && !l.link.finished) {
    int client = -1;
    for (int r = 0; r < l.size && client < 0; ++r) {
      if (r == l.own) continue;
      int probe = 0;
      if (!mpi_probe(api, r, MPI_FRAME_REQUEST_TAG, &probe, status.bytes)) {
        st = WIRE_OS_ERROR;
        break;
      }
      if (probe) client = r;
    }
    if (st != 0) break;
    if (client < 0) {
      if (stop_arrived(&l)) break;
      mpi_nap(&nap);
      continue;
    }
    nap = MpiNap{};
    l.client = client;
    l.nap = MpiNap{};
    WorkerState w;
    st = worker_open(&w);
    if (st != 0) break;
    int served = worker_serve_link(&w, &l.link);
    worker_close(&w);
    // A client that sent frames out of range is dropped; the rank serves on.
    if (served != 0 && served != WIRE_PROTOCOL_ERROR) st = served;
  }
  if (initialised_here) api->finalize(api);
  api->destroy(&api);
  return st;
}

}  // namespace vrnremote
