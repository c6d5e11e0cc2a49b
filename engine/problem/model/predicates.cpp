// predicates: side-effect-free predicates on the problem object and its
// records, and the handle checks of a problem against its environment.
#include "problem/model/predicates.h"

#include "runtime/runtime.h"
#include "problem/model/problem_record.h"
#include "problem/model/problem_types.h"

namespace {

constexpr uint64_t kFixedTypes = bit(3) | bit(8) | bit(13);
constexpr uint64_t kQpTypes = bit(5) | bit(7) | bit(8) | bit(9);
constexpr uint64_t kQcpTypes = bit(10) | bit(11) | bit(12) | bit(13);
constexpr uint64_t kFinal = bit(1) | bit(2) | bit(3) | bit(5);
constexpr uint64_t kUnbounded = bit(2) | bit(4) | bit(21);
constexpr uint64_t kSimplexMethods = bit(1) | bit(2) | bit(8) | bit(9) | bit(10);

inline const SolutionInfo *si(const vrnlp *lp) { return lp ? lp->solinfo : nullptr; }
inline int method_is(const vrnlp *lp, int m) { return si(lp) && si(lp)->method == m; }
inline int available(const vrnlp *lp) { return si(lp) && si(lp)->available; }

}  // namespace

int lp_is_valid(const vrnlp *lp) { return lp && lp->data && lp->self == lp; }

// The counts are atomic: an informational callback of a parallel search may
// be shown a node LP that another thread's callback holds as well.
void lp_hold_for_callback(vrnlp *lp) {
  if (lp) __atomic_add_fetch(&lp->callback_holds, 1, __ATOMIC_ACQ_REL);
}

bool lp_release_callback_hold(vrnlp *lp) {
  if (!lp || __atomic_load_n(&lp->callback_holds, __ATOMIC_ACQUIRE) <= 0) return false;
  const bool refused = __atomic_load_n(&lp->free_refused, __ATOMIC_ACQUIRE) != 0;
  if (__atomic_sub_fetch(&lp->callback_holds, 1, __ATOMIC_ACQ_REL) == 0)
    __atomic_store_n(&lp->free_refused, 0, __ATOMIC_RELEASE);
  return refused;
}

bool lp_refuse_free_if_held(vrnlp *lp) {
  if (!lp_is_valid(lp) || __atomic_load_n(&lp->callback_holds, __ATOMIC_ACQUIRE) <= 0) return false;
  __atomic_store_n(&lp->free_refused, 1, __ATOMIC_RELEASE);
  return true;
}

int lp_callbacks_installed(const Environment *env) {
  if (!env) return 0;
  if (env->lp_params && env->lp_params->callbacks.lp.func) return 1;
  if (!env->mip_params) return 0;
  const MipCallbackSlots &m = env->mip_params->callbacks;
  return m.mip || m.branch || m.branch_nosoln || m.lazy || m.usercut || m.heuristic || m.incumbent || m.solve ||
                 m.deletenode.called || m.node.called
             ? 1
             : 0;
}
int lp_info_callback_installed(const Environment *env) {
  if (!env || !env->mip_params) return 0;
  const MipCallbackSlots &m = env->mip_params->callbacks;
  return m.mip || m.info || m.info_internal ? 1 : 0;
}
int lp_is_single_problem(const vrnlp *lp) { return lp_is_valid(lp) && !in_set(lp->probtype, kFixedTypes); }
int lp_is_mip(const vrnlp *lp) { return lp_is_valid(lp) && in_set(lp->probtype, kMipTypes); }
int lp_check_mip(const vrnlp *lp) { return lp_is_mip(lp) ? 0 : VRNERR_NOT_MIP; }
int lp_is_milp_type(const vrnlp *lp) { return lp_is_valid(lp) && (lp->probtype == 1 || lp->probtype == 3); }
int lp_is_pure_qp(const vrnlp *lp) { return lp_is_valid(lp) && lp->probtype == 5; }
int lp_is_qp(const vrnlp *lp) { return lp_is_valid(lp) && in_set(lp->probtype, kQpTypes); }
int lp_is_miqp(const vrnlp *lp) { return lp_is_valid(lp) && (lp->probtype == 7 || lp->probtype == 8); }
int lp_is_qcp(const vrnlp *lp) { return lp_is_valid(lp) && in_set(lp->probtype, kQcpTypes); }
int lp_is_miqcp(const vrnlp *lp) { return lp_is_valid(lp) && (lp->probtype == 11 || lp->probtype == 13); }
int lp_is_scaled(const vrnlp *lp) {
  return lp_is_valid(lp) && lp->data->rowscale_applied && lp->data->colscale_applied;
}
int lp_has_scale_factors(const vrnlp *lp) { return lp_is_valid(lp) && lp->data->rowscale && lp->data->colscale; }

int lp_has_start_record(const vrnlp *lp) { return lp_is_valid(lp) && lp->start; }
int lp_has_basis(const vrnlp *lp) { return lp_has_start_record(lp) && lp->start->cstat && lp->start->rstat; }
int lp_has_primal_start(const vrnlp *lp) { return lp_has_start_record(lp) && lp->start->rowact && lp->start->x; }
int lp_has_dual_start(const vrnlp *lp) { return lp_has_start_record(lp) && lp->start->pi && lp->start->dj; }
int lp_has_primal_norms(const vrnlp *lp) {
  return lp_has_start_record(lp) && lp->start->cnorm && lp->start->rnorm;
}
int lp_has_dual_norms(const vrnlp *lp) {
  return lp_has_start_record(lp) && lp->start->dnorm && lp->start->dnorm_head && lp->start->ndnorm != 0;
}
int lp_has_solution_info(const vrnlp *lp) { return lp && lp->solinfo; }
int lp_has_factor(const vrnlp *lp) { return lp_is_valid(lp) && lp->factor && lp->factor->factored; }
int lp_has_factor_copy(const vrnlp *lp) { return lp_is_valid(lp) && lp->factor && lp->factor->factor_kept; }
int lp_has_presolve_data(const vrnlp *lp) { return lp_is_valid(lp) && lp->presolve; }
int lp_has_qp_data(const vrnlp *lp) { return lp_is_valid(lp) && lp->qp; }
int lp_has_qp_data_b(const vrnlp *lp) { return lp_is_valid(lp) && lp->qp; }
int lp_has_node_qcp(const vrnlp *lp) { return lp_is_valid(lp) && lp->node_qcp; }
int lp_has_col_names(const vrnlp *lp) { return lp_is_valid(lp) && lp->data->colname && lp->data->colnamestore; }
int lp_has_row_names(const vrnlp *lp) { return lp_is_valid(lp) && lp->data->rowname && lp->data->rownamestore; }
int lp_bound_scan_valid(const vrnlp *lp) { return lp && lp->basis_header && lp->basis_header->scan_valid; }
int lp_basis_header_marked(const vrnlp *lp) { return lp && lp->basis_header && lp->basis_header->mark; }

int lp_solinfo_from_lp_simplex(const vrnlp *lp) {
  return si(lp) && in_set(si(lp)->method, kSimplexMethods) && !lp_is_qp(lp);
}
int lp_solinfo_from_qp_simplex(const vrnlp *lp) {
  return si(lp) && (si(lp)->method == 1 || si(lp)->method == 2) && lp_is_qp(lp);
}
int lp_solinfo_from_barrier(const vrnlp *lp) { return method_is(lp, 4); }
int lp_solinfo_from_feasopt(const vrnlp *lp) { return method_is(lp, 11); }
int lp_solinfo_from_robust(const vrnlp *lp) { return method_is(lp, 14); }
int lp_solved_by_primal(const vrnlp *lp) { return method_is(lp, 1); }
int lp_solved_by_dual(const vrnlp *lp) { return method_is(lp, 2); }
int lp_solved_by_barrier(const vrnlp *lp) { return method_is(lp, 4); }
int lp_solved_by_feasopt(const vrnlp *lp) { return method_is(lp, 11); }
int lp_solved_by_benders(const vrnlp *lp) { return method_is(lp, 13); }
int lp_solved_by_robust(const vrnlp *lp) { return method_is(lp, 14); }
int lp_has_lp_simplex_solution(const vrnlp *lp) { return lp_solinfo_from_lp_simplex(lp) && available(lp); }
int lp_has_lp_simplex_status(const vrnlp *lp) { return lp_has_lp_simplex_solution(lp) && lp->solnstat != 0; }
int lp_simplex_solution_infeasible(const vrnlp *lp) {
  if (!lp_has_lp_simplex_solution(lp)) return 0;
  const SolutionInfo *s = si(lp);
  return (s->method == 2 && s->dfeas != 1) || (s->method == 1 && s->pfeas != 1);
}
int lp_has_qp_simplex_solution(const vrnlp *lp) { return lp_solinfo_from_qp_simplex(lp) && available(lp); }
int lp_has_qp_simplex_status(const vrnlp *lp) { return lp_has_qp_simplex_solution(lp) && lp->solnstat != 0; }
int lp_has_barrier_solution(const vrnlp *lp) { return method_is(lp, 4) && available(lp); }
int lp_has_feasopt_solution(const vrnlp *lp) { return method_is(lp, 11) && available(lp); }
int lp_has_robust_solution(const vrnlp *lp) { return method_is(lp, 14) && available(lp); }
int lp_has_barrier_status(const vrnlp *lp) { return lp_has_barrier_solution(lp) && lp->solnstat != 0; }
int lp_has_feasopt_status(const vrnlp *lp) { return lp_has_feasopt_solution(lp) && lp->solnstat != 0; }
// The Benders record is built by the decomposition code; without it no problem
// carries decomposition data.
int lp_has_benders_solution(const vrnlp *lp) { return lp && lp->benders && available(lp); }
int lp_has_benders_status(const vrnlp *lp) { return lp_has_benders_solution(lp) && lp->solnstat != 0; }
int lp_is_primal_feasible(const vrnlp *lp) { return si(lp) && si(lp)->pfeas == 1; }
int lp_is_dual_feasible(const vrnlp *lp) { return si(lp) && si(lp)->dfeas == 1; }
int lp_has_dual_solution(const vrnlp *lp) { return available(lp) && si(lp)->dj && si(lp)->pi; }
int lp_has_primal_superbasics(const vrnlp *lp) { return si(lp) && si(lp)->primal_superbasics.count > 0; }
int lp_has_dual_superbasics(const vrnlp *lp) { return si(lp) && si(lp)->dual_superbasics.count > 0; }
int lp_solution_flag_set(const vrnlp *lp) { return si(lp) && si(lp)->status_word != 0; }

namespace {
int solution_method_ok(const vrnlp *lp) {
  const SolutionInfo *s = si(lp);
  return lp_solinfo_from_lp_simplex(lp) || lp_solinfo_from_qp_simplex(lp) || s->method == 11 ||
         s->method == 14 || lp->benders != nullptr || s->method == 4;
}
}  // namespace

int lp_has_solution(const vrnlp *lp) {
  if (!lp || !lp->solinfo) return 0;
  return lp->solinfo->available && lp->solnstat != 0 && solution_method_ok(lp);
}
int lp_is_optimal(const vrnlp *lp) {
  if (!lp || !lp->solinfo) return 0;
  return lp->solinfo->available && (lp->solnstat == 1 || lp->solnstat == 5) && solution_method_ok(lp);
}
int lp_is_strictly_optimal(const vrnlp *lp) {
  if (!lp || !lp->solinfo) return 0;
  return lp->solinfo->available && lp->solnstat == 1 && solution_method_ok(lp);
}

int lp_status_not_final(const vrnlp *lp) { return lp_is_valid(lp) && !in_set(lp->solnstat, kFinal); }
int lp_status_wants_crossover(const vrnlp *lp, int near_feasible) {
  if (!lp_is_valid(lp)) return 0;
  const int s = lp->solnstat;
  if (s == 1 || s == 5 || s == 6 || s == 20) return 1;
  if (!near_feasible) return 0;
  return s == 10 || s == 11 || s == 13 || s == 25 ? 0 : 1;
}
int lp_nonconvex_target_set(const Environment *env) {
  const LpParams *P = env->lp_params;
  return P->forbid_nonconvex == 0 && (P->optimalitytarget == 2 || P->optimalitytarget == 3);
}
int lp_status_is_unbounded(const vrnlp *lp) { return lp_is_valid(lp) && in_set(lp->solnstat, kUnbounded); }
int lp_status_is_objlimit(const vrnlp *lp) {
  return lp_is_valid(lp) && (lp->solnstat == 12 || lp->solnstat == 22);
}
int lp_status_is_it_limit(const vrnlp *lp) { return lp_is_valid(lp) && lp->solnstat == 10; }
int lp_status_is_time_limit(const vrnlp *lp) { return lp_is_valid(lp) && lp->solnstat == 11; }
int lp_status_is_user_abort(const vrnlp *lp) { return lp_is_valid(lp) && lp->solnstat == 13; }
int lp_status_is_dettime_limit(const vrnlp *lp) { return lp_is_valid(lp) && lp->solnstat == 25; }
int lp_is_error_status(int status) { return status >= 1000 || status <= -1000; }

int lp_status_is_usable_result(const vrnlp *lp, int flag) {
  if (!lp) return 0;
  bool valid = lp_is_valid(lp);
  int s = lp->solnstat;
  if (valid && (s == 1 || s == 5 || s == 6 || s == 20)) return 1;
  if (!flag) return 0;
  if (valid && s == 13) return 0;
  return !(s == 10 || s == 11 || s == 25);
}

int lp_resolve_fixed(vrnlp *lp, vrnlp **out) {
  if (!lp) return 0;
  if (in_set(lp->probtype, kFixedTypes)) {
    lp = lp->fixed_lp;
    if (out) *out = lp;
    if (!lp) return 0;
  }
  return lp_is_valid(lp);
}
int lp_resolve_fixed_b(vrnlp *lp, vrnlp **out) { return lp_resolve_fixed(lp, out); }

int lp_objective_is_zero(const vrnlp *lp, WorkCounter *counter) {
  if (!lp_is_valid(lp) || lp->qp) return 0;
  const ProblemData *d = lp->data;
  int j = 0;
  for (; j < d->ncols; ++j)
    if (!(d->obj[j] == 0.0)) break;
  if (counter) clk_charge(counter, static_cast<uint64_t>(j < d->ncols ? j + 1 : j));
  return j == d->ncols;
}

// ---------------------------------------------------------------------------
// Handle checks

int env_check_problem(Environment *env, const vrnlp *lp) {
  int status = env_check(env, lp);
  if (status != 0 && status != VRNERR_IN_INFOCALLBACK) return status;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  return status;
}

int env_check_problem_or_wrapper(Environment *env, vrnlp *lp, vrnlp **out) {
  if (out) *out = nullptr;
  int status = env_check(env, lp);
  if (status != 0 && status != VRNERR_IN_INFOCALLBACK) return status;
  vrnlp *single = lp;
  if (lp == nullptr || !lp_resolve_fixed(lp, &single) || single == nullptr) return VRNERR_NO_PROBLEM;
  if (out) *out = single;
  return status;
}
