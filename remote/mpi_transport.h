// mpi_transport: the "mpitransport" transport.  A worker is one rank of the
// MPI job of the client's process; frames travel as MPI messages of bytes on
// the world communicator (requests and replies under tags of their own, one
// frame a message).  The MPI interface is distmip's run-time `MpiApi`, loaded
// from the machine's items ("-mpinoload" takes every symbol from the process,
// whose MPI is initialised already; the loader's other options as it gives
// them) and "-remoterank=N" names the worker's rank.
//
// A worker rank serves one client after the other, each from its hello to
// its stop request, until the workers' stop message (one MPI_INT of value 4
// under the tag 358, or the one "-tag=N" gives) ends it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MpiApi;

namespace vrnremote {

// Tags of the frames (apart from the workers' stop message).
constexpr int MPI_FRAME_REQUEST_TAG = 23581;
constexpr int MPI_FRAME_REPLY_TAG = 23582;

struct MpiPeer;

// Shared by both sides.
//
// Waits sleep between probes (the MPI library's blocking calls spin on a
// core): a wait naps MPI_FIRST_NAP_NS first and doubles its naps up to
// MPI_SHORT_NAP_CAP_NS while it is young, so that a reply or request that
// comes within a few milliseconds is taken within about a millisecond; once
// the wait has lasted MPI_YOUNG_WAIT_NS its naps grow on up to
// MPI_LONG_NAP_CAP_NS, so that an idle rank wakes rarely.
constexpr long MPI_FIRST_NAP_NS = 50000;          // 0.05 ms
constexpr long MPI_SHORT_NAP_CAP_NS = 1000000;    // 1 ms
constexpr long MPI_LONG_NAP_CAP_NS = 5000000;     // 5 ms
constexpr long MPI_YOUNG_WAIT_NS = 250000000;     // 0.25 s
// The naps of one wait.
struct MpiNap {
  long next_ns = MPI_FIRST_NAP_NS;   // the next nap
  long slept_ns = 0;                 // what the wait has napped so far
};
// The length of the wait's next nap (never 0: a wait never spins); moves the
// schedule on.
long mpi_nap_step(MpiNap *nap);
// Sleeps the wait's next nap.
void mpi_nap(MpiNap *nap);
// Room for the MPI status record of either flavour.
struct alignas(16) StatusRoom {
  unsigned char bytes[256];
};
// Probes for a message of `source` under `tag` (MPI_Iprobe).  A library may
// only read an arrived message in during a probe and match it at the next
// one, so a probe that finds nothing is repeated once at once: a message that
// has come is seen without waiting a nap.  False when a probe fails.
bool mpi_probe(MpiApi *api, int source, int tag, int *flag, void *status);
// A whole decimal integer that fits an int.
bool mpi_parse_int(const char *text, int *out);
// Loads the interface from a copy of the arguments (0, 1003 or the loader's
// error code); the arguments the loader leaves go into *rest.
int mpi_load_interface(int argc, const char *const *argv, MpiApi **api, std::vector<std::string> *rest);
// Reads the frame of `source` under `tag` whose arrival iprobe showed in
// status: 0, 1812 for a length out of range (the message is taken all the
// same), 1813.
int mpi_take_frame(MpiApi *api, int source, int tag, void *status, std::vector<unsigned char> *payload);
// Sends one frame, waiting for the send's end only while keep_waiting(ctx)
// says so (mpi_send_within: a peer that takes none of it, stopped or gone,
// holds no send for ever): 0, 1812 for a length out of range, 1813 (a send
// given up among them; *abandoned, when given, then 1).
int mpi_send_frame(MpiApi *api, int dest, int tag, const void *payload, int64_t length,
                   bool (*keep_waiting)(void *), void *ctx, bool *abandoned = nullptr);
// How long a worker rank waits for its client to take a frame: a client that
// takes none of it that long (stopped, or gone) is given up as one whose
// connection broke.  The client's own wait limit bounds its side.
constexpr int64_t MPI_SEND_WAIT_LIMIT_MS = 30000;

// Loads the interface from the items and reaches the rank "-remoterank=N"
// names: 0 with *peer_p set; 1003 for items without a valid rank (the own
// rank, or one outside the job), the loader's error code when it fails, 1813
// when MPI cannot be initialised.
int mpi_connect(int argc, const char *const *argv, MpiPeer **peer_p);
bool mpi_peer_open(const MpiPeer *peer);
// Marks the peer broken: no frame is sent or read any more.
void mpi_peer_break(MpiPeer *peer);
// Sends one frame, asking alive(ctx) between the tests of the send whether
// the worker still lives (null: no check, the send may block as MPI's does):
// 0, 1812 for a length out of range, 1813 (also for a worker that no longer
// lives, whose send is given up).
int mpi_peer_send(MpiPeer *peer, const void *payload, int64_t length, bool (*alive)(void *), void *ctx);
// Waits for the worker's next frame, asking alive(ctx) between probes whether
// the worker still lives (null: no check): 0, 1812 for a length out of range,
// 1813 (also for a worker that no longer lives).
int mpi_peer_receive(MpiPeer *peer, std::vector<unsigned char> *payload, bool (*alive)(void *), void *ctx);
// True when a frame waits (or the peer is broken).
bool mpi_peer_ready(MpiPeer *peer);
// Releases the peer and its interface (kept when a send was given up: MPI
// may still run it); nulls *peer_p.
void mpi_peer_free(MpiPeer **peer_p);

// The worker rank: loads the interface from the arguments (the loader's
// options), initialises MPI when it is not yet, serves clients until the stop
// message and finalises MPI when it initialised it.  0, or the status that
// ended the serving.
int mpi_serve_worker(int argc, const char *const *argv);

}  // namespace vrnremote
