// The stream layer, its devices, compression and temporary directories.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "runtime/env.h"
#include "io/iodev.h"
#include "io/iozip.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "io/numfmt.h"
#include "runtime/param.h"
#include "io/stream.h"
#include "test_support.h"
#include "io/tmpfile.h"

namespace {

// Binary mode keeps the bytes as given, and an existing file of that name is replaced.
void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool file_exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// zlib picks the wrapper from window_bits: 31 (15 + 16) writes gzip, 15 a zlib stream and -15 raw
// deflate data without header or trailer.
std::string gzip_bytes(const std::string &in, int window_bits = 31) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound is asked for after deflateInit2 because it depends on the settings made there. With
  // that much room a single deflate call with Z_FINISH reaches the end of the stream.
  std::string out(deflateBound(&zs, in.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef *>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Decodes one gzip member and stops at its end. A window of 31 accepts gzip data alone, so text
// with another wrapper fails the check.
std::string gunzip_bytes(const std::string &in) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, 31), Z_OK);
  std::string out;
  char buf[65536];
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  int r;
  // The loop goes on while inflate makes progress. Input that is cut short ends it with another
  // code than Z_STREAM_END, which the check after the loop catches.
  do {
    zs.next_out = reinterpret_cast<Bytef *>(buf);
    zs.avail_out = sizeof buf;
    r = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (r == Z_OK);
  EXPECT_EQ(r, Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

// block_size counts units of 100 kB. A value of 1 makes a long text span many blocks, so that a
// damaged or shortened stream still has blocks at its start that decode.
std::string bzip2_bytes(const std::string &in, int block_size = 9) {
  unsigned len = static_cast<unsigned>(in.size() + in.size() / 100 + 1024);
  std::string out(len, '\0');
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char *>(in.data()),
                                     static_cast<unsigned>(in.size()), block_size, 0, 0),
            BZ_OK);
  out.resize(len);
  return out;
}

std::string bunzip2_bytes(const std::string &in, size_t expected) {
  // The 16 spare bytes let a result slightly too long come out as a visible difference instead of
  // a full-buffer error.
  unsigned len = static_cast<unsigned>(expected + 16);
  std::string out(len, '\0');
  EXPECT_EQ(BZ2_bzBuffToBuffDecompress(out.data(), &len, const_cast<char *>(in.data()),
                                       static_cast<unsigned>(in.size()), 0, 0),
            BZ_OK);
  out.resize(len);
  return out;
}

IoStream *open_name(const std::string &name, const char *mode, const char *enc, int32_t comp, int *status,
                    Environment *env = nullptr, const char *ext = nullptr) {
  // The pointer starts as a non-null dummy, so a test that expects null after a failed open proves
  // that io_open_stream stored it.
  IoStream *s = reinterpret_cast<IoStream *>(1);
  *status = io_open_stream(nullptr, env, name.c_str(), nullptr, nullptr, nullptr, nullptr, mode, ext, 0, nullptr,
                           enc, comp, &s);
  return s;
}

// The stream reads the caller's bytes in place: data must outlive it.
IoStream *open_memory(std::string &&data, const char *enc, int32_t comp, int *status) = delete;
// data() of an empty std::string is not null, so the empty case opens a target of length 0 and not
// a missing target.
IoStream *open_memory(const std::string &data, const char *enc, int32_t comp, int *status) {
  IoStream *s = nullptr;
  *status = io_open_stream(nullptr, nullptr, nullptr, data.data(), nullptr, nullptr, nullptr, "r", nullptr,
                           static_cast<int64_t>(data.size()), nullptr, enc, comp, &s);
  return s;
}

// Reads everything by lines with the given buffer size; pieces collects each read.
std::string read_lines(IoStream *s, int64_t size, std::vector<std::string> *pieces = nullptr) {
  // Use a size of at least 2: with 1 there is room for the terminator alone, the read returns 0
  // bytes and the loop stops at once. The length check relies on text without zero bytes, since
  // strlen would stop at the first one.
  std::string all;
  std::vector<char> buf(static_cast<size_t>(size));
  for (;;) {
    // With -1 in place, a call that fails without setting the count also ends the loop.
    int64_t got = -1;
    EXPECT_EQ(io_stream_read_line(buf.data(), size, &got, s), 0);
    if (got <= 0) break;
    EXPECT_EQ(static_cast<size_t>(got), std::strlen(buf.data()));
    all.append(buf.data(), static_cast<size_t>(got));
    if (pieces) pieces->emplace_back(buf.data(), static_cast<size_t>(got));
  }
  return all;
}

// Checks structure alone: a lead byte and the right number of continuation bytes. This is what
// finds a character split between two reads; overlong forms and surrogates pass.
bool valid_utf8(const std::string &s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14,
    // so 3; 0xF0 >> 3 is 30, so 4. A stray continuation byte such as 0x82 matches none and gives
    // 0.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A text of lines of many lengths, some far longer than any buffer of the layer.
std::string sample_text(size_t approx_bytes) {
  // The generator has a fixed start and unsigned arithmetic that wraps, so a given size always
  // yields the same text. It stops after a whole line, so the text has at least approx_bytes
  // bytes, can be much longer, and ends in a newline.
  std::string t;
  uint32_t x = 1;
  while (t.size() < approx_bytes) {
    x = x * 1103515245u + 12345u;
    size_t len = (x >> 8) % 200;
    // About one line in 97 is long, from 150,000 to 1,349,999 characters.
    if ((x >> 4) % 97 == 0) len = 150000 + (x % 1200000);  // beyond 98,304 and 1 MiB
    for (size_t i = 0; i < len; ++i) t.push_back(static_cast<char>('a' + (i * 7 + x) % 26));
    t.push_back('\n');
  }
  return t;
}

// A caller's device collecting what is written, with optional slots removed.
struct Sink {
  // Must stay the first member: the callbacks receive a pointer to dev, and of() casts it back to
  // the Sink. Slots the constructor does not set, such as read, stay null.
  vrniodevice dev{};
  std::string data;
  int rewinds = 0;
  static Sink *of(vrniodevice *d) { return reinterpret_cast<Sink *>(d); }
  // Returning the full count reports a complete write.
  static size_t write(const void *p, size_t n, vrniodevice *d) {
    of(d)->data.append(static_cast<const char *>(p), n);
    return n;
  }
  static int puts(const char *t, vrniodevice *d) {
    of(d)->data += t;
    return 0;
  }
  static int putc(int c, vrniodevice *d) {
    of(d)->data.push_back(static_cast<char>(c));
    return c;
  }
  // Dropping the collected bytes makes the next write start from the beginning, as on a file that
  // is rewound.
  static int rewind(vrniodevice *d) {
    of(d)->data.clear();
    of(d)->rewinds++;
    return 0;
  }
  // Shared by close, flush, error and eof, for which 0 means that all went well or that the end is
  // not reached.
  static int zero(vrniodevice *) { return 0; }
  Sink() {
    dev.vrniodev_write = write;
    dev.vrniodev_puts = puts;
    dev.vrniodev_putc = putc;
    dev.vrniodev_rewind = rewind;
    dev.vrniodev_close = zero;
    dev.vrniodev_flush = zero;
    dev.vrniodev_error = zero;
    dev.vrniodev_eof = zero;
  }
};
static_assert(offsetof(Sink, dev) == 0);

// Messages printed on a channel.
struct Collected {
  std::vector<std::string> texts;
  // The signature fits both a message destination and a stream's string function, with the handle
  // naming the collector. The text is copied, so the caller may reuse its buffer afterwards.
  static void add(void *h, const char *t) { static_cast<Collected *>(h)->texts.emplace_back(t); }
};

// An allocator that fails after a given number of allocations.
struct FailingAllocator {
  // Must stay the first member, because of() turns the Allocator pointer passed to the callbacks
  // back into the whole object.
  Allocator base;
  Allocator *parent;
  long left;
  static FailingAllocator *of(Allocator *a) { return reinterpret_cast<FailingAllocator *>(a); }
  static void *alloc(Allocator *a, size_t n) {
    // The count is tested before it drops: with left = 2, two requests succeed, and the third and
    // all later ones fail. The four allocating functions share the one count.
    if (of(a)->left-- <= 0) return nullptr;
    Allocator *p = of(a)->parent;
    return p->alloc(p->self, n);
  }
  static void *calloc(Allocator *a, size_t c, size_t n) {
    if (of(a)->left-- <= 0) return nullptr;
    Allocator *p = of(a)->parent;
    return p->calloc(p->self, c, n);
  }
  static void *aligned(Allocator *a, size_t al, size_t n) {
    if (of(a)->left-- <= 0) return nullptr;
    Allocator *p = of(a)->parent;
    return p->aligned_alloc(p->self, al, n);
  }
  static void *realloc(Allocator *a, void *b, size_t n) {
    if (of(a)->left-- <= 0) return nullptr;
    Allocator *p = of(a)->parent;
    return p->realloc(p->self, b, n);
  }
  // Not counted and never refused, so whatever was allocated before the failure can still be
  // released.
  static void free(Allocator *a, void *b) {
    Allocator *p = of(a)->parent;
    p->free(p->self, b);
  }
  explicit FailingAllocator(long n) : parent(mem_default_allocator()), left(n) {
    // self points into this object, so it must not be copied or moved while an allocator user
    // holds it.
    base.self = &base;
    base.alloc = alloc;
    base.calloc = calloc;
    base.aligned_alloc = aligned;
    base.realloc = realloc;
    base.free = free;
    base.u.failure_count = 0;
  }
};
static_assert(offsetof(FailingAllocator, base) == 0);

}  // namespace

// ---------------------------------------------------------------------------
// Opening

TEST(StreamOpen, NoTargetGives1003AndNullStream) {
  // An empty name counts as no target, just like a null one. In both cases the dummy pointer must
  // be replaced by null.
  int st = 0;
  IoStream *s = open_name("", "r", IO_NO_ENCODING, IO_COMPRESS_AUTO, &st);
  EXPECT_EQ(st, 1003);
  EXPECT_EQ(s, nullptr);
  s = reinterpret_cast<IoStream *>(1);
  EXPECT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "r", nullptr, 0, nullptr,
                           IO_NO_ENCODING, IO_COMPRESS_AUTO, &s),
            1003);
  EXPECT_EQ(s, nullptr);
  // Closing accepts a pointer to a null stream and a null pointer, so cleanup code can call it
  // without testing first.
  EXPECT_EQ(io_close_stream(nullptr, &s), 0);
  EXPECT_EQ(io_close_stream(nullptr, nullptr), 0);
}

TEST(StreamOpen, UnknownEncodingGives1235) {
  int st = 0;
  const std::string data = "x";
  IoStream *s = open_memory(data, "no-such-encoding", IO_COMPRESS_NONE, &st);
  EXPECT_EQ(st, 1235);
  EXPECT_EQ(s, nullptr);
}

// Follows one name through three situations: missing with an environment, missing without one, and
// present under the extended name alone.
TEST(StreamOpen, MissingFileTriesDefaultExtensionAndReportsTheGivenNameFirst) {
  vtest::TempDir dir;
  vtest::TestEnv env;
  Collected errors;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &errors, Collected::add), 0);
  int st = 0;
  std::string name = dir.file("model");
  IoStream *s = open_name(name, "r", IO_NO_ENCODING, IO_COMPRESS_AUTO, &st, env, ".lp");
  // The negative sign tells the caller that the message has already been printed; without an
  // environment the same failure comes back as plain 1423.
  EXPECT_EQ(st, -1423);
  EXPECT_EQ(s, nullptr);
  // One line, the last printed, names the file as given and the name tried after it.
  ASSERT_EQ(errors.texts.size(), 1u);
  EXPECT_EQ(errors.texts[0],
            "VIRNO Error  1423: Could not open file '" + name + "' for reading (nor as '" + name + ".lp').\n");
  // Without an environment nothing is printed and the status stays positive.
  s = open_name(name, "r", IO_NO_ENCODING, IO_COMPRESS_AUTO, &st, nullptr, ".lp");
  EXPECT_EQ(st, 1423);
  // errors is declared after env and so is destroyed before it. The destination is removed here,
  // or the environment would keep a pointer to a dead object.
  msg_del_func_dest(env, env->channel_ptr[0], &errors, Collected::add);
  // The extension is used when only the extended name exists.
  write_file(name + ".lp", "min\n");
  s = open_name(name, "r", IO_NO_ENCODING, IO_COMPRESS_AUTO, &st, env, ".lp");
  ASSERT_EQ(st, 0);
  EXPECT_EQ(read_lines(s, 64), "min\n");
  EXPECT_EQ(io_close_stream(nullptr, &s), 0);
}

TEST(StreamOpen, FailedOpensReleaseEverything) {
  // Every allocation of every open in turn fails once; nothing may leak (the
  // sanitizer build checks) and the status is 1001.
  vtest::TempDir dir;
  write_file(dir.file("f.gz"), gzip_bytes("hello\n"));
  write_file(dir.file("f.bz2"), bzip2_bytes("hello\n"));
  const std::string gz = gzip_bytes("memory\n");
  // The five targets are a name found by probing, a bzip2 file, gzip data in memory, a gzip writer
  // on a device and a new bzip2 file.
  for (int target = 0; target < 5; ++target) {
    bool opened = false;
    // n is the number of allocations allowed. It grows by one until the open succeeds, so each
    // allocation on the way gets its turn to be the first that fails.
    for (long n = 0; n < 40 && !opened; ++n) {
      FailingAllocator fa(n);
      IoStream *s = nullptr;
      int st;
      Sink sink;
      switch (target) {
        case 0:
          st = io_open_stream(&fa.base, nullptr, dir.file("f").c_str(), nullptr, nullptr, nullptr, nullptr, "r",
                              nullptr, 0, nullptr, "UTF-8", IO_COMPRESS_AUTO, &s);
          break;
        case 1:
          st = io_open_stream(&fa.base, nullptr, dir.file("f.bz2").c_str(), nullptr, nullptr, nullptr, nullptr,
                              "r", nullptr, 0, nullptr, "UTF-8", IO_COMPRESS_BZIP2, &s);
          break;
        case 2:
          st = io_open_stream(&fa.base, nullptr, nullptr, gz.data(), nullptr, nullptr, nullptr, "r", nullptr,
                              static_cast<int64_t>(gz.size()), nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO, &s);
          break;
        case 3:
          st = io_open_stream(&fa.base, nullptr, nullptr, nullptr, nullptr, nullptr, &sink.dev, "w", nullptr, 0,
                              nullptr, IO_NO_ENCODING, IO_COMPRESS_GZIP, &s);
          break;
        default:
          st = io_open_stream(&fa.base, nullptr, dir.file("out.bz2").c_str(), nullptr, nullptr, nullptr, nullptr,
                              "w", nullptr, 0, nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO, &s);
          break;
      }
      if (st == 0) {
        opened = true;
        ASSERT_NE(s, nullptr);
        // The stream is closed with the allocator that opened it. Its count may be used up by now,
        // which does no harm to freeing.
        io_close_stream(&fa.base, &s);
      } else {
        // 1422 and 1423 are accepted as well, since an allocation failure inside an open can
        // surface as a file that could not be opened.
        EXPECT_TRUE(st == 1001 || st == 1423 || st == 1422) << target << " " << n << " " << st;
        EXPECT_EQ(s, nullptr);
      }
    }
    // Without this check, a target that still failed with 39 allocations allowed would pass
    // unnoticed.
    EXPECT_TRUE(opened) << target;
  }
}

// ---------------------------------------------------------------------------
// Compression round trips

TEST(StreamCompression, WriteAndReadBackByName) {
  vtest::TempDir dir;
  const std::string text = sample_text(3 << 20);
  struct Case {
    const char *name;
    const char *magic;  // first bytes of the file written
  } cases[] = {{"plain.txt", "aa"}, {"a.gz", "\x1f\x8b"}, {"b.GZ", "\x1f\x8b"}, {"c.Z", "\x1f\x8b"},
               {"d.z", "\x1f\x8b"}, {"e.bz2", "BZh"},     {"f.BZ2", "BZh"}};
  for (const Case &c : cases) {
    std::string path = dir.file(c.name);
    int st = 0;
    IoStream *w = open_name(path, "w", "UTF-8", IO_COMPRESS_AUTO, &st);
    ASSERT_EQ(st, 0) << c.name;
    // Write in pieces of varied sizes: puts, write_items and putc.
    size_t pos = 0;
    int k = 0;
    while (pos < text.size()) {
      // Piece sizes run 1, 7920, 15839 and so on, up to 200,000, limited by what is left. They
      // fall at changing places relative to lines and blocks.
      size_t n = std::min<size_t>(text.size() - pos, 1 + (k * 7919) % 200000);
      std::string piece = text.substr(pos, n);
      if (k % 3 == 0)
        ASSERT_EQ(io_stream_puts(nullptr, piece.c_str(), w), 0);
      else if (k % 3 == 1)
        ASSERT_EQ(io_stream_write_items(piece.data(), 1, piece.size(), w), piece.size());
      else
        for (char ch : piece) ASSERT_EQ(io_stream_putc(w, static_cast<unsigned char>(ch), 1), 0);
      pos += n;
      ++k;
    }
    // A compressed file is complete only after the close, so the raw bytes are read after it.
    ASSERT_EQ(io_close_stream(nullptr, &w), 0) << c.name;
    std::string raw = read_file(path);
    if (std::strcmp(c.name, "plain.txt") != 0) {
      EXPECT_EQ(raw.compare(0, std::strlen(c.magic), c.magic), 0) << c.name;
    } else {
      EXPECT_EQ(raw, text);
    }
    IoStream *r = open_name(path, "r", "UTF-8", IO_COMPRESS_AUTO, &st);
    ASSERT_EQ(st, 0) << c.name;
    std::vector<std::string> pieces;
    EXPECT_EQ(read_lines(r, 8192, &pieces), text) << c.name;
    // A piece without a newline is allowed just when the buffer was full: 8192 bytes hold 8191
    // characters and the terminator. The last piece is left out, since it may end with the data.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
      if (pieces[i].back() != '\n') {
        ASSERT_EQ(pieces[i].size(), 8191u);
      }
    }
    EXPECT_EQ(io_close_stream(nullptr, &r), 0);
  }
}

TEST(StreamCompression, ReadKindsAndProbing) {
  vtest::TempDir dir;
  const std::string text = "line one\nline two\n";
  write_file(dir.file("only.gz"), gzip_bytes(text));
  write_file(dir.file("plain"), text);
  // Holds a different text from its neighbour "plain", as bait for the bzip2 case further down,
  // where an open that fell back to this name would succeed.
  write_file(dir.file("plain.bz2"), bzip2_bytes("other\n"));
  int st = 0;
  // Kind 2 with only name.gz present opens the compressed file.
  IoStream *s = open_name(dir.file("only"), "r", IO_NO_ENCODING, IO_COMPRESS_GZIP, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(read_lines(s, 100), text);
  io_close_stream(nullptr, &s);
  // Automatic compression finds it too.
  s = open_name(dir.file("only"), "r", IO_NO_ENCODING, IO_COMPRESS_AUTO, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(read_lines(s, 100), text);
  io_close_stream(nullptr, &s);
  // Kind 2 on an uncompressed file gives its bytes unchanged.
  s = open_name(dir.file("plain"), "r", IO_NO_ENCODING, IO_COMPRESS_GZIP, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(read_lines(s, 100), text);
  io_close_stream(nullptr, &s);
  // Kind 3 on a file that is not bzip2 fails although name.bz2 exists.
  s = open_name(dir.file("plain"), "r", IO_NO_ENCODING, IO_COMPRESS_BZIP2, &st);
  EXPECT_EQ(st, 1423);
  EXPECT_EQ(s, nullptr);
  // Kind 1 reads the bytes as they are.
  s = open_name(dir.file("only.gz"), "r", IO_NO_ENCODING, IO_COMPRESS_NONE, &st);
  ASSERT_EQ(st, 0);
  char buf[4];
  // The first two bytes of the gzip header arrive undecoded, although the name ends in .gz.
  EXPECT_EQ(io_stream_read_items(buf, 1, 2, s), 2u);
  EXPECT_EQ(std::memcmp(buf, "\x1f\x8b", 2), 0);
  io_close_stream(nullptr, &s);
}

TEST(StreamCompression, MemoryBuffersOfEveryKind) {
  const std::string text = sample_text(200000);
  struct Case {
    std::string data;
    int32_t kind;
  } cases[] = {{gzip_bytes(text, 31), IO_COMPRESS_GZIP}, {bzip2_bytes(text), IO_COMPRESS_BZIP2},
               {text, IO_COMPRESS_GZIP},                  {text, IO_COMPRESS_NONE},
               {gzip_bytes(text, 31), IO_COMPRESS_AUTO},  {bzip2_bytes(text), IO_COMPRESS_AUTO},
               {text, IO_COMPRESS_AUTO}};
  int i = 0;
  for (const Case &c : cases) {
    int st = 0;
    // The stream reads from c.data, which lives in the cases array until the end of the test.
    IoStream *s = open_memory(c.data, "UTF-8", c.kind, &st);
    ASSERT_EQ(st, 0) << i;
    EXPECT_EQ(read_lines(s, 1000), text) << i;
    // Rewinding starts over.
    ASSERT_EQ(io_stream_rewind(s), 0) << i;
    EXPECT_EQ(read_lines(s, 333), text) << i;
    int32_t end = 0;
    // Asked after read_lines has seen a read of 0 bytes, so nothing is left in the buffer.
    EXPECT_EQ(io_stream_at_end(s, &end), 0);
    EXPECT_EQ(end, 1) << i;
    EXPECT_EQ(io_close_stream(nullptr, &s), 0);
    ++i;
  }
  int st = 0;
  // Unlike gzip, which lets plain text through, the bzip2 kind insists on bzip2 data.
  IoStream *s = open_memory(text, IO_NO_ENCODING, IO_COMPRESS_BZIP2, &st);
  EXPECT_EQ(st, 1423);
  EXPECT_EQ(s, nullptr);
}

TEST(StreamCompression, TruncatedDataIsAnErrorNotAnEnd) {
  const std::string text = sample_text(300000), big = sample_text(3 << 20);
  // bzip2 in blocks of 100 kB: the first MiB decodes, the data ends later.
  for (std::string data : {gzip_bytes(big), bzip2_bytes(big, 1)}) {
    // Keeping three quarters leaves a good part that decodes, so the failure comes during the
    // reads and not at the open.
    data.resize(data.size() * 3 / 4);
    int st = 0;
    IoStream *s = open_memory(data, IO_NO_ENCODING, IO_COMPRESS_AUTO, &st);
    ASSERT_EQ(st, 0);
    char buf[4096];
    int64_t got = 0;
    int last = 0;
    // The bound ends the loop even if the reader kept delivering data without reaching an end or
    // an error.
    for (int guard = 0; guard < 100000; ++guard) {
      last = io_stream_read_line(buf, sizeof buf, &got, s);
      if (last || got == 0) break;
    }
    EXPECT_EQ(last, 1426);
    // The close repeats the error of the read, so a caller who checks nothing but the close still
    // learns of it.
    EXPECT_EQ(io_close_stream(nullptr, &s), 1426);
  }
  // A file: the first block decompresses, the error comes later.
  vtest::TempDir dir;
  std::string gz = gzip_bytes(sample_text(6 << 20));
  gz.resize(gz.size() / 2);
  write_file(dir.file("cut.gz"), gz);
  int st = 0;
  IoStream *s = open_name(dir.file("cut.gz"), "r", IO_NO_ENCODING, IO_COMPRESS_GZIP, &st);
  ASSERT_EQ(st, 0);
  std::vector<char> buf(1 << 16);
  int64_t got = 0;
  int last = 0;
  // Stops at an error or at a clean end; the check below tells the two apart.
  do {
    last = io_stream_read_line(buf.data(), static_cast<int64_t>(buf.size()), &got, s);
  } while (last == 0 && got > 0);
  EXPECT_EQ(last, 1426);
  EXPECT_EQ(io_close_stream(nullptr, &s), 1426);
  // A small truncated file does not even open: its first block fails with the
  // I/O error that the same bytes give from memory, also when the kind is found
  // by trial (it is not taken for plain text).
  for (size_t keep : {size_t{5}, size_t{12}, size_t{100}}) {
    // The lengths cut at different places: 5 bytes end inside the 10-byte gzip header, 12 just
    // after it, and 100 within the compressed data.
    std::string cut = gzip_bytes(text).substr(0, keep);
    write_file(dir.file("small.gz"), cut);
    for (int32_t kind : {IO_COMPRESS_GZIP, IO_COMPRESS_AUTO}) {
      s = open_name(dir.file("small.gz"), "r", IO_NO_ENCODING, kind, &st);
      EXPECT_EQ(st, 1426) << keep << " " << kind;
      EXPECT_EQ(s, nullptr);
    }
    int mst = 0;
    IoStream *m = open_memory(cut, IO_NO_ENCODING, IO_COMPRESS_AUTO, &mst);
    // From memory the failure may come at the open or at the first read; starting from the open
    // status accepts both, as long as the code is 1426.
    int last = mst;
    if (m) {
      char line[256];
      int64_t n = 0;
      last = io_stream_read_line(line, sizeof line, &n, m);
      io_close_stream(nullptr, &m);
    }
    EXPECT_EQ(last, 1426) << keep;
  }
  // A small truncated bzip2 buffer fails its first block: the I/O error of
  // the same bytes in a file.
  const std::string full_bz = bzip2_bytes(text);
  const std::string small_bz = full_bz.substr(0, full_bz.size() / 2);
  s = open_memory(small_bz, IO_NO_ENCODING, IO_COMPRESS_BZIP2, &st);
  EXPECT_EQ(st, 1426);
  EXPECT_EQ(s, nullptr);
  write_file(dir.file("small.bz2"), small_bz);
  s = open_name(dir.file("small.bz2"), "r", IO_NO_ENCODING, IO_COMPRESS_BZIP2, &st);
  EXPECT_EQ(st, 1426);
  EXPECT_EQ(s, nullptr);
}

// What reading a whole stream gives: its bytes when all goes well, else the
// first failing status (at the open, of the reads or at the close).
struct Outcome {
  // Zero stands for success; with another status, bytes is left empty.
  int status = 0;
  std::string bytes;
};

// The same with every step: the open status, the bytes delivered (also those
// before a failure) and the read and close statuses.
struct Steps {
  // Keeping the three statuses apart shows when a failure appeared, which Outcome folds into one
  // code.
  int open = 0, error = 0, close = 0;
  std::string bytes;
  bool operator==(const Steps &o) const {
    return open == o.open && error == o.error && close == o.close && bytes == o.bytes;
  }
};

// Takes over the stream and closes it, so the caller must not use its pointer afterwards. A null
// stream, from a failed open, gives just the open status.
Steps read_steps(IoStream *s, int open_status) {
  Steps o;
  o.open = open_status;
  if (!s) return o;
  std::vector<char> buf(1 << 15);
  for (int guard = 0; guard < 1000000; ++guard) {
    size_t n = io_stream_read_items(buf.data(), 1, buf.size(), s);
    if (n == 0) break;
    o.bytes.append(buf.data(), n);
  }
  int32_t flag = 0;
  // A read returns a count, and 0 means an end as well as a failure. The error state has to be
  // asked for separately, and before the close frees the stream.
  o.error = io_stream_check_error(s, &flag);
  o.close = io_close_stream(nullptr, &s);
  return o;
}

Outcome outcome_of(const Steps &st) {
  Outcome o;
  // The earliest failing step wins: open before read before close.
  o.status = st.open ? st.open : st.error ? st.error : st.close;
  // Bytes delivered before a failure are dropped, which is why the callers expect {1426, ""} for
  // damaged data.
  if (!o.status) o.bytes = st.bytes;
  return o;
}

// The same bytes read from a file and from memory, with each kind: the same
// steps (compressed data is decoded in the same blocks), and the expected
// outcome.
void expect_one_verdict(const std::string &label, const std::string &data, const Outcome &expected) {
  vtest::TempDir dir;
  write_file(dir.file("data"), data);
  for (int32_t kind : {IO_COMPRESS_AUTO, IO_COMPRESS_GZIP, IO_COMPRESS_BZIP2}) {
    int st = 0;
    IoStream *s = open_name(dir.file("data"), "r", IO_NO_ENCODING, kind, &st);
    Steps f = read_steps(s, st);
    s = open_memory(data, IO_NO_ENCODING, kind, &st);
    Steps m = read_steps(s, st);
    EXPECT_TRUE(f == m) << label << " kind " << kind << ": file " << f.open << " " << f.error << " " << f.close
                        << " " << f.bytes.size() << " bytes, memory " << m.open << " " << m.error << " " << m.close
                        << " " << m.bytes.size() << " bytes";
    // The expected outcome is for automatic detection. A forced kind may rightly end differently,
    // for instance bzip2 on plain text, so there just the agreement of file and memory counts.
    if (kind == IO_COMPRESS_AUTO) {
      Outcome o = outcome_of(f);
      EXPECT_EQ(o.status, expected.status) << label;
      EXPECT_TRUE(o.bytes == expected.bytes) << label << ": " << o.bytes.size() << " bytes, expected "
                                             << expected.bytes.size();
    }
  }
}

TEST(StreamCompression, EveryMemberAndStreamIsDecoded) {
  const std::string a = sample_text(300000), b = "second member\nlast line\n";
  // cat a.gz b.gz, cat a.bz2 b.bz2: the text of both.
  expect_one_verdict("two gzip members", gzip_bytes(a) + gzip_bytes(b), {0, a + b});
  // The middle member is complete but decodes to nothing; a reader that took zero bytes for the
  // end would lose the third.
  expect_one_verdict("three gzip members", gzip_bytes(b) + gzip_bytes("") + gzip_bytes(a), {0, b + a});
  expect_one_verdict("two bzip2 streams", bzip2_bytes(a, 1) + bzip2_bytes(b), {0, a + b});
  expect_one_verdict("three bzip2 streams", bzip2_bytes(b) + bzip2_bytes(a, 1) + bzip2_bytes(b),
                     {0, b + a + b});
  // Bytes after the last member or stream that begin no other one are ignored.
  expect_one_verdict("gzip and garbage", gzip_bytes(a) + "garbage\n", {0, a});
  expect_one_verdict("bzip2 and garbage", bzip2_bytes(b) + "garbage\n", {0, b});
  // A second member that is cut short is an error, as the first one would be.
  std::string cut = gzip_bytes(a);
  // Removes the 8-byte trailer and 12 bytes of the compressed data before it.
  cut.resize(cut.size() - 20);
  expect_one_verdict("gzip member cut", gzip_bytes(b) + cut, {1426, ""});
  // Failures after the first block, in the first and in a later member.
  const std::string big = sample_text(5 << 20);
  std::string gz = gzip_bytes(big), bz = bzip2_bytes(big, 1);
  gz.resize(gz.size() * 2 / 3);
  bz.resize(bz.size() * 2 / 3);
  expect_one_verdict("long gzip cut", gz, {1426, ""});
  expect_one_verdict("long bzip2 cut", bz, {1426, ""});
  // The first member is whole, so the reader is already past one good ending when it meets the
  // cut.
  expect_one_verdict("long gzip cut later", gzip_bytes(a) + gz, {1426, ""});
  expect_one_verdict("long bzip2 cut later", bzip2_bytes(a) + bz, {1426, ""});
  std::string gzc = gzip_bytes(big), bzc = bzip2_bytes(big, 1);
  // The gzip trailer is a 4-byte CRC followed by a 4-byte length, so this flips a bit of the CRC.
  // All of the text decodes before the damage can be noticed.
  gzc[gzc.size() - 8] = static_cast<char>(gzc[gzc.size() - 8] ^ 1);
  // A bit in the middle of the data damages a later block, after earlier blocks have decoded well.
  bzc[bzc.size() / 2] = static_cast<char>(bzc[bzc.size() / 2] ^ 0x10);
  expect_one_verdict("long gzip bad crc", gzc, {1426, ""});
  expect_one_verdict("long bzip2 damaged", bzc, {1426, ""});
}

TEST(StreamCompression, FilesAndMemoryGiveOneVerdict) {
  const std::string text = sample_text(20000);
  // zlib and raw deflate streams are no gzip data: their bytes as they are.
  const std::string zlib = gzip_bytes(text, 15), raw = gzip_bytes(text, -15);
  expect_one_verdict("zlib stream", zlib, {0, zlib});
  expect_one_verdict("raw deflate", raw, {0, raw});
  // A wrong check value in the trailer: 1426 from a file and from memory.
  std::string gz = gzip_bytes(text);
  gz[gz.size() - 8] = static_cast<char>(gz[gz.size() - 8] ^ 1);
  expect_one_verdict("gzip bad crc", gz, {1426, ""});
  std::string bz = bzip2_bytes(text);
  // A bzip2 stream ends with a 32-bit CRC and at most 7 bits of padding, so the third byte from
  // the end lies within the CRC.
  bz[bz.size() - 3] = static_cast<char>(bz[bz.size() - 3] ^ 1);
  expect_one_verdict("bzip2 bad crc", bz, {1426, ""});
  // Plain text and empty data.
  expect_one_verdict("plain", text, {0, text});
  // With no bytes there is no magic number to find; automatic detection treats this as empty text
  // and not as cut data.
  expect_one_verdict("empty", "", {0, ""});
}

TEST(StreamCompression, WritersOntoACallerDevice) {
  const std::string text = sample_text(500000);
  // For writing to a caller's device, automatic compression means bzip2: it shares the last branch
  // below with the bzip2 kind.
  for (int32_t kind : {IO_COMPRESS_GZIP, IO_COMPRESS_BZIP2, IO_COMPRESS_AUTO, IO_COMPRESS_NONE}) {
    Sink sink;
    IoStream *s = nullptr;
    ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &sink.dev, "w", nullptr, 0,
                             nullptr, IO_NO_ENCODING, kind, &s),
              0);
    ASSERT_EQ(io_stream_puts(nullptr, text.c_str(), s), 0);
    ASSERT_EQ(io_stream_flush(s), 0);
    // Taken after a flush, to show that flushing does not finish the gzip data; the rest arrives
    // with the close.
    size_t before_close = sink.data.size();
    ASSERT_EQ(io_close_stream(nullptr, &s), 0);
    if (kind == IO_COMPRESS_GZIP) {
      EXPECT_LT(before_close, sink.data.size());  // complete only after the close
      EXPECT_EQ(gunzip_bytes(sink.data), text);
    } else if (kind == IO_COMPRESS_NONE) {
      EXPECT_EQ(sink.data, text);
    } else {
      EXPECT_EQ(sink.data.compare(0, 3, "BZh"), 0);
      EXPECT_EQ(bunzip2_bytes(sink.data, text.size()), text);
    }
  }
  // Hidden parameter 1141 sets the gzip writer's block size.
  vtest::TestEnv env;
  // Blocks of 7 bytes force a great many block boundaries, and the text must still come out whole.
  ASSERT_EQ(prm_set_int(env, PRM_GZIP_BUFFER_BYTES, 7), 0);
  Sink sink;
  IoStream *s = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, env, nullptr, nullptr, nullptr, nullptr, &sink.dev, "w", nullptr, 0, nullptr,
                           "UTF-8", IO_COMPRESS_GZIP, &s),
            0);
  io_stream_puts(nullptr, text.c_str(), s);
  ASSERT_EQ(io_close_stream(nullptr, &s), 0);
  EXPECT_EQ(gunzip_bytes(sink.data), text);
}

TEST(StreamCompression, WritersRefuseToRead) {
  Sink sink;
  IoStream *s = reinterpret_cast<IoStream *>(1);
  // The gzip and bzip2 devices on top of a caller's device can write but not read, so asking for
  // "r" is refused at the open and no stream is returned.
  EXPECT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &sink.dev, "r", nullptr, 0,
                           nullptr, IO_NO_ENCODING, IO_COMPRESS_GZIP, &s),
            1811);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &sink.dev, "r", nullptr, 0,
                           nullptr, IO_NO_ENCODING, IO_COMPRESS_BZIP2, &s),
            1811);
  // Automatic compression gives a reading device the delegating device.
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &sink.dev, "r", nullptr, 0,
                           nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO, &s),
            0);
  EXPECT_EQ(s->target_kind, IO_TARGET_DEVICE);
  io_close_stream(nullptr, &s);
  EXPECT_EQ(io_dev_open_gzip_writer(mem_default_allocator(), &sink.dev, 16, &s, 0, 1), 1003);
  EXPECT_EQ(io_dev_open_bzip2_writer(mem_default_allocator(), nullptr, 16, &s, 10, 1), 1004);
}

TEST(StreamCompression, BinaryItemsThroughGzip) {
  vtest::TempDir dir;
  std::vector<double> values(300000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.37 - 5.0;
  int st = 0;
  IoStream *w = open_name(dir.file("v.gz"), "wb", IO_NO_ENCODING, IO_COMPRESS_AUTO, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(io_stream_write_items(values.data(), sizeof(double), values.size(), w), values.size());
  // These 3 bytes are less than one double, so the reader has to count whole items and leave them
  // out.
  ASSERT_EQ(io_stream_write_items("abc", 1, 3, w), 3u);  // a partial item at the end
  ASSERT_EQ(io_close_stream(nullptr, &w), 0);
  IoStream *r = open_name(dir.file("v.gz"), "rb", IO_NO_ENCODING, IO_COMPRESS_AUTO, &st);
  ASSERT_EQ(st, 0);
  std::vector<double> back(values.size() + 4);
  // Two reads of different sizes show that the second continues exactly after item 1000.
  EXPECT_EQ(io_stream_read_items(back.data(), sizeof(double), 1000, r), 1000u);
  EXPECT_EQ(io_stream_read_items(back.data() + 1000, sizeof(double), back.size() - 1000, r), values.size() - 1000);
  // The buffer has 4 spare places, which gave the second read room to go beyond the real items.
  // They are cut off before the comparison, as they may hold the stray bytes.
  back.resize(values.size());
  EXPECT_EQ(back, values);
  EXPECT_EQ(io_close_stream(nullptr, &r), 0);
}

// ---------------------------------------------------------------------------
// Reading text

TEST(StreamRead, SmallBuffersAndLastLine) {
  int st = 0;
  const std::string data = "abc\nlast";
  IoStream *s = open_memory(data, IO_NO_ENCODING, IO_COMPRESS_NONE, &st);
  ASSERT_EQ(st, 0);
  char buf[16] = "xyz";
  int64_t got = 7;
  // A size of 1 has room for the terminator alone: the result is empty and no input is used, since
  // "abc\n" still arrives later.
  EXPECT_EQ(io_stream_read_line(buf, 1, &got, s), 0);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(buf[0], '\0');
  // With size 0 not even a terminator fits, and the call must still succeed.
  EXPECT_EQ(io_stream_read_line(buf, 0, &got, s), 0);
  EXPECT_EQ(io_stream_read_line(buf, sizeof buf, &got, s), 0);
  EXPECT_STREQ(buf, "abc\n");
  int32_t end = 1;
  EXPECT_EQ(io_stream_at_end(s, &end), 0);
  EXPECT_EQ(end, 0);  // data buffered, though the device is at its end
  EXPECT_EQ(io_stream_read_line(buf, sizeof buf, &got, s), 0);
  EXPECT_STREQ(buf, "last");
  // At the end a read succeeds with 0 bytes, and it does so again when repeated; the end is not an
  // error.
  EXPECT_EQ(io_stream_read_line(buf, sizeof buf, &got, s), 0);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(io_stream_read_line(buf, sizeof buf, &got, s), 0);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(io_stream_at_end(s, &end), 0);
  EXPECT_EQ(end, 1);
  io_close_stream(nullptr, &s);
}

TEST(StreamRead, LongLinesNeverSplitACharacter) {
  std::string text;
  // Mixes characters of 2, 3 and 1 bytes, so for many buffer sizes the natural cut falls inside a
  // character.
  for (int i = 0; i < 60000; ++i) text += (i % 3 == 0) ? "\xC3\xA9" : (i % 3 == 1 ? "\xE2\x82\xAC" : "z");
  text += "\n";
  text.append(150000, 'q').append("\xF0\x9F\x98\x80\n");
  for (const char *enc : {"UTF-8", IO_NO_ENCODING}) {
    // A size of 5 holds the longest UTF-8 character, 4 bytes, plus the terminator. From there on
    // each piece must be valid by itself; for 2 to 4 just the joined text must match.
    for (int64_t size : {2, 3, 4, 5, 7, 100, 4097, 200000}) {
      int st = 0;
      IoStream *s = open_memory(text, enc, IO_COMPRESS_NONE, &st);
      ASSERT_EQ(st, 0);
      std::vector<std::string> pieces;
      ASSERT_EQ(read_lines(s, size, &pieces), text) << enc << " " << size;
      if (size >= 5) {
        for (const std::string &p : pieces) ASSERT_TRUE(valid_utf8(p)) << size;
      }
      io_close_stream(nullptr, &s);
    }
  }
}

TEST(StreamRead, ReadUntilDelimiterOrFull) {
  int st = 0;
  const std::string data = "a;bb;ccc";
  IoStream *s = open_memory(data, IO_NO_ENCODING, IO_COMPRESS_NONE, &st);
  char buf[8];
  int64_t got;
  // The delimiter is kept at the end of the text, as a newline is by the line reader.
  EXPECT_EQ(io_stream_read_until(buf, sizeof buf, &got, s, ';'), 0);
  EXPECT_STREQ(buf, "a;");
  // A delimiter of -1 matches no byte, so the read stops when the buffer is full: size 4 gives 3
  // bytes, and the next read goes on with "ccc".
  EXPECT_EQ(io_stream_read_until(buf, 4, &got, s, -1), 0);
  EXPECT_STREQ(buf, "bb;");
  EXPECT_EQ(io_stream_read_until(buf, sizeof buf, &got, s, -1), 0);
  EXPECT_STREQ(buf, "ccc");
  io_close_stream(nullptr, &s);
}

TEST(StreamRead, EncodingsAndNormalization) {
  struct Case {
    std::string in;
    const char *enc;
    std::string out;
  } cases[] = {
      {"caf\xE9\n", IO_NO_ENCODING, "caf\xE9\n"},
      {"caf\xE9\n", "ISO-8859-1", "caf\xC3\xA9\n"},
      {"cafe\xCC\x81\n", "UTF-8", "caf\xC3\xA9\n"},
      {std::string("a\0b\0\xE9\0\n\0", 8), "UTF-16LE", "ab\xC3\xA9\n"},
      {"\xE9t\xE9", "windows-1252", "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case &c : cases) {
    int st = 0;
    IoStream *s = open_memory(c.in, c.enc, IO_COMPRESS_NONE, &st);
    ASSERT_EQ(st, 0) << c.enc;
    // Without an encoding the bytes pass unchanged, even 0xE9, which is not UTF-8. With one, the
    // result is UTF-8 in composed form: "e" followed by the combining accent becomes the single
    // character C3 A9.
    EXPECT_EQ(read_lines(s, 64), c.out) << c.enc;
    io_close_stream(nullptr, &s);
  }
  // A letter and its combining accent on either side of every block boundary
  // still compose.
  for (size_t at : {4094u, 4095u, 4096u, 8190u, 8191u}) {
    // The letter lands just before, at or after offsets 4096 and 8192, so in some cases the
    // accent's two bytes are separated from it or from each other.
    std::string in(at, 'x');
    in += "e\xCC\x81";
    in.append(5000, 'y').append("\n");
    std::string want(at, 'x');
    want.append("\xC3\xA9").append(5000, 'y').append("\n");
    int st = 0;
    IoStream *s = open_memory(in, "UTF-8", IO_COMPRESS_NONE, &st);
    EXPECT_EQ(read_lines(s, 1 << 16), want) << at;
    io_close_stream(nullptr, &s);
  }
}

TEST(StreamRead, DataEndingInsideACharacter) {
  int st = 0;
  // Ends with two of the three bytes of the euro sign, E2 82 AC.
  const std::string data = "ok\n\xE2\x82";
  IoStream *s = open_memory(data, "UTF-8", IO_COMPRESS_NONE, &st);
  char buf[64];
  int64_t got;
  // The complete line is delivered normally; the broken tail is reported by the next read and not
  // earlier.
  EXPECT_EQ(io_stream_read_line(buf, sizeof buf, &got, s), 0);
  EXPECT_STREQ(buf, "ok\n");
  EXPECT_EQ(io_stream_read_line(buf, sizeof buf, &got, s), 1235);
  EXPECT_EQ(io_close_stream(nullptr, &s), 1235);
}

TEST(StreamRead, GetcGivesCodePoints) {
  struct Case {
    std::string in;
    const char *enc;
    std::vector<int32_t> cps;
  } cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "UTF-8", {'a', 0xE9, 0x20AC, 0x1F600}},
      {"a\xC3\xA9\xE2\x82\xAC", IO_NO_ENCODING, {'a', 0xE9, 0x20AC}},
      {"\xE9x", "ISO-8859-1", {0xE9, 'x'}},
      {"\xFFx", IO_NO_ENCODING, {0xFF, 'x'}},
  };
  for (const Case &c : cases) {
    int st = 0;
    IoStream *s = open_memory(c.in, c.enc, IO_COMPRESS_NONE, &st);
    ASSERT_EQ(st, 0);
    // Each call returns one code point, however many bytes it took: F0 9F 98 80 gives 0x1F600.
    // Without an encoding, a byte that cannot be UTF-8, such as 0xFF, is returned as its own
    // value.
    for (int32_t want : c.cps) {
      int32_t cp = -9;
      ASSERT_EQ(io_stream_getc(s, &cp), 0);
      EXPECT_EQ(cp, want) << c.enc;
    }
    int32_t cp = 0;
    EXPECT_EQ(io_stream_getc(s, &cp), 0);
    // The end is marked by -1 together with status 0, so it cannot be mistaken for a character or
    // an error.
    EXPECT_EQ(cp, -1);
    io_close_stream(nullptr, &s);
  }
}

TEST(StreamRead, SetEncodingConvertsWhatIsStillBuffered) {
  int st = 0;
  const std::string data = "<?xml encoding=\"ISO-8859-1\"?>\n<a>\xE9</a>\n";
  IoStream *s = open_memory(data, IO_NO_ENCODING, IO_COMPRESS_NONE, &st);
  char buf[64];
  int64_t got;
  // Reading the first line also brings the second into the buffer, still unconverted.
  ASSERT_EQ(io_stream_read_line(buf, sizeof buf, &got, s), 0);
  EXPECT_EQ(io_stream_encoding_name(s), nullptr);
  // Has to convert the bytes waiting in the buffer and not just those read later, or 0xE9 would
  // come out raw in the next line.
  ASSERT_EQ(io_stream_set_encoding(s, "ISO-8859-1"), 0);
  EXPECT_STREQ(io_stream_encoding_name(s), "ISO-8859-1");
  ASSERT_EQ(io_stream_read_line(buf, sizeof buf, &got, s), 0);
  EXPECT_STREQ(buf, "<a>\xC3\xA9</a>\n");
  EXPECT_EQ(io_stream_set_encoding(s, "UTF-8"), 1003);  // has a converter now
  EXPECT_EQ(io_stream_set_encoding(nullptr, "UTF-8"), 1003);
  io_close_stream(nullptr, &s);
}

// ---------------------------------------------------------------------------
// Writing text

TEST(StreamWrite, ConvertsOutputByEncoding) {
  vtest::TempDir dir;
  std::string big;
  // Characters of 2 and 4 bytes, 120,000 bytes in all, make it likely that a block ends inside a
  // character.
  for (int i = 0; i < 20000; ++i) big += "\xC3\xA9\xF0\x9F\x98\x80";
  struct Case {
    const char *enc;
    std::string in;
    std::string out;
  } cases[] = {
      {"ISO-8859-1", "caf\xC3\xA9\n", "caf\xE9\n"},
      {"UTF-8", "a\xFF" "b\xC3\xA9\xC3", "ab\xC3\xA9"},  // undecodable bytes dropped
      {IO_NO_ENCODING, "a\xFF", "a\xFF"},
      {"UTF-16LE", "a\xC3\xA9", std::string("a\0\xE9\0", 4)},
      {"UTF-8", big, big},
  };
  for (const Case &c : cases) {
    int st = 0;
    // The cases share one path; opening with "w" empties the file each time.
    std::string path = dir.file("out.txt");
    IoStream *s = open_name(path, "w", c.enc, IO_COMPRESS_NONE, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(io_stream_puts(nullptr, c.in.c_str(), s), 0);
    EXPECT_EQ(io_close_stream(nullptr, &s), 0);
    EXPECT_EQ(read_file(path), c.out) << c.enc;
  }
  // A long text through a multi-byte encoding comes in several pieces.
  std::string latin;
  for (int i = 0; i < 30000; ++i) latin += "\xC3\xA9x";
  int st = 0;
  IoStream *s = open_name(dir.file("l.txt"), "w", "UTF-16BE", IO_COMPRESS_NONE, &st);
  EXPECT_EQ(io_stream_puts(nullptr, latin.c_str(), s), 0);
  io_close_stream(nullptr, &s);
  std::string out = read_file(dir.file("l.txt"));
  // Each "\xC3\xA9x" is two characters, so 4 bytes in UTF-16. The total would be off if a
  // character were lost or doubled between two pieces.
  ASSERT_EQ(out.size(), 4u * 30000);
  EXPECT_EQ(out.substr(0, 4), std::string("\0\xE9\0x", 4));
  EXPECT_EQ(out.substr(out.size() - 4), std::string("\0\xE9\0x", 4));
}

TEST(StreamWrite, PutcRepeatsAndEncodes) {
  vtest::TempDir dir;
  struct Case {
    const char *enc;
    uint32_t cp;
    int32_t count;
    std::string out;
  } cases[] = {{IO_NO_ENCODING, '-', 5, "-----"},
               {IO_NO_ENCODING, 0xE9, 2, "\xC3\xA9\xC3\xA9"},
               {"ISO-8859-1", 0xE9, 3, "\xE9\xE9\xE9"},
               {"UTF-16LE", 'a', 2, std::string("a\0a\0", 4)},
               {"UTF-8", 0x1F600, 1, "\xF0\x9F\x98\x80"},
               {"UTF-8", ' ', 0, ""},
               {"ISO-8859-1", 'x', 5000, std::string(5000, 'x')},
               {"UTF-16BE", 0xE9, 3000, [] {
                  std::string t;
                  // The length is given because the text contains a zero byte, at which a plain C
                  // string would end.
                  for (int i = 0; i < 3000; ++i) t += std::string("\0\xE9", 2);
                  return t;
                }()}};
  for (const Case &c : cases) {
    int st = 0;
    IoStream *s = open_name(dir.file("p"), "w", c.enc, IO_COMPRESS_NONE, &st);
    ASSERT_EQ(st, 0);
    // The count repeats the character after encoding: 0xE9 three times is three bytes in
    // ISO-8859-1 and would be six in UTF-8. A count of 0 writes nothing, and without an encoding
    // the code point is written as UTF-8.
    EXPECT_EQ(io_stream_putc(s, c.cp, c.count), 0);
    io_close_stream(nullptr, &s);
    EXPECT_EQ(read_file(dir.file("p")), c.out) << c.enc << " " << c.cp;
  }
}

TEST(StreamWrite, PrintfHasNoLengthLimit) {
  vtest::TempDir dir;
  int st = 0;
  IoStream *s = open_name(dir.file("p"), "w", "UTF-8", IO_COMPRESS_NONE, &st);
  std::string long_text(5000, 'k');
  // The text of more than 5000 characters sits between other arguments, so the "|end" after it
  // shows that nothing was cut.
  EXPECT_EQ(io_stream_printf(nullptr, s, "%d:%s|%s\n", 42, long_text.c_str(), "end"), 0);
  io_close_stream(nullptr, &s);
  EXPECT_EQ(read_file(dir.file("p")), "42:" + long_text + "|end\n");
}

TEST(StreamWrite, NumbersAndDataChecking) {
  vtest::TempDir dir;
  vtest::TestEnv env;
  int st = 0;
  IoStream *s = open_name(dir.file("n"), "w", "UTF-8", IO_COMPRESS_NONE, &st);
  EXPECT_EQ(io_stream_put_double(env, s, ".17g", 0.1), 0);
  EXPECT_EQ(io_stream_puts(nullptr, " ", s), 0);
  EXPECT_EQ(io_stream_put_double(env, s, "-.17g", 1e22), 0);
  EXPECT_EQ(io_stream_puts(nullptr, " ", s), 0);
  EXPECT_EQ(io_stream_put_double(env, s, ".17g", INFINITY), 0);  // data checking is off
  EXPECT_EQ(io_stream_puts(nullptr, " ", s), 0);
  // The width of 600 is filled by 597 spaces and "2.0", which is the run of spaces expected in the
  // file.
  EXPECT_EQ(io_stream_put_double_plain(nullptr, s, "600.1f", 2.0), 0);  // longer than the usual buffer
  // Turns data checking on. From here io_stream_put_double reports a non-finite value, yet still
  // writes its text, as the file shows.
  ASSERT_EQ(prm_set_int(env, 1056, 1), 0);
  EXPECT_EQ(io_stream_put_double(env, s, ".17g", -INFINITY), IO_STATUS_NOT_REPRESENTABLE);
  // The plain form does not look at the setting, even with the environment given.
  EXPECT_EQ(io_stream_put_double_plain(env, s, ".17g", NAN), 0);
  // The status of the rejected infinity was kept in the stream although later writes succeeded.
  EXPECT_EQ(io_close_stream(nullptr, &s), IO_STATUS_NOT_REPRESENTABLE);
  EXPECT_EQ(read_file(dir.file("n")),
            std::string("0.10000000000000001 1e+22 Infinity ").append(597, ' ').append("2.0-InfinityNaN"));
}

TEST(StreamWrite, StringFunctionGetsConvertedTexts) {
  Collected got;
  IoStream *s = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, Collected::add, nullptr, "w", nullptr, 0,
                           &got, "ISO-8859-1", IO_COMPRESS_NONE, &s),
            0);
  // A match needs both the function and its handle, so two streams with the same function but
  // different handles are not confused.
  EXPECT_TRUE(io_stream_uses_function(s, Collected::add, &got));
  EXPECT_FALSE(io_stream_uses_function(s, Collected::add, nullptr));
  EXPECT_FALSE(io_stream_uses_file(s, stdout));
  EXPECT_EQ(io_stream_puts(nullptr, "plain", s), 0);
  EXPECT_EQ(io_stream_puts(nullptr, "caf\xC3\xA9", s), 0);
  EXPECT_EQ(io_stream_printf(nullptr, s, "%d", 7), 0);
  EXPECT_EQ(io_stream_flush(s), 0);
  // A string sink cannot rewind: 1426, kept for the close.
  EXPECT_EQ(io_stream_rewind(s), 1426);
  EXPECT_EQ(io_close_stream(nullptr, &s), 1426);
  // Each write reaches the function as one call with its converted text; the flush and the failed
  // rewind add none.
  ASSERT_EQ(got.texts.size(), 3u);
  EXPECT_EQ(got.texts[0], "plain");
  EXPECT_EQ(got.texts[1], "caf\xE9");
  EXPECT_EQ(got.texts[2], "7");
}

TEST(StreamWrite, FileHandleIsNotClosed) {
  vtest::TempDir dir;
  FILE *fp = std::fopen(dir.file("h").c_str(), "w");
  IoStream *s = nullptr;
  // The gzip kind has no effect on a FILE handle: the file read back below is plain text.
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, fp, nullptr, nullptr, "w", nullptr, 0, nullptr,
                           IO_NO_ENCODING, IO_COMPRESS_GZIP, &s),
            0);
  EXPECT_TRUE(io_stream_uses_file(s, fp));
  EXPECT_FALSE(io_stream_uses_file(s, stdout));
  EXPECT_EQ(io_stream_puts(nullptr, "one\n", s), 0);
  EXPECT_EQ(io_close_stream(nullptr, &s), 0);
  // The handle belongs to the caller. Closing the stream ends with "one" passed on, and the
  // caller's own text follows in the right order.
  EXPECT_GE(std::fputs("two\n", fp), 0);  // still open
  std::fclose(fp);
  EXPECT_EQ(read_file(dir.file("h")), "one\ntwo\n");
}

// ---------------------------------------------------------------------------
// Errors

TEST(StreamErrors, FirstErrorIsKeptAndReturnedAtClose) {
  Sink sink;
  IoStream *s = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &sink.dev, "w", nullptr, 0, nullptr,
                           IO_NO_ENCODING, IO_COMPRESS_NONE, &s),
            0);
  // Shows the rule of the stored status: a value that is no error code may be replaced, a real
  // error code stays, so the close returns 1426 and not 1001.
  io_stream_set_error(s, 5);       // not an error code
  io_stream_set_error(s, 1426);    // replaces it
  io_stream_set_error(s, 1001);    // does not replace an error code
  // A stored error does not block later writes; this one succeeds and its text reaches the device.
  EXPECT_EQ(io_stream_puts(nullptr, "fine", s), 0);
  EXPECT_EQ(io_close_stream(nullptr, &s), 1426);
  EXPECT_EQ(sink.data, "fine");
}

TEST(StreamErrors, MissingDeviceOperations) {
  // A caller's device with nothing but write: no rewind, no close, no error test.
  Sink holder;
  // Clears the slots that the Sink constructor filled, so that write is the single operation left.
  holder.dev = vrniodevice{};
  holder.dev.vrniodev_write = Sink::write;
  IoStream *s = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &holder.dev, "w", nullptr, 0,
                           nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE, &s),
            0);
  EXPECT_EQ(io_stream_rewind(s), 1426);
  EXPECT_EQ(io_stream_flush(s), 1426);
  int32_t flag = 0;
  EXPECT_EQ(io_stream_check_error(s, &flag), 0);  // the delegate answers 0 for a missing error slot
  // One character needs the putc slot, or the call fails; write is not used in its place.
  EXPECT_EQ(io_stream_putc(s, 'x', 1), 1426);
  // Closing a device without close gives 1426 and still frees the stream.
  EXPECT_EQ(io_close_stream(nullptr, &s), 1426);
  EXPECT_EQ(s, nullptr);
  // Reading a stream that cannot read (a string sink).
  Collected c;
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, Collected::add, nullptr, "w", nullptr, 0, &c,
                           IO_NO_ENCODING, IO_COMPRESS_NONE, &s),
            0);
  char buf[8];
  int64_t got;
  EXPECT_EQ(io_stream_read_line(buf, sizeof buf, &got, s), 1426);
  EXPECT_EQ(io_stream_at_end(s, &flag), 1426);
  // The flag is set even though the call fails, so a loop that tests nothing but the flag still
  // ends.
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(io_stream_check_error(s, &flag), 1426);
  EXPECT_EQ(io_close_stream(nullptr, &s), 1426);
}

TEST(StreamErrors, WriteFailuresAre1426) {
  // On Linux this device refuses all writes as if the disk were full.
  FILE *full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full";
  // Without buffering the failure shows in the write itself; otherwise the C library could hold
  // the text and report it at a later flush.
  std::setvbuf(full, nullptr, _IONBF, 0);
  IoStream *s = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, full, nullptr, nullptr, "w", nullptr, 0, nullptr,
                           "UTF-8", IO_COMPRESS_NONE, &s),
            0);
  EXPECT_EQ(io_stream_puts(nullptr, "text", s), 1426);
  EXPECT_EQ(io_stream_puts(nullptr, "more", s), 1426);
  EXPECT_EQ(io_close_stream(nullptr, &s), 1426);
  std::fclose(full);
  vtest::TempDir dir;
  int st = 0;
  s = open_name(dir.file("no/such/dir/x.gz"), "w", IO_NO_ENCODING, IO_COMPRESS_AUTO, &st);
  // A file that cannot be created gives 1422, where one that cannot be read gives 1423.
  EXPECT_EQ(st, 1422);
  EXPECT_EQ(s, nullptr);
}

// ---------------------------------------------------------------------------
// Public devices

TEST(PublicDevice, MemoryReaderPieces) {
  const char data[] = "0123456789";
  vrniodevice *d = nullptr;
  // The length of 10 leaves out the terminator of the array, so it must not show up in what is
  // read.
  ASSERT_EQ(iodev_open_memory(data, 10, IODEV_MODE_READ, &d), 0);
  char buf[4];
  std::string all;
  // Ten bytes in pieces of 4 give 4, 4 and 2, then 0 at the end.
  for (size_t want : {4u, 4u, 2u, 0u}) {
    size_t n = d->vrniodev_read(buf, 4, d);
    EXPECT_EQ(n, want);
    all.append(buf, n);
  }
  EXPECT_EQ(all, "0123456789");
  EXPECT_NE(d->vrniodev_eof(d), 0);
  EXPECT_EQ(d->vrniodev_rewind(d), 0);
  EXPECT_EQ(d->vrniodev_eof(d), 0);
  EXPECT_EQ(d->vrniodev_read(buf, 4, d), 4u);
  EXPECT_EQ(iodev_memory_length(d), 10u);
  // The same address comes back: a reading device works on the caller's bytes and makes no copy,
  // so they must outlive it.
  EXPECT_EQ(iodev_memory_data(d), data);
  EXPECT_EQ(d->vrniodev_write, nullptr);
  EXPECT_EQ(iodev_close(&d), 0);
  EXPECT_EQ(d, nullptr);
  // The close above set the pointer to null, which makes a second close harmless.
  EXPECT_EQ(iodev_close(&d), 0);
  EXPECT_EQ(iodev_close(nullptr), 0);
}

TEST(PublicDevice, MemoryWriterGrowth) {
  vrniodevice *d = nullptr;
  ASSERT_EQ(iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &d), 0);
  // The cast reaches the capacity in len, which differs from the number of bytes written that
  // iodev_memory_length gives.
  PublicIoDevice *p = reinterpret_cast<PublicIoDevice *>(d);
  EXPECT_EQ(d->vrniodev_putc('a', d), 0);
  EXPECT_EQ(p->len, 1024);
  std::string more(1500, 'b');
  EXPECT_EQ(d->vrniodev_write(more.data(), more.size(), d), 1500u);
  // 1 + 1500 bytes no longer fit in 1024, so the capacity doubles to 2048.
  EXPECT_EQ(p->len, 2048);
  EXPECT_EQ(iodev_memory_length(d), 1501u);
  EXPECT_EQ(d->vrniodev_puts("xyz", d), 1);
  EXPECT_EQ(iodev_memory_length(d), 1504u);  // no terminator
  EXPECT_EQ(std::string(static_cast<char *>(iodev_memory_data(d)), 4), "abbb");
  EXPECT_EQ(d->vrniodev_eof(d), 0);
  EXPECT_EQ(d->vrniodev_rewind(d), 0);
  // Rewinding a writer sets its length to 0, so the earlier bytes no longer count.
  EXPECT_EQ(iodev_memory_length(d), 0u);
  EXPECT_EQ(iodev_close(&d), 0);
}

TEST(PublicDevice, OpenChecksArguments) {
  // A recognizable dummy address: calls refused for their arguments must leave the caller's
  // pointer alone, as the check further down confirms.
  vrniodevice *d = reinterpret_cast<vrniodevice *>(8);
  EXPECT_EQ(iodev_open_stream(stdout, 3, &d), 1003);
  EXPECT_EQ(iodev_open_stream(stdout, 0, &d), 1003);
  EXPECT_EQ(iodev_open_stream(nullptr, 2, &d), 1003);
  EXPECT_EQ(iodev_open_stream(stdout, 2, nullptr), 1003);
  EXPECT_EQ(iodev_open_file(nullptr, 1, &d), 1003);
  EXPECT_EQ(iodev_open_memory(nullptr, 5, 1, &d), 1003);
  EXPECT_EQ(d, reinterpret_cast<vrniodevice *>(8));  // untouched
  EXPECT_EQ(iodev_open_file("/no/such/dir/file", 1, &d), 1423);
  EXPECT_EQ(iodev_open_file("/no/such/dir/file", 2, &d), 1422);
}

TEST(PublicDevice, WritersOntoAPublicDevice) {
  // A whole gzip text written through a stream into a public memory writer.
  vtest::TempDir dir;
  vrniodevice *mem = nullptr;
  ASSERT_EQ(iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &mem), 0);
  IoStream *s = nullptr;
  const std::string text = sample_text(100000);
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, mem, "w", nullptr, 0, nullptr,
                           "UTF-8", IO_COMPRESS_GZIP, &s),
            0);
  ASSERT_EQ(io_stream_puts(nullptr, text.c_str(), s), 0);
  ASSERT_EQ(io_close_stream(nullptr, &s), 0);
  // Copied after the stream's close has written the end of the gzip data, and before the device
  // that owns the memory is closed.
  std::string gz(static_cast<char *>(iodev_memory_data(mem)), iodev_memory_length(mem));
  EXPECT_EQ(gunzip_bytes(gz), text);
  iodev_close(&mem);
  // A file device: written, then read back through a reading stream over it.
  vrniodevice *f = nullptr;
  ASSERT_EQ(iodev_open_file(dir.file("dev.txt").c_str(), IODEV_MODE_WRITE, &f), 0);
  EXPECT_EQ(f->vrniodev_read, nullptr);
  EXPECT_EQ(f->vrniodev_puts("hello\n", f) >= 0, true);
  // A file device returns the character written, as C's putc does, whereas the memory writer
  // returns 0.
  EXPECT_EQ(f->vrniodev_putc('!', f), '!');
  // Closed before the file is opened for reading, so that the text is no longer held in a buffer.
  iodev_close(&f);
  ASSERT_EQ(iodev_open_file(dir.file("dev.txt").c_str(), IODEV_MODE_READ, &f), 0);
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, f, "r", nullptr, 0, nullptr,
                           "UTF-8", IO_COMPRESS_NONE, &s),
            0);
  EXPECT_EQ(read_lines(s, 64), "hello\n!");
  EXPECT_EQ(io_close_stream(nullptr, &s), 0);
  // Closing a stream leaves a caller's device open, so the caller closes it separately and after
  // the stream.
  iodev_close(&f);
}

// ---------------------------------------------------------------------------
// Temporary directories

TEST(TempDirectory, MakesPrivateUniqueDirectories) {
  vtest::TempDir parent;
  vtest::TestEnv env;
  char a[512], b[512];
  // Two calls with the same parent and prefix must give different names, since the ending is
  // chosen per call.
  ASSERT_EQ(io_make_temp_dir(env, parent.path.c_str(), "vrn", sizeof a, a), 0);
  ASSERT_EQ(io_make_temp_dir(env, parent.path.c_str(), "vrn", sizeof b, b), 0);
  EXPECT_STRNE(a, b);
  EXPECT_EQ(std::string(a).rfind(parent.path + "/vrn", 0), 0u);
  struct stat st;
  ASSERT_EQ(stat(a, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Read, write and search for the owner and nothing for others; the file made private below ends
  // with 0600.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string file = std::string(a) + "/node1";
  write_file(file, "x");
  EXPECT_EQ(io_make_file_private(file.c_str()), 0);
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The file goes first, so the directory is empty when it is removed.
  EXPECT_EQ(io_remove_file(file.c_str()), 0);
  io_remove_temp_dir(a);
  io_remove_temp_dir(b);
  io_remove_temp_dir(nullptr);
  EXPECT_FALSE(file_exists(a));
}

TEST(TempDirectory, PathThatDoesNotFitOrCannotBeMade) {
  vtest::TestEnv env;
  Collected errors;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &errors, Collected::add), 0);
  char path[64] = "unchanged";
  // "/tmp" + "/" + "ab" + "XXXXXX" is 13 bytes: a buffer of 13 is too small.
  EXPECT_EQ(io_make_temp_dir(env, "/tmp", "ab", 13, path), 1422);
  EXPECT_TRUE(errors.texts.empty());
  // Here the path fits but the directory cannot be made, so the message is printed, the status is
  // negative and the path is emptied.
  EXPECT_EQ(io_make_temp_dir(env, "/no/such/parent", "vrn", sizeof path, path), -1422);
  EXPECT_STREQ(path, "");
  ASSERT_EQ(errors.texts.size(), 1u);
  // The message shows the pattern with its six X's, because no final name was ever made.
  EXPECT_NE(errors.texts[0].find("'/no/such/parent/vrnXXXXXX' for writing"), std::string::npos);
  // As errors is destroyed before env, its destination has to be removed first.
  msg_del_func_dest(env, env->channel_ptr[0], &errors, Collected::add);
}
