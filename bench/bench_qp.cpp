// bench_qp: generated convex QPs with an optimum known by construction
// (tests/qp/qp_fixtures.h), from n = 500 to n = 20000 columns with n/2 rows,
// three kinds of Q (diagonal, a sparse L Lᵀ, low rank on 50 columns) and two
// densities of A.  For each QP it prints, for the primal and the dual QP
// simplex (VRNqpopt with QP method 1 and 2), the status, the largest primal
// and stationarity residuals of the test's KKT check, the relative objective
// error against the constructed optimum, iterations, deterministic ticks and
// seconds; the dual QP simplex again with presolve off; the size of the
// presolved problem (rows, columns, Q nonzeros); and the same figures of the
// dual LP simplex on the model without Q.  It closes with the growth exponent of each column's seconds in n
// (least-squares slope of log seconds over log n, per Q kind).
//
// Usage: bench_qp [--max N] [--seed S] [--kind diagonal|llt|lowrank]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../tests/qp/qp_fixtures.h"
#include "virnolib.h"

namespace {

struct Figures {
  int status = 0, rc = 0;
  double primal = 0, stationarity = 0, objective = 0;
  long long iterations = 0;
  double ticks = 0, seconds = 0;
};

Figures solve(const qpfix::QpCase &c, int method, bool lp, int preind = 1) {
  Figures f;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr prob = VRNcreateprob(env, &st, c.name.c_str());
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  st = qpfix::load(env, prob, c);
  if (st) {
    f.rc = st;
  } else {
    VRNsetintparam(env, VRN_PARAM_QPMETHOD, method);
    VRNsetintparam(env, VRN_PARAM_LPMETHOD, method);
    VRNsetintparam(env, VRN_PARAM_PREIND, preind);
    double t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    const auto w0 = std::chrono::steady_clock::now();
    f.rc = lp ? VRNlpopt(env, prob) : VRNqpopt(env, prob);
    const auto w1 = std::chrono::steady_clock::now();
    VRNgetdettime(env, &t1);
    f.seconds = std::chrono::duration<double>(w1 - w0).count();
    f.ticks = t1 - t0;
    f.status = VRNgetstat(env, prob);
    f.iterations = VRNgetitcnt(env, prob);
    qpfix::Solution s;
    if (f.rc == 0 && qpfix::read_solution(env, prob, c, &s) == 0) {
      const qpfix::KktReport k = qpfix::check_kkt(c, s);
      f.primal = k.primal;
      f.stationarity = k.stationarity;
      f.objective = c.has_optimum ? std::fabs(s.objval - c.zstar) / (1 + std::fabs(c.zstar)) : 0;
    }
  }
  VRNfreeprob(env, &prob);
  VRNcloseVIRNO(&env);
  return f;
}

// The size of the presolved problem of the dual QP simplex (-1 when presolve
// reduced nothing, 0 0 0 when it removed everything).
void print_presolved(const qpfix::QpCase &c) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr prob = VRNcreateprob(env, &st, c.name.c_str());
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  qpfix::load(env, prob, c);
  int rows = -1, cols = -1, qnz = -1;
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  const auto w0 = std::chrono::steady_clock::now();
  if (VRNpresolve(env, prob, VRN_ALG_DUAL) == 0) {
    VRNCLPptr red = nullptr;
    VRNgetredlp(env, prob, &red);
    rows = red ? VRNgetnumrows(env, red) : 0;
    cols = red ? VRNgetnumcols(env, red) : 0;
    qnz = red ? VRNgetnumqpnz(env, red) : 0;
  }
  const auto w1 = std::chrono::steady_clock::now();
  VRNgetdettime(env, &t1);
  std::printf("    presolved rows %d cols %d Q nz %d  ticks %10.2f  sec %8.3f\n", rows, cols, qnz, t1 - t0,
              std::chrono::duration<double>(w1 - w0).count());
  VRNfreeprob(env, &prob);
  VRNcloseVIRNO(&env);
}

void print(const char *column, const Figures &f) {
  std::printf("    %-6s rc %4d  status %2d  primal %8.1e  station %8.1e  obj-err %8.1e  it %8lld  ticks %10.2f  "
              "sec %8.3f\n",
              column, f.rc, f.status, f.primal, f.stationarity, f.objective, f.iterations, f.ticks, f.seconds);
  std::fflush(stdout);
}

double slope(const std::vector<double> &x, const std::vector<double> &y) {
  const size_t k = x.size();
  if (k < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < k; ++i) {
    const double a = std::log(x[i]), b = std::log(std::max(y[i], 1e-6));
    sx += a;
    sy += b;
    sxx += a * a;
    sxy += a * b;
  }
  const double d = k * sxx - sx * sx;
  return d == 0 ? 0 : (k * sxy - sx * sy) / d;
}

}  // namespace

int main(int argc, char **argv) {
  int max_n = 20000;
  uint64_t seed = 1;
  std::string only;
  for (int a = 1; a < argc; ++a) {
    if (!std::strcmp(argv[a], "--max") && a + 1 < argc) max_n = std::atoi(argv[++a]);
    else if (!std::strcmp(argv[a], "--seed") && a + 1 < argc) seed = std::strtoull(argv[++a], nullptr, 10);
    else if (!std::strcmp(argv[a], "--kind") && a + 1 < argc) only = argv[++a];
  }
  struct Kind {
    const char *name;
    qpfix::QKind q;
    int q_columns;
  };
  const std::vector<Kind> kinds = {{"diagonal", qpfix::QKind::Diagonal, -1},
                                   {"llt", qpfix::QKind::LLt, -1},
                                   {"lowrank", qpfix::QKind::LowRank, 50}};
  std::map<std::string, std::vector<double>> ns, secs[3];
  for (const Kind &k : kinds) {
    if (!only.empty() && only != k.name) continue;
    for (int n : {500, 2000, 5000, 20000}) {
      if (n > max_n) continue;
      for (int density : {2, 5}) {
        qpfix::GenOptions o;
        o.n = n;
        o.m = n / 2;
        o.q = k.q;
        o.q_columns = k.q_columns;
        o.rank = 3;
        o.a_per_col = density;
        o.seed = seed + static_cast<uint64_t>(n) * 7 + static_cast<uint64_t>(density);
        o.name = std::string(k.name) + "-" + std::to_string(n) + "-a" + std::to_string(density);
        const qpfix::QpCase c = qpfix::generate(o);
        std::printf("%s: n %d m %d A nz %d per column, Q nz %lld\n", o.name.c_str(), c.n, c.m, density,
                    static_cast<long long>(c.q_nonzeros()));
        const Figures primal = solve(c, 1, false), dual = solve(c, 2, false), lp = solve(c.without_q(), 2, true);
        const Figures dual_np = solve(c, 2, false, 0);
        print_presolved(c);
        print("primal", primal);
        print("dual", dual);
        print("dual-np", dual_np);
        print("lp", lp);
        if (density == 2) {
          ns[k.name].push_back(n);
          secs[0][k.name].push_back(primal.seconds);
          secs[1][k.name].push_back(dual.seconds);
          secs[2][k.name].push_back(lp.seconds);
        }
      }
    }
  }
  std::printf("\nGrowth of seconds in n (slope of log seconds over log n, A with 2 entries per column):\n");
  for (const auto &e : ns)
    std::printf("  %-9s primal %5.2f  dual %5.2f  lp %5.2f\n", e.first.c_str(), slope(e.second, secs[0][e.first]),
                slope(e.second, secs[1][e.first]), slope(e.second, secs[2][e.first]));
  return 0;
}
