// driver: the entry of the QP simplex for a problem with a quadratic
// objective.  It checks the problem, makes sure that Q is convex enough to be
// solved (s·Q positive semi-definite for the objective sense s), that the KKT
// problem exists and carries the QP's current bounds, runs the main loop on
// it and retries once from scratch when the advanced basis it was given
// proves singular.  With presolve on, the problem is first presolved by the LP
// presolve with Q carried along; the presolved problem is solved (by the LP
// simplex when presolve left no quadratic term), its basis mapped back, and a
// final run on the given problem starts from that basis.
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "simplex/simplex.h"
#include "qp/driver.h"
#include "qp/kkt.h"
#include "runtime/runtime.h"

namespace {

vrnchannel *warnings(Environment *env) { return env->channel_ptr[1]; }
vrnchannel *errors(Environment *env) { return env->channel_ptr[0]; }

// The Markowitz threshold of a run: VRN_PARAM_EPMRK, raised to 0.9 under
// numerical emphasis when it stands at its default.
double initial_markowitz(const LpParams *P) {
  return P->numericalemphasis && P->epmrk == 0.01 ? 0.9 : P->epmrk;
}

// What one call carries between its runs.
struct DriverRun {
  Environment *env;
  vrnlp *lp;
  Stopwatch *stopwatch;
  int kind, network;
  double markowitz;
  bool advanced_used;  // the first run starts from the basis the problem held
};

// Makes the KKT problem of the QP ready: the convexity test and the build
// when it does not exist, the bounds refreshed when they are stale.
int prepare_kkt(DriverRun &r, vrnlp *lp) {
  Environment *env = r.env;
  QpData *qd = lp->qp;
  if (!qd->kkt) {
    if (!qp_quad_terms_fixed(lp, env_counter(env))) {
      if (!qd->q->separable && !qd->factor) {
        const int st = qp_factor_q(env, qd, lp->data->objsen);
        if (st == VRN_STAT_ABORT_TIME_LIM || st == VRN_STAT_ABORT_DETTIME_LIM || st == VRN_STAT_ABORT_USER)
          return pre_status_to_presolve_error(st);
        if (st && st != 5002) return st;
      }
      if (!qp_check_q_psd(lp, 1, env_counter(env))) {
        msg_printf(env, errors(env), err_format_message(env, 5002), "objective");
        return -5002;
      }
    }
    const int st = qp_build_kkt_problem(env, lp);
    if (st) return st;
  } else if (auto *layout = static_cast<KktLayout *>(qd->kkt->qp_aux); layout && !layout->bounds_current) {
    qp_refresh_kkt_bounds(env, lp);
  }
  return 0;
}

// One run of the main loop on the problem's KKT problem, its status copied
// into the problem.
int run_once(DriverRun &r, vrnlp *lp, int64_t it, int64_t ph1, int64_t third, int abort_flag, int extended) {
  vrnlp *kkt = lp->qp->kkt;
  const int st = qp_run_simplex(r.env, lp, kkt, it, ph1, third, r.stopwatch, &r.markowitz, abort_flag, r.kind,
                                r.network, extended);
  lp->solnstat = kkt->solnstat;
  return st;
}

// What the presolved run hands to the final run.
struct Carried {
  int64_t it = 0, ph1 = 0, third = 0;
  int abort_flag = 0;
  bool solved = false;  // the presolved result was mapped back as the problem's start
};

// The presolve road: presolve, the run on the presolved problem, the basis
// mapped back.  0 (the final run follows), or a status that ends the driver.
int presolve_road(DriverRun &r, Carried *out) {
  Environment *env = r.env;
  LpParams *P = env->lp_params;
  vrnlp *lp = r.lp;
  lp_invalidate(env, lp, LPCHG_QP_PASS, env_counter(env));
  lp_unscale_temporarily(env, lp);
  if (!lp_has_presolve_data(lp)) {
    const int st = pre_run_presolve(env, lp, r.kind, nullptr);
    if (st == 1001) {
      if (env->channel_ptr[1]) msg_printf(env, warnings(env), "Insufficient memory for presolve.\n");
      return 0;
    }
    // A form of Q that the passes do not carry: solved as given.  Presolve
    // cannot tell infeasible from unbounded (a column free to improve the
    // objective without bound): the run on the problem itself tells.
    if (st == 1018 || st == 1101) return 0;
    if (st) return st;
  }
  PresolveRecord *rec = lp->presolve;
  if (!rec) return 0;
  vrnlp *red = rec->reduced;
  if (!red) {
    // Presolve settled everything.
    if (post_unpresolve(env, lp, 0) == 0) {
      out->solved = true;
      qp_invalidate_kkt_problem(env, lp);
    } else {
      pre_discard_presolve(env, lp);
    }
  } else {
    int st = lp_prepare_query(env, red);
    if (st) {
      pre_discard_presolve(env, lp);
      return st;
    }
    int rs = 0;
    if (!lp_is_qp(red) || !red->qp || qp_get_num_qpnz(env, red, nullptr) == 0) {
      // No quadratic term left: the LP simplex of the kind.
      int retry = 1;
      rs = r.kind == 2 ? opt_dual_simplex(env, red, 0, 0, 0, r.stopwatch, P->dpriind, &r.markowitz, 0, &retry, 0,
                                          nullptr)
                       : spx_primal_simplex(env, red, 0, 0, 0, r.stopwatch, P->ppriind, &r.markowitz, 0, &retry, 0,
                                            nullptr);
    } else {
      rs = prepare_kkt(r, red);
      if (!rs) rs = run_once(r, red, 0, 0, 0, 0, 0);
    }
    if (rs && rs != 1001) {
      pre_discard_presolve(env, lp);
      // A basis of the presolved problem that stays singular: the given
      // problem is solved as it stands, from scratch.
      if (rs == 1256) {
        lp_free_solution_info(env, lp);
        return 0;
      }
      return rs;
    }
    out->abort_flag = red->solnstat == VRN_STAT_ABORT_USER;
    const bool has_status = lp_has_lp_simplex_status(red) || lp_has_qp_simplex_status(red);
    if (red->solinfo) {
      if (P->factor_stop_poll == 0) P->factor_stop_poll = -1;
      out->it = red->solinfo->itcnt;
      out->ph1 = red->solinfo->phase1_cnt;
      out->third = red->solinfo->degenerate_cnt;
    }
    if (has_status && post_unpresolve(env, lp, 0) == 0) {
      out->solved = true;
      qp_invalidate_kkt_problem(env, lp);
      // A finished presolved problem keeps its solution and basis, not its
      // working states.
      if (!lp_status_not_final(red)) lp_invalidate(env, red, LPCHG_SOLVE_UNFINISHED, env_counter(env));
    } else {
      pre_discard_presolve(env, lp);
      lp_free_solution_info(env, lp);
    }
  }
  if (lp->presolve && lp->presolve->keep_state == 0 && !lp_has_restart_data(lp)) pre_discard_presolve(env, lp);
  if (out->solved) {
    P->advind = 1;
    r.advanced_used = true;
  }
  return 0;
}

int drive(DriverRun &r) {
  Environment *env = r.env;
  LpParams *P = env->lp_params;
  vrnlp *lp = r.lp;
  vrnlp *resolved = lp;
  if (!lp_resolve_fixed(lp, &resolved) || !resolved) return 1009;
  r.lp = lp = resolved;
  if (r.kind != 1 && r.kind != 2) return 1292;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (lp_is_mip(lp)) return 1017;
  if (lp_is_qcp(lp)) return 1031;
  if (!lp_is_qp(lp) || !lp->qp) return 5004;
  r.markowitz = initial_markowitz(P);
  // Stored presolve data serves only while it was built under the current
  // settings and presolve is on.
  if (P->advind == 0) {
    lp_free_presolve_and_start(env, lp);
  } else if (lp_has_presolve_data(lp)) {
    const vrnlp *red = lp->presolve->reduced;
    const int key = lp_has_basis(lp) || (red && lp_has_basis(red)) ? 2100000000 : r.kind;
    if (!P->preind || !lp_presolve_matches_params(env, lp, key)) pre_discard_presolve(env, lp);
  }
  bool presolve = P->preind != 0;
  r.advanced_used = P->advind != 0 && lp_has_basis(lp);
  // Start values (x and π) are used like an advanced basis: presolve would
  // drop them, so the run starts from QP crossover on the given problem.
  const bool start_values = !lp_has_basis(lp) && lp_has_primal_start(lp) && lp_has_dual_start(lp);
  if (!lp_has_presolve_data(lp)) {
    if (P->advind != 0 && (lp_has_basis(lp) || start_values)) presolve = false;
  } else if (P->advind != 0 && !lp_has_basis(lp->presolve->reduced) && lp_has_basis(lp)) {
    pre_discard_presolve(env, lp);
    presolve = false;
  }
  if (P->simdisplay == 0) P->presolve_outcome_messages = 0;

  Carried carried;
  if (presolve) {
    st = presolve_road(r, &carried);
    if (st) return st;
  }
  st = prepare_kkt(r, lp);
  if (st) return st;
  st = run_once(r, lp, carried.it, carried.ph1, carried.third, carried.abort_flag, 0);
  vrnlp *kkt = lp->qp->kkt;
  // The run made no iteration of its own when its count stands where the
  // presolved run left it: the basis it started from (the problem's own, or
  // the one mapped back from the presolved problem) is singular.
  if (st == 1256 && r.advanced_used && kkt->solinfo && kkt->solinfo->itcnt == carried.it) {
    // The basis the problem held is singular: once more from scratch.
    if (P->simdisplay) msg_printf(env, warnings(env), "Advanced basis is singular.\n");
    lp_free_start_record(env, lp);
    lp_free_solution_info(env, lp);
    lp_free_start_record(env, kkt);
    lp_free_solution_info(env, kkt);
    r.markowitz = initial_markowitz(P);
    st = run_once(r, lp, 0, 0, 0, 0, 0);
  }
  if (lp_is_valid(lp) && lp->presolve && !lp_has_restart_data(lp)) pre_discard_presolve(env, lp);
  return st;
}

// The driver's call: the runs, the check of an infeasible or unbounded
// verdict on the user's data when `confirm` is set (which may solve once
// more), the check of an optimum as the user reads it.
int optimize(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int kind, int network, bool confirm) {
  if (!lp_env_is_valid(env)) return 1002;
  LpParams *P = env->lp_params;
  const int advind = P->advind, outcome_messages = P->presolve_outcome_messages, stop_poll = P->factor_stop_poll;
  Stopwatch own;
  clk_init_stopwatch(&own);
  clk_start_stopwatch(env, &own);
  if (stopwatch && clk_is_stopwatch_valid(stopwatch)) clk_add_stopwatch(env, &own, stopwatch);
  env_call_profile_callback(env, 2);
  DriverRun r{env, lp, &own, kind, network, P->epmrk, false};
  int st = drive(r);
  if (st == 0 && confirm) st = qp_confirm_answer(env, r.lp, &own);
  if (st == 0) st = qp_check_stored_solution(env, r.lp);
  P->advind = advind;
  P->presolve_outcome_messages = outcome_messages;
  P->factor_stop_poll = stop_poll;
  if (st > 0) st = pre_status_from_presolve_error(env, r.lp, st);
  env_call_profile_callback(env, 3);
  return st;
}

}  // namespace

int qp_optimize_simplex(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int kind, int network) {
  return optimize(env, lp, stopwatch, kind, network, true);
}

int qp_run_simplex_driver(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int kind, int network) {
  return optimize(env, lp, stopwatch, kind, network, false);
}
