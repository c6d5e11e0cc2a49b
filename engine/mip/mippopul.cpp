// mippopul: populate (see mippopul.h).
#include "mip/mippopul.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "heur/heur.h"
#include "mip/mipbestbound.h"
#include "mip/mipbnb.h"
#include "mip/mipfeas.h"
#include "mip/mipincumbent.h"
#include "mip/mipobject.h"
#include "mip/mipopt.h"
#include "mip/mipresult.h"
#include "mip/mipsolpool.h"
#include "mip/mipsubenv.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int kPopulateSolLim = 128;
constexpr int kOptimalPopulated = 129;
// Node limits and iteration budgets at or above this value are not reduced after phase I.
constexpr int64_t kNoLimit = 9223372036800000000LL;

// The statuses after which there is nothing to populate.
bool no_solution_status(int s) {
  switch (s) {
    case 103: case 110: case 112: case 116: case 118: case 119: case 134: return true;
    default: return false;
  }
}

// Null as soon as one link is missing, so callers can test the result alone.
MipObject *mip_of(const vrnlp *lp) { return lp && lp->mip ? lp->mip->mip_object : nullptr; }

bool has_incumbent(const vrnlp *lp) {
  const MipObject *m = mip_of(lp);
  return m && m->incumbent && mip_incumbent_exists(m->incumbent, nullptr);
}

// The pool gap of the best objective (internal form), 1e75 when unbounded.
double pool_gap(const Environment *env, double best) {
  // An infinite relative gap is passed on unmultiplied; at best = 0 the product would otherwise be
  // 0 and close the pool. With best 200, relative gap 0.1 and absolute gap 5, the result is
  // min(20, 5) = 5.
  const MipParams *mp = env->mip_params;
  const double rel = mp->solnpoolgap >= 1e75 ? 1e75 : mp->solnpoolgap * std::fabs(best);
  return std::min(rel, mp->solnpoolagap);
}

// The enumeration's working copy of the problem in a child environment.
struct Copy {
  // The destructor frees the copy and its child environment on each early return of the
  // enumeration. The copy goes first, because it is freed through the child.
  Environment *env;
  Environment *child = nullptr;
  vrnlp *sub = nullptr;
  std::vector<int> colmap, revmap;
  explicit Copy(Environment *e) : env(e) {}
  ~Copy() {
    if (sub) lp_free_problem(child, &sub);
    mip_free_sub_env(env, &child);
  }
};

// The stop status of a termination code with or without an incumbent.
int limit_status(int code, bool incumbent) {
  // With an incumbent, three of the mapped statuses move to the number one below, for example 108
  // to 107; other statuses pass unchanged.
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

// ---------------------------------------------------------------------------
// Phase II of the optimizer: the enumeration

int mip_populate_enumerate(Environment *env, vrnlp *lp) {
  // Solves a copy of the problem again and again. Each point found is checked against the original
  // problem, offered to the incumbent holder and the working pool, and then cut off from the copy
  // by a row over its binaries. The return value reports errors only; the outcome of the
  // enumeration is left in solnstat.
  int st = 0;
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) return st;
  if (!lp->mip->mip_object && (st = mip_prepare_mip_object(env, lp, 0, 0, nullptr))) return st;
  MipObject *mip = lp->mip->mip_object;
  IncumbentHolder *h = mip->incumbent;
  mip_incumbent_refresh_params(env, h);
  // A fresh working pool for this run; the pool's solutions pass the current
  // gap and filters again.
  mip_pool_free(env, &mip->working_pool);
  if ((st = mip_create_working_pool(&mip->working_pool, env, lp, 0))) return st;
  if (mip_problem_pool(lp, nullptr) && (st = mip_pool_move_into_working_pool(env, lp, mip->working_pool))) return st;
  SolutionPool *pool = mip->working_pool;
  const MipParams *mp = env->mip_params;
  ProblemData *d = lp->data;
  const int n = d->ncols;
  // Objective values are multiplied by this sign, so that a smaller z is better for both senses.
  const double sense = d->objsen < 0 ? -1.0 : 1.0;
  WorkCounter *counter = env_counter(env);

  Copy c(env);
  if (!(c.child = mip_create_sub_env(env, MIP_SUB_ENV_PLAIN, &st))) return st;
  // The child keeps no solution pool and stops at its first integer solution, so each solve yields
  // one point for the loop below rather than a proven optimum.
  c.child->mip_params->solnpoolcapacity = 0;
  c.child->mip_params->intsollim = 1;
  // At least one element, so that the array pointers stay usable for a problem without columns.
  c.colmap.assign(static_cast<size_t>(std::max(n, 1)), -1);
  c.revmap.assign(static_cast<size_t>(std::max(n, 1)), -1);
  int newcols = 0, infeasible = 0;
  // Columns that do not reach the copy are fixed. revmap leads from a copy column back to its
  // original column and is what the loop uses to rebuild a full point. The copy stays null if no
  // problem is left to solve.
  st = heur_build_submip(env, c.child, lp, lp, &c.sub, nullptr, 0, nullptr, d->ctype, d->obj, d->lb, d->ub, nullptr,
                         nullptr, n, 0, 1, 0, c.colmap.data(), &newcols, c.revmap.data(), &infeasible);
  if (st) return st;
  std::vector<double> x(static_cast<size_t>(std::max(n, 1))), xs(static_cast<size_t>(std::max(newcols, 1)));
  // Copy indices of the binary columns; the rows that exclude found points are built over these
  // alone.
  std::vector<int> binaries;
  if (c.sub)
    for (int q = 0; q < newcols; ++q)
      if (c.sub->data->ctype && c.sub->data->ctype[q] == 'B') binaries.push_back(q);

  // The objective bound of the solutions still to find: within the pool's
  // gaps of the best objective (internal form z), as a row of the copy.
  double best = mip_incumbent_exists(h, nullptr) ? mip_incumbent_objective(h) : 1e75;
  // Stays -1 until set_bound has added the row.
  int bound_row = -1;
  // For a minimization with z = 100 and pool gap 5, u is 105 and the slack 1.05e-7, so the row
  // allows 105.000000105 less the objective offset. The offset is taken off because the row holds
  // only the column coefficients. The slack keeps solutions exactly on the limit from being lost
  // to rounding.
  auto bound_rhs = [&](double z) {
    const double u = z + pool_gap(env, z);
    const double user = sense * (u + std::max(1e-9, 1e-9 * std::fabs(u)));
    return user - c.sub->data->objoffset;
  };
  // The first call with a finite bound adds the row and later calls change only its right-hand
  // side. Without an incumbent, or with an infinite gap, the copy stays unbounded in the
  // objective.
  auto set_bound = [&](double z) -> int {
    if (!c.sub || z >= 1e75 || pool_gap(env, z) >= 1e75) return 0;
    const double rhs = bound_rhs(z);
    if (bound_row >= 0) return lp_chg_rhs(c.child, c.sub, 1, &bound_row, &rhs);
    std::vector<int> ind;
    std::vector<double> val;
    for (int q = 0; q < newcols; ++q)
      if (c.sub->data->obj[q] != 0) {
        ind.push_back(q);
        val.push_back(c.sub->data->obj[q]);
      }
    // The row is in the user's sense: an upper limit for a minimization, a lower one for a
    // maximization.
    const char rs = sense > 0 ? 'L' : 'G';
    const int64_t beg = 0;
    // Read before the row is added: the old row count is the new row's index.
    bound_row = c.sub->data->nrows;
    return lp_add_rows(c.child, c.sub, 0, 1, static_cast<int64_t>(ind.size()), &rhs, &rs, &beg, ind.data(),
                       val.data(), nullptr, nullptr);
  };
  if ((st = set_bound(best))) return st;

  std::vector<double> nogood(binaries.size());
  bool complete = false, limit = false;
  int stop = 0;
  const int64_t populate_limit = mp->populatelim;
  for (;;) {
    // The pool count includes solutions moved in at the start, which is why mip_populate raises
    // populatelim by the pool's size. From 2100000000 up there is no limit.
    if (pool && pool->count >= populate_limit && populate_limit < 2100000000) {
      limit = true;
      break;
    }
    // A stop is not an error here: the loop ends and the code is turned into a status below.
    if ((stop = env_check_termination(env))) break;
    // One more solution of the copy, or none left.
    bool found = false;
    // Without a copy the loop body runs at most once, since there is no second point to look for.
    if (!c.sub) {
      // Every column fixed: the one point of the problem, once.
      if (infeasible) {
        complete = true;
        break;
      }
      for (int j = 0; j < n; ++j) x[j] = d->lb[j];
      found = true;
    } else {
      SubSolveResult res;
      if ((st = mip_sub_solve(c.child, c.sub, MIP_SUB_SOLVE_MIP, &res))) return st;
      // Only a proven infeasible copy means that nothing is left; the other statuses end the loop
      // without that proof.
      if (res.stat == MIPST_INFEASIBLE || res.stat == MIPST_INForUNBD || res.stat == 106 || res.stat == 110) {
        complete = res.stat == MIPST_INFEASIBLE;
        break;
      }
      if (newcols > 0 && lp_get_x(c.child, c.sub, xs.data(), 0, newcols - 1) == 0) {
        // Every column starts at its lower bound, then the copy's columns overwrite theirs. With
        // three columns and revmap {2, 0}, xs[0] goes to x[2], xs[1] to x[0], and x[1] keeps its
        // bound.
        for (int j = 0; j < n; ++j) x[j] = d->lb[j];
        for (int q = 0; q < newcols; ++q) x[c.revmap[q]] = xs[q];
        found = true;
      }
      if (!found) break;
    }
    clk_charge(counter, 2u * static_cast<uint64_t>(n));
    int feasible = 0;
    // The test runs on the original problem with its special ordered sets, indicators and general
    // constraints. A point that fails is not offered, but it is still excluded below, so the loop
    // moves on.
    if ((st = brn_check_solution_feasible(env, lp, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                          d->gconstrs, x.data(), &feasible)))
      return st;
    if (feasible) {
      const double z = sense * pre_compute_objective_value(lp, x.data(), counter);
      int accepted = 0;
      if ((st = mip_offer_incumbent(h, env, lp, lp, pool, 0, z, 0, 0, 0, -1, 0, x.data(), 0, 0, nullptr, 0, nullptr,
                                    nullptr, 0, 0, &accepted)))
        return st;
      // A better solution moves the pool limit as well: with an absolute gap of 5, going from 100
      // to 90 lowers the limit from 105 to 95.
      if (z < best) {
        best = z;
        if ((st = set_bound(best))) return st;
      }
    }
    if (!c.sub) {
      complete = true;
      break;
    }
    // The point found is excluded from the next search: at least one binary
    // of the copy takes the other value.
    if (binaries.empty()) break;
    // Builds a row that the found point violates by one. For binaries (1, 0, 1) it reads -x1 + x2
    // - x3 >= -1: the point itself gives -2, while flipping any one of them gives at least -1. All
    // points with the same binary values are excluded together.
    double rhs = 1;
    for (size_t k = 0; k < binaries.size(); ++k) {
      // Solver values are only integral within a tolerance, so they are compared with 0.5 rather
      // than 1.
      const bool one = xs[binaries[k]] > 0.5;
      nogood[k] = one ? -1.0 : 1.0;
      if (one) rhs -= 1;
    }
    const char gs = 'G';
    const int64_t beg = 0;
    if ((st = lp_add_rows(c.child, c.sub, 0, 1, static_cast<int64_t>(binaries.size()), &rhs, &gs, &beg,
                          binaries.data(), nogood.data(), nullptr, nullptr)))
      return st;
    clk_charge(counter, 2u * static_cast<uint64_t>(binaries.size()));
  }
  // A stop takes precedence over the populate limit, and the limit over completeness. When the
  // loop ended for another reason, the status claims no more than feasible or failed.
  const bool incumbent = mip_incumbent_exists(h, nullptr) != 0;
  int status = 0;
  if (stop) status = limit_status(stop, incumbent);
  else if (limit) status = kPopulateSolLim;
  else if (complete) status = incumbent ? kOptimalPopulated : MIPST_INFEASIBLE;
  else status = incumbent ? MIPST_FEASIBLE : MIPST_FAIL_INFEAS;
  // A complete enumeration proves the best solution optimal.
  if (status == kOptimalPopulated) mip_set_best_bound(mip->best_bound, best);
  lp->solnstat = status;
  return 0;
}

// ---------------------------------------------------------------------------
// Populate

int opt_populate_body(Environment *env, vrnlp *lp, Stopwatch *) {
  // The result is kept until the depth is lowered again, so the two calls stay paired on errors
  // too.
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
  // Tells the exit whether there is a snapshot to restore.
  bool params_saved = false;
  PoolFilterSet *filters = nullptr;
  do {
    vrnlp *r = lp;
    if (!lp_resolve_fixed(lp, &r) || !r) {
      st = VRNERR_NO_PROBLEM;
      break;
    }
    // From here on lp is the resolved problem, also in the exit code.
    lp = r;
    if (!lp_is_mip(lp)) {
      st = VRNERR_NOT_MIP;
      break;
    }
    MipParams *M = env->mip_params;
    LpParams *P = env->lp_params;
    // An empty capacity gives a warning and a status of 0, not an error.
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
    // Pool and filters are read from the problem here and again after each optimizer run, so that
    // no pointer from before a run is used after it.
    pool = mip_problem_pool(lp, nullptr);
    filters = mip_problem_pool_filters(lp, nullptr);
    if (!filters || !pool) break;
    // With advanced start off the pool begins empty, with its counters reset.
    if (P->advind == 0 && filters->current_phase != 2) {
      mip_pool_clear(env, pool, filters, 1);
      mip_pool_reset_counters(pool);
      mip_pool_filters_reset_run(filters);
    }
    // The user's limit counts new solutions, so those already in the pool are added: 20 with 15
    // present becomes 35. The sum is formed in 64 bits and capped before it is narrowed.
    M->populatelim = static_cast<int32_t>(std::min<int64_t>(2100000000, static_cast<int64_t>(M->populatelim) +
                                                                         mip_pool_num_solutions(pool)));
    const int level = mip_pool_model_change_level(lp);
    // Intensity.
    if (M->solnpoolintensity == 0)
      M->solnpoolintensity =
          filters->last_phase != -1 && filters->last_intensity == 1 && P->advind != 0 && level == 0 ? 1 : 2;
    // Never 0 by now: the automatic setting has become 1 if an earlier call ran at 1, advanced
    // start is on and the model is unchanged, and otherwise 2.
    const int intensity = M->solnpoolintensity;
    // Phase choice.
    int phase = 1;
    bool run_nothing = false;
    // The first matching case decides. Phase II can start directly only in the last one, where the
    // model is unchanged and the earlier results still hold.
    if (P->advind == 0) {
      mip_pool_clear(env, pool, filters, 1);
    } else if (level != 0) {
      phase = 1;
    } else if (filters->deleted_count > 0 || filters->last_intensity < intensity) {
      lp_invalidate(env, lp, LPCHG_MIP_RUN, env_counter(env));
    } else if (no_solution_status(lp->solnstat) && mip_of(lp)) {
      filters->last_phase = 1;
      // An earlier run already showed that there is nothing to populate, so its status stands and
      // no run is made.
      run_nothing = true;
    } else {
      vrnlp *m = lp;
      // The search may have run on the presolved problem, so its tree and status are looked up
      // there, with the given problem as fallback.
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
      filters->current_phase = 1;
      count_before = mip_pool_num_solutions(pool);
      replaced_before = mip_pool_num_replaced(pool);
      if ((st = opt_mip_internal(env, lp, nullptr))) break;
      filters = mip_problem_pool_filters(lp, nullptr);
      pool = mip_problem_pool(lp, nullptr);
      if (!filters || !pool) break;
      filters->last_phase = 1;
      filters->progress = 1;
      if (no_solution_status(lp->solnstat) || lp->solnstat == 204) break;
      if (MipObject *mo = mip_of(lp)) mo->final_status = 0;
      int qs = 0;
      const bool results = mip_has_mip_solution(lp) != 0;
      const int64_t nodes = results ? mip_get_node_count(env, lp, &qs) : 0;
      const int64_t iterations = results ? mip_get_iteration_count(env, lp, &qs) : 0;
      const int code = env_check_termination(env);
      const bool inc = has_incumbent(lp);
      if (code == 11 || code == 25 || code == 13) {
        const int s = limit_status(code, inc);
        // Both numbers of a status pair are accepted. With an incumbent and s = 107, a status of
        // 107 or 108 stays and anything else becomes 107.
        const int other = inc ? s + 1 : s - 1;
        if (lp->solnstat != s && lp->solnstat != other) lp->solnstat = s;
        break;
      }
      if (code) {
        // Other termination codes are returned to the caller as errors.
        st = code;
        break;
      }
      if (M->nodelim < kNoLimit) {
        // Both phases share one node limit: with 1000 allowed and 300 used in phase I, phase II
        // gets 700. If nothing is left, the call ends with the node limit status.
        M->nodelim -= nodes;
        if (M->nodelim <= 0) {
          if (lp->solnstat != MIPST_NODE_LIM_FEAS && lp->solnstat != MIPST_NODE_LIM_INFEAS)
            lp->solnstat = inc ? MIPST_NODE_LIM_FEAS : MIPST_NODE_LIM_INFEAS;
          M->nodelim = 0;
          break;
        }
      }
      if (M->search_iteration_budget < kNoLimit) {
        // The iteration budget is shared between the phases in the same way.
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
    if (M->mipdisplay != 0) msg_printf(env, env->channel_ptr[2], "\nPopulate: phase II \n");
    filters->current_phase = 2;
    if (filters->progress == 1) {
      filters->progress = 2;
      const int now = mip_pool_num_solutions(pool);
      // Intensity 1 keeps phase I's solutions and only moves the default name number back.
      if (intensity == 1) {
        if (pool->names)
          util_set_default_name_number(pool->names, util_get_default_name_number(pool->names) + count_before - now);
      } else {
        // Phase II finds the solutions phase I added again.
        mip_pool_delete_range_locked(env, pool, filters, count_before, now - 1, 1);
        if (pool->names)
          util_set_default_name_number(pool->names, util_get_default_name_number(pool->names) + count_before - now);
        pool->replaced_count = replaced_before;
      }
    }
    if (MipObject *mo = mip_of(lp)) mo->final_status = 0;
    // The settings from here on are for phase II only; the snapshot brings the user's values back
    // at the exit.
    M->restart_checkpoint_step = -1;
    M->repeatpresolve = 0;
    // At -1 a cut switch neither forces a family nor passes the gate in the node cut rounds.
    for (int32_t *cut : {&M->disjcuts, &M->fraccuts, &M->mircuts, &M->cliques, &M->covers, &M->bqpcuts, &M->rltcuts,
                         &M->flowcovers, &M->flowpaths, &M->gubcovers, &M->implbd, &M->localimplbd, &M->zerohalfcuts,
                         &M->mcfcuts, &M->landpcuts})
      *cut = -1;
    // Only this exact value is replaced; any other setting is kept.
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
    if (filters) filters->last_phase = 2;
    if (pool && has_incumbent(lp)) {
      double z = 0, b = 0;
      if (!lp_get_objval(env, lp, &z) && !mip_get_best_objective(env, lp, &b)) {
        // With the sign applied, the distance zz - bb has the same meaning for both senses.
        const double s = lp->data->objsen < 0 ? -1.0 : 1.0;
        const double zz = s * z, bb = s * b;
        // The pool counts as complete within either gap. For zz = 100, bb = 99.5 and epgap 0.01
        // the distance 0.5 is below 1, so it passes. The factor just above 1 absorbs rounding in
        // the absolute test.
        if (zz - bb <= M->epagap * 1.0000000000001 || zz - bb <= (std::fabs(zz) + 1e-10) * M->epgap)
          pool->search_complete = 1;
      }
    }
  } while (false);
  if (params_saved) {
    // An error from the run itself is kept; a failed restore is reported only if there was none.
    const int rs = env_restore_params(env, &saved);
    env_free_param_snapshot(env, &saved);
    if (!st) st = rs;
  }
  // The filters are looked up again, because the local pointer may be null or out of date and lp
  // may not be a valid problem.
  if (PoolFilterSet *f = lp_is_valid(lp) ? mip_problem_pool_filters(lp, nullptr) : nullptr) {
    f->progress = 0;
    f->current_phase = 0;
  }
  // Pairs with env_push_limits and is reached on every path after it succeeded.
  env_pop_limits(env);
  return st;
}
