// populate: populate (see populate.h).
#include "mip/driver/populate.h"
#include "mip/records/status.h"

#include <algorithm>
#include <cmath>

#include "mip/search/sequential.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/driver/results.h"
#include "mip/records/solution_pool.h"
#include "mip/subsolve/subsolve.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "mip/node/offer.h"

namespace {

// Set in place of 101 or 102 when phase II ends optimal; 130 is for a run with a pool gap set, 129
// for one without.
constexpr int kOptimalPopulated = 129;
constexpr int kOptimalPopulatedTol = 130;
// A node limit or iteration budget at or above this value counts as unlimited, so phase I's usage
// is not subtracted from it.
constexpr int64_t kNoLimit = 9223372036800000000LL;

// The statuses after which there is nothing to populate.
bool no_solution_status(int s) {
  // 204 is not in this list: it also leaves no solution, but mip_populate tests it separately
  // after phase I.
  switch (s) {
    case 103: case 110: case 112: case 116: case 118: case 119: case 134: return true;
    default: return false;
  }
}

MipObject *mip_of(const vrnlp *lp) { return lp && lp->mip ? lp->mip->mip_object : nullptr; }

bool has_incumbent(const vrnlp *lp) {
  const MipObject *m = mip_of(lp);
  return m && m->incumbent && mip_incumbent_exists(m->incumbent, nullptr);
}

// The stop status of a termination code with or without an incumbent.
int limit_status(int code, bool incumbent) {
  // The mapping yields the member without a solution for these limits; with an incumbent its
  // partner is one lower, so 108 becomes 107.
  const int s = env_map_stop_status_to_mip(code);
  if (!incumbent) return s;
  switch (s) {
    case 108: return 107;
    case 114: return 113;
    case 132: return 131;
    default: return s;
  }
}

}  // namespace

// Populate: phase II right after a phase I of the same call searches afresh, since phase
// I pruned and closed nodes that phase II keeps and the pool gives up phase
// I's solutions for phase II to find again; at intensity 1 phase II starts a
// new tree after an ordinary run or phase I.
void mip_drop_kept_search(Environment *env, vrnlp *lp) {
  // A kept search can sit in the MIP object of the presolved problem as well as in lp's own. The
  // first goes with the whole presolve, the second is freed alone. lp's object is looked up only
  // after the discard.
  if (lp_has_presolve_data(lp)) {
    vrnlp *pp = nullptr;
    pre_get_presolved_problem(env, lp, &pp);
    if (mip_of(pp) && mip_of(pp)->suspended_search) pre_discard_presolve(env, lp);
  }
  if (MipObject *mo = mip_of(lp)) mip_free_suspended_search(env, mo);
}

// ---------------------------------------------------------------------------
// The MIP object of a run

int mip_populate_prepare_mip_object(Environment *env, vrnlp *lp) {
  const MipObject *old = mip_of(lp);
  IncumbentHolder *h = old ? old->incumbent : nullptr;
  // The incumbent is carried over only in phase II. In other runs, or with nothing to carry, the
  // object is prepared the ordinary way. The phase is the one mip_populate stores in the filters
  // before it starts the run.
  if (mip_pool_filters_current_phase(lp) != 2 || !h || !mip_incumbent_exists(h, nullptr))
    return mip_prepare_mip_object(env, lp, 0, 0, nullptr);
  const int n = lp->data->ncols;
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  if (!x) return VRNERR_NO_MEMORY;
  int capacity = n;
  double stored = 0;
  // The values are copied out before the preparation because h belongs to the old MIP object and
  // must not be used after it. A failed read is no error: the new object then simply starts
  // without the incumbent.
  const bool values = n > 0 && mip_read_incumbent(env, h, &stored, x, &capacity, nullptr, nullptr, nullptr) == 0;
  int st = mip_prepare_mip_object(env, lp, 0, 0, nullptr);
  MipObject *mip = mip_of(lp);
  if (!st && values && mip) {
    const double sense = lp->data->objsen < 0 ? -1.0 : 1.0;
    // Incumbents are offered in minimization form: a maximization value of 12 is offered as -12.
    // The value is computed anew from x, not taken from stored.
    const double z = sense * pre_compute_objective_value(lp, x, env_counter(env));
    int accepted = 0;
    st = mip_offer_incumbent(mip->incumbent, env, lp, lp, mip->working_pool, 0, z, 0, 0, 0, -1, 0, x, 0, 0, nullptr,
                             0, nullptr, nullptr, 0, 0, &accepted);
  }
  mem_free(env->allocator, &x);
  return st;
}

// ---------------------------------------------------------------------------
// Populate

int opt_populate_body(Environment *env, vrnlp *lp, Stopwatch *) {
  // The run depth is raised for the length of the call and lowered again whatever mip_populate
  // returns.
  env_add_run_depth(env, 1);
  const int st = mip_populate(env, lp);
  env_add_run_depth(env, -1);
  return st;
}

int mip_populate(Environment *env, vrnlp *lp) {
  int st = env_check(env, lp);
  if (st) return st;
  if ((st = env_push_limits(env))) return st;
  ParamSnapshot saved;
  bool params_saved = false;
  PoolFilterSet *filters = nullptr;
  do {
    vrnlp *r = lp;
    if (!lp_resolve_fixed(lp, &r) || !r) {
      st = VRNERR_NO_PROBLEM;
      break;
    }
    lp = r;
    if (!lp_is_mip(lp)) {
      st = VRNERR_NOT_MIP;
      break;
    }
    MipParams *M = env->mip_params;
    LpParams *P = env->lp_params;
    // Not an error: the call warns and returns 0. No parameters have been saved yet, so the exit
    // has none to restore.
    if (M->solnpoolcapacity == 0) {
      msg_printf(env, env->channel_ptr[1],
                 "Warning: the solution pool needs a positive capacity in order to be populated.\n");
      if (PoolFilterSet *f = mip_problem_pool_filters(lp, nullptr)) f->last_phase = 1;
      break;
    }
    if ((st = lp_prepare_query(env, lp))) break;
    // Set-up: every parameter this call changes comes back at the exit.
    if ((st = env_save_params(env, &saved))) break;
    params_saved = true;
    if ((st = mip_pool_filters_create(&filters, env, lp))) break;
    SolutionPool *pool = nullptr;
    if ((st = mip_create_working_pool(&pool, env, lp, 1))) break;
    // The pool and the filters are read back from the problem, which holds the ones the runs will
    // use.
    pool = mip_problem_pool(lp, nullptr);
    filters = mip_problem_pool_filters(lp, nullptr);
    if (!filters || !pool) break;
    // With advanced start off the call begins with an empty pool and fresh counters. This has to
    // come before the populate limit is raised by the number of solutions present.
    if (P->advind == 0 && filters->current_phase != 2) {
      mip_pool_clear(env, pool, filters, 1);
      mip_pool_reset_counters(pool);
      mip_pool_filters_reset_run(filters);
    }
    // The limit counts new solutions, so those already in the pool are added: a limit of 20 with 5
    // present becomes 25. The sum is formed in 64 bits and capped at 2100000000, so it cannot
    // overflow the 32-bit parameter.
    M->populatelim = static_cast<int32_t>(std::min<int64_t>(2100000000, static_cast<int64_t>(M->populatelim) +
                                                                         mip_pool_num_solutions(pool)));
    // Read before mip_pool_note_model_change below takes this level, since both the intensity and
    // the phase depend on it.
    const int level = mip_pool_model_change_level(lp);
    // Intensity.
    if (M->solnpoolintensity == 0)
      M->solnpoolintensity =
          filters->last_phase != -1 && filters->last_intensity == 1 && P->advind != 0 && level == 0 ? 1 : 2;
    // Read after the automatic setting 0 has been replaced by 1 or 2, so the tests below need not
    // handle 0.
    const int intensity = M->solnpoolintensity;
    // Phase choice.
    int phase = 1;
    // The tests run from the strongest reason to start over to the weakest. A fresh start, a
    // changed model, deleted solutions or a raised intensity all lead to phase I; only then do the
    // earlier results count.
    bool run_nothing = false;
    if (P->advind == 0) {
      mip_pool_clear(env, pool, filters, 1);
    } else if (level != 0) {
      phase = 1;
    } else if (filters->deleted_count > 0 || filters->last_intensity < intensity) {
      // The earlier run's results no longer serve, for example when it ran at intensity 1 and this
      // call asks for 3. They are invalidated, and phase stays 1.
      lp_invalidate(env, lp, LPCHG_MIP_RUN, env_counter(env));
    } else if (no_solution_status(lp->solnstat) && mip_of(lp)) {
      // The last run already showed that there is nothing to populate, so the call ends without a
      // search and keeps that status.
      filters->last_phase = 1;
      run_nothing = true;
    } else {
      // With presolve data the search ran on the presolved problem, so the tree's node count and
      // the status are read there. An incumbent counts in either problem.
      vrnlp *m = lp;
      if (lp_has_presolve_data(lp)) pre_get_presolved_problem(env, lp, &m);
      if (!m) m = lp;
      const MipObject *mo = mip_of(m);
      const bool tree = mo && mo->counters[0] > 0;
      const bool incumbent = has_incumbent(lp) || has_incumbent(m);
      const int ms = m->solnstat;
      const bool optimal = ms == MIPST_OPTIMAL || ms == MIPST_OPTIMAL_TOL;
      switch (filters->last_phase) {
        case 2: phase = 2; break;
        case 0:
          // After an ordinary run, phase II needs a tree with an incumbent or an optimal status;
          // at intensity 1 a pool that is not empty is enough.
          phase = (tree && incumbent) || optimal || (intensity == 1 && !mip_pool_is_empty(lp)) ? 2 : 1;
          break;
        case 1: phase = optimal ? 2 : 1; break;
        default: phase = 1;
      }
    }
    if (run_nothing) break;
    if ((st = mip_pool_filters_create(&filters, env, lp))) break;
    mip_pool_note_model_change(env, lp, level);
    int count_before = mip_pool_num_solutions(pool), replaced_before = mip_pool_num_replaced(pool);
    if (phase == 1) {
      if (M->mipdisplay != 0) msg_printf(env, env->channel_ptr[2], "\nPopulate: phase I \n");
      // Set before the run, because the preparation of the MIP object reads it and must not take
      // this run for phase II.
      filters->current_phase = 1;
      count_before = mip_pool_num_solutions(pool);
      replaced_before = mip_pool_num_replaced(pool);
      if ((st = opt_mip_internal(env, lp, nullptr))) break;
      // Fetched again since the run may have replaced the objects behind the old pointers.
      filters = mip_problem_pool_filters(lp, nullptr);
      pool = mip_problem_pool(lp, nullptr);
      if (!filters || !pool) break;
      filters->last_phase = 1;
      filters->progress = 1;
      if (no_solution_status(lp->solnstat) || lp->solnstat == 204) break;
      // A stored final status would let the next run take over that status without searching.
      if (MipObject *mo = mip_of(lp)) mo->final_status = 0;
      int qs = 0;
      const bool results = mip_has_mip_solution(lp) != 0;
      const int64_t nodes = results ? mip_get_node_count(env, lp, &qs) : 0;
      const int64_t iterations = results ? mip_get_iteration_count(env, lp, &qs) : 0;
      const int code = env_check_termination(env);
      const bool inc = has_incumbent(lp);
      // These codes are limits or a user stop, so the call ends normally with a MIP status. A
      // status that is already either member of the pair is kept: with an incumbent s is 107 and
      // other 108. Any other nonzero code is returned as an error.
      if (code == 11 || code == 25 || code == 13) {
        const int s = limit_status(code, inc);
        const int other = inc ? s + 1 : s - 1;
        if (lp->solnstat != s && lp->solnstat != other) lp->solnstat = s;
        break;
      }
      if (code) {
        st = code;
        break;
      }
      if (M->nodelim < kNoLimit) {
        M->nodelim -= nodes;
        if (M->nodelim <= 0) {
          if (lp->solnstat != MIPST_NODE_LIM_FEAS && lp->solnstat != MIPST_NODE_LIM_INFEAS)
            lp->solnstat = inc ? MIPST_NODE_LIM_FEAS : MIPST_NODE_LIM_INFEAS;
          M->nodelim = 0;
          break;
        }
      }
      if (M->search_iteration_budget < kNoLimit) {
        // The iteration budget is shared between the phases in the same way; when used up it gives
        // 203 with an incumbent and 204 without.
        M->search_iteration_budget -= iterations;
        if (M->search_iteration_budget <= 0) {
          if (lp->solnstat != 203) lp->solnstat = inc ? 203 : 204;
          M->search_iteration_budget = 0;
          break;
        }
      }
      const int after = mip_pool_num_solutions(pool);
      if (!(M->populatelim >= 2100000000 || M->populatelim + count_before - after > 0)) break;
    }
    // Phase II.
    if (no_solution_status(lp->solnstat) && mip_of(lp)) break;
    if (lp->solnstat == MIPST_OPTIMAL_TOL || lp->solnstat == MIPST_OPTIMAL) pool->search_complete = 1;
    if (filters->progress == 1 || (intensity == 1 && (filters->last_phase == 0 || filters->last_phase == 1)))
      mip_drop_kept_search(env, lp);
    if (M->mipdisplay != 0) msg_printf(env, env->channel_ptr[2], "\nPopulate: phase II \n");
    // From here the preparation of the MIP object carries the incumbent over into the new one.
    filters->current_phase = 2;
    if (filters->progress == 1) {
      filters->progress = 2;
      const int now = mip_pool_num_solutions(pool);
      if (intensity == 1) {
        if (pool->names)
          util_set_default_name_number(pool->names, util_get_default_name_number(pool->names) + count_before - now);
      } else {
        // Phase II finds the solutions phase I added again.
        mip_pool_delete_range_locked(env, pool, filters, count_before, now - 1, 1);
        // The number for default names moves back by as many as were added, 5 in that case, so
        // solutions found again do not skip numbers.
        if (pool->names)
          util_set_default_name_number(pool->names, util_get_default_name_number(pool->names) + count_before - now);
        pool->replaced_count = replaced_before;
      }
    }
    if (MipObject *mo = mip_of(lp)) mo->final_status = 0;
    // Restarts and repeated presolve are switched off, as both would give up the tree that phase
    // II goes on with.
    M->restart_checkpoint_step = -1;
    M->repeatpresolve = 0;
    // The loop writes through pointers into the environment's own parameters; the snapshot puts
    // the values back at the exit.
    for (int32_t *cut : {&M->disjcuts, &M->fraccuts, &M->mircuts, &M->cliques, &M->covers, &M->bqpcuts, &M->rltcuts,
                         &M->flowcovers, &M->flowpaths, &M->gubcovers, &M->implbd, &M->localimplbd, &M->zerohalfcuts,
                         &M->mcfcuts, &M->landpcuts})
      *cut = -1;
    // An exact comparison: only 0.9999 is replaced, so a value such as 0.5 stays in force.
    if (M->bttol == 0.9999) M->bttol = 0.1;
    if (intensity == 1) {
      M->population_submip_frequency = 1;
      M->rinsheur = 1;
    }
    // Phase II goes on from phase I's incumbent, also with advanced start off
    // (the pool was emptied at entry then; the run must not drop the MIP
    // object again).
    if (P->advind == 0) P->advind = 1;
    if ((st = opt_mip_internal(env, lp, nullptr))) break;
    filters = mip_problem_pool_filters(lp, nullptr);
    pool = mip_problem_pool(lp, nullptr);
    // Stored only after a run without error; a later call on the unchanged problem with advanced
    // start on can then go straight to phase II.
    if (filters) filters->last_phase = 2;
    // A phase II that runs to its end has every solution the pool asks for:
    // all of them without a pool gap, all within the gap with one.
    if (lp->solnstat == MIPST_OPTIMAL || lp->solnstat == MIPST_OPTIMAL_TOL)
      lp->solnstat = M->solnpoolgap < 1e75 || M->solnpoolagap < 1e75 ? kOptimalPopulatedTol : kOptimalPopulated;
    // The search also counts as complete when the incumbent is within the MIP gap, whatever status
    // ended the run.
    if (pool && has_incumbent(lp)) {
      double z = 0, b = 0;
      if (!lp_get_objval(env, lp, &z) && !mip_get_best_objective(env, lp, &b)) {
        const double s = lp->data->objsen < 0 ? -1.0 : 1.0;
        const double zz = s * z, bb = s * b;
        // Both values are in minimization form, so the difference is the gap. For a maximum of 100
        // with bound 100.005 it is 0.005, within 100 times a relative gap of 0.0001. The factor
        // just above 1 absorbs rounding, and 1e-10 keeps the relative tolerance from vanishing at
        // objective 0.
        if (zz - bb <= M->epagap * 1.0000000000001 || zz - bb <= (std::fabs(zz) + 1e-10) * M->epgap)
          pool->search_complete = 1;
      }
    }
  } while (false);
  // Runs after errors too. A failing restore is reported only when no earlier error would be
  // hidden by it.
  if (params_saved) {
    const int rs = env_restore_params(env, &saved);
    env_free_param_snapshot(env, &saved);
    if (!st) st = rs;
  }
  // The check is needed because the exit is also reached when no problem was found. Clearing both
  // fields keeps a later ordinary run from being treated as phase II.
  if (PoolFilterSet *f = lp_is_valid(lp) ? mip_problem_pool_filters(lp, nullptr) : nullptr) {
    f->progress = 0;
    f->current_phase = 0;
  }
  // Matches env_push_limits at the start; once that has succeeded, no path returns without passing
  // here.
  env_pop_limits(env);
  return st;
}
