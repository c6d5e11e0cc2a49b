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
// without basis statuses.  The simplex units below (simplex/primal/driver.cpp,
// simplex/dual/driver.cpp) receive the crossover as a function and know nothing
// of lpopt.
#include "lpopt/lpdriver.h"

#include <cmath>

#include "files/files.h"
#include "lpopt/answercheck.h"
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

}  // namespace

LpBendersServices opt_benders_services = {};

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
    if (method == 13) {
      status = opt_benders_presolve_road(env, lp, caller);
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
                             &markowitz, road.stop_after_setup, &retry, road.extended);
    // The sifting of the reduced solve counts as the problem's.
    if (SolutionInfo *si = lp->solinfo) {
      si->sift_itcnt += road.sift_it;
      si->sift_phase1_cnt += road.sift_ph1;
    }
    if (status == 0) status = opt_confirm_lp_answer(env, lp, &sw, &markowitz, &retry);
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
  if (status == 0 && lp->solnstat == VRN_STAT_INFEASIBLE && opt_cost_favours_infinite_bound(lp))
    lp->solnstat = VRN_STAT_INForUNBD;
  return status;
}

}  // namespace

int opt_run_simplex(Environment *env, vrnlp *lp, int method, int64_t it, int64_t ph1, int64_t third, Stopwatch *sw,
                    int rule, double *markowitz, int stop, int *retry, int extended) {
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
      status =
          spx_primal_simplex(env, lp, it, ph1, third, sw, rule, markowitz, stop, retry, extended, opt_primal_crossover);
    else
      status = opt_dual_simplex(env, lp, it, ph1, third, sw, rule, markowitz, stop, retry, extended, opt_dual_crossover);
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
