// solution_check: the feasibility test of a candidate solution (see
// solution_check.h).
#include "mip/records/solution_check.h"

#include <algorithm>
#include <cmath>

#include "mip/records/sos_pseudocosts.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Factor 1.0 leaves bounds unchanged, so problems with no applied scaling take the same path as
// scaled ones.
double scale_of(const vrnlp *lp, int j) {
  return lp_is_scaled(lp) && lp->data->colscale_applied ? lp->data->colscale_applied[j] : 1.0;
}

}  // namespace

int brn_check_solution_feasible(Environment *env, vrnlp *lp, const char *ctype, const SosSetStore *sos,
                                const IndicatorSet *indicators, const void *general, const double *x, int *feasible) {
  *feasible = 0;
  const ProblemData *d = lp->data;
  const double t = env->lp_params->eprhs, e = env->mip_params->epint;
  WorkCounter *counter = env_counter(env);
  const int n = d->ncols;
  int j = 0;
  for (; j < n; ++j) {
    const double v = x[j];
    const double s = scale_of(lp, j);
    // Stored bounds are divided by the column's scale to match x: a stored bound of 8 with scale 2
    // is tested as 4. Infinite bounds (1e20 or more) stay undivided.
    const double l = std::fabs(d->lb[j]) < 1e20 ? d->lb[j] / s : d->lb[j];
    const double u = std::fabs(d->ub[j]) < 1e20 ? d->ub[j] / s : d->ub[j];
    const char c = ctype ? ctype[j] : 'C';
    // Rounding down after adding e accepts values just under an integer: with e = 1e-5, 2.999995
    // gives 3 and passes, while 3.2 leaves 0.2 and fails.
    if ((c == 'B' || c == 'I' || c == 'N') && v - std::floor(v + e) > e) break;
    if (c == 'S' || c == 'N') {
      // A semi-continuous column may lie below its lower bound when it is zero within t.
      if (v < l - t && std::fabs(v) > t) break;
    } else if (v < l - t) {
      break;
    }
    if (v > u + t) break;
  }
  // After a break j + 1 columns were looked at; after a full pass j equals n, hence the cap.
  clk_charge(counter, 2 * static_cast<uint64_t>(std::min(j + 1, n)));
  if (j < n) return 0;

  if (sos && sos->count > 0) {
    int count = 0;
    double sum = 0;
    brn_sos_infeasibility(lp, sos, x, 1, &count, &sum, e, counter);
    if (count > 0) return 0;
  }
  if (indicators) {
    int violated = 0;
    int st = mip_count_violated_indicators(env, lp, indicators, x, &violated);
    if (st) return st;
    if (violated > 0) return 0;
  }
  if (general) {
    int ok = 1;
    int st = gc_check_solution(env, lp, general, x, &ok);
    if (st) return st;
    if (!ok) return 0;
  }
  double *slack = nullptr;
  int st = mip_row_slacks_from_x(env, lp, x, &slack);
  if (st) return st;
  int i = 0;
  const int m = d->nrows;
  for (; i < m; ++i) {
    const double s = slack[i];
    const char sense = d->sense[i];
    bool ok = true;
    if (sense == 'E') {
      ok = s >= -t && s <= t;
    } else if (sense == 'G') {
      ok = s <= t;
    } else if (sense == 'L') {
      ok = s >= -t;
    } else if (sense == 'R') {
      double r = d->rngval ? d->rngval[i] : 0.0;
      if (lp_is_scaled(lp) && d->rowscale_applied) r *= d->rowscale_applied[i];
      // The sign of the range value picks the side: r = 5 allows slacks from 0 to 5, r = -5 from
      // -5 to 0, each widened by t.
      ok = r > 0 ? s >= -t && s <= r + t : s >= r - t && s <= t;
    }
    if (!ok) break;
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(std::min(i + 1, m)));
  mem_free(env->allocator, &slack);
  *feasible = i == m;
  return 0;
}
