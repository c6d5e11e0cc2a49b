// The LP barrier's run: set-up or warm restart, the iteration loop, solution
// output and crossover ratios.
//
// During a run the problem's rows are renumbered into factor positions (not in
// dense mode 2), and with them y and the row parts of x and z.  Every exit
// after the renumbering puts the rows back, out of memory included: the work
// array of the way back is made before anything else, so the restore itself
// cannot fail.
#include <cmath>

#include "barrier/barrier.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kBarInf = 1e20;

inline bool mode2(const BarrierWorkspace *ws) { return ws->dense && ws->dense->dense_mode == 2; }
inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }


// The row parts of the directions dy, dx and dz renumbered by `order`.
void renumber_direction_rows(BarrierWorkspace *ws, const int32_t *order, int32_t *work, WorkCounter *ctr) {
  const int32_t n = ws->data->num_cols, m = ws->data->num_rows;
  BarrierSolverState *st = ws->state;
  chol_permute_row_vector(m, order, st->dy, work, ctr);
  chol_permute_row_vector(m, order, st->dx + n, work, ctr);
  chol_permute_row_vector(m, order, st->dz + n, work, ctr);
}

// The iterate back in problem order (when it was in factor order) and in the
// solution's scaling (when it was in the homogeneous one).
void iterate_to_problem(Environment *env, BarrierWorkspace *ws, bool *in_factor_order, bool *homogeneous,
                        int32_t *work) {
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
    const BarrierIterate *it = ws->iterate;
    if (it->tau != 0.0 && it->dual_tau != 0.0) bar_scale_iterate(ws, 1, ctr);
    *homogeneous = false;
  }
}

// Half of |1 - new/old| for a dual plus |new/old| for a distance, with old =
// new - step·direction; near 1 when the dual vanishes and the distance stays.
inline double pair_ratio(double dist, double ddist, double ap, double dual, double ddual, double ad) {
  return 0.5 * (std::fabs(dist / (dist - ap * ddist)) + std::fabs(1.0 - dual / (dual - ad * ddual)));
}

void crossover_ratios(Environment *env, BarrierWorkspace *ws, double *lower, double *upper, double *rows,
                      int32_t *work) {
  const BarrierProblemData *d = ws->data;
  const BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  SupernodalFactor *f = ws->factor;
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  const bool permuted = !mode2(ws);
  if (permuted) {
    bar_invert_permutation(env, f->perm, m, f->iperm);
    renumber_direction_rows(ws, f->iperm, work, ctr);
  }
  const double ap = st->last_primal_step, ad = st->last_dual_step;
  const double *x = it->x, *z = it->z, *dx = st->dx, *dz = st->dz;
  uint64_t units = 0;
  if (d->bound_flags & 2) {
    for (int32_t j = 0; j < n; ++j)
      lower[j] = d->lb[j] > -kBarInf ? pair_ratio(x[j] - d->lb[j], dx[j], ap, z[j], dz[j], ad) : -1.0;
    units += 4 * u64(n);
  } else {
    for (int32_t j = 0; j < n; ++j) lower[j] = pair_ratio(x[j], dx[j], ap, z[j], dz[j], ad);
    units += 5 * u64(n);
  }
  if (d->bound_flags & 1) {
    for (int32_t j = 0; j < n; ++j)
      upper[j] = d->ub[j] < kBarInf ? std::fabs(it->w[j] / (it->w[j] - ad * st->dw[j])) : -1.0;
    units += 3 * u64(n);
  } else {
    for (int32_t j = 0; j < n; ++j) upper[j] = -1.0;
    units += u64(n);
  }
  for (int32_t i = 0; i < m; ++i)
    rows[i] = d->sense[i] == 'E' ? -1.0 : pair_ratio(x[n + i], dx[n + i], ap, it->y[i], st->dy[i], ad);
  units += 4 * u64(d->num_inequality_rows) + 2 * u64(m);
  clk_charge(ctr, units);
  if (permuted) {
    bar_invert_permutation(env, f->iperm, m, f->perm);
    renumber_direction_rows(ws, f->perm, work, ctr);
    bar_invert_permutation(env, f->perm, m, f->iperm);
  }
}

}  // namespace

void bar_renumber_iterate_rows(BarrierWorkspace *ws, BarrierIterate *it, const int32_t *order, int32_t *work,
                               WorkCounter *ctr) {
  const int32_t n = ws->data->num_cols, m = ws->data->num_rows;
  chol_permute_row_vector(m, order, it->y, work, ctr);
  chol_permute_row_vector(m, order, it->x + n, work, ctr);
  chol_permute_row_vector(m, order, it->z + n, work, ctr);
}

bool bar_factor_order_known(Environment *env, const BarrierWorkspace *ws, int32_t m, int32_t *mark) {
  const SupernodalFactor *f = ws->factor;
  if (!f || !f->perm || !f->iperm) return false;
  for (int32_t i = 0; i < m; ++i) mark[i] = -1;
  bool ok = true;
  for (int32_t p = 0; p < m && ok; ++p) {
    const int32_t r = f->perm[p];
    ok = r >= 0 && r < m && mark[r] < 0;
    if (ok) mark[r] = p;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(m));
  return ok;
}

void bar_store_solution(const BarrierProblemData *data, const BarrierIterate *it, double *x, double *slack,
                        double *dj, double *pi, WorkCounter *counter) {
  const int32_t n = data->num_cols, m = data->num_rows;
  for (int32_t j = 0; j < n; ++j) x[j] = it->x[j];
  for (int32_t j = 0; j < n; ++j) dj[j] = it->z[j];
  uint64_t units = 4 * u64(n) + 4 * u64(m);
  if ((data->bound_flags & 1) && it->w) {
    for (int32_t j = 0; j < n; ++j) dj[j] -= it->w[j];
    units += 2 * u64(n);
  }
  for (int32_t i = 0; i < m; ++i) pi[i] = it->y[i];
  for (int32_t i = 0; i < m; ++i) slack[i] = it->x[n + i];
  clk_charge(counter, units);
}

int bar_run_lp_barrier(Environment *env, vrnlp *lp, BarrierWorkspace *cached, double *x, double *slack,
                       double *dj, double *pi, double *objval, int *primal_feasible, int *dual_feasible,
                       int64_t *iterations, int *near_feasible, int *ratio_flag, double *col_lower_ratio,
                       double *col_upper_ratio, double *row_ratio) {
  WorkCounter *ctr = env_counter(env);
  *objval = 0.0;
  *iterations = 0;
  *primal_feasible = 0;
  *dual_feasible = 0;
  if (ratio_flag) *ratio_flag = 0;
  int32_t scaind = 0;
  prm_get_int(env, BAR_PARAM_SCAIND, &scaind);
  lp_scale_problem(env, lp, scaind);
  // Scaling that changed the problem has dropped a stale workspace.
  if (cached && lp->barrier_ws != cached) cached = nullptr;

  const int32_t m = lp->data->nrows;
  int32_t *row_work = mem_alloc_n<int32_t>(env, m > 0 ? m : 1);
  if (!row_work) return VRNERR_NO_MEMORY;

  const bool warm = cached != nullptr;
  BarrierWorkspace *ws = cached;
  int outcome = 0;
  bool senses_set = false, rows_permuted = false, in_factor_order = false, homogeneous = false;
  bool retain = false, output = false, iterated = false;

  // Set-up: each step ends the run on a nonzero status.
  do {
    if (warm) {
      outcome = bar_refresh_problem_data(env, lp, ws->data, 0);
      if (outcome) break;
      if (ws->state->self_dual) {
        bar_scale_iterate(ws, 0, ctr);
        homogeneous = true;
      }
    } else {
      ws = bar_create_workspace(env, lp, &outcome);
      if (outcome) break;
    }
    if ((outcome = env_check_termination(env))) break;
    bar_set_ranged_row_senses(ws, 'E', ctr);
    senses_set = true;
    const int32_t threads = ws->data->threads;
    if (!warm) {
      if ((outcome = bar_create_row_copy(env, ws))) break;
      bar_fill_row_copy(ws->data, ctr);
      if ((outcome = bar_find_dense_columns(env, ws))) break;
      if ((outcome = bar_create_normal_factor(env, ws))) break;
      if ((outcome = bar_compute_normal_ordering(env, ws))) break;
    }
    if ((outcome = env_check_termination(env))) break;
    if (warm) {
      SupernodalFactor *f = ws->factor;
      if (!f->workers || f->threads != threads) {
        if (chol_init_factor(env, &ws->matrix->source, f, threads)) {
          outcome = VRNERR_NO_MEMORY;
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
      if ((outcome = bar_analyze_normal_factor(env, ws, 1))) break;
      if ((outcome = bar_create_iterate(env, ws))) break;
      if ((outcome = bar_create_solver_state(env, ws, 0))) break;
    }
    ws->state->run_env = env;
    // The problem's rows in factor order (split rows built for mode 2 in place).
    rows_permuted = !mode2(ws);
    if ((outcome = bar_permute_rows_to_factor_work(env, ws, row_work))) break;
    if (!warm && rows_permuted) in_factor_order = true;
    if ((outcome = env_check_termination(env))) break;
    iterated = true;
    outcome = bar_iterate(env, ws, warm ? 1 : 0, objval, primal_feasible, dual_feasible, iterations, near_feasible);
    if (ws->state->self_dual) homogeneous = true;
  } while (false);

  // What the outcome keeps and produces.
  if (outcome == 10) {
    retain = output = true;
  } else if (outcome == 11 || outcome == 13 || outcome == 25) {
    retain = output = iterated && *iterations > 0;
  } else if (lp_is_error_status(outcome)) {
    output = false;
  } else {
    output = iterated;
  }
  if (output) {
    iterate_to_problem(env, ws, &in_factor_order, &homogeneous, row_work);
    bar_store_solution(ws->data, ws->iterate, x, slack, dj, pi, ctr);
  }
  if ((outcome == 11 || outcome == 13 || outcome == 25) && ws) {
    // The values the iterate holds, stored the same way as above: the start
    // point after a stop before the first iteration, zeros before it existed.
    int st = 0;
    if (!ws->iterate) st = bar_create_iterate(env, ws);
    if (st) {
      outcome = st;
      retain = false;
    } else {
      iterate_to_problem(env, ws, &in_factor_order, &homogeneous, row_work);
      bar_store_solution(ws->data, ws->iterate, x, slack, dj, pi, ctr);
    }
  }
  if (rows_permuted && bar_factor_order_known(env, ws, m, row_work)) {
    // Always back to problem order, whatever the outcome.
    SupernodalFactor *f = ws->factor;
    bar_invert_permutation(env, f->perm, m, f->iperm);
    bar_renumber_problem_rows(env, ws->data, f->iperm, row_work);
    bar_invert_permutation(env, f->iperm, m, f->perm);
  }
  if (ratio_flag && ws && ws->state && ws->state->ratios_ready && output && col_lower_ratio && col_upper_ratio &&
      row_ratio && outcome != VRNERR_NO_MEMORY) {
    crossover_ratios(env, ws, col_lower_ratio, col_upper_ratio, row_ratio, row_work);
    *ratio_flag = 1;
  }
  if (senses_set) bar_set_ranged_row_senses(ws, 'R', ctr);
  if (retain) {
    // The next call continues from this run: its iterate goes back to factor
    // order and the homogeneous scaling at its set-up.
  } else if (ws) {
    bar_free_workspace(env, &ws);
  }
  mem_free(env->allocator, &row_work);
  return outcome;
}
