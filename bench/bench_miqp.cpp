// bench_miqp: generated convex MIQPs (tests/support/miqp_generate.h) of growing
// size, solved by VRNmipopt with node QPs, strong branching off and on.  For
// each it prints the status, objective, best bound, relative gap, nodes,
// seconds, deterministic ticks and the seconds spent in node QP solves (the
// time between the profiling callback's node-solve begin and end, outermost
// pairs only).
//
// A second table takes MIPLIB 3 models of the shared models with a Q the
// benchmark makes over their binaries (a diagonal on every binary and v vᵀ
// over the first six, v alternating ±1: positive semi-definite), solved with
// the default branching; it prints the presolved size as well (from the
// presolve's "Reduced ..." line).
//
// Usage: bench_miqp [--max B] [--seed S] [--threads T] [--preind P] [--tilim S]
//                   [--miplib a,b,...] [--qtolinind V] [--qcont 1]
// (--preind 0 searches the problems unpresolved; default 1.  --miplib none
// leaves the MIPLIB table out; --qtolinind sets VRN_PARAM_QTOLININD for it,
// 0 keeping the binary products in Q.  --qcont 1 gives the generated
// problems a Q over their continuous columns only.)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/miqp_generate.h"
#include "virnolib.h"

namespace {

using Clock = std::chrono::steady_clock;

// Node-solve time, summed over the outermost begin/end pairs.
struct NodeClock {
  int depth = 0;
  Clock::time_point start;
  double seconds = 0;
  static void record(VRNCENVptr, int code, void *handle) {
    auto *c = static_cast<NodeClock *>(handle);
    if (code == 2 && c->depth++ == 0) c->start = Clock::now();
    if (code == 3 && c->depth > 0 && --c->depth == 0)
      c->seconds += std::chrono::duration<double>(Clock::now() - c->start).count();
  }
};

struct Figures {
  int rc = 0, status = 0;
  double objective = 0, bound = 0, gap = 0, seconds = 0, ticks = 0, node_seconds = 0;
  long long nodes = 0;
};

Figures solve(const miqpfix::MiqpCase &mc, int varsel, int threads, int preind) {
  Figures f;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(env, VRN_PARAM_VARSEL, varsel);
  VRNsetintparam(env, VRN_PARAM_PREIND, preind);
  VRNsetdblparam(env, VRN_PARAM_TILIM, 300);
  NodeClock clock;
  VRNsetprofcallbackfunc(env, &NodeClock::record, &clock);
  VRNLPptr lp = VRNcreateprob(env, &st, mc.qp.name.c_str());
  f.rc = miqpfix::load(env, lp, mc);
  if (!f.rc) {
    double t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    const auto w0 = Clock::now();
    f.rc = VRNmipopt(env, lp);
    f.seconds = std::chrono::duration<double>(Clock::now() - w0).count();
    VRNgetdettime(env, &t1);
    f.ticks = t1 - t0;
    f.status = VRNgetstat(env, lp);
    VRNgetobjval(env, lp, &f.objective);
    VRNgetbestobjval(env, lp, &f.bound);
    VRNgetmiprelgap(env, lp, &f.gap);
    f.nodes = VRNgetnodecnt(env, lp);
    f.node_seconds = clock.seconds;
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return f;
}

// The log text of the results channel.
struct Text {
  std::string text;
  static void put(void *handle, const char *s) { static_cast<Text *>(handle)->text += s; }
};

// The model's Q: ½ Σ d_j x_j² over its binaries (d_j = scale (1 + 7j mod 5))
// and ½ (vᵀx)² over its first six binaries.
int install_binary_q(VRNENVptr env, VRNLPptr lp, double scale) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<char> ctype(n);
  if (VRNgetctype(env, lp, ctype.data(), 0, n - 1)) return 1;
  std::vector<int> coupled;
  std::vector<std::vector<std::pair<int, double>>> cols(n);
  for (int j = 0; j < n; ++j)
    if (ctype[j] == 'B') {
      if (coupled.size() < 6) coupled.push_back(j);
      cols[j].emplace_back(j, scale * (1 + (j * 7) % 5));
    }
  for (size_t a = 0; a < coupled.size(); ++a)
    for (size_t b = 0; b < coupled.size(); ++b) {
      const double v = scale * ((a + b) % 2 ? -1.0 : 1.0);
      auto &c = cols[coupled[b]];
      bool found = false;
      for (auto &e : c)
        if (e.first == coupled[a]) e.second += v, found = true;
      if (!found) c.emplace_back(coupled[a], v);
    }
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    std::sort(cols[j].begin(), cols[j].end());
    beg.push_back(static_cast<int>(ind.size()));
    cnt.push_back(static_cast<int>(cols[j].size()));
    for (const auto &e : cols[j]) ind.push_back(e.first), val.push_back(e.second);
  }
  ind.push_back(0);
  val.push_back(0);
  return VRNcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data());
}

void miplib_table(const std::string &list, int threads, int preind, double tilim, int qtolinind) {
  std::printf("\n%-10s %4s %6s %16s %16s %10s %8s %9s %10s %s\n", "model", "rc", "status", "objective", "bound", "gap",
              "nodes", "seconds", "ticks", "presolved");
  size_t at = 0;
  while (at <= list.size()) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const std::string name = list.substr(at, comma - at);
    at = comma + 1;
    if (name.empty()) continue;
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 1);
    VRNsetintparam(env, VRN_PARAM_THREADS, threads);
    VRNsetintparam(env, VRN_PARAM_PREIND, preind);
    VRNsetintparam(env, VRN_PARAM_QTOLININD, qtolinind);
    VRNsetdblparam(env, VRN_PARAM_TILIM, tilim);
    Text log;
    VRNCHANNELptr res = nullptr;
    VRNgetchannels(env, &res, nullptr, nullptr, nullptr);
    VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
    Figures f;
    f.rc = VRNreadcopyprob(env, lp, (std::string(VIRNO_SHARED_MODELS) + "/miplib3/" + name + ".mps.gz").c_str(),
                           nullptr);
    if (!f.rc) f.rc = install_binary_q(env, lp, 10.0);
    if (!f.rc) {
      VRNaddfuncdest(env, res, &log, &Text::put);
      double t0 = 0, t1 = 0;
      VRNgetdettime(env, &t0);
      const auto w0 = Clock::now();
      f.rc = VRNmipopt(env, lp);
      f.seconds = std::chrono::duration<double>(Clock::now() - w0).count();
      VRNgetdettime(env, &t1);
      VRNdelfuncdest(env, res, &log, &Text::put);
      f.ticks = t1 - t0;
      f.status = VRNgetstat(env, lp);
      VRNgetobjval(env, lp, &f.objective);
      VRNgetbestobjval(env, lp, &f.bound);
      VRNgetmiprelgap(env, lp, &f.gap);
      f.nodes = VRNgetnodecnt(env, lp);
    }
    // The last presolve's size line.
    std::string size = "-";
    const size_t line = log.text.rfind(" rows, ");
    const size_t reduced = line == std::string::npos ? line : log.text.rfind("Reduced ", line);
    if (reduced != std::string::npos) size = log.text.substr(reduced + 8, log.text.find('\n', line) - reduced - 8);
    std::printf("%-10s %4d %6d %16.8g %16.8g %10.3g %8lld %9.3f %10.2f %s\n", name.c_str(), f.rc, f.status,
                f.objective, f.bound, f.gap, f.nodes, f.seconds, f.ticks, size.c_str());
    std::fflush(stdout);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

}  // namespace

int main(int argc, char **argv) {
  int max_binaries = 80, threads = 1, preind = 1;
  uint64_t seed = 1;
  double tilim = 60;
  int qtolinind = -1;
  bool q_continuous = false;
  std::string miplib = "p0033,enigma,p0282,stein27,misc03,fixnet6,vpm1,khb05250,bell5,gt2";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--max")) max_binaries = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--preind")) preind = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--tilim")) tilim = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--miplib")) miplib = argv[i + 1];
    else if (!std::strcmp(argv[i], "--qtolinind")) qtolinind = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--qcont")) q_continuous = std::atoi(argv[i + 1]) != 0;
  }
  std::printf("%-14s %-6s %4s %6s %16s %16s %10s %8s %9s %10s %9s\n", "model", "branch", "rc", "status", "objective",
              "bound", "gap", "nodes", "seconds", "ticks", "nodeQP s");
  for (int b = 10; b <= max_binaries; b *= 2) {
    miqpfix::MiqpOptions o;
    o.seed = seed + static_cast<uint64_t>(b);
    o.binaries = b;
    o.integers = b / 5;
    o.continuous = b;
    o.pure_rows = b / 4;
    o.mixed_rows = b / 2;
    o.name = (q_continuous ? "miqpc-b" : "miqp-b") + std::to_string(b);
    o.q_on_integers = !q_continuous;
    const miqpfix::MiqpCase mc = miqpfix::generate(o);
    for (int varsel : {0, 3}) {
      const Figures f = solve(mc, varsel, threads, preind);
      std::printf("%-14s %-6s %4d %6d %16.8g %16.8g %10.3g %8lld %9.3f %10.2f %9.3f\n", o.name.c_str(),
                  varsel == 3 ? "strong" : "auto", f.rc, f.status, f.objective, f.bound, f.gap, f.nodes, f.seconds,
                  f.ticks, f.node_seconds);
      std::fflush(stdout);
    }
  }
  if (miplib != "none") miplib_table(miplib, threads, preind, tilim, qtolinind);
  return 0;
}
