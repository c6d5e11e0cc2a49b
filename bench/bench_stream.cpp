// Stream layer figures: reading a large gzip file by lines (with and without
// conversion), writing through gzip, and formatting and parsing many doubles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "io/numfmt.h"
#include "io/stream.h"

namespace {

// A gzip file of about 40 MB of text lines, written once per process.
struct GzipFixture {
  std::string dir;
  std::string path;
  // Length of the text before compression, which is what the read throughput is based on.
  int64_t bytes = 0;
  GzipFixture() {
    char tmpl[] = "/tmp/bench-stream-XXXXXX";
    // mkdtemp replaces the X characters in place, so tmpl has to be a writable array, not a
    // pointer to a literal.
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    path = dir + "/lines.txt.gz";
    IoStream *s = nullptr;
    if (io_open_stream(nullptr, nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0, nullptr,
                       IO_NO_ENCODING, IO_COMPRESS_AUTO, &s) != 0)
      std::abort();
    std::mt19937 rng(1);
    char line[256];
    // The size is tested before each line, so the text passes 41,943,040 bytes by less than one
    // line.
    while (bytes < (40 << 20)) {
      int n = std::snprintf(line, sizeof line, " C%07u  R%07u  %.17g\n", static_cast<unsigned>(rng() % 1000000),
                            static_cast<unsigned>(rng() % 1000000),
                            static_cast<double>(rng()) / 7.0);
      io_stream_puts(nullptr, line, s);
      bytes += n;
    }
    io_close_stream(nullptr, &s);
  }
  // rmdir removes only an empty directory, so the file goes first, and a benchmark that adds files
  // to dir has to delete them itself.
  ~GzipFixture() {
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
};

// The static is built on the first call, so runs that need no fixture do not pay for it. Callers
// fetch it before their timed loop, which keeps the build out of the figures.
GzipFixture &fixture() {
  static GzipFixture f;
  return f;
}

// Opening and closing the stream are timed along with the reading. Only the encoding differs
// between the callers.
void read_gzip_lines(benchmark::State &state, const char *encoding) {
  GzipFixture &f = fixture();
  std::vector<char> buf(8192);
  for (auto _ : state) {
    IoStream *s = nullptr;
    io_open_stream(nullptr, nullptr, f.path.c_str(), nullptr, nullptr, nullptr, nullptr, "r", nullptr, 0, nullptr,
                   encoding, IO_COMPRESS_AUTO, &s);
    // The loop ends on a non-zero return or when got is 0. Counting lines gives the loop a result
    // to keep.
    int64_t got = 0, lines = 0;
    while (io_stream_read_line(buf.data(), static_cast<int64_t>(buf.size()), &got, s) == 0 && got > 0) ++lines;
    io_close_stream(nullptr, &s);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * f.bytes);
}

// The fixture's text is pure ASCII, so these three variants read the same lines and differ only in
// the encoding asked for.
void BM_ReadGzipLinesRaw(benchmark::State &state) { read_gzip_lines(state, IO_NO_ENCODING); }
void BM_ReadGzipLinesUtf8(benchmark::State &state) { read_gzip_lines(state, "UTF-8"); }
void BM_ReadGzipLinesLatin1(benchmark::State &state) { read_gzip_lines(state, "ISO-8859-1"); }
BENCHMARK(BM_ReadGzipLinesRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGzipLinesUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGzipLinesLatin1)->Unit(benchmark::kMillisecond);

// Non-ASCII text through the converter (every line holds two accented letters).
void BM_ReadConvertedLatin1Memory(benchmark::State &state) {
  // The line is 22 bytes long, so the loop stops after 381,301 lines, at 8,388,622 bytes. None of
  // the \xE9 escapes is followed by a hex digit, which would otherwise be read as part of the
  // escape.
  std::string text;
  while (text.size() < (8u << 20)) text += "x_caf\xE9 <= 12.5 r\xE9sum\xE9\n";
  std::vector<char> buf(8192);
  for (auto _ : state) {
    // The source is a memory block with an explicit length and no compression, so neither file
    // access nor gzip enters the figure.
    IoStream *s = nullptr;
    io_open_stream(nullptr, nullptr, nullptr, text.data(), nullptr, nullptr, nullptr, "r", nullptr,
                   static_cast<int64_t>(text.size()), nullptr, "ISO-8859-1", IO_COMPRESS_NONE, &s);
    int64_t got = 0, lines = 0;
    while (io_stream_read_line(buf.data(), static_cast<int64_t>(buf.size()), &got, s) == 0 && got > 0) ++lines;
    io_close_stream(nullptr, &s);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadConvertedLatin1Memory)->Unit(benchmark::kMillisecond);

void BM_WriteGzipNumbers(benchmark::State &state) {
  GzipFixture &f = fixture();
  // The output shares the fixture's directory, so this benchmark also builds the large input file
  // if no other has done so.
  std::string out = f.dir + "/out.gz";
  std::mt19937_64 rng(3);
  std::vector<double> values(1 << 20);
  // The shift leaves 53 bits, which a double holds exactly, and the scaling by 2^-40 puts the
  // values in [0, 8192).
  for (double &v : values) v = static_cast<double>(rng() >> 11) * 0x1p-40;
  for (auto _ : state) {
    IoStream *s = nullptr;
    io_open_stream(nullptr, nullptr, out.c_str(), nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0, nullptr,
                   "UTF-8", IO_COMPRESS_AUTO, &s);
    for (double v : values) {
      io_stream_put_double_plain(nullptr, s, ".17g", v);
      io_stream_putc(s, '\n', 1);
    }
    // Closing stays inside the timed loop, so work left until the close is counted.
    io_close_stream(nullptr, &s);
  }
  // Without this the directory would not be empty and the fixture's rmdir would fail.
  std::remove(out.c_str());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_WriteGzipNumbers)->Unit(benchmark::kMillisecond);

// Decimal exponents run from -40 to 40 inclusive, so %g-style formats meet both plain and exponent
// notation. The fixed seed gives the formatting and parsing benchmarks the same 65,536 values.
std::vector<double> bench_values() {
  std::mt19937_64 rng(5);
  std::vector<double> v(1 << 16);
  std::uniform_real_distribution<double> mant(-10, 10);
  std::uniform_int_distribution<int> ex(-40, 40);
  for (double &d : v) d = mant(rng) * std::pow(10.0, ex(rng));
  return v;
}

// The format is passed without a leading percent sign.
void BM_FormatDouble(benchmark::State &state, const char *format) {
  std::vector<double> v = bench_values();
  char buf[64];
  for (auto _ : state) {
    for (double d : v) {
      int32_t len;
      io_format_double(buf, format, 0, &len, d);
      benchmark::DoNotOptimize(buf);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK_CAPTURE(BM_FormatDouble, g17, ".17g");
BENCHMARK_CAPTURE(BM_FormatDouble, g6, ".6g");
BENCHMARK_CAPTURE(BM_FormatDouble, e15, ".15e");

void BM_FormatShortest(benchmark::State &state) {
  std::vector<double> v = bench_values();
  char buf[32];
  for (auto _ : state) {
    for (double d : v) benchmark::DoNotOptimize(io_format_shortest(buf, d));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_FormatShortest);

void BM_ParseDouble(benchmark::State &state) {
  std::vector<double> v = bench_values();
  std::vector<std::string> texts;
  char buf[64];
  for (double d : v) {
    // The length is not needed, as the string below is built up to the terminating zero. The
    // longest text, such as -1.2345678901234567e-40, has 23 characters and fits easily.
    io_format_double(buf, ".17g", 0, nullptr, d);
    texts.emplace_back(buf);
  }
  for (auto _ : state) {
    // Summing makes every parsed value count towards a result that is kept.
    double sum = 0;
    for (const std::string &t : texts) {
      double x;
      io_parse_double(t.c_str(), &x);
      sum += x;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_ParseDouble);

}  // namespace
