// remote: the face of the remote-object layer.  VRNopenVIRNOremote starts or
// reaches a worker and returns its handle: an environment handle whose locality
// word is ENV_REMOTE and whose dispatch record is the layer's own.  The VRNL
// (and VRNLE) operations called through the handle are forwarded to the worker
// and answered there by the local operation with the same arguments; the
// operations the layer does not forward answer 1811.  VRNcloseVIRNO stops the
// worker and frees the handle.
//
// Asynchronous runs: the remote-only table (word API_REMOTE_ONLY_WORD of the
// record) starts a MIP optimization without waiting for it and joins it; the
// handle's remote group holds, in slot 0, the cancel and, in slot 1, the poll of
// such a request.  While a request runs, every other call on the handle answers
// 1812.  A worker that dies gives the call that waits on it 1813 within a
// fraction of a second, one that hangs within its wait limit; the layer reaps
// the process and the handle refuses every later call with 1813.
#pragma once

#include <cstdint>

#include "virnolib.h"

extern "C" {

// Opens a worker: transport "processtransport" (items: the worker program's
// path and its arguments; it is started directly, no shell),
// "tcpiptransport" (items "-address=HOST:PORT" with HOST 127.0.0.1, localhost
// or [::1], and "-secretfile=PATH", a file of mode 0600 holding the secret the
// worker was started with) or "mpitransport" (items: the MPI loader's options,
// "-mpinoload" for the MPI already initialised in this process, and
// "-remoterank=N", the worker's rank in the job, which runs "vrnworker -mpi"
// or mpi_serve_worker).  On every transport the item "-waitlimit=SECONDS", 1
// to 86400, default 30, is the layer's own (the worker program and the MPI
// loader never see it): a call or run whose worker gives no sign of life that
// long ends with 1813 and the worker is given up (a worker process of ours is
// killed).  The handle, or
// null with *status_p set (1003 for a bad argument, an address off the
// loopback, a secret file open to others or a rank that names no other rank
// of the job, 1811 for a transport not served, 1812 when the worker refuses
// the secret, 1813 when the worker cannot be started or reached or does not
// answer).  The cancel slot reaches a run over every transport.
VRN_API VRNENVptr VRNopenVIRNOremote(const char *transport, int argc, const char *const *argv,
                                     int *status_p);

}

// A handle over a connected socket whose peer answers the frames, with no
// process of its own (the layer's tests and fuzz targets play the worker);
// closing it closes the socket.
VRNENVptr remote_attach_socket(int fd, int *status_p);

// A running request of a worker (owned by the layer until joined).
struct RemoteRequest;
// The workers of a run addressed at once.
struct RemoteGroup;

// Slot 0 of the remote group: asks the request's run to stop (0, or 1003 for a
// request that is not the handle's).
typedef int (*RemoteCancelFunc)(VRNCENVptr env, RemoteRequest *request);
// Slot 1 of the remote group: *state_p = 0 when the request finished (its
// status waits for the join), 2 when its run stopped at its work budget and
// waits (extend, continue or stop it), 1 while it runs; 0, or 1003.
typedef int (*RemotePollFunc)(VRNCENVptr env, RemoteRequest *request, int *state_p);

// What a run that waits at its budget reports, read from the stopped search.
// Objective values are in the problem's own sense; sense x 1e75 stands for
// none (for the bound, -sense x 1e75).
struct RemoteProgress {
  int64_t nodes;        // nodes the run processed so far
  int64_t nodes_left;   // open nodes of its tree
  double objective;     // objective of the run's incumbent
  int32_t flag;         // 1 once the stopped search has open nodes
  int64_t word;         // solutions the run found so far
  double bound;         // best bound of the run
  double incumbent;     // incumbent value of the problem (the run's or an earlier one)
  int32_t x_count;      // solution values written (0: no incumbent, or no room given)
};

// The remote-only table.  A null member is an operation the layer does not
// serve yet; a caller answers 1811 for it.
struct RemoteOnlyTable {
  // Starts VRNLmipopt of the worker's problem; *request_p receives the request.
  int (*mipopt_start)(VRNCENVptr env, VRNLPptr lp, RemoteRequest **request_p);
  // Waits for the request's end, frees it, nulls *request_p; the run's status.
  int (*join)(VRNCENVptr env, RemoteRequest **request_p);
  // A group addressing the `count` workers of envs (handles of this layer);
  // 1003 for an empty list or a handle that is not the layer's.
  int (*group_create)(const VRNENVptr *envs, int count, RemoteGroup **group_p);
  // Frees the group (never its workers) and nulls *group_p.
  void (*group_free)(RemoteGroup **group_p);
  // Publishes a byte image under a plain file name on every worker; a file read
  // of that name on a worker then reads the image.  1003 for a name with a '/'
  // or an image larger than a frame holds.
  int (*group_publish)(RemoteGroup *group, const char *name, VRNLONG length, const void *bytes);
  // Sets a parameter on every worker, in worker order; the first failure ends
  // the walk with its status.
  int (*group_set_int)(RemoteGroup *group, int which, VRNINT value);
  int (*group_set_long)(RemoteGroup *group, int which, VRNLONG value);
  int (*group_set_double)(RemoteGroup *group, int which, double value);
  // Budgeted runs.  Work is counted in work units (ticks x 2^20) of the
  // worker's deterministic clock, seconds on its wall clock, both from the
  // start of the request; a run stops between nodes where only its budget
  // decides, its tree kept, and its request then polls 2.
  // The budget of the starts on this worker from now on (units, seconds;
  // units <= 0 or 9223372036800000000, seconds 1e75 for none).  A limit that
  // a run has used up already makes it wait at once when it is taken up.
  int (*set_budget)(VRNCENVptr env, int64_t work_units, double seconds);
  // The report of a run that waits at its budget; x (room for xspace values,
  // may be null) receives its incumbent's values in the problem's columns
  // when it has room for all of them (else none are written).  1003 for a
  // request that does not wait.
  int (*read_progress)(VRNCENVptr env, RemoteRequest *request, RemoteProgress *out, double *x,
                       int32_t xspace);
  // Adds to the budget of a waiting run and takes its search up again.
  int (*extend_budget)(VRNCENVptr env, RemoteRequest *request, int64_t work_units, double seconds);
  // The best objective known elsewhere (problem's sense): the worker's search
  // prunes by it from now on (a running one at its next node).
  int (*set_best_objective)(VRNCENVptr env, VRNLPptr lp, double value);
  // Takes a waiting run up again until its work reaches work_limit units (or
  // its seconds reach seconds_limit), counted from the start of the request.
  int (*continue_run)(VRNCENVptr env, RemoteRequest *request, int64_t work_limit, double seconds_limit);
  // Ends a waiting run: the request finishes with the limit status its stop
  // gave (the tree stays with the problem).  A join of a waiting run stops
  // it so; a cancel of one ends it at once.
  int (*stop_run)(VRNCENVptr env, RemoteRequest *request);
  // Passes the objective offset of the shipped problem to every worker.
  int (*group_set_objoffset)(RemoteGroup *group, double offset);
  // From `seconds` from now on (1e75: never again) a wait on the worker gives
  // it up once it has been silent for two seconds, however long its wait
  // limit: a run's time limit so bounds every wait on its workers.  1003 for
  // NaN.
  int (*set_wait_deadline)(VRNCENVptr env, double seconds);
  // 1 while the handle's connection to its worker stands; 0 once it is broken
  // (the worker ended, hung beyond its wait limit or broke the protocol: every
  // call on the handle then answers 1813 at once), and for a handle that is
  // not the layer's.
  int (*connected)(VRNCENVptr env);
};
