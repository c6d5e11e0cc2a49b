// qp_driver: the entry of the QP simplex for a problem with a quadratic
// objective.  It checks the problem, makes sure that Q is convex enough to be
// solved (s·Q positive semi-definite for the objective sense s), that the KKT
// problem exists and carries the QP's current bounds, runs the main loop on
// it and retries once from scratch when the advanced basis it was given
// proves singular.  QP presolve is not part of this road: the problem is
// solved as it is given, and presolve data it holds from an LP run is
// discarded.
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qp/qpdriver.h"
#include "qp/qpkkt.h"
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
int prepare_kkt(DriverRun &r) {
  Environment *env = r.env;
  vrnlp *lp = r.lp;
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
int run_once(DriverRun &r, int64_t it, int64_t ph1, int64_t third) {
  vrnlp *kkt = r.lp->qp->kkt;
  const int st = qp_run_simplex(r.env, r.lp, kkt, it, ph1, third, r.stopwatch, &r.markowitz, 0, r.kind, r.network,
                                0);
  r.lp->solnstat = kkt->solnstat;
  return st;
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
  // Presolve data of an earlier run cannot serve this road.
  if (P->advind == 0)
    lp_free_presolve_and_start(env, lp);
  else if (lp_has_presolve_data(lp))
    pre_discard_presolve(env, lp);
  r.advanced_used = P->advind != 0 && lp_has_basis(lp);
  if (P->simdisplay == 0) P->presolve_outcome_messages = 0;

  st = prepare_kkt(r);
  if (st) return st;
  st = run_once(r, 0, 0, 0);
  vrnlp *kkt = lp->qp->kkt;
  if (st == 1256 && r.advanced_used && kkt->solinfo && kkt->solinfo->itcnt == 0) {
    // The basis the problem held is singular: once more from scratch.
    if (P->simdisplay) msg_printf(env, warnings(env), "Advanced basis is singular.\n");
    lp_free_start_record(env, lp);
    lp_free_solution_info(env, lp);
    lp_free_start_record(env, kkt);
    lp_free_solution_info(env, kkt);
    r.markowitz = initial_markowitz(P);
    st = run_once(r, 0, 0, 0);
  }
  return st;
}

}  // namespace

int qp_optimize_simplex(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int kind, int network) {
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
  P->advind = advind;
  P->presolve_outcome_messages = outcome_messages;
  P->factor_stop_poll = stop_poll;
  if (st > 0) st = pre_status_from_presolve_error(env, r.lp, st);
  env_call_profile_callback(env, 3);
  return st;
}
