// bench_miplib: solves each MIPLIB 3 model of the shared models with VRNmipopt
// in its own fresh environment (one thread, no cut passes, no heuristics unless
// --defaults keeps the cut and heuristic settings, a time limit per model, the
// variable-selection rule of --varsel, the symmetry level of --symmetry, -1 by
// default) and prints, per model, the MIP status,
// the nodes, the deterministic ticks of the solve, the seconds, the relative
// gap and whether the objective matches the known optimum of optima.tsv
// ("WRONG" for a proven optimum that does not, or 103 on a model that has one;
// "BOUND" for a best bound past the optimum, "INFEAS" for an incumbent that
// fails a bound, a row or integrality on the model as read); then
// the count of models solved to proven optimality, the node and tick totals
// and the shifted geometric mean of the seconds (shift 10 s, time-limited runs
// counted at their limit).
//
// Usage: bench_miplib [--dir DIR] [--tilim SECONDS] [--dettilim TICKS] [--presolve N]
//                     [--varsel N] [--defaults] [--symmetry N] [--localimplbd N]
//                     [--threads N] [--parallelmode N] [--progress] [--bound] [--heurwork] [--sepwork] [--rows]
//                     [--intparam ID VALUE]... [--longparam ID VALUE]... [--dblparam ID VALUE]... [model ...]
// --dettilim sets a deterministic time limit (VRN_PARAM_DETTILIM) beside the
// time limit, so that two builds can be compared run for run whatever the
// machine's load: with a time limit beyond it, every figure but the seconds
// repeats.
// --threads sets VRN_PARAM_THREADS (1 by default), --parallelmode
// VRN_PARAM_PARALLELMODE (1 deterministic, -1 opportunistic).
// --intparam ID VALUE sets the integer parameter numbered ID (after the
// others; repeatable), e.g. --intparam 2064 3 (VRN_PARAM_REPEATPRESOLVE) for
// a forced repeated presolve; --longparam and --dblparam set a long or a
// double parameter the same way, e.g. --dblparam 2002 0 (VRN_PARAM_BTTOL).
// --bound adds, as the last column, the best bound the run ended with, so that
// two settings or builds stopped at the same deterministic limit compare the
// bound they proved (the gap column says nothing without an incumbent).
// --heurwork prints, after each model's line, a line per heuristic id that
// ran in its search (not counting those of its sub-MIPs): the runs, the runs
// that found an incumbent and the ticks they charged, so that the share of a
// solve the heuristics take can be told apart from the root LP, the cut
// rounds and the nodes.
// --sepwork prints, after each model's line, a line per separator family
// that ran in its search (not counting those of its sub-MIPs), at the root
// and at the nodes apart: its calls, the cuts it added to the slot, the ticks
// it charged and its wall seconds, so that a separator that costs its rounds
// the time and yields little shows; then the node cut rounds: the fractional
// nodes that had them and those in full mode, and per family index of the
// separation round (bit k of its family word: 0 covers, 5 MIR and flow
// covers, 8 implied bounds, 9 zero-half, 22 the rejected cuts offered again;
// "all" the trial of a round's surviving cuts together) the trials of its
// cuts in the node LP, the rows tried, the trials that closed the node, those
// the gain threshold cut back, and the objective gain of the other trials
// (minimisation sense), so that what a family's node cuts gain shows.
// --rows prints, after each model's line, the node LP of its last search:
// the rows it held at the end beside the model's, the most rows it held at a
// node-LP solve, the node-LP solves and the cut rows the tree purge deleted
// (a Benders master's search; with its workers' LPs and purges), and the
// cuts the MIP object's cut set held at the end and at most.
// --localimplbd sets VRN_PARAM_LOCALIMPLBD (the local implied bounds; default
// left as it is).
// --progress adds, per model, the root bound (the best bound when the tree
// takes its first node, or the final bound of a search that ends in the root),
// the share of the gap between the LP relaxation of optima.tsv and the optimum
// that it closes, and the seconds to the first incumbent and to an incumbent
// within 1e-6 (relative) of the optimum ("-" when none came). Incumbents are
// seen through the informational callback at every node and through the
// incumbent lines of the node log (display 2), so one found during the root is
// stamped when its line is printed. bench/miplib2017.sh runs the MIPLIB 2017
// set this way.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_models.h"
#include "mip/cuts/round.h"
#include "mip/heur/dispatch.h"
#include "mip/pools/cut_pool.h"
#include "mip/search/node_cuts.h"
#include "mip/search/sequential.h"
#include "virnolib.h"

namespace {

using vbench::read_optima;
using Clock = std::chrono::steady_clock;

// What the informational callback and the log destination see of one solve.
struct Progress {
  Clock::time_point start;
  double optimum = NAN;
  double root_bound = NAN;      // the best bound at the first node of the tree
  double first_incumbent = -1;  // seconds; -1 none yet
  double at_optimum = -1;
  std::string line;             // the log text not yet ended by a newline
  bool echo = false;            // --log: each log line to stderr, after the seconds since the start

  double now() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
  void saw_incumbent(double value) {
    const double t = now();
    if (first_incumbent < 0) first_incumbent = t;
    if (at_optimum < 0 && !std::isnan(value) && !std::isnan(optimum) &&
        std::fabs(value - optimum) <= 1e-6 * std::max(1.0, std::fabs(optimum)))
      at_optimum = t;
  }
};

int info_callback(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  auto *p = static_cast<Progress *>(handle);
  if (wherefrom != VRN_CALLBACK_MIP) return 0;
  int feasible = 0;
  long long nodes = 0;
  double bound = NAN, best = NAN;
  VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_MIP_FEAS, &feasible);
  VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODE_COUNT_LONG, &nodes);
  VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_BEST_REMAINING, &bound);
  if (std::isnan(p->root_bound) && nodes >= 1) p->root_bound = bound;
  if (feasible && VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_BEST_INTEGER, &best) == 0)
    p->saw_incumbent(best);
  return 0;
}

// An incumbent line of the node log starts with '*', then the node number
// and the nodes left.  An incumbent found elsewhere (a heuristic) marks the
// node number with '+' and leaves the objective columns blank, so the best
// integer value follows the nodes left; one found at the node reads
// "integral 0" there, the best integer value after it.  "Found incumbent of
// value V" lines come from the heuristics.
void log_line(Progress *p, const std::string &l) {
  static const std::string found = "Found incumbent of value ";
  if (p->echo) std::fprintf(stderr, "[%8.2f] %s\n", p->now(), l.c_str());
  if (l.rfind(found, 0) == 0) {
    p->saw_incumbent(std::strtod(l.c_str() + found.size(), nullptr));
  } else if (!l.empty() && l[0] == '*') {
    std::istringstream in(l.substr(1));
    std::vector<std::string> f;
    for (std::string t; f.size() < 5 && in >> t;) f.push_back(t);
    // A '+' inside the first field: five digits of nodes left follow it
    // without a blank.
    const size_t plus = f.empty() ? std::string::npos : f[0].find('+');
    const size_t at = plus == std::string::npos ? 4 : plus + 1 == f[0].size() ? 2 : 1;
    const char *best = nullptr;
    if (plus != std::string::npos ? f.size() > at : f.size() > at && f[2] == "integral") best = f[at].c_str();
    if (best) p->saw_incumbent(std::strtod(best, nullptr));
  }
}

void log_text(void *handle, const char *text) {
  auto *p = static_cast<Progress *>(handle);
  for (const char *c = text; *c; ++c) {
    if (*c == '\n') {
      log_line(p, p->line);
      p->line.clear();
    } else {
      p->line += *c;
    }
  }
}

// Whether x holds on the model as lp reads it: every bound and row within tol
// (relative to the side), every integer column within epint of an integer.
// The first failure is written to why.
bool incumbent_holds(VRNENVptr env, VRNLPptr lp, const std::vector<double> &x, double epint, double tol,
                     std::string *why) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  if (static_cast<int>(x.size()) != n || n == 0) {
    *why = "no values";
    return false;
  }
  std::vector<double> lb(n), ub(n), rhs(std::max(m, 1)), rng(std::max(m, 1), 0.0), act(std::max(m, 1), 0.0);
  std::vector<char> ctype(n, 'C'), sense(std::max(m, 1));
  VRNgetlb(env, lp, lb.data(), 0, n - 1);
  VRNgetub(env, lp, ub.data(), 0, n - 1);
  if (VRNgetctype(env, lp, ctype.data(), 0, n - 1) != 0) ctype.assign(n, 'C');
  if (m > 0) {
    VRNgetrhs(env, lp, rhs.data(), 0, m - 1);
    VRNgetsense(env, lp, sense.data(), 0, m - 1);
    VRNgetrngval(env, lp, rng.data(), 0, m - 1);
  }
  const int nz = VRNgetnumnz(env, lp);
  std::vector<int> beg(n + 1), ind(std::max(nz, 1));
  std::vector<double> val(std::max(nz, 1));
  int got = 0, surplus = 0;
  if (VRNgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), std::max(nz, 1), &surplus, 0, n - 1) != 0) {
    *why = "cannot read the columns";
    return false;
  }
  beg[n] = got;
  for (int j = 0; j < n; ++j) {
    const double v = x[j];
    if (v < lb[j] - tol * std::max(1.0, std::fabs(lb[j])) || v > ub[j] + tol * std::max(1.0, std::fabs(ub[j]))) {
      *why = "bound of column " + std::to_string(j);
      return false;
    }
    if ((ctype[j] == 'B' || ctype[j] == 'I') && std::fabs(v - std::round(v)) > epint) {
      *why = "integrality of column " + std::to_string(j);
      return false;
    }
    for (int k = beg[j]; k < beg[j + 1]; ++k) act[ind[k]] += val[k] * v;
  }
  for (int i = 0; i < m; ++i) {
    const double a = act[i], b = rhs[i], slack = tol * std::max(1.0, std::fabs(b));
    bool ok = false;
    switch (sense[i]) {
      case 'L': ok = a <= b + slack; break;
      case 'G': ok = a >= b - slack; break;
      case 'E': ok = std::fabs(a - b) <= slack; break;
      case 'R': ok = a >= std::min(b, b + rng[i]) - slack && a <= std::max(b, b + rng[i]) + slack; break;
      default: break;
    }
    if (!ok) {
      *why = "row " + std::to_string(i) + " (activity " + std::to_string(a) + ", side " + std::to_string(b) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_miplib [--dir DIR] [--tilim SECONDS] [--dettilim TICKS] [--presolve N]\n"
    "                    [--varsel N] [--defaults] [--symmetry N] [--localimplbd N]\n"
    "                    [--threads N] [--parallelmode N] [--progress] [--log] [--bound] [--intparam ID VALUE]...\n"
    "                    [--longparam ID VALUE]... [--dblparam ID VALUE]... [model ...]\n"
    "Solves each model of DIR (default: the shared MIPLIB 3 models; all of its\n"
    "optima.tsv when no model is named) and prints status, nodes, ticks, seconds,\n"
    "gap and the check against the known optimum.\n"
    "  --dir DIR           folder of the models and of their optima.tsv\n"
    "  --tilim SECONDS     time limit per model (default 120)\n"
    "  --dettilim TICKS    deterministic time limit per model\n"
    "  --presolve N        VRN_PARAM_PREIND (default 1)\n"
    "  --varsel N          VRN_PARAM_VARSEL (default 0)\n"
    "  --defaults          keep the default cut and heuristic settings (else both off)\n"
    "  --symmetry N        VRN_PARAM_SYMMETRY (default -1)\n"
    "  --localimplbd N     VRN_PARAM_LOCALIMPLBD (default left as it is)\n"
    "  --threads N         VRN_PARAM_THREADS (default 1)\n"
    "  --parallelmode N    VRN_PARAM_PARALLELMODE (1 deterministic, -1 opportunistic)\n"
    "  --progress          root bound, gap closed, seconds to the first incumbent and to the optimum\n"
    "  --log               with --progress, every line of the node log to stderr after its seconds\n"
    "  --bound             the best bound at the end, as the last column\n"
    "  --heurwork          per model, the runs, finds and ticks of each heuristic id of its search\n"
    "  --sepwork           per model, the calls, cuts, ticks and seconds of each separator family, root and nodes,\n"
    "                      and the node cut rounds: full rounds, and per family the trials, rows, closes and gain\n"
    "  --rows              per model, the last search's node LP: rows at its end and at most, node-LP solves,\n"
    "                      purged rows, cut-set cuts at the end and at most\n"
    "  --intparam ID VALUE set the integer parameter numbered ID (repeatable)\n"
    "  --longparam ID VALUE set the long parameter numbered ID (repeatable)\n"
    "  --dblparam ID VALUE set the double parameter numbered ID (repeatable)\n"
    "  --help, -h          this text\n";

int main(int argc, char **argv) {
  std::string dir = VIRNO_SHARED_MODELS "/miplib3";
  double tilim = 120;
  double dettilim = 1e75;
  int presolve = 1;
  int varsel = 0;
  int symmetry = -1;
  int localimplbd = -2;
  int threads = 1, parallelmode = 0;
  bool defaults = false, progress = false, show_bound = false, heur_work = false, show_rows = false, echo_log = false;
  bool sep_work = false;
  std::vector<std::string> models;
  std::vector<std::pair<int, int>> intparams;
  std::vector<std::pair<int, long long>> longparams;
  std::vector<std::pair<int, double>> dblparams;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    if (s == "--dir" && a + 1 < argc) dir = argv[++a];
    else if (s == "--tilim" && a + 1 < argc) tilim = std::atof(argv[++a]);
    else if (s == "--dettilim" && a + 1 < argc) dettilim = std::atof(argv[++a]);
    else if (s == "--presolve" && a + 1 < argc) presolve = std::atoi(argv[++a]);
    else if (s == "--varsel" && a + 1 < argc) varsel = std::atoi(argv[++a]);
    else if (s == "--symmetry" && a + 1 < argc) symmetry = std::atoi(argv[++a]);
    else if (s == "--localimplbd" && a + 1 < argc) localimplbd = std::atoi(argv[++a]);
    else if (s == "--threads" && a + 1 < argc) threads = std::atoi(argv[++a]);
    else if (s == "--parallelmode" && a + 1 < argc) parallelmode = std::atoi(argv[++a]);
    else if (s == "--defaults") defaults = true;
    else if (s == "--progress") progress = true;
    else if (s == "--bound") show_bound = true;
    else if (s == "--heurwork") heur_work = true;
    else if (s == "--sepwork") sep_work = true;
    else if (s == "--rows") show_rows = true;
    else if (s == "--log") echo_log = true;
    else if (s == "--intparam" && a + 2 < argc) {
      const int id = std::atoi(argv[++a]);
      intparams.emplace_back(id, std::atoi(argv[++a]));
    }
    else if (s == "--longparam" && a + 2 < argc) {
      const int id = std::atoi(argv[++a]);
      longparams.emplace_back(id, std::atoll(argv[++a]));
    }
    else if (s == "--dblparam" && a + 2 < argc) {
      const int id = std::atoi(argv[++a]);
      dblparams.emplace_back(id, std::atof(argv[++a]));
    }
    else {
      vbench::check_argument(s, kUsage);
      models.push_back(s);
    }
  }
  const auto optima = read_optima(dir + "/optima.tsv");
  if (models.empty())
    for (const auto &[name, known] : optima) models.push_back(name);
  std::printf("%-12s %6s %10s %12s %9s %10s %16s %16s %s", "model", "status", "nodes", "ticks", "seconds", "gap",
              "objective", "optimum", "check");
  if (progress) std::printf(" %16s %7s %8s %8s", "root bound", "closed", "first", "optimum");
  if (show_bound) std::printf(" %16s", "bound");
  std::printf("\n");
  int solved = 0, count = 0, wrong = 0;
  double log_sum = 0, total_ticks = 0, total_secs = 0;
  long long total_nodes = 0;
  for (const std::string &name : models) {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    if (!env) return 2;
    VRNsetintparam(env, VRN_PARAM_THREADS, threads);
    VRNsetintparam(env, VRN_PARAM_PARALLELMODE, parallelmode);
    VRNsetdblparam(env, VRN_PARAM_TILIM, tilim);
    VRNsetdblparam(env, VRN_PARAM_DETTILIM, dettilim);
    if (!defaults) {
      VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
      VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
    }
    VRNsetintparam(env, VRN_PARAM_VARSEL, varsel);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, progress ? 2 : 0);
    Progress prog;
    prog.echo = echo_log;
    prog.start = Clock::now();  // the reader's lines count from here, the solve's from its start
    HeurDispatchTally heur_before[HEUR_ID_COUNT + 1];
    for (int id = 1; id <= HEUR_ID_COUNT; ++id) heur_before[id] = heur_dispatch_tally(id);
    SeparatorTally sep_before[2][CUT_TYPE_COUNT];
    for (int k = 0; k < 2; ++k)
      for (int t = 0; t < CUT_TYPE_COUNT; ++t) sep_before[k][t] = mip_separator_tally(k, t);
    NodeCutTrialTally trial_before[kNodeCutTrialAll + 1];
    for (int k = 0; k <= kNodeCutTrialAll; ++k) trial_before[k] = mip_node_cut_trial_tally(k);
    int64_t rounds_before = 0, full_before = 0;
    mip_node_cut_round_counts(&rounds_before, &full_before);
    const auto known = optima.find(name);
    if (known != optima.end()) prog.optimum = known->second.objective;
    VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    if (progress) {
      VRNsetinfocallbackfunc(env, info_callback, &prog);
      VRNgetchannels(env, &results, &warning, &error, &log);
      VRNaddfuncdest(env, results, &prog, log_text);
    }
    VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
    VRNsetintparam(env, VRN_PARAM_SYMMETRY, symmetry);
    if (localimplbd > -2) VRNsetintparam(env, VRN_PARAM_LOCALIMPLBD, localimplbd);
    for (const auto &[id, value] : intparams)
      if (VRNsetintparam(env, id, value) != 0) std::fprintf(stderr, "parameter %d: %d refused\n", id, value);
    for (const auto &[id, value] : longparams)
      if (VRNsetlongparam(env, id, value) != 0) std::fprintf(stderr, "parameter %d: %lld refused\n", id, value);
    for (const auto &[id, value] : dblparams)
      if (VRNsetdblparam(env, id, value) != 0) std::fprintf(stderr, "parameter %d: %g refused\n", id, value);
    VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
    const std::string file = dir + "/" + name + ".mps.gz";
    st = VRNreadcopyprob(env, lp, file.c_str(), nullptr);
    if (st) {
      std::printf("%-12s cannot read (%d)\n", name.c_str(), st);
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
      continue;
    }
    double tick0 = 0, tick1 = 0;
    VRNgetdettime(env, &tick0);
    const auto t0 = Clock::now();
    prog.start = t0;
    st = VRNmipopt(env, lp);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (progress) VRNdelfuncdest(env, results, &prog, log_text);
    VRNgetdettime(env, &tick1);
    const double ticks = tick1 - tick0;
    const int stat = VRNgetstat(env, lp);
    double z = NAN, gap = NAN;
    VRNgetobjval(env, lp, &z);
    VRNgetmiprelgap(env, lp, &gap);
    const long long nodes = VRNgetnodecnt(env, lp);
    const auto it = optima.find(name);
    const char *check = "-";
    // A model is counted once among the wrong answers, whatever the number of
    // checks it fails; the column shows the last of them.
    bool bad = false;
    if (it != optima.end() && !std::isnan(z)) {
      const double opt = it->second.objective;
      const bool match = std::fabs(z - opt) <= 1e-6 * std::max(1.0, std::fabs(opt)) ||
                         (stat == 102 && std::fabs(z - opt) <= 1e-4 * std::max(1.0, std::fabs(opt)));
      check = match ? "ok" : (stat == 101 || stat == 102) ? "WRONG" : "open";
      if ((stat == 101 || stat == 102) && !match) bad = true;
    }
    // A best bound past the known optimum (beyond the relative tolerance
    // 1e-6) is a wrong answer whatever the status; so is 103 on a model with
    // a known optimum.
    double bound = NAN;
    if (VRNgetbestobjval(env, lp, &bound) != 0) bound = NAN;
    if (it != optima.end() && !std::isnan(bound) && std::fabs(bound) < 1e75) {
      const double opt = it->second.objective;
      const double past = (VRNgetobjsen(env, lp) < 0 ? opt - bound : bound - opt);
      if (past > 1e-6 * std::max(1.0, std::fabs(opt))) {
        check = "BOUND";
        bad = true;
      }
    }
    // An incumbent is checked on the model as read (the problem object keeps
    // the original model; presolve works on its own copy).
    if (!std::isnan(z)) {
      const int n = VRNgetnumcols(env, lp);
      std::vector<double> x(static_cast<size_t>(n));
      std::string why;
      if (n > 0 && VRNgetx(env, lp, x.data(), 0, n - 1) == 0 && !incumbent_holds(env, lp, x, 1e-5, 1e-6, &why)) {
        std::fprintf(stderr, "%s: the incumbent fails on the model: %s\n", name.c_str(), why.c_str());
        check = "INFEAS";
        bad = true;
      }
    }
    if (it != optima.end() && st == 0 && stat == 103) {
      check = "WRONG";
      bad = true;
    }
    if (bad) ++wrong;
    if (st == 0 && (stat == 101 || stat == 102)) ++solved;
    ++count;
    log_sum += std::log(std::max(secs, 0.0) + 10.0);
    total_nodes += nodes;
    total_ticks += ticks;
    total_secs += secs;
    std::printf("%-12s %6d %10lld %12.0f %9.2f %10.3g %16.8g %16.8g %s", name.c_str(), st ? -st : stat, nodes, ticks,
                secs, gap, z, it != optima.end() ? it->second.objective : NAN, check);
    if (progress) {
      double root = prog.root_bound;
      if (std::isnan(root)) VRNgetbestobjval(env, lp, &root);
      double closed = NAN;
      if (it != optima.end()) {
        const double width = it->second.objective - it->second.relaxation;
        if (std::fabs(root) >= 1e75)
          closed = NAN;  // no bound proven
        else if (std::fabs(width) > 1e-9 * std::max(1.0, std::fabs(it->second.objective)))
          closed = 100.0 * (root - it->second.relaxation) / width;
        else
          closed = 100.0;  // the relaxation already meets the optimum
      }
      char first[32] = "-", at_opt[32] = "-";
      if (prog.first_incumbent >= 0) std::snprintf(first, sizeof first, "%.2f", prog.first_incumbent);
      if (prog.at_optimum >= 0) std::snprintf(at_opt, sizeof at_opt, "%.2f", prog.at_optimum);
      std::printf(" %16.8g %6.1f%% %8s %8s", root, closed, first, at_opt);
    }
    if (show_bound) std::printf(" %16.8g", bound);
    std::printf("\n");
    if (heur_work) {
      for (int id = 1; id <= HEUR_ID_COUNT; ++id) {
        const HeurDispatchTally now = heur_dispatch_tally(id);
        const long long runs = now.runs - heur_before[id].runs;
        if (runs == 0) continue;
        std::printf("  heuristic %2d: %lld runs, %lld found, %.1f ticks\n", id, runs,
                    static_cast<long long>(now.found - heur_before[id].found),
                    static_cast<double>(now.work_units - heur_before[id].work_units) / 1048576.0);
      }
    }
    if (sep_work) {
      for (int k = 1; k >= 0; --k)
        for (int t = 0; t < CUT_TYPE_COUNT; ++t) {
          const SeparatorTally now = mip_separator_tally(k, t);
          const long long calls = now.calls - sep_before[k][t].calls;
          if (calls == 0) continue;
          std::printf("  separator %-10s %s: %lld calls, %lld cuts, %.1f ticks, %.2f s\n", cut_type_name(t),
                      k ? "root " : "nodes", calls, static_cast<long long>(now.added - sep_before[k][t].added),
                      static_cast<double>(now.work_units - sep_before[k][t].work_units) / 1048576.0,
                      now.seconds - sep_before[k][t].seconds);
        }
      int64_t rounds = 0, full = 0;
      mip_node_cut_round_counts(&rounds, &full);
      if (rounds > rounds_before)
        std::printf("  node cut rounds: %lld fractional nodes, %lld in full\n",
                    static_cast<long long>(rounds - rounds_before), static_cast<long long>(full - full_before));
      for (int k = 0; k <= kNodeCutTrialAll; ++k) {
        const NodeCutTrialTally now = mip_node_cut_trial_tally(k);
        const NodeCutTrialTally &was = trial_before[k];
        if (now.trials == was.trials) continue;
        std::printf("  node trial family %-3s: %lld trials, %lld rows, %lld closed the node, %lld cut back, gain %.6g\n",
                    k == kNodeCutTrialAll ? "all" : std::to_string(k).c_str(),
                    static_cast<long long>(now.trials - was.trials), static_cast<long long>(now.rows - was.rows),
                    static_cast<long long>(now.closed - was.closed), static_cast<long long>(now.cut_back - was.cut_back),
                    now.gain - was.gain);
      }
    }
    // A run that ended before any search (an entry status) has no node LP.
    if (show_rows && !st) {
      const MipSearchRows rows = mip_last_search_rows();
      std::printf("  node LP: %d rows at the end (%d model rows, at most %d), %lld node-LP solves, %lld cut rows "
                  "purged; cut set %d cuts at the end, at most %d\n",
                  rows.node_lp_rows, rows.model_rows, rows.peak_rows, static_cast<long long>(rows.node_lp_solves),
                  static_cast<long long>(rows.purged_rows), rows.cut_set_cuts, rows.cut_set_peak);
    }
    std::fflush(stdout);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  const double sgm = count ? std::exp(log_sum / count) - 10.0 : 0.0;
  std::printf("\nsolved %d of %d (wrong %d); total nodes %lld, ticks %.0f, seconds %.2f; shifted geometric mean of "
              "seconds (shift 10) = %.2f\n",
              solved, count, wrong, total_nodes, total_ticks, total_secs, sgm);
  return 0;
}
