// runs_worker: the worker's side of the budgeted runs (see runs.h): the run
// thread of a request and the serving loop around it.
#include <atomic>
#include <chrono>
#include <future>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "remote/runs.h"
#include "remote/serve.h"

namespace vrnremote {

struct WorkerRun {
  // The budget of the next start (kept until set again).
  int64_t budget_units = RUN_NO_WORK_LIMIT;
  double budget_seconds = RUN_NO_SECONDS_LIMIT;
  // The objective offset given with the published images.
  bool has_offset = false;
  double offset = 0.0;

  // The request, while one exists.
  bool active = false;               // a request exists (running or waiting)
  bool running = false;              // its thread runs a MIP optimization (or an event is due)
  bool waiting = false;              // it stopped at its budget and waits
  bool cancelled = false;            // a cancel came
  std::thread thread;                // the run thread (joinable while running)
  std::atomic<bool> ended{false};    // the thread's call has returned
  int call_status = 0;               // VRNmipopt's status of the last call
  int budget_stop = 0;               // whether that call stopped at its budget
  double start_ticks = 0.0;          // the worker's deterministic clock at the request's start
  double start_seconds = 0.0;        // its wall clock then
  int64_t limit_units = RUN_NO_WORK_LIMIT;      // limits counted from the request's start
  double limit_seconds = RUN_NO_SECONDS_LIMIT;
  int notify[2] = {-1, -1};          // the thread writes a byte when its call returns
  int calls = 0;                     // MIP optimizations the request has made (or skipped)

  // Shipped nodes: a run that starts a fresh search on a problem the worker
  // has searched before searches a node the client set up on it (bounds and
  // rows changed, the kept tree gone); the requests taking that search up
  // belong to the node too.
  VRNLPptr searched = nullptr;       // the problem a run was started on (since its image)
  bool node_search = false;          // the current search is a shipped node's
  bool row_factor_lowered = false;   // the request runs with the cut loop's row factor lowered
  int saved_row_factor = 0;          // the worker's value, given back when the request ends

  // The best known objective the client sent while a search ran: it becomes
  // the worker's cutoff before the search goes on (no parameter changes under
  // a running optimization).
  bool has_best_known = false;
  double best_known = 0.0;           // in the problem's own objective sense
};

namespace {

constexpr double kUnitsPerTick = 1048576.0;   // work units in a tick (2^20)
// The cut loop's row factor (a hidden parameter): from 2 on the root cut loop
// of a search runs long with many rounds, which the distributed search asks of
// its workers.  A shipped node's search gets its root from a tree whose root
// was cut already; run at the raised factor it would repeat that long loop for
// every node (misc03: about 1000 ticks a node against 70), so a node's request
// runs at the default factor, 0, and the worker's value comes back after it.
constexpr int kCutRowFactorParam = 2135;
constexpr int kRaisedRowFactor = 2;

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

double wall_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

bool no_work_limit(int64_t units) { return units <= 0 || units >= RUN_NO_WORK_LIMIT; }
bool no_seconds_limit(double seconds) { return !(seconds < RUN_NO_SECONDS_LIMIT); }

WorkerRun *run_state(WorkerState *w) {
  if (!w->run) {
    w->run = new (std::nothrow) WorkerRun;
    if (w->run && pipe2(w->run->notify, O_CLOEXEC | O_NONBLOCK) != 0) {
      delete w->run;
      w->run = nullptr;
    }
  }
  return w->run;
}

void notify(WorkerRun *r) {
  char b = 1;
  while (write(r->notify[1], &b, 1) < 0 && errno == EINTR) {
  }
}

void drain(WorkerRun *r) {
  char buf[64];
  while (read(r->notify[0], buf, sizeof buf) > 0) {
  }
}

// Work units the request has done so far, by the worker's deterministic clock.
int64_t units_done(WorkerState *w) {
  double now = 0.0;
  if (VRNgetdettime(w->env, &now) != 0) return 0;
  double d = (now - w->run->start_ticks) * kUnitsPerTick;
  if (!(d > 0.0)) return 0;
  return d >= 9.2e18 ? RUN_NO_WORK_LIMIT : static_cast<int64_t>(std::llround(d));
}

// The best known objective as the worker's cutoff: the upper cutoff of a
// minimization, the lower one of a maximization, only where it tightens the
// present one, so that the search prunes every node that cannot beat the best
// solution some worker holds.  A value of magnitude 1e75 or more is none.
int apply_best_known(WorkerState *w, double value) {
  if (!w->lp) return 1009;
  if (!(std::fabs(value) < 1e75)) return 0;
  const bool maximizing = VRNgetobjsen(w->env, w->lp) < 0;
  const int which = maximizing ? VRN_PARAM_CUTLO : VRN_PARAM_CUTUP;
  double present = maximizing ? -1e75 : 1e75;
  int st = VRNgetdblparam(w->env, which, &present);
  if (st) return st;
  if (maximizing ? value > present : value < present) st = VRNsetdblparam(w->env, which, value);
  return st;
}

// Starts (or takes up again) the request's MIP optimization with what is left
// of its limits.  A limit used up already makes the run wait at once.
void launch(WorkerState *w) {
  WorkerRun *r = w->run;
  int64_t units = RUN_NO_WORK_LIMIT;
  double seconds = RUN_NO_SECONDS_LIMIT;
  bool spent = false;
  if (!no_work_limit(r->limit_units)) {
    units = r->limit_units - units_done(w);
    spent = units <= 0;
  }
  if (!no_seconds_limit(r->limit_seconds)) {
    seconds = r->limit_seconds - (wall_seconds() - r->start_seconds);
    spent = spent || seconds <= 0.0;
  }
  if (r->has_best_known) {
    r->has_best_known = false;
    apply_best_known(w, r->best_known);
  }
  r->running = true;
  r->waiting = false;
  r->ended = false;
  // The first call of a request always runs, so that the problem carries the
  // status of a search (at a used-up limit, the one of its first stop).
  if (spent && r->calls == 0) {
    spent = false;
    if (units < 1) units = 1;
    if (seconds < 0.0) seconds = 0.0;
  }
  ++r->calls;
  if (spent) {
    r->call_status = 0;
    r->budget_stop = 1;
    r->ended = true;
    notify(r);
    return;
  }
  VRNENVptr env = w->env;
  VRNLPptr lp = w->lp;
  r->thread = std::thread([r, env, lp, units, seconds] {
    VRNEsetrunbudget(env, units, seconds);
    r->call_status = VRNmipopt(env, lp);
    int stopped = 0;
    if (VRNEgetrunbudgetstop(env, &stopped) != 0) stopped = 0;
    r->budget_stop = stopped;
    // Later optimizations of the worker (forwarded ones) have no budget.
    VRNEsetrunbudget(env, RUN_NO_WORK_LIMIT, RUN_NO_SECONDS_LIMIT);
    r->ended = true;
    notify(r);
  });
}

// A request that searches a shipped node runs at the default row factor when
// the worker's is raised.
void lower_row_factor(WorkerState *w) {
  WorkerRun *r = w->run;
  int value = 0;
  if (r->row_factor_lowered || VRNgetintparam(w->env, kCutRowFactorParam, &value) != 0) return;
  if (value < kRaisedRowFactor || VRNsetintparam(w->env, kCutRowFactorParam, 0) != 0) return;
  r->saved_row_factor = value;
  r->row_factor_lowered = true;
}

// The worker's row factor back once no search runs.
void restore_row_factor(WorkerState *w) {
  WorkerRun *r = w->run;
  if (!r->row_factor_lowered) return;
  VRNsetintparam(w->env, kCutRowFactorParam, r->saved_row_factor);
  r->row_factor_lowered = false;
}

// Ends the request: the cancel flag is cleared for the next run and the
// worker's settings are given back.
void finish_request(WorkerState *w) {
  WorkerRun *r = w->run;
  restore_row_factor(w);
  r->active = false;
  r->running = false;
  r->waiting = false;
  r->cancelled = false;
  worker_cancel_flag = 0;
}

void put_event(std::vector<unsigned char> *out, int32_t kind, int32_t status) {
  WireWriter e;
  e.put_int(kind);
  e.put_int(status);
  const unsigned char *p = static_cast<const unsigned char *>(e.data());
  // A frame that cannot be made is sent empty, which ends the serving.
  if (e.status() == 0) out->assign(p, p + e.length());
  else out->clear();
}

void put_status(std::vector<unsigned char> *out, int32_t status) {
  WireWriter e;
  e.put_int(status);
  const unsigned char *p = static_cast<const unsigned char *>(e.data());
  if (e.status() == 0) out->assign(p, p + e.length());
  else out->clear();
}

// The progress report of a waiting run.
void write_progress(WorkerState *w, int32_t room, WireWriter *out) {
  VRNENVptr env = w->env;
  VRNLPptr lp = w->lp;
  const double sense = VRNLgetobjsen(env, lp) < 0 ? -1.0 : 1.0;
  int64_t nodes = VRNLgetnodecnt(env, lp);
  int64_t left = VRNLgetnodeleftcnt(env, lp);
  double objective = sense * 1e75;
  bool has_incumbent = VRNLgetobjval(env, lp, &objective) == 0;
  if (!has_incumbent) objective = sense * 1e75;
  double bound = -sense * 1e75;
  if (VRNLgetbestobjval(env, lp, &bound) != 0) bound = -sense * 1e75;
  int64_t solutions = VRNLgetsolnpoolnumsolns(env, lp);
  if (solutions < 0) solutions = 0;
  int32_t ncols = VRNLgetnumcols(env, lp);
  std::vector<double> x;
  if (has_incumbent && ncols > 0 && room >= ncols) {
    x.resize(static_cast<size_t>(ncols));
    if (VRNLgetx(env, lp, x.data(), 0, ncols - 1) != 0) x.clear();
  }
  out->put_int(0);
  out->put_long(nodes);
  out->put_long(left);
  out->put_double(objective);
  out->put_int(left > 0 ? 1 : 0);
  out->put_long(solutions);
  out->put_double(bound);
  out->put_double(objective);
  out->put_int(static_cast<int32_t>(x.size()));
  out->put_doubles(static_cast<int64_t>(x.size()), x.data());
}

// Adds to a limit; none stays none.
int64_t add_units(int64_t limit, int64_t extra) {
  if (no_work_limit(limit)) return RUN_NO_WORK_LIMIT;
  if (no_work_limit(extra)) return RUN_NO_WORK_LIMIT;
  return extra > RUN_NO_WORK_LIMIT - limit ? RUN_NO_WORK_LIMIT : limit + extra;
}

}  // namespace

bool run_active(const WorkerState *w) { return w->run && w->run->active; }

int run_notify_fd(const WorkerState *w) { return w->run && w->run->running ? w->run->notify[0] : -1; }

bool run_take_event(WorkerState *w, std::vector<unsigned char> *event) {
  WorkerRun *r = w->run;
  if (!r || !r->running || !r->ended) return false;
  if (r->thread.joinable()) r->thread.join();
  drain(r);
  r->running = false;
  if (r->call_status == 0 && r->budget_stop && !r->cancelled) {
    r->waiting = true;
    put_event(event, RUN_EVENT_WAITING, 0);
  } else {
    put_event(event, RUN_EVENT_FINISHED, r->call_status);
    finish_request(w);
  }
  return true;
}

bool run_answer(WorkerState *w, const unsigned char *request, int64_t length, std::vector<unsigned char> *reply) {
  // The queries of the run protocol are the layer's own.
  WorkerQuietErrors quiet;
  WireReader in(request, length);
  int32_t op = 0, id = 0;
  in.get_int(&op);
  in.get_int(&id);
  int64_t units = 0;
  double seconds = 0.0;
  int32_t flag = 0;
  switch (op) {
    case OP_RUN_BUDGET: case OP_RUN_EXTEND: case OP_RUN_CONTINUE:
      in.get_long(&units);
      in.get_double(&seconds);
      break;
    case OP_RUN_PROGRESS:
      in.get_int(&flag);
      break;
    case OP_RUN_INJECT:
      in.get_int(&flag);
      in.get_double(&seconds);
      break;
    case OP_RUN_OBJOFFSET:
      in.get_double(&seconds);
      break;
    default:
      break;
  }
  bool wants_id = op == OP_RUN_START || op == OP_RUN_INJECT;
  bool one_way = op == OP_RUN_CANCEL || (op == OP_RUN_INJECT && flag == 0);
  if (!in.done() || (wants_id ? id != WORKER_PROBLEM_ID : id != 0) || std::isnan(seconds) ||
      (op == OP_RUN_INJECT && flag != 0 && flag != 1) || (op == OP_RUN_PROGRESS && flag < 0)) {
    if (one_way) return false;   // nothing answers a frame that wants no reply
    put_status(reply, WIRE_PROTOCOL_ERROR);
    return true;
  }
  WorkerRun *r = run_state(w);
  if (!r) {
    if (one_way) return false;
    put_status(reply, 1001);
    return true;
  }
  const bool waiting = r->active && r->waiting;
  int st = 0;
  switch (op) {
    case OP_RUN_CANCEL:
      if (!r->active) return false;
      r->cancelled = true;
      worker_cancel_flag = 1;
      if (waiting) {
        // A waiting run ends at once, with the status of its last call.
        put_event(reply, RUN_EVENT_FINISHED, r->call_status);
        finish_request(w);
        return true;
      }
      return false;
    case OP_RUN_INJECT:
      if (!w->lp) {
        st = 1009;
      } else if (r->running) {
        // Kept for the search's next start; the tightest value wins.
        const bool maximizing = VRNgetobjsen(w->env, w->lp) < 0;
        if (!r->has_best_known || (maximizing ? seconds > r->best_known : seconds < r->best_known))
          r->best_known = seconds;
        r->has_best_known = true;
      } else {
        st = apply_best_known(w, seconds);
      }
      if (one_way) return false;
      put_status(reply, st);
      return true;
    case OP_RUN_BUDGET:
      if (r->active) {
        st = WIRE_PROTOCOL_ERROR;
      } else {
        r->budget_units = no_work_limit(units) ? RUN_NO_WORK_LIMIT : units;
        r->budget_seconds = no_seconds_limit(seconds) ? RUN_NO_SECONDS_LIMIT : seconds;
      }
      break;
    case OP_RUN_OBJOFFSET:
      if (r->active || !std::isfinite(seconds)) {
        st = r->active ? WIRE_PROTOCOL_ERROR : 1003;
      } else {
        r->has_offset = true;
        r->offset = seconds;
      }
      break;
    case OP_RUN_START:
      if (r->active) {
        st = WIRE_PROTOCOL_ERROR;
      } else if (!w->lp) {
        st = 1009;
      } else if (VRNgetdettime(w->env, &r->start_ticks) != 0) {
        st = WIRE_OS_ERROR;
      } else {
        r->start_seconds = wall_seconds();
        r->limit_units = r->budget_units;
        r->limit_seconds = r->budget_seconds;
        r->active = true;
        r->cancelled = false;
        r->calls = 0;
        // A fresh search (no kept tree to take up) after an earlier one on
        // the same problem is a shipped node's.
        if (VRNgetnodeleftcnt(w->env, w->lp) <= 0) r->node_search = r->searched == w->lp;
        r->searched = w->lp;
        if (r->node_search) lower_row_factor(w);
        launch(w);
      }
      break;
    case OP_RUN_PROGRESS: {
      if (!waiting) {
        put_status(reply, WIRE_PROTOCOL_ERROR);
        return true;
      }
      WireWriter out;
      write_progress(w, flag, &out);
      if (out.status() != 0) {
        put_status(reply, out.status());
      } else {
        const unsigned char *p = static_cast<const unsigned char *>(out.data());
        reply->assign(p, p + out.length());
      }
      return true;
    }
    case OP_RUN_EXTEND: case OP_RUN_CONTINUE:
      if (!waiting) {
        st = WIRE_PROTOCOL_ERROR;
      } else {
        if (op == OP_RUN_EXTEND) {
          r->limit_units = add_units(r->limit_units, units);
          r->limit_seconds = no_seconds_limit(r->limit_seconds) || no_seconds_limit(seconds)
                                 ? RUN_NO_SECONDS_LIMIT
                                 : r->limit_seconds + (seconds > 0.0 ? seconds : 0.0);
        } else {
          r->limit_units = no_work_limit(units) ? RUN_NO_WORK_LIMIT : units;
          r->limit_seconds = no_seconds_limit(seconds) ? RUN_NO_SECONDS_LIMIT : seconds;
        }
        launch(w);
      }
      break;
    case OP_RUN_STOP:
      if (!waiting) {
        put_status(reply, WIRE_PROTOCOL_ERROR);
        return true;
      }
      // The request ends with the status of the call that stopped at the
      // budget; the search's tree stays with the problem.
      put_event(reply, RUN_EVENT_FINISHED, r->call_status);
      finish_request(w);
      return true;
    default:
      st = WIRE_PROTOCOL_ERROR;
      break;
  }
  put_status(reply, st);
  return true;
}

int run_after_image_read(WorkerState *w) {
  // The image is a problem of its own: its first search is no node's.
  if (w->run) {
    w->run->searched = nullptr;
    w->run->node_search = false;
  }
  if (!w->run || !w->run->has_offset || !w->lp) return 0;
  return VRNEsetobjoffset(w->env, w->lp, w->run->offset);
}

void run_free(WorkerState *w) {
  WorkerRun *r = w->run;
  if (!r) return;
  if (r->thread.joinable()) {
    worker_cancel_flag = 1;
    r->thread.join();
  }
  worker_cancel_flag = 0;
  restore_row_factor(w);
  if (r->notify[0] >= 0) close(r->notify[0]);
  if (r->notify[1] >= 0) close(r->notify[1]);
  delete r;
  w->run = nullptr;
}

namespace {

// Answers a request on a thread of its own while this one gives a sign of
// life every RUN_ALIVE_EVERY_MS; 0, or the failure of a send (the answer is
// awaited all the same, an optimization in it asked to stop).
int answer_alive(WorkerState *w, WorkerLink *link, const std::vector<unsigned char> &request,
                 std::vector<unsigned char> *reply, const std::vector<unsigned char> &alive) {
  std::future<void> job;
  try {
    job = std::async(std::launch::async,
                     [&] { worker_answer(w, request.data(), static_cast<int64_t>(request.size()), reply); });
  } catch (...) {
    // No thread to be had: the answer comes without signs of life.
    worker_answer(w, request.data(), static_cast<int64_t>(request.size()), reply);
    return 0;
  }
  int st = 0;
  while (job.wait_for(std::chrono::milliseconds(RUN_ALIVE_EVERY_MS)) != std::future_status::ready) {
    if (st != 0) continue;
    st = worker_send_link(w, link, alive);
    // The client is gone: an optimization the answer runs is asked to stop.
    if (st != 0) worker_cancel_flag = 1;
  }
  job.get();
  if (st != 0) worker_cancel_flag = 0;
  return st;
}

}  // namespace

int worker_serve_link(WorkerState *w, WorkerLink *link) {
  std::vector<unsigned char> request, reply, event, alive;
  put_status(&alive, WIRE_ALIVE);
  int result = 0;
  int64_t last_sent = now_ms();
  while (!w->stopped && !link->finished) {
    int got = link->receive(link, &request, run_notify_fd(w) >= 0 ? RUN_ALIVE_EVERY_MS : -1, run_notify_fd(w));
    // A run that stopped reports first: the client reads its events in order.
    // One that goes on gives a sign of life now and then.
    int st = 0;
    if (run_take_event(w, &event)) {
      st = worker_send_link(w, link, event);
      last_sent = now_ms();
    } else if (run_notify_fd(w) >= 0 && now_ms() - last_sent >= RUN_ALIVE_EVERY_MS) {
      st = worker_send_link(w, link, alive);
      last_sent = now_ms();
    }
    if (st != 0) {
      result = st;
      break;
    }
    if (got == 0) continue;
    if (got != 1) {
      result = got == WIRE_OS_ERROR ? 0 : got;   // the peer closed its end: an orderly end
      break;
    }
    WireReader head(request.data(), static_cast<int64_t>(request.size()));
    int32_t op = 0;
    head.get_int(&op);
    bool answered = true;
    if (run_op(op)) {
      answered = run_answer(w, request.data(), static_cast<int64_t>(request.size()), &reply);
    } else if (run_active(w) && op != OP_STOP) {
      // The client sends nothing else while a request exists.
      put_status(&reply, WIRE_PROTOCOL_ERROR);
    } else {
      if (op == OP_STOP) run_free(w);
      st = answer_alive(w, link, request, &reply, alive);
      if (st != 0) {
        result = st;
        break;
      }
    }
    if (!answered) continue;
    st = worker_send_link(w, link, reply);
    last_sent = now_ms();
    if (st != 0) {
      result = st;
      break;
    }
  }
  run_free(w);
  return result;
}

}  // namespace vrnremote
