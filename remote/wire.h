// wire: the frames between a worker handle and its worker process.
//
// A frame is a 4-byte big-endian length n (1 <= n <= WIRE_FRAME_MAX) followed by
// n payload bytes written with the engine's serializer (big-endian values, no
// tags).  A request payload is the operation code (int), the problem id (int; 0
// names no problem) and the operation's arguments; a reply payload is the
// status (int) and the operation's results.  A text travels as its length (int,
// -1 for none, at most WIRE_TEXT_MAX) and its bytes without the terminating zero.
// Objects travel as small integer ids that the worker looks up in its own
// table: no address ever crosses a frame.  Every field is checked against the
// bytes left and its own range before it is used; a frame that fails a check is
// refused with 1812 ("Protocol error.").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "virnolib.h"

namespace vrnremote {

constexpr uint32_t WIRE_FRAME_MAX = 1u << 28;   // bytes of the largest payload
constexpr int32_t WIRE_TEXT_MAX = 1 << 16;      // bytes of the longest text
constexpr int WIRE_PROTOCOL_ERROR = 1812;       // "Protocol error."
constexpr int WIRE_OS_ERROR = 1813;             // "Unspecified operating system error."
constexpr int32_t WIRE_VERSION = 1;              // the frames' version, answered to the hello

// Operation codes of the requests.
enum WireOp : int32_t {
  OP_STOP = 1,            // end the worker; reply: status
  OP_CREATEPROB = 2,      // text name; reply: status, problem id
  OP_FREEPROB = 3,        // reply: status
  OP_READCOPYPROB = 4,    // text file name, text file type (or none); reply: status
  OP_LPOPT = 5,           // reply: status
  OP_MIPOPT = 6,          // reply: status
  OP_GETOBJVAL = 7,       // reply: status, double
  OP_GETSTAT = 8,         // reply: status (the solution status)
  OP_GETX = 9,            // int begin, int end; reply: status, int n, n doubles
  OP_GETNUMCOLS = 10,     // reply: status (the count)
  OP_GETNUMROWS = 11,     // reply: status (the count)
  OP_SETINTPARAM = 12,    // int which, int value; reply: status
  OP_SETLONGPARAM = 13,   // int which, long value; reply: status
  OP_SETDBLPARAM = 14,    // int which, double value; reply: status
  OP_GETINTPARAM = 15,    // int which; reply: status, int
  OP_GETLONGPARAM = 16,   // int which; reply: status, long
  OP_GETDBLPARAM = 17,    // int which; reply: status, double
  OP_SETDEFAULTS = 18,    // reply: status
  OP_SETLOGFILENAME = 19, // text file name (or none); reply: status
  OP_GETBESTOBJVAL = 20,  // reply: status, double
  OP_GETNODECNT = 21,     // reply: status, long
  OP_GETMIPRELGAP = 22,   // reply: status, double
  OP_HELLO = 23,          // reply: status, the worker's WIRE_VERSION
  OP_SETSTRPARAM = 24,    // int which, text value; reply: status
  OP_GETSTRPARAM = 25,    // int which; reply: status, text (shorter than VRN_STR_PARAM_MAX)
  OP_PUBLISH = 26,        // text name, long n, n bytes; reply: status
  OP_ADDFUNCDEST = 27,    // int channel kind (0 results .. 3 log), int destination id; reply: status
  OP_DELFUNCDEST = 28,    // int destination id; reply: status
  OP_LAST = 28
};
// Requests from OP_GEN_FIRST to OP_GEN_LAST (remote_gen_ops.h) are generated
// from the operation catalogue (autosrc/gen_remote.py).

// A frame from the worker whose payload starts with this int is no reply but a
// channel message: int destination id, text.  The worker sends the messages a
// request's run printed right before the frame it answers with; the handle
// hands them to the function destinations as it reads them.
constexpr int32_t WIRE_MESSAGE = INT32_MIN;

// A payload being written: the engine's serializer, whose first failure is kept.
class WireWriter {
 public:
  WireWriter();
  ~WireWriter();
  WireWriter(const WireWriter &) = delete;
  WireWriter &operator=(const WireWriter &) = delete;
  void put_int(int32_t v);
  void put_long(int64_t v);
  void put_double(double v);
  void put_doubles(int64_t n, const double *v);
  void put_bytes(int64_t n, const void *v);
  // A text, or none for null.
  void put_text(const char *s);
  // 0, or the first failure (1001 when out of memory).
  int status() const { return status_; }
  const void *data() const;
  int64_t length() const;

 private:
  VRNSERIALIZERptr ser_ = nullptr;   // the engine's serializer
  int status_ = 0;                   // first failure
};

// A payload being read: the engine's bounded deserializer over the caller's
// bytes.  A read past the end or a field out of range sets the reader failed
// (1812) and every later read fails too.
class WireReader {
 public:
  WireReader(const void *data, int64_t size);
  ~WireReader();
  WireReader(const WireReader &) = delete;
  WireReader &operator=(const WireReader &) = delete;
  bool get_int(int32_t *v);
  bool get_long(int64_t *v);
  bool get_double(double *v);
  // n doubles; n must be at most the values the bytes left can hold.
  bool get_doubles(int64_t n, double *v);
  // n bytes; n must be at most the bytes left.
  bool get_bytes(int64_t n, void *v);
  // A text (length -1 .. WIRE_TEXT_MAX); *present is false for none.
  bool get_text(std::string *s, bool *present);
  // Bytes not read yet.
  int64_t left() const;
  // True once every byte is read and nothing failed.
  bool done() const { return ok_ && left() == 0; }
  bool ok() const { return ok_; }

 private:
  VRNDESERIALIZERptr deser_ = nullptr;   // the engine's deserializer
  bool ok_ = false;                      // no read failed so far
};

// Writes one frame: 0, or 1813 when the descriptor fails (a closed peer
// included; SIGPIPE is never raised).  With `alive`, a write the peer takes
// no bytes of wakes every poll_ms milliseconds and asks alive(ctx) whether the
// peer still lives (1813 when not); without, it waits as long as it takes.
int wire_send(int fd, const void *payload, int64_t length, int poll_ms = 0, bool (*alive)(void *) = nullptr,
              void *ctx = nullptr);

// Reads one frame of at most `limit` payload bytes into *payload.  While it
// waits it wakes every poll_ms milliseconds and asks alive(ctx) whether the
// peer still lives (null: no check).  0; 1812 for a length out of range; 1813
// for an end of file, a descriptor failure or a peer that died.
int wire_receive(int fd, std::vector<unsigned char> *payload, int poll_ms, bool (*alive)(void *),
                 void *ctx, uint32_t limit = WIRE_FRAME_MAX);

}  // namespace vrnremote
