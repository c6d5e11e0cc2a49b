// serve: the worker side of the frames.  A worker holds one local environment
// and at most one problem (id 1); it answers each request frame with one reply
// frame and ends on the stop request or when its peer closes the socket.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remote/wire.h"
#include "virnolib.h"

namespace vrnremote {

struct WorkerRun;
struct WorkerEcho;

struct WorkerState {
  VRNENVptr env = nullptr;     // the worker's local environment
  VRNLPptr lp = nullptr;       // its problem (id WORKER_PROBLEM_ID) or null
  bool allow_files = true;     // false: requests naming files (file reads, the log file, string
                               // parameters) are refused with 1811
  bool stopped = false;        // set by the stop request
  std::string image_dir;       // the private folder of the published images ("" until the first)
  std::vector<std::string> images;   // names of the published images, each a file in image_dir
  WorkerRun *run = nullptr;    // the budgeted runs (runs.h), made at the first run request
  WorkerEcho *echo = nullptr;  // the function destinations of its channels and the messages waiting to go,
                               // or null until the first destination
};

constexpr int32_t WORKER_PROBLEM_ID = 1;   // the id of the worker's problem

// Opens the worker's environment: 0 or the status of the open.
int worker_open(WorkerState *w);
// Frees the problem, closes the environment and removes the published images.
void worker_close(WorkerState *w);

// Answers one request payload: the reply payload goes into *reply.  The result
// is the reply's status; a request that fails a check of its fields (unknown
// operation, an id that names no problem, a field cut short or out of range,
// trailing bytes) is answered with 1812 and changes nothing.
int worker_answer(WorkerState *w, const unsigned char *request, int64_t length,
                  std::vector<unsigned char> *reply);

// Sends one frame of the worker on fd: first the channel messages its function
// destinations took since the last frame, then the frame itself, none of them
// split by another thread's frame.  0, or the failure of wire_send.
int worker_send(WorkerState *w, int fd, const std::vector<unsigned char> &frame);

// Serves requests on fd until the stop request or the end of the stream;
// 0 after a stop or an orderly end, else the status that ended it.  The run
// requests (runs.h) are served there too.
int worker_serve(WorkerState *w, int fd);

// While one is open on a thread, what the worker's error channel prints on that
// thread reaches none of the handle's function destinations: the queries the
// layer makes for its own run protocol (a progress report, the start of a run)
// answer the layer, and one that fails is no error of the caller's.
struct WorkerQuietErrors {
  WorkerQuietErrors();
  ~WorkerQuietErrors();
  WorkerQuietErrors(const WorkerQuietErrors &) = delete;
  WorkerQuietErrors &operator=(const WorkerQuietErrors &) = delete;
};

// Set by the worker's cancel signal; the environment's terminate flag.
extern volatile int worker_cancel_flag;

}  // namespace vrnremote
