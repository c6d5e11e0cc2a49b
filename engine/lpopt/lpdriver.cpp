// lpdriver: the LP solve driver (see lpdriver.h).  This unit holds the direct
// road: without a presolved problem the simplex of the method runs on the
// problem itself, from its start when the advanced-start setting allows it.
#include "lpopt/lpdriver.h"

#include "files/basisread.h"
#include "lpopt/preroad.h"
#include "lu/lu.h"
#include "presolve/presolve.h"
#include "problem/cache.h"
#include "problem/load.h"
#include "problem/ouris.h"
#include "runtime/callback.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/param.h"
#include "simplex/dualopt.h"
#include "simplex/primopt.h"

namespace {

void profile(Environment *env, int phase) {
  CallbackPair &cb = env->lp_params->callbacks.prof;
  if (!cb.func) return;
  CallbackGuard g;
  env_lock_for_callback(&g, env);
  reinterpret_cast<int (*)(Environment *, int, void *)>(cb.func)(env, phase, cb.handle);
  env_unlock_after_callback(&g);
}

}  // namespace

int opt_solve_lp(Environment *env, vrnlp *lp, int method, Stopwatch *caller) {
  if (!lp_env_is_valid(env)) return 1002;
  LpParams *P = env->lp_params;
  profile(env, 2);
  const int advind = P->advind, perind = P->perind, h1043 = P->hidden_1043, h1137 = P->hidden_1137;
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
      P->hidden_1043 = 0;
    } else {
      clk_start_stopwatch(env, &sw);
      if (caller && clk_is_stopwatch_valid(caller)) clk_add_stopwatch(env, &sw, caller);
    }
    // The presolve road (presolve, reduced solve, postsolve) belongs to the
    // presolve area; the final run below starts from its mapped-back basis.
    int retry = 1;
    int primal_rule = P->ppriind;
    PresolveRoadResult road;
    status = opt_presolve_road(env, lp, method, &sw, &markowitz, &retry, &road);
    if (status || road.handled) break;
    if (road.postsolved && method == 1 && primal_rule == 0) primal_rule = 1;
    // The direct road: a restart basis file, when asked for, gives the start
    // unless the problem holds one that the advanced start would use.
    if (!road.postsolved && P->hidden_1041 &&
        (P->advind == 0 || !(lp_has_basis(lp) || lp_has_primal_start(lp))) &&
        io_load_restart_basis(env, lp, 1) == 0)
      P->advind = 1;
    int64_t it = road.it, ph1 = road.ph1, third = road.third;
    const int stop = road.stop_after_setup;
    if (method == 1) {
      status = spx_primal_simplex(env, lp, it, ph1, third, &sw, primal_rule, &markowitz, stop, &retry, 0);
    } else {
      status = opt_dual_simplex(env, lp, it, ph1, third, &sw, P->dpriind, &markowitz, stop, &retry, 0);
    }
  } while (false);
  opt_presolve_road_finish(env, lp);
  P->advind = advind;
  P->perind = perind;
  P->hidden_1043 = h1043;
  P->hidden_1137 = h1137;
  profile(env, 3);
  return status;
}

int opt_primopt_internal(Environment *env, vrnlp *lp, Stopwatch *stopwatch) {
  return opt_solve_lp(env, lp, 1, stopwatch);
}

int opt_dualopt_internal(Environment *env, vrnlp *lp, Stopwatch *stopwatch) {
  return opt_solve_lp(env, lp, 2, stopwatch);
}
