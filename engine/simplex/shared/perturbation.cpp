// perturbation: shifting and perturbation of the simplex states (see perturbation.h).
//
// A primal shift moves the violated bound of a basic variable outward by its
// violation, or by 10 times the ratio-test feasibility tolerance when that is
// more: the working bound of a structural column, or the value of a slack and
// the working right-hand side of its row.  A dual shift moves the working
// cost c_j of a nonbasic column so that its signed reduced cost d_j becomes
// d_j + 10 tol (0 for a superbasic column or one below -10 tol); the
// objective offset takes the cost change times the column's value.  Shifts
// of artificial columns and shifts larger than 1000 are refused.
//
// A perturbation of magnitude e (VRN_PARAM_EPPER for the first, then divided
// by 10 each time, at most 1e-6) moves, for the primal, every finite working
// bound of a basic column outward by u e (u uniform in [0, 1)) and the
// right-hand side of a basic slack's row by its coefficient times u e; for
// the dual, the working cost of every nonbasic column that is not fixed by
// (u1 + 0.01 u2) e w toward the side that keeps its reduced cost feasible, the
// offset taking the change times the bound.  The weight w scales the cost
// perturbation to the column's cost: 1 + 100 |c_j| for a structural column,
// 1 for a logical (whose cost is 0).  A problem whose costs are all equal is
// dual degenerate on every column alike; the weight breaks those ties at a
// size well above the tolerances, while a logical, whose value in the
// optimum may be large (a row's distance from its bound), moves the perturbed
// optimum far less than at the structural size, so that the dual has less
// ground to cover between the perturbed and the true optimum.  A tolerance
// above e / 100 (primal feasibility) or e / 1000 (dual phase 1) is lowered to
// it.  Removal puts back the problem's own bounds and right-hand sides
// (primal) or its costs and the objective offset (dual) and, when only shifts
// were made, tightens the tolerance they were made with.
#include "simplex/shared/perturbation.h"

#include <cmath>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/driver.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"
#include "simplex/shared/row_copy.h"
#include "simplex/shared/tolerances.h"

namespace {

bool display(Environment *env) { return env && env->lp_params->simdisplay != 0; }
vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }

// The objective offset in force when the first shift or perturbation of the
// record began is kept, so that removal can put it back.
void remember_offset(ShiftRecord *r, vrnlp *lp) {
  if (!r->offset_saved && lp->basis_header) {
    r->saved_objective_offset = lp->basis_header->saved_objoffset;
    r->offset_saved = 1;
  }
}

// Weight of the dual cost perturbation of structural column j: scaled to its
// cost (see the head of the file).
inline double structural_cost_weight(const ProblemData *d, int j) {
  return 1.0 + 100.0 * std::fabs(d->obj[j]);
}

}  // namespace

void spx_init_shift_record(ShiftRecord *r, Environment *env) {
  r->perturbed = 0;
  r->perturbation_count = 0;
  r->enabled = 1;
  r->shift_count = 0;
  r->shift_limit = SPX_SHIFT_UNLIMITED;
  r->magnitude = env && env->lp_params ? env->lp_params->epper : 1e-6;
  r->saved_objective_offset = 0;
  r->offset_saved = 0;
}

void spx_reset_shift_record(ShiftRecord *r, int enabled) {
  r->enabled = enabled;
  r->shift_count = 0;
  r->shift_limit = 0;
}

int spx_shift_primal_position(ShiftRecord *r, vrnlp *lp, int p) {
  PrimalState *ps = lp->primal_state;
  SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  r->shift_count += 1;
  int k = si->head[p];
  double x = si->xbasic[p], lo = si->work_b[p], hi = si->work_c[p];
  bool below = x < lo;
  double delta = below ? lo - x : x - hi;
  double t = 10 * ps->ratio_feas_tol;
  if (delta < t && k < d->nlogical_end) delta = t;
  if (std::fabs(delta) > 1000) return 0;
  if (k < d->ncols_ext) {
    if (below) {
      si->work_b[p] -= delta;
      ps->lower[k] -= delta;
    } else {
      si->work_c[p] += delta;
      ps->upper[k] += delta;
    }
  } else if (k < d->nlogical_end) {
    double c = d->slackcoef[k - d->ncols_ext];
    int row = d->slackrow[k - d->ncols_ext];
    if (below) {
      si->xbasic[p] = x + delta;
      ps->rhs[row] += delta * c;
    } else {
      si->xbasic[p] = x - delta;
      ps->rhs[row] -= delta * c;
    }
  } else {
    return 0;
  }
  return 1;
}

void spx_shift_primal_infeasibilities(ShiftRecord *r, vrnlp *lp, WorkCounter *counter) {
  if (!r->enabled || r->shift_count >= r->shift_limit) return;
  const SolutionInfo *si = lp->solinfo;
  double tol = lp->primal_state->ratio_feas_tol;
  int m = lp->data->nrows;
  for (int p = 0; p < m; ++p) {
    double x = si->xbasic[p], lo = si->work_b[p], hi = si->work_c[p];
    if ((lo > -kInf && x < lo - tol) || (hi < kInf && x > hi + tol)) spx_shift_primal_position(r, lp, p);
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(m));
}

int spx_shift_dual_column(ShiftRecord *r, vrnlp *lp, int j) {
  DualState *ds = lp->dual_state;
  SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  BasisHeader *bh = lp->basis_header;
  remember_offset(r, lp);
  double tol = ds->phase1_dual_tol;
  double e = si->dj[j];
  double s = -10 * tol;
  if (e < s || si->cstat[j] == 3) s = e;
  if (std::fabs(s) > 1000) return 0;
  si->dj[j] = (e < -10 * tol || si->cstat[j] == 3) ? 0.0 : e + 10 * tol;
  double c = d->objsen * s;
  if (si->cstat[j] == 2) {
    ds->working_costs[j] += c;
    bh->saved_objoffset -= c * d->ub[j];
  } else {
    ds->working_costs[j] -= c;
    if (j < d->ncols_ext && si->cstat[j] == 0) {
      bh->saved_objoffset += c * d->lb[j];
    } else if (si->cstat[j] == 3) {
      int at = spx_superbasic_find(&si->primal_superbasics, j);
      if (at >= 0) bh->saved_objoffset += c * si->primal_superbasics.values[at];
    }
  }
  if (ds->phase == 1 && std::fabs(e) >= tol) si->objval -= std::fabs(e);
  spx_refresh_column_keys(lp, j);
  r->shift_count += 1;
  return 1;
}

void spx_shift_dual_infeasibilities(ShiftRecord *r, vrnlp *lp, WorkCounter *counter) {
  if (!r->enabled || r->shift_count >= r->shift_limit) return;
  const SolutionInfo *si = lp->solinfo;
  double tol = lp->dual_state->phase1_dual_tol;
  int N = lp->data->nlogical_end;
  for (int j = 0; j < N; ++j)
    if ((si->cstat[j] == 0 || si->cstat[j] == 2) && si->dj[j] < -tol) spx_shift_dual_column(r, lp, j);
  clk_charge(counter, 2 * static_cast<uint64_t>(N));
}

void spx_shift_superbasics(ShiftRecord *r, vrnlp *lp, WorkCounter *counter) {
  PrimalState *ps = lp->primal_state;
  SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  SuperbasicList *sb = &si->primal_superbasics;
  int visited = sb->count;
  for (int e = sb->count - 1; e >= 0; --e) {
    int j = sb->columns[e];
    double x = sb->values[e];
    if (j < d->ncols_ext) {
      if (x < ps->lower[j]) {
        spx_superbasic_remove_at(sb, e);
        ps->lower[j] = x;
        si->cstat[j] = 0;
        r->shift_count += 1;
      } else if (x > ps->upper[j]) {
        spx_superbasic_remove_at(sb, e);
        ps->upper[j] = x;
        si->cstat[j] = 2;
        r->shift_count += 1;
      }
    } else if (j < d->nlogical_end && x < 0) {
      spx_superbasic_remove_at(sb, e);
      ps->rhs[d->slackrow[j - d->ncols_ext]] -= x * d->slackcoef[j - d->ncols_ext];
      si->cstat[j] = 0;
      r->shift_count += 1;
    }
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(visited));
}

void spx_shift_cost(ShiftRecord *r, vrnlp *lp, int j, double amount) {
  lp->dual_state->working_costs[j] += amount;
  r->shift_count += 1;
}

void spx_start_primal_perturbation(ShiftRecord *r, Environment *env, vrnlp *lp) {
  PrimalState *ps = lp->primal_state;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  remember_offset(r, lp);
  if (r->perturbation_count++ > 0) r->magnitude = std::min(1e-6, r->magnitude / 10);
  if (100 * ps->ratio_feas_tol > r->magnitude) ps->feas_tol_cap = ps->ratio_feas_tol = r->magnitude / 100;
  const int m = d->nrows, n = d->ncols_ext;
  for (int i = 0; i < m; ++i) {
    int j = si->head[i];
    if (j < n) {
      if (ps->lower[j] > -kInf) ps->lower[j] -= util_random_double(env) * r->magnitude;
      if (ps->upper[j] < kInf) ps->upper[j] += util_random_double(env) * r->magnitude;
    } else if (j < d->nlogical_end) {
      ps->rhs[d->slackrow[j - n]] += d->slackcoef[j - n] * util_random_double(env) * r->magnitude;
    }
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(m));
  r->perturbed = 1;
  r->shift_limit = SPX_SHIFT_UNLIMITED;
  if (display(env))
    msg_printf(env, results(env), r->perturbation_count == 1 ? "Perturbation started.\n" : "Reperturbation started.\n");
}

void spx_start_dual_perturbation(ShiftRecord *r, Environment *env, vrnlp *lp) {
  DualState *ds = lp->dual_state;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const int32_t *mk = lp->basis_header->colmark;
  remember_offset(r, lp);
  if (r->perturbation_count++ > 0) r->magnitude = std::min(1e-6, r->magnitude / 10);
  if (1000 * ds->phase1_dual_tol > r->magnitude) ds->phase1_dual_tol_base = ds->phase1_dual_tol = r->magnitude / 1000;
  double S = 0;
  const int n = d->ncols_ext;
  for (int j = 0; j < n; ++j) {
    if (si->cstat[j] == 1 || mk[j] == 2) continue;
    double r1 = util_random_double(env), r2 = util_random_double(env);
    double delta = (r1 + 0.01 * r2) * d->objsen * r->magnitude * structural_cost_weight(d, j);
    if (si->cstat[j] == 2) {
      ds->working_costs[j] -= delta;
      S += d->ub[j] * delta;
    } else if (si->cstat[j] == 0) {
      ds->working_costs[j] += delta;
      S -= d->lb[j] * delta;
    }
  }
  for (int j = n; j < d->nlogical_end; ++j) {
    if (si->cstat[j] == 1) continue;
    double r1 = util_random_double(env), r2 = util_random_double(env);
    ds->working_costs[j] += (r1 + 0.01 * r2) * d->objsen * r->magnitude;
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n) + static_cast<uint64_t>(d->nlogical_end - n));
  r->perturbed = 1;
  r->shift_limit = SPX_SHIFT_UNLIMITED;
  lp->basis_header->saved_objoffset += S;
  if (display(env))
    msg_printf(env, results(env), r->perturbation_count == 1 ? "Perturbation started.\n" : "Reperturbation started.\n");
  lp_invalidate(env, lp, LPCHG_PERTURB, env_counter(env));
}

double spx_perturb_primal_column(ShiftRecord *r, Environment *env, vrnlp *lp, int j) {
  PrimalState *ps = lp->primal_state;
  const ProblemData *d = lp->data;
  if (j >= d->nlogical_end) return 0;
  if (j >= d->ncols_ext) {
    int row = d->slackrow[j - d->ncols_ext];
    if (ps->rhs[row] != d->rhs[row]) return 0;
    double delta = d->slackcoef[j - d->ncols_ext] * util_random_double(env) * r->magnitude;
    ps->rhs[row] += delta;
    return std::fabs(delta);
  }
  if ((d->lb[j] > -kInf && ps->lower[j] == d->lb[j]) || (d->ub[j] < kInf && ps->upper[j] == d->ub[j])) {
    if (ps->lower[j] > -kInf) ps->lower[j] -= util_random_double(env) * r->magnitude;
    if (ps->upper[j] < kInf) ps->upper[j] += util_random_double(env) * r->magnitude;
  }
  return 0;
}

void spx_perturb_dual_column(ShiftRecord *r, Environment *env, vrnlp *lp, int j) {
  DualState *ds = lp->dual_state;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  double delta = 0;
  if (j < d->ncols_ext) {
    if (ds->working_costs[j] == d->obj[j]) {
      delta = (util_random_double(env) + 0.01 * util_random_double(env)) * d->objsen * r->magnitude *
              structural_cost_weight(d, j);
      if (si->cstat[j] == 2) {
        ds->working_costs[j] -= delta;
        lp->basis_header->saved_objoffset += d->ub[j] * delta;
      } else {
        ds->working_costs[j] += delta;
        lp->basis_header->saved_objoffset -= d->lb[j] * delta;
      }
    }
  } else if (j < d->nlogical_end && ds->working_costs[j] == 0) {
    delta = (util_random_double(env) + 0.01 * util_random_double(env)) * d->objsen * r->magnitude;
    ds->working_costs[j] += delta;
  }
  si->dj[j] += std::fabs(delta);
}

void spx_remove_primal_perturbation(ShiftRecord *r, Environment *env, vrnlp *lp) {
  PrimalState *ps = lp->primal_state;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  if (!r->perturbed) {
    if (display(env)) msg_printf(env, results(env), "Removing shift (%lld).\n", static_cast<long long>(r->shift_count));
    spx_tighten_shift(&ps->feas_tol_cap);
    ps->ratio_feas_tol = ps->feas_tol_cap;
    if (lp->solnstat == 2) r->enabled = 0;
  } else if (display(env)) {
    msg_printf(env, results(env), "Removing perturbation.\n");
  }
  for (int j = 0; j < d->ncols_ext; ++j) {
    ps->lower[j] = d->lb[j];
    ps->upper[j] = d->ub[j];
  }
  for (int i = 0; i < d->nrows; ++i) ps->rhs[i] = d->rhs[i];
  SuperbasicList *sb = &si->primal_superbasics;
  int before = sb->count;
  for (int e = sb->count - 1; e >= 0; --e) {
    int j = sb->columns[e];
    double x = sb->values[e];
    if (j < d->ncols_ext) {
      if (x < ps->lower[j]) {
        si->cstat[j] = 0;
        spx_superbasic_remove_at(sb, e);
      } else if (x > ps->upper[j]) {
        si->cstat[j] = 2;
        spx_superbasic_remove_at(sb, e);
      } else if (si->cstat[j] != 3) {
        spx_superbasic_remove_at(sb, e);
      }
    } else if (x < 0) {
      si->cstat[j] = 0;
      spx_superbasic_remove_at(sb, e);
    } else if (si->cstat[j] != 3) {
      spx_superbasic_remove_at(sb, e);
    }
  }
  if (sb->count < before) spx_compact_free_lists(lp, wc);
  clk_charge(wc, 2 * static_cast<uint64_t>(d->nrows) + 4 * static_cast<uint64_t>(d->ncols_ext) +
                     3 * static_cast<uint64_t>(before));
  r->perturbed = 0;
  r->shift_limit = SPX_SHIFT_UNLIMITED;
  r->shift_count = 0;
  ps->dj_refresh = SPX_STALE;
  lp->basis_header->counter_a = 0;
}

void spx_remove_dual_perturbation(ShiftRecord *r, Environment *env, vrnlp *lp) {
  DualState *ds = lp->dual_state;
  const ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  lp_invalidate(env, lp, LPCHG_PERTURB, wc);
  for (int j = 0; j < d->ncols_ext; ++j) ds->working_costs[j] = d->obj[j];
  for (int j = d->ncols_ext; j < d->nlogical_end; ++j) ds->working_costs[j] = 0;
  if (!r->perturbed) {
    if (display(env)) msg_printf(env, results(env), "Removing shift (%lld).\n", static_cast<long long>(r->shift_count));
    if (ds->phase1_dual_tol_base > 1e-13)
      spx_tighten_shift(&ds->phase1_dual_tol_base);
    else
      spx_loosen_tolerance(&ds->opt_tol);
    ds->phase1_dual_tol = ds->phase1_dual_tol_base;
    if (lp->solnstat == 3) r->enabled = 0;
  } else if (display(env)) {
    msg_printf(env, results(env), "Removing perturbation.\n");
  }
  // The offset in force before the first shift or perturbation comes back:
  // the objective constant and the cost of the fixed columns stay counted.
  if (r->offset_saved) lp->basis_header->saved_objoffset = r->saved_objective_offset;
  r->offset_saved = 0;
  r->perturbed = 0;
  r->shift_limit = SPX_SHIFT_UNLIMITED;
  r->shift_count = 0;
  ds->recompute_pending = SPX_STALE;
  lp->basis_header->counter_a = 0;
  clk_charge(wc, 2 * static_cast<uint64_t>(d->ncols_ext) + static_cast<uint64_t>(d->nlogical_end - d->ncols_ext));
}
