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
//
// Tests of one reduction run directly on a presolve record use the same
// model: setup_mip_record sets the record up as the MIP presolve does
// (column types, integer counts per row, activity bounds, on request the
// lattice record and the loaded row copy) with no reduction run.  Record
// checks the record's working model against the model as loaded by
// enumeration of the integer points; Fixture finishes the presolve and
// checks the presolved problem through crush and uncrush.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mip/presolve/road.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/record_int.h"
#include "presolve/records/edits.h"
#include "presolve/presolve.h"
#include "presolve/setup/setup.h"
#include "problem/model/problem_record.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace mipred {

inline Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
inline vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// A tiny mixed-integer model: min or max c'x over dense rows with the types
// given.
struct Model {
  int objsen = 1;                         // 1 minimize, -1 maximize
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;  // dense rows
  std::string sense;                      // 'L', 'G', 'E' or 'R' per row
  std::vector<double> rhs;
  std::string ctype;                      // one letter per column ('C', 'I', 'B')
  std::vector<double> rng;                // per row, an 'R' row's range (rhs to rhs + rng); empty: none
};
using TinyMip = Model;

// The model with the parts given.
inline TinyMip tiny(int objsen, std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
                    std::string ctype, std::vector<std::vector<double>> rows, std::string sense,
                    std::vector<double> rhs) {
  TinyMip t;
  t.objsen = objsen;
  t.obj = std::move(obj);
  t.lb = std::move(lb);
  t.ub = std::move(ub);
  t.ctype = std::move(ctype);
  t.rows = std::move(rows);
  t.sense = std::move(sense);
  t.rhs = std::move(rhs);
  return t;
}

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
    const double g = t.rng.empty() ? 0.0 : t.rng[i];
    const bool ok = t.sense[i] == 'L'   ? a <= t.rhs[i] + s
                    : t.sense[i] == 'G' ? a >= t.rhs[i] - s
                    : t.sense[i] == 'R' ? a >= std::min(t.rhs[i], t.rhs[i] + g) - s && a <= std::max(t.rhs[i], t.rhs[i] + g) + s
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

// The enumeration of the integer columns over a box (integer bounds; the
// continuous columns by an LP per assignment, presolve off): kind 0 no
// feasible point, 1 an optimum, 2 unbounded (an assignment's LP is), -1
// undecided (an LP ended otherwise).  points: every feasible assignment with
// its LP point, feasible in t within tol.
struct Enumeration {
  int kind = 0;
  double optimum = 0;
  std::vector<std::vector<double>> points;
};

inline Enumeration enumerate_integers(const TinyMip &t, const std::vector<double> &box_lb,
                                      const std::vector<double> &box_ub, double tol) {
  Enumeration r;
  const int n = static_cast<int>(t.obj.size());
  std::vector<int> ints;
  bool continuous = false;
  for (int j = 0; j < n; ++j) {
    if (t.ctype[j] == 'C') continuous = true;
    else ints.push_back(j);
  }
  // The LPs hold their rows to 1e-9 (the least feasibility tolerance): with
  // coefficients up to a thousand the default one lets an assignment's LP
  // gain visibly on its exact optimum.
  vtest::DenseModel lp(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, t.rng,
                       {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_SIMDISPLAY, 0}});
  VRNsetdblparam(lp.env, VRN_PARAM_EPRHS, 1e-9);
  // The same rows without costs: an LP that ends "infeasible or unbounded"
  // is unbounded when this one is feasible.
  vtest::DenseModel feas(t.objsen, std::vector<double>(n, 0.0), t.lb, t.ub, t.rows, t.sense, t.rhs, t.rng,
                         {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_SIMDISPLAY, 0}});
  VRNsetdblparam(feas.env, VRN_PARAM_EPRHS, 1e-9);
  std::vector<double> x(n, 0.0);
  // The LP status with the integer columns fixed at x (-1: no answer).
  auto solve_at = [&](vtest::DenseModel &m) {
    for (int j : ints) {
      char both = 'B';
      VRNchgbds(m.env, m.lp, 1, &j, &both, &x[j]);
    }
    return VRNlpopt(m.env, m.lp) != 0 ? -1 : VRNgetstat(m.env, m.lp);
  };
  std::function<bool(size_t)> walk = [&](size_t k) {
    if (k == ints.size()) {
      std::vector<double> p = x;
      if (continuous) {
        int stat = solve_at(lp);
        if (stat == 4) {
          const int fs = solve_at(feas);
          stat = fs == 1 ? 2 : fs;
        }
        if (stat == 3) return true;
        r.kind = stat == 2 ? 2 : stat == 1 ? r.kind : -1;
        if (stat != 1) return false;
        VRNgetx(lp.env, lp.lp, p.data(), 0, n - 1);
        for (int j : ints) p[j] = x[j];
      }
      if (!feasible_in(t, p, tol)) return true;
      const double z = objective_of(t, p);
      if (r.kind == 0 || t.objsen * z < t.objsen * r.optimum) r.optimum = z;
      r.kind = 1;
      r.points.push_back(p);
      return true;
    }
    const int j = ints[k];
    for (double v = std::ceil(box_lb[j] - 1e-9); v <= box_ub[j] + 1e-9; v += 1.0) {
      x[j] = v;
      if (!walk(k + 1)) return false;
    }
    return true;
  };
  walk(0);
  return r;
}

// The optimum by enumeration over the bounds of t.  points: every feasible
// assignment of the integer columns (with the continuous columns at an
// optimal LP point).
struct BruteForce {
  bool feasible = false;
  double optimum = 0;
  std::vector<std::vector<double>> points;
};

inline BruteForce brute_force(const TinyMip &t) {
  EXPECT_LE(std::count_if(t.ctype.begin(), t.ctype.end(), [](char c) { return c != 'C'; }), 12);
  const Enumeration e = enumerate_integers(t, t.lb, t.ub, 1e-6);
  EXPECT_TRUE(e.kind == 0 || e.kind == 1) << "the enumeration ended " << e.kind;
  BruteForce r;
  r.feasible = e.kind == 1;
  r.optimum = e.optimum;
  r.points = e.points;
  return r;
}

// A model of t loaded into its own environment (messages captured) with its
// column types.  With settings: the MIP log off, one thread, the settings
// applied (ready for a presolve or a solve).  Quiet: only the simplex display
// off (for tests that work on the presolve record alone).
struct Loaded : vtest::DenseModel {
  Loaded(const TinyMip &t, const std::function<void(VRNENVptr)> &settings)
      : vtest::DenseModel(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, t.rng) {
    EXPECT_EQ(VRNcopyctype(env, lp, t.ctype.c_str()), 0);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 1);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    if (settings) settings(env);
  }
  enum Quiet { quiet };
  Loaded(const TinyMip &t, Quiet)
      : vtest::DenseModel(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, t.rng, {{VRN_PARAM_SIMDISPLAY, 0}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, t.ctype.c_str()), 0);
  }
};

// The record of the loaded model lp set up as for a continuous model, with
// the column types the MIP presolve gives it (ctype, 'C' past its end) and
// nothing else of the mixed-integer fields; null when none was made.
inline PresolveRecord *setup_typed_record(Environment *env, vrnlp *lp, const std::string &ctype) {
  EXPECT_EQ(pre_setup_presolve(env, lp, 1, nullptr), 0);
  PresolveRecord *rec = lp->presolve;
  if (!rec) return nullptr;
  rec->col_type = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(rec->col_cap)));
  for (int j = 0; j < rec->col_cap; ++j) rec->col_type[j] = j < static_cast<int>(ctype.size()) ? ctype[j] : 'C';
  return rec;
}

// What setup_mip_record adds to the types and counts: a lattice record of
// plain integrality, the loaded row copy, and fields the reduction reads
// (set before the activity bounds and counts are computed).
struct RecordSetup {
  bool lattice = false;
  bool loaded_rows = false;
  std::function<void(PresolveRecord *)> fields;
};

// The presolve record of the loaded model lp as the MIP presolve sets it up
// (column types from ctype, 'C' past its end; integer counts per row;
// activity bounds; the quadratic constraints of a model that has them as
// cones), with no reduction run; null when none was made.
inline PresolveRecord *setup_mip_record(Environment *env, vrnlp *lp, const std::string &ctype,
                                        const RecordSetup &how = {}) {
  const int32_t probtype = lp->probtype;
  lp->probtype = lp_is_qcp(lp) ? LP_PROB_QCP : LP_PROB_LP;
  EXPECT_EQ(pre_setup_presolve(env, lp, VRN_ALG_DUAL, nullptr), 0);
  lp->probtype = probtype;
  PresolveRecord *rec = lp->presolve;
  if (!rec) return nullptr;
  rec->col_type = pre_alloc<char>(env, rec->col_cap);
  rec->row_int_count = pre_alloc<int>(env, rec->orig_rows);
  for (int j = 0; j < rec->orig_cols; ++j) rec->col_type[j] = j < static_cast<int>(ctype.size()) ? ctype[j] : 'C';
  if (how.lattice && !rec->vargcd) {
    EXPECT_EQ(pre_vargcd_create(env, rec->orig_cols, rec->col_type, &rec->vargcd), 0);
  }
  if (how.fields) how.fields(rec);
  if (how.loaded_rows) {
    EXPECT_EQ(pre_keep_loaded_rows(env, rec), 0);
  }
  pre_compute_row_activity_bounds(rec);
  pre_count_integer_columns_per_row(rec, rec->counter);
  return rec;
}

// The outcome of one presolve run on t.
struct PresolveRun {
  int status = -1;                   // pre_mip_presolve's status
  std::string text;                  // the messages of the run
  bool has_record = false;           // a record remained on the problem
  bool has_reduced = false;          // ... with a presolved problem
  int64_t rows_removed = 0, cols_removed = 0, bound_changes = 0, coefs_changed = 0, substitutions = 0;
  int64_t other_major = 0, binaries_made = 0, rows_added = 0;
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
    r.rows_added = rec->rows_added;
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

// Whole MIP solves of t, one per entry of settings: each reaches the optimum
// by enumeration with an incumbent feasible in the model as given (checked
// on the model here and on the loaded problem).  t must be feasible.
inline void expect_solves_reach_optimum(const TinyMip &t, const std::vector<std::function<void(VRNENVptr)>> &settings) {
  const BruteForce bf = brute_force(t);
  ASSERT_TRUE(bf.feasible);
  const int n = static_cast<int>(t.obj.size());
  for (size_t k = 0; k < settings.size(); ++k) {
    SCOPED_TRACE("settings " + std::to_string(k));
    vtest::DenseModel m(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {}, {{VRN_PARAM_MIPDISPLAY, 0}});
    ASSERT_EQ(VRNcopyctype(m.env, m.lp, t.ctype.c_str()), 0);
    if (settings[k]) settings[k](m.env);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, bf.optimum, 1e-9);
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, n - 1), 0);
    miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
    EXPECT_TRUE(c.feasible) << c.why;
    std::string why;
    EXPECT_TRUE(feasible_in(t, x, 1e-6, &why)) << why;
  }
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

// ---- Checks on the record's working model

// The model loaded and its record set up (the record is discarded with it).
struct Record {
  Model model;
  Loaded dm;
  PresolveRecord *rec = nullptr;
  explicit Record(const Model &m) : model(m), dm(m, Loaded::quiet) {
    vrnlp *l = lp();
    RecordSetup how;
    how.lattice = true;
    how.loaded_rows = true;
    how.fields = [l](PresolveRecord *r) {
      r->coeredind = 2;
      r->bndstrenind = 1;
      r->epint = 1e-5;
      r->derived_level = 0;
      r->row_names = l->data->rowname;
      r->col_names = l->data->colname;
    };
    rec = setup_mip_record(env(), l, m.ctype, how);
  }
  ~Record() {
    if (dm.lp) pre_discard_presolve(reinterpret_cast<Environment *>(dm.env), reinterpret_cast<vrnlp *>(dm.lp));
  }
  Environment *env() const { return reinterpret_cast<Environment *>(dm.env); }
  vrnlp *lp() const { return reinterpret_cast<vrnlp *>(dm.lp); }
  // The coefficient of column j in row i of the record's row-wise copy.
  double coef(int i, int j) const {
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k)
      if (rec->row_ind[k] == j) return rec->row_val[k];
    return 0;
  }
  // The coefficient in the column-wise copy (both copies must agree).
  double col_coef(int i, int j) const {
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k)
      if (rec->col_ind[k] == i) return rec->col_val[k];
    return 0;
  }
};

inline bool loaded_feasible(const Model &m, const std::vector<double> &x, double tol = 1e-9) {
  for (size_t j = 0; j < x.size(); ++j)
    if (x[j] < m.lb[j] - tol || x[j] > m.ub[j] + tol) return false;
  for (size_t i = 0; i < m.rows.size(); ++i) {
    double a = 0;
    for (size_t j = 0; j < x.size(); ++j) a += m.rows[i][j] * x[j];
    if (m.sense[i] == 'L' && a > m.rhs[i] + tol) return false;
    if (m.sense[i] == 'G' && a < m.rhs[i] - tol) return false;
    if (m.sense[i] == 'E' && std::fabs(a - m.rhs[i]) > tol) return false;
  }
  return true;
}

// Feasible in the record's working model: active columns within their bounds
// (and on their lattices), removed columns at their fixed bounds, and every
// active row within its sides over the active columns.
inline bool record_feasible(const PresolveRecord *rec, const std::vector<double> &x, double tol = 1e-9) {
  const int n = rec->orig_cols;
  for (int j = 0; j < n; ++j) {
    if (x[j] < rec->lb[j] - tol || x[j] > rec->ub[j] + tol) return false;
    const double s = pre_vargcd_step(rec->vargcd, j), o = pre_vargcd_offset(rec->vargcd, j);
    if (s > 0 && std::fabs((x[j] - o) / s - std::floor((x[j] - o) / s + 0.5)) > 1e-7) return false;
  }
  for (int i = 0; i < rec->orig_rows; ++i) {
    if (rec->row_active[i] < 0) continue;
    double a = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k)
      if (rec->col_active[rec->row_ind[k]] >= 0) a += rec->row_val[k] * x[rec->row_ind[k]];
    if (rec->row_lo[i] > -1e20 && a < rec->row_lo[i] - tol) return false;
    if (rec->row_hi[i] < 1e20 && a > rec->row_hi[i] + tol) return false;
  }
  return true;
}

// Calls f on every integer point of the box [lb, ub] (finite, small).
inline void for_each_point(const std::vector<double> &lb, const std::vector<double> &ub,
                           const std::function<void(const std::vector<double> &)> &f) {
  const size_t n = lb.size();
  std::vector<double> x(n);
  for (size_t j = 0; j < n; ++j) x[j] = std::ceil(lb[j] - 1e-9);
  for (;;) {
    f(x);
    size_t j = 0;
    while (j < n) {
      x[j] += 1;
      if (x[j] <= ub[j] + 1e-9) break;
      x[j] = std::ceil(lb[j] - 1e-9);
      ++j;
    }
    if (j == n) return;
  }
}

// The best loaded objective (minimisation form) over the integer points, or
// 1e75 when none is feasible.
inline double brute_force_optimum(const Model &m) {
  double best = 1e75;
  for_each_point(m.lb, m.ub, [&](const std::vector<double> &x) {
    if (!loaded_feasible(m, x)) return;
    double z = 0;
    for (size_t j = 0; j < x.size(); ++j) z += m.obj[j] * x[j];
    best = std::min(best, m.objsen * z);
  });
  return best;
}

// The same over the record's working model (its objective in minimisation
// form with its constant); removed columns are held at their lower bound.
inline double record_optimum(const PresolveRecord *rec, const Model &m) {
  double best = 1e75;
  for_each_point(m.lb, m.ub, [&](const std::vector<double> &x) {
    for (int j = 0; j < rec->orig_cols; ++j)
      if (rec->col_active[j] < 0 && x[j] != m.lb[j]) return;
    std::vector<double> y(x);
    for (int j = 0; j < rec->orig_cols; ++j)
      if (rec->col_active[j] < 0) y[j] = rec->lb[j];
    if (!record_feasible(rec, y)) return;
    double z = rec->offset;
    for (int j = 0; j < rec->orig_cols; ++j)
      if (rec->col_active[j] >= 0) z += rec->obj[j] * y[j];
    best = std::min(best, z);
  });
  return best;
}

// Every integer point feasible as loaded stays feasible in the record; with
// exact, the converse too (the reduction kept exactly the integer points).
inline void expect_points_kept(const PresolveRecord *rec, const Model &m, bool exact) {
  int lost = 0, gained = 0;
  for_each_point(m.lb, m.ub, [&](const std::vector<double> &x) {
    const bool a = loaded_feasible(m, x), b = record_feasible(rec, x);
    if (a && !b) ++lost;
    if (!a && b) ++gained;
  });
  EXPECT_EQ(lost, 0) << "integer points lost";
  if (exact) {
    EXPECT_EQ(gained, 0) << "integer points gained";
  }
}

// A random pure-integer model with n columns in [0, 1..3] and m rows.
inline Model random_model(unsigned seed, int n, int m, bool allow_equal) {
  unsigned s = seed * 2654435761u + 12345u;
  auto next = [&s]() {
    s = s * 1103515245u + 12345u;
    return (s >> 16) & 0x7fff;
  };
  Model md;
  md.objsen = 1;
  for (int j = 0; j < n; ++j) {
    md.lb.push_back(0);
    md.ub.push_back(1 + next() % 3);
    md.obj.push_back(static_cast<double>(static_cast<int>(next() % 11) - 5));
    md.ctype.push_back(md.ub.back() == 1 ? 'B' : 'I');
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n, 0.0);
    double maxact = 0;
    for (int j = 0; j < n; ++j)
      if (next() % 3 == 0) {
        row[j] = static_cast<double>(static_cast<int>(next() % 13) - 4) * (next() % 4 == 0 ? 0.5 : 1.0);
        maxact += std::fabs(row[j]) * md.ub[j];
      }
    const int kind = static_cast<int>(next() % (allow_equal ? 5 : 4));
    md.rows.push_back(row);
    md.sense.push_back(kind == 4 ? 'E' : kind % 2 ? 'G' : 'L');
    md.rhs.push_back(std::floor(maxact * (next() % 100) / 200.0 * 2) / 2 + (next() % 3 == 0 ? 0.3 : 0.0));
  }
  return md;
}

// ---- Checks of the presolved problem through crush and uncrush

// A model in the form the enumeration reads: columns with bounds and types,
// rows a'x between lo and hi.
struct Dense {
  int n = 0, m = 0;
  std::vector<double> lb, ub, obj;
  std::vector<std::vector<double>> a;  // [m][n]
  std::vector<double> lo, hi;
  double offset = 0;
};

inline Dense dense_of(const Model &md) {
  Dense d;
  d.n = static_cast<int>(md.obj.size());
  d.m = static_cast<int>(md.rows.size());
  d.lb = md.lb;
  d.ub = md.ub;
  d.obj = md.obj;
  for (double &c : d.obj) c *= md.objsen;
  d.a = md.rows;
  for (int i = 0; i < d.m; ++i) {
    const char s = md.sense[i];
    d.lo.push_back(s == 'L' ? -1e30 : md.rhs[i]);
    d.hi.push_back(s == 'G' ? 1e30 : md.rhs[i]);
  }
  return d;
}

inline bool feasible(const Dense &d, const std::vector<double> &x, double tol = 1e-6) {
  for (int j = 0; j < d.n; ++j)
    if (x[j] < d.lb[j] - tol || x[j] > d.ub[j] + tol) return false;
  for (int i = 0; i < d.m; ++i) {
    double v = 0;
    for (int j = 0; j < d.n; ++j) v += d.a[i][j] * x[j];
    const double t = tol * std::max(1.0, std::fabs(v));
    if (v < d.lo[i] - t || v > d.hi[i] + t) return false;
  }
  return true;
}

inline double value(const Dense &d, const std::vector<double> &x) {
  double v = d.offset;
  for (int j = 0; j < d.n; ++j) v += d.obj[j] * x[j];
  return v;
}

// Calls f on every integer point within the bounds (all columns integer).
inline void enumerate(const Dense &d, const std::function<void(const std::vector<double> &)> &f) {
  for_each_point(d.lb, d.ub, f);
}

// The optimum (minimisation form) over the feasible integer points; 1e75
// when there is none.
inline double brute_optimum(const Dense &d) {
  double best = 1e75;
  enumerate(d, [&](const std::vector<double> &x) {
    if (feasible(d, x)) best = std::min(best, value(d, x));
  });
  return best;
}

// The model loaded quietly, its record set up by setup() and discarded with it.
struct Fixture : Loaded {
  Model md;
  explicit Fixture(const Model &m) : Loaded(m, Loaded::quiet), md(m) {}
  ~Fixture() {
    if (lp && L(lp)->presolve) pre_discard_presolve(E(env), L(lp));
  }
  // The record as the MIP presolve sets it up, with a lattice record of
  // plain integrality when asked.
  PresolveRecord *setup(bool lattice = false) {
    RecordSetup how;
    how.lattice = lattice;
    return setup_mip_record(E(env), L(lp), md.ctype, how);
  }
  // Finishes the presolve, enumerates the presolved problem and uncrushes
  // each of its feasible points: each must be feasible in the original
  // model, and the best of them must reach the original optimum.
  void check_presolved_optimum() {
    PresolveRecord *rec = lp->presolve;
    ASSERT_NE(rec, nullptr);
    const int n0 = static_cast<int>(md.obj.size());
    // Types of the presolved columns, read before the finish.
    std::vector<char> wtype(rec->col_type, rec->col_type + rec->orig_cols);
    ASSERT_EQ(pre_finish_presolve(env, lp, rec), 0);
    rec = lp->presolve;
    if (!rec) return;  // nothing changed: the model is solved as it is
    const Dense orig = dense_of(md);
    const double want = brute_optimum(orig);
    double best = 1e75;
    int bad = 0;
    std::vector<double> x(n0);
    vrnlp *red = rec->reduced;
    if (!red) {
      ASSERT_EQ(post_uncrush_x(env, lp, x.data(), nullptr, n0), 0);
      if (feasible(orig, x)) best = value(orig, x);
      else ++bad;
    } else {
      const ProblemData *p = red->data;
      Dense d;
      d.n = p->ncols;
      d.m = p->nrows;
      d.lb.assign(p->lb, p->lb + d.n);
      d.ub.assign(p->ub, p->ub + d.n);
      d.obj.assign(d.n, 0);
      d.a.assign(d.m, std::vector<double>(d.n, 0));
      for (int k = 0; k < d.n; ++k)
        for (int64_t e = p->matbeg[k]; e < p->matbeg[k] + p->matcnt[k]; ++e) d.a[p->matind[e]][k] += p->matval[e];
      for (int i = 0; i < d.m; ++i) {
        const char s = p->sense[i];
        const double r = p->rhs[i], g = p->rngval ? p->rngval[i] : 0;
        d.lo.push_back(s == 'L' ? -1e30 : s == 'R' ? std::min(r, r + g) : r);
        d.hi.push_back(s == 'G' ? 1e30 : s == 'R' ? std::max(r, r + g) : r);
      }
      for (int j = 0; j < rec->orig_cols; ++j) {
        const int k = rec->maps.col_map[j];
        if (k >= 0 && k < d.n) {
          ASSERT_NE(wtype[j], 'C') << "the enumeration needs integer columns";
        }
      }
      enumerate(d, [&](const std::vector<double> &px) {
        if (!feasible(d, px)) return;
        EXPECT_EQ(post_uncrush_x(env, lp, x.data(), px.data(), n0), 0);
        if (!feasible(orig, x)) {
          ++bad;
          return;
        }
        best = std::min(best, value(orig, x));
      });
    }
    EXPECT_EQ(bad, 0) << "presolved points infeasible in the original model";
    EXPECT_NEAR(best, want, 1e-7);
  }
  // Every feasible point of the original model, crushed, is feasible in
  // the presolved problem (a primal reduction loses none).
  void check_points_kept() {
    PresolveRecord *rec = lp->presolve;
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(pre_finish_presolve(env, lp, rec), 0);
    rec = lp->presolve;
    if (!rec || !rec->reduced) return;
    vrnlp *red = rec->reduced;
    const ProblemData *p = red->data;
    const Dense orig = dense_of(md);
    std::vector<double> px(p->ncols);
    int lost = 0;
    enumerate(orig, [&](const std::vector<double> &x) {
      if (!feasible(orig, x)) return;
      EXPECT_EQ(post_crush_x(env, lp, x.data(), px.data()), 0);
      for (int k = 0; k < p->ncols; ++k)
        if (px[k] < p->lb[k] - 1e-6 || px[k] > p->ub[k] + 1e-6) {
          ++lost;
          return;
        }
      std::vector<double> act(p->nrows, 0);
      for (int k = 0; k < p->ncols; ++k)
        for (int64_t e = p->matbeg[k]; e < p->matbeg[k] + p->matcnt[k]; ++e) act[p->matind[e]] += p->matval[e] * px[k];
      for (int i = 0; i < p->nrows; ++i) {
        const char s = p->sense[i];
        const double r = p->rhs[i], g = p->rngval ? p->rngval[i] : 0;
        const double lo = s == 'L' ? -1e30 : s == 'R' ? std::min(r, r + g) : r;
        const double hi = s == 'G' ? 1e30 : s == 'R' ? std::max(r, r + g) : r;
        if (act[i] < lo - 1e-6 || act[i] > hi + 1e-6) {
          ++lost;
          return;
        }
      }
    });
    EXPECT_EQ(lost, 0) << "feasible points cut off by a primal reduction";
  }
};

}  // namespace mipred
