// handle: the worker handle record of the layer and its connection, shared by
// the forwarders (client.cpp), the budgeted runs (runs.cpp) and the MPI
// transport (mpi_transport.cpp).  Internal to the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

#include "api/api.h"
#include "remote/remote.h"
#include "remote/wire.h"

namespace vrnremote {

struct MpiPeer;
struct RemoteEcho;
struct RemoteProblem;

// The worker handle.  The first four members mirror the handle words of an
// environment (checked in client.cpp).
struct RemoteHandle {
  int32_t magic;                      // ENV_MAGIC while open
  const DispatchRecord *dispatch;     // the layer's record
  void *served;                       // null: nothing local serves this handle
  int32_t locality;                   // ENV_REMOTE
  int fd;                             // the socket to the worker; -1 once broken (or over MPI)
  pid_t pid;                          // the worker process; 0 once reaped (or none of ours)
  bool process;                       // the worker is our child (process transport)
  RemoteProblem *problem;             // the worker's problem, or null
  RemoteRequest *pending;             // the request that runs, or null
  RemoteEcho *echo;                   // its channels and function destinations, or null until asked for
  MpiPeer *mpi;                       // the worker's MPI rank, or null (a socket)
  int wait_limit_ms;                  // > 0: a worker silent this long under a request is hung
  int64_t heard_ms;                   // when the worker's last frame came, or the last request went (monotonic)
  int64_t deadline_ms;                // > 0: from then on a silence of kLateSilenceMs is enough (monotonic)
};

// A problem handle of a worker: the words of a problem's head (its own address,
// the owning handle), then the id the worker knows it by.
struct RemoteProblem {
  const void *self;                   // own address while alive
  vrnenv *owner;                      // the worker handle
  int32_t id;                         // the worker's id of the problem
};

constexpr int kPollMs = 50;           // how often a waiting call checks the worker
constexpr int kWaitLimitMs = 30000;   // the wait limit of a handle whose items give none
constexpr int kLateSilenceMs = 2000;  // the silence that gives a worker up once its deadline has passed

// The handle of this layer behind env (open), or null.
RemoteHandle *as_handle(VRNCENVptr env);
// The worker's problem when lp is it, or null.
RemoteProblem *as_problem(RemoteHandle *h, VRNCLPptr lp);

// True while the connection can carry frames.
bool connection_open(const RemoteHandle *h);
// Ends the connection for good: socket closed (or the MPI peer dropped), the
// worker killed when it is our child and still lives, and reaped.
void break_connection(RemoteHandle *h);
// Milliseconds of the monotonic clock.
int64_t monotonic_ms();
// True while the worker lives; reaps a child that has ended.  A worker that
// has been silent under a request for longer than its wait limit (or, past
// the handle's deadline, for longer than kLateSilenceMs) counts as dead.
bool worker_alive(void *ctx);
// Sends one frame to the worker: 0, or 1813 (the connection is then broken).
int connection_send(RemoteHandle *h, const void *payload, int64_t length);
// Waits for the worker's next frame, handing the channel messages that come
// before it to their function destinations and passing over its signs of
// life: 0, or 1812/1813 (the connection is then broken).
int connection_receive(RemoteHandle *h, std::vector<unsigned char> *payload);
// True when a frame of the worker waits to be read, the connection has failed
// or the worker is gone (a receive then answers at once).
bool connection_ready(RemoteHandle *h);
// Reads the worker's next frame if one is there: 0 with it in *payload, 1
// when none is (the signs of life and messages that were there are taken), or
// the failure (the connection is then broken).
int connection_poll(RemoteHandle *h, std::vector<unsigned char> *payload);
// One round trip: 0 when a reply came (its status may be nonzero); 1812 or
// 1813 when the connection failed, which then is broken.
int round_trip(RemoteHandle *h, const WireWriter &req, std::vector<unsigned char> *reply);

}  // namespace vrnremote
