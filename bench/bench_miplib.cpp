// bench_miplib: solves each MIPLIB 3 model of the shared models with VRNmipopt
// in its own fresh environment (one thread, no cut passes, no heuristics unless
// --defaults keeps the cut and heuristic settings, a time limit per model, the
// variable-selection rule of --varsel, the symmetry level of --symmetry, -1 by
// default) and prints, per model, the MIP status,
// the nodes, the deterministic ticks of the solve, the seconds, the relative
// gap and whether the objective matches the known optimum of optima.tsv; then
// the count of models solved to proven optimality, the node and tick totals
// and the shifted geometric mean of the seconds (shift 10 s, time-limited runs
// counted at their limit).
//
// Usage: bench_miplib [--dir DIR] [--tilim SECONDS] [--dettilim TICKS] [--presolve N]
//                     [--varsel N] [--defaults] [--symmetry N] [--localimplbd N]
//                     [--threads N] [--parallelmode N] [model ...]
// --dettilim sets a deterministic time limit (VRN_PARAM_DETTILIM) beside the
// time limit, so that two builds can be compared run for run whatever the
// machine's load: with a time limit beyond it, every figure but the seconds
// repeats.
// --threads sets VRN_PARAM_THREADS (1 by default), --parallelmode
// VRN_PARAM_PARALLELMODE (1 deterministic, -1 opportunistic).
// --localimplbd sets VRN_PARAM_LOCALIMPLBD (the local implied bounds; default
// left as it is).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_models.h"
#include "virnolib.h"

namespace {

using vbench::read_optima;

}  // namespace

int main(int argc, char **argv) {
  std::string dir = VIRNO_SHARED_MODELS "/miplib3";
  double tilim = 120;
  double dettilim = 1e75;
  int presolve = 1;
  int varsel = 0;
  int symmetry = -1;
  int localimplbd = -2;
  int threads = 1, parallelmode = 0;
  bool defaults = false;
  std::vector<std::string> models;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    if (s == "--dir" && a + 1 < argc) dir = argv[++a];
    else if (s == "--tilim" && a + 1 < argc) tilim = std::atof(argv[++a]);
    else if (s == "--dettilim" && a + 1 < argc) dettilim = std::atof(argv[++a]);
    else if (s == "--presolve" && a + 1 < argc) presolve = std::atoi(argv[++a]);
    else if (s == "--varsel" && a + 1 < argc) varsel = std::atoi(argv[++a]);
    else if (s == "--symmetry" && a + 1 < argc) symmetry = std::atoi(argv[++a]);
    else if (s == "--localimplbd" && a + 1 < argc) localimplbd = std::atoi(argv[++a]);
    else if (s == "--threads" && a + 1 < argc) threads = std::atoi(argv[++a]);
    else if (s == "--parallelmode" && a + 1 < argc) parallelmode = std::atoi(argv[++a]);
    else if (s == "--defaults") defaults = true;
    else models.push_back(s);
  }
  const auto optima = read_optima(dir + "/optima.tsv");
  if (models.empty())
    for (const auto &[name, known] : optima) models.push_back(name);
  std::printf("%-12s %6s %10s %12s %9s %10s %16s %16s %s\n", "model", "status", "nodes", "ticks", "seconds", "gap",
              "objective", "optimum", "check");
  int solved = 0, count = 0, wrong = 0;
  double log_sum = 0, total_ticks = 0, total_secs = 0;
  long long total_nodes = 0;
  for (const std::string &name : models) {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    if (!env) return 2;
    VRNsetintparam(env, VRN_PARAM_THREADS, threads);
    VRNsetintparam(env, VRN_PARAM_PARALLELMODE, parallelmode);
    VRNsetdblparam(env, VRN_PARAM_TILIM, tilim);
    VRNsetdblparam(env, VRN_PARAM_DETTILIM, dettilim);
    if (!defaults) {
      VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
      VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
    }
    VRNsetintparam(env, VRN_PARAM_VARSEL, varsel);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
    VRNsetintparam(env, VRN_PARAM_SYMMETRY, symmetry);
    if (localimplbd > -2) VRNsetintparam(env, VRN_PARAM_LOCALIMPLBD, localimplbd);
    VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
    const std::string file = dir + "/" + name + ".mps.gz";
    st = VRNreadcopyprob(env, lp, file.c_str(), nullptr);
    if (st) {
      std::printf("%-12s cannot read (%d)\n", name.c_str(), st);
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
      continue;
    }
    double tick0 = 0, tick1 = 0;
    VRNgetdettime(env, &tick0);
    const auto t0 = std::chrono::steady_clock::now();
    st = VRNmipopt(env, lp);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    VRNgetdettime(env, &tick1);
    const double ticks = tick1 - tick0;
    const int stat = VRNgetstat(env, lp);
    double z = NAN, gap = NAN;
    VRNgetobjval(env, lp, &z);
    VRNgetmiprelgap(env, lp, &gap);
    const long long nodes = VRNgetnodecnt(env, lp);
    const auto it = optima.find(name);
    const char *check = "-";
    if (it != optima.end() && !std::isnan(z)) {
      const double opt = it->second.objective;
      const bool match = std::fabs(z - opt) <= 1e-6 * std::max(1.0, std::fabs(opt)) ||
                         (stat == 102 && std::fabs(z - opt) <= 1e-4 * std::max(1.0, std::fabs(opt)));
      check = match ? "ok" : (stat == 101 || stat == 102) ? "WRONG" : "open";
      if ((stat == 101 || stat == 102) && !match) ++wrong;
    }
    if (st == 0 && (stat == 101 || stat == 102)) ++solved;
    ++count;
    log_sum += std::log(std::max(secs, 0.0) + 10.0);
    total_nodes += nodes;
    total_ticks += ticks;
    total_secs += secs;
    std::printf("%-12s %6d %10lld %12.0f %9.2f %10.3g %16.8g %16.8g %s\n", name.c_str(), st ? -st : stat, nodes, ticks,
                secs, gap, z, it != optima.end() ? it->second.objective : NAN, check);
    std::fflush(stdout);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  const double sgm = count ? std::exp(log_sum / count) - 10.0 : 0.0;
  std::printf("\nsolved %d of %d (wrong %d); total nodes %lld, ticks %.0f, seconds %.2f; shifted geometric mean of "
              "seconds (shift 10) = %.2f\n",
              solved, count, wrong, total_nodes, total_ticks, total_secs, sgm);
  return 0;
}
