// pivot_in: pivoting rows into the basis (see pivot_in.h).
//
// The listed rows' own columns become superbasic and enter by primal pivots
// in either direction; while they do, every basic own column of a listed row
// has free basic bounds, so that no listed row's column leaves again.  A
// listed row without a column of its own gets an artificial column first.
#include "simplex/shared/pivot_in.h"

#include <cmath>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/basis_update.h"
#include "simplex/shared/tableau.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"
#include "simplex/primal/ratio.h"
#include "simplex/shared/basis_setup.h"
#include "simplex/shared/fixed_columns.h"

namespace {

constexpr double kNone = 1e75;

// Frees the basic bounds of every position whose column is the own column of
// a marked row.
void free_listed_positions(vrnlp *lp, const char *marked, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  for (int i = 0; i < d->nrows; ++i) {
    int j = si->head[i];
    if (j < d->ncols || !marked[spx_logical_row(lp, j)]) continue;
    si->work_b[i] = -kInf;
    si->work_c[i] = kInf;
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(d->nrows));
}

// The basis is primal feasible within tol for the problem's own bounds.
bool primal_feasible(const vrnlp *lp, double tol) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  for (int i = 0; i < d->nrows; ++i) {
    int j = si->head[i];
    double x = si->xbasic[i];
    if (j < d->ncols_ext) {
      if ((d->lb[j] > -kInf && x < d->lb[j] - tol) || (d->ub[j] < kInf && x > d->ub[j] + tol)) return false;
    } else if (j >= d->nlogical_end) {
      if (std::fabs(x) > tol) return false;
    } else if (x < -tol) {
      return false;
    }
  }
  return true;
}

}  // namespace

int spx_pivot_in_rows(Environment *env, vrnlp *lp, const int *rows, int count) {
  WorkCounter *wc = env_counter(env);
  LpParams *P = env->lp_params;
  int st = spx_pivot_prepare_basis(env, lp);
  if (st) return st;
  ProblemData *d = lp->data;
  if (count < 0 || count > d->nrows) return 1003;
  const bool display = P->simdisplay != 0;
  if (count == 0 && display) {
    msg_printf(env, env->channel_ptr[1], "No rows to pivot in.\n");
    return 0;
  }
  if (count > 0 && !rows) return 1004;
  for (int k = 0; k < count; ++k)
    if (rows[k] < 0 || rows[k] >= d->nrows) {
      spx_print_index_error(env, 1203, rows[k]);
      return -1203;
    }
  // A row listed twice would get two artificial columns and two pivots for
  // one constraint: the list must name each row once.
  char *marked = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(d->nrows > 0 ? d->nrows : 1), 1));
  if (!marked) return 1001;
  for (int k = 0; k < count; ++k) {
    if (marked[rows[k]]) {
      mem_free(env->allocator, reinterpret_cast<void **>(&marked));
      return 1222;
    }
    marked[rows[k]] = 1;
  }
  clk_charge(wc, static_cast<uint64_t>(count));
  bool all_basic = true;
  for (int k = 0; k < count && all_basic; ++k) all_basic = lp->start->rstat[rows[k]] != 0;
  if (count > 0 && all_basic && display) {
    mem_free(env->allocator, reinterpret_cast<void **>(&marked));
    msg_printf(env, env->channel_ptr[1], "All indicated row variables are basic.\n");
    return 0;
  }
  // Settings for the duration.
  const double epmrk = P->epmrk;
  if (P->epmrk < 0.1) P->epmrk = 0.1;
  lp_scale_problem(env, lp, P->scaind);
  lp->solnstat = 0;
  st = spx_setup_from_basis(env, lp, 1, 0);
  int pivoted = 0;
  PrimalState *ps = lp->primal_state;
  RatioTestState *rs = ps ? ps->ratio_state : nullptr;
  int64_t shift_limit = 0;
  int skip = 0, flipping = 0;
  double pivot_tol = 0, harris_tol = 0;
  bool switched = false;
  if (!st) {
    shift_limit = ps->shift.shift_limit;
    ps->shift.shift_limit = 0;
    skip = rs->skip_step_checks;
    flipping = rs->bound_flipping;
    pivot_tol = rs->pivot_tolerance;
    harris_tol = rs->harris_tolerance;
    rs->skip_step_checks = 1;
    rs->bound_flipping = 0;
    rs->pivot_tolerance = 1e-8;
    rs->harris_tolerance = P->eprhs;
    switched = true;
  }
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  bool closing = false;
  do {
    if (st) break;
    si->method = 10;  // the basis update works on the problem's own bounds and costs
    closing = true;
    // Own columns: mark the rows that have one, add artificial columns for
    // the listed rows that do not, then mark the listed rows.
    for (int i = 0; i < d->nrows; ++i) marked[i] = 0;
    for (int j = d->ncols; j < d->ncols_total; ++j) marked[spx_logical_row(lp, j)] = 1;
    clk_charge(wc, static_cast<uint64_t>(d->ncols_total - d->ncols) + static_cast<uint64_t>(d->nrows));
    for (int k = 0; k < count && !st; ++k)
      if (!marked[rows[k]]) {
        if (lp_add_artificial_column(lp, rows[k]) < 0) st = 1001;
        marked[rows[k]] = 1;
      }
    if (st) break;
    for (int i = 0; i < d->nrows; ++i) marked[i] = 0;
    for (int k = 0; k < count; ++k) marked[rows[k]] = 1;
    free_listed_positions(lp, marked, wc);
    for (int j = d->ncols; j < d->ncols_total && !st; ++j) {
      if (si->cstat[j] == 1 || !marked[spx_logical_row(lp, j)]) continue;
      // The column becomes superbasic at its current value.
      double v = 0;
      if (j < d->ncols_ext && si->cstat[j] == 2)
        v = d->ub[j];
      else if (j < d->ncols_ext && si->cstat[j] == 0)
        v = d->lb[j];
      if (si->cstat[j] != 3) {
        if (v != 0) {
          st = spx_superbasic_set(env, &si->primal_superbasics, j, v);
          if (st) break;
        }
        si->cstat[j] = 3;
      }
      spx_primal_reduced_cost(lp, j, &si->dj[j], si->pi, wc);
      PackedVector a;
      util_get_matrix_column(lp, j, &a);
      lu_ftran_entering_of_variant(lp->factor, &bh->work, &a, wc);
      int r = spx_primal_ratio_test(env, rs, lp, 'I', &bh->work, j, si->dj[j], kNone);
      if (r == ISTAT_PIVOT_REJECTED || r == 2)
        r = spx_primal_ratio_test(env, rs, lp, 'D', &bh->work, j, si->dj[j], kNone);
      if (r != 0 || rs->result_index < 0) {
        lu_drop_update_vectors_of_variant(lp->factor);
        continue;  // no step in either direction: the column stays superbasic
      }
      const int p = rs->result_index;
      if (std::fabs(bh->work.values[p]) < 1e-10) {
        lu_drop_update_vectors_of_variant(lp->factor);
        continue;
      }
      double dz = rs->result_objective_change;
      int u = spx_update_basis(env, lp, p, rs->result_bound_status, j, nullptr, &dz, &bh->work, nullptr, nullptr);
      if (u == ISTAT_PIVOT_REJECTED) continue;
      if (u) {
        st = u == ISTAT_BASIS_REPAIRED ? 1256 : u;
        break;
      }
      if (lu_update_count_of_variant(lp->factor) == 0) free_listed_positions(lp, marked, wc);
      if (si->cstat[j] == 1) {
        ++pivoted;
        si->work_b[p] = -kInf;
        si->work_c[p] = kInf;
      }
    }
    if (st) break;
    // The real basic bounds again, and the closing sequence.
    ps->phase = 2;
    spx_recompute_pivot_solution(env, lp);
    closing = false;
    st = spx_finish_pivot_solution(env, lp);
    if (st) break;
    si->method = 8;
    if (display) {
      if (pivoted == 1)
        msg_printf(env, env->channel_ptr[2], "1 row pivoted in.\n");
      else
        msg_printf(env, env->channel_ptr[2], "%lld rows pivoted in.\n", static_cast<long long>(pivoted));
    }
    si->pfeas = primal_feasible(lp, P->eprhs) ? 1 : 0;
    lp->solnstat = 6;
    si->dfeas = 0;
  } while (false);
  if (closing) {
    // A failure after the set-up: the fixed columns go back.
    spx_restore_saved_bounds(lp, P->pi_dense_recompute, wc);
    if (lp->basis_header) lp->basis_header->scan_count_b = 0;
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&marked));
  msg_flush_channel(env->channel_ptr[2]);
  P->epmrk = epmrk;
  if (switched) {
    rs->skip_step_checks = skip;
    rs->bound_flipping = flipping;
    rs->pivot_tolerance = pivot_tol;
    rs->harris_tolerance = harris_tol;
    ps->shift.shift_limit = shift_limit;
  }
  return st;
}
