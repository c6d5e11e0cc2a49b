// MPS reading figures on the largest shared models: the whole read-and-copy
// (reader and loading) from the text in memory, and from the compressed file
// by name.  MB/s counts the bytes of the uncompressed text; the time per
// iteration is the milliseconds of one read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

#include "io/stream.h"
#include "bench_models.h"
#include "virnolib.h"

namespace {

using vbench::model_path;
using vbench::Session;

// The uncompressed text of a model, read once per process.
const std::string &model_text(const char *name) {
  static std::map<std::string, std::string> texts;
  auto it = texts.find(name);
  if (it != texts.end()) return it->second;
  std::string path = model_path(name);
  IoStream *s = nullptr;
  if (io_open_stream(nullptr, nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr, "rb", nullptr, 0, nullptr,
                     IO_NO_ENCODING, IO_COMPRESS_AUTO, &s) != 0)
    std::abort();
  std::string text;
  char buf[65536];
  size_t n = 0;
  while ((n = io_stream_read_items(buf, 1, sizeof buf, s)) > 0) text.append(buf, n);
  io_close_stream(nullptr, &s);
  return texts[name] = text;
}

void read_from_memory(benchmark::State &state, const char *name) {
  const std::string &text = model_text(name);
  Session s;
  for (auto _ : state) {
    int st = VRNEreadcopyprob(s.env, s.lp, "bench.mps", text.data(), static_cast<VRNLONG>(text.size()), nullptr);
    if (st) state.SkipWithError("read failed");
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void read_from_file(benchmark::State &state, const char *name) {
  const std::string &text = model_text(name);
  std::string path = model_path(name);
  Session s;
  for (auto _ : state) {
    int st = VRNreadcopyprob(s.env, s.lp, path.c_str(), nullptr);
    if (st) state.SkipWithError("read failed");
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

const char *const kModels[] = {"netlib/fit2d.mps.gz", "netlib/dfl001.mps.gz", "miplib3/fast0507.mps.gz",
                               "miplib3/rentacar.mps.gz"};

struct Register {
  Register() {
    for (const char *m : kModels) {
      benchmark::RegisterBenchmark((std::string("MpsRead/memory/") + m).c_str(), read_from_memory, m)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("MpsRead/file/") + m).c_str(), read_from_file, m)
          ->Unit(benchmark::kMillisecond);
    }
  }
} register_all;

}  // namespace
