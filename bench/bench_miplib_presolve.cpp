// bench_miplib_presolve: the MIP presolve on the MIPLIB 3 models of the shared
// models, each in its own fresh environment on one thread.  Per model: rows,
// columns and nonzeros before and after presolve, the calls, seconds and
// changes of every presolve step, the presolve seconds and ticks, the LP
// bound of the presolved problem, the rows lifted from probing at level 3
// with the nonzeros they added and the LP bound after that lifting, the root
// bound after the root's cuts, the nodes, seconds and restarts of the search
// (time limit per model; --probe sets VRN_PARAM_PROBE for it), each root
// bound against optima.tsv's LP relaxation and the optimum; a closing note
// with the totals.
//
// Usage: bench_miplib_presolve [--dir DIR] [--tilim SECONDS] [--dettilim TICKS] [--probe LEVEL]
//                              [model ...]
// --dettilim sets a deterministic time limit (VRN_PARAM_DETTILIM, unset by
// default) beside the time limit, so that two builds can be compared run for
// run whatever the machine's load: with a time limit beyond it, every figure
// but the seconds repeats.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mip/records/object.h"
#include "problem/mip_data/holder.h"
#include "mip/presolve/road.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "runtime/runtime.h"
#include "bench_models.h"
#include "virnolib.h"

namespace {

using vbench::read_optima;

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// An environment on one thread without the MIP log, with the time limit and,
// when one is given (has_dettilim), the deterministic time limit.  A limit the
// parameter refuses ends the program.
VRNENVptr open_env(double tilim, bool has_dettilim, double dettilim) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) {
    std::fprintf(stderr, "bench_miplib_presolve: no environment (status %d)\n", st);
    std::exit(2);
  }
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetdblparam(env, VRN_PARAM_TILIM, tilim);
  if (has_dettilim && VRNsetdblparam(env, VRN_PARAM_DETTILIM, dettilim) != 0) {
    std::fprintf(stderr, "bench_miplib_presolve: --dettilim %g refused\n", dettilim);
    VRNcloseVIRNO(&env);
    std::exit(2);
  }
  return env;
}

// The LP relaxation value of a problem (a copy with every column continuous).
double lp_bound(VRNENVptr env, VRNLPptr p) {
  int st = 0;
  VRNLPptr c = VRNcloneprob(env, p, &st);
  if (!c) return NAN;
  VRNchgprobtype(env, c, 0);
  double z = NAN;
  if (VRNlpopt(env, c) == 0 && VRNgetstat(env, c) == 1) VRNgetobjval(env, c, &z);
  VRNfreeprob(env, &c);
  return z;
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_miplib_presolve [--dir DIR] [--tilim SECONDS] [--dettilim TICKS] [--probe LEVEL] [model ...]\n"
    "The MIP presolve on each model, then the root and the search.\n"
    "  --tilim SECONDS   time limit per model (default 60)\n"
    "  --dettilim TICKS  deterministic time limit per model (default none)\n"
    "  --probe LEVEL     the probing level of the search (VRN_PARAM_PROBE)\n";

int main(int argc, char **argv) {
  std::string dir = VIRNO_SHARED_MODELS "/miplib3";
  double tilim = 60;
  bool has_dettilim = false;
  double dettilim = 0;
  int probe = 0;
  std::vector<std::string> models;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    if (s == "--dir" && a + 1 < argc) dir = argv[++a];
    else if (s == "--tilim" && a + 1 < argc) tilim = std::atof(argv[++a]);
    else if (s == "--dettilim" && a + 1 < argc) {
      has_dettilim = true;
      dettilim = std::atof(argv[++a]);
    }
    else if (s == "--probe" && a + 1 < argc) probe = std::atoi(argv[++a]);
    else {
      vbench::check_argument(s, kUsage);
      models.push_back(s);
    }
  }
  const auto optima = read_optima(dir + "/optima.tsv");
  if (models.empty())
    for (const auto &[name, known] : optima) models.push_back(name);

  std::map<std::string, PresolveMipStepStat> totals;
  double total_presolve = 0, total_search = 0;
  long long total_ticks = 0, total_nodes = 0, total_lifted = 0, total_restarts = 0;
  int solved = 0, matched = 0, count = 0;
  std::printf("%-10s %7s %7s %8s -> %7s %7s %8s %8s %10s %14s %6s %6s %14s %14s %14s %14s %9s %8s %4s %6s\n", "model",
              "rows", "cols", "nz", "rows", "cols", "nz", "pre_s", "pre_ticks", "lp_presolved", "lifted", "+nz",
              "lp_lifted", "root_bound", "lp_relax", "optimum", "nodes", "sec", "rst", "status");
  for (const std::string &name : models) {
    const auto known = optima.find(name);
    if (known == optima.end()) continue;
    // Presolve alone, with the step statistics.
    VRNENVptr env = open_env(tilim, has_dettilim, dettilim);
    int st = 0;
    VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
    if (VRNreadcopyprob(env, lp, (dir + "/" + name + ".mps.gz").c_str(), nullptr) != 0) {
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
      continue;
    }
    const int m0 = VRNgetnumrows(env, lp), n0 = VRNgetnumcols(env, lp), z0 = VRNgetnumnz(env, lp);
    PresolveMipStepStat table[128];
    int used = 0;
    pre_mip_collect_stats(table, 128, &used);
    const double w0 = clk_wall_seconds();
    const uint64_t k0 = env_counter(E(env))->count;
    st = pre_mip_presolve(E(env), L(lp), 0, nullptr);
    const double pre_seconds = clk_wall_elapsed_since(w0);
    const long long pre_ticks = static_cast<long long>(env_counter(E(env))->count - k0);
    pre_mip_collect_stats(nullptr, 0, nullptr);
    int m1 = m0, n1 = n0, z1 = z0;
    double lp_presolved = NAN, lp_lifted = NAN;
    long long lifted = 0, lifted_nz = 0;
    if (st == 0 && L(lp)->presolve) {
      vrnlp *red = nullptr;
      pre_get_presolved_problem(E(env), L(lp), &red);
      if (red) {
        auto *R = reinterpret_cast<VRNLPptr>(red);
        m1 = VRNgetnumrows(env, R);
        n1 = VRNgetnumcols(env, R);
        z1 = VRNgetnumnz(env, R);
        lp_presolved = lp_bound(env, R);
        const double sense = VRNgetobjsen(env, lp);
        lp_presolved *= sense;  // the presolved problem is a minimisation
        // The root preparation at probing level 3 lifts rows of the presolved
        // problem; its LP bound after that.
        VRNsetintparam(env, VRN_PARAM_PROBE, 3);
        MipRootPrepCounts counts{};
        if ((red->mip || mip_reset_problem_mip_data(E(env), red) == 0) &&
            mip_prepare_mip_object(E(env), red, 0, 0, nullptr) == 0 &&
            mip_prepare_root(E(env), red, L(lp), red->mip->mip_object, &counts) == 0) {
          lifted = counts.lifted_rows;
          lifted_nz = counts.lifted_nonzeros;
          lp_lifted = lifted > 0 ? sense * lp_bound(env, R) : lp_presolved;
        }
        VRNsetintparam(env, VRN_PARAM_PROBE, 0);
      } else {
        m1 = n1 = z1 = 0;
      }
    }
    // Nothing reduced: the presolved problem is the model itself.
    if (st == 0 && !L(lp)->presolve) lp_presolved = lp_lifted = lp_bound(env, lp);
    pre_discard_presolve(E(env), L(lp));
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
    // The search through presolve and postsolve.
    env = open_env(tilim, has_dettilim, dettilim);
    if (probe != 0) VRNsetintparam(env, VRN_PARAM_PROBE, probe);
    lp = VRNcreateprob(env, &st, name.c_str());
    VRNreadcopyprob(env, lp, (dir + "/" + name + ".mps.gz").c_str(), nullptr);
    const double w1 = clk_wall_seconds();
    st = VRNmipopt(env, lp);
    const double search_seconds = clk_wall_elapsed_since(w1);
    const int status = VRNgetstat(env, lp);
    double z = NAN, root = NAN;
    VRNgetobjval(env, lp, &z);
    const vrnlp *l = L(lp);
    long long restarts = 0;
    if (l->mip && l->mip->mip_object) {
      root = l->mip->mip_object->root_objective;
      restarts = l->mip->mip_object->summary.restart_count;
    }
    const long long nodes = VRNgetnodecnt(env, lp);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);

    const double opt = known->second.objective;
    const bool match = std::fabs(z - opt) <= 1e-6 * std::max(1.0, std::fabs(opt));
    std::printf("%-10s %7d %7d %8d -> %7d %7d %8d %8.3f %10lld %14.6g %6lld %6lld %14.6g %14.6g %14.6g %14.6g %9lld "
                "%8.2f %4lld %6d%s\n",
                name.c_str(), m0, n0, z0, m1, n1, z1, pre_seconds, pre_ticks, lp_presolved, lifted, lifted_nz,
                lp_lifted, root, known->second.relaxation, opt, nodes, search_seconds, restarts, status,
                match ? "" : " (objective differs)");
    for (int e = 0; e < used; ++e) {
      const PresolveMipStepStat &r = table[e];
      if (r.rows + r.cols + r.bounds + r.coefs == 0 && r.seconds < 1e-3) continue;
      std::printf("    %-36s calls %5lld  %8.4f s  rows %6lld  cols %6lld  bounds %7lld  coefs %7lld\n", r.name,
                  static_cast<long long>(r.calls), r.seconds, static_cast<long long>(r.rows),
                  static_cast<long long>(r.cols), static_cast<long long>(r.bounds), static_cast<long long>(r.coefs));
      PresolveMipStepStat &t = totals[r.name];
      t.name = r.name;
      t.calls += r.calls;
      t.seconds += r.seconds;
      t.rows += r.rows;
      t.cols += r.cols;
      t.bounds += r.bounds;
      t.coefs += r.coefs;
    }
    total_presolve += pre_seconds;
    total_search += search_seconds;
    total_ticks += pre_ticks;
    total_nodes += nodes;
    total_lifted += lifted;
    total_restarts += restarts;
    solved += status == 101 || status == 102;
    matched += match;
    ++count;
  }
  std::printf("\n%d models: %d solved (101/102), %d at the known optimum; presolve %.2f s, %lld ticks; search %.2f s, "
              "%lld nodes; %lld rows lifted at probing level 3; %lld restarts\n",
              count, solved, matched, total_presolve, total_ticks, total_search, total_nodes, total_lifted,
              total_restarts);
  std::printf("Steps over all models:\n");
  for (const auto &[n, t] : totals)
    std::printf("    %-36s calls %6lld  %9.4f s  rows %7lld  cols %7lld  bounds %8lld  coefs %8lld\n", n.c_str(),
                static_cast<long long>(t.calls), t.seconds, static_cast<long long>(t.rows),
                static_cast<long long>(t.cols), static_cast<long long>(t.bounds), static_cast<long long>(t.coefs));
  return 0;
}
