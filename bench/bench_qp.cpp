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
// Usage: bench_qp [--max N] [--seed S] [--kind diagonal|llt|lowrank] [--n N]
//                 [--density 2|5] [--only primal|dual|dual-np|lp] [--display L]
// (--n, --density and --only pick one size, one density or one column of
// the table; a single case of the table is, for instance,
// bench_qp --kind llt --n 5000 --density 5 --only dual.)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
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

int display = 0;  // VRN_PARAM_SIMDISPLAY of the runs (--display)

Figures solve(const qpfix::QpCase &c, int method, bool lp, int preind = 1) {
  Figures f;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr prob = VRNcreateprob(env, &st, c.name.c_str());
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, display);
  if (display) VRNsetintparam(env, VRN_PARAM_SCRIND, 1);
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

// QP crossover: the primal QP simplex once more, from start values (x, row
// slacks, π and reduced costs of the optimum moved by --xshift, 1e-6
// relative by default), with the superbasics the crossover fixes, its primal
// and dual pushes and exchanges, and the QP simplex iterations after it
// against those from scratch.
//
// The crossover's figures of a run from start values near the optimum.
struct CrossFigures {
  Figures f;
  long long fixing = 0, ppush = 0, pexch = 0, dpush = 0, dexch = 0;
  bool warned = false;
};

void collect(void *h, const char *msg) { static_cast<std::string *>(h)->append(msg); }

CrossFigures solve_from_start(const qpfix::QpCase &c, int method, double shift) {
  CrossFigures x;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr prob = VRNcreateprob(env, &st, c.name.c_str());
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 1);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  std::string text, warn;
  VRNCHANNELptr res = nullptr, wch = nullptr, err = nullptr, log = nullptr;
  VRNgetchannels(env, &res, &wch, &err, &log);
  VRNaddfuncdest(env, res, &text, &collect);
  VRNaddfuncdest(env, wch, &warn, &collect);
  st = qpfix::load(env, prob, c);
  if (!st) {
    std::vector<double> xs = c.xstar, pi = c.pistar;
    for (int j = 0; j < c.n; ++j) {
      double v = xs[j] + shift * (1 + std::fabs(xs[j])) * (j % 2 ? -1 : 1);
      if (c.lb[j] > -qpfix::kInf && v < c.lb[j]) v = c.lb[j];
      if (c.ub[j] < qpfix::kInf && v > c.ub[j]) v = c.ub[j];
      xs[j] = v;
    }
    for (int i = 0; i < c.m; ++i) pi[i] += shift * (1 + std::fabs(pi[i])) * (i % 2 ? 1 : -1);
    const std::vector<double> act = c.activity(xs), qx = c.q_times(xs);
    std::vector<double> slack(c.m > 0 ? c.m : 1, 0.0), dj(c.n, 0.0);
    for (int i = 0; i < c.m; ++i) slack[i] = c.sense[i] == 'R' ? act[i] - c.rhs[i] : c.rhs[i] - act[i];
    for (int j = 0; j < c.n; ++j) {
      double v = c.obj[j] + qx[j];
      for (const auto &e : c.a[j]) v -= e.second * pi[e.first];
      dj[j] = v;
    }
    pi.resize(c.m > 0 ? c.m : 1);
    st = VRNcopystart(env, prob, nullptr, nullptr, xs.data(), slack.data(), dj.data(), pi.data());
  }
  if (st) {
    x.f.rc = st;
  } else {
    VRNsetintparam(env, VRN_PARAM_QPMETHOD, method);
    double t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    const auto w0 = std::chrono::steady_clock::now();
    x.f.rc = VRNqpopt(env, prob);
    const auto w1 = std::chrono::steady_clock::now();
    VRNgetdettime(env, &t1);
    x.f.seconds = std::chrono::duration<double>(w1 - w0).count();
    x.f.ticks = t1 - t0;
    x.f.status = VRNgetstat(env, prob);
    x.f.iterations = VRNgetitcnt(env, prob);
    qpfix::Solution s;
    if (x.f.rc == 0 && qpfix::read_solution(env, prob, c, &s) == 0) {
      const qpfix::KktReport k = qpfix::check_kkt(c, s);
      x.f.primal = k.primal;
      x.f.stationarity = k.stationarity;
      x.f.objective = c.has_optimum ? std::fabs(s.objval - c.zstar) / (1 + std::fabs(c.zstar)) : 0;
    }
    std::smatch mt;
    if (std::regex_search(text, mt, std::regex("Fixing ([0-9]+) variable"))) x.fixing = std::stoll(mt[1].str());
    if (std::regex_search(text, mt, std::regex("Primal:  Pushed ([0-9]+), exchanged ([0-9]+)"))) {
      x.ppush = std::stoll(mt[1].str());
      x.pexch = std::stoll(mt[2].str());
    }
    if (std::regex_search(text, mt, std::regex("Dual  :  Pushed ([0-9]+), exchanged ([0-9]+)"))) {
      x.dpush = std::stoll(mt[1].str());
      x.dexch = std::stoll(mt[2].str());
    }
    x.warned = warn.find("failed to build an initial basis for crossover") != std::string::npos;
  }
  VRNfreeprob(env, &prob);
  VRNcloseVIRNO(&env);
  return x;
}

// The shift of the crossover's start values (--xshift S).
double crossover_shift(int argc, char **argv) {
  for (int a = 1; a + 1 < argc; ++a)
    if (!std::strcmp(argv[a], "--xshift")) return std::atof(argv[a + 1]);
  return 1e-6;
}

// The crossover's lines of one case, beside the primal QP simplex from
// scratch (its iterations `scratch`).
void print_crossover(const qpfix::QpCase &c, long long scratch, double shift) {
  const CrossFigures x = solve_from_start(c, 1, shift);
  print("xover", x.f);
  std::printf("    xover  fixing %lld  primal pushed %lld exchanged %lld  dual pushed %lld exchanged %lld  "
              "it %lld vs %lld from scratch%s\n",
              x.fixing, x.ppush, x.pexch, x.dpush, x.dexch, x.f.iterations, scratch,
              x.warned ? "  (no crossover basis)" : "");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  int max_n = 20000;
  uint64_t seed = 1;
  std::string only, column;
  int only_n = 0, only_density = 0;
  for (int a = 1; a < argc; ++a) {
    if (!std::strcmp(argv[a], "--max") && a + 1 < argc) max_n = std::atoi(argv[++a]);
    else if (!std::strcmp(argv[a], "--seed") && a + 1 < argc) seed = std::strtoull(argv[++a], nullptr, 10);
    else if (!std::strcmp(argv[a], "--kind") && a + 1 < argc) only = argv[++a];
    else if (!std::strcmp(argv[a], "--n") && a + 1 < argc) only_n = std::atoi(argv[++a]);
    else if (!std::strcmp(argv[a], "--density") && a + 1 < argc) only_density = std::atoi(argv[++a]);
    else if (!std::strcmp(argv[a], "--only") && a + 1 < argc) column = argv[++a];
    else if (!std::strcmp(argv[a], "--display") && a + 1 < argc) display = std::atoi(argv[++a]);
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
      if (n > max_n || (only_n && n != only_n)) continue;
      for (int density : {2, 5}) {
        if (only_density && density != only_density) continue;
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
        const bool all = column.empty();
        Figures primal, dual, dual_np, lp;
        if (all) print_presolved(c);
        if (all || column == "primal") print("primal", primal = solve(c, 1, false));
        if (all || column == "dual") print("dual", dual = solve(c, 2, false));
        if (all || column == "dual-np") print("dual-np", dual_np = solve(c, 2, false, 0));
        if (all || column == "lp") print("lp", lp = solve(c.without_q(), 2, true));
        if (density == 2) {
          ns[k.name].push_back(n);
          secs[0][k.name].push_back(primal.seconds);
          secs[1][k.name].push_back(dual.seconds);
          secs[2][k.name].push_back(lp.seconds);
        }
        print_crossover(c, primal.iterations, crossover_shift(argc, argv));
      }
    }
  }
  std::printf("\nGrowth of seconds in n (slope of log seconds over log n, A with 2 entries per column):\n");
  for (const auto &e : ns)
    std::printf("  %-9s primal %5.2f  dual %5.2f  lp %5.2f\n", e.first.c_str(), slope(e.second, secs[0][e.first]),
                slope(e.second, secs[1][e.first]), slope(e.second, secs[2][e.first]));
  return 0;
}
