// bench_miplib_structure: the MIP structure of each MIPLIB 3 model and what it
// does to the search.  Per model: root preparation with presolve off (probing,
// clique passes, GUB links) gives the cliques by kind, the clique members, the
// implications, the GUB links, the row clauses, the probing fixings and
// tightenings, the rows that became equalities, the implied integers, with its
// seconds and ticks; then two solves (one thread, no cuts, no heuristics, a
// time limit), with the structure passes on and off (probing off by
// VRN_PARAM_PROBE -1, the clique passes and GUB links off by VRN_PARAM_CLIQUES
// -1; presolve off in both), give the status, nodes, seconds and ticks of
// each, and the learned clauses of the run with them on.  "cover" is what
// cover probing fixed and tightened.
// The closing lines give the node totals over the models both settings solve,
// the models whose nodes rose, and each solve checked against optima.tsv (a
// closed solve at the optimum, an open one with no incumbent better and no
// bound beyond it, incumbents feasible in the model).
//
// Usage: bench_miplib_structure [--tilim SECONDS] [--probe N] [--cliques N] [--int NUMBER=VALUE]...
//                               [model ...]
// (--probe and --cliques set VRN_PARAM_PROBE and VRN_PARAM_CLIQUES for the
// structure run only; --int sets an int parameter for every run.)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_models.h"
#include "mip/structure/cliques.h"
#include "mip/structure/conflicts.h"
#include "mip/structure/implications.h"
#include "mip/records/object.h"
#include "mip/structure/probe.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct Solve {
  int status = 0;
  long long nodes = 0, learned = -1;
  double seconds = 0, ticks = 0;
  bool has_x = false;
  double objective = 0, bound = 0, epgap = 0, sense = 1;
  std::string infeasible;   // the first condition the incumbent breaks in the model, or ""
};

// The first condition x breaks in the model (bounds, integrality 1e-5, rows
// 1e-6 relative), or "".
std::string check_point(VRNENVptr env, VRNLPptr lp, const std::vector<double> &x, double *objective) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> lb(n), ub(n), obj(n), rhs(m + 1), rng(m + 1, 0.0), act(m + 1, 0.0);
  std::vector<char> ctype(n, 'C'), sense(m + 1);
  VRNgetlb(env, lp, lb.data(), 0, n - 1);
  VRNgetub(env, lp, ub.data(), 0, n - 1);
  VRNgetobj(env, lp, obj.data(), 0, n - 1);
  VRNgetctype(env, lp, ctype.data(), 0, n - 1);
  if (m > 0) {
    VRNgetrhs(env, lp, rhs.data(), 0, m - 1);
    VRNgetsense(env, lp, sense.data(), 0, m - 1);
    VRNgetrngval(env, lp, rng.data(), 0, m - 1);
  }
  const int nz = VRNgetnumnz(env, lp);
  std::vector<int> beg(n + 1), ind(nz + 1);
  std::vector<double> val(nz + 1);
  int got = 0, surplus = 0;
  VRNgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz + 1, &surplus, 0, n - 1);
  beg[n] = got;
  double z = 0;
  VRNgetobjoffset(env, lp, &z);
  for (int j = 0; j < n; ++j) {
    z += obj[j] * x[j];
    if (x[j] < lb[j] - 1e-6 || x[j] > ub[j] + 1e-6) return "bound " + std::to_string(j);
    if ((ctype[j] == 'B' || ctype[j] == 'I') && std::fabs(x[j] - std::round(x[j])) > 1e-5)
      return "integrality " + std::to_string(j);
    for (int k = beg[j]; k < beg[j + 1]; ++k) act[ind[k]] += val[k] * x[j];
  }
  for (int i = 0; i < m; ++i) {
    const double t = 1e-6 * std::max(1.0, std::fabs(rhs[i]));
    bool ok = true;
    if (sense[i] == 'L') ok = act[i] <= rhs[i] + t;
    else if (sense[i] == 'G') ok = act[i] >= rhs[i] - t;
    else if (sense[i] == 'E') ok = std::fabs(act[i] - rhs[i]) <= t;
    else ok = act[i] >= std::min(rhs[i], rhs[i] + rng[i]) - t && act[i] <= std::max(rhs[i], rhs[i] + rng[i]) + t;
    if (!ok) return "row " + std::to_string(i);
  }
  *objective = z;
  return "";
}

std::vector<std::pair<int, int>> g_int_params;   // --int NUMBER=VALUE, for every run

VRNENVptr open_env(double tilim) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) return nullptr;
  for (auto [number, value] : g_int_params) VRNsetintparam(env, number, value);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetdblparam(env, VRN_PARAM_TILIM, tilim);
  VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
  VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  return env;
}

Solve solve(const std::string &file, const std::string &name, double tilim, bool structure) {
  Solve r;
  VRNENVptr env = open_env(tilim);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  if (VRNreadcopyprob(env, lp, file.c_str(), nullptr) == 0) {
    if (!structure) {
      VRNsetintparam(env, VRN_PARAM_PROBE, -1);
      VRNsetintparam(env, VRN_PARAM_CLIQUES, -1);
    }
    double t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    const auto w0 = std::chrono::steady_clock::now();
    VRNmipopt(env, lp);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    VRNgetdettime(env, &t1);
    r.ticks = t1 - t0;
    r.status = VRNgetstat(env, lp);
    r.nodes = VRNgetnodecnt(env, lp);
    if (L(lp)->mip && L(lp)->mip->mip_object)
      r.learned = mip_conflict_pool_count(static_cast<const ConflictPool *>(L(lp)->mip->mip_object->conflict_record));
    VRNgetbestobjval(env, lp, &r.bound);
    r.sense = VRNgetobjsen(env, lp);
    VRNgetdblparam(env, VRN_PARAM_EPGAP, &r.epgap);
    const int n = VRNgetnumcols(env, lp);
    std::vector<double> x(n);
    if (n > 0 && VRNgetx(env, lp, x.data(), 0, n - 1) == 0) {
      r.has_x = true;
      VRNgetobjval(env, lp, &r.objective);
      double z = 0;
      r.infeasible = check_point(env, lp, x, &z);
      if (r.infeasible.empty() && std::fabs(z - r.objective) > 1e-6 * std::max(1.0, std::fabs(z))) r.infeasible = "objective";
    }
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

struct Structure {
  bool ok = false;
  int status = 0;
  int kinds[CLIQUE_KINDS] = {};
  long long members = 0, implications = 0, gub = 0, row_clauses = 0, fixed = 0, tightened = 0, senses = 0;
  long long cover_fixed = 0, cover_tightened = 0, implied_integers = 0;
  double seconds = 0, ticks = 0;
};

int g_probe = 0, g_cliques = 0;   // parameters of the structure runs (--probe, --cliques)

// optima.tsv: model -> (optimum, proven).
std::map<std::string, std::pair<double, bool>> read_optima(const std::string &file) {
  std::map<std::string, std::pair<double, bool>> out;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);   // header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string name, value, relax, proven;
    if (std::getline(f, name, '\t') && std::getline(f, value, '\t') && std::getline(f, relax, '\t') &&
        std::getline(f, proven, '\t'))
      out[name] = {std::atof(value.c_str()), proven == "yes"};
  }
  return out;
}

// The verdict of a solve against the known optimum: a closed solve
// (101, 102) at the optimum (relative 1e-6, or within EPGAP at 102), an open
// one with no incumbent better and no bound beyond it; every incumbent
// feasible in the model.  "" when all holds.
std::string verdict(const Solve &r, double optimum, bool proven) {
  if (r.has_x && !r.infeasible.empty()) return "incumbent breaks " + r.infeasible;
  const double scale = 1e-6 * std::max(1.0, std::fabs(optimum));
  if (!proven) return "";
  if (r.sense * r.bound > r.sense * optimum + scale && r.bound > -1e75 && r.bound < 1e75) return "bound beyond optimum";
  if (r.has_x && r.sense * r.objective < r.sense * optimum - scale) return "incumbent better than optimum";
  if (r.status == 101 && std::fabs(r.objective - optimum) > scale) return "closed off the optimum";
  if (r.status == 102 &&
      std::fabs(r.objective - optimum) > r.epgap * std::max(std::fabs(r.objective), 1e-10) + scale)
    return "closed beyond the gap";
  if (r.status == 103) return "closed infeasible";
  return "";
}

Structure root_structure(const std::string &file, const std::string &name) {
  Structure s;
  VRNENVptr env = open_env(1e75);
  VRNsetintparam(env, VRN_PARAM_PROBE, g_probe);
  VRNsetintparam(env, VRN_PARAM_CLIQUES, g_cliques);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  if (VRNreadcopyprob(env, lp, file.c_str(), nullptr) == 0 &&
      (L(lp)->mip || mip_reset_problem_mip_data(E(env), L(lp)) == 0) &&
      mip_prepare_mip_object(E(env), L(lp), 0, 0, nullptr) == 0) {
    MipObject *mip = L(lp)->mip->mip_object;
    MipRootPrepCounts c{};
    double t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    const auto w0 = std::chrono::steady_clock::now();
    s.status = mip_prepare_root(E(env), L(lp), L(lp), mip, &c);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    VRNgetdettime(env, &t1);
    s.ticks = t1 - t0;
    s.ok = true;
    if (mip->cliques)
      for (int k = 0; k < CLIQUE_KINDS; ++k) s.kinds[k] = mip->cliques->kind_counts[k];
    s.members = mip->cliques ? mip_clique_total_members(mip->cliques) : 0;
    s.implications = mip_implications_count(static_cast<const ImplicationStore *>(mip->implications.current));
    s.gub = c.gub_links;
    s.row_clauses = mip_conflict_pool_count(static_cast<const ConflictPool *>(mip->conflict_store.current));
    s.fixed = c.probing_fixed;
    s.tightened = c.probing_tightened;
    s.senses = c.probing_senses;
    s.cover_fixed = c.cover_fixed;
    s.cover_tightened = c.cover_tightened;
    s.implied_integers = c.implied_integers;
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return s;
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_miplib_structure [--tilim SECONDS] [--tilim0] [--probe N] [--cliques N] [--int NUMBER=VALUE]...\n"
    "                             [model ...]\n"
    "The MIP structure of each model and what it does to the search.\n";

int main(int argc, char **argv) {
  const std::string dir = VIRNO_SHARED_MODELS "/miplib3";
  double tilim = 60;
  std::vector<std::string> models;
  for (int a = 1; a < argc; ++a) {
    const std::string s = argv[a];
    if (s == "--tilim" && a + 1 < argc) tilim = std::atof(argv[++a]);
    else if (s == "--probe" && a + 1 < argc) g_probe = std::atoi(argv[++a]);
    else if (s == "--cliques" && a + 1 < argc) g_cliques = std::atoi(argv[++a]);
    else if (s == "--tilim0") tilim = 0.01;
    else if (s == "--int" && a + 1 < argc) {
      const std::string kv = argv[++a];
      const size_t eq = kv.find('=');
      if (eq != std::string::npos) g_int_params.emplace_back(std::atoi(kv.substr(0, eq).c_str()), std::atoi(kv.substr(eq + 1).c_str()));
    }
    else {
      vbench::check_argument(s, kUsage);
      models.push_back(s);
    }
  }
  if (models.empty())
    models = {"p0033", "p0282", "stein27", "enigma", "misc03", "air03", "air04", "air05", "fast0507", "fixnet6",
              "khb05250", "gt2", "vpm1", "blend2", "dsbmip", "gen", "bell3a", "bell5", "rgn", "qnet1_o", "p2756",
              "mas76", "pp08aCUTS", "set1ch", "gesa2_o", "gesa3", "10teams", "qiu", "rentacar", "stein45"};
  std::printf("%-9s %6s %6s %6s %6s %6s %8s %7s %5s %6s %6s %6s %4s %6s %5s %7s %8s | %4s %8s %7s %9s %7s | %4s %8s "
              "%7s %9s\n",
              "model", "row", "equal", "knap", "confl", "ext", "members", "impl", "gub", "rowcl", "fixed", "tight",
              "sens", "cover", "iint", "prep_s", "prep_tk", "on", "nodes", "sec", "ticks", "learned", "off", "nodes", "sec",
              "ticks");
  long long both_on = 0, both_off = 0;
  int both = 0;
  std::vector<std::string> rose;
  const auto optima = read_optima(dir + "/optima.tsv");
  std::vector<std::string> verdicts;
  for (const std::string &name : models) {
    const std::string file = dir + "/" + name + ".mps.gz";
    const Structure s = root_structure(file, name);
    if (!s.ok) {
      std::printf("%-9s cannot read\n", name.c_str());
      continue;
    }
    const Solve on = solve(file, name, tilim, true), off = solve(file, name, tilim, false);
    std::printf("%-9s %6d %6d %6d %6d %6d %8lld %7lld %5lld %6lld %6lld %6lld %4lld %6lld %5lld %7.2f %8.1f | %4d %8lld "
                "%7.2f %9.1f %7lld | %4d %8lld %7.2f %9.1f\n",
                name.c_str(), s.kinds[0], s.kinds[1], s.kinds[2], s.kinds[3], s.kinds[4], s.members, s.implications,
                s.gub, s.row_clauses, s.fixed, s.tightened, s.senses, s.cover_fixed + s.cover_tightened,
                s.implied_integers, s.seconds,
                s.ticks, on.status, on.nodes, on.seconds, on.ticks, on.learned, off.status, off.nodes, off.seconds,
                off.ticks);
    std::fflush(stdout);
    const bool on_solved = on.status == 101 || on.status == 102, off_solved = off.status == 101 || off.status == 102;
    {
      const auto o = optima.find(name);
      std::string line = name + ":";
      if (o == optima.end()) {
        line += " no known optimum";
      } else {
        const std::string von = verdict(on, o->second.first, o->second.second),
                          voff = verdict(off, o->second.first, o->second.second);
        char buf[256];
        std::snprintf(buf, sizeof buf, " on %d %s %.10g (%s) | off %d %s %.10g (%s)%s", on.status,
                      on_solved ? "closed" : "open", on.has_x ? on.objective : 1e75, von.empty() ? "ok" : von.c_str(),
                      off.status, off_solved ? "closed" : "open", off.has_x ? off.objective : 1e75,
                      voff.empty() ? "ok" : voff.c_str(), off_solved && !on_solved ? "  CLOSED ONLY WITHOUT" : "");
        line += buf;
      }
      verdicts.push_back(line);
    }
    if (on_solved && off_solved) {
      ++both;
      both_on += on.nodes;
      both_off += off.nodes;
      if (on.nodes > off.nodes) rose.push_back(name);
    } else if (off_solved && !on_solved) {
      rose.push_back(name + "(open with structure)");
    }
  }
  std::printf("\nsolved by both settings: %d models; nodes with structure %lld, without %lld\n", both, both_on,
              both_off);
  std::printf("nodes rose with structure:");
  for (const auto &r : rose) std::printf(" %s", r.c_str());
  std::printf("%s\n", rose.empty() ? " none" : "");
  std::printf("\nagainst optima.tsv (structure on | off):\n");
  for (const auto &v : verdicts) std::printf("  %s\n", v.c_str());
  return 0;
}
