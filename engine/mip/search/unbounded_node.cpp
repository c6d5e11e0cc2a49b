// unbounded_node: the verdict on an unbounded node relaxation with nothing
// left to branch on (see unbounded_node.h).
#include "mip/search/unbounded_node.h"

#include <algorithm>
#include <cstring>

#include "mip/heur/common.h"
#include "mip/heur/submip.h"
#include "mip/node/classify.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/solution_check.h"
#include "mip/records/status.h"
#include "mip/subsolve/subsolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// x holds on lp: then it is offered, and the node proves the MIP unbounded.
int offer_if_feasible(Environment *env, MipObject *mip, vrnlp *lp, vrnlp *offer_problem, MipSearchRecord *search,
                      const double *x, int *holds) {
  const ProblemData *d = lp->data;
  *holds = 0;
  // The test runs against lp with its integer types, SOS sets, indicators and general constraints,
  // not against the node LP, so a point that satisfies only the node's relaxation is refused here.
  int st = brn_check_solution_feasible(env, lp, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                       d->gconstrs, x, holds);
  // A return of 0 with *holds at 0 means the point was refused, which callers must keep apart from
  // an error.
  if (st || !*holds) return st;
  int found = 0;
  // found is dropped on purpose: the verdict rests on *holds alone, whatever becomes of the offer.
  return heur_offer_checked_solution(env, mip, offer_problem, lp, search, 0, 0, 1, 0, x, &found, nullptr);
}

// True is only half of the test: the caller also asks for an incumbent before it reads a point. A
// status that is not listed proves nothing about the node.
bool sub_mip_found_point(int stat) {
  switch (stat) {
    case MIPST_OPTIMAL: case MIPST_OPTIMAL_TOL: case 104: case 128: case 129: case 130: return true;
    default: return false;
  }
}

}  // namespace

// *state is written only when the node is proved infeasible, so the caller must have set it
// beforehand; *unbounded is reset on entry.
int mip_settle_unbounded_node(Environment *env, MipObject *mip, vrnlp *lp, vrnlp *offer_problem, vrnlp *node_lp,
                              MipSearchRecord *search, const char *ctype, int branch_status, int *unbounded,
                              int *state) {
  *unbounded = 0;
  search->unbounded_test = 0;
  const int n = node_lp->data->ncols;
  WorkCounter *counter = env_counter(env);
  // A point that fails the check on lp does not close the node; control falls through to the
  // sub-MIP.
  if (branch_status == MIPST_UNBOUNDED) {
    int holds = 0;
    int st = offer_if_feasible(env, mip, lp, offer_problem, search, search->lp_x, &holds);
    if (st) return st;
    if (holds) {
      *unbounded = 1;
      return 0;
    }
  }
  // The feasibility sub-MIP: the node LP under its bounds, its objective 0.
  int st = 0;
  Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &st);
  // A null child with st still 0 must not pass for success, hence the fallback status.
  if (!child) return st ? st : VRNERR_NO_MEMORY;
  prm_set_double(child, VRN_PARAM_EPINT, search->integrality_tolerance);
  prm_set_double(child, VRN_PARAM_EPRHS, env->lp_params->eprhs);
  prm_set_int(child, VRN_PARAM_MIPDISPLAY, 0);
  // One integer point settles the question, so the sub-MIP may stop at its first.
  prm_set_long(child, VRN_PARAM_INTSOLLIM, 1);
  child->mip_params->solnpoolcapacity = -1;
  Allocator *a = env->allocator;
  int *colmap = mem_alloc_n<int>(env, std::max(n, 1));
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  double *xs = nullptr;
  vrnlp *sub = nullptr;
  // Every exit from here on goes through finish. sub is freed with child, so it has to go before
  // child does.
  auto finish = [&](int status) {
    if (sub) lp_free_problem(child, &sub);
    mip_free_sub_env(env, &child);
    mem_free(a, &colmap);
    mem_free(a, &x);
    mem_free(a, &xs);
    return status;
  };
  if (!colmap || !x) return finish(VRNERR_NO_MEMORY);
  // The SOS sets restrict the sub-MIP as they restrict the node; the
  // indicators' active entries are bounds of the node already.
  const SosSetStore *sets = lp->data->sos;
  SubmipSosStore sos{};
  if (sets && sets->count > 0) sos = SubmipSosStore{sets->count, sets->types, sets->begins, sets->members, sets->weights};
  // The bounds are read unscaled (the node LP scales itself again at its
  // next solve).
  lp_unscale_temporarily(env, node_lp);
  // d is read until the end: the points built below take d->lb as unscaled values, so the node LP
  // must not be solved again in between.
  const ProblemData *d = node_lp->data;
  int infeasible = 0;
  st = heur_build_submip(env, child, lp, node_lp, &sub, sos.count > 0 ? &sos : nullptr, search->integrality_tolerance,
                         nullptr, ctype, d->obj, d->lb, d->ub, nullptr, nullptr, 0, 0, 1, 1, colmap, nullptr, nullptr,
                         &infeasible);
  clk_charge(counter, 2 * static_cast<uint64_t>(n));
  if (st) return finish(st);
  if (infeasible) {
    *state = MIP_STATE_INFEASIBLE;
    return finish(0);
  }
  if (!sub) {
    // Nothing left to search: the node's point is its bounds.
    for (int j = 0; j < n; ++j) x[j] = d->lb[j];
    int holds = 0;
    if ((st = offer_if_feasible(env, mip, lp, offer_problem, search, x, &holds))) return finish(st);
    // A refused point is no proof of infeasibility, as only this one point was tried.
    if (holds) *unbounded = 1;
    else search->node_unsettled = 1;
    return finish(0);
  }
  // The objective 0: the sub-MIP asks only for a point.
  const int ns = sub->data->ncols;
  // xs serves twice: first as the zero objective coefficients, later as the sub-MIP's solution.
  xs = mem_alloc_n<double>(env, std::max(ns, 1));
  int *all = mem_alloc_n<int>(env, std::max(ns, 1));
  if (!xs || !all) {
    mem_free(a, &all);
    return finish(VRNERR_NO_MEMORY);
  }
  for (int k = 0; k < ns; ++k) {
    all[k] = k;
    xs[k] = 0;
  }
  st = lp_chg_obj(child, sub, ns, all, xs);
  // finish does not know this array, so it is freed before the status is looked at.
  mem_free(a, &all);
  clk_charge(counter, 2 * static_cast<uint64_t>(ns));
  if (st) return finish(st);
  SubSolveResult res;
  if ((st = mip_sub_solve(child, sub, MIP_SUB_SOLVE_MIP, &res))) return finish(st);
  if (res.stat == MIPST_INFEASIBLE) {
    *state = MIP_STATE_INFEASIBLE;
    return finish(0);
  }
  if (res.stat == MIPST_TIME_LIM_FEAS || res.stat == MIPST_TIME_LIM_INFEAS || res.stat == MIPST_DETTIME_LIM_FEAS ||
      res.stat == MIPST_DETTIME_LIM_INFEAS)
    return finish(res.stat);
  if (!sub_mip_found_point(res.stat) || !mip_problem_has_incumbent(sub)) {
    search->node_unsettled = 1;
    return finish(0);
  }
  if ((st = lp_get_x(child, sub, xs, 0, ns - 1))) return finish(st);
  // Columns without a place in the sub-MIP have a negative colmap entry and take their lower
  // bound: colmap {0, -1, 1}, xs {3, 5} and lb[1] = 2 give x = {3, 2, 5}.
  for (int j = 0; j < n; ++j) x[j] = colmap[j] >= 0 ? xs[colmap[j]] : d->lb[j];
  int holds = 0;
  if ((st = offer_if_feasible(env, mip, lp, offer_problem, search, x, &holds))) return finish(st);
  if (holds) *unbounded = 1;
  else search->node_unsettled = 1;
  return finish(0);
}
