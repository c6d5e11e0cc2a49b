// answercheck: the check of a finished simplex answer on the user's data (see
// answercheck.h).
//
// Every measure below is taken on the user's data: the scaled matrix, costs,
// sides and bounds are read through their scale factors, nothing is changed.
// A sum is judged against the size of its terms (the sum of their
// magnitudes), so that a row of huge entries and a row of tiny ones are held
// to the same relative accuracy:
//  - a ray z (largest entry `size`) may have entries toward a finite bound of
//    at most 1e-9 size (the rounding of its computation; they are taken out
//    before the rest is judged), must keep every row within 1e-9 of the row's
//    terms and the size, and must improve the objective by more than 1e-12 of
//    its terms, with and without the entries taken out (a tiny entry of a
//    column with a huge cost can fake the improvement), and by more than
//    1e-14 of the largest cost times the size (the rounding of the objective
//    at a point of the ray's size: a direction of costs that tiny, whose
//    rows move within their tolerance, proves nothing);
//  - a Farkas proof y (row multipliers of the row senses' signs) must leave
//    y'b above the largest y'Ax over the bounds by more than 1e-9 of the
//    terms of both; a column of y'A within 1e-9 of its terms, or within
//    1e-12 of the largest |y_i| times the column's entries (the rounding of
//    y itself), counts as zero, any other toward an infinite bound breaks
//    the proof.  The phase-1 duals of the primal simplex are held to the
//    rounding of the column's own sum (1e-12 of its terms): there such a
//    column is one whose phase-1 reduced cost the pricing tolerance let
//    pass, and moved far enough it closes every gap (a point that far out
//    is still a point of the model).
#include "lpopt/answercheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "lpopt/binvquery.h"
#include "lpopt/crossover.h"
#include "lpopt/lpdriver.h"
#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

namespace {

constexpr double kInfBound = 1e20;

// The user's value of a matrix entry, a cost, a side and a bound of the
// problem, whatever scaling is in force.
struct UserData {
  const ProblemData *d;
  const double *rs = nullptr, *cs = nullptr;
  explicit UserData(const vrnlp *lp) : d(lp->data) {
    if (lp_is_scaled(lp)) {
      rs = d->rowscale_applied;
      cs = d->colscale_applied;
    }
  }
  double entry(int64_t e, int j) const { return rs ? d->matval[e] * rs[d->matind[e]] * cs[j] : d->matval[e]; }
  double cost(int j) const { return cs ? d->obj[j] * cs[j] : d->obj[j]; }
  double side(int i) const { return rs ? d->rhs[i] * rs[i] : d->rhs[i]; }
  double lower(int j) const { return cs && d->lb[j] > -kInfBound ? d->lb[j] / cs[j] : d->lb[j]; }
  double upper(int j) const { return cs && d->ub[j] < kInfBound ? d->ub[j] / cs[j] : d->ub[j]; }
};

}  // namespace

bool opt_ray_holds(Environment *env, const vrnlp *lp, double *z, double *az) {
  const UserData u(lp);
  const ProblemData *d = u.d;
  const int m = d->nrows, n = d->ncols;
  double size = 0, f = 0, fm = 0, cmax = 0;
  for (int j = 0; j < n; ++j) {
    size = std::max(size, std::fabs(z[j]));
    cmax = std::max(cmax, std::fabs(u.cost(j)));
  }
  // An improvement within the rounding of the objective at a point of the
  // ray's size is none.
  const double floor = 1e-14 * cmax * size;
  uint64_t work = 3 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m);
  if (!(size > 0) || !std::isfinite(size)) {
    clk_charge(env_counter(env), work);
    return false;
  }
  for (int j = 0; j < n; ++j) {
    const double c = d->objsen * u.cost(j) * z[j];
    f += c;
    fm += std::fabs(c);
  }
  const bool improves = fm > 0 && f < -1e-12 * fm && f < -floor;
  std::fill(az, az + 2 * static_cast<size_t>(m), 0.0);
  f = fm = 0;
  bool holds = improves;
  for (int j = 0; j < n && holds; ++j) {
    if ((z[j] < 0 && d->lb[j] > -kInfBound) || (z[j] > 0 && d->ub[j] < kInfBound)) {
      if (std::fabs(z[j]) > 1e-9 * size) holds = false;
      z[j] = 0;
    }
    if (z[j] == 0) continue;
    const double c = d->objsen * u.cost(j) * z[j];
    f += c;
    fm += std::fabs(c);
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
      const double t = u.entry(e, j) * z[j];
      az[2 * d->matind[e]] += t;
      az[2 * d->matind[e] + 1] += std::fabs(t);
    }
    work += 3 * static_cast<uint64_t>(d->matcnt[j]);
  }
  clk_charge(env_counter(env), work);
  if (!holds || !(fm > 0) || !(f < -1e-12 * fm) || !(f < -floor)) return false;
  for (int i = 0; i < m; ++i) {
    const double a = az[2 * i], tol = 1e-9 * (az[2 * i + 1] + size);
    const char s = d->sense[i];
    if ((s == 'L' && a > tol) || (s == 'G' && a < -tol) || ((s == 'E' || s == 'R') && std::fabs(a) > tol))
      return false;
  }
  return true;
}

namespace {

// Whether the ray z (the user's units, as opt_ray_holds leaves it) keeps each
// row within 1e-9 of the size of the row's own terms and of the largest entry
// of z on the row's columns.  opt_ray_holds allows every row 1e-9 of the ray's
// size: a direction that the LP of directions makes of a free part of size 1
// and of a tiny part on other columns can spend that allowance on rows the
// free part does not touch, and so make an improvement that no ray makes.
bool ray_keeps_rows_at_their_size(Environment *env, const vrnlp *lp, const double *z, double *az) {
  const UserData u(lp);
  const ProblemData *d = u.d;
  const int m = d->nrows, n = d->ncols;
  std::fill(az, az + 3 * static_cast<size_t>(m), 0.0);
  uint64_t work = 3 * static_cast<uint64_t>(m);
  for (int j = 0; j < n; ++j) {
    if (z[j] == 0) continue;
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
      const int i = d->matind[e];
      const double t = u.entry(e, j) * z[j];
      az[3 * i] += t;
      az[3 * i + 1] += std::fabs(t);
      az[3 * i + 2] = std::max(az[3 * i + 2], std::fabs(z[j]));
    }
    work += 4 * static_cast<uint64_t>(d->matcnt[j]);
  }
  clk_charge(env_counter(env), work);
  for (int i = 0; i < m; ++i) {
    const double a = az[3 * i], tol = 1e-9 * (az[3 * i + 1] + az[3 * i + 2]);
    const char s = d->sense[i];
    if ((s == 'L' && a > tol) || (s == 'G' && a < -tol) || ((s == 'E' || s == 'R') && std::fabs(a) > tol))
      return false;
  }
  return true;
}

// Whether the row multipliers y (the user's units) prove the problem
// infeasible, judged as the head of this file says (strict: the primal's
// phase-1 duals).  y loses its entries of the wrong sign when they are
// within 1e-9 of its largest.
bool proves_infeasible(Environment *env, const vrnlp *lp, double *y, bool strict) {
  const UserData u(lp);
  const ProblemData *d = u.d;
  const int m = d->nrows;
  double big = 0;
  for (int i = 0; i < m; ++i) big = std::max(big, std::fabs(y[i]));
  uint64_t work = 3 * static_cast<uint64_t>(m) + static_cast<uint64_t>(d->ncols_ext);
  bool holds = big > 0 && std::isfinite(big);
  double p = 0, terms = 0;
  for (int i = 0; i < m && holds; ++i) {
    const char s = d->sense[i];
    if (std::fabs(y[i]) <= 1e-12 * big) y[i] = 0;
    if ((s == 'L' && y[i] > 0) || (s == 'G' && y[i] < 0)) {
      if (std::fabs(y[i]) > 1e-9 * big) holds = false;
      y[i] = 0;
    }
    const double t = y[i] * u.side(i);
    p += t;
    terms += std::fabs(t);
  }
  // (Range columns carry the ranges of their rows: their bounds count as a
  // user column's.)
  for (int j = 0; j < d->ncols_ext && holds; ++j) {
    double r = 0, rm = 0, am = 0;
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
      const double a = u.entry(e, j), t = y[d->matind[e]] * a;
      r += t;
      rm += std::fabs(t);
      am += std::fabs(a);
    }
    work += 4 * static_cast<uint64_t>(d->matcnt[j]);
    if (r == 0) continue;
    const double bound = r > 0 ? u.upper(j) : u.lower(j);
    if (std::fabs(bound) >= kInfBound) {
      if (std::fabs(r) > (strict ? 1e-12 * rm : std::max(1e-9 * rm, 1e-12 * big * am))) holds = false;
      continue;
    }
    p -= r * bound;
    terms += std::fabs(r * bound);
  }
  clk_charge(env_counter(env), work);
  return holds && p > 1e-9 * terms && p > 0;
}

}  // namespace

int opt_infeasibility_proven(Environment *env, vrnlp *lp, bool *proven) {
  *proven = false;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const int m = d->nrows;
  if (m <= 0 || !si) return 0;
  double *y = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(m));
  if (!y) return VRNERR_NO_MEMORY;
  double *w = y + m;
  if (si->method == 2 && si->diverging_index >= 0 && lp_has_factor(lp)) {
    if (opt_dual_farkas_internal(env, lp, y, nullptr, si->diverging_index) == 0)
      *proven = proves_infeasible(env, lp, y, false);
  } else if (lp_has_solution(lp) && lp_has_dual_solution(lp) &&
             lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, y, nullptr, nullptr, 0, m - 1, 0, -1) == 0) {
    for (int i = 0; i < m; ++i) w[i] = -y[i];
    *proven = proves_infeasible(env, lp, y, true) || proves_infeasible(env, lp, w, true);
  }
  mem_free_env(env, &y);
  return 0;
}

namespace {

// Whether the ray the query gives for an unbounded answer holds.
int ray_proven(Environment *env, vrnlp *lp, bool *proven) {
  *proven = false;
  const ProblemData *d = lp->data;
  double *z = mem_alloc_n<double>(env, static_cast<int64_t>(d->ncols) + 2 * static_cast<int64_t>(d->nrows));
  if (!z) return VRNERR_NO_MEMORY;
  if (opt_get_ray(env, lp, z) == 0) *proven = opt_ray_holds(env, lp, z, z + d->ncols);
  mem_free_env(env, &z);
  return 0;
}

// An optimum of a badly scaled problem may hide its unboundedness: a
// nonbasic variable whose reduced cost favours the direction of an infinite
// bound, by less than the optimality tolerance in the scaled or unscaled
// measure, can still carry a ray whose objective falls by far more than its
// terms' rounding (a tiny dual of a row with large entries).  Each such
// variable's direction from the final basis is tested as a ray on the user's
// data; the first that holds makes the problem unbounded with that variable
// as the diverging one, so that the ray query answers it.
//
// Each candidate costs a solve with the basis and a pass over the matrix, so
// the test stops between candidates when the run is to end (a user's stop, a
// limit, the cancel of a concurrent race's losing task): the work done so far
// is charged before each look, the rest at the end, so an uncancelled test
// charges the same total.  A stop below 1000 becomes the problem's status (the
// optimum is then not confirmed); an internal stop is returned.
int confirm_optimum_without_ray(Environment *env, vrnlp *lp) {
  if (lp->solnstat != VRN_STAT_OPTIMAL && lp->solnstat != VRN_STAT_OPTIMAL_INFEAS) return 0;
  SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  if (!si || (si->method != 1 && si->method != 2) || !si->head || !si->cstat || !si->dj || !si->pi || !lp_has_factor(lp) ||
      lp_is_qp(lp) || d->nrows <= 0 || d->ncols <= 0)
    return 0;
  // Without a cost that favours an infinite bound no direction improves the
  // objective along the bounds: the problem has no ray.
  if (!opt_cost_favours_infinite_bound(lp)) return 0;
  const int n = d->ncols, first_slack = d->ncols_ext, end = d->nlogical_end;
  uint64_t work = static_cast<uint64_t>(n) + static_cast<uint64_t>(end - first_slack);
  // A reduced cost within the rounding of its terms (1e-14 of |c_j| +
  // sum |a_ij pi_i|), or below 1e-12 of |c_j| (the ray test asks the
  // objective to fall by more than 1e-12 of its terms, c_j's among them),
  // cannot make a ray: not tried.
  //
  // A reduced cost whose rounding exceeds the optimality tolerance itself
  // (duals so large that the terms of c_j - a_j'pi lose every digit of the
  // tolerance) does not tell its sign: the column's direction toward its
  // infinite bound is tried whatever the sign shown, the ray test judging
  // the objective along it from the basis' solve, which needs no duals.
  const double epopt = env->lp_params->epopt;
  auto rounding_of = [&](int v) {
    double size = std::fabs(d->obj[v]);
    for (int64_t e = d->matbeg[v]; e < d->matbeg[v] + d->matcnt[v]; ++e)
      size += std::fabs(d->matval[e] * si->pi[d->matind[e]]);
    work += 2 * static_cast<uint64_t>(d->matcnt[v]);
    return 1e-14 * size;
  };
  // The direction of variable v that improves the objective along an
  // infinite bound, 0 when there is none.
  auto improving = [&](int v) -> double {
    const int st = si->cstat[v];
    if (st == 1) return 0;
    if (v < n) {
      const double e = si->dj[v];  // minimisation form, negated at an upper bound
      const double rounding = rounding_of(v);
      if (std::fabs(e) <= rounding && rounding > epopt) {
        if ((st == 0 || st == 3) && d->ub[v] >= kInfBound) return 1;
        if ((st == 2 || st == 3) && d->lb[v] <= -kInfBound) return -1;
        return 0;
      }
      double t = 0;
      if ((st == 0 || st == 3) && e < 0 && d->ub[v] >= kInfBound) t = 1;
      else if (st == 2 && e < 0 && d->lb[v] <= -kInfBound) t = -1;
      else if (st == 3 && e > 0 && d->lb[v] <= -kInfBound) t = -1;
      return t != 0 && std::fabs(e) > std::max(rounding, 1e-12 * std::fabs(d->obj[v])) ? t : 0;
    }
    const int k = v - first_slack;
    return st == 0 && si->pi[d->slackrow[k]] * d->slackcoef[k] > 0 ? 1 : 0;
  };
  double *z = nullptr;
  int status = 0;
  for (int v = 0; v < end && status == 0; ++v) {
    if (v == n) v = first_slack;
    if (v >= end) break;
    const double t = improving(v);
    if (t == 0) continue;
    clk_charge(env_counter(env), work);
    work = 0;
    if (const int stop = env_check_termination(env)) {
      if (stop >= 1000 || stop <= -1000) status = stop;
      else lp->solnstat = stop;
      break;
    }
    if (!z) {
      z = mem_alloc_n<double>(env, static_cast<int64_t>(n) + 2 * static_cast<int64_t>(d->nrows));
      if (!z) {
        status = VRNERR_NO_MEMORY;
        break;
      }
    }
    status = opt_get_direction(env, lp, v, t, z);
    if (status == 0 && opt_ray_holds(env, lp, z, z + n)) {
      lp->solnstat = VRN_STAT_UNBOUNDED;
      si->pfeas = 1;
      si->dfeas = 0;
      si->diverging_index = v;
      break;
    }
  }
  clk_charge(env_counter(env), work);
  mem_free_env(env, &z);
  return status;
}

// An optimum whose duals are of the right sign within the optimality
// tolerance but not at the size of their rows: a nonbasic slack whose
// reduced cost favours its entering (a dual of the wrong sign) by more than
// EPOPT once multiplied by its row's largest entry in the user's units.  On
// a row of entries 1e6 a dual 1e-9 off its sign moves the reduced costs of
// the row's columns by 1e-3; the directions of several nonbasic variables
// together can make a ray that none of them makes alone, and the measure of
// the working units (the user's, unscaled) cannot see it.
int hides_dual_infeasibility(Environment *env, const vrnlp *lp, bool *hides) {
  *hides = false;
  const SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  const UserData u(lp);
  const int m = d->nrows, first_slack = d->ncols_ext, end = d->nlogical_end;
  bool any = false;
  for (int v = first_slack; v < end && !any; ++v) {
    const int k = v - first_slack;
    any = si->cstat[v] == 0 && si->pi[d->slackrow[k]] * d->slackcoef[k] > 0;
  }
  uint64_t work = static_cast<uint64_t>(end - first_slack);
  if (any) {
    double *rowmax = mem_alloc_n<double>(env, m);
    if (!rowmax) return VRNERR_NO_MEMORY;
    std::fill(rowmax, rowmax + m, 0.0);
    for (int j = 0; j < d->ncols; ++j) {
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
        rowmax[d->matind[e]] = std::max(rowmax[d->matind[e]], std::fabs(u.entry(e, j)));
      work += 2 * static_cast<uint64_t>(d->matcnt[j]);
    }
    const double tol = env->lp_params->epopt;
    for (int v = first_slack; v < end && !*hides; ++v) {
      const int k = v - first_slack, i = d->slackrow[k];
      if (si->cstat[v] != 0) continue;
      const double e = si->pi[i] * d->slackcoef[k] * (u.rs ? 1.0 / u.rs[i] : 1.0);
      *hides = e > 0 && e * rowmax[i] > tol;
    }
    mem_free_env(env, &rowmax);
  }
  clk_charge(env_counter(env), work);
  return 0;
}

// Whether the optimum in lp meets the optimality conditions on the user's
// data, each within its tolerance plus 1e-9 of the size of the terms summed
// (a row's |a_ij x_j| and |b_i|, a column's |c_j| and |a_ij pi_i|): every row
// within its side (VRN_PARAM_EPRHS), every dual of the sign of its row's
// sense and 0 off an active row, every reduced cost d = c - A'pi of the sign
// its column's position allows (VRN_PARAM_EPOPT).  The simplex measures
// these on its own reduced costs, slack statuses and working units; on a
// badly scaled basis its duals can miss them in the user's (a dual of the
// wrong sign by 2e-5 on a row with entries of 3e5 that the working units show
// as 1e-10).
int optimality_holds(Environment *env, vrnlp *lp, bool *holds) {
  *holds = true;
  const UserData u(lp);
  const ProblemData *d = u.d;
  const int m = d->nrows, n = d->ncols;
  if (m <= 0 || n <= 0) return 0;
  double *x = mem_alloc_n<double>(env, static_cast<int64_t>(n) + 3 * static_cast<int64_t>(m));
  if (!x) return VRNERR_NO_MEMORY;
  double *pi = x + n, *act = pi + m, *size = act + m;
  const double eprhs = env->lp_params->eprhs, epopt = env->lp_params->epopt, rel = 1e-9;
  uint64_t work = 4 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(n);
  if (lp_read_lp_solution(env, lp, nullptr, nullptr, x, pi, nullptr, nullptr, 0, m - 1, 0, n - 1) == 0) {
    for (int i = 0; i < m; ++i) {
      act[i] = 0;
      size[i] = std::fabs(u.side(i));
      pi[i] *= d->objsen;  // minimisation form
    }
    for (int j = 0; j < n && *holds; ++j) {
      double dj = d->objsen * u.cost(j), dm = std::fabs(dj);
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
        const int i = d->matind[e];
        const double a = u.entry(e, j), t = a * x[j];
        act[i] += t;
        size[i] += std::fabs(t);
        dj -= a * pi[i];
        dm += std::fabs(a * pi[i]);
      }
      work += 5 * static_cast<uint64_t>(d->matcnt[j]);
      const double dt = epopt + rel * dm, lo = u.lower(j), up = u.upper(j);
      const bool above = lo <= -kInfBound || x[j] > lo + eprhs + rel * std::fabs(lo);
      const bool below = up >= kInfBound || x[j] < up - eprhs - rel * std::fabs(up);
      if ((below && dj < -dt) || (above && dj > dt)) *holds = false;
    }
    for (int i = 0; i < m && *holds; ++i) {
      const char sn = d->sense[i];
      if (sn == 'R') continue;
      const double r = act[i] - u.side(i), rt = eprhs + rel * size[i];
      if ((sn == 'L' && r > rt) || (sn == 'G' && r < -rt) || (sn == 'E' && std::fabs(r) > rt)) *holds = false;
      if ((sn == 'L' && pi[i] > epopt) || (sn == 'G' && pi[i] < -epopt)) *holds = false;
      if (std::fabs(pi[i]) > epopt && std::fabs(r) > rt) *holds = false;
    }
  }
  clk_charge(env_counter(env), work);
  mem_free_env(env, &x);
  return 0;
}

// The certificate of the answer in lp holds (an answer without one to give,
// a limit or a status of numerical trouble, holds).  On the first check an
// optimum that hides a dual infeasibility, or an optimum of an unscaled
// problem whose basis has a condition estimate above 1e16 (its duals and
// reduced costs are not known to any digit), holds none either: the solve
// from its basis with the scaling switched gives the answer, whose optimum
// is then taken on the simplex's own measures.
int answer_holds(Environment *env, vrnlp *lp, bool first, bool *holds) {
  *holds = true;
  if (lp->solnstat == VRN_STAT_UNBOUNDED) return ray_proven(env, lp, holds);
  if (lp->solnstat == VRN_STAT_INFEASIBLE) return opt_infeasibility_proven(env, lp, holds);
  int status = confirm_optimum_without_ray(env, lp);
  if (status || !first || !lp_is_optimal(lp)) return status;
  if (lp->solnstat == VRN_STAT_OPTIMAL) {
    status = optimality_holds(env, lp, holds);
    if (status || !*holds) return status;
  }
  if (!opt_cost_favours_infinite_bound(lp)) return 0;
  bool hides = false;
  status = hides_dual_infeasibility(env, lp, &hides);
  *holds = !hides;
  if (status || hides || lp_is_scaled(lp)) return status;
  double kappa = 0;
  if (lp_estimate_kappa(env, lp, &kappa) == 0 && kappa > 1e16) *holds = false;
  return 0;
}

// The residual of the duals of the basis: r_k = c_k - a_k'pi over the basis
// positions (working units, minimisation form; 0 cost for a logical
// column), with the largest of |r_k| / max(1, |c_k|, max |a_ik pi_i|).
double dual_residual(const vrnlp *lp, const double *pi, double *r, uint64_t *work) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const int m = d->nrows, n = d->ncols_ext;
  double worst = 0;
  for (int k = 0; k < m; ++k) {
    const int j = si->head[k];
    double v = 0, size = 1;
    if (j < n) {
      v = d->obj[j] * d->objsen;
      size = std::max(size, std::fabs(v));
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
        const double t = d->matval[e] * pi[d->matind[e]];
        v -= t;
        size = std::max(size, std::fabs(t));
      }
      *work += 3 * static_cast<uint64_t>(d->matcnt[j]);
    } else if (j < d->nlogical_end) {
      const double t = d->slackcoef[j - n] * pi[d->slackrow[j - n]];
      v = -t;
      size = std::max(size, std::fabs(t));
    }
    r[k] = v;
    worst = std::max(worst, std::fabs(v) / size);
  }
  *work += 3 * static_cast<uint64_t>(m);
  return worst;
}

// The duals of an optimum solved once more from their residual (one step of
// iterative refinement, as the basic values are): on a badly conditioned
// basis the duals leave reduced costs of basic columns far above the
// rounding of their terms, which the reduced costs of the nonbasic columns
// then carry as dual infeasibilities the simplex does not see.  The refined
// duals are kept when their residual is smaller; the reduced costs follow
// them, and the infeasibilities are measured again.
int refine_optimal_duals(Environment *env, vrnlp *lp) {
  SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols_ext, N = d->nlogical_end;
  if (m <= 0 || !si->head || !si->pi || !si->dj || !si->cstat || !lp_has_factor(lp)) return 0;
  WorkCounter *wc = env_counter(env);
  double *r = mem_alloc_n<double>(env, 3 * static_cast<int64_t>(m));
  if (!r) return VRNERR_NO_MEMORY;
  double *delta = r + m, *pi = r + 2 * m;
  uint64_t work = 0;
  const double before = dual_residual(lp, si->pi, r, &work);
  if (before > 1e-13) {
    lu_btran_dense_of_variant(lp->factor, delta, r, wc);
    for (int i = 0; i < m; ++i) pi[i] = si->pi[i] + delta[i];
    if (dual_residual(lp, pi, r, &work) < before) {
      std::memcpy(si->pi, pi, sizeof(double) * static_cast<size_t>(m));
      for (int j = 0; j < N; ++j) {
        const int st = si->cstat[j];
        if (st == 1) continue;
        double v;
        if (j < n) {
          v = d->obj[j] * d->objsen;
          for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) v -= d->matval[e] * pi[d->matind[e]];
          work += 3 * static_cast<uint64_t>(d->matcnt[j]);
        } else {
          v = -d->slackcoef[j - n] * pi[d->slackrow[j - n]];
        }
        si->dj[j] = st == 2 ? -v : v;
      }
      work += 3 * static_cast<uint64_t>(N);
      spx_measure_infeasibilities(env, lp);
    }
  }
  clk_charge(wc, work);
  mem_free_env(env, &r);
  return 0;
}

// The objective of an optimum is that of its values, c'x plus the
// objective constant: the dual simplex ends with its dual objective, which
// leaves c'x by the dual infeasibilities within the tolerance times the
// primal values (by far more than rounding on a badly scaled problem).
int store_primal_objective(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  if (n <= 0) return 0;
  double *x = mem_alloc_n<double>(env, n);
  if (!x) return VRNERR_NO_MEMORY;
  const UserData u(lp);
  if (lp_read_lp_solution(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1) == 0) {
    double z = d->objoffset;
    for (int j = 0; j < n; ++j) z += u.cost(j) * x[j];
    lp->solinfo->objval = z;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n));
  mem_free_env(env, &x);
  return 0;
}

// The primal simplex from the final basis with the scaling switched: off
// when the problem is scaled, on (VRN_PARAM_SCAIND 0) when it is not.  The
// counters carry on; the parameters are put back.
int solve_again_from_basis(Environment *env, vrnlp *lp, Stopwatch *sw, double *markowitz, int *retry) {
  LpParams *P = env->lp_params;
  const SolutionInfo *si = lp->solinfo;
  const int advind = P->advind, scaind = P->scaind;
  P->advind = 1;
  P->scaind = lp_is_scaled(lp) ? -1 : 0;
  const int status = spx_primal_simplex(env, lp, si->itcnt, si->phase1_cnt, si->degenerate_cnt, sw, P->ppriind,
                                        markowitz, 0, retry, 0, opt_primal_crossover);
  P->advind = advind;
  P->scaind = scaind;
  return status;
}

// An infeasibility of the primal simplex without its proof: its phase 1
// stopped where the only ways on are columns toward infinite bounds whose
// phase-1 reduced costs fell below its pricing tolerance (the certificate
// leans on them).  From that basis the only steps left are pivots on entries
// of that size, below every pivot tolerance, for the primal and the dual
// alike; the dual simplex from a fresh start takes another road, and reaches
// a point or ends with a Farkas row of its own.
int solve_again_by_dual(Environment *env, vrnlp *lp, Stopwatch *sw, double *markowitz, int *retry) {
  LpParams *P = env->lp_params;
  const SolutionInfo *si = lp->solinfo;
  const int advind = P->advind;
  P->advind = 0;
  const int status = opt_dual_simplex(env, lp, si->itcnt, si->phase1_cnt, si->degenerate_cnt, sw, P->dpriind,
                                      markowitz, 0, retry, 0, opt_dual_crossover);
  P->advind = advind;
  return status;
}

}  // namespace

bool opt_cost_favours_infinite_bound(const vrnlp *lp) {
  const ProblemData *d = lp->data;
  for (int j = 0; j < d->ncols; ++j) {
    const double c = d->objsen * d->obj[j];
    if ((c < 0 && d->ub[j] >= kInfBound) || (c > 0 && d->lb[j] <= -kInfBound)) return true;
  }
  return false;
}

int opt_barrier_verdict_holds(Environment *env, const vrnlp *lp, int verdict, const double *x, const double *pi,
                              bool *holds) {
  *holds = true;
  if (verdict != VRN_STAT_UNBOUNDED && verdict != VRN_STAT_INFEASIBLE) return 0;
  *holds = false;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  if (verdict == VRN_STAT_UNBOUNDED ? (!x || n <= 0) : (!pi || m <= 0)) return 0;
  const UserData u(lp);
  // The ray over the user columns with the rows' products and sizes after
  // it, or the proof and its negation.
  const int64_t size = verdict == VRN_STAT_UNBOUNDED ? static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m)
                                                     : 2 * static_cast<int64_t>(m);
  double *v = mem_alloc_n<double>(env, size);
  if (!v) return VRNERR_NO_MEMORY;
  if (verdict == VRN_STAT_UNBOUNDED) {
    for (int j = 0; j < n; ++j) v[j] = u.cs ? x[j] / u.cs[j] : x[j];
    *holds = opt_ray_holds(env, lp, v, v + n);
  } else {
    for (int i = 0; i < m; ++i) {
      v[i] = u.rs ? pi[i] / u.rs[i] : pi[i];
      v[m + i] = -v[i];
    }
    *holds = proves_infeasible(env, lp, v, false) || proves_infeasible(env, lp, v + m, false);
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(size));
  mem_free_env(env, &v);
  return 0;
}

int opt_confirm_lp_answer(Environment *env, vrnlp *lp, Stopwatch *sw, double *markowitz, int *retry) {
  const SolutionInfo *si = lp->solinfo;
  if (!si || (si->method != 1 && si->method != 2) || lp_is_qp(lp) || !si->available ||
      lp->probtype == LP_PROB_NODELP)
    return 0;
  bool holds = true;
  int status = 0;
  for (int pass = 0; pass < 2 && status == 0; ++pass) {
    if (pass == 1) {
      if (holds) break;
      status = lp->solnstat == VRN_STAT_INFEASIBLE && lp->solinfo->method == 1
                   ? solve_again_by_dual(env, lp, sw, markowitz, retry)
                   : solve_again_from_basis(env, lp, sw, markowitz, retry);
      if (status || !lp->solinfo || !lp->solinfo->available ||
          (lp->solinfo->method != 1 && lp->solinfo->method != 2))
        break;
    }
    if (lp_is_optimal(lp)) status = refine_optimal_duals(env, lp);
    if (status == 0) status = answer_holds(env, lp, pass == 0, &holds);
  }
  if (status) return status;
  if (!holds) {
    lp->solnstat = VRN_STAT_NUM_BEST;
    lp->solinfo->pfeas = lp->solinfo->dfeas = 0;
  } else if (lp_is_optimal(lp)) {
    // An optimum that still misses the conditions on the user's data says
    // so: optimal with unscaled infeasibilities.
    if (lp->solnstat == VRN_STAT_OPTIMAL) {
      status = optimality_holds(env, lp, &holds);
      if (status == 0 && !holds) {
        lp->solnstat = VRN_STAT_OPTIMAL_INFEAS;
        lp->solinfo->pfeas = lp->solinfo->dfeas = 1;
      }
    }
    if (status == 0) status = store_primal_objective(env, lp);
  }
  return status;
}

int opt_barrier_point_feasible(Environment *env, const vrnlp *lp, const double *x, bool *feasible) {
  *feasible = true;
  const UserData u(lp);
  const ProblemData *d = u.d;
  const int m = d->nrows, n = d->ncols;
  if (!x || n <= 0) return 0;
  double *v = mem_alloc_n<double>(env, static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m));
  if (!v) return VRNERR_NO_MEMORY;
  double *act = v + n, *size = act + m;
  const double eprhs = env->lp_params->eprhs, rel = 1e-9;
  // The sides of row i: lo <= a'x <= hi (a ranged row's range in the units of
  // its side).
  auto sides = [&](int i, double *lo, double *hi) {
    const double b = u.side(i);
    *lo = -kInfBound;
    *hi = kInfBound;
    switch (d->sense[i]) {
      case 'L': *hi = b; break;
      case 'G': *lo = b; break;
      case 'R': {
        const double r = d->rngval ? (u.rs ? d->rngval[i] * u.rs[i] : d->rngval[i]) : 0.0;
        *lo = std::min(b, b + r);
        *hi = std::max(b, b + r);
        break;
      }
      default: *lo = *hi = b; break;
    }
  };
  // The data's size: the largest finite side or bound.
  double data = 0;
  for (int i = 0; i < m; ++i) {
    double lo, hi;
    sides(i, &lo, &hi);
    if (lo > -kInfBound) data = std::max(data, std::fabs(lo));
    if (hi < kInfBound) data = std::max(data, std::fabs(hi));
    act[i] = size[i] = 0;
  }
  for (int j = 0; j < n; ++j) {
    if (d->lb[j] > -kInfBound) data = std::max(data, std::fabs(u.lower(j)));
    if (d->ub[j] < kInfBound) data = std::max(data, std::fabs(u.upper(j)));
  }
  const double moderate = (data + 1.0) / eprhs;
  uint64_t work = 4 * static_cast<uint64_t>(m) + 3 * static_cast<uint64_t>(n);
  for (int j = 0; j < n && *feasible; ++j) {
    const double xj = u.cs ? x[j] / u.cs[j] : x[j];
    v[j] = xj;
    if (!std::isfinite(xj)) *feasible = false;
    if (d->lb[j] > -kInfBound && xj < u.lower(j) - eprhs - rel * std::fabs(u.lower(j))) *feasible = false;
    if (d->ub[j] < kInfBound && xj > u.upper(j) + eprhs + rel * std::fabs(u.upper(j))) *feasible = false;
    const bool counts = std::fabs(xj) <= moderate;
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
      const double t = u.entry(e, j) * xj;
      act[d->matind[e]] += t;
      if (counts) size[d->matind[e]] += std::fabs(t);
    }
    work += 3 * static_cast<uint64_t>(d->matcnt[j]);
  }
  for (int i = 0; i < m && *feasible; ++i) {
    double lo, hi;
    sides(i, &lo, &hi);
    const double b = std::max(lo > -kInfBound ? std::fabs(lo) : 0.0, hi < kInfBound ? std::fabs(hi) : 0.0);
    const double tol = eprhs + rel * (b + size[i]);
    if ((lo > -kInfBound && act[i] < lo - tol) || (hi < kInfBound && act[i] > hi + tol)) *feasible = false;
  }
  clk_charge(env_counter(env), work);
  mem_free_env(env, &v);
  return 0;
}

int opt_barrier_duals_hold(Environment *env, vrnlp *lp, double gap_tolerance, bool *within_epopt, bool *within_terms,
                           bool *gap_closed) {
  *within_epopt = *within_terms = *gap_closed = true;
  const UserData u(lp);
  const ProblemData *d = u.d;
  const int m = d->nrows, n = d->ncols;
  if (m <= 0 || n <= 0) return 0;
  double *y = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(m) + n);
  if (!y) return VRNERR_NO_MEMORY;
  double *rowmax = y + m, *x = rowmax + m;
  // The point and the duals as the caller reads them: the user's units and
  // signs.
  if (lp_read_lp_solution(env, lp, nullptr, nullptr, x, y, nullptr, nullptr, 0, m - 1, 0, n - 1) != 0) {
    mem_free_env(env, &y);
    return 0;
  }
  // The primal objective c'x and the dual objective: each row dual times the
  // side its sign points to (a ranged row's lower side for a positive dual,
  // its upper side for a negative one), each reduced cost times the bound it
  // points to (the lower bound for a positive one, the upper for a negative
  // one; x_j itself where that bound is infinite, a sign miss the sign checks
  // judge), minimisation form.
  double primal = 0, dual = 0;
  const double epopt = env->lp_params->epopt, rel = 1e-9;
  uint64_t work = 4 * static_cast<uint64_t>(m) + 4 * static_cast<uint64_t>(n);
  std::fill(rowmax, rowmax + m, 1.0);
  for (int j = 0; j < n; ++j) {
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
      rowmax[d->matind[e]] = std::max(rowmax[d->matind[e]], std::fabs(u.entry(e, j)));
    work += 2 * static_cast<uint64_t>(d->matcnt[j]);
  }
  // The row multipliers of the user's rows, minimisation form.  A dual off
  // its sign by 1e-9 on a row of entries 1e6 moves the reduced costs of the
  // row's columns by 1e-3: it counts beyond EPOPT once multiplied by the
  // row's largest entry (at least 1).
  for (int i = 0; i < m; ++i) {
    y[i] *= d->objsen;
    const char s = d->sense[i];
    const double wrong = s == 'L' ? y[i] : s == 'G' ? -y[i] : 0.0;
    double b = u.side(i);
    if (s == 'R' && d->rngval) {
      const double r = u.rs ? d->rngval[i] * u.rs[i] : d->rngval[i];
      b = y[i] > 0 ? std::min(b, b + r) : std::max(b, b + r);
    }
    dual += y[i] * b;
    if (wrong > epopt) *within_terms = false;
    if (wrong * rowmax[i] > epopt) *within_epopt = false;
  }
  for (int j = 0; j < n; ++j) {
    double dj = d->objsen * u.cost(j), dm = std::fabs(dj);
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
      const double t = u.entry(e, j) * y[d->matind[e]];
      dj -= t;
      dm += std::fabs(t);
    }
    work += 3 * static_cast<uint64_t>(d->matcnt[j]);
    // Only a direction toward an infinite bound asks a sign of d_j: a column
    // boxed on that side takes any reduced cost in its bound's multiplier.
    const double up = d->ub[j] >= kInfBound ? -dj : 0.0, down = d->lb[j] <= -kInfBound ? dj : 0.0;
    const double wrong = std::max(up, down);
    if (wrong > epopt) *within_epopt = false;
    if (wrong > epopt + rel * dm) *within_terms = false;
    primal += d->objsen * u.cost(j) * x[j];
    if (dj > 0) dual += dj * (d->lb[j] > -kInfBound ? u.lower(j) : x[j]);
    else if (dj < 0) dual += dj * (d->ub[j] < kInfBound ? u.upper(j) : x[j]);
  }
  // The gap counts relative to the objectives' size.  Its rounding is that of
  // the two values, not of their terms: duals far out on the optimal face
  // (terms of 1e16 that cancel to an objective of 1e4) leave a gap their
  // rounding would excuse whatever it is, and certify nothing.
  const double scale = std::max({1.0, std::fabs(primal), std::fabs(dual)});
  if (!(std::fabs(primal - dual) <= (gap_tolerance + 16 * std::numeric_limits<double>::epsilon()) * scale)) *gap_closed = false;
  clk_charge(env_counter(env), work);
  mem_free_env(env, &y);
  return 0;
}

int opt_barrier_optimum_ray(Environment *env, vrnlp *lp, double *z, bool *found) {
  *found = false;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  if (n <= 0 || m <= 0 || lp_is_qp(lp) || !opt_cost_favours_infinite_bound(lp)) return 0;
  const UserData u(lp);
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) nz += d->matcnt[j];
  // The LP of directions on the user's data.
  double *obj = mem_alloc_n<double>(env, 3 * static_cast<int64_t>(n) + 4 * static_cast<int64_t>(m) + nz);
  int64_t *beg = mem_alloc_n<int64_t>(env, n);
  int *cnt = mem_alloc_n<int>(env, static_cast<int64_t>(n) + nz);
  char *sense = mem_alloc_n<char>(env, m + 1);
  int st = obj && beg && cnt && sense ? 0 : VRNERR_NO_MEMORY;
  if (st == 0) {
    double *lb = obj + n, *ub = lb + n, *rhs = ub + n, *az = rhs + m, *val = az + 3 * static_cast<int64_t>(m);
    int *ind = cnt + n;
    int64_t at = 0;
    for (int j = 0; j < n; ++j) {
      obj[j] = u.cost(j);
      lb[j] = d->lb[j] > -kInfBound ? 0.0 : -1.0;
      ub[j] = d->ub[j] < kInfBound ? 0.0 : 1.0;
      beg[j] = at;
      cnt[j] = d->matcnt[j];
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
        ind[at] = d->matind[e];
        val[at++] = u.entry(e, j);
      }
    }
    for (int i = 0; i < m; ++i) {
      rhs[i] = 0.0;
      sense[i] = d->sense[i] == 'L' || d->sense[i] == 'G' ? d->sense[i] : 'E';
    }
    sense[m] = '\0';
    clk_charge(env_counter(env), 4 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m) +
                                     2 * static_cast<uint64_t>(nz));
    // The dual simplex solves it (its start, each column at the end of its
    // box its cost favours, is dual feasible), without display and to the
    // tightest feasibility tolerance, as the ray test holds a direction to
    // 1e-9 of its terms and size; with the scaling in force first and, when
    // the best direction still misses the ray test (the working units let it
    // gain by leaving rows of tiny entries within their tolerance), once more
    // with the scaling switched.
    LpParams *P = env->lp_params;
    const int display = P->simdisplay, scaind = P->scaind;
    const double eprhs = P->eprhs;
    bool again = true;
    for (int pass = 0; pass < 2 && again && st == 0; ++pass) {
      again = false;
      vrnlp *r = lp_create_problem(env, &st, "directions");
      if (r && st == 0)
        st = lp_copy_lp(env, r, n, m, d->objsen, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr,
                        nullptr);
      if (r && st == 0) {
        P->simdisplay = 0;
        P->eprhs = 1e-9;
        if (pass == 1) P->scaind = scaind == -1 ? 0 : -1;
        st = opt_solve_lp(env, r, 2, nullptr);
        P->simdisplay = display;
        P->eprhs = eprhs;
        P->scaind = scaind;
      }
      double value = 0;
      const bool improves =
          st == 0 && lp_is_optimal(r) &&
          lp_read_lp_solution(env, r, nullptr, &value, z, nullptr, nullptr, nullptr, 0, -1, 0, n - 1) == 0 &&
          d->objsen * value < 0;
      if (r) lp_free_problem(env, &r);
      if (!improves) break;
      // The direction within the bounds it was solved in: a basic value may
      // leave them by the feasibility tolerance.
      for (int j = 0; j < n; ++j) z[j] = std::min(std::max(z[j], lb[j]), ub[j]);
      clk_charge(env_counter(env), static_cast<uint64_t>(n));
      *found = opt_ray_holds(env, lp, z, az) && ray_keeps_rows_at_their_size(env, lp, z, az);
      again = !*found;
    }
    if (*found && u.cs)
      for (int j = 0; j < n; ++j) z[j] *= u.cs[j];
    // A search that fails leaves the optimum as it is.
    if (st != VRNERR_NO_MEMORY) st = 0;
  }
  mem_free_env(env, &obj);
  mem_free_env(env, &beg);
  mem_free_env(env, &cnt);
  mem_free_env(env, &sense);
  return st;
}
