// bench_barrier: the barrier optimizer with crossover (VRNlpopt with the
// barrier method) against the engine's dual simplex (VRNdualopt), on the
// shared Netlib models, the LP relaxations of the larger MIPLIB 3 models,
// generated sparse LPs that double in size (multicommodity flow, staircase
// and set covering shapes) and the MPS files of any directory given.
//
// Per model and thread count one line: the barrier run's status, its
// objective error (against optima.tsv for Netlib, else against the dual
// simplex), barrier iterations, crossover pushes and exchanges, the seconds
// and ticks of the ordering, of the barrier (its "Barrier time" line), of the
// crossover and of the whole call, and the dual simplex's iterations, seconds
// and ticks.  Each set ends with the shifted geometric means (shift 1 second,
// 100 ticks) of the total times of both methods; the generated sets show how
// each method's time grows from one size to the next.
//
// The set qp runs the barrier on the augmented system straight on convex QPs
// (below presolve): the textbook members of the Maros–Meszaros set of the
// tests and generated QPs with an optimum by construction doubling in size
// (n = 200·2^k columns, n/2 rows, Q = L·Lᵀ); per QP the outcome, whether the
// test's KKT check holds at 1e-6, the objective error, iterations, seconds,
// ticks and the nonzeros of the factor with Q (the analysis' statistics
// line), the supernodes of the analysis and those and the nonzeros of L in
// the IndefFactor built from it (one thread), against the dual QP simplex
// (VRNqpopt with QP method 2): its status, iterations, seconds and ticks.
//
// --augmented sends the LPs of the other sets through the augmented system
// (hidden parameter 3027 = 0) and adds per model a line with the structure of
// that factor (supernodes and nonzeros of the analysis and of the IndefFactor,
// the ticks of the IndefFactor's set-up and the seconds and ticks of one
// numeric factorization); --structure prints only those lines, no runs.
// --amalgamate switches the supernode amalgamation on for every barrier run and
// structure line: the IndefFactor amalgamates the analysis' supernodes.
//
// Usage: bench_barrier [--threads 1,2,4] [--sets netlib,miplib3,generated,qp]
//                      [--sizes N] [--first K] [--dir DIR]... [--only NAME]...
//                      [--display N] [--baralg N] [--augmented] [--structure]
//                      [--amalgamate] [--write DIR] [--phases] [--dual] [--same] [--narrow]
// --display sets the barrier's display level (the log goes to stderr above
// 1); --baralg N sets the barrier algorithm (VRN_PARAM_BARALG: 0 automatic,
// 1 and 2 the self-dual forms, 3 the standard form) of every barrier run;
// --write writes every model read or generated as DIR/NAME.mps; --order N
// sets the barrier's ordering (VRN_PARAM_BARORDER: 0 automatic, 1 minimum
// degree, 2 minimum fill, 3 nested dissection).  --phases runs only the
// barrier with crossover and prints per model and thread count the
// iterations, the factor's nonzeros and Gflop and the seconds by phase
// (ordering, numeric factorizations, the solves and vector work of the
// iterations, barrier, crossover, whole call) with the load average and the
// factorizations' rate (Gflop/s), and per family of models (the name up to
// its last '-', e.g. pds-20, pds-40) the growth exponents log(t2/t1)/
// log(nz2/nz1) of the seconds over the matrix nonzeros from one model to the
// next larger one and from the smallest to the largest, for each phase of the
// barrier.  --dual adds to --phases the dual
// simplex at one thread per model and its growth exponents.  --same runs the
// barrier (VRNbaropt) at every thread count against the first: iterations,
// ticks, a hash of the bits of x, the entries of x that differ and the first
// log line that differs (a QP of a --dir keeps its Q).  --narrow keeps the
// dense kernels' dot products in two-wide lanes (chol_set_wide_lanes(0)), to
// compare.
// The sets may also name one generated shape (multicommodity, staircase,
// setcover).  Each shape doubles from scale 1 up to its own largest scale,
// chosen so that the dual simplex takes tens of seconds there; --sizes N
// caps every shape at N sizes and --first K starts at the K-th.
// Nothing here asserts a time.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/barrier/qpbarrier_cases.h"
#include "barrier/augmented.h"
#include "bench_models.h"
#include "chol/augfactor.h"
#include "chol/chol.h"
#include "chol/indef.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

struct Capture {
  std::string text;
  static void put(void *h, const char *m) { static_cast<Capture *>(h)->text += m; }
};

// A model: how to fill a problem, and its known optimum when there is one.
struct Instance {
  std::string set, name;
  std::function<bool(VRNENVptr, VRNLPptr)> load;
  bool has_optimum = false;
  double optimum = 0;
};

struct Timing {
  double seconds = NAN, ticks = NAN;
};

// The seconds and ticks of the last line that starts with label in text.
Timing parse_line(const std::string &text, const std::string &label) {
  Timing t;
  size_t at = text.rfind(label);
  if (at == std::string::npos) return t;
  std::sscanf(text.c_str() + at + label.size(), "%lf sec. (%lf ticks", &t.seconds, &t.ticks);
  return t;
}

struct BarrierRun {
  int status = 0;
  double objective = NAN;
  long long iterations = 0, ppush = 0, pexch = 0, dpush = 0, dexch = 0;
  Timing ordering, barrier, crossover, total;
  // From the display-2 log (--phases): the factor's nonzeros and flops, the
  // number of numeric factorizations, their seconds, and the seconds of the
  // iterations outside them (the solves and the vector work).
  double factor_nonzeros = NAN, factor_flops = NAN, factor_seconds = 0, rest_seconds = 0;
  long long factorizations = 0, corrections = -1;
  long long nonzeros = 0;   // of the model as read
};

// The number after the last occurrence of label in text, or NAN.
double parse_number(const std::string &text, const std::string &label) {
  size_t at = text.rfind(label);
  if (at == std::string::npos) return NAN;
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The factorization lines of a display-2 log: "  X s (T ticks) for
// iteration (F s, ...": F is the numeric factorization, X - F the rest of the
// iteration since the previous factorization.
void parse_factorizations(const std::string &text, BarrierRun *r) {
  const std::string key = "for iteration (";
  size_t line = 0;
  while (line < text.size()) {
    size_t end = text.find('\n', line);
    if (end == std::string::npos) end = text.size();
    const std::string s = text.substr(line, end - line);
    const size_t at = s.find(key);
    if (at != std::string::npos) {
      const double whole = std::strtod(s.c_str(), nullptr);
      const double factor = std::strtod(s.c_str() + at + key.size(), nullptr);
      r->factor_seconds += factor;
      r->rest_seconds += whole > factor ? whole - factor : 0.0;
      ++r->factorizations;
    }
    line = end + 1;
  }
}

struct DualRun {
  int status = 0;
  double objective = NAN;
  long long iterations = 0;
  double seconds = NAN, ticks = NAN;
};

int g_bardisplay = 1;        // --display N: the barrier's display level
int g_baralg = -1;           // --baralg N: the barrier algorithm, -1 leaves the default
bool g_augmented = false;    // --augmented: LPs through the augmented system (hidden 3027 = 0)
bool g_structure_only = false;  // --structure: only the structure lines of the LP sets' models
int g_amalgamate = 0;        // --amalgamate: the IndefFactor's supernodes amalgamated (the amalgamation switch)
int g_order = -1;            // --order N: the barrier's ordering (0 automatic, 1 minimum degree, 2 minimum fill, 3 nested dissection)
int g_maxcor = -2;           // --maxcor N: the barrier's central corrections (-1 automatic), -2 leaves the default
bool g_phases = false;       // --phases: the barrier's seconds by phase, no dual simplex run
bool g_phases_dual = false;  // --dual: --phases with the dual simplex at one thread and the growth exponents
bool g_same = false;         // --same: the runs at every thread count compared with the first

VRNENVptr open_env(int threads, Capture *out) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, 1117, 0);   // no read report
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  chol_set_supernode_amalgamation(g_amalgamate);
  if (out) {
    VRNCHANNELptr res = nullptr;
    VRNgetchannels(env, &res, nullptr, nullptr, nullptr);
    VRNaddfuncdest(env, res, out, &Capture::put);
  }
  return env;
}

const char *g_write = nullptr;  // --write DIR: each model as DIR/NAME.mps

// Runs solve on lp: its status, the wall seconds and the ticks it took.
int timed_solve(VRNENVptr env, VRNLPptr lp, int (*solve)(VRNCENVptr, VRNLPptr), double *seconds, double *ticks) {
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  const auto w0 = std::chrono::steady_clock::now();
  const int st = solve(env, lp);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  VRNgetdettime(env, &t1);
  *ticks = t1 - t0;
  return st;
}

// A new problem of env with the model of `in` read into it: the problem (null
// when it cannot be made) and in *ok whether the model read.
VRNLPptr read_instance(VRNENVptr env, const Instance &in, bool *ok) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, in.name.c_str());
  *ok = lp && in.load(env, lp);
  return lp;
}

bool run_barrier(const Instance &in, int threads, BarrierRun *r) {
  Capture log;
  VRNENVptr env = open_env(threads, &log);
  bool ok = false;
  VRNLPptr lp = read_instance(env, in, &ok);
  int st = 0;
  if (ok) {
    r->nonzeros = VRNgetnumnz(env, lp);
    VRNsetintparam(env, VRN_PARAM_LPMETHOD, VRN_ALG_BARRIER);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 1);
    VRNsetintparam(env, VRN_PARAM_BARDISPLAY, g_bardisplay);
    if (g_baralg >= 0) VRNsetintparam(env, VRN_PARAM_BARALG, g_baralg);
    if (g_order >= 0) VRNsetintparam(env, 3014, g_order);
    if (g_maxcor >= -1) VRNsetintparam(env, 3013, g_maxcor);
    if (g_phases && g_bardisplay < 2) VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 2);
    if (g_augmented) prm_set_int(env_from_handle(env), PRM_STANDARD_FORM_BARRIER, 0);
    if (g_write) VRNwriteprob(env, lp, (std::string(g_write) + "/" + in.name + ".mps").c_str(), nullptr);
    st = timed_solve(env, lp, VRNlpopt, &r->total.seconds, &r->total.ticks);
    r->status = st ? -st : VRNgetstat(env, lp);
    VRNgetobjval(env, lp, &r->objective);
    r->iterations = VRNgetbaritcnt(env, lp);
    r->ppush = VRNgetcrossppushcnt(env, lp);
    r->pexch = VRNgetcrosspexchcnt(env, lp);
    r->dpush = VRNgetcrossdpushcnt(env, lp);
    r->dexch = VRNgetcrossdexchcnt(env, lp);
    r->ordering = parse_line(log.text, " ordering = ");
    r->barrier = parse_line(log.text, "Barrier time = ");
    r->crossover = parse_line(log.text, "Total crossover time = ");
    if (g_bardisplay > 1) std::fputs(log.text.c_str(), stderr);
    r->factor_nonzeros = parse_number(log.text, "Total non-zeros in factor = ");
    r->factor_flops = parse_number(log.text, "Total FP ops to factor    = ");
    r->corrections = static_cast<long long>(parse_number(log.text, "Max number of central corrections is "));
    parse_factorizations(log.text, r);
  }
  if (lp) VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return ok;
}

bool run_dual(const Instance &in, int threads, DualRun *r) {
  VRNENVptr env = open_env(threads, nullptr);
  bool ok = false;
  VRNLPptr lp = read_instance(env, in, &ok);
  int st = 0;
  if (ok) {
    st = timed_solve(env, lp, VRNdualopt, &r->seconds, &r->ticks);
    r->status = st ? -st : VRNgetstat(env, lp);
    VRNgetobjval(env, lp, &r->objective);
    r->iterations = VRNgetitcnt(env, lp);
  }
  if (lp) VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return ok;
}

// The structure of the augmented system's factor of a loaded problem (Q
// included when there is one): the supernodes of the symbolic analysis and
// the supernodes and nonzeros of L in the IndefFactor built from it, with a
// diagonal D made up here (the structure does not depend on its values).
struct AugmentedStructure {
  long long analysis_supernodes = -1, factor_supernodes = -1;
  double analysis_nonzeros = NAN, factor_nonzeros = NAN, setup_ticks = NAN;
  double factor_seconds = NAN, factor_ticks = NAN;  // one numeric factorization
};

AugmentedStructure augmented_structure(VRNENVptr handle, VRNLPptr lp) {
  AugmentedStructure out;
  Environment *env = env_from_handle(handle);
  if (lp_prepare_query(env, lp)) return out;
  const ProblemData *d = lp->data;
  const int n = d->ncols_ext, m = d->nrows;
  std::vector<std::vector<std::pair<int32_t, double>>> rows(static_cast<size_t>(m));
  for (int j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) rows[d->matind[k]].push_back({j, d->matval[k]});
  std::vector<int64_t> beg(1, 0);
  std::vector<int32_t> col;
  std::vector<double> val;
  for (const auto &r : rows) {
    for (const auto &[j, v] : r) {
      col.push_back(j);
      val.push_back(v);
    }
    beg.push_back(static_cast<int64_t>(col.size()));
  }
  std::vector<double> diag(static_cast<size_t>(n + m));
  for (int j = 0; j < n; ++j) diag[j] = -(0.5 + 0.3 * (j % 7));
  for (int r = 0; r < m; ++r) diag[n + r] = 1e-4 * (1 + r % 3);
  std::vector<int32_t> quad(static_cast<size_t>(n > 0 ? n : 1), 0);
  AugmentedStateView view{};
  view.diag = diag.data();
  view.row_beg = m > 0 ? beg.data() : nullptr;
  view.row_col = col.data();
  view.row_val = val.data();
  view.quad_col = quad.data();
  const int with_q = qp_matrix_of(lp) ? 1 : 0;
  AugmentedFactor *f = nullptr;
  int st = chol_create_augmented_factor(env, &f, n + m);
  if (!st) st = chol_order_augmented_system(env, lp, &view, f, with_q);
  if (!st) st = chol_analyze_augmented_factor(env, lp, &view, f, with_q, 0, AUG_KIND_SYSTEM);
  if (!st) {
    out.analysis_supernodes = f->num_supernodes;
    out.analysis_nonzeros = f->factor_nonzeros;
    f->use_indef = 1;
    double t0 = 0, t1 = 0;
    VRNgetdettime(handle, &t0);
    st = chol_setup_augmented_factor(env, lp, &view, f, with_q);
    VRNgetdettime(handle, &t1);
    out.setup_ticks = t1 - t0;
  }
  if (!st && f->indef) {
    const IndefFactor *x = f->indef;
    out.factor_supernodes = x->nsuper;
    double nz = 0;
    for (int32_t s = 0; s < x->nsuper; ++s) {
      const double c = x->supers[s]->ncols, r = x->supers[s]->nrows;
      nz += c * r - c * (c - 1) / 2;
    }
    out.factor_nonzeros = nz;
    double t0 = 0, t1 = 0;
    VRNgetdettime(handle, &t0);
    const auto w0 = std::chrono::steady_clock::now();
    if (chol_factor_augmented_system(env, &view, f) == 0) {
      out.factor_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
      VRNgetdettime(handle, &t1);
      out.factor_ticks = t1 - t0;
    }
  }
  chol_free_augmented_factor(env, &f);
  return out;
}

// ---------------------------------------------------------------------------
// Generated LPs, all through VRNcopylp from column lists.

struct Builder {
  int m = 0;
  std::vector<double> obj, lb, ub, rhs;
  std::string sense;
  std::vector<std::vector<std::pair<int, double>>> cols;
  int row(char s, double b) {
    sense.push_back(s);
    rhs.push_back(b);
    return m++;
  }
  int col(double c, double l, double u) {
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    cols.emplace_back();
    return static_cast<int>(cols.size()) - 1;
  }
  void entry(int j, int i, double a) { cols[j].push_back({i, a}); }
  bool copy(VRNENVptr env, VRNLPptr lp, int objsen) const {
    const int n = static_cast<int>(cols.size());
    std::vector<int> beg(n), cnt(n), ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      beg[j] = static_cast<int>(ind.size());
      cnt[j] = static_cast<int>(cols[j].size());
      for (auto [i, a] : cols[j]) {
        ind.push_back(i);
        val.push_back(a);
      }
    }
    return VRNcopylp(env, lp, n, m, objsen, obj.data(), rhs.data(), sense.c_str(), beg.data(), cnt.data(), ind.data(),
                     val.data(), lb.data(), ub.data(), nullptr) == 0;
  }
};

// K commodities on a g x g grid (arcs both ways between neighbours): flow
// conservation per node and commodity, a shared capacity per arc.
bool multicommodity(VRNENVptr env, VRNLPptr lp, int g, int K) {
  std::mt19937 rng(7u + static_cast<unsigned>(g * 131 + K));
  std::uniform_real_distribution<double> cost(1, 10), cap(5, 20);
  Builder b;
  const int nodes = g * g;
  std::vector<std::pair<int, int>> arcs;
  for (int r = 0; r < g; ++r)
    for (int c = 0; c < g; ++c) {
      const int v = r * g + c;
      if (c + 1 < g) arcs.push_back({v, v + 1}), arcs.push_back({v + 1, v});
      if (r + 1 < g) arcs.push_back({v, v + g}), arcs.push_back({v + g, v});
    }
  std::vector<int> node_row(static_cast<size_t>(nodes) * K);
  for (int k = 0; k < K; ++k) {
    const int s = static_cast<int>(rng() % nodes), t = static_cast<int>(rng() % nodes);
    for (int v = 0; v < nodes; ++v) {
      double d = 0;
      if (v == s && s != t) d = -4;
      if (v == t && s != t) d = 4;
      node_row[static_cast<size_t>(k) * nodes + v] = b.row('E', d);
    }
  }
  std::vector<int> cap_row(arcs.size());
  for (size_t a = 0; a < arcs.size(); ++a) cap_row[a] = b.row('L', cap(rng));
  for (size_t a = 0; a < arcs.size(); ++a) {
    const double c = cost(rng);
    for (int k = 0; k < K; ++k) {
      const int j = b.col(c, 0, 1e20);
      b.entry(j, node_row[static_cast<size_t>(k) * nodes + arcs[a].first], -1);
      b.entry(j, node_row[static_cast<size_t>(k) * nodes + arcs[a].second], 1);
      b.entry(j, cap_row[a], 1);
    }
  }
  // Unmet demand at a high price keeps every instance feasible.
  for (int k = 0; k < K; ++k)
    for (int v = 0; v < nodes; ++v) {
      const int j = b.col(1000, 0, 1e20);
      b.entry(j, node_row[static_cast<size_t>(k) * nodes + v], 1);
      const int jj = b.col(1000, 0, 1e20);
      b.entry(jj, node_row[static_cast<size_t>(k) * nodes + v], -1);
    }
  return b.copy(env, lp, 1);
}

// T periods of a production plan with w products and w resources a period:
// each period's balance rows link its production and the stock carried from
// the period before.
bool staircase(VRNENVptr env, VRNLPptr lp, int T, int w) {
  std::mt19937 rng(11u + static_cast<unsigned>(T * 7 + w));
  std::uniform_real_distribution<double> u(0.5, 2.0), dem(1, 10);
  Builder b;
  std::vector<int> stock_prev(w, -1);
  for (int t = 0; t < T; ++t) {
    std::vector<int> bal(w), res(w);
    for (int p = 0; p < w; ++p) bal[p] = b.row('E', dem(rng));
    for (int r = 0; r < w; ++r) res[r] = b.row('L', 5.0 * w);
    for (int p = 0; p < w; ++p) {
      const int make = b.col(u(rng), 0, 1e20);
      b.entry(make, bal[p], 1);
      for (int k = 0; k < 3; ++k) b.entry(make, res[(p + k * 7) % w], u(rng));
      const int stock = b.col(0.1, 0, 1e20);
      b.entry(stock, bal[p], -1);
      if (stock_prev[p] >= 0) b.entry(stock_prev[p], bal[p], 1);
      stock_prev[p] = stock;
      const int buy = b.col(50, 0, 1e20);   // outside supply at a high price
      b.entry(buy, bal[p], 1);
    }
  }
  return b.copy(env, lp, 1);
}

// m elements, 8m sets of 3 to 12 random elements, costs in [1, 10]: the LP
// relaxation of a covering problem.
bool set_covering(VRNENVptr env, VRNLPptr lp, int m) {
  std::mt19937 rng(13u + static_cast<unsigned>(m));
  std::uniform_real_distribution<double> cost(1, 10);
  Builder b;
  for (int i = 0; i < m; ++i) b.row('G', 1);
  for (int i = 0; i < m; ++i) b.entry(b.col(20, 0, 1), i, 1);   // every element coverable
  for (int j = 0; j < 8 * m; ++j) {
    const int c = b.col(cost(rng), 0, 1);
    const int k = 3 + static_cast<int>(rng() % 10);
    std::vector<int> rows;
    while (static_cast<int>(rows.size()) < k) {
      const int i = static_cast<int>(rng() % m);
      if (std::find(rows.begin(), rows.end(), i) == rows.end()) rows.push_back(i);
    }
    std::sort(rows.begin(), rows.end());
    for (int i : rows) b.entry(c, i, 1);
  }
  return b.copy(env, lp, 1);
}

// ---------------------------------------------------------------------------

std::vector<std::string> mps_files(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string f = e->d_name;
      if (f.find(".mps") != std::string::npos) out.push_back(f);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string stem(const std::string &f) { return f.substr(0, f.find(".mps")); }

Instance file_instance(const std::string &set, const std::string &dir, const std::string &f, bool relax) {
  Instance in;
  in.set = set;
  in.name = stem(f);
  const std::string path = dir + "/" + f;
  in.load = [path, relax](VRNENVptr env, VRNLPptr lp) {
    if (VRNreadcopyprob(env, lp, path.c_str(), nullptr) != 0) return false;
    // A MIP becomes its LP relaxation; a QP stays a QP under --same.
    const int type = VRNgetprobtype(env, lp);
    if (relax && type != VRNPROB_LP && !(g_same && type == VRNPROB_QP)) VRNchgprobtype(env, lp, VRNPROB_LP);
    return true;
  };
  return in;
}

AugmentedStructure instance_structure(const Instance &in) {
  VRNENVptr env = open_env(1, nullptr);
  VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
  bool ok = false;
  VRNLPptr lp = read_instance(env, in, &ok);
  AugmentedStructure k;
  if (ok) k = augmented_structure(env, lp);
  if (lp) VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return k;
}

double shifted_geomean(const std::vector<double> &v, double shift) {
  if (v.empty()) return NAN;
  double s = 0;
  for (double x : v) s += std::log(x + shift);
  return std::exp(s / static_cast<double>(v.size())) - shift;
}

std::vector<int> parse_list(const char *s) {
  std::vector<int> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::atoi(item.c_str()));
  return out;
}

// ---------------------------------------------------------------------------
// The QP set

struct QpBarrierRun {
  int outcome = 0;
  bool kkt = false;
  double objerr = NAN, seconds = NAN, ticks = NAN, factor_nonzeros = NAN;
  long long iterations = 0;
  AugmentedStructure structure;  // one thread only
};

// One run of the augmented barrier straight on the loaded QP.
QpBarrierRun run_qp_barrier(const qpfix::QpCase &c, int threads) {
  QpBarrierRun r;
  Capture log;
  VRNENVptr env = open_env(threads, &log);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, c.name.c_str());
  if (lp && qpfix::load(env, lp, c) == 0 && threads == 1) {
    VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
    r.structure = augmented_structure(env, lp);
  }
  if (lp) VRNfreeprob(env, &lp);
  lp = VRNcreateprob(env, &st, c.name.c_str());
  if (lp && qpfix::load(env, lp, c) == 0) {
    VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 1);
    Environment *e = env_from_handle(env);
    lp_prepare_query(e, lp);
    const ProblemData *d = lp->data;
    const int n = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols, m = d->nrows;
    std::vector<double> x(n + 1), slack(m + 1), dj(n + 1), pi(m + 1);
    int pf = 0, df = 0, nf = 0;
    int64_t it = 0;
    double obj = 0, t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    const auto w0 = std::chrono::steady_clock::now();
    r.outcome = bar_run_augmented_barrier(e, lp, x.data(), slack.data(), dj.data(), pi.data(), &obj, &pf, &df, &it,
                                          &nf);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    VRNgetdettime(env, &t1);
    r.ticks = t1 - t0;
    r.iterations = it;
    const size_t at = log.text.rfind("Total non-zeros in factor = ");
    if (at != std::string::npos) std::sscanf(log.text.c_str() + at + 28, "%lf", &r.factor_nonzeros);
    qpfix::Solution s;
    s.objval = obj;
    s.x.assign(x.begin(), x.begin() + c.n);
    s.dj.resize(c.n);
    for (int j = 0; j < c.n; ++j) s.dj[j] = c.objsen * dj[j];
    s.pi.assign(std::max(c.m, 1), 0.0);
    s.slack.assign(std::max(c.m, 1), 0.0);
    for (int i = 0; i < c.m; ++i) s.pi[i] = c.objsen * pi[i];
    // The checker's stationarity and feasibility (its complementarity test is
    // made for a basic solution).
    const qpfix::KktReport k = qpfix::check_kkt(c, s);
    r.kkt = k.primal <= 1e-6 && k.stationarity <= 1e-6;
    if (c.has_optimum) r.objerr = std::fabs(obj - c.zstar) / (1 + std::fabs(c.zstar));
  }
  if (lp) VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

DualRun run_qp_simplex(const qpfix::QpCase &c, int threads) {
  DualRun r;
  VRNENVptr env = open_env(threads, nullptr);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, c.name.c_str());
  if (lp && qpfix::load(env, lp, c) == 0) {
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_QPMETHOD, 2);
    double t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    const auto w0 = std::chrono::steady_clock::now();
    st = VRNqpopt(env, lp);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    VRNgetdettime(env, &t1);
    r.ticks = t1 - t0;
    r.status = st ? -st : VRNgetstat(env, lp);
    VRNgetobjval(env, lp, &r.objective);
    r.iterations = VRNgetitcnt(env, lp);
  }
  if (lp) VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

void run_qp_set(const std::vector<int> &threads, int sizes, int first) {
  std::vector<qpfix::QpCase> cases = qpbarcases::textbook_cases();
  const int own = 7;
  for (int k = first; k < (sizes >= 0 ? std::min(sizes, own) : own); ++k) {
    qpfix::GenOptions o;
    o.n = 200 << k;
    o.m = o.n / 2;
    o.q = qpfix::QKind::LLt;
    o.a_per_col = 4;
    o.seed = 100 + k;
    o.name = "qp" + std::to_string(o.n);
    cases.push_back(qpfix::generate(o));
  }
  std::printf("\n%-8s %-10s %2s %4s %3s %9s %5s %8s %9s %11s %7s %7s %11s | %4s %8s %8s %9s\n", "set", "qp", "T",
              "out", "kkt", "objerr", "itn", "bar_s", "bar_tk", "factor_nnz", "sn_an", "sn_fac", "fac_nnz", "qst",
              "qps_it", "qps_s", "qps_tk");
  std::vector<std::pair<double, double>> growth;
  for (const qpfix::QpCase &c : cases)
    for (int T : threads) {
      const QpBarrierRun b = run_qp_barrier(c, T);
      const DualRun q = run_qp_simplex(c, T);
      std::printf("%-8s %-10s %2d %4d %3s %9.2e %5lld %8.3f %9.1f %11.0f %7lld %7lld %11.0f | %4d %8lld %8.3f %9.1f\n",
                  "qp", c.name.c_str(), T, b.outcome, b.kkt ? "yes" : "no", b.objerr, b.iterations, b.seconds,
                  b.ticks, b.factor_nonzeros, b.structure.analysis_supernodes, b.structure.factor_supernodes,
                  b.structure.factor_nonzeros, q.status, q.iterations, q.seconds, q.ticks);
      std::fflush(stdout);
      if (T == threads.front() && c.name.rfind("qp", 0) == 0) growth.push_back({b.seconds, q.seconds});
    }
  std::printf("\nGenerated QPs, growth of the seconds from one size to the next (barrier, QP simplex):");
  for (size_t k = 1; k < growth.size(); ++k)
    std::printf("  x%.2f/x%.2f", growth[k].first / std::max(growth[k - 1].first, 1e-6),
                growth[k].second / std::max(growth[k - 1].second, 1e-6));
  std::printf("\n");
}

// The one-minute load average of the machine, as /proc/loadavg gives it.
double load_average() {
  double l = NAN;
  if (FILE *f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = NAN;
    std::fclose(f);
  }
  return l;
}

// --phases: per model and thread count the barrier run with crossover only,
// its iterations, central corrections allowed, the factor's nonzeros and
// Gflop, and the seconds by phase: the ordering, the numeric factorizations
// (their count, seconds and rate; the log prints each factorization's seconds
// with two decimals and at least 0.01, so below some 0.05 s a factorization
// the figure is coarse and a floor), the rest of the iterations (the solves of
// the predictor, correctors and refinement, and the vector work), the barrier
// as a whole, the crossover and the whole call; the load average before the
// run; at the end the growth exponents per family of models and thread count.
// With --dual, the dual simplex at one thread after each model, and its
// growth exponents.
void run_phases(const std::vector<Instance> &all, const std::vector<int> &threads) {
  std::printf("%-10s %2s %5s %4s %9s %5s %4s %11s %7s %8s %5s %8s %7s %8s %8s %8s %8s %10s", "model", "T", "load",
              "st", "objerr", "itn", "cor", "factor_nnz", "gflop", "order_s", "facts", "factor_s", "gflop/s",
              "solve_s", "bar_s", "cross_s", "total_s", "total_tk");
  if (g_phases_dual) std::printf(" | %5s %8s %7s %8s %9s", "load", "dual_st", "dual_it", "dual_s", "dual_tk");
  std::printf("\n");
  // Per family and thread count the runs (the dual as thread count -1, the default thread count as 0).
  struct Point {
    double nz, order, factor, solve, total;
  };
  std::map<std::pair<std::string, int>, std::vector<Point>> family;
  for (const Instance &in : all) {
    const size_t dash = in.name.rfind('-');
    const std::string fam = dash == std::string::npos ? in.name : in.name.substr(0, dash);
    double nz = 0;
    for (int T : threads) {
      BarrierRun b;
      const double load = load_average();
      if (!run_barrier(in, T, &b)) {
        std::printf("%-10s %2d  (the model does not read)\n", in.name.c_str(), T);
        break;
      }
      nz = static_cast<double>(b.nonzeros);
      const double err = in.has_optimum ? std::fabs(b.objective - in.optimum) / std::max(1.0, std::fabs(in.optimum))
                                         : NAN;
      const double rate = b.factor_seconds > 0 ? b.factor_flops * static_cast<double>(b.factorizations) /
                                                     b.factor_seconds / 1e9
                                               : NAN;
      std::printf("%-10s %2d %5.1f %4d %9.2e %5lld %4lld %11.0f %7.2f %8.3f %5lld %8.3f %7.1f %8.3f %8.3f %8.3f %8.3f "
                  "%10.1f",
                  in.name.c_str(), T, load, b.status, err, b.iterations, b.corrections, b.factor_nonzeros,
                  b.factor_flops / 1e9, b.ordering.seconds, b.factorizations, b.factor_seconds, rate, b.rest_seconds,
                  b.barrier.seconds, b.crossover.seconds, b.total.seconds, b.total.ticks);
      if (g_phases_dual && T == threads.back()) {
        DualRun d;
        const double dload = load_average();
        if (run_dual(in, 1, &d)) {
          std::printf(" | %5.1f %8d %7lld %8.3f %9.1f", dload, d.status, d.iterations, d.seconds, d.ticks);
          family[{fam, -1}].push_back({nz, NAN, NAN, NAN, d.seconds});
        }
      }
      std::printf("\n");
      std::fflush(stdout);
      family[{fam, T}].push_back({nz, b.ordering.seconds, b.factor_seconds, b.rest_seconds, b.total.seconds});
    }
  }
  std::printf("\nGrowth exponents log(t2/t1)/log(nz2/nz1) of the seconds over the nonzeros, model to model:\n");
  std::printf("%-10s %-6s %10s %10s %8s %8s %8s %8s\n", "family", "run", "nz1", "nz2", "order", "factor", "solve",
              "total");
  auto expo = [](double t1, double t2, double n1, double n2) {
    return t1 > 0 && t2 > 0 && n2 != n1 ? std::log(t2 / t1) / std::log(n2 / n1) : NAN;
  };
  // The models of a family in order of size (the files come in name order:
  // pds-100 before pds-20), then from the smallest to the largest at once.
  for (auto &[key, v] : family) {
    std::stable_sort(v.begin(), v.end(), [](const Point &a, const Point &b) { return a.nz < b.nz; });
    const std::string run = key.second < 0 ? "dual 1" : "bar " + std::to_string(key.second);
    auto line = [&](const Point &a, const Point &b) {
      std::printf("%-10s %-6s %10.0f %10.0f %8.2f %8.2f %8.2f %8.2f\n", key.first.c_str(), run.c_str(), a.nz, b.nz,
                  expo(a.order, b.order, a.nz, b.nz), expo(a.factor, b.factor, a.nz, b.nz),
                  expo(a.solve, b.solve, a.nz, b.nz), expo(a.total, b.total, a.nz, b.nz));
    };
    for (size_t k = 1; k < v.size(); ++k) line(v[k - 1], v[k]);
    if (v.size() > 2) line(v.front(), v.back());
  }
}

// --same: per model the barrier (VRNbaropt: with crossover for an LP, the
// barrier alone for a QP; the models of a --dir are read as they are, a QP
// keeping its Q) at each thread count, against the first thread count: the
// status, iterations, ticks, the objective, a hash of the bits of x, the
// number of entries of x that differ in any bit and the first line of the
// barrier's log (its iteration lines, display 1) that differs.
struct SameRun {
  int status = 0;
  long long iterations = 0;
  double objective = NAN, ticks = NAN, seconds = NAN;
  std::vector<double> x;
  std::vector<std::string> lines;
};

bool run_same(const Instance &in, int threads, SameRun *r) {
  Capture log;
  VRNENVptr env = open_env(threads, &log);
  bool ok = false;
  VRNLPptr lp = read_instance(env, in, &ok);
  int st = 0;
  if (ok) {
    VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 1);
    if (g_baralg >= 0) VRNsetintparam(env, VRN_PARAM_BARALG, g_baralg);
    st = timed_solve(env, lp, VRNbaropt, &r->seconds, &r->ticks);
    r->status = st ? -st : VRNgetstat(env, lp);
    VRNgetobjval(env, lp, &r->objective);
    r->iterations = VRNgetbaritcnt(env, lp);
    r->x.assign(static_cast<size_t>(VRNgetnumcols(env, lp)), NAN);
    if (!r->x.empty()) VRNgetx(env, lp, r->x.data(), 0, static_cast<int>(r->x.size()) - 1);
    // The iteration lines: those that start with an iteration number.
    std::istringstream text(log.text);
    std::string line;
    while (std::getline(text, line)) {
      size_t k = 0;
      while (k < line.size() && line[k] == ' ') ++k;
      if (k < line.size() && k > 0 && (std::isdigit(static_cast<unsigned char>(line[k])) || line[k] == '*'))
        r->lines.push_back(line);
    }
  }
  if (lp) VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return ok;
}

void run_same_set(const std::vector<Instance> &all, const std::vector<int> &threads) {
  std::printf("%-12s %2s %4s %5s %10s %8s %24s %18s %7s %6s\n", "model", "T", "st", "itn", "ticks", "seconds",
              "objective", "x_hash", "x_diff", "line");
  long long differing = 0;
  for (const Instance &in : all) {
    SameRun first;
    for (size_t k = 0; k < threads.size(); ++k) {
      SameRun r;
      if (!run_same(in, threads[k], &r)) {
        std::printf("%-12s %2d  (the model does not read)\n", in.name.c_str(), threads[k]);
        break;
      }
      uint64_t hash = 1469598103934665603ull;
      for (double v : r.x) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        hash = (hash ^ b) * 1099511628211ull;
      }
      long long diff = 0, line = -1;
      if (k > 0) {
        for (size_t j = 0; j < r.x.size(); ++j)
          if (j >= first.x.size() || std::memcmp(&r.x[j], &first.x[j], sizeof(double)) != 0) ++diff;
        for (size_t j = 0; j < std::max(r.lines.size(), first.lines.size()); ++j)
          if (j >= r.lines.size() || j >= first.lines.size() || r.lines[j] != first.lines[j]) {
            line = static_cast<long long>(j);
            break;
          }
        if (diff > 0 || line >= 0 || r.iterations != first.iterations) ++differing;
      }
      std::printf("%-12s %2d %4d %5lld %10.1f %8.3f %24.16e %018llx %7lld %6lld\n", in.name.c_str(), threads[k],
                  r.status, r.iterations, r.ticks, r.seconds, r.objective, static_cast<unsigned long long>(hash),
                  diff, line);
      std::fflush(stdout);
      if (k == 0) first = std::move(r);
    }
  }
  std::printf("runs that differ from the first thread count: %lld\n", differing);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> threads = {1, 2, 4};
  std::string sets = "netlib,miplib3,generated,qp";
  std::vector<std::string> dirs, only;
  int sizes = -1, first = 0;
  for (int a = 1; a < argc; ++a) {
    const std::string s = argv[a];
    const bool more = a + 1 < argc;
    if (s == "--threads" && more) threads = parse_list(argv[++a]);
    else if (s == "--sets" && more) sets = argv[++a];
    else if (s == "--sizes" && more) sizes = std::atoi(argv[++a]);
    else if (s == "--first" && more) first = std::atoi(argv[++a]);
    else if (s == "--display" && more) g_bardisplay = std::atoi(argv[++a]);
    else if (s == "--baralg" && more) g_baralg = std::atoi(argv[++a]);
    else if (s == "--augmented") g_augmented = true;
    else if (s == "--structure") g_structure_only = true;
    else if (s == "--amalgamate") g_amalgamate = 1;
    else if (s == "--order" && more) g_order = std::atoi(argv[++a]);
    else if (s == "--phases") g_phases = true;
    else if (s == "--dual") g_phases = g_phases_dual = true;
    else if (s == "--same") g_same = true;
    else if (s == "--narrow") chol_set_wide_lanes(0);
    else if (s == "--maxcor" && more) g_maxcor = std::atoi(argv[++a]);
    else if (s == "--write" && more) g_write = argv[++a];
    else if (s == "--dir" && more) dirs.push_back(argv[++a]);
    else if (s == "--only" && more) only.push_back(argv[++a]);
    else {
      std::fprintf(stderr, "usage: bench_barrier [--threads 1,2,4] [--sets netlib,miplib3,generated,qp] [--sizes N] "
                           "[--first K] [--display N] [--baralg N] [--augmented] [--structure] [--amalgamate] [--order N] [--maxcor N] [--phases] [--dual] [--same] [--narrow] [--write DIR] [--dir DIR]... [--only NAME]...\n");
      return 2;
    }
  }
  std::vector<Instance> all;
  auto wanted = [&](const std::string &set) { return sets.find(set) != std::string::npos; };
  if (wanted("netlib")) {
    const std::string dir = std::string(VIRNO_SHARED_MODELS) + "/netlib";
    const auto optima = vbench::read_optima(dir + "/optima.tsv");
    for (const auto &f : mps_files(dir)) {
      Instance in = file_instance("netlib", dir, f, false);
      auto it = optima.find(in.name);
      if (it != optima.end()) {
        in.has_optimum = true;
        in.optimum = it->second.objective;
      }
      all.push_back(in);
    }
  }
  if (wanted("miplib3")) {
    // The larger models: the files above 60 kB.
    const std::string dir = std::string(VIRNO_SHARED_MODELS) + "/miplib3";
    for (const auto &f : mps_files(dir)) {
      std::ifstream in(dir + "/" + f, std::ios::binary | std::ios::ate);
      if (in && in.tellg() > 60000) all.push_back(file_instance("miplib3", dir, f, true));
    }
  }
  {
    // Sizes per shape: the largest is where the dual simplex takes tens of
    // seconds on one thread.
    const int mcf_sizes = 10, stair_sizes = 9, cover_sizes = 4;
    auto count = [&](int own) { return sizes >= 0 ? std::min(sizes, own) : own; };
    const bool all_shapes = wanted("generated");
    if (all_shapes || wanted("multicommodity"))
      for (int k = first; k < count(mcf_sizes); ++k) {
        const int scale = 1 << k;
        const int g = static_cast<int>(std::lround(6 * std::sqrt(static_cast<double>(scale))));
        all.push_back({"multicommodity", "mcf" + std::to_string(scale),
                       [g](VRNENVptr e, VRNLPptr l) { return multicommodity(e, l, g, 8); }});
      }
    if (all_shapes || wanted("staircase"))
      for (int k = first; k < count(stair_sizes); ++k) {
        const int scale = 1 << k;
        all.push_back({"staircase", "stair" + std::to_string(scale),
                       [scale](VRNENVptr e, VRNLPptr l) { return staircase(e, l, 25 * scale, 40); }});
      }
    if (all_shapes || wanted("setcover"))
      for (int k = first; k < count(cover_sizes); ++k) {
        const int scale = 1 << k;
        all.push_back({"setcover", "cover" + std::to_string(scale),
                       [scale](VRNENVptr e, VRNLPptr l) { return set_covering(e, l, 500 * scale); }});
      }
  }
  for (const auto &dir : dirs) {
    // A directory's optima.tsv (name, objective, ...) gives the objective errors.
    const auto optima = vbench::read_optima(dir + "/optima.tsv");
    for (const auto &f : mps_files(dir)) {
      Instance in = file_instance(dir, dir, f, true);
      auto it = optima.find(in.name);
      if (it != optima.end()) {
        in.has_optimum = true;
        in.optimum = it->second.objective;
      }
      all.push_back(in);
    }
  }
  if (!only.empty())
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const Instance &i) {
                               return std::find(only.begin(), only.end(), i.name) == only.end();
                             }),
              all.end());
  const bool qp_set = wanted("qp");

  if (g_same) {
    run_same_set(all, threads);
    return 0;
  }
  if (g_phases) {
    run_phases(all, threads);
    return 0;
  }
  std::printf("%-14s %-10s %2s %4s %9s %5s %7s %7s %8s %8s %8s %8s %9s | %7s %8s %9s\n", "set", "model", "T", "st",
              "objerr", "itn", "push", "exch", "order_s", "bar_s", "cross_s", "total_s", "total_tk", "dual_it",
              "dual_s", "dual_tk");
  struct Acc {
    std::vector<double> bar_s, dual_s, bar_t, dual_t;
  };
  std::map<std::pair<std::string, int>, Acc> acc;
  std::map<std::pair<std::string, int>, std::vector<std::pair<double, double>>> growth;
  for (const Instance &in : all) {
    if (g_structure_only) {
      const AugmentedStructure k = instance_structure(in);
      std::printf("%-14s %-10s    structure: analysis %lld supernodes %.0f nonzeros, factor %lld supernodes "
                  "%.0f nonzeros, set-up %.1f ticks, one factorization %.3f s %.1f ticks\n",
                  in.set.c_str(), in.name.c_str(), k.analysis_supernodes, k.analysis_nonzeros, k.factor_supernodes,
                  k.factor_nonzeros, k.setup_ticks, k.factor_seconds, k.factor_ticks);
      std::fflush(stdout);
      continue;
    }
    for (int T : threads) {
      BarrierRun b;
      DualRun d;
      if (!run_barrier(in, T, &b) || !run_dual(in, T, &d)) {
        std::printf("%-14s %-10s %2d  (the model does not read)\n", in.set.c_str(), in.name.c_str(), T);
        break;
      }
      const double ref = in.has_optimum ? in.optimum : d.objective;
      const double err = std::fabs(b.objective - ref) / std::max(1.0, std::fabs(ref));
      std::printf("%-14s %-10s %2d %4d %9.2e %5lld %7lld %7lld %8.3f %8.3f %8.3f %8.3f %9.1f | %7lld %8.3f %9.1f\n",
                  in.set.c_str(), in.name.c_str(), T, b.status, err, b.iterations, b.ppush + b.dpush,
                  b.pexch + b.dexch, b.ordering.seconds, b.barrier.seconds, b.crossover.seconds, b.total.seconds,
                  b.total.ticks, d.iterations, d.seconds, d.ticks);
      if (g_augmented && T == threads.front()) {
        const AugmentedStructure k = instance_structure(in);
        std::printf("%-14s %-10s    structure: analysis %lld supernodes %.0f nonzeros, factor %lld supernodes "
                    "%.0f nonzeros, set-up %.1f ticks, one factorization %.3f s %.1f ticks\n",
                    in.set.c_str(), in.name.c_str(), k.analysis_supernodes, k.analysis_nonzeros,
                    k.factor_supernodes, k.factor_nonzeros, k.setup_ticks, k.factor_seconds, k.factor_ticks);
      }
      std::fflush(stdout);
      Acc &a = acc[{in.set, T}];
      a.bar_s.push_back(b.total.seconds);
      a.dual_s.push_back(d.seconds);
      a.bar_t.push_back(b.total.ticks);
      a.dual_t.push_back(d.ticks);
      growth[{in.set, T}].push_back({b.total.seconds, d.seconds});
    }
  }
  std::printf("\nShifted geometric means (1 s, 100 ticks):\n");
  std::printf("%-14s %2s %5s %10s %10s %12s %12s\n", "set", "T", "count", "barrier_s", "dual_s", "barrier_tk",
              "dual_tk");
  for (const auto &[key, a] : acc)
    std::printf("%-14s %2d %5zu %10.3f %10.3f %12.1f %12.1f\n", key.first.c_str(), key.second, a.bar_s.size(),
                shifted_geomean(a.bar_s, 1), shifted_geomean(a.dual_s, 1), shifted_geomean(a.bar_t, 100),
                shifted_geomean(a.dual_t, 100));
  std::printf("\nGrowth of the total seconds from one generated size to the next (barrier, dual), and the\n"
              "exponent of the total time in the size over the larger half of the sizes:\n");
  for (const auto &[key, v] : growth) {
    if (key.first != "multicommodity" && key.first != "staircase" && key.first != "setcover") continue;
    std::printf("%-14s T=%d:", key.first.c_str(), key.second);
    for (size_t k = 1; k < v.size(); ++k)
      std::printf("  x%.2f/x%.2f", v[k].first / std::max(v[k - 1].first, 1e-6),
                  v[k].second / std::max(v[k - 1].second, 1e-6));
    // Each size doubles the last: the exponent is log2 of the mean ratio.
    if (v.size() >= 2) {
      const size_t from = v.size() / 2 > 0 ? (v.size() - 1) / 2 : 0, to = v.size() - 1;
      const double steps = static_cast<double>(to - from);
      auto expo = [&](double a, double b) { return std::log2(std::max(b, 1e-6) / std::max(a, 1e-6)) / steps; };
      if (steps > 0)
        std::printf("   exponent %.2f/%.2f", expo(v[from].first, v[to].first), expo(v[from].second, v[to].second));
    }
    std::printf("\n");
  }
  if (qp_set) run_qp_set(threads, sizes, first);
  return 0;
}
