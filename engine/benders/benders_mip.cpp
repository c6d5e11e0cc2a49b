// benders_mip: the branch-and-cut road of a mixed-integer problem.  The root
// preparation runs the cut loop on the relaxation of the master; the master
// is then solved by the MIP optimizer, whose search separates Benders cuts at
// its candidate solutions (the lazy-constraint checks) on each worker's own
// copy of the subproblem set; the master's incumbent is mapped to a full
// solution of the decomposed problem, checked on it and offered to it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "benders/internal.h"
#include "lpopt/lpopt.h"
#include "mip/mip.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

template <class T>
void drop(Environment *env, T **p) {
  if (*p) mem_free(env->allocator, static_cast<void *>(p));
}

template <class T>
int copy_array(Environment *env, T **to, const T *from, int64_t count) {
  *to = nullptr;
  if (!from) return 0;
  *to = mem_alloc_n<T>(env, count > 0 ? count : 1);
  if (!*to) return VRNERR_NO_MEMORY;
  if (count > 0) std::memcpy(*to, from, sizeof(T) * static_cast<size_t>(count));
  return 0;
}

int separate_hook(Environment *env, vrnlp *node_problem, MipObject *mip, void *set, int candidate, int strict,
                  double tolerance, int cut_budget, int64_t nonzero_budget, const double *x, CutSet *cuts,
                  int stabilise, int *added, int64_t *nonzeros, int *violated, int *status_flag) {
  return bd_separate_cuts(env, node_problem, mip, static_cast<BendersSubproblemSet *>(set), candidate, strict,
                          tolerance, cut_budget, nonzero_budget, x, cuts, stabilise, added, nonzeros, violated,
                          status_flag);
}

void *copy_set_hook(Environment *env, const vrnlp *master, int *status) {
  *status = 0;
  const BendersData *r = master ? master->benders : nullptr;
  const BendersSubproblemSet *from = bd_get_subproblem_set(r);
  if (!from) return nullptr;
  BendersSubproblemSet *copy = nullptr;
  *status = bd_copy_subproblem_set(env, from, &copy);
  return copy;
}

void free_set_hook(Environment *env, void **set) {
  auto *s = static_cast<BendersSubproblemSet *>(*set);
  bd_free_subproblem_set(env, &s);
  *set = nullptr;
}

[[maybe_unused]] const bool kBendersMipInstalled = [] {
  mip_benders_services.is_master = bd_is_master_problem;
  mip_benders_services.copy_subproblem_set = copy_set_hook;
  mip_benders_services.free_subproblem_set = free_set_hook;
  mip_benders_services.separate_cuts = separate_hook;
  mip_benders_services.source_dimensions = bd_source_dimensions;
  return true;
}();

// The MIP status of a search that ended without a solution where the
// master's status says it has one.
int status_without_solution(int status) {
  switch (status) {
    case MIPST_NODE_LIM_FEAS: return MIPST_NODE_LIM_INFEAS;
    case MIPST_TIME_LIM_FEAS: return MIPST_TIME_LIM_INFEAS;
    case MIPST_ABORT_FEAS: return MIPST_ABORT_INFEAS;
    case MIPST_DETTIME_LIM_FEAS: return MIPST_DETTIME_LIM_INFEAS;
    case MIPST_OPTIMAL:
    case MIPST_OPTIMAL_TOL:
    case MIPST_SOL_LIM:
    case MIPST_FAIL_FEAS:
    case MIPST_OPTIMAL_INFEAS:
    case MIPST_FEASIBLE: return MIPST_FAIL_INFEAS;
    default: return status;
  }
}

// The master's columns a Benders cut can hold (the eta columns and the
// master columns some subproblem holds a copy of) are protected from the
// master's presolve: its rows are not all the master's rows, so it must not
// substitute or merge these columns away (a cut on them could not be mapped
// into its presolved problem).
int protect_cut_columns(Environment *env, vrnlp *mlp, const BendersSubproblemSet *set) {
  const int mc = lp_get_numcols(env, mlp);
  char *mark = static_cast<char *>(mem_calloc(env->allocator, mc > 0 ? mc : 1, 1));
  int *list = mem_alloc_n<int>(env, mc);
  int st = mark && list ? 0 : VRNERR_NO_MEMORY;
  uint64_t work = 2 * static_cast<uint64_t>(mc);
  for (int i = 0; st == 0 && i < set->count; ++i) {
    const BendersSubproblem *sp = set->subproblems[i];
    if (sp->etaColumn >= 0 && sp->etaColumn < mc) mark[sp->etaColumn] = 1;
    for (int q = 0; q < sp->masterCount; ++q)
      if (sp->copyMaster[q] < mc) mark[sp->copyMaster[q]] = 1;
    work += static_cast<uint64_t>(sp->masterCount) + 1;
  }
  int count = 0;
  for (int j = 0; st == 0 && j < mc; ++j)
    if (mark[j]) list[count++] = j;
  clk_charge(env_counter(env), work);
  if (st == 0 && count > 0) st = pre_store_protected(env, mlp, count, list);
  drop(env, &mark);
  drop(env, &list);
  return st;
}

}  // namespace

// ---- Worker copies of the subproblem set

int bd_copy_subproblem(Environment *env, const BendersSubproblem *from, BendersSubproblem **out) {
  *out = nullptr;
  auto *s = static_cast<BendersSubproblem *>(mem_calloc(env->allocator, 1, sizeof(BendersSubproblem)));
  if (!s) return VRNERR_NO_MEMORY;
  *s = *from;
  s->origColumn = nullptr;
  s->copyMaster = nullptr;
  s->copyValue = nullptr;
  s->lowerLinkHead = s->upperLinkHead = nullptr;
  s->lowerLinkUsed = s->upperLinkUsed = nullptr;
  s->linkColumn = nullptr;
  s->linkCoef = nullptr;
  s->linkNext = nullptr;
  s->ownLower = s->ownUpper = s->rowRhs = nullptr;
  s->boundIndex = nullptr;
  s->boundChar = nullptr;
  s->boundValue = nullptr;
  s->indexList = nullptr;
  s->fixChars = nullptr;
  s->ownObjective = s->phaseObjective = nullptr;
  s->cutIndex = nullptr;
  s->cutValue = nullptr;
  s->rowDual = s->colValue = nullptr;
  s->lp = nullptr;
  int st = 0;
  vrnlp *src = from->lp;
  s->lp = lp_clone_problem(env, src, &st);
  if (!s->lp) {
    mem_free(env->allocator, &s);
    return st ? st : VRNERR_NO_MEMORY;
  }
  const int64_t n = from->structCount, r = lp_get_numrows(env, src), mc = from->masterCount;
  const int64_t big = n > r ? n : r, links = from->linkCount;
  if (!st) st = copy_array(env, &s->origColumn, from->origColumn, n);
  if (!st) st = copy_array(env, &s->copyMaster, from->copyMaster, mc);
  if (!st) st = copy_array(env, &s->copyValue, from->copyValue, mc);
  if (!st) st = copy_array(env, &s->lowerLinkHead, from->lowerLinkHead, n);
  if (!st) st = copy_array(env, &s->upperLinkHead, from->upperLinkHead, n);
  if (!st) st = copy_array(env, &s->lowerLinkUsed, from->lowerLinkUsed, n);
  if (!st) st = copy_array(env, &s->upperLinkUsed, from->upperLinkUsed, n);
  if (!st) st = copy_array(env, &s->linkColumn, from->linkColumn, links);
  if (!st) st = copy_array(env, &s->linkCoef, from->linkCoef, links);
  if (!st) st = copy_array(env, &s->linkNext, from->linkNext, links);
  if (!st) st = copy_array(env, &s->ownLower, from->ownLower, n);
  if (!st) st = copy_array(env, &s->ownUpper, from->ownUpper, n);
  if (!st) st = copy_array(env, &s->rowRhs, from->rowRhs, r);
  if (!st) st = copy_array(env, &s->boundIndex, from->boundIndex, 2 * n);
  if (!st) st = copy_array(env, &s->boundChar, from->boundChar, 2 * n);
  if (!st) st = copy_array(env, &s->boundValue, from->boundValue, 2 * n);
  if (!st) st = copy_array(env, &s->indexList, from->indexList, big);
  if (!st) st = copy_array(env, &s->fixChars, from->fixChars, mc);
  if (!st) st = copy_array(env, &s->ownObjective, from->ownObjective, n);
  if (!st) st = copy_array(env, &s->phaseObjective, from->phaseObjective, n);
  if (!st) st = copy_array(env, &s->cutIndex, from->cutIndex, mc + 1);
  if (!st) st = copy_array(env, &s->cutValue, from->cutValue, mc + 1);
  if (!st) st = copy_array(env, &s->rowDual, from->rowDual, r);
  if (!st) st = copy_array(env, &s->colValue, from->colValue, n);
  if (st) {
    bd_free_subproblem(env, &s);
    return st;
  }
  s->state = 0;
  s->failedSolves = s->solves = s->workSpent = s->violations = s->passedOver = 0;
  clk_charge(env_counter(env), static_cast<uint64_t>(4 * n + 2 * r + links));
  *out = s;
  return 0;
}

int bd_copy_subproblem_set(Environment *env, const BendersSubproblemSet *from, BendersSubproblemSet **out) {
  *out = nullptr;
  auto *set = static_cast<BendersSubproblemSet *>(mem_calloc(env->allocator, 1, sizeof(BendersSubproblemSet)));
  if (!set) return VRNERR_NO_MEMORY;
  set->bestObjective = 1e75;
  set->master = from->master;
  set->sizeMeasure = from->sizeMeasure;
  set->fullColumns = from->fullColumns;
  int st = 0;
  if (from->count > 0) {
    set->subproblems =
        static_cast<BendersSubproblem **>(mem_calloc(env->allocator, from->count, sizeof(BendersSubproblem *)));
    if (!set->subproblems) st = VRNERR_NO_MEMORY;
    for (int i = 0; st == 0 && i < from->count; ++i) {
      st = bd_copy_subproblem(env, from->subproblems[i], &set->subproblems[i]);
      if (st == 0) set->count = i + 1;
    }
  }
  // The master-side arrays: bounds and objective of the master as the
  // source set read them, work arrays of its own.
  const int mc = from->masterColumns;
  set->masterColumns = mc;
  set->objectiveOffset = from->objectiveOffset;
  if (st == 0) st = copy_array(env, &set->masterLower, from->masterLower, mc);
  if (st == 0) st = copy_array(env, &set->masterUpper, from->masterUpper, mc);
  if (st == 0) st = copy_array(env, &set->masterObjective, from->masterObjective, mc);
  if (st == 0) st = copy_array(env, &set->core, from->core, mc);
  if (st == 0 && from->previous) st = copy_array(env, &set->previous, from->previous, mc);
  if (st == 0) {
    set->masterPoint = mem_alloc_n<double>(env, mc > 0 ? mc : 1);
    set->separation = mem_alloc_n<double>(env, mc > 0 ? mc : 1);
    set->masterX = mem_alloc_n<double>(env, mc > 0 ? mc : 1);
    set->bestFull = mem_alloc_n<double>(env, set->fullColumns > 0 ? set->fullColumns : 1);
    if (!set->masterPoint || !set->separation || !set->masterX || !set->bestFull) st = VRNERR_NO_MEMORY;
  }
  if (st) {
    bd_free_subproblem_set(env, &set);
    return st;
  }
  *out = set;
  return 0;
}

void bd_source_dimensions(const vrnlp *lp, int *rows, int *columns, int64_t *nonzeros) {
  *rows = *columns = -1;
  *nonzeros = -1;
  const BendersData *r = lp ? lp->benders : nullptr;
  const vrnlp *problem = r && r->master ? r->master->problem : nullptr;
  if (!problem || !problem->mip || !problem->mip->mip_object) return;
  const MipObject *mip = problem->mip->mip_object;
  *rows = mip->transformed_rows;
  *columns = mip->transformed_columns;
  *nonzeros = mip->transformed_nonzeros;
}

int bd_master_is_pure_integer(const vrnlp *lp) {
  const BendersData *r = lp ? lp->benders : nullptr;
  return r && r->master && r->master->pureInteger;
}

// ---- Separation in the search

int bd_separate_cuts(Environment *env, vrnlp *nodeProblem, MipObject *mip, BendersSubproblemSet *set, int candidate,
                     int strict, double tolerance, int cutBudget, int64_t nonzeroBudget, const double *x, CutSet *cuts,
                     int stabilise, int *cutsAdded, int64_t *nonzerosAdded, int *violatedOut, int *statusFlag) {
  if (cutsAdded) *cutsAdded = 0;
  if (nonzerosAdded) *nonzerosAdded = 0;
  if (violatedOut) *violatedOut = 0;
  if (statusFlag) *statusFlag = 0;
  if (env->sub_mip_depth > 0 || !set || !set->master || !nodeProblem) return 0;
  vrnlp *mlp = set->master->masterLp;
  const int mc = set->masterColumns;
  // The node point is mapped back to the master's columns through the
  // master's presolve when the search runs on its presolved problem.
  const bool mapped = nodeProblem != mlp && lp_has_presolve_data(mlp);
  if (!mapped && lp_get_numcols(env, nodeProblem) != mc) return 0;
  double tol = std::fmax(env->lp_params->eprhs, tolerance) + 1e-10;
  if (!candidate) {
    if (cutBudget < 1 || nonzeroBudget < 1) return 0;
    if (!strict) tol = std::fmax(1e-5, tol);
  }
  int st = 0;
  if (mapped) {
    st = post_uncrush_x(env, mlp, set->masterPoint, x, mc);
    if (st) return st;
  } else {
    std::memcpy(set->masterPoint, x, sizeof(double) * static_cast<size_t>(mc));
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(mc));
  uint64_t work = 0;
  bd_clamp_to_bounds(mc, set->masterPoint, set->masterLower, set->masterUpper, &work);
  clk_charge(env_counter(env), work);
  std::memcpy(set->masterX, set->masterPoint, sizeof(double) * static_cast<size_t>(mc));
  if (candidate && !set->full) {
    set->full = mem_alloc_n<double>(env, set->fullColumns > 0 ? set->fullColumns : 1);
    if (!set->full) return VRNERR_NO_MEMORY;
  }
  double *full = candidate ? set->full : nullptr;
  BendersCutSet cs{};
  BendersPassResult res{};
  if (candidate) set->fullReady = 0;
  // The cuts over the node problem's columns: crushed through the master's
  // presolve when the search runs on its presolved problem.
  const int nodeColumns = lp_get_numcols(env, nodeProblem);
  int *pind = mem_alloc_n<int>(env, (mapped ? nodeColumns : mc) + 1);
  double *pval = mem_alloc_n<double>(env, (mapped ? nodeColumns : mc) + 1);
  if (!pind || !pval) st = VRNERR_NO_MEMORY;
  int added = 0;
  int64_t nonzeros = 0;
  bool refused = false;
  // The cuts of cs added to the node's cut set (cs is emptied).
  auto add_cuts = [&]() -> int {
    int status = 0;
    for (int c = 0; status == 0 && c < cs.count; ++c) {
      const BendersCut &cut = cs.cuts[c];
      int len = cut.count;
      double rhs = cut.rhs;
      if (mapped) {
        double offset = 0.0;
        status = post_crush_form(env, mlp, cut.count, cut.index, cut.value, &len, &offset, pind, pval, 1);
        if (status) break;
        rhs -= offset;
      } else {
        std::memcpy(pind, cut.index, sizeof(int) * static_cast<size_t>(len));
        std::memcpy(pval, cut.value, sizeof(double) * static_cast<size_t>(len));
      }
      // With the search's column types the cut is strengthened over its
      // global bounds: it stays valid for every integer point of them, and a
      // feasibility cut on openings gets the coefficients a knapsack allows.
      if (len > 0 && mip && mip->column_types.current && mip->lower_bounds && mip->upper_bounds) {
        int improved = 0;
        heur_strengthen_inequality(env, static_cast<const char *>(mip->column_types.current), mip->lower_bounds,
                                   mip->upper_bounds, 5, &len, &rhs, pind, pval, nullptr, &improved);
      }
      if (len == 0) {
        // A cut on columns presolve fixed: it refuses every point when it fails.
        if (rhs < -tol) refused = true;
        continue;
      }
      int duplicate = 0, position = -1, rejected = 0;
      status = cut_add_to_cutset(env, cuts, kBendersCutType, 1, len, 'L', rhs, 1e75, pind, pval, &duplicate,
                                 &position, &rejected);
      if (status) break;
      if (position >= 0 && !duplicate && !rejected) {
        ++added;
        nonzeros += len;
      }
    }
    bd_cutset_clear(env, &cs);
    return status;
  };
  // A candidate the separation neither refused by a cut nor found feasible
  // (a subproblem stayed unsolved, no cut was added).
  auto unsettled = [&]() {
    return candidate && added == 0 && !refused && !res.complete && !res.problemInfeasible &&
           !bd_is_stop_status(res.status);
  };
  if (st == 0) {
    BendersSubproblemSettings settings(env);
    BendersCandidateScope scope(candidate != 0);
    if (stabilise) {
      const double lambda = mip && mip->node_log == nullptr ? 0.9 : 0.5;
      st = bd_generate_cuts(env, mlp, &cs, set, nullptr, tol, lambda, set->masterPoint, set->masterX, 1, 0, full,
                            &res);
      if (st == 0 && candidate) res.complete = 0;
    } else {
      st = bd_sweep_subproblems_ext(env, mlp, &cs, set, nullptr, tol, set->masterPoint, set->masterX, 0, 0, full,
                                    &res);
    }
    // The full solution of a candidate whose cuts refuse it when the
    // separation left subproblems unsolved (or solved them elsewhere): the
    // subproblems solved at the candidate itself.
    if (st == 0 && candidate && !res.complete && res.violated && !res.infeasible && !res.problemInfeasible &&
        res.status == 0) {
      BendersPassResult check{};
      std::memcpy(set->separation, set->masterPoint, sizeof(double) * static_cast<size_t>(mc));
      st = bd_check_master_point(env, set, set->separation, 1, full, &check);
      res.complete = st == 0 && check.status == 0 && check.complete && !check.infeasible;
      if (check.infeasible) res.infeasible = 1;
      if (st == 0 && bd_is_stop_status(check.status)) res.status = check.status;
    }
    if (st == 0) st = add_cuts();
    // A candidate left unsettled: its subproblems once more at the candidate,
    // without scaling and presolve, with numerical care, from cold starts.
    // Without a cut or a complete sweep it cannot be judged, and the search
    // must not close its node on it.
    if (st == 0 && unsettled()) {
      bd_tally_add(kTallyRobustRetries);
      BendersRobustSettings robust(env);
      BendersPassResult again{};
      std::memcpy(set->masterX, set->masterPoint, sizeof(double) * static_cast<size_t>(mc));
      st = bd_sweep_subproblems_ext(env, mlp, &cs, set, nullptr, tol, set->masterPoint, set->masterX, 0, 0, full,
                                    &again);
      if (st == 0) {
        res = again;
        st = add_cuts();
      }
      if (st == 0 && !unsettled()) bd_tally_add(kTallyRobustSettled);
    }
  }
  // A complete sweep at a candidate without an infeasible subproblem leaves
  // a full solution of the decomposed problem in full: the one of the
  // candidate when no cut refuses it, else a candidate for the best full
  // solution the heuristic offers.
  // (A point whose integer columns are not integral, as the checks of a
  // node's LP solution may pass, stands for no solution.)
  if (st == 0 && candidate && res.complete && !res.infeasible && !res.problemInfeasible &&
      bd_round_integer_columns(env, set->master->problem, full)) {
    set->fullReady = 1;
    if (res.violated && set->bestFull) {
      double objective = 1e75;
      bd_map_full_solution(env, set->master, full, nullptr, &objective);
      if (objective < set->bestObjective) {
        std::memcpy(set->bestFull, full, sizeof(double) * static_cast<size_t>(set->fullColumns));
        clk_charge(env_counter(env), 2 * static_cast<uint64_t>(set->fullColumns));
        set->bestObjective = objective;
      }
    }
  }
  drop(env, &pind);
  drop(env, &pval);
  bd_cutset_clear(env, &cs);
  drop(env, &cs.cuts);
  if (st) return st;
  if (cutsAdded) *cutsAdded = added;
  if (nonzerosAdded) *nonzerosAdded = nonzeros;
  // A point is refused by the cuts it violates (a cut on columns presolve
  // fixed refuses every point), or when its subproblem is infeasible whatever
  // the master.  A violation no acceptable cut shows (one within the cut
  // tolerance once scaled) leaves the point feasible within that tolerance:
  // refusing it without a cut would leave the search nothing to cut it off
  // by, and it would drop the node with every solution under it.
  if (violatedOut) *violatedOut = added > 0 || res.problemInfeasible || refused ? 1 : 0;
  if (res.status) {
    if (bd_is_stop_status(res.status)) return env_map_stop_status_to_mip(res.status);
    if (statusFlag) *statusFlag = 1;
  }
  // A candidate some subproblem could not be solved at is not known to be
  // feasible: refused without a cut, its node is left to the branching,
  // which must not close it on that refusal.
  if (unsettled()) {
    bd_tally_add(kTallyUnsettled);
    if (statusFlag) *statusFlag = 1;
  }
  return 0;
}

// ---- Full solutions

int bd_check_full_solution(Environment *env, vrnlp *problem, vrnlp *source, const double *x, int *feasible) {
  *feasible = 0;
  const ProblemData *d = problem->data;
  int st = brn_check_solution_feasible(env, problem, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                       d->gconstrs, x, feasible);
  if (st || !*feasible || !source || source == problem || !lp_has_presolve_data(source)) return st;
  if (!(env->mip_params->check_incumbents_unpresolved || env->lp_params->numericalemphasis)) return 0;
  const ProblemData *sd = source->data;
  double *ox = mem_alloc_n<double>(env, sd->ncols > 0 ? sd->ncols : 1);
  if (!ox) return VRNERR_NO_MEMORY;
  st = post_uncrush_x(env, source, ox, x, sd->ncols);
  if (!st)
    st = brn_check_solution_feasible(env, source, sd->ctype, sd->sos,
                                     static_cast<const IndicatorSet *>(sd->indicators), sd->gconstrs, ox, feasible);
  drop(env, &ox);
  return st;
}

int bd_offer_full_solution(Environment *env, BendersMaster *master, const double *x, double objective,
                           int *accepted) {
  if (accepted) *accepted = 0;
  if (!master || !master->problem || !master->offerLockReady) return VRNERR_NULL_POINTER;
  vrnlp *problem = master->problem;
  // What the offer costs depends on what the store already holds, which the
  // order in which the master's search workers finish their candidates
  // decides: the offer's work goes uncounted, and the caller's counter is
  // charged a fixed amount (two units per column), so that a deterministic
  // search repeats its work count.
  int st = 0;
  {
    const ClkUncountedScope uncounted(env);
    pthread_mutex_lock(&master->offerLock);
    // objective is in minimisation form (bd_map_full_solution's); the store
    // takes it in the problem's own sense.
    const double sense = problem->data->objsen < 0 ? -1.0 : 1.0;
    st = mip_offer_outside_incumbent(env, problem, x, sense * objective, accepted);
    pthread_mutex_unlock(&master->offerLock);
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(std::max(problem->data->ncols, 0)) + 1);
  return st;
}

// ---- Subproblem solves in the search

BendersSubproblemSettings::BendersSubproblemSettings(Environment *env) : env_(env) {
  LpParams *L = env->lp_params;
  itlim_ = L->itlim;
  objllim_ = L->objllim;
  objulim_ = L->objulim;
  lpmethod_ = L->lpmethod;
  threads_ = L->threads;
  piDense_ = L->pi_dense_recompute;
  L->itlim = INT64_C(9223372036800000000);
  L->objllim = -1e75;
  L->objulim = 1e75;
  L->lpmethod = 0;
  L->threads = 1;
  L->pi_dense_recompute = 0;
}

BendersSubproblemSettings::~BendersSubproblemSettings() {
  LpParams *L = env_->lp_params;
  L->itlim = itlim_;
  L->objllim = objllim_;
  L->objulim = objulim_;
  L->lpmethod = lpmethod_;
  L->threads = threads_;
  L->pi_dense_recompute = piDense_;
}

bool bd_round_integer_columns(Environment *env, const vrnlp *problem, double *full) {
  const ProblemData *d = problem->data;
  if (!d->ctype) return true;
  const double tolerance = env->mip_params->epint;
  bool integral = true;
  for (int j = 0; j < d->ncols; ++j)
    if (d->ctype[j] == 'B' || d->ctype[j] == 'I' || d->ctype[j] == 'N') {
      const double r = std::round(full[j]);
      if (std::fabs(full[j] - r) > tolerance) integral = false;
      else full[j] = r;
    }
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols));
  return integral;
}

// ---- Drivers

int bd_start_decomposition(Environment *env, vrnlp *lp, Stopwatch *sw, int64_t *iterations, int64_t *work) {
  BendersParams *B = env->benders_params;
  const int display = B->benders_display;
  const int64_t interval = B->benders_log_interval;
  DisplayLevels levels;
  bd_save_display_params(env, &levels);
  const uint64_t work0 = env_counter(env)->count;
  // The record is read afresh after every step that may change the model: a
  // change applied then frees the problem's record (and its partition), so
  // none is held across one.  Pending changes are applied first; a problem
  // whose record was dropped (the split left to this point under the full
  // strategy) gets its partition here.
  int st = lp_prepare_query(env, lp);
  const BendersData *r = lp->benders;
  if (st == 0 && (!r || r->subproblemCount <= 0 || !r->partition)) st = bd_read_partition(env, lp, 0, 0);
  if (st == 0 && B->benders_defer_split == 1 && B->bendersstrategy >= 2)
    st = bd_split_subproblems(env, lp, &lp->benders->subproblemCount, lp->benders->partition);
  if (st == 0 && !lp->benders->interiorPoint) st = bd_compute_interior_point(env, lp, sw);
  if (st == 0) st = bd_build_master_and_subproblems(env, lp);
  BendersData *record = lp->benders;
  BendersMaster *master = st == 0 && record ? record->master : nullptr;
  if (st == 0 && !master) st = VRNERR_NO_DECOMPOSITION;
  if (st == 0 && record->interiorPoint && !master->startPoint) {
    master->startPoint = mem_alloc_n<double>(env, lp_get_numcols(env, master->masterLp));
    if (!master->startPoint) st = VRNERR_NO_MEMORY;
    else bd_map_full_solution(env, master, record->interiorPoint, master->startPoint, nullptr);
  }
  if (st == 0 && record->state != 2) {
    const int mipdisplay = env->mip_params->mipdisplay;
    if (mipdisplay <= 1) {
      B->benders_display = 0;
    } else {
      B->benders_display = mipdisplay >= 5 && display < 2 ? 2 : (mipdisplay >= 5 ? display : 1);
      B->benders_log_interval = 1;
    }
    // The loop runs on the relaxation: the master holds no column types
    // until it is solved as a MIP.
    int loopStatus = 0;
    vrnlp *mlp = master->masterLp;
    if (lp_is_mip(mlp)) st = mip_change_problem_type(env, mlp, VRNPROB_LP, nullptr);
    if (st == 0) st = bd_run_cut_loop(env, master, nullptr, 250, sw, &loopStatus, -1.0, 0.001);
    if (st == 0) {
      const int ms = lp_get_stat(mlp);
      // The relaxation's bound is the root bound of the decomposed problem.
      MipObject *mip = lp->mip ? lp->mip->mip_object : nullptr;
      if (mip && lp_is_optimal(mlp)) {
        double value = 0.0;
        if (lp_get_objval(env, mlp, &value) == 0) {
          const double bound = lp_get_objsen(mlp) * value;
          if (bound > mip->root_objective) mip->root_objective = bound;
        }
      }
      // An unbounded relaxation proves no more than infeasible or unbounded:
      // its integer columns may have no value that any subproblem accepts.
      if (bd_is_stop_status(loopStatus)) st = env_map_stop_status_to_mip(loopStatus);
      else if (ms == 2) st = MIPST_INForUNBD;
      else if (loopStatus == 3 || ms == 3) st = MIPST_INFEASIBLE;
    }
    record->state = 2;
  }
  // A limit or abort met before the loop (the start point, the build) is
  // the MIP stop status as well.
  if (bd_is_stop_status(st)) st = env_map_stop_status_to_mip(st);
  if (work) *work = static_cast<int64_t>(env_counter(env)->count - work0);
  if (iterations) *iterations = master ? master->iterations : 0;
  B->benders_display = display;
  B->benders_log_interval = interval;
  bd_restore_display_params(env, &levels);
  return st;
}

int bd_solve_master_mip(Environment *env, vrnlp *lp, Stopwatch *sw, Stopwatch *search) {
  LpParams *L = env->lp_params;
  const int preind = L->preind;
  L->preind = 1;
  BendersData *r = lp->benders;
  BendersMaster *master = r->master;
  BendersSubproblemSet *set = r->subproblems;
  vrnlp *mlp = master->masterLp;
  const ProblemData *d = lp->data;
  int st = 0;
  // The master's column types: those of the problem's master columns, the
  // eta columns continuous.
  const int mc = lp_get_numcols(env, mlp);
  char *types = mem_alloc_n<char>(env, mc > 0 ? mc : 1);
  if (!types) st = VRNERR_NO_MEMORY;
  for (int q = 0; st == 0 && q < mc; ++q)
    types[q] = q < master->masterCount && d->ctype ? d->ctype[master->masterFull[q]] : 'C';
  if (st == 0) st = mip_copy_ctypes(env, mlp, types);
  drop(env, &types);
  if (st == 0 && !mlp->protected_cols) st = protect_cut_columns(env, mlp, set);
  if (st == 0) st = bd_reset_master_arrays(env, master, set);
  if (st == 0) st = bd_pass_mip_starts(env, master);
  if (st == 0 && !mlp->benders) st = bd_copy_benders_data(env, &mlp->benders, r);
  if (st == 0) {
    mlp->benders->masterFlag = 1;
    // The search of a master leaves its header to the decomposition: the
    // root loop printed it unless it was silent.
    if (env->mip_params->mipdisplay >= 1 && master->cycle < 0) mip_log_print_header(env);
    // The decomposition runs as a job on the thread team, and a search inside
    // a team stays on one thread unless its thread is registered: the master's
    // tree takes the team (at most the MIP thread count), each search worker
    // separating on its own copy of the subproblem set in its clone
    // environment.
    const bool register_search = env->thread_context && mip_root_submip_search_threads(env) == 0;
    if (register_search) mip_set_submip_search_allowance(env, thr_get_thread_count(env, PAR_KIND_MIP, nullptr));
    st = mip_optimize(env, mlp, sw, search);
    if (register_search) mip_set_submip_search_allowance(nullptr, 0);
  }
  if (mlp->benders) mlp->benders->masterFlag = 1;
  L->preind = preind;
  return st;
}

// The MIP starts of the decomposed problem, each checked as a full solution
// of it: a start that gives every column is checked as it stands; one that
// gives every master column is completed by the subproblems solved at its
// master point.  A start that passes is offered to the decomposed problem and
// its master image (eta at its subproblem costs) becomes a start of the
// master, which its search checks on the master's own model; every Benders
// cut holds at it.  A start that leaves a master column out, breaks the
// problem or has an infeasible subproblem is refused.
int bd_pass_mip_starts(Environment *env, BendersMaster *master) {
  vrnlp *lp = master->problem;
  vrnlp *mlp = master->masterLp;
  BendersSubproblemSet *set = master->set;
  // The master's starts of an earlier run go: they came from the same starts.
  const int old = mip_num_mip_starts(env, mlp);
  int st = old > 0 ? mip_delete_mip_starts(env, mlp, 0, old - 1) : 0;
  const MipStartStore *store = mip_start_store(lp);
  const int k = mip_start_store_count(store);
  if (st || k <= 0 || !set) return st;
  const int n = lp->data->ncols, mc = set->masterColumns;
  double *full = mem_alloc_n<double>(env, n > 0 ? n : 1);
  char *given = mem_alloc_n<char>(env, n > 0 ? n : 1);
  double *point = mem_alloc_n<double>(env, mc > 0 ? mc : 1);
  int *index = mem_alloc_n<int>(env, mc > 0 ? mc : 1);
  if (!full || !given || !point || !index) st = VRNERR_NO_MEMORY;
  for (int q = 0; st == 0 && q < mc; ++q) index[q] = q;
  uint64_t work = 0;
  for (int i = 0; st == 0 && i < k; ++i) {
    const int count = store->entry_count[i];
    std::memset(given, 0, static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) full[j] = 0.0;
    int covered = 0;
    for (int e = 0; e < count; ++e) {
      const int j = store->indices[i][e];
      if (j < 0 || j >= n || std::isnan(store->values[i][e])) continue;
      if (!given[j]) ++covered;
      given[j] = 1;
      full[j] = store->values[i][e];
    }
    work += 3 * static_cast<uint64_t>(count) + 2 * static_cast<uint64_t>(n);
    bool masterGiven = true;
    for (int j = 0; masterGiven && j < n; ++j)
      if (master->partition[j] == 0 && !given[j]) masterGiven = false;
    if (!masterGiven) continue;
    if (covered < n) {
      // The subproblems complete the start at its master point.
      for (int q = 0; q < mc; ++q) point[q] = 0.0;
      for (int j = 0; j < n; ++j)
        if (master->partition[j] == 0) point[master->position[j]] = full[j];
      bd_clamp_to_bounds(mc, point, set->masterLower, set->masterUpper, &work);
      BendersPassResult res{};
      {
        BendersSubproblemSettings settings(env);
        st = bd_check_master_point(env, set, point, 1, full, &res);
      }
      if (st == 0 && bd_is_stop_status(res.status)) st = env_map_stop_status_to_mip(res.status);
      if (st || !res.complete || res.infeasible) continue;
    }
    int feasible = 0;
    st = bd_check_full_solution(env, lp, nullptr, full, &feasible);
    if (st || !feasible) continue;
    double objective = 1e75;
    bd_map_full_solution(env, master, full, point, &objective);
    int accepted = 0;
    st = bd_offer_full_solution(env, master, full, objective, &accepted);
    const int64_t begin = 0;
    const int effort = VRN_MIPSTART_CHECKFEAS;
    if (st == 0) st = mip_add_mip_starts(env, mlp, 1, mc, &begin, index, point, &effort, nullptr);
  }
  clk_charge(env_counter(env), work);
  drop(env, &full);
  drop(env, &given);
  drop(env, &point);
  drop(env, &index);
  return st;
}

// The results of the master's search in the decomposed problem: the full
// solution of the master's incumbent (its subproblems solved at it) checked
// on the problem and offered to it, the search's bound, node counts and
// status.
int bd_carry_master_results(Environment *env, vrnlp *lp) {
  BendersData *r = lp->benders;
  BendersMaster *master = r->master;
  BendersSubproblemSet *set = r->subproblems;
  vrnlp *mlp = master->masterLp;
  const int mc = set->masterColumns;
  const int n = lp->data->ncols;
  int st = lp->mip ? 0 : mip_reset_problem_mip_data(env, lp);
  // The object made before the search holds the full solutions offered during
  // it; the master's incumbent is offered on top.
  if (st == 0 && !lp->mip->mip_object) st = mip_prepare_mip_object(env, lp, 1, 1, nullptr);
  if (st) return st;
  double *xm = mem_alloc_n<double>(env, mc > 0 ? mc : 1);
  double *full = static_cast<double *>(mem_calloc(env->allocator, n > 0 ? n : 1, sizeof(double)));
  if (!xm || !full) st = VRNERR_NO_MEMORY;
  bool have = false;
  if (st == 0 && mc > 0 && lp_get_x(env, mlp, xm, 0, mc - 1) == 0) {
    uint64_t work = 0;
    bd_clamp_to_bounds(mc, xm, set->masterLower, set->masterUpper, &work);
    clk_charge(env_counter(env), work);
    BendersPassResult res{};
    // A search that ended at its time or work limit has spent the run's
    // deadlines, yet its incumbent's subproblems (solved when it was
    // accepted) must be solved once more for the full solution: the sweep
    // runs without the run's deadlines (each LP keeps its own limits; a
    // termination request still stops it).
    const int framed = env_push_limits_with(env, 1e75, 1e75);
    if (framed == 0) env_set_limits(env, 1e75, 1e75);
    st = bd_check_master_point(env, set, xm, 1, full, &res);
    env_pop_limits_with(env);
    have = st == 0 && res.complete && !res.infeasible;
  }
  if (st == 0 && have) {
    // Integer columns take their rounded values (the master's tolerance).
    have = bd_round_integer_columns(env, lp, full);
  }
  if (st == 0 && have) {
    int feasible = 0;
    st = bd_check_full_solution(env, lp, nullptr, full, &feasible);
    if (st == 0 && feasible) {
      double objective = 0.0;
      bd_map_full_solution(env, master, full, nullptr, &objective);
      int accepted = 0;
      st = bd_offer_full_solution(env, master, full, objective, &accepted);
    }
  }
  drop(env, &xm);
  drop(env, &full);
  if (st) return st;
  MipObject *to = lp->mip->mip_object;
  MipObject *from = mlp->mip ? mlp->mip->mip_object : nullptr;
  // The master search's figures take in the root loop's before they are
  // carried over.
  if (to && from) bd_add_master_statistics(mlp, from);
  if (to && from) {
    if (from->best_bound && to->best_bound) mip_set_best_bound(to->best_bound, mip_best_bound(from->best_bound));
    for (int i = 0; i < 7; ++i) to->counters[i] = from->counters[i];
  }
  lp->solnstat = mlp->solnstat;
  // A status that promises a solution needs the full one; without it the
  // status takes its form without a solution.
  double incumbent = 1e75;
  if (mip_get_incumbent_values(env, lp, &incumbent, nullptr, nullptr, 0, -1, 0, -1) != 0 ||
      std::fabs(incumbent) >= 1e75)
    lp->solnstat = status_without_solution(lp->solnstat);
  return 0;
}

namespace {

thread_local int t_last_mip_presolved = 0;

// Whether a presolved problem can be decomposed as it stands: a partition,
// rows of one side only and no range columns (the Benders build takes no
// ranged rows), no row that holds columns of two subproblems, and a
// subproblem that the build keeps (otherwise the problem itself is
// decomposed, and only its own build warns and refuses).
bool presolved_decomposable(Environment *env, const vrnlp *red) {
  const ProblemData *d = red->data;
  const BendersData *r = red->benders;
  if (!r || !r->partition || r->masterFlag != 0 || d->ncols_ext > d->ncols) return false;
  for (int i = 0; i < d->nrows; ++i)
    if (d->sense[i] == 'R') return false;
  const int m = d->nrows;
  int *block = mem_alloc_n<int>(env, m > 0 ? m : 1);
  if (!block) return false;
  for (int i = 0; i < m; ++i) block[i] = 0;
  bool apart = true;
  uint64_t work = static_cast<uint64_t>(m);
  for (int j = 0; apart && j < d->ncols; ++j) {
    const int k = r->partition[j];
    if (k <= 0) continue;
    for (int64_t e = d->matbeg[j]; apart && e < d->matbeg[j] + d->matcnt[j]; ++e) {
      const int i = d->matind[e];
      if (block[i] == 0) block[i] = k;
      else apart = block[i] == k;
    }
    work += 2u * static_cast<uint64_t>(d->matcnt[j]);
  }
  clk_charge(env_counter(env), work);
  drop(env, &block);
  return apart && bd_decomposition_has_subproblems(env, red);
}

// The statuses of a decomposition that cannot be made from the problem.
bool decomposition_failed(int status) { return status >= 2000 && status <= 2004; }

// The ranged rows of a presolved problem as one-sided rows, which the Benders
// build takes: each keeps its lower side, and a copy at the end takes its
// upper side.  Only the presolved problem's columns map back, so rows added
// at its end leave the postsolve of its values alone.
int split_ranged_rows(Environment *env, vrnlp *red) {
  const ProblemData *d = red->data;
  const int m = d->nrows, n = d->ncols;
  int *slot = mem_alloc_n<int>(env, m > 0 ? m : 1);
  if (!slot) return VRNERR_NO_MEMORY;
  int k = 0;
  for (int i = 0; i < m; ++i) slot[i] = d->sense[i] == 'R' ? k++ : -1;
  uint64_t work = static_cast<uint64_t>(m);
  if (k == 0) {
    clk_charge(env_counter(env), work);
    drop(env, &slot);
    return 0;
  }
  // The rows' entries, gathered by rows from the columns.
  int64_t *beg = mem_alloc_n<int64_t>(env, static_cast<size_t>(k) + 1);
  int *rows = mem_alloc_n<int>(env, k);
  double *lo = mem_alloc_n<double>(env, k), *hi = mem_alloc_n<double>(env, k);
  char *lower = mem_alloc_n<char>(env, k), *upper = mem_alloc_n<char>(env, k);
  int st = beg && rows && lo && hi && lower && upper ? 0 : VRNERR_NO_MEMORY;
  int64_t nz = 0;
  if (st == 0) {
    for (int q = 0; q <= k; ++q) beg[q] = 0;
    for (int j = 0; j < n; ++j)
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
        if (slot[d->matind[e]] >= 0) ++beg[slot[d->matind[e]] + 1], ++nz;
    for (int q = 0; q < k; ++q) beg[q + 1] += beg[q];
  }
  int *ind = st == 0 ? mem_alloc_n<int>(env, nz > 0 ? nz : 1) : nullptr;
  double *val = st == 0 ? mem_alloc_n<double>(env, nz > 0 ? nz : 1) : nullptr;
  int64_t *fill = st == 0 ? mem_alloc_n<int64_t>(env, k) : nullptr;
  if (st == 0 && (!ind || !val || !fill)) st = VRNERR_NO_MEMORY;
  if (st == 0) {
    for (int q = 0; q < k; ++q) fill[q] = beg[q];
    for (int j = 0; j < n; ++j)
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
        const int q = slot[d->matind[e]];
        if (q < 0) continue;
        ind[fill[q]] = j;
        val[fill[q]++] = d->matval[e];
      }
    for (int i = 0; i < m; ++i) {
      const int q = slot[i];
      if (q < 0) continue;
      const double r = d->rngval ? d->rngval[i] : 0.0;
      rows[q] = i;
      lo[q] = r >= 0 ? d->rhs[i] : d->rhs[i] + r;
      hi[q] = r >= 0 ? d->rhs[i] + r : d->rhs[i];
      lower[q] = 'G';
      upper[q] = 'L';
    }
    work += 3u * static_cast<uint64_t>(nz) + 2u * static_cast<uint64_t>(n);
    // The partition is the problem's own record: the model changes below
    // would drop it with the problem's derived data.
    BendersData *partition = red->benders;
    red->benders = nullptr;
    st = lp_chg_sense(env, red, k, rows, lower);
    if (st == 0) st = lp_chg_rhs(env, red, k, rows, lo);
    if (st == 0) st = lp_add_rows(env, red, 0, k, nz, hi, upper, beg, ind, val, nullptr, nullptr);
    // The changes are applied now, while the partition is held apart.
    if (st == 0) st = lp_prepare_query(env, red);
    red->benders = partition;
  }
  clk_charge(env_counter(env), work);
  drop(env, &slot);
  drop(env, &beg);
  drop(env, &rows);
  drop(env, &lo);
  drop(env, &hi);
  drop(env, &lower);
  drop(env, &upper);
  drop(env, &ind);
  drop(env, &val);
  drop(env, &fill);
  return st;
}

// The problem's MIP starts carried onto its presolved problem red.  A start
// that gives every master column of the problem is crushed through the
// presolve (its other columns at 0: the reductions under the Benders masks
// keep each block's columns apart, so red's master columns follow from the
// problem's alone) and becomes a start of red's master columns, which red's
// subproblems complete when its decomposition passes the starts to the
// master, as for a start of the master columns alone.  A start that leaves
// a master column out is refused there too, and is left out here.
int crush_mip_starts(Environment *env, vrnlp *lp, vrnlp *red) {
  const MipStartStore *store = mip_start_store(lp);
  const int k = mip_start_store_count(store);
  const BendersData *r = lp->benders;
  const BendersData *rr = red->benders;
  if (k <= 0 || !r || !r->partition || !rr || !rr->partition) return 0;
  const int n = lp->data->ncols, rn = red->data->ncols;
  double *x = mem_alloc_n<double>(env, n > 0 ? n : 1);
  char *given = mem_alloc_n<char>(env, n > 0 ? n : 1);
  double *y = mem_alloc_n<double>(env, rn > 0 ? rn : 1);
  int *index = mem_alloc_n<int>(env, rn > 0 ? rn : 1);
  double *value = mem_alloc_n<double>(env, rn > 0 ? rn : 1);
  int st = x && given && y && index && value ? 0 : VRNERR_NO_MEMORY;
  uint64_t work = 0;
  for (int i = 0; st == 0 && i < k; ++i) {
    std::memset(given, 0, static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) x[j] = 0.0;
    const int count = store->entry_count[i];
    for (int e = 0; e < count; ++e) {
      const int j = store->indices[i][e];
      if (j < 0 || j >= n || std::isnan(store->values[i][e])) continue;
      given[j] = 1;
      x[j] = store->values[i][e];
    }
    bool masterGiven = true;
    for (int j = 0; masterGiven && j < n; ++j)
      if (r->partition[j] == 0 && !given[j]) masterGiven = false;
    work += 3 * static_cast<uint64_t>(count) + 3 * static_cast<uint64_t>(n);
    if (!masterGiven || post_crush_x(env, lp, x, y) != 0) continue;
    int nz = 0;
    for (int j = 0; j < rn; ++j)
      if (rr->partition[j] == 0) {
        index[nz] = j;
        value[nz++] = y[j];
      }
    work += 2 * static_cast<uint64_t>(rn);
    const int64_t begin = 0;
    const int effort = store->effort && store->effort[i] >= 0 ? store->effort[i] : VRN_MIPSTART_AUTO;
    if (nz > 0) st = mip_add_mip_starts(env, red, 1, nz, &begin, index, value, &effort, nullptr);
  }
  clk_charge(env_counter(env), work);
  drop(env, &x);
  drop(env, &given);
  drop(env, &y);
  drop(env, &index);
  drop(env, &value);
  return st;
}

// The decomposition of the problem as it stands: the root loop, the master's
// search, its results carried back.
int decompose_mip(Environment *env, vrnlp *lp, Stopwatch *sw) {
  int64_t iterations = 0, work = 0;
  // A fresh MIP object of the decomposed problem: it takes the root loop's
  // figures and every full solution offered during the master's search.
  int st = lp->mip ? 0 : mip_reset_problem_mip_data(env, lp);
  if (st == 0) st = mip_prepare_mip_object(env, lp, 1, 1, nullptr);
  if (st) return st;
  st = bd_start_decomposition(env, lp, sw, &iterations, &work);
  if (st == MIPST_INFEASIBLE || st == MIPST_UNBOUNDED || st == MIPST_INForUNBD || st == MIPST_TIME_LIM_INFEAS ||
      st == MIPST_DETTIME_LIM_INFEAS || st == MIPST_ABORT_INFEAS) {
    // The relaxation of the master decides: the problem has no (bounded)
    // solution; or a limit stopped the root loop: a status, not an error.
    lp->solnstat = st;
    return 0;
  }
  if (st) return st;
  if (MipObject *mip = lp->mip->mip_object) mip->counters[4] += iterations;
  st = bd_solve_master_mip(env, lp, sw, nullptr);
  if (st == 0) st = bd_carry_master_results(env, lp);
  return st;
}

// The presolve road: the problem is presolved under the Benders masks (its
// reductions stay inside one block and the partition follows the kept
// columns), the presolved problem is decomposed, and its incumbent, bound
// and counters come back to the problem.  Returns 1 in *done when the road
// settled the problem; otherwise the problem itself is to be decomposed
// (presolve off, MIP starts without the problem's partition to crush them
// by, or a presolved problem that cannot be decomposed).  The MIP starts go
// to the presolved problem crushed.
int presolve_road(Environment *env, vrnlp *lp, Stopwatch *sw, bool *done) {
  *done = false;
  if (!env->lp_params->preind) return 0;
  const bool starts = mip_start_store_count(mip_start_store(lp)) > 0;
  if (starts && (!lp->benders || !lp->benders->partition)) return 0;
  pre_discard_presolve(env, lp);
  int st = pre_mip_presolve(env, lp, 0, nullptr);
  if (st) {
    // Out of memory, or presolve found the problem infeasible or unbounded:
    // the decomposition of the problem itself tells which.
    pre_discard_presolve(env, lp);
    return 0;
  }
  vrnlp *red = lp->presolve ? lp->presolve->reduced : nullptr;
  if (red && red->benders && split_ranged_rows(env, red) != 0) red = nullptr;
  if (!red || !presolved_decomposable(env, red)) {
    pre_discard_presolve(env, lp);
    return 0;
  }
  if (starts) {
    st = crush_mip_starts(env, lp, red);
    if (st) {
      pre_discard_presolve(env, lp);
      return st;
    }
  }
  st = decompose_mip(env, red, sw);
  if (st == VRNERR_NO_MEMORY || decomposition_failed(st)) {
    pre_discard_presolve(env, lp);
    return 0;
  }
  // The incumbent (checked on the problem), bound and counters carried back
  // into a fresh MIP object of the problem.
  if (st == 0) st = lp->mip ? 0 : mip_reset_problem_mip_data(env, lp);
  if (st == 0) st = mip_prepare_mip_object(env, lp, 1, 1, nullptr);
  if (st == 0) st = post_unpresolve_mip(env, lp);
  if (st == 0) {
    lp->solnstat = red->solnstat;
    double incumbent = 1e75;
    if (mip_get_incumbent_values(env, lp, &incumbent, nullptr, nullptr, 0, -1, 0, -1) != 0 ||
        std::fabs(incumbent) >= 1e75)
      lp->solnstat = status_without_solution(lp->solnstat);
    *done = true;
    t_last_mip_presolved = 1;
  }
  pre_discard_presolve(env, lp);
  return st;
}

}  // namespace

int bd_mip_road_last_presolved() { return t_last_mip_presolved; }

int bd_solve_mip(Environment *env, vrnlp *lp, Stopwatch *sw) {
  t_last_mip_presolved = 0;
  bool done = false;
  int st = presolve_road(env, lp, sw, &done);
  if (st || done) return st;
  return decompose_mip(env, lp, sw);
}
