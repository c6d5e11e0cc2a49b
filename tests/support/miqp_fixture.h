// The checks of a MIQP solution against the problem's own data, and the
// optimum of a generated MIQP (miqp_generate.h) found by the test itself: the
// best over the integer points, each point that passes the pure rows fixing
// the integer columns, the fixed QP solved by the QP simplex and its solution
// judged by the KKT check of qp_fixtures.h (a convex QP's KKT point is its
// optimum), so the enumeration trusts no number it does not check.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "miqp_generate.h"

namespace miqpfix {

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
