// plan: the part of presolve set-up that decides how the quadratic parts
// of a problem are carried, before the working copy is sized.
//
// Quadratic constraints are planned and sized by their reformulation (rows,
// columns and nonzeros it adds), with column bounds tightened by basic
// presolve for a mixed-integer problem.  A quadratic objective is:
//   - kept as a matrix: a MIQP for an optimality target of 0 or 1 (the
//     search handles Q itself), a convex Q for the simplex methods (hidden
//     1126 at most 1) or the barrier (1126 at 0), a nonconvex Q that vanishes
//     once fixed columns are out, or a nonconvex continuous QP for a local
//     optimum (target 2) by the barrier (1126 at most 1);
//   - rewritten through its Cholesky factor (convex, 1126 above those),
//     unless the factor's zero pivots left out more of Q than its rounding
//     (the matrix is then kept);
//   - rewritten through an indefinite decomposition or linearized with
//     product columns (nonconvex, target 3 for a MIQP, by hidden parameter
//     4012 or the factor's statistics; target 2 for a continuous QP with 1126
//     at 2);
//   - refused otherwise: "Q in 'objective' is not positive semi-definite"
//     (-5002), with a hint naming the optimality targets that allow it, or
//     3003 for a continuous QP with target 3.
// A separable Q is always kept per column.
#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/quadratic/plan.h"
#include "presolve/quadratic/quadratic.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "chol/chol.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

PresolveQpServices pre_qp_services = {};

namespace {

// The QP optimizer's factor of Q and convexity test (a build without them
// has nothing to factor and reads Q as convex).
int factor_q(Environment *env, vrnlp *lp) {
  return pre_qp_services.factor_q ? pre_qp_services.factor_q(env, lp->qp, lp->data->objsen) : 0;
}
int check_q_convex(const vrnlp *lp, int strict, WorkCounter *counter) {
  return pre_qp_services.check_q_convex ? pre_qp_services.check_q_convex(lp, strict, counter) : 1;
}
void qp_q_summary(const vrnlp *lp, QpSummary *out) {
  if (pre_qp_services.q_summary) {
    pre_qp_services.q_summary(lp, out);
    return;
  }
  std::memset(out, 0, sizeof *out);
  out->separable = 1;
}

constexpr int64_t kMaxCount = 2147483647;  // rows and columns of the working copy
// The most a factor of Q may leave out of Q, relative to Q's unit, and still
// stand for Q in the rewritten objective: well above the rounding of a
// factorization, well below the factor's zero level.
constexpr double kExactFactorLevel = 1e-9;
constexpr int kMaskBoundsForPlanner = 53;  // bit of hidden 2189: no basic presolve for the planner

// Adds n to a row or column total; false when it would pass kMaxCount.
bool grow_count(int64_t *total, int64_t n) {
  if (n < 0 || n > kMaxCount - *total) return false;
  *total += n;
  return true;
}

// Adds n to a nonzero total; false on overflow.
bool grow_nonzeros(int64_t *total, int64_t n) {
  if (n < 0 || n > INT64_MAX - *total) return false;
  *total += n;
  return true;
}

void print(Environment *env, int channel, const char *text) {
  if (env->channel_ptr[channel]) msg_printf(env, env->channel_ptr[channel], "%s", text);
}

// The error line of 5002 for the objective; the status, already printed.
int refuse_nonconvex(Environment *env) {
  if (env->channel_ptr[0]) msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_Q_NOT_POS_DEF), "objective");
  return -VRNERR_Q_NOT_POS_DEF;
}

// Quadratic constraints: the reformulation planned and sized.
int plan_quadratic_constraints(Environment *env, vrnlp *lp, PresolveRecord *rec, PresolveQuadPlan *plan,
                               PresolveSetupTotals *totals) {
  LpParams *P = env->lp_params;
  const bool mip = lp_is_mip(lp);
  const bool primal = (P->reduce & 1) != 0;
  plan->num_qconstrs = qc_get_num_qconstrs(env, lp);
  // A problem with quadratic constraints is typed QCP whether or not it has Q.
  plan->qcp_has_q = qp_get_num_qpnz(env, lp, nullptr) > 0;
  const int psd = primal && mip ? env->qp_params->qpmakepsdind : 0;
  if (plan->num_qconstrs == 0 && !plan->qcp_has_q) return 0;
  const int n = lp->data->ncols;
  bool have_bounds = false;
  if (mip && primal && P->preind) {
    plan->bound_lb = mem_alloc_n<double>(env, n > 0 ? n : 1);
    plan->bound_ub = mem_alloc_n<double>(env, n > 0 ? n : 1);
    if (!plan->bound_lb || !plan->bound_ub) return VRNERR_NO_MEMORY;
    int st = lp_prepare_query(env, lp);
    if (st) return st;
    const bool masked = env->mip_params && ((env->mip_params->reduction_mask_mip >> kMaskBoundsForPlanner) & 1);
    // Bounds that basic presolve could not tighten are not passed on.
    if (!masked) have_bounds = pre_basic_presolve(env, lp, plan->bound_lb, plan->bound_ub, nullptr) == 0;
  }
  const double *lb = have_bounds ? plan->bound_lb : nullptr, *ub = have_bounds ? plan->bound_ub : nullptr;
  // Without the quadratic-constraint optimizer nothing is analysed.
  if (!pre_qc_services.build_cone_analysis) return 0;
  // A stop the termination poll asked for while a constraint's form was
  // factored ends the presolve as any of its own stops does.
  int st = pre_qc_services.build_cone_analysis(env, lp, plan->qcp_has_q, plan->num_qconstrs, n, &plan->reform,
                                               primal ? 1 : 0, lb, ub, rec);
  if (st) return pre_status_to_presolve_error(st);
  if (pre_qc_services.classify_cone_entries && plan->reform)
    st = pre_qc_services.classify_cone_entries(env, lp, lb, ub, psd, plan->reform, rec, &plan->qcp_has_q);
  if (st) return pre_status_to_presolve_error(st);
  if (!plan->reform) return 0;
  if (!grow_count(&totals->rows, plan->reform->added_rows) || !grow_count(&totals->cols, plan->reform->added_cols))
    return VRNERR_LIMITS_TOO_BIG;
  totals->qc_nz = plan->reform->added_nz;
  return 0;
}

// The quadratic objective: its checks and the form it takes.
int plan_quadratic_objective(Environment *env, vrnlp *lp, int method, PresolveQuadPlan *plan,
                             PresolveSetupTotals *totals) {
  LpParams *P = env->lp_params;
  const int T = P->optimalitytarget, blockP = env->qp_params->qp_reformulation, N = P->forbid_nonconvex;
  const int bardisplay = env->bar_params->bardisplay;
  const bool simplex = method == 1 || method == 2, mip = lp_is_mip(lp);
  WorkCounter *counter = env_counter(env);
  QpSummary qs;
  qp_q_summary(lp, &qs);
  bool keep_matrix = false;
  if (N == 0 && mip && (T == 0 || T == 1)) {
    keep_matrix = true;
  } else {
    if (!qs.separable && !qs.has_factor) {
      // A factorization that meets a negative pivot (5002) still leaves its
      // factor: the convexity test below reads it.
      int st = pre_status_to_presolve_error(factor_q(env, lp));
      if (st && st != VRNERR_Q_NOT_POS_DEF && st != -VRNERR_Q_NOT_POS_DEF) return st;
      qp_q_summary(lp, &qs);
    }
    plan->q_strict = mip || simplex;
    plan->q_convex = check_q_convex(lp, plan->q_strict, counter);
    const bool vanishes = (P->reduce & 1) && qp_quad_terms_fixed(lp, counter);
    // Q is rewritten through its factor only where L·D·Lᵀ is Q: a factor
    // whose zero pivots left out entries above the rounding of Q (a singular
    // Q whose small pivots lie at the factor's zero level) would have the
    // optimizer solve another problem.
    const bool exact_factor = !qs.has_factor || qs.factor_dropped <= kExactFactorLevel;
    if (plan->q_convex) {
      if (mip || simplex) {
        if (blockP <= 1 || !exact_factor) keep_matrix = true;
        else plan->q_by_factor = 1;
      } else {
        if (bardisplay != 0 && !vanishes && !qs.separable && qs.has_factor && qs.factor_min_perturbation < -1e-10 &&
            env->channel_ptr[1])
          msg_printf(env, env->channel_ptr[1], "\nWarning:  diagonal perturbation of %.1e required to create PSD Q.\n\n",
                     -qs.factor_min_perturbation);
        if (blockP <= 0 || !exact_factor) keep_matrix = true;
        else plan->q_by_factor = 1;
      }
    } else {
      if (N) return refuse_nonconvex(env);
      if (vanishes) {
        keep_matrix = true;
      } else if (T == 3) {
        if (!mip) return VRNERR_NOT_MIP;
        const int lin = env->qp_params->qtolinind;
        if (lin == 1) {
          plan->q_linearize = 1;
        } else if (lin == 0) {
          plan->q_by_indefinite = 1;
        } else {
          const double k = qs.has_factor ? qs.factor_pivot_stat : lp->data->ncols + 3;
          const double mv = qs.has_factor ? qs.factor_min_perturbation : -1e10;
          if (k < 3 || mv > -1e-6 || 0.05 * qs.quad_cols > k) plan->q_by_indefinite = 1;
          else plan->q_linearize = 1;
        }
      } else if (simplex || T != 2) {
        int st = refuse_nonconvex(env);
        print(env, 1,
              mip ? "MIQP with an indefinite objective can be solved\nto global optimality with optimality target 3\n"
                  : "QP with an indefinite objective can be solved\nto local optimality with optimality target 2,\n"
                    "or to global optimality with optimality target 3\n");
        return st;
      } else if (mip) {
        return refuse_nonconvex(env);
      } else if (blockP <= 1) {
        keep_matrix = true;
      } else {
        plan->q_by_indefinite = 1;
      }
      if (bardisplay >= 1) print(env, 2, "Note: Q in objective is not positive semi-definite.\n");
    }
  }
  if (qs.separable) {
    keep_matrix = false;
    plan->q_by_factor = plan->q_by_indefinite = plan->q_linearize = 0;
  } else if (plan->q_by_factor) {
    if (!grow_count(&totals->rows, qs.factor_dim) || !grow_count(&totals->cols, qs.factor_dim) ||
        !grow_nonzeros(&totals->extra_nz, static_cast<int64_t>(qs.factor_dim)) ||
        !grow_nonzeros(&totals->extra_nz, qs.factor_nz))
      return VRNERR_LIMITS_TOO_BIG;
  } else if (plan->q_by_indefinite) {
    // The factorization runs without the barrier display.
    const int saved = env->bar_params->bardisplay;
    env->bar_params->bardisplay = 0;
    int st = chol_refactor_q_for_presolve(env, lp);
    env->bar_params->bardisplay = saved;
    if (st) return st;
    // v 2×2 pivots, w negative 1×1 pivots, c positions and nz entries of the factor.
    int v = 0, w = 0, c = 0;
    int64_t nz = 0;
    if (AugmentedFactor *f = lp->qp ? lp->qp->augmented : nullptr) {
      chol_count_factor_entries(f, counter, &v, &w);
      c = f->dim;
      nz = f->entry_total;
    }
    if (!grow_count(&totals->rows, static_cast<int64_t>(c) + 2 * static_cast<int64_t>(v)) ||
        !grow_count(&totals->cols, static_cast<int64_t>(c) + 3 * static_cast<int64_t>(v) + w) ||
        !grow_nonzeros(&totals->extra_nz, nz) ||
        !grow_nonzeros(&totals->extra_nz, static_cast<int64_t>(c) + 6 * static_cast<int64_t>(v)))
      return VRNERR_LIMITS_TOO_BIG;
  } else if (!keep_matrix && !plan->q_convex) {
    // Linearized: room for the product columns of the negative diagonal.
    if (!grow_count(&totals->cols, qs.neg_diag_cols)) return VRNERR_LIMITS_TOO_BIG;
  }
  plan->q_keep_matrix = keep_matrix ? 1 : 0;
  plan->q_nonzeros = qp_get_num_qpnz(env, lp, nullptr);
  return 0;
}

}  // namespace

int pre_plan_quadratic_parts(Environment *env, vrnlp *lp, PresolveRecord *rec, int method, PresolveQuadPlan *plan,
                             PresolveSetupTotals *totals) {
  std::memset(plan, 0, sizeof *plan);
  // Duals of quadratic constraints: asked for a continuous problem that has some.
  plan->qc_duals = lp_is_mip(lp) ? 0 : env->qp_params->calcqcpduals;
  int st = 0;
  if (lp_is_qcp(lp)) st = plan_quadratic_constraints(env, lp, rec, plan, totals);
  if (!lp_is_qcp(lp) || plan->num_qconstrs == 0) plan->qc_duals = 0;
  plan->no_qc_duals = plan->qc_duals == 0;
  if (!st && lp_is_qp(lp)) st = plan_quadratic_objective(env, lp, method, plan, totals);
  clk_charge(env_counter(env), 8u);
  return st;
}

void pre_free_quadratic_plan(Environment *env, PresolveQuadPlan *plan) {
  mem_free(env->allocator, &plan->bound_lb);
  mem_free(env->allocator, &plan->bound_ub);
  if (plan->reform && pre_qc_services.free_cone_analysis) pre_qc_services.free_cone_analysis(env, &plan->reform);
}
