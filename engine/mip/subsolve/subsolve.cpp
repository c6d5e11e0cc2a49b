// subsolve: child environments of auxiliary solves (see subsolve.h).
#include "mip/subsolve/subsolve.h"

#include "lpopt/lpopt.h"
#include "mip/driver/optimize.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

Environment *mip_create_sub_env(Environment *env, int mode, int *status) {
  int st = 0;
  Environment *child = nullptr;
  const int source = mode & MIP_SUB_ENV_SOURCE_MASK;
  if (source == MIP_SUB_ENV_DEFAULTS)
    child = env_create_child(env, 0, &st);
  else
    child = env_create_child_copy(env, source == MIP_SUB_ENV_COPY ? 0 : 1, 0, &st);
  if (!child) {
    if (status) *status = st ? st : 1001;
    return nullptr;
  }
  if (source == MIP_SUB_ENV_COPY_RESET) prm_set_defaults_api(child);
  // A child with default parameters keeps the simplex pricing rules its
  // caller's LPs run with: the node-LP configuration choice writes them into
  // the caller while the user leaves them automatic, and a sub-problem of
  // the same model solves best under the rules found for it (with the
  // automatic rules the sub-MIPs of some models take twice the work).
  if (source == MIP_SUB_ENV_DEFAULTS || source == MIP_SUB_ENV_COPY_RESET) {
    child->lp_params->dpriind = env->lp_params->dpriind;
    child->lp_params->ppriind = env->lp_params->ppriind;
  }
  // One thread whatever the caller runs on or the mode gave: a thread count
  // copied, inherited or reset to automatic would let the child's LP method,
  // strong branching or search threads (and with them its work) depend on
  // the caller's threads or on the machine.
  child->lp_params->threads = 1;
  child->mip_params->mip_threads = 0;
  child->sub_mip_depth = env->sub_mip_depth + 1;
  if (mode & MIP_SUB_ENV_SUBMIP) heur_set_submip_params(child);
  if (status) *status = 0;
  return child;
}

void mip_free_sub_env(Environment *env, Environment **child_p) {
  if (!child_p || !*child_p) return;
  env_free_child(env, child_p);
}

int opt_mip_internal(Environment *env, vrnlp *lp, Stopwatch *stopwatch) {
  MipParams *M = env->mip_params;
  const int32_t threads = M->mip_threads;
  int st = env_check(env, lp);
  if (st) return st;
  st = env_push_limits(env);
  if (st == 0) {
    env_call_profile_callback(env, 0);
    env_add_run_depth(env, 1);
    st = mip_optimize(env, lp, stopwatch, nullptr);
    env_add_run_depth(env, -1);
    env_call_profile_callback(env, 1);
  }
  env_pop_limits(env);
  M->mip_threads = threads;
  return st;
}

int mip_sub_solve(Environment *child, vrnlp *lp, int kind, SubSolveResult *out) {
  out->stat = 0;
  out->has_value = 0;
  out->objval = 1e75;
  ParamSnapshot snap;
  int st = env_save_params(child, &snap);
  if (st) return st;
  if (kind == MIP_SUB_SOLVE_MIP)
    st = opt_mip_internal(child, lp, nullptr);
  else
    st = opt_primal_internal(child, lp, nullptr);
  // Whatever the solve did or set, the child's settings come back whole.
  int rst = env_restore_params(child, &snap);
  env_free_param_snapshot(child, &snap);
  if (st == 0) st = rst;
  if (st < 0) st = -st;
  if (st) return st;
  out->stat = lp_get_stat(lp);
  double v = 0;
  if (lp_get_objval(child, lp, &v) == 0) {
    out->has_value = 1;
    out->objval = v;
  }
  return 0;
}

void heur_set_submip_params(Environment *subenv) {
  if (!subenv) return;
  // The settings charge no work to the search: the default counter takes it.
  clk_push_counter(subenv->counters, clk_get_default_counter());
  MipParams *M = subenv->mip_params;
  if (M->nodelim <= 2000) prm_set_long(subenv, 2116, -1);
  int32_t v = 0;
  if (prm_get_int(subenv, 2177, &v) == 0 && v == 0) prm_set_long(subenv, VRN_PARAM_CUTPASS, -1);
  prm_set_int(subenv, VRN_PARAM_MCFCUTS, -1);
  prm_set_int(subenv, 2179, 0);
  prm_set_int(subenv, 2178, 0);
  prm_set_double(subenv, VRN_PARAM_CUTSFACTOR, 4.0);
  prm_set_int(subenv, 2077, 0);
  prm_set_double(subenv, 2144, 0.25);
  prm_set_int(subenv, 2145, 0);
  prm_set_int(subenv, 2180, 0);
  prm_set_int(subenv, VRN_PARAM_SYMMETRY, 0);
  if (prm_get_int(subenv, 2136, &v) == 0 && v != 1) prm_set_int(subenv, 2136, -1);
  prm_set_int(subenv, 2146, -1);
  prm_set_int(subenv, 2156, -1);
  prm_set_int(subenv, 2148, 0);
  if (prm_is_at_default(subenv, 2149)) prm_set_int(subenv, 2149, 2);
  prm_set_str(subenv, VRN_PARAM_INTSOLFILEPREFIX, "");
  prm_set_int(subenv, 2155, 0);
  if (prm_get_int(subenv, 2076, &v) == 0 && v >= 0) prm_set_int(subenv, 2076, 3);
  if (prm_get_int(subenv, 2182, &v) == 0 && !(v & 8)) prm_set_int(subenv, 2182, 0);
  prm_set_int(subenv, VRN_PARAM_BENDERSSTRATEGY, -1);
  prm_set_int(subenv, 2201, -1);
  // Written directly: the bits are outside what the setter's checks expect.
  M->reduction_mask_mip2 |= static_cast<int64_t>(0x8000 | 0x10000);
  clk_pop_counter(subenv->counters);
}
