// feasibility: the candidate-solution feasibility test and the re-offer of a
// solution of the original problem.
#include "mip/node/feasibility.h"

#include <algorithm>
#include <cmath>

#include "mip/records/incumbent.h"
#include "problem/problem.h"
#include "mip/records/object.h"
#include "mip/presolve/road.h"
#include "mip/node/lazy.h"
#include "mip/records/sos_pseudocosts.h"
#include "presolve/presolve.h"
#include "runtime/runtime.h"
#include "mip/node/offer.h"

namespace {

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
    const double l = std::fabs(d->lb[j]) < 1e20 ? d->lb[j] / s : d->lb[j];
    const double u = std::fabs(d->ub[j]) < 1e20 ? d->ub[j] / s : d->ub[j];
    const char c = ctype ? ctype[j] : 'C';
    if ((c == 'B' || c == 'I' || c == 'N') && v - std::floor(v + e) > e) break;
    if (c == 'S' || c == 'N') {
      if (v < l - t && std::fabs(v) > t) break;
    } else if (v < l - t) {
      break;
    }
    if (v > u + t) break;
  }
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
      ok = r > 0 ? s >= -t && s <= r + t : s >= r - t && s <= t;
    }
    if (!ok) break;
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(std::min(i + 1, m)));
  mem_free(env->allocator, &slack);
  *feasible = i == m;
  return 0;
}

int brn_reoffer_solution(Environment *env, vrnlp *original, vrnlp *lp, int source, int detail, void *record,
                         double objective, int64_t word_a, int64_t word_b, const double *x, int thread) {
  MipObject *mip = lp->mip ? lp->mip->mip_object : nullptr;
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  if (!h) return 0;
  const ProblemData *d = lp->data;
  bool verified = false, rejected = false, lost = false;
  int st = 0;
  double *crushed = nullptr;
  double value = objective;
  if (!lp_is_qcp(original)) {
    crushed = static_cast<double *>(mem_alloc_array(env, std::max(d->ncols, 1), sizeof(double)));
    if (!crushed) {
      st = VRNERR_NO_MEMORY;
    } else if (lp_has_presolve_data(original)) {
      st = post_crush_x(env, original, x, crushed);
    } else {
      for (int j = 0; j < d->ncols; ++j) crushed[j] = x[j];
    }
    if (!st && !cut_solution_check_required(env, original, lp)) {
      int feasible = 0;
      st = brn_check_solution_feasible(env, lp, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                       d->gconstrs, crushed, &feasible);
      if (!st && feasible) {
        verified = true;
        value = d->objsen * pre_compute_objective_value(lp, crushed, env_counter(env));
        const double scale = std::max({std::fabs(value), std::fabs(objective), 1.0});
        if (value - objective > 1e-8 * scale) rejected = true;
      } else if (!st) {
        rejected = true;
      }
    }
    // The crushed point stands for x only when it comes back as a point of
    // the original with the value offered: a column presolve fixed where only
    // better points remain (a root reduced-cost fixing) takes its fixed value
    // back, and the point would be a solution nobody has, its value perhaps
    // better than any.  Such a point is not offered; its objective is.
    if (!st && lp_has_presolve_data(original)) {
      double *back = static_cast<double *>(mem_alloc_array(env, std::max(original->data->ncols, 1), sizeof(double)));
      int fits = 0;
      double zb = 0;
      st = back ? post_uncrush_checked_mip(env, original, crushed, back, &fits, &zb) : VRNERR_NO_MEMORY;
      mem_free(env->allocator, &back);
      const double offered = verified ? value : objective;
      if (!st && (!fits || std::fabs(zb - offered) > 1e-6 * std::max({std::fabs(zb), std::fabs(offered), 1.0})))
        lost = true;
    }
    if (!st && !lost) {
      const int64_t saved = mip_incumbent_update_count(h);
      int accepted = 0;
      mip_offer_incumbent(h, env, original, lp, mip->working_pool, 0, verified ? value : objective, source, detail,
                          word_a, word_b, thread, crushed, 0, 0, nullptr, 0, nullptr,
                          static_cast<const WarmStart *>(record), 0, !verified || rejected ? 1 : 0, &accepted);
      mip_set_incumbent_update_count(h, saved);
      if (!accepted && verified && !rejected) mip_insert_history_solution(h, crushed, 0, env_counter(env), value);
      if (!verified) rejected = true;
    }
  }
  if (st || rejected || lost || lp_is_qcp(original)) mip_record_objective_incumbent(env, lp, mip, 0, objective);
  mem_free(env->allocator, &crushed);
  return st;
}
