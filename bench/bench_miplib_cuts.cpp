// bench_miplib_cuts: the root cut loop on the MIPLIB 3 models of the shared
// models, with the cut passes off (VRN_PARAM_CUTPASS -1) beside the default.
// For each model and setting, in fresh environments (one thread, no
// heuristics, a time limit per run): the root bound (the best bound after the
// root node, node limit 1), the share of the gap closed at the root,
// (root - LP) / (opt - LP) with the LP relaxation and the optimum of
// optima.tsv, then the nodes, seconds and status of the full solve.  The
// closing lines give the totals both ways, the shifted geometric means of the
// seconds (shift 10) and the models where the cuts cost more time than they
// saved.
//
// Usage: bench_miplib_cuts [--dir DIR] [--tilim SECONDS] [--presolve N] [model ...]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_models.h"
#include "virnolib.h"

namespace {

using Run = vbench::MipRun;

Run solve(const std::string &file, long long cutpass, double tilim, int presolve, long long nodelim) {
  Run r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) return r;
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetdblparam(env, VRN_PARAM_TILIM, tilim);
  VRNsetlongparam(env, VRN_PARAM_CUTPASS, cutpass);
  VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
  if (nodelim >= 0) VRNsetlongparam(env, VRN_PARAM_NODELIM, nodelim);
  VRNLPptr lp = VRNcreateprob(env, &st, "bench");
  vbench::read_and_solve_mip(env, lp, file, &r);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

double closed(double root, double lp, double opt) {
  const double d = opt - lp;
  if (!(std::fabs(d) > 1e-9 * std::max(1.0, std::fabs(opt))) || std::isnan(root)) return NAN;
  return (root - lp) / d;
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_miplib_cuts [--dir DIR] [--tilim SECONDS] [--presolve N] [model ...]\n"
    "The root cut loop on each model, cut passes off beside the defaults.\n";

int main(int argc, char **argv) {
  std::string dir = VIRNO_SHARED_MODELS "/miplib3";
  double tilim = 60;
  int presolve = 1;
  std::vector<std::string> models;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    if (s == "--dir" && a + 1 < argc) dir = argv[++a];
    else if (s == "--tilim" && a + 1 < argc) tilim = std::atof(argv[++a]);
    else if (s == "--presolve" && a + 1 < argc) presolve = std::atoi(argv[++a]);
    else {
      vbench::check_argument(s, kUsage);
      models.push_back(s);
    }
  }
  const auto optima = vbench::read_optima(dir + "/optima.tsv");
  if (models.empty())
    for (const auto &[name, known] : optima) models.push_back(name);
  std::printf("%-10s | %14s %6s | %14s %6s %6s | %9s %8s %4s | %9s %8s %4s\n", "model", "root(-1)", "closed",
              "root(dflt)", "closed", "cuts", "nodes-1", "sec-1", "st", "nodes", "sec", "st");
  double log_off = 0, log_on = 0, sec_off = 0, sec_on = 0;
  long long nodes_off = 0, nodes_on = 0;
  int count = 0;
  std::vector<std::string> costly;
  for (const std::string &name : models) {
    const auto it = optima.find(name);
    if (it == optima.end()) continue;
    const std::string file = dir + "/" + name + ".mps.gz";
    const Run root_off = solve(file, -1, tilim, presolve, 1);
    const Run root_on = solve(file, 0, tilim, presolve, 1);
    const Run off = solve(file, -1, tilim, presolve, -1);
    const Run on = solve(file, 0, tilim, presolve, -1);
    const double lp = it->second.relaxation, opt = it->second.objective;
    std::printf("%-10s | %14.8g %6.3f | %14.8g %6.3f %6lld | %9lld %8.2f %4d | %9lld %8.2f %4d\n", name.c_str(),
                root_off.bound, closed(root_off.bound, lp, opt), root_on.bound, closed(root_on.bound, lp, opt),
                root_on.cuts, off.nodes, off.seconds, off.status, on.nodes, on.seconds, on.status);
    std::fflush(stdout);
    ++count;
    log_off += std::log(off.seconds + 10.0);
    log_on += std::log(on.seconds + 10.0);
    sec_off += off.seconds;
    sec_on += on.seconds;
    nodes_off += off.nodes;
    nodes_on += on.nodes;
    if (on.seconds > off.seconds * 1.1 + 0.05) costly.push_back(name);
  }
  if (count == 0) return 0;
  std::printf("\ntotals over %d models: cut passes off: %lld nodes, %.2f s (shifted geometric mean %.2f s); "
              "default: %lld nodes, %.2f s (shifted geometric mean %.2f s)\n",
              count, nodes_off, sec_off, std::exp(log_off / count) - 10.0, nodes_on, sec_on,
              std::exp(log_on / count) - 10.0);
  std::printf("cuts cost more than they saved on:");
  for (const std::string &n : costly) std::printf(" %s", n.c_str());
  std::printf("%s\n", costly.empty() ? " none" : "");
  return 0;
}
