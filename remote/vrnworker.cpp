// vrnworker: a worker process of the remote-object layer.  Started by the
// process transport with "-worker-fd=N" (its end of a socket pair on
// descriptor N), it opens a local environment and serves the request frames
// until the stop request or the end of the stream.  SIGUSR1 asks the
// optimization in progress to stop.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "remote/serve.h"

namespace {

void on_cancel(int) { vrnremote::worker_cancel_flag = 1; }

}  // namespace

int main(int argc, char **argv) {
  int fd = -1;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "-worker-fd=", 11) == 0) {
      char *end = nullptr;
      long v = strtol(argv[i] + 11, &end, 10);
      if (end && *end == '\0' && v >= 0 && v < 65536) fd = static_cast<int>(v);
    }
  }
  if (fd < 0) {
    fprintf(stderr, "vrnworker: started without -worker-fd=N\n");
    return 2;
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_cancel;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  vrnremote::WorkerState w;
  int st = vrnremote::worker_open(&w);
  if (st != 0) {
    fprintf(stderr, "vrnworker: the environment could not be opened (%d)\n", st);
    return 3;
  }
  st = vrnremote::worker_serve(&w, fd);
  vrnremote::worker_close(&w);
  close(fd);
  return st == 0 ? 0 : 4;
}
