// Checks of a MIP incumbent on the model as read: integrality of the integer
// columns within the integrality tolerance, every bound and every row within a
// feasibility tolerance, and the objective recomputed from the values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "virnolib.h"

namespace miptest {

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

}  // namespace miptest
