// bench_miplib_rootpar: the root of the parallel search on MIPLIB 3 models,
// deterministic mode, node limit 1 (the root and nothing more), at 1 thread,
// at 2 threads with the default root workers and with the cut-loop worker
// alone (hidden parameter 2138 at 8), and at 4 threads: the root bound, the
// cuts applied, the deterministic ticks and the seconds of each, then the
// full solve's nodes, ticks and seconds at the same settings.
//
// Usage: bench_miplib_rootpar [--dir DIR] [--tilim SECONDS] [--full] [model ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_models.h"
#include "virnolib.h"

namespace {

struct Setting {
  const char *name;
  int threads;
  int mask;   // hidden parameter 2138: the root workers allowed (0 every one)
};

using Run = vbench::MipRun;

Run solve(const std::string &file, const Setting &s, double tilim, long long nodelim) {
  Run r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) return r;
  VRNsetintparam(env, VRN_PARAM_THREADS, s.threads);
  VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
  VRNsetintparam(env, 2138, s.mask);
  VRNsetdblparam(env, VRN_PARAM_TILIM, tilim);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  if (nodelim >= 0) VRNsetlongparam(env, VRN_PARAM_NODELIM, nodelim);
  VRNLPptr lp = VRNcreateprob(env, &st, "bench");
  vbench::read_and_solve_mip(env, lp, file, &r);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_miplib_rootpar [--dir DIR] [--tilim SECONDS] [--full] [model ...]\n"
    "The root of the parallel search on each model at 1, 2 and 4 threads.\n";

int main(int argc, char **argv) {
  std::string dir = VIRNO_SHARED_MODELS "/miplib3";
  double tilim = 120;
  bool full = false;
  std::vector<std::string> models;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    if (s == "--dir" && a + 1 < argc) dir = argv[++a];
    else if (s == "--tilim" && a + 1 < argc) tilim = std::atof(argv[++a]);
    else if (s == "--full") full = true;
    else {
      vbench::check_argument(s, kUsage);
      models.push_back(s);
    }
  }
  if (models.empty()) models = {"fixnet6", "pp08aCUTS", "gesa2_o", "qnet1_o", "p2756"};
  const Setting settings[] = {{"1", 1, 0}, {"2", 2, 0}, {"2/cut", 2, 8}, {"4", 4, 0}};
  std::printf("%-10s %-6s | %16s %6s %9s %7s", "model", "thr", "root bound", "cuts", "ticks", "sec");
  if (full) std::printf(" | %8s %10s %7s %4s %16s", "nodes", "ticks", "sec", "st", "objective");
  std::printf("\n");
  for (const std::string &name : models) {
    const std::string file = dir + "/" + name + ".mps.gz";
    for (const Setting &s : settings) {
      const Run root = solve(file, s, tilim, 1);
      std::printf("%-10s %-6s | %16.10g %6lld %9.2f %7.2f", name.c_str(), s.name, root.bound, root.cuts, root.ticks,
                  root.seconds);
      if (full) {
        const Run all = solve(file, s, tilim, -1);
        std::printf(" | %8lld %10.2f %7.2f %4d %16.10g", all.nodes, all.ticks, all.seconds, all.status,
                    all.objective);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return 0;
}
