// mpi_transport: frames between a client and a worker rank over MPI.
#include "remote/mpi_transport.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <time.h>

#include "distmip/mpi_api.h"
#include "remote/wire.h"

namespace vrnremote {

namespace {

// Carries frames as single MPI byte messages and gives the client its view of one worker rank.
// Connecting loads the interface, initialises MPI if needed and checks the rank; the peer then
// owns that interface until it is freed. Sends and receives go through the frame helpers under
// separate request and reply tags, and waits alternate probes with naps of growing length. Once a
// peer is marked broken, its sends and receives fail without touching MPI.
constexpr int kMaxArgs = 1024;          // items handed to the loader

}  // namespace

long mpi_nap_step(MpiNap *nap) {
  // The cap is chosen by the time napped so far. Naps run 0.05, 0.1, 0.2, 0.4, 0.8, then 1 ms;
  // after 0.25 s of naps they go 1, 2, 4, then 5 ms.
  const long cap = nap->slept_ns < MPI_YOUNG_WAIT_NS ? MPI_SHORT_NAP_CAP_NS : MPI_LONG_NAP_CAP_NS;
  long ns = nap->next_ns;
  if (ns < MPI_FIRST_NAP_NS) ns = MPI_FIRST_NAP_NS;
  if (ns > cap) ns = cap;
  nap->next_ns = ns < cap / 2 ? ns * 2 : cap;
  nap->slept_ns += ns;
  return ns;
}

void mpi_nap(MpiNap *nap) {
  struct timespec ts = {0, mpi_nap_step(nap)};
  // A signal may cut the sleep short while slept_ns counts it whole; the waits just probe again
  // earlier.
  nanosleep(&ts, nullptr);
}

bool mpi_probe(MpiApi *api, int source, int tag, int *flag, void *status) {
  for (int k = 0; k < 2; ++k) {
    *flag = 0;
    if (api->iprobe(api, source, tag, api->comm_world, flag, status) != api->success) return false;
    if (*flag) return true;
  }
  return true;
}

// A whole decimal integer that fits an int.
bool mpi_parse_int(const char *text, int *out) {
  // strtol would turn an empty text into 0 with end at the terminator, so it must be refused here.
  if (!*text) return false;
  char *end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  // Trailing characters fail too: "12x" is refused and *out keeps its value.
  if (*end || errno || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// Loads the interface from a copy of the arguments; the arguments the loader
// leaves go into *rest.
int mpi_load_interface(int argc, const char *const *argv, MpiApi **api, std::vector<std::string> *rest) {
  if (argc < 0 || argc > kMaxArgs || (argc > 0 && !argv)) return 1003;
  // One slot more than argc keeps the list null-terminated, as argv is, and gives a valid array
  // for argc 0.
  std::vector<const char *> args(static_cast<size_t>(argc) + 1, nullptr);
  for (int i = 0; i < argc; ++i) args[static_cast<size_t>(i)] = argv[i] ? argv[i] : "";
  int n = argc;
  int st = mpi_api_load(&n, args.data(), api);
  if (st != 0) return mpi_status_to_error(st);
  rest->assign(args.begin(), args.begin() + n);
  return 0;
}

// Reads one frame of `source` under `tag` whose arrival iprobe has shown.
int mpi_take_frame(MpiApi *api, int source, int tag, void *status, std::vector<unsigned char> *payload) {
  int count = 0;
  if (api->get_count(api, status, MPI_API_TYPE_BYTE, &count) != api->success) return WIRE_OS_ERROR;
  bool fits = count >= 1 && static_cast<uint32_t>(count) <= WIRE_FRAME_MAX;
  // A frame of a length out of range is still taken off the queue.
  payload->resize(fits ? static_cast<size_t>(count) : static_cast<size_t>(count > 0 ? count : 1));
  // Naming the probed source and tag takes the very message whose size was read. Left queued, a
  // bad one would be found again by the next probe.
  if (api->recv(api, payload->data(), count, MPI_API_TYPE_BYTE, source, tag, api->comm_world, status) !=
      api->success)
    return WIRE_OS_ERROR;
  if (!fits) {
    payload->clear();
    return WIRE_PROTOCOL_ERROR;
  }
  return 0;
}

int mpi_send_frame(MpiApi *api, int dest, int tag, const void *payload, int64_t length,
                   bool (*keep_waiting)(void *), void *ctx, bool *abandoned) {
  // The range is tested in 64 bits, before the length is narrowed to int.
  if (length < 1 || static_cast<uint64_t>(length) > WIRE_FRAME_MAX) return WIRE_PROTOCOL_ERROR;
  const int r = mpi_send_within(api, payload, static_cast<int>(length), MPI_API_TYPE_BYTE, dest, tag, api->comm_world,
                                keep_waiting, ctx);
  // The flag is only set, so a later successful send does not clear it.
  if (r == -2 && abandoned) *abandoned = true;
  return r == api->success ? 0 : WIRE_OS_ERROR;
}

struct MpiPeer {
  MpiApi *api;      // the interface of this handle
  int rank;         // the worker's rank
  bool open;        // frames may travel
  bool abandoned;   // a send was given up (MPI may still run it)
};

int mpi_connect(int argc, const char *const *argv, MpiPeer **peer_p) {
  *peer_p = nullptr;
  MpiApi *api = nullptr;
  std::vector<std::string> rest;
  int st = mpi_load_interface(argc, argv, &api, &rest);
  if (st != 0) return st;
  int rank = -1;
  bool named = false;
  for (const std::string &a : rest) {
    // The last matching item decides: "-remoterank=2" followed by "-remoterank=x" leaves no valid
    // rank.
    if (a.compare(0, 12, "-remoterank=") == 0) named = mpi_parse_int(a.c_str() + 12, &rank);
  }
  int flag = 0, size = 0, own = -1;
  if (api->initialized(api, &flag) != api->success) st = WIRE_OS_ERROR;
  if (st == 0 && !flag && mpi_init_multiple(api, nullptr, nullptr) != 0) st = WIRE_OS_ERROR;
  if (st == 0 && (api->comm_size(api, api->comm_world, &size) != api->success ||
                  api->comm_rank(api, api->comm_world, &own) != api->success))
    st = WIRE_OS_ERROR;
  // In a job of 4 with own rank 0, ranks 1 to 3 pass. This needs the size and own rank read above.
  if (st == 0 && (!named || rank < 0 || rank >= size || rank == own)) st = 1003;
  MpiPeer *peer = nullptr;
  if (st == 0) {
    peer = static_cast<MpiPeer *>(calloc(1, sizeof(MpiPeer)));
    if (!peer) st = 1001;
  }
  if (st != 0) {
    // No peer has taken the interface over yet, so it is released here.
    api->destroy(&api);
    return st;
  }
  peer->api = api;
  peer->rank = rank;
  peer->open = true;
  *peer_p = peer;
  return 0;
}

bool mpi_peer_open(const MpiPeer *peer) { return peer && peer->open; }

void mpi_peer_break(MpiPeer *peer) {
  if (peer) peer->open = false;
}

int mpi_peer_send(MpiPeer *peer, const void *payload, int64_t length, bool (*alive)(void *), void *ctx) {
  if (!mpi_peer_open(peer)) return WIRE_OS_ERROR;
  return mpi_send_frame(peer->api, peer->rank, MPI_FRAME_REQUEST_TAG, payload, length, alive, ctx, &peer->abandoned);
}

int mpi_peer_receive(MpiPeer *peer, std::vector<unsigned char> *payload, bool (*alive)(void *), void *ctx) {
  if (!mpi_peer_open(peer)) return WIRE_OS_ERROR;
  MpiApi *api = peer->api;
  StatusRoom status;
  MpiNap nap;
  for (;;) {
    int flag = 0;
    // Probing comes before the alive check, so a frame that has already arrived is still delivered
    // when its worker has ended since.
    if (!mpi_probe(api, peer->rank, MPI_FRAME_REPLY_TAG, &flag, status.bytes)) return WIRE_OS_ERROR;
    if (flag) return mpi_take_frame(api, peer->rank, MPI_FRAME_REPLY_TAG, status.bytes, payload);
    if (alive && !alive(ctx)) return WIRE_OS_ERROR;
    mpi_nap(&nap);
  }
}

bool mpi_peer_ready(MpiPeer *peer) {
  if (!mpi_peer_open(peer)) return true;
  MpiApi *api = peer->api;
  StatusRoom status;
  int flag = 0;
  // A failed probe counts as ready, so that the caller goes on to a receive, which reports errors,
  // instead of waiting.
  if (!mpi_probe(api, peer->rank, MPI_FRAME_REPLY_TAG, &flag, status.bytes)) return true;
  return flag != 0;
}

void mpi_peer_free(MpiPeer **peer_p) {
  if (!peer_p || !*peer_p) return;
  MpiPeer *peer = *peer_p;
  // destroy works on the pointer held inside the peer, so it must run before the peer is freed.
  if (peer->api && !peer->abandoned) peer->api->destroy(&peer->api);
  free(peer);
  *peer_p = nullptr;
}

}  // namespace vrnremote
