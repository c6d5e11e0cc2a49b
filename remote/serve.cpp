// serve: decoding, checking and answering the request frames inside a worker.
#include "remote/serve.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>

#include "remote/forward.h"
#include "remote_gen_ops.h"

#include "remote/runs.h"

namespace vrnremote {

volatile int worker_cancel_flag = 0;

// A function destination the handle asked for on one of the worker's channels.
struct WorkerDest {
  WorkerState *w;       // the worker
  int32_t id;           // the handle's id of the destination
  int32_t kind;         // its channel: 0 results, 1 warning, 2 error, 3 log
};

struct WorkerEcho {
  std::mutex lock;                                     // guards the queue and the frames sent
  std::vector<WorkerDest *> dests;                     // the destinations, in the order added
  std::vector<std::pair<int32_t, std::string>> queue;  // messages waiting: destination id, text
  size_t queued_bytes = 0;                             // bytes of their texts
};

namespace {

constexpr size_t kEchoQueueMax = size_t{16} << 20;   // bytes of messages kept between two frames
constexpr size_t kEchoDestsMax = 256;                // destinations of one worker
constexpr int32_t kErrorChannel = 2;                 // the kind of the error channel

// The quiet scopes open on this thread (WorkerQuietErrors).
thread_local int quiet_errors = 0;

// The function of every destination: the message waits for the next frame.
// Messages beyond kEchoQueueMax bytes are dropped, and so are the error
// channel's inside a quiet scope.
void echo_message(void *handle, const char *text) {
  WorkerDest *d = static_cast<WorkerDest *>(handle);
  if (quiet_errors > 0 && d->kind == kErrorChannel) return;
  WorkerEcho *e = d->w->echo;
  size_t n = strnlen(text, static_cast<size_t>(WIRE_TEXT_MAX));
  std::lock_guard<std::mutex> guard(e->lock);
  if (e->queued_bytes + n > kEchoQueueMax) return;
  e->queue.emplace_back(d->id, std::string(text, n));
  e->queued_bytes += n;
}

// The worker's channel of a kind.
VRNCHANNELptr worker_channel(WorkerState *w, int32_t kind) {
  VRNCHANNELptr c[4] = {nullptr, nullptr, nullptr, nullptr};
  if (VRNLgetchannels(w->env, &c[0], &c[1], &c[2], &c[3]) != 0) return nullptr;
  return c[kind];
}

int add_dest(WorkerState *w, int32_t kind, int32_t id) {
  if (!w->echo) w->echo = new WorkerEcho;
  if (w->echo->dests.size() >= kEchoDestsMax) return 1003;
  WorkerDest *d = new WorkerDest{w, id, kind};
  int st = VRNLaddfuncdest(w->env, worker_channel(w, kind), d, echo_message);
  if (st != 0) {
    delete d;
    return st;
  }
  w->echo->dests.push_back(d);
  return 0;
}

int del_dest(WorkerState *w, int32_t id) {
  if (!w->echo) return 1053;
  std::vector<WorkerDest *> &ds = w->echo->dests;
  for (size_t i = 0; i < ds.size(); ++i) {
    if (ds[i]->id != id) continue;
    int st = VRNLdelfuncdest(w->env, worker_channel(w, ds[i]->kind), ds[i], echo_message);
    if (st == 0) {
      delete ds[i];
      ds.erase(ds.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return st;
  }
  return 1053;
}

}  // namespace

WorkerQuietErrors::WorkerQuietErrors() { ++quiet_errors; }
WorkerQuietErrors::~WorkerQuietErrors() { --quiet_errors; }

namespace {

// The messages waiting, then the frame, each through send(payload, length).
template <class Send>
int send_with_messages(WorkerState *w, const std::vector<unsigned char> &frame, Send send) {
  if (!w->echo) return send(frame.data(), static_cast<int64_t>(frame.size()));
  WorkerEcho *e = w->echo;
  std::lock_guard<std::mutex> guard(e->lock);
  int st = 0;
  for (const auto &m : e->queue) {
    WireWriter out;
    out.put_int(WIRE_MESSAGE);
    out.put_int(m.first);
    out.put_text(m.second.c_str());
    if (out.status() == 0 && st == 0) st = send(out.data(), out.length());
  }
  e->queue.clear();
  e->queued_bytes = 0;
  if (st != 0) return st;
  return send(frame.data(), static_cast<int64_t>(frame.size()));
}

}  // namespace

int worker_send(WorkerState *w, int fd, const std::vector<unsigned char> &frame) {
  return send_with_messages(w, frame, [fd](const void *p, int64_t n) { return wire_send(fd, p, n); });
}

int worker_send_link(WorkerState *w, WorkerLink *link, const std::vector<unsigned char> &frame) {
  return send_with_messages(w, frame, [link](const void *p, int64_t n) { return link->send(link, p, n); });
}

int worker_open(WorkerState *w) {
  int st = 0;
  w->env = VRNopenVIRNO(&st);
  if (!w->env) return st ? st : WIRE_OS_ERROR;
  // A cancel signal asks the run in progress to stop.
  VRNEsetasyncterminate(w->env, &worker_cancel_flag);
  return 0;
}

void worker_close(WorkerState *w) {
  run_free(w);
  if (w->lp) VRNLfreeprob(w->env, &w->lp);
  if (w->env) VRNcloseVIRNO(&w->env);
  w->lp = nullptr;
  w->env = nullptr;
  // The destinations went with the environment's channels.
  if (w->echo) {
    for (WorkerDest *d : w->echo->dests) delete d;
    delete w->echo;
    w->echo = nullptr;
  }
  for (const std::string &name : w->images) unlink((w->image_dir + "/" + name).c_str());
  if (!w->image_dir.empty()) rmdir(w->image_dir.c_str());
  w->images.clear();
  w->image_dir.clear();
}

namespace {

constexpr size_t kImageNameMax = 255;   // bytes of an image's name

// An image name is one plain file name.
bool valid_image_name(const std::string &name) {
  return !name.empty() && name.size() <= kImageNameMax && name.find('/') == std::string::npos && name != "." &&
         name != "..";
}

// Stores the bytes as the image `name`: 0, or 1813 when the file cannot be
// written.
int publish_image(WorkerState *w, const std::string &name, const std::vector<unsigned char> &bytes) {
  if (w->image_dir.empty()) {
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vrnworker-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return WIRE_OS_ERROR;
    w->image_dir = buf.data();
  }
  std::string path = w->image_dir + "/" + name;
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return WIRE_OS_ERROR;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t r = write(fd, bytes.data() + done, bytes.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  int st = close(fd) == 0 && done == bytes.size() ? 0 : WIRE_OS_ERROR;
  if (st != 0) {
    unlink(path.c_str());
    return st;
  }
  bool known = false;
  for (const std::string &n : w->images) known = known || n == name;
  if (!known) w->images.push_back(name);
  return 0;
}

// The file a read names: a published image's file, else the name itself.
std::string file_of(const WorkerState *w, const std::string &name) {
  for (const std::string &n : w->images)
    if (n == name) return w->image_dir + "/" + n;
  return name;
}

// Whether an operation works on the problem (its id must name it).
bool needs_problem(int32_t op) {
  switch (op) {
    case OP_FREEPROB: case OP_READCOPYPROB: case OP_LPOPT: case OP_MIPOPT: case OP_GETOBJVAL:
    case OP_GETSTAT: case OP_GETX: case OP_GETNUMCOLS: case OP_GETNUMROWS:
    case OP_GETBESTOBJVAL: case OP_GETNODECNT: case OP_GETMIPRELGAP:
      return true;
    default:
      return false;
  }
}

// Copies the writer's bytes into the reply; 1001 when that fails.
int finish(WireWriter &out, std::vector<unsigned char> *reply, int status) {
  if (out.status() != 0) {
    // Nothing but the status can be sent: a reply of its own.
    WireWriter bare;
    bare.put_int(out.status());
    if (bare.status() != 0) return bare.status();
    const unsigned char *p = static_cast<const unsigned char *>(bare.data());
    reply->assign(p, p + bare.length());
    return out.status();
  }
  const unsigned char *p = static_cast<const unsigned char *>(out.data());
  reply->assign(p, p + out.length());
  return status;
}

int refuse(std::vector<unsigned char> *reply, int status) {
  WireWriter out;
  out.put_int(status);
  return finish(out, reply, status);
}

#include "remote_gen_serve.inc"

}  // namespace

int worker_answer(WorkerState *w, const unsigned char *request, int64_t length,
                  std::vector<unsigned char> *reply) {
  WireReader in(request, length);
  int32_t op = 0, id = 0;
  if (!in.get_int(&op) || !in.get_int(&id)) return refuse(reply, WIRE_PROTOCOL_ERROR);
  if (op >= OP_GEN_FIRST && op <= OP_GEN_LAST) return gen_answer(w, op, id, in, reply);
  if (op < OP_STOP || op > OP_LAST) return refuse(reply, WIRE_PROTOCOL_ERROR);
  if (needs_problem(op)) {
    if (id != WORKER_PROBLEM_ID) return refuse(reply, WIRE_PROTOCOL_ERROR);
  } else if (id != 0) {
    return refuse(reply, WIRE_PROTOCOL_ERROR);
  }

  // The arguments, read whole and checked before anything runs.
  std::string text1, text2;
  bool has1 = false, has2 = false;
  int32_t i1 = 0, i2 = 0;
  int64_t l1 = 0;
  double d1 = 0.0;
  std::vector<unsigned char> bytes;
  switch (op) {
    case OP_CREATEPROB: case OP_SETLOGFILENAME:
      in.get_text(&text1, &has1);
      break;
    case OP_READCOPYPROB:
      in.get_text(&text1, &has1);
      in.get_text(&text2, &has2);
      break;
    case OP_GETX: case OP_SETINTPARAM: case OP_ADDFUNCDEST:
      in.get_int(&i1);
      in.get_int(&i2);
      break;
    case OP_SETLONGPARAM:
      in.get_int(&i1);
      in.get_long(&l1);
      break;
    case OP_SETDBLPARAM:
      in.get_int(&i1);
      in.get_double(&d1);
      break;
    case OP_GETINTPARAM: case OP_GETLONGPARAM: case OP_GETDBLPARAM: case OP_GETSTRPARAM: case OP_DELFUNCDEST:
      in.get_int(&i1);
      break;
    case OP_SETSTRPARAM:
      in.get_int(&i1);
      in.get_text(&text1, &has1);
      break;
    case OP_PUBLISH:
      // The bytes run to the end of the frame: their count is checked against
      // what is left before the block is sized by it.
      in.get_text(&text1, &has1);
      if (in.get_long(&l1) && l1 == in.left() && has1 && valid_image_name(text1)) {
        bytes.resize(static_cast<size_t>(l1));
        in.get_bytes(l1, bytes.data());
      } else {
        return refuse(reply, WIRE_PROTOCOL_ERROR);
      }
      break;
    default:
      break;
  }
  if (!in.done()) return refuse(reply, WIRE_PROTOCOL_ERROR);

  WireWriter out;
  int st = 0;
  bool image = false;
  if (needs_problem(op) && !w->lp) return refuse(reply, 1009);
  switch (op) {
    case OP_HELLO:
      out.put_int(0);
      out.put_int(WIRE_VERSION);
      break;
    case OP_STOP:
      w->stopped = true;
      out.put_int(0);
      break;
    case OP_CREATEPROB:
      if (w->lp) return refuse(reply, 1816);
      w->lp = VRNLcreateprob(w->env, &st, has1 ? text1.c_str() : nullptr);
      if (!w->lp && st == 0) st = 1001;
      out.put_int(st);
      out.put_int(w->lp ? WORKER_PROBLEM_ID : 0);
      break;
    case OP_FREEPROB:
      st = VRNLfreeprob(w->env, &w->lp);
      out.put_int(st);
      break;
    case OP_READCOPYPROB:
      if (!w->allow_files) return refuse(reply, 1811);
      if (has1) {
        std::string file = file_of(w, text1);
        image = file != text1;
        text1 = file;
      }
      st = VRNLreadcopyprob(w->env, w->lp, has1 ? text1.c_str() : nullptr, has2 ? text2.c_str() : nullptr);
      // A published image carries the objective offset given with it.
      if (st == 0 && image) st = run_after_image_read(w);
      out.put_int(st);
      break;
    // A cancel that comes before the run has started stops it at once: the
    // flag is cleared when a run ends, never when it begins.
    case OP_LPOPT:
      out.put_int(VRNLlpopt(w->env, w->lp));
      worker_cancel_flag = 0;
      break;
    case OP_MIPOPT:
      out.put_int(VRNLmipopt(w->env, w->lp));
      worker_cancel_flag = 0;
      break;
    case OP_GETOBJVAL: case OP_GETBESTOBJVAL: case OP_GETMIPRELGAP: {
      double v = 0.0;
      st = op == OP_GETOBJVAL       ? VRNLgetobjval(w->env, w->lp, &v)
           : op == OP_GETBESTOBJVAL ? VRNLgetbestobjval(w->env, w->lp, &v)
                                    : VRNLgetmiprelgap(w->env, w->lp, &v);
      out.put_int(st);
      out.put_double(v);
      break;
    }
    case OP_GETSTAT: case OP_GETNUMCOLS: case OP_GETNUMROWS:
      out.put_int(0);
      out.put_int(op == OP_GETSTAT      ? VRNLgetstat(w->env, w->lp)
                  : op == OP_GETNUMCOLS ? VRNLgetnumcols(w->env, w->lp)
                                        : VRNLgetnumrows(w->env, w->lp));
      break;
    case OP_GETNODECNT:
      out.put_int(0);
      out.put_long(VRNLgetnodecnt(w->env, w->lp));
      break;
    case OP_GETX: {
      // The range is checked against the problem before any block is sized
      // by it; a range out of bounds is handed to the local routine, which
      // answers it without writing.
      int32_t ncols = VRNLgetnumcols(w->env, w->lp);
      bool in_range = i1 >= 0 && i2 >= i1 && i2 < ncols;
      std::vector<double> x(in_range ? static_cast<size_t>(i2 - i1) + 1 : 1);
      st = VRNLgetx(w->env, w->lp, x.data(), i1, i2);
      out.put_int(st);
      int32_t n = st == 0 && in_range ? i2 - i1 + 1 : 0;
      out.put_int(n);
      out.put_doubles(n, x.data());
      break;
    }
    case OP_SETINTPARAM:
      out.put_int(VRNLsetintparam(w->env, i1, i2));
      break;
    case OP_SETLONGPARAM:
      out.put_int(VRNLsetlongparam(w->env, i1, l1));
      break;
    case OP_SETDBLPARAM:
      out.put_int(VRNLsetdblparam(w->env, i1, d1));
      break;
    case OP_GETINTPARAM: {
      VRNINT v = 0;
      out.put_int(VRNLgetintparam(w->env, i1, &v));
      out.put_int(v);
      break;
    }
    case OP_GETLONGPARAM: {
      VRNLONG v = 0;
      out.put_int(VRNLgetlongparam(w->env, i1, &v));
      out.put_long(v);
      break;
    }
    case OP_GETDBLPARAM: {
      double v = 0.0;
      out.put_int(VRNLgetdblparam(w->env, i1, &v));
      out.put_double(v);
      break;
    }
    case OP_SETDEFAULTS:
      out.put_int(VRNLsetdefaults(w->env));
      break;
    case OP_PUBLISH:
      if (!w->allow_files) return refuse(reply, 1811);
      out.put_int(publish_image(w, text1, bytes));
      break;
    case OP_SETSTRPARAM:
      // String parameters name files and folders.
      if (!w->allow_files) return refuse(reply, 1811);
      out.put_int(VRNLsetstrparam(w->env, i1, has1 ? text1.c_str() : nullptr));
      break;
    case OP_GETSTRPARAM: {
      char v[VRN_STR_PARAM_MAX + 1];
      memset(v, 0, sizeof v);
      st = VRNLgetstrparam(w->env, i1, v);
      out.put_int(st);
      out.put_text(st == 0 ? v : nullptr);
      break;
    }
    case OP_SETLOGFILENAME:
      if (!w->allow_files) return refuse(reply, 1811);
      out.put_int(VRNLEsetlogfilename(w->env, has1 ? text1.c_str() : nullptr));
      break;
    case OP_ADDFUNCDEST:
      // A channel kind and a destination id the handle has not given yet.
      if (i1 < 0 || i1 > 3 || i2 <= 0) return refuse(reply, WIRE_PROTOCOL_ERROR);
      for (const WorkerDest *d : w->echo ? w->echo->dests : std::vector<WorkerDest *>())
        if (d->id == i2) return refuse(reply, WIRE_PROTOCOL_ERROR);
      out.put_int(add_dest(w, i1, i2));
      break;
    case OP_DELFUNCDEST:
      out.put_int(del_dest(w, i1));
      break;
    default:
      return refuse(reply, WIRE_PROTOCOL_ERROR);
  }
  int32_t first = 0;
  {
    WireReader peek(out.data(), out.length());
    peek.get_int(&first);
  }
  return finish(out, reply, first);
}

namespace {

// The socket of a worker as its link.
struct SocketLink {
  WorkerLink link;
  int fd;
};

int socket_send(WorkerLink *self, const void *payload, int64_t length) {
  return wire_send(reinterpret_cast<SocketLink *>(self)->fd, payload, length);
}

int socket_receive(WorkerLink *self, std::vector<unsigned char> *payload, int timeout_ms, int notify_fd) {
  int fd = reinterpret_cast<SocketLink *>(self)->fd;
  struct pollfd pfd[2] = {{fd, POLLIN, 0}, {notify_fd, POLLIN, 0}};
  int r = poll(pfd, notify_fd >= 0 ? 2 : 1, timeout_ms);
  if (r < 0) return errno == EINTR ? 0 : WIRE_OS_ERROR;
  if (r == 0 || !(pfd[0].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
  int st = wire_receive(fd, payload, 0, nullptr, nullptr);
  return st == 0 ? 1 : st;
}

}  // namespace

int worker_serve(WorkerState *w, int fd) {
  SocketLink s = {{socket_send, socket_receive, false}, fd};
  return worker_serve_link(w, &s.link);
}

}  // namespace vrnremote
