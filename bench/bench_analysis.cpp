// bench_analysis: the analysis tools per model against the engine's own
// simplex.  For each model it prints the time and ticks of
//   - the simplex solve of the model (VRNlpopt, presolve off),
//   - ranging at its optimal basis (right-hand sides, objective and bounds of
//     every row and column),
// and, on the model made infeasible (the first 'L' row whose terms are all
// positive on columns bounded below by 0 gets the right-hand side -1),
//   - the simplex solve that proves it infeasible,
//   - the conflict refiner (VRNrefineconflict), its IIS road (conflict
//     algorithm 4) and its propagation search (conflict algorithm 2),
//   - FeasOpt in the modes 0 and 1 with every row relaxable.
// A tool that fails prints its status in place of its time.  Nothing here
// asserts a time.
//
// Usage: bench_analysis [--threads N] [model ...]   (Netlib names, or files;
//        default: afiro sc50a adlittle share2b e226 scfxm1 ship04s)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "virnolib.h"

namespace {

std::string path_of(const std::string &name) {
  if (name.find('/') != std::string::npos) return name;
  return std::string(VIRNO_SHARED_MODELS) + "/netlib/" + name + ".mps.gz";
}

// One timed call: seconds and ticks, or the failing status.
struct Timing {
  int status = 0;
  double seconds = 0, ticks = 0;
};

Timing timed(VRNENVptr env, const std::function<int()> &call) {
  Timing t;
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  const auto c0 = std::chrono::steady_clock::now();
  t.status = call();
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
  VRNgetdettime(env, &t1);
  t.ticks = t1 - t0;
  return t;
}

std::string cell(const Timing &t) {
  char buf[64];
  if (t.status) std::snprintf(buf, sizeof buf, "(%d)", t.status);
  else std::snprintf(buf, sizeof buf, "%.4f/%.2f", t.seconds, t.ticks);
  return buf;
}

struct Env {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  Env(const std::string &file, int threads) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(env, VRN_PARAM_THREADS, threads);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_CONFLICTDISPLAY, 0);
    lp = VRNcreateprob(env, &st, "b");
    if (!lp || VRNreadcopyprob(env, lp, file.c_str(), nullptr)) {
      VRNfreeprob(env, &lp);
      lp = nullptr;
    }
  }
  ~Env() {
    if (lp) VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
};

// Makes the model infeasible; false when no row qualifies.
bool spoil(VRNENVptr env, VRNLPptr lp) {
  const int m = VRNgetnumrows(env, lp), n = VRNgetnumcols(env, lp);
  std::vector<char> sense(m);
  std::vector<double> lb(n);
  if (VRNgetsense(env, lp, sense.data(), 0, m - 1) || VRNgetlb(env, lp, lb.data(), 0, n - 1)) return false;
  int nz = 0, surplus = 0;
  VRNgetcols(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
  std::vector<int> beg(n), ind(-surplus);
  std::vector<double> val(-surplus);
  if (VRNgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1)) return false;
  std::vector<int> bad(m, 0), terms(m, 0);
  for (int j = 0; j < n; ++j)
    for (int e = beg[j]; e < (j + 1 < n ? beg[j + 1] : nz); ++e) {
      ++terms[ind[e]];
      if (!(val[e] > 0 && lb[j] >= 0)) bad[ind[e]] = 1;
    }
  for (int i = 0; i < m; ++i)
    if (sense[i] == 'L' && !bad[i] && terms[i] > 1) {
      double rhs = -1;
      return VRNchgrhs(env, lp, 1, &i, &rhs) == 0;
    }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  int threads = 1;
  std::vector<std::string> models;
  for (int a = 1; a < argc; ++a) {
    if (!std::strcmp(argv[a], "--threads") && a + 1 < argc) threads = std::atoi(argv[++a]);
    else models.push_back(argv[a]);
  }
  if (models.empty()) models = {"afiro", "sc50a", "adlittle", "share2b", "e226", "scfxm1", "ship04s"};
  std::printf("seconds/ticks per tool; (status) when it failed\n");
  std::printf("%-10s %6s %6s %14s %14s | %14s %14s %14s %14s %14s %14s\n", "model", "rows", "cols", "simplex",
              "ranging", "simplex-inf", "refiner", "iis", "propagation", "feasopt0", "feasopt1");
  for (const std::string &name : models) {
    const std::string file = path_of(name);
    Timing simplex, ranging, infeasible, refine, iis, prop, fo0, fo1;
    int m = 0, n = 0;
    {
      Env e(file, threads);
      if (!e.lp) {
        std::printf("%-10s cannot be read\n", name.c_str());
        continue;
      }
      m = VRNgetnumrows(e.env, e.lp);
      n = VRNgetnumcols(e.env, e.lp);
      simplex = timed(e.env, [&] { return VRNlpopt(e.env, e.lp); });
      std::vector<double> a(m > n ? m : n), b(a), c(a), d(a);
      ranging = timed(e.env, [&] {
        int st = VRNrhssa(e.env, e.lp, 0, m - 1, a.data(), b.data());
        if (!st) st = VRNobjsa(e.env, e.lp, 0, n - 1, a.data(), b.data());
        if (!st) st = VRNboundsa(e.env, e.lp, 0, n - 1, a.data(), b.data(), c.data(), d.data());
        return st;
      });
    }
    auto on_spoiled = [&](const std::function<int(VRNENVptr, VRNLPptr)> &tool, Timing *out) {
      Env e(file, threads);
      if (!e.lp || !spoil(e.env, e.lp)) {
        out->status = -1;
        return;
      }
      *out = timed(e.env, [&] { return tool(e.env, e.lp); });
    };
    on_spoiled([](VRNENVptr env, VRNLPptr lp) { return VRNlpopt(env, lp); }, &infeasible);
    on_spoiled([](VRNENVptr env, VRNLPptr lp) { return VRNrefineconflict(env, lp, nullptr, nullptr); }, &refine);
    on_spoiled(
        [](VRNENVptr env, VRNLPptr lp) {
          VRNsetintparam(env, VRN_PARAM_CONFLICTALG, 4);
          return VRNrefineconflict(env, lp, nullptr, nullptr);
        },
        &iis);
    on_spoiled(
        [](VRNENVptr env, VRNLPptr lp) {
          VRNsetintparam(env, VRN_PARAM_CONFLICTALG, 2);
          return VRNrefineconflict(env, lp, nullptr, nullptr);
        },
        &prop);
    for (int mode = 0; mode < 2; ++mode)
      on_spoiled(
          [mode, m](VRNENVptr env, VRNLPptr lp) {
            std::vector<double> pref(m, 1.0);
            VRNsetintparam(env, VRN_PARAM_FEASOPTMODE, mode);
            return VRNfeasopt(env, lp, pref.data(), nullptr, nullptr, nullptr);
          },
          mode ? &fo1 : &fo0);
    std::printf("%-10s %6d %6d %14s %14s | %14s %14s %14s %14s %14s %14s\n", name.c_str(), m, n,
                cell(simplex).c_str(), cell(ranging).c_str(), cell(infeasible).c_str(), cell(refine).c_str(),
                cell(iis).c_str(), cell(prop).c_str(), cell(fo0).c_str(), cell(fo1).c_str());
  }
  return 0;
}
