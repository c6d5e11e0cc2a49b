// bench_socp: the cone barrier on seeded second-order-cone problems of
// growing size, and the LP barrier beside it.
//
// Families (each seeded, sizes growing by --sizes steps of ×2 from --base):
//   portfolio  max μᵀw, Σw = 1, y = Fᵀw (k factors), ‖y‖² + Σ d_j w_j² ≤ σ²
//              (σ a fixed head column), w ≥ 0;
//   norms      min Σ t_i, r_i = A_i x − b_i, ‖r_i‖ ≤ t_i, x in a box;
//   robust     min cᵀx, u_i = P_i x, s_i = b_i − a_iᵀx, ‖u_i‖ ≤ s_i, x in [0, 10];
//   lpcone     a feasible random LP with one trivial cone z² ≤ t² on two fresh
//              columns (z, t ∈ [0, 1], no cost), by the cone barrier, and the
//              same LP without the cone by the LP barrier.
// The cone runs get each model in the form the cone barrier takes directly
// (bounds other than x >= 0 on ordinary columns and heads, and any bound on a
// cone body, become rows; cone coefficients are 1 and −1), presolve off; with
// --as-built they get it as generated, and presolve brings it into that form.
// Per run one line: family, size, columns, rows, nonzeros (linear and
// quadratic), cones, status, iterations, seconds, ticks and the nonzeros of
// the factor (from the barrier's "Total non-zeros in factor" line).  The end
// gives per family the exponent of seconds over nonzeros between the two
// largest sizes and, for lpcone, the ratio of the cone barrier's seconds to
// the LP barrier's at the largest size and, per iteration, in seconds and in
// ticks at every size.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "virnolib.h"

namespace {

struct Capture {
  std::string text;
  static void put(void *h, const char *m) { static_cast<Capture *>(h)->text += m; }
};

// A model in build form: columns, rows (row-wise) and quadratic constraints.
struct Model {
  std::vector<double> obj, lb, ub;
  int sense = 1;   // 1 minimise, -1 maximise
  std::vector<double> rhs;
  std::string rsense;
  std::vector<int> rbeg;
  std::vector<int> rind;
  std::vector<double> rval;
  struct Qc {
    std::vector<int> ind;
    std::vector<double> val;   // coefficient of each column's square
  };
  std::vector<Qc> qcs;

  int col(double c, double l, double u) {
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    return static_cast<int>(obj.size()) - 1;
  }
  // One row; entries of a column met twice are summed into one.
  void row(const std::vector<int> &ind, const std::vector<double> &val, char s, double b) {
    const size_t first = rind.size();
    rbeg.push_back(static_cast<int>(first));
    for (size_t e = 0; e < ind.size(); ++e) {
      size_t at = first;
      while (at < rind.size() && rind[at] != ind[e]) ++at;
      if (at < rind.size()) {
        rval[at] += val[e];
      } else {
        rind.push_back(ind[e]);
        rval.push_back(val[e]);
      }
    }
    rsense += s;
    rhs.push_back(b);
  }
  long long quad_nz() const {
    long long q = 0;
    for (const Qc &c : qcs) q += static_cast<long long>(c.ind.size());
    return q;
  }
};

constexpr double kInf = 1e20;

// The form the cone barrier takes without the cone presolve: every column in
// no cone has lower bound 0 and no upper bound, every cone body is free and
// every head has lower bound 0 and no upper bound.  Other bounds become rows
// ('G' for a lower bound, 'L' for an upper bound).  The generators give
// ordinary columns lower bound 0 and unit cone coefficients, so no column
// has to be shifted.
void to_standard_form(Model &m) {
  const int n = static_cast<int>(m.obj.size());
  std::vector<int> role(static_cast<size_t>(n), 0);  // 0 ordinary, 1 body, 2 head
  for (const Model::Qc &q : m.qcs)
    for (size_t e = 0; e < q.ind.size(); ++e) role[static_cast<size_t>(q.ind[e])] = q.val[e] < 0 ? 2 : 1;
  for (int j = 0; j < n; ++j) {
    const size_t u = static_cast<size_t>(j);
    const double l = m.lb[u], h = m.ub[u];
    if (role[u] == 1) {
      if (l > -kInf) m.row({j}, {1.0}, 'G', l);
      m.lb[u] = -kInf;
    } else if (l != 0.0) {
      if (role[u] == 0) {
        std::fprintf(stderr, "bench_socp: column %d has lower bound %g\n", j, l);
        std::exit(2);
      }
      m.row({j}, {1.0}, 'G', l);
      m.lb[u] = 0.0;
    }
    if (h < kInf) m.row({j}, {1.0}, 'L', h);
    m.ub[u] = kInf;
  }
}

// Portfolio of n assets with k = max(2, n/20) factors, each asset loading on
// three factors; the risk cap binds.
Model portfolio(int n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Model m;
  m.sense = -1;
  const int k = std::max(2, n / 20);
  std::vector<int> w(n), y(k);
  for (int j = 0; j < n; ++j) w[j] = m.col(0.05 + 0.1 * u(g), 0, kInf);
  for (int i = 0; i < k; ++i) y[i] = m.col(0, -kInf, kInf);
  const int t = m.col(0, 0.05, 0.05);
  std::vector<std::vector<std::pair<int, double>>> load(k);
  for (int j = 0; j < n; ++j)
    for (int r = 0; r < 3; ++r) load[g() % k].push_back({w[j], 0.2 * u(g)});
  std::vector<double> ones(n, 1.0);
  m.row(w, ones, 'E', 1.0);
  for (int i = 0; i < k; ++i) {
    std::vector<int> ind{y[i]};
    std::vector<double> val{1.0};
    for (auto [j, f] : load[i]) {
      ind.push_back(j);
      val.push_back(-f);
    }
    m.row(ind, val, 'E', 0.0);
  }
  Model::Qc q;
  for (int i = 0; i < k; ++i) {
    q.ind.push_back(y[i]);
    q.val.push_back(1.0);
  }
  for (int j = 0; j < n; ++j) {
    // The risk term q_j w_j² as z_j² with z_j = √q_j w_j.
    const int z = m.col(0, -kInf, kInf);
    m.row({z, w[j]}, {1.0, -std::sqrt(0.01 + 0.04 * u(g))}, 'E', 0.0);
    q.ind.push_back(z);
    q.val.push_back(1.0);
  }
  q.ind.push_back(t);
  q.val.push_back(-1.0);
  m.qcs.push_back(q);
  return m;
}

// Sums of norms: p groups of dimension 4 over n = p/2 + 2 variables, each
// group row touching three variables.
Model norms(int p, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  Model m;
  const int n = p / 2 + 2, d = 4;
  std::vector<int> x(n);
  // x ∈ [−10, 10] is held as x' = x + 10 ∈ [0, 20].
  for (int j = 0; j < n; ++j) x[j] = m.col(0, 0, 20);
  for (int i = 0; i < p; ++i) {
    const int t = m.col(1.0, 0, kInf);
    Model::Qc q;
    q.ind.push_back(t);
    q.val.push_back(-1.0);
    for (int r = 0; r < d; ++r) {
      const int rr = m.col(0, -kInf, kInf);
      std::vector<int> ind{rr};
      std::vector<double> val{1.0};
      double shift = 0.0;
      for (int e = 0; e < 3; ++e) {
        ind.push_back(x[g() % n]);
        val.push_back(u(g));
        shift += 10.0 * val.back();
      }
      m.row(ind, val, 'E', u(g) + shift);
      q.ind.push_back(rr);
      q.val.push_back(1.0);
    }
    m.qcs.push_back(q);
  }
  return m;
}

// Robust LP: r rows over n = r variables, each row with 4 nominal entries and
// an uncertainty of dimension 3 over 2 variables each.
Model robust(int r, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Model m;
  const int n = r;
  std::vector<int> x(n);
  for (int j = 0; j < n; ++j) x[j] = m.col(-(0.5 + u(g)), 0, 10);
  for (int i = 0; i < r; ++i) {
    const int s = m.col(0, 0, kInf);
    std::vector<int> ind{s};
    std::vector<double> val{1.0};
    for (int e = 0; e < 4; ++e) {
      ind.push_back(x[g() % n]);
      val.push_back(0.2 + u(g));
    }
    m.row(ind, val, 'E', 5.0 + 5.0 * u(g));
    Model::Qc q;
    q.ind.push_back(s);
    q.val.push_back(-1.0);
    for (int e = 0; e < 3; ++e) {
      const int uu = m.col(0, -kInf, kInf);
      m.row({uu, x[g() % n], x[g() % n]}, {1.0, -0.1 * u(g), -0.1 * u(g)}, 'E', 0.0);
      q.ind.push_back(uu);
      q.val.push_back(1.0);
    }
    m.qcs.push_back(q);
  }
  return m;
}

// A feasible random LP: r rows over n = 2r variables, 5 entries a column,
// rows 'L' with right-hand side A·x0 + 1 for a point x0 in the box; with the
// flag one trivial cone on two fresh columns.
Model lp_with_cone(int r, unsigned seed, bool cone) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Model m;
  const int n = 2 * r;
  std::vector<std::vector<std::pair<int, double>>> rows(r);
  for (int j = 0; j < n; ++j) {
    m.col(-u(g), 0, 10);
    for (int e = 0; e < 5; ++e) rows[g() % r].push_back({j, u(g)});
  }
  for (int i = 0; i < r; ++i) {
    std::vector<int> ind;
    std::vector<double> val;
    double act = 0.0;
    for (auto [j, a] : rows[i]) {
      ind.push_back(j);
      val.push_back(a);
      act += a * 1.0;
    }
    if (ind.empty()) {
      ind.push_back(static_cast<int>(i % n));
      val.push_back(1.0);
      act = 1.0;
    }
    m.row(ind, val, 'L', act + 1.0);
  }
  if (cone) {
    const int z = m.col(0, 0, 1), t = m.col(0, 0, 1);
    m.row({z, t}, {1.0, 1.0}, 'L', 2.0);
    Model::Qc q;
    q.ind = {z, t};
    q.val = {1.0, -1.0};
    m.qcs.push_back(q);
  }
  return m;
}

struct Result {
  int status = 0;
  int iterations = 0;
  double seconds = 0, ticks = 0, factor_nz = -1, objective = NAN;
};

Result solve(const Model &md, int threads, bool cone_barrier, bool as_built) {
  Result r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  Capture log;
  VRNCHANNELptr res = nullptr;
  VRNgetchannels(env, &res, nullptr, nullptr, nullptr);
  VRNaddfuncdest(env, res, &log, &Capture::put);
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 1);
  VRNsetintparam(env, VRN_PARAM_BARCROSSALG, -1);
  // The models are built in the cone barrier's own form; the cone runs skip
  // presolve so that the barrier sees them as built.
  if (cone_barrier && !as_built) VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNLPptr lp = VRNcreateprob(env, &st, "socp");
  const int n = static_cast<int>(md.obj.size()), m = static_cast<int>(md.rhs.size());
  st = VRNnewcols(env, lp, n, md.obj.data(), md.lb.data(), md.ub.data(), nullptr, nullptr);
  if (!st)
    st = VRNaddrows(env, lp, 0, m, static_cast<int>(md.rind.size()), md.rhs.data(), md.rsense.data(), md.rbeg.data(),
                    md.rind.data(), md.rval.data(), nullptr, nullptr);
  if (!st) st = VRNchgobjsen(env, lp, md.sense);
  for (size_t k = 0; !st && k < md.qcs.size() && cone_barrier; ++k) {
    const Model::Qc &q = md.qcs[k];
    st = VRNaddqconstr(env, lp, 0, static_cast<int>(q.ind.size()), 0.0, 'L', nullptr, nullptr, q.ind.data(),
                       q.ind.data(), q.val.data(), nullptr);
  }
  if (!st) {
    double t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    const auto w0 = std::chrono::steady_clock::now();
    st = VRNbaropt(env, lp);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    VRNgetdettime(env, &t1);
    r.ticks = t1 - t0;
  }
  r.status = st ? -st : VRNgetstat(env, lp);
  VRNgetobjval(env, lp, &r.objective);
  r.iterations = VRNgetbaritcnt(env, lp);
  const size_t at = log.text.rfind("Total non-zeros in factor = ");
  if (at != std::string::npos) r.factor_nz = std::atof(log.text.c_str() + at + 28);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

void print_line(const char *family, const char *method, int size, const Model &md, const Result &r, bool cones) {
  std::printf("%-10s %-5s %8d %8zu %8zu %9zu %8lld %6zu %5d %5d %9.3f %11.1f %12.0f %15.7e\n", family, method, size,
              md.obj.size(), md.rhs.size(), md.rind.size(), cones ? md.quad_nz() : 0LL, cones ? md.qcs.size() : 0,
              r.status, r.iterations, r.seconds, r.ticks, r.factor_nz, r.objective);
}

}  // namespace

int main(int argc, char **argv) {
  int threads = 1, steps = 6, base = 0;
  bool as_built = false;  // the models as generated, through presolve
  std::vector<std::string> only;
  for (int a = 1; a < argc; ++a) {
    if (!std::strcmp(argv[a], "--threads") && a + 1 < argc) threads = std::atoi(argv[++a]);
    else if (!std::strcmp(argv[a], "--sizes") && a + 1 < argc) steps = std::atoi(argv[++a]);
    else if (!std::strcmp(argv[a], "--base") && a + 1 < argc) base = std::atoi(argv[++a]);
    else if (!std::strcmp(argv[a], "--only") && a + 1 < argc) only.push_back(argv[++a]);
    else if (!std::strcmp(argv[a], "--as-built")) as_built = true;
    else {
      std::fprintf(stderr, "usage: bench_socp [--threads T] [--sizes S] [--base N] [--only FAMILY]... [--as-built]\n");
      return 2;
    }
  }
  struct Family {
    const char *name;
    int start;
    std::function<Model(int, unsigned)> make;
  };
  const std::vector<Family> families = {
      {"portfolio", 250, portfolio},
      {"norms", 250, norms},
      {"robust", 250, robust},
      {"lpcone", 500, [](int s, unsigned seed) { return lp_with_cone(s, seed, true); }},
  };
  std::printf("%-10s %-5s %8s %8s %8s %9s %8s %6s %5s %5s %9s %11s %12s %15s\n", "family", "bar", "size", "cols",
              "rows", "nz", "qnz", "cones", "st", "itn", "seconds", "ticks", "factor_nz", "objective");
  for (const Family &f : families) {
    bool run = only.empty();
    for (const std::string &o : only) run = run || o == f.name;
    if (!run) continue;
    std::vector<double> nz, secs, lp_secs, per_it, lp_per_it, ticks_it, lp_ticks_it;
    for (int s = 0, size = base > 0 ? base : f.start; s < steps; ++s, size *= 2) {
      Model md = f.make(size, 1000u + static_cast<unsigned>(s));
      if (!as_built) to_standard_form(md);
      const Result r = solve(md, threads, true, as_built);
      print_line(f.name, "cone", size, md, r, true);
      nz.push_back(static_cast<double>(md.rind.size() + md.quad_nz()));
      secs.push_back(r.seconds);
      per_it.push_back(r.iterations > 0 ? r.seconds / r.iterations : 0.0);
      ticks_it.push_back(r.iterations > 0 ? r.ticks / r.iterations : 0.0);
      if (!std::strcmp(f.name, "lpcone")) {
        const Model plain = lp_with_cone(size, 1000u + static_cast<unsigned>(s), false);
        const Result rl = solve(plain, threads, false, as_built);
        print_line(f.name, "lp", size, plain, rl, false);
        lp_secs.push_back(rl.seconds);
        lp_per_it.push_back(rl.iterations > 0 ? rl.seconds / rl.iterations : 0.0);
        lp_ticks_it.push_back(rl.iterations > 0 ? rl.ticks / rl.iterations : 0.0);
      }
      std::fflush(stdout);
    }
    const size_t k = secs.size();
    if (k >= 2 && secs[k - 2] > 0 && secs[k - 1] > 0)
      std::printf("%s: growth exponent of seconds over nonzeros (two largest sizes) %.2f\n", f.name,
                  std::log(secs[k - 1] / secs[k - 2]) / std::log(nz[k - 1] / nz[k - 2]));
    if (!lp_secs.empty() && lp_secs.back() > 0)
      std::printf("%s: cone barrier / LP barrier seconds at the largest size %.2f\n", f.name,
                  secs.back() / lp_secs.back());
    // Per iteration, in seconds and in ticks, at every size.
    for (size_t s = 0; s < lp_per_it.size(); ++s)
      if (lp_per_it[s] > 0 && lp_ticks_it[s] > 0)
        std::printf("%s: cone barrier / LP barrier per iteration at %.0f nonzeros: seconds %.2f, ticks %.2f\n",
                    f.name, nz[s], per_it[s] / lp_per_it[s], ticks_it[s] / lp_ticks_it[s]);
  }
  return 0;
}
