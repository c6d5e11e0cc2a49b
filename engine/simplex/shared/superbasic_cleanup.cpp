// superbasic_cleanup: superbasic clean-up.
//
// A primal superbasic column c with value v sits strictly between its bounds
// (status 3).  Each push moves it toward its nearer bound: the ratio test of
// the current phase with the distance as step limit decides whether a basic
// variable blocks (c enters the basis there) or c reaches the bound (a bound
// move); either is one iteration through the basis update.
#include "simplex/shared/superbasic_cleanup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/basis_update.h"
#include "simplex/dual/services.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"
#include "simplex/primal/ratio.h"
#include "simplex/shared/progress.h"
#include "simplex/shared/solution_store.h"

namespace {

// What the counting of a clean-up's iterations carries between pushes: the
// solve kind it logs as, its display clock, the refactor count and the
// iteration of the last lines it printed.
struct IterationLog {
  int kind = 0;
  int64_t counted = 0;
  int64_t last_factor_count = 0;
  int64_t last_elapsed = 0;
  Stopwatch clock{};
};

// One push counted as a simplex iteration: the iteration counts, the basis
// snapshot every so many iterations and, with the display on, the elapsed
// time line and the iteration log line of the solve kind the clean-up runs
// for (a line only when the basis was refactored since the last one).
void count_iteration(Environment *env, vrnlp *lp, IterationLog *log) {
  SolutionInfo *si = lp->solinfo;
  const LpParams *P = env->lp_params;
  BasisHeader *bh = lp->basis_header;
  si->itcnt += 1;
  if (lp->primal_state && lp->primal_state->phase == 1) si->phase1_cnt += 1;
  log->counted += 1;
  if (P->basis_snapshot_interval > 0 && si->itcnt % P->basis_snapshot_interval == 0)
    spx_write_basis_snapshot(env, lp, 'x');
  if (P->simdisplay == 0) return;
  if (si->itcnt % 1000 == 0 && si->itcnt - log->last_elapsed >= 1000 && clk_ticks_interval_passed(env, &log->clock, -1)) {
    clk_print_elapsed(env, env->channel_ptr[2], "Elapsed time = ", &log->clock, si->itcnt, "iterations");
    log->last_elapsed = si->itcnt;
  }
  const bool line = bh->factor_count != log->last_factor_count || si->itcnt == 1;
  if (log->kind == 2 && lp->dual_state) {
    if (P->simdisplay >= 2) opt_log_dual_iteration_detail(env, lp);
    else if (line) opt_log_dual_iteration(env, lp);
  } else if (lp->primal_state) {
    if (P->simdisplay >= 2) spx_log_primal_detail(env, lp);
    else if (line) spx_log_primal_line(env, lp);
  }
  if (P->simdisplay >= 2 || line) log->last_factor_count = bh->factor_count;
}

// One push of superbasic column c in a direction with a step limit; 0 done,
// 9003 refused, or another status.
int push(Environment *env, vrnlp *lp, int c, int dir, double limit, int target, double tau, double min_step,
         IterationLog *log, double *step = nullptr) {
  PrimalState *ps = lp->primal_state;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  WorkCounter *wc = env_counter(env);
  double d;
  spx_primal_reduced_cost(lp, c, &d, si->pi, wc);
  si->dj[c] = d;
  PackedVector a;
  util_get_matrix_column(lp, c, &a);
  lu_ftran_entering_of_variant(lp->factor, &bh->work, &a, wc);
  RatioTestState *rs = ps->ratio_state;
  double slope = dir == 'I' ? d : -d;
  int st = ps->phase == 1 ? spx_primal_ratio_test_phase1(env, rs, lp, dir, &bh->work, slope, limit)
                          : spx_primal_ratio_test(env, rs, lp, dir, &bh->work, c, slope, limit);
  if (st) {
    lu_drop_update_vectors_of_variant(lp->factor);
    return st;
  }
  int p = rs->result_index;
  if (step) *step = rs->result_step;
  if (rs->result_step < min_step || (p >= 0 && std::fabs(bh->work.values[p]) < tau)) {
    lu_drop_update_vectors_of_variant(lp->factor);
    return ISTAT_PIVOT_REJECTED;
  }
  double dz = rs->result_objective_change;
  st = spx_update_basis(env, lp, p < 0 ? -1 : p, p < 0 ? target : rs->result_bound_status, c, nullptr, &dz,
                        &bh->work, nullptr, nullptr);
  if (!st) count_iteration(env, lp, log);
  return st;
}

}  // namespace

int spx_clean_primal_superbasics(Environment *env, vrnlp *lp, double min_step) {
  SolutionInfo *si = lp->solinfo;
  PrimalState *ps = lp->primal_state;
  const ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if (!ps) {
    // The dual simplex values every nonbasic column at one of its bounds, a
    // free one at zero, and has put the listed columns there already: the
    // list goes, with nothing to push.
    spx_superbasic_clear(&si->primal_superbasics, wc);
    return 0;
  }
  lp->solnstat = 0;
  si->pfeas = si->dfeas = 0;
  int kind = si->method;
  si->method = 10;
  IterationLog log;
  log.kind = kind;
  log.last_factor_count = lp->basis_header->factor_count;
  clk_init_stopwatch(&log.clock);
  clk_start_stopwatch(env, &log.clock);
  RatioTestState *rs = ps->ratio_state;
  int skip = rs->skip_step_checks;
  rs->skip_step_checks = 1;
  rs->harris_tolerance = ps->ratio_feas_tol;
  rs->pivot_tolerance = 1e-8;
  int64_t limit = ps->shift.shift_limit;
  ps->shift.shift_limit = 0;
  spx_set_primal_phase(lp, 0, wc, ps->feas_tol);
  int st = 0;
  SuperbasicList *sb = &si->primal_superbasics;
  const int listed_at_start = sb->count;
  // The refused entry whose test reached the longest step: forced when no
  // push succeeded in either sweep.
  int best = -1, best_dir = 0, best_target = 0;
  double best_step = -kInf, best_dist = 0;
  for (int sweep = 0; sweep < 2 && !st; ++sweep) {
    double tau = sweep == 0 ? 0.001 : 1e-8;
    for (int e = sb->count - 1; e >= 0 && !st; --e) {
      if (e >= sb->count) e = sb->count - 1;
      if (e < 0) break;
      int c = sb->columns[e];
      double v = sb->values[e];
      double lo = c < d->ncols_ext ? ps->lower[c] : 0.0, up = c < d->ncols_ext ? ps->upper[c] : kInf;
      double dist;
      int target, dir;
      if (c < d->ncols_ext && lo > -kInf && up < kInf) {
        if (up - v <= v - lo) dist = up - v, target = 2, dir = 'I';
        else dist = v - lo, target = 0, dir = 'D';
      } else if (c < d->ncols_ext && lo > -kInf) {
        dist = v - lo, target = 0, dir = 'D';
      } else if (c < d->ncols_ext && up < kInf) {
        dist = up - v, target = 2, dir = 'I';
      } else if (c < d->ncols_ext) {
        dist = std::fabs(v), target = 3, dir = v > 0 ? 'D' : 'I';
      } else {
        dist = v, target = 0, dir = 'D';
      }
      if (int t = env_check_termination(env)) {
        st = t;
        break;
      }
      double step = -kInf;
      int r = push(env, lp, c, dir, dist < 0 ? 0 : dist, target, tau, min_step, &log, &step);
      if (r == ISTAT_PIVOT_REJECTED && c < d->ncols_ext && lo > -kInf && up < kInf) {
        double far = std::max(up - v, v - lo);
        int fdir = v - lo < up - v ? 'I' : 'D';
        double far_step = -kInf;
        r = push(env, lp, c, fdir, far, fdir == 'I' ? 2 : 0, tau, min_step, &log, &far_step);
        if (r == ISTAT_PIVOT_REJECTED && far_step > step) {
          step = far_step;
          dist = far;
          dir = fdir;
          target = fdir == 'I' ? 2 : 0;
        }
      }
      if (r == ISTAT_PIVOT_REJECTED && !(sweep == 1 && min_step <= -1e75) && (best < 0 || step > best_step)) {
        best = c;
        best_step = step;
        best_dist = dist < 0 ? 0 : dist;
        best_dir = dir;
        best_target = target;
      }
      if (r == ISTAT_PIVOT_REJECTED) {
        if (sweep == 1 && min_step <= -1e75) {
          // Straight to the target bound.
          PackedVector a;
          util_get_matrix_column(lp, c, &a);
          lu_ftran_entering_of_variant(lp->factor, &lp->basis_header->work, &a, wc);
          r = spx_update_basis(env, lp, -1, target, c, nullptr, nullptr, &lp->basis_header->work, nullptr, nullptr);
          if (!r) count_iteration(env, lp, &log);
        } else {
          r = 0;
        }
      }
      if (r) st = r;
    }
  }
  if (!st && best >= 0 && sb->count == listed_at_start && spx_superbasic_find(sb, best) >= 0) {
    // Nothing moved: the best candidate is pushed without a minimum step
    // and, when even that is refused, moved straight to its bound; a free
    // column, which has none, goes to zero (status 3 off the list), so that
    // every clean-up shortens the list: a refused free column left listed
    // would have the caller resume, find the same optimum at once and call
    // the clean-up again without end.
    int r = push(env, lp, best, best_dir, best_dist, best_target, 1e-8, -1e75, &log);
    if (r == ISTAT_PIVOT_REJECTED) {
      PackedVector a;
      util_get_matrix_column(lp, best, &a);
      lu_ftran_entering_of_variant(lp->factor, &lp->basis_header->work, &a, wc);
      const int to = best_target == 3 ? 3 : best_dir == 'D' ? 0 : 2;
      r = spx_update_basis(env, lp, -1, to, best, nullptr, nullptr, &lp->basis_header->work, nullptr, nullptr);
      if (!r) count_iteration(env, lp, &log);
    }
    st = r;
  }
  clk_charge(wc, 7 * static_cast<uint64_t>(log.counted));
  if (st == 2) {
    // A push met a ray: the problem is infeasible when it happened in phase
    // 1, unbounded otherwise; the clean-up itself succeeded.
    lp->solnstat = ps->phase == 1 ? 3 : 2;
    st = 0;
  }
  if (lp->dual_state) {
    // The dual simplex's objective limit and phase-2 costs, which the pushes
    // may have disturbed, back as the dual run set them.
    lp->basis_header->objlim = spx_objective_limit(env, lp, true);
    if (ps->phase != 2) spx_set_phase2_costs(lp, wc);
  }
  rs->skip_step_checks = skip;
  ps->shift.shift_limit = limit;
  si->method = kind;
  if (!st) spx_recompute_reduced_costs(lp, si->dj, si->pi, wc);
  return st;
}

namespace {

// A PrimalState for a clean-up outside a primal run: the primal settings of
// the pricing parameter, the problem's bounds and right-hand sides as working
// data, the basic values of the current factor (superbasic values included),
// the ratio-test record.  Freed by the caller on any status.
int build_primal_state(Environment *env, vrnlp *lp) {
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = lp->data;
  int st = spx_alloc_primal_state(env, lp);
  if (st) return st;
  spx_load_primal_settings(env, lp, env->lp_params->ppriind);
  PrimalState *ps = lp->primal_state;
  std::copy(d->lb, d->lb + d->ncols_ext, ps->lower);
  std::copy(d->ub, d->ub + d->ncols_ext, ps->upper);
  std::copy(d->rhs, d->rhs + d->nrows, ps->rhs);
  clk_charge(wc, 2 * static_cast<uint64_t>(d->ncols_ext) + static_cast<uint64_t>(d->nrows));
  if (!ps->ratio_state) {
    ps->ratio_state = spx_ratio_state_create(env, d->nrows > 0 ? d->nrows : 1, &st);
    if (st) return st;
  }
  if ((st = spx_ratio_state_load_primal(env, ps->ratio_state, lp))) return st;
  BasisHeader *bh = lp->basis_header;
  spx_compute_basic_rhs(lp, bh->xb, wc);
  lu_ftran_dense_of_variant(lp->factor, lp->solinfo->xbasic, bh->xb, wc);
  return 0;
}

}  // namespace

int spx_clean_superbasics(double min_step, Environment *env, vrnlp *lp, int dual_too) {
  SolutionInfo *si = lp ? lp->solinfo : nullptr;
  if (!si) return 0;
  const bool primal = si->primal_superbasics.count > 0;
  const bool dual = dual_too && si->dual_superbasics.count > 0;
  if (!primal && !dual) return 0;
  if (!lp_has_lp_simplex_solution(lp) || !lp_has_factor(lp) || !lp->basis_header || !lp->basis_header->xb)
    return VRNERR_NO_BASIS;
  int st = 0;
  bool built = false;
  if (primal && !lp->primal_state) {
    built = true;
    st = build_primal_state(env, lp);
  }
  if (!st && primal) st = spx_clean_primal_superbasics(env, lp, min_step);
  if (!st && dual) st = spx_clean_dual_superbasics(env, lp, min_step);
  if (built) spx_free_primal_state(env, lp);
  return st;
}

int spx_clean_dual_superbasics(Environment *env, vrnlp *lp, double) {
  SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  SuperbasicList *ds = &si->dual_superbasics;
  while (ds->count > 0) {
    int p = ds->columns[ds->count - 1];
    int j = si->head[p];
    si->work_a[p] = j < d->ncols_ext ? d->objsen * d->obj[j] : 0.0;
    spx_superbasic_remove_at(ds, ds->count - 1);
  }
  if (lp->primal_state) spx_recompute_reduced_costs(lp, si->dj, si->pi, env_counter(env));
  return 0;
}
