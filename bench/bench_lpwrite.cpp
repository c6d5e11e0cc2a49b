// LP writing figures on the largest shared models: the whole write (names,
// sections, the stream's conversion into the file encoding) onto a memory
// device, and into a file by name.  MB/s counts the bytes of the LP text
// written; the time per iteration is the milliseconds of one write.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/iodev.h"
#include "bench_models.h"
#include "virnolib.h"

namespace {

// One environment with the model read once per process.
using vbench::Session;
using vbench::session;

void write_to_memory(benchmark::State &state, const char *name, const char *type) {
  Session &s = session(name);
  uint64_t bytes = 0;
  for (auto _ : state) {
    vrniodevice *dev = nullptr;
    if (iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &dev)) std::abort();
    if (VRNEwriteprobdev(s.env, s.lp, "bench.lp", dev, type)) state.SkipWithError("write failed");
    bytes = iodev_memory_length(dev);
    iodev_close(&dev);
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void write_to_file(benchmark::State &state, const char *name) {
  Session &s = session(name);
  char dir[] = "/tmp/bench_lpwrite.XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  std::string path = std::string(dir) + "/bench.lp";
  for (auto _ : state)
    if (VRNlpwrite(s.env, s.lp, path.c_str())) state.SkipWithError("write failed");
  FILE *f = std::fopen(path.c_str(), "rb");
  long bytes = 0;
  if (f) {
    std::fseek(f, 0, SEEK_END);
    bytes = std::ftell(f);
    std::fclose(f);
  }
  std::remove(path.c_str());
  std::remove(dir);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

const char *const kModels[] = {"netlib/fit2d.mps.gz", "netlib/dfl001.mps.gz", "miplib3/fast0507.mps.gz",
                               "miplib3/rentacar.mps.gz", "netlib/maros-r7.mps.gz"};

struct Register {
  Register() {
    for (const char *m : kModels) {
      for (const char *type : {"LP", "RLP", "ALP"})
        benchmark::RegisterBenchmark((std::string("LpWrite/memory/") + type + "/" + m).c_str(), write_to_memory, m,
                                     type)
            ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("LpWrite/file/") + m).c_str(), write_to_file, m)
          ->Unit(benchmark::kMillisecond);
    }
  }
} register_all;

}  // namespace
