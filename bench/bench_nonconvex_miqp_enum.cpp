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
// Usage: bench_nonconvex_miqp_enum [--count N] [--from S] [--qtolin -1,0,1]
//                                  [--preind 0,1] [--family binary|general|both]
// (defaults: 300 cases from seed 1 per family, QTOLININD -1, 0 and 1,
// presolve 0 and 1, both families.)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../tests/support/nonconvex_model.h"

namespace {

using ncfix::NcModel;

std::vector<int> int_list(const char *s) {
  std::vector<int> v;
  for (const char *p = s; *p;) {
    v.push_back(std::atoi(p));
    const char *comma = std::strchr(p, ',');
    if (!comma) break;
    p = comma + 1;
  }
  return v;
}

struct Rng {
  unsigned long long s;
  explicit Rng(unsigned long long seed) : s(seed * 6364136223846793005ull + 1442695040888963407ull) {}
  double next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
  int below(int k) { return static_cast<int>(next() * k); }
  // A coefficient of halves in [-4, 4].
  double coef() { return std::round(16 * next() - 8) / 2; }
};

// nb binaries then nc continuous columns in [l, u]; a knapsack row on the
// binaries; Q from the family's terms.
NcModel draw(unsigned long long seed, bool general) {
  Rng r(seed);
  const int nb = 2 + r.below(4), nc = 1 + r.below(3), n = nb + nc;
  NcModel m{general ? "general" : "binary", r.next() < 0.8 ? 1 : -1, std::vector<double>(n),
            std::vector<double>(n), std::vector<double>(n), std::string(n, 'B'),
            std::vector<std::vector<double>>(n, std::vector<double>(n, 0.0)), {std::vector<double>(n, 0.0)}, "L",
            {0}};
  for (int j = 0; j < n; ++j) {
    m.c[j] = r.coef();
    if (j >= nb) {
      m.ctype[j] = 'C';
      m.lb[j] = -1 - r.below(3);
      m.ub[j] = 1 + r.below(3);
    } else {
      m.ub[j] = 1;
      m.A[0][j] = 1 + r.below(4);
    }
  }
  m.rhs[0] = 2 + r.below(6);
  auto pair = [&](int a, int b, double q) {
    m.Q[a][b] += q;
    m.Q[b][a] += q;
  };
  // Every term the sense turns non-convex or not: binaries with binaries and
  // with continuous columns, and squares of binaries.
  const int terms = 2 + r.below(2 * n);
  for (int t = 0; t < terms; ++t) {
    const int a = r.below(nb), b = r.below(n);
    if (a == b) m.Q[a][a] += r.coef();
    else pair(a, b, r.coef());
  }
  if (general) {
    // Products of continuous columns and their concave squares (concave for
    // the objective's sense).
    for (int k = nb; k + 1 < n; ++k) pair(k, k + 1, r.coef());
    for (int k = nb; k < n; ++k)
      if (r.next() < 0.5) m.Q[k][k] = -m.sense * (1 + r.below(3));
  }
  return m;
}

struct Tally {
  int optimal = 0, wrong = 0;
  std::map<int, int> refused;  // call status (or 1000000 + solution status) -> count
};

}  // namespace

int main(int argc, char **argv) {
  long long count = 300, from = 1;
  std::vector<int> qtolins = {-1, 0, 1}, preinds = {0, 1};
  std::string family = "both";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--count") count = std::atoll(argv[i + 1]);
    else if (a == "--from") from = std::atoll(argv[i + 1]);
    else if (a == "--qtolin") qtolins = int_list(argv[i + 1]);
    else if (a == "--preind") preinds = int_list(argv[i + 1]);
    else if (a == "--family") family = argv[i + 1];
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  int wrong_total = 0;
  for (bool general : {false, true}) {
    if (family != "both" && family != (general ? "general" : "binary")) continue;
    for (int qtolin : qtolins)
      for (int preind : preinds) {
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
        std::printf("%-7s qtolin %2d preind %d: %d optimal, %d wrong, refused:", general ? "general" : "binary",
                    qtolin, preind, t.optimal, t.wrong);
        if (t.refused.empty()) std::printf(" none");
        for (const auto &[code, k] : t.refused)
          std::printf(code >= 1000000 ? " status %d x%d" : " %d x%d", code >= 1000000 ? code - 1000000 : code, k);
        std::printf("\n");
        wrong_total += t.wrong;
      }
  }
  return wrong_total ? 1 : 0;
}
