// bench_lprelax: solves the LP relaxation of each model named (a MIP has its
// integrality dropped; an LP is solved as it is) with one LP method in a
// fresh environment and prints, per model, the status, the objective, the
// relative error against the LP relaxation value of optima.tsv beside the
// model (when it lists the model), the iterations, the deterministic ticks
// and the seconds.
//
// Usage: bench_lprelax [--method auto|primal|dual|network|barrier|sifting|concurrent|all]
//                      [--threads N] [--tilim SECONDS] [--display N] [--presolve N]
//                      [--param NUMBER=VALUE ...] [--dparam NUMBER=VALUE ...] [--basis] model-file ...
//
// A model given without a '/' is looked for in the shared MIPLIB 2017 set
// ("ex9" is .../miplib2017/ex9.mps.gz). --method all runs each method in turn.
// --param sets an int parameter by number (hidden ones included), --dparam a
// double one.  --basis prints, under each solve that leaves a basis, what the
// basis holds: its structural columns (and how many of them sit at a bound,
// the primal degenerate ones), its logicals, and the columns with a value off
// their bounds.  A simplex run from the slack basis makes at least one
// iteration per structural column of the final basis.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_models.h"
#include "virnolib.h"

namespace {

const char *const kMethods[] = {"auto", "primal", "dual", "network", "barrier", "sifting", "concurrent"};
constexpr int kMethodCount = 7;

int method_code(const std::string &name) {
  for (int i = 0; i < kMethodCount; ++i)
    if (name == kMethods[i]) return i;
  return -1;
}

// The optima.tsv of the folder holding file, when there is one.
std::map<std::string, vbench::KnownOptimum> optima_beside(const std::string &file) {
  const size_t slash = file.rfind('/');
  return vbench::read_optima((slash == std::string::npos ? std::string(".") : file.substr(0, slash)) + "/optima.tsv");
}

// The make-up of the final basis (see --basis); nothing when there is none.
void print_basis(VRNENVptr env, VRNLPptr lp) {
  const int m = VRNgetnumrows(env, lp), n = VRNgetnumcols(env, lp);
  if (m <= 0 || n <= 0) return;
  std::vector<int> cstat(static_cast<size_t>(n)), rstat(static_cast<size_t>(m));
  std::vector<double> x(static_cast<size_t>(n)), lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
  if (VRNgetbase(env, lp, cstat.data(), rstat.data()) != 0 || VRNgetx(env, lp, x.data(), 0, n - 1) != 0 ||
      VRNgetlb(env, lp, lb.data(), 0, n - 1) != 0 || VRNgetub(env, lp, ub.data(), 0, n - 1) != 0)
    return;
  int basic = 0, at_bound = 0, inside = 0, logicals = 0;
  for (int j = 0; j < n; ++j) {
    const double tol = 1e-9 * (1 + std::fabs(x[j]));
    const bool on_bound = std::fabs(x[j] - lb[j]) <= tol || std::fabs(x[j] - ub[j]) <= tol;
    if (!on_bound) ++inside;
    if (cstat[j] != 1) continue;
    ++basic;
    if (on_bound) ++at_bound;
  }
  for (int i = 0; i < m; ++i) logicals += rstat[i] == 1;
  std::printf("  basis: %d rows; %d structural (%d at a bound), %d logical; %d of %d columns off their bounds\n", m,
              basic, at_bound, logicals, inside, n);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> methods;
  std::vector<std::string> files;
  std::vector<std::pair<int, int>> params;
  std::vector<std::pair<int, double>> dparams;
  int threads = 1, display = 0, presolve = 1;
  bool basis = false;
  double tilim = 1e75;
  for (int a = 1; a < argc; ++a) {
    const std::string s = argv[a];
    const bool more = a + 1 < argc;
    if (s == "--method" && more) {
      const std::string m = argv[++a];
      if (m == "all") {
        // Every method but the automatic choice, which is one of them.
        for (int i = 1; i < kMethodCount; ++i) methods.push_back(i);
      } else if (method_code(m) >= 0) {
        methods.push_back(method_code(m));
      } else {
        std::fprintf(stderr, "bench_lprelax: unknown method '%s'\n", m.c_str());
        return 1;
      }
    } else if (s == "--threads" && more) {
      threads = std::atoi(argv[++a]);
    } else if (s == "--tilim" && more) {
      tilim = std::atof(argv[++a]);
    } else if (s == "--display" && more) {
      display = std::atoi(argv[++a]);
    } else if (s == "--presolve" && more) {
      presolve = std::atoi(argv[++a]);
    } else if (s == "--basis") {
      basis = true;
    } else if (s == "--param" && more) {
      int num = 0, value = 0;
      if (std::sscanf(argv[++a], "%d=%d", &num, &value) == 2) params.emplace_back(num, value);
    } else if (s == "--dparam" && more) {
      int num = 0;
      double value = 0;
      if (std::sscanf(argv[++a], "%d=%lf", &num, &value) == 2) dparams.emplace_back(num, value);
    } else {
      files.push_back(s.find('/') == std::string::npos ? std::string(VIRNO_SHARED_MODELS) + "/miplib2017/" + s + ".mps.gz"
                                                       : s);
    }
  }
  if (methods.empty()) methods.push_back(0);
  std::printf("%-16s %-10s %6s %18s %10s %10s %12s %9s\n", "model", "method", "status", "objective", "rel.error",
              "iters", "ticks", "seconds");
  for (const std::string &file : files) {
    const std::string name = vbench::model_name(file);
    const auto optima = optima_beside(file);
    const auto known = optima.find(name);
    for (int method : methods) {
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, 1117, 0);  // no read report
      VRNsetintparam(env, VRN_PARAM_THREADS, threads);
      VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
      VRNsetintparam(env, VRN_PARAM_LPMETHOD, method);
      VRNsetdblparam(env, VRN_PARAM_TILIM, tilim);
      if (display) {
        VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, display);
        VRNsetintparam(env, VRN_PARAM_SCRIND, 1);
      }
      for (auto [num, value] : params) VRNsetintparam(env, num, value);
      for (auto [num, value] : dparams) VRNsetdblparam(env, num, value);
      VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
      st = VRNreadcopyprob(env, lp, file.c_str(), nullptr);
      if (st) {
        std::printf("%-16s unreadable (status %d)\n", name.c_str(), st);
        VRNfreeprob(env, &lp);
        VRNcloseVIRNO(&env);
        break;
      }
      const int type = VRNgetprobtype(env, lp);
      if (type == 1) VRNchgprobtype(env, lp, 0);  // MILP to LP: the integrality dropped
      double t0 = 0, t1 = 0;
      VRNgetdettime(env, &t0);
      const auto c0 = std::chrono::steady_clock::now();
      st = VRNlpopt(env, lp);
      const auto c1 = std::chrono::steady_clock::now();
      VRNgetdettime(env, &t1);
      const int stat = st ? -st : VRNgetstat(env, lp);
      double z = NAN;
      VRNgetobjval(env, lp, &z);
      char err[32] = "-";
      if (known != optima.end())
        std::snprintf(err, sizeof err, "%.3e",
                      std::fabs(z - known->second.relaxation) / std::max(1.0, std::fabs(known->second.relaxation)));
      std::printf("%-16s %-10s %6d %18.10g %10s %10d %12.1f %9.2f\n", name.c_str(), kMethods[method], stat, z, err,
                  VRNgetitcnt(env, lp), t1 - t0, std::chrono::duration<double>(c1 - c0).count());
      if (basis) print_basis(env, lp);
      std::fflush(stdout);
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
  return 0;
}
