// SAV figures on large shared models: writing the SAV image of a model into
// memory and reading it back (read and copy), beside the MPS text of the same
// model.  MB/s counts the bytes of the SAV image; the counters also give the
// image's size, the MPS text's size and their ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

#include "bench_models.h"
#include "virnolib.h"

namespace {

struct Session : vbench::Session {
  using vbench::Session::Session;
  std::string image(const char *type, const char *file) const {
    vrniodevice *dev = nullptr;
    if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0) std::abort();
    if (VRNEwriteprobdev(env, lp, file, dev, type) != 0) std::abort();
    std::string out(static_cast<const char *>(VRNEiodeviceMemoryData(dev)),
                    static_cast<size_t>(VRNEiodeviceMemoryLength(dev)));
    VRNEiodeviceClose(&dev);
    return out;
  }
};

// The SAV image and the MPS text of a model, made once per process.
struct Images {
  std::string sav, mps;
};
const Images &images(const char *name) {
  static std::map<std::string, Images> all;
  auto it = all.find(name);
  if (it != all.end()) return it->second;
  Session s(name);
  return all[name] = Images{s.image("SAV", "b.sav"), s.image("MPS", "b.mps")};
}

void sizes(benchmark::State &state, const Images &im) {
  state.counters["SAV MB"] = static_cast<double>(im.sav.size()) / 1e6;
  state.counters["MPS MB"] = static_cast<double>(im.mps.size()) / 1e6;
  state.counters["SAV/MPS"] = static_cast<double>(im.sav.size()) / static_cast<double>(im.mps.size());
}

void write_sav(benchmark::State &state, const char *name) {
  const Images &im = images(name);
  Session s(name);
  for (auto _ : state) benchmark::DoNotOptimize(s.image("SAV", "b.sav").size());
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(im.sav.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  sizes(state, im);
}

void read_sav(benchmark::State &state, const char *name) {
  const Images &im = images(name);
  Session s(nullptr);
  for (auto _ : state) {
    if (VRNEreadcopyprob(s.env, s.lp, "b.sav", im.sav.data(), static_cast<VRNLONG>(im.sav.size()), "SAV") != 0)
      state.SkipWithError("read failed");
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(im.sav.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  sizes(state, im);
}

void read_mps(benchmark::State &state, const char *name) {
  const Images &im = images(name);
  Session s(nullptr);
  for (auto _ : state) {
    if (VRNEreadcopyprob(s.env, s.lp, "b.mps", im.mps.data(), static_cast<VRNLONG>(im.mps.size()), "MPS") != 0)
      state.SkipWithError("read failed");
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(im.mps.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  sizes(state, im);
}

const char *const kModels[] = {"miplib3/fast0507.mps.gz", "netlib/maros-r7.mps.gz", "netlib/fit2d.mps.gz",
                               "netlib/dfl001.mps.gz"};

const bool registered = [] {
  for (const char *m : kModels) {
    benchmark::RegisterBenchmark((std::string("SavWrite/") + m).c_str(), write_sav, m)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("SavRead/") + m).c_str(), read_sav, m)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("MpsRead/") + m).c_str(), read_mps, m)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
