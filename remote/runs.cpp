// runs: the client's side of the budgeted MIP runs (see runs.h).
#include "remote/runs.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "remote/handle.h"

// A request of the client: its state follows the worker's events.
struct RemoteRequest {
  vrnremote::RemoteHandle *handle;   // the handle it runs on
  int state;                         // 1 running, 2 waiting at its budget, 0 finished
  int status;                        // the run's status once finished
  bool cancel_sent;                  // a cancel went out: a waiting event is passed over
};

namespace vrnremote {

namespace {

// Reads a reply or event frame: its first int and, for an event, the status
// behind it.  False (connection broken) when the frame does not check.
bool read_event(RemoteHandle *h, const std::vector<unsigned char> &frame, int32_t *kind, int32_t *status) {
  WireReader in(frame.data(), static_cast<int64_t>(frame.size()));
  if (in.get_int(kind) && in.get_int(status) && in.done() &&
      (*kind == RUN_EVENT_FINISHED || (*kind == RUN_EVENT_WAITING && *status == 0)))
    return true;
  break_connection(h);
  return false;
}

// Takes the request's next event (waiting for it, or only when one is there)
// and moves its state.
void take_event(RemoteRequest *r, bool wait) {
  RemoteHandle *h = r->handle;
  std::vector<unsigned char> frame;
  int st = wait ? connection_receive(h, &frame) : connection_poll(h, &frame);
  if (st == 1) return;   // nothing came
  int32_t kind = 0, status = 0;
  if (st != 0) {
    r->state = 0;
    r->status = st;
  } else if (!read_event(h, frame, &kind, &status)) {
    r->state = 0;
    r->status = WIRE_PROTOCOL_ERROR;
  } else if (kind == RUN_EVENT_FINISHED) {
    r->state = 0;
    r->status = status;
  } else if (!r->cancel_sent) {
    r->state = 2;
  }
}

// A request of this handle, or null.
RemoteRequest *own_request(RemoteHandle *h, RemoteRequest *r) {
  return h && r && h->pending == r && r->handle == h ? r : nullptr;
}

// A request round trip answering a status alone.
int status_call(RemoteHandle *h, WireWriter &req) {
  std::vector<unsigned char> reply;
  int st = round_trip(h, req, &reply);
  if (st != 0) return st;
  WireReader in(reply.data(), static_cast<int64_t>(reply.size()));
  int32_t s = 0;
  if (!in.get_int(&s) || !in.done()) {
    break_connection(h);
    return WIRE_PROTOCOL_ERROR;
  }
  return s;
}

// Takes a waiting run up again with a request of the given code.
int resume(VRNCENVptr env, RemoteRequest *request, int32_t op, int64_t units, double seconds) {
  RemoteHandle *h = as_handle(env);
  RemoteRequest *r = own_request(h, request);
  if (!r || r->state != 2) return 1003;
  WireWriter req;
  req.put_int(op);
  req.put_int(0);
  req.put_long(units);
  req.put_double(seconds);
  int st = status_call(h, req);
  if (st == 0) r->state = 1;
  if (!connection_open(h)) {
    r->state = 0;
    r->status = st ? st : WIRE_OS_ERROR;
  }
  return st;
}

}  // namespace

int run_start(VRNCENVptr env, VRNLPptr lp, RemoteRequest **request_p) {
  if (!request_p) return 1004;
  *request_p = nullptr;
  RemoteHandle *h = as_handle(env);
  RemoteProblem *p = as_problem(h, lp);
  if (!p) return h ? 1009 : 1002;
  if (h->pending) return WIRE_PROTOCOL_ERROR;
  if (!connection_open(h)) return WIRE_OS_ERROR;
  RemoteRequest *r = static_cast<RemoteRequest *>(calloc(1, sizeof(RemoteRequest)));
  if (!r) return 1001;
  WireWriter req;
  req.put_int(OP_RUN_START);
  req.put_int(p->id);
  int st = status_call(h, req);
  if (st != 0) {
    free(r);
    return st;
  }
  r->handle = h;
  r->state = 1;
  h->pending = r;
  *request_p = r;
  return 0;
}

int run_poll(VRNCENVptr env, RemoteRequest *request, int *state_p) {
  RemoteHandle *h = as_handle(env);
  RemoteRequest *r = own_request(h, request);
  if (!r || !state_p) return 1003;
  // Every frame that is there is read: signs of life, then the event.
  if (r->state == 1) take_event(r, false);
  if (r->state == 1 && !worker_alive(h)) {
    // A run that has gone silent beyond the handle's wait limit.
    break_connection(h);
    r->state = 0;
    r->status = WIRE_OS_ERROR;
  }
  *state_p = r->state;
  return 0;
}

int run_cancel(VRNCENVptr env, RemoteRequest *request) {
  RemoteHandle *h = as_handle(env);
  RemoteRequest *r = own_request(h, request);
  if (!r) return 1003;
  if (r->state == 0 || r->cancel_sent) return 0;
  // The cancel gets no reply: the run's end event answers it.  A waiting run
  // ends at once; a running one at its next check of the terminate flag.
  WireWriter req;
  req.put_int(OP_RUN_CANCEL);
  req.put_int(0);
  int st = req.status() ? req.status() : connection_send(h, req.data(), req.length());
  if (st != 0) {
    r->state = 0;
    r->status = st;
    return 0;
  }
  r->cancel_sent = true;
  r->state = 1;
  return 0;
}

int run_join(VRNCENVptr env, RemoteRequest **request_p) {
  RemoteHandle *h = as_handle(env);
  if (!request_p) return 1003;
  RemoteRequest *r = own_request(h, *request_p);
  if (!r) return 1003;
  while (r->state != 0) {
    if (r->state == 2) {
      run_stop(env, r);
      if (r->state == 2) {   // the stop could not be sent
        r->state = 0;
        r->status = WIRE_OS_ERROR;
      }
    } else {
      take_event(r, true);
    }
  }
  int st = r->status;
  h->pending = nullptr;
  free(r);
  *request_p = nullptr;
  return st;
}

void run_abandon(RemoteHandle *h) {
  RemoteRequest *r = h->pending;
  if (!r) return;
  RemoteRequest *q = r;
  run_cancel(reinterpret_cast<VRNCENVptr>(h), r);
  run_join(reinterpret_cast<VRNCENVptr>(h), &q);
}

int run_set_budget(VRNCENVptr env, int64_t work_units, double seconds) {
  RemoteHandle *h = as_handle(env);
  if (!h) return 1002;
  if (h->pending) return WIRE_PROTOCOL_ERROR;
  if (std::isnan(seconds)) return 1003;
  WireWriter req;
  req.put_int(OP_RUN_BUDGET);
  req.put_int(0);
  req.put_long(work_units);
  req.put_double(seconds);
  return status_call(h, req);
}

int run_read_progress(VRNCENVptr env, RemoteRequest *request, RemoteProgress *out, double *x, int32_t xspace) {
  RemoteHandle *h = as_handle(env);
  RemoteRequest *r = own_request(h, request);
  if (!out) return 1004;
  if (!r || r->state != 2 || xspace < 0 || (xspace > 0 && !x)) return 1003;
  WireWriter req;
  req.put_int(OP_RUN_PROGRESS);
  req.put_int(0);
  req.put_int(x ? xspace : 0);
  std::vector<unsigned char> reply;
  int st = round_trip(h, req, &reply);
  if (st != 0) {
    r->state = 0;
    r->status = st;
    return st;
  }
  WireReader in(reply.data(), static_cast<int64_t>(reply.size()));
  int32_t s = 0;
  if (!in.get_int(&s)) {
    break_connection(h);
    return WIRE_PROTOCOL_ERROR;
  }
  if (s != 0) {
    if (!in.done()) {
      break_connection(h);
      return WIRE_PROTOCOL_ERROR;
    }
    return s;
  }
  RemoteProgress p{};
  int32_t n = -1;
  bool ok = in.get_long(&p.nodes) && in.get_long(&p.nodes_left) && in.get_double(&p.objective) &&
            in.get_int(&p.flag) && in.get_long(&p.word) && in.get_double(&p.bound) &&
            in.get_double(&p.incumbent) && in.get_int(&n);
  // The worker writes its incumbent whole into the room given, or nothing.
  if (!ok || n < 0 || n > (x ? xspace : 0) || n > in.left() / 8) {
    break_connection(h);
    return WIRE_PROTOCOL_ERROR;
  }
  std::vector<double> v(static_cast<size_t>(n));
  if (n > 0) in.get_doubles(n, v.data());
  if (!in.done()) {
    break_connection(h);
    return WIRE_PROTOCOL_ERROR;
  }
  p.x_count = n;
  if (n > 0) memcpy(x, v.data(), sizeof(double) * static_cast<size_t>(n));
  *out = p;
  return 0;
}

int run_extend_budget(VRNCENVptr env, RemoteRequest *request, int64_t work_units, double seconds) {
  if (std::isnan(seconds)) return 1003;
  return resume(env, request, OP_RUN_EXTEND, work_units, seconds);
}

int run_continue(VRNCENVptr env, RemoteRequest *request, int64_t work_limit, double seconds_limit) {
  if (std::isnan(seconds_limit)) return 1003;
  return resume(env, request, OP_RUN_CONTINUE, work_limit, seconds_limit);
}

int run_stop(VRNCENVptr env, RemoteRequest *request) {
  RemoteHandle *h = as_handle(env);
  RemoteRequest *r = own_request(h, request);
  if (!r || r->state != 2) return 1003;
  WireWriter req;
  req.put_int(OP_RUN_STOP);
  req.put_int(0);
  std::vector<unsigned char> reply;
  int st = round_trip(h, req, &reply);
  int32_t kind = 0, status = 0;
  if (st != 0) {
    r->state = 0;
    r->status = st;
    return st;
  }
  if (!read_event(h, reply, &kind, &status) || kind != RUN_EVENT_FINISHED) {
    if (connection_open(h)) break_connection(h);
    r->state = 0;
    r->status = WIRE_PROTOCOL_ERROR;
    return WIRE_PROTOCOL_ERROR;
  }
  r->state = 0;
  r->status = status;
  return 0;
}

int run_set_best_objective(VRNCENVptr env, VRNLPptr lp, double value) {
  RemoteHandle *h = as_handle(env);
  RemoteProblem *p = as_problem(h, lp);
  if (!p) return h ? 1009 : 1002;
  if (std::isnan(value)) return 1003;
  // While the run goes on the value goes out without a reply (the stream
  // then carries the run's events only); otherwise it is a round trip.
  bool running = h->pending && h->pending->state == 1;
  WireWriter req;
  req.put_int(OP_RUN_INJECT);
  req.put_int(p->id);
  req.put_int(running ? 0 : 1);
  req.put_double(value);
  if (running) return req.status() ? req.status() : connection_send(h, req.data(), req.length());
  return status_call(h, req);
}

int run_set_objoffset(VRNCENVptr env, double offset) {
  RemoteHandle *h = as_handle(env);
  if (!h) return 1002;
  if (h->pending) return WIRE_PROTOCOL_ERROR;
  if (!std::isfinite(offset)) return 1003;
  WireWriter req;
  req.put_int(OP_RUN_OBJOFFSET);
  req.put_int(0);
  req.put_double(offset);
  return status_call(h, req);
}

}  // namespace vrnremote
