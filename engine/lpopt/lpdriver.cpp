// lpdriver: the LP solve driver (see lpdriver.h).
//
// opt_solve_lp chooses the road of one LP solve: when presolve applies it hands
// the problem to the presolve road (preroad.cpp), which solves the reduced
// problem and postsolves; the final run, or the only run without a presolved
// problem, is a simplex run on the problem itself, from its start when the
// advanced-start setting allows it.
//
// Every simplex run of the driver and of the presolve road goes through
// opt_run_simplex, where the driver decides what the simplex itself does not:
// whether the LP symmetry aggregation runs first, whether sifting takes the
// problem instead (wide problems without a usable start, with the sifting
// setting on), and which crossover the run uses when its start holds values
// without basis statuses.  The simplex units below (simplex/primopt.cpp,
// simplex/dualopt.cpp) receive the crossover as a function and know nothing
// of lpopt.
#include "lpopt/lpdriver.h"

#include <algorithm>
#include <cmath>

#include "files/files.h"
#include "lpopt/binvquery.h"
#include "lpopt/crossover.h"
#include "lpopt/lpsymagg.h"
#include "lpopt/preroad.h"
#include "lpopt/sifting.h"
#include "lu/lu.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

namespace {

// The gate of sifting first: sifting on, no usable start (advanced starts off,
// or neither basis nor start values), no LP callback, no objective limit, and
// more than 60 columns per row.
bool sifting_first_applies(Environment *env, const vrnlp *lp) {
  const LpParams *P = env->lp_params;
  const ProblemData *d = lp->data;
  if (P->siftsim == 0 || P->callbacks.lp.func) return false;
  if (P->advind != 0 && (lp_has_basis(lp) || lp_has_primal_start(lp) || lp_has_dual_start(lp))) return false;
  if (std::fabs(d->objsen < 0 ? P->objllim : P->objulim) != 1e75) return false;
  return (d->ncols + 1) / (d->nrows + 1) > 60;
}

// Sifting with subproblem algorithm alg (1 primal, 2 dual), logged at the
// simplex's display level while the simplex's own log is off.  0 or a status.
int sift_first(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int alg) {
  LpParams *P = env->lp_params;
  const int sd = P->siftdisplay, sa = P->siftalg, dd = P->simdisplay;
  P->siftdisplay = dd;
  P->simdisplay = 0;
  P->siftalg = alg;
  const int status = opt_sift_optimize(env, lp, stopwatch);
  P->siftdisplay = sd;
  P->siftalg = sa;
  P->simdisplay = dd;
  return status;
}

// A column with more than two entries (3 units a column charged): the dual
// leaves problems without one to its own iterations.
bool has_dense_column(Environment *env, const vrnlp *lp) {
  const ProblemData *d = lp->data;
  bool dense = false;
  for (int j = 0; j < d->ncols && !dense; ++j) dense = d->matcnt[j] > 2;
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(d->ncols));
  return dense;
}

// The final dual run after a postsolve starts from the mapped-back basis.
// When that basis is primal feasible but not dual feasible (the duals of the
// rows presolve removed can leave some logicals with reduced costs of the
// wrong sign), the dual would enter its phase 1, give the primal feasibility
// up and solve the whole problem once more; the primal simplex finishes from
// the basis instead, usually in a few iterations.  The check factors the
// basis and leaves the problem's status as it found it.
bool postsolved_basis_wants_primal(Environment *env, vrnlp *lp) {
  const int status = lp->solnstat;
  int optimal = 0;
  const bool checked = spx_check_solution(env, lp, &optimal) == 0;
  const SolutionInfo *si = lp->solinfo;
  const bool primal = checked && si && si->pfeas == 1 && si->dfeas == 0;
  lp->solnstat = status;
  return primal;
}

// Some column's cost favours a bound that is infinite: moving the column
// that way improves the objective without end once the rows allow it.
bool cost_favours_infinite_bound(const vrnlp *lp) {
  const ProblemData *d = lp->data;
  for (int j = 0; j < d->ncols; ++j) {
    const double c = d->objsen * d->obj[j];
    if ((c < 0 && d->ub[j] >= 1e20) || (c > 0 && d->lb[j] <= -1e20)) return true;
  }
  return false;
}

// Whether z over the user columns (the user's units) is a ray of the problem.
// An entry toward a finite bound is no part of a ray, however small: it is
// taken out first (on badly scaled data a tiny entry of a column with a huge
// cost can fake the improvement).  What is left must keep every row side
// within 1e-9 of the size of the row's terms and improve the objective by
// more than 1e-12 of its terms (far above the rounding of the sum; a true ray
// of costs that nearly cancel improves by little more).  z is changed; az holds the rows' products and
// sizes (2 per row).
bool is_ray(Environment *env, const vrnlp *lp, double *z, double *az) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  const bool scaled = lp_is_scaled(lp);
  const double *rs = d->rowscale_applied, *cs = d->colscale_applied;
  double f = 0, fm = 0;
  std::fill(az, az + 2 * static_cast<size_t>(m), 0.0);
  uint64_t work = 2 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m);
  for (int j = 0; j < n; ++j) {
    if ((z[j] < 0 && d->lb[j] > -1e20) || (z[j] > 0 && d->ub[j] < 1e20)) z[j] = 0;
    if (z[j] == 0) continue;
    const double c = scaled ? d->obj[j] * cs[j] : d->obj[j];
    f += d->objsen * c * z[j];
    fm += std::fabs(c * z[j]);
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
      const int i = d->matind[e];
      const double t = (scaled ? d->matval[e] * rs[i] * cs[j] : d->matval[e]) * z[j];
      az[2 * i] += t;
      az[2 * i + 1] += std::fabs(t);
    }
    work += 3 * static_cast<uint64_t>(d->matcnt[j]);
  }
  clk_charge(env_counter(env), work);
  if (!(fm > 0) || !(f < -1e-12 * fm)) return false;
  for (int i = 0; i < m; ++i) {
    const double a = az[2 * i], tol = 1e-9 * az[2 * i + 1];
    const char s = d->sense[i];
    if ((s == 'L' && a > tol) || (s == 'G' && a < -tol) || ((s == 'E' || s == 'R') && std::fabs(a) > tol))
      return false;
  }
  return true;
}

// An optimum of a badly scaled problem may hide its unboundedness: a
// nonbasic variable whose reduced cost favours the direction of an infinite
// bound, by less than the optimality tolerance in the scaled or unscaled
// measure, can still carry a ray whose objective falls by far more than its
// terms' rounding (a tiny dual of a row with large entries).  Each such
// variable's direction from the final basis is tested as a ray on the user's
// data; the first that holds makes the problem unbounded with that variable
// as the diverging one, so that the ray query answers it.
int confirm_optimum_without_ray(Environment *env, vrnlp *lp) {
  if (lp->solnstat != VRN_STAT_OPTIMAL && lp->solnstat != VRN_STAT_OPTIMAL_INFEAS) return 0;
  SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  if (!si || (si->method != 1 && si->method != 2) || !si->head || !si->cstat || !si->dj || !si->pi || !lp_has_factor(lp) ||
      lp_is_qp(lp) || d->nrows <= 0 || d->ncols <= 0)
    return 0;
  // Without a cost that favours an infinite bound no direction improves the
  // objective along the bounds: the problem has no ray.
  if (!cost_favours_infinite_bound(lp)) return 0;
  const int n = d->ncols, first_slack = d->ncols_ext, end = d->nlogical_end;
  uint64_t work = static_cast<uint64_t>(n) + static_cast<uint64_t>(end - first_slack);
  // A reduced cost within the rounding of its terms (1e-14 of |c_j| +
  // sum |a_ij pi_i|), or below 1e-12 of |c_j| (the ray test below asks the
  // objective to fall by more than 1e-12 of its terms, c_j's among them),
  // cannot make a ray: not tried.
  auto beyond_rounding = [&](int v) {
    double size = std::fabs(d->obj[v]);
    for (int64_t e = d->matbeg[v]; e < d->matbeg[v] + d->matcnt[v]; ++e)
      size += std::fabs(d->matval[e] * si->pi[d->matind[e]]);
    work += 2 * static_cast<uint64_t>(d->matcnt[v]);
    return std::fabs(si->dj[v]) > std::max(1e-14 * size, 1e-12 * std::fabs(d->obj[v]));
  };
  // The direction of variable v that improves the objective along an
  // infinite bound, 0 when there is none.
  auto improving = [&](int v) -> double {
    const int st = si->cstat[v];
    if (st == 1) return 0;
    if (v < n) {
      const double e = si->dj[v];  // minimisation form, negated at an upper bound
      double t = 0;
      if ((st == 0 || st == 3) && e < 0 && d->ub[v] >= 1e20) t = 1;
      else if (st == 2 && e < 0 && d->lb[v] <= -1e20) t = -1;
      else if (st == 3 && e > 0 && d->lb[v] <= -1e20) t = -1;
      return t != 0 && beyond_rounding(v) ? t : 0;
    }
    const int k = v - first_slack;
    return st == 0 && si->pi[d->slackrow[k]] * d->slackcoef[k] > 0 ? 1 : 0;
  };
  double *z = nullptr, *az = nullptr;
  int status = 0;
  for (int v = 0; v < end && status == 0; ++v) {
    if (v == n) v = first_slack;
    if (v >= end) break;
    const double t = improving(v);
    if (t == 0) continue;
    if (!z) {
      z = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(n)));
      az = static_cast<double *>(mem_alloc(env->allocator, 2 * sizeof(double) * static_cast<size_t>(d->nrows)));
      if (!z || !az) {
        status = VRNERR_NO_MEMORY;
        break;
      }
    }
    status = opt_get_direction(env, lp, v, t, z);
    if (status == 0 && is_ray(env, lp, z, az)) {
      lp->solnstat = VRN_STAT_UNBOUNDED;
      si->pfeas = 1;
      si->dfeas = 0;
      si->diverging_index = v;
      break;
    }
  }
  clk_charge(env_counter(env), work);
  mem_free(env->allocator, reinterpret_cast<void **>(&z));
  mem_free(env->allocator, reinterpret_cast<void **>(&az));
  return status;
}

}  // namespace

int opt_solve_lp(Environment *env, vrnlp *lp, int method, Stopwatch *caller) {
  if (!lp_env_is_valid(env)) return 1002;
  LpParams *P = env->lp_params;
  env_call_profile_callback(env, 2);
  const int advind = P->advind, perind = P->perind;
  const int outcome_messages = P->presolve_outcome_messages, stop_poll = P->factor_stop_poll;
  int status = 0;
  do {
    vrnlp *r = lp;
    if (!lp_resolve_fixed(lp, &r) || !r) {
      status = 1009;
      break;
    }
    lp = r;
    status = lp_prepare_query(env, lp);
    if (status) break;
    if (lp_is_mip(lp)) {
      status = 1017;
      break;
    }
    if (lp_is_qp(lp)) {
      status = 1018;
      break;
    }
    if (lp_is_qcp(lp)) {
      status = 1031;
      break;
    }
    double markowitz = P->epmrk;
    if (P->numericalemphasis && P->epmrk == 0.01) markowitz = 0.9;
    Stopwatch sw;
    clk_init_stopwatch(&sw);
    if (P->simdisplay == 0) {
      P->presolve_outcome_messages = 0;
    } else {
      clk_start_stopwatch(env, &sw);
      if (caller && clk_is_stopwatch_valid(caller)) clk_add_stopwatch(env, &sw, caller);
    }
    // The presolve road (preroad.cpp: presolve, reduced solve, postsolve);
    // the final run below starts from its mapped-back basis.
    int retry = 1;
    int primal_rule = P->ppriind;
    PresolveRoadResult road;
    status = opt_presolve_road(env, lp, method, &sw, &markowitz, &retry, &road);
    if (status || road.handled) break;
    if (road.postsolved && method == 2 && postsolved_basis_wants_primal(env, lp)) method = 1;
    if (road.postsolved && method == 1 && primal_rule == 0) primal_rule = 1;
    // The direct road: a restart basis file, when asked for, gives the start
    // unless the problem holds one that the advanced start would use.
    if (!road.postsolved && P->load_restart_basis &&
        (P->advind == 0 || !(lp_has_basis(lp) || lp_has_primal_start(lp))) &&
        io_load_restart_basis(env, lp, 1) == 0)
      P->advind = 1;
    status = opt_run_simplex(env, lp, method, road.it, road.ph1, road.third, &sw, method == 1 ? primal_rule : P->dpriind,
                             &markowitz, road.stop_after_setup, &retry);
    // The sifting of the reduced solve counts as the problem's.
    if (SolutionInfo *si = lp->solinfo) {
      si->sift_itcnt += road.sift_it;
      si->sift_phase1_cnt += road.sift_ph1;
    }
    if (status == 0) status = confirm_optimum_without_ray(env, lp);
  } while (false);
  opt_presolve_road_finish(env, lp);
  P->advind = advind;
  P->perind = perind;
  P->presolve_outcome_messages = outcome_messages;
  P->factor_stop_poll = stop_poll;
  env_call_profile_callback(env, 3);
  return status;
}

namespace {

// The dual simplex ends unbounded when its phase 1 keeps a dual
// infeasibility.  On a badly scaled basis that infeasibility may be one the
// phase-1 box problem cannot see (its basic values violate their boxes by
// less than the feasibility tolerance), so it is no proof by itself: the
// primal simplex goes on from the dual's basis and gives the answer, with its
// own certificate.  A primal that proves the rows infeasible after the dual
// found a dual infeasibility makes the problem infeasible or unbounded when
// some cost favours an infinite bound, infeasible otherwise.
int confirm_dual_unbounded(Environment *env, vrnlp *lp, Stopwatch *sw, double *markowitz, int stop, int *retry) {
  const SolutionInfo *si = lp->solinfo;
  if (lp->solnstat != VRN_STAT_UNBOUNDED || !si || si->method != 2) return 0;
  LpParams *P = env->lp_params;
  const int advind = P->advind;
  P->advind = 1;
  const int status = spx_primal_simplex(env, lp, si->itcnt, si->phase1_cnt, si->degenerate_cnt, sw, P->ppriind,
                                        markowitz, stop, retry, 0, opt_primal_crossover);
  P->advind = advind;
  if (status == 0 && lp->solnstat == VRN_STAT_INFEASIBLE && cost_favours_infinite_bound(lp))
    lp->solnstat = VRN_STAT_INForUNBD;
  return status;
}

}  // namespace

int opt_run_simplex(Environment *env, vrnlp *lp, int method, int64_t it, int64_t ph1, int64_t third, Stopwatch *sw,
                    int rule, double *markowitz, int stop, int *retry) {
  LpParams *P = env->lp_params;
  const int advind = P->advind;
  int status = 0;
  // The sifting counts of a sifting-first run, which the simplex that
  // finishes the solve starts afresh.
  bool sifted = false;
  int64_t sift_it = 0, sift_ph1 = 0;
  do {
    // LP symmetry aggregation on a problem without a status and without an
    // advanced start: a solution it installs ends the call, a basis it leaves
    // is the start of the run, and its counts are carried.
    if (lp->solnstat == 0 && (!lp->start || P->advind == 0)) {
      int64_t a = 0, b = 0;
      const bool had_start = lp->start != nullptr;
      status = opt_lp_symmetry_aggregate(env, lp, method, &a, &b);
      if (status) break;
      it += a;
      ph1 += b;
      if (lp->solnstat != 0) break;
      if (a > 0 || (!had_start && lp->start)) P->advind = 1;
    }
    // Sifting first on very wide problems without a usable start (for the
    // dual, with a column of more than two entries).  The dual starts from
    // its basis and carries its counts; the primal builds its own start.
    if (sifting_first_applies(env, lp) && (method == 1 || has_dense_column(env, lp))) {
      status = sift_first(env, lp, sw, method);
      if (status) break;
      if (const SolutionInfo *sifted_info = lp->solinfo) {
        sifted = true;
        sift_it = sifted_info->sift_itcnt;
        sift_ph1 = sifted_info->sift_phase1_cnt;
      }
      if (method == 2) {
        if (const SolutionInfo *sifted = lp->solinfo) {
          it += sifted->itcnt;
          ph1 += sifted->phase1_cnt;
          third += sifted->degenerate_cnt;
        }
        P->advind = 1;
      }
    }
    // The simplex of the method, with its crossover for a start of values
    // without basis statuses.
    if (method == 1)
      status = spx_primal_simplex(env, lp, it, ph1, third, sw, rule, markowitz, stop, retry, 0, opt_primal_crossover);
    else
      status = opt_dual_simplex(env, lp, it, ph1, third, sw, rule, markowitz, stop, retry, 0, opt_dual_crossover);
    if (method == 2 && status == 0) status = confirm_dual_unbounded(env, lp, sw, markowitz, stop, retry);
    if (sifted)
      if (SolutionInfo *si = lp->solinfo) {
        si->sift_itcnt = sift_it;
        si->sift_phase1_cnt = sift_ph1;
      }
  } while (false);
  P->advind = advind;
  return status;
}
