// basis_setup: the simplex records set up from the problem's current basis,
// the closing sequence of the tableau and pivot functions, and the logical
// column of a row (see basis_setup.h).
//
// The set-up builds or refreshes, for the basis the problem holds, the basis
// header, the solution record, the primal and dual states asked for with
// their settings and ratio-test records, the factor and the nonbasic row
// copy; a problem without a finished simplex basis gets a starting basis with
// its fixed columns set aside, and the pricing norms stored with the start
// are loaded when the pricing in force uses them.  The solution then follows
// from the factor: basic costs c_B (phase 2), x_B = B^-1 (b - N x_N),
// pi = B^-T c_B and the signed reduced costs d_j = s_j (c_j - pi'a_j), with
// c_j in the minimisation sense, s_j = -1 at the upper bound, and d_j = 0 for
// the basic columns.
#include "simplex/shared/basis_setup.h"

#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/services.h"
#include "simplex/dual/pricing.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/factor_repair.h"
#include "simplex/shared/fixed_columns.h"
#include "simplex/shared/perturbation.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"
#include "simplex/shared/row_copy.h"
#include "simplex/shared/ratio_record.h"
#include "simplex/shared/solution_store.h"
#include "simplex/shared/starting_basis.h"

namespace {

// The row of a range column (its single entry).
inline int range_row(const ProblemData *d, int k) { return d->matind[d->matbeg[k]]; }

bool simplex_method(int m) { return m == 1 || m == 2 || m == 8 || m == 9 || m == 10; }

}  // namespace

int spx_row_logical_column(vrnlp *lp, int row, WorkCounter *counter) {
  ProblemData *d = lp->data;
  if (row < 0 || row >= d->nrows) return -1;
  int64_t work = 0;
  int found = -1;
  if (d->sense[row] == 'R') {
    for (int k = d->ncols; k < d->ncols_ext && found < 0; ++k, ++work)
      if (range_row(d, k) == row) found = k;
  } else {
    for (int j = d->ncols_ext; j < d->ncols_total && found < 0; ++j, ++work)
      if (d->slackrow[j - d->ncols_ext] == row) found = j;
    for (int k = d->ncols; k < d->ncols_ext && found < 0; ++k, ++work)
      if (range_row(d, k) == row) found = k;
  }
  clk_charge(counter, static_cast<uint64_t>(work));
  if (found >= 0) return found;
  return lp_add_artificial_column(lp, row);
}

void spx_recompute_pivot_duals(vrnlp *lp, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const int m = d->nrows, n = d->ncols_ext, N = d->ncols_total;
  lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, counter);
  const double *y = si->pi;
  int64_t work = 2 * static_cast<int64_t>(N);
  for (int j = 0; j < N; ++j) {
    int s = si->cstat[j];
    if (s == 1) {
      si->dj[j] = 0.0;
      continue;
    }
    double v;
    if (j < n) {
      v = d->obj[j] * d->objsen;
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) v -= d->matval[q] * y[d->matind[q]];
      work += 3 * static_cast<int64_t>(d->matcnt[j]);
    } else {
      v = -y[d->slackrow[j - n]] * d->slackcoef[j - n];
    }
    si->dj[j] = s == 2 ? -v : v;
  }
  for (int i = 0; i < m; ++i) si->dj[si->head[i]] = 0.0;
  clk_charge(counter, static_cast<uint64_t>(work + m));
}

void spx_recompute_pivot_solution(Environment *env, vrnlp *lp) {
  WorkCounter *wc = env_counter(env);
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  spx_set_phase2_costs(lp, wc);
  spx_compute_basic_rhs(lp, bh->xb, wc);
  lu_ftran_dense_of_variant(lp->factor, si->xbasic, bh->xb, wc);
  spx_recompute_pivot_duals(lp, wc);
}

namespace {

// The dual put in phase 2 and the basic data of the current basis, as
// opt_set_dual_phase2 followed by spx_recompute_pivot_solution: the phase
// change makes the basic right-hand side that the recomputation makes again
// from the same bounds and statuses (the phase-2 costs between write only the
// basic costs and bounds by position), so it is made once and its work
// charged twice.
void set_phase2_and_recompute(Environment *env, vrnlp *lp) {
  WorkCounter *wc = env_counter(env);
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  if (lp->dual_state) lp->dual_state->phase = 2;
  spx_set_phase2_costs(lp, wc);
  const uint64_t units = spx_fill_basic_rhs(lp, bh->xb);
  clk_charge(wc, lp->dual_state ? 2 * units : units);
  lu_ftran_dense_of_variant(lp->factor, si->xbasic, bh->xb, wc);
  spx_recompute_pivot_duals(lp, wc);
}

// The steps shared by both set-ups; pivot_variant selects the variant of the
// tableau and pivot functions (scaling first, the fixed-column shift on every
// call, hidden parameter 1120 untouched).
int setup_core(Environment *env, vrnlp *lp, int want_primal, int want_dual, bool pivot_variant) {
  LpParams *P = env->lp_params;
  WorkCounter *wc = env_counter(env);
  const int dpriind = P->dpriind, ppriind = P->ppriind, advind = P->advind;
  const int h1120 = P->basis_head_sort;
  if (!pivot_variant) P->basis_head_sort = -1;
  int st = 0;
  bool shifted = false;
  if (pivot_variant) lp_scale_problem(env, lp, P->scaind);
  ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const bool primal_resume = lp->primal_state && lp->primal_state->partial_pricing && si && si->method == 1;
  const bool fresh = !si || !simplex_method(si->method) || !(lp->solnstat == 1 || lp->solnstat == 5);
  // The start's pricing norms are loaded into the pricing records when the
  // pricing in force uses them, so that the closing store keeps them.
  const StartRecord *sr = lp->start;
  const bool dual_norms_wanted = sr && sr->ndnorm > 0 && sr->dnorm && sr->dnorm_head && dpriind >= 2 && dpriind <= 4;
  const bool primal_norms_wanted = sr && sr->npnorm > 0 && sr->cnorm && sr->rnorm && (ppriind == 2 || ppriind == 3);
  do {
    // Records.
    if (!lp->basis_header) {
      st = lp_init_basis_header(env, lp, d->nrows, P->epmrk);
      if (st) break;
    }
    BasisHeader *bh = lp->basis_header;
    if (!lp_has_lp_simplex_solution(lp)) {
      st = lp_init_solution_info(env, lp, 10);
      if (st) break;
    }
    si = lp->solinfo;
    if (want_dual || primal_resume || fresh || dual_norms_wanted) {
      st = opt_init_dual_state(env, lp);
      if (st) break;
      opt_load_dual_settings(env, lp, dpriind);
    }
    if ((want_primal || primal_norms_wanted) && !lp->primal_state) {
      st = spx_alloc_primal_state(env, lp);
      if (st) break;
      spx_load_primal_settings(env, lp, ppriind);
    }
    if (!lp->factor) {
      st = lu_alloc_factor(env, lp);
      if (st) break;
    }
    if (want_primal && !lp->primal_state->ratio_state) {
      lp->primal_state->ratio_state = spx_ratio_state_create(env, d->nrows > 0 ? d->nrows : 1, &st);
      if (st) break;
    }
    if (want_primal) spx_ratio_state_load_primal(env, lp->primal_state->ratio_state, lp);
    DualState *ds = lp->dual_state;
    if (want_dual) {
      if (!ds->ratio) {
        ds->ratio = spx_ratio_state_create(env, d->nlogical_end > 0 ? d->nlogical_end : 1, &st);
        if (st) break;
      }
      ds->opt_tol = P->epopt;
      spx_reset_shift_record(&ds->perturbation, 0);
    }
    // Bounds.
    st = spx_check_bounds(env, lp, bh->colmark);
    if (st == ISTAT_BOUNDS_INFEASIBLE) st = 0;
    if (st) break;
    if (fresh || pivot_variant) {
      st = spx_shift_fixed_columns(env, lp, d->lb, d->ub, d->rhs, d->objoffset);
      if (st) break;
      shifted = true;
    }
    if (PrimalState *ps = lp->primal_state) {
      std::memcpy(ps->lower, d->lb, sizeof(double) * static_cast<size_t>(d->ncols_ext));
      std::memcpy(ps->upper, d->ub, sizeof(double) * static_cast<size_t>(d->ncols_ext));
      std::memcpy(ps->rhs, d->rhs, sizeof(double) * static_cast<size_t>(d->nrows));
      clk_charge(wc, 2 * static_cast<uint64_t>(d->ncols_ext) + static_cast<uint64_t>(d->nrows));
    }
    if (fresh) opt_build_starting_basis(env, lp, si->cstat, si->head, advind);
    if (!lp->row_copy || !lp->row_copy->valid) {
      st = spx_build_row_copy(env, lp);
      if (st) break;
    }
    if (want_dual) spx_ratio_state_load_dual(env, lp->dual_state->ratio, lp);
    if (!lp_has_factor(lp)) {
      st = spx_factor_basis_and_row_copy(env, lp);
      if (st) break;
    }
    if (fresh || pivot_variant) {
      // The basic data of the current basis, from the factor.  A fresh start
      // has nothing else; the shift of the fixed columns moved the basic
      // values of a kept basis.
      if (lp->primal_state) lp->primal_state->phase = 2;
      set_phase2_and_recompute(env, lp);
      spx_refresh_primal_keys(lp, wc);
      if (lp->dual_state && lp->dual_state->cost_keys) spx_refresh_dual_keys(lp, wc);
      if (fresh) {
        st = spx_store_solution(env, lp, nullptr);
        if (st) break;
        lp->solnstat = 13;
      }
    } else if (primal_resume) {
      spx_recompute_pivot_duals(lp, wc);
      opt_set_fixed_column_duals(lp, si->dj, 1, wc);
    }
    if (dual_norms_wanted) {
      st = spx_init_dual_norms(env, lp);
      if (st) break;
      spx_compute_dual_norms(env, lp, advind, nullptr);
    }
    if (primal_norms_wanted) {
      if (!lp->primal_state->steepest_pricing) {
        st = spx_init_steepest_edge(env, lp);
        if (st) break;
      }
      spx_init_primal_norms(env, lp, nullptr, advind);
    }
    si->available = 1;
  } while (false);
  clk_charge(wc, 1);
  P->basis_head_sort = h1120;
  if (st && shifted) spx_restore_saved_bounds(lp, P->pi_dense_recompute, wc);
  return st;
}

}  // namespace

int spx_factor_basis_and_row_copy(Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  int st = spx_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
  if (st == ISTAT_BASIS_REPAIRED) st = 0;
  if (!st && lp->row_copy && !lp->row_copy->valid) st = spx_build_row_copy(env, lp);
  return st;
}

int spx_setup_from_basis(Environment *env, vrnlp *lp, int want_primal, int want_dual) {
  return setup_core(env, lp, want_primal, want_dual, false);
}

int spx_setup_pivot_basis(Environment *env, vrnlp *lp, int want_primal, int want_dual) {
  // The set-up works on the range columns and the slack index: a problem
  // never prepared for queries gets them here.
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  return setup_core(env, lp, want_primal, want_dual, true);
}

int spx_finish_pivot_solution(Environment *env, vrnlp *lp) {
  WorkCounter *wc = env_counter(env);
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  // Reduced costs of the current basis, then the fixed columns at the bound
  // their reduced cost asks for.
  spx_recompute_pivot_duals(lp, wc);
  opt_set_fixed_column_duals(lp, si->dj, 0, wc);
  si->objval = spx_compute_phase_objective(lp, 1, 2, wc);
  spx_restore_saved_bounds(lp, env->lp_params->pi_dense_recompute, wc);
  si->available = 1;
  si->method = 10;
  bh->scan_valid = 0;
  bh->scan_count_b = 0;
  // The start keeps the dual steepest-edge norms when the record holds valid
  // ones (the set-up loads them from the start).
  const DualState *ds = lp->dual_state;
  const DualNormData *dn = ds ? ds->dual_norms : nullptr;
  return spx_store_solution(env, lp, dn && dn->norms_valid && dn->norms ? dn->norms : nullptr);
}
