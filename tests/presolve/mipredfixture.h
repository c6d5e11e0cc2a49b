// The fixture of the mixed-integer reduction tests: a tiny model given by
// dense rows, its optimum by enumeration of the integer columns (at most 12,
// finite bounds; continuous columns by an LP per assignment), one presolve
// run with the settings of a table row (the record's counters and the
// messages kept), a MIP solve through presolve and postsolve whose incumbent
// is checked on the model as given, and the survival of every feasible point
// of the enumeration through the crush into the presolved problem.
//
// A test file of a reduction adds its rows to a table of ReductionCase and
// runs check_reduction on each (see test_mipreductions.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mip/mippresolve.h"
#include "presolve/preadv.h"
#include "presolve/presolve.h"
#include "problem/lprecord.h"
#include "test_support.h"
#include "virnolib.h"

namespace mipred {

inline Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
inline vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// A tiny mixed-integer model.
struct TinyMip {
  int objsen = 1;                         // 1 minimize, -1 maximize
  std::vector<double> obj, lb, ub;
  std::string ctype;                      // one letter per column ('C', 'I', 'B')
  std::vector<std::vector<double>> rows;  // dense rows
  std::string sense;                      // 'L', 'G', 'E' per row
  std::vector<double> rhs;
};

// x in t: bounds, rows (tol scaled by the side), integrality (1e-5).
inline bool feasible_in(const TinyMip &t, const std::vector<double> &x, double tol = 1e-6, std::string *why = nullptr) {
  auto fail = [&](const std::string &w) {
    if (why) *why = w;
    return false;
  };
  const int n = static_cast<int>(t.obj.size());
  if (static_cast<int>(x.size()) != n) return fail("length");
  for (int j = 0; j < n; ++j) {
    if (x[j] < t.lb[j] - tol || x[j] > t.ub[j] + tol) return fail("bound of column " + std::to_string(j));
    if (t.ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5)
      return fail("integrality of column " + std::to_string(j));
  }
  for (size_t i = 0; i < t.rows.size(); ++i) {
    double a = 0;
    for (int j = 0; j < n; ++j) a += t.rows[i][j] * x[j];
    const double s = tol * std::max(1.0, std::fabs(t.rhs[i]));
    const bool ok = t.sense[i] == 'L' ? a <= t.rhs[i] + s : t.sense[i] == 'G' ? a >= t.rhs[i] - s
                                                                              : std::fabs(a - t.rhs[i]) <= s;
    if (!ok) return fail("row " + std::to_string(i));
  }
  return true;
}

inline double objective_of(const TinyMip &t, const std::vector<double> &x) {
  double z = 0;
  for (size_t j = 0; j < x.size(); ++j) z += t.obj[j] * x[j];
  return z;
}

// The optimum by enumeration.  points: every feasible assignment of the
// integer columns (with the continuous columns at an optimal LP point).
struct BruteForce {
  bool feasible = false;
  double optimum = 0;
  std::vector<std::vector<double>> points;
};

inline BruteForce brute_force(const TinyMip &t) {
  BruteForce r;
  const int n = static_cast<int>(t.obj.size());
  std::vector<int> ints;
  bool continuous = false;
  for (int j = 0; j < n; ++j) {
    if (t.ctype[j] == 'C') continuous = true;
    else ints.push_back(j);
  }
  EXPECT_LE(ints.size(), 12u);
  // The LP over the continuous columns, integers fixed by their bounds.
  vtest::DenseModel lp(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs);
  std::vector<double> x(n);
  for (int j = 0; j < n; ++j) x[j] = t.lb[j];
  std::function<void(size_t)> walk = [&](size_t k) {
    if (k == ints.size()) {
      std::vector<double> p = x;
      if (continuous) {
        for (int j : ints) {
          char both = 'B';
          VRNchgbds(lp.env, lp.lp, 1, &j, &both, &x[j]);
        }
        if (VRNlpopt(lp.env, lp.lp) != 0 || VRNgetstat(lp.env, lp.lp) != 1) return;
        VRNgetx(lp.env, lp.lp, p.data(), 0, n - 1);
        for (int j : ints) p[j] = x[j];
      }
      if (!feasible_in(t, p)) return;
      const double z = objective_of(t, p);
      if (!r.feasible || t.objsen * z < t.objsen * r.optimum) r.optimum = z;
      r.feasible = true;
      r.points.push_back(p);
      return;
    }
    const int j = ints[k];
    for (double v = std::ceil(t.lb[j] - 1e-9); v <= t.ub[j] + 1e-9; v += 1.0) {
      x[j] = v;
      walk(k + 1);
    }
    x[j] = t.lb[j];
  };
  walk(0);
  return r;
}

// A model of t loaded into its own environment (messages captured), the MIP
// log off, the settings applied.
struct Loaded : vtest::DenseModel {
  Loaded(const TinyMip &t, const std::function<void(VRNENVptr)> &settings)
      : vtest::DenseModel(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs) {
    EXPECT_EQ(VRNcopyctype(env, lp, t.ctype.c_str()), 0);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 1);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    if (settings) settings(env);
  }
};

// The outcome of one presolve run on t.
struct PresolveRun {
  int status = -1;                   // pre_mip_presolve's status
  std::string text;                  // the messages of the run
  bool has_record = false;           // a record remained on the problem
  bool has_reduced = false;          // ... with a presolved problem
  int64_t rows_removed = 0, cols_removed = 0, bound_changes = 0, coefs_changed = 0, substitutions = 0;
  int64_t other_major = 0, binaries_made = 0;
  int reduced_rows = 0, reduced_cols = 0;
  int points_lost = 0;               // enumeration points whose crush is infeasible in the presolved problem
};

// Feasibility of a presolved point in the presolved problem (bounds, rows, integrality).
inline bool feasible_in_problem(VRNENVptr env, VRNLPptr lp, const std::vector<double> &x, double tol = 1e-6) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> lb(n), ub(n), rhs(std::max(m, 1)), rng(std::max(m, 1), 0.0), act(std::max(m, 1), 0.0);
  std::vector<char> ctype(n, 'C'), sense(std::max(m, 1));
  if (n > 0) {
    VRNgetlb(env, lp, lb.data(), 0, n - 1);
    VRNgetub(env, lp, ub.data(), 0, n - 1);
    VRNgetctype(env, lp, ctype.data(), 0, n - 1);
  }
  if (m > 0) {
    VRNgetrhs(env, lp, rhs.data(), 0, m - 1);
    VRNgetsense(env, lp, sense.data(), 0, m - 1);
    VRNgetrngval(env, lp, rng.data(), 0, m - 1);
  }
  for (int j = 0; j < n; ++j) {
    if (x[j] < lb[j] - tol || x[j] > ub[j] + tol) return false;
    if ((ctype[j] == 'B' || ctype[j] == 'I') && std::fabs(x[j] - std::round(x[j])) > 1e-5) return false;
    int cnt = 0, surplus = 0, beg[2] = {0, 0};
    std::vector<int> ind(std::max(m, 1));
    std::vector<double> val(std::max(m, 1));
    VRNgetcols(env, lp, &cnt, beg, ind.data(), val.data(), std::max(m, 1), &surplus, j, j);
    for (int k = 0; k < cnt; ++k) act[ind[k]] += val[k] * x[j];
  }
  for (int i = 0; i < m; ++i) {
    const double s = tol * std::max(1.0, std::fabs(rhs[i]));
    bool ok = true;
    switch (sense[i]) {
      case 'L': ok = act[i] <= rhs[i] + s; break;
      case 'G': ok = act[i] >= rhs[i] - s; break;
      case 'E': ok = std::fabs(act[i] - rhs[i]) <= s; break;
      case 'R': ok = act[i] >= std::min(rhs[i], rhs[i] + rng[i]) - s && act[i] <= std::max(rhs[i], rhs[i] + rng[i]) + s;
    }
    if (!ok) return false;
  }
  return true;
}

// Presolves t with the settings; with points, each is crushed into the
// presolved problem and checked there (a primal reduction keeps them all).
inline PresolveRun presolve_once(const TinyMip &t, const std::function<void(VRNENVptr)> &settings,
                                 const std::vector<std::vector<double>> *points = nullptr) {
  PresolveRun r;
  Loaded m(t, settings);
  reinterpret_cast<Environment *>(m.env)->mip_params->aux_word = 1;  // presolve messages on
  r.status = pre_mip_presolve(E(m.env), L(m.lp), 0, nullptr);
  r.text = m.out.text;
  const PresolveRecord *rec = L(m.lp)->presolve;
  r.has_record = rec != nullptr;
  if (rec) {
    r.rows_removed = rec->rows_removed;
    r.cols_removed = rec->cols_removed;
    r.bound_changes = rec->bound_changes;
    r.coefs_changed = rec->coefs_changed;
    r.substitutions = rec->substitutions;
    r.other_major = pre_other_major(rec);
    r.binaries_made = rec->binaries_made;
    vrnlp *red = nullptr;
    pre_get_presolved_problem(E(m.env), L(m.lp), &red);
    r.has_reduced = red != nullptr;
    if (red) {
      auto *R = reinterpret_cast<VRNLPptr>(red);
      r.reduced_rows = VRNgetnumrows(m.env, R);
      r.reduced_cols = VRNgetnumcols(m.env, R);
      if (points)
        for (const auto &p : *points) {
          std::vector<double> prex(std::max(r.reduced_cols, 1), 0.0);
          if (post_crush_x_mip(E(m.env), L(m.lp), p.data(), prex.data()) != 0 ||
              !feasible_in_problem(m.env, R, prex))
            ++r.points_lost;
        }
    }
    pre_discard_presolve(E(m.env), L(m.lp));
  }
  return r;
}

// The MIP solve of t through presolve and postsolve.
struct SolveRun {
  int status = -1;        // VRNmipopt's return
  int stat = 0;           // solution status
  double objective = 0;
  std::vector<double> x;  // the incumbent (empty without one)
};

inline SolveRun solve(const TinyMip &t, const std::function<void(VRNENVptr)> &settings) {
  SolveRun r;
  Loaded m(t, settings);
  r.status = VRNmipopt(m.env, m.lp);
  r.stat = VRNgetstat(m.env, m.lp);
  if (VRNgetobjval(m.env, m.lp, &r.objective) == 0) {
    r.x.assign(t.obj.size(), 0.0);
    if (VRNgetx(m.env, m.lp, r.x.data(), 0, static_cast<int>(t.obj.size()) - 1) != 0) r.x.clear();
  }
  return r;
}

// One row of a reduction table: the model, the settings that switch the
// reduction on, and the test that it fired.
struct ReductionCase {
  std::string name;
  TinyMip model;
  std::function<void(VRNENVptr)> settings;
  std::function<bool(const PresolveRun &)> fired;
  bool primal = true;     // a primal reduction keeps every feasible point
};

// The checks of one row: it fires, the optimum through presolve equals the
// enumeration's (or both find the model infeasible), the postsolved point is
// feasible in the model as given, and a primal reduction loses no point.
inline void check_reduction(const ReductionCase &c) {
  SCOPED_TRACE(c.name);
  const BruteForce bf = brute_force(c.model);
  const PresolveRun pr = presolve_once(c.model, c.settings);
  EXPECT_TRUE(c.fired(pr)) << pr.text;
  if (c.primal) {
    // With the primal reductions alone (the dual ones may drop points that
    // are not optimal), every feasible point survives the crush.
    const auto settings = c.settings;
    const PresolveRun pp = presolve_once(c.model, [settings](VRNENVptr env) {
      if (settings) settings(env);
      VRNsetintparam(env, VRN_PARAM_REDUCE, 1);
    }, &bf.points);
    if (pp.status == 0) {
      EXPECT_EQ(pp.points_lost, 0) << pp.text;
    }
  }
  const SolveRun sr = solve(c.model, c.settings);
  ASSERT_EQ(sr.status, 0);
  if (!bf.feasible) {
    EXPECT_TRUE(sr.stat == 103 || sr.stat == 119) << sr.stat;
    return;
  }
  ASSERT_EQ(sr.stat, 101) << pr.text;
  EXPECT_NEAR(sr.objective, bf.optimum, 1e-6 * std::max(1.0, std::fabs(bf.optimum)));
  std::string why;
  EXPECT_TRUE(feasible_in(c.model, sr.x, 1e-6, &why)) << why;
  EXPECT_NEAR(objective_of(c.model, sr.x), bf.optimum, 1e-6 * std::max(1.0, std::fabs(bf.optimum)));
}

// A random tiny model: n columns (the first `ints` integer with bounds in
// [-2, 3]), m rows of small integer coefficients, sides near the activity of
// a random point (so most models are feasible).
inline TinyMip random_tiny_mip(uint32_t seed, int n, int ints, int m) {
  std::mt19937 g(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  TinyMip t;
  t.objsen = pick(0, 1) ? 1 : -1;
  std::vector<double> p(n);
  for (int j = 0; j < n; ++j) {
    const bool integer = j < ints;
    t.ctype.push_back(integer ? (pick(0, 2) == 0 ? 'B' : 'I') : 'C');
    double l = t.ctype[j] == 'B' ? 0 : pick(-2, 1), u = t.ctype[j] == 'B' ? 1 : l + pick(0, 3);
    t.lb.push_back(l);
    t.ub.push_back(u);
    t.obj.push_back(pick(-5, 5));
    p[j] = integer ? pick(static_cast<int>(l), static_cast<int>(u)) : l + (u - l) * 0.5;
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n, 0.0);
    double a = 0;
    for (int j = 0; j < n; ++j) {
      if (pick(0, 2) == 0) continue;
      row[j] = pick(-4, 4);
      a += row[j] * p[j];
    }
    const int s = pick(0, 4);
    t.sense.push_back(s < 2 ? 'L' : s < 4 ? 'G' : 'E');
    t.rhs.push_back(t.sense.back() == 'L' ? a + pick(0, 2) : t.sense.back() == 'G' ? a - pick(0, 2) : a);
    t.rows.push_back(row);
  }
  return t;
}

}  // namespace mipred
