// heuristics: the Benders heuristics of the master's search and the full
// solutions of its accepted candidates.  A master point is no solution of the
// decomposed problem; these turn master points into full solutions (the
// subproblems' own columns from their LPs at the point), check them on the
// decomposed problem, offer them to its incumbent store, and offer their
// master images (eta at the subproblem costs) to the running search:
// - the best full solution the candidate separation met (heuristic 36),
// - the completion of a node whose LP solution needs no branching on a master
//   whose columns are all integer,
// - the full solution of each candidate the search accepts.
#include <atomic>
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

constexpr int kBendersHeuristic = 36;

BendersSubproblemSet *search_set(MipSearchRecord *search) {
  return search ? static_cast<BendersSubproblemSet *>(search->benders) : nullptr;
}

double incumbent_value(const MipObject *mip) {
  return mip && mip->incumbent ? mip_incumbent_pruning_objective(mip->incumbent) : 1e75;
}

// True when the search runs on the master's presolved problem (the node
// problem's columns are the presolved master's): points move through the
// master's presolve.
bool through_presolve(Environment *env, const BendersSubproblemSet *set, vrnlp *nodeProblem) {
  vrnlp *mlp = set->master->masterLp;
  return nodeProblem != mlp && lp_get_numcols(env, nodeProblem) != set->masterColumns && lp_has_presolve_data(mlp);
}

// The master point masterX offered to the running search as a point of the
// node problem (crushed through the master's presolve when the search runs
// on its presolved problem).
int offer_master_point(Environment *env, MipObject *mip, BendersSubproblemSet *set, vrnlp *nodeProblem,
                       MipSearchRecord *search, int thread_slot, int tag, const double *masterX, int *found,
                       double *objective) {
  vrnlp *mlp = set->master->masterLp;
  const bool mapped = through_presolve(env, set, nodeProblem);
  const double *point = masterX;
  double *scratch = nullptr;
  int st = 0;
  if (mapped) {
    const int n = lp_get_numcols(env, nodeProblem);
    scratch = mem_alloc_n<double>(env, n > 0 ? n : 1);
    if (!scratch) return VRNERR_NO_MEMORY;
    st = post_crush_x(env, mlp, masterX, scratch);
    point = scratch;
  }
  // The point's eta columns hold the subproblem costs, so every Benders cut
  // holds at it: it needs no lazy check, only the node problem's model.
  if (st == 0)
    st = heur_offer_checked_solution(env, mip, mapped ? mlp : nodeProblem, nodeProblem, search, thread_slot, 1, 0,
                                     tag, point, found, objective);
  if (scratch) mem_free(env->allocator, &scratch);
  return st;
}

// The full solution checked on the decomposed problem and, when it holds,
// offered to it with its objective; *feasible tells the check.
int check_and_offer(Environment *env, BendersSubproblemSet *set, const double *full, int *feasible,
                    double *objective) {
  vrnlp *problem = set->master->problem;
  *feasible = 0;
  int st = bd_check_full_solution(env, problem, nullptr, full, feasible);
  if (st || !*feasible) return st;
  bd_map_full_solution(env, set->master, full, set->masterX, objective);
  int accepted = 0;
  return bd_offer_full_solution(env, set->master, full, *objective, &accepted);
}

int heuristic_hook(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *, MipHolder *, MipSearchRecord *search,
                   int thread_slot, int *found, double *objective) {
  vrnlp *master = mip ? mip->benders_master : nullptr;
  return bd_heur_offer_best_solution(env, mip, master, problem, search, kBendersHeuristic, thread_slot, found,
                                     objective);
}

int complete_node_hook(Environment *env, vrnlp *nodeProblem, MipObject *mip, MipSearchRecord *search, int *found,
                       double *objective, int *unresolved) {
  return bd_heur_complete_node_solution(env, nodeProblem, mip, search, kBendersHeuristic, found, objective,
                                        unresolved);
}

int settle_node_hook(Environment *env, vrnlp *nodeProblem, MipObject *mip, MipSearchRecord *search, int fixed,
                     int *found, double *objective, int *unresolved) {
  return bd_settle_unsettled_node(env, nodeProblem, mip, search, kBendersHeuristic, fixed, found, objective,
                                  unresolved);
}

[[maybe_unused]] const bool kBendersHeuristicsInstalled = [] {
  mip_benders_services.heuristic = heuristic_hook;
  mip_benders_services.complete_node = complete_node_hook;
  mip_benders_services.settle_node = settle_node_hook;
  mip_benders_services.pure_integer = bd_master_is_pure_integer;
  mip_benders_services.offer_candidate = bd_offer_candidate_solution;
  return true;
}();

std::atomic<int64_t> g_tally[kTallyItems];

// The node's LP solution in master space, within the master's bounds, into
// the set's masterPoint; false when the node problem is not the master's.
bool node_master_point(Environment *env, BendersSubproblemSet *set, vrnlp *nodeProblem, MipSearchRecord *search,
                       int *status) {
  *status = 0;
  vrnlp *mlp = set->master->masterLp;
  const int mc = set->masterColumns;
  const bool mapped = through_presolve(env, set, nodeProblem);
  if (!mapped && lp_get_numcols(env, nodeProblem) != mc) return false;
  if (mapped) {
    *status = post_uncrush_x(env, mlp, set->masterPoint, search->lp_x, mc);
    if (*status) return false;
  } else {
    std::memcpy(set->masterPoint, search->lp_x, sizeof(double) * static_cast<size_t>(mc));
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(mc));
  }
  uint64_t work = 0;
  bd_clamp_to_bounds(mc, set->masterPoint, set->masterLower, set->masterUpper, &work);
  clk_charge(env_counter(env), work);
  return true;
}

// The set of a node's completion, its masterPoint the node's LP solution and
// its full buffer made; null (with *status on failure) when none applies: no
// set, a sub-MIP, or a node problem that is not the master's.
BendersSubproblemSet *completion_set(Environment *env, vrnlp *nodeProblem, MipSearchRecord *search, int *status) {
  *status = 0;
  BendersSubproblemSet *set = search_set(search);
  if (!set || !set->master || !nodeProblem || !search->lp_x || env->sub_mip_depth > 0) return nullptr;
  if (!bd_is_master_problem(set->master->masterLp)) return nullptr;
  if (!node_master_point(env, set, nodeProblem, search, status)) return nullptr;
  if (!set->full) {
    set->full = mem_alloc_n<double>(env, set->fullColumns > 0 ? set->fullColumns : 1);
    if (!set->full) {
      *status = VRNERR_NO_MEMORY;
      return nullptr;
    }
  }
  set->fullReady = 0;
  return set;
}

// The full solution in full, when better than the incumbent, checked on the
// decomposed problem and offered to it and (its master image) to the search.
int offer_if_better(Environment *env, MipObject *mip, BendersSubproblemSet *set, vrnlp *nodeProblem,
                    MipSearchRecord *search, int tag, const double *full, int *found, double *objective) {
  double value = 1e75;
  bd_map_full_solution(env, set->master, full, nullptr, &value);
  if (!(value < incumbent_value(mip))) return 0;
  int feasible = 0;
  int st = check_and_offer(env, set, full, &feasible, &value);
  if (st == 0 && feasible) st = offer_master_point(env, mip, set, nodeProblem, search, 0, tag, set->masterX, found,
                                                   objective);
  return st;
}

// The node settled by the decomposed problem's LP with the master's integer
// columns fixed at the node point: every point of the node's subtree has
// those values, so the LP's optimum is the best of the subtree (offered), and
// an infeasible LP leaves the subtree without a solution.
int settle_by_fixed_lp(Environment *env, MipObject *mip, BendersSubproblemSet *set, vrnlp *nodeProblem,
                       MipSearchRecord *search, int tag, int *found, double *objective, int *unresolved) {
  const BendersMaster *master = set->master;
  vrnlp *problem = master->problem;
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  int st = 0;
  vrnlp *clone = lp_clone_problem(env, problem, &st);
  if (!clone) return st ? st : VRNERR_NO_MEMORY;
  if (clone->benders == problem->benders) clone->benders = nullptr;
  int *index = mem_alloc_n<int>(env, master->masterCount > 0 ? master->masterCount : 1);
  char *kind = mem_alloc_n<char>(env, master->masterCount > 0 ? master->masterCount : 1);
  double *value = mem_alloc_n<double>(env, master->masterCount > 0 ? master->masterCount : 1);
  double *x = mem_alloc_n<double>(env, n > 0 ? n : 1);
  if (!index || !kind || !value || !x) st = VRNERR_NO_MEMORY;
  int fixed = 0;
  for (int q = 0; st == 0 && d->ctype && q < master->masterCount; ++q) {
    const int j = master->masterFull[q];
    if (d->ctype[j] == 'C') continue;
    index[fixed] = j;
    kind[fixed] = 'B';
    value[fixed++] = std::round(set->masterPoint[q]);
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(master->masterCount));
  if (st == 0 && fixed > 0) st = lp_chg_bounds(env, clone, fixed, index, kind, value);
  if (st == 0 && lp_is_mip(clone)) st = mip_change_problem_type(env, clone, VRNPROB_LP, nullptr);
  int status = 0;
  if (st == 0) {
    BendersSubproblemSettings settings(env);
    DisplayLevels levels;
    bd_save_display_params(env, &levels);
    bd_set_display_params(env, 0);
    st = opt_lp_optimize(env, clone, nullptr);
    bd_restore_display_params(env, &levels);
    status = st ? 0 : lp_get_stat(clone);
    if (st == 1117) {
      st = 0;
      status = 3;
    }
  }
  if (st == 0 && bd_is_stop_status(status)) st = env_map_stop_status_to_mip(status);
  if (st == 0 && status == 3) {
    *unresolved = 0;
  } else if (st == 0 && (status == 1 || status == 5) && n > 0 && lp_get_x(env, clone, x, 0, n - 1) == 0 &&
             bd_round_integer_columns(env, problem, x)) {
    int feasible = 0;
    st = bd_check_full_solution(env, problem, nullptr, x, &feasible);
    if (st == 0 && feasible) {
      *unresolved = 0;
      st = offer_if_better(env, mip, set, nodeProblem, search, tag, x, found, objective);
    }
  }
  lp_free_problem(env, &clone);
  mem_free(env->allocator, &index);
  mem_free(env->allocator, &kind);
  mem_free(env->allocator, &value);
  mem_free(env->allocator, &x);
  return st;
}

}  // namespace

void bd_tally_add(int item) {
  if (item >= 0 && item < kTallyItems) g_tally[item].fetch_add(1, std::memory_order_relaxed);
}

BendersSearchTally bd_search_tally() {
  auto v = [](int i) { return g_tally[i].load(std::memory_order_relaxed); };
  return BendersSearchTally{v(kTallyRobustRetries),    v(kTallyRobustSettled),      v(kTallyUnsettled),
                            v(kTallyCompletions),      v(kTallyCompletionsFound),   v(kTallyCompletionsSettled),
                            v(kTallyFixedNodeSolves),  v(kTallyFixedNodesSettled),  v(kTallyBestOffers),
                            v(kTallyBestFound)};
}

int bd_settle_unsettled_node(Environment *env, vrnlp *nodeProblem, MipObject *mip, MipSearchRecord *search, int tag,
                             int fixed, int *found, double *objective, int *unresolved) {
  if (found) *found = 0;
  if (objective) *objective = 1e75;
  *unresolved = 1;
  int st = 0;
  BendersSubproblemSet *set = completion_set(env, nodeProblem, search, &st);
  if (!set) return st;
  int got = 0;
  double value = 1e75;
  if (fixed) {
    bd_tally_add(kTallyFixedNodeSolves);
    st = settle_by_fixed_lp(env, mip, set, nodeProblem, search, tag, &got, &value, unresolved);
    if (st == 0 && !*unresolved) bd_tally_add(kTallyFixedNodesSettled);
  } else {
    // The subproblems once more at the node point (eta entries of a copy take
    // their costs): a full solution is offered, and the node is settled when
    // its own eta values already cover those costs (its LP value is then that
    // of the full solution, and bounds every point under it).
    bd_tally_add(kTallyCompletions);
    const int mc = set->masterColumns;
    std::memcpy(set->separation, set->masterPoint, sizeof(double) * static_cast<size_t>(mc));
    BendersPassResult res{};
    {
      BendersSubproblemSettings settings(env);
      st = bd_check_master_point(env, set, set->separation, 1, set->full, &res);
    }
    if (st) return st;
    if (bd_is_stop_status(res.status)) return env_map_stop_status_to_mip(res.status);
    if (res.complete && !res.infeasible && bd_round_integer_columns(env, set->master->problem, set->full)) {
      st = offer_if_better(env, mip, set, nodeProblem, search, tag, set->full, &got, &value);
      if (st) return st;
      const double optTol = env->benders_params->bendersoptcuttol;
      bool covered = true;
      for (int i = 0; i < set->count && covered; ++i) {
        const BendersSubproblem *sp = set->subproblems[i];
        if (sp->etaColumn < 0) continue;
        const double cost = set->separation[sp->etaColumn] * sp->etaScale;
        covered = set->masterPoint[sp->etaColumn] * sp->etaScale >= cost - optTol;
      }
      if (covered) *unresolved = 0;
      if (got) bd_tally_add(kTallyCompletionsFound);
      if (covered) bd_tally_add(kTallyCompletionsSettled);
    }
  }
  if (found) *found = got;
  if (objective) *objective = value;
  return st;
}

int bd_heur_offer_best_solution(Environment *env, MipObject *mip, vrnlp *masterProblem, vrnlp *nodeProblem,
                                MipSearchRecord *search, int tag, int thread_slot, int *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = 1e75;
  BendersSubproblemSet *set = search_set(search);
  if (!set || !set->master || !set->bestFull || !nodeProblem) return 0;
  const double incumbent = incumbent_value(mip);
  int st = 0;
  if (masterProblem && bd_is_master_problem(masterProblem) && set->bestObjective < 1e75 &&
      set->bestObjective < incumbent) {
    int feasible = 0;
    double value = 1e75;
    st = check_and_offer(env, set, set->bestFull, &feasible, &value);
    if (st == 0 && feasible) {
      bd_tally_add(kTallyBestOffers);
      st = offer_master_point(env, mip, set, nodeProblem, search, thread_slot, tag, set->masterX, found, objective);
      if (st == 0 && found && *found) bd_tally_add(kTallyBestFound);
    }
  }
  // A best solution is offered at most once.
  set->bestObjective = 1e75;
  return st;
}

int bd_heur_complete_node_solution(Environment *env, vrnlp *nodeProblem, MipObject *mip, MipSearchRecord *search,
                                   int tag, int *found, double *objective, int *unresolved) {
  if (found) *found = 0;
  if (objective) *objective = 1e75;
  *unresolved = 1;
  // The node's LP solution in master space, within the master's bounds.
  int st = 0;
  BendersSubproblemSet *set = completion_set(env, nodeProblem, search, &st);
  if (!set) return st;
  bd_tally_add(kTallyCompletions);
  BendersPassResult res{};
  {
    BendersSubproblemSettings settings(env);
    st = bd_check_master_point(env, set, set->masterPoint, 1, set->full, &res);
  }
  if (st) return st;
  if (res.infeasible || res.complete) bd_tally_add(kTallyCompletionsSettled);
  if (res.infeasible) {
    // No completion exists at this point: the node is settled.
    *unresolved = 0;
  } else if (res.complete) {
    *unresolved = 0;
    if (!bd_round_integer_columns(env, set->master->problem, set->full)) return 0;
    st = offer_if_better(env, mip, set, nodeProblem, search, tag, set->full, found, objective);
    if (st) return st;
    if (found && *found) bd_tally_add(kTallyCompletionsFound);
  }
  if (bd_is_stop_status(res.status)) return env_map_stop_status_to_mip(res.status);
  return 0;
}

int bd_offer_candidate_solution(Environment *env, MipObject *, MipSearchRecord *search) {
  BendersSubproblemSet *set = search_set(search);
  if (!set || !set->master || !set->full || !set->fullReady || env->sub_mip_depth > 0) return 0;
  set->fullReady = 0;
  int feasible = 0;
  double value = 1e75;
  return check_and_offer(env, set, set->full, &feasible, &value);
}
