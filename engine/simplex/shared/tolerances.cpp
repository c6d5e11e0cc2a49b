// tolerances: the tolerance adjusters of both simplex methods (see
// tolerances.h).
//
// Tightening divides a tolerance t by a factor that shrinks with t (10 above
// 1e-6, 3.17 above 1e-7, 1.33 above 1e-8, 1.16 above 1e-9, never below the
// floor of its band; then 0.9 t + 1e-11 above 1e-10 and t / 1.01 below);
// a shift is tightened by 10 above 1e-7, 4.64 above 1e-9, then to
// 0.5 t + 5e-12 above 1e-11 and t / 1.01 below.  Loosening doubles t up to
// 1e-4 and multiplies it by 1.1 from there on.
//
// A raise measures the residual r of the current basis, for the optimality
// tolerance r = max_i |c_B(i) - pi'a_B(i)| over the basic costs, for the
// feasibility tolerance r = max_i |(b - B x_B)_i| over the basic right-hand
// side.  Outside phase 1 the tolerance becomes max(2 r, t), capped at 1e-6
// for t below 1e-6 and at 10 t otherwise; in phase 1 the first raise of a
// run sets it to max(2 r, 1e-10) and each later one to the larger of that
// and t.
#include "simplex/shared/tolerances.h"

#include <algorithm>
#include <cmath>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/driver.h"
#include "simplex/primal/state.h"

void spx_tighten_tolerance(double *v) {
  double x = *v;
  if (x > 1.0000001e-6)
    x = std::max(1e-6, x / 10);
  else if (x > 1.000001e-7)
    x = std::max(1e-7, x / 3.17);
  else if (x > 1.00001e-8)
    x = std::max(1e-8, x / 1.33);
  else if (x > 1.0001e-9)
    x = std::max(1e-9, x / 1.16);
  else if (x > 1.001e-10)
    x = 0.9 * x + 1e-11;
  else
    x = x / 1.01;
  *v = x;
}

void spx_loosen_tolerance(double *v) { *v = *v < 9.99999999e-5 ? std::min(1e-4, 2 * *v) : 1.1 * *v; }

void spx_tighten_shift(double *v) {
  double x = *v;
  if (x > 1.000001e-7)
    x = std::max(1e-7, x / 10);
  else if (x > 1.0001e-9)
    x = std::max(1e-9, x / 4.64);
  else if (x > 1.01e-11)
    x = 0.5 * x + 5e-12;
  else
    x = x / 1.01;
  *v = x;
}

namespace {

double raise_to(double t, double r, bool phase1, int32_t *flag) {
  double h = 2 * r;
  double cand;
  if (phase1) {
    double mm = std::max(1e-10, h);
    if (!*flag || t < mm) t = mm;
    *flag = 1;
    cand = t;
  } else {
    cand = std::max(h, t);
  }
  double cap = t < 9.999999e-7 ? 1e-6 : 10 * t;
  return std::min(cand, cap);
}

}  // namespace

double spx_raise_optimality_tolerance(vrnlp *lp, double *tol, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  double r = 0;
  int64_t work = 0;
  for (int i = 0; i < d->nrows; ++i) {
    int j = si->head[i];
    double s = si->work_a[i];
    if (j < d->ncols_ext) {
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) s -= si->pi[d->matind[q]] * d->matval[q];
      work += 3 * static_cast<int64_t>(d->matcnt[j]);
    } else {
      s -= si->pi[d->slackrow[j - d->ncols_ext]] * d->slackcoef[j - d->ncols_ext];
    }
    r = std::max(r, std::fabs(s));
  }
  clk_charge(counter, static_cast<uint64_t>(work + 4 * d->nrows));
  PrimalState *ps = lp->primal_state;
  bool ph1 = ps && ps->phase == 1;
  int32_t dummy = 1;
  *tol = raise_to(*tol, r, ph1, ph1 ? &ps->phase1_tol_set : &dummy);
  return *tol;
}

double spx_raise_feasibility_tolerance(vrnlp *lp, double *tol, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  // r = |b - B x_B| in the factor's dense scratch, here a row-indexed sum.
  double r = 0;
  double *res = bh->list_c;  // dim >= m doubles of the header, no live contents between uses
  for (int i = 0; i < d->nrows; ++i) res[i] = bh->xb[i];
  int64_t work = 2 * static_cast<int64_t>(d->nrows);
  for (int k = 0; k < d->nrows; ++k) {
    int j = si->head[k];
    double x = si->xbasic[k];
    if (x == 0) continue;
    if (j < d->ncols_ext) {
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) res[d->matind[q]] -= x * d->matval[q];
      work += 3 * static_cast<int64_t>(d->matcnt[j]);
    } else {
      res[d->slackrow[j - d->ncols_ext]] -= x * d->slackcoef[j - d->ncols_ext];
    }
  }
  for (int i = 0; i < d->nrows; ++i) r = std::max(r, std::fabs(res[i]));
  clk_charge(counter, static_cast<uint64_t>(work));
  DualState *ds = lp->dual_state;
  bool ph1 = ds && ds->phase == 1;
  int32_t dummy = 1;
  int32_t *flag = ph1 ? &ds->cleared_int : &dummy;
  *tol = raise_to(*tol, r, ph1, flag);
  return *tol;
}
