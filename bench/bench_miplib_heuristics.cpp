// bench_miplib_heuristics: what the heuristics before presolve and before the
// root LP give each MIPLIB 3 model.  Per model, with the heuristics on (the
// defaults) and off (VRN_PARAM_HEURFREQ -1 and the trivial points off):
// the root node only (node limit 1: the jobs before the root LP, the root LP,
// its cut loop and its heuristics), with the gap of its incumbent to the
// optimum of optima.tsv; for the run with heuristics the seconds and ticks to the
// first point the before-LP code offered; then a solve under a time limit
// with its status, nodes, seconds, the seconds and ticks to its first
// incumbent and its primal integral: the integral over the run of the primal
// gap to the optimum (|z - z*| / max(|z|, |z*|), at most 1, and 1 before any
// incumbent), in seconds, taken from the log's "Found incumbent" lines.  The
// closing lines give the totals and how many models hold an incumbent within
// 1% of the optimum after the root.
//
// Usage: bench_miplib_heuristics [--tilim SECONDS] [model ...]
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_models.h"
#include "mip/heur/before_lp.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "virnolib.h"

namespace {

using Clock = std::chrono::steady_clock;

struct FirstOffer {
  Clock::time_point start;
  Environment *env = nullptr;
  double seconds = -1, ticks = -1;
  static void put(void *data, const HeurOfferRecord *r) {
    auto *f = static_cast<FirstOffer *>(data);
    if (!r->accepted || f->seconds >= 0) return;
    f->seconds = std::chrono::duration<double>(Clock::now() - f->start).count();
    f->ticks = clk_ticks_from_units(f->env->counters->current->count);
  }
};

// The "Found incumbent of value %f after %f sec. (%f ticks)" lines of the
// log, read as they are printed.
struct IncumbentLines {
  std::string pending;
  std::vector<std::array<double, 3>> found;   // value, seconds, ticks
  static void put(void *data, const char *message) {
    auto *l = static_cast<IncumbentLines *>(data);
    l->pending += message;
    size_t end;
    while ((end = l->pending.find('\n')) != std::string::npos) {
      const std::string line = l->pending.substr(0, end);
      l->pending.erase(0, end + 1);
      double z = 0, sec = 0, ticks = 0;
      if (std::sscanf(line.c_str(), "Found incumbent of value %lf after %lf sec. (%lf ticks)", &z, &sec, &ticks) == 3)
        l->found.push_back({z, sec, ticks});
    }
  }
};

double primal_gap(double z, double optimum) {
  if (std::fabs(z - optimum) <= 1e-9 * std::max(1.0, std::fabs(optimum))) return 0;
  if (z * optimum < 0) return 1;
  return std::min(1.0, std::fabs(z - optimum) / std::max(std::fabs(z), std::fabs(optimum)));
}

struct Run {
  int status = 0;
  double gap = -1;   // relative gap of the incumbent to the optimum, -1 without one
  long long nodes = 0;
  double seconds = 0, first_seconds = -1, first_ticks = -1;
  double incumbent_seconds = -1, incumbent_ticks = -1;   // the first incumbent of the log
  double integral = 0;                                    // primal integral, seconds
};

Run solve(const std::string &path, double optimum, bool heuristics, bool root_only, double tilim) {
  Run r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 3);   // every incumbent with its time
  VRNsetintparam(env, 1117, 0);
  VRNsetdblparam(env, VRN_PARAM_TILIM, tilim);
  if (root_only) VRNsetlongparam(env, VRN_PARAM_NODELIM, 1);
  if (!heuristics) {
    VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
    VRNsetintparam(env, 2148, 0);
  }
  VRNLPptr lp = VRNcreateprob(env, &st, "bench");
  if (VRNreadcopyprob(env, lp, path.c_str(), nullptr) != 0) std::abort();
  FirstOffer first;
  first.env = reinterpret_cast<Environment *>(env);
  first.start = Clock::now();
  heur_set_offer_check_hook(&FirstOffer::put, &first);
  IncumbentLines lines;
  VRNCHANNELptr channels[4] = {};
  VRNgetchannels(env, &channels[0], &channels[1], &channels[2], &channels[3]);
  VRNaddfuncdest(env, channels[0], &lines, &IncumbentLines::put);
  const auto t0 = Clock::now();
  VRNmipopt(env, lp);
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  heur_set_offer_check_hook(nullptr, nullptr);
  VRNdelfuncdest(env, channels[0], &lines, &IncumbentLines::put);
  // The gap is a step function of the run's time: 1 up to the first
  // incumbent, then the gap of the last one found.
  double t = 0, g = 1;
  for (const auto &f : lines.found) {
    const double at = std::min(f[1], r.seconds);
    r.integral += g * std::max(0.0, at - t);
    t = std::max(t, at);
    g = std::min(g, primal_gap(f[0], optimum));
  }
  r.integral += g * std::max(0.0, r.seconds - t);
  if (!lines.found.empty()) {
    r.incumbent_seconds = lines.found.front()[1];
    r.incumbent_ticks = lines.found.front()[2];
  }
  r.status = VRNgetstat(env, lp);
  r.nodes = VRNgetnodecnt(env, lp);
  double z = 0;
  if (VRNgetobjval(env, lp, &z) == 0) r.gap = std::fabs(z - optimum) / std::max(1.0, std::fabs(optimum));
  r.first_seconds = first.seconds;
  r.first_ticks = first.ticks;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_miplib_heuristics [--tilim SECONDS] [model ...]\n"
    "What the heuristics before presolve and before the root LP give each model.\n";

int main(int argc, char **argv) {
  const std::string dir = VIRNO_SHARED_MODELS "/miplib3";
  double tilim = 10;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--tilim" && i + 1 < argc) tilim = std::atof(argv[++i]);
    else {
      vbench::check_argument(a, kUsage);
      names.push_back(a);
    }
  }
  std::vector<std::pair<std::string, double>> models;
  std::ifstream optima(dir + "/optima.tsv");
  std::string line;
  std::getline(optima, line);
  while (std::getline(optima, line)) {
    std::istringstream is(line);
    std::string name;
    double value = 0;
    if (!(is >> name >> value)) continue;
    if (names.empty() || std::find(names.begin(), names.end(), name) != names.end()) models.emplace_back(name, value);
  }
  std::printf("%-10s | %9s %9s %9s | %9s | %4s %9s %8s %8s %9s %8s | %4s %9s %8s %8s %9s %8s\n", "model", "root gap",
              "first s", "first tk", "gap off", "st", "nodes", "seconds", "inc s", "inc tk", "integral", "st", "nodes",
              "seconds", "inc s", "inc tk", "integral");
  int within_on = 0, within_off = 0;
  double seconds_on = 0, seconds_off = 0, integral_on = 0, integral_off = 0;
  long long nodes_on = 0, nodes_off = 0;
  for (const auto &[name, optimum] : models) {
    const std::string path = dir + "/" + name + ".mps.gz";
    const Run root_on = solve(path, optimum, true, true, tilim);
    const Run root_off = solve(path, optimum, false, true, tilim);
    const Run on = solve(path, optimum, true, false, tilim);
    const Run off = solve(path, optimum, false, false, tilim);
    within_on += root_on.gap >= 0 && root_on.gap <= 0.01;
    within_off += root_off.gap >= 0 && root_off.gap <= 0.01;
    seconds_on += on.seconds;
    seconds_off += off.seconds;
    nodes_on += on.nodes;
    nodes_off += off.nodes;
    integral_on += on.integral;
    integral_off += off.integral;
    std::printf("%-10s | %9.4f %9.3f %9.2f | %9.4f | %4d %9lld %8.2f %8.2f %9.2f %8.3f | %4d %9lld %8.2f %8.2f %9.2f "
                "%8.3f\n",
                name.c_str(), root_on.gap, root_on.first_seconds, root_on.first_ticks, root_off.gap, on.status, on.nodes,
                on.seconds, on.incumbent_seconds, on.incumbent_ticks, on.integral, off.status, off.nodes, off.seconds,
                off.incumbent_seconds, off.incumbent_ticks, off.integral);
    std::fflush(stdout);
  }
  std::printf("models %zu; incumbent within 1%% after the root: %d with heuristics, %d without\n", models.size(),
              within_on, within_off);
  std::printf("totals with heuristics: %lld nodes, %.2f s, primal integral %.2f s; without: %lld nodes, %.2f s, "
              "primal integral %.2f s (time limit %.0f s)\n",
              nodes_on, seconds_on, integral_on, nodes_off, seconds_off, integral_off, tilim);
  return 0;
}
