// basic_solution_check: checks of the basic solution a problem holds, its acceptance
// as an optimum, and superbasic values put into it.
//
// The primal scan runs over the basis positions with the feasibility
// tolerance as the first threshold: a structural or range column above its
// upper or below its lower bound, a slack below 0 or an artificial away from
// 0 is the worst so far when it beats the violation found so far (ties keep
// the earlier position).  The dual scan runs over the nonbasic variables below
// the artificial ones, fixed columns skipped, with minus the optimality
// tolerance as the first threshold: a signed reduced cost below it, or for a
// free superbasic column one whose magnitude exceeds it.  A variable found is
// reported as its column index for a structural column and as ~row for a
// range, slack or artificial column.  Superbasic values make listed nonbasic
// variables superbasic (a row through its slack or artificial column, added
// when the row has none) and move the basic values along through one FTRAN.
#include "simplex/shared/basic_solution_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/primal/state.h"
#include "simplex/shared/row_copy.h"
#include "simplex/primal/driver.h"

namespace {

// The reported form of variable j: its index for a structural column, ~row
// for a logical one.
int reported(const ProblemData *d, int j) {
  if (j < d->ncols) return j;
  if (j < d->ncols_ext) return ~d->matind[d->matbeg[j]];
  return ~d->slackrow[j - d->ncols_ext];
}

bool has_simplex_arrays(const vrnlp *lp) {
  const SolutionInfo *si = lp->solinfo;
  return si && si->head && si->xbasic && si->cstat && si->dj && si->work_b && si->work_c;
}

}  // namespace

int spx_find_primal_infeasible(Environment *env, vrnlp *lp) {
  if (!has_simplex_arrays(lp)) return SPX_NO_VARIABLE;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  double v = env->lp_params->eprhs;
  int found = -1;
  for (int p = 0; p < d->nrows; ++p) {
    const int j = si->head[p];
    const double x = si->xbasic[p], l = si->work_b[p], u = si->work_c[p];
    if (j < d->ncols_ext) {
      if (x > u + v) {
        found = j;
        v = x - u;
      } else if (x < l - v) {
        found = j;
        v = l - x;
      }
    } else if (j < d->nlogical_end) {
      if (x < -v) {
        found = j;
        v = -x;
      }
    } else if (std::fabs(x) > v) {
      found = j;
      v = std::fabs(x);
    }
  }
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(d->nrows));
  return found < 0 ? SPX_NO_VARIABLE : reported(d, found);
}

int spx_find_dual_infeasible(Environment *env, vrnlp *lp, double *violation) {
  const double t = env->lp_params->epopt;
  double w = -t;
  int found = -1;
  if (has_simplex_arrays(lp)) {
    const ProblemData *d = lp->data;
    const SolutionInfo *si = lp->solinfo;
    for (int j = 0; j < d->nlogical_end; ++j) {
      if (j < d->ncols_ext && d->ub[j] - d->lb[j] < t) continue;
      const int s = si->cstat[j];
      if (s == VRN_BASIC) continue;
      const double dj = si->dj[j];
      if (s == VRN_FREE_SUPER) {
        if (std::fabs(dj) > -w) {
          found = j;
          w = -std::fabs(dj);
        }
      } else if (dj < w) {
        found = j;
        w = dj;
      }
    }
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(d->nlogical_end));
    if (found >= 0) found = reported(d, found);
  }
  if (violation) *violation = w;
  return found < 0 ? SPX_NO_VARIABLE : found;
}

void spx_check_basic_solution(Environment *env, vrnlp *lp) {
  SolutionInfo *si = lp->solinfo;
  if (!si) {
    lp->solnstat = 0;
    return;
  }
  const bool primal = has_simplex_arrays(lp) && spx_find_primal_infeasible(env, lp) == SPX_NO_VARIABLE;
  const bool dual = has_simplex_arrays(lp) && spx_find_dual_infeasible(env, lp, nullptr) == SPX_NO_VARIABLE;
  si->pfeas = primal ? 1 : 0;
  si->dfeas = dual ? 1 : 0;
  lp->solnstat = primal && dual ? VRN_STAT_OPTIMAL : 0;
}

int spx_accept_postsolved_optimum(Environment *env, vrnlp *lp, int method, SimplexMapBack map_back) {
  LpParams *P = env->lp_params;
  if (P->memoryemphasis == 0) return 1;
  if (map_back(env, lp)) return -1;
  // The set-up run installs and factors the mapped-back basis and stores its
  // basic solution without an iteration and without a display.
  const int advind = P->advind, display = P->simdisplay;
  P->advind = 1;
  P->simdisplay = 0;
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  double markowitz = P->epmrk;
  int retry = 0;
  int st = spx_primal_simplex(env, lp, 0, 0, 0, &sw, P->ppriind, &markowitz, 1, &retry, 0, nullptr);
  P->advind = advind;
  P->simdisplay = display;
  if (!st && lp->solinfo) spx_check_basic_solution(env, lp);
  if (st || !lp->solinfo || lp->solnstat != VRN_STAT_OPTIMAL) {
    lp_invalidate(env, lp, LPCHG_PRIMAL_RUN, env_counter(env));
    return -1;
  }
  if (method == 1 || method == 2) lp->solinfo->method = method;
  return 0;
}

int spx_lean_postsolve(Environment *env, vrnlp *lp, int method, SimplexMapBack map_back) {
  return spx_accept_postsolved_optimum(env, lp, method, map_back);
}

int spx_set_superbasic_values(Environment *env, vrnlp *lp, int count, const int *indices, const double *values) {
  SolutionInfo *si = lp->solinfo;
  if (!si || !si->cstat || count <= 0) return 0;
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  uint64_t work = 2u * static_cast<uint64_t>(count);
  int st = 0;
  int *rowcol = nullptr;
  // A column (or a row's logical column) becomes superbasic.
  auto make_superbasic = [&](int j, double x) {
    if (si->cstat[j] == VRN_BASIC) return 0;
    if (spx_superbasic_set(env, &si->primal_superbasics, j, x)) return VRNERR_NO_MEMORY;
    if (si->cstat[j] == VRN_AT_UPPER) spx_row_copy_negate_column(lp, j, wc);
    si->cstat[j] = VRN_FREE_SUPER;
    return 0;
  };
  bool rows = false;
  for (int k = 0; k < count && !st; ++k) {
    if (indices[k] < 0) {
      rows = true;
    } else if (indices[k] < d->ncols) {
      st = make_superbasic(indices[k], values[k]);
    }
  }
  // Rows, through their slack or artificial column.
  if (!st && rows) {
    rowcol = mem_alloc_n<int>(env, std::max(d->nrows, 1));
    if (!rowcol) st = VRNERR_NO_MEMORY;
    if (!st) {
      for (int i = 0; i < d->nrows; ++i) rowcol[i] = -1;
      for (int j = d->ncols_ext; j < d->nlogical_end; ++j) rowcol[d->slackrow[j - d->ncols_ext]] = j;
      for (int j = d->nlogical_end; j < d->ncols_total; ++j) rowcol[d->slackrow[j - d->ncols_ext]] = j;
      work += static_cast<uint64_t>(d->nrows) + 3u * static_cast<uint64_t>(d->nlogical_end - d->ncols_ext) +
              2u * static_cast<uint64_t>(d->ncols_total - d->nlogical_end);
    }
    for (int k = 0; k < count && !st; ++k) {
      if (indices[k] >= 0) continue;
      const int i = ~indices[k];
      if (i >= d->nrows) continue;
      if (rowcol[i] < 0) {
        rowcol[i] = lp_add_artificial_column(lp, i);
        if (rowcol[i] < 0) st = VRNERR_NO_MEMORY;
        work += 2;
      }
      if (!st) st = make_superbasic(rowcol[i], values[k]);
    }
  }
  // Then the basic values follow the new nonbasic values.
  lp->solnstat = 0;
  if (lp_has_lp_simplex_solution(lp) && lp_has_factor(lp) && lp->basis_header && lp->basis_header->xb) {
    spx_compute_basic_rhs(lp, lp->basis_header->xb, wc);
    lu_ftran_dense_of_variant(lp->factor, si->xbasic, lp->basis_header->xb, wc);
  }
  mem_free(env->allocator, &rowcol);
  clk_charge(wc, work);
  return st;
}

namespace {

// Largest residual of the basic values, |b - B x_B| of a row over the size of
// its largest term (the right-hand side and the logical's among them), with
// the residuals in r and the row sizes in size (m entries each); b is the
// basic right-hand side.  A row is measured against its own terms, however
// small: a floor (at 1, say) would pass a row of terms near 1e-5 whose
// residual is 1e-10 of them, and the slack reported for it would not be
// b - Ax of the reported values.  A row without a nonzero term has no
// residual.  The work of the product is returned in *units, the same
// whichever terms are summed.
//
// A basic value at zero adds terms of zero, which change no size and no
// residual but for the sign of a zero.  Unless signed_zeros is set, its
// column is passed over: the largest residual is the same, and r is then good
// for its absolute values only.
//
// The node LPs of a search are measured as before, against at least 1 and
// their structural terms only: no user reads their slacks, and a finer
// measure would refine (and so move) the values of many of them.
double basic_residual(vrnlp *lp, const double *b, double *r, double *size, bool signed_zeros, bool own_terms,
                      uint64_t *units) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const int m = d->nrows, n = d->ncols_ext;
  for (int i = 0; i < m; ++i) {
    r[i] = b[i];
    size[i] = own_terms ? std::fabs(b[i]) : std::max(1.0, std::fabs(b[i]));
  }
  int64_t work = 2 * static_cast<int64_t>(m);
  // The matrix and the basis through locals: the stores into r and size
  // cannot move them.
  const int32_t *head = si->head;
  const double *xbasic = si->xbasic;
  const int64_t *matbeg = d->matbeg;
  const int32_t *matcnt = d->matcnt, *matind = d->matind, *slackrow = d->slackrow;
  const double *matval = d->matval, *slackcoef = d->slackcoef;
  for (int k = 0; k < m; ++k) {
    const int j = head[k];
    const double x = xbasic[k];
    if (j < n) {
      const int64_t qb = matbeg[j], qe = qb + matcnt[j];
      work += 4 * static_cast<int64_t>(matcnt[j]);
      if (x == 0 && !signed_zeros) continue;
      for (int64_t q = qb; q < qe; ++q) {
        const int i = matind[q];
        const double t = matval[q] * x;
        r[i] -= t;
        size[i] = std::max(size[i], std::fabs(t));
      }
    } else {
      const int i = slackrow[j - n];
      const double t = slackcoef[j - n] * x;
      r[i] -= t;
      if (own_terms) size[i] = std::max(size[i], std::fabs(t));
    }
  }
  double worst = 0;
  for (int i = 0; i < m; ++i)
    if (size[i] > 0) worst = std::max(worst, std::fabs(r[i]) / size[i]);
  *units = static_cast<uint64_t>(work + m);
  return worst;
}

}  // namespace

// The basic values of an optimum solved once more from their residual
// (one step of iterative refinement): a factorization of a badly conditioned
// basis leaves residuals far above the rounding of the data, which the step
// takes down to the factorization's own accuracy.  The refined values are
// kept only when their residual is smaller.  The step moves only the basic
// values, so both residuals start from one basic right-hand side; each is
// charged as the right-hand side made for it and its product.  Only the
// residual the step solves with needs its terms at zero (the signs of its
// zeros reach the solve); it is summed again with them, uncharged, in the
// rare case that the step is taken.
void spx_refine_basic_values(Environment *env, vrnlp *lp, WorkCounter *wc) {
  SolutionInfo *si = lp->solinfo;
  const int m = lp->data->nrows;
  if (m <= 0) return;
  // The five work arrays in one block, each on a 64-byte step from its start.
  const int64_t stride = (static_cast<int64_t>(m) + 7) & ~static_cast<int64_t>(7);
  double *block = mem_alloc_n<double>(env, 5 * stride);
  if (block) {
    double *r = block, *size = block + stride, *dx = block + 2 * stride;
    double *kept = block + 3 * stride, *b = block + 4 * stride;
    const uint64_t b_units = spx_fill_basic_rhs(lp, b);
    const bool own_terms = lp->probtype != LP_PROB_NODELP;
    uint64_t units = 0;
    const double before = basic_residual(lp, b, r, size, false, own_terms, &units);
    clk_charge(wc, b_units + units);
    if (before > 1e-13) {
      basic_residual(lp, b, r, size, true, own_terms, &units);
      // The solves drop entries below an absolute tolerance: the residual is
      // solved for at the size of its largest entry (scaled by a power of
      // two, exactly), so that a residual of tiny rows is not dropped whole.
      int e = 0;
      if (own_terms) {
        double big = 0;
        for (int i = 0; i < m; ++i) big = std::max(big, std::fabs(r[i]));
        if (big > 0) std::frexp(big, &e);
        for (int i = 0; i < m; ++i) r[i] = std::ldexp(r[i], -e);
      }
      lu_ftran_dense_of_variant(lp->factor, dx, r, wc);
      for (int k = 0; k < m; ++k) {
        kept[k] = si->xbasic[k];
        si->xbasic[k] += own_terms ? std::ldexp(dx[k], e) : dx[k];
      }
      const double after = basic_residual(lp, b, r, size, false, own_terms, &units);
      clk_charge(wc, b_units + units);
      if (!(after < before))
        for (int k = 0; k < m; ++k) si->xbasic[k] = kept[k];
      clk_charge(wc, (own_terms ? 5 : 3) * static_cast<uint64_t>(m));
    }
  }
  mem_free(env->allocator, &block);
}
