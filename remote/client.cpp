// client: the worker handle.  A handle is a record whose first words are the
// handle words of an environment (magic, dispatch record, served environment,
// locality), so that the exported entries dispatch on it like on any handle;
// the rest is the connection to its worker process.  Each forwarder writes one
// request frame, waits for the reply frame and reads the results back into the
// caller's arguments, checking every field of the reply first.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "api/api.h"
#include "api_slots.h"
#include "remote/forward.h"
#include "remote/handle.h"
#include "remote/mpi_transport.h"
#include "remote/remote.h"
#include "remote/runs.h"
#include "remote_gen_ops.h"
#include "remote/tcp.h"
#include "remote/wire.h"

extern char **environ;

using namespace vrnremote;

namespace {

constexpr int kStopWaitMs = 5000;        // how long a closing call waits for the worker's end
constexpr int kWorkerFd = 3;             // the worker's end of the socket, in the worker
constexpr int kMaxItems = 1024;          // items of a worker command line
constexpr char kWaitLimitItem[] = "-waitlimit=";   // the layer's item of the wait limit, on every transport

static_assert(offsetof(RemoteHandle, magic) == offsetof(Environment, magic));
static_assert(offsetof(RemoteHandle, dispatch) == offsetof(Environment, dispatch));
static_assert(offsetof(RemoteHandle, served) == offsetof(Environment, served));
static_assert(offsetof(RemoteHandle, locality) == offsetof(Environment, locality));

}  // namespace

namespace vrnremote {

RemoteHandle *as_handle(VRNCENVptr env) {
  // Only handles of this layer reach the forwarders (their dispatch record is
  // the layer's), but a closed one is refused.
  RemoteHandle *h = reinterpret_cast<RemoteHandle *>(const_cast<vrnenv *>(env));
  if (!h || h->magic != ENV_MAGIC || h->locality != ENV_REMOTE) return nullptr;
  return h;
}

int64_t monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

namespace {

// True while the worker process of a process handle has not ended; reaps it
// once it has (false then, also for a handle with no process).
bool process_alive(RemoteHandle *h) {
  if (h->pid <= 0) return false;
  int ws = 0;
  pid_t r = waitpid(h->pid, &ws, WNOHANG);
  if (r == h->pid || (r < 0 && errno == ECHILD)) {
    h->pid = 0;
    return false;
  }
  return true;
}

// True while the worker has not been silent for longer than the handle
// allows: its wait limit, and past its deadline no more than kLateSilenceMs.
bool within_silence(const RemoteHandle *h) {
  const int64_t now = monotonic_ms();
  int64_t limit = h->wait_limit_ms;
  if (h->deadline_ms > 0 && now >= h->deadline_ms && (limit <= 0 || limit > kLateSilenceMs)) limit = kLateSilenceMs;
  return limit <= 0 || now - h->heard_ms <= limit;
}

}  // namespace

bool worker_alive(void *ctx) {
  RemoteHandle *h = static_cast<RemoteHandle *>(ctx);
  // A worker process of ours ends as a child; one reached over TCP or MPI is
  // none, its end shows as the end of the stream (TCP) or not at all (MPI).
  // On every transport a worker that works on a request or a run sends a
  // sign of life now and then: one that stops sending them (stopped, or
  // stuck) hangs, and is given up after the handle's wait limit.
  if (h->process && !process_alive(h)) return false;
  return within_silence(h);
}

RemoteProblem *as_problem(RemoteHandle *h, VRNCLPptr lp) {
  const RemoteProblem *p = reinterpret_cast<const RemoteProblem *>(lp);
  if (!h || !p || h->problem != p || p->self != p) return nullptr;
  return h->problem;
}

bool connection_open(const RemoteHandle *h) { return h->mpi ? mpi_peer_open(h->mpi) : h->fd >= 0; }

void break_connection(RemoteHandle *h) {
  if (h->fd >= 0) close(h->fd);
  h->fd = -1;
  if (h->mpi) mpi_peer_break(h->mpi);
  if (h->pid > 0) {
    kill(h->pid, SIGKILL);
    while (waitpid(h->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    h->pid = 0;
  }
}

// A channel of a worker handle: the words of a channel's head (its owner, the
// handle), then its kind (0 results, 1 warning, 2 error, 3 log).
struct RemoteChannel {
  void *owner;                        // the worker handle
  int32_t kind;                       // which of the worker's four channels
};

// A function destination of a worker's channel: the worker sends what the
// channel prints, the handle calls the function with it in the caller's process.
struct RemoteDest {
  RemoteDest *next;                   // next destination of the handle
  int32_t id;                         // the worker's id of the destination
  int32_t kind;                       // the channel's kind
  void *handle;                       // the caller's handle for the function
  VRNMSGFUNC function;                // the caller's function
};

struct RemoteEcho {
  RemoteChannel channels[4];          // results, warning, error, log
  RemoteDest *dests;                  // the destinations added, newest first
  int32_t last_id;                    // the last destination id given
};

// Hands a message frame of the worker to the destination it names (one removed
// meanwhile takes nothing); false when the frame does not check.
bool deliver_message(RemoteHandle *h, const std::vector<unsigned char> &frame) {
  WireReader in(frame.data(), static_cast<int64_t>(frame.size()));
  int32_t mark = 0, id = 0;
  std::string text;
  bool present = false;
  if (!in.get_int(&mark) || !in.get_int(&id) || !in.get_text(&text, &present) || !in.done() || !present) return false;
  for (RemoteDest *d = h->echo ? h->echo->dests : nullptr; d; d = d->next)
    if (d->id == id) {
      d->function(d->handle, text.c_str());
      break;
    }
  return true;
}

void free_echo(RemoteHandle *h) {
  if (!h->echo) return;
  while (RemoteDest *d = h->echo->dests) {
    h->echo->dests = d->next;
    free(d);
  }
  free(h->echo);
  h->echo = nullptr;
}

int connection_send(RemoteHandle *h, const void *payload, int64_t length) {
  if (!connection_open(h)) return WIRE_OS_ERROR;
  // The worker's silence counts from the request on; a worker that takes no
  // bytes of it (none of an MPI message) for the wait limit hangs as well.
  h->heard_ms = monotonic_ms();
  int st = h->mpi ? mpi_peer_send(h->mpi, payload, length, worker_alive, h)
                  : wire_send(h->fd, payload, length, kPollMs, worker_alive, h);
  if (st == WIRE_OS_ERROR) break_connection(h);
  if (st == 0) h->heard_ms = monotonic_ms();
  return st;
}

namespace {

// Reads frames until one that is neither a message nor a sign of life; with
// `only_ready`, reads only while one is there (1 when none was left).
int receive_frame(RemoteHandle *h, std::vector<unsigned char> *payload, bool only_ready) {
  // The message frames that come before the frame go to their function
  // destinations (a message frame that does not check breaks the connection).
  for (;;) {
    if (!connection_open(h)) return WIRE_OS_ERROR;
    if (only_ready && !connection_ready(h)) return 1;
    int st = h->mpi ? mpi_peer_receive(h->mpi, payload, worker_alive, h)
                    : wire_receive(h->fd, payload, kPollMs, worker_alive, h);
    if (st != 0) {
      break_connection(h);
      return st;
    }
    h->heard_ms = monotonic_ms();
    WireReader peek(payload->data(), static_cast<int64_t>(payload->size()));
    int32_t first = 0;
    if (!peek.get_int(&first) || (first != WIRE_MESSAGE && first != WIRE_ALIVE)) return 0;
    if (first == WIRE_ALIVE ? !peek.done() : !deliver_message(h, *payload)) {
      break_connection(h);
      return WIRE_PROTOCOL_ERROR;
    }
  }
}

}  // namespace

int connection_receive(RemoteHandle *h, std::vector<unsigned char> *payload) {
  return receive_frame(h, payload, false);
}

int connection_poll(RemoteHandle *h, std::vector<unsigned char> *payload) {
  return receive_frame(h, payload, true);
}

bool connection_ready(RemoteHandle *h) {
  if (!connection_open(h)) return true;
  if (h->mpi) return mpi_peer_ready(h->mpi) || !worker_alive(h);
  struct pollfd pfd = {h->fd, POLLIN, 0};
  return poll(&pfd, 1, 0) != 0 || !worker_alive(h);
}

int round_trip(RemoteHandle *h, const WireWriter &req, std::vector<unsigned char> *reply) {
  if (!connection_open(h)) return WIRE_OS_ERROR;
  if (req.status() != 0) return req.status();
  int st = connection_send(h, req.data(), req.length());
  if (st == 0) st = connection_receive(h, reply);
  return st;
}

}  // namespace vrnremote

namespace {

// A call in the making: the request head is written by the constructor.  A
// reply is its status and the operation's results; a failed one may also be
// the status alone (a request the worker refused).
struct Call {
  RemoteHandle *h;
  WireWriter req;
  std::vector<unsigned char> reply;
  int status = 0;                     // the failure before any reply, else the reply's status
  WireReader *in = nullptr;

  Call(RemoteHandle *handle, int32_t op, int32_t id) : h(handle) {
    req.put_int(op);
    req.put_int(id);
  }
  ~Call() { delete in; }
  // Runs the round trip and reads the status: true when a reply with status 0
  // came (its results are read next through `in`).
  bool run() {
    if (!h) {
      status = 1002;
      return false;
    }
    if (h->pending) {
      status = WIRE_PROTOCOL_ERROR;
      return false;
    }
    status = round_trip(h, req, &reply);
    if (status != 0) return false;
    in = new WireReader(reply.data(), static_cast<int64_t>(reply.size()));
    int32_t s = 0;
    if (!in->get_int(&s)) {
      status = fail();
      return false;
    }
    status = s;
    return s == 0;
  }
  // The reply's results did not check: the connection cannot be trusted.
  int fail() {
    break_connection(h);
    return WIRE_PROTOCOL_ERROR;
  }
  // After the results are read: the reply must be used up.
  int end() { return in && in->done() ? status : fail(); }
  // A reply that failed carries nothing but its status.
  int end_failed() {
    if (in && in->left() != 0) return fail();
    return status;
  }
};

// ---- forwarders (the signatures of the exported entries they serve) ----

int fw_closeVIRNO(VRNENVptr *env_p) {
  RemoteHandle *h = as_handle(*env_p);
  if (!h) return 1002;
  int status = 0;
  // Closing waits on a silent worker no longer than it waits for the
  // worker's end.
  if (h->wait_limit_ms <= 0 || h->wait_limit_ms > kStopWaitMs) h->wait_limit_ms = kStopWaitMs;
  // A run still going on is cancelled and its end awaited.
  if (h->pending) run_abandon(h);
  if (connection_open(h)) {
    WireWriter req;
    req.put_int(OP_STOP);
    req.put_int(0);
    std::vector<unsigned char> reply;
    int st = round_trip(h, req, &reply);
    if (st != 0) status = st;
    if (h->fd >= 0) close(h->fd);
    h->fd = -1;
  }
  mpi_peer_free(&h->mpi);
  // The worker ends on the stop request (or the closed socket); it is given a
  // few seconds and then killed, and always reaped.
  for (int waited = 0; process_alive(h) && waited < kStopWaitMs; waited += 10) {
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  break_connection(h);
  free(h->problem);
  free_echo(h);
  h->magic = 0;
  free(h);
  *env_p = nullptr;
  return status;
}

VRNLPptr fw_createprob(VRNCENVptr env, int *status_p, const char *name) {
  RemoteHandle *h = as_handle(env);
  int st = 0;
  VRNLPptr out = nullptr;
  if (h && h->problem) {
    st = 1816;
  } else {
    Call c(h, OP_CREATEPROB, 0);
    c.req.put_text(name);
    int32_t id = 0;
    if (c.run()) {
      c.in->get_int(&id);
      st = c.end();
      if (st == 0 && id != 1) st = c.fail();
      if (st == 0) {
        RemoteProblem *p = static_cast<RemoteProblem *>(calloc(1, sizeof(RemoteProblem)));
        if (!p) {
          st = 1001;
        } else {
          p->self = p;
          p->owner = const_cast<vrnenv *>(env);
          p->id = id;
          h->problem = p;
          out = reinterpret_cast<VRNLPptr>(p);
        }
      }
    } else {
      st = c.status;
      if (c.in && c.in->left() != 0) {
        c.in->get_int(&id);   // a failed creation names no problem
        st = c.in->done() && id == 0 ? c.status : c.fail();
      }
    }
  }
  if (status_p) *status_p = st;
  return out;
}

int fw_freeprob(VRNCENVptr env, VRNLPptr *lp_p) {
  RemoteHandle *h = as_handle(env);
  if (!lp_p || !*lp_p) return 0;
  RemoteProblem *p = as_problem(h, *lp_p);
  if (!p) return 1009;
  Call c(h, OP_FREEPROB, p->id);
  int st = c.run() ? c.end() : c.end_failed();
  // The worker's problem is gone once freed, or once the worker is.
  if (st == 0 || !connection_open(h)) {
    free(p);
    h->problem = nullptr;
    *lp_p = nullptr;
  }
  return st;
}

// A call on the problem that answers only a status.
int problem_call(VRNCENVptr env, VRNCLPptr lp, int32_t op) {
  RemoteHandle *h = as_handle(env);
  RemoteProblem *p = as_problem(h, lp);
  if (!p) return h ? 1009 : 1002;
  Call c(h, op, p->id);
  return c.run() ? c.end() : c.end_failed();
}

int fw_readcopyprob(VRNCENVptr env, VRNLPptr lp, const char *file, const char *type) {
  RemoteHandle *h = as_handle(env);
  RemoteProblem *p = as_problem(h, lp);
  if (!p) return h ? 1009 : 1002;
  if (!file) return 1004;
  Call c(h, OP_READCOPYPROB, p->id);
  c.req.put_text(file);
  c.req.put_text(type);
  return c.run() ? c.end() : c.end_failed();
}

int fw_lpopt(VRNCENVptr env, VRNLPptr lp) { return problem_call(env, lp, OP_LPOPT); }
int fw_mipopt(VRNCENVptr env, VRNLPptr lp) { return problem_call(env, lp, OP_MIPOPT); }

// A call on the problem answering a status and one double.
int problem_double(VRNCENVptr env, VRNCLPptr lp, int32_t op, double *v) {
  RemoteHandle *h = as_handle(env);
  RemoteProblem *p = as_problem(h, lp);
  if (!p) return h ? 1009 : 1002;
  if (!v) return 1004;
  Call c(h, op, p->id);
  bool ok = c.run();
  if (!c.in || (!ok && c.in->left() == 0)) return c.status;
  double x = 0.0;
  c.in->get_double(&x);
  int st = ok ? c.end() : (c.in->done() ? c.status : c.fail());
  if (st == 0) *v = x;
  return st;
}
int fw_getobjval(VRNCENVptr env, VRNCLPptr lp, double *v) { return problem_double(env, lp, OP_GETOBJVAL, v); }
int fw_getbestobjval(VRNCENVptr env, VRNCLPptr lp, double *v) {
  return problem_double(env, lp, OP_GETBESTOBJVAL, v);
}
int fw_getmiprelgap(VRNCENVptr env, VRNCLPptr lp, double *v) {
  return problem_double(env, lp, OP_GETMIPRELGAP, v);
}

// A call on the problem answering one int value (0 on any failure).
int problem_count(VRNCENVptr env, VRNCLPptr lp, int32_t op) {
  RemoteHandle *h = as_handle(env);
  RemoteProblem *p = as_problem(h, lp);
  if (!p) return 0;
  Call c(h, op, p->id);
  if (!c.run()) {
    if (c.in) c.end_failed();
    return 0;
  }
  int32_t v = 0;
  c.in->get_int(&v);
  return c.end() == 0 ? v : 0;
}
int fw_getstat(VRNCENVptr env, VRNCLPptr lp) { return problem_count(env, lp, OP_GETSTAT); }
int fw_getnumcols(VRNCENVptr env, VRNCLPptr lp) { return problem_count(env, lp, OP_GETNUMCOLS); }
int fw_getnumrows(VRNCENVptr env, VRNCLPptr lp) { return problem_count(env, lp, OP_GETNUMROWS); }

VRNLONG fw_getnodecnt(VRNCENVptr env, VRNCLPptr lp) {
  RemoteHandle *h = as_handle(env);
  RemoteProblem *p = as_problem(h, lp);
  if (!p) return 0;
  Call c(h, OP_GETNODECNT, p->id);
  if (!c.run()) {
    if (c.in) c.end_failed();
    return 0;
  }
  int64_t v = 0;
  c.in->get_long(&v);
  return c.end() == 0 ? v : 0;
}

// The VRN row's twin answers an int: counts beyond its range give its largest
// value.
int fw_getnodecnt_int(VRNCENVptr env, VRNCLPptr lp) {
  VRNLONG n = fw_getnodecnt(env, lp);
  return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

int fw_getx(VRNCENVptr env, VRNCLPptr lp, double *x, VRNDIM begin, VRNDIM end) {
  RemoteHandle *h = as_handle(env);
  RemoteProblem *p = as_problem(h, lp);
  if (!p) return h ? 1009 : 1002;
  if (!x) return 1004;
  Call c(h, OP_GETX, p->id);
  c.req.put_int(begin);
  c.req.put_int(end);
  bool ok = c.run();
  if (!c.in || (!ok && c.in->left() == 0)) return c.status;
  int32_t n = 0;
  c.in->get_int(&n);
  // The worker writes exactly the values of the range asked for, or none; a
  // range that ends before it begins is empty (the local routine answers 0
  // and writes nothing).
  int64_t want = ok ? std::max<int64_t>(0, int64_t{end} - begin + 1) : 0;
  if (!c.in->ok() || n != want || n < 0) return c.fail();
  std::vector<double> v(static_cast<size_t>(n));
  c.in->get_doubles(n, v.data());
  int st = ok ? c.end() : (c.in->done() ? c.status : c.fail());
  if (st == 0 && n > 0) memcpy(x, v.data(), sizeof(double) * static_cast<size_t>(n));
  return st;
}

// Parameter calls.
template <class Put>
int param_set(VRNCENVptr env, int32_t op, int which, Put put) {
  RemoteHandle *h = as_handle(env);
  Call c(h, op, 0);
  c.req.put_int(which);
  put(c.req);
  return c.run() ? c.end() : c.end_failed();
}
int fw_setintparam(VRNENVptr env, int which, VRNINT v) {
  return param_set(env, OP_SETINTPARAM, which, [&](WireWriter &w) { w.put_int(v); });
}
int fw_setlongparam(VRNENVptr env, int which, VRNLONG v) {
  return param_set(env, OP_SETLONGPARAM, which, [&](WireWriter &w) { w.put_long(v); });
}
int fw_setdblparam(VRNENVptr env, int which, double v) {
  return param_set(env, OP_SETDBLPARAM, which, [&](WireWriter &w) { w.put_double(v); });
}

template <class T, class Get>
int param_get(VRNCENVptr env, int32_t op, int which, T *out, Get get) {
  if (!out) return 1004;
  RemoteHandle *h = as_handle(env);
  Call c(h, op, 0);
  c.req.put_int(which);
  bool ok = c.run();
  if (!c.in || (!ok && c.in->left() == 0)) return c.status;
  T v{};
  get(*c.in, &v);
  int st = ok ? c.end() : (c.in->done() ? c.status : c.fail());
  if (st == 0) *out = v;
  return st;
}
int fw_getintparam(VRNCENVptr env, int which, VRNINT *v) {
  return param_get(env, OP_GETINTPARAM, which, v, [](WireReader &r, VRNINT *x) { r.get_int(x); });
}
int fw_getlongparam(VRNCENVptr env, int which, VRNLONG *v) {
  return param_get(env, OP_GETLONGPARAM, which, v, [](WireReader &r, VRNLONG *x) {
    int64_t y = 0;
    if (r.get_long(&y)) *x = y;
  });
}
int fw_getdblparam(VRNCENVptr env, int which, double *v) {
  return param_get(env, OP_GETDBLPARAM, which, v, [](WireReader &r, double *x) { r.get_double(x); });
}

int fw_setstrparam(VRNENVptr env, int which, const char *v) {
  return param_set(env, OP_SETSTRPARAM, which, [&](WireWriter &w) { w.put_text(v); });
}

// The text comes back whole and shorter than a parameter's store, or the reply
// is refused.
int fw_getstrparam(VRNCENVptr env, int which, char *v) {
  if (!v) return 1004;
  RemoteHandle *h = as_handle(env);
  Call c(h, OP_GETSTRPARAM, 0);
  c.req.put_int(which);
  bool ok = c.run();
  if (!c.in || (!ok && c.in->left() == 0)) return c.status;
  std::string text;
  bool present = false;
  c.in->get_text(&text, &present);
  if (!c.in->done() || present != ok || text.size() >= static_cast<size_t>(VRN_STR_PARAM_MAX)) return c.fail();
  if (ok) memcpy(v, text.c_str(), text.size() + 1);
  return c.status;
}

int fw_setdefaults(VRNENVptr env) {
  Call c(as_handle(env), OP_SETDEFAULTS, 0);
  return c.run() ? c.end() : c.end_failed();
}

int fw_setlogfilename(VRNENVptr env, const char *name) {
  Call c(as_handle(env), OP_SETLOGFILENAME, 0);
  c.req.put_text(name);
  return c.run() ? c.end() : c.end_failed();
}

// ---- channels ----

// The handle's four channels, made at the first request.
int fw_getchannels(VRNCENVptr env, VRNCHANNELptr *results, VRNCHANNELptr *warning, VRNCHANNELptr *error,
                   VRNCHANNELptr *log) {
  RemoteHandle *h = as_handle(env);
  if (!h) return 1002;
  if (!h->echo) {
    h->echo = static_cast<RemoteEcho *>(calloc(1, sizeof(RemoteEcho)));
    if (!h->echo) return 1001;
    for (int k = 0; k < 4; ++k) {
      h->echo->channels[k].owner = h;
      h->echo->channels[k].kind = k;
    }
  }
  VRNCHANNELptr *out[4] = {results, warning, error, log};
  for (int k = 0; k < 4; ++k)
    if (out[k]) *out[k] = reinterpret_cast<VRNCHANNELptr>(&h->echo->channels[k]);
  return 0;
}

// The kind of one of the handle's channels, or -1.
int channel_kind(RemoteHandle *h, VRNCHANNELptr channel) {
  if (!h || !h->echo || !channel) return -1;
  for (int k = 0; k < 4; ++k)
    if (reinterpret_cast<VRNCHANNELptr>(&h->echo->channels[k]) == channel) return k;
  return -1;
}

// The worker adds a destination to its channel of that kind that sends each
// message to the handle, which calls the function.
int fw_addfuncdest(VRNCENVptr env, VRNCHANNELptr channel, void *handle, VRNMSGFUNC function) {
  RemoteHandle *h = as_handle(env);
  if (!h) return 1002;
  int kind = channel_kind(h, channel);
  if (kind < 0) return 1051;
  if (!function) return 1053;
  RemoteDest *d = static_cast<RemoteDest *>(calloc(1, sizeof(RemoteDest)));
  if (!d) return 1001;
  Call c(h, OP_ADDFUNCDEST, 0);
  c.req.put_int(kind);
  c.req.put_int(h->echo->last_id + 1);
  int st = c.run() ? c.end() : c.end_failed();
  if (st != 0 || !h->echo) {
    free(d);
    return st;
  }
  d->id = ++h->echo->last_id;
  d->kind = kind;
  d->handle = handle;
  d->function = function;
  d->next = h->echo->dests;
  h->echo->dests = d;
  return 0;
}

int fw_delfuncdest(VRNCENVptr env, VRNCHANNELptr channel, void *handle, VRNMSGFUNC function) {
  RemoteHandle *h = as_handle(env);
  if (!h) return 1002;
  int kind = channel_kind(h, channel);
  if (kind < 0) return 1051;
  RemoteDest **link = &h->echo->dests;
  while (*link && ((*link)->kind != kind || (*link)->handle != handle || (*link)->function != function))
    link = &(*link)->next;
  if (!*link) return 1053;
  Call c(h, OP_DELFUNCDEST, 0);
  c.req.put_int((*link)->id);
  int st = c.run() ? c.end() : c.end_failed();
  // Once the worker is gone its destinations are too.
  if (st == 0 || !connection_open(h)) {
    RemoteDest *d = *link;
    *link = d->next;
    free(d);
  }
  return st;
}

// ---- the connection ----

int fw_set_wait_deadline(VRNCENVptr env, double seconds) {
  RemoteHandle *h = as_handle(env);
  if (!h) return 1002;
  if (std::isnan(seconds)) return 1003;
  if (seconds >= 1e75) {
    h->deadline_ms = 0;
    return 0;
  }
  // Beyond a year from now is as good as never.
  const double ms = std::min(std::max(seconds, 0.0), 31536000.0) * 1000.0;
  h->deadline_ms = monotonic_ms() + static_cast<int64_t>(ms);
  if (h->deadline_ms <= 0) h->deadline_ms = 1;
  return 0;
}

int fw_connected(VRNCENVptr env) {
  RemoteHandle *h = as_handle(env);
  if (!h || !connection_open(h)) return 0;
  // A worker process that has ended is noticed here, before a call finds it
  // (a handle over a socket with no process of its own has none to end).
  if (h->process && h->pid > 0 && !process_alive(h)) {
    break_connection(h);
    return 0;
  }
  return 1;
}

// ---- worker groups ----

}  // namespace

struct RemoteGroup {
  int count;                          // workers addressed
  VRNENVptr *envs;                    // their handles (not owned)
};

namespace {

const DispatchRecord *layer_record();

int grp_create(const VRNENVptr *envs, int count, RemoteGroup **group_p) {
  if (!group_p) return 1004;
  *group_p = nullptr;
  if (!envs || count < 1 || count > kMaxItems) return 1003;
  for (int i = 0; i < count; ++i)
    if (!as_handle(envs[i]) || envs[i]->dispatch != layer_record()) return 1003;
  RemoteGroup *g = static_cast<RemoteGroup *>(calloc(1, sizeof(RemoteGroup)));
  VRNENVptr *copy = static_cast<VRNENVptr *>(calloc(static_cast<size_t>(count), sizeof(VRNENVptr)));
  if (!g || !copy) {
    free(g);
    free(copy);
    return 1001;
  }
  memcpy(copy, envs, sizeof(VRNENVptr) * static_cast<size_t>(count));
  g->count = count;
  g->envs = copy;
  *group_p = g;
  return 0;
}

void grp_free(RemoteGroup **group_p) {
  if (!group_p || !*group_p) return;
  free((*group_p)->envs);
  free(*group_p);
  *group_p = nullptr;
}

int grp_publish(RemoteGroup *g, const char *name, VRNLONG length, const void *bytes) {
  if (!g) return 1004;
  if (!name || (length > 0 && !bytes)) return 1004;
  size_t n = strlen(name);
  if (n == 0 || n > 255 || strchr(name, '/') || length < 0 ||
      length > static_cast<VRNLONG>(WIRE_FRAME_MAX) - 1024)
    return 1003;
  for (int i = 0; i < g->count; ++i) {
    Call c(as_handle(g->envs[i]), OP_PUBLISH, 0);
    c.req.put_text(name);
    c.req.put_long(length);
    c.req.put_bytes(length, bytes);
    int st = c.run() ? c.end() : c.end_failed();
    if (st != 0) return st;
  }
  return 0;
}

template <class Set, class T>
int grp_set(RemoteGroup *g, Set set, int which, T value) {
  if (!g) return 1004;
  for (int i = 0; i < g->count; ++i) {
    int st = set(g->envs[i], which, value);
    if (st != 0) return st;
  }
  return 0;
}
int grp_set_int(RemoteGroup *g, int which, VRNINT v) { return grp_set(g, fw_setintparam, which, v); }
int grp_set_long(RemoteGroup *g, int which, VRNLONG v) { return grp_set(g, fw_setlongparam, which, v); }
int grp_set_double(RemoteGroup *g, int which, double v) { return grp_set(g, fw_setdblparam, which, v); }

// The objective offset of the shipped problem, worker by worker.
int grp_set_objoffset(RemoteGroup *g, double offset) {
  if (!g) return 1004;
  for (int i = 0; i < g->count; ++i) {
    int st = run_set_objoffset(g->envs[i], offset);
    if (st != 0) return st;
  }
  return 0;
}

// ---- the dispatch record ----

// The group tables of one family row.
struct FamilyTables {
  ApiSlot e[API_SLOTS_E + 1];
  ApiSlot bar[API_SLOTS_BAR + 1];
  ApiSlot core[API_SLOTS_CORE + 1];
  ApiSlot remote[API_SLOTS_REMOTE + 1];
  ApiSlot gc[API_SLOTS_GC + 1];
  ApiSlot mip[API_SLOTS_MIP + 1];
  ApiSlot net[API_SLOTS_NET + 1];
  ApiSlot qp[API_SLOTS_QP + 1];
  ApiSlot socp[API_SLOTS_SOCP + 1];
  // The table of a group word of the row (null for the words past the groups).
  const ApiSlot *group(int word) const {
    switch (word) {
      case API_GROUP_E: return e;
      case API_GROUP_BAR: return bar;
      case API_GROUP_CORE: return core;
      case API_GROUP_REMOTE: return remote;
      case API_GROUP_GC: return gc;
      case API_GROUP_MIP: return mip;
      case API_GROUP_NET: return net;
      case API_GROUP_QP: return qp;
      case API_GROUP_SOCP: return socp;
      default: return nullptr;
    }
  }
};

struct LayerTables {
  // The operations forwarded by hand (the VRN, VRNS and VRNL rows share them).
  ApiSlot core[API_SLOTS_CORE + 1];
  ApiSlot mip[API_SLOTS_MIP + 1];
  ApiSlot mip_vrn[API_SLOTS_MIP + 1];
  ApiSlot e[API_SLOTS_E + 1];
  ApiSlot remote[API_SLOTS_REMOTE + 1];
  // What the record's rows name: the hand slots, then the generated
  // forwarders of the family in the slots left empty.
  FamilyTables family[3];
  RemoteOnlyTable remote_only;
  DispatchRecord record;
};

template <class F>
ApiSlot slot(F f) {
  return reinterpret_cast<ApiSlot>(f);
}

// A generated forwarder and where it goes.
struct GenSlot {
  int family;                         // API_FAMILY_*
  int group;                          // API_GROUP_*
  int slot;                           // its slot in the group table
  ApiSlot function;                   // the forwarder
};

#include "remote_gen_client.inc"

// Fills the family rows: the hand slots first, the generated ones after.
void fill_families(LayerTables &t) {
  for (int f = 0; f < 3; ++f) {
    FamilyTables &ft = t.family[f];
    memcpy(ft.core, t.core, sizeof t.core);
    memcpy(ft.mip, f == API_FAMILY_VRN ? t.mip_vrn : t.mip, sizeof t.mip);
    memcpy(ft.e, t.e, sizeof t.e);
    memcpy(ft.remote, t.remote, sizeof t.remote);
  }
  for (const GenSlot &g : kGenSlots) {
    ApiSlot *table = const_cast<ApiSlot *>(t.family[g.family].group(g.group));
    if (table && !table[g.slot]) table[g.slot] = g.function;
  }
}

const LayerTables &layer_tables() {
  static const LayerTables t = [] {
    LayerTables t{};
    t.core[API_SLOT_CORE_CLOSEVIRNO] = slot(fw_closeVIRNO);
    t.core[API_SLOT_CORE_CREATEPROB] = slot(fw_createprob);
    t.core[API_SLOT_CORE_FREEPROB] = slot(fw_freeprob);
    t.core[API_SLOT_CORE_READCOPYPROB] = slot(fw_readcopyprob);
    t.core[API_SLOT_CORE_LPOPT] = slot(fw_lpopt);
    t.core[API_SLOT_CORE_GETOBJVAL] = slot(fw_getobjval);
    t.core[API_SLOT_CORE_GETSTAT] = slot(fw_getstat);
    t.core[API_SLOT_CORE_GETX] = slot(fw_getx);
    t.core[API_SLOT_CORE_GETNUMCOLS] = slot(fw_getnumcols);
    t.core[API_SLOT_CORE_GETNUMROWS] = slot(fw_getnumrows);
    t.core[API_SLOT_CORE_SETINTPARAM] = slot(fw_setintparam);
    t.core[API_SLOT_CORE_SETLONGPARAM] = slot(fw_setlongparam);
    t.core[API_SLOT_CORE_SETDBLPARAM] = slot(fw_setdblparam);
    t.core[API_SLOT_CORE_GETINTPARAM] = slot(fw_getintparam);
    t.core[API_SLOT_CORE_GETLONGPARAM] = slot(fw_getlongparam);
    t.core[API_SLOT_CORE_GETDBLPARAM] = slot(fw_getdblparam);
    t.core[API_SLOT_CORE_SETDEFAULTS] = slot(fw_setdefaults);
    t.core[API_SLOT_CORE_SETSTRPARAM] = slot(fw_setstrparam);
    t.core[API_SLOT_CORE_GETSTRPARAM] = slot(fw_getstrparam);
    t.mip[API_SLOT_MIP_MIPOPT] = slot(fw_mipopt);
    t.mip[API_SLOT_MIP_GETBESTOBJVAL] = slot(fw_getbestobjval);
    t.mip[API_SLOT_MIP_GETMIPRELGAP] = slot(fw_getmiprelgap);
    t.mip[API_SLOT_MIP_GETNODECNT] = slot(fw_getnodecnt);
    memcpy(t.mip_vrn, t.mip, sizeof t.mip);
    t.mip_vrn[API_SLOT_MIP_GETNODECNT] = slot(fw_getnodecnt_int);
    t.e[API_SLOT_E_SETLOGFILENAME] = slot(fw_setlogfilename);
    t.core[API_SLOT_CORE_GETCHANNELS] = slot(fw_getchannels);
    t.core[API_SLOT_CORE_ADDFUNCDEST] = slot(fw_addfuncdest);
    t.core[API_SLOT_CORE_DELFUNCDEST] = slot(fw_delfuncdest);
    t.remote[0] = slot(run_cancel);
    t.remote[1] = slot(run_poll);
    t.remote_only.mipopt_start = run_start;
    t.remote_only.join = run_join;
    t.remote_only.set_budget = run_set_budget;
    t.remote_only.read_progress = run_read_progress;
    t.remote_only.extend_budget = run_extend_budget;
    t.remote_only.set_best_objective = run_set_best_objective;
    t.remote_only.continue_run = run_continue;
    t.remote_only.stop_run = run_stop;
    t.remote_only.group_set_objoffset = grp_set_objoffset;
    t.remote_only.group_create = grp_create;
    t.remote_only.group_free = grp_free;
    t.remote_only.group_publish = grp_publish;
    t.remote_only.group_set_int = grp_set_int;
    t.remote_only.group_set_long = grp_set_long;
    t.remote_only.group_set_double = grp_set_double;
    t.remote_only.set_wait_deadline = fw_set_wait_deadline;
    t.remote_only.connected = fw_connected;
    fill_families(t);
    return t;
  }();
  return t;
}

const DispatchRecord *layer_record() {
  static const DispatchRecord r = [] {
    const LayerTables &t = layer_tables();
    DispatchRecord r{};
    // Each family row names its own tables: the generated forwarders take
    // the family's integer widths (the parameter sets applied through a
    // handle use the VRN row).
    for (int family : {API_FAMILY_VRN, API_FAMILY_VRNS, API_FAMILY_VRNL}) {
      int row = family * API_ROW_WORDS;
      for (int word = API_GROUP_E; word <= API_GROUP_SOCP; ++word)
        r.words[row + word] = t.family[family].group(word);
    }
    r.words[API_REMOTE_ONLY_WORD] = &t.remote_only;
    return r;
  }();
  return &r;
}

// ---- the process transport ----

// The value of the item "-NAME=" (the last one given), or null.
const char *item_value(int argc, const char *const *argv, const char *prefix) {
  const char *v = nullptr;
  size_t n = strlen(prefix);
  for (int i = 0; i < argc; ++i)
    if (argv[i] && strncmp(argv[i], prefix, n) == 0) v = argv[i] + n;
  return v;
}

// The wait limit the items give ("-waitlimit=SECONDS", the last one given:
// how long a worker may go without a sign of life under a request, 1 to
// 86400 seconds), kWaitLimitMs without one: 0, or 1003.
int wait_limit_of(int argc, const char *const *argv, int *ms) {
  *ms = kWaitLimitMs;
  const char *limit = item_value(argc, argv, kWaitLimitItem);
  if (!limit) return 0;
  char *end = nullptr;
  long v = strtol(limit, &end, 10);
  if (!*limit || *end || v < 1 || v > 86400) return 1003;
  *ms = static_cast<int>(v) * 1000;
  return 0;
}

// The items without the layer's own (from `first` on): what the worker
// program or the MPI loader is given.
std::vector<const char *> transport_items(int argc, const char *const *argv, int first) {
  std::vector<const char *> kept;
  const size_t n = strlen(kWaitLimitItem);
  for (int i = 0; i < argc; ++i)
    if (i < first || !argv[i] || strncmp(argv[i], kWaitLimitItem, n) != 0) kept.push_back(argv[i]);
  return kept;
}

// Starts the worker program with the items as its command line plus the
// descriptor option, its end of a socket pair on descriptor kWorkerFd.
int start_process(int argc, const char *const *argv, RemoteHandle *h) {
  if (argc < 1 || argc > kMaxItems || !argv) return 1003;
  for (int i = 0; i < argc; ++i)
    if (!argv[i]) return 1004;
  if (argv[0][0] == '\0') return 1003;
  // Everything the child needs is made before the fork: after it, the child
  // only moves a descriptor and calls execve.
  static const char fd_item[] = "-worker-fd=3";
  std::vector<char *> items(static_cast<size_t>(argc) + 2, nullptr);
  for (int i = 0; i < argc; ++i) items[static_cast<size_t>(i)] = const_cast<char *>(argv[i]);
  items[static_cast<size_t>(argc)] = const_cast<char *>(fd_item);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return WIRE_OS_ERROR;
  pid_t pid = fork();
  if (pid < 0) {
    close(sv[0]);
    close(sv[1]);
    return WIRE_OS_ERROR;
  }
  if (pid == 0) {
    // dup2 gives the new descriptor no close-on-exec flag; when the socket is
    // on that descriptor already the flag is cleared by hand.
    if (sv[1] == kWorkerFd) {
      fcntl(kWorkerFd, F_SETFD, 0);
    } else if (dup2(sv[1], kWorkerFd) < 0) {
      _exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(items[0], items.data(), environ);
    _exit(127);
  }
  close(sv[1]);
  h->fd = sv[0];
  h->pid = pid;
  h->process = true;
  return 0;
}

// Connects to a worker listening on a loopback address ("-address=") and
// presents the secret of the file "-secretfile=" names.
int connect_tcp(int argc, const char *const *argv, RemoteHandle *h) {
  if (argc < 0 || argc > kMaxItems || (argc > 0 && !argv)) return 1003;
  const char *address = item_value(argc, argv, "-address=");
  const char *secret_file = item_value(argc, argv, "-secretfile=");
  if (!address || !secret_file) return 1003;
  struct sockaddr_storage addr;
  socklen_t len = 0;
  int st = tcp_parse_loopback(address, &addr, &len);
  if (st != 0) return st;
  std::string secret;
  st = secret_read(secret_file, &secret);
  if (st != 0) return st;
  int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return WIRE_OS_ERROR;
  if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), len) != 0) {
    close(fd);
    return WIRE_OS_ERROR;
  }
  tcp_no_delay(fd);
  h->fd = fd;
  h->process = false;
  WireWriter req;
  req.put_int(OP_AUTH);
  req.put_int(0);
  req.put_text(secret.c_str());
  std::vector<unsigned char> reply;
  st = round_trip(h, req, &reply);
  if (st != 0) return st;
  WireReader in(reply.data(), static_cast<int64_t>(reply.size()));
  int32_t s = -1;
  if (!in.get_int(&s) || !in.done()) return WIRE_PROTOCOL_ERROR;
  return s;
}

}  // namespace

VRNENVptr remote_attach_socket(int fd, int *status_p) {
  RemoteHandle *h = static_cast<RemoteHandle *>(calloc(1, sizeof(RemoteHandle)));
  if (!h) {
    if (status_p) *status_p = 1001;
    return nullptr;
  }
  h->magic = ENV_MAGIC;
  h->dispatch = layer_record();
  h->locality = ENV_REMOTE;
  h->fd = fd;
  h->pid = 0;
  h->process = true;   // with no pid: a wait that finds no bytes ends at once
  if (status_p) *status_p = 0;
  return reinterpret_cast<VRNENVptr>(h);
}

extern "C" VRN_API VRNENVptr VRNopenVIRNOremote(const char *transport, int argc, const char *const *argv,
                                                int *status_p) {
  int st = 0;
  RemoteHandle *h = nullptr;
  if (!transport) {
    st = 1004;
  } else if (strcmp(transport, "processtransport") != 0 && strcmp(transport, "tcpiptransport") != 0 &&
             strcmp(transport, "mpitransport") != 0) {
    st = 1811;
  } else {
    h = static_cast<RemoteHandle *>(calloc(1, sizeof(RemoteHandle)));
    if (!h) {
      st = 1001;
    } else {
      h->magic = ENV_MAGIC;
      h->dispatch = layer_record();
      h->locality = ENV_REMOTE;
      h->fd = -1;
      const bool items_ok = argc >= 0 && argc <= kMaxItems && (argc == 0 || argv);
      st = items_ok ? wait_limit_of(argc, argv, &h->wait_limit_ms) : 1003;
      std::vector<const char *> items;
      if (st == 0) items = transport_items(argc, argv, strcmp(transport, "processtransport") == 0 ? 1 : 0);
      const int count = static_cast<int>(items.size());
      if (st == 0 && strcmp(transport, "processtransport") == 0) {
        st = start_process(count, items.data(), h);
      } else if (st == 0 && strcmp(transport, "tcpiptransport") == 0) {
        st = connect_tcp(argc, argv, h);
      } else if (st == 0) {
        st = mpi_connect(count, items.data(), &h->mpi);
      }
    }
    if (st == 0) {
      // The worker answers the hello with the frames' version, or the start
      // failed (its program could not run, or is no worker).
      WireWriter req;
      req.put_int(OP_HELLO);
      req.put_int(0);
      std::vector<unsigned char> reply;
      st = round_trip(h, req, &reply);
      if (st == 0) {
        WireReader in(reply.data(), static_cast<int64_t>(reply.size()));
        int32_t s = -1, version = 0;
        in.get_int(&s);
        in.get_int(&version);
        if (!in.done() || s != 0 || version != WIRE_VERSION) st = WIRE_OS_ERROR;
      }
    }
    if (st != 0 && h) {
      break_connection(h);
      mpi_peer_free(&h->mpi);
      free(h);
      h = nullptr;
    }
  }
  if (status_p) *status_p = st;
  return reinterpret_cast<VRNENVptr>(h);
}
