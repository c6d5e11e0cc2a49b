// dispatch: the single entry from the barrier driver into the interior-point
// code for one problem, the closed-form solutions of problems without rows or
// without columns, the mapping of the method's outcome to the status handed
// back (with the barrier's end messages), and the release of a problem's
// cached workspace.
//
// The output arrays are the problem's SolutionInfo arrays, in the problem's
// stored conventions: reduced costs and row duals of the minimisation form
// (s·c for objective sense s), and a 'G' row's slack negated.
#include <cmath>

#include "barrier/barrier.h"
#include "barrier/state.h"
#include "lpopt/lpopt.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qp/qp.h"
#include "runtime/runtime.h"

namespace {

constexpr double kTiny = 1e-10;

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }

// The message of an error code on the error channel.
void print_error(Environment *env, int code) {
  msg_printf(env, env->channel_ptr[0], "%s", err_format_message(env, code));
}

}  // namespace

int bar_map_outcome(Environment *env, int outcome, int near_feasible) {
  int display = 0;
  prm_get_int(env, BAR_PARAM_BARDISPLAY, &display);
  if (near_feasible && (outcome == 2 || outcome == 3 || outcome == 20 || outcome == 21 || outcome == 22)) return 6;
  switch (outcome) {
    case 20:
      if (display) msg_printf(env, results(env), " Barrier detects unbounded optimal face.\n");
      return 20;
    case 21:
      if (display) {
        msg_printf(env, results(env), " Barrier limit on primal objective exceeded.\n");
        msg_printf(env, results(env), " Unbounded barrier solution (dependent on objective limit).\n");
      }
      return 21;
    case 22:
      if (display) {
        msg_printf(env, results(env), " Barrier limit on dual objective exceeded.\n");
        msg_printf(env, results(env), " Infeasible barrier solution (dependent on objective limit).\n");
      }
      return 22;
    case 0: case 1: case 2: case 3: case 5: case 6: case 10: case 11: case 13: case 24: case 25:
      return outcome;
    case 42:
      // A warning whatever the display level.
      msg_printf(env, env->channel_ptr[1], "Numerical difficulties in barrier algorithm.\n");
      return -42;
    case VRNERR_NO_MEMORY: case 1422: case 1801: case 1802: case 1803:
      print_error(env, outcome);
      return -outcome;
    default:
      return outcome > 0 ? -outcome : outcome;
  }
}

int bar_solve_columns_closed_form(Environment *env, int32_t n, int32_t sense, const double *obj, const double *qdiag,
                                  const double *lb, const double *ub, const double *col_scale, double *x, double *dj,
                                  double *objective, WorkCounter *counter) {
  int outcome = 1;
  const double s = sense < 0 ? -1.0 : 1.0;
  for (int32_t j = 0; j < n; ++j) {
    const double v = s * obj[j];
    const double w = qdiag ? 0.5 * s * qdiag[j] : 0.0;
    double l = lb[j], u = ub[j];
    if (col_scale) {
      l *= col_scale[j];
      u *= col_scale[j];
    }
    double xj;
    if (w < -kTiny && !(env && lp_nonconvex_target_set(env))) {
      // A concave term has no minimiser here; the convexity gate lets it
      // through only outside a non-convex target, so it is the objective's
      // fault, as the entry reports it for a given start.
      if (env) msg_printf(env, env->channel_ptr[0], err_format_message(env, 5002), "objective");
      return -5002;
    }
    if (std::fabs(w) > kTiny) {
      const double d = -v / (2.0 * w);
      xj = d > u ? u : std::max(l, d);
    } else if (std::fabs(v) < kTiny) {
      // No cost: 0 when the bounds allow it, else the bound nearer to 0.
      xj = l > 0.0 ? l : u < 0.0 ? u : 0.0;
    } else if (v < 0.0) {
      xj = u;
      if (u >= kInf) outcome = 2;
    } else {
      xj = l;
      if (l <= -kInf) outcome = 2;
    }
    x[j] = xj;
    dj[j] = v + 2.0 * w * xj;
  }
  double z = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    z += obj[j] * x[j];
    if (qdiag) z += 0.5 * qdiag[j] * x[j] * x[j];
  }
  *objective = z;
  clk_charge(counter, 5 * static_cast<uint64_t>(n) + (qdiag ? 3 : 2) * static_cast<uint64_t>(n));
  return outcome;
}

int bar_solve_rows_closed_form(int32_t m, const char *sense, const double *rhs, double tolerance, double *slack,
                               double *pi, WorkCounter *counter) {
  int outcome = 1;
  for (int32_t i = 0; i < m; ++i) {
    const double b = rhs[i];
    pi[i] = 0.0;
    slack[i] = sense[i] == 'G' ? -b : b;
    if ((sense[i] == 'E' && std::fabs(b) > tolerance) || (sense[i] == 'G' && b > tolerance) ||
        (sense[i] != 'E' && sense[i] != 'G' && b < -tolerance))
      outcome = 3;
  }
  clk_charge(counter, 4 * static_cast<uint64_t>(m));
  return outcome;
}

int bar_dispatch(Environment *env, vrnlp *lp, double *x, double *slack, double *dj, double *pi, double *objective,
                 int *primal_feasible, int *dual_feasible, int64_t *iterations, int *near_feasible, int *ratio_flag,
                 double *ratio_lower, double *ratio_upper, double *ratio_rows) {
  const ProblemData *d = lp->data;
  const int32_t m = d->nrows;
  const int32_t n = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols;
  const bool quadratic = lp_is_qp(lp) != 0;
  const double *qdiag = quadratic ? qp_separable_diagonal(lp) : nullptr;
  WorkCounter *counter = env_counter(env);
  int convex = 1;
  if (quadratic && lp_nonconvex_target_set(env)) convex = qp_check_q_convex(lp, 1, counter) ? 1 : 0;
  int outcome;
  if (m == 0 && convex && (!quadratic || qdiag)) {
    const double *cs = lp_is_scaled(lp) ? d->colscale_applied : nullptr;
    double z = 0.0;
    outcome = bar_solve_columns_closed_form(env, n, d->objsen, d->obj, qdiag, d->lb, d->ub, cs, x, dj, &z, counter);
    if (outcome < 0) return outcome;
    *objective = z + d->objoffset;
    *primal_feasible = *dual_feasible = 1;
    return bar_map_outcome(env, outcome, 0);
  }
  if (n == 0) {
    outcome = bar_solve_rows_closed_form(m, d->sense, d->rhs, env->lp_params->eprhs, slack, pi, counter);
    *objective = d->objoffset;
    *primal_feasible = *dual_feasible = 1;
    return bar_map_outcome(env, outcome, 0);
  }
  int standard = 1;
  prm_get_int(env, PRM_STANDARD_FORM_BARRIER, &standard);
  if (!convex || standard == 0 || (quadratic && !qdiag)) {
    outcome = bar_run_augmented_barrier(env, lp, x, slack, dj, pi, objective, primal_feasible, dual_feasible,
                                        iterations, near_feasible);
  } else {
    outcome = bar_run_lp_barrier(env, lp, static_cast<BarrierWorkspace *>(lp->barrier_ws), x, slack, dj, pi, objective, primal_feasible,
                                 dual_feasible, iterations, near_feasible, ratio_flag, ratio_lower, ratio_upper,
                                 ratio_rows);
    if ((outcome == 2 || outcome == 3) && !*near_feasible && !quadratic) {
      // The iterate's verdict stands only on its certificate, taken on the
      // user's data: the self-dual form's tau and kappa, and the standard
      // form's residual products, decide on the working units and their
      // tolerances.  Without it the verdict is undecided.
      bool holds = true;
      const int st = opt_barrier_verdict_holds(env, lp, outcome, x, pi, &holds);
      if (st) return bar_map_outcome(env, st, 0);
      if (!holds) {
        int display = 0;
        prm_get_int(env, BAR_PARAM_BARDISPLAY, &display);
        if (display) msg_printf(env, results(env), " Barrier cannot determine infeasibility.\n");
        outcome = 6;
      }
    }
  }
  if (outcome == 1 && !quadratic) {
    // An optimum is a point that keeps the rows and bounds within the
    // feasibility tolerance on the user's data.  The termination test of the
    // self-dual form looks at the gap and the complementarity only, and a
    // point far out on a direction the rows allow only in the limit meets
    // every relative measure while it misses its rows by far more.
    bool feasible = true;
    const int st = opt_barrier_point_feasible(env, lp, x, &feasible);
    if (st) return bar_map_outcome(env, st, 0);
    if (!feasible) {
      outcome = 6;
      *primal_feasible = 0;
    }
  }
  return bar_map_outcome(env, outcome, *near_feasible);
}

int bar_release_problem_workspace(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->barrier_ws) return 0;
  BarrierWorkspace *ws = static_cast<BarrierWorkspace *>(lp->barrier_ws);
  bar_free_workspace(env, &ws);
  lp->barrier_ws = nullptr;
  return 0;
}

namespace {

// The saved best iterate of a cached workspace in the scaled (apply) or the
// unscaled space: columns by the column factors, the rows (held in factor
// order unless dense mode 2 keeps the problem's) by the row factors.
void scale_saved_iterate(vrnlp *lp, WorkCounter *counter, bool apply) {
  if (!lp_is_valid(lp) || !lp->barrier_ws) return;
  const BarrierWorkspace *ws = static_cast<const BarrierWorkspace *>(lp->barrier_ws);
  if (!ws->state || !ws->state->best_copy.iterate) return;
  BarrierIterate *it = ws->state->best_copy.iterate;
  const ProblemData *d = lp->data;
  const double *c = d->colscale, *r = d->rowscale;
  if (!c || !r) return;
  const int32_t n = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols, m = d->nrows;
  for (int32_t j = 0; j < n; ++j) {
    it->x[j] = apply ? it->x[j] * c[j] : it->x[j] / c[j];
    it->z[j] = apply ? it->z[j] / c[j] : it->z[j] * c[j];
    if (it->s && it->w) {
      it->s[j] = apply ? it->s[j] * c[j] : it->s[j] / c[j];
      it->w[j] = apply ? it->w[j] / c[j] : it->w[j] * c[j];
    }
  }
  const bool problem_order = ws->dense && ws->dense->dense_mode == 2;
  const int32_t *perm = ws->factor ? ws->factor->perm : nullptr;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t k = problem_order || !perm ? i : perm[i];
    const double f = r[k];
    it->x[n + i] = apply ? it->x[n + i] / f : it->x[n + i] * f;
    it->z[n + i] = apply ? it->z[n + i] * f : it->z[n + i] / f;
    it->y[i] = apply ? it->y[i] * f : it->y[i] / f;
  }
  clk_charge(counter, 4 * static_cast<uint64_t>(n) + 3 * static_cast<uint64_t>(m));
}

[[maybe_unused]] const bool kBarrierServicesInstalled = [] {
  lp_barrier_services.scale_saved_iterate = bar_scale_saved_iterate;
  lp_barrier_services.unscale_saved_iterate = bar_unscale_saved_iterate;
  pre_barrier_services = {bar_dense_choose_threshold, bar_dense_estimate_fill, bar_dense_base_threshold};
  lp_release_services.release_barrier_workspace = bar_release_problem_workspace;
  return true;
}();

}  // namespace

void bar_scale_saved_iterate(vrnlp *lp, WorkCounter *counter) { scale_saved_iterate(lp, counter, true); }
void bar_unscale_saved_iterate(vrnlp *lp, WorkCounter *counter) { scale_saved_iterate(lp, counter, false); }
