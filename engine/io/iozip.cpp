// iozip: gzip (zlib) and bzip2 (libbzip2) devices of the stream layer.
//
//   gzip file         zlib's gzip file interface; the name is tried with "", ".gz",
//                     ".GZ", ".z", ".Z" appended; reading accepts plain files too.
//   gzip memory       the caller's buffer read as the gzip file reader reads a
//                     file: gzip data member after member, any other data unchanged.
//   gzip writer       deflate (gzip header, window 31) onto a caller's device.
//   bzip2 file        libbzip2's stdio interface over a FILE opened here; the name
//                     is tried with "", ".bz2", ".BZ2" appended.
//   bzip2 memory      BZ2_bzDecompress over the caller's buffer.
//   bzip2 writer      BZ2_bzCompress (block size 5) onto a caller's device.
// Files and memory buffers give one verdict on the same bytes.  Every member
// of a gzip file and every stream of a bzip2 file is decoded (bytes after the
// last one that begin no further member or stream are ignored, as zlib does).
// The readers open with their first block in the device buffer: data that is
// not of their kind fails the open (1423), which lets the stream layer probe
// bzip2, then gzip (which takes any data, plain data unchanged); data of their
// kind that does not decode is an I/O error (1426), never taken for plain text.
// Truncated compressed data shows as a device error, never as a silent end of
// data.
//
// Close slots give 0 or 1426 (the stream layer returns that status as is).
#include "io/iozip.h"

#include <bzlib.h>
#include <climits>
#include <cstring>
#include <zlib.h>

#include "io/iodev.h"
#include "runtime/mem.h"

namespace {

constexpr size_t kRound = 16;
size_t round16(size_t n) { return (n + kRound - 1) & ~(kRound - 1); }

// zlib and libbzip2 allocation hooks onto the stream's allocator.
voidpf z_alloc(voidpf opaque, uInt items, uInt size) {
  return mem_alloc(static_cast<Allocator *>(opaque), static_cast<size_t>(items) * size);
}
void z_free(voidpf opaque, voidpf block) { mem_free(static_cast<Allocator *>(opaque), &block); }
void *bz_alloc(void *opaque, int items, int size) {
  if (items < 0 || size < 0) return nullptr;
  return mem_alloc(static_cast<Allocator *>(opaque), static_cast<size_t>(items) * static_cast<size_t>(size));
}
void bz_free(void *opaque, void *block) { mem_free(static_cast<Allocator *>(opaque), &block); }

// name + suffix in a new block of the allocator; null when out of memory.
char *join_name(Allocator *a, const char *name, const char *suffix) {
  size_t n = std::strlen(name), m = std::strlen(suffix);
  char *s = static_cast<char *>(mem_alloc(a, n + m + 1));
  if (!s) return nullptr;
  std::memcpy(s, name, n);
  std::memcpy(s + n, suffix, m + 1);
  return s;
}

// ======================= gzip file =======================

struct GzFileStream {
  IoStream base;   // stream record
  gzFile gz;       // zlib's gzip file handle
};

gzFile gz_of(IoStream *s) { return reinterpret_cast<GzFileStream *>(s)->gz; }

int gzf_eof(IoStream *s) { return gzeof(gz_of(s)); }
int gzf_error(IoStream *s) {
  int err = Z_OK;
  gzerror(gz_of(s), &err);
  return err;
}
int gzf_rewind(IoStream *s) { return gzrewind(gz_of(s)) == 0 ? 0 : -1; }
int gzf_flush(IoStream *s) { return gzflush(gz_of(s), Z_SYNC_FLUSH); }
int gzf_putc(int c, IoStream *s) { return gzputc(gz_of(s), c); }
int gzf_puts(const char *text, IoStream *s) { return gzputs(gz_of(s), text); }
size_t gzf_read(void *buf, size_t len, IoStream *s) {
  size_t total = 0;
  while (total < len) {
    unsigned piece = (len - total) > INT_MAX ? INT_MAX : static_cast<unsigned>(len - total);
    int n = gzread(gz_of(s), static_cast<char *>(buf) + total, piece);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
    if (static_cast<unsigned>(n) < piece) break;
  }
  return total;
}
size_t gzf_write(const void *data, size_t len, IoStream *s) {
  size_t total = 0;
  while (total < len) {
    unsigned piece = (len - total) > INT_MAX ? INT_MAX : static_cast<unsigned>(len - total);
    int n = gzwrite(gz_of(s), static_cast<const char *>(data) + total, piece);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}
int gzf_close(Allocator *a, IoStream **s_p) {
  GzFileStream *g = reinterpret_cast<GzFileStream *>(*s_p);
  int status = 0;
  if (g->gz && gzclose(g->gz) != Z_OK) status = 1426;
  g->gz = nullptr;
  io_dev_free_stream(a, s_p);
  return status;
}

const IoDeviceOps kGzFileOps = {gzf_eof,  gzf_error, gzf_rewind, gzf_flush, gzf_close,
                                gzf_putc, gzf_puts,  gzf_read,   gzf_write};

// ======================= gzip memory reader =======================

// The bytes of a gzip member's header.
bool gzip_magic(const unsigned char *p, int64_t n) { return n >= 2 && p[0] == 0x1f && p[1] == 0x8b; }

// Reads the caller's buffer as zlib's gzip file reader reads a file, so that
// the same bytes give the same text and the same verdict from a file and from
// memory: data that begins with a gzip header is decoded member after member
// (bytes after the last member that begin no other member are ignored); any
// other data passes unchanged.
struct GzMemStream {
  IoStream base;                // stream record
  z_stream zs;                  // inflate stream (gzip data)
  int32_t last;                 // last inflate status; Z_STREAM_END once the data is read
  const unsigned char *data;    // caller's data
  int64_t len;                  // its length
  int32_t gzip;                 // 1: gzip members; 0: the data passes unchanged
  int64_t fed;                  // bytes of data handed to zlib (gzip) or passed (unchanged) so far
  int32_t started;              // inflate stream initialized
};

GzMemStream *gzm_of(IoStream *s) { return reinterpret_cast<GzMemStream *>(s); }

// Hands the next piece of the caller's data to zlib once its input is used up.
void gzm_feed(GzMemStream *g) {
  if (g->zs.avail_in == 0 && g->fed < g->len) {
    int64_t piece = g->len - g->fed;
    if (piece > UINT_MAX) piece = UINT_MAX;
    g->zs.next_in = const_cast<Bytef *>(g->data + g->fed);
    g->zs.avail_in = static_cast<uInt>(piece);
    g->fed += piece;
  }
}

// Starts reading the buffer from its beginning; a zlib status.
int gzm_start(GzMemStream *g) {
  Allocator *a = g->base.allocator;
  std::memset(&g->zs, 0, sizeof g->zs);
  g->zs.zalloc = z_alloc;
  g->zs.zfree = z_free;
  g->zs.opaque = a;
  g->fed = 0;
  g->last = Z_OK;
  if (!g->gzip) return Z_OK;
  int r = inflateInit2(&g->zs, 31);   // gzip header and trailer
  g->started = (r == Z_OK);
  if (r == Z_OK) gzm_feed(g);
  return r;
}

// Decodes into buf until it is full or the data ends; the bytes produced (0 on
// error), the status in g->last.
size_t gzm_inflate(GzMemStream *g, void *buf, size_t len) {
  if (len > UINT_MAX) len = UINT_MAX;
  g->zs.next_out = static_cast<Bytef *>(buf);
  g->zs.avail_out = static_cast<uInt>(len);
  int r = Z_OK;
  for (;;) {
    gzm_feed(g);
    r = inflate(&g->zs, Z_NO_FLUSH);
    if (r == Z_NEED_DICT) r = Z_DATA_ERROR;
    if (r == Z_STREAM_END) {
      int64_t at = g->fed - g->zs.avail_in;   // just after the member
      if (!gzip_magic(g->data + at, g->len - at)) break;
      if (inflateReset(&g->zs) != Z_OK) {
        r = Z_STREAM_ERROR;
        break;
      }
      r = Z_OK;
    } else if (r != Z_OK) {
      break;
    }
    if (g->zs.avail_out == 0 || (g->zs.avail_in == 0 && g->fed >= g->len)) break;
  }
  // Data that ends inside a member: an error now, with nothing of this
  // decoding delivered, as the file reader does.
  if ((r == Z_OK || r == Z_BUF_ERROR) && g->zs.avail_out > 0 && g->zs.avail_in == 0 && g->fed >= g->len)
    r = Z_BUF_ERROR;
  g->last = r;
  if (r == Z_OK || r == Z_STREAM_END) return len - g->zs.avail_out;
  return 0;
}

int gzm_eof(IoStream *s) { return gzm_of(s)->last == Z_STREAM_END; }
int gzm_error(IoStream *s) { return gzm_of(s)->last != Z_OK && gzm_of(s)->last != Z_STREAM_END; }
size_t gzm_read(void *buf, size_t len, IoStream *s) {
  GzMemStream *g = gzm_of(s);
  if (g->last == Z_STREAM_END || len == 0) return 0;
  if (g->gzip) return gzm_inflate(g, buf, len);
  int64_t n = g->len - g->fed;
  if (static_cast<uint64_t>(n) > len) n = static_cast<int64_t>(len);
  if (n > 0) std::memcpy(buf, g->data + g->fed, static_cast<size_t>(n));
  g->fed += n;
  if (g->fed >= g->len) g->last = Z_STREAM_END;
  return static_cast<size_t>(n);
}
int gzm_rewind(IoStream *s) {
  GzMemStream *g = gzm_of(s);
  if (g->started && inflateEnd(&g->zs) != Z_OK) {
    g->started = 0;
    return 1;
  }
  g->started = 0;
  if (gzm_start(g) != Z_OK) return 1;
  s->dev_pos = 0;
  s->dev_fill = 0;
  return 0;
}
int gzm_close(Allocator *a, IoStream **s_p) {
  GzMemStream *g = gzm_of(*s_p);
  int status = 0;
  if (g->started && inflateEnd(&g->zs) != Z_OK) status = 1426;
  g->started = 0;
  io_dev_free_stream(a, s_p);
  return status;
}

const IoDeviceOps kGzMemOps = {gzm_eof, gzm_error, gzm_rewind, nullptr,  gzm_close,
                               nullptr, nullptr,   gzm_read,   nullptr};

// ======================= bzip2 file =======================

struct BzFileStream {
  IoStream base;    // stream record
  FILE *fp;         // the file under the bzip2 handle
  BZFILE *bz;       // libbzip2 handle (null between two streams and after the last)
  int32_t last;     // last read status; BZ_STREAM_END once the last stream has ended
  char *name;       // the name that opened (with its suffix)
  char *mode;       // copy of the mode string
  int32_t writing;  // opened for writing
};

BzFileStream *bzf_of(IoStream *s) { return reinterpret_cast<BzFileStream *>(s); }

// The first bytes of a bzip2 stream: "BZh" and the block size.
bool bzip2_magic(const unsigned char *p, int64_t n) {
  return n >= 4 && p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9';
}

// Block size of a bzip2 file written with this mode (a digit in the mode, else 9).
int bz_block_size(const char *mode) {
  for (const char *m = mode; *m; ++m)
    if (*m >= '1' && *m <= '9') return *m - '0';
  return 9;
}

// Outcomes of opening the file of a bzip2 device.
enum BzOpen { kBzOpened, kBzNoFile, kBzNotBzip2, kBzFailed };

// Starts reading a bzip2 stream whose first n bytes (already taken from the
// file) are head; kBzNotBzip2 when they are no bzip2 header.
BzOpen bzf_start_stream(BzFileStream *f, unsigned char *head, int n) {
  if (!bzip2_magic(head, n)) return kBzNotBzip2;
  int err = BZ_OK;
  f->bz = BZ2_bzReadOpen(&err, f->fp, 0, 0, head, n);
  if (err != BZ_OK || !f->bz) {
    if (f->bz) BZ2_bzReadClose(nullptr, f->bz);
    f->bz = nullptr;
    return kBzFailed;
  }
  f->last = BZ_OK;
  return kBzOpened;
}

// Opens f->name with f->mode (nothing left open unless kBzOpened); a file read
// must begin with a bzip2 header.
BzOpen bzf_open(BzFileStream *f) {
  f->fp = std::fopen(f->name, f->mode);
  if (!f->fp) return kBzNoFile;
  BzOpen result = kBzOpened;
  if (f->writing) {
    int err = BZ_OK;
    f->bz = BZ2_bzWriteOpen(&err, f->fp, bz_block_size(f->mode), 0, 0);
    if (err != BZ_OK || !f->bz) {
      if (f->bz) BZ2_bzWriteClose(nullptr, f->bz, 1, nullptr, nullptr);
      f->bz = nullptr;
      result = kBzFailed;
    }
    f->last = BZ_OK;
  } else {
    unsigned char head[4];
    int n = static_cast<int>(std::fread(head, 1, sizeof head, f->fp));
    result = bzf_start_stream(f, head, n);
  }
  if (result != kBzOpened) {
    std::fclose(f->fp);
    f->fp = nullptr;
  }
  return result;
}

// At the end of one stream: starts the next one when the rest of the file
// begins with a bzip2 header, else ends the data (what follows the last stream
// is ignored).  False on a failure.
bool bzf_next_stream(BzFileStream *f) {
  void *unused = nullptr;
  int nunused = 0, err = BZ_OK;
  BZ2_bzReadGetUnused(&err, f->bz, &unused, &nunused);
  if (err != BZ_OK || nunused < 0 || nunused > BZ_MAX_UNUSED) return false;
  unsigned char rest[BZ_MAX_UNUSED + 4];
  std::memcpy(rest, unused, static_cast<size_t>(nunused));
  BZ2_bzReadClose(&err, f->bz);
  f->bz = nullptr;
  if (err != BZ_OK) return false;
  while (nunused < 4) {
    int c = std::fgetc(f->fp);
    if (c == EOF) break;
    rest[nunused++] = static_cast<unsigned char>(c);
  }
  if (std::ferror(f->fp)) return false;
  if (!bzip2_magic(rest, nunused)) {
    f->last = BZ_STREAM_END;
    return true;
  }
  return bzf_start_stream(f, rest, nunused) == kBzOpened;
}

// Closes the handle and the file; false when either reports a failure.
bool bzf_shut(BzFileStream *f) {
  bool ok = true;
  if (f->bz) {
    int err = BZ_OK;
    if (f->writing) {
      BZ2_bzWriteClose(&err, f->bz, 0, nullptr, nullptr);
      if (err != BZ_OK) {
        BZ2_bzWriteClose(nullptr, f->bz, 1, nullptr, nullptr);
        ok = false;
      }
    } else {
      BZ2_bzReadClose(&err, f->bz);
      if (err != BZ_OK) ok = false;
    }
    f->bz = nullptr;
  }
  if (f->fp) {
    if (std::fclose(f->fp) != 0) ok = false;
    f->fp = nullptr;
  }
  return ok;
}

int bzf_eof(IoStream *s) { return bzf_of(s)->last == BZ_STREAM_END; }
int bzf_error(IoStream *s) {
  BzFileStream *f = bzf_of(s);
  int err = BZ_OK;
  if (f->bz)
    BZ2_bzerror(f->bz, &err);
  else if (f->last != BZ_STREAM_END)
    err = f->last != BZ_OK ? f->last : -1;   // no stream open, and not at the end
  if (err == BZ_OK && f->fp && std::ferror(f->fp)) err = BZ_IO_ERROR;
  return err;
}
size_t bzf_read(void *buf, size_t len, IoStream *s) {
  BzFileStream *f = bzf_of(s);
  if (!f->bz || f->last != BZ_OK || len == 0) return 0;
  size_t total = 0;
  while (total < len && f->last == BZ_OK && f->bz) {
    int piece = (len - total) > INT_MAX ? INT_MAX : static_cast<int>(len - total);
    int err = BZ_OK;
    int n = BZ2_bzRead(&err, f->bz, static_cast<char *>(buf) + total, piece);
    if (err == BZ_OK || err == BZ_STREAM_END) {
      if (n > 0) total += static_cast<size_t>(n);
    }
    if (err == BZ_STREAM_END) {
      // Another stream may follow in the file.
      if (!bzf_next_stream(f)) f->last = BZ_IO_ERROR;
    } else {
      f->last = err;
    }
  }
  // A read that fails delivers nothing, also of a stream that ended in it.
  if (f->last != BZ_OK && f->last != BZ_STREAM_END) return 0;
  return total;
}
// Writes len bytes through the bzip2 writer in pieces of at most 16 MiB.
bool bzf_write_all(BzFileStream *f, const char *data, size_t len) {
  if (!f->bz || !f->writing) return false;
  constexpr size_t kPiece = size_t{1} << 24;
  while (len > 0) {
    size_t piece = len > kPiece ? kPiece : len;
    int err = BZ_OK;
    BZ2_bzWrite(&err, f->bz, const_cast<char *>(data), static_cast<int>(piece));
    if (err != BZ_OK) return false;
    data += piece;
    len -= piece;
  }
  return true;
}
size_t bzf_write(const void *data, size_t len, IoStream *s) {
  return bzf_write_all(bzf_of(s), static_cast<const char *>(data), len) ? len : 0;
}
int bzf_putc(int c, IoStream *s) {
  char b = static_cast<char>(c);
  return bzf_write_all(bzf_of(s), &b, 1) ? (c & 0xff) : -1;
}
int bzf_puts(const char *text, IoStream *s) {
  size_t n = std::strlen(text);
  if (!bzf_write_all(bzf_of(s), text, n)) return -1;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}
int bzf_flush(IoStream *) { return 0; }
int bzf_rewind(IoStream *s) {
  BzFileStream *f = bzf_of(s);
  bool ok = bzf_shut(f);
  f->last = BZ_OK;
  if (!ok || bzf_open(f) != kBzOpened) return 1;
  if (!f->writing) {
    s->dev_pos = 0;
    s->dev_fill = 0;
    return bzf_error(s) ? 1 : 0;
  }
  return 0;
}
int bzf_close(Allocator *a, IoStream **s_p) {
  BzFileStream *f = bzf_of(*s_p);
  if (!a) a = (*s_p)->allocator;
  int status = bzf_shut(f) ? 0 : 1426;
  mem_free(a, &f->name);
  mem_free(a, &f->mode);
  io_dev_free_stream(a, s_p);
  return status;
}

const IoDeviceOps kBzFileOps = {bzf_eof,  bzf_error, bzf_rewind, bzf_flush, bzf_close,
                                bzf_putc, bzf_puts,  bzf_read,   bzf_write};

// ======================= bzip2 memory reader =======================

struct BzMemStream {
  IoStream base;               // stream record
  bz_stream bs;                // decompression stream
  int32_t last;                // last decompression status
  const unsigned char *data;   // caller's data
  int64_t len;                 // its length
  int64_t fed;                 // bytes handed to libbzip2 so far
  int32_t started;             // decompression stream initialized
};

BzMemStream *bzm_of(IoStream *s) { return reinterpret_cast<BzMemStream *>(s); }

void bzm_feed(BzMemStream *b) {
  if (b->bs.avail_in == 0 && b->fed < b->len) {
    int64_t piece = b->len - b->fed;
    if (piece > UINT_MAX) piece = UINT_MAX;
    b->bs.next_in = reinterpret_cast<char *>(const_cast<unsigned char *>(b->data + b->fed));
    b->bs.avail_in = static_cast<unsigned>(piece);
    b->fed += piece;
  }
}

int bzm_start(BzMemStream *b) {
  std::memset(&b->bs, 0, sizeof b->bs);
  b->bs.bzalloc = bz_alloc;
  b->bs.bzfree = bz_free;
  b->bs.opaque = b->base.allocator;
  b->fed = 0;
  int r = BZ2_bzDecompressInit(&b->bs, 0, 0);
  b->started = (r == BZ_OK);
  if (r == BZ_OK) bzm_feed(b);
  return r;
}

// Decompresses into buf until it is full or the data ends, stream after
// stream (bytes after the last stream that begin no further stream are
// ignored); data that ends before a stream does is recorded as
// BZ_UNEXPECTED_EOF.
size_t bzm_decompress(BzMemStream *b, void *buf, size_t len) {
  if (len > UINT_MAX) len = UINT_MAX;
  b->bs.next_out = static_cast<char *>(buf);
  b->bs.avail_out = static_cast<unsigned>(len);
  int r;
  for (;;) {
    bzm_feed(b);
    r = BZ2_bzDecompress(&b->bs);
    if (r == BZ_STREAM_END) {
      int64_t at = b->fed - b->bs.avail_in;   // just after the stream
      if (!bzip2_magic(b->data + at, b->len - at)) break;
      char *next_in = b->bs.next_in, *next_out = b->bs.next_out;
      unsigned avail_in = b->bs.avail_in, avail_out = b->bs.avail_out;
      BZ2_bzDecompressEnd(&b->bs);
      r = BZ2_bzDecompressInit(&b->bs, 0, 0);
      b->started = (r == BZ_OK);
      b->bs.next_in = next_in;
      b->bs.avail_in = avail_in;
      b->bs.next_out = next_out;
      b->bs.avail_out = avail_out;
      if (r != BZ_OK) break;
    } else if (r != BZ_OK) {
      break;
    }
    if (b->bs.avail_out == 0 || (b->bs.avail_in == 0 && b->fed >= b->len)) break;
  }
  size_t produced = len - b->bs.avail_out;
  // Data that ends inside a stream: an error now, with nothing of this
  // decoding delivered, as the file reader does.
  if (r == BZ_OK && b->bs.avail_out > 0 && b->bs.avail_in == 0 && b->fed >= b->len) r = BZ_UNEXPECTED_EOF;
  b->last = r;
  if (r == BZ_OK || r == BZ_STREAM_END) return produced;
  return 0;
}

int bzm_eof(IoStream *s) { return bzm_of(s)->last == BZ_STREAM_END; }
int bzm_error(IoStream *s) { return bzm_of(s)->last != BZ_OK && bzm_of(s)->last != BZ_STREAM_END; }
size_t bzm_read(void *buf, size_t len, IoStream *s) {
  BzMemStream *b = bzm_of(s);
  if (b->last == BZ_STREAM_END || len == 0) return 0;
  if (b->last != BZ_OK) return 0;
  return bzm_decompress(b, buf, len);
}
int bzm_rewind(IoStream *s) {
  BzMemStream *b = bzm_of(s);
  bool failed = (b->last != BZ_OK && b->last != BZ_STREAM_END);
  if (b->started && BZ2_bzDecompressEnd(&b->bs) != BZ_OK) failed = true;
  b->started = 0;
  if (bzm_start(b) != BZ_OK) failed = true;
  s->dev_pos = 0;
  s->dev_fill = 0;
  if (!failed) b->last = BZ_OK;
  return failed ? 1 : 0;
}
int bzm_close(Allocator *a, IoStream **s_p) {
  BzMemStream *b = bzm_of(*s_p);
  int status = 0;
  if (b->started && BZ2_bzDecompressEnd(&b->bs) != BZ_OK) status = 1426;
  b->started = 0;
  io_dev_free_stream(a, s_p);
  return status;
}

const IoDeviceOps kBzMemOps = {bzm_eof, bzm_error, bzm_rewind, nullptr,  bzm_close,
                               nullptr, nullptr,   bzm_read,   nullptr};

// ======================= writers onto a caller's device =======================

// State shared by the gzip and bzip2 writers: the caller's device and the input
// and output buffers (in the same block as the record).
struct WriterState {
  vrniodevice *dev;       // caller's device
  unsigned char *in;      // input buffer
  unsigned char *out;     // output buffer
  int32_t held;           // bytes held in the input buffer
  int32_t size;           // size of each buffer
  int32_t writing;        // opened for writing
  int32_t error;          // 0, a compressor status, or -1
  int32_t started;        // compressor initialized
};

struct GzWriter {
  IoStream base;     // stream record
  WriterState w;     // device and buffers
  z_stream zs;       // deflate stream
};

struct BzWriter {
  IoStream base;     // stream record
  WriterState w;     // device and buffers
  bz_stream bs;      // compression stream
};

// Passes n bytes of output to the caller's device, repeating while it takes part.
bool pass_to_device(WriterState *w, const unsigned char *data, size_t n) {
  if (!w->dev->vrniodev_write) return false;
  while (n > 0) {
    size_t took = w->dev->vrniodev_write(data, n, w->dev);
    if (took == 0 || took > n) return false;
    data += took;
    n -= took;
  }
  return true;
}

// Compressor callbacks of one writer kind.
struct WriterKind {
  // Runs the compressor over the held input; finish: until the stream ends.
  bool (*compress)(IoStream *s, bool finish);
  bool (*start)(IoStream *s);
  bool (*end)(IoStream *s);
};

bool gz_compress(IoStream *s, bool finish) {
  GzWriter *g = reinterpret_cast<GzWriter *>(s);
  WriterState *w = &g->w;
  g->zs.next_in = w->in;
  g->zs.avail_in = static_cast<uInt>(w->held);
  for (;;) {
    uInt before_in = g->zs.avail_in;
    g->zs.next_out = w->out;
    g->zs.avail_out = static_cast<uInt>(w->size);
    int r = deflate(&g->zs, finish ? Z_FINISH : Z_NO_FLUSH);
    if (r == Z_STREAM_ERROR || (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)) {
      w->error = r;
      return false;
    }
    size_t produced = static_cast<size_t>(w->size) - g->zs.avail_out;
    if (produced && !pass_to_device(w, w->out, produced)) {
      w->error = -1;
      return false;
    }
    if (finish) {
      if (r == Z_STREAM_END) break;
    } else if (g->zs.avail_in == 0 && g->zs.avail_out > 0) {
      break;
    }
    if (produced == 0 && g->zs.avail_in == before_in && g->zs.avail_out > 0) {
      w->error = -1;  // no progress while room remains
      return false;
    }
  }
  w->held = 0;
  return true;
}
bool gz_start(IoStream *s) {
  GzWriter *g = reinterpret_cast<GzWriter *>(s);
  std::memset(&g->zs, 0, sizeof g->zs);
  g->zs.zalloc = z_alloc;
  g->zs.zfree = z_free;
  g->zs.opaque = s->allocator;
  g->w.started = deflateInit2(&g->zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  return g->w.started != 0;
}
bool gz_end(IoStream *s) {
  GzWriter *g = reinterpret_cast<GzWriter *>(s);
  if (!g->w.started) return true;
  g->w.started = 0;
  int r = deflateEnd(&g->zs);
  return r == Z_OK;
}

bool bz_compress(IoStream *s, bool finish) {
  BzWriter *b = reinterpret_cast<BzWriter *>(s);
  WriterState *w = &b->w;
  b->bs.next_in = reinterpret_cast<char *>(w->in);
  b->bs.avail_in = static_cast<unsigned>(w->held);
  for (;;) {
    unsigned before_in = b->bs.avail_in;
    b->bs.next_out = reinterpret_cast<char *>(w->out);
    b->bs.avail_out = static_cast<unsigned>(w->size);
    int r = BZ2_bzCompress(&b->bs, finish ? BZ_FINISH : BZ_RUN);
    bool ok = finish ? (r == BZ_FINISH_OK || r == BZ_STREAM_END) : (r == BZ_RUN_OK);
    if (!ok) {
      w->error = r;
      return false;
    }
    size_t produced = static_cast<size_t>(w->size) - b->bs.avail_out;
    if (produced && !pass_to_device(w, w->out, produced)) {
      w->error = -1;
      return false;
    }
    if (finish) {
      if (r == BZ_STREAM_END) break;
    } else if (b->bs.avail_in == 0) {
      break;
    }
    if (produced == 0 && b->bs.avail_in == before_in && b->bs.avail_out > 0) {
      w->error = -1;
      return false;
    }
  }
  w->held = 0;
  return true;
}
bool bz_start(IoStream *s) {
  BzWriter *b = reinterpret_cast<BzWriter *>(s);
  std::memset(&b->bs, 0, sizeof b->bs);
  b->bs.bzalloc = bz_alloc;
  b->bs.bzfree = bz_free;
  b->bs.opaque = s->allocator;
  b->w.started = BZ2_bzCompressInit(&b->bs, 5, 0, 0) == BZ_OK;
  return b->w.started != 0;
}
bool bz_end(IoStream *s) {
  BzWriter *b = reinterpret_cast<BzWriter *>(s);
  if (!b->w.started) return true;
  b->w.started = 0;
  return BZ2_bzCompressEnd(&b->bs) == BZ_OK;
}

const WriterKind kGzKind = {gz_compress, gz_start, gz_end};
const WriterKind kBzKind = {bz_compress, bz_start, bz_end};

// Appends n bytes, compressing whenever the input buffer is full.
bool writer_append(IoStream *s, const WriterKind *k, WriterState *w, const unsigned char *data, size_t n) {
  while (n > 0) {
    size_t room = static_cast<size_t>(w->size - w->held);
    size_t piece = n < room ? n : room;
    std::memcpy(w->in + w->held, data, piece);
    w->held += static_cast<int32_t>(piece);
    data += piece;
    n -= piece;
    if (w->held == w->size && !k->compress(s, false)) return false;
  }
  return true;
}

// The slots of both writers; the kind is chosen by the template.
template <const WriterKind *K>
struct WriterSlots {
  static WriterState *st(IoStream *s) {
    // GzWriter and BzWriter place WriterState right after the stream record.
    return &reinterpret_cast<GzWriter *>(s)->w;
  }
  static int eof(IoStream *s) {
    WriterState *w = st(s);
    return (w->error || !w->writing) ? 1 : 0;
  }
  static int error(IoStream *s) { return st(s)->error ? 1 : 0; }
  static int putc(int c, IoStream *s) {
    WriterState *w = st(s);
    if (w->error) return -1;
    unsigned char b = static_cast<unsigned char>(c);
    return writer_append(s, K, w, &b, 1) ? b : -1;
  }
  static int puts(const char *text, IoStream *s) {
    WriterState *w = st(s);
    if (w->error) return -1;
    size_t n = std::strlen(text);
    return writer_append(s, K, w, reinterpret_cast<const unsigned char *>(text), n) ? 1 : -1;
  }
  static size_t write(const void *data, size_t len, IoStream *s) {
    WriterState *w = st(s);
    if (w->error || len == 0) return 0;
    return writer_append(s, K, w, static_cast<const unsigned char *>(data), len) ? len : 0;
  }
  static int flush(IoStream *s) {
    WriterState *w = st(s);
    if (!w->writing) return 0;
    if (w->error) return -1;
    if (w->held > 0 && !K->compress(s, false)) return -1;
    return 0;
  }
  static int rewind(IoStream *s) {
    WriterState *w = st(s);
    if (w->error || !w->writing) return -1;
    if (!w->dev->vrniodev_rewind || w->dev->vrniodev_rewind(w->dev) != 0) {
      w->error = -1;
      return -1;
    }
    K->end(s);
    w->held = 0;
    if (!K->start(s)) {
      w->error = -1;
      return -1;
    }
    return 0;
  }
  static int close(Allocator *a, IoStream **s_p) {
    IoStream *s = *s_p;
    WriterState *w = st(s);
    bool ok = w->error == 0;
    if (ok && w->writing && w->started) ok = K->compress(s, true);
    if (!K->end(s)) ok = false;
    io_dev_free_stream(a, s_p);
    return ok ? 0 : 1426;
  }
};

template <const WriterKind *K>
constexpr IoDeviceOps writer_ops() {
  using W = WriterSlots<K>;
  return IoDeviceOps{W::eof, W::error, W::rewind, W::flush, W::close, W::putc, W::puts, nullptr, W::write};
}

const IoDeviceOps kGzWriterOps = writer_ops<&kGzKind>();
const IoDeviceOps kBzWriterOps = writer_ops<&kBzKind>();

int open_writer(Allocator *a, vrniodevice *dev, int64_t buffer_size, IoStream **out, int32_t cbuf,
                int32_t writing, size_t record_size, const IoDeviceOps *ops, const WriterKind *kind) {
  *out = nullptr;
  if (cbuf < 1) return 1003;
  if (!dev) return 1004;
  if (!writing) return 1811;
  size_t head = round16(record_size);
  size_t piece = round16(static_cast<size_t>(cbuf));
  IoStream *s;
  int status = io_dev_alloc_stream(a, head + 2 * piece, ops, IO_TARGET_DEVICE_WRITER, IO_FAMILY_WRITER,
                                   buffer_size, &s);
  if (status) return status;
  WriterState *w = &reinterpret_cast<GzWriter *>(s)->w;
  w->dev = dev;
  w->in = reinterpret_cast<unsigned char *>(s) + head;
  w->out = w->in + piece;
  w->size = cbuf;
  w->writing = 1;
  if (!kind->start(s)) {
    kind->end(s);
    io_dev_free_stream(a, &s);
    return 1422;
  }
  *out = s;
  return 0;
}

static_assert(offsetof(GzWriter, w) == offsetof(BzWriter, w), "writer state must sit at one offset");

}  // namespace

// ======================= creators =======================

int io_dev_open_gzip_file(Allocator *a, const char *name, const char *mode, int64_t buffer_size,
                          IoStream **out) {
  *out = nullptr;
  bool reading = mode && mode[0] == 'r';
  int fail = reading ? 1423 : 1422;
  if (!name || !mode) return fail;
  static const char *const suffixes[] = {"", ".gz", ".GZ", ".z", ".Z"};
  for (const char *suffix : suffixes) {
    char *full = join_name(a, name, suffix);
    if (!full) return 1001;
    gzFile gz = gzopen(full, mode);
    mem_free(a, &full);
    if (!gz) continue;
    IoStream *s;
    int status = io_dev_alloc_stream(a, sizeof(GzFileStream), &kGzFileOps, IO_TARGET_FILE_NAME, IO_FAMILY_GZIP,
                                     buffer_size, &s);
    if (status) {
      gzclose(gz);
      return status;
    }
    reinterpret_cast<GzFileStream *>(s)->gz = gz;
    if (reading) {
      size_t n = gzf_read(s->dev_buf, static_cast<size_t>(s->dev_size), s);
      int err = Z_OK;
      gzerror(gz, &err);
      if (err != Z_OK) {
        // Data that zlib took for gzip (not copied through) but could not read,
        // a truncated file for instance, is an I/O error as from memory; only
        // data that is no gzip at all lets the caller try other kinds.
        bool gzip_data = gzdirect(gz) == 0;
        gzf_close(a, &s);
        return gzip_data ? 1426 : 1423;
      }
      s->dev_pos = 0;
      s->dev_fill = static_cast<int64_t>(n);
    }
    *out = s;
    return 0;
  }
  return fail;
}

int32_t io_memory_compression(const void *data, int64_t length) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  if (!p || length <= 0) return IO_COMPRESS_NONE;
  if (bzip2_magic(p, length)) return IO_COMPRESS_BZIP2;
  if (gzip_magic(p, length)) return IO_COMPRESS_GZIP;
  return IO_COMPRESS_NONE;
}

int io_dev_open_gzip_memory(Allocator *a, const void *data, int64_t length, int64_t buffer_size,
                            IoStream **out) {
  *out = nullptr;
  IoStream *s;
  int status = io_dev_alloc_stream(a, sizeof(GzMemStream), &kGzMemOps, IO_TARGET_MEMORY, IO_FAMILY_GZIP,
                                   buffer_size, &s);
  if (status) return status;
  GzMemStream *g = gzm_of(s);
  g->data = static_cast<const unsigned char *>(data);
  g->len = (data && length > 0) ? length : 0;
  g->gzip = gzip_magic(g->data, g->len);
  int r = gzm_start(g);
  if (r != Z_OK) {
    io_dev_free_stream(a, &s);
    return r == Z_MEM_ERROR ? 1001 : 1423;
  }
  size_t n = gzm_read(s->dev_buf, static_cast<size_t>(s->dev_size), s);
  if (gzm_error(s)) {
    // gzip data whose first block does not decode: an I/O error, as from a file.
    int st = g->last == Z_MEM_ERROR ? 1001 : 1426;
    gzm_close(a, &s);
    return st;
  }
  s->dev_pos = 0;
  s->dev_fill = static_cast<int64_t>(n);
  *out = s;
  return 0;
}

int io_dev_open_gzip_writer(Allocator *a, vrniodevice *dev, int64_t buffer_size, IoStream **out,
                            int32_t compress_buffer_size, int32_t writing) {
  return open_writer(a, dev, buffer_size, out, compress_buffer_size, writing, sizeof(GzWriter), &kGzWriterOps,
                     &kGzKind);
}

int io_dev_open_bzip2_file(Allocator *a, const char *name, const char *mode, int64_t buffer_size,
                           IoStream **out) {
  *out = nullptr;
  bool reading = mode && mode[0] == 'r';
  int fail = reading ? 1423 : 1422;
  if (!name || !mode) return fail;
  static const char *const suffixes[] = {"", ".bz2", ".BZ2"};
  for (const char *suffix : suffixes) {
    IoStream *s;
    int status = io_dev_alloc_stream(a, sizeof(BzFileStream), &kBzFileOps, IO_TARGET_FILE_NAME,
                                     IO_FAMILY_BZIP2, buffer_size, &s);
    if (status) return status;
    BzFileStream *f = bzf_of(s);
    f->writing = reading ? 0 : 1;
    f->name = join_name(a, name, suffix);
    f->mode = join_name(a, mode, "");
    if (!f->name || !f->mode) {
      bzf_close(a, &s);
      return 1001;
    }
    BzOpen opened = bzf_open(f);
    if (opened == kBzNoFile) {
      bzf_close(a, &s);
      continue;
    }
    if (opened != kBzOpened) {
      // Data that is not bzip2 lets the caller try other kinds (no further
      // suffix is tried); a handle that cannot start is a failed open too.
      bzf_close(a, &s);
      return opened == kBzNotBzip2 || reading ? 1423 : 1422;
    }
    if (reading) {
      size_t n = bzf_read(s->dev_buf, static_cast<size_t>(s->dev_size), s);
      if (f->last != BZ_OK && f->last != BZ_STREAM_END) {
        // bzip2 data that does not decode: an I/O error, never plain text.
        int st = f->last == BZ_MEM_ERROR ? 1001 : 1426;
        bzf_close(a, &s);
        return st;
      }
      s->dev_pos = 0;
      s->dev_fill = static_cast<int64_t>(n);
    }
    *out = s;
    return 0;
  }
  return fail;
}

int io_dev_open_bzip2_memory(Allocator *a, const void *data, int64_t length, int64_t buffer_size,
                             IoStream **out) {
  *out = nullptr;
  IoStream *s;
  int status = io_dev_alloc_stream(a, sizeof(BzMemStream), &kBzMemOps, IO_TARGET_MEMORY, IO_FAMILY_BZIP2,
                                   buffer_size, &s);
  if (status) return status;
  BzMemStream *b = bzm_of(s);
  b->data = static_cast<const unsigned char *>(data);
  b->len = (data && length > 0) ? length : 0;
  if (!bzip2_magic(b->data, b->len)) {
    io_dev_free_stream(a, &s);
    return 1423;   // not bzip2
  }
  int r = bzm_start(b);
  if (r != BZ_OK) {
    io_dev_free_stream(a, &s);
    return r == BZ_MEM_ERROR ? 1001 : 1423;
  }
  b->last = BZ_OK;
  size_t n = bzm_decompress(b, s->dev_buf, static_cast<size_t>(s->dev_size));
  if (b->last != BZ_OK && b->last != BZ_STREAM_END) {
    // bzip2 data that does not decode: an I/O error, as from a file.
    int st = b->last == BZ_MEM_ERROR ? 1001 : 1426;
    bzm_close(a, &s);
    return st;
  }
  s->dev_pos = 0;
  s->dev_fill = static_cast<int64_t>(n);
  *out = s;
  return 0;
}

int io_dev_open_bzip2_writer(Allocator *a, vrniodevice *dev, int64_t buffer_size, IoStream **out,
                             int32_t compress_buffer_size, int32_t writing) {
  return open_writer(a, dev, buffer_size, out, compress_buffer_size, writing, sizeof(BzWriter), &kBzWriterOps,
                     &kBzKind);
}

namespace {

// A file read in pieces for the damage search.
struct DamageInput {
  FILE *fp;
  unsigned char buf[16384];
  unsigned char *next;   // first byte the decoder has not taken
  size_t avail;          // bytes held from next on
  int64_t fed;           // bytes of the file read so far
};

// Keeps the bytes not yet taken at the front and reads on until at least
// `need` are held or the file ends; the bytes held.
size_t damage_fill(DamageInput *in, size_t need) {
  if (in->avail >= need) return in->avail;
  std::memmove(in->buf, in->next, in->avail);
  in->next = in->buf;
  while (in->avail < need) {
    size_t n = std::fread(in->buf + in->avail, 1, sizeof in->buf - in->avail, in->fp);
    if (n == 0) break;
    in->avail += n;
    in->fed += static_cast<int64_t>(n);
  }
  return in->avail;
}

// The bytes of the file the decoder has taken.
int64_t damage_taken(const DamageInput *in) { return in->fed - static_cast<int64_t>(in->avail); }

int32_t gzip_damage(Allocator *a, DamageInput *in, int64_t *at, int32_t *cut_short) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  zs.zalloc = z_alloc;
  zs.zfree = z_free;
  zs.opaque = a;
  if (inflateInit2(&zs, 31) != Z_OK) return IO_COMPRESS_NONE;
  unsigned char out[16384];
  int32_t found = IO_COMPRESS_NONE;
  for (;;) {
    if (damage_fill(in, 1) == 0) {
      *at = in->fed;   // the data ends inside a member
      *cut_short = 1;
      found = IO_COMPRESS_GZIP;
      break;
    }
    zs.next_in = in->next;
    zs.avail_in = static_cast<uInt>(in->avail);
    zs.next_out = out;
    zs.avail_out = sizeof out;
    int r = inflate(&zs, Z_NO_FLUSH);
    in->next = zs.next_in;
    in->avail = zs.avail_in;
    if (r == Z_STREAM_END) {
      // Another member follows when the next two bytes begin one.
      if (damage_fill(in, 2) < 2 || !gzip_magic(in->next, 2) || inflateReset(&zs) != Z_OK) break;
      continue;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) {
      *at = damage_taken(in);
      *cut_short = 0;
      found = IO_COMPRESS_GZIP;
      break;
    }
  }
  inflateEnd(&zs);
  return found;
}

// Starts a bzip2 decoder of the allocator; false when it cannot start.
bool bz_damage_start(Allocator *a, bz_stream *bs) {
  std::memset(bs, 0, sizeof *bs);
  bs->bzalloc = bz_alloc;
  bs->bzfree = bz_free;
  bs->opaque = a;
  return BZ2_bzDecompressInit(bs, 0, 0) == BZ_OK;
}

int32_t bzip2_damage(Allocator *a, DamageInput *in, int64_t *at, int32_t *cut_short) {
  bz_stream bs;
  if (!bz_damage_start(a, &bs)) return IO_COMPRESS_NONE;
  char out[16384];
  int32_t found = IO_COMPRESS_NONE;
  for (;;) {
    if (damage_fill(in, 1) == 0) {
      *at = in->fed;   // the data ends inside a stream
      *cut_short = 1;
      found = IO_COMPRESS_BZIP2;
      break;
    }
    bs.next_in = reinterpret_cast<char *>(in->next);
    bs.avail_in = static_cast<unsigned>(in->avail);
    bs.next_out = out;
    bs.avail_out = sizeof out;
    int r = BZ2_bzDecompress(&bs);
    in->next = reinterpret_cast<unsigned char *>(bs.next_in);
    in->avail = bs.avail_in;
    if (r == BZ_STREAM_END) {
      // Another stream follows when what is left begins with its header.
      BZ2_bzDecompressEnd(&bs);
      if (damage_fill(in, 4) < 4 || !bzip2_magic(in->next, 4)) return IO_COMPRESS_NONE;
      if (!bz_damage_start(a, &bs)) return IO_COMPRESS_NONE;
      continue;
    }
    if (r != BZ_OK) {
      *at = damage_taken(in);
      *cut_short = 0;
      found = IO_COMPRESS_BZIP2;
      break;
    }
  }
  BZ2_bzDecompressEnd(&bs);
  return found;
}

}  // namespace

int32_t io_zip_find_damage(Allocator *a, const char *name, int64_t *at, int32_t *cut_short) {
  if (!name) return IO_COMPRESS_NONE;
  // The buffers are large for a stack: the record comes from the allocator.
  auto *in = static_cast<DamageInput *>(mem_alloc(a, sizeof(DamageInput)));
  if (!in) return IO_COMPRESS_NONE;
  in->fp = std::fopen(name, "rb");
  in->next = in->buf;
  in->avail = 0;
  in->fed = 0;
  int32_t found = IO_COMPRESS_NONE;
  if (in->fp) {
    size_t n = damage_fill(in, 4);
    if (bzip2_magic(in->next, static_cast<int64_t>(n)))
      found = bzip2_damage(a, in, at, cut_short);
    else if (gzip_magic(in->next, static_cast<int64_t>(n)))
      found = gzip_damage(a, in, at, cut_short);
    std::fclose(in->fp);
  }
  mem_free(a, &in);
  return found;
}
