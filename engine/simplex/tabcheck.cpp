// tabcheck: the feasibility checks of the problem's current basis (see tabcheck.h).
#include "simplex/tabcheck.h"

#include <cmath>

#include "lpopt/build.h"
#include "lu/lu.h"
#include "problem/cache.h"
#include "problem/freezer.h"
#include "problem/load.h"
#include "problem/ouris.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "runtime/param.h"
#include "runtime/util.h"
#include "virnolib.h"

namespace {

// Bounds of this magnitude or beyond count as absent.
constexpr double kInf = 1e20;

// Value of a nonbasic column by its status on the working bounds.
double nonbasic_value(const ProblemData *d, int j, int s) {
  if (j >= d->ncols_ext) return 0.0;  // logical and artificial columns rest at 0
  // A column whose status names an absent bound rests at 0, so the sentinel value never reaches
  // the right-hand side.
  if (s == 0) return d->lb[j] > -kInf ? d->lb[j] : 0.0;
  if (s == 2) return d->ub[j] < kInf ? d->ub[j] : 0.0;
  return 0.0;
}

}  // namespace

// Recomputes the basic values from scratch: build and factor the basis, move the nonbasic columns
// to the right-hand side, solve, then scan the positions once. The output index is written only on
// success, while the problem's simplex records are already replaced before the later failures can
// occur.
int spx_find_most_infeasible(Environment *env, vrnlp *lp, int *index) {
  vrnlp *r = lp;
  if (!lp_resolve_fixed(lp, &r) || !r) return VRNERR_NO_PROBLEM;
  lp = r;
  if (!index) return VRNERR_NULL_POINTER;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (lp_is_mip(lp)) return VRNERR_NOT_FOR_MIP;
  if (lp_is_qp(lp)) return VRNERR_NOT_FOR_QP;
  if (lp_is_qcp(lp) || lp_is_miqcp(lp)) return VRNERR_NOT_FOR_QCP;
  LpParams *P = env->lp_params;
  WorkCounter *wc = env_counter(env);
  ProblemData *d = lp->data;
  const int m = d->nrows;
  // The simplex records of the basis: scaled working data, the basis built
  // from the stored statuses (or a starting basis) and its factor.
  lp_invalidate(env, lp, LPCHG_PIVOT, wc);
  lp_scale_problem(env, lp, P->scaind);
  st = lp_init_basis_header(env, lp, m, P->epmrk);
  if (!st) st = lu_alloc_factor(env, lp);
  if (!st) st = lp_init_solution_info(env, lp, 10);
  if (st) return st;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const int advind = P->advind;
  // The parameter is forced to 1 just for this call and put back before anything can return, so
  // the caller's setting survives.
  P->advind = 1;
  opt_build_starting_basis(env, lp, si->cstat, si->head, 1);
  P->advind = advind;
  st = lu_factor_basis(env, lp, &bh->markowitz, 0, nullptr, bh->singtol);
  // Code 9002 is accepted as a usable factor here; 9003 is translated, and other codes pass
  // through after the factor is reset.
  if (st == 9002) st = 0;
  if (st == 9003) st = VRNERR_BAD_PIVOT;
  if (st) {
    lu_reset_factor_of_variant(env, lp);
    return st;
  }
  // Basic values B x_B = b - N x_N.
  double *rhs = static_cast<double *>(mem_calloc(env->allocator, 1, sizeof(double) * static_cast<size_t>(m > 0 ? m : 1)));
  if (!rhs) return VRNERR_NO_MEMORY;
  for (int i = 0; i < m; ++i) rhs[i] = d->rhs[i];
  uint64_t work = static_cast<uint64_t>(m);
  for (int j = 0; j < d->ncols_total; ++j) {
    const int s = si->cstat[j];
    // Status 1 marks a basic column, whose value is what the solve below determines.
    if (s == 1) continue;
    const double x = nonbasic_value(d, j, s);
    if (x == 0) continue;
    PackedVector a;
    util_get_matrix_column(lp, j, &a);
    // With x = 2 and a coefficient of 3, a right-hand side of 10 becomes 4.
    for (int k = 0; k < a.count; ++k) rhs[a.indices[k]] -= x * a.values[k];
    work += 3 * static_cast<uint64_t>(a.count);
  }
  clk_charge(wc, work + 2 * static_cast<uint64_t>(d->ncols_total));
  lu_ftran_dense_of_variant(lp->factor, si->xbasic, rhs, wc);
  mem_free(env->allocator, reinterpret_cast<void **>(&rhs));
  // The largest violation beyond EPRHS, position by position.
  double t = P->eprhs;
  int answer = VRN_BIGINT;
  for (int i = 0; i < m; ++i) {
    const int j = si->head[i];
    const double x = si->xbasic[i];
    if (j < d->ncols_ext) {
      // Rows are reported as complements, so row 3 becomes -4 and row 0 becomes -1, which cannot
      // collide with a column number.
      const int label = j < d->ncols ? j : ~d->matind[d->matbeg[j]];
      // t starts as the tolerance and then holds the largest violation so far. With an upper bound
      // of 4, x = 4.5 raises t to 0.5, and a later violation of 0.3 is passed over; ties keep the
      // earlier position.
      if (d->ub[j] < kInf && x > d->ub[j] + t) {
        answer = label;
        t = x - d->ub[j];
      }
      if (d->lb[j] > -kInf && x < d->lb[j] - t) {
        answer = label;
        t = d->lb[j] - x;
      }
    } else if (j >= d->nlogical_end) {
      // For these columns a deviation from 0 in either direction is a violation; the remaining
      // logicals below violate only when negative.
      if (std::fabs(x) > t) {
        answer = ~d->slackrow[j - d->ncols_ext];
        t = std::fabs(x);
      }
    } else if (x < -t) {
      answer = ~d->slackrow[j - d->ncols_ext];
      t = -x;
    }
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(m));
  *index = answer;
  si->available = 1;
  si->pfeas = answer == VRN_BIGINT ? 1 : 0;
  si->dfeas = 0;
  lp->solnstat = 0;
  return 0;
}
