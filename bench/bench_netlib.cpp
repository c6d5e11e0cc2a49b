// bench_netlib: solves each shared Netlib model with the primal simplex (or
// the dual simplex, or the default LP method) in its own fresh environment
// and problem and prints, per model, the status, the
// relative objective error against optima.tsv, the iterations, the
// deterministic ticks and the seconds, then the totals.
//
// With --presolve 1 (the default) each model is solved with presolve on and
// the presolve time, the reduced size and the iterations of the final run on
// the original problem are printed as well; --presolve 0 solves directly.
//
// Usage: bench_netlib [--dir DIR] [--method primal|dual|lp] [--pricing N] [--dpricing N] [--display N]
//                     [--threads N] [--presolve N] [--param NUMBER=VALUE ...] [--tilim SECONDS] [--kkt]
//                     [model ...]
//
// --param sets an int parameter by number (hidden ones included), e.g.
// --param 1054=3 for the pivot batch of the dual simplex.
// --tilim SECONDS sets a time limit per model. --kkt checks the answer on the
// model as read, independently of the solver: x against the bounds and the
// rows, the duals pi and the reduced costs c - A'pi (computed here) against
// the signs of an optimum, and complementarity, each relative to the size of
// the terms involved; the worst residual is printed as the last column and a
// value above 1e-6 is flagged "KKT".
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lpopt/preroad.h"
#include "presolve/presolve.h"
#include "virnolib.h"

namespace {

// Collects the results channel to read the presolve lines from it.
struct Capture {
  std::string text;
  static void put(void *h, const char *m) { static_cast<Capture *>(h)->text += m; }
};

struct Row {
  std::string name;
  double secs;
  double presolve_secs;
  long long rows, cols, nz;
};

// The worst relative residual of the optimality conditions of (x, pi) on the
// model as lp holds it: bounds and rows of x, the sign of each dual and of
// each reduced cost d = c - A'pi (computed here from the model's own data),
// and complementarity of both with their bounds and rows.  Each residual is
// divided by 1 plus the largest term it is made of.  An answer without a
// basis (the barrier's interior point) need not sit at its bounds and active
// rows: for it the duality gap, c'x against the dual objective, relative to
// 1 + |c'x|, stands for complementarity.  -1 when no answer.
double kkt_residual(VRNENVptr env, VRNLPptr lp) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  if (n <= 0) return -1;
  const int M = std::max(m, 1);
  std::vector<double> x(n), pi(M, 0.0), c(n), lb(n), ub(n), rhs(M), rng(M, 0.0), act(M, 0.0), actmag(M, 0.0);
  std::vector<char> sense(M, 'E');
  if (VRNgetx(env, lp, x.data(), 0, n - 1) || (m > 0 && VRNgetpi(env, lp, pi.data(), 0, m - 1))) return -1;
  VRNgetobj(env, lp, c.data(), 0, n - 1);
  VRNgetlb(env, lp, lb.data(), 0, n - 1);
  VRNgetub(env, lp, ub.data(), 0, n - 1);
  if (m > 0) {
    VRNgetrhs(env, lp, rhs.data(), 0, m - 1);
    VRNgetsense(env, lp, sense.data(), 0, m - 1);
    VRNgetrngval(env, lp, rng.data(), 0, m - 1);
  }
  const double sgn = VRNgetobjsen(env, lp) < 0 ? -1.0 : 1.0;  // duals of a maximisation are read negated
  int method = 0, type = 0, pfeas = 0, dfeas = 0;
  VRNsolninfo(env, lp, &method, &type, &pfeas, &dfeas);
  const bool interior = type == VRN_NONBASIC_SOLN;
  double primal = 0, dual = 0;  // c'x and the dual objective, in the minimisation sense
  const int nz = VRNgetnumnz(env, lp);
  std::vector<int> beg(n + 1), ind(std::max(nz, 1));
  std::vector<double> val(std::max(nz, 1));
  int got = 0, surplus = 0;
  if (VRNgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), std::max(nz, 1), &surplus, 0, n - 1)) return -1;
  beg[n] = got;
  double worst = 0;
  auto note = [&](double r, double size) { worst = std::max(worst, r / (1.0 + size)); };
  for (int j = 0; j < n; ++j) {
    double d = sgn * c[j], dmag = std::fabs(c[j]);
    for (int k = beg[j]; k < beg[j + 1]; ++k) {
      act[ind[k]] += val[k] * x[j];
      actmag[ind[k]] = std::max(actmag[ind[k]], std::fabs(val[k] * x[j]));
      d -= sgn * val[k] * pi[ind[k]];
      dmag = std::max(dmag, std::fabs(val[k] * pi[ind[k]]));
    }
    note(std::max(0.0, lb[j] - x[j]), std::fabs(lb[j]));
    note(std::max(0.0, x[j] - ub[j]), std::fabs(ub[j]));
    primal += sgn * c[j] * x[j];
    // d > 0 wants x at its lower bound, d < 0 at its upper one.
    if (d > 0 && lb[j] > -1e20) dual += d * lb[j];
    if (d < 0 && ub[j] < 1e20) dual += d * ub[j];
    if (interior) {
      if (d > 0 && lb[j] <= -1e20) note(d, dmag);
      if (d < 0 && ub[j] >= 1e20) note(-d, dmag);
      continue;
    }
    if (d > 0) note(lb[j] <= -1e20 ? d : std::min(d, d * std::fabs(x[j] - lb[j])), dmag);
    if (d < 0) note(ub[j] >= 1e20 ? -d : std::min(-d, -d * std::fabs(ub[j] - x[j])), dmag);
  }
  for (int i = 0; i < m; ++i) {
    double lo = -1e30, hi = 1e30;
    switch (sense[i]) {
      case 'L': hi = rhs[i]; break;
      case 'G': lo = rhs[i]; break;
      case 'E': lo = hi = rhs[i]; break;
      case 'R': lo = std::min(rhs[i], rhs[i] + rng[i]); hi = std::max(rhs[i], rhs[i] + rng[i]); break;
      default: break;
    }
    const double size = std::max(actmag[i], std::fabs(rhs[i]));
    note(std::max(0.0, lo - act[i]), size);
    note(std::max(0.0, act[i] - hi), size);
    // In the minimisation sense a dual above 0 holds the row at its lower
    // side, one below 0 at its upper side.
    const double y = sgn * pi[i];
    if (y > 0 && lo > -1e29) dual += y * lo;
    if (y < 0 && hi < 1e29) dual += y * hi;
    if (interior) {
      if (y > 0 && lo <= -1e29) note(y, size);
      if (y < 0 && hi >= 1e29) note(-y, size);
      continue;
    }
    if (y > 0) note(lo <= -1e29 ? y : std::min(y, y * std::fabs(act[i] - lo)), size);
    if (y < 0) note(hi >= 1e29 ? -y : std::min(-y, -y * std::fabs(hi - act[i])), size);
  }
  if (interior) worst = std::max(worst, std::fabs(primal - dual) / (1.0 + std::fabs(primal)));
  return worst;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = VIRNO_SHARED_MODELS "/netlib";
  int pricing = 0, dpricing = 0, display = 0, threads = 1, presolve = 1;
  std::string method = "primal";
  std::vector<Row> rows_seen;
  std::vector<std::pair<int, int>> params;
  double total_presolve = 0, total_presolve_ticks = 0;
  long long total_final_it = 0;
  std::vector<std::string> only;
  double tilim = 0;
  bool kkt = false;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    if (s == "--dir" && a + 1 < argc)
      dir = argv[++a];
    else if (s == "--pricing" && a + 1 < argc)
      pricing = std::atoi(argv[++a]);
    else if (s == "--dpricing" && a + 1 < argc)
      dpricing = std::atoi(argv[++a]);
    else if (s == "--method" && a + 1 < argc)
      method = argv[++a];
    else if (s == "--threads" && a + 1 < argc)
      threads = std::atoi(argv[++a]);
    else if (s == "--display" && a + 1 < argc)
      display = std::atoi(argv[++a]);
    else if (s == "--param" && a + 1 < argc) {
      int num = 0, value = 0;
      if (std::sscanf(argv[++a], "%d=%d", &num, &value) == 2) params.emplace_back(num, value);
    } else if (s == "--presolve" && a + 1 < argc)
      presolve = std::atoi(argv[++a]);
    else if (s == "--tilim" && a + 1 < argc)
      tilim = std::atof(argv[++a]);
    else if (s == "--kkt")
      kkt = true;
    else
      only.push_back(s);
  }
  std::ifstream opt(dir + "/optima.tsv");
  std::string line;
  std::getline(opt, line);
  double total_s = 0, total_ticks = 0;
  long long total_it = 0;
  int solved = 0, count = 0;
  std::vector<std::pair<double, std::string>> times;
  std::printf("%-10s %6s %12s %9s %12s %9s %9s %9s %8s %7s %s\n", "model", "status", "rel.error", "iters", "ticks",
              "seconds", "p.infeas", "d.infeas", "pre.sec", "final", "reduced rows x cols (nz)");
  while (std::getline(opt, line)) {
    std::istringstream is(line);
    std::string name;
    double optimum;
    if (!(is >> name >> optimum)) continue;
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
    VRNsetintparam(env, VRN_PARAM_PPRIIND, pricing);
    VRNsetintparam(env, VRN_PARAM_DPRIIND, dpricing);
    VRNsetintparam(env, VRN_PARAM_THREADS, threads);
    for (auto [num, value] : params) VRNsetintparam(env, num, value);
    if (tilim > 0) VRNsetdblparam(env, VRN_PARAM_TILIM, tilim);
    // The presolve lines need the display on; they are read from the results
    // channel, printed only with --display.
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, presolve ? std::max(display, 1) : display);
    if (display) VRNsetintparam(env, VRN_PARAM_SCRIND, 1);
    Capture cap;
    VRNCHANNELptr results = nullptr;
    VRNgetchannels(env, &results, nullptr, nullptr, nullptr);
    if (presolve && results) VRNaddfuncdest(env, results, &cap, &Capture::put);
    VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
    const std::string file = dir + "/" + name + ".mps.gz";
    st = VRNreadcopyprob(env, lp, file.c_str(), nullptr);
    if (st) {
      std::printf("%-10s unreadable (status %d)\n", name.c_str(), st);
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
      continue;
    }
    double t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    auto c0 = std::chrono::steady_clock::now();
    if (!st) st = method == "dual" ? VRNdualopt(env, lp) : method == "lp" ? VRNlpopt(env, lp) : VRNprimopt(env, lp);
    auto c1 = std::chrono::steady_clock::now();
    VRNgetdettime(env, &t1);
    double secs = std::chrono::duration<double>(c1 - c0).count();
    int stat = VRNgetstat(env, lp);
    double z = 0;
    VRNgetobjval(env, lp, &z);
    long long it = VRNgetitcnt(env, lp);
    double pinf = -1, dinf = -1;
    VRNgetdblquality(env, lp, &pinf, VRN_MAX_PRIMAL_INFEAS);
    VRNgetdblquality(env, lp, &dinf, VRN_MAX_DUAL_INFEAS);
    double err = std::fabs(z - optimum) / std::max(1.0, std::fabs(optimum));
    Row row{name, secs, 0.0, -1, -1, -1};
    long long final_it = it;
    if (presolve) {
      size_t p = cap.text.find("Presolve time = ");
      if (p != std::string::npos) {
        row.presolve_secs = std::atof(cap.text.c_str() + p + 16);
        double ticks = 0;
        size_t q = cap.text.find('(', p);
        if (q != std::string::npos && std::sscanf(cap.text.c_str() + q, "(%lf ticks", &ticks) == 1)
          total_presolve_ticks += ticks;
      }
      p = cap.text.find("Reduced LP has ");
      if (p != std::string::npos)
        std::sscanf(cap.text.c_str() + p, "Reduced LP has %lld rows, %lld columns, and %lld nonzeros.", &row.rows,
                    &row.cols, &row.nz);
      long long red = opt_presolve_road_last_reduced_iterations();
      if (red >= 0) final_it = it - red;
    }
    const double resid = kkt && stat == 1 ? kkt_residual(env, lp) : 0;
    char size[96] = "";
    if (row.rows >= 0) std::snprintf(size, sizeof size, "%lld x %lld (%lld)", row.rows, row.cols, row.nz);
    std::printf("%-10s %6d %12.3e %9lld %12.1f %9.3f %9.1e %9.1e %8.3f %7lld %s%s", name.c_str(), st ? -st : stat,
                err, it, t1 - t0, secs, pinf, dinf, row.presolve_secs, final_it, size,
                (stat == 1 && err <= 1e-6) ? "" : "  <--");
    if (kkt) std::printf("  kkt %.1e%s", resid, resid > 1e-6 || resid < 0 ? " KKT" : "");
    std::printf("\n");
    rows_seen.push_back(row);
    total_presolve += row.presolve_secs;
    total_final_it += final_it;
    std::fflush(stdout);
    ++count;
    if (stat == 1 && err <= 1e-6) ++solved;
    total_s += secs;
    times.emplace_back(secs, name);
    total_ticks += t1 - t0;
    total_it += it;
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  std::printf("total: %d models, %d solved to 1e-6, %lld iterations, %.1f ticks, %.2f seconds\n", count, solved,
              total_it, total_ticks, total_s);
  std::sort(times.begin(), times.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  std::printf("slowest:");
  for (size_t k = 0; k < times.size() && k < 10; ++k) std::printf(" %s %.2f", times[k].second.c_str(), times[k].first);
  std::printf("\n");
  if (presolve) {
    std::printf("presolve: %.2f seconds and %.2f ticks in all; %lld iterations in the final runs on the original "
                "problems\n",
                total_presolve, total_presolve_ticks, total_final_it);
    std::sort(rows_seen.begin(), rows_seen.end(), [](const Row &a, const Row &b) { return a.secs > b.secs; });
    std::printf("ten slowest:\n");
    for (size_t k = 0; k < rows_seen.size() && k < 10; ++k)
      std::printf("  %-10s %8.3f s  presolve %.3f s  reduced %lld x %lld (%lld nonzeros)\n", rows_seen[k].name.c_str(),
                  rows_seen[k].secs, rows_seen[k].presolve_secs, rows_seen[k].rows, rows_seen[k].cols, rows_seen[k].nz);
  }
  return 0;
}
