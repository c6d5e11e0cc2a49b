// bench_network: seeded minimum-cost flow problems of two families, from 2^10
// to 2^18 nodes with 8 arcs per node:
//   - netgen: of the NETGEN kind (sources, sinks and transshipment nodes, a
//     feasible skeleton of chains from every source to a sink, random arcs
//     with random costs and capacities);
//   - ring: a ring of uncapacitated arcs v -> v+1 (mod n) of cost 1000 that
//     keeps every instance feasible, random arcs u -> w (u != w, no pair
//     twice) of cost 1..100 and capacity 10..1000, n/50 supply nodes of
//     100..2000 and as many demand nodes sharing the total at random.
// For each family and size it prints nodes, arcs and the iterations (phase
// one in parentheses), seconds and microseconds per iteration of
//   - the network object solved directly (VRNNETprimopt, automatic pricing),
//   - VRNlpopt with the network method (VRN_PARAM_LPMETHOD 3: extraction,
//     network simplex, then the dual simplex from its basis) on the LP form,
//     with the network iterations and the seconds of the extraction and the
//     network pass read from its log, the rest being the hand-back and the
//     dual simplex after it (presolve and postsolve too with --presolve), and
//     the LP simplex iterations the problem reports at the end ("lp its"),
//   - the dual simplex on the LP form (VRNlpopt with VRN_PARAM_LPMETHOD 2;
//     one equality row per node, one column per arc, built here through
//     VRNcopylp; presolve off unless --presolve),
// each run --reps times (default 3) with the median seconds taken.  It checks
// that every run is optimal, that the objectives agree with the dual
// simplex's, that the x each road returns conserves flow at every node within
// the arcs' bounds, and that repeated runs make the same iterations and ticks;
// a failed check prints "!!".  Each family closes with the growth exponents
// of each column (least-squares slope of log seconds over log arcs, over all
// sizes and from 2^12 nodes on), the ratios of the network columns to the dual
// simplex's seconds, and where the automatic pricing's pivots go.
// --families adds the network object under each pricing family of
// VRN_PARAM_NETPPRIIND (1 partial, 2 multiple partial, 3 sorted).  The last
// part extracts the network of every Netlib model of optima.tsv
// (VRNNETextract), printing its nodes and arcs with the extraction's seconds
// and ticks.
//
// Usage: bench_network [--family netgen|ring|both] [--min LOG2] [--max LOG2] [--seed S] [--reps R]
//                      [--families] [--no-lp] [--presolve] [--no-netlib] [--only object|lpopt|dual]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_models.h"
#include "network/network.h"
#include "virnolib.h"

namespace {

struct Lcg {
  uint64_t s;
  explicit Lcg(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL) {}
  uint64_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return s >> 17;
  }
  int uniform(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
};

struct Problem {
  int n = 0;
  std::vector<double> supply;
  std::vector<int> tail, head;
  std::vector<double> lb, ub, cost;
  int arcs() const { return static_cast<int>(tail.size()); }
};

// n nodes: the first n/16 are sources, the next n/16 sinks, the rest
// transshipment nodes; every source sends its supply down a chain of four
// random transshipment nodes to a random sink over uncapacitated arcs of the
// largest cost; the remaining arcs (8 per node in all) join random pairs with
// costs 1..100 and, for three in four, capacities 10..1000.
Problem netgen(int n, uint64_t seed) {
  Lcg g(seed ^ static_cast<uint64_t>(n));
  Problem p;
  p.n = n;
  p.supply.assign(n, 0);
  const int sources = std::max(1, n / 16), sinks = std::max(1, n / 16);
  const int trans0 = sources + sinks;
  const int m = 8 * n;
  auto add = [&](int t, int h, double up, double c) {
    p.tail.push_back(t), p.head.push_back(h), p.lb.push_back(0), p.ub.push_back(up), p.cost.push_back(c);
  };
  for (int s = 0; s < sources; ++s) {
    const int q = g.uniform(50, 500);
    const int sink = sources + g.uniform(0, sinks - 1);
    p.supply[s] += q, p.supply[sink] -= q;
    int prev = s;
    for (int k = 0; k < 4 && trans0 < n; ++k) {
      const int v = g.uniform(trans0, n - 1);
      add(prev, v, 1e20, 100);
      prev = v;
    }
    add(prev, sink, 1e20, 100);
  }
  while (p.arcs() < m) {
    const int t = g.uniform(0, n - 1), h = g.uniform(0, n - 1);
    if (t == h) continue;
    const double up = g.uniform(0, 3) == 0 ? 1e20 : g.uniform(10, 1000);
    add(t, h, up, g.uniform(1, 100));
  }
  return p;
}

// The ring family (see the head of the file).
Problem ring(int n, uint64_t seed) {
  Lcg g(seed ^ (static_cast<uint64_t>(n) << 20) ^ 0x5a5a5a5aULL);
  Problem p;
  p.n = n;
  p.supply.assign(n, 0);
  const int m = 8 * n;
  std::unordered_set<uint64_t> seen;
  seen.reserve(2 * static_cast<size_t>(m));
  auto key = [](int t, int h) { return static_cast<uint64_t>(t) << 32 | static_cast<uint32_t>(h); };
  auto add = [&](int t, int h, double up, double c) {
    p.tail.push_back(t), p.head.push_back(h), p.lb.push_back(0), p.ub.push_back(up), p.cost.push_back(c);
    seen.insert(key(t, h));
  };
  for (int v = 0; v < n; ++v) add(v, v + 1 == n ? 0 : v + 1, 1e20, 1000);
  while (p.arcs() < m) {
    const int t = g.uniform(0, n - 1), h = g.uniform(0, n - 1);
    if (t == h || seen.count(key(t, h))) continue;
    const double c = g.uniform(1, 100);
    add(t, h, g.uniform(10, 1000), c);
  }
  // 2 n/50 distinct nodes drawn at random: the first half supply, the
  // second half demand
  const int k = std::max(1, n / 50);
  std::vector<int> perm(n);
  for (int v = 0; v < n; ++v) perm[v] = v;
  for (int i = 0; i < 2 * k && i < n; ++i) std::swap(perm[i], perm[g.uniform(i, n - 1)]);
  long long total = 0;
  for (int i = 0; i < k; ++i) {
    const int q = g.uniform(100, 2000);
    p.supply[perm[i]] = q;
    total += q;
  }
  // the demand nodes share the total by random weights, the last one taking
  // what the rounding leaves
  std::vector<long long> w(k);
  long long wsum = 0;
  for (int i = 0; i < k; ++i) w[i] = g.uniform(1, 1000), wsum += w[i];
  long long given = 0;
  for (int i = 0; i < k; ++i) {
    const long long d = i + 1 == k ? total - given : total * w[i] / wsum;
    p.supply[perm[k + i]] = -static_cast<double>(d);
    given += d;
  }
  return p;
}

// The largest violation of flow conservation (outflow minus inflow against
// the supply) and of the arcs' bounds by x, relative to 1 + the magnitude of
// the terms.
double flow_violation(const Problem &p, const std::vector<double> &x) {
  if (static_cast<int>(x.size()) != p.arcs()) return HUGE_VAL;
  std::vector<double> net(p.n, 0), mag(p.n, 0);
  double worst = 0;
  for (int k = 0; k < p.arcs(); ++k) {
    net[p.tail[k]] += x[k], net[p.head[k]] -= x[k];
    mag[p.tail[k]] += std::fabs(x[k]), mag[p.head[k]] += std::fabs(x[k]);
    if (!(x[k] >= p.lb[k] - 1e-6 * (1 + std::fabs(p.lb[k])))) worst = std::max(worst, p.lb[k] - x[k]);
    if (!(x[k] <= p.ub[k] + 1e-6 * (1 + std::fabs(p.ub[k])))) worst = std::max(worst, x[k] - p.ub[k]);
    if (x[k] != x[k]) worst = HUGE_VAL;
  }
  for (int i = 0; i < p.n; ++i)
    worst = std::max(worst, std::fabs(net[i] - p.supply[i]) / (1 + mag[i] + std::fabs(p.supply[i])));
  return worst;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Figures {
  long long iterations = 0, phase1 = 0;
  double seconds = 0, ticks = 0, objective = 0;
  int status = 0;
  NetRunCounts counts{};  // what the network simplex did (network columns)
  // VRNlpopt's network method, read from its log: the network pass's
  // iterations and the seconds of the extraction and of the network pass
  long long net_iterations = -1, net_phase1 = -1;
  double extract_seconds = 0, net_seconds = 0;
  double violation = 0;  // flow_violation of the x returned
};

// The log lines of VRNlpopt's network method that the bench reads.
struct LogCapture {
  Figures *f = nullptr;
};

void read_log_line(void *handle, const char *line) {
  Figures *f = static_cast<LogCapture *>(handle)->f;
  if (!f) return;
  double s = 0;
  long long it = 0, ph1 = 0;
  if (std::sscanf(line, "Extraction time = %lf sec.", &s) == 1) f->extract_seconds = s;
  const char *n = std::strstr(line, "Network time = ");
  if (n && std::sscanf(n, "Network time = %lf sec. (%*f ticks)  Iterations = %lld (%lld)", &s, &it, &ph1) == 3) {
    f->net_seconds = s;
    f->net_iterations = it;
    f->net_phase1 = ph1;
  }
}

VRNENVptr open_env() {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) {
    std::fprintf(stderr, "cannot open an environment (%d)\n", st);
    std::exit(1);
  }
  VRNsetintparam(env, VRN_PARAM_NETDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  return env;
}

Figures run_network(const Problem &p, int pricing) {
  Figures f;
  VRNENVptr env = open_env();
  VRNsetintparam(env, VRN_PARAM_NETPPRIIND, pricing);
  int st = 0;
  VRNNETptr net = VRNNETcreateprob(env, &st, "netgen");
  st = VRNNETcopynet(env, net, 1, p.n, p.supply.data(), nullptr, p.arcs(), p.tail.data(), p.head.data(), p.lb.data(),
                     p.ub.data(), p.cost.data(), nullptr);
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  const double s0 = now();
  if (!st) st = VRNNETprimopt(env, net);
  f.seconds = now() - s0;
  VRNgetdettime(env, &t1);
  f.ticks = t1 - t0;
  f.status = st ? -st : VRNNETgetstat(env, net);
  f.iterations = VRNNETgetitcnt(env, net);
  f.phase1 = VRNNETgetphase1cnt(env, net);
  VRNNETgetobjval(env, net, &f.objective);
  std::vector<double> x(p.arcs());
  f.violation = VRNNETgetx(env, net, x.data(), 0, p.arcs() - 1) ? HUGE_VAL : flow_violation(p, x);
  f.counts = reinterpret_cast<const vrnnet *>(net)->counts;
  VRNNETfreeprob(env, &net);
  VRNcloseVIRNO(&env);
  return f;
}

// The LP form solved by VRNlpopt with the dual simplex (method 2) or the
// network method (method 3).
Figures run_lp(const Problem &p, int method, bool presolve) {
  Figures f;
  VRNENVptr env = open_env();
  if (presolve) VRNsetintparam(env, VRN_PARAM_PREIND, 1);
  LogCapture capture{&f};
  VRNsetintparam(env, VRN_PARAM_LPMETHOD, method);
  if (method == 3) {
    VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 1);
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, logc = nullptr;
    VRNgetchannels(env, &res, &warn, &err, &logc);
    VRNaddfuncdest(env, res, &capture, &read_log_line);
  }
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "netgen_lp");
  const int m = p.arcs();
  std::vector<int> beg(m), cnt(m, 2), ind(2 * static_cast<size_t>(m));
  std::vector<double> val(2 * static_cast<size_t>(m));
  for (int k = 0; k < m; ++k) {
    beg[k] = 2 * k;
    ind[2 * k] = p.tail[k], val[2 * k] = 1;
    ind[2 * k + 1] = p.head[k], val[2 * k + 1] = -1;
  }
  std::string sense(static_cast<size_t>(p.n), 'E');
  st = VRNcopylp(env, lp, m, p.n, VRN_MIN, p.cost.data(), p.supply.data(), sense.c_str(), beg.data(), cnt.data(),
                 ind.data(), val.data(), p.lb.data(), p.ub.data(), nullptr);
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  const double s0 = now();
  if (!st) st = VRNlpopt(env, lp);
  f.seconds = now() - s0;
  VRNgetdettime(env, &t1);
  f.ticks = t1 - t0;
  f.status = st ? -st : VRNgetstat(env, lp);
  f.iterations = VRNgetitcnt(env, lp);
  VRNgetobjval(env, lp, &f.objective);
  std::vector<double> x(m);
  f.violation = VRNgetx(env, lp, x.data(), 0, m - 1) ? HUGE_VAL : flow_violation(p, x);
  VRNfreeprob(env, &lp);
  if (method == 3) {
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, logc = nullptr;
    VRNgetchannels(env, &res, &warn, &err, &logc);
    VRNdelfuncdest(env, res, &capture, &read_log_line);
  }
  VRNcloseVIRNO(&env);
  return f;
}

// The network of every Netlib model of optima.tsv: nodes, arcs, seconds and
// ticks of VRNNETextract (default VRN_PARAM_NETFIND), and the totals.
void netlib_extraction() {
  std::ifstream list(vbench::model_path("netlib/optima.tsv"));
  std::string line;
  std::printf("\nNetlib extraction (VRNNETextract):\n%-10s %7s %8s | %7s %8s %9s %9s\n", "model", "rows", "columns",
              "nodes", "arcs", "seconds", "ticks");
  double total_s = 0, total_t = 0;
  long long total_nodes = 0, total_rows = 0, models = 0;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::string name = line.substr(0, line.find_first_of(" \t"));
    VRNENVptr env = open_env();
    int st = 0;
    VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
    VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
    const std::string file = vbench::model_path(("netlib/" + name + ".mps.gz").c_str());
    if (!lp || VRNreadcopyprob(env, lp, file.c_str(), nullptr) != 0) {
      if (lp) VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
      continue;
    }
    VRNNETptr net = VRNNETcreateprob(env, &st, nullptr);
    double t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    const double s0 = now();
    st = VRNNETextract(env, net, lp, nullptr, nullptr);
    const double sec = now() - s0;
    VRNgetdettime(env, &t1);
    const int rows = VRNgetnumrows(env, lp), cols = VRNgetnumcols(env, lp);
    const int nodes = VRNNETgetnumnodes(env, net), arcs = VRNNETgetnumarcs(env, net);
    std::printf("%-10s %7d %8d | %7d %8d %9.4f %9.3f%s\n", name.c_str(), rows, cols, nodes, arcs, sec, t1 - t0,
                st ? "  !! extraction failed" : "");
    total_s += sec, total_t += t1 - t0, total_nodes += nodes, total_rows += rows, ++models;
    VRNNETfreeprob(env, &net);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  std::printf("%lld models: %lld nodes over %lld rows, %.3f seconds, %.2f ticks of extraction in all\n", models,
              total_nodes, total_rows, total_s, total_t);
}

// Least-squares slope of log y over log x.
double slope(const std::vector<double> &x, const std::vector<double> &y) {
  const size_t k = x.size();
  if (k < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < k; ++i) {
    const double a = std::log(x[i]), b = std::log(std::max(y[i], 1e-6));
    sx += a, sy += b, sxx += a * a, sxy += a * b;
  }
  return (k * sxy - sx * sy) / (k * sxx - sx * sx);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// What to run and print; one table per family.
struct Options {
  int lo = 10, hi = 18, reps = 3;
  uint64_t seed = 1;
  bool lp = true, families = false, presolve = false;
  int only = -1;  // --only: the one column run (for profiling), -1 all
};

void run_family(const char *family, Problem (*generate)(int, uint64_t), const Options &o) {
  // Columns: 0 the network object (automatic pricing), 1 VRNlpopt's network
  // method, 2 the dual simplex, 3..5 the network object under pricings 1..3.
  constexpr int kCols = 6, kNet = 0, kHyb = 1, kDual = 2;
  const char *names[] = {"network-object", "lpopt-network", "dual", "partial", "multiple", "sorted"};
  auto runs = [&](int c) {
    if (o.only >= 0) return c == o.only;
    return c == kNet || (c <= kDual && o.lp) || (c > kDual && o.families);
  };
  auto solve = [&](const Problem &p, int c) {
    if (c == kNet) return run_network(p, 0);
    if (c == kHyb) return run_lp(p, 3, o.presolve);
    if (c == kDual) return run_lp(p, 2, o.presolve);
    return run_network(p, c - kDual);
  };
  std::printf("\n== family %s: median of %d runs each; seconds of the whole call, us/it = microseconds per iteration "
              "(network pass only for VRNlpopt's network method)%s\n",
              family, o.reps, o.presolve ? "; presolve on" : "");
  const bool ratios = runs(kNet) && runs(kHyb) && runs(kDual);
  std::printf("%8s %9s |", "", "");
  if (runs(kNet)) std::printf(" %-36s |", "network object (VRNNETprimopt)");
  if (runs(kHyb)) std::printf(" %-71s |", "VRNlpopt network method (LPMETHOD 3)");
  if (runs(kDual)) std::printf(" %-26s |", "dual simplex (LPMETHOD 2)");
  for (int c = kDual + 1; c < kCols; ++c)
    if (runs(c)) std::printf(" %-19s |", names[c]);
  if (ratios) std::printf(" %-13s", "over the dual");
  std::printf("\n%8s %9s |", "nodes", "arcs");
  if (runs(kNet)) std::printf(" %9s %9s %8s %6s |", "iters", "(ph 1)", "seconds", "us/it");
  if (runs(kHyb))
    std::printf(" %9s %9s %8s %8s %8s %8s %6s %6s |", "net its", "(ph 1)", "seconds", "extract", "network", "rest", "us/it",
                "lp its");
  if (runs(kDual)) std::printf(" %9s %8s %6s |", "iters", "seconds", "us/it");
  for (int c = kDual + 1; c < kCols; ++c)
    if (runs(c)) std::printf(" %9s %9s |", "iters", "seconds");
  if (ratios) std::printf(" %6s %6s", "object", "lpopt");
  std::printf("\n");
  std::vector<double> xs, secs[kCols];
  std::vector<NetRunCounts> auto_counts;
  std::vector<long long> auto_phase1;
  std::vector<int> exps;
  auto per_it = [](double sec, long long it) { return it > 0 ? 1e6 * sec / static_cast<double>(it) : 0.0; };
  for (int e = o.lo; e <= o.hi; ++e) {
    const Problem p = generate(1 << e, o.seed);
    std::printf("%8d %9d |", p.n, p.arcs());
    std::fflush(stdout);
    Figures f[kCols];
    double sec[kCols] = {};
    std::string notes;
    for (int c = 0; c < kCols; ++c) {
      if (!runs(c)) continue;
      std::vector<double> t, ex, nw;
      for (int k = 0; k < o.reps; ++k) {
        const Figures g = solve(p, c);
        if (k > 0 && (g.iterations != f[c].iterations || g.ticks != f[c].ticks ||
                      g.net_iterations != f[c].net_iterations || g.phase1 != f[c].phase1))
          notes += std::string("  !! ") + names[c] + " repeats with other iterations or ticks\n";
        f[c] = g;
        t.push_back(g.seconds), ex.push_back(g.extract_seconds), nw.push_back(g.net_seconds);
      }
      sec[c] = median(t);
      if (c == kNet) {
        std::printf(" %9lld %9lld %8.3f %6.2f |", f[c].iterations, f[c].phase1, sec[c], per_it(sec[c], f[c].iterations));
      } else if (c == kHyb) {
        const double x = median(ex), w = median(nw);
        std::printf(" %9lld %9lld %8.3f %8.2f %8.2f %8.2f %6.2f %6lld |", f[c].net_iterations, f[c].net_phase1, sec[c], x,
                    w, std::max(0.0, sec[c] - x - w), per_it(w, f[c].net_iterations), f[c].iterations);
      } else if (c == kDual) {
        std::printf(" %9lld %8.3f %6.2f |", f[c].iterations, sec[c], per_it(sec[c], f[c].iterations));
      } else {
        std::printf(" %9lld %9.3f |", f[c].iterations, sec[c]);
      }
      std::fflush(stdout);
    }
    if (ratios)
      std::printf(" %6.3f %6.3f", sec[kNet] / std::max(sec[kDual], 1e-9), sec[kHyb] / std::max(sec[kDual], 1e-9));
    std::printf("\n%s", notes.c_str());
    // every answer against the dual simplex's objective (the network
    // object's when the LP is not run), and its x against the network
    const double ref = runs(kDual) ? f[kDual].objective : f[kNet].objective;
    for (int c = 0; c < kCols; ++c) {
      if (!runs(c)) continue;
      if (f[c].status != VRN_STAT_OPTIMAL) std::printf("  !! %s status %d\n", names[c], f[c].status);
      if ((runs(kDual) || runs(kNet)) && std::fabs(f[c].objective - ref) > 1e-9 * (1 + std::fabs(ref)))
        std::printf("  !! %s objective %.12g differs from %.12g\n", names[c], f[c].objective, ref);
      if (!(f[c].violation <= 1e-9))
        std::printf("  !! %s x violates conservation or bounds by %g\n", names[c], f[c].violation);
    }
    xs.push_back(p.arcs());
    exps.push_back(e);
    for (int c = 0; c < kCols; ++c) secs[c].push_back(sec[c]);
    auto_counts.push_back(f[0].counts);
    auto_phase1.push_back(f[0].phase1);
  }
  // Growth exponents over all sizes and over the sizes from 2^12 nodes on.
  auto from12 = [&](const std::vector<double> &v) {
    std::vector<double> out;
    for (size_t i = 0; i < v.size(); ++i)
      if (exps[i] >= 12) out.push_back(v[i]);
    return out;
  };
  std::printf("growth exponents (slope of log seconds over log arcs), all sizes / from 2^12 nodes:");
  for (int c = 0; c < kCols; ++c)
    if (runs(c)) std::printf(" %s %.2f / %.2f", names[c], slope(xs, secs[c]), slope(from12(xs), from12(secs[c])));
  std::printf("\n");
  if (ratios) {
    double tn = 0, th = 0, td = 0, worst = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      tn += secs[kNet][i], th += secs[kHyb][i], td += secs[kDual][i];
      if (exps[i] >= 12) worst = std::max(worst, secs[kHyb][i] / std::max(secs[kDual][i], 1e-9));
    }
    std::printf("totals over the sizes: network object %.3f s, lpopt-network %.3f s, dual %.3f s; over the dual %.3f "
                "and %.3f; the largest lpopt-network / dual from 2^12 nodes on %.3f\n",
                tn, th, td, tn / std::max(td, 1e-9), th / std::max(td, 1e-9), worst);
  }
  // Where the network simplex's time goes (automatic pricing): per pivot, the
  // potentials shifted on the moved subtree (or on the rest of the tree when
  // that is smaller), the tree nodes the ratio test climbs, the nodes re-hung
  // and the arcs priced.
  std::printf("where the automatic pricing's pivots go (per pivot; shifted = potentials updated):\n");
  std::printf("%8s | %9s %9s %8s %11s %9s %9s %9s %9s %10s\n", "nodes", "phase 1", "pivots", "pivots/n", "degenerate%",
              "shifted", "shifted/n", "cycle", "stem", "priced");
  std::vector<double> shifted, cycle, priced;
  for (size_t i = 0; i < auto_counts.size(); ++i) {
    const NetRunCounts &c = auto_counts[i];
    const double n = xs[i] / 8, pv = std::max<double>(1, static_cast<double>(c.pivots));
    shifted.push_back(std::max(1e-9, c.shifted / pv));
    cycle.push_back(std::max(1e-9, c.cycle_nodes / pv));
    priced.push_back(std::max(1e-9, c.priced / pv));
    std::printf("%8.0f | %9lld %9lld %8.2f %11.1f %9.1f %9.4f %9.1f %9.1f %10.1f\n", n, auto_phase1[i],
                static_cast<long long>(c.pivots), c.pivots / n, 100.0 * c.degenerate / pv, shifted.back(),
                shifted.back() / n, cycle.back(), c.stem_nodes / pv, priced.back());
  }
  std::printf("growth over arcs (slope of log per-pivot work over log arcs): shifted %.2f cycle %.2f priced %.2f\n",
              slope(xs, shifted), slope(xs, cycle), slope(xs, priced));
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  bool netlib = true, netgen_family = true, ring_family = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--min") && i + 1 < argc) o.lo = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--max") && i + 1 < argc) o.hi = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) o.seed = std::strtoull(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--reps") && i + 1 < argc) o.reps = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--family") && i + 1 < argc) {
      const char *f = argv[++i];
      netgen_family = !std::strcmp(f, "netgen") || !std::strcmp(f, "both");
      ring_family = !std::strcmp(f, "ring") || !std::strcmp(f, "both");
    } else if (!std::strcmp(argv[i], "--no-lp")) o.lp = false;
    else if (!std::strcmp(argv[i], "--presolve")) o.presolve = true;
    else if (!std::strcmp(argv[i], "--no-netlib")) netlib = false;
    else if (!std::strcmp(argv[i], "--families")) o.families = true;
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      const char *c = argv[++i];
      o.only = !std::strcmp(c, "object") ? 0 : !std::strcmp(c, "lpopt") ? 1 : !std::strcmp(c, "dual") ? 2 : -1;
    }
  }
  if (o.only >= 0) o.lp = o.only > 0;
  if (netgen_family) run_family("netgen", netgen, o);
  if (ring_family) run_family("ring", ring, o);
  if (netlib) netlib_extraction();
  return 0;
}
