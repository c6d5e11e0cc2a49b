// bench_miqp: generated convex MIQPs (tests/mip/miqp_generate.h) of growing
// size, solved by VRNmipopt with node QPs, strong branching off and on.  For
// each it prints the status, objective, best bound, relative gap, nodes,
// seconds, deterministic ticks and the seconds spent in node QP solves (the
// time between the profiling callback's node-solve begin and end, outermost
// pairs only).
//
// Usage: bench_miqp [--max B] [--seed S] [--threads T] [--preind P]
// (--preind 0 searches the problems unpresolved; default 1.)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/mip/miqp_generate.h"
#include "virnolib.h"

namespace {

using Clock = std::chrono::steady_clock;

// Node-solve time, summed over the outermost begin/end pairs.
struct NodeClock {
  int depth = 0;
  Clock::time_point start;
  double seconds = 0;
  static void record(VRNCENVptr, int code, void *handle) {
    auto *c = static_cast<NodeClock *>(handle);
    if (code == 2 && c->depth++ == 0) c->start = Clock::now();
    if (code == 3 && c->depth > 0 && --c->depth == 0)
      c->seconds += std::chrono::duration<double>(Clock::now() - c->start).count();
  }
};

struct Figures {
  int rc = 0, status = 0;
  double objective = 0, bound = 0, gap = 0, seconds = 0, ticks = 0, node_seconds = 0;
  long long nodes = 0;
};

Figures solve(const miqpfix::MiqpCase &mc, int varsel, int threads, int preind) {
  Figures f;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(env, VRN_PARAM_VARSEL, varsel);
  VRNsetintparam(env, VRN_PARAM_PREIND, preind);
  VRNsetdblparam(env, VRN_PARAM_TILIM, 300);
  NodeClock clock;
  VRNsetprofcallbackfunc(env, &NodeClock::record, &clock);
  VRNLPptr lp = VRNcreateprob(env, &st, mc.qp.name.c_str());
  f.rc = miqpfix::load(env, lp, mc);
  if (!f.rc) {
    double t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    const auto w0 = Clock::now();
    f.rc = VRNmipopt(env, lp);
    f.seconds = std::chrono::duration<double>(Clock::now() - w0).count();
    VRNgetdettime(env, &t1);
    f.ticks = t1 - t0;
    f.status = VRNgetstat(env, lp);
    VRNgetobjval(env, lp, &f.objective);
    VRNgetbestobjval(env, lp, &f.bound);
    VRNgetmiprelgap(env, lp, &f.gap);
    f.nodes = VRNgetnodecnt(env, lp);
    f.node_seconds = clock.seconds;
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  int max_binaries = 80, threads = 1, preind = 1;
  uint64_t seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--max")) max_binaries = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--preind")) preind = std::atoi(argv[i + 1]);
  }
  std::printf("%-14s %-6s %4s %6s %16s %16s %10s %8s %9s %10s %9s\n", "model", "branch", "rc", "status", "objective",
              "bound", "gap", "nodes", "seconds", "ticks", "nodeQP s");
  for (int b = 10; b <= max_binaries; b *= 2) {
    miqpfix::MiqpOptions o;
    o.seed = seed + static_cast<uint64_t>(b);
    o.binaries = b;
    o.integers = b / 5;
    o.continuous = b;
    o.pure_rows = b / 4;
    o.mixed_rows = b / 2;
    o.name = "miqp-b" + std::to_string(b);
    const miqpfix::MiqpCase mc = miqpfix::generate(o);
    for (int varsel : {0, 3}) {
      const Figures f = solve(mc, varsel, threads, preind);
      std::printf("%-14s %-6s %4d %6d %16.8g %16.8g %10.3g %8lld %9.3f %10.2f %9.3f\n", o.name.c_str(),
                  varsel == 3 ? "strong" : "auto", f.rc, f.status, f.objective, f.bound, f.gap, f.nodes, f.seconds,
                  f.ticks, f.node_seconds);
      std::fflush(stdout);
    }
  }
  return 0;
}
