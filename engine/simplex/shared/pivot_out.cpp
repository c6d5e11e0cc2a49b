// pivot_out: pivoting fixed variables out of the basis (see pivot_out.h).
//
// A basic fixed column leaves by one dual pivot at its basis position: the
// dual ratio test on its tableau row picks the entering column that keeps the
// reduced costs on their feasible side, and since the leaving column sits at
// its (only) bound the primal step is zero.
#include "simplex/shared/pivot_out.h"

#include <cmath>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/basis_update.h"
#include "simplex/shared/starting_basis.h"
#include "simplex/dual/services.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/tableau.h"
#include "simplex/primal/state.h"
#include "simplex/shared/row_copy.h"
#include "simplex/shared/progress.h"
#include "simplex/dual/ratio.h"
#include "simplex/shared/basis_setup.h"
#include "simplex/shared/fixed_columns.h"
#include "simplex/shared/solution_store.h"

namespace {

constexpr double kNone = 1e75;

}  // namespace

// Makes the basic variable at position p nonbasic by one dual pivot, working on the tableau row
// left in the dual state. The two unnamed parameters are ignored. The caller must read the
// solution status as well as the result: a missing entering column is reported as 0 with status 3,
// and a pivot that cannot be made as ISTAT_PIVOT_REJECTED.
int opt_dual_pivot_out_position(Environment *env, vrnlp *lp, int p, int, int dir, double *dz, double) {
  WorkCounter *wc = env_counter(env);
  DualState *ds = lp->dual_state;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  RatioTestState *rs = ds->ratio;
  *dz = 0;
  util_clear_work_vector(&ds->pivot_row, wc);
  ds->pivot_row.listed = 0;
  lu_btran_leaving_row_of_variant(lp->factor, &ds->leaving_row, p, wc);
  // The two ratio settings are changed for this one test and put back right after it, before its
  // status is looked at, so that none of the returns below can leave them altered.
  const int flipping = rs->bound_flipping;
  const double pivot_tol = rs->pivot_tolerance;
  rs->bound_flipping = 0;
  rs->pivot_tolerance = 1e-8;
  int st = spx_dual_ratio_test(env, rs, lp, dir, &ds->leaving_row, &ds->pivot_row, kNone, 0.0, nullptr);
  rs->bound_flipping = flipping;
  rs->pivot_tolerance = pivot_tol;
  const int q = rs->result_index;
  // Result 2 and an empty choice (index below 0) mean the same: no column can take the place in
  // this direction. The basis is unchanged, and the caller may try the other direction.
  if (st == 2 || (st == 0 && q < 0)) {
    lp->solnstat = 3;
    return 0;
  }
  if (st) return st;
  PackedVector a;
  util_get_matrix_column(lp, q, &a);
  lu_ftran_entering_of_variant(lp->factor, &bh->work, &a, wc);
  // The pivot element is taken from the freshly solved entering column, not from the row. Below
  // 1e-10 in absolute value it is too small to divide by, so the vectors kept for the factor
  // update are dropped and the basis stays as it was.
  if (std::fabs(bh->work.values[p]) < 1e-10) {
    lu_drop_update_vectors_of_variant(lp->factor);
    return ISTAT_PIVOT_REJECTED;
  }
  *dz = rs->result_objective_change;
  const int leaving = si->head[p];
  // This is the status the leaving column takes: 0 at its lower bound, 2 at its upper bound.
  // Columns from ncols_ext on have no stored upper bound, so they get 0 in either direction.
  int sigma = 0;
  if (leaving < lp->data->ncols_ext && dir == 'D') sigma = 2;
  st = spx_update_basis(env, lp, p, sigma, q, nullptr, dz, &bh->work, &ds->leaving_row, &ds->pivot_row);
  if (st) return st;
  // The update moved the basic values along the column and the reduced costs
  // along the pivot row; after a refactorization everything is recomputed.
  if (lu_update_count_of_variant(lp->factor) == 0) spx_recompute_pivot_solution(env, lp);
  return 0;
}

// Checks the list against the stored starting basis and hands over to spx_pivot_out_fixed only
// when every listed column is in range and fixed. An invalid entry ends the call before any pivot
// is made.
int spx_pivot_out_columns(Environment *env, vrnlp *lp, const int *columns, int count) {
  LpParams *P = env->lp_params;
  int st = spx_pivot_prepare_basis(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  if (count < 0 || count > d->ncols) return 1003;
  const bool display = P->simdisplay != 0;
  if (count == 0) {
    if (display) msg_printf(env, env->channel_ptr[1], "No variables to pivot out.\n");
    return 0;
  }
  if (!columns) return 1004;
  for (int k = 0; k < count; ++k) {
    int j = columns[k];
    if (j < 0 || j >= d->ncols) {
      spx_print_index_error(env, 1201, j);
      return -1201;
    }
    // Bounds are compared in the model's own units.
    double l = d->lb[j], u = d->ub[j];
    // On a scaled problem the stored bounds are divided by the column's scale factor first. With a
    // factor of 10, bounds 5e-10 apart are 5e-11 apart in model units, so the column counts as
    // fixed.
    if (lp_is_scaled(lp) && d->colscale_applied) {
      l /= d->colscale_applied[j];
      u /= d->colscale_applied[j];
    }
    if (u - l >= 1e-10) return 1221;
  }
  bool any_basic = false;
  for (int k = 0; k < count && !any_basic; ++k) any_basic = lp->start->cstat[columns[k]] == 1;
  if (!any_basic && display) {
    msg_printf(env, env->channel_ptr[1], "All indicated variables are nonbasic.\n");
    return 0;
  }
  return spx_pivot_out_fixed(env, lp, columns, count);
}

// The caller must pass indices from 0 to ncols - 1, since they index the statuses and the position
// map unchecked. The do block serves as a single exit: any failure breaks out to the closing
// steps, which undo what was set up.
int spx_pivot_out_fixed(Environment *env, vrnlp *lp, const int *columns, int count) {
  WorkCounter *wc = env_counter(env);
  LpParams *P = env->lp_params;
  // The run starts from a plain basis, so superbasic columns or a loaded primal or dual start are
  // refused with 1255 before anything is invalidated.
  if (lp->solinfo && (lp->solinfo->primal_superbasics.count > 0 || lp->solinfo->dual_superbasics.count > 0))
    return 1255;
  if (lp_has_primal_start(lp) || lp_has_dual_start(lp)) return 1255;
  lp_invalidate(env, lp, LPCHG_PIVOT, wc);
  lp_scale_problem(env, lp, P->scaind);
  ProblemData *d = lp->data;
  int st = 0;
  int *map = nullptr;
  int pivoted = 0;
  bool shifted = false;
  do {
    double markowitz = P->epmrk > 0.1 ? P->epmrk : 0.1;
    st = lp_init_basis_header(env, lp, d->nrows, markowitz);
    if (!st) st = lp_init_solution_info(env, lp, 9);
    if (!st) st = opt_init_dual_state(env, lp);
    if (!st) st = lu_alloc_factor(env, lp);
    if (st) break;
    opt_load_dual_settings(env, lp, P->dpriind);
    BasisHeader *bh = lp->basis_header;
    SolutionInfo *si = lp->solinfo;
    DualState *ds = lp->dual_state;
    bh->singlim = 2100000000;
    bh->fix_threshold = 2100000000;
    st = spx_check_bounds(env, lp, bh->colmark);
    if (st) {
      bh->scan_valid = 0;
      bh->scan_count_b = 0;
      break;
    }
    st = spx_shift_fixed_columns(env, lp, d->lb, d->ub, d->rhs, d->objoffset);
    if (st) break;
    // Set only once the shift has succeeded, so that the closing part restores the saved bounds
    // exactly when they were replaced, also after the pricing check just below fails.
    shifted = true;
    opt_build_starting_basis(env, lp, si->cstat, si->head, P->advind);
    if (P->dpriind > 6) {
      st = 1257;
      break;
    }
    if (!ds->ratio) {
      ds->ratio = spx_ratio_state_create(env, d->nlogical_end > 0 ? d->nlogical_end : 1, &st);
      if (st) break;
    }
    spx_ratio_state_load_dual(env, ds->ratio, lp);
    st = spx_build_row_copy(env, lp);
    if (st) break;
    st = spx_factor_basis_and_row_copy(env, lp);
    if (st) break;
    st = opt_start_dual(env, lp);
    if (st) break;
    ds->phase = 2;
    si->method = 10;  // the pivots work on the problem's own bounds and costs
    spx_recompute_pivot_solution(env, lp);
    spx_progress_reference(&ds->progress, lp);
    // Column to basis position, rebuilt when an entry is stale.
    map = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(d->ncols > 0 ? d->ncols : 1)));
    if (!map) {
      st = 1001;
      break;
    }
    // The map gives the basis position of each model column, or -1. Pivots do not enter the new
    // column in it, so an entry is trusted only if the basis head agrees; otherwise the whole map
    // is built again.
    auto rebuild = [&]() {
      for (int j = 0; j < d->ncols; ++j) map[j] = -1;
      for (int i = 0; i < d->nrows; ++i)
        if (si->head[i] < d->ncols) map[si->head[i]] = i;
      clk_charge(wc, static_cast<uint64_t>(d->ncols) + static_cast<uint64_t>(d->nrows));
    };
    rebuild();
    for (int k = 0; k < count && !st; ++k) {
      int j = columns[k];
      // This also covers a column listed twice and one that an earlier pivot has already driven
      // out.
      if (si->cstat[j] != 1) continue;
      int p = map[j];
      if (p < 0 || si->head[p] != j) {
        rebuild();
        p = map[j];
      }
      if (p < 0) continue;
      double dz = 0;
      int r = opt_dual_pivot_out_position(env, lp, p, 0, 'I', &dz, 0.0);
      // The first try is direction 'I'. If it finds no entering column or the pivot is rejected,
      // 'D' is tried once. Status 3 must be cleared before the retry and again after it, or it
      // would be taken for the outcome of the next pivot.
      if (lp->solnstat == 3 || r == ISTAT_PIVOT_REJECTED) {
        si->pfeas = si->dfeas = 0;
        lp->solnstat = 0;
        r = opt_dual_pivot_out_position(env, lp, p, 0, 'D', &dz, 0.0);
      }
      lp->solnstat = 0;
      si->pfeas = si->dfeas = 0;
      if (r != 0 && r != ISTAT_PIVOT_REJECTED) {
        st = r;
        break;
      }
      // The column's status decides, not r, because r is 0 also when no column could enter. A
      // column that fails in both directions stays basic and is not counted, and the run goes on.
      if (si->cstat[j] != 1) {
        ++pivoted;
        map[j] = -1;
      }
    }
    if (st) break;
    // The pivots updated the factor step by step, so the final values come from a new
    // factorization. A basis repaired on the way is accepted as the result.
    st = opt_refactor_and_recompute(env, lp);
    if (st == ISTAT_BASIS_REPAIRED) st = 0;
    if (st) break;
    spx_recompute_pivot_solution(env, lp);
    if (P->simdisplay != 0) {
      if (pivoted == 1)
        msg_printf(env, env->channel_ptr[2], "One variable pivoted out.\n");
      else
        msg_printf(env, env->channel_ptr[2], "%lld variables pivoted out.\n", static_cast<long long>(pivoted));
    }
    // Only dual feasibility is tested on the final basis; the primal flag is left at 0 without a
    // test.
    si->dfeas = opt_is_dual_feasible(lp, wc, P->epopt) ? 1 : 0;
    lp->solnstat = 6;
    si->pfeas = 0;
  } while (false);
  // Closing, on every path.
  SolutionInfo *si = lp->solinfo;
  if (si && lp_has_factor(lp)) si->available = 1;
  // Duals and objective are computed before the saved bounds return, and the solution is stored
  // after that.
  if (si && lp_has_lp_simplex_status(lp) && si->head) {
    spx_recompute_pivot_duals(lp, wc);
    opt_set_fixed_column_duals(lp, si->dj, 0, wc);
    si->objval = spx_compute_phase_objective(lp, 1, 2, wc);
  }
  if (shifted) spx_restore_saved_bounds(lp, 0, wc);
  if (si) si->method = 9;
  if (lp->basis_header) {
    lp->basis_header->scan_valid = 0;
    lp->basis_header->scan_count_b = 0;
  }
  if (st == 0 && si && lp_has_lp_simplex_status(lp)) {
    int s2 = spx_store_solution(env, lp, nullptr);
    if (s2) {
      lp->solnstat = 0;
      si->pfeas = si->dfeas = 0;
      st = s2;
    }
  } else if (st == ISTAT_BOUNDS_INFEASIBLE) {
    lp->solnstat = 3;
    if (si) si->available = 0;
    st = 0;
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&map));
  msg_flush_channel(env->channel_ptr[2]);
  return st;
}
