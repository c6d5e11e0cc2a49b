// worker_main: a worker process of the remote-object layer.
//
// Started by the process transport with "-worker-fd=N" (its end of a socket
// pair on descriptor N), it opens a local environment and serves the request
// frames until the stop request or the end of the stream.
//
// Started by hand with "-listen=ADDR:PORT -secretfile=PATH" it listens on a
// loopback address only (127.0.0.1, localhost or [::1]; PORT 0 picks a free
// one), prints "vrnworker listening on port N" on standard output, and serves
// the first client that presents the secret of the file (mode 0600, the
// user's own) as its first frame; a client that does not is answered 1812 and
// dropped.  The worker ends with that client's stop or end of stream.
//
// Started with "-mpi" as a rank of an MPI job it serves the clients of the
// job's other ranks ("mpitransport"), one after the other, until the workers'
// stop message; its other arguments are the MPI loader's options (the library,
// the flavour, "-tag=N" for the stop message's tag).
//
// SIGUSR1 asks the optimization in progress to stop.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "remote/mpi_transport.h"
#include "remote/serve.h"
#include "remote/tcp.h"
#include "remote/wire.h"

using namespace vrnremote;

namespace {

constexpr int kAuthWaitMs = 5000;   // how long a new client has to present the secret

void on_cancel(int) { worker_cancel_flag = 1; }

const char *option(int argc, char **argv, const char *prefix) {
  const char *v = nullptr;
  size_t n = strlen(prefix);
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], prefix, n) == 0) v = argv[i] + n;
  return v;
}

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// While a client has time left to present its secret.
bool before_deadline(void *ctx) { return now_ms() < *static_cast<int64_t *>(ctx); }

void answer(int fd, int32_t status) {
  WireWriter out;
  out.put_int(status);
  if (out.status() == 0) wire_send(fd, out.data(), out.length());
}

// Reads the client's first frame and checks the secret in it.
bool authenticated(int fd, const std::string &secret) {
  int64_t deadline = now_ms() + kAuthWaitMs;
  std::vector<unsigned char> frame;
  // The frame of a client not yet known can hold a secret and little else.
  constexpr uint32_t kAuthFrameMax = 64 + SECRET_MAX_BYTES;
  if (wire_receive(fd, &frame, 100, before_deadline, &deadline, kAuthFrameMax) != 0) return false;
  WireReader in(frame.data(), static_cast<int64_t>(frame.size()));
  int32_t op = 0, id = -1;
  std::string given;
  bool present = false;
  bool ok = in.get_int(&op) && in.get_int(&id) && in.get_text(&given, &present) && in.done() && op == OP_AUTH &&
            id == 0 && present && secret_equal(given, secret);
  answer(fd, ok ? 0 : WIRE_PROTOCOL_ERROR);
  return ok;
}

// Listens on the loopback address and returns the first authenticated
// connection, or -1.
int accept_client(const char *address, const char *secret_file) {
  struct sockaddr_storage addr;
  socklen_t len = 0;
  if (tcp_parse_loopback(address, &addr, &len) != 0) {
    fprintf(stderr, "vrnworker: '%s' is no loopback address (127.0.0.1, localhost or [::1] with a port)\n", address);
    return -1;
  }
  std::string secret;
  int st = secret_read(secret_file, &secret);
  if (st != 0) {
    fprintf(stderr, "vrnworker: the secret file '%s' is unreadable or open to others (%d)\n", secret_file, st);
    return -1;
  }
  int ls = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  if (ls < 0 || setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(ls, reinterpret_cast<struct sockaddr *>(&addr), len) != 0 || listen(ls, 4) != 0) {
    fprintf(stderr, "vrnworker: cannot listen on '%s': %s\n", address, strerror(errno));
    if (ls >= 0) close(ls);
    return -1;
  }
  struct sockaddr_storage bound;
  socklen_t blen = sizeof bound;
  getsockname(ls, reinterpret_cast<struct sockaddr *>(&bound), &blen);
  int port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
  printf("vrnworker listening on port %d\n", port);
  fflush(stdout);
  for (;;) {
    int fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      close(ls);
      return -1;
    }
    tcp_no_delay(fd);
    if (authenticated(fd, secret)) {
      close(ls);
      return fd;
    }
    close(fd);
  }
}

}  // namespace

int main(int argc, char **argv) {
  int fd = -1;
  const char *fd_text = option(argc, argv, "-worker-fd=");
  const char *listen_at = option(argc, argv, "-listen=");
  const char *secret_file = option(argc, argv, "-secretfile=");
  signal(SIGPIPE, SIG_IGN);
  bool mpi = false;
  for (int i = 1; i < argc; ++i) mpi = mpi || strcmp(argv[i], "-mpi") == 0;
  if (mpi) {
    int st = mpi_serve_worker(argc - 1, const_cast<const char *const *>(argv + 1));
    if (st != 0) fprintf(stderr, "vrnworker: the MPI worker ended with %d\n", st);
    return st == 0 ? 0 : 4;
  }
  if (fd_text) {
    char *end = nullptr;
    long v = strtol(fd_text, &end, 10);
    if (end && *end == '\0' && end != fd_text && v >= 0 && v < 65536) fd = static_cast<int>(v);
  } else if (listen_at && secret_file) {
    fd = accept_client(listen_at, secret_file);
    if (fd < 0) return 2;
  }
  if (fd < 0) {
    fprintf(stderr, "usage: vrnworker -worker-fd=N | -listen=ADDR:PORT -secretfile=PATH | -mpi [MPI options]\n");
    return 2;
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_cancel;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);

  WorkerState w;
  int st = worker_open(&w);
  if (st != 0) {
    fprintf(stderr, "vrnworker: the environment could not be opened (%d)\n", st);
    return 3;
  }
  st = worker_serve(&w, fd);
  worker_close(&w);
  close(fd);
  return st == 0 ? 0 : 4;
}
