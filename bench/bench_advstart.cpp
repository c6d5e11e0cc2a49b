// Iterations from an optimal start given as values (VRN_PARAM_ADVIND 2): each
// model is solved from scratch, its optimal x and pi are given back to fresh
// copies (x and pi, x only, pi only) and solved again with the primal and the
// dual simplex, with presolve off and on.  Prints one table; asserts nothing.
//
//   bench_advstart [model ...]
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "virnolib.h"

namespace {

VRNLPptr read_model(VRNENVptr env, const std::string &name) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  std::string path = std::string(VIRNO_SHARED_MODELS) + "/netlib/" + name + ".mps.gz";
  if (!lp || VRNreadcopyprob(env, lp, path.c_str(), nullptr)) {
    if (lp) VRNfreeprob(env, &lp);
    return nullptr;
  }
  return lp;
}

// Iterations of one solve from the start (-1 when not optimal).
long long from_start(VRNENVptr env, const std::string &name, int method, const double *x, const double *pi,
                     int preind, double ref) {
  VRNLPptr lp = read_model(env, name);
  if (!lp) return -2;
  VRNcopystart(env, lp, nullptr, nullptr, x, nullptr, nullptr, pi);
  VRNsetintparam(env, VRN_PARAM_ADVIND, 2);
  VRNsetintparam(env, VRN_PARAM_PREIND, preind);
  int st = method == 1 ? VRNprimopt(env, lp) : VRNdualopt(env, lp);
  long long it = VRNgetitcnt(env, lp);
  double z = 0;
  VRNgetobjval(env, lp, &z);
  bool ok = st == 0 && VRNgetstat(env, lp) == 1 && std::fabs(z - ref) <= 1e-6 * std::max(1.0, std::fabs(ref));
  VRNfreeprob(env, &lp);
  VRNsetintparam(env, VRN_PARAM_ADVIND, 1);
  VRNsetintparam(env, VRN_PARAM_PREIND, 1);
  return ok ? it : -1;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> models = {"afiro",  "adlittle", "scagr25", "ship04s", "israel",
                                     "25fv47", "pilot4",   "perold",  "sctap2",  "degen2"};
  if (argc > 1) models.assign(argv + 1, argv + argc);
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) return 1;
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  std::printf("%-10s %7s | %-23s | %-23s\n", "model", "scratch", "presolve off: xpi P/D x P pi D",
              "presolve on: xpi P/D x P pi D");
  for (const std::string &name : models) {
    VRNLPptr ref = read_model(env, name);
    if (!ref) {
      std::printf("%-10s unreadable\n", name.c_str());
      continue;
    }
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    VRNdualopt(env, ref);
    VRNsetintparam(env, VRN_PARAM_PREIND, 1);
    long long scratch = VRNgetitcnt(env, ref);
    double z = 0;
    VRNgetobjval(env, ref, &z);
    const int n = VRNgetnumcols(env, ref), m = VRNgetnumrows(env, ref);
    std::vector<double> x(n), pi(m);
    VRNsolution(env, ref, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr);
    VRNfreeprob(env, &ref);
    std::printf("%-10s %7lld |", name.c_str(), scratch);
    for (int preind = 0; preind <= 1; ++preind) {
      long long a = from_start(env, name, 1, x.data(), pi.data(), preind, z);
      long long b = from_start(env, name, 2, x.data(), pi.data(), preind, z);
      long long c = from_start(env, name, 1, x.data(), nullptr, preind, z);
      long long e = from_start(env, name, 2, nullptr, pi.data(), preind, z);
      std::printf(" %5lld/%-5lld %5lld %5lld |", a, b, c, e);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  VRNcloseVIRNO(&env);
  return 0;
}
