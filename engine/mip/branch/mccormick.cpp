// mccormick: McCormick and secant inequalities (see mccormick.h).
#include "mip/branch/mccormick.h"

#include "mip/pools/cut_pool.h"
#include "runtime/runtime.h"

int brn_mccormick_cuts(Environment *env, int x, char kind, int only_ordered, int term_count, const int32_t *factors,
                       double sense, const int32_t *products, const double *coefficients, const double *lower,
                       const double *upper, const double *scale, int32_t *ind, double *val, int cut_type,
                       CutSet *set) {
  auto lb = [&](int j) { return scale && lower[j] > -1e20 ? lower[j] / scale[j] : lower[j]; };
  auto ub = [&](int j) { return scale && upper[j] < 1e20 ? upper[j] / scale[j] : upper[j]; };
  auto finite = [](double v) { return v > -1e20 && v < 1e20; };
  // a x + b y - z  (sense) rhs; for a square only the x and z terms.
  auto add = [&](int y, double a, double b, int z, char s, double rhs) {
    int n = 0;
    ind[n] = x;
    val[n++] = a;
    if (y != x) {
      ind[n] = y;
      val[n++] = b;
    }
    ind[n] = z;
    val[n++] = -1.0;
    return cut_add_to_cutset(env, set, cut_type, 29, n, s, rhs, 1e75, ind, val, nullptr, nullptr, nullptr);
  };
  int st = 0;
  for (int k = 0; k < term_count && !st; ++k) {
    const int z = products[k], y = factors[k];
    if (z < 0 || (only_ordered && x >= y)) continue;
    const double lx = lb(x), ux = ub(x), ly = lb(y), uy = ub(y);
    if (y == x) {
      // The secant z <= (l + u) x - l u, written (l + u) x - z >= l u.
      if (finite(lx) && finite(ux)) st = add(x, lx + ux, 0, z, 'G', lx * ux);
      continue;
    }
    if (coefficients[k] * sense > 0) {
      if (kind != 'D' && finite(lx) && finite(ly)) st = add(y, ly, lx, z, 'L', lx * ly);
      if (!st && kind != 'U' && finite(ux) && finite(uy)) st = add(y, uy, ux, z, 'L', ux * uy);
    } else {
      if (kind != 'U' && finite(ux) && finite(ly)) st = add(y, ly, ux, z, 'G', ux * ly);
      if (!st && kind != 'D' && finite(lx) && finite(uy)) st = add(y, uy, lx, z, 'G', lx * uy);
    }
  }
  clk_charge(env_counter(env), 8 * static_cast<uint64_t>(term_count));
  return st;
}
