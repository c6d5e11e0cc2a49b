// bench_benders: Benders decomposition of LPs on seeded generated instances of
// growing size, against the monolithic solve of the same LP.
//
// Families (each seeded; the size doubles, or grows by --factor, from --base):
//   twostage  a two-stage stochastic LP: J capacities x_j in the master
//             (Σ x_j <= B), per scenario s (probability p_s) flows y_sjk from
//             capacity j to product k with Σ_k y_sjk <= x_j (links), a
//             shortage u_sk of high cost and Σ_j y_sjk + u_sk >= d_sk; one
//             subproblem per scenario; the size is the scenario count;
//   facility  the LP relaxation of an uncapacitated facility location: open
//             levels y_i in [0, 1] in the master (Σ y_i >= 1), per customer c
//             the assignments x_ci in [0, 1] with Σ_i x_ci = 1 and x_ci <= y_i
//             (links); one subproblem per customer; the size is the customer
//             count.  Master points with too little open capacity leave a
//             customer without a facility it may use, so feasibility cuts
//             appear beside the optimality cuts.
// Each instance is solved by VRNbendersopt through the partition annotation
// (strategy 1) and by VRNlpopt without annotation.  Per run one line:
// family, size, columns, rows, nonzeros, subproblems; for both solves the
// status, seconds and ticks; for the decomposition the master solves, the
// optimality and feasibility cuts in the final master, the subproblem
// solves and the ticks spent inside them; the relative difference of the objectives and a check column
// (ok when within 1e-6 relative).  The end gives per family the exponents of
// seconds and ticks over nonzeros between the two largest sizes and over the
// whole range.
//
//   bench_benders [--family twostage|facility|all] [--base N] [--steps K]
//                 [--factor F] [--seed S] [--threads T] [--log] [--merge]
// --merge lets facility customers use only two facilities, so that their
// blocks join the master (the master then grows with the customer count).
// With BENCH_BENDERS_SIZES set in the environment each decomposition also
// prints the size of its first subproblem LP and of the final master LP on
// the error stream.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benders/benders.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

struct Capture {
  std::string text;
  static void put(void *h, const char *m) { static_cast<Capture *>(h)->text += m; }
};

// A model in build form with its column partition (0 master, k > 0
// subproblem k).
struct Model {
  std::vector<double> obj, lb, ub;
  std::vector<long long> part;
  std::vector<double> rhs;
  std::string rsense;
  std::vector<int> rbeg;
  std::vector<int> rind;
  std::vector<double> rval;
  int subproblems = 0;

  int col(double c, double l, double u, long long p) {
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    part.push_back(p);
    return static_cast<int>(obj.size()) - 1;
  }
  void begin_row(char sense, double r) {
    rbeg.push_back(static_cast<int>(rind.size()));
    rsense.push_back(sense);
    rhs.push_back(r);
  }
  void put(int j, double v) {
    rind.push_back(j);
    rval.push_back(v);
  }
};

Model two_stage(int scenarios, unsigned seed) {
  constexpr int J = 8, K = 12;
  std::mt19937_64 g(seed * 7919u + static_cast<unsigned>(scenarios));
  std::uniform_real_distribution<double> U(0.0, 1.0);
  Model m;
  int x[J];
  for (int j = 0; j < J; ++j) x[j] = m.col(1.0 + 2.0 * U(g), 0, 1e20, 0);
  std::vector<double> base(K);
  for (int k = 0; k < K; ++k) base[k] = 5.0 + 10.0 * U(g);
  m.begin_row('L', 0.6 * K * 10.0);
  for (int j = 0; j < J; ++j) m.put(x[j], 1.0);
  std::vector<double> t(static_cast<size_t>(J) * K);
  for (double &v : t) v = 0.5 + U(g);
  for (int s = 0; s < scenarios; ++s) {
    const long long p = s + 1;
    const double prob = 1.0 / scenarios;
    std::vector<int> y(static_cast<size_t>(J) * K);
    for (int j = 0; j < J; ++j)
      for (int k = 0; k < K; ++k) y[j * K + k] = m.col(prob * t[j * K + k] * (0.8 + 0.4 * U(g)), 0, 1e20, p);
    std::vector<int> u(K);
    for (int k = 0; k < K; ++k) u[k] = m.col(prob * 20.0, 0, 1e20, p);
    for (int j = 0; j < J; ++j) {
      m.begin_row('L', 0.0);
      for (int k = 0; k < K; ++k) m.put(y[j * K + k], 1.0);
      m.put(x[j], -1.0);
    }
    for (int k = 0; k < K; ++k) {
      m.begin_row('G', base[k] * (0.5 + U(g)));
      for (int j = 0; j < J; ++j) m.put(y[j * K + k], 1.0);
      m.put(u[k], 1.0);
    }
  }
  m.subproblems = scenarios;
  return m;
}

Model facility(int customers, unsigned seed, int fewest) {
  constexpr int F = 12;
  std::mt19937_64 g(seed * 104729u + static_cast<unsigned>(customers));
  std::uniform_real_distribution<double> U(0.0, 1.0);
  Model m;
  double fx[F], fy[F];
  int y[F];
  for (int i = 0; i < F; ++i) {
    fx[i] = U(g);
    fy[i] = U(g);
    y[i] = m.col(0.02 * customers * (1.0 + U(g)), 0, 1, 0);
  }
  m.begin_row('G', 1.0);
  for (int i = 0; i < F; ++i) m.put(y[i], 1.0);
  for (int c = 0; c < customers; ++c) {
    const long long p = c + 1;
    const double cx = U(g), cy = U(g), demand = 1.0 + 4.0 * U(g);
    // Each customer may use only the facilities near it (at least `fewest`;
    // a block of two columns is merged into the master as too small), and a
    // master point that closes them leaves the customer unserved.
    std::vector<std::pair<double, int>> near;
    for (int i = 0; i < F; ++i) near.push_back({std::hypot(cx - fx[i], cy - fy[i]), i});
    std::sort(near.begin(), near.end());
    const int allowed = fewest + static_cast<int>(U(g) * 4);
    std::vector<int> xs;
    for (int a = 0; a < allowed; ++a) xs.push_back(m.col(demand * near[a].first, 0, 1, p));
    m.begin_row('E', 1.0);
    for (int a = 0; a < allowed; ++a) m.put(xs[a], 1.0);
    for (int a = 0; a < allowed; ++a) {
      m.begin_row('L', 0.0);
      m.put(xs[a], 1.0);
      m.put(y[near[a].second], -1.0);
    }
  }
  m.subproblems = customers;
  return m;
}

VRNLPptr load(VRNENVptr env, const Model &m, bool annotate) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "bench_benders");
  if (!lp) return nullptr;
  const int n = static_cast<int>(m.obj.size());
  const int r = static_cast<int>(m.rhs.size());
  st = VRNnewcols(env, lp, n, m.obj.data(), m.lb.data(), m.ub.data(), nullptr, nullptr);
  if (!st)
    st = VRNaddrows(env, lp, 0, r, static_cast<int>(m.rind.size()), m.rhs.data(), m.rsense.data(), m.rbeg.data(),
                    m.rind.data(), m.rval.data(), nullptr, nullptr);
  if (!st && annotate) {
    st = VRNnewlongannotation(env, lp, "vrnBendersPartition", 0);
    int idx = -1;
    if (!st) st = VRNgetlongannotationindex(env, lp, "vrnBendersPartition", &idx);
    std::vector<int> cols(n);
    for (int j = 0; j < n; ++j) cols[j] = j;
    if (!st) st = VRNsetlongannotations(env, lp, idx, 1, n, cols.data(), m.part.data());
  }
  if (st) {
    std::fprintf(stderr, "load: status %d\n", st);
    VRNfreeprob(env, &lp);
  }
  return lp;
}

struct Run {
  int status = -1;
  double seconds = 0, ticks = 0, objective = NAN;
  long long masterSolves = 0, optCuts = 0, feasCuts = 0, subSolves = 0;
  double subTicks = 0;
};

Run solve(VRNENVptr env, const Model &m, bool decompose) {
  Run r;
  VRNLPptr lp = load(env, m, decompose);
  if (!lp) return r;
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  const auto w0 = std::chrono::steady_clock::now();
  const int st = decompose ? VRNbendersopt(env, lp) : VRNlpopt(env, lp);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  VRNgetdettime(env, &t1);
  r.ticks = t1 - t0;
  r.status = st ? -st : VRNgetstat(env, lp);
  VRNgetobjval(env, lp, &r.objective);
  if (decompose && lp->benders && lp->benders->master && lp->benders->master->set) {
    const BendersMaster *master = lp->benders->master;
    const BendersSubproblemSet *set = master->set;
    r.masterSolves = master->cycle + 1;
    r.subSolves = set->totalSolves;
    r.subTicks = clk_ticks_from_units(static_cast<uint64_t>(set->totalWork));
    if (std::getenv("BENCH_BENDERS_SIZES"))
      std::fprintf(stderr, "sub0 cols %d rows %d nz %d; master cols %d rows %d\n",
                   VRNgetnumcols(env, set->subproblems[0]->lp), VRNgetnumrows(env, set->subproblems[0]->lp),
                   VRNgetnumnz(env, set->subproblems[0]->lp), VRNgetnumcols(env, master->masterLp),
                   VRNgetnumrows(env, master->masterLp));
    // A cut row of the master holds an eta column when it bounds a
    // subproblem's cost (optimality cut), none when it cuts off master points
    // no subproblem accepts (feasibility cut).
    std::vector<char> eta(static_cast<size_t>(VRNgetnumcols(env, master->masterLp)), 0);
    for (int k = 0; k < set->count; ++k)
      if (set->subproblems[k]->etaColumn >= 0) eta[set->subproblems[k]->etaColumn] = 1;
    const int rows = VRNgetnumrows(env, master->masterLp);
    if (rows > master->masterRows) {
      const int cuts = rows - master->masterRows;
      int nz = 0, surplus = 0;
      std::vector<int> beg(static_cast<size_t>(cuts));
      VRNgetrows(env, master->masterLp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, master->masterRows, rows - 1);
      std::vector<int> ind(static_cast<size_t>(-surplus) + 1);
      std::vector<double> val(ind.size());
      VRNgetrows(env, master->masterLp, &nz, beg.data(), ind.data(), val.data(), static_cast<int>(ind.size()),
                 &surplus, master->masterRows, rows - 1);
      for (int c = 0; c < cuts; ++c) {
        bool hasEta = false;
        for (int q = beg[c], end = c + 1 < cuts ? beg[c + 1] : nz; q < end; ++q)
          hasEta = hasEta || eta[static_cast<size_t>(ind[q])];
        ++(hasEta ? r.optCuts : r.feasCuts);
      }
    }
  }
  VRNfreeprob(env, &lp);
  return r;
}

struct Point {
  double nz, sec, ticks;
};

double exponent(double a0, double a1, double n0, double n1) {
  if (a0 <= 0 || a1 <= 0 || n0 <= 0 || n1 <= n0) return NAN;
  return std::log(a1 / a0) / std::log(n1 / n0);
}

}  // namespace

int main(int argc, char **argv) {
  std::string family = "all";
  int base = 4, steps = 9, threads = 1;
  double factor = 2.0;
  unsigned seed = 1;
  bool log = false;
  int fewest = 3;
  for (int a = 1; a < argc; ++a) {
    const std::string s = argv[a];
    auto next = [&]() -> const char * { return a + 1 < argc ? argv[++a] : "0"; };
    if (s == "--family") family = next();
    else if (s == "--base") base = std::atoi(next());
    else if (s == "--steps") steps = std::atoi(next());
    else if (s == "--factor") factor = std::atof(next());
    else if (s == "--seed") seed = static_cast<unsigned>(std::atoi(next()));
    else if (s == "--threads") threads = std::atoi(next());
    else if (s == "--log") log = true;
    else if (s == "--merge") fewest = 2;
    else {
      std::fprintf(stderr, "unknown argument %s\n", s.c_str());
      return 2;
    }
  }
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) return 1;
  Capture sink;
  VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
  VRNgetchannels(env, &res, &warn, &err, &lg);
  if (!log) {
    VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
  } else {
    VRNsetintparam(env, VRN_PARAM_SCRIND, 1);
  }
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(env, VRN_PARAM_BENDERSSTRATEGY, 1);
  std::printf("%-9s %6s %8s %8s %9s %6s | %5s %9s %12s | %5s %9s %12s | %6s %7s %7s %8s %10s | %9s %5s\n", "family",
              "size", "cols", "rows", "nz", "subs", "mst", "mono_s", "mono_ticks", "bst", "bend_s", "bend_ticks",
              "master", "ocuts", "fcuts", "subsolv", "sub_ticks", "rel_diff", "check");
  const char *families[] = {"twostage", "facility"};
  bool allOk = true;
  for (const char *fam : families) {
    if (family != "all" && family != fam) continue;
    std::vector<Point> mono, bend;
    double size = base;
    for (int k = 0; k < steps; ++k, size *= factor) {
      const int n = static_cast<int>(std::lround(size));
      const Model m = std::strcmp(fam, "twostage") == 0 ? two_stage(n, seed) : facility(n, seed, fewest);
      const Run a = solve(env, m, false);
      const Run b = solve(env, m, true);
      const double diff = std::fabs(a.objective - b.objective) / std::fmax(1.0, std::fabs(a.objective));
      const bool ok = a.status == VRN_STAT_OPTIMAL && b.status == VRN_STAT_OPTIMAL && diff <= 1e-6;
      allOk = allOk && ok;
      const double nz = static_cast<double>(m.rind.size());
      std::printf("%-9s %6d %8zu %8zu %9.0f %6d | %5d %9.3f %12.1f | %5d %9.3f %12.1f | %6lld %7lld %7lld %8lld %10.1f | "
                  "%9.2e %5s\n",
                  fam, n, m.obj.size(), m.rhs.size(), nz, m.subproblems, a.status, a.seconds, a.ticks, b.status,
                  b.seconds, b.ticks, b.masterSolves, b.optCuts, b.feasCuts, b.subSolves, b.subTicks, diff, ok ? "ok" : "FAIL");
      std::fflush(stdout);
      mono.push_back({nz, a.seconds, a.ticks});
      bend.push_back({nz, b.seconds, b.ticks});
    }
    if (bend.size() >= 2) {
      const Point &p0 = bend.front(), &p1 = bend[bend.size() - 2], &p2 = bend.back();
      const Point &q0 = mono.front(), &q1 = mono[mono.size() - 2], &q2 = mono.back();
      std::printf("%s growth over nonzeros (last two sizes | whole range): benders seconds %.2f | %.2f, ticks %.2f | "
                  "%.2f; monolithic seconds %.2f | %.2f, ticks %.2f | %.2f\n",
                  fam, exponent(p1.sec, p2.sec, p1.nz, p2.nz), exponent(p0.sec, p2.sec, p0.nz, p2.nz),
                  exponent(p1.ticks, p2.ticks, p1.nz, p2.nz), exponent(p0.ticks, p2.ticks, p0.nz, p2.nz),
                  exponent(q1.sec, q2.sec, q1.nz, q2.nz), exponent(q0.sec, q2.sec, q0.nz, q2.nz),
                  exponent(q1.ticks, q2.ticks, q1.nz, q2.nz), exponent(q0.ticks, q2.ticks, q0.nz, q2.nz));
    }
  }
  VRNcloseVIRNO(&env);
  return allOk ? 0 : 1;
}
