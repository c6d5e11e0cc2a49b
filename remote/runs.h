// runs: the budgeted MIP runs of a worker.
//
// Client side: a request starts the worker's run thread and returns at once;
// the worker reports the run's stop with an event frame: the run finished (its
// status), or it stopped between nodes at its work budget with its tree kept
// and waits.  A waiting run is read (its progress), extended or continued (the
// next MIP optimization takes the kept tree up) or stopped.  While a run goes
// on, the client may send two frames that get no reply: the cancel (the run's
// terminate flag) and the best objective known elsewhere.
//
// Worker side: one run thread per request; the serving loop keeps reading
// frames while it runs and sends the run's event when it stops.
#pragma once

#include <cstdint>
#include <vector>

#include "remote/remote.h"
#include "remote/wire.h"
#include "virnolib.h"

namespace vrnremote {

struct RemoteHandle;
struct WorkerState;

// Operation codes of the run requests (apart from the forwarded operations).
enum RunOp : int32_t {
  OP_RUN_BUDGET = 200,     // long work units, double seconds; reply: status
  OP_RUN_START = 201,      // problem id; reply: status (0: the run thread started)
  OP_RUN_PROGRESS = 202,   // int room for values; reply: status, progress, int n, n doubles
  OP_RUN_EXTEND = 203,     // long work units, double seconds added; reply: status
  OP_RUN_CONTINUE = 204,   // long work limit, double seconds limit; reply: status
  OP_RUN_STOP = 205,       // reply: the run's end event
  OP_RUN_CANCEL = 206,     // no reply: asks the run to stop
  OP_RUN_INJECT = 207,     // problem id, double objective; no reply while a run goes on, else status
  OP_RUN_OBJOFFSET = 208,  // double offset; reply: status
  OP_RUN_FIRST = OP_RUN_BUDGET,
  OP_RUN_LAST = OP_RUN_OBJOFFSET
};

// The kinds of a run's event frame (int kind, int status).
constexpr int32_t RUN_EVENT_FINISHED = 0;   // the run ended: status is VRNmipopt's
constexpr int32_t RUN_EVENT_WAITING = 2;    // the run stopped at its budget and waits (status 0)

// A frame of one int: the worker still works on the request (or the run).  A
// worker sends one every RUN_ALIVE_EVERY_MS while a run goes on or an answer
// takes that long; the handle passes over them, and a TCP handle counts a
// worker silent beyond its wait limit as hung.
constexpr int32_t WIRE_ALIVE = INT32_MIN + 1;
constexpr int RUN_ALIVE_EVERY_MS = 250;

// Work units and seconds that stand for no budget.
constexpr int64_t RUN_NO_WORK_LIMIT = 9223372036800000000LL;
constexpr double RUN_NO_SECONDS_LIMIT = 1e75;

// ---- client: the members of the remote-only table and the group slots ----
int run_start(VRNCENVptr env, VRNLPptr lp, RemoteRequest **request_p);
int run_join(VRNCENVptr env, RemoteRequest **request_p);
int run_poll(VRNCENVptr env, RemoteRequest *request, int *state_p);
int run_cancel(VRNCENVptr env, RemoteRequest *request);
int run_set_budget(VRNCENVptr env, int64_t work_units, double seconds);
int run_read_progress(VRNCENVptr env, RemoteRequest *request, RemoteProgress *out, double *x, int32_t xspace);
int run_extend_budget(VRNCENVptr env, RemoteRequest *request, int64_t work_units, double seconds);
int run_set_best_objective(VRNCENVptr env, VRNLPptr lp, double value);
int run_continue(VRNCENVptr env, RemoteRequest *request, int64_t work_limit, double seconds_limit);
int run_stop(VRNCENVptr env, RemoteRequest *request);
int run_set_objoffset(VRNCENVptr env, double offset);
// Closing a handle whose request still runs: cancels it, awaits its end (or
// the worker's) and frees it.
void run_abandon(RemoteHandle *h);

// ---- worker ----

// The run state of a worker (null until its first run).
struct WorkerRun;

// Whether an operation is a run request.
inline bool run_op(int32_t op) { return op >= OP_RUN_FIRST && op <= OP_RUN_LAST; }
// Answers a run request.  False when it gets no reply; else *reply holds it.
bool run_answer(WorkerState *w, const unsigned char *request, int64_t length, std::vector<unsigned char> *reply);
// True while a request exists (running or waiting): the worker then answers
// nothing but run requests.
bool run_active(const WorkerState *w);
// The descriptor that becomes readable when the run thread stops (-1: none).
int run_notify_fd(const WorkerState *w);
// When the run thread has stopped: joins it and writes its event into *event;
// false when there is nothing to report.
bool run_take_event(WorkerState *w, std::vector<unsigned char> *event);
// After a file read of a published image: the objective offset given with it
// goes onto the problem.
int run_after_image_read(WorkerState *w);
// Ends a run that still goes on (cancelled, joined) and frees the run state.
void run_free(WorkerState *w);

// A connection of the worker to its client.
struct WorkerLink {
  // Sends one frame: 0 or 1813.
  int (*send)(WorkerLink *self, const void *payload, int64_t length);
  // Waits up to timeout_ms (or until notify_fd becomes readable, when >= 0)
  // for a frame; 1 when one was read into *payload, 0 when none came, else
  // the status that ends the serving (1813 for the end of the stream).
  int (*receive)(WorkerLink *self, std::vector<unsigned char> *payload, int timeout_ms, int notify_fd);
  // Set when the link's peer sent the stop of the whole worker (MPI).
  bool finished;
};

// Sends one frame of the worker on the link: first the channel messages its
// function destinations took since the last frame, then the frame.
int worker_send_link(WorkerState *w, WorkerLink *link, const std::vector<unsigned char> &frame);

// Serves the frames of one client on the link until its stop request or the
// end of the link; 0 after a stop or an orderly end, else the status.
int worker_serve_link(WorkerState *w, WorkerLink *link);

}  // namespace vrnremote
