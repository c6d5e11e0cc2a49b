// node_submip: the node feasibility sub-MIP and the child problems of the
// sub-MIP heuristics (see node_submip.h).
#include "mip/heur/node_submip.h"
#include "mip/structure/indicator_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/heur/common.h"
#include "mip/heur/submip.h"
#include "mip/node/callback_invoke.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/subsolve/sub_order.h"
#include "mip/subsolve/subsolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

int heur_make_child_problem(Environment *env, int env_mode, vrnlp *problem, const double *obj, const double *lb,
                            const double *ub, HeurChildProblem *out) {
  out->child = nullptr;
  out->lp = nullptr;
  const ProblemData *d = problem->data;
  if (d->colscale_applied) return VRNERR_SUBPROB_SOLVE;
  int st = 0;
  Environment *child = mip_create_sub_env(env, env_mode, &st);
  if (!child) return st ? st : VRNERR_NO_MEMORY;
  bool ranged = false;
  for (int i = 0; i < d->nrows && !ranged; ++i) ranged = d->sense[i] == 'R';
  vrnlp *lp = lp_create_problem(child, &st, "");
  if (lp) {
    st = lp_copy_lp(child, lp, d->ncols, d->nrows, d->objsen, obj ? obj : d->obj, d->rhs, d->sense, d->matbeg,
                    d->matcnt, d->matind, d->matval, lb, ub, ranged ? d->rngval : nullptr, nullptr, nullptr);
    if (!st && d->ctype) st = mip_copy_ctypes(child, lp, d->ctype);
    if (!st && d->objoffset != 0 && !obj) st = lp_chg_objoffset(child, lp, d->objoffset);
    // The child knows no indicator logic: each indicator of the problem
    // becomes big-M rows over the child's bounds, M capped, so that what the
    // child finds respects them.
    if (!st) st = heur_add_indicator_rows(child, problem, lp);
    // The copy branches by the priority order of the search the problem's
    // holder serves (its MIP object's arrays of the order).
    if (!st) st = mip_copy_search_order(env, problem->mip ? problem->mip->mip_object : nullptr, child, lp, d->ncols,
                                        nullptr);
  } else if (!st) {
    st = VRNERR_NO_MEMORY;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(d->ncols) + static_cast<uint64_t>(d->nrows));
  if (st) {
    if (lp) lp_free_problem(child, &lp);
    mip_free_sub_env(env, &child);
    return st;
  }
  out->child = child;
  out->lp = lp;
  return 0;
}

int heur_add_indicator_rows(Environment *env, const vrnlp *problem, vrnlp *sub) {
  const auto *set = static_cast<const IndicatorSet *>(problem->data->indicators);
  if (!set || set->count == 0) return 0;
  return mip_add_capped_indicator_rows(env, set, sub, kHeurIndicatorCap);
}

void heur_free_child_problem(Environment *env, HeurChildProblem *sub) {
  if (sub->lp) lp_free_problem(sub->child, &sub->lp);
  if (sub->child) mip_free_sub_env(env, &sub->child);
}

int heur_solve_child_problem(HeurChildProblem *sub, int *stat, int *have, double *x) {
  *stat = 0;
  *have = 0;
  SubSolveResult res;
  int st = mip_sub_solve(sub->child, sub->lp, MIP_SUB_SOLVE_MIP, &res);
  if (st) return st;
  *stat = res.stat;
  if (res.has_value && x && lp_get_x(sub->child, sub->lp, x, 0, sub->lp->data->ncols - 1) == 0) *have = 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Id 28: the node feasibility sub-MIP

int heur_node_submip(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                     MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int mode,
                     int thread_slot) {
  *found = 0;
  *objective = 1e75;
  if (!mip || !mip->incumbent) return 0;
  return heur_node_submip_solve(mip_get_cutoff(env, mip->incumbent), env, mip, problem, node_lp, node_ctx, lp_ctx,
                                node, found, objective, mode, thread_slot);
}

int heur_node_submip_solve(double, Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                           MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *node, int *found,
                           double *objective, int mode, int thread_slot) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec) return 0;
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  if (!d->ctype || node_lp->data->ncols < n) return 0;
  double z = 1e75;
  int st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, nullptr);
  if (st || !lp_is_optimal(node_lp)) return st;
  HeurNodeGuard guard(env, mip, problem, node_lp, node_ctx, lp_ctx);
  if ((st = guard.status())) return st;
  double *lb = mem_alloc_n<double>(env, std::max(n, 1)), *ub = mem_alloc_n<double>(env, std::max(n, 1));
  double *zero = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), sizeof(double)));
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  HeurChildProblem sub{};
  if (!lb || !ub || !zero || !x) st = VRNERR_NO_MEMORY;
  // The node's bounds, a zero objective: a short feasibility search in a
  // child environment of its own (the worker's settings stay untouched).
  // Mode 2 searches the node's subtree with the problem's own objective, up
  // to 10000 nodes (the special task of tiny problems).
  const bool own_objective = mode == 2;
  if (!st) st = lp_get_lb(env, node_lp, lb, 0, n - 1);
  if (!st) st = lp_get_ub(env, node_lp, ub, 0, n - 1);
  // The nested search runs under the worker's own settings (a copy of
  // them, without the user's callbacks), changed as below.
  if (!st) st = heur_make_child_problem(env, MIP_SUB_ENV_COPY, problem, own_objective ? nullptr : zero, lb, ub, &sub);
  if (!st) {
    Environment *c = sub.child;
    prm_set_int(c, VRN_PARAM_ADVIND, 0);
    prm_set_int(c, VRN_PARAM_PREIND, 1);
    prm_set_long(c, VRN_PARAM_NODELIM, own_objective ? 10000 : rec->submip_node_limit);
    if (!own_objective) prm_set_int(c, VRN_PARAM_MIPEMPHASIS, 1);
    prm_set_long(c, 2074, 9223372036800000000LL);
    prm_set_double(c, VRN_PARAM_POLISHTIME, 0.0);
    prm_set_int(c, 2076, -1);
    prm_set_int(c, 2077, 0);
    prm_set_long(c, VRN_PARAM_RINSHEUR, -1);
    prm_set_int(c, 2014, 1);
    c->mip_params->solnpoolcapacity = -1;
    // No cutoff of the caller's: the nested search looks for any point.
    prm_set_double(c, VRN_PARAM_CUTUP, 1e75);
    prm_set_double(c, VRN_PARAM_CUTLO, -1e75);
    if (own_objective || rec->submip_node_limit < 2001) prm_set_long(c, 2116, -1);
    heur_set_submip_params(c);
    int stat = 0, have = 0;
    st = heur_solve_child_problem(&sub, &stat, &have, x);
    if (!st && have && (stat == 101 || stat == 102 || stat == 105 || stat == 203 || stat == 104 || stat == 107 ||
                        stat == 131))
      st = heur_solve_with_fixings(env, mip, problem, node_lp, node_ctx, lp_ctx, x, 0, 0, nullptr, 0, nullptr,
                                   nullptr, nullptr, found, nullptr, objective, thread_slot);
  }
  heur_free_child_problem(env, &sub);
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n));
  mem_free(env->allocator, &lb);
  mem_free(env->allocator, &ub);
  mem_free(env->allocator, &zero);
  mem_free(env->allocator, &x);
  st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos,
                            static_cast<const IndicatorSet *>(d->indicators), node, 0, st);
  return guard.finish(st);
}
