// bench_nonconvex_miqp_enum: random non-convex MIQPs under the optimality
// target 3, set before the first solve, against their enumerated optimum.
// Two families: "binary", whose every non-convex term has a binary factor
// (products of binaries, binaries times bounded continuous columns, any
// square of a binary; the continuous columns otherwise linear), and
// "general", which adds products of continuous columns and concave squares
// of them.  In both the objective is linear or concave along each continuous
// column for fixed binaries, so the optimum is at a corner of the continuous
// box, and the enumeration of the binaries and those corners (under a
// knapsack row on the binaries) gives it.  Each case is solved by VRNmipopt
// under every VRN_PARAM_QTOLININD and presolve setting asked for; the run
// prints per family and setting the counts of answers at the optimum,
// refusals (a status other than 0, with the count per status), and wrong
// answers (one line each), and exits non-zero when any answer is wrong.
//
// Usage: bench_nonconvex_miqp_enum [--count N] [--from S] [--only SETTING]
// (defaults: 300 cases from seed 1 per family; every setting, named
// "<family> qtolin <q> preind <p>" as the table prints it.)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../tests/support/nonconvex_model.h"
#include "enum_support.h"

namespace {

using ncfix::NcModel;

// The sweeps' generator: a coefficient of halves in [-4, 4], an int below k.
double coef(venum::Rng &r) { return r.draw(-8, 8) / 2.0; }
int below(venum::Rng &r, int k) { return r.draw(0, k - 1); }

// nb binaries then nc continuous columns in [l, u]; a knapsack row on the
// binaries; Q from the family's terms.
NcModel draw(unsigned long long seed, bool general) {
  venum::Rng r{seed * 2654435761ULL + 1};
  const int nb = 2 + below(r, 4), nc = 1 + below(r, 3), n = nb + nc;
  NcModel m{general ? "general" : "binary", r.draw(1, 10) <= 8 ? 1 : -1, std::vector<double>(n),
            std::vector<double>(n), std::vector<double>(n), std::string(n, 'B'),
            std::vector<std::vector<double>>(n, std::vector<double>(n, 0.0)), {std::vector<double>(n, 0.0)}, "L",
            {0}};
  for (int j = 0; j < n; ++j) {
    m.c[j] = coef(r);
    if (j >= nb) {
      m.ctype[j] = 'C';
      m.lb[j] = -1 - below(r, 3);
      m.ub[j] = 1 + below(r, 3);
    } else {
      m.ub[j] = 1;
      m.A[0][j] = 1 + below(r, 4);
    }
  }
  m.rhs[0] = 2 + below(r, 6);
  auto pair = [&](int a, int b, double q) {
    m.Q[a][b] += q;
    m.Q[b][a] += q;
  };
  // Every term the sense turns non-convex or not: binaries with binaries and
  // with continuous columns, and squares of binaries.
  const int terms = 2 + below(r, 2 * n);
  for (int t = 0; t < terms; ++t) {
    const int a = below(r, nb), b = below(r, n);
    if (a == b) m.Q[a][a] += coef(r);
    else pair(a, b, coef(r));
  }
  if (general) {
    // Products of continuous columns and their concave squares (concave for
    // the objective's sense).
    for (int k = nb; k + 1 < n; ++k) pair(k, k + 1, coef(r));
    for (int k = nb; k < n; ++k)
      if (r.draw(0, 1) == 0) m.Q[k][k] = -m.sense * (1 + below(r, 3));
  }
  return m;
}

struct Tally {
  int optimal = 0, wrong = 0;
  std::map<int, int> refused;  // call status (or 1000000 + solution status) -> count
};

}  // namespace

int main(int argc, char **argv) {
  venum::Options o;
  o.count = 300;
  if (!venum::parse(argc, argv, "bench_nonconvex_miqp_enum", "", &o)) return 2;
  const long long count = o.count, from = static_cast<long long>(o.from);
  int wrong_total = 0;
  for (bool general : {false, true}) {
    for (int qtolin : {-1, 0, 1})
      for (int preind : {0, 1}) {
        char setting[64];
        std::snprintf(setting, sizeof setting, "%s qtolin %d preind %d", general ? "general" : "binary", qtolin,
                      preind);
        if (!o.only.empty() && o.only != setting) continue;
        Tally t;
        for (long long s = from; s < from + count; ++s) {
          const NcModel m = draw(static_cast<unsigned long long>(s), general);
          bool found = false;
          const double opt = ncfix::enumerate(m, &found);
          int st = 0;
          VRNENVptr env = VRNopenVIRNO(&st);
          VRNsetintparam(env, VRN_PARAM_THREADS, 1);
          VRNsetintparam(env, VRN_PARAM_PREIND, preind);
          VRNsetintparam(env, VRN_PARAM_QTOLININD, qtolin);
          VRNsetintparam(env, VRN_PARAM_OPTIMALITYTARGET, 3);
          VRNLPptr lp = VRNcreateprob(env, &st, m.name);
          st = ncfix::load(env, lp, m);
          const int call = st ? st : VRNmipopt(env, lp);
          const int stat = VRNgetstat(env, lp);
          if (call != 0 || (stat != 101 && stat != 102)) {
            ++t.refused[call != 0 ? call : 1000000 + stat];
            std::printf("  refused: %s seed %lld: call %d status %d\n", setting, s, call, stat);
            // An infeasible answer on a feasible case is wrong, not a refusal.
            if (call == 0 && found && (stat == 103 || stat == 118)) {
              ++t.wrong;
              std::printf("  wrong: %s seed %lld qtolin %d preind %d status %d (optimum %.9g)\n", m.name, s,
                          qtolin, preind, stat, opt);
            }
          } else {
            std::vector<double> x(m.c.size());
            double obj = 0;
            VRNgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1);
            VRNgetobjval(env, lp, &obj);
            const double tol = 1e-5 * (1 + std::fabs(opt));
            const double at_x = ncfix::objective(m, x);
            if (!found || !ncfix::feasible(m, x, 1e-6) || std::fabs(at_x - opt) > tol || std::fabs(obj - opt) > tol) {
              ++t.wrong;
              std::printf("  wrong: %s seed %lld qtolin %d preind %d: objective %.9g at x %.9g, optimum %.9g\n",
                          m.name, s, qtolin, preind, obj, at_x, opt);
            } else {
              ++t.optimal;
            }
          }
          VRNfreeprob(env, &lp);
          VRNcloseVIRNO(&env);
        }
        std::printf("%s: %d optimal, %d wrong, refused:", setting, t.optimal, t.wrong);
        if (t.refused.empty()) std::printf(" none");
        for (const auto &[code, k] : t.refused)
          std::printf(code >= 1000000 ? " status %d x%d" : " %d x%d", code >= 1000000 ? code - 1000000 : code, k);
        std::printf("\n");
        wrong_total += t.wrong;
      }
  }
  return wrong_total ? 1 : 0;
}
