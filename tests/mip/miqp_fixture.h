// Convex mixed-integer QPs whose optimum the test finds itself, and the checks
// of a MIQP solution against the problem's own data.
//
// A generated MIQP is  optimise c'x + ½ x'Qx  over binary, general-integer
// (small ranges) and continuous columns, with
//   - pure integer rows (a few integer columns each, L or G), which decide on
//     their own whether an integer point is feasible;
//   - mixed rows (integer and bounded continuous columns, L, G or E), each
//     with a free continuous column of its own, so that every integer point
//     that passes the pure rows has a feasible continuous completion;
//   - Q = L Lᵀ with a nonzero diagonal in L (positive definite, so every
//     fixed QP has one optimum), times the objective sense.
// The optimum is the best over the integer points: each point that passes
// the pure rows fixes the integer columns, the fixed QP is solved by the QP
// simplex and its solution is judged by the KKT check of qp_fixtures.h (a
// convex QP's KKT point is its optimum), so the enumeration trusts no
// number it does not check.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../qp/qp_fixtures.h"
#include "virnolib.h"

namespace miqpfix {

using qpfix::kInf;
using qpfix::QpCase;

struct MiqpCase {
  QpCase qp;          // data (has_optimum false: the optimum is the enumeration's)
  std::string ctype;  // [n] 'B', 'I' or 'C'
  std::vector<int> pure_rows;  // rows over integer columns only
};

struct MiqpOptions {
  std::string name = "miqp";
  uint64_t seed = 1;
  int binaries = 4;
  int integers = 2;      // general integers in [lo, lo + 3]
  int continuous = 4;    // bounded continuous columns (the free ones of the mixed rows come on top)
  int pure_rows = 2;
  int mixed_rows = 3;
  int objsen = 1;
};

inline MiqpCase generate(const MiqpOptions &o) {
  qpfix::Rng r(o.seed);
  MiqpCase mc;
  QpCase &c = mc.qp;
  c.name = o.name;
  c.objsen = o.objsen;
  c.has_optimum = false;
  const int ni = o.binaries + o.integers;
  const int n = ni + o.continuous + o.mixed_rows;
  const int m = o.pure_rows + o.mixed_rows;
  c.n = n;
  c.m = m;
  c.lb.assign(n, 0);
  c.ub.assign(n, 0);
  mc.ctype.assign(n, 'C');
  for (int j = 0; j < n; ++j) {
    if (j < o.binaries) {
      mc.ctype[j] = 'B';
      c.ub[j] = 1;
    } else if (j < ni) {
      mc.ctype[j] = 'I';
      c.lb[j] = static_cast<double>(r.below(3) - 1);
      c.ub[j] = c.lb[j] + 3;
    } else if (j < ni + o.continuous) {
      c.lb[j] = r.range(-3, 0);
      c.ub[j] = c.lb[j] + r.range(1, 5);
    } else {
      c.lb[j] = -kInf;
      c.ub[j] = kInf;
    }
  }
  c.a.assign(n, {});
  c.rhs.assign(m, 0);
  c.rng.assign(m, 0);
  c.sense.assign(m, 'L');
  std::vector<std::vector<std::pair<int, double>>> rows(m);
  // Pure rows: a knapsack over two to four integer columns whose right-hand
  // side cuts some of the box off.
  for (int i = 0; i < o.pure_rows; ++i) {
    mc.pure_rows.push_back(i);
    const int k = std::min(ni, 2 + r.below(3));
    std::vector<int> cols;
    while (static_cast<int>(cols.size()) < k) {
      const int j = r.below(ni);
      if (std::find(cols.begin(), cols.end(), j) == cols.end()) cols.push_back(j);
    }
    double lo = 0, hi = 0;
    for (int j : cols) {
      const double a = static_cast<double>(1 + r.below(4)) * (r.chance(0.3) ? -1 : 1);
      rows[i].emplace_back(j, a);
      lo += std::min(a * c.lb[j], a * c.ub[j]);
      hi += std::max(a * c.lb[j], a * c.ub[j]);
    }
    const bool less = r.chance(0.6);
    c.sense[i] = less ? 'L' : 'G';
    c.rhs[i] = std::floor(lo + (hi - lo) * (less ? r.range(0.5, 0.8) : r.range(0.2, 0.5))) + 0.5;
  }
  // Mixed rows: integer and bounded continuous columns, and a free column of
  // the row's own.
  for (int t = 0; t < o.mixed_rows; ++t) {
    const int i = o.pure_rows + t;
    for (int k = 0; k < 2; ++k) rows[i].emplace_back(r.below(ni), r.signed_value(0.5, 3));
    if (o.continuous > 0) rows[i].emplace_back(ni + r.below(o.continuous), r.signed_value(0.5, 3));
    rows[i].emplace_back(ni + o.continuous + t, r.chance(0.5) ? 1.0 : -1.0);
    const double u = r.uniform();
    c.sense[i] = u < 0.4 ? 'L' : (u < 0.8 ? 'G' : 'E');
    c.rhs[i] = r.range(-4, 4);
  }
  std::vector<std::map<int, double>> acol(n);
  for (int i = 0; i < m; ++i)
    for (const auto &e : rows[i]) acol[e.first][i] += e.second;
  for (int j = 0; j < n; ++j)
    for (const auto &e : acol[j])
      if (e.second != 0) c.a[j].emplace_back(e.first, e.second);
  // Q = L Lᵀ, L lower triangular with its diagonal in [0.5, 1.5].
  std::vector<std::map<int, double>> l(n), q(n);
  for (int k = 0; k < n; ++k) {
    l[k][k] = r.range(0.5, 1.5);
    for (int t = 0; t < 2 && k + 1 < n; ++t) l[k][k + 1 + r.below(std::min(n - k - 1, 5))] = r.signed_value(0.2, 1.0);
  }
  for (int k = 0; k < n; ++k)
    for (const auto &ei : l[k])
      for (const auto &ej : l[k]) q[ej.first][ei.first] += ei.second * ej.second;
  c.q.assign(n, {});
  for (int j = 0; j < n; ++j)
    for (const auto &e : q[j])
      if (e.second != 0) c.q[j].emplace_back(e.first, o.objsen * e.second);
  c.obj.assign(n, 0);
  for (int j = 0; j < n; ++j) c.obj[j] = o.objsen * r.range(-6, 6);
  return mc;
}

// Loads the case as a MIQP (the column types after the data).
inline int load(VRNENVptr env, VRNLPptr lp, const MiqpCase &mc) {
  int st = qpfix::load(env, lp, mc.qp);
  if (!st) st = VRNcopyctype(env, lp, mc.ctype.c_str());
  return st;
}

inline bool passes_pure_rows(const MiqpCase &mc, const std::vector<double> &x) {
  const std::vector<double> act = mc.qp.activity(x);
  for (int i : mc.pure_rows) {
    const double b = mc.qp.rhs[i];
    if (mc.qp.sense[i] == 'L' && act[i] > b) return false;
    if (mc.qp.sense[i] == 'G' && act[i] < b) return false;
  }
  return true;
}

// The fixed QP of an integer point: the case with the integer columns fixed
// at their values in x.
inline QpCase fixed_qp(const MiqpCase &mc, const std::vector<double> &x) {
  QpCase f = mc.qp;
  f.name += "-fixed";
  for (int j = 0; j < f.n; ++j)
    if (mc.ctype[j] != 'C') f.lb[j] = f.ub[j] = std::round(x[j]);
  return f;
}

// Solves a continuous QP by the dual QP simplex; an optimal solution is
// judged by the KKT check (EXPECTed).  The solution status (-1 when the
// solve failed), *z the objective and *x the values of an optimal one.
inline int solve_qp(const QpCase &f, double *z, std::vector<double> *x = nullptr) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) return -1;
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetintparam(env, VRN_PARAM_QPMETHOD, 2);  // the dual QP simplex
  VRNLPptr lp = VRNcreateprob(env, &st, f.name.c_str());
  int status = -1;
  const int loaded = lp ? qpfix::load(env, lp, f) : -1;
  EXPECT_EQ(loaded, 0) << f.name;
  const int call = loaded == 0 ? VRNqpopt(env, lp) : -1;
  EXPECT_EQ(call, 0) << f.name;
  if (call == 0) {
    status = VRNgetstat(env, lp);
    qpfix::Solution s;
    if (status == VRN_STAT_OPTIMAL && qpfix::read_solution(env, lp, f, &s) == 0) {
      const qpfix::KktReport k = qpfix::check_kkt(f, s);
      EXPECT_TRUE(k.ok) << k.first;
      if (!k.ok) status = -1;
      *z = s.objval;
      if (x) *x = s.x;
    }
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return status;
}

// The same for a QP that must be feasible: false when it is not optimal or
// the check fails (the test has then already failed).
inline bool solve_checked(const QpCase &f, double *z, std::vector<double> *x = nullptr) {
  const int status = solve_qp(f, z, x);
  EXPECT_EQ(status, VRN_STAT_OPTIMAL) << f.name << ": every fixed QP of a point passing the pure rows is feasible";
  return status == VRN_STAT_OPTIMAL;
}

// The optimum of the MIQP over all integer points (minimisation terms:
// the best objsen·z); found false when no point passes the pure rows.
struct Enumerated {
  bool found = false;
  double z = 0;
  std::vector<double> x;
  int points = 0;  // integer points whose fixed QP was solved
};

inline Enumerated enumerate(const MiqpCase &mc) {
  Enumerated e;
  const QpCase &c = mc.qp;
  std::vector<int> ints;
  for (int j = 0; j < c.n; ++j)
    if (mc.ctype[j] != 'C') ints.push_back(j);
  std::vector<double> x(c.n, 0.0);
  for (int j : ints) x[j] = c.lb[j];
  while (true) {
    if (passes_pure_rows(mc, x)) {
      double z = 0;
      std::vector<double> sol;
      ++e.points;
      if (solve_checked(fixed_qp(mc, x), &z, &sol) && (!e.found || c.objsen * z < c.objsen * e.z)) {
        e.found = true;
        e.z = z;
        e.x = sol;
      }
    }
    size_t k = 0;
    for (; k < ints.size(); ++k) {
      const int j = ints[k];
      if (x[j] < c.ub[j]) {
        x[j] += 1;
        break;
      }
      x[j] = c.lb[j];
    }
    if (k == ints.size()) break;
  }
  return e;
}

// What a finished MIQP solve must show: the incumbent integral, inside the
// bounds and rows of the original, its objective the reported one, and its
// continuous part optimal for its integer point (no better completion: the
// fixed QP solved and KKT-checked by the test); returns the objective.
inline double expect_valid_incumbent(const MiqpCase &mc, const std::vector<double> &x, double objval,
                                     double tol = 1e-6) {
  const QpCase &c = mc.qp;
  EXPECT_EQ(static_cast<int>(x.size()), c.n);
  if (static_cast<int>(x.size()) != c.n) return objval;
  for (int j = 0; j < c.n; ++j) {
    if (mc.ctype[j] != 'C') {
      EXPECT_NEAR(x[j], std::round(x[j]), tol) << c.name << " x" << j << " integral";
    }
    if (c.lb[j] > -kInf) {
      EXPECT_GE(x[j], c.lb[j] - tol) << c.name << " x" << j;
    }
    if (c.ub[j] < kInf) {
      EXPECT_LE(x[j], c.ub[j] + tol) << c.name << " x" << j;
    }
  }
  const std::vector<double> act = c.activity(x);
  for (int i = 0; i < c.m; ++i) {
    const double s = tol * (1 + std::fabs(c.rhs[i]));
    if (c.sense[i] != 'G') {
      EXPECT_LE(act[i], c.rhs[i] + s) << c.name << " row " << i;
    }
    if (c.sense[i] != 'L') {
      EXPECT_GE(act[i], c.rhs[i] - s) << c.name << " row " << i;
    }
  }
  EXPECT_NEAR(c.objective(x), objval, tol * (1 + std::fabs(objval))) << c.name << ": the objective of x";
  double zf = 0;
  if (solve_checked(fixed_qp(mc, x), &zf)) {
    EXPECT_LE(c.objsen * (objval - zf), tol * (1 + std::fabs(zf))) << c.name << ": a better continuous completion";
  }
  return objval;
}

}  // namespace miqpfix
