// Clone figures on the largest shared LPs: the copy of a problem object into
// a new one, as the concurrent optimizer's tasks and the parallel MIP's
// workers make it (the clone is freed after each).  The time per iteration is
// the milliseconds of one clone; "minflt" counts the minor page faults of one
// clone (first touches of the new arrays) and "ticks" its work units.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "bench_models.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

using vbench::Session;
using vbench::session;

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

void clone_model(benchmark::State &state, const char *name) {
  Session &s = session(name);
  Environment *env = env_from_handle(s.env);
  long faults = 0;
  uint64_t work = 0;
  for (auto _ : state) {
    const long f0 = minor_faults();
    const uint64_t w0 = env_counter(env)->count;
    int st = 0;
    vrnlp *c = lp_clone_core(env, s.lp, &st);
    if (!c || st) state.SkipWithError("clone failed");
    work = env_counter(env)->count - w0;
    faults += minor_faults() - f0;
    lp_free_problem(env, &c);
  }
  state.counters["minflt"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
  state.counters["ticks"] = static_cast<double>(work);
}

}  // namespace

BENCHMARK_CAPTURE(clone_model, pds_40, "biglp/pds-40.mps.gz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clone_model, ken_18, "biglp/ken-18.mps.gz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clone_model, rail507, "biglp/rail507.mps.gz")->Unit(benchmark::kMillisecond);
