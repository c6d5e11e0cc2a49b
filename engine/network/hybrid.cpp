// hybrid: the hybrid network optimizer.  It extracts the network embedded
// in an LP, solves it with the primal network simplex, installs the network's
// basis as the LP's basis and lets the LP simplex (primal or dual) finish from
// there; presolve and postsolve wrap the whole when they are in force.
#include <cstring>

#include "api/api.h"
#include "lpopt/lpopt.h"
#include "network/fields_int.h"
#include "network/network_int.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

vrnchannel *results_channel(Environment *env) { return env->channel_ptr[2]; }

const char *status_text(int status) {
  switch (status) {
    case 1: return "Network - Optimal:  ";
    case 2: return "Network - Unbounded:  ";
    case 3: return "Network - Infeasible:  ";
    case 4: return "Network - Unbounded or Infeasible:  ";
    case 10: return "Network - Iteration limit exceeded:  ";
    case 11: return "Network - Time limit exceeded:  ";
    case 13: return "Network - Aborted:  ";
    case 25: return "Network - Deterministic time limit exceeded:  ";
    default: return nullptr;
  }
}

// The method letter: 1 primal, 2 dual, 0 for none of them.
int decode_method(int method) {
  switch (method) {
    case 'd': case 'D': case 't': case 'T': case 2: return 2;
    case 'o': case 'O': case 'p': case 'P': case 1: return 1;
    default: return 0;
  }
}

// The saved parameters of one hybrid call, restored on every exit.
struct HybridGuard {
  Environment *env;
  int advind, perind, preind;
  explicit HybridGuard(Environment *e)
      : env(e), advind(e->lp_params->advind), perind(e->lp_params->perind), preind(e->lp_params->preind) {}
  ~HybridGuard() {
    env->lp_params->advind = advind;
    env->lp_params->perind = perind;
    env->lp_params->preind = preind;
  }
  HybridGuard(const HybridGuard &) = delete;
  HybridGuard &operator=(const HybridGuard &) = delete;
};

// The clean-up after postsolve: one simplex run of the driver from the
// mapped-back basis, the reduced problem's iterations carried in.
int cleanup_simplex(Environment *env, vrnlp *lp, int method, Stopwatch *sw, double *markowitz, int64_t it,
                    int64_t ph1) {
  LpParams *P = env->lp_params;
  P->advind = 1;
  P->perind = 0;
  int retry = 1;
  const int rule = method == 1 ? P->ppriind : P->dpriind;
  return opt_run_simplex(env, lp, method, it, ph1, 0, sw, rule, markowitz, 0, &retry, 0);
}

// One LP simplex run of the chosen method from the problem's installed basis
// (no presolve of its own: the hybrid decides about presolve).
int finish_simplex(Environment *env, vrnlp *lp, int method, Stopwatch *sw, double *markowitz) {
  LpParams *P = env->lp_params;
  P->advind = 1;
  const int saved_preind = P->preind;
  P->preind = 0;
  // The LP solve driver without presolve: scaling, the simplex from the
  // installed basis and the driver's checks of the unscaled result.
  const double saved_markowitz = P->epmrk;
  P->epmrk = *markowitz;
  const int st = opt_solve_lp(env, lp, method, sw);
  P->epmrk = saved_markowitz;
  P->preind = saved_preind;
  return st;
}

// The network pass and the simplex on one problem (the LP or its presolved
// problem); the limit flag notes a network pass stopped by a limit.
int solve_with_network(Environment *env, vrnlp *lp, int method, Stopwatch *sw, double *markowitz, bool *limit) {
  int net_status = 0;
  int st = net_solve_extracted_network(env, lp, &net_status);
  if (st) return st;
  if (net_status_is_limit(net_status)) *limit = true;
  st = finish_simplex(env, lp, method, sw, markowitz);
  if (!st && lp_status_is_user_abort(lp)) *limit = true;
  return st;
}

}  // namespace

int net_solve_extracted_network(Environment *env, vrnlp *lp, int *net_status) {
  *net_status = 0;
  LpParams *P = env->lp_params;
  lp_invalidate(env, lp, LPCHG_NETWORK_PASS, env_counter(env));
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  if (P->simdisplay != 0) clk_start_stopwatch(env, &sw);
  else clk_clear_stopwatch(&sw);
  lp_unscale_temporarily(env, lp);
  int st = 0;
  NetExtraction *rec = net_create_extraction(env, &st);
  if (!rec) return st ? st : VRNERR_NO_MEMORY;
  vrnnet *net = net_create_network(env, &st, nullptr);
  if (!net) {
    net_free_extraction(env, &rec);
    return st ? st : VRNERR_NO_MEMORY;
  }
  st = net_extract_network(env, rec, lp, net, 0);
  // A network whose costs or supplies the network simplex takes for infinite
  // (the LP's own may be larger) is left to the LP simplex alone.
  if (st || rec->nodes == 0 || !net_data_in_range(net)) {
    if (P->advind == 0) lp_free_start_record(env, lp);
    net_free_network(env, &net);
    net_free_extraction(env, &rec);
    return st;
  }
  net->obj_offset = lp->data->objoffset;
  if (lp_has_basis(lp)) st = net_basis_lp_to_network(env, rec, lp, nullptr, nullptr, net, nullptr, nullptr);
  vrnchannel *res = results_channel(env);
  if (!st && P->simdisplay != 0 && res) {
    clk_print_elapsed(env, res, "Extraction time = ", &sw, -1, nullptr);
    clk_start_stopwatch(env, &sw);
  }
  if (!st && lp->probtype == LP_PROB_NODELP) net_set_quiet(net);
  if (!st) {
    // The network pass prices as VRNNETprimopt does: the automatic setting
    // (0) is the block search on smaller networks and the ranked list over
    // wide segments on larger ones, the faster rules there; a family the user
    // chose (1 to 3) is kept.
    // The network callback sees this network: it is in use while it is
    // solved, as a network given to VRNNETprimopt is.
    ApiRunMark mark{};
    st = net_run_begin(env, net, &mark);
    if (!st) st = net_optimize_primal(env, net, nullptr);
    api_run_end(&mark);
  }
  if (!st) {
    const int ns = net_get_status(env, net);
    *net_status = ns;
    st = net_basis_network_to_lp(env, rec, net, nullptr, nullptr, lp, nullptr, nullptr);
    if (st) *net_status = 0;
    if (!st && P->simdisplay != 0 && res) {
      const char *text = status_text(ns);
      if (text) {
        double infeas = 0, obj = 0;
        if (net_get_infeasibility(env, net, &infeas) == 0 && infeas > 0) {
          msg_printf(env, res, "%sInfeasibility = %19.10e\n", text, infeas);
        } else {
          net_get_objval(env, net, &obj);
          msg_printf(env, res, "%sObjective = %19.10e\n", text, obj);
        }
      }
      int qst = 0;
      msg_printf(env, res, "Network time = %.2f sec. (%.2f ticks)  Iterations = %lld (%lld)\n",
                 clk_stopwatch_seconds(env, &sw), clk_stopwatch_ticks(env, &sw),
                 static_cast<long long>(net_get_itcnt(env, net, &qst)), static_cast<long long>(net_get_phase1cnt(env, net, &qst)));
    }
  }
  net_free_network(env, &net);
  net_free_extraction(env, &rec);
  return st;
}

namespace {

int hybrid(Environment *env, vrnlp *lp, Stopwatch *caller_sw, int method);

}  // namespace

int net_optimize_hybrid(Environment *env, vrnlp *lp, Stopwatch *caller_sw, int method) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  // The notification callback sees the call begin (2) and end (3).
  env_call_profile_callback(env, 2);
  int st = 0;
  {
    HybridGuard guard(env);
    st = hybrid(env, lp, caller_sw, method);
  }
  env_call_profile_callback(env, 3);
  return st;
}

namespace {

int hybrid(Environment *env, vrnlp *lp, Stopwatch *caller_sw, int method) {
  LpParams *P = env->lp_params;
  vrnlp *target = lp;
  if (!lp_resolve_fixed(lp, &target) || !target) return VRNERR_NO_PROBLEM;
  lp = target;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (lp_is_mip(lp)) return VRNERR_NOT_FOR_MIP;
  if (lp_is_qp(lp)) return VRNERR_NOT_FOR_QP;
  if (lp_is_qcp(lp)) return VRNERR_NOT_FOR_QCP;
  const int m = decode_method(method);
  if (!m) return VRNERR_BAD_METHOD;
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  clk_start_stopwatch(env, &sw);
  if (caller_sw && clk_is_stopwatch_valid(caller_sw)) clk_add_stopwatch(env, &sw, caller_sw);
  double markowitz = P->epmrk;
  if (P->numericalemphasis && markowitz == 0.01) markowitz = 0.9;
  // Presolve data kept from an earlier call serve only when they match.
  if (lp->presolve && (!lp_presolve_matches_params(env, lp, 2100000000) || P->advind == 0 || P->preind == 0))
    pre_discard_presolve(env, lp);
  lp_invalidate(env, lp, LPCHG_NETOPT_RUN, env_counter(env));
  const bool has_start = lp_has_basis(lp) || (lp->start && lp->start->pi);
  bool want = P->preind != 0 && !(P->advind != 0 && has_start);
  if (lp->presolve) {
    want = true;
    vrnlp *red = lp->presolve->reduced;
    const bool red_start = red && (lp_has_basis(red) || (red->start && red->start->pi));
    if (P->advind != 0 && !red_start && has_start) {
      pre_discard_presolve(env, lp);
      want = false;
    }
  }
  bool limit = false;
  if (!lp->presolve && want) {
    lp_unscale_temporarily(env, lp);
    st = pre_run_presolve(env, lp, -1, nullptr);
    if (st == VRNERR_NO_MEMORY) {
      if (env->channel_ptr[1]) msg_printf(env, env->channel_ptr[1], "Insufficient memory for presolve.\n");
      st = 0;
    }
  } else if (lp->presolve) {
    lp_unscale_temporarily(env, lp);
  }
  if (!st && !lp->presolve) {
    st = solve_with_network(env, lp, m, &sw, &markowitz, &limit);
  } else if (!st) {
    vrnlp *red = lp->presolve->reduced;
    bool solved = true;
    int64_t red_it = 0, red_ph1 = 0;
    if (red) {
      st = solve_with_network(env, red, m, &sw, &markowitz, &limit);
      solved = !st && lp_has_lp_simplex_status(red);
      int qst = 0;
      if (solved) {
        red_it = lp_get_itcnt(env, red, &qst);
        red_ph1 = lp_get_phase1cnt(env, red, &qst);
        if (red_it < 0) red_it = 0;
        if (red_ph1 < 0) red_ph1 = 0;
      }
      if (solved) {
        const int rs = red->solnstat;
        if (rs == VRN_STAT_OPTIMAL || rs == VRN_STAT_UNBOUNDED || rs == VRN_STAT_INFEASIBLE ||
            rs == VRN_STAT_OPTIMAL_INFEAS)
          lp_invalidate(env, red, LPCHG_SOLVE_UNFINISHED, env_counter(env));
      }
    }
    bool postsolved = false;
    if (!st && solved) {
      if (post_unpresolve(env, lp, 0) == 0) postsolved = true;
      else pre_discard_presolve(env, lp);
    } else if (!st) {
      pre_discard_presolve(env, lp);
    }
    if (lp->presolve && !lp_has_restart_data(lp)) pre_discard_presolve(env, lp);
    if (!st && !solved) {
      st = solve_with_network(env, lp, m, &sw, &markowitz, &limit);
    } else if (!st && postsolved) {
      st = cleanup_simplex(env, lp, m, &sw, &markowitz, red_it, red_ph1);
    }
  }
  if (lp->presolve && !lp_has_restart_data(lp)) pre_discard_presolve(env, lp);
  (void)limit;
  if (st) st = pre_status_from_presolve_error(env, lp, st);
  return st;
}

}  // namespace
