// The starting points of the LP barrier, the vector norms, and the dependent
// equality rows after the least-squares start.
//
// The least-squares start solves A·Θ·Aᵀ v = b − A·x0 with Θ = 1 (0 for the
// logicals of equality rows), takes x = [A | S]ᵀ v (+ x0's bounds), estimates
// the duals from c (optionally by a second least-squares solve), and pushes both
// into the interior by the two start magnitudes.
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }
inline bool fin_l(const BarrierProblemData *d, int32_t j) { return d->lb[j] > -kInf; }
inline bool fin_u(const BarrierProblemData *d, int32_t j) { return d->ub[j] < kInf; }
// v raised to d: the larger of |v| and d.
inline double raise(double v, double d) { return std::fmax(std::fabs(v), d); }

// A failed read and a null env both give 0.0, which the callers treat like an unset parameter:
// constant_start falls back to 1.0 and StartRun::magnitudes to its computed values, since each
// accepts only a value above zero.
double hidden_double(Environment *env, int number) {
  double v = 0.0;
  if (!env || prm_get_double(env, number, &v)) return 0.0;
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Norms

double bar_norm1(const double *v, int64_t count, WorkCounter *counter) {
  if (count <= 0) return 0.0;
  double s = 0.0;
  for (int64_t k = 0; k < count; ++k) s += std::fabs(v[k]);
  clk_charge(counter, u64(count));
  return s;
}

// An empty vector gives 0.0 without a charge to the counter. A NaN entry is passed over, because
// std::fmax returns its other argument, whereas the sum in bar_norm1 would become NaN.
double bar_norm_inf(const double *v, int64_t count, WorkCounter *counter) {
  if (count <= 0) return 0.0;
  double s = 0.0;
  for (int64_t k = 0; k < count; ++k) s = std::fmax(s, std::fabs(v[k]));
  clk_charge(counter, u64(count));
  return s;
}

double bar_norm_inf_pair(int64_t count1, int64_t count2, int32_t bound_flags, const double *v1, const double *v2,
                         WorkCounter *counter) {
  double s = bar_norm_inf(v1, count1, counter);
  // The second vector counts only when bit 1 of bound_flags is set, so callers can hand over the
  // upper slacks unconditionally and let the flag decide whether they are read.
  if ((bound_flags & 1) && count2 > 0 && v2) s = std::fmax(s, bar_norm_inf(v2, count2, counter));
  return s;
}

// Sums over the half-open range [first, last). No counter is passed, so the caller has to charge
// the work itself, as StartRun::magnitudes does for the row logicals.
double bar_norm1_range(const double *v, int64_t first, int64_t last) {
  double s = 0.0;
  for (int64_t k = first; k < last; ++k) s += std::fabs(v[k]);
  return s;
}

double bar_norm_inf_range(const double *v, int64_t first, int64_t last) {
  double s = 0.0;
  for (int64_t k = first; k < last; ++k) s = std::fmax(s, std::fabs(v[k]));
  return s;
}

// ---------------------------------------------------------------------------
// Gap ratio and constant starts

double bar_start_gap_ratio(const BarrierProblemData *d, BarrierIterate *it, BarrierSolverState *st,
                           WorkCounter *counter) {
  const int32_t n = d->num_cols, m = d->num_rows;
  const double sigma = static_cast<double>(d->obj_sense);
  double gap = 0.0;
  for (int32_t j = 0; j < n; ++j) gap += sigma * d->obj[j] * it->x[j];
  for (int32_t i = 0; i < m; ++i) gap -= d->rhs[i] * it->y[i];
  uint64_t units = 2 * (u64(n) + u64(m)) + 10;
  if (d->bound_flags & 1) {
    for (int32_t j = 0; j < n; ++j)
      if (fin_u(d, j)) gap += d->ub[j] * it->w[j];
    units += u64(n) + u64(d->num_finite_upper);
  }
  if (d->bound_flags & 2) {
    for (int32_t j = 0; j < n; ++j)
      if (fin_l(d, j)) gap -= d->lb[j] * it->z[j];
    units += u64(n) + d->num_finite_lower;
  }
  // A negative gap is absorbed by kappa, while a gap of zero or more leaves kappa as the caller
  // set it. The zero test guards the division below. With tau 1 and a gap of −50, kappa becomes 50
  // and the ratio 0.02, which then fills the whole history so that later comparisons have no empty
  // entries.
  if (gap < 0.0) it->kappa = -gap;
  if (it->kappa == 0.0) it->kappa = 1.0;
  const double ratio = it->tau / it->kappa;
  st->inf_ratio_scale = ratio;
  for (double &h : st->inf_ratio_history) h = ratio;
  clk_charge(counter, units);
  return ratio;
}

namespace {

// Builds a start without any factorization: columns sit a fixed distance inside a bound, the row
// duals are zero, and the resulting residuals are left to the iterations. The cone variant always
// looks at the single bounds and decides by the presence of s, not by bound_flags, whether upper
// slacks are written.
double constant_start(Environment *env, BarrierWorkspace *ws, bool cone) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  const int64_t nm = int64_t{n} + m;
  double g = hidden_double(env, BAR_PARAM_PRIMAL_START), f = hidden_double(env, BAR_PARAM_DUAL_START);
  if (!(g > 0.0)) g = 1.0;
  if (!(f > 0.0)) f = 1.0;
  st->primal_feasible = st->dual_feasible = 0;
  st->primal_shift = g;
  st->dual_shift = f;
  uint64_t units = 0;
  if (cone || (d->bound_flags & 2)) {
    for (int32_t j = 0; j < n; ++j) {
      if (fin_l(d, j)) {
        it->x[j] = d->lb[j] + g;
        it->z[j] = g;
      } else {
        // A column without a finite lower bound is placed g below its upper bound, or at zero when
        // it is free. Its z is zero because there is no lower bound for it to price.
        it->x[j] = fin_u(d, j) ? d->ub[j] - g : 0.0;
        it->z[j] = 0.0;
      }
    }
    units += cone ? 4 * u64(n) : 5 * u64(n);
  } else {
    for (int32_t j = 0; j < n; ++j) {
      it->x[j] = g;
      it->z[j] = f;
    }
    units += 2 * u64(n);
  }
  if (cone ? it->s != nullptr : (d->bound_flags & 1) != 0) {
    for (int32_t j = 0; j < n; ++j) {
      const bool u = fin_u(d, j);
      it->w[j] = u ? f : 0.0;
      it->s[j] = u ? g : 0.0;
    }
    units += 3 * u64(n);
  }
  for (int32_t i = 0; i < m; ++i) {
    // The logical of an equality row is fixed at zero, so neither it nor its dual may be pushed
    // into the interior. The other logicals get positive values on both sides.
    const bool eq = d->sense[i] == 'E';
    it->x[n + i] = eq ? 0.0 : g;
    it->z[n + i] = eq ? 0.0 : f;
    it->y[i] = 0.0;
  }
  units += 4 * u64(m);
  clk_charge(ctr, units);
  st->start_scale = 1.0 + bar_norm_inf_pair(nm, n, it->s ? 1 : 0, it->x, it->s, ctr);
  it->tau = it->dual_tau = it->kappa = 1.0;
  return bar_start_gap_ratio(d, it, st, ctr);
}

}  // namespace

double bar_constant_start(Environment *env, BarrierWorkspace *ws) { return constant_start(env, ws, false); }

double bar_cone_constant_start(Environment *env, BarrierWorkspace *ws) { return constant_start(env, ws, true); }

// ---------------------------------------------------------------------------
// Least-squares start

namespace {

// The least-squares start on bar_compute_start's stack: the locals its steps
// share and the steps.
struct StartRun {
  Environment *env;
  BarrierWorkspace *ws;
  const BarrierProblemData *d;
  BarrierIterate *it;
  BarrierSolverState *st;
  WorkCounter *ctr;
  int32_t n, m;
  int64_t nm;
  int32_t dim, flags;
  bool upper, lower;
  double sigma;
  double *theta, *r, *v, *x, *y, *z, *s, *w;
  bool lsq_dual, average;
  uint64_t units;
  double b_inf, c_inf, dp, dd;
  int primal_least_squares(int *start_status);
  int dual_estimate(int *start_status);
  void magnitudes();
  void into_interior();
};

// Steps 1-5 of the least-squares start: the weights, the right-hand side
// b - [A | S] x0, and x = [A | S]ᵀ v from the factor of A·Θ·Aᵀ.  0 or the
// status of the factorization or the solve.
int StartRun::primal_least_squares(int *start_status) {
  // 1. Weights.
  st->primal_feasible = st->dual_feasible = 0;
  for (int32_t j = 0; j < n; ++j) theta[j] = 1.0;
  // A zero weight keeps the logical of an equality row out of the normal matrix, so the
  // least-squares solution cannot use it to absorb the row's residual.
  for (int32_t i = 0; i < m; ++i) theta[n + i] = d->sense[i] == 'E' ? 0.0 : 1.0;
  units += 2 * u64(nm);
  b_inf = bar_norm_inf(d->rhs, m, ctr);
  c_inf = bar_norm_inf(d->obj, n, ctr);

  // 2. Right-hand side b − [A | S] x0.
  double *x0 = st->work_vector;
  bool need_product = true;
  // With b = 0 and x0 = 0 the right-hand side would vanish and the solve would return v = 0.
  // Reference points taken from the bounds give it something to solve for.
  if (b_inf == 0.0) {
    std::memset(x, 0, sizeof(double) * static_cast<size_t>(nm));
    if (upper) {
      for (int32_t j = 0; j < n; ++j)
        if (fin_u(d, j)) theta[j] = 0.5;
      if (flags == 3)
        for (int32_t j = 0; j < n; ++j)
          if (!fin_l(d, j)) theta[j] = 1.0;
      units += 3 * u64(n) + u64(d->num_finite_upper);
    }
    for (int32_t j = 0; j < n; ++j) {
      const bool l = fin_l(d, j), u = fin_u(d, j);
      double v0 = 0.0;
      if (flags == 1) {
        // Half the upper bound matches the weight 0.5 set above and the averaging in
        // dual_estimate. The final x is (aᵀv + u)/2, that is x0 plus half of aᵀv, so for u = 10
        // and aᵀv = 4 it is 5 + 2 = 7.
        v0 = u ? d->ub[j] / 2 : 0.0;
      } else if (flags == 2) {
        v0 = l ? d->lb[j] : 0.0;
      } else if (flags == 3) {
        v0 = l && u ? (d->ub[j] - d->lb[j]) / 2 : (u ? d->ub[j] : (l ? d->lb[j] : 0.0));
      }
      x0[j] = v0;
    }
    units += 2 * u64(nm) + 3 * u64(n);
  } else if (lower) {
    std::memset(x, 0, sizeof(double) * static_cast<size_t>(nm));
    for (int32_t j = 0; j < n; ++j) {
      double v0 = 0.0;
      if (fin_l(d, j) && d->lb[j] != 0.0)
        v0 = d->lb[j];
      else if (flags == 3 && !fin_l(d, j) && fin_u(d, j))
        v0 = d->ub[j];
      x0[j] = v0;
    }
    units += 2 * u64(nm) + 3 * u64(n) + d->num_finite_lower;
  } else {
    // Here x0 is zero, so the right-hand side is b itself and the matrix product can be skipped.
    need_product = false;
    std::memcpy(r, d->rhs, sizeof(double) * static_cast<size_t>(m));
    units += 2 * u64(m);
  }
  if (need_product) {
    // The logicals of x0 must be cleared first: work_vector is shared scratch space, and old
    // entries there would enter the product with [A | S].
    for (int32_t i = 0; i < m; ++i) x0[n + i] = 0.0;
    bar_mult_ax(env, ws, r, x0);
    for (int32_t i = 0; i < m; ++i) r[i] = d->rhs[i] - r[i];
    units += 4 * u64(m);
  }
  clk_charge(ctr, units);
  units = 0;

  // 3-5. Primal least squares.
  int rc = bar_factor_normal_matrix(env, ws);
  if (rc) return rc;
  // The factor's dimension can exceed the number of rows. The entries behind the rows have no
  // right-hand side of their own and must not keep old values.
  for (int32_t i = m; i < dim; ++i) r[i] = 0.0;
  int flag = 1;
  rc = bar_solve_normal_flagged(env, ws, v, r, &flag);
  if (rc) return rc;
  if (flag == 2) *start_status = 3;
  bar_mult_atx(env, ws, x, v);
  return 0;
}

// Steps 6-10: the dual estimate (by a second solve or zero), the reduced
// costs at y and the bounds back into x.  0 or the status of the solve.
int StartRun::dual_estimate(int *start_status) {
  int rc;
  // 6. Dual estimate.
  if (lsq_dual) {
    // The second solve finds the y that brings Aᵀy closest to sigma·c, from the normal equations
    // with right-hand side A·(sigma·c). z only serves as the input vector here and is overwritten
    // in step 7.
    for (int32_t j = 0; j < n; ++j) z[j] = sigma * d->obj[j];
    for (int32_t i = 0; i < m; ++i) z[n + i] = 0.0;
    units += 2 * u64(nm);
    bar_mult_ax(env, ws, r, z);
    for (int32_t i = m; i < dim; ++i) r[i] = 0.0;
    // The flag is raised only while start_status is still 0, so the dual solve gets a different
    // request once the primal solve has reported status 3.
    int dflag = *start_status == 0 ? 1 : 0;
    rc = bar_solve_normal_flagged(env, ws, y, r, &dflag);
    if (rc) return rc;
    if (dflag == 2) *start_status = 2;
  } else {
    std::memset(y, 0, sizeof(double) * static_cast<size_t>(m));
    units += 2 * u64(m);
  }

  // 7. Reduced costs at y.
  bar_mult_atx(env, ws, z, y);
  // A free column gets zero because it has no bound whose dual could carry its reduced cost. The
  // logicals cost nothing, so their reduced cost is just the negated product.
  for (int32_t j = 0; j < n; ++j) z[j] = fin_l(d, j) || fin_u(d, j) ? sigma * d->obj[j] - z[j] : 0.0;
  for (int32_t i = 0; i < m; ++i) z[n + i] = -z[n + i];
  units += 3 * u64(n) + 2 * u64(m);

  // 8-10. Bounds back into x.
  if (lower) {
    // The solve worked on distances from the lower bounds, which x0 had moved to the right-hand
    // side. Adding lb returns to the original coordinates: lb = 3 and a solution of 0.5 give x =
    // 3.5.
    for (int32_t j = 0; j < n; ++j)
      if (fin_l(d, j)) x[j] += d->lb[j];
    units += 3 * u64(n) + d->num_finite_lower;
  }
  if (b_inf == 0.0 && upper) {
    for (int32_t j = 0; j < n; ++j)
      if (fin_u(d, j)) {
        // s must be computed before x is overwritten, since both use the old value. For u = 10 and
        // x = 4 this gives s = 3 and x = 7, which again add up to u.
        s[j] = (d->ub[j] - x[j]) / 2;
        x[j] = (x[j] + d->ub[j]) / 2;
      }
    units += 3 * u64(n) + u64(d->num_finite_upper);
  }
  // The product with [A | S]ᵀ ignores the weights, so it also leaves a value in the logicals of
  // equality rows. They have to return to their fixed value of zero.
  for (int32_t i = 0; i < m; ++i)
    if (d->sense[i] == 'E') x[n + i] = 0.0;
  units += u64(m);
  return 0;
}

// Steps 11-13: the primal and dual magnitudes and the start shifts.
void StartRun::magnitudes() {
  // 11. Primal magnitude.
  double p = 0.0;
  // Two rules for the primal magnitude: the mean distance from the bounds, or the largest
  // violation adjusted to the size of b and to narrow ranges. The mean rule replaces a zero by 1
  // so that the shift stays positive.
  if (average) {
    double sum = 0.0;
    if (!lower) {
      sum = bar_norm1(x, nm, ctr);
    } else {
      for (int32_t j = 0; j < n; ++j) {
        if (fin_l(d, j))
          sum += std::fabs(x[j] - d->lb[j]);
        else if (flags == 3 && fin_u(d, j))
          sum += std::fabs(d->ub[j] - x[j]);
        else
          sum += std::fabs(x[j]);
      }
      sum += bar_norm1_range(x, n, nm);
      units += 3 * u64(n) + u64(m);
    }
    p = sum / static_cast<double>(nm > 0 ? nm : 1);
    if (p == 0.0) p = 1.0;
  } else {
    // Starting at −1 makes the magnitude at least 1: when every distance is positive p is 1, and
    // when the worst one is −7 it is 7.
    double lo = -1.0;
    if (lower) {
      for (int32_t j = 0; j < n; ++j) {
        if (fin_l(d, j))
          lo = std::fmin(lo, x[j] - d->lb[j]);
        else if (fin_u(d, j))
          lo = std::fmin(lo, d->ub[j] - x[j]);
      }
      for (int32_t i = 0; i < m; ++i) lo = std::fmin(lo, x[n + i]);
      units += 3 * u64(n) + u64(m);
    } else {
      for (int64_t k = 0; k < nm; ++k) lo = std::fmin(lo, x[k]);
      units += u64(nm);
    }
    if (b_inf == 0.0 && upper) {
      for (int32_t j = 0; j < n; ++j)
        if (fin_u(d, j)) lo = std::fmin(lo, s[j]);
      units += u64(n);
    }
    p = -lo;
    if (b_inf > 0.0) {
      // Fits p to the size of b. With p = 1, b_inf = 20000 gives 200 by the first test, b_inf = 50
      // gives 51 by the second, and b_inf = 500 leaves 1 because 501 is not below 100. With p = 6
      // and b_inf = 50 the third test gives 10.
      if (std::fmax(p, b_inf / 100) >= 100) {
        p = std::fmax(p, b_inf / 100);
      } else if (p < b_inf / 10) {
        if (b_inf + 1 < 100) p = b_inf + 1;
      } else if ((p >= b_inf && p <= 1) || (b_inf > 10 && p < 10)) {
        p = 10;
      } else {
        p = std::fmax(1.0, p);
      }
    }
    if (upper) {
      // Finds the narrowest range among columns bounded on both sides, ignoring ranges up to 1e-10
      // as practically fixed. A very narrow range limits the shift, which would otherwise far
      // exceed it: a range of 1e-6 caps p at 11. Without any such column dmin stays at 1e20 and
      // nothing is capped.
      double dmin = 1e20;
      for (int32_t j = 0; j < n; ++j) {
        if (!fin_l(d, j) || !fin_u(d, j)) continue;
        const double range = d->ub[j] - d->lb[j];
        if (range > 1e-10) dmin = std::fmin(dmin, range);
      }
      units += 3 * u64(n);
      if (dmin < 0.001) {
        if (p > 1e7 * dmin + 1)
          p = 1e7 * dmin + 1;
        else if (p > 1000)
          p = 100;
      }
    }
  }

  // 12. Dual magnitude.
  double q = 1.0;
  if (!lsq_dual) {
    if (p / 12 > 1) {
      // A large primal shift pulls the dual one up with it, but not past the size of the costs.
      // For p = 51, c_inf = 3 gives 4, because 5.1 exceeds it, and c_inf = 9 gives 51/12 = 4.25.
      q = p / 10 > 1 + c_inf ? 1 + c_inf : p / 12;
    } else {
      // Checks whether y = 0 is already dual feasible, meaning each cost, taken for minimization,
      // has the sign its bound allows. If so the mean absolute cost sets the size, with 1 as the
      // least value. Free columns are not tested.
      bool feasible = true;
      double sum = 0.0;
      for (int32_t j = 0; j < n && feasible; ++j) {
        const double sc = sigma * d->obj[j];
        if (fin_l(d, j))
          feasible = sc >= 0.0;
        else if (fin_u(d, j))
          feasible = sc <= 0.0;
      }
      units += 3 * u64(n);
      if (feasible) {
        for (int32_t j = 0; j < n; ++j) sum += std::fabs(d->obj[j]);
        q = std::fmax(1.0, sum / static_cast<double>(n > 0 ? n : 1));
        units += u64(n);
      }
    }
  } else {
    double zmin = 1e300;
    for (int64_t k = 0; k < nm; ++k) zmin = std::fmin(zmin, std::fabs(z[k]));
    q = std::fmax(1.0, nm > 0 ? zmin : 1.0);
    units += u64(nm);
  }
  if (d->num_free_cols > 0) {
    double sum = 0.0;
    int64_t cnt = 0;
    for (int32_t j = 0; j < n; ++j)
      if (d->obj[j] != 0.0) {
        sum += std::fabs(d->obj[j]);
        ++cnt;
      }
    const double mean = cnt > 0 ? sum / static_cast<double>(cnt) : 0.0;
    // Problems with free columns start with large duals: at least 1000, or the mean of the nonzero
    // absolute costs if that is larger.
    q = std::fmax(std::fmax(1000.0, q), mean);
    units += 2 * u64(n);
  }

  // 13. The start magnitudes.
  const double g = hidden_double(env, BAR_PARAM_PRIMAL_START), f = hidden_double(env, BAR_PARAM_DUAL_START);
  dp = g > 0.0 ? g : p;
  // A positive parameter wins over the computed value. Otherwise the dual shift is kept at a
  // thousandth of the largest cost or more, so c_inf = 5000 with q = 1 gives 5.
  dd = f > 0.0 ? f : std::fmax(0.001 * c_inf, q);
  st->primal_shift = dp;
  st->dual_shift = dd;
}

// Steps 14-16: the duals and the primal values pushed into the interior by
// the shifts, the start scale, tau and kappa.
void StartRun::into_interior() {
  // 14. Duals into the interior.
  if (upper) {
    for (int32_t j = 0; j < n; ++j) {
      const double t = z[j];
      const bool l = fin_l(d, j), u = fin_u(d, j);
      if (l && u) {
        // For a column with both bounds the shift goes into z and w alike, so z − w stays equal to
        // t and dual feasibility is not disturbed. With t = −3 and dd = 1, z is 1 and w is 4.
        if (t > 0) {
          z[j] = t + dd;
          w[j] = dd;
        } else {
          z[j] = dd;
          w[j] = dd - t;
        }
      } else if (u) {
        // With one bound only, a single dual has to be positive, so the size of t is kept and its
        // sign is lost. Where the sign was wrong this leaves a dual residual for the iterations to
        // remove.
        w[j] = raise(t, dd);
        z[j] = 0.0;
      } else if (l) {
        z[j] = raise(t, dd);
        w[j] = 0.0;
      } else {
        z[j] = w[j] = 0.0;
      }
    }
    units += 5 * u64(n) + u64(d->num_finite_upper);
  } else {
    for (int32_t j = 0; j < n; ++j) z[j] = fin_l(d, j) ? raise(z[j], dd) : 0.0;
    units += 3 * u64(n) + d->num_finite_lower;
  }
  for (int32_t i = 0; i < m; ++i) z[n + i] = d->sense[i] == 'E' ? 0.0 : raise(z[n + i], dd);
  units += u64(m) + d->num_inequality_rows;

  // 15. Primal into the interior.
  if (flags == 0 || flags == 1) {
    // Without the lower-bound flag, distances are measured from zero and each column is made at
    // least dp.
    for (int32_t j = 0; j < n; ++j) x[j] = raise(x[j], dp);
    units += 3 * u64(n);
  } else {
    for (int32_t j = 0; j < n; ++j)
      if (fin_l(d, j)) x[j] = d->lb[j] + raise(x[j] - d->lb[j], dp);
    units += 3 * u64(n) + d->num_finite_lower;
  }
  if (upper) {
    for (int32_t j = 0; j < n; ++j) {
      if (!fin_u(d, j)) {
        s[j] = 0.0;
        continue;
      }
      // The slack follows the x just shifted, so this loop must come after the one above. For ub =
      // 10, x = 13 and dp = 1 the slack becomes 3. A column with only an upper bound then moves to
      // 7 to match. One with both bounds keeps its x, since moving it could cross the lower bound,
      // and x + s = ub is left to the iterations.
      double sj = d->ub[j] - x[j];
      if (sj < dp) sj = raise(sj, dp);
      s[j] = sj;
      if (flags == 3 && !fin_l(d, j)) x[j] = d->ub[j] - sj;
    }
    units += 3 * u64(n) + u64(d->num_finite_upper);
  }
  for (int32_t i = 0; i < m; ++i) x[n + i] = d->sense[i] == 'E' ? 0.0 : raise(x[n + i], dp);
  units += u64(m) + d->num_inequality_rows;
  clk_charge(ctr, units);

  // 16. Scale, tau and kappa.
  st->start_scale = 1.0 + bar_norm_inf_pair(nm, n, d->bound_flags, x, s, ctr);
  it->tau = it->dual_tau = 1.0;
  // Outside the self-dual form kappa stays zero. The self-dual form needs it positive, and
  // bar_start_gap_ratio may replace the 1 by the size of a negative gap.
  it->kappa = 0.0;
  if (st->self_dual) {
    it->kappa = 1.0;
    bar_start_gap_ratio(d, it, st, ctr);
  }
}

}  // namespace

// The return value carries errors, while start_status separately tells which solve raised its
// flag. An early return leaves the iterate partly written. The state's weights, right-hand side,
// dy and work vector are used as scratch, so their contents do not survive the call.
int bar_compute_start(Environment *env, BarrierWorkspace *ws, int *start_status) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  WorkCounter *ctr = env_counter(env);
  st->run_env = env;
  const int32_t n = d->num_cols, m = d->num_rows;
  const int64_t nm = int64_t{n} + m;
  const int32_t dim = ws->factor ? ws->factor->dim : m;
  const int32_t flags = d->bound_flags & 3;
  const bool upper = (flags & 1) != 0, lower = (flags & 2) != 0;
  const double sigma = static_cast<double>(d->obj_sense);
  double *theta = st->normal_weights, *r = st->normal_rhs, *v = st->dy;
  double *x = it->x, *y = it->y, *z = it->z, *s = it->s, *w = it->w;
  int32_t alg = 1;
  if (!env || prm_get_int(env, BAR_PARAM_BARSTARTALG, &alg)) alg = 1;
  if (alg < 1 || alg > 4) alg = 1;
  // The four values combine two choices: 2 and 4 estimate the duals by a second solve, 3 and 4 use
  // the mean distance as primal magnitude. A value outside 1 to 4 counts as 1.
  const bool lsq_dual = alg == 2 || alg == 4, average = alg == 3 || alg == 4;
  uint64_t units = 0;
  StartRun run{env, ws, d, it, st, ctr, n, m, nm, dim, flags, upper, lower, sigma, theta, r, v, x, y, z, s, w,
               lsq_dual, average, units, 0.0, 0.0, 0.0, 0.0};

  // 1-5. Primal least squares.
  if (int rc = run.primal_least_squares(start_status)) return rc;

  // 6-10. Dual estimate, reduced costs, bounds.
  if (int rc = run.dual_estimate(start_status)) return rc;

  // 11-13. Magnitudes.
  run.magnitudes();

  // 14-16. Into the interior, scale.
  run.into_interior();
  return 0;
}

// ---------------------------------------------------------------------------
// Dependent equality rows

namespace {

// y, and the row-logical parts of x and z, reordered: entry k receives the
// entry at order[k].
void reorder_row_vectors(BarrierIterate *it, int32_t n, int32_t m, const int32_t *order, int32_t *work,
                         WorkCounter *ctr) {
  chol_permute_row_vector(m, order, it->y, work, ctr);
  chol_permute_row_vector(m, order, it->x + n, work, ctr);
  chol_permute_row_vector(m, order, it->z + n, work, ctr);
}

}  // namespace

// Needs the factor of the least-squares start and the problem rows still in that factor's order.
// Without dependent rows nothing changes. Otherwise the rows go back to the received order, a
// smaller factor is analyzed, and everything is renumbered to its order. If rebuilding the factor
// fails, the rows stay in the received order.
int bar_drop_dependent_rows(Environment *env, BarrierWorkspace *ws) {
  if (ws->dense && ws->dense->num_dense > 0) return 0;
  BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  WorkCounter *ctr = env_counter(env);
  const int32_t m = d->num_rows, n = d->num_cols;
  Allocator *a = env->allocator;
  int32_t *order = mem_alloc_n<int32_t>(env, m);
  int32_t *inverse = mem_alloc_n<int32_t>(env, m);
  if (!order || !inverse) {
    mem_free(a, &order);
    mem_free(a, &inverse);
    return VRNERR_NO_MEMORY;
  }
  const SupernodalFactor *f = ws->factor;
  const int32_t dim = f->dim < m ? f->dim : m;
  int32_t kept = 0, tail = m;
  for (int32_t p = 0; p < m; ++p) {
    // Only equality rows qualify: the logical of any other row has weight 1 and adds to its
    // diagonal, which keeps the row independent. The sense array is read by factor position
    // because the rows are in factor order here.
    const bool dependent = p < dim && std::fabs(f->pivots[p]) < 1e-10 && d->sense[p] == 'E';
    if (dependent)
      order[--tail] = f->perm[p];
    else
      order[kept++] = f->perm[p];
  }
  clk_charge(ctr, 3 * u64(m));
  const int32_t g = kept;
  int rc = 0;
  if (g < m) {
    // Back to the received row order.
    for (int32_t p = 0; p < m; ++p) inverse[f->perm[p]] = p;
    clk_charge(ctr, 2 * u64(m));
    // inverse[k] is the factor position of received row k, so each row fetches its own entry back.
    // For perm = 2, 0, 1 row 0 reads position 1. The old iperm can serve as work space because its
    // factor is freed right after.
    reorder_row_vectors(it, n, m, inverse, ws->factor->iperm, ctr);
    bar_renumber_problem_rows(env, d, inverse, ws->factor->iperm);
    // Must be read before the old factor is freed. The new one still spans all m rows but factors
    // only the g kept ones.
    const int32_t threads = ws->factor->threads;
    chol_free_factor(env, &ws->factor);
    rc = chol_create_factor(env, &ws->factor, m, g, threads);
    if (rc == 0) {
      std::memcpy(ws->factor->perm, order, sizeof(int32_t) * static_cast<size_t>(m));
      clk_charge(ctr, u64(m));
      // The row copy and the matrix view depend on the row numbering, so both are refreshed after
      // each renumbering, here before the analysis reads them and again at the end.
      bar_fill_row_copy(d, ctr);
      rc = bar_refresh_matrix_view(env, ws);
    }
    if (rc == 0) rc = bar_analyze_normal_factor(env, ws, 0);
    if (rc == 0) {
      // The kept rows at their factor positions (the analysis renumbers them),
      // the dependent ones behind.
      SupernodalFactor *nf = ws->factor;
      for (int32_t p = 0; p < g; ++p) order[p] = nf->perm[p];
      // The tail of order still holds the dependent rows from the first loop. Writing them into
      // perm and iperm makes these full permutations of the m rows, although the factor covers
      // only g.
      for (int32_t p = g; p < m; ++p) {
        nf->perm[p] = order[p];
        nf->iperm[order[p]] = p;
      }
      reorder_row_vectors(it, n, m, order, inverse, ctr);
      // Dropped rows take no part in later solves, so their duals are fixed at zero here.
      for (int32_t i = g; i < m; ++i) it->y[i] = 0.0;
      clk_charge(ctr, u64(m - g));
      bar_renumber_problem_rows(env, d, order, inverse);
      bar_fill_row_copy(d, ctr);
      rc = bar_refresh_matrix_view(env, ws);
    }
  }
  mem_free(a, &order);
  mem_free(a, &inverse);
  return rc;
}
