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
// fraction of a second; the layer reaps the process and the handle refuses every
// later call with 1813.
#pragma once

#include "virnolib.h"

extern "C" {

// Opens a worker: transport "processtransport" (items: the worker program's
// path and its arguments; it is started directly, no shell) or
// "tcpiptransport" (items "-address=HOST:PORT" with HOST 127.0.0.1, localhost
// or [::1], and "-secretfile=PATH", a file of mode 0600 holding the secret the
// worker was started with); the handle, or null with *status_p set (1003 for a
// bad argument, an address off the loopback or a secret file open to others,
// 1811 for a transport not served, 1812 when the worker refuses the secret,
// 1813 when the worker cannot be started or reached or does not answer).
// Over TCP the cancel slot answers 1811 (no signal reaches the worker).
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
// status waits for the join), 1 while it runs; 0, or 1003.
typedef int (*RemotePollFunc)(VRNCENVptr env, RemoteRequest *request, int *state_p);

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
  // The objective offset and the budgeted runs (not served yet: null).
  void (*reserved[8])(void);
};
