// Mixed-integer SOCPs generated from a seed (cardinality-constrained
// portfolios, Euclidean facility location, growing sizes), each solved under
// every MIQCPSTRAT: status, nodes, type-28 (cone) cuts, node QCP solves
// (barrier solves of a node's QCP relaxation beside the node LP; under
// strategy 1 every node LP is the QCP itself), seconds and relative gap per
// run, then the shifted geometric means of seconds and nodes per
// strategy.  Then nonconvex box QPs (bilinear and concave terms over boxes,
// some columns general integers, a knapsack and a balance row) at
// optimality target 3 with the product columns: per model and setting of
// BQPCUTS and RLTCUTS, status, nodes, McCormick (type 29) and RLT (type 20)
// cuts, seconds and gap, and the shifted geometric means per setting.  A
// second argument "landp" runs the mixed-integer SOCPs alone under the
// default strategy with lift-and-project cuts off, automatic, moderate and
// very aggressive: status, objective, nodes, deterministic ticks and
// lift-and-project (type 14) cuts per run; a third argument sets
// VRN_PARAM_CUTSFACTOR for all of them.
// Each run of the strategy and box QP tables also prints its objective and
// best bound, and the runs of one model are checked against each other: an
// incumbent of one run past the best bound of another (beyond 1e-6 relative)
// is printed as "DISAGREE".  Otherwise figures only; nothing is asserted.
// An argument "threads=N" (anywhere after the time limit) runs every search
// on N threads, deterministic unless "opportunistic" is given too (default 1).
// For the box QPs, "size=N" runs the model of N columns alone and "cuts=B"
// runs BQPCUTS and RLTCUTS both at B alone.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "mip/node/node_qcp.h"
#include "virnolib.h"

namespace {

std::atomic<long long> g_qcp_solves{0};
int g_threads = 1;        // VRN_PARAM_THREADS of every run
int g_parallel_mode = 1;  // VRN_PARAM_PARALLELMODE of every run (1 deterministic, -1 opportunistic)
int g_box_size = 0;       // "size=N": the box QP of N columns alone (0 all)
int g_box_cuts = -2;      // "cuts=B": BQPCUTS and RLTCUTS both B alone (-2 the three settings)
void count_qcp_solve() { g_qcp_solves.fetch_add(1, std::memory_order_relaxed); }

struct Rng {
  uint64_t s;
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

struct Model {
  std::string name, lp;
};

// n assets, at most k held, each held weight at least 0.05: maximize the
// expected return less the risk r, with sum sigma_i^2 w_i^2 <= r^2.
Model portfolio(int n, int k, uint64_t seed) {
  Rng g{seed};
  std::ostringstream o;
  o.precision(6);
  o << "maximize\n obj:";
  for (int i = 0; i < n; ++i) o << " + " << 0.05 + 0.1 * g.next() << " w" << i;
  o << " - r\nsubject to\n sum:";
  for (int i = 0; i < n; ++i) o << " + w" << i;
  o << " = 1\n card:";
  for (int i = 0; i < n; ++i) o << " + z" << i;
  o << " <= " << k << "\n";
  for (int i = 0; i < n; ++i) o << " up" << i << ": w" << i << " - z" << i << " <= 0\n";
  for (int i = 0; i < n; ++i) o << " lo" << i << ": w" << i << " - 0.05 z" << i << " >= 0\n";
  o << " risk: [";
  for (int i = 0; i < n; ++i) o << (i ? " + " : " ") << 0.05 + 0.4 * g.next() << " w" << i << " ^ 2";
  o << " - r ^ 2 ] <= 0\nbounds\n";
  for (int i = 0; i < n; ++i) o << " 0 <= w" << i << " <= 1\n";
  o << "binary\n";
  for (int i = 0; i < n; ++i) o << " z" << i;
  o << "\nend\n";
  std::ostringstream name;
  name << "portfolio-" << n << "-" << k;
  return {name.str(), o.str()};
}

// f facilities placed freely in the unit square, c customers each assigned
// to one: minimize the sum of Euclidean distances, d_j >= ||p_j - q_i|| when
// customer j is assigned to facility i (big-M 2 otherwise).
Model facility(int f, int c, uint64_t seed) {
  Rng g{seed};
  std::ostringstream o;
  o.precision(6);
  o << "minimize\n obj:";
  for (int j = 0; j < c; ++j) o << " + d" << j;
  o << "\nsubject to\n";
  std::vector<double> a(c), b(c);
  for (int j = 0; j < c; ++j) a[j] = g.next(), b[j] = g.next();
  for (int j = 0; j < c; ++j) {
    o << " as" << j << ":";
    for (int i = 0; i < f; ++i) o << " + x" << i << "_" << j;
    o << " = 1\n";
  }
  for (int i = 0; i < f; ++i)
    for (int j = 0; j < c; ++j) {
      std::ostringstream id;
      id << i << "_" << j;
      const std::string s = id.str();
      o << " rx" << s << ": hx" << s << " + u" << i << " = " << a[j] << "\n";
      o << " ry" << s << ": hy" << s << " + v" << i << " = " << b[j] << "\n";
      o << " rm" << s << ": d" << j << " - dist" << s << " - 2 x" << s << " >= -2\n";
      o << " rk" << s << ": [ hx" << s << " ^ 2 + hy" << s << " ^ 2 - dist" << s << " ^ 2 ] <= 0\n";
    }
  // Facility i serves no customer before facility i - 1 does (symmetry).
  for (int i = 1; i < f; ++i) o << " ro" << i << ": u" << i << " - u" << i - 1 << " >= 0\n";
  o << "bounds\n";
  for (int i = 0; i < f; ++i) o << " 0 <= u" << i << " <= 1\n 0 <= v" << i << " <= 1\n";
  for (int i = 0; i < f; ++i)
    for (int j = 0; j < c; ++j) o << " hx" << i << "_" << j << " free\n hy" << i << "_" << j << " free\n";
  o << "binary\n";
  for (int i = 0; i < f; ++i)
    for (int j = 0; j < c; ++j) o << " x" << i << "_" << j;
  o << "\nend\n";
  std::ostringstream name;
  name << "facility-" << f << "x" << c;
  return {name.str(), o.str()};
}

// An indefinite quadratic over a box: n columns in [-1, 2] (every third a
// general integer in [0, 3]), cross terms between neighbours and a few
// random pairs, concave squares on some columns, and one knapsack row.
Model box_qp(int n, uint64_t seed) {
  Rng g{seed};
  std::ostringstream o;
  o.precision(6);
  o << "minimize\n obj:";
  for (int i = 0; i < n; ++i) o << " + " << 2 * g.next() - 1 << " x" << i;
  o << " + [";
  bool first = true;
  auto term = [&](double c, int i, int j) {
    o << (first ? " " : (c < 0 ? " - " : " + ")) << (first ? c : std::fabs(c)) << " x" << i;
    if (i == j) o << " ^ 2";
    else o << " * x" << j;
    first = false;
  };
  for (int i = 0; i + 1 < n; ++i) term(4 * g.next() - 2, i, i + 1);
  for (int k = 0; k < 2 * n; ++k) {
    const int i = static_cast<int>(g.next() * n), j = static_cast<int>(g.next() * n);
    if (i != j) term(4 * g.next() - 2, i < j ? i : j, i < j ? j : i);
  }
  for (int i = 0; i < n; i += 3) term(-2 * g.next() - 0.5, i, i);
  o << " ] / 2\nsubject to\n cap:";
  for (int i = 0; i < n; ++i) o << " + " << 0.5 + g.next() << " x" << i;
  o << " <= " << 0.6 * n << "\n bal:";
  for (int i = 0; i < n; i += 2) o << " + x" << i;
  o << " = " << 0.25 * n << "\nbounds\n";
  for (int i = 0; i < n; ++i) o << (i % 3 == 1 ? " 0 <= x" : " -1 <= x") << i << (i % 3 == 1 ? " <= 3\n" : " <= 2\n");
  o << "general\n";
  for (int i = 1; i < n; i += 3) o << " x" << i;
  o << "\nend\n";
  std::ostringstream name;
  name << "boxqp-" << n << "-" << seed % 100;
  return {name.str(), o.str()};
}

struct Run {
  int rc = 0, stat = 0, nodes = 0, cuts = 0, rlt = 0, landp = 0;
  long long qcp_solves = 0;
  double seconds = 0, gap = 0, ticks = 0, z = 0;
  double objective = NAN, bound = NAN;  // the incumbent's value and the best bound (NAN when none)
  int sense = 1;
};

// Runs of one model under several settings must agree: an incumbent better
// than the best bound of another run (beyond 1e-6 relative) means one of the
// two answers is wrong.  Returns the count of such pairs, each printed.
int disagreements(const std::string &name, const std::vector<Run> &runs) {
  int bad = 0;
  for (size_t a = 0; a < runs.size(); ++a)
    for (size_t b = 0; b < runs.size(); ++b) {
      const Run &x = runs[a], &y = runs[b];
      if (a == b || std::isnan(x.objective) || std::isnan(y.bound)) continue;
      const double slack = 1e-6 * std::max(1.0, std::fabs(y.bound));
      if (x.sense * (y.bound - x.objective) > slack) {
        std::printf("DISAGREE %s: run %zu has the incumbent %.10g past the bound %.10g of run %zu\n", name.c_str(), a,
                    x.objective, y.bound, b);
        ++bad;
      }
    }
  return bad;
}

// The incumbent and the best bound of a solved MIP.
void read_values(VRNENVptr env, VRNLPptr lp, Run *r) {
  r->sense = VRNgetobjsen(env, lp) < 0 ? -1 : 1;
  double v = 0;
  if (VRNgetobjval(env, lp, &v) == 0) r->objective = v;
  if (VRNgetbestobjval(env, lp, &v) == 0) r->bound = v;
}

// landp_setting: VRN_PARAM_LANDPCUTS, or the default when below -1.
// cuts_factor: VRN_PARAM_CUTSFACTOR, or the default when 0.
Run solve(const Model &m, int strategy, double time_limit, int landp_setting = -2, double cuts_factor = 0) {
  Run r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_THREADS, g_threads);
  VRNsetintparam(env, VRN_PARAM_PARALLELMODE, g_parallel_mode);
  VRNsetintparam(env, VRN_PARAM_MIQCPSTRAT, strategy);
  VRNsetdblparam(env, VRN_PARAM_TILIM, time_limit);
  if (landp_setting >= -1) VRNsetintparam(env, VRN_PARAM_LANDPCUTS, landp_setting);
  if (cuts_factor != 0) VRNsetdblparam(env, VRN_PARAM_CUTSFACTOR, cuts_factor);
  VRNLPptr lp = VRNcreateprob(env, &st, m.name.c_str());
  r.rc = VRNEreadcopyprob(env, lp, "m.lp", m.lp.data(), static_cast<VRNLONG>(m.lp.size()), nullptr);
  double t0 = 0, t1 = 0, d0 = 0, d1 = 0;
  g_qcp_solves.store(0);
  VRNgettime(env, &t0);
  VRNgetdettime(env, &d0);
  if (!r.rc) r.rc = VRNmipopt(env, lp);
  VRNgettime(env, &t1);
  VRNgetdettime(env, &d1);
  r.seconds = t1 - t0;
  r.ticks = d1 - d0;
  r.qcp_solves = g_qcp_solves.load();
  if (!r.rc) {
    r.stat = VRNgetstat(env, lp);
    r.nodes = VRNgetnodecnt(env, lp);
    VRNgetobjval(env, lp, &r.z);
    VRNgetnumcuts(env, lp, 28, &r.cuts);
    VRNgetnumcuts(env, lp, 14, &r.landp);
    if (VRNgetmiprelgap(env, lp, &r.gap)) r.gap = -1;
    read_values(env, lp, &r);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

Run solve_box_qp(const Model &m, int bqp, int rlt, double time_limit) {
  Run r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_THREADS, g_threads);
  VRNsetintparam(env, VRN_PARAM_PARALLELMODE, g_parallel_mode);
  VRNsetintparam(env, VRN_PARAM_OPTIMALITYTARGET, 3);
  VRNsetintparam(env, VRN_PARAM_QTOLININD, 1);
  VRNsetintparam(env, VRN_PARAM_BQPCUTS, bqp);
  VRNsetintparam(env, VRN_PARAM_RLTCUTS, rlt);
  VRNsetdblparam(env, VRN_PARAM_TILIM, time_limit);
  VRNLPptr lp = VRNcreateprob(env, &st, m.name.c_str());
  r.rc = VRNEreadcopyprob(env, lp, "m.lp", m.lp.data(), static_cast<VRNLONG>(m.lp.size()), nullptr);
  double t0 = 0, t1 = 0;
  VRNgettime(env, &t0);
  if (!r.rc) r.rc = VRNmipopt(env, lp);
  VRNgettime(env, &t1);
  r.seconds = t1 - t0;
  if (!r.rc) {
    r.stat = VRNgetstat(env, lp);
    r.nodes = VRNgetnodecnt(env, lp);
    VRNgetnumcuts(env, lp, 29, &r.cuts);
    VRNgetnumcuts(env, lp, 20, &r.rlt);
    if (VRNgetmiprelgap(env, lp, &r.gap)) r.gap = -1;
    read_values(env, lp, &r);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

void run_box_qps(double time_limit) {
  std::vector<Model> models;
  for (int n : {10, 20, 30, 40, 50})
    if (g_box_size == 0 || g_box_size == n) models.push_back(box_qp(n, 3000 + n));
  if (models.empty()) return;
  int settings[][2] = {{-1, -1}, {0, 0}, {2, 2}};
  int ns = sizeof settings / sizeof settings[0];
  if (g_box_cuts > -2) {
    settings[0][0] = settings[0][1] = g_box_cuts;
    ns = 1;
  }
  std::printf("\n%-18s %4s %4s %4s %5s %8s %6s %6s %9s %9s %15s %15s\n", "model", "bqp", "rlt", "rc", "stat", "nodes",
              "cuts29", "cuts20", "seconds", "gap", "objective", "bound");
  std::vector<double> logs(ns, 0.0), logn(ns, 0.0);
  int bad = 0;
  for (const Model &m : models) {
    std::vector<Run> runs;
    for (int k = 0; k < ns; ++k) {
      const Run r = solve_box_qp(m, settings[k][0], settings[k][1], time_limit);
      std::printf("%-18s %4d %4d %4d %5d %8d %6d %6d %9.3f %9.2e %15.9g %15.9g\n", m.name.c_str(), settings[k][0],
                  settings[k][1], r.rc, r.stat, r.nodes, r.cuts, r.rlt, r.seconds, r.gap, r.objective, r.bound);
      std::fflush(stdout);
      logs[k] += std::log(r.seconds + 1.0);
      logn[k] += std::log(r.nodes + 10.0);
      runs.push_back(r);
    }
    bad += disagreements(m.name, runs);
  }
  std::printf("box QPs: %d disagreements between settings\n", bad);
  const double c = static_cast<double>(models.size());
  for (int k = 0; k < ns; ++k)
    std::printf("BQPCUTS %d RLTCUTS %d: shifted geometric mean seconds (shift 1) %.3f, nodes (shift 10) %.1f\n",
                settings[k][0], settings[k][1], std::exp(logs[k] / c) - 1.0, std::exp(logn[k] / c) - 10.0);
}

void run_landp(const std::vector<Model> &models, double time_limit, double cuts_factor) {
  const int settings[] = {-1, 0, 1, 3};
  const int ns = sizeof settings / sizeof settings[0];
  std::printf("%-18s %5s %4s %5s %14s %8s %10s %6s %9s\n", "model", "landp", "rc", "stat", "objective", "nodes",
              "ticks", "cuts14", "seconds");
  std::vector<double> logt(ns, 0.0), logn(ns, 0.0);
  for (const Model &m : models)
    for (int k = 0; k < ns; ++k) {
      const Run r = solve(m, 0, time_limit, settings[k], cuts_factor);
      std::printf("%-18s %5d %4d %5d %14.6f %8d %10.2f %6d %9.3f\n", m.name.c_str(), settings[k], r.rc, r.stat, r.z,
                  r.nodes, r.ticks, r.landp, r.seconds);
      std::fflush(stdout);
      logt[k] += std::log(r.ticks + 1.0);
      logn[k] += std::log(r.nodes + 10.0);
    }
  const double c = static_cast<double>(models.size());
  for (int k = 0; k < ns; ++k)
    std::printf("LANDPCUTS %d: shifted geometric mean ticks (shift 1) %.2f, nodes (shift 10) %.1f\n", settings[k],
                std::exp(logt[k] / c) - 1.0, std::exp(logn[k] / c) - 10.0);
}

}  // namespace

int main(int argc_in, char **argv_in) {
  // The thread options leave the positional arguments.
  std::vector<char *> args;
  for (int i = 0; i < argc_in; ++i) {
    const std::string a = argv_in[i];
    if (i > 0 && a.rfind("threads=", 0) == 0) g_threads = std::max(1, std::atoi(a.c_str() + 8));
    else if (i > 0 && a == "opportunistic") g_parallel_mode = -1;
    else if (i > 0 && a.rfind("size=", 0) == 0) g_box_size = std::atoi(a.c_str() + 5);
    else if (i > 0 && a.rfind("cuts=", 0) == 0) g_box_cuts = std::max(-1, std::atoi(a.c_str() + 5));
    else args.push_back(argv_in[i]);
  }
  const int argc = static_cast<int>(args.size());
  char **argv = args.data();
  const double time_limit = argc > 1 ? std::atof(argv[1]) : 20.0;
  std::printf("threads %d, parallel mode %s\n", g_threads, g_parallel_mode < 0 ? "opportunistic" : "deterministic");
  // A second argument "boxqp" runs the nonconvex box QPs alone.
  if (argc > 2 && std::string(argv[2]) == "boxqp") {
    run_box_qps(time_limit);
    return 0;
  }
  std::vector<Model> models;
  for (int n : {8, 12, 16, 24}) models.push_back(portfolio(n, n / 4, 1000 + n));
  for (int c : {3, 4, 5, 6}) models.push_back(facility(2, c, 2000 + c));
  if (argc > 2 && std::string(argv[2]) == "landp") {
    run_landp(models, time_limit, argc > 3 ? std::atof(argv[3]) : 0.0);
    return 0;
  }
  qc_set_node_qcp_solve_hook(count_qcp_solve);
  std::printf("%-18s %5s %4s %5s %8s %6s %7s %9s %9s %15s %15s\n", "model", "strat", "rc", "stat", "nodes", "cuts28",
              "nodeqcp", "seconds", "gap", "objective", "bound");
  double logs[3] = {0, 0, 0}, logn[3] = {0, 0, 0};
  int bad = 0;
  for (const Model &m : models) {
    std::vector<Run> runs;
    for (int s = 0; s < 3; ++s) {
      const Run r = solve(m, s, time_limit);
      std::printf("%-18s %5d %4d %5d %8d %6d %7lld %9.3f %9.2e %15.9g %15.9g\n", m.name.c_str(), s, r.rc, r.stat,
                  r.nodes, r.cuts, r.qcp_solves, r.seconds, r.gap, r.objective, r.bound);
      std::fflush(stdout);
      logs[s] += std::log(r.seconds + 1.0);
      logn[s] += std::log(r.nodes + 10.0);
      runs.push_back(r);
    }
    bad += disagreements(m.name, runs);
  }
  std::printf("mixed-integer SOCPs: %d disagreements between strategies\n", bad);
  const double k = static_cast<double>(models.size());
  for (int s = 0; s < 3; ++s)
    std::printf("MIQCPSTRAT %d: shifted geometric mean seconds (shift 1) %.3f, nodes (shift 10) %.1f\n", s,
                std::exp(logs[s] / k) - 1.0, std::exp(logn[s] / k) - 10.0);
  run_box_qps(time_limit);
  return 0;
}
