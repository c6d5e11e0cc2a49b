// iodev: the plain devices of the stream layer and the public device functions.
//
// Stream devices are IoStream records with a tail of their own:
//   plain file / FILE handle  -> the FILE (closed at the end only when opened here)
//   memory reader             -> the caller's data, read position and length
//   string sink               -> the caller's function and handle
//   delegating device         -> the caller's vrniodevice, each slot passed on
// Public devices (PublicIoDevice) serve callers who hand a device to the writers:
// a FILE handle, a file opened by name, a reader over a caller's buffer, or a
// writer into a buffer that grows (1,024 bytes first, then at least doubling).
#include "io/iodev.h"

#include <cstring>

#include "runtime/mem.h"

namespace {

// ---- stream device records ----

struct FileStream {
  // The stream layer holds an IoStream pointer and the slots cast it back to this type, so base
  // has to stay the first member. The same holds for the three records below.
  IoStream base;   // stream record
  FILE *fp;        // the file (owned for target kind 1)
};

// The record comes zeroed from io_dev_alloc_stream, so pos starts at 0 without being set. The data
// is borrowed and must stay valid for as long as the stream is read.
struct MemoryStream {
  IoStream base;                 // stream record
  const unsigned char *data;     // caller's data (not copied)
  int64_t pos;                   // read position
  int64_t len;                   // length of the data
};

struct FunctionStream {
  IoStream base;       // stream record
  IoStringFunc func;   // caller's string function
  void *handle;        // its handle
};

struct DelegateStream {
  IoStream base;       // stream record
  vrniodevice *dev;    // caller's device
};

// ---- plain file and FILE handle ----

FILE *file_of(IoStream *s) { return reinterpret_cast<FileStream *>(s)->fp; }

int file_eof(IoStream *s) { return std::feof(file_of(s)); }
int file_error(IoStream *s) { return std::ferror(file_of(s)); }
int file_rewind(IoStream *s) {
  std::rewind(file_of(s));
  return 0;
}
int file_flush(IoStream *s) { return std::fflush(file_of(s)); }
int file_putc(int c, IoStream *s) { return std::fputc(c, file_of(s)); }
int file_puts(const char *text, IoStream *s) { return std::fputs(text, file_of(s)); }
// An element size of 1 makes the result a byte count, so a read that hits the end early reports
// exactly the bytes delivered. file_write counts the same way.
size_t file_read(void *buf, size_t len, IoStream *s) { return std::fread(buf, 1, len, file_of(s)); }
size_t file_write(const void *data, size_t len, IoStream *s) {
  return std::fwrite(data, 1, len, file_of(s));
}
// Frees the record even when fclose fails, so a caller that gets 1426 must not use or close the
// stream again. A FILE handed in by the caller stays open and is not flushed here.
int file_close(Allocator *a, IoStream **s_p) {
  IoStream *s = *s_p;
  int status = 0;
  FileStream *f = reinterpret_cast<FileStream *>(s);
  if (s->target_kind == IO_TARGET_FILE_NAME && f->fp) {
    if (std::fclose(f->fp) != 0) status = 1426;
  }
  f->fp = nullptr;
  io_dev_free_stream(a, s_p);
  return status;
}

// The slot order is eof, error, rewind, flush, close, putc, puts, read, write. The tables below
// follow it by position, so a slot moved in IoDeviceOps has to move in each of them.
const IoDeviceOps kFileOps = {file_eof,  file_error, file_rewind, file_flush, file_close,
                              file_putc, file_puts,  file_read,   file_write};

// ---- memory reader ----

MemoryStream *mem_of(IoStream *s) { return reinterpret_cast<MemoryStream *>(s); }

// True as soon as the last byte has been delivered, whereas feof turns true only after a read has
// run into the end.
int memrd_eof(IoStream *s) { return mem_of(s)->pos >= mem_of(s)->len; }
int memrd_error(IoStream *) { return 0; }
int memrd_rewind(IoStream *s) {
  mem_of(s)->pos = 0;
  return 0;
}
// Hands out at most what is left and advances pos by that amount. With len 10, pos 8 and a request
// for 5 bytes it copies 2 and leaves pos at 10; the next call returns 0.
size_t memrd_read(void *buf, size_t len, IoStream *s) {
  MemoryStream *m = mem_of(s);
  int64_t left = m->len - m->pos;
  if (left <= 0 || len == 0) return 0;
  // left is positive here, so the cast to unsigned keeps its value; comparing in 64 bits also
  // avoids cutting left down before it is known to fit.
  size_t n = static_cast<uint64_t>(left) < len ? static_cast<size_t>(left) : len;
  std::memcpy(buf, m->data + m->pos, n);
  m->pos += static_cast<int64_t>(n);
  return n;
}
// Close for devices that own nothing beyond the record and its buffer. The caller's data or handle
// is left alone, and the result is always 0.
int plain_close(Allocator *a, IoStream **s_p) {
  io_dev_free_stream(a, s_p);
  return 0;
}

// A reader has no flush, putc, puts or write, and those slots are null. Whoever calls through the
// table has to test a slot before using it.
const IoDeviceOps kMemoryOps = {memrd_eof, memrd_error, memrd_rewind, nullptr,   plain_close,
                                nullptr,   nullptr,     memrd_read,   nullptr};

// ---- string sink ----

int sink_flush(IoStream *) { return 0; }
// The text goes to the function as it is, without being copied. Nothing comes back from the
// function, so the result is 0 whatever it does, and also when there is no function.
int sink_puts(const char *text, IoStream *s) {
  FunctionStream *f = reinterpret_cast<FunctionStream *>(s);
  if (f->func) f->func(f->handle, text);
  return 0;
}

// The sink takes whole strings only: apart from flush, puts and close its slots are null.
const IoDeviceOps kFunctionOps = {nullptr, nullptr,   nullptr, sink_flush, plain_close,
                                  nullptr, sink_puts, nullptr, nullptr};

// ---- delegating device ----

vrniodevice *dev_of(IoStream *s) { return reinterpret_cast<DelegateStream *>(s)->dev; }

// The caller may leave slots of the device null. A missing eof, rewind, flush, putc or puts gives
// -1, a missing read or write gives 0 bytes, and a missing error slot counts as no error. For eof
// the -1 is nonzero, so it reads as end of data.
int dlg_eof(IoStream *s) {
  vrniodevice *d = dev_of(s);
  return d->vrniodev_eof ? d->vrniodev_eof(d) : -1;
}
int dlg_error(IoStream *s) {
  vrniodevice *d = dev_of(s);
  return d->vrniodev_error ? d->vrniodev_error(d) : 0;
}
int dlg_rewind(IoStream *s) {
  vrniodevice *d = dev_of(s);
  return d->vrniodev_rewind ? d->vrniodev_rewind(d) : -1;
}
int dlg_flush(IoStream *s) {
  vrniodevice *d = dev_of(s);
  return d->vrniodev_flush ? d->vrniodev_flush(d) : -1;
}
int dlg_putc(int c, IoStream *s) {
  vrniodevice *d = dev_of(s);
  return d->vrniodev_putc ? d->vrniodev_putc(c, d) : -1;
}
int dlg_puts(const char *text, IoStream *s) {
  vrniodevice *d = dev_of(s);
  return d->vrniodev_puts ? d->vrniodev_puts(text, d) : -1;
}
size_t dlg_read(void *buf, size_t len, IoStream *s) {
  vrniodevice *d = dev_of(s);
  return d->vrniodev_read ? d->vrniodev_read(buf, len, d) : 0;
}
size_t dlg_write(const void *data, size_t len, IoStream *s) {
  vrniodevice *d = dev_of(s);
  return d->vrniodev_write ? d->vrniodev_write(data, len, d) : 0;
}
// The caller's close reports failure by a nonzero result; the stream layer gets
// 1426 for it (and for a device without close).  The record is freed either way.
int dlg_close(Allocator *a, IoStream **s_p) {
  vrniodevice *d = dev_of(*s_p);
  int status = 1426;
  if (d && d->vrniodev_close) status = d->vrniodev_close(d) == 0 ? 0 : 1426;
  // Only the stream record goes; the vrniodevice belongs to the caller and is not freed here.
  io_dev_free_stream(a, s_p);
  return status;
}

const IoDeviceOps kDelegateOps = {dlg_eof,  dlg_error, dlg_rewind, dlg_flush, dlg_close,
                                  dlg_putc, dlg_puts,  dlg_read,   dlg_write};

// ---- public devices ----

PublicIoDevice *pub_of(vrniodevice *d) { return reinterpret_cast<PublicIoDevice *>(d); }
// Both file kinds keep their FILE in handle, and pf_close clears it. A null result therefore means
// a closed device, which is why each pf_ function tests it before calling stdio.
FILE *pub_file(vrniodevice *d) { return static_cast<FILE *>(pub_of(d)->handle); }

// A closed device reports both end of file and error, so a loop that reads until either one stops.
int pf_eof(vrniodevice *d) { return pub_file(d) ? (std::feof(pub_file(d)) ? 1 : 0) : 1; }
int pf_error(vrniodevice *d) { return pub_file(d) ? (std::ferror(pub_file(d)) ? 1 : 0) : 1; }
int pf_rewind(vrniodevice *d) {
  if (!pub_file(d)) return -1;
  std::rewind(pub_file(d));
  return 0;
}
int pf_flush(vrniodevice *d) {
  if (!pub_file(d)) return -1;
  return std::fflush(pub_file(d)) != 0 ? -1 : 0;
}
// Closes the FILE only when it was opened by name; one passed in by the caller is merely let go. A
// second call finds no FILE and returns -1.
int pf_close(vrniodevice *d) {
  PublicIoDevice *p = pub_of(d);
  FILE *fp = pub_file(d);
  if (!fp) return -1;
  // The handle is cleared before fclose because the FILE may not be touched again even when fclose
  // fails.
  p->handle = nullptr;
  if (p->kind == IODEV_KIND_FILE && std::fclose(fp) != 0) return -1;
  return 0;
}
int pf_putc(int c, vrniodevice *d) {
  if (!pub_file(d)) return -1;
  return std::fputc(c, pub_file(d)) == EOF ? -1 : c;
}
int pf_puts(const char *text, vrniodevice *d) {
  if (!pub_file(d)) return -1;
  return std::fputs(text, pub_file(d));
}
size_t pf_read(void *buf, size_t len, vrniodevice *d) {
  return pub_file(d) ? std::fread(buf, 1, len, pub_file(d)) : 0;
}
size_t pf_write(const void *data, size_t len, vrniodevice *d) {
  return pub_file(d) ? std::fwrite(data, 1, len, pub_file(d)) : 0;
}

// Once a memory device has set error it stays set: reads and writes deliver nothing, and flush and
// close return -1, until pm_rewind clears it.
int pm_error(vrniodevice *d) { return pub_of(d)->error ? 1 : 0; }
int pm_flush(vrniodevice *d) { return pub_of(d)->error ? -1 : 0; }
// Releases nothing, so a writer's bytes can still be fetched after this slot has run; iodev_close
// is what frees them.
int pm_close(vrniodevice *d) { return pub_of(d)->error ? -1 : 0; }
// For a writer this discards the content but keeps the block and its capacity: iodev_memory_length
// drops to 0 and the next write starts over the old bytes.
int pm_rewind(vrniodevice *d) {
  pub_of(d)->pos = 0;
  pub_of(d)->error = 0;
  return 0;
}
int pmr_eof(vrniodevice *d) { return pub_of(d)->pos >= pub_of(d)->len ? 1 : 0; }
size_t pmr_read(void *buf, size_t len, vrniodevice *d) {
  PublicIoDevice *p = pub_of(d);
  if (p->error) return 0;
  int64_t left = p->len - p->pos;
  if (left <= 0 || len == 0) return 0;
  size_t n = static_cast<uint64_t>(left) < len ? static_cast<size_t>(left) : len;
  std::memcpy(buf, static_cast<const unsigned char *>(p->handle) + p->pos, n);
  p->pos += static_cast<int64_t>(n);
  return n;
}
int pmw_eof(vrniodevice *) { return 0; }

// Makes room for add more bytes in a memory writer; false (error 1001) on failure.
bool pmw_grow(PublicIoDevice *p, size_t add) {
  // This test comes first so that an earlier failure also stops a write that would fit, or one of
  // 0 bytes.
  if (p->error) return false;
  // For a writer pos is the number of bytes written and len the capacity of wbuf. The sum is
  // unsigned, so an overflow wraps to a value below pos, which the next test catches.
  uint64_t need = static_cast<uint64_t>(p->pos) + add;
  if (need < static_cast<uint64_t>(p->pos)) {
    p->error = 1001;
    return false;
  }
  if (need <= static_cast<uint64_t>(p->len)) return true;
  uint64_t cap;
  // Reached only while nothing is allocated, since any block is at least 1,024 bytes long. A first
  // write of 10 bytes gets 1,024.
  if (need < 1024) {
    cap = 1024;
  } else {
    // Doubling keeps the number of reallocations small when many short pieces are written. With
    // capacity 1,024 and pos 1,000, adding 100 needs 1,100 and gives 2,048, while adding 5,000
    // needs 6,000 and gives exactly 6,000.
    uint64_t twice = static_cast<uint64_t>(p->len) * 2;
    cap = twice > need ? twice : need;
  }
  Allocator *a = mem_default_allocator();
  void *nb = p->wbuf ? mem_realloc(a, p->wbuf, cap) : mem_alloc(a, cap);
  if (!nb) {
    p->error = 1001;
    return false;
  }
  // The block may have moved, so a pointer obtained earlier from iodev_memory_data is no longer
  // valid after a write that grows the buffer.
  p->wbuf = static_cast<unsigned char *>(nb);
  p->len = static_cast<int64_t>(cap);
  return true;
}
int pmw_putc(int c, vrniodevice *d) {
  PublicIoDevice *p = pub_of(d);
  if (!pmw_grow(p, 1)) return -1;
  p->wbuf[p->pos++] = static_cast<unsigned char>(c);
  return 0;
}
int pmw_puts(const char *text, vrniodevice *d) {
  PublicIoDevice *p = pub_of(d);
  // A null text counts as empty. Nothing is copied then, which matters because wbuf may still be
  // null, but the call still fails if an error is pending.
  size_t n = text ? std::strlen(text) : 0;
  if (!pmw_grow(p, n)) return -1;
  // Only the characters are stored, without the terminating NUL, so successive strings join up and
  // the content is not a C string.
  if (n) std::memcpy(p->wbuf + p->pos, text, n);
  p->pos += static_cast<int64_t>(n);
  return 1;
}
size_t pmw_write(const void *data, size_t len, vrniodevice *d) {
  PublicIoDevice *p = pub_of(d);
  if (!pmw_grow(p, len)) return 0;
  if (len) std::memcpy(p->wbuf + p->pos, data, len);
  p->pos += static_cast<int64_t>(len);
  return len;
}

// Only the two low bits choose the direction; higher bits of mode are ignored here and in the
// creators.
bool mode_ok(int mode) {
  int m = mode & 3;
  return m == IODEV_MODE_READ || m == IODEV_MODE_WRITE;
}

// A zeroed public device of the given kind holding the FILE, with the slots of the
// direction; null when it cannot be allocated.
PublicIoDevice *new_file_device(FILE *fp, int mode, int32_t kind) {
  // Public devices take their memory from the default allocator, and iodev_close frees through the
  // same one; the two have to stay in step.
  PublicIoDevice *p = static_cast<PublicIoDevice *>(mem_calloc(mem_default_allocator(), 1, sizeof(PublicIoDevice)));
  if (!p) return nullptr;
  p->kind = kind;
  p->handle = fp;
  // Callers receive the address of ops and pub_of casts it back to the whole record, so ops has to
  // be the first member of PublicIoDevice.
  p->ops.vrniodev_eof = pf_eof;
  p->ops.vrniodev_error = pf_error;
  p->ops.vrniodev_rewind = pf_rewind;
  p->ops.vrniodev_flush = pf_flush;
  p->ops.vrniodev_close = pf_close;
  // Slots of the other direction stay null from the zeroed allocation, so a reader offers no write
  // functions and a writer no read.
  if ((mode & 3) == IODEV_MODE_READ) {
    p->ops.vrniodev_read = pf_read;
  } else {
    p->ops.vrniodev_putc = pf_putc;
    p->ops.vrniodev_puts = pf_puts;
    p->ops.vrniodev_write = pf_write;
  }
  return p;
}

}  // namespace

// ---- shared record handling ----

int io_dev_alloc_stream(Allocator *a, size_t record_size, const IoDeviceOps *ops, int32_t target_kind,
                        int32_t family, int64_t buffer_size, IoStream **out) {
  *out = nullptr;
  // Guarantees room for the common fields even if a device passes too small a size. The whole
  // record, tail included, is zeroed, and creators set only the fields that differ from zero.
  if (record_size < sizeof(IoStream)) record_size = sizeof(IoStream);
  IoStream *s = static_cast<IoStream *>(mem_calloc(a, 1, record_size));
  if (!s) return 1001;
  // A size of 0 or less becomes 1, so the device has a real buffer and dev_size is never below 1.
  if (buffer_size < 1) buffer_size = 1;
  s->dev_buf = static_cast<unsigned char *>(mem_alloc(a, static_cast<size_t>(buffer_size)));
  if (!s->dev_buf) {
    mem_free(a, &s);
    return 1001;
  }
  s->ops = *ops;
  s->target_kind = target_kind;
  s->family = family;
  s->dev_size = buffer_size;
  // Remembered so that io_dev_free_stream can release the record when it is called without an
  // allocator.
  s->allocator = a;
  *out = s;
  return 0;
}

// Releases memory only: the FILE or caller's device behind the stream is the business of the close
// slot. A null argument or an already null stream does nothing.
void io_dev_free_stream(Allocator *a, IoStream **s_p) {
  if (!s_p || !*s_p) return;
  IoStream *s = *s_p;
  // The allocator and the buffer pointer both live in the record, so they are used before the
  // record itself is freed.
  if (!a) a = s->allocator;
  mem_free(a, &s->dev_buf);
  mem_free(a, s_p);
}

// ---- creators of the plain stream devices ----

int io_dev_open_file(Allocator *a, const char *name, const char *mode, int64_t buffer_size, IoStream **out) {
  *out = nullptr;
  bool reading = mode && mode[0] == 'r';
  // A null name or mode takes the same path as a failed fopen: 1423 when mode begins with 'r',
  // otherwise 1422, also for a null mode.
  FILE *fp = (name && mode) ? std::fopen(name, mode) : nullptr;
  if (!fp) return reading ? 1423 : 1422;
  IoStream *s;
  int status = io_dev_alloc_stream(a, sizeof(FileStream), &kFileOps, IO_TARGET_FILE_NAME, IO_FAMILY_PLAIN,
                                   buffer_size, &s);
  if (status) {
    // Until the record exists nothing else owns the FILE, so it has to be closed here or it would
    // leak.
    std::fclose(fp);
    return status;
  }
  reinterpret_cast<FileStream *>(s)->fp = fp;
  *out = s;
  return 0;
}

int io_dev_open_handle(Allocator *a, FILE *fp, int64_t buffer_size, IoStream **out) {
  IoStream *s;
  int status = io_dev_alloc_stream(a, sizeof(FileStream), &kFileOps, IO_TARGET_FILE_HANDLE, IO_FAMILY_PLAIN,
                                   buffer_size, &s);
  if (status) return status;
  reinterpret_cast<FileStream *>(s)->fp = fp;
  *out = s;
  return 0;
}

int io_dev_open_memory(Allocator *a, const void *data, int64_t length, int64_t buffer_size, IoStream **out) {
  IoStream *s;
  int status = io_dev_alloc_stream(a, sizeof(MemoryStream), &kMemoryOps, IO_TARGET_MEMORY, IO_FAMILY_PLAIN,
                                   buffer_size, &s);
  if (status) return status;
  MemoryStream *m = reinterpret_cast<MemoryStream *>(s);
  m->data = static_cast<const unsigned char *>(data);
  // Null data or a length of 0 or less gives an empty stream that is at its end from the start, so
  // memrd_read never copies from a null pointer.
  m->len = (data && length > 0) ? length : 0;
  *out = s;
  return 0;
}

int io_dev_open_function(Allocator *a, IoStringFunc func, void *handle, int64_t buffer_size, IoStream **out) {
  IoStream *s;
  int status = io_dev_alloc_stream(a, sizeof(FunctionStream), &kFunctionOps, IO_TARGET_FUNCTION,
                                   IO_FAMILY_PLAIN, buffer_size, &s);
  if (status) return status;
  FunctionStream *f = reinterpret_cast<FunctionStream *>(s);
  f->func = func;
  f->handle = handle;
  *out = s;
  return 0;
}

int io_dev_open_delegate(Allocator *a, vrniodevice *dev, int64_t buffer_size, IoStream **out) {
  *out = nullptr;
  // Refused here because all the delegating slots except close use the device without a null test.
  if (!dev) return 1004;
  IoStream *s;
  int status = io_dev_alloc_stream(a, sizeof(DelegateStream), &kDelegateOps, IO_TARGET_DEVICE, IO_FAMILY_PLAIN,
                                   buffer_size, &s);
  if (status) return status;
  reinterpret_cast<DelegateStream *>(s)->dev = dev;
  *out = s;
  return 0;
}

FILE *io_dev_file_handle(const IoStream *s) {
  // Both family and target kind must match before the cast, because only then is the tail of the
  // record known to be a FileStream.
  if (!s || s->family != IO_FAMILY_PLAIN) return nullptr;
  if (s->target_kind != IO_TARGET_FILE_NAME && s->target_kind != IO_TARGET_FILE_HANDLE) return nullptr;
  return reinterpret_cast<const FileStream *>(s)->fp;
}

// Tells whether the stream is a sink for exactly this pair; the same function with another handle
// does not match.
bool io_dev_function_matches(const IoStream *s, IoStringFunc func, void *handle) {
  if (!s || s->target_kind != IO_TARGET_FUNCTION || s->family != IO_FAMILY_PLAIN) return false;
  const FunctionStream *f = reinterpret_cast<const FunctionStream *>(s);
  return f->func == func && f->handle == handle;
}

// ---- public device functions ----

int iodev_open_stream(FILE *fp, int mode, vrniodevice **out) {
  // Arguments are checked before anything is allocated, and *out is left untouched on each
  // failure.
  if (!fp || !out || !mode_ok(mode)) return 1003;
  PublicIoDevice *p = new_file_device(fp, mode, IODEV_KIND_HANDLE);
  if (!p) return 1001;
  *out = &p->ops;
  return 0;
}

int iodev_open_file(const char *name, int mode, vrniodevice **out) {
  if (!name || !out || !mode_ok(mode)) return 1003;
  bool reading = (mode & 3) == IODEV_MODE_READ;
  // Opening for writing empties an existing file at once, even if the device record then cannot be
  // allocated.
  FILE *fp = std::fopen(name, reading ? "r" : "w");
  if (!fp) return reading ? 1423 : 1422;
  PublicIoDevice *p = new_file_device(fp, mode, IODEV_KIND_FILE);
  if (!p) {
    std::fclose(fp);
    return 1001;
  }
  *out = &p->ops;
  return 0;
}

int iodev_open_memory(const void *buf, uint64_t length, int mode, vrniodevice **out) {
  if (!out || !mode_ok(mode)) return 1003;
  bool reading = (mode & 3) == IODEV_MODE_READ;
  // A null buffer is accepted for reading only with length 0, which gives a device at its end. For
  // writing, buf and length are ignored, as the device makes its own buffer on the first write.
  if (reading && !buf && length != 0) return 1003;
  // Positions are kept as signed 64-bit values, so a longer length would turn negative in the cast
  // below.
  if (reading && length > static_cast<uint64_t>(INT64_MAX)) return 1003;
  PublicIoDevice *p = static_cast<PublicIoDevice *>(mem_calloc(mem_default_allocator(), 1, sizeof(PublicIoDevice)));
  if (!p) return 1001;
  p->ops.vrniodev_error = pm_error;
  p->ops.vrniodev_rewind = pm_rewind;
  p->ops.vrniodev_flush = pm_flush;
  p->ops.vrniodev_close = pm_close;
  if (reading) {
    p->kind = IODEV_KIND_MEMORY_READER;
    // The const is dropped only to fit the shared handle field; pmr_read casts it back and just
    // reads. The buffer is not copied and has to outlive the device.
    p->handle = const_cast<void *>(buf);
    p->len = static_cast<int64_t>(length);
    p->ops.vrniodev_eof = pmr_eof;
    p->ops.vrniodev_read = pmr_read;
  } else {
    p->kind = IODEV_KIND_MEMORY_WRITER;
    p->ops.vrniodev_eof = pmw_eof;
    p->ops.vrniodev_putc = pmw_putc;
    p->ops.vrniodev_puts = pmw_puts;
    p->ops.vrniodev_write = pmw_write;
  }
  *out = &p->ops;
  return 0;
}

// A reader gives its full length wherever the read position is; a writer gives the bytes written
// since the start or the last rewind, not its capacity. Other kinds give 0.
uint64_t iodev_memory_length(vrniodevice *dev) {
  if (!dev) return 0;
  PublicIoDevice *p = pub_of(dev);
  if (p->kind == IODEV_KIND_MEMORY_READER) return static_cast<uint64_t>(p->len);
  if (p->kind == IODEV_KIND_MEMORY_WRITER) return static_cast<uint64_t>(p->pos);
  return 0;
}

// A writer's block stays owned by the device and is null until the first byte is written. Copy
// what is needed before iodev_close, which frees it.
void *iodev_memory_data(vrniodevice *dev) {
  if (!dev) return nullptr;
  PublicIoDevice *p = pub_of(dev);
  if (p->kind == IODEV_KIND_MEMORY_READER) return p->handle;
  if (p->kind == IODEV_KIND_MEMORY_WRITER) return p->wbuf;
  return nullptr;
}

// Runs the close slot, frees the record and clears the caller's pointer, so a second call does
// nothing. The result is 0 even if the close slot fails; a caller who needs that status has to
// call the slot itself first.
int iodev_close(vrniodevice **dev_p) {
  if (!dev_p || !*dev_p) return 0;
  PublicIoDevice *p = pub_of(*dev_p);
  Allocator *a = mem_default_allocator();
  switch (p->kind) {
    case IODEV_KIND_HANDLE:
    case IODEV_KIND_FILE:
    case IODEV_KIND_MEMORY_READER:
      if (p->ops.vrniodev_close) p->ops.vrniodev_close(&p->ops);
      break;
    case IODEV_KIND_MEMORY_WRITER:
      if (p->ops.vrniodev_close) p->ops.vrniodev_close(&p->ops);
      // Has to happen before the record is freed, since wbuf is reached through it. A reader's
      // buffer belongs to the caller and is left alone.
      mem_free(a, &p->wbuf);
      break;
    default:
      break;
  }
  mem_free(a, &p);
  *dev_p = nullptr;
  return 0;
}
