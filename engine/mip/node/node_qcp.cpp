// node_qcp: the solve of a node's QCP relaxation and the check of a candidate
// against the cones with its repair (see node_qcp.h).
#include "mip/node/node_qcp.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "mip/node/solve.h"
#include "mip/records/best_bound.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

namespace {

std::atomic<NodeQcpSolveHook> g_node_qcp_solve_hook{nullptr};

// The settings a node-QCP solve runs under, made on the solving thread's own
// environment and put back when the guard ends: no advanced start, presolve
// and the aggregator on, primal reductions on, the barrier's second
// right-hand-side choice and dense mode as the cone barrier wants them.  The
// convergence tolerance may be tightened for a retry (tighten) and is put back
// with the rest, as is hidden parameter 1017 (dense pricing recomputation),
// which the node step around the solve may change.
class NodeQcpOverrides {
 public:
  explicit NodeQcpOverrides(Environment *env)
      : env_(env), lp_(*env->lp_params), bar_(*env->bar_params) {
    LpParams *p = env->lp_params;
    BarrierParams *b = env->bar_params;
    p->advind = 0;
    p->preind = 1;
    p->reduce |= 1;
    p->aggind = 1;
    b->second_rhs_choice = 1;
    b->bar_dense_mode = 3;
  }
  ~NodeQcpOverrides() {
    LpParams *p = env_->lp_params;
    BarrierParams *b = env_->bar_params;
    p->advind = lp_.advind;
    p->preind = lp_.preind;
    p->reduce = lp_.reduce;
    p->aggind = lp_.aggind;
    p->pi_dense_recompute = lp_.pi_dense_recompute;
    b->second_rhs_choice = bar_.second_rhs_choice;
    b->bar_dense_mode = bar_.bar_dense_mode;
    b->barqcpepcomp = bar_.barqcpepcomp;
  }
  NodeQcpOverrides(const NodeQcpOverrides &) = delete;
  NodeQcpOverrides &operator=(const NodeQcpOverrides &) = delete;
  double saved_tolerance() const { return bar_.barqcpepcomp; }
  void tighten() {
    const double t = bar_.barqcpepcomp;
    env_->bar_params->barqcpepcomp = t > 1e-11 ? std::max(t / 100, 1e-11) : 1e-12;
  }
  // After tighten: the tolerance a tenth of the saved one (at least 1e-12)
  // when that lies above the tightened one; false when it does not.
  bool loosen_tightened() {
    const double between = std::max(bar_.barqcpepcomp / 10, 1e-12);
    if (between <= env_->bar_params->barqcpepcomp) return false;
    env_->bar_params->barqcpepcomp = between;
    return true;
  }

 private:
  Environment *env_;
  LpParamValues lp_;
  BarrierParamValues bar_;
};

// Copies node_lp's bounds (unscaled) of q's columns into q; with ctype, the
// integer columns are fixed at x (rounded to the nearest integer within
// VRN_PARAM_EPINT).  *all_fixed whether every integer column has equal bounds.
int load_bounds(Environment *env, vrnlp *node_lp, vrnlp *q, const char *ctype, const double *x, bool *all_fixed) {
  const int n = q->data->ncols;
  double *lb = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(n));
  int *ind = mem_alloc_n<int>(env, n);
  char *letters = mem_alloc_n<char>(env, 2 * static_cast<int64_t>(n));
  int st = lb && ind && letters ? 0 : VRNERR_NO_MEMORY;
  double *ub = lb ? lb + n : nullptr;
  if (!st) {
    for (int j = 0; j < n; ++j) ind[j] = j, letters[j] = 'L', letters[n + j] = 'U';
    st = lp_get_lb(env, node_lp, lb, 0, n - 1);
  }
  if (!st) st = lp_get_ub(env, node_lp, ub, 0, n - 1);
  if (!st) {
    const double epint = env->mip_params->epint;
    *all_fixed = true;
    for (int j = 0; ctype && j < n; ++j) {
      if (ctype[j] != 'B' && ctype[j] != 'I') continue;
      if (x) {
        const double r = std::round(x[j]);
        lb[j] = ub[j] = std::fabs(x[j] - r) <= epint ? r : x[j];
      } else if (ub[j] - lb[j] > 1e-10) {
        *all_fixed = false;
      }
    }
  }
  if (!st) st = lp_chg_bounds(env, q, n, ind, letters, lb);
  if (!st) st = lp_chg_bounds(env, q, n, ind, letters + n, ub);
  mem_free(env->allocator, &lb);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &letters);
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n));
  return st;
}

// One barrier solve of q, under limit_ticks when it is positive (counted from
// the solve's start; the run's own limits still hold).
int barrier_solve(Environment *env, MipObject *mip, MipHolder *holder, const char *ctype, vrnlp *q, double limit_ticks,
                  double *objective, double *x) {
  if (NodeQcpSolveHook hook = g_node_qcp_solve_hook.load(std::memory_order_acquire)) hook();
  NodeLpFailure failure;
  mip_reset_lp_failure(&failure);
  int64_t its = 0, work = 0;
  q->solnstat = 0;
  const bool limited = limit_ticks > 0 && limit_ticks < env->lp_params->dettilim;
  int st = limited ? env_push_limits_with(env, 1e75, limit_ticks) : 0;
  if (st) return st;
  st = mip_solve_node_lp(env, mip, q, holder, nullptr, ctype, 4, &failure, &its, &work, objective, x);
  if (limited) env_pop_limits(env);
  return st;
}

// The guarded solve of q with a retry at a tighter convergence tolerance when
// the barrier ended at its best numerical point, or optimal with a quadratic
// constraint or a row broken by more than VRN_PARAM_EPRHS; a retry that ends
// at its best numerical point is followed by a solve at a tenth of the saved
// tolerance.  *objective 1e75
// unless q ends optimal or at its best point.
int solve_guarded(Environment *env, MipObject *mip, MipHolder *holder, const char *ctype, vrnlp *q, double limit_ticks,
                  double *objective, double *x) {
  NodeQcpOverrides guard(env);
  double z = 1e75;
  int st = barrier_solve(env, mip, holder, ctype, q, limit_ticks, &z, x);
  if (!st && guard.saved_tolerance() > 1e-12) {
    bool retry = q->solnstat == VRN_STAT_NUM_BEST;
    if (!retry && lp_is_optimal(q)) {
      const double eprhs = env->lp_params->eprhs;
      double qc = 0, primal = 0;
      st = lp_get_quality(env, q, &qc, VRN_MAX_QCSLACK_INFEAS, x);
      if (!st) st = lp_get_quality(env, q, &primal, VRN_MAX_PRIMAL_INFEAS, x);
      retry = !st && (qc > eprhs || primal > eprhs);
    }
    if (retry) {
      guard.tighten();
      st = barrier_solve(env, mip, holder, ctype, q, limit_ticks, &z, x);
      // The barrier can stall short of the tightened tolerance (its primal
      // infeasibility stops falling) and end at its best numerical point,
      // which would leave a node with every integer fixed without a verdict
      // although the first solve was close to its optimum: one more solve
      // at the tolerance between the two.
      if (!st && q->solnstat == VRN_STAT_NUM_BEST && guard.loosen_tightened())
        st = barrier_solve(env, mip, holder, ctype, q, limit_ticks, &z, x);
    }
  }
  *objective = !st && (lp_is_optimal(q) || q->solnstat == VRN_STAT_NUM_BEST) ? z : 1e75;
  return st;
}

}  // namespace

int qc_load_node_qcp_rows(Environment *env, MipObject *mip, vrnlp *q, int user_cuts_only) {
  if (!mip || !q) return 0;
  int st = lp_prepare_query(env, q);
  if (st) return st;
  // The node QCP was made without the disaggregated cones' rows.
  const int base = qc_disagg_rows_without(q, mip->transformed_rows), m = q->data->nrows;
  if (base <= 0 || base > m) return 0;
  if (m > base) st = lp_del_rows(env, q, base, m - 1);
  if (st) return st;
  uint8_t take[CUT_TYPE_COUNT];
  for (int t = 0; t < CUT_TYPE_COUNT; ++t)
    take[t] = user_cuts_only ? (t == CUT_USER || t == CUT_TABLE) : t != CUT_CONE;
  return cut_append_active_cuts(env, mip->transformed_cuts, q, take);
}

void qc_set_node_qcp_solve_hook(NodeQcpSolveHook hook) {
  g_node_qcp_solve_hook.store(hook, std::memory_order_release);
}

int qc_solve_node_qcp(Environment *env, MipObject *mip, MipHolder *holder, const char *ctype, vrnlp *node_lp,
                      double *x, double *objective, int *status) {
  *objective = 1e75;
  *status = 0;
  vrnlp *q = node_lp->node_qcp;
  if (!q) return 0;
  const int n = q->data->ncols;
  if (n <= 0) return 0;
  bool all_fixed = true;
  int st = load_bounds(env, node_lp, q, ctype, nullptr, &all_fixed);
  if (st) return st;
  // A node with integer columns still free gets a work limit: five times the
  // root's work, and at least 1e8 units; a node with every integer fixed is
  // solved to the end.
  double limit = -1;
  if (!all_fixed) {
    const uint64_t root = static_cast<uint64_t>(std::max<int64_t>(mip->timing_words[2], 0));
    limit = std::max(5 * clk_ticks_from_units(root), clk_ticks_from_units(100000000));
  }
  // The search's cuts hold at every solution of the node: they tighten its
  // relaxation (with every integer fixed only the user's own cuts).
  st = qc_load_node_qcp_rows(env, mip, q, all_fixed ? 1 : 0);
  if (st) return st;
  double z = 1e75;
  st = solve_guarded(env, mip, holder, ctype, q, limit, &z, x);
  if (st) return st;
  *status = q->solnstat;
  if (lp_is_optimal(q)) *objective = z;
  return 0;
}

int qc_check_candidate_cones(Environment *env, MipObject *mip, MipHolder *holder, const char *ctype, vrnlp *node_lp,
                             double *x, double *objective, int *rejected, int *accepted, int *unchanged) {
  *rejected = 0;
  *objective = 1e75;
  vrnlp *q = node_lp->node_qcp;
  if (!q || !q->qconstrs || qc_point_satisfies_cones(env, node_lp, x)) {
    *accepted = 1;
    *unchanged = 1;
    return 0;
  }
  *accepted = 0;
  *unchanged = 0;
  bool all_fixed = true;
  int st = load_bounds(env, node_lp, q, ctype, x, &all_fixed);
  if (st) return st;
  const double bound = mip && mip->best_bound ? mip_best_bound(mip->best_bound) : -1e75;
  st = qc_load_node_qcp_rows(env, mip, q, 1);
  if (st) return st;
  double z = 1e75;
  st = solve_guarded(env, mip, holder, ctype, q, -1, &z, x);
  if (st) return st;
  switch (q->solnstat) {
    case VRN_STAT_OPTIMAL:
      *objective = z;
      // An optimum below the best bound is numerically doubtful.
      *rejected = z < bound - (std::fabs(bound) + 0.01) * 1e-4 ? 1 : 0;
      *accepted = *rejected ? 0 : 1;
      return 0;
    case VRN_STAT_NUM_BEST: *objective = z; return 0;
    case VRN_STAT_INFEASIBLE: return 0;
    case VRN_STAT_ABORT_TIME_LIM: *rejected = 1; return VRNMIP_TIME_LIM_INFEAS;
    case VRN_STAT_ABORT_DETTIME_LIM: *rejected = 1; return VRNMIP_DETTIME_LIM_INFEAS;
    case VRN_STAT_ABORT_USER: *rejected = 1; return VRNMIP_ABORT_INFEAS;
    default: *rejected = 1; return 0;
  }
}
