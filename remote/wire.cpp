// wire: frame input and output over a stream socket, and the checked payload
// reader and writer on the engine's serializer.
#include "remote/wire.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vrnremote {

WireWriter::WireWriter() {
  if (VRNserializercreate(&ser_) != 0) {
    ser_ = nullptr;
    status_ = 1001;
  }
}

WireWriter::~WireWriter() { VRNserializerdestroy(ser_); }

void WireWriter::put_int(int32_t v) {
  if (status_ == 0) status_ = ser_->addint(ser_, v);
}
void WireWriter::put_long(int64_t v) {
  if (status_ == 0) status_ = ser_->addlong(ser_, v);
}
void WireWriter::put_double(double v) {
  if (status_ == 0) status_ = ser_->adddouble(ser_, v);
}
void WireWriter::put_doubles(int64_t n, const double *v) {
  if (status_ == 0 && n > 0) status_ = ser_->adddoubles(ser_, n, v);
}
void WireWriter::put_bytes(int64_t n, const void *v) {
  if (status_ == 0 && n > 0) status_ = ser_->addbytes(ser_, n, static_cast<const VRNBYTE *>(v));
}
void WireWriter::put_text(const char *s) {
  if (!s) {
    put_int(-1);
    return;
  }
  size_t n = strlen(s);
  if (n > static_cast<size_t>(WIRE_TEXT_MAX)) {
    if (status_ == 0) status_ = WIRE_PROTOCOL_ERROR;
    return;
  }
  put_int(static_cast<int32_t>(n));
  if (status_ == 0 && n > 0)
    status_ = ser_->addbytes(ser_, static_cast<VRNLONG>(n), reinterpret_cast<const VRNBYTE *>(s));
}
const void *WireWriter::data() const { return ser_ ? VRNserializerpayload(ser_) : nullptr; }
int64_t WireWriter::length() const { return ser_ ? VRNserializerlength(ser_) : 0; }

WireReader::WireReader(const void *data, int64_t size) {
  // The deserializer refuses a null buffer even for no bytes: an empty payload
  // reads from a one-byte stand-in of size 0.
  static const unsigned char empty = 0;
  if (size < 0) return;
  ok_ = VRNdeserializercreate(&deser_, size, data ? data : &empty) == 0;
  if (!ok_) deser_ = nullptr;
}

WireReader::~WireReader() { VRNdeserializerdestroy(deser_); }

bool WireReader::get_int(int32_t *v) {
  if (ok_ && deser_->getint(deser_, v) != 0) ok_ = false;
  return ok_;
}
bool WireReader::get_long(int64_t *v) {
  VRNLONG x = 0;
  if (ok_ && deser_->getlong(deser_, &x) != 0) ok_ = false;
  if (ok_) *v = x;
  return ok_;
}
bool WireReader::get_double(double *v) {
  if (ok_ && deser_->getdouble(deser_, v) != 0) ok_ = false;
  return ok_;
}
bool WireReader::get_doubles(int64_t n, double *v) {
  if (!ok_) return false;
  if (n < 0 || n > left() / 8) {
    ok_ = false;
    return false;
  }
  if (n > 0 && deser_->getdoubles(deser_, n, v) != 0) ok_ = false;
  return ok_;
}
bool WireReader::get_bytes(int64_t n, void *v) {
  if (!ok_) return false;
  if (n < 0 || n > left()) {
    ok_ = false;
    return false;
  }
  if (n > 0 && deser_->getbytes(deser_, n, static_cast<VRNBYTE *>(v)) != 0) ok_ = false;
  return ok_;
}
bool WireReader::get_text(std::string *s, bool *present) {
  int32_t n = 0;
  if (!get_int(&n)) return false;
  if (n < -1 || n > WIRE_TEXT_MAX || n > left()) {
    ok_ = false;
    return false;
  }
  *present = n >= 0;
  s->assign(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0 && deser_->getbytes(deser_, n, reinterpret_cast<VRNBYTE *>(s->data())) != 0) ok_ = false;
  // A text holds no zero byte: it is handed on as a C string.
  if (ok_ && s->find('\0') != std::string::npos) ok_ = false;
  return ok_;
}
int64_t WireReader::left() const { return deser_ ? VRNdeserializerleft(deser_) : 0; }

namespace {

// Writes all bytes; false on any failure.  With `alive` the descriptor is
// written only when it takes bytes, and a peer that takes none for poll_ms
// milliseconds is asked after.
bool write_all(int fd, const unsigned char *p, size_t n, int poll_ms, bool (*alive)(void *), void *ctx) {
  while (n > 0) {
    if (alive) {
      struct pollfd pfd = {fd, POLLOUT, 0};
      int r = poll(&pfd, 1, poll_ms);
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (r == 0) {
        if (!alive(ctx)) return false;
        continue;
      }
    }
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL | (alive ? MSG_DONTWAIT : 0));
    if (w < 0) {
      if (errno == EINTR || (alive && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads exactly n bytes, waking every poll_ms to ask whether the peer lives:
// 0, or 1813.
int read_all(int fd, unsigned char *p, size_t n, int poll_ms, bool (*alive)(void *), void *ctx) {
  while (n > 0) {
    struct pollfd pfd = {fd, POLLIN, 0};
    int r = poll(&pfd, 1, alive ? poll_ms : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return WIRE_OS_ERROR;
    }
    if (r == 0) {
      if (alive && !alive(ctx)) return WIRE_OS_ERROR;
      continue;
    }
    ssize_t got = recv(fd, p, n, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return WIRE_OS_ERROR;
    }
    if (got == 0) return WIRE_OS_ERROR;   // the peer closed its end
    p += got;
    n -= static_cast<size_t>(got);
  }
  return 0;
}

}  // namespace

int wire_send(int fd, const void *payload, int64_t length, int poll_ms, bool (*alive)(void *), void *ctx) {
  if (length < 1 || static_cast<uint64_t>(length) > WIRE_FRAME_MAX) return WIRE_PROTOCOL_ERROR;
  uint32_t n = static_cast<uint32_t>(length);
  unsigned char head[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                           static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  if (!write_all(fd, head, 4, poll_ms, alive, ctx)) return WIRE_OS_ERROR;
  if (!write_all(fd, static_cast<const unsigned char *>(payload), n, poll_ms, alive, ctx)) return WIRE_OS_ERROR;
  return 0;
}

int wire_receive(int fd, std::vector<unsigned char> *payload, int poll_ms, bool (*alive)(void *),
                 void *ctx, uint32_t limit) {
  unsigned char head[4];
  int st = read_all(fd, head, 4, poll_ms, alive, ctx);
  if (st != 0) return st;
  uint32_t n = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) | (uint32_t{head[2]} << 8) |
               uint32_t{head[3]};
  if (n < 1 || n > WIRE_FRAME_MAX || n > limit) return WIRE_PROTOCOL_ERROR;
  // The payload grows with the bytes that really come, a step at a time, so
  // that a length word alone never makes a large block.
  constexpr size_t kStep = size_t{1} << 20;
  payload->clear();
  size_t have = 0;
  while (have < n) {
    size_t step = n - have < kStep ? n - have : kStep;
    payload->resize(have + step);
    st = read_all(fd, payload->data() + have, step, poll_ms, alive, ctx);
    if (st != 0) return st;
    have += step;
  }
  return 0;
}

}  // namespace vrnremote
