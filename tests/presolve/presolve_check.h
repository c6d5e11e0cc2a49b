// An independent optimality check of an LP solution in the problem as given:
// primal feasibility of x, the reduced costs recomputed from pi as
// d = c - A^T pi, their signs against the bounds x sits at, and the signs of
// the duals against the sides the rows sit at (complementary slackness).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "virnolib.h"

namespace pcheck {

struct Model {
  int n = 0, m = 0, objsen = 1;
  std::vector<double> obj, lb, ub, rhs, rng;
  std::vector<char> sense;
  std::vector<int> beg, ind;
  std::vector<double> val;
};

inline bool load(VRNENVptr env, VRNLPptr lp, Model *o) {
  o->n = VRNgetnumcols(env, lp);
  o->m = VRNgetnumrows(env, lp);
  o->objsen = VRNgetobjsen(env, lp);
  const int n = o->n, m = o->m;
  o->obj.assign(n, 0);
  o->lb.assign(n, 0);
  o->ub.assign(n, 0);
  o->rhs.assign(m, 0);
  o->rng.assign(m, 0);
  o->sense.assign(m, 'E');
  if (n && (VRNgetobj(env, lp, o->obj.data(), 0, n - 1) || VRNgetlb(env, lp, o->lb.data(), 0, n - 1) ||
            VRNgetub(env, lp, o->ub.data(), 0, n - 1)))
    return false;
  if (m && (VRNgetrhs(env, lp, o->rhs.data(), 0, m - 1) || VRNgetsense(env, lp, o->sense.data(), 0, m - 1)))
    return false;
  if (m) VRNgetrngval(env, lp, o->rng.data(), 0, m - 1);
  int nz = VRNgetnumnz(env, lp), got = 0, surplus = 0;
  o->beg.assign(n + 1, 0);
  o->ind.assign(std::max(nz, 1), 0);
  o->val.assign(std::max(nz, 1), 0);
  if (n && VRNgetcols(env, lp, &got, o->beg.data(), o->ind.data(), o->val.data(), std::max(nz, 1), &surplus, 0,
                      n - 1))
    return false;
  o->beg[n] = got;
  return true;
}

// Sides of row i.
inline void sides(const Model &o, int i, double *lo, double *hi) {
  double b = o.rhs[i];
  switch (o.sense[i]) {
    case 'L': *lo = -1e20; *hi = b; break;
    case 'G': *lo = b; *hi = 1e20; break;
    case 'R':
      *lo = std::min(b, b + o.rng[i]);
      *hi = std::max(b, b + o.rng[i]);
      break;
    default: *lo = *hi = b;
  }
}

// Empty when x, pi are optimal within the tolerances; else the first fault.
inline std::string check(const Model &o, const std::vector<double> &x, const std::vector<double> &pi,
                         double ptol = 1e-6, double dtol = 1e-6) {
  char buf[256];
  const int n = o.n, m = o.m;
  // Row tolerances are relative to the largest term of the row at x, as the
  // simplex measures feasibility in the scaled problem.
  std::vector<double> act(m, 0.0), d(n, 0.0), big(m, 1.0);
  double cmax = 1;
  for (int j = 0; j < n; ++j) {
    cmax = std::max(cmax, std::fabs(o.obj[j]));
    d[j] = o.obj[j];
    for (int k = o.beg[j]; k < o.beg[j + 1]; ++k) {
      act[o.ind[k]] += o.val[k] * x[j];
      big[o.ind[k]] = std::max(big[o.ind[k]], std::fabs(o.val[k] * x[j]));
      d[j] -= o.val[k] * pi[o.ind[k]];
    }
  }
  const double s = o.objsen;  // minimisation form: s*d and s*pi
  for (int j = 0; j < n; ++j) {
    double l = o.lb[j], u = o.ub[j];
    double tl = ptol * std::max(1.0, std::fabs(l)), tu = ptol * std::max(1.0, std::fabs(u));
    if (l > -1e20 && x[j] < l - tl) {
      std::snprintf(buf, sizeof buf, "column %d below its lower bound: %.10g < %.10g", j, x[j], l);
      return buf;
    }
    if (u < 1e20 && x[j] > u + tu) {
      std::snprintf(buf, sizeof buf, "column %d above its upper bound: %.10g > %.10g", j, x[j], u);
      return buf;
    }
    double dd = s * d[j], td = dtol * std::max(cmax, 1.0);
    bool above_l = l <= -1e20 || x[j] > l + tl, below_u = u >= 1e20 || x[j] < u - tu;
    if ((above_l && dd > td) || (below_u && dd < -td)) {
      std::snprintf(buf, sizeof buf, "column %d: reduced cost %.10g at x %.10g in [%.10g, %.10g]", j, s * dd, x[j], l,
                    u);
      return buf;
    }
  }
  for (int i = 0; i < m; ++i) {
    double lo, hi;
    sides(o, i, &lo, &hi);
    double tl = ptol * std::max(big[i], std::fabs(lo)), th = ptol * std::max(big[i], std::fabs(hi));
    if ((lo > -1e20 && act[i] < lo - tl) || (hi < 1e20 && act[i] > hi + th)) {
      std::snprintf(buf, sizeof buf, "row %d infeasible: activity %.10g in [%.10g, %.10g]", i, act[i], lo, hi);
      return buf;
    }
    double y = s * pi[i], td = dtol * std::max(cmax, 1.0);
    bool above_lo = lo <= -1e20 || act[i] > lo + tl, below_hi = hi >= 1e20 || act[i] < hi - th;
    if ((above_lo && y > td) || (below_hi && y < -td)) {
      std::snprintf(buf, sizeof buf, "row %d: dual %.10g at activity %.10g in [%.10g, %.10g]", i, pi[i], act[i], lo,
                    hi);
      return buf;
    }
  }
  return "";
}

// Empty when the statuses form a basis consistent with x: one basic variable
// per row, nonbasic columns at the bound their status names (status 3 only
// for a free column), nonbasic rows at the side their status names (2 only for
// a ranged row at its upper side).
inline std::string check_basis(const Model &o, const std::vector<double> &x, const std::vector<int> &cstat,
                               const std::vector<int> &rstat, double tol = 1e-6) {
  char buf[256];
  int basics = 0;
  std::vector<double> act(o.m, 0.0), big(o.m, 1.0);
  for (int j = 0; j < o.n; ++j)
    for (int k = o.beg[j]; k < o.beg[j + 1]; ++k) {
      act[o.ind[k]] += o.val[k] * x[j];
      big[o.ind[k]] = std::max(big[o.ind[k]], std::fabs(o.val[k] * x[j]));
    }
  for (int j = 0; j < o.n; ++j) {
    double at = cstat[j] == 0 ? o.lb[j] : cstat[j] == 2 ? o.ub[j] : x[j];
    if (cstat[j] == 1) ++basics;
    if ((cstat[j] == 0 || cstat[j] == 2) && std::fabs(x[j] - at) > tol * std::max(1.0, std::fabs(at))) {
      std::snprintf(buf, sizeof buf, "column %d status %d but x %.10g, bound %.10g", j, cstat[j], x[j], at);
      return buf;
    }
    if (cstat[j] < 0 || cstat[j] > 3) return "column " + std::to_string(j) + " without a status";
  }
  for (int i = 0; i < o.m; ++i) {
    if (rstat[i] == 1) {
      ++basics;
      continue;
    }
    double lo, hi;
    sides(o, i, &lo, &hi);
    double at = o.sense[i] == 'R' ? (rstat[i] == 2 ? hi : lo) : o.rhs[i];
    if (rstat[i] == 2 && o.sense[i] != 'R') return "row " + std::to_string(i) + " at upper but not ranged";
    if (std::fabs(act[i] - at) > tol * std::max(big[i], std::fabs(at))) {
      std::snprintf(buf, sizeof buf, "row %d status %d but activity %.10g, side %.10g", i, rstat[i], act[i], at);
      return buf;
    }
  }
  if (basics != o.m) return "basis of " + std::to_string(basics) + " for " + std::to_string(o.m) + " rows";
  return "";
}

// Objective value of x.
inline double objective(const Model &o, const std::vector<double> &x, double offset = 0) {
  double z = offset;
  for (int j = 0; j < o.n; ++j) z += o.obj[j] * x[j];
  return z;
}

// Empty when the solution lp holds passes check() in the problem as it is now
// and, with with_basis, its basis passes check_basis(); else what failed.
inline std::string solution_fault(VRNENVptr env, VRNLPptr lp, bool with_basis = false) {
  Model model;
  if (!load(env, lp, &model)) return "unloadable";
  std::vector<double> x(model.n), pi(model.m);
  if (VRNsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr)) return "no solution";
  std::string f = check(model, x, pi);
  if (!with_basis) return f;
  std::vector<int> cstat(model.n), rstat(model.m);
  if (VRNgetbase(env, lp, cstat.data(), rstat.data())) return f + " no basis";
  return f + check_basis(model, x, cstat, rstat);
}

}  // namespace pcheck
