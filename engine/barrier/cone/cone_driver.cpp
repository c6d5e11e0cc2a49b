// The cone barrier's driver: a continuous problem with quadratic constraints
// (in second-order-cone form) solved by the cone iteration inside the LP
// barrier's workspace, with its ordering, symbolic analysis, supernodal factor
// and row-wise copy.  The driver prepares the workspace (new, or the one a
// run stopped at a limit left cached on the problem), runs the iteration,
// maps the result back to the problem's row order and stores it in the
// problem's SolutionInfo.
//
// The workspace stays cached when a run stopped on the iteration limit, the
// time limit, the deterministic-time limit or a user abort after at least one
// iteration (an iteration-limit stop whose best iterate is feasible reports
// status 6 and is cached all the same); the next call continues the
// iteration count from there, without a new log header.  Every other outcome
// frees it.  Whenever a solution status is stored, an iterate is copied into
// the SolutionInfo (the start point after a stop before the first
// iteration).
#include <cmath>

#include "barrier/barrier.h"
#include "barrier/cone/cone.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

namespace {

// Whether some column has an upper bound below 1e20.
bool has_finite_upper_bound(const BarrierProblemData *d, WorkCounter *ctr) {
  int64_t j = 0;
  while (j < d->num_cols && d->ub[j] >= 1e20) ++j;
  clk_charge(ctr, static_cast<uint64_t>(j) + 1u);
  return j < d->num_cols;
}

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

inline bool mode2(const BarrierWorkspace *ws) { return ws->dense && ws->dense->dense_mode == 2; }

// The membership of every column: its own index, or −head − 1 in a cone.
void fill_membership(BarrierWorkspace *ws, WorkCounter *ctr) {
  const BarrierProblemData *d = ws->data;
  int32_t *mo = ws->state->cone->member_of;
  for (int32_t j = 0; j < d->num_cols; ++j) mo[j] = j;
  int64_t members = 0;
  for (int32_t k = 0; k < d->num_cones; ++k) {
    const int32_t h = d->cone_ind[d->cone_beg[k]];
    for (int64_t q = d->cone_beg[k]; q < d->cone_beg[k + 1]; ++q) mo[d->cone_ind[q]] = -h - 1;
    members += d->cone_beg[k + 1] - d->cone_beg[k];
  }
  clk_charge(ctr, u64(d->num_cols) + 2 * u64(members));
}

// The iterate in the problem's row order and divided by τ, into the arrays.
void store_iterate(Environment *env, BarrierWorkspace *ws, SolutionInfo *si, bool *in_factor_order,
                   bool *homogeneous, int32_t *work) {
  WorkCounter *ctr = env_counter(env);
  SupernodalFactor *f = ws->factor;
  const int32_t m = ws->data->num_rows;
  if (*in_factor_order) {
    bar_invert_permutation(env, f->perm, m, f->iperm);
    bar_renumber_iterate_rows(ws, ws->iterate, f->iperm, work, ctr);
    bar_invert_permutation(env, f->iperm, m, f->perm);
    *in_factor_order = false;
  }
  if (*homogeneous) {
    if (ws->iterate->tau != 0.0) qc_scale_iterate(ws, 1);
    *homogeneous = false;
  }
  qc_copy_solution_out(ws->data, ws->iterate, si->x, si->slack, si->dj, si->pi);
  clk_charge(ctr, 2 * u64(int64_t{ws->data->num_cols} + m));
}

}  // namespace

void qc_copy_solution_out(const BarrierProblemData *d, const BarrierIterate *it, double *x, double *slack,
                          double *dj, double *pi) {
  const int32_t n = d->num_cols, m = d->num_rows;
  for (int32_t j = 0; j < n; ++j) x[j] = it->x[j];
  for (int32_t i = 0; i < m; ++i) slack[i] = it->x[n + i];
  for (int32_t j = 0; j < n; ++j) dj[j] = it->z[j];
  for (int32_t i = 0; i < m; ++i) pi[i] = it->y[i];
}

double qc_scale_iterate(BarrierWorkspace *ws, int inverse) {
  BarrierIterate *it = ws->iterate;
  const int64_t n = ws->data->num_cols, m = ws->data->num_rows;
  const double f = inverse ? 1.0 / it->tau : it->tau;
  for (int64_t i = 0; i < n + m; ++i) it->x[i] *= f;
  for (int64_t i = 0; i < m; ++i) it->y[i] *= f;
  for (int64_t j = 0; j < n; ++j) it->z[j] *= f;
  if (ws->state && ws->state->run_env) clk_charge(env_counter(ws->state->run_env), 2 * u64(2 * n + 2 * m));
  return f;
}

int qc_optimize_barrier(Environment *env, vrnlp *lp_in) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  vrnlp *lp = lp_in;
  if (!lp_in || !lp_resolve_fixed(lp_in, &lp) || !lp) return VRNERR_NO_PROBLEM;
  if (const int q = lp_prepare_query(env, lp)) return q;
  if (lp_is_mip(lp)) return VRNERR_NOT_FOR_MIP;
  WorkCounter *ctr = env_counter(env);

  // 2. The run's set-up on the problem.
  lp_unscale_temporarily(env, lp);
  if (env->lp_params->advind == 0) bar_release_problem_workspace(env, lp);
  lp_invalidate(env, lp, 40, ctr);
  int status = lp_init_solution_info(env, lp, 4);
  if (status) return status;
  SolutionInfo *si = lp->solinfo;
  si->barrier_flag = 0;
  si->objval = 0.0;
  si->barrier_itcnt = 0;
  si->pfeas = si->dfeas = 0;

  const int32_t m = lp->data->nrows;
  int32_t *row_work = mem_alloc_n<int32_t>(env, m > 0 ? m : 1);
  if (!row_work) return VRNERR_NO_MEMORY;

  // 3. Warm (a cached cone workspace) or cold.
  auto *ws = static_cast<BarrierWorkspace *>(lp->barrier_ws);
  if (ws && !(ws->state && ws->state->cone && ws->iterate && ws->factor)) {
    bar_release_problem_workspace(env, lp);
    ws = nullptr;
  }
  const bool warm = ws != nullptr;
  bool senses_set = false, rows_permuted = false, in_factor_order = false, homogeneous = false;
  bool retain = false, copied = false, iterated = false;
  double objval = 0.0;
  int pfeas = 0, dfeas = 0;
  int64_t iterations = 0;
  do {
    if (warm) {
      ws->state->run_env = env;
      if ((status = bar_refresh_problem_data(env, lp, ws->data, 0))) break;
      if (ws->state->self_dual) {
        qc_scale_iterate(ws, 0);
        homogeneous = true;
      }
    } else {
      ws = bar_create_workspace(env, lp, &status);
      if (status) break;
    }
    // Every column runs as nonnegative (ordinary columns, heads, slacks) or
    // free (cone bodies); a finite upper bound (a range column of a ranged
    // row among them) would be dropped and the answer would belong to a
    // larger problem, so such a problem is refused.
    if (has_finite_upper_bound(ws->data, ctr)) {
      status = VRNERR_NOT_FOR_QCP;
      break;
    }
    // 4.
    if ((status = env_check_termination(env))) break;
    // 5. Cone mode; ranged rows run as equality rows with their slack column.
    ws->data->cone_mode = 2;
    bar_set_ranged_row_senses(ws, 'E', ctr);
    senses_set = true;
    const int32_t threads = ws->data->threads;
    // 6. Cold: row copy, dense columns, factor, ordering.
    if (!warm) {
      if ((status = bar_create_row_copy(env, ws))) break;
      bar_fill_row_copy(ws->data, ctr);
      if ((status = bar_find_dense_cone_columns(env, ws))) break;
      if ((status = bar_create_normal_factor(env, ws))) break;
      if ((status = bar_compute_normal_ordering(env, ws))) break;
    }
    // 7.
    if ((status = env_check_termination(env))) break;
    // 8.
    if (warm) {
      SupernodalFactor *f = ws->factor;
      if (!f->workers || f->threads != threads) {
        if (chol_init_factor(env, &ws->matrix->source, f, threads)) {
          status = VRNERR_NO_MEMORY;
          break;
        }
      }
      ws->data->threads = threads;
      ws->state->threads = static_cast<uint32_t>(threads);
      if (!mode2(ws)) {
        bar_renumber_iterate_rows(ws, ws->iterate, f->perm, row_work, ctr);
        in_factor_order = true;
      }
    } else {
      if ((status = bar_analyze_normal_factor(env, ws, 1))) break;
      if ((status = bar_create_iterate(env, ws))) break;
      if ((status = bar_create_solver_state(env, ws, 1))) break;
    }
    ws->state->run_env = env;
    fill_membership(ws, ctr);
    // 9. The rows in factor order and the cone row structure.
    rows_permuted = !mode2(ws);
    if ((status = bar_permute_rows_to_factor_work(env, ws, row_work))) break;
    if (!warm && rows_permuted) in_factor_order = true;
    if (qc_build_cone_rows(env, ws)) {
      status = VRNERR_NO_MEMORY;
      break;
    }
    if ((status = env_check_termination(env))) break;
    // 10.
    iterated = true;
    status = qc_iterate_barrier(env, ws, warm ? 1 : 0, &objval, &pfeas, &dfeas, &iterations);
    if (ws->state->self_dual) homogeneous = true;
  } while (false);

  const bool limit_stop = iterated && (status == 10 || ws->state->cone->limit_stop);
  const bool stop = limit_stop || status == 11 || status == 13 || status == 25;
  if (iterated && !lp_is_error_status(status) && status > 0 && status < 1000 && !(stop && iterations <= 0)) {
    retain = stop;
    store_iterate(env, ws, si, &in_factor_order, &homogeneous, row_work);
    copied = true;
  }
  // 11. A stop before the first iteration: the iterate the workspace holds
  // (the start point, or zeros before one existed).
  if (!copied && (stop || (!iterated && (status == 10 || status == 11 || status == 13 || status == 25))) && ws) {
    int st = ws->iterate ? 0 : bar_create_iterate(env, ws);
    if (st) {
      status = st;
    } else {
      store_iterate(env, ws, si, &in_factor_order, &homogeneous, row_work);
      copied = true;
    }
  }
  // 12. The rows back in their order.
  if (rows_permuted && ws && bar_factor_order_known(env, ws, m, row_work)) {
    SupernodalFactor *f = ws->factor;
    bar_invert_permutation(env, f->perm, m, f->iperm);
    bar_renumber_problem_rows(env, ws->data, f->iperm, row_work);
    bar_invert_permutation(env, f->iperm, m, f->perm);
  }
  // 13.
  if (senses_set) bar_set_ranged_row_senses(ws, 'R', ctr);
  // 14.
  if (!retain && ws) bar_free_workspace(env, &ws);
  mem_free(env->allocator, &row_work);
  // 15.
  si->objval = objval;
  si->barrier_itcnt = iterations;
  si->pfeas = pfeas;
  si->dfeas = dfeas;
  if (status > 0 && status < 1000) {
    si->available = 1;
    lp->solnstat = status;
    return 0;
  }
  return status;
}
