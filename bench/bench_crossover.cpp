// bench_crossover: for each named shared Netlib model, solves it by the dual
// simplex (presolve off) for a reference optimum, moves that optimum into the
// interior (every column a tenth of the way toward the middle of its bounds,
// or by 1% plus 0.01 when a bound is infinite; every dual by a small relative
// amount), and hands it as start values without a basis to the primal and to
// the dual simplex.  Prints per run the crossover's pushes and exchanges of
// its primal and its dual part, the simplex iterations, the deterministic
// ticks, the seconds and the relative objective error.
//
// Usage: bench_crossover [--dir DIR] [--method primal|dual|both] [--display N] model ...
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "virnolib.h"

namespace {

int g_display = 0;  // VRN_PARAM_SIMDISPLAY of the crossover runs

void print_line(void *, const char *m) { std::fputs(m, stdout); }

struct Reference {
  int n = 0, m = 0;
  std::vector<double> x, pi, lb, ub;
  double z = 0;
  bool ok = false;
};

VRNENVptr open_env(int advind) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_ADVIND, advind);
  return env;
}

Reference reference(const std::string &file) {
  Reference r;
  int st = 0;
  VRNENVptr env = open_env(1);
  VRNLPptr lp = VRNcreateprob(env, &st, "ref");
  if (VRNreadcopyprob(env, lp, file.c_str(), nullptr) == 0 && VRNdualopt(env, lp) == 0 &&
      VRNgetstat(env, lp) == VRN_STAT_OPTIMAL) {
    r.n = VRNgetnumcols(env, lp);
    r.m = VRNgetnumrows(env, lp);
    r.x.resize(r.n);
    r.pi.resize(r.m);
    r.lb.resize(r.n);
    r.ub.resize(r.n);
    VRNgetx(env, lp, r.x.data(), 0, r.n - 1);
    if (r.m) VRNgetpi(env, lp, r.pi.data(), 0, r.m - 1);
    VRNgetlb(env, lp, r.lb.data(), 0, r.n - 1);
    VRNgetub(env, lp, r.ub.data(), 0, r.n - 1);
    VRNgetobjval(env, lp, &r.z);
    r.ok = true;
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

void interior(const Reference &r, std::vector<double> *x, std::vector<double> *pi) {
  *x = r.x;
  *pi = r.pi;
  for (int j = 0; j < r.n; ++j) {
    double l = r.lb[j], u = r.ub[j], v = r.x[j];
    if (l > -1e20 && u < 1e20) {
      if (u - l > 1e-9) (*x)[j] = 0.9 * v + 0.1 * (0.5 * (l + u));
    } else if (l > -1e20) {
      (*x)[j] = v + 0.01 * std::fabs(v) + 0.01;
    } else if (u < 1e20) {
      (*x)[j] = v - 0.01 * std::fabs(v) - 0.01;
    } else {
      (*x)[j] = v + 0.01;
    }
  }
  for (int i = 0; i < r.m; ++i) (*pi)[i] = r.pi[i] * (1 + 1e-3 * std::sin(1.0 + i));
}

void run(const std::string &name, const std::string &file, const Reference &r, int method) {
  std::vector<double> x, pi;
  interior(r, &x, &pi);
  int st = 0;
  VRNENVptr env = open_env(1);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, g_display);
  if (g_display) {
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, logc = nullptr;
    VRNgetchannels(env, &res, &warn, &err, &logc);
    VRNaddfuncdest(env, res, nullptr, &print_line);
  }
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  VRNreadcopyprob(env, lp, file.c_str(), nullptr);
  VRNcopystart(env, lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data());
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  auto c0 = std::chrono::steady_clock::now();
  st = method == 1 ? VRNprimopt(env, lp) : VRNdualopt(env, lp);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
  VRNgetdettime(env, &t1);
  double z = 0;
  VRNgetobjval(env, lp, &z);
  std::printf("%-10s %-6s status %d/%d  primal part %lld/%lld  dual part %lld/%lld  its %lld  ticks %.1f  %.2f s  rel.err %.1e\n",
              name.c_str(), method == 1 ? "primal" : "dual", st, VRNgetstat(env, lp), static_cast<long long>(VRNgetcrossppushcnt(env, lp)),
              static_cast<long long>(VRNgetcrosspexchcnt(env, lp)), static_cast<long long>(VRNgetcrossdpushcnt(env, lp)),
              static_cast<long long>(VRNgetcrossdexchcnt(env, lp)),
              static_cast<long long>(VRNgetitcnt(env, lp)), t1 - t0, secs, std::fabs(z - r.z) / (1 + std::fabs(r.z)));
  std::fflush(stdout);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = std::string(VIRNO_SHARED_MODELS) + "/netlib";
  std::string method = "both";
  std::vector<std::string> models;
  for (int a = 1; a < argc; ++a) {
    if (!std::strcmp(argv[a], "--dir") && a + 1 < argc) {
      dir = argv[++a];
    } else if (!std::strcmp(argv[a], "--display") && a + 1 < argc) {
      g_display = std::atoi(argv[++a]);
    } else if (!std::strcmp(argv[a], "--method") && a + 1 < argc) {
      method = argv[++a];
    } else {
      models.push_back(argv[a]);
    }
  }
  for (const std::string &name : models) {
    const std::string file = dir + "/" + name + ".mps.gz";
    Reference r = reference(file);
    if (!r.ok) {
      std::printf("%-10s no reference optimum\n", name.c_str());
      continue;
    }
    if (method != "dual") run(name, file, r, 1);
    if (method != "primal") run(name, file, r, 2);
  }
  return 0;
}
