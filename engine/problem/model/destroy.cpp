// destroy: the destruction of a problem and of its auxiliary problems.
//
// lp_destroy_problem releases, in order: the auxiliary problems ("nodeqcp",
// "indefqp", the fixed problem, the relaxation), the MIP side with its node link
// and the problem's own pools, the IIS record, the presolve record, the primal,
// dual and sifting states, the nonbasic row copy, the basis header and factor,
// the solution, start and protected-column records, and last the model arrays
// (unscaled first when the problem is scaled, so that nothing is left in the
// scaled space).  The auxiliary problems are registered objects of the
// environment and leave its object list as they go.
#include "problem/model/destroy.h"

#include "problem/model/change_cache.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/services.h"
#include "problem/model/mip_quad_data.h"
#include "runtime/runtime.h"
// What the problem owns and only the optimizers make (the MIP node link, the
// conflict, the presolve record, the primal, dual and QP simplex states, the
// sifting state, the row copy and the basis factor, the barrier's cached
// workspace) is freed through lp_release_services (services.h); a null entry
// is an owner the build leaves out, whose records the problem never holds.

namespace {

void free_lp_object(Environment *env, vrnlp **p) {
  if (!p || !*p) return;
  vrnlp *q = *p;
  lp_destroy_problem(env, p, 1);
  env_unregister_object(env, ENV_OBJ_PROBLEM, q);
}

}  // namespace

void lp_free_relaxation(Environment *env, vrnlp *lp) {
  if (!lp_env_is_valid(env) || !lp) return;
  free_lp_object(env, &lp->relaxation_lp);
}

void lp_free_node_qcp(Environment *env, vrnlp *lp) {
  if (!lp_env_is_valid(env) || !lp) return;
  free_lp_object(env, &lp->node_qcp);
}

void lp_free_indef_qp(Environment *env, vrnlp *lp) {
  if (!lp || !lp->indef_qp) return;
  free_lp_object(env, &lp->indef_qp);
}

void lp_free_fixed_problem(Environment *env, vrnlp *lp) {
  if (!lp_env_is_valid(env) || !lp || !lp->fixed_lp) return;
  vrnlp *f = lp->fixed_lp;
  if (lp_is_valid(lp) && !lp->start && f->start && !lp->mip && lp_is_valid(f)) {
    // Take the fixed problem's start back (hand the record over whole: the fixed
    // problem has the same columns and rows).
    lp->start = f->start;
    f->start = nullptr;
  }
  free_lp_object(env, &lp->fixed_lp);
}

void lp_destroy_problem(Environment *env, vrnlp **lp_p, int free_object) {
  if (!lp_p || !*lp_p) return;
  vrnlp *lp = *lp_p;
  bool env_ok = lp_env_is_valid(env);
  if (env_ok && lp_release_services.release_barrier_workspace) lp_release_services.release_barrier_workspace(env, lp);
  if (env_ok) lp_free_node_qcp(env, lp);
  lp_free_indef_qp(env, lp);
  qc_free_mip_quad_data(env, lp);
  if (env_ok) {
    lp_free_fixed_problem(env, lp);
    lp_free_relaxation(env, lp);
  }
  if (lp_mip_data_upkeep.free_problem_mip_data) lp_mip_data_upkeep.free_problem_mip_data(env, lp);
  if (lp_release_services.free_node_link) lp_release_services.free_node_link(env, lp);
  if (lp_mip_data_upkeep.pool_free) lp_mip_data_upkeep.pool_free(env, &lp->solution_pool);
  if (lp_mip_data_upkeep.pool_filters_free) lp_mip_data_upkeep.pool_filters_free(env, &lp->pool_filters);
  lp_annotations_free(env, lp);
  lp_free_iis(env, lp);
  if (env_ok && lp_release_services.free_conflict) lp_release_services.free_conflict(env, &lp->conflict);
  if (env_ok && lp_release_services.free_benders) lp_release_services.free_benders(env, lp);
  if (env_ok && lp_release_services.discard_presolve) lp_release_services.discard_presolve(env, lp);
  if (lp_release_services.free_primal_state) lp_release_services.free_primal_state(env, lp);
  if (lp_release_services.free_dual_state) lp_release_services.free_dual_state(env, lp);
  if (lp_release_services.free_set_aside_dual_state) lp_release_services.free_set_aside_dual_state(env, lp);
  if (lp_release_services.free_qp_simplex_state) lp_release_services.free_qp_simplex_state(env, lp);
  if (env_ok && lp_release_services.free_sifting_state) lp_release_services.free_sifting_state(env, lp);
  if (lp_release_services.free_row_copy) lp_release_services.free_row_copy(env, lp);
  lp_free_basis_header(env, lp);
  if (lp_release_services.free_factor) lp_release_services.free_factor(env, lp);
  lp_free_solution_info(env, lp);
  lp_free_start_record(env, lp);
  lp_free_protected(env, lp);
  if (lp_quadratic_upkeep.free_data) lp_quadratic_upkeep.free_data(env, lp);
  if (lp_quadratic_upkeep.free_kkt_layout) lp_quadratic_upkeep.free_kkt_layout(env, lp);
  if (lp_quadratic_upkeep.free_qconstrs) lp_quadratic_upkeep.free_qconstrs(env, lp);
  ProblemData *d = lp->data;
  if (d) {
    if (lp_is_scaled(lp)) {
      lp_invalidate(env, lp, LPCHG_SCALING, env_counter(env));
      lp_unscale_lp_data(lp, env_counter(env));
      lp_unscale_start(lp, env_counter(env));
    }
    d->rowscale_applied = d->colscale_applied = nullptr;
    mem_free_env(env, &d->rowscale);
    mem_free_env(env, &d->colscale);
    d->scalemode = -1;
    mem_free_env(env, &d->slackcoef); mem_free_env(env, &d->slackrow); mem_free_env(env, &d->matend);
    lp_free_change_cache(env, &d->change_cache);
    mem_free_env(env, &d->objname); mem_free_env(env, &d->name); mem_free_env(env, &d->obj); mem_free_env(env, &d->rhs);
    mem_free_env(env, &d->sense); mem_free_env(env, &d->matbeg); mem_free_env(env, &d->matcnt); mem_free_env(env, &d->matind);
    mem_free_env(env, &d->matval); mem_free_env(env, &d->lb); mem_free_env(env, &d->ub); mem_free_env(env, &d->rngval);
    mem_free_env(env, &d->colname); mem_free_env(env, &d->colnamestore); mem_free_env(env, &d->rowname);
    mem_free_env(env, &d->rownamestore); mem_free_env(env, &d->alt_lb); mem_free_env(env, &d->alt_ub);
    if (lp_mip_data_upkeep.free_model_data) lp_mip_data_upkeep.free_model_data(env, lp);
    mem_free_env(env, &d->row_marks); mem_free_env(env, &d->col_marks);
    mem_free_env(env, &lp->data);
  }
  if (free_object) {
    lp->self = nullptr;
    mem_free(env->allocator, lp_p);
  }
}

void lp_free_problem(Environment *env, vrnlp **lp_p) {
  if (!lp_p || !*lp_p) return;
  vrnlp *lp = *lp_p;
  lp_destroy_problem(env, lp_p, 1);
  env_unregister_object(env, ENV_OBJ_PROBLEM, lp);
  *lp_p = nullptr;
}

void lp_free_presolve_and_start(Environment *env, vrnlp *lp) {
  if (lp_release_services.discard_presolve) lp_release_services.discard_presolve(env, lp);
  lp_free_start_record(env, lp);
}
