// presolved_values: the crush and uncrush of primal values between a
// mixed-integer problem and its presolved problem (see presolved_values.h).
#include "mip/node/presolved_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lpopt/lpopt.h"
#include "mip/records/solution_check.h"
#include "mip/records/status.h"
#include "mip/subsolve/subsolve.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

int post_build_crush_map_mip(Environment *env, vrnlp *lp, int *crush) {
  if (!lp || !lp->presolve) return VRNERR_PRESLV_NO_PROB;
  const int *linear = nullptr;
  int st = post_get_index_maps(env, lp, &linear, nullptr);
  if (st) return st;
  const PresolveRecord *rec = lp->presolve;
  const int I = rec->orig_struct_cols, W = rec->orig_cols;
  // The record's own reductions give the codes of the structural columns;
  // every column presolve added is not carried over linearly.
  for (int j = 0; j < W; ++j) crush[j] = j < I ? linear[j] : -5;
  clk_charge(env_counter(env), static_cast<uint64_t>(W));
  return 0;
}

int post_crush_x_mip(Environment *env, vrnlp *lp, const double *x, double *prex) {
  if (!lp || !lp->presolve || !lp->presolve->reduced) return VRNERR_PRESLV_NO_PROB;
  return post_crush_x(env, lp, x, prex);
}

int post_uncrush_x_mip(Environment *env, vrnlp *lp, double *x, const double *prex, int length) {
  if (!lp || !lp->presolve) return VRNERR_PRESLV_NO_PROB;
  return post_uncrush_x(env, lp, x, prex, length);
}

int post_uncrush_checked_mip(Environment *env, vrnlp *lp, const double *prex, double *x, int *fits, double *z) {
  *fits = 0;
  int st = post_uncrush_x_mip(env, lp, x, prex, lp->data->ncols);
  if (st) return st;
  const ProblemData *d = lp->data;
  st = brn_check_solution_feasible(env, lp, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                   d->gconstrs, x, fits);
  if (!st && z) *z = lp->presolve->obj_sense * pre_compute_objective_value(lp, x, env_counter(env));
  return st;
}

namespace {

// The objective sense of lp's values: the presolve record's when lp holds
// one (the postsolve's form), else the problem's.
double sense_of(const vrnlp *lp) {
  if (lp->presolve) return lp->presolve->obj_sense;
  return lp->data->objsen < 0 ? -1.0 : 1.0;
}

bool integer_type(char c) { return c == 'B' || c == 'I' || c == 'N'; }

// Whether x keeps every quadratic constraint of lp: its activity against its
// side within VRN_PARAM_EPRHS, absolute, as brn_check_solution_feasible holds
// the linear rows.  A point that integer noise carried through a quadratic
// row (a noise of 1e-5 in a column whose terms there weigh 16 moves the row
// by 1.6e-4, and a small linear coefficient of the row turns that into a
// large move of its column and of the objective) misses it once rounded.
bool keeps_quadratic_rows(Environment *env, const vrnlp *lp, const double *x) {
  const QconstrSet *set = lp->qconstrs;
  const double t = env->lp_params->eprhs;
  WorkCounter *counter = env_counter(env);
  for (int k = 0; set && k < set->count; ++k) {
    const Qconstr *c = set->items[k];
    double slack = 0.0;
    qc_compute_qconstr_slack(c, x, &slack, counter);
    if ((c->sense != 'G' && slack < -t) || (c->sense != 'L' && slack > t)) return false;
  }
  return true;
}

// brn_check_solution_feasible on lp at x, and then its quadratic constraints:
// the test of the point a noisy candidate stands for.
int holds_on(Environment *env, vrnlp *lp, const double *x, int *holds) {
  const ProblemData *d = lp->data;
  const int st = brn_check_solution_feasible(env, lp, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                             d->gconstrs, x, holds);
  if (!st && *holds && !keeps_quadratic_rows(env, lp, x)) *holds = 0;
  return st;
}

// post_uncrush_rounded_mip with the count of rounded columns in *moved.
int uncrush_rounded(Environment *env, vrnlp *lp, const double *prex, double *x, int *fits, double *z, int *moved) {
  *fits = 0;
  *moved = 0;
  const vrnlp *red = lp && lp->presolve ? lp->presolve->reduced : nullptr;
  if (!red || !red->data || !prex) return VRNERR_PRESLV_NO_PROB;
  const int rn = red->data->ncols;
  const char *ctype = red->data->ctype;
  if (!ctype) return 0;
  double *rounded = mem_alloc_n<double>(env, rn > 0 ? rn : 1);
  if (!rounded) return VRNERR_NO_MEMORY;
  std::memcpy(rounded, prex, sizeof(double) * static_cast<size_t>(rn));
  const double e = env->mip_params->epint;
  for (int k = 0; k < rn; ++k) {
    if (!integer_type(ctype[k])) continue;
    const double r = std::round(rounded[k]);
    if (r != rounded[k] && std::fabs(rounded[k] - r) <= e) {
      rounded[k] = r;
      ++*moved;
    }
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(rn));
  // Nothing to round: the point is the one already refused.
  int st = *moved ? post_uncrush_checked_mip(env, lp, rounded, x, fits, z) : 0;
  if (!st && *fits && !keeps_quadratic_rows(env, lp, x)) *fits = 0;
  mem_free(env->allocator, &rounded);
  return st;
}

// Whether the continuous part of lp with its integer columns fixed is an LP:
// lp is linear and holds no SOS sets, indicators, general constraints or
// semi-continuous or semi-integer columns.
bool fixed_part_is_lp(vrnlp *lp) {
  const ProblemData *d = lp->data;
  if (lp_is_qp(lp) || lp_is_miqp(lp) || lp_is_qcp(lp) || lp_is_miqcp(lp) || lp_has_qp_data(lp)) return false;
  if ((d->sos && d->sos->count > 0) || d->indicators || d->gconstrs) return false;
  return !lp_has_gc_or_semicont(lp, nullptr);
}

// Node limit of the MIP that completes a rounding on a model whose fixed
// part is no LP: with the integer columns fixed, an indicator is a row or
// nothing and a quadratic objective a QP the root solves; only SOS sets and
// semi-continuous columns branch.  A completion not found within it leaves
// the point refused.
constexpr int64_t kRepairNodeLimit = 100;

}  // namespace

int post_uncrush_rounded_mip(Environment *env, vrnlp *lp, const double *prex, double *x, int *fits, double *z) {
  int moved = 0;
  return uncrush_rounded(env, lp, prex, x, fits, z, &moved);
}

int post_repair_rounded_mip(Environment *env, vrnlp *lp, double *x, int *fits, double *z, int *undecided) {
  *fits = 0;
  // Until a solve proves the fixed part empty (or its one point failing),
  // a point not found is a point not judged.
  bool proven = false;
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  const double e = env->mip_params->epint;
  int *index = mem_alloc_n<int>(env, std::max(n, 1));
  double *value = mem_alloc_n<double>(env, std::max(n, 1));
  char *letter = mem_alloc_n<char>(env, std::max(n, 1));
  double *point = mem_alloc_n<double>(env, std::max(n, 1));
  int st = index && value && letter && point ? 0 : VRNERR_NO_MEMORY;
  // The integer columns at their roundings; one beyond the integrality
  // tolerance is no integer point to repair.
  int count = 0;
  bool integral = true;
  for (int j = 0; !st && j < n && integral; ++j) {
    if (!d->ctype || !integer_type(d->ctype[j])) continue;
    const double r = std::round(x[j]);
    integral = std::fabs(x[j] - r) <= e;
    index[count] = j;
    value[count] = r;
    letter[count++] = 'B';
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n));
  // In a sub-MIP whose every integer column its own bounds hold at the
  // rounding already (the search of a repair is one), the copy would be lp
  // itself: its MIP solve would meet the same refused points and ask for the
  // same repair again, one solve inside the other without end (630 deep, past
  // the stack, on an MIQCP whose node QCPs' points its check refused).  The
  // point stays undecided there; the repair of the search above it stands.
  bool already_fixed = env->sub_mip_depth > 0;
  for (int k = 0; !st && k < count && already_fixed; ++k)
    already_fixed = d->lb[index[k]] == value[k] && d->ub[index[k]] == value[k];
  clk_charge(env_counter(env), static_cast<uint64_t>(count));
  Environment *child = nullptr;
  vrnlp *copy = nullptr;
  // Whether point holds the completed rounding to check.
  bool completed = false;
  if (!st && integral && count == n) {
    // No continuous column: the rounding is the only point there is.
    completed = true;
  } else if (!st && integral && !(already_fixed && !fixed_part_is_lp(lp))) {
    child = mip_create_sub_env(env, MIP_SUB_ENV_COPY, &st);
    if (!child && !st) st = VRNERR_NO_MEMORY;
  }
  if (child) {
    copy = lp_clone_problem(child, lp, &st);
    if (!copy && !st) st = VRNERR_NO_MEMORY;
  }
  if (copy) {
    if (count > 0) st = lp_chg_bounds(child, copy, count, index, letter, value);
    if (!st && fixed_part_is_lp(lp)) {
      st = mip_change_problem_type(child, copy, LP_PROB_LP, nullptr);
      // The LP from the point itself, its integer columns at their roundings:
      // the continuous values it holds are close to a completion.
      if (!st) {
        std::memcpy(point, x, sizeof(double) * static_cast<size_t>(n));
        for (int k = 0; k < count; ++k) point[index[k]] = value[k];
        st = lp_copy_start(child, copy, nullptr, nullptr, point, nullptr, nullptr, nullptr);
      }
      if (!st) {
        child->lp_params->advind = 1;
        st = opt_primal_internal(child, copy, nullptr);
      }
      const int stat = lp_get_stat(copy);
      // An optimum the LP found with unscaled infeasibilities is checked on lp
      // like any other.
      if (!st && (stat == VRN_STAT_OPTIMAL || stat == VRN_STAT_OPTIMAL_INFEAS)) {
        st = lp_get_x(child, copy, point, 0, n - 1);
        completed = st == 0;
      }
      proven = !st && stat == VRN_STAT_INFEASIBLE;
    } else if (!st) {
      // The copy keeps its indicators, SOS sets, general constraints,
      // semi-continuous columns and quadratic terms, its integer columns
      // fixed, and is solved as a MIP within a small node limit.  Any point
      // it finds is checked on lp below, so a solve that fails (a Q that is
      // not convex among them) only leaves the point refused.  The caller's
      // solution limit would stop it at its first point.
      child->mip_params->nodelim = kRepairNodeLimit;
      st = prm_set_long(child, VRN_PARAM_INTSOLLIM, VRN_BIGLONG);
      SubSolveResult res{};
      if (!st) {
        st = mip_sub_solve(child, copy, MIP_SUB_SOLVE_MIP, &res);
        if (st != VRNERR_NO_MEMORY) st = 0;
      }
      if (!st && res.has_value) completed = lp_get_x(child, copy, point, 0, n - 1) == 0;
      proven = !st && !res.has_value && res.stat == MIPST_INFEASIBLE;
    }
  }
  if (completed) {
    for (int k = 0; k < count; ++k) point[index[k]] = value[k];
    st = holds_on(env, lp, point, fits);
    // Without continuous columns the rounding is the only point there is:
    // its check judges it.  A solve's point that fails the check (its
    // tolerances are not the check's) judges nothing.
    if (!st && count == n) proven = true;
    if (!st && *fits) {
      std::memcpy(x, point, sizeof(double) * static_cast<size_t>(n));
      if (z) *z = sense_of(lp) * pre_compute_objective_value(lp, x, env_counter(env));
    }
  }
  if (undecided) *undecided = !st && !*fits && !proven ? 1 : 0;
  if (copy) lp_free_problem(child, &copy);
  mip_free_sub_env(env, &child);
  mem_free(env->allocator, &index);
  mem_free(env->allocator, &value);
  mem_free(env->allocator, &letter);
  mem_free(env->allocator, &point);
  return st;
}

int post_uncrush_settled_mip(Environment *env, vrnlp *lp, const double *prex, double *x, int *fits, double *z) {
  *fits = 0;
  int moved = 0;
  int st = prex ? uncrush_rounded(env, lp, prex, x, fits, z, &moved) : 0;
  if (st || *fits) return st;
  if (moved) return post_repair_rounded_mip(env, lp, x, fits, z);
  return post_uncrush_checked_mip(env, lp, prex, x, fits, z);
}

int post_round_point_mip(Environment *env, vrnlp *lp, const double *x, double *rounded, int *moved, int *holds) {
  *moved = 0;
  *holds = 0;
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  std::memcpy(rounded, x, sizeof(double) * static_cast<size_t>(n));
  if (!d->ctype) return 0;
  const double e = env->mip_params->epint;
  for (int j = 0; j < n; ++j) {
    if (!integer_type(d->ctype[j])) continue;
    const double r = std::round(rounded[j]);
    if (r != rounded[j] && std::fabs(rounded[j] - r) <= e) {
      rounded[j] = r;
      ++*moved;
    }
  }
  // A point without noise costs its caller nothing: its course stays.
  if (!*moved) return 0;
  clk_charge(env_counter(env), static_cast<uint64_t>(n));
  return holds_on(env, lp, rounded, holds);
}

int post_settle_point_mip(Environment *env, vrnlp *lp, double *x, int *fits, double *z, int *changed) {
  *fits = 1;
  *changed = 0;
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  if (!d->ctype || n == 0) return 0;
  double *rounded = mem_alloc_n<double>(env, n);
  if (!rounded) return VRNERR_NO_MEMORY;
  int moved = 0, holds = 0;
  int st = post_round_point_mip(env, lp, x, rounded, &moved, &holds);
  bool mixed = false;
  for (int j = 0; j < n && !mixed; ++j) mixed = !integer_type(d->ctype[j]);
  if (!st && moved && !holds && mixed) st = post_repair_rounded_mip(env, lp, rounded, &holds, nullptr);
  if (!st && moved) {
    if (holds) {
      std::memcpy(x, rounded, sizeof(double) * static_cast<size_t>(n));
      if (z) *z = sense_of(lp) * pre_compute_objective_value(lp, x, env_counter(env));
      *changed = 1;
    } else {
      *fits = 0;
    }
  }
  mem_free(env->allocator, &rounded);
  return st;
}
