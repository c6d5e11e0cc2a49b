// The test's own measures of an LP solution that need not be basic (an
// interior point mapped back onto the model), shared by the barrier tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "optimality.h"
#include "virnolib.h"

namespace bartest {

// The test's own measures of an interior solution on the model in the user's
// form, in the minimisation form (c, pi and dj times the objective sense):
//   primal: the largest violation of a row side or a bound over
//           1 + max(|finite side|, |x|, max|a_ij| * max|x_j|), the size of
//           the largest side, value or term;
//   dual:   the largest violation of the signs the bounds and row senses allow
//           of d = c - A'pi (d <= 0 without a lower bound, d >= 0 without an
//           upper bound, pi >= 0 on a 'G' side, pi <= 0 on an 'L' side), and
//           of the reported dj against d, over 1 + max(|c|, |pi|);
//   gap:    |c'x - (b'pi + the bound terms of d)| over 1 + |c'x|;
//   rows:   the largest violation of a row's sides over the size its terms
//           can have, 1 + |side| + max_j |a_ij| * max_j |x_j|;
//   bounds: the largest violation of a bound over 1 + |bound|;
//   primal_miss: the largest violation of a row side or bound over the
//           allowance the default feasibility tolerance gives it,
//           1e-6 (1 + |side|) + 1e-9 sum_j |a_ij x_j| for a row and
//           1e-6 (1 + |bound|) for a bound: at most 1 when every row and
//           bound holds on the model's own data;
//   dual_miss: the same for the signs of pi (allowance 1e-6) and of d
//           (1e-6 (1 + |c_j|) + 1e-9 sum_i |a_ij pi_i|).
struct Residuals {
  double primal = 0, dual = 0, gap = 0, rows = 0, bounds = 0, primal_miss = 0, dual_miss = 0;
};

inline Residuals residuals_of(const vtest::LpModel &o, const std::vector<double> &x, const std::vector<double> &pi,
                              const std::vector<double> &dj) {
  const double sg = o.objsen;
  std::vector<double> act(o.m, 0.0), d(o.n, 0.0), amax(o.m, 0.0);
  double pres = 0, dres = 0, pscale = 0, dscale = 0, pv = 0, dv = 0, r_bounds = 0;
  for (int j = 0; j < o.n; ++j) {
    d[j] = sg * o.obj[j];
    for (int k = o.beg[j]; k < o.beg[j + 1]; ++k) {
      act[o.ind[k]] += o.val[k] * x[j];
      amax[o.ind[k]] = std::max(amax[o.ind[k]], std::fabs(o.val[k]));
      d[j] -= o.val[k] * sg * pi[o.ind[k]];
    }
    pscale = std::max(pscale, std::fabs(x[j]));
    dscale = std::max(dscale, std::fabs(o.obj[j]));
    pv += sg * o.obj[j] * x[j];
  }
  for (int i = 0; i < o.m; ++i) {
    double lo, hi;
    vtest::row_sides(o, i, &lo, &hi);
    const double y = sg * pi[i];
    dscale = std::max(dscale, std::fabs(y));
    if (lo > -1e20) {
      pres = std::max(pres, lo - act[i]);
      pscale = std::max(pscale, std::fabs(lo));
    }
    if (hi < 1e20) {
      pres = std::max(pres, act[i] - hi);
      pscale = std::max(pscale, std::fabs(hi));
    }
    // A dual of either sign needs the side it prices.
    if (y > 0) {
      if (lo > -1e20) {
        dv += y * lo;
      } else {
        dres = std::max(dres, y);
      }
    } else if (y < 0) {
      if (hi < 1e20) {
        dv += y * hi;
      } else {
        dres = std::max(dres, -y);
      }
    }
  }
  for (int j = 0; j < o.n; ++j) {
    const double l = o.lb[j], u = o.ub[j];
    if (l > -1e20) {
      pres = std::max(pres, l - x[j]);
      r_bounds = std::max(r_bounds, (l - x[j]) / (1.0 + std::fabs(l)));
    }
    if (u < 1e20) {
      pres = std::max(pres, x[j] - u);
      r_bounds = std::max(r_bounds, (x[j] - u) / (1.0 + std::fabs(u)));
    }
    if (d[j] > 0) {
      if (l > -1e20) {
        dv += d[j] * l;
      } else {
        dres = std::max(dres, d[j]);
      }
    } else if (d[j] < 0) {
      if (u < 1e20) {
        dv += d[j] * u;
      } else {
        dres = std::max(dres, -d[j]);
      }
    }
    dres = std::max(dres, std::fabs(sg * dj[j] - d[j]));
  }
  Residuals r;
  // The per-element misses against the default tolerances.
  {
    std::vector<double> xterms(o.m, 0.0), piterms(o.n, 0.0);
    for (int j = 0; j < o.n; ++j)
      for (int k = o.beg[j]; k < o.beg[j + 1]; ++k) {
        xterms[o.ind[k]] += std::fabs(o.val[k] * x[j]);
        piterms[j] += std::fabs(o.val[k] * pi[o.ind[k]]);
      }
    for (int i = 0; i < o.m; ++i) {
      double lo, hi;
      vtest::row_sides(o, i, &lo, &hi);
      if (lo > -1e20)
        r.primal_miss = std::max(r.primal_miss, (lo - act[i]) / (1e-6 * (1 + std::fabs(lo)) + 1e-9 * xterms[i]));
      if (hi < 1e20)
        r.primal_miss = std::max(r.primal_miss, (act[i] - hi) / (1e-6 * (1 + std::fabs(hi)) + 1e-9 * xterms[i]));
      const double y = sg * pi[i];
      if ((y > 0 && lo <= -1e20) || (y < 0 && hi >= 1e20)) r.dual_miss = std::max(r.dual_miss, std::fabs(y) / 1e-6);
    }
    for (int j = 0; j < o.n; ++j) {
      const double l = o.lb[j], u = o.ub[j];
      if (l > -1e20) r.primal_miss = std::max(r.primal_miss, (l - x[j]) / (1e-6 * (1 + std::fabs(l))));
      if (u < 1e20) r.primal_miss = std::max(r.primal_miss, (x[j] - u) / (1e-6 * (1 + std::fabs(u))));
      const double allow = 1e-6 * (1 + std::fabs(o.obj[j])) + 1e-9 * piterms[j];
      if ((d[j] > 0 && l <= -1e20) || (d[j] < 0 && u >= 1e20))
        r.dual_miss = std::max(r.dual_miss, std::fabs(d[j]) / allow);
    }
  }
  double xmax = 0;
  for (int j = 0; j < o.n; ++j) xmax = std::max(xmax, std::fabs(x[j]));
  for (int i = 0; i < o.m; ++i) {
    double lo, hi;
    vtest::row_sides(o, i, &lo, &hi);
    const double v = std::max(lo > -1e20 ? lo - act[i] : 0.0, hi < 1e20 ? act[i] - hi : 0.0);
    const double side = std::max(lo > -1e20 ? std::fabs(lo) : 0.0, hi < 1e20 ? std::fabs(hi) : 0.0);
    r.rows = std::max(r.rows, v / (1.0 + side + amax[i] * xmax));
  }
  r.bounds = r_bounds;
  double amax_all = 0;
  for (int i = 0; i < o.m; ++i) amax_all = std::max(amax_all, amax[i]);
  r.primal = pres / (1.0 + std::max(pscale, amax_all * xmax));
  r.dual = dres / (1.0 + dscale);
  r.gap = std::fabs(pv - dv) / (1.0 + std::fabs(pv));
  return r;
}

// The measures of the solution lp holds, on the model lp holds; false when a
// query fails.
inline bool solution_residuals(VRNENVptr env, VRNLPptr lp, Residuals *r) {
  vtest::LpModel model;
  if (!vtest::read_lp_model(env, lp, &model)) return false;
  std::vector<double> x(model.n), pi(model.m), dj(model.n);
  if (model.n && (VRNgetx(env, lp, x.data(), 0, model.n - 1) || VRNgetdj(env, lp, dj.data(), 0, model.n - 1)))
    return false;
  if (model.m && VRNgetpi(env, lp, pi.data(), 0, model.m - 1)) return false;
  *r = residuals_of(model, x, pi, dj);
  return true;
}

}  // namespace bartest
