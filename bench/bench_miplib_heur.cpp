// bench_miplib_heur: the MIPLIB 3 models of the shared models with the
// heuristics at their defaults beside the heuristics off (VRN_PARAM_HEURFREQ
// -1, the pump, RINS and local branching off).  For each model and setting, in
// fresh environments (one thread, a time limit per run): the seconds and ticks
// to the first incumbent, the primal integral (the relative gap of the
// incumbent to the optimum of optima.tsv over time, 1 before any incumbent,
// integrated in seconds up to the end of the run), the nodes, seconds and
// status of the solve, and the incumbent's gap after the root node alone (node
// limit 1).  The closing lines give the totals both ways and how many models
// hold an incumbent within 1% of the optimum after the root node.
//
// Usage: bench_miplib_heur [--dir DIR] [--tilim SECONDS] [model ...]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench_models.h"
#include "mip/heur/common.h"
#include "virnolib.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Trace {
  std::mutex lock;
  const vrnlp *problem = nullptr;
  Clock::time_point start;
  std::vector<double> seconds, ticks, values;   // improving incumbents in order
  double best = NAN;
  double sense = 1;
  static void hook(void *data, const vrnlp *user, int, const double *, int, double objective, double ticks) {
    auto *t = static_cast<Trace *>(data);
    if (user != t->problem) return;
    std::lock_guard<std::mutex> g(t->lock);
    if (!std::isnan(t->best) && t->sense * objective >= t->sense * t->best) return;
    t->best = objective;
    t->seconds.push_back(std::chrono::duration<double>(Clock::now() - t->start).count());
    t->ticks.push_back(ticks);
    t->values.push_back(objective);
  }
};

struct Run {
  int status = 0;
  double objective = NAN;
  long long nodes = 0;
  double seconds = 0;
  double first_seconds = NAN, first_ticks = NAN;
  double integral = NAN;
};

double gap(double z, double opt) {
  if (std::isnan(z)) return 1.0;
  const double d = std::fabs(z - opt), s = std::max(std::fabs(z), std::fabs(opt));
  if (d <= 1e-9 * std::max(1.0, s)) return 0.0;
  return std::min(1.0, d / std::max(s, 1e-10));
}

Run solve(const std::string &file, bool heuristics, double tilim, long long nodelim, double opt) {
  Run r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) return r;
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetdblparam(env, VRN_PARAM_TILIM, tilim);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  if (!heuristics) {
    VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
    VRNsetintparam(env, VRN_PARAM_FPHEUR, -1);
    VRNsetlongparam(env, VRN_PARAM_RINSHEUR, -1);
    VRNsetintparam(env, VRN_PARAM_LBHEUR, 0);
  }
  if (nodelim >= 0) VRNsetlongparam(env, VRN_PARAM_NODELIM, nodelim);
  VRNLPptr lp = VRNcreateprob(env, &st, "bench");
  Trace trace;
  if (lp && VRNreadcopyprob(env, lp, file.c_str(), nullptr) == 0) {
    trace.problem = lp;
    trace.sense = VRNgetobjsen(env, lp);
    heur_set_offer_hook(&Trace::hook, &trace);
    trace.start = Clock::now();
    st = VRNmipopt(env, lp);
    r.seconds = std::chrono::duration<double>(Clock::now() - trace.start).count();
    heur_set_offer_hook(nullptr, nullptr);
    r.status = st ? -st : VRNgetstat(env, lp);
    if (VRNgetobjval(env, lp, &r.objective) != 0) r.objective = NAN;
    r.nodes = VRNgetnodecnt(env, lp);
    if (!trace.seconds.empty()) {
      r.first_seconds = trace.seconds[0];
      r.first_ticks = trace.ticks[0];
    }
    // The primal integral: gap 1 until the first incumbent, then the gap of
    // the incumbent held, up to the end of the run.
    double area = 0, t = 0, g = 1;
    for (size_t k = 0; k < trace.seconds.size(); ++k) {
      area += g * (trace.seconds[k] - t);
      t = trace.seconds[k];
      g = gap(trace.values[k], opt);
    }
    area += g * std::max(0.0, r.seconds - t);
    r.integral = area;
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_miplib_heur [--dir DIR] [--tilim SECONDS] [model ...]\n"
    "Each model with the heuristics at their defaults beside the heuristics off.\n";

int main(int argc, char **argv) {
  std::string dir = VIRNO_SHARED_MODELS "/miplib3";
  double tilim = 20;
  std::vector<std::string> models;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    if (s == "--dir" && a + 1 < argc) dir = argv[++a];
    else if (s == "--tilim" && a + 1 < argc) tilim = std::atof(argv[++a]);
    else {
      vbench::check_argument(s, kUsage);
      models.push_back(s);
    }
  }
  const std::map<std::string, vbench::KnownOptimum> optima = vbench::read_optima(dir + "/optima.tsv");
  if (models.empty())
    for (const auto &e : optima) models.push_back(e.first);
  std::printf("%-10s %3s %9s %9s %9s %9s %8s %4s %9s\n", "model", "heu", "first s", "first t", "integral", "nodes",
              "seconds", "stat", "root gap");
  double tot_integral[2] = {0, 0}, tot_seconds[2] = {0, 0};
  long long tot_nodes[2] = {0, 0};
  int within[2] = {0, 0}, with_first[2] = {0, 0};
  for (const std::string &name : models) {
    auto it = optima.find(name);
    if (it == optima.end()) continue;
    const std::string file = dir + "/" + name + ".mps.gz";
    for (int h = 1; h >= 0; --h) {
      const Run full = solve(file, h != 0, tilim, -1, it->second.objective);
      const Run root = solve(file, h != 0, tilim, 1, it->second.objective);
      const double rg = gap(root.objective, it->second.objective);
      std::printf("%-10s %3s %9.3f %9.1f %9.3f %9lld %8.2f %4d %9.4f\n", name.c_str(), h ? "on" : "off",
                  full.first_seconds, full.first_ticks, full.integral, full.nodes, full.seconds, full.status, rg);
      std::fflush(stdout);
      tot_integral[h] += full.integral;
      tot_seconds[h] += full.seconds;
      tot_nodes[h] += full.nodes;
      within[h] += rg <= 0.01;
      with_first[h] += !std::isnan(full.first_seconds);
    }
  }
  for (int h = 1; h >= 0; --h)
    std::printf("total heuristics %-3s: primal integral %.2f, seconds %.2f, nodes %lld, %d models with an "
                "incumbent, %d within 1%% after the root\n",
                h ? "on" : "off", tot_integral[h], tot_seconds[h], tot_nodes[h], with_first[h], within[h]);
  return 0;
}
