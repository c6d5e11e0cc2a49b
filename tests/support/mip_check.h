// Checks of a MIP incumbent on the model as read: integrality of the integer
// columns within the integrality tolerance, every bound and every row within a
// feasibility tolerance, and the objective recomputed from the values.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace miptest {

// A small MIP given by dense rows and column types.
struct SmallMip {
  std::string name;
  int objsen;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  std::string ctype;
};

// Loads t into lp (rows in column-wise form, then the column types); true on
// success.
inline bool copy_small_mip(VRNENVptr env, VRNLPptr lp, const SmallMip &t) {
  const int n = static_cast<int>(t.obj.size()), m = static_cast<int>(t.rows.size());
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg.push_back(static_cast<int>(ind.size()));
    int c = 0;
    for (int i = 0; i < m; ++i) {
      const double a = t.rows[static_cast<size_t>(i)][static_cast<size_t>(j)];
      if (a != 0.0) {
        ind.push_back(i);
        val.push_back(a);
        ++c;
      }
    }
    cnt.push_back(c);
  }
  ind.push_back(0);
  val.push_back(0.0);
  return VRNcopylp(env, lp, n, m, t.objsen, t.obj.data(), t.rhs.data(), t.sense.c_str(), beg.data(), cnt.data(),
                   ind.data(), val.data(), t.lb.data(), t.ub.data(), nullptr) == 0 &&
         VRNcopyctype(env, lp, t.ctype.c_str()) == 0;
}

// An environment for an exact plain search of a small model: no display, the
// given threads in deterministic parallel mode, no cuts, no node heuristics
// and both gaps 0 (the search ends only when its tree is closed).
inline VRNENVptr open_plain_exact_env(int threads) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
  VRNsetintparam(env, VRN_PARAM_CUTPASS, -1);
  VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
  VRNsetdblparam(env, VRN_PARAM_EPGAP, 0.0);
  VRNsetdblparam(env, VRN_PARAM_EPAGAP, 0.0);
  return env;
}

// The optimum of t over the integer points of the box [lb, ub] (every column
// integer, finite bounds): false when no point is feasible.
inline bool enumerate_optimum(const SmallMip &t, const std::vector<double> &lb, const std::vector<double> &ub,
                              double *best) {
  const int n = static_cast<int>(t.obj.size());
  std::vector<double> x(n);
  bool found = false;
  std::function<void(int)> rec = [&](int j) {
    if (j == n) {
      for (size_t i = 0; i < t.rows.size(); ++i) {
        double a = 0;
        for (int k = 0; k < n; ++k) a += t.rows[i][k] * x[k];
        const char s = t.sense[i];
        if ((s == 'L' && a > t.rhs[i] + 1e-9) || (s == 'G' && a < t.rhs[i] - 1e-9) ||
            (s == 'E' && std::fabs(a - t.rhs[i]) > 1e-9))
          return;
      }
      double z = 0;
      for (int k = 0; k < n; ++k) z += t.obj[k] * x[k];
      if (!found || t.objsen * z < t.objsen * *best) *best = z;
      found = true;
      return;
    }
    for (double v = std::ceil(lb[j]); v <= std::floor(ub[j]); v += 1) {
      x[j] = v;
      rec(j + 1);
    }
  };
  rec(0);
  return found;
}

// The same over the model's own bounds.
inline bool enumerate_optimum(const SmallMip &t, double *best) { return enumerate_optimum(t, t.lb, t.ub, best); }

// A maximisation over n binaries with pseudo-random profits and m knapsack
// rows of pseudo-random weights, each row holding half its total weight; the
// empty knapsack is feasible.
inline SmallMip random_knapsack(int n, int m, uint64_t seed) {
  SmallMip t{"knapsack", -1, {}, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), {}, "", {}, ""};
  auto draw = [&seed](int lo, int hi) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + static_cast<int>((seed >> 33) % static_cast<uint64_t>(hi - lo + 1));
  };
  for (int j = 0; j < n; ++j) t.obj.push_back(draw(10, 60));
  for (int i = 0; i < m; ++i) {
    std::vector<double> row;
    double total = 0;
    for (int j = 0; j < n; ++j) {
      row.push_back(draw(5, 50));
      total += row.back();
    }
    t.rows.push_back(row);
    t.sense += 'L';
    t.rhs.push_back(std::floor(total / 2));
  }
  t.ctype.assign(static_cast<size_t>(n), 'B');
  return t;
}

// The optimum of a maximisation over binaries with 'L' rows, by a walk over
// all points in Gray-code order (one column flips per step).
inline double binary_optimum(const SmallMip &t) {
  const int n = static_cast<int>(t.obj.size()), m = static_cast<int>(t.rows.size());
  std::vector<double> act(static_cast<size_t>(m), 0.0);
  std::vector<int> x(static_cast<size_t>(n), 0);
  double z = 0, best = 0;   // the empty point is feasible
  for (uint64_t k = 1; k < (uint64_t{1} << n); ++k) {
    const int j = __builtin_ctzll(k);
    const double d = x[j] ? -1.0 : 1.0;
    x[j] ^= 1;
    z += d * t.obj[j];
    bool feasible = true;
    for (int i = 0; i < m; ++i) {
      act[i] += d * t.rows[i][j];
      feasible = feasible && act[i] <= t.rhs[i];
    }
    if (feasible && z > best) best = z;
  }
  return best;
}

// A MIPLIB 3 model read into its own environment, the MIP log off, one
// thread (the tests run side by side; at the default thread count every
// search would use all cores); settings applied before the read (the parallel
// tests set their thread count there), then the read's status in `read`.
struct MiplibModel {
  // The model of the shared set (miplib3 or miplib2017), read after the
  // settings: display off and one thread unless they say otherwise.
  explicit MiplibModel(const std::string &name, const std::function<void(VRNENVptr)> &settings = {},
                       const std::string &set = "miplib3") {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    if (settings) settings(env);
    lp = VRNcreateprob(env, &st, name.c_str());
    read = VRNreadcopyprob(env, lp, vtest::shared_model(set + "/" + name + ".mps.gz").c_str(), nullptr);
  }
  ~MiplibModel() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  MiplibModel(const MiplibModel &) = delete;
  MiplibModel &operator=(const MiplibModel &) = delete;
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  int read = -1;
};

struct IncumbentCheck {
  bool feasible = false;   // every condition holds
  double objective = 0;    // objective at x (sense as the model's, constant included)
  std::string why;         // the first condition that failed
};

// x is checked on the problem's own data (columns, rows, bounds, types).
inline IncumbentCheck check_incumbent(VRNENVptr env, VRNLPptr lp, const std::vector<double> &x, double epint,
                                      double tol = 1e-6) {
  IncumbentCheck r;
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  if (static_cast<int>(x.size()) != n) {
    r.why = "wrong length";
    return r;
  }
  std::vector<double> lb(n), ub(n), obj(n), rhs(std::max(m, 1)), rng(std::max(m, 1), 0.0), act(std::max(m, 1), 0.0);
  std::vector<char> ctype(n, 'C'), sense(std::max(m, 1));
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
  std::vector<int> beg(n + 1), ind(std::max(nz, 1));
  std::vector<double> val(std::max(nz, 1));
  int got = 0, surplus = 0;
  EXPECT_EQ(VRNgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), std::max(nz, 1), &surplus, 0, n - 1), 0);
  beg[n] = got;
  double z = 0;
  VRNgetobjoffset(env, lp, &z);
  for (int j = 0; j < n; ++j) {
    const double v = x[j];
    z += obj[j] * v;
    if (v < lb[j] - tol || v > ub[j] + tol) {
      r.why = "bound of column " + std::to_string(j);
      return r;
    }
    if (ctype[j] == 'B' || ctype[j] == 'I') {
      if (std::fabs(v - std::round(v)) > epint) {
        r.why = "integrality of column " + std::to_string(j);
        return r;
      }
    }
    for (int k = beg[j]; k < beg[j + 1]; ++k) act[ind[k]] += val[k] * v;
  }
  for (int i = 0; i < m; ++i) {
    const double a = act[i], b = rhs[i];
    const double scale = tol * std::max(1.0, std::fabs(b));
    bool ok = true;
    switch (sense[i]) {
      case 'L': ok = a <= b + scale; break;
      case 'G': ok = a >= b - scale; break;
      case 'E': ok = std::fabs(a - b) <= scale; break;
      case 'R': {
        const double lo = std::min(b, b + rng[i]), hi = std::max(b, b + rng[i]);
        ok = a >= lo - scale && a <= hi + scale;
        break;
      }
      default: ok = false;
    }
    if (!ok) {
      r.why = "row " + std::to_string(i);
      return r;
    }
  }
  r.objective = z;
  r.feasible = true;
  return r;
}

// The incumbent of lp after a MIP optimization (empty without one).
inline std::vector<double> incumbent_x(VRNENVptr env, VRNLPptr lp) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<double> x(n);
  if (n == 0 || VRNgetx(env, lp, x.data(), 0, n - 1) != 0) return {};
  return x;
}

// The answer of a MIP solve that may have stopped early, checked against the
// known optimum (minimisation or maximisation as the model says): the best
// bound is not beyond the optimum, an incumbent passes check_incumbent on the
// model as read (integrality tolerance EPINT, at least 1e-5) and is no better
// than the optimum, an optimal end has the optimum and an incumbent, and no
// feasible model ends infeasible (103, 119).  The tolerance is 1e-6 relative.
inline void expect_answer_within_optimum(VRNENVptr env, VRNLPptr lp, double optimum) {
  const int status = VRNgetstat(env, lp);
  const double sense = VRNgetobjsen(env, lp);
  const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
  EXPECT_NE(status, 103);
  EXPECT_NE(status, 119);
  double bound = 0;
  if (VRNgetbestobjval(env, lp, &bound) == 0) {
    EXPECT_LE(sense * bound, sense * optimum + tol) << "status " << status;
  }
  const std::vector<double> x = incumbent_x(env, lp);
  if (x.empty()) {
    EXPECT_NE(status, 101);
    return;
  }
  double epint = 1e-5;
  VRNgetdblparam(env, VRN_PARAM_EPINT, &epint);
  const IncumbentCheck check = check_incumbent(env, lp, x, std::max(epint, 1e-5));
  EXPECT_TRUE(check.feasible) << check.why;
  EXPECT_GE(sense * check.objective, sense * optimum - tol);
  if (status == 101) {
    EXPECT_NEAR(check.objective, optimum, tol);
  }
}

// The MIP solve of the MIPLIB model m (read with its settings) checked
// against the known optimum of `name` in optima.tsv: it ends optimal at the
// optimum or within the relative gap tolerance, with no incumbent better than
// the optimum and no bound beyond it, and the incumbent passes check_incumbent
// (integrality tolerance the EPINT parameter, at least epint_floor) with the
// objective reported.  The solution status goes to *status when given.
inline void expect_known_optimum(MiplibModel &m, const std::string &name, int *status = nullptr,
                                 double epint_floor = 0) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int st = VRNgetstat(m.env, m.lp);
  if (status) *status = st;
  const double sense = VRNgetobjsen(m.env, m.lp);
  const double scale = std::max(1.0, std::fabs(optimum));
  double bound = 0;
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  // The bound is checked before the status, so a wrong end still reports it.
  EXPECT_LE(sense * bound, sense * optimum + 1e-6 * scale) << st;
  ASSERT_TRUE(st == 101 || st == 102) << st;
  double z = 0, epgap = 0, epint = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  VRNgetdblparam(m.env, VRN_PARAM_EPGAP, &epgap);
  VRNgetdblparam(m.env, VRN_PARAM_EPINT, &epint);
  EXPECT_GE(sense * z, sense * optimum - 1e-6 * scale);
  if (st == 101) {
    EXPECT_NEAR(z, optimum, 1e-6 * scale);
  } else {
    EXPECT_LE(std::fabs(z - optimum), epgap * std::max(std::fabs(z), 1e-10) + 1e-6 * scale);
    // 102 says the gap closed: the proven bound must lie within the relative
    // or the absolute gap tolerance of the incumbent.
    double epagap = 0;
    VRNgetdblparam(m.env, VRN_PARAM_EPAGAP, &epagap);
    const double gap = std::fabs(z - bound);
    EXPECT_TRUE(gap <= epgap * (1e-10 + std::fabs(z)) + 1e-9 * scale || gap <= epagap + 1e-9 * scale)
        << "incumbent " << z << " bound " << bound;
  }
  const auto x = incumbent_x(m.env, m.lp);
  ASSERT_FALSE(x.empty());
  const IncumbentCheck check = check_incumbent(m.env, m.lp, x, std::max(epint, epint_floor));
  EXPECT_TRUE(check.feasible) << check.why;
  EXPECT_NEAR(check.objective, z, 1e-6 * scale);
}

// The known optimal solution of the shared MIPLIB model `name`, read from its
// solution file and placed on the columns of lp (a column the file leaves out
// is 0); empty when the file is missing.  The names in the file that are no
// column of lp go to *unknown when it is given and are skipped otherwise.
inline std::vector<double> known_solution(VRNENVptr env, VRNLPptr lp, const std::string &name,
                                          std::vector<std::string> *unknown = nullptr) {
  const std::string path = vtest::shared_model("miplib3/solutions/" + name + ".sol.gz");
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return {};
  std::vector<double> x(VRNgetnumcols(env, lp), 0.0);
  char line[512];
  while (gzgets(f, line, sizeof line)) {
    if (line[0] == '#') continue;
    std::istringstream is(line);
    std::string col;
    double v = 0;
    if (!(is >> col >> v)) continue;
    int j = -1;
    if (VRNgetcolindex(env, lp, col.c_str(), &j) == 0 && j >= 0) {
      x[j] = v;
    } else if (unknown) {
      unknown->push_back(col);
    }
  }
  gzclose(f);
  return x;
}

// The names of a list joined for a failure message.
inline std::string joined(const std::vector<std::string> &names) {
  std::string s;
  for (const std::string &n : names) s += (s.empty() ? "" : " ") + n;
  return s;
}

// A known solution x of the MIPLIB model `name` checked on lp as read: the
// integer columns integral within tol, bounds and rows within 1e-6, and its
// objective the optimum of optima.tsv within tol relative (at least 1).
inline ::testing::AssertionResult at_known_optimum(VRNENVptr env, VRNLPptr lp, const std::string &name,
                                                   const std::vector<double> &x, double tol) {
  double optimum = 0;
  if (!vtest::known_optimum("miplib3", name, &optimum))
    return ::testing::AssertionFailure() << name << ": no known optimum";
  const IncumbentCheck check = check_incumbent(env, lp, x, tol, 1e-6);
  if (!check.feasible) return ::testing::AssertionFailure() << name << ": " << check.why;
  const double diff = std::fabs(check.objective - optimum);
  if (!(diff <= tol * std::max(1.0, std::fabs(optimum))))
    return ::testing::AssertionFailure() << name << ": objective " << check.objective << " against the optimum "
                                         << optimum;
  return ::testing::AssertionSuccess();
}

// The log of a deterministic parallel solve at `threads` threads (more than
// one) names the mode, and, when the search went past the root (nodes > 1),
// the parallel branch-and-cut section of the summary.
inline void expect_parallel_search_log(const std::string &log, int threads, long long nodes) {
  EXPECT_NE(log.find("Parallel mode: deterministic, using up to " + std::to_string(threads) + " threads.\n"),
            std::string::npos)
      << log;
  if (nodes > 1) {
    EXPECT_NE(log.find("Parallel b&c, " + std::to_string(threads) + " threads:\n"), std::string::npos) << log;
  }
}

// Gives every integer column of the problem an entry of the priority order:
// priority 1 and the given branching direction (1 up, -1 down).
inline void order_every_integer(VRNENVptr env, VRNLPptr lp, int direction) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<char> types(static_cast<size_t>(std::max(n, 1)));
  ASSERT_EQ(VRNgetctype(env, lp, types.data(), 0, n - 1), 0);
  std::vector<int> idx, pri, dir;
  for (int j = 0; j < n; ++j) {
    if (types[static_cast<size_t>(j)] == 'C') continue;
    idx.push_back(j);
    pri.push_back(1);
    dir.push_back(direction);
  }
  ASSERT_EQ(VRNcopyorder(env, lp, static_cast<int>(idx.size()), idx.data(), pri.data(), dir.data()), 0);
}

// The results channel seen line by line while a run prints: `log_lines<W>` is
// a channel destination that hands each complete line of the log to the
// watcher's `line` member, the watcher keeping the unfinished rest in its
// `pending` string.
template <class W> void log_lines(void *handle, const char *text) {
  auto *w = static_cast<W *>(handle);
  w->pending += text;
  for (size_t p; (p = w->pending.find('\n')) != std::string::npos;) {
    w->line(w->pending.substr(0, p));
    w->pending.erase(0, p + 1);
  }
}

// Runs the MIP optimizer with the node log handed to the watcher line by line
// (`log_lines`); returns the optimizer's status, or -1 when the results
// channel cannot be had.
template <class W> int mipopt_watching_log(VRNENVptr env, VRNLPptr lp, W *watcher) {
  VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
  if (VRNgetchannels(env, &results, &warning, &error, &log) != 0) return -1;
  if (VRNaddfuncdest(env, results, watcher, log_lines<W>) != 0) return -1;
  const int status = VRNmipopt(env, lp);
  VRNdelfuncdest(env, results, watcher, log_lines<W>);
  return status;
}

}  // namespace miptest

namespace miptest {

// A start of a problem read through the API: entries, effort level, name.
struct Start {
  std::vector<int> ind;
  std::vector<double> val;
  int effort = -9;
  std::string name;
};

inline std::vector<Start> starts_of(VRNENVptr env, VRNLPptr lp) {
  std::vector<Start> out;
  const int count = VRNgetnummipstarts(env, lp);
  const int n = VRNgetnumcols(env, lp);
  for (int i = 0; i < count; ++i) {
    Start s;
    int nz = 0, beg = 0, surplus = 0;
    s.ind.resize(static_cast<size_t>(n));
    s.val.resize(static_cast<size_t>(n));
    EXPECT_EQ(VRNgetmipstarts(env, lp, &nz, &beg, s.ind.data(), s.val.data(), &s.effort, n, &surplus, i, i), 0);
    s.ind.resize(static_cast<size_t>(nz));
    s.val.resize(static_cast<size_t>(nz));
    char *p = nullptr;
    char buf[64];
    int sur = 0;
    if (VRNgetmipstartname(env, lp, &p, buf, sizeof buf, &sur, i, i) == 0) s.name = p;
    out.push_back(s);
  }
  return out;
}

}  // namespace miptest
